/*
 * Gives each score test a fresh workspace holding a new score, and routes the score model's MIDI
 * calls into a recorder that tests read through Midi(). SetUp installs the fakes before it
 * allocates the workspace, and TearDown frees the workspace before it looks for leftover memory
 * blocks. Build grows the tree and Go places a cursor row in it; CheckLocks then compares each
 * block's lock count with the rows standing there. The recorder and the misuse counter are
 * globals, so they last from one test to the next until SetUp resets them.
 */
#include "tests/score/score_fixture.h"

#include <cstring>

#include "platform/memory/global_memory.h"
#include "tests/support/score_builder.h"

namespace score_test {

namespace {
// The fakes are free functions with no object of their own, so they share this one instance.
FakeMidiEngine g_midi;
int g_misuse = 0;

LONG NewTrack(ScoreWorkspace*, ScoreRoot*, int sp, int part) {
  g_midi.newTracks.push_back({sp, part});
  return 1;
}
LONG PutBarLine(ScoreWorkspace*, ScoreRoot*, int rs, int re, int rc, int, int, int sp, int pg, int sy, int pos,
                int part, LONG, int, int stave) {
  g_midi.bars.push_back({rs, re, rc, sp, pg, sy, pos, part, stave});
  return g_midi.nextHandle++;
}
LONG Adjust(ScoreWorkspace*, ScoreRoot*) {
  ++g_midi.adjustCalls;
  return 1;
}
LONG GetTime(ScoreWorkspace*, ScoreRoot*, int, int, int handle) {
  // barTimes is indexed by handle, and handles start at 1, so entry 0 is only padding. With
  // barTimes {0, 480}, handle 1 gives 480 and handle 2 gives -1.
  if (handle <= 0 || handle >= static_cast<int>(g_midi.barTimes.size())) return -1;
  return g_midi.barTimes[static_cast<std::size_t>(handle)];
}
void First(int* port, int* channel, int* step) {
  *port = 0;
  *channel = 0;
  *step = 1;
}
// The engine's walk: up through the channels skipping 9, on to the next port, round at the last one.
void Next(int* port, int* channel, int* step) {
  int next = *channel + *step;
  // Adding the step again works both ways: 8 going up lands on 10, and 10 going down lands on 8.
  if (next == 9) next += *step;
  if (next < 0) {
    // Going down, the walk enters the previous port at channel 15. On port 0 it turns round and
    // resumes at 1, because 0 was just visited.
    if (*port > 0) {
      --*port;
      *channel = 15;
    } else {
      *channel = 1;
      *step = 1;
    }
  } else if (next >= 16) {
    // With two ports, channel 15 of port 0 leads to channel 0 of port 1; channel 15 of port 1
    // leads back to 14 with the step reversed.
    if (*port < g_midi.enabledPorts - 1) {
      ++*port;
      *channel = 0;
    } else {
      *channel = 14;
      *step = -1;
    }
  } else {
    *channel = next;
  }
}
int DevToDevSet(int port) { return port + 100; }
int DevSetToDev(int dev) { return dev - 100; }
void Misuse() { ++g_misuse; }
}  // namespace

void FakeMidiEngine::Install() {
  ScoreMidiEngineServices t{};
  t.NewTrack = NewTrack;
  t.PutBarLine = PutBarLine;
  t.AdjustRepetitions = Adjust;
  t.GetTime = GetTime;
  t.GetFirstPortChannel = First;
  t.GetNextPortChannel = Next;
  t.DevToDevSet = DevToDevSet;
  t.DevSetToDev = DevSetToDev;
  SetScoreMidiEngineServices(&t);
}
FakeMidiEngine& Midi() { return g_midi; }
int MisuseReports() { return g_misuse; }

void ScoreTest::SetUp() {
  ResetScoreGlobalsForTests();
  // This also puts nextHandle back to 1 and enabledPorts to 2, so a test has to change them after
  // SetUp.
  g_midi = FakeMidiEngine{};
  g_midi.Install();
  g_misuse = 0;
  ScoreAppServices app{};
  app.EmptyHandler = Misuse;
  SetScoreAppServices(&app);
  ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  SetCurrentScore(ws);
  score = NewScoreRoot(ws);
  ASSERT_NE(score, nullptr);
}

void ScoreTest::TearDown() {
  // gtest runs TearDown even after an ASSERT in SetUp has failed, so ws can be null here.
  if (ws) FreeScoreWorkspace(ws);
  // EXPECT rather than ASSERT, so that the resets below still run when a block is left.
  EXPECT_EQ(platform::memory::LiveBlockCount(), 0u) << "blocks left after freeing the workspace";
  platform::memory::ResetForTests();
  SetScoreMidiEngineServices(nullptr);
  SetScoreAppServices(nullptr);
}

void ScoreTest::Build(int scoreParts, int pages, int systems, int staves, int staveHeight) {
  kelvo::testing::BuildScoreTree(ws, score, scoreParts, pages, systems, staves, staveHeight);
}

// Levels are selected from the top down, as each index counts within its parent. A failed ASSERT
// leaves only this function: the calling test runs on with the row part of the way down.
void ScoreTest::Go(int row, int sp, int pg, int sy, int st) {
  ASSERT_TRUE(SelectScorePart(score, row, sp));
  ASSERT_TRUE(SelectPage(score, row, pg));
  ASSERT_TRUE(SelectSystem(score, row, sy));
  ASSERT_TRUE(SelectStave(score, row, st));
}

std::string ScoreTest::CheckLocks() {
  const BYTE* rows = CursorRow(score, 0);
  auto standing = [&](int i, HGLOBAL h) {
    int n = 0;
    for (int r = 0; r < 4; ++r) {
      // A row counts for a block only if its level reaches that depth and its slot holds the
      // handle. Two rows on different staves of one page make the page's count 2.
      const BYTE* row = rows + r * cur::kSize;
      if (RdW(row, cur::kLevel) >= (LEVEL_SCOREPART << i) && RdD(row, cur::kPointer + 4 * i) == h) ++n;
    }
    return n;
  };
  auto check = [&](int i, HGLOBAL h, const std::string& where) -> std::string {
    int want = standing(i, h);
    int have = GlobalLockCount(h);
    if (want != have) return where + ": lock count " + std::to_string(have) + ", rows standing " + std::to_string(want);
    return "";
  };
  BYTE* s = ScoreRootBytes(score);
  for (int a = 0; a < RdW(s, root::kScorePartCount); ++a) {
    HGLOBAL ha = RdD(s, root::kScorePartHandles + 4 * a);
    std::string e = check(0, ha, "score part " + std::to_string(a));
    if (!e.empty()) return e;
    // The walk's own lock comes after the check, or the count would read one too high. On a
    // mismatch the loops stop through e, so the unlocks below still run.
    BYTE* sp = static_cast<BYTE*>(GlobalLock(ha));
    for (int b = 0; b < RdW(sp, spb::kPageCount) && e.empty(); ++b) {
      HGLOBAL hb = RdD(sp, spb::kPageHandles + 4 * b);
      e = check(1, hb, "page " + std::to_string(a) + "." + std::to_string(b));
      BYTE* pg = static_cast<BYTE*>(GlobalLock(hb));
      for (int c = 0; c < RdW(pg, pgb::kSystemCount) && e.empty(); ++c) {
        HGLOBAL hc = RdD(pg, pgb::kSystemHandles + 4 * c);
        e = check(2, hc, "system");
        BYTE* sy = static_cast<BYTE*>(GlobalLock(hc));
        for (int d = 0; d < RdW(sy, syb::kStaveCount) && e.empty(); ++d)
          e = check(3, RdD(sy, syb::kStaveHandles + 4 * d), "stave");
        GlobalUnlock(hc);
      }
      GlobalUnlock(hb);
    }
    GlobalUnlock(ha);
    if (!e.empty()) return e;
  }
  return "";
}

int ScoreTest::CountRecords(const char* tag, int row) {
  int n = 0;
  BYTE* st = Stave(row);
  // kLastRecord is the offset of the last record itself, hence <=. Each record's size byte leads
  // to the next, so it must not be zero.
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
    n += IsTag(st + stv::kRecords + off, tag);
  return n;
}

void OneStaveScoreTest::SetUp() {
  ScoreTest::SetUp();
  Build(1, 1, 1, 1, 64);
  Go(0, 0, 0, 0, 0);
  obj = std::make_unique<CKVXScore>(ws, score);
}

void OneStaveScoreTest::TearDown() {
  // The object was built on ws and score, so it goes before the base class frees them.
  obj.reset();
  ScoreTest::TearDown();
}

std::vector<BYTE> ScoreTest::RowBytes() const {
  const BYTE* p = CursorRow(score, 0);
  return std::vector<BYTE>(p, p + 4 * cur::kSize);
}

int InsertAt(ScoreRoot* score, int row, int x, int type) { return kelvo::testing::InsertRecordAt(score, row, x, type); }

}  // namespace score_test
