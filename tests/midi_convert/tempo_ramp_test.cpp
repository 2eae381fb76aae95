// The tempo controller's own arithmetic, on a controller bound to no score: ramps, the position of a mark
// between two positional records, the point list's order and replacement, and the walk of the conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "midi/convert/tempo_controller.h"
#include "platform/memory/global_memory.h"
#include "score/score.h"

namespace {

using Triple = std::tuple<int, unsigned, int>;  // measure, position, value

TempoPoint Point(int measure, DWORD x, int value, int flags) {
  TempoPoint p;
  p.nMeasure = static_cast<SHORT>(measure);
  p.dX = x;
  p.nValue = static_cast<SHORT>(value);
  p.bFlags = static_cast<BYTE>(flags);
  return p;
}

std::vector<Triple> Triples(const CGrCtTempoBuffer& t) {
  std::vector<Triple> out;
  for (const TempoPoint& p : t.m_aPoints) out.emplace_back(p.nMeasure, p.dX, p.nValue);
  return out;
}

// A span start record: 'ritt' or 'acct' with its style.
std::vector<BYTE> SpanStart(const char* tag, int style) {
  std::vector<BYTE> r(22, 0);
  std::memcpy(r.data(), tag, 4);
  r[rec::kSize] = 22;
  WrW(r.data(), tempo_rec::kSpanStyle, style);
  return r;
}

class TempoRampTest : public ::testing::Test {
 protected:
  // A controller whose tempo at the start of measure 1 is `from`, with measures of 384 ticks.
  void Start(int from) {
    t.InsertPoint(Point(1, 0, from, tempo_point::kMark), TRUE);
    for (int m = 1; m <= 4; ++m) t.m_mapMeasureLength[m] = 384;
  }
  std::vector<int> RampValues() const {
    std::vector<int> v;
    for (const TempoPoint& p : t.m_aPoints) v.push_back(p.nValue);
    return v;
  }
  CGrCtTempoBuffer t{nullptr};
};

TEST_F(TempoRampTest, ControllerOfNoScoreHasTheDefaults) {
  EXPECT_EQ(t.m_nDefault, 120);
  EXPECT_EQ(t.m_nMin, 20);
  EXPECT_EQ(t.m_nMax, 300);
  EXPECT_EQ(t.m_nCurValue, 19);
  EXPECT_EQ(t.m_nCurveFirst, -1);
  EXPECT_EQ(t.m_bEnabled, 1);
  EXPECT_EQ(t.PrepareCurve(), 0);  // no curve view: nothing to map
  t.UpdateValueAt(5);
  EXPECT_EQ(t.m_nCurValue, 120);
}

TEST_F(TempoRampTest, RitardandoAndAccelerandoSteps) {
  struct Case {
    const char* tag;
    int style;
    int from;
    int target;
    std::vector<int> values;
  } cases[] = {
      {"ritt", 0, 100, 35, {100, 94, 87, 79, 72, 65, 58, 50, 43, 36, 100}},
      {"acct", 4, 100, 150, {100, 106, 111, 117, 122, 128, 133, 139, 144, 150, 100}},
      {"acct", 8, 100, 35, {100, 94, 87, 79, 72, 65, 58, 50, 43, 36, 100}},  // decel. as rit.
      {"acct", 2, 100, 100, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"ritt", 0, 30, 20, {30, 30, 29, 28, 27, 25, 24, 23, 22, 21, 30}},               // trunc(10.5) = 10 raised to 20
      {"acct", 4, 240, 300, {240, 247, 253, 260, 267, 273, 280, 287, 293, 300, 240}},  // 360 lowered to 300
  };
  for (const Case& k : cases) {
    t.m_aPoints.clear();
    Start(k.from);
    const std::vector<BYTE> start = SpanStart(k.tag, k.style);
    t.m_mapMeasureLength[1] = 100;  // the end's entry holds the end position
    EXPECT_EQ(t.AddRamp(3, 1, 0, start.data(), 1, 100, nullptr), k.target) << k.tag << k.style << k.from;
    EXPECT_EQ(RampValues(), k.values) << k.tag << k.style << k.from;
    ASSERT_EQ(t.m_aPoints.size(), 11u);
    // Steps of a tenth of the distance, kind 1 with the part; the end point is a kind-2 point.
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(t.m_aPoints[static_cast<std::size_t>(i)].dX, static_cast<DWORD>(10 * i));
      EXPECT_EQ(t.m_aPoints[static_cast<std::size_t>(i)].bFlags, 3 << 3 | 1);
    }
    EXPECT_EQ(t.m_aPoints[10].dX, 100u);
    EXPECT_EQ(t.m_aPoints[10].bFlags, 3 << 3 | 2);
  }
}

TEST_F(TempoRampTest, RampsWithoutDistanceAddNothing) {
  Start(100);
  const std::vector<BYTE> rit = SpanStart("ritt", 0);
  const std::vector<Triple> before = Triples(t);
  t.AddRamp(0, 2, 200, rit.data(), 2, 100, nullptr);  // end before start in one measure
  t.AddRamp(0, 3, 0, rit.data(), 2, 300, nullptr);    // a later start measure
  t.AddRamp(0, 2, 50, rit.data(), 2, 50, nullptr);    // distance 0
  // The start lies beyond its measure's recorded length: the distance is below 0.
  t.m_mapMeasureLength[2] = 0;
  t.AddRamp(0, 2, 200, rit.data(), 3, 50, nullptr);
  EXPECT_EQ(Triples(t), before);
}

TEST_F(TempoRampTest, StepsCarryIntoTheFollowingMeasures) {
  Start(100);
  const std::vector<BYTE> rit = SpanStart("ritt", 0);
  // (384 - 300) + 384 + 50 = 518, steps of 51.
  t.m_mapMeasureLength[3] = 50;
  t.AddRamp(0, 1, 300, rit.data(), 3, 50, nullptr);
  const std::vector<Triple> want = {{1, 0, 100},  {1, 300, 100}, {1, 351, 94}, {2, 18, 87},
                                    {2, 69, 79},  {2, 120, 72},  {2, 171, 65}, {2, 222, 58},
                                    {2, 273, 50}, {2, 324, 43},  {2, 375, 36}, {3, 50, 100}};
  EXPECT_EQ(Triples(t), want);
}

TEST_F(TempoRampTest, MeasuresOfNoLengthInARampEndAtItsEnd) {
  Start(100);
  const std::vector<BYTE> rit = SpanStart("ritt", 0);
  // Measures 2 and 3 have no length (their barlines carry none); the steps pass them and stop in measure 4.
  t.m_mapMeasureLength[2] = 0;
  t.m_mapMeasureLength.erase(3);
  t.m_mapMeasureLength[4] = 40;
  t.AddRamp(0, 1, 284, rit.data(), 4, 40, nullptr);  // 100 + 0 + 0 + 40 = 140, steps of 14
  const std::vector<Triple> want = {{1, 0, 100},  {1, 284, 100}, {1, 298, 94}, {1, 312, 87},
                                    {1, 326, 79}, {1, 340, 72},  {1, 354, 65}, {1, 368, 58},
                                    {1, 382, 50}, {4, 12, 43},   {4, 26, 36},  {4, 40, 100}};
  EXPECT_EQ(Triples(t), want);
}

TEST_F(TempoRampTest, LaterPointsReplaceEarlierOnesAtTheSamePosition) {
  EXPECT_EQ(t.InsertPoint(Point(2, 10, 60, 2), TRUE), 0);
  EXPECT_EQ(t.InsertPoint(Point(1, 500, 70, 2), TRUE), 0);
  EXPECT_EQ(t.InsertPoint(Point(2, 5, 80, 2), TRUE), 1);
  t.m_nCurveFirst = 1;
  t.m_nCurveLast = 2;
  EXPECT_EQ(t.InsertPoint(Point(3, 0, 90, 2), TRUE), 3);  // appended: no index moves
  EXPECT_EQ(t.InsertPoint(Point(2, 0, 50, 2), TRUE), 1);
  EXPECT_EQ(t.m_nCurveFirst, 2);
  EXPECT_EQ(t.m_nCurveLast, 3);
  EXPECT_EQ(t.InsertPoint(Point(2, 10, 65, 0), TRUE), -1);  // the later point wins, of any kind
  EXPECT_EQ(Triples(t), (std::vector<Triple>{{1, 500, 70}, {2, 0, 50}, {2, 5, 80}, {2, 10, 65}, {3, 0, 90}}));
  EXPECT_EQ(t.m_aPoints[3].bFlags, 0);
  // The value in force is the last point at or before the position, over every kind and part.
  EXPECT_EQ(t.ValueAt(1, 499), 120);
  EXPECT_EQ(t.ValueAt(1, 500), 70);
  EXPECT_EQ(t.ValueAt(2, 7), 80);
  EXPECT_EQ(t.ValueAt(9, 0), 90);
  // With a tolerance, positions that close are the same.
  t.m_dwTolerance = 3;
  EXPECT_EQ(t.InsertPoint(Point(2, 8, 66, 2), TRUE), -1);
  EXPECT_EQ(t.m_aPoints[2].nValue, 66);
}

TEST(TempoInterpolation, MarkPositionsBetweenTwoRecords) {
  using P = CGrCtTempoBuffer::StavePosition;
  struct Case {
    P last, next;
    int x;
    int measure;
    unsigned position;
  } cases[] = {
      // Same measure: halfway between dX 0 and 96 is 48; the half span is added before dividing.
      {{1, 0, 0, 100, 384}, {1, 96, 0, 200, 384}, 150, 1, 48},
      {{1, 0, 0, 100, 384}, {1, 96, 0, 200, 384}, 151, 1, 49},
      {{1, 0, 0, 100, 384}, {1, 96, 0, 201, 384}, 150, 1, 48},  // (96 x 50 + 50) / 101 = 48.0
      // Across a barline: absolute positions, folded back into measures of the last record's length.
      {{1, 0, 0, 100, 96}, {2, 0, 96, 200, 384}, 150, 1, 48},
      {{1, 48, 0, 100, 96}, {2, 48, 96, 200, 384}, 150, 2, 0},
      {{3, 192, 384, 1200, 384}, {4, 0, 768, 1400, 384}, 1300, 3, 288},
      // Next at or before last, two records at one x, a last measure of no length: the last record's place.
      {{2, 96, 0, 100, 384}, {2, 96, 0, 200, 384}, 150, 2, 96},
      {{2, 96, 0, 100, 384}, {1, 300, 0, 200, 384}, 150, 2, 96},
      {{2, 10, 0, 100, 384}, {2, 90, 0, 100, 384}, 100, 2, 10},
      {{1, 10, 0, 100, 0}, {2, 0, 0, 200, 384}, 150, 1, 10},
      // A mark centred left of the last record stays on it, in both forms (unclamped: a huge measure).
      {{1, 10, 0, 100, 96}, {2, 0, 96, 110, 384}, 0, 1, 10},
      {{1, 10, 0, 100, 96}, {1, 90, 0, 110, 96}, 0, 1, 10},
      // A mark right of the next record stays on it.
      {{1, 0, 0, 100, 96}, {2, 0, 96, 200, 384}, 900, 2, 0},
  };
  for (const Case& k : cases) {
    int measure = -7;
    DWORD position = 12345;
    CGrCtTempoBuffer::InterpolatePosition(k.last, k.next, k.x, &measure, &position);
    EXPECT_EQ(measure, k.measure) << k.x;
    EXPECT_EQ(position, k.position) << k.x;
  }
}

TEST_F(TempoRampTest, NextChangeWalksOneMeasureForOnePart) {
  int index = -1, position = -5, value = -5, first = 1;
  EXPECT_FALSE(t.NextChange(0, 1, 2, &index, &position, &value, &first));  // an empty list: nothing at all
  // Marks of part 2, a ramp of part 3, a stored point for every part.
  t.InsertPoint(Point(3, 0, 90, 2 << 3 | 2), TRUE);
  t.InsertPoint(Point(3, 10, 80, 3 << 3 | 1), TRUE);
  t.InsertPoint(Point(3, 20, 70, 0), TRUE);
  t.InsertPoint(Point(4, 0, 60, 2 << 3 | 2), TRUE);
  t.InsertPoint(Point(5, 0, 50, 18 << 3 | 2), TRUE);  // part 18 shares index 2
  t.RebuildMeasureIndex();
  EXPECT_EQ(t.m_mapMeasureFirst, (std::map<int, int>{{3, 0}, {4, 3}, {5, 4}}));
  // The first call for measure 1 with the first point in measure 3: the default tempo, nothing else moves.
  EXPECT_TRUE(t.NextChange(2, 1, 2, &index, &position, &value, &first));
  EXPECT_EQ(value, 120);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(position, -5);
  EXPECT_EQ(first, 1);
  first = 0;
  EXPECT_FALSE(t.NextChange(2, 1, 2, &index, &position, &value, &first));
  auto sweep = [&](int part, int from, int to) {
    std::vector<Triple> out;
    int i = -1, pos = 0, val = 0, f = 0;
    while (t.NextChange(part, from, to, &i, &pos, &val, &f)) out.emplace_back(from, pos, val);
    return out;
  };
  EXPECT_EQ(sweep(2, 3, 4), (std::vector<Triple>{{3, 0, 90}, {3, 20, 70}}));
  EXPECT_EQ(sweep(3, 3, 4), (std::vector<Triple>{{3, 10, 80}, {3, 20, 70}}));
  EXPECT_EQ(sweep(2, 3, 5), (std::vector<Triple>{{3, 0, 90}, {3, 20, 70}, {3, 0, 60}}));
  EXPECT_EQ(sweep(2, 5, 6), (std::vector<Triple>{{5, 0, 50}}));
  EXPECT_EQ(sweep(2, 2, 3), std::vector<Triple>{});  // no point in measure 2: the walk passes none of 3
  EXPECT_EQ(sweep(3, 6, 7), std::vector<Triple>{});
  // A first point at the very start of measure 1 is itself the answer of the first call.
  t.InsertPoint(Point(1, 0, 100, 0), TRUE);
  index = -1;
  first = 1;
  EXPECT_TRUE(t.NextChange(7, 1, 2, &index, &position, &value, &first));
  EXPECT_EQ(value, 100);
  EXPECT_EQ(index, 0);
}

TEST_F(TempoRampTest, DeleteRangeFilters) {
  t.InsertPoint(Point(1, 0, 1, 0), TRUE);                  // stored
  t.InsertPoint(Point(2, 0, 2, 1 << 3 | 2), TRUE);         // part 1
  t.InsertPoint(Point(2, 5, 3, 2 << 3 | 1), TRUE);         // part 2
  t.InsertPoint(Point(2, 9, 4, 0x80 | 1 << 3 | 2), TRUE);  // part 1, flag bit
  t.InsertPoint(Point(3, 0, 5, 1 << 3 | 2), TRUE);
  t.InsertPoint(Point(4, 0, 6, 1 << 3 | 2), TRUE);
  EXPECT_EQ(t.DeleteRange(2, 4, TRUE, 1, 0), 1);  // part 1 without the flag bit, measures 2 and 3
  EXPECT_EQ(Triples(t), (std::vector<Triple>{{1, 0, 1}, {2, 5, 3}, {2, 9, 4}, {4, 0, 6}}));
  EXPECT_EQ(t.DeleteRange(1, 5, TRUE, -1, 1), 0);  // every part, flag bit set; stored points stay
  EXPECT_EQ(Triples(t), (std::vector<Triple>{{1, 0, 1}, {2, 5, 3}, {4, 0, 6}}));
  EXPECT_EQ(t.DeleteRange(1, 9, FALSE, -1, 0), -1);  // everything, stored points too
  EXPECT_TRUE(t.m_aPoints.empty());
}

TEST(ControllerBuffer, BlockAndCurveOfTheBase) {
  CGrCtBuffer b;
  b.m_nMin = 10;
  b.m_nMax = 90;
  b.m_nDefault = 50;
  const HGLOBAL h = GlobalAlloc(GHND, 20);
  b.AttachBlock(h, 20);
  EXPECT_NE(b.m_pBuffer, nullptr);
  EXPECT_EQ(GlobalLockCount(h), 1);
  EXPECT_EQ(b.m_nCurValue, 9);
  EXPECT_EQ(b.OnNoBlock(), 0);
  // Releasing forgets the block; its owner still has it.
  b.ReleaseBlock();
  EXPECT_EQ(b.m_hBuffer, 0u);
  EXPECT_EQ(b.m_pBuffer, nullptr);
  EXPECT_EQ(b.m_nBufferSize, 0);
  EXPECT_TRUE(GlobalIsValid(h));
  GlobalUnlock(h);
  GlobalFree(h);
  // A block of its own: allocated zero-filled, grown, freed at size 0.
  ASSERT_EQ(b.ResizeBlock(10), 1);
  EXPECT_EQ(b.m_bOwnsBlock, 1);
  ASSERT_EQ(b.ResizeBlock(30), 1);
  EXPECT_EQ(GlobalSize(b.m_hBuffer), 30u);
  EXPECT_EQ(b.m_pBuffer[29], 0);
  ASSERT_EQ(b.ResizeBlock(0), 1);
  EXPECT_EQ(b.m_hBuffer, 0u);
  // Without a curve view the current value is the default; with one, the curve's value at x within its range.
  b.UpdateValueAt(3);
  EXPECT_EQ(b.m_nCurValue, 50);
  b.m_nMinX = 0;
  b.m_nMaxX = 100;
  int view = 0;
  b.m_pOwner = &view;
  ASSERT_EQ(b.PrepareCurve(), 1);
  EXPECT_EQ(b.m_pCurve->m_nDefault, 50);
  EXPECT_EQ(b.m_pCurve->m_nMaxValue, 90);
  b.UpdateValueAt(3);  // PrepareCurve empties the curve: the default
  EXPECT_EQ(b.m_nCurValue, 50);
  b.ReleaseBlock();
  EXPECT_EQ(b.m_pCurve, nullptr);
}

TEST(TempoWord, ValueIsThirtyTimesTheSubtypeWithinBounds) {
  BYTE r[18] = {'t', 'e', 'm', 'p', 18};
  const std::pair<int, int> cases[] = {{0, 20}, {1, 30}, {4, 120}, {8, 240}, {10, 300}, {11, 300}, {255, 300}};
  for (const auto& [kind, want] : cases) {
    r[tempo_rec::kWordKind] = static_cast<BYTE>(kind);
    EXPECT_EQ(GrCt_TempoWordValue(r), want) << kind;
  }
}

TEST(TempoPointBytes, TenLittleEndianBytesWithTheLastIgnored) {
  BYTE b[10];
  std::memset(b, 0xee, sizeof b);
  tempo_point::Write(b, Point(-2, 0x01020304, 300, 0x9a));
  const BYTE want[10] = {0xfe, 0xff, 0x04, 0x03, 0x02, 0x01, 0x2c, 0x01, 0x9a, 0x00};
  EXPECT_EQ(std::memcmp(b, want, 10), 0);
  b[9] = 0x77;
  const TempoPoint p = tempo_point::Read(b);
  EXPECT_EQ(p.nMeasure, -2);
  EXPECT_EQ(p.dX, 0x01020304u);
  EXPECT_EQ(p.nValue, 300);
  EXPECT_EQ(p.bFlags, 0x9a);
}

}  // namespace
