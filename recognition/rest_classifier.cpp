/*
 * Decides which rest a box of ink holds by trying eighth, sixteenth, quarter, then half or whole;
 * the first match wins. The first two tests read the page row by row: FindRestHook expects two
 * runs, then one joined run, then two again, and leaves its rows and extents in a RestHookMeasure
 * from which TraceRestStroke continues. AdvanceRestRow carries both past stave lines. ClassifyRest
 * then looks for dots, passes the rest to the inserter in g_insertRest and records its box in list
 * 1.
 */
#include "recognition/rest_classifier.h"

#include <algorithm>
#include <vector>

#include "pageinput/rle.h"
#include "recognition/chord_columns.h"
#include "recognition/rect_list.h"
#include "recognition/shape_tests.h"
#include "score/note_entry.h"
#include "score/score.h"

namespace {

constexpr int kSmallest = 32767;

RestInsertFn g_insertRest = InsertRecognizedRest;

int Unit() { return g_nDpiUnit; }

// The runs of row y that the measurement reads: run 1 through (left, y) or the first right of it, run 2 the next.
struct RowRuns {
  int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
  bool has1 = false, has2 = false;
};

// tail: the tail trace's rule for a run through left (passed over when it starts more than 2u left of it), else
// the hook's (passed over when too little of it lies right of left).
RowRuns RunsOf(int y, int left, bool tail) {
  RowRuns r;
  const short* row = RleRow(static_cast<short>(y));
  if (!row) return r;
  const int u = Unit();
  int i = kRleRowHeader;
  for (; i + 1 < row[0]; i += 2) {
    const int s = row[i], e = row[i + 1];
    if (s >= e || e <= left) continue;
    if (s < left) {
      // With left = 100 and u = 2, a tail run starting at 96 is kept and one at 95 passed over. A
      // hook run starting at 90 is kept only if it ends at 105 or later.
      const bool pass = tail ? s < left - 2 * u : e - left < (left - s + 1) / 2;
      if (pass) continue;
    }
    r.s1 = s, r.e1 = e, r.has1 = true;
    break;
  }
  for (i += 2; r.has1 && i + 1 < row[0]; i += 2) {
    if (row[i] >= row[i + 1]) continue;
    r.s2 = row[i], r.e2 = row[i + 1], r.has2 = true;
    break;
  }
  return r;
}

bool InsideR(const RowRuns& r, const short R[4]) {
  const int u = Unit();
  return r.has1 && r.has2 && R[0] - u < r.s1 && r.s1 < r.e1 && r.e1 < r.s2 && r.s2 < r.e2 && r.e2 < R[2] + u;
}

// Ink counts per row of a rectangle, indexed from its top. Rows cut off by the page, and rows
// asked for outside the rectangle, count 0, so callers can look ahead past the end.
struct Rows {
  std::vector<short> v;
  int top = 0, mn = 0, mean = 0;
  void Take(const short R[4]) {
    top = R[1];
    v.assign(std::max(0, R[3] - R[1]), 0);
    short c[4] = {R[0], R[1], R[2], R[3]};
    if (v.empty() || !ClipRectToPageBounds(c)) return;
    short a, b, m;
    RowProfile(c, &a, &b, &m, v.data() + (c[1] - R[1]));
    mn = a, mean = m;
  }
  int At(int y) const { return y - top >= 0 && y - top < static_cast<int>(v.size()) ? v[y - top] : 0; }
};

// When row y or one of the next two rows (inside R) is fuller than W', the stave line there is stepped over.
bool NearFull(const Rows& p, const short R[4], int y, int Wp) {
  for (int k = 0; k < 3 && y + k < R[3]; ++k)
    if (p.At(y + k) > Wp) return true;
  return false;
}

}  // namespace

void SetRestInserter(RestInsertFn fn) { g_insertRest = fn ? fn : InsertRecognizedRest; }

// Works on row counts: passes the full rows of the line, then its ragged edge. Even when 0 is
// returned, *pY may have moved down one row, because a sparse first row is skipped before the
// nearness check.
int AdvanceRestRow(const int lines[6], const short r[4], const short* counts, int* pY) {
  const int u = Unit(), W = r[2] - r[0], Wp = W - u, h = lines[5] - lines[1];
  const int n = r[3] - r[1];
  auto count = [&](int y) { return y - r[1] >= 0 && y - r[1] < n ? counts[y - r[1]] : 0; };
  int y = *pY;
  if (count(y) < (W + 2) / 4) ++y;
  bool near = false;
  for (int k = 1; k <= 5; ++k) near = near || std::abs(y - lines[k]) <= u;
  if (!near) {
    *pY = y;
    return 0;
  }
  if (count(y) < Wp) {
    if (y + 1 < r[3] && count(y + 1) >= Wp)
      ++y;
    else if (y + 2 < r[3] && count(y + 2) >= Wp)
      y += 2;
  }
  while (y < r[3] && count(y) >= Wp) ++y;
  // Edge of the line: with W = 30 and u = 2, a row of 20 is still passed, and so is a row of 10
  // under one of 29 or more.
  if (count(y) >= W - W / 3 || (count(y - 1) >= W - u / 2 && count(y) >= W / 3)) ++y;
  // A run longer than the stave is tall, at the left or else the right edge, is taken as line
  // rather than symbol and costs one more row.
  short s = static_cast<short>(r[0]), e = 0;
  if (RleRunAt(&s, &e, static_cast<short>(y)) == 0 && e - s > h) {
    ++y;
  } else {
    s = static_cast<short>(r[2] - 1);
    if (RleRunAt(&s, &e, static_cast<short>(y)) == 0 && e - s > h) ++y;
  }
  *pY = y;
  return 1;
}

// Walks y downward through the parts of the hook, each phase starting where the previous one
// stopped. When it returns 0, m is only partly filled.
int FindRestHook(RestHookMeasure* m, int s, const short b[4], short* /*buf*/, const int lines[6]) {
  const int u = Unit();
  *m = {};
  m->upperBox[0] = m->upperBox[2] = m->lowerBox[0] = m->lowerBox[2] = m->joined[0] = kSmallest;
  short R[4];
  SetClippedRect(R, b[0] - u, b[1], b[2] + u, (b[1] + b[3]) / 2);
  {
    std::vector<short> pv(std::max(1, R[2] - R[0]));
    short c[4] = {R[0], R[1], R[2], R[3]};
    if (R[0] < R[2] && R[1] < R[3]) {
      short mn, mx, mean;
      ColumnProfile(c, &mn, &mx, &mean, pv.data());
      if (mean - mn >= u) {
        const int T = (mn + mean) / 2, H = R[3] - R[1];
        int xl = -1, xr = -1;
        for (int i = 0; i < R[2] - R[0]; ++i)
          if (pv[i] > T) {
            xl = i;
            break;
          }
        for (int i = R[2] - R[0] - 1; i >= 0; --i)
          if (pv[i] > T && pv[i] < H) {
            xr = i;
            break;
          }
        // With s = 20 the span must exceed 15, or the original width stays. R[2] is set first
        // because both edges are offsets from the old R[0].
        if (xl >= 0 && xr - xl > s - (s + 2) / 4)
          R[2] = static_cast<short>(R[0] + xr), R[0] = static_cast<short>(R[0] + xl);
      }
    }
  }
  R[3] = b[3];
  SetClippedRect(R, R[0] - u, R[1], R[2] + u, R[3]);
  if (!(R[0] < R[2] && R[1] < R[3])) return 0;
  const int W = R[2] - R[0], Wp = W - u;
  Rows p;
  p.Take(R);
  auto full = [&](int y) { return p.At(y) >= Wp; };
  int y = R[1];
  while (y < R[3] && p.At(y) < u) ++y;
  if (NearFull(p, R, y, Wp)) AdvanceRestRow(lines, R, p.v.data(), &y);
  m->y0 = static_cast<short>(y);
  // The upper part's first row.
  int j = 0, k = 0, end = -1;
  // y0 moves down with each row that is neither full nor two runs. Two runs on the very first row
  // need a second such row to confirm them, and end then points back to the first. More than u
  // rows with a run in a plausible place end the search without two runs.
  for (; y < R[3]; ++y, ++k) {
    if (full(y)) continue;
    const RowRuns r = RunsOf(y, R[0], false);
    if (InsideR(r, R)) {
      if (j > 0) {
        end = y;
      } else if (k == 1) {
        end = y - 1;
      } else if (k > 1) {
        end = y;
      }
      if (end >= 0) break;
      continue;
    }
    ++m->y0;
    const auto counts = [&](int s0, int e0) {
      return (s0 > R[0] - u && e0 < R[2] - W / 4 + u) || (s0 > R[2] - W / 2 && e0 < R[2] + u);
    };
    if ((r.has1 && counts(r.s1, r.e1)) || (r.has2 && counts(r.s2, r.e2))) ++j;
    if (j > u) {
      end = y;
      break;
    }
  }
  y = std::max<int>(end, m->y0);
  // The upper part: two runs.
  for (; y < R[3]; ++y) {
    if (full(y)) continue;
    const RowRuns r = RunsOf(y, R[0], false);
    if (!InsideR(r, R)) break;
    m->upperBox[0] = static_cast<short>(std::min<int>(m->upperBox[0], r.s1));
    m->upperBox[1] = static_cast<short>(std::max<int>(m->upperBox[1], r.e1));
    m->upperBox[2] = static_cast<short>(std::min<int>(m->upperBox[2], r.s2));
    m->upperBox[3] = static_cast<short>(std::max<int>(m->upperBox[3], r.e2));
  }
  m->y1 = static_cast<short>(y - 1);
  // The joined part: one run spanning both.
  const int half = (p.mn + p.mean) / 2;
  for (; y < R[3]; ++y) {
    if (p.At(y) > Wp || ((p.At(y + 1) > Wp || p.At(y + 2) > Wp) && y - m->y1 <= u))
      AdvanceRestRow(lines, R, p.v.data(), &y);
    // AdvanceRestRow may have taken y to the bottom of R.
    if (y >= R[3]) break;
    const RowRuns r = RunsOf(y, R[0], false);
    const bool belongs =
        r.has1 && r.s1 > R[0] - u && (!r.has2 || r.s2 > R[2] || r.s2 > m->upperBox[3]) && p.At(y) >= half;
    if (!belongs) break;
    m->joined[0] = static_cast<short>(std::min<int>(m->joined[0], r.s1));
    m->joined[1] = static_cast<short>(std::max<int>(m->joined[1], r.e1));
  }
  m->y2 = static_cast<short>(y - 1);
  // With u = 2 and upper runs spanning 100 to 130, the joined run has to start by 104 and end at
  // 126 or later. If no joined row followed them, joined[0] is still 32767 and the hook fails
  // here.
  if (m->joined[0] > m->upperBox[0] + 2 * u || m->upperBox[3] > m->joined[1] + 2 * u) return 0;
  // The lower part: two runs again.
  for (; y < R[3]; ++y) {
    // A stave line that can be stepped over ends the lower part; y is put back so that y3 stays
    // before the line and the caller resumes from there.
    if (NearFull(p, R, y, Wp)) {
      const int from = y;
      AdvanceRestRow(lines, R, p.v.data(), &y);
      if (y != from) {
        y = from;
        break;
      }
    }
    const RowRuns r = RunsOf(y, R[0], false);
    if (!InsideR(r, R) || r.e2 >= m->upperBox[3] + u) break;
    m->lowerBox[0] = static_cast<short>(std::min<int>(m->lowerBox[0], r.s1));
    m->lowerBox[1] = static_cast<short>(std::max<int>(m->lowerBox[1], r.e1));
    m->lowerBox[2] = static_cast<short>(std::min<int>(m->lowerBox[2], r.s2));
    m->lowerBox[3] = static_cast<short>(std::max<int>(m->lowerBox[3], r.e2));
  }
  m->y3 = static_cast<short>(y - 1);
  m->nextProfileIndex = static_cast<short>(y - b[1]);
  return 1;
}

// Needs m->y3 from FindRestHook on the same box and resumes one row below it.
int TraceRestStroke(RestHookMeasure* m, const short b[4], short* /*buf*/, const int lines[6]) {
  const int u = Unit(), W = b[2] - b[0], Wp = W - u;
  Rows p;
  p.Take(b);
  int y = m->y3 + 1, c = 0, endRow = b[3];
  for (; y < b[3]; ++y) {
    if (NearFull(p, b, y, Wp)) {
      AdvanceRestRow(lines, b, p.v.data(), &y);
      if (y >= b[3]) break;
    }
    const RowRuns r = RunsOf(y, b[0], true);
    const bool single = r.has1 && r.s1 > b[0] - u && r.e1 < b[2] && (!r.has2 || r.s2 > b[2]);
    if (single) {
      if (p.At(y) > p.mn + (2 * p.mean + 1) / 3) {
        endRow = y;
        break;
      }
    } else if (++c > (u + 1) / 2) {
      endRow = y;
      break;
    }
    // Counting every row limits the tolerance to the start: with u = 2 a first row without a
    // single run is forgiven, a second row without one ends the trace.
    ++c;
  }
  if (y >= b[3]) endRow = b[3];
  // Gives back up to u rows at the foot that belong to a stave line: full rows, and half-full ones
  // directly above a full row.
  for (int k = 0; k < u && endRow - 1 - b[1] >= 0; ++k) {
    const int above = endRow - 1;
    if (p.At(above) >= Wp || (p.At(above) >= W / 2 && p.At(above + 1) >= Wp))
      --endRow;
    else
      break;
  }
  m->yb = static_cast<short>(endRow - 1);
  return 1;
}

int MatchEighthRest(short b[4], short* buf, const StaveGeom* /*geom*/) {
  int lines[6];
  StaveLinesAt(b[0], lines);
  const int s = (lines[5] - lines[1] + 2) / 4;
  RestHookMeasure m;
  if (!FindRestHook(&m, s, b, buf, lines)) return 0;
  TraceRestStroke(&m, b, buf, lines);
  if (!IsEighthRestHook(s, m)) return 0;
  b[1] = m.y0;
  b[3] = static_cast<short>(m.yb);
  return kEighthRest;
}

// Two hooks one under the other: the first has only to pass FindRestHook, while the second is also
// traced and tested, in a box that starts below the first.
int MatchSixteenthRest(short b[4], short* buf, const StaveGeom* /*geom*/) {
  int lines[6];
  StaveLinesAt(b[0], lines);
  const int s = (lines[5] - lines[1] + 2) / 4, u = Unit();
  RestHookMeasure upper;
  if (!FindRestHook(&upper, s, b, buf, lines)) return 0;
  short L[4] = {b[0], static_cast<short>(upper.y3 + 1), b[2], b[3]};
  if (L[1] < L[3]) {
    Rows p;
    p.Take(L);
    const int Wp = L[2] - L[0] - u;
    int y = L[1];
    while (y < L[3] && p.At(y) < u) ++y;
    // When a stave line follows the first hook, y3 moves past it, so the second search starts
    // below the line.
    if (y < L[3] && NearFull(p, L, y, Wp) && AdvanceRestRow(lines, L, p.v.data(), &y)) upper.y3 = static_cast<short>(y);
  }
  short lowerB[4] = {b[0], static_cast<short>(upper.y3 + 1), b[2], b[3]};
  if (lowerB[1] >= lowerB[3]) return 0;
  RestHookMeasure lower;
  if (!FindRestHook(&lower, s, lowerB, buf, lines)) return 0;
  TraceRestStroke(&lower, lowerB, buf, lines);
  if (!IsEighthRestHook(s, lower)) return 0;
  b[1] = upper.y0;
  b[3] = lower.yb;
  return kSixteenthRest;
}

int InsertRecognizedRest(ScoreRoot* score, short b[4], StaveGeomRefs* /*refs*/, int code, int dots) {
  if (!score) return 0;
  // Half the width is added on each side: 100 to 120 becomes 90 to 130. The caller's b keeps this.
  if (code == kWholeRest || code == kHalfRest) {
    const int w = b[2] - b[0];
    b[0] = static_cast<short>(b[0] - w / 2);
    b[2] = static_cast<short>(b[2] + w / 2);
  }
  const CShortRect* staveAt = GetStaveRect(score, 0);
  if (!staveAt) return 0;
  // A copy: the rectangle lives in the stave's stream, which StaveAddNote may move.
  const CShortRect staveRect = *staveAt;
  const CShortRect* stave = &staveRect;
  int lines[6];
  StaveLinesAt(b[0], lines);
  // Shift from page rows to the score's stave: b[1] + level - stave->top equals b[1] - lines[1],
  // so the rest keeps its distance from the top line.
  const int level = stave->top - lines[1];
  const POINT pt{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2 + level};
  const DWORD column = StaveAddNote(score, pt, code, dots, 0, FALSE, 0, -1);
  if (column == 0xffff || static_cast<int>(column) <= 0) return 0;
  BYTE* records = GetStaveRecords(score, 0);
  const int sx = stave->left, sy = stave->top;
  if (records) {
    BYTE* col = records + column;
    WrW(col, rec::kBox, b[0] - sx);
    WrW(col, rec::kBox + 2, b[1] + level - sy);
    WrW(col, rec::kBox + 4, b[2] - sx);
    WrW(col, rec::kBox + 6, b[3] + level - sy);
  }
  BYTE* restRecord = GetCurrentRecord(score, 0);
  CopyCursorRow(score, 0, 3);
  // ChordColumnExtent receives the rest's own box as its starting extent; what it leaves there
  // becomes the box of the rest's record.
  short extent[4] = {b[0], static_cast<short>(b[1] + level), b[2], static_cast<short>(b[3] + level)};
  short stems[4] = {0, 0, 0, 0};
  ChordColumnExtent(score, 3, extent, stems, b[0], 0);
  if (restRecord) {
    WrW(restRecord, rec::kBox, extent[0] - sx);
    WrW(restRecord, rec::kBox + 2, extent[1] - sy);
    WrW(restRecord, rec::kBox + 4, extent[2] - sx);
    WrW(restRecord, rec::kBox + 6, extent[3] - sy);
  }
  return 1;
}

int ClassifyRest(ScoreRoot* score, short b[4], int a, StaveGeomRefs* refs, RecogWorkArea* work) {
  if (!refs || !refs->pCurrent || !(b[0] < b[2] && b[1] < b[3])) return 0;
  short* buf = work->pProfileBuffer;
  int code = 0;
  short t[4];
  // Each test works on a copy, which reaches b only on a match; once code is set the remaining
  // calls return at once.
  const auto attempt = [&](int c) {
    if (code) return;
    std::copy(b, b + 4, t);
    int r = 0;
    switch (c) {
      case kEighthRest:
        r = MatchEighthRest(t, buf, refs->pCurrent);
        break;
      case kSixteenthRest:
        r = MatchSixteenthRest(t, buf, refs->pCurrent);
        break;
      case kQuarterRest:
        r = QuarterRestTest(t, buf);
        break;
      default:
        r = HalfWholeRestTest(t, buf);
        break;
    }
    if (r) code = r, std::copy(t, t + 4, b);
  };
  attempt(kEighthRest);
  attempt(kSixteenthRest);
  attempt(kQuarterRest);
  attempt(kHalfRest);
  if (!code) return 0;
  // Augmentation dots right of the rest.
  const int h = b[3] - b[1];
  // For b from 100 to 130 the window is 130 to 160 for half and whole rests, with half the height
  // added above and below, and 130 to 190 for the others.
  short search[4];
  if (code == kWholeRest || code == kHalfRest)
    SetClippedRect(search, b[2], b[1] - h / 2, 2 * b[2] - b[0], b[3] + h / 2);
  else
    SetClippedRect(search, b[2], b[1], 3 * b[2] - 2 * b[0], b[3]);
  int dots = 0, largest = 0;
  for (; dots < kMaxRestDots; ++dots) {
    short dot[4];
    const int x = FindBlob(search, work->pWorkBuffer, buf, a / 5, a / 2 + a / 4, a / 5, dot);
    if (!x || !IsRectClearOfList(dot, work->pRecognizedBoxList)) break;
    largest = std::max(largest, x);
    const int sw = search[2] - search[0];
    SetClippedRect(search, x, search[1], x + sw, search[3]);
  }
  // The inserter sees b before its right edge is moved to the end of the dots, and may widen it;
  // list 1 gets the resulting box.
  g_insertRest(score, b, refs, code, dots);
  if (dots) b[2] = static_cast<short>(largest);
  AddRectSorted(b, work->pRecognizedBoxList);
  return code;
}
