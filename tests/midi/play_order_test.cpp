/*
 * Checks in which order and at what times a song's events are played, and the measure map and text
 * formatting that rest on the same song data. Most play tests build a small song with one note per
 * measure and marks on its barlines, then let the iterator walk it, so the pitches it delivers
 * name the measures played. Some tests also write the song as a MIDI file and read it back, so
 * that the written order is held to the same expectation. The later tests turn times, velocities
 * and event columns into text and back, which needs a measure map built beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/engine/event_columns.h"
#include "midi/engine/measure_map.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/play_order.h"
#include "midi/engine/time_texts.h"
#include "midi/engine/track_exports.h"
#include "tests/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace midi::testing;

// A barline at n closes measure n-1 and opens measure n, both counted from 0. In repeatFlags, 1
// starts a repeat, 2 ends one, 4 opens a volta and 8 is the further mark. On a repeat start,
// passMask 0b111 means three passes; on a volta, bit 0 stands for the first pass, so 0b10 is a
// second ending.
struct BarSpec {
  int at;  // the barline at the start of this measure
  int repeatFlags;
  DWORD passMask;
  WORD jumps;
};

// gtest builds a new fixture for each test but not for each row of a table, so tests that call
// MakeSong more than once clear the song in between.
class PlayOrder : public MidiFixture {
 protected:
  // A song of n 4/4 measures with one note (pitch 60 + measure) at the start of each, and repeat bars in track 0.
  // The note track gets bars of its own when some of them say: play the measure before again.
  void MakeSong(int n, const std::vector<BarSpec>& bars, const std::vector<int>& repeatLast = {}) {
    ASSERT_TRUE(doc.Song().NewSong());
    doc.m_lSongLength = 384 * n;
    CMidiTrack& t0 = *doc.Song().GetTrack(0);
    // Runs to n inclusive: the barline after the last measure is needed to carry marks such as a
    // D.C. at the end of the song.
    for (int i = 0; i <= n; ++i) {
      CMidiRepeatBar b;
      b.m_lTime = 384 * i;
      for (const BarSpec& s : bars)
        if (s.at == i) {
          b.m_bRepeatFlags = static_cast<BYTE>(s.repeatFlags);
          b.m_dwPassMask = s.passMask;
          b.SetJumpFlags(s.jumps);
        }
      b.AttachToBar(t0);
    }
    CMidiTrack& t1 = *doc.Song().GetTrack(1);
    if (!repeatLast.empty()) {
      // The number matters: a track numbered 0 takes repeat-last bars as plain bars, which the
      // last test of this file relies on.
      t1.m_lNumber = 1;
      for (int i = 0; i <= n; ++i) {
        CMidiBar b;
        b.m_lTime = 384 * i;
        if (std::find(repeatLast.begin(), repeatLast.end(), i) != repeatLast.end()) b.m_wJumpFlags = kJumpRepeatLast;
        b.AttachToBar(t1);
      }
    }
    for (int i = 0; i < n; ++i) {
      CMidiNote note(true);
      note.m_lTime = 384 * i;
      note.m_bData1 = static_cast<BYTE>(60 + i);
      note.InsertByTime(t1, true, false, 0, 96, false, false);
    }
    // The marks are copied into the measures of the map, so the map has to be built first. An
    // ASSERT that fails here leaves this helper only, and the calling test goes on.
    ASSERT_EQ(BuildMeasureMap(doc), 1);
    ASSERT_EQ(CopyRepeatMarks(doc), 1);
  }
  // The note-ons (time, pitch) of the song written as a format-0 file and read back.
  std::vector<std::pair<LONG, int>> NoteOnsAfterRoundTrip() {
    std::vector<std::pair<LONG, int>> ons;
    std::vector<BYTE> bytes;
    if (WriteMidiBytes(bytes, kFormat0Plain) != 1) {
      ADD_FAILURE() << "the song was not written";
      return ons;
    }
    CMidDoc back;
    CurrentMidDoc c(&back);
    back.m_bAllowOverlap = true;
    if (ReadMidiBytes(bytes, "r.mid") != 1) {
      ADD_FAILURE() << "the written file was not read back";
      return ons;
    }
    // A format-0 file has a single track, so the notes of the whole song come back in track 0.
    CMidiTrack* t = back.Song().GetTrack(0);
    for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e))
      if (e->IsNote() && e->IsNoteOn()) ons.push_back({e->AbsTime(), e->GetData1()});
    return ons;
  }
  // Every step of the iterator over the note track as a consumer sees it: "time:pitch" for a note-on, "time/pitch"
  // for a note-off, "|" where play jumped, "." for a step whose event is held back once play stopped.
  std::string Trace(DWORD mask = kGroupAll) {
    std::string out;
    CMidiPlayIterator it(&doc.Song(), 1, 1, mask, 0, 0, INT_MAX, 0, 0, true);
    // Sum of the jump offsets taken so far. A jump from 1536 back to 0 must make the note at 0
    // come out at 1536, which is why the sum is subtracted from the event time below.
    LONG running = 0;
    // The step limit ends the loop even if a broken play order never finishes.
    for (int steps = 0; it.Next() && steps < 1000; ++steps) {
      // INT_MAX means that no jump is waiting. The consumer takes the offset over into its own sum
      // and clears both fields, so each jump is counted and printed once.
      if (it.m_lJumpTime != INT_MAX) {
        running += it.m_lJumpOffset;
        it.m_lJumpOffset = 0;
        it.m_lJumpTime = INT_MAX;
        out += "| ";
      }
      CMidiEvent* e = it.Current();
      if (!e) {
        out += ". ";
        continue;
      }
      if (!e->IsNote()) continue;
      // CurrentOffset covers shifts that are not reported as jumps: a replayed previous measure
      // sounds the note at 384 again at 768, with no "|" in the trace.
      out += std::to_string(e->AbsTime() + it.CurrentOffset() - running) + (e->IsNoteOn() ? ":" : "/") +
             std::to_string(e->GetData1()) + " ";
    }
    if (!out.empty()) out.pop_back();
    return out;
  }
  // The measures whose notes sound, in the order the iterator delivers their note-ons.
  std::vector<int> Played() {
    // MakeSong gives measure i the pitch 60 + i, so pitch minus 60 is the measure. Songs with
    // other notes would give wrong numbers here.
    std::vector<int> v;
    CMidiPlayIterator it(&doc.Song(), 1, 1, kGroupAll, 0, 0, INT_MAX, 0, 0, true);
    for (int steps = 0; it.Next() && steps < 4000; ++steps)
      if (CMidiEvent* e = it.Current(); e && e->IsNote() && e->IsNoteOn()) v.push_back(e->GetData1() - 60);
    return v;
  }
};

TEST_F(PlayOrder, TableOfSmallSongs) {
  // Measures are counted from 0. In the row with two endings, bar 2 admits measure 2 on pass one
  // and bar 3 admits measure 3 on pass two, giving 0 1 2 1 3 4. A repeat end without a start
  // returns to the beginning of the song. Ignoring jumps drops D.C., D.S. and coda but still
  // follows repeats.
  struct Case {
    const char* what;
    int measures;
    std::vector<BarSpec> bars;
    bool ignoreJumps;
    std::vector<int> order;
  } cases[] = {
      {"plain", 4, {}, false, {0, 1, 2, 3}},
      {"repeat of measures 2 and 3", 4, {{1, 1, 0, 0}, {3, 2, 0, 0}}, false, {0, 1, 2, 1, 2, 3}},
      {"repeat played three times", 3, {{1, 1, 0b111, 0}, {2, 2, 0, 0}}, false, {0, 1, 1, 1, 2}},
      {"first and second endings", 5, {{1, 1, 0, 0}, {2, 4, 0b01, 0}, {3, 2 | 4, 0b10, 0}}, false, {0, 1, 2, 1, 3, 4}},
      {"repeat end without start", 3, {{2, 2, 0, 0}}, false, {0, 1, 0, 1, 2}},
      {"D.C. al Fine", 4, {{2, 0, 0, kJumpFine}, {4, 0, 0, kJumpDC | kJumpAlFine}}, false, {0, 1, 2, 3, 0, 1}},
      {"D.S. al Coda",
       6,
       {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpToCoda}, {5, 0, 0, kJumpDS | kJumpAlCoda | kJumpCoda}},
       false,
       {0, 1, 2, 3, 4, 1, 2, 5}},
      {"D.S. al Coda with jumps ignored",
       6,
       {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpToCoda}, {5, 0, 0, kJumpDS | kJumpAlCoda | kJumpCoda}},
       true,
       {0, 1, 2, 3, 4, 5}},
      {"repeats still followed with jumps ignored",
       4,
       {{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 0, 0, kJumpDC}},
       true,
       {0, 1, 1, 2, 3}},
      // A repeat-previous mark (the bar's further mark) is a return point from the second pass on.
      {"further mark returns from the second pass on",
       4,
       {{1, 1, 0, 0}, {2, 8, 0, 0}, {3, 2, 0, 0}},
       false,
       {0, 1, 2, 1, 2, 0, 1, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    doc.Song().Clear();
    VLMMIDI_SetIgnoreJumps(c.ignoreJumps);
    MakeSong(c.measures, c.bars);
    EXPECT_EQ(Played(), c.order) << c.what;
  }
  // The setting is made through a free function and not on the document, so it is put back for the
  // tests that follow, whatever the last row used.
  VLMMIDI_SetIgnoreJumps(0);
}

// Each step the consumer sees, for the jumps, the voltas and nested repeats. Notes are 96 long at the start of each
// 384-tick measure, pitch 60 + measure.
TEST_F(PlayOrder, StepByStepTable) {
  // Times are play times. In "D.S. al Coda" the jump from 1920 back to 384 shifts events by 1536,
  // so measure 1 sounds at 1920. The jump from 1152 ahead to the coda at 1920 takes 768 off that
  // shift, so measure 5 sounds at 1920 + 768 = 2688. In "nested repeats" the inner repeat is
  // played in full again on the second pass of the outer one.
  struct Case {
    const char* what;
    int measures;
    std::vector<BarSpec> bars;
    const char* trace;
  } cases[] = {
      {"D.C. al Fine",
       4,
       {{2, 0, 0, kJumpFine}, {4, 0, 0, kJumpDC | kJumpAlFine}},
       // The Fine measure strikes nothing; its note-offs still pass (the writer drops those of no sounding note).
       "0:60 96/60 384:61 480/61 768:62 864/62 1152:63 1248/63 | 1536:60 1632/60 1920:61 2016/61 . 2400/62"},
      {"D.S. al Fine",
       4,
       {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpFine}, {4, 0, 0, kJumpDS | kJumpAlFine}},
       "0:60 96/60 384:61 480/61 768:62 864/62 1152:63 1248/63 | 1536:61 1632/61 1920:62 2016/62 . 2400/63 ."},
      {"D.S. al Coda",
       6,
       {{1, 0, 0, kJumpSegno}, {3, 0, 0, kJumpToCoda}, {5, 0, 0, kJumpDS | kJumpAlCoda | kJumpCoda}},
       "0:60 96/60 384:61 480/61 768:62 864/62 1152:63 1248/63 1536:64 1632/64 | 1920:61 2016/61 2304:62 2400/62 | "
       "2688:65 2784/65"},
      {"first and second endings",
       5,
       {{1, 1, 0, 0}, {2, 4, 0b01, 0}, {3, 2 | 4, 0b10, 0}},
       "0:60 96/60 384:61 480/61 768:62 864/62 | 1152:61 1248/61 | 1536:63 1632/63 1920:64 2016/64"},
      {"nested repeats",
       6,
       {{1, 1, 0, 0}, {2, 1, 0, 0}, {4, 2, 0, 0}, {5, 2, 0, 0}},
       "0:60 96/60 384:61 480/61 768:62 864/62 1152:63 1248/63 | 1536:62 1632/62 1920:63 2016/63 2304:64 2400/64 | "
       "2688:61 2784/61 3072:62 3168/62 3456:63 3552/63 | 3840:62 3936/62 4224:63 4320/63 4608:64 4704/64 4992:65 "
       "5088/65"},
  };
  for (const auto& c : cases) {
    doc.Song().Clear();
    MakeSong(c.measures, c.bars);
    EXPECT_EQ(Trace(), c.trace) << c.what;
  }
}

// Play that stops at a Fine still ends the notes sounding into the Fine measure, and strikes none there.
TEST_F(PlayOrder, AfterTheStopOnlyNoteOffsPass) {
  MakeSong(4, {{2, 0, 0, kJumpFine}, {4, 0, 0, kJumpDC | kJumpAlFine}});
  CMidiTrack& t1 = *doc.Song().GetTrack(1);
  CMidiNote longNote(true);
  // The note runs from 672 to 864, across the Fine at 768. On the second pass everything lies 1536
  // later: it starts at 2208, play stops at 2304, and its note-off must still pass at 2400.
  longNote.m_lTime = 672;
  longNote.m_bData1 = 50;
  longNote.InsertByTime(t1, true, false, 0, 192, false, false);  // from measure 1 into the Fine measure
  std::string trace = Trace();
  EXPECT_NE(trace.find("| 1536:60 1632/60 1920:61 2016/61 2208:50 . 2400/62 2400/50"), std::string::npos) << trace;
  // Written, the long note ends where it ends, and nothing of the Fine measure sounds.
  EXPECT_EQ(NoteOnsAfterRoundTrip(),
            (std::vector<std::pair<LONG, int>>{
                {0, 60}, {384, 61}, {672, 50}, {768, 62}, {1152, 63}, {1536, 60}, {1920, 61}, {2208, 50}}));
}

// Without repeats the tracks merge by time, ties going to the earlier track; seeking and stepping back.
TEST_F(PlayOrder, PlainTimeOrderSeekAndStepBack) {
  // The controller number serves as a label that tells which event was delivered; the class filter
  // below keeps other events of the song out of the comparison.
  ASSERT_TRUE(doc.Song().NewSong());
  ASSERT_NE(doc.Song().CreateTrack(true, 2, false, false), kNoTrack);
  auto put = [&](int track, LONG time, int pitch) {
    CMidiControlChange cc(0, pitch, 1);
    cc.m_lTime = time;
    cc.InsertByTime(*doc.Song().GetTrack(track), false, false, 0, 0, false, false);
  };
  put(1, 0, 10);
  put(1, 96, 11);
  put(2, 48, 20);
  put(2, 96, 21);
  auto delivered = [&](CMidiPlayIterator& it) {
    std::vector<std::pair<LONG, int>> v;
    while (it.Next())
      if (CMidiEvent* e = it.Current(); e && e->GetClass() == MidiClass::ControlChange)
        v.push_back({e->AbsTime(), e->GetData1()});
    return v;
  };
  CMidiPlayIterator all(&doc.Song(), 1, 2, kGroupAll, 0, 0, INT_MAX, 0, 0, false);
  EXPECT_EQ(delivered(all), (std::vector<std::pair<LONG, int>>{{0, 10}, {48, 20}, {96, 11}, {96, 21}}));
  CMidiPlayIterator seek(&doc.Song(), 1, 2, kGroupAll, 0, 0, INT_MAX, 0, 0, false);
  // After the seek the first event at 96 is already the current one. The loop in delivered calls
  // Next before it reads, so just the event after it, 21 in track 2, is left.
  seek.SeekTime(96);
  EXPECT_EQ(seek.Current()->GetData1(), 11);
  EXPECT_EQ(delivered(seek), (std::vector<std::pair<LONG, int>>{{96, 21}}));
  // A span ends with its end time included; track 2 alone from 48 on.
  CMidiPlayIterator span(&doc.Song(), 2, 9, kGroupAll, 48, 48, 96, 0, 0, false);
  EXPECT_EQ(delivered(span), (std::vector<std::pair<LONG, int>>{{48, 20}, {96, 21}}));
  CMidiTrackCursor cursor(doc.Song().GetTrack(2));
  // Steps first and tests afterwards, until 21 is the next event or the track has ended. Backward
  // must then make 20 the next event again and set the next time to its 48.
  do cursor.Forward(kGroupAll);
  while (cursor.NextEvent() && cursor.NextEvent()->GetData1() != 21);
  ASSERT_TRUE(cursor.NextEvent() && cursor.PrevEvent());
  EXPECT_EQ(cursor.NextEvent()->GetData1(), 21);
  cursor.Backward(kGroupAll);
  EXPECT_EQ(cursor.NextEvent()->GetData1(), 20);
  EXPECT_EQ(cursor.m_lNextTime, 48);
}

TEST_F(PlayOrder, NestedRepeatStartsBeyondTheStackAreNotPushed) {
  // Repeat starts at measures 0 to 16, one repeat end after measure 17. Fifteen entries stand above the base: the
  // starts at 15 and 16 are not pushed, and the end returns to measure 14.
  std::vector<BarSpec> bars;
  for (int i = 0; i <= 16; ++i) bars.push_back({i, 1, 0, 0});
  bars.push_back({18, 2, 0, 0});
  MakeSong(19, bars);
  std::vector<int> want;
  for (int i = 0; i <= 17; ++i) want.push_back(i);
  for (int i = 14; i <= 18; ++i) want.push_back(i);
  std::vector<int> played = Played();
  // Needed before the prefix is taken, since begin() plus the expected size must not pass the end.
  // The comparison covers the first pass and the return to measure 14, not what follows.
  ASSERT_GE(played.size(), want.size());
  EXPECT_EQ(std::vector<int>(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  EXPECT_LT(played.size(), 4000u) << "play never ends";
}

TEST_F(PlayOrder, RepeatedMeasuresAreWrittenAgainLater) {
  // The second pass lies 768 later: measure 1 moves from 384 to 1152, and measure 3, which follows
  // the repeat, from 1152 to 1920.
  MakeSong(4, {{1, 1, 0, 0}, {3, 2, 0, 0}});
  EXPECT_EQ(NoteOnsAfterRoundTrip(),
            (std::vector<std::pair<LONG, int>>{{0, 60}, {384, 61}, {768, 62}, {1152, 61}, {1536, 62}, {1920, 63}}));
}

TEST_F(PlayOrder, MeasureMapBuilds) {
  ASSERT_TRUE(doc.Song().NewSong());
  CMidiTrack& t0 = *doc.Song().GetTrack(0);
  // Replace the 4/4 by 3/4 at 0.
  doc.Song().InsertTimeSignature(3, 2, 0, 8, 0);
  // Inserting the 3/4 leaves the 4/4 in the track, so the old one is looked up by its numerator
  // and deleted; otherwise two signatures would stand at time 0.
  CMidiMetaEvent* first = nullptr;
  for (CMidiEvent* e = t0.First(); e; e = t0.NextOf(*e))
    if (e->IsMetaType(kMetaTimeSig) && e->GetDataBytes()[0] == 4) first = e->AsMeta();
  first->DeleteWithUndo(&t0, false, nullptr);
  doc.m_lSongLength = 2000;
  BuildMeasureMap(doc);
  const CMidiMeasureMap& map = doc.m_measureMap;
  ASSERT_GT(map.GetCount(), 0);
  // Three quarters of 96 ticks make 288. The map runs past the song length of 2000: its last
  // measure starts at 7 * 288 = 2016. A time beyond the map, or a search in an empty map, gives
  // -1.
  EXPECT_EQ(map.GetLength(0), 288);
  EXPECT_EQ(map.GetStart(map.GetCount() - 1), 2016);
  EXPECT_GE(map.GetEnd(map.GetCount() - 1), 2288);
  EXPECT_EQ(map.FindByTime(288), 1);
  EXPECT_EQ(map.FindByTime(100000), -1);
  CMidiMeasureMap empty;
  EXPECT_EQ(empty.FindByTime(0), -1);
  EXPECT_EQ(doc.m_measureMap.ExtendToCount(doc.m_measureMap.GetCount()), 0);
}

TEST_F(PlayOrder, ChangesInsideAMeasureTakeEffectAtTheNext) {
  ASSERT_TRUE(doc.Song().NewSong());
  doc.m_lSongLength = 1000;
  // The signature stands at 100, inside the first measure. That measure keeps its 384 ticks and
  // the 3/4 counts from 384 on.
  doc.Song().InsertTimeSignature(3, 2, 0, 8, 100);
  BuildMeasureMap(doc);
  EXPECT_EQ(doc.m_measureMap.GetLength(0), 384);
  EXPECT_EQ(doc.m_measureMap.GetStart(1), 384);
  EXPECT_EQ(doc.m_measureMap.GetLength(1), 288);
}

TEST_F(PlayOrder, UnmeasurableSignaturesNeitherHangNorDivideByZero) {
  ASSERT_TRUE(doc.Song().NewSong());
  doc.m_lSongLength = 1000;
  CMidiTrack& t0 = *doc.Song().GetTrack(0);
  // The second byte is the power of two of the note value: these are a numerator of 0, a 4/256 and
  // an exponent of 200. Each is passed over, so the measures after 400 keep the length of the 4/4
  // before them.
  for (auto d : {Bytes({0, 2, 24, 8}), Bytes({4, 8, 24, 8}), Bytes({4, 200, 24, 8})}) {
    CMidiMetaEvent ts(kMetaTimeSig, 4, d.data());
    ts.m_lTime = 400;
    ts.InsertByTime(t0, true, false, 0, 0, false, false);
  }
  EXPECT_EQ(BuildMeasureMap(doc), 1);
  for (int i = 0; i < doc.m_measureMap.GetCount(); ++i) EXPECT_EQ(doc.m_measureMap.GetLength(i), 384);
}

TEST_F(PlayOrder, RepeatMarksFromBars) {
  // The volta names passes 1 and 3. There is no repeat start, so measure 0 becomes the start, and
  // the highest pass named makes its count 3.
  MakeSong(4, {{2, 4, 0b101, 0}});
  const CMidiMeasureMap& map = doc.m_measureMap;
  EXPECT_TRUE(map.GetAt(0).marks & kMeasureRepeatStart);
  EXPECT_EQ(map.GetAt(0).repeatCount, 3);
  EXPECT_EQ(map.GetAt(2).voltaPasses, 0b101u);
  doc.Song().Clear();
  MakeSong(4, {{1, 0, 0, kJumpDC}, {2, 0, 0, kJumpDS}, {3, 0, 0, kJumpToCoda}});
  EXPECT_EQ(doc.m_measureMap.GetAt(1).jumpTarget, kTargetDC);
  EXPECT_EQ(doc.m_measureMap.GetAt(2).jumpTarget, kTargetDS);
  EXPECT_EQ(doc.m_measureMap.GetAt(3).jumpTarget, kTargetToCoda);
}

TEST_F(PlayOrder, TimeAndVelocityTexts) {
  ASSERT_TRUE(doc.Song().NewSong());
  doc.m_lSongLength = 4000;
  BuildMeasureMap(doc);
  // 1000 = 2 * 384 + 2 * 96 + 40. As a position, measures and beats count from 1, giving 3:3:040;
  // as a length they count from 0, giving 2:2:040. Ticks count from 0 in both.
  EXPECT_EQ(FormatMidiTime(doc, 1000, 0, false), "3:3:040");
  EXPECT_EQ(FormatMidiTime(doc, 1000, 0, true), "2:2:040");
  EXPECT_EQ(FormatMidiTime(doc, 1000, kTimeTicks, false), "1000");
  EXPECT_EQ(FormatMidiTime(doc, 1000, kTimeBarBeat, false), "3 : 3");
  // A time outside the measure map has no text.
  EXPECT_EQ(FormatMidiTime(doc, 100000, 0, false), "");
  EXPECT_EQ(ParseMidiTime(doc, "3:3:40", false), 1000);
  EXPECT_EQ(ParseMidiTime(doc, "3 : 3 : 40", false), 1000);
  // Parts left out mean the start: measure 3 alone is 2 * 384 = 768. Text that is no number, or a
  // number too large for an int, gives INT_MAX.
  EXPECT_EQ(ParseMidiTime(doc, "3", false), 768);
  EXPECT_EQ(ParseMidiTime(doc, "2:2:40", true), 1000);
  EXPECT_EQ(ParseMidiTime(doc, "x", false), INT_MAX);
  EXPECT_EQ(ParseMidiTime(doc, "3:x", false), INT_MAX);
  EXPECT_EQ(ParseMidiTime(doc, "99999999999", false), INT_MAX);
  char buf[4];
  EXPECT_EQ(FormatMidiTime(doc, 1000, buf, sizeof buf, 0, false), 3);
  EXPECT_STREQ(buf, "3:3");
  // Format 1 shows velocity as a percentage of 127: 50% is 63.5 and comes out as 64. Parsing
  // answers 255 for a refused text, which no velocity can be. The format is global and goes back
  // to 0 for the plain checks.
  g_nVelocityFormat = 1;
  EXPECT_EQ(FormatVelocity(127), "100 %");
  EXPECT_EQ(ParseVelocity("50%"), 64);
  EXPECT_EQ(ParseVelocity("0"), 255);
  EXPECT_EQ(ParseVelocity("101 %"), 255);
  g_nVelocityFormat = 0;
  EXPECT_EQ(FormatVelocity(64), "64");
  EXPECT_EQ(ParseVelocity("128"), 255);
  EXPECT_EQ(ParseVelocity(" 90  "), 90);
  EXPECT_EQ(ParseVelocity("9a"), 255);
}

TEST_F(PlayOrder, TimeBaseWords) {
  PlayerRecorder::Words().clear();
  doc.SetTicksPerWhole(384);
  doc.SetTimeBase(192);
  // Each word carries its value above an empty low byte: 384 is 0x180 and gives 0x018000, 192 is
  // 0xC0 and gives 0x00C000. The top byte differs between the two settings. The recorder is
  // cleared first so that earlier words do not count.
  EXPECT_EQ(PlayerRecorder::Words(), (std::vector<DWORD>{0x88018000u, 0x8700C000u}));
}

TEST_F(PlayOrder, EventListColumns) {
  ASSERT_TRUE(doc.Song().NewSong());
  doc.m_lSongLength = 4000;
  BuildMeasureMap(doc);
  CMidiTrack& t1 = *doc.Song().GetTrack(1);
  CMidiNote n(true);
  n.m_lTime = 1000;
  n.m_bData2 = 100;
  // The checks work on the event in the track, reached through the returned handle, because moving
  // it must also move its partner note-off.
  WORD h = n.InsertByTime(t1, true, false, 0, 96, false, false);
  CMidiEvent& note = *t1.At(h);
  EXPECT_EQ(GetColumnCount(note), 5);
  EXPECT_EQ(GetColumnTitle(note, 4), "Pitch");
  EXPECT_EQ(GetColumnTitle(note, 5), "Velocity");
  EXPECT_EQ(GetColumnTitle(note, 7), "P4");
  EXPECT_EQ(GetColumnText(doc, note, 2), "3:3:040");
  // Column 3 is a length and so counts from 0: 96 ticks are one beat, 0:1:000.
  EXPECT_EQ(GetColumnText(doc, note, 3), "0:1:000");
  EXPECT_EQ(GetColumnText(doc, note, 4), "C-5");
  EXPECT_EQ(GetColumnText(doc, note, 1), " 1");
  // The result tells what has to be refreshed, and 0 means that nothing was changed, either
  // because the value was refused or because it was already set.
  EXPECT_EQ(SetColumnValue(doc, note, 2, 1200), kHintMoved);
  EXPECT_EQ(note.AbsTime(), 1200);
  EXPECT_EQ(note.GetPartner()->AbsTime(), 1296);  // the note keeps its length
  EXPECT_EQ(SetColumnValue(doc, note, 5, 128), 0);
  EXPECT_EQ(SetColumnValue(doc, note, 5, 64), kHintChanged);
  EXPECT_EQ(note.GetData2(), 64);
  EXPECT_EQ(SetColumnValue(doc, note, 5, 64), 0);  // unchanged

  CMidiTrack& t0 = *doc.Song().GetTrack(0);
  CMidiMetaEvent* tempo = nullptr;
  for (CMidiEvent* e = t0.First(); e; e = t0.NextOf(*e))
    if (e->IsMetaType(kMetaTempo)) tempo = e->AsMeta();
  ASSERT_TRUE(tempo);
  EXPECT_EQ(GetColumnValue(*tempo, 5), 120);
  // Emptied first, so that an entry found after the edit can come from that edit alone.
  doc.Song().m_undo.ClearEventList();
  // 60 beats per minute are 1,000,000 microseconds per beat, stored as the three bytes 0F 42 40. A
  // tempo change alters the playing time, hence the hint for the song length.
  EXPECT_EQ(SetColumnValue(doc, *tempo, 5, 60), kHintSongLength);
  EXPECT_EQ(Hex(tempo->Data()), "0F 42 40");
  EXPECT_FALSE(doc.Song().m_undo.IsEmpty());
  EXPECT_EQ(SetColumnValue(doc, *tempo, 5, 601), 0);
  // The first byte is signed: 0xFD is -3, three flats. The second byte 1 means minor.
  CMidiMetaEvent key(kMetaKeySig, 2, Bytes({0xFD, 1}).data());
  EXPECT_EQ(GetColumnText(doc, key, 5), "3 b");
  EXPECT_EQ(GetColumnText(doc, key, 6), "minor");
  EXPECT_EQ(GetColumnText(doc, key, 0), "# Key Signature");
  CMidiMetaEvent lyric(kMetaLyric, 5, "la\x19li");
  // The byte 0x19 separates the verses of a lyric, so column 6 shows the second one.
  EXPECT_EQ(GetColumnCount(lyric), 8);
  EXPECT_EQ(GetColumnText(doc, lyric, 6), "li");
  CMidiPitchBend pb;
  // A pitch bend has 14 bits, so 0x3FFF is the largest value accepted.
  EXPECT_TRUE(ValidateColumnValue(pb, 5, 0x3FFF));
  EXPECT_FALSE(ValidateColumnValue(pb, 5, 0x4000));
  CMidiControlChange cc(2, 7, 1);
  EXPECT_EQ(GetColumnText(doc, cc, 0), "@ Volume");
}

TEST_F(PlayOrder, ColumnTextsAreParsedAndSet) {
  ASSERT_TRUE(doc.Song().NewSong());
  doc.m_lSongLength = 4000;
  BuildMeasureMap(doc);
  CMidiTrack& t1 = *doc.Song().GetTrack(1);
  CMidiNote n(true);
  n.m_lTime = 1000;
  n.m_bData2 = 100;
  CMidiEvent& note = *t1.At(n.InsertByTime(t1, true, false, 0, 96, false, false));
  // Channels are typed from 1 to 16, without a leading blank, though a trailing blank after a
  // pitch is accepted. Column 0 takes the status byte in decimal: 144 is 0x90, a note-on, while 12
  // is no status at all.
  struct Case {
    int column;
    const char* text;
    bool valid;
  } cases[] = {{2, "3:3:40", true}, {2, "x", false},  {3, "0:2:0", true}, {5, "90", true}, {5, "128", false},
               {5, "9a", false},    {4, "61 ", true}, {4, "1x", false},   {1, "3", true},  {1, " 3", false},
               {1, "17", false},    {0, "144", true}, {0, "12", false}};
  for (const Case& c : cases) EXPECT_EQ(ValidateColumnText(doc, note, c.column, c.text), c.valid) << c.text;
  // 3:4:0 is 768 + 3 * 96 = 1056. The length 0:2:0 is two beats, 192 ticks. Channel text 3 is
  // stored as 2.
  EXPECT_EQ(SetColumnText(doc, note, 2, "3:4:0"), kHintMoved);
  EXPECT_EQ(note.AbsTime(), 1056);
  EXPECT_EQ(SetColumnText(doc, note, 3, "0:2:0"), kHintMoved);
  EXPECT_EQ(note.GetLength(), 192);
  EXPECT_EQ(SetColumnText(doc, note, 1, "3"), kHintChanged);
  EXPECT_EQ(note.GetChannel(), 2);
  EXPECT_EQ(SetColumnText(doc, note, 5, "128"), 0);
  // A lyric's verses are its columns 5 to 9; a later verse adds the empty ones before it.
  CMidiMetaEvent lyric(kMetaLyric, 2, "la");
  EXPECT_TRUE(ValidateColumnText(doc, lyric, 7, "anything"));
  EXPECT_EQ(SetColumnText(doc, lyric, 7, "lo"), kHintChanged);
  EXPECT_EQ(lyric.Text(), std::string("la\x19\x19lo"));
  EXPECT_EQ(GetColumnText(doc, lyric, 7), "lo");
}

TEST_F(PlayOrder, DataTextsOfMetaEvents) {
  // A time signature shows its note value and not the stored power: 3 becomes 8. A key beyond
  // seven sharps or flats gives an empty text, as does a text event.
  struct Case {
    int type;
    std::vector<BYTE> data;
    const char* text;
  } cases[] = {
      {kMetaTempo, {0x07, 0xA1, 0x20}, "500000"},
      {kMetaSmpte, {1, 2, 3, 4, 5}, " 1  2  3  4  5"},
      {kMetaTimeSig, {6, 3, 12, 8}, "6/8   12   8"},
      {kMetaKeySig, {0xFD, 1}, "3 b  Minor"},
      {kMetaKeySig, {0, 0}, "C    Major"},
      {kMetaKeySig, {7, 0}, "7 #  Major"},
      {kMetaKeySig, {9, 0}, ""},
      {kMetaChannelPrefix, {5}, "5"},
      {kMetaText, {'a'}, ""},
  };
  for (const Case& c : cases) {
    CMidiMetaEvent m(c.type, static_cast<LONG>(c.data.size()), c.data.data());
    EXPECT_EQ(GetData2Text(m), c.text) << c.type;
  }
}

TEST_F(PlayOrder, RepeatPreviousMeasureBarsReplayInLaterTracksOnly) {
  // Measure 2 of track 1 holds its own note 62, but its bar says: play measure 1 again.
  MakeSong(4, {}, {2});
  // The file and the iterator must agree: measure 2 sounds note 61 of measure 1, and its own note
  // 62 is not heard.
  EXPECT_EQ(NoteOnsAfterRoundTrip(), (std::vector<std::pair<LONG, int>>{{0, 60}, {384, 61}, {768, 61}, {1152, 63}}));
  EXPECT_EQ(Trace(), "0:60 96/60 384:61 480/61 768:61 864/61 1152:63 1248/63");
  // In the song's first track the same bars are plain bars.
  doc.Song().GetTrack(1)->m_lNumber = 0;
  EXPECT_EQ(Trace(), "0:60 96/60 384:61 480/61 768:62 864/62 1152:63 1248/63");
}

}  // namespace
}  // namespace midi
