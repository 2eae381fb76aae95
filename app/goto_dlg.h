// The Go To dialog of the score view: a page or measure number within the range the view gives, and the kind of
// number, kept for the life of the program.
#pragma once

#include "platform/framework/dialog.h"

constexpr UINT IDD_GOTO = 158;
constexpr UINT IDC_GOTO_PART = 1056, IDC_GOTO_PAGE = 1057, IDC_GOTO_MEASURE = 1058, IDC_GOTO_RANGE = 1089,
               IDC_GOTO_LABEL = 1088, IDC_GOTO_NUMBER = 1152, IDC_GOTO_SPIN = 1168, IDC_GOTO_NEW_VIEW = 1040;

// Kinds of number: 0 score part, 1 page, 2 measure.
constexpr int GOTO_PART = 0, GOTO_PAGE = 1, GOTO_MEASURE = 2, kGoToKinds = 3;

// The kind the last Go To used (initially the score part, which the dialog turns into the page kind).
extern int g_nGoToKind;

class CGoToDlg : public CDialog {
 public:
  // Every number 1 and a new view asked for; a caller may preselect the kind by setting the application flags
  // 0x100/0x200 to kind + 1, which the dialog takes and clears.
  explicit CGoToDlg(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnKindClicked();
  void OnPaint();

  int m_aMax[kGoToKinds];
  int m_aMin[kGoToKinds];
  int m_aValue[kGoToKinds];
  // Open the target in a new view; on OK the state of the (hidden) check box 1040.
  int m_bNewView;

 private:
  // The range text, the edit and the spin control show the current kind.
  void ShowKind();
  // The edit's number, clamped to the current kind's range, becomes its number.
  void StoreValue();
  int CheckedKind() const;
  // Between the radio buttons and the label: where the joining line is drawn.
  CRect LineArea() const;
  DECLARE_MESSAGE_MAP()
};
