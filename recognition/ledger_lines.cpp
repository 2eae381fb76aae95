/*
 * Finds the row of each staff and ledger position a stem crosses, starting from evenly spaced
 * guesses and correcting them against the ink. CheckLedgerLines lays out the positions from the
 * five staff lines, picks the index range the stem spans and walks away from the stave through
 * LedgerAt, which takes a width from MeasureLedger and the exact row from LocateLedger. The walk
 * has to run outward, because a line that is found re-spaces the positions beyond it. The profile
 * buffer is scratch that each measurement overwrites.
 */
#include "recognition/ledger_lines.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"

int MeasureLedger(const short stem[4], const short* positions, int k, LedgerProbe* probe, short* profile) {
  const int s = probe->spacing, y = positions[k], x0 = (stem[0] + stem[2]) / 2;
  int top = y - (s + 1) / 2, bottom = y + (s + 1) / 2;
  if (k < kTopLineIndex) top = std::max(top, 0);
  if (k > kBottomLineIndex) bottom = std::min(RecogPageHeight(), y + (s + 4) / 8 + (s + 2) / 4);
  // About 1.75 spaces to either side of the stem's middle: for s = 20, 20 + 10 + 5 = 35 columns.
  const int reach = s + s / 2 + (s + 2) / 4;
  short* rc = probe->rc;
  if (!SetClippedRect(rc, x0 - reach, top, x0 + reach, bottom)) return 0;
  short mn, mx, mean;
  ColumnProfile(rc, &mn, &mx, &mean, profile);
  const int n = rc[2] - rc[0], i0 = x0 - rc[0];
  // The run is grown from the two columns at the stem's middle, so both need ink; marks separated
  // from it by an empty column are then cut off.
  if (i0 < 1 || i0 >= n || profile[i0] == 0 || profile[i0 - 1] == 0) return 0;
  int right = i0, left = i0 - 1;
  while (right < n && profile[right] != 0) ++right;
  while (left > 0 && profile[left - 1] != 0) --left;
  rc[2] = static_cast<short>(rc[0] + right);
  rc[0] = static_cast<short>(rc[0] + left);
  RowProfile(rc, &mn, &mx, &mean, profile);
  const int m = mx;
  // The sign carries the peaked case and the added quarter space helps it pass LedgerAt's width
  // test. With s = 20, m = 30 and mean 12, 18 > 10 gives -35.
  return m - mean > (s + 1) / 2 ? -(m + (s + 2) / 4) : m;
}

int LocateLedger(const short stem[4], short* positions, int k, int w, const LedgerProbe* probe, short* profile,
                 int interline) {
  const int s = probe->spacing, u = g_nDpiUnit;
  const short* rc = probe->rc;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, profile);
  const int h = rc[3] - rc[1], mid = h / 2;
  // 1. The row of count w nearest the middle, not up into the top eighth.
  int row = mid;
  // At equal distance the row below the middle wins, since it is tested first. If no row matches,
  // row stays at the middle and the next test decides.
  for (int d = 0; d < h; ++d) {
    if (mid + d < h && profile[mid + d] == w) {
      row = mid + d;
      break;
    }
    if (mid - d >= h / 8 && profile[mid - d] == w) {
      row = mid - d;
      break;
    }
    if (mid + d >= h && mid - d < h / 8) break;
  }
  // 2. The line's rows.
  if (profile[row] < w - 2) return kLedgerFailed;
  int a = row, b = row + 1;
  while (a > 0 && profile[a - 1] >= w - 2) --a;
  while (b < h && profile[b] >= w - 2) ++b;
  const int b0 = b;
  while (a > 0 && profile[a - 1] >= w - (u + 1) / 2) --a;
  while (b < h && profile[b] >= w - (u + 1) / 2) ++b;
  // A lower edge that spread under the looser threshold gets the tighter limit: for u = 4, 6 rows
  // instead of 8.
  const int limit = b > b0 ? u + (u + 1) / 2 : 2 * u;
  if (b - a > limit) return kLedgerFailed;
  // Rows running into the window's edge are the middle of something taller, most often a head beside the stem in
  // the space next to the position: its thickness cannot be told there, and it is no line.
  if (a == 0 || b == h) return kLedgerFailed;
  const int g = rc[1] + (a + b - 1) / 2;
  // 3. Far from where it was expected: no solid ink between it and the stave's side.
  const bool above = k < kTopLineIndex;
  if (std::abs(g - positions[k]) > (s + 2) / 4) {
    const int other = above ? positions[k + 1] : positions[k - 1];
    const int x0 = (stem[0] + stem[2]) / 2;
    short strip[4];
    if (SetClippedRect(strip, x0 - s / 2, std::min(g, other), x0 + s / 2, std::max(g, other))) {
      ColumnProfile(strip, &mn, &mx, &mean, profile);
      if (mean > strip[3] - strip[1] - 2) return kLedgerFailed;
    }
  }
  // 4. A line across the window.
  short band[4];
  if (!SetClippedRect(band, rc[0], g - u, rc[2], g + u + 1)) return kLedgerFailed;
  RowProfile(band, &mn, &mx, &mean, profile);
  if (mx <= interline) return kLedgerFailed;
  // 5. Move the position to the line and space the outer ones from it.
  if (above) {
    // A gap over 1.5 times the next gap inward leaves this position at its guess, though the outer
    // ones are still re-spaced from it.
    if (2 * (positions[k + 1] - g) <= 3 * (positions[k + 2] - positions[k + 1])) positions[k] = static_cast<short>(g);
    int j = k - 1;
    for (; j >= 0; --j) {
      positions[j] = static_cast<short>(positions[j + 1] - s);
      if (positions[j] < 0) break;
    }
    // The loop stops at the first position off the page, so the one before it is the outermost
    // usable index; it is 0 when all fit.
    return j + 1;
  }
  if (2 * (g - positions[k - 1]) <= 3 * (positions[k - 1] - positions[k - 2])) positions[k] = static_cast<short>(g);
  int j = k + 1;
  for (; j < kLinePositions; ++j) {
    positions[j] = static_cast<short>(positions[j - 1] + s);
    if (positions[j] >= RecogPageHeight()) break;
  }
  return j - 1;
}

namespace {

// 1 when position k holds a ledger line that could be located; *pResult then the locate step's result.
int LedgerAt(const short stem[4], short* p, int k, int s, short* profile, int interline, int* pResult) {
  // Three outcomes: 0 for too little ink, -1 for enough ink but no acceptable line, 1 for a line.
  // Callers treat 0 and -1 differently when the stem lies wholly outside the stave.
  LedgerProbe probe{{0, 0, 0, 0}, s};
  const int w = MeasureLedger(stem, p, k, &probe, profile);
  if (std::abs(w) < interline + interline / 4) return 0;
  // Takes the bonus off again, since LocateLedger looks for a row with exactly this count: -35
  // becomes 30 for s = 20.
  const int width = w < 0 ? -(w + (s + 2) / 4) : w;
  const int r = LocateLedger(stem, p, k, width, &probe, profile, interline);
  if (r & kLedgerFailed) return -1;
  *pResult = r;
  return 1;
}

}  // namespace

int CheckLedgerLines(const StaveGeomRefs* refs, short stem[4], short* profile, short p[kLinePositions]) {
  if (!ClipRectToPageBounds(stem)) return 0;
  const int interline = (*refs->pCurrent)[SG_INTERLINE];
  int lines[6];
  StaveLinesAt(stem[0], lines);
  const int s = (lines[5] - lines[1] + 2) / 4;
  for (int k = 0; k < kLinePositions; ++k) {
    if (k < kTopLineIndex)
      p[k] = static_cast<short>(lines[1] - (kTopLineIndex - k) * s);
    else if (k > kBottomLineIndex)
      p[k] = static_cast<short>(lines[5] + (k - kBottomLineIndex) * s);
    else
      p[k] = static_cast<short>(lines[k - kTopLineIndex + 1]);
  }
  // The range takes in one position above the stem's top. With staff lines at 100 to 180, s = 20
  // and a stem from 50 to 130, it runs from the position at 40 to the one at 140.
  int first = kLinePositions - 1;
  for (int k = 0; k < kLinePositions; ++k)
    if (p[k] >= stem[1]) {
      first = k;
      break;
    }
  if (first > 0) --first;
  int last = kLinePositions - 1;
  for (int k = first; k < kLinePositions; ++k)
    if (p[k] >= stem[3]) {
      last = k;
      break;
    }
  if (p[first] < 0) ++first;
  if (p[last] >= RecogPageHeight()) --last;

  int r = 0;
  // A stem wholly above the stave needs the ledger lines between them too, so a gap there ends in
  // 0, either at once or through last < first.
  if (last <= 9) {
    for (int k = 9; k >= first; --k) {
      const int found = LedgerAt(stem, p, k, s, profile, interline, &r);
      if (found == 0) {
        first = k + 1;
        break;
      }
      if (found < 0) {
        if (k == 9 || k > last) return 0;
        last = std::max(last, k + 1), first = std::max(first, k + 1);
        break;
      }
      first = std::max(first, r);
    }
  } else if (first >= 15) {
    for (int k = 15; k <= last; ++k) {
      const int found = LedgerAt(stem, p, k, s, profile, interline, &r);
      if (found == 0) {
        last = k - 1;
        break;
      }
      if (found < 0) {
        if (k == 15 || k < first) return 0;
        last = std::min(last, k - 1), first = std::min(first, k - 1);
        break;
      }
      last = std::min(last, r);
    }
  } else {
    // A stem that reaches the stave is not rejected for a missing ledger line; its range is just
    // trimmed to the last one located.
    if (first <= 9) {
      bool walked = true;
      for (int k = 9; k >= first; --k) {
        if (LedgerAt(stem, p, k, s, profile, interline, &r) <= 0) {
          first = k + 1;
          walked = false;
          break;
        }
        first = std::max(first, r);
      }
      // The outermost position is measured again where the walk left it, and dropped if no line is
      // confirmed there.
      if (walked && first <= 9 && LedgerAt(stem, p, first, s, profile, interline, &r) <= 0) ++first;
    }
    if (last >= 15) {
      bool walked = true;
      for (int k = 15; k <= last; ++k) {
        if (LedgerAt(stem, p, k, s, profile, interline, &r) <= 0) {
          last = k - 1;
          walked = false;
          break;
        }
        last = std::min(last, r);
      }
      if (walked && last >= 15 && LedgerAt(stem, p, last, s, profile, interline, &r) <= 0) --last;
    }
  }
  if (last < first) return 0;
  // Positions outside the range are evenly spaced again from its corrected ends. Slots 0 and 24
  // are left out because they receive the range's indices instead of rows.
  if (last <= 22)
    for (int k = last + 1; k <= 23; ++k) p[k] = static_cast<short>(p[k - 1] + s);
  for (int k = first - 1; k >= 1; --k) p[k] = static_cast<short>(p[k + 1] - s);
  p[0] = static_cast<short>(first);
  p[kLinePositions - 1] = static_cast<short>(last);
  return 1;
}
