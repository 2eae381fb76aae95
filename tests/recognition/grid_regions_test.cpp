#include "recognition/grid_regions.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

std::vector<short> Runs(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  for (auto [y, len] : runs) {
    const int i = list[RL_USED];
    list[i] = short(y), list[i + 1] = short(len), list[i + 2] = 40;
    list[RL_USED] = short(i + 4);
  }
  return list;
}

// a = 20 (a' = 17): runs 2 rows high every 16 rows from row 100, the rows between carrying the strokes' ink (10).
TEST(GridRowPatternTest, RegularRunsAndTheirLimits) {
  std::vector<short> profile(200, 10);
  struct Case {
    const char* what;
    std::vector<short> runs;
    int result, top, bottom;
  } cases[] = {
      {"three regular", Runs({{100, 2}, {116, 2}, {132, 2}}), 1, 100, 134},
      {"two only", Runs({{100, 2}, {116, 2}}), 0, 0, 0},
      {"a fourth too far off the spacing", Runs({{100, 2}, {116, 2}, {132, 2}, {157, 2}}), 1, 100, 134},
      {"first gap too wide restarts", Runs({{60, 2}, {100, 2}, {116, 2}, {132, 2}}), 1, 100, 134},
      {"restart leaves two", Runs({{60, 2}, {100, 2}, {116, 2}}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    short cand[4] = {50, 50, 90, 190};
    EXPECT_EQ(CheckRowPattern(20, 5, cand, c.runs.data(), profile.data()), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(cand[1], c.top) << c.what;
      EXPECT_EQ(cand[3], c.bottom) << c.what;
    }
  }
  // White rows between the runs: no pattern.
  std::vector<short> white(200, 0);
  short cand[4] = {50, 50, 90, 190};
  EXPECT_EQ(CheckRowPattern(20, 5, cand, Runs({{100, 2}, {116, 2}, {132, 2}}).data(), white.data()), 0);
}

using GridTrimTest = RecogPageTest;

TEST_F(GridTrimTest, EdgesMoveToTheNearestLightRow) {
  for (int x = 100; x < 160; x += 12) Fill(x, 60, x + 3, 140);  // five strokes
  Fill(100, 60, 163, 62);
  Encode();
  short cand[4] = {100, 80, 163, 120};
  ASSERT_EQ(TrimGridRegion(20, cand, m_profile.data()), 1);
  EXPECT_EQ(cand[1], 59) << "the first row above the strokes";
  EXPECT_EQ(cand[3], 140) << "the first row below them";
  Fill(100, 141, 163, 200);  // no light row within 2a below, nor above among the strokes
  Encode();
  short keep[4] = {100, 140, 163, 150};
  TrimGridRegion(20, keep, m_profile.data());
  EXPECT_EQ(keep[1], 140);
  EXPECT_EQ(keep[3], 150);
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

std::vector<short> ColumnRuns(int first, int count, int spacing, int peak = 80) {
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  for (int k = 0; k < count; ++k) {
    const int i = list[RL_USED];
    list[i] = short(first + k * spacing), list[i + 1] = 3, list[i + 2] = short(peak);
    list[RL_USED] = short(i + 4);
  }
  return list;
}

// a = 20; strokes every 18 columns joined by horizontal runs (the columns between count `between`).
TEST(GridColumnPatternTest, FiveStrokesFormAGridThreeDoNot) {
  const short region[4] = {0, 0, 300, 100};
  struct Case {
    const char* what;
    int strokes, spacing, between, result;
  } cases[] = {
      {"five joined strokes", 5, 18, 8, 1},     {"four joined strokes", 4, 18, 8, 1},   {"three strokes", 3, 18, 8, 0},
      {"five strokes not joined", 5, 18, 0, 0}, {"five strokes too close", 5, 4, 8, 0},
  };
  for (const Case& c : cases) {
    std::vector<short> profile(300, short(c.between));
    const auto runs = ColumnRuns(40, c.strokes, c.spacing);
    short cand[4] = {30, 0, 200, 100};
    EXPECT_EQ(CheckColumnPattern(20, region, cand, runs.data(), profile.data()), c.result) << c.what;
    if (c.result) {
      EXPECT_EQ(cand[0], 40) << c.what;
      EXPECT_EQ(cand[2], 40 + (c.strokes - 1) * c.spacing + 3) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvo::testing
