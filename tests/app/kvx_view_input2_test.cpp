// More of the score view's input on the small score: the strip Copy's picture, the image pane's cursor, Image
// Information and the colour dialogs opened from the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/settings.h"
#include "midi/convert/convert_services.h"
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

constexpr UINT kLeft = 0x01;  // the left button's flag

using kelvo::testing::Press;
using platform::bytes::LoadLE16;
using platform::bytes::LoadLE32;
using platform::bytes::StoreLE32;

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
  int black = 0;
  EXPECT_EQ(DibMismatchesWithPage(dib, m_view->GetPageSize(), 80, 20, 400, 200, &black), 0);
  EXPECT_GT(black, 100);  // the band holds stave lines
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

// ---------------------------------------------------------------------------------------------------------------
// The voice tool and the auto-scroll tick in XOR style

TEST_F(ScoreViewDragTest, TheVoiceToolGivesTheClickedStemGroupTheToolsVoice) {
  RegisterScoreMidiConverter();  // the voice tool's work, as the library registers it
  g_EditToolState.m_dwMode = 0x400;
  m_score->m_nClickVoice = 3;
  m_doc->SetModifiedFlag(FALSE);
  // A click on nothing changes nothing.
  const std::string before = StaveDump();
  Mouse(WM_LBUTTONDOWN, kLeft, m_staveOrigin.x + 5, m_staveOrigin.y + 5);
  Mouse(WM_LBUTTONUP, 0, m_staveOrigin.x + 5, m_staveOrigin.y + 5);
  EXPECT_EQ(StaveDump(), before);
  EXPECT_FALSE(m_doc->IsModified());
  const CPoint at = StemPoint();
  m_view->ValidateRect(nullptr);
  Mouse(WM_LBUTTONDOWN, kLeft, at.x, at.y);
  EXPECT_EQ(m_view->m_nClickKind, 32);
  Mouse(WM_LBUTTONUP, 0, at.x, at.y);
  EXPECT_TRUE(m_doc->IsModified());
  EXPECT_NE(StaveDump(), before);
  BYTE* st = RowStave(m_root, 0);
  int voice = -1;
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
    const BYTE* r = st + stv::kRecords + off;
    if (std::memcmp(r, "stem", 4) == 0) {
      voice = r[19];
      break;
    }
    if (!r[rec::kSize]) break;
  }
  EXPECT_EQ(voice, 0x42);  // voice 3 (stored from 0), set by hand
  // The stave's area, grown by its height above and below, is repainted.
  CRect stave, dirty, client;
  m_score->GetStaveRect(0, &stave);
  m_view->GetClientRect(&client);
  ASSERT_TRUE(m_view->GetUpdateRect(&dirty, FALSE));
  EXPECT_LE(dirty.top, std::max<LONG>(0, stave.top - stave.Height()));
  EXPECT_GE(dirty.bottom, std::min<LONG>(client.bottom, stave.bottom + stave.Height()));
}

TEST_F(ScoreViewInputTest, TheAutoScrollTickInXorStyleMovesTheOutlineToTheStoredPoint) {
  AtFullSize();
  g_EditToolState.m_dwMode = 0x300;
  m_view->m_nClickKind = 17;  // select: an XOR band
  m_view->m_tracker.Begin(100, 100, m_view, 0, 0);
  m_view->UpdateWindow();
  const platform::gdi::RasterImage before = *m_view->GetSurface();
  m_view->m_ptAutoScroll = POINT{300, 200};
  m_view->SendMessage(WM_TIMER, kAutoScrollTimer, 0);
  EXPECT_EQ(CRect(m_view->m_tracker.rc).BottomRight(), m_view->ClientToDevice(CPoint(300, 200)));
  // The outline is drawn: pixels changed near its edges and nowhere else.
  const platform::gdi::RasterImage& after = *m_view->GetSurface();
  const CPoint d = m_view->ClientToDevice(CPoint(0, 0));
  const CRect outline(100 - d.x, 100 - d.y, 300, 200);
  int onEdges = 0, elsewhere = 0;
  for (int y = 0; y < after.Height(); ++y)
    for (int x = 0; x < after.Width(); ++x) {
      if (after.Get(x, y) == before.Get(x, y)) continue;
      CRect outer(outline), inner(outline);
      outer.InflateRect(3, 3);
      inner.DeflateRect(3, 3);
      (outer.PtInRect(CPoint(x, y)) && !inner.PtInRect(CPoint(x, y)) ? onEdges : elsewhere)++;
    }
  EXPECT_GT(onEdges, 200);
  EXPECT_EQ(elsewhere, 0);
  // In the image pane, or with no stored point, the tick does nothing.
  const RECT kept = m_view->m_tracker.rc;
  m_view->m_nPaneCount = 2;
  m_view->m_ptAutoScroll = POINT{400, 300};
  m_view->SendMessage(WM_TIMER, kAutoScrollTimer, 0);
  m_view->m_nPaneCount = 1;
  m_view->m_ptAutoScroll = POINT{0, 0};
  m_view->SendMessage(WM_TIMER, kAutoScrollTimer, 0);
  EXPECT_EQ(CRect(m_view->m_tracker.rc), CRect(kept));
  m_view->m_tracker.End();
}

}  // namespace
