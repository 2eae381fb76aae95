/*
 * Connects windows to documents and scrolls views over content larger than the window. A view
 * joins its document while WM_CREATE is handled and leaves it in its destructor, so the document's
 * list follows the view's lifetime. Painting runs through OnPrepareDC, where a scroll view shifts
 * the origin by the scroll position, and then OnDraw. Scroll messages become an offset in
 * OnScroll, are clamped in OnScrollBy and move the window's pixels in ScrollToPosition.
 */
#include "platform/framework/docview.h"

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.style |= WS_CLIPSIBLINGS;
  return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT cs) {
  // The document comes with the creation context.
  if (auto* ctx = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr); ctx && ctx->m_pCurrentDoc)
    ctx->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnDestroy() {
  // The frame must not keep a pointer to a view that is about to be deleted.
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame()); frame && frame->GetActiveView() == this)
    frame->SetActiveView(nullptr, FALSE);
}

void CView::PostNcDestroy() {
  // A view lives exactly as long as its window.
  delete this;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  ++m_nInitialUpdates;
  OnInitialUpdate();
  return 0;
}

void CView::OnUpdate(CView* sender, LPARAM, CObject*) {
  // The view that made the change is taken to be up to date already, so only other views repaint;
  // a null sender makes this view repaint too.
  if (sender != this) Invalidate(TRUE);
}

void CView::OnPrepareDC(CDC*, void*) {}

void CView::OnActivateView(BOOL, CView*, CView*) {}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

// The view gets the first chance at a command, and its document sees only what the view leaves
// unhandled.
BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  return m_pDocument ? m_pDocument->OnCmdMsg(id, code, extra, info) : FALSE;
}

// ----------------------------------------------------------------------------------------------------------------

const SIZE CScrollView::sizeDefault = {0, 0};

BEGIN_MESSAGE_MAP(CScrollView, CView)
  ON_WM_SIZE()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line) {
  m_nMapMode = mapMode;
  m_totalLog = total;
  // Device sizes: MM_TEXT is one to one; the default page is a tenth of the total and a line a tenth of a page.
  m_pageDev = page;
  m_lineDev = line;
  // A total width of 2000 with no page given makes a page of 200 and, with no line given, a line
  // of 20.
  if (m_pageDev.cx == 0) m_pageDev.cx = total.cx / 10;
  if (m_pageDev.cy == 0) m_pageDev.cy = total.cy / 10;
  if (m_lineDev.cx == 0) m_lineDev.cx = m_pageDev.cx / 10;
  if (m_lineDev.cy == 0) m_lineDev.cy = m_pageDev.cy / 10;
  if (IsWindow()) UpdateBars();
}

void CScrollView::UpdateBars() {
  CRect client;
  GetClientRect(&client);
  for (int bar = 0; bar < 2; ++bar) {
    const int total = bar == 0 ? m_totalLog.cx : m_totalLog.cy;
    const int view = bar == 0 ? client.Width() : client.Height();
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Positions are inclusive, so 1000 units end at 999; with a view of 300 the highest position
    // is 999 - 299 = 700, which shows the last 300 units.
    si.nMax = std::max(total - 1, 0);
    si.nPage = static_cast<UINT>(std::max(view, 0));
    si.nPos = GetScrollPos(bar);
    CScrollBar* shared = GetScrollBarCtrl(bar);
    if (shared) shared->SetScrollInfo(&si);
    SetScrollInfo(bar, &si);
    ShowScrollBar(static_cast<UINT>(bar), total > view);
  }
}

CPoint CScrollView::GetScrollPosition() const {
  CScrollBar* h = GetScrollBarCtrl(SB_HORZ);
  CScrollBar* v = GetScrollBarCtrl(SB_VERT);
  return {h ? h->GetScrollPos() : GetScrollPos(SB_HORZ), v ? v->GetScrollPos() : GetScrollPos(SB_VERT)};
}

void CScrollView::ScrollToPosition(POINT p) {
  // The window's own positions tell what this pane shows; a shared bar may already stand at the target.
  const CPoint old(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT));
  for (int bar = 0; bar < 2; ++bar) {
    const int pos = std::clamp<int>(bar ? p.y : p.x, 0, GetScrollLimit(bar));
    SetScrollPos(bar, pos);
    if (CScrollBar* s = GetScrollBarCtrl(bar)) s->SetScrollPos(pos);
  }
  const CPoint now(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT));
  // Content moves against the position: going from 20 to 50 shifts the pixels by -30.
  if (!(now == old)) ScrollWindow(old.x - now.x, old.y - now.y);
}

void CScrollView::OnPrepareDC(CDC* dc, void* printInfo) {
  if (m_nMapMode) dc->SetMapMode(m_nMapMode);
  const CPoint p = GetScrollPosition();
  // With the position at 50, document point 50 lands on client point 0, so OnDraw can draw in
  // document coordinates.
  dc->SetViewportOrg(-p.x, -p.y);
  CView::OnPrepareDC(dc, printInfo);
}

void CScrollView::FillOutsideRect(CDC* dc, CBrush* brush) {
  CRect client;
  GetClientRect(&client);
  const CPoint p = GetScrollPosition();
  const CRect doc(-p.x, -p.y, m_totalLog.cx - p.x, m_totalLog.cy - p.y);
  // The strips are in client coordinates, so the origin set by OnPrepareDC is put aside while they
  // are filled.
  const CPoint org = dc->SetViewportOrg(0, 0);
  if (doc.right < client.right) dc->FillRect(CRect(doc.right, 0, client.right, client.bottom), brush);
  // Stops at the document's right edge because the first strip already covers the corner.
  if (doc.bottom < client.bottom) dc->FillRect(CRect(0, doc.bottom, std::min(doc.right, client.right), client.bottom), brush);
  dc->SetViewportOrg(org);
}

BOOL CScrollView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
  const UINT hCode = LOBYTE(static_cast<WORD>(code)), vCode = HIBYTE(static_cast<WORD>(code));
  CSize by(0, 0);
  auto delta = [&](UINT c, int bar, int page, int line) -> int {
    const int cur = GetScrollPos(bar);
    switch (c) {
      case SB_TOP: return -cur;
      case SB_BOTTOM: return GetScrollLimit(bar) - cur;
      case SB_LINEUP: return -line;
      case SB_LINEDOWN: return line;
      case SB_PAGEUP: return -page;
      case SB_PAGEDOWN: return page;
      case SB_THUMBTRACK: case SB_THUMBPOSITION: return static_cast<int>(static_cast<SHORT>(pos)) - cur;
      default: return 0;
    }
  };
  if (hCode != 0xFF) by.cx = delta(hCode, SB_HORZ, m_pageDev.cx, m_lineDev.cx);
  if (vCode != 0xFF) by.cy = delta(vCode, SB_VERT, m_pageDev.cy, m_lineDev.cy);
  return OnScrollBy(by, doScroll);
}

// Passing FALSE for doScroll only asks whether a move is possible; FALSE comes back when the
// clamped target is where the view already stands.
BOOL CScrollView::OnScrollBy(CSize size, BOOL doScroll) {
  const CPoint cur(GetScrollPos(SB_HORZ), GetScrollPos(SB_VERT));
  const CPoint target(std::clamp<int>(cur.x + size.cx, 0, GetScrollLimit(SB_HORZ)),
                      std::clamp<int>(cur.y + size.cy, 0, GetScrollLimit(SB_VERT)));
  if (target == cur) return FALSE;
  if (doScroll) ScrollToPosition(target);
  return TRUE;
}

void CScrollView::OnSize(UINT, int, int) {
  if (m_nMapMode) UpdateBars();
}

// OnScroll takes both codes in one word: horizontal in the low byte, vertical in the high byte, 0xFF for none.
void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar*) { OnScroll((code & 0xFF) | 0xFF00, pos); }
// A line down, code 1, becomes 0x01FF: vertical 1, horizontal none.
void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar*) { OnScroll(0xFF | ((code & 0xFF) << 8), pos); }
