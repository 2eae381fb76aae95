// Line tracing, profile histograms and least-squares fits over the run-length page.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pageinput/rle.h"

namespace {

struct Run {
  short start = 0, end = 0, pos = 0;  // [start, end) along the run, pos the row (or column) across it
  int Length() const { return end - start; }
};

// The black run along the line direction holding `along` in row (or column) `across`; length 0 when white.
Run HorizontalRunAt(short along, short across) {
  short s = along, e = along;
  if (RleRunAt(&s, &e, across) != 0) return Run{along, along, across};
  return Run{s, e, across};
}

Run VerticalRunAt(short along, short across) {
  short t = along, b = along;
  if (RleVerticalRun(across, &t, &b) != 0) return Run{along, along, across};
  return Run{t, b, across};
}

// Follows one end of a line across neighbouring rows (columns). dir -1 follows the start, +1 the end.
template <typename RunAt>
void FollowEnd(RunAt runAt, short& x, short& y, int dir) {
  const int t = g_nDpiSixth - g_nDpiSixth / 4;
  for (int guard = 0; guard < 32767; ++guard) {
    const short probe = dir < 0 ? x : static_cast<short>(x - 1);
    auto side = [&](int s, Run& chosen, int& k) {
      Run r1 = runAt(probe, static_cast<short>(y + s));
      if (r1.Length() == 0) return false;
      chosen = r1;
      k = 1;
      Run r2 = runAt(probe, static_cast<short>(y + 2 * s));
      bool further = dir < 0 ? r2.start < r1.start - t : r2.end > r1.end + t;
      if (r2.Length() > 0 && further) {
        chosen = r2;
        k = 2;
      }
      return true;
    };
    Run up, down;
    int kUp = 0, kDown = 0;
    bool hasUp = side(-1, up, kUp);
    bool hasDown = side(+1, down, kDown);
    if (!hasUp && !hasDown) return;
    Run r = up;
    int k = kUp;
    if (!hasUp || (hasDown && down.Length() > up.Length())) {
      r = down;
      k = kDown;
    }
    const int need = t << (k - 1);
    if (dir < 0) {
      if (!(r.start < x && r.Length() > need && r.end - x > need / 4)) return;
      x = r.start;
    } else {
      if (!(r.end > x && r.Length() > need && x - r.start > need / 4)) return;
      x = r.end;
    }
    y = r.pos;
  }
}

// Colour at a point along a line with the run of that colour holding it: 0 black, 1 white.
short HorizontalAnyRun(short along, short across, short* s, short* e) {
  *s = along;
  return RleRunAt(s, e, across);
}

short VerticalAnyRun(short along, short across, short* s, short* e) {
  *s = along;
  return RleVerticalRun(across, s, e);
}

// Bridges one gap shorter than nMaxGap beside an end when the black run beyond it is long enough.
template <typename AnyRun>
void BridgeGap(AnyRun anyRun, short& x, short across, int dir, int lineLength, short nMaxGap) {
  short ws, we;
  if (anyRun(dir < 0 ? static_cast<short>(x - 1) : x, across, &ws, &we) != 1) return;
  if (we - ws >= nMaxGap || we <= ws) return;
  short bs, be;
  if (anyRun(dir < 0 ? static_cast<short>(ws - 1) : we, across, &bs, &be) != 0) return;
  if (be - bs > std::max(lineLength, 2 * static_cast<int>(g_nDpiUnit)) / 4) x = dir < 0 ? bs : be;
}

struct LineEnds {
  short along0, across0, along1, across1;
};

// The longest black run along the line direction in [alongFrom, alongTo) x [acrossFrom, acrossTo), its ends
// bridged over gaps shorter than nMaxGap and followed across neighbouring rows (columns).
template <typename AnyRun, typename RunAt>
LineEnds TraceLongestRun(short alongFrom, short alongTo, short acrossFrom, short acrossTo, short nMaxGap, AnyRun anyRun,
                         RunAt runAt) {
  Run best{alongFrom, alongFrom, acrossFrom};
  for (short across = acrossFrom; across < acrossTo; ++across) {
    for (short along = alongFrom; along < alongTo;) {
      short s, e;
      const short colour = anyRun(along, across, &s, &e);
      if (e <= along) break;
      if (colour == 0 && e - s > best.Length()) best = Run{s, e, across};
      along = e;
    }
  }
  LineEnds ends{best.start, best.pos, best.end, best.pos};
  if (best.Length() > 0) {
    if (nMaxGap > 0) {
      BridgeGap(anyRun, ends.along0, ends.across0, -1, best.Length(), nMaxGap);
      BridgeGap(anyRun, ends.along1, ends.across1, +1, best.Length(), nMaxGap);
    }
    FollowEnd(runAt, ends.along0, ends.across0, -1);
    FollowEnd(runAt, ends.along1, ends.across1, +1);
  }
  return ends;
}

}  // namespace

short TraceHorizontalLine(const short rc[4], short nMaxGap, short ptLeft[2], short ptRight[2]) {
  LineEnds e = TraceLongestRun(rc[0], rc[2], rc[1], rc[3], nMaxGap, HorizontalAnyRun, HorizontalRunAt);
  ptLeft[0] = e.along0;
  ptLeft[1] = e.across0;
  ptRight[0] = e.along1;
  ptRight[1] = e.across1;
  return 1;
}

short TraceVerticalLine(const short rc[4], short nMaxGap, short ptTop[2], short ptBottom[2]) {
  LineEnds e = TraceLongestRun(rc[1], rc[3], rc[0], rc[2], nMaxGap, VerticalAnyRun, VerticalRunAt);
  ptTop[0] = e.across0;
  ptTop[1] = e.along0;
  ptBottom[0] = e.across1;
  ptBottom[1] = e.along1;
  return 1;
}

short ProfileHistogram(const short rc[4], const short* pProfile, short* pHist) {
  const int height = rc[3] - rc[1];
  const int n = rc[2] - rc[0];
  for (int i = 0; i < 4; ++i) pHist[i] = rc[i];
  if (height < 0) return 0;
  std::fill(pHist + 8, pHist + 8 + height + 1, short{0});
  for (int i = 0; i < n; ++i) {
    int v = pProfile[i];
    if (v >= 0 && v <= height) ++pHist[8 + v];  // a column holds at most `height` pixels
  }
  short best = 0;
  for (int v = 2; v <= height - 1; ++v) best = std::max(best, pHist[8 + v]);
  return best;
}

short HistogramPeak(const short* pHist) {
  const int a = pHist[6], b = pHist[7];
  const int end = 8 + (pHist[3] - pHist[1]);
  int c = 4095;
  int level = b - b / 4;
  const int limit = a + a / 4 + 8;
  if (limit >= 4095) return 4087;
  // The level falls by b / 8 a round; with b below 8 it cannot fall, so one round is all there is.
  const bool levelMoves = b / 8 > 0;
  while (level >= b / 2) {
    level -= b / 8;
    int i = 10;
    while (i < end && pHist[i] <= level) ++i;
    int previous = c;
    if (i >= end || i == end - 1) {
      --c;
    } else {
      // The run above the level is searched from i itself: on a clean page every column crossing only the lines
      // has the same count, so the peak is often one value wide and starts the run; from i + 1 on, the value
      // beside the peak would be taken.
      int best = i;
      for (int j = i + 1; j < end && pHist[j] > level; ++j)
        if (pHist[j] > pHist[best]) best = j;
      c = best;
      if (c == previous) --c;
    }
    if (c <= limit || !levelMoves) break;
  }
  return static_cast<short>(c - 8);
}

int ProfileLevelCounts(const short rc[4], const short* pProfile, short* pCounts) {
  const int h = rc[3] - rc[1];
  const int n = rc[2] - rc[0];
  for (int j = 0; j < h; ++j) pCounts[j] = 0;
  for (int j = 0; j < h; ++j) {
    short count = 0;
    for (int i = 0; i < n; ++i)
      if (pProfile[i] >= j) ++count;
    pCounts[h - 1 - j] = count;
  }
  return 0;
}

short ProfileCumulativeCounts(const short rc[4], short x0, short x1, const short* pProfile, short* pCounts) {
  const int h = rc[3] - rc[1];
  for (int k = 0; k < h; ++k) pCounts[k] = 0;
  for (int x = std::max(x0, rc[0]); x < x1 && x < rc[2]; ++x) {
    int v = pProfile[x - rc[0]];
    for (int k = 0; k <= std::min(v, h - 1); ++k) ++pCounts[k];
  }
  return 0;
}

namespace {

int FitPointCount(const short* values, short count) {
  int m = 0;
  for (int j = 1; j < count && values[j] != 0; ++j) ++m;
  return m;
}

bool TooFewPoints(int m, short count) { return m + 1 < std::max(count / 4, 2 * static_cast<int>(g_nDpiUnit)); }

}  // namespace

short FitLine(const short* values, short count, float* pA, float* pB, float* pErr) {
  const int m = FitPointCount(values, count);
  if (TooFewPoints(m, count)) return 0;
  double n = m + 1, sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (int j = 1; j <= m; ++j) {
    sx += j;
    sxx += double(j) * j;
    sy += values[j];
    sxy += double(j) * values[j];
  }
  double det = sxx * n - sx * sx;
  if (std::fabs(det) < 1e-10) return 0;
  double a = (sxy * n - sx * sy) / det;
  double b = (sxx * sy - sx * sxy) / det;
  double err = 0;
  for (int j = 1; j <= m; ++j) {
    double r = values[j] - (a * j + b);
    err += r * r;
  }
  *pA = static_cast<float>(a);
  *pB = static_cast<float>(b);
  *pErr = static_cast<float>(err / n);
  return static_cast<short>(m + 1);
}

short FitQuadratic(const short* values, short count, float* pA, float* pB, float* pC, float* pErr) {
  const int m = FitPointCount(values, count);
  if (TooFewPoints(m, count)) return 0;
  double s0 = m + 1, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (int j = 1; j <= m; ++j) {
    double x = j, y = values[j];
    s1 += x;
    s2 += x * x;
    s3 += x * x * x;
    s4 += x * x * x * x;
    t0 += y;
    t1 += x * y;
    t2 += x * x * y;
  }
  // | s4 s3 s2 | |a|   |t2|
  // | s3 s2 s1 | |b| = |t1|
  // | s2 s1 s0 | |c|   |t0|
  auto det3 = [](double a1, double b1, double c1, double a2, double b2, double c2, double a3, double b3, double c3) {
    return a1 * (b2 * c3 - c2 * b3) - b1 * (a2 * c3 - c2 * a3) + c1 * (a2 * b3 - b2 * a3);
  };
  double det = det3(s4, s3, s2, s3, s2, s1, s2, s1, s0);
  if (std::fabs(det) < 1e-10) return 0;
  double a = det3(t2, s3, s2, t1, s2, s1, t0, s1, s0) / det;
  double b = det3(s4, t2, s2, s3, t1, s1, s2, t0, s0) / det;
  double c = det3(s4, s3, t2, s3, s2, t1, s2, s1, t0) / det;
  double err = 0;
  for (int j = 1; j <= m; ++j) {
    double r = values[j] - (a * j * j + b * j + c);
    err += r * r;
  }
  *pA = static_cast<float>(a);
  *pB = static_cast<float>(b);
  *pC = static_cast<float>(c);
  *pErr = static_cast<float>(err / s0);
  return static_cast<short>(m + 1);
}
