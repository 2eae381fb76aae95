// Barline detection on painted pages and on hand-built stave geometry: the list layout, the run table, the
// system passes over the lists, the brace shape test, and the limits of the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "pageinput/barlines.h"
#include "pageinput/long_runs.h"
#include "pageinput/stave_geom.h"
#include "pageinput/systems.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

using kelvo::pages::DrawStave;
using kelvo::pages::DrawStroke;
using kelvo::pages::MakePage;
using kelvo::pages::Page;
using kelvo::pages::StaveDrawing;

BarlineCand Bar(int x, int w = 3, short flags = kBarThin) {
  return BarlineCand{static_cast<short>(x), 100, static_cast<short>(x + w), 200, flags};
}

TEST(BarlineListTest, HeaderCountsEntriesPlusOneAndTheListStaysWithinItsEntries) {
  std::vector<BYTE> buffer(kBarlineBufferBytes, 0);
  BarlineList* list = BarlineListAt(buffer.data(), 3);
  ASSERT_EQ(reinterpret_cast<BYTE*>(list), buffer.data() + 3 * kBarlineListBytes);
  EXPECT_EQ(BarlineListAt(buffer.data(), kMaxStavesOnPage), nullptr);
  EXPECT_EQ(BarlineListAt(nullptr, 0), nullptr);
  // A zeroed list is empty: 0 reads as 1.
  EXPECT_EQ(list->Next(), 1);
  EXPECT_TRUE(list->Empty());
  ASSERT_TRUE(list->Append(Bar(10)));
  ASSERT_TRUE(list->Append(Bar(30)));
  short next = 0;
  std::memcpy(&next, buffer.data() + 3 * kBarlineListBytes + kBarlineNextOffset, 2);
  EXPECT_EQ(next, 3) << "short 0 holds the entries plus one";
  BarlineCand second{};
  std::memcpy(&second, buffer.data() + 3 * kBarlineListBytes + 2 * sizeof(BarlineCand), sizeof second);
  EXPECT_EQ(second.xLeft, 30) << "entry i lies at 10 * i bytes";
  ASSERT_TRUE(list->Insert(2, Bar(20)));
  EXPECT_EQ(list->Entry(2).xLeft, 20);
  EXPECT_EQ(list->Entry(3).xLeft, 30);
  list->Entry(1).wFlags = 0;
  list->RemoveRejected();
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Entry(1).xLeft, 20);
  list->Remove(1);
  EXPECT_EQ(list->Entry(1).xLeft, 30);
  list->Remove(5);  // no such entry: nothing changes
  EXPECT_EQ(list->Count(), 1);
  // Filled to its 149 entries it refuses more and an insertion loses the last entry, never the next list.
  list->Clear();
  for (int i = 0; i < kMaxBarlineEntries; ++i) ASSERT_TRUE(list->Append(Bar(i)));
  EXPECT_FALSE(list->Append(Bar(999)));
  EXPECT_TRUE(list->Insert(1, Bar(-5)));
  EXPECT_EQ(list->Count(), kMaxBarlineEntries);
  EXPECT_EQ(list->Entry(kMaxBarlineEntries).xLeft, kMaxBarlineEntries - 2);
  EXPECT_EQ(BarlineListAt(buffer.data(), 4)->Next(), 1) << "the next stave's list is untouched";
}

class BarlinesTest : public kelvo::testing::PageTest {
 protected:
  // A stave of the page geometry by hand: three level nodes from left to right, lines interline apart.
  static void SetStave(int i, int left, int right, int top, int interline) {
    StaveGeom& st = g_pStaveGeom->aStave[i];
    std::memset(&st, 0, sizeof st);
    st[SG_INTERLINE] = interline;
    st[SG_LEFT_X] = left;
    st[SG_RIGHT_X] = right;
    st[SG_NODE_COUNT] = 3;
    for (int k = 0; k < 3; ++k) {
      int* n = st.Node(k);
      n[0] = left + (right - left) * k / 2;
      for (int l = 0; l < 5; ++l) n[1 + l] = top + l * interline;
    }
  }
  static void Join(int upper) {
    g_pStaveGeom->aStave[upper][SG_SYSTEM_JOIN] |= kJoinNext;
    g_pStaveGeom->aStave[upper + 1][SG_SYSTEM_JOIN] |= kJoinPrevious;
  }
  static void Fill(int stave, std::vector<int> xs) {
    BarlineList* list = PageBarlineList(stave);
    list->Clear();
    for (int x : xs) list->Append(Bar(x));
  }
  static std::vector<int> Xs(int stave) {
    std::vector<int> v;
    const BarlineList* list = PageBarlineList(stave);
    for (int c = 1; c < list->Next(); ++c) v.push_back(list->Entry(c).xLeft);
    return v;
  }
};

TEST_F(BarlinesTest, ProfileRunsPassOverTheColumnAfterEachAndStopAt99) {
  Encode(MakePage(64, 64, 300));
  std::vector<short> profile(400, 0);
  const short rc[4] = {100, 0, 500, 10};
  for (int i = 10; i < 14; ++i) profile[i] = 9;
  for (int i = 20; i < 22; ++i) profile[i] = 9;
  EXPECT_EQ(FindProfileRuns(5, rc, profile.data()), 4);
  EXPECT_EQ(g_RunTable[1], 0);
  EXPECT_EQ(g_RunTable[2], 110);
  EXPECT_EQ(g_RunTable[3], 4);
  EXPECT_EQ(g_RunTable[4], 120);
  EXPECT_EQ(g_RunTable[5], 2);
  // 150 runs of one column: only 99 fit the table.
  std::fill(profile.begin(), profile.end(), 0);
  for (int i = 0; i < 300; i += 2) profile[i] = 9;
  EXPECT_EQ(FindProfileRuns(5, rc, profile.data()), 198);
}

TEST_F(BarlinesTest, ColumnsFoundOnTooFewStavesGoAndThoseOnMostAreFilledIn) {
  Encode(MakePage(2000, 1200, 300));  // U = 4: tol 5U = 20 for four staves
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 4;
  for (int i = 0; i < 4; ++i) SetStave(i, 100, 1800, 100 + 250 * i, 20);
  for (int i = 0; i < 3; ++i) Join(i);
  Fill(0, {300, 600, 900});
  Fill(1, {302, 900});  // misses 600
  Fill(2, {298, 603, 899});
  Fill(3, {301, 597, 750, 902});  // 750 only here
  AlignSystemBarlineLists(nullptr, 0, &a, g_pPageBarlines);
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(Xs(s).size(), 3u);
    EXPECT_NEAR(Xs(s)[2], 900, 2);
    EXPECT_NEAR(Xs(s)[1], 600, 3);
  }
  EXPECT_EQ(Xs(1)[1], 597) << "filled in at the smallest x";
  EXPECT_EQ(PageBarlineList(1)->Entry(2).xRight, 597 + g_nDpiUnit) << "one unit wide";
  // A two-stave system keeps a column only when both staves have it.
  a.nCount = 2;
  a.aStave[1][SG_SYSTEM_JOIN] = kJoinPrevious;
  Fill(0, {300, 600});
  Fill(1, {300});
  AlignSystemBarlineLists(nullptr, 0, &a, g_pPageBarlines);
  EXPECT_EQ(Xs(0), std::vector<int>({300}));
  EXPECT_EQ(Xs(1), std::vector<int>({300}));
  // Systems as the score holds them override the join words: two lone staves keep their own lists.
  Fill(0, {300, 600});
  Fill(1, {300});
  const short sizes[2] = {1, 1};
  AlignSystemBarlineLists(sizes, 2, &a, g_pPageBarlines);
  EXPECT_EQ(Xs(0).size(), 2u);
}

TEST_F(BarlinesTest, TheKindMostStavesShowIsGivenToTheColumn) {
  Encode(MakePage(2000, 1200, 300));
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 3;
  for (int i = 0; i < 3; ++i) SetStave(i, 100, 1800, 100 + 250 * i, 20);
  Join(0);
  Join(1);
  Fill(0, {300});
  Fill(1, {300});
  Fill(2, {300});
  PageBarlineList(0)->Entry(1).wFlags = kBarThin | kBarEndingBegins;
  PageBarlineList(1)->Entry(1).wFlags = kBarAccepted;
  PageBarlineList(2)->Entry(1).wFlags = kBarAccepted;
  AlignSystemBarlineLists(nullptr, 0, &a, g_pPageBarlines);
  // Bits 0x04, 0x08, 0x40 and 0x80 are kept; the others become the column's most frequent value.
  EXPECT_EQ(PageBarlineList(0)->Entry(1).wFlags, kBarEndingBegins | kBarAccepted);
  EXPECT_EQ(PageBarlineList(1)->Entry(1).wFlags, kBarAccepted);
}

TEST_F(BarlinesTest, WidthPassSplitsThinFromThickByTheMajorityAndRevivesRejectedEntries) {
  Encode(MakePage(2000, 1200, 300));  // U = 4
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 3;
  for (int i = 0; i < 3; ++i) SetStave(i, 100, 1800, 100 + 250 * i, 20);
  for (int s = 0; s < 3; ++s) {
    BarlineList* l = PageBarlineList(s);
    l->Clear();
    l->Append(Bar(300, 3, kBarAccepted));
    l->Append(Bar(600, 3, kBarThick | kBarEndingEnds));  // said thick, but 3 wide on every stave
    l->Append(Bar(900, s == 2 ? 3 : 9, kBarAccepted));   // wide on two of three
  }
  PageBarlineList(1)->Entry(1).wFlags = 0;
  ClassifySystemBarlineWidths(0, 3);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(PageBarlineList(s)->Entry(1).wFlags, kBarThin) << "revived";
    EXPECT_EQ(PageBarlineList(s)->Entry(2).wFlags, kBarThin | kBarEndingEnds) << "ending bits survive";
    EXPECT_EQ(PageBarlineList(s)->Entry(3).wFlags, kBarThick);
  }
  // Widths that hardly differ are all thin.
  for (int s = 0; s < 3; ++s) PageBarlineList(s)->Entry(3).xRight = static_cast<short>(900 + 4);
  ClassifySystemBarlineWidths(0, 3);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(PageBarlineList(s)->Entry(3).wFlags, kBarThin);
}

TEST_F(BarlinesTest, MergedGapBarlinesStayWithinTheList) {
  Encode(MakePage(4000, 1200, 300));
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 3;
  for (int i = 0; i < 3; ++i) SetStave(i, 100, 3900, 100 + 250 * i, 20);
  Join(0);
  Join(1);
  // Two gap lists of 149 barlines each, interleaved: 298 distinct positions for one merged list.
  for (int s = 1; s < 3; ++s) {
    BarlineList* l = SpaceBarlineList(s);
    l->Clear();
    for (int i = 0; i < kMaxBarlineEntries; ++i) l->Append(Bar(200 + 24 * i + 12 * (s - 1), 3, 2));
  }
  BarlineList* next = SpaceBarlineList(3);
  next->Clear();
  MergeSystemGapBarlines();
  EXPECT_EQ(SpaceBarlineList(0)->Count(), kMaxBarlineEntries);
  EXPECT_EQ(next->Next(), 1) << "the next stave's list is untouched";
  // Merged in x order, widened, and set to the first stave's top.
  EXPECT_LT(SpaceBarlineList(0)->Entry(1).xLeft, SpaceBarlineList(0)->Entry(2).xLeft);
  EXPECT_EQ(SpaceBarlineList(0)->Entry(1).yTop, 100 - g_nDpiUnit);
  EXPECT_EQ(SpaceBarlineList(0)->Entry(1).wFlags, kBarThick);
}

TEST_F(BarlinesTest, MergedBarlinesCloserThanEightUnitsArePushedApart) {
  Encode(MakePage(2000, 1200, 300));  // U = 4
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 2;
  SetStave(0, 100, 1800, 100, 20);
  SetStave(1, 106, 1800, 350, 20);  // starts 6 further right (below 2U: aligned by the end offsets)
  Join(0);
  BarlineList* l = SpaceBarlineList(1);
  l->Clear();
  l->Append(Bar(500));
  l->Append(Bar(520));
  MergeSystemGapBarlines();
  const BarlineList* m = SpaceBarlineList(0);
  ASSERT_EQ(m->Count(), 2);
  EXPECT_EQ(PageBarlineList(0)->Next(), 1);
  EXPECT_EQ(a.aStave[0][SG_ALIGN_MODE], 2);
  // The projections' corrections at 500 and 520 are -4 (6 x 1,300 / 1,694 and 6 x 1,280 / 1,694, truncated):
  // each entry is widened by 4 on both sides; the earlier of the two, 20 apart, moves left by U.
  EXPECT_EQ(m->Entry(1).xLeft, 500 - 4 - g_nDpiUnit);
  EXPECT_EQ(m->Entry(2).xLeft, 520 - 4);
  EXPECT_EQ(m->Entry(2).xRight, 523 + 4);
}

TEST_F(BarlinesTest, BraceShapeIsACurveNotAStraightStroke) {
  Encode(MakePage(64, 64, 300));
  const short rc[4] = {0, 0, 40, 60};
  std::vector<short> straight(70, 0), curve(70, 0);
  for (int j = 1; j <= 50; ++j) {
    straight[j] = 5;
    curve[j] = static_cast<short>(22 - 0.6 * j + 0.008 * j * j + 0.5);
  }
  EXPECT_EQ(TestBraceStave(rc, straight.data()), 0);
  EXPECT_EQ(TestBraceGap(rc, straight.data()), 0);
  EXPECT_EQ(TestBraceStave(rc, curve.data()), 1);
  EXPECT_EQ(TestBraceGap(rc, curve.data()), 1);
}

TEST_F(BarlinesTest, MarginRunsAreStoredFromTheTableEnd) {
  Encode(MakePage(64, 64, 300));
  const short rc[4] = {100, 0, 140, 40};
  std::vector<short> p(40, 0);
  for (int i = 30; i < 33; ++i) p[i] = 40;  // a stroke at columns 130..132
  for (int i = 10; i < 12; ++i) p[i] = 40;  // another at 110..111
  short table[10] = {};
  short count = 10;
  FindMarginRuns(table, p.data(), &count, rc, 139, 35);
  ASSERT_LE(count, 6);
  // Each end moves out over its shoulder: one column beyond the stroke on this sharp-edged profile.
  EXPECT_EQ(table[9], 133);
  EXPECT_EQ(table[8], 129);
  EXPECT_EQ(table[7], 112);
  EXPECT_EQ(table[6], 109);
  EXPECT_EQ(count % 2, 0) << "pairs";
}

// The system pass joins two staves by a barline at their right ends only when barline detection's column test
// confirms the column: the engraved piano page is joined through TestGapColumn, and not with a test that refuses.
TEST_F(BarlinesTest, TheSystemPassConfirmsBarlinesThroughBarlineDetection) {
  const Page page = kelvo::pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/two-staves-300.pbm");
  static int calls;
  calls = 0;
  auto refuse = [](StaveGeom*, const short*, short) -> short {
    ++calls;
    return 0;
  };
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed ? "TestGapColumn" : "a test that refuses");
    SystemBarlineHooks previous{};
    if (!confirmed) previous = SetSystemBarlineHooks(SystemBarlineHooks{refuse});
    Encode(page);
    ASSERT_EQ(GetStaves(), 1);
    if (!confirmed) SetSystemBarlineHooks(previous);
    ASSERT_EQ(g_pStaveGeom->nCount, 4);
    EXPECT_EQ(g_pStaveGeom->aStave[0][SG_BARLINE_JOIN], confirmed ? kJoinNext : 0);
    EXPECT_EQ(g_pStaveGeom->aStave[1][SG_BARLINE_JOIN], confirmed ? kJoinPrevious : 0);
  }
  EXPECT_GT(calls, 0);
}

// At 150 dpi a bar whose ending hook reaches close to the stave is taken by the main route; between close runs
// it survives the low-resolution tests as a thin line, with the hook's "begins" bit on a stave that starts its
// system, as at high resolution, and without it on a lower stave of a system.
TEST_F(BarlinesTest, LowResolutionBarKeepsItsEndingHooks) {
  Page page = MakePage(1100, 300, 150);
  StaveDrawing drawing;
  drawing.left = 100;
  drawing.right = 1000;
  drawing.top = 120;
  drawing.interline = 10;
  drawing.thickness = 2;
  DrawStave(page, drawing);
  DrawStroke(page, 400, 1, 119, 162);              // the bar
  kelvo::pages::FillRect(page, 400, 90, 700, 92);  // an ending's line running right ...
  DrawStroke(page, 400, 1, 90, 114);               // ... and its hook down to 5 rows above the stave
  Encode(page);
  ASSERT_EQ(GetStaves(), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 1);
  ASSERT_EQ(GetBarlines(), 1);
  StaveGeom& st = g_pStaveGeom->aStave[0];
  const short w = static_cast<short>((st[SG_LINE_BLACK] >> 3) + st[SG_INTERLINE]);
  struct Case {
    int systemJoin;
    bool single;
    short kind;
  } cases[] = {{0, true, kBarThin | kBarEndingBegins},
               {kJoinNext, false, kBarThin | kBarEndingBegins},
               {kJoinPrevious, false, kBarThin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "system join " << c.systemJoin);
    st[SG_SYSTEM_JOIN] = c.systemJoin;
    SetCurrentStave(g_pStaveGeom, 0);
    // Runs close on both sides keep the bar's window three columns wide.
    const short runs[] = {6, 0, 396, 3, 400, 1, 402, 1};
    std::copy(std::begin(runs), std::end(runs), g_RunTable);
    BarlineCand entry{};
    const short kind = c.single ? VerifySingleStaveBarline(4, 2, w, &entry) : VerifyStaveBarline(4, 2, w, &entry);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(entry.xLeft, 399);
    EXPECT_EQ(entry.xRight, 402);
  }
}

// Ending hooks above the second of two staves (300 dpi, U = 4: the hook window of the bar at x 600 spans rows 288
// to 412). A hook hanging from a line in the window is an ending; a stem of the upper stave that runs down from its
// middle line into the window is not, although the upper stave's line at its top runs far to both sides.
TEST_F(BarlinesTest, EndingHooksAreLookedForInsideTheWindowOnly) {
  struct Case {
    const char* name;
    bool stem;
    short hooks;
  } cases[] = {{"an ending's line and hook", false, kBarEndingBegins}, {"a stem of the stave above", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = MakePage(1200, 700, 300);
    StaveDrawing drawing;
    drawing.left = 100;
    drawing.right = 1100;
    drawing.interline = 20;
    drawing.thickness = 3;
    drawing.top = 200;
    DrawStave(page, drawing);
    drawing.top = 420;
    DrawStave(page, drawing);
    DrawStroke(page, 600, 3, 420, 501);  // the bar
    if (c.stem) {
      DrawStroke(page, 608, 3, 240, 300);
    } else {
      kelvo::pages::FillRect(page, 605, 340, 900, 343);
      DrawStroke(page, 605, 3, 340, 400);
    }
    Encode(page);
    ASSERT_EQ(GetStaves(), 1);
    ASSERT_EQ(g_pStaveGeom->nCount, 2);
    const BarlineCand bar{600, 416, 603, 505, kBarThin};
    EXPECT_EQ(FindEndingHooks(bar, 1), c.hooks);
  }
}

// Repeat dots on a painted 300-dpi stave (U = 4, interline 20): a pair of lines at x 500 and, beside the pair's
// right line, marks in the staff spaces. Dots in spaces 2 and 3 and nothing in 1 and 4 make a repeat.
class RepeatDotsTest : public BarlinesTest {
 protected:
  static constexpr int kTop = 200, kInterline = 20;
  // Centre row of staff space k (1 .. 4).
  static int SpaceY(int k) { return kTop + (k - 1) * kInterline + kInterline / 2; }
  static void Disc(Page& page, int cx, int cy, int r) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) page.Set(x, y);
  }
  // Paints the stave and the pair (left line [500, 500 + leftWidth), right line [rightX, rightX + 3)), lets mark
  // draw beside it, analyses the staves and line-black values and looks for dots right of the right line.
  template <typename Mark>
  short DotsRightOfPair(int leftWidth, int rightX, int kind, Mark mark) {
    Page page = MakePage(1200, 450, 300);
    StaveDrawing drawing;
    drawing.left = 200;
    drawing.right = 1000;
    drawing.top = kTop;
    drawing.interline = kInterline;
    DrawStave(page, drawing);
    DrawStroke(page, 500, leftWidth, kTop - 1, kTop + 4 * kInterline + 2);
    DrawStroke(page, rightX, 3, kTop - 1, kTop + 4 * kInterline + 2);
    mark(page, rightX + 3 + 2);  // x0: two columns (U / 2) right of the line
    Encode(page);
    EXPECT_EQ(GetStaves(), 1);
    EXPECT_EQ(g_pStaveGeom->nCount, 1);
    EXPECT_EQ(GetBarlines(), 1);
    BarlineCand left{500, kTop - 4, static_cast<short>(500 + leftWidth), kTop + 84, kBarThick};
    BarlineCand right{static_cast<short>(rightX), kTop - 4, static_cast<short>(rightX + 3), kTop + 84, kBarThin};
    if (kind == kBarThin) left.wFlags = kBarThin;
    FindRepeatDots(0, &right, +1, kind, left);
    return static_cast<short>(right.wFlags & kBarRepeatDots);
  }
};

// Beside a pair whose lines lie more than 3U apart the strip is 5U wide: dots 17 to 25 columns out are seen there,
// not in a strip of 4U (which the right line's own width of 3 would give).
TEST_F(RepeatDotsTest, StripIsWiderBesideAPairFarApart) {
  auto farDots = [](Page& page, int x0) {
    Disc(page, x0 + 21, SpaceY(2), 4);
    Disc(page, x0 + 21, SpaceY(3), 4);
  };
  EXPECT_EQ(DotsRightOfPair(10, 518, 6, farDots), kBarRepeatDots) << "thick-thin, 18 apart";
  auto nearDots = [](Page& page, int x0) {
    Disc(page, x0 + 8, SpaceY(2), 4);
    Disc(page, x0 + 8, SpaceY(3), 4);
  };
  EXPECT_EQ(DotsRightOfPair(10, 518, 6, nearDots), kBarRepeatDots);
  auto noDots = [](Page&, int) {};
  EXPECT_EQ(DotsRightOfPair(10, 518, 6, noDots), 0);
}

// Right of a thin line a filled block in both middle spaces is no pair of dots; a block in one space beside a dot
// in the other is judged by the dot tests alone.
TEST_F(RepeatDotsTest, FilledBlockInBothMiddleSpacesIsNoDots) {
  auto blockIn = [](std::vector<int> spaces) {
    return [spaces](Page& page, int x0) {
      for (int k : spaces) kelvo::pages::FillRect(page, x0 + 4, SpaceY(k) - 8, x0 + 40, SpaceY(k) + 8);
      for (int k : {2, 3})
        if (std::find(spaces.begin(), spaces.end(), k) == spaces.end()) Disc(page, x0 + 8, SpaceY(k), 3);
    };
  };
  EXPECT_EQ(DotsRightOfPair(3, 512, kBarThin, blockIn({2, 3})), 0);
  EXPECT_EQ(DotsRightOfPair(3, 512, kBarThin, blockIn({2})), kBarRepeatDots);
  EXPECT_EQ(DotsRightOfPair(3, 512, kBarThin, blockIn({})), kBarRepeatDots) << "two dots";
}

// Two staves joined by their start line, with a full-height stroke in the gap left of it: one whose left margin
// slopes like a brace's is taken for the gap's brace and not for a bracket as well; one with straight sides is a
// bracket.
TEST_F(BarlinesTest, GapRunTakenForABraceIsNoBracket) {
  for (bool sloped : {true, false}) {
    SCOPED_TRACE(sloped ? "sloped margin" : "straight stroke");
    Page page = MakePage(1200, 700, 300);
    for (int top : {200, 400}) {
      StaveDrawing drawing;
      drawing.left = 200;
      drawing.right = 1000;
      drawing.top = top;
      drawing.interline = 20;
      DrawStave(page, drawing);
    }
    DrawStroke(page, 200, 3, 199, 482);  // the system's start line
    DrawStroke(page, 996, 3, 199, 482);  // and its last barline
    // Columns 173 .. 189 of the gap: full height at the right, and with the sloped margin nothing 17 columns left.
    for (int x = 173; x < 190; ++x) DrawStroke(page, x, 1, sloped ? 400 - (x - 172) * 118 / 17 : 282, 400);
    Encode(page);
    ASSERT_EQ(GetStaves(), 1);
    ASSERT_EQ(g_pStaveGeom->nCount, 2);
    ASSERT_EQ(g_pStaveGeom->aStave[1][SG_SYSTEM_JOIN] & kJoinPrevious, kJoinPrevious);
    ASSERT_EQ(GetBarlines(), 1);
    EXPECT_EQ(g_pStaveGeom->aStave[0][SG_BRACKET_JOIN], sloped ? 0 : kJoinNext);
    EXPECT_EQ(g_pStaveGeom->aStave[1][SG_BRACKET_JOIN], sloped ? 0 : kJoinPrevious);
    ReleasePageBuffers();
  }
}

// A voice stave above a piano pair, all three joined by the start line: the piano's barlines run through its gap,
// the voice's stand in its own stave, so the system route projects them into the voice, which has no barline join,
// and verifies each there. A clean bar passes; one running on above the stave fails the white-row test (0xFFFF);
// at high resolution one with a block against its right side fails the side strips (0).
TEST_F(BarlinesTest, ProjectedBarlinesAreVerifiedOnAStaveWithoutBarlineJoin) {
  for (int dpi : {300, 150}) {
    SCOPED_TRACE(::testing::Message() << dpi << " dpi");
    auto S = [dpi](int v) { return v * dpi / 300; };
    const int th = std::max(2, S(3));
    Page page = MakePage(S(1200), S(800), dpi);
    for (int top : {150, 350, 550}) {
      StaveDrawing drawing;
      drawing.left = S(200);
      drawing.right = S(1000);
      drawing.top = S(top);
      drawing.interline = 20.0 * dpi / 300;
      drawing.thickness = th;
      DrawStave(page, drawing);
    }
    DrawStroke(page, S(200), th, S(149), S(632));  // the start line through the system
    for (int x : {500, 700, 850, 996}) {
      DrawStroke(page, S(x), th, S(x == 700 ? 100 : 149), S(232));  // the voice's bars; the one at 700 runs on
      DrawStroke(page, S(x), th, S(349), S(632));                   // the piano's, through its gap
    }
    kelvo::pages::FillRect(page, S(853), S(165), S(875), S(215));  // a block against the voice's bar at 850
    Encode(page);
    ASSERT_EQ(GetStaves(), 1);
    ASSERT_EQ(g_pStaveGeom->nCount, 3);
    ASSERT_EQ(GetBarlines(), 1);
    const StaveGeom& voice = g_pStaveGeom->aStave[0];
    ASSERT_EQ(voice[SG_BARLINE_JOIN], 0);
    ASSERT_EQ(g_pStaveGeom->aStave[2][SG_GAP_BARLINE_JOIN] & kJoinPrevious, kJoinPrevious);
    EXPECT_EQ(voice[SG_GAP_BARLINE_JOIN] & 2, 2) << "the voice's barlines come from the system route";
    EXPECT_EQ(Xs(0).size(), 5u);
    auto bar = [&](int x) {
      SetCurrentStave(g_pStaveGeom, 0);
      int y[6] = {S(x), 0, 0, 0, 0, 0};
      GetStaveLinesAt(y);
      const short u = g_nDpiUnit;
      return BarlineCand{static_cast<short>(S(x)), static_cast<short>(y[1] - u), static_cast<short>(S(x) + th),
                         static_cast<short>(y[5] + u), kBarThin};
    };
    EXPECT_EQ(VerifyProjectedBarline(0, bar(500)), 1);
    EXPECT_EQ(VerifyProjectedBarline(0, bar(700)), static_cast<short>(0xFFFF));
    if (dpi > 192) {
      EXPECT_EQ(TestProjectedBarSides(0, bar(500)), 1);
      EXPECT_EQ(TestProjectedBarSides(0, bar(850)), 0);
      EXPECT_EQ(VerifyProjectedBarline(0, bar(850)), 0);
    } else {
      EXPECT_EQ(VerifyProjectedBarline(0, bar(850)), 1) << "the side strips are a high-resolution test";
    }
    ReleasePageBuffers();
  }
}

TEST_F(BarlinesTest, ProfileBufferFailureShowsItsMessage) {
  Encode(MakePage(200, 200, 300));
  g_pStaveGeom->nCount = 0;
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Get barlines: Not enough memory");
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(GetBarlines(), 0);
  EXPECT_TRUE(agent.AllAnswered());
  EXPECT_EQ(agent.Asked().at(0).caption, "ERROR");
}

// A stave band just under 2,000 rows is measured; its histogram reaches index 8 + height, past 2,000 shorts.
// Joined staves far apart make a gap window taller than 2,000 rows for the bracket and brace traces.
TEST_F(BarlinesTest, TallBandsAndGapsStayWithinTheirBuffers) {
  Encode(MakePage(400, 5200, 300));
  StaveGeomArray& a = *g_pStaveGeom;
  a.nCount = 2;
  SetStave(0, 100, 380, 10, 497);  // band: 4 x 497 + 2U = 1,996 rows
  SetStave(1, 100, 380, 4500, 20);
  Join(0);
  EXPECT_EQ(GetBarlines(), 1);
  EXPECT_GT(a.aStave[0][SG_LINE_BLACK], 0);
}

// A lone stave drawn with a start line, two thin barlines and a final thin-thick pair, and a stroke left of it.
TEST_F(BarlinesTest, LoneStaveBarlinesAreFoundWithTheirKinds) {
  Page page = MakePage(1600, 500, 300);
  StaveDrawing drawing;
  drawing.left = 200;
  drawing.right = 1400;
  drawing.top = 200;
  drawing.interline = 20;
  drawing.thickness = 3;
  DrawStave(page, drawing);
  const int top = 199, bottom = 282;
  DrawStroke(page, 200, 3, top, bottom);
  DrawStroke(page, 560, 3, top, bottom);
  DrawStroke(page, 900, 3, top, bottom);
  DrawStroke(page, 1380, 3, top, bottom);
  DrawStroke(page, 1390, 10, top, bottom);
  DrawStroke(page, 150, 6, 150, 330);  // a stroke standing left of the stave
  Encode(page);
  ASSERT_GT(GetStaves(), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 1);
  ASSERT_EQ(GetBarlines(), 1);
  const BarlineList* l = PageBarlineList(0);
  ASSERT_EQ(l->Count(), 5) << ::testing::PrintToString(Xs(0));
  const int want[5] = {200, 560, 900, 1380, 1390};
  for (int c = 1; c <= 5; ++c) EXPECT_NEAR(l->Entry(c).xLeft, want[c - 1], g_nDpiUnit) << c;
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(l->Entry(c).wFlags & kBarWidthBits, kBarThin) << c;
  EXPECT_EQ(l->Entry(5).wFlags & kBarWidthBits, kBarThick);
  EXPECT_EQ(l->Entry(4).wFlags & kBarRepeatDots, 0);
}

// A filled note head: the ellipse inside [l, l + w) x [t, t + h).
void FillHead(Page& page, int l, int t, int w, int h) {
  const double cx = l + (w - 1) / 2.0, cy = t + (h - 1) / 2.0, rx = w / 2.0, ry = h / 2.0;
  for (int y = t; y < t + h; ++y)
    for (int x = l; x < l + w; ++x)
      if ((x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1.0) page.Set(x, y);
}

// A stave-high line beside which a note head stands is a chord's stem, whichever end and side the heads take; a
// barline that a slur crosses or that stands a space from a note stays a barline.
TEST_F(BarlinesTest, AStaveHighStemWithItsHeadIsNoBarline) {
  constexpr int kX = 700;  // the candidate's left column
  // Lines at rows 200 + 20k, three rows thick (199..201 .. 279..281).
  struct Case {
    const char* name;
    void (*paint)(Page&);
    bool barline;
  };
  const Case cases[] = {
      {"up stem, heads of a chord on the two lowest lines",
       [](Page& p) {
         DrawStroke(p, kX, 3, 190, 274);
         FillHead(p, kX - 26, 250, 28, 21);
         FillHead(p, kX - 26, 270, 28, 21);
       },
       false},
      {"down stem, head on the top line",
       [](Page& p) {
         DrawStroke(p, kX, 3, 206, 290);
         FillHead(p, kX + 1, 190, 28, 21);
         FillHead(p, kX + 1, 210, 28, 21);
       },
       false},
      {"plain barline", [](Page& p) { DrawStroke(p, kX, 3, 199, 282); }, true},
      {"barline crossed by a slur",
       [](Page& p) {
         DrawStroke(p, kX, 3, 199, 282);
         kelvo::pages::DrawLine(p, kX - 60, 225.0, kX + 60, 235.0, 3);
       },
       true},
      {"barline a space before a note",
       [](Page& p) {
         DrawStroke(p, kX, 3, 199, 282);
         FillHead(p, kX + 3 + 20, 230, 28, 21);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page = MakePage(1600, 500, 300);
    StaveDrawing drawing;
    drawing.left = 200;
    drawing.right = 1400;
    drawing.top = 200;
    DrawStave(page, drawing);
    DrawStroke(page, 200, 3, 199, 282);
    DrawStroke(page, 400, 3, 199, 282);
    DrawStroke(page, 1000, 3, 199, 282);
    DrawStroke(page, 1380, 3, 199, 282);
    DrawStroke(page, 1390, 10, 199, 282);
    c.paint(page);
    Encode(page);
    ASSERT_GT(GetStaves(), 0);
    ASSERT_EQ(g_pStaveGeom->nCount, 1);
    ASSERT_EQ(GetBarlines(), 1);
    const std::vector<int> xs = Xs(0);
    const bool found = std::any_of(xs.begin(), xs.end(), [](int x) { return std::abs(x - kX) <= 2 * g_nDpiUnit; });
    EXPECT_EQ(found, c.barline) << ::testing::PrintToString(xs);
    EXPECT_EQ(
        std::count_if(xs.begin(), xs.end(), [](int x) { return std::abs(x - 400) <= 4 || std::abs(x - 1000) <= 4; }), 2)
        << ::testing::PrintToString(xs);
  }
}

}  // namespace
