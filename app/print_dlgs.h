// The two print dialogs. The system does not print: the Print command has no handler and nothing opens these
// dialogs; they keep their templates (205, 254) and the values they would hand to a print run.
#pragma once

#include "platform/framework/dialog.h"

constexpr UINT IDD_PRINT_PARTS = 205, IDD_PRINT_DRIVER = 254;
constexpr UINT IDC_PRINT_WHAT = 1136;
constexpr UINT IDC_PRINT_OWN_DRIVER = 1056, IDC_PRINT_SYSTEM_DRIVER = 1057, IDC_PRINT_DONT_SHOW = 1040;

// "Print": whether the current score part or all parts go to the printer.
class CPrintPartsDlg : public CDialog {
 public:
  enum { PRINT_CURRENT_PART = 0, PRINT_ALL_PARTS = 1 };
  explicit CPrintPartsDlg(CWnd* pParent = nullptr) : CDialog(IDD_PRINT_PARTS, pParent) {}
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  int m_nPrintWhat = PRINT_CURRENT_PART;  // index in the drop-down list 1136
};

// "Print Driver": which driver prints, and whether to ask again.
class CPrintDriverDlg : public CDialog {
 public:
  explicit CPrintDriverDlg(CWnd* pParent = nullptr) : CDialog(IDD_PRINT_DRIVER, pParent) {}
  void DoDataExchange(CDataExchange* dx) override;

  int m_nDriver = 0;  // 0 the system's own driver (1056), 1 the desktop's (1057)
  BOOL m_bDontShowAgain = FALSE;
};
