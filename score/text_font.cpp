/*
 * Turns a drawing text style and a scale into a font selected in a device context. A table gives
 * the size factor and alignment, a string resource gives the face text, and the words in that text
 * set weight and slant. The scope object selects the font and puts the context back when it is
 * destroyed.
 */
#include "score/text_font.h"

#include <algorithm>
#include <cstring>

#include "platform/text/cstring.h"

namespace {
struct TextFontStyle {
  int sizeFactor;
  UINT align;
};
// Faces are strings kTextStyleFaceBase + style.
constexpr TextFontStyle kStyles[kTextFontStyleCount] = {
    {116, TA_BASELINE | TA_LEFT}, {40, TA_TOP | TA_LEFT},   {30, TA_TOP | TA_CENTER}, {72, TA_TOP | TA_CENTER},
    {48, TA_TOP | TA_RIGHT},      {72, TA_TOP | TA_CENTER}, {30, TA_TOP | TA_LEFT},   {32, TA_BASELINE | TA_LEFT},
};
}  // namespace

bool GetTextFontStyle(int style, int* sizeFactor, UINT* align) {
  if (style < 0 || style >= kTextFontStyleCount) return false;
  if (sizeFactor) *sizeFactor = kStyles[style].sizeFactor;
  if (align) *align = kStyles[style].align;
  return true;
}

int TextFontPointSize(int style, int scale) {
  int factor = 0;
  if (!GetTextFontStyle(style, &factor, nullptr)) return 0;
  // The product is formed before the division, so rounding down happens once: factor 116 at scale
  // 10 gives 464, or 46.4 points.
  return factor * scale * 4 / 10;
}

int GetGlyphMetrics(CDC* dc, UINT glyph, GLYPHMETRICS* metrics) {
  if (!dc || !metrics) return 0;
  const MAT2 identity = IdentityMat2();
  return dc->GetGlyphOutline(glyph, GGO_METRICS, metrics, 0, nullptr, &identity) != GDI_ERROR ? 1 : 0;
}

BOOL CreateStyledPointFont(CFont* font, int pointTenths, const char* faceText, CDC* dc) {
  if (!font || !faceText) return FALSE;
  LOGFONT lf{};  // every field the face text does not set stays 0
  lf.lfHeight = pointTenths;
  lf.lfCharSet = DEFAULT_CHARSET;
  const char* bold = std::strstr(faceText, " Bold");
  const char* italic = std::strstr(faceText, " Italic");
  if (bold) lf.lfWeight = FW_BOLD;
  if (italic) lf.lfItalic = 1;
  std::size_t length = std::strlen(faceText);
  // The face name ends at the first style word: "Times New Roman Bold Italic" is cut at 15
  // characters, leaving "Times New Roman".
  if (bold) length = std::min(length, static_cast<std::size_t>(bold - faceText));
  if (italic) length = std::min(length, static_cast<std::size_t>(italic - faceText));
  // The last byte of the name stays zero and ends the string.
  length = std::min(length, static_cast<std::size_t>(LF_FACESIZE - 1));
  std::memcpy(lf.lfFaceName, faceText, length);
  return font->CreatePointFontIndirect(&lf, dc);
}

CTextFontScope::CTextFontScope(CDC* dc, int style, int scale, COLORREF color, int bkMode) {
  int factor = 0;
  UINT align = 0;
  if (!dc || !GetTextFontStyle(style, &factor, &align)) return;
  CString face;
  if (!face.LoadString(kTextStyleFaceBase + style)) return;
  if (!CreateStyledPointFont(&m_font, TextFontPointSize(style, scale), face, dc)) return;
  CFont* old = dc->SelectObject(&m_font);
  if (!old) {
    m_font.DeleteObject();
    return;
  }
  const int oldBkMode = dc->SetBkMode(bkMode);
  if (!oldBkMode) {
    // A font must not be deleted while selected, so the old one goes back first.
    dc->SelectObject(old);
    m_font.DeleteObject();
    return;
  }
  // Set after the last step that can fail; the destructor restores the context only when this is
  // set.
  m_pDC = dc;
  m_pOldFont = old;
  m_nOldBkMode = oldBkMode;
  m_nOldAlign = dc->SetTextAlign(align);
  m_crOldColor = dc->SetTextColor(color);
}

CTextFontScope::~CTextFontScope() {
  if (m_pDC) {
    m_pDC->SetTextColor(m_crOldColor);
    m_pDC->SetTextAlign(m_nOldAlign);
    m_pDC->SetBkMode(m_nOldBkMode);
    m_pDC->SelectObject(m_pOldFont);
  }
  m_font.DeleteObject();
}
