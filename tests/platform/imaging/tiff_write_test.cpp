// Writing TIFF pages: G4 for 1-bit pages, every save to one path adding a page, other depths uncompressed.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/test_env.h"

using namespace kelvo::testing;

namespace {

// The imaging module is reset on both sides of a test, so that a test neither starts from state
// left by another nor hands its own on.
class TiffWrite : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
  TempDir dir;
};

// Size and depth must agree first, which also keeps the loop inside both images. After that the
// three bytes ImagePixel gives for each position are compared, so padding in the stored rows plays
// no part.
bool SamePixels(HIMAGE a, HIMAGE b) {
  LONG wa, ha, wb, hb;
  int ba, bb;
  ImgGetSize(a, &wa, &ha, &ba);
  ImgGetSize(b, &wb, &hb, &bb);
  if (wa != wb || ha != hb || ba != bb) return false;
  for (LONG y = 0; y < ha; ++y)
    for (LONG x = 0; x < wa; ++x) {
      BYTE pa[3], pb[3];
      ImagePixel(a, x, y, pa);
      ImagePixel(b, x, y, pb);
      if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2]) return false;
    }
  return true;
}

// The compression tag of every page, read straight through libtiff.
std::vector<int> Compressions(const std::string& path) {
  // If the file cannot be opened the list stays empty, and the caller's comparison with the
  // expected list fails.
  std::vector<int> out;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return out;
  // TIFFOpen has already read the first directory, so its tag is taken before moving on;
  // TIFFReadDirectory returns 0 after the last page.
  do {
    // libtiff writes this tag through a pointer passed as a variable argument, so the type must be
    // exactly uint16_t; the compiler cannot check it.
    uint16_t c = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &c);
    out.push_back(c);
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return out;
}

TEST_F(TiffWrite, G4RoundTripIsTheIdentityOnRandomBitmaps) {
  // The fixed seed gives the same bitmaps on each run, so a failing page number can be reproduced.
  std::mt19937 rng(12);
  std::string path = dir.File("random.tif");
  std::vector<HIMAGE> originals;
  for (int i = 0; i < 100; ++i) {
    // An odd width is never a multiple of eight, so the last byte of a row is partly used.
    LONG w = 1 + 2 * static_cast<LONG>(rng() % 150);  // odd widths 1..299
    LONG h = 1 + static_cast<LONG>(rng() % 40);
    // Mixed densities: sparse, dense and runs, so both modes of the coder are used.
    unsigned density = rng() % 4;
    // Density 2 depends on x alone: columns 0 to 6 are true, 7 to 13 false, and all rows are
    // alike. The other densities draw a number per pixel.
    HIMAGE img = MakeBilevel(w, h, [&](LONG x, LONG) {
      switch (density) {
        case 0:
          return rng() % 16 != 0;
        case 1:
          return rng() % 2 == 0;
        case 2:
          return (x / 7) % 2 == 0;
        default:
          return rng() % 16 == 0;
      }
    });
    ASSERT_NE(img, 0u);
    ASSERT_EQ(ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4), 0);
    originals.push_back(img);
  }
  int count = 0;
  ASSERT_EQ(ImgGetPageCount(path.c_str(), &count), 0);
  ASSERT_EQ(count, 100);
  EXPECT_EQ(Compressions(path), std::vector<int>(100, COMPRESSION_CCITTFAX4));
  for (int i = 0; i < 100; ++i) {
    // Page numbers start at 1 while the originals are indexed from 0.
    HIMAGE back = LoadPage(path, i + 1);
    ASSERT_NE(back, 0u) << i;
    EXPECT_TRUE(SamePixels(originals[static_cast<std::size_t>(i)], back)) << "page " << i + 1;
    ImgDelete(back);
  }
}

TEST_F(TiffWrite, ThreeSavesToOnePathGiveThreePages) {
  std::string path = dir.File("scan.tif");
  HIMAGE pages[3];
  for (int i = 0; i < 3; ++i) {
    // Widths 37, 47 and 57 and a pattern shifted by i make the pages differ, so pages stored in
    // the wrong order are noticed.
    pages[i] = MakeBilevel(37 + i * 10, 21, [i](LONG x, LONG y) { return (x + y + i) % 3 != 0; });
    ImgResolution r{300, 1, 300, 1, IMG_RES_INCH};
    ASSERT_EQ(ImgSetResolution(pages[i], r), 0);
    ASSERT_EQ(ImgSave(pages[i], path.c_str(), IMG_FORMAT_TIFF), 0);
  }
  int count = 0;
  ASSERT_EQ(ImgGetPageCount(path.c_str(), &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Compressions(path), std::vector<int>(3, COMPRESSION_NONE));
  for (int i = 0; i < 3; ++i) {
    HIMAGE back = LoadPage(path, i + 1);
    ASSERT_NE(back, 0u);
    EXPECT_TRUE(SamePixels(pages[i], back)) << "page " << i + 1;
    ImgResolution r;
    ImgGetResolution(back, &r);
    EXPECT_EQ(r.unit, IMG_RES_INCH);
    // The quotient is compared, so any fraction equal to 300 passes.
    EXPECT_EQ(r.xNum / r.xDen, 300);
  }
}

TEST_F(TiffWrite, DeeperPagesKeepTheirPixels) {
  for (int format : {IMG_FORMAT_TIFF, IMG_FORMAT_TIFF_G4}) {
    for (int bits : {4, 8, 24}) {
      SCOPED_TRACE("format " + std::to_string(format) + " bits " + std::to_string(bits));
      HIMAGE img = 0;
      ASSERT_EQ(ImgCreate(13, 7, bits, nullptr, &img), 0);
      BYTE* d = nullptr;
      ImgGetDib(img, &d);
      namespace dib = platform::imaging::dib;
      for (LONG y = 0; y < 7; ++y) {
        BYTE* row = dib::RowFromTop(d, y);
        // The sum may pass 255 and the cast keeps its low byte: y = 6 and i = 5 give 222 + 55 =
        // 277, stored as 21.
        for (std::size_t i = 0; i < dib::PlainStride(13, bits); ++i) row[i] = static_cast<BYTE>(y * 37 + i * 11);
      }
      if (bits == 4) ImgSetPaletteEntry(img, 3, 10, 200, 30);  // not a grey ramp any more: a palette page
      // Format and depth go into the name because a second save to one path would add a page, and
      // page 1 would still be the older image.
      std::string path = dir.File("deep" + std::to_string(format) + "_" + std::to_string(bits) + ".tif");
      ASSERT_EQ(ImgSave(img, path.c_str(), format), 0);
      HIMAGE back = LoadPage(path, 1);
      ASSERT_NE(back, 0u);
      EXPECT_TRUE(SamePixels(img, back));
      // G4 coding exists for 1-bit pages only; asked for it with a deeper page, the save uses LZW
      // instead, while the plain format stays uncompressed.
      EXPECT_EQ(Compressions(path), std::vector<int>{format == IMG_FORMAT_TIFF ? COMPRESSION_NONE : COMPRESSION_LZW});
    }
  }
}

TEST_F(TiffWrite, AnotherFileAtThePathIsLeftAlone) {
  std::string path = dir.File("notes.tif");
  WriteFileBytes(path, "not an image");
  HIMAGE img = MakeBilevel(8, 8, [](LONG, LONG) { return true; });
  EXPECT_EQ(ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_UNKNOWN_FORMAT});
  EXPECT_EQ(ReadFileBytes(path), "not an image");
  // The error list is emptied so that the next check sees just the code of the second failure.
  ImgClearErrors();
  EXPECT_EQ(ImgSave(img, dir.File("x.tif").c_str(), 7), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_BAD_FORMAT_CODE});
}

}  // namespace
