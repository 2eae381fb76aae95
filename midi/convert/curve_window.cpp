/*
 * Draws a value curve as a step line and lets the mouse edit its points, zoom the values or
 * rescale an axis. The curve holds the full ranges and the m_dView members the visible part, which
 * the pixel conversions use in both directions together with the plot rectangle set by Layout.
 * Code that moves the visible part then runs ClampView, UpdateScrollBars and Invalidate, in that
 * order. A press starts a stroke or an axis drag, mouse moves carry it on and the release ends it,
 * reporting a modified curve through OnCurveChanged.
 */
#include "midi/convert/curve_window.h"

#include <algorithm>
#include <cmath>

// Shared by all curve windows, so zooming holds in each of them once it is set. Hit tests
// overwrite the other modes but leave kZoom in force.
int CGrCtCurveWnd::s_nMouseMode = CGrCtCurveWnd::kDraw;

BEGIN_MESSAGE_MAP(CGrCtCurveWnd, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_SETCURSOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGrCtCurveWnd::CGrCtCurveWnd() = default;

CGrCtCurveWnd::~CGrCtCurveWnd() {
  // Done while the object is still a CGrCtCurveWnd, so that its own OnDestroy runs and unlinks it
  // from its partners.
  if (IsWindow()) DestroyWindow();
}

BOOL CGrCtCurveWnd::CreateCurveWindow(const RECT& r, CWnd* parent, UINT id, BOOL vScroll, BOOL hScroll) {
  // Stored before Create, because OnCreate runs inside that call and reads both flags.
  m_bVScroll = vScroll;
  m_bHScroll = hScroll;
  const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
  return Create("GrCtCurveWnd", "", style, r, parent, id);
}

void CGrCtCurveWnd::Link(CGrCtCurveWnd* other) {
  if (!other || other == this) return;
  // Each side lists the other once, so a repeated call changes nothing and OnDestroy can find
  // every partner from its own list.
  if (std::find(m_linked.begin(), m_linked.end(), other) == m_linked.end()) m_linked.push_back(other);
  if (std::find(other->m_linked.begin(), other->m_linked.end(), this) == other->m_linked.end())
    other->m_linked.push_back(this);
}

// ---------------------------------------------------------------------------------------------------------------
// The plot's geometry.

double CGrCtCurveWnd::XFromPixel(int px) const {
  // The minimum of 1 avoids a division by zero while the plot has no size. With a view of 0..100
  // and a plot 200 wide, 50 pixels from the left edge is x = 25.
  const int w = std::max(m_rcPlot.Width(), 1);
  return m_dViewMinX + (px - m_rcPlot.left) * (m_dViewMaxX - m_dViewMinX) / w;
}
int CGrCtCurveWnd::ValueFromPixel(int py) const {
  const int h = std::max(m_rcPlot.Height(), 1);
  // Pixels grow downwards and values upwards, so the distance is taken from the bottom: in a view
  // of 0..127 on 254 pixels, 100 pixels up is 50.
  return static_cast<int>(
      std::lround(m_dViewMinValue + (m_rcPlot.bottom - py) * (m_dViewMaxValue - m_dViewMinValue) / h));
}
int CGrCtCurveWnd::PixelFromX(double x) const {
  const double span = m_dViewMaxX - m_dViewMinX;
  // An empty view has no scale, so every x falls on the left edge instead of dividing by zero.
  if (span <= 0) return m_rcPlot.left;
  return m_rcPlot.left + static_cast<int>(std::lround((x - m_dViewMinX) * m_rcPlot.Width() / span));
}
int CGrCtCurveWnd::PixelFromValue(int value) const {
  const double span = m_dViewMaxValue - m_dViewMinValue;
  if (span <= 0) return m_rcPlot.bottom;
  return m_rcPlot.bottom - static_cast<int>(std::lround((value - m_dViewMinValue) * m_rcPlot.Height() / span));
}

int CGrCtCurveWnd::HitTest(CPoint p) const {
  // PtInRect leaves out the right and bottom edges, as the tests below do, so a point belongs to
  // one zone at most.
  if (m_rcPlot.PtInRect(p)) return kDraw;
  if (p.x >= 0 && p.x < m_rcPlot.left && p.y >= m_rcPlot.top && p.y < m_rcPlot.bottom) return kValueAxis;
  if (p.x >= m_rcPlot.left && p.x < m_rcPlot.right && p.y >= m_rcPlot.bottom && p.y < m_rcPlot.bottom + kXAxisHeight)
    return kXAxis;
  return kOutside;
}

void CGrCtCurveWnd::SetView(double xFrom, double xTo, int valueFrom, int valueTo) {
  // Sorted here because ClampView takes the lower end of a view first.
  m_dViewMinX = std::min(xFrom, xTo);
  m_dViewMaxX = std::max(xFrom, xTo);
  m_dViewMinValue = std::min(valueFrom, valueTo);
  m_dViewMaxValue = std::max(valueFrom, valueTo);
  ClampView();
  UpdateScrollBars();
  if (IsWindow()) Invalidate(FALSE);
}

// The visible windows never leave the curve's ranges.
void CGrCtCurveWnd::ClampView() {
  auto clamp = [](double& lo, double& hi, double min, double max) {
    if (max < min) std::swap(min, max);
    // Cutting the span to the full range first leaves room for the shift below. A view of 80..120
    // on a range of 0..100 keeps its span of 40 and slides to 60..100.
    const double span = std::min(hi - lo, max - min);
    lo = std::clamp(lo, min, max - span);
    hi = lo + span;
  };
  clamp(m_dViewMinX, m_dViewMaxX, m_curve.m_dMinX, m_curve.m_dMaxX);
  clamp(m_dViewMinValue, m_dViewMaxValue, m_curve.m_nMinValue, m_curve.m_nMaxValue);
}

void CGrCtCurveWnd::Layout(int cx, int cy) {
  const int sv = m_bVScroll ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  const int sh = m_bHScroll ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  if (m_vScroll.IsWindow()) m_vScroll.MoveWindow(cx - sv, 0, sv, cy - sh);
  if (m_hScroll.IsWindow()) m_hScroll.MoveWindow(0, cy - sh, cx - sv, sh);
  // The max calls keep the plot and the bitmap at least one pixel wide and high, however small the
  // window gets.
  m_rcPlot = CRect(kValueAxisWidth, 0, std::max(cx - sv, kValueAxisWidth + 1), std::max(cy - sh - kXAxisHeight, 1));
  m_bitmapSize = CSize(std::max(cx - sv, 1), std::max(cy - sh, 1));
}

// Scroll positions count tenths of the range; a bar is off while the whole range is visible.
void CGrCtCurveWnd::UpdateScrollBars() {
  auto update = [](CScrollBar& bar, double lo, double hi, double viewLo, double viewHi) {
    if (!bar.IsWindow()) return;
    const double width = viewHi - viewLo;
    const int first = static_cast<int>(std::lround(lo * 10));
    // The last position is that of the view's lower end, not its upper: a range of 0..100 with 25
    // visible gives positions 0 to 750.
    const int last = static_cast<int>(std::lround(hi * 10 - width * 10));
    bar.SetScrollRange(first, std::max(first, last));
    bar.SetScrollPos(static_cast<int>(std::lround(viewLo * 10)));
    // The margin of 0.001 keeps a rounding error from enabling a bar that has nothing to scroll.
    bar.EnableScrollBar(width < hi - lo - 0.001 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  };
  update(m_hScroll, m_curve.m_dMinX, m_curve.m_dMaxX, m_dViewMinX, m_dViewMaxX);
  update(m_vScroll, m_curve.m_nMinValue, m_curve.m_nMaxValue, m_dViewMinValue, m_dViewMaxValue);
}

// ---------------------------------------------------------------------------------------------------------------
// Messages.

int CGrCtCurveWnd::OnCreate(LPCREATESTRUCT cs) {
  const int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  // The size given here is provisional, as Layout places the bars below. Returning -1 makes the
  // window creation fail.
  if (m_bVScroll && !m_vScroll.Create(SBS_VERT | WS_VISIBLE, CRect(0, 0, sv, sh), this, kVScrollId)) return -1;
  if (m_bHScroll && !m_hScroll.Create(SBS_HORZ | WS_VISIBLE, CRect(0, 0, sv, sh), this, kHScrollId)) return -1;
  Layout(cs->cx, cs->cy);
  UpdateScrollBars();
  m_font.CreatePointFont(70, "Arial");
  return 0;
}

void CGrCtCurveWnd::OnSize(UINT, int cx, int cy) {
  Layout(cx, cy);
  UpdateScrollBars();
  // The bitmap is replaced after Layout, which has just set the size it must have.
  m_bitmap.DeleteObject();
  CClientDC dc(this);
  m_bitmap.CreateCompatibleBitmap(&dc, m_bitmapSize.cx, m_bitmapSize.cy);
}

void CGrCtCurveWnd::OnPaint() {
  CPaintDC dc(this);
  // Without a bitmap the curve is drawn straight to the window; with one it is drawn in memory and
  // copied in one go, which avoids flicker.
  if (!m_bitmap.IsValid()) {
    DrawCurve(&dc);
    return;
  }
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  CBitmap* old = mem.SelectObject(&m_bitmap);
  DrawCurve(&mem);
  dc.BitBlt(0, 0, m_bitmapSize.cx, m_bitmapSize.cy, &mem, 0, 0, SRCCOPY);
  // A bitmap still selected into a device context cannot be deleted, so it is taken out before the
  // context goes.
  if (old) mem.SelectObject(old);
}

// TRUE reports the background as erased. DrawCurve fills the whole area itself, and a separate
// erase would flicker.
BOOL CGrCtCurveWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CGrCtCurveWnd::DrawCurve(CDC* dc) {
  dc->FillSolidRect(CRect(0, 0, m_bitmapSize.cx, m_bitmapSize.cy), RGB(255, 255, 255));
  CPen axis(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc->SelectObject(&axis);
  dc->MoveTo(m_rcPlot.left - 1, m_rcPlot.top);
  dc->LineTo(m_rcPlot.left - 1, m_rcPlot.bottom);
  dc->LineTo(m_rcPlot.right, m_rcPlot.bottom);
  CFont* oldFont = m_font.IsValid() ? dc->SelectObject(&m_font) : nullptr;
  dc->SetBkMode(TRANSPARENT);
  const std::string top = std::to_string(static_cast<int>(std::lround(m_dViewMaxValue)));
  const std::string bottom = std::to_string(static_cast<int>(std::lround(m_dViewMinValue)));
  dc->TextOut(2, m_rcPlot.top, top);
  dc->TextOut(2, m_rcPlot.bottom - 10, bottom);
  // The step line: the default value left of the first point, then each point's value from its x on.
  CPen line(PS_SOLID, 1, RGB(0, 0, 192));
  dc->SelectObject(&line);
  int y = PixelFromValue(m_curve.m_nDefault);
  dc->MoveTo(m_rcPlot.left, y);
  for (const CurvePoint& p : m_curve.m_aPoints) {
    // Points left of the view collapse onto the left edge, where the line steps through their
    // values and leaves at the last one, the value in force there.
    const int x = std::clamp(PixelFromX(p.x), static_cast<int>(m_rcPlot.left), static_cast<int>(m_rcPlot.right));
    dc->LineTo(x, y);
    y = PixelFromValue(p.value);
    dc->LineTo(x, y);
  }
  dc->LineTo(m_rcPlot.right, y);
  // The old pen goes back before the two local pens are destroyed, since a selected pen cannot be
  // deleted.
  dc->SelectObject(oldPen);
  if (oldFont) dc->SelectObject(oldFont);
}

void CGrCtCurveWnd::OnLButtonDown(UINT, CPoint p) {
  // Tested again at the press, because the shared mode may come from a move over another curve
  // window.
  if (s_nMouseMode != kZoom) s_nMouseMode = HitTest(p);
  switch (s_nMouseMode) {
    case kDraw:
      // The capture keeps moves and the release coming here when the pointer leaves the window.
      SetCapture();
      m_bStroke = TRUE;
      m_ptLast = p;
      m_nLastValue = ValueFromPixel(p.y);
      // Cleared so that the release can tell whether this stroke modified the curve.
      m_curve.m_bModified = 0;
      break;
    case kValueAxis:
    case kXAxis:
      SetCapture();
      m_nDragMode = s_nMouseMode;
      m_ptDragStart = m_ptDragLast = p;
      InvertBand(m_ptDragStart, m_ptDragLast);
      break;
    case kZoom: {
      // Half the value range around the clicked value.
      const double v = ValueFromPixel(p.y), span = (m_dViewMaxValue - m_dViewMinValue) / 2;
      // In a view of 0..100 a click at 70 gives 45..95. A click at 90 gives 65..115, which
      // ClampView slides to 50..100 when the range ends at 100.
      m_dViewMinValue = v - span / 2;
      m_dViewMaxValue = v + span / 2;
      ClampView();
      UpdateScrollBars();
      Invalidate(FALSE);
      break;
    }
    default:
      break;
  }
}

void CGrCtCurveWnd::OnRButtonDown(UINT, CPoint p) {
  if (s_nMouseMode != kZoom) return;
  // The reverse of the left click's step: the visible value range doubles around the click, and
  // ClampView stops it at the full range.
  const double v = ValueFromPixel(p.y), span = (m_dViewMaxValue - m_dViewMinValue) * 2;
  m_dViewMinValue = v - span / 2;
  m_dViewMaxValue = v + span / 2;
  ClampView();
  UpdateScrollBars();
  Invalidate(FALSE);
}

void CGrCtCurveWnd::OnMouseMove(UINT flags, CPoint p) {
  if (m_bStroke) {
    StrokeTo(p, (flags & MK_SHIFT) != 0);
    Invalidate(FALSE);
  } else if (m_nDragMode >= 0) {
    // Inverting a second time restores the pixels, so the old band is erased before the new one is
    // drawn. Each band drawn needs exactly one such erasing call.
    InvertBand(m_ptDragStart, m_ptDragLast);
    m_ptDragLast = p;
    InvertBand(m_ptDragStart, m_ptDragLast);
  } else if (s_nMouseMode != kZoom) {
    s_nMouseMode = HitTest(p);
  }
}

void CGrCtCurveWnd::OnLButtonUp(UINT, CPoint p) {
  if (m_bStroke) {
    m_bStroke = FALSE;
    if (GetCapture() == this) ReleaseCapture();
    if (m_curve.m_bModified) OnCurveChanged();
  } else if (m_nDragMode >= 0) {
    // The band is erased while m_nDragMode still names its axis; ScaleAxis reads the mode too, so
    // it is reset after both.
    InvertBand(m_ptDragStart, m_ptDragLast);
    ScaleAxis(p);
    m_nDragMode = -1;
    if (GetCapture() == this) ReleaseCapture();
  }
}

// Sets the values between the previous and the current mouse position; with Shift the stroke keeps its height.
void CGrCtCurveWnd::StrokeTo(CPoint p, BOOL shift) {
  const int px0 = m_ptLast.x, px1 = p.x;
  const int v0 = m_nLastValue, v1 = shift ? m_nLastValue : ValueFromPixel(p.y);
  const double x0 = XFromPixel(px0), x1 = XFromPixel(px1);
  // Step mode replaces the points between the two positions with new ones. Without it the existing
  // points only change value and none is added.
  if (m_bStepMode) {
    m_curve.DeleteRange(std::min(x0, x1), std::max(x0, x1));
    const int step = px1 >= px0 ? 1 : -1;
    // A column gets a point where its value differs from the one in force before it.
    int last = m_curve.ValueAt(x0, m_curve.m_nDefault, -1);
    for (int px = px0;; px += step) {
      const int v =
          px1 == px0 ? v1 : v0 + static_cast<int>(std::lround(static_cast<double>(v1 - v0) * (px - px0) / (px1 - px0)));
      // A rightward rise from 10 to 13 over six pixels gives the columns 10, 11, 11, 12, 12, 13,
      // 13; where 10 was already in force, that adds three points.
      if (v != last) m_curve.AddPoint(XFromPixel(px), v, 4);
      last = v;
      // Tested after the work, so the last column is included and a purely vertical move still
      // handles its one column.
      if (px == px1) break;
    }
  } else if (x0 <= x1) {
    m_curve.SetValuesLinear(x0, x1, v0, v1);
  } else {
    // SetValuesLinear needs the left end first, so a leftward stroke swaps the positions together
    // with their values.
    m_curve.SetValuesLinear(x1, x0, v1, v0);
  }
  // The end becomes the start of the next segment, so a fast stroke leaves no gaps between mouse
  // messages.
  m_ptLast = CPoint(p.x, shift ? m_ptLast.y : p.y);
  m_nLastValue = v1;
}

void CGrCtCurveWnd::InvertBand(CPoint from, CPoint to) {
  CClientDC dc(this);
  if (m_nDragMode == kValueAxis)
    dc.InvertRect(CRect(0, std::min(from.y, to.y), kValueAxisWidth, std::max(from.y, to.y) + 1));
  else if (m_nDragMode == kXAxis)
    dc.InvertRect(
        CRect(std::min(from.x, to.x), m_rcPlot.bottom, std::max(from.x, to.x) + 1, m_rcPlot.bottom + kXAxisHeight));
}

// The point dragged from moves to where the drag ended: the axis scales by the ratio of the two lengths.
void CGrCtCurveWnd::ScaleAxis(CPoint end) {
  if (m_nDragMode == kValueAxis) {
    const int d0 = m_rcPlot.bottom - m_ptDragStart.y, d1 = m_rcPlot.bottom - end.y;
    // A drag that starts or ends on the axis origin or beyond it gives no usable ratio and changes
    // nothing.
    if (d0 <= 0 || d1 <= 0) return;
    // A drag from 50 to 100 pixels above the bottom turns a view of 0..100 into 0..50, which puts
    // the same value at twice the height.
    m_dViewMaxValue = m_dViewMinValue + (m_dViewMaxValue - m_dViewMinValue) * d0 / d1;
  } else {
    const int d0 = m_ptDragStart.x - m_rcPlot.left, d1 = end.x - m_rcPlot.left;
    if (d0 <= 0 || d1 <= 0) return;
    m_dViewMaxX = m_dViewMinX + (m_dViewMaxX - m_dViewMinX) * d0 / d1;
  }
  ClampView();
  UpdateScrollBars();
  Invalidate(FALSE);
}

BOOL CGrCtCurveWnd::OnSetCursor(CWnd*, UINT, UINT) {
  UINT id = IDC_ARROW;
  switch (s_nMouseMode) {
    case kDraw:
      id = IDC_CROSS;
      break;
    case kValueAxis:
      id = IDC_SIZENS;
      break;
    case kXAxis:
      id = IDC_SIZEWE;
      break;
    case kZoom:
      id = IDC_HAND;
      break;
    default:
      break;
  }
  SetCursor(LoadStandardCursor(id));
  // TRUE stops the default handling from putting another cursor in place.
  return TRUE;
}

namespace {
// A scroll action on one axis: lines a tenth of the visible width, pages nine tenths, the thumb in tenths.
void Scroll(UINT code, int pos, double lo, double hi, double& viewLo, double& viewHi) {
  const double width = viewHi - viewLo;
  double start = viewLo;
  switch (code) {
    case SB_LINEUP:
      start -= 0.1 * width;
      break;
    case SB_LINEDOWN:
      start += 0.1 * width;
      break;
    case SB_PAGEUP:
      start -= 0.9 * width;
      break;
    case SB_PAGEDOWN:
      start += 0.9 * width;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // Undoes the tenths of UpdateScrollBars: position 255 is 25.5.
      start = pos / 10.0;
      break;
    case SB_TOP:
      start = lo;
      break;
    case SB_BOTTOM:
      start = hi - width;
      break;
    default:
      return;
  }
  // The new start may lie outside the range; the callers run ClampView straight after, which
  // slides it back and keeps the width.
  viewLo = start;
  viewHi = start + width;
}
}  // namespace

void CGrCtCurveWnd::OnHScroll(UINT code, UINT pos, CScrollBar*) {
  // The cast restores the sign of a 16-bit position, which a range starting below zero needs:
  // 65486 becomes -50, that is x = -5.0.
  Scroll(code, static_cast<SHORT>(pos), m_curve.m_dMinX, m_curve.m_dMaxX, m_dViewMinX, m_dViewMaxX);
  ClampView();
  UpdateScrollBars();
  Invalidate(FALSE);
}

void CGrCtCurveWnd::OnVScroll(UINT code, UINT pos, CScrollBar*) {
  Scroll(code, static_cast<SHORT>(pos), m_curve.m_nMinValue, m_curve.m_nMaxValue, m_dViewMinValue, m_dViewMaxValue);
  ClampView();
  UpdateScrollBars();
  Invalidate(FALSE);
}

void CGrCtCurveWnd::OnDestroy() {
  m_bitmap.DeleteObject();
  // The lists hold plain pointers, so each partner must drop this window or it would keep a
  // pointer to a dead one.
  for (CGrCtCurveWnd* w : m_linked)
    w->m_linked.erase(std::remove(w->m_linked.begin(), w->m_linked.end(), this), w->m_linked.end());
  m_linked.clear();
  CWnd::OnDestroy();
}
