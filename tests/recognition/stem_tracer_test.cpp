#include "recognition/stem_tracer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

using StemTracerTest = RecogPageTest;

// The run finders on one row / column with runs at 10..14 and 20..24.
TEST_F(StemTracerTest, RunFinders) {
  Fill(10, 50, 15, 51);
  Fill(20, 50, 25, 51);
  Fill(40, 10, 41, 15);
  Fill(40, 20, 41, 25);
  Encode();
  struct Case {
    const char* what;
    int (*fn)(short*, short*, short);
    short lo, hi, at;
    int found;
    short runLo, runHi;
  } cases[] = {
      {"leftward holds right bound - 1", RowRunLeftward, 0, 23, 50, 1, 20, 25},
      {"leftward from white", RowRunLeftward, 0, 19, 50, 1, 10, 15},
      {"leftward run ending at the left bound", RowRunLeftward, 15, 19, 50, 0, 15, 19},
      {"leftward run ending right of the left bound", RowRunLeftward, 14, 19, 50, 1, 10, 15},
      {"rightward holds left bound", RowRunRightward, 12, 13, 50, 1, 10, 15},
      {"rightward from white", RowRunRightward, 15, 30, 50, 1, 20, 25},
      {"rightward run starting at the right bound", RowRunRightward, 15, 20, 50, 0, 15, 20},
      {"downward holds top", ColumnRunDownward, 12, 13, 40, 1, 10, 15},
      {"downward from white", ColumnRunDownward, 15, 21, 40, 1, 20, 25},
      {"downward nothing before the bottom", ColumnRunDownward, 15, 20, 40, 0, 15, 20},
      {"upward holds bottom - 1", ColumnRunUpward, 0, 24, 40, 1, 20, 25},
      {"upward from white", ColumnRunUpward, 0, 19, 40, 1, 10, 15},
      {"upward run ending at the top", ColumnRunUpward, 15, 19, 40, 0, 15, 19},
  };
  for (const Case& c : cases) {
    short lo = c.lo, hi = c.hi;
    EXPECT_EQ(c.fn(&lo, &hi, c.at), c.found) << c.what;
    EXPECT_EQ(lo, c.runLo) << c.what;
    EXPECT_EQ(hi, c.runHi) << c.what;
  }
}

TEST(FlagSlopeTest, LimitsAtBothEnds) {
  struct Case {
    double slope;
    int end, accepted;
  } cases[] = {
      {0.5317, kStemEndTop, 1},     {3.7321, kStemEndTop, 1},
      {0.5316, kStemEndTop, 0},     {3.7322, kStemEndTop, 0},
      {-0.5317, kStemEndTop, 0},    {-0.5317, kStemEndBottom, 1},
      {-3.7321, kStemEndBottom, 1}, {-0.5316, kStemEndBottom, 0},
      {-3.7322, kStemEndBottom, 0}, {1.0, 3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IsFlagSlope(c.slope, c.end), c.accepted) << c.slope << " " << c.end;
}

// A stem at columns 100..102 from row 60 to 200 and flags of thickness 8 leaving its right side.
class StemFlagTest : public RecogPageTest {
 protected:
  static constexpr int kStemLeft = 100, kStemRight = 103, kTop = 60, kBottom = 200, kA = 12;

  void Stem() { Fill(kStemLeft, kTop, kStemRight, kBottom); }
  // A stroke from the stem's right edge at row y0, dy rows per column (negative rising), over len columns.
  void Flag(int y0, double dy, int len = 14, int thickness = 8) {
    for (int dx = 0; dx < len; ++dx) {
      const int t = y0 + static_cast<int>(dy * dx);
      Fill(kStemRight + dx, t, kStemRight + dx + 1, t + thickness);
    }
  }
  int Trace(int end, short* pMean) {
    Append(m_stems, kStemLeft, kTop, kStemRight, kBottom);
    m_stems[RL_CURRENT] = RL_ENTRIES;
    m_values.assign(200, 0);
    return TraceBeamEdge(pMean, m_stems.data(), 0, kA, end, m_values.data());
  }
  std::vector<short> m_values;
};

TEST_F(StemFlagTest, CountsFlagsAtTheTop) {
  struct Case {
    int flags;
    double dy;
    int expected;
  } cases[] = {{0, 1.0, 0}, {1, 1.0, 1}, {2, 1.0, 2}, {3, 1.0, 3}, {1, 3.0, 1}, {1, 0.4, 0}, {1, 4.5, 0}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    Stem();
    for (int f = 0; f < c.flags; ++f) Flag(kTop + 2 + 20 * f, c.dy);
    Encode();
    short mean = -7;
    EXPECT_EQ(Trace(kStemEndTop, &mean), c.expected) << c.flags << " flags, dy " << c.dy;
    if (c.expected) {
      // Each trace runs from the stem's last column to the widened right edge or the stroke's end.
      EXPECT_GT(mean, kStemRight + 2);
      EXPECT_LE(mean, kStemRight + kA);
      // One flag: traced from the stem's last column (103) to the widened right edge 103 + a.
      if (c.flags == 1 && c.dy == 1.0) {
        EXPECT_EQ(mean, kStemRight + kA);
      }
    } else {
      EXPECT_EQ(mean, -7) << "the mean end x is left alone without a stroke";
    }
  }
}

TEST_F(StemFlagTest, RisingFlagsAtTheBottom) {
  Stem();
  Flag(kBottom - 10, -1.0);
  Flag(kBottom - 30, -1.0);
  Encode();
  short mean = 0;
  EXPECT_EQ(Trace(kStemEndBottom, &mean), 2);
  // A falling stroke does not count at the bottom end.
  m_page = pages::MakePage(600, 400, 300);
  Stem();
  Flag(kBottom - 40, 1.0);
  Encode();
  m_stems[RL_USED] = RL_ENTRIES;
  EXPECT_EQ(Trace(kStemEndBottom, &mean), 0);
}

TEST_F(StemFlagTest, NoResultForABadEndOrAStemOffThePage) {
  Stem();
  Flag(kTop + 2, 1.0);
  Encode();
  short mean = -7;
  EXPECT_EQ(Trace(3, &mean), 0);
  m_stems[RL_USED] = RL_ENTRIES;
  m_stems[RL_USED] = RL_ENTRIES;
  Append(m_stems, 700, 10, 710, 50);
  m_stems[RL_CURRENT] = RL_ENTRIES;
  EXPECT_EQ(TraceBeamEdge(&mean, m_stems.data(), 0, kA, kStemEndTop, m_values.data()), 0);
  EXPECT_EQ(mean, -7);
}

// A caller's buffer that happens to hold the first trace's last three values must not make it a repeat.
TEST_F(StemFlagTest, FirstTraceIsNotComparedWithTheBuffer) {
  Stem();
  Flag(kTop + 2, 1.0);
  Encode();
  short mean = 0;
  ASSERT_EQ(Trace(kStemEndTop, &mean), 1);
  const int n = mean - (kStemRight - 1 + 1);  // traces start at the stem's last column
  ASSERT_GE(n, 3);
  const std::vector<short> last(m_values.begin() + n - 3, m_values.begin() + n);
  m_stems[RL_USED] = RL_ENTRIES;
  Append(m_stems, kStemLeft, kTop, kStemRight, kBottom);
  m_stems[RL_CURRENT] = RL_ENTRIES;
  std::vector<short> values(200, 0);
  std::copy(last.begin(), last.end(), values.begin());
  short again = 0;
  EXPECT_EQ(TraceBeamEdge(&again, m_stems.data(), 0, kA, kStemEndTop, values.data()), 1);
  EXPECT_EQ(again, mean);
}

// A notch where the flag leaves the stem gives a second stroke start inside the same flag; its trace ends in the
// first trace's columns with the same three values, so it is the same stroke met again and does not count.
TEST_F(StemFlagTest, TheSameFlagMetAgainCountsOnce) {
  Stem();
  const int y0 = kTop + 2;
  Flag(y0, 1.0);
  m_page.Set(kStemRight, y0 + 4, false);
  m_page.Set(kStemRight + 1, y0 + 4, false);
  m_page.Set(kStemRight + 2, y0 + 5, false);
  Encode();
  short mean = 0;
  EXPECT_EQ(Trace(kStemEndTop, &mean), 1);
}

}  // namespace
}  // namespace kelvo::testing
