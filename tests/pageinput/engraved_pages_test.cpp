// Pages engraved by LilyPond (tests/fixtures/pages: the sources, make-pages.sh and the 1-bit pages it made).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageinput/stave_geom.h"
#include "pageinput/systems.h"
#include "tests/pageinput/page_fixture.h"

namespace {

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

struct EngravedPage {
  const char* file;
  std::vector<int> systemSizes;  // staves of each system, top to bottom
  int interline;                 // measured on the page: rows between line centres
  bool barlinesThroughGaps;      // the engraving's barlines cross the gaps of its systems
};

class EngravedPageTest : public kelvo::testing::PageTest, public ::testing::WithParamInterface<EngravedPage> {};

TEST_P(EngravedPageTest, StavesAndSystemsAreFoundAsEngraved) {
  const EngravedPage& c = GetParam();
  // The barline joins at the right ends are confirmed by barline detection's own column test.
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath(c.file));
  ASSERT_EQ(kelvo::pages::AnalyzeStaves(page), 1);
  const StaveGeomArray& a = *g_pStaveGeom;
  int staves = 0;
  for (int n : c.systemSizes) staves += n;
  ASSERT_EQ(a.nCount, staves);
  int i = 0;
  for (int n : c.systemSizes) {
    for (int k = 0; k < n; ++k, ++i) {
      const StaveGeom& st = a.aStave[i];
      SCOPED_TRACE(::testing::Message() << "stave " << i + 1);
      EXPECT_EQ((st[SG_SYSTEM_JOIN] & kJoinPrevious) != 0, k > 0);
      EXPECT_EQ((st[SG_SYSTEM_JOIN] & kJoinNext) != 0, k + 1 < n);
      EXPECT_EQ((st[SG_BARLINE_JOIN] & kJoinNext) != 0, c.barlinesThroughGaps && k + 1 < n);
      EXPECT_NEAR(st[SG_INTERLINE], c.interline, 1);
      EXPECT_NEAR(st.Node(st[SG_NODE_COUNT] - 1)[5] - st.Node(0)[5], 0, 2) << "engraved staves are level";
    }
    // The staves of a system share their left end.
    for (int k = i - n + 1; k < i; ++k) EXPECT_EQ(a.aStave[k][SG_LEFT_X], a.aStave[k - 1][SG_LEFT_X]);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, EngravedPageTest,
                         ::testing::Values(EngravedPage{"two-staves-150.pbm", {2, 2}, 10, true},
                                           EngravedPage{"two-staves-300.pbm", {2, 2}, 21, true},
                                           EngravedPage{"two-staves-600.pbm", {2, 2}, 41, true},
                                           EngravedPage{"melody-300.pbm", {1, 1, 1}, 21, false},
                                           EngravedPage{"quartet-300.pbm", {3}, 21, true},
                                           EngravedPage{"choir-150.pbm", {4}, 11, false},
                                           EngravedPage{"choir-600.pbm", {4}, 42, false},
                                           EngravedPage{"lone-stave-300.pbm", {1}, 21, false}),
                         [](const ::testing::TestParamInfo<EngravedPage>& info) {
                           std::string n = info.param.file;
                           n = n.substr(0, n.find('.'));
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// The first stave of the 300-dpi piano page, measured on the page itself: line 1 covers rows 131 to 133 and
// line 5 rows 214 to 216 in column 700; the lines end at column 1322.
TEST_F(EngravedPageTest, PianoStaveLinesLieOnTheEngravedLines) {
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath("two-staves-300.pbm"));
  ASSERT_EQ(kelvo::pages::AnalyzeStaves(page), 1);
  SetCurrentStave(g_pStaveGeom, 0);
  int a[6] = {700};
  GetStaveLinesAt(a);
  EXPECT_NEAR(a[1], 132, 1);
  EXPECT_NEAR(a[5], 215, 1);
  EXPECT_NEAR(g_pStaveGeom->aStave[0][SG_RIGHT_X], 1322, 2);
}

TEST_F(EngravedPageTest, PageOfTextHasNoStaves) {
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath("no-music-150.pbm"));
  // Words make a few probe candidates but no stave: the stage ran and found none.
  EXPECT_EQ(kelvo::pages::AnalyzeStaves(page), 1);
  EXPECT_EQ(g_pStaveGeom->nCount, 0);
}

}  // namespace
