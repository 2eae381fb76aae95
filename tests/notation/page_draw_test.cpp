/*
 * Draws whole pages and checks the result in two ways. The PageTest cases record the text calls
 * made during DrawPage and compare strings, positions and alignment for titles, tempo, page
 * numbers, part labels and measure numbers. The RenderTest cases build a small two-system score
 * and compare finished images pixel by pixel. Tests prepare the score through rows 0 and 3, while
 * drawing runs through row 1, and display modes are set in the fake host's view settings before
 * each drawing.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/text_observer.h"
#include "score/signatures.h"
#include "score/walkers.h"
#include "tests/notation/notation_fixture.h"
#include "tests/support/test_env.h"

namespace {

using notation_test::Host;
using notation_test::NotationTest;
using platform::gdi::TextOutRecorder;

class PageTest : public NotationTest {
 protected:
  // Writes the same part title, shown byte and title height of 100 into every score part, using
  // row 3 as the walker; row 3 is left on the last score part. The fields are zeroed first and one
  // byte less than their size is copied, so a long text is cut but still ends in a zero.
  void SetTitles(const char* title, const char* composer, const char* partTitle, BYTE shown) {
    BYTE* root = ScoreRootBytes(score);
    std::memset(root + root::kTitle, 0, 48);
    std::memset(root + root::kComposer, 0, 48);
    std::strncpy(reinterpret_cast<char*>(root + root::kTitle), title, 47);
    std::strncpy(reinterpret_cast<char*>(root + root::kComposer), composer, 47);
    for (int a = 0; a < static_cast<int>(LOWORD(GetScorePartCount(score))); ++a) {
      StartCursor(score, 3);
      SelectScorePart(score, 3, a);
      BYTE* sp = RowScorePart(score, 3);
      std::memset(sp + spb::kTitle, 0, 128);
      std::strncpy(reinterpret_cast<char*>(sp + spb::kTitle), partTitle, 127);
      sp[spb::kByte] = shown;
      WrW(sp, spb::kTitleY, 100);
    }
  }
  // The texts drawn on a page of a score part, in order.
  std::vector<platform::gdi::TextOutCall> DrawTexts(int scorePart, int page, CZoomRatio zoom = CZoomRatio(1, 1)) {
    auto image = std::make_shared<platform::gdi::RasterImage>(zoom.Scale(2550), zoom.Scale(3300));
    CDC dc;
    dc.AttachImage(image);
    StartCursor(score, 1);
    SelectScorePart(score, 1, scorePart);
    SelectPage(score, 1, page);
    // The recorder is created just before DrawPage, so its list holds the texts of this one
    // drawing. The image is only a target for the context and is dropped on return.
    TextOutRecorder rec;
    obj->DrawPage(1, &dc, &zoom, FALSE);
    return rec.calls;
  }
  // Compares the whole text, so a search for "T" does not find "T - P".
  static bool Has(const std::vector<platform::gdi::TextOutCall>& calls, const std::string& text) {
    for (const auto& c : calls)
      if (c.text == text) return true;
    return false;
  }
};

// The part title joins the title only when the score has several parts; an empty one is replaced
// by the part's number counted from 1, so part index 1 reads "Part 2".
TEST_F(PageTest, TitleCases) {
  struct Case {
    int parts;
    const char* title;
    const char* partTitle;
    int drawnPart;
    const char* want;
  };
  const Case cases[] = {
      {1, "T", "P", 0, "T"},          // one score part: the title alone
      {3, "T", "", 1, "T - Part 2"},  // several parts, no part title
      {2, "T", "P", 0, "T - P"},      // both titles
  };
  for (const Case& c : cases) {
    // The framework has already run SetUp once, so each case first takes that state down and
    // starts with a fresh score and host.
    TearDown();
    SetUp();
    BuildScore(c.parts, 1, 1, 1);
    SetTitles(c.title, "C", c.partTitle, 3);
    const auto calls = DrawTexts(c.drawnPart, 0);
    EXPECT_TRUE(Has(calls, c.want)) << c.want;
    const auto title = std::find_if(calls.begin(), calls.end(), [&](const auto& k) { return k.text == c.want; });
    const auto composer = std::find_if(calls.begin(), calls.end(), [](const auto& k) { return k.text == "C"; });
    // Both iterators are checked before use, since a missing text would leave them at the end of
    // the list.
    ASSERT_NE(title, calls.end());
    ASSERT_NE(composer, calls.end());
    // Centred at the middle of the margins, the composer right-aligned at the right margin a line lower.
    EXPECT_EQ(title->point.x, (150 + 2550 - 150) / 2);
    // TA_CENTER also contains the TA_RIGHT bit, so both checks mask with TA_CENTER and compare the
    // full result; testing the TA_RIGHT bit alone would accept centred text too.
    EXPECT_EQ(title->align & TA_CENTER, TA_CENTER);
    EXPECT_EQ(title->point.y, 100);
    EXPECT_EQ(composer->point.x, 2550 - 150);
    EXPECT_EQ(composer->align & TA_CENTER, TA_RIGHT);
    EXPECT_EQ(composer->point.y, 300);
  }
}

// With two score parts the composer stays on the second line at 300 although both titles are
// empty. With one part and no title it moves up to the title height of 100.
TEST_F(PageTest, AnEmptyTitleLineIsStillAdvancedAndARecognisedLayoutDrawsNoTitleBlock) {
  BuildScore(2, 1, 1, 1);
  SetTitles("", "C", "", 3);
  auto calls = DrawTexts(0, 0);
  ASSERT_TRUE(Has(calls, "C"));
  for (const auto& c : calls)
    if (c.text == "C") {
      EXPECT_EQ(c.point.y, 300);
    }
  // Only the composer: drawn on the title line itself.
  TearDown();
  SetUp();
  BuildScore(1, 1, 1, 1);
  SetTitles("", "C", "", 3);
  for (const auto& c : DrawTexts(0, 0))
    if (c.text == "C") {
      EXPECT_EQ(c.point.y, 100);
    }
  // A score part that keeps its recognised layout: no title, no composer; labels still come.
  SetTitles("T", "C", "", 3);
  Go(3, 0, 0, 0, 0);
  // Bit 0x08 of the score part's flags marks the kept layout. It suppresses the title and composer
  // even though both texts are set and the shown byte is 3.
  RowScorePart(score, 3)[spb::kFlags] |= 0x08;
  Go(0, 0, 0, 0, 0);
  SetPartNames(score, 0, 0, "Fl", "Fl");
  Host().SetDisplay(Host().Display() | (1 << 2));  // part numbers
  calls = DrawTexts(0, 0);
  EXPECT_FALSE(Has(calls, "T"));
  EXPECT_FALSE(Has(calls, "C"));
  EXPECT_TRUE(Has(calls, "Fl"));
}

// DrawPage consumes the flag through the host's ClearAppFlags service. The first drawing therefore
// has the tempo but no title or page number, and the second, with no flag left, draws the full
// page again.
TEST_F(PageTest, ATempoOnlyRepaintDrawsTheTempoAloneOnce) {
  BuildScore(1, 1, 1, 1);
  SetTitles("T", "C", "", 3);
  WrW(ScoreRootBytes(score), root::kTempo, 120);
  Go(3, 0, 0, 0, 0);
  GetStaveRect(score, 3)->top = 400;
  GetStaveRect(score, 3)->bottom = 480;
  Host().appFlags = APP_TEMPO_REPAINT;
  auto calls = DrawTexts(0, 0);
  EXPECT_EQ(Host().appFlags, 0u) << "consumed";
  EXPECT_FALSE(Has(calls, "T"));
  EXPECT_FALSE(Has(calls, "- 1 -"));
  EXPECT_TRUE(Has(calls, " = 120  "));
  calls = DrawTexts(0, 0);
  EXPECT_TRUE(Has(calls, "T"));
  EXPECT_TRUE(Has(calls, "- 1 -"));
}

// The number stands at 3300 - 160 = 3140. A system bottom of 3059 still leaves room for it and
// 3060 does not, so the pair pins the limit to one unit. Page index 1 is shown as 2.
TEST_F(PageTest, ThePageNumberNeedsRoomAboveThePageBottom) {
  BuildScore(1, 2, 1, 1);
  for (const auto& [bottom, drawn] : {std::pair{3059, true}, std::pair{3060, false}}) {
    Go(3, 0, 1, 0, 0);
    GetSystemRect(score, 3)->bottom = static_cast<SHORT>(bottom);
    const auto calls = DrawTexts(0, 1);
    EXPECT_EQ(Has(calls, "- 2 -"), drawn) << "system bottom " << bottom;
    for (const auto& c : calls)
      if (c.text == "- 2 -") {
        EXPECT_EQ(c.point.y, 3300 - 160);
      }
  }
}

// The label mode sits in bits 2 and 3 of the display word. Both systems are drawn in each mode,
// because the first system and the later ones follow different rules. The abbreviation "Vl.1x" is
// expected back as "Vl.1", its first four characters.
TEST_F(PageTest, PartLabelsByMode) {
  BuildScore(1, 1, 2, 2);
  Go(0, 0, 0, 0, 0);
  SetPartNames(score, 0, 0, "Violin", "Vl.1x");
  SetPartNames(score, 0, 1, "Cello", "Vc.");
  auto staveLeft = [&](int left) {
    for (int sy = 0; sy < 2; ++sy)
      for (int k = 0; k < 2; ++k) {
        Go(3, 0, 0, sy, k);
        GetStaveRect(score, 3)->left = static_cast<SHORT>(left);
      }
  };
  auto labels = [&](std::vector<std::string>* first, std::vector<std::string>* second) {
    for (const auto& call : DrawTexts(0, 0)) {
      // Labels are picked out by an exact match on baseline alignment, which drops titles and
      // other texts aligned differently.
      if (call.align != TA_BASELINE) continue;
      // Staves of the first system stand above y 400, of the second from 500.
      (call.point.y < 450 ? first : second)->push_back(call.text);
    }
  };
  struct Case {
    int mode;
    std::vector<std::string> first, second;
  };
  const Case cases[] = {
      {1, {"Violin", "Cello"}, {"1.", "2."}},  // the first system always shows names
      {2, {"Violin", "Cello"}, {}},            // names on the first system only
      {3, {"Violin", "Cello"}, {"Vl.1", "Vc."}},
  };
  // A left edge of 700 leaves room for the full names, so the cases below depend on the mode
  // alone.
  staveLeft(700);
  for (const Case& c : cases) {
    Host().SetDisplay((Host().Display() & ~0xCu) | (c.mode << 2));
    std::vector<std::string> first, second;
    labels(&first, &second);
    EXPECT_EQ(first, c.first) << "mode " << c.mode;
    EXPECT_EQ(second, c.second) << "mode " << c.mode;
  }
  // Names that would reach the first stave become abbreviations there.
  staveLeft(120);
  // The display word still holds mode 3 from the last case; only the stave's left edge has
  // changed, to 120.
  std::vector<std::string> first, second;
  labels(&first, &second);
  EXPECT_EQ(first, (std::vector<std::string>{"Vl.1", "Vc."}));
}

// The width must be the same whether or not the caller passes a context, since the indent is built
// on it. For a name of width w the first system is indented by w + 20 + 12.
TEST_F(PageTest, LabelWidthsMeasureWithoutADrawingContext) {
  BuildScore(1, 1, 2, 2);
  Go(0, 0, 0, 0, 0);
  SetPartNames(score, 0, 0, "Violin", "Vln");
  SetPartNames(score, 0, 1, "Violoncello", "Vc");
  auto image = std::make_shared<platform::gdi::RasterImage>(100, 100);
  CDC dc;
  dc.AttachImage(image);
  const int measured = obj->GetPartNameWidth(0, nullptr, nullptr);
  EXPECT_GT(measured, 0);
  EXPECT_EQ(obj->GetPartNameWidth(0, nullptr, &dc), measured);
  // On the first system the indent is the widest name and a quarter of the last stave's height and 12 more.
  EXPECT_EQ(obj->GetPartNameIndent(0, nullptr), measured + 80 / 4 + 12);
  // A score part that keeps its recognised layout is never pushed.
  RowScorePart(score, 0)[spb::kFlags] |= 0x08;
  EXPECT_EQ(obj->GetPartNameIndent(0, nullptr), 0);
}

// The number drawn is the barline's measure word plus the score's offset: with an offset of 2,
// words 1 and 2 give "3" and "4", and -3 adds nothing to the expected list. Mode 1 shows just the
// first number and mode 2 both. Each is expected once although both staves carry the same
// barlines.
TEST_F(PageTest, MeasureNumbersOnTheFirstStaveByDisplayMode) {
  BuildScore(1, 1, 1, 2);
  ScoreRootBytes(score)[root::kMeasureOffset] = 0;
  WrW(ScoreRootBytes(score), root::kMeasureOffset, 2);
  for (int k = 0; k < 2; ++k) {
    Go(0, 0, 0, 0, k);
    for (const auto& [x, m] : {std::pair{10, 1}, std::pair{900, 2}, std::pair{1500, -3}}) {
      const int off = Insert(x, REC_BARL);
      BYTE* r = Rec(off);
      StaveRecord::SetBox(r, x, 0, x + 6, 80);
      WrW(r, 18, x);
      WrW(r, 20, m);
      r[22] = 129;
    }
  }
  for (const auto& [mode, want] :
       {std::pair{0, std::vector<std::string>{}}, std::pair{1, std::vector<std::string>{"3"}},
        std::pair{2, std::vector<std::string>{"3", "4"}}}) {
    // The mode occupies bits 16 to 23 of the display word, so the other display bits are kept.
    Host().SetDisplay((Host().Display() & 0xFF00FFFF) | (mode << 16));
    std::vector<std::string> numbers;
    for (const auto& c : DrawTexts(0, 0))
      if (c.align == (TA_TOP | TA_CENTER) && c.text.find_first_not_of("0123456789") == std::string::npos)
        numbers.push_back(c.text);
    EXPECT_EQ(numbers, want) << "mode " << mode;
  }
}

// A small piano score with signatures and barlines drawn through the whole road.
class RenderTest : public NotationTest {
 protected:
  // Signs and barlines are inserted for a whole system before LayOutSigns runs on its staves,
  // because that walk positions the records already there. Insertion points are page coordinates:
  // staves start at x 100, and y is the system's top plus 40, the middle of an 80-high stave. Row
  // 0 is put back on the first stave before each barline, which is inserted across the system.
  void BuildPiano() {
    BuildScore(1, 1, 2, 2, 80);
    for (int sy = 0; sy < 2; ++sy) {
      Go(0, 0, 0, sy, 0);
      CStaveList* list = GetEffectiveStaveList(score, 0);
      list->entries[0].wGrouping = 0x300 | 0x3;
      list->entries[1].wGrouping = 0x500 | 0x5;
      for (int k = 0; k < 2; ++k) {
        Go(0, 0, 0, sy, k);
        const int top = sy * 500 + k * 120;
        InsertClefAt(score, POINT{130, top + 40}, k == 0 ? 1 : 2);
        InsertKeySignatureRecord(score, 220, 1, 2);
      }
      Go(0, 0, 0, sy, 0);
      InsertTimeSignature(score, POINT{330, sy * 500 + 40}, 3, 4);
      for (int x : {800, 1300, 1890}) {
        Go(0, 0, 0, sy, 0);
        InsertBarlineAcrossSystem(score, POINT{100 + x, sy * 500 + 40}, x == 1890 ? 132 : 129);
      }
      for (int k = 0; k < 2; ++k) {
        Go(0, 0, 0, sy, k);
        LayOutSigns(20, 15);
      }
    }
  }
};

// Any pixel of the colour page that is not pure white counts as ink and must be 0 in the 1-bit
// page. The 50 percent pass repeats this for scaled drawing.
TEST_F(RenderTest, APageDrawnIntoA1BitImageEqualsTheColourRenderThresholded) {
  BuildPiano();
  for (int percent : {100, 50}) {
    const auto colour = RenderPage(percent, 0, 24);
    const auto mono = RenderPage(percent, 0, 1);
    ASSERT_EQ(colour->Width(), mono->Width());
    int ink = 0, differ = 0;
    for (int y = 0; y < colour->Height(); ++y)
      for (int x = 0; x < colour->Width(); ++x) {
        const COLORREF c = colour->Get(x, y);
        const bool black = c != 0x00FFFFFF;
        ink += black;
        differ += black != (mono->Get(x, y) == 0);
      }
    // Two blank pages would also agree, so a minimum of ink proves that something was drawn.
    EXPECT_GT(ink, 1000) << percent;
    EXPECT_EQ(differ, 0) << percent;
  }
  // When the environment variable is set, its value is the path to which a full-size render is
  // written for viewing.
  if (const char* keep = std::getenv("KELVO_KEEP_RENDER")) RenderPage(100)->WritePng(keep);
}

}  // namespace

namespace {

// DrawPage must work from a row that stands below page level. The reference image is made first
// because RenderPage moves row 1 itself; the row is then set to system 1, stave 1. The picture
// must match the one drawn from the page, and the row must come back to the same level and
// indexes.
TEST_F(RenderTest, DrawingFromAStaveDrawsTheWholePageAndPutsTheRowBack) {
  BuildPiano();
  const auto fromPage = RenderPage(100);
  Go(1, 0, 0, 1, 1);
  auto image = std::make_shared<platform::gdi::RasterImage>(2550, 3300);
  CDC dc;
  dc.AttachImage(image);
  CZoomRatio one(1, 1);
  EXPECT_EQ(obj->DrawPage(1, &dc, &one, FALSE), 1);
  EXPECT_EQ(*image, *fromPage) << platform::gdi::DescribeDifference(*image, *fromPage);
  EXPECT_EQ(LOWORD(GetCursorLevel(score, 1)), LEVEL_STAVE);
  EXPECT_EQ(LOWORD(GetSystemIndex(score, 1)), 1);
  EXPECT_EQ(LOWORD(GetStaveIndex(score, 1)), 1);
}

}  // namespace
