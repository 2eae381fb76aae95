#include "recognition/head_tests.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/rle.h"
#include "recognition/shape_tests.h"

namespace {

short S(int v) { return static_cast<short>(v); }

bool InflateInPage(short rc[4], int dx, int dy) {
  const int l = rc[0] - dx, t = rc[1] - dy, r = rc[2] + dx, b = rc[3] + dy;
  return SetClippedRect(rc, l, t, r, b) && rc[0] == l && rc[1] == t && rc[2] == r && rc[3] == b;
}

bool GrownBoxOnPage(const short box[4], int g) {
  return box[0] - g >= 0 && box[1] - g >= 0 && box[2] + g <= RecogPageWidth() && box[3] + g <= RecogPageHeight();
}

bool WidthMatches(int r, int w) {
  const int tol = (w + 1) >> 1;
  return std::abs((r & 0xffff) - w) <= tol || std::abs((r >> 8) - w) <= tol;
}

void AppendHead(short* list, int step) {
  const int n = list[0] & 0xff;
  if (n - 1 >= kMaxHeads) return;  // a head list holds at most 31 heads
  list[n] = S(step);
  list[0] = S((list[0] & ~0xff) | (n + 1));
}

// The last step of a head list, -1 when empty.
int LastStep(const short* list) { return HeadCount(list) > 0 ? list[HeadCount(list)] & 0xff : -1; }

bool Skipped(const short* list, const short* other, int e) {
  if (LastStep(other) == e) return true;
  return HeadCount(list) > 0 && LastStep(list) - 1 <= e;
}

}  // namespace

int TryHeadAtLinePosition(short box[4], const short* lines, short* list, const short* other, const short* widths,
                          int interline, const short stem[4], int k, const RecogWorkArea* ctx, HeadTestFn test) {
  const int w = widths[0];
  const int u = g_nDpiUnit;
  if (k < 1 || k + 1 >= kLinePositions) return 0;
  InflateInPage(box, w >> 1, 0);
  short* buf = ctx->pProfileBuffer;
  int r = 0;
  short result[4] = {box[0], box[1], box[2], box[3]};
  const auto allowed = [&](const short b[4]) {
    return GrownBoxOnPage(b, w - (w >> 2)) && IsRectFreeOfList(b, ctx->pRecognizedBoxList) &&
           IsRectFreeOfList(b, ctx->pMarkBoxList);
  };
  // On the line.
  const int e = 156 - 2 * k;
  if (!Skipped(list, other, e)) {
    short b[4] = {box[0], lines[k], box[2], lines[k]};
    if (allowed(b)) {
      r = test(b, interline, w, buf, stem, k);
      if (r != 0 && !WidthMatches(r, w)) r = 0;
      if (r != 0) {
        AppendHead(list, e);
        b[1] = S(std::max<int>(b[1], (lines[k - 1] + lines[k] + 1) >> 1));
        b[3] = S(std::min<int>(b[3], (lines[k] + lines[k + 1] + 1) >> 1));
        std::copy(b, b + 4, result);
      }
    }
  }
  // In the space below.
  const int f = 155 - 2 * k;
  if (!Skipped(list, other, f)) {
    const short y = S((lines[k] + lines[k + 1] + 1) >> 1);
    short b[4] = {box[0], y, box[2], y};
    if (allowed(b)) {
      r = test(b, interline, w, buf, stem, 0);
      if (r == 0 || !WidthMatches(r, w)) return 0;
      const int mid = (stem[0] + stem[2]) >> 1;
      if (std::abs(mid - b[0]) > 2 * u && std::abs(mid - b[2]) > 2 * u) return 0;
      AppendHead(list, f);
      b[1] = S(std::max<int>(b[1], lines[k]));
      b[3] = S(std::min<int>(b[3], lines[k + 1]));
      std::copy(b, b + 4, result);
    }
  }
  if (r != 0) std::copy(result, result + 4, box);
  return r;
}

namespace {

enum class EdgeRule { kFilled, kHollow };

// The far edge of a head in the column profile p of n columns and height h, scanning from the far end inward
// (fromRight: the far end is the right). Returns the edge column's index, -1 when rejected.
int ScanEdge(const short* p, int n, int h, bool fromRight, EdgeRule rule) {
  const int u = g_nDpiUnit;
  bool open = false;
  int prev = -1, first = -1;
  for (int step = 1; step < n; ++step) {
    const int j = fromRight ? n - 1 - step : step;
    const int outer = fromRight ? j + 1 : j - 1;
    bool edge = p[outer] != 0 && p[outer] < p[j];
    if (edge && rule == EdgeRule::kFilled && step <= u && p[j] == h) edge = false;
    if (!edge) {
      open = false;
      continue;
    }
    if (first < 0) first = j;
    if (rule == EdgeRule::kFilled) {
      if (open && p[j] > ((h + 2) >> 2)) return prev;
    } else if (p[j] > ((h + 2) >> 2)) {  // (h + 1) >> 1 is never lower
      // A hollow head's side rises steeply from a thin outer column: the column where it rises is its edge even
      // when it opens the run, or a flat run after it cuts the head at its hole.
      return j;
    }
    open = true;
    prev = j;
    if (step == n - 1) return j;  // the near end reached inside a run
  }
  const int nearEnd = fromRight ? 0 : n - 1;
  if (first < 0 || first == nearEnd) return -1;
  return first;
}

// The test box I tall around y beside the stem, on the side of the given box; *pRight tells the side.
bool HeadBoxBesideStem(short box[4], int I, int w, const short stem[4], bool* pRight) {
  const int u = g_nDpiUnit;
  const int y = box[1];
  const int top = y - ((I + 1) >> 1), bottom = top + I;
  const int stemMid = (stem[0] + stem[2]) >> 1;
  const bool left = ((box[0] + box[2]) & ~1) < ((stem[0] + stem[2]) & ~1);
  *pRight = !left;
  if (left) return SetClippedRect(box, stemMid - ((u + 1) >> 1) - u - w, top, stemMid, bottom);
  return SetClippedRect(box, stemMid, top, stemMid + w + u + ((u + 1) >> 1), bottom);
}

// Cuts the box at its far edge; false when no edge is found.
bool CutAtFarEdge(short box[4], const short* p, int h, bool right, EdgeRule rule) {
  const int n = box[2] - box[0];
  const int j = ScanEdge(p, n, h, right, rule);
  if (j < 0) return false;
  if (right) {
    box[2] = S(box[0] + j + 1);
  } else {
    box[0] = S(box[0] + j);
  }
  return box[0] < box[2];
}

}  // namespace

int FilledHeadTest(short box[4], int I, int w, short* buf, const short stem[4], int k) {
  bool right = false;
  if (!HeadBoxBesideStem(box, I, w, stem, &right)) return 0;
  const int h = I;
  short mn, mx, mean;
  ColumnProfile(box, &mn, &mx, &mean, buf);
  if (mean < ((I + 2) >> 2)) return 0;
  if (!CutAtFarEdge(box, buf, h, right, EdgeRule::kFilled)) return 0;
  const int left = box[0], top = box[1], rgt = box[2], bottom = box[3];
  const int d = rgt - left;
  const int g = ((w + 4) >> 3) + ((w + 1) >> 1);
  if (d < g || d > g + w) return 0;
  const int widest = d + ((d + 1) >> 1);
  // Full columns of the box grown above and below: a head's columns fill in steadily away from the stem.
  const int q = (h + 2) >> 2;
  short grown[4];
  SetClippedRect(grown, left, top - q, rgt, bottom + q);
  short* p = buf + 2 * h;
  ColumnProfile(grown, &mn, &mx, &mean, p);
  if (mean < ((h + 1) >> 1)) return 0;
  const int gh = grown[3] - grown[1];
  int j = 0;
  while (j < d && p[j] != gh) ++j;
  if (j < d) {
    const int f0 = j;
    while (j < d && p[j] == gh) ++j;
    const int e1 = j - 1, F = j - f0;
    while (j < d && p[j] != gh) ++j;
    if (j < d && F < ((e1 + 1) >> 1) && j - e1 > 3) {
      const int f = j - e1, m = (f + 2) >> 2;
      int good = 0, bad = 0;
      for (int c = e1; c < j; ++c) {
        const int diff = p[c + 1] - p[c];
        if (diff == 0) continue;
        if ((diff > 0) == right) {
          ++good;
        } else {
          ++bad;
        }
      }
      if (good + 1 < m || bad >= m) return 0;
    }
  }
  for (int pass = 0; pass < 2; ++pass)
    for (int c = 1; c + 1 < d; ++c) p[c] = S((p[c - 1] + 2 * p[c] + p[c + 1]) >> 2);
  // A turn needs a stretch longer than a stem is wide: at high resolutions a partner's stem at the far edge of a
  // shared head stands out of the smoothed profile for more than two columns.
  if (CountTurns(p, d, std::max(2, g_nDpiUnit / 2)) > 4) return 0;
  // Outline traced from the middle outward.
  const int xm = (left + rgt) >> 1, ym = (top + bottom) >> 1;
  short* runs = p + d + 2;  // pairs {start, inclusive end} indexed by row - top
  auto traceRow = [&](int y, int* ps, int* pe) {
    for (int x = xm; x <= std::min(*pe, rgt - 1); ++x) {
      short s, e;
      if (PixelIsBlack(x, y, &s, &e)) return *ps = s, *pe = e - 1, true;
    }
    for (int x = xm - 1; x >= std::max(*ps, left); --x) {
      short s, e;
      if (PixelIsBlack(x, y, &s, &e)) return *ps = s, *pe = e - 1, true;
    }
    return false;
  };
  int tr = ym, br = ym - 1;
  int ps = left, pe = rgt - 1;
  for (int y = ym - 1; y >= top; --y) {
    if (!traceRow(y, &ps, &pe)) break;
    runs[2 * (y - top)] = S(ps), runs[2 * (y - top) + 1] = S(pe), tr = y;
  }
  ps = left, pe = rgt - 1;
  for (int y = ym; y < bottom; ++y) {
    if (!traceRow(y, &ps, &pe)) break;
    runs[2 * (y - top)] = S(ps), runs[2 * (y - top) + 1] = S(pe), br = y;
  }
  const int n = br - tr + 1;
  if (n <= 0) return 0;
  const int up = ym - tr, low = br - ym;
  const int mnPart = std::min(up, low), mxPart = std::max(up, low);
  if (mnPart + ((mnPart + 1) >> 1) < mxPart || n < h - q) return 0;
  auto rs = [&](int y) { return static_cast<int>(runs[2 * (y - top)]); };
  auto re = [&](int y) { return static_cast<int>(runs[2 * (y - top) + 1]); };
  // The head joins the stem over most of its rows.
  const int sw = (d + 2) >> 2;
  short strip[4];
  int counted = 0;
  if (right) {
    SetClippedRect(strip, stem[2] + 1, top + q, stem[2] + 1 + sw, bottom - q);
    for (int y = tr; y <= br; ++y) counted += rs(y) <= stem[2] + 1;
  } else {
    SetClippedRect(strip, stem[0] - sw - 1, top + q, stem[0] - 1, bottom - q);
    for (int y = tr; y <= br; ++y) counted += re(y) >= stem[0] - 1;
  }
  short stripMean = 0;
  if (strip[0] < strip[2] && strip[1] < strip[3]) RowProfile(strip, &mn, &mx, &stripMean, p);
  const int stripW = strip[2] - strip[0];
  if (stripMean < stripW - ((stripW + 2) >> 2) || counted < ((n + 1) >> 1) - ((n + 4) >> 3)) return 0;
  // Rows widen towards the middle and narrow below it.
  int wide = 0, good = 0, bad = 0, minS = 32767, maxE = -32768;
  bool wasWide = false;
  int prevS = rgt, prevE = left;
  // A wide row that stays inside the box's far edge runs on only beyond the stem (into the other head of a second):
  // it is no line through this head.
  // For a head on a line, the line's own rows through the middle that run out past the far edge are the line
  // however short it is (a ledger line reaches only a little beyond its head).
  const int U = g_nDpiUnit, lineY = top + ((I + 1) >> 1);
  auto wideRow = [&](int y) {
    const bool inside = right ? re(y) < rgt : rs(y) >= left;
    if (inside) return false;
    if (k != 0 && std::abs(y - lineY) <= (U + 1) / 2) return true;
    return re(y) - rs(y) + 1 > widest;
  };
  for (int y = tr; y <= br; ++y) {
    int s = rs(y), e = re(y);
    const bool isWide = wideRow(y);
    const bool nextWide = y < br && wideRow(y + 1);
    if (isWide || wasWide || nextWide) ++wide;
    wasWide = isWide;
    if (isWide) continue;  // a staff line through the head says nothing of its outline
    if (right) {
      s = std::max(s, left);
    } else {
      e = std::min(e, rgt - 1);
    }
    if (y < ym) {
      if (e > prevE) ++good;
      if (s < prevS) ++good;
      if (s > prevS) ++bad;
    } else {
      if (e < prevE) ++good;
      if (s > prevS) ++good;
      if (e > prevE) ++bad;
    }
    prevS = s, prevE = e;
    minS = std::min(minS, s), maxE = std::max(maxE, e);
  }
  if (minS < left - ((d + 2) >> 2) || maxE > rgt - 1 + ((d + 2) >> 2)) return 0;
  if (wide > ((n + 1) >> 1) || good < ((n + 4) >> 3) || bad >= ((n + 1) >> 1)) return 0;
  int sumS = 0, sumE = 0, cnt = 0;
  for (int y = tr; y <= br; ++y) {
    if (re(y) - rs(y) + 1 > widest) continue;
    sumS += rs(y), sumE += re(y), ++cnt;
  }
  if (cnt == 0) return 0;
  const int meanS = (sumS + cnt / 2) / cnt, meanE = (sumE + cnt / 2) / cnt;
  const int O = (meanE - meanS + 4) >> 3;
  const int stemMid = (stem[0] + stem[2]) >> 1;
  if (std::abs((right ? minS : maxE) - stemMid) > O) return 0;
  const int ph = (br - tr + 4) >> 3;
  if (tr + ph > top + q || br - ph < bottom - q) return 0;
  const int M = (d + 2) >> 2;
  short core[4] = {S(left + M), S(tr + ph + 1), S(rgt - M), S(br - ph + 1)};
  short coreMean = 0;
  if (core[0] < core[2] && core[1] < core[3]) RowProfile(core, &mn, &mx, &coreMean, p);
  if (coreMean < core[2] - core[0]) return 0;
  short body[4] = {S(minS), S(tr), S(maxE - 1), S(br)};
  int traced = 0;
  for (int y = tr; y <= br; ++y) traced += re(y) - rs(y) + 1;
  const int meanTraced = (traced + n / 2) / n;
  short bodyMean = 0;
  if (body[0] < body[2] && body[1] < body[3]) RowProfile(body, &mn, &mx, &bodyMean, p);
  if (bodyMean > meanTraced) return 0;
  const int xc = (left + rgt + 1) >> 1;
  int missing = 0;
  for (int y = tr; y <= br; ++y) missing += rs(y) > xc || re(y) < xc;
  if (missing >= ((n + 2) >> 2)) return 0;
  return rgt - left;
}

int HollowHeadTest(short box[4], int I, int w, short* buf, const short stem[4], int k) {
  bool right = false;
  if (!HeadBoxBesideStem(box, I, w, stem, &right)) return 0;
  short mn, mx, mean;
  ColumnProfile(box, &mn, &mx, &mean, buf);
  if (mean < ((I + 4) >> 3)) return 0;
  if (!CutAtFarEdge(box, buf, box[3] - box[1], right, EdgeRule::kHollow)) return 0;
  const int d = box[2] - box[0];
  if (d < (w >> 1) || d > w + ((w + 1) >> 1)) return 0;
  return k != 0 ? HollowHeadOnLine(box, I, buf) : HollowHeadOnSpace(box, I, buf);
}

int WholeHeadTest(short rc[4], int w, short* buf, int onLine) {
  const int u = g_nDpiUnit;
  const int n = rc[2] - rc[0], H = rc[3] - rc[1];
  if (n < (w >> 1) || n > 2 * w + ((w + 1) >> 1)) return 0;
  int lines[6];
  StaveLinesAt(rc[0], lines);
  const int f = (lines[5] - lines[1] + 2) >> 2;
  if (H < f - ((f + 2) >> 2) || H > f + ((f + 1) >> 1)) return 0;
  short g[4];
  if (!SetClippedRect(g, rc[0] - u, rc[1], rc[2] + u, rc[3])) return 0;
  short mn, mx, mean;
  ColumnProfile(g, &mn, &mx, &mean, buf);
  if (mean < ((f + 4) >> 3)) return 0;
  const int gw = g[2] - g[0];
  const int r = ScanEdge(buf, gw, H, true, EdgeRule::kHollow);
  if (r < 0) return 0;
  const int l = ScanEdge(buf, r + 1, H, false, EdgeRule::kHollow);
  if (l < 0) return 0;
  const int nw = r + 1 - l;
  if (nw < (w >> 1) || (nw > 2 * w && nw > 2 * (((f + 2) >> 2) + f))) return 0;
  rc[0] = S(g[0] + l);
  rc[2] = S(g[0] + r + 1);
  return onLine ? HollowHeadOnLine(rc, f, buf) : HollowHeadOnSpace(rc, f, buf);
}

namespace {

// The leak test of a traced hole: rows escaping on both sides reject; a row escaping on one side takes the
// previous row's value there. Returns the leaking rows, -1 when rejected.
int LeakRows(short* runs, int n, int left, int right, int c8) {
  int leaks = 0;
  for (int i = 0; i < n; ++i) {
    const bool l = runs[2 * i]<left - c8, r = runs[2 * i + 1]> right + c8;
    if (l && r) return -1;
    if (l || r) {
      ++leaks;
      if (i > 0) {
        if (l) runs[2 * i] = runs[2 * i - 2];
        if (r) runs[2 * i + 1] = runs[2 * i - 1];
      }
    }
  }
  return leaks;
}

}  // namespace

int HollowHeadOnSpace(const short rc[4], int I, short* buf) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int W = right - left, H = bottom - top;
  const int Wq = (W + 2) >> 2, Hq = (H + 2) >> 2, c8 = (W + 4) >> 3;
  const short inner[4] = {S(left + Wq), S(top + Hq), S(right - Wq), S(bottom - Hq)};
  if (inner[0] >= inner[2] || inner[1] >= inner[3]) return 0;
  short ht, hb;
  short* runs = buf;
  if (!TraceBlob(inner, 1, I, 0, runs, &ht, &hb)) return 0;
  const int n = hb - ht + 1;
  if (n <= 2) return 0;
  if (ht < top - Hq || hb > bottom + Hq || ht > top + ((H + 1) >> 1) || hb < bottom - ((H + 1) >> 1)) return 0;
  if (n < ((I + 2) >> 2) || n >= I) return 0;
  const int leaks = LeakRows(runs, n, left, right, c8);
  if (leaks < 0 || leaks > ((n + 2) >> 2)) return 0;
  int sumW = 0, upper = 0, lower = 0, sS = 0, sE = 0;
  for (int i = 0; i < n; ++i) {
    sumW += runs[2 * i + 1] - runs[2 * i];
    const int mid = (runs[2 * i] + runs[2 * i + 1]) >> 1;
    if (i < n / 2) upper += mid;
    if (i >= n - n / 2) lower += mid;
    if (i >= 1 && i <= n - 2) sS += runs[2 * i], sE += runs[2 * i + 1];
  }
  if (sumW < ((W + 8) >> 4) * H || (W < 8 && sumW < H)) return 0;
  const int mS = (sS + (n - 2) / 2) / (n - 2), mE = (sE + (n - 2) / 2) / (n - 2);
  if (n > 8 && (mS < left + Wq || mE > right - Wq)) {
    int cs = 0, ce = 0;
    for (int i = 1; i <= n - 2; ++i) cs += std::abs(runs[2 * i] - mS) <= 1, ce += std::abs(runs[2 * i + 1] - mE) <= 1;
    const int lim = n - ((n + 2) >> 3) - 2;
    if (cs >= lim || ce >= lim) return 0;
  }
  if (n >= 7) {
    const int maxW = mE - mS + 1;
    if (runs[2 * (n - 1) + 1] - runs[2 * (n - 1)] > maxW || runs[3] - runs[2] > maxW) return 0;
  }
  // Ink above and below the hole at its middle column. The two sums hold 2 * (n / 2) rows: dividing by n would put
  // the column of an odd hole far left of it.
  const int summed = 2 * (n / 2);
  const int xc = ((upper + lower + summed / 2) / summed) & ~1;
  int white = 0;
  for (int y = top; y < ht; ++y) white += !PixelIsBlack(xc, y);
  for (int y = hb + 1; y < bottom; ++y) white += !PixelIsBlack(xc, y);
  if (white > ((I + 2) >> 2)) return 0;
  int leftMoves = 0, rightMoves = 0;
  for (int i = 1; i < n; ++i) {
    const int ds = runs[2 * i] - runs[2 * i - 2], de = runs[2 * i + 1] - runs[2 * i - 1];
    leftMoves += (ds < 0) + (de < 0);
    rightMoves += (ds > 0) + (de > 0);
  }
  if (lower < upper) return rightMoves <= ((n + 1) >> 1) && leftMoves >= ((n + 1) >> 1) ? W : 0;
  return leftMoves <= ((n + 1) >> 1) && rightMoves >= (n >> 1) ? W * 256 : 0;
}

int HollowHeadOnLine(const short rc[4], int I, short* buf) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int W = right - left, H = bottom - top;
  const int Wq = (W + 2) >> 2, Hq = (H + 2) >> 2, c8 = (W + 4) >> 3;
  const int m = (top + bottom) >> 1;
  const short upRc[4] = {S(left + Wq), S(top + Hq - 1), S(right - Wq), S(m - 1)};
  const short loRc[4] = {S(left + Wq), S(m), S(right - Wq), S(bottom - Hq + 1)};
  if (upRc[0] >= upRc[2] || upRc[1] >= upRc[3] || loRc[1] >= loRc[3]) return 0;
  short* upRuns = buf;
  short* loRuns = buf + 4 * I;
  short ut, ub, lt, lb;
  if (!TraceBlob(upRc, 1, 2 * I, (W + 1) >> 1, upRuns, &ut, &ub)) return 0;
  if (!TraceBlob(loRc, 1, 2 * I, (W + 1) >> 1, loRuns, &lt, &lb)) return 0;
  const int nu = ub - ut + 1, nl = lb - lt + 1;
  const auto inside = [&](int t, int b, int rows) {
    return t >= top - Hq && b <= bottom + Hq && rows <= ((I + 1) >> 1);
  };
  if (!inside(ut, ub, nu) || !inside(lt, lb, nl) || lt <= ut) return 0;
  // Each half is held to the whole leak test: a hole open to one side on most of its rows is no hole.
  const int upLeaks = LeakRows(upRuns, nu, left, right, c8), loLeaks = LeakRows(loRuns, nl, left, right, c8);
  if (upLeaks < 0 || upLeaks > ((nu + 2) >> 2) || loLeaks < 0 || loLeaks > ((nl + 2) >> 2)) return 0;
  int sumW = 0;
  for (int i = 0; i < nu; ++i) sumW += upRuns[2 * i + 1] - upRuns[2 * i];
  for (int i = 0; i < nl; ++i) sumW += loRuns[2 * i + 1] - loRuns[2 * i];
  if (sumW <= Hq) return 0;
  // The staff line between the halves spans the head.
  const int xm = (left + right) >> 1;
  for (int y = ub + 2; y <= lt - 2; ++y) {
    short s, e;
    if (!PixelIsBlack(xm, y, &s, &e) || s > left + c8 || e - 1 < right - 1 - c8) return 0;
  }
  int upMid = 0, loMid = 0;
  for (int i = 0; i < nu; ++i) upMid += upRuns[2 * i] + upRuns[2 * i + 1];
  for (int i = 0; i < nl; ++i) loMid += loRuns[2 * i] + loRuns[2 * i + 1];
  const int upMean = (upMid + nu) / (2 * nu), loMean = (loMid + nl) / (2 * nl);
  const bool leftSlant = loMean < upMean;
  const int result = leftSlant ? W : W * 256;
  int oval = 0, nonOval = 0, T = 0;
  auto judge = [&](const short* runs, int n, int y0, bool upperHalf) {
    if (n >= 2) T += n;
    for (int i = 1; i < n; ++i) {
      const int y = y0 + i;
      const bool useStart = leftSlant == upperHalf;
      const int edge = useStart ? runs[2 * i] - runs[2 * i - 2] : runs[2 * i + 1] - runs[2 * i - 1];
      short s, e;
      short ls = runs[2 * i], le = 0, rs = 0, re = runs[2 * i + 1];
      short pls = runs[2 * i - 2], pre = runs[2 * i - 1];
      PixelIsBlack(runs[2 * i] - 1, y, &s, &e), ls = s;
      PixelIsBlack(runs[2 * i + 1], y, &rs, &re);
      PixelIsBlack(runs[2 * i - 2] - 1, y - 1, &s, &e), pls = s;
      PixelIsBlack(runs[2 * i - 1], y - 1, &s, &le), pre = le;
      // Widening going down counts as oval in the upper half, narrowing in the lower half.
      const int widen[3] = {useStart ? -edge : edge, pls - ls, re - pre};
      for (int v : widen) {
        if (v == 0) continue;
        if ((v > 0) == upperHalf) {
          ++oval;
        } else {
          ++nonOval;
        }
      }
    }
  };
  judge(upRuns, nu, ut, true);
  judge(loRuns, nl, lt, false);
  if (T == 0) return result;
  return nonOval <= ((T + 1) >> 1) && oval >= ((T + 2) >> 2) ? result : 0;
}

int NaturalPairTest(short out[4], const short a[4], const short b[4], short* pHead, int c) {
  const int u = g_nDpiUnit;
  const int strokeMax = ((c + 2) >> 2) + ((c + 8) >> 4);
  if (b[2] - a[0] >= c) return 0;
  if (b[0] - a[2] > ((c + 4) >> 3) + ((c + 1) >> 1)) return 0;
  if (a[2] - a[0] > strokeMax || b[2] - b[0] > strokeMax) return 0;
  const int common = a[3] - b[1];
  const int most = 2 * c + 2 + ((*pHead & 1) == 0 ? (c + 2) >> 2 : 0);
  if (common < c || common > most) return 0;
  if (b[1] < a[1] + u || b[3] < a[3] + u) return 0;
  const int dTop = b[1] - a[1], dBottom = b[3] - a[3];
  if (std::abs(dTop - dBottom) >= c / 2 && std::abs(out[1] + out[3] - b[1] - a[3]) >= c / 2) return 0;
  out[0] = a[0], out[1] = a[1], out[2] = b[2], out[3] = b[3];
  *pHead = S(*pHead + kHeadNatural);
  return static_cast<unsigned short>(*pHead);
}

int SharpPairTest(short out[4], const short a[4], const short b[4], short* pHead, int c) {
  const int u = g_nDpiUnit;
  const int total = b[2] - a[0], gap = b[0] - a[2];
  if (total >= c) return 0;
  if (gap >= c / 2 || gap < u / 2) return 0;
  if (!(total > c - c / 4 || (gap >= ((c + 4) >> 3) && total >= c / 2))) return 0;
  if (a[3] - a[1] < 2 * c || b[3] - b[1] < 2 * c) return 0;
  if (b[3] - a[1] < c + c / 2) return 0;
  if (a[1] < b[1] || a[3] < b[3]) return 0;
  if ((*pHead & 1) == 0 && a[1] - b[1] < u / 2 && a[3] - b[3] < u / 2) return 0;
  out[0] = a[0], out[1] = a[1], out[2] = b[2], out[3] = b[3];
  *pHead = S(*pHead + kHeadSharp);
  return static_cast<unsigned short>(*pHead);
}

int StrokeExtent(short stroke[4], short* buf, const StaveGeom* geom) {
  const int u = g_nDpiUnit;
  const int I = (*geom)[SG_INTERLINE];
  const int grow = ((I + 2) >> 2) + ((I + 4) >> 3);
  short rc[4];
  if (!SetClippedRect(rc, stroke[0] - grow, stroke[1], stroke[2] + grow, stroke[3])) return 1;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, buf);
  const int n = rc[3] - rc[1];
  const int most = ((I + 2) >> 2) + ((I + 1) >> 1) - 1;
  const auto isStroke = [&](int i) { return buf[i] >= 1 && buf[i] <= most; };
  // From the bottom up: the last row that is not a stroke row before u stroke rows are seen.
  int seen = 0, lastNon = -1;
  for (int i = n - 1; i >= 0 && seen < u; --i) {
    if (isStroke(i)) {
      ++seen;
    } else {
      lastNon = i;
    }
  }
  if (lastNon >= 0 && stroke[3] - (rc[1] + lastNon) > u) stroke[3] = S(rc[1] + lastNon);
  seen = 0, lastNon = -1;
  for (int i = 0; i < n && seen < u; ++i) {
    if (isStroke(i)) {
      ++seen;
    } else {
      lastNon = i;
    }
  }
  if (lastNon >= 0 && rc[1] + lastNon - stroke[1] > u) stroke[1] = S(rc[1] + lastNon + 1);
  int lines[6];
  StaveLinesAt(stroke[0], lines);
  for (int k = 1; k <= 5; ++k) {
    if (std::abs(stroke[1] - lines[k]) <= u) stroke[1] = S(stroke[1] + ((u + 1) >> 1));
    if (std::abs(stroke[3] - lines[k]) <= u) stroke[3] = S(stroke[3] - ((u + 1) >> 1));
  }
  return 1;
}

namespace {

bool IsSetAside(const short* e) { return e[1] < 0 || e[3] < 0; }
bool RowsHold(const short* e, int y) { return e[1] <= y && y < e[3]; }

// Sets a stroke aside: top and bottom negated, its width and the head's step in its right field.
void SetAside(short* e, int head) {
  const int width = e[2] - e[0];
  e[1] = S(-e[1]);
  e[3] = S(-e[3]);
  e[2] = S(width + 256 * head);
}

// A pair test on strokes a (left) and b (right); the first that sets its flag wins.
int TryPair(short chord[4], const short a[4], const short b[4], short* pHead, int I, bool natural, bool sharp) {
  short out[4] = {chord[0], chord[1], chord[2], chord[3]};
  int r = 0;
  if (natural) r = NaturalPairTest(out, a, b, pHead, I);
  if (!r && sharp) r = SharpPairTest(out, a, b, pHead, I);
  if (r) std::copy(out, out + 4, chord);
  return r;
}

// The bowl of a flat: the profile falls below its maximum U and rises to it again at least u/2 columns in.
bool FlatBowl(const short* p, int n, int U) {
  const int u = g_nDpiUnit;
  int i = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int atMax = 0;
    while (i < n && p[i] == U && (attempt > 0 || atMax < u)) ++i, ++atMax;
    while (i < n && p[i] < U) ++i;
    if (i < n && i >= u / 2) return true;
    if (i >= n) return false;
  }
  return false;
}

// 1 when the rectangle lies wholly inside one entry of the list (set-aside entries skipped).
bool InsideAListBox(const short rc[4], const short* list) {
  if (!list) return false;
  const int used = std::min<int>(list[RL_USED], kRectListFill);
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= used; i += kRectEntryShorts) {
    const short* b = list + i;
    if (IsSetAside(b)) continue;
    if (b[0] <= rc[0] && rc[2] <= b[2] && b[1] <= rc[1] && rc[3] <= b[3]) return true;
  }
  return false;
}

}  // namespace

int AccidentalScan(short chord[4], short* pHead, const RecogWorkArea* ctx, const StaveGeom* geom) {
  const int u = g_nDpiUnit;
  const int I = (*geom)[SG_INTERLINE];
  short* list = ctx->pStemList;
  short* buf = ctx->pProfileBuffer;
  const int cur = list[RL_CURRENT];
  if (cur - kRectEntryShorts < RL_ENTRIES) return 0;
  const short* stem = list + cur;
  chord[1] = S(chord[1] - ((u + 1) >> 1));
  chord[3] = S(chord[3] + ((u + 1) >> 1));
  const int chordMid = (chord[1] + chord[3]) >> 1;
  const bool space = (*pHead & 1) != 0;
  int back = 0;
  for (int ei = cur - kRectEntryShorts; ei >= RL_ENTRIES; ei -= kRectEntryShorts) {
    ++back;
    short* entry = list + ei;
    if (IsSetAside(entry) || entry[0] >= chord[0]) continue;
    short e[4] = {entry[0], entry[1], entry[2], entry[3]};
    const int tall = e[3] - e[1];
    if (chord[0] - e[0] > 2 * I * back) return 0;
    const bool farLeft = chord[0] - e[2] > I;
    if (tall > 3 * I + ((I + 1) >> 1) && farLeft && (chord[1] <= e[3] && e[3] < chord[3])) return 0;
    const int overlap = std::min(e[3], stem[3]) - std::max(e[1], stem[1]);
    if (tall > 3 * I + ((I + 8) >> 4) && farLeft && overlap > 2 * I + (I >> 1)) return 0;
    StrokeExtent(e, buf, geom);
    if (chord[0] - e[2] > 5 * I) return 0;
    const int eTall = e[3] - e[1];
    const int tallLimit = 3 * I + ((I + 1) >> 1) + (space ? (I + 4) >> 3 : 0);
    if (eTall > tallLimit && (RowsHold(e, chord[1]) || RowsHold(e, chord[3] - 1))) return 0;
    const int eMid = (e[1] + e[3]) >> 1;
    // A pair with an earlier stroke of the list.
    if (eTall <= 3 * I + ((I + 1) >> 1) && RowsHold(e, chord[1]) && e[3] + 1 >= chordMid) {
      bool usable = true;
      if (e[3] < chord[3] - u) {
        short below[4], mn, mx, mean;
        usable = SetClippedRect(below, e[0], e[3], e[2], e[3] + (I >> 1)) &&
                 (ColumnProfile(below, &mn, &mx, &mean, buf), mx > 0);
        if (usable) e[3] = S(e[3] + mx);
      }
      for (int fi = ei - kRectEntryShorts; usable && fi >= RL_ENTRIES; fi -= kRectEntryShorts) {
        short* entry2 = list + fi;
        if (IsSetAside(entry2)) continue;
        short e2[4] = {entry2[0], entry2[1], entry2[2], entry2[3]};
        StrokeExtent(e2, buf, geom);
        if (e2[2] < e[2] - 2 * I) break;
        if (!(e2[1] - u / 2 <= chord[1] && chord[1] < e2[3]) || !(chord[3] <= e2[3] + (I >> 1))) continue;
        const bool natural = eMid > chordMid;
        const bool sharp = eMid - chordMid < u + (space ? (u + 1) >> 1 : 0);
        if (TryPair(chord, e2, e, pHead, I, natural, sharp)) {
          SetAside(entry, *pHead);
          SetAside(entry2, *pHead);
          return static_cast<unsigned short>(*pHead);
        }
      }
    }
    // A pair with a thin stroke that the stem finder did not keep.
    const int dist = chord[0] - e[2];
    if (dist >= I / 2 && dist <= 2 * I) {
      short win[4], mn, mx, mean;
      if (SetClippedRect(win, e[2] + u / 2, e[1] - u / 2, std::min<int>(chord[0], e[2] + I), chord[3] + I)) {
        ColumnProfile(win, &mn, &mx, &mean, buf);
        const int n = win[2] - win[0];
        if (mx > I + I / 2 && mx - mn >= u) {
          const int th = mx - ((mx + 2) >> 2);
          int first = -1, last = -1, stretches = 0;
          for (int j = 0; j < n; ++j) {
            if (buf[j] <= th) continue;
            if (last != j - 1) ++stretches;
            if (first < 0) first = j;
            last = j;
          }
          if (stretches == 1 && last - first + 1 <= u) {
            short col[4] = {S(win[0] + first), win[1], S(win[0] + last + 1), win[3]};
            RowProfile(col, &mn, &mx, &mean, buf);
            int top = -1, bottom = -1;
            for (int y = 0; y < col[3] - col[1]; ++y)
              if (2 * buf[y] >= mean) {
                if (top < 0) top = y;
                bottom = y;
              }
            if (top >= 0) {
              const short b[4] = {col[0], S(col[1] + top), col[2], S(col[1] + bottom + 1)};
              if (b[0] - e[2] <= 2 * I && RowsHold(b, chord[1]) && RowsHold(b, chord[3] - 1) &&
                  TryPair(chord, e, b, pHead, I, true, true)) {
                SetAside(entry, *pHead);
                return static_cast<unsigned short>(*pHead);
              }
            }
          }
        }
      }
    }
    // A flat: a stroke above the head's middle with a bowl right of it.
    if (eMid < chordMid && dist > I / 2 && eTall <= 3 * I) {
      const int x = std::min<int>(chord[0], e[2] + I);
      short win[4], mn, mx, mean;
      if (SetClippedRect(win, e[2], chord[1], x, chord[3])) {
        ColumnProfile(win, &mn, &mx, &mean, buf);
        int n = win[2] - win[0];
        if (buf[0] == mx || buf[n - 1] == mx) {
          const int cut = (u - 1) >> 1;
          if (SetClippedRect(win, win[0] + cut, win[1], win[2] - cut, win[3])) {
            ColumnProfile(win, &mn, &mx, &mean, buf);
            n = win[2] - win[0];
          } else {
            n = 0;
          }
        }
        if (n > 0 && 2 * mx > chord[3] - chord[1] && FlatBowl(buf, n, mx)) {
          // A flat's bowl hangs at the lower end of its stroke, beside the head: a stroke that ends above the head's
          // rows is no flat's.
          bool refused = e[3] <= chord[1];
          // A stroke inside the box of a symbol already recognized (a clef change just left of the head) is that
          // symbol's, not a flat's.
          refused = refused || InsideAListBox(e, ctx->pRecognizedBoxList);
          // A stem of the list standing in the window through the head's rows is a neighbouring note's stem,
          // not the right side of a flat's bowl.
          for (int k = ei + kRectEntryShorts; k < cur && !refused; k += kRectEntryShorts) {
            const short* between = list + k;
            refused = !IsSetAside(between) && between[0] < x && between[2] > win[0] && RowsHold(between, chord[1]) &&
                      RowsHold(between, chord[3] - 1);
          }
          if (!refused && !RowsHold(e, chord[1]) && !RowsHold(e, chord[3] - 1)) {
            int between = 0;
            for (int k = ei + kRectEntryShorts; k < cur; k += kRectEntryShorts) between += !IsSetAside(list + k);
            const short* next = list + ei + kRectEntryShorts;
            if (between > 1 || (ei + kRectEntryShorts != cur && !IsSetAside(next) && stem[0] - next[2] > 2 * I))
              refused = true;
          }
          if (!refused) {
            *pHead = S(*pHead + kHeadFlat);
            // Like every stroke an accidental uses, the flat's is no stem.
            SetAside(entry, *pHead);
            chord[0] = e[0], chord[1] = e[1], chord[2] = S((e[0] + x) >> 1), chord[3] = e[3];
            return static_cast<unsigned short>(*pHead);
          }
        }
      }
    }
  }
  return 0;
}
