/*
 * Lays out a grid of child panes in one window, with gaps between them and optional scroll bars
 * shared by a whole row or column. Create makes a dynamic splitter that starts with one pane and
 * grows to at most two by two through SplitRow and SplitColumn; CreateStatic fixes the grid at
 * once and leaves the panes to CreateView calls. Positions come from RecalcLayout, which reads the
 * ideal and minimum sizes, so changes to those show only after it runs. A pane's control id
 * follows its grid position, so code that moves a pane also renumbers it.
 */
#include "platform/framework/docview.h"

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
END_MESSAGE_MAP()

namespace {
// The two id ranges start 16 apart, so row bars 0xEA00 to 0xEA0F cannot run into the column bars.
// OnVScroll and OnHScroll subtract these bases to find the row or column again.
constexpr UINT kVScrollFirst = 0xEA00;  // one vertical bar per row
constexpr UINT kHScrollFirst = 0xEA10;  // one horizontal bar per column
constexpr int kBarSize = 16;            // pixels of a shared scroll bar
constexpr int kSplitterGap = 6;         // pixels between panes
}  // namespace

CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::Create(CWnd* parent, int maxRows, int maxCols, SIZE minPane, CCreateContext* context, DWORD style,
                          UINT id) {
  if (!parent || !context || maxRows < 1 || maxCols < 1 || maxRows > 2 || maxCols > 2) return FALSE;
  m_dynamic = true;
  m_maxRows = maxRows, m_maxCols = maxCols;
  m_minPane = minPane;
  // Copied because later splits need it after the caller's context may be gone.
  m_context = *context;
  m_viewClass = context->m_pNewViewClass;
  CRect client;
  parent->GetClientRect(&client);
  // The scroll styles are taken off the window itself: here they ask for shared bars, which are
  // made below as child controls.
  if (!CWnd::Create("Splitter", "", (style | WS_CHILD) & ~(WS_HSCROLL | WS_VSCROLL), client, parent, id)) return FALSE;
  const bool withH = (style & WS_HSCROLL) != 0, withV = (style & WS_VSCROLL) != 0;
  // Bars for the largest grid are made now; RecalcLayout hides those whose row does not exist yet.
  for (int r = 0; r < maxRows && withV; ++r) {
    m_vBars.push_back(std::make_unique<CScrollBar>());
    m_vBars.back()->Create(SBS_VERT | WS_VISIBLE, CRect(), this, kVScrollFirst + static_cast<UINT>(r));
  }
  for (int c = 0; c < maxCols && withH; ++c) {
    m_hBars.push_back(std::make_unique<CScrollBar>());
    m_hBars.back()->Create(SBS_HORZ | WS_VISIBLE, CRect(), this, kHScrollFirst + static_cast<UINT>(c));
  }
  for (int r = 0; r < maxRows; ++r) m_rowMin[r] = minPane.cy;
  for (int c = 0; c < maxCols; ++c) m_colMin[c] = minPane.cx;
  m_rows = m_cols = 1;
  if (!CreateView(0, 0, m_viewClass, CSize(0, 0), context)) return FALSE;
  RecalcLayout();
  return TRUE;
}

// Makes no panes and no shared bars. The caller fills each cell with CreateView and then calls
// RecalcLayout, because CreateView places a pane at 0,0 with its initial size only.
BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  if (!parent || rows < 1 || cols < 1 || rows > 16 || cols > 16) return FALSE;
  m_dynamic = false;
  m_rows = m_maxRows = rows;
  m_cols = m_maxCols = cols;
  CRect client;
  parent->GetClientRect(&client);
  return CWnd::Create("Splitter", "", style | WS_CHILD, client, parent, id);
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial, CCreateContext* context) {
  // The limits are the maximum counts, not the current ones, because SplitColumn creates its panes
  // before it raises m_cols. An occupied cell is refused, so a pane must be deleted before it can
  // be replaced.
  if (row < 0 || col < 0 || row >= m_maxRows || col >= m_maxCols || !viewClass || At(row, col).wnd) return FALSE;
  // A size of 0 means no wish: the splits pass CSize(0, 0) so that an ideal size set earlier
  // survives.
  if (initial.cy > 0) m_rowIdeal[row] = initial.cy;
  if (initial.cx > 0) m_colIdeal[col] = initial.cx;
  CCreateContext ctx = context ? *context : m_context;
  if (!context) {
    // A split made by the user: the new pane shows the document of the active pane.
    if (auto* v = dynamic_cast<CView*>(GetActivePane()); v && v->GetDocument()) {
      ctx.m_pCurrentDoc = v->GetDocument();
      ctx.m_pNewDocTemplate = v->GetDocument()->GetDocTemplate();
    }
  }
  CObject* o = viewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(o);
  if (!view) {
    delete o;
    return FALSE;
  }
  const UINT id = static_cast<UINT>(IdFromRowCol(row, col));
  if (!CWnd::CreateOrDelete(view, [&] {
        return view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, initial.cx, initial.cy), this, id,
                            &ctx);
      }))
    return FALSE;
  At(row, col).wnd = view;
  return TRUE;
}

void CSplitterWnd::DeleteView(int row, int col) {
  Pane& p = At(row, col);
  if (!p.wnd) return;
  CWnd* w = p.wnd;
  // The cell is emptied before the search below, so the pane being removed cannot be chosen as its
  // own successor.
  p.wnd = nullptr;
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame()); frame && frame->GetActiveView() == w) {
    // Another pane becomes the active view before this one goes.
    CView* other = nullptr;
    for (int r = 0; r < m_rows && !other; ++r)
      for (int c = 0; c < m_cols && !other; ++c)
        if (At(r, c).wnd) other = dynamic_cast<CView*>(At(r, c).wnd);
    // When no other view is left this passes null, so the frame does not keep pointing at a window
    // about to be destroyed.
    frame->SetActiveView(other);
  }
  w->DestroyWindow();
}

BOOL CSplitterWnd::SplitRow(int cyBefore) {
  if (!m_dynamic || m_rows >= m_maxRows) return FALSE;
  CRect client;
  GetClientRect(&client);
  const int usable = client.Height() - (m_hBars.empty() ? 0 : kBarSize);
  // Both rows must reach their minimum. With a client height of 400 and a horizontal bar, 384 is
  // usable; a split at 100 leaves 384 - 100 - 6 = 278 for the new row, which must be at least
  // m_rowMin[1].
  if (cyBefore < m_rowMin[0] || usable - cyBefore - kSplitterGap < m_rowMin[1]) return FALSE;
  m_rowIdeal[0] = cyBefore;
  // The new row counts while its views are made, as a subclass placing them expects.
  m_rows = 2;
  for (int c = 0; c < m_cols; ++c) {
    // Remembered to find the new pane afterwards: if the cell in row 0 holds a different window
    // after CreateView, the panes were exchanged and the new one is on top.
    CWnd* before = At(0, c).wnd;
    if (!CreateView(1, c, m_viewClass, CSize(0, 0), nullptr)) {
      m_rows = 1;
      RecalcLayout();
      return FALSE;
    }
    // A pane made after the frame's initial update gets its own, in whichever row it now stands.
    CWnd* made = At(0, c).wnd != before ? At(0, c).wnd : At(1, c).wnd;
    if (made) made->SendMessage(WM_INITIALUPDATE);
  }
  RecalcLayout();
  return TRUE;
}

BOOL CSplitterWnd::SplitColumn(int cxBefore) {
  if (!m_dynamic || m_cols >= m_maxCols) return FALSE;
  m_colIdeal[0] = cxBefore;
  for (int r = 0; r < m_rows; ++r) {
    CCreateContext ctx = m_context;
    // The new pane shows the document of its left neighbour in the same row, whichever pane is
    // active. SplitRow passes no context and so takes the active pane's document.
    if (auto* v = dynamic_cast<CView*>(At(r, 0).wnd)) ctx.m_pCurrentDoc = v->GetDocument();
    if (!CreateView(r, 1, m_viewClass, CSize(0, 0), &ctx)) return FALSE;
  }
  m_cols = 2;
  RecalcLayout();
  // Sent after the layout, so each new view already has its final size when it sets itself up.
  for (int r = 0; r < m_rows; ++r)
    if (At(r, 1).wnd) At(r, 1).wnd->SendMessage(WM_INITIALUPDATE);
  return TRUE;
}

void CSplitterWnd::DeleteRow(int row) {
  // The last remaining row cannot be deleted.
  if (row < 0 || row >= m_rows || m_rows < 2) return;
  for (int c = 0; c < m_cols; ++c) DeleteView(row, c);
  // Rows below move up one place. The old cell is cleared after the copy so that no window stands
  // in two cells, and the id is renewed to match the new position.
  for (int r = row; r + 1 < m_rows; ++r)
    for (int c = 0; c < m_cols; ++c) {
      At(r, c) = At(r + 1, c);
      At(r + 1, c).wnd = nullptr;
      if (At(r, c).wnd) At(r, c).wnd->SetDlgCtrlID(IdFromRowCol(r, c));
    }
  --m_rows;
  RecalcLayout();
}

void CSplitterWnd::DeleteColumn(int col) {
  if (col < 0 || col >= m_cols || m_cols < 2) return;
  for (int r = 0; r < m_rows; ++r) DeleteView(r, col);
  for (int c = col; c + 1 < m_cols; ++c)
    for (int r = 0; r < m_rows; ++r) {
      At(r, c) = At(r, c + 1);
      At(r, c + 1).wnd = nullptr;
      if (At(r, c).wnd) At(r, c).wnd->SetDlgCtrlID(IdFromRowCol(r, c));
    }
  --m_cols;
  RecalcLayout();
}

void CSplitterWnd::OnDrawSplitter(CDC* dc, int, const RECT& r) {
  if (dc) dc->FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
}

// Accepts any of the 16 possible rows, even ones that do not exist yet, so sizes can be set before
// a split.
void CSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
  if (row < 0 || row >= 16) return;
  m_rowIdeal[row] = ideal;
  m_rowMin[row] = minimum;
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& minimum) const {
  current = minimum = 0;
  if (row < 0 || row >= m_rows) return;
  minimum = m_rowMin[row];
  // The height is measured on the pane in column 0, so it stays 0 while that cell is empty.
  if (CWnd* w = GetPane(row, 0)) {
    CRect r;
    w->GetClientRect(&r);
    current = r.Height();
  }
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int minimum) {
  if (col < 0 || col >= 16) return;
  m_colIdeal[col] = ideal;
  m_colMin[col] = minimum;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
  if (row < 0 || col < 0 || row >= m_rows || col >= m_cols) return nullptr;
  return At(row, col).wnd;
}

// A null window never matches, so an empty cell is not reported as found. On FALSE, row and col
// keep the caller's values, which SetActivePane and GetActivePane rely on.
BOOL CSplitterWnd::IsChildPane(CWnd* wnd, int* row, int* col) const {
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_cols; ++c)
      if (wnd && At(r, c).wnd == wnd) {
        if (row) *row = r;
        if (col) *col = c;
        return TRUE;
      }
  return FALSE;
}

CWnd* CSplitterWnd::GetActivePane(int* row, int* col) const {
  CWnd* active = nullptr;
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame())) active = frame->GetActiveView();
  // The frame's active view may lie outside this splitter or be null; then the pane last recorded
  // by SetActivePane is given, which may itself be null.
  if (!IsChildPane(active, row, col)) {
    active = GetPane(m_activeRow, m_activeCol);
    if (row) *row = m_activeRow;
    if (col) *col = m_activeCol;
  }
  return active;
}

void CSplitterWnd::SetActivePane(int row, int col, CWnd* wnd) {
  // A given window wins over row and col, whose values are then replaced by its real position.
  // Panes that are not views get the focus without becoming the frame's active view.
  CWnd* pane = wnd ? wnd : GetPane(row, col);
  int r = row, c = col;
  if (!IsChildPane(pane, &r, &c)) return;
  m_activeRow = r, m_activeCol = c;
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame()))
    if (auto* v = dynamic_cast<CView*>(pane)) frame->SetActiveView(v);
  pane->SetFocus();
}

// The bar stays owned by the splitter. Any bar value other than SB_VERT selects the horizontal
// set, and a static splitter returns null for every index.
CScrollBar* CSplitterWnd::GetSharedScrollBar(int bar, int index) const {
  const auto& bars = bar == SB_VERT ? m_vBars : m_hBars;
  return (index >= 0 && index < static_cast<int>(bars.size())) ? bars[static_cast<std::size_t>(index)].get() : nullptr;
}

void CSplitterWnd::SwapPanes(int r1, int c1, int r2, int c2) {
  if (r1 < 0 || r2 < 0 || c1 < 0 || c2 < 0 || r1 >= m_maxRows || r2 >= m_maxRows || c1 >= m_maxCols || c2 >= m_maxCols) return;
  // Whole cells are exchanged, empty ones included; ids are then reassigned because they belong to
  // the position and not to the window.
  std::swap(At(r1, c1), At(r2, c2));
  if (At(r1, c1).wnd) At(r1, c1).wnd->SetDlgCtrlID(IdFromRowCol(r1, c1));
  if (At(r2, c2).wnd) At(r2, c2).wnd->SetDlgCtrlID(IdFromRowCol(r2, c2));
  RecalcLayout();
}

void CSplitterWnd::RecalcLayout() {
  if (!IsWindow()) return;
  CRect client;
  GetClientRect(&client);
  const int right = client.Width() - (m_vBars.empty() ? 0 : kBarSize);
  const int bottom = client.Height() - (m_hBars.empty() ? 0 : kBarSize);
  // Row heights: the ideal ones, the last row takes what is left.
  std::vector<int> tops, heights, lefts, widths;
  int y = 0;
  // With a usable height of 484 and an ideal first row of 200, row 0 gets 0 to 200, the next
  // starts at 206 and takes the remaining 278. An ideal below the minimum is raised to it. The
  // stored ideals are not changed, so a window made small and then large again gets its old
  // division back.
  for (int r = 0; r < m_rows; ++r) {
    int h = (r + 1 == m_rows) ? bottom - y : std::max(m_rowIdeal[r], m_rowMin[r]);
    // A window too small for the earlier rows would give the last one a negative height.
    h = std::max(h, 0);
    tops.push_back(y), heights.push_back(h);
    y += h + kSplitterGap;
  }
  int x = 0;
  for (int c = 0; c < m_cols; ++c) {
    int w = (c + 1 == m_cols) ? right - x : std::max(m_colIdeal[c], m_colMin[c]);
    w = std::max(w, 0);
    lefts.push_back(x), widths.push_back(w);
    x += w + kSplitterGap;
  }
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_cols; ++c)
      if (CWnd* w = At(r, c).wnd) w->MoveWindow(lefts[c], tops[r], widths[c], heights[r]);
  for (std::size_t r = 0; r < m_vBars.size(); ++r) {
    const bool used = static_cast<int>(r) < m_rows;
    m_vBars[r]->ShowWindow(used ? SW_SHOWNA : SW_HIDE);
    // The used test also guards the index, since tops and heights hold entries for current rows
    // only.
    if (used) m_vBars[r]->MoveWindow(right, tops[r], kBarSize, heights[r]);
  }
  for (std::size_t c = 0; c < m_hBars.size(); ++c) {
    const bool used = static_cast<int>(c) < m_cols;
    m_hBars[c]->ShowWindow(used ? SW_SHOWNA : SW_HIDE);
    if (used) m_hBars[c]->MoveWindow(lefts[c], bottom, widths[c], kBarSize);
  }
}

void CSplitterWnd::OnSize(UINT, int, int) { RecalcLayout(); }

BOOL CSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  CWnd* frame = GetParentFrame();
  // Commands the splitter does not handle go on to its frame. The comparison with this keeps it
  // from sending the command to itself without end.
  return frame && frame != this ? static_cast<BOOL>(frame->SendMessage(WM_COMMAND, wParam, lParam)) : FALSE;
}

void CSplitterWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (!bar) return;
  const int row = static_cast<int>(bar->GetDlgCtrlID()) - static_cast<int>(kVScrollFirst);
  // Every pane in the row gets the message, so panes side by side scroll together. The bar with id
  // 0xEA01 gives row 1; an id outside the current rows reaches no pane.
  for (int c = 0; c < m_cols && row >= 0 && row < m_rows; ++c)
    if (CWnd* w = At(row, c).wnd) w->SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(bar->m_hWnd));
}

void CSplitterWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (!bar) return;
  const int col = static_cast<int>(bar->GetDlgCtrlID()) - static_cast<int>(kHScrollFirst);
  for (int r = 0; r < m_rows && col >= 0 && col < m_cols; ++r)
    if (CWnd* w = At(r, col).wnd) w->SendMessage(WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(bar->m_hWnd));
}

// Looks only at the direct parent, so a window nested deeper inside a pane gets null. Vertical
// bars are indexed by row and horizontal ones by column: the pane at row 1, column 0 gets vertical
// bar 1 and horizontal bar 0.
CScrollBar* SplitterScrollBarFor(const CWnd* pane, int bar) {
  auto* split = pane ? dynamic_cast<CSplitterWnd*>(pane->GetParent()) : nullptr;
  int r = 0, c = 0;
  if (!split || !split->IsChildPane(const_cast<CWnd*>(pane), &r, &c)) return nullptr;
  return split->GetSharedScrollBar(bar, bar == SB_VERT ? r : c);
}
