/*
 * Finds tie ends beside the note heads of a stave and adds the matching ties to the score.
 * RecognizeNoteHeadTies gives each chord column with notes a block in a table, the step in an
 * entry's low byte and tie flags in the high byte, and a zero entry ends a block. FindTieStrokes
 * traces strokes inward from the sides of a box around the heads and AssignTieToNote marks the
 * nearest note. PairTieFlags then drops departures without an arrival, and InsertNoteTies walks
 * the stave again in the same order, so both walks must count columns and notes alike.
 */
#include "recognition/note_head_ties.h"

#include <algorithm>
#include <cstdlib>

#include "notation/score_operations.h"
#include "recognition/chord_columns.h"
#include "recognition/recog_context.h"
#include "score/note_entry.h"
#include "score/score.h"

namespace {

bool Black(int x, int y) { return PixelIsBlack(x, y) != 0; }

int Lines(int x, int lines[6]) {
  lines[0] = x;
  GetStaveLinesAt(lines);
  return lines[1];
}

// The stave's measures from the height of its first record's box.
struct StaveMeasures {
  int t, s, m;
};
// With H = 84, t = 378 / 84 = 4, s = 80 / 4 = 20 and m = 265 / 10 = 26. Without a first record or
// a box, all three are 0.
StaveMeasures MeasuresOf(const BYTE* first) {
  const int H = first && RecordHasBox(first) ? RdS(first, rec::kBox + 6) - RdS(first, rec::kBox + 2) : 0;
  StaveMeasures r;
  r.t = (4 * H + 42) / 84;
  r.s = (H - r.t) >> 2;
  r.m = (13 * r.s + 5) / 10;
  return r;
}

int StepOf(int entry) { return entry & 0xff; }

}  // namespace

int RecogStepAt(int x, int y) {
  int lines[6];
  Lines(x, lines);
  // Negative on a normal stave, since y grows downwards, so steps rise upwards from 137 at the top
  // line. With lines from 100 to 180 the unit is -10, and y = 120 gives 135.
  const int unit = (lines[1] - lines[5]) >> 3;
  // A stave squeezed below eight rows has no steps to tell apart.
  if (unit == 0) return 137;
  return (y - lines[1]) / unit + 137;
}

// Gives -1 on a white pixel. The run may include row box[3], whereas BlackRunBelow stops before
// it.
int VerticalRunThrough(const short box[4], int x, int y) {
  if (!Black(x, y)) return -1;
  int up = y, down = y;
  while (up > box[1] && Black(x, up - 1)) --up;
  while (down < box[3] && Black(x, down + 1)) ++down;
  return down - up + 1;
}

int BlackRunBelow(const short box[4], int x, int y) {
  int n = 0;
  while (y + n < box[3] && Black(x, y + n)) ++n;
  return n;
}

int IsOnStaffLine(const short box[4], int x, int y, int u) {
  int lines[6];
  Lines(x, lines);
  int L = -1;
  for (int k = 1; k <= 5; ++k)
    if (lines[k] - u <= y && y <= lines[k] + 2 * u) {
      L = lines[k];
      break;
    }
  if (L < 0) return 0;
  // A run too thick for a bare line is a line merged with something else, so just the line's own
  // row counts as being on it.
  if (VerticalRunThrough(box, x, y) > u + 2) return y == L ? 1 : 0;
  struct Run {
    int top, height, distance;
  } runs[2];
  int n = 0;
  // Looks for up to two separate runs around the line. A single one is taken as the line; with
  // two, a tie stroke may lie beside it and the choice has to be made below.
  const int end = std::min<int>(L + 2 * u, box[3]);
  for (int row = std::max<int>(L - u, box[1]); row < end && n < 2;) {
    if (Black(x, row)) {
      const int h = VerticalRunThrough(box, x, row);
      runs[n++] = Run{row, h, std::abs(row - L)};
      row += h + 1;
    } else {
      ++row;
    }
  }
  if (n < 2) return 1;
  // The run starting nearer the expected row is the line. For L = 100 and tops at 98 and 103, the
  // first wins, so y = 103 gives 0. At equal distance the height nearer u decides.
  if (runs[0].distance != runs[1].distance) {
    const Run& nearer = runs[0].distance < runs[1].distance ? runs[0] : runs[1];
    return y == nearer.top ? 1 : 0;
  }
  const Run& chosen = std::abs(runs[0].height - u) < std::abs(runs[1].height - u) ? runs[0] : runs[1];
  return y == chosen.top ? 1 : 0;
}

// Steps one column at a time from the box's edge towards the heads. With c = 1 it tries the row
// above first and so climbs along the upper edge; with c = -1 it tries the row below first.
int FollowTieStroke(const short box[4], int start, int side, int c, int tolerance) {
  int d = side > 0 ? box[0] : box[2];
  int e = start;
  for (;;) {
    const int next = d + side;
    bool ended = false;
    if (Black(next, e - c)) {
      e -= c, d = next;
    } else if (Black(next, e)) {
      d = next;
    } else if (Black(next, e + c)) {
      e += c, d = next;
    } else {
      ended = true;
    }
    // A stroke that crosses the whole box or leaves it at the top or bottom is no tie end.
    if ((side > 0 ? d >= box[2] : d <= box[0]) || e <= box[1] || e >= box[3]) return 0;
    if (ended || IsOnStaffLine(box, d, e, tolerance)) break;
  }
  // Bit 0x02 means the stroke ended level with its start or lower; 0x20 marks entry from the left
  // edge, 0x10 from the right. Entering left at row 120 and ending at 124 on step 135 gives
  // 0x2387.
  int flags = 0x01;
  if (e >= start) flags |= 0x02;
  flags |= side > 0 ? 0x20 : 0x10;
  return static_cast<short>((flags << 8) | (RecogStepAt(d, e) & 0xff));
}

void FindTieStrokes(short* entries, const short box[4]) {
  for (int side : {1, -1}) {
    const int x = side > 0 ? box[0] : box[2];
    int lines[6];
    Lines(x, lines);
    const int S = lines[2] - lines[1];
    const int u = (4 * S + 10) / 20;
    // Runs of r0 rows or more are too thick for a stroke: S = 20 gives u = 4 and r0 = 8 + 4 = 12.
    const int r0 = (8 * S + 10) / 20 + u;
    int p = -1;
    for (int y = box[1]; y < box[3];) {
      if (!Black(x, y)) {
        p = 1;
        ++y;
        continue;
      }
      const int r = BlackRunBelow(box, x, y);
      if (r < r0 && y > box[1] && y + r < box[3]) {
        if (IsOnStaffLine(box, x, y, u)) {
          p = -1;
          // Skips no more than a line's thickness, so a stroke fused to its underside is examined
          // next. With p = -1 that remainder is followed along its lower edge, as its upper edge
          // is hidden by the line.
          y += std::min(r, u + 2) + 1;
          continue;
        }
        const int end = p == 1 ? FollowTieStroke(box, y, side, 1, u) : FollowTieStroke(box, y + r - 1, side, -1, u);
        if (end != 0) AssignTieToNote(entries, end);
      }
      y += r + 1;
    }
  }
}

int AssignTieToNote(short* entries, int tieEnd) {
  int best = -1, bestDistance = 0;
  for (int i = 0; i < kTieColumnNotes && entries[i] != 0; ++i) {
    const int d = std::abs(StepOf(entries[i]) - StepOf(tieEnd));
    // At equal distance the later entry wins.
    if (best < 0 || d <= bestDistance) best = i, bestDistance = d;
  }
  if (best < 0) return -1;
  entries[best] = static_cast<short>(entries[best] | (tieEnd & 0xff00));
  return bestDistance;
}

void PairTieFlags(short* table) {
  // The search covers just the next column until one with a second note is examined; from then on
  // w stays 5 and it reaches four columns ahead.
  int w = 2;
  for (int a = 0; a < kTieColumns && table[kTieColumnNotes * a] != 0; ++a) {
    short* column = table + kTieColumnNotes * a;
    for (int i = 0; i < kTieColumnNotes && column[i] != 0; ++i) {
      if (!(column[i] & kTieLeaves)) continue;
      bool paired = false;
      if (a + 1 < kTieColumns && table[kTieColumnNotes * (a + 1)] != 0) {
        bool stop = false;
        for (int j = a + 1; !stop && j < std::min(a + w, kTieColumns) && table[kTieColumnNotes * j] != 0; ++j) {
          short* other = table + kTieColumnNotes * j;
          for (int k = 0; k < kTieColumnNotes && other[k] != 0; ++k) {
            if (k >= 1) w = 5;
            if (StepOf(other[k]) != StepOf(column[i])) continue;
            if (other[k] & kTieArrives) {
              other[k] = static_cast<short>(other[k] | kTiePaired);
              column[i] = static_cast<short>(column[i] | kTiePaired);
              paired = true;
            }
            // The first column holding the same step ends the search even without an arrival flag,
            // so a tie cannot jump over a repeated note.
            stop = true;
            break;
          }
        }
      }
      if (!paired && !(column[i] & kTiePastStaveEnd)) column[i] = static_cast<short>(column[i] & ~kTieLeaves);
    }
  }
}

namespace {

// The notes of row's current chord column in the table's order (stem groups, then their notes; at most 8), each
// visited with the row on it.
template <class Visit>
void ForEachColumnNote(ScoreRoot* score, int row, Visit visit) {
  int n = 0;
  for (DWORD g = StaveSelectStemGroup(score, row, 0); g != 0xffff && n < kTieColumnNotes;
       g = StaveSelectStemGroup(score, row, 1)) {
    const BYTE* group = GetCurrentRecord(score, row);
    bool first = true;
    for (DWORD note = StaveSelectNote(score, row, 0); note != 0xffff && n < kTieColumnNotes;
         note = StaveSelectNote(score, row, 1)) {
      visit(group, GetCurrentRecord(score, row), static_cast<int>(note), n++, first);
      first = false;
      // ScoreAddTie may have moved the row; the visitor puts it back.
    }
  }
}

}  // namespace

void InsertNoteTies(const short* table, ScoreRoot* score, int row, short* tieBoxes) {
  const CShortRect* rect = GetStaveRect(score, row);
  if (!rect) return;
  const int left = rect->left, top = rect->top;
  int base = 0;
  for (BYTE* r = RewindStave(score, row); r && !IsTag(r, "send") && base < kTieTableEntries;
       r = NextObject(score, row)) {
    if (!IsTag(r, "vrte")) continue;
    int count = 0;
    ForEachColumnNote(score, row, [&](const BYTE*, const BYTE*, int note, int i, bool) {
      count = i + 1;
      const int entry = table[base + i];
      if (!(entry & kTieLeaves)) return;
      CursorPos pos;
      SaveCursorPosition(score, row, &pos);
      CKVXScore::TieResult result;
      ScoreAddTie(score, note, -1, (entry & kTieArches) ? -1 : 1, &result);
      RestoreCursorPosition(score, row, &pos);
      // tieBoxes[0] is the index of the next free element, so it must be at least 1 on entry or
      // the first box would overwrite it. A full list stops the recording of boxes, not the adding
      // of ties.
      if (result.nStart > 0 && tieBoxes && tieBoxes[0] + 4 <= kTieBoxListShorts) {
        const BYTE* stream = RowStave(score, row);
        const BYTE* tie = stream + stv::kRecords + result.nStart;
        short* box = tieBoxes + tieBoxes[0];
        box[0] = static_cast<short>(RdS(tie, rec::kBox) + left);
        box[1] = static_cast<short>(RdS(tie, rec::kBox + 2) + top);
        box[2] = static_cast<short>(RdS(tie, rec::kBox + 4) + left);
        box[3] = static_cast<short>(RdS(tie, rec::kBox + 6) + top);
        tieBoxes[0] = static_cast<short>(tieBoxes[0] + 4);
      }
    });
    // Columns without notes take no table block, just as when the table was filled; otherwise
    // later ties would go to the wrong notes.
    if (count > 0) base += kTieColumnNotes;
  }
}

int RecognizeNoteHeadTies(const short region[4], ScoreRoot* score, int row, short* tieBoxes) {
  short table[kTieTableEntries] = {};
  const CShortRect* rect = GetStaveRect(score, row);
  BYTE* first = RewindStave(score, row);
  if (rect && first && !IsTag(first, "send")) {
    const int left = rect->left;
    const StaveMeasures sm = MeasuresOf(first);
    int R = 0;
    int base = 0;
    for (BYTE* r = first; r && !IsTag(r, "send") && base < kTieTableEntries; r = NextObject(score, row)) {
      if (!IsTag(r, "vrte")) continue;
      const int columnRight = RdS(r, rec::kBox + 4) + left;
      // Whether another chord column follows before the stave's end.
      CopyCursorRow(score, row, 3);
      // Row 3 serves as a second cursor, so looking ahead leaves the caller's row in place. It is
      // copied again afterwards, because the look-ahead has moved it off this column.
      bool last = true;
      for (BYTE* q = NextObject(score, 3); q && !IsTag(q, "send"); q = NextObject(score, 3))
        if (IsTag(q, "vrte")) {
          last = false;
          break;
        }
      CopyCursorRow(score, row, 3);
      short* entries = table + base;
      int box[4] = {32767, 32767, 0, 0};
      int n = 0, dots = 0;
      ForEachColumnNote(score, 3, [&](const BYTE* group, const BYTE* note, int, int i, bool firstOfGroup) {
        const int gl = RdS(group, rec::kBox) + left, gr = RdS(group, rec::kBox + 4) + left;
        int lines[6];
        const int y1 = Lines((gl + gr) / 2, lines);
        const int step = note[kNoteStep];
        if (firstOfGroup) {
          box[0] = std::min(box[0], gl);
          box[2] = std::max(box[2], gr);
          box[1] = std::min(box[1], y1 + (136 - step) * (sm.s / 2) - sm.s);
          dots = group[kStemDots];
        }
        // The added 1 matches RecogStepAt's scale, where the top line is 137, and keeps a step of
        // 0 from reading as the end of the block.
        entries[i] = static_cast<short>(step + 1);
        box[3] = std::max(box[3], y1 + (136 - step) * (sm.s / 2) + sm.s);
        n = i + 1;
      });
      if (n > 0) {
        // R is how far the previous columns reach; heads starting at or before it are not
        // searched, though their notes still enter the table.
        const bool searched = box[0] > R;
        short cb[4];
        cb[0] = static_cast<short>(std::max(box[0] - sm.m / 2, R));
        // R is updated after the left edge has used the old value. With m = 26 and heads from 100
        // to 126, the box spans 87 to 152, or 87 to 165 with dots, before clipping to the region.
        R = box[2] + sm.m / 2 + (dots ? sm.m / 2 : 0);
        cb[2] = static_cast<short>(std::min<int>(R + sm.m / 2, region[2]));
        cb[1] = static_cast<short>(std::max<int>(box[1] - sm.s / 2 - sm.s, region[1]));
        cb[3] = static_cast<short>(std::min<int>(box[3] + sm.s / 2 + sm.s, region[3]));
        if (searched) FindTieStrokes(entries, cb);
        // Nothing follows the last column that could pair with its departing ties, so this flag
        // makes PairTieFlags keep them.
        if (last)
          for (int i = 0; i < n; ++i)
            if (entries[i] & kTieLeaves) entries[i] = static_cast<short>(entries[i] | kTiePastStaveEnd);
        base += kTieColumnNotes;
      }
      R = std::max(R, columnRight + sm.t);
    }
    CopyCursorRow(score, row, 3);
    PairTieFlags(table);
    InsertNoteTies(table, score, 3, tieBoxes);
  }
  // The given row ends at the stave's end.
  for (BYTE* r = GetCurrentRecord(score, row); r && !IsTag(r, "send"); r = NextObject(score, row)) {
  }
  return 0;
}
