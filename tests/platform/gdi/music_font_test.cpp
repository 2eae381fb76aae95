// The music font: every symbol's character code has a glyph, which is Emmentaler's glyph at the staff space the
// font's size gives, and the table of all codes matches the picture a reviewer looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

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

// The ink box of each symbol drawn as one Emmentaler glyph, in staff spaces about the glyph's origin (y upward),
// as read from Emmentaler by an independent tool: tests/platform/gdi/make_music_font_boxes.py prints this table.
struct InkBox {
  int symbol, code;
  double l, b, r, t;
};
const InkBox kEmmentalerBoxes[] = {
    {0, 48, 0.000, 0.000, 1.468, 2.000},       // zero
    {1, 49, -0.008, 0.000, 1.272, 2.013},      // one
    {2, 50, 0.000, 0.000, 1.468, 2.000},       // two
    {3, 51, 0.000, 0.000, 1.332, 2.000},       // three
    {4, 52, -0.008, 0.000, 1.600, 2.003},      // four
    {5, 53, 0.000, 0.000, 1.396, 2.001},       // five
    {6, 54, 0.000, 0.000, 1.360, 2.000},       // six
    {7, 55, 0.000, -0.002, 1.440, 2.000},      // seven
    {8, 56, 0.000, 0.000, 1.488, 2.000},       // eight
    {9, 57, 0.000, 0.000, 1.360, 2.000},       // nine
    {10, 69, -0.200, -0.720, 2.152, 0.720},    // noteheads.sM1
    {11, 68, 0.000, -0.544, 1.964, 0.544},     // noteheads.s0
    {12, 79, 0.000, -0.544, 1.376, 0.544},     // noteheads.s1
    {13, 77, 0.000, -0.544, 1.304, 0.544},     // noteheads.s2
    {14, 70, -0.064, -3.008, 0.828, 0.000},    // flags.u3
    {15, 71, -0.064, -3.508, 0.828, 0.000},    // flags.u4
    {16, 72, -0.064, -4.256, 0.828, 0.000},    // flags.u5
    {17, 73, -0.064, -5.256, 0.828, 0.000},    // flags.u6
    {18, 74, -0.064, -6.256, 0.828, 0.000},    // flags.u7
    {19, 84, -0.064, 0.000, 1.068, 2.796},     // flags.d3
    {20, 85, -0.064, 0.000, 1.068, 3.008},     // flags.d4
    {21, 86, -0.064, 0.000, 1.068, 3.756},     // flags.d5
    {22, 87, -0.064, 0.000, 1.068, 4.508},     // flags.d6
    {23, 88, -0.064, 0.000, 1.068, 5.508},     // flags.d7
    {24, 111, 0.008, -2.540, 2.580, 4.779},    // clefs.G
    {25, 112, -0.052, -2.052, 2.636, 1.052},   // clefs.F
    {26, 113, 0.000, -2.000, 2.720, 2.000},    // clefs.C
    {27, 108, 0.008, -2.048, 2.072, 3.949},    // clefs.G_change
    {28, 109, -0.052, -1.652, 2.112, 0.852},   // clefs.F_change
    {29, 110, 0.000, -1.600, 2.196, 1.600},    // clefs.C_change
    {30, 67, -0.004, -0.224, 0.804, 1.224},    // scripts.arpeggio
    {31, 114, 0.000, -1.500, 1.100, 1.500},    // accidentals.sharp
    {33, 115, -0.041, -0.541, 1.041, 0.541},   // accidentals.doublesharp
    {35, 116, -0.108, -0.652, 0.800, 1.860},   // accidentals.flat
    {37, 117, -0.108, -0.652, 1.448, 1.860},   // accidentals.flatflat
    {39, 118, -0.028, -1.528, 0.696, 1.528},   // accidentals.natural
    {41, 106, 0.000, -1.052, 1.732, 1.048},    // timesig.C44
    {42, 107, 0.000, -1.400, 1.732, 1.400},    // timesig.C22
    {43, 98, -0.500, -0.100, 1.100, 1.100},    // rests.M1o
    {44, 97, -0.624, -0.624, 2.124, 0.100},    // rests.0o
    {45, 99, -0.624, -0.100, 2.124, 0.624},    // rests.1o
    {46, 100, -0.092, -1.283, 0.972, 1.584},   // rests.2
    {47, 101, -0.012, -1.040, 1.000, 0.820},   // rests.3
    {48, 102, -0.104, -2.040, 1.200, 0.820},   // rests.4
    {49, 103, -0.220, -2.040, 1.300, 1.820},   // rests.5
    {50, 104, -0.268, -3.040, 1.400, 1.820},   // rests.6
    {51, 105, -0.240, -3.040, 1.500, 2.820},   // rests.7
    {52, 66, 0.000, -0.224, 0.448, 0.224},     // dots.dot
    {53, 80, -0.600, -0.080, 0.600, 0.080},    // scripts.tenuto
    {54, 81, -0.501, 0.000, 0.501, 1.100},     // scripts.umarcato
    {55, 82, -0.501, -1.100, 0.501, 0.000},    // scripts.dmarcato
    {56, 83, -0.752, -0.420, 0.752, 0.420},    // scripts.sforzato
    {57, 119, -0.753, -0.375, 0.753, 0.375},   // scripts.prall x 0.75
    {58, 120, -1.004, -0.668, 1.004, 0.668},   // scripts.mordent
    {59, 147, -1.424, -0.500, 1.424, 0.500},   // scripts.prallprall
    {60, 148, -1.068, -0.501, 1.068, 0.501},   // scripts.prallmordent x 0.75
    {61, 149, -0.552, -0.552, 0.552, 0.552},   // scripts.stopped
    {62, 150, -1.179, -0.914, 1.068, 0.375},   // scripts.upprall x 0.75
    {63, 151, -1.308, -0.375, 1.068, 0.696},   // scripts.downprall x 0.75
    {64, 152, -0.400, -0.800, 0.400, 0.500},   // scripts.thumb
    {65, 153, -1.179, -0.914, 1.068, 0.501},   // scripts.upmordent x 0.75
    {66, 154, -1.744, -0.668, 1.424, 0.928},   // scripts.downmordent
    {67, 126, -1.000, -1.500, 1.000, 1.500},   // scripts.segno
    {68, 124, -0.996, -0.057, 0.996, 1.089},   // scripts.ufermata x 0.75
    {69, 122, -0.996, -1.089, 0.996, 0.057},   // scripts.dfermata x 0.75
    {70, 155, -0.966, -0.033, 0.831, 1.620},   // scripts.trill x 0.75
    {78, 38, 0.000, 0.000, 0.734, 1.000},      // zero x 0.5
    {79, 39, -0.004, 0.000, 0.636, 1.007},     // one x 0.5
    {80, 40, 0.000, 0.000, 0.734, 1.000},      // two x 0.5
    {81, 41, 0.000, 0.000, 0.666, 1.000},      // three x 0.5
    {82, 42, -0.004, 0.000, 0.800, 1.001},     // four x 0.5
    {83, 43, 0.000, 0.000, 0.698, 1.001},      // five x 0.5
    {84, 44, 0.000, 0.000, 0.680, 1.000},      // six x 0.5
    {85, 45, 0.000, -0.001, 0.720, 1.000},     // seven x 0.5
    {86, 46, 0.000, 0.000, 0.744, 1.000},      // eight x 0.5
    {87, 47, 0.000, 0.000, 0.680, 1.000},      // nine x 0.5
    {88, 91, 0.000, -0.272, 0.652, 0.272},     // noteheads.s2 x 0.5
    {89, 58, -0.032, -1.504, 0.414, 0.000},    // flags.u3 x 0.5
    {90, 59, -0.032, 0.000, 0.534, 1.398},     // flags.d3 x 0.5
    {92, 36, 0.000, -0.112, 0.932, 0.666},     // brackettips.up x 0.5
    {93, 37, 0.000, -0.666, 0.932, 0.112},     // brackettips.down x 0.5
    {94, 94, -0.112, -0.002, 0.612, 0.402},    // scripts.trill_element x 0.5
    {95, 165, 0.000, -0.750, 0.550, 0.750},    // accidentals.sharp x 0.5
    {96, 166, -0.020, -0.270, 0.520, 0.270},   // accidentals.doublesharp x 0.5
    {97, 167, -0.054, -0.326, 0.400, 0.930},   // accidentals.flat x 0.5
    {98, 168, -0.054, -0.326, 0.724, 0.930},   // accidentals.flatflat x 0.5
    {99, 169, -0.014, -0.764, 0.348, 0.764},   // accidentals.natural x 0.5
    {115, 75, -0.004, 0.000, 3.200, 2.000},    // pedal.Ped
    {116, 89, 0.000, 0.000, 1.556, 1.556},     // pedal.*
    {117, 125, -1.076, -1.412, 1.076, 1.412},  // scripts.coda
    {119, 179, 0.668, -1.000, 2.000, 1.000},   // clefs.percussion
    {120, 121, -1.092, -0.528, 1.092, 0.528},  // scripts.turn
    {121, 177, -0.752, 0.000, 0.752, 1.332},   // scripts.downbow
    {122, 178, -0.648, 0.000, 0.652, 2.080},   // scripts.upbow
    {123, 33, 0.000, -0.372, 0.508, 0.612},    // scripts.rcomma
    {124, 180, -0.032, -1.754, 0.414, 0.000},  // flags.u4 x 0.5
    {125, 181, -0.032, 0.000, 0.534, 1.504},   // flags.d4 x 0.5
    {126, 182, -0.032, -2.128, 0.414, 0.000},  // flags.u5 x 0.5
    {127, 183, -0.032, 0.000, 0.534, 1.878},   // flags.d5 x 0.5
};

class MusicFontSizeTest : public ::testing::TestWithParam<int> {};

// Each glyph is Emmentaler's at the staff space the font's cell gives, scaled the same way across and up, placed by
// its own origin: its black box and origin are the design box times the staff space.
TEST_P(MusicFontSizeTest, InkIsEmmentalersGlyphAtTheStaffSize) {
  const int d = GetParam();  // staff space in pixels
  Canvas c(10, 10);
  CFont f;
  SelectMusicFont(c.dc, f, d);
  TEXTMETRIC tm;
  ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
  const double space = tm.tmHeight / music::kEmInSpaces;
  EXPECT_NEAR(space, d, 0.5);
  std::set<int> seen;
  for (const InkBox& e : kEmmentalerBoxes) {
    SCOPED_TRACE("symbol " + std::to_string(e.symbol) + " at d=" + std::to_string(d));
    ASSERT_EQ(music::SymbolGlyphs()[e.symbol].code, e.code);
    seen.insert(e.symbol);
    GLYPHMETRICS gm;
    ASSERT_TRUE(MeasureGlyph(c.dc, static_cast<BYTE>(e.code), gm));
    const double w = (e.r - e.l) * space, h = (e.t - e.b) * space;
    // Within rounding to whole pixels at both edges.
    const double tol = 1.5 + 0.02 * std::max(w, h);
    EXPECT_NEAR(gm.gmBlackBoxX, w, tol);
    EXPECT_NEAR(gm.gmBlackBoxY, h, tol);
    EXPECT_NEAR(gm.gmptGlyphOrigin.x, e.l * space, 1.5);
    EXPECT_NEAR(gm.gmptGlyphOrigin.y, e.t * space, 1.5);
  }
  // The double whole, whole and half rests are the forms with their lines, a whole rest hanging from its line.
  EXPECT_TRUE(seen.count(43) && seen.count(44) && seen.count(45));
}

INSTANTIATE_TEST_SUITE_P(TwoSizes, MusicFontSizeTest, ::testing::Values(10, 20));

// Draws the 128 symbols in 16 columns of 8 rows with their numbers, each black box's top-left at its cell's corner
// as the notation places glyphs.
void DrawTable(CDC& dc, int d, int top) {
  const int cellW = d * 8, cellH = d * 9;
  CFont label;
  ASSERT_TRUE(label.CreatePointFont(d * 5, "Arial", &dc));
  CFont musicFont;
  ASSERT_TRUE(musicFont.CreatePointFont(116 * d * 4 / 10, music::kFaceName, &dc));
  dc.SetBkMode(TRANSPARENT);
  CPen grid(PS_SOLID, 0, RGB(200, 200, 200));
  CPen* oldPen = dc.SelectObject(&grid);
  for (const auto& s : music::SymbolGlyphs()) {
    const int cx = (s.symbol % 16) * cellW, cy = top + (s.symbol / 16) * cellH;
    dc.MoveTo(cx, cy);
    dc.LineTo(cx + cellW, cy);
    dc.MoveTo(cx, cy);
    dc.LineTo(cx, cy + cellH);
    CFont* old = dc.SelectObject(&label);
    dc.SetTextAlign(TA_TOP | TA_LEFT);
    dc.SetTextColor(RGB(0, 0, 160));
    dc.TextOut(cx + 2, cy + 1, std::to_string(s.symbol).c_str());
    dc.SelectObject(&musicFont);
    GLYPHMETRICS gm;
    ASSERT_TRUE(MeasureGlyph(dc, s.code, gm));
    dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    dc.SetTextColor(0);
    const int x = cx + d, y = cy + d * 3 / 2;
    const char ch = static_cast<char>(s.code);
    dc.TextOut(x - gm.gmptGlyphOrigin.x, y + gm.gmptGlyphOrigin.y, &ch, 1);
    dc.SelectObject(old);
  }
  dc.SelectObject(oldPen);
}

// The table at staff spaces of 10 and 20 pixels, compared with the committed picture a reviewer looks at. Run with
// KELVO_UPDATE_GOLDEN=1 to write a new one after a deliberate change, and look at it before committing.
TEST(MusicFontTest, TheTableOfCodesMatchesTheReviewedPicture) {
  Canvas c(16 * 8 * 20, 8 * 9 * 10 + 8 * 9 * 20);
  DrawTable(c.dc, 10, 0);
  DrawTable(c.dc, 20, 8 * 9 * 10);
  std::string here = __FILE__;
  here = here.substr(0, here.find_last_of('/') + 1);
  const std::string ref = here + "../../fixtures/music_font/morvell_codes.png";
  std::string error;
  if (std::getenv("KELVO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(c.image->WritePng(ref, &error)) << error;
  }
  c.image->WritePng(::testing::TempDir() + "/morvell_codes_actual.png");
  platform::gdi::RasterImage want;
  ASSERT_TRUE(want.ReadPng(ref, &error)) << error;
  EXPECT_EQ(platform::gdi::DescribeDifference(*c.image, want), "");
}

}  // namespace
