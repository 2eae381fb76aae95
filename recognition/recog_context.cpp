/*
 * Clips rectangles to the page, tests them against rectangle lists and looks up pixels in the
 * run-length image. The page size is read from the global page image, which must be set first.
 * Right and bottom edges are exclusive, so a box ending at 10 does not meet one starting at 10.
 */
#include "recognition/recog_context.h"

#include <algorithm>

#include "pageinput/rle.h"

int RecogPageWidth() { return g_pPageImage->nWidth; }
int RecogPageHeight() { return g_pPageImage->nHeight; }

int ClipRectToPageBounds(short rc[4]) {
  rc[0] = static_cast<short>(std::max<int>(rc[0], 0));
  rc[1] = static_cast<short>(std::max<int>(rc[1], 0));
  rc[2] = static_cast<short>(std::min<int>(rc[2], RecogPageWidth()));
  rc[3] = static_cast<short>(std::min<int>(rc[3], RecogPageHeight()));
  return rc[0] < rc[2] && rc[1] < rc[3];
}

// Clamps before the cast: 40000 would wrap to -25536 as a short and then be clipped to 0.
int SetClippedRect(short rc[4], int l, int t, int r, int b) {
  rc[0] = static_cast<short>(std::clamp(l, -32768, 32767));
  rc[1] = static_cast<short>(std::clamp(t, -32768, 32767));
  rc[2] = static_cast<short>(std::clamp(r, -32768, 32767));
  rc[3] = static_cast<short>(std::clamp(b, -32768, 32767));
  return ClipRectToPageBounds(rc);
}

namespace {
bool Meets(int l, int t, int r, int b, const short* e) { return l < e[2] && e[0] < r && t < e[3] && e[1] < b; }
}  // namespace

int IsRectClearOfList(const short rc[4], const short* list) {
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
    const short* e = list + i;
    if (e[1] < 0 || e[3] < 0) continue;
    if (Meets(rc[0], rc[1], rc[2], rc[3], e)) return 0;
  }
  return 1;
}

// With a unit of 2, {10, 10, 20, 20} is tested as {12, 8, 18, 22}, tolerating slight overlap
// sideways but not closeness above or below.
int IsRectFreeOfList(const short rc[4], const short* list) {
  const int u = g_nDpiUnit;
  const int l = rc[0] + u, t = rc[1] - u, r = rc[2] - u, b = rc[3] + u;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
    const short* e = list + i;
    // Stopping here relies on a list sorted by left edge.
    if (e[0] > rc[2]) break;
    if (e[1] < 0 || e[3] < 0) continue;
    if (Meets(l, t, r, b, e)) return 0;
  }
  return 1;
}

void StaveLinesAt(int x, int lines[6]) {
  lines[0] = x;
  GetStaveLinesAt(lines);
}

int PixelIsBlack(int x, int y, short* pStart, short* pEnd) {
  short s = static_cast<short>(std::clamp(x, -1, 32767)), e = 0;
  const short colour = RleRunAt(&s, &e, static_cast<short>(std::clamp(y, -1, 32767)));
  // Off the page the run found is discarded for a white one of one pixel. A caller passing pStart
  // must pass pEnd too.
  if (x < 0 || y < 0 || x >= RecogPageWidth() || y >= RecogPageHeight()) {
    if (pStart) *pStart = static_cast<short>(x), *pEnd = static_cast<short>(x + 1);
    return 0;
  }
  if (pStart) *pStart = s, *pEnd = e;
  return colour == 0;
}
