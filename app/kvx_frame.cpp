/*
 * Shows a score in one or two splitter rows, keeping the score view at the bottom when a page
 * image stands above it. A posted split request reaches SplitRow, which checks for an image; the
 * base class then creates the new view through CreateView, which swaps the panes and tells the
 * views their places. DeleteView undoes this, and the frame shares its height between the rows
 * whenever it is resized.
 */
#include "app/kvx_frame.h"

#include <algorithm>

#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/settings.h"
#include "midi/engine/track_exports.h"
#include "score/score.h"
#include "score/score_object.h"

IMPLEMENT_DYNCREATE(CKVXFrame, CMDIChildWnd)
IMPLEMENT_DYNAMIC(CKVXSplitter, CSplitterWnd)

namespace {
constexpr int kMaxRows = 2, kMaxCols = 1;
constexpr SIZE kMinPane = {10, 10};
constexpr DWORD kSplitterStyle = WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL;
}  // namespace

// -- The splitter --------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKVXSplitter, CSplitterWnd)
ON_MESSAGE(WM_SPLIT_ROW, &CKVXSplitter::OnSplitMessage)
END_MESSAGE_MAP()

LRESULT CKVXSplitter::OnSplitMessage(WPARAM wParam, LPARAM) {
  SplitRow(static_cast<int>(wParam));
  return 0;
}

// A refused split also returns TRUE, so the row count, not the result, tells whether a second row
// was made.
BOOL CKVXSplitter::SplitRow(int cyBefore) {
  if (GetRowCount() == 1) {
    // Only a page with its image can show it above the score.
    auto* view = dynamic_cast<CKVXView*>(GetActivePane());
    auto* doc = view ? dynamic_cast<CKVXDoc*>(view->GetDocument()) : nullptr;
    if (!doc || !doc->PageImageExists(view->m_nRow)) return TRUE;
  }
  return CSplitterWnd::SplitRow(cyBefore);
}

BOOL CKVXSplitter::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial, CCreateContext* context) {
  if (!CSplitterWnd::CreateView(row, col, viewClass, initial, context)) return FALSE;
  // A split creates its view in row 1, so the swap lifts it to row 0 and moves the score view
  // down. With a single row nothing is swapped and the loop just numbers that pane 0 of 1.
  const int rows = SwapPanes();
  for (int i = 0; i < rows; ++i) {
    CWnd* pane = GetPane(i, 0);
    if (!pane) continue;
    pane->SetDlgCtrlID(IdFromRowCol(i, 0));
    if (auto* view = dynamic_cast<CKVXView*>(pane)) {
      view->m_nPaneIndex = i;
      view->m_nPaneCount = rows;
    }
  }
  return TRUE;
}

int CKVXSplitter::SwapPanes() {
  const int rows = GetRowCount();
  if (rows != 2) return rows;
  CSplitterWnd::SwapPanes(0, 0, 1, 0);
  // The score view's window is the one the MIDI engine sends its messages to.
  auto* scoreView = dynamic_cast<CKVXView*>(GetPane(1, 0));
  auto* doc = scoreView ? dynamic_cast<CKVXDoc*>(scoreView->GetDocument()) : nullptr;
  if (doc && doc->m_pWorkspace) {
    SetCurrentScore(doc->m_pWorkspace);
    VLMMIDI_SetMsgWindow(doc->m_pWorkspace, doc->m_pScore ? doc->m_pScore->m_pScore : nullptr, scoreView->m_hWnd);
  }
  return rows;
}

// The base class destroys whatever stands in the given row. For row 1 the swap first brings the
// score view up to row 0; for row 0 the image view is already there. The survivor is renumbered
// here because the row count is still 2 until the deletion is over.
void CKVXSplitter::DeleteView(int row, int col) {
  if (GetRowCount() == 2) {
    // The window removed is always the page-image view's: the score view object stays.
    if (row != 0) SwapPanes();
    if (auto* remaining = dynamic_cast<CKVXView*>(GetPane(row == 0 ? 1 : 0, 0))) {
      remaining->m_nPaneIndex = 0;
      remaining->m_nPaneCount = 1;
    }
  }
  CSplitterWnd::DeleteView(row, col);
}

void CKVXSplitter::OnDrawSplitter(CDC* dc, int type, const RECT& r) {
  CSplitterWnd::OnDrawSplitter(dc, type, r);
  int row = 0, col = 0;
  CWnd* active = GetActivePane(&row, &col);
  if (!active) return;
  // A size of 0 tells the panes to lay out again without touching their scroll sizes.
  active->PostMessage(WM_SIZE, SIZE_RESTORED, 0);
  // Picks the other row of two. With a single row it yields the active pane itself, which the next
  // test skips.
  CWnd* partner = (row == 0 && GetRowCount() == 2) ? GetPane(1, 0) : GetPane(0, 0);
  if (partner && partner != active) partner->PostMessage(WM_SIZE, SIZE_RESTORED, 0);
}

// -- The frame -----------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKVXFrame, CMDIChildWnd)
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CKVXFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  return m_wndSplitter.Create(this, kMaxRows, kMaxCols, kMinPane, context, kSplitterStyle, AFX_IDW_PANE_FIRST);
}

BOOL CKVXFrame::Create(const char* className, const char* title, DWORD style, const RECT& rect, CMDIFrameWnd* parent,
                       CCreateContext* context) {
  if (!parent) {
    parent = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (parent) parent->RecalcLayout();
  }
  if (!parent) return FALSE;
  // Only a frame opened while no other child is active starts maximised.
  if ((GetViewDisplayBits() & VIEWBIT_OPEN_MAXIMIZED) && !parent->MDIGetActive()) style |= WS_MAXIMIZE;
  return CMDIChildWnd::Create(className, title, style, rect, parent, context);
}

// The row height is set before the base class lays out the client area, so that layout already
// uses it. With a client height of 620 and a scroll bar of 17, the upper row gets (620 - 17 - 10)
// / 2 = 296; very low frames get kMinUpperRow. The window test covers sizes that arrive before the
// splitter exists, and minimising leaves the rows alone.
void CKVXFrame::OnSize(UINT type, int cx, int cy) {
  if (m_wndSplitter.IsWindow() && m_wndSplitter.GetRowCount() == 2 && type != SIZE_MINIMIZED) {
    CRect client;
    GetClientRect(&client);
    const int upper = std::max(kMinUpperRow, (client.Height() - GetSystemMetrics(SM_CYHSCROLL) - kSplitterRowGap) / 2);
    int current = 0, minimum = 0;
    // Read only to hand the row's minimum back unchanged.
    m_wndSplitter.GetRowInfo(0, current, minimum);
    m_wndSplitter.SetRowInfo(0, upper, minimum);
  }
  CMDIChildWnd::OnSize(type, cx, cy);
}
