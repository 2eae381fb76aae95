// A painter of synthetic test pages whose geometry is known exactly: staff lines of a given thickness, skew and
// breaks, strokes and blocks. The truth of each drawn stave is kept beside it.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "tests/tools/page_image.h"

namespace kelvo::pages {

struct StaveDrawing {
  int left = 0, right = 0;                // columns of the lines' ends, right exclusive
  double top = 0;                         // row of the centre of line 1 at the left end
  double interline = 20;                  // rows between line centres
  int thickness = 3;                      // rows of each line
  double degrees = 0;                     // skew, positive down to the right
  int missingLine = -1;                   // 0..4: a line left out
  std::vector<std::pair<int, int>> gaps;  // column ranges [a, b) where every line is broken

  // Row of the centre of line k (0 = top) at column x.
  double LineY(int k, double x) const {
    return top + k * interline + (x - left) * std::tan(degrees * 3.14159265358979 / 180.0);
  }
  // First and last row that DrawStave blackens for line k at column x.
  std::pair<int, int> DrawnRows(int k, double x) const {
    int first = static_cast<int>(std::lround(LineY(k, x))) - (thickness - 1) / 2;
    return {first, first + thickness - 1};
  }
  // Rows from row y to the nearest row of line k at column x (0 on the line).
  int DistanceToLine(int k, double x, int y) const {
    auto [a, b] = DrawnRows(k, x);
    return y < a ? a - y : y > b ? y - b : 0;
  }
};

// Fills the rectangle [l, r) x [t, b).
void FillRect(Page& page, int l, int t, int r, int b);
// A line of the given thickness from (x0, y0) to (x1, y1), rows centred on the line.
void DrawLine(Page& page, int x0, double y0, int x1, double y1, int thickness);
// Draws the five lines of a stave.
void DrawStave(Page& page, const StaveDrawing& drawing);
// Draws a vertical stroke [x, x + width) from row top to row bottom (exclusive).
void DrawStroke(Page& page, int x, int width, int top, int bottom);

}  // namespace kelvo::pages
