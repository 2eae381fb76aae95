/*
 * Works out where one stave lies in page units and in zoomed device units, then measures and draws
 * music symbols against that geometry. Init has to run first, because the offset helpers, ScaleY
 * and the glyph boxes read the origin and heights it stores. CGlyphMetrics keeps a pointer to the
 * context and reads the heights at each call, so the context must outlive it. Measurements pass
 * through one file-wide cache entry shared by all contexts; drawing a glyph measures it there,
 * then corrects the text position by the cached origin.
 */
#include "notation/stave_context.h"

#include <algorithm>
#include <cstring>

#include "score/score.h"
#include "score/score_object.h"
#include "score/text_font.h"

namespace {

// Adding 50 rounds to the nearest unit for products of zero or more: 35 percent of 33 is (1155 +
// 50) / 100 = 12.
int Percent(int p, int base) { return (p * base + 50) / 100; }

// The one measured symbol. Keyed by the symbol, the stave's device height and the selected font, so the same
// symbol measured in two fonts on staves of one height is measured twice.
struct GlyphCache {
  bool valid = false;
  int symbol = 0;
  int devHeight = 0;
  LOGFONT font{};
  GLYPHMETRICS gm{};
};
GlyphCache g_GlyphCache;

// With no font selected the result stays all zero, which still compares equal to itself in the
// cache key.
LOGFONT SelectedFont(CDC* dc) {
  LOGFONT lf{};
  if (CFont* f = dc->GetCurrentFont()) f->GetLogFont(&lf);
  return lf;
}

// Fonts that differ in another field, such as underline or character set, count as the same; after
// such a change ResetGlyphCache has to be called.
bool SameFont(const LOGFONT& a, const LOGFONT& b) {
  return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
         a.lfEscapement == b.lfEscapement && std::strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

}  // namespace

void ResetGlyphCache() { g_GlyphCache = GlyphCache{}; }

void CStaveDrawContext::Init(CKVXScore* score, int row, CZoomRatio* zoom) {
  ScoreRoot* s = score ? score->Current() : nullptr;
  RECT r{};
  int index = -1;
  const CStaveList* list = nullptr;
  const CStaffTypeTable* types = nullptr;
  if (s) {
    SetCurrentScore(score->m_pWorkspace);
    if (const CShortRect* sr = ::GetStaveRect(s, row)) {
      r = sr->ToRect();
      // The low word 0xffff means no stave index; index then stays -1 and the table lookups below
      // are skipped.
      const DWORD i = LOWORD(GetStaveIndex(s, row));
      if (i != 0xffff) index = static_cast<int>(i);
    }
    list = GetEffectiveStaveList(s, row);
    types = GetStaffTypeTable(s);
  }
  nLines = 5;
  // Zero means that the staff type gives no spacing, and sizes then come from the height of the
  // stave's rectangle.
  int spacing = 0;
  if (list && types && index >= 0 && index < 36) {
    const int t = list->entries[index].bStaffType;
    if (t < types->wCount && t < 16) {
      nLines = types->types[t].nLines;
      spacing = types->types[t].nSpacing;
    }
  }
  if (list && index >= 0 && index < 36) bStaveFlag = list->entries[index].bFlag != 0;
  // At least one space, because a stave of one line would otherwise make the divisions below
  // divide by zero.
  nSpaces = std::max(nLines - 1, 1);
  bCurrentStave = s && index >= 0 && score->ComparePositions(row, 0, LEVEL_STAVE) == 0;

  nLeft = nDevLeft = r.left;
  nTop = nDevTop = r.top;
  nWidth = nDevWidth = r.right - r.left;
  nHeight = nDevHeight = r.bottom - r.top;
  // Rounded to the nearest unit: a height of 33 over 4 spaces gives (33 + 2) / 4 = 8.
  nSpace = nDevSpace = (nHeight + nSpaces / 2) / nSpaces;
  nSymbolSpace = nDevSymbolSpace = spacing ? spacing : nSpace;
  // One thirty-second of the stave height, rounded: a height of 64 gives (64 + 16) / 32 = 2. A
  // spacing from the staff type replaces the rectangle's height here.
  nLineWidth = nDevLineWidth = ((spacing ? nSpaces * spacing : nHeight) + 16) / 32;
  pZoom = zoom;
  if (zoom && !zoom->IsOneToOne()) {
    POINT p;
    zoom->ScalePoint(&p, r.left, r.top);
    nDevLeft = p.x;
    nDevTop = p.y;
    nDevSpace = zoom->Scale(nSpace);
    nDevWidth = zoom->Scale(nWidth);
    // Built from the rounded space, not scaled from nHeight, so that the stave lines fall on whole
    // device units. At 150 percent a height of 33 has a space of 8, which becomes 12, and the
    // device height is 48.
    nDevHeight = nSpaces * nDevSpace;
    // Scaling down may round a thin line to 0, which would make stave lines and barlines
    // disappear.
    nDevLineWidth = std::max(zoom->Scale(nLineWidth), 1);
    nDevSymbolSpace = zoom->Scale(nSymbolSpace);
  }
}

void CStaveDrawContext::FillRectOffset(CDC* dc, const RECT& r, COLORREF color) const {
  if (!dc) return;
  dc->FillSolidRect(CRect(r.left + nDevLeft, r.top + nDevTop, r.right + nDevLeft, r.bottom + nDevTop), color);
}

void CStaveDrawContext::DrawLineOffset(CDC* dc, int x1, int y1, int x2, int y2) const {
  if (!dc) return;
  dc->MoveTo(x1 + nDevLeft, y1 + nDevTop);
  dc->LineTo(x2 + nDevLeft, y2 + nDevTop);
}

void CStaveDrawContext::LineToOffset(CDC* dc, int x, int y) const {
  if (dc) dc->LineTo(x + nDevLeft, y + nDevTop);
}

int CStaveDrawContext::ScaleY(int v) const {
  if (nHeight == 0) return 0;
  // Half up on both sides of the top line: a plain division would move every height above the stave one unit
  // toward it, even at 1:1.
  const long long n = static_cast<long long>(v) * nDevHeight + nHeight / 2;
  // Division truncates toward zero, so a negative inexact quotient is stepped down to get the
  // floor. At 1:1 with height 40, v = -30 gives n = -1180 and q = -29; since -29 * 40 is above n,
  // the result is -30.
  const long long q = n / nHeight;
  return static_cast<int>(q * nHeight > n ? q - 1 : q);
}

void CStaveDrawContext::ScalePackedPoint(POINT* out, DWORD packed) const {
  if (!out) return;
  // The cast to SHORT restores the sign, so points left of or above the stave's origin stay
  // negative.
  out->x = ScaleX(static_cast<SHORT>(LOWORD(packed)));
  out->y = ScaleY(static_cast<SHORT>(HIWORD(packed)));
}

void CStaveDrawContext::ScaleBoxToDevice(RECT* r) const {
  if (!r || !pZoom || pZoom->IsOneToOne()) return;
  r->left = pZoom->Scale(r->left);
  r->right = pZoom->Scale(r->right);
  r->top = ScaleY(r->top);
  r->bottom = ScaleY(r->bottom);
}

int CStaveDrawContext::DeviceToPageY(int y) const {
  if (nDevHeight == 0) return nTop;
  // Inverse of ScaleY plus the stave's place on the page: with device top 150, heights 60 and 40
  // and page top 100, y = 180 gives 30 * 40 / 60 + 100 = 120.
  return static_cast<int>(static_cast<long long>(y - nDevTop) * nHeight / nDevHeight) + nTop;
}

int CGlyphMetrics::GetBoxWidth(int s) const {
  // Widths too are percentages of the stave height, so a symbol keeps its proportions on a stave
  // of any width.
  if (IsGlyphSymbol(s)) return Percent(g_aGlyphBoxSizes[s][0], m_pCtx->nHeight);
  if (IsTextSymbol(s)) return Percent(g_aTextSymbolBoxSizes[s - kTextSymbolFirst][0], m_pCtx->nHeight);
  return 0;
}

int CGlyphMetrics::GetBoxHeight(int s, BOOL bDevice) const {
  const int base = bDevice ? m_pCtx->nDevHeight : m_pCtx->nHeight;
  if (IsGlyphSymbol(s)) return Percent(g_aGlyphBoxSizes[s][1], base);
  if (IsTextSymbol(s)) return Percent(g_aTextSymbolBoxSizes[s - kTextSymbolFirst][1], base);
  return 0;
}

SIZE* CGlyphMetrics::GetBoxSize(SIZE* out, int s) const {
  if (out) *out = SIZE{GetBoxWidth(s), GetBoxHeight(s, FALSE)};
  return out;
}

int CGlyphMetrics::CacheGlyph(CDC* dc, int s) const {
  if (!dc) return 0;
  const LOGFONT font = SelectedFont(dc);
  GlyphCache& c = g_GlyphCache;
  if (c.valid && c.symbol == s && c.devHeight == m_pCtx->nDevHeight && SameFont(c.font, font)) return 1;
  GLYPHMETRICS gm{};
  if (IsGlyphSymbol(s)) {
    if (!GetGlyphMetrics(dc, g_szGlyphChars[s], &gm)) {
      // A failed measurement also drops the symbol cached before, so the next request measures
      // again.
      c = GlyphCache{};
      return 0;
    }
  } else if (IsTextSymbol(s)) {
    const char* text = g_apszTextSymbols[s - kTextSymbolFirst];
    SIZE size{};
    if (!dc->GetAttribDC()->GetTextExtentPoint32(text, static_cast<int>(std::strlen(text)), &size)) {
      c = GlyphCache{};
      return 0;
    }
    // A text symbol has no glyph box; its text extent takes that place with a zero origin.
    // Negative extents are clamped before the cast to unsigned.
    gm.gmBlackBoxX = static_cast<UINT>(std::max<LONG>(size.cx, 0));
    gm.gmBlackBoxY = static_cast<UINT>(std::max<LONG>(size.cy, 0));
    gm.gmptGlyphOrigin = POINT{0, 0};
  } else {
    c = GlyphCache{};
    return 0;
  }
  c.valid = true;
  c.symbol = s;
  c.devHeight = m_pCtx->nDevHeight;
  c.font = font;
  c.gm = gm;
  return 1;
}

POINT* CGlyphMetrics::GetGlyphOrigin(POINT* out, CDC* dc, int s) const {
  if (!out) return out;
  *out = CacheGlyph(dc, s) ? g_GlyphCache.gm.gmptGlyphOrigin : POINT{0, 0};
  return out;
}

SIZE* CGlyphMetrics::GetGlyphSize(SIZE* out, CDC* dc, int s) const {
  if (!out) return out;
  if (CacheGlyph(dc, s))
    *out = SIZE{static_cast<LONG>(g_GlyphCache.gm.gmBlackBoxX), static_cast<LONG>(g_GlyphCache.gm.gmBlackBoxY)};
  else
    *out = SIZE{0, 0};
  return out;
}

int CGlyphMetrics::GetGlyphWidth(CDC* dc, int s) const {
  SIZE z;
  // GetGlyphSize returns the pointer it was given and fills it with zeros on failure, so the
  // result can be read directly.
  return GetGlyphSize(&z, dc, s)->cx;
}

int CGlyphMetrics::GetGlyphHeight(CDC* dc, int s) const {
  SIZE z;
  return GetGlyphSize(&z, dc, s)->cy;
}

BOOL CGlyphMetrics::DrawGlyph(CDC* dc, int x, int y, int s) const {
  if (!dc) return FALSE;
  if (IsGlyphSymbol(s)) {
    POINT o;
    GetGlyphOrigin(&o, dc, s);
    const char c = static_cast<char>(g_szGlyphChars[s]);
    // The glyph origin gives the black box's offset from the baseline point. Taking off o.x and
    // adding o.y puts the box's top-left at x, y, provided the text alignment is to the baseline.
    return dc->TextOut(m_pCtx->nDevLeft + x - o.x, m_pCtx->nDevTop + o.y + y, &c, 1);
  }
  if (IsTextSymbol(s)) {
    const int k = s - kTextSymbolFirst;
    const int dx = Percent(g_aTextSymbolDrawOffsets[k][0], m_pCtx->nDevHeight);
    const int dy = Percent(g_aTextSymbolDrawOffsets[k][1], m_pCtx->nDevHeight);
    const char* text = g_apszTextSymbols[k];
    return dc->TextOut(x + m_pCtx->nDevLeft - dx, y + m_pCtx->nDevTop - dy, text, static_cast<int>(std::strlen(text)));
  }
  return FALSE;
}

BOOL CGlyphMetrics::DrawGlyphCentred(CDC* dc, int x, int y, int s) const {
  SIZE z;
  GetGlyphSize(&z, dc, s);
  // Half sizes round up: a glyph 7 wide is moved left by 4.
  return DrawGlyph(dc, x - (z.cx + 1) / 2, y - (z.cy + 1) / 2, s);
}
