// More of the score view's input on the small score: the strip Copy's picture, the image pane's cursor, Image
// Information and the colour dialogs opened from the view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/settings.h"
#include "notation/zoom_ratio.h"
#include "pageinput/image_access.h"
#include "platform/byte_order.h"
#include "platform/framework/clipboard.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "tests/app/kvx_view_input_fixture.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::Press;
using platform::bytes::LoadLE16;
using platform::bytes::LoadLE32;
using platform::bytes::StoreLE32;

// A 1-bit DIB's pixel: true where its palette entry is black.
bool DibBlack(const std::string& dib, int x, int y) {
  const BYTE* p = reinterpret_cast<const BYTE*>(dib.data());
  const int w = static_cast<int>(LoadLE32(p + 4));
  const int h = static_cast<int>(LoadLE32(p + 8));
  const int stride = ((w + 31) / 32) * 4;
  const int colours = LoadLE32(p + 32) ? static_cast<int>(LoadLE32(p + 32)) : 2;
  const BYTE* rows = p + 40 + 4 * colours;
  const int row = h > 0 ? h - 1 - y : y;
  const bool bit = (rows[row * stride + x / 8] & (0x80 >> (x % 8))) != 0;
  const BYTE* entry = p + 40 + (bit ? 4 : 0);
  return entry[0] == 0 && entry[1] == 0 && entry[2] == 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Copy in the vertical strip

TEST_F(ScoreViewInputTest, CopyInTheStripGivesThePageAtFullSizeCutToTheBand) {
  m_view->SendMessage(WM_COMMAND, ID_SCROLL_VERTICAL, 0);
  Pump();
  ASSERT_EQ(m_view->m_nScrollMode, SCROLLMODE_VERTICAL);
  ASSERT_EQ(m_view->m_zoom.nNum, 25);
  SetViewDisplayBits(GetViewDisplayBits() & ~0x8000u);
  RowTo(0, 0, 0, 0, 0);
  g_EditToolState.m_dwMode = 0x100;
  g_EditToolState.m_dwSavedMode = 0x20;
  // The band starts 20 x 5 device pixels (80 x 20 page units) inside the first page's corner.
  CPoint onPage, corner;
  ASSERT_TRUE(m_view->DeviceToPageDevice(CPoint(0, 0), &onPage, &corner));
  m_view->m_tracker.rc = RECT{corner.x + 20, corner.y + 5, corner.x + 120, corner.y + 55};
  m_view->SendMessage(WM_COMMAND, 57634, 0);
  const std::string dib = platform::framework::ClipboardBytes(CF_DIB);
  ASSERT_GE(dib.size(), 48u);
  const BYTE* p = reinterpret_cast<const BYTE*>(dib.data());
  ASSERT_EQ(static_cast<int>(LoadLE32(p + 4)), 400);
  ASSERT_EQ(std::abs(static_cast<int>(LoadLE32(p + 8))), 200);
  EXPECT_EQ(LoadLE16(p + 14), 1);
  // The page drawn at 1:1, every colour but white as black.
  CScoreCursorState keep(m_score, m_view->m_nRow, FALSE);
  const CSize size = m_view->GetPageSize();
  auto page = std::make_shared<platform::gdi::RasterImage>(size.cx, size.cy, 24, RGB(255, 255, 255));
  CDC dc;
  dc.AttachImage(page);
  CZoomRatio one(100, 100);
  m_score->DrawPage(m_view->m_nRow, &dc, &one, 0);
  int black = 0, mismatches = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      const bool want = page->Get(80 + x, 20 + y) != RGB(255, 255, 255);
      black += want;
      mismatches += want != DibBlack(dib, x, y);
    }
  EXPECT_GT(black, 100);  // the band holds stave lines
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(CRect(m_view->m_tracker.rc).IsRectEmpty());
  EXPECT_EQ(g_EditToolState.m_dwMode & TOOLMODE_TOOL_MASK, 0x20u);
}

// ---------------------------------------------------------------------------------------------------------------
// The cursor

TEST_F(ScoreViewInputTest, TheImagePaneShowsTheToolCursorOnlyWhileTheArrowBitIsSet) {
  struct Case {
    int panes, index;
    DWORD arrow;
    bool tool;  // the tool cursor set and TRUE returned
  };
  const Case cases[] = {{1, 0, 0, true}, {2, 1, 0, true}, {2, 0, 0, false}, {2, 0, TOOLMODE_ARROW_USED, true}};
  const int panes = m_view->m_nPaneCount, index = m_view->m_nPaneIndex;
  g_EditToolState.m_hCursor = LoadStandardCursor(IDC_CROSS);
  for (const Case& c : cases) {
    m_view->m_nPaneCount = c.panes;
    m_view->m_nPaneIndex = c.index;
    g_EditToolState.m_dwMode = 0x20 | c.arrow;
    ::SetCursor(nullptr);
    m_view->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_view->m_hWnd), MAKELPARAM(HTCLIENT, 0));
    EXPECT_EQ(GetCursor() == g_EditToolState.m_hCursor, c.tool) << c.panes << c.index << c.arrow;
  }
  // Outside the client area (any other hit-test code) the tool cursor is never set.
  m_view->m_nPaneCount = 1;
  m_view->m_nPaneIndex = 0;
  ::SetCursor(nullptr);
  m_view->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(m_view->m_hWnd), MAKELPARAM(HTCLIENT + 1, 0));
  EXPECT_NE(GetCursor(), g_EditToolState.m_hCursor);
  m_view->m_nPaneCount = panes;
  m_view->m_nPaneIndex = index;
}

// ---------------------------------------------------------------------------------------------------------------
// Image Information

TEST_F(ScoreViewInputTest, ImageInformationShowsTheRowsPageImageOnlyWhenItsFileIsThere) {
  std::vector<ImageInfoRequest> shown;
  SetImageInfoDialog([&](const ImageInfoRequest& r) {
    shown.push_back(r);
    EXPECT_TRUE(r.image && r.image->IsValid());
  });
  RowTo(0, 0, 0, 0, 0);
  CCmdUI ui;
  ui.m_nID = 32815;
  ui.DoUpdate(m_view, TRUE);
  EXPECT_FALSE(ui.m_bEnabled);  // no image path
  m_view->SendMessage(WM_COMMAND, 32815, 0);
  EXPECT_TRUE(shown.empty());
  // A path to no file: enabled, yet nothing opens.
  std::strcpy(GetPageImagePath(m_root, m_view->m_nRow), m_dir.File("missing.tif").c_str());
  RowPage(m_root, m_view->m_nRow)[pgb::kImageNumber] = 1;
  ui.DoUpdate(m_view, TRUE);
  EXPECT_TRUE(ui.m_bEnabled);
  m_view->SendMessage(WM_COMMAND, 32815, 0);
  EXPECT_TRUE(shown.empty());
  // The second page of a three-page file.
  std::strcpy(GetPageImagePath(m_root, m_view->m_nRow), kelvo::testing::FixturePath("imaging/g4_3pages.tif").c_str());
  RowPage(m_root, m_view->m_nRow)[pgb::kImageNumber] = 2;
  m_view->SendMessage(WM_COMMAND, 32815, 0);
  SetImageInfoDialog(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].folder, kelvo::testing::FixturePath("imaging"));  // a stored path with slashes
  EXPECT_EQ(shown[0].name, "g4_3pages");
  EXPECT_EQ(shown[0].extension, "TIF");
  EXPECT_EQ(shown[0].page, 2);
}

// ---------------------------------------------------------------------------------------------------------------
// Colour dialogs

TEST_F(ScoreViewInputTest, TheVoiceAndHiddenSymbolDialogsWriteTheirColourOnOkOnly) {
  struct Case {
    UINT command;
    const char* title;
    std::vector<std::string> picks;
    int offset;  // the colour slot the pick writes
    COLORREF chosen;
  };
  const Case cases[] = {{32933, "Define Voice Colors", {"pick:1137=3"}, 72, 0xFF0000},
                        {32944, "Define Hidden Symbols Color", {"pick:1140=1", "pick:1136=0"}, 60, 0x0000FF}};
  for (const Case& c : cases) {
    for (int button : {IDCANCEL, IDOK}) {
      StoreLE32(g_KVXViewSettings + c.offset, 0x808080);
      m_view->ValidateRect(nullptr);
      m_agent.Expect("Dialog", c.title, Press(button, c.picks));
      m_view->SendMessage(WM_COMMAND, c.command, 0);
      EXPECT_TRUE(m_agent.AllAnswered()) << c.command;
      EXPECT_EQ(LoadLE32(g_KVXViewSettings + c.offset), button == IDOK ? c.chosen : 0x808080u) << c.command;
      CRect dirty;
      EXPECT_EQ(m_view->GetUpdateRect(&dirty, FALSE) != FALSE, button == IDOK) << c.command;
    }
  }
}

}  // namespace
