// Chord column layout: the boxes of rests, heads, stems, flags, dots and accidentals of every stem group of a
// column, the accidental grid, and the beam of a beamed group. Layout works in page units on cursor row 0.
#include "notation/chord_layout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "notation/chord_tables.h"
#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/note_entry.h"
#include "score/symbol_group.h"
#include "score/walkers.h"

using namespace notation_internal;

// Both ends give their exact height, and a vertical line gives y0 for an x off it, so there is no
// division by zero. Between (0, 10) and (100, 30) an x of 25 gives 10 + 20 * 25 / 100 = 15. An x
// beyond the ends extrapolates.
int InterpolateY(int x0, int y0, int x1, int y1, int x) {
  if (x == x1) return y1;
  if (x0 == x1 || x == x0) return y0;
  return y0 + static_cast<int>(static_cast<long long>(y1 - y0) * (x - x0) / (x1 - x0));
}

namespace {

RECT BoxOf(const BYTE* r) {
  RECT b;
  StaveRecord::GetBox(r, &b);
  return b;
}
// The flag, not an empty box, tells that a is unset: merging into a zeroed RECT would pull in the
// point 0, 0.
void Union(RECT& a, const RECT& b, bool& any) {
  if (!any) {
    a = b;
    any = true;
    return;
  }
  a.left = std::min(a.left, b.left);
  a.top = std::min(a.top, b.top);
  a.right = std::max(a.right, b.right);
  a.bottom = std::max(a.bottom, b.bottom);
}
bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The stems of a chord column, in stream order.
std::vector<int> StemsOf(const BYTE* st, int column) {
  std::vector<int> stems;
  const BYTE* c = At(const_cast<BYTE*>(st), column);
  const int end = column + ChordColumnSize(c);
  for (int off = NextOffset(st, column); off >= 0 && off < end; off = NextOffset(st, off))
    if (Tag(At(const_cast<BYTE*>(st), off), "stem")) stems.push_back(off);
  return stems;
}

}  // namespace

// Gives offsets rather than pointers, so they stay usable when the caller fetches the stream
// again. An empty result is how the callers tell a rest.
std::vector<int> NotesOf(const BYTE* st, int stem) {
  std::vector<int> notes;
  const BYTE* s = At(const_cast<BYTE*>(st), stem);
  if (!Tag(s, "stem") || (s[18] >> 4) == 0) return notes;
  const int end = stem + StemGroupSize(s);
  for (int off = NextOffset(st, stem); off >= 0 && off < end; off = NextOffset(st, off))
    if (Tag(At(const_cast<BYTE*>(st), off), "not~")) notes.push_back(off);
  return notes;
}

// ---------------------------------------------------------------------------------------------------------------
// Accidental grid.

CAccidentalGrid::CAccidentalGrid() { std::memset(m_cells, 0, sizeof m_cells); }

// The first note fixes the grid: its width is the column width and its right edge the reference,
// which puts it in column 1; columns count leftward. A head at 100 with width 10 sets the
// reference to 110, so a head at 110 falls in column 0 and one at 90 in column 2.
void CAccidentalGrid::AddNote(BYTE* note, int stemX, int headLeft, int headWidth) {
  if (!m_bReference) {
    m_bReference = true;
    m_nWidth = headWidth;
    m_nReference = headLeft + headWidth;
  }
  // Staves too small for a head give the grid no columns: nothing is placed by it.
  if (m_nWidth <= 0) return;
  const int c = (m_nWidth / 2 + m_nReference - headLeft) / m_nWidth;
  const int step = note[9];
  // A note outside the grid leaves no mark in it, and its accidental keeps the distance that the
  // caller stored before.
  if (c < 0 || c >= kColumns || step < 81 || step > 191) return;
  if (AccidentalGlyph(note[12], false) && m_nCount < kItems) {
    m_items[m_nCount] = Item{note, stemX, headLeft, c};
    // A nonzero cell is taken. Plain heads are entered too, because the accidental of another note
    // must not be put on them.
    m_cells[c][step - kFirstStep] = static_cast<BYTE>(0x80 + m_nCount + 1);
    ++m_nCount;
  } else {
    m_cells[c][step - kFirstStep] = 0x80;
  }
}

int CAccidentalGrid::PlaceItem(int i) {
  const Item& it = m_items[i];
  // The low three bits do not affect the reach. By default a sign blocks two steps either way;
  // 0x20 and 0x30 reach one step down instead of two, and 0xC0 one step each way.
  const int code = it.note[12] & ~0x07;
  int lo = -2, hi = 2;
  if (code == 0x20 || code == 0x30) lo = -1;
  if (code == 0xC0) lo = -1, hi = 1;
  const int step = it.note[9];
  // The search starts one column left of the head and takes the nearest column that is free over
  // the whole reach. Steps past the grid's edge count as free.
  for (int col = it.column + 1; col < kColumns; ++col) {
    bool free = true;
    for (int d = lo; d <= hi && free; ++d) {
      const int k = step + d - kFirstStep;
      if (k >= 0 && k < kSteps && m_cells[col][k]) free = false;
    }
    if (!free) continue;
    for (int d = lo; d <= hi; ++d) {
      const int k = step + d - kFirstStep;
      if (k < 0 || k >= kSteps) continue;
      m_cells[col][k] = 0x80;
      if (code == 0x30 && col + 1 < kColumns) m_cells[col + 1][k] = 0x40;
    }
    // This is the distance from the chord's x to the left edge of the chosen column. With x 100,
    // reference 110, width 10 and column 2 it is 100 + 20 - 110 = 10, one head width left of x.
    // The lines below adjust it by the kind of sign.
    int offset = it.stemX + col * m_nWidth - m_nReference;
    if (code == 0x20) offset -= m_nWidth / 8;
    if (code == 0x30) offset += m_nWidth / 2;
    if (it.note[12] & 0x04) offset += 2 * m_nWidth / 3;
    return offset;
  }
  return 0;
}

void CAccidentalGrid::PlaceRange() {
  // Works from the two ends inward: items 0 to 4 are placed as 0, 4, 1, 3, 2. Earlier ones find
  // more free columns, so this order decides which accidentals end up far out.
  int lo = m_nLow, hi = m_nHigh;
  bool fromLow = true;
  while (lo <= hi) {
    const int i = fromLow ? lo++ : hi--;
    const int offset = PlaceItem(i);
    // One that finds no free column keeps its simple position.
    if (offset > 0) m_items[i].note[13] = static_cast<BYTE>(std::min(offset, 255));
    fromLow = !fromLow;
  }
}

// Five items with a group size of 3 are placed as 0 to 2, then 3 and 4. A size below 1 places
// none, and the simple positions stay. m_nNext remembers what is done, so a second call takes up
// just the items added since.
void CAccidentalGrid::PlaceAll(int groupSize) {
  if (groupSize >= 1) {
    while (m_nNext < m_nCount) {
      m_nLow = m_nNext;
      m_nHigh = std::min(m_nNext + groupSize, m_nCount) - 1;
      PlaceRange();
      m_nNext = m_nHigh + 1;
    }
  }
  m_nNext = m_nCount;
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// The distance from this stave's top to the top of the stave below (0x10) or above (0x20), found through row 3;
// 0 (the note stays on its own stave) when there is no such stave.
int CrossStaffDistance(CKVXScore* score, int bit) {
  ScoreRoot* s = score->Current();
  const int index = static_cast<int>(GetStaveIndex(s, 0) & 0xffff);
  BYTE* sys = RowSystem(s, 0);
  const BYTE* own = RowStave(s, 0);
  if (!sys || !own || index == 0xffff) return 0;
  const int other = index + (bit == 0x10 ? 1 : -1);
  if (other < 0 || other >= RdW(sys, syb::kStaveCount)) return 0;
  if (CopyCursorRow(s, 0, 3) != 1) return 0;
  ReleaseStave(s, 3);
  if ((SelectStave(s, 3, other) & 0xffff) == 0) return 0;
  const BYTE* st = RowStave(s, 3);
  // Positive for a stave further down: tops at 200 and 320 give 120. The row is released after the
  // top has been read.
  const int d = st ? RdS(st, stv::kRect + 2) - RdS(own, stv::kRect + 2) : 0;
  ReleaseStave(s, 3);
  return d;
}

// The column's box is relative to its stave, so the stave's origin is added before the views are
// told.
void NotifyColumn(CKVXScore* score, const BYTE* st, const BYTE* column) {
  RECT r = BoxOf(column);
  const int l = RdS(st, stv::kRect), t = RdS(st, stv::kRect + 2);
  r.left += l;
  r.right += l;
  r.top += t;
  r.bottom += t;
  NotationHost().UpdateAllViews(score, 1, &r);
}

}  // namespace

// Writes the stem group's box from its rest or its heads and records where x lies in it. A stem
// gets its standard length here, so a beamed one has to be fitted to its line again afterwards,
// which LayoutBeam does.
int CKVXScore::PlaceChordNotes(int stemOffset, int x) {
  BYTE* st = Stream(this, 0);
  BYTE* stem = At(st, stemOffset);
  if (stemOffset < 0 || !Tag(stem, "stem")) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int h = ctx.nHeight, s = ctx.nSpace, w = ctx.nLineWidth;
  int column = 0;
  FindChordOfRecord(0, stemOffset, &column, nullptr, nullptr);
  const bool grace = Tag(At(st, column), "grcn");
  const int code = stem[16];
  const NoteValueRow nv = LookupNoteValue(code);
  const std::vector<int> notes = NotesOf(st, stemOffset);
  RECT box{};
  if (notes.empty()) {
    const int g = nv.rest;
    const int bw = gm.GetBoxWidth(g), bh = gm.GetBoxHeight(g, FALSE);
    // The rest's height is read back from its old box, so a vertical move survives a new layout.
    // The fixed heights for codes 2 and 3 apply while the glyph still overlaps the stave.
    int t = RdS(stem, rec::kBox + 2);
    const bool inside = -bh < t && t < h;
    if (code == 2 && inside) t = s;
    if (code == 3 && inside) t = w + 2 * s - bh;
    if (code >= 128) t = -2 * s;
    box = RECT{x, t, x + bw, t + bh};
    if (code >= 128) box.bottom = (bh + h) / 2;
  } else {
    const int g = grace ? nv.graceHead : nv.head;
    const int W = gm.GetBoxWidth(g), H = gm.GetBoxHeight(g, FALSE);
    const int xs = (stem[18] & 0x08) ? x + W : x;
    bool any = false;
    // INT_MIN stands for a distance not looked up yet; 0 cannot serve, as it is the answer for a
    // missing stave.
    int below = INT_MIN, above = INT_MIN;
    for (int off : notes) {
      BYTE* n = At(st, off);
      const int y = StepY(n[9], h, ctx.nSpaces);
      RECT hb{xs, y, xs + W, y + H};
      StaveRecord::LayoutHeadBox(n, g, &hb, &ctx);
      if (n[10] & 0x30) {
        int& d = (n[10] & 0x10) ? below : above;
        if (d == INT_MIN) d = CrossStaffDistance(this, n[10] & 0x10 ? 0x10 : 0x20);
        st = Stream(this, 0);
        hb.top += d;
        hb.bottom += d;
      }
      Union(box, hb, any);
    }
    stem = At(st, stemOffset);
    if (code > 2) {
      // The stem reaches 90 percent of the stave height (45 for grace notes), less half a head,
      // beyond the heads. A flag number above 15 lengthens it by half a space per step, so 17 adds
      // one space.
      int l = PercentOf(grace ? 45 : 90, h) - H / 2;
      const int f = nv.flag;
      if ((stem[18] & 0x01) && !grace && f > 15) l += (f - 15) * s / 2;
      if (stem[18] & 0x08)
        box.top -= l;
      else if (stem[18] & 0x04)
        box.bottom += l;
      const int flag = grace ? nv.graceFlag : nv.flag;
      if ((stem[18] & 0x01) && flag >= 0) box.right = std::max<LONG>(box.right, xs + gm.GetBoxWidth(flag));
      box.right += w;
    }
  }
  StaveRecord::SetBox(stem, box.left, box.top, box.right, box.bottom);
  // Keeps x recoverable as left plus half width; LayoutChordColumn and DrawStemGroup read it back
  // that way.
  StaveRecord::SetHalfWidth(stem, x - box.left);
  return stemOffset;
}

// Lays out the stems one by one and widens the column's box as it goes. mode is handed on to
// LayoutBeam. In mode 4 LayoutBeam has called back for its member columns, and the recursion ends
// there because it does not call back again.
int CKVXScore::LayoutChordColumn(int offset, int mode) {
  BYTE* st = Stream(this, 0);
  if (offset < 0 || !st) return -1;
  BYTE* col = At(st, offset);
  if (!Tag(col, "vrte") && !Tag(col, "grcn")) return -1;
  const bool grace = Tag(col, "grcn");
  const std::vector<int> stems = StemsOf(st, offset);
  StaveRecord::SetBox(col, 0, 0, 0, 0);
  StaveRecord::SetHalfWidth(col, 0);
  if (stems.empty()) return offset;
  SeekChordNote(Current(), 0, offset, stems[0], 0);
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int h = ctx.nHeight, s = ctx.nSpace, w = ctx.nLineWidth;
  // Read before PlaceChordNotes overwrites the box: this x anchors the whole column.
  const int x0 = RdS(At(st, stems[0]), rec::kBox) + RdS(At(st, stems[0]), rec::kHalfWidth);
  CAccidentalGrid grid;
  RECT colBox{};
  bool anyCol = false;
  RECT placed{};
  bool anyPlaced = false;
  int prevStem = -1;
  for (int stemOff : stems) {
    const int x = GetHeadCollisionX(stemOff, grace, x0, &prevStem);
    PlaceChordNotes(stemOff, x);
    st = Stream(this, 0);
    BYTE* stem = At(st, stemOff);
    const RECT stemBox = BoxOf(stem);
    RECT work = stemBox;
    // Marks are allowed for by a fixed margin, not measured. The mark in byte 25 is drawn outside
    // the stave, hence the least extent of two spaces beyond it.
    const bool marks = stem[21] || stem[22] || stem[23] || stem[24] || stem[25];
    if (marks) {
      work.left -= s;
      work.right += s;
      work.top -= 4 * s;
      work.bottom += 4 * s;
      if (stem[25] & 0x03) {
        work.top = std::min<LONG>(work.top, -2 * s);
        work.bottom = std::max<LONG>(work.bottom, h + 2 * s);
      }
    }
    const int dots = stem[17] & 0x0f;
    const int pitch = PercentOf(16, h);
    const int dotsWidth = dots ? dots * pitch + PercentOf(10, h) : 0;
    if (dots) {
      work.top = std::min<LONG>(work.top, stemBox.top - pitch);
      work.bottom = std::max<LONG>(work.bottom, stemBox.bottom + pitch);
    }
    const std::vector<int> notes = NotesOf(st, stemOff);
    if (notes.empty()) {
      work.right += dotsWidth;
    } else {
      const NoteValueRow nv = LookupNoteValue(stem[16]);
      const int g = grace ? nv.graceHead : nv.head;
      const int W = gm.GetBoxWidth(g);
      const int xs = StaveRecord::GetStemX(stem, W, nullptr);
      // The heads on this stave.
      std::vector<RECT> heads;
      RECT all{};
      bool any = false;
      for (int off : notes) {
        const BYTE* n = At(st, off);
        RECT hb{xs, 0, xs + W, 0};
        StaveRecord::LayoutHeadBox(n, g, &hb, &ctx);
        heads.push_back(hb);
        Union(all, heads.back(), any);
      }
      work.right = std::max<LONG>(work.right, all.right + dotsWidth);
      for (std::size_t i = 0; i < notes.size(); ++i) {
        BYTE* n = At(st, notes[i]);
        const int ag = AccidentalGlyph(n[12], grace);
        if (ag) {
          const int AH = gm.GetBoxHeight(ag, FALSE), AW = gm.GetBoxWidth(ag);
          int top = (heads[i].top + heads[i].bottom) / 2 - AH / 2;
          if (IsFlatGlyph(ag)) top -= AH / 4;
          RECT a{all.left - w - AW - s / 6, top, all.left - w, top + AH};
          // An accidental that overlaps the box of those placed so far moves to its left side in
          // one step: spanning 60 to 80 against a box that starts at 62, it moves by 18 and spans
          // 42 to 62. Comparing with the union saves a test against the single ones.
          if (anyPlaced && Meets(a, placed)) {
            const int move = a.right - placed.left;
            a.left -= move;
            a.right -= move;
          }
          // The distance is one byte in the file: a wider one would wrap and draw the accidental far right.
          n[13] = static_cast<BYTE>(std::clamp<int>(x - a.left, 0, 255));
          Union(placed, a, anyPlaced);
          work.left = std::min(work.left, a.left);
          work.top = std::min(work.top, a.top);
          work.bottom = std::max(work.bottom, a.bottom);
        }
        grid.AddNote(n, x, heads[i].left, heads[i].right - heads[i].left);
      }
    }
    col = At(st, offset);
    Union(colBox, work, anyCol);
    StaveRecord::SetBox(col, colBox.left, colBox.top, colBox.right, colBox.bottom);
    if (stem[18] & 0x02) {
      LayoutBeam(stemOff, mode);
      st = Stream(this, 0);
      stem = At(st, stemOff);
      col = At(st, offset);
      // The beam's re-layout of the member columns has laid this column out again.
      colBox = BoxOf(col);
    }
    // A tuplet bracket attached to this stem group.
    for (int off = NextOffset(st, stemOff); off >= 0 && off <= stemOff + 52; off = NextOffset(st, off)) {
      const BYTE* r = At(st, off);
      if (!Tag(r, "tupl") && !Tag(r, "tup~")) continue;
      // A 'tup~' record names its bracket by id. The bracket is laid out from its start record,
      // wherever in the stream that lies.
      const int start = Tag(r, "tupl") ? off : CStaveWalker(this, 0).FindTuplet(0, RdW(r, 8));
      if (start >= 0 && Tag(At(st, start), "tupl")) {
        LayoutTupletBracket(start);
        StackTupletBrackets(0);
        st = Stream(this, 0);
      }
      break;
    }
    NotifyColumn(this, st, At(st, offset));
    SeekChordNote(Current(), 0, offset, stemOff, 0);
  }
  // Runs last because it needs the heads of every stem in the column. It rewrites distance bytes
  // alone; the column's box still comes from the simple positions.
  grid.PlaceAll(NotationHost().GetDocSettings()[doc_settings::kAccidentalGroup]);
  return offset;
}

// ---------------------------------------------------------------------------------------------------------------
// Beam layout.

namespace {

// One stem of the beam, with y growing down the page, so lowY is the larger number. The values are
// copies and are read again after a stem has been turned.
struct BeamMember {
  int stem = -1, column = -1;
  int x = 0;
  bool up = false, down = false;
  int lowY = 0, highY = 0;    // the lowest and highest note, this stave's coordinates
  int firstY = 0, lastY = 0;  // the first and last note of the group in the stream
  int count = 0;              // the larger nibble of the stem's beam counts
  int counts = 0;             // byte 20
};

}  // namespace

// Finds a line for the stems' free ends, shifts it to give the stems their length, then writes the
// stem ends and the group's box. Mode 4 takes the line from GetBeamBox and just refits the stems;
// 2 may turn up stems and 3 down stems that conflict; 1 leaves out FlipUnplacedStems.
int CKVXScore::LayoutBeam(int stemOffset, int mode) {
  BYTE* st = Stream(this, 0);
  if (stemOffset < 0 || !Tag(At(st, stemOffset), "stem")) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const CGlyphMetrics gm(&ctx);
  const int h = ctx.nHeight, w = ctx.nLineWidth;
  int column = 0;
  FindChordOfRecord(0, stemOffset, &column, nullptr, nullptr);
  const bool grace = Tag(At(st, column), "grcn");
  const int hw = gm.GetBoxWidth(grace ? 88 : 13);
  const int o = PercentOf(grace ? 45 : 90, h), t = PercentOf(grace ? 7 : 13, h), g = PercentOf(grace ? 4 : 8, h);
  const int p = t + g;
  int finished = stemOffset;
  // Each restart turns one stem round, so the walk restarts at most once per member.
  for (int turn = 0;; ++turn) {
    st = Stream(this, 0);
    CBeamCursor cursor(this, 0, stemOffset, -1);
    std::vector<BeamMember> members;
    int beamRecord = -1;
    for (int sOff = cursor.First(grace ? "grcn" : "vrte"); sOff >= 0; sOff = cursor.Next()) {
      if (beamRecord < 0) beamRecord = cursor.m_nRecord;
      const BYTE* sr = At(st, sOff);
      BeamMember m;
      m.stem = sOff;
      m.column = cursor.m_nColumn;
      m.up = (sr[18] & 0x08) != 0;
      m.down = !m.up;
      m.x = StaveRecord::GetStemX(sr, hw, nullptr);
      m.counts = sr[20];
      m.count = std::max(sr[20] & 0x0f, sr[20] >> 4);
      const int below = -cursor.GetCrossStaffOffsetDown(), above = -cursor.GetCrossStaffOffsetUp();
      bool any = false;
      for (int nOff : NotesOf(st, sOff)) {
        const BYTE* n = At(st, nOff);
        int y = StepY(n[9], h, ctx.nSpaces);
        if (n[10] & 0x10) y += below;
        if (n[10] & 0x20) y += above;
        if (!any) m.firstY = m.lowY = m.highY = y;
        m.lowY = std::max(m.lowY, y);
        m.highY = std::min(m.highY, y);
        m.lastY = y;
        any = true;
      }
      if (!any) m.firstY = m.lastY = m.lowY = m.highY = RdS(sr, rec::kBox + 2);
      members.push_back(m);
    }
    if (members.empty() || beamRecord < 0) return -1;
    BYTE* beam = At(st, beamRecord);
    const int n = beam[19] & 0x0f;
    if (n <= 1) return stemOffset;
    // D is the distance from note to line for a stem in the first one's direction, f for one
    // turned the other way; they differ by a stack of n - 1 beams. With o 90, t 13 and g 8, n 2
    // gives 90 and 77, and n 4 gives 111 and 56.
    int f, D;
    if (n > 3) {
      f = o - 2 * t - g;
      D = o + (n - 3) * p;
    } else {
      D = o;
      f = g + o - (n - 1) * p;
    }
    const BeamMember& first = members.front();
    const BeamMember& last = members.back();
    int x0, y0, x1, y1;
    if (mode == 4) {
      RECT line;
      if (GetBeamBox(0, beamRecord, &line, &ctx, FALSE, FALSE) == -1) return -1;
      x0 = line.left;
      y0 = line.top;
      x1 = line.right;
      y1 = line.bottom;
    } else {
      // Clears the stored end heights, so that GetBeamBox works out the line from the box written
      // at the end, as the mode 4 pass needs.
      std::memset(beam + 20, 0, 4);
      x0 = first.x;
      x1 = last.x + w;
      if (first.counts > 15) x0 -= t;
      if (last.counts & 0x0f) x1 += t;
      // The line is the stems' free end, the outer edge of the stack: a stem in the first's direction reaches it
      // at the outer distance, one turned the other way at the inner one (the stack lies beyond the line for it).
      y0 = first.down ? first.lowY + D : first.highY - D;
      const int dist = last.up == first.up ? D : f;
      y1 = last.down ? last.lowY + dist : last.highY - dist;
      // A beam is no steeper than 1/2.
      const bool limit = last.up == first.up || (first.down && y1 > y0) || (first.up && y1 < y0);
      const int halfLength = (x1 - x0) / 2;
      if (limit && std::abs(y1 - y0) > halfLength) {
        // The end is moved away from the notes, so the limit lengthens a stem rather than
        // shortening one. For down stems over a width of 100, ends at 40 and 120 become 70 and
        // 120.
        if (first.down) {
          if (y0 < y1)
            y0 = y1 - halfLength;
          else
            y1 = y0 - halfLength;
        } else {
          if (y0 > y1)
            y0 = y1 + halfLength;
          else
            y1 = y0 + halfLength;
        }
      }
    }
    // The line between the stems' outer edges.
    const int lx0 = x0 + (first.up ? w : 0), lx1 = x1 - (last.down ? w : 0);
    // How far from its notes a member's stem meets the line, by its own beam count: the stack of c beams lies
    // between the inner and the outer distance.
    auto Reach = [&](const BeamMember& m) {
      const int inner = m.count > 2 ? o - 2 * t - g : g + o - m.count * p;
      const int outer = m.count > 2 ? o + (m.count - 2) * p : o;
      return m.up == first.up ? outer : inner;
    };
    bool restart = false;
    if (mode != 4) {
      // minDown is the least spare length among the down stems, negative when one is too short;
      // maxUp mirrors it for up stems, positive when one is too short. Moving the line down by
      // some amount adds that amount to both.
      auto fit = [&](int* minDown, int* maxUp, bool* hasDown, bool* hasUp) {
        *hasDown = *hasUp = false;
        *minDown = INT_MAX;
        *maxUp = INT_MIN;
        for (const BeamMember& m : members) {
          const int need = Reach(m);
          const int y = InterpolateY(lx0, y0, lx1, y1, m.x);
          if (m.down) {
            *minDown = std::min(*minDown, y - (m.lowY + need));
            *hasDown = true;
          } else {
            *maxUp = std::max(*maxUp, y - (m.highY - need));
            *hasUp = true;
          }
        }
      };
      int minDown, maxUp;
      bool hasDown, hasUp;
      fit(&minDown, &maxUp, &hasDown, &hasUp);
      const int toward = first.up ? -g : g;
      for (int moved = 0; hasDown && hasUp && minDown < maxUp && g > 0 && moved + g <= o / 2; moved += g) {
        y0 += toward;
        y1 += toward;
        fit(&minDown, &maxUp, &hasDown, &hasUp);
      }
      // A shift that suits both directions must lie from -minDown to -maxUp, so with minDown below
      // maxUp there is none. Modes 2 and 3 may then turn a stem; otherwise the line stays where it
      // is.
      if (hasDown && hasUp && minDown < maxUp) {
        if ((mode == 2 || mode == 3) && turn < static_cast<int>(members.size())) {
          // Turn round the stem that conflicts most: the lowest-starting down stem, or the highest-ending up one.
          int pick = -1;
          for (int i = 0; i < static_cast<int>(members.size()); ++i) {
            const BeamMember& m = members[i];
            const int need = Reach(m);
            const int y = InterpolateY(lx0, y0, lx1, y1, m.x);
            if (mode == 3 && m.down && y - (m.lowY + need) < maxUp && (pick < 0 || m.firstY > members[pick].firstY))
              pick = i;
            if (mode == 2 && m.up && y - (m.highY - need) > minDown && (pick < 0 || m.lastY < members[pick].lastY))
              pick = i;
          }
          if (pick >= 0) {
            BYTE* sr = At(st, members[pick].stem);
            // The mask covers both direction bits, so with one of them set the toggle swaps up and
            // down.
            sr[18] ^= 0x0c;
            sr[27] ^= 0x08;
            StaveRecord::SetMarked(sr, false);
            for (int nOff : NotesOf(st, members[pick].stem)) At(st, nOff)[10] ^= 0xc0;
            restart = true;
          }
        }
      } else {
        // With both directions present the slack is shared: minDown 6 and maxUp -10 give a shift
        // of 2 and leave 8 on either side. With one direction the stem with the least room gets
        // exactly the length it needs.
        int shift = 0;
        if (hasDown && hasUp)
          shift = -(minDown + maxUp) / 2;
        else if (hasDown)
          shift = -minDown;
        else if (hasUp)
          shift = -maxUp;
        y0 += shift;
        y1 += shift;
      }
    }
    // A turned stem has other distances and may be the first one, whose direction the whole line
    // depends on, so the members are read and the line worked out anew.
    if (restart) continue;
    // Every stem ends on the line.
    for (const BeamMember& m : members) {
      BYTE* sr = At(st, m.stem);
      const int y = InterpolateY(lx0, y0, lx1, y1, m.x);
      if (m.down)
        WrW(sr, rec::kBox + 6, y);
      else
        WrW(sr, rec::kBox + 2, y);
      finished = m.stem;
    }
    // The group's box spans the stack of n beams from the line toward the notes.
    const int stack = n * p - g;
    beam = At(st, beamRecord);
    const int top = std::min(y0, y1), bottom = std::max(y0, y1);
    if (first.up)
      StaveRecord::SetBox(beam, x0, top, x1, bottom + stack);
    else
      StaveRecord::SetBox(beam, x0, top - stack, x1, bottom);
    StaveRecord::SetHalfWidth(beam, 0);
    // The box has lost the direction of the slope; 0x20 is the bit by which GetBeamBox knows that
    // the left end is the lower one.
    StaveRecord::SetOriginAndFlags(beam, BoxOf(beam), y1 > y0 ? 0x10 : (y1 < y0 ? 0x20 : 0));
    if (mode != 4) {
      CBeamGroup group(this, 0, beamRecord, "beam");
      group.CollectMembers();
      if (mode != 1) group.FlipUnplacedStems();
      // The member columns again with the line now stored (mode 4 does not come back here).
      std::vector<int> done;
      // Two members can share a column, which needs one pass. The pass sets the stems to standard
      // length again, and LayoutBeam in mode 4 then puts their ends back on the line.
      for (const BeamMember& m : members) {
        if (std::find(done.begin(), done.end(), m.column) != done.end()) continue;
        done.push_back(m.column);
        LayoutChordColumn(m.column, 4);
      }
    }
    return finished;
  }
}
