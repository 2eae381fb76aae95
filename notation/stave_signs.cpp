// Clefs, key and time signatures, barlines with repeat dots, voltas and measure numbers, repeat marks, tempo
// words and dynamics: the layout member of each kind writes the record's box on row 0's stave; the drawing member
// draws it in device units.
#include "notation/stave_signs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "midi/engine/bar_exports.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/code_tables.h"
#include "score/text_font.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {
// The clef arrays are parallel columns of equal length: kind 3 stands at index 2, with glyph 26
// and top 25. A new kind needs an entry at the same place in all four.
constexpr SHORT kClefKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 129, 130, 131, 132, 133, 134, 135, 136, 137, 0};
constexpr SHORT kClefGlyphs[] = {24, 25, 26, 26, 26, 24, 24, 25, 25, 119, 27, 28, 29, 29, 29, 27, 27, 28, 28, 0};
// Top of the clef in percent of the stave height, measured down from the top line; negative values
// start above the stave.
constexpr SHORT kClefTops[] = {-30, 0, 25, 0, -25, -30, -30, 0, 0, 25, 0, 7, 44, 18, -8, 0, 0, 7, 7, 0};
constexpr SHORT kClefCommands[] = {16447, 16448, 16449, 16450, 16451, 16452, 16453, 16454, 16455, 16553,
                                   0,     0,     0,     0,     0,     0,     0,     0,     0,     0};

constexpr SHORT kBarTypes[] = {129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 142, 143, 144, 145, 146, 0};
// Bit 0 asks for repeat dots left of the line and bit 1 for dots on its right. From bit 2 upward
// each bit is a strip one line width wide, and a clear bit is a gap. Type 132 has 228, bits 2, 5,
// 6 and 7: a thin line, a gap of two widths and a line three widths thick.
constexpr SHORT kBarMasks[] = {4, 28, 36, 228, 156, 38, 37, 158, 229, 31, 39, 1255, 924, 926, 925, 927, 292, 0};
constexpr SHORT kBarCommands[] = {16456, 16456, 16457, 16458, 16456, 16456, 16456, 16459, 16460,
                                  16456, 16456, 16461, 16456, 16456, 16456, 16456, 16456, 0};

constexpr SHORT kTempoSubtypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 0};
constexpr SHORT kTempoSymbols[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 0};
constexpr SHORT kTempoCommands[] = {16518, 16519, 16520, 16521, 16522, 16523, 16524, 16525, 0};

constexpr COLORREF kEditShapeColour = 0x466AB5;
constexpr COLORREF kMarkedColour = 0xFF00FF;
// Length of a row in g_aKeySignatureSteps; counts read from a record are clamped to it before they
// index the table.
constexpr int kMaxKeyAccidentals = 7;

// Holds a callable function at all times, since SetBarRepeatNotice replaces null with this
// default.
BarRepeatNotice g_barRepeatNotice = VLMMIDI_ChangeBarLineRepet;

// These two tests repeat bits 0 and 1 of kBarMasks by type, because layout has only the type at
// hand. A type whose dots change must be changed in both places.
bool DotsLeft(int type) { return type == 135 || (type >= 137 && type <= 140) || type == 144 || type == 145; }
bool DotsRight(int type) {
  return type == 134 || type == 136 || (type >= 138 && type <= 140) || type == 143 || type == 145;
}
// Strip width reserved by LayoutBarline. Drawing counts the strips from the mask instead, so the
// two can differ: type 130 reserves four line widths and draws three.
int StripWidth(int type, int w) {
  switch (type) {
    case 129:
      return w;
    case 130:
    case 138:
      return 4 * w;
    case 132:
    case 133:
    case 136:
    case 137:
      return 6 * w;
    case 140:
      return 9 * w;
    case 141:
      return 0;
    case 142:
    case 143:
    case 144:
    case 145:
      return 10 * w;
    case 146:
      return 7 * w;
    default:
      return 4 * w;
  }
}
// Strips of a mask: bits from 2 up to its highest set bit.
int StripCount(int mask) {
  // Gaps count as well: mask 36 has bits 2 and 5, so the result is 4.
  int n = 0;
  for (int b = 2; b < 16; ++b)
    if (mask & (1 << b)) n = b - 1;
  return n;
}

// Text symbols get a text font of their own for the length of the call, while music glyphs use the
// font already selected into dc. The result is 1 even when the text font could not be made and
// nothing was drawn.
int TextOrGlyphDraw(CDC* dc, const CStaveDrawContext* ctx, int symbol, int x, int y, COLORREF colour) {
  const CGlyphMetrics gm(ctx);
  if (IsTextSymbol(symbol)) {
    CTextFontScope font(dc, 1, ctx->nDevSpace, colour, TRANSPARENT);
    if (font.IsValid()) gm.DrawGlyph(dc, x, y, symbol);
    return 1;
  }
  const COLORREF old = dc->SetTextColor(colour);
  gm.DrawGlyph(dc, x, y, symbol);
  dc->SetTextColor(old);
  return 1;
}

// Boxes of a key signature from x: cancelling naturals first, then this key's accidentals. Each accidental
// reports (symbol, step, x); the union of the boxes is returned.
template <typename F>
void WalkKeySignature(const BYTE* r, int clefRow, F each) {
  // Byte 18 holds the previous key's kind and byte 19 the number of naturals; bytes 20 and 21 hold
  // the kind and count of the new key.
  const int before = r[18], now = r[20];
  const int naturals = std::min<int>(r[19], kMaxKeyAccidentals);
  const int count = std::min<int>(r[21], kMaxKeyAccidentals);
  // When the kind stays the same, the accidentals still in force are not cancelled, so the
  // naturals begin after them. Going from four sharps to two, start is 2, and clef row 0 puts the
  // naturals on steps 137 and 134.
  const int start = before == now ? std::min<int>(r[21], kMaxKeyAccidentals) : 0;
  const BYTE* beforeSteps = g_aKeySignatureSteps[clefRow][IsSharpKey(before) ? 0 : 1];
  for (int i = 0; i < naturals && start + i < kMaxKeyAccidentals; ++i) each(39, beforeSteps[start + i]);
  const BYTE* steps = g_aKeySignatureSteps[clefRow][IsSharpKey(now) ? 0 : 1];
  for (int i = 0; i < count; ++i) each(IsSharpKey(now) ? 31 : 35, steps[i]);
}

}  // namespace

// In each list the first column is the search key and the others fill the result array in order,
// so for clefs v[0] is the glyph and v[1] the top. The caller's array needs room for all columns
// after the first.
const SHORT* const g_ctClefs[] = {kClefKinds, kClefGlyphs, kClefTops, kClefCommands, nullptr};
const SHORT* const g_ctBarlines[] = {kBarTypes, kBarMasks, kBarCommands, nullptr};
const SHORT* const g_ctTempoWords[] = {kTempoSubtypes, kTempoSymbols, kTempoCommands, nullptr};

// Indexed by clef row, then 0 for sharps or 1 for flats, then the order in which accidentals are
// written. The values are steps as StepY takes them, with 136 on the top line.
const BYTE g_aKeySignatureSteps[5][2][7] = {
    {{136, 133, 137, 134, 131, 135, 132}, {132, 135, 131, 134, 130, 133, 129}},
    {{134, 131, 135, 132, 129, 133, 130}, {130, 133, 129, 132, 128, 131, 127}},
    {{133, 130, 134, 131, 135, 132, 136}, {129, 132, 128, 131, 134, 137, 133}},
    {{135, 132, 136, 133, 137, 134, 131}, {131, 134, 130, 133, 129, 132, 128}},
    {{130, 134, 131, 135, 132, 136, 133}, {133, 136, 132, 135, 131, 134, 130}},
};

int KeySignatureClefRow(int kind) {
  // Dropping the high bit gives kinds 129 to 137 the same rows as 1 to 9.
  switch (kind & 0x7f) {
    case 2:
    case 8:
    case 9:
      return 1;
    case 3:
      return 2;
    case 4:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}

void SetBarRepeatNotice(BarRepeatNotice notice) { g_barRepeatNotice = notice ? notice : VLMMIDI_ChangeBarLineRepet; }

// ---- Clefs ---------------------------------------------------------------------------------------------------

int CKVXScore::LayoutClef(int offset, int x, int row) {
  if (offset < 0) return -1;
  BYTE* r = Record(this, row, offset);
  if (!r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  const CGlyphMetrics gm(&ctx);
  int v[3];
  LookupColumnTable(r[16], g_ctClefs, v);
  const int g = v[0], p = v[1], h = ctx.nHeight;
  // The table's percentage becomes page units: top 25 on a stave 40 high gives (1000 + 50) / 100 =
  // 10.
  int top = (p * h + 50) / 100;
  if (ctx.bStaveFlag) top = (h * ((h - gm.GetBoxHeight(g, FALSE)) / 2) + 50) / 100;
  StaveRecord::SetBox(r, x, top, x + gm.GetBoxWidth(g), top + gm.GetBoxHeight(g, FALSE));
  StaveRecord::SetHalfWidth(r, ctx.nLineWidth);
  // DrawClef sets symbol 86 at the top left for kinds 6 and 8, and at the bottom right for 7 and
  // 9. Kind 8 gets an extra space above for it, and kind 7 half a space on the right.
  if (r[16] == 8) WrW(r, rec::kBox + 2, RdS(r, rec::kBox + 2) - ctx.nSpace);
  if (r[16] == 7) WrW(r, rec::kBox + 4, RdS(r, rec::kBox + 4) + ctx.nSpace / 2);
  return offset;
}

int CKVXScore::DrawClef(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  const CGlyphMetrics gm(ctx);
  int v[3];
  LookupColumnTable(r[16], g_ctClefs, v);
  const int g = v[0], p = v[1], H = ctx->nDevHeight;
  const int x = ctx->ScaleX(RdS(r, rec::kBox));
  // The top is worked out again from the table and the device height, not scaled from the stored
  // box, so that rounding in the page layout does not shift the clef against the drawn lines.
  int y = (H * p + 50) / 100;
  if (ctx->bStaveFlag) y = (H * ((ctx->nHeight - gm.GetBoxHeight(g, FALSE)) / 2) + 50) / 100;
  const COLORREF old = dc->SetTextColor(GetSymbolColour(row, offset, ctx));
  gm.DrawGlyph(dc, x, y, g);
  const int kind = r[16];
  if (kind == 6 || kind == 8) {
    gm.DrawGlyph(dc, x, ctx->ScaleY(RdS(r, rec::kBox + 2)), 86);
  } else if (kind == 7 || kind == 9) {
    SIZE z;
    gm.GetGlyphSize(&z, dc, 86);
    // Box right and bottom minus the measured size place the symbol's lower right corner on that
    // of the clef box.
    gm.DrawGlyph(dc, ctx->ScaleX(RdS(r, rec::kBox + 4)) - z.cx, ctx->ScaleY(RdS(r, rec::kBox + 6)) - z.cy, 86);
  }
  dc->SetTextColor(old);
  return 1;
}

// ---- Key signatures ------------------------------------------------------------------------------------------

int CKVXScore::LayoutKeySignature(int offset, int x, int row) {
  if (offset < 0) return -1;
  BYTE* r = Record(this, row, offset);
  if (!r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int h = ctx.nHeight, s = ctx.nSpace, S = ctx.nSpaces;
  CShortRect all;
  all.SetEmpty();
  bool any = false;
  int at = x;
  WalkKeySignature(r, KeySignatureClefRow(r[22]), [&](int g, int step) {
    const int w = gm.GetBoxWidth(g), bh = gm.GetBoxHeight(g, FALSE);
    int top = StepY(step, h, S) - bh / 2;
    // A flat's round part lies low in its box, so the box is raised by half a space beyond plain
    // centring.
    if (g == 35) top -= s / 2;
    const RECT b{at, top, at + w, top + bh};
    if (!any)
      all.FromRect(b);
    else
      all.UnionRect(b);
    any = true;
    // Naturals take one and a half widths, so a box 6 wide moves the next sign by 9.
    at += g == 39 ? w * 3 / 2 : w;
  });
  // With no accidental to show, the record still gets a box one space wide and as high as the
  // stave.
  if (!any) all.Set(x, 0, x + s, h);
  StaveRecord::SetBox(r, all.left, all.top, all.right, all.bottom);
  return offset;
}

int CKVXScore::DrawKeySignature(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  const CGlyphMetrics gm(ctx);
  const COLORREF old = dc->SetTextColor(GetSymbolColour(row, offset, ctx));
  int x = ctx->ScaleX(RdS(r, rec::kBox));
  WalkKeySignature(r, KeySignatureClefRow(r[22]), [&](int g, int step) {
    SIZE z;
    gm.GetGlyphSize(&z, dc, g);
    const int y = StepY(step, ctx->nDevHeight, ctx->nSpaces);
    // Two thirds of a flat lie above its step: a glyph 30 high starts 20 above it, where other
    // signs start 15 above.
    const int top = g == 35 ? y - 2 * z.cy / 3 : y - z.cy / 2;
    gm.DrawGlyph(dc, x, top, g);
    // Advances by the measured glyph width, not by the percentage box that layout used.
    x += g == 39 ? z.cx * 3 / 2 : z.cx;
  });
  dc->SetTextColor(old);
  return 1;
}

// ---- Time signatures -----------------------------------------------------------------------------------------

int CKVXScore::LayoutTimeSignature(int offset, int x, int row) {
  if (offset < 0) return -1;
  BYTE* r = Record(this, row, offset);
  if (!r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  StaveRecord::SetBox(r, x, 0, x + CGlyphMetrics(&ctx).GetBoxWidth(41), ctx.nHeight);
  return offset;
}

int CKVXScore::DrawTimeSignature(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  const CGlyphMetrics gm(ctx);
  const COLORREF old = dc->SetTextColor(GetSymbolColour(row, offset, ctx));
  // A nonzero byte 18 is drawn as a number over byte 19; zero selects a single symbol, 41 when
  // byte 19 is 4 and 42 otherwise.
  if (r[18]) {
    POINT o;
    gm.GetGlyphOrigin(&o, dc, 0);
    // The digits' black-box top goes on the stave top and on the middle line: the glyph origin is taken from
    // the top of the character cell, where top alignment puts the point.
    TEXTMETRIC tm;
    // Symbol 0 is measured once and its offset serves for both numbers. With an ascent of 50 and
    // an origin of 40, the text starts 10 units higher to bring its black box to the wanted line.
    if (dc->GetTextMetrics(&tm)) o.y = tm.tmAscent - o.y;
    // Centring at the box's middle keeps numbers of one and two digits on a common axis.
    const UINT oldAlign = dc->SetTextAlign(TA_CENTER | TA_TOP);
    const int xc = ctx->ScaleX((RdS(r, rec::kBox) + RdS(r, rec::kBox + 4)) / 2) + ctx->nDevLeft;
    char text[8];
    const int n = std::snprintf(text, sizeof text, "%d", r[18]);
    dc->TextOut(xc, ctx->nDevTop - o.y, text, n);
    const int d = std::snprintf(text, sizeof text, "%d", r[19]);
    dc->TextOut(xc, ctx->nDevTop + ctx->nDevHeight / 2 - o.y, text, d);
    // DrawGlyph counts from the baseline, so the alignment must be put back before other symbols
    // are drawn.
    dc->SetTextAlign(oldAlign);
  } else {
    const int g = r[19] == 4 ? 41 : 42;
    gm.DrawGlyph(dc, ctx->ScaleX(RdS(r, rec::kBox)), (ctx->nDevHeight - gm.GetGlyphHeight(dc, g)) / 2, g);
  }
  dc->SetTextColor(old);
  return 1;
}

// The numerator is in the low byte and the denominator in the high byte. 0x0202, 0x0200 and 0x0402
// give TRUE, while 0x0404 gives FALSE; a zero numerator is the form drawn as a symbol.
BOOL CKVXScore::IsTwoBeatTimeSignature(int packed) {
  const int numerator = packed & 0xff, denominator = (packed >> 8) & 0xff;
  return denominator == 2 && (numerator == 2 || numerator == 0) ? TRUE : (denominator == 4 && numerator == 2);
}

// ---- Barlines ------------------------------------------------------------------------------------------------

int CKVXScore::LayoutBarline(int offset) {
  if (offset < 0) return -1;
  BYTE* r = Record(this, 0, offset);
  ScoreRoot* s = Current();
  if (!r || !s) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const int type = r[22], w = ctx.nLineWidth, h = ctx.nHeight;
  const int W = StripWidth(type, w);
  // Box left plus half-width is the x of the first strip. The box written below keeps that sum, so
  // laying out again starts from the same place.
  int x = RdS(r, rec::kBox) + StaveRecord::GetHalfWidth(r);
  // Two line widths of margin on each side of the strips. E is the distance from the box's left to
  // the first strip and is stored as the half-width.
  int width = 4 * w + W;
  int E = 2 * w;
  if (DotsLeft(type)) {
    // Left dots push the strips to the right inside the box, while right dots only widen it. Type
    // 135 has strips of 4w, so width is 14w and E is 8w.
    width += 6 * w;
    E = 8 * w;
  }
  if (DotsRight(type)) width += 6 * w;
  // Within two spaces of the stave's end the barline is moved so that its strips finish exactly on
  // the edge.
  if (ctx.nWidth - x < 2 * ctx.nSpace) x = ctx.nWidth - W;
  // Staves may start at different x positions, so the line is kept in page units here and made
  // relative to each stave below.
  const int pageX = ctx.nLeft + x;
  // This word identifies the barline belonging to the same place in the other staves of the
  // system.
  const int refX = RdW(r, 18);
  // Every stave of row 0's system, through row 3.
  CScoreCursorState keep(this, 3, FALSE);
  if (!(LOWORD(CopyCursorRow(s, 0, 3)) == 1)) return offset;
  ReleaseStave(s, 3);
  const int staves = static_cast<int>(LOWORD(GetStaveCount(s, 3)));
  for (int i = 0; i < staves && i < kMaxStaves; ++i) {
    CShortRect above{}, below{};
    bool hasAbove = false, hasBelow = false;
    if (i > 0 && SelectStave(s, 3, i - 1)) {
      // Copied by value, because the next SelectStave moves row 3 to another stave.
      above = *::GetStaveRect(s, 3);
      hasAbove = true;
    }
    if (i + 1 < staves && SelectStave(s, 3, i + 1)) {
      below = *::GetStaveRect(s, 3);
      hasBelow = true;
    }
    if (!SelectStave(s, 3, i)) continue;
    const CShortRect own = *::GetStaveRect(s, 3);
    CStaveWalker walk(this, 3);
    const int at = walk.FindBarlineAtX(refX);
    BYTE* b = at >= 0 ? Record(this, 3, at) : nullptr;
    if (!b) continue;
    // The box runs from the bottom of the stave above to the top of the stave below, in this
    // stave's coordinates. With above.bottom 140, own.top 200 and below.top 300 it spans -60 to
    // 100.
    int top = hasAbove ? above.bottom - own.top : 0;
    const int bottom = hasBelow ? below.top - own.top : own.bottom - own.top;
    // The first stave has no gap above to cover, so its box begins half a stave height above the
    // top line.
    if (top >= 0) top -= h / 2;
    const int left = pageX - own.left - E;
    StaveRecord::SetBox(b, left, top, left + width, bottom);
    StaveRecord::SetHalfWidth(b, E);
  }
  return offset;
}

int CKVXScore::DrawBarline(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  const BYTE* r = Record(this, row, offset);
  ScoreRoot* s = Current();
  if (!r || !dc || !s) return 1;
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  if (!dc->RectVisible(box)) return 1;
  DrawLayoutBox(dc, box, 0);
  // Later tests override earlier ones: the edit colour gives way to the marked colour, that to the
  // hidden-score colour, and drawing through row 3 uses the normal colour whatever came before.
  COLORREF colour = ViewColour(3);
  if (EditShapeMode()) colour = kEditShapeColour;
  if (const BYTE* sy = RowSystem(s, row); sy && (sy[syb::kFlags] & 0x80)) colour = kMarkedColour;
  if (ControllerHidesScore()) colour = ViewColour(4);
  if (row == 3) colour = ViewColour(3);

  int v[2];
  LookupColumnTable(r[22], g_ctBarlines, v);
  const int mask = v[0], strips = StripCount(mask);
  const int lw = ctx->nDevLineWidth, d = ctx->nDevSpace, H = ctx->nDevHeight, S = ctx->nSpaces;
  // Box left plus half-width recovers the x of the first strip as LayoutBarline stored it.
  int c = ctx->ScaleX(RdS(r, rec::kBox) + StaveRecord::GetHalfWidth(r));
  // Near the stave end the strips move so that the last one ends there; starting it there would draw it a line
  // width past the stave lines.
  if (ctx->nDevWidth - c < d) c = ctx->nDevWidth - strips * lw;

  const int stave = static_cast<int>(LOWORD(GetStaveIndex(s, row)));
  const int staves = static_cast<int>(LOWORD(GetStaveCount(s, row)));
  bool first = stave == 0, last = stave + 1 >= staves;
  // With this option a stave's grouping bits can end the line at its own edge as if it were the
  // first (0x2) or last (0x4) of the system. Barlines less than a stave height from the stave's
  // start keep their full length.
  if (NotationOptions() & doc_settings::kBreakBarlines) {
    const CStaveList* list = GetEffectiveStaveList(s, row);
    const int group = list && stave < 36 ? (list->entries[stave].wGrouping & STAVE_GROUP_BARLINE) : 0;
    if (group != 0 && RdS(r, rec::kBox) >= ctx->nHeight) {
      first = first || (group & 0x2);
      last = last || (group & 0x4);
    }
  }
  // One space is added at both ends, so the line reaches past the gap into the neighbouring
  // staves.
  const int top = ctx->ScaleY(RdS(r, rec::kBox + 2)) - d, bottom = ctx->ScaleY(RdS(r, rec::kBox + 6)) + d;
  // The first stave starts on its top line; the others reach upward, but never start below their
  // top line.
  const int y0 = first ? 0 : std::min(top, 0);
  // Includes the thickness of the bottom line: 4 spaces of 10 and a line width of 1 end at 41.
  const int y1 = last ? lw + S * d : std::max(bottom, lw + S * d);
  // Bit b is drawn b - 2 line widths right of c, so mask 36 fills strips at c and at c + 3 * lw.
  for (int b = 2, x = c; b < 16; ++b, x += lw)
    if (mask & (1 << b)) ctx->FillRectOffset(dc, RECT{x, y0, x + lw, y1}, colour);

  const CGlyphMetrics gm(ctx);
  if ((mask & 3) && !ctx->bStaveFlag) {
    const COLORREF old = dc->SetTextColor(colour);
    SIZE z;
    gm.GetGlyphSize(&z, dc, 52);
    // One and a half spaces below the top line, less half the dot: H = 40 and S = 4 give 124 / 8 =
    // 15. The second dot is one space lower, which puts the pair on either side of the middle line
    // of five.
    const int dotY = (3 * H + S) / (2 * S) - z.cy / 2;
    auto dots = [&](int x) {
      gm.DrawGlyph(dc, x, dotY, 52);
      gm.DrawGlyph(dc, x, dotY + d, 52);
    };
    // The dots keep a gap of two line widths from the strips on both sides.
    if (mask & 1) dots(c - 2 * lw - z.cx);
    if (mask & 2) dots(c + strips * lw + 2 * lw);
    dc->SetTextColor(old);
  }
  // Voltas and measure numbers belong above the system, so the other staves stop here.
  if (stave != 0) return 1;

  const int volta = r[24];
  if (volta) {
    const int hookTop = -2 * d, hookBottom = -lw;
    // The low nibble opens a bracket and carries its number, and the high nibble closes one; a
    // barline with both gets both hooks.
    if (volta & 0x0f) {
      const int left = ctx->ScaleX(RdS(r, rec::kBox));
      ctx->FillRectOffset(dc, RECT{left, hookTop, left + lw, hookBottom}, colour);
      ctx->FillRectOffset(dc, RECT{left, hookTop, left + 2 * d, hookTop + lw}, colour);
      CTextFontScope font(dc, 6, d, colour, TRANSPARENT);
      if (font.IsValid()) {
        const int n = volta & 0x0f;
        std::string text = std::to_string(n) + ".";
        // Byte 25 is how many endings the bracket covers: number 1 with 3 gives "1. 2. 3.", and 0
        // or 1 gives just "1.".
        for (int k = 1; k < r[25]; ++k) text += " " + std::to_string(n + k) + ".";
        dc->TextOut(ctx->nDevLeft + left + 2 * lw, ctx->nDevTop + hookTop + lw, text);
      }
    }
    if (volta & 0xf0) {
      ctx->FillRectOffset(dc, RECT{c, hookTop, c + lw, hookBottom}, colour);
      ctx->FillRectOffset(dc, RECT{c + lw - 2 * d, hookTop, c + lw, hookTop + lw}, colour);
    }
    // A barline with a volta shows no measure number, since both would take the space above the
    // stave.
    return 1;
  }
  const int m = RdS(r, 20);
  const int shown = m + RdS(ScoreRootBytes(s), root::kMeasureOffset);
  const int mode = MeasureNumberMode();
  // Mode 2 numbers each barline with a positive number; mode 1 only those less than a stave height
  // from the stave's start.
  if (m > 0 && shown > 0 && (mode == 2 || (mode == 1 && c < H))) {
    CTextFontScope font(dc, 2, d, colour, TRANSPARENT);
    if (font.IsValid()) {
      char text[12];
      const int n = std::snprintf(text, sizeof text, "%d", shown);
      dc->TextOut(ctx->nDevLeft + c + strips * lw / 2, ctx->nDevTop + y0 - H / 2, text, n);
    }
  }
  return 1;
}

// Writes the byte into the matching barline of the system's staves and notifies the engine for
// each one found. referenceX is compared with the barlines' reference position, not with the box.
// The return value is voltaByte, whether or not a barline was found.
int CKVXScore::SetBarlineVolta(int referenceX, int voltaByte, int count) {
  ScoreRoot* s = Current();
  if (!s) return voltaByte;
  CScoreCursorState keep(this, 3, FALSE);
  if (LOWORD(CopyCursorRow(s, 0, 3)) != 1) return voltaByte;
  ReleaseStave(s, 3);
  const int scorePart = static_cast<int>(LOWORD(GetScorePartIndex(s, 3)));
  const int staves = static_cast<int>(LOWORD(GetStaveCount(s, 3)));
  for (int i = 0; i < staves && i < kMaxStaves; ++i) {
    if (!SelectStave(s, 3, i)) continue;
    const int at = CStaveWalker(this, 3).FindBarlineAtX(referenceX);
    BYTE* b = at >= 0 ? Record(this, 3, at) : nullptr;
    if (!b) continue;
    b[24] = static_cast<BYTE>(voltaByte);
    // Zero or less leaves the stored count alone, which RenumberVoltas relies on.
    if (count > 0) b[25] = static_cast<BYTE>(count);
    const int type = b[22];
    // The engine acts on the call of the system's first stave only.
    g_barRepeatNotice(m_pWorkspace, s, DotsRight(type), DotsLeft(type), b[25], voltaByte & 0x0f,
                      (voltaByte >> 4) & 0x0f, scorePart, GetStavePart(3, i), RdW(b, 16), i);
  }
  return voltaByte;
}

int CKVXScore::RenumberVoltas() {
  ScoreRoot* s = Current();
  if (!s) return 0;
  CScoreCursorState keep(this, 0, TRUE);
  // Runs on across systems and pages, so a series of endings may pass a line break.
  int counter = 0;
  ReleaseToLevel(0, LEVEL_SCOREPART);
  const int pages = static_cast<int>(LOWORD(GetPageCount(s, 0)));
  for (int p = 0; p < pages; ++p) {
    if (!SelectPage(s, 0, p)) continue;
    const int systems = static_cast<int>(LOWORD(GetSystemCount(s, 0)));
    for (int y = 0; y < systems; ++y) {
      // Reading the first stave is enough, because SetBarlineVolta carries the new value to the
      // others.
      if (!SelectSystem(s, 0, y) || !SelectStave(s, 0, 0)) continue;
      BYTE* st = Stream(this, 0);
      for (int off = 0; st && off >= 0; off = NextOffset(st, off)) {
        BYTE* b = At(st, off);
        if (!Tag(b, "barl")) continue;
        const int volta = b[24];
        int value = -1;
        if (!volta) {
          // A barline of these types without a volta begins a new series.
          if (b[22] == 136 || b[22] == 140) counter = 0;
        } else if (volta & 0x0f) {
          if (volta & 0xf0) {
            ++counter;
            // Multiplying by 17 puts the number in both nibbles: 2 becomes 34, or 0x22, closing
            // one ending and opening the next.
            value = counter * 17;
          } else {
            // An opening alone restarts at 1, unless its box begins left of the stave; then it
            // continues the series.
            counter = RdS(b, rec::kBox) < 0 ? counter + 1 : 1;
            value = counter;
          }
        } else {
          // The close repeats the current number in the high nibble, 2 becoming 0x20. The series
          // then ends if the barline has a positive measure number.
          value = counter * 16;
          if (RdS(b, 20) > 0) counter = 0;
        }
        if (value < 0) continue;
        const int extra = b[25];
        SetBarlineVolta(RdW(b, 18), value & 0xff, 0);
        // The stream is fetched afresh after the call, so b must not be used from here on; that is
        // why byte 25 was read beforehand.
        st = Stream(this, 0);
        // An ending covering several numbers uses them all up: number 1 with a count of 3 leaves
        // the counter at 3, and a following combined volta gets 4.
        if ((volta & 0x0f) && extra) counter += extra - 1;
      }
      ReleaseSystem(s, 0);
    }
    ReleasePage(s, 0);
  }
  return counter;
}

// ---- Repeat marks, tempo words and dynamics ------------------------------------------------------------------

namespace {
int RepeatSymbol(const BYTE* r) {
  const CSymbolCodeTable& t = SymbolTableT4();
  const int i = t.Find("repe", r[16]);
  // A code that is not in the table falls back to the first entry, so some symbol is shown.
  return t.GetEntry(i < 0 ? 0 : i).nSymbol;
}
int TempoSymbol(const BYTE* r) {
  int v[2];
  LookupColumnTable(r[16], g_ctTempoWords, v);
  return v[0];
}
int DynamicSymbol(const BYTE* r) {
  const CSymbolCodeTable& t = SymbolTableT3();
  const int i = t.Find("dyns", r[16]);
  return t.GetEntry(i < 0 ? 0 : i).nSymbol;
}
// Keeps the box's top-left and gives it the size of the symbol that symbolOf returns. The result
// is -1 for a negative offset or a record that cannot be reached.
int LayoutSized(CKVXScore* score, int offset, int (*symbolOf)(const BYTE*)) {
  if (offset < 0) return -1;
  BYTE* r = Record(score, 0, offset);
  if (!r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(score, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int symbol = symbolOf(r);
  StaveRecord::SetBoxSize(r, gm.GetBoxWidth(symbol), gm.GetBoxHeight(symbol, FALSE));
  return offset;
}
}  // namespace

int CKVXScore::LayoutRepeatMark(int offset) { return LayoutSized(this, offset, RepeatSymbol); }
int CKVXScore::LayoutTempoWord(int offset) { return LayoutSized(this, offset, TempoSymbol); }

int CKVXScore::LayoutDynamic(int offset) {
  // Sizing comes first because the stem search below tests the finished box; its success also
  // shows that the record exists.
  if (LayoutSized(this, offset, DynamicSymbol) < 0) return -1;
  BYTE* st = Stream(this, 0);
  BYTE* r = At(st, offset);
  // Just these two codes are placed against a stem; the others stay where they are.
  if (r[16] != 11 && r[16] != 12) return offset;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const int s = ctx.nSpace;
  RECT box;
  StaveRecord::GetBox(r, &box);
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* stem = At(st, off);
    if (!Tag(stem, "stem") || !StaveRecord::IntersectsBox(stem, box)) continue;
    RECT sb;
    StaveRecord::GetBox(stem, &sb);
    const int w = box.right - box.left, h = box.bottom - box.top;
    const int left = (sb.left + sb.right) / 2 - w / 2;
    int top;
    // The box's middle against the stem's middle decides the side, so a mark on the lower half
    // goes below.
    if ((box.top + box.bottom) / 2 >= (sb.top + sb.bottom) / 2) {
      // One space under the stem, and at least five spaces down, which clears a stave of five
      // lines. With a space of 10, a stem ending at 45 gives 55 and one ending at 30 gives 50.
      top = std::max<int>(sb.bottom + s, 5 * s);
    } else {
      // One space above the stem or the top line, whichever is higher, less the mark's height.
      // With a space of 10, a stem top at 5 and a height of 12, the top is -10 - 12 = -22.
      top = std::min<int>(sb.top - s, -s) - h;
    }
    StaveRecord::SetBox(r, left, top, left + w, top + h);
    // Only the first stem that the box touches counts.
    break;
  }
  return offset;
}

namespace {
int DrawSymbolRecord(CKVXScore* score, int row, CDC* dc, int offset, CStaveDrawContext* ctx,
                     int (*symbolOf)(const BYTE*)) {
  RECT box;
  const BYTE* r = VisibleSymbol(score, row, dc, offset, ctx, &box);
  if (!r) return 1;
  POINT p;
  // Packs left and top into one value, from which ScalePackedPoint recovers the signs. The result
  // is relative to the stave, and DrawGlyph adds the device origin.
  ctx->ScalePackedPoint(&p, MAKELONG(RdW(r, rec::kBox), RdW(r, rec::kBox + 2)));
  return TextOrGlyphDraw(dc, ctx, symbolOf(r), p.x, p.y, score->GetSymbolColour(row, offset, ctx));
}
}  // namespace

int CKVXScore::DrawRepeatMark(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  return DrawSymbolRecord(this, row, dc, offset, ctx, RepeatSymbol);
}
int CKVXScore::DrawTempoWord(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  return DrawSymbolRecord(this, row, dc, offset, ctx, TempoSymbol);
}
int CKVXScore::DrawDynamic(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  return DrawSymbolRecord(this, row, dc, offset, ctx, DynamicSymbol);
}
