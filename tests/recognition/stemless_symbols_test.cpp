#include "recognition/stemless_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "recognition/rect_list.h"
#include "recognition/rest_classifier.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/tools/page_image.h"

#include <algorithm>
#include <string>

namespace kelvo::testing {
namespace {

std::vector<int> g_heads;
int RecordHead(ScoreRoot*, const short[4], int head, const short*, StaveGeomRefs*, RecogWorkArea*) {
  g_heads.push_back(head);
  return 1;
}
std::vector<int> g_rests;
int RecordRest(ScoreRoot*, short[4], StaveGeomRefs*, int code, int) {
  g_rests.push_back(code);
  return 1;
}

class StemlessTest : public RecogPageTest {
 protected:
  void SetUp() override {
    RecogPageTest::SetUp();
    g_heads.clear();
    g_rests.clear();
    SetWholeNoteInserter(RecordHead);
    SetRestInserter(RecordRest);
  }
  void TearDown() override {
    SetWholeNoteInserter(nullptr);
    SetRestInserter(nullptr);
    RecogPageTest::TearDown();
  }
  // A whole note centred at (cx, cy): an elliptic ring whose hole is turned.
  void WholeNote(double cx, double cy) {
    const double c = std::cos(0.6), s = std::sin(0.6);
    for (int y = static_cast<int>(cy - 11); y <= cy + 11; ++y)
      for (int x = static_cast<int>(cx - 15); x <= cx + 15; ++x) {
        const double dx = x - cx, dy = y - cy, u = dx * c + dy * s, v = -dx * s + dy * c;
        if (dx * dx / 169 + dy * dy / 81 <= 1 && u * u / 81 + v * v / 16 > 1) m_page.Set(x, y);
      }
  }
  StaveGeomRefs Refs() { return {nullptr, &g_pStaveGeom->aStave[0], nullptr}; }
  MeasureWindow Window() {
    StaveGeomRefs refs = Refs();
    WindowProbes probes{};
    MeasureWindow w{};
    SetStaveBands(&refs, &probes, &w);
    return w;
  }
};

// A long band far below the stave enters list 3; a band shorter than the stave height does not.
TEST_F(StemlessTest, HorizontalBandsBelowTheStave) {
  DrawStaffLines();
  Fill(100, 240, 420, 270);  // 30 rows, four stave heights long
  Fill(520, 250, 590, 280);  // shorter than the stave height, more than one away
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  EXPECT_EQ(FindHorizontalBands(1, &w, &refs, &m_ctx), 0);
  ASSERT_EQ(m_beams[RL_USED], RL_ENTRIES + 4);
  EXPECT_EQ(m_beams[RL_ENTRIES + 0], 100);
  EXPECT_EQ(m_beams[RL_ENTRIES + 1], 240 - 4);
  EXPECT_EQ(m_beams[RL_ENTRIES + 2], 420);
  EXPECT_GE(m_beams[RL_ENTRIES + 3], 270 + 4);
  // Above the stave nothing.
  EXPECT_EQ(FindHorizontalBands(0, &w, &refs, &m_ctx), 0);
  EXPECT_EQ(m_beams[RL_USED], RL_ENTRIES + 4);
}

// A whole note in the space between lines 2 and 3 is one head at step 133; two stacked a space apart are two.
TEST_F(StemlessTest, WholeNotesOfAColumn) {
  DrawStaffLines();
  WholeNote(250, StepY(133));
  WholeNote(400, StepY(133));
  WholeNote(400, StepY(131));
  Encode();
  StaveGeomRefs refs = Refs();
  int probe[6];
  StaveLinesAt(250, probe);
  short one[4] = {236, static_cast<short>(StepY(133) - 9), 265, static_cast<short>(StepY(133) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, one, 24, probe, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 1u);
  EXPECT_EQ(g_heads[0] & 0xff, 133);
  g_heads.clear();
  short two[4] = {386, static_cast<short>(StepY(133) - 9), 415, static_cast<short>(StepY(131) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, two, 24, probe, &refs, &m_ctx), 2);
  ASSERT_EQ(g_heads.size(), 2u);
  EXPECT_EQ(g_heads[0] & 0xff, 133);
  EXPECT_EQ(g_heads[1] & 0xff, 131);
  // Both heads are in the symbol list now: the same column gives nothing again.
  g_heads.clear();
  short again[4] = {386, static_cast<short>(StepY(133) - 9), 415, static_cast<short>(StepY(131) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, again, 24, probe, &refs, &m_ctx), 0);
}

// A space of half the stave height or less is not searched, nor one holding only pieces of the lines; a whole rest
// in the space below a symbol is found there.
TEST_F(StemlessTest, SpacesNextToASymbol) {
  DrawStaffLines();
  Fill(300, LineY(2), 326, LineY(2) + 10);  // a whole rest hanging from line 2
  Fill(300, 30, 326, 60);                   // the symbol above it
  Encode();
  StaveGeomRefs refs = Refs();
  Append(m_recognized, 300, 30, 326, 60);
  short low[4] = {300, 65, 326, 65 + 40};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, low, 0, &refs, &m_ctx), 0);
  short lines[4] = {400, 95, 440, 185};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, lines, 0, &refs, &m_ctx), 0);
  EXPECT_TRUE(g_rests.empty());
  short below[4] = {300, 65, 326, 260};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, below, 0, &refs, &m_ctx), 1);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0], 2);
}

// A blob found only in the widened margin of the space (a tall bar beside it, which no rest or head test takes)
// leaves the space itself to be searched on its own: the whole rest in it is still found.
TEST_F(StemlessTest, SpaceSearchedAgainBesideABlobInItsMargin) {
  DrawStaffLines();
  Fill(300, LineY(2), 326, LineY(2) + 10);       // a whole rest hanging from line 2
  Fill(300, 40, 326, 96);                        // the symbol above it, down to line 1
  Fill(328, LineY(1) - 10, 335, LineY(5) + 10);  // a bar in the margin, taller than the rest
  Encode();
  StaveGeomRefs refs = Refs();
  Append(m_recognized, 300, 40, 326, 96);
  short below[4] = {300, static_cast<short>(LineY(1) + 4), 326, 260};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, below, 0, &refs, &m_ctx), 1);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0], 2);
  EXPECT_TRUE(g_heads.empty());
}

// The blobs between the window's symbols go to list 2; the stave lines alone give none.
TEST_F(StemlessTest, GapBlobsBetweenSymbols) {
  DrawStaffLines();
  Fill(200, 60, 210, 220);  // symbols already recognized
  Fill(400, 60, 410, 220);
  Fill(300, LineY(3) - 10, 326, LineY(3) + 1);
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_recognized, 200, 60, 210, 220);
  Append(m_recognized, 400, 60, 410, 220);
  EXPECT_EQ(CollectGapBlobs(23, &w, &refs, &m_ctx), 1);
  int blobs = 0, withRest = 0;
  for (int i = RL_ENTRIES; i + 4 <= m_heads[RL_USED]; i += 4) {
    const short* e = &m_heads[i];
    ++blobs;
    EXPECT_TRUE(e[2] <= 200 || (e[0] >= 210 && e[2] <= 400) || e[0] >= 410) << e[0] << " " << e[2];
    if (e[0] <= 300 && e[2] >= 326 && e[1] <= LineY(3) - 10 && e[3] >= LineY(3) + 1) ++withRest;
  }
  EXPECT_EQ(withRest, 1);
  EXPECT_GE(blobs, 1);
  // The half rest is then found among the blobs.
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 23, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0], 3);
}

// An engraved whole note is wide with a large, slanted hole: in a blob no wider than the head the hole's columns
// fall below the walk's level and each side of the ring is a group of its own (the left one too narrow to be read
// at all). Neither side is a head; the two are read again as one, on a line and on a ledger line. Two filled
// blocks, as wide as the halves, are not joined into a head.
TEST_F(StemlessTest, HollowHeadSplitAtItsHoleIsReadWhole) {
  DrawStaffLines();
  for (const double cx : {300, 380}) {
    const double cy = StepY(cx < 350 ? 132 : 138);
    for (int y = static_cast<int>(cy) - 12; y <= cy + 12; ++y)
      for (int x = static_cast<int>(cx) - 22; x <= cx + 22; ++x) {
        const double dx = x - cx, dy = y - cy, hx = dx - 0.2 * dy;
        if (dx * dx / (20.5 * 20.5) + dy * dy / (10.5 * 10.5) <= 1 && hx * hx / 64 + dy * dy / 72 > 1) m_page.Set(x, y);
      }
  }
  Fill(350, StepY(138) - 1, 411, StepY(138) + 2);  // the ledger line through the second head
  Fill(440, StepY(133) - 10, 452, StepY(133) + 11);
  Fill(468, StepY(133) - 10, 480, StepY(133) + 11);
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_heads, 278, LineY(1) - 30, 323, LineY(5) + 30);
  Append(m_heads, 358, LineY(1) - 30, 403, LineY(5) + 30);
  Append(m_heads, 438, LineY(1) - 30, 482, LineY(5) + 30);
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 24, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 2u);
  EXPECT_EQ(g_heads[0] & 0xff, 132);
  EXPECT_EQ(g_heads[1] & 0xff, 138);
}

// A whole note on the ledger line above the stave with a natural just left of it (signatures-300's c'1 in bass clef,
// its own pixels): the head's group, widened to each side, takes in the natural's right stroke, which then holds
// the column maximum, and the ring's flanks rise too gently for a rising column. The head is still read, at the
// head's columns.
TEST_F(StemlessTest, WholeNoteBesideANaturalIsRead) {
  static const char* const kNaturalAndHead[] = {
      "..###",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".#####",
      ".####",
      ".####",
      ".####",
      ".####........##",
      ".####...########",
      ".###############",
      "..##############",
      "..##############",
      "..##############",
      "..##############",
      "..##############....................###############",
      "..##############................######################",
      "..#######....###..............########.......############",
      "..###........###............#########..........############",
      "..###........###...........#########............############",
      "..###........###..........#########..............############",
      "..###........###.........##########...............############",
      "..###........###........###########...............#############",
      "..###........###....#####################################################",
      "..###........###...#######################################################",
      "..###........###...#######################################################",
      "..###........###...#######################################################",
      "..###........###....#####################################################",
      "..###........###.......#############................###########",
      "..###........###........############................###########",
      "..###........###.........############...............##########",
      "..###........###..........############.............##########",
      "..###........###...........############............#########",
      "..###........###............############..........#########",
      "..###....#######..............############.......########",
      "..##############................######################",
      "..##############....................###############",
      "..##############",
      "..##############",
      "..##############",
      "..##############",
      "..##############",
      "..########..####",
      "...##.......####",
      "............####",
      "############################################################################",
      "############################################################################",
      "############################################################################",
      "............####",
      "............####",
      "............####",
      "............#####",
      "............#####",
      "............#####",
      "............#####",
      "............#####",
      "............#####",
      ".............##",
  };
  DrawStaffLines();
  const int left = 260, top = LineY(1) - 52;  // row 52 is the middle of line 1
  Paste(kNaturalAndHead, left, top);
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_heads, 250, LineY(1) - 50, 345, LineY(5) + 30);
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 24, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 1u);
  EXPECT_EQ(g_heads[0] & 0xff, 138);
  EXPECT_TRUE(g_rests.empty());
}

// A whole note hanging from the ledger line below the stave (signatures-300's b flat, its own pixels) in a blob with
// no other ink: the ring's hole, with the ledger line above it, stays above the walk's level, so the head is one
// column group, and the narrowing meets the column maximum on one flank first. The flank alone is too narrow for a
// head; the group's other side is narrowed too and the two flanks are read as one head.
TEST_F(StemlessTest, HollowHeadInOneGroupIsReadWhole) {
  static const char* const kLedgerAndHead[] = {
      "#############################################################",
      "#############################################################",
      "#############################################################",
      "#############################################################",
      "...............#########.........#############",
      "..............#########............############",
      ".............#########..............############",
      "............##########...............############",
      "...........###########...............#############",
      "..........############................############",
      "..........############................#############",
      "..........############.................############",
      "..........############.................############",
      "..........############.................############",
      "..........#############................###########",
      "...........############................###########",
      "............############...............##########",
      ".............############.............##########",
      "..............############............#########",
      "...............############..........#########",
      ".................############.......########",
      "...................######################",
      ".......................###############",
  };
  DrawStaffLines();
  const int left = 300, top = LineY(5) + 19;  // the ledger line's rows are 19 to 22 below line 5
  Paste(kLedgerAndHead, left, top);
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_heads, 40, LineY(1) - 30, 560, LineY(5) + 50);
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 24, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 1u);
  EXPECT_EQ(g_heads[0] & 0xff, 125);
  EXPECT_TRUE(g_rests.empty());
}

// Two whole notes a third apart, in the two upper spaces (clef-changes-300's <cis'' e''>, its own pixels between
// the stave lines): the rings' holes fall below the walk's level, so the column comes as two groups, one per side
// of the rings, and one side alone passes for a quarter rest. The side is tried with the columns left of it first,
// and both heads are read, with no rest.
TEST_F(StemlessTest, StackedWholeNotesAreNoRests) {
  static const char* const kUpperSpace[] = {
      ".......########.......############",        ".....#########..........############",
      "....#########............############",     "...#########..............############",
      "..##########...............############",   ".###########...............#############",
      "############................############",  "############................#############",
      "############.................############", "############.................############",
      "############.................############", "#############................###########",
      ".############................###########",  "..############...............##########",
      "...############.............##########",    "....############............#########",
      ".....############..........#########",      ".......#############......########",
  };
  static const char* const kLowerSpace[] = {
      ".......########.....##############",        ".....#########..........############",
      "....#########............############",     "...#########..............############",
      "..##########...............############",   ".###########...............#############",
      "############................############",  "############................#############",
      "############.................############", "############.................############",
      "############.................############", "#############................###########",
      ".############................###########",  "..############...............##########",
      "...############.............##########",    "....############............#########",
      ".....############..........#########",      ".......############.......########",
      ".........#######################",
  };
  DrawStaffLines();
  const int left = 300;
  Paste(kUpperSpace, left, LineY(1) + 2);  // the rows below line 1
  Paste(kLowerSpace, left, LineY(2) + 1);  // the rows below line 2
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_heads, 280, LineY(1) - 30, 370, LineY(5) + 30);
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 24, &w, &refs, &m_ctx), 1);
  std::vector<int> steps;
  for (int head : g_heads) steps.push_back(head & 0xff);
  std::sort(steps.begin(), steps.end());
  EXPECT_EQ(steps, (std::vector<int>{133, 135}));
  EXPECT_TRUE(g_rests.empty());
}

// Close staves leave a short above band, whose middle (the top of the blob area) can cut a head above a ledger line
// in two. The blob takes in the rows above that edge up to the first empty one, and the head is read; a bar that
// runs on past the blob sweep's own area top (a quarter of the above band) is not taken in.
TEST_F(StemlessTest, HeadCutByTheAreaTopIsTakenWhole) {
  DrawStaffLines();
  const double cx = 300, cy = StepY(139);
  for (int y = static_cast<int>(cy) - 12; y <= cy + 12; ++y)
    for (int x = static_cast<int>(cx) - 22; x <= cx + 22; ++x) {
      const double dx = x - cx, dy = y - cy, hx = dx - 0.2 * dy;
      if (dx * dx / (20.5 * 20.5) + dy * dy / (10.5 * 10.5) <= 1 && hx * hx / 64 + dy * dy / 72 > 1) m_page.Set(x, y);
    }
  Fill(270, StepY(138) - 1, 331, StepY(138) + 2);  // the ledger line under it
  Fill(450, 45, 454, 95);                          // a bar from above the quarter line into the stave
  Fill(380, 150, 390, 200);                        // a symbol already read, between the two
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  w.above[1] = 40;  // the previous stave's bands end here: the area's top is row 70, through the head's middle
  ASSERT_EQ((w.above[1] + w.above[3]) / 2, static_cast<int>(cy));
  Append(m_recognized, 380, 150, 390, 200);
  EXPECT_EQ(CollectGapBlobs(24, &w, &refs, &m_ctx), 1);
  bool headWhole = false, barCut = false;
  for (int i = RL_ENTRIES; i + 4 <= m_heads[RL_USED]; i += 4) {
    const short* e = &m_heads[i];
    if (e[0] <= 280 && e[2] >= 320) headWhole = headWhole || e[1] <= cy - 10;
    if (e[0] <= 450 && e[2] >= 454) barCut = e[1] == 70;
  }
  EXPECT_TRUE(headWhole);
  EXPECT_TRUE(barCut);
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 24, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 1u);
  EXPECT_EQ(g_heads[0] & 0xff, 139);
}

}  // namespace
}  // namespace kelvo::testing

namespace kelvo::testing {
namespace {

struct Found {
  int x, code;
};
std::vector<Found> g_found;
int RecordFoundRest(ScoreRoot*, short b[4], StaveGeomRefs*, int code, int dots) {
  g_found.push_back({b[0], code * 10 + dots});
  return 1;
}
int RecordFoundHead(ScoreRoot*, const short w[4], int head, const short*, StaveGeomRefs*, RecogWorkArea*) {
  g_found.push_back({w[0], 1000 + (head & 0xff)});
  return 1;
}

class EngravedStemlessTest : public PageTest, public ::testing::WithParamInterface<int> {};

// The engraved rests and whole notes, each stave swept as one window with nothing recognized before.
TEST_P(EngravedStemlessTest, RestsAndWholeNotes) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/rests-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 2);
  std::vector<short> lists[8];
  for (auto& l : lists) {
    l.assign(kRectListShorts, 0);
    l[RL_USED] = l[RL_FIRST] = RL_ENTRIES;
  }
  std::vector<short> work(3 * page.width), profile(4 * std::max(page.width, page.height));
  RecogWorkArea ctx{lists[0].data(), lists[1].data(), lists[2].data(), lists[3].data(),
                    work.data(),     profile.data(),  lists[6].data(), lists[7].data()};
  SetRestInserter(RecordFoundRest);
  SetWholeNoteInserter(RecordFoundHead);
  std::vector<std::vector<int>> codes(2);
  for (int i = 0; i < 2; ++i) {
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{i > 0 ? s : nullptr, s + i, i == 0 ? s + 1 : nullptr};
    WindowProbes probes{};
    MeasureWindow w{};
    SetStaveBands(&refs, &probes, &w);
    for (auto& l : lists) ClearRectList(l.data());
    g_found.clear();
    const int hh = s[i].Node(0)[5] - s[i].Node(0)[1];
    const int a = ((hh + 2) >> 2) + ((hh + 16) >> 5);
    CollectGapBlobs(a, &w, &refs, &ctx);
    RecognizeBlobSymbols(nullptr, a, &w, &refs, &ctx);
    std::sort(g_found.begin(), g_found.end(), [](const Found& a, const Found& b) { return a.x < b.x; });
    for (const Found& f : g_found) codes[i].push_back(f.code);
  }
  SetRestInserter(nullptr);
  SetWholeNoteInserter(nullptr);
  // Rests: duration code * 10 + dots, left to right; whole notes: 1000 + step.
  const std::vector<int> rests = {20, 30, 40, 50, 60, 31, 42, 51};
  const std::vector<int> heads = {1133, 1132, 1126, 1138, 1132, 1130};
  // Readings matched to the truth in order (the longest common subsequence) and readings left over. At 300 and 600
  // dpi every reading is right: all 8 rests (the double-dotted quarter rest too, which takes in its first dot when
  // the blob is narrowed) and every whole note, on ledger lines and stacked too. At 150 dpi every head is right
  // (the stacked pair's upper head on the middle line too, which read a step high while the window of the space
  // above it was tried) and one reading too many is a rest.
  auto matched = [](const std::vector<int>& got, const std::vector<int>& truth) {
    std::vector<std::vector<int>> t(got.size() + 1, std::vector<int>(truth.size() + 1, 0));
    for (std::size_t i = 1; i <= got.size(); ++i)
      for (std::size_t j = 1; j <= truth.size(); ++j)
        t[i][j] = got[i - 1] == truth[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[got.size()][truth.size()];
  };
  struct Expect {
    int dpi, rests, restExtra, heads, headExtra;
  } expects[] = {{150, 8, 1, 6, 0}, {300, 8, 0, 6, 0}, {600, 8, 0, 6, 0}};
  for (const Expect& e : expects) {
    if (e.dpi != dpi) continue;
    const int r = matched(codes[0], rests), hd = matched(codes[1], heads);
    EXPECT_GE(r, e.rests);
    EXPECT_LE(static_cast<int>(codes[0].size()) - r, e.restExtra);
    EXPECT_GE(hd, e.heads);
    EXPECT_LE(static_cast<int>(codes[1].size()) - hd, e.headExtra);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, EngravedStemlessTest, ::testing::Values(150, 300, 600));

}  // namespace
}  // namespace kelvo::testing
