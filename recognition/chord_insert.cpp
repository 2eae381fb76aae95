/*
 * Turns the recognized heads of one stem into score records, and separately re-fits the chord
 * columns of a whole stave. Heads are collected in two lists, left and right of the stem; the
 * insertion adds one head together with the stem, corrects the beam, stem and column boxes in
 * place, then tries the remaining heads one at a time. Cursor row 0 marks the place of insertion,
 * while row 3 serves as its backup and as a scratch cursor. Input is in page coordinates, but
 * record boxes are stored relative to the stave's left and top, with the skew taken off.
 */
#include "recognition/chord_insert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/chord_columns.h"
#include "recognition/rect_list.h"
#include "score/note_entry.h"
#include "score/score_layout.h"

namespace {

short S(int v) { return static_cast<short>(v); }

void SetBox(BYTE* r, int l, int t, int rr, int b) {
  WrW(r, rec::kBox, l);
  WrW(r, rec::kBox + 2, t);
  WrW(r, rec::kBox + 4, rr);
  WrW(r, rec::kBox + 6, b);
}

void JoinBox(short u[4], bool* have, const short b[4]) {
  // The first box is copied whole, because taking minima against the all-zero start value would
  // pull the union to the page corner.
  if (!*have) {
    std::memcpy(u, b, 4 * sizeof(short));
    *have = true;
    return;
  }
  u[0] = S(std::min(u[0], b[0]));
  u[1] = S(std::min(u[1], b[1]));
  u[2] = S(std::max(u[2], b[2]));
  u[3] = S(std::max(u[3], b[3]));
}

// Removes the last head of the list and returns it (with its box).
int PopLast(ChordHeads* h, short box[4]) {
  // Element 0 holds the count plus one, so writing n there leaves n - 1 heads. The list must not
  // be empty: with n = 0 the counter itself would be taken for a head.
  const int n = HeadCount(h->list);
  const int head = h->list[n] & 0xffff;
  std::memcpy(box, h->boxes[n], 4 * sizeof(short));
  h->list[n] = 0;
  h->list[0] = S(n);
  return head;
}

// The note of row 0's current stem whose step byte is `step`; null when there is none.
BYTE* NoteOfStep(ScoreRoot* score, int step) {
  for (DWORD n = StaveSelectNote(score, 0, 0); n != 0xffff; n = StaveSelectNote(score, 0, 1)) {
    BYTE* note = GetCurrentRecord(score, 0);
    if (note && note[kNoteStep] == step) return note;
  }
  return nullptr;
}

// Writes a head's step, kept flags and x offset into its note; the box joins the heads' union when it has one.
void WriteHead(BYTE* note, int head, int x, const short box[4], short unionBox[4], bool* haveUnion) {
  note[kNoteStep] = static_cast<BYTE>(head & 0xff);
  // The two lowest flag bits are dropped here because they travel separately, as an argument of
  // StaveAddNote. A head of 0x1588 passes 1 there and keeps 0x14.
  const int kept = (head >> 8) & 0xfc;
  note[kNoteHeadFlags] = static_cast<BYTE>(kept);
  if (kept) {
    // The distance is positive when the box starts left of the stem and is read back as a signed
    // char: x 200 with a box from 188 gives 12, a box from 203 gives -3.
    note[kNoteHeadOffset] = static_cast<BYTE>(x - box[0]);
    JoinBox(unionBox, haveUnion, box);
  }
}

}  // namespace

void ClearChordHeads(ChordHeads* heads) {
  std::memset(heads, 0, sizeof(*heads));
  heads->list[0] = 1;
}

int AppendChordHead(ChordHeads* heads, int head, const short box[4]) {
  const int n = HeadCount(heads->list);
  // A full list is left unchanged, so the caller can drop the head and carry on.
  if (n >= kMaxHeads) return 0;
  heads->list[n + 1] = S(head);
  std::memcpy(heads->boxes[n + 1], box, 4 * sizeof(short));
  heads->list[0] = S(n + 2);
  return 1;
}

int AddBeamedChord(ScoreRoot* score, int x, int end, int beamCode, const short band[kBeamBandShorts], int W,
                   int defaultDuration, const short* positions, short stemRect[4], ChordHeads* left, ChordHeads* right,
                   short* headBoxList, const StaveGeom* geom) {
  const CShortRect* stave = GetStaveRect(score, 0);
  if (!stave || !geom || !left || !right) return 0;
  const int sx = stave->left, sy = stave->top;
  const int g = (stave->bottom - stave->top + 2) >> 2;
  const int y0 = geom->Node(0)[1];
  const int skew = positions[kTopLineIndex] - y0;
  // Step 136 lies on y0 and each step below it is half a g further down the page. For a stave 40
  // high g is 10, so step 134 gives y0 + 10 and step 128 gives y0 + 40.
  auto Y = [&](int head) { return y0 + (((136 - (head & 0xff)) * g) >> 1); };
  const int nl = std::min(HeadCount(left->list), kMaxHeads), nr = std::min(HeadCount(right->list), kMaxHeads);
  if (nl + nr <= 0) return 0;

  // The main head and the stem's extent on the head side.
  int top = stemRect[1], bottom = stemRect[3];
  if (end == 1) {
    // The lists run from top to bottom, so the last element is the lowest head and element 1 the
    // highest.
    const int main = nl ? left->list[nl] : right->list[nr];
    bottom = std::max(Y(main), nr ? Y(right->list[nr]) : Y(main)) + g;
  } else if (end == 2) {
    const int main = nr ? right->list[1] : left->list[1];
    top = std::min(Y(main), nl ? Y(left->list[1]) : Y(main)) - g;
  }
  // From here an unknown end is the side that holds heads.
  const int side = end ? end : (nl ? 1 : 2);

  // The lowest head of the left list (or of the right one when the left is empty) goes in with the stem.
  short mainBox[4];
  const bool fromRight = nl == 0;
  const int head = PopLast(fromRight ? right : left, mainBox);
  // The shift of the negative width rounds downward, so the two sides can differ by one: W = 10
  // gives x + 2 on the right but x - 3 on the left.
  const int px = fromRight ? x + (W >> 2) : x + ((-W) >> 2);
  const bool widened = (fromRight && end == 1) || (!fromRight && end == 2);
  // A head on the side opposite to the one its stem direction calls for is accepted only when
  // other heads remain to go with it. By now it has already left its list.
  if (widened && HeadCount(left->list) == 0 && HeadCount(right->list) == 0) return 0;

  int flags = end == 1 ? kStemUp : end == 2 ? kStemDown : 0;
  const int beamByte = (beamCode >> 8) & 0xff, flagCount = beamCode & 0xff;
  int duration = defaultDuration;
  if (beamByte) {
    flags |= kStemBeamed;
    // The side with more beams decides: a beam byte of 0x21 has two on the left and one on the
    // right, which gives 4 + 2 = 6.
    duration = 4 + std::max(beamByte >> 4, beamByte & 0x0f);
  } else if (flagCount) {
    flags |= kStemFlagged;
    duration = 4 + flagCount;
  }
  const DWORD column =
      StaveAddNote(score, POINT{px, Y(head)}, duration, (head >> 8) & 3, flags, TRUE, beamByte + flagCount, -1);
  if (column == 0xffff || static_cast<int>(column) < 1) return 0;
  BYTE* records = GetStaveRecords(score, 0);

  if (flags & kStemBeamed) {
    const DWORD k = StaveFindStemBeam(score, 0);
    BYTE* beam = k != 0xffff ? records + k : nullptr;
    if (beam && IsTag(beam, "beam")) {
      // Here y grows downward, so "rising" means that the right end lies lower on the page or
      // level: tops of 100 at the left and 110 at the right count as rising.
      const bool rising = band[1] <= band[5];
      beam[kBeamFlags] |= static_cast<BYTE>(0x80 | (rising ? 0x10 : 0x20));
      int bt = std::min(band[1], band[5]) - sy - skew, bb = std::max(band[3], band[7]) - sy - skew;
      // The edge on the band's lower end takes the skew once more for beams on each side.
      for (int nibble : {beamByte >> 4, beamByte & 0x0f}) {
        if (!nibble) continue;
        if (rising)
          bb -= skew;
        else
          bt -= skew;
      }
      SetBox(beam, band[0] - sx, bt, band[6] - sx, bb);
    }
  }

  short unionBox[4] = {0, 0, 0, 0};
  bool haveUnion = false;
  // The note is looked up by the step that its position yields, since that is how it was placed;
  // WriteHead then stores the step the head was recognized with.
  if (BYTE* note = NoteOfStep(score, static_cast<BYTE>(StaveStepFromY(score, 0, POINT{px - sx, Y(head) - sy}))))
    WriteHead(note, head, x, mainBox, unionBox, &haveUnion);

  // The stem rectangle across: the head room on the heads' side, both sides when a head stands opposite.
  int sl = x, sr = x, half = W, further;
  if (side == 1) {
    sl = x - W;
    further = x - (W + 4) / 8;
  } else {
    sr = x + W;
    further = x + (W + 4) / 8;
    half = 0;
  }
  if (widened) {
    if (side == 1)
      sr += W;
    else
      sl -= W;
    half = W;
  }
  // Only the stored boxes are shortened at the head end; top and bottom stay as they are because
  // stemRect is filled from them later.
  int boxTop = top, boxBottom = bottom;
  if (side == 1)
    boxBottom -= (g + 1) / 2;
  else
    boxTop += (g + 1) / 2;
  const DWORD stemOff = GetStemOffset(score, 0);
  if (stemOff == 0xffff) return 0;
  BYTE* stem = records + stemOff;
  SetBox(stem, sl - sx, boxTop - sy - skew, sr - sx, boxBottom - sy - skew);
  WrW(stem, rec::kHalfWidth, half);

  BYTE* col = records + column;
  int ct = boxTop - sy - skew, cb = boxBottom - sy - skew;
  if (haveUnion) {
    ct = std::min(ct, unionBox[1] - sy - skew);
    cb = std::max(cb, unionBox[3] - sy - skew);
  }
  // A column that already had a stem must not shrink to the new one, so its previous vertical
  // range is kept.
  if (col[kColumnStemCount] > 1) {
    ct = std::min<int>(ct, RdS(col, rec::kBox + 2));
    cb = std::max<int>(cb, RdS(col, rec::kBox + 6));
  }
  SetBox(col, sl - sx, ct, sr - sx, cb);
  WrW(col, rec::kHalfWidth, half);

  // The other heads, left list first, each top to bottom; a refused head leaves the chord as it was.
  for (ChordHeads* list : {left, right}) {
    const int n = std::min(HeadCount(list->list), kMaxHeads);
    for (int j = 1; j <= n; ++j) {
      const int h = list->list[j] & 0xffff;
      const POINT pt{further, Y(h)};
      // Row 3 takes a copy of the cursor before each attempt, so that a refusal can be undone by
      // copying it back to row 0.
      if (CopyCursorRow(score, 0, 3) == 0xffff) continue;
      int cross = 0;
      const int step = StaveStepAtPoint(score, pt, &cross);
      if (StaveAddChordNote(score, pt, 0) == 0xffff) {
        CopyCursorRow(score, 3, 0);
        continue;
      }
      if (BYTE* note = NoteOfStep(score, step)) WriteHead(note, h, x, list->boxes[j], unionBox, &haveUnion);
    }
  }
  if (haveUnion) AddRectSorted(unionBox, headBoxList);

  // The column's extent over all its stems, and the chord's stem rectangle.
  CopyCursorRow(score, 0, 3);
  short extent[4] = {S(sl), S(boxTop - skew), S(sr), S(boxBottom - skew)};
  stemRect[0] = S(sl), stemRect[1] = S(top - skew), stemRect[2] = S(sr), stemRect[3] = S(bottom - skew);
  const int offset = ChordColumnExtent(score, 3, extent, stemRect, -1, W);
  // The pointers are taken afresh after the insertions. The column is remembered as an offset, so
  // it can be applied to whatever base is returned.
  records = GetStaveRecords(score, 0);
  col = records + column;
  SetBox(col, extent[0] - sx, extent[1] - sy, extent[2] - sx, extent[3] - sy);
  WrW(col, rec::kHalfWidth, offset);
  CopyCursorRow(score, 0, 3);
  StaveArrangeNoteheads(score, 3);
  return 1;
}

namespace {

struct Box {
  int l, t, r, b;
  // An empty box adds nothing to a union and is replaced by the first real one, which is why
  // unions can start from all zeros.
  bool Empty() const { return l >= r || t >= b; }
  void Join(const Box& o) {
    if (o.Empty()) return;
    if (Empty()) {
      *this = o;
      return;
    }
    l = std::min(l, o.l), t = std::min(t, o.t), r = std::max(r, o.r), b = std::max(b, o.b);
  }
  bool Meets(const Box& o) const { return !Empty() && !o.Empty() && l < o.r && o.l < r && t < o.b && o.t < b; }
};
Box ReadBox(const BYTE* r) {
  return {RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6)};
}
void WriteBox(BYTE* r, const Box& b) { SetBox(r, b.l, b.t, b.r, b.b); }

// A stem group of a column: its record and its notes.
struct StemGroup {
  BYTE* stem;
  std::vector<BYTE*> notes;
};

std::vector<StemGroup> StemGroupsOf(BYTE* col) {
  // The returned pointers point into the column's own records, so they hold only as long as those
  // records stay where they are. A size of zero ends a walk, which would otherwise never advance.
  std::vector<StemGroup> out;
  const int end = ChordColumnSize(col);
  int k = col[rec::kSize];
  while (k < end && !IsTag(col + k, "stem") && col[k + rec::kSize]) k += col[k + rec::kSize];
  while (k < end && IsTag(col + k, "stem")) {
    StemGroup g{col + k, {}};
    const int size = StemGroupSize(col + k);
    if (size == 0) break;
    // Without a value in the high nibble the notes are not looked for, and the group counts as one
    // without notes in the fitting.
    if (g.stem[kStemFlags] >> 4) {
      int j = g.stem[rec::kSize];
      while (j < size && !IsTag(g.stem + j, "not~") && g.stem[j + rec::kSize]) j += g.stem[j + rec::kSize];
      while (j < size && IsTag(g.stem + j, "not~")) {
        g.notes.push_back(g.stem + j);
        const int n = NoteGroupSize(g.stem + j);
        if (n == 0) break;
        j += n;
      }
    }
    out.push_back(std::move(g));
    k += size;
  }
  return out;
}

int HeadOffset(const BYTE* note) { return static_cast<signed char>(note[kNoteHeadOffset]); }

void FitColumn(BYTE* col, const Box* key, int staveHeight) {
  std::vector<StemGroup> groups = StemGroupsOf(col);
  const int n = static_cast<int>(groups.size());
  if (n == 0) return;
  // A whole note in the column: stems without width, the column over the stems.
  bool whole = false;
  for (const StemGroup& g : groups)
    if (g.stem[kStemDuration] == 2) {
      // One other group without notes is enough to send the column through the general fitting
      // below. A group standing alone passes this test.
      bool othersHaveNotes = true;
      for (const StemGroup& o : groups)
        if (&o != &g && o.notes.empty()) othersHaveNotes = false;
      if (othersHaveNotes) whole = true;
    }
  if (whole) {
    for (StemGroup& g : groups) WrW(g.stem, rec::kHalfWidth, 0);
    bool longWithNotes = false;
    for (const StemGroup& g : groups)
      if (g.stem[kStemDuration] > 3 && !g.notes.empty()) longWithNotes = true;
    if (longWithNotes) {
      Box u{0, 0, 0, 0};
      for (const StemGroup& g : groups) u.Join(ReadBox(g.stem));
      WriteBox(col, u);
    }
    return;
  }
  const Box old = ReadBox(col);
  const int oldHalf = RdS(col, rec::kHalfWidth);
  // The offsets must be cleared before the stems are fitted, because the loop below treats a zero
  // offset differently from any other.
  if (key && old.Meets(*key))
    for (StemGroup& g : groups)
      for (BYTE* note : g.notes) note[kNoteHeadFlags] = note[kNoteHeadOffset] = 0;
  bool R = false;
  for (const StemGroup& g : groups)
    if (g.notes.empty()) R = true;
  const int gw = oldHalf, t = gw / 2, o = old.l;
  const bool narrow = R && n < 3;
  Box c{0, 0, 0, 0};
  for (StemGroup& g : groups) {
    BYTE* stem = g.stem;
    const int flags = stem[kStemFlags] & 0x0f;
    Box s = ReadBox(stem);
    int half = 0;
    if (flags & kStemUp) {
      // Both stem directions start from the same cell of width t. With gw = 17, t is 8 and the
      // cell runs from o + 8 to o + 16, or from o to o + 8 in a narrow column.
      s.r = o + (narrow ? t : (gw & ~1));
      s.l = s.r - t;
    } else if (flags & kStemDown) {
      s.l = o + (narrow ? 0 : t);
      s.r = s.l + t;
    }
    if (c.Empty()) c = s;
    bool leftSideNote = false;
    for (BYTE* note : g.notes) {
      const int d = HeadOffset(note);
      const int sideBits = note[kNoteSide];
      if (sideBits & 0x80) leftSideNote = true;
      if (d != 0) {
        c.l = std::min(c.l, s.l - d);
        c.t = std::min(c.t, s.t - t);
        c.b = std::max(c.b, s.b + t);
        if ((flags & kStemUp) && (sideBits & 0x80)) s.l -= t;
        if ((flags & kStemDown) && (sideBits & 0x40)) {
          s.r += t;
          half += t;
        }
        // The offset is reduced in the record itself, 12 becoming 4 for gw = 16, so running the
        // fit twice is not the same as running it once.
        if (flags & kStemUp) note[kNoteHeadOffset] = static_cast<BYTE>(d - gw / 2);
      } else if ((flags & kStemDown) && (sideBits & 0x40)) {
        s.l -= t;
        half += t;
      } else if ((flags & kStemUp) && (sideBits & 0x80)) {
        s.r += t;
      }
    }
    const bool dots = (stem[kStemDots] & 0x0f) || ((flags & kStemFlagged) && (stem[kStemBeamByte] & 0x0f));
    if (dots && !((flags & kStemUp) && leftSideNote)) c.r += t;
    WriteBox(stem, s);
    WrW(stem, rec::kHalfWidth, half);
    c.Join(s);
  }
  if (c.l <= 0) c.l = staveHeight / 2;
  int colHalf = oldHalf + o - c.l;
  // The column keeps its x: its left no further right than the first stem and the heads ask.
  const int X = old.l + oldHalf;
  c.l = std::max(c.l, ReadBox(groups.front().stem).l);
  // This reads the offsets as rewritten by the loop above, together with the final stem boxes, so
  // it cannot be merged into that loop.
  for (const StemGroup& g : groups)
    for (const BYTE* note : g.notes) c.l = std::min(c.l, ReadBox(g.stem).l - HeadOffset(note));
  for (const StemGroup& g : groups) c.Join(ReadBox(g.stem));
  // Left edge plus half width must still give X. With an old left of 100 and half width of 16, X
  // is 116, so a new left of 96 needs a half width of 20.
  colHalf = X - c.l;
  c.r = std::max(c.r, X);
  WriteBox(col, c);
  WrW(col, rec::kHalfWidth, colHalf);
}

}  // namespace

LONG FitChordStems(ScoreRoot* score, int row) {
  if (CopyCursorRow(score, row, 3) == 0xffff) return 0xffff;
  BYTE* stave = RowStave(score, 3);
  BYTE* records = GetStaveRecords(score, 3);
  const CShortRect* rect = GetStaveRect(score, 3);
  if (!stave || !records || !rect) return 0xffff;
  const int last = RdW(stave, stv::kLastRecord);
  Box key{0, 0, 0, 0};
  bool haveKey = false;
  // The last record's offset is itself valid, hence the inclusive test.
  for (int off = 0; off <= last;) {
    BYTE* r = records + off;
    const int size = GetObjectSize(r);
    if (size == 0) break;
    // A key signature applies to the columns that follow it until another one replaces it; columns
    // before the first are fitted without a key.
    if (IsTag(r, "kysg")) {
      key = ReadBox(r);
      haveKey = true;
    } else if (IsTag(r, "vrte") || IsTag(r, "grcn")) {
      FitColumn(r, haveKey ? &key : nullptr, rect->bottom - rect->top);
    }
    off += size;
  }
  return 1;
}
