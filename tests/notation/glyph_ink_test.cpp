// Where the drawn ink of the music font's symbols lands: DrawGlyph puts a symbol's black box with its top-left at
// the point, at any zoom; time-signature digits stand on the stave top and on the middle line.
#include <gtest/gtest.h>

#include <algorithm>

#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "score/symbol_group.h"
#include "score/text_font.h"
#include "tests/notation/notation_fixture.h"

namespace {

using notation_test::Host;
using notation_test::NotationTest;

// Inclusive pixel bounds of the ink found. The starting values lie outside the test images on
// purpose: the first inked pixel replaces all four, and a right edge still at -1 means that
// nothing was drawn.
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool Any() const { return right >= 0; }
};
// Scans the window from x0, y0 up to but not including x1, y1; a negative x1 or y1 stands for the
// image's full extent. Each pixel that is not pure white counts as ink, so the ground must be
// white. The window isn't clipped to the image.
Ink InkOf(const platform::gdi::RasterImage& image, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  Ink ink;
  if (x1 < 0) x1 = image.Width();
  if (y1 < 0) y1 = image.Height();
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (image.Get(x, y) != 0x00FFFFFF) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
      }
  return ink;
}

class GlyphInkTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    BuildScore(1, 1, 1, 1, 80);
  }
};

TEST_F(GlyphInkTest, EachGlyphsBlackBoxLandsAtThePointAtThreeZooms) {
  for (const CZoomRatio zoom : {CZoomRatio(1, 2), CZoomRatio(1, 1), CZoomRatio(2, 1)}) {
    CZoomRatio z = zoom;
    const CStaveDrawContext ctx = Context(&z);
    const CGlyphMetrics gm(&ctx);
    auto image = std::make_shared<platform::gdi::RasterImage>(zoom.Scale(900), zoom.Scale(500));
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    ASSERT_TRUE(font.IsValid());
    for (int s = 0; s < kGlyphCount; ++s) {
      // InkOf can't tell one symbol from another, so ink left by the previous symbol would widen
      // the bounds of this one.
      image->Fill(0x00FFFFFF);
      const int x = zoom.Scale(300), y = zoom.Scale(150);
      gm.DrawGlyph(&dc, x, y, s);
      const Ink ink = InkOf(*image);
      // Stops here when nothing was drawn, since the bounds would still be the starting values and
      // every comparison below would fail without telling why.
      ASSERT_TRUE(ink.Any()) << "symbol " << s;
      SCOPED_TRACE(testing::Message() << "symbol " << s << " at zoom " << zoom.nNum << "/" << zoom.nDen);
      EXPECT_NEAR(ink.left, ctx.nDevLeft + x, 1);
      EXPECT_NEAR(ink.top, ctx.nDevTop + y, 1);
      SIZE size;
      gm.GetGlyphSize(&size, &dc, s);
      // Both edges are inked pixels, hence the + 1: ink from column 10 to column 19 is 10 wide.
      EXPECT_NEAR(ink.right - ink.left + 1, size.cx, 1);
      EXPECT_NEAR(ink.bottom - ink.top + 1, size.cy, 1);
    }
  }
}

TEST_F(GlyphInkTest, TimeSignatureDigitsStandOnTheTopAndMiddleLines) {
  for (const CZoomRatio zoom : {CZoomRatio(1, 2), CZoomRatio(1, 1), CZoomRatio(2, 1)}) {
    CZoomRatio z = zoom;
    const int off = Insert(400, REC_TMSG);
    Rec(off)[18] = 3;
    Rec(off)[19] = 8;
    // The layout has to come before the drawing and the centring check, which reads the record's
    // box. Each zoom inserts one more record, but only the one at off is drawn, on a new image.
    obj->LayoutTimeSignature(off, 400, 0);
    CStaveDrawContext ctx = Context(&z);
    auto image = std::make_shared<platform::gdi::RasterImage>(zoom.Scale(900), zoom.Scale(400));
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    obj->DrawTimeSignature(0, &dc, off, &ctx);
    const int mid = ctx.nDevTop + ctx.nDevHeight / 2;
    // The window ends before row mid - 1, so a lower digit that rounds one pixel high can't spread
    // into the upper digit's bounds, which the centring check uses.
    const Ink upper = InkOf(*image, 0, 0, image->Width(), mid - 1);
    const Ink lower = InkOf(*image, 0, mid, image->Width(), image->Height());
    SCOPED_TRACE(testing::Message() << "zoom " << zoom.nNum << "/" << zoom.nDen);
    ASSERT_TRUE(upper.Any() && lower.Any());
    EXPECT_NEAR(upper.top, ctx.nDevTop, 1);
    EXPECT_NEAR(lower.top, mid, 1);
    // Centred on the box by the digits' advance, so the ink may stand off by the glyph's uneven side bearings,
    // which grow with the zoom.
    const int centre = ctx.nDevLeft + ctx.ScaleX((400 + RdS(Rec(off), rec::kBox + 4)) / 2);
    // The tolerance is 2 pixels at half and full size and 4 at double size.
    EXPECT_NEAR((upper.left + upper.right) / 2, centre, std::max(2, z.Scale(2)));
  }
}

}  // namespace
