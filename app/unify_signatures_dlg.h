// Unify Key and Time Signatures. The resources hold no template 157, so the dialog's modal run returns -1 at once
// and the command that shows it changes nothing; the class keeps the values and the enabling of the choices.
#pragma once

#include "platform/framework/dialog.h"

constexpr UINT IDD_UNIFY_SIGNATURES = 157;
constexpr UINT IDC_UNIFY_KEYS = 1040, IDC_UNIFY_TIMES = 1041, IDC_UNIFY_OPTION = 1042;
constexpr UINT IDC_UNIFY_KEY_FIRST = 1056, IDC_UNIFY_KEY_LAST = 1057;
constexpr UINT IDC_UNIFY_TIME_FIRST = 1058, IDC_UNIFY_TIME_LAST = 1059;

class CUnifySignaturesDlg : public CDialog {
 public:
  // nTemplate is 157 everywhere but in a test that runs the dialog on a template of its own.
  explicit CUnifySignaturesDlg(CWnd* pParent = nullptr, UINT nTemplate = IDD_UNIFY_SIGNATURES)
      : CDialog(nTemplate, pParent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Check box 1040 enables the radio buttons 1056..1057, 1041 those of 1058..1059.
  void OnCheckClicked();

  BOOL m_bUnifyKeys = TRUE;    // 1040
  BOOL m_bUnifyTimes = FALSE;  // 1041
  BOOL m_bOption = FALSE;      // 1042
  int m_nKeyChoice = 1;        // radio group 1056
  int m_nTimeChoice = 0;       // radio group 1058

 private:
  void EnableChoices();
  DECLARE_MESSAGE_MAP()
};
