// Analysed pages written into a new score part: systems, staves, staff types, grouping words, margins, indents and
// 'barl' records, walked back through the score model; and the style, grouping and size rules on their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_to_score.h"
#include "pageinput/rle.h"
#include "tests/score/score_fixture.h"
#include "tests/tools/page_image.h"

namespace {

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

class PageToScoreTest : public score_test::ScoreTest {
 protected:
  void TearDown() override {
    ReleasePageBuffers();
    ResetPageStateForTests();
    ScoreTest::TearDown();
  }
  // A new score part with one empty page on row 0, the page analysed, then written into it.
  // With strokes, the left of every line the analysis lists, per stave, before the lists are compacted.
  void WritePage(const std::string& file, BOOL endings = TRUE, std::vector<std::vector<int>>* strokes = nullptr) {
    kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath(file));
    ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
    *format = ST_PAGE{
        1, 1, 1, 3, static_cast<SHORT>(page.dpi), 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height),
        0, 0, 0, 0};
    GetStaffTypeTable(score)->wCount = 0;
    StartCursor(score, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
    ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
    ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
    for (int i = 0; strokes && i < g_pStaveGeom->nCount; ++i) {
      strokes->emplace_back();
      const BarlineList* l = PageBarlineList(i);
      for (int c = 1; c < l->Next(); ++c) strokes->back().push_back(l->Entry(c).xLeft);
    }
    ASSERT_EQ(StavesToScore(ws, score, g_pStaveGeom), 1u);
    ASSERT_EQ(BarlinesToScore(score, g_pStaveGeom, g_pPageBarlines, endings), 1u);
  }
  // The page walked back: one line per system and stave, the stave's records after it.
  std::string Dump() {
    std::string out;
    const ST_PAGE* f = GetEffectivePageFormat(score, 0);
    out += "margins " + std::to_string(f->nTop) + " " + std::to_string(f->nBottom) + " " + std::to_string(f->nLeft) +
           " " + std::to_string(f->nRight) + "\n";
    const int systems = LOWORD(GetSystemCount(score, 0));
    for (int sy = 0; sy < systems; ++sy) {
      SelectSystem(score, 0, sy);
      const CStaveList* list = reinterpret_cast<const CStaveList*>(RowSystem(score, 0) + syb::kStaveList);
      const CShortRect* r = GetSystemRect(score, 0);
      out += "system " + std::to_string(sy) + " rect " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
             std::to_string(r->right) + " " + std::to_string(r->bottom) + " indents " +
             std::to_string(list->nLeftIndent) + " " + std::to_string(list->nRightIndent) + " staves " +
             std::to_string(list->wCount) + "\n";
      for (int k = 0; k < list->wCount; ++k) {
        SelectStave(score, 0, k);
        const StaveEntry& e = list->entries[k];
        const CShortRect* s = GetStaveRect(score, 0);
        char buf[160];
        std::snprintf(buf, sizeof buf, " stave %d type %d gap %d grouping 0x%03x rect %d %d %d %d\n", k, e.bStaffType,
                      static_cast<SHORT>(e.wGap), e.wGrouping, s->left, s->top, s->right, s->bottom);
        out += buf;
        out += DumpRowStave(score, 0);
      }
    }
    return out;
  }
};

// The styles, volta bytes and box lefts of the 'barl' records of row 0's current stave, in stave order.
struct Barls {
  std::vector<int> styles, voltas, lefts, tops, bottoms;
};
Barls ReadBarls(ScoreRoot* score) {
  Barls b;
  BYTE* st = RowStave(score, 0);
  int offset = 0;
  while (BYTE* r = NextRecordByOffset(st, &offset)) {
    if (!IsTag(r, "barl")) continue;
    b.styles.push_back(r[22]);
    b.voltas.push_back(r[24]);
    b.lefts.push_back(RdS(r, rec::kBox));
    b.tops.push_back(RdS(r, rec::kBox + 2));
    b.bottoms.push_back(RdS(r, rec::kBox + 6));
  }
  return b;
}

TEST_F(PageToScoreTest, PianoPageBecomesTwoBracedSystemsWithBarlinesThroughTheirGaps) {
  WritePage("two-staves-300.pbm");
  const std::string dump = Dump();
  SCOPED_TRACE(dump);
  const ST_PAGE* f = GetEffectivePageFormat(score, 0);
  EXPECT_NEAR(f->nTop, 132, 2);
  EXPECT_EQ(f->nBottom, 0);
  EXPECT_NEAR(f->nLeft, 92, 2);
  EXPECT_NEAR(f->nRight, 1414 - 1323, 4);
  ASSERT_EQ(GetStaffTypeTable(score)->wCount, 1) << "one staff size, one new staff type";
  EXPECT_NEAR(GetStaffTypeTable(score)->types[0].nHeight, 84, 2);
  ASSERT_EQ(LOWORD(GetSystemCount(score, 0)), 2);
  const std::vector<int> styles[2] = {{129, 129, 129, 129, 129}, {129, 129, 129, 129, 132}};
  for (int sy = 0; sy < 2; ++sy) {
    SelectSystem(score, 0, sy);
    const CStaveList* list = reinterpret_cast<const CStaveList*>(RowSystem(score, 0) + syb::kStaveList);
    ASSERT_EQ(list->wCount, 2);
    EXPECT_EQ(list->nLeftIndent, 0);
    EXPECT_EQ(list->nRightIndent, 0);
    // Barline and brace groups of two staves: first 3, last 5 in each field.
    EXPECT_EQ(list->entries[0].wGrouping, 0x303);
    EXPECT_EQ(list->entries[1].wGrouping, 0x505);
    SelectStave(score, 0, 0);
    const CShortRect upper = *GetStaveRect(score, 0);
    const Barls a = ReadBarls(score);
    SelectStave(score, 0, 1);
    const CShortRect lower = *GetStaveRect(score, 0);
    const Barls b = ReadBarls(score);
    EXPECT_EQ(static_cast<SHORT>(list->entries[0].wGap), lower.top - upper.bottom + 1) << "gap between the staves";
    EXPECT_EQ(a.styles, styles[sy]);
    EXPECT_EQ(b.styles, styles[sy]);
    EXPECT_EQ(a.lefts, b.lefts) << "aligned across the system";
    for (std::size_t i = 0; i < a.tops.size(); ++i) {
      EXPECT_EQ(a.tops[i], -(upper.bottom - upper.top) / 2) << "half a stave above the system";
      EXPECT_EQ(a.bottoms[i], lower.top - upper.top) << "down to the next stave's top";
      EXPECT_EQ(b.tops[i], upper.bottom - lower.top) << "up from the previous stave's bottom";
    }
  }
  // The lists are left measure by measure for symbol recognition: the start line, then one entry per barline.
  EXPECT_EQ(PageBarlineList(0)->Count(), 5);
  EXPECT_EQ(PageBarlineList(0)->Start(), 1);
}

TEST_F(PageToScoreTest, EndingsBecomeRepeatStylesAndVoltaNumbers) {
  WritePage("endings-300.pbm");
  SCOPED_TRACE(Dump());
  SelectSystem(score, 0, 0);
  SelectStave(score, 0, 0);
  const Barls b = ReadBarls(score);
  // Start repeat (thick, thin, dots), the first ending's opening, the end repeat where the first ending closes and
  // the second opens, a plain barline, the final barline.
  EXPECT_EQ(b.styles, (std::vector<int>{136, 129, 137, 129, 132}));
  EXPECT_EQ(b.voltas, (std::vector<int>{0, 0x01, 0x12, 0, 0}));
  const CStaveList* list = reinterpret_cast<const CStaveList*>(RowSystem(score, 0) + syb::kStaveList);
  EXPECT_EQ(list->entries[0].wGrouping, 0) << "a lone stave";
}

TEST_F(PageToScoreTest, WithoutEndingsTheVoltaBytesStayClear) {
  WritePage("endings-300.pbm", FALSE);
  SelectSystem(score, 0, 0);
  SelectStave(score, 0, 0);
  const Barls b = ReadBarls(score);
  EXPECT_EQ(b.voltas, (std::vector<int>(b.styles.size(), 0)));
}

TEST_F(PageToScoreTest, ChoirSystemHasItsBracketGroup) {
  WritePage("choir-300.pbm");
  SelectSystem(score, 0, 0);
  const CStaveList* list = reinterpret_cast<const CStaveList*>(RowSystem(score, 0) + syb::kStaveList);
  ASSERT_EQ(list->wCount, 4);
  const WORD want[4] = {0x030, 0x010, 0x010, 0x050};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(list->entries[k].wGrouping, want[k]) << k;
}

TEST(PageToScoreRulesTest, StylesOfClosePairs) {
  const int u = 4;
  struct Case {
    short p, e;
    int gap, style;
  } cases[] = {
      {kBarThick, kBarThin | kBarRepeatDots, 8, 136},
      {kBarThick, kBarThin, 8, 131},
      {kBarThin | kBarRepeatDots, kBarThick, 8, 137},
      {kBarThin, kBarThick, 8, 132},
      {kBarThick | kBarRepeatDots, kBarThick | kBarRepeatDots, 8, 145},
      {kBarThick | kBarRepeatDots, kBarThick, 8, 144},
      {kBarThick, kBarThick | kBarRepeatDots, 8, 143},
      {kBarThick, kBarThick, 8, 131},
      {kBarThin | kBarRepeatDots, kBarThin | kBarRepeatDots, 8, 139},
      {kBarThin, kBarThin | kBarRepeatDots, 8, 131},
      {kBarThin | kBarRepeatDots, kBarThin | kBarRepeatDots, 18, 131},  // 4U + U/2 apart: not a dotted pair
  };
  for (const Case& c : cases) EXPECT_EQ(PairBarlineStyle(c.p, c.e, c.gap, u), c.style) << c.p << " " << c.e;
}

TEST(PageToScoreRulesTest, GroupingWordsFromJoinWords) {
  StaveGeom st{};
  EXPECT_EQ(GroupingWord(st), 0);
  st[SG_BARLINE_JOIN] = kJoinNext;
  st[SG_BRACKET_JOIN] = kJoinNext | kJoinPrevious;
  st[SG_BRACE_JOIN] = kJoinPrevious;
  EXPECT_EQ(GroupingWord(st), 0x003 | 0x010 | 0x500);
}

TEST(PageToScoreRulesTest, NearestStaffTypeTakesTheLowerIndexOnATie) {
  CStaffTypeTable t{};
  t.wCount = 3;
  t.types[0] = {5, 80, 0};
  t.types[1] = {5, 90, 0};
  t.types[2] = {5, 60, 0};
  EXPECT_EQ(NearestStaffType(85, &t), 0);
  EXPECT_EQ(NearestStaffType(88, &t), 1);
  EXPECT_EQ(NearestStaffType(10, &t), 2);
}

class StaveSizesTest : public PageToScoreTest {
 protected:
  void Staves(std::vector<int> heights) {
    std::memset(static_cast<void*>(&m_array), 0, sizeof m_array);
    m_array.nCount = static_cast<int>(heights.size());
    for (int i = 0; i < m_array.nCount; ++i) {
      StaveGeom& st = m_array.aStave[i];
      st[SG_NODE_COUNT] = 3;
      for (int k = 0; k < 3; ++k) {
        st.Node(k)[0] = 100 + 500 * k;
        for (int l = 0; l < 5; ++l) st.Node(k)[1 + l] = 200 * i + 100 + l * heights[i] / 4;
      }
    }
  }
  // A 2,000 x 600 page of one score part and one page, with one stave of height 80 in the array.
  void OneStavePage() {
    g_pPageImage->nWidth = 2000;
    g_pPageImage->nHeight = 600;
    ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
    *format = ST_PAGE{1, 1, 1, 3, 300, 3, 2000, 600, 0, 0, 0, 0};
    StartCursor(score, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
    ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
    Staves({80});
  }
  StaveGeomArray m_array;
};

TEST_F(StaveSizesTest, OneSizeAddsAtMostOneStaffType) {
  CStaffTypeTable* t = GetStaffTypeTable(score);
  t->wCount = 0;
  Staves({82, 82, 83});
  ClassifyStaveSizes(score, &m_array);
  ASSERT_EQ(t->wCount, 1);
  EXPECT_EQ(t->types[0].nHeight, 84);
  EXPECT_EQ(t->types[0].nLines, 5);
  EXPECT_EQ(m_array.aStave[0][SG_INTERLINE], 21) << "interline from the height";
  // A type within tol / 2 is already there: none is added. A second size is.
  Staves({82, 82, 40});
  ClassifyStaveSizes(score, &m_array);
  ASSERT_EQ(t->wCount, 2);
  EXPECT_EQ(t->types[1].nHeight, 40);
}

// A stave whose fifth line is lost at one node gets it back; one with two bad gaps is dropped, and the staves after
// it keep their own barline lists.
TEST_F(PageToScoreTest, UnreliableStaffLinesAreRepairedOrTheStaveDropped) {
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath("choir-300.pbm"));
  ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
  *format = ST_PAGE{1, 1, 1, 3, 300, 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height), 0, 0, 0, 0};
  StartCursor(score, 0);
  ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
  ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
  ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
  StaveGeomArray& a = *g_pStaveGeom;
  ASSERT_EQ(a.nCount, 4);
  const int lost = a.aStave[0].Node(1)[5];
  a.aStave[0].Node(1)[5] += 30;  // line 5 of stave 1 at node 1
  a.aStave[1].Node(0)[2] += 40;  // lines 2 and 4 of stave 2 at node 0: two bad gaps and more
  a.aStave[1].Node(0)[4] -= 40;
  PageBarlineList(2)->Entry(1).yTop = 1234;  // marks stave 3's list
  ASSERT_EQ(StavesToScore(ws, score, &a), 1u);
  ASSERT_EQ(a.nCount, 3);
  EXPECT_NEAR(a.aStave[0].Node(1)[5], lost, 1);
  EXPECT_EQ(PageBarlineList(1)->Entry(1).yTop, 1234) << "stave 3 is now stave 2, with its own list";
  SelectSystem(score, 0, 0);
  EXPECT_EQ(LOWORD(GetStaveCount(score, 0)), 3);
}

// A system whose every stave has unreliable lines is not written at all: no empty system block stays on the page.
TEST_F(PageToScoreTest, SystemWhoseStavesAreAllDroppedIsNotWritten) {
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath("two-staves-300.pbm"));
  ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
  *format = ST_PAGE{1, 1, 1, 3, 300, 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height), 0, 0, 0, 0};
  StartCursor(score, 0);
  ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
  ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
  ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
  StaveGeomArray& a = *g_pStaveGeom;
  ASSERT_EQ(a.nCount, 4);
  const int keptTop = a.aStave[2].Node(0)[1];
  for (int i = 0; i < 2; ++i) {  // both staves of the first system: two bad gaps at node 0
    a.aStave[i].Node(0)[2] += 40;
    a.aStave[i].Node(0)[4] -= 40;
  }
  ASSERT_EQ(StavesToScore(ws, score, &a), 1u);
  ASSERT_EQ(a.nCount, 2);
  EXPECT_EQ(LOWORD(GetSystemCount(score, 0)), 1);
  SelectSystem(score, 0, 0);
  EXPECT_EQ(LOWORD(GetStaveCount(score, 0)), 2);
  EXPECT_EQ(GetSystemRect(score, 0)->top, keptTop) << "the system written is the second one";
  EXPECT_EQ(GetEffectivePageFormat(score, 0)->nTop, keptTop);
}

// More than fifteen endings in a row would spill the counter into the other nibble: it stops at 15.
TEST_F(StaveSizesTest, EndingCounterStaysInItsNibble) {
  ASSERT_NO_FATAL_FAILURE(OneStavePage());
  StaveGeom& st = m_array.aStave[0];
  for (int k = 0; k < 3; ++k) st.Node(k)[0] = 100 + 900 * k;
  st[SG_LEFT_X] = 100;
  st[SG_RIGHT_X] = 1900;
  ASSERT_EQ(StavesToScore(ws, score, &m_array), 1u);
  std::vector<BYTE> buffer(kBarlineBufferBytes, 0);
  BarlineList* list = BarlineListAt(buffer.data(), 0);
  for (int i = 0; i < 20; ++i)
    list->Append(BarlineCand{static_cast<short>(200 + 80 * i), 96, static_cast<short>(203 + 80 * i), 184,
                             static_cast<short>(kBarThin | kBarEndingBegins)});
  ASSERT_EQ(BarlinesToScore(score, &m_array, buffer.data(), TRUE), 1u);
  SelectSystem(score, 0, 0);
  SelectStave(score, 0, 0);
  const Barls b = ReadBarls(score);
  ASSERT_GE(b.voltas.size(), 19u);
  EXPECT_EQ(b.voltas[0], 1);
  EXPECT_EQ(b.voltas[14], 15);
  EXPECT_EQ(b.voltas[15], 15) << "not 0x10";
  EXPECT_EQ(b.voltas[18], 15);
}

TEST_F(StaveSizesTest, SystemNarrowerThanAnEighthOfThePageGetsNoBarlines) {
  ASSERT_NO_FATAL_FAILURE(OneStavePage());
  StaveGeom& st = m_array.aStave[0];
  for (int k = 0; k < 3; ++k) st.Node(k)[0] = 100 + 100 * k;  // 200 wide: below 2,000 / 8
  st[SG_LEFT_X] = 100;
  st[SG_RIGHT_X] = 300;
  ASSERT_EQ(StavesToScore(ws, score, &m_array), 1u);
  std::vector<BYTE> buffer(kBarlineBufferBytes, 0);
  BarlineList* list = BarlineListAt(buffer.data(), 0);
  list->Append(BarlineCand{150, 96, 153, 184, kBarThin});
  list->Append(BarlineCand{250, 96, 253, 184, kBarThin});
  ASSERT_EQ(BarlinesToScore(score, &m_array, buffer.data(), TRUE), 1u);
  SelectSystem(score, 0, 0);
  SelectStave(score, 0, 0);
  EXPECT_TRUE(ReadBarls(score).styles.empty());
  EXPECT_TRUE(list->Empty()) << "the list describes no barline the score lacks";
}

// The page analysis and the score model share one page descriptor: selecting a page reloads the size the analysis
// reads.
TEST_F(PageToScoreTest, SelectingAPageRefreshesTheDescriptorTheAnalysisReads) {
  ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
  *format = ST_PAGE{1, 1, 1, 3, 300, 3, 1417, 1063, 0, 0, 0, 0};
  StartCursor(score, 0);
  ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
  ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
  ResetPageStateForTests();
  ASSERT_EQ(g_pPageImage->nWidth, 0);
  ASSERT_NE(LOWORD(SelectPage(score, 0, 0)), 0);
  EXPECT_EQ(g_pPageImage->nWidth, 1417);
  EXPECT_EQ(g_pPageImage->nHeight, 1063);
  EXPECT_EQ(g_pPageImage->nBytesPerRow, 180);
  EXPECT_EQ(ProjectinsBytes(*g_pPageImage), (1063u / 32 + 1) * 180 * 8 * sizeof(ProjectinsCount));
}

// A barline's x (box left + half-width) is the left edge of its first stroke, where the drawing starts its strips:
// for a thin line whose box is widened to 2U as for a wide pair. Barlines moved onto the stave end are left out.
class BarlineXTest : public PageToScoreTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BarlineXTest, BarlinesStandOnTheLeftOfTheirFirstStroke) {
  std::vector<std::vector<int>> strokes;
  ASSERT_NO_FATAL_FAILURE(WritePage(GetParam(), TRUE, &strokes));
  int page = 0, checked = 0;
  for (int sy = 0; sy < static_cast<int>(LOWORD(GetSystemCount(score, 0))); ++sy) {
    SelectSystem(score, 0, sy);
    for (int k = 0; k < static_cast<int>(LOWORD(GetStaveCount(score, 0))); ++k, ++page) {
      SelectStave(score, 0, k);
      const CShortRect rect = *GetStaveRect(score, 0);
      BYTE* st = RowStave(score, 0);
      int offset = 0;
      while (BYTE* r = NextRecordByOffset(st, &offset)) {
        if (!IsTag(r, "barl")) continue;
        const int left = RdS(r, rec::kBox), right = RdS(r, rec::kBox + 4), half = RdS(r, rec::kHalfWidth);
        if (left < 0 || left == rect.right - rect.left - 8) continue;
        const int x = rect.left + left + half;
        int nearest = 1 << 20;
        for (int s : strokes[static_cast<std::size_t>(page)])
          if (std::abs(s - x) < std::abs(nearest)) nearest = s - x;
        EXPECT_LE(std::abs(nearest), 1) << "system " << sy << " stave " << k << " barline box " << left << "-" << right
                                        << " half-width " << half << " style " << int{r[22]} << " at " << x;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// Thin lines (widened boxes); a start repeat, endings and an end repeat; pairs with dots on one or both sides.
INSTANTIATE_TEST_SUITE_P(Pages, BarlineXTest,
                         ::testing::Values("two-staves-300.pbm", "endings-300.pbm", "repeats-300.pbm"));

TEST_F(PageToScoreTest, EmptyPageWritesNothing) {
  StaveGeomArray empty{};
  EXPECT_EQ(StavesToScore(ws, score, &empty), 0u);
}

}  // namespace
