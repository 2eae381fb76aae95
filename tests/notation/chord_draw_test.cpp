// Drawing of chord columns, beams, trills, hairpins and tuplet brackets, and the layout of the spanning symbols.
#include <gtest/gtest.h>

#include <cstring>

#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "platform/gdi/text_observer.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/text_font.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class ChordDrawTest : public ChordTest {
 protected:
  // Two staves, row 0 on the lower one (top 120), so that symbols above it stay on the page.
  void UseLowerStave() {
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 2, 80);
    Go(0, 0, 0, 0, 1);
  }
  void LayOutAll() {
    for (int c : All("vrte")) obj->LayoutChordColumn(c, 1);
  }
  // Ink in a page rectangle of a 100 % render.
  static int Ink(const platform::gdi::RasterImage& im, int l, int t, int r, int b) {
    int n = 0;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x)
        if (im.Get(x, y) != 0x00FFFFFF) ++n;
    return n;
  }
};

TEST_F(ChordDrawTest, NotesStemsBeamsRestsAndLedgerLinesShowOnThePage) {
  UseLowerStave();
  AddNote(300, 132, 4, 0x04);        // a quarter, stem down
  AddNote(420, 120, 4, 0x08);        // four ledger lines below
  AddNote(560, 130, 5, 0x0A, 0x10);  // a beamed pair of up eighths
  AddNote(680, 131, 5, 0x0A, 0x01);
  ASSERT_GT(MakeBeamGroup({560, 680}, 5), 0);
  AddNote(820, 0, 3, 0);  // a half rest
  LayOutAll();
  auto image = RenderPage(100);
  const int L = StaveLeft(), T = StaveTop();
  // The stave's part of the page, for looking at.
  platform::gdi::RasterImage crop(1000, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 1000; ++x) crop.Set(x, y, image->Get(L + 200 + x, T - 100 + y));
  crop.WritePng(std::string(KELVO_TEST_OUTPUT) + "/chord-draw.png");
  // Heads at their steps (y of 132 is 40 below the top line).
  EXPECT_GT(Ink(*image, L + 296, T + 34, L + 322, T + 46), 60) << "the quarter's head";
  EXPECT_GT(Ink(*image, L + 296, T + 60, L + 300, T + 110), 20) << "its stem going down";
  // Ledger lines at steps 126, 124, 122 and 120: rows 100, 120, 140 and 160 below the top line, wider than the
  // head.
  for (int y : {100, 120, 140}) EXPECT_GT(Ink(*image, L + 405, T + y, L + 411, T + y + 3), 5) << "ledger line at " << y;
  // The beam between the two eighths, above their heads.
  const int between = Ink(*image, L + 600, T - 60, L + 660, T + 40);
  EXPECT_GT(between, 150) << "beam ink between the stems";
  // The rest sits on the middle line.
  EXPECT_GT(Ink(*image, L + 810, T + 25, L + 880, T + 45), 100);
}

TEST_F(ChordDrawTest, TupletNumbersAndRatios) {
  UseLowerStave();
  for (int i = 0; i < 3; ++i) AddNote(300 + 100 * i, 132, 5, 0x04 | 0x01);
  LayOutAll();
  struct Case {
    int number, of;
    DWORD display;
    const char* text;
  };
  for (const Case& c : {Case{3, 2, 0, "3"}, Case{3, 4, 0, "3:4"}, Case{3, 2, view_settings::kTupletRatios, "3:2"}}) {
    const int t = MakeTuplet({0, 1, 2}, c.number, c.of);
    ASSERT_GT(t, 0);
    ASSERT_EQ(obj->LayoutTupletBracket(t), t);
    Host().SetDisplay(c.display);
    platform::gdi::TextOutRecorder rec;
    RenderPage(100);
    EXPECT_EQ(rec.WithText(c.text).size(), 1u) << c.text;
    // Remove the tuplet again.
    for (int k = static_cast<int>(All("tup~").size()) - 1; k >= 0; --k) {
      SeekRecordOffset(score, 0, All("tup~")[k]);
      DeleteStaveBytes(score, 0, 16);
    }
    SeekRecordOffset(score, 0, All("tupl")[0]);
    DeleteStaveBytes(score, 0, 30);
  }
}

TEST_F(ChordDrawTest, TheFourTupletStylesAboveAndBelow) {
  UseLowerStave();
  for (int i = 0; i < 3; ++i) AddNote(300 + 100 * i, 132, 5, 0x04 | 0x01);
  LayOutAll();
  for (bool below : {false, true}) {
    const int t = MakeTuplet({0, 1, 2}, 3, 2, below);
    ASSERT_EQ(obj->LayoutTupletBracket(t), t);
    const RECT box = Box(t);
    if (below)
      EXPECT_GE(box.top, 80 + 10) << "a lower bracket stays below the stave";
    else
      EXPECT_LE(box.bottom, -10) << "an upper bracket stays above the stave";
    int inkNumberOnly = 0;
    for (WORD style : {0, 1, 2, 4}) {
      Host().SetNotationOptions(style);
      auto image = RenderPage(100);
      const int ink =
          Ink(*image, StaveLeft() + box.left, StaveTop() + box.top, StaveLeft() + box.right, StaveTop() + box.bottom);
      if (style == 0) {
        inkNumberOnly = ink;
        EXPECT_GT(ink, 20) << "the number";
      } else {
        EXPECT_GT(ink, inkNumberOnly + 50) << "style " << style << (below ? " below" : " above");
      }
    }
    for (int k = static_cast<int>(All("tup~").size()) - 1; k >= 0; --k) {
      SeekRecordOffset(score, 0, All("tup~")[k]);
      DeleteStaveBytes(score, 0, 16);
    }
    SeekRecordOffset(score, 0, All("tupl")[0]);
    DeleteStaveBytes(score, 0, 30);
  }
}

TEST_F(ChordDrawTest, StackingATripletInsideASextuplet) {
  for (int i = 0; i < 6; ++i) AddNote(300 + 90 * i, 132, 6, 0x04 | 0x01);
  LayOutAll();
  const int sext = MakeTuplet({0, 1, 2, 3, 4, 5}, 6, 4);
  const int triplet = MakeTuplet({1, 2, 3}, 3, 2);
  ASSERT_GT(sext, 0);
  ASSERT_GT(triplet, 0);
  auto tupl = [&](int which) { return All("tupl")[which]; };
  obj->LayoutTupletBracket(tupl(0));
  obj->LayoutTupletBracket(tupl(1));
  const RECT before = Box(tupl(0));
  EXPECT_EQ(obj->StackTupletBrackets(0), 2);
  EXPECT_EQ(Rec(tupl(0))[29] & 0x7f, 1) << "the sextuplet one level out";
  EXPECT_EQ(Rec(tupl(1))[29] & 0x7f, 0);
  EXPECT_EQ(Box(tupl(0)).top, before.top - 60) << "three spaces further from the stave";
}

TEST_F(ChordDrawTest, StackingEqualSpansAndASingleBracket) {
  for (int i = 0; i < 3; ++i) AddNote(300 + 100 * i, 132, 5, 0x04 | 0x01);
  LayOutAll();
  MakeTuplet({0, 1, 2}, 3, 2);
  obj->LayoutTupletBracket(All("tupl")[0]);
  EXPECT_EQ(obj->StackTupletBrackets(0), 0) << "a single bracket is not re-laid";
  MakeTuplet({0, 1, 2}, 3, 2);
  for (int t : All("tupl")) obj->LayoutTupletBracket(t);
  EXPECT_EQ(obj->StackTupletBrackets(0), 2);
  for (int t : All("tupl")) EXPECT_EQ(Rec(t)[29] & 0x7f, 0);
  // A bracket below never meets one above.
  Rec(All("tupl")[1])[29] |= 0x80;
  obj->LayoutTupletBracket(All("tupl")[1]);
  EXPECT_EQ(obj->StackTupletBrackets(0), 0);
}

TEST_F(ChordDrawTest, TrillLayoutCentresAnEmptyBoxAndClearsStems) {
  UseLowerStave();
  const int at = Insert(100, REC_TRIL);
  ASSERT_GT(at, 0);
  StaveRecord::SetBox(Rec(at), 100, -40, 100, -40);
  Rec(at)[18] = 1;
  ASSERT_EQ(obj->LayoutTrill(static_cast<DWORD>(at)), at);
  const RECT b = Box(at);
  EXPECT_EQ(b.left, 84);
  EXPECT_EQ(b.top, -53);
  EXPECT_EQ(b.right, 117);
  EXPECT_EQ(b.bottom, -27);
  // A stem reaching above the stave pushes a trill over it to a space above the stem's top.
  const int col = AddNote(410, 136, 4, 0x08);
  ASSERT_GT(col, 0);
  obj->LayoutChordColumn(col, 1);
  const int stemTop = Box(StemOf(All("vrte")[0])).top;
  ASSERT_LT(stemTop, -27);
  const int trill = Insert(400, REC_TRIL);
  ASSERT_GT(trill, 0);
  StaveRecord::SetBox(Rec(trill), 400, -40, 400, -40);
  obj->LayoutTrill(static_cast<DWORD>(trill));
  EXPECT_EQ(Box(trill).bottom, stemTop - 20);
}

TEST_F(ChordDrawTest, HairpinsOpenAndClose) {
  for (int kind : {1, 2}) {
    const int at = Insert(300, REC_DYNA);
    StaveRecord::SetBox(Rec(at), 300, 100, 500, 140);
    Rec(at)[18] = static_cast<BYTE>(kind);
    auto image = RenderPage(100);
    const int L = StaveLeft(), T = StaveTop();
    const int tipX = kind == 1 ? 300 : 500, mouthX = kind == 1 ? 500 : 300;
    EXPECT_GT(Ink(*image, L + tipX - 2, T + 118, L + tipX + 3, T + 123), 0) << "the tip, kind " << kind;
    EXPECT_GT(Ink(*image, L + mouthX - 3, T + 98, L + mouthX + 3, T + 103), 0) << "the upper mouth";
    EXPECT_GT(Ink(*image, L + mouthX - 3, T + 137, L + mouthX + 3, T + 142), 0) << "the lower mouth";
    EXPECT_EQ(Ink(*image, L + tipX - 2, T + 98, L + tipX + 3, T + 103), 0) << "nothing at the tip's corners";
    SeekRecordOffset(score, 0, at);
    DeleteStaveBytes(score, 0, 20);
  }
}

TEST_F(ChordDrawTest, ANoteForAStaveThatIsNotThereStaysOnItsOwn) {
  const int col = AddNote(300, 132, 4, 0x04);
  const int note = All("not~")[0];
  Rec(note)[10] |= 0x10;  // shown on the stave below, which this one-stave system does not have
  ASSERT_EQ(obj->LayoutChordColumn(col, 1), col);
  const RECT stem = Box(StemOf(col));
  EXPECT_EQ(stem.top, 29) << "laid out on its own stave";
  auto image = RenderPage(100);
  EXPECT_GT(Ink(*image, StaveLeft() + 296, StaveTop() + 34, StaveLeft() + 322, StaveTop() + 46), 60);
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

class ArticulationTest : public ChordDrawTest {
 protected:
  // The centres of every music glyph drawn on a 100 % page, by symbol.
  std::vector<POINT> Centres(int symbol) {
    platform::gdi::TextOutRecorder rec;
    auto image = RenderPage(100);
    CStaveDrawContext ctx = Context();
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    const CGlyphMetrics gm(&ctx);
    POINT o;
    SIZE z;
    gm.GetGlyphOrigin(&o, &dc, symbol);
    gm.GetGlyphSize(&z, &dc, symbol);
    std::vector<POINT> out;
    for (const auto& c : rec.WithText(std::string(1, static_cast<char>(g_szGlyphChars[symbol]))))
      out.push_back(
          POINT{c.point.x + o.x - ctx.nDevLeft + (z.cx + 1) / 2, c.point.y - o.y - ctx.nDevTop + (z.cy + 1) / 2});
    return out;
  }
};

TEST_F(ArticulationTest, MarksStackAwayFromTheNotes) {
  UseLowerStave();
  const int col = AddNote(300, 132, 4, 0x04);
  BYTE* stem = Rec(StemOf(col));
  stem[21] = (2 << 6) | (2 << 2);  // staccato and accent above
  stem[22] = (3 << 6) | 0x02;      // a mordent below with a small sharp
  obj->LayoutChordColumn(col, 1);
  const RECT box = Box(StemOf(All("vrte")[0]));
  const std::vector<POINT> staccato = Centres(52), accent = Centres(56), mordent = Centres(57), sharp = Centres(95);
  ASSERT_EQ(staccato.size(), 1u);
  ASSERT_EQ(accent.size(), 1u);
  ASSERT_EQ(mordent.size(), 1u);
  ASSERT_EQ(sharp.size(), 1u);
  // Above a down stem: the staccato a space above the box, the accent a space higher.
  EXPECT_EQ(staccato[0].y, box.top - 20);
  EXPECT_EQ(accent[0].y, box.top - 40);
  // Below: a mordent at least a space under the stave, its sharp one space further out.
  EXPECT_EQ(mordent[0].y, std::max<int>(box.bottom + 20, 80 + 20));
  EXPECT_EQ(sharp[0].y, mordent[0].y + 20);
}

TEST_F(ArticulationTest, LedgerLinesAboveAndBelow) {
  UseLowerStave();
  // Steps 120 (four below), 125 (one), 131 (none) and 139 (one above; the stave above begins two spaces up).
  for (int step : {120, 125, 131, 139}) {
    TearDown();
    SetUp();
    UseLowerStave();
    const int col = AddNote(300, step, 2, 0);
    ASSERT_GT(col, 0) << step;
    obj->LayoutChordColumn(col, 1);
    auto image = RenderPage(100);
    const int L = StaveLeft(), T = StaveTop();
    std::vector<int> rows;
    // Ledger lines stand out half a space left of the head, where nothing else is drawn.
    for (int y = -30; y < 220; ++y)
      if (image->Get(L + 300 - 6, T + y) != 0x00FFFFFF && (y < 0 || y > 83)) rows.push_back(y);
    std::vector<int> lines;
    for (int y : rows)
      if (lines.empty() || y > lines.back() + 4) lines.push_back(y);
    const std::size_t want = step == 120 ? 4 : step == 131 ? 0 : 1;
    EXPECT_EQ(lines.size(), want) << "step " << step;
  }
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

TEST_F(ChordDrawTest, BeamLevelsStackTowardTheNotes) {
  for (bool up : {true, false}) {
    TearDown();
    SetUp();
    UseLowerStave();
    const int flags = 0x02 | (up ? 0x08 : 0x04);
    AddNote(300, 131, 6, flags, 0x20);
    AddNote(500, 131, 6, flags, 0x02);
    const int beam = MakeBeamGroup({300, 500}, 6);
    ASSERT_GT(beam, 0);
    obj->LayoutChordColumn(All("vrte")[0], 1);
    CStaveDrawContext ctx = Context();
    RECT line;
    ASSERT_NE(obj->GetBeamBox(0, beam, &line, &ctx, TRUE, FALSE), -1);
    auto image = RenderPage(100);
    const int x = StaveLeft() + 400, lineY = StaveTop() + (line.top + line.bottom) / 2;
    // Runs of ink across the middle of the group, within two beam pitches of the line toward the notes.
    std::vector<std::pair<int, int>> runs;
    for (int d = -40; d <= 40; ++d) {
      const int y = lineY + d;
      if (image->Get(x, y) == 0x00FFFFFF) continue;
      // Stave lines are 3 high and the beams 10: only rows of a thick band count.
      if (runs.empty() || y > runs.back().second + 1)
        runs.emplace_back(y, y);
      else
        runs.back().second = y;
    }
    std::vector<std::pair<int, int>> beams;
    for (const auto& r : runs)
      if (r.second - r.first >= 7) beams.push_back(r);
    ASSERT_EQ(beams.size(), 2u) << (up ? "up" : "down");
    if (up)
      EXPECT_GE(beams[0].first, lineY - 2) << "levels below the line of an up-stemmed group";
    else
      EXPECT_LE(beams[1].second, lineY + 2) << "levels above the line of a down-stemmed group";
  }
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

TEST_F(ArticulationTest, FlagsByDirectionDotsAndTheWholeRestOnItsLine) {
  UseLowerStave();
  AddNote(300, 132, 5, 0x04 | 0x01, 0, 2);  // a double-dotted eighth, stem down
  AddNote(500, 130, 6, 0x08 | 0x01);        // a sixteenth, stem up
  AddNote(700, 0, 2, 0);                    // a whole rest
  for (int c : All("vrte")) obj->LayoutChordColumn(c, 1);
  EXPECT_EQ(Centres(14 + 5).size(), 1u) << "the eighth's flag under a down stem";
  EXPECT_EQ(Centres(15).size(), 1u) << "the sixteenth's flag on an up stem";
  EXPECT_EQ(Centres(14).size(), 0u);
  const std::vector<POINT> dots = Centres(52);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[1].x - dots[0].x, 13) << "16 % of the stave height apart";
  // The whole rest hangs from the second line: its glyph's top at one space.
  const std::vector<POINT> rest = Centres(44);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_NEAR(rest[0].y, 20 + 7, 2);
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

// The black boxes (stave-relative device units) of every music glyph of a symbol drawn on a 100 % page.
class GlyphBoxTest : public ArticulationTest {
 protected:
  std::vector<RECT> Boxes(int symbol) {
    platform::gdi::TextOutRecorder rec;
    auto image = RenderPage(100);
    CStaveDrawContext ctx = Context();
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    const CGlyphMetrics gm(&ctx);
    POINT o;
    SIZE z;
    gm.GetGlyphOrigin(&o, &dc, symbol);
    gm.GetGlyphSize(&z, &dc, symbol);
    std::vector<RECT> out;
    for (const auto& c : rec.WithText(std::string(1, static_cast<char>(g_szGlyphChars[symbol])))) {
      const int l = c.point.x + o.x - ctx.nDevLeft, t = c.point.y - o.y - ctx.nDevTop;
      out.push_back(RECT{l, t, l + z.cx, t + z.cy});
    }
    return out;
  }
  int GlyphHeight(int symbol) {
    CStaveDrawContext ctx = Context();
    auto image = std::make_shared<platform::gdi::RasterImage>(8, 8);
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    return CGlyphMetrics(&ctx).GetGlyphHeight(&dc, symbol);
  }
  int StemX(int column) {
    const BYTE* stem = Rec(StemOf(column));
    return RdS(stem, rec::kBox) + StaveRecord::GetHalfWidth(stem);
  }
};

TEST_F(GlyphBoxTest, GraceFlagsMoveLeftUnderADownStem) {
  // Space 20. Under a down stem the small flags 90, 125 and 127 move left by 1/4, 1/2 and 1/2 of a space; the
  // up forms stand at the stem bar, right of the head.
  struct Case {
    int code, stem, glyph, shift;
  };
  for (const Case c : {Case{5, 0x04, 90, 5}, Case{6, 0x04, 125, 10}, Case{7, 0x04, 127, 10}, Case{5, 0x08, 89, 0},
                       Case{6, 0x08, 124, 0}, Case{7, 0x08, 126, 0}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " glyph " << c.glyph);
    TearDown();
    SetUp();
    UseLowerStave();
    const int col = AddNote(300, 132, c.code, c.stem | 0x01);
    ASSERT_GT(col, 0);
    std::memcpy(Rec(col), "grcn", 4);
    ASSERT_EQ(obj->LayoutChordColumn(col, 1), col);
    const std::vector<RECT> flags = Boxes(c.glyph);
    ASSERT_EQ(flags.size(), 1u);
    // The stem bar stands at the stem x under a down stem, one small head further right over an up stem.
    SIZE head;
    {
      CStaveDrawContext ctx = Context();
      auto image = std::make_shared<platform::gdi::RasterImage>(8, 8);
      CDC dc;
      dc.AttachImage(image);
      CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
      CGlyphMetrics(&ctx).GetGlyphSize(&head, &dc, 88);
    }
    const int bar = StemX(col) + (c.stem == 0x08 ? head.cx : 0);
    EXPECT_EQ(flags[0].left, bar - c.shift);
  }
}

TEST_F(GlyphBoxTest, RestsSnapInsideTheStaveAndKeepTheirPlaceOutside) {
  // h 80, space 20, line width 3: a whole rest whose top lies between 10 and 30 hangs from the second line; a half
  // rest whose top lies between 20 and 40 sits on the middle line; elsewhere both are drawn where their box lies.
  struct Case {
    int code, glyph, top, drawn;  // drawn -1: on the middle line
  };
  for (const Case c : {Case{2, 44, 15, 20}, Case{2, 44, 30, 20}, Case{2, 44, 40, 40}, Case{2, 44, -60, -60},
                       Case{3, 45, 25, -1}, Case{3, 45, 40, -1}, Case{3, 45, 50, 50}, Case{3, 45, -60, -60}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " top " << c.top);
    TearDown();
    SetUp();
    UseLowerStave();
    const int col = AddNote(300, 0, c.code, 0);
    ASSERT_GT(col, 0);
    obj->LayoutChordColumn(col, 1);
    // Dragged there after the layout.
    BYTE* stem = Rec(StemOf(col));
    const int height = RdS(stem, rec::kBox + 6) - RdS(stem, rec::kBox + 2);
    WrW(stem, rec::kBox + 2, c.top);
    WrW(stem, rec::kBox + 6, c.top + height);
    const std::vector<RECT> rests = Boxes(c.glyph);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_EQ(rests[0].top, c.drawn == -1 ? 3 + 40 - GlyphHeight(45) : c.drawn);
  }
}

TEST_F(GlyphBoxTest, AMultiMeasureRestShowsItsCountOverItsBar) {
  UseLowerStave();
  const int col = AddNote(300, 0, 128 + 12, 0);
  ASSERT_GT(col, 0);
  obj->LayoutChordColumn(col, 1);
  const RECT box = Box(StemOf(col));
  EXPECT_EQ(box.top, -40);
  CStaveDrawContext ctx = Context();
  EXPECT_EQ(box.bottom, (CGlyphMetrics(&ctx).GetBoxHeight(91, FALSE) + 80) / 2);
  platform::gdi::TextOutRecorder rec;
  RenderPage(100);
  // The score model enters a multi-measure rest into every stave of the system; this stave's is the lower one.
  std::vector<platform::gdi::TextOutCall> count;
  for (const auto& c : rec.WithText("12"))
    if (c.point.y >= StaveTop() - 60) count.push_back(c);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0].align, static_cast<UINT>(TA_CENTER | TA_TOP));
  EXPECT_EQ(count[0].point.x, StaveLeft() + (box.left + box.right) / 2);
  EXPECT_EQ(count[0].point.y, StaveTop() + box.top);
  // The bar glyph centred on the stave's middle: (lw + 4 space - its height) / 2.
  std::vector<RECT> bar;
  for (const RECT& b : Boxes(91))
    if (b.top >= -60) bar.push_back(b);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].top, (3 + 80 - GlyphHeight(91)) / 2);
  EXPECT_EQ(bar[0].left, box.left);
}

TEST_F(GlyphBoxTest, TremoloStrokesStandAThirdOfASpaceInsideTheStemEnd) {
  for (int strokes = 1; strokes <= 4; ++strokes)
    for (int dir : {0x04, 0x08}) {
      SCOPED_TRACE(testing::Message() << strokes << " strokes, stem " << dir);
      TearDown();
      SetUp();
      UseLowerStave();
      const int col = AddNote(300, 132, 4, dir);
      ASSERT_GT(col, 0);
      Rec(StemOf(col))[26] = static_cast<BYTE>(strokes);
      obj->LayoutChordColumn(col, 1);
      const RECT stem = Box(StemOf(col));
      const int g = 73 + strokes, gh = GlyphHeight(g);
      const std::vector<RECT> marks = Boxes(g);
      ASSERT_EQ(marks.size(), 1u);
      const int top = dir == 0x04 ? stem.bottom - 20 / 3 - gh : stem.top + 20 / 3;
      EXPECT_NEAR(marks[0].top, top, 1);
      // Centred on the stem bar.
      const std::vector<RECT> heads = Boxes(13);
      ASSERT_EQ(heads.size(), 1u);
      const int bar = dir == 0x04 ? StemX(col) : StemX(col) + (heads[0].right - heads[0].left);
      EXPECT_NEAR((marks[0].left + marks[0].right) / 2, bar, 1);
    }
}

}  // namespace
}  // namespace notation_test

namespace notation_test {
namespace {

TEST_F(ChordDrawTest, EditShapeMarksTheDraggableEndsWithSquares) {
  // Drawn with shapes edited and without: the pixels that change are the 6 x 6 squares at the points the shape
  // editor drags, and every square shows. A square bracket has none.
  enum Kind { kBeam, kTrill, kHairpin, kRoundTuplet, kSquareTuplet };
  for (Kind kind : {kBeam, kTrill, kHairpin, kRoundTuplet, kSquareTuplet}) {
    SCOPED_TRACE(testing::Message() << "kind " << kind);
    TearDown();
    SetUp();
    UseLowerStave();
    const int L = StaveLeft(), T = StaveTop();
    CStaveDrawContext ctx = Context();
    std::vector<POINT> ends;
    if (kind == kBeam) {
      AddNote(300, 128, 5, 0x0A, 0x10);
      AddNote(400, 130, 5, 0x0A, 0x01);
      const int beam = MakeBeamGroup({300, 400}, 5);
      ASSERT_GT(beam, 0);
      LayOutAll();
      RECT line;
      ASSERT_NE(obj->GetBeamBox(0, beam, &line, &ctx, TRUE, FALSE), -1);
      ends = {POINT{L + line.left, T + line.top}, POINT{L + line.right, T + line.bottom}};
    } else if (kind == kTrill) {
      const int at = Insert(100, REC_TRIL);
      StaveRecord::SetBox(Rec(at), 100, -40, 100, -40);
      Rec(at)[18] = 1;
      obj->LayoutTrill(static_cast<DWORD>(at));
      const RECT b = Box(at);
      ends = {POINT{L + b.right, T + b.bottom}, POINT{L + b.left, T + b.top}};
    } else if (kind == kHairpin) {
      const int at = Insert(300, REC_DYNA);
      StaveRecord::SetBox(Rec(at), 300, 100, 500, 140);
      Rec(at)[18] = 1;
      ends = {POINT{L + 500, T + 100}, POINT{L + 300, T + 120}, POINT{L + 500, T + 140}};
    } else {
      for (int i = 0; i < 3; ++i) AddNote(300 + 100 * i, 132, 5, 0x04 | 0x01);
      LayOutAll();
      const int t = MakeTuplet({0, 1, 2}, 3, 2);
      ASSERT_EQ(obj->LayoutTupletBracket(t), t);
      Host().SetNotationOptions(kind == kRoundTuplet ? 1 : 2);
      const RECT b = Box(t);
      const int n = CGlyphMetrics(&ctx).GetBoxHeight(78, TRUE), c = ctx.nDevSpace;
      ASSERT_EQ(Rec(t)[19] & 0x20, 0);
      if (kind == kRoundTuplet) ends = {POINT{L + b.left, T + b.top + n + c / 2}, POINT{L + b.right, T + b.bottom - c}};
    }
    auto plain = RenderPage(100);
    obj->m_nShapeEditState = 1;
    auto edited = RenderPage(100);
    obj->m_nShapeEditState = 0;
    std::vector<int> shown(ends.size(), 0);
    int stray = 0;
    for (int y = 0; y < plain->Height(); ++y)
      for (int x = 0; x < plain->Width(); ++x) {
        if (plain->Get(x, y) == edited->Get(x, y)) continue;
        bool inside = false;
        for (std::size_t k = 0; k < ends.size(); ++k)
          if (x >= ends[k].x - 3 && x < ends[k].x + 3 && y >= ends[k].y - 3 && y < ends[k].y + 3) {
            ++shown[k];
            inside = true;
          }
        stray += !inside;
      }
    EXPECT_EQ(stray, 0);
    for (std::size_t k = 0; k < ends.size(); ++k)
      EXPECT_GT(shown[k], 0) << "square " << k << " at " << ends[k].x << "," << ends[k].y;
  }
}

TEST_F(ChordDrawTest, ARoundBracketIsSixPageUnitsThickAtEveryZoom) {
  UseLowerStave();
  // Below the stave, stems up: nothing else is drawn where the band is measured.
  for (int i = 0; i < 3; ++i) AddNote(300 + 100 * i, 132, 5, 0x08 | 0x01);
  LayOutAll();
  const int t = MakeTuplet({0, 1, 2}, 3, 2, true);
  ASSERT_EQ(obj->LayoutTupletBracket(t), t);
  Host().SetNotationOptions(1);
  const RECT b = Box(t);
  for (int percent : {50, 100, 200, 300}) {
    SCOPED_TRACE(testing::Message() << percent << " %");
    auto image = RenderPage(percent);
    CZoomRatio zoom(percent, 100);
    // 42 % of the way along, where the band has its full width and the number is not yet: the one run of ink
    // across the band.
    const int x = zoom.Scale(StaveLeft() + b.left + (b.right - b.left) * 42 / 100);
    std::vector<int> runs;
    int length = 0;
    for (int y = zoom.Scale(StaveTop() + b.top) - 2; y <= zoom.Scale(StaveTop() + b.bottom + 40); ++y) {
      if (image->Get(x, y) != 0x00FFFFFF) {
        ++length;
      } else if (length) {
        runs.push_back(length);
        length = 0;
      }
    }
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0], zoom.Scale(6), 1);
  }
}

}  // namespace
}  // namespace notation_test
