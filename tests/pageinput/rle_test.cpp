#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pageinput/rle.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

using kelvo::pages::MakePage;
using kelvo::pages::Page;

class RleTest : public kelvo::testing::PageTest {};

int NaiveCount(const Page& p, int y, int x0, int x1) {
  int n = 0;
  for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) n += p.At(x, y);
  return n;
}

// The black runs of a row over the padded width, as the record must hold them.
std::vector<short> NaiveRuns(const Page& p, int y, int W) {
  std::vector<short> v;
  bool black = false;
  for (int x = 0; x < W; ++x) {
    bool b = x < p.width && p.At(x, y);
    if (b != black) v.push_back(static_cast<short>(x));
    black = b;
  }
  v.push_back(static_cast<short>(W));
  if (!black) v.push_back(static_cast<short>(W));
  return v;
}

Page RandomPage(std::mt19937& rng, int width, int height, int dpi) {
  Page p = MakePage(width, height, dpi);
  const int style = rng() % 3;
  const double density = std::uniform_real_distribution<double>(0.02, 0.98)(rng);
  for (int y = 0; y < height; ++y) {
    bool b = false;
    for (int x = 0; x < width; ++x) {
      if (style == 0) {
        b = std::bernoulli_distribution(density)(rng);
      } else if (rng() % (style == 1 ? 6 : 40) == 0) {
        b = !b;  // runs of varied lengths
      }
      p.Set(x, y, b);
    }
  }
  if (rng() % 4 == 0)  // whole rows and columns of one colour
    for (int x = 0; x < width; ++x) p.Set(x, static_cast<int>(rng() % height), rng() % 2);
  return p;
}

// Every query of a few hundred random pages (odd widths, both polarities, bands of 16 to 512 rows) equals counting
// the pixels.
TEST_F(RleTest, EveryQueryOfRandomPagesEqualsNaivePixelCounting) {
  std::mt19937 rng(20261226);
  const int widths[] = {1, 7, 31, 32, 33, 100, 257, 611};
  const int heights[] = {1, 15, 16, 17, 100, 333};
  const int dpis[] = {100, 300, 600, 700, 900, 1100};  // band rows 16, 32, 64, 128, 256, 512
  for (int iteration = 0; iteration < 300; ++iteration) {
    const int width = widths[rng() % 8];
    const int dpi = dpis[rng() % 6];
    int height = heights[rng() % 6];
    if (dpi >= 900 && iteration % 3 == 0) height = 1100;  // several tall bands
    const int polarity = rng() % 2;
    Page p = RandomPage(rng, width, height, dpi);
    Encode(p, polarity);
    SCOPED_TRACE(::testing::Message() << "page " << iteration << ": " << width << " x " << height << " at " << dpi
                                      << " dpi, polarity " << polarity);
    ASSERT_EQ(g_nBandRows, 1 << (dpi / 210 + 4));
    const int W = g_pPageImage->nBytesPerRow * 8;
    for (int y = 0; y < height; ++y) {
      short* row = RleRow(static_cast<short>(y));
      ASSERT_NE(row, nullptr);
      std::vector<short> runs(row + kRleRowHeader, row + row[0]);
      ASSERT_EQ(runs, NaiveRuns(p, y, W)) << "row " << y;
      ASSERT_EQ(row[2], NaiveCount(p, y, 0, width)) << "row " << y;
      ASSERT_EQ(RleBlackCount(0, static_cast<short>(W), row), row[2]);
    }
    for (int q = 0; q < 40; ++q) {
      const short y = static_cast<short>(rng() % height);
      const short* row = RleRow(y);
      short a = static_cast<short>(rng() % (width + 2)), b = static_cast<short>(rng() % (width + 2));
      ASSERT_EQ(RleBlackCount(a, b, row), a < b ? NaiveCount(p, y, a, b) : 0) << a << ".." << b << " row " << y;
      // Run at a point.
      short x = static_cast<short>(rng() % width), s = x, e = x;
      short colour = RleRunAt(&s, &e, y);
      ASSERT_EQ(colour, p.At(x, y) ? 0 : 1);
      ASSERT_LE(s, x);
      ASSERT_GT(e, x);
      for (int c = s; c < e; ++c) ASSERT_EQ(p.At(c, y), p.At(x, y)) << "run " << s << ".." << e;
      ASSERT_TRUE(s == 0 || p.At(s - 1, y) != p.At(x, y));
      ASSERT_TRUE(e == width || p.At(e, y) != p.At(x, y));
      // Vertical run.
      short top = y, bottom = y;
      colour = RleVerticalRun(x, &top, &bottom);
      ASSERT_EQ(colour, p.At(x, y) ? 0 : 1);
      for (int r = top; r < bottom; ++r) ASSERT_EQ(p.At(x, r), p.At(x, y));
      ASSERT_TRUE(top == 0 || p.At(x, top - 1) != p.At(x, y));
      ASSERT_TRUE(bottom == height || p.At(x, bottom) != p.At(x, y));
      // Profiles of a random rectangle.
      short rc[4];
      rc[0] = static_cast<short>(rng() % width);
      rc[2] = static_cast<short>(rc[0] + 1 + rng() % (width - rc[0]));
      rc[1] = static_cast<short>(rng() % height);
      rc[3] = static_cast<short>(rc[1] + 1 + rng() % (height - rc[1]));
      std::vector<short> prof(std::max(width, height) + 1);
      short mn, mx, mean;
      ASSERT_EQ(ColumnProfile(rc, &mn, &mx, &mean, prof.data()), 1);
      int cmin = 32767, cmax = 0, sum = 0;
      for (int c = rc[0]; c < rc[2]; ++c) {
        int n = 0;
        for (int r = rc[1]; r < rc[3]; ++r) n += p.At(c, r);
        ASSERT_EQ(prof[c - rc[0]], n) << "column " << c << " rows " << rc[1] << ".." << rc[3];
        cmin = std::min(cmin, n);
        cmax = std::max(cmax, n);
        sum += n;
      }
      const int nc = rc[2] - rc[0];
      ASSERT_EQ(mn, cmin);
      ASSERT_EQ(mx, cmax);
      ASSERT_EQ(mean, (sum + nc / 2) / nc);
      short rmin, rmax, rmean;
      short range = RowProfile(rc, &rmin, &rmax, &rmean, prof.data());
      sum = 0;
      for (int r = rc[1]; r < rc[3]; ++r) {
        ASSERT_EQ(prof[r - rc[1]], NaiveCount(p, r, rc[0], rc[2])) << "row " << r;
        sum += prof[r - rc[1]];
      }
      ASSERT_EQ(range, rmax - rmin);
      ASSERT_EQ(rmean, (sum + (rc[3] - rc[1]) / 2) / (rc[3] - rc[1]));
    }
  }
}

TEST_F(RleTest, RowRecordsHaveTheirLayout) {
  Page p = MakePage(40, 40, 300);  // W = 64 with the padding
  for (int x = 30; x < 40; ++x) p.Set(x, 17);
  Encode(p);
  const short* white = RleRow(3);
  const std::vector<short> expected{10, 10, 0, 0, 0, 0, 0, 0, 64, 64};
  EXPECT_EQ(std::vector<short>(white, white + 10), expected);
  // Row 17 is one record step from the index entry of row 16.
  EXPECT_EQ(RleRow(17), RleRow(16) + RleRow(16)[0]);
  EXPECT_EQ(RleRow(-1), nullptr);
  EXPECT_EQ(RleRow(40), nullptr);
  // The padding bits are white: the run ends at the image width.
  const short* r17 = RleRow(17);
  EXPECT_EQ(std::vector<short>(r17 + 8, r17 + r17[0]), (std::vector<short>{30, 40, 64, 64}));
  EXPECT_EQ(r17[1], 10) << "previous record length";
}

TEST_F(RleTest, RowEndingBlackHasNoClosingPair) {
  Page p = MakePage(64, 2, 300);
  for (int x = 60; x < 64; ++x) p.Set(x, 0);
  Encode(p);
  const short* row = RleRow(0);
  EXPECT_EQ(std::vector<short>(row + 8, row + row[0]), (std::vector<short>{60, 64}));
  EXPECT_EQ(row[2], 4);
}

TEST_F(RleTest, PointQueriesOutsideThePage) {
  Page p = MakePage(50, 20, 300);
  for (int x = 10; x < 20; ++x) p.Set(x, 5);
  Encode(p);
  short x = 3, e = 0;
  EXPECT_EQ(RleRunAt(&x, &e, 5), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(e, 10) << "white run left of the first black run";
  x = 50;
  EXPECT_EQ(RleRunAt(&x, &e, 5), 1);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(e, 50);
  x = 12;
  EXPECT_EQ(RleRunAt(&x, &e, -1), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(e, 0);
  short t = 25, b = 0;
  EXPECT_EQ(RleVerticalRun(12, &t, &b), 1);
  EXPECT_EQ(t, 20);
  EXPECT_EQ(b, 20);
  t = 5;
  EXPECT_EQ(RleVerticalRun(50, &t, &b), 1);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 0);
  // Profiles of rectangles reaching past the page give 0 and leave the profile alone.
  short prof[64] = {7}, mn = 1, mx = 1, mean = 1;
  const short pastRight[4] = {40, 0, 51, 10}, pastBottom[4] = {0, 10, 20, 21}, empty[4] = {5, 5, 5, 8};
  for (const short* rc : {pastRight, pastBottom, empty}) {
    EXPECT_EQ(ColumnProfile(rc, &mn, &mx, &mean, prof), 0);
    EXPECT_EQ(mn + mx + mean, 0);
    mn = mx = mean = 1;
    EXPECT_EQ(RowProfile(rc, &mn, &mx, &mean, prof), 0);
    EXPECT_EQ(mn + mx + mean, 0);
  }
  EXPECT_EQ(prof[0], 7);
  // Scans right.
  const short* row = RleRow(5);
  EXPECT_EQ(RleScanRight(0, 12, 50, row), 20);
  EXPECT_EQ(RleScanRight(1, 3, 50, row), 10);
  EXPECT_EQ(RleScanRight(1, 3, 8, row), 8);
  EXPECT_EQ(RleScanRight(1, 25, 50, row), 50) << "no further black run: the width";
  EXPECT_EQ(RleScanRight(0, 30, 20, row), 20) << "limit at or before x";
  EXPECT_EQ(RleScanRight(2, 3, 40, row), 40) << "another mode";
  EXPECT_EQ(RleScanRight(0, 70, 80, row), 64) << "beyond the last run end: W";
  short end;
  EXPECT_EQ(RleBlackRunAt(RleRow(5), 15, &end), 10);
  EXPECT_EQ(end, 20);
  EXPECT_EQ(RleBlackRunAt(RleRow(5), 5, &end), 0);
  EXPECT_EQ(end, 10);
  EXPECT_EQ(RleBlackRunAt(RleRow(5), 50, &end), 0);
}

// Runs [100,110), [114,124), [129,139) at 300 dpi with two far runs on each side: a broken line is bridged over
// gaps below d32 = 9 on the right and d16 = 18 on the left.
TEST_F(RleTest, LineRunBridgesTheGapsOfABrokenLine) {
  struct Case {
    int thirdStart;
    short x;
    short length, end;
    const char* why;
  } cases[] = {
      {129, 120, 39, 139, "in the middle run: both neighbours join"},
      {129, 112, 24, 124, "in the gap of 4"},
      {129, 126, 25, 139, "in the gap of 5"},
      {135, 120, 24, 124, "a gap of 11 is not below d32"},
      {129, 45, 10, 50, "the second run gives its plain length"},
      {129, 60, 0, 60, "between the far runs"},
  };
  for (const Case& c : cases) {
    Page p = MakePage(400, 2, 300);
    for (auto [a, b] : {std::pair{10, 20}, std::pair{40, 50}, std::pair{100, 110}, std::pair{114, 124},
                        std::pair{c.thirdStart, c.thirdStart + 10}, std::pair{250, 260}, std::pair{300, 310}})
      for (int x = a; x < b; ++x) p.Set(x, 0);
    Encode(p);
    short end = -1;
    EXPECT_EQ(RleLineRunAt(RleRow(0), c.x, &end), c.length) << c.why;
    if (c.length) {
      EXPECT_EQ(end, c.end) << c.why;
    }
  }
}

TEST_F(RleTest, GrowingTheBlockKeepsEveryRow) {
  // A checkerboard needs W + 12 shorts a row, more than the block ever holds at first.
  Page p = MakePage(2000, 2000, 300);
  for (int y = 0; y < 2000; ++y)
    for (int x = (y & 1); x < 2000; x += 2) p.Set(x, y);
  platform::memory::SetDebugMode(true);
  Encode(p);
  platform::memory::SetDebugMode(false);
  EXPECT_GT(g_nRleCapacity, g_pPageImage->nTotalBytes / 2);
  for (short y : {0, 1, 999, 1999}) {
    const short* row = RleRow(y);
    ASSERT_EQ(row[2], 1000);
    // 1,000 runs and the closing pair: the padding columns 2000 .. 2015 are white.
    EXPECT_EQ(row[0], kRleRowHeader + 2000 + 2);
  }
}

TEST_F(RleTest, TinyPageGrowsItsBlockBeforeTheFirstRow) {
  Page p = MakePage(1, 1, 300);  // a block of 2 bytes at first
  p.Set(0, 0);
  Encode(p);
  EXPECT_EQ(RleRow(0)[2], 1);
}

TEST_F(RleTest, PageTooLargeForTheAnalysisIsRefusedWithTheMessage) {
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Not enought memory. Check whether you really process music notation sheet");
  SetPageResolution(300);
  PageImageInfo& info = *g_pPageImage;
  info.nWidth = 32767;
  info.nHeight = 10;
  info.nBytesPerRow = static_cast<WORD>(((32767 + 31) >> 3) & 0xfffc);
  info.nTotalBytes = info.nBytesPerRow * 10u;
  std::vector<BYTE> bits(info.nTotalBytes, 0xFF);
  ASSERT_EQ(AllocatePageBuffers(), 1);
  EXPECT_EQ(MakeRle(&info, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
  EXPECT_TRUE(agent.AllAnswered());
  EXPECT_EQ(agent.Asked().at(0).caption, "ERROR");
}

// Below 64 dpi the unit is 0 (a plain bar of five rows read as a stave); from 2,310 dpi the band height wraps the
// short and the column profile reads before the page; a header of 40,000 dpi wraps the short itself. Each such page
// is refused before anything is allocated, with the message; the ends of the range are analysed.
TEST_F(RleTest, PageOfAnUnworkableResolutionIsRefusedWithTheMessage) {
  struct Case {
    int dpi;
    bool analysed;
  } cases[] = {{63, false},    {2400, false}, {2519, false}, {5880, false},
               {40000, false}, {-300, false}, {64, true},    {1200, true}};
  for (const Case& c : cases) {
    const short dpi = static_cast<short>(c.dpi);  // as a resolution from a file header arrives
    SCOPED_TRACE(::testing::Message() << c.dpi << " dpi");
    Page p = MakePage(600, 400, dpi);
    kelvo::pages::FillRect(p, 50, 100, 550, 105);  // a black bar of five rows
    kelvo::pages::StaveDrawing stave;
    stave.left = 40;
    stave.right = 560;
    stave.top = 200;
    stave.interline = 20;
    kelvo::pages::DrawStave(p, stave);
    kelvo::testing::ScriptedUiAgent agent;
    if (!c.analysed) {
      agent.ExpectMessageBox("The page's resolution of " + std::to_string(dpi) + " dpi is outside");
    }
    const std::size_t blocks = platform::memory::LiveBlockCount();
    EXPECT_EQ(SetPageResolution(dpi), c.analysed ? 1 : 0);
    EXPECT_EQ(kelvo::pages::AnalyzePage(p), c.analysed ? 1 : 0);
    EXPECT_TRUE(agent.AllAnswered());
    if (!c.analysed) {
      EXPECT_EQ(agent.Asked().at(0).caption, "ERROR");
      EXPECT_EQ(platform::memory::LiveBlockCount(), blocks) << "nothing allocated for a refused page";
      EXPECT_EQ(g_pStaveGeom, nullptr);
    }
    ReleasePageBuffers();
  }
}

TEST_F(RleTest, FailedGrowthShowsTheMessageAndKeepsTheBlock) {
  Page p = MakePage(600, 600, 300);
  SetPageResolution(300);
  std::vector<BYTE> bits = kelvo::pages::PackBottomUp(p, g_pPageImage);
  ASSERT_EQ(AllocatePageBuffers(), 1);
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Not enought memory");
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(MakeRle(g_pPageImage, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
  EXPECT_NE(g_pRle, nullptr) << "the old block stays locked for the page's release";
  EXPECT_TRUE(agent.AllAnswered());
}

TEST_F(RleTest, PageBufferFailuresShowEachBuffersMessage) {
  struct Case {
    int nth;
    const char* text;
  } cases[] = {{1, "Can't allocate memory for Rle"}, {2, "Memory"}, {3, "Memory"}, {4, "Memory"}, {5, "Memory"}};
  for (const Case& c : cases) {
    SetPageResolution(300);
    std::vector<BYTE> bits = kelvo::pages::PackBottomUp(MakePage(100, 100, 300), g_pPageImage);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox(c.text);
    platform::memory::FailNthAllocation(c.nth);
    EXPECT_EQ(AllocatePageBuffers(), 0) << "allocation " << c.nth;
    EXPECT_TRUE(agent.AllAnswered());
    ReleasePageBuffers();
  }
}

TEST_F(RleTest, HistogramAndItsPeak) {
  // 20 columns of 5 black pixels (the five lines), 3 of 12 (a stem), in a band 30 rows high.
  short rc[4] = {0, 0, 23, 30};
  std::vector<short> profile(23, 5);
  profile[3] = profile[9] = profile[17] = 12;
  std::vector<short> hist(8 + 31, -1);
  EXPECT_EQ(ProfileHistogram(rc, profile.data(), hist.data()), 20);
  EXPECT_EQ(hist[8 + 5], 20);
  EXPECT_EQ(hist[8 + 12], 3);
  EXPECT_EQ(hist[8 + 0], 0);
  hist[6] = 0;   // no minimum value
  hist[7] = 20;  // reference count
  EXPECT_EQ(HistogramPeak(hist.data()), 5);
  hist[6] = 4000;
  EXPECT_EQ(HistogramPeak(hist.data()), 4087) << "limit beyond the histogram";
  hist[6] = 0;
  hist[7] = 3;  // a reference count that cannot lower the level: one round
  EXPECT_EQ(HistogramPeak(hist.data()), 5);
}

// The peak is looked for from the first value above the level itself. Read from the next value on, a peak whose
// first value is its highest (every column crossing only the lines has the same count on a clean page) would
// give the value beside it.
TEST_F(RleTest, HistogramPeakIncludesTheFirstValueAboveTheLevel) {
  struct Case {
    std::vector<std::pair<int, short>> counts;  // value, columns
    short interline, peak;
    const char* why;
  } cases[] = {
      {{{8, 245}, {9, 12}, {10, 9}, {11, 16}}, 11, 8, "a peak one value wide"},
      {{{5, 20}, {6, 16}, {7, 4}}, 20, 5, "the next value is above the level but lower"},
      {{{5, 14}, {6, 20}, {7, 4}}, 20, 6, "the highest value of the run above the level"},
      {{{4, 20}, {5, 20}}, 20, 4, "the first of equal counts"},
  };
  for (const Case& c : cases) {
    std::vector<short> hist(8 + 41, 0);
    const short rc[4] = {0, 0, 0, 40};
    for (int i = 0; i < 4; ++i) hist[i] = rc[i];
    short b = 0;
    for (auto [v, n] : c.counts) {
      hist[8 + v] = n;
      b = std::max(b, n);
    }
    hist[6] = c.interline;
    hist[7] = b;
    EXPECT_EQ(HistogramPeak(hist.data()), c.peak) << c.why;
  }
}

TEST_F(RleTest, LevelAndCumulativeCounts) {
  const short rc[4] = {10, 0, 14, 3};
  const short profile[4] = {0, 1, 3, 2};
  short counts[3] = {9, 9, 9};
  EXPECT_EQ(ProfileLevelCounts(rc, profile, counts), 0);
  EXPECT_EQ(counts[2], 4);  // values >= 0
  EXPECT_EQ(counts[1], 3);  // >= 1
  EXPECT_EQ(counts[0], 2);  // >= 2
  EXPECT_EQ(ProfileCumulativeCounts(rc, 11, 20, profile, counts), 0);
  EXPECT_EQ(counts[0], 3);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(counts[2], 2);
}

TEST_F(RleTest, FitsCountTheOriginAsAPoint) {
  SetPageResolution(300);
  std::vector<short> v{0, 2, 4, 6, 8, 10, 12, 14, 16, 18};
  float a, b, c, err;
  EXPECT_EQ(FitLine(v.data(), 10, &a, &b, &err), 10);
  EXPECT_NEAR(a, 2.0, 1e-4);
  EXPECT_NEAR(b, 0.0, 1e-4);
  EXPECT_NEAR(err, 0.0, 1e-4);
  std::vector<short> q{0, 1, 4, 9, 16, 25, 36, 49, 64};
  EXPECT_EQ(FitQuadratic(q.data(), 9, &a, &b, &c, &err), 9);
  EXPECT_NEAR(a, 1.0, 1e-3);
  EXPECT_NEAR(b, 0.0, 1e-3);
  EXPECT_NEAR(c, 0.0, 1e-3);
  // Fewer points than max(count / 4, 2U) = 8: nothing fitted.
  std::vector<short> few{0, 3, 5, 7, 9, 11, 13, 0, 0, 0};
  EXPECT_EQ(FitLine(few.data(), 10, &a, &b, &err), 0);
}

TEST_F(RleTest, TracesTheLongestLineAcrossASkew) {
  Page p = MakePage(400, 100, 300);
  // A line stepping down one row every 60 columns, and a shorter one above.
  kelvo::pages::DrawLine(p, 20, 50, 380, 56, 3);
  kelvo::pages::DrawLine(p, 100, 20, 160, 20, 3);
  Encode(p);
  const short rc[4] = {150, 40, 250, 70};
  short l[2], r[2];
  EXPECT_EQ(TraceHorizontalLine(rc, 0, l, r), 1);
  EXPECT_LE(l[0], 24);
  EXPECT_GE(r[0], 376);
  EXPECT_NEAR(l[1], 50, 2);
  EXPECT_NEAR(r[1], 56, 2);
}

}  // namespace

namespace {

// The largest pages the analysis takes: 8.5 x 14 inches at 600 dpi, with a dithered band whose rows need W + 12
// shorts each, encode without writing past any buffer (the sanitizer build checks) and count as drawn.
TEST_F(RleTest, LegalPageAt600DpiEncodesCompletely) {
  SetPageResolution(600);
  PageImageInfo& info = *g_pPageImage;
  info.nWidth = 5100;
  info.nHeight = 8400;
  info.nBytesPerRow = static_cast<WORD>(((5100 + 31) >> 3) & 0xfffc);
  info.nTotalBytes = static_cast<DWORD>(info.nBytesPerRow) * info.nHeight;
  info.nPolarity = 1;
  std::vector<BYTE> bits(info.nTotalBytes, 0xFF);
  // Top rows 0 .. 2999 dithered (0x55: every other pixel black), with the padding left white.
  for (int y = 0; y < 3000; ++y) {
    BYTE* row = bits.data() + static_cast<std::size_t>(info.nHeight - 1 - y) * info.nBytesPerRow;
    std::fill(row, row + 5100 / 8, 0x55);
    row[5100 / 8] = 0x5F;  // pixels 5096 .. 5099, then padding
  }
  ASSERT_EQ(AllocatePageBuffers(), 1);
  ASSERT_GT(MakeRle(&info, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
  for (short y : {0, 1500, 2999}) EXPECT_EQ(RleRow(y)[2], 2550) << "row " << y;
  EXPECT_EQ(RleRow(3000)[2], 0);
  EXPECT_EQ(RleRow(8399)[0], 10);
  const short rc[4] = {0, 0, 5100, 8400};
  std::vector<short> profile(5100);
  short mn, mx, mean;
  ASSERT_EQ(ColumnProfile(rc, &mn, &mx, &mean, profile.data()), 1);
  EXPECT_EQ(profile[0], 3000);
  EXPECT_EQ(profile[1], 0);
  EXPECT_EQ(mx, 3000);
}

TEST_F(RleTest, TracesAVerticalStrokeAcrossAGap) {
  Page p = MakePage(100, 300, 300);
  kelvo::pages::FillRect(p, 50, 20, 53, 120);   // a stroke ...
  kelvo::pages::FillRect(p, 50, 124, 53, 250);  // ... broken by a gap of 4 rows
  Encode(p);
  const short rc[4] = {40, 150, 60, 200};
  short top[2], bottom[2];
  EXPECT_EQ(TraceVerticalLine(rc, 6, top, bottom), 1);
  EXPECT_EQ(top[1], 20) << "the gap of 4 is bridged";
  EXPECT_EQ(bottom[1], 250);
  EXPECT_EQ(TraceVerticalLine(rc, 3, top, bottom), 1);
  EXPECT_EQ(top[1], 124) << "a gap of 4 is not below 3";
}

}  // namespace
