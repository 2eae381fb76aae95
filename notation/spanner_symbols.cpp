// Trills, hairpins and tuplet brackets: their layout (page units, row 0) and drawing, and the stacking of
// overlapping tuplet brackets in levels.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "notation/chord_layout.h"
#include "notation/column_tables.h"
#include "notation/curve_geometry.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/text_font.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// The two tables run in parallel and end with 0: the index at which a kind is found picks its
// glyph, so kind 4 at index 2 gives glyph 72. An unlisted kind falls back to index 0 in both
// layout and drawing.
constexpr SHORT kTrillKinds[] = {1, 2, 4, 6, 0};
constexpr SHORT kTrillGlyphs[] = {70, 71, 72, 73, 0};
constexpr COLORREF kMarkedColour = 0x00FF00FF;

RECT BoxOf(const BYTE* r) {
  RECT b;
  StaveRecord::GetBox(r, &b);
  return b;
}

void Handle(CDC* dc, int x, int y, COLORREF c) { dc->FillSolidRect(CRect(x - 3, y - 3, x + 3, y + 3), c); }

// A thick curved bracket between the two ends, bulging away from the notes; returns its height at the middle x.
int DrawCurvedBracket(CDC* dc, const RECT& r, BOOL bBelow, int thickness) {
  // A curve bulges to the left of its travel: left to right it rises, right to left it sinks.
  POINT pts[4] = {{r.left, r.top}, {}, {}, {r.right, r.bottom}};
  if (bBelow) std::swap(pts[0], pts[3]);
  pts[1] = pts[0];
  pts[2] = pts[3];
  MakeCurveControlPoints(pts, 0);
  DrawThickCurve(dc, pts, std::max(thickness, 1), TRUE);
  // The height is taken with the same thickness as the drawn curve, because DrawTuplet places the
  // number by it.
  return CurveHeightAt((r.left + r.right) / 2, pts, std::max(thickness, 1));
}

}  // namespace

// The low word of packed is the offset of the 'tril' record and the high word that of its 'tri-'
// end, or 0 for none: 0x01400028 means 40 and 320. Returns the low offset, or -1 when no 'tril'
// stands there.
int CKVXScore::LayoutTrill(DWORD packed) {
  const int low = static_cast<int>(packed & 0xffff), high = static_cast<int>(packed >> 16);
  BYTE* st = Stream(this, 0);
  BYTE* r = At(st, low);
  if (!Tag(r, "tril")) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int s = ctx.nSpace;
  const int row = FindInColumn(r[18], kTrillKinds);
  const int glyph = kTrillGlyphs[row < 0 ? 0 : row];
  const int gw = gm.GetBoxWidth(glyph), gh = gm.GetBoxHeight(glyph, FALSE);
  RECT b = BoxOf(r);
  if (b.right <= b.left || b.bottom <= b.top) {
    // An empty box holds just a point, which becomes the centre of a glyph-sized box: with left
    // 100 and a glyph 20 wide it spans 90 to 110.
    b = RECT{b.left - gw / 2, b.top - gh / 2, b.left - gw / 2 + gw, b.top - gh / 2 + gh};
  } else if (b.right - b.left < gw) {
    b.right = b.left + gw;
    b.bottom = b.top + gh;
  } else {
    // A box wide enough for the glyph keeps its width, which the wavy line fills, and its bottom
    // edge; only the height is set to the glyph's.
    b.top = b.bottom - gh;
  }
  // Moves the box so that its bottom lies at the given height, keeping its size.
  auto lift = [&](int bottom) {
    const int d = b.bottom - bottom;
    b.top -= d;
    b.bottom -= d;
  };
  if (b.bottom > -s) lift(-s);
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* k = At(st, off);
    // Each stem is tested against the box as lifted so far, so the box climbs step by step, ending
    // one space above the top of the stem it met last.
    if (Tag(k, "stem") && StaveRecord::IntersectsBox(k, b)) lift(RdS(k, rec::kBox + 2) - s);
  }
  StaveRecord::SetBox(r, b.left, b.top, b.right, b.bottom);
  BYTE* end = high ? At(st, high) : nullptr;
  if (Tag(end, "tri-")) {
    // The end record gets the same box and half width, so both halves describe one symbol.
    StaveRecord::SetBox(end, b.left, b.top, b.right, b.bottom);
    StaveRecord::SetHalfWidth(end, StaveRecord::GetHalfWidth(r));
  }
  return low;
}

int CKVXScore::DrawTrill(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  const CGlyphMetrics gm(ctx);
  const int row_ = FindInColumn(r[18], kTrillKinds);
  const int glyph = kTrillGlyphs[row_ < 0 ? 0 : row_];
  const COLORREF colour = GetSymbolColour(row, offset, ctx);
  const COLORREF old = dc->SetTextColor(colour);
  const int x = box.left - ctx->nDevLeft, y = box.top - ctx->nDevTop;
  gm.DrawGlyph(dc, x, y, glyph);
  SIZE wave;
  gm.GetGlyphSize(&wave, dc, 94);
  // The step is a little less than the wave's width so that neighbouring pieces overlap: a width
  // of 16 gives 15. The minimum of 1 keeps the loop moving when the width is tiny or zero.
  const int step = std::max<int>(wave.cx * 15 / 16, 1);
  const int right = box.right - ctx->nDevLeft;
  const int wy = box.bottom - ctx->nDevTop - ctx->nDevSpace / 2;
  for (int wx = x + gm.GetGlyphWidth(dc, glyph) + ctx->nDevSpace / 2; wx + wave.cx < right; wx += step)
    gm.DrawGlyph(dc, wx, wy, 94);
  dc->SetTextColor(old);
  if (m_nShapeEditState) {
    Handle(dc, box.right, box.bottom, colour);
    Handle(dc, box.left, box.top, colour);
  }
  return 1;
}

// A hairpin is drawn straight from its stored box, so there is nothing to compute.
int CKVXScore::LayoutHairpin(int offset) { return offset; }

int CKVXScore::DrawHairpin(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  const BYTE* r = Record(this, row, offset);
  if (!r || !dc) return 1;
  RECT b;
  StaveRecord::GetDeviceBox(r, &b, ctx);
  DrawLayoutBox(dc, b, 0);
  if (!dc->RectVisible(b)) return 1;
  const COLORREF colour = GetSymbolColour(row, offset, ctx);
  CPen pen(PS_SOLID, 0, colour);
  CPen* old = dc->SelectObject(&pen);
  const int mid = (b.top + b.bottom) / 2;
  // Kind 1 has its tip at the left and its mouth at the right; other values are drawn the other
  // way round.
  const bool opening = r[18] == 1;
  const int tip = opening ? b.left : b.right, mouth = opening ? b.right : b.left;
  dc->MoveTo(mouth, b.top);
  dc->LineTo(tip, mid);
  dc->LineTo(mouth, b.bottom);
  // The pen must be out of the device context before its destructor deletes it.
  dc->SelectObject(old);
  if (m_nShapeEditState) {
    Handle(dc, mouth, b.top, colour);
    Handle(dc, tip, mid, colour);
    Handle(dc, mouth, b.bottom, colour);
  }
  return 1;
}

// Finds the tuplet's stems, takes a line from their beam or else from the outer stem ends, and
// extends it to the bracket's width. The box around that line is then moved clear of the stave and
// outwards by the stacking level in the low seven bits of byte 29. Returns the offset, or -1 when
// there is no 'tupl' record or no stem.
int CKVXScore::LayoutTupletBracket(int offset) {
  BYTE* st = Stream(this, 0);
  BYTE* r = offset >= 0 ? At(st, offset) : nullptr;
  if (!Tag(r, "tupl")) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int s = ctx.nSpace, H = ctx.nHeight, n = gm.GetBoxHeight(78, FALSE);
  const int hw = gm.GetBoxWidth(13);
  CBeamCursor cursor(this, 0, -1, offset);
  std::vector<int> stems;
  RECT beamLine{};
  int beamFlags = -1;
  for (int k = cursor.First("vrte"); k >= 0; k = cursor.Next()) {
    // The first chord stands for the whole group: its beam line is used for all, and a negative
    // answer means there is none.
    if (stems.empty()) beamFlags = GetChordBeamLine(&cursor, &beamLine, &ctx);
    stems.push_back(k);
  }
  if (stems.empty()) return -1;
  st = Stream(this, 0);
  const BYTE* first = At(st, stems.front());
  const BYTE* last = At(st, stems.back());
  const bool firstUp = first[18] & 0x08, lastDown = !(last[18] & 0x08);
  // Bit 0x08 of byte 18 marks an upward stem. With hw 13, an upward first stem puts the left end
  // 13 before it; the right end lies 12 past a downward last stem but 6 past an upward one.
  const int left = StaveRecord::GetStemX(first, hw, nullptr) - (firstUp ? hw : 0);
  const int right = StaveRecord::GetStemX(last, hw, nullptr) + (lastDown ? (hw & ~1) : hw / 2);
  const int firstX = StaveRecord::GetStemX(first, hw, nullptr), lastX = StaveRecord::GetStemX(last, hw, nullptr);
  r = At(st, offset);
  const bool below = (r[29] & 0x80) != 0;
  // The stem edge facing the bracket counts: its bottom for a bracket below, its top for one
  // above.
  const std::size_t edge = below ? rec::kBox + 6 : rec::kBox + 2;
  int lx0, ly0, lx1, ly1, flags;
  if (beamFlags >= 0) {
    lx0 = beamLine.left;
    ly0 = beamLine.top;
    lx1 = beamLine.right;
    ly1 = beamLine.bottom;
    flags = beamFlags;
    // The line moves so that the end stem reaching farther beyond it lies on it.
    const int d0 = RdS(first, edge) - InterpolateY(lx0, ly0, lx1, ly1, firstX);
    const int d1 = RdS(last, edge) - InterpolateY(lx0, ly0, lx1, ly1, lastX);
    // As y grows downwards, the larger distance reaches farther below and the smaller farther
    // above. With d0 = -10 and d1 = -4, a bracket above moves its line up by 10.
    const int d = below ? std::max(d0, d1) : std::min(d0, d1);
    ly0 += d;
    ly1 += d;
  } else {
    lx0 = firstX;
    ly0 = RdS(first, edge);
    lx1 = lastX;
    ly1 = RdS(last, edge);
    // The box keeps only the smaller and larger height, so the slope needs its own flag: 0x10
    // falls to the right, 0x20 rises, 0 is level. DrawTuplet tests 0x20 to swap the ends.
    flags = ly0 < ly1 ? 0x10 : (ly0 > ly1 ? 0x20 : 0);
  }
  const int yl = InterpolateY(lx0, ly0, lx1, ly1, left);
  const int yr = InterpolateY(lx0, ly0, lx1, ly1, right);
  RECT b{left, std::min(yl, yr), right, std::max(yl, yr)};
  const int level = r[29] & 0x7f;
  if (below) {
    b.top += H / 3;
    b.bottom += H / 3;
    // This padding makes room for the hooks on the inner side and the number on the outer.
    // DrawTuplet takes the same amounts off again to find the line, so the two must change
    // together.
    b.top -= s;
    b.bottom += s / 2 + n;
    if (b.top < H) {
      // A box reaching into the stave moves to half a space below it: with H 32, s 8 and top 20, d
      // is 16 and the top becomes 36.
      const int d = H + s / 2 - b.top;
      b.top += d;
      b.bottom += d;
    }
    // Each level lies three spaces farther out, so level 2 with s 8 adds 48.
    b.top += 3 * level * s;
    b.bottom += 3 * level * s;
  } else {
    b.top -= H / 2;
    b.bottom -= H / 2;
    b.top -= s / 2 + n;
    b.bottom += s;
    if (b.bottom > 0) {
      const int d = b.bottom + s / 2;
      b.top -= d;
      b.bottom -= d;
    }
    b.top -= 3 * level * s;
    b.bottom -= 3 * level * s;
  }
  // Bytes 20 and 22 hold end heights set for this bracket; both zero means none. They replace the
  // vertical placement worked out above, stacking included, while left and right stay.
  const int a = RdS(r, 20), c = RdS(r, 22);
  if (a || c) {
    if (below) {
      b.top = std::min(a, c) - s;
      b.bottom = std::max(a, c) + H;
    } else {
      b.top = std::min(a, c) - H;
      b.bottom = std::max(a, c) + s;
    }
  }
  StaveRecord::SetBox(r, b.left, b.top, b.right, b.bottom);
  StaveRecord::SetOriginAndFlags(r, b, flags);
  return offset;
}

int CKVXScore::DrawTuplet(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  const COLORREF colour = StaveRecord::IsMarked(r) ? kMarkedColour : GetSymbolColour(row, offset, ctx);
  CTextFontScope font(dc, 2, ctx->nDevSpace, colour, TRANSPARENT);
  CPen pen(PS_SOLID, 0, colour);
  CPen* oldPen = dc->SelectObject(&pen);
  char text[16];
  // With 3 in byte 24 and 2 in byte 25 this prints 3:2, otherwise just 3.
  if ((ViewDisplayWord() & view_settings::kTupletRatios) || StaveRecord::IsCustomTupletRatio(r))
    std::snprintf(text, sizeof text, "%d:%d", r[24], r[25]);
  else
    std::snprintf(text, sizeof text, "%d", r[24]);
  const int c = ctx->nDevSpace, lw = std::max(ctx->nDevLineWidth, 1);
  const int n = CGlyphMetrics(ctx).GetBoxHeight(78, TRUE);
  const bool below = (r[29] & 0x80) != 0;
  int yl = below ? box.top + c : box.top + n + c / 2;
  int yr = below ? box.bottom - c / 2 - n : box.bottom - c;
  // The left end starts out as the higher one, which suits a line falling to the right; a rising
  // line needs the ends exchanged.
  if (r[19] & 0x20) std::swap(yl, yr);
  const bool stored = RdS(r, 20) || RdS(r, 22);
  if (stored) {
    yl = ctx->ScaleY(RdS(r, 20)) + ctx->nDevTop;
    yr = ctx->ScaleY(RdS(r, 22)) + ctx->nDevTop;
  }
  const CSize extent = dc->GetTextExtent(text, static_cast<int>(std::strlen(text)));
  const int tx = (box.left + box.right - extent.cx) / 2;
  const int mx = tx + extent.cx / 2;
  const int style = NotationOptions() & 0x07;
  // The hooks point back towards the notes, up from a bracket below and down from one above. Extra
  // strokes for thickness are added in the same direction.
  const int hook = below ? -c : c;
  auto bracket = [&](int y0, int y1) {
    for (int k = 0; k < lw; ++k) {
      const int d = below ? -k : k;
      dc->MoveTo(box.left, y0 + d + hook);
      dc->LineTo(box.left, y0 + d);
      dc->LineTo(box.right, y1 + d);
      dc->LineTo(box.right, y1 + d + hook);
    }
  };
  int ty;
  if (style == 1) {
    ty = DrawCurvedBracket(dc, RECT{box.left, yl, box.right, yr}, below, ctx->ScaleX(6));
    if (!below) ty -= c + n;
  } else if (style == 2) {
    // This style draws a level bracket, so one height serves both ends: the outer one, farther
    // from the notes, also when heights are stored.
    int y = below ? box.bottom - c / 2 - n : box.top + n + c / 2;
    if (stored) y = below ? std::max(yl, yr) : std::min(yl, yr);
    bracket(y, y);
    ty = below ? y : y - c - n;
  } else if (style == 4) {
    bracket(yl, yr);
    ty = InterpolateY(box.left, yl, box.right, yr, mx) - (below ? 0 : c + n);
  } else {
    // The remaining styles draw the number alone, at the middle of the line.
    ty = InterpolateY(box.left, yl, box.right, yr, mx) - (below ? 0 : c);
  }
  const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
  dc->TextOut(tx, ty, text, static_cast<int>(std::strlen(text)));
  dc->SetTextAlign(oldAlign);
  dc->SelectObject(oldPen);
  // The level bracket is not drawn at yl and yr, so handles there would stand off its ends.
  if (m_nShapeEditState && style != 2) {
    Handle(dc, box.left, yl, colour);
    Handle(dc, box.right, yr, colour);
  }
  return 1;
}

// Gives overlapping brackets on the same side different levels, shorter ones nearer the notes, and
// lays them out again. Returns how many brackets meet another, or 0 without a stave.
int CKVXScore::StackTupletBrackets(int row) {
  BYTE* st = Stream(this, row);
  if (!st) return 0;
  const int h = RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2);
  std::vector<int> brackets;
  for (int off = 0; off >= 0; off = NextOffset(st, off))
    if (Tag(At(st, off), "tupl")) brackets.push_back(off);
  // Every bracket that meets another; the list grows with the stave instead of stopping at a fixed size.
  std::vector<std::pair<int, int>> listed;
  for (int b : brackets) {
    BYTE* B = At(st, b);
    const RECT box = BoxOf(B);
    // The box is stretched vertically over its own side of the stave, so brackets at different
    // heights still meet if they overlap sideways. With h 32 the band runs from 32 to 256 below,
    // or from -224 to 0 above.
    const RECT band = box.top > 0 ? RECT{box.left, h, box.right, 8 * h} : RECT{box.left, -7 * h, box.right, 0};
    int count = 0;
    bool met = false;
    for (int o : brackets) {
      if (o == b) continue;
      const RECT other = BoxOf(At(st, o));
      const RECT cut{std::max(other.left, band.left), std::max(other.top, band.top), std::min(other.right, band.right),
                     std::min(other.bottom, band.bottom)};
      if (cut.left >= cut.right || cut.top >= cut.bottom) continue;
      met = true;
      // Only brackets that leave part of this one uncovered count. For one from 0 to 100 and
      // another from 20 to 60, the long one counts 1 and the short one 0, so the short one stays
      // inside.
      if (cut.left > box.left || cut.right < box.right) ++count;
    }
    // The top bit tells the side and must survive. Writing the count for unlisted brackets too
    // resets their level to 0, since they met nothing.
    B[29] = static_cast<BYTE>((B[29] & 0x80) | (count & 0x7f));
    if (met) listed.emplace_back(count, b);
  }
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int level = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Levels number the distinct counts without gaps: counts 0, 0, 2, 5 become levels 0, 0, 1, 2.
    if (i > 0 && listed[i].first != listed[i - 1].first) ++level;
    BYTE* B = At(st, listed[i].second);
    B[29] = static_cast<BYTE>((B[29] & 0x80) | (level & 0x7f));
  }
  // Layout comes last because it reads the level from byte 29 and rewrites the boxes that the
  // comparisons above depend on.
  for (const auto& e : listed) LayoutTupletBracket(e.second);
  return static_cast<int>(listed.size());
}

// Trill kinds (byte 18): glyph.
const SHORT* const g_ctTrills[] = {kTrillKinds, kTrillGlyphs, nullptr};
