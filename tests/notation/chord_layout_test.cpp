// Chord column layout: rests, stems and flags, accidentals and their grid, beams, and the wrappers of the score.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "notation/chord_layout.h"
#include "notation/notation_host.h"
#include "notation/notation_services.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_services.h"
#include "score/walkers.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class ChordLayoutTest : public ChordTest {
 protected:
  int Layout(int column, int mode = 1) { return obj->LayoutChordColumn(column, mode); }
};

TEST_F(ChordLayoutTest, RestsHangSitAndStayWhereDraggedOutside) {
  struct Case {
    int code, top;  // top before layout (0: where note entry put it)
    int wantTop, wantBottom;
  };
  // At h 80: s 20, w 3; the whole and half rest boxes are 14 high, the multi-measure rest glyph 15.
  const Case cases[] = {{2, 0, 20, 34}, {3, 0, 29, 43}, {2, -60, -60, -46}, {3, -60, -60, -46}, {130, 0, -40, 47}};
  for (const Case& c : cases) {
    const int col = AddNote(300, 0, c.code == 130 ? 2 : c.code, 0);
    ASSERT_GT(col, 0);
    const int stem = StemOf(col);
    Rec(stem)[16] = static_cast<BYTE>(c.code);
    if (c.top) StaveRecord::SetBox(Rec(stem), 296, c.top, 304, c.top + 8);
    ASSERT_EQ(Layout(col), col);
    EXPECT_EQ(Box(stem).top, c.wantTop) << "code " << c.code << " from " << c.top;
    EXPECT_EQ(Box(stem).bottom, c.wantBottom) << "code " << c.code << " from " << c.top;
    DeleteStaveBytes(score, 0, 0);
    SeekRecordOffset(score, 0, col);
    DeleteStaveBytes(score, 0, ChordColumnSize(Rec(col)));
  }
}

TEST_F(ChordLayoutTest, StemLengthsByFlagAndGrace) {
  // The stem's reach below its head for a down stem: 90 % of h less half the head (72 - 11 = 61), flags above
  // glyph 15 half a space more per glyph.
  struct Case {
    int code;
    bool grace;
    int reach;
  };
  const Case cases[] = {{4, false, 61}, {5, false, 61}, {6, false, 61}, {7, false, 71}, {9, false, 91}, {5, true, 31}};
  for (const Case& c : cases) {
    const int col = AddNote(300, 132, c.code, 0x04 | (c.code > 4 ? 0x01 : 0));
    ASSERT_GT(col, 0);
    if (c.grace) std::memcpy(Rec(col), "grcn", 4);
    ASSERT_EQ(Layout(col), col);
    const int stem = StemOf(col);
    // The head on step 132 (y 40) is 22 high, a grace head 10: its bottom is 51, or 45.
    const int headBottom = c.grace ? 45 : 51;
    EXPECT_EQ(Box(stem).bottom - headBottom, c.reach) << "code " << c.code << (c.grace ? " grace" : "");
    SeekRecordOffset(score, 0, col);
    DeleteStaveBytes(score, 0, ChordColumnSize(Rec(col)));
  }
}

TEST_F(ChordLayoutTest, AccidentalsSimpleAndOnTheGrid) {
  for (int group : {0, 1}) {
    Host().doc[doc_settings::kAccidentalGroup] = static_cast<BYTE>(group);
    const int col = AddNote(300, 129, 4, 0x04);
    ASSERT_GT(AddChordNote(300, 130), 0);
    std::vector<int> notes = All("not~");
    ASSERT_EQ(notes.size(), 2u);
    const int sharp = Rec(notes[0])[9] == 129 ? notes[0] : notes[1];
    const int flat = sharp == notes[0] ? notes[1] : notes[0];
    Rec(sharp)[12] = 0x80;
    Rec(flat)[12] = 0x20;
    ASSERT_EQ(Layout(col), col);
    // Note entry keeps the higher note first; the accidental placed second stands further left, by the simple
    // move past the first one or by the grid's next free column.
    ASSERT_EQ(flat, notes[0]);
    EXPECT_GT(Rec(sharp)[13], Rec(flat)[13]) << "group " << group << "\n" << DumpRowStave(score, 0);
    EXPECT_GT(Rec(flat)[13], 0);
    SeekRecordOffset(score, 0, col);
    DeleteStaveBytes(score, 0, ChordColumnSize(Rec(col)));
  }
}

TEST_F(ChordLayoutTest, AccidentalDistanceNeverWrapsItsByte) {
  obj.reset();
  UnregisterScoreObject(ws);
  BuildScore(1, 1, 1, 1, 400);
  Host().doc[doc_settings::kAccidentalGroup] = 0;
  const int col = AddNote(600, 128, 4, 0x04);
  ASSERT_GT(col, 0);
  for (int step = 129; step <= 134; ++step) AddChordNote(600, step);
  for (int n : All("not~")) Rec(n)[12] = 0x80;
  ASSERT_EQ(Layout(col), col);
  int widest = 0;
  for (int n : All("not~")) widest = std::max<int>(widest, Rec(n)[13]);
  // Six sharps stacked leftward of heads 120 wide reach past 255 units: the byte holds 255, not the low byte.
  EXPECT_EQ(widest, 255);
}

TEST_F(ChordLayoutTest, AGridOnAStaveTooSmallForAHeadPlacesNothing) {
  obj.reset();
  UnregisterScoreObject(ws);
  BuildScore(1, 1, 1, 1, 1);
  Host().doc[doc_settings::kAccidentalGroup] = 1;
  const int col = Insert(300, REC_VRTE);
  SeekRecordOffset(score, 0, All("send")[0]);
  ASSERT_TRUE(InsertRecordHere(score, 0, 28, REC_STEM));
  const int stem = All("stem")[0];
  Rec(stem)[16] = 4;
  Rec(stem)[18] = 0x04 | 0x20;
  StaveRecord::SetBox(Rec(stem), 300, 0, 300, 1);
  for (int k = 0; k < 2; ++k) {
    SeekRecordOffset(score, 0, All("send")[0]);
    ASSERT_TRUE(InsertRecordHere(score, 0, 18, REC_NOTE));
  }
  Rec(col)[16] = 1;
  std::vector<int> notes = All("not~");
  Rec(notes[0])[9] = 130;
  Rec(notes[0])[12] = 0x80;
  Rec(notes[1])[9] = 131;
  Rec(notes[1])[12] = 0x20;
  // The grid's columns are 0 wide here; the layout must finish (no division by the width) and leave the
  // accidentals where the simple placement put them.
  ASSERT_EQ(Layout(col), col);
  const BYTE simple = Rec(notes[1])[13];
  Host().doc[doc_settings::kAccidentalGroup] = 0;
  ASSERT_EQ(Layout(col), col);
  EXPECT_EQ(Rec(notes[1])[13], simple);
}

TEST_F(ChordLayoutTest, NotAColumnOrANegativeOffset) {
  const int col = AddNote(300, 132, 4, 0x04);
  EXPECT_EQ(Layout(-1), -1);
  EXPECT_EQ(Layout(StemOf(col)), -1);
  EXPECT_EQ(obj->PlaceChordNotes(-1, 0), -1);
  EXPECT_EQ(InterpolateY(0, 10, 100, 60, 100), 60);
  EXPECT_EQ(InterpolateY(5, 10, 5, 60, 5), 60) << "x at x1 comes first";
  EXPECT_EQ(InterpolateY(5, 10, 5, 60, 7), 10);
  EXPECT_EQ(InterpolateY(0, 10, 100, 60, 50), 35);
}

// ---- Beams ----

// The line of a group as the layout leaves it, and whether every member's stem ends on it.
struct Fit {
  int worst = 0;     // largest distance of a stem end from the line
  double slope = 0;  // |dy| / dx of the line
};

class BeamLayoutTest : public ChordTest {
 protected:
  Fit Check(int beam) {
    Fit fit;
    CStaveDrawContext ctx = Context();
    RECT line;
    EXPECT_NE(obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE), -1);
    std::vector<int> stems;
    int column = 0, stem = 0;
    obj->FindChordOfRecord(0, beam, &column, &stem, nullptr);
    const bool grace = IsTag(Rec(column), "grcn");
    CBeamCursor cursor(obj.get(), 0, stem, -1);
    for (int s = cursor.First(grace ? "grcn" : "vrte"); s >= 0; s = cursor.Next()) stems.push_back(s);
    EXPECT_GE(stems.size(), 2u);
    const int w = ctx.nLineWidth, hw = grace ? 12 : 24;
    const bool firstUp = Rec(stems.front())[18] & 0x08, lastDown = !(Rec(stems.back())[18] & 0x08);
    const int x0 = line.left + (firstUp ? w : 0), x1 = line.right - (lastDown ? w : 0);
    for (int s : stems) {
      const BYTE* r = Rec(s);
      const int x = StaveRecord::GetStemX(r, hw, nullptr);
      const int y = InterpolateY(x0, line.top, x1, line.bottom, x);
      const int end = (r[18] & 0x08) ? RdS(r, rec::kBox + 2) : RdS(r, rec::kBox + 6);
      fit.worst = std::max(fit.worst, std::abs(end - y));
    }
    // The slope limit is taken over the box, before the ends move to the stems' outer edges.
    fit.slope = std::abs(double(line.bottom - line.top)) / std::max<LONG>(1, line.right - line.left);
    return fit;
  }
};

TEST_F(BeamLayoutTest, ASteepGroupGetsSlopeOneHalf) {
  // Two up eighths a whole note apart: the ends would differ by 80, the limit is half the length.
  AddNote(300, 128, 5, 0x0A, 0x10);
  AddNote(400, 136, 5, 0x0A, 0x01);
  const int beam = MakeBeamGroup({300, 400}, 5);
  ASSERT_GT(beam, 0);
  ASSERT_GE(obj->LayoutChordColumn(All("vrte")[0], 1), 0);
  CStaveDrawContext ctx = Context();
  RECT line;
  ASSERT_EQ(obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE), 0x08);
  EXPECT_EQ(std::abs(line.bottom - line.top), (line.right - line.left) / 2);
  EXPECT_LE(Check(beam).worst, 1);
  // The stored offsets are cleared outside mode 4.
  EXPECT_EQ(RdS(Rec(beam), 20), 0);
}

TEST_F(BeamLayoutTest, FlatGroupsEndTheirStemsAtTheOuterEdgeOfTheirStack) {
  // h 80: stem length o 72, beam 10 thick with a gap of 6 (pitch 16). The stems end at the outer distance (o, or
  // o + (c - 2) x pitch for three beams and more), so the stack's inner edge stays clear of the heads.
  struct Case {
    int code, stem, outer;
  };
  for (const Case c : {Case{5, 0x08, 72}, Case{5, 0x04, 72}, Case{6, 0x08, 72}, Case{6, 0x04, 72}, Case{7, 0x08, 88},
                       Case{7, 0x04, 88}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " stem " << c.stem);
    TearDown();
    SetUp();
    const int beams = c.code - 4;
    std::vector<int> xs;
    for (int i = 0; i < 3; ++i) {
      const int left = i == 0 ? 0 : beams, right = i == 2 ? 0 : beams;
      ASSERT_GT(AddNote(300 + 120 * i, 132, c.code, 0x02 | c.stem, (right << 4) | left), 0);
      xs.push_back(300 + 120 * i);
    }
    ASSERT_GT(MakeBeamGroup(xs, c.code), 0);
    ASSERT_GE(obj->LayoutChordColumn(All("vrte")[0], 1), 0);
    CStaveDrawContext ctx = Context();
    const CGlyphMetrics gm(&ctx);
    const int y = StepY(132, 80, 4), head = gm.GetBoxHeight(13, FALSE);
    for (int col : All("vrte")) {
      const BYTE* stem = Rec(StemOf(col));
      const int end = c.stem == 0x08 ? RdS(stem, rec::kBox + 2) : RdS(stem, rec::kBox + 6);
      EXPECT_EQ(std::abs(end - y), c.outer);
      // The stack of `beams` beams, from the free end toward the notes.
      EXPECT_GT(std::abs(end - y) - (beams * 16 - 6), head / 2);
    }
  }
}

TEST_F(BeamLayoutTest, SeededGroupsEndEveryStemOnTheLine) {
  std::mt19937 rng(24);
  auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int k = 0; k < 100; ++k) {
    if (k) TearDown(), SetUp();
    // 0 all up, 1 all down, 2 mixed, 3 grace notes, 4 a note shown on the stave below.
    const int kind = k % 5;
    if (kind == 4) {
      obj.reset();
      UnregisterScoreObject(ws);
      BuildScore(1, 1, 1, 2, 80);
      Go(0, 0, 0, 0, 0);
    }
    const int members = u(2, 5);
    const int code = u(5, 6);
    const int levels = code - 4;
    std::vector<int> xs;
    for (int i = 0; i < members; ++i) {
      const bool up = kind == 0 || ((kind == 2 || kind == 4) && u(0, 1)) || (kind == 3 && u(0, 1));
      const int left = i == 0 ? 0 : levels, right = i == members - 1 ? 0 : levels;
      const int x = 300 + i * 120;
      ASSERT_GT(AddNote(x, u(122, 142), code, 0x02 | (up ? 0x08 : 0x04), (right << 4) | left), 0);
      xs.push_back(x);
    }
    const int beam = MakeBeamGroup(xs, code);
    ASSERT_GT(beam, 0);
    if (kind == 3)
      for (int c : All("vrte")) std::memcpy(Rec(c), "grcn", 4);
    if (kind == 4) Rec(All("not~")[u(0, members - 1)])[10] |= 0x10;
    const char* tag = kind == 3 ? "grcn" : "vrte";
    const int mode = 1 + k % 3;
    obj->LayoutChordColumn(All(tag)[0], 1);
    obj->LayoutBeam(StemOf(All(tag)[0]), mode);
    const Fit fit = Check(beam);
    EXPECT_LE(fit.worst, 1) << "group " << k << " kind " << kind << " mode " << mode;
    if (kind < 2) {
      EXPECT_LE(fit.slope, 0.5 + 1e-9) << "group " << k;
    }
  }
}

TEST_F(BeamLayoutTest, BeamBoxSizesStoredLinesAndOtherTags) {
  obj.reset();
  UnregisterScoreObject(ws);
  BuildScore(1, 1, 1, 1, 400);
  AddNote(300, 132, 5, 0x0A, 0x10);
  const int beam = StemOf(All("vrte")[0]) + 28;
  ASSERT_TRUE(IsTag(Rec(beam), "beam"));
  BYTE* b = Rec(beam);
  StaveRecord::SetBox(b, 0, 100, 200, 300);
  b[19] = 2;
  CStaveDrawContext ctx = Context();
  RECT line;
  // Thickness 52 and gap 32 at H 400: 300 + 32 - 2 x 84.
  ASSERT_EQ(obj->GetBeamBox(0, beam, &line, &ctx, FALSE, TRUE), 0x08);
  EXPECT_EQ(line.bottom, 164);
  EXPECT_EQ(line.top, 100);
  EXPECT_EQ(RdS(b, 20), 100);
  EXPECT_EQ(RdS(b, 22), 164);
  // Stored values are used as given.
  WrW(b, 20, 120);
  WrW(b, 22, 140);
  obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE);
  EXPECT_EQ(line.top, 120);
  EXPECT_EQ(line.bottom, 140);
  // A computed 0 is stored as -1.
  WrW(b, 20, 0);
  WrW(b, 22, 0);
  StaveRecord::SetBox(b, 0, 0, 200, 100 + 168 - 32);
  obj->GetBeamBox(0, beam, &line, &ctx, FALSE, TRUE);
  EXPECT_EQ(RdS(b, 20), -1);
  // A nearly flat line is flat: count 1 leaves 100 - 20 = 80 from 0 to 80... (bottom - top) x 1024 < width.
  WrW(b, 20, 0);
  WrW(b, 22, 0);
  b[19] = 1;
  StaveRecord::SetBox(b, 0, 50, 5000, 50 + 52);
  obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE);
  EXPECT_EQ(line.top, line.bottom);
  // Grace beams: 28 and 16; count 1 takes off 28.
  std::memcpy(Rec(All("vrte")[0]), "grcn", 4);
  StaveRecord::SetBox(b, 0, 100, 200, 300);
  obj->GetBeamBox(0, beam, &line, &ctx, FALSE, FALSE);
  EXPECT_EQ(line.bottom, 300 + 16 - 44);
  // Not a 'beam': -1, the rectangle untouched.
  RECT keep{1, 2, 3, 4};
  EXPECT_EQ(obj->GetBeamBox(0, StemOf(All("grcn")[0]), &keep, &ctx, FALSE, FALSE), -1);
  EXPECT_EQ(keep.left, 1);
  EXPECT_EQ(keep.bottom, 4);
}

TEST_F(BeamLayoutTest, FitStemsToALine) {
  AddNote(300, 130, 5, 0x0A, 0x10);
  AddNote(400, 130, 5, 0x0A, 0x11);
  AddNote(500, 130, 5, 0x0A, 0x01);
  const int beam = MakeBeamGroup({300, 400, 500}, 5);
  for (int c : All("vrte")) obj->PlaceChordNotes(StemOf(c), RdS(Rec(StemOf(c)), rec::kBox) + RdS(Rec(StemOf(c)), 6));
  std::vector<int> before;
  for (int c : All("vrte")) before.push_back(Box(c).top);
  std::vector<int> stemTops;
  for (int c : All("vrte")) stemTops.push_back(Box(StemOf(c)).top);
  ASSERT_EQ(obj->FitStemsToBeamLine(beam, RECT{300, -50, 560, 0}), beam);
  const std::vector<int> cols = All("vrte");
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const int stem = StemOf(cols[i]);
    const int x = StaveRecord::GetStemX(Rec(stem), 24, nullptr);
    EXPECT_EQ(Box(stem).top, InterpolateY(303, -50, 560, 0, x));
    EXPECT_EQ(Box(cols[i]).top - before[i], Box(stem).top - stemTops[i]);
  }
}

TEST(BeamModes, DirectionsAndUnregisteredScores) {
  EXPECT_EQ(BeamModeOfDirection(-1), 2);
  EXPECT_EQ(BeamModeOfDirection(1), 3);
  EXPECT_EQ(BeamModeOfDirection(0), 1);
  EXPECT_EQ(BeamModeOfDirection(2), 1);
  EXPECT_EQ(ScoreLayoutChordColumn(nullptr, 0), 0);
  ScoreLayoutBeam(nullptr, 0, 1);  // no document: nothing happens
}

TEST_F(ChordLayoutTest, NoteEntryLaysOutRealBoxesThroughTheSlot) {
  const int col = AddNote(300, 132, 4, 0x04);
  ASSERT_GT(col, 0);
  ScoreLayout().LayoutChordColumn(score, col);
  // The stem group's box: the head (24 wide, 29 to 51) with the stem 61 below it and the line width right.
  const RECT stem = Box(StemOf(col));
  EXPECT_EQ(stem.right - stem.left, 24 + 3);
  EXPECT_EQ(stem.top, 29);
  EXPECT_EQ(stem.bottom, 51 + 61);
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

TEST_F(BeamLayoutTest, ModeFourKeepsTheStoredShape) {
  AddNote(300, 130, 5, 0x0A, 0x10);
  AddNote(420, 131, 5, 0x0A, 0x01);
  const int beam = MakeBeamGroup({300, 420}, 5);
  obj->LayoutChordColumn(All("vrte")[0], 1);
  WrW(Rec(beam), 20, -30);
  WrW(Rec(beam), 22, -10);
  obj->LayoutBeam(StemOf(All("vrte")[0]), 4);
  EXPECT_EQ(RdS(Rec(beam), 20), -30);
  EXPECT_EQ(RdS(Rec(beam), 22), -10);
  EXPECT_LE(Check(beam).worst, 1) << "the stems reach the stored line";
  obj->LayoutBeam(StemOf(All("vrte")[0]), 1);
  EXPECT_EQ(RdS(Rec(beam), 20), 0) << "the other modes clear it";
}

TEST_F(ChordLayoutTest, TupletBracketEndsForShapeDragging) {
  const int at = Insert(300, REC_TUPL);
  ASSERT_GT(at, 0);
  struct Case {
    WORD style;
    int top, bottom;
    bool stored;
  };
  // An upper bracket (-100 to -40) with the number's box 20 high and s 20.
  for (const Case& c : {Case{0, -70, -60, true}, Case{2, -70, -70, false}, Case{1, -50, -40, true}}) {
    Host().SetNotationOptions(c.style);
    StaveRecord::SetBox(Rec(at), 300, -100, 500, -40);
    WrW(Rec(at), 20, 0);
    WrW(Rec(at), 22, 0);
    RECT r;
    EXPECT_EQ(obj->GetTupletBracketBox(0, at, &r, nullptr), 0);
    EXPECT_EQ(r.top, c.top) << "style " << c.style;
    EXPECT_EQ(r.bottom, c.bottom) << "style " << c.style;
    EXPECT_EQ(RdS(Rec(at), 20) != 0, c.stored) << "style " << c.style;
  }
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

TEST(AccidentalGrid, TheTwentyFifthAccidentalKeepsItsSimplePlace) {
  // 25 sharps four steps apart on one column of heads 24 wide, the stem at the reference: the grid places the
  // first 24 (in chunks of the group size) a whole number of columns left, from column 2 on; the 25th, and every
  // one with group size 0, keeps the distance it had (77).
  for (int size : {0, 1, 5, 24}) {
    SCOPED_TRACE(testing::Message() << "group size " << size);
    BYTE notes[25][18] = {};
    CAccidentalGrid grid;
    for (int i = 0; i < 25; ++i) {
      notes[i][9] = static_cast<BYTE>(82 + 4 * i);
      notes[i][12] = 0x80;
      notes[i][13] = 77;
      grid.AddNote(notes[i], 300, 276, 24);
    }
    grid.PlaceAll(size);
    for (int i = 0; i < 24; ++i) {
      if (size == 0) {
        EXPECT_EQ(notes[i][13], 77) << i;
      } else {
        EXPECT_EQ(notes[i][13] % 24, 0) << i;
        EXPECT_GE(notes[i][13], 48) << i;
      }
    }
    EXPECT_EQ(notes[24][13], 77);
  }
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

struct ViewUpdate {
  CKVXScore* score;
  int hint;
  RECT area;
};
std::vector<ViewUpdate> g_updates;
void RecordUpdate(CKVXScore* score, int hint, const RECT* area) {
  g_updates.push_back({score, hint, area ? *area : RECT{-1, -1, -1, -1}});
}

TEST_F(ChordLayoutTest, LayoutTellsTheViewsOfEachStemGroupsColumnInPageUnits) {
  NotationHostServices t{};
  t.UpdateAllViews = RecordUpdate;
  SetNotationHostServices(&t);
  const int col = AddNote(300, 130, 4, 0x08);
  ASSERT_GT(col, 0);
  g_updates.clear();
  ASSERT_EQ(obj->LayoutChordColumn(col, 1), col);
  ASSERT_EQ(g_updates.size(), 1u);
  const RECT box = Box(col);
  EXPECT_EQ(g_updates[0].score, obj.get());
  EXPECT_EQ(g_updates[0].hint, 1);
  EXPECT_EQ(g_updates[0].area.left, StaveLeft() + box.left);
  EXPECT_EQ(g_updates[0].area.top, StaveTop() + box.top);
  EXPECT_EQ(g_updates[0].area.right, StaveLeft() + box.right);
  EXPECT_EQ(g_updates[0].area.bottom, StaveTop() + box.bottom);
  // A record that is no column tells nothing.
  g_updates.clear();
  EXPECT_EQ(obj->LayoutChordColumn(StemOf(col), 1), -1);
  EXPECT_TRUE(g_updates.empty());
}

}  // namespace
}  // namespace notation_test
