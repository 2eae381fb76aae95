// The first pass of a stave's conversion: one bar per barline record, in stave order, with the record's repeat
// marks and offset, and the bar's handle kept in the record.
#include <gtest/gtest.h>

#include <vector>

#include "midi/convert/bar_attributes.h"
#include "score/signatures.h"
#include "tests/score/score_fixture.h"

namespace {

// The arguments of one PutBarLine call that the test can check; the fake drops the two pointers
// and the three unnamed ints.
struct PutCall {
  int repeatStart, repeatEnd, scorePart, page, system, scorePos, stave, time, handle, staveIndex;
};
std::vector<PutCall> g_puts;

// Logs the call first and then answers 100 plus the log's size, so the first bar gets handle 101
// and the second 102. Distinct answers let the test match each record to its own call.
int FakePutBarLine(void*, void*, int repeatStart, int repeatEnd, int, int, int, int scorePart, int page, int system,
                   int scorePos, int stave, int time, int handle, int staveIndex) {
  g_puts.push_back({repeatStart, repeatEnd, scorePart, page, system, scorePos, stave, time, handle, staveIndex});
  return 100 + static_cast<int>(g_puts.size());
}

class StaveBarlinesTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    // The log is global and also drives the handle numbers, so it must be empty for them to start
    // at 101.
    g_puts.clear();
    ConvertEngine fake{};
    fake.PutBarLine = FakePutBarLine;
    SetConvertMidiEngine(&fake);
  }
  void TearDown() override {
    SetConvertMidiEngine(nullptr);
    ScoreTest::TearDown();
  }
  POINT At(int x) {
    const CShortRect* r = GetStaveRect(score, 0);
    return POINT{r->left + x, r->top + 30};
  }
};

TEST_F(StaveBarlinesTest, EveryBarlineRecordGetsABarAndKeepsItsHandle) {
  Build(1, 1, 1, 1, 64);
  Go(0, 0, 0, 0, 0);
  for (int x : {400, 900}) ASSERT_NE(InsertBarlineAcrossSystem(score, At(x), 128), 0xffffu) << x;
  Go(0, 0, 0, 0, 0);
  BYTE* st = Stave();
  // The records the pass must reach, in stave order.
  std::vector<int> expected;
  // The bound is inclusive because kLastRecord is the offset of the last record itself, not the
  // end of the data.
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off)) {
    const BYTE* r = st + stv::kRecords + off;
    if (IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send")) expected.push_back(off);
  }
  ASSERT_GE(expected.size(), 3u);

  BarTarget target;
  target.scorePart = 0;
  target.stave = 4;
  target.staveIndex = 0;
  StaveBarsPlace place;
  place.page = 0;
  place.system = 0;
  place.time = 768;
  // This reaches the engine as the handle argument of every call, just as the one time of 768
  // does; neither advances from bar to bar.
  place.barAfter = 9;
  EXPECT_EQ(ScoreMidiPutStaveBarlines(target, st, place), static_cast<int>(expected.size()));
  ASSERT_EQ(g_puts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_puts[i].scorePos, expected[i]);
    EXPECT_EQ(g_puts[i].stave, 4);
    EXPECT_EQ(g_puts[i].time, 768);
    EXPECT_EQ(g_puts[i].handle, 9);
    // The word at byte 16 of the record holds the answered handle: 101 for i = 0, 102 for i = 1.
    EXPECT_EQ(RdW(st + stv::kRecords + expected[i], 16), 101 + static_cast<int>(i)) << i;
  }
  // A plain barline carries no repeat.
  EXPECT_EQ(g_puts[1].repeatStart + g_puts[1].repeatEnd, 0);
}

}  // namespace
