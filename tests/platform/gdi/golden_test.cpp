// One drawn scene of every primitive, compared pixel for pixel with the committed reference image. Run with
// KELVO_UPDATE_GOLDEN=1 to write a new reference after a deliberate change, and look at it before committing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/platform/gdi/gdi_test_util.h"

using kelvo::testing::Canvas;

namespace {

void DrawScene(Canvas& c) {
  CDC& dc = c.dc;
  // Lines of widths 0 (cosmetic), 1, 3 and 6.
  int y = 10;
  for (int w : {0, 1, 3, 6}) {
    CPen pen(PS_SOLID, w, RGB(0, 0, 0));
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(10, y);
    dc.LineTo(110, y + 12);
    dc.SelectObject(old);
    y += 16;
  }
  // A star in both fill modes.
  const POINT star[] = {{30, 80}, {48, 130}, {5, 98}, {55, 98}, {12, 130}};
  CBrush blue(RGB(40, 80, 200));
  dc.SelectObject(&blue);
  dc.SetPolyFillMode(ALTERNATE);
  dc.Polygon(star, 5);
  POINT star2[5];
  for (int i = 0; i < 5; ++i) star2[i] = {star[i].x + 60, star[i].y};
  dc.SetPolyFillMode(WINDING);
  dc.Polygon(star2, 5);
  // A Bezier curve and a filled slur-like shape.
  CPen red(PS_SOLID, 0, RGB(200, 0, 0));
  dc.SelectObject(&red);
  const POINT curve[] = {{130, 40}, {150, 5}, {200, 5}, {220, 40}};
  dc.PolyBezier(curve, 4);
  dc.BeginPath();
  const POINT upper[] = {{130, 60}, {150, 30}, {200, 30}, {220, 60}};
  dc.PolyBezier(upper, 4);
  const POINT lower[] = {{200, 36}, {150, 36}, {130, 60}};
  dc.PolyBezierTo(lower, 3);
  dc.CloseFigure();
  dc.EndPath();
  CBrush black(0);
  dc.SelectObject(&black);
  dc.FillPath();
  // Rubber bands drawn twice return the image to what it was: only a third, single band stays.
  dc.SelectStockObject(NULL_BRUSH);
  CPen band(PS_DOT, 0, RGB(0, 0, 0));
  dc.SelectObject(&band);
  for (int mode : {R2_XORPEN, R2_NOT, R2_NOTXORPEN}) {
    dc.SetROP2(mode);
    dc.Rectangle(125, 70, 225, 135);
    dc.Rectangle(125, 70, 225, 135);
  }
  dc.SetROP2(R2_NOT);
  dc.Rectangle(130, 75, 220, 130);
  dc.SetROP2(R2_COPYPEN);
  // A blit through an elliptic clip region.
  Canvas src(40, 40);
  for (int i = 0; i < 40; i += 4) src.dc.FillSolidRect(CRect(i, 0, i + 2, 40), RGB(0, 120, 0));
  CRgn clip;
  clip.CreateEllipticRgn(235, 10, 275, 50);
  dc.SelectClipRgn(&clip);
  dc.BitBlt(235, 10, 40, 40, &src.dc, 0, 0, SRCCOPY);
  dc.SelectClipRgn(nullptr);
  // Text in both faces.
  dc.SelectStockObject(BLACK_PEN);
  dc.SetBkMode(TRANSPARENT);
  CFont serif, sans;
  serif.CreatePointFont(140, "Times New Roman", &dc);
  sans.CreatePointFont(110, "Arial", &dc);
  dc.SelectObject(&serif);
  dc.TextOut(235, 60, "Times Roman");
  dc.SelectObject(&sans);
  dc.SetTextColor(RGB(0, 0, 160));
  dc.TextOut(235, 90, "Arial 11 pt");
}

TEST(GoldenTest, PrimitivesMatchTheReferenceImage) {
  Canvas c(340, 140);
  DrawScene(c);
  // The reference sits beside this source file.
  std::string here = __FILE__;
  here = here.substr(0, here.find_last_of('/') + 1);
  const std::string ref = here + "golden/primitives.png";
  std::string error;
  if (std::getenv("KELVO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(c.image->WritePng(ref, &error)) << error;
  }
  c.image->WritePng(::testing::TempDir() + "/primitives_actual.png");
  platform::gdi::RasterImage want;
  ASSERT_TRUE(want.ReadPng(ref, &error)) << error;
  EXPECT_EQ(platform::gdi::DescribeDifference(*c.image, want), "");
}

TEST(GoldenTest, RubberBandsLeaveNoTrace) {
  Canvas c(60, 40);
  c.dc.FillSolidRect(CRect(5, 5, 40, 30), RGB(10, 200, 30));
  const platform::gdi::RasterImage before = *c.image;
  c.dc.SelectStockObject(NULL_BRUSH);
  for (int mode : {R2_XORPEN, R2_NOT}) {
    c.dc.SetROP2(mode);
    for (int k = 0; k < 2; ++k) c.dc.Rectangle(2, 2, 50, 35);
  }
  EXPECT_EQ(*c.image, before);
}

}  // namespace
