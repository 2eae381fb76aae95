// The run-length page image Rle and the band column counts Projectins, their encoder and the access functions
// every recognizer uses.
//
// Rle is one block of shorts: a row index (a 32-bit offset, in shorts from the block start, for every 16th row;
// (height >> 4) + 2 entries reserved), then one record per row, top row first: an 8-short header ([0] record length
// in shorts, [1] the previous record's length, [2] black pixels of the row, [3..7] 0) and the black runs as
// (start, end) pairs, end exclusive, over all W = nBytesPerRow * 8 bit columns. A row ending white closes with
// (W, W), so every record ends with W. Projectins counts the black pixels of every column in bands of
// g_nBandRows rows.
//
// Coordinates are page pixels, y downward; rectangles are {left, top, right, bottom}, right and bottom exclusive.
// Row pointers stay valid while Rle is locked and does not grow.
#pragma once

#include "pageinput/page_state.h"
#include "platform/types.h"

// Length of a row record's header, in shorts.
constexpr int kRleRowHeader = 8;

// Largest page side the short arithmetic of the analysis can hold, in pixels (also for W of the padded rows).
constexpr int kMaxPageSide = 32000;

// Encodes the bottom-up 1-bit page `bits` into the Rle block (*phRle, locked at *ppRle, *pCapacity bytes), growing
// it as needed, and counts Projectins (g_pProjectins, zeroed by the caller). Returns the number of shorts used, 0
// when the block could not be grown or the page is too large for the analysis (the user was told).
int MakeRle(PageImageInfo* info, const BYTE* bits, HGLOBAL* phRle, short** ppRle, unsigned* pCapacity);

// Bytes of Projectins for the page: one counter per bit column for every band.
std::size_t ProjectinsBytes(const PageImageInfo& info);

// The record of row y; null when y < 0 or y >= height.
short* RleRow(short y, short* rle = g_pRle);
// Black pixels of the row with x0 <= x < x1.
short RleBlackCount(short x0, short x1, const short* row);
// Mode 0: the first white column at or after x; mode 1: the first black column at or after x (capped at xLimit).
short RleScanRight(int mode, short x, short xLimit, const short* row);
// Colour at (*px, y), 0 black, 1 white, with the run holding it: *px its start, *pxEnd its end (exclusive).
short RleRunAt(short* px, short* pxEnd, short y);
// Colour at (x, *pyTop) and the vertical run of that colour through it: *pyTop its first row, *pyBottom the row after.
short RleVerticalRun(short x, short* pyTop, short* pyBottom);

// pProfile[i] = black pixels of row top + i within [left, right); returns max - min (0 for a bad rectangle).
short RowProfile(const short rc[4], short* pMin, short* pMax, short* pMean, short* pProfile, short* rle = g_pRle);
// pProfile[i] = black pixels of column left + i within [top, bottom); returns 1 (0 for a bad rectangle).
short ColumnProfile(const short rc[4], short* pMin, short* pMax, short* pMean, short* pProfile, short* rle = g_pRle);

// A column (or row) profile of a window clamped to the page, into buffer. valid is false when nothing of the window
// lies on the page; every value is then 0. (The profile functions' own results cannot say this: RowProfile's is
// max - min, 0 also for rows of equal counts, as a solid block gives.)
struct PageProfile {
  short rc[4] = {0, 0, 0, 0};
  short mn = 0, mx = 0, mean = 0;
  short* p = nullptr;
  bool valid = false;

  PageProfile(short* buffer, int l, int t, int r, int b, bool rows = false);
  int Width() const { return rc[2] - rc[0]; }
  int Height() const { return rc[3] - rc[1]; }
  // The value of column (row) x, 0 outside the window.
  int At(int x) const { return valid && x >= rc[0] && x < rc[2] ? p[x - rc[0]] : 0; }
};

// Length of the black run holding x (0 when x is white); *pEnd its end, or the next start. Clamps the run's end
// to the page width in the row itself.
short RleBlackRunAt(short* row, short x, short* pEnd);
// Length of the black line segment through x, bridging the small gaps of a broken line.
short RleLineRunAt(short* row, short x, short* pEnd);

// Ends of the longest horizontal (vertical) line in the rectangle, followed beyond it. Return 1.
short TraceHorizontalLine(const short rc[4], short nMaxGap, short ptLeft[2], short ptRight[2]);
short TraceVerticalLine(const short rc[4], short nMaxGap, short ptTop[2], short ptBottom[2]);

// Histogram of a column profile: pHist[0..3] = rc, [4..7] left to the caller, [8 + v] = columns of value v for
// v = 0 .. height. Returns the largest count among the values 2 .. height - 1.
short ProfileHistogram(const short rc[4], const short* pProfile, short* pHist);
// The value of a peak of such a histogram, with a minimum value in pHist[6] and a reference count in pHist[7].
short HistogramPeak(const short* pHist);
// pCounts[h - 1 - j] = number of profile values >= j, j = 0 .. h - 1. Returns 0.
int ProfileLevelCounts(const short rc[4], const short* pProfile, short* pCounts);
// For the columns x0 <= x < min(x1, right): pCounts[k] += 1 for k = 0 .. min(v, h - 1). Returns 0.
short ProfileCumulativeCounts(const short rc[4], short x0, short x1, const short* pProfile, short* pCounts);

// Least-squares fits of values[j] over j = 1, 2, ... while values[j] != 0, counting the origin as a point.
// Return the point count + 1, or 0 when there are too few points or the system is singular.
short FitLine(const short* values, short count, float* pA, float* pB, float* pErr);
short FitQuadratic(const short* values, short count, float* pA, float* pB, float* pC, float* pErr);
