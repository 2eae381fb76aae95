// Stave walkers, measure, beam and note cursors over a small score.
#include <gtest/gtest.h>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/walkers.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

class WalkersTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 1, 2, 2, 64);
    obj = std::make_unique<CKVXScore>(ws, score);
    // System 0: notes at 300 and 500 (beamed together), barlines at 700 and 1880 (final); system 1: barline 900.
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, P(300, 132), 5, 0, 8, TRUE, 0, 0), 0xffffu);
    ASSERT_NE(StaveAddNote(score, P(500, 134), 5, 0, 8, TRUE, 0, 0), 0xffffu);
    ASSERT_NE(InsertBarlineAcrossSystem(score, P(700, 130), 128), 0xffffu);
    ASSERT_NE(InsertBarlineAcrossSystem(score, P(1880, 130), 131), 0xffffu);
    StartCursor(score, 0);
    Go(0, 0, 0, 1, 0);
    ASSERT_NE(InsertBarlineAcrossSystem(score, P(900, 130), 128), 0xffffu);
    ASSERT_EQ(NumberMeasures(score, 0), 1);
    StartCursor(score, 0);
    Go(0, 0, 0, 0, 0);
    // Stems at 42 and 42 + 70 (each column 24 + stem 28 + note 18).
    ASSERT_EQ(StaveAddBeamOrTuplet(score, 0, 42, REC_BEAM, 9, 2, 0, 5), 70u);
    ASSERT_EQ(StaveAddBeamOrTuplet(score, 0, 42 + 70 + 24, REC_BEAT, 9, 2, 1, 0), 42u + 70 + 24 + 28);
  }
  void TearDown() override {
    obj.reset();
    ScoreTest::TearDown();
  }
  POINT P(int x, int step) {
    const CShortRect* r = GetStaveRect(score, 0);
    return POINT{r->left + x, r->top + (136 - step) * 8};
  }
  std::unique_ptr<CKVXScore> obj;
};

TEST_F(WalkersTest, StaveWalkerStepsByTagAndRemembersWhatItPassed) {
  CStaveWalker w(obj.get(), 0);
  std::vector<int> bars;
  for (int off = w.Next(0, "barl"); off >= 0; off = w.Next(off, "barl")) bars.push_back(w.m_nMeasure);
  EXPECT_EQ(bars, (std::vector<int>{2, 3}));
  const int stem = w.Next(0, "stem");
  EXPECT_EQ(stem, 42);
  EXPECT_EQ(w.m_nColumn, 18);
  EXPECT_EQ(w.NextPrefix(stem, "bea"), 70);
  EXPECT_EQ(w.NextPrefix(70, "bea"), 42 + 24 + 70 + 28);  // the 'bea~' member
  EXPECT_EQ(w.Next(0, nullptr), 18);                      // 'sbeg' is never returned
  EXPECT_EQ(w.FindMeasure(3), w.FindBarlineAtX(1876));
  EXPECT_EQ(w.FindMeasure(9), -1);
  EXPECT_EQ(w.FindChordColumnBefore(100), 18);
  EXPECT_EQ(w.FindChordColumnBefore(112), 112);
  EXPECT_EQ(w.GetInitialTimeSignature(), 0x0400);
  EXPECT_EQ(w.CountScorePartStaves(-1), 4);
  EXPECT_EQ(w.CountScoreStaves(), 4);
  EXPECT_EQ(w.CountScorePages(), 1);
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);  // the counting walks put the row back
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(WalkersTest, MeasureCursorFindsOpeningBarlines) {
  CMeasureCursor m(obj.get(), 0);
  EXPECT_EQ(m.m_nMeasure, 2);
  // Measure 3 is carried first by the final barline of system 0 (-3, opening nothing); the opening barline with
  // that number is system 1's at 900 (system 1 starts with a barline, so its start opens no measure).
  EXPECT_EQ(m.FindMeasure(3, -1, 0, 0), 3);
  EXPECT_EQ(m.m_nSystem, 1);
  EXPECT_EQ(m.FindMeasure(9, -1, 0, 0), -1);
  EXPECT_EQ(m.GetLastMeasureOfScorePart(-1), 3);
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  EXPECT_EQ(GetSystemIndex(score, 0), 0u);
}

TEST_F(WalkersTest, BeamCursorVisitsTheGroup) {
  CBeamCursor b(obj.get(), 0, 0, -1);
  EXPECT_EQ(b.m_nGroupId, 9);
  EXPECT_EQ(b.First(), 42);
  EXPECT_EQ(b.m_nFirstStep, 132);
  EXPECT_EQ(b.HasNoteOnOwnStave(), 1);
  EXPECT_EQ(b.GetCrossStaffOffsetUp(), 0);
  EXPECT_EQ(b.Next(), 42 + 24 + 70);
  EXPECT_EQ(b.m_nLastStep, 134);
  EXPECT_EQ(b.Next(), -1);
  EXPECT_EQ(b.m_nStem, -1);
}

TEST_F(WalkersTest, NoteCursorListsNotesWithPagePositions) {
  CNoteCursor n(obj.get(), 0);
  std::vector<int> steps;
  std::vector<LONG> ys;
  for (int more = n.m_nNote >= 0; more; more = n.Advance()) {
    steps.push_back(n.m_nStep);
    ys.push_back(n.m_ptCentre.y);
  }
  EXPECT_EQ(steps, (std::vector<int>{132, 134}));
  // Head centres in page coordinates: ((136 - step) x 64 + 4) / 8 below the stave top 0.
  EXPECT_EQ(ys, (std::vector<LONG>{(4 * 64 + 4) / 8, (2 * 64 + 4) / 8}));
  CNoteCursor none(obj.get(), 0, POINT{5000, 5000});
  EXPECT_EQ(none.m_nNote, -1);
  EXPECT_EQ(none.Next(0), 1);  // still works from the stave start
}
