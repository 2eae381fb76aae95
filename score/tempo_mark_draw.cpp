// Drawing of the metronome mark, apart from the record handles so that only drawing code needs the fonts.
#include <cstdio>

#include "platform/text/cstring.h"
#include "score/score_layout.h"
#include "score/symbol_ref.h"
#include "score/text_font.h"

namespace {
constexpr BYTE kDotGlyph = 66;
constexpr BYTE kDefaultNoteGlyph = 62;
constexpr UINT kBpmFaceString = kTextStyleFaceBase + 1;

// Note and flag glyphs of duration codes 2 (whole) to 10; 0 = no flag.
struct BeatGlyphs {
  BYTE note;
  BYTE flag;
};
constexpr BeatGlyphs kBeatGlyphs[] = {{68, 0},   {64, 0},   {62, 0},   {62, 'F'}, {62, 'G'},
                                      {62, 'H'}, {62, 'I'}, {62, 'J'}, {62, 'J'}};

BeatGlyphs GlyphsOfCode(int code) {
  if (code >= 2 && code <= 10) return kBeatGlyphs[code - 2];
  return {kDefaultNoteGlyph, 0};
}

// Draws text with the left edge and the bottom of the black box of `placer` (a glyph of the selected font) on the
// pen; without its metrics the text is drawn at the pen itself. Returns the advance of `placer`.
int PlaceText(CDC* dc, int x, int y, BYTE placer, const char* text, int count, bool* ok) {
  GLYPHMETRICS gm;
  int advance;
  if (GetGlyphMetrics(dc, placer, &gm)) {
    x -= gm.gmptGlyphOrigin.x;
    y += gm.gmptGlyphOrigin.y - static_cast<int>(gm.gmBlackBoxY);
    advance = gm.gmCellIncX;
  } else {
    const char c = static_cast<char>(placer);
    advance = dc->GetTextExtent(&c, 1).cx;
  }
  if (!dc->TextOut(x, y, text, count)) *ok = false;
  return advance;
}

int PlaceGlyph(CDC* dc, int x, int y, BYTE glyph, bool* ok) {
  const char c = static_cast<char>(glyph);
  return PlaceText(dc, x, y, glyph, &c, 1, ok);
}
}  // namespace

BOOL CTempoMarkRef::Draw(CDC* dc, const RECT& box, COLORREF color, int bkMode) const {
  const BYTE* r = GetTyped("temk", 20);
  if (!dc || !r) return FALSE;
  const int code = r[16];
  const int dots = r[17] & 0x0f;
  const int bpm = RdW(r, 18);
  if ((code == 0 && r[17] == 0) || bpm == 0) return FALSE;

  // The box height is a stave, four spaces; the music font is sized in spaces.
  const int space = (box.bottom - box.top) / 4;
  CTextFontScope scope(dc, 0, space, color, bkMode);
  if (!scope.IsValid()) return FALSE;

  bool ok = true;
  const BeatGlyphs glyphs = GlyphsOfCode(code);
  int x = box.left;
  const int y = box.bottom;
  x += PlaceGlyph(dc, x, y, glyphs.note, &ok);
  if (glyphs.flag) x += PlaceGlyph(dc, x, y, glyphs.flag, &ok);
  for (int i = 0; i < dots; ++i) x += PlaceGlyph(dc, x, y, kDotGlyph, &ok) * 3 / 2;

  CString face;
  if (!face.LoadString(kBpmFaceString)) return FALSE;
  CFont font;
  if (!CreateStyledPointFont(&font, 20 * space, face, dc)) return FALSE;
  CFont* musicFont = dc->SelectObject(&font);
  if (!musicFont) return FALSE;
  char text[16];
  const int n = std::snprintf(text, sizeof text, " = %d  ", bpm);
  PlaceText(dc, x, y, '0', text, n, &ok);
  dc->SelectObject(musicFont);
  font.DeleteObject();
  return ok ? TRUE : FALSE;
}
