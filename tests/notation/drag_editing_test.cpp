// Grabbing, dragging and dropping on the page: chord columns against their neighbours, curve handles, barlines,
// hairpins and trills, the run moves of the stream and the extent of curves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "score/score.h"
#include "score/undo_journal.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class DragEditingTest : public ChordTest {
 protected:
  void SetUp() override {
    ChordTest::SetUp();
    ASSERT_EQ(SeedUndoStores(ws), 1u);
    obj->m_nShapeEditState = 1;
  }
  // The drag made one undo step of the kind: its entries are the first new ones of the journal.
  void ExpectOneStep(int journalBefore, int kind) {
    EXPECT_GT(UndoJournalCount(ws), journalBefore);
    EXPECT_EQ(UndoJournalKind(ws, journalBefore), kind);
    EXPECT_FALSE(obj->IsDragging());
  }
  int Place(int x, int type, const RECT& box) {
    const int off = Insert(x, type);
    EXPECT_GE(off, 0);
    if (off >= 0) StaveRecord::SetBox(Rec(off), box.left, box.top, box.right, box.bottom);
    return off;
  }
  POINT Page(int x, int y) { return POINT{StaveLeft() + x, StaveTop() + y}; }
  void SetPoints(int off, const std::vector<POINT>& pts) {
    for (int i = 0; i < 4; ++i) {
      WrW(Rec(off), 20 + 4 * i, static_cast<WORD>(pts[i].x));
      WrW(Rec(off), 22 + 4 * i, static_cast<WORD>(pts[i].y));
    }
  }
  POINT Pt(int off, int i) { return POINT{RdS(Rec(off), 20 + 4 * i), RdS(Rec(off), 22 + 4 * i)}; }
  // Grab at a, move through the points, drop; the drop's result.
  int Drag(POINT a, const std::vector<POINT>& moves, RECT* dropArea = nullptr) {
    CStaveDrawContext ctx = Context();
    RECT area{};
    if (!obj->BeginShapeDrag(a.x, a.y, &area, &ctx)) return -1;
    for (POINT m : moves) obj->TrackDrag(m.x, m.y, &area, &ctx);
    RECT drop{};
    const int r = obj->EndDrag(&drop);
    if (dropArea) *dropArea = drop;
    return r;
  }
};

TEST_F(DragEditingTest, ARunMovesAsWholeRecordsInsideTheUsedStream) {
  const int a = Place(100, REC_CLEF, RECT{90, 0, 110, 80});
  const int b = Place(200, REC_TMSG, RECT{190, 0, 210, 80});
  const int c = Place(300, REC_KYSG, RECT{290, 0, 310, 80});
  const int send = All("send")[0];
  const int ca = Rec(a)[rec::kSize], cb = Rec(b)[rec::kSize], cc = Rec(c)[rec::kSize];
  struct Case {
    const char* name;
    int first, before, count;
    bool moved;
    std::vector<const char*> order;
  };
  const Case cases[] = {
      {"forward", a, c, 1, true, {"tmsg", "clef", "kysg"}},
      {"to the end", a, send, 2, true, {"kysg", "clef", "tmsg"}},
      {"back", c, a, 1, true, {"kysg", "clef", "tmsg"}},
      {"inside the run", a, b, 2, false, {"clef", "tmsg", "kysg"}},
      {"right behind the run", a, b, 1, false, {"clef", "tmsg", "kysg"}},
      {"the stream start", 0, c, 1, false, {"clef", "tmsg", "kysg"}},
      {"no records", a, c, 0, false, {"clef", "tmsg", "kysg"}},
      {"through the end", b, a, 3, false, {"clef", "tmsg", "kysg"}},
      {"not a record start", a + 1, c, 1, false, {"clef", "tmsg", "kysg"}},
      {"past the stream", a, send + 500, 1, false, {"clef", "tmsg", "kysg"}},
  };
  (void)ca, (void)cb, (void)cc;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<BYTE> before(RowStave(score, 0), RowStave(score, 0) + stv::kRecords + send + 20);
    EXPECT_EQ(obj->MoveRecordRun(0, k.first, k.before, k.count), k.moved ? TRUE : FALSE);
    std::vector<std::string> tags;
    for (int off : All("clef")) tags.push_back("clef@" + std::to_string(off));
    std::vector<const char*> got;
    for (int off = Rec(0)[rec::kSize]; off < All("send")[0]; off += Rec(off)[rec::kSize]) {
      for (const char* t : {"clef", "tmsg", "kysg"})
        if (std::memcmp(Rec(off), t, 4) == 0) got.push_back(t);
    }
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(got[i], k.order[i]);
    EXPECT_EQ(All("send")[0], send);
    // Back as it was for the next case.
    std::memcpy(RowStave(score, 0), before.data(), before.size());
  }
}

TEST_F(DragEditingTest, CurveExtentsComputeInSixtyFourBitsAndStopAtAColumn) {
  const int slur = Place(2000, REC_SLUR, RECT{0, 0, 30000, 40});
  struct Case {
    std::vector<POINT> pts;
    int start, end;
  };
  const int s = Context().nSpace;  // 20
  const Case cases[] = {
      // e = 200 * 40^2 / (40^2 * 5) = 40 at both ends.
      {{{1000, 10}, {1040, 10}, {1160, 10}, {1200, 10}}, 960, 1240},
      // Squares of 20000 overflow 32 bits; the overshoot is held to four spaces.
      {{{1000, 10}, {21000, 10}, {11000, 10}, {31000, 10}}, 1000 - 4 * s, 31000 + 4 * s},
      // Inner points behind the ends: no overshoot.
      {{{1000, 10}, {900, 10}, {1300, 10}, {1200, 10}}, 1000, 1200},
  };
  for (const Case& k : cases) {
    SetPoints(slur, k.pts);
    EXPECT_EQ(obj->GetSlurStartX(0, slur), k.start);
    EXPECT_EQ(obj->GetSlurEndX(0, slur), k.end);
  }
  // A start inside a chord column's span goes to one left of the column.
  SetPoints(slur, {{1000, 10}, {1040, 10}, {1160, 10}, {1200, 10}});
  Place(950, REC_VRTE, RECT{940, 0, 980, 80});
  EXPECT_EQ(obj->GetSlurStartX(0, All("slur")[0]), 939);
}

TEST_F(DragEditingTest, AChordColumnStopsAtItsNeighbourOrGoesBackToTheGrab) {
  struct Case {
    const char* name;
    int neighbourRight;  // where the left column's box ends (moved there before the drag)
    int to;              // the x the mouse goes to, from the stem
    int expectLeft;      // -1: one unit right of the neighbour; -2: the left edge at the grab
  };
  // -2: the neighbour reaches the column's left edge at the grab.
  const Case cases[] = {{"onto the neighbour", -1, -300, -1}, {"neighbour reaching the grab", -2, -300, -2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 1, 80);
    ASSERT_EQ(SeedUndoStores(ws), 1u);
    obj->m_nShapeEditState = 1;
    ASSERT_GE(AddNote(200, 132, 4, 0x08), 0);
    ASSERT_GE(AddNote(500, 132, 4, 0x08), 0);
    ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
    std::vector<int> cols = All("vrte");
    RECT left = Box(cols[0]);
    if (k.neighbourRight != -1) {
      left.right = Box(cols[1]).left;
      StaveRecord::SetBox(Rec(cols[0]), left.left, left.top, left.right, left.bottom);
    }
    const RECT grab = Box(cols[1]);
    const RECT stem = Box(StemOf(cols[1]));
    const POINT at = Page((stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2);
    const int journal = UndoJournalCount(ws);
    ASSERT_EQ(Drag(at, {POINT{at.x + k.to, at.y}}), 1);
    ExpectOneStep(journal, UNDO_STAVE);
    EXPECT_FALSE(obj->IsDragging());
    EXPECT_EQ(obj->m_nShapeEditState, 1);
    cols = All("vrte");
    ASSERT_EQ(cols.size(), 2u);
    const RECT now = Box(cols[1]);
    EXPECT_EQ(now.left, k.expectLeft == -1 ? left.right + 1 : grab.left);
  }
}

TEST_F(DragEditingTest, AColumnDroppedRightOfATextGoesBehindItWithItsRun) {
  ASSERT_GE(AddNote(200, 132, 4, 0x08), 0);
  ASSERT_GE(AddNote(800, 130, 4, 0x08), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  const int text = Place(400, REC_TEXT, RECT{400, 100, 440, 120});
  StaveRecord::SetHalfWidth(Rec(text), 0);
  ASSERT_GT(text, All("vrte")[0]);
  const int grabLeft = Box(All("vrte")[0]).left;
  const RECT stem = Box(StemOf(All("vrte")[0]));
  const POINT at = Page((stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2);
  ASSERT_EQ(Drag(at, {POINT{at.x + 300, at.y}}), 1);
  // The stream now reads: text, then the column with its stem and note, then the other column.
  std::vector<std::string> order;
  for (int off = Rec(0)[rec::kSize]; off < All("send")[0]; off += Rec(off)[rec::kSize])
    order.emplace_back(reinterpret_cast<const char*>(Rec(off)), 4);
  const std::vector<std::string> expect = {"text", "vrte", "stem", "not~", "vrte", "stem", "not~"};
  EXPECT_EQ(order, expect);
  EXPECT_EQ(Box(All("vrte")[0]).left, grabLeft + 300);
}

TEST_F(DragEditingTest, TheLastColumnOfABeamGroupCarriesTheBeamsRightEnd) {
  ASSERT_GE(AddNote(200, 132, 5, 0x0A, 0x10), 0);
  ASSERT_GE(AddNote(400, 132, 5, 0x0A, 0x01), 0);
  const int beam = MakeBeamGroup({200, 400}, 5);
  ASSERT_GT(beam, 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  const RECT before = Box(All("beam")[0]);
  const std::vector<int> cols = All("vrte");
  ASSERT_EQ(cols.size(), 2u);
  ASSERT_EQ(All("beam").size(), 1u);
  ASSERT_EQ(All("bea~").size(), 1u);
  const RECT stem = Box(StemOf(cols[1]));
  const POINT at = Page((stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2);
  CStaveDrawContext ctx = Context();
  RECT area{};
  ASSERT_TRUE(obj->BeginShapeDrag(at.x, at.y, &area, &ctx));
  ASSERT_EQ(obj->TrackDrag(at.x + 50, at.y, &area, &ctx), 1);
  const RECT b = Box(All("beam")[0]);
  EXPECT_EQ(b.left, before.left);
  EXPECT_EQ(b.right, before.right + 50);
  obj->EndDrag(nullptr);
}

TEST_F(DragEditingTest, ASlurMarksTheColumnsWithinItsExtentAndClearingCountsThem) {
  for (int x : {200, 500, 900}) ASSERT_GE(AddNote(x, 132, 4, 0x08), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  const int slur = Place(1200, REC_SLUR, RECT{150, -40, 600, 0});
  // Inner points behind the ends: the extent is exactly 150 to 600.
  SetPoints(slur, {{150, 0}, {140, -40}, {610, -40}, {600, 0}});
  const std::vector<int> cols = All("vrte");
  RECT area{};
  EXPECT_EQ(obj->MarkCurveNotes(0, All("slur")[0], &area), 3);
  EXPECT_TRUE(StaveRecord::IsMarked(Rec(cols[0])));
  EXPECT_TRUE(StaveRecord::IsMarked(Rec(cols[1])));
  EXPECT_FALSE(StaveRecord::IsMarked(Rec(cols[2])));
  EXPECT_TRUE(StaveRecord::IsMarked(Rec(StemOf(cols[0]))));
  EXPECT_EQ(obj->m_nMarkCount, 4);
  EXPECT_EQ(area.left, StaveLeft() + Box(cols[0]).left);
  EXPECT_EQ(area.right, StaveLeft() + Box(cols[1]).right);
  // The stems count when cleared; the columns do not.
  EXPECT_EQ(obj->ClearStaveMarks(0, &area), 3);
  EXPECT_EQ(obj->m_nMarkCount, 0);
  EXPECT_FALSE(StaveRecord::IsMarked(Rec(cols[0])));
}

TEST_F(DragEditingTest, AGrabOnNothingOpensNoStep) {
  const int journal = UndoJournalCount(ws);
  EXPECT_EQ(Drag(Page(1500, 40), {Page(1600, 40)}), -1);
  EXPECT_EQ(UndoJournalCount(ws), journal);
  EXPECT_FALSE(obj->IsDragging());
  EXPECT_EQ(obj->EndDrag(nullptr), 0);
  // Outside edit-shape mode nothing is grabbed at all.
  obj->m_nShapeEditState = 0;
  const int clef = Place(100, REC_CLEF, RECT{90, 0, 110, 80});
  (void)clef;
  CStaveDrawContext ctx = Context();
  RECT area{};
  EXPECT_FALSE(obj->BeginShapeDrag(Page(100, 40).x, Page(100, 40).y, &area, &ctx));
}

TEST_F(DragEditingTest, ASlursFirstHandlePastItsFourthReversesThePoints) {
  const int slur = Place(300, REC_SLUR, RECT{300, -40, 600, 0});
  SetPoints(slur, {{300, 0}, {350, -40}, {550, -40}, {600, 0}});
  ASSERT_EQ(Drag(Page(300, 0), {Page(700, 0)}), 1);
  const int now = All("slur")[0];
  // The first point and the second moved by 400 and then swapped places with the fourth and third.
  EXPECT_EQ(Pt(now, 0).x, 600);
  EXPECT_EQ(Pt(now, 1).x, 550);
  EXPECT_EQ(Pt(now, 2).x, 750);
  EXPECT_EQ(Pt(now, 3).x, 700);
  const RECT b = Box(now);
  EXPECT_EQ(b.left, 550);
  EXPECT_EQ(b.right, 750);
}

TEST_F(DragEditingTest, ATieOffersOnlyItsInnerHandles) {
  const int tie = Place(300, REC_TIEB, RECT{300, -20, 500, 2});
  SetPoints(tie, {{300, 0}, {340, -20}, {460, -20}, {500, 0}});
  // On its first point (not a handle, off the drawn curve's middle band) nothing moves it as a handle.
  CStaveDrawContext ctx = Context();
  RECT area{};
  ASSERT_TRUE(obj->BeginShapeDrag(Page(340, -20).x, Page(340, -20).y, &area, &ctx));
  EXPECT_EQ(obj->m_nShapeEditState, 3);
  EXPECT_EQ(obj->m_nDragHandle, 1);
  obj->EndDrag(nullptr);
  area = RECT{};
  if (obj->BeginShapeDrag(Page(300, 0).x, Page(300, 0).y, &area, &ctx)) {
    EXPECT_EQ(obj->m_nShapeEditState, 2);  // the curve, never handle 0
    EXPECT_EQ(obj->m_nDragHandle, -1);
    obj->EndDrag(nullptr);
  }
}

TEST_F(DragEditingTest, AHairpinTipPastItsOpenEndFlipsTheKind) {
  const int pin = Place(300, REC_DYNA, RECT{300, 100, 500, 130});
  Rec(pin)[18] = 1;  // crescendo: the tip left, the open end right
  ASSERT_EQ(Drag(Page(300, 115), {Page(600, 115)}), 1);
  const int now = All("dyna")[0];
  EXPECT_EQ(Rec(now)[18], 2);
  const RECT b = Box(now);
  EXPECT_EQ(b.left, 500);
  EXPECT_EQ(b.right, 600);
}

TEST_F(DragEditingTest, ATrillEndStopsAtTheGlyphsWidth) {
  const int trill = Place(300, REC_TRIL, RECT{300, -40, 600, -10});
  Rec(trill)[18] = 1;
  const int space = Context().nSpace;
  ASSERT_EQ(Drag(Page(600, -10 - space / 2), {Page(310, -10 - space / 2)}), 1);
  const RECT b = Box(All("tril")[0]);
  EXPECT_EQ(b.left, 300);
  EXPECT_GT(b.right - b.left, 0);
  // The glyph's width is the least length: it is longer than the 10 units asked for.
  EXPECT_GT(b.right, 310);
}

TEST_F(DragEditingTest, ABarlineMovesInEveryStaveOfItsSystem) {
  obj.reset();
  UnregisterScoreObject(ws);
  BuildScore(1, 1, 1, 2, 80);
  ASSERT_EQ(SeedUndoStores(ws), 1u);
  obj->m_nShapeEditState = 1;
  std::vector<int> bars;
  for (int k = 0; k < 2; ++k) {
    Go(0, 0, 0, 0, k);
    const int off = Insert(800, REC_BARL);
    ASSERT_GE(off, 0);
    StaveRecord::SetBox(Rec(off), 798, 0, 802, 80);
    StaveRecord::SetHalfWidth(Rec(off), 2);
    WrW(Rec(off), 18, 800);
    bars.push_back(off);
  }
  Go(0, 0, 0, 0, 0);
  const int journal = UndoJournalCount(ws);
  ASSERT_EQ(Drag(Page(800, 40), {Page(850, 40)}), 1);
  ExpectOneStep(journal, UNDO_SYSTEM);
  for (int k = 0; k < 2; ++k) {
    Go(0, 0, 0, 0, k);
    EXPECT_EQ(Box(bars[k]).left, 848) << k;
  }
}

}  // namespace
}  // namespace notation_test
