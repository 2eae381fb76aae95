// Marks put on and taken off the selected stem groups of a page, and the sweep of the document's command.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notation/mark_editor.h"
#include "notation/notation_host.h"
#include "notation/score_operations.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/score.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class MarkEditorTest : public ChordTest {
 protected:
  // Three quarter notes (the middle one a whole note when asked) laid out, the first two selected.
  void ThreeNotes(int middleCode = 4) {
    for (int x : {200, 400, 600}) ASSERT_GE(AddNote(x, 132, x == 400 ? middleCode : 4, 0x08), 0);
    ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
    stems = All("stem");
    ASSERT_EQ(stems.size(), 3u);
    StaveRecord::SetMarked(Rec(stems[0]), true);
    StaveRecord::SetMarked(Rec(stems[1]), true);
  }
  void Check(UINT command, BYTE flags = PALETTE_FLAG_CHECKED | PALETTE_FLAG_ENABLED) {
    Host().paletteFlags[command - 16400] = flags;
  }
  // A page point at a height of the first stem's box (0 top .. 1 bottom).
  POINT OnFirstStem(double at) {
    const RECT b = Box(stems[0]);
    return POINT{StaveLeft() + (b.left + b.right) / 2, StaveTop() + b.top + static_cast<int>((b.bottom - b.top) * at)};
  }
  std::vector<int> stems;
};

TEST_F(MarkEditorTest, StaccatoGoesBelowOrAboveByTheClickOnEverySelectedStem) {
  struct Case {
    double at;
    BYTE value;
  };
  const Case cases[] = {{0.9, 0xC0}, {0.1, 0x80}};
  for (const Case& k : cases) {
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 1, 80);
    ThreeNotes();
    Host().toolMode = 0x10;
    Check(MARK_STACCATO);
    CMarkEditor ed(obj.get(), 0);
    const POINT pt = OnFirstStem(k.at);
    EXPECT_EQ(ed.Run(&pt), 1);
    EXPECT_EQ(Rec(stems[0])[21] & 0xC0, k.value);
    EXPECT_EQ(Rec(stems[1])[21] & 0xC0, k.value);
    EXPECT_EQ(Rec(stems[2])[21], 0);  // not selected
    // Again: nothing changes, but the stems still count.
    CMarkEditor again(obj.get(), 0);
    EXPECT_EQ(again.Run(&pt), 1);
    EXPECT_EQ(Rec(stems[0])[21] & 0xC0, k.value);
  }
}

TEST_F(MarkEditorTest, ATremoloPassesOverWholeNotes) {
  ThreeNotes(2);
  Host().toolMode = 0x20;
  Check(16445);
  CMarkEditor ed(obj.get(), 0);
  const POINT pt = OnFirstStem(0.5);
  EXPECT_EQ(ed.Run(&pt), 1);
  EXPECT_EQ(Rec(stems[0])[26] & 7, 3);
  EXPECT_EQ(Rec(stems[1])[26], 0);  // the whole note
}

TEST_F(MarkEditorTest, WithoutACheckedEnabledMarkOrAStemNothingIsApplied) {
  ThreeNotes();
  const POINT pt = OnFirstStem(0.5);
  struct Case {
    const char* name;
    DWORD mode;
    UINT command;
    BYTE flags;
    POINT at;
  };
  const Case cases[] = {
      {"checked but not enabled", 0x10, MARK_STACCATO, PALETTE_FLAG_CHECKED, pt},
      {"enabled but not checked", 0x10, MARK_STACCATO, PALETTE_FLAG_ENABLED, pt},
      {"no tool mode", 0x00, MARK_STACCATO, 0x60, pt},
      {"slur outside delete mode", 0x10, MARK_LEGATO, 0x60, pt},
      {"no stem under the point", 0x10, MARK_STACCATO, 0x60, POINT{StaveLeft() + 1500, StaveTop() + 40}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(Host().paletteFlags, 0, sizeof Host().paletteFlags);
    Host().toolMode = k.mode;
    Check(k.command, k.flags);
    CMarkEditor ed(obj.get(), 0);
    EXPECT_EQ(ed.Run(&k.at), 0);
    for (int s : stems) EXPECT_EQ(Rec(s)[21], 0);
  }
}

TEST_F(MarkEditorTest, DeleteModeTakesTheMarkOffTheSelection) {
  ThreeNotes();
  for (int s : stems) Rec(s)[21] = 0x8C;  // staccato and accent
  Host().toolMode = 0x40;
  Check(MARK_STACCATO);
  CMarkEditor ed(obj.get(), 0);
  const POINT pt = OnFirstStem(0.5);
  EXPECT_EQ(ed.Run(&pt), 1);
  EXPECT_EQ(Rec(stems[0])[21], 0x0C);
  EXPECT_EQ(Rec(stems[1])[21], 0x0C);
  EXPECT_EQ(Rec(stems[2])[21], 0x8C);
  // Nothing left to take off: no change.
  CMarkEditor again(obj.get(), 0);
  EXPECT_EQ(again.Run(&pt), 0);
}

TEST_F(MarkEditorTest, TheSweepTakesSlursAndStemMarksAndKeepsTiesAndDynamics) {
  ThreeNotes();
  const std::vector<int> notes = All("not~");
  CKVXScore::TieResult tie;
  ASSERT_EQ(ScoreAddTie(score, notes[0], -1, 0, &tie), 1);
  // A slur of an edited score part runs over the selected columns.
  for (int c : All("vrte")) StaveRecord::SetMarked(Rec(c), true);
  const POINT slur[2] = {POINT{StaveLeft() + 200, StaveTop() - 30}, POINT{StaveLeft() + 600, StaveTop() - 30}};
  ASSERT_NE(InsertSpanner(score, slur, REC_SLUR, 0), -1);
  ASSERT_NE(StaveInsertDynamic(score, POINT{StaveLeft() + 420, StaveTop() + 130}, 3), 0xffffu);
  stems = All("stem");
  Rec(stems[0])[21] = 0x80;
  Rec(stems[2])[21] = 0x80;
  // Select everything but the last stem.
  BYTE* st = RowStave(score, 0);
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
    StaveRecord::SetMarked(Rec(off), off != stems[2]);
  CMarkEditor ed(obj.get(), 0);
  ed.m_nSkip = MARK_KEEP_TIES | MARK_KEEP_DYNAMICS;
  EXPECT_EQ(ed.Run(nullptr), 1);
  EXPECT_TRUE(All("slur").empty());
  EXPECT_TRUE(All("slu-").empty());
  EXPECT_EQ(All("tieb").size(), 1u);
  EXPECT_EQ(All("tie-").size(), 1u);
  EXPECT_EQ(All("dyns").size(), 1u);
  stems = All("stem");
  EXPECT_EQ(Rec(stems[0])[21], 0);
  EXPECT_EQ(Rec(stems[2])[21], 0x80);
  // Without the skip bits the tie and the dynamic go too.
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
    StaveRecord::SetMarked(Rec(off), true);
  CMarkEditor all(obj.get(), 0);
  EXPECT_EQ(all.Run(nullptr), 1);
  EXPECT_TRUE(All("tieb").empty());
  EXPECT_TRUE(All("dyns").empty());
  EXPECT_EQ(Rec(All("stem")[2])[21], 0);
}

TEST_F(MarkEditorTest, TwoTrillsAtOnePlaceBothGoInOneSweep) {
  ThreeNotes();
  // Entry refuses a trill where one stands, so the second is made elsewhere and moved onto the first.
  const POINT at[2] = {POINT{StaveLeft() + 300, StaveTop() + 100}, POINT{StaveLeft() + 500, StaveTop() + 100}};
  const POINT away[2] = {POINT{StaveLeft() + 700, StaveTop() + 100}, POINT{StaveLeft() + 900, StaveTop() + 100}};
  ASSERT_NE(InsertSpanner(score, at, REC_TRIL, 1), -1);
  ASSERT_NE(InsertSpanner(score, away, REC_TRIL, 1), -1);
  ASSERT_EQ(All("tril").size(), 2u);
  const RECT first = Box(All("tril")[0]), firstEnd = Box(All("tri-")[0]);
  StaveRecord::SetBox(Rec(All("tril")[1]), first.left, first.top, first.right, first.bottom);
  StaveRecord::SetBox(Rec(All("tri-")[1]), firstEnd.left, firstEnd.top, firstEnd.right, firstEnd.bottom);
  // The whole page is selected: every record is in scope.
  RowPage(score, 0)[pgb::kFlags] |= 0x80;
  CMarkEditor ed(obj.get(), 0);
  EXPECT_EQ(ed.Run(nullptr), 1);
  EXPECT_TRUE(All("tril").empty());
  EXPECT_TRUE(All("tri-").empty());
}

TEST_F(MarkEditorTest, ATrillCommandPutsOneTrillOverEachSelectedStem) {
  ThreeNotes();
  Host().toolMode = 0x10;
  Check(MARK_TRILL);
  CMarkEditor ed(obj.get(), 0);
  const POINT pt = OnFirstStem(0.5);
  EXPECT_EQ(ed.Run(&pt), 1);
  EXPECT_EQ(All("tril").size(), 2u);
  // And delete mode takes them off again.
  Host().toolMode = 0x40;
  for (int t : All("tril")) StaveRecord::SetMarked(Rec(t), true);
  CMarkEditor off(obj.get(), 0);
  EXPECT_EQ(off.Run(&pt), 1);
  EXPECT_TRUE(All("tril").empty());
}

}  // namespace
}  // namespace notation_test
