/*
 * Checks the sorted rectangle list and the bands around a stave in which stems and symbols are
 * looked for. The list tests work on plain vectors of shorts whose header holds indexes, not
 * counts. The band tests lay three staves into the shared stave geometry, make the middle one
 * current, then compare the rectangles computed for the whole stave or for one measure with worked
 * numbers. The last test depends on call order: the bands come first, then exclusions are carried
 * over, then they are stretched to the band edges.
 */
#include "recognition/stave_bands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "recognition/rect_list.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

// An empty list is not all zeros: RL_USED is the index just past the last entry, so it has to
// start at RL_ENTRIES, or the first write would land in the header.
std::vector<short> EmptyList(int shorts = kRectListShorts) {
  std::vector<short> list(shorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  return list;
}

std::vector<std::array<short, 4>> Entries(const std::vector<short>& list) {
  std::vector<std::array<short, 4>> out;
  for (int i = RL_ENTRIES; i + 4 <= list[RL_USED]; i += 4)
    out.push_back({list[i], list[i + 1], list[i + 2], list[i + 3]});
  return out;
}

TEST(RectListTest, AddRectSortedOrderAndFull) {
  auto list = EmptyList();
  const short a[4] = {50, 10, 60, 20}, b[4] = {20, 10, 30, 20}, c[4] = {50, 5, 55, 8}, d[4] = {50, 10, 70, 30};
  ASSERT_EQ(AddRectSorted(a, list.data()), 1);
  ASSERT_EQ(AddRectSorted(b, list.data()), 1);
  // RL_FIRST ends up as the index of the entry just inserted. b has the smaller left and goes in
  // front at 4; c then lands at 8 between b and a, and d at 12.
  EXPECT_EQ(list[RL_FIRST], 4);
  ASSERT_EQ(AddRectSorted(c, list.data()), 1);
  EXPECT_EQ(list[RL_FIRST], 8);
  // Same left and top as a: goes before it.
  ASSERT_EQ(AddRectSorted(d, list.data()), 1);
  EXPECT_EQ(list[RL_FIRST], 12);
  const auto e = Entries(list);
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0][0], 20);
  EXPECT_EQ(e[1][1], 5);
  EXPECT_EQ(e[2][2], 70);
  EXPECT_EQ(e[3][2], 60);
  // A list filled to the limit takes nothing.
  auto full = EmptyList(kExclusionListShorts);
  int added = 0;
  while (AddRectSorted(a, full.data())) ++added;
  // Each entry takes four shorts. The refusal at the limit returns 0, which is also what ends the
  // loop above.
  EXPECT_EQ(added, (kRectListFill - RL_ENTRIES) / 4);
  EXPECT_EQ(full[RL_USED], kRectListFill);
}

TEST(RectListTest, SortDropsEmptiesAndRemoveTakesTheCurrent) {
  auto list = EmptyList();
  const short rects[][4] = {{30, 5, 40, 9}, {10, 5, 10, 9}, {10, 8, 20, 9}, {10, 2, 20, 9}, {5, -4, 8, -9}};
  for (const auto& r : rects) {
    // Written straight into the array, bypassing AddRectSorted, so that SortRectList gets unsorted
    // and empty entries.
    for (int k = 0; k < 4; ++k) list[list[RL_USED] + k] = r[k];
    list[RL_USED] += 4;
  }
  SortRectList(list.data());
  auto e = Entries(list);
  ASSERT_EQ(e.size(), 3u) << "zero width and set-aside (negated) entries are dropped";
  EXPECT_EQ(e[0], (std::array<short, 4>{10, 2, 20, 9}));
  EXPECT_EQ(e[1], (std::array<short, 4>{10, 8, 20, 9}));
  EXPECT_EQ(e[2], (std::array<short, 4>{30, 5, 40, 9}));
  // RL_CURRENT is an index into the shorts, so 8 is the second entry, {10, 8, 20, 9}. Its removal
  // moves {30, 5, 40, 9} down and RL_USED to 12.
  list[RL_CURRENT] = 8;
  EXPECT_EQ(RemoveRect(list.data()), 1);
  e = Entries(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[1][0], 30);
  list[RL_CURRENT] = 12;  // past the end now
  EXPECT_EQ(RemoveRect(list.data()), 0);
  // Index 0 lies in the header, before the first entry, so nothing may be removed.
  list[RL_CURRENT] = 0;
  EXPECT_EQ(RemoveRect(list.data()), 0);
  EXPECT_EQ(EqualRects(rects[2], rects[2]), 1);
  EXPECT_EQ(EqualRects(rects[2], rects[3]), 0);
}

// Three flat staves of interline 20: the one in the middle has its lines at 100..180 (hh = 80, c = 140).
class StaveBandsTest : public RecogPageTest {
 protected:
  // Places the neighbours by the lines facing the middle stave: Staves(20, 300) gives lines at
  // -60..20, 100..180 and 300..380. Every stave starts as a copy of stave 0, so the values not
  // overwritten here, such as the left and right ends, are the same for all three.
  void Staves(int prevLine5, int nextLine1) {
    Encode();
    for (int s = 0; s < 3; ++s) g_pStaveGeom->aStave[s] = g_pStaveGeom->aStave[0];
    const int line1[3] = {prevLine5 - 80, 100, nextLine1};
    for (int s = 0; s < 3; ++s)
      for (int n = 0; n < 3; ++n)
        for (int k = 1; k <= 5; ++k) g_pStaveGeom->aStave[s].Node(n)[k] = line1[s] + (k - 1) * 20;
    g_pStaveGeom->nCount = 3;
    SetCurrentStave(g_pStaveGeom, 1);
    m_refs = {&g_pStaveGeom->aStave[0], &g_pStaveGeom->aStave[1], &g_pStaveGeom->aStave[2]};
  }
  StaveGeomRefs m_refs{};
  // left[0] is an input, the left x of measure 1; right[0] receives the end of the measure.
  WindowProbes m_probes{};
  // leading[2] is an input too and survives between calls, while the staff, above and below
  // rectangles are results.
  MeasureWindow m_window{};
};

// The staff band reaches two interlines beyond the outer lines: 100 - 40 = 60 and 180 + 40 = 220.
// A neighbour stops the outer bands one interline short of its nearest line: 20 + 20 = 40 above,
// 300 - 20 = 280 below.
TEST_F(StaveBandsTest, BandsWithAndWithoutNeighbours) {
  struct Case {
    const char* what;
    bool previous, next;
    short staff[4], above[4], below[4];
  } cases[] = {
      {"alone", false, false, {20, 60, 580, 220}, {20, 0, 580, 100}, {20, 180, 580, 340}},
      {"previous line 5 at 20", true, false, {20, 60, 580, 220}, {20, 40, 580, 100}, {20, 180, 580, 340}},
      {"next line 1 at 300", false, true, {20, 60, 580, 220}, {20, 0, 580, 100}, {20, 180, 580, 280}},
  };
  for (const Case& c : cases) {
    // Run for each case, because it also restores the reference pointers that the previous case
    // set to null.
    Staves(20, 300);
    if (!c.previous) m_refs.pPrevious = nullptr;
    if (!c.next) m_refs.pNext = nullptr;
    ASSERT_EQ(SetStaveBands(&m_refs, &m_probes, &m_window), 1);
    EXPECT_EQ(std::vector<short>(m_window.staff, m_window.staff + 4), std::vector<short>(c.staff, c.staff + 4))
        << c.what;
    EXPECT_EQ(std::vector<short>(m_window.above, m_window.above + 4), std::vector<short>(c.above, c.above + 4))
        << c.what;
    EXPECT_EQ(std::vector<short>(m_window.below, m_window.below + 4), std::vector<short>(c.below, c.below + 4))
        << c.what;
    EXPECT_EQ(g_pStaveGeom->nCurrent, 1) << "the current stave is put back after probing a neighbour";
  }
}

// Close neighbours limit the staff band at both sides; the below band's top comes down to its bottom.
TEST_F(StaveBandsTest, CloseNeighboursLimitTheStaffBand) {
  Staves(60, 200);
  // Barline data: the count in element 0, then five shorts per barline starting at element 5, the
  // first four being left, top, right and bottom.
  short bars[16] = {1, 0, 0, 0, 0, 300, 90, 303, 190, 0};
  g_nDpiUnit = 4;
  m_probes.left[0] = 40;
  ASSERT_EQ(SetMeasureWindow(1, &m_refs, &m_probes, &m_window, bars), 1);
  // top: E = 100 - 60 = 40, max(60, 60 + 10) = 70; bottom: E' = 200 - 180 = 20, min(220, 200 - 5) = 195.
  EXPECT_EQ(m_window.staff[1], 70);
  EXPECT_EQ(m_window.staff[3], 195);
  EXPECT_EQ(m_window.above[1], 80);
  EXPECT_EQ(m_window.below[3], 180);
  EXPECT_EQ(m_window.below[1], 180);
}

TEST_F(StaveBandsTest, MeasureWindowEdges) {
  Staves(20, 300);
  m_refs.pPrevious = m_refs.pNext = nullptr;
  g_nDpiUnit = 4;
  // Barlines at 200..203 and 400..403; the stave ends at 580.
  short bars[16] = {2, 0, 0, 0, 0, 200, 90, 203, 190, 0, 400, 90, 403, 190, 0};
  m_window.leading[2] = 150;
  m_probes.left[0] = 33;
  ASSERT_EQ(SetMeasureWindow(1, &m_refs, &m_probes, &m_window, bars), 1);
  EXPECT_EQ(m_window.staff[0], 33) << "measure 1 keeps the caller's left x";
  EXPECT_EQ(m_window.staff[2], 196);
  ASSERT_EQ(SetMeasureWindow(2, &m_refs, &m_probes, &m_window, bars), 1);
  // One unit past barline 1: 203 + 4 = 207. The leading symbol's end, 150 + 4, lies further left
  // and has no effect.
  EXPECT_EQ(m_window.staff[0], 207);
  EXPECT_EQ(m_window.staff[2], 576) << "the last measure ends at the stave's right end";
  m_window.leading[2] = 260;
  ASSERT_EQ(SetMeasureWindow(2, &m_refs, &m_probes, &m_window, bars), 1);
  EXPECT_EQ(m_window.staff[0], 264) << "left of the leading symbol's right end";
  // A barline within one interline of the stave's right end opens no measure; nothing changes.
  short late[16] = {2, 0, 0, 0, 0, 557, 90, 560, 190, 0, 570, 90, 573, 190, 0};
  const MeasureWindow before = m_window;
  EXPECT_EQ(SetMeasureWindow(2, &m_refs, &m_probes, &m_window, late), 0);
  EXPECT_EQ(std::memcmp(&before, &m_window, sizeof before), 0);
  // One pixel decides: with x-right 559, 559 + 20 = 579 is still short of 580 and the measure
  // opens, while 560 + 20 reaches 580 and is refused.
  short later[16] = {2, 0, 0, 0, 0, 556, 90, 559, 190, 0, 570, 90, 573, 190, 0};
  EXPECT_EQ(SetMeasureWindow(2, &m_refs, &m_probes, &m_window, later), 1);
}

// The last measure ends at a closing barline that stands at the stave's end (one whose x-right lies within one
// interline of it, so that it opens no measure); a last barline further in leaves the measure to the stave's end.
TEST_F(StaveBandsTest, LastMeasureEndsAtAClosingBarline) {
  Staves(20, 300);
  m_refs.pPrevious = m_refs.pNext = nullptr;
  g_nDpiUnit = 4;
  m_window.leading[2] = 150;
  struct Case {
    const char* what;
    short left, right;  // barline 2; the stave ends at 580 with interline 20
    int end;
  } cases[] = {
      {"a double barline ending the stave", 550, 580, 546},
      {"x-right one interline before the end", 552, 560, 548},
      {"x-right one unit further in", 552, 559, 576},
      {"a barline in mid-stave", 400, 403, 576},
  };
  for (const Case& c : cases) {
    short bars[16] = {2, 0, 0, 0, 0, 200, 90, 203, 190, 0, c.left, 90, c.right, 190, 0};
    ASSERT_EQ(SetMeasureWindow(2, &m_refs, &m_probes, &m_window, bars), 1) << c.what;
    EXPECT_EQ(m_window.staff[0], 207) << c.what;
    EXPECT_EQ(m_window.staff[2], c.end) << c.what;
    // The same end must reach the above band and the right probe, not just the staff band.
    EXPECT_EQ(m_window.above[2], c.end) << c.what;
    EXPECT_EQ(m_probes.right[0], c.end) << c.what;
  }
}

TEST_F(StaveBandsTest, ExclusionsCarriedAndExtended) {
  Staves(20, 300);
  SetStaveBands(&m_refs, &m_probes, &m_window);  // above band 40..100
  Append(m_recognized, 100, 10, 120, 30);        // ends above the band
  Append(m_recognized, 130, 20, 150, 50);        // reaches into it
  Append(m_recognized, 140, 30, 160, 60);        // meets the one carried before
  Append(m_marks, 300, 70, 320, 90);
  ASSERT_EQ(CarryOverExclusions(&m_refs, &m_ctx, &m_window), 1);
  auto above = Entries(m_marks);
  // The box at 140 overlaps the carried 130..150 box and is left out; the other entry is the mark
  // at 300.
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(above[0], (std::array<short, 4>{130, 20, 150, 50}));
  EXPECT_EQ(m_recognized[RL_USED], RL_ENTRIES) << "list 1 is left empty, its header usable";
  EXPECT_EQ(m_recognized[RL_FIRST], RL_ENTRIES);
  Append(m_below, 200, 190, 210, 200);
  Append(m_below, 220, 400, 230, 410);  // below the band's bottom: empty once stretched
  // Stretches the marks up to the band's top, 40, and the below boxes down to its bottom, 280,
  // merging these into the marks in x order. The box with top 400 would end at 280, above its own
  // top, so it is dropped.
  ASSERT_EQ(ExtendExclusions(&m_refs, &m_ctx, &m_window), 1);
  above = Entries(m_marks);
  ASSERT_EQ(above.size(), 3u);
  EXPECT_EQ(above[0][1], 40);
  EXPECT_EQ(above[2][1], 40);
  EXPECT_EQ(above[1], (std::array<short, 4>{200, 190, 210, 280}));
}

}  // namespace
}  // namespace kelvo::testing
