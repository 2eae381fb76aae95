// Grabbing, dragging and dropping symbols, curves and curve handles on the page in edit-shape mode, the limits
// that keep a dragged symbol between its neighbours, and the re-sorting of the stave after a move.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "notation/chord_layout.h"
#include "notation/column_tables.h"
#include "notation/curve_geometry.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "score/code_tables.h"
#include "score/score_services.h"
#include "score/symbol_group.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// BeginShapeDrag stores one of these in m_nDragKind and TrackDrag switches on it. A symbol found
// in the T1 or T2 code table is stored under its palette id instead, and TrackDrag sends such ids
// through the kKindPedal case.
constexpr int kKindChord = 16400, kKindBeamEnd = 16412, kKindTie = 16414, kKindSlur = 16436, kKindTrill = 16440,
              kKindClef = 16447, kKindBarline = 16456, kKindRepeat = 16462, kKindTime = 16474, kKindKey = 16482,
              kKindTuplet = 16498, kKindBracketEnd = 16499, kKindHairpin = 16504, kKindDynamic = 16508,
              kKindTempoWord = 16518, kKindTempoMark = 16528, kKindText = 16529, kKindChordName = 16531,
              kKindPedal = 16534;
// Handles are caught this many device pixels around them.
constexpr int kHandlePixels = 3;
constexpr int kBarlineUndo = 128, kStaveUndo = 512;
// A tuplet this many stream bytes from a beam group's record follows the group's beam.
constexpr int kTupletReach = 92;

// A null record gives an empty box at the origin. Boxes are relative to the stave, so callers add
// GetStaveOrigin before comparing with a pointer position or reporting an area to redraw.
RECT BoxOf(const BYTE* r) {
  RECT b{0, 0, 0, 0};
  if (r) StaveRecord::GetBox(r, &b);
  return b;
}
void SetBoxOf(BYTE* r, const RECT& b) { StaveRecord::SetBox(r, b.left, b.top, b.right, b.bottom); }
RECT Moved(RECT b, POINT o) {
  b.left += o.x;
  b.right += o.x;
  b.top += o.y;
  b.bottom += o.y;
  return b;
}
void Join(RECT* area, const RECT& r) {
  if (!area || r.right < r.left || r.bottom < r.top) return;
  // A still empty area is replaced, not united, or its zero corner would be drawn in: {0, 0, 0, 0}
  // joined with {50, 10, 80, 20} gives {50, 10, 80, 20}, not {0, 0, 80, 20}. An area empty in one
  // direction alone counts as filled.
  if (area->right <= area->left && area->bottom <= area->top) {
    *area = r;
    return;
  }
  area->left = std::min(area->left, r.left);
  area->top = std::min(area->top, r.top);
  area->right = std::max(area->right, r.right);
  area->bottom = std::max(area->bottom, r.bottom);
}
// All four edges count as inside, so a box of no height can still be hit.
bool Inside(POINT p, const RECT& b) { return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom; }
bool Near(POINT p, int x, int y, int tol) { return std::abs(p.x - x) <= tol && std::abs(p.y - y) <= tol; }
bool IsColumn(const BYTE* r) { return Tag(r, "vrte") || Tag(r, "grcn"); }
// These are the neighbours CheckDragLimits holds a dragged chord, clef, time or key record
// between.
bool IsChordLike(const BYTE* r) {
  return IsColumn(r) || Tag(r, "clef") || Tag(r, "tmsg") || Tag(r, "kysg") || Tag(r, "barl");
}
// The records that stand right behind their chord column and belong to it.
bool IsColumnMember(const BYTE* r) {
  // Slurs are missing here on purpose of the order: "slur" and "slu-" records stand on their own
  // in the stream and are sorted by RepositionRecord, while the tags below travel with their
  // column in one run.
  return Tag(r, "tie-") || Tag(r, "tieb") || Tag(r, "tupl") || Tag(r, "beam") || Tag(r, "stem") || Tag(r, "bea~") ||
         Tag(r, "tup~") || Tag(r, "not~");
}
// An end half "tie-" carries a curve to grab just when bit 0 of its byte 18 is set; otherwise the
// curve belongs to the "tieb" record.
bool IsCurve(const BYTE* r) { return Tag(r, "slur") || Tag(r, "tieb") || (Tag(r, "tie-") && (r[18] & 1)); }
// The points are signed 16-bit pairs from byte 20 on, four bytes each: P3 (i = 3) has its x at
// byte 32 and its y at byte 34.
POINT CurvePoint(const BYTE* r, int i) { return POINT{RdS(r, 20 + 4 * i), RdS(r, 22 + 4 * i)}; }
void SetCurvePoint(BYTE* r, int i, POINT p) {
  WrW(r, 20 + 4 * i, static_cast<WORD>(p.x));
  WrW(r, 22 + 4 * i, static_cast<WORD>(p.y));
}
// The box's left edge plus this half width is the x a record is sorted by, so code that changes
// one of the two must keep the sum right.
int Half(const BYTE* r) { return StaveRecord::GetHalfWidth(r); }

// e = (x3 - x0) * d^2 / ((d^2 + h^2) * 5), limited to 0 .. 4 spaces; 64 bits, as the squares of shorts overflow.
int CurveOvershoot(int span, int d, int h, int space) {
  const int64_t d2 = static_cast<int64_t>(d) * d, h2 = static_cast<int64_t>(h) * h;
  const int64_t den = (d2 + h2) * 5;
  // Zero when the control point coincides with its end; there is no direction to overshoot in
  // then.
  if (den == 0) return 0;
  // With span 200, d 40 and h 30 this is 200 * 1600 / 12500 = 25. A space of 10 allows up to 40
  // and leaves it at 25, a space of 5 cuts it to 20. A negative span ends at 0.
  const int64_t e = static_cast<int64_t>(span) * d2 / den;
  return static_cast<int>(std::clamp<int64_t>(e, 0, 4LL * space));
}

// After a beam end or a tuplet bracket end was dropped: the group's unplaced stems turn to the new line and its
// chords are laid out again; after a beam, the tuplets standing by the group's records lose their own bracket
// heights and are laid out and stacked afresh.
void DropGroupEnd(CKVXScore* score, int offset, bool beam) {
  const char* tag = beam ? "beam" : "tupl";
  {
    // This group lives in its own block, so that the one built below reads its members from the
    // stream as RelayoutChords left it.
    CBeamGroup group(score, 0, offset, tag);
    group.FlipUnplacedStems();
    group.RelayoutChords(4);
  }
  if (!beam) return;
  CBeamGroup group(score, 0, offset, tag);
  std::vector<int> members;
  for (int i = 0; i < group.GetCount(); ++i) members.push_back(group.GetMemberOffset(i));
  BYTE* st = Stream(score, 0);
  std::vector<int> tuplets;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (!Tag(r, "tupl")) continue;
    // The offsets are gathered first and laid out after the walk, so no layout call runs while st
    // is being read. The break enters a tuplet once even when several members are near: one at 500
    // is taken for a member at 408, but not for one at 407.
    for (int m : members)
      if (m >= 0 && std::abs(off - m) <= kTupletReach) {
        tuplets.push_back(off);
        break;
      }
  }
  for (int off : tuplets) {
    BYTE* r = At(Stream(score, 0), off);
    // Zero in these words means the bracket has no height of its own. TrackDrag therefore stores a
    // dragged height of 0 as -1.
    WrW(r, 20, 0);
    WrW(r, 22, 0);
    score->LayoutTupletBracket(off);
  }
  if (!tuplets.empty()) score->StackTupletBrackets(0);
}

// The ties and slurs that meet the moved chord column get new curves. A tie's halves pair by their identifier;
// a tie whose start lies in the previous system starts after the stave's leading signs, one going on into the
// next system ends at the stave's right edge. False when a curve could not be computed.
bool RenewCurvesOverColumn(CKVXScore* score, int column) {
  struct TieEntry {
    // An offset of -1 marks a half or a note that was not met on this stave; the choice of ends
    // after the walk rests on it.
    WORD id;
    int startNote = -1, endNote = -1, start = -1, end = -1;
    bool below = false, renew = false;
  };
  struct SlurEntry {
    WORD id;
    int start, end = -1;
    CShortRect box;
    int side;
    bool renew = false, overColumns = false;
  };
  std::vector<TieEntry> ties;
  std::vector<SlurEntry> slurs;
  CStaveDrawContext ctx;
  ctx.Init(score, 0, nullptr);
  BYTE* st = Stream(score, 0);
  int lastNote = -1;
  bool onGrabbed = false, leading = true;
  int leadingSign = 0;  // how far through clef, key, time the stave start has come
  int fromX = ctx.nLeft;
  for (int off = NextOffset(st, 0); off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r || Tag(r, "send")) break;
    if (leading) {
      static const char* const kLeading[] = {"clef", "kysg", "tmsg"};
      bool sign = false;
      // Each sign is accepted once and in the order clef, key, time. After a clef and a time sign
      // leadingSign is 3, so a key sign that follows ends the leading part.
      for (int k = leadingSign; k < 3 && !sign; ++k)
        if (Tag(r, kLeading[k])) {
          fromX = BoxOf(r).right + ctx.nLeft + ctx.nSpace;
          leadingSign = k + 1;
          sign = true;
        }
      if (!sign) leading = false;
    }
    if (IsColumn(r)) {
      // The flag holds until the next column, so the tie and slur records behind the grabbed
      // column count as standing on it.
      onGrabbed = off == column;
      CShortRect b;
      b.FromRect(BoxOf(r));
      for (SlurEntry& e : slurs) {
        if (e.end >= 0) continue;
        // The first column replaces the box taken from the slur's old curve, and later ones widen
        // it. The renewed curve is thus fitted to the columns between the slur's two records,
        // which is why the records' order in the stream matters.
        if (!e.overColumns) {
          e.box = b;
          e.overColumns = true;
        } else {
          e.box.Set(std::min(e.box.left, b.left), std::min(e.box.top, b.top), std::max(e.box.right, b.right),
                    std::max(e.box.bottom, b.bottom));
        }
        if (onGrabbed) e.renew = true;
      }
    } else if (Tag(r, "not~")) {
      lastNote = off;
    } else if (Tag(r, "tieb")) {
      TieEntry e;
      e.id = RdW(r, 16);
      e.startNote = lastNote;
      e.start = off;
      // The bend is read from the old curve: with y growing downward, P0 higher than P1 means that
      // the tie hangs below. It has to be read before ComputeTieCurve is called for the tie.
      e.below = RdS(r, 22) < RdS(r, 26);
      e.renew = onGrabbed;
      ties.push_back(e);
    } else if (Tag(r, "tie-")) {
      TieEntry* found = nullptr;
      // There is no break, so among open ties with the same identifier the latest takes the end.
      // Slurs below give theirs to the earliest.
      for (TieEntry& e : ties)
        if (e.id == RdW(r, 16) && e.end < 0) found = &e;
      // An end half without a start on this stave belongs to a tie from the previous system. It
      // gets an entry with start and startNote left at -1.
      if (!found) {
        TieEntry e;
        e.id = RdW(r, 16);
        e.below = RdS(r, 22) < RdS(r, 26);
        ties.push_back(e);
        // The pointer is taken after the push_back, as growing the vector may move its entries.
        found = &ties.back();
      }
      // A tie record stands behind its note, so the last note passed is the one it belongs to.
      found->endNote = lastNote;
      found->end = off;
      if (onGrabbed) found->renew = true;
    } else if (Tag(r, "slur")) {
      SlurEntry e;
      e.id = RdW(r, 16);
      e.start = off;
      // This box serves a slur with no column between its two records; otherwise the first column
      // replaces it.
      e.box.Set(score->GetSlurStartX(0, off), RdS(r, rec::kBox + 2), score->GetSlurEndX(0, off), RdS(r, rec::kBox + 6));
      e.side = SlurBendSide(r);
      slurs.push_back(e);
    } else if (Tag(r, "slu-")) {
      for (SlurEntry& e : slurs)
        if (e.id == RdW(r, 16) && e.end < 0) {
          e.end = off;
          if (onGrabbed) e.renew = true;
          break;
        }
    }
  }
  // A slur without an end record on this stave keeps its curve, unlike a tie, which can be drawn
  // from one half.
  for (const SlurEntry& e : slurs)
    if (e.renew && e.end >= 0 && score->ComputeSlurCurve(e.start, e.end, e.box, e.side, nullptr, nullptr) < 0)
      return false;
  for (const TieEntry& e : ties) {
    if (!e.renew) continue;
    // The (-1, -1) point is a filler: each branch below uses a centre after checking that its note
    // was found.
    const POINT a = e.startNote >= 0 ? CNoteCursor(score, 0, e.startNote).m_ptCentre : POINT{-1, -1};
    const POINT b = e.endNote >= 0 ? CNoteCursor(score, 0, e.endNote).m_ptCentre : POINT{-1, -1};
    int done;
    // With one half missing, the tie runs level at the height of the note that is there, to the
    // stave's right edge or from fromX behind the leading signs.
    if (e.start >= 0 && e.startNote >= 0 && e.end >= 0 && e.endNote >= 0)
      done = score->ComputeTieCurve(e.start, e.end, a.x, a.y, b.x, b.y, e.below);
    else if (e.start >= 0 && e.startNote >= 0)
      done = score->ComputeTieCurve(e.start, -1, a.x, a.y, ctx.nLeft + ctx.nWidth, a.y, e.below);
    else if (e.end >= 0 && e.endNote >= 0)
      done = score->ComputeTieCurve(-1, e.end, fromX, b.y, b.x, b.y, e.below);
    else
      continue;
    if (done < 0) return false;
  }
  return true;
}

}  // namespace

int CKVXScore::GetSlurStartX(int row, int offset) {
  // The result is relative to the stave. It starts from P0's x, moves left by the overshoot when
  // P1 lies to the right of P0, and is then kept out of any chord column's box. Zero is also the
  // answer for a missing record.
  BYTE* st = Stream(this, row);
  const BYTE* r = At(st, offset);
  if (!r) return 0;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  const POINT p0 = CurvePoint(r, 0), p1 = CurvePoint(r, 1), p3 = CurvePoint(r, 3);
  int x = p0.x;
  if (p0.x < p1.x) x -= CurveOvershoot(p3.x - p0.x, p1.x - p0.x, p1.y - p0.y, ctx.nSpace);
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* c = At(st, off);
    if (!c) break;
    if (!IsColumn(c)) continue;
    const RECT b = BoxOf(c);
    // An x inside a column is put one unit in front of it: for a box from 100 to 120, an x of 105
    // becomes 99. The right edge is not part of the box, so 120 stays as it is.
    if (b.left <= x && x < b.right) return b.left - 1;
  }
  return x;
}

int CKVXScore::GetSlurEndX(int row, int offset) {
  // The mirror of GetSlurStartX at P3, but without the step out of a column's box.
  const BYTE* r = Record(this, row, offset);
  if (!r) return 0;
  CStaveDrawContext ctx;
  ctx.Init(this, row, nullptr);
  const POINT p0 = CurvePoint(r, 0), p2 = CurvePoint(r, 2), p3 = CurvePoint(r, 3);
  int x = p3.x;
  // The distance is negative here, which does no harm, as CurveOvershoot squares it.
  if (p2.x < p3.x) x += CurveOvershoot(p3.x - p0.x, p2.x - p3.x, p2.y - p3.y, ctx.nSpace);
  return x;
}

BOOL CKVXScore::MoveRecordRun(int row, int first, int before, int count) {
  // The offset 0 is the start record and a negative one a failed search, so both are refused. The
  // run of count records from first is to land directly in front of the record at before.
  if (first <= 0 || before <= 0 || count <= 0) return FALSE;
  BYTE* st = Stream(this, row);
  if (!st) return FALSE;
  // Only whole records of the used part move, and never the stream's start or end record.
  bool firstFound = false, beforeFound = false;
  // runEnd stays at -1 when the stream ends before count records were seen, and the move is then
  // refused. The walk goes on after the run, since before may lie on either side of it.
  int runEnd = -1, counted = 0;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) return FALSE;
    if (off == first) firstFound = true;
    if (off == before) beforeFound = true;
    if (firstFound && counted < count) {
      if (Tag(r, "sbeg") || Tag(r, "send")) return FALSE;
      ++counted;
      if (counted == count) runEnd = off + r[rec::kSize];
    }
  }
  if (!firstFound || !beforeFound || runEnd < 0) return FALSE;
  BYTE* base = st + stv::kRecords;
  // Moving toward the start swaps two adjoining blocks. With records at 100 (30 bytes), 130 (40)
  // and 170 (20), moving the last in front of the first puts it at 100 and the others at 120 and
  // 150.
  if (before < first) return RotateBytes(base + before, first - before, runEnd - first) ? TRUE : FALSE;
  if (before >= runEnd) {
    // In front of the record right behind the run is where the run already stands.
    // RepositionRecord relies on this FALSE to report that nothing moved.
    if (before == runEnd) return FALSE;
    return RotateBytes(base + first, runEnd - first, before - runEnd) ? TRUE : FALSE;
  }
  return FALSE;  // inside the run
}

int CKVXScore::ClearStaveMarks(int row, RECT* out) {
  // The result is one more than the number of symbols whose boxes went into the area, so it is 1
  // when there were none. The area is in page coordinates.
  BYTE* st = Stream(this, row);
  RECT area{0, 0, 0, 0};
  int count = 0;
  if (st) {
    CStaveDrawContext ctx;
    ctx.Init(this, row, nullptr);
    for (int off = 0; off >= 0; off = NextOffset(st, off)) {
      BYTE* r = At(st, off);
      if (!r) break;
      if (!StaveRecord::IsMarked(r)) continue;
      StaveRecord::SetMarked(r, false);
      // These records lose their mark like the others but add nothing to the area or the count.
      if (r[3] == '~' || r[3] == '^' || Tag(r, "vrte")) continue;
      Join(&area, Moved(BoxOf(r), POINT{ctx.nLeft, ctx.nTop}));
      ++count;
    }
  }
  m_nMarkCount = 0;
  if (out) *out = area;
  return count + 1;
}

int CKVXScore::MarkCurveNotes(int row, int offset, RECT* out) {
  // The count restarts here although marks already on the stave stay set, so callers run
  // ClearStaveMarks first. A tie marks its notes' "not~" records, a slur the "vrte" columns under
  // it and their stems.
  m_nMarkCount = 0;
  BYTE* st = Stream(this, row);
  const BYTE* curve = At(st, offset);
  RECT area{0, 0, 0, 0};
  int count = 0;
  if (curve) {
    CStaveDrawContext ctx;
    ctx.Init(this, row, nullptr);
    const POINT o{ctx.nLeft, ctx.nTop};
    if (Tag(curve, "tieb") || Tag(curve, "tie-")) {
      const int id = RdW(curve, 16);
      int note = -1, column = -1;
      for (int off = 0; off >= 0; off = NextOffset(st, off)) {
        BYTE* r = At(st, off);
        if (!r) break;
        if (IsColumn(r)) column = off;
        if (Tag(r, "not~")) note = off;
        if ((Tag(r, "tieb") || Tag(r, "tie-")) && RdW(r, 16) == id) {
          // A note that is already marked is left out, so that m_nMarkCount does not count it
          // twice when both records stand behind the same note.
          if (note >= 0 && !StaveRecord::IsMarked(At(st, note))) {
            StaveRecord::SetMarked(At(st, note), true);
            ++m_nMarkCount;
          }
          if (column >= 0) {
            Join(&area, Moved(BoxOf(At(st, column)), o));
            ++count;
          }
          // The walk stops at the first end half with this identifier, so a later tie that uses it
          // again is left alone.
          if (Tag(r, "tie-")) break;
        }
      }
    } else if (Tag(curve, "slur")) {
      const int from = GetSlurStartX(row, offset), to = GetSlurEndX(row, offset);
      bool inColumn = false;
      for (int off = 0; off >= 0; off = NextOffset(st, off)) {
        BYTE* r = At(st, off);
        if (!r) break;
        if (IsColumn(r)) {
          const RECT b = BoxOf(r);
          const int x = b.left + Half(r);
          // A column counts as under the slur by its x, not by its place in the stream. A "grcn"
          // column clears the flag, so neither it nor its stem is marked.
          inColumn = Tag(r, "vrte") && x >= from && x <= to;
          if (inColumn) {
            StaveRecord::SetMarked(r, true);
            ++m_nMarkCount;
            Join(&area, Moved(b, o));
            ++count;
          }
        } else if (Tag(r, "stem") && inColumn) {
          StaveRecord::SetMarked(r, true);
          ++m_nMarkCount;
        } else if (!IsColumnMember(r)) {
          // Any record that is not a member closes the column, so a stem further on is not taken
          // for part of it.
          inColumn = false;
        }
      }
    }
  }
  if (out) *out = area;
  return count + 1;
}

BOOL CKVXScore::BeginShapeDrag(int x, int y, RECT* area, CStaveDrawContext* ctx) {
  // The edit state is 0 when the mode is off, 1 when ready, 2 when a whole symbol is held and 3
  // when one of its handles is. The three walks below run in order of precedence and stop at the
  // first hit.
  if (m_nShapeEditState == 0) return FALSE;
  m_ptDrag = POINT{x, y};
  m_nShapeEditState = 1;
  m_nDragHandle = m_nDragKind = -1;
  BYTE* st = Stream(this, 0);
  if (!st) return FALSE;
  const POINT o = GetStaveOrigin(0);
  const POINT p{x, y};
  // Unscaling keeps the catching distance the same on the screen at any zoom. Without a zoom, the
  // 3 is used as layout units.
  const int tol = ctx && ctx->pZoom ? ctx->pZoom->Unscale(kHandlePixels) : kHandlePixels;
  const int space = ctx ? ctx->nSpace : 0;
  int grabbed = -1;

  // Curves and their handles first.
  for (int off = 0; off >= 0 && grabbed < 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (!IsCurve(r)) continue;
    const bool slur = Tag(r, "slur");
    // A slur offers all four points. A tie offers its two inner ones alone, since its ends follow
    // from the notes' centres when the curve is renewed.
    for (int i = slur ? 0 : 1; i <= (slur ? 3 : 2); ++i) {
      const POINT c = CurvePoint(r, i);
      if (Near(p, c.x + o.x, c.y + o.y, tol)) {
        m_nShapeEditState = 3;
        m_nDragHandle = i;
        break;
      }
    }
    // The box is a cheap first test before the curve is sampled. Without a context there is no
    // scale to compare in, so then just the handles can be caught.
    if (m_nShapeEditState != 3 && Inside(p, Moved(BoxOf(r), o)) && ctx) {
      // The distance from the drawn curve, in device pixels.
      POINT pts[4];
      for (int i = 0; i < 4; ++i) {
        const POINT c = CurvePoint(r, i);
        pts[i] = POINT{ctx->nDevLeft + ctx->ScaleX(c.x), ctx->nDevTop + ctx->ScaleY(c.y)};
      }
      const POINT dp{ctx->nDevLeft + ctx->ScaleX(x - o.x), ctx->nDevTop + ctx->ScaleY(y - o.y)};
      const int w = ctx->nDevLineWidth;
      // A slur is taken a quarter wider than the line and a tie a quarter narrower. For a line
      // width of 4 the slur gets 5, q = 6 and a tolerance of 12, the tie 3, q = 3 and 6. At width
      // 1 both have q = 1 and fall back to 4.
      const int w2 = slur ? w + w / 4 : w - w / 4;
      const int q = (5 * w2) / 4;
      if (HitTestCurve(dp, pts, q < 2 ? 4 : 2 * q)) m_nShapeEditState = 2;
    }
    if (m_nShapeEditState >= 2) {
      grabbed = off;
      m_nDragKind = slur ? kKindSlur : kKindTie;
      RECT a1, a2;
      // The old marks go before the new ones are set, as MarkCurveNotes restarts the count. Both
      // areas are joined so that the notes losing their marks are redrawn too.
      ClearStaveMarks(0, &a1);
      MarkCurveNotes(0, off, &a2);
      Join(area, a1);
      Join(area, a2);
    }
  }

  // Then the symbols; a stem grabs the chord column before it.
  int column = -1;
  for (int off = 0; off >= 0 && grabbed < 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    char tag[5];
    StaveRecord::GetTagString(r, tag);
    if (IsColumn(r)) column = off;
    int kind = -1;
    bool boxTest = false;
    const RECT b = Moved(BoxOf(r), o);
    if (SymbolTableT2().Find(tag, -1) >= 0 || SymbolTableT1().Find(tag, -1) >= 0) {
      const CSymbolCodeTable& t = SymbolTableT2().Find(tag, -1) >= 0 ? SymbolTableT2() : SymbolTableT1();
      // The first table holding the tag decides, T2 before T1. The kind is then the symbol's
      // palette id, not one of the constants above.
      kind = t.GetEntry(t.Find(tag, -1)).nPaletteId;
      boxTest = true;
    } else if (Tag(r, "dyna")) {
      RECT h = b;
      // After the swap h.left is the tip's x and h.right the open end's, whichever way the hairpin
      // points. Handle 0 is the upper open end, 1 the tip and 2 the lower open end.
      if (r[18] != 1) std::swap(h.left, h.right);
      const int m = (h.top + h.bottom) / 2;
      const int near2 = ctx && ctx->pZoom ? ctx->pZoom->Unscale(2) : 2;
      if (Near(p, h.right, h.top, tol)) {
        m_nDragHandle = 0;
      } else if (Near(p, h.left, m, tol)) {
        m_nDragHandle = 1;
      } else if (Near(p, h.right, h.bottom, tol)) {
        m_nDragHandle = 2;
      }
      if (m_nDragHandle >= 0) {
        m_nShapeEditState = 3;
      } else if (Inside(p, b) && h.right != h.left) {
        // Within reach of either line from the tip to the open end.
        for (int end : {h.top, h.bottom}) {
          // t is the way from the tip to the open end. With the tip at (100, 50) and the upper end
          // at (200, 40), x = 150 gives t = 0.5 and a line height of 45, so with near2 at 2 a
          // press from 43 to 47 holds the hairpin. The test above keeps the divisor from being
          // zero.
          const double t = static_cast<double>(p.x - h.left) / (h.right - h.left);
          const double ly = m + t * (end - m);
          if (t >= 0 && t <= 1 && std::abs(p.y - ly) <= near2) m_nShapeEditState = 2;
        }
      }
      if (m_nShapeEditState >= 2) {
        grabbed = off;
        m_nDragKind = kKindHairpin;
      }
      continue;
    } else if (Tag(r, "pedd")) {
      kind = kKindPedal;
      boxTest = true;
    } else if (Tag(r, "tril")) {
      // The handles sit half a space above the bottom of the box, at its left and right edges.
      const int ty = b.bottom - space / 2;
      if (Near(p, b.left, ty, tol))
        m_nDragHandle = 0;
      else if (Near(p, b.right, ty, tol))
        m_nDragHandle = 1;
      if (m_nDragHandle >= 0)
        m_nShapeEditState = 3;
      else if (Inside(p, b))
        m_nShapeEditState = 2;
      if (m_nShapeEditState >= 2) {
        grabbed = off;
        m_nDragKind = kKindTrill;
      }
      continue;
    } else if (Tag(r, "tupl") || Tag(r, "beam")) {
      // An end of a tuplet bracket (not with square brackets, which have no handles) or of a beam, within the
      // square of one space around the point.
      const bool tuplet = Tag(r, "tupl");
      if (tuplet && (NotationOptions() & 0x02)) continue;
      // The rectangle holds two points, not a sorted box: left and top are the first end, right
      // and bottom the second. Its top may therefore lie below its bottom.
      RECT ends{};
      if (tuplet) {
        GetTupletBracketBox(0, off, &ends, ctx);
      } else if (GetBeamBox(0, off, &ends, ctx, FALSE, FALSE) == -1) {
        continue;
      }
      const int reach = space / 2;
      if (Near(p, ends.left + o.x, ends.top + o.y, reach))
        m_nDragHandle = 0;
      else if (Near(p, ends.right + o.x, ends.bottom + o.y, reach))
        m_nDragHandle = 1;
      if (m_nDragHandle >= 0) {
        grabbed = off;
        m_nDragKind = tuplet ? kKindBracketEnd : kKindBeamEnd;
        m_nShapeEditState = 3;
      }
      continue;
    } else if (Tag(r, "stem") && column >= 0) {
      RECT sb = b;
      // When byte 20 is set, the stem's box loses two spaces (one behind a "grcn" column) at its
      // top or its bottom, as the bits of byte 18 tell, so a press in that part does not grab the
      // chord.
      if (r[20]) {
        const int cut = (Tag(At(st, column), "grcn") ? 1 : 2) * space;
        if (r[18] & 0x08)
          sb.top += cut;
        else if (r[18] & 0x04)
          sb.bottom -= cut;
      }
      if (Inside(p, sb)) {
        grabbed = column;
        m_nDragKind = kKindChord;
        m_nShapeEditState = 2;
        Join(area, Moved(BoxOf(At(st, column)), o));
      }
      continue;
    } else {
      static const struct {
        const char* tag;
        int kind;
      } kBoxed[] = {{"text", kKindText},      {"dyns", kKindDynamic},   {"temp", kKindTempoWord},
                    {"temk", kKindTempoMark}, {"guch", kKindChordName}, {"repe", kKindRepeat},
                    {"clef", kKindClef},      {"barl", kKindBarline},   {"tmsg", kKindTime},
                    {"kysg", kKindKey}};
      for (const auto& k : kBoxed)
        if (Tag(r, k.tag)) kind = k.kind;
      boxTest = kind >= 0;
    }
    if (boxTest) {
      Join(area, b);
      if (Inside(p, b)) {
        grabbed = off;
        m_nDragKind = kind;
        m_nShapeEditState = 2;
      }
    }
  }

  // Last, a tuplet by its box.
  for (int off = 0; off >= 0 && grabbed < 0; off = NextOffset(st, off)) {
    // A tuplet's box can cover other symbols, so it is tried when nothing else was hit. It is then
    // moved as a whole, while its bracket ends were handled in the walk before.
    const BYTE* r = At(st, off);
    if (!r) break;
    if (Tag(r, "tupl") && Inside(p, Moved(BoxOf(r), o))) {
      grabbed = off;
      m_nDragKind = kKindTuplet;
      m_nShapeEditState = 2;
    }
  }

  // Everything set while testing is undone, so the next press starts with no handle and no kind.
  if (grabbed < 0) {
    m_nShapeEditState = 1;
    m_nDragHandle = m_nDragKind = -1;
    return FALSE;
  }
  // The undo step opens before the drag is set: while a drag runs, opening and closing steps do nothing.
  BeginUndoStep(m_nDragKind == kKindBarline ? kBarlineUndo : kStaveUndo);
  m_nDragRecord = grabbed;
  // CheckDragLimits needs the box from before the drag, for symbols that overlapped a neighbour
  // from the start.
  m_rcDragStart.FromRect(BoxOf(At(st, grabbed)));
  return TRUE;
}

int CKVXScore::CheckDragLimits(int* correction) {
  // Returns 1 when the record may stay where its box now is, else 0 with the signed distance in x
  // that brings it back. It reads the stored box, so callers write the trial position into the
  // record first.
  BYTE* st = Stream(this, 0);
  const BYTE* g = At(st, m_nDragRecord);
  if (!g) return 1;
  RECT staveRect;
  if (!GetStaveRect(0, &staveRect)) return 1;
  const int width = staveRect.right - staveRect.left;
  const RECT b = BoxOf(g);
  auto fail = [&](int c) {
    if (correction) *correction = c;
    return 0;
  };
  const bool between = IsColumn(g) || Tag(g, "tmsg") || Tag(g, "kysg") || (Tag(g, "clef") && !(g[16] & 0x80));
  if (between) {
    int before = -1, after = -1;
    bool past = false, members = false;
    for (int off = 0; off >= 0; off = NextOffset(st, off)) {
      const BYTE* r = At(st, off);
      if (!r) break;
      if (off == m_nDragRecord) {
        // The records right behind the grabbed one belong to it and are skipped, so that a chord
        // is not limited by its own stem or beam.
        past = members = true;
        continue;
      }
      if (members && IsColumnMember(r)) continue;
      members = false;
      if (!IsChordLike(r)) continue;
      if (!past) {
        before = off;
      } else {
        after = off;
        break;
      }
    }
    if (before >= 0) {
      const RECT n = BoxOf(At(st, before));
      // The symbol is put one unit behind its neighbour, but not further right than where the drag
      // began. With the neighbour's right edge at 100 and the box dragged to 95, a start at 120
      // gives +6 (left edge 101), while a start at 98, already overlapping, gives +3 and so 98
      // again.
      if (n.right >= b.left)
        return fail(n.right + 1 > m_rcDragStart.left ? m_rcDragStart.left - b.left : n.right + 1 - b.left);
    }
    if (after >= 0) {
      const RECT n = BoxOf(At(st, after));
      // The same on the other side: a neighbour starting at 200, a right edge dragged to 205 and a
      // start at 190 give -6, so the right edge ends at 199.
      if (n.left <= b.right)
        return fail(n.left - 1 < m_rcDragStart.right ? m_rcDragStart.right - b.right : n.left - 1 - b.right);
    }
  }
  if (between || Tag(g, "text")) {
    // For these records the left edge alone has to stay on the stave; the right edge may stick
    // out.
    if (b.left < 0) return fail(-b.left);
    if (b.left > width - 1) return fail(width - 1 - b.left);
    return 1;
  }
  if (Tag(g, "barl")) {
    // A barline is held by its own x, the left edge plus the half width, so part of its box may
    // lie outside the stave.
    const int x = b.left + Half(g);
    if (x < 0) return fail(-x);
    if (x > width - 1) return fail(width - 1 - x);
    return 1;
  }
  if (b.left < 0) return fail(-b.left);
  if (b.right >= width) return fail(width - 1 - b.right);
  return 1;
}

int CKVXScore::TrackDrag(int x, int y, RECT* area, CStaveDrawContext*) {
  // Returns 1 when something was changed and has to be redrawn. m_ptDrag is the point that the
  // next distance is measured from. For a whole symbol it moves by the distance really covered, so
  // a symbol stopped by the limits waits until the pointer is back at it.
  if (!IsDragging()) return 0;
  BYTE* st = Stream(this, 0);
  BYTE* r = At(st, m_nDragRecord);
  if (!r) return 0;
  const POINT o = GetStaveOrigin(0);
  int dx = x - m_ptDrag.x, dy = y - m_ptDrag.y;
  RECT b = BoxOf(r);
  // A move held back by the limits: the box is tried at the new place, then put back.
  auto limited = [&](int mx, int my) {
    // CheckDragLimits reads the box from the record, hence the write and the restore around the
    // call. The result is the correction to add to the wanted dx.
    SetBoxOf(r, Moved(b, POINT{mx, my}));
    int c = 0;
    const int ok = CheckDragLimits(&c);
    SetBoxOf(r, b);
    return ok ? 0 : c;
  };
  int kind = m_nDragKind;
  if (SymbolTableT1().FindByPaletteId(kind) >= 0 || SymbolTableT2().FindByPaletteId(kind) >= 0) kind = kKindPedal;
  if (kind == kKindPedal && m_nDragKind != kKindPedal) kind = kKindPedal;

  switch (kind) {
    case kKindChord: {
      dx += limited(dx, 0);
      if (dx == 0) return 0;
      for (int off = m_nDragRecord; off >= 0; off = NextOffset(st, off)) {
        BYTE* m = At(st, off);
        if (!m) break;
        if (off != m_nDragRecord && !IsColumnMember(m)) break;
        // The column and its stem shift as a whole, and the chord keeps its height, as dy is not
        // used.
        if (off == m_nDragRecord || Tag(m, "stem")) {
          const RECT mb = Moved(BoxOf(m), POINT{dx, 0});
          SetBoxOf(m, mb);
          Join(area, Moved(mb, o));
        } else if (Tag(m, "beam")) {
          RECT mb = BoxOf(m);
          // The "beam" record stands with the group's first chord, so just the left end follows
          // this column and the right end stays.
          mb.left += dx;
          SetBoxOf(m, mb);
          Join(area, Moved(mb, o));
        } else if (Tag(m, "bea~") && m[11] + 1 >= m[10]) {
          // The group's last member carries the right end of the group's beam.
          const int id = RdW(m, 8);
          // The group's "beam" record stands behind an earlier column, so it is looked up from the
          // stream's start by its identifier. With four members in byte 10, the member with index
          // 3 in byte 11 gets here.
          for (int b2 = 0; b2 >= 0; b2 = NextOffset(st, b2)) {
            BYTE* beam = At(st, b2);
            if (!beam) break;
            if (Tag(beam, "beam") && RdW(beam, 16) == id) {
              RECT bb = BoxOf(beam);
              bb.right += dx;
              SetBoxOf(beam, bb);
              Join(area, Moved(bb, o));
              break;
            }
          }
        }
      }
      m_ptDrag.x += dx;
      return 1;
    }
    case kKindBeamEnd: {
      if (m_nShapeEditState != 3 || dy == 0) return 0;
      CStaveDrawContext c;
      c.Init(this, 0, nullptr);
      RECT line{};
      const int result = GetBeamBox(0, m_nDragRecord, &line, &c, FALSE, FALSE);
      if (result == -1) return 0;
      (m_nDragHandle == 0 ? line.top : line.bottom) += dy;
      st = Stream(this, 0);
      r = At(st, m_nDragRecord);
      // Zero is kept for a height that was not set, so an end dragged to exactly 0 is stored as
      // -1, one unit off.
      WrW(r, 20, line.top ? line.top : -1);
      WrW(r, 22, line.bottom ? line.bottom : -1);
      // The box keeps telling which way the line runs, for readers of the box alone.
      r[19] = static_cast<BYTE>((r[19] & ~0x30) | (line.top > line.bottom ? 0x20 : 0) |
                                (line.top < line.bottom ? 0x10 : 0));
      SeekChordOfRecord(0, m_nDragRecord);
      FitStemsToBeamLine(m_nDragRecord, line);
      // The pointers are fetched again after the calls that work on the stream, before the record
      // is written to.
      st = Stream(this, 0);
      r = At(st, m_nDragRecord);
      // The stack of beams hangs from the line on the heads' side.
      RECT nb{line.left, std::min(line.top, line.bottom), line.right, std::max(line.top, line.bottom)};
      const int stack = 2 * PercentOf(13, c.nHeight);
      if (result & 0x08)
        nb.bottom += stack;
      else
        nb.top -= stack;
      SetBoxOf(r, nb);
      RECT shown = Moved(nb, o);
      // One more space above and below goes into the area to redraw, though not into the stored
      // box.
      shown.top -= c.nSpace;
      shown.bottom += c.nSpace;
      Join(area, shown);
      m_ptDrag = POINT{x, y};
      return 1;
    }
    case kKindBracketEnd: {
      if (m_nShapeEditState != 3 || dy == 0) return 0;
      CStaveDrawContext c;
      c.Init(this, 0, nullptr);
      RECT ends{};
      GetTupletBracketBox(0, m_nDragRecord, &ends, &c);
      (m_nDragHandle == 0 ? ends.top : ends.bottom) += dy;
      r = At(Stream(this, 0), m_nDragRecord);
      WrW(r, 20, ends.top ? ends.top : -1);
      WrW(r, 22, ends.bottom ? ends.bottom : -1);
      // The number sits on the far side of the bracket from the notes.
      RECT nb{b.left, std::min(ends.top, ends.bottom), b.right, std::max(ends.top, ends.bottom)};
      // Bit 7 of byte 29 tells the side. The number's side gets a whole stave height and the other
      // side one space.
      if (r[29] & 0x80) {
        nb.top -= c.nSpace;
        nb.bottom += c.nHeight;
      } else {
        nb.top -= c.nHeight;
        nb.bottom += c.nSpace;
      }
      SetBoxOf(r, nb);
      Join(area, Moved(b, o));
      Join(area, Moved(nb, o));
      m_ptDrag = POINT{x, y};
      return 1;
    }
    case kKindTie:
    case kKindSlur: {
      POINT pts[4];
      for (int i = 0; i < 4; ++i) pts[i] = CurvePoint(r, i);
      RECT a0;
      // The marks are taken off before the points change and set again afterwards, because the
      // chords under a slur depend on its current ends.
      ClearStaveMarks(0, &a0);
      Join(area, a0);
      if (m_nShapeEditState == 2) {
        if (dy == 0) return 0;
        // A curve held as a whole moves up or down; its ends keep their x.
        for (POINT& q : pts) q.y += dy;
        b.top += dy;
        b.bottom += dy;
      } else {
        const int h = m_nDragHandle;
        if (h < 0 || h > 3) return 0;
        pts[h].x += dx;
        pts[h].y += dy;
        // An end takes its neighbouring control point along, so the curve leaves that end in the
        // same direction as before.
        if (h == 0) {
          pts[1].x += dx;
          pts[1].y += dy;
        } else if (h == 3) {
          pts[2].x += dx;
          pts[2].y += dy;
        }
        // P0 has to stay the left end. When the ends cross, the four points are reversed and the
        // handle number with them, 0 becoming 3 and 1 becoming 2, so that the pointer keeps hold
        // of the same point.
        if (pts[3].x < pts[0].x) {
          std::swap(pts[0], pts[3]);
          std::swap(pts[1], pts[2]);
          m_nDragHandle = 3 - h;
        }
        // The box encloses all four points, the control points included, and so the whole curve,
        // which cannot leave their hull.
        b = RECT{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
        for (const POINT& q : pts) {
          b.left = std::min<LONG>(b.left, q.x);
          b.right = std::max<LONG>(b.right, q.x);
          b.top = std::min<LONG>(b.top, q.y);
          b.bottom = std::max<LONG>(b.bottom, q.y);
        }
      }
      for (int i = 0; i < 4; ++i) SetCurvePoint(r, i, pts[i]);
      SetBoxOf(r, b);
      if (m_nShapeEditState == 3) {
        // GetSlurStartX reads the points from the record, so this has to follow the writes above.
        // The left edge plus the half width now gives the slur's start, the x RepositionRecord
        // sorts by.
        StaveRecord::SetHalfWidth(r, GetSlurStartX(0, m_nDragRecord) - b.left);
        if (Tag(r, "slur")) {
          const int id = RdW(r, 16);
          for (int off = 0; off >= 0; off = NextOffset(st, off)) {
            BYTE* e = At(st, off);
            if (!e) break;
            if (Tag(e, "slu-") && RdW(e, 16) == id) {
              // The end record gets the slur's new end x in the same way, for its own sorting.
              StaveRecord::SetHalfWidth(e, GetSlurEndX(0, m_nDragRecord) - BoxOf(e).left);
              break;
            }
          }
        }
      }
      RECT a1;
      MarkCurveNotes(0, m_nDragRecord, &a1);
      Join(area, a1);
      RECT moved = Moved(b, o);
      if (ObjectFramesShown()) {
        // With object frames shown, the area to redraw is widened by 30 units on both sides.
        moved.left -= 30;
        moved.right += 30;
      }
      Join(area, moved);
      m_ptDrag = POINT{x, y};
      return 1;
    }
    case kKindTrill: {
      if (m_nShapeEditState == 2) {
        dx += limited(dx, dy);
        if (dx == 0 && dy == 0) return 0;
        b = Moved(b, POINT{dx, dy});
      } else {
        if (dx == 0) return 0;
        CStaveDrawContext c;
        c.Init(this, 0, nullptr);
        const CGlyphMetrics gm(&c);
        int v[1];
        const int row = LookupColumnTable(r[18], g_ctTrills, v);
        (void)row;
        // The trill's glyph sets the least width. With a width of 12 and the right edge at 100, a
        // dragged left edge stops at 88.
        const int least = gm.GetBoxWidth(v[0]);
        if (m_nDragHandle == 0)
          b.left += dx;
        else
          b.right += dx;
        if (b.right < b.left) {
          // An end pulled past the other one swaps roles with it, and the handle changes so that
          // the pointer still holds the end it took.
          std::swap(b.left, b.right);
          m_nDragHandle = 1 - m_nDragHandle;
        }
        if (b.right - b.left < least) {
          // The end stops at the glyph's width from the other end.
          if (m_nDragHandle == 0) {
            dx -= (b.left - (b.right - least)) > 0 ? b.left - (b.right - least) : 0;
            b.left = b.right - least;
          } else {
            b.right = b.left + least;
          }
        }
      }
      SetBoxOf(r, b);
      Join(area, Moved(b, o));
      m_ptDrag = POINT{m_ptDrag.x + dx, m_ptDrag.y + dy};
      if (m_nShapeEditState == 3) m_ptDrag = POINT{x, y};
      return 1;
    }
    case kKindHairpin: {
      if (m_nShapeEditState == 2) {
        dx += limited(dx, dy);
        if (dx == 0 && dy == 0) return 0;
        b = Moved(b, POINT{dx, dy});
      } else {
        // The tip and the open end as the hairpin's kind puts them.
        const bool opensRight = r[18] == 1;
        int tip = opensRight ? b.left : b.right, open = opensRight ? b.right : b.left;
        int upper = b.top, lower = b.bottom;
        if (m_nDragHandle == 1) {
          // The tip moves sideways; its height follows as the middle between the two open ends.
          tip += dx;
        } else {
          open += dx;
          (m_nDragHandle == 0 ? upper : lower) += dy;
        }
        if (upper > lower) {
          // When an open end crosses the other, handles 0 and 2 trade places, so the same end
          // stays under the pointer.
          std::swap(upper, lower);
          m_nDragHandle = 2 - m_nDragHandle;
        }
        // A tip pulled past the open end turns the hairpin round: 1 becomes 2 and the reverse. The
        // handle number stays valid, as handles are counted from tip and open end, not from left
        // and right.
        if ((opensRight && tip > open) || (!opensRight && tip < open)) r[18] = opensRight ? 2 : 1;
        b = RECT{std::min(tip, open), upper, std::max(tip, open), lower};
      }
      SetBoxOf(r, b);
      Join(area, Moved(b, o));
      m_ptDrag = m_nShapeEditState == 2 ? POINT{m_ptDrag.x + dx, m_ptDrag.y + dy} : POINT{x, y};
      return 1;
    }
    case kKindBarline: {
      dx += limited(dx, 0);
      if (dx == 0) return 0;
      // This x is stored apart from the box and is not written during the drag, so each movement
      // finds the matching barlines by the same value although their boxes have moved.
      const int stored = RdS(r, 18);
      ScoreRoot* s = Current();
      // Walking the system's staves is done with cursor 3, a copy, so cursor 0 stays on the
      // grabbed stave. The grabbed barline is moved by the loop like the others, not on its own.
      if (CopyCursorPosition(3, 0, LEVEL_SYSTEM)) {
        const int staves = static_cast<int>(GetStaveCount(s, 3));
        for (int k = 0; k < staves; ++k) {
          if (LOWORD(SelectStave(s, 3, k)) == 0) continue;
          const int bar = CStaveWalker(this, 3).FindBarlineAtX(stored);
          BYTE* br = Record(this, 3, bar);
          if (!br) continue;
          const RECT nb = Moved(BoxOf(br), POINT{dx, 0});
          SetBoxOf(br, nb);
          Join(area, Moved(nb, GetStaveOrigin(3)));
        }
      }
      m_ptDrag.x += dx;
      return 1;
    }
    case kKindClef:
    case kKindTime:
    case kKindKey:
    case kKindTuplet:
    case kKindRepeat:
    case kKindDynamic:
    case kKindTempoWord:
    case kKindTempoMark:
    case kKindText:
    case kKindChordName:
    case kKindPedal: {
      if (m_nShapeEditState != 2) return 0;
      // Clefs, time and key signs slide along the stave, and a tuplet moves up or down with its
      // notes fixed below or above.
      if (kind == kKindClef || kind == kKindTime || kind == kKindKey) dy = 0;
      if (kind == kKindTuplet) dx = 0;
      if (dx == 0 && dy == 0) return 0;
      // The new box is stored first because CheckDragLimits judges the stored one; the correction
      // is applied afterwards.
      SetBoxOf(r, Moved(b, POINT{dx, dy}));
      int c = 0;
      if (!CheckDragLimits(&c)) {
        if (kind == kKindText) {
          // A text stays under the pointer and the correction goes into its half width, so that
          // its x remains on the stave. With the left edge at -5 the correction is 5, and left
          // plus half width is where it would be for a left edge of 0.
          StaveRecord::SetHalfWidth(r, Half(r) + c);
        } else {
          SetBoxOf(r, Moved(BoxOf(r), POINT{c, 0}));
          dx += c;
        }
      }
      if (kind == kKindTuplet) {
        for (int at : {20, 22}) {
          const int v = RdS(r, at);
          // A height of 0 is not the bracket's own and stays so. Own heights shift with the box,
          // and one that lands on 0 becomes -1 to remain its own.
          if (v == 0) continue;
          const int nv = v + dy;
          WrW(r, at, static_cast<WORD>(nv == 0 ? -1 : nv));
        }
      }
      Join(area, Moved(BoxOf(r), o));
      m_ptDrag = POINT{m_ptDrag.x + dx, m_ptDrag.y + dy};
      return 1;
    }
    default:
      return 0;
  }
}

int CKVXScore::EndDrag(RECT* area) {
  if (!IsDragging()) return 0;
  BYTE* st = Stream(this, 0);
  const BYTE* r = At(st, m_nDragRecord);
  const POINT o = GetStaveOrigin(0);
  RECT a{0, 0, 0, 0};
  if (r) {
    switch (m_nDragKind) {
      case kKindChord:
        m_nShapeEditState = 1;
        // The chord is laid out and its run put in order here; the area handed back stays empty
        // for this kind.
        ApplyChordMove();
        break;
      case kKindTie:
      case kKindSlur: {
        const POINT p0 = CurvePoint(r, 0), p3 = CurvePoint(r, 3);
        a = RECT{GetSlurStartX(0, m_nDragRecord) + o.x, std::min(p0.y, p3.y) + o.y, GetSlurEndX(0, m_nDragRecord) + o.x,
                 std::max(p0.y, p3.y) + o.y};
        ClearStaveMarks(0, nullptr);
        break;
      }
      case kKindBarline: {
        const RECT b = BoxOf(r);
        // The barline's area is a single point, its left edge at the top of the stave.
        a = RECT{b.left + o.x, o.y, b.left + o.x, o.y};
        break;
      }
      case kKindBeamEnd:
      case kKindBracketEnd:
        // The layout runs over the group, so the box is read through a newly fetched stream
        // afterwards.
        DropGroupEnd(this, m_nDragRecord, m_nDragKind == kKindBeamEnd);
        a = Moved(BoxOf(At(Stream(this, 0), m_nDragRecord)), o);
        break;
      default:
        a = Moved(BoxOf(r), o);
        break;
    }
  }
  if (area) *area = a;
  // The drag ends before the step closes: closing does nothing while a drag runs.
  m_nDragRecord = -1;
  m_nShapeEditState = 1;
  m_nDragHandle = m_nDragKind = -1;
  EndUndoStep(TRUE);
  return 1;
}

int CKVXScore::RepositionRecord(int row, int offset, int partner, BOOL bMidiSync) {
  // Sorts one record into its place by x. The result is its new offset, 0 when it did not move or
  // could not, and -1 for the dependent '~' and '^' records, which have no place of their own.
  BYTE* st = Stream(this, row);
  const BYTE* r = At(st, offset);
  if (!r) return 0;
  int x;
  if (Tag(r, "ped^")) {
    const BYTE* p = At(st, partner);
    if (!p) return 0;
    // A "ped^" record keeps its x relative to its partner's left edge. The partner offset is used
    // for this tag alone, so other callers may pass -1.
    x = RdS(r, 8) + BoxOf(p).left;
  } else if (r[3] == '~' || r[3] == '^') {
    return -1;
  } else if (r[3] == '-' && !Tag(r, "slu-")) {
    // The end record of a range sorts by its right edge. "slu-" is the exception, as its end x is
    // held in left edge plus half width.
    x = BoxOf(r).right;
  } else {
    x = BoxOf(r).left + Half(r);
  }
  // A slur starts at its first chord column's left edge, which is also that column's x: it goes in front of a
  // record at its own x, or the next curve renewal would no longer see the column under the slur.
  const bool slurStart = Tag(r, "slur");
  int before = -1;
  bool leading = true;
  for (int off = NextOffset(st, 0); off >= 0; off = NextOffset(st, off)) {
    const BYTE* c = At(st, off);
    if (!c || Tag(c, "send")) {
      before = off;
      break;
    }
    if (off == offset) continue;
    // The signs at the stave's start are passed over whatever their x, so nothing is sorted in
    // front of them.
    if (leading && (Tag(c, "clef") || Tag(c, "kysg") || Tag(c, "tmsg") || Tag(c, "barl"))) continue;
    leading = false;
    // Skipping the members keeps a record from being put between a chord column and what belongs
    // to it.
    if (IsColumnMember(c)) continue;
    if (c[3] == '~' || c[3] == '^') continue;
    const int cx = BoxOf(c).left + Half(c);
    if (cx > x || (slurStart && cx == x)) {
      before = off;
      break;
    }
  }
  if (before < 0 || before == offset) return 0;
  // The size is read before the move, since r points at whatever lies there afterwards.
  const int size = r[rec::kSize];
  // A record already in order finds the one right behind it as its target, which MoveRecordRun
  // refuses, so the result is 0 and no conversion is run.
  if (!MoveRecordRun(row, offset, before, 1)) return 0;
  if (bMidiSync) {
    ScoreRoot* s = Current();
    ScoreConverter().ConvertStave(m_pWorkspace, s, row, static_cast<int>(GetStaveIndex(s, row)),
                                  static_cast<int>(GetSystemIndex(s, row)), static_cast<int>(GetPageIndex(s, row)),
                                  static_cast<int>(GetScorePartIndex(s, row)));
  }
  // Moving toward the end closes the gap left behind: a record of 30 bytes at 100 put in front of
  // 190 lands at 160. Moving toward the start it takes the target's own offset.
  return before > offset ? before - size : before;
}

int CKVXScore::ApplyChordMove() {
  // The steps depend on each other: the chord is laid out, the curves over it are renewed, its run
  // is moved, and last the slurs are sorted by their new ends. A failure in the first two returns
  // before any record has changed place.
  BYTE* st = Stream(this, 0);
  const BYTE* g = At(st, m_nDragRecord);
  if (!IsColumn(g)) return 0;
  const int column = m_nDragRecord;
  SeekChordOfRecord(0, column);
  if (LayoutChordColumn(column, 4) < 0) return 0;
  if (!RenewCurvesOverColumn(this, column)) return 0;
  st = Stream(this, 0);
  g = At(st, column);
  // The run: the column and the member records right behind it.
  int count = 1;
  for (int off = NextOffset(st, column); off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r || !IsColumnMember(r)) break;
    ++count;
  }
  const int cx = BoxOf(g).left + Half(g);
  int groupStart = -1;  // the last record that has a box, for a '^' record's offset
  auto xOf = [&](const BYTE* r) {
    // A '^' record stores its x as a distance from the left edge of the record it depends on,
    // taken to be the last one before it that is not a '^' record.
    if (r[3] == '^') return (groupStart >= 0 ? static_cast<int>(BoxOf(At(st, groupStart)).left) : 0) + RdS(r, 8);
    if (r[3] == '-') return static_cast<int>(BoxOf(r).right);
    return static_cast<int>(BoxOf(r).left) + Half(r);
  };
  int insert = -1;
  // behind is set once the walk has passed the column; mustGoBehind once a record there turned out
  // to lie left of it, so that the run has to move toward the end.
  bool behind = false, mustGoBehind = false;
  for (int off = NextOffset(st, 0); off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (off == column) {
      behind = true;
      continue;
    }
    if (Tag(r, "send")) {
      // Nothing further right was found, so the run goes to the very end, in front of the end
      // record.
      if (mustGoBehind) insert = off;
      break;
    }
    if (IsColumnMember(r)) continue;
    if (IsColumn(r)) {
      // The run stops at the next column at the latest, so the chords keep their order among
      // themselves.
      if (mustGoBehind) {
        insert = off;
        break;
      }
      continue;
    }
    if (r[3] == '~') continue;
    const int x = xOf(r);
    if (r[3] != '^') groupStart = off;
    if (!behind) {
      // A record in front of the column but to the right of it: with cx at 300 and records at 280
      // and 310, the run goes in front of the one at 310.
      if (x > cx) {
        insert = off;
        break;
      }
    } else if (!mustGoBehind) {
      // With cx at 300 and records behind at 290 and 320, the first sets the flag and the second
      // becomes the place to insert.
      if (x < cx) mustGoBehind = true;
    } else if (x >= cx) {
      insert = off;
      break;
    }
  }
  if (insert > 0 && MoveRecordRun(0, column, insert, count)) {
    ScoreRoot* s = Current();
    ScoreConverter().ConvertStave(m_pWorkspace, s, 0, static_cast<int>(GetStaveIndex(s, 0)),
                                  static_cast<int>(GetSystemIndex(s, 0)), static_cast<int>(GetPageIndex(s, 0)),
                                  static_cast<int>(GetScorePartIndex(s, 0)));
  }
  // The slurs sort by their curves' ends again; each is found afresh, as every move shifts offsets.
  st = Stream(this, 0);
  // Identifiers are collected instead of offsets, since the moves below would make stored offsets
  // wrong.
  std::vector<std::pair<bool, int>> slurs;  // (end record, identifier)
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (Tag(r, "slur") || Tag(r, "slu-")) slurs.emplace_back(Tag(r, "slu-"), RdW(r, 16));
  }
  for (const auto& [end, id] : slurs) {
    st = Stream(this, 0);
    for (int off = 0; off >= 0; off = NextOffset(st, off)) {
      const BYTE* r = At(st, off);
      if (!r) break;
      if (Tag(r, end ? "slu-" : "slur") && RdW(r, 16) == id) {
        // Slur records are moved without a conversion of the stave for each of them, and the
        // partner is not needed for their tags.
        RepositionRecord(0, off, -1, FALSE);
        break;
      }
    }
  }
  return 1;
}
