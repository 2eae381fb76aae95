// Pass 3 of a page: the ties read at the note heads and along the curves around each stave, the MIDI bracket at
// its start, and the tables of steps, pairings, stave choices and classifications the two passes decide by.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/score_table.h"
#include "notation/score_operations.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "recognition/note_head_ties.h"
#include "recognition/page_recognizers.h"
#include "recognition/tie_curves.h"
#include "score/note_entry.h"
#include "score/shell_calls.h"
#include "tests/notation/notation_fixture.h"
#include "tests/pageinput/page_painter.h"
#include "tests/tools/page_image.h"

namespace {

namespace pages = kelvo::pages;

// -- Tables without a page -----------------------------------------------------------------------------------------

TEST(NoteHeadTieTable, PairTieFlags) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> columns;  // entries per column
    int column, index;                      // the entry looked at
    int expect;
  };
  const Case cases[] = {
      {"a partner with an arrival pairs both",
       {{131 | kTieLeaves}, {131 | kTieArrives}},
       0,
       0,
       131 | kTieLeaves | kTiePaired},
      {"the partner is paired too", {{131 | kTieLeaves}, {131 | kTieArrives}}, 1, 0, 131 | kTieArrives | kTiePaired},
      {"a partner without an arrival", {{131 | kTieLeaves}, {131}}, 0, 0, 131},
      {"two columns away with w = 2", {{131 | kTieLeaves}, {129}, {131 | kTieArrives}}, 0, 0, 131},
      {"comparing a column's second entry widens w to 5",
       {{131 | kTieLeaves}, {129, 133}, {131 | kTieArrives}},
       0,
       0,
       131 | kTieLeaves | kTiePaired},
      {"w stays 5 for the rest of the table",
       {{131 | kTieLeaves}, {129, 131 | kTieArrives}, {135 | kTieLeaves}, {129}, {135 | kTieArrives}},
       2,
       0,
       135 | kTieLeaves | kTiePaired},
      {"the last column keeps its tie",
       {{131 | kTieLeaves | kTiePastStaveEnd}},
       0,
       0,
       131 | kTieLeaves | kTiePastStaveEnd},
      {"no next column and no stave end", {{131 | kTieLeaves}}, 0, 0, 131},
  };
  for (const Case& c : cases) {
    std::vector<short> table(kTieTableEntries, 0);
    for (std::size_t a = 0; a < c.columns.size(); ++a)
      for (std::size_t i = 0; i < c.columns[a].size(); ++i) table[8 * a + i] = static_cast<short>(c.columns[a][i]);
    PairTieFlags(table.data());
    EXPECT_EQ(static_cast<unsigned short>(table[8 * c.column + c.index]), c.expect) << c.what;
  }
}

TEST(NoteHeadTieTable, AssignTieToNoteTakesTheLaterNoteAtEqualDistance) {
  short entries[8] = {130, 132, 140, 0, 129, 0, 0, 0};
  EXPECT_EQ(AssignTieToNote(entries, 0x1300 | 131), 1);
  EXPECT_EQ(entries[0], 130);
  EXPECT_EQ(entries[1], 132 | 0x1300);
  // The first zero ends the column: the entry after it is not a note.
  EXPECT_EQ(AssignTieToNote(entries, 0x2100 | 129), 1);
  EXPECT_EQ(entries[0], 130 | 0x2100);
  EXPECT_EQ(entries[4], 129);
}

TEST(TieCurveTable, WindowStep) {
  EXPECT_EQ(CurveWindowStep(80, 400), 25);
  // 0.4 x 80 / (400 / 320) in floating point; integer division would give 32.
  EXPECT_EQ(CurveWindowStep(80, 1000), 10);
  EXPECT_EQ(CurveWindowStep(10, 2000), 0);
  EXPECT_EQ(CurveWindowStep(0, 400), 0);
}

TEST(TieCurveTable, FoundCurveListKeepsEachEndOnce) {
  ClearFoundCurves();
  const short a[4] = {100, 200, 160, 202};
  ListFoundCurve(a);
  ListFoundCurve(a);
  EXPECT_EQ(FoundCurves()[0], 1);
  const int unit = g_nDpiUnit;
  const short near[4] = {static_cast<short>(100 + unit), static_cast<short>(200 - unit), 400, 400};
  const short farLeft[4] = {static_cast<short>(100 + unit + 1), 200, 400, 400};
  const short nearRight[4] = {0, 0, static_cast<short>(160 - unit), static_cast<short>(202 + unit)};
  EXPECT_EQ(CurveEndsAreNew(near), 0);
  EXPECT_EQ(CurveEndsAreNew(farLeft), 1);
  EXPECT_EQ(CurveEndsAreNew(nearRight), 0);
  ClearFoundCurves();
  EXPECT_EQ(CurveEndsAreNew(near), 1);
}

// -- The MIDI bracket ------------------------------------------------------------------------------------------------

std::vector<std::string> g_calls;
int g_conversionWas = 0, g_engineWas = 1;
int FakeConversion(int on) {
  g_calls.push_back("conversion " + std::to_string(on));
  const int was = g_conversionWas;
  g_conversionWas = on;
  return was;
}
int FakeEngine(int on) {
  g_calls.push_back("engine " + std::to_string(on));
  const int was = g_engineWas;
  g_engineWas = on;
  return was;
}
CGrCtTempoBuffer* FakeTempo(ScoreRoot*, int enable) {
  g_calls.push_back("tempo " + std::to_string(enable));
  return nullptr;
}
int FakeConvert(ScoreRoot*, int row, int page, int part) {
  g_calls.push_back("convert row " + std::to_string(row) + " page " + std::to_string(page) + " part " +
                    std::to_string(part));
  return 1;
}

// -- A painted stave with a score on it ------------------------------------------------------------------------------

// One stave of 80 rows (interline 20, lines at 100 .. 180) from x 20 to 580, painted on a 600 x 400 page at 300
// dpi and written as the score's one stave, with a score object registered for the score.
class TieStaveTest : public notation_test::NotationTest {
 protected:
  static constexpr int kLeft = 20, kTop = 100;

  static constexpr int kSecondTop = 400;  // of the second stave, when there is one

  // Two staves are either one system of two staves or, with `systems` 2, two systems of one stave each. The stave
  // ends 20 pixels before the page's right edge.
  explicit TieStaveTest(int staves = 1, int systems = 1, int width = 600)
      : staves(staves),
        systems(systems),
        right(width - 20),
        page(pages::MakePage(width, staves == 1 ? 400 : 700, 300)) {}

  void SetUp() override {
    NotationTest::SetUp();
    ResetPageStateForTests();
    BuildScore(1, 1, systems, staves / systems, 80);
    for (int k = staves - 1; k >= 0; --k) {
      if (systems == 2) {
        ASSERT_TRUE(SelectSystem(score, 0, k));
        ASSERT_TRUE(SelectStave(score, 0, 0));
      } else {
        ASSERT_TRUE(SelectStave(score, 0, k));
      }
      const int top = k == 0 ? kTop : kSecondTop;
      GetStaveRect(score, 0)->Set(kLeft, top, right, top + 80);
      pages::StaveDrawing d;
      d.left = kLeft, d.right = right, d.top = top, d.interline = 20, d.thickness = 3;
      pages::DrawStave(page, d);
    }
    g_calls.clear();
    ShellCallServices shell{};
    shell.ProgressDeltaPos = [](int) -> BOOL { return TRUE; };
    SetShellCallServices(&shell);
  }
  void TearDown() override {
    SetShellCallServices(nullptr);
    SetTieMidiBracket(nullptr);
    ClearFoundCurves();
    ReleasePageBuffers();
    ResetPageStateForTests();
    NotationTest::TearDown();
  }

  // Page row of a step on row 0's stave.
  int StepY(int step) { return RdS(RowStave(score, 0), stv::kRect + 2) + (136 - step) * 10; }

  void Encode() {
    ReleasePageBuffers();
    SetPageResolution(static_cast<short>(page.dpi));
    bits = pages::PackBottomUp(page, g_pPageImage);
    ASSERT_EQ(AllocatePageBuffers(), 1);
    ASSERT_GT(MakeRle(g_pPageImage, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
    StaveGeom& g = g_pStaveGeom->aStave[0];
    g[SG_INTERLINE] = 20;
    g[SG_LEFT_X] = kLeft;
    g[SG_RIGHT_X] = right;
    g[SG_NODE_COUNT] = 2;
    const int xs[2] = {kLeft, right - 1};
    for (int n = 0; n < 2; ++n) {
      int* node = g.Node(n);
      node[0] = xs[n];
      for (int k = 1; k <= 5; ++k) node[k] = kTop + (k - 1) * 20;
    }
    g_pStaveGeom->nCount = staves;
    if (staves == 2) {
      g_pStaveGeom->aStave[1] = g;
      for (int n = 0; n < 2; ++n)
        for (int k = 1; k <= 5; ++k) g_pStaveGeom->aStave[1].Node(n)[k] += kSecondTop - kTop;
    }
    SetCurrentStave(g_pStaveGeom, 0);
  }

  // A quarter note, stem up, with its head at page (x, step); the note's offset. The boxes are laid out as the
  // chord fitter leaves them: the stem group from x - 12 to x + 12 around the head, the column 4 wider each side.
  int Note(int x, int step, int voice = 1) {
    const DWORD c = StaveAddNote(score, POINT{x, StepY(step)}, 4, 0, 0x08, TRUE, 0, voice);
    EXPECT_NE(c, 0xffffu);
    return Layout(x, step);
  }
  int Layout(int x, int step) {
    OnStave();
    BYTE* st = RowStave(score, 0);
    int found = -1, column = -1;
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += Rec(off)[rec::kSize]) {
      BYTE* r = Rec(off);
      if (IsTag(r, "vrte")) column = off;
      if (IsTag(r, "not~") && r[9] == step && column >= 0 &&
          std::abs(static_cast<int>(GetRecordX(Rec(column)) & 0xffff) - (x - kLeft)) < 40)
        found = off;
    }
    if (found < 0) return -1;
    for (int off = column; off <= found; off += Rec(off)[rec::kSize]) {
      BYTE* r = Rec(off);
      if (IsTag(r, "vrte")) {
        WrW(r, rec::kBox, x - kLeft - 16), WrW(r, rec::kBox + 4, x - kLeft + 16);
      } else if (IsTag(r, "stem")) {
        WrW(r, rec::kBox, x - kLeft - 12), WrW(r, rec::kBox + 4, x - kLeft + 12);
        WrW(r, rec::kBox + 2, (136 - step) * 10 - 70), WrW(r, rec::kBox + 6, (136 - step) * 10 + 10);
      }
    }
    return found;
  }
  void Head(int x, int step) {
    const int cy = StepY(step);
    for (int y = cy - 8; y <= cy + 8; ++y)
      for (int xx = x - 11; xx <= x + 11; ++xx) {
        const double dx = (xx - x) / 11.5, dy = (y - cy) / 8.5;
        if (dx * dx + dy * dy <= 1.0) page.Set(xx, y);
      }
  }
  // A curve from (x0, y0) to (x1, y0) whose middle lies `depth` rows lower (negative: higher), `thick` rows.
  void Arc(int x0, int x1, int y0, int depth, int thick = 3) {
    for (int x = x0; x <= x1; ++x) {
      const double t = static_cast<double>(x - x0) / (x1 - x0);
      const int y = static_cast<int>(std::lround(y0 + depth * 4 * t * (1 - t)));
      for (int k = 0; k < thick; ++k) page.Set(x, y + k);
    }
  }

  // How many records of the stave carry the tag.
  int Count(const char* tag) {
    OnStave();
    return CountRecords(tag);
  }
  void OnStave() {
    if (LOWORD(GetCursorLevel(score, 0)) < LEVEL_STAVE) Go(0, 0, 0, 0, 0);
  }

  int staves, systems, right;
  pages::Page page;
  std::vector<BYTE> bits;
};

TEST_F(TieStaveTest, RecogStepAtUsesTheShiftedLineDistance) {
  Encode();
  EXPECT_EQ(RecogStepAt(200, 100), 137);
  EXPECT_EQ(RecogStepAt(200, 110), 136);
  EXPECT_EQ(RecogStepAt(200, 180), 129);
  // Truncation toward zero above the top line: -5 / -10 is 0.
  EXPECT_EQ(RecogStepAt(200, 95), 137);
  EXPECT_EQ(RecogStepAt(200, 85), 138);
}

// The two notes a tie joins in the painted tests: step 127, below the bottom line, heads at x 200 and 330.
class PaintedTieTest : public TieStaveTest {
 protected:
  explicit PaintedTieTest(int staves = 1, int systems = 1, int width = 600) : TieStaveTest(staves, systems, width) {}
  void SetUp() override {
    TieStaveTest::SetUp();
    for (auto* list : {&below, &marks}) list->assign(kExclusionListShorts, 0);
    profile.assign(1000, 0);
    work = RecogWorkArea{};
    work.pProfileBuffer = profile.data();
    work.pMarkBoxList = marks.data();
    work.pBelowList = below.data();
    TieMidiBracket none{};
    SetTieMidiBracket(&none);
  }
  void TwoNotes() {
    first = Note(200, 127);
    second = Note(330, 127);
    Head(200, 127);
    Head(330, 127);
  }
  BYTE* NoteRec(int offset) { return Rec(offset); }
  int MarkedRecords(int stave = 0) {
    if (LOWORD(GetCursorLevel(score, 0)) < LEVEL_STAVE) Go(0, 0, 0, 0, stave);
    BYTE* st = RowStave(score, 0);
    int n = 0;
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += Rec(off)[rec::kSize])
      if (Rec(off)[rec::kFlags] & rec::kMarked) ++n;
    return n;
  }
  // The scan rectangle the page pass gives the stave.
  void ScanRect(short rect[4]) {
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
    WindowProbes probes{};
    MeasureWindow bands{};
    SetStaveBands(&refs, &probes, &bands);
    ASSERT_EQ(SetClippedRect(rect, bands.staff[0], bands.above[1], bands.staff[2], bands.below[3]), 1);
  }

  std::vector<short> below, marks, profile;
  RecogWorkArea work{};
  int first = -1, second = -1;
};

TEST_F(PaintedTieTest, ASaggingArcBetweenTwoSameStepNotesIsOneTie) {
  TwoNotes();
  Arc(212, 318, 200, 10);
  Encode();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  // Row 0 is back at the page level.
  EXPECT_EQ(LOWORD(GetCursorLevel(score, 0)), static_cast<DWORD>(LEVEL_PAGE));
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  // Direction +1: the tie bends below its notes.
  EXPECT_EQ(NoteRec(Layout(200, 127))[11], 0xC0);
  EXPECT_EQ(NoteRec(Layout(330, 127))[11], 0x0C);
  // The tie read at the heads is listed in the even stave's half, with its page box.
  const short* half = TieBoxHalf(&work, 0);
  ASSERT_EQ(half[0], kTieBoxListFirst + 4);
  EXPECT_GE(half[4], kLeft);
  EXPECT_LE(half[4], 230);
  EXPECT_GE(half[6], 300);
  EXPECT_EQ(below[kTieBoxListShorts], 0) << "the odd half is untouched";
}

// The sagging arc read at the heads into a tie-box half already holding `used` values; the length after.
class TieBoxRoomTest : public PaintedTieTest {
 protected:
  int ReadInto(int used) {
    TwoNotes();
    Arc(212, 318, 200, 10);
    Encode();
    short rect[4];
    ScanRect(rect);
    std::vector<short> half(kTieBoxListShorts, 0);
    half[0] = static_cast<short>(used);
    OnStave();
    EXPECT_EQ(RecognizeNoteHeadTies(rect, score, 0, half.data()), 0);
    // The given row is left at the stave's end.
    EXPECT_TRUE(IsTag(GetCurrentRecord(score, 0), "send"));
    EXPECT_EQ(Count("tieb"), 1);
    EXPECT_EQ(Count("tie-"), 1);
    return half[0];
  }
};

TEST_F(TieBoxRoomTest, TheLastBoxFitsTheList) { EXPECT_EQ(ReadInto(kTieBoxListShorts - 4), kTieBoxListShorts); }

TEST_F(TieBoxRoomTest, ATieBeyondTheListsRoomIsWrittenButNotListed) {
  EXPECT_EQ(ReadInto(kTieBoxListShorts), kTieBoxListShorts);
}

TEST_F(PaintedTieTest, AColumnStartingWithinThePreviousColumnsLimitIsNotSearched) {
  // The second column's stem group starts at 224, the first column's limit: its edges are not read, so its tie is
  // not read at the heads (nothing listed); the curve pass still finds it.
  Note(200, 127);
  const int middle = Note(236, 127);
  const int last = Note(360, 127);
  ASSERT_GE(middle, 0);
  ASSERT_GE(last, 0);
  Head(200, 127);
  Head(236, 127);
  Head(360, 127);
  Arc(248, 348, 200, 10);
  Encode();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(TieBoxHalf(&work, 0)[0], kTieBoxListFirst);
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  EXPECT_EQ(NoteRec(Layout(236, 127))[11], 0xC0);
}

TEST_F(PaintedTieTest, AnArchingArcIsATieWithDirectionMinusOne) {
  // Two notes above the stave, heads at row 70, and an arc over them.
  Note(200, 137);
  Note(330, 137);
  Head(200, 137);
  Head(330, 137);
  Arc(212, 318, 86, -10);
  Encode();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  EXPECT_EQ(NoteRec(Layout(200, 137))[11], 0x80);
  EXPECT_EQ(TieBoxHalf(&work, 0)[0], kTieBoxListFirst + 4);
}

TEST_F(PaintedTieTest, AnArcSeededByTwoWindowsIsWrittenOnce) {
  TwoNotes();
  Arc(212, 318, 200, 10);
  Encode();
  short rect[4];
  ScanRect(rect);
  ClearFoundCurves();
  // Windows 20 wide: the arc's flat bottom lies in several of them.
  ScanStaveForCurves(rect, 20, rect[3] - rect[1], profile.data(), score, g_pStaveGeom, 0);
  EXPECT_EQ(FoundCurves()[0], 1);
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  // Listed ends: the second window's candidate matched them.
  const short* ends = &FoundCurves()[1];
  EXPECT_NEAR(ends[0], 212, 3);
  EXPECT_NEAR(ends[2], 318, 3);
}

TEST_F(PaintedTieTest, ACurveWhoseEndIsListedIsNotWrittenAgain) {
  TwoNotes();
  Arc(212, 318, 200, 10);
  Encode();
  short rect[4];
  ScanRect(rect);
  struct Case {
    short listed[4];
    int ties;
  } cases[] = {
      // The left end within the dpi unit (4) of the curve's left end (212, 200): seen before, not written.
      {{216, 196, 0, 0}, 0},
      // The right end likewise.
      {{0, 0, 322, 204}, 0},
      // One row further off: a new curve, written.
      {{217, 196, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    ClearFoundCurves();
    ListFoundCurve(c.listed);
    OnStave();
    ScanStaveForCurves(rect, 20, rect[3] - rect[1], profile.data(), score, g_pStaveGeom, 0);
    EXPECT_EQ(Count("tieb"), c.ties) << c.listed[0];
    EXPECT_EQ(Count("tie-"), c.ties) << c.listed[0];
  }
}

TEST_F(PaintedTieTest, AnArchCrossingAStaffLineIsTracedPastIt) {
  // Ends below the bottom line (rows 188 ..), the middle above it (row 172): the trace steps off line 5 twice.
  Arc(200, 330, 188, -16);
  Encode();
  short rect[4];
  ScanRect(rect);
  short s = 265, e = 0;
  ASSERT_EQ(RleRunAt(&s, &e, 172), 0);
  CurveCandidate c;
  ASSERT_EQ(TraceCurve(s, e, 172, rect, &c), kCurveArch);
  EXPECT_EQ(c.left.x, 200);
  EXPECT_EQ(c.right.x, 330);
  EXPECT_EQ(c.summit.top, 172);
  // An arch's ends are the rows below its end runs; its box runs from the summit to the lower end.
  EXPECT_EQ(c.ends[1], 191);
  EXPECT_EQ(c.ends[3], 191);
  EXPECT_EQ(c.box[1], 172);
  EXPECT_EQ(c.box[3], 191);
}

TEST_F(PaintedTieTest, AStrokeOnAStaffLineIsNoCurve) {
  TwoNotes();
  // Line 3 thickened from x 250 to 350.
  pages::FillRect(page, 250, 138, 350, 143);
  Encode();
  short rect[4];
  ScanRect(rect);
  CurveCandidate c;
  EXPECT_EQ(TraceCurve(250, 350, 140, rect, &c), kNoCurve);
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(FoundCurves()[0], 0);
  EXPECT_EQ(Count("tieb"), 0);
  EXPECT_EQ(Count("tie-"), 0);
}

TEST_F(PaintedTieTest, AStrokeCrossingTheWholeColumnBoxIsNoTieEnd) {
  Encode();
  const short box[4] = {100, 200, 160, 240};
  pages::FillRect(page, 90, 219, 171, 222);
  pages::FillRect(page, 100, 229, 131, 232);
  Encode();
  EXPECT_EQ(FollowTieStroke(box, 219, 1, 1, 4), 0);
  EXPECT_EQ(FollowTieStroke(box, 219, -1, 1, 4), 0);
  // One that ends inside the box is a tie end: the step + 1 of its end and the left edge's flags.
  const int end = FollowTieStroke(box, 229, 1, 1, 4);
  EXPECT_EQ(end >> 8, 0x23);
  EXPECT_EQ(end & 0xff, RecogStepAt(130, 229));
  // Painted under column boxes, the crossing stroke gives no tie.
  TwoNotes();
  pages::FillRect(page, 150, 205, 380, 208);
  Encode();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(Count("tieb"), 0);
  EXPECT_EQ(Count("tie-"), 0);
}

TEST_F(PaintedTieTest, ClassifyCurve) {
  TwoNotes();
  Encode();
  ASSERT_EQ(g_nDpiUnit, 4);
  struct Case {
    const char* what;
    short ends[4];
    int kind, first, second;
  };
  const Case cases[] = {
      {"ends 13 rows apart", {212, 200, 318, 213}, kClassSlur, -1, -1},
      {"ends 12 rows apart, same notes", {212, 200, 318, 212}, kClassTie, first, second},
      {"same step in adjacent columns of one voice", {212, 200, 318, 200}, kClassTie, first, second},
      {"no right note after the last column", {345, 200, 420, 200}, kClassTie, second, -1},
  };
  for (const Case& c : cases) {
    int a = -2, b = -2;
    EXPECT_EQ(ClassifyCurve(c.ends, score, 0, &a, &b), c.kind) << c.what;
    EXPECT_EQ(a, c.first) << c.what;
    EXPECT_EQ(b, c.second) << c.what;
  }
  // No note near the left end: a note of the first column near the right end makes a slur, or nothing when a tie
  // already ends at it.
  {
    const short noFirst[4] = {100, 200, 190, 200};
    int a = -2, b = -2;
    EXPECT_EQ(ClassifyCurve(noFirst, score, 0, &a, &b), kClassSlur);
    NoteRec(first)[11] |= 0x08;
    EXPECT_EQ(ClassifyCurve(noFirst, score, 0, &a, &b), kClassNeither);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    NoteRec(first)[11] = 0;
  }
  // Chord columns after the first note: the same curve is a slur, and InsertCurve writes nothing.
  Note(500, 131);
  int a = -2, b = -2;
  const short ends[4] = {345, 200, 420, 200};
  EXPECT_EQ(ClassifyCurve(ends, score, 0, &a, &b), kClassSlur);
  const short box[4] = {345, 200, 420, 212};
  MarkAllRecords(RowStave(score, 0), TRUE);
  EXPECT_GT(MarkedRecords(), 0);
  EXPECT_EQ(InsertCurve(box, ends, kCurveDip, score, g_pStaveGeom, 0), 0);
  // A slur clears the marked flag of every record of its stave.
  EXPECT_EQ(MarkedRecords(), 0);
  EXPECT_EQ(Count("tieb"), 0);
  EXPECT_EQ(Count("tie-"), 0);
  // A tie between the two notes is written by InsertCurve with row 0 and the stave put back.
  const short tieEnds[4] = {212, 200, 318, 200};
  const short tieBox[4] = {212, 200, 318, 212};
  const std::vector<BYTE> rowsBefore = RowBytes();
  EXPECT_EQ(InsertCurve(tieBox, tieEnds, kCurveDip, score, g_pStaveGeom, 0), 1);
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  EXPECT_EQ(LOWORD(GetStaveIndex(score, 0)), 0u);
  EXPECT_EQ(g_pStaveGeom->nCurrent, 0);
}

TEST_F(PaintedTieTest, ClassifyCurveOnASlopedStaveSeesStepsThreeApart) {
  TwoNotes();
  Encode();
  // The stave falls 200 rows from left to right: 32 rows, three steps, between x 220 and 310.
  int* right = g_pStaveGeom->aStave[0].Node(1);
  for (int k = 1; k <= 5; ++k) right[k] += 200;
  int a = -2, b = -2;
  const short ends[4] = {220, 200, 310, 200};
  EXPECT_EQ(ClassifyCurve(ends, score, 0, &a, &b), kClassSlur);
}

TEST_F(PaintedTieTest, AssignCurveStave) {
  Encode();
  // A second stave below, lines at 400 .. 480.
  g_pStaveGeom->aStave[1] = g_pStaveGeom->aStave[0];
  for (int n = 0; n < 2; ++n)
    for (int k = 1; k <= 5; ++k) g_pStaveGeom->aStave[1].Node(n)[k] += 300;
  g_pStaveGeom->nCount = 2;
  struct Case {
    const char* what;
    int stave, y, shape, expect;
  };
  const Case cases[] = {
      {"gap arch from the lower stave", 1, 290, kCurveArch, kCurveThisStave},
      {"gap dip from the lower stave", 1, 290, kCurveDip, kCurveStaveAbove},
      {"gap arch from the upper stave", 0, 290, kCurveArch, kCurveStaveBelow},
      {"gap dip from the upper stave", 0, 290, kCurveDip, kCurveThisStave},
      {"close to the lower stave, from the upper", 0, 390, kCurveDip, kCurveStaveBelow},
      {"close to the upper stave, from the lower", 1, 195, kCurveArch, kCurveStaveAbove},
      {"on the stave", 0, 150, kCurveArch, kCurveThisStave},
  };
  for (const Case& c : cases) {
    SetCurrentStave(g_pStaveGeom, c.stave);
    const short box[4] = {200, static_cast<short>(c.y - 10), 300, static_cast<short>(c.y + 10)};
    const short ends[4] = {200, static_cast<short>(c.y), 300, static_cast<short>(c.y)};
    EXPECT_EQ(AssignCurveStave(box, ends, c.shape, g_pStaveGeom), c.expect) << c.what;
    EXPECT_EQ(g_pStaveGeom->nCurrent, c.stave) << c.what;
  }
  // A lone stave keeps everything.
  g_pStaveGeom->nCount = 1;
  SetCurrentStave(g_pStaveGeom, 0);
  for (int y : {20, 290})
    for (int shape : {kCurveArch, kCurveDip}) {
      const short box[4] = {200, static_cast<short>(y - 10), 300, static_cast<short>(y + 10)};
      const short ends[4] = {200, static_cast<short>(y), 300, static_cast<short>(y)};
      EXPECT_EQ(AssignCurveStave(box, ends, shape, g_pStaveGeom), kCurveThisStave) << y;
    }
}

TEST_F(PaintedTieTest, MidiBracketRunsInOrderAndPutsThePreviousStatesBack) {
  struct Case {
    int conversionWas, engineWas;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0,
       1,
       {"conversion 1", "engine 0", "tempo 0", "convert row 0 page 0 part 0", "tempo 1", "engine 1", "conversion 0"}},
      {1,
       0,
       {"conversion 1", "engine 0", "tempo 0", "convert row 0 page 0 part 0", "tempo 1", "engine 0", "conversion 1"}},
  };
  Encode();
  g_pStaveGeom->nCount = 0;
  const TieMidiBracket fakes{FakeConversion, FakeEngine, FakeTempo, FakeConvert};
  SetTieMidiBracket(&fakes);
  for (const Case& c : cases) {
    g_calls.clear();
    g_conversionWas = c.conversionWas, g_engineWas = c.engineWas;
    RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_conversionWas, c.conversionWas);
    EXPECT_EQ(g_engineWas, c.engineWas);
  }
  // Without a page conversion in the library the bracket still puts both switches back.
  const TieMidiBracket noConvert{FakeConversion, FakeEngine, FakeTempo, nullptr};
  SetTieMidiBracket(&noConvert);
  g_calls.clear();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"conversion 1", "engine 0", "tempo 0", "tempo 1", "engine 0", "conversion 1"}));
  EXPECT_EQ(DefaultTieMidiBracket().EnableTempoBuffer, &GrCt_EnableTempoBuffer);
}

TEST_F(PaintedTieTest, TheLibrarysMidiBracketConvertsThePageAndPutsTheSwitchesBack) {
  const TieMidiBracket library = DefaultTieMidiBracket();
  EXPECT_EQ(library.EnableConversion, &ScoreMidiEnableProcessing);
  EXPECT_EQ(library.EnableEngine, &VLMMIDI_EnableMidiProcessing);
  EXPECT_EQ(library.EnableTempoBuffer, &GrCt_EnableTempoBuffer);
  EXPECT_EQ(library.ConvertPage, &ScoreMidiConvertPage);
  SetTieMidiBracket(nullptr);
  TwoNotes();
  Arc(212, 318, 200, 10);
  Encode();
  // The conversion switch drives the engine's too, so the two are set alike: off as while a page is read, on as in
  // editing.
  struct Case {
    int conversion, engine;
  } cases[] = {{0, 0}, {1, 1}};
  for (const Case& c : cases) {
    const int conversionBefore = ScoreMidiEnableProcessing(c.conversion);
    const int engineBefore = VLMMIDI_EnableMidiProcessing(c.engine);
    RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
    // Asking again sets the states back as they were and tells what the pass left.
    EXPECT_EQ(VLMMIDI_EnableMidiProcessing(engineBefore), c.engine);
    EXPECT_EQ(ScoreMidiEnableProcessing(conversionBefore), c.conversion);
  }
  // The real conversion runs in front of the pass; the tie is still read, once.
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(CountRecords("tieb"), 1);
  EXPECT_EQ(CountRecords("tie-"), 1);
}

class TwoStaveTieTest : public PaintedTieTest {
 protected:
  TwoStaveTieTest() : PaintedTieTest(2) {}
};

TEST_F(TwoStaveTieTest, ACurveForTheStaveBelowIsJudgedThereAndTheCursorsComeBack) {
  Encode();
  for (int k : {1, 0}) {
    Go(0, 0, 0, 0, k);
    MarkAllRecords(RowStave(score, 0), TRUE);
  }
  ReleaseSystem(score, 0);
  const int before1 = MarkedRecords(1);
  ReleaseSystem(score, 0);
  const int before0 = MarkedRecords(0);
  ASSERT_GT(before0, 0);
  ASSERT_GT(before1, 0);
  // Close above the lower stave: it belongs there; no note reaches it, so it is a slur on the lower stave.
  const short box[4] = {250, 360, 350, 372};
  const short ends[4] = {250, 372, 350, 372};
  ASSERT_EQ(AssignCurveStave(box, ends, kCurveArch, g_pStaveGeom), kCurveStaveBelow);
  EXPECT_EQ(InsertCurve(box, ends, kCurveArch, score, g_pStaveGeom, 0), 0);
  EXPECT_EQ(LOWORD(GetStaveIndex(score, 0)), 0u);
  EXPECT_EQ(g_pStaveGeom->nCurrent, 0);
  EXPECT_EQ(MarkedRecords(0), before0);
  ReleaseSystem(score, 0);
  EXPECT_EQ(MarkedRecords(1), 0);
}

TEST_F(TwoStaveTieTest, ACancelEndsThePassAfterTheStaveJustRead) {
  Encode();
  struct Case {
    BOOL answer;
    short oddHalf;
  } cases[] = {{TRUE, kTieBoxListFirst}, {FALSE, 7}};
  for (const Case& c : cases) {
    ShellCallServices shell{};
    shell.ProgressDeltaPos = c.answer ? [](int) -> BOOL { return TRUE; } : [](int) -> BOOL { return FALSE; };
    SetShellCallServices(&shell);
    below.assign(kExclusionListShorts, 7);
    RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
    EXPECT_EQ(below[0], kTieBoxListFirst) << c.answer;
    EXPECT_EQ(below[kTieBoxListShorts], c.oddHalf) << c.answer;
  }
}

class TwoSystemTieTest : public PaintedTieTest {
 protected:
  TwoSystemTieTest() : PaintedTieTest(2, 2) {}
};

TEST_F(TwoSystemTieTest, ATieFromTheLastColumnGoesOnIntoTheNextSystem) {
  // Stave 0: two notes, the second in the last column with a tie leaving it to the right and no note after it.
  TwoNotes();
  Arc(342, 440, 200, 10);
  // The next system's first note at the same step.
  ReleaseSystem(score, 0);
  Go(0, 0, 0, 1, 0);
  const int next = Note(100, 127);
  ASSERT_GE(next, 0);
  ReleaseSystem(score, 0);
  Encode();
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(CountRecords("tieb"), 1);
  EXPECT_EQ(CountRecords("tie-"), 0);
  EXPECT_EQ(TieBoxHalf(&work, 0)[0], kTieBoxListFirst + 4);
  // A tie into the next system, below its note (direction +1).
  EXPECT_EQ(Rec(Layout(330, 127))[11] & 0xF0, 0x90);
  ReleaseSystem(score, 0);
  Go(0, 0, 0, 1, 0);
  EXPECT_EQ(CountRecords("tie-"), 1);
  EXPECT_EQ(CountRecords("tieb"), 0);
}

// A stave of 50 note columns at step 127 across the system's 2000 pixels: a sagging tie between the first two
// columns and the same tie between the 49th and the 50th.
class ManyColumnsTieTest : public PaintedTieTest {
 protected:
  ManyColumnsTieTest() : PaintedTieTest(1, 1, 2000) {}
  static int ColumnX(int i) { return i == 0 ? 60 : i == 1 ? 190 : i < 48 ? 230 + 32 * (i - 2) : i == 48 ? 1750 : 1880; }
};

TEST_F(ManyColumnsTieTest, OnlyTheFirst48ColumnsAreReadAtTheHeads) {
  std::vector<int> notes;
  for (int i = 0; i < 50; ++i) {
    notes.push_back(Note(ColumnX(i), 127));
    ASSERT_GE(notes.back(), 0) << i;
    Head(ColumnX(i), 127);
  }
  ASSERT_EQ(ColumnX(47), 1670);
  Arc(ColumnX(0) + 12, ColumnX(1) - 12, 200, 10);
  Arc(ColumnX(48) + 12, ColumnX(49) - 12, 200, 10);
  Encode();
  short rect[4];
  ScanRect(rect);
  std::vector<short> half(kTieBoxListShorts, 0);
  half[0] = kTieBoxListFirst;
  OnStave();
  EXPECT_EQ(RecognizeNoteHeadTies(rect, score, 0, half.data()), 0);
  // The first pair is read; the 49th column has no entries in the note table, so its tie is not seen.
  EXPECT_EQ(Count("tieb"), 1);
  EXPECT_EQ(Count("tie-"), 1);
  EXPECT_EQ(half[0], kTieBoxListFirst + 4);
  EXPECT_EQ(NoteRec(Layout(ColumnX(0), 127))[11], 0xC0);
  EXPECT_EQ(NoteRec(Layout(ColumnX(48), 127))[11], 0);
  // The curve pass after it still finds the second tie.
  RecognizeTiesAndSlurs(&work, score, g_pStaveGeom);
  EXPECT_EQ(Count("tieb"), 2);
  EXPECT_EQ(NoteRec(Layout(ColumnX(48), 127))[11], 0xC0);
}

TEST(TieRecognizerTable, TheLibrarysTableRunsTheTiePass) {
  EXPECT_EQ(DefaultPageRecognizers().RecognizeTiesAndSlurs, &RecognizeTiesAndSlurs);
}

}  // namespace
