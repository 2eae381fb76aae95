// The symbol under a point, the palette tool picked from a symbol, the selection marks and the ledger ghosts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "score/score.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class HitTestingTest : public ChordTest {
 protected:
  // A record of the type with the box, stave coordinates; records go in the stream in the order of their x.
  int Place(int x, int type, const RECT& box) {
    // A failed insertion is reported and its negative offset returned, without writing a box
    // through it. EXPECT is used because gtest's ASSERT macros can't stand in a function that
    // returns a value.
    const int off = Insert(x, type);
    EXPECT_GE(off, 0);
    if (off >= 0) StaveRecord::SetBox(Rec(off), box.left, box.top, box.right, box.bottom);
    return off;
  }
  // HitTestSymbol takes points with the stave's origin added in, while the boxes are relative to
  // the stave; this adds the origin.
  POINT Page(int x, int y) { return POINT{StaveLeft() + x, StaveTop() + y}; }
};

TEST_F(HitTestingTest, OverlappingBoxesFollowTheTieBreakTable) {
  struct Case {
    const char* name;
    int first, second;
    int winner;  // 0 the first, 1 the second
  };
  // Each pair appears in both orders where the kind decides: a column or a tie beats a slur, and a
  // chord name beats a beam, wherever they stand in the stream. Between two of the same kind the
  // later record wins.
  const Case cases[] = {
      {"column and slur", REC_VRTE, REC_SLUR, 0},     {"slur and column", REC_SLUR, REC_VRTE, 1},
      {"tie and slur", REC_TIEB, REC_SLUR, 0},        {"slur and tie", REC_SLUR, REC_TIEB, 1},
      {"two slurs", REC_SLUR, REC_SLUR, 1},           {"beam and chord name", REC_BEAM, REC_GUCH, 1},
      {"chord name and beam", REC_GUCH, REC_BEAM, 0}, {"two clefs", REC_CLEF, REC_CLEF, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case needs an empty score, or the boxes of the case before would also contain the
    // point. The object goes first, then its registration, then the new score is built.
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 1, 80);
    const int a = Place(200, k.first, RECT{190, 10, 260, 60});
    const int b = Place(210, k.second, RECT{200, 20, 240, 70});
    // The order in the stream is what the table's first and second mean, so it is checked before
    // the winner.
    ASSERT_GT(b, a);
    POINT pt = Page(220, 30);
    EXPECT_EQ(obj->HitTestSymbol(0, &pt), k.winner ? b : a);
    // The point comes back in stave coordinates.
    EXPECT_EQ(pt.x, 220);
    EXPECT_EQ(pt.y, 30);
  }
}

TEST_F(HitTestingTest, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
  const int off = Place(200, REC_CLEF, RECT{100, 10, 140, 50});
  struct Case {
    int x, y;
    int expect;
  };
  // The box covers x 100 to 139 and y 10 to 49, so (139, 49) is the last point that hits, and x
  // 140 or y 50 misses with -1. The point is made anew for each case because the call rewrites it.
  const Case cases[] = {{100, 10, off}, {139, 49, off}, {140, 30, -1}, {120, 50, -1}, {99, 30, -1}, {120, 9, -1}};
  for (const Case& k : cases) {
    POINT pt = Page(k.x, k.y);
    EXPECT_EQ(obj->HitTestSymbol(0, &pt), k.expect) << k.x << "," << k.y;
  }
}

TEST_F(HitTestingTest, DistanceToStepCountsEighthsOfTheStaveFromTheBottomLine) {
  struct Case {
    int height, y, step;
  };
  // At height 80 a step is 10 units and the bottom line, y 80, is step 128. A part of a step goes
  // to the lower one: y 85 is half a step below the line and gives 127, y -14 is 9.4 steps above
  // it and gives 137. Heights with no whole eighth, such as 3, 0 or -7, give 128 for any y listed
  // here.
  const Case cases[] = {{80, 80, 128}, {80, 0, 136}, {80, 85, 127}, {80, 40, 132}, {80, -14, 137},
                        {80, 96, 126}, {3, 0, 128},  {0, 50, 128},  {-7, 10, 128}};
  for (const Case& k : cases) EXPECT_EQ(CKVXScore::DistanceToStep(k.height, k.y), k.step) << k.height << "," << k.y;
}

// Checks the pick through what the host records: commands, call counts and tool mode. Those
// records outlast a score, so each test calls Fresh before its first pick and again before each
// further case.
class PickToolTest : public HitTestingTest {
 protected:
  // Ctrl+click at the centre of a record placed with the bytes given.
  int PickOn(int type, const std::vector<std::pair<int, int>>& bytes) {
    // The box is centred on x 300, y 30, the point clicked below. The pairs are byte offset and
    // value, written straight into the record.
    const int off = Place(300, type, RECT{280, 10, 320, 50});
    for (auto [at, v] : bytes) Rec(off)[at] = static_cast<BYTE>(v);
    return obj->PickToolFromSymbol(0, StaveLeft() + 300, StaveTop() + 30);
  }
  void Fresh() {
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 1, 80);
    Host().selectedCommands.clear();
    Host().uncheckCalls = Host().refreshCalls = 0;
    Host().toolMode = kStartMode;
  }
  // Insert mode comes in; the low bits, 0x4000 and everything from 0x10000 up stay.
  static constexpr DWORD kStartMode = 0x1C027;
  // Against the starting mode, 0x8000 and 0x20 are cleared and 0x10 is set, while the low 0x07
  // stays.
  static constexpr DWORD kPickedMode = 0x14017;
};

TEST_F(PickToolTest, EachSymbolPicksItsPaletteCommands) {
  struct Case {
    const char* name;
    int type;
    std::vector<std::pair<int, int>> bytes;
    std::vector<UINT> commands;
  };
  // The codes are looked up rather than added to a base: barlines 131, 140 and 145 give 16457,
  // 16461 and 16456. Time signatures and tuplets are matched on both bytes, so 3:2 and 2:3 differ.
  // A key signature takes its kind from byte 20 and its count from byte 21.
  const Case cases[] = {
      {"time 4/4", REC_TMSG, {{18, 4}, {19, 4}}, {16479}},
      {"time 0/2", REC_TMSG, {{18, 0}, {19, 2}}, {16475}},
      {"time 6/8", REC_TMSG, {{18, 6}, {19, 8}}, {16481}},
      {"sharps", REC_KYSG, {{20, 1}, {21, 3}}, {16485}},
      {"flats", REC_KYSG, {{20, 2}, {21, 2}}, {16491}},
      {"clef 0x88", REC_CLEF, {{16, 0x88}}, {16454}},
      {"clef 10", REC_CLEF, {{16, 10}}, {16553}},
      {"barline 131", REC_BARL, {{22, 131}}, {16457}},
      {"barline 140", REC_BARL, {{22, 140}}, {16461}},
      {"barline 145", REC_BARL, {{22, 145}}, {16456}},
      {"tempo word 3", REC_TEMP, {{16, 3}}, {16520}},
      {"tuplet 3:2", REC_TUPL, {{24, 3}, {25, 2}}, {16499}},
      {"tuplet 2:3", REC_TUPL, {{24, 2}, {25, 3}}, {16498}},
      {"decrescendo", REC_DYNA, {{18, 2}}, {16505}},
      {"crescendo", REC_DYNA, {{18, 1}}, {16504}},
      {"hairpin of no kind", REC_DYNA, {{18, 7}}, {}},
      {"tie", REC_TIEB, {}, {16414}},
      {"trill", REC_TRIL, {}, {16440}},
      {"slur", REC_SLUR, {}, {16436}},
      {"chord name", REC_GUCH, {}, {16531}},
      {"tempo marking", REC_TEMK, {}, {16528}},
      {"text", REC_TEXT, {}, {16529}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fresh();
    // The hairpin of no kind also returns 1 and changes the mode: the kind of record makes it a
    // pick, even when no command follows.
    EXPECT_EQ(PickOn(k.type, k.bytes), 1);
    EXPECT_EQ(Host().selectedCommands, k.commands);
    // Every command goes after a clearing of all checked symbols.
    EXPECT_EQ(Host().uncheckCalls, static_cast<int>(k.commands.size()));
    EXPECT_EQ(Host().toolMode, kPickedMode);
    EXPECT_EQ(Host().refreshCalls, 1);
  }
}

TEST_F(PickToolTest, UnlistedPairsBecomeThePalettesCustomWords) {
  Fresh();
  // 5/4 has no command of its own, so the custom command 16497 is sent and the two numbers go to
  // the host in the record's order. The tuplet 7:4 below does the same with 16503.
  EXPECT_EQ(PickOn(REC_TMSG, {{18, 5}, {19, 4}}), 1);
  EXPECT_EQ(Host().selectedCommands, std::vector<UINT>{16497});
  EXPECT_EQ(Host().customTime[0], 5);
  EXPECT_EQ(Host().customTime[1], 4);
  Fresh();
  EXPECT_EQ(PickOn(REC_TUPL, {{24, 7}, {25, 4}}), 1);
  EXPECT_EQ(Host().selectedCommands, std::vector<UINT>{16503});
  EXPECT_EQ(Host().customTuplet[0], 7);
  EXPECT_EQ(Host().customTuplet[1], 4);
}

TEST_F(PickToolTest, NothingHitOrAnUnlistedKindLeavesTheToolStateAlone) {
  Fresh();
  // Two ways to get 0: here a record is hit but its kind picks nothing, and next x 900 lies far
  // outside the box that ends at 320. Neither may touch the host.
  EXPECT_EQ(PickOn(REC_ARPG, {}), 0);
  EXPECT_EQ(obj->PickToolFromSymbol(0, StaveLeft() + 900, StaveTop() + 30), 0);
  EXPECT_TRUE(Host().selectedCommands.empty());
  EXPECT_EQ(Host().uncheckCalls, 0);
  EXPECT_EQ(Host().refreshCalls, 0);
  EXPECT_EQ(Host().toolMode, kStartMode);
}

TEST_F(PickToolTest, StemsPickTheirValueBeamDotAndRestCommands) {
  // A dotted beamed eighth (left beam end), a quarter rest and a three-measure rest, entered by note entry.
  Fresh();
  const int col = AddNote(300, 132, 5, 0x08, 0, 1);
  ASSERT_GE(col, 0);
  // The layout gives the stem the box that is clicked below, so it must succeed first; a low word
  // of 0xffff means it failed.
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  const int stem = StemOf(col);
  ASSERT_GE(stem, 0);
  Rec(stem)[18] |= 0x02;
  Rec(stem)[20] = 0x10;
  RECT b = Box(stem);
  EXPECT_EQ(obj->PickToolFromSymbol(0, StaveLeft() + (b.left + b.right) / 2, StaveTop() + (b.top + b.bottom) / 2), 1);
  // The stem's box lies inside its column's, and the stem (later, unlisted) wins.
  EXPECT_EQ(Host().selectedCommands, (std::vector<UINT>{16404, 16412, 16432}));

  struct Rest {
    int code;
    std::vector<UINT> commands;
    int measures;
  };
  // Code 0x83 is 0x80 plus 3: it picks the measure rest command and hands the 3 over as the
  // measure count. Code 4 is a plain rest with a count of 0.
  const Rest rests[] = {{4, {16425}, 0}, {0x83, {16431}, 3}};
  for (const Rest& k : rests) {
    Fresh();
    const int c = AddNote(300, 0, 4, 0x08);
    ASSERT_GE(c, 0);
    ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
    const int s = StemOf(c);
    // The code is written after the layout, so the box clicked is the one laid out for the entered
    // record.
    Rec(s)[16] = static_cast<BYTE>(k.code);
    const RECT rb = Box(s);
    EXPECT_EQ(obj->PickToolFromSymbol(0, StaveLeft() + (rb.left + rb.right) / 2, StaveTop() + (rb.top + rb.bottom) / 2),
              1);
    EXPECT_EQ(Host().selectedCommands, k.commands) << k.code;
    EXPECT_EQ(Host().measureCount, k.measures);
  }
}

TEST_F(PickToolTest, AChordColumnPicksByWhereTheClickLiesAroundItsStem) {
  struct Case {
    const char* name;
    int dx;  // from the stem box: <0 left of it, 0 inside its x range, >0 right of it
    int dy;  // 0 on the note, -1 above the stem box
    int dots, accidental, articulation;
    std::vector<UINT> commands;
  };
  // Right of the stem the dots are picked, left of it the note's accidental, above it the stem's
  // articulation. Where the zone holds nothing, no command is sent, yet the click still counts as
  // a pick and changes the mode.
  const Case cases[] = {
      {"right with dots", 1, 0, 1, 0, 0, {16432}},        {"left on a flat", -1, 0, 0, 0x80, 0, {16416}},
      {"left on a sharp", -1, 0, 0, 0x20, 0, {16418}},    {"left without accidental", -1, 0, 0, 0, 0, {}},
      {"above with staccato", 0, -1, 0, 0, 64, {16434}},  {"above with tenuto", 0, -1, 0, 0, 0x10, {16435}},
      {"above without articulation", 0, -1, 0, 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Fresh();
    const int col = AddNote(300, 130, 4, 0x08, 0, k.dots);
    ASSERT_GE(col, 0);
    ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
    const int stem = StemOf(col);
    const int note = All("not~")[0];
    Rec(note)[12] = static_cast<BYTE>(k.accidental);
    Rec(stem)[21] = static_cast<BYTE>(k.articulation);
    // The column's box reaches well around its stem, so every zone lies in it and outside the stem's box.
    const RECT sb = Box(stem);
    StaveRecord::SetBox(Rec(col), sb.left - 60, -60, sb.right + 60, 140);
    const int noteY = StepY(130, 80, 4);
    const int x = k.dx < 0 ? sb.left - 20 : k.dx > 0 ? sb.right + 20 : (sb.left + sb.right) / 2;
    const int y = k.dy < 0 ? sb.top - 20 : noteY;
    // Only a stem box could take the point otherwise; the click must land on the column.
    POINT probe{StaveLeft() + x, StaveTop() + y};
    // The probe is a separate variable because HitTestSymbol turns its point into stave
    // coordinates; the pick below gets the page coordinates afresh.
    ASSERT_EQ(obj->HitTestSymbol(0, &probe), col);
    EXPECT_EQ(obj->PickToolFromSymbol(0, StaveLeft() + x, StaveTop() + y), 1);
    EXPECT_EQ(Host().selectedCommands, k.commands);
    EXPECT_EQ(Host().toolMode, kPickedMode);
  }
}

TEST_F(HitTestingTest, ClearingWholeSystemsReturnsOneAndTheirUnion) {
  obj.reset();
  UnregisterScoreObject(ws);
  BuildScore(1, 1, 2, 1, 80);
  RECT r0, r1;
  // RowSystem and the rectangle refer to the current row, so Go must select each system before its
  // flags are set or read.
  Go(0, 0, 0, 0, 0);
  ASSERT_TRUE(obj->GetSystemRect(0, &r0));
  RowPage(score, 0)[pgb::kFlags] |= 0x40;
  RowSystem(score, 0)[syb::kFlags] |= 0xC0;
  Go(0, 0, 0, 1, 0);
  ASSERT_TRUE(obj->GetSystemRect(0, &r1));
  RowSystem(score, 0)[syb::kFlags] |= 0x80;
  // Any count other than 0 would do; it shows that clearing resets the count.
  obj->m_nMarkCount = 5;
  RECT area{};
  // Two systems are cleared but the result is 1, so it isn't a count of systems.
  EXPECT_EQ(obj->ClearSelection(0, &area), 1);
  EXPECT_EQ(area.left, std::min(r0.left, r1.left));
  EXPECT_EQ(area.top, std::min(r0.top, r1.top));
  EXPECT_EQ(area.right, std::max(r0.right, r1.right));
  EXPECT_EQ(area.bottom, std::max(r0.bottom, r1.bottom));
  EXPECT_EQ(obj->m_nMarkCount, 0);
  for (int sy = 0; sy < 2; ++sy) {
    Go(0, 0, 0, sy, 0);
    EXPECT_EQ(RowSystem(score, 0)[syb::kFlags] & 0xC0, 0);
  }
  EXPECT_EQ(RowPage(score, 0)[pgb::kFlags] & 0x40, 0);
}

TEST_F(HitTestingTest, ClearingRecordsCountsThoseWithBoxesAndJoinsTheirBoxes) {
  const int clef = Place(100, REC_CLEF, RECT{90, 10, 120, 60});
  const int col = AddNote(400, 130, 4, 0x08);
  ASSERT_GE(col, 0);
  ASSERT_NE(LOWORD(obj->RelayoutChords(TRUE, 0)), 0xffff);
  const int stem = StemOf(col);
  const int note = All("not~")[0];
  // Entering the note and laying it out change the stream, so the clef is looked up again to prove
  // its offset still holds before it is used.
  const int clefNow = All("clef")[0];
  ASSERT_EQ(clefNow, clef);
  for (int off : {clef, col, stem, note}) StaveRecord::SetMarked(Rec(off), true);
  // The marks are kept at every level, so the stave, system and page get their flags along with
  // the records, as in a real selection.
  RowStave(score, 0)[stv::kFlags] |= 0x80;
  RowSystem(score, 0)[syb::kFlags] |= 0x40;
  RowPage(score, 0)[pgb::kFlags] |= 0x40;
  obj->m_nMarkCount = 4;
  const RECT sb = Box(stem);
  RECT area{};
  // The clef and the stem count; the column and the note do not.
  EXPECT_EQ(obj->ClearSelection(0, &area), 3);
  EXPECT_EQ(area.left, StaveLeft() + 90);
  EXPECT_EQ(area.top, StaveTop() + std::min(10, static_cast<int>(sb.top)));
  EXPECT_EQ(area.right, StaveLeft() + sb.right);
  EXPECT_EQ(area.bottom, StaveTop() + std::max(60, static_cast<int>(sb.bottom)));
  for (int off : {clef, col, stem, note}) EXPECT_FALSE(StaveRecord::IsMarked(Rec(off)));
  EXPECT_EQ(RowStave(score, 0)[stv::kFlags] & 0x80, 0);
  EXPECT_EQ(obj->m_nMarkCount, 0);
}

TEST_F(HitTestingTest, TupletsFollowTheSelectionOfTheirStems) {
  // Stem, tuplet and its continuation in turn: the first tuplet after a selected stem, the second after an
  // unselected one.
  const int s1 = Place(100, REC_STEM, RECT{95, 0, 105, 60});
  const int t1 = Place(110, REC_TUPL, RECT{95, -30, 150, -10});
  const int s2 = Place(120, REC_STEM, RECT{115, 0, 125, 60});
  const int c1 = Place(130, REC_TUPT, RECT{0, 0, 0, 0});
  const int s3 = Place(200, REC_STEM, RECT{195, 0, 205, 60});
  const int t2 = Place(210, REC_TUPL, RECT{195, -30, 250, -10});
  ASSERT_GT(t2, s3);
  // The number ties a tuplet to its continuation: word 16 of the tuplet and word 8 of the
  // continuation both hold 7. The second tuplet has 8, so it is a group of its own.
  WrW(Rec(t1), 16, 7);
  WrW(Rec(c1), 8, 7);
  WrW(Rec(t2), 16, 8);
  for (int off : {s1, t1, s2, t2}) StaveRecord::SetMarked(Rec(off), true);
  RowStave(score, 0)[stv::kFlags] |= 0x80;
  obj->m_nMarkCount = 4;
  // s1 is marked, so t1 stays marked and its continuation joins it; s3 is not, so t2 loses its
  // mark. One gained and one lost leave the count at 4.
  EXPECT_EQ(obj->CompleteTupletSelection(0), 1);
  EXPECT_TRUE(StaveRecord::IsMarked(Rec(t1)));
  EXPECT_TRUE(StaveRecord::IsMarked(Rec(c1)));
  EXPECT_FALSE(StaveRecord::IsMarked(Rec(t2)));
  EXPECT_EQ(obj->m_nMarkCount, 4);
  // A stave without its mark is left alone.
  StaveRecord::SetMarked(Rec(c1), false);
  RowStave(score, 0)[stv::kFlags] &= ~0x80;
  EXPECT_EQ(obj->CompleteTupletSelection(0), 1);
  EXPECT_FALSE(StaveRecord::IsMarked(Rec(c1)));
}

TEST_F(HitTestingTest, LedgerGhostsInvertAboveTheStaveAndTheNextCallRestoresThem) {
  using platform::gdi::RasterImage;
  const CStaveDrawContext ctx = Context();
  ASSERT_GT(ctx.nDevSpace, 0);
  auto image = std::make_shared<RasterImage>(1000, 800, 24);
  CDC dc;
  dc.AttachImage(image);
  const RasterImage blank = *image;
  // The function is static and remembers the last lines drawn between calls, so the memory is
  // emptied first; otherwise lines left by an earlier caller would be inverted into this image.
  CKVXScore::DrawLedgerGhosts(nullptr, nullptr, nullptr, 0, 0);
  const int x = ctx.nLeft + 200;
  // One and a half spaces above the top line, so the point needs the second ledger line as well as
  // the first.
  const POINT above{x, ctx.nTop - ctx.nSpace * 3 / 2};
  // The lines land moved by the offsets given.
  const int dy = 300;
  ASSERT_EQ(CKVXScore::DrawLedgerGhosts(&dc, &above, &ctx, 0, dy), 1);
  // The rows one and two spaces above the top line are inverted at x, and no other row.
  std::vector<int> rows;
  for (int y = 0; y < 800; ++y)
    if (image->Get(x, y) == 0x000000) rows.push_back(y);
  const int lw = std::max(1, ctx.nDevLineWidth);
  std::vector<int> expect;
  // The line two spaces up comes first because the scan above collects rows from top to bottom.
  // Each line is lw rows thick, and at least one.
  for (int k : {2, 1})
    for (int i = 0; i < lw; ++i) expect.push_back(dy + ctx.nDevTop - k * ctx.nDevSpace + i);
  EXPECT_EQ(rows, expect);
  const POINT inside{x, ctx.nTop + ctx.nHeight / 2};
  // A point inside the stave needs no ledger lines, so this call only inverts the remembered ones
  // a second time, which brings the pixels back. The offset must be the same as when they were
  // drawn.
  ASSERT_EQ(CKVXScore::DrawLedgerGhosts(&dc, &inside, &ctx, 0, dy), 1);
  EXPECT_TRUE(*image == blank);
  // With nothing left to restore, a repeated call must leave the image as it is; a third inversion
  // would make the lines visible again.
  ASSERT_EQ(CKVXScore::DrawLedgerGhosts(&dc, &inside, &ctx, 0, dy), 1);
  EXPECT_TRUE(*image == blank);
  // Without a DC the memory is forgotten.
  EXPECT_EQ(CKVXScore::DrawLedgerGhosts(nullptr, &inside, &ctx, 0, 0), 0);
}

}  // namespace
}  // namespace notation_test
