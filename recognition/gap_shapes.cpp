#include "recognition/gap_shapes.h"

int NearestLinePosition(int x, int y, int* pIndex) {
  int lines[6];
  StaveLinesAt(x, lines);
  const int L1 = lines[1], L5 = lines[5];
  const int s = (L5 - L1 + 2) >> 2;
  // Without positive spacing the ledger positions would not advance and the searches below might
  // never end.
  if (s <= 0) {
    *pIndex = kTopLineIndex;
    return 0;
  }
  auto position = [&](int k) {
    if (k < kTopLineIndex) return L1 - (kTopLineIndex - k) * s;
    if (k > kBottomLineIndex) return L5 + (k - kBottomLineIndex) * s;
    return lines[k - kTopLineIndex + 1];
  };
  int k;
  if (y < L1) {
    k = kTopLineIndex - 1;
    while (position(k) > y) --k;  // the last position at or above y
  } else {
    k = kTopLineIndex;
    while (position(k) < y) ++k;
    --k;  // the last position strictly above y
  }
  *pIndex = k;
  int d = y - position(k);
  if (position(k + 1) - y < d) d = position(k + 1) - y;
  if (d < 0) d = -d;
  return d <= (s + 2) / 4;
}

int IsEighthRestHook(int s, const RestHookMeasure& m) {
  const int height = m.yb - m.y0;
  if (!(s + (s + 2) / 4 < height && height <= 2 * s)) return 0;
  if (!(0 < m.y1 - m.y0 && m.y1 - m.y0 <= s / 2)) return 0;
  if (!(m.y2 > m.y1)) return 0;
  const int joined = m.y2 - m.y1;
  // A hook with no lower part may have a longer joined part: for s = 20, up to 15 rows instead of
  // 10.
  if (!((joined <= s / 2 && m.y3 > m.y2) || (m.y3 == m.y2 && joined <= s - (s + 2) / 4))) return 0;
  const int tail = m.yb - m.y3;
  return s / 2 < tail && tail <= s + s / 2;
}
