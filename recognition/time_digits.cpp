/*
 * Reads the two numbers of a time signature out of a rectangle of the page image.
 * ReadTimeSignature cuts the rectangle at the middle stave line, trims each half to its digits,
 * reads each half as a number and checks both against lists of accepted values. Digits are told
 * apart by row and column profiles and by tracing the white holes of their loops, in a fixed chain
 * of tests. A result of 0 means not recognised. The profiles share the caller's one buffer, so
 * building a new one overwrites the entries of the one before.
 */
#include "recognition/time_digits.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/rle.h"
#include "recognition/recog_math.h"

namespace {

short S(int v) { return static_cast<short>(v); }
// Both operands are cut to 16 bits before the division, so a product such as 7 * H has to stay
// below 32768.
int RD(int a, int b) { return RoundDiv(S(a), S(b)); }

// IsInList gets no length, so the closing -1 has to stay last in both lists.
const short kNumerators[] = {1, 2, 3, 4, 5, 6, 8, 9, 12, -1};
const short kDenominators[] = {2, 4, 8, 16, -1};

// A profile of one rectangle in the caller's buffer; reads are held inside its entries.
struct Profile {
  // Not owned: p is the caller's buffer. After another Rows or Columns call on that buffer p shows
  // the new entries, while n, mn, mx and mean still describe the old rectangle.
  short* p = nullptr;
  int n = 0;
  short mn = 0, mx = 0, mean = 0;

  // An index off either end reads the nearest end entry, and an empty profile reads as 0.
  int At(int i) const { return n > 0 ? p[std::clamp(i, 0, n - 1)] : 0; }
  // Both ends are inclusive. A range of one entry gives 0 and not that entry, also when clipping
  // to the profile is what leaves just one.
  int Mean(int from, int to) const {
    if (from >= to) return 0;
    from = std::max(from, 0), to = std::min(to, n - 1);
    return from <= to ? ProfileMean(p, from, to) : 0;
  }
  // Both ends are inclusive, and the index handed back counts from the start of the profile, not
  // from the start of the range.
  int Min(int from, int to, int* idx = nullptr) const { return Pick(from, to, idx, true); }
  int Max(int from, int to, int* idx = nullptr) const { return Pick(from, to, idx, false); }

 private:
  // A range that runs backwards is not an error: the search starts at from and never loops, so the
  // entry at from comes back.
  int Pick(int from, int to, int* idx, bool smallest) const {
    int i = 0;
    if (n <= 0) {
      if (idx) *idx = 0;
      return 0;
    }
    from = std::clamp(from, 0, n - 1);
    to = std::clamp(to, -1, n - 1);
    const int v = smallest ? ProfileArgMin(p, from, to, &i) : ProfileArgMax(p, from, to, &i);
    if (idx) *idx = i;
    return v;
  }
};

// An empty or inverted rectangle leaves n at 0 and all figures at 0, which the readers of Profile
// accept.
Profile Rows(short* buf, int l, int t, int r, int b) {
  Profile pr;
  pr.p = buf;
  const short rc[4] = {S(l), S(t), S(r), S(b)};
  if (l < r && t < b) {
    RowProfile(rc, &pr.mn, &pr.mx, &pr.mean, buf);
    pr.n = b - t;
  }
  return pr;
}

Profile Columns(short* buf, int l, int t, int r, int b) {
  Profile pr;
  pr.p = buf;
  const short rc[4] = {S(l), S(t), S(r), S(b)};
  if (l < r && t < b) {
    ColumnProfile(rc, &pr.mn, &pr.mx, &pr.mean, buf);
    pr.n = r - l;
  }
  return pr;
}

// Colour and run at (x, y): true for black.
bool Run(int x, int y, short* s, short* e) { return PixelIsBlack(x, y, s, e) != 0; }

// The white run at (x, y) spans [left, right).
bool WhiteSpans(int x, int y, int left, int right) {
  short s, e;
  // Runs end exclusively and may reach beyond the rectangle, so a line that sticks out on both
  // sides still counts as spanning it.
  return !Run(x, y, &s, &e) && s <= left && e >= right;
}
bool BlackSpans(int x, int y, int left, int right) {
  short s, e;
  return Run(x, y, &s, &e) && s <= left && e >= right;
}

}  // namespace

// Rounds to nearest for the non-negative entries of a profile: 3 and 4 give (7 + 1) / 2 = 4. A
// range with from equal to to gives 0.
int ProfileMean(const short* p, int from, int to) {
  if (from >= to) return 0;
  const int n = to - from + 1;
  long sum = 0;
  for (int i = from; i <= to; ++i) sum += p[i];
  return static_cast<int>((sum + n / 2) / n);
}

// The strict comparison keeps the first of equal entries. The entry at from is read even when to
// is smaller, so from must be a valid index.
int ProfileArgMin(const short* p, int from, int to, int* pIndex) {
  int best = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i] < p[best]) best = i;
  *pIndex = best;
  return p[best];
}

int ProfileArgMax(const short* p, int from, int to, int* pIndex) {
  int best = from;
  for (int i = from + 1; i <= to; ++i)
    if (p[i] > p[best]) best = i;
  *pIndex = best;
  return p[best];
}

// Values outside the lists are set to 0 in place, so the caller sees which half failed: 7 over 4
// becomes 0 over 4 and the result is 0.
int CheckTimeSignature(short* pNumerator, short* pDenominator) {
  if (*pNumerator > 0 && !IsInList(*pNumerator, kNumerators)) *pNumerator = 0;
  // Must come before the list test, which would clear a 3 or a 6: a pair read as 6 over 3 is
  // turned into 6 over 8 here.
  if (*pDenominator > 0 && (*pDenominator == 3 || *pDenominator == 6)) *pDenominator = 8;
  if (*pDenominator > 0 && !IsInList(*pDenominator, kDenominators)) *pDenominator = 0;
  return *pNumerator != 0 && *pDenominator != 0;
}

// The buffer is scratch and must hold as many entries as the longer side of either trimmed half.
// The numerator is read against the first three stave lines and the denominator against the last
// three, so the middle line is shared.
int ReadTimeSignature(const short rc[4], short* pNumerator, short* pDenominator, short* buf) {
  short num[4], den[4];
  int y[5];
  SplitTimeSignature(rc, num, den, y);
  *pNumerator = S(ReadTimeSigNumber(num, buf, y[0], y[1], y[2]));
  *pDenominator = S(ReadTimeSigNumber(den, buf, y[2], y[3], y[4]));
  return CheckTimeSignature(pNumerator, pDenominator);
}

void SplitTimeSignature(const short rc[4], short num[4], short den[4], int lines[5]) {
  int a[6], b[6];
  StaveLinesAt(rc[0], a);
  StaveLinesAt(rc[2] - 1, b);
  // Averaging the line heights at the left and right edges halves the error of a tilted stave.
  // Entries 1 to 5 of each array are used, entry 0 is not.
  for (int k = 0; k < 5; ++k) lines[k] = (a[k + 1] + b[k + 1]) >> 1;
  // The bottom is exclusive, so the row of the middle line belongs to both halves.
  num[0] = rc[0], num[1] = rc[1], num[2] = rc[2], num[3] = S(lines[2] + 1);
  den[0] = rc[0], den[1] = S(lines[2]), den[2] = rc[2], den[3] = rc[3];
  // Columns go first, because the row trim asks whether runs span the full width and so depends on
  // the final left and right.
  for (short* h : {num, den}) {
    TrimDigitColumns(h);
    TrimDigitRows(h);
  }
}

void TrimDigitRows(short rc[4]) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int H = bottom - top;
  if (H <= 0) return;
  const int c = RD(H, 10), xc = (left + right) >> 1;
  // From one end: at most c rows of a line crossing the whole width, then white rows.
  auto trim = [&](int y, int dir, int* pCount) {
    // The first white row after the line is not counted, further ones are. With H 60 up to 6 line
    // rows are passed: 2 black rows and 3 white ones move y by 5 but count as 4.
    int count = 0;
    while (count < c && y >= top && y < bottom && BlackSpans(xc, y, left, right)) y += dir, ++count;
    if (y >= top && y < bottom && WhiteSpans(xc, y, left, right)) y += dir;
    while (y >= top && y < bottom && WhiteSpans(xc, y, left, right)) y += dir, ++count;
    *pCount = count;
    return y;
  };
  int nTop = 0, nBottom = 0;
  const int first = trim(top, 1, &nTop);
  const int last = trim(bottom - 1, -1, &nBottom);
  // Both ends are changed or neither. With H 60 a count of 10 at one end leaves the rectangle as
  // it was, and so does a half that is white throughout.
  if (std::max(nTop, nBottom) < RD(H, 6) && first <= last) {
    rc[1] = S(first);
    rc[3] = S(last + 1);
  }
}

void TrimDigitColumns(short rc[4]) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int H = bottom - top, W = right - left;
  if (H <= 0 || W <= 0) return;
  const int m = RD(H, 6), yU = top + (H >> 2), yD = bottom - (H >> 2), ym = (top + bottom) >> 1;
  const int width = RecogPageWidth();
  // A column is open when the vertical run through y reaches past both bounds. With H 60 the upper
  // test starts at row top + 15 and needs a run from above top + 10 to below top + 20.
  auto openAt = [&](int x, int y, int from, int to) {
    short t = S(y), b = 0;
    if (RleVerticalRun(S(x), &t, &b) != 1) return false;
    return t < from && b > to;
  };
  auto above = [&](int x) { return openAt(x, yU, top + m, ym - m); };
  auto below = [&](int x) { return openAt(x, yD, ym + m, bottom - m); };
  // Falls by one for each step inward and rises by one for each step outward, so at the end it is
  // the new width minus W. Moving the left edge 4 in and the right edge 6 out gives 2.
  int counter = 0;
  int x = left;
  while (x < width && above(x)) ++x, --counter;
  while (x < width && below(x)) ++x, --counter;
  // Back from there to the first column open above, then on to the first open below: the new left is right of it.
  int xl = x - 1;
  while (xl >= 0 && !above(xl)) --xl, ++counter;
  while (xl >= 0 && !below(xl)) --xl, ++counter;
  if (xl < 0) return;  // no open column before the page edge: unchanged
  const int newLeft = xl + 1;
  x = right - 1;
  while (x >= 0 && above(x)) --x, --counter;
  while (x >= 0 && below(x)) --x, --counter;
  int xr = x + 1;
  while (xr < width && !above(xr)) ++xr, ++counter;
  while (xr < width && !below(xr)) ++xr, ++counter;
  // The left edge is stored together with the right one, so leaving here drops the new left too.
  if (xr >= width) return;
  const int newRight = xr;
  // Wide white margins are trimmed too: an 8 centred under the wider 12 of 12/8 keeps a third of its half white,
  // and its half need not be wide enough for TrimWideDigit.
  if (counter <= 4 * W || newRight - newLeft < H) {
    if (newLeft < newRight) rc[0] = S(newLeft), rc[2] = S(newRight);
  }
}

// Tightens the sides to the outermost ink. Rows near yMid and near both ends are left out, since
// stave lines run there and would hide the margins.
void TrimWideDigit(short rc[4], int yMid) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int c = RD(bottom - top, 10);
  int lc = right - 1, rcand = left;
  for (int y = top + c + 1; y < bottom - c; ++y) {
    if (!((y < yMid - c) || (y > yMid + c))) continue;
    short s, e;
    // The shortest white margin wins. A blank row changes nothing, because its run ends at or
    // beyond right, and a row that is black at the edge is passed over.
    if (!Run(left, y, &s, &e)) lc = std::min<int>(lc, e);
    if (!Run(right - 1, y, &s, &e) && e >= right) rcand = std::max<int>(rcand, s);
  }
  // With margins ending at 108 on the left and starting at 131 on the right the rectangle becomes
  // 108 to 132, which keeps one white column on the right.
  if (lc < rcand) rc[0] = S(lc), rc[2] = S(rcand + 1);
}

// Returns 0, a digit or 11 to 19; rc may be narrowed in place. With H 40 the limit for a single
// digit is a width of 46, and a wider half is first trimmed so that white margins do not make it
// look like two digits.
int ReadTimeSigNumber(short rc[4], short* buf, int yTop, int yMid, int yBottom) {
  if ((rc[3] - rc[1]) * 1.15 <= rc[2] - rc[0]) TrimWideDigit(rc, yMid);
  const int W = rc[2] - rc[0], H = rc[3] - rc[1];
  if (W <= 0 || H <= 0) return 0;
  if (H * 1.15 >= W) return ClassifyTimeSigDigit(rc, buf, yTop, yMid, yBottom);
  // A two-digit number whose first digit is a narrow 1.
  const Profile col = Columns(buf, rc[0], rc[1], rc[2], rc[3]);
  int i = 0, j = 0;
  // The 1 must show as a column at least 4/5 of H tall in the first third, followed within another
  // third by a column at most half black, where the second digit's rectangle begins.
  if (col.Max(0, RD(W, 3), &i) < RD(4 * H, 5)) return 0;
  if (col.Min(i, i + RD(W, 3), &j) > (H >> 1)) return 0;
  const short second[4] = {S(rc[0] + j), rc[1], rc[2], rc[3]};
  if (H * 1.15 <= second[2] - second[0]) return 0;
  const int d = ClassifyTimeSigDigit(second, buf, yTop, yMid, yBottom);
  // An unread second digit stays 0 instead of becoming 10. Of the sums, CheckTimeSignature keeps
  // 12 as numerator and 16 as denominator.
  return d > 0 ? d + 10 : d;
}

namespace {

// The 4: its diagonal edge followed from the right above the middle line, against the left margin.
int FourTest(const short rc[4], int yMid) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int W = right - left, H = bottom - top;
  const int a = RD(3 * W, 8);
  short s, e;
  int row1 = top, smallest = 32767;
  // Within the top tenth, finds the row where the white margin on the right reaches furthest left,
  // and stops as soon as it shrinks again.
  for (int y = top; y <= top + RD(H, 10); ++y) {
    if (Run(right - 1, y, &s, &e) || e < right - 1) continue;
    if (s > smallest) break;
    if (s < smallest) smallest = s, row1 = y;
  }
  int y2 = -1;
  for (int y = row1; y < yMid && y2 < 0; ++y) {
    const bool black = Run(right - 1, y, &s, &e);
    if (s <= left + a) continue;
    if (black) {
      // A black run that goes on well past the right edge is a stave line and not the digit's
      // stroke.
      if (e > right + (W + 2) / 4) continue;
      short ws, we;
      Run(s - 1, y, &ws, &we);
      if (ws > left + a) y2 = y;
    } else {
      y2 = y;
    }
  }
  if (y2 < 0) return 0;
  int y3 = -1;
  const int xq = left + RD(3 * W, 4);
  for (int y = y2 + 1; y < yMid && y3 < 0; ++y) {
    const bool black = Run(xq, y, &s, &e);
    if (!black && s <= left && e >= right) continue;
    // Passes over rows that look like a stave line: the run spans the rectangle or sticks out by a
    // quarter of W on either side.
    if (black && (s <= left || e >= right + W / 4) && (e >= right || s <= left - W / 4)) continue;
    y3 = y;
  }
  if (y3 < 0) return 0;
  const int start = y3 > y2 + 1 ? y3 : y2;
  int edges[128], margins[128], ne = 0, nm = 0;
  int col = right - 1;
  // Rows at the top where the stroke met from the right is still the wide head of the diagonal (the upright
  // stroke has not begun) are passed over; once the edge is being followed, such a row ends it.
  for (int y = start; y < yMid && ne < 128; ++y) {
    if (!Run(col, y, &s, &e)) {
      if (s - 1 < left) {
        if (ne == 0) continue;
        break;
      }
      col = s - 1;
      Run(col, y, &s, &e);
    }
    if (col - s >= RD(W, 4)) {
      if (ne > 0) break;
      col = right - 1;
      continue;
    }
    short ws, we;
    Run(s - 1, y, &ws, &we);
    // Holds the start of the white gap left of the stroke, that is the inner side of the diagonal,
    // while the margins gathered below follow its outer side. In a 4 both move left going down.
    edges[ne++] = std::max<int>(ws, left);
    col = std::max<int>(s, left);
  }
  for (int y = start; y < yMid && nm < 128; ++y) {
    const bool black = Run(left, y, &s, &e);
    margins[nm++] = !black && e < right ? e : right;
  }
  if (ne < 4) return 0;
  int up = 0, down = 0;
  for (int i = 1; i < ne; ++i) {
    // An edge that has reached the left side counts against the 4, since no diagonal is left to
    // follow there.
    if (edges[i] == left || edges[i] > edges[i - 1]) {
      ++up;
    } else if (edges[i] < edges[i - 1]) {
      ++down;
    }
  }
  for (int i = 1; i < nm; ++i) {
    if (margins[i] < margins[i - 1]) ++down;
    if (margins[i] > margins[i - 1]) ++up;
  }
  const int n = ne + nm;
  // With 32 samples, down must be above 4, up below 8 and down ahead by at least 2: 5 against 3
  // passes, 4 against 0 does not.
  if (down > RD(n, 8) && up < RD(n, 4)) return up + std::max(2, RD(n, 16)) <= down ? 4 : 0;
  return 0;
}

// Rises, falls and a rise after a fall along p[from..to - 1].
void Moves(const Profile& pr, int from, int to, int* rises, int* falls, bool* riseAfterFall) {
  *rises = *falls = 0;
  *riseAfterFall = false;
  bool fell = false;
  for (int i = from; i + 1 < to; ++i) {
    const int d = pr.At(i + 1) - pr.At(i);
    if (d > 0) {
      ++*rises;
      if (fell) *riseAfterFall = true;
    } else if (d < 0) {
      ++*falls;
      fell = true;
    }
  }
}

}  // namespace

// Works in stages: the 2, then the digits with loops, then the 5 for whatever the loop stage could
// not settle, then the 4 and the 1. Each lambda below refills buf, so the reads of one profile
// must be finished before the next is built.
int ClassifyTimeSigDigit(const short rc[4], short* buf, int /*yTop*/, int yMid, int /*yBottom*/) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int W = right - left, H = bottom - top;
  if (W <= 0 || H <= 0) return 0;
  const int Wh = W >> 1, Wq = W >> 2;
  const int mL = yMid - top;
  const int cx = (left + right) >> 1, cy = (top + bottom) >> 1;
  const auto leftHalf = [&] { return Rows(buf, left, top, cx, bottom); };
  const auto rightHalf = [&] { return Rows(buf, cx, top, right, bottom); };
  const auto leftQuarter = [&] { return Rows(buf, left, top, (left + cx) >> 1, bottom); };
  const auto rightQuarter = [&] { return Rows(buf, (right + cx) >> 1, top, right, bottom); };
  const auto thirdQuarter = [&] { return Rows(buf, cx, top, (right + cx) >> 1, bottom); };
  const auto whole = [&] { return Rows(buf, left, top, right, bottom); };

  // Stage A: the 2.
  {
    bool ok = true;
    Profile p = rightHalf();
    // The right half of a 2 has ink at the top and a strong foot, with a thin row between them
    // where the stroke has crossed to the left.
    ok = p.Mean(0, RD(H, 4)) > RD(Wh, 8) && p.Mean(RD(7 * H, 8), H - 1) > RD(Wh, 4) &&
         p.Min(mL + (H >> 6), RD(7 * H, 8)) <= RD(3 * Wh, 8);
    if (ok) ok = whole().Mean(RD(3 * H, 4), H - 1) >= RD(3 * W, 8);
    if (ok) {
      p = leftHalf();
      ok = p.Mean(1, RD(H, 4)) >= RD(Wh, 4) && p.Mean(RD(3 * H, 4), H - 2) >= RD(Wh, 4) - 1;
    }
    if (ok) {
      p = Columns(buf, left, cy, right, bottom);
      // The foot of a 2 is spread evenly, so no column of the lower half may rise far above the
      // average of the middle ones; an upright stroke would.
      ok = p.mx - p.Mean(W >> 2, 3 * W / 4) <= 2 * (H >> 1) / 5;
    }
    if (ok) {
      int inc = 0, dec = 0, prev = -1, rows = 0;
      bool leading = true;
      for (int y = yMid + 2; y < bottom && rows < 128; ++y, ++rows) {
        short s, e;
        const bool black = Run(left, y, &s, &e);
        if (black && leading) continue;
        leading = false;
        const int d = black ? 0 : e - left;
        if (prev >= 0) inc += d > prev, dec += d < prev;
        prev = d;
      }
      // Below the middle the stroke of a 2 runs down to the left, so the white margin must shrink
      // at least two times more than it grows: 12, 9, 9, 5, 0 has three falls and no rise.
      ok = dec >= inc + 2;
    }
    if (ok) return 2;
  }
  // Stage B: 0, 3, 6, 8, 9.
  bool stageC = false;
  {
    Profile col = Columns(buf, left, top, right, bottom);
    int atMax = 0;
    for (int i = 0; i < col.n; ++i) atMax += col.p[i] == col.mx;
    int i1 = 0, i2 = 0, iv = 0;
    const int p1 = col.Max(0, W >> 1, &i1), p2 = col.Max((W >> 1) + 1, W - 1, &i2);
    const int lo = std::min(p1, p2);
    // Looks for two tall strokes with a valley between them. With H 60 the peak must reach 48, the
    // weaker side may be 24 lower, and the valley must lie 18 below that side. The last read of
    // col happens here, before rightHalf refills buf.
    bool ok = atMax <= RD(2 * W, 5) + 1 && col.mx >= RD(4 * H, 5) && col.mx - lo <= RD(2 * H, 5) &&
              lo - col.Min(i1, i2, &iv) >= RD(3 * H, 10);
    Profile r = rightHalf();
    if (ok)
      ok = r.Mean(2, mL - 2) >= RD(Wh, 4) && r.Mean(mL + 2, H - 2) >= RD(Wh, 4) &&
           r.Mean(RD(3 * H, 4), H - 2) > RD(Wh, 8);
    if (!ok) {
      stageC = true;
    } else {
      // A thin row in the right half above the middle line is the opening of a 6.
      const bool openRight = r.Min(H >> 2, mL) <= RD(Wh, 5);
      Profile q = rightQuarter();
      bool nine = Wq - q.Min(RD(H, 4), RD(3 * H, 4)) <= RD(q.mean, 2);
      q = thirdQuarter();
      int rises, falls;
      bool after;
      Moves(q, RD(H, 4), RD(3 * H, 4), &rises, &falls, &after);
      // More than two rises and two falls with no rise after a fall make a single hump, which
      // rules out the 9.
      nine = nine && !(rises > 2 && falls > 2 && !after);
      Profile lh = leftHalf();
      const bool leftClosed = lh.Min(RD(H, 4), RD(3 * H, 4)) > RD(Wh, 8);
      Profile lq = leftQuarter();
      bool waist = false, fell = false;
      // A fall followed by a rise in the left quarter is the notch between the two loops of an 8;
      // a 6 has a straight back there.
      for (int i = RD(H, 4); i + 1 < RD(3 * H, 4); ++i) {
        const int d = lq.At(i + 1) - lq.At(i);
        if (d < 0) fell = true;
        if (d > 0 && fell) waist = true;
      }
      // Built again because leftQuarter has overwritten the buffer.
      lh = leftHalf();
      if (!(lh.Mean(2, RD(H, 4)) >= RD(Wh, 4) && lh.Mean(RD(3 * H, 4), H - 2) >= RD(Wh, 4))) {
        stageC = true;
      } else {
        int flag = 0;
        int d = ClassifyLoops(rc, &flag);
        // The loop result is corrected by the side profiles. A 6 without an opening on the right
        // goes on as an 8, or as 0 when the flag is set; an 8 with its left side open becomes a 3,
        // and one without a notch becomes a 6.
        if (d == 6) {
          if (openRight) return 6;
          d = flag ? 0 : 8;
        }
        if (d == 8) {
          if (!leftClosed) return 3;
          if (!waist) return 6;
          return 8;
        }
        if (d == 9) return nine ? 9 : 3;
        if (d != 0) return d;
        stageC = true;
      }
    }
  }
  // Stage C: the 5.
  if (stageC) {
    Profile lh = leftHalf();
    int i1 = 0, i2 = 0;
    const int v = std::min(lh.Min(H >> 2, mL), lh.Min(mL, RD(3 * H, 4)));
    lh.Max(H >> 3, mL - (H >> 3), &i1);
    lh.Max(mL + (H >> 3), RD(7 * H, 8), &i2);
    // The left half of a 5 is thin somewhere in the middle, with its heaviest rows in the upper
    // stroke and in the tail.
    bool ok = v <= RD(3 * Wh, 8) && i1 <= RD(3 * H, 8) && i2 >= RD(5 * H, 8);
    if (ok) {
      Profile r = rightHalf();
      ok = r.Min(H >> 2, mL - (H >> 6)) <= RD(r.mx, 4);
    }
    if (ok) {
      Profile t = Columns(buf, left, top, right, cy);
      ok = t.Max(RD(W, 10), RD(W, 4)) >= RD(t.mx, 2);
    }
    if (ok) {
      const int yq = top + RD(H, 4), x = RD(left + right, 2) - 1;
      bool open = false;
      for (int y = yq - 2; y <= yq + 2 && !open; ++y) {
        short s, e;
        // Near the quarter height the white must run out to the right edge but begin inside the
        // left one, so that the upright of the 5 stands to its left.
        open = !Run(x, y, &s, &e) && s > left && e >= right;
      }
      const short lower[4] = {S(left), S(cy + 1), S(right), S(bottom)};
      const int code = open ? TraceLoopRegion(lower, bottom - 1, 0) : -1;
      // The bowl must be thin or open on its left and sound on its right.
      if (code != -1 && (code & 0x300) != 0 && (code & 3) == 0) return 5;
    }
  }
  // Stage D: the 4 and the 1.
  Profile lq = leftQuarter();
  if (lq.Mean(RD(H, 8), mL >> 1) > RD(Wq, 2)) return 0;
  if (Columns(buf, left, top, right, bottom).mx < RD(3 * H, 4)) return 0;
  Profile p = whole();
  {
    const int a = RD(H, 8), s = mL + a, e = H - a - 1;
    bool bar = !(p.Mean(s, e) < ((H + 2) >> 2) && p.Mean(mL, s - 1) < RD(H, 2));
    if (bar) {
      const auto inBand = [&](int v) { return v > RD(W, 8) && v <= RD(3 * W, 4); };
      bar =
          inBand(p.Mean(7 * H / 8, 11 * H / 12)) || inBand(p.Mean(5 * H / 6, 7 * H / 8)) || inBand(p.Min(H - 5, H - 1));
    }
    // A row below the middle at least 5/9 of W wide is taken for the crossbar. FourTest then has
    // the last word: when it says 0, the 1 is not tried.
    if (bar && p.Max(s, e) >= RD(5 * W, 9)) return FourTest(rc, yMid);
  }
  const int a = RD(H, 10);
  const int m1 = p.Mean(a, mL - a), s = mL + a, e = H - a - 1, m2 = p.Mean(s, e), t = (H + 4) >> 3;
  // A 1 is wider above the middle than below because of its flag, and its stem hardly varies: with
  // W 24 the rows below may differ by 3 at most.
  if (m1 >= t && m2 >= t && m1 > m2 + (g_nDpiUnit >> 1) && p.Max(s, e) - p.Min(s, e) <= (W >> 3)) return 1;
  return 0;
}

// Combines the codes of the two halves: 0x300 and 0x200 mean open and thin on the left, 3 and 2
// the same on the right. The flag reaches the caller's decision for a 6 alone.
int ClassifyLoops(const short rc[4], int* pFlag) {
  const int m = (rc[1] + rc[3]) >> 1;
  const short upper[4] = {rc[0], rc[1], rc[2], S(m)};
  const short lower[4] = {rc[0], S(m + 1), rc[2], rc[3]};
  *pFlag = 0;
  const int u = TraceLoopRegion(upper, m - 1, 1);
  if (u == -1) return 0;
  const int w = TraceLoopRegion(lower, rc[3] - 1, 0);
  if (w == -1) return 0;
  const int U = u & 0x300, V = w & 0x300, u3 = u & 3, w3 = w & 3;
  if (U != 0 && V != 0 && u3 == 0 && w3 == 0) {
    if (U == 0x300 && V == 0x300) *pFlag = 1;
    return 3;
  }
  if (U == 0x300 && V == 0 && u3 == 0 && w3 == 0) return 3;
  if (u == 0 && w == 0) {
    *pFlag = 1;
    return 8;
  }
  // Has to stand before the test for 6, which the same codes would also pass.
  if (u3 == 2 && V == 0x200 && U == 0 && w3 == 0) return 8;
  if (u3 != 0 && U != 0x300 && w3 != 3 && V != 0x300) {
    if (u3 == 3) *pFlag = 1;
    return 6;
  }
  if (V == 0 || w3 != 0 || u != 0) return 0;
  if (V == 0x300) *pFlag = 1;
  return 9;
}

// Returns -1 when no usable hole is found, otherwise 0 for a closed loop or the bits of its open
// or thin side. The seed row is the bottom row of the region, and upward is set for the upper
// loop.
int TraceLoopRegion(const short rc[4], int seedRow, int upward) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int h = bottom - top;
  if (h <= 0 || right <= left) return -1;
  short s, e;
  const int c = seedRow - (h >> 1), xm = (left + right) >> 1;
  int d = xm;
  if (Run(xm, c, &s, &e)) {
    if (s <= left + 1 && e >= right - 1) return -1;
    short ws, we;
    Run(s - 1, c, &ws, &we);
    // When the centre column is black, the hole is looked for left of that stroke, and right of it
    // if the white on the left runs out of the rectangle.
    if (ws >= left && s - 1 >= left) {
      d = (ws + we) >> 1;
    } else {
      Run(e, c, &ws, &we);
      if (we >= right) return -1;
      d = (ws + we) >> 1;
    }
  }
  // Up from the seed row to the hole.
  int y = seedRow, k = 0;
  while (k < h / 4 && y >= top && !Run(d, y, &s, &e)) --y, ++k;
  // With no ink within a quarter of the height, the climb starts again from the seed row itself.
  if (y < top || !Run(d, y, &s, &e)) y = seedRow;
  while (y >= top && Run(d, y, &s, &e)) --y;
  if (y < top) return -1;
  int mid = d;
  for (; y >= top; --y) {
    if (Run(mid, y, &s, &e)) break;
    if (s < left) return 0x300;
    if (e > right) return 3;
    // Recentring on each row lets the trace follow a slanted hole.
    mid = (s + e) >> 1;
  }
  // Down through the hole, measuring the strokes either side of it.
  struct Strokes {
    int a0, a1, b0, b1;
  } rows[128];
  int n = 0, beyond = 0;
  mid = d;
  for (int yy = y + 1, count = 0; yy < bottom && count < 128; ++yy, ++count) {
    if (Run(mid, yy, &s, &e)) {
      if (n > 0) break;
      continue;
    }
    if (s < left) return 0x300;
    if (e > right) return 3;
    short ls, le, rs, re;
    Run(s - 1, yy, &ls, &le);
    Run(e, yy, &rs, &re);
    // A stroke that reaches outside the rectangle is joined to something such as a stave line. If
    // that holds for each row, the widths mean nothing and the trace fails.
    if (ls < left || re > right) ++beyond;
    rows[n++] = {std::max<int>(ls, left), std::min<int>(le, right), std::max<int>(rs, left), std::min<int>(re, right)};
    mid = (s + e) >> 1;
  }
  if (n < 4 || beyond >= n) return -1;
  // Measures the part of the hole nearest the digit's waist. With 12 rows these are rows 5 to 11
  // of the upper loop and rows 0 to 7 of the lower one.
  const int from = upward ? (n >> 1) - 1 : 0, to = upward ? n - 1 : std::min((n >> 1) + 1, n - 1);
  int sumL = 0, sumR = 0, minL = 32767, minR = 32767, used = 0;
  for (int i = std::max(from, 0); i <= to; ++i, ++used) {
    const Strokes& r = rows[i];
    sumL += r.a1 - r.a0, sumR += r.b1 - r.b0;
    minL = std::min(minL, r.a1 - r.a0), minR = std::min(minR, r.b1 - r.b0);
    if (used > 0) {
      const Strokes& p = rows[i - 1];
      if (upward) {
        // The overlap of neighbouring rows shows a stroke that is thin across its slant: [10, 14)
        // above [12, 16) overlaps by 2 though each row is 4 wide.
        minL = std::min(minL, p.a1 - r.a0), minR = std::min(minR, r.b1 - p.b0);
      } else {
        minL = std::min(minL, r.a1 - p.a0), minR = std::min(minR, p.b1 - r.b0);
      }
    }
  }
  if (used == 0) return -1;
  const int L = (sumL + used / 2) / used, R = (sumR + used / 2) / used;
  const int t = std::max(2, RD((L + R) >> 1, 3));
  int code = 0;
  // With mean widths 3 on the left and 9 on the right t is 2, and 3 <= 7 marks the left side as
  // thin.
  if (minL < minR - t || L <= R - t) {
    code = 0x200;
  } else if (minR < minL - t || R <= L - t) {
    code = 2;
  }
  // The hole must bulge out from its middle, not pinch.
  int pinch = 0, bulge = 0;
  // After the sign change for the right stroke, a positive value is a move into the hole going
  // down. That narrows the hole towards its middle in the upper half, but closes it off in the
  // lower half, where it counts as bulge.
  auto compare = [&](const Strokes& upperRow, const Strokes& lowerRow, bool upperHalf) {
    const int dl[2] = {lowerRow.a0 - upperRow.a0, lowerRow.a1 - upperRow.a1};
    const int dr[2] = {lowerRow.b0 - upperRow.b0, lowerRow.b1 - upperRow.b1};
    for (int k2 = 0; k2 < 2; ++k2) {
      for (int v : {dl[k2], -dr[k2]}) {
        if (v == 0) continue;
        if ((v > 0) == upperHalf) {
          ++pinch;
        } else {
          ++bulge;
        }
      }
    }
  };
  for (int i = (n >> 1) - 1; i >= 0; --i) compare(rows[i], rows[i + 1], true);
  for (int i = (n >> 1) + 1; i < n; ++i) compare(rows[i - 1], rows[i], false);
  return pinch > bulge ? -1 : code;
}
