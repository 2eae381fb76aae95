/*
 * Counts thin strokes leaving a stem near one end by walking black runs of the page. Four finders
 * return the nearest black run in a row or column range, and the tracer builds on them: it trims
 * the stem's rectangle, searches its rows from the chosen end inward, follows each candidate to
 * the right and fits a line to its centre heights. The fitted slope decides whether the candidate
 * counts and where the row search resumes.
 */
#include "recognition/stem_tracer.h"

#include <algorithm>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "recognition/recog_context.h"
#include "recognition/recog_math.h"

int RowRunLeftward(short* pLeft, short* pRight, short y) {
  if (y < 0 || y >= RecogPageHeight()) return 0;
  short x = static_cast<short>(std::min<int>(*pRight - 1, RecogPageWidth() - 1));
  while (x >= 0 && x >= *pLeft) {
    short s = x, e = 0;
    if (RleRunAt(&s, &e, y) == 0) {
      if (e <= *pLeft) return 0;
      *pLeft = s, *pRight = e;
      return 1;
    }
    x = static_cast<short>(s - 1);  // the black run ending where this white run starts
  }
  return 0;
}

int RowRunRightward(short* pLeft, short* pRight, short y) {
  if (y < 0 || y >= RecogPageHeight()) return 0;
  short x = static_cast<short>(std::max<int>(*pLeft, 0));
  const int limit = std::min<int>(*pRight, RecogPageWidth());
  if (*pLeft < 0 && *pRight <= 0) return 0;
  while (x < RecogPageWidth()) {
    short s = x, e = 0;
    if (RleRunAt(&s, &e, y) == 0) {
      // The run holding *pLeft is accepted whatever the limit, while a run reached across white
      // must start before it. So the empty range 10 to 10 still finds the run when column 10 is
      // black, and gives 0 when it is white.
      if (x != *pLeft && s >= limit) return 0;
      *pLeft = s, *pRight = e;
      return 1;
    }
    if (e >= limit) return 0;
    x = e;
  }
  return 0;
}

int ColumnRunDownward(short* pTop, short* pBottom, short x) {
  if (x < 0 || x >= RecogPageWidth()) return 0;
  short y = static_cast<short>(std::max<int>(*pTop, 0));
  const int limit = std::min<int>(*pBottom, RecogPageHeight());
  while (y < RecogPageHeight()) {
    short t = y, b = 0;
    if (RleVerticalRun(x, &t, &b) == 0) {
      if (y != *pTop && t >= limit) return 0;
      *pTop = t, *pBottom = b;
      return 1;
    }
    if (b >= limit) return 0;
    y = b;
  }
  return 0;
}

int ColumnRunUpward(short* pTop, short* pBottom, short x) {
  if (x < 0 || x >= RecogPageWidth()) return 0;
  short y = static_cast<short>(std::min<int>(*pBottom - 1, RecogPageHeight() - 1));
  while (y >= 0 && y >= *pTop) {
    short t = y, b = 0;
    if (RleVerticalRun(x, &t, &b) == 0) {
      if (b <= *pTop) return 0;
      *pTop = t, *pBottom = b;
      return 1;
    }
    y = static_cast<short>(t - 1);
  }
  return 0;
}

// Rows grow downward, so a stroke falling to the right has a positive slope, and the bottom end
// uses the mirrored window. Slope 0 fits neither end, which TraceBeamEdge uses to reject a trace.
int IsFlagSlope(double slope, int end) {
  if (end == kStemEndTop) return slope >= kFlagSlopeMin && slope <= kFlagSlopeMax;
  if (end == kStemEndBottom) return slope >= -kFlagSlopeMax && slope <= -kFlagSlopeMin;
  return 0;
}

namespace {

// The run at the rectangle's left edge as the rightward finder sees it in row y; 0 when there is none.
int LeftEdgeRun(const short rc[4], short y, short* pEnd) {
  short l = rc[0], r = rc[2];
  if (!RowRunRightward(&l, &r, y)) return 0;
  *pEnd = r;
  return 1;
}

}  // namespace

int TraceBeamEdge(short* pMeanEndX, const short* pStemList, int /*nUnused*/, int a, int end, short* pValues) {
  if (end != kStemEndTop && end != kStemEndBottom) return 0;
  const short* entry = pStemList + pStemList[RL_CURRENT];
  short rc[4] = {entry[0], entry[1], entry[2], entry[3]};
  if (!ClipRectToPageBounds(rc)) return 0;

  // Keep the part where the stem stands alone: a stroke or beam at the searched end widens the rows there.
  const auto narrowAt = [&](short y) {
    short l = rc[0], r = rc[2];
    return RowRunLeftward(&l, &r, y) && r - l < a;
  };
  if (end == kStemEndTop) {
    short top = rc[3];
    for (short y = rc[1]; y < rc[3]; ++y)
      if (narrowAt(y)) {
        top = y;
        break;
      }
    rc[1] = top;
    // Drops the quarter of the remaining rows farthest from the searched end: rows 100 to 180 are
    // searched only up to 160, exclusive. When no row was narrow, top equals rc[3] and the empty
    // range gives a count of 0.
    rc[3] = static_cast<short>(rc[3] - RoundDiv(static_cast<short>(rc[3] - top), 4));
  } else {
    short bottom = rc[1];
    for (short y = static_cast<short>(rc[3] - 1); y >= rc[1]; --y)
      if (narrowAt(y)) {
        bottom = static_cast<short>(y + 1);
        break;
      }
    rc[3] = bottom;
    rc[1] = static_cast<short>(rc[1] + RoundDiv(static_cast<short>(bottom - rc[1]), 4));
  }
  rc[2] = static_cast<short>(rc[2] + a);

  const int q4 = RoundDiv(static_cast<short>(a), 4), q2 = RoundDiv(static_cast<short>(a), 2);
  const int step = end == kStemEndTop ? 1 : -1;
  const auto inside = [&](int y) { return end == kStemEndTop ? y < rc[3] : y >= rc[1]; };
  // Holds the last row dealt with, since each search begins one step further; hence the start
  // value one row outside the range. After a trace rejected at the top end in row 40, with its
  // last run ending at 46, it becomes 46 and row 47 is tried next.
  int searchRow = end == kStemEndTop ? rc[1] - 1 : rc[3];
  int count = 0, sumEnd = 0;
  // The last three values of the previous trace; none before the first one.
  short previous[3] = {-1, -1, -1};
  int previousCount = 0;

  while (count < 3) {
    // 1. Where a stroke leaves the stem, the run at the left edge reaches a little beyond the stem alone.
    int row = searchRow + step, startCol = -1;
    for (;; row += step) {
      if (!inside(row)) goto done;
      short ll = static_cast<short>(rc[0] - a), lr = static_cast<short>(rc[0] + q4);
      if (!RowRunLeftward(&ll, &lr, static_cast<short>(row))) goto done;
      short rl = rc[0], rr = rc[2];
      if (!RowRunRightward(&rl, &rr, static_cast<short>(row))) continue;
      const int reach = rr - rc[0];
      // With a of 12, q4 is 3 and q2 is 6, so the run must reach 4 or 5 columns from the left
      // edge. Both finders must agree on the run, which excludes rows where separate runs lie
      // around that edge.
      if (reach > q4 && reach < q2 && ll == rl && lr == rr) {
        startCol = rr - 1;
        break;
      }
    }

    {
      // 2-3. Follow the stroke column by column, recording the centre height of its run.
      short t = static_cast<short>(row), b = 0;
      RleVerticalRun(static_cast<short>(startCol), &t, &b);
      int n = 0, prevHeight = 0;
      double si = 0, sii = 0, sv = 0, siv = 0;
      short lastTop = t, lastBottom = b;
      for (int x = startCol; x < rc[2]; ++x) {
        if (x > startCol) {
          short nt = 0, nb = 0;
          int found;
          if (end == kStemEndTop) {
            // Starting at the previous run's bottom row keeps hold of a stroke that falls to the
            // right, as long as its next run covers that row. The other end mirrors this from the
            // previous top row.
            nt = rc[1], nb = lastBottom;
            found = ColumnRunUpward(&nt, &nb, static_cast<short>(x));
          } else {
            nt = lastTop, nb = rc[3];
            found = ColumnRunDownward(&nt, &nb, static_cast<short>(x));
          }
          if (!found) break;
          t = nt, b = nb;
        }
        if (end == kStemEndTop ? b >= rc[3] : t < rc[1]) break;
        const int height = b - t;
        // Beyond q2 columns from the left edge, a sudden change of height ends the trace: after a
        // height of 4, a run of 8 or more, or of 2 or less, is kept out of the fit.
        if (x > startCol && x - rc[0] > q2 && (height >= 2 * prevHeight || height <= (prevHeight >> 1))) break;
        const double v = (t + b) * 0.5 - rc[1];
        pValues[n] = static_cast<short>(v);
        si += n, sii += double(n) * n, sv += v, siv += n * v;
        ++n;
        prevHeight = height;
        lastTop = t, lastBottom = b;
      }

      // 4. Least-squares slope; the same stroke met again counts as flat.
      double slope = 0;
      const double den = n * sii - si * si;
      // Centres 10, 11, 12 give den 3*5 - 3*3 = 6 and slope (3*35 - 3*33) / 6 = 1. A single column
      // leaves the slope at 0.
      if (n >= 2 && den != 0) slope = (n * siv - si * sv) / den;
      const int m = std::min(n, 3);
      if (slope != 0 && previousCount > 0) {
        bool same = true;
        for (int k = 0; k < m; ++k)
          if (pValues[n - m + k] != previous[3 - m + k]) same = false;
        // A stroke several rows thick can be met again from a later row and end in the same
        // centres; slope 0 keeps it from being counted twice.
        if (same) slope = 0;
      }
      for (int k = 0; k < 3; ++k) previous[k] = n - 3 + k >= 0 ? pValues[n - 3 + k] : -1;
      previousCount = n;

      if (IsFlagSlope(slope, end)) {
        // 5. Accepted: go on where the stem stands alone again.
        ++count;
        sumEnd += startCol + n;
        int y = row + step;
        for (;; y += step) {
          if (!inside(y)) goto done;
          short e = 0;
          if (!LeftEdgeRun(rc, static_cast<short>(y), &e)) goto done;
          // Waits until the run is back to q4 or less, so that the accepted stroke's remaining
          // rows do not start another trace.
          if (e - rc[0] <= q4) break;
        }
        searchRow = y;
      } else {
        // 6. Rejected: beyond both the start row and the last traced run.
        if (end == kStemEndTop)
          searchRow = std::max<int>(row, lastBottom - 1) + 2 - step;
        else
          searchRow = std::min<int>(row, lastTop) - 2 - step;
      }
    }
  }
done:
  // Losing the stem or running out of rows also leads here, and the strokes counted so far stand.
  if (count) *pMeanEndX = RoundDiv(static_cast<short>(sumEnd), static_cast<short>(count));
  return count;
}
