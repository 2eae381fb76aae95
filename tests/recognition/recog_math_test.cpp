/*
 * Checks three arithmetic helpers against tables of worked values: rounded division, lookup in a
 * terminated list and a fuzzy score over trapezoids. The score tests pass an array whose last row
 * receives the result, while the rows before it supply weights, corners and values.
 */
#include <gtest/gtest.h>

#include "recognition/recog_math.h"

namespace {

// The expected values fit (a + b/2) / b with truncation towards zero: -7 / 2 gives -6 / 2 = -3,
// not -4. 32767 / 2 needs a sum wider than short, and a zero divisor yields -1.
TEST(RoundDivTest, RoundsAsTheFormulaSays) {
  struct Case {
    short a, b, q;
  } cases[] = {{7, 2, 4}, {5, 3, 2},         {-7, 2, -3},       {-1, 2, 0},          {6, 3, 2},    {7, -2, -3},
               {0, 5, 0}, {32767, 2, 16384}, {32767, 1, 32767}, {-32768, 3, -10922}, {100, 0, -1}, {0, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(RoundDiv(c.a, c.b), c.q) << c.a << " / " << c.b;
}

TEST(IsInListTest, ListEndsAtTheFirstNonPositiveEntry) {
  const short powers[] = {2, 4, 8, 16, 0};
  const short cut[] = {2, 4, -1, 16};
  const short empty[] = {0, 4, 8};
  EXPECT_EQ(IsInList(4, powers), 1);
  EXPECT_EQ(IsInList(16, powers), 1);
  EXPECT_EQ(IsInList(3, powers), 0);
  // 16 stands behind the -1, so the search never reaches it.
  EXPECT_EQ(IsInList(16, cut), 0);
  EXPECT_EQ(IsInList(2, cut), 1);
  EXPECT_EQ(IsInList(4, empty), 0);
  EXPECT_EQ(IsInList(0, empty), 0) << "the terminator is not a member";
}

// Corners run outer left, outer right, inner left, inner right; membership starts at -1, so a row
// left unwritten shows.
FuzzyFeature Row(double w, double a, double b, double c, double d, double x) { return {w, a, b, c, d, x, -1}; }

TEST(TrapezoidScoreTest, MembershipsAlongATrapezoid) {
  struct Case {
    double x, mu;
  } cases[] = {{0, 0}, {1, 0}, {2, 0.5}, {3, 1}, {5, 1}, {6, 2.0 / 3}, {8, 0}, {9, 0}};
  // With corners 1, 8, 3, 5, x = 2 gives (2 - 1) / (3 - 1) = 0.5 and x = 6 gives (8 - 6) / (8 - 5)
  // = 2/3.
  for (const Case& c : cases) {
    FuzzyFeature t[2] = {Row(1, 1, 8, 3, 5, c.x), Row(0, 0, 0, 0, 0, 0)};
    EXPECT_NEAR(TrapezoidScore(t, 2), c.mu, 1e-12) << "x = " << c.x;
    EXPECT_NEAR(t[0].dMembership, c.mu, 1e-12);
    EXPECT_NEAR(t[1].dValue, c.mu, 1e-12);
    EXPECT_NEAR(t[1].dMembership, c.mu, 1e-12);
  }
}

TEST(TrapezoidScoreTest, WeightedMeanOfTheFeatures) {
  FuzzyFeature t[3] = {Row(3, 0, 10, 2, 8, 5), Row(1, 0, 10, 2, 8, 20), Row(0, 0, 0, 0, 0, 0)};
  // Memberships 1 and 0 with weights 3 and 1 give 3 / 4.
  EXPECT_NEAR(TrapezoidScore(t, 3), 0.75, 1e-12);
}

TEST(TrapezoidScoreTest, EdgeCases) {
  // All weights 0: 0, and every membership still written.
  FuzzyFeature zero[3] = {Row(0, 0, 10, 2, 8, 5), Row(0, 0, 10, 2, 8, 1), Row(0, 0, 0, 0, 0, 7)};
  EXPECT_EQ(TrapezoidScore(zero, 3), 0);
  EXPECT_EQ(zero[0].dMembership, 1);
  EXPECT_NEAR(zero[1].dMembership, 0.5, 1e-12);
  EXPECT_EQ(zero[2].dValue, 0);
  // A slope narrower than 0.00001 gives one half on it.
  FuzzyFeature narrow[2] = {Row(1, 1, 10, 1.000005, 8, 1.000001), Row(0, 0, 0, 0, 0, 0)};
  // Plain interpolation would give 0.2 here.
  EXPECT_EQ(TrapezoidScore(narrow, 2), 0.5);
  // A = C = D = B: 1 at the point, 0 elsewhere.
  FuzzyFeature point[2] = {Row(1, 4, 4, 4, 4, 4), Row(0, 0, 0, 0, 0, 0)};
  EXPECT_EQ(TrapezoidScore(point, 2), 1);
  point[0].dValue = 4.5;
  EXPECT_EQ(TrapezoidScore(point, 2), 0);
  // One row only: the result row, 0.
  FuzzyFeature only[1] = {Row(1, 0, 1, 0, 1, 9)};
  EXPECT_EQ(TrapezoidScore(only, 1), 0);
  EXPECT_EQ(only[0].dValue, 0);
  EXPECT_EQ(only[0].dMembership, 0);
}

}  // namespace
