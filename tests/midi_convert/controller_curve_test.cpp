// The controller curve: points within 1/256 of each other are one point, values read as a step function, and
// the range edits reach the points on their ends.
#include <gtest/gtest.h>

#include "midi/convert/controller_curve.h"

namespace {

std::vector<int> Values(const CGrCtCurve& c) {
  std::vector<int> out;
  for (const CurvePoint& p : c.m_aPoints) out.push_back(p.value);
  return out;
}

TEST(ControllerCurve, PointsCloserThanTheToleranceAreOnePoint) {
  CGrCtCurve c;
  EXPECT_DOUBLE_EQ(c.m_dTolerance, 0.00390625);
  ASSERT_EQ(c.AddPoint(1.0, 10, 0x1204), 0);
  c.m_bModified = 0;
  // 0.001 is below 1/256: the point takes the value and the low byte of the flags, keeps its x.
  EXPECT_EQ(c.AddPoint(1.001, 20, 0x0301), 0);
  EXPECT_EQ(c.GetSize(), 1);
  EXPECT_DOUBLE_EQ(c.GetAt(0)->x, 1.0);
  EXPECT_EQ(c.GetAt(0)->value, 20);
  EXPECT_EQ(c.GetAt(0)->flags, 0x1201);
  EXPECT_EQ(c.m_bModified, 0);
  // 0.004 is above it: a second point, after the first.
  EXPECT_EQ(c.AddPoint(1.004, 30, 4), 1);
  EXPECT_EQ(c.m_bModified, 1);
  // In front of the first and between the two.
  EXPECT_EQ(c.AddPoint(0.5, 5, 4), 0);
  EXPECT_EQ(c.AddPoint(1.002, 99, 4), 1);  // within the tolerance of 1.0 only
  EXPECT_EQ(Values(c), (std::vector<int>{5, 99, 30}));
  EXPECT_EQ(c.GetAt(3), nullptr);
  EXPECT_EQ(c.GetAt(-1), nullptr);
}

TEST(ControllerCurve, ValueAtIsAStepFunction) {
  CGrCtCurve c;
  EXPECT_EQ(c.ValueAt(3.0, 77, -1), 77);  // empty
  c.AddPoint(1.0, 10, 0);
  c.AddPoint(2.0, 20, 0);
  struct Case {
    double x;
    int index;
    int want;
  } cases[] = {{0.5, -1, 77}, {1.0, -1, 10}, {1.5, -1, 10}, {1.999, -1, 10}, {2.0, -1, 20},
               {9.0, -1, 20}, {0.0, 1, 20},  {0.0, 0, 10},  {0.0, 2, 77},    {0.0, -2, 77}};
  for (const Case& k : cases) EXPECT_EQ(c.ValueAt(k.x, 77, k.index), k.want) << k.x << " " << k.index;
}

TEST(ControllerCurve, RangeEditsReachThePointsOnTheirEnds) {
  CGrCtCurve c;
  for (double x : {1.0, 2.0, 3.0, 4.0}) c.AddPoint(x, 1, 0);
  c.m_bModified = 0;
  EXPECT_EQ(c.DeleteRange(2.0, 3.0), 2);
  EXPECT_EQ(c.m_bModified, 1);
  ASSERT_EQ(c.GetSize(), 2);
  EXPECT_DOUBLE_EQ(c.GetAt(1)->x, 4.0);
  EXPECT_EQ(c.DeleteRange(5.0, 6.0), 0);

  // A zero-width range still reaches the point lying at it: (1/512) x 10 / (1/256) + 10 + 0.5 = 15.5.
  CGrCtCurve z;
  z.AddPoint(2.0, 0, 0);
  z.AddPoint(2.01, 0, 0);
  EXPECT_EQ(z.SetValuesLinear(2, 2, 10, 20), 0);
  EXPECT_EQ(Values(z), (std::vector<int>{15, 0}));

  // A line from (0, 0) to (10, 100); the point beyond the end keeps its value, rounding is + 0.5 and truncation.
  CGrCtCurve l;
  for (double x : {0.0, 2.5, 3.33, 10.0, 11.0}) l.AddPoint(x, -1, 0);
  l.SetValuesLinear(0, 10, 0, 100);
  EXPECT_EQ(Values(l), (std::vector<int>{0, 25, 33, 100, -1}));
  l.SetValuesLinear(0, 10, 7, 7);
  EXPECT_EQ(Values(l), (std::vector<int>{7, 7, 7, 7, -1}));
  // Descending values truncate toward zero after the + 0.5.
  l.SetValuesLinear(0, 10, 0, -100);
  EXPECT_EQ(Values(l), (std::vector<int>{0, -24, -32, -99, -1}));
}

}  // namespace
