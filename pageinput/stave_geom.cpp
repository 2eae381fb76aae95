// Stave geometry: storing an assembled stave as a polyline, reading its lines at any x, and refining its nodes
// and ends against the page.
#include "pageinput/stave_geom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pageinput/rle.h"
#include "pageinput/stave_assembly.h"
#include "pageinput/strings.h"
#include "platform/ui/ui_agent.h"

namespace {

// Counts the black pixels of rows t to b - 1. The rectangle is clipped to the page first, so
// callers may pass bounds beyond its edges.
long BlackPixels(int l, int t, int r, int b) {
  long sum = 0;
  l = std::max(0, l);
  r = std::min(PageWidth(), r);
  for (int y = std::max(0, t); y < std::min(PageHeight(), b); ++y)
    sum += RleBlackCount(static_cast<short>(l), static_cast<short>(r), RleRow(static_cast<short>(y)));
  return sum;
}

}  // namespace

// Sets index and pointer without a range check. The pointer aims into aStave, so it goes stale
// when records move.
void SetCurrentStave(StaveGeomArray* array, int i) {
  array->nCurrent = i;
  array->pCurrent = &array->aStave[i];
}

// Beyond either end of the point list the end point's y holds. Inside, the segment with x0 < x <=
// x1 is interpolated, which also keeps the divisor above zero: from (100, 50) to (200, 54), x =
// 150 gives 50 + 4 * 50 / 100 = 52.
short LineYAt(short x, const short* l) {
  const int first = l[LS_FIRST], end = l[LS_END];
  if (x <= l[first]) return l[first + 1];
  for (int p = first; p + 2 < end; p += 2) {
    const int x0 = l[p], y0 = l[p + 1], x1 = l[p + 2], y1 = l[p + 3];
    if (x > x0 && x <= x1) {
      if (p == kProbePointsAt) return static_cast<short>(y0);
      return static_cast<short>(y0 + (y1 - y0) * (x - x0) / (x1 - x0));
    }
  }
  return l[end - 1];
}

int GetStaveLinesAt(int a[6]) {
  StaveGeomArray* array = g_pStaveGeom;
  // pCurrent wins over nCurrent when set; once RemovePageStave or GetSystems has cleared it, the
  // index decides.
  const StaveGeom* st = array->pCurrent ? array->pCurrent : &array->aStave[array->nCurrent];
  const int x = a[0];
  const int n = st->NodeCount();
  if (n < 1) return 0;
  if (x <= st->Node(0)[0]) {
    std::copy(st->Node(0), st->Node(0) + kNodeInts, a);
    return 0;
  }
  if (x >= st->Node(n - 1)[0]) {
    std::copy(st->Node(n - 1), st->Node(n - 1) + kNodeInts, a);
    return 0;
  }
  int j = 0;
  while (j + 2 < n && st->Node(j + 1)[0] < x) ++j;
  const int* p = st->Node(j);
  const int* q = st->Node(j + 1);
  const int dx = q[0] - p[0];
  // Two nodes at the same x would divide by zero, so the left one's rows are taken then.
  for (int k = 1; k <= 5; ++k) a[k] = dx ? p[k] + (q[k] - p[k]) * (x - p[0]) / dx : p[k];
  return 1;
}

int RemovePageStave(StaveGeomArray* array, int index) {
  if (!array || index < 0 || index >= array->nCount) return 0;
  const int tail = array->nCount - index - 1;
  std::memmove(&array->aStave[index], &array->aStave[index + 1], tail * sizeof(StaveGeom));
  std::memset(&array->aStave[array->nCount - 1], 0, sizeof(StaveGeom));
  for (BYTE* lists : {g_pPageBarlines, g_pSpaceBarLines}) {
    if (!lists) continue;
    std::memmove(lists + index * kBarlineListBytes, lists + (index + 1) * kBarlineListBytes,
                 static_cast<std::size_t>(kMaxStavesOnPage - index - 1) * kBarlineListBytes);
    std::memset(lists + (kMaxStavesOnPage - 1) * kBarlineListBytes, 0, kBarlineListBytes);
  }
  --array->nCount;
  // A current stave behind the removed one moves down with its record. pCurrent is dropped, as its
  // record may have moved.
  if (array->nCurrent > index) --array->nCurrent;
  if (array->nCurrent >= array->nCount) array->nCurrent = std::max(0, array->nCount - 1);
  array->pCurrent = nullptr;
  return 1;
}

// Turns a work record into a polyline in slot nCurrent. The stave is built in a local and copied
// after the last test, so a rejected one (result 0) leaves the array untouched.
short AddStaveGeom(StaveGeomArray* array, short* work) {
  if (array->nCurrent >= kMaxStavesOnPage) return 0;
  short* hdr = WorkSlot(work, 0);
  const int first = hdr[WH_FIRST_LINE];
  // A stave is five lines; fewer would read lines past the stave.
  if (hdr[WH_END_LINE] - first < 5) return 0;
  const int N = hdr[WH_INTERLINE], U = g_nDpiUnit, W = PageWidth();
  // The cluster with more line ends sets the stave's end; equal counts take cluster B.
  const int left = hdr[WH_LEFT_A_COUNT] > hdr[WH_LEFT_B_COUNT] ? hdr[WH_LEFT_A_X] : hdr[WH_LEFT_B_X];
  const int right = hdr[WH_RIGHT_A_COUNT] > hdr[WH_RIGHT_B_COUNT] ? hdr[WH_RIGHT_A_X] : hdr[WH_RIGHT_B_X];
  int longest = 0;
  for (int s = first; s < hdr[WH_END_LINE]; ++s) {
    const short* l = WorkSlot(work, s);
    longest = std::max(longest, l[LS_END] - l[LS_FIRST]);
  }
  // Longer point lists get more nodes. longest counts shorts, two to a point, so four points give
  // 8 / 4 = 2 and 5 nodes; the clamp bounds the count to 3 to 9.
  const int k = std::clamp(longest / 4, 1, 4);
  const int nodes = 2 * k + 1;
  // Nodes lie densest near the ends, their distance doubling towards the middle. With left 0,
  // right 1600 and k = 4, d is 100 and they stand at 0, 100, 200, 400, 800, 1200, 1400, 1500 and
  // 1600.
  const int d = (right - left) >> k;
  StaveGeom st;
  std::memset(&st, 0, sizeof st);
  for (int j = 0; j < nodes; ++j) {
    int x;
    if (j == 0) {
      x = left;
    } else if (j == nodes - 1) {
      x = right;
    } else if (j < k) {
      x = left + (d << (j - 1));
    } else if (j == k) {
      x = (left + right) / 2;
    } else {
      x = right - (d << (nodes - 1 - j - 1));
    }
    int* node = st.Node(j);
    node[0] = x;
    for (int line = 0; line < 5; ++line) {
      const short* l = WorkSlot(work, first + line);
      if (j == 0) {
        node[1 + line] = l[l[LS_FIRST] + 1];
      } else if (j == nodes - 1) {
        node[1 + line] = l[l[LS_END] - 1];
      } else {
        node[1 + line] = LineYAt(static_cast<short>(x), l);
      }
    }
  }
  if (right - left < W / 8) return 0;
  // Lines closer than this, or crossing, reject the stave: N = 16 and a unit of 3 give min(8, 6) =
  // 6 rows.
  const int minGap = std::min((N + 1) / 2, 2 * U);
  for (int j = 0; j <= k; ++j)
    for (int line = 1; line < 5; ++line)
      if (st.Node(j)[line + 1] - st.Node(j)[line] < minGap) return 0;
  for (int j = 0; j < nodes; ++j)
    if (st.Node(j)[5] - st.Node(j)[1] >= 2000) return 0;
  // Counts inner nodes whose surroundings, up to one stave height either side but not past the
  // neighbouring nodes, are over 90 percent black: a filled area rather than five lines.
  int solid = 0;
  for (int j = 1; j + 1 < nodes; ++j) {
    const int* node = st.Node(j);
    const int h = node[5] - node[1];
    const int l = std::max(st.Node(j - 1)[0], node[0] - h), r = std::min(st.Node(j + 1)[0], node[0] + h);
    const long area = static_cast<long>(r - l) * h;
    if (area > 0 && BlackPixels(l, node[1], r, node[5]) * 10 > area * 9) ++solid;
  }
  // One solid node is enough with 3 or 5 nodes; 7 nodes need 3 and 9 need 5.
  if (solid >= 1 && solid >= (nodes - 1) - 3) return 0;
  st[SG_INTERLINE] = N;
  st[SG_LEFT_X] = left;
  st[SG_RIGHT_X] = right;
  st[SG_NODE_COUNT] = nodes;
  array->aStave[array->nCurrent] = st;
  ++array->nCount;
  ++array->nCurrent;
  return 1;
}

void RecentreNodeLines(const short rc[4], short max, short N, int* node, const short* profile) {
  const int T = max - 4 * g_nDpiUnit;
  const int top = rc[1], nRows = rc[3] - rc[1];
  auto value = [&](int r) { return r - top >= 0 && r - top < nRows ? profile[r - top] : -32768; };
  for (int line = 1; line <= 5; ++line) {
    const int centre = line == 1 ? node[1] : node[line - 1] + N;
    int found = -32768;
    for (int d = 0; d <= N / 2 - 2 && found == -32768; ++d) {
      if (value(centre - d) > T) {
        found = centre - d;
      } else if (d > 0 && value(centre + d) > T) {
        found = centre + d;
      }
    }
    if (found == -32768) continue;
    int a = found, b = found;
    while (value(a - 1) >= T) --a;
    while (value(b + 1) >= T) ++b;
    // A band of 2 units or more is too thick for a line and changes nothing. Rows 40 to 43 give
    // (40 + 43 + 1) / 2 = 42.
    if (b + 1 - a < 2 * g_nDpiUnit) node[line] = (a + b + 1) / 2;
  }
}

// Scans the column profile from the left for a tall run (d to e), the blank gap after it (f to c)
// and the ink that follows, then starts the stave at c. If one of these is absent, the left end
// stays.
void RefineLeftEnd(const short rc[4], short max, StaveGeom* st, const short* p) {
  const int level = max - (g_nDpiUnit + 1) / 2;
  const int n = rc[2] - rc[0];
  int d = 0;
  while (d < n && p[d] < level) ++d;
  if (d >= n) return;
  int e = d;
  while (e < n && p[e] >= level) ++e;
  if (e >= n) return;
  int f = e;
  while (f < n && p[f] != 0) ++f;
  if (f >= n) return;
  int c = f;
  while (c < n && p[c] == 0) ++c;
  if (c >= n) return;
  if (d < e && e <= f && f < c && c < n - 1) {
    st->Node(0)[0] = rc[0] + c;
    (*st)[SG_LEFT_X] = rc[0] + c;
  }
}

// Scans from the right: A is the last tall column, B the column where the tall run ends (low
// stretches of up to three columns are bridged), C the first blank column from there, and D the
// column where more than 2 units of inked columns have been counted beyond the blank.
void RefineRightEnd(const short rc[4], short max, StaveGeom* st, const short* p) {
  const int U = g_nDpiUnit, N = (*st)[SG_INTERLINE];
  const int level = max + (U + 2) / 4 - U;
  const int n = rc[2] - rc[0];
  auto at = [&](int i) { return i >= 0 && i < n ? static_cast<int>(p[i]) : 0; };
  int A = n - 1;
  while (A >= 0 && p[A] < level) --A;
  if (A < 0) return;
  int B = A;
  while (B > 0 && (at(B) >= level || at(B - 1) >= level || at(B - 2) >= level || at(B - 3) >= level)) --B;
  int C = B;
  while (C >= 0 && p[C] > 0) --C;
  int D = -1;
  if (C >= 0) {
    int count = 0;
    const int thr = std::max(1, (U + 1) / 2);
    for (int x = C - 1; x >= 0; --x) {
      if (p[x] > thr) ++count;
      if (count > 2 * U) {
        D = x;
        break;
      }
    }
  }
  int end;
  // The tall run stands apart from the lines, so the stave ends at D, left of the blank.
  if (C >= 0 && D >= 0 && 0 < D && D < C && C <= B && B < A) {
    end = D;
  } else if (C < 0 && D < 0 && 0 < B && B < A) {
    // No blank column left of the run: the stave ends at A, or at the first pair of nearly empty
    // columns when that lies right of A.
    const int low = std::max(U, (N + 2) / 4);
    int pair = -1;
    for (int x = 0; x + 1 < n; ++x)
      if (p[x] <= low && p[x + 1] <= low) {
        pair = x;
        break;
      }
    end = pair > A ? pair : A;
  } else {
    return;
  }
  st->LastNode()[0] = rc[0] + end;
  (*st)[SG_RIGHT_X] = rc[0] + end;
}

// Looks for a solid block at the right end, first by columns, then by rows, and pulls the stave's
// end back from it. Returns 1 when bounds were recorded. The PageProfiles share one buffer, so
// columns must be read before the next profile is built.
int MeasureEndBlock(StaveGeom* st, short extra, short* profile) {
  StaveGeom& s = *st;
  const int N = s[SG_INTERLINE], W = PageWidth(), U = g_nDpiUnit, sixth = g_nDpiSixth;
  int* last = st->LastNode();
  const int x = last[0], y1 = last[1], y5 = last[5];
  s[SG_END_BLOCK_0] = s[SG_END_BLOCK_1] = s[SG_END_BLOCK_LEFT] = s[SG_END_BLOCK_RIGHT] = 0;
  // The window's rows; the window is kept on the page, as a rectangle beyond its edge has no profile.
  const int top = y1 - 2 * N, bottom = y5 + 2 * N;
  int left = std::max(0, std::max(0, x) - 4 * sixth), right = std::min(W, x);
  // Nearly solid rows move the left edge out, at most twice.
  for (int pass = 0; pass < 2; ++pass) {
    const PageProfile rows(profile, left, top, right, bottom, true);
    if (!rows.valid) return 0;
    if (rows.Width() - rows.mean >= (N + 1) / 2) break;
    left = std::max(0, left - 4 * sixth);
  }
  right = std::min(W, x + extra);
  const PageProfile cols(profile, left, top, right, bottom);
  if (!cols.valid) return 0;
  const short* rc = cols.rc;
  const int height = cols.Height();
  // From the right, the columns that are not solid: F is the column left of the one reaching the limit.
  const int limit = U <= 6 ? (U + 1) / 2 : 3;
  // A column with at most one white pixel counts as solid. If the limit is not reached, F stays
  // left of the window, the barline search has no columns and the end falls on the window's left
  // edge.
  int F = rc[0] - 1, count = 0;
  for (int c = rc[2] - 1; c >= rc[0]; --c) {
    if (cols.At(c) + 1 < height) ++count;
    if (count >= limit) {
      F = c - 1;
      break;
    }
  }
  // A solid block at the right end: the stave ends at the first column left of it that stands above the three
  // right of it (a barline before the block), or at the window's left edge.
  if (rc[2] - F > 2 * N) {
    s[SG_END_BLOCK_LEFT] = F;
    int stop = rc[0] - 1;
    for (int c = F; c >= rc[0]; --c)
      if (cols.At(c) > cols.At(c + 1) && cols.At(c) > cols.At(c + 2) && cols.At(c) > cols.At(c + 3)) {
        stop = c;
        break;
      }
    const int endX = stop >= rc[0] ? stop + 1 : rc[0];
    s[SG_END_BLOCK_RIGHT] = s[SG_RIGHT_X] = last[0] = endX;
    return 1;
  }
  // The wider second look (another stave had a block) records its window without a block.
  if (extra != 0) {
    s[SG_END_BLOCK_LEFT] = rc[2];
    s[SG_END_BLOCK_RIGHT] = s[SG_RIGHT_X];
    return 1;
  }
  // Rows that are all well inked, or much ink on average: narrow the window onto the ink and look for a block of
  // nearly solid rows there.
  const PageProfile rows1(profile, rc[0], top, rc[2], bottom, true);
  const int m1 = rows1.mean;
  if (rows1.mn > 2 * N || m1 > 4 * N) {
    left = std::max(0, rc[2] - m1);
    right = rc[2];
    const PageProfile rows2(profile, left, top, right, bottom, true);
    if (!rows2.valid) return 0;
    const int m2 = rows2.mean;
    left = std::max(0, left - std::max(0, m1 - m2 - N));
    right -= N;
    const PageProfile rows3(profile, left, top, right, bottom, true);
    if (!rows3.valid) return 0;
    const int a = rows3.mn, b = rows3.mx, m3 = rows3.mean, w = rows3.Width();
    if (m3 > w - (w + 4) / 8) {
      // As mn <= mx, the field named left gets the larger x here: rc[2] = 500, a = 30, b = 40 and
      // m3 = 36 give 467 and 462.
      s[SG_END_BLOCK_LEFT] = rows3.rc[2] - (a + m3 + 1) / 2;
      s[SG_END_BLOCK_RIGHT] = rows3.rc[2] - (b + m3 + 1) / 2;
      s[SG_RIGHT_X] = last[0] = std::max(s[SG_LEFT_X], std::min(s[SG_END_BLOCK_RIGHT] - 2 * N, s[SG_RIGHT_X]));
      return 1;
    }
  }
  return 0;
}

// Refines the nodes of the stored staves, then measures their right-end blocks. Without the
// profile buffer the staves stay as they are.
void RefineStaveNodes(StaveGeomArray* array) {
  const int W = PageWidth(), H = PageHeight(), U = g_nDpiUnit, sixth = g_nDpiSixth;
  // One short per row or column of any window: the page's larger side.
  const std::size_t shorts = std::max({H, W, 4 * sixth});
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, shorts * sizeof(short));
  short* profile = h ? static_cast<short*>(GlobalLock(h)) : nullptr;
  if (!profile) {
    ShowAnalysisMessage(IDS_NO_MEMORY_LONG_RUNS, IDS_CAPTION_MESSAGE, MB_OK);
    if (h) GlobalFree(h);
    return;
  }
  for (int i = 0; i < array->nCount; ++i) {
    StaveGeom& st = array->aStave[i];
    const int nodes = st.NodeCount();
    for (int j = 0; j < nodes; ++j) {
      int* node = st.Node(j);
      const int x = node[0];
      int l, r;
      if (j == 0) {
        l = x;
        r = x + 2 * sixth;
      } else if (j == nodes - 1) {
        l = x - 2 * sixth;
        r = x;
      } else {
        l = x - sixth;
        r = x + sixth;
      }
      const PageProfile rows(profile, l, node[1] - 4 * U, r, node[5] + 4 * U, true);
      if (rows.valid) RecentreNodeLines(rows.rc, rows.mx, static_cast<short>(st[SG_INTERLINE]), node, profile);
      // Must follow the recentring, since node 0's rows bound this window.
      if (j == 0) {
        const int left = st[SG_LEFT_X];
        const PageProfile cols(profile, left - 8 * U, node[1] - 4 * U, left + 2 * sixth, node[5] + 4 * U);
        if (cols.valid) RefineLeftEnd(cols.rc, cols.mx, &st, profile);
      }
    }
    const int* last = st.LastNode();
    const int right = st[SG_RIGHT_X];
    const int m = std::max(2, (U + 1) / 2);
    const PageProfile cols(profile, right - 2 * sixth, last[1] - m, right + 8 * U, last[5] + m);
    if (cols.valid) RefineRightEnd(cols.rc, cols.mx, &st, profile);
  }
  bool found[kMaxStavesOnPage] = {};
  bool any = false;
  // All staves are measured before the second round, because the wider look is taken only if some
  // stave had a block. It gives the others the bounds that GetSystems needs.
  for (int i = 0; i < array->nCount; ++i) any |= found[i] = MeasureEndBlock(&array->aStave[i], 0, profile) != 0;
  if (any)
    for (int i = 0; i < array->nCount; ++i)
      if (!found[i]) MeasureEndBlock(&array->aStave[i], static_cast<short>(2 * sixth), profile);
  GlobalUnlock(h);
  GlobalFree(h);
}
