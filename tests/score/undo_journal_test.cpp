// Undo journal: seeding, bounded stores with the oldest entries dropped first, cancelled steps, and freeing a
// workspace with every snapshot file and block it made.
#include <gtest/gtest.h>

#include <dirent.h>

#include <random>
#include <set>
#include <string>

#include "platform/files/paths.h"
#include "platform/memory/global_memory.h"
#include "score/undo_journal.h"
#include "tests/score/score_fixture.h"
#include "tests/support/test_env.h"

using namespace score_test;

namespace {
// Runs the undo journal against a temporary folder and a stub that writes the snapshot files.
// SetUp points the stub at the folder, installs it and builds a score; the tests then seed the
// journal, which has to come before any push. A step is pushed in two halves, and cancelling after
// the first must restore the journal. The checks compare the journal's entries, the file names it
// holds and the files on disk, which have to agree.
std::string g_dir;
int g_written = 0;

// Stands in for the document's snapshot writer: a new "OVU" file in the test folder.
int WriteSnapshot(ScoreRoot*, char* name) {
  CString path;
  if (!GetTempFileName(g_dir.c_str(), "OVU", 0, path)) return 0;
  kelvo::testing::WriteFileBytes(path.c_str(), "snapshot");
  // Bounded to the 260 bytes the stub assumes for the caller's name buffer.
  std::snprintf(name, 260, "%s", path.c_str());
  ++g_written;
  return 1;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}
}  // namespace

class UndoTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    g_dir = tmp.Path();
    // The counter is global and would otherwise carry over from the test before.
    g_written = 0;
    ScoreAppServices app{};
    app.WriteUndoSnapshotOfScore = WriteSnapshot;
    SetScoreAppServices(&app);
    Build(1, 1, 3, 2);
  }
  std::vector<int> Kinds() {
    std::vector<int> k;
    for (int i = 0; i < UndoJournalCount(ws); ++i) k.push_back(UndoJournalKind(ws, i));
    return k;
  }
  // Names held in the 16 snapshot slots, skipping the unused ones. As a set it compares directly
  // with FilesIn, whatever the slot order.
  std::set<std::string> RingFiles() {
    std::set<std::string> out;
    for (int s = 0; s < 16; ++s)
      if (UndoSnapshotFile(ws, s)[0]) out.insert(UndoSnapshotFile(ws, s));
    return out;
  }
  kelvo::testing::TempDir tmp;
};

TEST_F(UndoTest, SeedFillsTheFirstSnapshots) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  // Seeding leaves a baseline of five entries, with one file for each score-file entry. It is no
  // step, so there is nothing to undo yet.
  EXPECT_EQ(Kinds(), (std::vector<int>{UNDO_VERSION, UNDO_SCOREFILE, UNDO_SCOREFILE, UNDO_STAVE, UNDO_POSITION}));
  EXPECT_FALSE(CanUndo(ws));
  EXPECT_FALSE(CanRedo(ws));
  EXPECT_TRUE(UndoCanPush(ws));
  EXPECT_EQ(FilesIn(g_dir).size(), 2u);
  EXPECT_EQ(RingFiles(), FilesIn(g_dir));
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
}

TEST_F(UndoTest, PushesNeedBothFlagsAndCancelUndoesTheBeginHalf) {
  EXPECT_EQ(UndoPushStep(ws, UNDO_SYSTEM), 0u);  // nothing may be pushed before seeding
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  const std::vector<int> before = Kinds();
  // Counted after seeding, so the cancel below must free exactly the blocks that the push
  // allocated.
  const std::size_t blocks = platform::memory::LiveBlockCount();
  Go(0, 0, 0, 1, 0);
  ASSERT_EQ(UndoPushStep(ws, UNDO_SYSTEM), 1u);
  std::vector<int> expected = before;
  // The first half of a step: a marker, the system's two stave copies, a closing marker and the
  // position.
  for (int k : {UNDO_SYSTEM, UNDO_STAVE, UNDO_STAVE, UNDO_SYSTEM, UNDO_POSITION}) expected.push_back(k);
  EXPECT_EQ(Kinds(), expected);
  EXPECT_TRUE(CanUndo(ws));
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);  // row 0 back on its stave
  ASSERT_EQ(UndoCancelStep(ws), 1u);
  EXPECT_EQ(Kinds(), before);
  EXPECT_EQ(platform::memory::LiveBlockCount(), blocks);
  // Two systems: markers around each system's copies.
  ASSERT_EQ(UndoPushStep(ws, UNDO_TWOSYSTEMS), 1u);
  // Two systems of marker, two staves and marker, plus one position: 2 * 4 + 1 = 9.
  EXPECT_EQ(UndoJournalCount(ws), static_cast<int>(before.size()) + 9);
  EXPECT_EQ(GetSystemIndex(score, 0), 1u);
  ASSERT_EQ(UndoCancelStep(ws), 1u);
  EXPECT_EQ(Kinds(), before);
  UndoAllowPush(ws, FALSE);
  EXPECT_EQ(UndoPushStep(ws, UNDO_STAVE), 0u);
  EXPECT_EQ(UndoPushCurrentStave(ws), 0u);
}

TEST_F(UndoTest, OldestScoreFilePairGoesFirstWithBothFiles) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  // Version entry first: it stays while it is the only version.
  EXPECT_EQ(UndoDropOldest(ws), static_cast<DWORD>(UNDO_VERSION));
  // Score files go in pairs: one call removes both entries and both files, so no half of a pair
  // stays behind.
  EXPECT_EQ(UndoDropOldest(ws), static_cast<DWORD>(UNDO_SCOREFILE));
  EXPECT_EQ(Kinds(), (std::vector<int>{UNDO_STAVE, UNDO_POSITION}));
  EXPECT_TRUE(FilesIn(g_dir).empty());
  EXPECT_NE(GetCurrentScoreRoot(ws), nullptr);
}

TEST_F(UndoTest, StaveCopiesAreBoundedAndTheOldestDropped) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  // 200 pushes exceed the 128 stave copies kept, so the oldest must be dropped while every push
  // still succeeds.
  for (int k = 0; k < 200; ++k) ASSERT_EQ(UndoPushCurrentStave(ws), 1u) << k;
  EXPECT_LE(UndoStoreCount(ws, UNDO_STAVE), 128);
  EXPECT_LE(UndoJournalCount(ws), 149);
  EXPECT_TRUE(FilesIn(g_dir).empty());  // the score-file pair was among the oldest entries
}

TEST_F(UndoTest, SoakOfMixedStepsStaysBounded) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  // A fixed seed repeats the same steps on each run, so a failing step number can be reproduced.
  std::mt19937 rng(42);
  const int kinds[] = {UNDO_SCOREFILE, UNDO_SYSTEM, UNDO_TWOSYSTEMS, UNDO_STAVE};
  for (int step = 0; step < 2000; ++step) {
    const int kind = kinds[rng() % 4];
    StartCursor(score, 0);
    Go(0, 0, 0, static_cast<int>(rng() % 3), static_cast<int>(rng() % 2));
    const bool cancel = rng() % 4 == 0;
    if (kind == UNDO_SCOREFILE) {
      // A score-file step uses the same call for both halves; the other kinds begin with
      // UndoPushStep and end with the call for their kind.
      ASSERT_EQ(UndoPushScoreFile(ws), 1u);
      if (cancel)
        ASSERT_EQ(UndoCancelStep(ws), 1u);
      else
        ASSERT_EQ(UndoPushScoreFile(ws), 1u);
    } else {
      ASSERT_EQ(UndoPushStep(ws, kind), 1u) << step;
      if (cancel)
        ASSERT_EQ(UndoCancelStep(ws), 1u);
      else if (kind == UNDO_STAVE)
        ASSERT_EQ(UndoPushCurrentStave(ws), 1u);
      else
        ASSERT_EQ(UndoPushSystems(ws, kind), 1u);
    }
    // The limits are checked after every step, as a later drop could hide a brief excess.
    ASSERT_LE(UndoJournalCount(ws), 149) << step;
    ASSERT_LE(UndoStoreCount(ws, UNDO_STAVE), 128) << step;
    ASSERT_LE(UndoStoreCount(ws, UNDO_SCOREFILE), 16) << step;
    ASSERT_LE(UndoStoreCount(ws, UNDO_POSITION), 16) << step;
    ASSERT_FALSE(CanRedo(ws));
    if (step % 100 == 0) {
      ASSERT_EQ(RingFiles(), FilesIn(g_dir)) << step;
      ASSERT_EQ(CheckLocks(), "") << step;
    }
  }
  EXPECT_EQ(RingFiles(), FilesIn(g_dir));
  // Far more files were written than the 16 slots hold, so the match above shows that replaced
  // snapshots were deleted.
  EXPECT_GT(g_written, 100);
  ASSERT_EQ(FreeScoreWorkspace(ws), 1u);
  // The workspace is gone; clearing the pointer keeps the fixture from using it again.
  ws = nullptr;
  EXPECT_TRUE(FilesIn(g_dir).empty());
  EXPECT_EQ(platform::memory::LiveBlockCount(), 0u);
}

TEST_F(UndoTest, FreeingTheWorkspaceDeletesEverySnapshotFile) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  // Seven pairs and the seeded one make 16 files, as many as there are slots. The bound of 14
  // allows for the seeded pair having been dropped.
  for (int k = 0; k < 7; ++k) {
    ASSERT_EQ(UndoPushScoreFile(ws), 1u);
    ASSERT_EQ(UndoPushScoreFile(ws), 1u);
  }
  EXPECT_GE(FilesIn(g_dir).size(), 14u);
  EXPECT_EQ(RingFiles(), FilesIn(g_dir));
  ASSERT_EQ(FreeScoreWorkspace(ws), 1u);
  ws = nullptr;
  EXPECT_TRUE(FilesIn(g_dir).empty());
  EXPECT_EQ(platform::memory::LiveBlockCount(), 0u);
}
