// A measure's notes: pitches from steps, clefs, keys and accidentals, durations with dots, tuplets and rests,
// articulations, ornaments, graces, swing and the lengths handed to the engine, on scores built by note entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "midi/convert/playback_options.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score_object.h"
#include "score/signatures.h"
#include "score/symbol_ref.h"
#include "tests/midi_convert/measure_fixture.h"

using namespace measure_test;

namespace {

// The expected values are the MIDI pitches of step 128, a stave's bottom line, with no key, no
// accidental and no state table. Clef 1 gives E4 = 64 and clef 2 gives G2 = 43. Clefs 6 and 7 lie
// an octave above and below clef 1 (76 and 52), clefs 8 and 9 an octave above and below clef 2 (55
// and 31).
TEST(PitchOfStep, BottomLinesOfEveryClef) {
  const int expected[9] = {64, 43, 57, 53, 50, 76, 52, 55, 31};
  for (int clef = 1; clef <= 9; ++clef) EXPECT_EQ(ScoreMidiPitchOfStep(128, 0, clef, 0, nullptr), expected[clef - 1]);
  // Unknown clefs play as treble.
  EXPECT_EQ(ScoreMidiPitchOfStep(128, 0, 0, 0, nullptr), 64);
}

// The calls that share a state array build on each other, so their order matters: an accidental
// passed in one call is stored there and alters the pitch of later calls with no accidental.
TEST(PitchOfStep, KeysAndTheAccidentalState) {
  signed char state[128] = {};
  // F5, the top line of a treble stave, in G major.
  EXPECT_EQ(ScoreMidiPitchOfStep(136, 0, 1, 1, state), 78);
  // Accidental 8 is a natural. It overrides the F sharp of the key, 78 down to 77, and is stored
  // in the state, so the next call with accidental 0 still answers 77.
  EXPECT_EQ(ScoreMidiPitchOfStep(136, 8, 1, 1, state), 77);
  EXPECT_EQ(ScoreMidiPitchOfStep(136, 0, 1, 1, state), 77) << "the natural holds for the rest of the measure";
  // A bracketed accidental leaves the state alone.
  EXPECT_EQ(ScoreMidiPitchOfStep(136, 132, 1, 1, state), 77);
  // Three flats: B, E and A are lowered; sharps and double flats from the state.
  EXPECT_EQ(ScoreMidiPitchOfStep(132, 0, 1, -3, nullptr), 70);  // B4
  // Step 131 is A4 = 69. With no state table only the key counts, and its third flat lowers the
  // note to 68.
  EXPECT_EQ(ScoreMidiPitchOfStep(131, 0, 1, -3, nullptr), 68);  // A4 lowered by the key
  // A separate array keeps the natural stored above out of these two cases.
  signed char s2[128] = {};
  EXPECT_EQ(ScoreMidiPitchOfStep(129, 128, 1, 0, s2), 66);  // F#4
  // A new accidental replaces the stored one instead of adding to it: F4 is 65, the sharp just
  // stored made it 66, and the double flat counts from 65 again, giving 63.
  EXPECT_EQ(ScoreMidiPitchOfStep(129, 48, 1, 0, s2), 63);   // Fbb4
}

TEST(PitchOfStep, StepsFarBelowAndAboveStayInsideTheTables) {
  // Floor division keeps degrees 0-6 and pitches 0-127; the state is indexed by the pitch (the sanitizer run
  // catches a read outside it).
  signed char state[128] = {};
  // The loops cover the whole range of a step byte, far more than a stave shows, with each of the
  // nine clefs and six accidental values.
  for (int step = 0; step <= 255; ++step)
    for (int clef = 1; clef <= 9; ++clef)
      for (int acc : {0, 8, 32, 48, 128, 192}) {
        // The key runs through -7 to 7 as the step grows: step 0 gives -7, step 14 gives 7, and
        // step 15 starts again at -7. The state is not cleared between calls, so the accidentals
        // stored by earlier rounds are in play as well.
        const int p = ScoreMidiPitchOfStep(step, acc, clef, -7 + (step % 15), state);
        ASSERT_GE(p, 0) << step << " " << clef;
        ASSERT_LE(p, 127) << step << " " << clef;
      }
}

TEST(TrillRate, TableByLength) {
  // Each pair sits on an edge of a range: 15 still gives 2 and 16 gives 4, 511 gives 12, and from
  // 512 up the answer drops back to 1. The trill test below meets the same table with lengths in
  // MIDI ticks: 192 gives 8 notes and 384 gives 12.
  const int cases[][2] = {{0, 1},   {1, 1},   {2, 2},    {15, 2},   {16, 4},  {127, 4},
                          {128, 8}, {255, 8}, {256, 12}, {511, 12}, {512, 1}, {1 << 20, 1}};
  for (const auto& c : cases) EXPECT_EQ(ScoreMidiTrillRate(c[0]), c[1]) << c[0];
}

class MeasureNotes : public MeasureTest {
 protected:
  // A new score for the next case of a table.
  void Fresh() {
    // The test framework has already run SetUp once, so that score is torn down before a new one
    // is built. Offsets and record pointers taken before this call no longer apply.
    TearDown();
    SetUp();
  }
  // The stem record of the only stem group of the column at `column`.
  BYTE* StemOf(DWORD column) {
    // The walk goes from record to record by the size byte, starting behind the column record
    // itself. It takes the first stem it meets, so the column must have one of its own, or a later
    // column's stem is returned.
    BYTE* st = Stave();
    int off = static_cast<int>(column);
    // kLastRecord is the offset of the last record, not the end of the data, hence the comparison
    // with <=.
    for (off += At(off)[rec::kSize]; off <= RdW(st, stv::kLastRecord); off += At(off)[rec::kSize])
      if (IsTag(At(off), "stem")) return At(off);
    return nullptr;
  }
  // Returns the first note record behind the column's stem, so a chord yields only one of its
  // notes. The pointer leads into the stave itself: tests write bytes through it and fetch it
  // again after a conversion.
  BYTE* NoteOf(DWORD column) {
    BYTE* stem = StemOf(column);
    // The walk looks for a note only and does not compare with the last record, so the column must
    // hold a note and not a rest. Null comes back only when StemOf found no stem.
    for (BYTE* r = stem; r; r += r[rec::kSize])
      if (IsTag(r, "not~")) return r;
    return nullptr;
  }
};

TEST_F(MeasureNotes, QuartersOnTheBottomLinesOfTrebleAndBass) {
  // The editing calls answer 0xffff when nothing was inserted, so each one is checked before its
  // result is used.
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  // The clef stands between the two notes, so the same step 128 is read as E4 = 64 before it and
  // as G2 = 43 behind it.
  ASSERT_NE(InsertClefAt(score, POINT{X(300), 30}, 0x82), 0xffffu);
  ASSERT_NE(Note(400, 128, 4), 0xffffu);
  // Comes after the last insertion, so that the barlines of the finished score have their handles
  // and times before the conversion reads them.
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().notes.size(), 2u);
  EXPECT_EQ(Rec().notes[0].pitch, 64);
  EXPECT_EQ(Rec().notes[1].pitch, 43);
  EXPECT_EQ(Rec().notes[0].time, 0);
  EXPECT_EQ(Rec().notes[0].length, 96);
  // The second quarter starts where the first ends: code 4 lasts 1536 >> 4 = 96 ticks.
  EXPECT_EQ(Rec().notes[1].time, 96);
}

// (time, length, pitch) of the notes put.
std::vector<std::array<int, 3>> Played() {
  // The times count from the start of the converted measure, so a second measure's first note is
  // at 0 again.
  std::vector<std::array<int, 3>> out;
  for (const NoteCall& n : Rec().notes) out.push_back({n.time, n.length, n.pitch});
  return out;
}
using Notes = std::vector<std::array<int, 3>>;

TEST_F(MeasureNotes, ANaturalHoldsToTheBarEndAndTheKeyComesBack) {
  // One sharp puts the F on step 136 at 78 instead of 77.
  ASSERT_NE(InsertKeySignatureRecord(score, 50, 1, 1), 0xffffu);
  std::vector<DWORD> cols;
  for (int x : {200, 300, 400}) cols.push_back(Note(x, 136, 4));
  for (DWORD c : cols) ASSERT_NE(c, 0xffffu);
  // The accidental is written into byte 12 of the note record. The third F gets none, so only the
  // state kept during the measure can bring it to 77.
  NoteOf(cols[1])[12] = 8;  // a natural on the second F
  ASSERT_NE(Barline(500), 0xffffu);
  ASSERT_NE(Note(600, 136, 4), 0xffffu);
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().notes.size(), 3u);
  EXPECT_EQ(Rec().notes[0].pitch, 78);
  EXPECT_EQ(Rec().notes[1].pitch, 77);
  EXPECT_EQ(Rec().notes[2].pitch, 77);
  // The recorder collects over conversions, so the first measure's notes are dropped before the
  // second measure is counted.
  Rec().notes.clear();
  // The offset of a barline names the measure that starts there. Its conversion begins with no
  // accidentals held over, so the F follows the key again and sounds as 78.
  ASSERT_EQ(Convert(Find("barl")[0]), 1);
  ASSERT_EQ(Rec().notes.size(), 1u);
  EXPECT_EQ(Rec().notes[0].pitch, 78);
}

TEST_F(MeasureNotes, DurationsOfDotsTupletsAndStaccato) {
  struct Case {
    const char* name;
    int code, dots, articulation;
    int length;
  };
  // One dot adds half of the 96 ticks (48, giving 144) and a second dot adds a quarter more (24,
  // giving 168). The staccato quarter loses 24 ticks, while the shorter notes keep half of theirs:
  // 24 of 48 and 12 of 24.
  const Case cases[] = {{"quarter", 4, 0, 0, 96},
                        {"dotted quarter", 4, 1, 0, 144},
                        {"double-dotted quarter", 4, 2, 0, 168},
                        {"staccato quarter", 4, 0, 0x40, 72},
                        {"staccato sixteenth", 6, 0, 0x80, 12},
                        {"staccato eighth", 5, 0, 0x40, 24}};
  for (const Case& c : cases) {
    Fresh();
    const DWORD col = Note(200, 128, c.code, c.dots);
    ASSERT_NE(col, 0xffffu) << c.name;
    // Note has no parameter for articulations, so the bits go straight into byte 21 of the stem
    // record.
    StemOf(col)[21] = static_cast<BYTE>(c.articulation);
    NumberBars();
    ASSERT_EQ(Convert(0), 1) << c.name;
    ASSERT_EQ(Rec().notes.size(), 1u) << c.name;
    EXPECT_EQ(Rec().notes[0].length, c.length) << c.name;
  }
}

TEST_F(MeasureNotes, TripletEighthsAndARatioWithoutActualCount) {
  // The second round uses 0 as the actual count, which cannot be divided by. The eighths then keep
  // their plain 48 ticks.
  for (int actual : {3, 0}) {
    Fresh();
    std::vector<int> stems;
    for (int x : {200, 300, 400}) {
      const DWORD col = Note(x, 128, 5);
      ASSERT_NE(col, 0xffffu);
      // Offsets are kept instead of pointers because the tuplet records inserted below move what
      // lies behind them.
      stems.push_back(static_cast<int>(StemOf(col) - (Stave() + stv::kRecords)));
    }
    // Runs from the last stem to the first: each insertion shifts only the records behind it, so
    // the offsets of the stems still to come stay right.
    for (int i = 2; i >= 0; --i) {
      Go(0, 0, 0, 0, 0);
      // The first stem gets the record that starts the tuplet, and the other two get member
      // records with their place 1 and 2.
      const int type = i == 0 ? REC_TUPL : REC_TUPT;
      ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stems[i], type, 7, 3, i, 0), 0xffffu);
      // The new record stands right behind its stem record, 28 bytes on.
      BYTE* t = At(stems[i] + 28);
      if (i == 0) {
        // Start and member records keep the ratio at different places, bytes 24 and 25 against 12
        // and 13, so each kind is filled in its own way. With 3 against 2 an eighth lasts 48 * 2 /
        // 3 = 32 ticks.
        t[24] = static_cast<BYTE>(actual);
        t[25] = 2;
      } else {
        t[12] = static_cast<BYTE>(actual);
        t[13] = 2;
      }
    }
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    if (actual == 3)
      EXPECT_EQ(Played(), (Notes{{0, 32, 64}, {32, 32, 64}, {64, 32, 64}}));
    else
      EXPECT_EQ(Played(), (Notes{{0, 48, 64}, {48, 48, 64}, {96, 48, 64}})) << "a ratio over 0 is passed over";
  }
}

TEST_F(MeasureNotes, WholeRestsFillTheMeasureAndLockIt) {
  struct Case {
    int numerator, length;
  };
  // A whole rest is cut to the measure but not stretched beyond a whole note: 3/4 gives 3 * 96 =
  // 288, while 5/4 stays at 384 and not 480.
  for (const Case& c : {Case{3, 288}, Case{5, 384}, Case{4, 384}}) {
    Fresh();
    // The option is off, so the lock bit expected below can come only from the rest.
    SetLockToTimeSignature(0, nullptr, 0, 256);
    const int sign = score_test::InsertAt(score, 0, 120, REC_TMSG);
    ASSERT_GE(sign, 0);
    // Bytes 18 and 19 of a time signature record are its numerator and denominator.
    At(sign)[18] = static_cast<BYTE>(c.numerator);
    At(sign)[19] = 4;
    // FALSE enters a rest instead of a note, and code 2 is a whole of 384 ticks.
    ASSERT_NE(Note(200, 132, 2, 0, 0, FALSE), 0xffffu);
    NumberBars();
    ASSERT_EQ(Convert(0), 1) << c.numerator;
    ASSERT_EQ(Rec().durationWords.size(), 1u);
    EXPECT_EQ(Rec().durationWords[0], kMeasureLocked | static_cast<unsigned>(c.length)) << c.numerator;
    EXPECT_TRUE(Rec().notes.empty());
  }
}

TEST_F(MeasureNotes, LockToTimeSignatureFlagsAMeasureWithALength) {
  for (int lock : {0, 1}) {
    Fresh();
    SetLockToTimeSignature(lock, nullptr, 0, 256);
    // A half and a quarter make 192 + 96 = 288 ticks. The length is the same in both rounds, and
    // only the bit beside it follows the option.
    ASSERT_NE(Note(200, 128, 3), 0xffffu);
    ASSERT_NE(Note(400, 128, 4), 0xffffu);
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    ASSERT_EQ(Rec().durationWords.size(), 1u);
    EXPECT_EQ(Rec().durationWords[0], (lock ? kMeasureLocked : 0u) | 288u);
  }
}

TEST_F(MeasureNotes, EngineLengthReplacesOursUnlessItAnswersNone) {
  // A negative answer leaves the converter's own length of 3 * 96 = 288. An answer of 0 counts as
  // a real length and is stored like 384.
  for (int answer : {-1, 384, 0}) {
    Fresh();
    ASSERT_NE(Barline(800), 0xffffu);
    for (int x : {900, 1000, 1100}) ASSERT_NE(Note(x, 128, 4), 0xffffu);
    NumberBars();
    Rec().durationAnswer = answer;
    const int bar = Find("barl")[0];
    ASSERT_EQ(Convert(bar), 1);
    // The length is stored in the barline that starts the measure, at byte 26 of its record.
    EXPECT_EQ(RdD(At(bar), 26), static_cast<DWORD>(answer < 0 ? 288 : answer)) << answer;
  }
}

TEST_F(MeasureNotes, WriteBackOfTwoBarsOfQuartersIsStable) {
  ASSERT_NE(Barline(1000), 0xffffu);
  // Four quarters stand on each side of the barline at 1000, so both measures are full at 384
  // ticks.
  for (int x : {200, 400, 600, 800, 1200, 1400, 1600, 1800}) ASSERT_NE(Note(x, 130, 4), 0xffffu);
  NumberBars();
  const int bar = Find("barl")[0];
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Convert(bar), 1);
  // The handle given by NumberBars has to survive the write-back.
  EXPECT_EQ(RdW(At(bar), 16), 2);
  EXPECT_EQ(RdD(At(bar), 26), 384u);
  EXPECT_EQ(RdW(At(bar), 30), 0x0404);
  std::vector<DWORD> starts;
  // Only columns behind the barline are collected. Their starts, stored at byte 18, count from
  // that barline in steps of 96 ticks.
  for (int c : Find("vrte"))
    if (c > bar) starts.push_back(RdD(At(c), 18));
  EXPECT_EQ(starts, (std::vector<DWORD>{0, 96, 192, 288}));
  // Converting again changes no byte of the stave.
  const BYTE* st = Stave();
  // The copy is taken after both measures were converted once, since the first conversion is the
  // one that may write new values. It reaches 32 bytes past the start of the last record.
  const std::vector<BYTE> before(st, st + stv::kRecords + RdW(st, stv::kLastRecord) + 32);
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Convert(bar), 1);
  st = Stave();
  const std::vector<BYTE> after(st, st + stv::kRecords + RdW(st, stv::kLastRecord) + 32);
  EXPECT_EQ(before, after);
}

TEST_F(MeasureNotes, SwingPlaysBeamedEighthsThreeToOne) {
  for (int swing : {0, 1}) {
    Fresh();
    SetSwingPlayback(swing, nullptr, 0, 256);
    // The two eighths share 96 ticks: even playing gives 48 and 48, swing gives 72 and 24. The
    // quarter at 96 starts at the same time either way because the pair's total does not change.
    ASSERT_NE(Note(200, 130, 5, 0, 0x0a, TRUE, 0x11), 0xffffu);
    ASSERT_NE(Note(300, 130, 5, 0, 0x0a, TRUE, 0x11), 0xffffu);
    ASSERT_NE(Note(400, 130, 4), 0xffffu);
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    if (swing)
      EXPECT_EQ(Played(), (Notes{{0, 72, 67}, {72, 24, 67}, {96, 96, 67}}));
    else
      EXPECT_EQ(Played(), (Notes{{0, 48, 67}, {48, 48, 67}, {96, 96, 67}}));
  }
}

TEST_F(MeasureNotes, OrnamentsSplitTheNote) {
  struct Case {
    const char* name;
    int byte, value;
    Notes notes;
  };
  // The mordents spend 12 + 12 ticks and leave 72 for the main note. The turn cuts 96 into five
  // parts of 19.2, so the starts round to 0, 19, 38, 58 and 77. One tremolo stroke repeats every
  // 24 ticks and two strokes every 12, each note sounding three quarters of that. The added 2 in
  // 0x42 raises the lower neighbour from 62 to 63.
  const Case cases[] = {
      {"mordent", 22, 0x40, {{0, 12, 64}, {12, 12, 62}, {24, 72, 64}}},
      {"inverted mordent", 23, 0x80, {{0, 12, 64}, {12, 12, 65}, {24, 72, 64}}},
      {"turn", 24, 0x40, {{0, 19, 64}, {19, 19, 62}, {38, 19, 64}, {58, 19, 65}, {77, 19, 64}}},
      {"tremolo", 26, 1, {{0, 18, 64}, {24, 18, 64}, {48, 18, 64}, {72, 18, 64}}},
      {"tremolo, two strokes",
       26,
       2,
       {{0, 9, 64}, {12, 9, 64}, {24, 9, 64}, {36, 9, 64}, {48, 9, 64}, {60, 9, 64}, {72, 9, 64}, {84, 9, 64}}},
      {"mordent with a sharp", 22, 0x42, {{0, 12, 64}, {12, 12, 63}, {24, 72, 64}}},
  };
  for (const Case& c : cases) {
    Fresh();
    const DWORD col = Note(200, 128, 4);
    ASSERT_NE(col, 0xffffu) << c.name;
    // The ornaments lie in different bytes of the stem record, so a case names both the byte and
    // its value.
    StemOf(col)[c.byte] = static_cast<BYTE>(c.value);
    NumberBars();
    ASSERT_EQ(Convert(0), 1) << c.name;
    EXPECT_EQ(Played(), c.notes) << c.name;
  }
}

TEST_F(MeasureNotes, TremoloStrokesAboveFourPlayAsFour) {
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  // With one stroke the unit is 1536 >> 6 = 24 ticks and each further stroke halves it. Seven
  // strokes would give 1536 >> 12 = 0, so the count has to be limited before the note is divided.
  StemOf(col)[26] = 7;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  // Four strokes: a unit of 1536 >> 9 MIDI ticks, 32 notes in a quarter.
  EXPECT_EQ(Rec().notes.size(), 32u);
  for (const NoteCall& n : Rec().notes) EXPECT_GE(n.length, 0);
}

TEST_F(MeasureNotes, OnlyTheFirstNoteOfAChordCarriesTheOrnament) {
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  Go(0, 0, 0, 0, 0);
  // Both notes go to the x of the existing column and so join its stem group, where one ornament
  // byte serves the whole chord.
  ASSERT_NE(StaveAddChordNote(score, POINT{X(200), Y(132)}, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(score, POINT{X(200), Y(135)}, 0), 0xffffu);
  StemOf(col)[22] = 0x40;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  EXPECT_EQ(Rec().notes.size(), 5u) << "three mordent notes and two plain ones";
}

TEST_F(MeasureNotes, TrillsAlternateUpOrDown) {
  struct Case {
    int code, direction, count, length, upper;
  };
  // The trill divides the length by the count: 192 / 8 = 24 ticks for a half, 384 / 12 = 32 for a
  // whole. From E4 the upper neighbour is F4 = 65 and the lower one D4 = 62.
  for (const Case& c : {Case{3, kTrillsUp, 8, 24, 65}, Case{2, kTrillsUp, 12, 32, 65}, Case{3, kTrillsDown, 8, 24, 62},
                        Case{2, kTrillsDown, 12, 32, 62}}) {
    Fresh();
    SetTrillDirection(c.direction, nullptr, 0, 256);
    // The trill mark is put at 150, before the note at 200, so that it is in force when that
    // column is reached.
    ASSERT_GE(score_test::InsertAt(score, 0, 150, REC_TRIL), 0);
    ASSERT_NE(Note(200, 128, c.code), 0xffffu);
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    ASSERT_EQ(Rec().notes.size(), static_cast<std::size_t>(c.count)) << c.code;
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(Rec().notes[i].time, i * c.length) << i;
      EXPECT_EQ(Rec().notes[i].length, c.length) << i;
      // The written note comes first and then every second time, so even places hold 64.
      EXPECT_EQ(Rec().notes[i].pitch, i % 2 ? c.upper : 64) << i;
    }
  }
}

TEST_F(MeasureNotes, AGraceEighthBeforeTheBeatEndsOnTheQuarter) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Note(400, 130, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddGraceNote(score, POINT{X(330), Y(132)}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  ASSERT_EQ(Find("grcn").size(), 1u);
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  // The grace takes its 12 ticks from the note before it: 96 becomes 84, the grace sounds from 84
  // to 96, and the second quarter keeps both its start and its length.
  EXPECT_EQ(Played(), (Notes{{0, 84, 64}, {84, 12, 71}, {96, 96, 67}}));
}

TEST_F(MeasureNotes, AGraceOnTheBeatDelaysTheMainNote) {
  SetGraceNoteTiming(kGracesOnBeat, nullptr, 0, 256);
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Note(400, 130, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddGraceNote(score, POINT{X(330), Y(132)}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  // Here the main note pays instead: the grace starts on the beat at 96, and the main note starts
  // at 108 with 84 ticks, so it still ends at 192.
  EXPECT_EQ(Played(), (Notes{{0, 96, 64}, {96, 12, 71}, {108, 84, 67}}));
}

TEST_F(MeasureNotes, MezzoFortePutsVolume85ForFourVoices) {
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Note(400, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  // The mark lies between the columns at 200 and 400 and acts at the start of the next one, tick
  // 96. Level 7 is volume 85, put once for each of the four voice rows.
  ASSERT_NE(StaveInsertDynamic(score, POINT{X(330), 80}, 7), 0xffffu);
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  std::vector<std::array<int, 3>> volumes;
  for (const EventCall& e : Rec().events)
    if (e.kind == "volume") volumes.push_back({e.voiceRow, e.value, e.time});
  EXPECT_EQ(volumes, (Notes{{0, 85, 96}, {1, 85, 96}, {2, 85, 96}, {3, 85, 96}}));
}

TEST_F(MeasureNotes, ADrumNoteKeepsItsKeyWhenTheInstrumentGivesNone) {
  for (int value : {0, 38}) {
    Fresh();
    CInstrumentList* list = GetInstrumentList(score);
    ASSERT_NE(list, nullptr);
    list->wCount = 1;
    // In this test the instrument's nTranspose field serves as the drum key, and 0 means that it
    // gives none.
    list->entries[0].nTranspose = static_cast<SHORT>(value);
    const DWORD col = Note(200, 128, 4);
    ASSERT_NE(col, 0xffffu);
    // Byte 8 of the note record is the drum key. It decides the pitch here, not step 128, which
    // would play as 64.
    NoteOf(col)[8] = 42;
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    ASSERT_EQ(Rec().notes.size(), 1u);
    // The instrument's key is also written back into the note record, so the stave changes and not
    // just what is played. The note is fetched again after the conversion.
    EXPECT_EQ(NoteOf(col)[8], value ? value : 42);
    EXPECT_EQ(Rec().notes[0].pitch, value ? value : 42);
  }
}

TEST_F(MeasureNotes, NewBeamedStemsAreRegroupedByVoiceOnce) {
  ASSERT_NE(Note(200, 130, 5, 0, 0x0a, TRUE, 0x11), 0xffffu);
  ASSERT_NE(Note(300, 130, 5, 0, 0x0a, TRUE, 0x11), 0xffffu);
  // The barline behind the beams gives the measure an end record that has to move when the beam
  // records are regrouped.
  ASSERT_NE(Barline(500), 0xffffu);
  ASSERT_EQ(Find("beam").size(), 2u) << "note entry gives each stem a beam of its own";
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  EXPECT_TRUE(work->staveChanged);
  ASSERT_EQ(Find("beam").size(), 1u);
  ASSERT_EQ(Find("bea~").size(), 1u);
  const BYTE* start = At(Find("beam")[0]);
  const BYTE* member = At(Find("bea~")[0]);
  // After the regrouping the two records are tied by a common id, held at byte 16 in the start
  // record and at byte 8 in the member record.
  EXPECT_EQ(RdW(start, 16), RdW(member, 8));
  EXPECT_EQ(start[18], 2);
  EXPECT_EQ(member[10], 2);
  EXPECT_EQ(member[11], 1);
  // The work area and the end bar follow the moved records.
  EXPECT_EQ(work->endRecord, Find("barl")[0]);
  // The end bar keeps its handle 2 while its offset changes, so the engine must be told the new
  // offset.
  const std::string moved = "ChangeBarLineIndex " + std::to_string(Find("barl")[0]) + " 2";
  EXPECT_NE(std::find(Rec().calls.begin(), Rec().calls.end(), moved), Rec().calls.end());
  // The groups are no longer new: converting again changes nothing.
  const BYTE* st = Stave();
  const std::vector<BYTE> before(st, st + stv::kRecords + RdW(st, stv::kLastRecord) + 18);
  ASSERT_EQ(Convert(0), 1);
  EXPECT_FALSE(work->staveChanged);
  st = Stave();
  EXPECT_EQ(before, std::vector<BYTE>(st, st + stv::kRecords + RdW(st, stv::kLastRecord) + 18));
}

TEST_F(MeasureNotes, FermataTenutoAndAccentGoWithTheNote) {
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  // Byte 25 is the fermata. It shows up as two tempo events around the note, value 2 at its start
  // and value 1 at its end, tick 96, with -1 in place of a voice row.
  StemOf(col)[25] = 1;
  StemOf(col)[21] = 0x11;  // tenuto and a soft accent
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().notes.size(), 1u);
  EXPECT_EQ(Rec().notes[0].legato, 1);
  EXPECT_EQ(Rec().notes[0].accent, 1);
  std::vector<std::array<int, 3>> tempo;
  for (const EventCall& e : Rec().events)
    if (e.kind == "tempo") tempo.push_back({e.voiceRow, e.value, e.time});
  EXPECT_EQ(tempo, (Notes{{-1, 2, 0}, {-1, 1, 96}}));
}

TEST_F(MeasureNotes, AHairpinAcrossColumnsRampsAndIsProcessed) {
  for (int x : {200, 300, 400, 500}) ASSERT_NE(Note(x, 128, 5), 0xffffu);
  // The eighths start at 0, 48, 96 and 144. The hairpin's start at 280 acts on the column at 300,
  // tick 48, and its end at 480 on the column at 500, tick 144.
  const int start = score_test::InsertAt(score, 0, 280, REC_DYNA);
  ASSERT_GE(start, 0);
  At(start)[18] = 1;
  const int end = score_test::InsertAt(score, 0, 480, REC_DYNE);
  ASSERT_GE(end, 0);
  At(end)[18] = 1;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  std::vector<std::array<int, 3>> cresc;
  for (const EventCall& e : Rec().events)
    if (e.kind == "cresc") cresc.push_back({e.voiceRow, e.value, e.time});
  // The first number is 1 for the start of a hairpin and 0 for its end. The second is the level,
  // here 50 rising to 105.
  EXPECT_EQ(cresc, (Notes{{1, 50, 48}, {0, 105, 144}}));
  EXPECT_NE(std::find(Rec().calls.begin(), Rec().calls.end(), "ProcessCrescendos"), Rec().calls.end());
}

TEST_F(MeasureNotes, GracesThatBeginAMeasureSoundBeforeItsBarline) {
  ASSERT_NE(Note(200, 128, 2), 0xffffu);
  ASSERT_NE(Barline(500), 0xffffu);
  ASSERT_NE(Note(700, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  // The grace at 620 lies behind the barline but before the measure's first note at 700, so its
  // sounding time falls into the measure before.
  ASSERT_NE(StaveAddGraceNote(score, POINT{X(620), Y(130)}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  NumberBars();
  ASSERT_EQ(Convert(Find("barl")[0]), 1);
  // The grace goes to the previous measure, which takes it over; this measure flags its start bar.
  EXPECT_EQ(work->gracesBeforeBarline, 1);
  EXPECT_EQ(Played(), (Notes{{0, 96, 64}}));
  EXPECT_NE(std::find(Rec().calls.begin(), Rec().calls.end(), "SetBarGraces 2 1 0"), Rec().calls.end());
}

TEST_F(MeasureNotes, AColumnsLyricIsPutOnceAtItsStart) {
  auto obj = std::make_unique<CKVXScore>(ws, score);
  // The column reference below works through the score object, which is registered first and
  // unregistered before it is destroyed.
  RegisterScoreObject(ws, obj.get());
  ASSERT_NE(Note(200, 128, 4), 0xffffu);
  ASSERT_NE(Note(400, 128, 4), 0xffffu);
  const int second = Find("vrte")[1];
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, second).SetLyric("\x04\x0ela\x04\x0dli"), 0);
  // The expected text is read back from the score, so the check is that the conversion hands over
  // the same flat form. The copy belongs to the caller, hence the delete[] once it is in a string.
  char* flat = GetLyricTextCopy(score, 0, second, nullptr);
  ASSERT_NE(flat, nullptr);
  const std::string expected = flat;
  delete[] flat;
  EXPECT_NE(expected.find('\x19'), std::string::npos) << "two lines joined";
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  std::vector<std::pair<int, std::string>> lyrics;
  for (const EventCall& e : Rec().events)
    if (e.kind == "lyric") lyrics.push_back({e.time, e.text});
  EXPECT_EQ(lyrics, (std::vector<std::pair<int, std::string>>{{96, expected}}));
  UnregisterScoreObject(ws);
  obj.reset();
}

TEST_F(MeasureNotes, GracesTakenOverFromTheNextMeasureEndOnItsBarline) {
  ASSERT_NE(Note(200, 128, 3), 0xffffu);
  ASSERT_NE(Barline(500), 0xffffu);
  ASSERT_NE(Note(700, 128, 4), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddGraceNote(score, POINT{X(620), Y(132)}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  // The first measure holds a single half note, so its length is set to 192 ticks instead of 384.
  NumberBars(192);
  // The next measure on the other row, its graces timed without telling the engine.
  MeasureWork* next = AllocMeasureWork();
  ASSERT_NE(next, nullptr);
  Go(1, 0, 0, 0, 0);
  // The scan fills the columns, the voice assignment puts their groups into rows, and only then
  // can the graces be timed. The three calls need this order.
  int off = Find("barl")[0];
  ASSERT_EQ(ScoreMidiConvertBarAttributes(score, 1, RowStave(score, 1), next, nullptr, &off), 1);
  ASSERT_EQ(ScoreMidiAssignVoices(score, 1, RowStave(score, 1), next, nullptr), 1);
  ASSERT_EQ(ScoreMidiTimeGracesBeforeBeat(score, 1, RowStave(score, 1), next, nullptr, 1), 1);
  ASSERT_TRUE(next->columns[0].grace);
  // This measure takes the leading grace column over, as the driver does.
  Go(0, 0, 0, 0, 0);
  off = 0;
  ASSERT_EQ(ScoreMidiConvertBarAttributes(score, 0, Stave(), work, nullptr, &off), 1);
  // The grace column is copied behind this measure's own last column and marked as the
  // neighbour's, and the count grows with it. This happens after the scan, which sets the columns,
  // and before the voice assignment, so that the grace gets a row too.
  work->columns[work->columnCount] = next->columns[0];
  work->columns[work->columnCount++].fromNeighbour = true;
  work->graceColumnsTaken = 1;
  ASSERT_EQ(ScoreMidiAssignVoices(score, 0, Stave(), work, next), 1);
  ASSERT_EQ(ScoreMidiConvertMeasure(score, 0, Stave(), work, next, off), 1);
  // The grace takes 12 ticks from the half note, 192 down to 180, and ends exactly on the barline
  // at 192.
  EXPECT_EQ(Played(), (Notes{{0, 180, 64}, {180, 12, 71}}));
  EXPECT_NE(std::find(Rec().calls.begin(), Rec().calls.end(), "SetBarGraces 2 1 1"), Rec().calls.end());
  FreeMeasureWork(next);
}

TEST_F(MeasureNotes, ANoteShownOnTheStaveBelowTakesThatStavesSigns) {
  // SetUp reads the stave count, and the framework has already run it with 1, so the system is
  // built again after the change.
  staves = 2;
  Fresh();
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  // This bit in byte 10 moves the note to the stave below. The engine is then asked for the signs
  // of stave 1 on behalf of stave 0, and step 128 plays as 43 instead of 64.
  NoteOf(col)[10] = 0x10;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().signsAsked.size(), 1u);
  EXPECT_EQ(Rec().signsAsked[0], (std::array<int, 2>{0, 1}));
  ASSERT_EQ(Rec().notes.size(), 1u);
  EXPECT_EQ(Rec().notes[0].pitch, 43) << "the bass clef of the stave below";
}

TEST_F(MeasureNotes, ATieIntoTheNextMeasureIsRemembered) {
  struct Case {
    int code;
    bool atBarline;
  };
  for (const Case& c : {Case{2, true}, Case{4, false}}) {
    Fresh();
    const DWORD col = Note(200, 128, c.code);
    ASSERT_NE(col, 0xffffu);
    // Bit 0x80 in byte 11 of the note starts a tie.
    NoteOf(col)[11] = 0x80;
    StemOf(col)[21] = 0x40;  // staccato does not shorten a tied note
    // A quarter tied to a quarter inside the measure: the last note put ends the measure untied.
    if (!c.atBarline) {
      ASSERT_NE(Note(400, 128, 4), 0xffffu);
    }
    NumberBars();
    ASSERT_EQ(Convert(0), 1);
    // The whole note fills the 384 ticks and its tie crosses the barline. The tied quarter is
    // followed by another note in the same measure, so nothing is carried on.
    EXPECT_EQ(work->tiedIntoNext, c.atBarline) << c.code;
    ASSERT_EQ(Rec().notes.size(), c.atBarline ? 1u : 2u);
    EXPECT_EQ(Rec().notes[0].tieBegin, 1);
    EXPECT_EQ(Rec().notes[0].length, 1536 >> c.code) << c.code;
  }
}

// The voice byte names an instrument beyond the list: a drum note's index wraps round the list's count.
TEST_F(MeasureNotes, ADrumNotesInstrumentIndexWrapsRoundTheList) {
  CInstrumentList* list = GetInstrumentList(score);
  ASSERT_NE(list, nullptr);
  list->wCount = 3;
  for (int i = 0; i < 3; ++i) list->entries[i].nTranspose = static_cast<SHORT>(35 + i);
  Go(0, 0, 0, 0, 0);
  // This local hides the fixture's stave count of the same name for the rest of the test.
  CStaveList* staves = GetEffectiveStaveList(score, 0);
  ASSERT_NE(staves, nullptr);
  staves->entries[0].bVoices[0] = 200;
  const DWORD col = Note(200, 128, 4);
  ASSERT_NE(col, 0xffffu);
  NoteOf(col)[8] = 42;
  NumberBars();
  ASSERT_EQ(Convert(0), 1);
  ASSERT_EQ(Rec().notes.size(), 1u);
  // The engine receives the voice byte as it stands. Only the lookup of the drum key is wrapped.
  EXPECT_EQ(Rec().notes[0].instrument, 200);
  // 200 modulo 3: the third instrument's key.
  EXPECT_EQ(Rec().notes[0].pitch, 37);
  EXPECT_EQ(NoteOf(col)[8], 37);
}

}  // namespace
