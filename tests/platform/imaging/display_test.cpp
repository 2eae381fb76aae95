// How a window shows an image: origin, zoom, fitting, averaging, display colours and the mapping of rectangles.
#include <gtest/gtest.h>

#include <memory>

#include "platform/imaging/display.h"
#include "platform/imaging/imaging.h"
#include "tests/platform/imaging/imaging_test_support.h"

using namespace kelvo::testing;

namespace {

class Display : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
  int window = 0;  // its address names the window
};

TEST_F(Display, DrawAtZoomAndOrigin) {
  HIMAGE img = MakeBilevel(4, 3, [](LONG x, LONG y) { return !(x == 1 && y == 2); });
  ASSERT_EQ(ImgSetDisplayOrigin(img, &window, 5, 1), 0);
  ASSERT_EQ(ImgSetDisplayZoom(img, &window, 200), 0);
  CDC dc;
  dc.AttachImage(std::make_shared<platform::gdi::RasterImage>(20, 10, 24, RGB(0, 0, 255)));
  ASSERT_EQ(ImgDraw(img, &window, &dc), 0);
  ImgDeviceRect r;
  ASSERT_EQ(ImgGetDeviceRect(img, &window, &r), 0);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 13);
  EXPECT_EQ(r.bottom, 7);
  // The black pixel (1, 2) covers window pixels 7..8 x 5..6; outside the image the window is untouched.
  EXPECT_EQ(dc.GetPixel(7, 5), 0u);
  EXPECT_EQ(dc.GetPixel(8, 6), 0u);
  EXPECT_EQ(dc.GetPixel(9, 6), RGB(255, 255, 255));
  EXPECT_EQ(dc.GetPixel(4, 1), RGB(0, 0, 255));
  EXPECT_EQ(dc.GetPixel(13, 1), RGB(0, 0, 255));
  // Colours for the two values of a 1-bit image.
  ASSERT_EQ(ImgSetDisplayColours(img, &window, RGB(255, 0, 0), -1, 0), 0);
  ImgDraw(img, &window, &dc);
  EXPECT_EQ(dc.GetPixel(7, 5), RGB(255, 0, 0));
  EXPECT_EQ(dc.GetPixel(9, 6), RGB(255, 255, 255));
  // Map back and forth.
  ImgDeviceRect m{7, 5, 9, 7};
  ASSERT_EQ(ImgMapRect(img, &window, &m, IMG_MAP_WINDOW_TO_IMAGE), 0);
  EXPECT_EQ(m.left, 1);
  EXPECT_EQ(m.top, 2);
  EXPECT_EQ(m.right, 2);
  EXPECT_EQ(m.bottom, 3);
  ASSERT_EQ(ImgMapRect(img, &window, &m, IMG_MAP_IMAGE_TO_WINDOW), 0);
  EXPECT_EQ(m.left, 7);
  EXPECT_EQ(m.bottom, 7);
  EXPECT_EQ(ImgMapRect(img, &window, &m, 3), 1);
  EXPECT_EQ(ImgSetDisplayZoom(img, &window, 0), 1);
}

TEST_F(Display, FitScalesIntoTheWindowAndAveragesWhenAsked) {
  // Left half black, right half white, 100 x 50 into a 20 x 20 window: 20 x 10, centred.
  HIMAGE img = MakeBilevel(100, 50, [](LONG x, LONG) { return x >= 50; });
  ASSERT_EQ(ImgSetDisplayOption(img, &window, IMG_DISPLAY_FIT, 0), 0);
  ASSERT_EQ(ImgSetDisplayWindowSize(img, &window, 20, 20), 0);
  ImgDeviceRect r;
  ImgGetDeviceRect(img, &window, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 15);
  CDC dc;
  dc.AttachImage(std::make_shared<platform::gdi::RasterImage>(20, 20, 24));
  ASSERT_EQ(ImgDraw(img, &window, &dc), 0);
  EXPECT_EQ(dc.GetPixel(2, 8), 0u);
  EXPECT_EQ(dc.GetPixel(17, 8), RGB(255, 255, 255));
  // Stripes one pixel wide reduce to grey with averaging, to black or white without.
  HIMAGE stripes = MakeBilevel(40, 40, [](LONG x, LONG) { return x % 2; });
  ImgSetDisplayZoom(stripes, &window, 50);
  ImgDraw(stripes, &window, &dc);
  EXPECT_TRUE(dc.GetPixel(3, 3) == 0 || dc.GetPixel(3, 3) == RGB(255, 255, 255));
  ASSERT_EQ(ImgSetDisplayOption(stripes, &window, IMG_DISPLAY_SCALE_TO_GREY, 17), 0);
  ImgDraw(stripes, &window, &dc);
  COLORREF c = dc.GetPixel(3, 3);
  EXPECT_GT(c & 0xFF, 100u);
  EXPECT_LT(c & 0xFF, 155u);
  EXPECT_EQ(dc.GetStretchBltMode(), COLORONCOLOR);  // the DC's own mode is left as it was
  EXPECT_EQ(ImgSetDisplayOption(stripes, &window, 99, 0), 1);
  // Style and mode are kept per window.
  ImgSetDisplayStyle(stripes, &window, 4);
  ImgSetDisplayMode(stripes, &window, 0x102, 7);
  int style = 0, mode = 0, value = 0;
  ImgGetDisplayStyle(stripes, &window, &style, &mode, &value);
  EXPECT_EQ(style, 4);
  EXPECT_EQ(mode, 0x102);
  EXPECT_EQ(value, 7);
  int other = 0;
  ImgGetDisplayStyle(stripes, &other, &style, &mode);
  EXPECT_EQ(style, 0);
}

}  // namespace
