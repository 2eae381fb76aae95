/*
 * Turns a 1-bit page bitmap into run-length row records and answers questions about them: what
 * colour a point has, how far its run reaches, how many black pixels a window holds. MakeRle has
 * to run first, because the readers rely on its pairs ascending within a row; most of them find a
 * row through RleRow and a pair by binary search. The same pass fills the band counts that
 * ColumnProfile later combines with single rows. Page size, resolution, band size and the locked
 * block are shared globals and must match the encoded page.
 */
#include "pageinput/rle.h"

#include <algorithm>
#include <cstring>

#include "pageinput/strings.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"

namespace {

// Free room kept in the Rle block before each row is encoded, in shorts. A row of alternating pixels needs
// W + 12 shorts, which a wide dithered page can exceed, so the larger of the two is kept.
constexpr int kRleMinFreeShorts = 10000;
constexpr int kRleRowSlack = 12;

void ShowRleMemoryError() {
  CString text, caption;
  text.LoadString(IDS_RLE_NOT_ENOUGH_MEMORY);
  caption.LoadString(IDS_CAPTION_ERROR);
  MessageBoxText(text, caption, MB_OK | MB_ICONSTOP);
}

// The closing (W, W) of a row ending white counts as a pair of length 0, so a blank row has one
// pair, not none.
int PairCount(const short* row) { return (row[0] - kRleRowHeader) / 2; }
short PairStart(const short* row, int k) { return row[kRleRowHeader + 2 * k]; }
short PairEnd(const short* row, int k) { return row[kRleRowHeader + 2 * k + 1]; }

// Index of the first pair whose end lies after x (pair count when none does).
int FirstPairEndingAfter(const short* row, int x) {
  // Pair ends ascend, so the search keeps this invariant: pairs before lo end at or before x,
  // pairs from hi on end after x.
  int lo = 0, hi = PairCount(row);
  while (lo < hi) {
    int mid = (lo + hi) >> 1;
    if (PairEnd(row, mid) > x) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// The pair found is the one candidate to hold x: earlier ones end too soon, and later ones start
// further right.
bool IsBlack(const short* row, int x) {
  int k = FirstPairEndingAfter(row, x);
  return k < PairCount(row) && PairStart(row, k) <= x;
}

// Adds delta to pProfile[x - left] for every black column of the row within [left, right).
void AddRowRuns(short* pProfile, short left, short right, const short* row, int delta) {
  // Alternates the two scan modes: mode 1 finds the next black column, mode 0 the end of that run,
  // both capped at right. A delta of -1 takes a row out again.
  short x = left;
  while (x < right) {
    short s = RleScanRight(1, x, right, row);
    if (s >= right) break;
    short e = RleScanRight(0, s, right, row);
    for (short c = s; c < e; ++c) pProfile[c - left] = static_cast<short>(pProfile[c - left] + delta);
    if (e <= s) break;
    x = e;
  }
}

// The strict comparisons also refuse empty rectangles, which keeps n above 0 for the division in
// ProfileStatistics.
bool RectInsidePage(const short rc[4]) {
  return 0 <= rc[0] && rc[0] < rc[2] && rc[2] <= PageWidth() && 0 <= rc[1] && rc[1] < rc[3] && rc[3] <= PageHeight();
}

// The mean is rounded to nearest: a sum of 7 over 2 values gives (7 + 1) / 2 = 4. initialMin must
// be at least as large as any value that can occur, or the minimum comes out too low.
void ProfileStatistics(const short* p, int n, short initialMin, short* pMin, short* pMax, short* pMean) {
  int mn = initialMin, mx = 0;
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    mn = std::min<int>(mn, p[i]);
    mx = std::max<int>(mx, p[i]);
    sum += p[i];
  }
  *pMin = static_cast<short>(mn);
  *pMax = static_cast<short>(mx);
  *pMean = static_cast<short>((sum + n / 2) / n);
}

}  // namespace

std::size_t ProjectinsBytes(const PageImageInfo& info) {
  // The extra band takes the rows left over by the division: 200 rows in bands of 64 give 3 + 1 =
  // 4 bands.
  std::size_t bands = g_nBandRows > 0 ? info.nHeight / g_nBandRows + 1 : 1;
  return bands * info.nBytesPerRow * 8 * sizeof(ProjectinsCount);
}

int MakeRle(PageImageInfo* info, const BYTE* bits, HGLOBAL* phRle, short** ppRle, unsigned* pCapacity) {
  const int W = info->nBytesPerRow * 8;
  const int H = info->nHeight;
  // Coordinates and row lengths are shorts throughout the analysis: a page they cannot hold is refused.
  if (info->nWidth == 0 || H == 0 || W < info->nWidth || W > kMaxPageSide || H > kMaxPageSide || !*ppRle) {
    ShowRleMemoryError();
    return 0;
  }
  const int rowNeed = std::max(kRleMinFreeShorts, W + kRleRowSlack);
  short* rle = *ppRle;
  // Records start behind the row index, whose 32-bit entries take two shorts each: a height of
  // 3300 reserves (206 + 2) * 2 = 416 shorts.
  int used = ((H >> 4) + 2) * 2;
  int prevLen = 0;
  for (int y = 0; y < H; ++y) {
    // Room for the worst possible row is secured before the row is begun, so the writes through
    // rec below need no bounds checks and the block cannot move in mid-row.
    if (static_cast<long>(*pCapacity / 2) < static_cast<long>(used) + rowNeed) {
      unsigned grow = std::max<unsigned>(info->nTotalBytes / 4, static_cast<unsigned>(used + rowNeed) * 2 - *pCapacity);
      unsigned newBytes = *pCapacity + grow;
      // The block may move when it grows, so it is unlocked first and locked again afterwards.
      // Positions are kept as offsets in used, which survive the move; pointers into the block do
      // not.
      GlobalUnlock(*phRle);
      HGLOBAL h = GlobalReAlloc(*phRle, newBytes, GMEM_MOVEABLE | GMEM_ZEROINIT);
      // A failed GlobalReAlloc leaves the old block intact; it is locked again so that the
      // caller's handle and pointer still belong together.
      if (!h) {
        *ppRle = static_cast<short*>(GlobalLock(*phRle));
        ShowRleMemoryError();
        return 0;
      }
      *phRle = h;
      rle = static_cast<short*>(GlobalLock(h));
      *ppRle = rle;
      *pCapacity = newBytes;
    }
    if ((y & 15) == 0) {
      std::int32_t off = used;
      // The offset is copied bytewise because the index lies in an array of shorts; RleRow reads
      // it back the same way.
      std::memcpy(rle + 2 * (y >> 4), &off, sizeof off);
    }
    short* rec = rle + used;
    // The previous length lets RleVerticalRun step upward from record to record; it is 0 for the
    // top row.
    rec[1] = static_cast<short>(prevLen);
    for (int i = 2; i < kRleRowHeader; ++i) rec[i] = 0;
    int pos = kRleRowHeader;
    // The bitmap is stored bottom row first, so page row y is read from source row H - 1 - y.
    const BYTE* src = bits + static_cast<std::size_t>(H - 1 - y) * info->nBytesPerRow;
    ProjectinsCount* proj = g_pProjectins ? g_pProjectins + static_cast<std::size_t>(y >> g_nBandShift) * W : nullptr;
    // After the exclusive or, a 1 bit means white whatever the bitmap's polarity, and the tests
    // below need just that one convention.
    const BYTE invert = info->nPolarity == 0 ? 0xFF : 0x00;
    bool black = false;
    int runStart = 0;
    long blackCount = 0;
    int x = 0;
    for (int b = 0; b < info->nBytesPerRow; ++b, x += 8) {
      BYTE v = static_cast<BYTE>(src[b] ^ invert);
      // Bytes of one colour are handled whole: a white one can only end an open run and a black
      // one can only begin one, in both cases at the byte's first column.
      if (v == 0xFF) {
        if (black) {
          rec[pos++] = static_cast<short>(x);
          blackCount += x - runStart;
          black = false;
        }
      } else if (v == 0x00) {
        if (!black) {
          rec[pos++] = static_cast<short>(x);
          runStart = x;
          black = true;
        }
        if (proj)
          for (int i = 0; i < 8; ++i) ++proj[x + i];
      } else {
        // The highest bit is the leftmost pixel. With v = 0xE7 and no run open, bits 3 and 4 are
        // black, giving the pair (x + 3, x + 5).
        for (int i = 0; i < 8; ++i) {
          bool pixelBlack = !(v & (0x80 >> i));
          if (pixelBlack != black) {
            rec[pos++] = static_cast<short>(x + i);
            if (black) {
              blackCount += x + i - runStart;
            } else {
              runStart = x + i;
            }
            black = pixelBlack;
          }
          if (pixelBlack && proj) ++proj[x + i];
        }
      }
    }
    // This W ends a run still open at the right edge; otherwise it is the start of the empty
    // closing pair, completed below. Either way the record holds whole pairs, and a blank row
    // takes 8 + 2 = 10 shorts.
    rec[pos++] = static_cast<short>(W);
    if (black) {
      blackCount += W - runStart;
    } else {
      rec[pos++] = static_cast<short>(W);
    }
    rec[0] = static_cast<short>(pos);
    rec[2] = static_cast<short>(blackCount);
    prevLen = pos;
    used += pos;
  }
  return used;
}

short* RleRow(short y, short* rle) {
  if (!rle || y < 0 || y >= PageHeight()) return nullptr;
  std::int32_t off;
  std::memcpy(&off, rle + 2 * (y >> 4), sizeof off);
  short* row = rle + off;
  // The index leads to the 16-row group and the record lengths to the row within it: row 37 takes
  // entry 2 (row 32) and then 5 steps.
  for (int i = 0; i < (y & 15); ++i) row += row[0];
  return row;
}

short RleBlackCount(short x0, short x1, const short* row) {
  if (x1 <= x0 || PairCount(row) == 0) return 0;
  if (x1 < PairStart(row, 0) || x0 >= row[row[0] - 1]) return 0;
  int n = PairCount(row);
  int count = 0;
  // Runs cut by the window's edges count with their inside part: the pair (10, 20) in a window
  // from 15 to 40 adds 5.
  for (int k = FirstPairEndingAfter(row, x0); k < n && PairStart(row, k) < x1; ++k) {
    int s = std::max<int>(PairStart(row, k), x0);
    int e = std::min<int>(PairEnd(row, k), x1);
    if (e > s) count += e - s;
  }
  return static_cast<short>(count);
}

short RleScanRight(int mode, short x, short xLimit, const short* row) {
  if (xLimit <= x || (mode != 0 && mode != 1)) return xLimit;
  const short W = row[row[0] - 1];
  if (x >= W) return W;
  // x lies below the record's last end here, so a pair is certain to be found and k needs no
  // check.
  int k = FirstPairEndingAfter(row, x);
  int result;
  bool inRun = PairStart(row, k) <= x;
  if (mode == 0) {
    result = inRun ? PairEnd(row, k) : x;
  } else {
    result = inRun ? x : PairStart(row, k);
  }
  result = std::min<int>(result, xLimit);
  // Runs are coded over the padded width W, so a result may lie in the padding columns and is cut
  // back to the page.
  result = std::min<int>(result, PageWidth());
  return static_cast<short>(result);
}

short RleRunAt(short* px, short* pxEnd, short y) {
  const short width = static_cast<short>(PageWidth());
  // A point off the page reads as white with an empty run, placed at 0 or at the far edge, so
  // callers that probe past the border get a length of 0.
  if (y < 0 || y >= PageHeight() || *px < 0) {
    *px = *pxEnd = 0;
    return 1;
  }
  if (*px >= width) {
    *px = *pxEnd = width;
    return 1;
  }
  const short* row = RleRow(y);
  int k = FirstPairEndingAfter(row, *px);
  if (k < PairCount(row) && PairStart(row, k) <= *px) {
    *px = PairStart(row, k);
    *pxEnd = std::min(PairEnd(row, k), width);
    return 0;
  }
  // A white run is the gap between two pairs: with (10, 20) and (50, 60), a point at 30 gives 20
  // to 50. Without a neighbour the page edge takes its place.
  short start = k > 0 ? PairEnd(row, k - 1) : 0;
  short end = k < PairCount(row) ? PairStart(row, k) : width;
  *px = start;
  *pxEnd = std::min(end, width);
  return 1;
}

short RleVerticalRun(short x, short* pyTop, short* pyBottom) {
  const short height = static_cast<short>(PageHeight());
  if (x < 0 || x >= PageWidth() || *pyTop < 0) {
    *pyTop = *pyBottom = 0;
    return 1;
  }
  if (*pyTop >= height) {
    *pyTop = *pyBottom = height;
    return 1;
  }
  const short* row = RleRow(*pyTop);
  const bool black = IsBlack(row, x);
  short top = *pyTop;
  const short* r = row;
  while (top > 0) {
    // Going up uses the previous record's length and going down the record's own, which avoids an
    // index lookup for each row.
    const short* up = r - r[1];
    if (IsBlack(up, x) != black) break;
    r = up;
    --top;
  }
  short bottom = static_cast<short>(*pyTop + 1);
  r = row;
  while (bottom < height) {
    const short* down = r + r[0];
    if (IsBlack(down, x) != black) break;
    r = down;
    ++bottom;
  }
  *pyTop = top;
  *pyBottom = bottom;
  return black ? 0 : 1;
}

short RowProfile(const short rc[4], short* pMin, short* pMax, short* pMean, short* pProfile, short* rle) {
  if (!RectInsidePage(rc)) {
    *pMin = *pMax = *pMean = 0;
    return 0;
  }
  const int n = rc[3] - rc[1];
  const short* row = RleRow(rc[1], rle);
  // Records lie one behind the other, so adding a record's length leads to the next row.
  for (int i = 0; i < n; ++i, row += row[0]) pProfile[i] = RleBlackCount(rc[0], rc[2], row);
  ProfileStatistics(pProfile, n, 32767, pMin, pMax, pMean);
  return static_cast<short>(*pMax - *pMin);
}

short ColumnProfile(const short rc[4], short* pMin, short* pMax, short* pMean, short* pProfile, short* rle) {
  if (!RectInsidePage(rc)) {
    *pMin = *pMax = *pMean = 0;
    return 0;
  }
  const short left = rc[0], top = rc[1], right = rc[2], bottom = rc[3];
  const int n = right - left;
  const int W = g_pPageImage->nBytesPerRow * 8;
  const int H = PageHeight();
  std::fill(pProfile, pProfile + n, short{0});
  // The top is rounded to the nearest band edge, so at most about half a band of rows is usually
  // corrected singly. With bands of 64 rows, top 100 gives 128 and rows 100 to 127 are added; top
  // 90 gives 64 and rows 64 to 89 are subtracted.
  int b0 = ((top + g_nBandRows / 2) >> g_nBandShift) << g_nBandShift;
  // Near the page bottom the rounding can pass the last row. Stepping back one band keeps b0 at or
  // below b1 and the row reads on the page: height 250 and top 240 give 256, then 192.
  if (b0 > H) b0 -= g_nBandRows;
  if (top <= b0) {
    for (int y = top; y < b0; ++y) AddRowRuns(pProfile, left, right, RleRow(static_cast<short>(y), rle), +1);
  } else {
    // Counts may be negative for a while here; the bands and rows added below make up for it.
    for (int y = b0; y < top; ++y) AddRowRuns(pProfile, left, right, RleRow(static_cast<short>(y), rle), -1);
  }
  // Capped at H before rounding down, so a partly filled last band is not used as a whole; its
  // rows are added singly.
  int b1 = (std::min(bottom + g_nBandRows / 2, H) >> g_nBandShift) << g_nBandShift;
  for (int b = b0; b < b1; b += g_nBandRows) {
    const ProjectinsCount* band = g_pProjectins + static_cast<std::size_t>(b >> g_nBandShift) * W;
    for (int x = left; x < right; ++x) pProfile[x - left] = static_cast<short>(pProfile[x - left] + band[x]);
  }
  if (b1 <= bottom) {
    for (int y = b1; y < bottom; ++y) AddRowRuns(pProfile, left, right, RleRow(static_cast<short>(y), rle), +1);
  } else {
    for (int y = bottom; y < b1; ++y) AddRowRuns(pProfile, left, right, RleRow(static_cast<short>(y), rle), -1);
  }
  // The window height is the largest count a column can reach, which makes it a sound starting
  // minimum.
  ProfileStatistics(pProfile, n, static_cast<short>(bottom - top), pMin, pMax, pMean);
  return 1;
}

// A point in the gap before the row's last pair is white like any other gap. Taking the last pair as holding
// every x below its end would, in a row ending black, hand a dark right border to every probe of the gap before it.
PageProfile::PageProfile(short* buffer, int l, int t, int r, int b, bool rows) : p(buffer) {
  rc[0] = static_cast<short>(std::clamp(l, 0, PageWidth()));
  rc[1] = static_cast<short>(std::clamp(t, 0, PageHeight()));
  rc[2] = static_cast<short>(std::clamp(r, 0, PageWidth()));
  rc[3] = static_cast<short>(std::clamp(b, 0, PageHeight()));
  // A window wholly off the page collapses when clamped, for example -20 to -5 becomes 0 to 0, and
  // leaves with valid still false and the buffer untouched.
  if (rc[2] <= rc[0] || rc[3] <= rc[1]) return;
  if (rows)
    RowProfile(rc, &mn, &mx, &mean, p);
  else
    ColumnProfile(rc, &mn, &mx, &mean, p);
  valid = true;
}

short RleBlackRunAt(short* row, short x, short* pEnd) {
  const short width = static_cast<short>(PageWidth());
  const int n = PairCount(row);
  if (n == 0) {
    *pEnd = row[row[0] - 1];
    return 0;
  }
  if (x < PairStart(row, 0)) {
    *pEnd = PairStart(row, 0);
    return 0;
  }
  int k = FirstPairEndingAfter(row, x);
  if (x >= width || k >= n) {
    *pEnd = k < n ? PairStart(row, k) : row[row[0] - 1];
    return 0;
  }
  if (PairStart(row, k) > x) {
    *pEnd = PairStart(row, k);
    return 0;
  }
  // A reference into the record itself: the shortened end is what later readers of this row will
  // see.
  short& end = row[kRleRowHeader + 2 * k + 1];
  if (end > width) end = width;
  *pEnd = end;
  return static_cast<short>(end - PairStart(row, k));
}

short RleLineRunAt(short* row, short x, short* pEnd) {
  const short width = static_cast<short>(PageWidth());
  // Gap and length limits scale with the resolution; at 300 dpi they are 37, 18 and 9 pixels.
  const int d8 = g_nPageDpi >> 3, d16 = d8 >> 1, d32 = d8 >> 2;
  const int n = PairCount(row);
  auto S = [&](int k) { return static_cast<int>(PairStart(row, k)); };
  auto E = [&](int k) {
    short& e = row[kRleRowHeader + 2 * k + 1];
    if (e > width) e = width;
    return static_cast<int>(e);
  };
  auto Result = [&](int first, int last) {
    *pEnd = static_cast<short>(E(last));
    return static_cast<short>(E(last) - S(first));
  };
  *pEnd = x;
  // Unlike RleBlackRunAt, a result of 0 leaves *pEnd at x, not at the next run.
  if (n == 0 || x < S(0) || x >= width) return 0;
  if (x < E(0)) return Result(0, 0);
  if (n < 2 || x < S(1)) return 0;
  if (x < E(1)) return Result(1, 1);
  for (int k = 2; k < n; ++k) {
    // Bridging looks at up to two pairs on either side, so the first two and last two pairs of a
    // row are returned as they stand.
    const bool searched = k + 2 < n;
    if (x < S(k)) {
      if (!searched) return 0;
      const int G = S(k) - E(k - 1);
      const int Lp = E(k - 1) - S(k - 1), L = E(k) - S(k);
      // A point in a gap counts as on the line when the gap is small against both neighbours: at
      // 300 dpi a gap of 6 between runs of 40 and 30 is bridged, giving a length of 76.
      if (G < d32 && 2 * G <= Lp && 2 * G <= L && Lp + L - 2 * G >= G) return Result(k - 1, k);
      return 0;
    }
    if (x < E(k)) {
      if (!searched) return Result(k, k);
      const int L = E(k) - S(k);
      // A run longer than an eighth of an inch stands for itself and is not extended.
      if (L > d8) return Result(k, k);
      int first = k, last = k, gaps = 0, blackLen = L;
      const int g1 = S(k) - E(k - 1), L1 = E(k - 1) - S(k - 1);
      if (g1 < d16 && 2 * L > g1 && 2 * L1 > g1) {
        first = k - 1;
        gaps += g1;
        blackLen += L1;
        const int g0 = S(k - 1) - E(k - 2), L0 = E(k - 2) - S(k - 2);
        // The second neighbour is joined only across a first one that is itself long enough, so a
        // chain of specks does not grow into a line.
        if (L1 >= d16 && g0 < d16 && 2 * L1 > g0) {
          first = k - 2;
          gaps += g0;
          blackLen += L0;
        }
      }
      const int gR1 = S(k + 1) - E(k), LR1 = E(k + 1) - S(k + 1);
      if (gR1 < d32 && 2 * L > gR1 && 2 * LR1 > gR1) {
        last = k + 1;
        gaps += gR1;
        blackLen += LR1;
        const int gR2 = S(k + 2) - E(k + 1), LR2 = E(k + 2) - S(k + 2);
        if (LR2 >= d16 && 2 * LR1 > gR2 && gR2 < d16 && 2 * LR2 > gR2) {
          last = k + 2;
          gaps += gR2;
          blackLen += LR2;
        }
      }
      // Each gap may pass its own test while together they outweigh the black. At 300 dpi, runs of
      // 5, 5 and 5 with gaps of 9 and 8 give 17 against 15, so the middle run is returned alone.
      if (gaps >= blackLen) first = last = k;
      return Result(first, last);
    }
  }
  return 0;
}
