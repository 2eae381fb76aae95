// Text records measured on the view's DC (none: nothing measured), fitted styles, re-measuring every text, an
// edit taken back into the score, the text in edit drawn last, the selected texts styled, and the re-linking of
// lyric syllables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "notation/notation_host.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/text_observer.h"
#include "score/multi_line_text.h"
#include "score/score_services.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"
#include "tests/notation/notation_fixture.h"

using namespace notation_test;

namespace {

CDC* g_viewDC = nullptr;
int g_released = 0;
CDC* ViewDCOf(CKVXScore*) { return g_viewDC; }
void ReleaseViewDCOf(CKVXScore*, CDC*) { ++g_released; }

class TextObjectTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    m_dc.CreateMeasuringDC();
    g_viewDC = &m_dc;
    g_released = 0;
    NotationHostServices t{};
    t.GetViewDC = ViewDCOf;
    t.ReleaseViewDC = ReleaseViewDCOf;
    SetNotationHostServices(&t);  // only the view slots; the fixture's others were set by Install
    Host().Install();
    SetNotationHostServices(&t);
    BuildScore(1, 1, 1, 2, 80);
  }
  void TearDown() override {
    g_viewDC = nullptr;
    NotationTest::TearDown();
  }
  int Text(int x, const char* text, int style, WORD flags, int top) {
    const int off = Insert(x, REC_TEXT);
    EXPECT_GE(off, 0);
    CTextRef t(obj.get(), 0, off);
    EXPECT_TRUE(t.SetText(text));
    t.SetStyle(style);
    WrW(Rec(off), 18, flags);
    WrW(Rec(off), rec::kBox + 2, top);
    WrW(Rec(off), rec::kBox + 6, top);
    return off;
  }
  RECT Box(int off) {
    return {RdS(Rec(off), rec::kBox), RdS(Rec(off), rec::kBox + 2), RdS(Rec(off), rec::kBox + 4),
            RdS(Rec(off), rec::kBox + 6)};
  }
  CDC m_dc;
};

TEST_F(TextObjectTest, MeasuringNeedsAViewAndTurnsABaselineIntoABox) {
  const int off = Text(300,
                       "\x04\x0D"
                       "Allegro",
                       0, 1, 100);
  g_viewDC = nullptr;
  EXPECT_EQ(obj->MeasureTextObject(0, off), -1);
  EXPECT_EQ(ScoreLayout().MeasureTextObject(score, 0, off), -1);
  EXPECT_EQ(obj->MeasureTextObject(0, -1), -1);
  g_viewDC = &m_dc;
  ASSERT_EQ(obj->MeasureTextObject(0, off), off);
  EXPECT_EQ(g_released, 1) << "the view's DC goes back";
  const RECT b = Box(off);
  EXPECT_LT(b.top, 100) << "the stored top was a baseline";
  EXPECT_EQ(RdW(Rec(off), 18) & 1, 0);
  EXPECT_GT(b.right, b.left + 10);
  // Measuring again, and every text of the score, changes nothing more.
  obj->MeasureAllTexts();
  const RECT again = Box(off);
  obj->MeasureAllTexts();
  const RECT third = Box(off);
  EXPECT_EQ(std::memcmp(&again, &third, sizeof(RECT)), 0);
  EXPECT_EQ(again.top, b.top);
  EXPECT_EQ(again.bottom, b.bottom);
}

TEST_F(TextObjectTest, AFittedStyleStopsWithItsWidthKept) {
  TEXTSTYLE fitted = obj->m_styles[0];
  std::strcpy(fitted.szName, "Fitted  one");  // a blank at index 7
  struct Case {
    int boxWidth;
    LONG startWidth;
  } cases[] = {{400, 0}, {40, 30}, {2, 5}};
  for (const Case& c : cases) {
    fitted.lf.lfWidth = c.startWidth;
    const int style = obj->m_styles.Add(fitted);
    const int off = Text(300,
                         "\x04\x0D"
                         "Andante con moto",
                         style, 1, 100);
    WrW(Rec(off), rec::kBox + 4, RdS(Rec(off), rec::kBox) + c.boxWidth);
    ASSERT_EQ(obj->MeasureTextObject(0, off), off) << c.boxWidth;
    EXPECT_GE(obj->m_styles[style].lf.lfWidth, 1) << c.boxWidth;
    // Fitted once: the next measurement leaves the width alone.
    const LONG width = obj->m_styles[style].lf.lfWidth;
    obj->MeasureTextObject(0, off);
    EXPECT_EQ(obj->m_styles[style].lf.lfWidth, width);
  }
  {
    // An empty text measures its one blank, which soon stops growing with the font width: the search ends
    // there, far short of a box it can never fill and of its 256 steps.
    fitted.lf.lfWidth = 10;
    const int style = obj->m_styles.Add(fitted);
    const int off = Text(300, "\x04\x0D", style, 1, 100);
    WrW(Rec(off), rec::kBox + 4, RdS(Rec(off), rec::kBox) + 30000);
    ASSERT_EQ(obj->MeasureTextObject(0, off), off);
    EXPECT_GE(obj->m_styles[style].lf.lfWidth, 10);
    EXPECT_LT(obj->m_styles[style].lf.lfWidth, 10 + 256);
  }
  // "Default" is never fitted.
  const LONG before = obj->m_styles[0].lf.lfWidth;
  obj->MeasureTextObject(0, Text(600,
                                 "\x04\x0D"
                                 "x",
                                 0, 1, 100));
  EXPECT_EQ(obj->m_styles[0].lf.lfWidth, before);
}

TEST_F(TextObjectTest, AnEditTakenBackAndTheTextInEditDrawnLast) {
  const int a = Text(300,
                     "\x04\x0D"
                     "rit.",
                     0, 0, 100);
  const int b = Text(600,
                     "\x04\x0D"
                     "a tempo",
                     0, 0, 100);
  obj->MeasureTextObject(0, a);
  obj->MeasureTextObject(0, b);
  EXPECT_EQ(obj->EndTextEdit(), 0) << "nothing in edit";

  // The text in edit is drawn after the others, from the editor's buffer, framed.
  obj->m_editor.m_nRecord = a;
  obj->m_editor.m_nScorePos = static_cast<int>(obj->GetScorePos(0));
  obj->m_editor.m_buffer.SetText(
      "\x04\x0D"
      "poco rit.");
  obj->m_editor.m_nCaret = obj->m_editor.m_nColumn = 6;
  std::vector<std::string> drawn;  // texts only: the music font draws single glyphs
  {
    platform::gdi::TextOutRecorder watch;
    CopyCursorRow(score, 0, 1);
    CStaveDrawContext ctx = Context(nullptr, 1);
    auto image = std::make_shared<platform::gdi::RasterImage>(2600, 1200, 24, 0x00FFFFFF);
    CDC dc;
    dc.AttachImage(image);
    obj->DrawStaveSymbols(1, &dc, &ctx);
    for (const auto& call : watch.calls) drawn.push_back(call.text);
  }
  std::erase_if(drawn, [](const std::string& t) { return t.size() < 3; });
  ASSERT_GE(drawn.size(), 2u);
  // The flat form ends a word with a blank, and one more blank is drawn.
  EXPECT_EQ(drawn[drawn.size() - 2], "a tempo  ");
  EXPECT_EQ(drawn.back(), "poco rit.  ");
  EXPECT_GT(obj->m_editor.m_nCaretX, 0);

  // Edited down to nothing: the record goes.
  obj->m_editor.m_buffer.SetText("\x04\x0D");
  obj->m_editor.m_nLine = 0;
  EXPECT_EQ(obj->EndTextEdit(), 1);
  EXPECT_EQ(obj->m_editor.m_nRecord, -1);
  EXPECT_EQ(CountRecords("text"), 1);
  EXPECT_STREQ(CTextRef(obj.get(), 0, CStaveWalker(obj.get(), 0).Next(0, "text")).GetText(),
               "\x04\x0D"
               "a tempo");
}

TEST_F(TextObjectTest, TheLyricLineInEditIsShownOnAGreyGround) {
  const int col = Insert(400, REC_VRTE);
  CChordColumnRef column(obj.get(), 0, col);
  ASSERT_TRUE(
      column.SetLyric("\x04\x0D"
                      "la\x04\x0D"
                      "lu"));
  column.SetLyricStyle(1);
  obj->m_editor.m_nRecord = col;
  obj->m_editor.m_bLyric = 1;
  obj->m_editor.m_nScorePos = static_cast<int>(obj->GetScorePos(0));
  obj->m_editor.m_buffer.SetText(column.GetLyric());
  obj->m_editor.m_nLine = 1;
  obj->m_editor.m_nCaret = obj->m_editor.LineStart(1) + 3;
  obj->m_editor.m_nColumn = 3;
  CopyCursorRow(score, 0, 1);
  CStaveDrawContext ctx = Context(nullptr, 1);
  auto image = std::make_shared<platform::gdi::RasterImage>(2600, 1200, 24, 0x00FFFFFF);
  CDC dc;
  dc.AttachImage(image);
  obj->DrawStaveSymbols(1, &dc, &ctx);
  const RECT r = obj->m_editor.m_rcText;
  ASSERT_LT(r.left, r.right);
  ASSERT_LT(r.top, r.bottom);
  // The trailing blank of the line shows the ground; the caret stands after one character.
  EXPECT_EQ(image->Get(r.right - 2, (r.top + r.bottom) / 2), RGB(208, 208, 208));
  EXPECT_GT(obj->m_editor.m_nCaretX, 0);
  // The verse not in edit has no ground.
  const int above = r.top - (r.bottom - r.top) + 1;
  EXPECT_NE(image->Get(r.right - 2, above + 2), RGB(208, 208, 208));
}

TEST_F(TextObjectTest, TheLyricEditBandBetweenStavesAndUnderTheLast) {
  EXPECT_EQ(obj->MeasureLyricEditRect(0, -1), -1);
  for (int stave : {0, 1}) {
    Go(0, 0, 0, 0, stave);
    const int col = Insert(400, REC_VRTE);
    CChordColumnRef(obj.get(), 0, col)
        .SetLyric(
            "\x04\x0D"
            "la");
    obj->m_editor.m_buffer.SetText(
        "\x04\x0D"
        "la\x04\x0D"
        "lo");
    obj->m_editor.m_nLyricStyle = 1;
    obj->m_editor.SetOrigin(0, 0);
    ASSERT_EQ(obj->MeasureLyricEditRect(0, col), col);
    EXPECT_STREQ(CChordColumnRef(obj.get(), 0, col).GetLyric(),
                 "\x04\x0D"
                 "la\x04\x0D"
                 "lo")
        << "the buffer is loaded";
    const RECT r = obj->m_editor.m_rcText;
    // Under the last stave the band is grown from the stave's own rectangle moved down.
    const int band = r.bottom - r.top - 20 - (stave == 1 ? 80 : 0);
    EXPECT_GT(band, 0);
    EXPECT_EQ(band % 3, 0) << "two verses and one line more";
    if (stave == 0) {
      EXPECT_EQ((r.top + r.bottom) / 2, (80 + 120) / 2) << "centred between the staves";
    } else {
      EXPECT_EQ(r.top, 120 + 80 - 10) << "under the last stave, moved down by its height";
    }
    EXPECT_EQ(r.left, 100 - 10);
  }
}

TEST_F(TextObjectTest, TheSelectedTextsTakeAStyle) {
  const int a = Text(300,
                     "\x04\x0D"
                     "one",
                     0, 0, 100);
  Text(600,
       "\x04\x0D"
       "two",
       0, 0, 100);
  EXPECT_FALSE(obj->ApplyStyleToSelectedTexts(1, TRUE));
  Rec(a)[rec::kFlags] |= 1;
  EXPECT_TRUE(obj->ApplyStyleToSelectedTexts(1, TRUE));
  EXPECT_EQ(CTextRef(obj.get(), 0, a).GetStyle(FALSE), 0) << "a query changes nothing";
  EXPECT_TRUE(obj->ApplyStyleToSelectedTexts(1, FALSE));
  EXPECT_EQ(CTextRef(obj.get(), 0, a).GetStyle(FALSE), 1);
  // A whole-selected stave selects its texts.
  RowStave(score, 0)[0] |= 0x80;
  EXPECT_TRUE(obj->ApplyStyleToSelectedTexts(1, FALSE));
  EXPECT_EQ(CTextRef(obj.get(), 0, CStaveWalker(obj.get(), 0).Next(a, "text")).GetStyle(FALSE), 1);
}

TEST_F(TextObjectTest, RelinkingSyllables) {
  // Three columns: "la" (kind 14), a continuation (12), and a continuation on verse 2 with no syllable before.
  int cols[3];
  for (int k = 0; k < 3; ++k) cols[k] = Insert(300 + 300 * k, REC_VRTE);
  CChordColumnRef(obj.get(), 0, cols[0])
      .SetLyric(
          "\x04\x0E"
          "la");
  CChordColumnRef(obj.get(), 0, CStaveWalker(obj.get(), 0).Next(0, "vrte")).SetLyricStyle(1);
  auto col = [&](int k) {
    int o = CStaveWalker(obj.get(), 0).Next(0, "vrte");
    for (int i = 0; i < k; ++i) o = CStaveWalker(obj.get(), 0).Next(o, "vrte");
    return CChordColumnRef(obj.get(), 0, o);
  };
  col(1).SetLyric("\x04\x0C");
  col(2).SetLyric(
      "\x04\x0D"
      "lo\x04\x0F");
  // A custom style on the third column.
  TEXTSTYLE custom = obj->m_styles[1];
  std::strcpy(custom.szName, "Chorus");
  const int chorus = obj->m_styles.Add(custom);
  col(2).SetLyricStyle(chorus);
  obj->RelinkLyrics(0);
  auto kind = [&](int k, int n) {
    BYTE b = 0;
    CMultiLineText(col(k).GetLyric()).GetLineKind(b, n);
    return b;
  };
  EXPECT_EQ(kind(0, 0), 0x1D) << "the first column's lines get 0x10; the syllable before a continuation ends";
  EXPECT_EQ(kind(1, 0), 0x0C) << "the continuation spreads its own kind";
  EXPECT_EQ(kind(2, 1) & 0x0F, 13) << "a first continuation of a verse ends as kind 13";
  EXPECT_EQ(col(2).GetLyricStyle(), chorus) << "a changed lyric keeps its style";
  // Through the layout table, and not while a lyric is in edit.
  const std::string before = col(1).GetLyric();
  obj->m_editor.m_nRecord = cols[1];
  obj->m_editor.m_bLyric = 1;
  col(1).SetLyric("\x04\x0F");
  ScoreLayout().RelinkLyrics(score, 0);
  EXPECT_STREQ(col(1).GetLyric(), "\x04\x0F");
  obj->m_editor.m_nRecord = -1;
  (void)before;
}

}  // namespace
