#include "recognition/grid_regions.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognition/rect_list.h"
#include "recognition/stem_list.h"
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

namespace kelvo::testing {
namespace {

class GridPrescanTest : public RecogPageTest {
 protected:
  // Vertical strokes 3 wide every 15 columns from x 300 over rows 16..74, joined by 2-row runs every 16 rows.
  void PaintGrid(int strokes, int rows = 4) {
    DrawStaffLines();
    const int right = 300 + 15 * (strokes - 1) + 3;
    for (int k = 0; k < strokes; ++k) Fill(300 + 15 * k, 16, 303 + 15 * k, 74);
    for (int k = 0; k < rows; ++k) Fill(300, 20 + 16 * k, right, 22 + 16 * k);
    Encode();
    g_nDpiUnit = 4;
    g_pStaveGeom->aStave[0][SG_LINE_BLACK] = 15;
    m_refs = {nullptr, &g_pStaveGeom->aStave[0], nullptr};
    SetStaveBands(&m_refs, &m_probes, &m_window);
  }
  StaveGeomRefs m_refs{};
  WindowProbes m_probes{};
  MeasureWindow m_window{};
};

// Above the first stave: a grid of five strokes is excluded (and then yields no stems), one of three is not, nor one
// with only two horizontal runs; above a later stave nothing is scanned.
TEST_F(GridPrescanTest, FiveStrokeGridExcludedThreeNot) {
  struct Case {
    int strokes, rows;
    bool later, excluded;
  } cases[] = {
      {5, 4, false, true}, {4, 4, false, true}, {3, 4, false, false}, {5, 2, false, false}, {5, 4, true, false}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    PaintGrid(c.strokes, c.rows);
    if (c.later) m_refs.pPrevious = &g_pStaveGeom->aStave[0];
    ASSERT_EQ(PrescanStaveBands(&m_refs, &m_ctx, &m_window), 1);
    const int n = (m_marks[RL_USED] - RL_ENTRIES) / 4;
    ASSERT_EQ(n, c.excluded ? 1 : 0) << c.strokes;
    if (c.excluded) {
      const short* g = m_marks.data() + RL_ENTRIES;
      EXPECT_EQ(g[0], 300);
      EXPECT_EQ(g[2], 300 + 15 * (c.strokes - 1) + 3);
      EXPECT_LE(g[1], 20) << "reaches up to a light row";
      EXPECT_GE(g[3], 70);
      // The stem list leaves the grid out.
      ClearRectList(m_stems.data());
      ClearRectList(m_recognized.data());
      ASSERT_EQ(BuildStemList(&m_refs, &m_ctx, &m_window), 1);
      SplitStemSegments(&m_refs, &m_ctx, &m_window);
      SortRectList(m_stems.data());
      VerifyStems(&m_refs, &m_ctx, &m_window);
      EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES) << "no stem from the grid";
    }
    EXPECT_EQ(m_below[RL_USED], RL_ENTRIES) << "nothing below the stave";
  }
}

// Segments split at a dip of more than a below their largest count; of two too close only the stronger stays.
TEST(GridSegmentsTest, TrimAtDipsAndDropTheWeakerOfAPair) {
  const short region[4] = {100, 0, 140, 80};
  std::vector<short> profile(40, 0);
  for (int x : {0, 1, 2, 8, 9}) profile[x] = 80;  // one segment 0..10 with a dip at 3..7
  profile[5] = 30;
  for (int x : {20, 21}) profile[x] = 50;  // two close segments: 20..22 and 24..26 (gap 2 < a / 4)
  for (int x : {24, 25}) profile[x] = 58;
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  const short entries[3][4] = {{100, 10, 80, 0}, {120, 2, 50, 0}, {124, 2, 58, 0}};
  for (const auto& e : entries) {
    std::copy(e, e + 4, list.data() + list[RL_USED]);
    list[RL_USED] = short(list[RL_USED] + 4);
  }
  ASSERT_EQ(TrimSegmentsAtDips(20, RL_ENTRIES, region, list.data(), profile.data()), 1);
  ASSERT_EQ(list[RL_USED], RL_ENTRIES + 3 * 4);
  EXPECT_EQ(list[4], 100);
  EXPECT_EQ(list[5], 3);
  EXPECT_EQ(list[8], 108) << "after the dip, a segment of its own";
  EXPECT_EQ(list[9], 2);
  EXPECT_EQ(list[12], 124) << "the stronger of the close pair, in the earlier place";
  EXPECT_EQ(list[14], 58);
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// Stroke groups at a = 20 (spacing l = 15, tolerance 10, span 100) from segments 3 columns wide.
TEST(GridStrokeGroupTest, SpacingsThatFormAGroup) {
  struct Case {
    const char* what;
    std::vector<int> xs;
    int left, right;  // 0, 0: no candidate
  } cases[] = {
      {"regular", {100, 115, 130, 145, 160}, 100, 163},
      {"one stroke missing", {100, 115, 142, 157, 172}, 100, 175},
      {"first spacing doubled: starts one later", {100, 130, 145, 160, 175}, 130, 178},
      {"spread over more than 5a", {100, 140, 180, 220}, 0, 0},
      {"three only", {100, 115, 130}, 0, 0},
  };
  const short region[4] = {90, 0, 250, 80};
  std::vector<short> profile(160, 10);
  for (const Case& c : cases) {
    std::vector<short> list(kRectListShorts, 0), excl(kRectListShorts, 0);
    list[RL_USED] = list[RL_FIRST] = excl[RL_USED] = excl[RL_FIRST] = RL_ENTRIES;
    for (int x : c.xs) {
      const int i = list[RL_USED];
      list[i] = short(x), list[i + 1] = 3, list[i + 2] = 60;
      list[RL_USED] = short(i + 4);
    }
    ASSERT_EQ(FindStrokeGroups(20, RL_ENTRIES, region, excl.data(), list.data(), profile.data()), 1);
    if (c.left == 0) {
      EXPECT_EQ(excl[RL_USED], RL_ENTRIES) << c.what;
      continue;
    }
    ASSERT_EQ(excl[RL_USED], RL_ENTRIES + 4) << c.what;
    EXPECT_EQ(excl[4], c.left) << c.what;
    EXPECT_EQ(excl[5], 0) << c.what;
    EXPECT_EQ(excl[6], c.right) << c.what;
    EXPECT_EQ(excl[7], 80) << c.what;
  }
}

// A white column between two strokes moves the group's first stroke to the later one, at most to the fourth
// segment; candidates already at the list's end that reach the group's first x give way to a group that ends
// short of their left, and the group is dropped when it reaches into them.
TEST(GridStrokeGroupTest, WhiteColumnsAndEarlierCandidates) {
  struct Case {
    const char* what;
    int white;                  // a column of count 0, or 0
    std::vector<short> before;  // a candidate already in the list, or empty
    std::vector<short> after;   // the candidates afterwards
  } cases[] = {
      {"no white column", 0, {}, {100, 0, 178, 80}},
      {"white column before the third stroke", 120, {}, {130, 0, 178, 80}},
      {"white column before the fifth stroke: at most the fourth", 150, {}, {145, 0, 178, 80}},
      {"an earlier candidate reached: the group is dropped", 0, {90, 0, 120, 80}, {90, 0, 120, 80}},
      {"a later candidate reaching back: it is removed", 0, {190, 0, 200, 80}, {100, 0, 178, 80}},
  };
  const short region[4] = {90, 0, 250, 80};
  for (const Case& c : cases) {
    std::vector<short> profile(160, 10);
    if (c.white) profile[c.white - region[0]] = 0;
    std::vector<short> list(kRectListShorts, 0), excl(kRectListShorts, 0);
    list[RL_USED] = list[RL_FIRST] = excl[RL_USED] = excl[RL_FIRST] = RL_ENTRIES;
    for (int x : {100, 115, 130, 145, 160, 175}) {
      const int i = list[RL_USED];
      list[i] = short(x), list[i + 1] = 3, list[i + 2] = 60;
      list[RL_USED] = short(i + 4);
    }
    for (short v : c.before) excl[excl[RL_USED]++] = v;
    ASSERT_EQ(FindStrokeGroups(20, RL_ENTRIES, region, excl.data(), list.data(), profile.data()), 1);
    EXPECT_EQ(std::vector<short>(excl.begin() + RL_ENTRIES, excl.begin() + excl[RL_USED]), c.after) << c.what;
  }
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// Between two staves: the grid below the first stave goes into the below list, within the next stave's reach.
TEST_F(GridPrescanTest, GridBetweenStavesGoesBelow) {
  m_page = pages::MakePage(600, 420, 300);
  DrawStaffLines();
  pages::StaveDrawing d;
  d.left = 20, d.right = 580, d.top = 320, d.interline = kInterline, d.thickness = 3;
  pages::DrawStave(m_page, d);
  for (int k = 0; k < 5; ++k) Fill(300 + 15 * k, 232, 303 + 15 * k, 300);
  for (int k = 0; k < 4; ++k) Fill(300, 236 + 16 * k, 363, 238 + 16 * k);
  Encode();
  g_nDpiUnit = 4;
  StaveGeom& second = g_pStaveGeom->aStave[1];
  second = g_pStaveGeom->aStave[0];
  for (int n = 0; n < 3; ++n)
    for (int k = 1; k <= 5; ++k) second.Node(n)[k] = 320 + (k - 1) * kInterline;
  g_pStaveGeom->nCount = 2;
  g_pStaveGeom->aStave[0][SG_LINE_BLACK] = 15;
  m_refs = {nullptr, &g_pStaveGeom->aStave[0], &second};
  SetStaveBands(&m_refs, &m_probes, &m_window);
  ASSERT_EQ(PrescanStaveBands(&m_refs, &m_ctx, &m_window), 1);
  EXPECT_EQ(m_marks[RL_USED], RL_ENTRIES) << "nothing above the first stave";
  ASSERT_EQ(m_below[RL_USED], RL_ENTRIES + 4);
  EXPECT_EQ(m_below[4], 300);
  EXPECT_EQ(m_below[6], 363);
  EXPECT_LE(m_below[5], 236);
  EXPECT_GE(m_below[7], 286);
  EXPECT_LT(m_below[7], 318) << "short of the next stave";
}

}  // namespace
}  // namespace kelvo::testing
