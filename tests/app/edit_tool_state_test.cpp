// The editing tool state: cursors by mode, the mode mask, the saved state that the graphical-controller displays
// put aside and bring back, the shape-editing question of the score, and the palette positions that every
// recognition into a new score resets.
#include <gtest/gtest.h>

#include "app/edit_tool_state.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "score/score_services.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;

class EditToolStateTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ResetEditToolStateForTests();
  }
  void TearDown() override {
    ResetEditToolStateForTests();
    AppTest::TearDown();
  }
  static void Check(UINT cmd) { g_abPaletteSymbolFlags[cmd - ID_PALETTE_FIRST] = PALETTE_ON_PALETTE | PALETTE_CHECKED; }
};

TEST_F(EditToolStateTest, TheModeChoosesTheCursor) {
  struct Case {
    DWORD mode;
    UINT symbol;
    UINT cursor;
    bool arrowBit;
  } const cases[] = {
      {0x10, 0, IDC_ARROW, true},                                     // insert without a symbol: the arrow
      {0x10800, 0, 20603, true},                                      // the zoom bit wins over "no symbol"
      {0x10000, 0, 20607, false}, {0x10000, 16403, IDC_ARROW, true},  // with a symbol the no-symbol cursor is not taken
      {0x0008, 0, 20604, false},  {0x2000, 0, 165, false},           {0x0200, 0, 19353, false},
      {0x0080, 0, 20602, false},  {0x0400, 0, IDC_ARROW, false},     {0x8000, 0, 212, false},
      {0x8080, 0, 20602, false},  // delete any before edit shape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g_EditToolState.m_dwMode = c.mode | TOOLMODE_ARROW_USED;
    g_EditToolState.LoadModeCursor(c.symbol);
    EXPECT_EQ(g_EditToolState.m_nCursorId, c.cursor);
    // Every tool cursor is one of the resources.
    ASSERT_NE(g_EditToolState.m_hCursor, nullptr);
    EXPECT_EQ(CursorId(g_EditToolState.m_hCursor), c.cursor);
    EXPECT_EQ((g_EditToolState.m_dwMode & TOOLMODE_ARROW_USED) != 0, c.arrowBit);
    EXPECT_EQ(g_EditToolState.m_nSymbol, c.symbol);
  }
}

TEST_F(EditToolStateTest, SetModeBitsKeepsWhatTheMaskLeavesOut) {
  g_EditToolState.m_dwMode = 0x7FFFF;
  g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, 0x8000);
  EXPECT_EQ(g_EditToolState.m_dwMode, 0x0007u | 0x4000u | 0x70000u | 0x8000u);
  EXPECT_FALSE(CEditToolState::IsExclusiveSymbol(16432));
  EXPECT_FALSE(CEditToolState::IsExclusiveSymbol(16415));
  EXPECT_FALSE(CEditToolState::IsExclusiveSymbol(16431));
  EXPECT_TRUE(CEditToolState::IsExclusiveSymbol(16403));
}

TEST_F(EditToolStateTest, FilledAndLineControllerViewsPutTheEditingToolAsideAndOthersBringItBack) {
  g_KVXViewSettings[view_settings::kControllerMode] = 0x21;  // tempo controller in the background
  g_EditToolState.m_dwMode = TOOLMODE_EDIT_SHAPE | TOOLMODE_INSERT | 0x20000;
  Check(16403);
  Check(16411);  // a beam symbol
  EXPECT_TRUE(ScoreApp().IsShapeEditingMode());
  for (BYTE display : {2, 3}) {
    SCOPED_TRACE(display);
    theApp.SetControllerDisplay(display);
    EXPECT_EQ(g_KVXViewSettings[view_settings::kControllerMode], 0x20 | display);
    EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0u);
    EXPECT_EQ(g_EditToolState.m_dwMode & 0x20000, 0x20000u);  // outside the mask
    EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);
    EXPECT_FALSE(ScoreApp().IsShapeEditingMode());
  }
  // The tool put aside before the first of the two views comes back, not the cleared one.
  EXPECT_EQ(g_EditToolState.m_nSavedSymbol, 16403u);
  theApp.SetControllerDisplay(1);
  EXPECT_EQ(g_KVXViewSettings[view_settings::kControllerMode], 0x21);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, TOOLMODE_EDIT_SHAPE | TOOLMODE_INSERT);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_RESTORING, 0u);
  EXPECT_TRUE(ScoreApp().IsShapeEditingMode());
  // The palette hook checks nothing: every symbol stays unchecked, and the cursor is the mode's.
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);
  EXPECT_EQ(g_EditToolState.m_nCursorId, 212u);
}

TEST_F(EditToolStateTest, PalettePositionsComeFromTheirResourceOnTheWorkArea) {
  g_EditToolState.LoadPalettePositions();
  // The headless work area starts at (0, 0): the positions stand as stored.
  const DWORD third = g_EditToolState.m_adwPalettePos[2];
  EXPECT_EQ(third & 0xFFF, 58u);
  EXPECT_EQ((third >> 12) & 0xFFF, 74u);
  EXPECT_EQ(third >> 24, 2u);
  EXPECT_EQ(g_EditToolState.m_adwPalettePos[1], 316u << 12 | 0x82u << 24);
  EXPECT_EQ(g_EditToolState.m_adwPalettePos[10], 488u | 74u << 12 | 2u << 24);
}

}  // namespace
