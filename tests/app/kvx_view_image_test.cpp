// The image pane of a split score frame, its page image cache, and the status texts of the score view.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "app/main_frame.h"
#include "app/notation_link.h"
#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "platform/framework/wnd.h"
#include "platform/imaging/display.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/symbol_ref.h"
#include "tests/app/kvx_view_fixture.h"
#include "tests/app/score_file.h"
#include "tests/score/score_fixture.h"

namespace {

using kelvo::testing::CompareArea;
using kelvo::testing::FixturePath;
using kelvo::testing::ScoreViewTest;

COLORREF Slot(int n) { return LoadLE32(g_KVXViewSettings + view_settings::kColourSlots + 4 * n); }

class ImagePaneTest : public ScoreViewTest {
 protected:
  void SetUp() override {
    ScoreViewTest::SetUp();
    // Both pages show page 1 and 2 of a scanned file.
    ASSERT_NO_FATAL_FAILURE(OpenWithImagePane(2, &m_image));
    ASSERT_EQ(m_frame->Splitter().GetPane(1, 0), m_view);
  }
  platform::gdi::RasterImage PaintImagePane() {
    Pump();
    m_image->Invalidate(TRUE);
    m_image->UpdateWindow();
    return *m_image->GetSurface();
  }
  CKVXView* m_image = nullptr;
};

TEST_F(ImagePaneTest, TheImagePaneShowsThePageImageAtTheViewsZoomInInkAndPaper) {
  ASSERT_EQ(m_image->m_zoom.nNum, 25);
  ASSERT_TRUE(m_image->m_aPageImage[0].IsValid());
  // The scanned image (70 x 24) stands in the middle of the page: scroll the pane there.
  m_image->ScrollToDevice(200, 300);
  const POINT at = m_image->GetDeviceScrollPos();
  ASSERT_EQ(at.y, 300);
  const auto shown = PaintImagePane();
  // What the page image is: the document's own page image, drawn whole at 25 %.
  CImageBitmap expected;
  ASSERT_TRUE(m_doc->LoadPageImage(m_image->m_nRow, &expected));
  LONG w = 0, h = 0;
  int bits = 0;
  ASSERT_EQ(expected.GetSize(&w, &h, &bits), 0);
  ASSERT_EQ(bits, 1);
  const int dw = static_cast<int>(w) * 25 / 100, dh = static_cast<int>(h) * 25 / 100;
  auto raster = std::make_shared<platform::gdi::RasterImage>(dw, dh, 24, 0x00FF00FF);
  CDC dc;
  dc.AttachImage(raster);
  const int key = 0;
  ImgSetDisplayZoom(expected.GetHandle(), &key, 25);
  ImgSetDisplayColours(expected.GetHandle(), &key, static_cast<LONG>(Slot(2)), static_cast<LONG>(Slot(0)), 0);
  ASSERT_EQ(expected.Draw(&key, &dc), 0);
  const int cw = std::min(dw - at.x, shown.Width()), ch = std::min(dh - at.y, shown.Height());
  EXPECT_EQ(CompareArea(shown, 0, 0, *raster, at.x, at.y, cw, ch), "");
  // Only the ink (slot 2) and paper (slot 0) colours, both of them.
  std::set<COLORREF> colours;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) colours.insert(shown.Get(x, y));
  EXPECT_EQ(colours, (std::set<COLORREF>{Slot(2), Slot(0)}));
  // The image pane hides the five buttons; the score pane keeps its own.
  for (int i = 0; i < CKVXView::kButtonCount; ++i) EXPECT_FALSE(m_image->m_aButton[i].GetStyle() & WS_VISIBLE) << i;
  EXPECT_TRUE(m_view->m_aButton[2].GetStyle() & WS_VISIBLE);
  // The image pane answers the image query with its first cache image; it ignores repaint hints.
  CViewRowTable table;
  m_doc->UpdateAllViews(nullptr, MAKELPARAM(HINT_VIEW_ROWS, HINT_IMAGE_QUERY), &table);
  EXPECT_EQ(table.image, &m_image->m_aPageImage[0]);
  m_image->m_dwViewFlags = 0;
  m_doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
  EXPECT_FALSE(m_image->m_dwViewFlags & VIEWFLAG_OFFSCREEN);
  EXPECT_TRUE(m_view->m_dwViewFlags & VIEWFLAG_OFFSCREEN);
}

TEST_F(ImagePaneTest, APageWithoutItsImageShowsWorkspaceOverTheWholeImagePane) {
  ScoreRoot* root = m_doc->m_pScore->Current();
  GetPageImagePath(root, m_image->m_nRow)[0] = '\0';
  const auto shown = PaintImagePane();
  EXPECT_EQ(
      kelvo::testing::CheckFilled(shown, CRect(0, 0, shown.Width(), shown.Height()), GetSysColor(COLOR_APPWORKSPACE)),
      "");
}

TEST_F(ImagePaneTest, TheStripCacheKeepsThreeImagesAndReplacesTheOldest) {
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  ASSERT_EQ(m_image->m_nScrollMode, SCROLLMODE_VERTICAL);
  for (const auto& s : m_image->m_aPageImageSlot) EXPECT_EQ(s.nAge, -1);
  PaintImagePane();
  // The pane shows the first page only (its band is taller than the pane): entry 0 holds it.
  EXPECT_EQ(m_image->m_aPageImageSlot[0].nAge, 0);
  EXPECT_EQ(m_image->m_aPageImageSlot[0].nPage, 0);
  EXPECT_TRUE(m_image->m_aPageImage[0].IsValid());
  // The ages: using an entry makes it 0 and ages the younger ones (all of them when it was empty).
  using Ages = std::vector<int>;
  auto ages = [&] {
    Ages a;
    for (const auto& s : m_image->m_aPageImageSlot) a.push_back(s.nAge);
    return a;
  };
  m_image->ResetPageImageAges();
  struct Step {
    int use;
    Ages after;
  };
  for (const Step& s : {Step{0, {0, -1, -1}}, Step{1, {1, 0, -1}}, Step{2, {2, 1, 0}}, Step{1, {2, 0, 1}},
                        Step{1, {2, 0, 1}}, Step{0, {0, 1, 2}}}) {
    m_image->TouchPageImage(s.use);
    EXPECT_EQ(ages(), s.after) << s.use;
  }
  // The next page goes into the oldest entry (age 2), which becomes the newest.
  ScoreRoot* root = m_doc->m_pScore->Current();
  ASSERT_TRUE(SelectPage(root, m_image->m_nRow, 1));
  bool loaded = false;
  EXPECT_EQ(m_image->PageImageEntryForRow(&loaded), 2);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(ages(), (Ages{1, 2, 0}));
  EXPECT_EQ(m_image->m_aPageImageSlot[2].nPage, 1);
  // Asked again, the same entry answers without loading.
  EXPECT_EQ(m_image->PageImageEntryForRow(&loaded), 2);
  EXPECT_FALSE(loaded);
  // A scroll-mode command empties the cache of both panes.
  m_image->OnScrollMode(ID_SCROLL_NOT_ACTIVE);
  EXPECT_EQ(ages(), (Ages{-1, -1, -1}));
  EXPECT_EQ(m_view->m_nScrollMode, SCROLLMODE_PAGE);
}

// -- Status texts --------------------------------------------------------------------------------------------------

TEST_F(ScoreViewTest, TheViewWritesThePageSizeAndZoomPanes) {
  const std::string file = m_dir.File("two.kvx");
  kelvo::testing::WriteScoreFile(file, "Two");
  Open(file);
  auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  ASSERT_NE(main, nullptr);
  CStatusBar* bar = main->GetStatusBar();
  m_view->ShowRowPanes(true);
  EXPECT_EQ(bar->GetPaneText(kPagePane), CString("Page 1 / 2"));
  // The multiplication sign is byte 0xD7 of Windows-1252.
  EXPECT_EQ(bar->GetPaneText(kSizePane), CString("2550\xD7"
                                                 "3300"));
  EXPECT_EQ(bar->GetPaneText(kZoomPane), CString("25%"));
  m_view->ShowPositionPane(12, -4);
  EXPECT_EQ(bar->GetPaneText(kPositionPane), CString("12,-4"));
  m_view->ShowSizePane(-30, 40);
  EXPECT_EQ(bar->GetPaneText(kSizePane), CString("30\xD7"
                                                 "40"));
}

}  // namespace

namespace {

TEST_F(ImagePaneTest, ShowingTheZoomWindowRemovesTheImagePaneAndHidingItSplitsTheFrameAgain) {
  ASSERT_TRUE(g_ZoomWnd.IsWindow());
  ASSERT_FALSE(g_ZoomWnd.IsWindowVisible());
  // Commands that reach the image pane work through the score pane.
  m_image->SendMessage(WM_COMMAND, 286);  // "Set Zoom 2x": sets the entry and shows the window
  Pump();
  EXPECT_TRUE(g_ZoomWnd.IsWindowVisible());
  EXPECT_EQ(g_ZoomWnd.m_dwFlags & 0xFF, 0x02u);
  EXPECT_EQ(m_frame->Splitter().GetRowCount(), 1);
  EXPECT_EQ(m_frame->Splitter().GetPane(0, 0), m_view);
  m_view->SendMessage(WM_COMMAND, ID_ZOOMWND_HIDE);
  Pump();
  EXPECT_FALSE(g_ZoomWnd.IsWindowVisible());
  EXPECT_EQ(m_frame->Splitter().GetRowCount(), 2);
}

TEST_F(ImagePaneTest, ScrollingTheScorePaneMovesTheImagePaneWithIt) {
  CScrollBar* bar = m_view->GetScrollBarCtrl(SB_VERT);
  ASSERT_NE(bar, nullptr);
  bar->Scroll(SB_PAGEDOWN);
  Pump();
  const POINT score = m_view->GetDeviceScrollPos();
  ASSERT_GT(score.y, 0);
  EXPECT_EQ(m_image->GetDeviceScrollPos().y, score.y);
}

}  // namespace

namespace {

TEST_F(ImagePaneTest, TheZoomWindowShowsThePageImageMagnifiedAroundTheTrackedPoint) {
  m_view->SendMessage(WM_COMMAND, 283);  // "Show TIFF View Zoom Window": the image source
  Pump();
  ASSERT_TRUE(g_ZoomWnd.IsWindowVisible());
  ASSERT_EQ(m_frame->Splitter().GetRowCount(), 1);
  m_view->SendMessage(WM_COMMAND, 286);  // 2x
  g_ZoomWnd.m_ptTrack = POINT{40, 10};
  g_ZoomWnd.Invalidate(TRUE);
  g_ZoomWnd.UpdateWindow();
  ASSERT_TRUE(g_ZoomWnd.m_image.IsValid());
  EXPECT_EQ(m_view->SendMessage(WM_ZOOM_ERASE, 1, 0), 1);
  CRect client;
  g_ZoomWnd.GetClientRect(&client);
  // Twice the view's 25 %: the image at 50 %, its pixel (40, 10) magnified to (20, 5) in the window's middle.
  const int x0 = 20 - client.Width() / 2, y0 = 5 - client.Height() / 2;
  CImageBitmap image;
  ASSERT_EQ(image.LoadFile(FixturePath("imaging/g4_3pages.tif").c_str(), 1), 0);
  auto raster = std::make_shared<platform::gdi::RasterImage>(client.Width(), client.Height(), 24, 0x00FF00FF);
  CDC dc;
  dc.AttachImage(raster);
  const int key = 0;
  ImgSetDisplayZoom(image.GetHandle(), &key, 50);
  ImgSetDisplayOrigin(image.GetHandle(), &key, -x0, -y0);
  ImgSetDisplayColours(image.GetHandle(), &key, static_cast<LONG>(Slot(2)), static_cast<LONG>(Slot(0)), 0);
  ASSERT_EQ(image.Draw(&key, &dc), 0);
  LONG w = 0, h = 0;
  int bits = 0;
  image.GetSize(&w, &h, &bits);
  EXPECT_EQ(CompareArea(*g_ZoomWnd.GetSurface(), -x0, -y0, *raster, -x0, -y0, w / 2, h / 2), "");
}

}  // namespace

namespace {

TEST_F(ImagePaneTest, TheImageStripShowsEachPagesImageAtItsPlace) {
  m_view->OnScrollMode(ID_SCROLL_VERTICAL);
  Pump();
  ASSERT_EQ(m_image->m_nScrollMode, SCROLLMODE_VERTICAL);
  int pos = 0, extent = 0, cross = 0, size = 0;
  ASSERT_TRUE(m_image->FirstPageAt(-1, 0, &pos, &extent, &cross, &size));
  const CPoint corner = m_image->PageCorner(pos, cross);
  // The scanned image stands in the middle of the page: bring it into the pane.
  m_image->ScrollToDevice(0, 300);
  const POINT at = m_image->GetDeviceScrollPos();
  ASSERT_EQ(at.y, 300);
  const auto shown = PaintImagePane();
  CImageBitmap expected;
  ASSERT_TRUE(m_doc->LoadPageImage(m_image->m_nRow, &expected));
  auto raster = std::make_shared<platform::gdi::RasterImage>(size, m_image->m_zoom.Scale(3300), 24, 0x00FF00FF);
  CDC dc;
  dc.AttachImage(raster);
  const int key = 0;
  ImgSetDisplayZoom(expected.GetHandle(), &key, 25);
  ImgSetDisplayColours(expected.GetHandle(), &key, static_cast<LONG>(Slot(2)), static_cast<LONG>(Slot(0)), 0);
  ASSERT_EQ(expected.Draw(&key, &dc), 0);
  CRect client;
  m_image->GetClientRect(&client);
  // The page's rows inside the pane equal its image; left of the page is workspace.
  const int top = std::max(0, corner.y - at.y),
            rows = std::min(client.Height(), corner.y + raster->Height() - at.y) - top;
  ASSERT_GT(rows, 0);
  // The imaging layer truncates 637.5 to 637 columns where the page's 638 are rounded: the last is not compared.
  const int width = std::min(size - 1, client.Width() - (corner.x - at.x));
  EXPECT_EQ(CompareArea(shown, corner.x - at.x, top, *raster, 0, top + at.y - corner.y, width, rows), "");
  if (corner.x - at.x > 0) {
    EXPECT_EQ(
        kelvo::testing::CheckFilled(shown, CRect(0, top, corner.x - at.x, top + rows), GetSysColor(COLOR_APPWORKSPACE)),
        "");
  }
}

}  // namespace

namespace {

// Texts are measured on a client DC of the score's view, prepared by the score pane (never the image pane).
TEST_F(ImagePaneTest, TextsAreMeasuredOnTheScorePanesDC) {
  RegisterNotationHostLink();
  CKVXScore* obj = m_doc->m_pScore;
  ScoreRoot* root = obj->Current();
  ASSERT_TRUE(SelectScorePart(root, 0, 0) && SelectPage(root, 0, 0) && SelectSystem(root, 0, 0) &&
              SelectStave(root, 0, 0));
  const int off = score_test::InsertAt(root, 0, 300, REC_TEXT);
  ASSERT_GE(off, 0);
  CTextRef text(obj, 0, off);
  ASSERT_TRUE(
      text.SetText("\x04\x0D"
                   "Allegro"));
  BYTE* r = RowStave(root, 0) + stv::kRecords + off;
  WrW(r, 18, 1);  // the stored top is a baseline
  WrW(r, rec::kBox + 2, 100);
  WrW(r, rec::kBox + 6, 100);
  ASSERT_EQ(obj->MeasureTextObject(0, off), off);
  r = RowStave(root, 0) + stv::kRecords + off;
  EXPECT_LT(RdS(r, rec::kBox + 2), 100);
  EXPECT_GT(RdS(r, rec::kBox + 4), RdS(r, rec::kBox) + 10);
}

}  // namespace
