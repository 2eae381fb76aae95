#include "recognition/grid_regions.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/rle.h"

namespace {

// 1 when every row strictly between the two runs carries more than c.
bool RowsBetweenAbove(const short* profile, int origin, int from, int to, int c) {
  for (int y = from; y < to; ++y)
    if (profile[y - origin] <= c) return false;
  return true;
}

}  // namespace

int CheckRowPattern(int a, int c, short candidate[4], const short* runs, const short* rowProfile) {
  const int n = (runs[RL_USED] - RL_ENTRIES) / kRectEntryShorts;
  if (n < 3) return 0;
  const int ap = a - (a + 4) / 8, top = candidate[1];
  const auto y = [&](int i) { return runs[RL_ENTRIES + 4 * i]; };
  const auto end = [&](int i) { return runs[RL_ENTRIES + 4 * i] + runs[RL_ENTRIES + 4 * i + 1]; };
  int start = 0;
  for (int r = 1; r < 3; ++r) {
    const bool regular = y(r) - end(r - 1) > ap / 4 && y(r) - y(r - 1) <= 2 * ap &&
                         RowsBetweenAbove(rowProfile, top, end(r - 1), y(r), c);
    if (!regular) start = r;
  }
  if (start + 1 >= n) return 0;
  const int first = y(start + 1) - y(start);
  int last = start;
  for (int r = start + 1; r < n; ++r) {
    if (std::abs(y(r) - y(r - 1) - first) > first / 2) break;
    if (!RowsBetweenAbove(rowProfile, top, end(r - 1), y(r), c)) break;
    last = r;
  }
  if (last - start + 1 < 3) return 0;
  candidate[1] = y(start);
  candidate[3] = static_cast<short>(end(last));
  return 1;
}

int TrimGridRegion(int a, short candidate[4], short* profile) {
  short rc[4] = {candidate[0], candidate[1], candidate[2], candidate[3]};
  if (!ClipRectToPageBounds(rc)) return 1;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, profile);
  const int m = mn;
  // Rows above and below, in the candidate's columns.
  short probe[4];
  if (SetClippedRect(probe, rc[0], rc[1] - 2 * a, rc[2], rc[1])) {
    RowProfile(probe, &mn, &mx, &mean, profile);
    const int level = std::min(m, a / 2);
    for (int yy = probe[3] - 1; yy >= probe[1]; --yy)
      if (profile[yy - probe[1]] <= level) {
        candidate[1] = static_cast<short>(yy);
        break;
      }
  }
  if (SetClippedRect(probe, rc[0], rc[3], rc[2], rc[3] + 2 * a)) {
    RowProfile(probe, &mn, &mx, &mean, profile);
    const int level = std::min(m - m / 4, a / 8 + a / 4);
    for (int yy = probe[1]; yy < probe[3]; ++yy)
      if (profile[yy - probe[1]] <= level) {
        candidate[3] = static_cast<short>(yy);
        break;
      }
  }
  return 1;
}

int CheckColumnPattern(int a, const short region[4], short candidate[4], const short* runs,
                       const short* columnProfile) {
  const int n = (runs[RL_USED] - RL_ENTRIES) / kRectEntryShorts;
  if (n < 4) return 0;
  const auto x = [&](int i) { return runs[RL_ENTRIES + 4 * i]; };
  const auto end = [&](int i) { return runs[RL_ENTRIES + 4 * i] + runs[RL_ENTRIES + 4 * i + 1]; };
  const auto peak = [&](int i) { return runs[RL_ENTRIES + 4 * i + 2]; };
  const int height = region[3] - region[1], tall = height - height / 8;
  int b = a, start = 0, last = 0;
  for (int r = 1; r < n; ++r) {
    const int d = x(r) - x(r - 1);
    int g = 32767;
    for (int c = end(r - 1); c < x(r); ++c) g = std::min<int>(g, columnProfile[c - region[0]]);
    if (g == 32767) g = 0;
    if (d < b / 4 + b / 8) break;
    bool restart = false;
    if (std::abs(d - b) > b / 2) {
      if (r > 2 || g >= a / 4) break;
      restart = true;
    } else if (g > a / 2 - a / 4 || (g > 0 && peak(r) >= tall && peak(r - 1) >= tall && std::abs(d - b) < b / 4)) {
      b = d;
      last = r;
    } else {
      if (g > a / 4 || r > 3) break;
      restart = true;
    }
    if (restart) start = last = r, b = a;
  }
  if (last - start + 1 < 4) return 0;
  candidate[0] = x(start);
  candidate[2] = static_cast<short>(end(last));
  return 1;
}
