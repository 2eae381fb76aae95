// Device contexts over raster images: memory DCs with a selected bitmap, the DC of a headless window and DCs
// attached to an image from outside. Coordinates are integer logical units mapped to device pixels by the
// mapping mode; everything drawn goes through the clip region; the resolution is always 96 dots per inch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/geometry.h"
#include "platform/gdi/raster_image.h"

// Binary raster operations of pens and brushes.
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5, R2_NOT = 6,
              R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11, R2_MERGENOTPEN = 12,
              R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Ternary raster operations of blits (the truth table over pattern, source and destination in bits 16-23).
constexpr DWORD SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA,
                MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
// How a reducing stretch combines the source pixels that fall on one destination pixel: AND them (black wins),
// OR them (white wins), keep one, or average them.
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4, STRETCH_ANDSCANS = BLACKONWHITE,
              STRETCH_ORSCANS = WHITEONBLACK, STRETCH_DELETESCANS = COLORONCOLOR, STRETCH_HALFTONE = HALFTONE;

namespace platform::gdi {
// Pixels read from outside any DC (a DIB, a page image) by the blits: the colour of device pixel (x, y), inside
// width x height.
struct PixelSource {
  int width = 0, height = 0;
  std::function<COLORREF(int x, int y)> at;
};
}  // namespace platform::gdi
constexpr UINT TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
               TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr int MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5, MM_TWIPS = 6,
              MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
constexpr int HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
              LOGPIXELSX = 88, LOGPIXELSY = 90, TECHNOLOGY = 2, DT_RASDISPLAY = 1;
constexpr UINT DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 1, DT_RIGHT = 2, DT_VCENTER = 4, DT_BOTTOM = 8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
               DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800;
constexpr UINT ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr UINT BDR_RAISEDOUTER = 1, BDR_SUNKENOUTER = 2, BDR_RAISEDINNER = 4, BDR_SUNKENINNER = 8;
constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER, EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
               EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER, EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
constexpr UINT BF_LEFT = 1, BF_TOP = 2, BF_RIGHT = 4, BF_BOTTOM = 8, BF_RECT = 15;
constexpr int DPI = 96;

class CDC {
 public:
  CDC();
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // -- Targets ---------------------------------------------------------------------------------------------------
  // A memory DC: draws into whatever bitmap is selected (a 1 x 1 black-and-white one at first).
  BOOL CreateCompatibleDC(CDC* reference);
  // Draws straight into an image (window surfaces, the imaging library's pages). The image is shared, not copied.
  void AttachImage(std::shared_ptr<platform::gdi::RasterImage> image);
  // A DC that only measures: text extents and metrics work, drawing does nothing.
  void CreateMeasuringDC();
  BOOL DeleteDC();
  platform::gdi::RasterImage* GetImage() const { return m_image.get(); }
  std::shared_ptr<platform::gdi::RasterImage> GetImageShared() const { return m_image; }
  bool IsPrinting() const { return m_printing; }
  void SetPrinting(bool on) { m_printing = on; }
  int GetDeviceCaps(int index) const;
  // The DC used for text measures; the same DC here.
  CDC* GetAttribDC() { return this; }

  // -- Objects and state -----------------------------------------------------------------------------------------
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  int SelectObject(CRgn* region) { return SelectClipRgn(region); }
  CGdiObject* SelectObject(CGdiObject* object);
  CGdiObject* SelectStockObject(int index);
  CPen* GetCurrentPen() const { return m_s.penObj; }
  CBrush* GetCurrentBrush() const { return m_s.brushObj; }
  CFont* GetCurrentFont() const { return m_s.fontObj; }
  CBitmap* GetCurrentBitmap() const { return m_bitmapObj; }
  // Pushes the whole drawing state; RestoreDC(-1) pops the last, RestoreDC(n) returns to level n.
  int SaveDC();
  BOOL RestoreDC(int saved);

  COLORREF SetTextColor(COLORREF c);
  COLORREF GetTextColor() const { return m_s.textColor; }
  COLORREF SetBkColor(COLORREF c);
  COLORREF GetBkColor() const { return m_s.bkColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return m_s.bkMode; }
  UINT SetTextAlign(UINT align);
  UINT GetTextAlign() const { return m_s.textAlign; }
  int SetROP2(int mode);
  int GetROP2() const { return m_s.rop2; }
  int SetPolyFillMode(int mode);
  int GetPolyFillMode() const { return m_s.polyFillMode; }
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const { return m_s.stretchMode; }

  // -- Mapping ---------------------------------------------------------------------------------------------------
  int SetMapMode(int mode);
  int GetMapMode() const { return m_s.mapMode; }
  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const { return m_s.vpOrg; }
  CPoint OffsetViewportOrg(int dx, int dy) { return SetViewportOrg(m_s.vpOrg.x + dx, m_s.vpOrg.y + dy); }
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint GetWindowOrg() const { return m_s.winOrg; }
  CSize SetViewportExt(int cx, int cy);
  CSize SetWindowExt(int cx, int cy);
  CSize GetViewportExt() const { return m_s.vpExt; }
  CSize GetWindowExt() const { return m_s.winExt; }
  void LPtoDP(POINT* pts, int count = 1) const;
  void LPtoDP(RECT* r) const;
  void DPtoLP(POINT* pts, int count = 1) const;
  void DPtoLP(RECT* r) const;
  void LPtoDP(SIZE* s) const;
  void DPtoLP(SIZE* s) const;

  // -- Clipping (regions are in device units) -------------------------------------------------------------------
  int SelectClipRgn(CRgn* region);  // null removes the clip region
  int SelectClipRgn(CRgn* region, int mode);
  int IntersectClipRect(int l, int t, int r, int b);
  int IntersectClipRect(const RECT& r) { return IntersectClipRect(r.left, r.top, r.right, r.bottom); }
  int ExcludeClipRect(int l, int t, int r, int b);
  int ExcludeClipRect(const RECT& r) { return ExcludeClipRect(r.left, r.top, r.right, r.bottom); }
  int OffsetClipRgn(int dx, int dy);
  int GetClipBox(RECT* r) const;  // logical units
  BOOL RectVisible(const RECT& r) const;
  BOOL PtVisible(int x, int y) const;

  // -- Lines and shapes ------------------------------------------------------------------------------------------
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  CPoint GetCurrentPosition() const { return m_cp; }
  BOOL Polyline(const POINT* pts, int count);
  BOOL PolylineTo(const POINT* pts, int count);
  BOOL Polygon(const POINT* pts, int count);
  BOOL PolyPolygon(const POINT* pts, const int* counts, int polygons);
  // count = 1 + 3n: a start point and n (control, control, end) triples.
  BOOL PolyBezier(const POINT* pts, int count);
  BOOL PolyBezierTo(const POINT* pts, int count);
  BOOL Rectangle(int l, int t, int r, int b);
  BOOL Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
  BOOL Ellipse(int l, int t, int r, int b);
  BOOL Ellipse(const RECT& r) { return Ellipse(r.left, r.top, r.right, r.bottom); }
  // The part of the ellipse's outline from the start radial counter-clockwise to the end radial.
  BOOL Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd);
  BOOL Pie(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd);

  // Paths: between BeginPath and EndPath the line and curve calls record figures instead of drawing.
  BOOL BeginPath();
  BOOL EndPath();
  BOOL CloseFigure();
  BOOL AbortPath();
  BOOL FillPath();
  BOOL StrokePath();
  BOOL StrokeAndFillPath();

  // -- Fills and frames ------------------------------------------------------------------------------------------
  // Sets the background colour, as the framework's version does, and fills with it.
  void FillSolidRect(const RECT& r, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c) { FillSolidRect(CRect(x, y, x + cx, y + cy), c); }
  void FillRect(const RECT& r, CBrush* brush);
  void FrameRect(const RECT& r, CBrush* brush);
  void InvertRect(const RECT& r);
  void DrawFocusRect(const RECT& r);
  void Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight);
  BOOL DrawEdge(RECT* r, UINT edge, UINT flags);
  // The XOR-style drag frame: inverts the frame of rect (thickness size) through a halftone pattern, first
  // removing the one drawn at lastRect when given.
  void DrawDragRect(const RECT& rect, SIZE size, const RECT* lastRect, SIZE lastSize);
  BOOL FillRgn(CRgn* region, CBrush* brush);
  BOOL PaintRgn(CRgn* region);
  BOOL InvertRgn(CRgn* region);
  BOOL FrameRgn(CRgn* region, CBrush* brush, int w, int h);
  COLORREF SetPixel(int x, int y, COLORREF c);
  COLORREF GetPixel(int x, int y) const;

  // -- Blits -----------------------------------------------------------------------------------------------------
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop);
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xSrc, int ySrc, DWORD rop);
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
  // The same from pixels outside any DC; the source rectangle is in the source's pixels, its colours are used as
  // they are (no text or background colour conversion), quantized to the destination.
  BOOL StretchFrom(int x, int y, int w, int h, const platform::gdi::PixelSource& src, int xSrc, int ySrc, int wSrc,
                   int hSrc, DWORD rop);

  // -- Text ------------------------------------------------------------------------------------------------------
  BOOL TextOut(int x, int y, const char* text, int count);
  BOOL TextOut(int x, int y, const std::string& text) { return TextOut(x, y, text.data(), static_cast<int>(text.size())); }
  BOOL ExtTextOut(int x, int y, UINT options, const RECT* r, const char* text, int count, const int* dx = nullptr);
  // Returns the height of the text drawn (or measured, with DT_CALCRECT, which also sets the rectangle).
  int DrawText(const char* text, int count, RECT* r, UINT format);
  int DrawText(const std::string& text, RECT* r, UINT format) { return DrawText(text.data(), static_cast<int>(text.size()), r, format); }
  CSize GetTextExtent(const char* text, int count) const;
  CSize GetTextExtent(const std::string& text) const { return GetTextExtent(text.data(), static_cast<int>(text.size())); }
  CSize GetOutputTextExtent(const char* text, int count) const { return GetTextExtent(text, count); }
  BOOL GetTextExtentPoint32(const char* text, int count, SIZE* size) const;
  BOOL GetTextMetrics(TEXTMETRIC* tm) const;
  int GetTextFace(int count, char* face) const;
  // Only GGO_METRICS; identity matrix. Returns GDI_ERROR when the font cannot be made or has no such glyph.
  DWORD GetGlyphOutline(UINT ch, UINT format, GLYPHMETRICS* gm, DWORD bufferSize, void* buffer,
                        const MAT2* mat) const;
  // The resolved font now selected (for tests and diagnostics); null when it cannot be made.
  platform::gdi::FontInstance* CurrentFontInstance() const;

 protected:
  struct State {
    platform::gdi::PenData pen;
    platform::gdi::BrushData brush;
    LOGFONT font;
    CPen* penObj = nullptr;
    CBrush* brushObj = nullptr;
    CFont* fontObj = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0x00FFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int stretchMode = 3;
    int mapMode = MM_TEXT;
    CPoint vpOrg, winOrg;
    CSize vpExt{1, 1}, winExt{1, 1};
    bool hasClip = false;
    platform::gdi::SpanSet clip;  // device units
  };

 private:
  friend class DcPainter;
  void Reset();
  // Scales and offsets logical to device.
  double ScaleX() const { return static_cast<double>(m_s.vpExt.cx) / m_s.winExt.cx; }
  double ScaleY() const { return static_cast<double>(m_s.vpExt.cy) / m_s.winExt.cy; }
  platform::gdi::PointF ToDeviceF(double x, double y) const;
  CPoint ToDevice(int x, int y) const;
  CRect ToDeviceRect(const RECT& r) const;  // normalized
  int PenWidthDevice() const;

  // Pixel output, clipped; colours pass through the raster operation.
  void Span(int y, int x0, int x1, COLORREF color, int rop2);
  void BrushSpan(int y, int x0, int x1, const platform::gdi::BrushData& brush, int rop2);
  void Spans(const std::vector<platform::gdi::Span>& spans, COLORREF color, int rop2);
  void BrushSpans(const std::vector<platform::gdi::Span>& spans, const platform::gdi::BrushData& brush);
  bool BrushColorAt(const platform::gdi::BrushData& b, int x, int y, COLORREF& out) const;
  // Device-space strokes with the current pen.
  void StrokeDevice(const std::vector<platform::gdi::PointF>& pts, bool closed);
  void ThinLine(CPoint a, CPoint b, int& styleIndex);
  void FillFigures(const std::vector<std::vector<platform::gdi::PointF>>& figs, platform::gdi::FillRule rule);
  CRect ClipBoundsDevice() const;
  // The blit of every source kind: sample(x, y) gives the colour of source pixel (x, y) in device units of the
  // source, CLR_INVALID outside it; s0 and the signed sizes give the source rectangle.
  BOOL StretchDevice(int x, int y, int w, int h, const std::function<COLORREF(int, int)>& sample, bool hasSource,
                     CPoint s0, int sw, int sh, DWORD rop);
  template <typename F>
  void ForClipped(int y, int x0, int x1, F f) const;
  void TextRun(int xDev, int baseline, const char* text, int count, platform::gdi::FontInstance* font);
  bool Recording() const { return m_pathOpen; }
  void PathPoints(const std::vector<platform::gdi::PointF>& devPts, bool startNew);
  void ApplyIsotropic();
  std::shared_ptr<platform::gdi::FontInstance> FontFor(const LOGFONT& lf) const;

  std::shared_ptr<platform::gdi::RasterImage> m_image;
  CBitmap* m_bitmapObj = nullptr;
  std::unique_ptr<CBitmap> m_defaultBitmap;
  bool m_printing = false;
  bool m_measureOnly = false;
  CPoint m_cp;
  State m_s;
  std::vector<State> m_saved;
  bool m_pathOpen = false;
  bool m_pathDone = false;
  std::vector<std::vector<platform::gdi::PointF>> m_path;
  std::vector<bool> m_pathClosed;
};

// Icons: 32 x 32 images with a mask. The standard ones are drawn here; others come from resources/icons/<id>.png,
// whose alpha is the mask.
struct HICON__;
using HICON = HICON__*;
constexpr UINT IDI_APPLICATION = 32512, IDI_HAND = 32513, IDI_ERROR = IDI_HAND, IDI_QUESTION = 32514,
               IDI_EXCLAMATION = 32515, IDI_WARNING = IDI_EXCLAMATION, IDI_ASTERISK = 32516,
               IDI_INFORMATION = IDI_ASTERISK;
HICON LoadIcon(UINT resourceId);
HICON LoadStandardIcon(UINT id);
// The icon's size and pixels (null for an unknown handle).
const platform::gdi::RasterImage* IconImage(HICON icon);
BOOL DrawIcon(CDC* dc, int x, int y, HICON icon);

// Black box width and height and origin of a symbol drawn at pen (0, 0), from GetGlyphOutline; for tests.
bool MeasureGlyph(CDC& dc, BYTE code, GLYPHMETRICS& gm);
