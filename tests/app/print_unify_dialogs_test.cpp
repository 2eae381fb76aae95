/*
 * Runs three dialogs against scripted answers and checks both what they show when they open and
 * what their members hold afterwards. A test queues an answer with Expect, runs DoModal, then
 * reads the shown controls from the agent's record of questions and the results from the dialog
 * object. The recorded fields show the controls before the answer's clicks and picks are applied.
 * Answers must therefore be queued before the run that uses them.
 */
#include <gtest/gtest.h>

#include "app/print_dlgs.h"
#include "app/unify_signatures_dlg.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;

using UnopenedDialogsTest = AppTest;

TEST_F(UnopenedDialogsTest, PrintOffersTheCurrentPartFirstAndOkKeepsThePickedIndex) {
  // The answer picks entry 1 and then cancels: the pick must not reach m_nPrintWhat, which stays
  // 0.
  m_agent.Expect("Dialog", "Print", Press(IDCANCEL, {"pick:1136=1"}));
  CPrintPartsDlg cancelled;
  EXPECT_EQ(cancelled.m_nPrintWhat, 0);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  // f refers into the agent's record, so it is read before the next dialog adds an entry there.
  const auto& f = m_agent.Asked().back().fields;
  EXPECT_EQ(m_agent.Asked().back().id, IDD_PRINT_PARTS);
  EXPECT_EQ(f.at("1136.items"), "Print Current Score Part\nPrint All Score Parts");
  EXPECT_EQ(f.at("1136"), "0");
  EXPECT_EQ(cancelled.m_nPrintWhat, 0);

  m_agent.Expect("Dialog", "Print", Press(IDOK, {"pick:1136=1"}));
  CPrintPartsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nPrintWhat, CPrintPartsDlg::PRINT_ALL_PARTS);
}

TEST_F(UnopenedDialogsTest, PrintDriverStartsOnTheOwnDriverUnticked) {
  m_agent.Expect("Dialog", "Print Driver", Press(IDOK));
  CPrintDriverDlg unchanged;
  EXPECT_EQ(unchanged.DoModal(), IDOK);
  const auto& f = m_agent.Asked().back().fields;
  EXPECT_EQ(f.at("1056"), "1");
  EXPECT_EQ(f.at("1057"), "0");
  EXPECT_EQ(f.at("1040"), "0");
  EXPECT_EQ(unchanged.m_nDriver, 0);
  EXPECT_EQ(unchanged.m_bDontShowAgain, FALSE);

  // The driver is stored as an index within its radio group: button 1056 is 0 and button 1057 is
  // 1.
  m_agent.Expect("Dialog", "Print Driver", Press(IDOK, {"click:1057", "click:1040"}));
  CPrintDriverDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nDriver, 1);
  EXPECT_EQ(dlg.m_bDontShowAgain, TRUE);
}

TEST_F(UnopenedDialogsTest, UnifySignaturesHasNoTemplateAndOpensNothing) {
  CUnifySignaturesDlg dlg;
  // Without a template DoModal gives -1 and the agent is never asked, so the values below are
  // still those the constructor set.
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_TRUE(m_agent.Asked().empty());
  EXPECT_EQ(dlg.m_bUnifyKeys, TRUE);
  EXPECT_EQ(dlg.m_bUnifyTimes, FALSE);
  EXPECT_EQ(dlg.m_bOption, FALSE);
  EXPECT_EQ(dlg.m_nKeyChoice, 1);
  EXPECT_EQ(dlg.m_nTimeChoice, 0);
}

// On a template of the test's own, the two check boxes enable their radio groups as they are clicked.
TEST_F(UnopenedDialogsTest, UnifySignaturesCheckBoxesEnableTheirRadioGroups) {
  constexpr UINT kTemplate = 60157;
  // The GROUP marks split the radio buttons into 1056-1057 for the keys and 1058-1059 for the
  // times. Each choice is an index counted from the first button of its group, so a moved mark
  // would change the stored numbers.
  ASSERT_TRUE(RegisterDialogTemplate(kTemplate, R"(DIALOG "Unify Key and Time Signatures" 0 0 200 100 MODALFRAME
AUTOCHECKBOX 1040 "Keys" 7 7 80 10 TABSTOP
AUTORADIOBUTTON 1056 "a" 17 19 60 10 GROUP TABSTOP
AUTORADIOBUTTON 1057 "b" 17 31 60 10
AUTOCHECKBOX 1041 "Times" 7 43 80 10 GROUP TABSTOP
AUTORADIOBUTTON 1058 "c" 17 55 60 10 GROUP TABSTOP
AUTORADIOBUTTON 1059 "d" 17 67 60 10
AUTOCHECKBOX 1042 "Option" 100 7 80 10 GROUP TABSTOP
DEFPUSHBUTTON 1 "OK" 100 79 40 14 TABSTOP
PUSHBUTTON 2 "Cancel" 150 79 40 14 TABSTOP
)"));
  m_agent.Expect("Dialog", "Unify", Press(IDCANCEL));
  CUnifySignaturesDlg first(nullptr, kTemplate);
  EXPECT_EQ(first.DoModal(), IDCANCEL);
  auto f = m_agent.Asked().back().fields;
  EXPECT_EQ(f.at("1040"), "1");
  EXPECT_EQ(f.at("1057"), "1");  // key choice 1
  EXPECT_EQ(f.at("1058"), "1");  // time choice 0
  // A control has a ".disabled" entry only while it is disabled, so a count of zero means enabled.
  EXPECT_FALSE(f.count("1056.disabled") || f.count("1057.disabled"));
  EXPECT_EQ(f.at("1058.disabled"), "1");
  EXPECT_EQ(f.at("1059.disabled"), "1");
  EXPECT_FALSE(f.count("1042.disabled"));

  // Both boxes flipped: the key choices go dark, the time choices light up, and OK takes the values.
  m_agent.Expect("Dialog", "Unify", Press(IDOK, {"click:1040", "click:1041", "click:1059", "click:1042"}));
  m_agent.Expect("Dialog", "Unify", Press(IDCANCEL));
  CUnifySignaturesDlg dlg(nullptr, kTemplate);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_bUnifyKeys, FALSE);
  EXPECT_EQ(dlg.m_bUnifyTimes, TRUE);
  EXPECT_EQ(dlg.m_bOption, TRUE);
  // The key choice keeps its 1 although its group is now disabled: unticking the box doesn't reset
  // the choice.
  EXPECT_EQ(dlg.m_nKeyChoice, 1);
  // Button 1059 is clicked after 1041 has enabled its group, and the choice moves from 0 to 1.
  EXPECT_EQ(dlg.m_nTimeChoice, 1);
  // The same values shown again: the enabling follows them from the start.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  f = m_agent.Asked().back().fields;
  EXPECT_EQ(f.at("1056.disabled"), "1");
  EXPECT_EQ(f.at("1057.disabled"), "1");
  EXPECT_FALSE(f.count("1058.disabled") || f.count("1059.disabled"));
}

}  // namespace
