// Drawing objects a device context selects: pens, brushes, fonts, bitmaps and regions. Each holds its own
// description by value; a device context copies what it draws with, so deleting an object that is still selected
// can never make drawing read freed memory.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "platform/gdi/font.h"
#include "platform/gdi/geometry.h"
#include "platform/gdi/raster_image.h"
#include "platform/gdi/rasterizer.h"

class CDC;

// Pen styles; the end-cap and join flags combine with them.
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_STYLE_MASK = 0x0F;
constexpr int PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_ENDCAP_MASK = 0xF00;
constexpr int PS_GEOMETRIC = 0x10000;
// Brush styles and hatches.
constexpr UINT BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
              HS_DIAGCROSS = 5;
// Stock objects.
constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4, NULL_BRUSH = 5,
              HOLLOW_BRUSH = NULL_BRUSH, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, ANSI_VAR_FONT = 12,
              SYSTEM_FONT = 13, DEFAULT_GUI_FONT = 17;
// Region combination modes and results.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
// Polygon fill modes.
constexpr int ALTERNATE = 1, WINDING = 2;

namespace platform::gdi {

struct PenData {
  int style = PS_SOLID;
  int width = 0;  // logical units; 0 and 1 draw one pixel wide
  COLORREF color = 0;
};

struct BrushData {
  UINT style = BS_SOLID;
  COLORREF color = 0x00FFFFFF;
  int hatch = 0;
  // An 8 x 8 pattern (BS_PATTERN), colours row-major.
  std::shared_ptr<const std::array<COLORREF, 64>> pattern;
};

}  // namespace platform::gdi

class CGdiObject {
 public:
  enum class Kind { None, Pen, Brush, Font, Bitmap, Region };
  virtual ~CGdiObject() = default;
  Kind GetKind() const { return m_kind; }
  // True once created (or for a stock object).
  bool IsValid() const { return m_valid; }
  BOOL DeleteObject();
  // A stock pen, brush or font; never deleted.
  static CGdiObject* FromStock(int index);

 protected:
  explicit CGdiObject(Kind k) : m_kind(k) {}
  virtual void Reset() = 0;
  Kind m_kind;
  bool m_valid = false;
};

class CPen : public CGdiObject {
 public:
  CPen() : CGdiObject(Kind::Pen) {}
  CPen(int style, int width, COLORREF color) : CPen() { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  const platform::gdi::PenData& Data() const { return m_data; }

 private:
  void Reset() override { m_data = {}; }
  platform::gdi::PenData m_data;
};

class CBitmap;

class CBrush : public CGdiObject {
 public:
  CBrush() : CGdiObject(Kind::Brush) {}
  explicit CBrush(COLORREF color) : CBrush() { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateHatchBrush(int hatch, COLORREF color);
  // The pattern is the top-left 8 x 8 pixels of the bitmap.
  BOOL CreatePatternBrush(const CBitmap* bitmap);
  BOOL CreateStockBrush(int index);
  // The 50 % checkerboard the framework draws drag frames with.
  BOOL CreateHalftoneBrush();
  const platform::gdi::BrushData& Data() const { return m_data; }

 private:
  friend class CGdiObject;
  void Reset() override { m_data = {}; }
  platform::gdi::BrushData m_data;
};

class CFont : public CGdiObject {
 public:
  CFont() : CGdiObject(Kind::Font) {}
  BOOL CreateFontIndirect(const LOGFONT* lf);
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, const char* faceName);
  // Size in tenths of a point, converted through the DC's vertical resolution (96 without a DC).
  BOOL CreatePointFont(int pointSize, const char* faceName, CDC* dc = nullptr);
  BOOL CreatePointFontIndirect(const LOGFONT* lf, CDC* dc = nullptr);
  int GetLogFont(LOGFONT* lf) const;
  const LOGFONT& Data() const { return m_lf; }

 private:
  void Reset() override { m_lf = {}; }
  LOGFONT m_lf;
};

constexpr UINT OBM_CHECK = 32760;
constexpr int kMenuCheckSize = 13;

class CBitmap : public CGdiObject {
 public:
  CBitmap() : CGdiObject(Kind::Bitmap) {}
  // bitsPerPixel 1 or 24; bits may be null (white). With bits, rows of 1-bit images are padded to 16 bits as
  // the framework's monochrome bitmaps are; 24-bit rows are B, G, R bytes padded to 4 bytes.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // From resources/bitmaps/<id>.png; false when there is no such resource or it cannot be read.
  BOOL LoadBitmap(UINT resourceId);
  // A system bitmap: OBM_CHECK is the menu check mark, black on white, of the menu check size (13 x 13).
  BOOL LoadOEMBitmap(UINT id);
  // The same with the picture's button colours in the current system colours: black the button text, dark gray
  // the shadow, light gray the face and white the highlight.
  BOOL LoadMappedBitmap(UINT resourceId);
  // Takes an existing image (the imaging library hands its pages over this way).
  BOOL Attach(std::shared_ptr<platform::gdi::RasterImage> image);
  CSize GetBitmapDimension() const;
  const std::shared_ptr<platform::gdi::RasterImage>& Image() const { return m_image; }

 private:
  void Reset() override { m_image.reset(); }
  std::shared_ptr<platform::gdi::RasterImage> m_image;
};

// A set of pixels in device units.
class CRgn : public CGdiObject {
 public:
  CRgn() : CGdiObject(Kind::Region) {}
  BOOL CreateRectRgn(int l, int t, int r, int b);
  BOOL CreateRectRgnIndirect(const RECT* r) { return CreateRectRgn(r->left, r->top, r->right, r->bottom); }
  BOOL CreateEllipticRgn(int l, int t, int r, int b);
  BOOL CreatePolygonRgn(const POINT* pts, int count, int fillMode);
  // Creates the object when needed; returns the region type or ERROR.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode);
  int CopyRgn(const CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
  void SetRectRgn(int l, int t, int r, int b) { CreateRectRgn(l, t, r, b); }
  int OffsetRgn(int dx, int dy);
  BOOL PtInRegion(int x, int y) const { return m_set.Contains(x, y); }
  BOOL RectInRegion(const RECT* r) const { return m_set.IntersectsRect(*r); }
  int GetRgnBox(RECT* r) const;
  BOOL EqualRgn(const CRgn* o) const { return m_set == o->m_set; }
  int Type() const;
  const platform::gdi::SpanSet& Spans() const { return m_set; }
  void SetSpans(platform::gdi::SpanSet s) { m_set = std::move(s), m_valid = true; }

 private:
  void Reset() override { m_set = {}; }
  platform::gdi::SpanSet m_set;
};

// System colours of the headless desktop.
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_WINDOW = 5,
              COLOR_WINDOWFRAME = 6, COLOR_MENU = 4, COLOR_WINDOWTEXT = 8, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15,
              COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
              COLOR_BTNHIGHLIGHT = 20, COLOR_3DHILIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22;
COLORREF GetSysColor(int index);
CBrush* GetSysColorBrush(int index);
CGdiObject* GetStockObject(int index);
