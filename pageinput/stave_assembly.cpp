// Staff assembly: grouping candidates into the lines of a stave and finding the true ends of the stave.
#include "pageinput/stave_assembly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pageinput/long_runs.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/strings.h"
#include "pageinput/systems.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"

namespace {

// Line slots of the work record: the first two lines of a stave go into slots 4 and 5, so that lines can be added
// above (down to slot 1) and below (up to slot 13); a new line's points sit in the middle of its point list
// (kNewLineFirst), so that points can be added on both sides.
constexpr int kFirstLineSlot = 4;
// GroupStaveLines fills slots up to this one. Slot 0 of the record is its header, so lines live in
// slots 1 to 13.
constexpr int kLastLineSlot = 13;
// Retracing below stops while the end index is 11, so it fills slot 10 at most; TrimStaveLines may
// still pad slot 11.
constexpr int kLastBelowSlot = 11;
// Bounds of the point list, as indices into a line slot. ExtendStaveLines puts a new point before
// the first only while LS_FIRST is above 4, and after the last only while LS_END is below 40;
// otherwise it overwrites the end point.
constexpr int kPointsBegin = 4;
constexpr int kPointsEnd = 40;
// Largest slope of a staff line candidate, rows per 1,024 columns (about 3.5 degrees).
constexpr int kMaxLineSlope = 63;
// Gap histogram of GroupStaveLines.
constexpr int kGapBins = 19;
// A further line may differ from the stave's mean slope by this much, rows per 1,024 columns (under a degree).
constexpr int kLineSlopeTolerance = 15;
// A step beyond a line's end keeps the line's direction within these slope differences (rows per 1,024 columns):
// the tight one for short steps, the loose one for steps longer than two sixths of an inch, where a slope is
// measured over enough columns to be trusted.
constexpr int kStepSlopeTight = 15;
constexpr int kStepSlopeLoose = 63;
// Slope given to a step that moved too little to measure one: it qualifies for nothing.
constexpr int kNoSlope = 4095;
// Steps of a line beyond its end per pass, and passes of the end search on each side.
constexpr int kLineEndSteps = 9;
constexpr int kEndPasses = 5;
// A reference line's first segment longer than this many interlines is cut back (or its point dropped) when the
// left end cannot be confirmed; beyond the second figure the points move along the segment instead.
constexpr int kLongFirstSegment = 16;
constexpr int kVeryLongFirstSegment = 17;

// LS_FIRST and LS_END hold indices into the slot itself. Points are x, y pairs and LS_END is one
// past the last pair, so these four helpers need at least one point in the slot.
int FirstX(const short* l) { return l[l[LS_FIRST]]; }
int FirstY(const short* l) { return l[l[LS_FIRST] + 1]; }
int LastX(const short* l) { return l[l[LS_END] - 2]; }
int LastY(const short* l) { return l[l[LS_END] - 1]; }
// The centre row: the row of the probe points of a new line.
int CentreRow(const short* l) { return NewLineY(l, 1); }

// Rows that slope m accounts for between two candidates. The difference of the probe sums is twice
// the distance between the probe midpoints, hence the shift by 11 instead of 10. With m = 10 and
// midpoints 400 columns apart, P is 8000 and the result is 4 rows.
int SlopeCorrection(int m, const short* p, const short* r) {
  int P = m * ((r[LR_PROBE_LEFT] + r[LR_PROBE_RIGHT]) - (p[LR_PROBE_LEFT] + p[LR_PROBE_RIGHT]));
  return P > 0 ? (P + 1024) >> 11 : (P - 1024) >> 11;
}

// Holds the shared scratch buffer for one function; p stays null when there is no buffer or the
// lock fails. Release expects its lock to be the last one, so two of these must not overlap:
// ReachStaveEnds therefore calls ImproveEnds before it takes its own lock.
struct ScratchLock {
  short* p = nullptr;
  explicit ScratchLock() { p = g_hProfileScratch ? static_cast<short*>(GlobalLock(g_hProfileScratch)) : nullptr; }
  // Unlocks; false when the buffer is still locked by someone else.
  bool Release() {
    if (!p) return true;
    // Cleared before unlocking, so that the destructor does not unlock a second time.
    p = nullptr;
    return !GlobalUnlock(g_hProfileScratch);
  }
  ~ScratchLock() {
    if (p) GlobalUnlock(g_hProfileScratch);
  }
};

}  // namespace

// Turns a candidate into a line of four points: left end, the two probe points on the centre row,
// right end. An end that does not lie more than h / 2 outside its probe is pushed out by h. With h
// = 50 and a left probe at 600, an end at 590 becomes 540 while one at 560 stays. LS_CANDIDATE is
// left to the caller.
void MakeLineSlot(short* l, const short* c, short h) {
  l[LS_FIRST] = kNewLineFirst;
  l[LS_END] = kNewLineEnd;
  l[LS_SLOPE] = c[LR_SLOPE];
  short x0 = c[LR_LEFT_X];
  if (!(c[LR_LEFT_X] < c[LR_PROBE_LEFT] - h / 2)) x0 = static_cast<short>(x0 - h);
  short x3 = c[LR_RIGHT_X];
  if (!(c[LR_RIGHT_X] > c[LR_PROBE_RIGHT] + h / 2)) x3 = static_cast<short>(x3 + h);
  const short xs[kNewLinePoints] = {x0, c[LR_PROBE_LEFT], c[LR_PROBE_RIGHT], x3};
  const short ys[kNewLinePoints] = {c[LR_LEFT_ROW], c[LR_CENTRE_ROW], c[LR_CENTRE_ROW], c[LR_RIGHT_ROW]};
  for (int k = 0; k < kNewLinePoints; ++k) {
    NewLineX(l, k) = xs[k];
    NewLineY(l, k) = ys[k];
  }
}

// Tries to trace a long run from the rows y to y + rows - 1. On success slot 1 of the list holds
// the run with its slope, and the offset of the starting row is returned. On failure the result is
// at least rows and may exceed it, so callers compare with < or >= and not for equality. The list
// needs room for two slots.
short RetraceLongRun(short y, short rows, short w, short x0, short* list, short* rle) {
  const int H = PageHeight();
  int off = 0;
  while (off < rows) {
    const int yy = y + off;
    // Rows above the page are stepped over, while the first row below it ends the search.
    if (yy < 0) {
      ++off;
      continue;
    }
    if (yy >= H) return rows;
    // Both slots are cleared before each trace, so that a positive count can only come from this
    // row.
    std::memset(list, 0, 2 * kLongRunSlotShorts * sizeof(short));
    short* row = RleRow(static_cast<short>(yy), rle);
    short r = TraceLongRun(static_cast<short>(yy), &row, list, w, x0);
    if (list[LR_COUNT] > 0) {
      short* c = LongRunSlot(list, 1);
      c[LR_SLOPE] = static_cast<short>(LineSlope(c[LR_LEFT_X], c[LR_LEFT_ROW], c[LR_RIGHT_X], c[LR_RIGHT_ROW]));
      return static_cast<short>(off);
    }
    // A negative trace result counts as 0, so the offset grows by at least one row and the loop
    // ends.
    off += std::max<int>(r, 0) + 1;
  }
  return static_cast<short>(off);
}

// Builds a stave from the candidate at start: it settles the range of gaps, makes lines of the
// first two candidates, walks down through the following ones, then retraces for lines above and
// below. Returns how many candidates were used, by which FindStaves skips ahead, or 0 when they
// make no stave. The work record must come in zeroed.
short GroupStaveLines(short start, short* work, short* longRuns, short* rle) {
  const int dpi = g_nPageDpi, U = g_nDpiUnit, W = PageWidth(), H = PageHeight();
  const int S = longRuns[LR_SPACING], I = longRuns[LR_INTERLINE];
  // Gives dpi / 64 but at least 3: 3 at 150 dpi, 4 at 300 dpi.
  const int u = (dpi & ~63) < 192 ? 3 : dpi / 64;
  const int n = longRuns[LR_COUNT];
  auto C = [&](int i) { return LongRunSlot(longRuns, i); };
  int minGap = S;
  int maxGap = std::max(I + u, dpi / 64 + 2 * S);
  // The row gaps of the candidates from `start` on: their most frequent value narrows the gaps a line may lie at.
  {
    // Each bin holds a running mean of gaps that differ from it by less than U. A gap that fits no
    // bin opens a new one, and the count ends early if the bins run out.
    int value[kGapBins], count[kGapBins], nb = 0;
    for (int j = start; j + 1 < n; ++j) {
      int g = C(j + 1)[LR_LEFT_ROW] - C(j)[LR_LEFT_ROW];
      int k = 0;
      while (k < nb && std::abs(value[k] - g) >= U) ++k;
      if (k < nb) {
        int c = ++count[k];
        // Rounded running mean with c as the new count: a mean of 20 joined by a second gap of 22
        // gives (20 + 1 + 22) / 2 = 21.
        value[k] = ((c - 1) * value[k] + (c + 1) / 2 + g) / c;
      } else {
        if (nb == kGapBins) break;
        value[nb] = g;
        count[nb++] = 1;
      }
      // Five agreeing gaps settle the matter, and a gap of twice maxGap means the following
      // candidates belong to something further down the page.
      if (count[k] > 4 || g >= 2 * maxGap) break;
    }
    int best = -1;
    for (int k = 0; k < nb; ++k)
      if (best < 0 || count[k] > count[best]) best = k;
    if (best >= 0 && count[best] > 3) {
      minGap = std::max(S, value[best] - U);
      maxGap = std::min(maxGap, value[best] + U);
    }
  }
  // The first two candidates: flat enough, and of slopes close enough (closer when their ends lie far apart).
  if (start + 1 >= n) return 0;
  short* a = C(start);
  short* b = C(start + 1);
  const int sa = a[LR_SLOPE], sb = b[LR_SLOPE];
  if (std::abs(sa) > kMaxLineSlope || std::abs(sb) > kMaxLineSlope) return 0;
  // When both pairs of ends lie within four sixths of an inch the slopes may differ by 4 rows per
  // 1,024 columns, otherwise by 8.
  const bool endsClose = std::abs(a[LR_LEFT_X] - b[LR_LEFT_X]) <= 4 * g_nDpiSixth &&
                         std::abs(a[LR_RIGHT_X] - b[LR_RIGHT_X]) <= 4 * g_nDpiSixth;
  if (std::abs(sa - sb) > (endsClose ? 4 : 8)) return 0;
  // The interline from their centre rows, less the rows their mean slope accounts for; both become lines.
  const int m = (sa + sb) >> 1;
  int N = (b[LR_CENTRE_ROW] - a[LR_CENTRE_ROW]) - SlopeCorrection(m, a, b);
  MakeLineSlot(WorkSlot(work, kFirstLineSlot), a, g_nDpiSixth);
  WorkSlot(work, kFirstLineSlot)[LS_CANDIDATE] = start;
  MakeLineSlot(WorkSlot(work, kFirstLineSlot + 1), b, g_nDpiSixth);
  WorkSlot(work, kFirstLineSlot + 1)[LS_CANDIDATE] = static_cast<short>(start + 1);
  int next = kFirstLineSlot + 2;
  int taken = 2;
  short retraceList[2 * kLongRunSlotShorts];
  // Further lines below, one interline on each, or two with the missing line between retraced; N follows them.
  if (minGap <= N && N <= maxGap + (U + 2) / 4) {
    // The last line taken, against which the next candidate is measured. It changes only when a
    // candidate is taken, so a stray run that is passed over does not shift the base of the
    // distances.
    short pView[kLongRunSlotShorts];
    std::memcpy(pView, b, sizeof pView);
    const short* p = pView;
    // Takes the next slot without checking the limit, so next must be at most kLastLineSlot at
    // each call. Index 0 marks a retraced line, which has no entry among the candidates.
    auto addCandidate = [&](const short* c, int index) {
      short* l = WorkSlot(work, next++);
      MakeLineSlot(l, c, g_nDpiSixth);
      l[LS_CANDIDATE] = static_cast<short>(index);
    };
    for (int r = start + 2; r < n && next <= kLastLineSlot; ++r) {
      short* R = C(r);
      // Relies on the candidates coming in row order: once one lies more than about two interlines
      // below the last line, the later ones cannot belong to this stave either.
      if (R[LR_CENTRE_ROW] - p[LR_CENTRE_ROW] > minGap / 4 + 2 * N || std::abs(R[LR_SLOPE]) > kMaxLineSlope) break;
      const int d = R[LR_CENTRE_ROW] - p[LR_CENTRE_ROW] - SlopeCorrection(m, p, R);
      bool take = false;
      if (std::abs(R[LR_SLOPE] - m) <= kLineSlopeTolerance && std::abs(d - N) <= minGap / 4 + 1) {
        take = true;
        // N moves half way to the measured gap, so it follows a spacing that drifts down the page:
        // 22 and a gap of 24 give 23.
        N = (d + N) / 2;
      } else if (std::abs(d - 2 * N) <= minGap / 4 + 2) {
        // The missing line is sought in a band around its expected row. With minGap 20, N 23 and
        // the last line at row 500, the band is 11 rows from 518 to 528, centred on 523.
        const short rows = static_cast<short>(minGap / 2 + 1);
        short off = RetraceLongRun(static_cast<short>(p[LR_CENTRE_ROW] - minGap / 4 + N), rows, g_nDpiSixth,
                                   static_cast<short>(W / 2), retraceList, rle);
        if (off < rows) {
          addCandidate(LongRunSlot(retraceList, 1), 0);
          // Here d spans two gaps, so d + N covers three: (46 + 23) / 3 = 23.
          N = (d + N) / 3;
          // The retraced line may have used the last slot, in which case the candidate below it
          // has to be left out.
          take = next <= kLastLineSlot;
        } else if (d - N <= minGap / 2 + 1) {
          // No line was found between, yet the distance also passes as one wide gap. This happens
          // with narrow spacings: for minGap and N of 8, d = 12 is within 4 of 16 and also 4 above
          // 8, so the candidate is taken and N becomes 10.
          take = true;
          N = (d + N) / 2;
        }
      } else if (std::abs(R[LR_CENTRE_ROW] - p[LR_CENTRE_ROW] - N) <= minGap / 2 + 1) {
        // Last chance, for a candidate whose slope or corrected distance failed: its plain row
        // distance is compared, with a wider tolerance. N still follows the corrected distance.
        take = true;
        N = (d + N) / 2;
      }
      if (take) {
        addCandidate(R, r);
        // Retraced lines are not counted, because FindStaves advances its candidate index by this
        // number.
        ++taken;
        std::memcpy(pView, R, sizeof pView);
      }
    }
  }
  // Two lines are no stave.
  short* hdr = WorkSlot(work, 0);
  hdr[WH_INTERLINE] = static_cast<short>(N);
  if (next - kFirstLineSlot <= 2) {
    // Clearing the header leaves an empty line range, so nothing of the two lines can be read as a
    // stave.
    std::memset(hdr, 0, kWorkSlotShorts * sizeof(short));
    return 0;
  }
  // Lines above the first, retraced one interline up while one is found.
  int first = kFirstLineSlot;
  for (int s = kFirstLineSlot - 1; s >= 1; --s) {
    // The search band starts a quarter of minGap above the expected row. With minGap 20, N 23 and
    // the line below at row 500, it covers rows 472 to 483 around 477. N is no longer adjusted
    // here.
    int y = CentreRow(WorkSlot(work, s + 1)) - minGap / 4 - N;
    if (y < U) break;
    const short rows = static_cast<short>(minGap / 2 + 2);
    if (RetraceLongRun(static_cast<short>(y), rows, g_nDpiSixth, static_cast<short>(W / 2), retraceList, rle) >= rows)
      break;
    MakeLineSlot(WorkSlot(work, s), LongRunSlot(retraceList, 1), g_nDpiSixth);
    first = s;
  }
  hdr[WH_FIRST_LINE] = static_cast<short>(first);
  // Lines below the last, retraced likewise.
  int end = next;
  // Continues after the last grouped line. A stave that grouping has already brought to slot 10 or
  // beyond gets no retraced line below.
  while (end < kLastBelowSlot) {
    int y = CentreRow(WorkSlot(work, end - 1)) + N - minGap / 4;
    if (y + minGap + 4 > H) break;
    const short rows = static_cast<short>(minGap / 2 + 2);
    if (RetraceLongRun(static_cast<short>(y), rows, g_nDpiSixth, static_cast<short>(W / 2), retraceList, rle) >= rows)
      break;
    MakeLineSlot(WorkSlot(work, end), LongRunSlot(retraceList, 1), g_nDpiSixth);
    ++end;
  }
  // One past the last line, so the number of lines is WH_END_LINE - WH_FIRST_LINE.
  hdr[WH_END_LINE] = static_cast<short>(end);
  // At least three candidates are required: two of them completed by retraced lines alone do not
  // count as a stave.
  return static_cast<short>(taken > 2 ? taken : 0);
}

// Gathers the line ends of one side (0 left, 1 right) into the outermost group A and the next one
// inwards, B. For t = 3, left ends of 100, 102 and 90 first make A = 100 with count 2; then 90
// becomes A and 100 moves to B. The header keeps these values, so this has to run again after line
// ends or the line range change, before ReachStaveEnds picks its reference line from A.
void EndClusters(short* work, short* /*longRuns*/, short* /*rle*/, int side) {
  short* hdr = WorkSlot(work, 0);
  const int t = (g_nDpiUnit + 1) / 2 + 1;
  struct Cluster {
    int x, count, line;
  } A{side == 0 ? 32767 : 0, 0, 0}, B = A;
  auto beyond = [&](int v, int c) { return side == 0 ? v < c - t : v > c + t; };
  for (int s = hdr[WH_FIRST_LINE]; s < hdr[WH_END_LINE]; ++s) {
    const short* l = WorkSlot(work, s);
    const int v = side == 0 ? FirstX(l) : LastX(l);
    // A group keeps the x of the line that opened it, but its line number is that of the latest
    // member, which becomes the reference line.
    if (std::abs(v - A.x) <= t) {
      ++A.count;
      A.line = s;
    } else if (std::abs(v - B.x) <= t) {
      ++B.count;
      B.line = s;
    } else if (beyond(v, A.x)) {
      B = A;
      A = Cluster{v, 1, s};
    } else if (beyond(v, B.x)) {
      B = Cluster{v, 1, s};
    }
  }
  // ReachStaveEnds and ImproveEnds read the reference line at base + 2, so these offsets have to
  // agree with the WH_ constants.
  const int base = side == 0 ? WH_LEFT_A_X : WH_RIGHT_A_X;
  hdr[base] = static_cast<short>(A.x);
  hdr[base + 1] = static_cast<short>(A.count);
  hdr[base + 2] = static_cast<short>(A.line);
  hdr[base + 4] = static_cast<short>(B.x);
  hdr[base + 5] = static_cast<short>(B.count);
  hdr[base + 6] = static_cast<short>(B.line);
}

// Reduces a stave to five lines by dropping the shorter of its two outer lines, and with pad then
// surrounds it with provisional lines up to seven. Only the header's range moves when lines are
// dropped. Padding is done before the lines are extended: a provisional line that finds no ink
// stays short and loses the next comparison of extents.
short TrimStaveLines(short* work, int pad) {
  short* hdr = WorkSlot(work, 0);
  auto lines = [&] { return hdr[WH_END_LINE] - hdr[WH_FIRST_LINE]; };
  auto extent = [&](int s) { return LastX(WorkSlot(work, s)) - FirstX(WorkSlot(work, s)); };
  while (lines() > 5) {
    const int ef = extent(hdr[WH_FIRST_LINE]), el = extent(hdr[WH_END_LINE] - 1);
    // Equal extents give no preference. Above seven lines both outer ones go; at six or seven the
    // bottom one goes. Eight equal lines thus become six, then five.
    if (ef == el && lines() > 7) {
      ++hdr[WH_FIRST_LINE];
      --hdr[WH_END_LINE];
    } else if (ef < el) {
      ++hdr[WH_FIRST_LINE];
    } else {
      --hdr[WH_END_LINE];
    }
  }
  if (pad) {
    const int N = hdr[WH_INTERLINE], U = g_nDpiUnit, W = PageWidth(), H = PageHeight();
    // Makes a short provisional line one interline away from the model. It reads the model's four
    // middle points, where MakeLineSlot put them.
    auto copyLine = [&](const short* model, short* l, int shift) {
      std::memset(l, 0, kWorkSlotShorts * sizeof(short));
      l[LS_FIRST] = kNewLineFirst;
      l[LS_END] = kNewLineEnd;
      l[LS_CANDIDATE] = model[LS_CANDIDATE];
      int ymin = 32767, ymax = -32768;
      for (int k = 0; k < kNewLinePoints; ++k) {
        ymin = std::min<int>(ymin, NewLineY(model, k));
        ymax = std::max<int>(ymax, NewLineY(model, k));
      }
      // A model that strays by more than U rows gives no usable shape, so the copy is level on its
      // centre row, with the slope left at 0. Otherwise the copy keeps the model's rows and slope
      // and is placed around the middle of the page, 4 N wide.
      if (ymax - ymin > U) {
        const short c = static_cast<short>(CentreRow(model) + shift);
        const short xs[kNewLinePoints] = {static_cast<short>(NewLineX(model, 1) - U), NewLineX(model, 1),
                                          NewLineX(model, 2), static_cast<short>(NewLineX(model, 2) + U)};
        for (int k = 0; k < kNewLinePoints; ++k) {
          NewLineX(l, k) = xs[k];
          NewLineY(l, k) = c;
        }
      } else {
        l[LS_SLOPE] = model[LS_SLOPE];
        const int xs[kNewLinePoints] = {W / 2 - 2 * N, W / 2 - N, W / 2 + N, W / 2 + 2 * N};
        for (int k = 0; k < kNewLinePoints; ++k) {
          NewLineX(l, k) = static_cast<short>(xs[k]);
          NewLineY(l, k) = static_cast<short>(NewLineY(model, k) + shift);
        }
      }
    };
    // Each round tries one line above and one below, so padding is balanced where both the slots
    // and the page have room, and ends when neither does.
    while (lines() < 7) {
      bool added = false;
      const short* top = WorkSlot(work, hdr[WH_FIRST_LINE]);
      if (hdr[WH_FIRST_LINE] > 1 && CentreRow(top) - N > U) {
        copyLine(top, WorkSlot(work, hdr[WH_FIRST_LINE] - 1), -N);
        --hdr[WH_FIRST_LINE];
        added = true;
      }
      if (lines() < 7) {
        const short* bottom = WorkSlot(work, hdr[WH_END_LINE] - 1);
        if (hdr[WH_END_LINE] <= kLastBelowSlot && CentreRow(bottom) + N < H - U) {
          copyLine(bottom, WorkSlot(work, hdr[WH_END_LINE]), N);
          ++hdr[WH_END_LINE];
          added = true;
        }
      }
      if (!added) break;
    }
  }
  return static_cast<short>(lines());
}

// Moves one end of a line outwards along the ink. points holds the left end, the right end, the x
// of the neighbouring point for left and right, and that neighbour's y for the side in use. One
// copy of the end searches the rows upwards and one downwards, L rows each including the end's
// own. Returns 1 with the end updated in points, or 0 with points unchanged.
int StepLineEnd(short points[7], short* /*rle*/, int side) {
  const int T = g_nPageDpi / 64;
  const int L = g_nPageDpi / 32 - g_nPageDpi / 128;
  const int H = PageHeight();
  const int s = side ? +1 : -1;
  const int sixth = g_nDpiSixth;
  const int ex = side ? points[2] : points[0];
  const int ey = side ? points[3] : points[1];
  struct Copy {
    int x, y;
    bool moved;
  } copies[2];
  for (int c = 0; c < 2; ++c) {
    const int dir = c == 0 ? -1 : +1;
    Copy cp{ex, ey, false};
    for (int k = 0; k < L; ++k) {
      const int yy = ey + dir * k;
      if (yy < 0 || yy >= H) break;
      short* row = RleRow(static_cast<short>(yy));
      // A row is followed as far as it leads: after a successful probe the four probes start again
      // from the new x. Each success gains more than T columns, so the loop ends.
      for (;;) {
        const int x = cp.x;
        bool step = false;
        for (int p = 0; p < 4 && !step; ++p) {
          short e = 0, len = 0;
          int need;
          if (p == 0) {
            len = RleBlackRunAt(row, static_cast<short>(side ? x - 2 : x + 2), &e);
            need = T;
          } else {
            // The first probe looks two pixels inside the end for directly connected ink. The
            // others jump over a gap of an eighth, a half or the whole of g_nDpiSixth, and the
            // longest jump demands the longest run.
            const int off = p == 1 ? sixth / 8 : p == 2 ? sixth / 2 : sixth;
            len = RleLineRunAt(row, static_cast<short>(x + s * off), &e);
            need = p == 3 ? sixth : sixth / 2;
          }
          if (len <= need) continue;
          const int start = e - len;
          if (side ? e > x + T : start < x - T) {
            cp.x = side ? e : start;
            cp.y = yy;
            cp.moved = true;
            step = true;
          }
        }
        if (!step) break;
      }
    }
    copies[c] = cp;
  }
  if (!copies[0].moved && !copies[1].moved) return 0;
  const int nx = side ? points[5] : points[4];
  const int ny = points[6];
  // Direction of the line's last segment. A line without a second point is compared with the
  // horizontal.
  const int q = nx == ex ? 0 : LineSlope(nx, ny, ex, ey);
  bool qualifies[2];
  for (int c = 0; c < 2; ++c) {
    // With g_nDpiSixth at 50, a step of 80 columns must keep within 15 of the slope q, while one
    // of 120 columns may differ by up to 62.
    const int moved = std::abs(copies[c].x - ex);
    const int slope = moved <= g_nDpiUnit ? kNoSlope : LineSlope(ex, ey, copies[c].x, copies[c].y);
    qualifies[c] =
        std::abs(slope - q) < kStepSlopeTight || (moved > 2 * sixth && std::abs(slope - q) < kStepSlopeLoose);
  }
  auto farther = [&](const Copy& a, const Copy& b) { return side ? a.x > b.x : a.x < b.x; };
  // When both copies qualify the farther one wins, and the downward one on a tie. A single
  // qualifying copy wins only if it also went farther than the other: ink that leads further in a
  // wrong direction stops the line.
  int win = -1;
  if (qualifies[0] && qualifies[1]) {
    win = farther(copies[0], copies[1]) ? 0 : 1;
  } else if (qualifies[0]) {
    if (farther(copies[0], copies[1])) win = 0;
  } else if (qualifies[1]) {
    if (farther(copies[1], copies[0])) win = 1;
  }
  if (win < 0) return 0;
  points[side ? 2 : 0] = static_cast<short>(copies[win].x);
  points[side ? 3 : 1] = static_cast<short>(copies[win].y);
  return 1;
}

// Steps the chosen end of each line outwards until StepLineEnd finds nothing more or the steps are
// used up. It changes only the point lists, so the end groups in the header are out of date until
// EndClusters runs.
short ExtendStaveLines(short* work, short* rle, int side) {
  short* hdr = WorkSlot(work, 0);
  const int e = g_nPageDpi / 128 + g_nPageDpi / 64;
  for (int s = hdr[WH_FIRST_LINE]; s < hdr[WH_END_LINE]; ++s) {
    short* l = WorkSlot(work, s);
    // On the left, lines that have practically reached the page edge are skipped. The right-hand
    // test guards the range of a short and not the page width.
    if (side == 0 ? FirstX(l) <= e : LastX(l) >= 32767 - e) continue;
    for (int call = 0; call < kLineEndSteps; ++call) {
      const bool several = l[LS_END] - l[LS_FIRST] >= 4;
      // The layout StepLineEnd expects. With a single point the end stands in for its own
      // neighbour, which makes the slope there 0.
      short pts[7] = {static_cast<short>(FirstX(l)),
                      static_cast<short>(FirstY(l)),
                      static_cast<short>(LastX(l)),
                      static_cast<short>(LastY(l)),
                      several ? l[l[LS_FIRST] + 2] : static_cast<short>(FirstX(l)),
                      several ? l[l[LS_END] - 4] : static_cast<short>(LastX(l)),
                      several ? (side == 0 ? l[l[LS_FIRST] + 3] : l[l[LS_END] - 3])
                              : static_cast<short>(side == 0 ? FirstY(l) : LastY(l))};
      if (!StepLineEnd(pts, rle, side)) break;
      if (side == 1) {
        // A step of at least U columns becomes a new point, so a bend in the line is kept; a
        // smaller one just moves the last point.
        if (pts[2] - LastX(l) >= g_nDpiUnit && l[LS_END] < kPointsEnd) {
          l[l[LS_END]] = pts[2];
          l[l[LS_END] + 1] = pts[3];
          l[LS_END] = static_cast<short>(l[LS_END] + 2);
        } else {
          l[l[LS_END] - 2] = pts[2];
          l[l[LS_END] - 1] = pts[3];
        }
      } else {
        const double x0 = FirstX(l), y0 = FirstY(l), xn = pts[0], yn = pts[1];
        const double x1 = several ? l[l[LS_FIRST] + 2] : x0, y1 = several ? l[l[LS_FIRST] + 3] : y0;
        const double s1 = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
        const double s2 = x1 != xn ? (y0 - yn) / (x1 - xn) : 0.0;
        // For a level first segment s1 is 0 and this fails, so the left end is then moved and no
        // point is added.
        const bool agrees = std::abs(s1) > std::abs(s1 - s2);
        if (FirstX(l) - pts[0] > g_nDpiSixth && l[LS_FIRST] > kPointsBegin && agrees) {
          // Opens room for a point in front; the two writes below fill it. Without this they
          // overwrite the current first point.
          l[LS_FIRST] = static_cast<short>(l[LS_FIRST] - 2);
        }
        l[l[LS_FIRST]] = pts[0];
        l[l[LS_FIRST] + 1] = pts[1];
      }
    }
  }
  return 0;
}

// Finds the row band of one staff line in a row profile. The search is centred (N + 1) / 2 below
// *pRow, so callers pass a row half an interline above the expected line. For N = 20 and row 100
// it covers rows 101 to 119. Returns the band's height with its row and peak value, or 0 with both
// set to 0; rows count from the start of the profile.
short FindLineBand(short* pRow, short* pLength, short N, short level0, short floor, const short* profile, int nRows) {
  int level = level0 - std::max(2 * g_nDpiUnit, 4);
  const int half = N / 2;
  // The level sinks by half an interline per round, so a strong line is found before weaker ink.
  // It stops near floor, where background would pass for a line.
  while (half > 0 && level <= 8 * N && level > half + floor) {
    const int c = *pRow + (N + 1) / 2;
    const int lo = c - (half - 1), hi = c + (half - 1);
    auto above = [&](int r) { return r >= lo && r <= hi && r >= 0 && r < nRows && profile[r] > level; };
    int found = -1, dir = -1;
    // The row nearest the centre wins, the lower one at equal distance.
    for (int d = 0; d < half && found < 0; ++d) {
      if (d == 0) {
        if (above(c)) found = c;
      } else if (above(c + d)) {
        found = c + d;
        dir = +1;
      } else if (above(c - d)) {
        found = c - d;
        dir = -1;
      }
    }
    if (found >= 0) {
      int best = profile[found], h = 1;
      // The band is followed away from the centre, or upwards when the centre row itself was hit.
      // *pRow stays the row of first contact, not that of the peak.
      for (int r = found + dir; above(r); r += dir, ++h) best = std::max<int>(best, profile[r]);
      *pRow = static_cast<short>(found);
      *pLength = static_cast<short>(best);
      return static_cast<short>(h);
    }
    if (level > half) {
      level -= half;
    } else {
      break;
    }
  }
  *pRow = 0;
  *pLength = 0;
  return 0;
}

// Looks for the nearly empty column that separates the stave from what lies beyond its end. If
// found, the reference line's end and group A move there, rc is recentred on it, *pEnd receives it
// and 1 is returned. Otherwise *pEnd becomes the window's right edge and the result is 0.
short ImproveEnds(short* work, short* /*rle*/, short* pEnd, short rc[4], int side) {
  short* hdr = WorkSlot(work, 0);
  const int N = hdr[WH_INTERLINE], U = g_nDpiUnit, W = PageWidth(), H = PageHeight();
  const int aBase = side == 0 ? WH_LEFT_A_X : WH_RIGHT_A_X;
  const int A = hdr[aBase];
  const int ref = hdr[aBase + 2];
  const int first = hdr[WH_FIRST_LINE], last = hdr[WH_END_LINE] - 1;
  const short* rl = WorkSlot(work, ref);
  const int ye = side == 0 ? FirstY(rl) : LastY(rl);
  // Only the rows of the stave itself are profiled. For N = 20, a reference end at row 500 and two
  // lines on either side of it, these are rows 455 to 545.
  rc[1] = static_cast<short>(std::max(0, ye - N * (ref - first) - N / 4));
  rc[3] = static_cast<short>(std::min(H, ye + N * (last - ref) + N / 4));
  ScratchLock lock;
  if (!lock.p) {
    ShowAnalysisMessage(IDS_MEMORY, IDS_MEMORY, MB_OK | MB_ICONSTOP);
    return 0;
  }
  short* profile = lock.p;
  short mn, mx, mean;
  // The size is in bytes and the profile in shorts, so half of it is the number of columns that
  // fit.
  const int cap = g_nProfileScratchSize / 2;
  if (rc[2] - rc[0] > cap || !ColumnProfile(rc, &mn, &mx, &mean, profile)) {
    *pEnd = rc[2];
    return 0;
  }
  rc[1] = static_cast<short>(std::max(0, rc[1] - N / 2));
  rc[3] = static_cast<short>(std::min(H, rc[3] + N / 2));
  short result = 0;
  if (mn < U) {
    const int thr = std::max(U, 2);
    int x;
    if (side == 0) {
      x = rc[0] - 1;
      // Scans outwards from just inside group A; the first column with too little ink is taken as
      // the end.
      for (int c = std::min(A + N - 1, rc[2] - 1); c >= rc[0]; --c)
        if (profile[c - rc[0]] < thr) {
          x = c;
          break;
        }
      // Group A lies beyond the empty column, so its ends belong to something else and group B
      // takes its place.
      if (A < x && hdr[WH_LEFT_B_COUNT] > 0) {
        hdr[WH_LEFT_A_X] = hdr[WH_LEFT_B_X];
        hdr[WH_LEFT_A_COUNT] = hdr[WH_LEFT_B_COUNT];
        hdr[WH_LEFT_A_LINE] = hdr[WH_LEFT_B_LINE];
      }
    } else {
      x = rc[2];
      for (int c = std::max(A - N, static_cast<int>(rc[0])); c < rc[2]; ++c)
        if (profile[c - rc[0]] < thr) {
          x = c;
          break;
        }
      if (A > x && hdr[WH_RIGHT_B_COUNT] > 0) {
        hdr[WH_RIGHT_A_X] = hdr[WH_RIGHT_B_X];
        hdr[WH_RIGHT_A_COUNT] = hdr[WH_RIGHT_B_COUNT];
        hdr[WH_RIGHT_A_LINE] = hdr[WH_RIGHT_B_LINE];
      }
    }
    hdr[aBase] = static_cast<short>(x);
    // Read after the possible exchange, so that the end is set on the line of the group that now
    // counts.
    short* nl = WorkSlot(work, hdr[aBase + 2]);
    if (side == 0) {
      nl[nl[LS_FIRST]] = static_cast<short>(x);
      // Leaves two interlines outside the end and widens the window to at least eight. For N = 20
      // and x = 300 it starts at 260 and reaches at least to 420, if the page allows.
      const int l = std::max(0, x - 2 * N);
      rc[2] = static_cast<short>(std::min(W, std::max(l + 8 * N, rc[2] - 2 * N)));
      rc[0] = static_cast<short>(l);
    } else {
      nl[nl[LS_END] - 2] = static_cast<short>(x);
      const int R = std::min(W, x + 2 * N);
      rc[0] = static_cast<short>(std::max(0, std::min(rc[0] + 2 * N, R - 8 * N)));
      rc[2] = static_cast<short>(R);
    }
    *pEnd = static_cast<short>(x);
    result = 1;
  } else {
    *pEnd = rc[2];
  }
  if (!lock.Release()) {
    ShowAnalysisMessage(IDS_MEMORY, 0, MB_OK | MB_ICONSTOP);
    return 0;
  }
  return result;
}

// Measures the ink around a stave end and, if enough lines show there, sets their ends to a common
// column. Mode 0 works around the present ends; mode 1 first lets ImproveEnds look for the gap
// beyond them. A nonzero result tells FindStaves to stop repeating. 0 asks for another pass and is
// also what a failed lock, profile or precondition gives.
short ReachStaveEnds(short* work, short* /*longRuns*/, short* rle, int mode, int side) {
  short* hdr = WorkSlot(work, 0);
  const int N = hdr[WH_INTERLINE], U = g_nDpiUnit, W = PageWidth(), H = PageHeight();
  const int aBase = side == 0 ? WH_LEFT_A_X : WH_RIGHT_A_X;
  const int first = hdr[WH_FIRST_LINE], last = hdr[WH_END_LINE] - 1;
  int ref = hdr[aBase + 2];
  if (N <= 0 || ref < first || ref > last) return 0;
  const short* rl = WorkSlot(work, ref);
  int xe = side == 0 ? FirstX(rl) : LastX(rl);
  int ye = side == 0 ? FirstY(rl) : LastY(rl);
  short rc[4];
  rc[0] = static_cast<short>(std::max(0, xe - 4 * N));
  rc[2] = static_cast<short>(std::min(W, xe + 4 * N));
  // Mode 0 shifts the window two interlines into the stave. For N = 20 and a left end at 400,
  // 320..480 becomes 360..520.
  if (mode == 0) {
    if (side == 0) {
      rc[0] = static_cast<short>(rc[0] + 2 * N);
      rc[2] = static_cast<short>(std::min(W, rc[2] + 2 * N));
    } else {
      rc[2] = static_cast<short>(rc[2] - 2 * N);
      rc[0] = static_cast<short>(std::max(0, rc[0] - 2 * N));
    }
  }
  rc[1] = static_cast<short>(std::max(0, ye - N * (ref - first + 2)));
  rc[3] = static_cast<short>(std::min(H, ye + N * (last - ref + 2)));
  int result = 0;
  short estimate = static_cast<short>(xe);
  if (mode == 1) {
    result = ImproveEnds(work, rle, &estimate, rc, side);
    rc[1] = static_cast<short>(std::max(0, rc[1] - N / 2));
    rc[3] = static_cast<short>(std::min(H, rc[3] + N / 2));
    // ImproveEnds may have moved the end and changed the reference line, so both are read again.
    ref = hdr[aBase + 2];
    rl = WorkSlot(work, ref);
    xe = side == 0 ? FirstX(rl) : LastX(rl);
    ye = side == 0 ? FirstY(rl) : LastY(rl);
  }
  ScratchLock lock;
  if (!lock.p) {
    ShowAnalysisMessage(IDS_MEMORY, IDS_CAPTION_REACH_ENDS_LOCK, MB_OK | MB_ICONSTOP);
    return 0;
  }
  short* profile = lock.p;
  const int cap = g_nProfileScratchSize / 2;
  short mn, mx, mean;
  // A window larger than the scratch buffer (a giant stave) is not worked on.
  if (rc[3] - rc[1] > cap || rc[2] - rc[0] > cap || !RowProfile(rc, &mn, &mx, &mean, profile, rle)) return 0;
  const int nRows = rc[3] - rc[1];
  const short level = mx;
  const short floor = static_cast<short>(mean - mn / 4);
  int bandRow[kWorkSlots], bandLen[kWorkSlots];
  bool found[kWorkSlots] = {}, searched[kWorkSlots] = {};
  // Looks for the band of line s from a row relative to the window and stores its page row.
  // searched is set even on failure; the cutting back of long segments below relies on it.
  auto search = [&](int s, int startRel) {
    searched[s] = true;
    short row = static_cast<short>(std::max(0, startRel)), len = 0;
    if (FindLineBand(&row, &len, static_cast<short>(N), level, floor, profile, nRows) > 0) {
      found[s] = true;
      bandRow[s] = row + rc[1];
      bandLen[s] = len;
      return true;
    }
    return false;
  };
  // The reference line comes first, since its row is known; the other lines are then sought from
  // band to band.
  search(ref, ye - N / 2 - rc[1]);
  const int base = found[ref] ? bandRow[ref] : ye;
  int lastBand = base;
  for (int s = ref - 1; s >= first; --s) {
    // Together with the centring in FindLineBand this aims one interline above the last band: from
    // row 500 with N = 20 the start is 470 and the centre 480. Going up, the first missing line
    // ends the search.
    if (!search(s, lastBand - (3 * N) / 2 - rc[1])) break;
    lastBand = bandRow[s];
  }
  lastBand = base;
  for (int s = ref + 1; s <= last; ++s) {
    const int startRel = (s == ref + 1 ? ye + N / 2 : lastBand + N / 2) - rc[1];
    if (startRel >= nRows) break;
    // A line that is missing is passed over: the next one is looked for an interline further down.
    lastBand = search(s, startRel) ? bandRow[s] : lastBand + N;
  }
  int count = 0, minLen = 32767;
  long sumLen = 0;
  for (int s = first; s <= last; ++s)
    if (found[s]) {
      ++count;
      minLen = std::min(minLen, bandLen[s]);
      sumLen += bandLen[s];
    }
  if (count == 0) minLen = 0;
  if (mode == 1) {
    // This profile overwrites the row profile in the same buffer, so it must follow the last band
    // search. If even the emptiest column holds more than one and a half U of ink, the stave fills
    // the window and its full width counts as the length.
    short cmn, cmx, cmean;
    if (ColumnProfile(rc, &cmn, &cmx, &cmean, profile, rle) && cmn > U + U / 2) minLen = rc[2] - rc[0];
  }
  // The ink is taken to run from the inner edge of the window to the end of the stave. For a
  // window of 360..520 and a shortest band of 118, the left end is at 402.
  const int estimate2 = side == 0 ? rc[2] - minLen : rc[0] + minLen;
  if (std::abs(estimate - estimate2) > U) {
    // When the two estimates disagree the outer one is used, and -1 brings the result to 0 or
    // below, so that the caller tries again.
    estimate = static_cast<short>(side == 0 ? std::min<int>(estimate, estimate2) : std::max<int>(estimate, estimate2));
    result = -1;
  }
  bool write[kWorkSlots];
  std::copy(found, found + kWorkSlots, write);
  // With more than five bands, the outer one that is shorter by at least U loses its right to be
  // written, until five remain or the outer two are alike. Such a line keeps its old end, and
  // TrimStaveLines can then drop it by its shorter extent.
  if (mode == 0 && count > 5) {
    int a = first;
    while (a <= last && !found[a]) ++a;
    int b = a;
    while (b + 1 <= last && found[b + 1]) ++b;
    while (b - a + 1 > 5) {
      if (bandLen[b] - bandLen[a] >= U) {
        write[a++] = false;
      } else if (bandLen[a] - bandLen[b] >= U) {
        write[b--] = false;
      } else {
        break;
      }
    }
  }
  const int nLines = last - first + 1;
  bool passed;
  if (mode == 1 && side == 0 && count < 5) {
    short* r = WorkSlot(work, ref);
    // Length of the reference line's first segment; 0 for a single point, which rules out cutting
    // back.
    const int seg = r[LS_END] - r[LS_FIRST] >= 4 ? r[r[LS_FIRST] + 2] - FirstX(r) : 0;
    if (seg > kLongFirstSegment * N) {
      const bool move = seg > kVeryLongFirstSegment * N;
      for (int s = first; s <= last; ++s) {
        if (!searched[s]) continue;
        short* l = WorkSlot(work, s);
        if (l[LS_END] - l[LS_FIRST] < 4) continue;
        if (move) {
          const int x0 = FirstX(l), y0 = FirstY(l), x1 = l[l[LS_FIRST] + 2], y1 = l[l[LS_FIRST] + 3];
          if (x1 == x0) continue;
          // The end moves 16 interlines inwards along its segment. For N = 20, a segment from
          // (100, 200) to (500, 205) then starts at (420, 204).
          l[l[LS_FIRST]] = static_cast<short>(x0 + kLongFirstSegment * N);
          l[l[LS_FIRST] + 1] = static_cast<short>(y0 + (kLongFirstSegment * N * (y1 - y0)) / (x1 - x0));
        } else if (l[LS_END] - l[LS_FIRST] > 4) {
          l[LS_FIRST] = static_cast<short>(l[LS_FIRST] + 2);  // a line keeps at least two points
        }
      }
    }
    // Forces another pass, which starts from the shortened ends.
    result = 0;
    passed = false;
  } else {
    passed = true;
    // Missing lines count with length 0 in this average. For N = 20 and a window of 160 columns
    // the limit is 80: four bands of 120 on five lines average 96 and pass.
    if (sumLen / nLines < (std::min(8 * N, rc[2] - rc[0]) + 1) / 2) {
      passed = false;
    } else if (mode == 0 && !(side == 0 ? rc[0] > U : rc[2] + U > W)) {
      passed = false;
    } else if (side == 0 ? count < nLines - 2 : count < nLines) {
      // The left end tolerates two missing lines, the right end none.
      passed = false;
    }
    // Turns 0 into 1, which ends the caller's passes, but -1 into 0, so a changed estimate still
    // gets another try.
    if (!passed) ++result;
  }
  if (passed) {
    for (int s = first; s <= last; ++s) {
      if (!write[s]) continue;
      short* l = WorkSlot(work, s);
      const int oldY = side == 0 ? FirstY(l) : LastY(l);
      // A band more than about half an interline from the old end row means the line had wandered
      // off. The points added on this side are then discarded before the end is written.
      const bool restart = std::abs(bandRow[s] - oldY) > (N - 1) / 2;
      if (side == 0) {
        if (restart && l[LS_END] > kNewLineFirst + 2) l[LS_FIRST] = kNewLineFirst;
        l[l[LS_FIRST]] = estimate;
        l[l[LS_FIRST] + 1] = static_cast<short>(bandRow[s]);
      } else {
        if (restart && l[LS_FIRST] < kNewLineEnd - 4) l[LS_END] = kNewLineEnd;
        l[l[LS_END] - 2] = estimate;
        l[l[LS_END] - 1] = static_cast<short>(bandRow[s]);
      }
    }
  }
  if (!lock.Release()) {
    ShowAnalysisMessage(IDS_MEMORY, 0, MB_OK | MB_ICONSTOP);
    return 0;
  }
  return static_cast<short>(std::max(result, 0));
}

// Finds the staves from the long runs: each group of candidates is made into lines, extended and
// trimmed to five, and stored. Slot 0 of longRuns is a header and LR_COUNT is one past the last
// candidate. Returns the number of staves, or 0 when GetSystems reports none.
int FindStaves(short* longRuns) {
  StaveGeomArray* array = g_pStaveGeom;
  if (g_pStaveLineRuns) std::memset(g_pStaveLineRuns, 0, kStaveLineRunsBytes);
  std::memset(static_cast<void*>(array), 0, sizeof(StaveGeomArray));
  const int n = longRuns[LR_COUNT];
  // GroupStaveLines reads these slopes, so they are filled in for all candidates beforehand.
  for (int i = 1; i < n; ++i) {
    short* c = LongRunSlot(longRuns, i);
    c[LR_SLOPE] = static_cast<short>(LineSlope(c[LR_LEFT_X], c[LR_LEFT_ROW], c[LR_RIGHT_X], c[LR_RIGHT_ROW]));
  }
  int s = 1;
  short* rle = g_pRle;
  if (n >= 4) {
    int b = 0;
    short work[kWorkShorts];
    short* hdr = WorkSlot(work, 0);
    for (int i = 1; i < n - 2; ++i) {
      // Passes over candidates too close below the previous stave; for g_nDpiSixth = 50 that is
      // less than 38 rows.
      if (LongRunSlot(longRuns, i)[LR_CENTRE_ROW] - b < g_nDpiSixth - g_nDpiSixth / 4) continue;
      std::memset(work, 0, sizeof work);
      const short taken = GroupStaveLines(static_cast<short>(i), work, longRuns, rle);
      if (taken == 0) continue;
      EndClusters(work, longRuns, rle, 0);
      EndClusters(work, longRuns, rle, 1);
      // Pads to seven lines, so that the extensions that follow can show which five are real; the
      // next trim decides by extent.
      TrimStaveLines(work, 1);
      ExtendStaveLines(work, rle, 0);
      EndClusters(work, longRuns, rle, 0);
      ExtendStaveLines(work, rle, 1);
      EndClusters(work, longRuns, rle, 1);
      // Trimmed between the extension and the first search for the ends, so that ReachStaveEnds
      // judges the five longest lines and not the provisional ones.
      TrimStaveLines(work, 0);
      const short e = ReachStaveEnds(work, longRuns, rle, 0, 0);
      ExtendStaveLines(work, rle, 0);
      EndClusters(work, longRuns, rle, 0);
      const short r = ReachStaveEnds(work, longRuns, rle, 0, 1);
      ExtendStaveLines(work, rle, 1);
      EndClusters(work, longRuns, rle, 1);
      TrimStaveLines(work, 0);
      EndClusters(work, longRuns, rle, 0);
      EndClusters(work, longRuns, rle, 1);
      if (e == 0) {
        for (int pass = 0; pass < kEndPasses; ++pass) {
          // An unchanged left end means that a further pass would see the same picture, so the
          // loop gives up early.
          const short before = hdr[WH_LEFT_A_X];
          ExtendStaveLines(work, rle, 0);
          const short res = ReachStaveEnds(work, longRuns, rle, 0, 0);
          EndClusters(work, longRuns, rle, 0);
          if (res != 0 || hdr[WH_LEFT_A_X] == before) break;
        }
      }
      for (int pass = 0; pass < kEndPasses; ++pass) {
        const short before = hdr[WH_LEFT_A_X];
        const short res = ReachStaveEnds(work, longRuns, rle, 1, 0);
        EndClusters(work, longRuns, rle, 0);
        if (res != 0 || hdr[WH_LEFT_A_X] == before) break;
      }
      if (r == 0) {
        for (int pass = 0; pass < kEndPasses; ++pass) {
          ExtendStaveLines(work, rle, 1);
          const short res = ReachStaveEnds(work, longRuns, rle, 0, 1);
          EndClusters(work, longRuns, rle, 1);
          if (res != 0) break;
        }
      }
      for (int pass = 0; pass < kEndPasses; ++pass) {
        const short res = ReachStaveEnds(work, longRuns, rle, 1, 1);
        EndClusters(work, longRuns, rle, 1);
        if (res != 0) break;
      }
      // s is the index for the next stave and starts at 1. The check comes before anything is
      // stored, and the staves already found are kept.
      if (s > kMaxStavesOnPage) {
        CString text, caption;
        text.Format(IDS_TOO_MANY_STAVES, kMaxStavesOnPage);
        caption.LoadString(IDS_CAPTION_WARNING);
        MessageBoxText(text, caption, MB_OK | MB_ICONEXCLAMATION);
        break;
      }
      // Stored at index s even if AddStaveGeom then refuses the stave; s does not advance in that
      // case, so the next stave overwrites it.
      if (g_pStaveLineRuns) std::memcpy(g_pStaveLineRuns + kWorkShorts * s, work, kWorkRecordBytes);
      TrimStaveLines(work, 0);
      if (AddStaveGeom(array, work)) {
        ++s;
        // The loop's own increment adds the last step: with i = 3 and five candidates used, the
        // search goes on at 8.
        i += taken - 1;
      }
      b = LongRunSlot(longRuns, i)[LR_CENTRE_ROW];
    }
  }
  RefineStaveNodes(array);
  const short systems = GetSystems();
  // The stored value is one more than the number of staves, since counting starts at 1.
  if (g_pStaveLineRuns) g_pStaveLineRuns[0] = g_pStaveLineRuns[1] = static_cast<short>(s);
  return systems ? s - 1 : 0;
}
