// Beam geometry: the outermost beam line of a group from its 'beam' record, the stems fitted to a line, and the
// end heights of a tuplet bracket for shape dragging.
#include <algorithm>
#include <vector>

#include "notation/chord_layout.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/note_entry.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// The group start of the beam attached to a stem group; -1 when none.
int BeamStartOfStem(const BYTE* st, int stem) {
  // A stem group holds either its own 'beam' record or a 'bea~' record that refers back to one.
  // The reference's word 8 is matched against word 16 of the 'beam' records from the start of the
  // stream, so the result may lie before this stem.
  const BYTE* s = At(const_cast<BYTE*>(st), stem);
  if (!Tag(s, "stem")) return -1;
  const int end = stem + StemGroupSize(s);
  for (int off = NextOffset(st, stem); off >= 0 && off < end; off = NextOffset(st, off)) {
    const BYTE* r = At(const_cast<BYTE*>(st), off);
    if (Tag(r, "beam")) return off;
    if (Tag(r, "bea~")) {
      const WORD id = RdW(r, 8);
      for (int k = 0; k >= 0; k = NextOffset(st, k))
        if (Tag(At(const_cast<BYTE*>(st), k), "beam") && RdW(At(const_cast<BYTE*>(st), k), 16) == id) return k;
      return -1;
    }
  }
  return -1;
}

}  // namespace

// The RECT is filled with a line, not a box: left and top are the left end, right and bottom the
// right end, so top may exceed bottom. The result holds the direction bits of the stem that
// carries the beam (0x08 up), or -1 when there is no line.
int CKVXScore::GetBeamBox(int row, int offset, RECT* out, CStaveDrawContext* ctx, BOOL bDevice, BOOL bStore) {
  BYTE* r = Record(this, row, offset);
  if (!Tag(r, "beam") || !out) return -1;
  int column = 0, stem = 0;
  FindChordOfRecord(row, offset, &column, &stem, nullptr);
  BYTE* st = Stream(this, row);
  if (stem <= 0 || !Tag(At(st, stem), "stem")) return -1;
  CStaveDrawContext own;
  if (!ctx) {
    own.Init(this, row, nullptr);
    ctx = &own;
  }
  r = At(st, offset);
  const bool grace = Tag(At(st, column), "grcn");
  const int H = bDevice ? ctx->nDevHeight : ctx->nHeight;
  const int thickness = PercentOf(grace ? 7 : 13, H), gap = PercentOf(grace ? 4 : 8, H);
  const int count = r[19] & 0x0f;
  const int result = At(st, stem)[18] & 0x0c;
  RECT box;
  StaveRecord::GetBox(r, &box);
  const int left = RdS(r, 20), right = RdS(r, 22);
  // Words 20 and 22 hold the end heights once a line has been stored; both zero means that none
  // is. That is why a height of 0 is written as -1 below.
  if (left || right) {
    box.top = left;
    box.bottom = right;
    if (bDevice) ctx->ScaleBoxToDevice(&box);
    *out = box;
    return result;
  }
  if (bDevice) ctx->ScaleBoxToDevice(&box);
  // LayoutBeam deepens the box by the stack of count beams; taking that off again leaves the line.
  // With thickness 13, gap 8 and count 2 the bottom edge rises by 34. The two formulas must stay
  // alike.
  if (result & 0x08) {
    box.bottom += gap - (thickness + gap) * count;
    // A slope under 1 in 1024 becomes level: over a width of 3000 a difference of 2 is dropped and
    // 3 stays.
    if (static_cast<long long>(box.bottom - box.top) * 1024 < box.right - box.left) box.bottom = box.top;
  } else {
    box.top += (thickness + gap) * count - gap;
    if (static_cast<long long>(box.bottom - box.top) * 1024 < box.right - box.left) box.top = box.bottom;
  }
  // 0x20 marks a line that rises to the right, whose left end is the lower one.
  if (r[19] & 0x20) std::swap(box.top, box.bottom);
  if (bStore) {
    WrW(r, 20, box.top ? box.top : -1);
    WrW(r, 22, box.bottom ? box.bottom : -1);
  }
  *out = box;
  return result;
}

int CKVXScore::GetChordBeamLine(CBeamCursor* cursor, RECT* out, CStaveDrawContext* ctx) {
  BYTE* st = Stream(this, 0);
  if (!cursor || !st || cursor->m_nStem < 0) return -1;
  const BYTE* stem = At(st, cursor->m_nStem);
  if (!Tag(stem, "stem") || !(stem[18] & 0x02)) return -1;
  const int beam = BeamStartOfStem(st, cursor->m_nStem);
  if (beam < 0) return -1;
  RECT line;
  if (GetBeamBox(0, beam, &line, ctx, FALSE, FALSE) == -1) return -1;
  if (out) *out = line;
  // These are the slope bits, so 0 is a valid answer for a level beam; -1 alone means no line.
  return Stream(this, 0)[stv::kRecords + beam + 19] & 0xf0;
}

int CKVXScore::FitStemsToBeamLine(int offset, const RECT& line) {
  BYTE* st = Stream(this, 0);
  if (!Tag(At(st, offset), "beam")) return -1;
  int column = 0, stem = 0;
  FindChordOfRecord(0, offset, &column, &stem, nullptr);
  const bool grace = Tag(At(st, column), "grcn");
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const int hw = CGlyphMetrics(&ctx).GetBoxWidth(grace ? 88 : 13);
  CBeamCursor cursor(this, 0, stem, -1);
  struct Member {
    int stem, column;
  };
  std::vector<Member> members;
  for (int s = cursor.First(grace ? "grcn" : "vrte"); s >= 0; s = cursor.Next())
    members.push_back(Member{s, cursor.m_nColumn});
  if (members.empty()) return -1;
  const bool firstDown = !(At(st, members.front().stem)[18] & 0x08);
  const bool lastDown = !(At(st, members.back().stem)[18] & 0x08);
  // The same x correction as in LayoutBeam, so both place a given stem at the same point of the
  // line.
  const int x1 = line.left + (firstDown ? 0 : ctx.nLineWidth);
  const int x2 = line.right - (lastDown ? ctx.nLineWidth : 0);
  for (const Member& m : members) {
    BYTE* s = At(st, m.stem);
    BYTE* c = At(st, m.column);
    const int y = InterpolateY(x1, line.top, x2, line.bottom, StaveRecord::GetStemX(s, hw, nullptr));
    const std::size_t edge = (s[18] & 0x08) ? rec::kBox + 2 : rec::kBox + 6;
    // The column's edge moves with the stem's, which keeps its margin: a stem bottom going from 80
    // to 92 takes a column bottom of 110 to 122.
    const int delta = y - RdS(s, edge);
    WrW(s, edge, y);
    if (c) WrW(c, edge, RdS(c, edge) + delta);
  }
  return offset;
}

int CKVXScore::GetTupletBracketBox(int row, int offset, RECT* out, CStaveDrawContext* ctx) {
  BYTE* r = Record(this, row, offset);
  if (!Tag(r, "tupl") || !out) return 0;
  CStaveDrawContext own;
  if (!ctx) {
    own.Init(this, row, nullptr);
    ctx = &own;
  }
  const int s = ctx->nSpace;
  const int n = CGlyphMetrics(ctx).GetBoxHeight(78, FALSE);
  const int style = NotationOptions() & 0x07;
  RECT box;
  StaveRecord::GetBox(r, &box);
  // Stored ends win over the style option, which no longer affects them.
  if (RdS(r, 20) || RdS(r, 22)) {
    box.top = RdS(r, 20);
    box.bottom = RdS(r, 22);
    *out = box;
    return 0;
  }
  const bool below = (r[29] & 0x80) != 0;
  // With a box of 100 to 160, s 10 and n 12, the ends below the stave become 110 and 143; style 1
  // then shifts them to 100 and 133.
  if (below) {
    box.bottom -= n + s / 2;
    // Style 2 gives a level line and returns before the store at the end, so it is worked out
    // again on the next call.
    if (style == 2) {
      box.top = box.bottom;
      *out = box;
      return 0;
    }
    box.top += s;
    if (r[19] & 0x20) std::swap(box.top, box.bottom);
    if (style == 1) {
      box.top -= s;
      box.bottom -= s;
    }
  } else {
    box.top += n + s / 2;
    if (style == 2) {
      box.bottom = box.top;
      *out = box;
      return 0;
    }
    box.bottom -= s;
    if (r[19] & 0x20) std::swap(box.top, box.bottom);
    if (style == 1) {
      box.top += s;
      box.bottom += s;
    }
  }
  WrW(r, 20, box.top ? box.top : -1);
  WrW(r, 22, box.bottom ? box.bottom : -1);
  *out = box;
  return 0;
}
