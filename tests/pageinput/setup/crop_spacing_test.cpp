// The automatic crop box, the staff-spacing measure, the resolution of an image and the scanning advice.
#include <gtest/gtest.h>

#include <ostream>

#include "pageinput/image_preview.h"
#include "pageinput/staff_spacing.h"
#include "pageinput/stave_geom.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/pageinput/setup/setup_fixture.h"

using kelvo::pages::Page;
using kelvo::testing::ImageOfPage;

namespace {

struct ImageHolder {
  explicit ImageHolder(HIMAGE h) : image(h) {}
  ~ImageHolder() { ImgDelete(image); }
  HIMAGE image;
};

RECT CropBoxOf(const Page& page, bool* found) {
  CImageBitmap bitmap;
  bitmap.Attach(ImageOfPage(page));
  ImgCompactRows(bitmap.GetHandle());  // the preview holds pages in the layer's packed form
  CImagePreview preview;
  preview.SetImage(bitmap);
  RECT box{-1, -1, -1, -1};
  *found = preview.GetAutoCropBox(&box) != 0;
  return box;
}

TEST(AutoCropBox, BlankPageHasNone) {
  bool found = true;
  CropBoxOf(kelvo::pages::MakePage(400, 500, 300), &found);
  EXPECT_FALSE(found);
}

TEST(AutoCropBox, SolidBlackPageHasNone) {
  Page page = kelvo::pages::MakePage(400, 500, 300);
  kelvo::pages::FillRect(page, 0, 0, 400, 500);
  bool found = true;
  CropBoxOf(page, &found);
  EXPECT_FALSE(found);
}

// A letter page at 300 dpi with a half-filled block over x 300..2,199 and y 400..2,999, and above it specks of
// three rows within its columns. Each pass takes the left edges of the first and last content byte columns (296
// and 2,192) and the seventh content row in a row from each end; the first pass moved the box, so a second pass
// moves top and bottom by six rows again ({296, 412, 2,192, 2,987}); the margin is 2,528 / 32 = 79.
TEST(AutoCropBox, TrimsTwiceToTheSeventhContentRowThenAddsTheMargin) {
  Page page = kelvo::pages::MakePage(2550, 3300, 300);
  for (int y = 400; y < 3000; ++y)
    for (int x = 300; x < 2200; ++x)
      if ((x + y) % 2 == 0) page.Set(x, y);
  for (int y = 150; y < 153; ++y)
    for (int x = 320; x < 2180; x += 40) kelvo::pages::FillRect(page, x, y, x + 4, y + 1);
  bool found = false;
  RECT box = CropBoxOf(page, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(box.left, 217);
  EXPECT_EQ(box.top, 333);
  EXPECT_EQ(box.right, 2271);
  EXPECT_EQ(box.bottom, 3066);
}

// Whole black rows and columns are no content; a margin past the page edge is clamped.
TEST(AutoCropBox, SolidLinesAreNoContentAndTheMarginStaysOnThePage) {
  Page page = kelvo::pages::MakePage(640, 640, 300);
  kelvo::pages::FillRect(page, 0, 0, 640, 10);  // a black band across the top: rows of density 0
  kelvo::pages::FillRect(page, 0, 0, 8, 640);   // a black byte column down the left edge
  for (int y = 20; y < 600; ++y)
    for (int x = 8; x < 630; ++x)
      if ((x + y) % 3 == 0) page.Set(x, y);
  bool found = false;
  RECT box = CropBoxOf(page, &found);
  ASSERT_TRUE(found);
  // First pass over the whole page {8, 16, 632, 633}: the black column makes the white rows below the band
  // content, and the band's rows make the last byte column content. The second pass, over the columns from 8
  // on, sees neither: {8, 26, 624, 593}. Margin 20, clamped at the left and right edges.
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 6);
  EXPECT_EQ(box.right, 639);
  EXPECT_EQ(box.bottom, 613);
}

//----------------------------------------------------------------------------------------------------------------

struct SpacingCase {
  int spacing;
  double degrees;
};
// Named by its values, so that the test names do not depend on the padding bytes of the case.
void PrintTo(const SpacingCase& c, std::ostream* os) { *os << "spacing " << c.spacing << " at " << c.degrees; }

class StaffSpacing : public ::testing::TestWithParam<SpacingCase> {};

// Three staves across the middle of a page, 3 rows thick, the given spacing and skew.
TEST_P(StaffSpacing, MeasuresSpacingAndSkewOfPaintedStaves) {
  const SpacingCase c = GetParam();
  Page page = kelvo::pages::MakePage(2000, 2600, 300);
  for (int k = 0; k < 3; ++k) {
    kelvo::pages::StaveDrawing s;
    s.left = 200, s.right = 1800;
    s.top = 500 + k * (c.spacing * 4 + 150);
    s.interline = c.spacing;
    s.degrees = c.degrees;
    kelvo::pages::DrawStave(page, s);
  }
  ImageHolder img(ImageOfPage(page));
  int spacing = -1;
  double angle = MeasureStaffSpacing(img.image, TRUE, &spacing, 300);
  EXPECT_EQ(spacing, c.spacing);
  // A stave running down to the right measures a negative angle: rotating by it turns the page back.
  EXPECT_NEAR(angle, -c.degrees, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Pages, StaffSpacing,
                         ::testing::Values(SpacingCase{18, 0}, SpacingCase{23, 0}, SpacingCase{30, 0},
                                           SpacingCase{18, 1}, SpacingCase{23, 1}, SpacingCase{30, 1},
                                           SpacingCase{18, -1}, SpacingCase{23, -1}, SpacingCase{30, -1}));

TEST(StaffSpacingMeasure, PageWithoutStavesGivesNothing) {
  Page page = kelvo::pages::MakePage(1200, 1600, 300);
  kelvo::pages::FillRect(page, 300, 500, 900, 520);  // one thick bar, no stave
  ImageHolder img(ImageOfPage(page));
  int spacing = -1;
  EXPECT_EQ(MeasureStaffSpacing(img.image, TRUE, &spacing, 300), 0.0);
  EXPECT_EQ(spacing, 0);
}

class EngravedSpacing : public kelvo::testing::PageTest, public ::testing::WithParamInterface<const char*> {};

// The measure agrees with page analysis' interline on engraved pages.
TEST_P(EngravedSpacing, AgreesWithPageAnalysis) {
  Page page = kelvo::pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/" + GetParam());
  ASSERT_EQ(kelvo::pages::AnalyzeStaves(page), 1);
  const int interline = g_pStaveGeom->aStave[0][SG_INTERLINE];
  ImageHolder img(ImageOfPage(page));
  int spacing = 0;
  MeasureStaffSpacing(img.image, TRUE, &spacing, page.dpi);
  EXPECT_NEAR(spacing, interline, 1);
}

INSTANTIATE_TEST_SUITE_P(Pages, EngravedSpacing,
                         ::testing::Values("two-staves-150.pbm", "two-staves-300.pbm", "two-staves-600.pbm",
                                           "choir-300.pbm", "repeats-300.pbm"));

//----------------------------------------------------------------------------------------------------------------

TEST(ScanAdvice, AimsAtTwentyThreePixels) {
  EXPECT_EQ(AdvisedScanResolution(300, 23), 0);
  EXPECT_EQ(AdvisedScanResolution(300, 27), 0);  // within 4: no advice
  EXPECT_EQ(AdvisedScanResolution(300, 18), 383);
  EXPECT_EQ(AdvisedScanResolution(300, 10), 600);
  EXPECT_EQ(AdvisedScanResolution(300, 0), 0);
  EXPECT_EQ(AdvisedScanResolution(600, 60), 230);
  EXPECT_EQ(SuggestedScanResolution(8), 287);
  EXPECT_EQ(SuggestedScanResolution(0), 0);
  EXPECT_EQ(SuggestedScanResolution(2), 600);
  EXPECT_EQ(SuggestedScanResolution(40), 150);
}

TEST(ImageDpi, BringsEveryUnitToInches) {
  struct Case {
    int unit;
    LONG num, den;
    int dpi;
    LONG written;  // the inch value written back, truncated
  } cases[] = {
      {IMG_RES_INCH, 300, 1, 300, 300},
      {IMG_RES_METRE, 11811, 1, 300, 299},
      {IMG_RES_CENTIMETRE, 118, 1, 300, 299},
      {IMG_RES_DECIMETRE, 1181, 1, 300, 299},
      {IMG_RES_TEN_INCHES, 3000, 1, 300, 300},
      {IMG_RES_INCH, 30000, 1, 300, 300},  // hundredths: above 7,000
      {IMG_RES_INCH, 601, 2, 301, 300},    // 300.5 rounds up when reported
      {IMG_RES_NONE, 300, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit * 100000 + c.num);
    HIMAGE img = 0;
    ASSERT_EQ(ImgCreate(16, 16, 1, nullptr, &img), 0);
    ImgResolution r;
    r.xNum = c.num, r.xDen = c.den, r.yNum = c.num, r.yDen = c.den, r.unit = c.unit;
    ASSERT_EQ(ImgSetResolution(img, r), 0);
    ImageDpi dpi = GetImageDpi(img);
    EXPECT_EQ(dpi.x, c.dpi);
    EXPECT_EQ(dpi.y, c.dpi);
    if (c.unit != IMG_RES_NONE) {
      ImgGetResolution(img, &r);
      EXPECT_EQ(r.unit, IMG_RES_INCH);  // written back in inches, truncated
      EXPECT_EQ(r.xNum, c.written);
    }
    ImgDelete(img);
  }
  EXPECT_EQ(GetImageDpi(0).x, 0);
}

}  // namespace
