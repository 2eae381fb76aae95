/*
 * Shows one page image in a static control and finds the part of a 1-bit page that carries print.
 * FindAutoCropBox has CropTrimmer shrink a rectangle by pixel density in one or two passes, then
 * widens the result. The control holds its own image in m_image: loading from a file or copying a
 * source replaces it, passes through ShowLoaded and invalidates the window, after which OnPaint
 * draws background, image and overlay box in that order.
 */
#include "pageinput/image_preview.h"

#include <algorithm>

#include "platform/gdi/gdi_objects.h"
#include "platform/imaging/dib.h"

namespace dib = platform::imaging::dib;

namespace {

constexpr double kMinDensity = 0.005;
constexpr double kMaxDensity = 0.995;
constexpr int kContentRowsForEdge = 6;  // the row that arrives with the count above 5 is an edge
constexpr int kMarginDivisor = 32;

int BitCount(BYTE b) {
  int n = 0;
  for (; b; b &= static_cast<BYTE>(b - 1)) ++n;
  return n;
}

// Nearly blank and nearly solid areas both fail, so specks on paper and black scan borders alike
// do not count as content. Of 1,000 pixels, 6 to 994 set ones pass; 5 and 995 do not.
bool IsContent(long set, long total) {
  if (total <= 0) return false;
  const double density = static_cast<double>(set) / static_cast<double>(total);
  return density > kMinDensity && density < kMaxDensity;
}

// Measures byte columns across and pixel rows down on a bitmap it does not own, which must outlive
// it. The last byte of a row may be partly padding: for a width of 13, column 1 has 5 pixels and
// mask 0xF8, so padding enters neither the set count nor the total.
class CropTrimmer {
 public:
  explicit CropTrimmer(const BYTE* d) : m_d(d), m_width(dib::Width(d)), m_height(dib::Height(d)) {}

  // Pixels of byte column bx: 8, or what is left at the right edge.
  int ColumnPixels(long bx) const { return static_cast<int>(std::min<long>(8, m_width - bx * 8)); }
  // Mask of the pixels of byte column bx that lie inside the image.
  BYTE ColumnMask(long bx) const { return static_cast<BYTE>(0xFF << (8 - ColumnPixels(bx))); }

  bool ColumnIsContent(long bx, const RECT& r) const {
    long set = 0;
    const BYTE mask = ColumnMask(bx);
    for (long y = r.top; y <= r.bottom; ++y) set += BitCount(static_cast<BYTE>(dib::RowFromTop(m_d, y)[bx] & mask));
    return IsContent(set, static_cast<long>(ColumnPixels(bx)) * (r.bottom - r.top + 1));
  }
  bool RowIsContent(long y, const RECT& r) const {
    long set = 0, total = 0;
    const BYTE* row = dib::RowFromTop(m_d, y);
    for (long bx = r.left / 8; bx <= r.right / 8; ++bx) {
      set += BitCount(static_cast<BYTE>(row[bx] & ColumnMask(bx)));
      total += ColumnPixels(bx);
    }
    return IsContent(set, total);
  }

  // One pass; false when nothing is content (r unchanged). changed tells whether r moved.
  bool Trim(RECT& r, bool& changed) const {
    // Columns and rows are both judged against the incoming r, so row densities still include side
    // margins that this pass cuts off. A second pass measures the rows without them.
    changed = false;
    RECT out = r;
    long first = -1, last = -1;
    for (long bx = r.left / 8; bx <= r.right / 8; ++bx)
      if (ColumnIsContent(bx, r)) {
        first = bx;
        break;
      }
    for (long bx = r.right / 8; bx >= r.left / 8 && first >= 0; --bx)
      if (ColumnIsContent(bx, r)) {
        last = bx;
        break;
      }
    if (first < 0) return false;
    out.left = first * 8;
    out.right = last * 8;
    long top = -1, bottom = -1;
    // run counts the content rows just before y. With content from row 100 on, rows 100 to 105
    // bring it to 6 and row 106 becomes top; one row without content starts the count again.
    for (long y = r.top, run = 0; y <= r.bottom; ++y) {
      if (!RowIsContent(y, r)) {
        run = 0;
      } else if (run > kContentRowsForEdge - 1) {
        top = y;
        break;
      } else {
        ++run;
      }
    }
    for (long y = r.bottom, run = 0; y >= r.top && top >= 0; --y) {
      if (!RowIsContent(y, r)) {
        run = 0;
      } else if (run > kContentRowsForEdge - 1) {
        bottom = y;
        break;
      } else {
        ++run;
      }
    }
    // Both edges lie six rows inside their series, so a lone block of 12 rows, 100 to 111, gives
    // top 106 and bottom 105 and is refused, while 13 rows pass.
    if (top < 0 || bottom < 0 || bottom < top) return false;
    out.top = top;
    out.bottom = bottom;
    changed = out.left != r.left || out.right != r.right || out.top != r.top || out.bottom != r.bottom;
    r = out;
    return true;
  }

  LONG Width() const { return m_width; }
  LONG Height() const { return m_height; }

 private:
  const BYTE* m_d;
  LONG m_width, m_height;
};

}  // namespace

bool FindAutoCropBox(const BYTE* d, RECT* box) {
  if (!d || !box || dib::BitCount(d) != 1 || dib::Compression(d) != dib::kCompressionNone) return false;
  CropTrimmer t(d);
  if (t.Width() <= 0 || t.Height() <= 0) return false;
  RECT r{0, 0, t.Width() - 1, t.Height() - 1};
  bool changed = false;
  if (!t.Trim(r, changed)) return false;
  // If the second pass finds nothing, r keeps the box of the first, so the result is not tested.
  if (changed) t.Trim(r, changed);
  const long margin = std::min(t.Width() & ~31L, t.Height() & ~31L) / kMarginDivisor;
  r.left = std::max(0L, r.left - margin);
  r.top = std::max(0L, r.top - margin);
  r.right = std::min<long>(t.Width() - 1, r.right + margin);
  r.bottom = std::min<long>(t.Height() - 1, r.bottom + margin);
  *box = r;
  return r.right > r.left && r.bottom > r.top;
}

//----------------------------------------------------------------------------------------------------------------
// CImagePreview
//----------------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImagePreview, CStatic)
ON_WM_PAINT()
END_MESSAGE_MAP()

void CImagePreview::ShowLoaded(int mode, int value, BOOL bFlag) {
  if (!m_image.IsValid()) return;
  m_image.SetDisplayColors(this, -1, -1, 0);
  SetImageDisplayMode(&m_image, this, mode, value, bFlag);
  CRect client;
  if (IsWindow()) GetClientRect(&client);
  ImgSetDisplayWindowSize(m_image.GetHandle(), this, client.Width(), client.Height());
  m_image.SetDisplayFit(this, 0);
}

int CImagePreview::SetImageFromFile(const char* path, int page, int mode, int value, BOOL bFlag) {
  m_image.Delete();
  if (path) {
    m_image.LoadFile(path, page);
    ShowLoaded(mode, value, bFlag);
  }
  if (IsWindow()) Invalidate();
  return path ? 1 : 0;
}

// The old image is deleted before source is looked at, so source must not be this control's own
// GetImage().
int CImagePreview::SetImage(CImageBitmap& source, int mode, int value, BOOL bFlag) {
  m_image.Delete();
  if (!source.IsValid()) {
    if (IsWindow()) Invalidate();
    return 0;
  }
  m_image.CopyImage(source);
  ShowLoaded(mode, value, bFlag);
  if (IsWindow()) Invalidate();
  return 1;
}

int CImagePreview::SetImage(HIMAGE source, int mode, int value, BOOL bFlag) {
  CImageBitmap wrapped;
  wrapped.Attach(source);
  int shown = SetImage(wrapped, mode, value, bFlag);
  // The other overload has made its copy by now; detaching before wrapped is destroyed leaves the
  // handle with the caller.
  wrapped.Detach();
  return shown;
}

BOOL CImagePreview::GetAutoCropBox(RECT* box) {
  if (!box || !m_image.IsValid()) return FALSE;
  // FindAutoCropBox accepts uncompressed 1-bit data only, so packed bits are expanded for the scan
  // and compacted again whether or not a box was found.
  const bool wasPacked = m_image.ExpandBits() == 1;
  const bool found = FindAutoCropBox(m_image.GetDib(), box);
  if (wasPacked) m_image.CompactBits();
  return found ? TRUE : FALSE;
}

void CImagePreview::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // The background and image are redrawn before the box because R2_NOT inverts what is there: a
  // second box over the same pixels would erase the first.
  dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
  if (m_image.IsValid()) m_image.Draw(this, &dc);
  if (!m_rcOverlay.IsRectEmpty()) {
    CPen pen(PS_SOLID, 2, RGB(0, 0, 0));
    CPen* oldPen = dc.SelectObject(&pen);
    CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
    const int oldRop = dc.SetROP2(R2_NOT);
    dc.Rectangle(m_rcOverlay);
    dc.SetROP2(oldRop);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
  }
}

void CImagePreview::SetOverlayBox(const RECT* box) {
  m_rcOverlay = box ? CRect(*box) : CRect();
  // Swaps reversed edges; OnPaint would otherwise take a box dragged up or to the left for an
  // empty one.
  m_rcOverlay.NormalizeRect();
  if (IsWindow()) Invalidate(FALSE);
}
