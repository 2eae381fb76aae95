// The beam end of a stem on painted pages: the band found at a stem's end and when it is accepted, and the beams
// counted at a stem end.
#include <gtest/gtest.h>

#include <cstring>

#include "recognition/beam_ends.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

class BeamEndTest : public RecogPageTest {
 protected:
  void SetUp() override {
    RecogPageTest::SetUp();
    std::memset(g_LastBeamBand, 0, sizeof(g_LastBeamBand));
  }
  const StaveGeom* Geom() const { return &g_pStaveGeom->aStave[0]; }
  // The stem list of the painted stems, the first one current.
  void Stems(std::initializer_list<std::array<int, 4>> stems) {
    for (const auto& s : stems) Append(m_stems, s[0], s[1], s[2], s[3]);
    m_stems[RL_CURRENT] = RL_ENTRIES;
  }
  int Count(int side, int end, short rect[4]) {
    return CountBeamsAtStemEnd(side, end, rect, m_lines, m_profile.data(), Geom());
  }
};

TEST_F(BeamEndTest, BeamsCountedAtAStemEnd) {
  // I = 20, U = 4, staff lines 4 rows thick. Beams of half an interline, a quarter apart, right of a stem's top end.
  struct Case {
    const char* what;
    std::vector<std::array<int, 2>> runs;  // rows of the black runs beside the stem
    int count;
  } cases[] = {
      {"one beam", {{40, 50}}, 1},
      {"two beams", {{40, 50}, {55, 65}}, 2},
      {"three beams", {{40, 50}, {55, 65}, {70, 80}}, 3},
      {"one run of 1.25 I counts two", {{40, 65}}, 2},
      {"a first run more than 2 I from the end", {{85, 95}}, 0},
      {"a thin run on a staff line ends the count", {{76, 86}, {95, 102}}, 1},
      {"the same run off the lines counts", {{76, 86}, {90, 97}}, 2},
      // Beams of 6 rows; the line at row 100 is 4 rows thick and runs into the beam that touches it.
      {"a beam run into a staff line counts once", {{76, 82}, {91, 101}}, 2},
      {"two beams run into a staff line count twice", {{76, 82}, {85, 101}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_page = pages::MakePage(600, 400, 300);
    Fill(300, 40, 303, 170);
    for (const auto& r : c.runs) Fill(303, r[0], 360, r[1]);
    Encode();
    g_pStaveGeom->aStave[0][SG_LINE_BLACK] = 5 * 4;
    short rect[4] = {300, 40, 303, 170};
    EXPECT_EQ(Count(1, 1, rect), c.count);
    if (c.count) {
      EXPECT_EQ(rect[1], c.runs.front()[0]);
    }
    // Nothing leaves the stem on its left.
    short other[4] = {300, 40, 303, 170};
    EXPECT_EQ(Count(0, 1, other), 0);
  }
}

TEST_F(BeamEndTest, BeamsAtTheBottomEndToTheLeft) {
  Fill(300, 40, 303, 170);
  Fill(240, 160, 300, 170);
  Fill(240, 145, 300, 155);
  Encode();
  short rect[4] = {300, 40, 303, 170};
  EXPECT_EQ(Count(0, 2, rect), 2);
  EXPECT_EQ(rect[3], 170);
  EXPECT_EQ(rect[1], 145);
}

// A beam falling a row every three columns from the bottom end of a stem to the right: read level, its rows are
// not solid across the strip; read along the band's slope, it is one beam.
TEST_F(BeamEndTest, SlantedBeamCountedAlongTheBandsSlope) {
  Fill(300, 40, 303, 170);
  for (int x = 300; x < 360; ++x) Fill(x, 160 + (x - 300) / 3 - 7, x + 1, 160 + (x - 300) / 3);
  Encode();
  short level[4] = {300, 40, 303, 170};
  EXPECT_EQ(Count(1, 2, level), 0);
  short along[4] = {300, 40, 303, 170};
  EXPECT_EQ(CountBeamsAtStemEnd(1, 2, along, m_lines, m_profile.data(), Geom(), 1024 / 3), 1);
  EXPECT_EQ(along[3], 160);
  EXPECT_GE(along[1], 150);
}

// A first run between one and two interlines above the bottom end: a beam, unless a hairline gap parts it from
// black rows below it (too short to count on their own), which makes it the top of one shape with them.
TEST_F(BeamEndTest, BottomRunBarelyPartedFromInkBelowIsNoBeam) {
  struct Case {
    int stretchTop;  // first row of the short black stretch under the run, 0 for none
    int beams;
  };
  for (const Case& k : {Case{0, 1}, Case{143, 0}, Case{148, 1}}) {
    SCOPED_TRACE(k.stretchTop);
    m_page = pages::MakePage(600, 400, 300);
    Fill(300, 40, 303, 170);
    Fill(240, 132, 300, 142);
    if (k.stretchTop) Fill(240, k.stretchTop, 300, k.stretchTop + 4);
    Encode();
    short rect[4] = {300, 40, 303, 170};
    EXPECT_EQ(Count(0, 2, rect), k.beams);
  }
}

TEST_F(BeamEndTest, BandOfThreeInterlinesNeedsAStemAtItsFarEnd) {
  for (bool farStem : {true, false}) {
    SCOPED_TRACE(farStem);
    m_page = pages::MakePage(600, 400, 300);
    std::memset(g_LastBeamBand, 0, sizeof(g_LastBeamBand));
    Fill(200, 40, 203, 160);
    Fill(200, 40, 260, 50);
    if (farStem) Fill(257, 40, 260, 160);
    Encode();
    if (farStem)
      Stems({{200, 40, 203, 160}, {257, 40, 260, 160}});
    else
      Stems({{200, 40, 203, 160}});
    short band[kBandShorts] = {};
    EXPECT_EQ(FindStemEnd(band, m_stems.data(), m_profile.data(), Geom()), farStem ? 1 : 0);
    // The band is kept either way, from stem to stem.
    EXPECT_NEAR(g_LastBeamBand[BB_LX], 200, 1);
    EXPECT_NEAR(g_LastBeamBand[BB_RX], 260, 1);
    EXPECT_NEAR(g_LastBeamBand[BB_LTOP], 40, 1);
    EXPECT_NEAR(g_LastBeamBand[BB_RBOTTOM], 50, 1);
    if (farStem) {
      EXPECT_EQ(std::memcmp(band, g_LastBeamBand, sizeof(band)), 0);
      // The far stem lies under the band just found: it is not examined again.
      m_stems[RL_CURRENT] = RL_ENTRIES + 4;
      short again[kBandShorts] = {};
      EXPECT_EQ(FindStemEnd(again, m_stems.data(), m_profile.data(), Geom()), 0);
    }
  }
}

TEST_F(BeamEndTest, BandOverFourInterlinesStandsAlone) {
  Fill(200, 150, 203, 250);
  Fill(200, 240, 310, 250);  // a beam at the bottom end, 5.5 I long, no stem at its far end
  Encode();
  Stems({{200, 150, 203, 250}});
  short band[kBandShorts] = {};
  EXPECT_EQ(FindStemEnd(band, m_stems.data(), m_profile.data(), Geom()), 2);
  EXPECT_NEAR(band[BB_RX], 310, 1);
  EXPECT_NEAR(band[BB_RTOP], 240, 1);
}

// The walk along a band passes the stems that cross it (up stems ending at its top edge stand out of it below):
// the band found at the right stem reaches the left one.
TEST_F(BeamEndTest, BandWalkPassesTheStemsUnderIt) {
  Fill(400, 40, 403, 160);
  Fill(200, 40, 403, 50);
  // Stems every 15 columns, a little above the beam and on below it: more than a quarter of the walk's window
  // above the beam's own columns.
  for (int x = 200; x < 400; x += 15) Fill(x, 38, x + 3, 160);
  Encode();
  Stems({{400, 40, 403, 160}});
  short band[kBandShorts] = {};
  EXPECT_EQ(FindStemEnd(band, m_stems.data(), m_profile.data(), Geom()), 1);
  EXPECT_NEAR(band[BB_LX], 200, 2);
  EXPECT_NEAR(band[BB_RX], 403, 2);
}

// A beam no thicker than two units (0.4 I here): the walk's predicted rows, a unit inside each edge, pass each
// other; both lie in the beam, and the band is followed to its end.
TEST_F(BeamEndTest, ThinBandIsFollowedToItsEnd) {
  Fill(200, 150, 203, 250);
  Fill(200, 242, 310, 250);
  Encode();
  Stems({{200, 150, 203, 250}});
  short band[kBandShorts] = {};
  EXPECT_EQ(FindStemEnd(band, m_stems.data(), m_profile.data(), Geom()), 2);
  EXPECT_NEAR(band[BB_RX], 310, 1);
  EXPECT_NEAR(band[BB_RTOP], 242, 1);
  EXPECT_NEAR(band[BB_RBOTTOM], 250, 1);
}

TEST_F(BeamEndTest, StemNearThePageBorderIsNotAnalysed) {
  Fill(3, 40, 6, 160);
  Fill(3, 40, 120, 50);
  Encode();
  Stems({{3, 40, 6, 160}});
  short band[kBandShorts] = {};
  EXPECT_EQ(FindStemEnd(band, m_stems.data(), m_profile.data(), Geom()), 0);
}

TEST(StemMeetsBandTest, InterpolatedBandAndTolerances) {
  g_nDpiUnit = 4;
  const short band[kBandShorts] = {100, 40, 100, 50, 200, 60, 200, 70};  // falling by 20 over 100 columns
  struct Case {
    short stem[4];
    int dy, meets;
  } cases[] = {
      {{149, 55, 152, 150}, 0, 1},                               // band at x 150: 50 .. 60
      {{149, 63, 152, 150}, 0, 1},                               // within U below the bottom
      {{149, 64, 152, 150}, 0, 0}, {{149, 64, 152, 150}, 1, 1},  // grown by dy
      {{97, 45, 100, 150}, 0, 1},                                // middle 98, within U left of the band
      {{93, 45, 96, 150}, 0, 0},   {{203, 65, 206, 150}, 0, 0},  // middle 204: beyond right + U
  };
  for (const Case& c : cases) EXPECT_EQ(StemMeetsBand(c.stem, band, c.dy), c.meets) << c.stem[0] << " " << c.stem[1];
  const short none[kBandShorts] = {200, 40, 200, 50, 100, 60, 100, 70};
  EXPECT_EQ(StemMeetsBand(cases[0].stem, none, 0), 0);
}

}  // namespace
}  // namespace kelvo::testing
