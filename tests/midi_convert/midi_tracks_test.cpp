// Stave numbers of the conversion: the part an entry of the effective stave list shows, or the stave's own
// position when the entry names no part.
#include <gtest/gtest.h>

#include "midi/convert/midi_tracks.h"
#include "midi/convert/score_midi.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "tests/midi_convert/recording_engine.h"
#include "tests/score/score_fixture.h"

namespace {

using score_test::ScoreTest;

class MidiTracksTest : public ScoreTest {};

TEST_F(MidiTracksTest, StaveNumberIsThePartTheEntryShows) {
  Build(1, 1, 2, 3);
  Go(0, 0, 0, 1, 0);
  CStaveList* list = GetEffectiveStaveList(score, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->wCount, 3);
  list->entries[0].bPart = 2;
  list->entries[1].bPart = 36;
  list->entries[2].bPart = kStaveNumberNoPart;
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 0), 2);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 36);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 2), 2);  // no part: its own position
  // The engine's mapping agrees for the stave the row stands on.
  EXPECT_EQ(static_cast<int>(ScoreGetStaveDefIndex(score, 0)), ScoreMidiGetStaveNumberAt(score, 0, 0));
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, -1), -1);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 3), -1);
}

TEST_F(MidiTracksTest, AnswersNothingWhileSuspended) {
  Build(1, 1, 1, 2);
  Go(0, 0, 0, 0, 0);
  GetEffectiveStaveList(score, 0)->entries[1].bPart = 5;
  ScoreMidiEnableProcessing(0);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 0);
  ScoreMidiEnableProcessing(1);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 5);
}

// Track set-up against the recording engine: a score with the default instruments whose voices have no pairs.
class TrackSetupTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    convert_test::InstallRecordingEngine();
    Build(1, 1, 1, 2);
    Go(0, 0, 0, 0, 0);
    ASSERT_GT(LoadDefaultInstruments(GetInstrumentList(score)), 0);
    for (int part = 0; part < 2; ++part)
      for (int v = 0; v < 4; ++v) InitVoiceSettings(GetVoiceSettings(score, 0, part, v), TRUE);
    SetCurrentScore(ws);
  }
  void TearDown() override {
    convert_test::UninstallRecordingEngine();
    ScoreTest::TearDown();
  }
};

TEST_F(TrackSetupTest, OnlyAVoiceWithNotesGetsAPairAndKeepsItAcrossRebuilds) {
  // Notes only in the second voice of the first stave.
  WrW(GetStaveHeader(score, 0), stv::kStemCounts + 2 * 1, 3);
  ASSERT_EQ(ScoreMidiSetupStaveVoices(score, 0, 1), 1);
  const std::vector<std::string> first = convert_test::Recorder().Lines("SetTrackChannelData");
  ASSERT_EQ(first.size(), 1u);
  const VoicePlaySettings* v = GetVoiceSettings(score, 0, 0, 1);
  ASSERT_NE(v->bPort, 255);
  ASSERT_NE(v->bChannel, 255);
  // score part 0, stave 0, voice 1, then the channel and the device index of the stored pair.
  EXPECT_EQ(first[0].rfind("SetTrackChannelData 0 0 1 ", 0), 0u) << first[0];
  const std::string pair = " " + std::to_string(v->bChannel) + " " + std::to_string(v->bPort + 100) + " ";
  EXPECT_NE(first[0].find(pair), std::string::npos) << first[0] << " wants" << pair;
  for (int other : {0, 2, 3}) EXPECT_EQ(GetVoiceSettings(score, 0, 0, other)->bPort, 255) << other;
  // Again: the same pair, nothing new taken.
  const BYTE port = v->bPort, channel = v->bChannel;
  convert_test::Recorder().Clear();
  ASSERT_EQ(ScoreMidiSetupStaveVoices(score, 0, 0), 1);
  const std::vector<std::string> again = convert_test::Recorder().Lines("SetTrackChannelData");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(v->bPort, port);
  EXPECT_EQ(v->bChannel, channel);
  EXPECT_NE(again[0].find(pair), std::string::npos) << again[0];
  // Every voice is told to the engine once per set-up.
  EXPECT_EQ(convert_test::Recorder().Count("GetVoiceChannel"), 4);
}

TEST_F(TrackSetupTest, WithoutInstrumentsTheVoicesAreLeftAlone) {
  WrW(GetStaveHeader(score, 0), stv::kStemCounts, 2);
  GetInstrumentList(score)->wCount = 0;
  EXPECT_EQ(ScoreMidiSetupStaveVoices(score, 0, 1), 1);
  EXPECT_TRUE(convert_test::Recorder().calls.empty());
  EXPECT_EQ(GetVoiceSettings(score, 0, 0, 0)->bPort, 255);
  // Off the stave level the row has no stave to set up.
  ReleaseStave(score, 0);
  EXPECT_EQ(ScoreMidiSetupStaveVoices(score, 0, 1), 0);
}

TEST_F(TrackSetupTest, TracksAreNamedByPartAndEveryScorePartHasItsFirstTrack) {
  GetEffectiveStaveList(score, 0)->entries[1].bPart = kStaveNumberNoPart + 3;
  ASSERT_TRUE(SetPartNames(score, 0, 0, "Flute", nullptr));
  EXPECT_EQ(ScoreMidiSetupAllTracks(score, 0, 1), 1);
  const std::vector<std::string> names = convert_test::Recorder().Lines("SetTrackData");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "SetTrackData 0 0 'Flute' 0");
  // An entry naming no part converts under the stave's own index.
  EXPECT_EQ(names[1].rfind("SetTrackData 0 1 ", 0), 0u) << names[1];
  EXPECT_EQ(convert_test::Recorder().Lines("NewTrack"), std::vector<std::string>{"NewTrack 0 0"});
  EXPECT_EQ(convert_test::Recorder().Count("SetGeneralMidiSettings"), 1);
  // The row is back on its stave.
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_STAVE));
}

TEST_F(TrackSetupTest, ATrackNameBecomesThePartsOwnNameCutTo127) {
  const std::string longName(200, 'x');
  EXPECT_EQ(ScoreMidiSetPartName(score, 3, 0, 1, longName.c_str()), 1);
  const char* name = nullptr;
  const char* abbreviation = nullptr;
  ASSERT_TRUE(GetPartNames(score, 0, 1, &name, &abbreviation));
  EXPECT_EQ(std::string(name), std::string(127, 'x'));
  EXPECT_EQ(ScoreMidiSetPartName(score, 3, 5, 1, "y"), 0);  // no such score part
}

TEST_F(TrackSetupTest, TheVoiceToolRefusesVoicesOutsideOneToFour) {
  const std::vector<BYTE> before(Stave(), Stave() + stv::kRecords + RdW(Stave(), stv::kUsed));
  for (int voice : {0, 5, -1, 255})
    EXPECT_EQ(SetStemGroupVoice(POINT{400, 30}, voice), kStemGroupVoiceRefused) << voice;
  // A point where no stem group stands.
  EXPECT_EQ(SetStemGroupVoice(POINT{5, 5}, 2), kStemGroupVoiceRefused);
  EXPECT_EQ(std::vector<BYTE>(Stave(), Stave() + stv::kRecords + RdW(Stave(), stv::kUsed)), before);
}

TEST_F(TrackSetupTest, GivingAStemGroupAVoiceItsNeighbourHasSwapsThem) {
  // One column of two groups: an up stem on step 136 and a down stem on step 133 (page y 8 per step).
  auto y = [](int step) { return static_cast<LONG>((136 - step) * 8); };
  ASSERT_NE(StaveAddNote(score, POINT{300, y(136)}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{300, y(133)}, 4, 0, 0x04, TRUE, 0, -1), 0xffffu);
  BYTE* st = Stave();
  std::vector<int> stems;
  int column = -1;
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
    BYTE* r = st + stv::kRecords + off;
    if (IsTag(r, "vrte")) column = off;
    if (IsTag(r, "stem")) {
      stems.push_back(off);
      // Each stem box spans its head, as the layout makes it.
      const int top = static_cast<int>(y(r[r[rec::kSize] + 9])) - 4;
      WrW(r, rec::kBox + 2, top);
      WrW(r, rec::kBox + 6, top + 8);
    }
  }
  ASSERT_EQ(stems.size(), 2u) << DumpStave(st);
  BYTE* a = st + stv::kRecords + stems[0];
  BYTE* b = st + stv::kRecords + stems[1];
  StaveSetNoteVoice(st, stems[0], 0);
  StaveSetNoteVoice(st, stems[1], 2 | 0x40);
  const int countsBefore[4] = {RdW(st, stv::kStemCounts), RdW(st, stv::kStemCounts + 2), RdW(st, stv::kStemCounts + 4),
                               RdW(st, stv::kStemCounts + 6)};
  // The point on the first group's head; the row stands on the stave.
  const CShortRect* rect = GetStaveRect(score, 0);
  const POINT at{rect->left + RdS(a, rec::kBox) + 2, rect->top + RdS(a, rec::kBox + 2) + 4};
  EXPECT_EQ(SetStemGroupVoice(at, 3), column);
  EXPECT_EQ(a[19], 0x42);
  EXPECT_EQ(b[19], 0x00);
  // One count moved from voice 0 to voice 2 and one back: the counters are as before.
  for (int v = 0; v < 4; ++v) EXPECT_EQ(RdW(st, stv::kStemCounts + 2 * v), countsBefore[v]) << v;
}

}  // namespace
