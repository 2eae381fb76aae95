// The library's own start-up registrations fill the score model's MIDI table with the engine's exports: a barline
// inserted into a score becomes a bar of the engine, as the engine's own queries show.
#include <gtest/gtest.h>

#include "app/library_services.h"
#include "midi/engine/bar_exports.h"
#include "midi/engine/score_table.h"
#include "score/signatures.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

namespace {

// The table as the start-up left it, taken before the score fixture installs its recording engine.
const ScoreMidiEngineServices& StartedTable() {
  static const ScoreMidiEngineServices started = (RegisterLibraryServices(), ScoreMidiEngine());
  return started;
}

class EngineServicesTest : public ScoreTest {
 protected:
  void SetUp() override {
    StartedTable();
    ScoreTest::SetUp();
    SetScoreMidiEngineServices(&StartedTable());
  }
  void TearDown() override {
    midi::ResetScoreTableForTests();
    ScoreTest::TearDown();
  }
};

struct BarPos {
  int found;
  unsigned char key[4];
  short position;
};
BarPos PosOf(ScoreWorkspace* ws, ScoreRoot* score, int part, int handle) {
  BarPos b{};
  b.found =
      VLMMIDI_GetBarPosInScore(ws, score, 0, part, handle, &b.key[0], &b.key[1], &b.key[2], &b.key[3], &b.position);
  return b;
}

TEST_F(EngineServicesTest, ABarlineInsertedIntoAScoreIsABarOfTheEngine) {
  Build(1, 1, 1, 2);
  // Every new stave got its track and the bars of its start and end from the engine.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Go(0, 0, 0, 0, k);
    const BYTE* st = Stave();
    const int sbeg = RdW(st, stv::kRecords + 16);
    ASSERT_NE(sbeg, 0);
    EXPECT_EQ(PosOf(ws, score, k, sbeg).found, 1);
    StartCursor(score, 0);
  }
  Go(0, 0, 0, 0, 0);
  const DWORD off = InsertBarlineAcrossSystem(score, POINT{800, 30}, 135);
  ASSERT_NE(off, 0xffffu);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    StartCursor(score, 1);
    Go(1, 0, 0, 0, k);
    const BYTE* st = Stave(1);
    int barl = -1;
    for (int o = 0; o <= RdW(st, stv::kLastRecord); o += st[stv::kRecords + o + rec::kSize])
      if (IsTag(st + stv::kRecords + o, "barl")) barl = o;
    ASSERT_GE(barl, 0);
    const int handle = RdW(st, stv::kRecords + barl + 16);
    ASSERT_NE(handle, 0);
    // The engine's bar names the barline: score part, page, system, stave index, and the record's offset.
    const BarPos b = PosOf(ws, score, k, handle);
    ASSERT_EQ(b.found, 1);
    EXPECT_EQ(b.key[0], 0);
    EXPECT_EQ(b.key[1], 0);
    EXPECT_EQ(b.key[2], 0);
    EXPECT_EQ(b.key[3], k);
    EXPECT_EQ(b.position, barl);
    EXPECT_GE(VLMMIDI_GetTime(ws, score, 0, k, handle), 0);
  }
  StartCursor(score, 1);
}

}  // namespace
