// The geometry of one stave in page and device units (CStaveDrawContext) and the symbols of the music font and
// the text symbols with their layout boxes and measured black boxes (CGlyphMetrics). Layout works with the
// percentage boxes in page units; drawing measures the font selected into the device context.
#pragma once

#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "platform/types.h"

class CKVXScore;

constexpr int kGlyphCount = 128;
constexpr int kTextSymbolFirst = 1000;
constexpr int kTextSymbolCount = 34;

// Character code of each music-font symbol.
extern const BYTE g_szGlyphChars[kGlyphCount];
// {width, height} in percent of the stave height.
extern const SHORT g_aGlyphBoxSizes[kGlyphCount][2];
extern const char* const g_apszTextSymbols[kTextSymbolCount];
// {x, y} in percent of the device stave height, taken off the drawing point.
extern const SHORT g_aTextSymbolDrawOffsets[kTextSymbolCount][2];
extern const SHORT g_aTextSymbolBoxSizes[kTextSymbolCount][2];

inline bool IsGlyphSymbol(int s) { return s >= 0 && s < kGlyphCount; }
inline bool IsTextSymbol(int s) { return s >= kTextSymbolFirst && s < kTextSymbolFirst + kTextSymbolCount; }

class CStaveDrawContext {
 public:
  CStaveDrawContext() = default;
  // Fills the context for the stave on which the row stands; a row off a stave leaves all geometry 0.
  void Init(CKVXScore* score, int row, CZoomRatio* zoom);

  void FillRectOffset(CDC* dc, const RECT& r, COLORREF color) const;
  void DrawLineOffset(CDC* dc, int x1, int y1, int x2, int y2) const;
  void LineToOffset(CDC* dc, int x, int y) const;
  // A vertical page length inside the stave in device units, by the stave's own device height; 0 off a stave.
  int ScaleY(int v) const;
  void ScalePackedPoint(POINT* out, DWORD packed) const;
  // Page box to device box (left and right by the zoom, top and bottom by ScaleY); unchanged at 1:1 or
  // without a zoom.
  void ScaleBoxToDevice(RECT* r) const;
  // Device y (a mouse position) to page y; the stave top off a stave.
  int DeviceToPageY(int y) const;
  int ScaleX(int v) const { return pZoom ? pZoom->Scale(v) : v; }

  int nLeft = 0, nTop = 0;
  int nDevLeft = 0, nDevTop = 0;
  int nWidth = 0, nHeight = 0;
  int nDevWidth = 0, nDevHeight = 0;
  int nSpace = 0, nDevSpace = 0;
  int nLineWidth = 0, nDevLineWidth = 0;
  CZoomRatio* pZoom = nullptr;
  int bCurrentStave = 0;
  int bStaveFlag = 0;
  int nLines = 0;
  int nSpaces = 0;
  int nSymbolSpace = 0, nDevSymbolSpace = 0;
};

class CGlyphMetrics {
 public:
  explicit CGlyphMetrics(const CStaveDrawContext* ctx) : m_pCtx(ctx) {}

  // Layout box of a symbol, page units ((percent x height + 50) / 100); 0 for an unknown symbol.
  int GetBoxWidth(int s) const;
  int GetBoxHeight(int s, BOOL bDevice) const;
  SIZE* GetBoxSize(SIZE* out, int s) const;

  // Measures the symbol in the font selected into dc; 1 when metrics are available.
  int CacheGlyph(CDC* dc, int s) const;
  POINT* GetGlyphOrigin(POINT* out, CDC* dc, int s) const;
  SIZE* GetGlyphSize(SIZE* out, CDC* dc, int s) const;
  int GetGlyphWidth(CDC* dc, int s) const;
  int GetGlyphHeight(CDC* dc, int s) const;
  // x and y relative to the stave's device origin; a glyph's black box goes with its top-left there.
  BOOL DrawGlyph(CDC* dc, int x, int y, int s) const;
  BOOL DrawGlyphCentred(CDC* dc, int x, int y, int s) const;

 private:
  const CStaveDrawContext* m_pCtx;
};

// Forgets the measured glyph (tests, and a font change the key cannot see).
void ResetGlyphCache();
