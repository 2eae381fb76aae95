// Files made by independent tools (tests/fixtures/imaging/make_corpus.sh) decode pixel for pixel to their truth.
#include <gtest/gtest.h>

#include "platform/files/file.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/test_env.h"

using namespace kelvo::testing;

namespace {

// Fixture images in several formats and compressions are loaded page by page and compared with
// plain reference pictures, and page counts, failure codes and resolutions are checked on the same
// files. The imaging library keeps an error stack and a count of live images that outlast a single
// call. The fixture resets that state before and after each test, so exact error lists and zero
// counts can be asserted. Within a test, errors pile up until they are cleared.
class ImagingCorpus : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
};

// Pages count from 1. The depth belongs to the decoded image and not to the truth file: a 24-bit
// page may be checked against a 1-bit truth, because the comparison is made in RGB.
struct CorpusCase {
  const char* file;
  int page;
  const char* truth;
  int bits;  // depth of the decoded image
};

// Several rows share one truth picture, so a format that swaps black and white or shifts a row
// shows up as wrong pixels against the same reference.
const CorpusCase kCorpus[] = {
    {"g4_3pages.tif", 1, "truth_p1.pbm", 1},
    {"g4_3pages.tif", 2, "truth_p2.pbm", 1},
    {"g4_3pages.tif", 3, "truth_p3.pbm", 1},
    {"g3_p1.tif", 1, "truth_p1.pbm", 1},
    {"g3_2d_p2.tif", 1, "truth_p2.pbm", 1},
    {"packbits_p2.tif", 1, "truth_p2.pbm", 1},
    {"none_ramp.tif", 1, "truth_ramp.pgm", 8},
    {"lzw_ramp.tif", 1, "truth_ramp.pgm", 8},
    {"none_colour.tif", 1, "truth_colour.ppm", 24},
    {"bmp1_p1.bmp", 1, "truth_p1.pbm", 1},
    {"bmp4_ramp16.bmp", 1, "truth_ramp16.pgm", 4},
    {"bmp8_ramp.bmp", 1, "truth_ramp.pgm", 8},
    {"bmp8_ramp_72dpi.bmp", 1, "truth_ramp.pgm", 8},
    {"bmp24_colour.bmp", 1, "truth_colour.ppm", 24},
    {"pcx1_p3.pcx", 1, "truth_p3.pbm", 1},
    {"pcx4_ramp16.pcx", 1, "truth_ramp16.pgm", 4},
    {"pcx8_ramp.pcx", 1, "truth_ramp.pgm", 8},
    {"pcx24_colour.pcx", 1, "truth_colour.ppm", 24},
    // ImageMagick writes its DCX pages with three 8-bit planes.
    {"dcx3_pages.dcx", 1, "truth_p1.pbm", 24},
    {"dcx3_pages.dcx", 2, "truth_p2.pbm", 24},
    {"dcx3_pages.dcx", 3, "truth_p3.pbm", 24},
    {"dcx3_mono.dcx", 1, "truth_p1.pbm", 1},
    {"dcx3_mono.dcx", 2, "truth_p2.pbm", 1},
    {"dcx3_mono.dcx", 3, "truth_p3.pbm", 1},
    // ImageMagick's 1-bit pages, their header palettes black first and white first, also inside a DCX file.
    {"pcx1_im_black_first.pcx", 1, "truth_p3.pbm", 1},
    {"pcx1_im_white_first.pcx", 1, "truth_p3.pbm", 1},
    {"dcx3_im_mono.dcx", 1, "truth_p1.pbm", 1},
    {"dcx3_im_mono.dcx", 2, "truth_p2.pbm", 1},
    {"dcx3_im_mono.dcx", 3, "truth_p3.pbm", 1},
};

TEST_F(ImagingCorpus, EveryFileDecodesToItsTruth) {
  for (const CorpusCase& c : kCorpus) {
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
    Pnm truth = ReadPnm(ImagingFixture(c.truth));
    HIMAGE img = LoadPage(ImagingFixture(c.file), c.page);
    // A failed load ends the whole test, so the message carries the error codes and the trace
    // names the file and page.
    ASSERT_NE(img, 0u) << "error stack: " << ::testing::PrintToString(ErrorCodes());
    LONG w = 0, h = 0;
    int bits = 0;
    ASSERT_EQ(ImgGetSize(img, &w, &h, &bits), 0);
    EXPECT_EQ(bits, c.bits);
    // Sizes must agree before the pixel loops start, since these run over the image's size and
    // index the truth with the same coordinates. A wrong depth does not stop the test.
    ASSERT_EQ(w, truth.width);
    ASSERT_EQ(h, truth.height);
    // 1-bit pages arrive packed; the plain rows must hold the same pixels.
    EXPECT_EQ(ImgIsPacked(img), bits == 1);
    // The first pass reads the rows as loaded and the second reads them after ImgExpandRows. The
    // call closing the second pass expands rows that are already plain and must succeed as well,
    // as it must for the deeper images that never were packed.
    for (int form = 0; form < 2; ++form) {
      int wrong = 0;
      for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
          BYTE rgb[3];
          // Comparing colours instead of stored values makes the palette count, so black-first and
          // white-first files must give the same result.
          ImagePixel(img, x, y, rgb);
          const BYTE* t = truth.At(x, y);
          if (rgb[0] != t[0] || rgb[1] != t[1] || rgb[2] != t[2]) {
            // Prints only the first three mismatches of a pass but counts them all.
            if (wrong++ < 3)
              ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(rgb[0]) << "/" << int(rgb[1]) << "/"
                            << int(rgb[2]) << ", truth " << int(t[0]) << "/" << int(t[1]) << "/" << int(t[2]);
          }
        }
      EXPECT_EQ(wrong, 0);
      ASSERT_EQ(ImgExpandRows(img), 0);
    }
    ImgDelete(img);
  }
  // Nothing in the loop clears the stack, so this covers every load: one that succeeds but leaves
  // an error behind still fails here.
  EXPECT_EQ(ImgGetErrorCount(), 0);
}

TEST_F(ImagingCorpus, PageCountsOfPathsAndOpenFiles) {
  const std::pair<const char*, int> cases[] = {{"g4_3pages.tif", 3}, {"dcx3_pages.dcx", 3}, {"dcx3_mono.dcx", 3},
                                               {"bmp8_ramp.bmp", 1}, {"pcx1_p3.pcx", 1},    {"lzw_ramp.tif", 1}};
  for (auto [file, pages] : cases) {
    SCOPED_TRACE(file);
    std::string path = ImagingFixture(file);
    // No file can have this count, so a call that returns success without writing its result is
    // noticed. It is set again before the second call for the same reason.
    int count = -1;
    EXPECT_EQ(ImgGetPageCount(path.c_str(), &count), 0);
    EXPECT_EQ(count, pages);
    CFile f(path.c_str(), CFile::modeRead);
    count = -1;
    EXPECT_EQ(ImgGetPageCountOfFile(&f, 0, &count), 0);
    EXPECT_EQ(count, pages);
    // Counting pages has to leave the caller's file position where it was.
    EXPECT_EQ(f.GetPosition(), 0);
  }
}

TEST_F(ImagingCorpus, PagesPastTheEndAndMissingFilesFail) {
  std::string tif = ImagingFixture("g4_3pages.tif");
  EXPECT_EQ(LoadPage(tif, 4), 0u);
  // Exactly one code is expected, so a failure reported twice would also be caught.
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_BAD_PAGE});
  ImgClearErrors();
  // Page 0 is out of range as well, because numbering starts at 1.
  EXPECT_EQ(LoadPage(tif, 0), 0u);
  EXPECT_EQ(LoadPage(ImagingFixture("bmp8_ramp.bmp"), 2), 0u);
  EXPECT_EQ(LoadPage(ImagingFixture("dcx3_pages.dcx"), 4), 0u);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{IMG_ERR_BAD_PAGE, IMG_ERR_BAD_PAGE, IMG_ERR_BAD_PAGE}));
  ImgClearErrors();
  int count = 0;
  EXPECT_EQ(ImgGetPageCount("/nonexistent/page.tif", &count), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_FILE_OPEN});
  // Failed loads must not leave a partly built image alive.
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
}

TEST_F(ImagingCorpus, ResolutionComesWithItsUnit) {
  struct {
    const char* file;
    int unit;
    double xDpi, yDpi;
    // Whole pixels per metre as held in the DIB header: 300 / 0.0254 = 11811.02 gives 11811. The
    // ramp file has different values for x and y, so swapped axes would show.
    LONG xPpm, yPpm;
  } cases[] = {
      {"g4_3pages.tif", IMG_RES_INCH, 300, 300, 11811, 11811},
      {"none_ramp.tif", IMG_RES_INCH, 200, 100, 7874, 3937},
      // ImageMagick writes 72 dpi as 2834 pixels per metre.
      {"bmp8_ramp_72dpi.bmp", IMG_RES_METRE, 71.98, 71.98, 2834, 2834},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HIMAGE img = LoadPage(ImagingFixture(c.file), 1);
    ASSERT_NE(img, 0u);
    ImgResolution r;
    ASSERT_EQ(ImgGetResolution(img, &r), 0);
    EXPECT_EQ(r.unit, c.unit);
    // Turns pixels per metre into dots per inch: 2834 * 0.0254 = 71.98.
    double factor = c.unit == IMG_RES_METRE ? 0.0254 : 1.0;
    // The resolution is a fraction, and the cast keeps the division from dropping its remainder.
    EXPECT_NEAR(static_cast<double>(r.xNum) / r.xDen * factor, c.xDpi, 0.01);
    EXPECT_NEAR(static_cast<double>(r.yNum) / r.yDen * factor, c.yDpi, 0.01);
    // The header is read through this pointer before ImgDelete ends the image.
    BYTE* d = nullptr;
    ImgGetDib(img, &d);
    EXPECT_EQ(platform::imaging::dib::XPelsPerMeter(d), c.xPpm);
    EXPECT_EQ(platform::imaging::dib::YPelsPerMeter(d), c.yPpm);
    ImgDelete(img);
  }
  // A file without resolution says so.
  HIMAGE img = LoadPage(ImagingFixture("bmp8_ramp.bmp"), 1);
  ImgResolution r;
  ImgGetResolution(img, &r);
  EXPECT_EQ(r.unit, IMG_RES_NONE);
}

}  // namespace
