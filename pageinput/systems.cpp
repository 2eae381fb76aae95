/*
 * Finds which neighbouring staves belong together and corrects their left and right ends, by
 * measuring the ink of columns in windows on the page. GetSystems works on g_pStaveGeom in a fixed
 * order: strokes at the single left ends, strokes through the gaps between left ends, then strokes
 * and barlines at the right ends. Later passes read the join words and ends that earlier ones
 * wrote. With an even number of staves, PairStavesIntoSystems finally evens out the barline joins.
 * The column profiles go through one shared buffer, so each is read before the next is built.
 */
#include "pageinput/systems.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/barlines.h"
#include "pageinput/rle.h"
#include "pageinput/strings.h"
#include "platform/ui/ui_agent.h"

namespace {

// Barline detection lives in this library, so its column test is the hook from the start.
SystemBarlineHooks s_hooks{&TestGapColumn};

// The last column of a window's profile at or above level, from the right (the column left of the window when
// none, or when nothing of the window lies on the page).
int LastAbove(const PageProfile& w, int level) {
  return w.valid ? FindLastColumnAbove(static_cast<short>(level), w.rc, w.p) : w.rc[0] - 1;
}

void SetLeft(StaveGeom& st, int x) { st[SG_LEFT_X] = st.Node(0)[0] = x; }

}  // namespace

// Returns the old hooks so that a caller can put them back. A null pfnTestGapColumn confirms
// nothing, so GetSystems then sets no barline joins.
SystemBarlineHooks SetSystemBarlineHooks(const SystemBarlineHooks& hooks) {
  SystemBarlineHooks previous = s_hooks;
  s_hooks = hooks;
  return previous;
}

// Follows the unbroken run that touches the window's right edge and returns the column left of it.
// In a window from 100 to 110 with columns 104 to 109 at level the result is 103; if column 109 is
// below level, it is 109.
short FindRunStartLeft(short level, const short rc[4], const short* profile) {
  int x = rc[2] - 1;
  while (x >= rc[0] && profile[x - rc[0]] >= level) --x;
  return static_cast<short>(x);
}

short FindLastColumnAbove(short level, const short rc[4], const short* profile) {
  for (int x = rc[2] - 1; x >= rc[0]; --x)
    if (profile[x - rc[0]] >= level) return static_cast<short>(x);
  return static_cast<short>(rc[0] - 1);
}

// Works on the pairs (0, 1), (2, 3) and so on. If a pair is not joined to each other alone, it
// returns 0 before changing anything. k counts staves with a one-sided barline join; when they are
// more than half, every pair gets the join: of 8 staves, 5 give 3 < 4 and set it, 4 do not.
short PairStavesIntoSystems() {
  StaveGeomArray* array = g_pStaveGeom;
  const int n = array->nCount;
  int j = 0, k = 0;
  for (int i = 0; i + 1 < n; i += 2) {
    const StaveGeom& up = array->aStave[i];
    const StaveGeom& low = array->aStave[i + 1];
    const bool upJoined = (up[SG_SYSTEM_JOIN] & kJoinNext) && !(up[SG_SYSTEM_JOIN] & kJoinPrevious);
    const bool lowJoined = (low[SG_SYSTEM_JOIN] & kJoinPrevious) && !(low[SG_SYSTEM_JOIN] & kJoinNext);
    if (!upJoined || !lowJoined) return 0;
    j += 2;
    if ((up[SG_BARLINE_JOIN] & kJoinNext) && !(up[SG_BARLINE_JOIN] & kJoinPrevious)) ++k;
    if ((low[SG_BARLINE_JOIN] & kJoinPrevious) && !(low[SG_BARLINE_JOIN] & kJoinNext)) ++k;
  }
  if (j - k < j / 2) {
    for (int i = 0; i + 1 < n; i += 2) {
      array->aStave[i][SG_BARLINE_JOIN] |= kJoinNext;
      array->aStave[i + 1][SG_BARLINE_JOIN] |= kJoinPrevious;
    }
  }
  return static_cast<short>(n);
}

short GetSystems() {
  StaveGeomArray* array = g_pStaveGeom;
  const int W = PageWidth(), u = g_nDpiUnit;
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<std::size_t>(2) * std::max(W, 1));
  short* buffer = h ? static_cast<short*>(GlobalLock(h)) : nullptr;
  if (!buffer) {
    ShowAnalysisMessage(IDS_SYSTEMS_NOT_ENOUGH_MEMORY, IDS_CAPTION_ERROR, MB_OK | MB_ICONSTOP);
    if (h) GlobalFree(h);
    return 0;
  }
  const int n = array->nCount;
  auto S = [&](int i) -> StaveGeom& { return array->aStave[i]; };
  // Left ends: a tall stroke at a stave's left end (or else the start of its lines), and a stroke running down.
  for (int i = 0; i < n; ++i) {
    StaveGeom& st = S(i);
    const int N = st[SG_INTERLINE], C = 2 * N;
    st[SG_SYSTEM_JOIN] = st[SG_BARLINE_JOIN] = st[SG_GAP_BARLINE_JOIN] = 0;
    const int* n0 = st.Node(0);
    PageProfile w1(buffer, n0[0] - N, n0[1] - C, n0[0] + N, n0[4]);
    if (!w1.valid) {
      // No window at the page edge: the left end stays.
    } else if (w1.mx < C + C / 4) {
      // Only SG_LEFT_X moves here; SetLeft moves node 0 as well.
      st[SG_LEFT_X] = FindRunStartLeft(static_cast<short>(std::max(u, 2)), w1.rc, buffer);
    } else {
      st[SG_SYSTEM_JOIN] = w1.mx > 2 * C ? (kTallStroke | kJoinPrevious) : kTallStroke;
      SetLeft(st, LastAbove(w1, C + C / 4) - u);
    }
    PageProfile w2(buffer, st[SG_LEFT_X] - N, n0[2], st[SG_LEFT_X] + N, n0[5] + C);
    if (w2.mx > 2 * C) {
      if (st[SG_SYSTEM_JOIN] == 0) SetLeft(st, LastAbove(w2, 2 * C) - u);
      st[SG_SYSTEM_JOIN] |= kJoinNext;
    }
  }
  // A stroke running past the first or last stave has no stave to join.
  if (n > 0) {
    S(0)[SG_SYSTEM_JOIN] &= ~kJoinPrevious;
    S(n - 1)[SG_SYSTEM_JOIN] &= ~kJoinNext;
  }
  // Joins at the left ends: a stroke through the gap between two staves joins them, and their left ends move onto
  // it.
  int run = 1;
  int strokes[2] = {0, 0};  // the stroke columns of the last two joined pairs, [1] the later
  for (int i = 1; i < n; ++i) {
    StaveGeom& a = S(i - 1);
    StaveGeom& s = S(i);
    const int N = std::max(a[SG_INTERLINE], s[SG_INTERLINE]);
    const int La = a[SG_LEFT_X], Li = s[SG_LEFT_X];
    const int g = s.Node(0)[1] - a.Node(0)[5];
    // Rows next to the staves are left out of a wide gap: g = 100 and N = 16 give q = 17 and a
    // window of 66 rows.
    const int q = std::max(0, g - 2 * N) / 4;
    PageProfile gap(buffer, std::max(u, std::min(La, Li) - 2 * N), a.Node(0)[5] + q, std::max(La, Li) + 2 * N,
                    s.Node(0)[1] - q);
    const int hgt = gap.Height();
    int b = LastAbove(gap, hgt / 2 + hgt / 4) - u;
    if (!(gap.valid && gap.mx > hgt / 8 + hgt / 2 && b > gap.rc[0] + u)) {
      // Without a stroke the flags from the first pass are undone and a new run starts.
      a[SG_SYSTEM_JOIN] &= ~kJoinNext;
      s[SG_SYSTEM_JOIN] &= ~kJoinPrevious;
      run = 1;
      strokes[0] = strokes[1] = 0;
      continue;
    }
    ++run;
    // A lower level can move the column only right, a higher one only left, so the stroke is
    // sought again towards the old ends when both lie on one side of it.
    if (std::min(La, Li) > b + 2 * u) {
      const int b2 = LastAbove(gap, hgt / 2) - u;
      if (b2 < gap.rc[2] - 2 * u) b = b2;
    } else if (std::max(La, Li) < b - 2 * u) {
      const int b3 = LastAbove(gap, hgt - hgt / 8) - u;
      if (b3 > gap.rc[0] + 2 * u) b = b3;
    }
    if (La - b > (hgt + 4) / 8 || Li - b > (hgt + 4) / 8) {
      a[SG_LEFT_END_JOIN] |= kJoinPrevious;
      s[SG_LEFT_END_JOIN] |= kJoinNext;
    }
    SetLeft(a, b);
    SetLeft(s, b);
    if (run >= 3) {
      const int t = std::max(4, 2 * u);
      // The last pair's stroke is the odd one out: with u = 3 (t = 6), strokes 100, 112 and now
      // 101 move the stave two above onto 101, unless it starts further left. At run 3 there is no
      // earlier pair to compare.
      if (std::abs(b - strokes[1]) > t && (run == 3 || std::abs(b - strokes[0]) <= t)) {
        StaveGeom& above = S(i - 2);
        if (above[SG_LEFT_X] >= b - 2 * u) {
          SetLeft(above, b);
          above[SG_LEFT_END_JOIN] = kJoinNext;
        }
      }
    }
    strokes[0] = strokes[1];
    strokes[1] = b;
    a[SG_SYSTEM_JOIN] |= kJoinNext;
    s[SG_SYSTEM_JOIN] |= kJoinPrevious;
    // Fine adjustment onto the stroke.
    const int Na = a[SG_INTERLINE], Ni = s[SG_INTERLINE];
    // La and Li are the ends from before the join; a refined column counts only within 2u of them.
    PageProfile fa(buffer, b - Na / 2, a.Node(0)[3], b + Na / 2, a.Node(0)[5] + 2 * Na);
    const int v = LastAbove(fa, 3 * Na) - u;
    if (std::abs(La - v) < 2 * u) SetLeft(a, v);
    PageProfile fi(buffer, v - Ni / 2, s.Node(0)[1] - 2 * Ni, v + Ni / 2, s.Node(0)[3]);
    const int w = LastAbove(fi, 3 * Ni) - u;
    if (std::abs(Li - w) < 2 * u) SetLeft(s, w);
  }
  // Right ends and barline joins: a stroke through the gap near the right ends, first in a narrow window, then in
  // a wider one.
  const bool highRes = g_nPageDpi > 192;
  for (int i = 1; i < n; ++i) {
    StaveGeom& a = S(i - 1);
    StaveGeom& s = S(i);
    const int N = std::max(a[SG_INTERLINE], s[SG_INTERLINE]);
    const int Na = a[SG_INTERLINE], Ni = s[SG_INTERLINE];
    const int Ra = a[SG_RIGHT_X], Ri = s[SG_RIGHT_X];
    int left = std::max(0, std::min(Ra, Ri) - 4 * N);
    int right = std::min(W, std::max(Ra, Ri) + N / 2);
    if (a[SG_END_BLOCK_LEFT] > 0 || s[SG_END_BLOCK_LEFT] > 0) {
      auto edge = [](const StaveGeom& st) {
        return st[SG_END_BLOCK_LEFT] > 0 ? (st[SG_END_BLOCK_LEFT] + st[SG_END_BLOCK_RIGHT] + 1) / 2 : 0;
      };
      // A stave without a bound gives 0, which empties the window and ends the search for this
      // pair. The second look of MeasureEndBlock records bounds for staves without a block.
      right = std::min({right, edge(a), edge(s)});
    }
    const int* la = a.LastNode();
    const int* li = s.LastNode();
    const int g = li[1] - la[5];
    int strokeColumn = -1;
    bool barlineTest = false;
    int bl = 0, bk = 0, bb = 0;
    for (int attempt = 0; attempt < 2 && strokeColumn < 0; ++attempt) {
      if (attempt == 1) left = std::max(0, left - 8 * N);
      if (left >= right) break;
      PageProfile A(buffer, left, la[4], right, la[4] + 3 * Na);
      const bool strokeA = A.valid && A.mx > A.Height() / 2;
      PageProfile B(buffer, left, li[2] - 3 * Ni, right, li[2]);
      const bool strokeB = B.valid && B.mx > B.Height() / 2;
      PageProfile Cw(buffer, left, la[5], right, li[1]);
      const int f = attempt == 0 ? (highRes ? g / 2 + g / 16 : g / 2) : (highRes ? g - g / 4 : g - g / 2);
      if (!(strokeA && strokeB && Cw.valid && Cw.mx > f)) continue;
      const int b = LastAbove(Cw, f / 4 + f / 2);
      strokeColumn = b;
      const bool joined = (a[SG_SYSTEM_JOIN] & kJoinNext) && (s[SG_SYSTEM_JOIN] & kJoinPrevious);
      if (attempt == 0) {
        if (joined) {
          int k = b + 1;
          while (k < Cw.rc[2] && Cw.At(k) >= Ni) ++k;
          const int T = std::max(Cw.mx - (Cw.mx - Cw.mean) / 3, 2 * Ni);
          int l = b;
          while (l > Cw.rc[0] && (Cw.At(l) >= T || Cw.At(l - 1) >= T)) --l;
          // A run under u + Ni columns wide is thin enough to be tested as a barline.
          if (k - l < u + Ni) {
            if (u < Ri - k && Ri - k < u + Ni) s[SG_RIGHT_X] = s.LastNode()[0] = k;
            barlineTest = true;
            bl = l;
            bk = k;
            bb = b;
          }
        }
      } else {
        int k = b + 1;
        while (k < Cw.rc[2] && Cw.At(k) >= f) ++k;
        int l = b;
        while (l > Cw.rc[0] && Cw.At(l) >= 2 * f) --l;
        if (joined && k - l < u + f) {
          barlineTest = true;
          bl = l;
          bk = k;
          bb = b;
        }
      }
    }
    // The barline test at the stroke's column, on both staves.
    if (barlineTest) {
      int total = 0;
      for (int which = 0; which < 2; ++which) {
        StaveGeom& st = which == 0 ? a : s;
        // GetStaveLinesAt reads the current stave, so it must be set first.
        SetCurrentStave(array, which == 0 ? i - 1 : i);
        int lines[6] = {bb, 0, 0, 0, 0, 0};
        GetStaveLinesAt(lines);
        short rc[4] = {static_cast<short>(std::max(0, std::min(bl - u / 2, bb - 2 * u))), static_cast<short>(lines[1]),
                       static_cast<short>(std::min(W, std::max(bk + u / 2, bb + 2 * u))), static_cast<short>(lines[5])};
        const short value = static_cast<short>(st[SG_LINE_BLACK] / 8 + st[SG_INTERLINE]);
        const bool confirmed = s_hooks.pfnTestGapColumn && s_hooks.pfnTestGapColumn(&st, rc, value) > 0;
        if (which == 0) {
          total += confirmed ? 2 : 1;
        } else if (confirmed) {
          total += 1;
        }
      }
      // Both staves must confirm: the upper adds 2 or 1, the lower 1 or 0, so only 2 + 1 passes.
      if (total > 2) {
        a[SG_BARLINE_JOIN] |= kJoinNext;
        s[SG_BARLINE_JOIN] |= kJoinPrevious;
      }
    }
    // A stroke right of a stave's end extends it.
    if (strokeColumn >= 0) {
      for (int which = 0; which < 2; ++which) {
        // From the second pair on, the upper stave was already handled as the lower one of the
        // pair before.
        if (which == 0 && i != 1) continue;
        StaveGeom& st = which == 0 ? a : s;
        const int R = st[SG_RIGHT_X];
        if (strokeColumn <= R) continue;
        const int* ln = st.LastNode();
        PageProfile ext(buffer, R - u, ln[1], R + 2 * N, ln[5]);
        if (!ext.valid) continue;
        const int hh = ext.Height();
        const int v = LastAbove(ext, hh - hh / 8);
        if (v > R) st[SG_RIGHT_X] = v;
      }
    }
  }
  // SetCurrentStave left a pointer to the last stave tested; with it cleared, readers go by
  // nCurrent.
  array->pCurrent = nullptr;
  GlobalUnlock(h);
  GlobalFree(h);
  if (n % 2 == 0) PairStavesIntoSystems();
  return 1;
}
