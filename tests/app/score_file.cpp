#include "tests/app/score_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "midi/engine/score_table.h"
#include "score/score.h"
#include "score/score_object.h"

namespace kelvo::testing {

// Writes a small score (one score part of two staves, two pages of one system each) as a KVX file.
void WriteScoreFile(const std::string& path, const char* title) {
  ScoreWorkspace* ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  {
    CKVXScore score(ws, NewScoreRoot(ws));
    ScoreRoot* root = score.Current();
    std::strncpy(reinterpret_cast<char*>(ScoreRootBytes(root) + root::kTitle), title, 47);
    *reinterpret_cast<ST_PAGE*>(ScoreRootBytes(root) + root::kPageFormat) =
        ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    CStaffTypeTable* types = GetStaffTypeTable(root);
    types->wCount = 1;
    types->types[0] = {5, 80, 0};
    StartCursor(root, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, root, 0, "Piano", "Pno")), 1);
    RowScorePart(root, 0)[spb::kVoiceLimit] = 4;  // as every loaded score part has it
    CStaveList* parts = GetStaveList(root, 0);
    parts->wSet = 1;
    for (int k = 0; k < 2; ++k) {
      parts->AddStave(0, FALSE);
      parts->entries[k].bPart = static_cast<BYTE>(k);
    }
    for (int page = 0; page < 2; ++page) {
      ReleasePage(root, 0);
      if (page > 0) SelectPage(root, 0, page - 1);
      ASSERT_EQ(LOWORD(InsertPage(ws, root, page == 0 ? 0 : 1)), 1);
      CShortRect r{0, 0, 2000, 400};
      ASSERT_EQ(LOWORD(InsertSystem(ws, root, 0, &r)), 1);
      ReleaseStave(root, 0);
      CStaveList* own = GetStaveList(root, 0);
      CStaveList target = *own;
      *own = CStaveList{};
      own->wSet = 1;
      ASSERT_EQ(MatchSystemStaves(ws, root, own, &target), 1u);
    }
    StartCursor(root, 0);
    ASSERT_TRUE(score.Save(path.c_str()));
  }
  // With the library's services registered, building the score linked a MIDI document to it; no document owns
  // this score, so the link goes with it.
  VLMMIDI_OnDelScore(ws);
  FreeScoreWorkspace(ws);
}

}  // namespace kelvo::testing
