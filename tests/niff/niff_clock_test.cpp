// The time-slice clock: note durations, slice positions within a measure, measure starts and endings.
#include <gtest/gtest.h>

#include <cstring>

#include "niff/export/niff_clock.h"

namespace {

struct StemBytes {
  BYTE b[28] = {};
};
StemBytes Stem(int code, int dots = 0, int notes = 1) {
  StemBytes s;
  s.b[16] = static_cast<BYTE>(code);
  s.b[17] = static_cast<BYTE>(dots);
  s.b[18] = static_cast<BYTE>(notes << 4);
  return s;
}
StemBytes Time(int n, int d) {
  StemBytes s;
  s.b[18] = static_cast<BYTE>(n);
  s.b[19] = static_cast<BYTE>(d);
  return s;
}
StemBytes Bar(int number, int ending = 0) {
  StemBytes s;
  const SHORT v = static_cast<SHORT>(number);
  std::memcpy(s.b + 20, &v, 2);
  s.b[24] = static_cast<BYTE>(ending);
  return s;
}
std::string Text(const CNiffRational& r) { return std::to_string(r.Num()) + "/" + std::to_string(r.Den()); }

TEST(NiffClock, NoteDurations) {
  struct Case {
    StemBytes stem;
    int n, d;  // time signature, 0/0 for the start state
    const char* want;
  };
  const Case cases[] = {
      {Stem(4, 1), 0, 0, "3/8"},       {Stem(4, 2), 0, 0, "7/16"}, {Stem(2, 0, 0), 3, 4, "3/4"},
      {Stem(0x84, 0, 0), 3, 4, "3/1"}, {Stem(1), 4, 4, "2/1"},     {Stem(2), 3, 4, "1/1"},
      {Stem(9), 0, 0, "1/128"},        {Stem(0), 0, 0, "1/4"},     {Stem(3, 1), 0, 0, "3/4"},
  };
  for (const Case& c : cases) {
    CNiffTimeClock clock;
    if (c.d) clock.SetMeasureLength(Time(c.n, c.d).b);
    EXPECT_EQ(Text(NoteDuration(c.stem.b, clock)), c.want) << "code " << int(c.stem.b[16]);
  }
}

TEST(NiffClock, TimeSignatureGivesTheMeasureLength) {
  CNiffTimeClock clock;
  clock.SetMeasureLength(Time(6, 8).b);
  EXPECT_EQ(Text(clock.m_measureLength), "6/8");
  clock.SetMeasureLength(Time(0, 2).b);
  EXPECT_EQ(Text(clock.m_measureLength), "2/2");
  // A denominator of 0 would divide by zero later: such a signature counts as 4/4.
  clock.SetMeasureLength(Time(3, 0).b);
  EXPECT_EQ(Text(clock.m_measureLength), "4/4");
}

TEST(NiffClock, ColumnsAdvanceByTheShortestEventOverUnreducedDenominators) {
  CNiffTimeClock clock;
  clock.NewSlice(0);
  EXPECT_EQ(Text(clock.m_position), "0/1");
  // A column with a quarter (voice 1) and an eighth (voice 2): the next column stands at 1/8.
  clock.OnEvent(Stem(4).b);
  clock.OnEvent(Stem(5).b);
  clock.NewSlice(0);
  EXPECT_EQ(Text(clock.m_position), "1/8");
  // A quarter, then a triplet eighth: the third slice is 1/8 + 1/4 ... kept over the common denominator.
  CNiffTimeClock c2;
  c2.NewSlice(0);
  c2.OnEvent(Stem(4).b);
  c2.NewSlice(0);
  EXPECT_EQ(Text(c2.m_position), "1/4");
  c2.OnEvent(Stem(5).b);
  c2.ApplyTupletRatio(3, 2);
  EXPECT_EQ(Text(c2.m_lastDuration), "1/12");
  c2.NewSlice(0);
  EXPECT_EQ(Text(c2.m_position), "4/12");
  int num = 0, den = 0;
  c2.m_position.ToShorts(&num, &den);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 12);
}

TEST(NiffClock, ThreeTripletEighthsMakeAQuarterAndAFullMeasureStops) {
  CNiffTimeClock clock;
  clock.NewSlice(0);
  for (int i = 0; i < 3; ++i) {
    clock.OnEvent(Stem(5).b);
    clock.ApplyTupletRatio(3, 2);
    clock.NewSlice(0);
  }
  EXPECT_TRUE(clock.m_position.Equal(CNiffRational(1, 4))) << Text(clock.m_position);
  // 2/4: two halves fill the measure; the next column stays at the end and its event lasts 0.
  CNiffTimeClock full;
  full.SetMeasureLength(Time(2, 4).b);
  full.NewSlice(0);
  full.OnEvent(Stem(3).b);
  full.NewSlice(0);
  full.OnEvent(Stem(3).b);
  full.NewSlice(0);
  EXPECT_TRUE(full.m_position.Equal(full.m_measureLength));
  full.OnEvent(Stem(4).b);
  EXPECT_EQ(full.m_eventDuration.Num(), 0);
}

TEST(NiffClock, MeasureStartsFollowNumbersAndEndings) {
  CNiffTimeClock clock;
  clock.SetMeasureLength(Time(3, 4).b);
  clock.MeasureStart(Bar(1).b);
  EXPECT_EQ(Text(clock.m_measureStart), "0/1");
  clock.NewSlice(2);
  EXPECT_TRUE(clock.m_position.Equal(CNiffRational(3, 4)));
  clock.MeasureStart(Bar(2).b);
  EXPECT_TRUE(clock.m_measureStart.Equal(CNiffRational(3, 4)));
  // First ending at 5, second at 6 starts where the first did; after the endings the latest start holds.
  clock.MeasureStart(Bar(5, 0x01).b);
  const CNiffRational first = clock.m_measureStart;
  EXPECT_TRUE(first.Equal(CNiffRational(12, 4)));
  clock.MeasureStart(Bar(6, 0x12).b);
  EXPECT_TRUE(clock.m_measureStart.Equal(first));
  clock.MeasureStart(Bar(7, 0x10).b);
  EXPECT_TRUE(clock.m_measureStart.Equal(CNiffRational(15, 4))) << Text(clock.m_measureStart);
  // -7 counts as 7.
  CNiffTimeClock neg;
  neg.MeasureStart(Bar(-7).b);
  EXPECT_EQ(neg.m_nMeasureNumber, 7);
  EXPECT_TRUE(neg.m_measureStart.Equal(CNiffRational(6, 1)));
}

// Two staves of one part in one system share the clock: the second stave's numbers go back. The start moves
// back with them instead of wrapping to a huge unsigned value.
TEST(NiffClock, MeasureNumbersGoingBackMoveTheStartBack) {
  CNiffTimeClock clock;
  clock.MeasureStart(Bar(1).b);
  clock.MeasureStart(Bar(4).b);
  EXPECT_TRUE(clock.m_measureStart.Equal(CNiffRational(3, 1)));
  clock.MeasureStart(Bar(2).b);
  EXPECT_TRUE(clock.m_measureStart.Equal(CNiffRational(1, 1))) << Text(clock.m_measureStart);
  clock.NewSlice(1);
  EXPECT_EQ(clock.m_position.Num(), 0);
}

TEST(NiffClock, ValuesPastSixteenBitsAreReducedThenClamped) {
  int num = 0, den = 0;
  CNiffRational(40000, 80000).ToShorts(&num, &den);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 2);
  CNiffRational(3, 65537).ToShorts(&num, &den);
  EXPECT_LE(den, 32767);
  EXPECT_GE(num, 0);
  CNiffRational(100000, 3).ToShorts(&num, &den);
  EXPECT_EQ(num, 32767);
  EXPECT_EQ(den, 3);
  // Within range nothing changes, not even a common factor.
  CNiffRational(8, 32).ToShorts(&num, &den);
  EXPECT_EQ(num, 8);
  EXPECT_EQ(den, 32);
}

}  // namespace
