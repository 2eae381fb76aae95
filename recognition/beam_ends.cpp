#include "recognition/beam_ends.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"

short g_LastBeamBand[kBandShorts] = {0, 0, 0, 0, 0, 0, 0, 0};

namespace {

short S(int v) { return static_cast<short>(v); }

// Black counts of the rows (or columns) of a window clipped to the page. first is the window's first row
// (column); At() gives 0 outside it.
struct Counts {
  std::vector<short> v;
  int first = 0, width = 0;  // width: the window's extent across (columns for rows, rows for columns)
  bool ok = false;
  int At(int i) const { return ok && i >= first && i < first + static_cast<int>(v.size()) ? v[i - first] : 0; }
  int Last() const { return first + static_cast<int>(v.size()); }
};
// Clips a window to the page; false when nothing of it is left.
bool ClipToPage(int& l, int& t, int& r, int& b) {
  l = std::clamp(l, 0, PageWidth()), r = std::clamp(r, 0, PageWidth());
  t = std::clamp(t, 0, PageHeight()), b = std::clamp(b, 0, PageHeight());
  return r > l && b > t;
}
Counts RowCounts(int l, int t, int r, int b) {
  Counts c;
  if (!ClipToPage(l, t, r, b)) return c;
  c.v.assign(b - t, 0);
  const short rc[4] = {S(l), S(t), S(r), S(b)};
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, c.v.data());
  c.first = t, c.width = r - l, c.ok = true;
  return c;
}
// The rows of {l, t, r, b} read along a slope: row y holds, for every column x, the pixel at y + the slope's rise
// from xRef to x (slope in 1/1024 of a row per column).
Counts RowCountsAlong(int l, int t, int r, int b, int xRef, int slope) {
  if (slope == 0) return RowCounts(l, t, r, b);
  Counts c;
  if (!ClipToPage(l, t, r, b)) return c;
  c.v.assign(b - t, 0);
  for (int x = l; x < r; ++x) {
    const int rise = (x - xRef) * slope;
    const int dy = rise >= 0 ? (rise + 512) / 1024 : -((-rise + 512) / 1024);
    for (int y = t; y < b; ++y) {
      const int py = y + dy;
      if (py < 0 || py >= PageHeight()) continue;
      c.v[y - t] = S(c.v[y - t] + RleBlackCount(S(x), S(x + 1), RleRow(S(py))));
    }
  }
  c.first = t, c.width = r - l, c.ok = true;
  return c;
}
Counts ColumnCounts(int l, int t, int r, int b) {
  Counts c;
  if (!ClipToPage(l, t, r, b)) return c;
  c.v.assign(r - l, 0);
  const short rc[4] = {S(l), S(t), S(r), S(b)};
  short mn, mx, mean;
  ColumnProfile(rc, &mn, &mx, &mean, c.v.data());
  c.first = l, c.width = b - t, c.ok = true;
  return c;
}

int Interline(const StaveGeom* g) { return (*g)[SG_INTERLINE]; }

// A zone of solid rows, bottom exclusive.
struct Zone {
  int top, bottom;
  int H() const { return bottom - top; }
  int Mid() const { return (top + bottom) >> 1; }
};

// The run of rows above `threshold` through row y of the strip (y itself must pass).
Zone SolidRunAt(const Counts& c, int y, int threshold) {
  Zone z{y, y};
  if (c.At(y) <= threshold) return z;
  z.bottom = y + 1;
  while (z.top - 1 >= c.first && c.At(z.top - 1) > threshold) --z.top;
  while (z.bottom < c.Last() && c.At(z.bottom) > threshold) ++z.bottom;
  return z;
}

// The zone followed into the strip [x0, x1) around `from`: the start row searched as the stub tracer says.
bool FollowZone(int x0, int x1, const Zone& from, int I, Zone* out) {
  const int U = g_nDpiUnit;
  const int mid = from.Mid();
  const Counts c = RowCounts(x0, mid - I, x1, mid + I);
  if (!c.ok) return false;
  const int T = c.width - c.width / 4;
  int start = mid;
  if (from.H() >= I) {
    // The inner rows of a tall zone: the first solid one, else the middle.
    for (int y = from.top + from.H() / 4; y <= from.bottom - 1 - from.H() / 4; ++y)
      if (c.At(y) > T) {
        start = y;
        break;
      }
  }
  if (c.At(start) <= T) {
    bool found = false;
    for (int k = 1; k <= U && !found; ++k) {
      const bool up = c.At(start - k) > T, down = c.At(start + k) > T;
      if (up && down) {
        const Zone a = SolidRunAt(c, start - k, T), b = SolidRunAt(c, start + k, T);
        start = a.H() > b.H() ? start - k : start + k;
        found = true;
      } else if (up || down) {
        start = up ? start - k : start + k;
        found = true;
      }
    }
    if (!found) return false;
  }
  *out = SolidRunAt(c, start, T);
  return out->H() > 0;
}

// Rows fully black in [x0, x1) from y upward (downward): the last full row met, starting at y.
int FullUp(const Counts& c, int y) {
  int r = y;
  while (r - 1 >= c.first && c.At(r - 1) >= c.width) --r;
  return r;
}
int FullDown(const Counts& c, int y) {
  int r = y;
  while (r < c.Last() && c.At(r) >= c.width) ++r;
  return r;
}

// The vertical extent of a segment measured in the strip [x0, x1) from its old ends inwards by U/2.
bool Remeasure(int x0, int x1, int I, int U, int maxMove, int minHeight, int* top, int* bottom) {
  const Counts c = RowCounts(x0, *top - I / 2, x1, *bottom + I / 2);
  if (!c.ok || c.width <= 0) return false;
  const int a = *top + U / 2, b = *bottom - U / 2 - 1;
  if (c.At(a) < c.width || c.At(b) < c.width) return false;
  const int nt = FullUp(c, a), nb = FullDown(c, b);
  if (nb - nt <= minHeight || std::abs(nt - *top) >= maxMove || std::abs(nb - *bottom) >= maxMove) return false;
  *top = nt, *bottom = nb;
  return true;
}

// One walk of a band segment outward (dir -1 left, +1 right). seg = {x, top, x, bottom}. A step whose strip is not
// full is retried at half the length down to U, so the walk closes in on the beam's end; the exact end is then
// read column by column beyond the last position.
void WalkSegment(short seg[4], int dir, int s, int dyStep, int t, int I, int U) {
  int x = seg[0], top = seg[1], bottom = seg[3];
  const int s0 = s;
  for (int guard = 0; guard < PageWidth() && bottom - top > (t + 1) / 2;) {
    // (a) The columns around x must all reach three quarters of the window's maximum.
    const int half = std::max((s + 2) / 4, U);
    const Counts w = ColumnCounts(x - half, top - U + 1, x + half, bottom + U);
    if (!w.ok) break;
    // Columns standing out of the band by more than half a unit, no wider than a unit, are a stem crossing it:
    // the band's own columns are measured against the others, and the stem's pass.
    const int crossing = bottom - top + (U + 1) / 2, n = static_cast<int>(w.v.size());
    int mx = 0, all = 0;
    for (int i = 0; i < n;) {
      int j = i;
      while (j < n && w.v[j] > crossing) ++j;
      const bool stem = j > i && j - i <= U;
      for (int k = i; k < std::max(j, i + 1); ++k) {
        all = std::max<int>(all, w.v[k]);
        if (!stem) mx = std::max<int>(mx, w.v[k]);
      }
      i = std::max(j, i + 1);
    }
    if (mx == 0) mx = all;
    const int level = mx - (mx + 2) / 4;
    bool pass = mx > 0;
    for (int i = static_cast<int>(w.v.size()) - 1; i >= 0 && pass; --i)
      if (w.v[i] < level) pass = false;
    if (!pass) break;
    // (b) The segment moves to x with the extent measured there.
    seg[0] = seg[2] = S(x), seg[1] = S(top), seg[3] = S(bottom);
    // (c) The next strip's full rows from the predicted ends.
    const int x0 = dir < 0 ? x - s : x, x1 = dir < 0 ? x : x + s;
    const int move = dir < 0 ? -dyStep : dyStep;
    const Counts r = RowCounts(x0, top + move - I / 2, x1, bottom + move + I / 2);
    int pt = top + move + U, pb = bottom + move - U - 1;
    // A band no thicker than two units: the predicted rows pass each other inside it, and both are grown from.
    if (pt > pb) std::swap(pt, pb);
    const bool ok = r.ok && r.width >= s && (r.At(pt) >= r.width || r.At(pb) >= r.width);
    if (ok) {
      while (pt <= pb && r.At(pt) < r.width) ++pt;
      while (pb >= pt && r.At(pb) < r.width) --pb;
    }
    if (!ok || pt > pb) {
      if (s <= U) break;
      dyStep = dyStep * (s / 2) / s;
      s /= 2;
      continue;
    }
    int nt = FullUp(r, pt), nb = FullDown(r, pb);
    if (s >= 8 && nb - nt > (t + 2) / 3) {
      const int w2 = std::max((s + 2) / 4, U);
      int mt = nt, mb = nb;
      const int cx = dir < 0 ? x - s : x + s;
      if (Remeasure(cx - w2 / 2, cx - w2 / 2 + w2, I, 2 * U, 2 * U, 0, &mt, &mb)) nt = mt, nb = mb;
    }
    t = (t + (nb - nt)) / 2;
    top = nt, bottom = nb;
    x += dir * s;
    guard += s;
  }
  // The exact end beyond the last position, read outward column by column along the band's slope; a band that
  // runs on over the whole reach ends there.
  x = seg[0], top = seg[1], bottom = seg[3];
  const int h = bottom - top;
  const int threshold = h > t ? h - h / 4 : t - t / 4;
  const int span = std::max(s0, I) + 2 * U;
  const int rise = dir < 0 ? -dyStep : dyStep;  // rows per s columns outward
  auto countAt = [&](int k) {
    const int cx = dir < 0 ? x - 1 - k : x + k, off = s > 0 ? rise * (k + 1) / s : 0;
    const Counts c = ColumnCounts(cx, top + off, cx + 1, bottom + off);
    return c.ok ? static_cast<int>(c.v[0]) : -1;
  };
  int before = -1;
  for (int k = 0; k < span; ++k) {
    const int v = countAt(k);
    if (v < 0) return;
    if (before < 0) before = v;
    if (v < threshold || (v < h && before - v > threshold)) {
      const int end = dir < 0 ? x - k : x + k;
      const int off = s > 0 ? rise * k / s : 0;
      int mt = top + off, mb = bottom + off;
      const int m0 = dir < 0 ? end + U : end - 2 * U, m1 = dir < 0 ? end + 2 * U : end - U;
      seg[0] = seg[2] = S(end);
      seg[1] = S(mt), seg[3] = S(mb);
      if (Remeasure(m0, m1, I, U, 2 * U, (t + 1) / 2, &mt, &mb)) seg[1] = S(mt), seg[3] = S(mb);
      return;
    }
    before = v;
  }
  const int off = s > 0 ? rise * span / s : 0;
  seg[0] = seg[2] = S(dir < 0 ? x - span : x + span);
  seg[1] = S(top + off), seg[3] = S(bottom + off);
}

}  // namespace

int StemMeetsBand(const short stem[4], const short band[kBandShorts], int dy) {
  const int lx = band[BB_LX], rx = band[BB_RX];
  if (lx >= rx) return 0;
  const int U = g_nDpiUnit;
  const int m = (stem[0] + stem[2]) >> 1;
  const int top = band[BB_LTOP] + (band[BB_RTOP] - band[BB_LTOP]) * (m - lx) / (rx - lx);
  const int bottom = band[BB_LBOTTOM] + (band[BB_RBOTTOM] - band[BB_LBOTTOM]) * (m - lx) / (rx - lx);
  if (!(lx - U <= m && m < rx + U)) return 0;
  return stem[1] - dy < bottom + U && top - U < stem[3] + dy;
}

int BandHasStemsAtBothEnds(const short band[kBandShorts], const short* stemList, int from) {
  const int U = g_nDpiUnit, used = std::min<int>(stemList[RL_USED], kRectListFill);
  if (from < RL_ENTRIES) from = RL_ENTRIES;
  auto isStem = [&](int i, int x) {
    const short* e = stemList + i;
    if (e[1] < 0 || e[3] < 0 || !(e[0] < e[2] && e[1] < e[3])) return false;
    return std::abs(((e[0] + e[2]) >> 1) - x) <= 2 * U && StemMeetsBand(e, band, 4 * U);
  };
  int right = -1;
  for (int i = from; i + kRectEntryShorts <= used && stemList[i + 2] - U <= band[BB_RX]; i += kRectEntryShorts)
    if (isStem(i, band[BB_RX])) {
      right = i;
      break;
    }
  if (right < 0) return 0;
  for (int i = right; i >= RL_ENTRIES; i -= kRectEntryShorts)
    if (isStem(i, band[BB_LX])) return i != right;
  return 0;
}

int TraceBeamStub(int side, short* table, const short zone[3], const StaveGeom* geom) {
  const int I = Interline(geom), U = g_nDpiUnit;
  const int w = (I + 1) >> 1, x = zone[2];
  const Zone z0{zone[0], zone[1]};
  Zone z1, z2;
  const int s1l = side == 0 ? x - w : x, s1r = s1l + w;
  if (!FollowZone(s1l, s1r, z0, I, &z1)) return 0;
  const int s2l = side == 0 ? x - 2 * w : x + w, s2r = s2l + w;
  if (!FollowZone(s2l, s2r, z1, I, &z2)) return 0;
  Zone a0 = z0, a2 = z2;
  const int t = std::abs(2 * (z0.Mid() - z2.Mid())) < I / 2 ? I / 3 : I / 4;
  if (z0.H() <= t || z1.H() <= t || z2.H() <= t) return 0;
  const int h0 = z0.H(), h1 = z1.H(), h2 = z2.H();
  const int a = std::abs(h1 - h0), b = std::abs(h2 - h0), c = std::abs(h2 - h1);
  const int k = std::abs(z2.top + z2.bottom - 2 * (z1.top + z1.bottom) + z0.top + z0.bottom);
  const bool bottomsInLine = std::abs(z2.bottom - 2 * z1.bottom + z0.bottom) < U;
  const bool topsInLine = std::abs(z2.top - 2 * z1.top + z0.top) < U;
  if (a < U && b < U && c < U && k < 2 * U) {
    // the zones stand
  } else if (a > U && b > U && c < U) {
    if (bottomsInLine)
      a0.top = z0.bottom - h2;
    else if (topsInLine)
      a0.bottom = z0.top + h2;
    else
      return 0;
  } else if (a < U && b > U && c > U) {
    if (bottomsInLine)
      a2.top = z2.bottom - h0;
    else if (topsInLine)
      a2.bottom = z2.top + h0;
    else
      return 0;
  }
  const int n = table[0] - 1;
  if (1 + 6 * (n + 1) > kSideTableShorts) return 0;
  short* e = table + 1 + 6 * n;
  const int outer = side == 0 ? s2l : s2r;
  if (side == 1) {
    e[SE_LTOP] = S(a0.top), e[SE_LBOTTOM] = S(a0.bottom), e[SE_LX] = S(x);
    e[SE_RTOP] = S(a2.top), e[SE_RBOTTOM] = S(a2.bottom), e[SE_RX] = S(outer);
  } else {
    e[SE_LTOP] = S(a2.top), e[SE_LBOTTOM] = S(a2.bottom), e[SE_LX] = S(outer);
    e[SE_RTOP] = S(a0.top), e[SE_RBOTTOM] = S(a0.bottom), e[SE_RX] = S(x);
  }
  table[0] = S(table[0] + 1);
  return 1;
}

int ScanStemEndStrip(short* table, int side, int end, const short edgeRect[4], short* profile, const StaveGeom* geom) {
  (void)profile;
  const int I = Interline(geom);
  const int x = side == 0 ? edgeRect[0] - (I >> 2) : edgeRect[0] + (I >> 2);
  const int sl = side == 0 ? x - (I >> 1) : x, sr = sl + (I >> 1);
  const int outer = side == 0 ? sl : sr;
  const Counts c = RowCounts(sl, edgeRect[1] - (I >> 1), sr, edgeRect[3] + (I >> 1));
  if (!c.ok) return 0;
  const int W = c.width, T = W - (W + 4) / 8, loose = W - (W + 2) / 4;
  const int stripMid = (c.first + c.Last()) >> 1;
  auto entryMid = [&]() {
    const short* e = table + 1;
    return (e[SE_LTOP] + e[SE_LBOTTOM]) >> 1;
  };
  if (end == 0) {
    for (int y = c.first; y < c.Last();) {
      if (c.At(y) <= T) {
        ++y;
        continue;
      }
      Zone z = SolidRunAt(c, y, T);
      y = z.bottom;
      if (z.H() < I / 3) continue;
      const short zone[3] = {S(z.top), S(z.bottom), S(outer)};
      if (TraceBeamStub(side, table, zone, geom)) {
        if (entryMid() > stripMid) table[0] = 1;
        return 0;
      }
    }
    return 0;
  }
  for (int y = c.Last() - 1; y >= c.first;) {
    if (c.At(y) <= T) {
      --y;
      continue;
    }
    Zone z = SolidRunAt(c, y, T);
    y = z.top - 1;
    if (z.H() >= I / 4 && z.H() < I / 3) {
      while (z.top - 1 >= c.first && c.At(z.top - 1) > loose) --z.top;
      int b = z.bottom;
      while (b < c.Last() && c.At(b) > loose) ++b;
      if (b < c.Last()) z.bottom = b;
      y = z.top - 1;
    }
    if (z.H() < I / 3) continue;
    const short zone[3] = {S(z.top), S(z.bottom), S(outer)};
    if (TraceBeamStub(side, table, zone, geom)) {
      if (entryMid() < stripMid)
        table[0] = 1;
      else
        return 0;
    }
  }
  return 0;
}

void TraceBeamBand(int I, short left[4], short right[4], short* profile, const StaveGeom* geom) {
  (void)profile;
  (void)geom;
  const int U = g_nDpiUnit;
  const int sw = (I + 2) / 4;
  for (short* seg : {left, right}) {
    int top = seg[1], bottom = seg[3];
    const int x0 = seg == left ? seg[0] : seg[0] - sw;
    if (Remeasure(x0, x0 + sw, I, U, U, I / 4, &top, &bottom)) seg[1] = S(top), seg[3] = S(bottom);
  }
  auto params = [&](int maxStep, int* s, int* dy, int* t) {
    const int hL = left[3] - left[1], hR = right[3] - right[1];
    const int len = std::max(1, right[0] - left[0]);
    const int D = (right[1] - left[1]) + (right[3] - left[3]);
    const int h = (std::abs(D) + 1) >> 1;
    *t = (hL + hR + 1) >> 1;
    *s = h == 0 ? maxStep : std::min(maxStep, ((len * *t / h) + 2) >> 2);
    *s = std::max(*s, 1);
    *dy = ((D >> 1) * *s) / len;
  };
  int s, dy, t;
  params(2 * std::max(1, right[0] - left[0]), &s, &dy, &t);
  WalkSegment(left, -1, s, dy, t, I, U);
  params(8 * U, &s, &dy, &t);
  WalkSegment(right, +1, s, dy, t, I, U);
}

int FindStemEnd(short bandOut[kBandShorts], short* stemList, short* profile, const StaveGeom* geom) {
  const int cur = stemList[RL_CURRENT];
  if (cur < RL_ENTRIES || cur + kRectEntryShorts > stemList[RL_USED]) return 0;
  const short* e = stemList + cur;
  const int I = Interline(geom), U = g_nDpiUnit;
  if (StemMeetsBand(e, g_LastBeamBand, 0)) return 0;
  if (e[0] - 2 * U < 0 || e[1] - 2 * U < 0 || e[2] + 2 * U > PageWidth() || e[3] + 2 * U > PageHeight()) return 0;
  short tables[4][kSideTableShorts];  // top-left, top-right, bottom-left, bottom-right
  for (auto& t : tables) {
    std::memset(t, 0, sizeof(t));
    t[0] = 1;
  }
  const int mid = (e[1] + e[3]) >> 1;
  const short strips[4][4] = {
      {e[0], e[1], e[0], S(mid)}, {e[2], e[1], e[2], S(mid)}, {e[0], S(mid), e[0], e[3]}, {e[2], S(mid), e[2], e[3]}};
  for (int k = 0; k < 4; ++k) ScanStemEndStrip(tables[k], k & 1, k >> 1, strips[k], profile, geom);
  short bands[4][kBandShorts];
  bool has[4];
  for (int k = 0; k < 4; ++k) {
    has[k] = tables[k][0] > 1;
    if (!has[k]) continue;
    if (profile) profile[0] = 1;
    const short* en = tables[k] + 1;
    short L[4] = {en[SE_LX], en[SE_LTOP], en[SE_LX], en[SE_LBOTTOM]};
    short R[4] = {en[SE_RX], en[SE_RTOP], en[SE_RX], en[SE_RBOTTOM]};
    if (L[0] < R[0]) TraceBeamBand(I, L, R, profile, geom);
    std::memcpy(bands[k], L, sizeof(L));
    std::memcpy(bands[k] + 4, R, sizeof(R));
  }
  auto length = [&](int k) { return bands[k][BB_RX] - bands[k][BB_LX]; };
  // The side of each end, then the end.
  int endSide[2] = {-1, -1};
  for (int end = 0; end < 2; ++end) {
    const int l = 2 * end, r = 2 * end + 1;
    if (has[l] && has[r])
      endSide[end] = length(l) < length(r) ? r : l;
    else if (has[l] || has[r])
      endSide[end] = has[l] ? l : r;
  }
  int chosen, result;
  if (endSide[0] >= 0 && (endSide[1] < 0 || length(endSide[0]) >= length(endSide[1])))
    chosen = endSide[0], result = 1;
  else if (endSide[1] >= 0)
    chosen = endSide[1], result = 2;
  else
    return 0;
  std::memcpy(g_LastBeamBand, bands[chosen], sizeof(g_LastBeamBand));
  const int d = length(chosen);
  if (d > I && (d > 4 * I || BandHasStemsAtBothEnds(bands[chosen], stemList, cur))) {
    std::memcpy(bandOut, bands[chosen], kBandShorts * sizeof(short));
    return result;
  }
  return 0;
}

int CountBeamsAtStemEnd(int side, int end, short rect[4], const short* positions, short* profile, const StaveGeom* geom,
                        int slope) {
  (void)profile;
  const int I = Interline(geom), U = g_nDpiUnit;
  const int widen = (I + 4) / 8 + (I + 1) / 2;
  const int l = side == 0 ? rect[0] - widen : rect[0], r = side == 0 ? rect[2] : rect[2] + widen;
  const int mid = (rect[1] + rect[3]) >> 1;
  const int t = end == 1 ? rect[1] - U : mid - (I + 1) / 2, b = end == 1 ? mid + (I + 1) / 2 : rect[3] + U;
  const Counts c = RowCountsAlong(l, t, r, b, (rect[0] + rect[2]) >> 1, slope);
  if (!c.ok) return 0;
  const int W = c.width, T = W - (W + 8) / 16 - (W + 4) / 8;
  // The runs of black rows, from the stem end inward, as {near edge, far edge} distances... kept in rows.
  std::vector<Zone> runs;
  if (end == 1) {
    for (int y = c.first; y < c.Last();) {
      if (c.At(y) <= T) {
        ++y;
        continue;
      }
      Zone z = SolidRunAt(c, y, T);
      y = z.bottom;
      if (z.H() >= I / 3) runs.push_back(z);
    }
  } else {
    for (int y = c.Last() - 1; y >= c.first;) {
      if (c.At(y) <= T) {
        --y;
        continue;
      }
      Zone z = SolidRunAt(c, y, T);
      y = z.top - 1;
      if (z.H() >= I / 3) runs.push_back(z);
    }
  }
  if (runs.empty()) return 0;
  const int stemEnd = end == 1 ? rect[1] : rect[3];
  auto nearEdge = [&](const Zone& z) { return end == 1 ? z.top : z.bottom; };
  auto farEdge = [&](const Zone& z) { return end == 1 ? z.bottom : z.top; };
  if (std::abs(nearEdge(runs[0]) - stemEnd) > 2 * I) return 0;
  // At the bottom end, a first run some way up the stem that is barely parted from black rows below it is the top
  // of a shape at the stem's end (a head, a stroke), not a beam.
  if (end == 2 && stemEnd - nearEdge(runs[0]) > I) {
    int y = nearEdge(runs[0]);
    const int stop = std::min(stemEnd, c.Last());
    while (y < stop && c.At(y) <= T) ++y;
    const int gap = y - nearEdge(runs[0]);
    if (y < stop && gap < (U + 1) / 2 && gap <= U) return 0;
  }
  (end == 1 ? rect[1] : rect[3]) = S(nearEdge(runs[0]));
  const int unit = (I + 2) / 4 + (I + 1) / 2;
  int count = 0, lastFar = nearEdge(runs[0]), prevThick = 0;
  auto onStaffLine = [&](const Zone& z) {
    for (int k = kTopLineIndex; k <= kBottomLineIndex; ++k)
      if (positions[k] >= z.top && positions[k] < z.bottom) return true;
    return false;
  };
  // A beam that touches a staff line runs into it: the line's rows are no part of the beam's thickness.
  const int lineThickness = (*geom)[SG_LINE_BLACK] / 5;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Zone& z = runs[i];
    int h = z.H();
    int added = 1;
    int inner = h;  // the part that may hold further beams (the lower part of a split run)
    if (i > 0) {
      if (std::abs(nearEdge(z) - lastFar) >= I - I / 4) break;
      const bool onLine = onStaffLine(z);
      if (h < I / 2 - I / 8 && onLine) break;
      if (onLine && h - lineThickness >= prevThick) h -= lineThickness;
      if (std::abs(h - prevThick) < (3 * prevThick) / 4) {
        added = 1;
      } else if (std::abs(h - 2 * prevThick) < (3 * prevThick) / 4) {
        added = 2;
        inner = h / 2;
      } else {
        break;
      }
    }
    if (added == 1 && h >= I + (I + 2) / 4) {
      added = 2;
      inner = h - (h / 2 + U / 2);
    }
    if (inner >= I) {
      const int n = (inner + I / 4) / unit;
      if (n > 1) added += n - 1;
    }
    count += added;
    prevThick = added > 1 ? h / added : h;
    lastFar = farEdge(z);
  }
  (end == 1 ? rect[3] : rect[1]) = S(lastFar);
  return count;
}
