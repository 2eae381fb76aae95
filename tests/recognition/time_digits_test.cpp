#include <gtest/gtest.h>

#include "recognition/time_digits.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

TEST(TimeSignatureCheckTest, AllowedPairs) {
  struct Case {
    short num, den, numOut, denOut;
    int result;
  } cases[] = {
      {4, 3, 4, 8, 1}, {4, 6, 4, 8, 1},  {3, 3, 3, 8, 1},  {6, 6, 6, 8, 1},   {12, 8, 12, 8, 1}, {6, 8, 6, 8, 1},
      {7, 8, 0, 8, 0}, {4, 32, 4, 0, 0}, {10, 4, 0, 4, 0}, {16, 4, 0, 4, 0},  {4, 12, 4, 0, 0},  {0, 4, 0, 4, 0},
      {4, 0, 4, 0, 0}, {9, 8, 9, 8, 1},  {2, 2, 2, 2, 1},  {5, 16, 5, 16, 1},
  };
  for (const Case& c : cases) {
    short n = c.num, d = c.den;
    EXPECT_EQ(CheckTimeSignature(&n, &d), c.result) << c.num << "/" << c.den;
    EXPECT_EQ(n, c.numOut) << c.num << "/" << c.den;
    EXPECT_EQ(d, c.denOut) << c.num << "/" << c.den;
  }
}

TEST(TimeSignatureCheckTest, ProfileHelpers) {
  const short p[] = {3, 1, 4, 1, 5, 9, 2, 6};
  EXPECT_EQ(ProfileMean(p, 0, 3), 2);  // (9 + 2) / 4
  EXPECT_EQ(ProfileMean(p, 4, 5), 7);  // (14 + 1) / 2
  EXPECT_EQ(ProfileMean(p, 3, 3), 0) << "a one-entry range gives 0";
  EXPECT_EQ(ProfileMean(p, 5, 2), 0);
  int i = -1;
  EXPECT_EQ(ProfileArgMin(p, 0, 7, &i), 1);
  EXPECT_EQ(i, 1) << "the first of equal minima";
  EXPECT_EQ(ProfileArgMax(p, 0, 7, &i), 9);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(ProfileArgMax(p, 6, 2, &i), 2);
  EXPECT_EQ(i, 6) << "from > to gives the entry at from";
}

using TimeDigitTest = RecogPageTest;

// A half 40 rows high crossed at its top by a line: at most RD(H, 10) = 4 line rows go, with the white below.
TEST_F(TimeDigitTest, TrimDigitRowsRemovesALineAtTheEdge) {
  struct Case {
    int lineRows, whiteRows;
    bool trimmed;
    int top;
  } cases[] = {{3, 2, true, 105}, {4, 2, true, 106}, {6, 0, true, 104}, {3, 6, false, 100}, {0, 8, false, 100}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    Fill(100, 100, 140, 100 + c.lineRows);
    Fill(115, 100 + c.lineRows + c.whiteRows, 125, 140);  // the digit
    Encode();
    short rc[4] = {110, 100, 130, 140};
    TrimDigitRows(rc);
    EXPECT_EQ(rc[1], c.trimmed ? c.top : 100) << c.lineRows << " line rows, " << c.whiteRows << " white";
    EXPECT_EQ(rc[3], 140);
  }
}

// A ring 24 columns wide and 40 rows high (a 0 or the 8 of 12/8) in a half with white margins: the half is narrowed
// to the ring, however wide the margins (the 8 centred under a 12 keeps a third of its half white).
TEST_F(TimeDigitTest, TrimDigitColumnsTakesTheMarginsOff) {
  struct Case {
    int leftMargin, rightMargin;
  } cases[] = {{0, 0}, {2, 2}, {4, 3}, {10, 10}, {12, 1}, {1, 14}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    Fill(200, 100, 224, 105);
    Fill(200, 135, 224, 140);
    Fill(200, 100, 205, 140);
    Fill(219, 100, 224, 140);
    Encode();
    short rc[4] = {static_cast<short>(200 - c.leftMargin), 100, static_cast<short>(224 + c.rightMargin), 140};
    TrimDigitColumns(rc);
    EXPECT_EQ(rc[0], 200) << c.leftMargin << " left, " << c.rightMargin << " right";
    EXPECT_EQ(rc[2], 224) << c.leftMargin << " left, " << c.rightMargin << " right";
    EXPECT_EQ(rc[1], 100);
    EXPECT_EQ(rc[3], 140);
  }
}

}  // namespace
}  // namespace kelvo::testing
