// Scrolling in units: a scroll position stands for m_nHorzUnit (m_nVertUnit) device pixels, so that a strip of any
// length keeps its scroll range within the 16 bits of a scroll message; the pixels beyond whole positions are the
// remainder, and the last position holds the extra pixels. Also the scroll modes, zoom, the graphical controllers
// and the view's side of the Zoom Window.
#include <algorithm>
#include <climits>

#include "app/kvx_doc.h"
#include "app/kvx_frame.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

// The divisor that picks the unit in SetScrollSizesInUnits: a strip gains one more pixel per
// position for roughly every 32767 device pixels of length.
constexpr int kMaxScrollRange = 32767;

// Floor division: rounds toward minus infinity, also for negative dividends.
long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  // C++ division truncates toward zero, so an inexact quotient with operands of opposite sign is
  // one too high: -2 / 4 gives 0 and becomes -1, while -4 / 4 stays -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// -- Geometry ------------------------------------------------------------------------------------------------------

bool CKVXView::HasScrollBar(int bar) const {
  // A pane may scroll through a bar control supplied from outside it, as in a splitter, or through
  // its own window style; either one counts.
  return GetScrollBarCtrl(bar) != nullptr || (GetStyle() & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

int CKVXView::ScrollBarPos(int bar) const {
  if (CScrollBar* s = GetScrollBarCtrl(bar)) return s->GetScrollPos();
  return GetScrollPos(bar);
}

int CKVXView::ScrollBarLimit(int bar) const {
  if (CScrollBar* s = GetScrollBarCtrl(bar)) return s->GetScrollLimit();
  return GetScrollLimit(bar);
}

void CKVXView::SetScrollBarPos(int bar, int pos) {
  // The window's own position says what this pane shows; a shared bar shows it.
  SetScrollPos(bar, pos, TRUE);
  if (CScrollBar* s = GetScrollBarCtrl(bar)) s->SetScrollPos(pos, TRUE);
}

// Picks the pixels per scroll position for each axis, then gives the scroll view a range in
// positions. The arguments are unscaled; the return value is the zoomed size in device pixels.
// Both units must already hold a value on entry, because the new ones are worked out from the old.
SIZE CKVXView::SetScrollSizesInUnits(int width, int height) {
  POINT scaled;
  m_zoom.ScalePoint(&scaled, width, height);
  const long long d = scaled.x, c = scaled.y;
  CRect client;
  GetClientRect(&client);
  const long long cw = client.Width(), ch = client.Height();
  // The client term leaves room for the padding added below, and the final + 1 keeps the unit at 1
  // or more, so the divisions that follow cannot divide by zero. With d = 100002, cw = 1000 and an
  // old unit of 1, 102002 / 32767 + 1 gives 4.
  m_nHorzUnit = static_cast<int>((d + 2LL * m_nHorzUnit * cw) / kMaxScrollRange + 1);
  m_nVertUnit = static_cast<int>((c + 2LL * m_nVertUnit * ch) / kMaxScrollRange + 1);
  // The scroll view takes one client width off the range to get its limit, but that width is in
  // pixels and not in positions. Adding (unit - 1) client widths first makes up for it: 103002 / 4
  // gives range 25750 and extra 2, the limit is 24750, and 24750 * 4 + 2 = 99002, which is exactly
  // 100002 - 1000.
  const long long sx = d + (m_nHorzUnit - 1LL) * cw, sy = c + (m_nVertUnit - 1LL) * ch;
  const SIZE range = {static_cast<int>(sx / m_nHorzUnit), static_cast<int>(sy / m_nVertUnit)};
  m_nHorzExtra = static_cast<int>(sx % m_nHorzUnit);
  m_nVertExtra = static_cast<int>(sy % m_nVertUnit);
  // A page step leaves 20 pixels of the previous view in sight and a line step is a tenth of the
  // window; the lower bounds keep both steps positive in a tiny window. These are device pixels,
  // not positions, and OnScroll uses them as such.
  const SIZE page = {std::max(20, client.Width() - 20), std::max(20, client.Height() - 20)};
  const SIZE line = {std::max(10, client.Width() / 10), std::max(10, client.Height() / 10)};
  // An empty strip on either axis sets a zero size for both, so no scroll range is left over from
  // earlier content.
  if (d != 0 && c != 0)
    SetScrollSizes(MM_TEXT, range, page, line);
  else
    SetScrollSizes(MM_TEXT, SIZE{0, 0});
  PostMessage(WM_SIZE, SIZE_RESTORED, 0);
  Invalidate(TRUE);
  return SIZE{scaled.x, scaled.y};
}

// The true scroll position in device pixels: bar position times unit, plus the remainder. With
// unit 4, position 100 and remainder 3 it is 403.
POINT CKVXView::GetDeviceScrollPos() const {
  return POINT{ScrollBarPos(SB_HORZ) * m_nHorzUnit + m_nHorzRemainder,
               ScrollBarPos(SB_VERT) * m_nVertUnit + m_nVertRemainder};
}

// The part of the device position that the bar position alone does not cover. For unit 4, position
// 100 and remainder 3 it is 303, and 100 + 303 gives the 403 of GetDeviceScrollPos.
POINT CKVXView::GetExtraScrollOffset() const {
  return POINT{ScrollBarPos(SB_HORZ) * (m_nHorzUnit - 1) + m_nHorzRemainder,
               ScrollBarPos(SB_VERT) * (m_nVertUnit - 1) + m_nVertRemainder};
}

// Undoes the arithmetic of SetScrollSizesInUnits to recover the zoomed size: 25750 * 4 + 2 - 1000
// * 3 = 100002. The result holds only while the client size is the one the range was computed
// with.
SIZE CKVXView::GetDeviceExtent() const {
  CRect client;
  GetClientRect(&client);
  const CSize range = GetTotalSize();
  return SIZE{range.cx * m_nHorzUnit + m_nHorzExtra - client.Width() * (m_nHorzUnit - 1),
              range.cy * m_nVertUnit + m_nVertExtra - client.Height() * (m_nVertUnit - 1)};
}

// Outside page mode the extent is widened to fill the window, so a strip shorter than the client
// area still covers it. The comparison is made in device pixels, but the result is unscaled, like
// the document size.
CSize CKVXView::ScrollExtent() const {
  CSize extent(m_nDocWidth, m_nDocHeight);
  if (m_nScrollMode == SCROLLMODE_PAGE) return extent;
  CRect client;
  GetClientRect(&client);
  if (m_zoom.Scale(extent.cx) < client.Width()) extent.cx = m_zoom.Unscale(client.Width());
  if (m_zoom.Scale(extent.cy) < client.Height()) extent.cy = m_zoom.Unscale(client.Height());
  return extent;
}

// -- Scrolling -----------------------------------------------------------------------------------------------------

BOOL CKVXView::ScrollByDevice(int dx, int dy, BOOL bDoScroll, BOOL bAbsolute) {
  struct Axis {
    int bar;
    long long delta;
    int unit, extra;
    int* remainder;
    int pos = 0, limit = 0, newPos = 0, newRemainder = 0;
    // The distance actually travelled after clamping, which can be less than the requested delta;
    // ScrollWindow must shift the contents by exactly this much.
    long long pixels = 0;
  };
  Axis axes[2] = {{SB_HORZ, dx, m_nHorzUnit, m_nHorzExtra, &m_nHorzRemainder},
                  {SB_VERT, dy, m_nVertUnit, m_nVertExtra, &m_nVertRemainder}};
  bool changed = false;
  for (Axis& a : axes) {
    if (!HasScrollBar(a.bar)) a.delta = 0;
    a.pos = ScrollBarPos(a.bar);
    a.limit = std::max(0, ScrollBarLimit(a.bar));
    const int unit = std::max(1, a.unit);
    const int old = *a.remainder;
    if (bAbsolute) {
      // Thumb tracking moves by whole positions; only the end keeps pixels beyond them.
      a.newPos = static_cast<int>(std::clamp<long long>(a.pos + a.delta, 0, a.limit));
      a.newRemainder = a.newPos == a.limit ? a.extra : 0;
      a.pixels = static_cast<long long>(a.newPos - a.pos) * unit + a.newRemainder - old;
    } else {
      const long long t = old + a.delta;
      // Floor division keeps the remainder within 0 to unit - 1 when scrolling back. With unit 4,
      // position 10, remainder 3 and delta -5, t is -2, whole is -1 and rem is 2: position 9 with
      // remainder 2 is pixel 38, five less than 43.
      const long long whole = FloorDiv(t, unit);
      long long rem = t - whole * unit;
      long long np = a.pos + whole;
      a.pixels = a.delta;
      // Past the start, the move is cut to the distance from the current pixel to 0, and no
      // remainder may stay behind.
      if (np < 0) {
        np = 0, rem = 0;
        // The last position may carry at most the extra pixels, so landing on the limit with a
        // larger remainder is also past the end.
        a.pixels = -(static_cast<long long>(a.pos) * unit + old);
      } else if (np > a.limit || (np == a.limit && rem > a.extra)) {
        np = a.limit, rem = a.extra;
        a.pixels = static_cast<long long>(a.limit - a.pos) * unit + a.extra - old;
      }
      a.newPos = static_cast<int>(np);
      a.newRemainder = static_cast<int>(rem);
    }
    if (a.newPos != a.pos || a.newRemainder != old) changed = true;
  }
  if (!changed) return FALSE;
  // Without bDoScroll the caller only asks whether a scroll would happen: nothing changes.
  if (!bDoScroll) return TRUE;
  // The remainders and both bars must be up to date before the image branch below, since
  // GetDeviceScrollPos reads them to place the image.
  for (Axis& a : axes) *a.remainder = a.newRemainder;
  const bool imageOrigin = IsImagePane() && m_nScrollMode == SCROLLMODE_PAGE && m_aPageImage[0].IsValid();
  for (Axis& a : axes)
    if (a.newPos != a.pos) SetScrollBarPos(a.bar, a.newPos);
  // A page image is moved by giving it a new origin and repainting the window; other content is
  // shifted on screen, so that just the uncovered strip needs painting.
  if (imageOrigin) {
    const POINT device = GetDeviceScrollPos();
    m_aPageImage[0].SetDisplayOrigin(static_cast<ImgWindow>(m_hWnd), device.x, device.y);
    Invalidate(FALSE);
  } else {
    ScrollWindow(static_cast<int>(-axes[0].pixels), static_cast<int>(-axes[1].pixels));
  }
  return TRUE;
}

// The low byte of scrollCode belongs to the horizontal axis and the next byte to the vertical one.
// An axis that is not being scrolled carries a code outside the handled ones and gets a delta of
// 0.
BOOL CKVXView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const UINT hCode = scrollCode & 0xFF, vCode = (scrollCode >> 8) & 0xFF;
  const POINT device = GetDeviceScrollPos();
  bool absolute = false;
  auto delta = [&](UINT code, int bar, int page, int line, int devicePos) -> long long {
    switch (code) {
      case SB_LINEUP:
        return -line;
      case SB_LINEDOWN:
        return line;
      case SB_PAGEUP:
        return -page;
      case SB_PAGEDOWN:
        return page;
      case SB_TOP:
        return -static_cast<long long>(devicePos);
      // Any distance beyond the end will do, because ScrollByDevice clamps it to the limit plus
      // the extra pixels.
      case SB_BOTTOM:
        return INT_MAX;
      // The thumb position arrives as 16 bits and counts positions, so the difference is in
      // positions too. Setting absolute here tells ScrollByDevice to read it that way, which is
      // why both deltas are worked out before that call.
      case SB_THUMBTRACK:
        absolute = true;
        return static_cast<long long>(static_cast<WORD>(pos)) - ScrollBarPos(bar);
      default:
        return 0;
    }
  };
  long long dx = delta(hCode, SB_HORZ, m_pageDev.cx, m_lineDev.cx, device.x);
  long long dy = vCode < SB_ENDSCROLL ? delta(vCode, SB_VERT, m_pageDev.cy, m_lineDev.cy, device.y) : 0;
  dx = std::clamp<long long>(dx, -INT_MAX, INT_MAX);
  dy = std::clamp<long long>(dy, -INT_MAX, INT_MAX);
  const BOOL scrolled = ScrollByDevice(static_cast<int>(dx), static_cast<int>(dy), doScroll, absolute);
  if (scrolled && doScroll) UpdateWindow();
  return scrolled;
}

// Takes a target in device pixels and passes on the difference from the current position; targets
// outside the document end up at its nearest edge.
BOOL CKVXView::ScrollToDevice(int x, int y) {
  const POINT device = GetDeviceScrollPos();
  return ScrollByDevice(x - device.x, y - device.y, TRUE, FALSE);
}

// Restores the place in view after the extent has changed, for example by zooming. The kept point,
// either the hint's top-left corner or the old centre of the window, is scaled by new extent over
// old extent and put in the middle of the window. It sets bars and remainders only and does not
// shift the window's contents.
void CKVXView::KeepPointAfterResize(int cx, int cy, int oldExtentX, int oldExtentY, int oldPosX, int oldPosY,
                                    const CPageAreaHint* hint) {
  const POINT kept = hint ? POINT{hint->rcArea.left, hint->rcArea.top} : POINT{oldPosX + cx / 2, oldPosY + cy / 2};
  const SIZE extent = GetDeviceExtent();
  struct Axis {
    int bar, point, newExtent, oldExtent, client, unit, extra;
    int* remainder;
  };
  const Axis axes[2] = {{SB_HORZ, kept.x, extent.cx, oldExtentX, cx, m_nHorzUnit, m_nHorzExtra, &m_nHorzRemainder},
                        {SB_VERT, kept.y, extent.cy, oldExtentY, cy, m_nVertUnit, m_nVertExtra, &m_nVertRemainder}};
  for (const Axis& a : axes) {
    const int unit = std::max(1, a.unit);
    if (a.newExtent <= a.client) {
      // Nothing to scroll on this axis: the bar stands at 0, and so must the pixels beyond it.
      *a.remainder = 0;
      continue;
    }
    // With an old extent of 2000, a new one of 4000, a client width of 1000 and an old position of
    // 500, the kept point 1000 becomes 2000 and the view starts at 1500. If the old extent is 0,
    // MulDiv returns -1, so v is negative and the axis goes to its start.
    const int v = MulDiv(a.point, a.newExtent, a.oldExtent) - a.client / 2;
    int pos = v / unit, rem = v % unit;
    // The bar cannot stand before 0 or after its limit; the pixels follow it there so that the device position
    // stays inside the document.
    const int limit = std::max(0, ScrollBarLimit(a.bar));
    if (v < 0) {
      pos = 0, rem = 0;
    } else if (pos > limit || (pos == limit && rem > a.extra)) {
      pos = limit, rem = a.extra;
    }
    *a.remainder = rem;
    SetScrollBarPos(a.bar, pos);
  }
}

// Scrolls to a point on the page that holds the given row; x and y are device pixels from that
// page's corner. In page mode that is the scroll position itself, while in a strip the page's own
// place has to be found first.
void CKVXView::ScrollToPagePoint(int row, int x, int y) {
  if (m_nScrollMode == SCROLLMODE_PAGE) {
    ScrollToDevice(x, y);
    return;
  }
  CKVXScore* score = GetScore();
  if (!score) return;
  ScoreRoot* root = score->Current();
  // The target's part and page are read before the walk, because the walk moves the row and would
  // lose them.
  const int targetPart = static_cast<int>(LOWORD(GetScorePartIndex(root, row)));
  const int targetPage = static_cast<int>(LOWORD(GetPageIndex(root, row)));
  // Pages start half a gap in, and each one passed adds its size and a full gap: with a gap of 20
  // and pages 800 wide, the second page starts at 10 + 820 = 830. Both sums are kept, though a
  // strip runs along one axis and the other sum is replaced below.
  long long sumX = m_nPageGap / 2, sumY = m_nPageGap / 2;
  int w = 0, h = 0;
  {
    // The walk moves the row; its system and stave come back with it.
    CScoreCursorState saved(score, row, FALSE);
    const int parts = static_cast<int>(LOWORD(GetScorePartCount(root)));
    bool reached = false;
    for (int part = 0; part < parts && !reached; ++part) {
      if (!SelectScorePart(root, row, part)) continue;
      while (SelectPage(root, row, SELECT_NEXT)) {
        const ST_PAGE* f = GetEffectivePageFormat(root, row);
        w = f ? f->nWidth : 0;
        h = f ? f->nHeight : 0;
        if (part == targetPart && static_cast<int>(LOWORD(GetPageIndex(root, row))) == targetPage) {
          reached = true;
          break;
        }
        sumX += w + m_nPageGap;
        sumY += h + m_nPageGap;
      }
    }
  }
  // Across the strip the page is centred, using the size the walk last read, which is the target
  // page's once it was reached.
  if (m_nScrollMode == SCROLLMODE_VERTICAL)
    sumX = (m_nDocWidth - w) / 2;
  else
    sumY = (m_nDocHeight - h) / 2;
  POINT scaled;
  // The sums are unscaled and 64 bits wide; they are capped to int before zooming, while x and y
  // are added afterwards because they are already device pixels.
  m_zoom.ScalePoint(&scaled, static_cast<int>(std::min<long long>(sumX, INT_MAX)),
                    static_cast<int>(std::min<long long>(sumY, INT_MAX)));
  ScrollToDevice(scaled.x + x, scaled.y + y);
}

// -- Scroll modes --------------------------------------------------------------------------------------------------

void CKVXView::OnScrollMode(UINT id) {
  SetFocus();
  CKVXScore* score = GetScore();
  // An open text edit is ended even if the mode turns out to be unchanged.
  if (score) score->EndTextEdit();
  int mode = m_nScrollMode;
  // This command is a toggle: page mode goes to the vertical strip, and either strip goes back to
  // page mode.
  if (id == ID_SCROLL_NOT_ACTIVE)
    mode = m_nScrollMode == SCROLLMODE_PAGE ? SCROLLMODE_VERTICAL : SCROLLMODE_PAGE;
  else if (id == ID_SCROLL_VERTICAL)
    mode = SCROLLMODE_VERTICAL;
  else if (id == ID_SCROLL_HORIZONTAL)
    mode = SCROLLMODE_HORIZONTAL;
  if (mode == m_nScrollMode) return;
  CKVXView* sibling = GetSiblingView();
  // Both panes of the frame show the score in one mode.
  m_nScrollMode = mode;
  sibling->m_nScrollMode = mode;
  CKVXView* owner = IsImagePane() ? sibling : this;
  owner->ShowModeButtons();
  if (CKVXDoc* doc = GetDoc()) doc->UpdateAllViews(nullptr, 0, nullptr);
  // Scrolling has to follow the update, since ScrollToPagePoint depends on the document size and
  // bar limits of the new mode. The sibling is sent to this pane's row, so both show the same
  // page.
  if (HasScrollBar(SB_VERT)) ScrollToPagePoint(m_nRow, 0, 0);
  if (IsImagePane() && sibling != this && sibling->HasScrollBar(SB_VERT)) sibling->ScrollToPagePoint(m_nRow, 0, 0);
  ResetPageImageAges();
  sibling->ResetPageImageAges();
}

void CKVXView::OnUpdateScrollMode(CCmdUI* ui) {
  const int mode = ui->m_nID == ID_SCROLL_NOT_ACTIVE ? SCROLLMODE_PAGE
                   : ui->m_nID == ID_SCROLL_VERTICAL ? SCROLLMODE_VERTICAL
                                                     : SCROLLMODE_HORIZONTAL;
  ui->SetCheck(m_nScrollMode == mode ? 1 : 0);
}

// -- Zoom ----------------------------------------------------------------------------------------------------------

void CKVXView::SetZoomIndex(int index, CKVXView* source, const POINT* point) {
  if (source == this) return;
  index = std::clamp(index, 0, kZoomCount - 1);
  if (index == m_nZoomIndex) return;
  m_nZoomIndex = index;
  g_ImageViewSettings[1] = static_cast<BYTE>(index);
  // The zoom is a percentage over 100, which lets OnZoomPaint use nNum directly as a percentage.
  // The lower bound of 1 rules out a zero ratio.
  m_zoom = CZoomRatio(std::max(1, g_anZoomPercent[index]), 100);
  m_tracker.rc = RECT{0, 0, 0, 0};
  if (source) return;
  CKVXView* sibling = GetSiblingView();
  if (sibling != this) sibling->SetZoomIndex(index, this, nullptr);
  // By now both panes have the new zoom, so neither is updated while the two differ.
  ResetPageImageAges();
  sibling->ResetPageImageAges();
  const RECT area = point ? RECT{point->x, point->y, point->x, point->y} : RECT{0, 0, 0, 0};
  CPageAreaHint hint(area, TRUE);
  OnUpdate(nullptr, 0, &hint);
  if (sibling != this) sibling->OnUpdate(nullptr, 0, &hint);
}

// The zoom commands have consecutive ids in the order of the zoom table, so the offset from the
// first one is the index.
void CKVXView::OnZoom(UINT id) {
  SetZoomIndex(static_cast<int>(id) - static_cast<int>(ID_ZOOM_FIRST), nullptr, nullptr);
}

void CKVXView::OnUpdateZoom(CCmdUI* ui) {
  ui->SetRadio(static_cast<int>(ui->m_nID) == m_nZoomIndex + static_cast<int>(ID_ZOOM_FIRST) ? TRUE : FALSE);
}

// -- The Zoom Window -----------------------------------------------------------------------------------------------

void CKVXView::OnZoomWindow(UINT id) {
  if (!g_ZoomWnd.IsWindow()) return;
  CKVXView* sibling = GetSiblingView();
  if (IsImagePane() && sibling != this) {
    sibling->OnZoomWindow(id);
    return;
  }
  auto* split = dynamic_cast<CSplitterWnd*>(GetParent());
  const bool visible = g_ZoomWnd.IsWindowVisible() != FALSE;
  // The Zoom Window and the splitter's upper row take turns: hiding the window asks for a split at
  // half the height, and showing it removes row 0. The split request is posted, so it runs after
  // this command has finished.
  auto hide = [&]() {
    g_ZoomWnd.ShowWindow(SW_HIDE);
    if (split && split->GetRowCount() == 1) {
      CRect client;
      GetClientRect(&client);
      split->PostMessage(WM_SPLIT_ROW, static_cast<WPARAM>(client.Height() / 2));
    }
  };
  auto show = [&]() {
    if (split && split->GetRowCount() == 2) split->DeleteRow(0);
    g_ZoomWnd.ShowWindow(SW_SHOWNA);
  };
  if (id == ID_ZOOMWND_HIDE) {
    if (visible) hide();
    return;
  }
  if (id == ID_SHOW_ZOOM_WINDOW) {
    if (visible)
      hide();
    else
      show();
    return;
  }
  // The remaining commands choose what the window shows. An unknown id is ignored; a known one
  // takes effect at once in a visible window and otherwise also brings the window up.
  const int entry = CZoomWnd::FindViewCommandEntry(id);
  if (entry < 0) return;
  g_ZoomWnd.SetFlagsEntry(entry);
  if (visible) return;
  show();
}

void CKVXView::OnUpdateZoomWindow(CCmdUI* ui) {
  if (!g_ZoomWnd.IsWindow()) {
    ui->Enable(FALSE);
    return;
  }
  const bool visible = g_ZoomWnd.IsWindowVisible() != FALSE;
  if (ui->m_nID == ID_ZOOMWND_HIDE) {
    ui->SetRadio(!visible);
  } else if (ui->m_nID == ID_SHOW_ZOOM_WINDOW) {
    ui->SetCheck(visible ? 1 : 0);
  } else {
    const int entry = CZoomWnd::FindViewCommandEntry(ui->m_nID);
    bool on = entry >= 0 && g_ZoomWnd.IsEntryChecked(entry);
    // These two entries are marked only while the window is visible; the others keep their mark
    // while it is hidden.
    if (ui->m_nID == 283 || ui->m_nID == 284) on = on && visible;
    ui->SetRadio(on);
  }
}

namespace {

constexpr DWORD ZOOMWND_SHOWS_IMAGE = 0x0100, ZOOMWND_SHOWS_SCORE = 0x0200;

}  // namespace

// Answers 1 if the visible Zoom Window has something to show: a valid image, or the score in page
// mode with the controller display off.
LRESULT CKVXView::OnZoomQuery(WPARAM wParam, LPARAM) {
  if (!wParam || !g_ZoomWnd.IsWindow() || !g_ZoomWnd.IsWindowVisible()) return 0;
  if (g_ZoomWnd.m_dwFlags & ZOOMWND_SHOWS_IMAGE) return g_ZoomWnd.m_image.IsValid() ? 1 : 0;
  if ((g_ZoomWnd.m_dwFlags & ZOOMWND_SHOWS_SCORE) && m_nScrollMode == SCROLLMODE_PAGE)
    return GetControllerDisplay() == 0 ? 1 : 0;
  return 0;
}

LRESULT CKVXView::OnZoomPaint(WPARAM wParam, LPARAM lParam) {
  auto* dc = reinterpret_cast<CDC*>(wParam);
  if (!dc || !g_ZoomWnd.IsWindow() || !g_ZoomWnd.IsWindowVisible()) return 0;
  // The magnification as a percentage: factor 2 on a view at 150% gives 300. A tracked x of 200
  // then lies at 600, and in a window 200 wide x0 is 500, which puts the tracked point in the
  // centre.
  const int f = g_ZoomWnd.GetZoomFactor() * m_zoom.nNum;
  CRect client;
  g_ZoomWnd.GetClientRect(&client);
  const int x0 = MulDiv(g_ZoomWnd.m_ptTrack.x, f, 100) - client.Width() / 2;
  const int y0 = MulDiv(g_ZoomWnd.m_ptTrack.y, f, 100) - client.Height() / 2;
  CKVXScore* score = GetScore();
  if ((g_ZoomWnd.m_dwFlags & ZOOMWND_SHOWS_SCORE) && m_nScrollMode == SCROLLMODE_PAGE && GetControllerDisplay() == 0) {
    if (!score) return 1;
    dc->SetViewportOrg(-x0, -y0);
    if (CDC* mem = GetMemDC(dc, client.Width(), client.Height())) {
      // Both contexts get the same origin, so the page is drawn, filled and copied in one set of
      // magnified page coordinates, with x0, y0 at the window's corner. Drawing in memory first
      // avoids flicker.
      mem->SetViewportOrg(-x0, -y0);
      const CRect area(x0, y0, x0 + client.Width(), y0 + client.Height());
      mem->FillSolidRect(area, PageColour());
      CZoomRatio zoom(std::max(1, f), 100);
      score->DrawPage(m_nRow, mem, &zoom, FALSE);
      dc->BitBlt(area.left, area.top, area.Width(), area.Height(), mem, area.left, area.top, SRCCOPY);
    }
  } else if (g_ZoomWnd.m_dwFlags & ZOOMWND_SHOWS_IMAGE) {
    int loaded = 0;
    if (CKVXDoc* doc = GetDoc(); doc && score && doc->GetPageImagePath(m_nRow)) {
      ScoreRoot* root = score->Current();
      loaded = g_ZoomWnd.SetImage(::GetPageImagePath(root, m_nRow), ::GetPageImageNumber(root, m_nRow));
    }
    if (g_ZoomWnd.m_image.IsValid()) {
      const auto window = static_cast<ImgWindow>(&g_ZoomWnd);
      // The display is set up again when lParam is 0 or a new image was just loaded; otherwise the
      // earlier setup is reused and only the origin moves.
      if (!lParam || loaded) SetupImageDisplay(&g_ZoomWnd.m_image, &g_ZoomWnd, f);
      // The image's top-left pixel stands at minus the tracked point's magnified place, less half the window.
      g_ZoomWnd.m_image.SetDisplayOrigin(window, -x0, -y0);
      g_ZoomWnd.m_image.Draw(window, dc);
    }
  }
  return 1;
}

// -- Graphical controllers -----------------------------------------------------------------------------------------

namespace {

constexpr BYTE CONTROLLER_VELOCITY = 0x10, CONTROLLER_TEMPO = 0x20;
constexpr int kMaxControllerStep = 6;

// The high nibble of this byte is the controller kind, and its low nibble must survive a change of
// kind. The byte after it packs both height steps: 0x35 means 3 for tempo and 5 for velocity.
BYTE& ControllerByte() { return g_KVXViewSettings[view_settings::kControllerMode]; }
BYTE& HeightsByte() { return g_KVXViewSettings[view_settings::kControllerMode + 1]; }
BYTE ControllerKind() { return ControllerByte() & 0xF0; }
// The height step of the selected kind: the tempo controller's in the high nibble, the velocity one's low.
int SelectedHeightStep() { return ControllerKind() == CONTROLLER_TEMPO ? HeightsByte() >> 4 : HeightsByte() & 0x0F; }
// The step must fit in a nibble. It is not masked here, so a larger velocity step would spill into
// the tempo half.
void SetSelectedHeightStep(int step) {
  if (ControllerKind() == CONTROLLER_TEMPO)
    HeightsByte() = static_cast<BYTE>((HeightsByte() & 0x0F) | (step << 4));
  else
    HeightsByte() = static_cast<BYTE>((HeightsByte() & 0xF0) | step);
}

}  // namespace

void CKVXView::OnControllerDisplay(UINT id) {
  const int display = static_cast<int>(id - ID_CONTROLLER_DISPLAY_FIRST);
  if (GetControllerDisplay() == display) return;
  theApp.SetControllerDisplay(static_cast<BYTE>(display));
  theApp.RefreshScoreDocuments(TRUE);
  // The frame has no control bar 131 to show for the filled and line views.
}

void CKVXView::OnUpdateControllerDisplay(CCmdUI* ui) {
  ui->SetRadio(static_cast<int>(ui->m_nID - ID_CONTROLLER_DISPLAY_FIRST) == GetControllerDisplay());
}

void CKVXView::OnControllerKind(UINT id) {
  const BYTE kind = id == ID_CONTROLLER_VELOCITY ? CONTROLLER_VELOCITY : CONTROLLER_TEMPO;
  // Choosing the kind already selected turns the display off, or on again in its last form.
  if (ControllerKind() == kind) {
    OnControllerDisplay(GetControllerDisplay() == 0 ? ID_CONTROLLER_DISPLAY_LAST : ID_CONTROLLER_DISPLAY_FIRST);
    return;
  }
  ControllerByte() = static_cast<BYTE>((ControllerByte() & 0x0F) | kind);
  // A display that is already on keeps its form and is only refreshed for the new kind; if it is
  // off, it is switched on in its last form, and that call does the refresh.
  if (GetControllerDisplay() != 0)
    theApp.RefreshScoreDocuments(TRUE);
  else
    OnControllerDisplay(ID_CONTROLLER_DISPLAY_LAST);
}

void CKVXView::OnUpdateControllerKind(CCmdUI* ui) {
  const BYTE kind = ui->m_nID == ID_CONTROLLER_VELOCITY ? CONTROLLER_VELOCITY : CONTROLLER_TEMPO;
  ui->SetRadio(ControllerKind() == kind && GetControllerDisplay() != 0);
}

void CKVXView::OnControllerHeight(UINT id) {
  if (GetControllerDisplay() == 0) return;
  const int step = SelectedHeightStep();
  int next = step;
  // A nibble can hold up to 15, so a stored step above the maximum is brought back to 6 in either
  // direction: from 9, both higher and lower give 6. At 0, lower changes nothing.
  if (id == ID_CONTROLLER_HIGHER)
    next = std::min(step + 1, kMaxControllerStep);
  else if (step > 7)
    next = kMaxControllerStep;
  else if (step > 0)
    next = step - 1;
  SetSelectedHeightStep(next);
  m_dwViewFlags |= VIEWFLAG_OFFSCREEN;
  Invalidate(FALSE);
}

void CKVXView::OnUpdateControllerHeight(CCmdUI* ui) {
  const int step = SelectedHeightStep();
  const bool on =
      GetControllerDisplay() != 0 && (ui->m_nID == ID_CONTROLLER_HIGHER ? step < kMaxControllerStep : step > 0);
  ui->Enable(on);
}

void CKVXView::OnControllerRebuild() {
  CKVXScore* score = GetScore();
  if (!score) return;
  // The tempo buffer is renewed before the views are updated, so that they repaint from the new
  // values.
  score->UpdateTempoBuffer(1);
  if (CKVXDoc* doc = GetDoc()) doc->UpdateAllViews(nullptr, 0, nullptr);
}

void CKVXView::OnUpdateControllerRebuild(CCmdUI* ui) {
  ui->Enable(GetControllerDisplay() == 1 && ControllerKind() == CONTROLLER_TEMPO);
}

void CKVXView::OnControllerDump() {
  if (CKVXScore* score = GetScore()) score->DumpTempoBuffer();
}
