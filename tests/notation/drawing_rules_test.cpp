/*
 * Checks how stave records are shown, coloured, measured and drawn under the different editing
 * modes. A test writes bytes, boxes and flags straight into the record stream of a small score in
 * memory, sets modes and colours on the shared test host, and then calls the score object. Results
 * are read from return values, from recorded text calls or from the pixels of an in-memory image.
 * Host settings, and the stave a row was sent to with Go, stay in force until changed, so within
 * one test the later expectations build on the earlier steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "notation/column_tables.h"
#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/clock/clock.h"
#include "platform/gdi/text_observer.h"
#include "score/multi_line_text.h"
#include "score/score_services.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/text_font.h"
#include "tests/notation/notation_fixture.h"

namespace {

// The horizontal extent of some drawn pixels. It starts inverted, so the first pixel sets both
// bounds through min and max. With no ink at all, left stays at 1048576 and a comparison with an
// expected edge fails instead of passing by chance.
struct Ink {
  int left = 1 << 20, right = -1;
};

using notation_test::Host;
using notation_test::NotationTest;

// Gives each test a score with two staves, each 80 high. Row 0 starts on the first one, which ends
// at 80; the second begins at 120 and is reached with Go and a last argument of 1.
class RulesTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    BuildScore(1, 1, 1, 2, 80);
  }
};

TEST_F(RulesTest, VisibilityTruthTable) {
  struct Case {
    bool hidden, marked, hiddenMode, printing, shown;
  };
  // An unhidden record is shown whatever the other three flags say. A hidden one appears on screen
  // if it is marked or if hidden-symbol mode is on, but printing overrides both, as the last row
  // shows.
  const Case cases[] = {
      {false, false, false, false, true}, {false, true, true, true, true},  {true, false, false, false, false},
      {true, true, false, false, true},   {true, false, true, false, true}, {true, true, true, true, false},
  };
  CDC dc;
  dc.CreateMeasuringDC();
  for (const Case& c : cases) {
    Host().toolMode = c.hiddenMode ? TOOL_HIDDEN_SYMBOLS : 0;
    dc.SetPrinting(c.printing);
    const BYTE flags = static_cast<BYTE>((c.hidden ? rec::kHidden : 0) | (c.marked ? rec::kMarked : 0));
    EXPECT_EQ(obj->IsSymbolVisible(&dc, flags), c.shown) << c.hidden << c.marked << c.hiddenMode << c.printing;
  }
}

TEST_F(RulesTest, ColourPrecedence) {
  const int off = Insert(300, REC_CLEF);
  BYTE* r = Rec(off);
  Host().SetColour(3, RGB(1, 2, 3));
  Host().SetColour(4, RGB(9, 9, 9));
  Host().SetColour(14, RGB(7, 7, 7));
  struct Case {
    bool hidden, marked, hiddenMode, editShape, inactive, controller;
    int row;
    COLORREF want;
  };
  // The table has to be read downwards: each of the later rows adds the condition that should beat
  // an earlier one. Row 3 stands apart, because there even a marked symbol under the controller
  // keeps the plain symbol colour.
  const Case cases[] = {
      {false, false, false, false, false, false, 0, RGB(1, 2, 3)},
      {true, false, true, false, false, false, 0, RGB(7, 7, 7)},  // hidden in hidden-symbol mode
      {false, false, false, true, false, false, 0, 0x466AB5},     // shape-editable in edit-shape mode
      {false, false, false, true, true, false, 0, 0xC0C0C0},      // an inactive stave is grey over that
      {false, true, false, false, true, false, 0, 0xFF00FF},      // marked beats grey
      {false, true, false, false, false, true, 0, RGB(9, 9, 9)},  // the controller beats magenta
      {false, true, false, false, false, true, 3, RGB(1, 2, 3)},  // row 3 draws in the symbol colour
  };
  for (const Case& c : cases) {
    StaveRecord::SetHidden(r, c.hidden);
    StaveRecord::SetMarked(r, c.marked);
    Host().toolMode = (c.hiddenMode ? TOOL_HIDDEN_SYMBOLS : 0) | (c.editShape ? TOOL_EDIT_SHAPE : 0);
    Host().SetDisplay(c.inactive ? view_settings::kShowActiveStaff : 0);
    // The two values differ only in the low digit: 0x12 makes a marked symbol take colour 4, while
    // 0x10 leaves it magenta.
    Host().view[view_settings::kController] = c.controller ? 0x12 : 0x10;
    if (c.row == 3) Go(3, 0, 0, 0, 0);
    CStaveDrawContext ctx = Context();
    if (c.inactive) ctx.bCurrentStave = 0;
    EXPECT_EQ(obj->GetSymbolColour(c.row, off, &ctx), c.want) << "case " << (&c - cases);
  }
  // A marked system is magenta too.
  StaveRecord::SetMarked(r, false);
  Host().toolMode = 0;
  Host().SetDisplay(0);
  Host().view[view_settings::kController] = 0x10;
  // The record's own mark was cleared just above, so the magenta expected here can come only from
  // bit 0x80 in the flags of the system.
  RowSystem(score, 0)[syb::kFlags] |= 0x80;
  CStaveDrawContext ctx = Context();
  EXPECT_EQ(obj->GetSymbolColour(0, off, &ctx), 0xFF00FFu);
}

// Voices 0 to 3 use colours 16 to 19, and other voice numbers wrap round. Voice 4 gives 16 again.
// Voice -1 has to give 19, whereas C++'s % operator yields -1 for -1 % 4 and would pick entry 15.
TEST_F(RulesTest, VoiceColoursUseATrueModulo) {
  Host().SetDisplay(1);
  for (int v = 0; v < 4; ++v) Host().SetColour(16 + v, RGB(static_cast<BYTE>(v + 1), 0, 0));
  EXPECT_EQ(obj->GetVoiceColour(0, 0, 5, -1), RGB(1, 0, 0));
  EXPECT_EQ(obj->GetVoiceColour(0, 3, 5, -1), RGB(4, 0, 0));
  EXPECT_EQ(obj->GetVoiceColour(0, 4, 5, -1), RGB(1, 0, 0));
  EXPECT_EQ(obj->GetVoiceColour(0, -1, 5, -1), RGB(4, 0, 0));  // counts from the end
  // By part: the instrument of the voice in the stave entry, or the one given.
  Host().SetDisplay(2);
  CInstrumentList* instruments = GetInstrumentList(score);
  instruments->wCount = 3;
  instruments->entries[2].SetColour(RGB(0, 0, 42));
  instruments->entries[1].SetColour(RGB(0, 0, 21));
  // Voice 1 of the first stave belongs to instrument 2, so the colour is 42 when the last argument
  // is -1. Passing 1 as the last argument bypasses this entry and gives the colour 21 of
  // instrument 1.
  GetEffectiveStaveList(score, 0)->entries[0].bVoices[1] = 2;
  EXPECT_EQ(obj->GetVoiceColour(0, 1, 5, -1), RGB(0, 0, 42));
  EXPECT_EQ(obj->GetVoiceColour(0, 1, 5, 1), RGB(0, 0, 21));
  Host().SetDisplay(0);
  // With neither colour scheme switched on, the method hands back the default colour passed as its
  // third argument, here 5.
  EXPECT_EQ(obj->GetVoiceColour(0, 1, 5, -1), 5u);
  // A hidden stem in hidden-symbol mode starts from its voice's hidden colour.
  Host().SetDisplay(1);
  Host().toolMode = TOOL_HIDDEN_SYMBOLS;
  Host().SetColour(21, RGB(0, 99, 0));
  const int stem = Insert(400, REC_STEM);
  // Byte 19 of the stem holds its voice, here 1, and the colour expected for it when hidden is
  // entry 21, not entry 17, which voice 1 uses when it is visible.
  Rec(stem)[19] = 1;
  StaveRecord::SetHidden(Rec(stem), true);
  CStaveDrawContext ctx = Context();
  EXPECT_EQ(obj->GetChordItemColour(0, stem, &ctx), RGB(0, 99, 0));
}

TEST_F(RulesTest, InsertedStemDirectionTable) {
  // Key state is global to the simulated platform. The destructor releases the keys when the test
  // ends, even after a failed check, so that no later test sees the right button held down.
  struct Keys {
    void Set(int vk, bool down) { platform::clock::SetKeyDown(vk, down); }
    ~Keys() { platform::clock::ReleaseAllKeys(); }
  } keys;
  CStaveDrawContext ctx = Context();
  ctx.nTop = 0;  // h 80
  struct Case {
    int y;
    bool right;
    DWORD mode;
    bool down;
  };
  // With the stave's top at 0 and a height of 80, a click at y 45 or above it on the page gives a
  // stem down, and one at 46 or below gives a stem up. The right button and mode bit 1 each
  // reverse that, and together they cancel out: y 50 is up, down with either one, and up again
  // with both.
  const Case cases[] = {{40, false, 0, true},  {45, false, 0, true},  {46, false, 0, false},
                        {50, false, 0, false}, {-30, false, 0, true}, {40, true, 0, false},
                        {50, true, 0, true},   {50, false, 1, true},  {50, true, 1, false}};
  for (const Case& c : cases) {
    keys.Set(VK_RBUTTON, c.right);
    Host().toolMode = c.mode;
    EXPECT_EQ(obj->IsInsertStemDown(&ctx, c.y), c.down) << "y " << c.y << " right " << c.right;
  }
  // On a flagged stave only the right button gives a stem down.
  ctx.bStaveFlag = 1;
  Host().toolMode = 0;
  keys.Set(VK_RBUTTON, false);
  // On a plain stave y 10 would give a stem down, since it lies above the limit of 45. The FALSE
  // here shows that the position no longer counts once the flag is set.
  EXPECT_FALSE(obj->IsInsertStemDown(&ctx, 10));
  keys.Set(VK_RBUTTON, true);
  EXPECT_TRUE(obj->IsInsertStemDown(&ctx, 70));
}

TEST_F(RulesTest, ClickToolKinds) {
  struct Case {
    DWORD mode;
    int command, kind;
  };
  // Mode bits take precedence over the command. Command 16400 gives 32 under 0x400, 17 under 0x100
  // and 0 with no mode, while 16436 gives 15 by itself but 0 under 0x40. A new tool mode therefore
  // needs a row with a command that would otherwise have a kind of its own.
  const Case cases[] = {{0x400, 16400, 32}, {0x4400, 16400, 32}, {0x40, 16436, 0}, {0x100, 16400, 17},
                        {0x10, 16440, 0},   {0x08, 16440, 9},    {0, 16534, 9},    {0, 16500, 15},
                        {0, 16436, 15},     {0, 16546, 15},      {0, 16526, 15},   {0, 16400, 0}};
  for (const Case& c : cases) {
    Host().toolMode = c.mode;
    EXPECT_EQ(obj->GetClickToolKind(c.command), c.kind) << std::hex << c.mode << std::dec << " " << c.command;
  }
}

TEST_F(RulesTest, RecordHelpers) {
  BYTE buffer[] = "ABCDEF";
  // The first two bytes go behind the next four, so AB CDEF becomes CDEFAB. A first length of zero
  // is refused and leaves the buffer as it was.
  EXPECT_TRUE(RotateBytes(buffer, 2, 4));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "CDEFAB");
  EXPECT_FALSE(RotateBytes(buffer, 0, 4));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "CDEFAB");

  CStaveDrawContext ctx = Context();
  BYTE stem[28] = {'s', 't', 'e', 'm', 28};
  BYTE note[18] = {'n', 'o', 't', '~', 18};
  StaveRecord::SetBox(stem, 200, 0, 204, 60);
  StaveRecord::SetHalfWidth(stem, 2);
  // Each step is worth 10 units, half a stave space, counted down from step 136 at the top line:
  // 131 gives (136 - 131) * 10 = 50, and 128 gives 80, the bottom line. The x is the stem's
  // middle, 202, less half the head's width.
  for (const auto& [step, y] : {std::pair{136, 0}, std::pair{131, 50}, std::pair{128, 80}}) {
    note[9] = static_cast<BYTE>(step);
    POINT p;
    StaveRecord::GetNoteHeadPos(note, &p, stem, &ctx);
    EXPECT_EQ(p.y, y) << step;
    EXPECT_EQ(p.x, 202 - 12) << step;  // a black head is 24 wide
  }
  stem[18] = 0x08;  // stem right of the heads
  note[10] = 0x80;  // head on the other side
  POINT p;
  StaveRecord::GetNoteHeadPos(note, &p, stem, &ctx);
  // With both bits set, the same stem gives x 234, against 190 in the loop above.
  EXPECT_EQ(p.x, 202 + 24 - 12 + 20);
  // The score model reaches the same point through its layout table.
  EXPECT_EQ(ScoreLayout().GetNoteHeadPos(note, stem, 80, 4).x, p.x);

  BYTE tupl[30] = {'t', 'u', 'p', 'l', 30};
  // The ratios 3:2, 2:3 and 6:4 count as ordinary, while 3:4 and 7:4 are custom. The order of the
  // two numbers matters, so 2:3 has to be tested as well as 3:2.
  for (const auto& [a, b, custom] : {std::tuple{3, 2, false}, std::tuple{2, 3, false}, std::tuple{3, 4, true},
                                     std::tuple{6, 4, false}, std::tuple{7, 4, true}}) {
    tupl[24] = static_cast<BYTE>(a);
    tupl[25] = static_cast<BYTE>(b);
    EXPECT_EQ(StaveRecord::IsCustomTupletRatio(tupl), custom) << a << ":" << b;
  }
  // This rectangle shares just the corner point (204, 60) with the stem's box. It must count as a
  // hit, unlike with the Windows IntersectRect, which treats rectangles that merely touch as not
  // overlapping.
  const RECT touching{204, 60, 300, 300};
  EXPECT_TRUE(StaveRecord::IntersectsBox(stem, touching));
  EXPECT_FALSE(StaveRecord::IntersectsBox(note, touching));
}

TEST_F(RulesTest, ColumnTables) {
  // The key column ends with a zero and the list of columns with a null pointer, so zero cannot
  // serve as a key. The lookup writes one value for each column after the keys, and out must have
  // room for that many.
  static const SHORT keys[] = {5, 7, 9, 0};
  static const SHORT a[] = {50, 70, 90, 0};
  static const SHORT b[] = {-5, -7, -9, 0};
  static const SHORT* const table[] = {keys, a, b, nullptr};
  int out[2] = {};
  EXPECT_EQ(LookupColumnTable(7, table, out), 1);
  EXPECT_EQ(out[0], 70);
  EXPECT_EQ(out[1], -7);
  // The result 0 is also the row of key 5, so a caller cannot tell a missing key from the first
  // one by the return value. FindInColumn can tell them apart, because it returns -1.
  EXPECT_EQ(LookupColumnTable(8, table, out), 0);  // a missing key takes row 0
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(FindInColumn(9, keys), 2);
  EXPECT_EQ(FindInColumn(8, keys), -1);
}

TEST_F(RulesTest, TheLayoutBoxOutlineTwiceRestoresThePixels) {
  auto image = std::make_shared<platform::gdi::RasterImage>(200, 200);
  CDC dc;
  dc.AttachImage(image);
  dc.FillSolidRect(CRect(30, 30, 90, 90), RGB(10, 200, 30));
  const platform::gdi::RasterImage before = *image;
  CPen pen(PS_SOLID, 0, 0);
  dc.SelectObject(&pen);
  // R2_NOT inverts what is already on the image and ignores the pen's colour, so a second outline
  // over the same pixels undoes the first. This holds only as long as DrawLayoutBox draws in the
  // mode its caller selected.
  dc.SetROP2(R2_NOT);
  const RECT box{20, 20, 120, 120};
  obj->DrawLayoutBox(&dc, box, 0);
  EXPECT_EQ(*image, before) << "off without object frames";
  Host().SetDisplay(view_settings::kObjectFrames);
  obj->DrawLayoutBox(&dc, box, 0);
  EXPECT_NE(*image, before);
  obj->DrawLayoutBox(&dc, box, 0);
  EXPECT_EQ(*image, before) << platform::gdi::DescribeDifference(*image, before);
}

TEST_F(RulesTest, FontScalingToThePage) {
  LOGFONT style{};
  style.lfHeight = -16;
  style.lfWidth = 10;
  LOGFONT out;
  CDC dc;
  dc.CreateMeasuringDC();
  // The height is carried from 96 to 300 units per inch: 16 * 300 / 96 = 50. The sign stays
  // negative, which in a LOGFONT asks for character height instead of cell height.
  EXPECT_EQ(obj->ScaleFontToDevice(&out, &style, 0, &dc, nullptr)->lfHeight, -50);
  CZoomRatio half(1, 2);
  obj->ScaleFontToDevice(&out, &style, 0, &dc, &half);
  EXPECT_EQ(out.lfHeight, -24);
  EXPECT_EQ(out.lfWidth, 5);
  dc.SetPrinting(true);
  EXPECT_EQ(obj->ScaleFontToDevice(&out, &style, 0, &dc, nullptr)->lfHeight, -50);
  // A LOGFONT height of 0 would make GDI choose a default size, so the scaled height is held at
  // one unit at least.
  style.lfHeight = 0;
  EXPECT_EQ(obj->ScaleFontToDevice(&out, &style, 0, &dc, nullptr)->lfHeight, -1);
  // Without a page format anywhere the page is taken at 300 dpi.
  style.lfHeight = -32;
  // The effective page format may come from the root, the score part or the page, so each of the
  // three is cleared, and the assertion makes sure that no format is found before the fallback is
  // measured: 32 * 300 / 96 = 100.
  std::memset(ScoreRootBytes(score) + root::kPageFormat, 0, sizeof(ST_PAGE));
  Go(3, 0, 0, 0, 0);
  std::memset(RowScorePart(score, 3) + spb::kPageFormat, 0, sizeof(ST_PAGE));
  std::memset(RowPage(score, 3) + pgb::kPageFormat, 0, sizeof(ST_PAGE));
  ASSERT_EQ(GetEffectivePageFormat(score, 0), nullptr);
  EXPECT_EQ(obj->ScaleFontToDevice(&out, &style, 0, &dc, nullptr)->lfHeight, -100);
}

// Adds the means to fill a stave with chord columns and to draw its records in one go. Tests
// compare the order and the content of the text calls, which is far less brittle than comparing
// pixels.
class StaveDrawTest : public RulesTest {
 protected:
  // Inserts a column 30 wide over the full stave height. A null lyric leaves it without text. The
  // offset returned is a byte position in the stream, so inserting a record further left later on
  // makes it stale.
  int Column(int x, const char* lyric) {
    const int off = Insert(x, REC_VRTE);
    StaveRecord::SetBox(Rec(off), x, 0, x + 30, 80);
    CChordColumnRef column(obj.get(), 0, off);
    if (lyric) column.SetLyric(lyric);
    return off;
  }
  // Draws the stave that row 0 points at and returns the text calls in drawing order. A caller's
  // own device context replaces the default one, which is how a test draws as a printer. The
  // drawing context is built afresh for each call.
  std::vector<platform::gdi::TextOutCall> Draw(CDC* dc = nullptr) {
    auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
    CDC own;
    own.AttachImage(image);
    if (!dc) dc = &own;
    CStaveDrawContext ctx = Context();
    platform::gdi::TextOutRecorder rec;
    EXPECT_TRUE(obj->DrawStaveSymbols(0, dc, &ctx));
    return rec.calls;
  }
  static std::vector<std::string> Texts(const std::vector<platform::gdi::TextOutCall>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.text);
    return out;
  }
};

// A line of a lyric: marker, kind, text.
std::string Line(int kind, const char* text) { return std::string("\x04") + static_cast<char>(kind) + text; }

TEST_F(StaveDrawTest, StepDrawingStopsWhenTheUserCancels) {
  for (int x : {300, 500, 700}) {
    const int off = Insert(x, REC_CLEF);
    Rec(off)[16] = 1;
    obj->LayoutClef(off, x, 0);
  }
  Host().appFlags = APP_STEP_DRAWING;
  // Steps count from 0, so the dialogs for the first and second clef appear and the second one is
  // cancelled. Cancelling clears the step-drawing flag, and the third clef comes without a dialog.
  Host().cancelAtStep = 1;
  Draw();
  EXPECT_EQ(Host().stepDialogs, (std::vector<std::string>{"clef", "clef"}));
  EXPECT_EQ(Host().appFlags & APP_STEP_DRAWING, 0u);
  // Three clefs drawn all the same.
}

TEST_F(StaveDrawTest, BeamsAndNotesComeInAFirstPassBeforeEveryOtherRecord) {
  const int clef = Insert(100, REC_CLEF);
  Rec(clef)[16] = 1;
  obj->LayoutClef(clef, 100, 0);
  const int beam = Insert(600, REC_BEAM);
  StaveRecord::SetBox(Rec(beam), 600, 10, 700, 30);
  const int dyn = Insert(900, REC_DYNS);
  Rec(dyn)[16] = 3;
  StaveRecord::SetBox(Rec(dyn), 900, 90, 900, 90);
  obj->LayoutDynamic(dyn);
  Host().appFlags = APP_STEP_DRAWING;
  Draw();
  // In the stream the clef at 100 stands before the beam at 600, so the beam can come first only
  // because of the separate pass. The clef and the dynamic then follow in stream order.
  EXPECT_EQ(Host().stepDialogs, (std::vector<std::string>{"beam", "clef", "dyns"}));
  EXPECT_EQ(Host().appFlags, APP_STEP_DRAWING);
}

TEST_F(StaveDrawTest, HiddenRecordsAreSkippedAndTagsWithoutARoutineDrawNothing) {
  const int clef = Insert(300, REC_CLEF);
  Rec(clef)[16] = 1;
  obj->LayoutClef(clef, 300, 0);
  Insert(600, REC_STDR);
  EXPECT_EQ(Draw().size(), 1u);
  StaveRecord::SetHidden(Rec(clef), true);
  EXPECT_TRUE(Draw().empty());
  Host().toolMode = TOOL_HIDDEN_SYMBOLS;
  EXPECT_EQ(Draw().size(), 1u);
  auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
  CDC printer;
  printer.AttachImage(image);
  // Hidden-symbol mode is still on from the step before, so it is the printing flag alone that
  // suppresses the hidden clef here.
  printer.SetPrinting(true);
  EXPECT_TRUE(Draw(&printer).empty());
}

TEST_F(StaveDrawTest, LyricConnectors) {
  // A two-syllable word: one hyphen between "Hal " and "lo ".
  Go(0, 0, 0, 0, 1);
  // Kind 14 marks a syllable that the word continues after, and it brings the hyphen. Kind 13 ends
  // the word, so nothing is drawn after "lo".
  Column(300, Line(14, "Hal").c_str());
  Column(600, Line(13, "lo").c_str());
  auto calls = Draw();
  EXPECT_EQ(Texts(calls), (std::vector<std::string>{"Hal ", "-", "lo "}));
  ASSERT_EQ(calls.size(), 3u);
  // The stave has no stave below and no fixed line: 20 below its bottom.
  EXPECT_EQ(calls[0].point.y, GetStaveRect(score, 0)->bottom + 20);
  EXPECT_GT(calls[1].point.x, calls[0].point.x);
  EXPECT_LT(calls[1].point.x, calls[2].point.x);
  // Above another stave the lines are centred in the gap.
  Go(0, 0, 0, 0, 0);
  Column(300, Line(13, "a").c_str());
  calls = Draw();
  ASSERT_EQ(calls.size(), 1u);
  // The first stave ends at 80 and the second begins at 120, so the middle of the gap is at 100.
  // The text may lie less than one font height away from it; a font height of 0 would make the
  // check fail.
  const int gap = 120 - 80, h = calls[0].font.lfHeight ? std::abs(calls[0].font.lfHeight) : 0;
  EXPECT_LT(std::abs(calls[0].point.y - (80 + gap / 2)), h);
}

TEST_F(StaveDrawTest, AHyphenAtTheStaveEndAndVersesPastTheFourth) {
  std::string six;
  for (int i = 0; i < 6; ++i) six += Line(14, ("v" + std::to_string(i)).c_str());
  Column(300, six.c_str());
  const auto calls = Draw();
  // Four verses drawn, each with its hyphen after it; the fifth and sixth line have no verse.
  EXPECT_EQ(Texts(calls), (std::vector<std::string>{"v0 ", "v1 ", "v2 ", "v3 ", "-", "-", "-", "-"}));
  // The count stops at four as well, although the column holds six lines, so the spacing of the
  // verses and the drawing agree.
  EXPECT_EQ(obj->GetLyricVerseCount(0), 4);
}

TEST_F(StaveDrawTest, VerseCountIsTheLargestAtLeastOne) {
  EXPECT_EQ(obj->GetLyricVerseCount(0), 1);
  Column(300, Line(13, "a").c_str());
  Column(500, (Line(13, "a") + Line(13, "b") + Line(13, "c")).c_str());
  Column(700, (Line(13, "a") + Line(13, "b")).c_str());
  // The columns hold one, three and two verses. The largest is expected, neither the sum of 6 nor
  // the 2 of the last column.
  EXPECT_EQ(obj->GetLyricVerseCount(0), 3);
}

TEST_F(StaveDrawTest, DashesNeedAMeasurableFont) {
  auto image = std::make_shared<platform::gdi::RasterImage>(400, 100);
  CDC dc;
  dc.AttachImage(image);
  CFont tiny;
  LOGFONT lf{};
  lf.lfHeight = -1;
  std::strcpy(lf.lfFaceName, "Times New Roman");
  tiny.CreateFontIndirect(&lf);
  dc.SelectObject(&tiny);
  const platform::gdi::RasterImage before = *image;
  // A one-pixel font measures "-" and blanks as nothing: no dashes, and no division by nothing.
  ASSERT_EQ(dc.GetTextExtent("-", 1).cx + 2 * dc.GetTextExtent("  ", 2).cx, 0);
  obj->DrawLyricDashes(&dc, 10, 300, 50, TRUE);
  obj->DrawLyricDashes(&dc, 10, 300, 50, FALSE);
  EXPECT_EQ(*image, before);
  CFont normal;
  // Changing nothing but the height shows that the missing dashes above were due to the font's
  // measurements and not to the arguments, which stay the same.
  lf.lfHeight = -20;
  normal.CreateFontIndirect(&lf);
  dc.SelectObject(&normal);
  obj->DrawLyricDashes(&dc, 10, 300, 50, TRUE);
  EXPECT_NE(*image, before);
}

TEST_F(StaveDrawTest, ThePedalBracketNotchesAtItsMiddleMember) {
  CPedalGroup group(obj.get(), 0);
  CShortRect* stave = GetStaveRect(score, 0);
  const RECT page{stave->left + 300, stave->top + 100, stave->left + 900, stave->top + 140};
  ASSERT_GE(group.Create(page, 16), 0);
  // The points are in page coordinates, so the stave's left and top are added to each. This one
  // lies halfway between the bracket's ends at 300 and 900.
  ASSERT_GE(group.AddChangePoint(POINT{stave->left + 600, stave->top + 120}), 0);
  auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
  CDC dc;
  dc.AttachImage(image);
  CStaveDrawContext ctx = Context();
  int start = -1;
  for (int off = 0; off <= RdW(RowStave(score, 0), stv::kLastRecord); off += Rec(off)[rec::kSize])
    if (IsTag(Rec(off), "pedd")) start = off;
  ASSERT_GE(start, 0);
  EXPECT_TRUE(obj->DrawPedal(0, &dc, start, &ctx));
  // The notch rises half the bracket's height at the member's x.
  const int notchX = stave->left + 600, bottom = stave->top + 140;
  // The bracket is 40 high, from 100 to 140, so the notch reaches 20 above its bottom line. At the
  // same x the bottom line itself must be open, while at 450, away from the notch, it is unbroken.
  EXPECT_EQ(image->Get(notchX, bottom - 20), 0u);
  EXPECT_EQ(image->Get(notchX, bottom), 0x00FFFFFFu);
  EXPECT_EQ(image->Get(stave->left + 450, bottom), 0u);
}

TEST_F(StaveDrawTest, AnOttavaShowsItsLineAndHookARitOnlyItsWord) {
  Go(0, 0, 0, 0, 1);
  CShortRect* stave = GetStaveRect(score, 0);
  auto line = [&](const char* tag, int variant, int top) {
    CPairedSymbolGroup group(obj.get(), 0);
    const RECT page{stave->left + 300, stave->top + top, stave->left + 1300, stave->top + top + 40};
    EXPECT_GE(group.Create(tag, variant, &page), 0);
    int start = -1;
    // The last record offset is itself a valid record, hence the <=. The loop does not stop at the
    // first match: "ritt" is created twice in this test, and the group with the highest offset is
    // the one drawn.
    for (int off = 0; off <= RdW(RowStave(score, 0), stv::kLastRecord); off += Rec(off)[rec::kSize])
      if (IsTag(Rec(off), tag)) start = off;
    auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
    CDC dc;
    dc.AttachImage(image);
    CStaveDrawContext ctx = Context();
    CTextFontScope music(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    EXPECT_TRUE(obj->DrawLineWordSymbol(tag, 0, &dc, start, &ctx));
    return image;
  };
  // Above the stave: dashes along the middle of the box, and a hook down to its bottom at the right end.
  auto ottava = line("all8", 0x1000, -60);
  const int mid = stave->top - 60 + 20, right = stave->left + 1300;
  int dashes = 0;
  // Counting starts at 700, well to the right of the word, which begins at 300. The range covers
  // 590 pixels, so a solid line would give exactly 590 and any smaller count proves that there are
  // gaps.
  for (int x = stave->left + 700; x < right - 10; ++x) dashes += ottava->Get(x, mid) == 0;
  EXPECT_GT(dashes, 50);
  EXPECT_LT(dashes, 590) << "dashed, not solid";
  int hook = 0;
  for (int y = mid + 1; y < stave->top - 60 + 40; ++y) hook += ottava->Get(right, y) == 0;
  EXPECT_GT(hook, 5) << "a hook down toward the stave";
  for (int y = stave->top - 60 - 20; y < mid; ++y) EXPECT_NE(ottava->Get(right, y), 0u) << "nothing upward";
  // A rit. outside the editing modes draws its word alone; in hidden-symbol mode its line too.
  auto rit = line("ritt", 0x10, -60);
  {
    // The word's text font is put back: the music font is selected again.
    auto image = std::make_shared<platform::gdi::RasterImage>(200, 200);
    CDC dc;
    dc.AttachImage(image);
    CStaveDrawContext ctx = Context();
    CTextFontScope music(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    int start = -1;
    for (int off = 0; off <= RdW(RowStave(score, 0), stv::kLastRecord); off += Rec(off)[rec::kSize])
      if (IsTag(Rec(off), "ritt")) start = off;
    obj->DrawLineWordSymbol("ritt", 0, &dc, start, &ctx);
    LOGFONT lf{};
    dc.GetCurrentFont()->GetLogFont(&lf);
    EXPECT_STREQ(lf.lfFaceName, "Morvell");
  }
  int ink = 0;
  for (int x = stave->left + 700; x < right; ++x) ink += rit->Get(x, mid) != 0x00FFFFFF;
  EXPECT_EQ(ink, 0);
  Host().toolMode = TOOL_HIDDEN_SYMBOLS;
  rit = line("ritt", 0x10, -60);
  // This is the same stretch of pixels that was blank a moment ago, and ink still stands at 0 from
  // that check, so whatever is counted now belongs to the line.
  for (int x = stave->left + 700; x < right; ++x) ink += rit->Get(x, mid) != 0x00FFFFFF;
  EXPECT_GT(ink, 50);
}

TEST_F(RulesTest, BracketsAndBracesStandLeftOfTheirStaves) {
  CStaveList* list = GetEffectiveStaveList(score, 0);
  // A bracket over both staves, a brace on the second.
  list->entries[0].wGrouping = 0x030;
  list->entries[1].wGrouping = 0x050 | 0x600;
  auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
  CDC dc;
  dc.AttachImage(image);
  CZoomRatio one(1, 1);
  platform::gdi::TextOutRecorder rec;
  ReleaseStave(score, 0);
  obj->DrawBracketsAndBraces(0, &dc, &one);
  // Bracket hooks (codes 36 and 37) at x = L - d of the first stave, the brace "{" one space further left.
  ASSERT_EQ(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[0].text, "$");
  EXPECT_EQ(rec.calls[1].text, "%");
  EXPECT_EQ(rec.calls[2].text, "{");
  // L is the stave's left edge, d one stave space and w half the bar's width. The bar therefore
  // covers x 80 to 85, and 86 is the first column without ink.
  const int L = 100, d = 20, w = 3;
  // The bar between the hooks, 2w wide at L - d.
  EXPECT_EQ(image->Get(L - d, 60), 0u);
  EXPECT_EQ(image->Get(L - d + 2 * w - 1, 60), 0u);
  EXPECT_NE(image->Get(L - d + 2 * w, 60), 0u);
  // The brace of the bracketed stave: from L - 3d.
  const Ink brace = [&] {
    Ink k;
    // The window covers the second stave's height and x 35 to 78. It ends before the bracket's bar
    // at 80, so the bar's ink cannot be taken for the brace, whose left edge is expected near 40.
    for (int y = 120; y < 205; ++y)
      for (int x = L - 3 * d - 5; x < L - d - 1; ++x)
        if (image->Get(x, y) != 0x00FFFFFF) k.left = std::min(k.left, x), k.right = std::max(k.right, x);
    return k;
  }();
  EXPECT_NEAR(brace.left, L - 3 * d, 3);
}

TEST_F(RulesTest, TheDefaultsComeFromTheRawResources) {
  // Without the test host, the built-in defaults answer. The settings have to be reset after the
  // switch, or values from an earlier test could be read instead of the resources.
  SetNotationHostServices(nullptr);
  ResetNotationDefaultSettings();
  // The two words differ in the single bit 0x40.
  EXPECT_EQ(ViewDisplayWord(), 0x00028030u);  // the resource's 0x00028070 less the bits every start clears
  EXPECT_EQ(ViewColour(14), RGB(192, 128, 0));
  EXPECT_EQ(ViewColour(17), RGB(255, 0, 0));
  EXPECT_EQ(ControllerMode(), 0);
  EXPECT_EQ(DocOptions(), 0x13);
  EXPECT_EQ(NotationOptions(), 0x01FA);
  EXPECT_EQ(NotationHost().GetAppFlags(), 0u);
  EXPECT_EQ(NotationHost().RunStepDrawingDialog(0, "clef"), IDOK);
}

LONG g_voiceCalls = 0;
// Stands in for the converter and fails with 0xffff for an x beyond 500. A click at 300 with voice
// 2 therefore returns 42 and succeeds, while one at 900 fails.
LONG FakeSetVoice(ScoreWorkspace*, ScoreRoot*, int x, int, int voice) {
  ++g_voiceCalls;
  return x > 500 ? 0xffff : 40 + voice;
}

TEST_F(RulesTest, TheVoiceToolGoesThroughTheConverter) {
  EXPECT_FALSE(obj->SetVoiceAtPoint(300, 40, 2)) << "no converter: no voice";
  ScoreConverterServices t{};
  t.SetStemGroupVoice = FakeSetVoice;
  SetScoreConverterServices(&t);
  EXPECT_TRUE(obj->SetVoiceAtPoint(300, 40, 2));
  EXPECT_FALSE(obj->SetVoiceAtPoint(900, 40, 2));
  EXPECT_EQ(g_voiceCalls, 2);
  // The converter table is global, and the first check of this test relies on none being set, so
  // it is taken out again for the tests that follow.
  SetScoreConverterServices(nullptr);
}

TEST_F(RulesTest, TheScoreModelLaysOutThroughTheRegisteredObject) {
  const int off = Insert(300, REC_CLEF);
  Rec(off)[16] = 2;
  EXPECT_EQ(ScoreLayout().LayoutClef(score, off, 300, 0), off);
  RECT box;
  StaveRecord::GetBox(Rec(off), &box);
  EXPECT_EQ(box.right - box.left, 60);  // the F clef's 75 % of 80
  const int key = Insert(400, REC_KYSG);
  EXPECT_EQ(ScoreLayout().LayoutKeySignature(score, key, 400, 0), key);
  const int time = Insert(500, REC_TMSG);
  EXPECT_EQ(ScoreLayout().LayoutTimeSignature(score, time, 500, 0), time);
  const int tempo = Insert(600, REC_TEMK);
  EXPECT_EQ(ScoreLayout().LayoutTempoMark(score, 0, tempo, 600, TRUE), tempo);
  StaveRecord::GetBox(Rec(tempo), &box);
  EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}), (std::vector<LONG>{600, -80, 760, -20}));
  const int mark = Insert(700, REC_FING);
  Rec(mark)[16] = 3;
  EXPECT_EQ(ScoreLayout().LayoutMarkSymbol(score, "fing", mark), mark);
  StaveRecord::GetBox(Rec(mark), &box);
  EXPECT_EQ(box.right - box.left, 53);
  // Half of the width 53 is rounded down to 26.
  EXPECT_EQ(StaveRecord::GetHalfWidth(Rec(mark)), 26);
  EXPECT_EQ(ScoreLayout().LayoutMarkSymbol(score, "fing", Insert(800, REC_CLEF)), -1);
  // Another score, with no object of its own: nothing.
  UnregisterScoreObject(ws);
  // Without a registered object the layout returns 0, which differs from the -1 for a record of
  // the wrong kind just above. A caller that tests for -1 alone would take this for success.
  EXPECT_EQ(ScoreLayout().LayoutClef(score, off, 300, 0), 0);
  RegisterScoreObject(ws, obj.get());
}

// A metronome mark on a stave: the beat's note with its black box at the device box's left and bottom, then the
// bpm, all in the symbol colour over a transparent background; nothing when its box is off the device.
TEST_F(RulesTest, ATempoMarkDrawsAtItsDeviceBoxInTheSymbolColour) {
  Host().SetColour(3, RGB(1, 2, 3));
  Go(0, 0, 0, 0, 1);  // the stave at y 120, room above it for the mark
  const int off = Insert(600, REC_TEMK);
  BYTE* r = Rec(off);
  r[16] = 4;  // a quarter
  r[17] = 1;  // dotted
  WrW(r, 18, 72);
  ASSERT_EQ(obj->LayoutTempoMark(0, off, 600, TRUE), off);
  for (const int divisor : {1, 2}) {
    SCOPED_TRACE(divisor);
    CZoomRatio zoom(1, divisor);
    CStaveDrawContext ctx = Context(&zoom);
    RECT box;
    StaveRecord::GetDeviceBox(r, &box, &ctx);
    auto image = std::make_shared<platform::gdi::RasterImage>(1400, 400);
    CDC dc;
    dc.AttachImage(image);
    platform::gdi::TextOutRecorder rec;
    EXPECT_EQ(obj->DrawTempoMark(0, &dc, off, &ctx), TRUE);
    ASSERT_EQ(rec.calls.size(), 3u) << "note, dot, bpm";
    EXPECT_EQ(rec.calls[0].text, ">");
    EXPECT_EQ(rec.calls[1].text, "B");
    EXPECT_EQ(rec.calls[2].text, " = 72  ");
    for (const auto& c : rec.calls) {
      EXPECT_EQ(c.colour, RGB(1, 2, 3)) << c.text;
      EXPECT_EQ(c.bkMode, TRANSPARENT) << c.text;
    }
    int left = 1 << 20, bottom = -1, other = 0;
    for (int y = 0; y < image->Height(); ++y)
      for (int x = 0; x < image->Width(); ++x) {
        const COLORREF p = image->Get(x, y);
        if (p == 0x00FFFFFF) continue;
        if (p != RGB(1, 2, 3)) ++other;
        left = std::min(left, x);
        bottom = std::max(bottom, y);
      }
    EXPECT_NEAR(left, box.left, 1);
    // A RECT's bottom lies one past its last row, so the lowest ink is expected at bottom - 1,
    // with one pixel of tolerance for rounding under zoom.
    EXPECT_NEAR(bottom, box.bottom - 1, 1);
    EXPECT_EQ(other, 0) << "ink in another colour";
  }
  // Off the device: success, nothing drawn.
  CZoomRatio one(1, 1);
  CStaveDrawContext ctx = Context(&one);
  // The stave begins at 100 and the mark at 600 within it, so at full size its box starts at 700,
  // outside an image that is 400 wide.
  auto small = std::make_shared<platform::gdi::RasterImage>(400, 400);
  CDC dc;
  dc.AttachImage(small);
  platform::gdi::TextOutRecorder rec;
  EXPECT_EQ(obj->DrawTempoMark(0, &dc, off, &ctx), 1);
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(RulesTest, TheInitialTempoStandsAboveAStaveLowEnoughOnThePage) {
  WrW(ScoreRootBytes(score), root::kTempo, 96);
  CZoomRatio one(1, 1);
  auto draw = [&](int top) {
    Go(0, 0, 0, 0, 1);
    CShortRect* r = GetStaveRect(score, 0);
    r->bottom = static_cast<SHORT>(top + 80);
    r->top = static_cast<SHORT>(top);
    auto image = std::make_shared<platform::gdi::RasterImage>(2550, 800);
    CDC dc;
    dc.AttachImage(image);
    platform::gdi::TextOutRecorder rec;
    obj->DrawInitialTempo(0, &dc, &one, 0, 0);
    return rec.calls;
  };
  // The limit is exact: a stave whose top is at 150 gets no tempo, and at 151 it does. The height
  // stays 80 in both calls, so the top is what decides.
  EXPECT_TRUE(draw(150).empty());
  const auto calls = draw(151);
  bool bpm = false;
  for (const auto& c : calls) bpm = bpm || c.text == " = 96  ";
  EXPECT_TRUE(bpm);
  for (const auto& c : calls) EXPECT_EQ(c.bkMode, OPAQUE) << c.text;
}

TEST_F(RulesTest, StaveLineColours) {
  Host().SetColour(3, RGB(1, 2, 3));
  Host().SetColour(4, RGB(9, 9, 9));
  CZoomRatio one(1, 1);
  auto colourOf = [&](int row, int stave) {
    Go(row, 0, 0, 0, stave);
    auto image = std::make_shared<platform::gdi::RasterImage>(2600, 600);
    CDC dc;
    dc.AttachImage(image);
    obj->DrawStaveLines(row, &dc, &one, 0);
    const CShortRect* r = GetStaveRect(score, row);
    // Five bars of three rows, 20 apart.
    int bars = 0;
    // Five lines of three rows make 15. The lowest line begins at the stave's bottom edge, so the
    // scan has to run 3 rows beyond it.
    for (int y = r->top; y < r->bottom + 3; ++y) bars += image->Get(r->left + 50, y) != 0x00FFFFFF;
    EXPECT_EQ(bars, 15);
    return image->Get(r->left + 50, r->top);
  };
  EXPECT_EQ(colourOf(1, 1), RGB(1, 2, 3));
  Host().SetDisplay(view_settings::kShowActiveStaff);
  EXPECT_EQ(colourOf(1, 1), 0xC0C0C0u) << "not row 0's stave";
  EXPECT_EQ(colourOf(1, 0), RGB(1, 2, 3)) << "row 0's stave";
  // The settings pile up from here on. The active-stave display stays on, so magenta must beat
  // grey; then the controller's colour must beat magenta; and row 3 stays black with all of them
  // in force.
  RowSystem(score, 1)[syb::kFlags] |= 0x80;
  EXPECT_EQ(colourOf(1, 1), 0xFF00FFu);
  Host().view[view_settings::kController] = 0x13;
  EXPECT_EQ(colourOf(1, 1), RGB(9, 9, 9));
  EXPECT_EQ(colourOf(3, 1), 0u) << "row 3 draws black";
}

}  // namespace
