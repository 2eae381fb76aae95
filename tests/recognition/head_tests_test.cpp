#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "recognition/head_tests.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

// Pair tests of two strokes with I = 20 (u = 4 at 300 dpi): a natural's left stroke stands higher, a sharp's
// right stroke does.
TEST(AccidentalPairTest, SharpAndNaturalLimits) {
  g_nDpiUnit = 4;
  struct Case {
    const char* what;
    short a[4], b[4];
    short head;
    bool natural, sharp;
  } cases[] = {
      {"natural", {100, 100, 103, 150}, {110, 115, 113, 165}, 131, true, false},
      {"natural too wide apart", {100, 100, 103, 150}, {120, 115, 123, 165}, 131, false, false},
      {"natural with a thick stroke", {100, 100, 108, 150}, {110, 115, 113, 165}, 131, false, false},
      {"natural right stroke not lower", {100, 100, 103, 150}, {110, 102, 113, 152}, 131, false, false},
      {"sharp", {100, 110, 103, 160}, {109, 104, 112, 154}, 131, false, true},
      {"sharp strokes too short", {100, 110, 103, 140}, {109, 104, 112, 134}, 131, false, false},
      {"sharp gap below u/2", {100, 110, 103, 160}, {104, 104, 107, 154}, 131, false, false},
      {"sharp level strokes, head on a line", {100, 104, 103, 154}, {109, 104, 112, 154}, 130, false, false},
      {"sharp level strokes, head in a space", {100, 104, 103, 154}, {109, 104, 112, 154}, 131, false, true},
  };
  for (const Case& c : cases) {
    short out[4] = {98, 120, 130, 140};
    short head = c.head;
    const int n = NaturalPairTest(out, c.a, c.b, &head, 20);
    EXPECT_EQ(n != 0, c.natural) << c.what;
    if (n) {
      EXPECT_EQ(head, c.head + 0x800) << c.what;
      EXPECT_EQ(out[0], c.a[0]);
      EXPECT_EQ(out[3], c.b[3]);
    }
    short out2[4] = {98, 120, 130, 140};
    head = c.head;
    const int s = SharpPairTest(out2, c.a, c.b, &head, 20);
    EXPECT_EQ(s != 0, c.sharp) << c.what;
    if (s) {
      EXPECT_EQ(static_cast<unsigned short>(head), c.head + 0x8000) << c.what;
    }
  }
}

class HeadTest : public RecogPageTest {
 protected:
  // A flat whose stroke stands at columns 300..303 and whose bowl reaches to 315 around row y.
  void PaintFlat(int y) {
    Fill(300, y - 40, 303, y + 10);  // the stroke
    for (int r = y - 8; r < y + 10; ++r) {
      const double t = (r - (y - 8)) / 18.0;
      const int outer = 303 + static_cast<int>(12 * std::sin(3.14159 * (0.15 + 0.85 * t)));
      Fill(outer - 4, r, outer, r + 1);
    }
    pages::DrawLine(m_page, 303, y - 8, 314, y - 4, 3);
    pages::DrawLine(m_page, 303, y + 10, 314, y + 2, 3);
  }
};

// A recording head test: answers a fixed width and records the calls.
struct FakeHead {
  static inline int result = 0;
  static inline std::vector<int> ks;
  static int Test(short box[4], int, int, short*, const short*, int k) {
    ks.push_back(k);
    box[0] = 100, box[2] = 120;
    return result;
  }
};

TEST_F(HeadTest, TryHeadAtLinePositionRules) {
  Encode();
  const short widths[1] = {20};
  const short stem[4] = {120, 60, 123, 200};
  struct Case {
    const char* what;
    int result;
    std::vector<short> list, other;
    int k;
    std::vector<int> calls;
    std::vector<short> after;
  } cases[] = {
      // A line head is taken; the space just below is then within a step of it and skipped.
      {"line, then the space below skipped", 20, {1}, {1}, 12, {12}, {2, 132}},
      // The other side already ends with the line's step: only the space is tried.
      {"line taken by the other side", 20, {1}, {2, 132}, 12, {0}, {2, 131}},
      // A width differing by more than half of w from both readings is no head.
      {"width off", 31, {1}, {1}, 12, {12, 0}, {1}},
      {"whole-note reading of the width", 20 << 8, {1}, {1}, 12, {12}, {2, 132}},
  };
  for (const Case& c : cases) {
    FakeHead::result = c.result;
    FakeHead::ks.clear();
    short list[kHeadListShorts] = {}, other[kHeadListShorts] = {};
    std::copy(c.list.begin(), c.list.end(), list);
    std::copy(c.other.begin(), c.other.end(), other);
    short box[4] = {100, 0, 120, 0};
    TryHeadAtLinePosition(box, m_lines, list, other, widths, 20, stem, c.k, &m_ctx, FakeHead::Test);
    EXPECT_EQ(FakeHead::ks, c.calls) << c.what;
    for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(list[i], c.after[i]) << c.what << " element " << i;
  }
  // A space head whose box does not come within 2u of the stem's middle is refused.
  FakeHead::result = 20;
  FakeHead::ks.clear();
  short list[kHeadListShorts] = {1}, other[kHeadListShorts] = {2, 132};
  const short farStem[4] = {140, 60, 143, 200};
  short box[4] = {100, 0, 120, 0};
  EXPECT_EQ(TryHeadAtLinePosition(box, m_lines, list, other, widths, 20, farStem, 12, &m_ctx, FakeHead::Test), 0);
  EXPECT_EQ(list[0], 1);
  // Near the page edge (the box grown by three quarters of w leaves the page) no test is tried.
  FakeHead::ks.clear();
  short edge[4] = {2, 0, 22, 0};
  short list2[kHeadListShorts] = {1}, other2[kHeadListShorts] = {1};
  EXPECT_EQ(TryHeadAtLinePosition(edge, m_lines, list2, other2, widths, 20, stem, 12, &m_ctx, FakeHead::Test), 0);
  EXPECT_TRUE(FakeHead::ks.empty());
}

TEST_F(HeadTest, RecognizedBoxesBlockAHead) {
  Encode();
  Append(m_recognized, 90, LineY(3) - 5, 130, LineY(3) + 5);
  FakeHead::result = 20;
  FakeHead::ks.clear();
  const short widths[1] = {20};
  const short stem[4] = {120, 60, 123, 200};
  short list[kHeadListShorts] = {1}, other[kHeadListShorts] = {1};
  short box[4] = {100, 0, 120, 0};
  TryHeadAtLinePosition(box, m_lines, list, other, widths, 20, stem, 12, &m_ctx, FakeHead::Test);
  EXPECT_EQ(FakeHead::ks, std::vector<int>{0}) << "the line position is covered; the space is tried";
}

TEST_F(HeadTest, SetAsideStrokesOfASharp) {
  DrawStaffLines();
  const int y = StepY(131);
  Fill(100, y - 22, 103, y + 28);  // left stroke, lower
  Fill(109, y - 28, 112, y + 22);  // right stroke, higher
  Fill(98, y - 8, 114, y - 4), Fill(98, y + 4, 114, y + 8);
  Fill(140, y - 60, 143, y);  // the stem
  Encode();
  Append(m_stems, 100, y - 22, 103, y + 28);
  Append(m_stems, 109, y - 28, 112, y + 22);
  Append(m_stems, 140, y - 60, 143, y);
  m_stems[RL_CURRENT] = RL_ENTRIES + 8;
  short chord[4] = {122, static_cast<short>(y - 8), 140, static_cast<short>(y + 8)};
  short head = 131;
  const int r = AccidentalScan(chord, &head, &m_ctx, &g_pStaveGeom->aStave[0]);
  ASSERT_EQ(r, 131 + 0x8000);
  EXPECT_EQ(chord[0], 100);
  EXPECT_EQ(chord[2], 112);
  for (int i : {4, 8}) {
    EXPECT_LT(m_stems[i + 1], 0);
    EXPECT_LT(m_stems[i + 3], 0);
    EXPECT_EQ((m_stems[i + 2] & 0xffff) >> 8, 131) << "the head's step is kept in the right field";
    EXPECT_EQ(m_stems[i + 2] & 0xff, 3);
  }
}

// An elliptic ring centred at (cx, cy) whose hole is an ellipse turned by `angle` radians.
void Ring(pages::Page& p, double cx, double cy, double rx, double ry, double hrx, double hry, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = static_cast<int>(cy - ry - 2); y <= cy + ry + 2; ++y)
    for (int x = static_cast<int>(cx - rx - 2); x <= cx + rx + 2; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1 && u * u / (hrx * hrx) + v * v / (hry * hry) > 1) p.Set(x, y);
    }
}

TEST_F(HeadTest, FilledHeadBesideTheStem) {
  DrawStaffLines();
  const int y = LineY(3);
  Ellipse(121, y - 8, 142, y + 8);  // a filled head on line 3, left of the stem
  Fill(140, y - 70, 143, y + 2);
  Ring(m_page, 231, y, 11, 8, 7, 4, -0.6);  // a hollow head
  Fill(240, y - 70, 243, y + 2);
  Fill(321, y - 8, 341, y + 8);  // a square block
  Fill(340, y - 70, 343, y + 2);
  Encode();
  struct Case {
    int stemX;
    int result;
  } cases[] = {{140, 20}, {240, 0}, {340, 0}};
  for (const Case& c : cases) {
    const short stem[4] = {static_cast<short>(c.stemX), static_cast<short>(y - 70), static_cast<short>(c.stemX + 3),
                           static_cast<short>(y + 2)};
    short box[4] = {static_cast<short>(c.stemX - 30), static_cast<short>(y), static_cast<short>(c.stemX - 10),
                    static_cast<short>(y)};
    EXPECT_EQ(FilledHeadTest(box, 20, 20, m_profile.data(), stem, 12), c.result) << c.stemX;
    if (c.result) {
      EXPECT_EQ(box[2], 141);
      EXPECT_EQ(box[2] - box[0], 20);
    }
  }
}

// A chord of a second: the heads lie on either side of the stem, a step apart, and the rows where they meet run on
// through the stem into the other head, which with a staff line through the head are most of its rows. Each is
// still a filled head beside the stem.
TEST_F(HeadTest, FilledHeadsOfAChordOfASecond) {
  DrawStaffLines();
  const int y2 = LineY(3), y = y2 + kInterline / 2;  // the upper head on a staff line
  Ellipse(121, y - 10, 142, y + 10);                 // the lower head, left of the stem
  Ellipse(141, y2 - 10, 162, y2 + 10);               // the upper head, right of it
  Fill(140, y2 - 70, 143, y + 2);
  Encode();
  const short stem[4] = {140, static_cast<short>(y2 - 70), 143, static_cast<short>(y + 2)};
  short leftBox[4] = {110, static_cast<short>(y), 130, static_cast<short>(y)};
  EXPECT_EQ(FilledHeadTest(leftBox, 20, 20, m_profile.data(), stem, 12), 20);
  short rightBox[4] = {150, static_cast<short>(y2), 170, static_cast<short>(y2)};
  EXPECT_GT(FilledHeadTest(rightBox, 20, 20, m_profile.data(), stem, 12), 0);
}

// The slant of a whole note's hole: W for one way, W * 256 for the other; a head without a hole is none.
TEST_F(HeadTest, WholeHeadBySlant) {
  DrawStaffLines();
  Ring(m_page, 250, StepY(133), 13, 9, 9, 4, -0.6);
  Ring(m_page, 350, StepY(133), 13, 9, 9, 4, 0.6);
  Ring(m_page, 450, LineY(3), 13, 9, 9, 4, -0.6);
  Ellipse(537, StepY(133) - 9, 563, StepY(133) + 9);
  Encode();
  struct Case {
    int cx, cy, onLine, result;
  } cases[] = {// On a line the ring reads as wide as in a space.
               {250, StepY(133), 0, 25},
               {350, StepY(133), 0, 25 * 256},
               {450, LineY(3), 1, 25},
               {550, StepY(133), 0, 0}};
  for (const Case& c : cases) {
    short rc[4] = {static_cast<short>(c.cx - 14), static_cast<short>(c.cy - 9), static_cast<short>(c.cx + 14),
                   static_cast<short>(c.cy + 10)};
    EXPECT_EQ(WholeHeadTest(rc, 24, m_profile.data(), c.onLine), c.result) << c.cx;
  }
  // Too low for the interline.
  short flat[4] = {236, static_cast<short>(StepY(133) - 5), 264, static_cast<short>(StepY(133) + 5)};
  EXPECT_EQ(WholeHeadTest(flat, 24, m_profile.data(), 0), 0);
}

// A hole traced on a line must be closed in both halves: a half that opens to one side on most of its rows (the
// white under a rest's hook, above the line) is no hole, though the staff line runs between the halves.
TEST_F(HeadTest, HollowHeadOnALineNeedsAClosedHalfAbove) {
  DrawStaffLines();
  const int y = LineY(3);
  Ring(m_page, 250, y, 13, 9, 9, 4, -0.6);
  Ring(m_page, 350, y, 13, 9, 9, 4, -0.6);
  for (int row = y - 7; row <= y - 3; ++row)
    for (int x = 354; x < 367; ++x) m_page.Set(x, row, false);
  Encode();
  for (int cx : {250, 350}) {
    const short rc[4] = {static_cast<short>(cx - 12), static_cast<short>(y - 9), static_cast<short>(cx + 12),
                         static_cast<short>(y + 10)};
    EXPECT_EQ(HollowHeadOnLine(rc, kInterline, m_profile.data()) != 0, cx == 250) << cx;
  }
}

// A natural (left stroke higher) and a flat (a stroke rising above a bowl) left of a head in a space. The first
// natural's right stroke starts just above line 3, where a cross bar meets the line: its top is cut to below them,
// and the pair is found from its left stroke with the right one as a thin stroke beside it. The second natural's
// strokes stand clear of the lines and pair as they are: both are set aside with the head's step, and so is the
// flat's one stroke.
TEST_F(HeadTest, NaturalAndFlatLeftOfAHead) {
  DrawStaffLines();
  const int y = StepY(131);
  Fill(100, y - 28, 103, y + 14), Fill(109, y - 14, 112, y + 28);
  Fill(100, y - 10, 112, y - 7), Fill(100, y + 7, 112, y + 10);
  Fill(140, y - 60, 143, y);
  Fill(200, y - 25, 203, y + 5), Fill(209, y - 15, 212, y + 19);
  Fill(200, y - 5, 212, y - 2), Fill(200, y + 2, 212, y + 5);
  Fill(240, y - 60, 243, y);
  PaintFlat(y);
  Fill(345, y - 60, 348, y);
  Encode();
  const short t = static_cast<short>(y);
  struct Case {
    std::vector<std::array<short, 4>> entries;
    short chordLeft;
    int flag;
    int strokesAside;  // the strokes before the stem that are checked to be set aside
  } cases[] = {
      {{{100, short(t - 28), 103, short(t + 14)},
        {109, short(t - 14), 112, short(t + 28)},
        {140, short(t - 60), 143, t}},
       122,
       0x800,
       0},
      {{{200, short(t - 25), 203, short(t + 5)},
        {209, short(t - 15), 212, short(t + 19)},
        {240, short(t - 60), 243, t}},
       222,
       0x800,
       2},
      {{{300, short(t - 40), 303, short(t + 10)}, {345, short(t - 60), 348, t}}, 325, 0x2000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chordLeft);
    m_stems.assign(kRectListShorts, 0);
    m_stems[RL_USED] = m_stems[RL_FIRST] = RL_ENTRIES;
    for (const auto& e : c.entries) Append(m_stems, e[0], e[1], e[2], e[3]);
    m_ctx.pStemList = m_stems.data();
    m_stems[RL_CURRENT] = static_cast<short>(m_stems[RL_USED] - 4);
    short chord[4] = {c.chordLeft, static_cast<short>(y - 8), static_cast<short>(c.chordLeft + 18),
                      static_cast<short>(y + 8)};
    short head = 131;
    EXPECT_EQ(AccidentalScan(chord, &head, &m_ctx, &g_pStaveGeom->aStave[0]), 131 + c.flag);
    for (int n = 0; n < c.strokesAside; ++n) {
      const short* e = &m_stems[RL_ENTRIES + 4 * n];
      EXPECT_LT(e[1], 0) << n;
      EXPECT_LT(e[3], 0) << n;
      EXPECT_EQ((e[2] & 0xffff) >> 8, 131) << "the head's step is kept in the right field";
      EXPECT_EQ(e[2] & 0xff, 3) << "and the stroke's width";
    }
  }
}

// A full column right of a stroke is no flat's bowl: not when the stroke ends above the head's rows (a letter's
// stroke over a barline), nor when it is the stem of a neighbouring note standing in the window.
TEST_F(HeadTest, NoFlatFromAStrokeOverABarOrBesideAStem) {
  DrawStaffLines();
  const int y = StepY(131);
  Fill(300, y - 60, 303, y - 20);  // a stroke ending above the head
  Fill(312, y - 40, 315, y + 40);  // a bar through the head's rows
  Fill(345, y - 60, 348, y);
  Fill(400, y - 40, 403, y + 2);   // a stroke reaching the head's rows
  Fill(412, y - 30, 415, y + 40);  // a neighbouring note's stem
  Fill(445, y - 60, 448, y);
  Encode();
  struct Case {
    std::vector<std::array<short, 4>> entries;
    short chordLeft;
  } cases[] = {
      {{{300, static_cast<short>(y - 60), 303, static_cast<short>(y - 20)},
        {345, static_cast<short>(y - 60), 348, static_cast<short>(y)}},
       325},
      {{{400, static_cast<short>(y - 40), 403, static_cast<short>(y + 2)},
        {412, static_cast<short>(y - 30), 415, static_cast<short>(y + 40)},
        {445, static_cast<short>(y - 60), 448, static_cast<short>(y)}},
       425},
  };
  for (const Case& c : cases) {
    m_stems.assign(kRectListShorts, 0);
    m_stems[RL_USED] = m_stems[RL_FIRST] = RL_ENTRIES;
    for (const auto& e : c.entries) Append(m_stems, e[0], e[1], e[2], e[3]);
    m_ctx.pStemList = m_stems.data();
    m_stems[RL_CURRENT] = static_cast<short>(m_stems[RL_USED] - 4);
    short chord[4] = {c.chordLeft, static_cast<short>(y - 8), static_cast<short>(c.chordLeft + 18),
                      static_cast<short>(y + 8)};
    short head = 131;
    EXPECT_EQ(AccidentalScan(chord, &head, &m_ctx, &g_pStaveGeom->aStave[0]), 0) << c.chordLeft;
    EXPECT_EQ(head, 131);
  }
}

// A filled head on a ledger line left of its stem: the ledger line reaches a little beyond the head's far side,
// less than a staff line would; its rows are the line's, not the head's outline.
TEST_F(HeadTest, FilledHeadOnALedgerLine) {
  DrawStaffLines();
  const int y = LineY(6);  // the first ledger line below the stave
  Fill(112, y - 1, 143, y + 2);
  Ellipse(119, y - 9, 142, y + 9);
  Fill(140, y - 70, 143, y + 2);
  Encode();
  const short stem[4] = {140, static_cast<short>(y - 70), 143, static_cast<short>(y + 2)};
  short box[4] = {118, static_cast<short>(y), 130, static_cast<short>(y)};
  EXPECT_GT(FilledHeadTest(box, kInterline, 22, m_profile.data(), stem, 15), 0);
  EXPECT_NEAR(box[0], 119, 1);
}

// A hollow head in a space left of a stem reads as a half-note head (W); a filled one has no hole.
TEST_F(HeadTest, HollowHeadBesideTheStem) {
  DrawStaffLines();
  const int y = StepY(131);
  Ring(m_page, 130, y, 11, 10, 7, 5, -0.6);
  Fill(140, y - 70, 143, y + 2);
  Ellipse(219, y - 8, 242, y + 8);  // filled: no hole
  Fill(240, y - 70, 243, y + 2);
  Encode();
  for (int stemX : {140, 240}) {
    const short stem[4] = {static_cast<short>(stemX), static_cast<short>(y - 70), static_cast<short>(stemX + 3),
                           static_cast<short>(y + 2)};
    short box[4] = {static_cast<short>(stemX - 30), static_cast<short>(y), static_cast<short>(stemX - 10),
                    static_cast<short>(y)};
    // The ring's hole has an odd number of rows: its middle column must still be found inside it.
    EXPECT_EQ(HollowHeadTest(box, 20, 20, m_profile.data(), stem, 0), stemX == 140 ? 21 : 0) << stemX;
  }
}

// An engraved half-note head on a line, copied at twice its size from a 150 dpi page: its thick lower-left stroke
// rises from the line in one column and the columns after it stay flat. That column is the head's far edge; the
// rise inside, where the hole ends, must not cut the head in half.
TEST_F(HeadTest, HollowHeadWithASteepFarSide) {
  static const char* const kHead[] = {
      "........#####", ".....########", "...######....", "..#####......", ".#####......#", "#############",
      "###.......###", "##.......####", "#......#####.", "##...######..", "#########....", "..####.......",
  };
  DrawStaffLines(2);
  const int y = LineY(3);
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 13; ++c)
      if (kHead[r][c] == '#') Fill(116 + 2 * c, y - 10 + 2 * r, 118 + 2 * c, y - 8 + 2 * r);
  Fill(142, y - 70, 145, y + 4);
  Encode();
  const short stem[4] = {142, static_cast<short>(y - 70), 145, static_cast<short>(y + 4)};
  for (int dy : {-1, 0}) {
    short box[4] = {110, static_cast<short>(y + dy), 130, static_cast<short>(y + dy)};
    EXPECT_EQ(HollowHeadTest(box, 21, 24, m_profile.data(), stem, 1), 27) << dy;
    EXPECT_EQ(box[0], 116) << dy;
  }
}

// A flat's stroke and bowl inside the box of a symbol already recognized (a clef change just left of the head) are
// that symbol's: no flat. A recognized box that only meets the stroke leaves the flat.
TEST_F(HeadTest, NoFlatInsideARecognizedBox) {
  DrawStaffLines();
  const int y = StepY(131);
  PaintFlat(y);
  Fill(345, y - 60, 348, y);
  Encode();
  struct Case {
    const char* name;
    int top, bottom;  // rows of a recognized box spanning columns 290..320, none when equal
    int flag;
  } cases[] = {
      {"nothing recognized", 0, 0, 0x2000},
      {"a box around stroke and bowl", y - 50, y + 30, 0},
      {"a box meeting the stroke's lower part", y - 20, y + 30, 0x2000},
  };
  for (const Case& c : cases) {
    m_stems.assign(kRectListShorts, 0);
    m_stems[RL_USED] = m_stems[RL_FIRST] = RL_ENTRIES;
    Append(m_stems, 300, y - 40, 303, y + 10);
    Append(m_stems, 345, y - 60, 348, y);
    m_stems[RL_CURRENT] = static_cast<short>(m_stems[RL_USED] - 4);
    m_recognized.assign(kRectListShorts, 0);
    m_recognized[RL_USED] = m_recognized[RL_FIRST] = RL_ENTRIES;
    if (c.top != c.bottom) Append(m_recognized, 290, c.top, 320, c.bottom);
    m_ctx.pStemList = m_stems.data();
    m_ctx.pRecognizedBoxList = m_recognized.data();
    short chord[4] = {325, static_cast<short>(y - 8), 343, static_cast<short>(y + 8)};
    short head = 131;
    EXPECT_EQ(AccidentalScan(chord, &head, &m_ctx, &g_pStaveGeom->aStave[0]), c.flag ? 131 + c.flag : 0) << c.name;
    EXPECT_EQ(head, 131 + c.flag) << c.name;
  }
}

// A stroke's box reaching below its ink is cut back to the ink; an end on a staff line moves off it.
TEST_F(HeadTest, StrokeExtentFitsTheInk) {
  DrawStaffLines();
  Fill(100, 120, 103, 170);
  Encode();
  short stroke[4] = {100, 120, 103, 190};
  EXPECT_EQ(StrokeExtent(stroke, m_profile.data(), &g_pStaveGeom->aStave[0]), 1);
  EXPECT_EQ(stroke[1], 122) << "off line 2 by (u + 1) >> 1";
  EXPECT_EQ(stroke[3], 170);
}

}  // namespace
}  // namespace kelvo::testing
