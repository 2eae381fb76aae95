// The staff groups of an imported file through the application's group operations: the part list the file's
// groupings leave is checked and repaired, and its groups are carried over to every system of the score part.
#include <gtest/gtest.h>

#include "app/stave_groups.h"
#include "niff/format/niff_form.h"
#include "niff/import/niff_import_services.h"
#include "score/score.h"
#include "tests/niff/niff_import_fixture.h"

namespace niff_test {
namespace {

FileDesc Systems(int systems, int staves) {
  FileDesc desc;
  PageDesc page;
  for (int s = 0; s < systems; ++s) {
    SystemDesc system;
    for (int t = 0; t < staves; ++t) {
      StaffDesc staff;
      staff.x = 150;
      staff.y = 100 + s * (staves * 80 + 20) + t * 80;
      staff.w = 2200;
      staff.h = 60;
      system.staves.push_back(staff);
    }
    page.systems.push_back(system);
  }
  desc.pages.push_back(page);
  return desc;
}

void AddGroup(CNiffForm& form, CNiffList* system, int type, int first, int last) {
  CNiffList* list = nullptr;
  for (int i = 0; i < system->GetChildCount(); ++i)
    if (auto* l = dynamic_cast<CNiffList*>(system->GetChild(i)); l && l->GetType() == NiffId("grup")) list = l;
  if (!list) list = form.NewGroupList(system);
  CNiffStaffGrouping* g = form.NewStaffGrouping(list);
  g->SetGroupingType(type);
  g->SetFirstStaff(first);
  g->SetLastStaff(last);
}

class NiffImportGroupsTest : public NiffImportTest {
 protected:
  void UseTheApplicationsGroups() {
    NiffImportServices services{};
    services.CheckStaveGroups = CheckStaveGroups;
    services.ApplyStaveGroups = ApplyStaveGroups;
    SetNiffImportServices(&services);
  }
  // Two systems of three staves; only the first system's header holds groupings: a brace over staves 0-2, and
  // brackets over 0-1 and over 1 alone, which the marking merges into one bracket ending inside the brace.
  static FileDesc File() {
    FileDesc desc = Systems(2, 3);
    desc.pages[0].systems[0].header = [](CNiffForm& f, CNiffList* system) {
      AddGroup(f, system, 2, 0, 2);
      AddGroup(f, system, 3, 1, 1);
      AddGroup(f, system, 3, 0, 1);
    };
    return desc;
  }
  // The grouping words of the second system's stave list.
  std::vector<WORD> SecondSystem() {
    Go(0, 1, 0);
    std::vector<WORD> out;
    const CStaveList* list = GetEffectiveStaveList(score, 0);
    for (int k = 0; list && k < list->wCount; ++k) out.push_back(list->entries[k].wGrouping);
    return out;
  }
};

// Without the application's operations the part list keeps the fault and the second system no groups: the
// control for the test below.
TEST_F(NiffImportGroupsTest, WithoutTheOperationsTheGroupsStayAsMarked) {
  ASSERT_TRUE(ImportFile(File()));
  CStaveList* parts = PartList();
  ASSERT_NE(parts, nullptr);
  const WORD marked[3] = {0x330, 0x150, 0x500};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(parts->entries[k].wGrouping & 0x770, marked[k]) << k;
  EXPECT_EQ(CheckBracketBraceGroups(parts, FALSE), 1);
  for (WORD w : SecondSystem()) EXPECT_EQ(w & 0x777, 0);
}

TEST_F(NiffImportGroupsTest, TheImportRepairsThePartListAndCarriesItsGroupsToEverySystem) {
  UseTheApplicationsGroups();
  ASSERT_TRUE(ImportFile(File()));
  CStaveList* parts = PartList();
  ASSERT_NE(parts, nullptr);
  // The bracket may not end inside the brace: the repair ends the brace with it, and the third stave keeps a brace
  // of its own. Nothing is left to repair.
  EXPECT_EQ(CheckBracketBraceGroups(parts, FALSE), -1);
  EXPECT_EQ(CheckBarlineGroups(parts, FALSE), -1);
  const WORD want[3] = {0x330, 0x550, 0x700};
  for (int k = 0; k < 3; ++k) EXPECT_EQ(parts->entries[k].wGrouping & 0x770, want[k]) << k;
  // The second system shows the part list's groups in the system encoding, as the carry-over makes it.
  const std::vector<WORD> second = SecondSystem();
  ASSERT_EQ(second.size(), 3u);
  Go(0, 1, 0);
  CStaveList expected = *GetEffectiveStaveList(score, 0);
  for (int k = 0; k < expected.wCount; ++k) expected.entries[k].wGrouping &= ~0x777;
  ASSERT_EQ(NormalizeStaveGroups(PartList(), &expected), 1);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(second[static_cast<std::size_t>(k)], expected.entries[k].wGrouping);
  }
  EXPECT_NE(second[0] & 0x700, 0) << "the brace reaches the second system";
}

}  // namespace
}  // namespace niff_test
