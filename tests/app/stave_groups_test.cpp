// Staff grouping fields: carrying the part list's groups over to a system, and checking and repairing a list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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
  EXPECT_EQ(CheckStaveGroups(&list), -1) << "the barline groups are sound";
  EXPECT_EQ(list.entries[0].wGrouping & 0x070, 0x030);
  EXPECT_EQ(list.entries[1].wGrouping & 0x070, 0x050);
  EXPECT_EQ(list.entries[3].wGrouping & 0x007, 0x005);
  // A sound list has no fault.
  CStaveList sound = ListOf({{0, 0x033}, {1, 0x055}});
  EXPECT_EQ(CheckBracketBraceGroups(&sound, FALSE), -1);
  EXPECT_EQ(CheckBarlineGroups(&sound, FALSE), -1);
}

std::vector<WORD> Fields(const CStaveList& list, WORD mask) {
  std::vector<WORD> out;
  for (int i = 0; i < list.wCount; ++i) out.push_back(list.entries[i].wGrouping & mask);
  return out;
}

TEST(StaveGroups, ABracketOverThreePartsInSystemsShowingSomeOfThem) {
  const CStaveList parts = ListOf({{0, 0x30}, {1, 0x10}, {2, 0x50}});
  struct Case {
    std::vector<int> shown;
    std::vector<WORD> bracket;
  } const cases[] = {
      {{0, 1, 2}, {0x30, 0x30, 0x70}}, {{0, 2}, {0x30, 0x70}}, {{0}, {0x70}},  // the group ends at the only stave shown
  };
  for (const Case& c : cases) {
    CStaveList system{};
    system.wSet = 1;
    for (int part : c.shown) {
      system.entries[system.wCount].bPart = static_cast<BYTE>(part);
      // Stale fields of every kind go; the other bits stay.
      system.entries[system.wCount++].wGrouping = 0x8777;
    }
    NormalizeStaveGroups(&parts, &system);
    EXPECT_EQ(Fields(system, 0x777), c.bracket);
    EXPECT_EQ(Fields(system, 0xF888), std::vector<WORD>(c.shown.size(), 0x8000));
  }
}

TEST(StaveGroups, RepairsOfMalformedPartLists) {
  struct Case {
    const char* name;
    std::vector<WORD> before, after;
    int fault;
  } const cases[] = {
      {"a group without a begin", {1, 5}, {3, 5}, 0},
      {"a begin inside a group ends the one before", {3, 3, 5}, {7, 3, 5}, 1},
      {"an end alone becomes a single, then counts as open", {5, 1}, {7, 5}, 0},
      {"a sound group", {3, 1, 5}, {3, 1, 5}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStaveList barline{}, bracket{};
    for (WORD w : c.before) {
      barline.entries[barline.wCount++].wGrouping = w;
      bracket.entries[bracket.wCount++].wGrouping = static_cast<WORD>(w << 4);
    }
    CStaveList unrepaired = barline;
    EXPECT_EQ(CheckBarlineGroups(&barline, TRUE), c.fault);
    EXPECT_EQ(Fields(barline, 0x777), c.after);
    // Without repair the walk reports a fault and changes nothing but the closing of a group left open.
    EXPECT_EQ(CheckBarlineGroups(&unrepaired, FALSE) >= 0, c.fault >= 0);
    // The bracket field follows the same rules, apart from the closing at the end.
    CheckBracketBraceGroups(&bracket, TRUE);
    for (std::size_t i = 0; i + 1 < c.after.size(); ++i) EXPECT_EQ(bracket.entries[i].wGrouping, c.after[i] << 4) << i;
  }
}

TEST(StaveGroups, ABracketInsideABraceGetsTheBraceBeginAndEnd) {
  CStaveList list = ListOf({{0, 0x130}, {1, 0x150}});
  EXPECT_EQ(CheckBracketBraceGroups(&list, TRUE), 1);
  EXPECT_EQ(Fields(list, 0x777), (std::vector<WORD>{0x330, 0x550}));
}

TEST(StaveGroups, SetGroupWritesOneFieldByPosition) {
  CStaffGroupDlg empty(nullptr, 0, nullptr);
  EXPECT_EQ(empty.SetGroup(STAFFGROUP_BRACKET, FALSE, TRUE), 0);
  CStaveList none{};
  CStaffGroupDlg onNone(nullptr, 0, &none);
  EXPECT_EQ(onNone.SetGroup(STAFFGROUP_BRACE, FALSE, TRUE), 0);
  EXPECT_EQ(none.entries[0].wGrouping, 0);

  CStaveList list = ListOf({{0, 0x8005}, {1, 0x0707}, {2, 0x0001}, {3, 0x4000}});
  CStaffGroupDlg dlg(nullptr, 0, &list);
  EXPECT_EQ(dlg.SetGroup(STAFFGROUP_BRACKET, FALSE, TRUE), 4);
  EXPECT_EQ(Fields(list, 0xFFFF), (std::vector<WORD>{0x8035, 0x0717, 0x0011, 0x4050}));
  EXPECT_EQ(dlg.SetGroup(STAFFGROUP_BRACE, FALSE, FALSE), 4);
  EXPECT_EQ(Fields(list, 0x700), (std::vector<WORD>{0, 0, 0, 0}));
  EXPECT_EQ(dlg.SetGroup(STAFFGROUP_CLEAR, FALSE, TRUE), 4);
  EXPECT_EQ(Fields(list, 0xFFFF), (std::vector<WORD>{0x8000, 0, 0, 0x4000}));
  // Without a shown dialog nothing is selected.
  EXPECT_EQ(dlg.SetGroup(STAFFGROUP_BARLINE, TRUE, TRUE), 0);
  CStaveList one = ListOf({{0, 0}});
  CStaffGroupDlg single(nullptr, 0, &one);
  EXPECT_EQ(single.SetGroup(STAFFGROUP_BARLINE, FALSE, TRUE), 1);
  EXPECT_EQ(one.entries[0].wGrouping, 7);
}

TEST(StaveGroups, CountsAndPartIndexesFromFilesStayInsideTheLists) {
  // Each list on a block of its own size, so that a step past its last entry is seen.
  auto parts = std::make_unique<CStaveList>();
  auto system = std::make_unique<CStaveList>();
  parts->wCount = 50;
  for (int i = 0; i < 36; ++i) parts->entries[i].bPart = static_cast<BYTE>(i);
  parts->entries[0].wGrouping = 0x30;
  for (int i = 1; i < 35; ++i) parts->entries[i].wGrouping = 0x10;
  parts->entries[35].wGrouping = 0x50;
  system->wCount = 50;
  system->entries[0].bPart = 0;
  for (int j = 1; j < 36; ++j) system->entries[j].bPart = 200;
  EXPECT_EQ(NormalizeStaveGroups(parts.get(), system.get()), 1);
  EXPECT_EQ(system->entries[0].wGrouping, 0x30);
  EXPECT_EQ(system->entries[1].wGrouping, 0x70) << "the walk stops at the part list's end";
  EXPECT_EQ(system->entries[35].wGrouping, 0x70) << "later entries cover no further part";
  CheckStaveGroups(parts.get());
  CStaffGroupDlg dlg(nullptr, 0, parts.get());
  EXPECT_EQ(dlg.SetGroup(STAFFGROUP_BRACE, FALSE, TRUE), 36);
  EXPECT_EQ(parts->entries[35].wGrouping & 0x700, 0x500);
}

}  // namespace
