#include "recognition/clef_recognition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/stave_geom.h"
#include "recognition/key_signature.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {
namespace {

// The stave-start decision: strict thresholds, treble wins ties, then bass; a treble score below the bass score
// does not fall through to the treble clef.
TEST(ClefRulesTest, StaveStartDecision) {
  struct Case {
    double s1, s2, s3;
    int kind;
  } cases[] = {{0.65, 0.65, 0, kTrebleClef},
               {0.64, 0, 0, 0},
               {0.70, 0.80, 0, kBassClef},
               {0.70, 0.65, 0.60, kTrebleClef},
               {0.60, 0.65, 0.60, kTenorClef},
               {0, 0.66, 0.60, kTenorClef},
               {0, 0.70, 0.70, kBassClef},
               {0.65, 0.655, 0, 0},
               {0, 0, 0.55, 0},
               {0.9, -1, 0.95, kTenorClef},
               {-1, -1, -1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(DecideStaveClef(c.s1, c.s2, c.s3, kTenorClef), c.kind) << c.s1 << " " << c.s2 << " " << c.s3;
}

TEST(ClefRulesTest, CClefKindAndTrebleThreshold) {
  // Stave 100..180: the limit is (80 + 2) / 4 = 20.
  EXPECT_EQ(CClefKind(100 + 19, 180, 100, 180), kAltoClef);
  EXPECT_EQ(CClefKind(100 + 20, 180, 100, 180), kMezzoClef);
  EXPECT_EQ(CClefKind(100, 180 - 20, 100, 180), kTenorClef);
  EXPECT_EQ(CClefKind(100 - 9, 180 - 9, 100, 180), kAltoClef);
  EXPECT_EQ(TrebleRunThreshold(80, 0), 25);
  EXPECT_EQ(TrebleRunThreshold(80, 6), 14);
  EXPECT_EQ(TrebleRunThreshold(25, 0), 9);
  EXPECT_EQ(TrebleRunThreshold(80, 2), 25);  // a smallest count of 2 changes nothing
}

// A stave whose top line rises or falls by more than H / 8 across the window: a candidate's rows follow the edge
// bands linearly from its first column; up to H / 8 the window's rows stand.
TEST(ClefRulesTest, CandidateRowsOnASlopedStave) {
  const short win[4] = {100, 200, 180, 280};  // H 80, W 80
  struct Case {
    int rise, s, top, bottom;
  } cases[] = {{10, 40, 200, 280},  {11, 0, 200, 280},   {11, 40, 205, 285}, {11, 80, 211, 291},
               {-16, 20, 196, 276}, {-16, 79, 185, 265}, {-10, 79, 200, 280}};
  for (const Case& c : cases) {
    const short lb[4] = {100, 200, 100, 280};
    const short rb[4] = {180, short(200 + c.rise), 180, short(280 + c.rise)};
    int top = 0, bottom = 0;
    ClefCandidateRows(lb, rb, win, 80, c.s, &top, &bottom);
    EXPECT_EQ(top, c.top) << c.rise << " at " << c.s;
    EXPECT_EQ(bottom, c.bottom) << c.rise << " at " << c.s;
  }
}

// A peak reaches over short dips down to 5t/6 and ends at a deeper one or after more than t/4 dip entries.
TEST(ClefRulesTest, ProfilePeak) {
  ProfilePeak pk{};
  const short p[] = {0, 13, 15, 30, 11, 11, 20, 9, 25};
  EXPECT_EQ(FindProfilePeak(p, 9, 12, 0, &pk), 0);
  ASSERT_EQ(FindProfilePeak(p, 9, 12, 2, &pk), 1);
  EXPECT_EQ(pk.first, 1);
  EXPECT_EQ(pk.last, 6);  // 11 > 5 * 12 / 6 = 10 is a dip; 9 ends the peak
  EXPECT_EQ(pk.top, 3);
  EXPECT_EQ(pk.value, 30);
  // Four dip entries in a row are more than 12 / 4 = 3.
  const short q[] = {20, 11, 11, 11, 11, 20};
  ASSERT_EQ(FindProfilePeak(q, 6, 12, 0, &pk), 1);
  EXPECT_EQ(pk.last, 3);
  EXPECT_EQ(NextProfileRun(q, 6, 12, 1, &pk), 5);
  EXPECT_EQ(NextProfileRun(q, 6, 25, 0, &pk), -1);
}

struct InsertedClef {
  short box[4];
  int kind;
};
std::vector<InsertedClef> g_inserted;
int RecordClef(ScoreRoot*, short* list, const short box[4], int kind) {
  g_inserted.push_back({{box[0], box[1], box[2], box[3]}, kind});
  return list ? 1 : 0;
}

// The change keeper: overlapping candidates keep the better (the later on equal scores); a disjoint one makes the
// held one go in first.
TEST(ClefRulesTest, ChangeKeeper) {
  g_inserted.clear();
  SetClefInserter(RecordClef);
  ClefCandidate held{{0, 0, 0, 0}, -1.0, 0};
  const short a[4] = {100, 0, 130, 50}, b[4] = {110, 0, 140, 50}, c[4] = {200, 0, 230, 50};
  KeepBestClefCandidate(nullptr, nullptr, a, 0.9, 129, &held);
  KeepBestClefCandidate(nullptr, nullptr, b, 0.9, 130, &held);
  EXPECT_TRUE(g_inserted.empty());
  EXPECT_EQ(held.box[0], 110);
  EXPECT_EQ(held.kind, 130);
  KeepBestClefCandidate(nullptr, nullptr, a, 0.89, 129, &held);
  EXPECT_EQ(held.box[0], 110);
  KeepBestClefCandidate(nullptr, nullptr, c, 0.87, 129, &held);
  ASSERT_EQ(g_inserted.size(), 1u);
  EXPECT_EQ(g_inserted[0].box[0], 110);
  EXPECT_EQ(g_inserted[0].kind, 130);
  EXPECT_EQ(held.box[0], 200);
  SetClefInserter(nullptr);
}

class EngravedClefTest : public PageTest, public ::testing::WithParamInterface<int> {};

// Every lone stave of the clef page opens with its clef: treble, bass, alto, tenor, mezzo-soprano, treble.
TEST_P(EngravedClefTest, StaveStartClefs) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/clefs-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 6);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  const int kinds[6] = {kTrebleClef, kBassClef, kAltoClef, kTenorClef, kMezzoClef, kTrebleClef};
  for (int i = 0; i < 6; ++i) {
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* g = &g_pStaveGeom->aStave[i];
    short box[4] = {0, 0, 0, 0};
    const int kind = RecognizeStaveClef(box, &ctx, g);
    EXPECT_EQ(kind, kinds[i]) << "stave " << i;
    EXPECT_GE(box[0], (*g)[SG_LEFT_X]);
  }
}

// The last stave changes to the bass clef just before its first barline: the stretch ending there holds one small
// bass clef, the stretch of the next measure none.
TEST_P(EngravedClefTest, ClefChangeBeforeABarline) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/clefs-" + std::to_string(dpi) + ".pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 6);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  SetCurrentStave(g_pStaveGeom, 5);
  const BarlineList* bars = PageBarlineList(5);
  ASSERT_NE(bars, nullptr);
  ASSERT_GE(bars->Count(), 2);
  const StaveGeom& g = g_pStaveGeom->aStave[5];
  g_inserted.clear();
  SetClefInserter(RecordClef);
  const short first[4] = {static_cast<short>(g[SG_LEFT_X] + 12 * g[SG_INTERLINE]), 0, bars->Entry(1).xLeft, 0};
  EXPECT_EQ(RecognizeClefChange(first, &ctx, nullptr), 0);
  ASSERT_EQ(g_inserted.size(), 1u);
  EXPECT_EQ(g_inserted[0].kind, kBassClef + kClefChange);
  EXPECT_LE(g_inserted[0].box[2], bars->Entry(1).xLeft + 1);
  g_inserted.clear();
  const short second[4] = {bars->Entry(1).xRight, 0, bars->Entry(2).xLeft, 0};
  RecognizeClefChange(second, &ctx, nullptr);
  EXPECT_TRUE(g_inserted.empty());
  SetClefInserter(nullptr);
}

using EngravedSignsClefTest = PageTest;

// On the signs page the lower piano stave changes to the treble clef inside its second measure and back to the bass
// clef just before the barline after the repeat.
TEST_F(EngravedSignsClefTest, ClefChangesOfThePianoStave) {
  const pages::Page page = pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/signs-300.pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 3);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  SetCurrentStave(g_pStaveGeom, 2);
  const BarlineList* bars = PageBarlineList(2);
  ASSERT_NE(bars, nullptr);
  ASSERT_GE(bars->Count(), 6);
  g_inserted.clear();
  SetClefInserter(RecordClef);
  const short stretch[4] = {bars->Entry(5).xRight, 0, bars->Entry(6).xLeft, 0};
  RecognizeClefChange(stretch, &ctx, nullptr);
  ASSERT_EQ(g_inserted.size(), 1u);
  EXPECT_EQ(g_inserted[0].kind, kBassClef + kClefChange);
  // The stretch after it (the signatures and the first notes of F major) holds no clef.
  g_inserted.clear();
  const short next[4] = {bars->Entry(6).xRight, 0, bars->Entry(7).xLeft, 0};
  RecognizeClefChange(next, &ctx, nullptr);
  EXPECT_TRUE(g_inserted.empty());
  // The small treble clef in the middle of the second measure is found in that measure's stretch, once: the
  // second pass over the clef's lower part finds it again and leaves it, as it overlaps a box of the first pass.
  const short second[4] = {bars->Entry(2).xRight, 0, bars->Entry(3).xLeft, 0};
  RecognizeClefChange(second, &ctx, nullptr);
  ASSERT_EQ(g_inserted.size(), 1u);
  EXPECT_EQ(g_inserted[0].kind, kTrebleClef + kClefChange);
  SetClefInserter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, EngravedClefTest, ::testing::Values(150, 300, 600));

class EngravedStemsClefTest : public PageTest, public ::testing::WithParamInterface<int> {};

// The stems page has no clef change. Pieced together, a note with its stem and flag beside a rest, or a flat with its
// note and stem, take the outline of a small treble clef: the stroke traced from their top keeps breaking off.
TEST_P(EngravedStemsClefTest, NotesBesideRestsAndAccidentalsAreNoClefChange) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/stems-" + std::to_string(dpi) + ".pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 2);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  g_inserted.clear();
  SetClefInserter(RecordClef);
  for (int s = 0; s < 2; ++s) {
    SetCurrentStave(g_pStaveGeom, s);
    const BarlineList* bars = PageBarlineList(s);
    ASSERT_NE(bars, nullptr);
    ASSERT_GE(bars->Count(), 3) << "stave " << s;
    for (int j = 1; j < 3; ++j) {
      const short stretch[4] = {bars->Entry(j).xRight, 0, bars->Entry(j + 1).xLeft, 0};
      RecognizeClefChange(stretch, &ctx, nullptr);
      EXPECT_TRUE(g_inserted.empty()) << "stave " << s << ", measure " << j + 1 << ": clef " << g_inserted[0].kind
                                      << " at x " << g_inserted[0].box[0];
      g_inserted.clear();
    }
  }
  SetClefInserter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, EngravedStemsClefTest, ::testing::Values(150, 300, 600));

class EngravedClefChangesTest : public PageTest, public ::testing::WithParamInterface<int> {};

// The clef-changes page, stretch by stretch as the page driver hands them over (from one barline's right edge to
// the next one's, the last to the stave's right end), measures 2 to 4 of every line: each stretch holds the clef
// changes engraved in it, before its barline, inside it, or (line 7) just after its opening barline. Dotted chords
// with a stem (lines 2 and 3), a sharp before whole notes in thirds (line 8) and a barline beside the small clef
// after it (line 7) are no clef change.
TEST_P(EngravedClefChangesTest, EveryStretchHoldsItsClefChanges) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/clef-changes-" + std::to_string(dpi) + ".pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 9);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  constexpr int T = kTrebleClef + kClefChange, B = kBassClef + kClefChange, A = kAltoClef + kClefChange;
  const int changes[9][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {T, 0, 0}, {A, B, 0},
                             {0, A, 0}, {B, A, T}, {0, 0, 0}, {T, B, 0}};
  SetClefInserter(RecordClef);
  for (int s = 0; s < 9; ++s) {
    SetCurrentStave(g_pStaveGeom, s);
    const StaveGeom& g = g_pStaveGeom->aStave[s];
    const BarlineList* bars = PageBarlineList(s);
    ASSERT_NE(bars, nullptr);
    // The barlines between the measures; the alto clef's two bars at the start of line 6 are listed too.
    std::vector<int> ends;
    for (int k = 1; k <= bars->Count(); ++k)
      if (bars->Entry(k).xLeft - g[SG_LEFT_X] > 4 * g[SG_INTERLINE]) ends.push_back(bars->Entry(k).xRight);
    ASSERT_GE(ends.size(), 3u) << "line " << s + 1;
    ends.resize(3);
    ends.push_back(g[SG_RIGHT_X]);
    for (int m = 2; m <= 4; ++m) {
      SCOPED_TRACE(::testing::Message() << "line " << s + 1 << ", measure " << m);
      const short stretch[4] = {static_cast<short>(ends[m - 2]), 0, static_cast<short>(ends[m - 1]), 0};
      g_inserted.clear();
      RecognizeClefChange(stretch, &ctx, nullptr);
      std::vector<int> kinds;
      for (const InsertedClef& c : g_inserted) kinds.push_back(c.kind);
      const int want = changes[s][m - 2];
      EXPECT_EQ(kinds, want ? std::vector<int>{want} : std::vector<int>{});
      // The look for the clef in force at the stretch's end finds the same, and inserts nothing.
      EXPECT_EQ(FindClefChange(stretch, &ctx), want);
      EXPECT_EQ(g_inserted.size(), kinds.size());
    }
  }
  SetClefInserter(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, EngravedClefChangesTest, ::testing::Values(150, 300, 600));

using EngravedKeyChangeClefTest = PageTest;

// On the signatures page the treble staves of lines 9 to 14 and the bass staves of lines 23 to 28 change to a key
// of two to seven flats after their first barline. The stretch before it, up to the end of the key (where the page
// driver moves the barline's right edge), holds no clef change: the flats' stems, and the barline beside them, are
// no small treble clef.
TEST_F(EngravedKeyChangeClefTest, FlatsAfterABarlineAreNoClefChange) {
  const pages::Page page = pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/signatures-300.pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 31);
  PageWorkArea area(page.width, page.height, PageWorkArea::kOneShared);
  RecogWorkArea& ctx = area.ctx;
  g_inserted.clear();
  SetClefInserter(RecordClef);
  int read = 0;
  for (const int s : {8, 9, 10, 11, 12, 13, 22, 23, 24, 25, 26, 27}) {
    SCOPED_TRACE(s + 1);
    SetCurrentStave(g_pStaveGeom, s);
    StaveGeom* g = &g_pStaveGeom->aStave[s];
    const BarlineList* bars = PageBarlineList(s);
    ASSERT_NE(bars, nullptr);
    ASSERT_GE(bars->Count(), 1);
    const int x = bars->Entry(1).xRight, u = g_nDpiUnit;
    StaveGeomRefs refs{nullptr, g, nullptr};
    short boxes[kKeyBoxes][4] = {};
    boxes[0][0] = static_cast<short>(x), boxes[0][2] = static_cast<short>(x + u);
    const int key = MatchKeySignature(0, s < 20 ? kTrebleClef : kBassClef, boxes, &refs, &ctx);
    EXPECT_EQ(key & 0xf00, kKeyFlats);
    if ((key & 0xff) == 0) continue;
    ++read;
    const short stretch[4] = {static_cast<short>(x - 8 * (*g)[SG_INTERLINE]), 0, boxes[(key & 0xff) - 1][2], 0};
    RecognizeClefChange(stretch, &ctx, nullptr);
    EXPECT_TRUE(g_inserted.empty()) << "clef " << g_inserted[0].kind << " at x " << g_inserted[0].box[0];
    g_inserted.clear();
  }
  EXPECT_EQ(read, 12);
  SetClefInserter(nullptr);
}

}  // namespace
}  // namespace kelvo::testing
