// The application's message box (template 180): looks like a standard message box, sizes itself to its texts,
// can carry a "do not display again" check box and buttons with texts of the caller's choice. And the colour
// picker, whose custom colours all colour choices share for the life of the program.
#pragma once

#include "platform/framework/common_dialogs.h"
#include "platform/framework/dialog.h"

constexpr UINT IDD_MESSAGE_BOX = 180;
constexpr UINT IDC_MSG_THIRD_BUTTON = 1024;
constexpr UINT IDC_MSG_ICON = 1088;
constexpr UINT IDC_MSG_TEXT = 1089;
constexpr UINT IDC_MSG_CHECK = 1040;

class CMessageDlg : public CDialog {
 public:
  explicit CMessageDlg(CWnd* parent = nullptr);

  // -1 at once unless an entry function set the box up; the setup is forgotten after every run.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnThirdButton();

  // Two buttons with texts from the string table and no check box: IDYES for the first, IDNO for the second
  // and for Esc.
  int DoModalYesNo(UINT nCaptionId, const char* pszText, UINT nButton1Id, UINT nButton2Id);

  int m_nCheck = 0;
  int m_nDefaultButton = -1;
  WORD m_nEnabledButtons = 7;
  int m_bReady = 0;
  int m_bShowCheck = 1;
  CString m_strCaption, m_strText, m_strCheckText;
  UINT m_nType = 0;
  int m_bCustomButtons = 0;
  CString m_strButton1, m_strButton2, m_strButton3;

 private:
  int ButtonSet() const;
  // The result of a button (0 OK, 1 Cancel, 2 the third); 0 when that button gives nothing.
  int ResultOf(int button) const;
  void EndWith(int button);
  DECLARE_MESSAGE_MAP()
};

// The box with the standard button texts of nType and the check box; the check box starts as *pCheck (checked
// when pCheck is null) and its state comes back there.
int MessageDlgBox(UINT nCaptionId, const char* pszText, UINT nCheckTextId, UINT nType, int* pCheck);
// Custom button texts: three give Yes/No/Cancel, two Yes/No, one OK.
int MessageDlgBoxEx(UINT nCaptionId, UINT nTextId, UINT nCheckTextId, const char* pszButton1, const char* pszButton2,
                    const char* pszButton3, int* pCheck);

// The shared custom colours: 16 slots, -1 marks an empty one.
extern COLORREF g_aCustomColors[16];
// TRUE when the colour is already listed (nothing changes); else it goes into the first empty slot, or slot 0
// when none is empty, and the result is FALSE.
BOOL AddCustomColor(COLORREF cr);
void ResetCustomColorsForTests();

class COvColorDlg : public CColorDialog {
 public:
  COvColorDlg(COLORREF crInit = 0, DWORD dwFlags = 0, CWnd* pParent = nullptr);
  INT_PTR DoModal() override;
};
