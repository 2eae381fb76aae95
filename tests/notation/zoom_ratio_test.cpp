/*
 * Checks over 2,000 random ratios, repeatable through a fixed seed, that a rectangle's scaled or
 * unscaled size depends on its extent and not on its position.
 */
#include "notation/zoom_ratio.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(ZoomRatio, ScaledRectanglesKeepTheirSizeWhereverTheyLie) {
  std::mt19937 random(20261227);
  std::uniform_int_distribution<int> term(1, 400), coord(-100000, 100000), extent(0, 5000);
  for (int i = 0; i < 2000; ++i) {
    const CZoomRatio zoom(term(random), term(random));
    const int w = extent(random), h = extent(random);
    const int x1 = coord(random), y1 = coord(random), x2 = coord(random), y2 = coord(random);
    RECT a = {x1, y1, x1 + w, y1 + h}, b = {x2, y2, x2 + w, y2 + h};
    zoom.ScaleRect(&a);
    zoom.ScaleRect(&b);
    // Rounding each edge by itself would break this: at 1/2 with truncation, edges 0 and 5 give
    // width 2, but 1 and 6 give 3.
    ASSERT_EQ(a.right - a.left, b.right - b.left) << zoom.nNum << "/" << zoom.nDen;
    ASSERT_EQ(a.bottom - a.top, b.bottom - b.top) << zoom.nNum << "/" << zoom.nDen;
    ASSERT_EQ(a.right - a.left, zoom.Scale(w));
    RECT c = {x1, y1, x1 + w, y1 + h}, e = {x2, y2, x2 + w, y2 + h};
    zoom.UnscaleRect(&c);
    zoom.UnscaleRect(&e);
    ASSERT_EQ(c.right - c.left, e.right - e.left);
    ASSERT_EQ(c.bottom - c.top, zoom.Unscale(h));
  }
}

}  // namespace
