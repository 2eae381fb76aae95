#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pageinput/long_runs.h"
#include "pageinput/stave_assembly.h"
#include "pageinput/stave_geom.h"
#include "pageinput/strings.h"
#include "pageinput/systems.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

using kelvo::pages::DrawStave;
using kelvo::pages::MakePage;
using kelvo::pages::Page;
using kelvo::pages::StaveDrawing;

class StavesTest : public kelvo::testing::PageTest {
 protected:
  // Encodes the page and runs staff detection; returns what GetStaves returned.
  int Analyze(const Page& page) {
    Encode(page);
    return GetStaves();
  }
  // Rows of the five lines of stave i at x.
  std::vector<int> LinesAt(int i, int x) {
    SetCurrentStave(g_pStaveGeom, i);
    int a[6] = {x, 0, 0, 0, 0, 0};
    GetStaveLinesAt(a);
    return std::vector<int>(a + 1, a + 6);
  }
};

struct PageCase {
  const char* name;
  int dpi;
  double interline;
  int thickness;
  double degrees;
  int missingLine;  // on the second stave
  bool brokenLines;
  bool darkTopBorder;
};

class SyntheticPageTest : public StavesTest, public ::testing::WithParamInterface<PageCase> {};

// Every stave of a painted page is found with its five lines within one pixel of the truth at the probe centre
// and its ends within one interline.
TEST_P(SyntheticPageTest, FindsEveryStaveWithItsGeometry) {
  const PageCase& c = GetParam();
  const int W = c.dpi * 6, H = c.dpi * 5;
  Page page = MakePage(W, H, c.dpi);
  if (c.darkTopBorder) kelvo::pages::FillRect(page, 0, 0, W, c.dpi / 12);
  std::vector<StaveDrawing> specs;
  for (int s = 0; s < 3; ++s) {
    StaveDrawing drawing;
    drawing.left = W / 10 + s * 7;
    drawing.right = W - W / 12 - s * 5;
    drawing.top = H / 8.0 + s * (H / 3.5) + 0.3;
    drawing.interline = c.interline;
    drawing.thickness = c.thickness;
    drawing.degrees = c.degrees;
    if (s == 1) drawing.missingLine = c.missingLine;
    if (c.brokenLines)
      for (int g = 0; g < 6; ++g)
        drawing.gaps.push_back({drawing.left + (g + 1) * W / 8, drawing.left + (g + 1) * W / 8 + 3});
    if (drawing.degrees < 0)
      drawing.top += (drawing.right - drawing.left) * std::tan(-drawing.degrees * 3.14159265 / 180);
    DrawStave(page, drawing);
    specs.push_back(drawing);
  }
  ASSERT_EQ(Analyze(page), 1) << c.name;
  ASSERT_EQ(g_pStaveGeom->nCount, 3) << c.name;
  for (int s = 0; s < 3; ++s) {
    const StaveDrawing& drawing = specs[s];
    const StaveGeom& st = g_pStaveGeom->aStave[s];
    SCOPED_TRACE(::testing::Message() << c.name << ", stave " << s + 1);
    std::vector<int> lines = LinesAt(s, W / 2);
    for (int k = 0; k < 5; ++k)
      EXPECT_LE(drawing.DistanceToLine(k, W / 2, lines[k]), 1) << "line " << k + 1 << " at row " << lines[k];
    EXPECT_NEAR(st[SG_INTERLINE], c.interline, 1.0);
    EXPECT_NEAR(st[SG_LEFT_X], drawing.left, c.interline);
    EXPECT_NEAR(st[SG_RIGHT_X], drawing.right, c.interline);
    EXPECT_GE(st[SG_NODE_COUNT], 3);
    EXPECT_EQ(st[SG_NODE_COUNT] % 2, 1);
    EXPECT_EQ(st[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), 0) << "lone staves";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, SyntheticPageTest,
                         ::testing::Values(PageCase{"flat", 300, 20, 3, 0, -1, false, false},
                                           PageCase{"skew down 1.5", 300, 22, 3, 1.5, -1, false, false},
                                           PageCase{"skew up 1.5", 300, 24, 3, -1.5, -1, false, false},
                                           PageCase{"150 dpi", 150, 11, 2, 0.7, -1, false, false},
                                           PageCase{"600 dpi", 600, 40, 5, -0.8, -1, false, false},
                                           PageCase{"interline 18", 300, 18, 2, 0.3, -1, false, false},
                                           PageCase{"interline 30", 300, 30, 4, 0, -1, false, false},
                                           PageCase{"missing fourth line", 300, 22, 3, 0, 3, false, false},
                                           PageCase{"broken lines", 300, 21, 3, 0.5, -1, true, false},
                                           PageCase{"dark top border", 300, 20, 3, 0, -1, false, true}),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(StavesTest, PageWithoutStaffLinesFindsNothing) {
  Page page = MakePage(1500, 1500, 300);
  kelvo::pages::FillRect(page, 200, 200, 400, 260);  // a blob, no line
  EXPECT_EQ(Analyze(page), 0) << "no candidate";
}

TEST_F(StavesTest, PageOfDenseRulesHasTooManyCandidates) {
  Page page = MakePage(1500, 2400, 300);
  for (int y = 40; y < 2300; y += 10) kelvo::pages::FillRect(page, 500, y, 1000, y + 2);
  Encode(page);
  std::vector<short> longRuns(kLongRunsBytes / 2, 0);
  EXPECT_EQ(GetLongRuns(longRuns.data(), g_pRle), -1);
  EXPECT_EQ(longRuns[LR_COUNT], 0);
}

// At 300 dpi the probe window is [W/2 - 100, W/2 + 100): a row is a candidate with 101 of its 200 pixels black.
TEST_F(StavesTest, ProbeWindowNeedsMoreThanHalfItsPixelsBlack) {
  for (int black : {100, 101}) {
    Page page = MakePage(1000, 400, 300);
    kelvo::pages::FillRect(page, 400, 200, 400 + black, 202);
    Encode(page);
    std::vector<short> longRuns(kLongRunsBytes / 2, 0);
    EXPECT_EQ(GetLongRuns(longRuns.data(), g_pRle), black == 101 ? 2 : 0) << black << " black pixels";
  }
}

// A trace accepts at most 6 rows at 300 dpi: a staff line 9 rows thick gives two candidates, the second traced 7
// rows below the first start, and the spacing pass merges them, their distances being below max(D - D / 4, 5).
TEST_F(StavesTest, ThickLineGivesTwoCandidatesThatAreMerged) {
  Page page = MakePage(1000, 600, 300);
  for (int s = 0; s < 2; ++s) {
    StaveDrawing drawing;
    drawing.left = 100;
    drawing.right = 900;
    drawing.top = 100 + s * 200;
    drawing.interline = 20;
    drawing.thickness = 3;
    DrawStave(page, drawing);
  }
  kelvo::pages::FillRect(page, 100, 136, 900, 145);  // line 3 of the first stave, rows 136 to 144
  Encode(page);
  std::vector<short> longRuns(kLongRunsBytes / 2, 0);
  ASSERT_EQ(GetLongRuns(longRuns.data(), g_pRle), 12) << "eleven candidates";
  EXPECT_EQ(LongRunSlot(longRuns.data(), 3)[LR_FIRST_ROW], 136);
  EXPECT_EQ(LongRunSlot(longRuns.data(), 4)[LR_FIRST_ROW], 143);
  EXPECT_EQ(EstimateLineSpacing(longRuns.data(), g_pRle), 11);
  EXPECT_EQ(longRuns[LR_SPACING], 15) << "from the interline 20";
}

TEST_F(StavesTest, SpacingThresholdWithoutGapsFollowsTheResolution) {
  struct Case {
    int dpi, threshold;
  } cases[] = {{300, 11}, {200, 9}, {600, 14}, {100, 5}, {400, 11}, {1200, 30}};
  for (const Case& c : cases) {
    SetPageResolution(static_cast<short>(c.dpi));
    std::vector<short> longRuns(kLongRunsBytes / 2, 0);
    longRuns[LR_COUNT] = 1;
    EstimateLineSpacing(longRuns.data(), nullptr);
    EXPECT_EQ(longRuns[LR_SPACING], c.threshold) << c.dpi << " dpi";
  }
}

// With nine gap bins in use (counts 5, 2, 7, 2, 1, 1, 3, 4, 6 for gaps 10 .. 90), a tenth gap value takes the
// place of the last bin of the smallest count, the sixth (60): the fifth (50) stays, so the 47 gaps of 50 that
// follow give it 48 of the 79 pairs, just the 6/10 that make it the interline. Had the fifth given way, its
// value would come back in a new bin of 47.
TEST_F(StavesTest, NinthBinGivesWayToTheLastOfTheSmallestCounts) {
  std::vector<int> gaps;
  const int counts[9] = {5, 2, 7, 2, 1, 1, 3, 4, 6};
  for (int b = 0; b < 9; ++b) gaps.insert(gaps.end(), counts[b], 10 * (b + 1));
  gaps.push_back(100);
  gaps.insert(gaps.end(), 47, 50);
  std::vector<short> longRuns(kLongRunsBytes / 2, 0);
  int row = 100;
  const int candidates = static_cast<int>(gaps.size()) + 1;
  ASSERT_LE(candidates, kMaxLongRuns);
  for (int i = 1; i <= candidates; ++i) {
    if (i > 1) row += gaps[i - 2];
    short* c = LongRunSlot(longRuns.data(), i);
    c[LR_LEFT_X] = 100;
    c[LR_RIGHT_X] = 900;
    c[LR_LEFT_ROW] = c[LR_RIGHT_ROW] = c[LR_CENTRE_ROW] = c[LR_FIRST_ROW] = static_cast<short>(row);
  }
  longRuns[LR_COUNT] = static_cast<short>(candidates + 1);
  ASSERT_EQ(std::max(4, 6 * (candidates + 1) / 10), 48);
  FilterLongRunsBySpacing(longRuns.data(), nullptr);
  EXPECT_EQ(longRuns[LR_INTERLINE], 50);
}

TEST_F(StavesTest, DarkTopBorderRowsAreSkipped) {
  Page page = MakePage(1000, 600, 300);
  kelvo::pages::FillRect(page, 0, 0, 1000, 40);  // more than 3/4 black, up to row 58 skipped
  kelvo::pages::FillRect(page, 100, 300, 900, 302);
  Encode(page);
  std::vector<short> longRuns(kLongRunsBytes / 2, 0);
  ASSERT_EQ(GetLongRuns(longRuns.data(), g_pRle), 2);
  EXPECT_EQ(LongRunSlot(longRuns.data(), 1)[LR_CENTRE_ROW], 300);
}

TEST_F(StavesTest, GetStaveLinesAtCopiesTheEndNodes) {
  StaveGeomArray array;
  std::memset(&array, 0, sizeof array);
  StaveGeom& st = array.aStave[0];
  st[SG_NODE_COUNT] = 3;
  const int nodes[3][6] = {{100, 10, 20, 30, 40, 50}, {200, 20, 30, 40, 50, 60}, {300, 20, 30, 40, 50, 60}};
  for (int j = 0; j < 3; ++j) std::memcpy(st.Node(j), nodes[j], sizeof nodes[j]);
  array.nCount = 1;
  g_pStaveGeom = &array;
  SetCurrentStave(&array, 0);
  int a[6] = {100};
  EXPECT_EQ(GetStaveLinesAt(a), 0);
  EXPECT_EQ(std::vector<int>(a, a + 6), std::vector<int>(nodes[0], nodes[0] + 6));
  a[0] = 101;
  EXPECT_EQ(GetStaveLinesAt(a), 1);
  EXPECT_EQ(a[1], 10) << "10 + 10 * 1 / 100 truncates";
  a[0] = 150;
  EXPECT_EQ(GetStaveLinesAt(a), 1);
  EXPECT_EQ(a[5], 55);
  a[0] = 999;
  EXPECT_EQ(GetStaveLinesAt(a), 0);
  EXPECT_EQ(a[0], 300);
  g_pStaveGeom = nullptr;
}

// A work record of five flat lines from x0 to x1 with `points` points each.
void FlatWork(short* work, int x0, int x1, int top, int N, int points) {
  std::memset(work, 0, kWorkRecordBytes);
  short* hdr = WorkSlot(work, 0);
  hdr[WH_FIRST_LINE] = 4;
  hdr[WH_END_LINE] = 9;
  hdr[WH_INTERLINE] = static_cast<short>(N);
  hdr[WH_LEFT_A_X] = static_cast<short>(x0);
  hdr[WH_LEFT_A_COUNT] = 5;
  hdr[WH_RIGHT_A_X] = static_cast<short>(x1);
  hdr[WH_RIGHT_A_COUNT] = 5;
  for (int k = 0; k < 5; ++k) {
    short* l = WorkSlot(work, 4 + k);
    l[LS_FIRST] = 4;
    l[LS_END] = static_cast<short>(4 + 2 * points);
    for (int p = 0; p < points; ++p) {
      l[4 + 2 * p] = static_cast<short>(x0 + (x1 - x0) * p / (points - 1));
      l[5 + 2 * p] = static_cast<short>(top + k * N);
    }
  }
}

TEST_F(StavesTest, NodeCountFollowsTheLongestLine) {
  Encode(MakePage(1600, 800, 300));
  struct Case {
    int points, nodes;
  } cases[] = {{2, 3}, {4, 5}, {6, 7}, {8, 9}, {12, 9}};
  for (const Case& c : cases) {
    StaveGeomArray array;
    std::memset(&array, 0, sizeof array);
    short work[kWorkShorts];
    FlatWork(work, 100, 1500, 200, 20, c.points);
    ASSERT_EQ(AddStaveGeom(&array, work), 1) << c.points << " points";
    const StaveGeom& st = array.aStave[0];
    EXPECT_EQ(st[SG_NODE_COUNT], c.nodes) << c.points << " points";
    EXPECT_EQ(st.Node(0)[0], 100);
    EXPECT_EQ(st.Node(c.nodes / 2)[0], 800) << "the middle node";
    EXPECT_EQ(st.Node(c.nodes - 1)[0], 1500);
    EXPECT_EQ(st.Node(1)[0], 100 + (1400 >> (c.nodes / 2))) << "the first inner node";
    EXPECT_EQ(array.nCount, 1);
    EXPECT_EQ(array.nCurrent, 1);
  }
}

TEST_F(StavesTest, StoringRefusesNarrowCrowdedAndSolidStaves) {
  Page page = MakePage(1600, 800, 300);
  kelvo::pages::FillRect(page, 300, 100, 1400, 200);  // solid black over the third stave
  Encode(page);
  struct Case {
    int x0, x1, top, N;
    const char* why;
  } cases[] = {{100, 250, 400, 20, "narrower than an eighth of the page"},
               {100, 1500, 400, 6, "lines closer than min((N + 1) / 2, 2U)"},
               {100, 1500, 110, 20, "solid black"}};
  for (const Case& c : cases) {
    StaveGeomArray array;
    std::memset(&array, 0, sizeof array);
    short work[kWorkShorts];
    FlatWork(work, c.x0, c.x1, c.top, c.N, 4);
    if (c.N == 6) WorkSlot(work, 0)[WH_INTERLINE] = 20;
    EXPECT_EQ(AddStaveGeom(&array, work), 0) << c.why;
    EXPECT_EQ(array.nCount, 0) << c.why;
  }
}

// Thirty-seven staves: one warning, and the first 36 stay.
TEST_F(StavesTest, ThirtySeventhStaveShowsOneWarning) {
  Page page = MakePage(1200, 37 * 90 + 120, 300);
  for (int s = 0; s < 37; ++s) {
    StaveDrawing drawing;
    drawing.left = 100;
    drawing.right = 1100;
    drawing.top = 60 + s * 90;
    drawing.interline = 12;
    drawing.thickness = 2;
    DrawStave(page, drawing);
  }
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("This version recognize up to 36 staves on page.");
  EXPECT_EQ(Analyze(page), 1);
  EXPECT_EQ(g_pStaveGeom->nCount, 36);
  EXPECT_TRUE(agent.AllAnswered());
  EXPECT_EQ(agent.Asked().size(), 1u);
  EXPECT_EQ(agent.Asked().at(0).caption, "WARNING");
}

TEST_F(StavesTest, StaffBufferFailuresShowTheirMessages) {
  Page page = MakePage(800, 400, 300);
  struct Case {
    int nth;
    const char* text;
  } cases[] = {{1, "Memory"}, {2, "Can't allocate memory for longRuns"}, {3, "Memory"}};
  for (const Case& c : cases) {
    Encode(page);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox(c.text);
    platform::memory::FailNthAllocation(c.nth);
    EXPECT_EQ(GetStaves(), 0);
    EXPECT_TRUE(agent.AllAnswered()) << c.text;
  }
}

// Without the refinement buffer the staves stay unrefined; without the systems' buffer the staves are reported as
// none by FindStaves, while the stage itself ran.
TEST_F(StavesTest, LaterBufferFailuresOfTheStaffStage) {
  Page page = MakePage(1500, 600, 300);
  StaveDrawing drawing;
  drawing.left = 200;
  drawing.right = 1300;
  drawing.top = 200;
  DrawStave(page, drawing);
  for (int nth : {4, 5}) {
    Encode(page);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox(nth == 4 ? "Can't allocate memory for longRuns" : "Get systems: Not enough memory.");
    platform::memory::FailNthAllocation(nth);
    EXPECT_EQ(GetStaves(), 1);
    EXPECT_EQ(g_pStaveGeom->nCount, 1) << "allocation " << nth;
    EXPECT_TRUE(agent.AllAnswered());
    EXPECT_EQ(agent.Asked().at(0).caption, nth == 4 ? "MESSAGE" : "ERROR");
  }
}

// Removing a stave moves its barline lists with it, so every later stave keeps its own.
TEST_F(StavesTest, RemovingAStaveKeepsTheBarlineListsInStep) {
  Encode(MakePage(100, 100, 300));
  for (int i = 0; i < 4; ++i) {
    g_pStaveGeom->aStave[i][SG_INTERLINE] = 10 + i;
    g_pPageBarlines[i * kBarlineListBytes] = static_cast<BYTE>(100 + i);
    g_pSpaceBarLines[i * kBarlineListBytes + 7] = static_cast<BYTE>(200 + i);
  }
  g_pStaveGeom->nCount = 4;
  ASSERT_EQ(RemovePageStave(g_pStaveGeom, 1), 1);
  EXPECT_EQ(g_pStaveGeom->nCount, 3);
  for (int i = 0; i < 3; ++i) {
    const int was = i == 0 ? 0 : i + 1;
    EXPECT_EQ(g_pStaveGeom->aStave[i][SG_INTERLINE], 10 + was);
    EXPECT_EQ(g_pPageBarlines[i * kBarlineListBytes], 100 + was);
    EXPECT_EQ(g_pSpaceBarLines[i * kBarlineListBytes + 7], 200 + was);
  }
  EXPECT_EQ(g_pPageBarlines[3 * kBarlineListBytes], 0);
  EXPECT_EQ(RemovePageStave(g_pStaveGeom, 3), 0);
}

}  // namespace

namespace {

// Five flat candidates 20 rows apart from row 100, with the given slopes for the first two and their left ends
// `apart` columns apart.
std::vector<short> FiveCandidates(int slope0, int slope1, int apart) {
  std::vector<short> lr(kLongRunsBytes / 2, 0);
  lr[LR_COUNT] = 6;
  lr[LR_SPACING] = 11;
  lr[LR_INTERLINE] = 20;
  for (int i = 1; i <= 5; ++i) {
    short* c = LongRunSlot(lr.data(), i);
    const short row = static_cast<short>(100 + 20 * (i - 1));
    c[LR_LEFT_X] = static_cast<short>(i == 2 ? 100 + apart : 100);
    c[LR_RIGHT_X] = 1400;
    c[LR_PROBE_LEFT] = 650;
    c[LR_PROBE_RIGHT] = 850;
    c[LR_LEFT_ROW] = c[LR_RIGHT_ROW] = c[LR_CENTRE_ROW] = c[LR_FIRST_ROW] = row;
    c[LR_SLOPE] = static_cast<short>(i == 1 ? slope0 : i == 2 ? slope1 : 0);
  }
  return lr;
}

}  // namespace

TEST_F(StavesTest, FirstTwoLinesNeedCloseSmallSlopes) {
  Encode(MakePage(1500, 400, 300));
  struct Case {
    int s0, s1, apart;
    bool pairs;
    const char* why;
  } cases[] = {{70, 70, 0, false, "slopes above 63"},
               {10, 16, 400, true, "ends 400 apart allow a difference of 8"},
               {10, 16, 0, false, "close ends allow a difference of 4"},
               {0, 0, 0, true, "flat"}};
  for (const Case& c : cases) {
    std::vector<short> lr = FiveCandidates(c.s0, c.s1, c.apart);
    short work[kWorkShorts] = {};
    const short taken = GroupStaveLines(1, work, lr.data(), g_pRle);
    EXPECT_EQ(taken != 0, c.pairs) << c.why;
  }
}

// Flat candidates 20 rows apart: the zero product makes the slope correction -1, so N = 21.
TEST_F(StavesTest, FlatCandidatesGiveTheCorrectedInterline) {
  Encode(MakePage(1500, 400, 300));
  std::vector<short> lr = FiveCandidates(0, 0, 0);
  short work[kWorkShorts] = {};
  EXPECT_EQ(GroupStaveLines(1, work, lr.data(), g_pRle), 5);
  EXPECT_EQ(WorkSlot(work, 0)[WH_INTERLINE], 21);
  EXPECT_EQ(WorkSlot(work, 0)[WH_FIRST_LINE], 4) << "nothing above on a blank page";
  EXPECT_EQ(WorkSlot(work, 0)[WH_END_LINE], 9);
  const short* line = WorkSlot(work, 4);
  EXPECT_EQ(line[LS_FIRST], 18);
  EXPECT_EQ(line[LS_END], 26);
  EXPECT_EQ(line[18], 100) << "an end grown well past the probe stays where it is";
  EXPECT_EQ(line[24], 1400);
  EXPECT_EQ(LineYAt(700, line), 100);
}

namespace {

// A row that ends black has its last run end at W. A point in the gap before that run is white: the lines of a
// stave are not extended into a dark right border (read as "the last pair holds every x below its end", the
// border would be taken for the line's continuation).
TEST_F(StavesTest, DarkRightBorderIsNoContinuationOfTheLines) {
  Page page = MakePage(1920, 900, 300);  // W = 1920: rows reaching the right edge end black
  kelvo::pages::FillRect(page, 1856, 0, 1920, 900);
  StaveDrawing drawing;
  drawing.left = 200;
  drawing.right = 1600;
  drawing.top = 300;
  drawing.interline = 21;
  DrawStave(page, drawing);
  Encode(page);
  const short* row = RleRow(300);
  ASSERT_EQ(row[row[0] - 2], 1856) << "the border is the row's last pair";
  short end = 0;
  EXPECT_EQ(RleBlackRunAt(RleRow(300), 1700, &end), 0);
  EXPECT_EQ(end, 1856);
  EXPECT_EQ(RleBlackRunAt(RleRow(300), 1900, &end), 64);
  EXPECT_EQ(end, 1920);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 1);
  EXPECT_NEAR(g_pStaveGeom->aStave[0][SG_RIGHT_X], 1600, 21);
}

}  // namespace

namespace {

// Three staves ending at x 1000 on a 300-dpi page (interline 20): the first runs into a solid block taller than
// its window, with a barline just before it; the second runs on past such a block; the third ends plainly. The
// first ends at its barline, the second 2N left of its block, and the third, looked at again with the wider
// window because the others had blocks, records that window.
TEST_F(StavesTest, SolidBlocksAtTheRightEndsAreMeasured) {
  Page page = MakePage(1200, 1100, 300);
  for (int top : {150, 450, 750}) {
    StaveDrawing drawing;
    drawing.left = 200;
    drawing.right = 1000;
    drawing.top = top;
    drawing.interline = 20;
    DrawStave(page, drawing);
  }
  kelvo::pages::FillRect(page, 900, 90, 1000, 290);  // the first stave's lines end in it
  kelvo::pages::DrawStroke(page, 850, 3, 149, 232);  // a barline before it
  kelvo::pages::FillRect(page, 880, 390, 990, 630);  // the second stave's lines run on 10 columns past it
  ASSERT_EQ(Analyze(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 3);
  const StaveGeom* st = g_pStaveGeom->aStave;
  const int N = st[1][SG_INTERLINE];
  struct Want {
    int blockLeft, blockRight, right;
  } want[] = {{897, 853, 853}, {882, 882, 882 - 2 * N}, {1000 + 2 * g_nDpiSixth, 1000, 1000}};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(::testing::Message() << "stave " << s + 1);
    EXPECT_NEAR(st[s][SG_END_BLOCK_LEFT], want[s].blockLeft, 1);
    EXPECT_NEAR(st[s][SG_END_BLOCK_RIGHT], want[s].blockRight, 1);
    EXPECT_NEAR(st[s][SG_RIGHT_X], want[s].right, 1);
    EXPECT_EQ(st[s].LastNode()[0], st[s][SG_RIGHT_X]);
  }
  // Without a block on the page nothing is recorded.
  Page plain = MakePage(1200, 500, 300);
  StaveDrawing drawing;
  drawing.left = 200;
  drawing.right = 1000;
  drawing.top = 150;
  DrawStave(plain, drawing);
  ASSERT_EQ(Analyze(plain), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 1);
  EXPECT_EQ(g_pStaveGeom->aStave[0][SG_END_BLOCK_LEFT], 0);
  EXPECT_EQ(g_pStaveGeom->aStave[0][SG_END_BLOCK_RIGHT], 0);
}

}  // namespace
