// Files the engine writes, read back by an independent parser (midicsv): repeats and jumps unrolled, tick for tick,
// in all four output layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>

#include "midi/engine/measure_map.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/play_order.h"
#include "midi/engine/track_exports.h"
#include "tests/midi/midi_test_support.h"
#include "tests/midi/midicsv_support.h"

namespace midi {
namespace {

using namespace midi::testing;

struct BarSpec {
  int at;  // the barline at the start of this measure
  int repeatFlags;
  DWORD passMask;
  WORD jumps;
};

struct SongCase {
  const char* what;
  int measures;
  std::vector<BarSpec> bars;
  std::vector<int> repeatLast;  // measures of the note track whose bar says: play the measure before again
  bool ignoreJumps;
  std::vector<int> played;  // the measure whose note sounds in each measure of the file
};

constexpr LONG kMeasure = 384;  // 4/4 at 96 ticks per quarter
constexpr LONG kNoteLength = 96;
BYTE PitchOf(int measure) { return static_cast<BYTE>(60 + measure); }
BYTE VelocityOf(int measure) { return static_cast<BYTE>(40 + 5 * measure); }

class MidiCsvReadBack : public MidiFixture {
 protected:
  // n 4/4 measures, one note at the start of each (pitch and velocity tell the measure), repeat bars in track 0.
  void MakeSong(const SongCase& c) {
    ASSERT_TRUE(doc.Song().NewSong());
    VLMMIDI_SetIgnoreJumps(c.ignoreJumps);
    doc.m_lSongLength = kMeasure * c.measures;
    CMidiTrack& t0 = *doc.Song().GetTrack(0);
    for (int i = 0; i <= c.measures; ++i) {
      CMidiRepeatBar b;
      b.m_lTime = kMeasure * i;
      for (const BarSpec& s : c.bars)
        if (s.at == i) {
          b.m_bRepeatFlags = static_cast<BYTE>(s.repeatFlags);
          b.m_dwPassMask = s.passMask;
          b.SetJumpFlags(s.jumps);
        }
      b.AttachToBar(t0);
    }
    CMidiTrack& t1 = *doc.Song().GetTrack(1);
    if (!c.repeatLast.empty()) {
      t1.m_lNumber = 1;
      for (int i = 0; i <= c.measures; ++i) {
        CMidiBar b;
        b.m_lTime = kMeasure * i;
        if (std::find(c.repeatLast.begin(), c.repeatLast.end(), i) != c.repeatLast.end()) b.m_wJumpFlags = kJumpRepeatLast;
        b.AttachToBar(t1);
      }
    }
    for (int i = 0; i < c.measures; ++i) {
      CMidiNote note(true);
      note.m_lTime = kMeasure * i;
      note.m_bData1 = PitchOf(i);
      note.m_bData2 = VelocityOf(i);
      note.InsertByTime(t1, true, false, 0, kNoteLength, false, false);
    }
    ASSERT_EQ(BuildMeasureMap(doc), 1);
    ASSERT_EQ(CopyRepeatMarks(doc), 1);
    doc.Song().m_undo.ClearEventList();
  }
};

// The note records midicsv should print for a song that plays the given measures one after another.
std::vector<CsvRecord> ExpectedNotes(int track, const std::vector<int>& played) {
  std::vector<CsvRecord> v;
  for (std::size_t k = 0; k < played.size(); ++k) {
    const int m = played[k];
    const std::string key = std::to_string(PitchOf(m));
    v.push_back({track, kMeasure * static_cast<LONG>(k), "Note_on_c", "0, " + key + ", " + std::to_string(VelocityOf(m))});
    v.push_back({track, kMeasure * static_cast<LONG>(k) + kNoteLength, "Note_off_c", "0, " + key + ", " + std::to_string(VelocityOf(m))});
  }
  return v;
}

std::vector<CsvRecord> OfTrackAndTypes(const std::vector<CsvRecord>& all, int track, std::initializer_list<const char*> types) {
  std::vector<CsvRecord> v;
  for (const CsvRecord& r : all)
    if (r.track == track)
      for (const char* t : types)
        if (r.type == t) v.push_back(r);
  return v;
}

TEST_F(MidiCsvReadBack, SmallSongsInEveryLayout) {
  const std::vector<SongCase> cases = {
      {"plain", 4, {}, {}, false, {0, 1, 2, 3}},
      {"repeat of measures 1 and 2", 4, {{1, 1, 0, 0}, {3, 2, 0, 0}}, {}, false, {0, 1, 2, 1, 2, 3}},
      {"repeat played three times", 3, {{1, 1, 0b111, 0}, {2, 2, 0, 0}}, {}, false, {0, 1, 1, 1, 2}},
      {"first and second endings", 5, {{1, 1, 0, 0}, {2, 4, 0b01, 0}, {3, 2 | 4, 0b10, 0}}, {}, false, {0, 1, 2, 1, 3, 4}},
      {"repeat end without start", 3, {{2, 2, 0, 0}}, {}, false, {0, 1, 0, 1, 2}},
      {"nested repeats", 6, {{1, 1, 0, 0}, {2, 1, 0, 0}, {4, 2, 0, 0}, {5, 2, 0, 0}}, {}, false,
       {0, 1, 2, 3, 2, 3, 4, 1, 2, 3, 2, 3, 4, 5}},
      {"D.C. al Fine", 4, {{2, 0, 0, kJumpFine}, {4, 0, 0, kJumpDC | kJumpAlFine}}, {}, false, {0, 1, 2, 3, 0, 1}},
      {"D.C. al Fine with jumps ignored", 4, {{2, 0, 0, kJumpFine}, {4, 0, 0, kJumpDC | kJumpAlFine}}, {}, true, {0, 1, 2, 3}},
      {"D.S. al Coda", 6, {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpToCoda}, {5, 0, 0, kJumpDS | kJumpAlCoda | kJumpCoda}}, {},
       false, {0, 1, 2, 3, 4, 1, 2, 5}},
      {"D.S. al Coda with jumps ignored", 6,
       {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpToCoda}, {5, 0, 0, kJumpDS | kJumpAlCoda | kJumpCoda}}, {}, true,
       {0, 1, 2, 3, 4, 5}},
      {"repeats still followed with jumps ignored", 4, {{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 0, 0, kJumpDC}}, {}, true, {0, 1, 1, 2, 3}},
      {"repeat of the previous measure", 4, {}, {2}, false, {0, 1, 1, 3}},
      {"previous measure repeated twice running", 5, {}, {2, 3}, false, {0, 1, 1, 1, 4}},
  };
  const int codes[] = {kFormat0Plain, kFormat1Plain, kFormat0Rmid, kFormat1Rmid};
  for (const SongCase& c : cases) {
    for (int code : codes) {
      SCOPED_TRACE(std::string(c.what) + ", output code " + std::to_string(code));
      doc.Song().Clear();
      MakeSong(c);
      std::vector<BYTE> bytes;
      ASSERT_EQ(WriteMidiBytes(bytes, code), 1);
      std::vector<CsvRecord> csv;
      ASSERT_TRUE(MidiCsv(bytes, &csv));
      const bool format1 = code == kFormat1Plain || code == kFormat1Rmid;
      ASSERT_FALSE(csv.empty());
      EXPECT_EQ(csv.front(), (CsvRecord{0, 0, "Header", format1 ? "1, 2, 96" : "0, 1, 96"}));
      EXPECT_EQ(csv.back(), (CsvRecord{0, 0, "End_of_file", ""}));
      const int noteTrack = format1 ? 2 : 1;
      EXPECT_EQ(OfTrackAndTypes(csv, noteTrack, {"Note_on_c", "Note_off_c"}), ExpectedNotes(noteTrack, c.played));
      // The song-wide events of measure 0 come again each time measure 0 is played; each track ends once, after
      // its last note.
      std::vector<CsvRecord> tempi, signatures;
      for (std::size_t k = 0; k < c.played.size(); ++k)
        if (c.played[k] == 0) {
          tempi.push_back({1, kMeasure * static_cast<LONG>(k), "Tempo", "500000"});
          // The click counts MIDI clocks, 24 to a quarter.
          signatures.push_back({1, kMeasure * static_cast<LONG>(k), "Time_signature", "4, 2, 24, 8"});
        }
      EXPECT_EQ(OfTrackAndTypes(csv, 1, {"Tempo"}), tempi);
      EXPECT_EQ(OfTrackAndTypes(csv, 1, {"Time_signature"}), signatures);
      const LONG lastOff = kMeasure * static_cast<LONG>(c.played.size() - 1) + kNoteLength;
      EXPECT_EQ(OfTrackAndTypes(csv, noteTrack, {"End_track"}), (std::vector<CsvRecord>{{noteTrack, lastOff, "End_track", ""}}));
      if (format1) {
        EXPECT_EQ(OfTrackAndTypes(csv, 1, {"End_track"}).size(), 1u);
      }
      for (const CsvRecord& r : csv) EXPECT_LE(r.track, noteTrack) << r;
    }
  }
  VLMMIDI_SetIgnoreJumps(0);
}

TEST_F(MidiCsvReadBack, StrippingTheRiffFormChecksItsSizes) {
  SongCase c{"plain", 2, {}, {}, false, {0, 1}};
  MakeSong(c);
  std::vector<BYTE> rmid, plain, inner;
  ASSERT_EQ(WriteMidiBytes(rmid, kFormat1Rmid), 1);
  ASSERT_EQ(WriteMidiBytes(plain, kFormat1Plain), 1);
  ASSERT_TRUE(StripRiff(rmid, &inner));
  EXPECT_EQ(inner, plain);
  EXPECT_EQ(rmid.size(), 20 + plain.size() + plain.size() % 2);
  std::vector<BYTE> bad = rmid;
  bad[4] ^= 1;
  EXPECT_FALSE(StripRiff(bad, &inner));
}

// A tied note-off is left out of the file only when the note-on that continues the tie stands at its time, on its
// key and channel; a tied note-on only when such a note-off stands before it. A tie whose other half is missing
// (deleted, a key further off, a gap, another channel) writes its note whole, so nothing sounds on to the end.
TEST_F(MidiCsvReadBack, ATieWithoutItsOtherHalfWritesThePlainNote) {
  struct Half {
    LONG time, length;
    int key, channel;
  };
  struct Case {
    const char* what;
    bool tieBegins, tieEnds;  // the first note's off, the second note's on
    Half second;
    bool firstOffSounds;                      // the player is sent the first note's key at its off
    std::vector<std::array<long, 4>> sounds;  // (start, length, channel, key) as the file sounds
  };
  const Half same{96, 96, 60, 0};
  const std::vector<Case> cases = {
      // clang-format off
      {"a whole tie", true, true, same, false, {{0, 192, 0, 60}, {384, 96, 0, 67}}},
      {"the continuation deleted", true, false, {}, true, {{0, 96, 0, 60}, {384, 96, 0, 67}}},
      {"a continuation two keys higher", true, true, {96, 96, 62, 0}, true,
       {{0, 96, 0, 60}, {96, 96, 0, 62}, {384, 96, 0, 67}}},
      {"a gap before the continuation", true, true, {120, 96, 60, 0}, true,
       {{0, 96, 0, 60}, {120, 96, 0, 60}, {384, 96, 0, 67}}},
      {"the continuation on another channel", true, true, {96, 96, 60, 1}, true,
       {{0, 96, 0, 60}, {96, 96, 1, 60}, {384, 96, 0, 67}}},
      {"a continuation without its tie-begin", false, true, same, true,
       {{0, 96, 0, 60}, {96, 96, 0, 60}, {384, 96, 0, 67}}},
      // clang-format on
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc.Song().Clear();
    ASSERT_TRUE(doc.Song().NewSong());
    doc.m_lSongLength = 2 * kMeasure;
    CMidiTrack& t0 = *doc.Song().GetTrack(0);
    for (int i = 0; i <= 2; ++i) {
      CMidiBar b;
      b.m_lTime = kMeasure * i;
      b.AttachToBar(t0);
    }
    CMidiTrack& t1 = *doc.Song().GetTrack(1);
    auto put = [&](const Half& h) {
      CMidiNote n(true);
      n.m_lTime = h.time;
      n.m_bData1 = static_cast<BYTE>(h.key);
      n.m_bChannel = static_cast<BYTE>(h.channel);
      n.m_bData2 = 80;
      return static_cast<CMidiNote*>(t1.At(n.InsertByTime(t1, true, false, 0, h.length, false, false)));
    };
    CMidiNote* first = put({0, 96, 60, 0});
    ASSERT_NE(first, nullptr);
    if (c.tieBegins) first->GetPartner()->SetTied(true);
    if (c.second.length) {
      CMidiNote* second = put(c.second);
      ASSERT_NE(second, nullptr);
      if (c.tieEnds) second->SetTied(true);
    }
    ASSERT_NE(put({384, 96, 67, 0}), nullptr);
    ASSERT_EQ(BuildMeasureMap(doc), 1);
    EXPECT_EQ((first->GetPartner()->GetShortMessage(0) >> 8) & 0x7F, c.firstOffSounds ? 60u : 0u);
    std::vector<BYTE> bytes;
    ASSERT_EQ(WriteMidiBytes(bytes, kFormat1Plain), 1);
    std::vector<CsvRecord> csv;
    ASSERT_TRUE(MidiCsv(bytes, &csv));
    std::vector<std::array<long, 4>> sounds;
    std::map<std::pair<long, long>, std::vector<long>> sounding;  // (channel, key): starts
    for (const CsvRecord& r : OfTrackAndTypes(csv, 2, {"Note_on_c", "Note_off_c"})) {
      long channel = 0, key = 0, velocity = 0;
      char comma;
      std::stringstream fields(r.rest);
      fields >> channel >> comma >> key >> comma >> velocity;
      std::vector<long>& starts = sounding[{channel, key}];
      if (r.type == "Note_on_c" && velocity > 0) {
        starts.push_back(r.tick);
      } else {
        ASSERT_FALSE(starts.empty()) << r;
        sounds.push_back({starts.front(), r.tick - starts.front(), channel, key});
        starts.erase(starts.begin());
      }
    }
    std::sort(sounds.begin(), sounds.end());
    EXPECT_EQ(sounds, c.sounds);
  }
}

}  // namespace
}  // namespace midi
