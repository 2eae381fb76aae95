/*
 * Checks the integer arithmetic that turns a stave's page units into device pixels, and the glyph
 * boxes and drawing that rest on it. Two tests call the zoom ratio and the glyph tables directly.
 * The others run on a fixture score, where some resize or release the first stave before they take
 * a draw context and read its measures. Sizing has to come before the context is taken, while
 * glyph metrics read their context through a pointer. Many inputs fall on exact halves, where
 * different roundings give different results.
 */
#include "notation/stave_context.h"

#include <gtest/gtest.h>

#include "notation/zoom_ratio.h"
#include "platform/gdi/music_font.h"
#include "platform/gdi/text_observer.h"
#include "score/text_font.h"
#include "tests/notation/notation_fixture.h"

namespace {

using notation_test::NotationTest;

// Half the divisor is added before a truncating division, so a half goes up on both sides of zero:
// (3 + 1) / 2 = 2 and (-3 + 1) / 2 = -1.
TEST(ZoomRatio, AddsHalfTheDivisorAndTruncates) {
  const CZoomRatio half(1, 2), third(1, 3), twice(2, 1);
  EXPECT_EQ(half.Scale(3), 2);
  EXPECT_EQ(half.Scale(-3), -1);
  EXPECT_EQ(twice.Unscale(3), 2);
  // Scaling does not undo unscaling: 3 becomes 2 and then 4, so a value sent there and back may
  // change.
  EXPECT_EQ(twice.Scale(twice.Unscale(3)), 4);
  // A rectangle keeps its size wherever it lies.
  RECT a{1, 1, 4, 4}, b{2, 2, 5, 5};
  // The size 3 gives (3 + 1) / 3 = 1 for both rectangles, though their left edges go to (1 + 1) /
  // 3 = 0 and (2 + 1) / 3 = 1.
  third.ScaleRect(&a);
  third.ScaleRect(&b);
  EXPECT_EQ((std::vector<LONG>{a.left, a.top, a.right, a.bottom}), (std::vector<LONG>{0, 0, 1, 1}));
  EXPECT_EQ((std::vector<LONG>{b.left, b.top, b.right, b.bottom}), (std::vector<LONG>{1, 1, 2, 2}));
  RECT u{10, 10, 13, 13};
  twice.UnscaleRect(&u);
  EXPECT_EQ((std::vector<LONG>{u.left, u.top, u.right, u.bottom}), (std::vector<LONG>{5, 5, 7, 7}));
}

TEST(GlyphTables, AgreeWithTheMusicFontsMap) {
  const auto glyphs = platform::gdi::music::SymbolGlyphs();
  // Stops here on a mismatch, because the loop indexes the font's map up to kGlyphCount.
  ASSERT_EQ(glyphs.size(), static_cast<std::size_t>(kGlyphCount));
  for (int s = 0; s < kGlyphCount; ++s) {
    EXPECT_EQ(g_szGlyphChars[s], glyphs[s].code) << "symbol " << s;
    EXPECT_EQ(g_aGlyphBoxSizes[s][0], glyphs[s].widthPercent) << "symbol " << s;
    EXPECT_EQ(g_aGlyphBoxSizes[s][1], glyphs[s].heightPercent) << "symbol " << s;
  }
}

class StaveContextTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    BuildScore(1, 1, 1, 2, 80);
  }
  // Writes the height both into staff type 0 and as the stave rectangle's bottom, so that the two
  // agree. With a spacing of 0 the context divides the height by the spaces, as in 80 / 4 = 20.
  void SetStave(int lines, int height, int spacing) {
    GetStaffTypeTable(score)->types[0] = {static_cast<SHORT>(lines), static_cast<SHORT>(height),
                                          static_cast<SHORT>(spacing)};
    CShortRect* r = GetStaveRect(score, 0);
    r->bottom = static_cast<SHORT>(r->top + height);
  }
};

TEST_F(StaveContextTest, InitTable) {
  struct Case {
    int lines, height, spacing, num, den;
    int spaces, space, lineWidth, symbolSpace, devSpace, devHeight, devLineWidth;
  };
  const Case cases[] = {
      {5, 80, 0, 1, 1, 4, 20, 3, 20, 20, 80, 3},     // device = page at 1:1
      {1, 80, 0, 1, 1, 1, 80, 3, 80, 80, 80, 3},     // one line: one space the stave's height
      {5, 100, 25, 1, 1, 4, 25, 3, 25, 25, 100, 3},  // own spacing
      {5, 80, 0, 1, 2, 4, 20, 3, 20, 10, 40, 2},     // zoomed: a whole multiple of the device space
      {5, 15, 0, 1, 1, 4, 4, 0, 4, 4, 15, 0},        // a thin stave has no line width at 1:1
      {5, 15, 0, 1, 3, 4, 4, 0, 4, 1, 4, 1},         // zoomed, at least one pixel
  };
  // In the last case 15 / 4 rounds to a space of 4, which at 1/3 is (4 + 1) / 3 = 1 pixel. The
  // device height is then 4 x 1 = 4, not the (15 + 1) / 3 = 5 that scaling the height by itself
  // would give.
  for (const Case& c : cases) {
    SetStave(c.lines, c.height, c.spacing);
    CZoomRatio zoom(c.num, c.den);
    const CStaveDrawContext ctx = Context(&zoom);
    SCOPED_TRACE(testing::Message() << c.lines << " lines, h " << c.height << ", zoom " << c.num << "/" << c.den);
    EXPECT_EQ(ctx.nSpaces, c.spaces);
    EXPECT_EQ(ctx.nSpace, c.space);
    EXPECT_EQ(ctx.nLineWidth, c.lineWidth);
    EXPECT_EQ(ctx.nSymbolSpace, c.symbolSpace);
    EXPECT_EQ(ctx.nDevSpace, c.devSpace);
    EXPECT_EQ(ctx.nDevHeight, c.devHeight);
    EXPECT_EQ(ctx.nDevLineWidth, c.devLineWidth);
    EXPECT_EQ(ctx.nHeight, c.height);
    EXPECT_EQ(ctx.bCurrentStave, 1);
  }
}

TEST_F(StaveContextTest, OffAStaveGeometryIsZeroAndTheDivisionsAreGuarded) {
  ReleaseStave(score, 0);
  CZoomRatio zoom(1, 2);
  const CStaveDrawContext ctx = Context(&zoom);
  // The line count still reads 5 here; it is the height that is zero, and converting in either
  // direction would divide by it.
  EXPECT_EQ(ctx.nHeight, 0);
  EXPECT_EQ(ctx.nDevHeight, 0);
  EXPECT_EQ(ctx.nLines, 5);
  EXPECT_EQ(ctx.nSpaces, 4);
  EXPECT_EQ(ctx.ScaleY(40), 0);
  EXPECT_EQ(ctx.DeviceToPageY(123), ctx.nTop);
  EXPECT_FALSE(obj->IsInsertStemDown(&ctx, 40));
}

TEST_F(StaveContextTest, DeviceToPageYCountsTheStavesOwnSpaces) {
  // A one-line stave 80 high at 1/2: device height 40; device y 20 below the top is half way down.
  SetStave(1, 80, 0);
  CZoomRatio zoom(1, 2);
  const CStaveDrawContext ctx = Context(&zoom);
  EXPECT_EQ(ctx.DeviceToPageY(ctx.nDevTop + 20), ctx.nTop + 40);
  SetStave(5, 80, 0);
  const CStaveDrawContext five = Context(&zoom);
  EXPECT_EQ(five.DeviceToPageY(five.nDevTop + 20), five.nTop + 40);
  // The opposite direction: 41 x 40 / 80 = 20.5, which goes up to 21.
  EXPECT_EQ(five.ScaleY(41), 21);
}

TEST_F(StaveContextTest, HeightsAboveTheStaveRoundHalfUpLikeThoseBelow) {
  // A stave 80 high: at 1:1 every height stays itself, above the top line as below it; at 1/2 halves go up.
  SetStave(5, 80, 0);
  CZoomRatio one(1, 1), half(1, 2);
  const CStaveDrawContext a = Context(&one), b = Context(&half);
  struct Case {
    int v, one, half;
  };
  for (const Case c : {Case{-60, -60, -30}, Case{-1, -1, 0}, Case{-3, -3, -1}, Case{-61, -61, -30}, Case{0, 0, 0},
                       Case{61, 61, 31}, Case{60, 60, 30}}) {
    // Adding half of the height 80 and truncating would turn -60 into (-4800 + 40) / 80 = -59 even
    // at 1:1, so negative heights need a division that rounds down.
    EXPECT_EQ(a.ScaleY(c.v), c.one) << c.v;
    EXPECT_EQ(b.ScaleY(c.v), c.half) << c.v;
  }
}

TEST_F(StaveContextTest, BoxSizesRoundHalfUp) {
  SetStave(5, 100, 0);
  CStaveDrawContext ctx = Context();
  // Built once on the context's address; the sizes below follow each new value assigned to ctx.
  CGlyphMetrics gm(&ctx);
  EXPECT_EQ(gm.GetBoxHeight(0, FALSE), 52);
  SetStave(5, 101, 0);
  ctx = Context();
  // 52 percent of 101 is 52.52, which goes up to 53.
  EXPECT_EQ(gm.GetBoxHeight(0, FALSE), 53);
  SetStave(5, 80, 0);
  ctx = Context();
  EXPECT_EQ(gm.GetBoxWidth(13), 24);
  EXPECT_EQ(gm.GetBoxWidth(1013), 174);
  EXPECT_EQ(gm.GetBoxWidth(999), 0);
  EXPECT_EQ(gm.GetBoxWidth(128), 0);
}

TEST_F(StaveContextTest, TheGlyphCacheIsKeyedByTheFont) {
  const CStaveDrawContext ctx = Context();
  const CGlyphMetrics gm(&ctx);
  platform::gdi::RasterImage page(400, 400);
  CDC dc;
  dc.AttachImage(std::make_shared<platform::gdi::RasterImage>(page));
  int small = 0, large = 0;
  {
    CTextFontScope font(&dc, 0, 10, 0, TRANSPARENT);
    ASSERT_TRUE(font.IsValid());
    small = gm.GetGlyphWidth(&dc, 13);
  }
  {
    CTextFontScope font(&dc, 0, 30, 0, TRANSPARENT);
    ASSERT_TRUE(font.IsValid());
    large = gm.GetGlyphWidth(&dc, 13);
  }
  EXPECT_GT(small, 0);
  // A width cached without its font would come back equal to the first. The font is three times as
  // large, which leaves room for pixel rounding above the factor of two.
  EXPECT_GT(large, 2 * small) << "the second font's measure, not the first's";
}

TEST_F(StaveContextTest, DrawGlyphPutsTheBlackBoxAtThePoint) {
  const CStaveDrawContext ctx = Context();
  const CGlyphMetrics gm(&ctx);
  auto image = std::make_shared<platform::gdi::RasterImage>(2400, 800);
  CDC dc;
  dc.AttachImage(image);
  CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
  ASSERT_TRUE(font.IsValid());
  POINT o;
  gm.GetGlyphOrigin(&o, &dc, 13);
  // Collects text output from here on in one growing list, hence the sizes 1, 2 and 3 after the
  // three draws.
  platform::gdi::TextOutRecorder rec;
  gm.DrawGlyph(&dc, 5, 7, 13);
  ASSERT_EQ(rec.calls.size(), 1u);
  // The glyph's origin is taken off x and added to y, so that the ink's corner and not the pen
  // position falls on (5, 7).
  EXPECT_EQ(rec.calls[0].point.x, ctx.nDevLeft + 5 - o.x);
  EXPECT_EQ(rec.calls[0].point.y, ctx.nDevTop + o.y + 7);
  EXPECT_EQ(rec.calls[0].text, std::string(1, static_cast<char>(77)));
  SIZE z;
  gm.GetGlyphSize(&z, &dc, 13);
  gm.DrawGlyphCentred(&dc, 50, 50, 13);
  ASSERT_EQ(rec.calls.size(), 2u);
  // Half the ink width is rounded up: ink 11 wide would start 6 to the left of the centre.
  EXPECT_EQ(rec.calls[1].point.x, ctx.nDevLeft + 50 - (z.cx + 1) / 2 - o.x);
  // A text symbol is drawn less its offset in percent of the device height.
  gm.DrawGlyph(&dc, 0, 0, 1028);
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[2].text, "f");
  EXPECT_EQ(rec.calls[2].point.x, ctx.nDevLeft + 7);  // (-10 x 80 + 50) / 100 = -7, taken off
}

}  // namespace
