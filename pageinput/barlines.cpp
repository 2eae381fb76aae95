/*
 * Detects barlines in column profiles of the page: runs of high columns become candidates, a
 * verifier measures and tests them, and the results go into the lists per stave with their kind
 * bits. GetBarlines drives this, first for the gaps between joined staves and then for the staves,
 * aligning and classifying widths at a system's end before pairs and brackets are examined. The
 * steps share g_RunTable, which a new run search overwrites, the current stave, which the
 * verifiers take as theirs, and the scratch slots, where a profile lasts until the slot is used
 * again.
 */
#include "pageinput/barlines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pageinput/barline_scan.h"
#include "pageinput/strings.h"
#include "platform/ui/ui_agent.h"

using namespace barscan;

// Slot 0 is twice the number of runs, slot 1 is 0, and from 2 on come pairs of start x and length.
// A run is named by the even index k of its x, so k - 2 and k + 2 are its neighbours.
short g_RunTable[kRunTableShorts];

namespace barscan {

// Sized for the page's columns or rows, whichever are more, plus 16. When a slot has to grow for a
// larger page it is cleared and may move, so pointers taken earlier no longer hold.
short* Scratch(int slot) {
  static std::vector<short> buffers[4];
  const std::size_t need = static_cast<std::size_t>(std::max<int>(g_pPageImage->nBytesPerRow * 8, PageHeight())) + 16;
  if (buffers[slot].size() < need) buffers[slot].assign(need, 0);
  return buffers[slot].data();
}

void LinesAt(int s, int x, int y[6]) {
  SetCurrentStave(g_pStaveGeom, s);
  // GetStaveLinesAt works on the current stave and takes x in y[0], so both are set before the
  // call.
  y[0] = x;
  GetStaveLinesAt(y);
}

}  // namespace barscan

namespace {

// The profile buffer of GetBarlines: one short per bit column.
short* s_profile = nullptr;

// Stave band R(s).
void StaveBand(int s, int rc[4]) {
  const StaveGeom& st = Stave(s);
  const int t = st[SG_INTERLINE];
  const int* n0 = st.Node(0);
  const int* nl = st.LastNode();
  rc[0] = std::max(0, n0[0] - 4 * t);
  // The rows span the outer lines at both ends of the stave, whichever lie further out, so a
  // tilted stave still fits.
  rc[1] = std::max(0, std::min(n0[1], nl[1]) - U());
  rc[2] = std::min(PageWidth(), st[SG_RIGHT_X] + 2 * t);
  rc[3] = std::min(PageHeight(), std::max(n0[5], nl[5]) + U());
}

bool HasRun(int k) { return k >= 2 && k <= g_RunTable[0]; }
int RunX(int k) { return g_RunTable[k]; }
int RunLen(int k) { return g_RunTable[k + 1]; }

// The verifier window of run k with half-width h.
void VerifierWindow(int k, int h, int* pxl, int* pxr) {
  // Half of h is added on both sides, but the window stops at the neighbour runs so that they
  // don't raise its maximum. If nothing is left, it is opened again by half a unit, at least one
  // column.
  const int x = RunX(k), n = RunLen(k);
  int xl = std::max(0, x - h / 2);
  if (k >= 3) xl = std::max(xl, RunX(k - 2) + RunLen(k - 2));
  int xr = std::min(PageWidth(), x + n + h / 2);
  if (HasRun(k + 2)) xr = std::min(xr, RunX(k + 2));
  if (xr - xl < 1) {
    const int g = U() < 2 ? 1 : U() >> 1;
    const int oldXl = xl;
    xl = std::max(0, xr - g);
    xr = std::min(PageWidth(), oldXl + g);
  }
  *pxl = xl;
  *pxr = xr;
}

int Current() { return g_pStaveGeom->nCurrent; }

// The first column from c in direction d (inside [l, r)) whose value fails pred; counts the columns passed.
template <class Pred>
int CountWhile(const PageProfile& pr, int from, int d, Pred pred) {
  int c = 0;
  for (int x = from; x >= pr.rc[0] && x < pr.rc[2] && pred(pr.At(x)); x += d) ++c;
  return c;
}

// The main route's tests of a stave bar: height, place and white rows at every resolution, then at high resolution
// the white bands, side strips, middle, halves and quarters. Returns the kind (with the ending hooks on a stave
// that starts its system), 1, or 0 to reject. single: the lone-stave variant; hooks: the ending hooks already
// found for the bar.
short StaveBarTests(int s, int k, int barX, int barW, int M, int kind, bool single, short hooks, const int y[6]) {
  const int u = U(), t = Interline(s), L = LineBlack(s);
  const StaveGeom& st = Stave(s);
  const int y1 = y[1], y5 = y[5];
  // The height test below asks for S / 2 - S / 8 rows: a band of 80 rows needs M of at least 30.
  const int S = std::min(PageHeight(), y5 + u) - std::max(0, y1 - u);
  const int barR = barX + barW, mid = (y1 + y5) / 2;
  const int left = st[SG_LEFT_X], right = st[SG_RIGHT_X];
  short result = static_cast<short>(kind);
  // A bar that survives keeps its kind, with the ending hooks on a stave that starts its system.
  auto survives = [&] { return static_cast<short>(result | (StartsSystem(s) ? hooks : 0)); };
  // Tall enough for a barline, else at most an accepted line of unsettled width (thin bars only).
  if (M < t / 2 + t + L) {
    if ((kind & kBarWidthBits) != kBarThin) return 0;
    result = 1;
  }
  // Half the stave high, and not in the stretch just right of the left end.
  if (M < S / 2 - S / 8) return 0;
  if (barX > left + t / 2 && barX < left + 2 * t) return 0;
  // A white row above and below the stave beside the bar: a barline stops at the outer lines. A found ending hook
  // spares the rows above on a lone stave.
  const bool spareAbove = single && hooks != 0;
  const int cl = barX - u, cr = barR + std::max(2, u >> 1);
  if (!spareAbove && !HasWhiteRow(cl, y1 - 8 * u, cr, y1 + u)) return 0;
  if (!HasWhiteRow(cl, y5 - u, cr, y5 + 8 * u)) return 0;
  if (!HighRes()) return survives();
  // More than U white rows in the bands just above and below the stave.
  PageProfile above(Scratch(3), barX, y1 - u - t, barR, y1);
  PageProfile below(Scratch(3), barX, y5, barR, y5 + t + u);
  // The white rows of the fullest column, not of the whole width. Mb takes this value later when
  // the halves are not tested.
  const int whiteBelow = below.Height() - below.mx;
  if (!spareAbove && above.Height() - above.mx <= u) return 0;
  if (whiteBelow <= u) return 0;
  // Side strips: beside a barline the staff shows no more than its lines (more on a close side).
  const int sTop = single ? y1 : y1 - (u + 1) / 2, sBot = single ? y5 : y5 + (u + 1) / 2;
  // The emptiest column of a strip is what counts, so a note near the bar does no harm as long as
  // one column shows only the staff lines.
  const int Lmin = ColMin(barX - 2 * u, sTop, barX, sBot);
  const int Rmin = ColMin(barR, sTop, barR + 2 * u, sBot);
  const int closeD = u + (u + 1) / 2;
  const bool closeLeft = k >= 4 && barX - (RunX(k - 2) + RunLen(k - 2)) <= closeD;
  const bool closeRight = HasRun(k + 2) && RunX(k + 2) - barR <= closeD;
  // With t = 16 and L = 8 a close side may show 16 rows and a free side max(13, 10) = 13.
  const int closeLimit = std::max(t, L), farLimit = std::max((4 * t + 3) / 5, (6 * L + 3) / 5);
  if (Lmin > (closeLeft ? closeLimit : farLimit) || Rmin > (closeRight ? closeLimit : farLimit)) return 0;
  // Side strips that differ: by how much they may differ depends on which sides are close to a neighbour run, and
  // near the stave's right end the bar's own height decides.
  if (closeLeft != closeRight) {
    const int iso = closeLeft ? Rmin : Lmin, cls = closeLeft ? Lmin : Rmin;
    const int d = iso - cls;
    if (d > 0 && d < t && d >= u) return 0;
  } else if (!closeLeft) {
    const int d = std::abs(Lmin - Rmin);
    const int bound = std::max(u + u / 2, (1 <= L && L <= (t + 1) / 2) ? (L + 3) / 5 : 2 * u);
    const bool nearRightEnd = std::abs(RunX(k) - right) <= u || std::abs(RunX(k) + RunLen(k) - right) <= u;
    if (d >= bound && !nearRightEnd) return 0;
    if (d >= u) {
      // Both outcomes here are final: a bar with more than 1.5 L + t rows skips the middle, halves
      // and quarters tests.
      if (right - barR <= 2 * u) {
        if (ColMax(barX - u / 2, y1, barR + u / 2, y5) > L + L / 2 + t) return survives();
        return 0;
      }
      if (d > u + u / 2) {
        if (std::max(Lmin, Rmin) > L - d / 4 - u) return 0;
      } else {
        const int lm = ColMax(barX - 2 * u, sTop, barX, sBot), rm = ColMax(barR, sTop, barR + 2 * u, sBot);
        if (std::max(lm, rm) < (y5 - y1) / 2) result = 1;
      }
    }
  }
  // Middle: strips that differ beside the upper or lower half need a white row at that outer line.
  {
    const int a = ColMin(barX - u, y1 - t, barX, mid + t / 2), b = ColMin(barR, y1 - t, barR + u, mid + t / 2);
    if (std::abs(a - b) > L / 2 && !HasWhiteRow(barX - u, y1 - t / 2, barR + u, y1 + u)) return 0;
    const int c = ColMin(barX - u, mid - t / 2, barX, y5 + t), d = ColMin(barR, mid - t / 2, barR + u, y5 + t);
    if (std::abs(c - d) > L / 2 && !HasWhiteRow(barX - u, y5 - u, barR + u, y5 + t / 2)) return 0;
  }
  // Halves: the strips beside each half agree and the bar stands clearly above them.
  int Mb = -1;
  // Right of a bar at the stave's end there is no staff for its strips to compare with, so the
  // halves are skipped and Mb stays -1.
  const bool lastAtEnd = !HasRun(k + 2) && std::abs(RunX(k) + RunLen(k) - right) <= u;
  if (!lastAtEnd) {
    const int a = ColMin(barX - u, y1, barX, mid), b = ColMin(barR, y1, barR + u, mid);
    const int own = ColMax(barX, y1, barR, mid);
    if (std::abs(a - b) > u || own < std::max(a, b) + 2 * u) return 0;
    const int c = ColMin(barX - u, mid, barX, y5), d = ColMin(barR, mid, barR + u, y5);
    Mb = ColMax(barX, mid, barR, y5);
    if (std::abs(c - d) > L / 2 || Mb <= std::max(c, d) + L / 2) return 0;
  }
  // Quarters: when Mb comes within 2U of a quarter of the line span, both outer quarters must show a column
  // contrast of at least U across the bar.
  const int q = (y5 - y1) >> 2;
  if (Mb < 0) Mb = whiteBelow;
  // The test is one-sided: with q = 16 and u = 4 an Mb of 8 or more calls for it.
  if (q - Mb <= 2 * u) {
    PageProfile lo(Scratch(3), barX - u / 2, y5 - q, barR + u / 2, y5);
    if (lo.mx - lo.mn < u) return 0;
    PageProfile hi(Scratch(3), barX - u / 2, y1, barR + u / 2, y1 + q);
    if (hi.mx - hi.mn < u) return 0;
  }
  return survives();
}

// A note head touching a stave-high line: the line is the stem of a chord that spans the stave, not a barline.
// Beside a barline a column crosses only the staff lines (a slur or tie adds a few rows); beside a stem the head
// adds a quarter interline in the column next to the stem and half an interline a unit further out.
bool NoteHeadBesideBar(int s, int barX, int barR, int y1, int y5) {
  const int u = U(), t = Interline(s), L = LineBlack(s);
  auto beyondLines = [&](int x) { return x >= 0 && x < PageWidth() ? ColMax(x, y1 - u, x + 1, y5 + u) - L : 0; };
  // With t = 16 the near column must exceed the lines by at least 4 rows and the outer one by 8;
  // ink that thins out away from the line fails the second test.
  auto headAt = [&](int next, int out) { return beyondLines(next) >= t / 4 && beyondLines(out) >= t / 2; };
  return headAt(barX - 1, barX - 1 - u) || headAt(barR, barR + u);
}

// Measures run k of the current stave into *entry, keeping its wFlags, and returns the kind with
// any ending bits, 1 for a line of unsettled width, or 0. A run that just fills the stave is
// settled on the full-height route; others go through the locator and, away from the left end,
// StaveBarTests. The rectangle may be filled in even when the result is 0.
short VerifyStaveBar(int k, int j, short w, BarlineCand* entry, bool single) {
  const int s = Current();
  const StaveGeom& st = Stave(s);
  const int u = U(), t = st[SG_INTERLINE], L = st[SG_LINE_BLACK];
  const int x = RunX(k), n = RunLen(k);
  const int left = st[SG_LEFT_X];
  int y[6];
  LinesAt(s, x, y);
  const int y1 = y[1], y5 = y[5];
  int xl, xr;
  VerifierWindow(k, w, &xl, &xr);
  const int top = std::max(0, y1 - u), bottom = std::min(PageHeight(), y5 + u);
  const int S = bottom - top;
  BarlineList* list = PageBarlineList(s);
  // Full-height route.
  if (single || x > left + 4 * w) {
    PageProfile inner(Scratch(1), x - w / 2, y1, x + n + w / 2, y5);
    PageProfile outer(Scratch(2), x - w / 2, y1 - w, x + n + w / 2, y5 + w);
    const int M1 = inner.mx, M2 = outer.mx;
    if (outer.valid && S - (u + u / 2) <= M2 && M2 <= S + (u + u / 2) && S - 3 * u <= M1 && M1 <= S - u) {
      short bx = 0, bw = 0;
      short kind = LocateFullBar(outer.rc, static_cast<short>(std::max(L + L / 4, static_cast<int>(outer.mean))),
                                 outer.mx, outer.p, &bx, &bw);
      // A failure here is final; the main route is not tried.
      if (!kind) return 0;
      if (bx >= left + 4 * u && NoteHeadBesideBar(s, bx, bx + bw, y1, y5)) return 0;
      *entry = BarlineCand{bx, static_cast<short>(top), static_cast<short>(bx + bw), static_cast<short>(bottom),
                           entry->wFlags};
      // Two runs can lead to the same line, and the second is refused. Entry j - 1 is read
      // directly, as the caller sets the list's next index only after its scan.
      if (j > 1 && list && std::abs(bx - list->Entry(j - 1).xLeft) <= u) return 0;
      if (single || StartsSystem(s)) kind |= FindEndingHooks(*entry, s);
      return kind;
    }
  }
  // Main route.
  if (S >= 2000) return 0;
  PageProfile win(Scratch(1), xl, top, xr, bottom);
  if (!win.valid) return 0;
  int thr = 2 * L - (L >> 2);
  if (t < L) thr += u >> 1;
  if (HighRes()) thr = std::max(thr, 2 * t);
  short bx = 0, bw = 0;
  short kind = single ? LocateBarSingle(win.rc, static_cast<short>(thr), win.mx, win.mean, win.p, &bx, &bw)
                      : LocateBar(win.rc, static_cast<short>(thr), win.mx, win.mean, win.p, &bx, &bw);
  // Only LocateBar returns -1, when no column reaches thr. LocateBarSingle gives 0 there, and the
  // left-end rule below may still make a bar of it.
  if (kind < 0) return 0;
  const int M = win.mx;
  *entry =
      BarlineCand{bx, static_cast<short>(top), static_cast<short>(bx + bw), static_cast<short>(top + M), entry->wFlags};
  if (single) {
    short top2[2], bot2[2];
    short vr[4] = {bx, static_cast<short>(std::max(0, y1 - u)), static_cast<short>(std::max<int>(bx + bw, bx + 1)),
                   static_cast<short>(std::min(PageHeight(), y5 + u))};
    vr[2] = static_cast<short>(std::min<int>(vr[2], PageWidth()));
    TraceVerticalLine(vr, static_cast<short>(t / 2), top2, bot2);
    if (bot2[1] - top2[1] < 4 * t - t / 2) kind = 0;
  }
  // Near the left end the width alone decides the kind, and a 0 from the steps above is replaced.
  if (bx < left + 4 * u) {
    kind = bw < std::max(2 * u, L / 2) ? kBarThin : kBarThick;
    if (single && bx < left + 2 * u && bw >= 4 * u) kind = kBarThick;
  } else if (kind == 0) {
    return 0;
  }
  const bool starts = single || StartsSystem(s);
  short hooks = 0;
  // Right at the stave's left end the surroundings are not tested; the height alone decides
  // between 1 and the kind.
  if (bx < left + 2 * u) {
    if (M < L + 2 * t) return 1;
    return static_cast<short>(kind | (starts ? FindEndingHooks(*entry, s) : 0));
  }
  if (starts) hooks = FindEndingHooks(*entry, s);
  return StaveBarTests(s, k, bx, bw, M, kind, single, hooks, y);
}

}  // namespace

// Cuts the profile into runs of columns at or above threshold and writes them to g_RunTable with x
// in page columns. After 99 runs the rest is left out, so indices up to 199 are written.
short FindProfileRuns(short threshold, const short rc[4], const short* profile) {
  const int n = rc[2] - rc[0];
  int runs = 0;
  for (int i = 0; i < n && runs < 99;) {
    if (profile[i] < threshold) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < n && profile[i] >= threshold) ++i;
    g_RunTable[2 + 2 * runs] = static_cast<short>(rc[0] + start);
    g_RunTable[3 + 2 * runs] = static_cast<short>(i - start);
    ++runs;
    ++i;  // the column after a run is passed over
  }
  g_RunTable[0] = static_cast<short>(2 * runs);
  g_RunTable[1] = 0;
  return g_RunTable[0];
}

// Checks that a line crossing the gap stands alone. It takes the fullest column nearest the
// window's centre, widens it down to halfway between maximum and mean, and compares it with the
// strips on both sides, over the whole height and by halves. 1 accepts, 0 rejects.
short TestGapColumn(StaveGeom* stave, const short rcIn[4], short v) {
  const int u = U(), t = (*stave)[SG_INTERLINE], L = (*stave)[SG_LINE_BLACK];
  const int left = (*stave)[SG_LEFT_X], right = (*stave)[SG_RIGHT_X];
  PageProfile pr(Scratch(2), rcIn[0], rcIn[1], rcIn[2], rcIn[3]);
  if (!pr.valid) return 0;
  const int b = pr.mx, m = pr.mean;
  const int centre = (pr.rc[0] + pr.rc[2]) / 2;
  int at = centre;
  for (int d = 0; d < pr.Width(); ++d) {
    if (pr.At(centre + d) >= b && centre + d < pr.rc[2]) {
      at = centre + d;
      break;
    }
    if (d > 0 && centre - d >= pr.rc[0] && pr.At(centre - d) >= b) {
      at = centre - d;
      break;
    }
  }
  // A maximum of 40 and a mean of 10 give 25. le and re become the first columns below it on their
  // sides, or the window's edges.
  const int b2 = (b + m + 1) >> 1;
  int re = pr.rc[2];
  for (int x = at; x < pr.rc[2]; ++x)
    if (pr.At(x) < b2) {
      re = x;
      break;
    }
  int le = pr.rc[0];
  for (int x = at; x >= pr.rc[0] + 1; --x)
    if (pr.At(x) < b2) {
      le = x;
      break;
    }
  const int middle = (le + re + 1) >> 1;
  const int nearRight = 2 * u + (u >> 1), nearLeft = u + (u >> 1);
  for (int x : {le, re, middle})
    if (std::abs(x - right) <= nearRight || std::abs(x - left) <= nearLeft) return 1;
  const int top = pr.rc[1], bottom = pr.rc[3];
  const int F = ColMin(std::max(0, le - 2 * u), top + u, std::max(0, le), bottom - u);
  const int G = ColMin(std::min(PageWidth(), re), top + u, std::min(PageWidth(), re + 2 * u), bottom - u);
  const int dFG = std::abs(F - G);
  if (std::max(F, G) > std::max(L, t) + u && dFG > (u + 1) >> 1) return 0;
  if (dFG >= std::max(u, std::min(F, G))) {
    if (right - re < 2 * u) return ColMax(le - (u >> 1), top, re + (u >> 1), bottom) > v + t + (t >> 1) ? 1 : 0;
    if (dFG > u + (u >> 1) && std::max(F, G) > t - (dFG >> 2) - u) return 0;
  }
  const int mid = (top + bottom) >> 1;
  // In both halves the sides must agree within t / 2 and the column must stand more than t / 2
  // above them, so a line that stops halfway fails.
  for (int half = 0; half < 2; ++half) {
    const int a = half ? mid : top, z = half ? bottom : mid;
    const int lf = ColMin(le - 4 * u, a, le, z), rt = ColMin(re, a, re + 4 * u, z);
    if (std::abs(lf - rt) > t >> 1) return 0;
    if (ColMax(le, a, re, z) <= std::max(lf, rt) + (t >> 1)) return 0;
  }
  return 1;
}

// Measures run k in the gap above the current stave, which must not be the page's first. 0
// rejects; for a line that fills most of the gap 2 is narrow and 4 wider. Shorter lines are sorted
// by shape into 1, 2, 3, 5 and 6.
short VerifyGapBarline(int k, int /*j*/, short t, BarlineCand* entry) {
  const int s = Current();
  const int u = U();
  const int x = RunX(k), n = RunLen(k);
  int yp[6], yc[6];
  // The current stave is asked second, so that it is the current one again afterwards.
  LinesAt(s - 1, x, yp);
  LinesAt(s, x, yc);
  const int top = yp[5] + u, bottom = yc[1] - u;
  int xl, xr;
  VerifierWindow(k, t, &xl, &xr);
  const bool apartLeft = k < 4 || x - (RunX(k - 2) + RunLen(k - 2)) > 2;
  const bool apartRight = !HasRun(k + 2) || RunX(k + 2) - (x + n) > 2;
  // With another run within 2 columns the strips beside this one would hold that run, so the side
  // tests are left out.
  if (apartLeft && apartRight) {
    short rc[4] = {static_cast<short>(xl), static_cast<short>(top), static_cast<short>(xr), static_cast<short>(bottom)};
    const short v = static_cast<short>((Interline(s - 1) + Interline(s)) / 2);
    if (TestGapColumn(&Stave(s), rc, v) <= 0) return 0;
  }
  PageProfile pr(Scratch(1), xl, top, xr, bottom);
  if (!pr.valid) return 0;
  const int M = pr.mx, mn = pr.mn, mean = pr.mean;
  *entry = BarlineCand{static_cast<short>(x), static_cast<short>(top), static_cast<short>(x + n),
                       static_cast<short>(top + M), entry->wFlags};
  const int G = bottom - top;
  // M must be at least a quarter of the gap, at high resolution five eighths (50 of 80 rows), and
  // the window's emptiest column at most about half of M.
  if (M < G / 4 || M / 2 < mn || (2 * mn < mean && 3 * M / 4 < mean) || (HighRes() && M < G / 8 + G / 2)) return 0;
  const int w4 = std::max(4, 2 * u);
  if (G - M < G / 4) {
    // Counts right from x + 1 and left from x, so no column counts twice. With u = 4 up to 8
    // columns give 2, up to 20 give 4, and more reject.
    const int c = CountWhile(pr, x + 1, +1, [&](int v) { return v > M / 2; }) +
                  CountWhile(pr, x, -1, [&](int v) { return v > M / 2; });
    if (c <= w4) return 2;
    if (c <= 2 * w4 + std::max(3, u)) return 4;
    return 0;
  }
  // For a line short of the gap, widths are taken at three heights: near the top, halfway and at
  // 2u. A - F < F means that M is below 6u, too low for three levels.
  const int A = M - 2 * u, F = 2 * u, G2 = (A + F) / 2;
  if (A - F < F) return 0;
  int c1 = 0, c2 = 0, c3 = 0;
  for (int d : {+1, -1}) {
    for (int xx = d > 0 ? x + 1 : x; xx >= pr.rc[0] && xx < pr.rc[2]; xx += d) {
      const int v = pr.At(xx);
      if (v <= F) break;
      ++c3;
      if (v > A) ++c1;
      if (v > G2) ++c2;
    }
  }
  // Straight sides give three nearly equal widths; 5 marks a foot wider than the top by more than
  // u, or widths differing by over 2u in sum.
  if (c3 - c1 > u) return 5;
  if (std::abs(c2 - c3) + std::abs(c1 - c2) + std::abs(c1 - c3) > 2 * u) return 5;
  if (c1 > 2 * u) {
    if (c2 > 2 * u && c3 > 2 * u && c1 <= 4 * u && c2 <= 4 * u && c3 <= 4 * u) return n > 4 * u ? 3 : 2;
    return 6;
  }
  if (c2 <= 2 * u && c3 <= 2 * u) return n > 4 * u ? 3 : 1;
  return 6;
}

short VerifyStaveBarline(int k, int j, short w, BarlineCand* entry) { return VerifyStaveBar(k, j, w, entry, false); }
short VerifySingleStaveBarline(int k, int j, short w, BarlineCand* entry) {
  return VerifyStaveBar(k, j, w, entry, true);
}

namespace {

// Finds the column at or above thr nearest the window's centre, grows it to the bar's width and
// names the kind from that width. When no column reaches thr it returns none with width 0; a 0
// otherwise means a shape that is no bar.
short LocateBarImpl(const short rc[4], short thr, short M, short mean, const short* p, short* px, short* pw,
                    short none) {
  const int n = rc[2] - rc[0], h = rc[3] - rc[1], u = U();
  const int c = n / 2;
  int at = -1;
  for (int d = 0; d <= n; ++d) {
    if (c + d <= n - 2 && p[c + d] >= thr) {
      at = c + d;
      break;
    }
    if (d > 0 && c - d >= 0 && p[c - d] >= thr) {
      at = c - d;
      break;
    }
  }
  if (at < 0) {
    *px = rc[0];
    *pw = 0;
    return none;
  }
  int l = at, r = at + 1;
  while (l > 0 && p[l - 1] >= thr) --l;
  while (r < n && p[r] >= thr) ++r;
  // For a low maximum the columns above mean + u are compared with those near the maximum; more
  // than u / 2 extra ones mean a slope or blob, not a line.
  if (M < h / 2 + 4 * u) {
    int c1 = 0, c2 = 0;
    for (int i = 0; i < n; ++i) {
      if (p[i] >= M - u / 2) ++c1;
      if (p[i] >= mean + u) ++c2;
    }
    if (c2 - c1 > u / 2) {
      *px = static_cast<short>(rc[0] + l);
      *pw = static_cast<short>(c2);
      return 0;
    }
  }
  // The edges are grown again with a lower limit: 32 becomes 30, and at low resolution 30 >> 4 =
  // 1, so any adjoining column with black in it joins the bar.
  int thr2 = thr - thr / 16;
  if (!HighRes()) thr2 >>= 4;
  while (l > 0 && p[l - 1] >= thr2) --l;
  while (r < n && p[r] >= thr2) ++r;
  const int width = r - l;
  *px = static_cast<short>(rc[0] + l);
  *pw = static_cast<short>(width);
  if (width < 2 * u) return kBarThin;
  if (width >= 4 * u) return 0;
  int count = 0;
  for (int i = l; i < r; ++i)
    if (p[i] >= h - 3 * u) ++count;
  return std::abs(width - count) <= u && count > 2 * u - u / 2 ? kBarThick : 0;
}

}  // namespace

short LocateBar(const short rc[4], short thr, short M, short mean, const short* p, short* px, short* pw) {
  return LocateBarImpl(rc, thr, M, mean, p, px, pw, -1);
}

short LocateBarSingle(const short rc[4], short thr, short M, short mean, const short* p, short* px, short* pw) {
  return LocateBarImpl(rc, thr, M, mean, p, px, pw, 0);
}

// Searches the middle half of the window for a column within 2u of the maximum. That core and the
// foot, its surroundings down to thr, must be close in width, which refuses lines with things
// attached. Core 5 and foot 8 at u = 4 give width 6, thin.
short LocateFullBar(const short rc[4], short thr, short M, const short* p, short* px, short* pw) {
  const int n = rc[2] - rc[0], u = U();
  const int hi = M - 2 * u;
  const int c = n / 2, lo = n / 4, up = n - n / 4;
  int at = -1;
  for (int d = 0; d <= n / 2; ++d) {
    if (c + d < up && p[c + d] >= hi) {
      at = c + d;
      break;
    }
    if (d > 0 && c - d >= lo && p[c - d] >= hi) {
      at = c - d;
      break;
    }
  }
  *px = rc[0];
  *pw = 0;
  if (at < 0) return 0;
  int cl = at, cr = at + 1;
  while (cl > 0 && p[cl - 1] >= hi) --cl;
  while (cr < n && p[cr] >= hi) ++cr;
  int fl = cl, fr = cr;
  while (fl > 0 && p[fl - 1] >= thr) --fl;
  while (fr < n && p[fr] >= thr) ++fr;
  const int core = cr - cl, foot = fr - fl;
  if (foot - core >= u + u / 2) return 0;
  const int width = (foot + core) / 2;
  *px = static_cast<short>(rc[0] + cl);
  *pw = static_cast<short>(width);
  if (width < 2 * u) return kBarThin;
  if (width >= 4 * u) return 0;
  return kBarThick;
}

// Looks above the bar for an ending's hook, a vertical stroke of a quarter to the whole stave
// height with a horizontal line at its top. A line running far past both sides sets both bits; one
// that stops at the hook sets the end or the begin bit.
short FindEndingHooks(const BarlineCand& bar, int s) {
  const int u = U();
  int y[6];
  const int mx = (bar.xLeft + bar.xRight) / 2;
  LinesAt(s, mx, y);
  const int hs = y[5] - y[1];
  if (hs <= 0) return 0;
  short result = 0;
  for (int side = 0; side < 2; ++side) {
    const int l = side == 0 ? bar.xLeft - std::max(6, 2 * u) : bar.xLeft - std::max(4, u);
    const int r = side == 0 ? bar.xRight + std::max(4, u) : bar.xRight + std::max(6, 2 * u);
    short rc[4] = {static_cast<short>(std::max(0, l)), static_cast<short>(std::max(0, bar.yTop - 32 * u)),
                   static_cast<short>(std::min(PageWidth(), r)),
                   static_cast<short>(std::max(0, std::min<int>(bar.yTop, y[1]) - u))};
    if (rc[2] <= rc[0] || rc[3] <= rc[1]) continue;
    short top[2], bot[2];
    TraceVerticalLine(rc, 0, top, bot);
    // A trace that runs on above the window is a stem or bar reaching down from above (across the previous
    // stave's lines, which then pass for the ending's line), not a hook hanging from a line inside it.
    if (top[1] < rc[1]) continue;
    const int hookTop = top[1], hookBottom = std::min<int>(bot[1], y[1] - u);
    const int hh = hookBottom - hookTop;
    if (hh < hs / 4 || hh > hs) continue;
    short lr[4] = {static_cast<short>(std::max(0, top[0] - 3 * u)), static_cast<short>(std::max(0, hookTop - 2 * u)),
                   static_cast<short>(std::min(PageWidth(), top[0] + 2 * u + 1)),
                   static_cast<short>(std::min(PageHeight(), hookTop + 2 * u))};
    if (lr[2] <= lr[0] || lr[3] <= lr[1]) continue;
    short pl[2], pr[2];
    TraceHorizontalLine(lr, static_cast<short>(u), pl, pr);
    const bool farLeft = mx - pl[0] > 2 * hs, farRight = pr[0] - mx > 2 * hs;
    const int lineY = (pl[1] + pr[1]) / 2;
    if (farLeft && farRight && std::abs(lineY - hookTop) <= 2 * u) {
      result |= kBarEndingBits;
    } else if (side == 0 && farLeft && std::abs(pr[0] - top[0]) <= 2 * u) {
      result |= kBarEndingEnds;
    } else if (side == 1 && farRight && std::abs(pl[0] - top[0]) <= 2 * u) {
      result |= kBarEndingBegins;
    }
  }
  return result;
}

// Groups the widths of a system's barlines and marks columns thin or thick; unless the two most
// used widths differ enough, all become thin. The lists must be aligned first, as entry c is
// judged across the staves.
void ClassifySystemBarlineWidths(int first, int end) {
  const int u = U();
  const int tol1 = ((u + 1) & ~1) < 2 ? 1 : ((u + 1) & ~1) <= 4 ? (u + 1) >> 1 : 2;
  const int tol2 = std::clamp(u - ((u + 2) >> 2), 2, 3);
  struct Class {
    int width, count;
  };
  std::vector<Class> classes;
  int maxNext = 1;
  for (int s = first; s < end; ++s) {
    BarlineList* list = PageBarlineList(s);
    maxNext = std::max<int>(maxNext, list->Next());
    for (int c = 1; c < list->Next(); ++c) {
      const BarlineCand& e = list->Entry(c);
      if (e.wFlags == 0) continue;
      const int w = e.xRight - e.xLeft;
      auto it =
          std::find_if(classes.begin(), classes.end(), [&](const Class& k) { return std::abs(k.width - w) <= tol1; });
      if (it != classes.end()) {
        ++it->count;
        // A rounded running mean: width 4 from two entries and a new 7 give (8 + 7 + 1) / 3 = 5.
        it->width = ((it->count - 1) * it->width + w + it->count / 2) / it->count;
      } else {
        if (classes.size() == 10)
          classes.erase(std::min_element(classes.begin(), classes.end(),
                                         [](const Class& a, const Class& b) { return a.count < b.count; }));
        classes.push_back({w, 1});
      }
    }
  }
  auto mostUsed = [&](int skip) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(classes.size()); ++i)
      if (i != skip && (best < 0 || classes[i].count > classes[best].count)) best = i;
    return best;
  };
  // Takes classes within tol2 into the two leading ones. Erasing shifts the indices, so the search
  // restarts after a merge; it ends because a merge leaves one class fewer.
  for (bool changed = true; changed && classes.size() > 1;) {
    changed = false;
    const int a = mostUsed(-1);
    const int b = mostUsed(a);
    for (int keep : {a, b}) {
      if (keep < 0) continue;
      for (int i = 0; i < static_cast<int>(classes.size()); ++i) {
        if (i == a || i == b || std::abs(classes[i].width - classes[keep].width) > tol2) continue;
        Class& k = classes[keep];
        k.width = (k.width * k.count + classes[i].width * classes[i].count + (k.count + classes[i].count) / 2) /
                  (k.count + classes[i].count);
        k.count += classes[i].count;
        classes.erase(classes.begin() + i);
        changed = true;
        break;
      }
      if (changed) break;
    }
  }
  const int a = mostUsed(-1), b = a >= 0 ? mostUsed(a) : -1;
  const int w1 = a >= 0 ? classes[a].width : 0, w2 = b >= 0 ? classes[b].width : w1;
  // Widths 4 and 8 split, since their difference 4 reaches lim = 3; 8 and 12 do not, as lim is 6.
  const int lim = std::max(3, 3 * std::min(w1, w2) / 4);
  const bool split = a >= 0 && b >= 0 && std::abs(w1 - w2) >= lim;
  const int n = end - first;
  for (int c = 1; c < maxNext; ++c) {
    bool any = false;
    int wide = 0;
    for (int s = first; s < end; ++s) {
      BarlineList* list = PageBarlineList(s);
      if (c >= list->Next()) continue;
      const BarlineCand& e = list->Entry(c);
      if (e.wFlags != 0) any = true;
      if (e.xRight - e.xLeft > (w1 + w2 + 1) / 2) ++wide;
    }
    if (!any) continue;
    const short kind = split && wide >= (n >> 1) + 1 ? kBarThick : kBarThin;
    for (int s = first; s < end; ++s) {
      BarlineList* list = PageBarlineList(s);
      if (c >= list->Next()) continue;
      BarlineCand& e = list->Entry(c);
      // Replaces the low six bits and keeps the ending bits. An entry with flags 0 gets a kind too
      // when another stave has flags in this column. Dot bits would be lost here, so dots are
      // searched afterwards.
      e.wFlags = static_cast<short>((e.wFlags & 0xFFC0) | kind);
    }
  }
}

// Returns 0 only when the profile buffer can't be had. The order matters: the line-black values
// feed the thresholds, and the gap joins decide which staves are scanned.
short GetBarlines() {
  StaveGeomArray* array = g_pStaveGeom;
  const int u = U();
  const std::size_t bytes = static_cast<std::size_t>(g_pPageImage->nBytesPerRow) * 16 + 32;
  HGLOBAL h = GlobalAlloc(GHND, bytes);
  s_profile = h ? static_cast<short*>(GlobalLock(h)) : nullptr;
  if (!s_profile) {
    ShowAnalysisMessage(IDS_BARLINES_NOT_ENOUGH_MEMORY, IDS_CAPTION_ERROR, MB_OK | MB_ICONSTOP);
    if (h) GlobalFree(h);
    return 0;
  }
  const int n = array->nCount;
  // Line-black values.
  for (int s = 0; s < n; ++s) {
    StaveGeom& st = Stave(s);
    st[SG_LINE_BLACK] = u >= 4 ? u >> 1 : 2;
    int r[4];
    StaveBand(s, r);
    if (r[3] - r[1] >= 2000) continue;
    PageProfile pr(s_profile, r[0], r[1], r[2], r[3]);
    if (!pr.valid) continue;
    std::vector<short> hist(static_cast<std::size_t>(pr.Height()) + 9, 0);  // up to [8 + height]
    // Slots 6 and 7 pass the interline and the histogram's result on to HistogramPeak with the
    // counts.
    hist[7] = ProfileHistogram(pr.rc, pr.p, hist.data());
    hist[6] = static_cast<short>(st[SG_INTERLINE]);
    st[SG_LINE_BLACK] = HistogramPeak(hist.data());
  }
  // Gap scan.
  for (int s = 1; s < n; ++s) {
    StaveGeom& st = Stave(s);
    StaveGeom& p = Stave(s - 1);
    if (!(st[SG_BARLINE_JOIN] & kJoinPrevious)) continue;
    const int t = st[SG_INTERLINE];
    int r[4];
    StaveBand(s, r);
    int top = std::max(0, std::min(p.Node(0)[5], p.LastNode()[5]) - u);
    int bottom = std::min(PageHeight(), std::max(st.Node(0)[1], st.LastNode()[1]) + u);
    if (HighRes() && std::min(st.Node(0)[1], st.LastNode()[1]) - std::max(p.Node(0)[5], p.LastNode()[5]) > 2 * t &&
        bottom - top > 4 * t) {
      // Trims a deep window towards its middle. The second step uses the new top, so it takes
      // less: with t = 16, rows 100 to 264 become 125 to 264 and then 125 to 246.
      top += (bottom - 4 * t - top) >> 2;
      bottom -= (bottom - 4 * t - top) >> 2;
    }
    PageProfile pr(s_profile, r[0], top, r[2], bottom);
    BarlineList* list = SpaceBarlineList(s);
    list->Clear();
    if (!pr.valid) continue;
    const int height = pr.Height();
    const int thr = HighRes() ? height >> 1 : ((height >> 1) + pr.mean) >> 1;
    FindProfileRuns(static_cast<short>(thr), pr.rc, pr.p);
    SetCurrentStave(array, s);
    const int left = st[SG_LEFT_X];
    int j = 1, k = 2;
    auto entryAt = [&](int jj) -> BarlineCand& { return list->Entry(jj); };
    // Runs left of the stave are stored even when refused, then with flags 0, so j and k advance
    // together.
    for (; HasRun(k) && BarlineList::ValidIndex(j) && RunX(k) + RunLen(k) <= left - (u >> 1); k += 2, ++j) {
      BarlineCand& e = entryAt(j);
      e = BarlineCand{0, pr.rc[1], 0, pr.rc[3], 0};
      const short code = VerifyGapBarline(k, j, static_cast<short>(t), &e);
      SetCurrentStave(array, s);
      e.wFlags = code == 2 || code == 4 ? kBarWide : 0;
    }
    // At most one run is taken as the start line, and it stays even when refused, with flag 1. A
    // longer run is first cut in the table to w columns around the left end, where the verifier
    // reads it.
    if (HasRun(k) && BarlineList::ValidIndex(j) && RunX(k) <= left + u) {
      const int w = std::max(6, 2 * u);
      if (RunLen(k) > w) {
        g_RunTable[k] = static_cast<short>(left - ((w + 1) >> 1));
        g_RunTable[k + 1] = static_cast<short>(w);
      }
      BarlineCand& e = entryAt(j);
      e = BarlineCand{0, pr.rc[1], 0, pr.rc[3], 0};
      const short code = VerifyGapBarline(k, j, static_cast<short>(t), &e);
      e.wFlags = code ? code : 1;
      ++j;
      k += 2;
    }
    for (; HasRun(k) && BarlineList::ValidIndex(j); k += 2) {
      if (RunLen(k) >= t) continue;
      BarlineCand& e = entryAt(j);
      e = BarlineCand{0, pr.rc[1], 0, pr.rc[3], 0};
      const short code = VerifyGapBarline(k, j, static_cast<short>(t), &e);
      // j moves on only for an accepted run, so the next one overwrites a refused entry.
      e.wFlags = code;
      if (code) ++j;
    }
    list->SetNext(j);
    if (j > 2) {
      p[SG_GAP_BARLINE_JOIN] |= kJoinNext;
      st[SG_GAP_BARLINE_JOIN] |= kJoinPrevious;
    }
  }
  MergeSystemGapBarlines();
  ProjectGapBarlinesAllSystems();
  // Stave scan.
  int first = 0;
  bool scanned = false;
  for (int s = 0; s < n; ++s) {
    StaveGeom& st = Stave(s);
    if (!(st[SG_SYSTEM_JOIN] & kJoinPrevious)) {
      first = s;
      scanned = false;
    }
    BarlineList* list = PageBarlineList(s);
    if (!(st[SG_GAP_BARLINE_JOIN] & 2)) {
      const int t = st[SG_INTERLINE], L = st[SG_LINE_BLACK];
      int r[4];
      StaveBand(s, r);
      PageProfile pr(s_profile, r[0], r[1], r[2], r[3]);
      int thr = 2 * L - (L >> 3);
      if (HighRes()) thr = std::max(thr, 2 * t);
      if (pr.valid && pr.Height() < 2000 && FindProfileRuns(static_cast<short>(thr), pr.rc, pr.p) > 0) {
        scanned = true;
        const short w = static_cast<short>((L >> 3) + t);
        const int left = st[SG_LEFT_X];
        const bool joined = st[SG_SYSTEM_JOIN] & (kJoinNext | kJoinPrevious);
        int j = 1, k = 2;
        list->Clear();
        // Runs left of the stave get a rectangle from the verifier, but its verdict is dropped and
        // they are stored with flags 0.
        for (; HasRun(k) && BarlineList::ValidIndex(j) && RunX(k) <= left - ((u + 2) >> 2) - 2 * u; k += 2, ++j) {
          BarlineCand& e = list->Entry(j);
          e = BarlineCand{};
          if (RunLen(k) < 1000) {
            SetCurrentStave(array, s);
            VerifyStaveBarline(k, j, w, &e);
          }
          e.wFlags = 0;
        }
        for (; HasRun(k) && BarlineList::ValidIndex(j) && RunX(k) < left + (u >> 1) + u; k += 2) {
          if (RunLen(k) >= 4 * u) continue;
          BarlineCand& e = list->Entry(j);
          e = BarlineCand{};
          SetCurrentStave(array, s);
          short r0 = VerifyStaveBarline(k, j, w, &e);
          if (r0 == 0) continue;
          // Any other verdict becomes the start bit. A run wider than 2u is replaced by a line of
          // one unit at the stave's left end.
          if (r0 != 1) {
            r0 = kBarStart;
            if (RunLen(k) > 2 * u) {
              e.xLeft = static_cast<short>(left);
              e.xRight = static_cast<short>(left + u);
            }
          }
          e.wFlags = r0;
          ++j;
        }
        for (; HasRun(k) && BarlineList::ValidIndex(j); k += 2) {
          if (RunLen(k) >= 4 * u) continue;
          BarlineCand& e = list->Entry(j);
          e = BarlineCand{};
          SetCurrentStave(array, s);
          const short r0 = joined ? VerifyStaveBarline(k, j, w, &e) : VerifySingleStaveBarline(k, j, w, &e);
          e.wFlags = r0;
          if (r0) ++j;
        }
        list->SetNext(j);
      }
    }
    if (!(st[SG_SYSTEM_JOIN] & kJoinNext) && scanned) {
      AlignSystemBarlineLists(nullptr, 0, array, g_pPageBarlines);
      ClassifySystemBarlineWidths(first, s + 1);
    }
  }
  ClassifyBarlinePairs();
  FindStaveBrackets();
  GlobalUnlock(h);
  GlobalFree(h);
  s_profile = nullptr;
  SetCurrentStave(array, 0);
  return 1;
}
