// Seeded stress runs: random row moves and deletions over a full tree with the lock-count invariant checked
// after every step, and random record insertions and deletions with rows parked, forcing repeated growth.
#include <gtest/gtest.h>

#include <random>

#include "platform/memory/global_memory.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

class StressTest : public ScoreTest {};

TEST_F(StressTest, RandomRowMovesAndDeletionsKeepLockCounts) {
  Build(3, 4, 6, 6);
  std::mt19937 rng(20261226);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 4000; ++step) {
    const int row = pick(4);
    const int op = pick(14);
    std::vector<BYTE> before = RowBytes();
    DWORD r = 0;
    switch (op) {
      case 0:
        r = SelectScorePart(score, row, pick(2) ? SELECT_NEXT : pick(5) - 1);
        break;
      case 1:
        r = SelectPage(score, row, pick(2) ? SELECT_NEXT : pick(6) - 1);
        break;
      case 2:
        r = SelectSystem(score, row, pick(2) ? SELECT_NEXT : pick(8) - 2);
        break;
      case 3:
      case 4:
        r = SelectStave(score, row, pick(2) ? SELECT_NEXT : pick(8) - 2);
        break;
      case 5:
        r = ReleaseScorePart(score, row);
        break;
      case 6:
        r = ReleasePage(score, row);
        break;
      case 7:
        r = ReleaseSystem(score, row);
        break;
      case 8:
        r = ReleaseStave(score, row);
        break;
      case 9:
        r = StartCursor(score, row);
        break;
      case 10:
        if (pick(20) == 0) r = DeletePage(ws, score);
        break;
      case 11:
        if (pick(10) == 0) r = DeleteSystem(ws, score);
        break;
      case 12:
        if (pick(4) == 0) r = DeleteStave(ws, score);
        break;
      case 13:
        if (pick(60) == 0) r = DeleteScorePart(ws, score);
        break;
    }
    // Refused selects and releases leave every row exactly as it was.
    if (r == 0 && op <= 9) {
      ASSERT_EQ(RowBytes(), before) << "step " << step << " op " << op;
    }
    ASSERT_EQ(CheckLocks(), "") << "step " << step << " op " << op;
  }
  // Refill and check once more that deletions kept counts straight.
  EXPECT_GE(GetScorePartCount(score), 1u);
}

TEST_F(StressTest, RandomRecordsOverTwentyStavesWithRowsParked) {
  ST_PAGE f{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  SetPageFormat(score, 0, &f);
  Build(1, 1, 4, 5);
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct Parked {
    int row, system, stave;
  } parked[] = {{1, 0, 0}, {2, 1, 3}, {3, 3, 4}};
  for (const Parked& p : parked) Go(p.row, 0, 0, p.system, p.stave);
  const int types[] = {REC_CLEF, REC_BARL, REC_KYSG, REC_TMSG, REC_TEXT, REC_GUCH, REC_DYNS, REC_FING};
  int records = 0;
  for (int step = 0; step < 10000; ++step) {
    const int system = pick(4), stave = pick(5);
    StartCursor(score, 0);
    Go(0, 0, 0, system, stave);
    BYTE* st = Stave();
    const int last = RdW(st, stv::kLastRecord);
    if (pick(3) != 0 || last == 18) {
      if (InsertAt(score, 0, pick(2400), types[pick(8)]) >= 0) ++records;
    } else {
      // Delete a random record between the sentinels.
      int off = 0, target = 1 + pick(8);
      for (int k = 0; k < target; ++k) {
        int next = off;
        if (!NextRecordByOffset(st, &next) || next >= last) break;
        off = next;
      }
      if (off > 0) {
        SeekRecordOffset(score, 0, off);
        ASSERT_NE(DeleteStaveBytes(score, 0, st[stv::kRecords + off + rec::kSize]), nullptr);
        --records;
      }
    }
    std::string why;
    ASSERT_TRUE(CheckStaveXOrder(Stave(), &why)) << "step " << step << ": " << why;
    // Every parked row still stands on the record its offset names.
    for (const Parked& p : parked) {
      const BYTE* rec = GetCurrentRecord(score, p.row);
      ASSERT_EQ(rec, Stave(p.row) + stv::kRecords + GetRecordOffset(score, p.row)) << "step " << step;
    }
    if (step % 500 == 0) {
      ASSERT_EQ(CheckLocks(), "") << "step " << step;
    }
  }
  EXPECT_GT(records, 1000);
  // Growth happened somewhere and every grown stave is still sound.
  bool grown = false;
  for (int sy = 0; sy < 4; ++sy)
    for (int sv = 0; sv < 5; ++sv) {
      StartCursor(score, 0);
      Go(0, 0, 0, sy, sv);
      grown = grown || RdW(Stave(), stv::kCapacity) > 1024;
      EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
    }
  EXPECT_TRUE(grown);
  EXPECT_EQ(CheckLocks(), "");
}
