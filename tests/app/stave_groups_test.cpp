// Staff grouping fields: carrying the part list's groups over to a system, and checking and repairing a list.
#include <gtest/gtest.h>

#include "app/stave_groups.h"
#include "score/score_layout.h"

namespace {

CStaveList ListOf(std::initializer_list<std::pair<int, WORD>> entries) {
  CStaveList list{};
  list.wSet = 1;
  for (const auto& [part, grouping] : entries) {
    StaveEntry& e = list.entries[list.wCount++];
    e.bPart = static_cast<BYTE>(part);
    e.wGrouping = grouping;
  }
  return list;
}

TEST(StaveGroups, ASystemGetsFirstBitsOnEveryStaveOfAGroupAndTheLastOnItsEnd) {
  // Barline group over parts 0-2, bracket over 0-2, brace over 1-2; other bits stay.
  const CStaveList parts = ListOf({{0, 0x033}, {1, 0x311}, {2, 0x555}});
  CStaveList system = ListOf({{0, 0x8000}, {1, 0}, {2, 0}});
  EXPECT_EQ(NormalizeStaveGroups(&parts, &system), 1);
  EXPECT_EQ(system.entries[0].wGrouping, 0x8033);
  EXPECT_EQ(system.entries[1].wGrouping, 0x333);
  EXPECT_EQ(system.entries[2].wGrouping, 0x777);
}

TEST(StaveGroups, AGroupWhosePartsTheSystemLacksEndsAtItsLastMemberStave) {
  const CStaveList parts = ListOf({{0, 0x3}, {1, 0x1}, {2, 0x5}, {3, 0}});
  // The system shows parts 0 and 1 only.
  CStaveList system = ListOf({{0, 0}, {1, 0}});
  NormalizeStaveGroups(&parts, &system);
  EXPECT_EQ(system.entries[0].wGrouping, 0x3);
  EXPECT_EQ(system.entries[1].wGrouping, 0x7);
}

TEST(StaveGroups, TheCheckRepairsUnopenedAndUnclosedGroups) {
  // A bracket middle without a begin, and a barline group left open at the end.
  CStaveList list = ListOf({{0, 0x010}, {1, 0x050}, {2, 0x003}, {3, 0x001}});
  CStaveList unrepaired = list;
  EXPECT_EQ(CheckBracketBraceGroups(&unrepaired, FALSE), 0);
  EXPECT_EQ(unrepaired.entries[0].wGrouping, 0x010) << "without repair nothing changes";
  EXPECT_GE(CheckStaveGroups(&list), -1);
  EXPECT_EQ(list.entries[0].wGrouping & 0x070, 0x030);
  EXPECT_EQ(list.entries[1].wGrouping & 0x070, 0x050);
  EXPECT_EQ(list.entries[3].wGrouping & 0x007, 0x005);
  // A sound list has no fault.
  CStaveList sound = ListOf({{0, 0x033}, {1, 0x055}});
  EXPECT_EQ(CheckBracketBraceGroups(&sound, FALSE), -1);
  EXPECT_EQ(CheckBarlineGroups(&sound, FALSE), -1);
}

}  // namespace
