// The page reader of the page-analysis tool: a TIFF page reads to the same bits and resolution as the PBM it was
// made from, so the tool gives the same analysis for both.
#include <gtest/gtest.h>

#include <string>

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/support/test_env.h"
#include "tests/tools/page_image.h"

namespace {

namespace dib = platform::imaging::dib;
using kelvo::pages::Page;

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

// Writes the page as the next page of a G4 TIFF file at its resolution.
void AppendTiffPage(const Page& page, const std::string& path) {
  HIMAGE img = 0;
  ASSERT_EQ(ImgCreate(page.width, page.height, 1, nullptr, &img), 0);
  ASSERT_EQ(ImgExpandRows(img), 0);
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  // A fresh 1-bit image has palette {black, white}: a clear bit is black.
  for (int y = 0; y < page.height; ++y) {
    BYTE* row = dib::RowFromTop(d, y);
    for (int x = 0; x < page.width; ++x)
      if (!page.At(x, y)) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  }
  ImgResolution res;
  res.xNum = res.yNum = page.dpi;
  res.unit = IMG_RES_INCH;
  ASSERT_EQ(ImgSetResolution(img, res), 0);
  ASSERT_EQ(ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4), 0);
  ImgDelete(img);
}

TEST(PageImageTest, TiffPagesReadLikeThePbmTheyWereMadeFrom) {
  kelvo::testing::TempDir dir;
  const std::string tiff = dir.File("two-pages.tif");
  const Page first = kelvo::pages::ReadPbm(PagePath("two-staves-150.pbm"));
  const Page second = kelvo::pages::ReadPbm(PagePath("choir-150.pbm"));
  AppendTiffPage(first, tiff);
  AppendTiffPage(second, tiff);
  for (const auto& [index, want] : {std::pair{0, &first}, std::pair{1, &second}}) {
    Page got = kelvo::pages::ReadPageImage(tiff, index);
    EXPECT_EQ(got.width, want->width) << index;
    EXPECT_EQ(got.height, want->height) << index;
    EXPECT_EQ(got.dpi, want->dpi) << index;
    EXPECT_TRUE(got.black == want->black) << "page " << index << " differs from its PBM";
  }
  EXPECT_EQ(kelvo::pages::ReadPageImage(PagePath("two-staves-150.pbm")).black, first.black) << "PBM still read";
  EXPECT_THROW(kelvo::pages::ReadPageImage(tiff, 2), std::runtime_error) << "no third page";
  EXPECT_THROW(kelvo::pages::ReadPageImage(dir.File("missing.tif")), std::runtime_error);
}

}  // namespace
