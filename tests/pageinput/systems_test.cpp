#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pageinput/long_runs.h"
#include "pageinput/stave_geom.h"
#include "pageinput/systems.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

using kelvo::pages::DrawStave;
using kelvo::pages::DrawStroke;
using kelvo::pages::MakePage;
using kelvo::pages::Page;
using kelvo::pages::StaveDrawing;

// Records the barline tests asked of barline detection and answers them as told.
struct GapColumnRecorder {
  static inline short answer = 1;
  static inline std::vector<std::vector<short>> asked;
  static short Test(StaveGeom*, const short rc[4], short) {
    asked.push_back({rc[0], rc[1], rc[2], rc[3]});
    return answer;
  }
};

class SystemsTest : public kelvo::testing::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    GapColumnRecorder::asked.clear();
    GapColumnRecorder::answer = 1;
    SystemBarlineHooks hooks;
    hooks.pfnTestGapColumn = &GapColumnRecorder::Test;
    m_previous = SetSystemBarlineHooks(hooks);
  }
  void TearDown() override {
    SetSystemBarlineHooks(m_previous);
    PageTest::TearDown();
  }
  // A page of 300 dpi with staves of interline 20 at the given tops, from x 200 to 1400.
  Page StavePage(std::vector<int> tops) {
    Page page = MakePage(1600, 1400, 300);
    for (int top : tops) {
      StaveDrawing drawing;
      drawing.left = 200;
      drawing.right = 1400;
      drawing.top = top;
      drawing.interline = 20;
      drawing.thickness = 3;
      DrawStave(page, drawing);
    }
    return page;
  }
  const StaveGeom& Stave(int i) { return g_pStaveGeom->aStave[i]; }
  SystemBarlineHooks m_previous;
};

// Two staves with a system barline between their left ends: the upper gets 4 and the lower 8, and both left ends
// move onto the stroke, one unit inside it.
TEST_F(SystemsTest, StrokeAcrossTheGapJoinsTwoStaves) {
  Page page = StavePage({200, 400});
  DrawStroke(page, 196, 4, 199, 482);  // columns 196 .. 199 from line 1 of the first to line 5 of the second
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 2);
  EXPECT_EQ(Stave(0)[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), kJoinNext);
  EXPECT_EQ(Stave(1)[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), kJoinPrevious);
  EXPECT_EQ(Stave(0)[SG_LEFT_X], 199 - g_nDpiUnit);
  EXPECT_EQ(Stave(1)[SG_LEFT_X], 199 - g_nDpiUnit);
  EXPECT_EQ(Stave(0).Node(0)[0], Stave(0)[SG_LEFT_X]);
}

TEST_F(SystemsTest, StavesWithoutAStrokeInTheGapStayApart) {
  Page page = StavePage({200, 400});
  // Strokes at both left ends that stop short of the gap.
  DrawStroke(page, 196, 4, 199, 282);
  DrawStroke(page, 196, 4, 399, 482);
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 2);
  EXPECT_EQ(Stave(0)[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), 0);
  EXPECT_EQ(Stave(1)[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), 0);
}

TEST_F(SystemsTest, LoneStaveWithATallStrokeJoinsNothing) {
  Page page = StavePage({400});
  DrawStroke(page, 196, 4, 300, 600);  // a tall stroke, more than four interlines
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 1);
  EXPECT_EQ(Stave(0)[SG_SYSTEM_JOIN] & kTallStroke, kTallStroke);
  EXPECT_EQ(Stave(0)[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious), 0);
}

// A barline through the gap at the right ends of two joined staves is tested on both staves; a join needs it
// confirmed on the upper one.
TEST_F(SystemsTest, BarlineThroughTheGapJoinsTheRightEnds) {
  for (short answer : {1, 0}) {
    Page page = StavePage({200, 400});
    DrawStroke(page, 196, 4, 199, 482);
    DrawStroke(page, 1396, 4, 199, 482);
    Encode(page);
    GapColumnRecorder::asked.clear();
    GapColumnRecorder::answer = answer;
    ASSERT_EQ(GetStaves(), 1);
    ASSERT_EQ(g_pStaveGeom->nCount, 2);
    ASSERT_EQ(GapColumnRecorder::asked.size(), 2u) << "one test on each stave";
    const std::vector<short>& upper = GapColumnRecorder::asked[0];
    EXPECT_LE(upper[0], 1396);
    EXPECT_GE(upper[2], 1400);
    EXPECT_NEAR(upper[1], 200, 1);
    EXPECT_NEAR(upper[3], 280, 1);
    EXPECT_EQ(Stave(0)[SG_BARLINE_JOIN], answer ? kJoinNext : 0);
    EXPECT_EQ(Stave(1)[SG_BARLINE_JOIN], answer ? kJoinPrevious : 0);
  }
}

// The lower stave's lines run 10 columns past the barline through the gap (more than u, less than u + N): its
// right end moves back onto the barline.
TEST_F(SystemsTest, LinesRunningJustPastTheBarlineEndAtIt) {
  Page page = MakePage(1600, 1400, 300);
  for (int s = 0; s < 2; ++s) {
    StaveDrawing drawing;
    drawing.left = 200;
    drawing.right = s == 0 ? 1400 : 1410;
    drawing.top = 200 + 200 * s;
    drawing.interline = 20;
    DrawStave(page, drawing);
  }
  DrawStroke(page, 196, 4, 199, 482);
  DrawStroke(page, 1396, 4, 199, 482);
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 2);
  EXPECT_EQ(Stave(1)[SG_RIGHT_X], 1400);
  EXPECT_EQ(Stave(1).LastNode()[0], 1400);
}

TEST_F(SystemsTest, WithoutBarlineDetectionNoBarlineIsConfirmed) {
  SetSystemBarlineHooks(SystemBarlineHooks{});
  Page page = StavePage({200, 400});
  DrawStroke(page, 196, 4, 199, 482);
  DrawStroke(page, 1396, 4, 199, 482);
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  EXPECT_EQ(Stave(0)[SG_BARLINE_JOIN], 0);
  EXPECT_EQ(Stave(0)[SG_SYSTEM_JOIN] & kJoinNext, kJoinNext);
}

TEST_F(SystemsTest, ProfileBufferFailureShowsItsMessage) {
  Encode(StavePage({200}));
  StaveGeomArray& array = *g_pStaveGeom;
  array.nCount = 0;
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Get systems: Not enough memory.");
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(GetSystems(), 0);
  EXPECT_TRUE(agent.AllAnswered());
}

// Pages of two-stave systems: when more than half of the pairs have barline joins, all get them.
TEST_F(SystemsTest, PairsOfStavesShareTheirBarlineJoins) {
  Encode(MakePage(100, 100, 300));
  struct Case {
    std::vector<int> system, barline;
    short result;
    bool allJoined;
  } cases[] = {
      {{4, 8, 4, 8, 4, 8}, {4, 8, 4, 8, 0, 0}, 6, true},   // two of three pairs
      {{4, 8, 4, 8, 4, 8}, {4, 8, 0, 0, 0, 0}, 6, false},  // one of three
      {{4, 12, 8, 0}, {4, 12, 8, 0}, 0, false},            // a system of three staves
  };
  for (const Case& c : cases) {
    StaveGeomArray& array = *g_pStaveGeom;
    std::memset(&array, 0, sizeof array);
    array.nCount = static_cast<int>(c.system.size());
    for (int i = 0; i < array.nCount; ++i) {
      array.aStave[i][SG_SYSTEM_JOIN] = c.system[i];
      array.aStave[i][SG_BARLINE_JOIN] = c.barline[i];
    }
    EXPECT_EQ(PairStavesIntoSystems(), c.result);
    for (int i = 0; i + 1 < array.nCount && c.allJoined; i += 2) {
      EXPECT_EQ(array.aStave[i][SG_BARLINE_JOIN], kJoinNext);
      EXPECT_EQ(array.aStave[i + 1][SG_BARLINE_JOIN], kJoinPrevious);
    }
    if (!c.allJoined) {
      for (int i = 0; i < array.nCount; ++i) EXPECT_EQ(array.aStave[i][SG_BARLINE_JOIN], c.barline[i]) << i;
    }
  }
}

TEST_F(SystemsTest, ColumnSearchHelpers) {
  const short rc[4] = {10, 0, 16, 5};
  const short profile[6] = {0, 5, 5, 1, 5, 5};
  EXPECT_EQ(FindRunStartLeft(5, rc, profile), 13);
  EXPECT_EQ(FindLastColumnAbove(5, rc, profile), 15);
  EXPECT_EQ(FindLastColumnAbove(6, rc, profile), 9);
  const short all[6] = {5, 5, 5, 5, 5, 5};
  EXPECT_EQ(FindRunStartLeft(5, rc, all), 9);
}

}  // namespace
