// Text through the font engine: face resolution to the metric-compatible faces, metrics, extents, glyph metrics
// and placement by alignment.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/font.h"
#include "tests/platform/gdi/gdi_test_util.h"

using kelvo::testing::Canvas;

namespace {

// Fonts are created, selected into a canvas's device context and then either measured or drawn,
// after which the canvas pixels are compared with what the metrics promised. A negative height
// asks for an em of that many pixels and a positive one for a cell of that height, and the tests
// use both. Expected positions are computed from extents and metrics read back from the same font,
// so the placement tests rely on the measuring tests holding. The helper returns the address of
// the caller's own font, which lets creation and selection share one statement while the test
// keeps ownership.
CFont* MakeFont(CFont& f, int height, const char* face, int weight = FW_NORMAL, BYTE italic = 0, int width = 0) {
  f.CreateFont(height, width, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
  return &f;
}

TEST(TextTest, FacesResolveToTheLiberationFamilies) {
  struct Case {
    const char* face;
    int weight;
    BYTE italic;
    const char* file;
  } cases[] = {{"Times New Roman", FW_NORMAL, 0, "LiberationSerif-Regular"},
               {"Times New Roman", FW_BOLD, 1, "LiberationSerif-BoldItalic"},
               {"Arial", FW_NORMAL, 0, "LiberationSans-Regular"},
               {"Arial", FW_BOLD, 0, "LiberationSans-Bold"},
               {"Courier New", FW_NORMAL, 0, "LiberationMono-Regular"}};
  for (const Case& k : cases) {
    Canvas c(4, 4);
    CFont f;
    c.dc.SelectObject(MakeFont(f, -16, k.face, k.weight, k.italic));
    // A null instance must end the test here, because the next check dereferences it.
    ASSERT_NE(c.dc.CurrentFontInstance(), nullptr) << k.face;
    // Looks for the file name anywhere in the path, so the directory and the extension do not
    // matter.
    EXPECT_NE(c.dc.CurrentFontInstance()->FacePath().find(k.file), std::string::npos)
        << k.face << " gave " << c.dc.CurrentFontInstance()->FacePath();
  }
}

TEST(TextTest, AdvancesMatchTheMetricsOfTheFacesTheyStandFor) {
  // At an em of 256 pixels an advance is the face's design width (2048 units to the em) divided by 8, rounded:
  // these are the widths the score's stored text boxes were measured with.
  struct Case {
    const char* face;
    const char* text;
    // In pixels at an em of 256. An expected 142 therefore accepts design widths from about 1132
    // to 1140 units, since 1139 / 8 = 142.4 rounds to 142.
    int width;
  } cases[] = {{"Arial", "a", 142},           {"Arial", "W", 242},           {"Arial", "i", 57},
               {"Times New Roman", "a", 114}, {"Times New Roman", "W", 242}, {"Times New Roman", "i", 71}};
  for (const Case& k : cases) {
    Canvas c(4, 4);
    CFont f;
    c.dc.SelectObject(MakeFont(f, -256, k.face));
    EXPECT_EQ(c.dc.GetTextExtent(k.text).cx, k.width) << k.face << " " << k.text;
  }
}

TEST(TextTest, MetricsAddUpAndPointSizesUseNinetySixDotsPerInch) {
  Canvas c(4, 4);
  CFont f;
  // The size is given in tenths of a point, so 120 is 12 points, and 12 * 96 / 72 = 16 pixels of
  // em, stored as -16.
  ASSERT_TRUE(f.CreatePointFont(120, "Times New Roman", &c.dc));
  LOGFONT lf;
  f.GetLogFont(&lf);
  EXPECT_EQ(lf.lfHeight, -16);  // 12 points at 96 dpi
  c.dc.SelectObject(&f);
  TEXTMETRIC tm;
  ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // Internal leading is the part of the cell beyond the em, here 16 pixels; a cell of 18 would
  // leave 2.
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16);
  EXPECT_GT(tm.tmAscent, tm.tmDescent);
  EXPECT_EQ(c.dc.GetDeviceCaps(LOGPIXELSY), 96);
  // A positive height asks for the cell, not the em.
  CFont cell;
  // Feeds the measured cell height back in as a positive height, which must lead to the same size
  // again. Taken as an em, it would give a taller cell whenever the internal leading is above
  // zero.
  c.dc.SelectObject(MakeFont(cell, tm.tmHeight, "Times New Roman"));
  TEXTMETRIC tm2;
  c.dc.GetTextMetrics(&tm2);
  EXPECT_EQ(tm2.tmHeight, tm.tmHeight);
  EXPECT_EQ(c.dc.GetTextExtent("Hello").cy, tm.tmHeight);
}

TEST(TextTest, WidthStretchesHorizontally) {
  Canvas c(4, 4);
  CFont normal, wide;
  c.dc.SelectObject(MakeFont(normal, -40, "Arial"));
  const int w = c.dc.GetTextExtent("Brace").cx;
  TEXTMETRIC tm;
  c.dc.GetTextMetrics(&tm);
  // A width of 0 keeps the face's natural proportions, while a nonzero one sets the average
  // character width. Twice the natural average should therefore double the text's width and leave
  // its height alone.
  c.dc.SelectObject(MakeFont(wide, -40, "Arial", FW_NORMAL, 0, tm.tmAveCharWidth * 2));
  const int w2 = c.dc.GetTextExtent("Brace").cx;
  // The average width is a whole number and advances are rounded too, so the ratio is only close
  // to 2 and a few pixels are allowed.
  EXPECT_NEAR(w2, 2 * w, 6);
  TEXTMETRIC tm2;
  c.dc.GetTextMetrics(&tm2);
  EXPECT_EQ(tm2.tmHeight, tm.tmHeight);
}

TEST(TextTest, GlyphMetricsDescribeTheInkTextOutDraws) {
  Canvas c(80, 80);
  CFont f;
  c.dc.SelectObject(MakeFont(f, -48, "Times New Roman"));
  c.dc.SetBkMode(TRANSPARENT);
  c.dc.SetTextAlign(TA_BASELINE);
  GLYPHMETRICS gm;
  const MAT2 m = IdentityMat2();
  ASSERT_NE(c.dc.GetGlyphOutline('g', GGO_METRICS, &gm, 0, nullptr, &m), GDI_ERROR);
  const int penX = 20, baseline = 50;
  c.dc.TextOut(penX, baseline, "g");
  // Starts empty, and a union with an empty rectangle yields the other one, so the first ink pixel
  // sets the box instead of stretching it from (0, 0). Only pure black counts as ink, so grey edge
  // pixels would make the box too small.
  CRect ink;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      if (c.image->Get(x, y) == 0) ink.UnionRect(ink, CRect(x, y, x + 1, y + 1));
  EXPECT_EQ(ink.Width(), static_cast<LONG>(gm.gmBlackBoxX));
  EXPECT_EQ(ink.Height(), static_cast<LONG>(gm.gmBlackBoxY));
  EXPECT_EQ(ink.left, penX + gm.gmptGlyphOrigin.x);
  // The glyph origin's y counts upwards from the baseline while device y grows downwards, hence
  // the subtraction: an origin of 22 puts the top row at 50 - 22 = 28.
  EXPECT_EQ(ink.top, baseline - gm.gmptGlyphOrigin.y);
  EXPECT_GT(ink.bottom, baseline);  // g descends
  // The cell increment is the pen's advance, which is separate from the width of the ink box.
  EXPECT_EQ(gm.gmCellIncX, c.dc.GetTextExtent("g").cx);
  // A space has no ink: a one-pixel box at the pen.
  ASSERT_NE(c.dc.GetGlyphOutline(' ', GGO_METRICS, &gm, 0, nullptr, &m), GDI_ERROR);
  EXPECT_EQ(gm.gmBlackBoxX, 1u);
  EXPECT_EQ(c.dc.GetGlyphOutline('g', 2 /* bitmap */, &gm, 0, nullptr, &m), GDI_ERROR);
}

TEST(TextTest, AlignmentPlacesTheReferencePoint) {
  // Selected into the probe and into each canvas below, so it is declared first and outlives them
  // all.
  CFont f;
  struct Case {
    UINT align;
    int dx;  // where the text's left edge lands relative to x
  };
  Canvas probe(4, 4);
  probe.dc.SelectObject(MakeFont(f, -20, "Arial"));
  const int w = probe.dc.GetTextExtent("Wx").cx;
  TEXTMETRIC tm;
  probe.dc.GetTextMetrics(&tm);
  for (UINT align : {TA_LEFT | TA_TOP, TA_RIGHT | TA_TOP, TA_CENTER | TA_BASELINE, TA_LEFT | TA_BOTTOM}) {
    Canvas c(120, 60);
    c.dc.SelectObject(&f);
    c.dc.SetBkColor(RGB(0, 0, 255));  // opaque: the whole cell is filled, so its place shows
    c.dc.SetTextColor(RGB(255, 0, 0));
    c.dc.SetTextAlign(align);
    c.dc.TextOut(60, 30, "Wx");
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit. The full
    // mask has to be compared first, or centred text would be taken for right-aligned. With w =
    // 31, centring gives 60 - 15 = 45.
    int left = (align & TA_CENTER) == TA_CENTER ? 60 - w / 2 : (align & TA_RIGHT) ? 60 - w : 60;
    int top = (align & TA_BASELINE) == TA_BASELINE ? 30 - tm.tmAscent : (align & TA_BOTTOM) ? 30 - tm.tmHeight : 30;
    // Two opposite corners of the cell must be background blue and their outer neighbours still
    // white, which fixes both position and size.
    EXPECT_EQ(c.image->Get(left, top), RGB(0, 0, 255)) << align;
    EXPECT_EQ(c.image->Get(left - 1, top), 0xFFFFFFu) << align;
    EXPECT_EQ(c.image->Get(left, top - 1), 0xFFFFFFu) << align;
    EXPECT_EQ(c.image->Get(left + w - 1, top + tm.tmHeight - 1), RGB(0, 0, 255)) << align;
    EXPECT_EQ(c.image->Get(left + w, top + tm.tmHeight - 1), 0xFFFFFFu) << align;
  }
}

TEST(TextTest, DrawTextCentresASingleLine) {
  Canvas c(100, 30);
  CFont f;
  c.dc.SelectObject(MakeFont(f, -12, "Arial"));
  CRect r(0, 0, 100, 30);
  const int w = c.dc.GetTextExtent("Mid").cx;
  c.dc.SetBkMode(TRANSPARENT);
  // The ampersand is a prefix mark and takes no width of its own, so the extent of "Mid" alone
  // gives the expected position.
  c.dc.DrawText("&Mid", &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  CRect ink;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x)
      if (c.image->Get(x, y) == 0) ink.UnionRect(ink, CRect(x, y, x + 1, y + 1));
  // The ink starts after the first letter's side bearing, not exactly at the pen, hence the
  // tolerance.
  EXPECT_NEAR(ink.left, (100 - w) / 2, 2);
  EXPECT_NEAR((ink.top + ink.bottom) / 2, 15, 3);
  CRect calc(0, 0, 0, 0);
  // DT_CALCRECT draws nothing and sizes the rectangle to the text, so an empty one comes back with
  // the text's width.
  c.dc.DrawText("Mid", &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.Width(), w);
}

TEST(TextTest, LogFontRecordIsSixtyLittleEndianBytes) {
  LOGFONT lf;
  lf.lfHeight = -13;
  lf.lfWidth = 7;
  lf.lfWeight = FW_BOLD;
  lf.lfItalic = 1;
  lf.lfCharSet = 1;
  std::strcpy(lf.lfFaceName, "Arial");
  BYTE bytes[60];
  LogFontToBytes(lf, bytes);
  // -13 is 0xFFFFFFF3, so the lowest byte comes first as F3 and the sign fills the rest with FF.
  EXPECT_EQ(bytes[0], 0xF3);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[logfont_layout::kWidth], 7);
  // FW_BOLD is 700, or 0x02BC, stored as BC and then 02.
  EXPECT_EQ(bytes[logfont_layout::kWeight], 0xBC);
  EXPECT_EQ(bytes[logfont_layout::kWeight + 1], 0x02);
  EXPECT_EQ(bytes[logfont_layout::kItalic], 1);
  EXPECT_EQ(bytes[logfont_layout::kCharSet], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + logfont_layout::kFaceName)), "Arial");
  // A stored name without its terminator is cut at 31 characters.
  std::memset(bytes + logfont_layout::kFaceName, 'x', 32);
  const LOGFONT back = LogFontFromBytes(bytes);
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  // All 32 bytes of the field were filled, so the length is 31 only if the reader puts a
  // terminator in the last place.
  EXPECT_EQ(std::strlen(back.lfFaceName), 31u);
}

}  // namespace
