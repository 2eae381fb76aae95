#include "recognition/stem_list.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pageinput/barline_list.h"
#include "recognition/rect_list.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {
namespace {

std::vector<short> EmptyList() {
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  return list;
}
void Push(std::vector<short>& list, int a, int b, int c, int d) {
  const int i = list[RL_USED];
  list[i] = short(a), list[i + 1] = short(b), list[i + 2] = short(c), list[i + 3] = short(d);
  list[RL_USED] = short(i + 4);
}
std::vector<std::array<short, 4>> Entries(const std::vector<short>& list, int from = RL_ENTRIES) {
  std::vector<std::array<short, 4>> out;
  for (int i = from; i + 4 <= list[RL_USED]; i += 4) out.push_back({list[i], list[i + 1], list[i + 2], list[i + 3]});
  return out;
}

TEST(StemSegmentsTest, ExtractRunsAtTheThreshold) {
  const short profile[9] = {0, 5, 5, 4, 7, 9, 7, 0, 5};
  const short rc[4] = {100, 40, 109, 60};
  auto list = EmptyList();
  EXPECT_EQ(ExtractSegments(5, rc, profile, list.data()), 3);
  const auto e = Entries(list);
  EXPECT_EQ(e[0][0], 101);
  EXPECT_EQ(e[0][1], 2);
  EXPECT_EQ(e[1][0], 104);
  EXPECT_EQ(e[1][1], 3);
  EXPECT_EQ(e[1][2], 9);
  EXPECT_EQ(e[2][0], 108) << "a run ending at the rectangle's edge";
  auto rows = EmptyList();
  const short col[4] = {100, 40, 101, 49};
  EXPECT_EQ(ExtractRowSegments(7, col, profile, rows.data()), 1);
  EXPECT_EQ(rows[4], 44);
  // The list stops at the fill limit.
  auto full = EmptyList();
  full[RL_USED] = kRectListFill - 4;
  EXPECT_EQ(ExtractSegments(5, rc, profile, full.data()), (kRectListFill - 4) / 4 - 1 + 1);
  EXPECT_EQ(full[RL_USED], kRectListFill);
}

TEST(StemSegmentsTest, SubtractOverTheCommonColumns) {
  const short band[4] = {10, 0, 20, 50};
  short bandProfile[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const short rc[4] = {15, 10, 25, 20};
  const short profile[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
  EXPECT_EQ(SubtractColumnProfile(band, bandProfile, rc, profile), 1);
  EXPECT_EQ(bandProfile[4], 9);
  EXPECT_EQ(bandProfile[5], 8);
  EXPECT_EQ(bandProfile[9], 4);
  const short apart[4] = {20, 10, 30, 20};
  EXPECT_EQ(SubtractColumnProfile(band, bandProfile, apart, profile), 0);
}

// With u = 4 the gap limit is 2: a segment starts a new entry once a column lies between it and the last one.
TEST(StemSegmentsTest, MergeJoinsCloseSegmentsAcrossBandsAndWindows) {
  g_nDpiUnit = 4;
  struct Case {
    short nextX;
    int entries;
  } cases[] = {{104, 2}, {103, 1}};
  for (const Case& c : cases) {
    auto l0 = EmptyList(), above = EmptyList(), staff = EmptyList(), below = EmptyList();
    Push(above, 100, 3, 40, 50);
    Push(below, c.nextX, 3, 100, 250);
    EXPECT_EQ(MergeBandSegments(l0.data(), above.data(), staff.data(), below.data()), c.entries) << c.nextX;
    EXPECT_EQ(l0[4], 98);
    EXPECT_EQ(l0[6], c.entries == 1 ? 25 : 10) << "the larger of the values / 4";
    if (c.entries == 1) {
      EXPECT_EQ(l0[5], c.nextX + 3 + 4 - 98);
    }
  }
  // Order by x across the three lists, and a segment next to the last entry of the previous window joins it.
  auto l0 = EmptyList(), above = EmptyList(), staff = EmptyList(), below = EmptyList();
  Push(l0, 40, 7, 10, 100);
  l0[RL_FIRST] = l0[RL_USED];
  Push(above, 300, 3, 40, 50);
  Push(staff, 44, 3, 60, 140);
  Push(staff, 200, 3, 20, 140);
  Push(below, 250, 3, 100, 250);
  EXPECT_EQ(MergeBandSegments(l0.data(), above.data(), staff.data(), below.data()), 4);
  const auto e = Entries(l0);
  EXPECT_EQ(e[0][0], 40);
  EXPECT_EQ(e[0][1], 44 + 3 + 4 - 40);
  EXPECT_EQ(e[1][0], 198);
  EXPECT_EQ(e[2][0], 248);
  EXPECT_EQ(e[3][0], 298);
  EXPECT_EQ(e[1][2], 8) << "at least 2u";
}

// A segment at the page's left edge must not be joined into the header of an empty list.
TEST(StemSegmentsTest, MergeIntoAnEmptyListKeepsItsHeader) {
  g_nDpiUnit = 4;
  auto l0 = EmptyList(), above = EmptyList(), staff = EmptyList(), below = EmptyList();
  Push(staff, 0, 3, 80, 140);
  EXPECT_EQ(MergeBandSegments(l0.data(), above.data(), staff.data(), below.data()), 1);
  EXPECT_EQ(l0[RL_USED], 8);
  EXPECT_EQ(l0[4], -2);
  EXPECT_EQ(l0[5], 7);
}

class StemListTest : public RecogPageTest {
 protected:
  void Build() {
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

TEST_F(StemListTest, PaintedStemsBecomeRectangles) {
  DrawStaffLines();
  Fill(200, 50, 203, 150);   // a stem up from the stave
  Fill(400, 130, 403, 250);  // a stem down below it
  Fill(300, 30, 303, 130);   // a stroke inside an excluded region
  Build();
  Append(m_marks, 290, 20, 310, 135);
  ASSERT_EQ(BuildStemList(&m_refs, &m_ctx, &m_window), 1);
  SplitStemSegments(&m_refs, &m_ctx, &m_window);
  const auto e = Entries(m_stems);
  ASSERT_EQ(e.size(), 2u);
  // Merging widens each segment by u / 2 at the left and u at the right per band it was found in; the rows are
  // the stem's own (the staff lines below and above it are cut off as too short).
  EXPECT_EQ(e[0], (std::array<short, 4>{198, 50, 207, 150}));
  EXPECT_EQ(e[1], (std::array<short, 4>{398, 130, 407, 250}));
}

TEST_F(StemListTest, EmptyAboveBandAddsNothingAndShortStrokesVanish) {
  DrawStaffLines();
  Fill(200, 50, 203, 150);
  Build();
  MeasureWindow w = m_window;
  w.above[2] = w.above[0];
  EXPECT_EQ(BuildStemList(&m_refs, &m_ctx, &w), 0);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
  // A tall stroke in the staff band only, whose rows never run longer than interline / 2 off the lines.
  m_page = pages::MakePage(600, 400, 300);
  DrawStaffLines();
  for (int y = 60; y < 200; y += 12) Fill(250, y, 262, y + 8);
  Build();
  ASSERT_EQ(BuildStemList(&m_refs, &m_ctx, &m_window), 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// Two stems side by side in one segment: a rectangle of exactly one interline stays whole, one pixel wider splits.
TEST_F(StemListTest, WideRectanglesSplitIntoStems) {
  struct Case {
    int right;
    size_t pieces;
  } cases[] = {{120, 1}, {121, 2}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    Fill(100, 50, 103, 150);
    Fill(c.right - 3, 70, c.right, 150);
    Build();
    m_stems[RL_USED] = RL_ENTRIES;
    Push(m_stems, 100, c.right - 100, 100, 100);  // {x, columns, length, centre}: rows 50..150
    ASSERT_EQ(SplitStemSegments(&m_refs, &m_ctx, &m_window), 1);
    const auto e = Entries(m_stems);
    ASSERT_EQ(e.size(), c.pieces) << c.right;
    if (c.pieces == 2) {
      EXPECT_EQ(e[0], (std::array<short, 4>{100, 50, 103, 150}));
      EXPECT_EQ(e[1], (std::array<short, 4>{short(c.right - 3), 70, short(c.right), 150}));
    } else {
      EXPECT_EQ(e[0], (std::array<short, 4>{100, 50, 120, 150}));
    }
  }
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

TEST_F(StemListTest, FitStemColumnsNarrowsJoinsAndDrops) {
  Fill(100, 50, 103, 150);  // a stem
  Fill(200, 50, 230, 150);  // a solid block
  Fill(300, 50, 302, 150);  // two thin strokes 3 columns apart
  Fill(305, 50, 307, 150);
  Build();
  auto list1 = EmptyList();
  Push(list1, 98, 50, 107, 150);   // wider than its stem
  Push(list1, 101, 60, 103, 140);  // a second piece of the same stem
  Push(list1, 205, 50, 225, 150);
  Push(list1, 300, 50, 302, 150);
  Push(list1, 305, 50, 307, 150);
  ASSERT_EQ(FitStemColumns(list1.data(), m_stems.data(), m_profile.data(), &g_pStaveGeom->aStave[0]), 1);
  const auto e = Entries(m_stems);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (std::array<short, 4>{100, 50, 103, 150})) << "fitted and joined";
  EXPECT_EQ(e[1], (std::array<short, 4>{300, 50, 302, 150})) << "beyond the span limit, the gap too wide: both stay";
  EXPECT_EQ(e[2], (std::array<short, 4>{305, 50, 307, 150}));
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

// The whole stem list of a painted stave, built, split, sorted and verified: each stem comes out fitted to its own
// columns and rows (within one pixel), a note head at a stem's end does not widen it, a solid block gives nothing.
TEST_F(StemListTest, VerifiedStemListFitsEachStem) {
  DrawStaffLines();
  Fill(200, 50, 203, 150);      // stem up
  Ellipse(176, 134, 200, 150);  // its head, beside the stem's foot
  Fill(400, 130, 403, 250);     // stem down
  Fill(480, 40, 484, 95);       // a stem above the stave only
  Build();
  ASSERT_EQ(BuildStemList(&m_refs, &m_ctx, &m_window), 1);
  ASSERT_EQ(SplitStemSegments(&m_refs, &m_ctx, &m_window), 1);
  SortRectList(m_stems.data());
  ASSERT_EQ(VerifyStems(&m_refs, &m_ctx, &m_window), 1);
  const auto e = Entries(m_stems);
  const std::array<short, 4> want[] = {{200, 50, 203, 150}, {400, 130, 403, 250}, {480, 40, 484, 95}};
  ASSERT_EQ(e.size(), std::size(want));
  for (size_t k = 0; k < e.size(); ++k)
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(e[k][s], want[k][s], 1) << "stem " << k << " side " << s;
  EXPECT_EQ(m_recognized[RL_FIRST], 0) << "list 1 was rebuilt";
}

// A stem broken into two rectangles one above the other is joined into one (its upper piece alone would be too
// short to stay); a short last piece still enters; two pieces both taller than 2 interlines stay apart.
TEST_F(StemListTest, VerifyJoinsAStemBrokenBetweenRectangles) {
  Fill(200, 50, 203, 70);
  Fill(200, 73, 203, 160);
  Fill(300, 50, 303, 56);  // short, but the last rectangle's piece
  Build();
  m_stems[RL_USED] = RL_ENTRIES;
  Push(m_stems, 198, 50, 206, 71);
  Push(m_stems, 198, 72, 206, 160);
  Push(m_stems, 298, 50, 306, 56);
  ASSERT_EQ(VerifyStems(&m_refs, &m_ctx, &m_window), 1);
  const auto e = Entries(m_stems);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], (std::array<short, 4>{200, 50, 203, 160}));
  EXPECT_EQ(e[1], (std::array<short, 4>{300, 50, 303, 56}));

  m_page = pages::MakePage(600, 400, 300);
  Fill(200, 50, 203, 100);
  Fill(200, 103, 203, 160);
  Build();
  m_stems[RL_USED] = RL_ENTRIES;
  Push(m_stems, 198, 50, 206, 101);
  Push(m_stems, 198, 102, 206, 160);
  ASSERT_EQ(VerifyStems(&m_refs, &m_ctx, &m_window), 1);
  EXPECT_EQ(Entries(m_stems).size(), 2u) << "two tall pieces are two stems";
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

using EngravedStemTest = PageTest;

// The engraved melody (three staves of quarter notes, the last ending on a half note): the stem list of each stave,
// built measure by measure after its clef (and time signature), holds one entry of stem length per note.
TEST_F(EngravedStemTest, MelodyStemsHaveTheirEntries) {
  const pages::Page page = pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/melody-300.pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 3);
  g_nDpiUnit = 4;
  PageWorkArea area(page.width, page.height);
  RecogWorkArea& ctx = area.ctx;
  const int notes[3] = {9, 9, 7};
  for (int i = 0; i < 3; ++i) {
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    const StaveGeomRefs refs{i > 0 ? s + i - 1 : nullptr, s + i, i < 2 ? s + i + 1 : nullptr};
    const int a = s[i][SG_INTERLINE];
    const BarlineList* bl = PageBarlineList(i);
    ASSERT_NE(bl, nullptr);
    std::vector<short> bars(5 * (bl->Count() + 1), 0);
    bars[0] = short(bl->Count());
    for (int k = 1; k <= bl->Count(); ++k) std::memcpy(&bars[5 * k], &bl->Entry(k), sizeof(BarlineCand));
    WindowProbes probes{};
    MeasureWindow window{};
    SetStaveBands(&refs, &probes, &window);
    for (int k : {0, 1, 2, 3}) ClearRectList(area.list[k].data());
    // After the clef (and the time signature of the first stave).
    probes.left[0] = s[i][SG_LEFT_X] + (i == 0 ? 8 : 4) * a;
    window.leading[2] = short(probes.left[0]);
    for (int j = 1; j <= std::max(1, bl->Count()); ++j)
      if (SetMeasureWindow(j, &refs, &probes, &window, bars.data())) BuildStemList(&refs, &ctx, &window);
    SplitStemSegments(&refs, &ctx, &window);
    SortRectList(area.list[0].data());
    VerifyStems(&refs, &ctx, &window);
    int stems = 0;
    for (int k = RL_ENTRIES; k + 4 <= area.list[0][RL_USED]; k += 4) {
      const short* e = area.list[0].data() + k;
      if (e[3] - e[1] >= 3 * a && e[2] - e[0] <= a / 2) ++stems;
    }
    EXPECT_EQ(stems, notes[i]) << "stave " << i;
    EXPECT_EQ((area.list[0][RL_USED] - RL_ENTRIES) / 4, notes[i]) << "nothing else, stave " << i;
  }
}

}  // namespace
}  // namespace kelvo::testing
