/*
 * Fills the two print dialogs and moves their choices between the controls and the public members
 * through the usual data exchange.
 */
#include "app/print_dlgs.h"

#include "platform/framework/controls.h"

BOOL CPrintPartsDlg::OnInitDialog() {
  // The list is filled before the base exchange selects m_nPrintWhat in it.
  if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_PRINT_WHAT))) {
    list->ResetContent();
    // The order must match the enum: index 0 is PRINT_CURRENT_PART and index 1 is PRINT_ALL_PARTS.
    list->AddString("Print Current Score Part");
    list->AddString("Print All Score Parts");
  }
  return CDialog::OnInitDialog();
}

void CPrintPartsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, IDC_PRINT_WHAT, m_nPrintWhat);
}

void CPrintDriverDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_PRINT_OWN_DRIVER, m_nDriver);
  DDX_Check(dx, IDC_PRINT_DONT_SHOW, m_bDontShowAgain);
}
