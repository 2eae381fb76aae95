// Chord column drawing: heads on their own or a neighbouring stave, ledger lines, accidentals, dots, stems, flags,
// marks and tremolos, rests; and beam groups with the stems that reach them. Everything comes from the boxes and
// bytes that the layout wrote.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "notation/chord_layout.h"
#include "notation/chord_tables.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/note_entry.h"
#include "score/text_font.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

constexpr COLORREF kMarkedColour = 0x00FF00FF;
constexpr int kMaxBeamLevels = 15;

// The context of the stave above or below through a scratch row (3, or 2 when drawing through 3); false when that
// stave is not there.
bool NeighbourContext(CKVXScore* score, int row, int bit, CStaveDrawContext* ctx, CZoomRatio* zoom) {
  ScoreRoot* s = score->Current();
  // The scratch row has to differ from the row being drawn, or selecting the neighbour would move
  // the drawing cursor itself.
  const int scratch = row == 3 ? 2 : 3;
  const int index = static_cast<int>(GetStaveIndex(s, row) & 0xffff);
  BYTE* sys = RowSystem(s, row);
  if (!sys || index == 0xffff) return false;
  // 0x10 asks for the stave below, which has the next higher index; the range check then rejects
  // the outermost staves.
  const int other = index + (bit == 0x10 ? 1 : -1);
  if (other < 0 || other >= RdW(sys, syb::kStaveCount)) return false;
  if (CopyCursorRow(s, row, scratch) != 1) return false;
  ReleaseStave(s, scratch);
  if ((SelectStave(s, scratch, other) & 0xffff) == 0) return false;
  ctx->Init(score, scratch, zoom);
  // The row is given back before the context is used, so the caller works from the measures that
  // Init put into ctx. A stave without device height counts as missing.
  ReleaseStave(s, scratch);
  return ctx->nDevHeight > 0;
}

}  // namespace

int GetOrnamentAccidentalGlyph(int ornament) {
  if (ornament & 0x02) return 95;
  if (ornament & 0x04) return 97;
  if (ornament & 0x08) return 99;
  return 0;
}

int CKVXScore::DrawChordColumn(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  BYTE* st = Stream(this, row);
  const BYTE* col = At(st, offset);
  if (!dc || !ctx || !col) return 1;
  RECT box;
  StaveRecord::GetDeviceBox(col, &box, ctx);
  if (!dc->RectVisible(box)) return 1;
  DrawLayoutBox(dc, box, 0);
  SeekChordNote(Current(), row, offset, 0, 0);
  const int end = offset + ChordColumnSize(col);
  // The stems are gathered as offsets before drawing starts, and the stream pointer is fetched
  // afresh for each one, so no pointer is held across a drawing call.
  std::vector<int> stems;
  for (int off = NextOffset(st, offset); off >= 0 && off < end; off = NextOffset(st, off))
    if (Tag(At(st, off), "stem")) stems.push_back(off);
  for (int stem : stems) {
    st = Stream(this, row);
    if (IsSymbolVisible(dc, At(st, stem)[rec::kFlags])) DrawStemGroup(row, dc, stem, ctx, 0, 0);
  }
  return 1;
}

// dx and dy are a drag offset in device units. Positions are worked out without it and it is added
// when drawing, so that it counts once; the head box, which comes back with it, has it taken off
// first.
int CKVXScore::DrawStemGroup(int row, CDC* dc, int stemOffset, CStaveDrawContext* ctx, int dx, int dy) {
  BYTE* st = Stream(this, row);
  const BYTE* stem = At(st, stemOffset);
  if (!dc || !ctx || !Tag(stem, "stem")) return 1;
  const COLORREF colour = GetChordItemColour(row, stemOffset, ctx);
  const COLORREF oldColour = dc->SetTextColor(colour);
  RECT dbox;
  StaveRecord::GetDeviceBox(stem, &dbox, ctx);
  DrawLayoutBox(dc, dbox, 0);
  const CGlyphMetrics gm(ctx);
  const int d = ctx->nDevSpace, H = ctx->nDevHeight, lw = ctx->nDevLineWidth, S = std::max(ctx->nSpaces, 1);
  // PlaceChordNotes stored the half width as x minus the box's left edge, so this sum gives back
  // the chord's x even when the box reaches further left.
  const int x = ctx->ScaleX(RdS(stem, rec::kBox) + StaveRecord::GetHalfWidth(stem));
  int column = 0;
  FindChordOfRecord(row, stemOffset, &column, nullptr, nullptr);
  st = Stream(this, row);
  stem = At(st, stemOffset);
  const bool grace = Tag(At(st, column), "grcn");
  const NoteValueRow nv = LookupNoteValue(stem[16]);
  const std::vector<int> notes = NotesOf(st, stemOffset);
  const int dots = stem[17] & 0x0f;
  const int dotPitch = PercentOf(16, H), dotGap = PercentOf(10, H);
  if (!notes.empty()) {
    const int g = grace ? nv.graceHead : nv.head;
    SIZE head;
    gm.GetGlyphSize(&head, dc, g);
    const bool up = stem[18] & 0x08;
    const int hx = up ? x + head.cx : x;
    RECT heads{};
    bool any = false;
    // Looking up a neighbour uses a scratch cursor row, so it is done when the first note asks for
    // it, and the outcome is kept for the rest of the group and for the dots.
    CStaveDrawContext other[2];
    int otherState[2] = {0, 0};  // 0 not tried, 1 there, -1 missing
    for (int off : notes) {
      st = Stream(this, row);
      const BYTE* n = At(st, off);
      BYTE note[18];
      std::memcpy(note, n, sizeof note);
      const CStaveDrawContext* nctx = ctx;
      if (note[10] & 0x30) {
        const int k = (note[10] & 0x10) ? 0 : 1;
        if (otherState[k] == 0)
          otherState[k] = NeighbourContext(this, row, k == 0 ? 0x10 : 0x20, &other[k], ctx->pZoom) ? 1 : -1;
        // A note that names a stave that is not there is drawn on its own stave.
        if (otherState[k] == 1) nctx = &other[k];
      }
      // The head drawn in the note's stave, moved by the distance between the two staves' device origins.
      const int ox = nctx->nDevLeft - ctx->nDevLeft;
      const bool dragged = m_nShapeEditState > 1 && StaveRecord::IsMarked(note);
      if (dragged) dc->SetTextColor(kMarkedColour);
      RECT hb;
      StaveRecord::DrawHeadGlyph(note, dc, nctx, g, hx - ox, &hb, dx, dy);
      if (dragged) dc->SetTextColor(colour);
      const int step = note[9];
      // Ledger lines in the note's stave: the head box without the drag offset, the stave's top as the offset.
      const RECT ledgerHead{hb.left - dx, hb.top, hb.right - dx, hb.bottom};
      // Steps count up the page and ledger lines lie on even steps. A head on step 122 gets lines
      // at 126, 124 and 122, one on 125 gets 126 alone; above the stave a head on 141 gets 138 and
      // 140.
      for (int ls = 126; step < 127 && ls >= step; ls -= 2)
        DrawLedgerLine(dc, nctx, ledgerHead, ls, colour, dx, nctx->nDevTop + dy);
      for (int ls = 138; step > 137 && ls <= step; ls += 2)
        DrawLedgerLine(dc, nctx, ledgerHead, ls, colour, dx, nctx->nDevTop + dy);
      const int ag = AccidentalGlyph(note[12], grace);
      if (ag) {
        const int m = gm.GetGlyphHeight(dc, ag);
        // The accidental is centred on the head; a flat is raised by a quarter of its height, as
        // LayoutChordColumn does for its box.
        int ay = (hb.top + hb.bottom) / 2 - ctx->nDevTop - dy - m / 2;
        if (IsFlatGlyph(ag)) ay -= m / 4;
        gm.DrawGlyph(dc, x - ctx->ScaleY(note[13]) + dx, ay + dy, ag);
      }
      // Relative to this stave even for a head on a neighbouring one, so the union can span two
      // staves and the stem reaches from one to the other.
      RECT rel{hb.left - ctx->nDevLeft - dx, hb.top - ctx->nDevTop - dy, hb.right - ctx->nDevLeft - dx,
               hb.bottom - ctx->nDevTop - dy};
      if (!any) {
        heads = rel;
        any = true;
      } else {
        heads.left = std::min(heads.left, rel.left);
        heads.top = std::min(heads.top, rel.top);
        heads.right = std::max(heads.right, rel.right);
        heads.bottom = std::max(heads.bottom, rel.bottom);
      }
    }
    // Dots of every note, right of all heads.
    if (dots) {
      for (int off : notes) {
        st = Stream(this, row);
        const BYTE* note = At(st, off);
        const int step = note[9];
        const int k = note[10] & 0x0f;
        const CStaveDrawContext* nctx = ctx;
        if ((note[10] & 0x30) && otherState[(note[10] & 0x10) ? 0 : 1] == 1) nctx = &other[(note[10] & 0x10) ? 0 : 1];
        const int oy = nctx->nDevTop - ctx->nDevTop;
        int y;
        // A nonzero nibble shifts the dot by quarter spaces around 4: 6 raises it half a space, 2
        // lowers it as much. With zero an odd step shares the height of the step below: for height
        // 40, 4 spaces and space 10, steps 131 and 130 both give 23.
        if (k)
          y = (68 - step / 2) * nctx->nDevSpace - (gm.GetGlyphHeight(dc, 52) - lw) / 2 - (k - 4) * nctx->nDevSpace / 4;
        else
          y = ((136 - step) * nctx->nDevHeight + S) / (2 * S) - (2 * nctx->nDevSpace + 1) / 3 +
              ((step & 1) ? nctx->nDevSpace / 2 : 0);
        for (int i = 0; i < dots; ++i) gm.DrawGlyph(dc, heads.right + dotGap + i * dotPitch + dx, y + oy + dy, 52);
      }
    }
    st = Stream(this, row);
    stem = At(st, stemOffset);
    // The stem.
    if (stem[16] > 2) {
      // The stem starts five eighths of a head inside the head farthest from its free end: for a
      // head of 16 that is 10. The free end comes from the stem's box, pulled in by a quarter
      // space under a beam so that it does not stick out.
      const int f = (5 * head.cy + 4) / 8;
      const bool beamed = stem[18] & 0x02;
      RECT bar{};
      if (stem[18] & 0x04) {
        bar = RECT{hx, heads.top + f, hx + lw, ctx->ScaleY(RdS(stem, rec::kBox + 6)) - (beamed ? d / 4 : 0)};
      } else if (stem[18] & 0x08) {
        bar = RECT{hx, ctx->ScaleY(RdS(stem, rec::kBox + 2)) + (beamed ? d / 4 : 0), hx + lw, heads.bottom - f};
      }
      if (bar.right > bar.left && bar.bottom > bar.top)
        ctx->FillRectOffset(dc, RECT{bar.left + dx, bar.top + dy, bar.right + dx, bar.bottom + dy}, colour);
      // The flag.
      const int flag = grace ? nv.graceFlag : nv.flag;
      if ((stem[18] & 0x01) && flag >= 0) {
        const bool down = stem[18] & 0x04;
        // The down flags follow the up ones in the glyph set, 5 further on, or 1 for grace notes.
        const int fg = down ? flag + (grace ? 1 : 5) : flag;
        int fx = bar.left;
        if (grace && down) {
          if (fg == 89 || fg == 90) fx -= d / 4;
          if (fg == 124 || fg == 126) fx -= d * 6 / 10;
          if (fg == 125 || fg == 127) fx -= d / 2;
        }
        const int fy = down ? bar.bottom - gm.GetGlyphHeight(dc, fg) : bar.top;
        gm.DrawGlyph(dc, fx + dx, fy + dy, fg);
      }
    }
    DrawArticulations(dc, stem, hx, ctx, dx, dy);
  } else {
    // A rest.
    const int code = stem[16];
    // From 128 on, the code carries a number to be written with the rest: 132 prints 4. The
    // largest is 127, so the buffer has room. The glyph is placed relative to the stave, the text
    // in device coordinates.
    if (code >= 128) {
      const int left = ctx->ScaleX(RdS(stem, rec::kBox));
      gm.DrawGlyph(dc, left + dx, (lw + 4 * d - gm.GetGlyphHeight(dc, 91)) / 2 + dy, 91);
      char count[8];
      std::snprintf(count, sizeof count, "%d", code - 128);
      CTextFontScope font(dc, 2, d, colour, TRANSPARENT);
      const UINT align = dc->SetTextAlign(TA_CENTER | TA_TOP);
      dc->TextOut((dbox.left + dbox.right) / 2 + dx, dbox.top + dy, count, static_cast<int>(std::strlen(count)));
      dc->SetTextAlign(align);
    } else {
      POINT at;
      ctx->ScalePackedPoint(&at, static_cast<DWORD>(RdW(stem, rec::kBox)) | (DWORD(RdW(stem, rec::kBox + 2)) << 16));
      const int g = nv.rest;
      // Within these ranges the two glyphs snap to fixed heights; outside them a rest keeps the
      // height that its box gives.
      if (g == 44 && at.y >= d / 2 && at.y <= (H - d) / 2) at.y = d;
      if (g == 45 && at.y >= d && at.y <= H / 2) at.y = lw + 2 * d - gm.GetGlyphHeight(dc, 45);
      gm.DrawGlyph(dc, at.x + dx, at.y + dy, g);
      for (int i = 0; i < dots; ++i)
        gm.DrawGlyph(dc, dotGap + ctx->ScaleX(RdS(stem, rec::kBox + 4)) + i * dotPitch + dx,
                     ctx->ScaleY(RdS(stem, rec::kBox + 2)) + dy, 52);
    }
    if (stem[25] & 0x03) DrawArticulations(dc, stem, 0, ctx, dx, dy);
  }
  dc->SetTextColor(oldColour);
  return 1;
}

int CKVXScore::DrawArticulations(CDC* dc, const BYTE* stem, int stemX, CStaveDrawContext* ctx, int dx, int dy) {
  if (!dc || !ctx || !stem) return 1;
  const CGlyphMetrics gm(ctx);
  const int d = ctx->nDevSpace, H = ctx->nDevHeight;
  const int left = RdS(stem, rec::kBox), right = RdS(stem, rec::kBox + 4);
  const bool up = stem[18] & 0x08;
  // The box of a flagged up stem is widened by the flag, so its middle would lie too far right for
  // the head; the middle between the box's left edge and the stem is taken instead.
  const int centre =
      ((up && (stem[18] & 0x01)) ? (ctx->ScaleX(left) + stemX) / 2 : ctx->ScaleX((left + right) / 2)) + dx;
  const int sx = stemX + dx;
  // a and b are the next free heights above and below. A mark that is placed moves its own one
  // outward, so the order of the table is the order from the notes outward.
  int a = ctx->ScaleY(RdS(stem, rec::kBox + 2)) + dy - d;
  int b = ctx->ScaleY(RdS(stem, rec::kBox + 6)) + dy + d;
  // Above an up stem and below a down stem the marks stand at the stem.
  const int xAbove = up ? sx : centre, xBelow = up ? centre : sx;
  struct Mark {
    int byte, shift, above, below;
    bool ornament, raises;
  };
  static constexpr Mark kMarks[] = {
      {21, 6, 52, 52, false, false},  {21, 4, 53, 53, false, false}, {21, 2, 56, 56, false, false},
      {21, 0, 54, 55, false, false},  {22, 6, 57, 57, true, true},   {23, 6, 58, 58, true, true},
      {24, 6, 120, 120, true, false}, {25, 0, 68, 69, false, true},
  };
  for (const Mark& m : kMarks) {
    // Two bits per mark: 2 puts it above, 3 below, 0 and 1 draw nothing. A byte 21 of 0x80 gives 2
    // at shift 6 and so glyph 52 above.
    const int v = (stem[m.byte] >> m.shift) & 0x03;
    if (v != 2 && v != 3) continue;
    const int accidental = m.ornament ? GetOrnamentAccidentalGlyph(stem[m.byte]) : 0;
    if (v == 2) {
      // Such a mark must clear the stave, so the height is first pushed to at least one space
      // above the top line; marks after it on that side follow from there.
      if (m.raises) a = std::min(a, dy - d);
      gm.DrawGlyphCentred(dc, xAbove, a, m.above);
      if (accidental) {
        gm.DrawGlyphCentred(dc, xAbove, a - d, accidental);
        a -= 2 * d;
      } else {
        a -= d;
      }
    } else {
      if (m.raises) b = std::max(b, H + dy + d);
      gm.DrawGlyphCentred(dc, xBelow, b, m.below);
      if (accidental) {
        gm.DrawGlyphCentred(dc, xBelow, b + d, accidental);
        b += 2 * d;
      } else {
        b += (m.byte == 21 && m.shift == 6) ? 2 * d : d;
      }
    }
  }
  const int strokes = stem[26] & 0x07;
  // Counts of 1 to 4 choose glyphs 74 to 77; larger ones draw nothing. The glyph stands a third of
  // a space in from the stem's free end.
  if (strokes >= 1 && strokes <= 4) {
    const int g = 73 + strokes;
    const int gh = gm.GetGlyphHeight(dc, g);
    const int top = (stem[18] & 0x04) ? ctx->ScaleY(RdS(stem, rec::kBox + 6)) + dy - d / 3 - gh
                                      : ctx->ScaleY(RdS(stem, rec::kBox + 2)) + dy + d / 3;
    gm.DrawGlyphCentred(dc, sx, top + gh / 2, g);
  }
  return 1;
}

int CKVXScore::DrawBeamedStem(CDC* dc, int x, const RECT& line, const BYTE* stem, CStaveDrawContext* ctx,
                              COLORREF colour, BOOL bGrace, int extra) {
  if (!dc || !ctx || !stem) return 1;
  const int d = ctx->nDevSpace, H = ctx->nDevHeight, lw = std::max(ctx->nDevLineWidth, 1);
  const int c = bGrace ? d / 2 : d;
  // A stem within c + 1 pixels of either end keeps its full length. The inner ones stop a little
  // short, inside the beam, so that they do not show past its edge.
  const bool inner = x > line.left + c + 1 && x < line.right - c - 1;
  const int shorter = inner ? PercentOf(bGrace ? 3 : 6, H) : 0;
  const int y = InterpolateY(line.left, line.top, line.right, line.bottom, x);
  RECT bar;
  // extra carries a stem turned against the first one through the whole stack, which lies beyond
  // the line for it. With y 100, c 8, shorter 2 and extra 0 an up stem starts at 104; an extra of
  // 13 takes it to 91.
  if (stem[18] & 0x08) {
    bar = RECT{x, y + c / 4 + shorter - extra, x + lw, ctx->ScaleY(RdS(stem, rec::kBox + 6)) - c};
  } else {
    bar = RECT{x, ctx->ScaleY(RdS(stem, rec::kBox + 2)) + c, x + lw, y - c / 4 + 1 - shorter + extra};
  }
  if (bar.bottom > bar.top) ctx->FillRectOffset(dc, bar, colour);
  return 1;
}

int CKVXScore::DrawBeamLevel(CDC* dc, int level, int x0, int x1, const RECT& line, BOOL bFirstStemUp,
                             CStaveDrawContext* ctx, BOOL bGrace) {
  if (!dc || !ctx) return 1;
  const int H = ctx->nDevHeight;
  const int t = PercentOf(bGrace ? 7 : 13, H), pitch = t + PercentOf(bGrace ? 4 : 8, H);
  // Levels are stacked from the line toward the notes of the first stem, downward when it points
  // up. Level 0 lies on the line itself; at a pitch of 21 level 2 starts 42 pixels further in.
  const int dir = bFirstStemUp ? 1 : -1;
  const int y0 = InterpolateY(line.left, line.top, line.right, line.bottom, x0) + dir * level * pitch;
  const int y1 = InterpolateY(line.left, line.top, line.right, line.bottom, x1) + dir * level * pitch;
  for (int k = 0; k < t; ++k) {
    ctx->DrawLineOffset(dc, x0, y0 + dir * k, x1, y1 + dir * k);
    // The pen leaves out the last pixel of a line.
    ctx->DrawLineOffset(dc, x1, y1 + dir * k, x1 + 1, y1 + dir * k);
  }
  return 1;
}

int CKVXScore::DrawBeam(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  BYTE* st = Stream(this, row);
  const BYTE* r = At(st, offset);
  if (!dc || !ctx || !Tag(r, "beam")) return 0;
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  if (!dc->RectVisible(box)) return 1;
  DrawLayoutBox(dc, box, 0);
  RECT line;
  const int flags = GetBeamBox(row, offset, &line, ctx, TRUE, FALSE);
  if (flags == -1) return 0;
  int column = 0, firstStem = 0;
  FindChordOfRecord(row, offset, &column, &firstStem, nullptr);
  st = Stream(this, row);
  const bool grace = Tag(At(st, column), "grcn");
  const bool firstUp = (flags & 0x08) != 0;
  const COLORREF colour = GetChordItemColour(row, firstStem, ctx);
  // DrawBeamLevel draws with the pen selected here. A width of 0 is one pixel in GDI, and the old
  // pen has to go back before this one is destroyed.
  CPen pen(PS_SOLID, 0, colour);
  CPen* old = dc->SelectObject(&pen);
  const CGlyphMetrics gm(ctx);
  const int headWidth = gm.GetGlyphWidth(dc, grace ? 88 : 13);
  const int H = ctx->nDevHeight;
  const int pitch = PercentOf(grace ? 7 : 13, H) + PercentOf(grace ? 4 : 8, H);
  const int gap = PercentOf(grace ? 4 : 8, H);
  const int groupLevels = std::clamp((At(st, offset)[19] & 0x0f) - 1, 1, kMaxBeamLevels);
  // start[k] is the x where level k was opened and still waits for its right end; -1 means closed.
  int start[kMaxBeamLevels];
  std::fill(std::begin(start), std::end(start), -1);
  CBeamCursor cursor(this, row, firstStem, -1);
  for (int s = cursor.First(grace ? "grcn" : "vrte"); s >= 0; s = cursor.Next()) {
    st = Stream(this, row);
    const BYTE* sr = At(st, s);
    const int x = StaveRecord::GetStemX(sr, headWidth, ctx);
    const bool up = (sr[18] & 0x08) != 0;
    // Levels toward the left and the right of this stem; a member without counts carries the group's levels.
    int leftCount = sr[20] & 0x0f, rightCount = sr[20] >> 4;
    if (!leftCount && !rightCount) leftCount = rightCount = groupLevels;
    leftCount = std::min(leftCount, kMaxBeamLevels);
    rightCount = std::min(rightCount, kMaxBeamLevels);
    const int levels = std::max(leftCount, rightCount);
    DrawBeamedStem(dc, x, line, sr, ctx, colour, grace, up != firstUp ? pitch * levels - gap : 0);
    // Two stems with counts 0x10 and 0x02 show the walk: level 0 opens at the first and closes at
    // the second as a full beam. Level 1 is named by the second alone, finds nothing open and
    // becomes a stub one head wide to its left.
    for (int k = 0; k < kMaxBeamLevels; ++k) {
      const bool hasLeft = k < leftCount, hasRight = k < rightCount;
      if (start[k] >= 0 && hasLeft) {
        if (!hasRight) {
          DrawBeamLevel(dc, k, start[k], x, line, firstUp, ctx, grace);
          start[k] = -1;
        }
        // A level that runs on through this stem stays open, so it is later drawn in one piece.
        continue;
      }
      // The earlier stem opened this level to the right but this one does not take it up, so the
      // earlier one gets a stub on its right.
      if (start[k] >= 0) {
        DrawBeamLevel(dc, k, start[k], start[k] + headWidth, line, firstUp, ctx, grace);
        start[k] = -1;
      }
      if (hasLeft && !hasRight) DrawBeamLevel(dc, k, x - headWidth, x, line, firstUp, ctx, grace);
      if (hasRight) start[k] = x;
    }
  }
  for (int k = 0; k < kMaxBeamLevels; ++k)
    if (start[k] >= 0) DrawBeamLevel(dc, k, start[k], start[k] + headWidth, line, firstUp, ctx, grace);
  dc->SelectObject(old);
  if (m_nShapeEditState) {
    ctx->FillRectOffset(dc, RECT{line.left - 3, line.top - 3, line.left + 3, line.top + 3}, colour);
    ctx->FillRectOffset(dc, RECT{line.right - 3, line.bottom - 3, line.right + 3, line.bottom + 3}, colour);
  }
  return 1;
}
