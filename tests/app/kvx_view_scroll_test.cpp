// The score view's scrolling in units, scroll modes, zoom and the Zoom Window link.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "platform/framework/wnd.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/kvx_view_fixture.h"

namespace {

using kelvo::testing::CompareArea;
using kelvo::testing::FixturePath;
using kelvo::testing::ScoreViewTest;
using kelvo::testing::StripPage;

// -- Units -----------------------------------------------------------------------------------------------------------

class ScrollUnitsTest : public ScoreViewTest {
 protected:
  void SetUp() override {
    ScoreViewTest::SetUp();
    Open(FixturePath("pages/notes-300.kvx"));
    SizeClient(1000, 600);
    SetZoomPercent(100);
  }
  // The view's scroll state as one line, for table cases.
  std::string State(int bar) const {
    const int pos = m_view->ScrollBarPos(bar);
    const int rem = bar == SB_HORZ ? m_view->m_nHorzRemainder : m_view->m_nVertRemainder;
    return std::to_string(pos) + "+" + std::to_string(rem);
  }
};

TEST_F(ScrollUnitsTest, UnitsAreRecomputedFromThePreviousUnits) {
  // 96,000 pixels over a client 1,000 wide: (96,000 + 2 x 1 x 1,000) / 32,767 + 1 = 3 from unit 1, then
  // (96,000 + 2 x 3 x 1,000) / 32,767 + 1 = 4 from unit 3.
  m_view->SetScrollSizesInUnits(96000, 2000);
  EXPECT_EQ(m_view->m_nHorzUnit, 3);
  m_view->SetScrollSizesInUnits(96000, 2000);
  EXPECT_EQ(m_view->m_nHorzUnit, 4);
  EXPECT_EQ(m_view->m_nVertUnit, 1);
  // The case: 100,000 pixels from unit 1 give unit 4.
  m_view->m_nHorzUnit = 1;
  const SIZE d = m_view->SetScrollSizesInUnits(100001, 2000);
  EXPECT_EQ(d.cx, 100001);
  ASSERT_EQ(m_view->m_nHorzUnit, 4);
  // Span 100,001 + 3 x 1,000 = 103,001: 25,750 positions, the last holding 1 extra pixel.
  EXPECT_EQ(m_view->GetTotalSize().cx, 25750);
  EXPECT_EQ(m_view->m_nHorzExtra, 1);
  EXPECT_EQ(m_view->GetDeviceExtent().cx, 100001);
  EXPECT_EQ(m_view->GetDeviceExtent().cy, 2000);
}

TEST_F(ScrollUnitsTest, RelativeScrollsSplitWithFloorDivisionAndAbsoluteOnesDropTheRemainder) {
  m_view->SetScrollSizesInUnits(100001, 2000);  // unit 4, extra 1, limit 25,750 - 1,000
  ASSERT_EQ(m_view->m_nHorzUnit, 4);
  const int limit = m_view->ScrollBarLimit(SB_HORZ);
  ASSERT_EQ(limit, 24750);
  struct Step {
    int delta;
    BOOL absolute;
    std::string after;
    BOOL result;
  };
  const Step steps[] = {
      {41, FALSE, "10+1", TRUE},                             // 41 = 10 x 4 + 1
      {-5, FALSE, "9+0", TRUE},                              // 1 - 5 = -4: one position back, nothing left over
      {-6, FALSE, "7+2", TRUE},                              // -6 = -2 x 4 + 2
      {-100, FALSE, "0+0", TRUE},                            // cut at 0
      {-1, FALSE, "0+0", FALSE},                             // nothing to do
      {100, TRUE, "100+0", TRUE},                            // thumb: whole positions
      {5, FALSE, "101+1", TRUE},                             // 0 + 5 = 4 + 1
      {3, TRUE, "104+0", TRUE},                              // the thumb drops the remainder
      {INT_MAX, FALSE, std::to_string(limit) + "+1", TRUE},  // the end keeps the extra pixel
      {1, FALSE, std::to_string(limit) + "+1", FALSE},
      {-1, FALSE, std::to_string(limit) + "+0", TRUE},      // 1 - 1 = 0
      {-1, FALSE, std::to_string(limit - 1) + "+3", TRUE},  // 0 - 1 = -1 x 4 + 3
      {30000, TRUE, std::to_string(limit) + "+1", TRUE},    // thumb to the end
  };
  for (const Step& s : steps) {
    EXPECT_EQ(m_view->ScrollByDevice(s.delta, 0, TRUE, s.absolute), s.result) << s.delta;
    EXPECT_EQ(State(SB_HORZ), s.after) << s.delta;
  }
  // Device position p x u + r and extra offset p x (u - 1) + r; at the end the client shows the last pixels.
  EXPECT_EQ(m_view->GetDeviceScrollPos().x, limit * 4 + 1);
  EXPECT_EQ(m_view->GetDeviceScrollPos().x, 100001 - 1000);
  EXPECT_EQ(m_view->GetExtraScrollOffset().x, limit * 3 + 1);
  // A request without bDoScroll only answers.
  EXPECT_TRUE(m_view->ScrollByDevice(-10, 0, FALSE, FALSE));
  EXPECT_EQ(State(SB_HORZ), std::to_string(limit) + "+1");
}

TEST_F(ScrollUnitsTest, BottomOfTheScrollBarLandsAtTheLimitWithTheRemainderEqualToTheExtra) {
  m_view->SetScrollSizesInUnits(2000, 100001);  // vertical: unit (100,001 + 1,200) / 32,767 + 1 = 4
  ASSERT_EQ(m_view->m_nVertUnit, 4);
  ASSERT_EQ(m_view->m_nVertExtra, (100001 + 3 * 600) % 4);
  CScrollBar* bar = m_view->GetScrollBarCtrl(SB_VERT);
  ASSERT_NE(bar, nullptr);
  bar->Scroll(SB_BOTTOM);
  EXPECT_EQ(m_view->ScrollBarPos(SB_VERT), m_view->ScrollBarLimit(SB_VERT));
  EXPECT_EQ(m_view->m_nVertRemainder, m_view->m_nVertExtra);
  EXPECT_EQ(m_view->GetDeviceScrollPos().y, 100001 - 600);
  bar->Scroll(SB_TOP);
  EXPECT_EQ(State(SB_VERT), "0+0");
  // A line is a tenth of the client: 60 pixels = 15 positions.
  bar->Scroll(SB_LINEDOWN);
  EXPECT_EQ(State(SB_VERT), "15+0");
  bar->Scroll(SB_PAGEDOWN);  // client - 20 = 580 pixels = 145 positions
  EXPECT_EQ(State(SB_VERT), "160+0");
}

TEST_F(ScrollUnitsTest, KeepingThePointGoesThroughMulDivAndTheFirstUpdateLandsAtZero) {
  m_view->SetScrollSizesInUnits(2000, 100001);
  ASSERT_EQ(m_view->m_nVertUnit, 4);
  // An old extent of 0 makes MulDiv answer -1: the view starts at the top.
  m_view->ScrollByDevice(0, 5003, TRUE, FALSE);
  m_view->KeepPointAfterResize(1000, 600, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(State(SB_VERT), "0+0");
  // The middle of the client (old position 10,001 + 300) keeps its place in the doubled document:
  // MulDiv(10,301, 100,001, 50,000) - 300 = 20,302 = 5,075 x 4 + 2.
  m_view->KeepPointAfterResize(1000, 600, 1000, 50000, 0, 10001, nullptr);
  EXPECT_EQ(State(SB_VERT), "5075+2");
  // A hint's point is the one kept.
  CPageAreaHint hint(RECT{0, 25000, 0, 25000});
  m_view->KeepPointAfterResize(1000, 600, 1000, 50000, 0, 0, &hint);
  EXPECT_EQ(State(SB_VERT), std::to_string((MulDiv(25000, 100001, 50000) - 300) / 4) + "+" +
                                std::to_string((MulDiv(25000, 100001, 50000) - 300) % 4));
}

// -- Thumb tracking over a long strip ------------------------------------------------------------------------------

TEST_F(ScoreViewTest, ThumbTrackingOverAHundredPagesPaintsThePageTheArithmeticPredicts) {
  // Two score parts of fifty pages; a page's systems (1 to 4) tell it from its neighbours.
  std::vector<std::vector<StripPage>> parts(2);
  for (int k = 0; k < 100; ++k) parts[static_cast<std::size_t>(k / 50)].push_back({2550, 3300, 1 + k % 4});
  OpenStrip(parts);
  SizeClient(1200, 900);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  // 100 bands of 875 pixels: 87,500; unit (87,500 + 2 x 900) / 32,767 + 1 = 3.
  ASSERT_EQ(m_view->GetDeviceExtent().cy, 87500);
  ASSERT_EQ(m_view->m_nVertUnit, 3);
  const int limit = m_view->ScrollBarLimit(SB_VERT);
  CScrollBar* bar = m_view->GetScrollBarCtrl(SB_VERT);
  ASSERT_NE(bar, nullptr);
  Paint();
  const int cross = (1200 - 638) / 2 - 3, band = 875, g2 = 25;
  for (int i = 0; i < 20; ++i) {
    const int position = limit * i / 19;
    bar->Scroll(SB_THUMBTRACK, position);
    const int top = position * 3 + (position == limit ? m_view->m_nVertExtra : 0);
    ASSERT_EQ(m_view->GetDeviceScrollPos().y, top) << i;
    // The window was scrolled and its uncovered part painted at once.
    const auto shown = *m_view->GetSurface();
    // The first page with rows inside the client (less its frame row): the band's page, or the next one when
    // the client starts below it.
    int page = top / band;
    if (page * band + g2 + 825 <= top) ++page;
    ASSERT_LT(page, 100) << i;
    const int pageTop = page * band + g2;
    const auto reference = Reference(page + 1, 25);
    const int first = std::max(pageTop + 1, top), last = std::min(pageTop + 825, top + 900);
    ASSERT_LT(first, last) << i;
    EXPECT_EQ(CompareArea(shown, cross + 1, first - top, reference, 1, first - pageTop, 636, last - first), "")
        << "position " << position << " page " << page + 1;
  }
}

// -- Scroll modes --------------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, NotActiveFromAStripReturnsToPageModeAndTheButtonsFollowTheMode) {
  OpenStrip({{{2550, 3300, 1}, {2550, 3300, 2}}});
  m_frame->MoveWindow(0, 0, 900, 700);
  Pump();
  struct Case {
    UINT command;
    int mode;
  };
  for (const Case& c : {Case{ID_SCROLL_NOT_ACTIVE, SCROLLMODE_VERTICAL},
                        Case{ID_SCROLL_HORIZONTAL, SCROLLMODE_HORIZONTAL}, Case{ID_SCROLL_NOT_ACTIVE, SCROLLMODE_PAGE},
                        Case{ID_SCROLL_VERTICAL, SCROLLMODE_VERTICAL}, Case{ID_SCROLL_VERTICAL, SCROLLMODE_VERTICAL}}) {
    m_view->SendMessage(WM_COMMAND, c.command);
    Pump();
    ASSERT_EQ(m_view->m_nScrollMode, c.mode) << c.command;
    const bool strip = c.mode != SCROLLMODE_PAGE;
    EXPECT_EQ((m_view->m_aButton[0].GetStyle() & WS_VISIBLE) != 0, !strip);
    EXPECT_EQ((m_view->m_aButton[1].GetStyle() & WS_VISIBLE) != 0, !strip);
    EXPECT_EQ((m_view->m_aButton[3].GetStyle() & WS_VISIBLE) != 0, strip);
    EXPECT_EQ((m_view->m_aButton[4].GetStyle() & WS_VISIBLE) != 0, strip);
    EXPECT_EQ(m_view->m_aButton[2].GetCheck(), strip ? 1 : 0);
    EXPECT_EQ(m_view->m_aButton[3].GetCheck(), c.mode == SCROLLMODE_VERTICAL ? 1 : 0);
    EXPECT_EQ(m_view->m_aButton[4].GetCheck(), c.mode == SCROLLMODE_HORIZONTAL ? 1 : 0);
    // The mode change shows the row's page from its top-left.
    const POINT device = m_view->GetDeviceScrollPos();
    EXPECT_EQ(c.mode == SCROLLMODE_HORIZONTAL ? device.x : device.y,
              c.mode == SCROLLMODE_PAGE ? 0 : m_view->m_zoom.Scale(100));
  }
}

TEST_F(ScoreViewTest, TheFiveButtonsStandUnderTheShortenedVerticalScrollBar) {
  OpenStrip({{{2550, 3300, 1}}});
  m_frame->MoveWindow(0, 0, 900, 700);
  Pump();
  CScrollBar* bar = m_view->GetScrollBarCtrl(SB_VERT);
  ASSERT_NE(bar, nullptr);
  CWnd* split = m_view->GetParent();
  CRect barRect, viewRect;
  bar->GetWindowRect(&barRect);
  m_view->GetWindowRect(&viewRect);
  split->ScreenToClient(&barRect);
  split->ScreenToClient(&viewRect);
  const int side = barRect.Width();
  ASSERT_GT(side, 0);
  EXPECT_EQ(barRect.bottom, viewRect.bottom - 3 * side);
  const UINT commands[5] = {ID_PREVIOUS_PAGE, ID_NEXT_PAGE, ID_SCROLL_NOT_ACTIVE, ID_SCROLL_VERTICAL,
                            ID_SCROLL_HORIZONTAL};
  for (int i = 0; i < 5; ++i) {
    CButton& b = m_view->m_aButton[i];
    ASSERT_TRUE(b.IsWindow()) << i;
    EXPECT_EQ(b.GetParent(), split);
    EXPECT_EQ(b.GetDlgCtrlID(), commands[i]);
    EXPECT_TRUE(b.GetStyle() & BS_PUSHLIKE);
    EXPECT_NE(b.SendMessage(BM_GETIMAGE, IMAGE_BITMAP), 0) << "bitmap " << 211 + i;
    CRect r;
    b.GetWindowRect(&r);
    split->ScreenToClient(&r);
    const int slot = i < 3 ? i : i - 3;  // Vertical and Horizontal take the places of Previous and Next
    EXPECT_EQ(
        r, CRect(barRect.left, barRect.bottom + slot * side, barRect.left + side, barRect.bottom + (slot + 1) * side))
        << i;
  }
  EXPECT_TRUE(m_view->m_aButton[0].GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(m_view->m_aButton[3].GetStyle() & WS_VISIBLE);
}

// -- Zoom ----------------------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, TheZoomIndexStaysWithinTheTable) {
  Open(FixturePath("pages/notes-300.kvx"));
  struct Case {
    int asked, index, percent;
  };
  for (const Case& c : {Case{11, 11, 400}, Case{12, 11, 400}, Case{40, 11, 400}, Case{0, 0, 8}, Case{-1, 0, 8},
                        Case{-20, 0, 8}, Case{7, 7, 33}}) {
    m_view->SetZoomIndex(c.asked, nullptr, nullptr);
    EXPECT_EQ(m_view->m_nZoomIndex, c.index) << c.asked;
    EXPECT_EQ(m_view->m_zoom.nNum, c.percent) << c.asked;
    EXPECT_EQ(m_view->m_zoom.nDen, 100);
    EXPECT_EQ(g_ImageViewSettings[1], c.index) << c.asked;
  }
  // The zoom commands are the table's indexes; their update marks the current one.
  m_view->SendMessage(WM_COMMAND, ID_ZOOM_FIRST + 9);
  EXPECT_EQ(m_view->m_zoom.nNum, 100);
}

TEST_F(ScoreViewTest, AMenuZoomShowsTheTopLeftAndTheZoomToolKeepsTheClickedPoint) {
  OpenStrip({{{2550, 3300, 1}, {2550, 3300, 2}, {2550, 3300, 3}}});
  SizeClient(800, 600);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  m_view->ScrollToDevice(0, 1000);
  ASSERT_EQ(m_view->GetDeviceScrollPos().y, 1000);
  m_view->SendMessage(WM_COMMAND, ID_ZOOM_FIRST + 8);  // 50 %
  Pump();
  ASSERT_EQ(m_view->m_zoom.nNum, 50);
  EXPECT_EQ(m_view->GetDeviceScrollPos().y, 0);
  // A click at the client's middle (400, 300) with the view at device y 1,000: that point goes to the middle
  // of the client in the new extent.
  m_view->ScrollToDevice(0, 1000);
  const CPoint device = m_view->ClientToDevice(CPoint(400, 300));
  ASSERT_EQ(device.y, 1300);
  const SIZE oldExtent = m_view->GetDeviceExtent();
  m_view->SetZoomIndex(9, nullptr, &device);  // 100 %
  Pump();
  const SIZE newExtent = m_view->GetDeviceExtent();
  ASSERT_EQ(newExtent.cy, 2 * oldExtent.cy);
  EXPECT_EQ(m_view->ClientToDevice(CPoint(400, 300)).y, MulDiv(1300, newExtent.cy, oldExtent.cy));
}

// -- The Zoom Window -----------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, TheZoomWindowDrawsTheScoreAtTwiceTheViewsZoomAroundTheTrackedPoint) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(900, 600);
  ASSERT_TRUE(g_ZoomWnd.IsWindow());
  // Score source, 2x; it is shown through the view's command (the frame has no image pane to remove).
  g_ZoomWnd.m_dwFlags = 0x10000 | 0x0200 | 0x0002;
  m_view->SendMessage(WM_COMMAND, ID_SHOW_ZOOM_WINDOW);
  ASSERT_TRUE(g_ZoomWnd.IsWindowVisible());
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_ERASE, 1, 0), 1);
  g_ZoomWnd.m_ptTrack = POINT{1000, 400};
  g_ZoomWnd.Invalidate(TRUE);
  g_ZoomWnd.UpdateWindow();
  CRect client;
  g_ZoomWnd.GetClientRect(&client);
  const auto shown = *g_ZoomWnd.GetSurface();
  const auto page = Reference(1, 50);
  const int x0 = 500 - client.Width() / 2, y0 = 200 - client.Height() / 2;
  ASSERT_GE(x0, 0);
  ASSERT_GE(y0, 0);
  EXPECT_EQ(CompareArea(shown, 0, 0, page, x0, y0, client.Width(), client.Height()), "");
  // The query: no DC or a hidden window answer 0; the page image source answers whether it holds an image.
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_ERASE, 0, 0), 0);
  g_ZoomWnd.m_dwFlags = 0x0100 | 0x0002;
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_ERASE, 1, 0), 0);
  m_view->SendMessage(WM_COMMAND, ID_SHOW_ZOOM_WINDOW);
  EXPECT_FALSE(g_ZoomWnd.IsWindowVisible());
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_ERASE, 1, 0), 0);
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_PAINT, 0, 0), 0);
}

}  // namespace

namespace {

// -- Graphical controllers -------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, TheControllerCommandsSetTheDisplayKindAndHeights) {
  Open(FixturePath("pages/notes-300.kvx"));
  BYTE& mode = g_KVXViewSettings[view_settings::kControllerMode];
  BYTE& heights = g_KVXViewSettings[view_settings::kControllerMode + 1];
  ASSERT_EQ(mode, 0x10);  // velocity, invisible
  ASSERT_EQ(heights, 0x66);
  auto command = [&](UINT id) {
    m_view->SendMessage(WM_COMMAND, id);
    Pump();
  };
  // Heights change only while a controller shows.
  command(ID_CONTROLLER_LOWER);
  EXPECT_EQ(heights, 0x66);
  // The kind already chosen toggles the line view; the other kind keeps the display.
  command(ID_CONTROLLER_VELOCITY);
  EXPECT_EQ(mode, 0x13);
  command(ID_CONTROLLER_TEMPO);
  EXPECT_EQ(mode, 0x23);
  command(ID_CONTROLLER_TEMPO);
  EXPECT_EQ(mode, 0x20);
  command(ID_CONTROLLER_VELOCITY);  // the other kind from invisible: the line view
  EXPECT_EQ(mode, 0x13);
  // Velocity heights in the low nibble: 6 stays 6 going up; down by one; above 7 falls to 6.
  command(ID_CONTROLLER_HIGHER);
  EXPECT_EQ(heights, 0x66);
  command(ID_CONTROLLER_LOWER);
  EXPECT_EQ(heights, 0x65);
  EXPECT_TRUE(m_view->m_dwViewFlags & VIEWFLAG_OFFSCREEN);
  heights = 0x69;
  command(ID_CONTROLLER_LOWER);
  EXPECT_EQ(heights, 0x66);
  heights = 0x60;
  command(ID_CONTROLLER_LOWER);
  EXPECT_EQ(heights, 0x60);
  command(ID_CONTROLLER_DISPLAY_FIRST + 1);  // background
  EXPECT_EQ(mode, 0x11);
  command(ID_CONTROLLER_TEMPO);
  EXPECT_EQ(mode, 0x21);
  command(ID_CONTROLLER_HIGHER);  // tempo heights in the high nibble
  EXPECT_EQ(heights, 0x60);
  command(ID_CONTROLLER_LOWER);
  EXPECT_EQ(heights, 0x50);
  // The filled view makes every page-mode paint go off-screen.
  command(ID_CONTROLLER_DISPLAY_FIRST + 2);
  EXPECT_EQ(mode, 0x22);
  SizeClient(900, 600);
  Paint();
  EXPECT_NE(m_view->m_pMemDC, nullptr);
  command(ID_CONTROLLER_DISPLAY_FIRST);
  EXPECT_EQ(mode, 0x20);
}

TEST_F(ScoreViewTest, AStripScrollsToAPagesPointFromHalfAGapAndTheCentringOffset) {
  OpenStrip({{{2550, 3300, 1}, {2550, 3300, 2}}, {{2000, 3000, 3}}});
  SizeClient(600, 500);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  ScoreRoot* root = m_doc->m_pScore->Current();
  ASSERT_TRUE(SelectScorePart(root, m_view->m_nRow, 1) && SelectPage(root, m_view->m_nRow, 0));
  m_view->ScrollToPagePoint(m_view->m_nRow, 0, 40);
  // 100 + 3,500 + 3,500 page units down, scaled to 25 %, plus the point's 40 pixels.
  EXPECT_EQ(m_view->GetDeviceScrollPos().y, 1775 + 40);
  // The walk leaves the row on its page.
  EXPECT_EQ(LOWORD(GetScorePartIndex(root, m_view->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(root, m_view->m_nRow)), 0);
}

}  // namespace

namespace {

TEST_F(ScoreViewTest, AButtonsCommandReachesTheActiveViewThroughTheFrame) {
  OpenStrip({{{2550, 3300, 1}, {2550, 3300, 2}}});
  m_frame->MoveWindow(0, 0, 900, 700);
  Pump();
  m_frame->SetActiveView(m_view);
  m_view->m_aButton[2].Click();
  Pump();
  EXPECT_EQ(m_view->m_nScrollMode, SCROLLMODE_VERTICAL);
  m_view->m_aButton[4].Click();
  Pump();
  EXPECT_EQ(m_view->m_nScrollMode, SCROLLMODE_HORIZONTAL);
}

}  // namespace

namespace {

// The enable and check states the view's updates give: {enabled, check}.
std::pair<BOOL, int> UpdateOf(CKVXView* view, UINT id) {
  CCmdUI ui;
  ui.m_nID = id;
  ui.DoUpdate(view, TRUE);
  return {ui.m_bEnabled, ui.m_nCheck};
}

TEST_F(ScoreViewTest, TheUpdatesMarkTheModeZoomZoomWindowAndControllerState) {
  Open(FixturePath("pages/notes-300.kvx"));
  using State = std::pair<BOOL, int>;
  EXPECT_EQ(UpdateOf(m_view, ID_SCROLL_NOT_ACTIVE), State(TRUE, 1));
  EXPECT_EQ(UpdateOf(m_view, ID_SCROLL_VERTICAL), State(TRUE, 0));
  EXPECT_EQ(UpdateOf(m_view, ID_ZOOM_FIRST + 6), State(TRUE, 1));  // 25 %
  EXPECT_EQ(UpdateOf(m_view, ID_ZOOM_FIRST + 7), State(TRUE, 0));
  // Zoom Window hidden: 282 marked, 288 not; the source entries only while it shows; the factor always.
  g_ZoomWnd.m_dwFlags = 0x10202;
  EXPECT_EQ(UpdateOf(m_view, ID_ZOOMWND_HIDE), State(TRUE, 1));
  EXPECT_EQ(UpdateOf(m_view, ID_SHOW_ZOOM_WINDOW), State(TRUE, 0));
  EXPECT_EQ(UpdateOf(m_view, 284), State(TRUE, 0));
  EXPECT_EQ(UpdateOf(m_view, 286), State(TRUE, 1));
  m_view->SendMessage(WM_COMMAND, ID_SHOW_ZOOM_WINDOW);
  EXPECT_EQ(UpdateOf(m_view, ID_ZOOMWND_HIDE), State(TRUE, 0));
  EXPECT_EQ(UpdateOf(m_view, ID_SHOW_ZOOM_WINDOW), State(TRUE, 1));
  EXPECT_EQ(UpdateOf(m_view, 284), State(TRUE, 1));
  EXPECT_EQ(UpdateOf(m_view, 283), State(TRUE, 0));
  // Controllers: invisible velocity at first.
  EXPECT_EQ(UpdateOf(m_view, ID_CONTROLLER_DISPLAY_FIRST), State(TRUE, 1));
  EXPECT_EQ(UpdateOf(m_view, ID_CONTROLLER_VELOCITY), State(TRUE, 0));
  EXPECT_FALSE(UpdateOf(m_view, ID_CONTROLLER_HIGHER).first);
  EXPECT_FALSE(UpdateOf(m_view, ID_CONTROLLER_REBUILD).first);
  EXPECT_TRUE(UpdateOf(m_view, ID_CONTROLLER_DUMP).first);
  g_KVXViewSettings[view_settings::kControllerMode] = 0x21;  // tempo, background
  EXPECT_EQ(UpdateOf(m_view, ID_CONTROLLER_TEMPO), State(TRUE, 1));
  EXPECT_FALSE(UpdateOf(m_view, ID_CONTROLLER_HIGHER).first);  // tempo step 6
  EXPECT_TRUE(UpdateOf(m_view, ID_CONTROLLER_LOWER).first);
  EXPECT_TRUE(UpdateOf(m_view, ID_CONTROLLER_REBUILD).first);
  g_KVXViewSettings[view_settings::kControllerMode] = 0x10;
}

}  // namespace
