/*
 * Draws lines, shapes, text and blits into a raster image in software, following GDI's model of
 * pens, brushes, mapping modes, clipping and raster operations. Logical coordinates are mapped to
 * device pixels, and shapes then become horizontal runs, half open in x, which ForClipped cuts to
 * the image and the clip before a row is written. Objects, colours, mapping and clip live in m_s,
 * which SaveDC and RestoreDC copy as a whole; the image, the current position and the path lie
 * outside it. Between BeginPath and EndPath, line, polygon, Bezier and rectangle calls record
 * device points instead of drawing, and a later fill or stroke uses the path up.
 */
#include "platform/gdi/dc.h"

#include "platform/gdi/text_observer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

using platform::gdi::FillPolygons;
using platform::gdi::FillRule;
using platform::gdi::FontInstance;
using platform::gdi::PointF;
using platform::gdi::RasterImage;
using platform::gdi::SpanSet;
namespace gdi = platform::gdi;

namespace {

// Applies a binary raster operation: bit (2 P + D) of (rop2 - 1) gives the result.
inline COLORREF Rop2(int rop2, COLORREF p, COLORREF d) {
  // The codes start at 1, so the code less one is the truth table itself. R2_COPYPEN is 13, so t
  // is 12, binary 1100, and the last two terms join to p. R2_XORPEN is 7, so t is 6, which leaves
  // (~p & d) | (p & ~d).
  const unsigned t = static_cast<unsigned>(rop2 - 1) & 0xF;
  COLORREF r = 0;
  if (t & 1) r |= ~p & ~d;
  if (t & 2) r |= ~p & d;
  if (t & 4) r |= p & ~d;
  if (t & 8) r |= p & d;
  // The complements above set the top byte too; the mask keeps the result a plain 24-bit colour.
  return r & 0x00FFFFFF;
}

// Applies a ternary raster operation: bit (4 P + 2 S + D) of the table gives the result.
inline COLORREF Rop3(unsigned table, COLORREF p, COLORREF s, COLORREF d) {
  // Each set table bit adds the pixels' bits where P, S and D have that combination. SRCCOPY's
  // table is 0xCC, with bits 2, 3, 6 and 7 set: the four with the S bit on, so together they give
  // s whatever p and d hold.
  COLORREF r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(table & (1u << i))) continue;
    const COLORREF mp = (i & 4) ? p : ~p, ms = (i & 2) ? s : ~s, md = (i & 1) ? d : ~d;
    r |= mp & ms & md;
  }
  return r & 0x00FFFFFF;
}

// Compares the table's entries for S = 1 with those for S = 0; if they agree, the source cannot
// change the result. 0xCC gives 0x33 against 0, so it needs a source, while PATCOPY's 0xF0 gives
// 0x30 on both sides and does not.
bool RopUsesSource(unsigned t) { return ((t >> 2) & 0x33) != (t & 0x33); }
// The same test for P, whose entries are the upper half of the table: 0xF0 gives 0xF against 0 and
// needs the brush, 0xCC gives 0xC twice and does not.
bool RopUsesPattern(unsigned t) { return ((t >> 4) & 0x0F) != (t & 0x0F); }

// The shoelace sum, with the modulo joining the last point to the first. As y grows downward, a
// positive result means clockwise on the screen; no points give 0.
double SignedArea(const std::vector<PointF>& p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const PointF& u = p[i];
    const PointF& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

// Brings a figure to a non-negative area. StrokeDevice needs this because under the non-zero rule
// two overlapping figures of opposite direction would cancel and leave a hole.
void Orient(std::vector<PointF>& p) {
  if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
}

// Dash patterns of cosmetic pens, in pixels: on, off, on, off...
const std::vector<int>& DashPattern(int style) {
  // An empty pattern stands for an unbroken line, and styles other than the four cases fall back
  // to it. The vectors are static because callers keep a reference to the one returned.
  static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashdot;
    case PS_DASHDOTDOT: return dashdotdot;
    default: return solid;
  }
}

// Says whether step i of a line falls on a dash, with even entries drawn and odd ones gaps. For
// {18, 6} the cycle is 24: step 20 passes the 18, leaves 2 and lands in the gap, and step 24
// starts a new dash. An empty pattern returns early, which also keeps the modulo from dividing by
// zero.
bool DashOn(const std::vector<int>& pat, int i) {
  if (pat.empty()) return true;
  int total = 0;
  for (int v : pat) total += v;
  int k = i % total;
  for (std::size_t j = 0; j < pat.size(); ++j) {
    if (k < pat[j]) return (j % 2) == 0;
    k -= pat[j];
  }
  return true;
}

}  // namespace

CDC::CDC() { Reset(); }
CDC::~CDC() = default;

// Goes back to the stock pen, brush and font and drops saved states and any path. Each object is
// held twice: drawing reads the data, while the pointer is what the next SelectObject hands back,
// so the two must be set together. The image, the selected bitmap and m_measureOnly are left for
// the callers to settle.
void CDC::Reset() {
  m_s = State{};
  m_s.pen = static_cast<CPen*>(GetStockObject(BLACK_PEN))->Data();
  m_s.brush = static_cast<CBrush*>(GetStockObject(WHITE_BRUSH))->Data();
  m_s.font = static_cast<CFont*>(GetStockObject(SYSTEM_FONT))->Data();
  m_s.penObj = static_cast<CPen*>(GetStockObject(BLACK_PEN));
  m_s.brushObj = static_cast<CBrush*>(GetStockObject(WHITE_BRUSH));
  m_s.fontObj = static_cast<CFont*>(GetStockObject(SYSTEM_FONT));
  m_saved.clear();
  m_cp = {};
  m_pathOpen = m_pathDone = false;
  m_path.clear();
  m_pathClosed.clear();
}

// The DC starts on a 1 by 1 one-bit bitmap of its own, so a real bitmap must be selected before
// drawing is of use. The first such SelectObject returns the default bitmap's pointer, which stays
// valid until DeleteDC or another call of this method replaces it.
BOOL CDC::CreateCompatibleDC(CDC* /*reference*/) {
  Reset();
  m_measureOnly = false;
  m_defaultBitmap = std::make_unique<CBitmap>();
  m_defaultBitmap->CreateBitmap(1, 1, 1, 1, nullptr);
  m_bitmapObj = m_defaultBitmap.get();
  m_image = m_defaultBitmap->Image();
  return TRUE;
}

// Draws straight into a shared image with no CBitmap behind it, so the next bitmap selected gets
// null as the old one. Pens, colours, mapping and clip stay as they were, including a clip set for
// the former image.
void CDC::AttachImage(std::shared_ptr<RasterImage> image) {
  m_image = std::move(image);
  m_bitmapObj = nullptr;
  m_measureOnly = false;
}

// A DC for text measuring only. With no image ForClipped drops the output, while fonts and mapping
// work as usual; m_measureOnly makes SelectObject refuse a bitmap, so it cannot turn into a
// drawing DC by that route.
void CDC::CreateMeasuringDC() {
  Reset();
  m_image.reset();
  m_measureOnly = true;
}

// m_bitmapObj may point at the default bitmap, so it is cleared along with it. The Reset at the
// end also lets go of pointers to the caller's pen, brush and font.
BOOL CDC::DeleteDC() {
  m_image.reset();
  m_bitmapObj = nullptr;
  m_defaultBitmap.reset();
  Reset();
  return TRUE;
}

// Without an image the answers are those of a 1024 by 768 screen with 24 bits a pixel, so layout
// code gets usable sizes from a measuring DC.
int CDC::GetDeviceCaps(int index) const {
  const int w = m_image ? m_image->Width() : 1024, h = m_image ? m_image->Height() : 768;
  switch (index) {
    case LOGPIXELSX: case LOGPIXELSY: return DPI;
    case HORZRES: return w;
    case VERTRES: return h;
    // Pixels to millimetres, with 25.4 mm to the inch scaled by ten to stay in integers: at 96
    // pixels to the inch, 960 pixels give 960 * 254 / 960 = 254 mm.
    case HORZSIZE: return MulDiv(w, 254, DPI * 10);
    case VERTSIZE: return MulDiv(h, 254, DPI * 10);
    case BITSPIXEL: return m_image ? m_image->BitsPerPixel() : 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case TECHNOLOGY: return DT_RASDISPLAY;
    default: return 0;
  }
}

// ----------------------------------------------------------------------------------------------------------------
// Objects and state

CPen* CDC::SelectObject(CPen* pen) {
  // A null or invalid object changes nothing and returns null. The DC does not own what is
  // selected, but it keeps the pointer to return it later, so the caller should select the old
  // object back before destroying this one. The brush and font versions work the same way.
  if (!pen || !pen->IsValid()) return nullptr;
  CPen* old = m_s.penObj;
  m_s.pen = pen->Data();
  m_s.penObj = pen;
  return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  if (!brush || !brush->IsValid()) return nullptr;
  CBrush* old = m_s.brushObj;
  m_s.brush = brush->Data();
  m_s.brushObj = brush;
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  if (!font || !font->IsValid()) return nullptr;
  CFont* old = m_s.fontObj;
  m_s.font = font->Data();
  m_s.fontObj = font;
  return old;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  // Selecting a bitmap switches the image that drawing goes to. The clip in m_s is not touched, so
  // a clip made for the former bitmap still applies to the new one.
  if (!bitmap || !bitmap->Image() || m_measureOnly) return nullptr;
  CBitmap* old = m_bitmapObj;
  m_bitmapObj = bitmap;
  m_image = bitmap->Image();
  return old;
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (!object) return nullptr;
  // Picks the typed overload by the object's own kind, which is what makes the casts valid. Other
  // kinds, such as regions, return null and change nothing.
  switch (object->GetKind()) {
    case CGdiObject::Kind::Pen: return SelectObject(static_cast<CPen*>(object));
    case CGdiObject::Kind::Brush: return SelectObject(static_cast<CBrush*>(object));
    case CGdiObject::Kind::Font: return SelectObject(static_cast<CFont*>(object));
    case CGdiObject::Kind::Bitmap: return SelectObject(static_cast<CBitmap*>(object));
    default: return nullptr;
  }
}

CGdiObject* CDC::SelectStockObject(int index) { return SelectObject(GetStockObject(index)); }

// Pushes a copy of the state and returns the new depth, so the first save gives 1. Passing that
// number to RestoreDC brings back exactly this state.
int CDC::SaveDC() {
  m_saved.push_back(m_s);
  return static_cast<int>(m_saved.size());
}

BOOL CDC::RestoreDC(int saved) {
  if (m_saved.empty()) return FALSE;
  // A positive number names a level, a negative one counts back from the newest. With three saves,
  // -1 gives 3 + 1 - 1 = level 3 and -3 gives level 1. Zero and -4 give level 0 and fail, and
  // anything further back wraps to a huge unsigned value that the upper check refuses.
  std::size_t level = saved < 0 ? m_saved.size() + 1 + saved : static_cast<std::size_t>(saved);
  if (level < 1 || level > m_saved.size()) return FALSE;
  m_s = m_saved[level - 1];
  // The restored level goes too, with all saved after it, so each save can be restored once.
  m_saved.resize(level - 1);
  return TRUE;
}

// These setters return the former value so a caller can put it back. Colours lose their top byte,
// which keeps them comparable with 24-bit pixels. The mode setters that check their argument
// return 0 and change nothing when it is not a known mode.
COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(m_s.textColor, c & 0x00FFFFFF); }
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(m_s.bkColor, c & 0x00FFFFFF); }
int CDC::SetBkMode(int mode) { return (mode == TRANSPARENT || mode == OPAQUE) ? std::exchange(m_s.bkMode, mode) : 0; }
UINT CDC::SetTextAlign(UINT align) { return std::exchange(m_s.textAlign, align); }
int CDC::SetROP2(int mode) { return (mode >= 1 && mode <= 16) ? std::exchange(m_s.rop2, mode) : 0; }
int CDC::SetPolyFillMode(int mode) {
  return (mode == ALTERNATE || mode == WINDING) ? std::exchange(m_s.polyFillMode, mode) : 0;
}
int CDC::SetStretchBltMode(int mode) { return std::exchange(m_s.stretchMode, mode); }

// ----------------------------------------------------------------------------------------------------------------
// Mapping

int CDC::SetMapMode(int mode) {
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  const int old = m_s.mapMode;
  m_s.mapMode = mode;
  // Fixed modes: logical units per inch against the 96 pixels of the device; y grows upward.
  int perInch = 0;
  // Origins are kept across a change of mode; only the extents are set here.
  switch (mode) {
    case MM_TEXT: m_s.winExt = {1, 1}, m_s.vpExt = {1, 1}; break;
    case MM_LOMETRIC: perInch = 254; break;
    case MM_HIMETRIC: perInch = 2540; break;
    case MM_LOENGLISH: perInch = 100; break;
    case MM_HIENGLISH: perInch = 1000; break;
    case MM_TWIPS: perInch = 1440; break;
    case MM_ISOTROPIC: m_s.winExt = {1, 1}, m_s.vpExt = {1, 1}; break;
    // MM_ANISOTROPIC keeps the extents of the mode before it, as a starting point for SetWindowExt
    // and SetViewportExt.
    default: break;
  }
  // The ratio of the extents is the scale. In MM_LOENGLISH 100 units across become 96 pixels, and
  // the negative viewport height turns 100 units up into 96 pixels toward the top.
  if (perInch) m_s.winExt = {perInch, perInch}, m_s.vpExt = {DPI, -DPI};
  return old;
}

CPoint CDC::SetViewportOrg(int x, int y) { return std::exchange(m_s.vpOrg, CPoint(x, y)); }
CPoint CDC::SetWindowOrg(int x, int y) { return std::exchange(m_s.winOrg, CPoint(x, y)); }

CSize CDC::SetViewportExt(int cx, int cy) {
  const CSize old = m_s.vpExt;
  // Only the two free modes take new extents; the others ignore the call and still return the
  // current value. Zero is refused because a zero window extent would later be a divisor, and a
  // zero viewport extent would be one in DPtoLP.
  if ((m_s.mapMode != MM_ISOTROPIC && m_s.mapMode != MM_ANISOTROPIC) || cx == 0 || cy == 0) return old;
  m_s.vpExt = {cx, cy};
  ApplyIsotropic();
  return old;
}

CSize CDC::SetWindowExt(int cx, int cy) {
  const CSize old = m_s.winExt;
  if ((m_s.mapMode != MM_ISOTROPIC && m_s.mapMode != MM_ANISOTROPIC) || cx == 0 || cy == 0) return old;
  m_s.winExt = {cx, cy};
  ApplyIsotropic();
  return old;
}

void CDC::ApplyIsotropic() {
  // The corrected value is written back over the viewport extent, so the one asked for is lost.
  // Callers should therefore set the window extent first and the viewport extent after it.
  if (m_s.mapMode != MM_ISOTROPIC) return;
  // Equal scales on both axes: shrink the viewport extent of the axis whose scale is larger.
  const double sx = std::abs(ScaleX()), sy = std::abs(ScaleY());
  // With a window of 100 by 100 and a viewport of 200 by 100 the scales are 2 and 1, so the
  // viewport width becomes 100 * 1 = 100. The sign is put back afterwards, since it carries the
  // direction of the axis.
  if (sx > sy) {
    const int cx = static_cast<int>(std::lround(std::abs(m_s.winExt.cx) * sy));
    m_s.vpExt.cx = m_s.vpExt.cx < 0 ? -cx : cx;
  } else if (sy > sx) {
    const int cy = static_cast<int>(std::lround(std::abs(m_s.winExt.cy) * sx));
    m_s.vpExt.cy = m_s.vpExt.cy < 0 ? -cy : cy;
  }
}

PointF CDC::ToDeviceF(double x, double y) const {
  // The unrounded form of ToDevice, used for Bezier control points, where rounding each point
  // first would bend the curve.
  return {(x - m_s.winOrg.x) * ScaleX() + m_s.vpOrg.x, (y - m_s.winOrg.y) * ScaleY() + m_s.vpOrg.y};
}

CPoint CDC::ToDevice(int x, int y) const {
  // In MM_TEXT the scale is one, so a shift by the two origins is enough. Other modes scale with
  // MulDiv, which rounds to the nearest: in MM_LOENGLISH with both origins at zero, (50, 50) gives
  // (48, -48).
  if (m_s.mapMode == MM_TEXT) return {x - m_s.winOrg.x + m_s.vpOrg.x, y - m_s.winOrg.y + m_s.vpOrg.y};
  return {MulDiv(x - m_s.winOrg.x, m_s.vpExt.cx, m_s.winExt.cx) + m_s.vpOrg.x,
          MulDiv(y - m_s.winOrg.y, m_s.vpExt.cy, m_s.winExt.cy) + m_s.vpOrg.y};
}

CRect CDC::ToDeviceRect(const RECT& r) const {
  // A mode whose y axis points up swaps top and bottom, and a mirrored x axis swaps left and
  // right. The fills loop from top to bottom and left to right, so without NormalizeRect they
  // would draw nothing in such modes.
  const CPoint a = ToDevice(r.left, r.top), b = ToDevice(r.right, r.bottom);
  CRect d(a.x, a.y, b.x, b.y);
  d.NormalizeRect();
  return d;
}

void CDC::LPtoDP(POINT* pts, int count) const {
  for (int i = 0; i < count; ++i) pts[i] = ToDevice(pts[i].x, pts[i].y);
}

void CDC::LPtoDP(RECT* r) const {
  // Keeps the corners in their own order, unlike ToDeviceRect, so in a mode with y upward top can
  // end up greater than bottom.
  const CPoint a = ToDevice(r->left, r->top), b = ToDevice(r->right, r->bottom);
  *r = CRect(a.x, a.y, b.x, b.y);
}

void CDC::DPtoLP(POINT* pts, int count) const {
  // The inverse of ToDevice: origins change places and so do the extents. Rounding makes a round
  // trip inexact in scaled modes. In MM_TWIPS a pixel is 15 units, so 20 units become pixel 1,
  // which comes back as 15.
  for (int i = 0; i < count; ++i) {
    if (m_s.mapMode == MM_TEXT) {
      pts[i].x = pts[i].x - m_s.vpOrg.x + m_s.winOrg.x;
      pts[i].y = pts[i].y - m_s.vpOrg.y + m_s.winOrg.y;
    } else {
      pts[i].x = MulDiv(pts[i].x - m_s.vpOrg.x, m_s.winExt.cx, m_s.vpExt.cx) + m_s.winOrg.x;
      pts[i].y = MulDiv(pts[i].y - m_s.vpOrg.y, m_s.winExt.cy, m_s.vpExt.cy) + m_s.winOrg.y;
    }
  }
}

void CDC::DPtoLP(RECT* r) const {
  // Maps the two corners as points and does not normalize; GetClipBox, which needs an ordered
  // rectangle, does that itself.
  POINT p[2] = {{r->left, r->top}, {r->right, r->bottom}};
  DPtoLP(p, 2);
  *r = CRect(p[0].x, p[0].y, p[1].x, p[1].y);
}

void CDC::LPtoDP(SIZE* s) const {
  // A size has no position, so the origins are left out, and absolute extents keep widths and
  // heights positive in modes where an axis is reversed.
  s->cx = MulDiv(s->cx, std::abs(m_s.vpExt.cx), std::abs(m_s.winExt.cx));
  s->cy = MulDiv(s->cy, std::abs(m_s.vpExt.cy), std::abs(m_s.winExt.cy));
}

void CDC::DPtoLP(SIZE* s) const {
  s->cx = MulDiv(s->cx, std::abs(m_s.winExt.cx), std::abs(m_s.vpExt.cx));
  s->cy = MulDiv(s->cy, std::abs(m_s.winExt.cy), std::abs(m_s.vpExt.cy));
}

// ----------------------------------------------------------------------------------------------------------------
// Clipping

CRect CDC::ClipBoundsDevice() const {
  // The part of the image that can be drawn to, as a bounding box: pixels inside it may still be
  // cut off by a clip that is not a rectangle. Without an image it is empty.
  CRect b = m_image ? CRect(0, 0, m_image->Width(), m_image->Height()) : CRect();
  if (m_s.hasClip) {
    CRect c;
    c.IntersectRect(b, m_s.clip.Bounds());
    return c;
  }
  return b;
}

template <typename F>
void CDC::ForClipped(int y, int x0, int x1, F f) const {
  // The gate for pixel output: f is called only with runs inside the image and the clip, so
  // callbacks may use m_image and write the row without checks of their own. The range [x0, x1)
  // may come out as several calls, one for each piece of the clip, or as none at all.
  if (!m_image || y < 0 || y >= m_image->Height()) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, m_image->Width());
  if (x1 <= x0) return;
  if (m_s.hasClip) m_s.clip.Clip(y, x0, x1, f);
  else f(y, x0, x1);
}

int CDC::SelectClipRgn(CRgn* region) { return SelectClipRgn(region, RGN_COPY); }

int CDC::SelectClipRgn(CRgn* region, int mode) {
  // No region with RGN_COPY removes the clip, and drawing reaches the whole image again. With the
  // other modes there is nothing to combine, which is an error.
  if (!region) {
    if (mode != RGN_COPY) return ERROR;
    m_s.hasClip = false;
    m_s.clip = {};
    return SIMPLEREGION;
  }
  // Having no clip means that everything is visible, so the whole image stands in as the left
  // operand. An empty set here would make RGN_AND hide everything and RGN_DIFF have nothing to cut
  // from. The region's spans are taken as device pixels, with no mapping.
  const SpanSet current = m_s.hasClip ? m_s.clip : SpanSet::FromRect(CRect(0, 0, m_image ? m_image->Width() : 0, m_image ? m_image->Height() : 0));
  switch (mode) {
    case RGN_COPY: m_s.clip = region->Spans(); break;
    case RGN_AND: m_s.clip = SpanSet::Combine(current, region->Spans(), SpanSet::Op::And); break;
    case RGN_OR: m_s.clip = SpanSet::Combine(current, region->Spans(), SpanSet::Op::Or); break;
    case RGN_XOR: m_s.clip = SpanSet::Combine(current, region->Spans(), SpanSet::Op::Xor); break;
    case RGN_DIFF: m_s.clip = SpanSet::Combine(current, region->Spans(), SpanSet::Op::Diff); break;
    default: return ERROR;
  }
  // Set even when the result is empty: an empty clip hides everything, while hasClip being false
  // hides nothing. The temporary region serves only to classify the result for the return value.
  m_s.hasClip = true;
  CRgn tmp;
  tmp.SetSpans(m_s.clip);
  return tmp.Type();
}

int CDC::IntersectClipRect(int l, int t, int r, int b) {
  CRgn rgn;
  // The rectangle is in logical units but regions are in device pixels, so it is mapped first.
  // RGN_AND means the visible area can only shrink; widening it again takes a saved state or a new
  // SelectClipRgn.
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  rgn.CreateRectRgn(d.left, d.top, d.right, d.bottom);
  return SelectClipRgn(&rgn, RGN_AND);
}

int CDC::ExcludeClipRect(int l, int t, int r, int b) {
  CRgn rgn;
  // Mapped as in IntersectClipRect, then cut out of the clip. On a DC without a clip this leaves
  // the whole image less the rectangle.
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  rgn.CreateRectRgn(d.left, d.top, d.right, d.bottom);
  return SelectClipRgn(&rgn, RGN_DIFF);
}

int CDC::OffsetClipRgn(int dx, int dy) {
  if (!m_s.hasClip) return SIMPLEREGION;
  m_s.clip.Offset(dx, dy);
  return COMPLEXREGION;
}

int CDC::GetClipBox(RECT* r) const {
  // Found in device pixels and mapped back, so callers can compare it with their logical
  // coordinates. It is normalized because DPtoLP turns it upside down in modes with y upward.
  CRect d = ClipBoundsDevice();
  DPtoLP(&d);
  d.NormalizeRect();
  if (r) *r = d;
  return d.IsRectEmpty() ? NULLREGION : (m_s.hasClip ? COMPLEXREGION : SIMPLEREGION);
}

BOOL CDC::RectVisible(const RECT& r) const {
  const CRect d = ToDeviceRect(r);
  CRect in;
  // Cuts the rectangle to the image first, so the clip is asked only about the part that could be
  // drawn. Without an image the intersection is empty and nothing is visible.
  if (!in.IntersectRect(d, CRect(0, 0, m_image ? m_image->Width() : 0, m_image ? m_image->Height() : 0)))
    return FALSE;
  return m_s.hasClip ? m_s.clip.IntersectsRect(in) : TRUE;
}

BOOL CDC::PtVisible(int x, int y) const {
  const CPoint d = ToDevice(x, y);
  if (!m_image || d.x < 0 || d.y < 0 || d.x >= m_image->Width() || d.y >= m_image->Height()) return FALSE;
  return m_s.hasClip ? m_s.clip.Contains(d.x, d.y) : TRUE;
}

// ----------------------------------------------------------------------------------------------------------------
// Pixel output

void CDC::Span(int y, int x0, int x1, COLORREF color, int rop2) {
  // Copying needs the colour converted just once for the run. Other operations depend on the pixel
  // already there, so the result is worked out for each pixel and quantized after the operation,
  // not before it.
  ForClipped(y, x0, x1, [&](int yy, int a, int b) {
    COLORREF* row = m_image->Row(yy);
    if (rop2 == R2_COPYPEN) {
      const COLORREF c = m_image->Quantize(color);
      for (int x = a; x < b; ++x) row[x] = c;
    } else if (rop2 != R2_NOP) {
      for (int x = a; x < b; ++x) row[x] = m_image->Quantize(Rop2(rop2, color, row[x]));
    }
  });
}

bool CDC::BrushColorAt(const gdi::BrushData& b, int x, int y, COLORREF& out) const {
  // Gives the brush's colour at a device pixel, or false when the brush leaves that pixel alone;
  // callers must then not use out.
  switch (b.style) {
    case BS_SOLID: out = b.color; return true;
    // Patterns are 8 by 8 tiles anchored at device (0, 0), not at the shape, so neighbouring fills
    // join without a seam. Pixel (10, 3) takes entry 3 * 8 + 2 = 26. A pattern brush without a
    // pattern acts as a solid one.
    case BS_PATTERN: out = b.pattern ? (*b.pattern)[(y & 7) * 8 + (x & 7)] : b.color; return true;
    case BS_HATCHED: {
      const int xx = x & 7, yy = y & 7;
      bool on = false;
      switch (b.hatch) {
        case HS_HORIZONTAL: on = yy == 0; break;
        case HS_VERTICAL: on = xx == 0; break;
        case HS_FDIAGONAL: on = xx == yy; break;
        case HS_BDIAGONAL: on = xx == 7 - yy; break;
        case HS_CROSS: on = xx == 0 || yy == 0; break;
        case HS_DIAGCROSS: on = xx == yy || xx == 7 - yy; break;
      }
      // The gaps between hatch lines are filled with the background colour in OPAQUE mode and left
      // as they are in TRANSPARENT mode.
      if (on) out = b.color;
      else if (m_s.bkMode == OPAQUE) out = m_s.bkColor;
      else return false;
      return true;
    }
    default: return false;
  }
}

void CDC::BrushSpan(int y, int x0, int x1, const gdi::BrushData& brush, int rop2) {
  // An empty brush paints nothing, and a solid one goes through the faster Span. The others need a
  // colour looked up for each pixel, since it depends on the position.
  if (brush.style == BS_NULL) return;
  if (brush.style == BS_SOLID) return Span(y, x0, x1, brush.color, rop2);
  ForClipped(y, x0, x1, [&](int yy, int a, int b) {
    COLORREF* row = m_image->Row(yy);
    for (int x = a; x < b; ++x) {
      COLORREF c;
      if (BrushColorAt(brush, x, yy, c)) row[x] = m_image->Quantize(Rop2(rop2, c, row[x]));
    }
  });
}

void CDC::Spans(const std::vector<gdi::Span>& spans, COLORREF color, int rop2) {
  for (const gdi::Span& s : spans) Span(s.y, s.x0, s.x1, color, rop2);
}

void CDC::BrushSpans(const std::vector<gdi::Span>& spans, const gdi::BrushData& brush) {
  // Uses the DC's own raster operation, whereas FillRect, FrameRect and FillRgn pass R2_COPYPEN
  // and so ignore SetROP2.
  for (const gdi::Span& s : spans) BrushSpan(s.y, s.x0, s.x1, brush, m_s.rop2);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF c) {
  const CPoint d = ToDevice(x, y);
  bool done = false;
  // Sends a one-pixel run through the clipping just to learn whether the pixel may be written; the
  // callback notes that it was reached. If not, nothing is drawn and CLR_INVALID is returned.
  ForClipped(d.y, d.x, d.x + 1, [&](int, int, int) { done = true; });
  if (!done) return CLR_INVALID;
  m_image->Set(d.x, d.y, c);
  // Read back rather than returning c, because the image may not be able to hold the exact colour.
  return m_image->Get(d.x, d.y);
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (!m_image) return CLR_INVALID;
  // Reads the image directly, so a pixel hidden by the clip can still be read.
  const CPoint d = ToDevice(x, y);
  return m_image->Get(d.x, d.y);
}

// ----------------------------------------------------------------------------------------------------------------
// Lines

int CDC::PenWidthDevice() const {
  // Widths 0 and 1 mean a thin line at any scale. Wider pens scale with the x axis but do not drop
  // below one pixel: width 20 in MM_TWIPS is 20 * 96 / 1440, about 1.33, so 1.
  if (m_s.pen.width <= 1) return m_s.pen.width;
  return std::max(1, static_cast<int>(std::lround(m_s.pen.width * std::abs(ScaleX()))));
}

void CDC::ThinLine(CPoint a, CPoint b, int& styleIndex) {
  // styleIndex belongs to the caller and runs on from one segment to the next, so dashes continue
  // round a corner instead of starting afresh at each point.
  const auto& pat = DashPattern(m_s.pen.style & PS_STYLE_MASK);
  const COLORREF color = m_s.pen.color;
  const int rop = m_s.rop2;
  if (pat.empty() && !m_s.hasClip && m_image) {
    // The common case, a solid unclipped line: straight to the pixels.
    RasterImage& img = *m_image;
    const COLORREF q = img.Quantize(color);
    const int w = img.Width(), h = img.Height();
    gdi::WalkLine(a.x, a.y, b.x, b.y, [&](int x, int y, int) {
      // This path does not go through ForClipped, so the image bounds must be tested here before
      // the row is touched.
      if (x < 0 || y < 0 || x >= w || y >= h) return;
      COLORREF& d = img.Row(y)[x];
      d = rop == R2_COPYPEN ? q : img.Quantize(Rop2(rop, color, d));
    });
    styleIndex += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    return;
  }
  gdi::WalkLine(a.x, a.y, b.x, b.y, [&](int x, int y, int) {
    // Gaps of a dashed line take the background colour in OPAQUE mode and are skipped in
    // TRANSPARENT mode. Both colours go through the same raster operation.
    if (DashOn(pat, styleIndex)) Span(y, x, x + 1, color, rop);
    else if (m_s.bkMode == OPAQUE) Span(y, x, x + 1, m_s.bkColor, rop);
    ++styleIndex;
  });
}

void CDC::StrokeDevice(const std::vector<PointF>& pts, bool closed) {
  // Strokes device points with the current pen: thin pens walk pixels, wide ones fill polygons. A
  // null pen or an empty list draws nothing.
  if ((m_s.pen.style & PS_STYLE_MASK) == PS_NULL || pts.empty()) return;
  const int w = PenWidthDevice();
  if (w <= 1) {
    int styleIndex = 0;
    auto ip = [](PointF p) { return CPoint(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y))); };
    std::vector<CPoint> ipts;
    for (const PointF& p : pts) {
      const CPoint q = ip(p);
      // Points that fall on the same pixel as the one before are dropped, so flattened curves do
      // not produce segments of no length. If one pixel is all that remains, the loop below has no
      // segment and draws nothing.
      if (ipts.empty() || !(ipts.back() == q)) ipts.push_back(q);
    }
    // Adds the closing side unless the figure already returns to its start.
    if (closed && ipts.size() > 1 && !(ipts.front() == ipts.back())) ipts.push_back(ipts.front());
    for (std::size_t i = 0; i + 1 < ipts.size(); ++i) ThinLine(ipts[i], ipts[i + 1], styleIndex);
    return;
  }
  // A geometric pen: the union of the segments' rectangles with round joins and (by default) round ends.
  std::vector<std::vector<PointF>> figs;
  // Moves a point to the centre of its pixel, (3, 4) to (3.5, 4.5), so the width spreads evenly to
  // both sides of the pixel the point names.
  auto centre = [](PointF p) { return PointF{std::floor(p.x) + 0.5, std::floor(p.y) + 0.5}; };
  std::vector<PointF> c;
  for (const PointF& p : pts) c.push_back(centre(p));
  // Two points closed would only run back over the same segment, so the closing side is added from
  // three points up.
  if (closed && c.size() > 2) c.push_back(c.front());
  const int cap = m_s.pen.style & PS_ENDCAP_MASK;
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    auto seg = gdi::WideSegment(c[i], c[i + 1], w);
    if (!seg.empty()) figs.push_back(seg);
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    // Inner points get a circle, which fills the wedge between two segments. Only the two ends of
    // an open figure follow the cap style: flat adds nothing, square adds an upright square of the
    // pen's width, and the default is again a circle.
    const bool end = !closed && (i == 0 || i + 1 == c.size());
    if (end && cap == PS_ENDCAP_FLAT) continue;
    if (end && cap == PS_ENDCAP_SQUARE) {
      figs.push_back({{c[i].x - w / 2.0, c[i].y - w / 2.0}, {c[i].x + w / 2.0, c[i].y - w / 2.0},
                      {c[i].x + w / 2.0, c[i].y + w / 2.0}, {c[i].x - w / 2.0, c[i].y + w / 2.0}});
      continue;
    }
    figs.push_back(gdi::CirclePolygon(c[i], w / 2.0));
  }
  for (auto& f : figs) Orient(f);
  // Segments, joins and caps are filled in one go, so a pixel covered by several of them is still
  // written once. Drawing them one by one would undo overlaps under an operation such as
  // R2_XORPEN.
  Spans(FillPolygons(figs, FillRule::NonZero), m_s.pen.color, m_s.rop2);
}

void CDC::FillFigures(const std::vector<std::vector<PointF>>& figs, FillRule rule) {
  if (m_s.brush.style == BS_NULL) return;
  BrushSpans(FillPolygons(figs, rule), m_s.brush);
}

void CDC::PathPoints(const std::vector<PointF>& devPts, bool startNew) {
  // m_path and m_pathClosed grow together, one flag for each figure, and StrokePath relies on
  // that. Points are stored in device coordinates, so later changes to the mapping do not move a
  // recorded path.
  if (startNew || m_path.empty()) {
    m_path.push_back({});
    m_pathClosed.push_back(false);
  }
  // A point equal to the last one is skipped. This lets LineTo pass both its ends: the start is
  // normally the point the figure already ends with.
  auto& fig = m_path.back();
  for (const PointF& p : devPts)
    if (fig.empty() || fig.back().x != p.x || fig.back().y != p.y) fig.push_back(p);
}

CPoint CDC::MoveTo(int x, int y) {
  const CPoint old = m_cp;
  // The position is kept in logical units and mapped when used, so a change of mapping also shifts
  // where the next LineTo starts. While recording, a move begins a new figure.
  m_cp = {x, y};
  if (Recording()) {
    const CPoint d = ToDevice(x, y);
    PathPoints({{static_cast<double>(d.x), static_cast<double>(d.y)}}, true);
  }
  return old;
}

BOOL CDC::LineTo(int x, int y) {
  const CPoint a = ToDevice(m_cp.x, m_cp.y), b = ToDevice(x, y);
  m_cp = {x, y};
  const std::vector<PointF> pts{{static_cast<double>(a.x), static_cast<double>(a.y)},
                                {static_cast<double>(b.x), static_cast<double>(b.y)}};
  if (Recording()) PathPoints(pts, false);
  else StrokeDevice(pts, false);
  return TRUE;
}

BOOL CDC::Polyline(const POINT* pts, int count) {
  // The current position is neither used nor moved here, and while recording the points form a
  // figure of their own. PolylineTo is the version that continues from the current position.
  if (!pts || count < 2) return FALSE;
  std::vector<PointF> d;
  for (int i = 0; i < count; ++i) {
    const CPoint p = ToDevice(pts[i].x, pts[i].y);
    d.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  }
  if (Recording()) PathPoints(d, true);
  else StrokeDevice(d, false);
  return TRUE;
}

BOOL CDC::PolylineTo(const POINT* pts, int count) {
  if (!pts || count < 1) return FALSE;
  // Puts the current position in front so Polyline draws the joining segment too. While recording
  // only the new points are passed, since they continue the figure that is already open.
  std::vector<POINT> all{m_cp};
  all.insert(all.end(), pts, pts + count);
  if (Recording()) {
    std::vector<PointF> d;
    for (int i = 0; i < count; ++i) {
      const CPoint p = ToDevice(pts[i].x, pts[i].y);
      d.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    PathPoints(d, false);
  } else {
    Polyline(all.data(), static_cast<int>(all.size()));
  }
  m_cp = pts[count - 1];
  return TRUE;
}

BOOL CDC::Polygon(const POINT* pts, int count) {
  const int counts[1] = {count};
  return PolyPolygon(pts, counts, 1);
}

BOOL CDC::PolyPolygon(const POINT* pts, const int* counts, int polygons) {
  if (!pts || !counts || polygons < 1) return FALSE;
  std::vector<std::vector<PointF>> figs;
  int k = 0;
  for (int i = 0; i < polygons; ++i) {
    // A polygon with fewer than two points fails the whole call; as the figures are still being
    // gathered, nothing has been drawn or recorded by then.
    if (counts[i] < 2) return FALSE;
    std::vector<PointF> f;
    for (int j = 0; j < counts[i]; ++j, ++k) {
      const CPoint p = ToDevice(pts[k].x, pts[k].y);
      f.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    }
    figs.push_back(std::move(f));
  }
  if (Recording()) {
    for (auto& f : figs) {
      PathPoints(f, true);
      m_pathClosed.back() = true;
    }
    return TRUE;
  }
  // All figures are filled together, so with ALTERNATE a polygon inside another leaves a hole. The
  // outlines come after the fill, so the pen ends up on top.
  FillFigures(figs, m_s.polyFillMode == WINDING ? FillRule::NonZero : FillRule::EvenOdd);
  for (const auto& f : figs) StrokeDevice(f, true);
  return TRUE;
}

BOOL CDC::PolyBezier(const POINT* pts, int count) {
  // One start point and three more for each curve: 4, 7, 10 and so on. The start becomes the
  // current position, from which PolyBezierTo carries on.
  if (!pts || count < 4 || (count - 1) % 3 != 0) return FALSE;
  m_cp = pts[0];
  if (Recording()) {
    const CPoint d = ToDevice(pts[0].x, pts[0].y);
    PathPoints({{static_cast<double>(d.x), static_cast<double>(d.y)}}, true);
  }
  return PolyBezierTo(pts + 1, count - 1);
}

BOOL CDC::PolyBezierTo(const POINT* pts, int count) {
  // Two control points and an end for each curve, so the count must be a multiple of three.
  if (!pts || count < 3 || count % 3 != 0) return FALSE;
  const PointF s = ToDeviceF(m_cp.x, m_cp.y);
  std::vector<PointF> d{s};
  // Curves flatten between pixel centres so a curve and the line between its ends cover the same end pixels.
  auto c = [](PointF p) { return PointF{p.x + 0.5, p.y + 0.5}; };
  auto unc = [](PointF p) { return PointF{p.x - 0.5, p.y - 0.5}; };
  std::vector<PointF> flat{c(s)};
  for (int i = 0; i + 2 < count; i += 3) {
    const PointF p1 = ToDeviceF(pts[i].x, pts[i].y), p2 = ToDeviceF(pts[i + 1].x, pts[i + 1].y),
                 p3 = ToDeviceF(pts[i + 2].x, pts[i + 2].y);
    // Flattening adds points to flat, and its last point serves as the start of the next curve,
    // which joins the curves into one line.
    gdi::FlattenCubic(flat.back(), c(p1), c(p2), c(p3), flat);
  }
  m_cp = pts[count - 1];
  std::vector<PointF> out;
  for (const PointF& p : flat) out.push_back(unc(p));
  if (Recording()) {
    // Keep sub-pixel points: filled paths follow the curve itself.
    PathPoints(out, false);
    return TRUE;
  }
  // Round to the nearest pixel for the stroke.
  for (PointF& p : out) p = {std::round(p.x), std::round(p.y)};
  StrokeDevice(out, false);
  return TRUE;
}

BOOL CDC::Rectangle(int l, int t, int r, int b) {
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  if (Recording()) {
    PathPoints({{double(d.left), double(d.top)}, {double(d.right), double(d.top)}, {double(d.right), double(d.bottom)},
                {double(d.left), double(d.bottom)}},
               true);
    m_pathClosed.back() = true;
    return TRUE;
  }
  const bool nullPen = (m_s.pen.style & PS_STYLE_MASK) == PS_NULL;
  if (nullPen) {
    // Without a pen the interior reaches one pixel less to the right and bottom.
    for (int y = d.top; y < d.bottom - 1; ++y) BrushSpan(y, d.left, d.right - 1, m_s.brush, m_s.rop2);
    return TRUE;
  }
  // A thin pen still takes one pixel of frame. The interior starts inside it, so no pixel gets
  // both brush and pen: for a 10 by 10 rectangle at the origin and w = 3 the brush covers 3 to 6
  // on each axis.
  const int w = std::max(1, PenWidthDevice());
  for (int y = d.top + w; y < d.bottom - w; ++y) BrushSpan(y, d.left + w, d.right - w, m_s.brush, m_s.rop2);
  if (w == 1) {
    // Right and bottom are exclusive, so the outline runs along the last pixel inside them. Thin
    // frames go through StrokeDevice, which gives them their dash pattern.
    StrokeDevice({{double(d.left), double(d.top)}, {double(d.right - 1), double(d.top)},
                  {double(d.right - 1), double(d.bottom - 1)}, {double(d.left), double(d.bottom - 1)}},
                 true);
  } else {
    // A wide pen frames the rectangle from inside, so the figure keeps its size.
    for (int y = d.top; y < d.bottom; ++y) {
      if (y < d.top + w || y >= d.bottom - w) Span(y, d.left, d.right, m_s.pen.color, m_s.rop2);
      else {
        Span(y, d.left, d.left + w, m_s.pen.color, m_s.rop2);
        Span(y, d.right - w, d.right, m_s.pen.color, m_s.rop2);
      }
    }
  }
  return TRUE;
}

namespace {

// Pixels whose centre lies in the ellipse inscribed in r shrunk by inset on every side.
std::vector<gdi::Span> EllipseSpans(const CRect& r, double inset) {
  std::vector<gdi::Span> out;
  const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  const double rx = r.Width() / 2.0 - inset, ry = r.Height() / 2.0 - inset;
  // An inset that uses up a radius leaves no interior; Ellipse then draws the whole shape with the
  // pen.
  if (rx <= 0 || ry <= 0) return out;
  for (int y = r.top; y < r.bottom; ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    // The row's centre line passes above or below the ellipse, or just touches it, so the row has
    // no pixels; this also keeps the square root below from a negative argument.
    if (dy * dy >= 1) continue;
    const double half = rx * std::sqrt(1 - dy * dy);
    // Both ends round to the first pixel whose centre is at or past the edge. For a 4 by 4 box at
    // the origin, row 0 has dy = -0.75 and half about 1.32, giving x0 = ceil(0.18) = 1 and x1 =
    // ceil(2.82) = 3, so pixels 1 and 2.
    const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::ceil(cx + half - 0.5));
    if (x1 > x0) out.push_back({y, x0, x1});
  }
  return out;
}

}  // namespace

BOOL CDC::Ellipse(int l, int t, int r, int b) {
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  const bool nullPen = (m_s.pen.style & PS_STYLE_MASK) == PS_NULL;
  // Without a pen the inset is 0, so the inner shape equals the outer one and the brush fills all
  // of it.
  const int w = nullPen ? 0 : std::max(1, PenWidthDevice());
  const SpanSet outer = SpanSet::FromSpans(EllipseSpans(d, 0));
  const SpanSet inner = SpanSet::FromSpans(EllipseSpans(d, w));
  if (m_s.brush.style != BS_NULL) {
    const CRect ib = inner.Bounds();
    for (int y = ib.top; y < ib.bottom; ++y)
      inner.Clip(y, ib.left, ib.right, [&](int yy, int a, int bb) { BrushSpan(yy, a, bb, m_s.brush, m_s.rop2); });
  }
  if (w > 0) {
    // The outline is the outer shape less the inner one, so brush and pen share no pixel and a
    // raster operation is applied once to each.
    const SpanSet ring = SpanSet::Combine(outer, inner, SpanSet::Op::Diff);
    const CRect rb = ring.Bounds();
    for (int y = rb.top; y < rb.bottom; ++y)
      ring.Clip(y, rb.left, rb.right, [&](int yy, int a, int bb) { Span(yy, a, bb, m_s.pen.color, m_s.rop2); });
  }
  return TRUE;
}

namespace {

std::vector<PointF> ArcPoints(const CRect& d, CPoint s, CPoint e, bool withCentre) {
  // Gives the points of an arc, counter-clockwise from the ray through s to the ray through e.
  // Centre and radii are measured between the first and last pixels inside the rectangle, hence
  // the - 1.
  const double cx = (d.left + d.right - 1) / 2.0, cy = (d.top + d.bottom - 1) / 2.0;
  const double rx = (d.Width() - 1) / 2.0, ry = (d.Height() - 1) / 2.0;
  // Angles as seen on the screen: counter-clockwise with y downward means decreasing y.
  double a1 = std::atan2(-(s.y - cy) * rx, (s.x - cx) * ry);
  // Multiplying by the opposite radius turns the direction of a ray into the angle parameter of
  // the ellipse. The plain angle would miss the ray whenever rx and ry differ.
  double a2 = std::atan2(-(e.y - cy) * rx, (e.x - cx) * ry);
  // An end at or before the start is moved on by a full turn, so the sweep is positive and equal
  // rays give the whole ellipse.
  if (a2 <= a1) a2 += 2 * M_PI;
  // About one step for every two pixels of arc, within limits: half a circle of radius 100 takes
  // 314 / 2 = 157 steps. The lower limit keeps tiny arcs from collapsing to a single line.
  const int n = std::clamp(static_cast<int>((a2 - a1) * std::max(rx, ry) / 2), 4, 720);
  std::vector<PointF> pts;
  // With the centre as first point, closing the figure draws both straight sides of a pie.
  if (withCentre) pts.push_back({cx, cy});
  for (int i = 0; i <= n; ++i) {
    const double a = a1 + (a2 - a1) * i / n;
    pts.push_back({std::round(cx + rx * std::cos(a)), std::round(cy - ry * std::sin(a))});
  }
  return pts;
}

}  // namespace

BOOL CDC::Arc(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  if (d.IsRectEmpty()) return FALSE;
  auto pts = ArcPoints(d, ToDevice(xs, ys), ToDevice(xe, ye), false);
  StrokeDevice(pts, false);
  return TRUE;
}

BOOL CDC::Pie(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  const CRect d = ToDeviceRect(CRect(l, t, r, b));
  if (d.IsRectEmpty()) return FALSE;
  auto pts = ArcPoints(d, ToDevice(xs, ys), ToDevice(xe, ye), true);
  std::vector<PointF> fill;
  // The fill is shifted to pixel centres, while the stroke gets the unshifted points because
  // StrokeDevice places them on pixels itself.
  for (const PointF& p : pts) fill.push_back({p.x + 0.5, p.y + 0.5});
  FillFigures({fill}, FillRule::NonZero);
  StrokeDevice(pts, true);
  return TRUE;
}

// ----------------------------------------------------------------------------------------------------------------
// Paths

BOOL CDC::BeginPath() {
  m_path.clear();
  m_pathClosed.clear();
  m_pathOpen = true;
  m_pathDone = false;
  const CPoint d = ToDevice(m_cp.x, m_cp.y);
  // The path starts at the current position, so a LineTo may follow at once. If a MoveTo comes
  // first, this one-point figure stays behind unused: filling needs three points and stroking two.
  PathPoints({{static_cast<double>(d.x), static_cast<double>(d.y)}}, true);
  return TRUE;
}

BOOL CDC::EndPath() {
  // Fails unless BeginPath came first. Only a finished path, marked by m_pathDone, can be filled
  // or stroked.
  if (!m_pathOpen) return FALSE;
  m_pathOpen = false;
  m_pathDone = true;
  return TRUE;
}

BOOL CDC::CloseFigure() {
  if (!m_pathOpen || m_pathClosed.empty()) return FALSE;
  // Only marks the figure; the closing side is added when StrokePath passes the flag to
  // StrokeDevice.
  m_pathClosed.back() = true;
  return TRUE;
}

BOOL CDC::AbortPath() {
  m_pathOpen = m_pathDone = false;
  m_path.clear();
  m_pathClosed.clear();
  return TRUE;
}

BOOL CDC::FillPath() {
  if (!m_pathDone) return FALSE;
  std::vector<std::vector<PointF>> figs;
  for (const auto& f : m_path)
    if (f.size() >= 3) {
      std::vector<PointF> g;
      // Path points stand for pixel positions; fill between pixel centres like a polygon would.
      for (const PointF& p : f) g.push_back({p.x + 0.5, p.y + 0.5});
      figs.push_back(std::move(g));
    }
  // All figures go into one fill, so the fill mode decides where they overlap. AbortPath then
  // clears the path, so a second fill or stroke returns FALSE.
  FillFigures(figs, m_s.polyFillMode == WINDING ? FillRule::NonZero : FillRule::EvenOdd);
  AbortPath();
  return TRUE;
}

BOOL CDC::StrokePath() {
  if (!m_pathDone) return FALSE;
  for (std::size_t i = 0; i < m_path.size(); ++i) {
    std::vector<PointF> f;
    // Curves were recorded with fractions for the fill; the pen works on whole pixels, so they are
    // rounded only here.
    for (const PointF& p : m_path[i]) f.push_back({std::round(p.x), std::round(p.y)});
    if (f.size() >= 2) StrokeDevice(f, m_pathClosed[i]);
  }
  AbortPath();
  return TRUE;
}

BOOL CDC::StrokeAndFillPath() {
  if (!m_pathDone) return FALSE;
  // FillPath clears the path, so copies are taken first and put back for the stroke. m_pathDone
  // must be set again as well, or StrokePath would refuse. Each figure is closed for the outline,
  // so that it surrounds the area just filled.
  const auto path = m_path;
  const auto closed = m_pathClosed;
  FillPath();
  m_path = path;
  m_pathClosed = std::vector<bool>(closed.size(), true);
  m_pathDone = true;
  return StrokePath();
}

// ----------------------------------------------------------------------------------------------------------------
// Fills and frames

void CDC::FillSolidRect(const RECT& r, COLORREF c) {
  // The background colour stays changed after the call, which later opaque text will pick up.
  // Callers that must not disturb it have to save it, as DrawEdge does.
  SetBkColor(c);
  const CRect d = ToDeviceRect(r);
  for (int y = d.top; y < d.bottom; ++y) Span(y, d.left, d.right, c, R2_COPYPEN);
}

void CDC::FillRect(const RECT& r, CBrush* brush) {
  if (!brush) return;
  const CRect d = ToDeviceRect(r);
  for (int y = d.top; y < d.bottom; ++y) BrushSpan(y, d.left, d.right, brush->Data(), R2_COPYPEN);
}

void CDC::FrameRect(const RECT& r, CBrush* brush) {
  if (!brush) return;
  const CRect d = ToDeviceRect(r);
  if (d.IsRectEmpty()) return;
  // The frame is one device pixel thick whatever the mapping, and lies inside the rectangle. Rows
  // in between get just their first and last pixel.
  for (int y = d.top; y < d.bottom; ++y) {
    if (y == d.top || y == d.bottom - 1) BrushSpan(y, d.left, d.right, brush->Data(), R2_COPYPEN);
    else {
      BrushSpan(y, d.left, d.left + 1, brush->Data(), R2_COPYPEN);
      BrushSpan(y, d.right - 1, d.right, brush->Data(), R2_COPYPEN);
    }
  }
}

void CDC::InvertRect(const RECT& r) {
  const CRect d = ToDeviceRect(r);
  // R2_NOT looks only at the destination, so the colour 0 has no effect, and inverting the same
  // rectangle again brings the picture back.
  for (int y = d.top; y < d.bottom; ++y) Span(y, d.left, d.right, 0, R2_NOT);
}

void CDC::DrawFocusRect(const RECT& r) {
  const CRect d = ToDeviceRect(r);
  if (d.IsRectEmpty()) return;
  // Every other pixel of the frame inverted, so drawing it twice removes it.
  auto dot = [&](int x, int y) {
    // The choice of pixels depends on the device position and not on the rectangle's corner, so
    // frames that share an edge use the same dots on it.
    if (((x + y) & 1) == 0) Span(y, x, x + 1, 0x00FFFFFF, R2_XORPEN);
  };
  for (int x = d.left; x < d.right; ++x) dot(x, d.top), dot(x, d.bottom - 1);
  // The sides leave out the first and last row, which the loop above has done; inverting a corner
  // twice would make it vanish.
  for (int y = d.top + 1; y < d.bottom - 1; ++y) dot(d.left, y), dot(d.right - 1, y);
}

void CDC::Draw3dRect(const RECT& r, COLORREF tl, COLORREF br) {
  const CRect d(r);
  // The light edges stop one pixel short, so the top right and bottom left corners belong to the
  // br colour.
  FillSolidRect(CRect(d.left, d.top, d.right - 1, d.top + 1), tl);
  FillSolidRect(CRect(d.left, d.top, d.left + 1, d.bottom - 1), tl);
  FillSolidRect(CRect(d.right - 1, d.top, d.right, d.bottom), br);
  FillSolidRect(CRect(d.left, d.bottom - 1, d.right, d.bottom), br);
}

BOOL CDC::DrawEdge(RECT* r, UINT edge, UINT flags) {
  if (!r) return FALSE;
  const COLORREF bk = m_s.bkColor;
  CRect d(*r);
  // Draws one ring of the edge: a raised one has the light colour at top and left, a sunken one
  // the reverse. If the edge has neither flag for this ring, it returns before the rectangle is
  // shrunk.
  auto ring = [&](UINT raised, UINT sunken, COLORREF lightC, COLORREF darkC) {
    COLORREF tl = 0, brc = 0;
    if (edge & raised) tl = lightC, brc = darkC;
    else if (edge & sunken) tl = darkC, brc = lightC;
    else return;
    if (flags & BF_TOP) FillSolidRect(CRect(d.left, d.top, d.right, d.top + 1), tl);
    if (flags & BF_LEFT) FillSolidRect(CRect(d.left, d.top, d.left + 1, d.bottom), tl);
    if (flags & BF_BOTTOM) FillSolidRect(CRect(d.left, d.bottom - 1, d.right, d.bottom), brc);
    if (flags & BF_RIGHT) FillSolidRect(CRect(d.right - 1, d.top, d.right, d.bottom), brc);
    // Shrinks all four sides, also those the flags left out, so the second ring lies inside the
    // first. What remains goes back to the caller in r; an edge with both rings takes two pixels
    // from each side.
    d.DeflateRect(1, 1);
  };
  ring(BDR_RAISEDOUTER, BDR_SUNKENOUTER, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  ring(BDR_RAISEDINNER, BDR_SUNKENINNER, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
  // Undoes the background colour that the FillSolidRect calls have set.
  m_s.bkColor = bk;
  *r = d;
  return TRUE;
}

void CDC::DrawDragRect(const RECT& rect, SIZE size, const RECT* lastRect, SIZE lastSize) {
  CBrush halftone;
  halftone.CreateHalftoneBrush();
  auto frame = [&](const RECT& rr, SIZE sz) {
    const CRect d = ToDeviceRect(rr);
    for (int y = d.top; y < d.bottom; ++y) {
      // The band thickness comes from the size and is counted in device pixels. Rows in the top or
      // bottom band are drawn across, the others just at their two ends.
      const bool band = y < d.top + sz.cy || y >= d.bottom - sz.cy;
      auto inv = [&](int a, int b) {
        ForClipped(y, a, b, [&](int yy, int x0, int x1) {
          COLORREF* row = m_image->Row(yy);
          for (int x = x0; x < x1; ++x) {
            COLORREF p;
            BrushColorAt(halftone.Data(), x, yy, p);
            // Exclusive or with the halftone pattern: since that is anchored to the device, the
            // same frame drawn twice restores the pixels.
            row[x] = m_image->Quantize(p ^ row[x]);
          }
        });
      };
      if (band) inv(d.left, d.right);
      else inv(d.left, d.left + sz.cx), inv(d.right - sz.cx, d.right);
    }
  };
  // Drawing the last frame again erases it, so lastRect and lastSize must be just what the
  // previous call was given, and the pixels beneath must not have changed since.
  if (lastRect) frame(*lastRect, lastSize);
  frame(rect, size);
}

BOOL CDC::FillRgn(CRgn* region, CBrush* brush) {
  if (!region || !brush) return FALSE;
  // Regions are in device pixels and are not mapped here. The rows of the bounding box are walked,
  // and Clip reports the pieces of each row that the region covers.
  const CRect b = region->Spans().Bounds();
  for (int y = b.top; y < b.bottom; ++y)
    region->Spans().Clip(y, b.left, b.right, [&](int yy, int x0, int x1) { BrushSpan(yy, x0, x1, brush->Data(), R2_COPYPEN); });
  return TRUE;
}

BOOL CDC::PaintRgn(CRgn* region) {
  if (!region) return FALSE;
  // Walks the region as FillRgn does, but with the DC's own brush and raster operation.
  const CRect b = region->Spans().Bounds();
  for (int y = b.top; y < b.bottom; ++y)
    region->Spans().Clip(y, b.left, b.right, [&](int yy, int x0, int x1) { BrushSpan(yy, x0, x1, m_s.brush, m_s.rop2); });
  return TRUE;
}

BOOL CDC::InvertRgn(CRgn* region) {
  if (!region) return FALSE;
  const CRect b = region->Spans().Bounds();
  for (int y = b.top; y < b.bottom; ++y)
    region->Spans().Clip(y, b.left, b.right, [&](int yy, int x0, int x1) { Span(yy, x0, x1, 0, R2_NOT); });
  return TRUE;
}

BOOL CDC::FrameRgn(CRgn* region, CBrush* brush, int w, int h) {
  if (!region || !brush) return FALSE;
  // The frame is the region minus the region shrunk by (w, h): shrink by intersecting shifted copies.
  SpanSet inner = region->Spans();
  // A pixel stays inside only if its neighbours w to the left and right are in the region as well.
  // For columns 0 to 9 and w = 1 the copies cover -1 to 8 and 1 to 10, leaving 1 to 8, so columns
  // 0 and 9 are frame. The next loop does the same for rows.
  for (int dx : {-w, w}) {
    SpanSet s = region->Spans();
    s.Offset(dx, 0);
    inner = SpanSet::Combine(inner, s, SpanSet::Op::And);
  }
  for (int dy : {-h, h}) {
    SpanSet s = region->Spans();
    s.Offset(0, dy);
    inner = SpanSet::Combine(inner, s, SpanSet::Op::And);
  }
  CRgn frame;
  frame.SetSpans(SpanSet::Combine(region->Spans(), inner, SpanSet::Op::Diff));
  return FillRgn(&frame, brush);
}

// ----------------------------------------------------------------------------------------------------------------
// Blits

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
  // There is no source, so an operation whose table depends on one fails in StretchBlt.
  return BitBlt(x, y, w, h, nullptr, 0, 0, rop);
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
  // Equal logical sizes do not ensure a copy at one scale: the two DCs may map them differently,
  // and StretchBlt then stretches.
  return StretchBlt(x, y, w, h, src, xs, ys, w, h, rop);
}

BOOL CDC::StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
  if (!m_image) return FALSE;
  // The third byte of the code is the truth table that Rop3 reads: SRCCOPY, 0x00CC0020, gives
  // 0xCC.
  const unsigned table = (rop >> 16) & 0xFF;
  if (RopUsesSource(table) && (!src || !src->m_image)) return FALSE;
  CPoint s0, s1;
  // The source corners go through the source DC's own mapping. The differences s1 - s0 keep their
  // sign, so a reversed axis mirrors the picture.
  if (src) s0 = src->ToDevice(xs, ys), s1 = src->ToDevice(xs + ws, ys + hs);
  const RasterImage* si = src ? src->m_image.get() : nullptr;
  const bool monoToColour = si && si->BitsPerPixel() == 1 && m_image->BitsPerPixel() != 1;
  const bool colourToMono = si && si->BitsPerPixel() != 1 && m_image->BitsPerPixel() == 1;
  if (si && si != m_image.get() && rop == SRCCOPY && !monoToColour && !colourToMono) {
    // A copy at one scale between images of one depth moves rows as they are: the same pixels as the general
    // path below, which takes the source pixel under each destination pixel's centre.
    const CPoint d0 = ToDevice(x, y), d1 = ToDevice(x + w, y + h);
    if (d1.x - d0.x == s1.x - s0.x && d1.y - d0.y == s1.y - s0.y && d1.x > d0.x && d1.y > d0.y) {
      // The shift from a destination pixel to its source pixel. Source 5 to destination 20 gives
      // dx = -15, so destination column 15 matches source column 0, and a is raised to at least
      // -dx = 15 to stay within the source row.
      const int dx = s0.x - d0.x, dy = s0.y - d0.y;
      for (int row = d0.y; row < d1.y; ++row) {
        const int sy = row + dy;
        if (sy < 0 || sy >= si->Height()) continue;
        const COLORREF* in = si->Row(sy);
        ForClipped(row, d0.x, d1.x, [&](int r, int a, int b) {
          // Outside the source the destination is left alone.
          a = std::max(a, -dx);
          b = std::min(b, si->Width() - dx);
          if (b > a) std::copy(in + a + dx, in + b + dx, m_image->Row(r) + a);
        });
      }
      return TRUE;
    }
  }
  // Colours for blits between one-bit and colour images. Toward colour, zero bits become the
  // destination's text colour and others its background; toward one bit, pixels equal to the
  // source's background become white and the rest black.
  const COLORREF srcBk = src ? src->m_s.bkColor : 0;
  const COLORREF ink = m_s.textColor, paper = m_s.bkColor;
  const auto sample = [&](int sx, int sy) -> COLORREF {
    COLORREF c = si->Get(sx, sy);
    // Must come before the conversions, or pixels outside the source would turn into ink or paper
    // instead of being left out.
    if (c == CLR_INVALID) return c;
    if (monoToColour) return c ? paper : ink;
    if (colourToMono) return c == srcBk ? 0x00FFFFFF : 0;
    return c;
  };
  return StretchDevice(x, y, w, h, sample, si != nullptr, s0, s1.x - s0.x, s1.y - s0.y, rop);
}

BOOL CDC::StretchFrom(int x, int y, int w, int h, const gdi::PixelSource& src, int xs, int ys, int ws, int hs,
                      DWORD rop) {
  if (!m_image) return FALSE;
  if (!src.at || src.width <= 0 || src.height <= 0) return FALSE;
  const auto sample = [&](int sx, int sy) -> COLORREF {
    // The bounds are tested here, so src.at is called only for pixels that exist. Here xs and ys
    // are pixels of the source itself and are not mapped.
    return sx < 0 || sy < 0 || sx >= src.width || sy >= src.height ? CLR_INVALID : src.at(sx, sy);
  };
  return StretchDevice(x, y, w, h, sample, true, CPoint(xs, ys), ws, hs, rop);
}

BOOL CDC::StretchDevice(int x, int y, int w, int h, const std::function<COLORREF(int, int)>& sample, bool hasSource,
                        CPoint s0, int sw, int sh, DWORD rop) {
  const unsigned table = (rop >> 16) & 0xFF;
  const bool useSrc = RopUsesSource(table), usePat = RopUsesPattern(table);
  if (useSrc && !hasSource) return FALSE;
  const CPoint d0 = ToDevice(x, y), d1 = ToDevice(x + w, y + h);
  const int dw = d1.x - d0.x, dh = d1.y - d0.y;
  // An extent that maps to no pixels is nothing to draw, not a failure, and returning here also
  // avoids dividing by zero below.
  if (dw == 0 || dh == 0) return TRUE;
  CRect dn(d0.x, d0.y, d1.x, d1.y);
  dn.NormalizeRect();
  const gdi::BrushData brush = m_s.brush;
  // A reducing stretch combines the source pixels under one destination pixel as the stretch mode says; an
  // enlarging one, and COLORONCOLOR, take the pixel under the destination pixel's centre.
  const int mode = m_s.stretchMode;
  // Shrinking on one axis is enough to combine pixels on both; on an axis that is not reduced, the
  // range is then normally a single pixel.
  const bool reduces = std::abs(sw) > std::abs(dw) || std::abs(sh) > std::abs(dh);
  const bool combine = useSrc && reduces && mode != COLORONCOLOR;
  // The source pixels [first, last) under destination pixels d .. d + 1 along one axis (mirrored when signs
  // differ).
  const auto under = [](int d, int dStart, int dSize, int sStart, int sSize, int& first, int& last) {
    // Ten source pixels onto four: destination pixel 1 covers fractions 0.25 to 0.5, so floor(2.5)
    // = 2 up to 5, that is pixels 2, 3 and 4. Neighbouring ranges meet without gap or overlap, so
    // each source pixel counts once.
    const double f0 = static_cast<double>(d - dStart) / dSize, f1 = static_cast<double>(d + 1 - dStart) / dSize;
    int a = sStart + static_cast<int>(std::floor(f0 * sSize)), b = sStart + static_cast<int>(std::floor(f1 * sSize));
    if (a > b) std::swap(a, b);  // a mirrored axis counts down
    first = a;
    // On an enlarged axis both ends can fall on the same pixel; the range then still holds one.
    last = std::max(b, a + 1);
  };
  for (int yy = dn.top; yy < dn.bottom; ++yy) {
    ForClipped(yy, dn.left, dn.right, [&](int row, int a, int b) {
      COLORREF* out = m_image->Row(row);
      // The centre of the row as a fraction of the height. With two source rows onto four, rows 0
      // and 1 give 0.25 and 0.75 and take source row 0, and rows 2 and 3 take row 1. Dividing by a
      // signed dh handles a flipped destination.
      const double fy = (row + 0.5 - d0.y) / dh;
      const int sy = s0.y + static_cast<int>(std::floor(fy * sh));
      int sy0 = sy, sy1 = sy + 1;
      if (combine) under(row, d0.y, dh, s0.y, sh, sy0, sy1);
      for (int xx = a; xx < b; ++xx) {
        COLORREF s = 0, p = 0;
        if (useSrc) {
          if (!combine) {
            const double fx = (xx + 0.5 - d0.x) / dw;
            s = sample(s0.x + static_cast<int>(std::floor(fx * sw)), sy);
            if (s == CLR_INVALID) continue;  // outside the source: left alone
          } else {
            int sx0, sx1;
            under(xx, d0.x, dw, s0.x, sw, sx0, sx1);
            // Gathers the bitwise and, the bitwise or and the channel sums in one pass; the
            // stretch mode picks one of them afterwards.
            DWORD andAll = 0x00FFFFFF, orAll = 0, n = 0, r = 0, g = 0, bl = 0;
            for (int v = sy0; v < sy1; ++v)
              for (int u = sx0; u < sx1; ++u) {
                const COLORREF c = sample(u, v);
                if (c == CLR_INVALID) continue;
                andAll &= c, orAll |= c, ++n;
                r += GetRValue(c), g += GetGValue(c), bl += GetBValue(c);
              }
            // No source pixel lies under this one, so the destination is left alone, as in the
            // branch for single samples; it also keeps n from being a zero divisor.
            if (n == 0) continue;
            // And lets black win, so thin dark lines survive shrinking; or does the same for
            // white. The other modes average, and adding n / 2 rounds to the nearest: 255 and 0
            // give (255 + 1) / 2 = 128.
            s = mode == BLACKONWHITE   ? andAll
                : mode == WHITEONBLACK ? orAll
                                       : RGB(static_cast<BYTE>((r + n / 2) / n), static_cast<BYTE>((g + n / 2) / n),
                                             static_cast<BYTE>((bl + n / 2) / n));
          }
        }
        // Gaps of a transparent hatch have no colour, yet the operation needs one, so they count
        // as 0 here instead of being skipped.
        if (usePat && !BrushColorAt(brush, xx, row, p)) p = 0;
        out[xx] = m_image->Quantize(Rop3(table, p, s, out[xx]));
      }
    });
  }
  return TRUE;
}

// ----------------------------------------------------------------------------------------------------------------
// Text

std::shared_ptr<FontInstance> CDC::FontFor(const LOGFONT& lf) const {
  LOGFONT dev = lf;
  // Font sizes are logical: scale them by the mapping, as a scalable font is.
  if (m_s.mapMode != MM_TEXT) {
    dev.lfHeight = static_cast<LONG>(std::lround(lf.lfHeight * std::abs(ScaleY())));
    dev.lfWidth = static_cast<LONG>(std::lround(lf.lfWidth * std::abs(ScaleX())));
    // A height of 0 asks for the default size, so a small font that rounds to 0 would suddenly
    // become large. It is held at one pixel, with its sign kept because negative heights mean
    // character height and positive ones cell height.
    if (lf.lfHeight != 0 && dev.lfHeight == 0) dev.lfHeight = lf.lfHeight < 0 ? -1 : 1;
  }
  return gdi::ResolveFont(dev);
}

FontInstance* CDC::CurrentFontInstance() const { return FontFor(m_s.font).get(); }

CSize CDC::GetTextExtent(const char* text, int count) const {
  auto f = FontFor(m_s.font);
  if (!f || !text) return {};
  if (count < 0) count = static_cast<int>(std::strlen(text));
  int w = 0;
  // The cast to BYTE keeps characters above 127 from turning into negative glyph codes.
  for (int i = 0; i < count; ++i) w += f->Glyph(static_cast<BYTE>(text[i])).advance;
  SIZE s{w, f->Metrics().tmHeight};
  // Advances are added up in device pixels and converted once, so rounding does not pile up with
  // the length of the text.
  DPtoLP(&s);
  return s;
}

BOOL CDC::GetTextExtentPoint32(const char* text, int count, SIZE* size) const {
  if (!size || !FontFor(m_s.font)) return FALSE;
  *size = GetTextExtent(text, count);
  return TRUE;
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
  auto f = FontFor(m_s.font);
  if (!f || !tm) return FALSE;
  *tm = f->Metrics();
  return TRUE;
}

int CDC::GetTextFace(int count, char* face) const {
  const int n = static_cast<int>(std::strlen(m_s.font.lfFaceName));
  if (face && count > 0) {
    // strncpy does not end the string when it cuts the name short, so the last byte is set below.
    // The return value is the full length of the name, whatever fitted.
    std::strncpy(face, m_s.font.lfFaceName, static_cast<std::size_t>(count - 1));
    face[count - 1] = 0;
  }
  return n;
}

DWORD CDC::GetGlyphOutline(UINT ch, UINT format, GLYPHMETRICS* gm, DWORD, void*, const MAT2*) const {
  // Answers only metrics requests for one-byte codes, and leaves gm untouched on failure. On
  // success the result counts bytes in rows of whole 32-bit words: a box 9 wide and 12 high needs
  // 4 * 12 = 48.
  if (format != GGO_METRICS || !gm || ch > 255) return GDI_ERROR;
  auto f = FontFor(m_s.font);
  if (!f) return GDI_ERROR;
  const BYTE code = static_cast<BYTE>(ch);
  // For such a font a code without a glyph is an error, so callers can tell that the symbol is
  // missing; other fonts go on and return what Glyph gives.
  if (f->IsMusicFont() && !f->HasGlyph(code)) return GDI_ERROR;
  const gdi::GlyphRaster& g = f->Glyph(code);
  if (g.box.IsRectEmpty()) {
    // No ink (a space): a one-pixel box at the pen, as the platform reports it.
    gm->gmBlackBoxX = gm->gmBlackBoxY = 1;
    gm->gmptGlyphOrigin = {0, 0};
  } else {
    gm->gmBlackBoxX = static_cast<UINT>(g.box.Width());
    gm->gmBlackBoxY = static_cast<UINT>(g.box.Height());
    // The box counts y downward from the baseline, the reported origin counts upward, hence the
    // minus sign.
    gm->gmptGlyphOrigin = {g.box.left, -g.box.top};
  }
  gm->gmCellIncX = static_cast<SHORT>(g.advance);
  gm->gmCellIncY = 0;
  // The size a one-bit bitmap of the black box would need, as the metrics call reports.
  return ((gm->gmBlackBoxX + 31) / 32) * 4 * gm->gmBlackBoxY;
}

void CDC::TextRun(int xDev, int baseline, const char* text, int count, FontInstance* font) {
  int pen = xDev;
  for (int i = 0; i < count; ++i) {
    const gdi::GlyphRaster& g = font->Glyph(static_cast<BYTE>(text[i]));
    // Glyph spans are relative to the pen on the baseline. The text colour is copied as it is, so
    // SetROP2 has no effect on text.
    for (const gdi::Span& s : g.spans) Span(baseline + s.y, pen + s.x0, pen + s.x1, m_s.textColor, R2_COPYPEN);
    pen += g.advance;
  }
}

BOOL CDC::TextOut(int x, int y, const char* text, int count) { return ExtTextOut(x, y, 0, nullptr, text, count); }

BOOL CDC::ExtTextOut(int x, int y, UINT options, const RECT* r, const char* text, int count, const int* dx) {
  // The observer is told first, with the arguments as passed: text may be null and count negative
  // at this point, and the position is logical and not yet replaced by the current position.
  platform::gdi::NotifyTextOut(*this, x, y, text, count);
  auto f = FontFor(m_s.font);
  if (!f) return FALSE;
  // Null text is allowed and draws no characters, but an opaque rectangle is still filled.
  if (!text) count = 0;
  if (count < 0) count = static_cast<int>(std::strlen(text));
  const bool updateCp = (m_s.textAlign & TA_UPDATECP) != 0;
  if (updateCp) x = m_cp.x, y = m_cp.y;
  CPoint ref = ToDevice(x, y);
  const TEXTMETRIC& tm = f->Metrics();
  int width = 0;
  // The dx distances replace the glyph advances and are used as device pixels, both for this width
  // and for the pen below.
  for (int i = 0; i < count; ++i) width += dx ? dx[i] : f->Glyph(static_cast<BYTE>(text[i])).advance;
  int left = ref.x;
  // TA_CENTER is 6 and contains the bit of TA_RIGHT, 2, so masking with it separates left, right
  // and centre.
  switch (m_s.textAlign & TA_CENTER) {
    case TA_RIGHT: left = ref.x - width; break;
    case TA_CENTER: left = ref.x - width / 2; break;
    default: break;
  }
  int baseline = ref.y + tm.tmAscent;
  // TA_BASELINE is 24 and contains TA_BOTTOM's 8, so it has to be compared in full and tested
  // first. With ascent 12, descent 3 and y = 100 the baseline is 112 for top, 97 for bottom and
  // 100 for baseline alignment.
  if ((m_s.textAlign & TA_BASELINE) == TA_BASELINE) baseline = ref.y;
  else if (m_s.textAlign & TA_BOTTOM) baseline = ref.y - tm.tmDescent;
  const bool saveClip = m_s.hasClip;
  const SpanSet savedClip = m_s.clip;
  // The narrowed clip also applies to the backgrounds and the line decorations; it lasts for this
  // call, as the saved clip is put back below.
  if (r && (options & ETO_CLIPPED)) IntersectClipRect(*r);
  // This fill depends on the option alone, while the one behind the characters follows the
  // background mode.
  if (r && (options & ETO_OPAQUE)) {
    const CRect d = ToDeviceRect(*r);
    for (int yy = d.top; yy < d.bottom; ++yy) Span(yy, d.left, d.right, m_s.bkColor, R2_COPYPEN);
  }
  if (m_s.bkMode == OPAQUE && count > 0)
    for (int yy = baseline - tm.tmAscent; yy < baseline + tm.tmDescent; ++yy)
      Span(yy, left, left + width, m_s.bkColor, R2_COPYPEN);
  if (dx) {
    int pen = left;
    for (int i = 0; i < count; ++i) {
      TextRun(pen, baseline, text + i, 1, f.get());
      pen += dx[i];
    }
  } else {
    TextRun(left, baseline, text, count, f.get());
  }
  if (count > 0 && (m_s.font.lfUnderline || m_s.font.lfStrikeOut)) {
    const int t = f->UnderlineThickness();
    if (m_s.font.lfUnderline)
      for (int i = 0; i < t; ++i) Span(baseline + f->UnderlinePosition() + i, left, left + width, m_s.textColor, R2_COPYPEN);
    if (m_s.font.lfStrikeOut)
      for (int i = 0; i < t; ++i) Span(baseline - tm.tmAscent / 3 + i, left, left + width, m_s.textColor, R2_COPYPEN);
  }
  m_s.hasClip = saveClip;
  m_s.clip = savedClip;
  if (updateCp) {
    // The position moves to the end of the run, in logical units, so the next call continues
    // there; y is kept.
    POINT p{left + width, ref.y};
    DPtoLP(&p);
    m_cp.x = p.x;
  }
  return TRUE;
}

int CDC::DrawText(const char* text, int count, RECT* r, UINT format) {
  if (!text || !r) return 0;
  if (count < 0) count = static_cast<int>(std::strlen(text));
  std::string s(text, static_cast<std::size_t>(count));
  if (!(format & DT_NOPREFIX)) {
    // '&' marks a mnemonic and is not drawn; "&&" draws one '&'.
    std::string t;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Skips the mark and takes the next character as it stands: "&File" gives "File" and "A &&
      // B" gives "A & B". A lone '&' at the very end is dropped.
      if (s[i] == '&' && i + 1 < s.size()) ++i;
      else if (s[i] == '&') continue;
      t += s[i];
    }
    s = t;
  }
  TEXTMETRIC tm;
  if (!GetTextMetrics(&tm)) return 0;
  // A copy, because DT_CALCRECT writes to *r.
  const CRect box(*r);
  // Break into lines: at '\n' unless single-line, and at spaces when word breaking.
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    for (char& c : s)
      if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(s);
  } else {
    std::size_t start = 0;
    // Less than or equal, so empty text gives one empty line, and text ending in a line break has
    // an empty line after it that counts toward the height.
    while (start <= s.size()) {
      std::size_t nl = s.find('\n', start);
      if (nl == std::string::npos) nl = s.size();
      std::string para = s.substr(start, nl - start);
      if (!para.empty() && para.back() == '\r') para.pop_back();
      if (format & DT_WORDBREAK) {
        std::string line;
        std::size_t i = 0;
        while (i <= para.size()) {
          std::size_t sp = para.find(' ', i);
          if (sp == std::string::npos) sp = para.size();
          const std::string word = para.substr(i, sp - i);
          const std::string trial = line.empty() ? word : line + " " + word;
          // Lines are filled greedily. A word wider than the box is not broken: when the line is
          // still empty it is taken whole and may stick out.
          if (!line.empty() && GetTextExtent(trial).cx > box.Width()) {
            lines.push_back(line);
            line = word;
          } else {
            line = trial;
          }
          i = sp + 1;
        }
        lines.push_back(line);
      } else {
        lines.push_back(para);
      }
      start = nl + 1;
    }
  }
  const int lineHeight = tm.tmHeight;
  const int total = lineHeight * static_cast<int>(lines.size());
  int width = 0;
  for (const auto& l : lines) width = std::max(width, static_cast<int>(GetTextExtent(l).cx));
  // Only measures: left and top stay, right and bottom are set to fit the text, and nothing is
  // drawn. DT_WORDBREAK still wraps at the width passed in.
  if (format & DT_CALCRECT) {
    r->right = r->left + width;
    r->bottom = r->top + total;
    return total;
  }
  int y = box.top;
  // Vertical alignment applies to single lines; longer text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = box.top + (box.Height() - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = box.bottom - lineHeight;
  }
  // The positions below are top left corners, so the caller's alignment must not shift them. This
  // also switches off TA_UPDATECP, which would make TextOut ignore x and y.
  const UINT oldAlign = SetTextAlign(TA_LEFT | TA_TOP);
  const bool saveClip = m_s.hasClip;
  const SpanSet savedClip = m_s.clip;
  if (!(format & DT_NOCLIP)) IntersectClipRect(box);
  for (const auto& l : lines) {
    // Each line is measured and aligned on its own, so centred text is centred line by line.
    const int w = GetTextExtent(l).cx;
    int x = box.left;
    if (format & DT_CENTER) x = box.left + (box.Width() - w) / 2;
    else if (format & DT_RIGHT) x = box.right - w;
    TextOut(x, y, l);
    y += lineHeight;
  }
  m_s.hasClip = saveClip;
  m_s.clip = savedClip;
  SetTextAlign(oldAlign);
  return total;
}

bool MeasureGlyph(CDC& dc, BYTE code, GLYPHMETRICS& gm) {
  const MAT2 m = IdentityMat2();
  // gm is filled in only when the result is true; a caller must not read it after false.
  return dc.GetGlyphOutline(code, GGO_METRICS, &gm, 0, nullptr, &m) != GDI_ERROR;
}
