// The score view's input fixture: a score of 2 score parts x 2 pages x 2 systems x 2 staves opened as a document
// in its own frame, with helpers for messages, the mouse and the row.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/notation_link.h"
#include "midi/engine/score_table.h"
#include "notation/notation_services.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/byte_order.h"
#include "platform/framework/clipboard.h"
#include "platform/gdi/dc.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"
#include "tests/app/app_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/test_env.h"

namespace kelvo::testing {

// Writes a score of 2 score parts x 2 pages x 2 systems x 2 staves.
inline void WriteNavigationScore(const std::string& path) {
  ScoreWorkspace* ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  {
    CKVXScore score(ws, NewScoreRoot(ws));
    kelvo::testing::BuildScoreTree(ws, score.Current(), 2, 2, 2, 2, 64);
    StartCursor(score.Current(), 0);
    ASSERT_TRUE(score.Save(path.c_str()));
  }
  // Building it with the library's services registered linked a MIDI document; no document owns this score.
  VLMMIDI_OnDelScore(ws);
  FreeScoreWorkspace(ws);
}

class ScoreViewInputTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    RegisterNotationServices();
    RegisterNotationHostLink();  // the notation reads the tool mode through it, as in the library
    ResetEditToolStateForTests();
    platform::framework::ResetClipboardForTests();
    theApp.RegisterScoreTemplate();
    const std::string file = m_dir.File("input.kvx");
    WriteNavigationScore(file);
    m_doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
    ASSERT_NE(m_doc, nullptr);
    POSITION pos = m_doc->GetFirstViewPosition();
    m_view = dynamic_cast<CKVXView*>(m_doc->GetNextView(pos));
    ASSERT_NE(m_view, nullptr);
    m_view->GetParentFrame()->MoveWindow(0, 0, 640, 520);
    Pump();
    m_score = m_doc->m_pScore;
    m_root = m_score->Current();
    m_runGoTo = CKVXView::s_pfnGoToDialog;
  }
  void TearDown() override {
    CKVXView::s_pfnGoToDialog = m_runGoTo;
    if (m_doc) m_doc->OnCloseDocument();
    platform::framework::ResetClipboardForTests();
    ResetEditToolStateForTests();
    AppTest::TearDown();
  }
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // The WM_COMMANDs posted to the view, taken off the queue.
  std::vector<std::pair<UINT, LPARAM>> PostedCommands() {
    std::vector<std::pair<UINT, LPARAM>> out;
    MSG msg;
    while (PeekMessage(&msg, m_view->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      out.emplace_back(static_cast<UINT>(msg.wParam), msg.lParam);
    return out;
  }
  void Mouse(UINT message, UINT flags, int x, int y) {
    m_view->SendMessage(message, flags, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  // The view at 100 % in page mode, scrolled to the top-left, so client points are page points.
  void AtFullSize() {
    m_view->SetZoomIndex(9, nullptr, nullptr);
    Pump();
    m_view->ScrollToDevice(0, 0);
    ASSERT_EQ(m_view->m_zoom.nNum, 100);
  }
  void RowTo(int row, int part, int page, int system, int stave) {
    kelvo::testing::GoTo(m_root, row, part, page, system, stave);
  }
  std::string StaveDump() { return DumpStave(RowStave(m_root, 0)); }
  // A 1-bit DIB's pixel: true where its palette entry is black.
  static bool DibBlack(const std::string& dib, int x, int y) {
    const BYTE* p = reinterpret_cast<const BYTE*>(dib.data());
    const int w = static_cast<int>(platform::bytes::LoadLE32(p + 4));
    const int h = static_cast<int>(platform::bytes::LoadLE32(p + 8));
    const int stride = ((w + 31) / 32) * 4;
    const int colours = platform::bytes::LoadLE32(p + 32) ? static_cast<int>(platform::bytes::LoadLE32(p + 32)) : 2;
    const BYTE* rows = p + 40 + 4 * colours;
    const int row = h > 0 ? h - 1 - y : y;
    const bool bit = (rows[row * stride + x / 8] & (0x80 >> (x % 8))) != 0;
    const BYTE* entry = p + 40 + (bit ? 4 : 0);
    return entry[0] == 0 && entry[1] == 0 && entry[2] == 0;
  }
  // The w x h pixels of a copied DIB against the view's page drawn at 1:1 (as score-render draws it) from (x0, y0),
  // every colour but white as black: how many differ, and in *black how many the page inks there.
  int DibMismatchesWithPage(const std::string& dib, CSize pageSize, int x0, int y0, int w, int h, int* black) {
    CScoreCursorState keep(m_score, m_view->m_nRow, FALSE);
    auto page = std::make_shared<platform::gdi::RasterImage>(pageSize.cx, pageSize.cy, 24, RGB(255, 255, 255));
    CDC dc;
    dc.AttachImage(page);
    CZoomRatio one(100, 100);
    m_score->DrawPage(m_view->m_nRow, &dc, &one, 0);
    int mismatches = 0;
    *black = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool want = page->Get(x0 + x, y0 + y) != RGB(255, 255, 255);
        *black += want;
        mismatches += want != DibBlack(dib, x, y);
      }
    return mismatches;
  }

  TempDir m_dir;
  CKVXView::GoToDialogRunner m_runGoTo = nullptr;
  CKVXDoc* m_doc = nullptr;
  CKVXView* m_view = nullptr;
  CKVXScore* m_score = nullptr;
  ScoreRoot* m_root = nullptr;
};

// The first stave at 100 % with one note at x 400, in edit-shape mode.
class ScoreViewDragTest : public ScoreViewInputTest {
 protected:
  void SetUp() override {
    ScoreViewInputTest::SetUp();
    AtFullSize();
    RowTo(0, 0, 0, 0, 0);
    m_view->OnUpdate(nullptr, 0, nullptr);
    CRect stave;
    m_score->GetStaveRect(0, &stave);
    m_staveOrigin = stave.TopLeft();
    const int h = stave.Height();
    ASSERT_NE(StaveAddNote(m_root, POINT{stave.left + 400, stave.top + StepY(132, h, 4)}, 4, 0, 0x08, TRUE, 0, -1),
              0xffffu);
    ASSERT_NE(LOWORD(m_score->RelayoutChords(TRUE, 0)), 0xffff);
    m_score->m_nShapeEditState = 1;
    g_EditToolState.m_dwMode = 0x8000;
  }
  // The middle of the first stem of the stave, a client point (page point at 100 % from the top-left).
  CPoint StemPoint() {
    BYTE* st = RowStave(m_root, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize]) {
      const BYTE* r = st + stv::kRecords + off;
      if (std::memcmp(r, "stem", 4) == 0) {
        RECT b;
        StaveRecord::GetBox(r, &b);
        return CPoint(m_staveOrigin.x + (b.left + b.right) / 2, m_staveOrigin.y + (b.top + b.bottom) / 2);
      }
      if (!r[rec::kSize]) break;
    }
    ADD_FAILURE() << "no stem";
    return CPoint();
  }
  CPoint m_staveOrigin;
};

}  // namespace kelvo::testing

using kelvo::testing::ScoreViewDragTest;
using kelvo::testing::ScoreViewInputTest;
