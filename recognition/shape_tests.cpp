#include "recognition/shape_tests.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/rle.h"

namespace {

// The run of `colour` holding (x, y): 1 with its start and end, 0 when the pixel has the other colour.
bool RunOfColour(int x, int y, int colour, short* s, short* e) {
  const int black = PixelIsBlack(x, y, s, e);
  return (colour == 0) == (black != 0);
}

// Probes x0, x0 + 1 .. hi - 1, then from `leftFrom` down to lo, for a pixel of the colour in row y.
bool ProbeRow(int y, int colour, int x0, int lo, int hi, int leftFrom, short* s, short* e) {
  for (int x = x0; x < hi;) {
    if (RunOfColour(x, y, colour, s, e)) return true;
    x = std::max(x + 1, static_cast<int>(*e));
  }
  for (int x = leftFrom; x >= lo;) {
    if (RunOfColour(x, y, colour, s, e)) return true;
    x = std::min(x - 1, *s - 1);
  }
  return false;
}

}  // namespace

int TraceBlob(const short rc[4], int colour, int maxRows, int /*widthLimit*/, short* runs, short* pTop,
              short* pBottom) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int halfH = (bottom - top) >> 1, halfW = (right - left) >> 1;
  const int cy = top + halfH, cx = left + halfW;
  const int height = RecogPageHeight();
  int x0 = 0, y0 = 0;
  short s = 0, e = 0;
  bool found = false;
  for (int d = 0; d <= halfH && !found; ++d) {
    for (int sign = 1; sign >= -1 && !found; sign -= 2) {
      const int y = cy + sign * d;
      if (y < top || y > bottom || y < 0 || y >= height) continue;
      for (int k = 0; k <= halfW && !found; ++k) {
        if (RunOfColour(cx + k, y, colour, &s, &e)) {
          found = true, x0 = cx + k, y0 = y;
        } else if (RunOfColour(cx - k, y, colour, &s, &e)) {
          found = true, x0 = cx - k, y0 = y;
        }
      }
    }
  }
  if (!found) return 0;
  int n = 0;
  runs[0] = s, runs[1] = e, n = 1;
  // Upward from the seed row, each row probed inside the previous row's run clipped to the rectangle.
  short ps = s, pe = e;
  int firstRow = y0;
  for (int y = y0 - 1; y >= 0 && y0 - y < maxRows + 2; --y) {
    const int lo = std::max<int>(ps, left), hi = std::min<int>(pe, right);
    if (!ProbeRow(y, colour, x0, lo, hi, x0 - 1, &ps, &pe)) break;
    runs[2 * n] = ps, runs[2 * n + 1] = pe, ++n;
    firstRow = y;
  }
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    std::swap(runs[2 * i], runs[2 * j]);
    std::swap(runs[2 * i + 1], runs[2 * j + 1]);
  }
  ps = s, pe = e;
  int lastRow = y0;
  for (int y = y0 + 1; y < height && y - y0 < maxRows + 2; ++y) {
    const int lo = std::max<int>(ps, left), hi = std::min<int>(pe, right);
    if (!ProbeRow(y, colour, x0, lo, hi, x0, &ps, &pe)) break;
    runs[2 * n] = ps, runs[2 * n + 1] = pe, ++n;
    lastRow = y;
  }
  *pTop = static_cast<short>(firstRow);
  *pBottom = static_cast<short>(lastRow);
  return 1;
}

int CountTurns(const short* seq, int n, int minRun) {
  if (n < 2) return 0;
  bool rising = seq[1] > seq[0];
  int count = seq[1] != seq[0] ? 1 : 0;
  int stretch = 1;
  for (int k = 2; k < n; ++k) {
    const int step = seq[k] - seq[k - 1];
    if (step == 0 || (step > 0) == rising) {
      ++stretch;
    } else {
      if (stretch > minRun) ++count;
      rising = !rising;
      stretch = 1;
    }
  }
  return count;
}

namespace {

// The black run at (x, y) wider than 2 pixels, found by probing lo .. hi; sets *pBelongs when it is wider than
// minLen / 2 and narrows lo, hi to a run minLen .. maxW wide.
bool BlobRowRun(int y, int* lo, int* hi, int minLen, int maxW) {
  for (int x = *lo; x <= *hi;) {
    short s, e;
    if (!PixelIsBlack(x, y, &s, &e)) {
      x = std::max(x + 1, static_cast<int>(e));
      continue;
    }
    const int w = e - s;
    if (w > 2) {
      if (w >= minLen && w <= maxW) *lo = s, *hi = e - 1;
      if (w > (minLen >> 1)) return true;
    }
    x = std::max(x + 1, static_cast<int>(e));
  }
  return false;
}

// Width of the black run at (x, y), -1 when the pixel is white.
int BlackWidthAt(int x, int y, short* s = nullptr, short* e = nullptr) {
  short a, b;
  if (!PixelIsBlack(x, y, &a, &b)) return -1;
  if (s) *s = a, *e = b;
  return b - a;
}

// The blob examined at column xm of a band whose middle row is ymid; 0 when rejected, else the largest end.
int TestBlobCandidate(const short rc[4], int xm, int ymid, short* runBuf, int minLen, int maxW, int margin,
                      short blob[4], int* pR2) {
  const int top = rc[1], right = rc[2], bottom = rc[3];
  const int height = RecogPageHeight();
  *pR2 = xm;
  // Vertical extent of the blob through xm.
  int t1 = ymid, b1 = ymid;
  int lo = xm, hi = xm;
  for (int y = ymid; y >= 2 * top - bottom && y >= 0; --y) {
    if (!BlobRowRun(y, &lo, &hi, minLen, maxW)) break;
    t1 = y;
  }
  lo = hi = xm;
  for (int y = ymid; y < 2 * bottom - top && y < height; ++y) {
    if (!BlobRowRun(y, &lo, &hi, minLen, maxW)) break;
    b1 = y;
  }
  // Trim white rows and rows of lines wider than the blob at both ends.
  int t2 = t1;
  bool whiteSkipped = false;
  while (t2 < ymid && BlackWidthAt(xm, t2) < 0) ++t2, whiteSkipped = true;
  while (t2 < ymid && BlackWidthAt(xm, t2) > maxW) ++t2;
  if (!whiteSkipped) t1 = t2;
  int b2 = b1;
  whiteSkipped = false;
  while (b2 > ymid && BlackWidthAt(xm, b2) < 0) --b2, whiteSkipped = true;
  while (b2 > ymid && BlackWidthAt(xm, b2) > maxW) --b2;
  if (!whiteSkipped) b1 = b2;
  const int h = b2 - t2 + 1;
  if (h < minLen || h + (h >> 2) < b1 - t1 + 1) return 0;
  // Row runs at xm: the upper part should widen going down, the lower part narrow.
  const int ym2 = t2 + ((b2 - t2) >> 1);
  int bad = 0, steps = 0, wide = 0, n = 0;
  int prevS = xm, prevE = xm;
  for (int y = t2; y < b2; ++y) {
    short s, e;
    if (BlackWidthAt(xm, y, &s, &e) < 0) return 0;
    const int xe = e - 1;
    if (xe - s > maxW) {
      ++wide;
    } else if (y <= ym2) {
      if (s > prevS) bad += s - prevS;
      if (xe < prevE) bad += prevE - xe;
      if (s < prevS) ++steps;
      if (xe > prevE) ++steps;
      prevS = s, prevE = xe;
    } else {
      if (s < prevS) bad += prevS - s;
      if (xe > prevE) bad += xe - prevE;
      if (s > prevS) ++steps;
      if (xe < prevE) ++steps;
      prevS = s, prevE = xe;
    }
    runBuf[2 * n] = static_cast<short>(prevS), runBuf[2 * n + 1] = static_cast<short>(prevE), ++n;
  }
  if (2 * wide >= h) return 0;
  if (n == 0) return 0;
  // Extent from the second smallest start and the second largest end.
  int s1 = 32767, s2 = 32767, e1 = -32768, e2 = -32768, largest = -32768;
  for (int i = 0; i < n; ++i) {
    const int s = runBuf[2 * i], e = runBuf[2 * i + 1];
    if (s < s1) {
      s2 = s1, s1 = s;
    } else if (s < s2) {
      s2 = s;
    }
    if (e > e1) {
      e2 = e1, e1 = e;
    } else if (e > e2) {
      e2 = e;
    }
    largest = std::max(largest, e);
  }
  const int L2 = n > 1 ? s2 : s1, R2 = n > 1 ? e2 : e1;
  *pR2 = R2;
  const int W2 = R2 - L2 + 1, xc = L2 + ((R2 - L2) >> 1);
  if (2 * std::min(W2, h) <= std::max(W2, h)) return 0;
  const int mid = std::min(ym2 - t2, n - 1);
  const int a = xc - runBuf[2 * mid], b = runBuf[2 * mid + 1] - xc;
  const int Wm = a + b + 1;
  if (2 * std::min(a, b) < std::max(a, b) || Wm + (Wm >> 1) <= W2) return 0;
  if (W2 < minLen || W2 > maxW || h > maxW) return 0;
  if (margin > 0 && R2 >= right - margin) return 0;
  // Columns: going right the tops should rise and the bottoms fall up to the middle, then the reverse.
  int prevTop = ym2, prevBottom = ym2;
  for (int x = L2; x <= R2; ++x) {
    const bool leftHalf = x <= xc;
    auto holds = [&](int row) {
      const int i = row - t2;
      return leftHalf ? runBuf[2 * i] <= x : runBuf[2 * i + 1] >= x;
    };
    int colTop = -1, colBottom = -1;
    for (int y = ym2; y >= t2 && holds(y); --y) colTop = y;
    for (int y = ym2; y < t2 + n && holds(y); ++y) colBottom = y;
    if (colTop < 0 && colBottom < 0) {
      bad += 2;
      continue;
    }
    if (colTop < 0) colTop = colBottom;
    if (colBottom < 0) colBottom = colTop;
    if (leftHalf) {
      if (colTop > prevTop) bad += colTop - prevTop;
      if (colBottom < prevBottom) bad += prevBottom - colBottom;
      if (colTop < prevTop) ++steps;
      if (colBottom > prevBottom) ++steps;
    } else {
      if (colTop < prevTop) bad += prevTop - colTop;
      if (colBottom > prevBottom) bad += colBottom - prevBottom;
      if (colTop > prevTop) ++steps;
      if (colBottom < prevBottom) ++steps;
    }
    prevTop = colTop, prevBottom = colBottom;
  }
  const double P = 2.0 * (W2 + h);
  const bool accept = bad == 0 || (bad / P <= 0.3 && steps / P >= 0.16 && (steps - bad) / P >= 0.05);
  if (!accept) return 0;
  blob[0] = static_cast<short>(L2), blob[1] = static_cast<short>(t2);
  blob[2] = static_cast<short>(R2), blob[3] = static_cast<short>(b2 + 1);
  return largest;
}

}  // namespace

int FindBlob(const short rc[4], short* rowBuf, short* runBuf, int minLen, int maxW, int margin, short blob[4]) {
  if (minLen < 1) minLen = 1;
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  short mn, mx, mean;
  if (!(left < right && top < bottom)) return 0;
  RowProfile(rc, &mn, &mx, &mean, rowBuf);
  if (mx == 0) return 0;
  const int H = bottom - top;
  for (int i = 0; i < H;) {
    if (rowBuf[i] < minLen) {
      ++i;
      continue;
    }
    const int bandTop = i;
    while (i < H && rowBuf[i] >= minLen) ++i;
    const int bandH = i - bandTop;
    if (bandH < minLen) continue;
    const int ymid = top + bandTop + (bandH >> 1);
    int lastStart = -1;
    for (int x = left + minLen - 1; x < right - minLen; x += minLen) {
      short s, e;
      if (!PixelIsBlack(x, ymid, &s, &e) || s == lastStart) continue;
      lastStart = s;
      const int xs = std::max<int>(s, left), xe = std::min<int>(e, right);
      const int xm = xs + ((xe - xs) >> 1);
      int R2 = x;
      const int end = TestBlobCandidate(rc, xm, ymid, runBuf, minLen, maxW, margin, blob, &R2);
      if (end > 0) return end;
      x = std::max(x, R2);
    }
  }
  return 0;
}

namespace {

const short* CurrentStem(const RecogWorkArea* ctx) { return ctx->pStemList + ctx->pStemList[RL_CURRENT]; }

// A dot inside rc. The dot of a head on a line (lineY > 0) is searched across both spaces beside its line. Ink
// beside the dot (a barline or a neighbour's stem crossing the window, a neighbour's head) can join the dot's rows
// and the lines' rows into one band, whose middle row then falls on the line or off the dot, and the blob test never
// sees the dot: then the space above and the space below are tried on their own.
int FindDotBlob(const short rc[4], int lineY, int minLen, int maxW, const RecogWorkArea* ctx, short blob[4]) {
  int end = FindBlob(rc, ctx->pWorkBuffer, ctx->pProfileBuffer, minLen, maxW, minLen, blob);
  if (end != 0 || lineY <= rc[1] || lineY >= rc[3]) return end;
  const short above[4] = {rc[0], rc[1], rc[2], static_cast<short>(lineY)};
  end = FindBlob(above, ctx->pWorkBuffer, ctx->pProfileBuffer, minLen, maxW, minLen, blob);
  if (end != 0) return end;
  const short below[4] = {rc[0], static_cast<short>(lineY), rc[2], rc[3]};
  return FindBlob(below, ctx->pWorkBuffer, ctx->pProfileBuffer, minLen, maxW, minLen, blob);
}

// Up to three dots in the search window, each moving the window right of the last; returns the count and the
// largest end in *pEnd.
int DotsInWindow(short rc[4], int lineY, int minLen, int maxW, int advance, const RecogWorkArea* ctx, int* pEnd) {
  int dots = 0;
  for (; dots < 3; ++dots) {
    if (!ClipRectToPageBounds(rc)) break;
    short blob[4];
    const int end = FindDotBlob(rc, lineY, minLen, maxW, ctx, blob);
    if (end == 0 || !IsRectClearOfList(blob, ctx->pRecognizedBoxList)) break;
    *pEnd = std::max(*pEnd, end);
    rc[0] = static_cast<short>(end);
    rc[2] = static_cast<short>(std::min(end + advance, RecogPageWidth()));
  }
  return dots;
}

// The window of the space at and above step's line (and below it for a head on a line, whose line's y goes to
// *pLineY; 0 for a head in a space).
bool DotWindow(const short* lines, int step, int l, int r, short rc[4], int* pLineY) {
  *pLineY = 0;
  const int k = LineIndexOfStep(step);
  if (k < 1 || k >= kLinePositions) return false;
  if (!SetClippedRect(rc, l, lines[k - 1], r, lines[k])) return false;
  if (step % 2 == 0) *pLineY = rc[3], rc[3] = static_cast<short>(2 * rc[3] - rc[1]);
  return ClipRectToPageBounds(rc);
}

}  // namespace

int FindNoteDots(const short head[4], const short* lines, int step, short* pHead, const RecogWorkArea* ctx) {
  const int w = head[2] - head[0];
  const int minLen = w / 6, maxW = w >> 1;
  short rc[4];
  int lineY = 0;
  if (!DotWindow(lines, step, head[2] + w / 6, head[2] + w + (w >> 1) + w / 6, rc, &lineY)) return 0;
  int end = 0;
  const int dots = DotsInWindow(rc, lineY, minLen, maxW, w + (w >> 1), ctx, &end);
  *pHead = static_cast<short>(*pHead + dots * kHeadDot);
  return end;
}

int ChordDots(const short* lines, short* listA, short* listB, int a, const RecogWorkArea* ctx) {
  const int maxW = (a >> 2) + (a >> 1), minLen = a / 5;
  const short* stem = CurrentStem(ctx);
  int x0 = a / 5 + ((stem[0] + stem[2]) >> 1);
  if (HeadCount(listB) > 0) x0 += a;
  int histogram[4] = {0, 0, 0, 0};
  bool marked[kLinePositions] = {};
  int end = 0;
  auto searchHead = [&](short head) {
    const int step = head & 0xff;
    short rc[4];
    int dots = 0, lineY = 0;
    if (DotWindow(lines, step, x0, x0 + 2 * a, rc, &lineY))
      dots = DotsInWindow(rc, lineY, minLen, maxW, 2 * a, ctx, &end);
    ++histogram[dots];
    const int k = LineIndexOfStep(step);
    if (k >= 0 && k < kLinePositions) marked[k] = true;
  };
  for (int j = 1; j <= HeadCount(listA) && j <= kMaxHeads; ++j) searchHead(listA[j]);
  for (int j = 1; j <= HeadCount(listB) && j <= kMaxHeads; ++j) {
    const int k = LineIndexOfStep(listB[j] & 0xff);
    if (k >= 0 && k < kLinePositions && marked[k]) continue;
    searchHead(listB[j]);
  }
  int n = 0;
  for (int d = 1; d < 4; ++d)
    if (histogram[d] >= histogram[n]) n = d;
  if (n == 0) return 0;
  for (int j = 1; j <= HeadCount(listA) && j <= kMaxHeads; ++j) listA[j] = static_cast<short>(listA[j] + n * kHeadDot);
  for (int j = 1; j <= HeadCount(listB) && j <= kMaxHeads; ++j) listB[j] = static_cast<short>(listB[j] + n * kHeadDot);
  return end;
}

int FindHeadAtStemEnd(short stem[4], int interline, const RecogWorkArea* ctx, short blob[4]) {
  const int I = interline;
  const int minLen = I < 28 ? 4 : (I + 4) >> 3;
  const int maxW = I - ((I + 2) >> 2), e = I + ((I + 1) >> 1);
  short rc[4];
  if (SetClippedRect(rc, stem[0], stem[3], stem[2], stem[3] + e) &&
      FindBlob(rc, ctx->pWorkBuffer, ctx->pProfileBuffer, minLen, maxW, minLen, blob)) {
    stem[3] = blob[3];
    return 0xC0;
  }
  if (SetClippedRect(rc, stem[0], stem[1] - e, stem[2], stem[1]) &&
      FindBlob(rc, ctx->pWorkBuffer, ctx->pProfileBuffer, minLen, maxW, minLen, blob)) {
    stem[1] = blob[1];
    return 0x80;
  }
  return 0;
}

int FindSolidBar(const short rc[4], int a, int b, const RecogWorkArea* ctx, short bar[4]) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int H = bottom - top;
  if (H <= 0 || right <= left) return 0;
  short* p = ctx->pProfileBuffer;
  short* q = p + H + 2;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, p);
  if (mean == 0) return 0;
  int i = 0;
  while (i < H && p[i] > 0) ++i;  // ink touching the top belongs to something above
  const int v = (b + 1) >> 1;
  for (;;) {
    while (i < H && p[i] == 0) ++i;
    if (i >= H) return 0;
    const int y1 = top + i;
    while (i < H && p[i] > 0) ++i;
    if (i >= H) return 0;  // the band must end inside the rectangle
    const int y2 = top + i - 1;
    const short band[4] = {static_cast<short>(left), static_cast<short>(y1), static_cast<short>(right),
                           static_cast<short>(y2)};
    if (y2 <= y1) continue;
    ColumnProfile(band, &mn, &mx, &mean, q);
    const int W = right - left;
    int j = 0;
    while (j < W && q[j] == 0) ++j;
    if (j >= W) continue;
    const int x1 = left + j;
    while (j < W && q[j] > 0) ++j;
    if (j >= W) continue;
    const int x2 = left + j - 1;
    const int diff = x2 - x1, dy = y2 - y1;
    if (!(v <= diff && diff <= 2 * b && ((a + 4) >> 3) <= dy && dy <= ((a + 1) >> 1))) continue;
    const int xm = (x1 + x2) >> 1;
    bool inside = true;
    for (int y = y1; y <= y2 && inside; ++y) {
      short s, e;
      if (PixelIsBlack(xm, y, &s, &e) && (s < left - v || e > right + v)) inside = false;
    }
    if (!inside) continue;
    const short core[4] = {static_cast<short>(x1), static_cast<short>(y1 + 1), static_cast<short>(x2),
                           static_cast<short>(y2 - 1)};
    short coreMean = 0;
    if (core[1] < core[3] && core[0] < core[2]) RowProfile(core, &mn, &mx, &coreMean, q);
    if (coreMean < diff - ((diff + 2) >> 2)) continue;
    bar[0] = static_cast<short>(x1), bar[1] = static_cast<short>(y1);
    bar[2] = static_cast<short>(x2), bar[3] = static_cast<short>(y2);
    return 1;
  }
}

namespace {
// Mean of the column profile of the rectangle clipped to the page; 0 when nothing of it is on the page.
int ClippedColumnMean(int l, int t, int r, int b, short* buf) {
  short rc[4], mn, mx, mean;
  if (!SetClippedRect(rc, l, t, r, b)) return 0;
  ColumnProfile(rc, &mn, &mx, &mean, buf);
  return mean;
}
}  // namespace

int FindBarAtStemEnd(short stem[4], int a, int b, const RecogWorkArea* ctx, short bar[4]) {
  const int e = a + ((a + 1) >> 1), g = a + ((a + 2) >> 2);
  short S[4];
  if (SetClippedRect(S, stem[0], stem[3], stem[2], stem[3] + e) && FindSolidBar(S, a, b, ctx, bar) &&
      ClippedColumnMean(stem[0], S[3], stem[2], S[3] + g, ctx->pProfileBuffer) == 0) {
    stem[3] = bar[3];
    return 0x30;
  }
  if (SetClippedRect(S, stem[0], stem[1] - e, stem[2], stem[1]) && FindSolidBar(S, a, b, ctx, bar) &&
      ClippedColumnMean(stem[0], S[1] - g, stem[2], S[1], ctx->pProfileBuffer) == 0) {
    stem[1] = bar[1];
    return 0x20;
  }
  return 0;
}

int RisingEdgeDeficit(const short rc[4], const short* counts) {
  int lines[6];
  StaveLinesAt(rc[0], lines);
  const int D = lines[5] - lines[1];
  const int H = rc[3] - rc[1];
  int first = 0;
  while (first < H && counts[first] == 0) ++first;
  const int n = H - first;
  if (n < ((D + 1) >> 1) - ((D + 16) >> 5) - ((D + 4) >> 3) || n <= 0) return 0;
  long sk = 0, sy = 0, skk = 0, sky = 0;
  for (int k = first; k < H; ++k) sk += k, sy += counts[k], skk += static_cast<long>(k) * k, sky += k * counts[k];
  const long den = n * skk - sk * sk;
  if (den == 0) return 0;
  const float m = static_cast<float>(n * sky - sk * sy) / static_cast<float>(den);
  if (m < 0.2f || m > 0.75f) return 0;
  const float c = (static_cast<float>(sy) - m * static_cast<float>(sk)) / static_cast<float>(n);
  int deficit = 0;
  for (int k = first; k < H; ++k) {
    const int d = static_cast<int>(m * static_cast<float>(k) + c) - counts[k];
    if (d > 0) deficit += d;
  }
  return deficit;
}

namespace {
// The local line spacing at x: (line 5 - line 1 + 2) / 4.
int SpacingAt(int x, int lines[6]) {
  StaveLinesAt(x, lines);
  return (lines[5] - lines[1] + 2) >> 2;
}
}  // namespace

int QuarterRestTest(const short rc[4], short* buf) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int H = bottom - top, W = right - left;
  int lines[6];
  const int s = SpacingAt(left, lines);
  if (!(2 * s <= H && H <= 5 * s && ((s + 1) >> 1) < W && W <= 2 * s)) return 0;
  short rcp[4] = {rc[0], rc[1], rc[2], rc[3]};
  if (!ClipRectToPageBounds(rcp) || rcp[2] - rcp[0] != W || rcp[3] - rcp[1] != H) return 0;
  short mn, mx, mean;
  short* p = buf;
  ColumnProfile(rc, &mn, &mx, &mean, p);
  // A rest is smooth: few columns where the profile jumps.
  int jagged = 0;
  for (int k = 2; k <= W - 3; ++k) {
    const int d1 = p[k - 1] - p[k - 2], d2 = p[k + 2] - p[k + 1];
    const int A = std::abs(d1) + std::abs(d2), B = std::abs(d1 + d2);
    if (B > A - (A >> 2) && B > (H >> 2)) ++jagged;
  }
  if (jagged > 3) return 0;
  const int half = (W + 1) >> 1;
  int L = 0, R = 0;
  for (int k = 0; k < half; ++k) L += p[k], R += p[W - 1 - k];
  if (std::min(L, R) < (std::max(L, R) + 1) / 2) return 0;
  for (int k = 1; k <= W - 2; ++k) p[k] = static_cast<short>((p[k + 1] + 2 * p[k] + p[k - 1]) >> 2);
  // One hump: values fall away from the middle on both sides.
  const int h = W / 2;
  int out = 0, in = 0;
  for (int k = h - 1; k >= 0; --k) {
    if (p[k] > p[k + 1]) {
      out += p[k] - p[k + 1];
    } else {
      in += p[k + 1] - p[k];
    }
  }
  for (int k = h + 1; k < W; ++k) {
    if (p[k] > p[k - 1]) {
      out += p[k] - p[k - 1];
    } else {
      in += p[k - 1] - p[k];
    }
  }
  if (out >= (H >> 2) || in < (H >> 2)) return 0;
  short* counts = p + W;
  ProfileLevelCounts(rc, p, counts);
  // The deficit sums per-level shortfalls over the rest's height, so it grows with the square of the resolution;
  // the limit of one per row holds at 300 dpi and is scaled by the resolution to stay the same share of the shape.
  const int d = RisingEdgeDeficit(rc, counts);
  if (d == 0 || 300L * d > static_cast<long>(H) * g_nPageDpi) return 0;
  // Row sums: ink in the third and fourth quarters, with narrow rows in the lower part.
  short* rows = counts + H;
  short wr[4];
  SetClippedRect(wr, left - g_nDpiUnit, top, right + g_nDpiUnit, bottom);
  RowProfile(wr, &mn, &mx, &mean, rows);
  const int lim = W - ((W + 4) >> 3), Q = H >> 2;
  int S = 0, S3 = 0, S4 = 0, D4 = 0, recent = 0;
  for (int r = 0; r < 3 * Q; ++r) {
    S += rows[r];
    if (r >= 2 * Q) {
      S3 += rows[r];
      if (rows[r] < lim) recent = rows[r];
    }
  }
  if (S3 < ((S + 4) >> 3)) return 0;
  for (int r = 3 * Q; r <= H - 2; ++r) {
    S += rows[r], S4 += rows[r];
    if (rows[r] < lim) recent = rows[r];
    D4 += recent;
  }
  if (S4 < ((S + 4) >> 3) || S3 + S4 < ((S + 1) >> 1) - ((S + 4) >> 3)) return 0;
  int T = 0;
  recent = 0;
  for (int r = 0; r <= H - 2; ++r) {
    if (rows[r] < W - ((W + 2) >> 2)) recent = rows[r];
    T += recent;
  }
  if (D4 < ((T + 16) >> 5) + ((T + 4) >> 3)) return 0;
  // The middle column must show white: a crossing line counts only inside black.
  const int x = left + ((W + 1) >> 1);
  int blackRows = 0;
  int above = 0;  // nearest row above that is white (0) or holds a narrow run (1)
  for (int y = top - 1; y >= 0; --y) {
    short s0, e0;
    if (!PixelIsBlack(x, y, &s0, &e0)) break;
    if (e0 - s0 <= W) {
      above = 1;
      break;
    }
  }
  for (int y = top; y < bottom; ++y) {
    short s0, e0;
    if (!PixelIsBlack(x, y, &s0, &e0)) {
      above = 0;
    } else if (e0 - s0 <= W) {
      ++blackRows;
      above = 1;
    } else if (above) {
      ++blackRows;
    }
  }
  if (blackRows > H - ((H + 5) >> 4)) return 0;
  // The outline zigzags: its middles turn at least three times.
  short* runs = rows + H;
  short tTop, tBottom;
  if (!TraceBlob(rc, 0, 2 * s, 0, runs, &tTop, &tBottom)) return 0;
  const int n = tBottom - tTop + 1;
  short* seq = runs + 2 * n;
  for (int i = 0; i < n; ++i) seq[i] = static_cast<short>((runs[2 * i] + runs[2 * i + 1] + 1) >> 1);
  return CountTurns(seq, n, 1) >= 3 ? 4 : 0;
}

int HalfWholeRestTest(short rc[4], short* buf) {
  const int left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int H = bottom - top;
  int lines[6];
  const int s = SpacingAt(left, lines);
  const int q = (s + 2) >> 2;
  if (!(q <= H && H <= s)) return 0;
  short g[4];
  if (!SetClippedRect(g, left - g_nDpiUnit, top - g_nDpiUnit, right + g_nDpiUnit, bottom + g_nDpiUnit)) return 0;
  short mn, mx, mean;
  ColumnProfile(g, &mn, &mx, &mean, buf);
  const int th = std::min(2 * H / 3, (mx + mean) >> 1);
  const int gw = g[2] - g[0];
  int i = 0;
  while (i < gw && buf[i] <= th && g[0] + i < right) ++i;
  const int x1 = g[0] + i;
  int peak = 0;
  while (i < gw) {
    peak = std::max<int>(peak, buf[i]);
    if (buf[i] <= th) break;
    ++i;
  }
  const int x2 = g[0] + i;
  if (peak > s - ((s + 4) >> 3) || x2 - x1 > 2 * s || x2 - x1 < s - q) return 0;
  short tTop, tBottom;
  short* runs = buf;
  if (!TraceBlob(rc, 0, s, 0, runs, &tTop, &tBottom)) return 0;
  const int n = tBottom - tTop + 1;
  if (n > s || n < ((s + 1) >> 1) || tBottom < top || tTop > bottom - 1) return 0;
  const int tMid = (tTop + tBottom) >> 1;
  if (tMid < top || tMid >= bottom) return 0;
  // Rows crossed by a staff line are wide, and so are their neighbours.
  bool* wideRow = reinterpret_cast<bool*>(runs + 2 * n);
  for (int r = 0; r < n; ++r) wideRow[r] = false;
  for (int r = 0; r < n; ++r) {
    if (runs[2 * r + 1] - runs[2 * r] > 2 * s) {
      wideRow[r] = true;
      if (r > 0) wideRow[r - 1] = true;
      if (r + 1 < n) wideRow[r + 1] = true;
    }
  }
  int wide = 0, sumW = 0, sumS = 0, sumE = 0;
  for (int r = 1; r <= n - 2; ++r) {
    if (wideRow[r]) {
      ++wide;
    } else {
      sumW += runs[2 * r + 1] - runs[2 * r], sumS += runs[2 * r], sumE += runs[2 * r + 1];
    }
  }
  if (wide > ((n - 1) >> 1)) return 0;
  const int m = n - wide - 2;
  if (m <= 0) return 0;
  const int meanW = (sumW + ((n - wide) >> 1)) / m;
  if (meanW < s || meanW > 2 * s) return 0;
  const int meanS = (sumS + (m >> 1)) / m, meanE = (sumE + (m >> 1)) / m;
  int devW = 0, devSE = 0;
  for (int r = 1; r <= n - 2; ++r) {
    if (wideRow[r]) continue;
    devW += std::abs(runs[2 * r + 1] - runs[2 * r] - meanW);
    devSE += std::abs(runs[2 * r] - meanS) + std::abs(runs[2 * r + 1] - meanE);
  }
  if (devW > meanW + ((meanW + 1) >> 1)) return 0;
  if (devSE >= meanW + ((meanW + 4) >> 3)) return 0;
  // Which side the line touches: below for a half rest, above for a whole rest.
  int upper = 0, lower = 0;
  for (int r = 0; r < (n >> 1); ++r) upper += wideRow[r];
  for (int r = ((n - 1) >> 1) + 1; r < n; ++r) lower += wideRow[r];
  int result;
  if (lower > 0) {
    result = lower >= upper ? 3 : 2;
  } else if (upper > 0) {
    result = 2;
  } else {
    int pos[16], np = 0;
    if (top < lines[5] && bottom > lines[1]) {
      for (int k = 1; k <= 5; ++k) pos[np++] = lines[k];
    } else if (top >= lines[5]) {
      for (int y = lines[5]; y <= bottom && np < 16; y += std::max(s, 1)) pos[np++] = y;
    } else {
      pos[np++] = lines[1];
      for (int y = lines[1] - s; y >= bottom && np < 16 && s > 0; y -= s) pos[np++] = y;
    }
    int dTop = 32767, dBottom = 32767;
    for (int k = 0; k < np; ++k) {
      dTop = std::min(dTop, std::abs(top - pos[k]));
      dBottom = std::min(dBottom, std::abs(bottom - pos[k]));
    }
    result = dTop >= dBottom ? 3 : 2;
  }
  rc[0] = static_cast<short>(x1);
  rc[2] = static_cast<short>(x2);
  return result;
}
