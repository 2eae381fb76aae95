/*
 * Paints synthetic staves as line segments between their gaps, column by column, and strokes as
 * rectangles clipped to the page.
 */
#include "tests/pageinput/page_painter.h"

#include <algorithm>

namespace kelvo::pages {

void FillRect(Page& page, int l, int t, int r, int b) {
  for (int y = std::max(0, t); y < std::min(page.height, b); ++y)
    for (int x = std::max(0, l); x < std::min(page.width, r); ++x) page.Set(x, y);
}

void DrawLine(Page& page, int x0, double y0, int x1, double y1, int thickness) {
  for (int x = x0; x < x1; ++x) {
    double yc = x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y0;
    // Same rounding as DrawnRows, so the recorded truth matches the pixels: centre 100.4 gives
    // rows 99 to 101 at thickness 3, 99 to 102 at 4.
    int first = static_cast<int>(std::lround(yc)) - (thickness - 1) / 2;
    for (int k = 0; k < thickness; ++k) page.Set(x, first + k);
  }
}

void DrawStave(Page& page, const StaveDrawing& drawing) {
  for (int k = 0; k < 5; ++k) {
    if (k == drawing.missingLine) continue;
    int x = drawing.left;
    auto segmentTo = [&](int end) {
      // Both ends come from LineY, so pieces after a gap keep the line's skew.
      if (end > x) DrawLine(page, x, drawing.LineY(k, x), end, drawing.LineY(k, end), drawing.thickness);
    };
    // Gaps must run left to right, since x only moves to each gap's end.
    for (const auto& gap : drawing.gaps) {
      segmentTo(gap.first);
      x = gap.second;
    }
    segmentTo(drawing.right);
  }
}

void DrawStroke(Page& page, int x, int width, int top, int bottom) { FillRect(page, x, top, x + width, bottom); }

}  // namespace kelvo::pages
