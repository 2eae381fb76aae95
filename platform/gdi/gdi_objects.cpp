/*
 * Builds the drawing objects that device contexts use: pens, brushes, fonts, bitmaps and regions,
 * plus the shared stock objects and system colours. A create call checks its arguments first, then
 * stores its data and sets m_valid, so a refused call leaves the object as it was. Fonts are only
 * recorded here as logical records; no face is looked up. Bitmaps hold their pixels through a
 * shared image, and regions hold a span set whose shape gives the result code of the combining and
 * measuring calls.
 */
#include "platform/gdi/gdi_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/text/resource_table.h"

using platform::gdi::SpanSet;

// Computes a * b / c with a 64-bit product, so the multiplication cannot overflow, and rounds
// halves away from zero by adding half of |c| with the sign of the product before the truncating
// division. For example 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long half = (c > 0 ? c : -c) / 2;
  const long long q = (p >= 0) == (c > 0) ? (p + (p >= 0 ? half : -half)) / c : (p + (p >= 0 ? half : -half)) / c;
  return static_cast<int>(q);
}

// Returns FALSE on an object that is not valid, so a second delete in a row does nothing.
BOOL CGdiObject::DeleteObject() {
  if (!m_valid) return FALSE;
  Reset();
  m_valid = false;
  return TRUE;
}

namespace {

// The position in brushes is the stock index itself, and pens are placed by their distance from
// WHITE_PEN, so the order of creation in the constructor must match the order of those constants.
struct StockObjects {
  CBrush brushes[6];
  CPen pens[3];
  CFont fonts[3];
  StockObjects() {
    const COLORREF grays[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), 0};
    for (int i = 0; i < 5; ++i) brushes[i].CreateSolidBrush(grays[i]);
    brushes[5].CreateStockBrush(NULL_BRUSH);
    pens[0].CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    pens[1].CreatePen(PS_SOLID, 0, 0);
    pens[2].CreatePen(PS_NULL, 0, 0);
    // The headless desktop's fonts: a proportional sans face of 16 pixels.
    for (CFont& f : fonts) f.CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  }
};

// Built on first use, which lets other static initialisers ask for stock objects whatever the
// order of initialisation.
StockObjects& Stock() {
  static StockObjects s;
  return s;
}

}  // namespace

CGdiObject* CGdiObject::FromStock(int index) { return GetStockObject(index); }

// The pointers lead to objects shared by every caller and owned by the static above. Deleting one
// through DeleteObject would make it invalid for all its other users. An unknown index gives null.
CGdiObject* GetStockObject(int index) {
  StockObjects& s = Stock();
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return &s.brushes[index];
  if (index >= WHITE_PEN && index <= NULL_PEN) return &s.pens[index - WHITE_PEN];
  if (index == ANSI_VAR_FONT) return &s.fonts[0];
  if (index == SYSTEM_FONT) return &s.fonts[1];
  if (index == DEFAULT_GUI_FONT) return &s.fonts[2];
  return nullptr;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: case COLOR_BTNTEXT: case COLOR_WINDOWFRAME: return 0;
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: case COLOR_MENU: case COLOR_SCROLLBAR: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: case COLOR_GRAYTEXT: return RGB(160, 160, 160);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    default: return 0;
  }
}

// Brushes are made on first request and then kept, so callers share them and must not free them.
// An index inside the table that GetSysColor has no case for gives a black brush; one outside 0 to
// 31 gives null.
CBrush* GetSysColorBrush(int index) {
  static CBrush brushes[32];
  if (index < 0 || index >= 32) return nullptr;
  if (!brushes[index].IsValid()) brushes[index].CreateSolidBrush(GetSysColor(index));
  return &brushes[index];
}

// A negative width becomes 0, and the mask keeps only the three colour bytes.
BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  m_data = {style, width < 0 ? 0 : width, color & 0x00FFFFFF};
  m_valid = true;
  return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  // Clearing the record first drops any hatch or pattern left from an earlier use of the same
  // brush.
  m_data = {};
  m_data.style = BS_SOLID;
  m_data.color = color & 0x00FFFFFF;
  m_valid = true;
  return TRUE;
}

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return FALSE;
  m_data = {};
  m_data.style = BS_HATCHED;
  m_data.color = color & 0x00FFFFFF;
  m_data.hatch = hatch;
  m_valid = true;
  return TRUE;
}

// Copies an 8 by 8 tile out of the bitmap, so later drawing on the bitmap does not change the
// brush. A smaller bitmap repeats through the modulo: with a width of 4, column 6 reads pixel 2.
// Of a larger one only the top-left 8 by 8 pixels are used.
BOOL CBrush::CreatePatternBrush(const CBitmap* bitmap) {
  if (!bitmap || !bitmap->Image()) return FALSE;
  auto pat = std::make_shared<std::array<COLORREF, 64>>();
  const auto& img = *bitmap->Image();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) (*pat)[y * 8 + x] = img.Get(x % img.Width(), y % img.Height());
  m_data = {};
  m_data.style = BS_PATTERN;
  m_data.pattern = pat;
  m_valid = true;
  return TRUE;
}

// A one-pixel checkerboard: black where x + y is even, white where it is odd.
BOOL CBrush::CreateHalftoneBrush() {
  auto pat = std::make_shared<std::array<COLORREF, 64>>();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) (*pat)[y * 8 + x] = ((x + y) & 1) ? 0x00FFFFFF : 0;
  m_data = {};
  m_data.style = BS_PATTERN;
  m_data.pattern = pat;
  m_valid = true;
  return TRUE;
}

BOOL CBrush::CreateStockBrush(int index) {
  // This case must be answered without GetStockObject, because the StockObjects constructor calls
  // it while the static is still being built, and entering that initialisation again is undefined
  // behaviour.
  if (index == NULL_BRUSH) {
    m_data = {};
    m_data.style = BS_NULL;
    m_valid = true;
    return TRUE;
  }
  // The cast gives null for a stock pen or font as well as for an unknown index, so those are
  // refused. The data is copied, which leaves the stock brush independent of this one.
  auto* b = dynamic_cast<CBrush*>(GetStockObject(index));
  if (!b) return FALSE;
  m_data = b->m_data;
  m_valid = true;
  return TRUE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return FALSE;
  m_lf = *lf;
  // A record filled from elsewhere may use all 32 bytes of the name, so the last one is forced to
  // zero to keep it a terminated string.
  m_lf.lfFaceName[LF_FACESIZE - 1] = 0;
  m_valid = true;
  return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, const char* faceName) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strikeOut;
  lf.lfCharSet = charSet;
  lf.lfOutPrecision = outPrecision;
  lf.lfClipPrecision = clipPrecision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitchAndFamily;
  // Copies at most 31 characters; the array starts zeroed, so a longer name is cut but still
  // terminated. A null name leaves it empty.
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize, const char* faceName, CDC* dc) {
  LOGFONT lf;
  // Tenths of a point for now; CreatePointFontIndirect turns it into a pixel height.
  lf.lfHeight = pointSize;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (faceName) std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONT* lf, CDC* dc) {
  if (!lf) return FALSE;
  LOGFONT copy = *lf;
  // lfHeight holds tenths of a point: convert through the vertical resolution, rounded.
  const int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : DPI;
  // An inch has 72 points, hence 720 tenths. At 96 dpi a height of 120 gives 120 * 96 / 720 = 16,
  // stored as -16, where the minus sign asks for em height rather than cell height.
  copy.lfHeight = -MulDiv(copy.lfHeight, dpi, 720);
  return CreateFontIndirect(&copy);
}

int CFont::GetLogFont(LOGFONT* lf) const {
  if (!m_valid || !lf) return 0;
  *lf = m_lf;
  return sizeof(LOGFONT);
}

// Source rows run from the top down. A null bits pointer is allowed and skips the copying.
BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32))
    return FALSE;
  // Refuse sizes no page needs rather than exhausting memory.
  if (static_cast<long long>(width) * height > 200LL * 1000 * 1000) return FALSE;
  // 32-bit input is stored at 24 bits per pixel, as its fourth byte is not read.
  const int bpp = bitsPerPixel == 1 ? 1 : 24;
  auto img = std::make_shared<platform::gdi::RasterImage>(width, height, bpp);
  if (bits) {
    const auto* p = static_cast<const BYTE*>(bits);
    if (bitsPerPixel == 1) {
      // Monochrome rows are padded to 16 bits, so a width of 17 takes 4 bytes. The highest bit of
      // a byte is its leftmost pixel, and a set bit is white.
      const int stride = ((width + 15) / 16) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          img->Set(x, y, (p[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0x00FFFFFF : 0);
    } else {
      const int bytes = bitsPerPixel / 8;
      // Colour rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, rounded up to 16.
      // Pixels lie in blue, green, red order, hence the reversed indices below.
      const int stride = (width * bytes + 3) & ~3;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const BYTE* q = p + y * stride + x * bytes;
          img->Set(x, y, RGB(q[2], q[1], q[0]));
        }
    }
  }
  m_image = img;
  m_valid = true;
  return TRUE;
}

// Bitmaps are looked up by their id written in decimal and decoded from PNG. The current image is
// replaced only after decoding succeeds.
BOOL CBitmap::LoadBitmap(UINT resourceId) {
  const auto* f = platform::resources::FindEmbeddedFile("bitmaps", std::to_string(resourceId));
  if (!f) return FALSE;
  auto img = std::make_shared<platform::gdi::RasterImage>();
  if (!img->ReadPngMemory(f->data, f->size)) return FALSE;
  m_image = img;
  m_valid = true;
  return TRUE;
}

BOOL CBitmap::LoadOEMBitmap(UINT id) {
  if (id != OBM_CHECK) return FALSE;
  // A tick two pixels thick: down from (2, 6) to (5, 9), then up to (10, 4).
  auto img = std::make_shared<platform::gdi::RasterImage>(kMenuCheckSize, kMenuCheckSize, 1, RGB(255, 255, 255));
  auto stroke = [&](int x0, int y0, int x1, int y1) {
    // The longer axis sets the number of steps, so the line has no gaps. A stroke whose two ends
    // coincide would divide by zero here; both strokes below have a length.
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const int x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
      img->Set(x, y, RGB(0, 0, 0));
      img->Set(x, y + 1, RGB(0, 0, 0));
    }
  };
  stroke(2, 6, 5, 9);
  stroke(5, 9, 10, 4);
  m_image = img;
  m_valid = true;
  return TRUE;
}

// Recolours four exact colours to the current system colours and leaves other pixels alone. The
// edit is made in place on the image LoadBitmap has just created for this object.
BOOL CBitmap::LoadMappedBitmap(UINT resourceId) {
  if (!LoadBitmap(resourceId)) return FALSE;
  const struct {
    COLORREF from;
    int to;
  } map[] = {{0x000000, COLOR_BTNTEXT}, {0x808080, COLOR_BTNSHADOW}, {0xC0C0C0, COLOR_BTNFACE},
             {0xFFFFFF, COLOR_BTNHIGHLIGHT}};
  COLORREF to[4];
  for (int i = 0; i < 4; ++i) to[i] = GetSysColor(map[i].to);
  for (int y = 0; y < m_image->Height(); ++y) {
    COLORREF* row = m_image->Row(y);
    for (int x = 0; x < m_image->Width(); ++x)
      for (int i = 0; i < 4; ++i)
        if (row[x] == map[i].from) {
          // Stopping at the first match keeps a replaced pixel from being mapped again by a later
          // entry, should a system colour equal one of the source colours.
          row[x] = to[i];
          break;
        }
  }
  return TRUE;
}

// Takes the depth of the image selected in the device context, so a monochrome target gives a
// monochrome bitmap; without a context or image it is 24 bits.
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  int bpp = 24;
  if (dc && dc->GetImage()) bpp = dc->GetImage()->BitsPerPixel();
  return CreateBitmap(width, height, 1, static_cast<UINT>(bpp), nullptr);
}

// The image is shared, not copied: drawing through another holder of the pointer shows up in this
// bitmap too.
BOOL CBitmap::Attach(std::shared_ptr<platform::gdi::RasterImage> image) {
  if (!image) return FALSE;
  m_image = std::move(image);
  m_valid = true;
  return TRUE;
}

CSize CBitmap::GetBitmapDimension() const {
  return m_image ? CSize(m_image->Width(), m_image->Height()) : CSize();
}

BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
  CRect rc(l, t, r, b);
  rc.NormalizeRect();
  m_set = SpanSet::FromRect(rc);
  m_valid = true;
  return TRUE;
}

// Fills each pixel row whose span of pixel centres lies inside the ellipse. A box with no width or
// height skips the loop and gives a valid, empty region.
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
  CRect rc(l, t, r, b);
  rc.NormalizeRect();
  std::vector<platform::gdi::Span> spans;
  const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
  const double rx = rc.Width() / 2.0, ry = rc.Height() / 2.0;
  for (int y = rc.top; y < rc.bottom && rx > 0 && ry > 0; ++y) {
    const double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) continue;
    const double half = rx * std::sqrt(1 - dy * dy);
    // Both ends round to the first pixel whose centre is at or past the edge, and x1 is exclusive.
    // For the box 0, 0, 4, 4, row 0 has dy = -0.75 and half about 1.32, giving x0 = 1 and x1 = 3;
    // row 1 gives 0 and 4.
    const int x0 = static_cast<int>(std::ceil(cx - half - 0.5)), x1 = static_cast<int>(std::ceil(cx + half - 0.5));
    if (x1 > x0) spans.push_back({y, x0, x1});
  }
  m_set = SpanSet::FromSpans(std::move(spans));
  m_valid = true;
  return TRUE;
}

// Needs at least three points. Any fill mode other than WINDING is treated as even-odd, which
// leaves the centre of a self-crossing star hollow.
BOOL CRgn::CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
  if (!pts || count < 3) return FALSE;
  std::vector<platform::gdi::PointF> fig;
  for (int i = 0; i < count; ++i) fig.push_back({static_cast<double>(pts[i].x), static_cast<double>(pts[i].y)});
  m_set = SpanSet::FromSpans(platform::gdi::FillPolygons(
      {fig}, fillMode == WINDING ? platform::gdi::FillRule::NonZero : platform::gdi::FillRule::EvenOdd));
  m_valid = true;
  return TRUE;
}

// Stores the result in this region and returns its type. RGN_COPY ignores b, which may then be
// null. A missing operand or unknown mode returns ERROR with the region unchanged.
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  if (!a || (mode != RGN_COPY && !b)) return ERROR;
  switch (mode) {
    case RGN_COPY: m_set = a->m_set; break;
    case RGN_AND: m_set = SpanSet::Combine(a->m_set, b->m_set, SpanSet::Op::And); break;
    case RGN_OR: m_set = SpanSet::Combine(a->m_set, b->m_set, SpanSet::Op::Or); break;
    case RGN_XOR: m_set = SpanSet::Combine(a->m_set, b->m_set, SpanSet::Op::Xor); break;
    case RGN_DIFF: m_set = SpanSet::Combine(a->m_set, b->m_set, SpanSet::Op::Diff); break;
    default: return ERROR;
  }
  // Must be set before Type, which reports ERROR for a region that is not yet valid.
  m_valid = true;
  return Type();
}

int CRgn::OffsetRgn(int dx, int dy) {
  m_set.Offset(dx, dy);
  return Type();
}

int CRgn::GetRgnBox(RECT* r) const {
  if (r) *r = m_set.Bounds();
  return Type();
}

int CRgn::Type() const {
  if (!m_valid) return ERROR;
  if (m_set.IsEmpty()) return NULLREGION;
  // A region equal to its full bounding rectangle is simple. An L shape leaves part of its box
  // uncovered, so it is complex.
  return m_set == SpanSet::FromRect(m_set.Bounds()) ? SIMPLEREGION : COMPLEXREGION;
}
