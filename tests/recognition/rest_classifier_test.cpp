#include "recognition/rest_classifier.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

struct InsertedRest {
  short box[4];
  int code, dots;
};
std::vector<InsertedRest> g_rests;
int RecordRest(ScoreRoot*, short b[4], StaveGeomRefs*, int code, int dots) {
  g_rests.push_back({{b[0], b[1], b[2], b[3]}, code, dots});
  return 0;  // the score refuses it: the rest still counts and enters list 1
}

class RestTest : public RecogPageTest {
 protected:
  void SetUp() override {
    RecogPageTest::SetUp();
    g_rests.clear();
    SetRestInserter(RecordRest);
  }
  void TearDown() override {
    SetRestInserter(nullptr);
    RecogPageTest::TearDown();
  }
  // An eighth rest's hook at (x, y): a dot at the left, the hook's end at the right, joined below them, and the
  // tail running down to the left, tail rows long.
  void EighthRestHook(int x, int y, int tail) {
    Disc(x, y, 9);
    Fill(x + 12, y, x + 16, y + 6);
    Fill(x, y + 5, x + 16, y + 10);
    for (int k = 0; k < tail; ++k) Fill(x + 12 - k / 3, y + 10 + k, x + 14 - k / 3, y + 11 + k);
  }
  int Classify(short b[4]) {
    StaveGeom* g = &g_pStaveGeom->aStave[0];
    StaveGeomRefs refs{nullptr, g, nullptr};
    return ClassifyRest(nullptr, b, 23, &refs, &m_ctx);
  }
};

// A hook with its tail is an eighth rest; two hooks one below the other a sixteenth rest spanning both.
TEST_F(RestTest, EighthAndSixteenthRests) {
  EighthRestHook(200, 122, 22);
  EighthRestHook(300, 112, 2);
  EighthRestHook(296, 124, 22);
  Encode();
  short eighth[4] = {200, 122, 216, 154};
  EXPECT_EQ(Classify(eighth), 5);
  EXPECT_EQ(eighth[1], 122);
  EXPECT_GE(eighth[3], 150);
  EXPECT_LE(eighth[3], 154);
  short sixteenth[4] = {296, 112, 316, 156};
  EXPECT_EQ(Classify(sixteenth), 6);
  EXPECT_EQ(sixteenth[1], 112);
  EXPECT_GE(sixteenth[3], 152);
  ASSERT_EQ(g_rests.size(), 2u);
  EXPECT_EQ(g_rests[0].code, 5);
  EXPECT_EQ(g_rests[1].code, 6);
  // Refused by the score, both are still in the symbol list.
  EXPECT_EQ(m_recognized[RL_USED], RL_ENTRIES + 8);
}

// A whole rest hanging from line 2 with four dots after it counts three; a dot already in the symbol list ends the
// count; a blob that is no rest is left alone.
TEST_F(RestTest, BlockRestDots) {
  DrawStaffLines();
  Fill(300, LineY(2), 326, LineY(2) + 10);
  for (int k = 0; k < 4; ++k) Disc(332 + 12 * k, LineY(2) + 2, 7);
  Fill(200, LineY(3) - 10, 226, LineY(3) + 2);
  Disc(232, LineY(3) - 8, 7);
  Fill(450, 105, 460, 175);
  Encode();
  short whole[4] = {300, static_cast<short>(LineY(2) - 1), 326, static_cast<short>(LineY(2) + 10)};
  EXPECT_EQ(Classify(whole), 2);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0].dots, 3);
  EXPECT_GE(whole[2], 332 + 24 + 6);
  Append(m_recognized, 230, LineY(3) - 12, 242, LineY(3));
  short half[4] = {200, static_cast<short>(LineY(3) - 10), 226, static_cast<short>(LineY(3) + 2)};
  EXPECT_EQ(Classify(half), 3);
  ASSERT_EQ(g_rests.size(), 2u);
  EXPECT_EQ(g_rests[1].dots, 0);
  const int used = m_recognized[RL_USED];
  short bar[4] = {448, 103, 462, 177};
  EXPECT_EQ(Classify(bar), 0);
  EXPECT_EQ(g_rests.size(), 2u);
  EXPECT_EQ(m_recognized[RL_USED], used);
}

}  // namespace
}  // namespace kelvo::testing
