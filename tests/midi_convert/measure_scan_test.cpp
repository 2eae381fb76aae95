// The measure scan (which measure, the bar attributes it sets in which order, the symbol time signatures, the
// column limit), the voice rows of random chords, the marks around the columns, and odd records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "midi/convert/measure_internal.h"
#include "midi/convert/playback_options.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "tests/midi_convert/measure_fixture.h"

using namespace measure_test;

namespace {

// Most tests here run only the scan, through Scan, and then look at the work area and the recorded
// engine calls. Those that need sounding notes go through the fixture's Convert.
class MeasureScan : public MeasureTest {
 protected:
  void Fresh() {
    TearDown();
    SetUp();
  }
  int Scan(int offset) {
    // The scan takes the offset by reference and replaces it with the start of the measure it
    // found. That value is kept in scannedFrom, and the scan's own answer is returned.
    Go(0, 0, 0, 0, 0);
    int off = offset;
    const int ok = ScoreMidiConvertBarAttributes(score, 0, Stave(), work, nullptr, &off);
    scannedFrom = off;
    return ok;
  }
  // The recorded calls that name the bars' attributes, in order.
  std::vector<std::string> AttributeCalls() {
    std::vector<std::string> out;
    // rfind with position 0 tests for a prefix. The two kinds of query are dropped, so the
    // expected lists hold only the remaining calls in their order.
    for (const std::string& c : Rec().calls)
      if (c.rfind("GetTime", 0) != 0 && c.rfind("GetBarClefSigns", 0) != 0) out.push_back(c);
    return out;
  }
  int scannedFrom = -1;
};

TEST_F(MeasureScan, SetsTheEndBarsAttributesInOrder) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveInsertRepeatMark(score, POINT{X(300), 20}, 5), 0xffffu);  // Fine
  ASSERT_NE(Barline(500), 0xffffu);
  NumberBars();
  // With this answer from the engine the scan goes on to AdjustRepetitions after setting the jump
  // flags.
  Rec().jumpAnswer = 1;
  ASSERT_EQ(Scan(0), 1);
  const int bar = Find("barl")[0];
  EXPECT_EQ(scannedFrom, 0);
  EXPECT_EQ(work->startRecord, 0);
  EXPECT_EQ(work->endRecord, bar);
  EXPECT_TRUE(work->firstOfLine);
  EXPECT_EQ(work->startBar, 1);
  EXPECT_EQ(work->endBar, 2);
  // The work area counts time in units of 1/210 tick: a measure of 384 ticks ends at 80640, and a
  // quarter is 20160.
  EXPECT_EQ(work->endTime, 384L * 210);
  // The Fine mark is a record of the measure but makes no column, so only the note counts.
  EXPECT_EQ(work->columnCount, 1);
  EXPECT_EQ(AttributeCalls(),
            (std::vector<std::string>{"ChangeBarLineIndex " + std::to_string(bar) + " 2", "SetBarClefSigns 2",
                                      "SetBarTemplates 1", "SetBarTemplates 2", "SetBarJumpFlags 2 1",
                                      "AdjustRepetitions", "ClearBarNoteCrossing 2"}));
  // Unchanged jump flags rebuild no repetitions; a measure without columns keeps its note-crossing mark.
  Fresh();
  // A barline with no note before it makes an empty measure.
  ASSERT_NE(Barline(500), 0xffffu);
  NumberBars();
  ASSERT_EQ(Scan(0), 1);
  const std::vector<std::string> calls = AttributeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AdjustRepetitions"), 0);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("ClearBar", 0) == 0; }),
            0);
}

TEST_F(MeasureScan, NamesTheMeasureByAnyOffsetInItOrByItsEndBarline) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Barline(500), 0xffffu);
  ASSERT_NE(Note(700, 128, 4), 0xffffu);
  NumberBars();
  const int bar = Find("barl")[0];
  const int inFirst = Find("vrte")[0];
  const int inSecond = Find("vrte")[1];
  struct Case {
    int offset, start;
  };
  // A barline belongs to two measures: its plain offset names the one it starts, its negated
  // offset the one it ends. That is why -bar is scanned from 0, like an offset inside the first
  // measure.
  for (const Case& c : {Case{inFirst, 0}, Case{inSecond, bar}, Case{bar, bar}, Case{-bar, 0}}) {
    ASSERT_EQ(Scan(c.offset), 1) << c.offset;
    EXPECT_EQ(scannedFrom, c.start) << c.offset;
  }
  // The last barline starts no measure.
  EXPECT_EQ(Scan(Find("send")[0]), 0);
}

TEST_F(MeasureScan, SymbolTimeSignaturesResolveOnTheEndBar) {
  struct Case {
    int numerator, denominator;
    const char* signs;  // numerator and log on the end bar
  };
  // A numerator of 0 stands for a symbol and is taken from the denominator: 0 over 4 becomes 4/4,
  // 0 over 2 becomes 2/2. The second number is the base-2 logarithm of the denominator, so 16
  // gives 4, and a denominator of 0 gives 0.
  for (const Case& c : {Case{0, 4, "4 2"}, Case{0, 2, "2 1"}, Case{7, 16, "7 4"}, Case{3, 0, "3 0"}}) {
    Fresh();
    const int sign = score_test::InsertAt(score, 0, 120, REC_TMSG);
    ASSERT_GE(sign, 0);
    At(sign)[18] = static_cast<BYTE>(c.numerator);
    At(sign)[19] = static_cast<BYTE>(c.denominator);
    ASSERT_NE(Note(300, 128, 4), 0xffffu);
    NumberBars();
    ASSERT_EQ(Scan(0), 1);
    ASSERT_EQ(Rec().clefSigns.size(), 1u);
    // "bar clef key num log ..."
    std::string signs = Rec().clefSigns[0];
    // This finds the third space and the next search the fifth, so the text between them is the
    // numerator and logarithm. In "2 1 0 4 2 0" the spaces are at 5 and 9, which leaves "4 2".
    const std::size_t a = signs.find(' ', signs.find(' ', signs.find(' ') + 1) + 1);
    const std::size_t b = signs.find(' ', signs.find(' ', a + 1) + 1);
    EXPECT_EQ(signs.substr(a + 1, b - a - 1), c.signs) << c.numerator << "/" << c.denominator;
  }
}

TEST_F(MeasureScan, RepeatOfTheLastMeasureGoesIntoTheDuration) {
  Go(0, 0, 0, 0, 0);
  const int mark = score_test::InsertAt(score, 0, 300, REC_REPE);
  ASSERT_GE(mark, 0);
  // Value 10 in byte 16 makes this mark the repeat of the last measure. The duration word combines
  // length and flag bits, and with length 0 the flag stands alone.
  At(mark)[16] = 10;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().durationWords.size(), 1u);
  EXPECT_EQ(Rec().durationWords[0], kMeasureRepeatLast) << "no columns: only the repeat bit";
}

TEST_F(MeasureScan, SixtyFiveColumnsFailTheScan) {
  for (int columns : {64, 65}) {
    Fresh();
    // The spacing of 24 gives each note a column of its own. Only the number of columns matters
    // here, not that the sixteenths outlast the measure.
    for (int i = 0; i < columns; ++i) ASSERT_NE(Note(120 + 24 * i, 128, 6), 0xffffu) << i;
    NumberBars();
    // A measure with too many columns is refused with 0. It is not cut down to the first 64.
    EXPECT_EQ(Scan(0), columns == 64 ? 1 : 0) << columns;
  }
}

TEST_F(MeasureScan, TheScanClearsTheNewMarkAndTheSlotKeepsIt) {
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  const int stem = Find("stem")[0];
  // Note entry marks a new stem with bit 0x08 in its record's flags.
  ASSERT_TRUE(At(stem)[rec::kFlags] & 0x08);
  NumberBars();
  ASSERT_EQ(Scan(0), 1);
  EXPECT_FALSE(At(stem)[rec::kFlags] & 0x08);
  // The mark moves from the record into the slot, where the later steps of this conversion can
  // still see it. A second scan finds it gone from the record, so the slot is then without it.
  EXPECT_TRUE(work->columns[0].slots[0].flags & kSlotNew);
  ASSERT_EQ(Scan(0), 1);
  EXPECT_FALSE(work->columns[0].slots[0].flags & kSlotNew);
}

TEST_F(MeasureScan, TrailingGraceColumnsDoNotConvert) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Barline(600), 0xffffu);
  // The grace at 520 has no main note between it and the barline at 600, so the column count stays
  // at the one quarter.
  ASSERT_GE(score_test::InsertAt(score, 0, 520, REC_GRCN), 0);
  ASSERT_EQ(Find("grcn").size(), 1u);
  ASSERT_LT(Find("grcn")[0], Find("barl")[0]);
  NumberBars();
  ASSERT_EQ(Scan(0), 1);
  EXPECT_EQ(work->columnCount, 1);
}

// Random chords: every group ends in one row, explicit voices keep theirs, no row overlaps itself in time, at
// most 8 rows, and the overflow flag goes up past the voice limit.
TEST_F(MeasureScan, RandomChordsKeepTheVoiceRowRules) {
  // The fixed seed repeats the same chords on each run, so a failing round can be reproduced from
  // its number.
  std::mt19937 rng(30);
  for (int round = 0; round < 40; ++round) {
    Fresh();
    // The limit cycles through 1 to 4 over the rounds.
    const int limit = 1 + round % 4;
    BYTE* sp = RowScorePart(score, 0);
    sp[spb::kFlags] |= 0x08;
    sp[spb::kVoiceLimit] = static_cast<BYTE>(limit);
    std::vector<int> explicitStems;
    int most = 0;
    for (int col = 0; col < 8; ++col) {
      const int groups = 1 + static_cast<int>(rng() % 4);
      int made = 0;
      // Each group gets its own range of steps, 124 to 126 for the first and 128 to 130 for the
      // second, so the groups of a column do not share a step.
      for (int g = 0; g < groups; ++g) {
        const int code = 3 + static_cast<int>(rng() % 4);
        const int flags = (rng() % 2) ? 0x08 : 0x04;
        // Keep groups of a column within the voice limit of note entry.
        sp = RowScorePart(score, 0);
        // The flag that puts the voice limit in force is off while the note is entered and on
        // again for the conversion. The part is fetched anew on both sides of the edit.
        sp[spb::kFlags] &= static_cast<BYTE>(~0x08);
        // An entry may be refused, so only the groups really made are counted. The largest count
        // of one column later decides whether an overflow must be reported.
        if (Note(150 + 200 * col, 124 + 4 * g + static_cast<int>(rng() % 3), code, 0, flags) != 0xffffu) ++made;
        sp = RowScorePart(score, 0);
        sp[spb::kFlags] |= 0x08;
      }
      most = std::max(most, made);
    }
    // A few groups get an explicit voice.
    for (int stem : Find("stem"))
      if (rng() % 5 == 0) {
        // Bit 0x40 marks the voice as explicit and the low two bits are the voice, 0 to 3. Only
        // bytes change, so the offsets from Find stay valid.
        At(stem)[19] = static_cast<BYTE>(0x40 | (rng() % 4));
        explicitStems.push_back(stem);
      }
    NumberBars();
    // The flag is kept outside the work area, so it is cleared before each round.
    ClearVoiceOverflowFlag();
    Go(0, 0, 0, 0, 0);
    int off = 0;
    ASSERT_EQ(ScoreMidiConvertBarAttributes(score, 0, Stave(), work, nullptr, &off), 1) << round;
    ASSERT_EQ(ScoreMidiAssignVoices(score, 0, Stave(), work, nullptr), 1) << round;
    std::vector<int> seen;
    EXPECT_LE(work->rowCount, kMeasureMaxRows);
    for (int r = 0; r < kMeasureMaxRows; ++r) {
      // Holds the end of the last group met in this row. The next group may start at that time but
      // not before it: after a quarter from 0, the earliest start is 20160.
      long end = 0;
      for (int c = 0; c < work->columnCount; ++c) {
        const StemGroupSlot& g = work->columns[c].slots[r];
        if (!(g.flags & kSlotUsed)) continue;
        seen.push_back(g.stem);
        EXPECT_GE(g.start, end) << "round " << round << " row " << r << " column " << c;
        end = g.start + g.duration;
        if (g.flags & kSlotExplicitVoice) {
          EXPECT_NE(std::find(explicitStems.begin(), explicitStems.end(), g.stem), explicitStems.end());
          // A group with an explicit voice must be in the row of that number, whatever else the
          // column holds.
          EXPECT_EQ(r, At(g.stem)[19] & 3) << "round " << round;
        }
      }
    }
    // Find returns offsets in rising order, so comparing with the sorted list shows that each stem
    // landed in exactly one row: a lost stem or one placed twice makes the lists differ.
    std::vector<int> stems = Find("stem");
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, stems) << "round " << round;
    // Checked in one direction only. With no column above the limit the test makes no claim about
    // the flag.
    if (most > limit) {
      EXPECT_EQ(GetVoiceOverflowFlag(), 1) << "round " << round;
    }
  }
}

TEST_F(MeasureScan, OddRecordsConvertWithinBounds) {
  // A clef change, steps 0 and 1, a tuplet over 0, seven tremolo strokes and graces without room.
  ASSERT_NE(InsertClefAt(score, POINT{X(120), 30}, 0x81), 0xffffu);
  const DWORD a = Note(200, 128, 4);
  const DWORD b = Note(300, 128, 4);
  ASSERT_NE(a, 0xffffu);
  ASSERT_NE(b, 0xffffu);
  std::vector<int> stems = Find("stem");
  std::vector<int> notes = Find("not~");
  ASSERT_EQ(notes.size(), 2u);
  // Byte 9 of a note record is its step. Steps 0 and 1 lie far below the stave, and their pitches
  // must still come out within 0 to 127.
  At(notes[0])[9] = 0;
  At(notes[1])[9] = 1;
  At(stems[0])[26] = 7;
  Go(0, 0, 0, 0, 0);
  // The tuplet goes behind the second stem, so the offsets of both stems remain right.
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stems[1], REC_TUPL, 3, 1, 0, 0), 0xffffu);
  At(stems[1] + 28)[24] = 0;
  At(stems[1] + 28)[25] = 9;
  // A main note of no length after a grace leaves the graces no room.
  ASSERT_NE(Note(500, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddGraceNote(score, POINT{X(420), Y(130)}, 3, 0, 0x08, TRUE, 0), 0xffffu);
  // Code 15 gives a main note of 1536 >> 15 = 0 ticks. The last stem in stave order belongs to the
  // note at 500, behind the grace.
  At(Find("stem").back())[16] = 15;
  // The same score is converted with both timings, because the graces look for room before the
  // beat in one case and in the main note in the other.
  for (int timing : {kGracesBeforeBeat, kGracesOnBeat}) {
    SetGraceNoteTiming(timing, nullptr, 0, 256);
    NumberBars();
    // Without this the second round would also count the notes of the first.
    Rec().notes.clear();
    ASSERT_EQ(Convert(0), 1);
    for (const NoteCall& n : Rec().notes) {
      EXPECT_GE(n.pitch, 0);
      EXPECT_LE(n.pitch, 127);
      EXPECT_GE(n.time, 0);
      EXPECT_GE(n.length, 0);
    }
    // The 32 tremolo notes and the note of step 1 at least.
    EXPECT_GE(Rec().notes.size(), 33u);
  }
}

// A small stream of records for the marks.
struct Stream {
  std::vector<BYTE> bytes = std::vector<BYTE>(stv::kRecords + 256, 0);
  int end = 0;
  // Appends a record of zeros with only its tag and size set, and returns its offset for the
  // caller to fill in the rest. kLastRecord is moved to the new record each time. The buffer holds
  // 256 bytes of records in all, so a test must stay within that.
  int Add(const char* tag, int size) {
    const int at = end;
    BYTE* r = bytes.data() + stv::kRecords + at;
    std::memcpy(r, tag, 4);
    r[rec::kSize] = static_cast<BYTE>(size);
    end += size;
    WrW(bytes.data(), stv::kLastRecord, at);
    return at;
  }
  // The vector is never resized, so pointers stay good while more records are added.
  BYTE* At(int off) { return bytes.data() + stv::kRecords + off; }
};

TEST_F(MeasureScan, PedalMarksPressAndReleaseForFourVoices) {
  // The three marks share the number 9, held at byte 16 in the line record and at byte 10 in the
  // others. Kind 3 of the line presses the pedal, kind 1 of a ped^ record changes it, and kind 2
  // releases it.
  Stream s;
  const int line = s.Add("pedd", 22);
  WrW(s.At(line), 16, 9);
  WrW(s.At(line), 18, 3);
  const int change = s.Add("ped^", 16);
  WrW(s.At(change), 10, 9);
  WrW(s.At(change), 12, 1);
  const int release = s.Add("ped^", 16);
  WrW(s.At(release), 10, 9);
  WrW(s.At(release), 12, 2);
  const int odd = s.Add("pedl", 18);
  s.At(odd)[16] = 2;
  const BYTE templates[4] = {5, 6, 7, 8};
  EXPECT_EQ(ScoreMidiPutPedal(score, s.bytes.data(), 0, 0, line, 1, 2, 0, templates), 1);
  EXPECT_EQ(ScoreMidiPutPedal(score, s.bytes.data(), 0, 0, change, 1, 2, 20160, templates), 1);
  EXPECT_EQ(ScoreMidiPutPedal(score, s.bytes.data(), 0, 0, release, 1, 2, 40320, templates), 1);
  ScoreMidiPutPedal(score, s.bytes.data(), 0, 0, odd, 1, 2, 0, templates);  // puts nothing
  std::vector<std::array<int, 3>> got;
  for (const EventCall& e : Rec().events) got.push_back({e.voiceRow, e.value, e.time});
  std::vector<std::array<int, 3>> want;
  for (int v = 0; v < 4; ++v) want.push_back({v, 1, 0});
  // A change lifts the pedal one unit before it is pressed again. Both times round to tick 96, so
  // only the order of the calls keeps them apart: the four releases come before the four presses.
  for (int v = 0; v < 4; ++v) want.push_back({v, 0, 96});  // (20159 + 105) / 210
  for (int v = 0; v < 4; ++v) want.push_back({v, 1, 96});
  for (int v = 0; v < 4; ++v) want.push_back({v, 0, 192});
  EXPECT_EQ(got, want);
}

TEST_F(MeasureScan, HairpinsAndShortCrescendosPutTheirLevels) {
  Stream s;
  const int cresc = s.Add("dyna", 20);
  WrW(s.At(cresc), 16, 4);
  s.At(cresc)[18] = 1;
  const int end = s.Add("dyn-", 20);
  WrW(s.At(end), 16, 4);
  s.At(end)[18] = 1;
  const int dim = s.Add("cres", 22);
  WrW(s.At(dim), 16, 5);
  WrW(s.At(dim), 20, 2);
  // This end record has its kind left at 0, and its event carries level 0.
  const int none = s.Add("cre^", 16);
  WrW(s.At(none), 10, 5);
  const int shortDim = s.Add("dyns", 18);
  s.At(shortDim)[16] = 2;
  EXPECT_EQ(ScoreMidiPutHairpin(score, s.bytes.data(), 0, 0, cresc, 1, 2, 20160), 1);
  EXPECT_EQ(ScoreMidiPutHairpin(score, s.bytes.data(), 0, 0, end, 1, 2, 60480), 1);
  EXPECT_EQ(ScoreMidiPutHairpin(score, s.bytes.data(), 0, 0, dim, 1, 2, 0), 1);
  EXPECT_EQ(ScoreMidiPutHairpin(score, s.bytes.data(), 0, 0, none, 1, 2, 0), 1);
  // Each of the two functions answers 0 to a record of the other's kind and puts no event, so the
  // seven calls leave only five.
  EXPECT_EQ(ScoreMidiPutHairpin(score, s.bytes.data(), 0, 0, shortDim, 1, 2, 0), 0);
  EXPECT_EQ(ScoreMidiPutShortCrescendo(score, s.bytes.data(), 0, 0, shortDim, 1, 2, 80640, 20160), 1);
  EXPECT_EQ(ScoreMidiPutShortCrescendo(score, s.bytes.data(), 0, 0, cresc, 1, 2, 0, 0), 0);
  std::vector<std::array<int, 4>> got;
  for (const EventCall& e : Rec().events) got.push_back({e.voiceRow, e.value, e.time, e.extra});
  // For a hairpin the fields are start or end, level and tick: a crescendo goes from 50 to 105,
  // and a diminuendo starts at 105. The short one is a single event with both levels, 105 to 50,
  // and both ticks, 96 and 384. The call takes its end time before its start time.
  EXPECT_EQ(got, (std::vector<std::array<int, 4>>{
                     {1, 50, 96, 0}, {0, 105, 288, 0}, {1, 105, 0, 0}, {0, 0, 0, 0}, {105, 50, 96, 384}}));
}

TEST_F(MeasureScan, DynamicsVolumeTable) {
  // The index is the level stored in a dynamic mark. Other tests rely on three of these values: 7
  // gives 85, 9 gives 105 and 11 gives 110. The answer past the table is 0.
  const int expected[15] = {0, 0, 0, 45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125};
  for (int v = 0; v < 15; ++v) EXPECT_EQ(ScoreMidiDynamicVolume(v), expected[v]) << v;
  EXPECT_EQ(ScoreMidiDynamicVolume(15), 0);
}

TEST_F(MeasureScan, MarksAfterTheLastColumnActAtTheMeasureEnd) {
  ASSERT_NE(Note(200, 128, 3), 0xffffu);
  Go(0, 0, 0, 0, 0);
  // No column follows the mark at 400, so it cannot wait for the next note. It acts at the end of
  // the half note, tick 192.
  ASSERT_NE(StaveInsertDynamic(score, POINT{X(400), 80}, 9), 0xffffu);  // ff after the last note
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  int volumes = 0;
  for (const EventCall& e : Rec().events)
    if (e.kind == "volume") {
      ++volumes;
      EXPECT_EQ(e.value, 105);
      EXPECT_EQ(e.time, 192);
    }
  EXPECT_EQ(volumes, 4);
  EXPECT_EQ(Rec().calls.back(), "SetBarTrill 2");
}

TEST_F(MeasureScan, ASforzandoAccentsTheNextColumnOnly) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Note(300, 128, 4), 0xffffu);
  ASSERT_NE(Note(400, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  // Level 11 is a sforzando. The mark at 250 gives the note at 300 velocity 110, and the note at
  // 400 is back at 85.
  ASSERT_NE(StaveInsertDynamic(score, POINT{X(250), 80}, 11), 0xffffu);
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().notes.size(), 3u);
  EXPECT_EQ(Rec().notes[0].sforzando, 0);
  EXPECT_EQ(Rec().notes[1].sforzando, 1);
  EXPECT_EQ(Rec().notes[1].velocity, 110);
  EXPECT_EQ(Rec().notes[2].sforzando, 0);
  EXPECT_EQ(Rec().notes[2].velocity, 85);
}

TEST_F(MeasureScan, AGroupWithoutAStemTakesTheOtherDirection) {
  ASSERT_NE(Note(200, 132, 4, 0, 0x08), 0xffffu);
  // The rest is entered at the same x without a stem direction, so the column holds two groups and
  // only the note's direction, up, is given.
  ASSERT_NE(Note(200, 124, 4, 0, 0, FALSE), 0xffffu);
  NumberBars();
  ASSERT_EQ(Scan(0), 1);
  int up = 0, rests = 0;
  for (const StemGroupSlot& g : work->columns[0].slots) {
    if (!(g.flags & kSlotUsed)) continue;
    if (g.flags & kSlotRest) {
      ++rests;
      // Both direction bits are compared at once, so the rest must have the down bit and must not
      // have the up bit.
      EXPECT_EQ(g.flags & (kSlotUp | kSlotDown), DWORD{kSlotDown});
    } else {
      ++up;
      EXPECT_TRUE(g.flags & kSlotUp);
    }
  }
  EXPECT_EQ(up, 1);
  EXPECT_EQ(rests, 1);
}

// Every field of a column, its marks and its slots, in one list.
std::vector<long> ColumnFields(const MeasureColumn& c) {
  // Flattening to one list lets whole columns be compared with ==. A field added to the column,
  // its marks or its slots is compared only if it is listed here too.
  std::vector<long> v{c.record,
                      c.grace,
                      c.fromNeighbour,
                      c.clef,
                      c.key,
                      c.numerator,
                      c.denomLog2,
                      c.ottava,
                      c.flags,
                      c.hairpinVelocity,
                      c.trill,
                      c.trillEnd,
                      c.groupCount,
                      c.marks.tempo,
                      c.marks.dynamic,
                      c.marks.pedal,
                      c.marks.hairpinStart,
                      c.marks.hairpinEnd,
                      c.marks.shortCrescendo,
                      c.start,
                      c.earliestEnd,
                      c.latestEnd};
  for (const StemGroupSlot& g : c.slots) {
    v.insert(v.end(), {g.stem, static_cast<long>(g.flags), g.code, g.dots, g.multiRest, g.beamCount, g.noteCount,
                       g.velocity, g.voice, g.beamId, g.beamDistance, g.beamStartColumn, g.beamPosition, g.beamPrev,
                       g.beamNext, g.tupletCount, g.start, g.duration, g.end});
    for (const TupletLink& t : g.tuplets) v.insert(v.end(), {t.id, t.distance, t.kind, t.actual, t.normal});
  }
  return v;
}
std::vector<std::vector<long>> AreaFields(const MeasureWork& w) {
  std::vector<std::vector<long>> v{{w.startRecord, w.endRecord, w.startBar, w.endBar, w.startTime, w.endTime,
                                    static_cast<long>(w.duration), w.columnCount, w.convertedColumns, w.rowCount,
                                    w.graceColumnsTaken, w.gracesBeforeBarline, w.voiceLimit}};
  // Goes through the whole column array and not just columnCount entries, because leftovers would
  // lie behind the counted ones.
  for (const MeasureColumn& c : w.columns) v.push_back(ColumnFields(c));
  return v;
}

// Work areas are kept and used again, and a scan clears only the columns the area counted: an area that held a
// measure of chords in voice rows, given back and taken again or scanned again with a short measure, holds nothing
// of it.
TEST_F(MeasureScan, AWorkAreaUsedBeforeHoldsNothingOfTheMeasureBefore) {
  // Each column holds two groups with opposite stems, every second eighth dotted, so at least two
  // voice rows and many slot fields get filled.
  for (int col = 0; col < 6; ++col) {
    ASSERT_NE(Note(150 + 60 * col, 124, 5, col % 2, 0x08), 0xffffu) << col;
    ASSERT_NE(Note(150 + 60 * col, 136, 4, 0, 0x04), 0xffffu) << col;
  }
  ASSERT_NE(Barline(540), 0xffffu);
  ASSERT_NE(Note(600, 128, 4), 0xffffu);
  ASSERT_NE(Barline(700), 0xffffu);
  NumberBars();
  const int second = Find("barl")[0];
  // The first scan of a measure clears its stems' new marks: both scans compared below come after it.
  ASSERT_EQ(Scan(second), 1);
  // A failed ASSERT inside the lambda ends only the lambda, and the test itself goes on.
  auto fill = [&] {
    ASSERT_EQ(Scan(0), 1);
    ASSERT_EQ(ScoreMidiAssignVoices(score, 0, Stave(), work, nullptr), 1);
    ASSERT_EQ(work->columnCount, 6);
    ASSERT_GE(work->rowCount, 2);
  };
  // A newly constructed area is the reference, first for an area given back and taken again, then
  // for a scan over old contents.
  MeasureWork* fresh = new MeasureWork();
  const auto cleared = AreaFields(*fresh);
  fill();
  // The area is given back while still full. Whatever AllocMeasureWork hands out next must look
  // like a new one.
  FreeMeasureWork(work);
  work = AllocMeasureWork();
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(AreaFields(*work) == cleared);

  // Fills six columns so that the following scan, which finds only one, has old contents to clear.
  fill();
  ASSERT_EQ(Scan(second), 1);
  ASSERT_EQ(work->columnCount, 1);
  // Scan works on the fixture's area, so the fresh one takes its place for one scan. Swapping back
  // leaves the fixture with its own area and the fresh one for the delete below.
  std::swap(work, fresh);
  ASSERT_EQ(Scan(second), 1);
  std::swap(work, fresh);
  EXPECT_TRUE(AreaFields(*work) == AreaFields(*fresh));
  delete fresh;
}


}  // namespace
