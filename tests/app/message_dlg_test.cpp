// The application's message box: its layout arithmetic against the headless desktop's fixed metrics, button
// sets and their results, custom texts, and the shared custom colours.
#include <gtest/gtest.h>

#include <map>

#include "app/kvx_doc.h"
#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "platform/framework/controls.h"
#include "platform/gdi/dc.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;

// Answers every dialog with the queued answers and notes the box's geometry while it is up.
class InspectingAgent : public platform::ui::UiAgent {
 public:
  InspectingAgent() : m_previous(platform::ui::SetUiAgent(this)) {}
  ~InspectingAgent() override { platform::ui::SetUiAgent(m_previous); }
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    ++asked;
    CWnd* box = FindWindow("#32770", nullptr);
    if (box) {
      box->GetWindowRect(&window);
      for (UINT id : {1u, 2u, 1024u, 1088u, 1089u, 1040u}) {
        CRect r;
        box->GetDlgItem(id)->GetWindowRect(&r);
        box->ScreenToClient(&r);
        rects[id] = r;
        visible[id] = box->GetDlgItem(id)->IsWindowVisible() != 0;
      }
      CClientDC dc(box);
      TEXTMETRIC tm{};
      dc.GetTextMetrics(&tm);
      tmH = tm.tmHeight;
    }
    fields = q.fields;
    platform::ui::Answer a = answers.empty() ? Press(IDOK) : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  }
  std::vector<platform::ui::Answer> answers;
  int asked = 0;
  int tmH = 0;
  CRect window;
  std::map<UINT, CRect> rects;
  std::map<UINT, bool> visible;
  std::map<std::string, std::string> fields;

 private:
  platform::ui::UiAgent* m_previous;
};

class MessageDlgTest : public AppTest {
 protected:
  InspectingAgent m_box;
};

TEST_F(MessageDlgTest, ThreeLinesMakeTheTextThreeFontHeightsAndTheBoxGrowsAsMuch) {
  MessageDlgBox(IDS_APP_TITLE, "one line", 30, MB_OK, nullptr);
  const CRect oneText = m_box.rects[1089], oneWindow = m_box.window;
  MessageDlgBox(IDS_APP_TITLE, "first\nsecond\nthird", 30, MB_OK, nullptr);
  const int tmH = m_box.tmH;
  ASSERT_GT(tmH, 0);
  EXPECT_EQ(m_box.rects[1089].Height(), 3 * tmH);
  EXPECT_EQ(oneText.Height(), tmH);
  // The icon is taller than one line, not than three: the box grows by what the text is taller than the icon.
  const int iconH = GetSystemMetrics(SM_CYICON);
  EXPECT_EQ(m_box.window.Height() - oneWindow.Height(), std::max(3 * tmH, iconH) - std::max(tmH, iconH));
  // The buttons stand one font height above the bottom of the client area.
  const int caption = GetSystemMetrics(SM_CYCAPTION), frame = GetSystemMetrics(SM_CYDLGFRAME);
  EXPECT_EQ(m_box.rects[1].bottom, m_box.window.Height() - caption - 2 * frame - tmH);
  // A null pCheck starts the box ticked (the entry's own rule; the shell's callers pass an unticked state).
  EXPECT_EQ(m_box.fields.at("1040"), "1");
}

TEST_F(MessageDlgTest, ALineBreakInAButtonTextMakesEveryButtonTaller) {
  MessageDlgBoxEx(IDS_APP_TITLE, IDS_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, "Yes", "No", nullptr, nullptr);
  EXPECT_EQ(m_box.rects[1].Height(), 23);
  MessageDlgBoxEx(IDS_APP_TITLE, IDS_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, "Keep\nall", "No", nullptr, nullptr);
  EXPECT_EQ(m_box.rects[1].Height(), 40);  // 23 + (3 x 23 + 2) / 4
  EXPECT_EQ(m_box.rects[2].Height(), 40);
}

TEST_F(MessageDlgTest, ButtonSetsGiveTheirResults) {
  struct Case {
    UINT type;
    int pressed;  // button id
    int result;
    bool thirdShown;
  } const cases[] = {
      {MB_OKCANCEL, IDCANCEL, IDCANCEL, false},   {MB_ABORTRETRYIGNORE, 1024, IDIGNORE, true},
      {MB_ABORTRETRYIGNORE, IDOK, IDABORT, true}, {MB_YESNOCANCEL, 1024, IDCANCEL, true},
      {MB_YESNO, IDCANCEL, IDNO, false},          {MB_RETRYCANCEL, IDOK, IDRETRY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m_box.answers = {Press(c.pressed)};
    int check = 0;
    EXPECT_EQ(MessageDlgBox(IDS_APP_TITLE, "text", 30, c.type, &check), c.result);
    EXPECT_EQ(m_box.visible[1024], c.thirdShown);
  }
}

TEST_F(MessageDlgTest, AOneButtonBoxIgnoresEscAndReturnsIdok) {
  m_box.answers = {Press(IDCANCEL), Press(IDOK)};
  EXPECT_EQ(MessageDlgBoxEx(IDS_APP_TITLE, IDS_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, "Fine", nullptr, nullptr, nullptr),
            IDOK);
  EXPECT_EQ(m_box.asked, 2);  // Esc left the box up
  EXPECT_FALSE(m_box.visible[2]);
}

TEST_F(MessageDlgTest, YesNoGivesIdnoForEscAndShowsNoCheckBox) {
  CMessageDlg dlg;
  m_box.answers = {Press(IDCANCEL)};
  EXPECT_EQ(dlg.DoModalYesNo(IDS_APP_TITLE, "Replace?", IDS_CONTINUE, IDS_DONT_SHOW_AGAIN), IDNO);
  EXPECT_FALSE(m_box.visible[1040]);
  // The setup is forgotten after the run: a second run without an entry function shows nothing.
  const int asked = m_box.asked;
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(m_box.asked, asked);
}

TEST_F(MessageDlgTest, AWideCustomTextWidensItsButtonAndSpacesTheRowEvenly) {
  const char* wide = "A much longer button text than fits";
  m_box.answers = {Press(IDOK)};
  MessageDlgBoxEx(IDS_APP_TITLE, IDS_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, wide, "No", "Cancel", nullptr);
  const CRect ok = m_box.rects[1], cancel = m_box.rects[2], third = m_box.rects[1024];
  EXPECT_GT(ok.Width(), cancel.Width());
  const int gap = cancel.left - ok.right;
  EXPECT_EQ(third.left - cancel.right, gap);
  // With Yes and No only (set 4) nothing is widened.
  MessageDlgBoxEx(IDS_APP_TITLE, IDS_DONT_SHOW_AGAIN, IDS_DONT_SHOW_AGAIN, wide, "No", nullptr, nullptr);
  EXPECT_EQ(m_box.rects[1].Width(), m_box.rects[2].Width());
}

TEST(CustomColours, AListedColourChangesNothingAndAFullListOverwritesSlotZero) {
  ResetCustomColorsForTests();
  EXPECT_TRUE(AddCustomColor(0xF0FFFF));
  EXPECT_FALSE(AddCustomColor(0x123456));
  EXPECT_EQ(g_aCustomColors[7], 0x123456u);
  for (COLORREF c = 1; c <= 8; ++c) AddCustomColor(c);
  EXPECT_EQ(g_aCustomColors[15], 8u);
  EXPECT_FALSE(AddCustomColor(0xABCDEF));
  EXPECT_EQ(g_aCustomColors[0], 0xABCDEFu);
}

TEST(CustomColours, TheInitialColourIsAddedEvenWhenTheDialogIsCancelled) {
  ResetCustomColorsForTests();
  kelvo::testing::ScriptedUiAgent agent;
  agent.Expect("Color", "", Press(IDCANCEL));
  COvColorDlg dlg(0x01336699);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(g_aCustomColors[7], 0x336699u);
}

}  // namespace
