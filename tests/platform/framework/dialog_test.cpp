// Dialogs from templates driven by the scripted agent: control values in and out through data exchange,
// validation that keeps the dialog open, missing templates, modeless dialogs and the common dialogs.
#include <gtest/gtest.h>

#include "platform/framework/common_dialogs.h"
#include "platform/framework/dialog.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

constexpr UINT kTemplate = 30300;

// The template is registered once for the whole suite, while each test gets a new agent, so
// scripted answers and recorded questions do not carry over.
class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // The order of lines matters: AUTOBUDDY makes the spin button take the control just before it,
    // the edit 1007, and GROUP on 1004 starts the radio group to which 1005 belongs. MULTIPLESEL
    // lets the tests pick several rows of the list.
    ASSERT_TRUE(RegisterDialogTemplate(kTemplate, R"(# every kind of control the dialogs use
DIALOG "Voices" 0 0 240 160
AUTOCHECKBOX 1001 "Loop" 10 10 80 10
EDITTEXT 1002 "" 10 24 40 12 NUMBER
LISTBOX 1003 "" 10 40 80 50 MULTIPLESEL NOTIFY
AUTORADIOBUTTON 1004 "Up" 100 10 40 10 GROUP
AUTORADIOBUTTON 1005 "Down" 100 22 40 10
COMBOBOX 1006 "" 100 40 60 60 DROPDOWNLIST
EDITTEXT 1007 "" 100 60 30 12
SPIN 1008 "" 130 60 10 12 AUTOBUDDY SETBUDDYINT
SLIDER 1009 "" 100 80 80 12
EDITTEXT 1010 "" 10 100 80 12
LTEXT 65535 "Name:" 10 114 40 8
DEFPUSHBUTTON 1 "OK" 10 140 50 14
PUSHBUTTON 2 "Cancel" 70 140 50 14
PUSHBUTTON 1011 "Reset" 130 140 50 14
)", &error)) << error;
  }
  kelvo::testing::ScriptedUiAgent m_agent;
};

// The dialog under test. Its public members are both the starting values shown in the controls and
// the place where the results are read after closing.
class VoicesDialog : public CDialog {
 public:
  VoicesDialog() : CDialog(kTemplate) {}
  BOOL OnInitDialog() override {
    // Ties m_list to the list control from the template. This has to come before the rows are
    // added and is what lets OnOK read the selection through the member.
    m_list.SubclassDlgItem(1003, this);
    for (const char* s : {"Soprano", "Alto", "Tenor", "Bass"}) {
      const int i = m_list.AddString(s);
      // Row i carries 101 + i, so Soprano is 101 and Bass is 104. The results can then be told
      // apart from plain row numbers.
      m_list.SetItemData(i, static_cast<DWORD_PTR>(101 + i));
    }
    auto* combo = static_cast<CComboBox*>(GetDlgItem(1006));
    for (const char* s : {"Treble", "Bass", "Alto"}) combo->AddString(s);
    auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(1008));
    spin->SetRange(1, 8);
    static_cast<CSliderCtrl*>(GetDlgItem(1009))->SetRange(0, 127);
    // The base comes last because it runs the data exchange that fills the controls: index 2 can
    // be selected in the combo box only once its three entries exist, and the ranges have to be
    // set as well.
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Check(dx, 1001, loop);
    DDX_Text(dx, 1002, offset);
    // Has to follow the exchange of the same field directly, since a refused value is blamed on
    // the control exchanged last. A refusal also ends the exchange, so the fields below are not
    // read.
    DDV_MinMaxInt(dx, offset, -10000, 10000);
    // Takes the id of the first button in the group and exchanges an index: 0 for Up, 1 for Down.
    DDX_Radio(dx, 1004, direction);
    DDX_CBIndex(dx, 1006, clef);
    DDX_Text(dx, 1007, staves);
    DDX_Slider(dx, 1009, velocity);
    DDX_Text(dx, 1010, name);
  }
  void OnOK() override {
    // OnOK can run more than once, because a refused value keeps the dialog open, so rows from an
    // earlier attempt are dropped.
    selectedData.clear();
    int sel[8];
    const int n = m_list.GetSelItems(8, sel);
    for (int i = 0; i < n; ++i) selectedData.push_back(m_list.GetItemData(sel[i]));
    // Called last: the base closes the dialog, and the selection can't be read once the list's
    // window is gone.
    CDialog::OnOK();
  }
  void OnReset() { resetClicks++; }
  void OnNameChange() { nameChanges++; }
  int nameChanges = 0;
  int loop = 0, offset = 5, direction = 1, clef = 2, staves = 2, velocity = 64, resetClicks = 0;
  CString name = "Piano";
  std::vector<DWORD_PTR> selectedData;
  CListBox m_list;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(VoicesDialog, CDialog)
  ON_BN_CLICKED(1011, &VoicesDialog::OnReset)
  ON_EN_CHANGE(1010, &VoicesDialog::OnNameChange)
END_MESSAGE_MAP()

TEST_F(DialogTest, AgentSetsControlsAndDataExchangeReadsThemBack) {
  platform::ui::Answer a;
  a.result = IDOK;
  a.fields = {{"1001", "1"}, {"1002", "-250"}, {"1005", "0"}, {"1004", "1"}, {"1006", "1"}, {"1009", "100"}, {"1010", "Organ"}};
  // Picks rows 1 and 3, steps the spin button up once and clicks Reset. Actions go into values,
  // while plain control contents go into fields.
  a.values = {"pick:1003=1", "pick:1003=3", "step:1008=1", "click:1011"};
  m_agent.Expect("Dialog", "Voices", a);
  VoicesDialog dlg;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.loop, 1);
  EXPECT_EQ(dlg.offset, -250);
  EXPECT_EQ(dlg.direction, 0);
  EXPECT_EQ(dlg.clef, 1);
  EXPECT_EQ(dlg.staves, 3);  // the spin button stepped its buddy from 2 to 3
  EXPECT_EQ(dlg.velocity, 100);
  EXPECT_EQ(dlg.name, "Organ");
  // Rows 1 and 3 carry 101 + 1 and 101 + 3.
  EXPECT_EQ(dlg.selectedData, (std::vector<DWORD_PTR>{102, 104}));
  EXPECT_EQ(dlg.resetClicks, 1);
  // What the agent was shown: the values data exchange put into the controls.
  const auto& f = m_agent.Asked().front().fields;
  EXPECT_EQ(f.at("1001"), "0");
  EXPECT_EQ(f.at("1002"), "5");
  // Direction starts at 1, which is the second button of the group.
  EXPECT_EQ(f.at("1005"), "1");
  EXPECT_EQ(f.at("1006"), "2");
  EXPECT_EQ(f.at("1003.items"), "Soprano\nAlto\nTenor\nBass");
  EXPECT_EQ(f.at("1010"), "Piano");
  EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(DialogTest, ValueOutOfRangeKeepsTheDialogOpenAndAsksAgain) {
  platform::ui::Answer bad;
  bad.result = IDOK;
  bad.fields = {{"1002", "20000"}};
  m_agent.Expect("Dialog", "Voices", bad);
  m_agent.ExpectMessageBox("between -10000 and 10000");
  // One DoModal call uses all three answers in order: the refused value, the message box, then the
  // dialog shown again. Without this last answer the second showing would have none.
  platform::ui::Answer cancel;
  cancel.result = IDCANCEL;
  m_agent.Expect("Dialog", "Voices", cancel);
  VoicesDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // As data exchange does, the member took the value before its validation refused it.
  EXPECT_EQ(dlg.offset, 20000);
  EXPECT_EQ(m_agent.Asked().back().fields.at("1002"), "20000");
  // The second showing carries round 1.
  EXPECT_EQ(m_agent.Asked().back().fields.at("round"), "1");
}

TEST_F(DialogTest, NonNumberIsRefusedWithTheFrameworkMessage) {
  platform::ui::Answer bad;
  bad.result = IDOK;
  // Control 1007 is an edit without the NUMBER style, and it is exchanged as an integer.
  bad.fields = {{"1007", "two"}};
  m_agent.Expect("Dialog", "Voices", bad);
  m_agent.ExpectMessageBox("Please enter an integer.");
  // No result is set, and an answer left like this counts as a cancel.
  platform::ui::Answer cancel;
  m_agent.Expect("Dialog", "Voices", cancel);
  VoicesDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, MissingTemplateReturnsMinusOneWithoutAsking) {
  CDialog dlg(30999);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST_F(DialogTest, ScriptErrorsAreReportedNotIgnored) {
  platform::ui::Answer a;
  a.result = IDOK;
  // The template has no control 1234. A wrong id in a script has to stop the test, or a mistyped
  // answer would pass unnoticed.
  a.fields = {{"1234", "1"}};
  m_agent.Expect("Dialog", "Voices", a);
  VoicesDialog dlg;
  EXPECT_THROW(dlg.DoModal(), platform::ui::NoAnswerError);
  // The window must be destroyed even when DoModal is left by an exception.
  EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(DialogTest, MalformedTemplatesNameTheirLine) {
  DialogTemplate t;
  std::string error;
  // The first line is valid and the unknown control kind is on the second, so the reported number
  // has to come from counting lines.
  EXPECT_FALSE(ParseDialogTemplate("DIALOG \"x\" 0 0 10 10\nBUTTONX 1 \"a\" 0 0 1 1\n", t, &error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  // Refused because a control comes before any DIALOG line. The next two inputs fail on an id
  // above 65535 and on a quote that is never closed.
  EXPECT_FALSE(ParseDialogTemplate("PUSHBUTTON 1 \"a\" 0 0 1 1\n", t, &error));
  EXPECT_FALSE(ParseDialogTemplate("DIALOG \"x\" 0 0 10 10\nPUSHBUTTON 70000 \"a\" 0 0 1 1\n", t, &error));
  EXPECT_FALSE(ParseDialogTemplate("DIALOG \"x 0 0 10 10\n", t, &error));
}

TEST_F(DialogTest, ModelessDialogHandlesEnterAndEscape) {
  VoicesDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  EXPECT_TRUE(dlg.IsWindowVisible());
  MSG esc;
  // The key goes to a child control and not to the dialog, which still has to take it as its own
  // Escape.
  esc.hwnd = dlg.GetDlgItem(1002)->m_hWnd;
  esc.message = WM_KEYDOWN;
  esc.wParam = VK_ESCAPE;
  EXPECT_TRUE(dlg.IsDialogMessage(&esc));
  EXPECT_TRUE(dlg.HasEnded());
  // The result stays readable although the window is already destroyed.
  EXPECT_EQ(dlg.Result(), IDCANCEL);
  EXPECT_FALSE(dlg.IsWindow());
  VoicesDialog again;
  ASSERT_TRUE(again.Create(kTemplate));
  static_cast<CEdit*>(again.GetDlgItem(1002))->SetWindowText("77");
  MSG enter;
  enter.hwnd = again.m_hWnd;
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  EXPECT_TRUE(again.IsDialogMessage(&enter));
  EXPECT_EQ(again.Result(), IDOK);
  // Enter takes the same way as the OK button, so the text typed into the edit has been read into
  // the member.
  EXPECT_EQ(again.offset, 77);
}

TEST_F(DialogTest, RadioClickClearsTheRestOfItsGroup) {
  VoicesDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  auto* up = static_cast<CButton*>(dlg.GetDlgItem(1004));
  auto* down = static_cast<CButton*>(dlg.GetDlgItem(1005));
  // Set by the first data exchange, as direction starts at 1.
  EXPECT_EQ(down->GetCheck(), 1);
  up->Click();
  EXPECT_EQ(up->GetCheck(), 1);
  EXPECT_EQ(down->GetCheck(), 0);
  auto* loop = static_cast<CButton*>(dlg.GetDlgItem(1001));
  // The box starts unticked, so two clicks tick it and clear it again.
  loop->Click();
  loop->Click();
  EXPECT_EQ(loop->GetCheck(), 0);
  dlg.DestroyWindow();
}

TEST_F(DialogTest, ControlsAnswerTheirMessagesWhateverObjectHandlesThem) {
  VoicesDialog dlg;
  ASSERT_TRUE(dlg.Create(kTemplate));
  EXPECT_EQ(dlg.nameChanges, 1);  // data exchange set the text, and an edit reports every change
  static_cast<CEdit*>(dlg.GetDlgItem(1010))->TypeText("!");
  EXPECT_EQ(dlg.nameChanges, 2);
  CWnd plain;  // subclassed by an object that is no CButton: the window still behaves as a check box
  ASSERT_TRUE(plain.SubclassDlgItem(1001, &dlg));
  plain.SendMessage(BM_CLICK);
  EXPECT_EQ(plain.SendMessage(BM_GETCHECK), 1);
  plain.SendMessage(BM_SETCHECK, 0);
  // Asked through the dialog after being set through the other object: the state belongs to the
  // window and not to the object that handles it.
  EXPECT_EQ(dlg.IsDlgButtonChecked(1001), 0u);
  // The call returns the image that was set before, and there was none. The value 77 is only
  // stored and handed back.
  EXPECT_EQ(plain.SendMessage(BM_SETIMAGE, 0, 77), 0);
  EXPECT_EQ(plain.SendMessage(BM_GETIMAGE), 77);
  char buf[8];
  // The count leaves out the terminator, which is still written, as the string comparison needs
  // it.
  EXPECT_EQ(plain.SendMessage(WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_STREQ(buf, "Loop");
  dlg.DestroyWindow();
}

TEST_F(DialogTest, FileDialogReturnsThePathsChosen) {
  platform::ui::Answer a;
  a.result = IDOK;
  a.values = {"/tmp/score"};
  m_agent.Expect("FileSave", "", a);
  CFileDialog save(FALSE, "kvx", "Untitled", OFN_OVERWRITEPROMPT, "Scores (*.kvx)|*.kvx||");
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), "/tmp/score.kvx");  // the default extension is added
  EXPECT_EQ(save.GetFileTitle(), "score");
  EXPECT_EQ(m_agent.Asked().back().fields.at("filter"), "Scores (*.kvx)|*.kvx||");
  EXPECT_EQ(m_agent.Asked().back().fields.at("file"), "Untitled");

  platform::ui::Answer many;
  many.result = IDOK;
  many.values = {"/p/a.tif", "/p/b.tif"};
  m_agent.Expect("FileOpen", "", many);
  CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT);
  ASSERT_EQ(open.DoModal(), IDOK);
  std::vector<std::string> paths;
  // GetNextPathName moves p on to the next path and sets it to zero after the last one.
  for (POSITION p = open.GetStartPosition(); p;) paths.emplace_back(open.GetNextPathName(p).c_str());
  EXPECT_EQ(paths, (std::vector<std::string>{"/p/a.tif", "/p/b.tif"}));

  m_agent.Expect("FileOpen", "", platform::ui::Answer{});
  CFileDialog cancelled(TRUE);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, ColourDialogSharesTheCustomColours) {
  COLORREF custom[16] = {};
  custom[3] = RGB(1, 2, 3);
  platform::ui::Answer a;
  a.result = IDOK;
  a.fields = {{"color", "FF8000"}, {"custom0", "00FF00"}};
  m_agent.Expect("Color", "", a);
  CColorDialog dlg(RGB(10, 20, 30));
  // The dialog works on the caller's array: it shows entry 3 from it and writes the changed entry
  // 0 back, so the array has to live as long as the dialog runs.
  dlg.m_cc.lpCustColors = custom;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // The agent's text is red, green, blue in hexadecimal: FF, 80, 00 gives 255, 128, 0. In the
  // other direction 10, 20, 30 is shown as 0A141E.
  EXPECT_EQ(dlg.GetColor(), RGB(255, 128, 0));
  EXPECT_EQ(custom[0], RGB(0, 255, 0));
  EXPECT_EQ(m_agent.Asked().back().fields.at("color"), "0A141E");
  EXPECT_EQ(m_agent.Asked().back().fields.at("custom3"), "010203");
}

TEST_F(DialogTest, FolderBrowserGivesTheFolder) {
  platform::ui::Answer a;
  a.result = IDOK;
  a.values = {"/home/me/scores"};
  // The script gives only the start of the title "Choose a folder", so a part of it is enough to
  // match.
  m_agent.Expect("BrowseFolder", "Choose", a);
  CString folder;
  EXPECT_TRUE(BrowseForFolder(nullptr, "Choose a folder", folder));
  EXPECT_EQ(folder, "/home/me/scores");
}

}  // namespace
