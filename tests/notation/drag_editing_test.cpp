// Grabbing, dragging and dropping on the page: chord columns against their neighbours, curve handles, barlines,
// hairpins and trills, the run moves of the stream and the extent of curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "notation/notation_host.h"
#include "notation/score_operations.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/score.h"
#include "score/score_services.h"
#include "score/undo_journal.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

int g_staveConversions = 0;
LONG CountStaveConversion(ScoreWorkspace*, ScoreRoot*, int, int, int, int, int) {
  ++g_staveConversions;
  return 1;
}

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
  ScoreConverterServices conv{};
  conv.ConvertStave = CountStaveConversion;
  SetScoreConverterServices(&conv);
  g_staveConversions = 0;
  const int dropped = Drag(at, {POINT{at.x + 300, at.y}});
  SetScoreConverterServices(nullptr);
  ASSERT_EQ(dropped, 1);
  EXPECT_EQ(g_staveConversions, 1);  // the stave goes to MIDI again once, for the moved run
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

TEST_F(DragEditingTest, ABeamEndMovesUpAndDownOnlyAndItsStemsFollowTheLine) {
  ASSERT_GE(AddNote(200, 132, 5, 0x0A, 0x10), 0);
  ASSERT_GE(AddNote(400, 132, 5, 0x0A, 0x01), 0);
  ASSERT_GT(MakeBeamGroup({200, 400}, 5), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  CStaveDrawContext ctx = Context();
  const int beam = All("beam")[0];
  RECT line{};
  ASSERT_EQ(obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE), 0x08);  // stems up
  const int lastStem = StemOf(All("vrte")[1]);
  const RECT stemBefore = Box(lastStem);
  RECT area{};
  ASSERT_TRUE(
      obj->BeginShapeDrag(Page(line.right, line.bottom).x + 3, Page(line.right, line.bottom).y - 4, &area, &ctx));
  EXPECT_EQ(obj->m_nDragKind, 16412);
  EXPECT_EQ(obj->m_nDragHandle, 1);
  EXPECT_EQ(obj->m_nShapeEditState, 3);
  // Sideways the end does not move; up by 30 it does, and the stem's free end goes with it.
  EXPECT_EQ(obj->TrackDrag(Page(line.right + 40, line.bottom).x + 3, Page(0, line.bottom).y - 4, &area, &ctx), 0);
  area = RECT{};
  ASSERT_EQ(obj->TrackDrag(Page(line.right + 40, line.bottom).x + 3, Page(0, line.bottom - 30).y - 4, &area, &ctx), 1);
  EXPECT_EQ(RdS(Rec(beam), 20), line.top);
  EXPECT_EQ(RdS(Rec(beam), 22), line.bottom - 30);
  EXPECT_EQ(Rec(beam)[19] & 0x30, 0x20);  // the line now rises to the right
  EXPECT_LT(Box(lastStem).top, stemBefore.top - 20);
  EXPECT_EQ(Box(lastStem).bottom, stemBefore.bottom);
  // The box is the line's rectangle with the stack of beams (two thicknesses of 10) below it, for stems up.
  const RECT b = Box(beam);
  EXPECT_EQ(b.left, line.left);
  EXPECT_EQ(b.right, line.right);
  EXPECT_EQ(b.top, line.bottom - 30);
  EXPECT_EQ(b.bottom, line.top + 20);
  EXPECT_EQ(area.top, StaveTop() + b.top - ctx.nSpace);
  EXPECT_EQ(area.bottom, StaveTop() + b.bottom + ctx.nSpace);
  EXPECT_EQ(obj->EndDrag(nullptr), 1);
  // The drop lays the chords out again and keeps the line the user set.
  RECT after{};
  obj->GetBeamBox(0, All("beam")[0], &after, &ctx, FALSE, FALSE);
  EXPECT_EQ(after.top, line.top);
  EXPECT_EQ(after.bottom, line.bottom - 30);
}

TEST_F(DragEditingTest, ATupletBracketEndMovesVerticallyAndSquareBracketsOfferNoHandle) {
  for (int x : {200, 400, 600}) ASSERT_GE(AddNote(x, 132, 4, 0x08), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  Host().SetNotationOptions(1);  // round brackets
  const int t = MakeTuplet({0, 1, 2}, 3, 2);
  ASSERT_GT(t, 0);
  ASSERT_GE(obj->LayoutTupletBracket(t), 0);
  CStaveDrawContext ctx = Context();
  RECT ends{};
  obj->GetTupletBracketBox(0, t, &ends, &ctx);
  const RECT box = Box(t);
  const POINT at = Page(ends.left, ends.top);
  RECT area{};
  ASSERT_TRUE(obj->BeginShapeDrag(at.x, at.y, &area, &ctx));
  EXPECT_EQ(obj->m_nDragKind, 16499);
  EXPECT_EQ(obj->m_nDragHandle, 0);
  ASSERT_EQ(obj->TrackDrag(at.x + 40, at.y - 25, &area, &ctx), 1);
  EXPECT_EQ(RdS(Rec(t), 20), ends.top - 25);
  EXPECT_EQ(RdS(Rec(t), 22), ends.bottom);
  // Above the notes: the number's room of one stave height over the bracket, one space under it.
  const RECT b = Box(t);
  EXPECT_EQ(b.left, box.left);
  EXPECT_EQ(b.right, box.right);
  EXPECT_EQ(b.top, std::min<int>(ends.top - 25, ends.bottom) - ctx.nHeight);
  EXPECT_EQ(b.bottom, std::max<int>(ends.top - 25, ends.bottom) + ctx.nSpace);
  EXPECT_EQ(obj->EndDrag(nullptr), 1);

  Host().SetNotationOptions(2);  // square brackets
  area = RECT{};
  obj->GetTupletBracketBox(0, All("tupl")[0], &ends, &ctx);
  if (obj->BeginShapeDrag(Page(ends.left, ends.top).x, Page(ends.left, ends.top).y, &area, &ctx)) {
    EXPECT_NE(obj->m_nDragKind, 16499);
    obj->EndDrag(nullptr);
  }
}

TEST_F(DragEditingTest, ABeamDropLaysOutOnlyTheTupletsBesideItsGroupAgain) {
  for (int x : {200, 400, 600}) ASSERT_GE(AddNote(x, 132, 5, 0x0A, 0x10), 0);
  for (int x : {900, 1100, 1300, 1500, 1700}) ASSERT_GE(AddNote(x, 132, 4, 0x08), 0);
  ASSERT_GT(MakeBeamGroup({200, 400, 600}, 5), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  ASSERT_GT(MakeTuplet({0, 1, 2}, 3, 2), 0);
  ASSERT_GT(MakeTuplet({5, 6, 7}, 3, 2), 0);
  std::vector<int> tuplets = All("tupl");
  ASSERT_EQ(tuplets.size(), 2u);
  for (int t : tuplets) {
    WrW(Rec(t), 20, static_cast<WORD>(-321));
    WrW(Rec(t), 22, static_cast<WORD>(-321));
  }
  CStaveDrawContext ctx = Context();
  RECT line{};
  obj->GetBeamBox(0, All("beam")[0], &line, &ctx, FALSE, FALSE);
  const POINT at = Page(line.left, line.top);
  ASSERT_EQ(Drag(at, {POINT{at.x, at.y - 20}}), 1);
  tuplets = All("tupl");
  EXPECT_NE(RdS(Rec(tuplets[0]), 20), -321);  // beside the beam's records: laid out afresh
  EXPECT_EQ(RdS(Rec(tuplets[1]), 20), -321);  // far from them: kept
  EXPECT_EQ(RdS(Rec(tuplets[1]), 22), -321);
}

TEST_F(DragEditingTest, AMovedColumnRenewsTheTiesAndSlursThatMeetItAndNoOthers) {
  for (int x : {200, 500, 900}) ASSERT_GE(AddNote(x, 132, 4, 0x08), 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  CKVXScore::TieResult tie;
  ASSERT_EQ(ScoreAddTie(score, All("not~")[0], -1, 0, &tie), 1);
  for (int c : All("vrte")) StaveRecord::SetMarked(Rec(c), true);
  const POINT ends[2] = {POINT{StaveLeft() + 200, StaveTop() - 30}, POINT{StaveLeft() + 900, StaveTop() - 30}};
  ASSERT_NE(InsertSpanner(score, ends, REC_SLUR, 0), -1);
  obj->ClearStaveMarks(0, nullptr);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);  // the slur's curve over the columns
  auto points = [&](const char* tag) {
    std::vector<POINT> pts;
    const int off = All(tag)[0];
    for (int i = 0; i < 4; ++i) pts.push_back(Pt(off, i));
    return pts;
  };
  const std::vector<POINT> tieBefore = points("tieb"), slurBefore = points("slur");
  auto dragColumn = [&](int index, int dx) {
    const RECT stem = Box(StemOf(All("vrte")[index]));
    const POINT at = Page((stem.left + stem.right) / 2, (stem.top + stem.bottom) / 2);
    ASSERT_EQ(Drag(at, {POINT{at.x + dx, at.y}}), 1);
  };

  // The first column starts both: the tie's left end and the slur's start follow it, the tie's right end stays.
  dragColumn(0, 100);
  const std::vector<POINT> tieAfter = points("tieb");
  EXPECT_EQ(tieAfter[0].x, tieBefore[0].x + 100);
  EXPECT_NEAR(tieAfter[3].x, tieBefore[3].x, 1);
  EXPECT_EQ(std::memcmp(Rec(All("tieb")[0]) + 4, Rec(All("tie-")[0]) + 4, 36), 0) << "the end half is the copy";
  EXPECT_EQ(points("slur")[0].x, slurBefore[0].x + 100);
  EXPECT_EQ(points("slur")[3].x, slurBefore[3].x);

  // The last column lies under the slur but not under the tie: only the slur changes.
  dragColumn(2, 60);
  EXPECT_EQ(points("tieb")[0].x, tieAfter[0].x);
  EXPECT_EQ(points("tieb")[3].x, tieAfter[3].x);
  EXPECT_EQ(points("slur")[0].x, slurBefore[0].x + 100);
  EXPECT_EQ(points("slur")[3].x, slurBefore[3].x + 60);
}

}  // namespace
}  // namespace notation_test
