// The score view's painting: page mode, the two strips, the image pane, the off-screen rules and the hints.
#include <gtest/gtest.h>

#include <cstring>

#include "app/main_frame.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "platform/framework/wnd.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/kvx_view_fixture.h"

namespace {

using kelvo::testing::CheckFilled;
using kelvo::testing::CompareArea;
using kelvo::testing::FixturePath;
using kelvo::testing::ScoreViewTest;
using kelvo::testing::StripPage;

const COLORREF kWorkspace = GetSysColor(COLOR_APPWORKSPACE);

// -- Page mode -----------------------------------------------------------------------------------------------------

struct PageModeCase {
  int percent;
  int clientW, clientH;
  int scrollX, scrollY;  // device pixels
};

class PageModeTest : public ScoreViewTest, public ::testing::WithParamInterface<PageModeCase> {};

TEST_P(PageModeTest, ThePaneShowsWhatScoreRenderDrawsOfThePageAtTheScrolledPlace) {
  const PageModeCase c = GetParam();
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(c.clientW, c.clientH);
  SetZoomPercent(c.percent);
  m_view->ScrollToDevice(c.scrollX, c.scrollY);
  const POINT device = m_view->GetDeviceScrollPos();
  ASSERT_EQ(device.x, c.scrollX);
  ASSERT_EQ(device.y, c.scrollY);
  const auto shown = Paint();
  const auto page = Reference(1, c.percent);
  // The part of the page inside the client equals score-render's pixels; the rest of the client is workspace.
  const int w = std::min(c.clientW, page.Width() - c.scrollX), h = std::min(c.clientH, page.Height() - c.scrollY);
  EXPECT_EQ(CompareArea(shown, 0, 0, page, c.scrollX, c.scrollY, w, h), "");
  EXPECT_EQ(CheckFilled(shown, CRect(w, 0, c.clientW, c.clientH), kWorkspace), "");
  EXPECT_EQ(CheckFilled(shown, CRect(0, h, w, c.clientH), kWorkspace), "");
  // Units of 1 draw straight into the window: the off-screen bitmap is never made.
  EXPECT_EQ(m_view->m_pMemDC, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Zooms, PageModeTest,
                         ::testing::Values(PageModeCase{100, 1000, 600, 700, 200}, PageModeCase{25, 900, 1000, 0, 0}));

TEST_F(ScoreViewTest, ARepaintHintSendsTheNextPageModePaintThroughTheOffScreenBitmapOnce) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(900, 1000);
  const auto direct = Paint();
  m_doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
  EXPECT_TRUE(m_view->m_dwViewFlags & VIEWFLAG_OFFSCREEN);
  const auto offscreen = Paint();
  EXPECT_NE(m_view->m_pMemDC, nullptr);
  EXPECT_EQ(m_view->m_cxMem, 900);
  EXPECT_EQ(m_view->m_cyMem, 1000);
  EXPECT_FALSE(m_view->m_dwViewFlags & VIEWFLAG_OFFSCREEN);
  EXPECT_EQ(CompareArea(offscreen, 0, 0, direct, 0, 0, 900, 1000), "");
}

TEST_F(ScoreViewTest, WhileADocumentIsBeingBuiltEveryPaintIsWorkspace) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(900, 1000);
  for (DWORD flag : {0x0001u, 0x0002u, 0x0010u, 0x0020u, 0x2000u, 0x8000u}) {
    theApp.m_nAppFlags = flag;
    EXPECT_EQ(CheckFilled(Paint(), CRect(0, 0, 900, 1000), kWorkspace), "") << flag;
  }
  theApp.m_nAppFlags = 0;
}

TEST_F(ScoreViewTest, APageWithoutFormatHasNoExtentAndClampsEveryPointToTheOrigin) {
  Open(FixturePath("pages/notes-300.kvx"));
  EXPECT_EQ(m_view->ClampPagePoint(400, 400, 0, 0).x, 0);
  EXPECT_EQ(m_view->ClampPagePoint(400, 400, 2550, 0).y, 0);
  // With a format the point is unscaled (25 %) and kept inside the page.
  const POINT p = m_view->ClampPagePoint(700, -5, 2550, 3300);
  EXPECT_EQ(p.x, 2549);
  EXPECT_EQ(p.y, 0);
  const POINT q = m_view->ClampPagePoint(100, 200, 2550, 3300);
  EXPECT_EQ(q.x, 400);
  EXPECT_EQ(q.y, 800);
}

TEST_F(ScoreViewTest, TheOffScreenBitmapIsCheckedAndAFailureStopsQuietly) {
  Open(FixturePath("pages/notes-300.kvx"));
  CClientDC dc(m_view);
  // Over the platform's 200 megapixels: no bitmap, no DC handed out, nothing kept.
  EXPECT_EQ(m_view->GetMemDC(&dc, 20000, 20000), nullptr);
  EXPECT_EQ(m_view->m_pMemBitmap, nullptr);
  CDC* mem = m_view->GetMemDC(&dc, 300, 200);
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(m_view->GetMemDC(&dc, 300, 200), mem);
  CBitmap* bitmap = m_view->m_pMemBitmap;
  EXPECT_EQ(m_view->GetMemDC(&dc, 20000, 20000), nullptr);
  // The refused size leaves the bitmap that worked.
  EXPECT_EQ(m_view->m_pMemBitmap, bitmap);
  EXPECT_EQ(m_view->m_cxMem, 300);
}

// -- Update hints --------------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, ARepaintHintInvalidatesItsScaledAreaAsItSaysOrTheWholePane) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(900, 1000);
  Pump();
  m_view->ValidateRect(nullptr);
  struct Case {
    RECT area;
    BOOL erase;
    RECT expect;
  };
  for (const Case& c :
       {Case{{400, 400, 800, 800}, FALSE, {100, 100, 200, 200}}, Case{{400, 400, 800, 800}, TRUE, {100, 100, 200, 200}},
        Case{{0, 0, 0, 0}, FALSE, {0, 0, 900, 1000}}}) {
    CPageAreaHint hint(c.area, c.erase);
    m_doc->UpdateAllViews(nullptr, HINT_REPAINT, &hint);
    CRect update;
    ASSERT_TRUE(m_view->GetUpdateRect(&update, FALSE));
    EXPECT_EQ(update, CRect(c.expect));
    // An empty area erases whatever the hint says.
    const bool erase = c.erase || CRect(c.area).IsRectEmpty();
    EXPECT_EQ(m_view->TakeErasePending(), erase);
    m_view->ValidateRect(nullptr);
  }
  // A Zoom Window that follows the mouse skips its next refresh after a repaint.
  g_ZoomWnd.m_dwFlags = 0x10000 | 0x0200 | 0x0001;
  m_doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
  EXPECT_TRUE(g_ZoomWnd.m_dwFlags & ZOOMWND_SKIP_REFRESH);
  g_ZoomWnd.m_dwFlags = 0x0200 | 0x0001;
  m_doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
  EXPECT_FALSE(g_ZoomWnd.m_dwFlags & ZOOMWND_SKIP_REFRESH);
}

TEST_F(ScoreViewTest, TheViewRowQueryTakesTheRowAndOnlyTheImagePaneAnswersTheImageQuery) {
  Open(FixturePath("pages/notes-300.kvx"));
  CViewRowTable table;
  m_view->OnUpdate(nullptr, HINT_VIEW_ROWS, &table);
  EXPECT_EQ(table.slots[m_view->m_nRow], m_view);
  CViewRowTable images;
  m_view->OnUpdate(nullptr, MAKELPARAM(HINT_VIEW_ROWS, HINT_IMAGE_QUERY), &images);
  EXPECT_EQ(images.image, nullptr);
  EXPECT_EQ(images.slots[m_view->m_nRow], nullptr);
}

// -- The strips ----------------------------------------------------------------------------------------------------

// Score part A: two pages 2550 x 3300; score part B: one page 2000 x 3000.
const std::vector<std::vector<StripPage>> kTwoParts = {{{2550, 3300, 1}, {2550, 3300, 2}}, {{2000, 3000, 3}}};

struct StripPlace {
  int page;  // from 1 over the score parts
  int pos, cross;
  int width, height;  // scaled page size
};

// Checks that each page shows at its corner as score-render draws it, framed and shadowed, with workspace in the
// gaps. The client shows the strip from device (0, 0).
void CheckStrip(ScoreViewTest* t, const platform::gdi::RasterImage& shown, int mode, int percent,
                const std::vector<StripPlace>& places) {
  const CZoomRatio zoom(percent, 100);
  const int g2 = zoom.Scale(100);
  for (const StripPlace& p : places) {
    const int left = mode == SCROLLMODE_VERTICAL ? p.cross : p.pos + g2;
    const int top = mode == SCROLLMODE_VERTICAL ? p.pos + g2 : p.cross;
    const auto page = t->Reference(p.page, percent);
    ASSERT_EQ(page.Width(), p.width);
    ASSERT_EQ(page.Height(), p.height);
    const int w = std::min(p.width, shown.Width() - left), h = std::min(p.height, shown.Height() - top);
    if (w <= 0 || h <= 0) continue;
    // The frame covers the page's right column and bottom row; inside them the page is score-render's.
    EXPECT_EQ(
        CompareArea(shown, left + 1, top + 1, page, 1, 1, std::min(w, p.width - 1) - 1, std::min(h, p.height - 1) - 1),
        "")
        << "page " << p.page;
    // Frame lines on the page's top row, right of its last column and below its last row.
    EXPECT_EQ(CheckFilled(shown, CRect(left, top, left + w, top + 1), RGB(0, 0, 0)), "") << p.page;
    // The right frame line and, from B down, the shadow two pixels wide.
    if (left + p.width + 3 <= shown.Width()) {
      EXPECT_EQ(CheckFilled(shown, CRect(left + p.width, top, left + p.width + 1, top + 50), RGB(0, 0, 0)), "")
          << p.page;
      EXPECT_EQ(CheckFilled(shown, CRect(left + p.width + 1, top + 3, left + p.width + 3, top + 50), RGB(0, 0, 0)), "")
          << p.page;
    }
    // The gap above the page is workspace, across the client.
    EXPECT_EQ(CheckFilled(shown,
                          mode == SCROLLMODE_VERTICAL ? CRect(0, p.pos, shown.Width(), top)
                                                      : CRect(p.pos, 0, left, shown.Height()),
                          kWorkspace),
              "")
        << p.page;
  }
}

TEST_F(ScoreViewTest, TheVerticalStripCentresNarrowPagesInAClientWiderThanTheStrip) {
  OpenStrip(kTwoParts);
  SizeClient(800, 2700);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  ASSERT_EQ(m_view->m_nScrollMode, SCROLLMODE_VERTICAL);
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  EXPECT_EQ(m_view->m_nDocHeight, 3500 + 3500 + 3200);
  EXPECT_EQ(m_view->m_nDocWidth, 12 + 2550);
  // The strip is raised to the client's width: E.cx 800, so (800 - 638) / 2 - 3 and (800 - 500) / 2 - 3.
  EXPECT_EQ(m_view->GetDeviceExtent().cx, 800);
  int pos = 0, extent = 0, cross = 0, size = 0;
  ASSERT_TRUE(m_view->FirstPageAt(-1, 2, &pos, &extent, &cross, &size));
  ScoreRoot* root = m_doc->m_pScore->Current();
  EXPECT_EQ(LOWORD(GetScorePartIndex(root, m_view->m_nRow)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(root, m_view->m_nRow)), 0);
  EXPECT_EQ(pos, 1750);
  EXPECT_EQ(extent, 800);
  EXPECT_EQ(cross, 147);
  EXPECT_EQ(size, 500);
  const auto shown = Paint();
  CheckStrip(this, shown, SCROLLMODE_VERTICAL, 25,
             {{1, 0, 78, 638, 825}, {2, 875, 78, 638, 825}, {3, 1750, 147, 500, 750}});
  // Below the last band the client is workspace.
  EXPECT_EQ(CheckFilled(shown, CRect(0, 2550, 800, 2700), kWorkspace), "");
}

TEST_F(ScoreViewTest, InAStripWiderThanTheClientTheWidestPageStandsAtCrossOffsetZero) {
  OpenStrip(kTwoParts);
  SizeClient(1200, 900);
  SetZoomPercent(50);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  // E.cx = Scale(Unscale(3) + 2550) = 1278 at 50 %: the wide pages get (1278 - 1275) / 2 - 3 < 0, raised to 0;
  // the narrow page (1278 - 1000) / 2 - 3 = 136.
  ASSERT_EQ(m_view->GetDeviceExtent().cx, 1278);
  m_view->ScrollToDevice(0, 3400);
  const POINT device = m_view->GetDeviceScrollPos();
  ASSERT_EQ(device.y, 3400);
  const auto shown = Paint();
  // Bands: 1750 each for the wide pages (3500 at 50 %), so page 3 starts at 3500, its page at 3550.
  const auto page3 = Reference(3, 50);
  EXPECT_EQ(CompareArea(shown, 136 + 1, 3550 - 3400 + 1, page3, 1, 1, 998, 900 - 151), "");
  const auto page2 = Reference(2, 50);
  // Page 2 (cross 0) ends at 1750 + 50 + 1650 = 3450: its last rows show at the top.
  EXPECT_EQ(CompareArea(shown, 1, 0, page2, 1, 3400 - 1800, 1198, 3449 - 3400), "");
}

TEST_F(ScoreViewTest, TheHorizontalStripPutsPagesSideBySideWithTheGapsBetween) {
  OpenStrip(kTwoParts);
  SizeClient(2200, 900);
  m_view->OnScrollMode(ID_SCROLL_HORIZONTAL);
  Pump();
  ASSERT_EQ(m_view->m_nScrollMode, SCROLLMODE_HORIZONTAL);
  EXPECT_EQ(m_view->m_nDocWidth, 2750 + 2750 + 2200);
  EXPECT_EQ(m_view->m_nDocHeight, 12 + 3300);
  // The height is raised to the client's 900: (900 - 825) / 2 - 3 = 34 and (900 - 750) / 2 - 3 = 72.
  const auto shown = Paint();
  CheckStrip(this, shown, SCROLLMODE_HORIZONTAL, 25,
             {{1, 0, 34, 638, 825}, {2, 688, 34, 638, 825}, {3, 1376, 72, 500, 750}});
}

TEST_F(ScoreViewTest, APointBeyondTheLastBandIsTakenAtTheFarEndOfIt) {
  OpenStrip(kTwoParts);
  SizeClient(800, 600);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  CPoint onPage, offset;
  ASSERT_TRUE(m_view->DeviceToPageDevice(CPoint(300, 9000), &onPage, &offset));
  EXPECT_EQ(offset, CPoint(147, 1775));
  EXPECT_EQ(onPage, CPoint(300 - 147, 2549 - 1775));
  const CSize size = m_view->GetPageSize();
  EXPECT_EQ(size, CSize(2000, 3000));
  const POINT p = m_view->ClampPagePoint(onPage.x, onPage.y, size.cx, size.cy);
  EXPECT_EQ(p.y, 2999);
  // A point in the gap before page 2 belongs to page 2's band and lies above it.
  ASSERT_TRUE(m_view->DeviceToPageDevice(CPoint(100, 880), &onPage, &offset));
  EXPECT_EQ(offset, CPoint(78, 900));
  EXPECT_EQ(onPage.y, -20);
}

}  // namespace

namespace {

TEST_F(ScoreViewTest, AStripPaintWhoseBitmapIsRefusedDrawsNothing) {
  OpenStrip(kTwoParts);
  SizeClient(800, 600);
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  const auto before = Paint();
  // An area of 400 megapixels (Copy of a band at 8 % could ask for one): the bitmap is refused, quietly.
  m_view->m_rcPaint = RECT{0, 0, 20000, 20000};
  CClientDC dc(m_view);
  m_view->OnPrepareDC(&dc);
  m_view->DrawVerticalStrip(&dc);
  EXPECT_EQ(CompareArea(*m_view->GetSurface(), 0, 0, before, 0, 0, 800, 600), "");
}

}  // namespace

namespace {

TEST_F(ScoreViewTest, PageModeWithUnitsAboveOneDrawsOffScreenAtTheDevicePosition) {
  // One page of 8,000 x 8,000 page units at 400 %: 32,000 pixels a side, two pixels a scroll position.
  OpenStrip({{{8000, 8000, 4}}});
  SizeClient(1000, 600);
  SetZoomPercent(400);
  ASSERT_EQ(m_view->m_nHorzUnit, 2);
  ASSERT_EQ(m_view->m_nVertUnit, 2);
  m_view->ScrollToDevice(1201, 1501);  // odd: a remainder of one on each axis
  ASSERT_EQ(m_view->m_nHorzRemainder, 1);
  ASSERT_EQ(m_view->GetDeviceScrollPos().y, 1501);
  const auto shown = Paint();
  EXPECT_NE(m_view->m_pMemDC, nullptr);
  // The page drawn with its device origin moved to the scroll position shows the same pixels.
  auto expected = std::make_shared<platform::gdi::RasterImage>(1000, 600, 24, CKVXView::PageColour());
  CDC dc;
  dc.AttachImage(expected);
  dc.SetViewportOrg(-1201, -1501);
  CZoomRatio zoom(400, 100);
  m_doc->m_pScore->DrawPage(m_view->m_nRow, &dc, &zoom, FALSE);
  EXPECT_EQ(CompareArea(shown, 0, 0, *expected, 0, 0, 1000, 600), "");
  EXPECT_NE(CheckFilled(shown, CRect(0, 0, 1000, 600), CKVXView::PageColour()), "");
}

}  // namespace

namespace {

TEST_F(ScoreViewTest, ActivationWritesThePanesAndAsksForTheScoreLayout) {
  OpenStrip(kTwoParts);
  ScoreRoot* root = m_doc->m_pScore->Current();
  ASSERT_TRUE(SelectScorePart(root, m_view->m_nRow, 1) && SelectPage(root, m_view->m_nRow, 0));
  m_doc->m_pScore->m_nScorePart = 0;
  m_frame->SetActiveView(nullptr);
  m_frame->SetActiveView(m_view);
  auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->GetStatusBar()->GetPaneText(kPagePane), CString("Page 1 / 1"));
  EXPECT_EQ(main->GetStatusBar()->GetPaneText(kSizePane), CString("2000\xD7"
                                                                  "3000"));
  EXPECT_EQ(m_doc->m_pScore->m_nScorePart, 1);
  EXPECT_EQ(main->GetCurrentLayout(), 1);
}

TEST_F(ScoreViewTest, WhileADocumentIsBuiltTheRowFollowsRowZeroOnlyInViewUpdateMode) {
  OpenStrip(kTwoParts);
  ScoreRoot* root = m_doc->m_pScore->Current();
  for (DWORD flags : {0x0001u, 0x0021u}) {
    ASSERT_TRUE(SelectScorePart(root, m_view->m_nRow, 0) && SelectPage(root, m_view->m_nRow, 0));
    ASSERT_TRUE(SelectScorePart(root, 0, 0) && SelectPage(root, 0, 1));
    theApp.m_nAppFlags = flags;
    m_view->ValidateRect(nullptr);
    m_doc->UpdateAllViews(nullptr, 0, nullptr);
    EXPECT_EQ(LOWORD(GetPageIndex(root, m_view->m_nRow)), (flags & 0x20) ? 1 : 0) << flags;
    EXPECT_TRUE(m_view->TakeErasePending()) << flags;
  }
  theApp.m_nAppFlags = 0;
}

TEST_F(ScoreViewTest, ClosingTheLastViewLeavesTheZoomWindowWithoutClientOrImage) {
  Open(FixturePath("pages/notes-300.kvx"));
  ASSERT_EQ(g_ZoomWnd.m_ahClients[0], m_view->m_hWnd);
  std::strcpy(g_ZoomWnd.m_szImagePath, "/nowhere/page.tif");
  m_doc->OnCloseDocument();
  m_doc = nullptr;
  EXPECT_EQ(g_ZoomWnd.CountClients(), 0);
  EXPECT_STREQ(g_ZoomWnd.m_szImagePath, "");
}

}  // namespace

namespace {

TEST_F(ScoreViewTest, ABandOutlineDrawnInTwoClippedPaintsEqualsTheWholeOutline) {
  Open(FixturePath("pages/notes-300.kvx"));
  const RECT band = {10, 20, 110, 90};
  auto whole = std::make_shared<platform::gdi::RasterImage>(200, 120);
  CDC one;
  one.AttachImage(whole);
  m_view->DrawBandXor(band, &one, nullptr);
  // Each paint's DC only reaches its own area, as a paint DC is clipped to its update area.
  for (const RECT& split : {RECT{0, 0, 60, 120}, RECT{0, 0, 200, 50}}) {
    auto pieces = std::make_shared<platform::gdi::RasterImage>(200, 120);
    for (int part = 0; part < 2; ++part) {
      const CRect clip =
          part == 0 ? CRect(split)
                    : CRect(split.right == 200 ? 0 : split.right, split.right == 200 ? split.bottom : 0, 200, 120);
      CDC dc;
      dc.AttachImage(pieces);
      dc.IntersectClipRect(clip);
      m_view->DrawBandXor(band, &dc, &clip);
    }
    EXPECT_EQ(CompareArea(*pieces, 0, 0, *whole, 0, 0, 200, 120), "") << split.right << "," << split.bottom;
  }
  // The outline is black on white and a second drawing removes it.
  EXPECT_EQ(whole->Get(10, 20), RGB(0, 0, 0));
  EXPECT_EQ(whole->Get(109, 89), RGB(0, 0, 0));
  EXPECT_EQ(whole->Get(50, 50), RGB(255, 255, 255));
  m_view->DrawBandXor(band, &one, nullptr);
  EXPECT_EQ(CheckFilled(*whole, CRect(0, 0, 200, 120), RGB(255, 255, 255)), "");
}

}  // namespace
