// The chord column's extent as the chord and rest inserters measure it, and the set-aside strokes of the stem list
// put back after a head was inserted.
#include <gtest/gtest.h>

#include <vector>

#include "recognition/chord_columns.h"
#include "recognition/recog_context.h"
#include "score/note_entry.h"
#include "tests/score/score_fixture.h"

namespace {

class ChordColumnTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 1, 1, 1, 80);  // the stave from page x 100, top at page y 0
    Go(0, 0, 0, 0, 0);
  }
  // One note on a stem with the given flags at stave x 200; then the stem's page box and half-width and the note's
  // head flags and offset are set as the chord inserter leaves them.
  void AddStem(int stemFlags, int l, int t, int r, int b, int half, int headFlags, int headOffset) {
    ASSERT_NE(StaveAddNote(score, POINT{300, 40}, 4, 0, stemFlags, TRUE, 0, -1), 0xffffu);
    ASSERT_NE(StaveSelectStemGroup(score, 0, 0), 0xffffu);
    BYTE* stem = GetCurrentRecord(score, 0);
    WrW(stem, rec::kBox, l - 100);
    WrW(stem, rec::kBox + 2, t);
    WrW(stem, rec::kBox + 4, r - 100);
    WrW(stem, rec::kBox + 6, b);
    WrW(stem, rec::kHalfWidth, half);
    ASSERT_NE(StaveSelectNote(score, 0, 0), 0xffffu);
    BYTE* note = GetCurrentRecord(score, 0);
    note[kNoteHeadFlags] = static_cast<BYTE>(headFlags);
    note[kNoteHeadOffset] = static_cast<BYTE>(headOffset);
  }
};

TEST_F(ChordColumnTest, ExtentAndStemOffsetByDirection) {
  struct Case {
    int flags, l, r, half, x, headFlags, headOffset;
    int offset, extentL, extentR;
  } cases[] = {
      // Stem up at x 300 (left 280, half-width 20): 2W of head room to the left, W to the right.
      {kStemUp, 280, 302, 20, -1, 0, 0, 40, 260, 320},
      // A head 50 left of the stem (an accidental in front of it) moves the left edge and the offset with it.
      {kStemUp, 280, 302, 20, -1, 4, 50, 50, 250, 320},
      // A head offset inside the head room changes nothing.
      {kStemUp, 280, 302, 20, -1, 4, 30, 40, 260, 320},
      // Stem down at x 300 (half-width 0): W to the left, 2W to the right, the offset counts the head width too.
      {kStemDown, 300, 322, 0, -1, 0, 0, 40, 280, 340},
      // The caller's x instead of the record's.
      {kStemDown, 300, 322, 0, 310, 0, 0, 40, 290, 350},
      // No direction: only the stem box joins, the offset is 0.
      {0, 300, 322, 0, -1, 0, 0, 0, 290, 322},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " offset " << c.headOffset << " x " << c.x);
    TearDown();
    SetUp();
    AddStem(c.flags, c.l, 10, c.r, 60, c.half, c.headFlags, c.headOffset);
    short extent[4] = {290, 20, 295, 30};
    short stemExtent[4] = {0, 0, 0, 0};  // empty: takes the stem box
    EXPECT_EQ(ChordColumnExtent(score, 0, extent, stemExtent, c.x, 20), c.offset);
    EXPECT_EQ(extent[0], c.extentL);
    EXPECT_EQ(extent[2], c.extentR);
    EXPECT_EQ(extent[1], 10);
    EXPECT_EQ(extent[3], 60);
    EXPECT_EQ(stemExtent[0], c.l);
    EXPECT_EQ(stemExtent[1], 10);
    EXPECT_EQ(stemExtent[2], c.r);
    EXPECT_EQ(stemExtent[3], 60);
  }
}

TEST_F(ChordColumnTest, NoStaveNoExtent) {
  ReleaseStave(score, 0);
  short extent[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 4};
  EXPECT_EQ(ChordColumnExtent(score, 0, extent, other, -1, 20), 0);
  EXPECT_EQ(extent[0], 1);
  EXPECT_EQ(extent[2], 3);
}

// A stroke set aside for the head at `step`: top and bottom negated, the width and the step in its right field.
void PutAside(std::vector<short>& list, int l, int t, int w, int b, int step) {
  const int i = list[RL_USED];
  list[i] = static_cast<short>(l);
  list[i + 1] = static_cast<short>(-t);
  list[i + 2] = static_cast<short>(w + 256 * step);
  list[i + 3] = static_cast<short>(-b);
  list[RL_USED] = static_cast<short>(i + 4);
}

TEST(SetAsideStemsTest, InsertedHeadsClearTheirStrokesTheRestComeBack) {
  for (int inserted : {1, 0}) {
    SCOPED_TRACE(inserted);
    std::vector<short> list(kRectListShorts, 0);
    list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
    PutAside(list, 30, 100, 3, 160, 131);   // 370 left of x: beyond 16 I (320), stays aside
    PutAside(list, 250, 100, 3, 160, 131);  // the sharp of the inserted head at step 131
    PutAside(list, 262, 110, 4, 170, 133);  // a stroke of another step
    const int stem = list[RL_USED];
    list[stem] = 290, list[stem + 1] = 50, list[stem + 2] = 293, list[stem + 3] = 150;
    list[RL_USED] = static_cast<short>(stem + 4);
    short leftHeads[kHeadListShorts] = {3, 0x100 | 131, 135};
    short rightHeads[kHeadListShorts] = {1};
    const int restored = RestoreSetAsideStems(list.data(), 20, 400, leftHeads, rightHeads, inserted);
    EXPECT_EQ(restored, inserted ? 1 : 2);
    // The far stroke is untouched.
    EXPECT_EQ(list[4], 30);
    EXPECT_EQ(list[5], -100);
    EXPECT_EQ(list[6], static_cast<short>(3 + 256 * 131));
    EXPECT_EQ(list[7], -160);
    // The inserted head's stroke is emptied (removed when met), or restored when nothing was inserted.
    if (inserted) {
      EXPECT_EQ(list[8], 0);
      EXPECT_EQ(list[9], 0);
      EXPECT_EQ(list[10], 0);
      EXPECT_EQ(list[11], 0);
    } else {
      EXPECT_EQ(list[9], 100);
      EXPECT_EQ(list[10], 253);
      EXPECT_EQ(list[11], 160);
    }
    EXPECT_EQ(list[12], 262);
    EXPECT_EQ(list[13], 110);
    EXPECT_EQ(list[14], 266);
    EXPECT_EQ(list[15], 170);
    // An ordinary stem is left alone.
    EXPECT_EQ(list[16], 290);
    EXPECT_EQ(list[18], 293);
  }
}

}  // namespace
