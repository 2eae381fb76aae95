// Score tree: block layouts, a new workspace and score, page formats, pointer getters and short rectangles.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory/global_memory.h"
#include "score/undo_journal.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

// Checks the score tree from its raw byte layout up to the calls that move through it. Cursor rows
// step from score to score part, page, system and stave, and the getters answer for whatever block
// a row stands on, so most tests first build a tree and then place a row at the level they need.
// Page formats are checked both as copies pushed down the tree and as a lookup that falls back up
// it. The short rectangle tests need no score; the clipping one works on the global page image.
TEST(ScoreLayout, BlockSizesAndRecordLayouts) {
  EXPECT_EQ(sizeof(ScoreWorkspace), 126090u);
  EXPECT_EQ(sizeof(ScoreRoot), 16708u);
  EXPECT_EQ(sizeof(ScorePartBlock), 7570u);
  EXPECT_EQ(sizeof(PageBlock), 430u);
  EXPECT_EQ(sizeof(SystemBlock), 596u);
  EXPECT_EQ(cur::kSize, 618u);
  EXPECT_EQ(offsetof(StaveEntry, wGap), 8u);
  EXPECT_EQ(offsetof(InstrumentEntry, wProgram), 40u);
  EXPECT_EQ(offsetof(InstrumentEntry, colour), 44u);
  EXPECT_EQ(offsetof(VoicePlaySettings, cTranspose), 9u);
}

class ScoreTreeTest : public ScoreTest {};

TEST_F(ScoreTreeTest, NewWorkspaceAndScoreRoot) {
  EXPECT_EQ(g_nPageDpi, 300);
  EXPECT_EQ(g_nDpiUnit, 4);
  EXPECT_EQ(g_nDpiSixth, 50);
  const BYTE* w = ws->raw;
  EXPECT_EQ(RdD(w, wsl::kOwnHandle) != 0, true);
  EXPECT_EQ(RdW(w, wsl::kJournalIdx), 0);
  EXPECT_EQ(RdW(w, wsl::kJournalIdx + 2), 1);
  EXPECT_EQ(RdW(w, wsl::kJournalIdx + 4), 1);
  EXPECT_EQ(RdW(w, wsl::kJournal + 2), UNDO_VERSION);
  EXPECT_EQ(RdS(w, wsl::kCopyVersions + 2), -1);
  EXPECT_EQ(GetCurrentScoreRoot(ws), score);
  // Every row starts at score level with all four signed index words at -1, so nothing is selected
  // below the score.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(GetCursorLevel(score, row), static_cast<DWORD>(LEVEL_SCORE));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RdS(CursorRow(score, row), cur::kIndex + 2 * i), -1);
  }
  // Building the string from a char pointer stops at the first zero byte, so this also proves a
  // terminator right after the 32nd P.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(score->raw + root::kPortString)), std::string(32, 'P'));
  EXPECT_EQ(score->raw[root::kSoloPort], 255);
  // 120 beats a minute, the sign saying that no tempo was given.
  EXPECT_EQ(RdS(score->raw, root::kTempo), -120);
  // The workspace and its current score stay locked for the life of the score.
  EXPECT_EQ(GlobalLockCount(RdD(w, wsl::kOwnHandle)), 1);
  EXPECT_EQ(GlobalLockCount(RdD(w, wsl::kVersionHandles + 4)), 1);
}

// The lookup goes from page to score part to score and takes the first format that is set, or null
// when there is none.
TEST_F(ScoreTreeTest, EffectivePageFormatFallsBack) {
  EXPECT_EQ(GetEffectivePageFormat(score, 0), nullptr);  // nothing set anywhere
  ST_PAGE scoreFormat{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  // The result 0 only says that no score part could be selected; the format is stored in the root
  // all the same, as the next check shows.
  ASSERT_EQ(SetPageFormat(score, 0, &scoreFormat), 0u);  // no score part to select afterwards
  EXPECT_EQ(GetEffectivePageFormat(score, 0)->nWidth, 2550);
  Build(1, 1, 1, 1);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_TRUE(SelectPage(score, 0, 0));
  // The page took a copy when it was made; clear it and the score part's format applies.
  GetPageFormat(score, 0)->nSet = 0;
  // A width unlike the other two shows which block answered.
  GetPageFormat(score, 0)->nWidth = 1;
  ST_PAGE* partFormat = reinterpret_cast<ST_PAGE*>(RowScorePart(score, 0) + spb::kPageFormat);
  partFormat->nWidth = 1234;
  // Comparing addresses proves that the lookup returns the score part's own block and not a copy,
  // so writing through the result would change the tree.
  EXPECT_EQ(GetEffectivePageFormat(score, 0), partFormat);
  SelectSystem(score, 0, 0);
  EXPECT_EQ(GetPageFormat(score, 0)->nWidth, 1);  // the page's own, set or not
}

TEST_F(ScoreTreeTest, SetPageFormatAtEachLevel) {
  Build(3, 2, 1, 1);
  ST_PAGE f{1, 4, 0, 3, 200, 4, 1700, 2200, 100, 100, 100, 100};
  // Setting a format at score level copies it to everything below and leaves row 0 on the first
  // score part; the low word of the result is the level reached.
  ASSERT_EQ(LOWORD(SetPageFormat(score, 0, &f)), LEVEL_SCOREPART);
  EXPECT_EQ(GetScorePartIndex(score, 0), 0u);
  int copies = std::memcmp(score->raw + root::kPageFormat, &f, sizeof f) == 0;
  // Row 1 does the walking so that row 0 stays where SetPageFormat left it, which the page
  // selection further down relies on.
  for (int a = 0; a < 3; ++a) {
    SelectScorePart(score, 1, a);
    copies += std::memcmp(RowScorePart(score, 1) + spb::kPageFormat, &f, sizeof f) == 0;
    for (int b = 0; b < 2; ++b) {
      SelectPage(score, 1, b);
      copies += std::memcmp(GetPageFormat(score, 1), &f, sizeof f) == 0;
    }
  }
  // One root, three score parts and 3 x 2 pages hold the same bytes, ten copies in all.
  EXPECT_EQ(copies, 1 + 3 + 6);
  ST_PAGE g = f;
  g.nWidth = 999;
  ASSERT_TRUE(SelectPage(score, 0, 1));
  ASSERT_TRUE(SelectSystem(score, 0, 0));
  EXPECT_EQ(SetPageFormat(score, 0, &g), 0u);  // system level: nothing copied
  EXPECT_EQ(GetPageFormat(score, 0)->nWidth, 1700);
  ReleaseSystem(score, 0);
  // With the system released, row 0 is at page level, where the format goes to that page alone and
  // the row does not move down.
  EXPECT_EQ(SetPageFormat(score, 0, &g), 1u);
  EXPECT_EQ(GetPageFormat(score, 0)->nWidth, 999);
  ReleasePage(score, 0);
  EXPECT_EQ(LOWORD(SetPageFormat(score, 0, &g)), LEVEL_PAGE);
  EXPECT_EQ(GetPageIndex(score, 0), 0u);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(ScoreTreeTest, PointerGettersAboveTheirLevel) {
  Build(1, 2, 1, 1);
  EXPECT_EQ(GetStaveList(score, 0), nullptr);
  EXPECT_EQ(GetEffectiveStaveList(score, 0), nullptr);
  // Both stave list getters report misuse besides returning null, one report each.
  EXPECT_EQ(MisuseReports(), 2);
  EXPECT_EQ(GetSystemRect(score, 0), nullptr);
  EXPECT_EQ(GetStaveRect(score, 0), nullptr);
  EXPECT_EQ(GetStaveHeader(score, 0), nullptr);
  EXPECT_EQ(GetPageImagePath(score, 0), nullptr);
  EXPECT_EQ(GetPageImageNumber(score, 0), 0);
  EXPECT_FALSE(IsFirstPage(score, 0));
  Go(0, 0, 0, 0, 0);
  EXPECT_TRUE(IsFirstPage(score, 0));
  EXPECT_FALSE(IsLastPage(score, 0));
  // The header begins two bytes into the stave block.
  EXPECT_EQ(GetStaveHeader(score, 0), RowStave(score, 0) + 2);
  SelectPage(score, 0, 1);
  EXPECT_TRUE(IsLastPage(score, 0));
}

TEST_F(ScoreTreeTest, AllocationFailureShowsTheMessageAndFails) {
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Can't allocate memory for score header buffer", IDYES);
  // Armed only now, after the fixture has built the workspace and score, so that the allocation
  // that fails is one made by the insertion.
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(InsertScorePart(ws, score, 0, "t", "n"), 0u);
  EXPECT_EQ(GetScorePartCount(score), 0u);
  EXPECT_TRUE(agent.AllAnswered());
  ASSERT_FALSE(agent.Asked().empty());
}

// The cases fill this by position, so the order of the fields must match the tables.
struct RectCase {
  const char* what;
  CShortRect a, b;
  int overlapX, overlapY, touch, intersect, unite;
};

// Overlap and touch count a shared edge while intersection needs common area: with a right edge
// and a left edge both at 10, the first two give 1 and the last 0. An empty operand fails both
// overlap tests, even in y where 5 to 9 lies within 0 to 10, yet still counts as touching.
TEST(ShortRect, Predicates) {
  const RectCase cases[] = {
      {"touching in x", {0, 0, 10, 10}, {10, 0, 20, 10}, 1, 1, 1, 0, 1},
      {"apart in x", {0, 0, 10, 10}, {11, 0, 20, 10}, 0, 1, 0, 0, 1},
      {"inside", {0, 0, 10, 10}, {2, 2, 4, 4}, 1, 1, 1, 1, 1},
      {"empty operand", {0, 0, 10, 10}, {5, 5, 5, 9}, 0, 0, 1, 0, 0},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RectsOverlapX(&c.a, &c.b), c.overlapX);
    EXPECT_EQ(RectsOverlapY(&c.a, &c.b), c.overlapY);
    EXPECT_EQ(ShortRectsTouch(&c.a, &c.b), c.touch);
    CShortRect out{7, 7, 7, 7};
    EXPECT_EQ(IntersectShortRect(&out, &c.a, &c.b), c.intersect);
    // The 7s are a marker: no case has that coordinate, so a refused union that wrote its result
    // would show.
    CShortRect u{7, 7, 7, 7};
    EXPECT_EQ(UnionShortRect(&u, &c.a, &c.b), c.unite);
    if (!c.unite) {
      EXPECT_EQ(u.left, 7);  // untouched
    }
  }
  CShortRect r{0, 0, 10, 10};
  EXPECT_TRUE(PtInShortRect(&r, {0, 0}));
  // Right and bottom edges are exclusive, so x = 10 is already outside.
  EXPECT_FALSE(PtInShortRect(&r, {10, 5}));
  EXPECT_FALSE(PtInShortRect(&r, {5, 10}));
  CShortRect e;
  e.SetEmpty();
  // The emptied rectangle adds nothing to the union; had it counted as a point at the origin, left
  // would be 0 instead of 3.
  e.Union(CShortRect{3, 4, 5, 6});
  EXPECT_EQ(e.left, 3);
  EXPECT_EQ(e.bottom, 6);
  // The spare 21 - 10 = 11 is halved to 5 with the remainder dropped, giving 5 to 15.
  CShortRect outer{0, 0, 21, 21}, inner{0, 0, 10, 10};
  ASSERT_TRUE(CenterShortRect(&outer, &inner));
  EXPECT_EQ(inner.left, 5);
  EXPECT_EQ(inner.top, 5);
  EXPECT_EQ(inner.right, 15);
  EXPECT_EQ(inner.bottom, 15);
  CShortRect big{0, 0, 30, 5};
  // A width of 30 does not fit into 21, and one side too large is enough for refusal.
  EXPECT_FALSE(CenterShortRect(&outer, &big));
  CShortRect n{10, 10, 0, 0};
  n.Normalize();
  EXPECT_EQ(n.left, 0);
  EXPECT_EQ(n.right, 10);
  EXPECT_TRUE(RangesOverlap(0, 10, 9, 20));
  EXPECT_FALSE(RangesOverlap(0, 10, 11, 20));
}

TEST(ShortRect, PageClipping) {
  // There is no fixture here to reset the globals, so the test does it before writing to the page
  // image.
  ResetScoreGlobalsForTests();
  g_pPageImage->nWidth = 100;
  g_pPageImage->nHeight = 200;
  g_pPageImage->nBytesPerRow = 16;
  CShortRect r{-5, 10, 50, 60}, out{};
  ASSERT_TRUE(ClipRectToPage(&out, &r));
  EXPECT_EQ(out.left, 0);
  EXPECT_FALSE(IsRectInPage(&r));
  CShortRect in{10, 10, 20, 20};
  EXPECT_TRUE(IsRectInPage(&in));
  EXPECT_TRUE(InflateRectInPage(&in, 5, 5));
  EXPECT_EQ(in.left, 5);
  // Left would go from 5 to -5, so the call returns false, but the rectangle is still changed and
  // held at the page edge; a caller can't count on its old value after a failure.
  EXPECT_FALSE(InflateRectInPage(&in, 10, 0));
  EXPECT_EQ(in.left, 0);
}
