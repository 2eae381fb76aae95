// The modeless progress dialog (template 185) behind the progress calls: a text and a bar, and a Cancel button
// when asked for. Calls nest: a begin inside a begin reuses the dialog that is up.
#pragma once

#include "platform/framework/dialog.h"

constexpr UINT IDD_PROGRESS = 185;
constexpr UINT IDC_PROGRESS_TEXT = 1088;
constexpr UINT IDC_PROGRESS_ICON = 1089;
constexpr UINT IDC_PROGRESS_BAR = 1168;

class CProgressDlg : public CDialog {
 public:
  CProgressDlg(UINT nTextId, BOOL bCancel, CWnd* pParent);
  ~CProgressDlg() override;

  void SetText(const char* text);
  void SetTextById(UINT nTextId);
  void OnCancel() override;
  CProgressCtrl* Bar();

  int m_nUseCount = 0;
  BOOL m_bCancel = FALSE;

 private:
  // Tells the ui agent what the dialog shows now; an IDCANCEL answer clicks Cancel.
  void NotifyAgent();
  DECLARE_MESSAGE_MAP()
};

// The one current dialog, or null.
extern CProgressDlg* g_pProgressDlg;

// Lets waiting messages through while a dialog with a Cancel button is up; 0 after Cancel.
BOOL ProgressPumpMessages(CProgressDlg* dlg);
struct ShellCallServices;
class CKVXProgress;
// The progress calls for the score model's table, and its file progress on the same dialog.
void FillProgressCalls(ShellCallServices& table);
CKVXProgress* ShellKVXProgress();
