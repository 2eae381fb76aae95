// The score object: cursor guards, positions, rectangles, undo brackets and score data.
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/files/paths.h"
#include "score/score_object.h"
#include "score/undo_journal.h"
#include "tests/score/score_fixture.h"
#include "tests/support/test_env.h"

using namespace score_test;

// The tree has one score part, three pages, two systems a page and two staves a system, twelve
// staves in all. Deleting the last page therefore still leaves two pages to fall back on.
class ScoreObjectTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 3, 2, 2, 64);
    obj = std::make_unique<CKVXScore>(ws, score);
  }
  void TearDown() override {
    // The object has to go while its workspace still exists.
    obj.reset();
    ScoreTest::TearDown();
  }
  std::unique_ptr<CKVXScore> obj;
};

TEST_F(ScoreObjectTest, ConstructionDefaults) {
  EXPECT_EQ(obj->m_nNextGroupId, 1);
  EXPECT_EQ(obj->m_nClickVoice, 1);
  EXPECT_EQ(obj->m_nDragRecord, -1);
  EXPECT_EQ(obj->m_nDragPackedPos, -1);
  // ASSERT, because the lines below index both entries.
  ASSERT_EQ(obj->m_styles.GetSize(), 2);
  EXPECT_STREQ(obj->m_styles[0].szName, "Default");
  EXPECT_STREQ(obj->m_styles[1].szName, "Lyric");
  // In a LOGFONT a negative height asks for character height instead of cell height.
  EXPECT_EQ(obj->m_styles[1].lf.lfHeight, -16);
  EXPECT_STREQ(obj->m_styles[1].lf.lfFaceName, "Times New Roman");
  HighlightEntry e{1, 2, 3, 0};
  EXPECT_FALSE(obj->m_marks.IsMarked(e));
  EXPECT_EQ(obj->m_marks.GetMarkedLine(e), -1);
}

TEST_F(ScoreObjectTest, CursorGuardRestoresAllRowsAfterAPageIsDeleted) {
  // Row 1 stands on the page about to be deleted, rows 0 and 2 on pages that stay, and row 3 is
  // left at score level.
  Go(0, 0, 1, 1, 1);
  Go(1, 0, 2, 0, 1);
  Go(2, 0, 0, 1, 0);
  {
    // The guard saves the rows here and puts them back when the block closes, so the checks have
    // to follow the brace.
    CScoreCursorGuard guard(obj.get());
    StartCursor(score, 0);
    Go(0, 0, 2, 0, 0);
    ASSERT_EQ(DeletePage(ws, score), 1u);  // the last page goes; rows 1..3 are moved
    // Row 3 is moved so that the guard has something to undo; it must end at score level again.
    Go(3, 0, 0, 0, 0);
  }
  // Row 0 had page 1 (still there); row 1 had page 2 (gone: it cannot come back); row 2 is back as it was.
  EXPECT_EQ(GetPageIndex(score, 0), 1u);
  EXPECT_EQ(GetStaveIndex(score, 0), 1u);
  EXPECT_EQ(GetPageIndex(score, 2), 0u);
  EXPECT_EQ(GetSystemIndex(score, 2), 1u);
  EXPECT_EQ(GetCursorLevel(score, 3), static_cast<DWORD>(LEVEL_SCORE));
  // Restoring has to move the locks along with the rows, not just the indices.
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(ScoreObjectTest, CursorStateFallsBackToTheFirstChild) {
  Go(1, 0, 2, 1, 0);
  ReleaseSystem(score, 1);  // at page level: only score part and page are restored
  // Both states are taken from the same row before the deletion and differ only in the last
  // argument, which allows the fallback.
  CScoreCursorState strict(obj.get(), 1, FALSE);
  CScoreCursorState lenient(obj.get(), 1, TRUE);
  StartCursor(score, 0);
  Go(0, 0, 2, 0, 0);
  ASSERT_EQ(DeletePage(ws, score), 1u);
  // Page 2 no longer exists, so the strict state reports failure while the lenient one succeeds.
  EXPECT_EQ(strict.Restore(), 0);
  EXPECT_EQ(lenient.Restore(), 1);
  // The fallback is the first page, not the nearest: page 1 still exists, yet the row lands on
  // page 0.
  EXPECT_EQ(GetPageIndex(score, 1), 0u);
  EXPECT_EQ(GetCursorLevel(score, 1), static_cast<DWORD>(LEVEL_PAGE));
}

TEST_F(ScoreObjectTest, PackedPositions) {
  Go(1, 0, 1, 1, 0);
  const DWORD here = obj->GetScorePos(1);
  EXPECT_EQ(here, PackScorePos(0, 1, 1, 0));
  // Seeking to the position the row already has reports no change.
  EXPECT_EQ(obj->SeekScorePos(1, here), 0);
  // The only score part is 0, so score part 1 cannot be reached and the result is 0x8000. Page 5
  // of three fails the same way below.
  EXPECT_EQ(obj->SeekScorePos(1, PackScorePos(1, 0, 0, 0)), 0x8000);
  // The result adds up the levels that changed. From system 1, stave 0 to system 0, stave 1 the
  // page stays the same, so only the system and stave bits are set.
  EXPECT_EQ(obj->SeekScorePos(1, PackScorePos(0, 1, 0, 1)), LEVEL_SYSTEM + LEVEL_STAVE);
  EXPECT_EQ(obj->SeekScorePos(1, PackScorePos(0, 5, 0, 0)), 0x8000);
  Go(2, 0, 2, 0, 1);
  // A positive result means that the first row given stands later in the score; row 2 is on the
  // last page.
  EXPECT_GT(obj->ComparePositions(2, 1, LEVEL_STAVE), 0);
  // The target row comes first, then the source. Copying stops at the system, so row 3 holds no
  // stave although row 2 does.
  EXPECT_EQ(obj->CopyCursorPosition(3, 2, LEVEL_SYSTEM), LEVEL_SYSTEM);
  EXPECT_EQ(GetSystemIndex(score, 3), 0u);
  EXPECT_EQ(GetCursorLevel(score, 3), static_cast<DWORD>(LEVEL_SYSTEM));
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(ScoreObjectTest, RectanglesAndStaveAreas) {
  CStaveList list{};
  CStaffTypeTable types{};
  types.wCount = 1;
  types.types[0] = {5, 40, 0};
  list.AddStave(0, FALSE);
  list.AddStave(0, FALSE);
  ST_PAGE f{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  RECT r;
  EXPECT_EQ(CKVXScore::CalcSystemRect(&r, 300, &list, &f, &types), 520);
  EXPECT_EQ(r.bottom, 481);
  EXPECT_EQ(r.left, 150);
  // The right edge is 2550 - 150 = 2400, and the left edge is 150.
  EXPECT_EQ(r.right, 2400);
  // The first stave of the second system has a system above it and a stave below it, so each
  // neighbour sets one edge of the area.
  Go(0, 0, 0, 1, 0);
  RECT stave, area;
  ASSERT_EQ(obj->GetStaveArea(0, &stave, &area), 1);
  EXPECT_EQ(area.top, 400);     // the bottom of the system above
  EXPECT_EQ(area.bottom, 620);  // the top of the next stave
  // Measuring the neighbours must leave the row where it was.
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  RECT moved{1, 2, 3, 4};
  ASSERT_EQ(obj->SetStaveRect(0, &moved), 1);
  // The rectangle is given as left, top, right, bottom, so its top of 2 becomes the origin's y.
  EXPECT_EQ(obj->GetStaveOrigin(0).y, 2);
  // With no stave under the row there is no rectangle to give, and the call returns 0.
  ReleaseStave(score, 0);
  EXPECT_EQ(obj->GetStaveRect(0, &stave), 0);
}

TEST_F(ScoreObjectTest, UndoBracketsAndDrags) {
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  Go(0, 0, 0, 0, 0);
  const int before = UndoJournalCount(ws);
  obj->BeginUndoStep(UNDO_SYSTEM);
  EXPECT_GT(UndoJournalCount(ws), before);
  // FALSE drops the step: the entries added by BeginUndoStep go and the count returns to its old
  // value.
  obj->EndUndoStep(FALSE);
  EXPECT_EQ(UndoJournalCount(ws), before);
  // Any value but -1 stands for a drag under way. BeginUndoStep then adds nothing, and no
  // EndUndoStep is paired with it.
  obj->m_nDragRecord = 40;
  obj->BeginUndoStep(UNDO_STAVE);
  EXPECT_EQ(UndoJournalCount(ws), before);
  obj->m_nDragRecord = -1;
  obj->BeginUndoStep(UNDO_STAVE);
  // TRUE keeps the step and adds one more entry to the two that BeginUndoStep wrote.
  obj->EndUndoStep(TRUE);
  EXPECT_EQ(UndoJournalCount(ws), before + 3);  // stave copy and positions, then the stave after the edit
}

TEST_F(ScoreObjectTest, ScoreDataAndMarks) {
  std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kTitle), "Chorale");
  EXPECT_EQ(obj->GetTitle().str(), "Chorale");
  WrW(ScoreRootBytes(score), root::kMeasureOffset, 10);
  // The offset is added for display and taken off on the way back: 3 + 10 = 13.
  EXPECT_EQ(obj->ToShownMeasureNumber(3), 13);
  EXPECT_EQ(obj->FromShownMeasureNumber(13), 3);
  SelectScorePart(score, 1, 0);
  EXPECT_EQ(obj->GetScorePartTitle(1).str(), "title");
  ASSERT_EQ(obj->MarkScorePart(1, TRUE), 1);
  EXPECT_EQ(obj->IsScorePartMarked(1), 1);
  Go(2, 0, 2, 1, 0);
  // Marking a score part sets the top bit in the first byte of its systems; the last system of the
  // last page is looked at here.
  EXPECT_EQ(RowSystem(score, 2)[0] & 0x80, 0x80);
  ASSERT_EQ(obj->MarkScorePart(1, FALSE), 1);
  EXPECT_EQ(obj->IsScorePartMarked(1), 0);
  EXPECT_EQ(obj->GetStavePart(2, 1), 1);
  EXPECT_EQ(obj->FindStaveOfPart(2, 1), 1);
  // The system has two staves, so index 7 has no part and gives -1.
  EXPECT_EQ(obj->GetStavePart(2, 7), -1);
  obj->m_nFileVersion = 287;
  EXPECT_EQ(obj->CheckVersion(), 1);
  // The agent has to be in place before the failing check, which puts up a message box.
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Incorrect file version");
  obj->m_nFileVersion = 280;
  EXPECT_EQ(obj->CheckVersion(), 0);
}

namespace {
// The callbacks below are lambdas without captures, so what they read has to be global.
DWORD g_ticks = 0;
int g_mode = 0;
std::string g_backup;
}  // namespace

TEST_F(ScoreObjectTest, BackupDueByTimeOrChanges) {
  platform::clock::SetTickSource([] { return g_ticks; });
  ScoreAppServices app{};
  app.GetAutoSaveSettings = [](int* interval, int* limit, int* mode) {
    *interval = 15;
    *limit = 75;
    *mode = g_mode;
  };
  SetScoreAppServices(&app);
  g_ticks = 0;
  // The clock reads 0 when the object is built, so each case's minutes are the time elapsed since
  // then.
  CKVXScore timed(ws, score);
  // Mode 0 goes by time but needs at least one change, so 30 minutes with none is not due. Mode 1
  // goes by the change count, mode 2 takes whichever comes first, and mode 3 is not due even at 99
  // of both.
  struct Case {
    int mode, minutes, changes;
    BOOL due;
  } cases[] = {{0, 14, 1, FALSE}, {0, 15, 1, TRUE}, {0, 30, 0, FALSE}, {1, 0, 74, FALSE},
               {1, 0, 75, TRUE},  {2, 15, 1, TRUE}, {2, 0, 75, TRUE},  {3, 99, 99, FALSE}};
  for (const Case& c : cases) {
    g_mode = c.mode;
    // Ticks are milliseconds: 15 minutes are 900,000.
    g_ticks = static_cast<DWORD>(c.minutes) * 60000;
    timed.m_nChanges = c.changes;
    EXPECT_EQ(timed.IsBackupDue(), c.due) << c.mode << "/" << c.minutes << "/" << c.changes;
  }
  // TearDown does not reset the clock, so without this line later tests would go on reading
  // g_ticks.
  platform::clock::SetTickSource(nullptr);
  SetScoreAppServices(nullptr);
}

TEST_F(ScoreObjectTest, UndoSnapshotHoldsEveryStaveInTreeOrder) {
  kelvo::testing::TempDir tmp;
  // The snapshot is created under TMPDIR, as its name shows below. The variable belongs to the
  // whole process, so it is unset at the end.
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  // The snapshot call receives only the score and needs a registered object for it; once
  // unregistered, the same call returns 0.
  RegisterScoreObject(ws, obj.get());
  char name[260] = {};
  ASSERT_EQ(WriteUndoSnapshotOfScore(score, name), 1);
  UnregisterScoreObject(ws);
  const std::string bytes = kelvo::testing::ReadFileBytes(name);
  // 3 pages x 2 systems x 2 staves of 1,024 bytes, in page, system, stave order.
  ASSERT_EQ(bytes.size(), 12u * 1024);
  std::string expected;
  for (int pg = 0; pg < 3; ++pg)
    for (int sy = 0; sy < 2; ++sy)
      for (int k = 0; k < 2; ++k) {
        StartCursor(score, 1);
        Go(1, 0, pg, sy, k);
        expected.append(reinterpret_cast<const char*>(Stave(1)), 1024);
      }
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(std::string(name).find(tmp.Path() + "/OVU"), 0u);
  // Writing the snapshot must leave row 3 at score level, where it was before.
  EXPECT_EQ(GetCursorLevel(score, 3), static_cast<DWORD>(LEVEL_SCORE));
  EXPECT_EQ(WriteUndoSnapshotOfScore(score, name), 0);  // no object holds the score now
  // A backup that this object did not write (another document's recovery copy) stays when the object goes;
  // KvxTest covers the writer taking its own backup with it.
  g_backup = tmp.File("AutoSave.KVX");
  kelvo::testing::WriteFileBytes(g_backup, "KVX ");
  ScoreAppServices app{};
  app.GetAutoSaveFile = [] { return CString(g_backup); };
  // The backup path has to be available before the object is destroyed, or its destructor would
  // have no file to spare.
  SetScoreAppServices(&app);
  // Destroyed here so that the file can be checked afterwards; the reset in TearDown then finds an
  // empty pointer and does nothing.
  obj.reset();
  EXPECT_TRUE(platform::files::FileExists(g_backup.c_str()));
  SetScoreAppServices(nullptr);
  unsetenv("TMPDIR");
}
