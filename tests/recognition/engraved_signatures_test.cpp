#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageinput/stave_geom.h"
#include "recognition/key_signature.h"
#include "recognition/time_digits.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {
namespace {

using EngravedSignatureTest = PageTest;

// The box of the first symbol of stave i: the columns from the stave's left end with more ink than the lines have
// alone (as at the end of the window, eight interlines on).
bool FirstSymbolBox(int i, short box[4]) {
  SetCurrentStave(g_pStaveGeom, i);
  const StaveGeom& g = g_pStaveGeom->aStave[i];
  const int* node = g.Node(0);
  const int top = node[1] - 2, bottom = node[5] + 3;
  const short rc[4] = {static_cast<short>(g[SG_LEFT_X]), static_cast<short>(top),
                       static_cast<short>(g[SG_LEFT_X] + 8 * g[SG_INTERLINE]), static_cast<short>(bottom)};
  std::vector<short> p(rc[2] - rc[0]);
  short mn, mx, mean;
  ColumnProfile(rc, &mn, &mx, &mean, p.data());
  const int lineBlack = p.back();  // the lines alone
  int first = -1, last = -1;
  for (int x = 0; x < static_cast<int>(p.size()); ++x) {
    const bool ink = p[x] > lineBlack + 2;
    if (ink && first < 0) first = x;
    if (ink) last = x;
    if (!ink && first >= 0) break;
  }
  if (first < 0) return false;
  box[0] = static_cast<short>(rc[0] + first), box[1] = static_cast<short>(top);
  box[2] = static_cast<short>(rc[0] + last + 1), box[3] = static_cast<short>(bottom);
  return true;
}

// LilyPond's time signatures, one per stave: 2/4, 3/4, 4/4, 6/8, 9/8, 12/8, 5/4 and 7/8 (a 7 is never read); then
// 4/3 and 4/6 (read 4/8), 3/3 and 6/6 (a numerator of 3 or 6 stays), and no readings: 4/32 (the 32, its 3 standing
// on a column as tall as a 1's, reads 12, which is no denominator), 10/4, 16/4 and 4/12.
TEST_F(EngravedSignatureTest, EngravedTimeSignatures) {
  struct Case {
    int num, den, result;
  };
  struct PageCases {
    const char* name;
    std::vector<Case> cases;
  } pagesCases[] = {
      {"time-signatures-300.pbm",
       {{2, 4, 1}, {3, 4, 1}, {4, 4, 1}, {6, 8, 1}, {9, 8, 1}, {12, 8, 1}, {5, 4, 1}, {0, 8, 0}}},
      {"odd-time-signatures-300.pbm",
       {{4, 8, 1}, {4, 8, 1}, {3, 8, 1}, {6, 8, 1}, {4, 0, 0}, {0, 4, 0}, {0, 4, 0}, {4, 0, 0}}},
  };
  for (const PageCases& pc : pagesCases) {
    SCOPED_TRACE(pc.name);
    ReleasePageBuffers();
    const pages::Page page = pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/" + pc.name);
    ASSERT_GT(pages::AnalyzeStaves(page), 0);
    const int n = static_cast<int>(pc.cases.size());
    ASSERT_EQ(g_pStaveGeom->nCount, n);
    std::vector<short> buf(4 * std::max(page.width, page.height));
    for (int i = 0; i < n; ++i) {
      short box[4];
      ASSERT_TRUE(FirstSymbolBox(i, box)) << "stave " << i;
      short num = -1, den = -1;
      const int r = ReadTimeSignature(box, &num, &den, buf.data());
      const Case& c = pc.cases[i];
      EXPECT_EQ(num, c.num) << "stave " << i;
      EXPECT_EQ(den, c.den) << "stave " << i;
      EXPECT_EQ(r, c.result) << "stave " << i;
    }
  }
}

// LilyPond's key signatures, one per stave with its clef set but not printed, read from one unit inside the stave.
// Seven flats read six: the table puts the seventh flat of a treble key on the top line, LilyPond engraves it in
// the bottom space (not asserted, -1).
TEST_F(EngravedSignatureTest, EngravedKeySignatures) {
  const pages::Page page = pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/key-signatures-300.pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 10);
  std::vector<short> buf(4 * std::max(page.width, page.height));
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  RecogWorkArea ctx{list.data(), list.data(), list.data(), list.data(),
                    buf.data(),  buf.data(),  list.data(), list.data()};
  struct Case {
    int clef, key;
  } cases[] = {{1, 0x102}, {1, 0x204}, {2, 0x104}, {2, 0x202}, {4, 0x101},
               {1, 0x107}, {1, 0x107}, {1, -1},    {1, -1},    {5, 0x201}};
  for (int i = 0; i < 10; ++i) {
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[i], nullptr};
    short boxes[kKeyBoxes][4] = {};
    boxes[0][2] = static_cast<short>(g_pStaveGeom->aStave[i][SG_LEFT_X] + g_nDpiUnit);
    const int key = MatchKeySignature(0, cases[i].clef, boxes, &refs, &ctx);
    if (cases[i].key >= 0) {
      EXPECT_EQ(key, cases[i].key) << "stave " << i;
    }
    EXPECT_GT(boxes[0][2], boxes[0][0]) << "stave " << i;
  }
}

}  // namespace
}  // namespace kelvo::testing
