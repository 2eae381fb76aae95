/*
 * Finds the long black runs that may be staff lines and hands them to the staff assembly.
 * GetLongRuns walks down the middle of the page and has TraceLongRun turn dark rows into
 * candidates in the longRuns table. GetStaves then alternates between growing the candidates
 * outwards and thinning them by length, closeness and spacing before it calls FindStaves. The
 * steps share the table and its header: the extension writes the mean length that sets the
 * cutoffs, and after collection the count includes the header slot, so loops run from 1 to below
 * it.
 */
#include "pageinput/long_runs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_assembly.h"
#include "pageinput/stave_geom.h"
#include "pageinput/strings.h"
#include "platform/ui/ui_agent.h"

namespace {

// A border row (scanner lid, page edge) is more than this fraction of the page width black.
constexpr int kBorderNumerator = 3, kBorderDenominator = 4;
// Bins of the gap estimate and of the spacing filter.
constexpr int kRunGapBins = 20;
constexpr int kSpacingBins = 9;

int Length(const short* c) { return c[LR_RIGHT_X] - c[LR_LEFT_X]; }

}  // namespace

int LineSlope(int x0, int y0, int x1, int y1) {
  if (x1 == x0) return 0;
  // Three rows down over 600 columns give 196,608 / 600 = 327, shifted to 5. The shift rounds
  // downwards, so three rows up give -6. A row difference of 32,768 or more would overflow the
  // product.
  return ((y1 - y0) * 65536 / (x1 - x0)) >> 6;
}

// Needs a page already encoded in g_hRle. The handles are reused if they exist; after an early
// return some of them stay allocated, and ReleasePageBuffers frees them. The lock taken here on
// g_hRle is given back on both paths that follow it.
short GetStaves() {
  // The staff assembly's line point lists, zeroed.
  if (!g_hStaveLineRuns) g_hStaveLineRuns = GlobalAlloc(GHND, kStaveLineRunsBytes);
  g_pStaveLineRuns = g_hStaveLineRuns ? static_cast<short*>(GlobalLock(g_hStaveLineRuns)) : nullptr;
  if (!g_pStaveLineRuns) {
    ShowAnalysisMessage(IDS_MEMORY, 0, MB_OK | MB_ICONSTOP);
    UnlockAndFree(g_hStaveLineRuns);
    return 0;
  }
  std::memset(g_pStaveLineRuns, 0, kStaveLineRunsBytes);
  // The candidates.
  if (!g_hLongRuns) g_hLongRuns = GlobalAlloc(GHND, kLongRunsBytes);
  short* longRuns = g_hLongRuns ? static_cast<short*>(GlobalLock(g_hLongRuns)) : nullptr;
  if (!longRuns) {
    ShowAnalysisMessage(IDS_NO_MEMORY_LONG_RUNS, IDS_CAPTION_MESSAGE, MB_OK);
    return 0;
  }
  // Profile scratch of the end refinement.
  g_nProfileScratchSize = kProfileScratchBytes;
  if (!g_hProfileScratch) g_hProfileScratch = GlobalAlloc(GHND, g_nProfileScratchSize);
  if (!g_hProfileScratch) {
    ShowAnalysisMessage(IDS_MEMORY, 0, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // Rle may have moved while it grew.
  g_pRle = static_cast<short*>(GlobalLock(g_hRle));
  // Collect the candidates, grow them along their lines, drop the short ones, merge duplicates of one line, grow
  // again, drop by the mean length, keep those spaced like staff lines, and assemble the staves.
  if (GetLongRuns(longRuns, g_pRle) <= 0) {
    GlobalUnlock(g_hRle);
    return 0;
  }
  ExtendLongRuns(longRuns, g_pRle, 3);
  DropShortLongRuns(longRuns, static_cast<short>(longRuns[LR_MEAN_LENGTH] >> 3));
  EstimateLineSpacing(longRuns, g_pRle);
  ExtendLongRuns(longRuns, g_pRle, 3);
  ExtendLongRuns(longRuns, g_pRle, 3);
  // The cutoff becomes stricter as the mean grows. On a page 2,400 wide, a mean of 1,000 drops
  // lengths up to 200, a mean of 1,400 those up to 466, and a mean of 1,800 those up to 900.
  const int m = longRuns[LR_MEAN_LENGTH];
  const int W = PageWidth();
  if (m < W / 2) {
    DropShortLongRuns(longRuns, static_cast<short>(m / 5));
  } else if (m < 2 * W / 3) {
    DropShortLongRuns(longRuns, static_cast<short>(m / 3));
  } else {
    DropShortLongRuns(longRuns, static_cast<short>(m / 2));
  }
  FilterLongRunsBySpacing(longRuns, g_pRle);
  FindStaves(longRuns);
  // Clear the stage's state and give its buffers back.
  g_pStaveLineRuns[0] = 0;
  longRuns[LR_COUNT_COPY] = 0;
  if (g_pStaveGeom) g_pStaveGeom->nCurrent = 0;
  UnlockAndFree(g_hProfileScratch);
  g_pStaveLineRuns = nullptr;
  UnlockAndFree(g_hStaveLineRuns);
  UnlockAndFree(g_hLongRuns);
  GlobalUnlock(g_hRle);
  return 1;
}

short GetLongRuns(short* longRuns, short* rle) {
  const int W = PageWidth(), H = PageHeight();
  // The probe window is 2 * w wide and centred on the page, with a flank of w on either side used
  // by TraceLongRun. For W = 2,400 and g_nDpiSixth = 50, w is 100, the window runs from 1,100 to
  // 1,300 and the flanks reach 1,000 and 1,400.
  const short w = static_cast<short>(2 * g_nDpiSixth);
  const short x0 = static_cast<short>(W / 2 - w);
  auto black = [&](int y) { return static_cast<int>(RleRow(static_cast<short>(y), rle)[2]); };
  int y = 4 * g_nDpiUnit;
  // A dark top border.
  while (y < g_nDpiSixth + 2 * g_nDpiUnit && y < H && black(y) > kBorderNumerator * W / kBorderDenominator) ++y;
  auto trace = [&](int row) {
    short* p = RleRow(static_cast<short>(row), rle);
    return TraceLongRun(static_cast<short>(row), &p, longRuns, w, x0);
  };
  // Down to limit1 very dark rows are traced like others, so a staff line wider than three
  // quarters of the page can still become a candidate. The dark-row test returns in the strip
  // below.
  const int limit1 = std::max(0, H - 2 * g_nDpiUnit - g_nDpiSixth);
  while (y < limit1) {
    while (y < limit1 && black(y) < g_nDpiSixth) ++y;
    if (y >= limit1) break;
    short r = trace(y);
    if (r == -1) return -1;
    // The extra row guarantees progress even when the trace accepted nothing.
    y += r + 1;
  }
  const int limit2 = std::max(0, H - g_nDpiUnit);
  while (y < limit2) {
    while (y < limit2 && black(y) < g_nDpiSixth) ++y;
    while (y < limit2 && black(y) > kBorderNumerator * W / kBorderDenominator) ++y;  // a dark bottom border
    if (y >= limit2) break;
    short r = trace(y);
    if (r == -1) return -1;
    y += r + 1;
  }
  // While collecting, LR_COUNT is the plain number of candidates; from here on it includes the
  // header slot. The test relies on the table having been zeroed when allocated: a right x of 0 in
  // slot 1 means that nothing was stored.
  if (LongRunSlot(longRuns, 1)[LR_RIGHT_X] != 0) ++longRuns[LR_COUNT];
  longRuns[LR_COUNT_COPY] = longRuns[LR_COUNT];
  return longRuns[LR_COUNT];
}

// Returns the rows accepted. The caller goes on one row further (y += result + 1), past the row that ended the
// trace, which was looked at but is not counted.
short TraceLongRun(short y, short** ppRow, short* longRuns, short w, short x0) {
  // Follows one dark streak down for at most g_nDpiSixth / 8 rows, keeping the widest row as the
  // estimate, then looks beyond the window for the real ends. It returns -1 when the table is
  // full. The new count is written last, once the slot is complete.
  const int H = PageHeight();
  const int maxRows = g_nDpiSixth / 8;
  bool flank = false;
  short* slot = nullptr;
  int newCount = longRuns[LR_COUNT];
  short* row = *ppRow;
  int i = 0;
  for (; i < maxRows && y + i < H; ++i) {
    // A is the black in the centre window, T the black including both flanks. A line broken in the
    // middle can still qualify by its flanks: with w = 100, A = 80 and T = 220, T exceeds 2 * A,
    // the row is accepted and A becomes 110. flank stays set, so later rows of this trace need
    // only T > w.
    int A = RleBlackCount(x0, static_cast<short>(x0 + 2 * w), row);
    int T = A + RleBlackCount(static_cast<short>(x0 - w), x0, row) +
            RleBlackCount(static_cast<short>(x0 + 2 * w), static_cast<short>(x0 + 3 * w), row);
    bool accept;
    if (A > w) {
      accept = !flank || T > w;
    } else if (T > w) {
      if (T > 2 * A) flank = true;
      accept = flank;
      if (accept) A = T / 2;
    } else {
      accept = false;
    }
    if (!accept) break;
    // The estimate is a span of A pixels centred in the window, not the true position of the
    // black. With w = 100 and A = 110, d is 45 and the span covers 55 to 145 pixels past x0.
    const short d = static_cast<short>((2 * w - A) / 2);
    const short left = static_cast<short>(x0 + d), right = static_cast<short>(x0 + 2 * w - d);
    const short r = static_cast<short>(y + i);
    if (!slot) {
      // A full table gives up the whole page instead of going on with part of the candidates.
      if (newCount + 1 >= kMaxLongRuns + 1) {
        longRuns[LR_COUNT] = 0;
        return -1;
      }
      ++newCount;
      slot = LongRunSlot(longRuns, newCount);
      slot[LR_LEFT_X] = slot[LR_PROBE_LEFT] = left;
      slot[LR_RIGHT_X] = slot[LR_PROBE_RIGHT] = right;
      slot[LR_LEFT_ROW] = slot[LR_RIGHT_ROW] = slot[LR_CENTRE_ROW] = slot[LR_FIRST_ROW] = r;
    } else if (right - left > slot[LR_PROBE_RIGHT] - slot[LR_PROBE_LEFT]) {
      slot[LR_LEFT_X] = slot[LR_PROBE_LEFT] = left;
      slot[LR_RIGHT_X] = slot[LR_PROBE_RIGHT] = right;
      slot[LR_LEFT_ROW] = slot[LR_RIGHT_ROW] = slot[LR_CENTRE_ROW] = r;
    }
    if (i + 1 < maxRows && y + i + 1 < H) row += row[0];
  }
  *ppRow = row;
  if (!slot) return static_cast<short>(i);
  // Grow the candidate along the line on both sides.
  for (int r = y; r <= slot[LR_CENTRE_ROW] + g_nDpiUnit && r < H; ++r) {
    short* rr = RleRow(static_cast<short>(r));
    auto probeSide = [&](const short xs[3]) {
      short bestLen = 0, bestEnd = 0;
      for (int k = 0; k < 3; ++k) {
        if (k > 0 && bestLen >= w) break;
        short e;
        short len = RleLineRunAt(rr, xs[k], &e);
        if (len > bestLen) {
          bestLen = len;
          bestEnd = e;
        }
      }
      if (bestLen > w) {
        short start = static_cast<short>(bestEnd - bestLen);
        if (start < slot[LR_LEFT_X]) {
          slot[LR_LEFT_X] = start;
          slot[LR_LEFT_ROW] = static_cast<short>(r);
        }
        if (bestEnd > slot[LR_RIGHT_X]) {
          slot[LR_RIGHT_X] = bestEnd;
          slot[LR_RIGHT_ROW] = static_cast<short>(r);
        }
      }
    };
    const short leftProbes[3] = {static_cast<short>(x0 - g_nDpiUnit), static_cast<short>(x0 - w / 4),
                                 static_cast<short>(x0 - w / 2)};
    const short xr = static_cast<short>(x0 + 2 * w);
    const short rightProbes[3] = {static_cast<short>(xr + g_nDpiUnit), static_cast<short>(xr + w / 4),
                                  static_cast<short>(xr + w / 2)};
    probeSide(leftProbes);
    probeSide(rightProbes);
  }
  // A positive product means that both ends lie on the same side of the traced rows, so the centre
  // moves to their mean. With first and centre row 500 and ends at 503 and 504 the product is 12;
  // if that reaches g_nDpiUnit, the centre becomes 503. Ends at 497 and 503 give -9, a plain
  // slant, and change nothing.
  if ((slot[LR_RIGHT_ROW] - slot[LR_FIRST_ROW]) * (slot[LR_LEFT_ROW] - slot[LR_CENTRE_ROW]) >= g_nDpiUnit) {
    slot[LR_CENTRE_ROW] = slot[LR_FIRST_ROW] = static_cast<short>((slot[LR_LEFT_ROW] + slot[LR_RIGHT_ROW]) / 2);
  }
  longRuns[LR_COUNT] = static_cast<short>(newCount);
  return static_cast<short>(i);
}

// nEnd is the index of the end's x field, 0 for left or 2 for right, with its row in the next
// field; row must be the Rle row of that end. Two copies start there, one walking up and one down,
// and each stops after g_nDpiUnit rows in succession without progress or at the page edge.
int ExtendLongRunEnd(short* rec, short* row, short nEnd) {
  const int H = PageHeight();
  const bool left = nEnd == 0;
  const int h = g_nDpiSixth / 2;
  const short startX = rec[nEnd], startY = rec[nEnd + 1];
  // Moves x outwards along the black runs of one row; true when it moved.
  auto probeRow = [&](short* r, short& x) {
    bool moved = false;
    for (;;) {
      // Probing ahead of x bridges gaps. With g_nDpiSixth = 50 and a left end at 800, the points
      // are 800, 775 and 750; a run from 740 to 780 is hit at 775 and, being longer than 25, moves
      // x to 740. The farthest point asks for a run longer than 50. x moves strictly outwards, so
      // the loop ends.
      const short xs[3] = {x, static_cast<short>(left ? x - h : x + h),
                           static_cast<short>(left ? x - g_nDpiSixth : x + g_nDpiSixth)};
      const int need[3] = {h, h, g_nDpiSixth};
      bool step = false;
      for (int k = 0; k < 3 && !step; ++k) {
        short e;
        short len = RleBlackRunAt(r, xs[k], &e);
        if (len <= need[k]) continue;
        short s = static_cast<short>(e - len);
        if (left ? s < x : e > x) {
          x = left ? s : e;
          step = true;
        }
      }
      if (!step) return moved;
      moved = true;
    }
  };
  short endX[2], endY[2];
  for (int c = 0; c < 2; ++c) {
    const int dir = c == 0 ? -1 : +1;
    short x = startX, y = startY, ey = startY;
    short* r = row;
    int idle = 0;
    while (idle < g_nDpiUnit) {
      if (probeRow(r, x)) {
        ey = y;
        idle = 0;
      } else {
        ++idle;
      }
      // r and y must move together: r[1] is the distance back to the previous row and r[0] the
      // distance on to the next, so the page edge is tested before either is used.
      if (dir < 0) {
        if (y <= 0) break;
        r -= r[1];
        --y;
      } else {
        if (y + 1 >= H) break;
        r += r[0];
        ++y;
      }
    }
    endX[c] = x;
    endY[c] = ey;
  }
  // The copy reaching farther wins, the downward one on a tie.
  int win = left ? (endX[0] < endX[1] ? 0 : 1) : (endX[0] > endX[1] ? 0 : 1);
  rec[nEnd] = endX[win];
  rec[nEnd + 1] = endY[win];
  return rec[nEnd] != startX || rec[nEnd + 1] != startY;
}

int ExtendLongRuns(short* longRuns, short* rle, int flags) {
  int moved = 0;
  const int n = longRuns[LR_COUNT];
  for (int i = 1; i < n; ++i) {
    short* c = LongRunSlot(longRuns, i);
    if (flags & 1) moved |= ExtendLongRunEnd(c, RleRow(c[LR_RIGHT_ROW], rle), 2);
    if (flags & 2) moved |= ExtendLongRunEnd(c, RleRow(c[LR_LEFT_ROW], rle), 0);
  }
  // When no end moved, the header keeps its earlier mean; DropShortLongRuns does not update it.
  if (moved && n > 0) {
    long sum = 0;
    for (int i = 1; i < n; ++i) sum += Length(LongRunSlot(longRuns, i));
    longRuns[LR_MEAN_LENGTH] = static_cast<short>(sum / n);
  }
  return moved;
}

void DropShortLongRuns(short* longRuns, short nMin) {
  const int n = longRuns[LR_COUNT];
  int kept = 0;
  for (int i = 1; i < n; ++i) {
    short* c = LongRunSlot(longRuns, i);
    if (Length(c) > nMin) {
      ++kept;
      if (kept != i) std::memcpy(LongRunSlot(longRuns, kept), c, kLongRunSlotShorts * sizeof(short));
    }
  }
  // A single survivor is dropped as well: a count of 1 means the header alone.
  longRuns[LR_COUNT] = static_cast<short>(kept < 2 ? 1 : kept + 1);
}

// Returns about three quarters of the most frequent distance between neighbouring candidates
// longer than a quarter of the page, or 0 if no distance fits. Gaps are grouped in bins that drift
// with their members: 20 followed by 22 makes 21. Once all bins are taken, a gap that fits none is
// ignored.
short EstimateRunGap(short* longRuns) {
  const int W = PageWidth();
  const int n = longRuns[LR_COUNT];
  struct Bin {
    int value, count;
  } bins[kRunGapBins];
  int nb = 0;
  for (int i = 1; i + 1 < n; ++i) {
    short* a = LongRunSlot(longRuns, i);
    short* b = LongRunSlot(longRuns, i + 1);
    if (Length(a) <= W / 4 || Length(b) <= W / 4) continue;
    int g = ((b[LR_LEFT_ROW] + b[LR_RIGHT_ROW]) - (a[LR_LEFT_ROW] + a[LR_RIGHT_ROW])) / 2;
    if (!(g_nDpiUnit < g && g < g_nPageDpi / 8)) continue;
    int j = 0;
    while (j < nb && std::abs(bins[j].value - g) > (g_nDpiUnit + 1) / 2) ++j;
    if (j < nb) {
      bins[j].value = (bins[j].value + g + 1) / 2;
      ++bins[j].count;
    } else if (nb < kRunGapBins) {
      bins[nb++] = Bin{g, 1};
    }
  }
  std::stable_sort(bins, bins + nb, [](const Bin& x, const Bin& y) { return x.value < y.value; });
  int dominant = -1;
  for (int j = 0; j < nb; ++j) {
    int v = bins[j].value;
    if (v + (v + 1) / 2 <= g_nDpiUnit) continue;
    // The bins are sorted by value, so the smaller gap wins when counts are equal.
    if (dominant < 0 || bins[j].count > bins[dominant].count) dominant = j;
  }
  if (dominant < 0) return 0;
  int v = bins[dominant].value;
  // A dominant gap of 24 gives 24 - 6 = 18.
  return static_cast<short>(v - (v + 2) / 4);
}

short EstimateLineSpacing(short* longRuns, short* /*rle*/) {
  const int dpi = g_nPageDpi;
  short r = EstimateRunGap(longRuns);
  int D;
  if (r != 0) {
    longRuns[LR_SPACING] = r;
    D = r - g_nDpiUnit;
  } else {
    // Without a measured gap the threshold follows from the resolution: 300 gives 2 + 9 - 0 = 11,
    // and 400 gives 3 + 12 - 4 = 11.
    int c = dpi >> 6;
    if (dpi > 512) {
      c &= ~7;
    } else if (dpi >= 306) {
      c &= ~3;
    } else if (dpi >= 206) {
      c = 0;
    } else {
      c = -2;
    }
    D = (dpi >> 7) + (dpi >> 5) - c;
    longRuns[LR_SPACING] = static_cast<short>(D);
  }
  const int n = longRuns[LR_COUNT];
  if (n < 2) return static_cast<short>(n);
  // Two candidates count as separate lines when their left, right and centre distances score at
  // least 5 of 6 points. With D = 11, distances of 12, 11 and 9 score 2 + 2 + 1 and stay apart;
  // 12, 12 and 4 score 4 and are merged, the longer one surviving.
  auto score = [&](int d) {
    d = std::abs(d);
    if (d >= D) return 2;
    if (d >= std::max(D - D / 4, 5)) return 1;
    return 0;
  };
  int kept = 1;
  for (int j = 2; j < n; ++j) {
    short* cur = LongRunSlot(longRuns, kept);
    short* next = LongRunSlot(longRuns, j);
    int total = score(next[LR_LEFT_ROW] - cur[LR_LEFT_ROW]) + score(next[LR_RIGHT_ROW] - cur[LR_RIGHT_ROW]) +
                score(next[LR_CENTRE_ROW] - cur[LR_CENTRE_ROW]);
    if (total < 5) {
      if (Length(next) > Length(cur)) std::memcpy(cur, next, kLongRunSlotShorts * sizeof(short));
    } else {
      ++kept;
      if (kept != j) std::memcpy(LongRunSlot(longRuns, kept), next, kLongRunSlotShorts * sizeof(short));
    }
  }
  longRuns[LR_COUNT] = static_cast<short>(kept + 1);
  return longRuns[LR_COUNT];
}

short FilterLongRunsBySpacing(short* longRuns, short* /*rle*/) {
  const int t = std::max<int>(g_nDpiUnit, 3);
  const int n = longRuns[LR_COUNT];
  struct Bin {
    int value, count;
  } bins[kSpacingBins];
  int nb = 0;
  for (int i = 1; i + 1 < n; ++i) {
    short* a = LongRunSlot(longRuns, i);
    short* b = LongRunSlot(longRuns, i + 1);
    int gl = b[LR_LEFT_ROW] - a[LR_LEFT_ROW];
    int gr = b[LR_RIGHT_ROW] - a[LR_RIGHT_ROW];
    int gc = b[LR_CENTRE_ROW] - a[LR_CENTRE_ROW];
    int mean = (gl + gr + gc + 1) / 3;
    int j = 0;
    // All three gaps must fit the bin, so two lines that converge do not add to a spacing.
    while (j < nb && !(std::abs(bins[j].value - gl) <= t && std::abs(bins[j].value - gr) <= t &&
                       std::abs(bins[j].value - gc) <= t))
      ++j;
    if (j < nb) {
      bins[j].value = (mean + bins[j].count * bins[j].value) / (bins[j].count + 1);
      ++bins[j].count;
    } else if (nb < kSpacingBins) {
      bins[nb++] = Bin{mean, 1};
    } else {
      // The bin with the fewest members makes room, the latest one among equals, so a spacing that
      // turns up late on the page can still gather counts.
      int k = 0;
      for (int q = 1; q < kSpacingBins; ++q)
        if (bins[q].count <= bins[k].count) k = q;
      for (int q = k; q + 1 < kSpacingBins; ++q) bins[q] = bins[q + 1];
      bins[kSpacingBins - 1] = Bin{mean, 1};
    }
  }
  // This is more than half of the neighbouring pairs, so at most one bin can reach it. With n =
  // 11, six of the nine pairs must agree; otherwise the interline stays 0.
  const int need = std::max(4, 6 * n / 10);
  int interline = 0;
  for (int j = 0; j < nb; ++j)
    if (bins[j].count >= need) interline = bins[j].value;
  longRuns[LR_INTERLINE] = static_cast<short>(interline);
  const int dpi = g_nPageDpi;
  // At a resolution of 300 the limit is at least 37 + 18 = 55, so the interline raises it only
  // when above 37: 45 gives 63.
  const int f = std::max(interline + dpi / 16, dpi / 8 + dpi / 16);
  auto centre = [&](int i) { return static_cast<int>(LongRunSlot(longRuns, i)[LR_CENTRE_ROW]); };
  int i = 1;
  while (i + 1 < n && centre(i + 1) - centre(i) > f) ++i;
  int kept = 0, keptCentre = 0;
  // Keeps a candidate whose centre is within f of the last kept one or of the next one. Compacting
  // in place works because kept never passes j, so slot j + 1 is still unchanged when it is read.
  for (int j = i; j < n; ++j) {
    const int c = centre(j);
    bool nearPrevious = kept > 0 && std::abs(c - keptCentre) <= f;
    bool nearNext = j + 1 < n && std::abs(centre(j + 1) - c) <= f;
    if (nearPrevious || nearNext) {
      ++kept;
      if (kept != j) std::memcpy(LongRunSlot(longRuns, kept), LongRunSlot(longRuns, j), kLongRunSlotShorts * 2);
      keptCentre = c;
    }
  }
  // nCount counts the kept candidates plus the header slot, as everywhere in longRuns.
  if (n >= 1) longRuns[LR_COUNT] = static_cast<short>(kept + 1);
  return longRuns[LR_COUNT];
}
