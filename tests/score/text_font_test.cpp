// Fonts and drawing of the score: glyph metrics against the ink the device context draws, point-font sizes,
// the text-font scope's styles and restoration, and the metronome mark checked by its ink boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "score/symbol_ref.h"
#include "score/text_font.h"
#include "tests/platform/gdi/gdi_test_util.h"

using kelvo::testing::Canvas;

namespace {

// The smallest rectangle holding every non-white pixel with left <= x < right (right exclusive); empty when none.
CRect InkBox(const platform::gdi::RasterImage& img, int left = 0, int right = -1) {
  if (right < 0) right = img.Width();
  CRect box;
  bool any = false;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = left; x < right; ++x) {
      if (img.Get(x, y) == 0xFFFFFF) continue;
      if (!any) {
        box = CRect(x, y, x + 1, y + 1);
        any = true;
      } else {
        box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x + 1);
        box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
  return box;
}

// "blue" when every inked pixel is blue, "none" without ink, else "mixed".
std::string Colours(const platform::gdi::RasterImage& img) {
  bool blue = false, other = false;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) {
      const COLORREF c = img.Get(x, y);
      if (c == RGB(0, 0, 255))
        blue = true;
      else if (c != 0xFFFFFF)
        other = true;
    }
  return other ? "mixed" : blue ? "blue" : "none";
}

GLYPHMETRICS Metrics(CDC& dc, BYTE glyph) {
  GLYPHMETRICS gm;
  EXPECT_EQ(GetGlyphMetrics(&dc, glyph, &gm), 1) << int(glyph);
  return gm;
}

// Where a glyph drawn with its pen at (x, baseline) puts its black box, by its metrics.
CRect BoxAt(const GLYPHMETRICS& gm, int x, int baseline) {
  const int left = x + gm.gmptGlyphOrigin.x, top = baseline - gm.gmptGlyphOrigin.y;
  return CRect(left, top, left + static_cast<int>(gm.gmBlackBoxX), top + static_cast<int>(gm.gmBlackBoxY));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Glyph metrics

TEST(GlyphMetrics, BlackBoxIsTheInkOfTheGlyph) {
  struct Case {
    int style;
    BYTE glyph;
  };
  // Note glyphs, the dot and flags of the music font; digits of the bpm font.
  const Case cases[] = {{0, 62}, {0, 64}, {0, 66}, {0, 68}, {0, 'F'}, {0, 'J'}, {1, '0'}, {1, '7'}, {3, 'g'}};
  for (const Case& c : cases) {
    Canvas cv(300, 300);
    CTextFontScope scope(&cv.dc, c.style, 10, 0, TRANSPARENT);
    ASSERT_TRUE(scope.IsValid());
    cv.dc.SetTextAlign(TA_BASELINE | TA_LEFT);
    const GLYPHMETRICS gm = Metrics(cv.dc, c.glyph);
    const char ch = static_cast<char>(c.glyph);
    ASSERT_TRUE(cv.dc.TextOut(100, 200, &ch, 1));
    const CRect ink = InkBox(*cv.image);
    EXPECT_EQ(ink, BoxAt(gm, 100, 200)) << "style " << c.style << " glyph " << int(c.glyph);
    EXPECT_GT(gm.gmCellIncX, 0);
  }
}

TEST(GlyphMetrics, MissingGlyphOrNoContextFails) {
  Canvas cv(10, 10);
  CTextFontScope scope(&cv.dc, 0, 10, 0, TRANSPARENT);
  ASSERT_TRUE(scope.IsValid());
  GLYPHMETRICS gm;
  EXPECT_EQ(GetGlyphMetrics(&cv.dc, 1, &gm), 0);  // the music font maps no code 1
  EXPECT_EQ(GetGlyphMetrics(&cv.dc, 300, &gm), 0);
  EXPECT_EQ(GetGlyphMetrics(nullptr, 62, &gm), 0);
  EXPECT_EQ(GetGlyphMetrics(&cv.dc, 62, nullptr), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Point fonts

TEST(StyledPointFont, TenthsOfAPointBecomeHeightsThroughTheResolution) {
  struct Case {
    int tenths;
    LONG height;  // pixels at 96 dots per inch, negative: an em height
  };
  const Case cases[] = {{464, -62}, {200, -27}, {120, -16}, {100, -13}, {75, -10}, {720, -96}, {10, -1}};
  Canvas cv(4, 4);
  for (const Case& c : cases) {
    CFont font;
    ASSERT_TRUE(CreateStyledPointFont(&font, c.tenths, "Arial", &cv.dc));
    LOGFONT lf;
    ASSERT_EQ(font.GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, c.height) << c.tenths;
  }
}

TEST(StyledPointFont, FaceTextSuffixesGiveWeightAndItalic) {
  struct Case {
    const char* text;
    const char* face;
    LONG weight;
    BYTE italic;
  };
  const Case cases[] = {
      {"Times New Roman Italic", "Times New Roman", 0, 1},
      {"Times New Roman Bold Italic", "Times New Roman", 700, 1},
      {"Times New Roman Bold", "Times New Roman", 700, 0},
      {"Arial Italic Bold", "Arial", 700, 1},
      {"Morvell", "Morvell", 0, 0},
      {"A face name far longer than a font record holds", "A face name far longer than a f", 0, 0},
  };
  Canvas cv(4, 4);
  for (const Case& c : cases) {
    CFont font;
    ASSERT_TRUE(CreateStyledPointFont(&font, 120, c.text, &cv.dc)) << c.text;
    LOGFONT lf;
    font.GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, c.face) << c.text;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.text;
    EXPECT_EQ(lf.lfItalic, c.italic) << c.text;
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(lf.lfWidth | lf.lfEscapement | lf.lfOrientation | lf.lfUnderline | lf.lfStrikeOut | lf.lfQuality, 0);
  }
  CFont font;
  EXPECT_FALSE(CreateStyledPointFont(&font, 120, nullptr, &cv.dc));
  EXPECT_FALSE(CreateStyledPointFont(nullptr, 120, "Arial", &cv.dc));
}

// ---------------------------------------------------------------------------------------------------------------
// Text-font scope

TEST(TextFontScope, StyleSizes) {
  struct Case {
    int style, scale, tenths;
  };
  const Case cases[] = {{0, 10, 464}, {1, 10, 160}, {2, 10, 120}, {3, 10, 288}, {4, 10, 192}, {5, 10, 288},
                        {6, 10, 120}, {7, 3, 38},   {0, 0, 0},    {8, 10, 0},   {-1, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(TextFontPointSize(c.style, c.scale), c.tenths) << c.style;

  Canvas cv(4, 4);
  CTextFontScope scope(&cv.dc, 0, 10, 0, TRANSPARENT);
  ASSERT_TRUE(scope.IsValid());
  LOGFONT lf;
  cv.dc.GetCurrentFont()->GetLogFont(&lf);
  EXPECT_STREQ(lf.lfFaceName, "Morvell");
  EXPECT_EQ(lf.lfHeight, -62);
  EXPECT_EQ(cv.dc.GetTextAlign(), TA_BASELINE | TA_LEFT);
  ASSERT_NE(cv.dc.CurrentFontInstance(), nullptr);
  EXPECT_TRUE(cv.dc.CurrentFontInstance()->IsMusicFont());
}

// "0" drawn through each alignment the styles use lands where the alignment puts it relative to the anchor.
TEST(TextFontScope, AlignmentsPlaceTheTextAroundTheAnchor) {
  const int ax = 150, ay = 100;
  for (int style : {0, 1, 2, 4, 7}) {
    Canvas cv(300, 200);
    CTextFontScope scope(&cv.dc, style, 10, RGB(0, 0, 255), TRANSPARENT);
    ASSERT_TRUE(scope.IsValid());
    const BYTE glyph = style == 0 ? 62 : '0';
    const char ch = static_cast<char>(glyph);
    const GLYPHMETRICS gm = Metrics(cv.dc, glyph);
    TEXTMETRIC tm;
    ASSERT_TRUE(cv.dc.GetTextMetrics(&tm));
    ASSERT_TRUE(cv.dc.TextOut(ax, ay, &ch, 1));
    const UINT align = cv.dc.GetTextAlign();
    const int width = gm.gmCellIncX;
    const int penX = (align & TA_CENTER) == TA_CENTER ? ax - width / 2 : (align & TA_RIGHT) ? ax - width : ax;
    const int baseline = (align & TA_BASELINE) == TA_BASELINE ? ay : ay + tm.tmAscent;
    EXPECT_EQ(InkBox(*cv.image), BoxAt(gm, penX, baseline)) << "style " << style << " align " << align;
    EXPECT_EQ(Colours(*cv.image), "blue") << "style " << style;
  }
}

TEST(TextFontScope, RestoresTheContextAndFailsCleanly) {
  Canvas cv(4, 4);
  CFont before;
  ASSERT_TRUE(before.CreatePointFont(100, "Arial", &cv.dc));
  cv.dc.SelectObject(&before);
  cv.dc.SetTextAlign(TA_BOTTOM | TA_RIGHT);
  cv.dc.SetBkMode(OPAQUE);
  cv.dc.SetTextColor(RGB(1, 2, 3));
  {
    CTextFontScope scope(&cv.dc, 3, 10, RGB(255, 0, 0), TRANSPARENT);
    ASSERT_TRUE(scope.IsValid());
    EXPECT_NE(cv.dc.GetCurrentFont(), &before);
    EXPECT_EQ(cv.dc.GetCurrentFont(), scope.GetFont());
    EXPECT_EQ(cv.dc.GetTextAlign(), TA_TOP | TA_CENTER);
    EXPECT_EQ(cv.dc.GetBkMode(), TRANSPARENT);
    EXPECT_EQ(cv.dc.GetTextColor(), RGB(255, 0, 0));
    LOGFONT lf;
    scope.GetFont()->GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
  }
  EXPECT_EQ(cv.dc.GetCurrentFont(), &before);
  EXPECT_EQ(cv.dc.GetTextAlign(), TA_BOTTOM | TA_RIGHT);
  EXPECT_EQ(cv.dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(cv.dc.GetTextColor(), RGB(1, 2, 3));

  // A style outside 0 to 7, a missing context or a bad background mode: nothing selected, nothing changed.
  for (int style : {8, -1}) {
    CTextFontScope bad(&cv.dc, style, 10, RGB(255, 0, 0), TRANSPARENT);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_EQ(bad.GetFont(), nullptr);
  }
  {
    CTextFontScope bad(&cv.dc, 0, 10, RGB(255, 0, 0), 7);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_EQ(cv.dc.GetCurrentFont(), &before);
  }
  CTextFontScope none(nullptr, 0, 10, 0, TRANSPARENT);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(cv.dc.GetCurrentFont(), &before);
  EXPECT_EQ(cv.dc.GetTextAlign(), TA_BOTTOM | TA_RIGHT);
  EXPECT_EQ(cv.dc.GetBkMode(), OPAQUE);
  EXPECT_EQ(cv.dc.GetTextColor(), RGB(1, 2, 3));
}

// ---------------------------------------------------------------------------------------------------------------
// Metronome mark

namespace {

class TempoMarkDraw : public ::testing::Test {
 protected:
  // A detached "temk" record of the duration code, dots and bpm.
  void Make(int code, int dots, int bpm) {
    ASSERT_EQ(mark.CreateDetached(), 1);
    BYTE* r = mark.GetRecord();
    r[16] = static_cast<BYTE>(code);
    r[17] = static_cast<BYTE>(dots);
    r[18] = static_cast<BYTE>(bpm & 0xff);
    r[19] = static_cast<BYTE>(bpm >> 8);
  }
  // Metrics of the music font and of the bpm font as the mark uses them, for a stave of the box's height.
  struct Expected {
    GLYPHMETRICS note, flag, dot, zero;
    int textX = 0;  // pen of the bpm text
    int spaceEqualsAdvance = 0;
  };
  Expected Expect(int dots, BYTE noteGlyph, BYTE flagGlyph) {
    Expected e{};
    Canvas m(4, 4);
    {
      CTextFontScope scope(&m.dc, 0, kBox.Height() / 4, 0, TRANSPARENT);
      e.note = Metrics(m.dc, noteGlyph);
      if (flagGlyph) e.flag = Metrics(m.dc, flagGlyph);
      e.dot = Metrics(m.dc, 66);
    }
    int x = kBox.left + e.note.gmCellIncX + (flagGlyph ? e.flag.gmCellIncX : 0);
    for (int i = 0; i < dots; ++i) x += e.dot.gmCellIncX * 3 / 2;
    CFont bpmFont;
    EXPECT_TRUE(CreateStyledPointFont(&bpmFont, 20 * kBox.Height() / 4, "Times New Roman Bold Italic", &m.dc));
    m.dc.SelectObject(&bpmFont);
    e.zero = Metrics(m.dc, '0');
    e.textX = x - e.zero.gmptGlyphOrigin.x;
    e.spaceEqualsAdvance = m.dc.GetTextExtent(" = ").cx;
    return e;
  }
  const CRect kBox{20, 30, 220, 70};  // a stave of 40 pixels: spaces of 10
  CTempoMarkRef mark;
};

}  // namespace

TEST_F(TempoMarkDraw, NoteAndDigitsSitOnTheBoxBottomLeft) {
  Make(4, 0, 100);
  Canvas cv(260, 100);
  ASSERT_TRUE(mark.Draw(&cv.dc, kBox, RGB(0, 0, 255), TRANSPARENT));
  const Expected e = Expect(0, 62, 0);
  // The note glyph: its black box's left and bottom on the box's left and bottom.
  const CRect note = InkBox(*cv.image, 0, e.textX);
  EXPECT_EQ(note.left, kBox.left);
  EXPECT_EQ(note.bottom, kBox.bottom);
  EXPECT_EQ(note.Width(), static_cast<int>(e.note.gmBlackBoxX));
  EXPECT_EQ(note.Height(), static_cast<int>(e.note.gmBlackBoxY));
  // The digits: their bottom (the "0"s) on the box bottom, starting after " = " from the text's pen.
  const int digitsFrom = e.textX + e.spaceEqualsAdvance;
  const CRect digits = InkBox(*cv.image, digitsFrom);
  EXPECT_EQ(digits.bottom, kBox.bottom);
  EXPECT_GE(digits.left, digitsFrom);
  EXPECT_LT(digits.left, digitsFrom + 6);
  // "=" lies between the note and the digits, above the baseline.
  const CRect equals = InkBox(*cv.image, e.textX, digitsFrom);
  EXPECT_FALSE(equals.IsRectEmpty());
  EXPECT_GE(equals.left, note.right);
  EXPECT_LT(equals.bottom, kBox.bottom - 2);
  EXPECT_EQ(Colours(*cv.image), "blue");
}

TEST_F(TempoMarkDraw, DurationCodesPickTheirGlyphs) {
  struct Case {
    int code, dots;
    BYTE note, flag;
  };
  const Case cases[] = {{2, 0, 68, 0},   {3, 0, 64, 0},   {4, 0, 62, 0},   {5, 0, 62, 'F'},  {6, 0, 62, 'G'},
                        {7, 0, 62, 'H'}, {8, 0, 62, 'I'}, {9, 0, 62, 'J'}, {10, 0, 62, 'J'}, {11, 0, 62, 0},
                        {1, 0, 62, 0},   {4, 1, 62, 0},   {4, 2, 62, 0},   {5, 3, 62, 'F'}};
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + " dots " + std::to_string(c.dots));
    Make(c.code, c.dots, 60);
    Canvas cv(300, 100);
    ASSERT_TRUE(mark.Draw(&cv.dc, kBox, 0, TRANSPARENT));
    const Expected e = Expect(c.dots, c.note, c.flag);
    // Everything left of the text's pen is the note, its flag and its dots, each bottom-aligned on the box.
    CRect glyphs = BoxAt(e.note, kBox.left - e.note.gmptGlyphOrigin.x,
                         kBox.bottom + e.note.gmptGlyphOrigin.y - static_cast<int>(e.note.gmBlackBoxY));
    int x = kBox.left + e.note.gmCellIncX;
    if (c.flag) {
      glyphs.UnionRect(glyphs, CRect(x, kBox.bottom - static_cast<int>(e.flag.gmBlackBoxY),
                                     x + static_cast<int>(e.flag.gmBlackBoxX), kBox.bottom));
      x += e.flag.gmCellIncX;
    }
    for (int i = 0; i < c.dots; ++i) {
      glyphs.UnionRect(glyphs, CRect(x, kBox.bottom - static_cast<int>(e.dot.gmBlackBoxY),
                                     x + static_cast<int>(e.dot.gmBlackBoxX), kBox.bottom));
      x += e.dot.gmCellIncX * 3 / 2;
    }
    EXPECT_EQ(InkBox(*cv.image, 0, e.textX), glyphs);
    EXPECT_EQ(InkBox(*cv.image, e.textX + e.spaceEqualsAdvance).bottom, kBox.bottom);
  }
}

TEST_F(TempoMarkDraw, OpaqueBackgroundAndMissingValuesDrawNothing) {
  // An opaque mark fills its text cells with the background colour.
  Make(4, 0, 72);
  {
    Canvas cv(260, 100);
    cv.dc.SetBkColor(RGB(255, 0, 0));
    ASSERT_TRUE(mark.Draw(&cv.dc, kBox, 0, OPAQUE));
    int background = 0;
    for (int y = 0; y < cv.image->Height(); ++y)
      for (int x = 0; x < cv.image->Width(); ++x) background += cv.image->Get(x, y) == RGB(255, 0, 0);
    EXPECT_GT(background, 200);
    EXPECT_EQ(cv.dc.GetBkMode(), OPAQUE);
  }
  // No bpm, no beat unit, no record or no context: false and nothing drawn.
  struct Case {
    int code, dots, bpm;
  };
  for (const Case& c : {Case{4, 0, 0}, Case{0, 0, 120}}) {
    Make(c.code, c.dots, c.bpm);
    Canvas cv(260, 100);
    EXPECT_FALSE(mark.Draw(&cv.dc, kBox, 0, TRANSPARENT));
    EXPECT_EQ(Colours(*cv.image), "none");
  }
  CTempoMarkRef empty;
  Canvas cv(260, 100);
  EXPECT_FALSE(empty.Draw(&cv.dc, kBox, 0, TRANSPARENT));
  EXPECT_FALSE(mark.Draw(nullptr, kBox, 0, TRANSPARENT));
  EXPECT_EQ(Colours(*cv.image), "none");
}

// Marks of a few beat units against a reference image looked at by eye (KELVO_UPDATE_GOLDEN=1 writes a new one
// after a deliberate change; look at it before committing).
TEST_F(TempoMarkDraw, MarksMatchTheReferenceImage) {
  Canvas cv(420, 5 * 100);
  const int codes[][2] = {{2, 0}, {3, 1}, {4, 0}, {5, 0}, {7, 2}};
  for (int i = 0; i < 5; ++i) {
    Make(codes[i][0], codes[i][1], 60 + 12 * i);
    const CRect box(10, 10 + 100 * i, 410, 90 + 100 * i);
    ASSERT_TRUE(mark.Draw(&cv.dc, box, 0, TRANSPARENT));
  }
  std::string here = __FILE__;
  here = here.substr(0, here.find_last_of('/') + 1);
  const std::string ref = here + "golden/tempo_marks.png";
  std::string error;
  if (std::getenv("KELVO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(cv.image->WritePng(ref, &error)) << error;
  }
  cv.image->WritePng(::testing::TempDir() + "/tempo_marks_actual.png");
  platform::gdi::RasterImage want;
  ASSERT_TRUE(want.ReadPng(ref, &error)) << error;
  EXPECT_EQ(platform::gdi::DescribeDifference(*cv.image, want), "");
}
