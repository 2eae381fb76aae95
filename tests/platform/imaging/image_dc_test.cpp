// Page images and device contexts: drawing a page into a DC at 100 % and 50 % under each stretch mode, a DC's
// raster taken as a page image and drawn back, and a DIB section a memory DC draws into.
#include <gtest/gtest.h>

#include <memory>

#include "platform/imaging/dib.h"
#include "platform/imaging/image_dc.h"
#include "tests/platform/imaging/imaging_test_support.h"

using namespace kelvo::testing;
namespace dib = platform::imaging::dib;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);

class ImageDc : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
  // A DC over a fresh raster of the size, filled with a colour no page pixel has.
  static std::unique_ptr<CDC> Dc(int w, int h, int bits = 24) {
    auto dc = std::make_unique<CDC>();
    dc->AttachImage(std::make_shared<platform::gdi::RasterImage>(w, h, bits, bits == 1 ? 0 : RGB(0, 0, 255)));
    return dc;
  }
};

// An 8-bit grey page: a ramp across with a darker square.
HIMAGE GreyPage(LONG w, LONG h) {
  HIMAGE img = 0;
  if (ImgCreate(w, h, 8, nullptr, &img) != 0) return 0;
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) dib::SetPixelValue(d, x, y, (x >= 3 && x < 7 && y >= 2 && y < 6) ? 20 : x * 255 / w);
  return img;
}

TEST_F(ImageDc, APageDrawnAtFullSizeReadsBackAsThePage) {
  HIMAGE bilevel = MakeBilevel(37, 11, [](LONG x, LONG y) { return (x * 7 + y * 3) % 5 != 0; });
  ASSERT_EQ(ImgCompactRows(bilevel), 0);  // as loaded pages come: packed rows
  HIMAGE grey = GreyPage(23, 9);
  for (HIMAGE page : {bilevel, grey}) {
    LONG w = 0, h = 0;
    int bits = 0;
    ImgGetSize(page, &w, &h, &bits);
    SCOPED_TRACE(bits);
    for (int rasterBits : {24, 1}) {
      if (rasterBits == 1 && bits != 1) continue;
      auto dc = Dc(w + 4, h + 4, rasterBits);
      dc->SetViewportOrg(2, 3);  // logical coordinates: the page lands at device (2, 3)
      ASSERT_EQ(ImgBitBltToDC(page, dc.get(), 0, 0, w, h, 0, 0, SRCCOPY), 0);
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
          BYTE rgb[3];
          ImagePixel(page, x, y, rgb);
          ASSERT_EQ(dc->GetImage()->Get(x + 2, y + 3), RGB(rgb[0], rgb[1], rgb[2])) << x << "," << y;
        }
      // Outside the page the DC keeps what it had.
      EXPECT_EQ(dc->GetImage()->Get(1, 3), rasterBits == 1 ? 0u : RGB(0, 0, 255));
    }
  }
}

TEST_F(ImageDc, HalfSizeFollowsTheStretchModeTheCallerSet) {
  // Black columns one pixel wide on white: 2 x 2 pixels of the page fall on each pixel of the DC.
  HIMAGE stripes = MakeBilevel(16, 8, [](LONG x, LONG) { return x % 2 == 1; });
  struct Case {
    int mode;
    COLORREF want;
  };
  const Case cases[] = {{BLACKONWHITE, 0}, {WHITEONBLACK, kWhite}, {HALFTONE, RGB(128, 128, 128)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto dc = Dc(8, 4);
    dc->SetStretchBltMode(c.mode);
    ASSERT_EQ(ImgStretchToDC(stripes, dc.get(), 0, 0, 8, 4, 0, 0, 16, 8, SRCCOPY), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(dc->GetImage()->Get(x, y), c.want) << x << "," << y;
  }
  // Keeping one pixel gives pure black or white, the same for every pixel of a column.
  auto dc = Dc(8, 4);
  dc->SetStretchBltMode(COLORONCOLOR);
  ASSERT_EQ(ImgStretchToDC(stripes, dc.get(), 0, 0, 8, 4, 0, 0, 16, 8, SRCCOPY), 0);
  const COLORREF first = dc->GetImage()->Get(0, 0);
  EXPECT_TRUE(first == 0 || first == kWhite);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dc->GetImage()->Get(x, 3), first) << x;
  // Into a 1-bit DC the mean colour becomes black or white.
  auto mono = Dc(8, 4, 1);
  mono->SetStretchBltMode(BLACKONWHITE);
  ASSERT_EQ(ImgStretchToDC(stripes, mono.get(), 0, 0, 8, 4, 0, 0, 16, 8, SRCCOPY), 0);
  EXPECT_EQ(mono->GetImage()->Get(5, 2), 0u);
}

TEST_F(ImageDc, ADcRasterTakenAsAPageDrawsBackTheSamePixels) {
  for (int bits : {1, 24}) {
    SCOPED_TRACE(bits);
    auto dc = Dc(30, 20, bits);
    dc->FillSolidRect(CRect(0, 0, 30, 20), kWhite);
    dc->FillSolidRect(CRect(4, 3, 12, 9), bits == 1 ? 0 : RGB(200, 30, 10));
    CPen pen(PS_SOLID, 0, 0);
    dc->SelectObject(&pen);
    dc->MoveTo(0, 19);
    dc->LineTo(29, 0);
    HIMAGE page = 0;
    ASSERT_EQ(ImgCreateFromDC(dc.get(), nullptr, 0, &page), 0);
    LONG w = 0, h = 0;
    int pageBits = 0;
    ImgGetSize(page, &w, &h, &pageBits);
    EXPECT_EQ(pageBits, bits);
    EXPECT_EQ(ImgIsPacked(page), bits == 1);
    auto back = Dc(30, 20, bits);
    ASSERT_EQ(ImgBitBltToDC(page, back.get(), 0, 0, 30, 20, 0, 0, SRCCOPY), 0);
    EXPECT_EQ(platform::gdi::DescribeDifference(*dc->GetImage(), *back->GetImage()), "");
    // A part of the raster, in device pixels, and an 8-bit grey page of it.
    HIMAGE part = 0;
    const CRect area(4, 3, 12, 9);
    ASSERT_EQ(ImgCreateFromDC(dc.get(), &area, 8, &part), 0);
    ImgGetSize(part, &w, &h, &pageBits);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(pageBits, 8);
    BYTE rgb[3];
    ImagePixel(part, 1, 1, rgb);
    EXPECT_EQ(rgb[0], rgb[2]);  // grey
  }
  HIMAGE none = 0;
  CDC measuring;
  measuring.CreateMeasuringDC();
  EXPECT_NE(ImgCreateFromDC(&measuring, nullptr, 0, &none), 0);
  EXPECT_EQ(none, 0u);
  auto dc = Dc(4, 4);
  const CRect outside(10, 10, 20, 20);
  EXPECT_NE(ImgCreateFromDC(dc.get(), &outside, 0, &none), 0);
  EXPECT_NE(ImgCreateFromDC(dc.get(), nullptr, 4, &none), 0);
}

TEST_F(ImageDc, ADibSectionTakesWhatAMemoryDcDrawsAndShowsWhatIsWritten) {
  for (int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    CDibSection section;
    ASSERT_TRUE(section.Create(20, 10, bits));
    EXPECT_EQ(section.BitCount(), bits);
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap* old = dc.SelectObject(section.GetBitmap());
    EXPECT_EQ(dc.GetPixel(3, 3), kWhite);
    dc.FillSolidRect(CRect(2, 1, 6, 4), 0);
    section.Flush();
    // Row 0 is the top: black from x 2 to 5 on rows 1..3, the rest white (the palette's last entry).
    const BYTE* d = section.Dib();
    const DWORD white = bits == 24 ? 0xFFFFFF : (1u << bits) - 1;
    for (LONG y = 0; y < 10; ++y)
      for (LONG x = 0; x < 20; ++x)
        ASSERT_EQ(dib::PixelValue(d, x, y), (x >= 2 && x < 6 && y >= 1 && y < 4) ? 0u : white) << x << "," << y;
    // Rows written from outside show after a reload, in the DC that has the section selected.
    std::fill(section.Bits(), section.Bits() + section.BitsSize(), BYTE{0});
    section.Reload();
    EXPECT_EQ(dc.GetPixel(15, 8), 0u);
    dc.SelectObject(old);
  }
  // A section from a page's header takes its palette and the given number of rows.
  HIMAGE page = MakeBilevel(9, 30, [](LONG, LONG) { return true; });
  BYTE* d = nullptr;
  ImgGetDib(page, &d);
  CDibSection band;
  ASSERT_TRUE(band.CreateFromHeader(d, 5));
  EXPECT_EQ(band.Width(), 9);
  EXPECT_EQ(band.Height(), 5);
  EXPECT_EQ(band.BitsSize(), 4u * 5);
  const BYTE bad[dib::kHeaderSize] = {};
  EXPECT_FALSE(band.CreateFromHeader(bad, 5));
  EXPECT_FALSE(band.IsValid());
}

}  // namespace
