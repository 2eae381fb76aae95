// Cursor rows: select and release conventions, insertion and deletion on row 0, new staves, staff-list matching,
// saved positions and walks along one part.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory/global_memory.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

// Drives the cursor calls on small scores and checks return values, levels, indices and, for
// refused calls, the raw row bytes. Build takes the number of score parts, pages, systems and
// staves; Go takes a row and then one index for each of those levels. A row goes down one level at
// a time, so a child can be selected only once its parent is. The structural edits work on row 0,
// while higher rows act as bystanders that show what an edit does to other positions. Many tests
// end with CheckLocks, which must report nothing once the calls are done.
class CursorTest : public ScoreTest {};

// A successful select returns the level reached and a refused one returns 0. A refused select must
// leave every byte of the row as it was, which the before snapshots check.
TEST_F(CursorTest, SelectConventions) {
  Build(1, 4, 3, 2);
  ASSERT_TRUE(SelectScorePart(score, 1, 0));
  ASSERT_TRUE(SelectPage(score, 1, 0));
  // With no system selected yet, SELECT_NEXT starts at index 0 instead of failing.
  EXPECT_EQ(SelectSystem(score, 1, SELECT_NEXT), static_cast<DWORD>(LEVEL_SYSTEM));
  EXPECT_EQ(GetSystemIndex(score, 1), 0u);
  ASSERT_TRUE(SelectSystem(score, 1, 2));
  ASSERT_TRUE(SelectStave(score, 1, 1));
  std::vector<BYTE> before = RowBytes();
  EXPECT_EQ(SelectSystem(score, 1, SELECT_NEXT), 0u);  // last system: nothing moves
  EXPECT_EQ(RowBytes(), before);
  EXPECT_EQ(SelectStave(score, 1, 2), 0u);
  EXPECT_EQ(SelectStave(score, 1, -2), 0u);
  EXPECT_EQ(RowBytes(), before);
  // The row still stands on a stave here. Selecting a page drops the deeper levels, and -1 then
  // steps back from page 3 to page 2.
  ASSERT_TRUE(SelectPage(score, 1, 3));
  EXPECT_EQ(SelectPage(score, 1, -1), static_cast<DWORD>(LEVEL_PAGE));
  EXPECT_EQ(GetPageIndex(score, 1), 2u);
  ASSERT_TRUE(SelectPage(score, 1, 0));
  before = RowBytes();
  EXPECT_EQ(SelectPage(score, 1, -1), 0u);
  EXPECT_EQ(RowBytes(), before);
  // At page level there is no stave index and no system whose staves could be counted, so both
  // calls give 0xffff. The system count needs only the page and is still answered.
  EXPECT_EQ(GetStaveIndex(score, 1), 0xffffu);
  EXPECT_EQ(GetStaveCount(score, 1), 0xffffu);
  EXPECT_EQ(GetSystemCount(score, 1), 3u);
  // A row above the parent level cannot select.
  StartCursor(score, 2);
  EXPECT_EQ(SelectStave(score, 2, 0), 0u);
  EXPECT_EQ(ReleaseStave(score, 2), 0u);
  // Releasing at score level still returns LEVEL_SCORE, whereas ReleaseStave without a stave
  // returns 0.
  EXPECT_EQ(ReleaseScorePart(score, 2), static_cast<DWORD>(LEVEL_SCORE));
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, ReleaseStaveKeepsThePositionReleaseSystemForgetsIt) {
  Build(1, 1, 1, 2);
  Go(0, 0, 0, 0, 1);
  int off = InsertAt(score, 0, 100, REC_CLEF);
  ASSERT_GT(off, 0);
  // Offsets count from stv::kRecords, not from the start of the stave block, so the pointer check
  // below adds both.
  ASSERT_EQ(LOWORD(SeekRecordOffset(score, 0, off)), off);
  EXPECT_EQ(ReleaseStave(score, 0), static_cast<DWORD>(LEVEL_SYSTEM));
  ASSERT_TRUE(SelectStave(score, 0, 1));
  EXPECT_EQ(GetCurrentRecord(score, 0), RowStave(score, 0) + stv::kRecords + off);
  EXPECT_EQ(ReleaseSystem(score, 0), static_cast<DWORD>(LEVEL_PAGE));
  Go(0, 0, 0, 0, 1);
  EXPECT_EQ(GetRecordOffset(score, 0), 0u);
}

TEST_F(CursorTest, InsertPositions) {
  Build(1, 1, 3, 0);
  struct Case {
    // With system 1 current, 1 inserts behind it (index 2), -1 inserts before it (index 1), and 0
    // inserts at the very front (index 0) whatever is current.
    int where, expected;
  } cases[] = {{1, 2}, {-1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    StartCursor(score, 0);
    SelectScorePart(score, 0, 0);
    SelectPage(score, 0, 0);
    SelectSystem(score, 0, 1);
    BYTE* marked = RowSystem(score, 0);
    // The flag marks the old system so that it can be recognised after its index has changed.
    marked[syb::kFlags] = 0x80;
    ASSERT_EQ(InsertSystem(ws, score, c.where, nullptr), 1u);
    EXPECT_EQ(GetSystemIndex(score, 0), static_cast<DWORD>(c.expected));
    // The old system 1 moved up when the new one went before it.
    ASSERT_TRUE(SelectScorePart(score, 1, 0) && SelectPage(score, 1, 0));
    ASSERT_TRUE(SelectSystem(score, 1, c.expected <= 1 ? 2 : 1));
    EXPECT_EQ(RowSystem(score, 1)[syb::kFlags], 0x80);
    RowSystem(score, 1)[syb::kFlags] = 0;
    // DeleteSystem takes no row and removes the system row 0 stands on, which is the new one. Each
    // case therefore starts again from three systems.
    StartCursor(score, 1);
    DeleteSystem(ws, score);
  }
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, FullParentsAndRelativeWhereWithoutChildAreRefused) {
  Build(1, 1, 1, 0);
  StartCursor(score, 0);
  SelectScorePart(score, 0, 0);
  SelectPage(score, 0, 0);
  SelectSystem(score, 0, 0);
  // The first stave needs 0 because no stave is current. Each insertion leaves the row on the new
  // stave, so 1 works from then on, up to the limit of 36.
  for (int k = 0; k < 36; ++k) ASSERT_EQ(InsertStave(score, k == 0 ? 0 : 1, nullptr), 1u) << k;
  std::vector<BYTE> before = RowBytes();
  EXPECT_EQ(InsertStave(score, 1, nullptr), 0u);
  EXPECT_EQ(RowBytes(), before);
  ReleaseStave(score, 0);
  EXPECT_EQ(InsertStave(score, 1, nullptr), 0u);  // relative with no current child... and full anyway
  ReleaseSystem(score, 0);
  EXPECT_EQ(InsertSystem(ws, score, 1, nullptr), 0u);  // relative without a current system
  // Build already made one system, so 35 insertions fill the page. The page and score part loops
  // below start at 1 for the same reason, with limits of 64 and 32.
  for (int k = 1; k < 36; ++k) ASSERT_EQ(InsertSystem(ws, score, 0, nullptr), 1u);
  ReleaseSystem(score, 0);
  EXPECT_EQ(InsertSystem(ws, score, 0, nullptr), 0u);
  ReleasePage(score, 0);
  for (int k = 1; k < 64; ++k) ASSERT_EQ(InsertPage(ws, score, 0), 1u);
  ReleasePage(score, 0);
  EXPECT_EQ(InsertPage(ws, score, 0), 0u);
  StartCursor(score, 0);
  for (int k = 1; k < 32; ++k) ASSERT_EQ(InsertScorePart(ws, score, 0, "t", "n"), 1u);
  StartCursor(score, 0);
  EXPECT_EQ(InsertScorePart(ws, score, 0, "t", "n"), 0u);
  EXPECT_EQ(GetScorePartCount(score), 32u);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, NewStaveHoldsTheSentinelsAndRegistersItsBars) {
  ST_PAGE f{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  SetPageFormat(score, 0, &f);
  Build(1, 1, 1, 1, 64);
  Go(0, 0, 0, 0, 0);
  BYTE* st = Stave();
  EXPECT_EQ(DumpStave(st),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=1\n"
            "  18 send x=2549 box=(2549,0,2550,64) bar=2\n");
  // Two records of 18 bytes give 36 used bytes. kLastRecord is the offset where the last record
  // starts, 18, not where it ends.
  EXPECT_EQ(RdW(st, stv::kUsed), 36);
  EXPECT_EQ(RdW(st, stv::kFree), 940);
  EXPECT_EQ(RdW(st, stv::kPoolSize), 4);
  EXPECT_EQ(RdW(st, stv::kLastRecord), 18);
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(st, &why)) << why;
  ASSERT_EQ(Midi().bars.size(), 2u);
  EXPECT_EQ(Midi().bars[0].position, 0);
  EXPECT_EQ(Midi().bars[1].position, 36);
  ASSERT_EQ(Midi().newTracks.size(), 1u);
  EXPECT_EQ(Midi().newTracks[0], std::make_pair(0, 0));
  EXPECT_EQ(Midi().adjustCalls, 1);
}

// Ids go up in steps of 1024 by slot. Deleting the middle of 0, 1024 and 2048 frees 1024, and the
// next stave takes that instead of 3072.
TEST_F(CursorTest, StaveIdsAreTheSmallestFreeSlotOfThePage) {
  Build(1, 1, 1, 3);
  auto id = [&](int k) {
    SelectStave(score, 1, k);
    return RdW(RowStave(score, 1), stv::kId);
  };
  Go(1, 0, 0, 0, 0);
  EXPECT_EQ(id(0), 0);
  EXPECT_EQ(id(1), 1024);
  EXPECT_EQ(id(2), 2048);
  StartCursor(score, 1);
  Go(0, 0, 0, 0, 1);
  ASSERT_EQ(DeleteStave(ws, score), 1u);
  // The delete left row 0 at system level, so a stave must be current before a relative insertion.
  // The new stave lands at index 2 yet gets id 1024: ids do not follow stave order.
  SelectStave(score, 0, 1);
  ASSERT_EQ(InsertStave(score, 1, nullptr), 1u);
  EXPECT_EQ(RdW(Stave(), stv::kId), 1024);
  EXPECT_EQ(RdW(Stave(), stv::kIdCopy), 1024);
}

TEST_F(CursorTest, DeletedStaveFreesItsBlock) {
  Build(1, 1, 1, 3);
  const std::size_t live = platform::memory::LiveBlockCount();
  Go(0, 0, 0, 0, 1);
  Go(1, 0, 0, 0, 1);  // a second row parked on the same stave
  ASSERT_EQ(DeleteStave(ws, score), 1u);
  EXPECT_EQ(platform::memory::LiveBlockCount(), live - 1);
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_SYSTEM));
  EXPECT_EQ(GetCursorLevel(score, 1), static_cast<DWORD>(LEVEL_SYSTEM));
  EXPECT_EQ(GetStaveCount(score, 0), 2u);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, DeletePageFreesItsSystemsAndReselectsOtherRows) {
  Build(1, 3, 5, 2);
  const std::size_t live = platform::memory::LiveBlockCount();
  Go(1, 0, 2, 4, 1);  // row 1 on the last page
  Go(2, 0, 1, 3, 1);  // row 2 on the page that goes
  Go(0, 0, 1, 0, 0);
  ASSERT_EQ(DeletePage(ws, score), 1u);
  // One block for the page, five for its systems and ten for their staves: 16 in all.
  EXPECT_EQ(platform::memory::LiveBlockCount(), live - (1 + 5 + 5 * 2));
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_SCOREPART));
  EXPECT_EQ(GetPageCount(score, 0), 2u);
  // Row 1 keeps index 2, which no longer exists: the last page, then the first system and stave.
  EXPECT_EQ(GetPageIndex(score, 1), 1u);
  EXPECT_EQ(GetSystemIndex(score, 1), 0u);
  EXPECT_EQ(GetStaveIndex(score, 1), 0u);
  // Row 2 also keeps its index, 1, which now names the former last page. Both rows end up on the
  // same page.
  EXPECT_EQ(GetPageIndex(score, 2), 1u);
  EXPECT_EQ(CheckLocks(), "");
}

// Even the refused delete sends row 1 back to score level, while row 0 keeps its stave. Callers
// cannot count on other rows surviving a refusal.
TEST_F(CursorTest, DeleteScorePartRefusesTheOnlyOneButReleasesOtherRows) {
  Build(1, 1, 1, 1);
  Go(1, 0, 0, 0, 0);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(DeleteScorePart(ws, score), 0u);
  EXPECT_EQ(GetCursorLevel(score, 1), static_cast<DWORD>(LEVEL_SCORE));
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_STAVE));
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, MatchSystemStavesMergesByPartIndex) {
  Build(1, 1, 1, 3);
  Go(0, 0, 0, 0, 0);
  ReleaseStave(score, 0);
  // Current parts 0, 1, 2; target 1, 2, 4, 5 with a gap of its own.
  CStaveList target{};
  target.wSet = 1;
  // Against the current 0, 1, 2 this drops part 0, keeps 1 and 2, and adds 4 and 5, so three
  // staves become four.
  for (int p : {1, 2, 4, 5}) {
    int k = target.AddStave(7, FALSE);
    target.entries[k].bPart = static_cast<BYTE>(p);
  }
  // This gap belongs to the last current entry. After the merge it must sit on the new last entry,
  // index 3, and the call writes it into the caller's target as well.
  GetStaveList(score, 0)->entries[2].wGap = 333;
  // Part 1's handle is read from slot 1 before the merge, because dropping part 0 moves it to slot
  // 0.
  HGLOBAL keep1 = RdD(RowSystem(score, 0), syb::kStaveHandles + 4);
  ASSERT_EQ(MatchSystemStaves(ws, score, GetStaveList(score, 0), &target), 1u);
  ASSERT_EQ(GetStaveCount(score, 0), 4u);
  const CStaveList* now = reinterpret_cast<CStaveList*>(RowSystem(score, 0) + syb::kStaveList);
  ASSERT_EQ(now->wCount, 4);
  const int parts[] = {1, 2, 4, 5};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(now->entries[k].bPart, parts[k]);
  EXPECT_EQ(now->entries[3].wGap, 333);
  EXPECT_EQ(target.entries[3].wGap, 333);
  EXPECT_EQ(RdD(RowSystem(score, 0), syb::kStaveHandles), keep1);  // part 1's stave kept
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  EXPECT_EQ(MatchSystemStaves(ws, score, nullptr, &target), 0u);
  EXPECT_GE(MisuseReports(), 1);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, CopySaveAndRestorePositions) {
  Build(2, 2, 2, 2);
  Go(0, 1, 1, 1, 1);
  int off = InsertAt(score, 0, 300, REC_CLEF);
  ASSERT_GT(off, 0);
  ASSERT_EQ(CopyCursorRow(score, 0, 2), 1u);
  EXPECT_EQ(GetScorePartIndex(score, 2), 1u);
  EXPECT_EQ(GetStaveIndex(score, 2), 1u);
  EXPECT_EQ(GetCurrentRecord(score, 2), GetCurrentRecord(score, 0));
  CursorPos pos;
  ASSERT_EQ(SaveCursorPosition(score, 0, &pos), 1u);
  // Clearing the row first proves that the restored place, down to the record offset, comes from
  // pos alone.
  StartCursor(score, 0);
  ASSERT_EQ(RestoreCursorPosition(score, 0, &pos), 1u);
  EXPECT_EQ(GetRecordOffset(score, 0), static_cast<DWORD>(off));
  EXPECT_TRUE(IsTag(GetCurrentRecord(score, 0), "clef"));
  StartCursor(score, 3);
  // Failure is 0xffff here, not 0, so a plain truth test would take it for success.
  EXPECT_EQ(CopyCursorRow(score, 3, 1), 0xffffu);  // the source must stand on a stave
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(CursorTest, SeekAndWalkAlongOnePart) {
  Build(2, 2, 2, 2);
  // Part 1's first record in each system is 'sbeg'; put a clef into score part 0, page 1, system 0.
  Go(0, 0, 1, 0, 1);
  int clef = InsertAt(score, 0, 500, REC_CLEF);
  ASSERT_GT(clef, 0);
  StartCursor(score, 0);
  EXPECT_EQ(SeekScoreRecord(score, 1, 0, 0, 0, -1, 0, FALSE), nullptr);
  BYTE* r = SeekScoreRecord(score, 1, 0, 1, 0, 1, clef, FALSE);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(IsTag(r, "clef"));
  EXPECT_EQ(SeekScoreRecord(score, 1, 0, 1, 0, 1, 1000, FALSE), nullptr);  // beyond the last record
  // By part from the start of score part 0: sbeg, send of each system in turn.
  int offset = 0, stave = 0, system = 0, page = 0, sp = 0;
  StartCursor(score, 1);
  std::vector<std::string> seen;
  // The five variables carry the position from call to call. The first 0 keeps the walk inside
  // score part 0: four systems with two sentinels each plus the clef make nine records.
  for (BYTE* rec = NextRecordOfPart(score, 1, 0, 1, &offset, &stave, &system, &page, &sp, TRUE); rec;
       rec = NextRecordOfPart(score, 1, 0, 1, &offset, &stave, &system, &page, &sp, TRUE))
    seen.push_back(std::string(reinterpret_cast<char*>(rec), 4) + "@" + std::to_string(page) + "." +
                   std::to_string(system));
  const std::vector<std::string> expected = {"sbeg@0.0", "send@0.0", "sbeg@0.1", "send@0.1", "sbeg@1.0",
                                             "clef@1.0", "send@1.0", "sbeg@1.1", "send@1.1"};
  EXPECT_EQ(seen, expected);
  // The last call failed and left the outputs as they were.
  EXPECT_EQ(page, 1);
  EXPECT_EQ(system, 1);
  // FindRecordOfType from the start of score part 0 across everything.
  offset = stave = system = page = sp = 0;
  StartCursor(score, 1);
  stave = 1;
  // Passing -1 where the walk above passed 0 lets the search run on into later score parts.
  BYTE* found = FindRecordOfType(score, 1, -1, 1, &offset, &stave, &system, &page, &sp, REC_CLEF, TRUE, TRUE);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(offset, clef);
  EXPECT_EQ(page, 1);
  // FALSE continues from the clef just found. Unlike the failed walk above, this failed search
  // does move the outputs.
  EXPECT_EQ(FindRecordOfType(score, 1, -1, 1, &offset, &stave, &system, &page, &sp, REC_CLEF, FALSE, TRUE), nullptr);
  EXPECT_EQ(sp, 1);  // the walk went on into the next score part and ended on its last stave of part 1
  EXPECT_EQ(CheckLocks(), "");
}

// MisuseReports adds up over the test. A row above system level and a null list are each reported,
// while a row on a stave is refused silently, so the count goes 1, 1, 2.
TEST_F(CursorTest, ApplyStaveListRefusals) {
  Build(1, 1, 1, 1);
  CStaveList list{};
  EXPECT_EQ(ApplyStaveList(ws, score, 0, &list), 0u);  // above system level
  EXPECT_EQ(MisuseReports(), 1);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(ApplyStaveList(ws, score, 0, &list), 0u);  // at stave level, no report
  EXPECT_EQ(MisuseReports(), 1);
  ReleaseStave(score, 0);
  EXPECT_EQ(ApplyStaveList(ws, score, 0, nullptr), 0u);
  EXPECT_EQ(MisuseReports(), 2);
}
