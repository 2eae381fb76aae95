// Chords of recognized stems written into a score: durations and stem flags from beams and flags, the beam record,
// heads on the wrong side of the stem, refused heads, and the per-stave re-fit of the chord columns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recognition/chord_columns.h"
#include "recognition/chord_insert.h"
#include "recognition/page_recognizers.h"
#include "recognition/rect_list.h"
#include "score/note_entry.h"
#include "tests/score/score_fixture.h"
#include "tests/support/score_builder.h"

namespace {

class ChordInsertTest : public score_test::ScoreTest {
 protected:
  static constexpr int kW = 20;  // head width; the stave is 80 high, so the line spacing g is 20 as well
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 1, 1, 1, 80);  // stave 0 from page x 100, lines from page y 0 to 80
    Go(0, 0, 0, 0, 0);
    std::memset(&geom, 0, sizeof(geom));
    geom[SG_NODE_COUNT] = 1;
    geom.Node(0)[0] = 100;
    for (int k = 1; k <= 5; ++k) geom.Node(0)[k] = (k - 1) * 20;
    for (int k = 0; k < kLinePositions; ++k) positions[k] = static_cast<short>((k - 10) * 20);
    ClearChordHeads(&left);
    ClearChordHeads(&right);
    headBoxes.assign(kRectListShorts, 0);
    headBoxes[RL_USED] = headBoxes[RL_FIRST] = RL_ENTRIES;
  }
  static int Y(int step) { return ((136 - step) * 20) >> 1; }
  // A head at step s on the given side of the stem at x 300, with its box.
  void Head(ChordHeads* h, int step, int flags = 0) {
    const int l = h == &left ? 300 - kW : 300;
    const short box[4] = {static_cast<short>(l), static_cast<short>(Y(step) - 10), static_cast<short>(l + kW),
                          static_cast<short>(Y(step) + 10)};
    ASSERT_TRUE(AppendChordHead(h, step | flags, box));
  }
  int Add(int end, int beamCode, int duration = 4) {
    stemRect[0] = 299, stemRect[1] = -60, stemRect[2] = 302, stemRect[3] = 140;
    return AddBeamedChord(score, 300, end, beamCode, band, kW, duration, positions, stemRect, &left, &right,
                          headBoxes.data(), &geom);
  }
  BYTE* Records() { return GetStaveRecords(score, 0); }
  // Offsets of every record with the tag, in stream order (inside chord columns too).
  std::vector<int> All(const char* tag) {
    std::vector<int> out;
    BYTE* st = RowStave(score, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord) && Records()[off + rec::kSize];
         off += Records()[off + rec::kSize])
      if (IsTag(Records() + off, tag)) out.push_back(off);
    return out;
  }
  std::vector<int> NoteSteps() {
    std::vector<int> out;
    for (int n : All("not~")) out.push_back(Records()[n + kNoteStep]);
    return out;
  }

  StaveGeom geom;
  short positions[kLinePositions];
  ChordHeads left, right;
  std::vector<short> headBoxes;
  short band[kBeamBandShorts] = {280, 10, 280, 16, 400, 20, 400, 26};
  short stemRect[4];
};

TEST_F(ChordInsertTest, DurationAndStemFlagsFromBeamsAndFlags) {
  struct Case {
    int end, beamCode, defaultDuration;
    int code, stemFlags, beamByte;
  } cases[] = {
      {1, 0x0001, 4, 5, kStemUp | kStemFlagged, 0},      // one flag: an eighth, stem up
      {1, 0x2100, 4, 6, kStemUp | kStemBeamed, 0x21},    // 2 beams left, 1 right: a sixteenth
      {2, 0x0000, 3, 3, kStemDown, 0},                   // nothing counted: the default duration
      {1, 0x0003, 4, 7, kStemUp | kStemFlagged, 0},      // three flags
      {2, 0x0300, 4, 7, kStemDown | kStemBeamed, 0x03},  // three beams to the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "beam code " << c.beamCode);
    TearDown();
    SetUp();
    Head(c.end == 1 ? &left : &right, 132);
    ASSERT_EQ(Add(c.end, c.beamCode, c.defaultDuration), 1);
    const std::vector<int> stems = All("stem");
    ASSERT_EQ(stems.size(), 1u);
    const BYTE* stem = Records() + stems[0];
    EXPECT_EQ(stem[kStemDuration], c.code);
    EXPECT_EQ(stem[kStemFlags] & 0x0f, c.stemFlags);
    EXPECT_EQ(stem[kStemFlags] >> 4, 1);
    EXPECT_EQ(stem[kStemBeamByte], c.beamByte);
    EXPECT_EQ(NoteSteps(), std::vector<int>{132});
    EXPECT_EQ(HeadCount(left.list) + HeadCount(right.list), 0);  // the main head was taken out of its list
  }
}

TEST_F(ChordInsertTest, BeamRecordTakesTheBandWithoutStaveOriginAndSkew) {
  Head(&left, 132);
  ASSERT_EQ(Add(1, 0x2100), 1);
  const std::vector<int> beams = All("beam");
  ASSERT_EQ(beams.size(), 1u);
  const BYTE* beam = Records() + beams[0];
  EXPECT_EQ(beam[kBeamFlags], 0x80 | 0x10);  // the band's left end stands higher
  EXPECT_EQ(RdS(beam, rec::kBox), 180);
  EXPECT_EQ(RdS(beam, rec::kBox + 2), 10);
  EXPECT_EQ(RdS(beam, rec::kBox + 4), 300);
  EXPECT_EQ(RdS(beam, rec::kBox + 6), 26);

  // With the stave 4 lower at the stem, every y loses 4 and the lower end's edge loses it once per beam side.
  TearDown();
  SetUp();
  for (short& p : positions) p = static_cast<short>(p + 4);
  band[1] = 30, band[3] = 36;  // now the right end is higher
  Head(&left, 132);
  ASSERT_EQ(Add(1, 0x2100), 1);
  const BYTE* b2 = Records() + All("beam")[0];
  EXPECT_EQ(b2[kBeamFlags], 0x80 | 0x20);
  EXPECT_EQ(RdS(b2, rec::kBox + 2), 20 - 4 - 4 - 4);
  EXPECT_EQ(RdS(b2, rec::kBox + 6), 36 - 4);
}

TEST_F(ChordInsertTest, HeadsOnlyRightOfAnUpStem) {
  // One head on the wrong side: nothing is inserted.
  Head(&right, 132);
  EXPECT_EQ(Add(1, 0), 0);
  EXPECT_TRUE(All("vrte").empty());

  // Two: the lower is the main note, the other a chord note, and the stem rectangle is widened to the right. The
  // stem takes its dots from the main note's head, so a dot on one head shows which one it was.
  for (const bool dotOnLower : {true, false}) {
    SCOPED_TRACE(dotOnLower);
    TearDown();
    SetUp();
    Head(&right, 134, dotOnLower ? 0 : 0x100);
    Head(&right, 130, dotOnLower ? 0x100 : 0);
    ASSERT_EQ(Add(1, 0), 1);
    EXPECT_EQ(NoteSteps(), (std::vector<int>{134, 130}));
    EXPECT_EQ(stemRect[0], 300 - kW);
    EXPECT_EQ(stemRect[2], 300 + kW);
    const BYTE* stem = Records() + All("stem")[0];
    EXPECT_EQ(RdS(stem, rec::kHalfWidth), kW);
    EXPECT_EQ(stem[kStemFlags] >> 4, 2);
    EXPECT_EQ(stem[kStemDots], dotOnLower ? 1 : 0);
  }
}

TEST_F(ChordInsertTest, AHeadOnATakenStepIsSkipped) {
  Head(&left, 132);
  Head(&right, 132);  // the same step on the other side
  Head(&right, 128);
  ASSERT_EQ(Add(1, 0), 1);
  EXPECT_EQ(NoteSteps(), (std::vector<int>{132, 128}));
  EXPECT_EQ(Records()[All("stem")[0] + kStemFlags] >> 4, 2);
  // Row 0 is back on the chord after the refusal.
  EXPECT_EQ(GetChordColumnOffset(score, 0), static_cast<DWORD>(All("vrte")[0]));
}

TEST_F(ChordInsertTest, HeadFlagsOffsetsAndTheHeadsUnionBox) {
  Head(&left, 130, 0x8000);  // a sharp before the lower head
  Head(&left, 134);
  ASSERT_EQ(Add(1, 0), 1);
  // The lower head is the main note and carries the kept flags and its offset; the plain head keeps none.
  const std::vector<int> notes = All("not~");
  ASSERT_EQ(notes.size(), 2u);
  const BYTE* lower = Records() + (Records()[notes[0] + kNoteStep] == 130 ? notes[0] : notes[1]);
  const BYTE* upper = Records() + (Records()[notes[0] + kNoteStep] == 134 ? notes[0] : notes[1]);
  EXPECT_EQ(lower[kNoteHeadFlags], 0x80);
  EXPECT_EQ(lower[kNoteHeadOffset], kW);
  EXPECT_EQ(upper[kNoteHeadFlags], 0);
  // Only the flagged head has a box: it is the heads' union box.
  ASSERT_EQ(headBoxes[RL_USED], RL_ENTRIES + 4);
  EXPECT_EQ(headBoxes[4], 280);
  EXPECT_EQ(headBoxes[5], Y(130) - 10);
  EXPECT_EQ(headBoxes[7], Y(130) + 10);
}

TEST_F(ChordInsertTest, FitChordStemsClearsHeadOffsetsUnderTheKey) {
  Head(&left, 130, 0x8000);
  ASSERT_EQ(Add(1, 0), 1);
  // A key signature whose box covers the column.
  const int key = kelvo::testing::InsertRecordAt(score, 0, 150, REC_KYSG);
  ASSERT_GE(key, 0);
  BYTE* k = Records() + key;
  WrW(k, rec::kBox, 150);
  WrW(k, rec::kBox + 2, -20);
  WrW(k, rec::kBox + 4, 250);
  WrW(k, rec::kBox + 6, 100);
  EXPECT_EQ(FitChordStems(score, 0), 1);
  const BYTE* note = Records() + All("not~")[0];
  EXPECT_EQ(note[kNoteHeadFlags], 0);
  EXPECT_EQ(note[kNoteHeadOffset], 0);
}

TEST_F(ChordInsertTest, FitChordStemsKeepsHeadOffsetsAwayFromTheKey) {
  Head(&left, 130, 0x8000);
  ASSERT_EQ(Add(1, 0), 1);
  const int key = kelvo::testing::InsertRecordAt(score, 0, 20, REC_KYSG);
  ASSERT_GE(key, 0);
  BYTE* k = Records() + key;
  WrW(k, rec::kBox, 20);
  WrW(k, rec::kBox + 2, -20);
  WrW(k, rec::kBox + 4, 60);
  WrW(k, rec::kBox + 6, 100);
  const int columnHalf = RdS(Records() + All("vrte")[0], rec::kHalfWidth);
  EXPECT_EQ(FitChordStems(score, 0), 1);
  const BYTE* note = Records() + All("not~")[0];
  EXPECT_EQ(note[kNoteHeadFlags], 0x80);
  // The head offset of an up stem is counted from the middle of the column's old half-width.
  EXPECT_EQ(static_cast<signed char>(note[kNoteHeadOffset]), kW - columnHalf / 2);
}

TEST_F(ChordInsertTest, FitChordStemsGivesAWholeNoteZeroWidthStems) {
  Head(&left, 132);
  ASSERT_EQ(Add(0, 0, 2), 1);  // a whole note: end unknown, duration 2
  const BYTE* stem = Records() + All("stem")[0];
  ASSERT_EQ(stem[kStemDuration], 2);
  ASSERT_NE(RdS(stem, rec::kHalfWidth), 0);
  const BYTE* col = Records() + All("vrte")[0];
  short before[4];
  for (int i = 0; i < 4; ++i) before[i] = RdS(col, rec::kBox + 2 * i);
  EXPECT_EQ(FitChordStems(score, 0), 1);
  stem = Records() + All("stem")[0];
  col = Records() + All("vrte")[0];
  EXPECT_EQ(RdS(stem, rec::kHalfWidth), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(RdS(col, rec::kBox + 2 * i), before[i]);  // no longer stem: box kept
}

TEST(ChordHeadsTest, AtMost31Heads) {
  ChordHeads h;
  ClearChordHeads(&h);
  const short box[4] = {1, 2, 3, 4};
  for (int i = 0; i < kMaxHeads; ++i) ASSERT_EQ(AppendChordHead(&h, 100 + i, box), 1);
  EXPECT_EQ(AppendChordHead(&h, 200, box), 0);
  EXPECT_EQ(HeadCount(h.list), kMaxHeads);
  EXPECT_EQ(h.list[kMaxHeads], 100 + kMaxHeads - 1);
  EXPECT_EQ(h.boxes[kMaxHeads][3], 4);
}

TEST_F(ChordInsertTest, FitChordStemsNeedsTheStave) {
  EXPECT_EQ(DefaultPageRecognizers().FitChordStems, &FitChordStems);
  ReleaseStave(score, 0);
  EXPECT_EQ(FitChordStems(score, 0) & 0xffff, 0xffff);
}

}  // namespace
