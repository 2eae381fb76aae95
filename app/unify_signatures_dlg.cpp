/*
 * Lets the user pick how to unify key and time signatures: two check boxes, each with its own pair
 * of radio buttons that can be used only while the box is checked. EnableChoices sets that state
 * when the dialog opens and after each click, and DoDataExchange ties the controls to the members.
 */
#include "app/unify_signatures_dlg.h"

BEGIN_MESSAGE_MAP(CUnifySignaturesDlg, CDialog)
ON_BN_CLICKED(IDC_UNIFY_KEYS, &CUnifySignaturesDlg::OnCheckClicked)
ON_BN_CLICKED(IDC_UNIFY_TIMES, &CUnifySignaturesDlg::OnCheckClicked)
END_MESSAGE_MAP()

BOOL CUnifySignaturesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Comes after the base call, because it reads the check boxes, which must hold their starting
  // values by then.
  EnableChoices();
  return TRUE;
}

void CUnifySignaturesDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_UNIFY_KEYS, m_bUnifyKeys);
  DDX_Check(dx, IDC_UNIFY_TIMES, m_bUnifyTimes);
  DDX_Check(dx, IDC_UNIFY_OPTION, m_bOption);
  DDX_Radio(dx, IDC_UNIFY_KEY_FIRST, m_nKeyChoice);
  DDX_Radio(dx, IDC_UNIFY_TIME_FIRST, m_nTimeChoice);
}

void CUnifySignaturesDlg::OnCheckClicked() { EnableChoices(); }

void CUnifySignaturesDlg::EnableChoices() {
  const struct {
    UINT box, first, last;
  } groups[] = {{IDC_UNIFY_KEYS, IDC_UNIFY_KEY_FIRST, IDC_UNIFY_KEY_LAST},
                {IDC_UNIFY_TIMES, IDC_UNIFY_TIME_FIRST, IDC_UNIFY_TIME_LAST}};
  for (const auto& g : groups) {
    // Asks the control, not the member, which a click alone does not update.
    const BOOL on = IsDlgButtonChecked(g.box) == BST_CHECKED;
    for (UINT id = g.first; id <= g.last; ++id)
      if (CWnd* radio = GetDlgItem(id)) radio->EnableWindow(on);
  }
}
