/*
 * Builds a score in memory part by part and page by page and saves it, so that a test gets a file
 * whose page sizes and system counts it chose itself. Each part first gets a list of one stave,
 * which AddSystem later reads to make the stave of every system. New parts and pages go in after
 * the previous one has been selected again, so the release, select and insert calls must keep
 * their order.
 */
#include "tests/app/strip_score_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "score/score.h"
#include "score/score_object.h"

namespace kelvo::testing {

namespace {

// One system of one stave at the given top, its stave made from the score part's list.
void AddSystem(ScoreWorkspace* ws, ScoreRoot* root, int index, int top) {
  CShortRect r{150, static_cast<SHORT>(top), 2000, static_cast<SHORT>(top + 300)};
  ASSERT_EQ(LOWORD(InsertSystem(ws, root, index == 0 ? 0 : 1, &r)), 1) << index;
  ReleaseStave(root, 0);
  CStaveList* own = GetStaveList(root, 0);
  // The list is copied before it is emptied: MatchSystemStaves takes the wanted staves from the
  // copy, while the list it fills starts with none.
  CStaveList target = *own;
  *own = CStaveList{};
  own->wSet = 1;
  ASSERT_EQ(MatchSystemStaves(ws, root, own, &target), 1u);
  // The stave stands inside its system (page units), so that its lines are drawn.
  ASSERT_TRUE(SelectStave(root, 0, 0));
  GetStaveRect(root, 0)->Set(150, top + 100, 2000, top + 180);
  ReleaseStave(root, 0);
}

}  // namespace

void WriteStripScore(const std::string& path, const std::vector<std::vector<StripPage>>& parts) {
  ScoreWorkspace* ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  {
    // The inner block ends the score object before the workspace it was built on is freed.
    CKVXScore score(ws, NewScoreRoot(ws));
    ScoreRoot* root = score.Current();
    std::strncpy(reinterpret_cast<char*>(ScoreRootBytes(root) + root::kTitle), "Strip", 47);
    *reinterpret_cast<ST_PAGE*>(ScoreRootBytes(root) + root::kPageFormat) =
        ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    CStaffTypeTable* types = GetStaffTypeTable(root);
    types->wCount = 1;
    types->types[0] = {5, 80, 0};
    StartCursor(root, 0);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      ReleaseScorePart(root, 0);
      if (p > 0) SelectScorePart(root, 0, static_cast<int>(p) - 1);
      ASSERT_EQ(LOWORD(InsertScorePart(ws, root, p == 0 ? 0 : 1, "Piano", "Pno")), 1);
      RowScorePart(root, 0)[spb::kVoiceLimit] = 4;
      CStaveList* list = GetStaveList(root, 0);
      list->wSet = 1;
      list->AddStave(0, FALSE);
      list->entries[0].bPart = 0;
      for (std::size_t k = 0; k < parts[p].size(); ++k) {
        const StripPage& page = parts[p][k];
        ReleasePage(root, 0);
        if (k > 0) SelectPage(root, 0, static_cast<int>(k) - 1);
        ASSERT_EQ(LOWORD(InsertPage(ws, root, k == 0 ? 0 : 1)), 1);
        ST_PAGE format{1,   1, 1,   3,  300, 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height),
                       210, 0, 150, 150};
        ASSERT_EQ(SetPageFormat(root, 0, &format), 1u);
        for (int s = 0; s < page.systems; ++s) {
          // Systems are 300 high and start 500 apart: the second runs from 800 to 1100, 200 below
          // the end of the first.
          AddSystem(ws, root, s, 300 + 500 * s);
        }
      }
    }
    StartCursor(root, 0);
    ASSERT_TRUE(score.Save(path.c_str()));
  }
  FreeScoreWorkspace(ws);
}

}  // namespace kelvo::testing
