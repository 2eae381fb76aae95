// Fonts of the score's drawing code: glyph metrics of the music font, point fonts from a styled face text
// ("Times New Roman Bold Italic") and the scope that selects one of the eight drawing text styles into a device
// context and puts the context back as it was.
#pragma once

#include "platform/gdi/dc.h"

// String ids of the faces of drawing text styles 0 to 7 (kTextStyleFaceBase + style).
constexpr UINT kTextStyleFaceBase = 48;
constexpr int kTextFontStyleCount = 8;

// Size factor and text alignment of a drawing text style; false for a style outside 0 to 7.
bool GetTextFontStyle(int style, int* sizeFactor, UINT* align);
// Point size in tenths of a point of a drawing text style at a scale: (size factor x scale x 4) / 10.
int TextFontPointSize(int style, int scale);

// The outline metrics (black box, its origin and the cell increment) of a glyph of the font selected in dc,
// under the identity matrix. 1 on success, 0 when the font lacks the glyph or dc is null.
int GetGlyphMetrics(CDC* dc, UINT glyph, GLYPHMETRICS* metrics);

// Creates a point font of pointTenths tenths of a point from a face text that may end in " Bold" and/or
// " Italic"; the height is converted through dc's vertical resolution. Returns the creation's result.
BOOL CreateStyledPointFont(CFont* font, int pointTenths, const char* faceText, CDC* dc);

class CTextFontScope {
 public:
  // Creates and selects the font of a drawing text style at a scale and sets the background mode, the style's
  // alignment and the colour. When any step fails nothing stays selected and IsValid is false.
  CTextFontScope(CDC* dc, int style, int scale, COLORREF color, int bkMode);
  ~CTextFontScope();
  CTextFontScope(const CTextFontScope&) = delete;
  CTextFontScope& operator=(const CTextFontScope&) = delete;

  bool IsValid() const { return m_pOldFont != nullptr; }
  CFont* GetFont() { return IsValid() ? &m_font : nullptr; }

 private:
  CDC* m_pDC = nullptr;
  CFont m_font;
  CFont* m_pOldFont = nullptr;
  int m_nOldBkMode = 0;
  UINT m_nOldAlign = 0;
  COLORREF m_crOldColor = 0;
};
