#include <gtest/gtest.h>

#include "recognition/shape_tests.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

TEST(CountTurnsTest, ReversalsAfterLongEnoughStretches) {
  struct Case {
    std::vector<short> seq;
    int minRun, turns;
  } cases[] = {
      {{1, 2, 1, 2, 1}, 0, 4}, {{1, 2, 1, 2, 1}, 1, 1}, {{3, 3, 3}, 0, 0}, {{1, 2, 3, 2, 1}, 1, 2},
      {{1, 1, 2, 2, 1}, 1, 1}, {{5, 4}, 0, 1},          {{5, 5}, 0, 0},    {{7}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountTurns(c.seq.data(), static_cast<int>(c.seq.size()), c.minRun), c.turns) << c.seq.size();
}

using ShapeTest = RecogPageTest;

TEST_F(ShapeTest, TraceBlobFollowsTheSeedRowsUpAndDown) {
  Fill(100, 50, 110, 70);  // a bar of 20 rows
  Encode();
  short runs[200];
  short top = -1, bottom = -1;
  const short rc[4] = {95, 58, 115, 62};
  ASSERT_EQ(TraceBlob(rc, 0, 30, 0, runs, &top, &bottom), 1);
  EXPECT_EQ(top, 50);
  EXPECT_EQ(bottom, 69);
  for (int i = 0; i < bottom - top + 1; ++i) {
    EXPECT_EQ(runs[2 * i], 100);
    EXPECT_EQ(runs[2 * i + 1], 110);
  }
  // maxRows 0 still takes one row above and one below the seed row.
  ASSERT_EQ(TraceBlob(rc, 0, 0, 0, runs, &top, &bottom), 1);
  EXPECT_EQ(bottom - top, 2);
  EXPECT_EQ(top, 59);
  // No pixel of the colour: 0, nothing written.
  const short white[4] = {200, 200, 220, 220};
  runs[0] = 77;
  top = bottom = 5;
  EXPECT_EQ(TraceBlob(white, 0, 10, 0, runs, &top, &bottom), 0);
  EXPECT_EQ(runs[0], 77);
  EXPECT_EQ(top, 5);
  // White inside a frame: the hole.
  Fill(300, 300, 330, 303), Fill(300, 317, 330, 320), Fill(300, 300, 303, 320), Fill(327, 300, 330, 320);
  Encode();
  const short frame[4] = {300, 300, 330, 320};
  ASSERT_EQ(TraceBlob(frame, 1, 30, 0, runs, &top, &bottom), 1);
  EXPECT_EQ(top, 303);
  EXPECT_EQ(bottom, 316);
  EXPECT_EQ(runs[0], 303);
  EXPECT_EQ(runs[1], 327);
}

TEST_F(ShapeTest, FindBlobAcceptsCompactRoundBlobsOnly) {
  Disc(100, 200, 9);            // a dot
  Ellipse(200, 200, 220, 209);  // twice as wide as high
  Disc(391, 250, 9);            // touching the right edge of its window at 400
  Encode();
  short blob[4];
  struct Case {
    short rc[4];
    int margin;
    bool found;
  } cases[] = {
      {{90, 190, 120, 220}, 3, true},   {{190, 190, 230, 220}, 3, false}, {{380, 240, 400, 270}, 0, true},
      {{380, 240, 400, 270}, 3, false}, {{90, 300, 120, 330}, 3, false},  // white
  };
  for (const Case& c : cases) {
    const int end = FindBlob(c.rc, m_work.data(), m_profile.data(), 3, 12, c.margin, blob);
    EXPECT_EQ(end != 0, c.found) << c.rc[0] << "," << c.rc[1] << " margin " << c.margin;
  }
  ASSERT_EQ(FindBlob(cases[0].rc, m_work.data(), m_profile.data(), 3, 12, 3, blob), 108);
  EXPECT_GE(blob[0], 100);
  EXPECT_LE(blob[2], 108);
  EXPECT_GE(blob[1], 200);
  EXPECT_LE(blob[3], 209);
}

// A head on step 131 (a space) at x 100..124 with dots right of it.
TEST_F(ShapeTest, NoteDotsCountUpToThreeAndStopAtARecognizedBox) {
  DrawStaffLines();
  struct Case {
    int dots, boxAt, expect;
  } cases[] = {{0, -1, 0}, {1, -1, 1}, {2, -1, 2}, {4, -1, 3}, {3, 1, 1}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines();
    const int y = StepY(131) - 4;
    std::vector<int> xs;
    for (int d = 0, x = 130; d < c.dots; ++d, x += 16) Disc(x, y, 9), xs.push_back(x);
    Encode();
    if (c.boxAt >= 0) Append(m_recognized, xs[c.boxAt], y, xs[c.boxAt] + 9, y + 9);
    const short head[4] = {100, static_cast<short>(StepY(131) - 8), 124, static_cast<short>(StepY(131) + 8)};
    short word = 131;
    const int end = FindNoteDots(head, m_lines, 131, &word, &m_ctx);
    EXPECT_EQ(word >> 8, c.expect) << c.dots << " dots";
    EXPECT_EQ(end == 0, c.expect == 0);
    if (c.expect > 0) {
      EXPECT_EQ(end, xs[c.expect - 1] + 8);
    }
  }
}

// A head on the middle line, its dot in the space above or below, and a stroke (a barline, a neighbour's stem)
// crossing the whole search window: every row then holds ink, and the dot must still be found.
TEST_F(ShapeTest, DotOfAHeadOnALineBesideAStrokeThroughTheWindow) {
  struct Case {
    int step, dotY;
    bool stroke;
  } cases[] = {
      {132, StepY(133) - 4, false}, {132, StepY(133) - 4, true}, {132, StepY(131) - 4, true},
      {131, StepY(131) - 4, true},  {130, StepY(131) - 4, true},
  };
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines();
    Disc(130, c.dotY, 9);
    if (c.stroke) Fill(150, 60, 154, 220);
    Encode();
    const short head[4] = {100, static_cast<short>(StepY(c.step) - 8), 124, static_cast<short>(StepY(c.step) + 8)};
    short word = static_cast<short>(c.step);
    EXPECT_EQ(FindNoteDots(head, m_lines, c.step, &word, &m_ctx), 138) << c.step << " dot at " << c.dotY;
    EXPECT_EQ(word >> 8, 1) << c.step << " dot at " << c.dotY;
  }
  // The same beside a chord's stem: a barline right of the dot.
  m_page = pages::MakePage(600, 400, 300);
  DrawStaffLines();
  Fill(150, 60, 153, 200);
  Disc(151 + 4 + 3, StepY(133) - 3, 7);
  Fill(180, 60, 184, 220);
  Encode();
  Append(m_stems, 150, 60, 153, 200);
  m_stems[RL_CURRENT] = RL_ENTRIES;
  short listA[kHeadListShorts] = {2, 132};
  short listB[kHeadListShorts] = {1};
  EXPECT_NE(ChordDots(m_lines, listA, listB, 20, &m_ctx), 0);
  EXPECT_EQ(listA[1] >> 8, 1);
}

// Heads of a chord: the chord takes the most frequent count of dots, ties to the larger.
TEST_F(ShapeTest, ChordDotsTakeTheMajority) {
  struct Case {
    std::vector<int> dots;  // per head of list A, heads on steps 129, 131, 133, 135
    int expect;
  } cases[] = {{{0, 0, 1}, 0}, {{1, 1, 0}, 1}, {{1, 2}, 2}, {{2, 2, 1, 0}, 2}, {{1, 0}, 1}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines();
    Fill(150, 60, 153, 200);  // the stem
    short listA[kHeadListShorts] = {};
    short listB[kHeadListShorts] = {1};
    listA[0] = static_cast<short>(1 + c.dots.size());
    for (std::size_t h = 0; h < c.dots.size(); ++h) {
      const int step = 129 + 2 * static_cast<int>(h);
      listA[h + 1] = static_cast<short>(step);
      for (int d = 0; d < c.dots[h]; ++d) Disc(151 + 4 + 3 + 16 * d, StepY(step) - 3, 7);
    }
    Encode();
    Append(m_stems, 150, 60, 153, 200);
    m_stems[RL_CURRENT] = RL_ENTRIES;
    const int end = ChordDots(m_lines, listA, listB, 20, &m_ctx);
    EXPECT_EQ(end != 0, c.expect != 0);
    for (std::size_t h = 0; h < c.dots.size(); ++h) EXPECT_EQ(listA[h + 1] >> 8, c.expect) << c.dots.size();
  }
}

TEST_F(ShapeTest, HeadAtStemEndPrefersTheOneBelow) {
  Fill(208, 100, 211, 164);     // a stem with heads beside its ends
  Ellipse(196, 160, 210, 172);  // below
  Ellipse(196, 88, 210, 100);   // above
  Fill(396, 96, 398, 160);      // a stem of two columns: the blob's walk does not follow it
  Ellipse(396, 88, 410, 100);   // above only
  Encode();
  short blob[4];
  short stem[4] = {190, 100, 216, 160};
  EXPECT_EQ(FindHeadAtStemEnd(stem, 20, &m_ctx, blob), 0xC0);
  EXPECT_EQ(stem[3], blob[3]);
  EXPECT_EQ(stem[1], 100);
  short stem2[4] = {390, 100, 416, 160};
  EXPECT_EQ(FindHeadAtStemEnd(stem2, 20, &m_ctx, blob), 0x80);
  EXPECT_EQ(stem2[1], blob[1]);
  short stem3[4] = {490, 100, 516, 160};
  EXPECT_EQ(FindHeadAtStemEnd(stem3, 20, &m_ctx, blob), 0);
}

TEST_F(ShapeTest, SolidBarAtStemEnd) {
  Fill(100, 100, 103, 150);
  Fill(96, 154, 116, 160);  // a bar 20 wide, 6 high, below the stem
  Fill(300, 100, 303, 150);
  Fill(296, 154, 316, 160);
  Fill(296, 182, 316, 186);  // ink just beyond the bar's window
  Fill(500, 100, 503, 150);
  Fill(496, 90, 516, 96);
  Encode();
  short bar[4];
  short stem[4] = {94, 100, 118, 150};
  EXPECT_EQ(FindBarAtStemEnd(stem, 20, 20, &m_ctx, bar), 0x30);
  EXPECT_EQ(bar[0], 96);
  EXPECT_EQ(bar[1], 154);
  EXPECT_EQ(bar[2], 115);
  EXPECT_EQ(bar[3], 159);
  EXPECT_EQ(stem[3], 159);
  short stem2[4] = {294, 100, 318, 150};
  EXPECT_EQ(FindBarAtStemEnd(stem2, 20, 20, &m_ctx, bar), 0);
  short stem3[4] = {494, 100, 518, 150};  // a bar above the stem's top
  EXPECT_EQ(FindBarAtStemEnd(stem3, 20, 20, &m_ctx, bar), 0x20);
  EXPECT_EQ(bar[1], 90);
  EXPECT_EQ(stem3[1], 90);
  // Too thin for the interline: (a + 4) >> 3 rows at least.
  short rc[4] = {94, 150, 118, 180};
  m_page = pages::MakePage(600, 400, 300);
  Fill(96, 154, 116, 155);
  Encode();
  EXPECT_EQ(FindSolidBar(rc, 20, 20, &m_ctx, bar), 0);
}

TEST_F(ShapeTest, QuarterRestSizeLimits) {
  // s = 20: 2s <= H <= 5s and (s + 1) / 2 < W <= 2s, refused before any pixel is read (the page is white).
  DrawStaffLines();
  Encode();
  struct Case {
    int w, h;
  } cases[] = {{10, 60}, {41, 60}, {20, 39}, {20, 101}};
  for (const Case& c : cases) {
    const short rc[4] = {200, 90, static_cast<short>(200 + c.w), static_cast<short>(90 + c.h)};
    EXPECT_EQ(QuarterRestTest(rc, m_profile.data()), 0) << c.w << "x" << c.h;
  }
}

TEST_F(ShapeTest, BlockRestsBySide) {
  DrawStaffLines();
  // Half rest: a block standing on line 3; whole rest: a block hanging from line 2.
  Fill(200, LineY(3) - 10, 226, LineY(3));
  Fill(300, LineY(2), 326, LineY(2) + 10);
  Encode();
  short half[4] = {200, static_cast<short>(LineY(3) - 10), 226, static_cast<short>(LineY(3) + 2)};
  EXPECT_EQ(HalfWholeRestTest(half, m_profile.data()), 3);
  EXPECT_EQ(half[0], 200);
  EXPECT_EQ(half[2], 226);
  short whole[4] = {300, static_cast<short>(LineY(2) - 1), 326, static_cast<short>(LineY(2) + 10)};
  EXPECT_EQ(HalfWholeRestTest(whole, m_profile.data()), 2);
  // Taller than an interline: no block rest.
  short tall[4] = {200, static_cast<short>(LineY(3) - 22), 226, static_cast<short>(LineY(3))};
  EXPECT_EQ(HalfWholeRestTest(tall, m_profile.data()), 0);
}

// A zigzag of strokes three interlines tall, with a hook below, reads as a quarter rest; a block of the same size
// and a stroke without turns do not.
TEST_F(ShapeTest, QuarterRestZigzag) {
  DrawStaffLines();
  auto zigzag = [&](int x, int t) {
    pages::DrawLine(m_page, x + 4, t, x + 18, t + 16, 7);
    pages::DrawLine(m_page, x + 6, t + 16, x + 18, t + 16, 1);
    for (int k = 0; k < 14; ++k) Fill(x + 18 - k, t + 16 + k, x + 24 - k, t + 18 + k);
    pages::DrawLine(m_page, x + 6, t + 30, x + 18, t + 44, 6);
    for (int k = 0; k < 14; ++k) Fill(x + 12 - k / 2, t + 44 + k, x + 16 - k / 2, t + 45 + k);
  };
  zigzag(200, 110);
  Fill(302, 110, 326, 168);
  pages::DrawLine(m_page, 404, 110, 420, 168, 6);
  Encode();
  struct Case {
    int left, width, result;
  } cases[] = {{202, 24, 4}, {302, 24, 0}, {402, 24, 0}, {200, 41, 0}};
  for (const Case& c : cases) {
    const short rc[4] = {static_cast<short>(c.left), 110, static_cast<short>(c.left + c.width), 168};
    EXPECT_EQ(QuarterRestTest(rc, m_profile.data()), c.result) << c.left << " width " << c.width;
  }
}

// A head narrower than six pixels gives a smallest run of 0 columns; the search still ends.
TEST_F(ShapeTest, NoteDotsOfATinyHead) {
  DrawStaffLines();
  Disc(110, StepY(131) - 2, 4);
  Encode();
  const short head[4] = {100, static_cast<short>(StepY(131) - 3), 105, static_cast<short>(StepY(131) + 3)};
  short word = 131;
  FindNoteDots(head, m_lines, 131, &word, &m_ctx);
  EXPECT_LE(word >> 8, 3);
}

// Heads on both sides of the stem: the dots stand a head width further right, and a head of list B at a position
// already searched for list A is not searched again.
TEST_F(ShapeTest, ChordDotsWithHeadsRightOfTheStem) {
  DrawStaffLines();
  Fill(150, 60, 153, 200);
  for (int step : {129, 131}) Disc(151 + 20 + 4 + 3, StepY(step) - 3, 7);
  Encode();
  Append(m_stems, 150, 60, 153, 200);
  m_stems[RL_CURRENT] = RL_ENTRIES;
  short listA[kHeadListShorts] = {2, 129};
  short listB[kHeadListShorts] = {3, 131, 129};
  EXPECT_NE(ChordDots(m_lines, listA, listB, 20, &m_ctx), 0);
  EXPECT_EQ(listA[1] >> 8, 1);
  EXPECT_EQ(listB[1] >> 8, 1);
  EXPECT_EQ(listB[2] >> 8, 1) << "every head of both lists gets the chord's dots";
  // Without heads in list B the window is 2a wide from the stem: a dot beyond it is not found.
  short soloA[kHeadListShorts] = {2, 129};
  short noB[kHeadListShorts] = {1};
  m_page = pages::MakePage(600, 400, 300);
  DrawStaffLines();
  Fill(150, 60, 153, 200);
  Disc(151 + 20 + 4 + 3 + 40, StepY(129) - 3, 7);  // beyond the 2a window
  Encode();
  Append(m_stems, 150, 60, 153, 200);
  m_stems[RL_CURRENT] = RL_ENTRIES;
  EXPECT_EQ(ChordDots(m_lines, soloA, noB, 20, &m_ctx), 0);
  EXPECT_EQ(soloA[1], 129);
}

}  // namespace
}  // namespace kelvo::testing
