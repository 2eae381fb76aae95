// The drawing rules every symbol routine shares (visibility and colour), and the metronome marks, catalogue
// marks, line words, pedal brackets and cross-staff voice lines.
#include <algorithm>
#include <cstring>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/code_tables.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/text_font.h"

using namespace notation_internal;

namespace {

// Decides whether a symbol is shown and in which colour, and draws the symbols that need little
// more than a glyph or a few lines. The colour methods choose a starting colour, from the default,
// the hidden state or the voice, and pass it through ApplyColourRules, where later rules override
// earlier ones. The drawing methods find their record or group, test its device box against the
// clip region, ask for the colour and restore the DC object or colour they changed. Layout methods
// write boxes into the records, which drawing later scales to the device.
constexpr COLORREF kEditShapeColour = 0x466AB5;
constexpr COLORREF kInactiveStaffColour = 0xC0C0C0;
constexpr COLORREF kMarkedColour = 0xFF00FF;

// A true modulo: a negative voice counts from the end.
int Mod4(int v) { return ((v % 4) + 4) % 4; }

// A row with no system counts as unmarked.
bool SystemMarked(CKVXScore* score, int row) {
  const BYTE* sy = RowSystem(score->Current(), row);
  return sy && (sy[syb::kFlags] & 0x80);
}

// Rules 2 to 6 of the symbol colour, over a starting colour.
COLORREF ApplyColourRules(CKVXScore* score, int row, const BYTE* r, const char* shapeTag, const CStaveDrawContext* ctx,
                          COLORREF c) {
  // The order is the priority: a marked symbol on an inactive stave ends up in the marked colour,
  // and row 3 takes the default colour whatever came before. A null context skips the
  // inactive-stave rule.
  if (EditShapeMode() && IsShapeEditable(shapeTag)) c = kEditShapeColour;
  if ((ViewDisplayWord() & view_settings::kShowActiveStaff) && ctx && !ctx->bCurrentStave) c = kInactiveStaffColour;
  if ((r && StaveRecord::IsMarked(r)) || SystemMarked(score, row)) c = kMarkedColour;
  if (ControllerHidesScore()) c = ViewColour(4);
  if (row == 3) c = ViewColour(3);
  return c;
}

// The symbol of a table row for (tag, variant); -1 when none.
int TableSymbol(const CSymbolCodeTable& t, const char* tag, int variant) {
  const int i = t.Find(tag, variant);
  return i < 0 ? -1 : t.GetEntry(i).nSymbol;
}

}  // namespace

BOOL CKVXScore::IsSymbolVisible(CDC* dc, BYTE flags) {
  if (!(flags & rec::kHidden)) return TRUE;
  // Printing leaves out hidden symbols even when they are marked or the hidden-symbol mode is on.
  // A null dc is treated as the screen.
  if (dc && dc->IsPrinting()) return FALSE;
  return (flags & rec::kMarked) || HiddenSymbolMode();
}

COLORREF CKVXScore::GetSymbolColour(int row, int offset, const CStaveDrawContext* ctx) {
  const BYTE* r = Record(this, row, offset);
  COLORREF c = ViewColour(3);
  if (r && HiddenSymbolMode() && StaveRecord::IsHidden(r)) c = ViewColour(14);
  char tag[5] = {};
  if (r) StaveRecord::GetTagString(r, tag);
  return ApplyColourRules(this, row, r, r ? tag : nullptr, ctx, c);
}

COLORREF CKVXScore::GetChordItemColour(int row, int stemOffset, const CStaveDrawContext* ctx) {
  const BYTE* r = Record(this, row, stemOffset);
  // The low six bits of byte 19 hold the voice; a record that is not a stem is coloured as voice
  // 0.
  const int voice = r && Tag(r, "stem") ? (r[19] & 0x3f) : 0;
  COLORREF c = GetVoiceColour(row, voice, ViewColour(3), -1);
  // The hidden colour replaces the voice colour before the shared rules run, so those can still
  // override it. In a colour mode, voices 0 to 3 keep distinct hidden colours, 20 to 23.
  if (r && HiddenSymbolMode() && StaveRecord::IsHidden(r))
    c = ColourMode() != 0 ? ViewColour(20 + Mod4(voice)) : ViewColour(14);
  return ApplyColourRules(this, row, r, "stem", ctx, c);
}

// Mode 1 colours by voice, with palette entries 16 to 19; mode 2 by instrument. A negative
// instrument means it is looked up from the stave's voice table. Any other mode, or a failed
// lookup, gives defaultColour.
COLORREF CKVXScore::GetVoiceColour(int row, int voice, COLORREF defaultColour, int instrument) {
  switch (ColourMode()) {
    case 1:
      return ViewColour(16 + Mod4(voice));
    case 2: {
      ScoreRoot* s = Current();
      if (!s) return defaultColour;
      int index = instrument;
      if (index < 0) {
        const CStaveList* list = GetEffectiveStaveList(s, row);
        const DWORD st = LOWORD(GetStaveIndex(s, row));
        // The stave index must stay below 36 to read the entries; otherwise instrument 0 is used.
        index = list && st < 36 ? list->entries[st].bVoices[Mod4(voice)] : 0;
      }
      const CInstrumentList* instruments = GetInstrumentList(s);
      // The index is checked against the stored count and also against 256, so a larger count
      // cannot lead the read past that limit.
      if (!instruments || index < 0 || index >= instruments->wCount || index >= 256) return defaultColour;
      return instruments->entries[index].GetColour();
    }
    default:
      return defaultColour;
  }
}

int CKVXScore::LayoutTempoMark(int row, int offset, int x, BOOL bStaveRelative) {
  if (offset < 0) return -1;
  BYTE* r = Record(this, row, offset);
  if (!r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  const int s = ctx.nSpace;
  // With a space of 8, x 100 and nLeft 20, left is 100 - 32 - 20 = 48. The box then spans 48 to
  // 112 and -32 to -8, so it ends one space above the stave top. A stave-relative x is used
  // unchanged.
  const int left = bStaveRelative ? x : x - 4 * s - ctx.nLeft;
  StaveRecord::SetBox(r, left, -4 * s, left + 8 * s, -s);
  return offset;
}

int CKVXScore::DrawTempoMark(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  RECT box;
  const BYTE* r = VisibleSymbol(this, row, dc, offset, ctx, &box);
  if (!r) return 1;
  CTempoMarkRef mark(this, row, offset);
  return mark.Draw(dc, box, GetSymbolColour(row, offset, ctx), TRANSPARENT);
}

// Works on row 0 only. Returns the offset on success and -1 when the record has another tag or its
// variant has no symbol.
int CKVXScore::LayoutMarkSymbol(const char* tag, int offset) {
  BYTE* r = tag ? Record(this, 0, offset) : nullptr;
  if (!r || !Tag(r, tag)) return -1;
  const int symbol = TableSymbol(SymbolTableT1(), tag, r[16]);
  if (symbol < 0) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int w = gm.GetBoxWidth(symbol);
  StaveRecord::SetBoxSize(r, w, gm.GetBoxHeight(symbol, FALSE));
  // The half width follows from the glyph width, so it must be set again whenever the box width
  // changes.
  StaveRecord::SetHalfWidth(r, w / 2);
  return offset;
}

BOOL CKVXScore::DrawMarkSymbol(const char* tag, int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  const BYTE* r = tag ? Record(this, row, offset) : nullptr;
  if (!r) return FALSE;
  const int symbol = TableSymbol(SymbolTableT1(), tag, r[16]);
  if (symbol < 0) return FALSE;
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  // A mark outside the clip region counts as success; FALSE means no record or no symbol was
  // found.
  if (!dc || !dc->RectVisible(box)) return TRUE;
  DrawLayoutBox(dc, box, 0);
  POINT p;
  ctx->ScalePackedPoint(&p, MAKELONG(RdW(r, rec::kBox), RdW(r, rec::kBox + 2)));
  const COLORREF old = dc->SetTextColor(GetSymbolColour(row, offset, ctx));
  CGlyphMetrics(ctx).DrawGlyph(dc, p.x, p.y, symbol);
  dc->SetTextColor(old);
  return TRUE;
}

BOOL CKVXScore::DrawLineWordSymbol(const char* tag, int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  if (!tag || !dc) return FALSE;
  CPairedSymbolGroup group(tag, this, row, offset);
  const BYTE* start = group.GetStartRecord();
  // A line word needs exactly two members, its start and its end; an incomplete pair is not drawn.
  if (group.GetCount() != 2 || !start) return FALSE;
  const int symbol = TableSymbol(SymbolTableT2(), tag, RdW(start, 20));
  if (symbol < 0) return FALSE;
  const int startOffset = group.GetMemberOffset(0);
  RECT box;
  StaveRecord::GetDeviceBox(start, &box, ctx);
  if (!dc->RectVisible(box)) return TRUE;
  DrawLayoutBox(dc, box, 0);
  const COLORREF colour = GetSymbolColour(row, startOffset, ctx);
  POINT p;
  ctx->ScalePackedPoint(&p, MAKELONG(RdW(start, rec::kBox), RdW(start, rec::kBox + 2)));
  const CGlyphMetrics gm(ctx);
  int w = 0;
  // Text symbols need the text font, held only for this block; the others use the font already in
  // the DC. Both branches set w, which tells the line where to begin.
  if (IsTextSymbol(symbol)) {
    CTextFontScope font(dc, 1, ctx->nDevSpace, colour, TRANSPARENT);
    if (font.IsValid()) {
      w = gm.GetGlyphWidth(dc, symbol);
      gm.DrawGlyph(dc, p.x, p.y, symbol);
    }
  } else {
    const COLORREF old = dc->SetTextColor(colour);
    w = gm.GetGlyphWidth(dc, symbol);
    gm.DrawGlyph(dc, p.x, p.y, symbol);
    dc->SetTextColor(old);
  }
  const bool ottava = Tag(start, "all8");
  // The 'all8' line is part of the notation and is always wanted. For other words it is only an
  // editing aid, left out in print and shown on screen in hidden-symbol or shape-edit mode.
  if (!ottava && (dc->IsPrinting() || !(HiddenSymbolMode() || EditShapeMode()))) return TRUE;
  const int x0 = box.left + w + ctx->nDevSpace;
  // When the word and one space fill the box, no room is left and the word stands alone.
  if (x0 > box.right) return TRUE;
  const COLORREF lineColour = !ottava && colour == ViewColour(3) ? ViewColour(14) : colour;
  CPen pen(PS_DASH, 0, lineColour);
  CPen* oldPen = dc->SelectObject(&pen);
  const int mid = (box.top + box.bottom) / 2;
  dc->MoveTo(x0, mid);
  dc->LineTo(box.right, mid);
  // The final hook points toward the stave: down when the box top is negative, that is above the
  // stave, and up otherwise.
  dc->LineTo(box.right, RdS(start, rec::kBox + 2) < 0 ? box.bottom : box.top);
  dc->SelectObject(oldPen);
  return TRUE;
}

BOOL CKVXScore::DrawPedal(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  if (!dc) return FALSE;
  CPedalGroup group(this, row, offset);
  const BYTE* start = group.GetStartRecord();
  if (!start || group.GetCount() < 1) return FALSE;
  const int style = start[20];
  // Only styles 16 and 32 have a bracket; others return FALSE, as does a box outside the clip
  // region.
  if (style != 16 && style != 32) return FALSE;
  RECT box;
  StaveRecord::GetDeviceBox(start, &box, ctx);
  if (!dc->RectVisible(box)) return FALSE;
  DrawLayoutBox(dc, box, 0);
  CPen pen(PS_SOLID, 0, GetSymbolColour(row, group.GetMemberOffset(0), ctx));
  CPen* oldPen = dc->SelectObject(&pen);
  const int l = box.left, t = box.top, r = box.right, b = box.bottom;
  dc->MoveTo(l, t);
  dc->LineTo(l, b);
  if (style == 16) {
    // The members between first and last each make a peak in the bottom line. With x 140, a space
    // of 8, top 50 and bottom 60 the pen goes through 132,60, then 140,55, then 148,60. A group of
    // one or two members has no peaks.
    for (int i = 1; i + 1 < group.GetCount(); ++i) {
      const BYTE* m = group.GetMemberRecord(i);
      if (!m) continue;
      const int x = l + ctx->ScaleY(RdS(m, rec::kBox));
      dc->LineTo(x - ctx->nDevSpace, b);
      dc->LineTo(x, b - (b - t) / 2);
      dc->LineTo(x + ctx->nDevSpace, b);
    }
    dc->LineTo(r, b);
    dc->LineTo(r, t);
  } else {
    dc->LineTo(r, t);
    dc->LineTo(r, b);
  }
  dc->SelectObject(oldPen);
  return TRUE;
}

BOOL CKVXScore::DrawCrossStaffLines(int row, CDC* dc, int noteOffset, CStaveDrawContext* ctx) {
  BYTE* st = Stream(this, row);
  const BYTE* note = At(st, noteOffset);
  if (!dc || !note || !(note[10] & 0x30)) return FALSE;
  // The note's stem: the last stem before it; then its neighbours of the same voice.
  int stem = -1, prev = -1, next = -1;
  // The walk stops at the note, so the last stem seen is the one the note belongs to.
  for (int off = 0; off >= 0 && off < noteOffset; off = NextOffset(st, off))
    if (Tag(At(st, off), "stem")) stem = off;
  if (stem < 0) return FALSE;
  const BYTE* sr = At(st, stem);
  if (sr[18] & 0x02) return FALSE;
  const int voice = sr[19] & 0x3f;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!Tag(r, "stem") || (r[19] & 0x3f) != voice || off == stem) continue;
    // prev is overwritten until the stem is reached and next is set once, so both end as the
    // nearest neighbours of the same voice.
    if (off < stem)
      prev = off;
    else if (next < 0)
      next = off;
  }
  const bool below = (note[10] & 0x10) != 0;
  const int c = ctx->nDevSpace / 2;
  RECT own;
  StaveRecord::GetDeviceBox(sr, &own, ctx);
  // The line leaves half a space clear of the stem box, at its bottom or top according to bit 0x10
  // of the note.
  const int y0 = below ? own.bottom + c : own.top - c;
  const WORD options = NotationOptions();
  CPen pen((options & doc_settings::kSolidCrossStaff) ? PS_SOLID : PS_DOT, 0, GetChordItemColour(row, stem, ctx));
  CPen* oldPen = dc->SelectObject(&pen);
  const int step = below ? 1 : -1;
  auto line = [&](int x1, int y1, int x2, int y2) {
    // GDI dots only one-pixel pens, so a thicker line is built from parallel strokes one pixel
    // apart, moving away from the box. At least one stroke is drawn even at line width 0.
    for (int k = 0; k < std::max(ctx->nDevLineWidth, 1); ++k) {
      dc->MoveTo(x1, y1 + k * step);
      dc->LineTo(x2, y2 + k * step);
    }
  };
  if (prev >= 0) {
    RECT p;
    StaveRecord::GetDeviceBox(At(st, prev), &p, ctx);
    const int y1 = below ? p.top - c : p.bottom + c;
    // Only a line that runs toward the note's own stave.
    if (below ? y1 < y0 : y1 > y0) line(own.left - c, y0, p.right + c, y1);
  }
  if (next >= 0) {
    RECT n;
    StaveRecord::GetDeviceBox(At(st, next), &n, ctx);
    const int y1 = below ? n.top - c : n.bottom + c;
    // With y0 at 204 and the flag 0x10 set, a neighbour whose box top less the margin is 116 gets
    // a line; one at 216 does not.
    if (below ? y1 < y0 : y1 > y0) line(own.right + c, y0, n.left - c, y1);
  }
  dc->SelectObject(oldPen);
  return TRUE;
}
