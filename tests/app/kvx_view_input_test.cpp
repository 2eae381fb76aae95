// The score view's mouse, keys and clipboard on a small score: the tracker, shape drags, band auto-scroll, the
// backup tick, the key table, page navigation, Copy and the view options.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/goto_dlg.h"
#include "app/kvx_doc.h"
#include "app/kvx_frame.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/notation_link.h"
#include "app/settings.h"
#include "notation/notation_services.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/clock/clock.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/menu.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "platform/imaging/imaging.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"
#include "tests/app/app_fixture.h"
#include "tests/app/kvx_view_input_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::TempDir;

constexpr UINT kShiftFlag = 0x04, kCtrlFlag = 0x08, kLeftFlag = 0x01;

// ---------------------------------------------------------------------------------------------------------------
// The tracker

TEST(DragTrackerTest, EachHandleMovesItsEdgesAndEveryKindButIdleTakesThePoint) {
  struct Case {
    int handle;
    RECT expect;
  };
  const Case cases[] = {{0, {10, 10, 20, 20}}, {1, {15, 20, 25, 30}}, {2, {25, 10, 20, 20}},  {3, {10, 10, 25, 20}},
                        {4, {10, 30, 20, 20}}, {5, {10, 10, 20, 30}}, {6, {25, 30, 20, 20}},  {7, {10, 10, 25, 30}},
                        {8, {10, 30, 25, 20}}, {9, {25, 10, 20, 30}}, {10, {10, 10, 25, 30}}, {11, {20, 20, 25, 30}},
                        {12, {10, 10, 20, 20}}};
  for (const Case& c : cases) {
    CDragTracker t;
    t.rc = RECT{10, 10, 20, 20};
    t.ptLast = POINT{20, 20};
    t.nHandle = c.handle;
    t.Track(25, 30);
    EXPECT_EQ(CRect(t.rc), CRect(c.expect)) << c.handle;
    EXPECT_EQ(CPoint(t.ptLast), c.handle == 0 ? CPoint(20, 20) : CPoint(25, 30)) << c.handle;
  }
}

TEST(DragTrackerTest, BeginAndEndNormaliseOrCollapseTheBand) {
  CDragTracker t;
  EXPECT_EQ(t.Begin(30, 40, nullptr, 0, 7), 7);  // kind 0 means the bottom-right corner from the point
  EXPECT_EQ(CRect(t.rc), CRect(30, 40, 30, 40));
  EXPECT_EQ(t.nUser, 7);
  t.Track(10, 5);
  EXPECT_TRUE(t.End());
  EXPECT_EQ(CRect(t.rc), CRect(10, 5, 30, 40));
  EXPECT_EQ(t.nHandle, 0);
  t.rc = RECT{1, 2, 3, 4};
  EXPECT_EQ(t.Begin(50, 60, nullptr, 5, 0), 5);  // kinds up to 9 keep the band
  EXPECT_EQ(CRect(t.rc), CRect(1, 2, 3, 4));
  t.Begin(50, 60, nullptr, 11, 0);  // above 9 it starts at the point
  EXPECT_EQ(CRect(t.rc), CRect(50, 60, 50, 60));
  t.rc = RECT{40, 20, 40, 90};  // no width
  EXPECT_FALSE(t.End());
  EXPECT_EQ(CRect(t.rc), CRect(40, 20, 40, 20));
}

// ---------------------------------------------------------------------------------------------------------------
// Keys

TEST_F(ScoreViewInputTest, SingleKeysPostTheirCommandsWithoutAControlWindow) {
  struct Case {
    UINT key;
    bool shift, ctrl;
    UINT command;  // 0: nothing posted
  };
  const Case cases[] = {{'1', false, false, 16401}, {'9', false, false, 16400}, {0x65, false, false, 16405},
                        {'A', false, false, 32850}, {'O', false, false, 32855}, {'Z', false, false, 32879},
                        {'E', false, false, 0},     {'3', true, false, 16425},  {'6', true, false, 16428},
                        {'7', true, false, 0},      {'2', false, true, 16418},  {'3', false, true, 16416},
                        {'4', false, true, 0},      {'1', true, true, 16423}};
  for (const Case& c : cases) {
    platform::clock::SetKeyDown(VK_SHIFT, c.shift);
    platform::clock::SetKeyDown(VK_CONTROL, c.ctrl);
    m_view->SendMessage(WM_KEYDOWN, c.key, 0);
    const auto posted = PostedCommands();
    if (c.command) {
      ASSERT_EQ(posted.size(), 1u) << c.key;
      EXPECT_EQ(posted[0].first, c.command) << c.key;
      EXPECT_EQ(posted[0].second, 0) << c.key;
    } else {
      EXPECT_TRUE(posted.empty()) << c.key << " posted " << (posted.empty() ? 0 : posted[0].first);
    }
  }
  platform::clock::ReleaseAllKeys();
  EXPECT_EQ(CKVXView::KeyCommand('Y', FALSE, FALSE), 32901u);
  EXPECT_EQ(CKVXView::KeyCommand('E', FALSE, FALSE), 0u);
}

TEST_F(ScoreViewInputTest, AKeysCommandIsDroppedByTheRouteWhileItIsDisabled) {
  // 'I' posts the barline symbol 16456; the palette command takes the focus to the view when it runs.
  CWnd* elsewhere = m_view->GetParentFrame();
  for (BYTE flags : {BYTE(0x00), BYTE(0x40)}) {
    g_abPaletteSymbolFlags[16456 - ID_PALETTE_FIRST] = flags;
    elsewhere->SetFocus();
    m_view->SendMessage(WM_KEYDOWN, 'I', 0);
    Pump();
    EXPECT_EQ(CWnd::GetFocus() == m_view, flags != 0) << int(flags);
  }
}

TEST_F(ScoreViewInputTest, PageDownOnTheLastPageDoesNothingAlsoWithCtrl) {
  int asked = 0;
  static int* s_asked;
  s_asked = &asked;
  CKVXView::s_pfnGoToDialog = [](CWnd*, CKVXView::GoToRequest*) -> BOOL {
    ++*s_asked;
    return FALSE;
  };
  RowTo(0, 1, 1, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  ASSERT_EQ(LOWORD(GetScorePartIndex(m_root, m_view->m_nRow)), 1);
  ASSERT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 1);
  for (bool ctrl : {false, true}) {
    platform::clock::SetKeyDown(VK_CONTROL, ctrl);
    m_view->SendMessage(WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, 0)), 1) << ctrl;
    EXPECT_EQ(LOWORD(GetPageIndex(m_root, 0)), 1) << ctrl;
  }
  platform::clock::ReleaseAllKeys();
  EXPECT_EQ(asked, 0);
  CCmdUI ui;
  ui.m_nID = ID_NEXT_PAGE;
  ui.DoUpdate(m_view, TRUE);
  EXPECT_FALSE(ui.m_bEnabled);
  // From the page before, Next Page goes on to the next score part's first page, first system and stave.
  RowTo(0, 0, 1, 1, 1);
  m_view->OnUpdate(nullptr, 0, nullptr);
  m_view->SendMessage(WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, 0)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, 0)), 0);
  EXPECT_EQ(LOWORD(GetSystemIndex(m_root, 0)), 0);
  EXPECT_EQ(LOWORD(GetStaveIndex(m_root, 0)), 0);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 0);
}

TEST_F(ScoreViewInputTest, PreviousPageLandsOnTheLastStaveAndShowsThePagesBottomOrWithShiftItsTop) {
  AtFullSize();
  for (bool shift : {false, true}) {
    RowTo(0, 1, 0, 0, 0);
    m_view->OnUpdate(nullptr, 0, nullptr);
    platform::clock::SetKeyDown(VK_SHIFT, shift);
    m_view->SendMessage(WM_COMMAND, ID_PREVIOUS_PAGE, 0);
    platform::clock::ReleaseAllKeys();
    EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, 0)), 0) << shift;
    EXPECT_EQ(LOWORD(GetPageIndex(m_root, 0)), 1) << shift;
    EXPECT_EQ(LOWORD(GetSystemIndex(m_root, 0)), 1) << shift;
    EXPECT_EQ(LOWORD(GetStaveIndex(m_root, 0)), 1) << shift;
    EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 1) << shift;
    CRect client;
    m_view->GetClientRect(&client);
    const int bottom = m_view->GetDeviceExtent().cy - client.Height();
    ASSERT_GT(bottom, 0);
    EXPECT_EQ(m_view->GetDeviceScrollPos().y, shift ? 0 : bottom) << shift;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The mouse

TEST_F(ScoreViewDragTest, AShapeDragMovesTheColumnAndRepaintsItsOldAndNewPlaces) {
  const std::string before = StaveDump();
  const CPoint at = StemPoint();
  Mouse(WM_LBUTTONDOWN, kLeftFlag, at.x, at.y);
  ASSERT_TRUE(m_score->IsDragging());
  platform::clock::SetKeyDown(VK_LBUTTON, true);
  m_view->ValidateRect(nullptr);
  Mouse(WM_MOUSEMOVE, kLeftFlag, at.x + 100, at.y);
  // The move repaints the column where it was and where it is now, not the whole pane.
  RECT moved;
  ASSERT_TRUE(m_view->GetUpdateRect(&moved, FALSE));
  CRect client;
  m_view->GetClientRect(&client);
  const CRect m(moved);
  EXPECT_NE(m, client);
  EXPECT_TRUE(m.PtInRect(at)) << m.left << "," << m.top << "," << m.right << "," << m.bottom;
  EXPECT_TRUE(m.PtInRect(CPoint(at.x + 100, at.y))) << m.left << "," << m.top << "," << m.right << "," << m.bottom;
  m_view->ValidateRect(nullptr);
  Mouse(WM_LBUTTONUP, 0, at.x + 100, at.y);
  platform::clock::ReleaseAllKeys();
  EXPECT_FALSE(m_score->IsDragging());
  // The column moved by the drag's distance (the stave dump shows it at x + 100).
  const std::string after = StaveDump();
  EXPECT_NE(before.find("vrte x=396 "), std::string::npos) << before;
  EXPECT_NE(after.find("vrte x=496 "), std::string::npos) << after;
  EXPECT_TRUE(m_doc->IsModified());
  // A dropped column reports no area of its own, so the release repaints the whole pane.
  RECT update;
  ASSERT_TRUE(m_view->GetUpdateRect(&update, FALSE));
  EXPECT_EQ(CRect(update), client);
}

TEST_F(ScoreViewDragTest, AReleaseOutsideTheWindowEndsTheDragAtTheNextMove) {
  const std::string before = StaveDump();
  const CPoint at = StemPoint();
  Mouse(WM_LBUTTONDOWN, kLeftFlag, at.x, at.y);
  ASSERT_TRUE(m_score->IsDragging());
  platform::clock::SetKeyDown(VK_LBUTTON, true);
  Mouse(WM_MOUSEMOVE, kLeftFlag, at.x + 300, at.y);
  EXPECT_TRUE(m_score->IsDragging());
  // The button came up elsewhere: the next move, without the button, drops the column.
  platform::clock::ReleaseAllKeys();
  Mouse(WM_MOUSEMOVE, 0, at.x + 300, at.y);
  EXPECT_FALSE(m_score->IsDragging());
  EXPECT_NE(StaveDump(), before);
  EXPECT_TRUE(m_doc->IsModified());
}

TEST_F(ScoreViewInputTest, ClicksInTheInsertChangeAndDeleteModesChangeNothing) {
  AtFullSize();
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  m_doc->SetModifiedFlag(FALSE);
  const std::string before = StaveDump();
  g_abPaletteSymbolFlags[16403 - ID_PALETTE_FIRST] |= PALETTE_ON_PALETTE | PALETTE_CHECKED | PALETTE_ENABLED;
  ASSERT_EQ(g_EditToolState.GetCheckedSymbol(), 16403u);
  m_score->m_nShapeEditState = 1;  // edit shape: a click on nothing grabs nothing
  for (DWORD mode : {0x10u, 0x20u, 0x40u, 0x80u, 0x1000u, 0x2000u, 0x8000u}) {
    g_EditToolState.m_dwMode = mode;
    Mouse(WM_LBUTTONDOWN, kLeftFlag, 500, 30);
    Mouse(WM_LBUTTONUP, 0, 500, 30);
    EXPECT_EQ(StaveDump(), before) << mode;
    EXPECT_FALSE(m_doc->IsModified()) << mode;
  }
}

// The in-place text editor never starts here: with the text or the lyric tool checked and a click in insert or
// change mode, no edit begins, keys keep posting their commands, the frame's route sees them, and typed characters
// change nothing.
TEST_F(ScoreViewInputTest, WithTheTextToolsNoEditStartsAndKeysAndCharactersTakeTheirUsualWay) {
  AtFullSize();
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  m_doc->SetModifiedFlag(FALSE);
  const std::string before = StaveDump();
  for (UINT tool : {16529u, 16530u}) {
    SCOPED_TRACE(tool);
    ResetEditToolStateForTests();
    g_abPaletteSymbolFlags[tool - ID_PALETTE_FIRST] |= PALETTE_ON_PALETTE | PALETTE_CHECKED | PALETTE_ENABLED;
    ASSERT_EQ(g_EditToolState.GetCheckedSymbol(), tool);
    for (DWORD mode : {0x10u, 0x20u}) {
      g_EditToolState.m_dwMode = mode;
      Mouse(WM_LBUTTONDOWN, kLeftFlag, 500, 30);
      Mouse(WM_LBUTTONUP, 0, 500, 30);
      EXPECT_FALSE(m_score->m_editor.IsEditing()) << mode;
    }
    MSG key{m_view->m_hWnd, WM_KEYDOWN, 'A', 0};
    EXPECT_FALSE(m_view->PreTranslateMessage(&key));
    m_view->SendMessage(WM_KEYDOWN, 'A', 0);
    const auto posted = PostedCommands();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, 32850u);
    MSG ch{m_view->m_hWnd, WM_CHAR, 'x', 0};
    EXPECT_FALSE(m_view->PreTranslateMessage(&ch));
    m_view->SendMessage(WM_CHAR, 'x', 0);
    EXPECT_EQ(StaveDump(), before);
    EXPECT_FALSE(m_doc->IsModified());
  }
}

TEST_F(ScoreViewInputTest, TheZoomToolStopsAtBothEndsOfTheTable) {
  g_EditToolState.m_dwMode = 0x800;
  struct Case {
    int from;
    UINT message, flags;
    int expect;
  };
  for (const Case& c : {Case{11, WM_LBUTTONDOWN, kLeftFlag, 11}, Case{0, WM_RBUTTONDOWN, 0x02, 0},
                        Case{5, WM_LBUTTONDOWN, kLeftFlag, 6}, Case{5, WM_RBUTTONDOWN, 0x02, 4}}) {
    m_view->SetZoomIndex(c.from, nullptr, nullptr);
    Mouse(c.message, c.flags, 100, 100);
    EXPECT_EQ(m_view->m_nZoomIndex, c.expect) << c.from;
  }
}

TEST_F(ScoreViewInputTest, CtrlClickTakesTheInsertToolOnlyWithoutShift) {
  m_score->m_nShapeEditState = 0;
  g_EditToolState.m_dwMode = 0x40;
  Mouse(WM_LBUTTONDOWN, kCtrlFlag | kShiftFlag | kLeftFlag, 200, 100);
  Mouse(WM_LBUTTONUP, kCtrlFlag | kShiftFlag, 200, 100);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x40u);
  Mouse(WM_LBUTTONDOWN, kCtrlFlag | kLeftFlag, 200, 100);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x10u);
  // In change mode the mode stays.
  g_EditToolState.m_dwMode = 0x20;
  Mouse(WM_LBUTTONDOWN, kCtrlFlag | kLeftFlag, 200, 100);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x20u);
}

TEST_F(ScoreViewInputTest, TheActiveStaveFollowsAPagePointAndReportsTheAreaToRepaint) {
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  RECT area;
  // Staves are 64 high at y = system x 500 + stave x 120, from x 100 to 2100.
  ASSERT_TRUE(m_view->SetActiveStaveAtPoint(500, 150, &area));
  EXPECT_EQ(LOWORD(GetStaveIndex(m_root, 0)), 1);
  EXPECT_EQ(LOWORD(GetSystemIndex(m_root, 0)), 0);
  // Old and new staves, down to the bottom of the stave after the new one (system 1's first, 500 + 64), from
  // the page top (the old one was the page's first), enlarged by twice the old height.
  EXPECT_EQ(CRect(area), CRect(100 - 128, 0 - 128, 2100 + 128, 564 + 128));
  EXPECT_FALSE(m_view->SetActiveStaveAtPoint(500, 150, &area));  // the same stave
  EXPECT_FALSE(m_view->SetActiveStaveAtPoint(500, 90, &area));   // between staves
  // Row 0 on another page comes to the view's page, its first stave, and the whole pane repaints.
  RowTo(0, 1, 1, 1, 1);
  ASSERT_TRUE(m_view->SetActiveStaveAtPoint(500, 150, &area));
  EXPECT_TRUE(CRect(area).IsRectEmpty());
  EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, 0)), 0);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, 0)), 0);
  EXPECT_EQ(LOWORD(GetStaveIndex(m_root, 0)), 0);
}

TEST_F(ScoreViewInputTest, GoToTakesTheRowToTheChosenScorePartOrPage) {
  static CKVXView::GoToRequest s_seen;
  static int s_kind, s_value;
  CKVXView::s_pfnGoToDialog = [](CWnd*, CKVXView::GoToRequest* r) -> BOOL {
    s_seen = *r;
    r->bNewView = FALSE;  // as the dialog gives it back: its check box is hidden
    r->nKind = s_kind;
    r->aValue[s_kind] = s_value;
    return TRUE;
  };
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  s_kind = 1, s_value = 2;
  m_view->SendMessage(WM_COMMAND, ID_GO_TO, 0);
  EXPECT_EQ(s_seen.aMax[0], 2);
  EXPECT_EQ(s_seen.aValue[1], 1);
  EXPECT_EQ(s_seen.aMax[1], 2);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, 0)), 1);
  s_kind = 0, s_value = 2;
  m_view->SendMessage(WM_COMMAND, ID_GO_TO, 0);
  EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, m_view->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 0);
  EXPECT_EQ(LOWORD(GetScorePartIndex(m_root, 0)), 1);
}

TEST_F(ScoreViewInputTest, GoToAMeasureShowsItsBarlineWithAStaveHeightOfRoom) {
  AtFullSize();
  // Measure 5 ends at a barline of page 2, system 2.
  RowTo(0, 0, 1, 1, 0);
  const int bar = kelvo::testing::InsertRecordAt(m_root, 0, 900, REC_BARL);
  ASSERT_GE(bar, 0);
  BYTE* r = RowStave(m_root, 0) + stv::kRecords + bar;
  StoreLE16(r + 20, 5);
  StaveRecord::SetBox(r, 900, 0, 904, 64);
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  static CKVXView::GoToRequest s_seen;
  CKVXView::s_pfnGoToDialog = [](CWnd*, CKVXView::GoToRequest* req) -> BOOL {
    s_seen = *req;
    req->bNewView = FALSE;
    req->nKind = 2;
    req->aValue[2] = 5;
    return TRUE;
  };
  m_view->SendMessage(WM_COMMAND, ID_GO_TO, 0);
  EXPECT_EQ(s_seen.aMax[2], 5);  // the last measure of the score part
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetSystemIndex(m_root, 0)), 1);  // row 0 took the measure's stave; the view keeps its page
  EXPECT_EQ(LOWORD(GetStaveIndex(m_root, 0)), 0);
  // The stave starts at (100, 500) and is 64 high: the barline's corner less 64 is (936, 436).
  EXPECT_EQ(CPoint(m_view->GetDeviceScrollPos()), CPoint(936, 436));
}

TEST_F(ScoreViewInputTest, GoToAsksTheGoToDialogAndNeverOpensANewViewFromIt) {
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  g_nGoToKind = GOTO_PART;
  m_agent.Expect("Dialog", "Go To", kelvo::testing::Press(IDOK, {"type:1152=2"}));
  m_view->SendMessage(WM_COMMAND, ID_GO_TO, 0);
  EXPECT_TRUE(m_agent.AllAnswered());
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 1);  // the dialog opens on the page kind
  EXPECT_EQ(m_doc->CountViews(nullptr), 1);                    // its new-view box is hidden, so never ticked
  // Ctrl+Page Down runs Go To; Cancel changes nothing.
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  m_agent.Expect("Dialog", "Go To", kelvo::testing::Press(IDCANCEL));
  platform::clock::SetKeyDown(VK_CONTROL, true);
  m_view->SendMessage(WM_KEYDOWN, VK_NEXT, 0);
  platform::clock::ReleaseAllKeys();
  EXPECT_TRUE(m_agent.AllAnswered());
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, m_view->m_nRow)), 0);
}

TEST_F(ScoreViewInputTest, GoToWithTheNewViewOptionOpensASecondFrameOnTheOtherRow) {
  CKVXView::s_pfnGoToDialog = [](CWnd*, CKVXView::GoToRequest* req) -> BOOL {
    EXPECT_TRUE(req->bNewView);  // preset: the document has one view
    req->nKind = 1;
    req->aValue[1] = 2;
    return TRUE;
  };
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  const int ownRow = m_view->m_nRow;
  m_view->SendMessage(WM_COMMAND, ID_GO_TO, 0);
  EXPECT_EQ(m_doc->CountViews(nullptr), 2);
  CKVXView* other = nullptr;
  POSITION pos = m_doc->GetFirstViewPosition();
  while (CView* v = m_doc->GetNextView(pos))
    if (auto* kv = dynamic_cast<CKVXView*>(v); kv && kv->GetParentFrame() != m_view->GetParentFrame()) other = kv;
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->m_nRow, ownRow);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, other->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(m_root, ownRow)), 0);  // this view stays where it was
}

TEST_F(ScoreViewInputTest, ReleasingShiftRestoresATemporaryRestOnlyWithTheShiftBit) {
  g_abPaletteSymbolFlags[16425 - ID_PALETTE_FIRST] |= PALETTE_ON_PALETTE | PALETTE_CHECKED | PALETTE_ENABLED;
  g_EditToolState.m_dwSavedMode = 0x20;
  g_EditToolState.m_dwMode = 0x10;
  m_view->SendMessage(WM_KEYUP, VK_SHIFT, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode, 0x10u);  // no Shift bit: nothing
  g_EditToolState.m_dwMode = 0x18;
  m_view->SendMessage(WM_KEYUP, VK_SHIFT, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x20u);
}

TEST_F(ScoreViewInputTest, TheDragFrameIsDrawnInDeviceUnitsAndMovesByErasingTheOldOne) {
  auto image = std::make_shared<platform::gdi::RasterImage>(60, 60, 24, RGB(255, 255, 255));
  CDC dc;
  dc.AttachImage(image);
  dc.SetViewportOrg(-10, -10);  // logical (10, 10) is device (0, 0)
  const auto blank = *image;
  m_view->DrawBandFrame(RECT{40, 40, 20, 20}, &dc, nullptr);  // normalised first
  // The halftone border, 4 pixels wide, lies on device (10, 10) - (30, 30).
  int inBorder = 0, elsewhere = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool changed = image->Get(x, y) != RGB(255, 255, 255);
      const bool border = CRect(10, 10, 30, 30).PtInRect(CPoint(x, y)) && !CRect(14, 14, 26, 26).PtInRect(CPoint(x, y));
      (border ? inBorder : elsewhere) += changed;
    }
  EXPECT_GT(inBorder, 50);
  EXPECT_EQ(elsewhere, 0);
  // Moving it is the same as taking the old one away and drawing the new one.
  const RECT old{20, 20, 40, 40};
  m_view->DrawBandFrame(RECT{25, 25, 45, 45}, &dc, &old);
  CDC check;
  auto expectImage = std::make_shared<platform::gdi::RasterImage>(blank);
  check.AttachImage(expectImage);
  check.DrawDragRect(CRect(15, 15, 35, 35), CSize(4, 4), nullptr, CSize(4, 4));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(image->Get(x, y), expectImage->Get(x, y)) << x << "," << y;
  m_view->DrawBandFrame(RECT{25, 25, 45, 45}, &dc, nullptr);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) ASSERT_EQ(image->Get(x, y), blank.Get(x, y)) << x << "," << y;
}

TEST_F(ScoreViewInputTest, ASelectBandIsTrackedInXorShownInTheStatusBarAndKeptForCopy) {
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  auto* frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
  ASSERT_NE(frame, nullptr);
  CStatusBar* status = frame->GetStatusBar();
  g_EditToolState.m_dwMode = 0x100;
  Mouse(WM_LBUTTONDOWN, kLeftFlag, 10, 10);
  EXPECT_EQ(g_EditToolState.m_dwMode & 0x300u, 0x300u);  // the band is shown from now on
  EXPECT_EQ(m_view->m_nClickKind, 17);
  EXPECT_EQ(m_view->m_tracker.nHandle, 7);
  Mouse(WM_MOUSEMOVE, kLeftFlag, 60, 40);
  // The band in page units: (40, 40) and 200 x 120 (the sign is 0xD7 of Windows-1252).
  EXPECT_EQ(status->GetPaneText(kPositionPane), CString("40,40"));
  EXPECT_EQ(status->GetPaneText(kSizePane), CString("200\xD7"
                                                    "120"));
  Mouse(WM_LBUTTONUP, 0, 60, 40);
  EXPECT_EQ(m_view->m_tracker.nHandle, 0);
  const CPoint o(m_view->GetExtraScrollOffset());
  EXPECT_EQ(CRect(m_view->m_tracker.rc), CRect(10 + o.x, 10 + o.y, 60 + o.x, 40 + o.y));  // kept after release
  EXPECT_EQ(status->GetPaneText(kSizePane), CString("2550\xD7"
                                                    "3300"));  // the page again
  EXPECT_EQ(m_view->m_nClickKind, 0);
  CCmdUI ui;
  ui.m_nID = 57634;
  ui.DoUpdate(m_view, TRUE);
  EXPECT_TRUE(ui.m_bEnabled);
}

TEST_F(ScoreViewInputTest, ADragFrameBandPastTheRightEdgeAsksToScrollAndEachMoveStopsTheTimer) {
  AtFullSize();
  // A clock that moves on at every reading, so a timer of period 0 is due whenever the queue is looked at.
  static DWORD s_ticks;
  s_ticks = GetTickCount();
  platform::clock::SetTickSource([] { return ++s_ticks; });
  m_view->m_nClickKind = 15;  // a drag-frame band (tuplets, slurs)
  m_view->m_tracker.Begin(100, 100, m_view, 0, 0);
  m_view->m_bDragFrameShown = 1;
  CRect client;
  m_view->GetClientRect(&client);
  Pump();
  Mouse(WM_MOUSEMOVE, kLeftFlag, client.right + 50, 200);
  MSG msg;
  CWnd* parent = m_view->GetParent();
  ASSERT_TRUE(PeekMessage(&msg, parent->m_hWnd, WM_HSCROLL, WM_HSCROLL, PM_REMOVE));
  EXPECT_EQ(LOWORD(msg.wParam), SB_THUMBTRACK);
  EXPECT_EQ(static_cast<int>(HIWORD(msg.wParam)), m_view->GetScrollPos(SB_HORZ) + 50);
  EXPECT_EQ(m_view->m_bDragFrameShown, 0);
  EXPECT_EQ(CPoint(m_view->m_ptAutoScroll), CPoint(client.right + 50, 200));
  // Timer 2 fires at once (period 0); a move inside the window kills it.
  EXPECT_TRUE(PeekMessage(&msg, m_view->m_hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, kAutoScrollTimer);
  // The ticks scroll on to the horizontal limit; there the frame is shown again and the timer stops.
  Pump();
  EXPECT_EQ(m_view->GetScrollPos(SB_HORZ), m_view->GetScrollLimit(SB_HORZ));
  EXPECT_GT(m_view->GetScrollPos(SB_HORZ), 0);
  EXPECT_EQ(m_view->m_bDragFrameShown, 1);
  EXPECT_FALSE(PeekMessage(&msg, m_view->m_hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE) && msg.wParam == kAutoScrollTimer);
  EXPECT_EQ(CRect(m_view->m_tracker.rc).right, m_view->ClientToDevice(CPoint(client.right + 50, 0)).x);
  Mouse(WM_MOUSEMOVE, kLeftFlag, 300, 200);
  EXPECT_FALSE(PeekMessage(&msg, m_view->m_hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE) && msg.wParam == kAutoScrollTimer);
  EXPECT_EQ(m_view->m_bDragFrameShown, 1);
  EXPECT_EQ(CRect(m_view->m_tracker.rc).BottomRight(), m_view->ClientToDevice(CPoint(300, 200)));
  m_view->m_tracker.End();
  platform::clock::SetTickSource(nullptr);
}

TEST_F(ScoreViewInputTest, TheBackupTickComesEvery30Seconds) {
  // A view made at tick 0 asks for a backup 30,000 ms later; the score has enough changes for one.
  DWORD now = 0;
  static DWORD* s_now;
  s_now = &now;
  platform::clock::SetTickSource([] { return *s_now; });
  m_doc->OnCloseDocument();
  m_doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(m_dir.File("input.kvx").c_str()));
  ASSERT_NE(m_doc, nullptr);
  m_doc->m_pScore->m_nChanges = 1000;
  g_strLastAutoSavedFile = "";
  now = 29999;
  theApp.PumpUntilIdle(1000);
  EXPECT_EQ(g_strLastAutoSavedFile, CString(""));
  now = 30000;
  theApp.PumpUntilIdle(1000);
  EXPECT_EQ(g_strLastAutoSavedFile, m_doc->GetPathName());
  platform::clock::SetTickSource(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Copy

TEST_F(ScoreViewInputTest, CopyAtAQuarterGivesThePageAtFullSizeCutToTheBandInBlackAndWhite) {
  // Page mode at 25 % (the view's start zoom), the option of a scaled copy off.
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  SetViewDisplayBits(GetViewDisplayBits() & ~0x8000u);
  RowTo(0, 0, 0, 0, 0);
  m_view->OnUpdate(nullptr, 0, nullptr);
  g_EditToolState.m_dwMode = 0x100;
  g_EditToolState.m_dwSavedMode = 0x20;
  m_view->m_tracker.rc = RECT{20, 5, 120, 55};  // device pixels at 25 %
  m_view->SendMessage(WM_COMMAND, 57634, 0);
  const std::string dib = platform::framework::ClipboardBytes(CF_DIB);
  ASSERT_GE(dib.size(), 48u);
  const BYTE* p = reinterpret_cast<const BYTE*>(dib.data());
  EXPECT_EQ(static_cast<int>(LoadLE32(p + 4)), 400);
  EXPECT_EQ(std::abs(static_cast<int>(LoadLE32(p + 8))), 200);
  EXPECT_EQ(LoadLE16(p + 14), 1);
  // The same area drawn at 1:1 as score-render draws it, every colour but white as black.
  int black = 0;
  EXPECT_EQ(DibMismatchesWithPage(dib, CSize(2550, 3300), 80, 20, 400, 200, &black), 0);
  EXPECT_GT(black, 100);  // the band holds stave lines
  // The band is used up and the tool mode is back.
  EXPECT_TRUE(CRect(m_view->m_tracker.rc).IsRectEmpty());
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x20u);
}

TEST_F(ScoreViewInputTest, CopyOfABandTooLargeForABitmapStopsQuietly) {
  m_view->SendMessage(WM_COMMAND, ID_SCROLL_VERTICAL, 0);
  Pump();
  ASSERT_EQ(m_view->m_nScrollMode, SCROLLMODE_VERTICAL);
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  g_EditToolState.m_dwMode = 0x300;
  g_EditToolState.m_dwSavedMode = 0x10;
  SetViewDisplayBits(GetViewDisplayBits() & ~0x8000u);  // page units at 1:1
  // 3,000 x 20,000 device pixels at 25 % are 12,000 x 80,000 page units: more than the platform's bitmaps hold.
  const RECT huge{0, 0, 3000, 20000};
  m_view->m_tracker.rc = huge;
  m_view->SendMessage(WM_COMMAND, 57634, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_EQ(CRect(m_view->m_tracker.rc), CRect(huge));
  EXPECT_EQ(g_EditToolState.m_dwMode, 0x300u);
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
  // A band of a sound size in the strip copies.
  m_view->m_tracker.rc = RECT{10, 10, 60, 40};
  m_view->SendMessage(WM_COMMAND, 57634, 0);
  const std::string dib = platform::framework::ClipboardBytes(CF_DIB);
  ASSERT_GE(dib.size(), 40u);
  EXPECT_EQ(static_cast<int>(LoadLE32(reinterpret_cast<const BYTE*>(dib.data()) + 4)), 200);  // 50 x 4
}

TEST_F(ScoreViewInputTest, CopyWithMarkedSymbolsDoesNothingThoughEnabled) {
  m_view->m_tracker.rc = RECT{20, 5, 120, 55};
  m_score->m_nMarkCount = 1;
  CCmdUI ui;
  ui.m_nID = 57634;
  ui.DoUpdate(m_view, TRUE);
  EXPECT_TRUE(ui.m_bEnabled);
  m_view->SendMessage(WM_COMMAND, 57634, 0);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  m_score->m_nMarkCount = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Selection and options

TEST_F(ScoreViewInputTest, SelectTwiceReturnsToTheModeBeforeOrToInsert) {
  g_EditToolState.m_dwMode = 0x20;
  m_view->SendMessage(WM_COMMAND, 32855, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x100u);
  m_view->SendMessage(WM_COMMAND, 32855, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x20u);
  g_EditToolState.m_dwMode = 0x100;
  g_EditToolState.m_dwSavedMode = 0x100;
  m_view->SendMessage(WM_COMMAND, 32855, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x10u);
  // From edit shape, Select ends the document's shape editing too.
  g_EditToolState.m_dwMode = 0x8000;
  m_score->m_nShapeEditState = 1;
  m_view->SendMessage(WM_COMMAND, 32855, 0);
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x100u);
  EXPECT_EQ(m_score->m_nShapeEditState, 0);
}

TEST_F(ScoreViewInputTest, TheOptionCommandsSetTheirBitsAndStates) {
  struct Case {
    UINT command;
    BYTE before, after;
  };
  for (const Case& c : {Case{210, 0x00, 0x03}, Case{211, 0x03, 0x01}, Case{212, 0x03, 0x02}, Case{213, 0x03, 0x13},
                        Case{213, 0x13, 0x03}}) {
    g_KVXViewSettings[102] = c.before;
    m_view->SendMessage(WM_COMMAND, c.command, 0);
    EXPECT_EQ(g_KVXViewSettings[102], c.after) << c.command;
  }
  CCmdUI check;
  check.m_nID = 213;
  g_KVXViewSettings[102] = 0x03;
  check.DoUpdate(m_view, TRUE);
  EXPECT_EQ(check.m_nCheck, 1);  // checked while bit 4 is clear
  m_view->SendMessage(WM_COMMAND, 116, 0);
  EXPECT_EQ(GetViewDisplayBits() & 3u, 1u);
  m_view->SendMessage(WM_COMMAND, 32943, 0);
  EXPECT_EQ((GetViewDisplayBits() >> 2) & 3u, 3u);
  for (UINT id : {32858u, 32860u, 32859u}) {
    m_view->SendMessage(WM_COMMAND, id, 0);
    EXPECT_EQ(g_KVXViewSettings[2], id == 32858 ? 0 : id == 32860 ? 1 : 2);
  }
}

TEST_F(ScoreViewInputTest, BackgroundColoursEditTheirSlotsAndShiftCtrlTakesTheInkAndSymbolColours) {
  struct Case {
    UINT command;
    bool shiftCtrl;
    int slot;
  };
  for (const Case& c : {Case{32931, false, 0}, Case{32932, false, 1}, Case{32931, true, 2}, Case{32932, true, 3}}) {
    const int beeps = platform::clock::BeepCount();
    platform::clock::SetKeyDown(VK_SHIFT, c.shiftCtrl);
    platform::clock::SetKeyDown(VK_CONTROL, c.shiftCtrl);
    platform::ui::Answer chosen = kelvo::testing::Press(IDOK);
    chosen.fields["color"] = "336699";
    m_agent.Expect("Color", "", chosen);
    m_view->SendMessage(WM_COMMAND, c.command, 0);
    platform::clock::ReleaseAllKeys();
    EXPECT_EQ(LoadLE32(g_KVXViewSettings + 4 + 4 * c.slot), RGB(0x33, 0x66, 0x99)) << c.command << c.shiftCtrl;
    EXPECT_EQ(platform::clock::BeepCount() - beeps, c.shiftCtrl ? 1 : 0);
    StoreLE32(g_KVXViewSettings + 4 + 4 * c.slot, RGB(1, 2, 3));
  }
  // A cancelled dialog changes nothing.
  m_agent.Expect("Color", "", kelvo::testing::Press(IDCANCEL));
  m_view->SendMessage(WM_COMMAND, 32931, 0);
  EXPECT_EQ(LoadLE32(g_KVXViewSettings + 4), RGB(1, 2, 3));
  EXPECT_TRUE(m_agent.AllAnswered());
}

TEST_F(ScoreViewInputTest, PaletteCommandsTakeTheirStatesFromTheSymbolFlags) {
  struct Case {
    BYTE flags;
    BOOL enabled;
    int check;
  };
  for (const Case& c : {Case{0x60, TRUE, 1}, Case{0x40, TRUE, 0}, Case{0x20, FALSE, 0}, Case{0x00, FALSE, 0}}) {
    g_abPaletteSymbolFlags[16425 - ID_PALETTE_FIRST] = c.flags;
    CCmdUI ui;
    ui.m_nID = 16425;
    ui.DoUpdate(m_view, TRUE);
    EXPECT_EQ(ui.m_bEnabled, c.enabled) << int(c.flags);
    EXPECT_EQ(ui.m_nCheck, c.check) << int(c.flags);
  }
}

TEST_F(ScoreViewInputTest, TheClientAreaShowsTheToolCursor) {
  g_EditToolState.m_hCursor = LoadStandardCursor(IDC_CROSS);
  ::SetCursor(nullptr);
  EXPECT_TRUE(m_view->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_view->m_hWnd), MAKELPARAM(HTCLIENT, 0)));
  EXPECT_EQ(GetCursor(), g_EditToolState.m_hCursor);
}

TEST_F(ScoreViewInputTest, CutAndDeleteOfMarkedSymbolsGoToHooksThatRefuse) {
  m_score->m_nMarkCount = 2;
  m_doc->SetModifiedFlag(FALSE);
  for (UINT id : {57635u, 57632u}) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(m_view, TRUE);
    EXPECT_TRUE(ui.m_bEnabled) << id;
    m_view->SendMessage(WM_COMMAND, id, 0);
    EXPECT_FALSE(m_doc->IsModified()) << id;
  }
  m_score->m_nMarkCount = 0;
  CCmdUI cut;
  cut.m_nID = 57635;
  cut.DoUpdate(m_view, TRUE);
  EXPECT_FALSE(cut.m_bEnabled);
  // Outside an in-place edit Paste does nothing and keeps its state; Replace likewise.
  m_view->SendMessage(WM_COMMAND, 57637, 0);
  EXPECT_FALSE(m_doc->IsModified());
}

TEST_F(ScoreViewInputTest, VoiceItemsAreOwnerDrawnWithTheirNumberAndCheckMark) {
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_OWNERDRAW, 901, reinterpret_cast<const char*>(static_cast<DWORD_PTR>(1)));
  menu.AppendMenu(MF_OWNERDRAW | MF_CHECKED, 902, reinterpret_cast<const char*>(static_cast<DWORD_PTR>(2)));
  m_agent.Expect("PopupMenu", "", kelvo::testing::Press(0));
  menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, m_view);
  ASSERT_FALSE(m_agent.Asked().empty());
  const auto& q = m_agent.Asked().back();
  // (No command of the view handles these ids, so the menu shows them disabled.)
  EXPECT_EQ(q.fields.at("item0"), "901 grayed Voice 1");
  EXPECT_EQ(q.fields.at("item1"), "902 grayed Voice 2");
  const auto picture = menu.DrawOwnerDrawnItems(m_view);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 64);
  EXPECT_EQ(picture->Height(), 2 * GetSystemMetrics(SM_CYMENU));
  // The colour square at the right end shows voice 2's colour (slot 17).
  const int h = GetSystemMetrics(SM_CYMENU);
  EXPECT_EQ(picture->Get(64 - h / 2, h + h / 2), LoadLE32(g_KVXViewSettings + 4 + 4 * 17));
}

}  // namespace
