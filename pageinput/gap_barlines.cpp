// The system route of barline detection: the barlines found in the gaps of a piano or choir system are merged
// into one list on the system's first stave and then looked for in every stave of the system.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pageinput/barline_scan.h"
#include "pageinput/barlines.h"

using namespace barscan;

namespace {

// The staves first .. end - 1 of each system of two staves or more, by the system join words.
template <class F>
void ForEachJoinedSystem(F f) {
  // Two staves belong together when the upper one joins the next and the lower one joins the
  // previous; one bit alone splits them. Four staves joined just between 0 and 1 give f(0, 2), and
  // staves 2 and 3 are passed over as single.
  const int n = g_pStaveGeom->nCount;
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && (Stave(end)[SG_SYSTEM_JOIN] & kJoinPrevious) && (Stave(end - 1)[SG_SYSTEM_JOIN] & kJoinNext))
      ++end;
    if (end - first >= 2) f(first, end);
    first = end;
  }
}

// Columns per row of vertical drift along the stave, signed by the direction of the slope: a stave
// 2000 wide that falls 4 rows gives (2 + 2000) / 4 = 500. A level stave has no such ratio, so the
// caller chooses the value.
int Tilt(const StaveGeom& st, int whenLevel) {
  const int dy = st.LastNode()[1] - st.Node(0)[1];
  if (dy == 0) return whenLevel;
  return (std::abs(dy) / 2 + (st[SG_RIGHT_X] - st[SG_LEFT_X])) / dy;
}

// The shift that takes x on stave s into the frame of the system's first stave (mode 1 by the tilt from row y,
// mode 2 by the end offsets).
int ProjectionShift(int s, int mode, int x, int y, int Y) {
  const StaveGeom& st = Stave(s);
  if (mode == 1) {
    const int tilt = st[SG_TILT];
    // A tilt of 0 means no shift and also guards the division. Otherwise the rows between y and Y
    // are divided by the tilt with rounding: tilt 500 and 1200 rows give (250 + 1200) / 500 = 2
    // columns.
    if (tilt == 0) return 0;
    return (std::abs(tilt) / 2 + (y - Y)) / tilt;
  }
  const int left = st[SG_LEFT_X], right = st[SG_RIGHT_X];
  if (right == left) return 0;
  // Linear interpolation between the end offsets, negated because the offsets are this stave minus
  // the first one. With ends at 100 and 1100 and offsets 10 and 20, x = 600 yields -(5000 + 10000)
  // / 1000 = -15.
  return -(st[SG_LEFT_OFFSET] * std::max(0, right - x) + st[SG_RIGHT_OFFSET] * std::max(0, x - left)) / (right - left);
}

}  // namespace

// Merges the sorted lists of staves first + 1 .. end - 1 by their projected x, using the list
// cursors as read positions. The result goes into the list of the first stave, whose cursor is the
// index of the last entry written. The alignment mode, offsets and tilts stored here are read
// again by ProjectionShift when the bars are projected.
void MergeSystemGapBarlines() {
  const int u = U();
  ForEachJoinedSystem([&](int first, int end) {
    StaveGeom& a = Stave(first);
    a[SG_LEFT_OFFSET] = a[SG_RIGHT_OFFSET] = 0;
    a[SG_ALIGN_MODE] = 2;
    a[SG_TILT] = Tilt(a, 0);
    int rises[2] = {0, 0}, falls[2] = {0, 0}, largest[2] = {0, 0};
    int previous[2] = {0, 0};
    for (int e = first + 1; e < end; ++e) {
      StaveGeom& st = Stave(e);
      SpaceBarlineList(e)->SetCursor(1);
      st[SG_LEFT_OFFSET] = st[SG_LEFT_X] - a[SG_LEFT_X];
      st[SG_RIGHT_OFFSET] = st[SG_RIGHT_X] - a[SG_RIGHT_X];
      // A level stave gets a huge tilt here, so that mode 1 rounds its shift to 0 for ordinary row
      // distances.
      st[SG_TILT] = Tilt(st, 0x7FFF);
      const int offsets[2] = {st[SG_LEFT_OFFSET], st[SG_RIGHT_OFFSET]};
      for (int side = 0; side < 2; ++side) {
        const int step = offsets[side] - previous[side];
        if (step > 0) ++rises[side];
        if (step < 0) ++falls[side];
        largest[side] = std::max(largest[side], std::abs(step));
        // A jump of 2u or more between neighbouring staves makes the end offsets unfit for
        // interpolation, so the whole system switches to the tilt.
        if (std::abs(step) >= 2 * u) a[SG_ALIGN_MODE] = 1;
        previous[side] = offsets[side];
      }
    }
    const int q = std::max(1, end >> 2);
    for (int side = 0; side < 2; ++side)
      if (rises[side] > q && falls[side] > q && largest[side] > 2 * u) a[SG_ALIGN_MODE] = 1;
    const int mode = a[SG_ALIGN_MODE];
    // Candidates this close after projection count as the same barline. With u = 4 that is 4
    // columns for two staves and 6 for three or more.
    const int tol = u + (end - first >= 3 ? u / 2 : 0);
    const int Y = a.Node(0)[1] - u;
    BarlineList* merged = SpaceBarlineList(first);
    merged->SetCursor(0);
    bool haveLast = false;
    int lastX = 0;
    for (;;) {
      bool any = false;
      int best = -1, bestX = 0;
      for (int e = first + 1; e < end; ++e) {
        BarlineList* list = SpaceBarlineList(e);
        const int left = Stave(e)[SG_LEFT_X];
        // Rejected entries and those that end left of the stave are skipped for good.
        while (list->Cursor() < list->Next() &&
               (list->Entry(list->Cursor()).xRight < left || list->Entry(list->Cursor()).wFlags == 0))
          list->SetCursor(list->Cursor() + 1);
        if (list->Cursor() >= list->Next()) continue;
        any = true;
        const BarlineCand& c = list->Entry(list->Cursor());
        const int px = c.xLeft + ProjectionShift(e, mode, c.xLeft, c.yTop, Y);
        // A duplicate of the barline just merged or of the best one so far is consumed without
        // being written. The best one stays in its own list, so its barline is not lost even if a
        // candidate further left replaces it in this pass.
        if ((haveLast && std::abs(px - lastX) <= tol) || (best >= 0 && std::abs(px - bestX) <= tol)) {
          list->SetCursor(list->Cursor() + 1);
          continue;
        }
        if (best < 0 || px < bestX) {
          best = e;
          bestX = px;
        }
      }
      if (!any) break;
      // All heads were duplicates of the last merged barline. Their cursors have moved on, so
      // another pass makes progress and the loop ends.
      if (best < 0) continue;
      BarlineList* list = SpaceBarlineList(best);
      BarlineCand c = list->Entry(list->Cursor());
      list->SetCursor(list->Cursor() + 1);
      const int index = merged->Cursor() + 1;
      if (!BarlineList::ValidIndex(index)) break;  // a full list keeps the barlines merged so far
      const int d = ProjectionShift(best, mode, c.xLeft, c.yTop, Y);
      // The box is widened by the shift on both sides instead of being moved, so it covers both
      // the position in its own gap and the projected one.
      c.xLeft = static_cast<short>(c.xLeft - std::abs(d));
      c.xRight = static_cast<short>(c.xRight + std::abs(d));
      // Moves the box up to row Y with its height kept; the bottom must be changed first because
      // it needs the old top.
      c.yBottom = static_cast<short>(c.yBottom - (c.yTop - Y));
      c.yTop = static_cast<short>(Y);
      c.wFlags = kBarThick;
      if (index > 1) {
        BarlineCand& prev = merged->Entry(index - 1);
        // Close neighbours are pushed apart by u, so that the widened boxes overlap less: a
        // leftward shift moves the previous bar left, a rightward one moves the new bar right.
        if (std::abs(c.xLeft - prev.xLeft) < 8 * u) {
          if (d < 0) {
            prev.xLeft = static_cast<short>(prev.xLeft - u);
            prev.xRight = static_cast<short>(prev.xRight - u);
          } else if (d > 0) {
            c.xLeft = static_cast<short>(c.xLeft + u);
            c.xRight = static_cast<short>(c.xRight + u);
          }
        }
      }
      merged->Entry(index) = c;
      merged->SetCursor(index);
      haveLast = true;
      // The plain projected x is kept for the duplicate test, not the widened or pushed left edge.
      lastX = bestX;
    }
    if (merged->Cursor() > 0) merged->SetNext(merged->Cursor() + 1);
  });
}

// Needs the merged lists of MergeSystemGapBarlines. The stave lists are emptied even when no gap
// of the system holds a barline; one joined gap is enough to project the whole system, once.
void ProjectGapBarlinesAllSystems() {
  ForEachJoinedSystem([](int first, int end) {
    for (int s = first; s < end; ++s) PageBarlineList(s)->Clear();
    for (int s = first + 1; s < end; ++s) {
      if (Stave(s)[SG_GAP_BARLINE_JOIN] & kJoinPrevious) {
        ProjectSystemGapBarlines(first, end);
        return;
      }
    }
  });
}

void ProjectSystemGapBarlines(int first, int end) {
  int y[6];
  LinesAt(first, Stave(first)[SG_LEFT_X], y);
  const short Y = static_cast<short>(y[1]);
  BarlineList* merged = SpaceBarlineList(first);
  for (int i = 1; i < merged->Next(); ++i)
    if (merged->Entry(i).wFlags != 0) ProjectGapBarline(i, first, end, Y);
  // The width pass compares the staves column by column, so it has to wait until all merged bars
  // have been projected.
  ClassifySystemBarlineWidths(first, end);
}

// Takes the column nearest the window's centre that reaches thr, the right one on a tie, and grows
// it to both sides. Without such a column it returns 0, with the centre as x and width 0.
short LocateGapBar(const short rc[4], short thr, short /*max*/, short /*mean*/, short* px, short* pw, const short* p) {
  const int n = rc[2] - rc[0], u = U();
  const int c = n / 2;
  int at = -1;
  for (int d = 0; d <= n && at < 0; ++d) {
    if (c + d < n && p[c + d] >= thr)
      at = c + d;
    else if (d > 0 && c - d >= 0 && p[c - d] >= thr)
      at = c - d;
  }
  if (at < 0) {
    *px = static_cast<short>(rc[0] + c);
    *pw = 0;
    return 0;
  }
  // At low resolution the edges may fall a sixteenth below thr, e.g. 150 for thr = 160, so a
  // ragged bar is not measured too narrow.
  const int level = HighRes() ? thr : thr - thr / 16;
  int l = at, r = at + 1;
  while (l > 0 && p[l - 1] >= level) --l;
  while (r < n && p[r] >= level) ++r;
  const int width = r - l;
  *px = static_cast<short>(rc[0] + l);
  *pw = static_cast<short>(width);
  // With u = 4, widths up to 8 are thin, up to 20 thick, and anything beyond is wide.
  const int w4 = std::max(4, 2 * u);
  if (width <= w4) return kBarThin;
  if (width <= 2 * w4 + std::max(3, u)) return kBarThick;
  return kBarWide;
}

// Judges the shape of a peak in two steps: a core within 2u of the maximum, then a foot at thr
// around it. The core must start in the middle half of the window, which keeps strokes at its
// borders from being taken for the bar.
short ClassifyBarProfile(const short rc[4], short thr, short max, short /*mean*/, const short* p) {
  const int n = rc[2] - rc[0], u = U();
  const int level = max - 2 * u;
  const int c = n / 2, lo = n / 4, up = n - n / 4;
  int at = -1;
  for (int d = 0; d <= n / 2 && at < 0; ++d) {
    if (c + d < up && p[c + d] >= level)
      at = c + d;
    else if (d > 0 && c - d >= lo && p[c - d] >= level)
      at = c - d;
  }
  if (at < 0) return 0;
  int cl = at, cr = at + 1;
  while (cl > 0 && p[cl - 1] >= level) --cl;
  while (cr < n && p[cr] >= level) ++cr;
  int fl = cl, fr = cr;
  while (fl > 0 && p[fl - 1] >= thr) --fl;
  while (fr < n && p[fr] >= thr) ++fr;
  // A steep bar has a foot hardly wider than its core. With u = 4, a core of 5 and a foot of 10
  // pass and count as thick, while a foot of 11 fails.
  if ((fr - fl) - (cr - cl) >= u + u / 2) return 0;
  const int foot = fr - fl;
  if (foot < 2 * u) return kBarThin;
  if (foot < 4 * u) return kBarThick;
  return 0;
}

// Compares the bar with the paper beside it, first over the full height and then by halves. F and
// G are the emptiest columns of the strips left and right; 1 means the bar stands out, 0 that it
// does not.
short TestProjectedBarSides(int s, const BarlineCand& bar) {
  const int u = U(), t = Interline(s), L = LineBlack(s);
  const int bl = bar.xLeft, br = bar.xRight, top = bar.yTop, bottom = bar.yBottom;
  const int mid = (top + bottom) >> 1;
  const int F = ColMin(bl - 2 * u, top + u, bl, bottom - u), G = ColMin(br, top + u, br + 2 * u, bottom - u);
  const int dFG = std::abs(F - G);
  // A side with more black than the stave lines account for is accepted only when it is at least
  // half as much again and the other side is clearly lighter. With L = 10, values from 11 to 14
  // are rejected outright.
  if (std::max(F, G) > L) {
    if (std::max(F, G) < L + ((L + 1) >> 1)) return 0;
    if (dFG < u) return 0;
  }
  if (dFG >= u) {
    // At the right end of the stave one side is naturally blank, so the difference is no evidence
    // there and the height of the bar alone decides.
    if (Stave(s)[SG_RIGHT_X] - br < 2 * u)
      return ColMax(bl - (u >> 1), top, br + (u >> 1), bottom) > t + L + (L >> 1) ? 1 : 0;
    if (dFG > u + (u >> 1) && std::max(F, G) > L - (dFG >> 2) - u) return 0;
  }
  // Upper half.
  int f = ColMin(bl - u, top, bl, mid), g = ColMin(br, top, br + u, mid);
  if (std::abs(f - g) > 3 * u) return 0;
  // A moderate difference is tolerated only if the bar measures four interlines, the height of the
  // stave, to within u; the lightest column of the wider box then replaces the left side.
  if (std::abs(f - g) > 2 * u) {
    PageProfile wide(Scratch(3), bl - (u >> 1), top - 2 * u, br + (u >> 1), bottom + 2 * u);
    if (std::abs(wide.mx - 4 * t) > u) return 0;
    f = wide.mn;
  }
  if (ColMax(bl, top, br, mid) < std::max(f, g) + 2 * u) return 0;
  // Lower half.
  f = ColMin(bl - u, mid, bl, bottom);
  g = ColMin(br, mid, br + u, bottom);
  if (std::abs(f - g) > L >> 1) return 0;
  if (ColMax(bl, mid, br, bottom) <= std::max(f, g) + (L >> 1)) return 0;
  return 1;
}

// Checks that the bar ends near the stave's outer lines and stands out within it. Returns 0xFFFF
// when a white row is missing at an end, 0 when a later test fails, else 1 with the hook bits;
// ProjectGapBarline treats both failures alike.
short VerifyProjectedBarline(int s, const BarlineCand& bar) {
  const int u = U(), t = Interline(s), L = LineBlack(s);
  const int bl = bar.xLeft, br = bar.xRight, top = bar.yTop, bottom = bar.yBottom;
  const int mid = (top + bottom) >> 1;
  const short hooks = StartsSystem(s) ? FindEndingHooks(bar, s) : 0;
  const int cl = bl - u, cr = br + std::max(2, u >> 1);
  // Ending hooks join the bar at its top and may fill the rows where white is expected, so they
  // waive this test.
  if (!hooks && !HasWhiteRow(cl, top - 8 * u, cr, top + u)) return static_cast<short>(0xFFFF);
  if (!HasWhiteRow(cl, bottom - u, cr, bottom + 8 * u)) return static_cast<short>(0xFFFF);
  if (!HighRes()) return static_cast<short>(1 | hooks);
  PageProfile above(Scratch(3), bl, top - u - t, br, top);
  // The tallest column of the strip outside the stave must leave more than u rows white, or the
  // stroke runs on past the stave.
  if (above.Height() - above.mx <= u) return 0;
  PageProfile below(Scratch(3), bl, bottom, br, bottom + u + t);
  const int D = below.Height() - below.mx;
  if (D <= u) return 0;
  if (TestProjectedBarSides(s, bar) != 1) return 0;
  {
    const int a = ColMin(bl - u, top - t, bl, mid + (t >> 1)), b = ColMin(br, top - t, br + u, mid + (t >> 1));
    if (std::abs(a - b) > L + (L >> 1) && !HasWhiteRow(bl - u, top - (t >> 1), br + u, top + u)) return 0;
    const int c = ColMin(bl - u, mid + (t >> 1), bl, bottom + t), d = ColMin(br, mid + (t >> 1), br + u, bottom + t);
    if (std::abs(c - d) > u && !HasWhiteRow(bl - u, bottom, br + u, bottom + t)) return 0;
  }
  const int q = (bottom - top) >> 2;
  // When little white was left below, the top and bottom quarters must each show a contrast of u
  // between columns; an evenly black patch has none.
  if (q - D <= 2 * u) {
    PageProfile hi(Scratch(3), bl - (u >> 1), top, br + (u >> 1), top + q);
    if (hi.mx - hi.mn < u) return 0;
    PageProfile lo(Scratch(3), bl - (u >> 1), bottom - q, br + (u >> 1), bottom);
    if (lo.mx - lo.mn < u) return 0;
  }
  return static_cast<short>(1 | hooks);
}

namespace {

// The end test of a bar whose stave has no gap barline on that side: up (above the top) or down (below the
// bottom); mirrors one another.
short TestGapBarlineEnd(int s, const BarlineCand& bar, bool up) {
  // Returns 1 when this end is acceptable for a barline. One code serves both ends: dir turns
  // distances outward from the edge, and min and max put the rows back in ascending order.
  const int u = U(), t = Interline(s);
  const int bl = bar.xLeft, br = bar.xRight;
  const int edge = up ? bar.yTop : bar.yBottom;
  const int dir = up ? -1 : 1;
  auto band = [&](int from, int to, int widen) {  // rows edge + dir*from .. edge + dir*to
    const int a = edge + dir * from, b = edge + dir * to;
    return PageProfile(Scratch(3), bl - widen, std::min(a, b), br + widen, std::max(a, b));
  };
  if (!HighRes()) {
    if (HasWhiteRow(bl - t, std::min(edge, edge + dir * 2 * u), br + t, std::max(edge, edge + dir * 2 * u))) return 1;
    PageProfile b = band(u, 2 * t + u, u);
    // Up to a quarter of the two interlines outside may be black: with t = 20, 10 rows of 40.
    return b.mx <= b.Height() / 4 ? 1 : 0;
  }
  // The three bands share Scratch(3), so just their maxima and heights are used once all are
  // built, not their columns.
  PageProfile b1 = band(0, t, u), b2 = band(u, 2 * t + u, u), b3 = band(u, 4 * t + u, u);
  const bool continues = b1.mx > b1.Height() / 2 && b2.mx > b2.Height() / 2 && b3.mx > b3.Height() / 2;
  bool last = false;
  if (continues &&
      !HasWhiteRow(bl - t, std::min(edge - 2 * u, edge + 2 * u), br + t, std::max(edge - 2 * u, edge + 2 * u))) {
    last = true;
  } else {
    const int otherSide = up ? kJoinNext : kJoinPrevious;
    // With no gap barline on the opposite side either, the bar belongs to this stave alone and
    // nothing further has to be explained.
    if (!(Stave(s)[SG_GAP_BARLINE_JOIN] & otherSide)) return 1;
    const int midX = (bl + br) / 2;
    const int ra = up ? bar.yTop + t : bar.yTop - 3 * t, rb = up ? bar.yBottom + 3 * t : bar.yBottom - t;
    const int h = std::abs(rb - ra);
    const int st = std::min(bar.yTop, bar.yBottom) - t / 2, sb = std::max(bar.yTop, bar.yBottom) + t / 2;
    const int Lc = ColMin(bl - 2 * u, st, midX, sb), Rc = ColMin(midX, st, br + 2 * u, sb);
    PageProfile rs(Scratch(3), midX, std::min(ra, rb), br + 2 * u, std::max(ra, rb));
    // About five eighths of the rows suffice here: for h = 160 the limit is 160 - 20 - 40 = 100.
    if (rs.mx >= h - (h + 4) / 8 - (h + 2) / 4) return 1;
    last = std::abs(Lc - Rc) <= 4 * u;
  }
  if (!last) return 0;
  const int a = up ? bar.yTop - u : bar.yBottom + u;
  const int b = up ? bar.yBottom + 4 * t : bar.yTop - 4 * t;
  PageProfile all(Scratch(3), bl - u, std::min(a, b), br + u, std::max(a, b));
  // A stroke that passes this edge is still accepted if it is at least 15/16 black through the
  // stave and four interlines beyond the opposite side.
  return all.mx >= all.Height() - all.Height() / 16 ? 1 : 0;
}

}  // namespace

short TestGapBarlineTop(int s, const BarlineCand& bar) { return TestGapBarlineEnd(s, bar, true); }
short TestGapBarlineBottom(int s, const BarlineCand& bar) { return TestGapBarlineEnd(s, bar, false); }

// Works in three stages: look for the bar on each stave, compare the positions across the system,
// then check the ends and shape. Entries are written to the slot at Next() and become part of the
// lists only at the very end, on all staves together. An early return therefore leaves the lists
// as they were, and the next bar overwrites the slots.
void ProjectGapBarline(int i, int first, int end, short Y) {
  const int u = U();
  BarlineList* merged = SpaceBarlineList(first);
  const BarlineCand E = merged->Entry(i);
  const int mode = Stave(first)[SG_ALIGN_MODE];
  const int width = E.xRight - E.xLeft;
  const int n = end - first;
  std::vector<int> drift(n, 0), expected(n, 0);
  std::vector<bool> found(n, false);
  int lastFoundDrift = 0;
  for (int s = first; s < end; ++s) {
    StaveGeom& st = Stave(s);
    BarlineList* list = PageBarlineList(s);
    const int index = list->Next();
    st[SG_GAP_BARLINE_JOIN] |= 2;
    if (!BarlineList::ValidIndex(index)) return;  // full lists keep the barlines found so far
    const int t = st[SG_INTERLINE];
    const int left = st[SG_LEFT_X], right = st[SG_RIGHT_X];
    int y[6];
    LinesAt(s, E.xLeft, y);
    int ex;
    // A bar within one interline of the left end is expected exactly at this stave's own left end,
    // whatever the projection says.
    if (std::abs(E.xLeft - left) <= t)
      ex = left;
    else
      ex = E.xLeft - ProjectionShift(s, mode, E.xLeft, y[1], Y);
    expected[s - first] = ex;
    // The error seen on the latest stave that showed the bar is carried down, so the window
    // follows a gradual slant.
    const int dr = lastFoundDrift;
    int l = std::max(0, std::min(ex + dr - t / 2, static_cast<int>(E.xLeft)));
    int r = std::min(PageWidth(), std::max(static_cast<int>(E.xRight), ex + width + dr + t / 2));
    // A window reaching into the next merged bar is moved left by half the overlap, its width
    // unchanged: r = 130 against 120 moves both edges by 5.
    if (i + 1 < merged->Next() && r > merged->Entry(i + 1).xLeft) {
      const int overlap = r - merged->Entry(i + 1).xLeft;
      l -= (overlap + 1) / 2;
      r -= (overlap + 1) / 2;
    } else if (i > 1 && l < merged->Entry(i - 1).xLeft) {
      const int pr = merged->Entry(i - 1).xRight;
      l += (pr - l + 1) / 2;
      r += (pr - l + 1) / 2;
    }
    BarlineCand& entry = list->Entry(index);
    // A stave on which the bar is not found holds it where it was expected, rejected.
    entry = BarlineCand{static_cast<short>(ex), static_cast<short>(y[1] - u),
                        static_cast<short>(ex + std::max(1, width)), static_cast<short>(y[5] + u), 0};
    PageProfile pr(Scratch(1), l, y[1] - u, r, y[5] + u);
    if (!pr.valid) continue;
    const int M = pr.mx;
    int thr;
    // A tall peak sets its own threshold just below itself, a low one gets a fixed one. At high
    // resolution with t = 20 and u = 4, M = 88 gives 88 - 5 - 4 = 79, while M = 45 gives 30.
    if (M > (HighRes() ? 2 * t + t / 2 : 2 * t - t / 2))
      thr = M - M / 16 - u;
    else
      thr = t + t / 2;
    short bx = 0, bw = 0;
    short kind = LocateGapBar(pr.rc, static_cast<short>(thr), pr.mx, pr.mean, &bx, &bw, pr.p);
    if (kind == kBarThick && M < 4 * t - t / 2) kind = 0;
    // A hit at practically the same x as the preceding entry is that bar found again.
    if (kind && index > 1 && std::abs(bx - list->Entry(index - 1).xLeft) <= u / 2) kind = 0;
    if (!kind) continue;
    // A hit outside the stave is replaced by a thin bar at its left end.
    if (bx < left - u) {
      kind = kBarThin;
      bx = static_cast<short>(left);
      bw = static_cast<short>(std::max(3, u));
    }
    entry =
        BarlineCand{bx, static_cast<short>(y[1] - u), static_cast<short>(bx + bw), static_cast<short>(y[5] + u), kind};
    if (s == first || StartsSystem(s)) entry.wFlags |= FindEndingHooks(entry, s);
    const bool nearPrev = i > 1 && std::abs(E.xLeft - merged->Entry(i - 1).xLeft) < 2 * u;
    const bool nearNext = i + 1 < merged->Next() && std::abs(merged->Entry(i + 1).xLeft - E.xLeft) < 2 * u;
    // Bars near the stave ends or beside another merged bar skip the verifier, since its side
    // strips, up to 2u wide, would take in the neighbour or the blank margin.
    if (bx - left >= t && right - (bx + bw) >= t && st[SG_BARLINE_JOIN] == 0 && !nearPrev && !nearNext) {
      const short v = VerifyProjectedBarline(s, entry);
      if (v == 0 || v == static_cast<short>(0xFFFF))
        entry.wFlags = 0;
      else
        entry.wFlags |= v;
    }
    // At the left end the kind gives way to kBarStart; just the ending bits survive.
    if (entry.wFlags && bx - left < 2 * u) entry.wFlags = kBarStart | (entry.wFlags & kBarEndingBits);
    if (!entry.wFlags) continue;
    found[s - first] = true;
    drift[s - first] = bx - ex;
    lastFoundDrift = drift[s - first];
  }
  // The common drift of the staves after the first.
  int sum = 0;
  for (int k = 1; k < n; ++k) sum += drift[k];
  const int mean = sum / n;
  for (int k = 1; k < n; ++k) drift[k] -= mean;
  // The interline of the lowest stave that showed the bar serves the tests below; the last stave's
  // stands in if none after the first did.
  int t = Interline(end - 1);
  for (int k = n - 1; k >= 1; --k)
    if (found[k]) {
      t = Interline(first + k);
      break;
    }
  int holders = 0;
  for (int k = 0; k < n; ++k) holders += found[k];
  // At least half of the staves must show the bar.
  if (2 * holders < n) return;
  if (found[0]) {
    const int b0 = PageBarlineList(first)->Entry(PageBarlineList(first)->Next()).xLeft;
    int deviation = 0;
    for (int k = 1; k < n; ++k) {
      if (!found[k]) continue;
      const int s = first + k;
      const int bx = PageBarlineList(s)->Entry(PageBarlineList(s)->Next()).xLeft;
      // The stave's own x and expected x cancel out here, leaving E.xLeft + mean. The test thus
      // asks whether the first stave's bar lies within three quarters of an interline of the
      // merged position moved by the mean drift; with t = 20, 15 columns already reject.
      const int back = bx - (expected[k] - E.xLeft) - drift[k];
      deviation = std::max(deviation, std::abs(back - b0));
    }
    if (deviation >= (t >> 1) + (t >> 2)) return;
  }
  // A quarter of the staves may fail: none of two or three, two of eight.
  const int q = n >> 2;
  int failed = 0, faint = 0;
  for (int k = 0; k < n; ++k) {
    if (!found[k]) continue;
    const int s = first + k;
    BarlineList* list = PageBarlineList(s);
    const int index = list->Next();
    const BarlineCand& B = list->Entry(index);
    const StaveGeom& st = Stave(s);
    if (B.xLeft - st[SG_LEFT_X] <= 2 * t) continue;
    const int L = st[SG_LINE_BLACK], ts = st[SG_INTERLINE];
    const int bl = std::max(0, B.xLeft - (t >> 1)), br = std::min(PageWidth(), B.xRight + (t >> 1));
    const bool gapAbove = st[SG_GAP_BARLINE_JOIN] & kJoinPrevious, gapBelow = st[SG_GAP_BARLINE_JOIN] & kJoinNext;
    const int top = B.yTop, bottom = B.yBottom;
    bool pass = false;
    auto widthKind = [&](int a, int b) {
      PageProfile band(Scratch(2), bl, a, br, b);
      return band.valid && ClassifyBarProfile(band.rc, static_cast<short>(L + (L >> 2)), band.mx, band.mean, band.p);
    };
    if (gapAbove && gapBelow) {
      // With barlines in both gaps the stroke must run unbroken through the stave and an interline
      // beyond each side, with less than u rows missing.
      PageProfile band(Scratch(2), bl, std::max(0, top - u - t), br, bottom + u + t);
      pass = band.mx > band.Height() - u && widthKind(std::max(0, top - u - t), bottom + u + t);
    }
    if (!pass) {
      const bool whiteAbove = ColMax(bl, top - u - t, br, top - u) < u;
      const bool whiteBelow = ColMax(bl, bottom + u, br, bottom + u + t) < u;
      auto confirms = [&](int a, int b, int limitLess, bool fixedLimit) {
        PageProfile band(Scratch(2), bl, a, br, b);
        // A band reaching u beyond both ends contains rows that a bar ending there leaves white,
        // so its limit is taken from the bar's height instead.
        const int limit = fixedLimit ? (bottom - top) - limitLess : band.Height() - limitLess;
        // This must precede widthKind, which builds its own profile in the same Scratch(2).
        if (band.mx <= limit) return false;
        if (widthKind(a, b)) return true;
        // Near the right end, or within u after the previous line of a pair, the width shape is
        // unreliable and the height suffices.
        if (st[SG_RIGHT_X] - B.xLeft < 4 * t) return true;
        return index >= 3 && B.xLeft - list->Entry(index - 1).xRight <= u;
      };
      const int lim = (u >> 1) + u;
      if (!gapAbove && whiteAbove) {
        if (gapBelow)
          pass = confirms(top, bottom + t, lim, false);
        else if (whiteBelow)
          pass = confirms(top - u, bottom + u, lim, true);
      }
      if (!pass && !gapBelow && whiteBelow) {
        if (gapAbove)
          pass = confirms(top - t, bottom, lim, false);
        else if (whiteAbove)
          pass = confirms(top - u, bottom + u, lim, true);
      }
    }
    if (!pass) {
      // Last resort: an end with a gap barline is taken as good, and the other has to pass its own
      // test.
      const bool upper = gapAbove || TestGapBarlineTop(s, B) == 1;
      pass = upper && (gapBelow || TestGapBarlineBottom(s, B) == 1);
    }
    if (!pass) ++failed;
    // Faint means that no column gets beyond the line black plus two interlines: with L = 10 and
    // ts = 20, 50 or less.
    if (HighRes() && ColMax(B.xLeft - u, top, B.xRight + u, bottom) <= L + 2 * ts) ++faint;
  }
  if (failed > q || faint > q) return;
  // All staves advance together, including those holding a rejected placeholder, so that one index
  // means the same barline throughout the system.
  for (int s = first; s < end; ++s) {
    BarlineList* list = PageBarlineList(s);
    list->SetNext(list->Next() + 1);
  }
}
