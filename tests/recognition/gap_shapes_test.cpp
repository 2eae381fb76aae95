/*
 * Pins the limits of two shape checks with tables of rows at spacing 20. The hook check takes five
 * measured rows and needs no page. The line check runs on the fixture's encoded page and gives
 * both a verdict and an index, compared separately.
 */
#include <gtest/gtest.h>

#include "recognition/gap_shapes.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

// Each limit of the eighth-rest proportions at s = 20, and one past it.
TEST(EighthRestHookTest, LimitsAtSpacing20) {
  // Neighbouring rows bound the parts: y1 - y0 upper, y2 - y1 joined, y3 - y2 lower, yb - y3 tail.
  // Equal y2 and y3 leave no lower part, which raises the joined limit from 10 to 15.
  struct Case {
    const char* what;
    short y0, y1, y2, y3, yb;
    int result;
  } cases[] = {
      {"height s + (s + 2) / 4 + 1", 100, 104, 108, 110, 126, 1},
      {"height s + (s + 2) / 4", 100, 104, 108, 110, 125, 0},
      {"height 2s", 100, 104, 108, 112, 140, 1},
      {"height 2s + 1", 100, 104, 108, 112, 141, 0},
      {"upper part s / 2", 100, 110, 115, 118, 130, 1},
      {"upper part s / 2 + 1", 100, 111, 115, 118, 130, 0},
      {"no upper part", 100, 100, 105, 110, 130, 0},
      {"no joined part", 100, 105, 105, 110, 130, 0},
      {"joined s / 2 with a lower part", 100, 103, 113, 115, 130, 1},
      {"joined s / 2 + 1 with a lower part", 100, 103, 114, 116, 130, 0},
      {"joined s - (s + 2) / 4 without a lower part", 100, 103, 118, 118, 130, 1},
      {"joined s - (s + 2) / 4 + 1 without a lower part", 100, 103, 119, 119, 130, 0},
      {"tail s / 2", 95, 100, 105, 115, 125, 0},
      {"tail s / 2 + 1", 95, 100, 105, 115, 126, 1},
      {"tail s + s / 2", 100, 102, 104, 106, 136, 1},
      {"tail s + s / 2 + 1", 100, 102, 104, 106, 137, 0},
  };
  for (const Case& c : cases) {
    RestHookMeasure m{};
    m.y0 = c.y0, m.y1 = c.y1, m.y2 = c.y2, m.y3 = c.y3, m.yb = c.yb;
    EXPECT_EQ(IsEighthRestHook(20, m), c.result) << c.what;
  }
}

using GapShapeTest = RecogPageTest;

// Lines at rows 100, 120, .. 180, s = 20: a point counts within (s + 2) / 4 = 5 rows of a position.
TEST_F(GapShapeTest, NearestLinePosition) {
  Encode();
  // The index is the line at or below y, even when the line above is the close one: 105 passes
  // through row 100 yet gives 10. Above the stave an exact position counts to the next one down,
  // so 80 gives 9.
  struct Case {
    int y, index, result;
  } cases[] = {{100, 9, 1},  {95, 9, 1},   {94, 9, 0},   {110, 10, 0}, {105, 10, 1}, {106, 10, 0},
               {80, 9, 1},   {79, 8, 1},   {180, 13, 1}, {190, 14, 0}, {205, 15, 1}, {175, 13, 1},
               {140, 11, 1}, {141, 12, 1}, {130, 11, 0}, {40, 7, 1}};
  for (const Case& c : cases) {
    // No row expects -1, so an index left unwritten fails even where the verdict is 0.
    int index = -1;
    EXPECT_EQ(NearestLinePosition(300, c.y, &index), c.result) << "y " << c.y;
    EXPECT_EQ(index, c.index) << "y " << c.y;
  }
}

}  // namespace
}  // namespace kelvo::testing
