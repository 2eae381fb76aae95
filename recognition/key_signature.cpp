#include "recognition/key_signature.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pageinput/rle.h"

namespace {

short S(int v) { return static_cast<short>(v); }

TimeSignatureAtFn s_timeSignatureAt = nullptr;

int TimeSignatureAt(const short box[4], const RecogWorkArea* ctx, const StaveGeomRefs* refs) {
  return s_timeSignatureAt ? s_timeSignatureAt(box, ctx, refs) : 0;
}

constexpr int kSharpMark = 16;
constexpr int kFlatMark = 1;

// Steps of the 1st .. 7th sharp and flat by clef kind: 1 treble, 2 bass, 3 C clef on the second line (mezzo-soprano),
// 4 on the third (alto), 5 on the fourth (tenor).
const unsigned char kSharpSteps[5][kKeyAccidentals] = {{136, 133, 137, 134, 131, 135, 132},
                                                       {134, 131, 135, 132, 129, 133, 130},
                                                       {133, 130, 134, 131, 135, 132, 136},
                                                       {135, 132, 136, 133, 137, 134, 131},
                                                       {130, 134, 131, 135, 132, 136, 133}};
const unsigned char kFlatSteps[5][kKeyAccidentals] = {{132, 135, 131, 134, 130, 133, 136},
                                                      {130, 133, 129, 132, 128, 131, 134},
                                                      {129, 132, 128, 131, 134, 137, 133},
                                                      {131, 134, 130, 133, 129, 132, 128},
                                                      {133, 136, 132, 135, 131, 134, 130}};

struct Lines {
  int y[6];  // y[1..5] lines 1..5
  int h;
};
Lines LinesAt(int x) {
  Lines l;
  StaveLinesAt(x, l.y);
  l.h = l.y[5] - l.y[1];
  return l;
}

struct Prof {
  short* p;
  int n = 0;
  short mn = 0, mx = 0, mean = 0;
};
Prof Columns(short* buf, int l, int t, int r, int b) {
  Prof pr{buf};
  short rc[4];
  if (SetClippedRect(rc, l, t, r, b)) {
    ColumnProfile(rc, &pr.mn, &pr.mx, &pr.mean, buf);
    pr.n = rc[2] - rc[0];
  }
  return pr;
}
Prof Rows(short* buf, int l, int t, int r, int b) {
  Prof pr{buf};
  short rc[4];
  if (SetClippedRect(rc, l, t, r, b)) {
    RowProfile(rc, &pr.mn, &pr.mx, &pr.mean, buf);
    pr.n = rc[3] - rc[1];
  }
  return pr;
}
int At(const Prof& p, int i) { return i >= 0 && i < p.n ? p.p[i] : 0; }

// Width of the run around index i of values above (or at least, with `atLeast`) the threshold; its first and last
// index in *pFirst and *pLast. 0 when the value at i does not qualify.
int RunAround(const Prof& p, int i, int th, bool atLeast, int* pFirst = nullptr, int* pLast = nullptr) {
  auto ok = [&](int k) { return k >= 0 && k < p.n && (atLeast ? p.p[k] >= th : p.p[k] > th); };
  if (!ok(i)) {
    if (pFirst) *pFirst = i, *pLast = i - 1;
    return 0;
  }
  int a = i, b = i;
  while (ok(a - 1)) --a;
  while (ok(b + 1)) ++b;
  if (pFirst) *pFirst = a, *pLast = b;
  return b - a + 1;
}

int PageRightLimit() { return RecogPageWidth() - g_nDpiUnit; }

}  // namespace

void SetTimeSignatureTest(TimeSignatureAtFn fn) { s_timeSignatureAt = fn; }

const unsigned char* KeyStepRow(int clefType, int sharps) {
  if (clefType < 1 || clefType > 5) return nullptr;
  return sharps ? kSharpSteps[clefType - 1] : kFlatSteps[clefType - 1];
}

int StepYAt(int s, int x) {
  const Lines l = LinesAt(x);
  int shift = 0;
  while (s < 128) s += 8, shift += l.h;
  while (s > 136) s -= 8, shift -= l.h;
  const int k = (136 - s) / 2 + 1;  // the line at or above the step
  const int y = (s % 2 == 0) ? l.y[k] : (l.y[k] + l.y[k + 1]) >> 1;
  return y + shift;
}

int FindFirstPeak(const short* p, int n, int value, int slack) {
  int best = -1;
  for (int i = 0; i < n; ++i) {
    if (p[i] == value) return i;
    if (p[i] > value - slack && (best < 0 || p[i] > p[best])) best = i;
    if (best >= 0 && p[i] < p[best] && p[i] < value - 2 * slack) return best;
  }
  return best < 0 ? 0 : best;
}

int RangeMinimum(const short* p, int from, int to) {
  if (from >= to) return p[from];
  int m = p[from];
  for (int i = from + 1; i < to; ++i) m = std::min<int>(m, p[i]);
  return m;
}

int HasSingleFall(const short* p, int n) {
  int falls = 0;
  bool falling = false;
  for (int i = 1; i < n; ++i) {
    if (p[i] < p[i - 1]) {
      if (!falling) ++falls;
      falling = true;
    } else if (p[i] > p[i - 1]) {
      falling = false;
    }
  }
  return falls <= 1;
}

int IsNonIncreasing(const short* p, int n) {
  for (int i = 1; i < n; ++i)
    if (p[i] > p[i - 1]) return 0;
  return 1;
}

int CountZeroEntries(const short rc[4], const short* p) {
  int n = 0;
  for (int i = 0; i < rc[3] - rc[1]; ++i) n += p[i] == 0;
  return n;
}

namespace {

// The points of a sharp's two strokes in one half of its rectangle.
int SharpHalfPoints(const Prof& p, int n, bool upper, int* pL, int* pR) {
  if (!(p.mn < p.mean - 1 && p.mean + 1 < p.mx)) return -1;
  int l = 0, r = n;
  for (int i = 0; i < n; ++i)
    if (At(p, i) > At(p, l)) l = i;
  for (int i = n; i < 2 * n; ++i)
    if (At(p, i) > At(p, r)) r = i;
  *pL = l, *pR = r;
  const int vl = At(p, l), vr = At(p, r);
  int points = 0;
  if (upper ? (vl <= vr + 2 && 2 * vl >= vr) : (vl >= vr && 2 * vr >= vl)) points += 5;
  if (n / 4 <= l && l <= n - n / 4 + 1) points += 2;
  if (n + n / 4 <= r && r <= 2 * n - n / 4) points += 2;
  int a, b;
  const int thL = upper ? (p.mean + p.mx) / 2 : p.mean;
  const int wl = RunAround(p, l, thL, !upper, &a, &b);
  if (wl > 0) {
    if (wl <= n / 4 + 4) points += 1;
    if (wl <= n / 8 + 4) points += 1;
    if (a >= n / 8) points += 2;
  }
  const int thR = upper ? (p.mean + p.mx) / 2 : p.mean;
  const int wr = RunAround(p, r, thR, true, &a, &b);
  if (wr > 0) {
    if (wr <= n / 4 + 4) points += 1;
    if (wr <= n / 8 + 4) points += 1;
    if (b <= 2 * n - n / 8) points += 2;
  }
  return points;
}

int ScoreSharpShape(short box[4], int left, int top, int right, int bottom, int e, int n, int c, int h, short* buf) {
  int points = 0, pl1, pr1, pl2, pr2;
  const int up = SharpHalfPoints(Columns(buf, left, top, right, e), n, true, &pl1, &pr1);
  if (up < 0) return 0;
  const int low = SharpHalfPoints(Columns(buf, left, e, right, bottom), n, false, &pl2, &pr2);
  if (low < 0) return 0;
  points = up + low;
  const Prof mid = Columns(buf, left + std::max(pl1, pl2), e - (c >> 2), left + std::min(pr1, pr2), e + (c >> 2));
  if (mid.n > 0) {
    if (mid.mn + mid.mx / 8 < mid.mx) points += 2;
    int below = 0;
    for (int i = 0; i < mid.n; ++i) below += mid.p[i] < mid.mean;
    if (2 * below >= mid.n) points += 2;
  }
  const Prof rows = Rows(buf, left, top, right, bottom);
  const int h8 = h / 8;
  if (std::max({At(rows, c - h8 - 1), At(rows, c - h8), At(rows, c - h8 + 1)}) > rows.mean) points += 2;
  if (std::max({At(rows, c + h8 - 1), At(rows, c + h8), At(rows, c + h8 + 1)}) > rows.mean) points += 2;
  if (points <= 28) return 0;
  box[0] = S(left), box[1] = S(top), box[2] = S(right), box[3] = S(bottom);
  return (points - 28) * 1000 / 24;
}

// Left and right edge of one band of a sharp around its first stroke at index c of the band profile.
bool SharpBandEdges(const Prof& p, int c, bool even, bool lower, int* pLeft, int* pRight) {
  if (!(p.mn < p.mean - 1 || p.mean + 1 < p.mx)) return false;
  const int m = RangeMinimum(p.p, 0, std::min(c, p.n - 1));
  int steps = 0;
  while (steps < c && At(p, c - steps) > (m + p.mean) / 2) ++steps;
  *pLeft = steps;
  const int m2 = RangeMinimum(p.p, std::min(c, p.n - 1), std::min(2 * c, p.n));
  int T = even ? (m2 + p.mean) / 2 : (3 * m2 + p.mean) / 4;
  if (T == 0) T = 1;
  steps = 0;
  while (c + steps < p.n && (lower ? At(p, c + steps) >= T : At(p, c + steps) > T)) ++steps;
  *pRight = steps;
  return true;
}

}  // namespace

int MatchSharps(short box[4], int s, short* buf) {
  const int x = (box[0] + box[2]) >> 1;
  const Lines l = LinesAt(x);
  const int h = l.h, e = StepYAt(s, x), c = 2 * h / 5;
  const int left = box[0];
  int clip = -1;
  Prof p = Columns(buf, left, l.y[1], box[2], l.y[5]);
  if (p.n <= 0) return 0;
  if (p.mn == 0) {
    int u0 = 0;
    while (u0 < p.n && p.p[u0] != 0) ++u0;
    if (left - 2 + u0 > 0) clip = left - 2 + u0;
  } else if (p.mx > h - 3) {
    const int t = FindFirstPeak(p.p, p.n, p.mx, 4);
    if (t > 2) clip = left + t - 2;
  }
  p = Columns(buf, left, e - c, box[2], e + c);
  if (p.n <= 0 || !(p.mn < p.mean - 2 && p.mean + 2 < p.mx)) return 0;
  const int w = left + FindFirstPeak(p.p, p.n, p.mx, 7);
  const int R = clip >= 0 ? clip : w + c;
  int lu, ru, ll, rl;
  if (!SharpBandEdges(Columns(buf, w - c, e - h / 4, R, e), c, s % 2 == 0, false, &lu, &ru)) return 0;
  if (!SharpBandEdges(Columns(buf, w - c, e, R, e + h / 4), c, s % 2 == 0, true, &ll, &rl)) return 0;
  const int leftU = w - lu, rightU = w + ru, leftL = w - ll, rightL = w + rl;
  int sl = std::max(leftU, leftL), sr = std::min(rightU, rightL);
  const int d = std::abs(rightL - rightU);
  int trim = 0;
  if (d < 3) sr += d, trim = d;
  const int width = sr - sl;
  if (width < (c >> 4) + (c >> 3) + (c >> 2) || width > 2 * c || ((sl + sr) >> 1) < box[0]) return 0;
  if (l.y[5] - (e + c) >= (h >> 3)) {
    const int bh = l.y[5] - (e + c);
    if (Columns(buf, sl, e + c, sr, l.y[5]).mx >= (bh >> 2) + (bh >> 1)) return 0;
  }
  if ((e - c) - l.y[1] >= (h >> 3)) {
    const int bh = (e - c) - l.y[1];
    if (Columns(buf, sl, l.y[1], sr, e - c).mx >= (bh >> 2) + (bh >> 1)) return 0;
  }
  p = Columns(buf, sl, e - c, sr, e + c);
  if (p.n <= 0 || HasSingleFall(p.p, std::min(sr - trim - sl, p.n))) return 0;
  return ScoreSharpShape(box, sl, e - c, sr, e + c, e, (sr - sl) >> 1, c, h, buf);
}

namespace {

int ScoreFlatShape(short box[4], int l, int t, int r, int b, int e, int h, short* buf) {
  const int W = r - l;
  int points = 0;
  const int Wp = W - W / 4;
  Prof p = Columns(buf, l, t - h / 4, r - W / 4, t);
  bool stemSeen = false;
  int stemAbove = 0;
  if (p.n > 0) {
    const int f = FindFirstPeak(p.p, p.n, p.mx, 3);
    const int limit = Wp - h / 16 - h / 8;
    if (f < limit || (limit <= 4 && f <= 4)) {
      if (At(p, f) > p.mean + 1) {
        stemSeen = true;
        points += At(p, f) >= h / 16 ? 4 : 2;
        stemAbove = RunAround(p, f, (p.mx + p.mean) / 2, true);
        if (stemAbove >= Wp / 8 && stemAbove <= Wp / 2) points += 2;
      } else {
        points += 2;
      }
    }
  }
  p = Columns(buf, l, t, r, b);
  if (p.n > 0) {
    const int pk = FindFirstPeak(p.p, p.n, p.mx, 1);
    if (pk <= W / 4) points += 3;
    const int sw = RunAround(p, pk, p.mean, false);
    if (sw >= W / 8 && sw <= W / 4 + W / 8) points += 2;
    if (stemSeen && sw > 0 && stemAbove > 0 && sw <= 2 * stemAbove && stemAbove <= 2 * sw) points += 2;
    const int from = W / 2 + W / 8, count = W / 2 - W / 8;
    if (from + count <= p.n && IsNonIncreasing(p.p + from, count)) points += 2;
  }
  p = Columns(buf, (l + r) >> 1, t, r, b);
  if (p.n > 0 && (((p.mx + p.mean) / 2) & ~1) >= ((b - t) & ~1)) points += 1;
  auto narrowRows = [&](const Prof& q) {
    int k = 0;
    for (int i = 0; i < q.n; ++i) k += q.p[i] < W / 2;
    return k;
  };
  const Prof upper = Rows(buf, l, t, r, e);
  const int nu = narrowRows(upper), upperMean = upper.mean;
  if (upper.n > 0 && 4 * nu >= upper.n && 4 * nu <= 3 * upper.n) points += 1;
  const Prof lower = Rows(buf, l, e, r, b);
  const int nl = narrowRows(lower), lowerMean = lower.mean;
  if (lower.n > 0 && 4 * nl >= lower.n && 4 * nl <= 3 * lower.n) points += 1;
  const Prof above = Rows(buf, l, t - h / 4, r, t);
  if (above.n > 0 && 2 * narrowRows(above) >= above.n) points += 1;
  if (above.n > 0 && 2 * above.mean < upperMean + lowerMean) points += 2;
  if (points < 15) return 0;
  box[0] = S(l), box[1] = S(t), box[2] = S(r), box[3] = S(b);
  return (points - 14) * 1000 / 7;
}

}  // namespace

int MatchFlats(short box[4], int s, short* buf) {
  const int x = (box[0] + box[2]) >> 1;
  const Lines l = LinesAt(x);
  const int h = l.h;
  box[0] = S(box[0] - g_nDpiUnit);
  const int e = StepYAt(s, x);
  const int left = box[0];
  int clip = -1;
  Prof p = Columns(buf, left, l.y[1], box[2], l.y[5]);
  if (p.n <= 0) return 0;
  if (p.mx > h - 3) {
    const int c = left + FindFirstPeak(p.p, p.n, p.mx, 4) - 2;
    if (c > 0) clip = c;
  }
  p = Columns(buf, left, e - h / 4, box[2], e + h / 4);
  if (p.n <= 0) return 0;
  int j = FindFirstPeak(p.p, p.n, p.mx, h >> 3);
  while (j > 0 && At(p, j) >= p.mean) --j;
  const int l2 = left + j + 1;
  int r2 = l2 + (h >> 1) + (h >> 3);
  if (clip >= 0 && clip < r2) r2 = clip;
  p = Columns(buf, l2, e - h / 8, r2, e + h / 8);
  if (p.n <= 0 || !(p.mn + 1 < p.mean && p.mean < p.mx - 1)) return 0;
  int i = h >> 3;
  while (i < p.n && At(p, i) > (p.mn + p.mean) / 2) ++i;
  if (i == (h >> 3) || i < (h >> 4) || i > (h >> 2) + (h >> 3)) return 0;
  if (Columns(buf, l2, e - h / 4, l2 + i, e + h / 4).mx <= (h >> 2)) return 0;
  const int middle = (l2 + l2 + i) >> 1;
  if (l.y[5] - (e + h / 4) >= h / 4) {
    const int bh = l.y[5] - (e + h / 4);
    if (4 * Columns(buf, l2, e + h / 4, middle, l.y[5]).mx >= 3 * bh) return 0;
  }
  if ((e - h / 2) - l.y[1] >= h / 4) {
    const int bh = (e - h / 2) - l.y[1];
    if (4 * Columns(buf, l2, l.y[1], middle, e - h / 2).mx >= 3 * bh) return 0;
  }
  return ScoreFlatShape(box, l2, e - h / 4, l2 + i, e + h / 4, e, h, buf);
}

int ReadKeyAccidentals(short boxes[kKeyBoxes][4], const unsigned char* row, int octaveRetry, const StaveGeomRefs* refs,
                       const RecogWorkArea* ctx) {
  const StaveGeom& g = *refs->pCurrent;
  const int h = g.Node(0)[5] - g.Node(0)[1];
  const int c1 = (h + 2) >> 2, unit = g_nDpiUnit;
  const bool sharps = boxes[0][1] == kSharpMark;
  short* buf = ctx->pProfileBuffer;
  const int startX = boxes[0][0];
  boxes[0][2] = S(std::min(boxes[0][0] + ((h + 1) >> 1) + c1, PageRightLimit()));
  auto match = [&](short* box, int step, bool retry) {
    short keep[4];
    std::memcpy(keep, box, sizeof keep);
    int r = sharps ? MatchSharps(box, step, buf) : MatchFlats(box, step, buf);
    if (!r && retry && (step <= 130 || step >= 134)) {
      std::memcpy(box, keep, sizeof keep);
      r = sharps ? MatchSharps(box, step <= 130 ? step + 7 : step - 7, buf)
                 : MatchFlats(box, step <= 130 ? step + 7 : step - 7, buf);
    }
    return r != 0;
  };
  // The first accidental, then the walk again from just left of it.
  if (!match(boxes[0], row[0], octaveRetry)) return 0;
  if (!sharps && TimeSignatureAt(boxes[0], ctx, refs)) return 0;
  boxes[0][0] = S(boxes[0][0] - unit);
  boxes[0][2] = boxes[0][0];
  int count = 0;
  for (int i = 0; i < kKeyAccidentals; ++i) {
    short* box = boxes[i];
    box[2] = S(std::min(box[2] + ((h + 4) >> 3) + c1, PageRightLimit()));
    // The seventh flat stands an octave below the row on the G and F clefs, where engravers keep it inside the
    // stave.
    const bool retry = octaveRetry || (!sharps && i == kKeyAccidentals - 1);
    if (!match(box, row[i], retry)) break;
    const int prevLeft = i == 0 ? startX : boxes[i - 1][0];
    if (i == 0 && box[0] - startX > (h >> 3) + (h >> 1)) return 0;
    if (i > 0 && box[0] - prevLeft > ((h + 8) >> 4) + ((h + 16) >> 5) + ((h + 32) >> 6) + ((h + 4) >> 3) + c1) break;
    if (box[0] - prevLeft > (h >> 2) && TimeSignatureAt(box, ctx, refs)) break;
    count = i + 1;
    boxes[i + 1][0] = boxes[i + 1][2] = box[2];
  }
  return count;
}

int MatchKeySignature(int afterClef, int clefType, short boxes[kKeyBoxes][4], const StaveGeomRefs* refs,
                      const RecogWorkArea* ctx) {
  const unsigned char* sharpRow = KeyStepRow(clefType, 1);
  const unsigned char* flatRow = KeyStepRow(clefType, 0);
  if (!sharpRow || !refs || !refs->pCurrent) return 0;
  const int unit = g_nDpiUnit;
  const int x = boxes[0][2];
  short sb[kKeyBoxes][4], fb[kKeyBoxes][4];
  std::memcpy(sb, boxes, sizeof sb);
  std::memcpy(fb, boxes, sizeof fb);
  sb[0][0] = sb[0][2] = fb[0][0] = fb[0][2] = S(x);
  sb[0][1] = kSharpMark;
  fb[0][1] = kFlatMark;
  if (afterClef) {
    if (clefType == 1) sb[0][0] = sb[0][2] = S(x - unit);
    // Every C clef's box ends on its arms: the flat matcher, which looks a unit left of where it is sent, would take
    // them for a flat's stem.
    if (clefType == 1 || clefType >= 3) fb[0][0] = fb[0][2] = S(x + unit);
  }
  const int retry = clefType >= 3;  // the C clefs may stand an octave off the table
  int nS = ReadKeyAccidentals(sb, sharpRow, retry, refs, ctx);
  int nF = ReadKeyAccidentals(fb, flatRow, retry, refs, ctx);
  if (nS && nF) {
    if (sb[0][0] < fb[0][0] + unit) {
      nF = 0;
    } else {
      nS = 0;
    }
  }
  if (nS > nF) {
    std::memcpy(boxes, sb, sizeof sb);
    return nS + kKeySharps;
  }
  if (nF > nS) {
    std::memcpy(boxes, fb, sizeof fb);
    return nF + kKeyFlats;
  }
  return 0;
}

namespace {

// The nearest vertical step to y among the line and space positions around the stave, and its distance.
int NearestStep(const Lines& l, int y, int* pDist) {
  const int* L = l.y;
  struct Cand {
    int step, y;
  } cands[16];
  int n = 0;
  cands[n++] = {138, 2 * L[1] - L[2]};
  cands[n++] = {137, L[1] - ((L[2] - L[1]) >> 1)};
  for (int k = 1; k <= 4; ++k) {
    cands[n++] = {136 - 2 * (k - 1), L[k]};
    cands[n++] = {135 - 2 * (k - 1), (L[k] + L[k + 1]) >> 1};
  }
  cands[n++] = {128, L[5]};
  cands[n++] = {127, L[5] + ((L[5] - L[4]) >> 1)};
  cands[n++] = {126, 2 * L[5] - L[4]};
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (std::abs(cands[i].y - y) < std::abs(cands[best].y - y)) best = i;
  *pDist = std::abs(cands[best].y - y);
  return cands[best].step;
}

// A further natural right of the box around row y: its box, or false.
bool NextNatural(short box[4], int y, int h, int unit, int lineThickness, short* buf) {
  short win[4];
  const int grow = h / 2 - (h + 8) / 16;
  if (!SetClippedRect(win, box[2] + 1, y - grow, box[2] + 1 + h / 2, y + grow)) return false;
  Prof p = Columns(buf, win[0], win[1], win[2], win[3]);
  int i = 0;
  while (i < p.n && p.p[i] <= h / 4) ++i;
  if (i >= p.n) return false;
  int a0 = i, runMax = 0;
  // The first stroke: from its first column above h/4 while the columns stay above three quarters of the running
  // maximum (the natural's bars between its strokes, over the stave lines, can still be above h/4).
  while (i < p.n && 4 * p.p[i] > 3 * std::max<int>(runMax, p.p[i])) runMax = std::max<int>(runMax, p.p[i]), ++i;
  const int a1 = i;
  i += (unit + 1) / 2;
  const int th = std::max(h / 4, runMax - runMax / 8);
  while (i < p.n && p.p[i] <= th) ++i;
  if (i >= p.n) return false;
  const int b0 = i;
  while (i < p.n && p.p[i] > th) ++i;
  const int b1 = i;
  // Tops and bottoms from the column profiles of the upper and lower halves of each stroke. The staff lines cross
  // every column of the window: the smallest count of each half is theirs, not the stroke's.
  const int mid = (win[1] + win[3]) >> 1;
  const int upLines = Columns(buf, win[0], win[1], win[2], mid).mn;
  const int loLines = Columns(buf, win[0], mid, win[2], win[3]).mn;
  auto extent = [&](int c0, int c1, int* top, int* bottom) {
    *top = mid - (Columns(buf, win[0] + c0, win[1], win[0] + c1, mid).mx - upLines);
    *bottom = mid + (Columns(buf, win[0] + c0, mid, win[0] + c1, win[3]).mx - loLines);
  };
  int at, ab, bt, bb;
  extent(a0, a1, &at, &ab);
  extent(b0, b1, &bt, &bb);
  const int strokeMax = 2 * (unit + (unit + 1) / 2);
  const short A[4] = {S(win[0] + a0), S(at), S(win[0] + a1), S(ab)};
  const short B[4] = {S(win[0] + b0), S(bt), S(win[0] + b1), S(bb)};
  if (A[0] >= A[2] || A[1] >= A[3] || B[0] >= B[2] || B[1] >= B[3]) return false;
  if (A[0] - box[2] >= h / 2 || B[0] - A[2] >= h / 4) return false;
  if (A[2] - A[0] >= strokeMax || B[2] - B[0] >= strokeMax) return false;
  const int overlap = A[3] - B[1];
  if (overlap <= h / 4 || overlap >= h / 2 + lineThickness / 2) return false;
  const int dt = B[1] - A[1], db = B[3] - A[3];
  if (dt < unit || db < unit || dt + db <= 2 * unit) return false;
  box[1] = B[1] < A[1] ? B[1] : A[1];
  box[2] = B[2];
  box[3] = B[3];
  return true;
}

}  // namespace

int MatchKeyNaturals(int clefType, int key, short box[4], const StaveGeomRefs* refs, const RecogWorkArea* ctx) {
  // A cancellation (-n) is no key: there is nothing left to cancel.
  if (key <= 0) return 0;
  const int count = std::min(key & 0xff, kKeyAccidentals);
  const unsigned char* row = KeyStepRow(clefType, (key & kKeySharps) != 0);
  const int entryLeft = box[0];
  const auto fail = [&] {
    box[0] = box[2] = S((box[0] + entryLeft) >> 1);
    return 0;
  };
  if (!row || count == 0 || !refs || !refs->pCurrent) return fail();
  const int x = box[2];
  const Lines l = LinesAt(x);
  const int h = l.h, unit = g_nDpiUnit;
  const short* list = ctx->pStemList;
  const short* A = nullptr;
  const short* B = nullptr;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
    const short* e = list + i;
    if (e[1] < 0 || e[3] < 0 || e[0] <= x) continue;
    A = e;
    for (int k = i + kRectEntryShorts; k + kRectEntryShorts <= list[RL_USED]; k += kRectEntryShorts)
      if (list[k + 1] >= 0 && list[k + 3] >= 0) {
        B = list + k;
        break;
      }
    break;
  }
  if (!A || !B || A[0] - x > 2 * (l.y[5] - l.y[4])) return fail();
  const bool spanHolds = (B[1] <= A[1] && A[1] <= B[3]) || (B[1] <= A[3] && A[3] <= B[3]);
  const int stroke = 2 * (unit + (unit + 1) / 2);
  const int ov = std::abs(A[3] - B[1]);
  // The overlap stays below h/2 + h/16 taken exactly: with both halves truncated an engraved natural at 150 dpi
  // is refused by a row.
  if (!spanHolds || A[2] - A[0] >= h / 2 || std::abs(B[0] - A[2]) > h / 4 || A[2] - A[0] > stroke ||
      B[2] - B[0] > stroke || ov <= h / 4 || 16 * ov >= 9 * h || std::abs(B[1] - A[1]) < unit ||
      std::abs(B[3] - A[3]) < unit)
    return fail();
  const int o = (A[3] + B[1]) / 2;
  if (l.y[1] - o > h + (h + 4) / 8) return fail();
  int dist = 0;
  const int step = NearestStep(l, o, &dist);
  if (dist >= h / 8) return fail();
  int j = -1;
  for (int i = 0; i < count && j < 0; ++i)
    if (row[i] == step) j = i;
  if (j < 0) return fail();
  box[0] = A[0], box[1] = A[1], box[2] = B[2], box[3] = B[3];
  int found = 1;
  const int thickness = (*refs->pCurrent)[SG_LINE_BLACK] / 5;
  for (int i = j + 1; i < count; ++i) {
    if (!NextNatural(box, StepYAt(row[i], box[2]), h, unit, thickness, ctx->pProfileBuffer)) break;
    ++found;
  }
  const int r = count - j;
  return r < 2 * found ? r : 0;
}
