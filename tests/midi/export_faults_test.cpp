// Runs through the exports that once wrote wrong or incomplete files while answering success, each file read back
// by midicsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "midi/engine/bar_exports.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/score_table.h"
#include "midi/engine/time_texts.h"
#include "midi/engine/track_exports.h"
#include "tests/midi/midi_test_support.h"
#include "tests/midi/midicsv_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

using namespace midi::testing;

void* Key(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x2000 + 16 * n)); }
void* Score(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xA000 + 16 * n)); }

// One registered score (and a second one, so that work on the wrong document shows) with one stave of three
// 4/4 measures.
class ExportRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScoreTableForTests();
    PlayerRecorder::Install();
    AppLink().hasMainWindow = [] { return true; };
    ASSERT_EQ(VLMMIDI_OnNewScore(k, s), 1);
    ASSERT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
    for (int i = 0; i < 4; ++i) {
      bars[i] = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 0, i, 0, 384 * i, 0, 0);
      ASSERT_NE(bars[i], 0);
    }
    doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(k, nullptr));
    track = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  }
  void TearDown() override {
    ResetScoreTableForTests();
    AppLink() = MidiAppLink{};
    InitPlayerCallbacks();
  }
  int Note(int measure, int pitch, int time, int length, int velocity = 80) {
    return VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[measure], bars[measure + 1], 0, 0, pitch, time, length, 0, 0, 0,
                                    0, 0, velocity, 0, 0, 0);
  }
  // The records of one type in midicsv's dump of the song saved as a format-1 file.
  std::vector<CsvRecord> Saved(std::initializer_list<const char*> types) {
    std::vector<CsvRecord> out;
    const std::string path = dir.File("song.mid");
    if (VLMMIDI_SaveMidi(k, s, path.c_str(), kFormat1Plain) != 1) {
      ADD_FAILURE() << "the song was not saved";
      return out;
    }
    const std::string bytes = kelvo::testing::ReadFileBytes(path);
    std::vector<CsvRecord> csv;
    EXPECT_TRUE(MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &csv));
    for (const CsvRecord& r : csv)
      for (const char* t : types)
        if (r.type == t) out.push_back(r);
    return out;
  }
  std::vector<int> OnVelocities() {
    std::vector<int> v;
    for (const CsvRecord& r : Saved({"Note_on_c"})) v.push_back(std::stoi(r.rest.substr(r.rest.rfind(' ') + 1)));
    return v;
  }

  kelvo::testing::TempDir dir;
  void* k = Key(1);
  void* s = Score(1);
  int bars[4] = {};
  CMidDoc* doc = nullptr;
  CMidiTrack* track = nullptr;
};

TEST_F(ExportRun, KeysNeverRegisteredOrDeletedMakeNoDocument) {
  EXPECT_EQ(VLMMIDI_PutBarLine(Key(7), Score(7), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
  EXPECT_EQ(VLMMIDI_GetLinkedMidiDoc(Key(7), nullptr), nullptr);
  ASSERT_EQ(VLMMIDI_OnDelScore(Key(2)), 1);
  EXPECT_EQ(VLMMIDI_PutBarLine(Key(2), Score(2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 1);
  // The exports the score uses to set its tracks up still make the document on demand.
  EXPECT_EQ(VLMMIDI_NewTrack(Key(2), Score(2), 0, 0), 1);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
}

TEST_F(ExportRun, ACrescendoFromTwoMarkersRampsTheVelocities) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Note(0, 60 + i, 96 * i, 96), 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Note(1, 70 + i, 96 * i, 96), 1);
  // A hairpin over measure 0: its begin and its end, as the converter puts them, one call each.
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 1, 7, 50, 0), 1);
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 7, 105, 383), 1);
  // A short crescendo over measure 1, given by its start and end times.
  ASSERT_EQ(VLMMIDI_PutShortCrescToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 50, 105, 288, 0), 1);
  const std::vector<int> ramp{45, 63, 81, 100, 45, 63, 81, 100};
  // Converting the measures again applies the same markers again: the velocities stay.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_EQ(VLMMIDI_ProcessCrescendos(k, s, 0, 0, bars[0], bars[1]), 1);
    ASSERT_EQ(VLMMIDI_ProcessCrescendos(k, s, 0, 0, bars[1], bars[2]), 1);
    EXPECT_EQ(OnVelocities(), ramp) << "pass " << pass;
  }
  EXPECT_TRUE(TrackInvariants(*track));
}

TEST_F(ExportRun, CrescendoMarkersWithoutLevelsRunFromLoudToSoft) {
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 1, 3, 0, 0), 1);
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 3, 0, 300), 1);
  // A marker of another hairpin does not pair with them.
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 0, 4, 0, 10), 1);
  std::vector<std::tuple<LONG, int, bool>> markers;
  for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e))
    if (e->GetClass() == MidiClass::Crescendo)
      markers.push_back({e->AbsTime(), static_cast<CMidiCrescendo*>(e)->m_bLevel, e->GetPartner() != nullptr});
  EXPECT_EQ(markers, (std::vector<std::tuple<LONG, int, bool>>{{0, 105, true}, {300, 50, true}, {394, 0, false}}));
}

TEST_F(ExportRun, ABarMovedBackKeepsEveryNoteOfTheFile) {
  ASSERT_EQ(Note(0, 60, 0, 96), 1);
  ASSERT_EQ(Note(0, 62, 300, 60), 1);  // ends at 360, before the bar is moved over it
  ASSERT_EQ(Note(1, 64, 0, 96), 1);
  ASSERT_EQ(Note(2, 65, 0, 96), 1);
  ASSERT_EQ(VLMMIDI_ChangeBarLineTime(k, s, 288, 0, 0, bars[1], 1), 1);
  EXPECT_TRUE(TrackInvariants(*track));
  LONG previous = 0;
  for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e)) {
    EXPECT_GE(e->AbsTime(), previous) << "the track is out of time order";
    previous = e->AbsTime();
  }
  std::vector<CsvRecord> notes = Saved({"Note_on_c", "Note_off_c"});
  EXPECT_EQ(notes, (std::vector<CsvRecord>{{2, 0, "Note_on_c", "0, 60, 80"},
                                           {2, 96, "Note_off_c", "0, 60, 80"},
                                           {2, 288, "Note_on_c", "0, 64, 80"},
                                           {2, 300, "Note_on_c", "0, 62, 80"},
                                           {2, 360, "Note_off_c", "0, 62, 80"},
                                           {2, 384, "Note_off_c", "0, 64, 80"},
                                           {2, 672, "Note_on_c", "0, 65, 80"},
                                           {2, 768, "Note_off_c", "0, 65, 80"}}));
}

TEST_F(ExportRun, AWriteThatCannotBeCompletedFailsAndKeepsTheOldFile) {
  ASSERT_EQ(Note(0, 60, 0, 96), 1);
  ASSERT_EQ(Note(1, 62, 0, 96), 1);
  const std::string path = dir.File("song.mid");
  ASSERT_EQ(VLMMIDI_SaveMidi(k, s, path.c_str(), kFormat1Plain), 1);
  const std::string before = kelvo::testing::ReadFileBytes(path);
  // A track whose list is out of time order cannot be written as deltas: the second note-on now lies before the
  // first one's note-off in the list.
  CMidiEvent* late = nullptr;
  for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e))
    if (e->IsNote() && e->GetData1() == 62 && e->IsNoteOn()) late = e;
  ASSERT_TRUE(late);
  late->m_lTime -= 300;
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("song.mid");
  EXPECT_EQ(VLMMIDI_SaveMidi(k, s, path.c_str(), kFormat1Plain), 0);
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path), before);
}

TEST_F(ExportRun, TimesPastTheLatestTickAreRefused) {
  const LONG length = doc->GetSongLength();
  EXPECT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 0, 0, 60, INT_MAX - 100, 200, 0, 0, 0, 0, 0, 80,
                                     0, 0, 0),
            0);
  EXPECT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, 0, 0, 0, 0, 60, kMaxMidiTime - 10, 96, 0, 0, 0, 0, 0, 80, 0, 0, 0),
            0);
  EXPECT_EQ(VLMMIDI_PutVolumeToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 0, 0, 90, INT_MAX - 10), 0);
  EXPECT_EQ(VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, INT_MAX - 5, 0, 0), 0);
  EXPECT_EQ(VLMMIDI_ChangeBarLineTime(k, s, kMaxMidiTime, 0, 0, bars[1], 1), 0);
  EXPECT_EQ(doc->GetSongLength(), length);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, bars[1]), 384);
  // A bar number typed in a time text does not grow the measure map past the latest tick.
  const int measures = doc->m_measureMap.GetCount();
  ASSERT_GT(measures, 0);
  EXPECT_EQ(ParseMidiTime(*doc, "3000000", false), INT_MAX);
  EXPECT_EQ(doc->m_measureMap.GetCount(), measures);
  EXPECT_EQ(ParseMidiTime(*doc, "20", false), 19 * 384);
}

TEST_F(ExportRun, ATimeSignatureMovesWithItsBar) {
  ASSERT_EQ(VLMMIDI_TimeSignToMeasure(k, s, 0, 0, bars[2], 3, 4, 0), 1);
  ASSERT_EQ(VLMMIDI_ChangeBarLineTime(k, s, 864, 0, 0, bars[2], 1), 1);
  std::vector<CsvRecord> signatures = Saved({"Time_signature"});
  EXPECT_EQ(signatures, (std::vector<CsvRecord>{{1, 0, "Time_signature", "4, 2, 24, 8"},
                                                {1, 864, "Time_signature", "3, 2, 24, 8"}}));
}

}  // namespace
}  // namespace midi
