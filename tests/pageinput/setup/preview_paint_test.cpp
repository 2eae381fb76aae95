// What the preview paints: the button face, the image where the display puts it, and the crop box outline.
#include <gtest/gtest.h>

#include <vector>

#include "pageinput/image_preview.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/raster_image.h"
#include "platform/imaging/display.h"
#include "tests/pageinput/page_painter.h"
#include "tests/pageinput/setup/setup_fixture.h"

namespace {

class PreviewPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::imaging::ResetForTests();
    platform::framework::ResetDesktopForTests();
    ASSERT_TRUE(m_parent.Create("Parent", "dialog", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 300), nullptr, 0));
    ASSERT_TRUE(m_preview.Create("", WS_CHILD | WS_VISIBLE, CRect(10, 10, 130, 130), &m_parent, 1088));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    m_preview.SetImage(static_cast<HIMAGE>(0));
    m_parent.DestroyWindow();
    platform::framework::ResetDesktopForTests();
    platform::imaging::ResetForTests();
  }
  // Paints the preview now and copies its client area.
  std::vector<COLORREF> Paint() {
    m_preview.Invalidate();
    m_preview.UpdateWindow();
    auto surface = m_preview.GetSurface();
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) pixels.push_back(surface->Get(x, y));
    return pixels;
  }
  static COLORREF At(const std::vector<COLORREF>& p, int x, int y) {
    return p[static_cast<std::size_t>(y * kSize + x)];
  }

  static constexpr int kSize = 120;
  CWnd m_parent;
  CImagePreview m_preview;
};

// A wide page, left half black: fitted into the square preview it fills the width and part of the height; the
// rest shows the button face.
TEST_F(PreviewPaint, TheImageStandsWhereTheDisplayPutsItOnTheButtonFace) {
  kelvo::pages::Page page = kelvo::pages::MakePage(400, 200, 100);
  kelvo::pages::FillRect(page, 0, 0, 200, 200);
  CImageBitmap bitmap;
  bitmap.Attach(kelvo::testing::ImageOfPage(page));
  ASSERT_EQ(m_preview.SetImage(bitmap), 1);
  ImgDeviceRect r;
  ASSERT_EQ(ImgGetDeviceRect(m_preview.GetImage().GetHandle(), &m_preview, &r), 0);
  ASSERT_GT(r.right - r.left, 100);  // fitted to the width
  ASSERT_LT(r.bottom - r.top, 80);   // and keeps its shape
  const auto pixels = Paint();
  const LONG midY = (r.top + r.bottom) / 2;
  EXPECT_EQ(At(pixels, r.left + (r.right - r.left) / 4, midY), RGB(0, 0, 0));
  EXPECT_EQ(At(pixels, r.left + 3 * (r.right - r.left) / 4, midY), RGB(255, 255, 255));
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  int faceRows = 0;
  for (int y = 0; y < kSize; ++y) {
    const bool inImage = y >= r.top && y < r.bottom;
    if (!inImage) {
      EXPECT_EQ(At(pixels, kSize / 2, y), face) << "row " << y;
      ++faceRows;
    }
  }
  EXPECT_GT(faceRows, 40);
}

// The crop box is an inverting outline two pixels wide on the box's edges; inside and outside stay as painted.
TEST_F(PreviewPaint, TheCropBoxOutlineInvertsTwoPixelsOnEachEdge) {
  kelvo::pages::Page page = kelvo::pages::MakePage(300, 300, 100);
  kelvo::pages::FillRect(page, 0, 0, 150, 300);
  CImageBitmap bitmap;
  bitmap.Attach(kelvo::testing::ImageOfPage(page));
  ASSERT_EQ(m_preview.SetImage(bitmap), 1);
  const auto plain = Paint();
  const RECT box{20, 30, 90, 100};
  m_preview.SetOverlayBox(&box);
  const auto boxed = Paint();
  auto inverted = [&](int x, int y) { return At(boxed, x, y) == (~At(plain, x, y) & 0x00FFFFFF); };
  auto same = [&](int x, int y) { return At(boxed, x, y) == At(plain, x, y); };
  // Across the middle row: exactly two inverted pixels at each side edge, nothing else changed.
  for (int y : {50, 65, 80}) {
    std::vector<int> changed;
    for (int x = 0; x < kSize; ++x)
      if (!same(x, y)) {
        EXPECT_TRUE(inverted(x, y)) << x << "," << y;
        changed.push_back(x);
      }
    ASSERT_EQ(changed.size(), 4u) << "row " << y;
    EXPECT_EQ(changed[1] - changed[0], 1);
    EXPECT_EQ(changed[3] - changed[2], 1);
    EXPECT_LE(std::abs(changed[0] - box.left), 1);
    EXPECT_LE(std::abs(changed[3] - (box.right - 1)), 1);
  }
  // Down a middle column: the same at the top and bottom edges, whatever colour lies under them.
  for (int x : {40, 75}) {
    std::vector<int> changed;
    for (int y = 0; y < kSize; ++y)
      if (!same(x, y)) {
        EXPECT_TRUE(inverted(x, y)) << x << "," << y;
        changed.push_back(y);
      }
    ASSERT_EQ(changed.size(), 4u) << "column " << x;
    EXPECT_LE(std::abs(changed[0] - box.top), 1);
    EXPECT_LE(std::abs(changed[3] - (box.bottom - 1)), 1);
  }
  // An empty box draws none.
  m_preview.SetOverlayBox(nullptr);
  EXPECT_EQ(Paint(), plain);
}

}  // namespace
