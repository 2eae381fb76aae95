/*
 * Checks the cubic Bezier geometry behind ties and slurs, from numeric rounding up to drawn
 * pixels. The control point tests use exact integers worked out from a chord and its apex, and the
 * score file test expects the same rules to show up in loaded curve records. The drawing tests
 * render into an in-memory image and compare or scan its pixels, and they use the drawing step
 * count to sample points that the hit test must accept. Curves whose two end points coincide are a
 * recurring edge case, with a defined result in each function that is given one.
 */
#include "notation/curve_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "notation/notation_services.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "score/kvx_file.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

TEST(RoundWithCarry, RoundsHalvesUpAndNegativesTowardZero) {
  struct Case {
    double x;
    int want;
  };
  // The negative inputs pin down truncation: rounding to nearest would turn -2.7 into -3, and
  // adding 0.5 before truncating would turn -2.2 into -1.
  for (const Case& c : {Case{2.5, 3}, {2.4, 2}, {2.6, 3}, {-2.7, -2}, {-2.2, -2}, {0.0, 0}, {7.0, 7}})
    EXPECT_EQ(RoundWithCarry(c.x, nullptr), c.want) << c.x;
}

TEST(RoundWithCarry, DecidesWithTheCarryAndHandsOnResultMinusValue) {
  struct Case {
    double x, carry;
    int want;
    double carryAfter;
  };
  // The carry is added only for the decision: 2.4 + 0.3 = 2.7 gives 3. The carry handed on is
  // measured from the bare value, 3 - 2.4 = 0.6, so the incoming 0.3 does not appear in it.
  for (const Case& c : {Case{2.4, 0.3, 3, 0.6}, {2.6, -0.3, 2, -0.6}, {0.4, 0.0, 0, -0.4}}) {
    double carry = c.carry;
    EXPECT_EQ(RoundWithCarry(c.x, &carry), c.want) << c.x << " carry " << c.carry;
    EXPECT_NEAR(carry, c.carryAfter, 1e-12) << c.x << " carry " << c.carry;
  }
}

// Flattens the two control points for comparison; the end points p[0] and p[3] are inputs and are
// left out.
std::vector<int> Inner(const POINT* p) { return {p[1].x, p[1].y, p[2].x, p[2].y}; }

TEST(MakeCurveControlPoints, HeightFactorFollowsTheChordLengthPerStyle) {
  // A flat chord from (0,0) to (L,0): the apex is (L/2, -0.4 L), and P1, P2 lie at the height factor towards it.
  struct Case {
    int length, style;
    std::vector<int> inner;
  };
  // Length 140 in style 1 has its apex at (70, -56); times 0.6 that is (42, -33.6), stored as (42,
  // -33), and P2 mirrors it at 140 - 42 = 98. Fractions are cut off rather than rounded to
  // nearest: at length 280, 0.2777 x 140 = 38.9 is stored as 38.
  const Case cases[] = {
      {140, 1, {42, -33, 98, -33}},   // factor 1, capped at 0.6
      {100, 1, {30, -24, 70, -24}},   // factor above 1, capped
      {280, 1, {38, -31, 241, -31}},  // 0.5 compressed to 0.2777...
      {700, 1, {50, -40, 649, -40}},  // 0.2 compressed to 0.1444...
      {260, 0, {65, -52, 195, -52}},  // 0.5, the slur cap
      {650, 0, {65, -52, 585, -52}},  // 0.2
  };
  for (const Case& c : cases) {
    // The -1 values are placeholders that the call must overwrite; only the two ends are read as
    // input.
    POINT p[4] = {{0, 0}, {-1, -1}, {-1, -1}, {c.length, 0}};
    ASSERT_EQ(MakeCurveControlPoints(p, c.style), 1);
    EXPECT_EQ(Inner(p), c.inner) << c.length << " style " << c.style;
  }
}

TEST(MakeCurveControlPoints, BulgesLeftOfTheDirectionOfTravel) {
  // Style 0 caps the factor at 0.5, so the apex (40, 50) gives P1 = (20, 25). Swapping the ends of
  // a curve therefore flips its side, which callers must allow for.
  POINT down[4] = {{0, 0}, {}, {}, {0, 100}};  // travelling down the page, left is towards +x
  ASSERT_EQ(MakeCurveControlPoints(down, 0), 1);
  EXPECT_EQ(Inner(down), (std::vector<int>{20, 25, 20, 75}));
  POINT back[4] = {{140, 0}, {}, {}, {0, 0}};  // right to left: below
  ASSERT_EQ(MakeCurveControlPoints(back, 1), 1);
  EXPECT_EQ(Inner(back), (std::vector<int>{98, 33, 42, 33}));
}

TEST(MakeCurveControlPoints, RefusesDegenerateCurvesAndNoPoints) {
  // Both ends are (5, 7), so there is no direction to bulge from. The call returns 0 and must
  // leave the old control points as they were.
  POINT p[4] = {{5, 7}, {1, 2}, {3, 4}, {5, 7}};
  EXPECT_EQ(MakeCurveControlPoints(p, 1), 0);
  EXPECT_EQ(Inner(p), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(MakeCurveControlPoints(nullptr, 0), 0);
}

TEST(CurveControlPointsOnSide, FirstPointBelongsToTheFirstEndOnEitherSide) {
  struct Case {
    int x1, x2;
    BOOL below;
    std::vector<int> points;  // first x, y, second x, y
  };
  // The side is fixed by the flag, not by the direction of travel: 140 to 0 with FALSE still
  // bulges upward, where MakeCurveControlPoints alone would bulge downward. Only the order of the
  // two points follows the ends.
  const Case cases[] = {
      {0, 140, FALSE, {42, -33, 98, -33}},
      {140, 0, FALSE, {98, -33, 42, -33}},
      {0, 140, TRUE, {42, 33, 98, 33}},
      {140, 0, TRUE, {98, 33, 42, 33}},
  };
  for (const Case& c : cases) {
    POINT first{}, second{};
    ASSERT_TRUE(CurveControlPointsOnSide(c.x1, 0, c.x2, 0, c.below, &first, &second, 1));
    EXPECT_EQ((std::vector<int>{first.x, first.y, second.x, second.y}), c.points)
        << c.x1 << "->" << c.x2 << (c.below ? " below" : " above");
  }
  // Unlike MakeCurveControlPoints, a refusal here does write its outputs: both become the shared
  // end point, replacing the 9s.
  POINT first{9, 9}, second{9, 9};
  EXPECT_FALSE(CurveControlPointsOnSide(3, 4, 3, 4, TRUE, &first, &second, 0));
  EXPECT_EQ((std::vector<int>{first.x, first.y, second.x, second.y}), (std::vector<int>{3, 4, 3, 4}));
}

// Reads the four curve points of a tie or slur record as x, y pairs: eight signed 16-bit values
// starting at byte 20.
std::vector<int> CurvePoints(const BYTE* r) {
  std::vector<int> p;
  for (std::size_t k = 0; k < 8; ++k) p.push_back(RdS(r, 20 + 2 * k));
  return p;
}

TEST(NotationServices, OldScoreFilesGetTheirTieAndSlurCurvesBack) {
  RegisterNotationServices();
  ScoreWorkspace* ws = AllocScoreWorkspace();
  {
    // The inner block makes the score object and the agent go out of scope before the workspace
    // they were used with is freed.
    CKVXScore obj(ws, nullptr);
    kelvo::testing::AnswerAllUiAgent agent;
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&obj, kelvo::testing::HexFixtureFile("kvx/v264_ties_and_slur.hex"), &why)) << why;
    EXPECT_TRUE(agent.texts.empty());
    ScoreRoot* s = obj.m_pScore;
    StartCursor(s, 1);
    // The selections go from the outermost level inward, and RowStave is read only once the stave
    // is selected.
    SelectScorePart(s, 1, 0);
    SelectPage(s, 1, 0);
    SelectSystem(s, 1, 0);
    SelectStave(s, 1, 0);
    const BYTE* st = RowStave(s, 1);
    // Upper tie (200,-4)-(260,-4), stored from its second end; lower slur (400,36)-(600,40) from its first.
    const std::vector<int> tie = {260, -4, 242, -18, 218, -18, 200, -4};
    // The chord (200, 4) puts the lower apex at (498.4, 118). Half way there from each end gives
    // (449.2, 77) and (549.2, 79), cut to whole units.
    const std::vector<int> slur = {400, 36, 449, 77, 549, 79, 600, 40};
    ASSERT_TRUE(IsTag(st + stv::kRecords + 18, "tieb"));
    // The records are 40 bytes apart, and both records of a pair must carry the same points in the
    // same order, whichever end they belong to.
    EXPECT_EQ(CurvePoints(st + stv::kRecords + 18), tie);
    EXPECT_EQ(CurvePoints(st + stv::kRecords + 58), tie);
    ASSERT_TRUE(IsTag(st + stv::kRecords + 98, "slur"));
    EXPECT_EQ(CurvePoints(st + stv::kRecords + 98), slur);
    EXPECT_EQ(CurvePoints(st + stv::kRecords + 138), slur);
    StartCursor(s, 1);
  }
  FreeScoreWorkspace(ws);
  // The registration is global, so it is cleared to keep it from reaching later tests.
  SetScoreLayoutServices(nullptr);
}

// These values fit 20 steps per unit of thickness with a floor of 100, which thickness 5 just
// reaches.
TEST(DrawThickCurve, StepCountFollowsTheThickness) {
  for (int t = 2; t <= 5; ++t) EXPECT_EQ(CurveStepCount(t), 100) << t;
  EXPECT_EQ(CurveStepCount(6), 120);
  EXPECT_EQ(CurveStepCount(8), 160);
}

TEST(DrawThickCurve, RefusalsAndTheThinCurve) {
  auto image = std::make_shared<platform::gdi::RasterImage>(200, 100);
  CDC dc;
  dc.AttachImage(image);
  const POINT flat[4] = {{10, 50}, {60, 10}, {120, 10}, {180, 50}};
  const POINT degenerate[4] = {{10, 50}, {60, 10}, {120, 10}, {10, 50}};
  EXPECT_EQ(DrawThickCurve(nullptr, flat, 3, TRUE), 0);
  EXPECT_EQ(DrawThickCurve(&dc, nullptr, 3, TRUE), 0);
  EXPECT_EQ(DrawThickCurve(&dc, flat, 0, TRUE), 0);
  EXPECT_EQ(DrawThickCurve(&dc, degenerate, 3, TRUE), 0);
  const platform::gdi::RasterImage blank(200, 100);
  EXPECT_TRUE(*image == blank) << "a refused curve draws nothing";
  // Thickness 1 is the platform's own Bezier: the same pixels as PolyBezier.
  ASSERT_EQ(DrawThickCurve(&dc, flat, 1, TRUE), 1);
  // The reference goes to a separate image, and the final check against the blank one keeps two
  // empty images from passing as equal.
  auto other = std::make_shared<platform::gdi::RasterImage>(200, 100);
  CDC dc2;
  dc2.AttachImage(other);
  dc2.PolyBezier(flat, 4);
  EXPECT_TRUE(*image == *other);
  EXPECT_FALSE(*image == blank);
}

TEST(DrawThickCurve, FilledBandsHaveNoHolesAndTheirCentreLinesHit) {
  std::mt19937 rng(2412);
  auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int k = 0; k < 100; ++k) {
    // Cycles through thicknesses 1 to 8, so the thin path and the filled bands are both covered.
    const int t = 1 + k % 8;
    // Tie and slur shapes: ends at most 40 apart in height, control points within 60 of them, in x order.
    const int x0 = u(20, 60), y0 = u(180, 220), l = u(200, 360), x3 = x0 + l, y3 = y0 + u(-40, 40);
    // Control points in x order keep the curve from doubling back, so a pixel column meets the
    // band once and a gap in it is a real hole. The ranges also keep the curve inside the 500 x
    // 400 image: x ends by 420 and y stays within 80 to 320.
    const POINT pts[4] = {
        {x0, y0}, {u(x0 + l / 4, x0 + l / 2), y0 + u(-60, 60)}, {u(x0 + l / 2, x3 - l / 4), y3 + u(-60, 60)}, {x3, y3}};
    auto image = std::make_shared<platform::gdi::RasterImage>(500, 400);
    CDC dc;
    dc.AttachImage(image);
    ASSERT_EQ(DrawThickCurve(&dc, pts, t, TRUE), 1);
    // Every pixel column of the band is one run of ink from its upper to its lower edge.
    int holes = 0, misses = 0;
    for (int x = 0; x < image->Width(); ++x) {
      int top = -1, bottom = -1;
      for (int y = 0; y < image->Height(); ++y)
        if (image->Get(x, y) != 0x00FFFFFF) {
          if (top < 0) top = y;
          bottom = y;
        }
      // A column without ink leaves top at -1 and is skipped.
      for (int y = top; top >= 0 && y <= bottom; ++y)
        if (image->Get(x, y) == 0x00FFFFFF) ++holes;
    }
    // Every pixel of the centre line is on the curve within the tolerance t.
    const int n = CurveStepCount(t);
    // Sampling includes both ends, i = 0 and i = n, so the hit test must accept the end points
    // too.
    for (int i = 0; i <= n; ++i) {
      const double s = double(i) / n, r = 1 - s;
      auto bez = [&](double a, double b, double c, double d) {
        return r * r * r * a + 3 * r * r * s * b + 3 * r * s * s * c + s * s * s * d;
      };
      const POINT centre{LONG(std::lround(bez(pts[0].x, pts[1].x, pts[2].x, pts[3].x))),
                         LONG(std::lround(bez(pts[0].y, pts[1].y, pts[2].y, pts[3].y)))};
      if (!HitTestCurve(centre, pts, t)) ++misses;
    }
    EXPECT_EQ(holes, 0) << "curve " << k << " thickness " << t;
    EXPECT_EQ(misses, 0) << "curve " << k << " thickness " << t;
  }
}

TEST(HitTestCurve, ToleranceBandAndNearVerticalParts) {
  // The tolerance is inclusive: 3 units away hits, 4 units away misses on either side.
  const POINT flat[4] = {{0, 100}, {100, 100}, {200, 100}, {300, 100}};
  EXPECT_EQ(HitTestCurve(POINT{150, 103}, flat, 3), 1);
  EXPECT_EQ(HitTestCurve(POINT{150, 104}, flat, 3), 0) << "one unit outside the band";
  EXPECT_EQ(HitTestCurve(POINT{150, 96}, flat, 3), 0);
  EXPECT_EQ(HitTestCurve(POINT{301, 100}, flat, 3), 0) << "beyond the curve's x range";
  // A part that rises steeply: successive samples share an x, and a point between their ys is on the curve.
  const POINT steep[4] = {{10, 300}, {10, 200}, {10, 100}, {10, 0}};
  EXPECT_EQ(HitTestCurve(POINT{10, 150}, steep, 1), 1);
  EXPECT_EQ(HitTestCurve(POINT{12, 150}, steep, 1), 0);
  // A degenerate curve is never hit here, not even at its own end point.
  const POINT degenerate[4] = {{10, 10}, {50, 50}, {60, 60}, {10, 10}};
  EXPECT_EQ(HitTestCurve(POINT{10, 10}, degenerate, 5), 0);
}

TEST(CurveHeightAt, InsideOutsideAndDegenerate) {
  // At the middle the end points weigh 1/8 each and the control points 3/8 each, so y = (100 +
  // 100) / 8 = 25. Outside the x range the result is the end height, 100 at both ends.
  const POINT arch[4] = {{0, 100}, {100, 0}, {200, 0}, {300, 100}};
  EXPECT_EQ(CurveHeightAt(150, arch, 2), 25) << "the arch's middle: 100 - 0.75 x 100";
  EXPECT_EQ(CurveHeightAt(-5, arch, 2), 100);
  EXPECT_EQ(CurveHeightAt(400, arch, 2), 100);
  // With no x range to search, the shared end's y is returned and the control points at 50 and 60
  // have no influence.
  const POINT degenerate[4] = {{10, 77}, {50, 50}, {60, 60}, {10, 77}};
  EXPECT_EQ(CurveHeightAt(30, degenerate, 2), 77);
}

}  // namespace
