// The stem walk of a region: the beam group found at its rightmost stem with the stems under the band, partner
// stems in the second pass with the list's index bookkeeping, and a stem that keeps being cut.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "recognition/beam_walk.h"
#include "recognition/page_recognizers.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

// What the fake recognizer saw of each call, and what it answers.
struct Visit {
  int left, end, imposed, place;
  bool banded;  // a band was handed in
};
std::vector<Visit> g_visits;
int (*g_answer)(const short* stem, const StemCallState* st) = nullptr;

int FakeRecognizer(StemCallState* st, short* band, short*, WORD*, RecogWorkArea* work, StaveGeomRefs*) {
  const short* stem = work->pStemList + work->pStemList[RL_CURRENT];
  g_visits.push_back({stem[0], st->end, st->imposed, st->place, band[BB_RX] > band[BB_LX]});
  return g_answer ? g_answer(stem, st) : 1;
}

class BeamWalkTest : public RecogPageTest {
 protected:
  void SetUp() override {
    RecogPageTest::SetUp();
    std::memset(g_LastBeamBand, 0, sizeof(g_LastBeamBand));
    g_visits.clear();
    g_answer = nullptr;
    SetStemChordRecognizer(FakeRecognizer);
  }
  void TearDown() override {
    SetStemChordRecognizer(nullptr);
    RecogPageTest::TearDown();
  }
  // Stems painted down from inside the stave and entered in the list, left to right.
  void PaintStems(std::initializer_list<int> lefts, int top = 110, int bottom = 200) {
    for (int l : lefts) Fill(l, top, l + 3, bottom);
    m_stemLefts = lefts;
    m_top = top, m_bottom = bottom;
  }
  void ListStems() {
    for (int l : m_stemLefts) Append(m_stems, l, m_top, l + 3, m_bottom);
  }
  int Walk() {
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
    const short region[4] = {0, 0, 600, 400};
    return RecognizeBeams(region, &m_headSize, &refs, &m_ctx);
  }
  std::vector<int> VisitedLefts() const {
    std::vector<int> out;
    for (const Visit& v : g_visits) out.push_back(v.left);
    return out;
  }
  std::vector<int> m_stemLefts;
  int m_top = 0, m_bottom = 0;
  WORD m_headSize = 20 | 22 << 8;
};

TEST_F(BeamWalkTest, SecondPassVisitsEveryStemOnceFromTheRight) {
  EXPECT_EQ(DefaultPageRecognizers().RecognizeBeams, &RecognizeBeams);
  DrawStaffLines();
  PaintStems({150, 250, 350});
  Encode();
  ListStems();
  EXPECT_EQ(Walk(), 1);
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{350, 250, 150}));
  for (const Visit& v : g_visits) {
    EXPECT_EQ(v.end, 0);
    EXPECT_EQ(v.imposed, 0);
    EXPECT_EQ(v.place, 0);
  }
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(BeamWalkTest, LeftPartnerInTheSecondPass) {
  DrawStaffLines();
  PaintStems({150, 250, 350});
  Encode();
  ListStems();
  // The rightmost stem names the middle one (index 8) as its left partner.
  g_answer = [](const short* stem, const StemCallState*) { return stem[0] == 350 ? kPartnerLeft | 8 : 1; };
  EXPECT_EQ(Walk(), 1);
  // The partner is recognized with its beam end at the bottom, imposed, and the walk goes on with the first stem:
  // none skipped, none seen twice.
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{350, 250, 150}));
  ASSERT_EQ(g_visits.size(), 3u);
  EXPECT_EQ(g_visits[1].end, 2);
  EXPECT_EQ(g_visits[1].imposed, 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(BeamWalkTest, RightPartnerInTheSecondPass) {
  DrawStaffLines();
  PaintStems({150, 250, 350});
  Encode();
  ListStems();
  // The middle stem names the rightmost (index 12) as a partner to its right; that one answered 0 before.
  g_answer = [](const short* stem, const StemCallState* st) {
    if (stem[0] == 350) return st->end == 1 ? 1 : 0;
    return stem[0] == 250 ? kPartnerRight | 12 : 1;
  };
  EXPECT_EQ(Walk(), 1);
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{350, 250, 350, 150}));
  EXPECT_EQ(g_visits[2].end, 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(BeamWalkTest, AStemThatKeepsBeingCutEnds) {
  DrawStaffLines();
  PaintStems({150, 250});
  Encode();
  ListStems();
  g_answer = [](const short* stem, const StemCallState*) { return stem[0] == 250 ? -1 : 1; };
  EXPECT_EQ(Walk(), 1);
  // The pass ends after as many visits as the list has shorts (12), each of them at the stem that is cut; a stem
  // narrower than U is recognized once more at once after each cut, so two calls per visit.
  EXPECT_EQ(g_visits.size(), 24u);
  for (const Visit& v : g_visits) EXPECT_EQ(v.left, 250);
  // Each cut lengthened the entry by I at both ends, up to the page's edges.
  EXPECT_EQ(m_stems[RL_ENTRIES + 4 + 1], 0);
  EXPECT_EQ(m_stems[RL_ENTRIES + 4 + 3], 400);
}

// A cut entry is lengthened for its next visit, but not into the box of a chord already recognized above it (the
// other voice's chord whose stem stood in the same column): that end stays, and the entry is visited again.
std::vector<std::array<short, 2>> g_rows;
TEST_F(BeamWalkTest, ACutEntryIsNotLengthenedIntoARecognizedBox) {
  DrawStaffLines();
  Fill(250, 110, 256, 200);
  Encode();
  Append(m_stems, 250, 110, 256, 200);
  Append(m_recognized, 240, 60, 270, 100);
  g_rows.clear();
  g_answer = [](const short* stem, const StemCallState*) {
    g_rows.push_back({stem[1], stem[3]});
    return g_rows.size() == 1 ? -1 : 1;
  };
  EXPECT_EQ(Walk(), 1);
  ASSERT_EQ(g_rows.size(), 2u);
  EXPECT_EQ(g_rows[1][0], 110) << "the top would reach into the recognized box";
  EXPECT_EQ(g_rows[1][1], 220) << "the bottom is lengthened by I";
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(BeamWalkTest, ThreeStemsUnderOneBeam) {
  DrawStaffLines();
  // Stems up, their tops joined by a beam of 8 I.
  PaintStems({200, 280, 357}, 60, 170);
  Fill(200, 60, 360, 70);
  Encode();
  ListStems();
  EXPECT_EQ(Walk(), 1);
  // The rightmost is visited first, with the band found at its top (its place: the band's right end); the two
  // others through the band, the middle one between its ends, the left one at its left end.
  ASSERT_EQ(g_visits.size(), 3u);
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{357, 280, 200}));
  EXPECT_EQ(g_visits[0].place, 0x10);
  EXPECT_EQ(g_visits[1].place, 0x11);
  EXPECT_EQ(g_visits[2].place, 1);
  for (const Visit& v : g_visits) EXPECT_EQ(v.end, 1);
  EXPECT_EQ(m_beams[RL_USED], RL_ENTRIES + 4);
  EXPECT_NEAR(m_beams[RL_ENTRIES], 200, 1);
  EXPECT_NEAR(m_beams[RL_ENTRIES + 2], 360, 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

// The group's own stem names a partner to its right (0x2000): once the partner is recognized and removed, the
// group's index stays (the removal was after it), so the stem left under the band is still recognized through the
// band, the group's stem is not seen twice, and the list ends empty.
TEST_F(BeamWalkTest, RightPartnerOfTheGroupsStem) {
  DrawStaffLines();
  PaintStems({200, 357}, 60, 170);
  Fill(200, 60, 360, 70);
  Fill(380, 110, 383, 200);  // the partner, a stem down beside the group's last head
  Encode();
  Append(m_stems, 200, 60, 203, 170);
  Append(m_stems, 357, 60, 360, 170);
  Append(m_stems, 380, 110, 383, 200);
  static int calls;
  calls = 0;
  g_answer = [](const short* stem, const StemCallState*) {
    if (stem[0] == 357 && calls++ == 0) return kPartnerRight | (RL_ENTRIES + 8);
    return 1;
  };
  EXPECT_EQ(Walk(), 1);
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{357, 380, 200}));
  ASSERT_EQ(g_visits.size(), 3u);
  EXPECT_EQ(g_visits[1].end, 1);  // the right partner has its beam end at the top
  EXPECT_EQ(g_visits[2].place, 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

// After the group's right partner is removed, the entry that follows it stands at the partner's index: it is
// recognized at once with the band, its beam end at the bottom, imposed and with no place, and removed when that
// gives a chord; when it gives none it stays for the second pass.
TEST_F(BeamWalkTest, EntryAfterTheRightPartnerIsTriedWithTheBand) {
  struct Case {
    int followUp;              // what the entry after the partner answers with its beam end at the bottom
    std::vector<int> visited;  // every call, in order
  };
  const Case cases[] = {{1, {357, 380, 420, 200}}, {0, {357, 380, 420, 200, 420}}};
  static int s_followUp;
  DrawStaffLines();
  PaintStems({200, 357}, 60, 170);
  Fill(200, 60, 360, 70);
  Fill(380, 110, 383, 200);  // the partner, a stem down beside the group's last head
  Fill(420, 110, 423, 200);  // a further stem down, beyond the band's reach
  for (const Case& c : cases) {
    SCOPED_TRACE(c.followUp);
    std::memset(g_LastBeamBand, 0, sizeof(g_LastBeamBand));
    g_visits.clear();
    Encode();
    Append(m_stems, 200, 60, 203, 170);
    Append(m_stems, 357, 60, 360, 170);
    Append(m_stems, 380, 110, 383, 200);
    Append(m_stems, 420, 110, 423, 200);
    static int calls;
    calls = 0;
    s_followUp = c.followUp;
    g_answer = [](const short* stem, const StemCallState* st) {
      if (stem[0] == 357 && calls++ == 0) return kPartnerRight | (RL_ENTRIES + 8);
      if (stem[0] == 420 && st->end == 2) return s_followUp;
      return 1;
    };
    EXPECT_EQ(Walk(), 1);
    EXPECT_EQ(VisitedLefts(), c.visited);
    ASSERT_GE(g_visits.size(), 3u);
    EXPECT_EQ(g_visits[1].end, 1);
    EXPECT_FALSE(g_visits[1].banded);  // the partner is recognized on its own
    EXPECT_EQ(g_visits[2].end, 2);
    EXPECT_EQ(g_visits[2].imposed, 1);
    EXPECT_EQ(g_visits[2].place, 0);
    EXPECT_TRUE(g_visits[2].banded);
    EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
  }
}

// A stem under the band names a left partner (0x4000) that is not under the band: the partner is recognized with
// its beam end at the bottom, and the walk along the band goes on with the next stem to the left, every index moved
// by the two removals; the group's own stem is the one removed at the end.
TEST_F(BeamWalkTest, LeftPartnerOfAStemUnderTheBand) {
  DrawStaffLines();
  PaintStems({200, 280, 357}, 60, 170);
  Fill(200, 60, 360, 70);
  Fill(250, 120, 253, 200);  // the partner, a stem down below the band
  Encode();
  Append(m_stems, 200, 60, 203, 170);
  Append(m_stems, 250, 120, 253, 200);
  Append(m_stems, 280, 60, 283, 170);
  Append(m_stems, 357, 60, 360, 170);
  g_answer = [](const short* stem, const StemCallState*) {
    return stem[0] == 280 ? kPartnerLeft | (RL_ENTRIES + 4) : 1;
  };
  EXPECT_EQ(Walk(), 1);
  EXPECT_EQ(VisitedLefts(), (std::vector<int>{357, 280, 250, 200}));
  ASSERT_EQ(g_visits.size(), 4u);
  EXPECT_EQ(g_visits[2].end, 2);
  EXPECT_EQ(g_visits[2].imposed, 1);
  EXPECT_EQ(g_visits[3].place, 1);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(BeamWalkTest, StemsOutsideTheRegionOrUnderARecognizedBoxAreLeft) {
  DrawStaffLines();
  PaintStems({150, 250, 350});
  Encode();
  ListStems();
  Append(m_recognized, 240, 100, 270, 200);  // a chord box over the middle stem
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
  const short region[4] = {100, 0, 300, 400};  // the rightmost stem's left lies beyond it
  EXPECT_EQ(RecognizeBeams(region, &m_headSize, &refs, &m_ctx), 1);
  EXPECT_EQ(VisitedLefts(), std::vector<int>{150});
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES + 8);
}

}  // namespace
}  // namespace kelvo::testing
