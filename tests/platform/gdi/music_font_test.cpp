// The music font: every symbol's character code has a glyph, and its black box agrees with the layout box the
// notation stores (percent of the stave height) at the size the notation asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/gdi/music_font.h"
#include "tests/platform/gdi/gdi_test_util.h"

using kelvo::testing::Canvas;
namespace music = platform::gdi::music;

namespace {

// The music font at the notation's size for a staff space of d pixels: 116 x d x 4 / 10 tenths of a point.
void SelectMusicFont(CDC& dc, CFont& f, int d) {
  ASSERT_TRUE(f.CreatePointFont(116 * d * 4 / 10, music::kFaceName, &dc));
  dc.SelectObject(&f);
}

TEST(MusicFontTest, EverySymbolHasItsOwnCodeAndAGlyph) {
  std::set<int> codes;
  ASSERT_EQ(music::SymbolGlyphs().size(), 128u);
  for (const auto& s : music::SymbolGlyphs()) {
    EXPECT_EQ(s.symbol, static_cast<int>(codes.size()));
    EXPECT_TRUE(codes.insert(s.code).second) << "code " << int(s.code) << " used twice";
    EXPECT_GE(s.code, 33);
    EXPECT_LE(s.code, 183);
    platform::gdi::OutlinePath p;
    double advance = 0;
    std::string error;
    EXPECT_TRUE(music::BuildGlyph(s.code, p, advance, &error)) << "symbol " << s.symbol << ": " << error;
    EXPECT_GT(advance, 0);
  }
  // The metronome mark's stemmed notes exist beside the table.
  for (BYTE extra : {62, 64}) EXPECT_TRUE(music::IsMapped(extra)) << int(extra);
}

TEST(MusicFontTest, ACodeOutsideTheMapHasNoGlyph) {
  Canvas c(10, 10);
  CFont f;
  SelectMusicFont(c.dc, f, 20);
  GLYPHMETRICS gm;
  EXPECT_FALSE(MeasureGlyph(c.dc, 60, gm));
  EXPECT_FALSE(MeasureGlyph(c.dc, 200, gm));
  platform::gdi::OutlinePath p;
  double advance;
  std::string error;
  EXPECT_FALSE(music::BuildGlyph(60, p, advance, &error));
  EXPECT_NE(error.find("60"), std::string::npos);
}

class MusicFontSizeTest : public ::testing::TestWithParam<int> {};

TEST_P(MusicFontSizeTest, BlackBoxesMatchTheLayoutBoxes) {
  const int d = GetParam();  // staff space in pixels
  // A table image: 16 columns of 8 rows, each symbol at its cell's corner, for looking at.
  const int cell = d * 8;
  Canvas table(16 * cell, 8 * cell);
  CFont f;
  SelectMusicFont(table.dc, f, d);
  TEXTMETRIC tm;
  ASSERT_TRUE(table.dc.GetTextMetrics(&tm));
  const double em = tm.tmHeight;  // the cell is one em
  const double space = em / music::kEmInSpaces;
  EXPECT_NEAR(space, d, 0.5);
  table.dc.SetTextAlign(TA_BASELINE);
  table.dc.SetBkMode(TRANSPARENT);
  for (const auto& s : music::SymbolGlyphs()) {
    GLYPHMETRICS gm;
    ASSERT_TRUE(MeasureGlyph(table.dc, s.code, gm)) << "symbol " << s.symbol;
    const double wantW = s.widthPercent * 4 * space / 100, wantH = s.heightPercent * 4 * space / 100;
    // Within a pixel of rounding and a few percent.
    EXPECT_NEAR(gm.gmBlackBoxX, wantW, 1 + 0.04 * wantW) << "symbol " << s.symbol << " width at d=" << d;
    EXPECT_NEAR(gm.gmBlackBoxY, wantH, 1 + 0.04 * wantH) << "symbol " << s.symbol << " height at d=" << d;
    // Drawn at the origin the notation computes, the box's top-left lands on the cell's corner.
    const int x = (s.symbol % 16) * cell + d, y = (s.symbol / 16) * cell + d;
    const char ch = static_cast<char>(s.code);
    table.dc.TextOut(x - gm.gmptGlyphOrigin.x, y + gm.gmptGlyphOrigin.y, &ch, 1);
    bool corner = false;
    for (int yy = y; yy < y + static_cast<int>(gm.gmBlackBoxY) && !corner; ++yy) corner |= table.image->Get(x, yy) == 0;
    EXPECT_TRUE(corner) << "symbol " << s.symbol << " has no ink on its left edge";
    EXPECT_EQ(table.image->Get(x - 1, y + static_cast<int>(gm.gmBlackBoxY) / 2), 0xFFFFFFu) << "symbol " << s.symbol;
  }
  std::string error;
  EXPECT_TRUE(table.image->WritePng(::testing::TempDir() + "/morvell_" + std::to_string(d) + ".png", &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(TwoSizes, MusicFontSizeTest, ::testing::Values(10, 20));

}  // namespace
