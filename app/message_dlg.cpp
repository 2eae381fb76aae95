/*
 * Shows message boxes with a chosen button set, optional custom labels and a check box, and keeps
 * the list of custom colours shared by the colour dialogs. An entry function fills the dialog's
 * fields, sets m_bReady and calls DoModal; OnInitDialog then measures the texts and places every
 * control by hand. A click goes through EndWith, which looks up the result for the button's
 * position in the current set. After the box closes, DoModal clears the ready flag and the custom
 * labels, so the fields must be filled again before another use.
 */
#include "app/message_dlg.h"

#include <algorithm>
#include <vector>

#include "platform/framework/app.h"
#include "platform/gdi/dc.h"

namespace {

constexpr UINT IDS_OK = 24604, IDS_CANCEL = 24603, IDS_ABORT = 24598, IDS_RETRY = 24599, IDS_IGNORE = 24600,
               IDS_YES = 24601, IDS_NO = 24602;
// The position in this array is the button index used throughout: it must match the columns of
// both tables and the buttons array in OnInitDialog.
constexpr UINT kButtonIds[3] = {IDOK, IDCANCEL, IDC_MSG_THIRD_BUTTON};

// Results of OK, Cancel and the third button per button set; 0: the button gives nothing.
constexpr int kResults[6][3] = {
    {IDOK, 0, 0},     {IDOK, IDCANCEL, 0},    {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
    {IDYES, IDNO, 0}, {IDRETRY, IDCANCEL, 0},
};
// Standard texts per button set.
constexpr UINT kTexts[6][3] = {
    {IDS_OK, 0, 0},       {IDS_OK, IDS_CANCEL, 0},    {IDS_ABORT, IDS_RETRY, IDS_IGNORE}, {IDS_YES, IDS_NO, IDS_CANCEL},
    {IDS_YES, IDS_NO, 0}, {IDS_RETRY, IDS_CANCEL, 0},
};
// Equals the number of nonzero texts in each row above; buttons from this index on are hidden.
constexpr int kButtonCount[6] = {1, 2, 3, 3, 2, 2};

// Empty lines are kept: "a\n\nb" gives three lines, and an empty text gives one empty line, so the
// measured height is at least one line.
std::vector<CString> SplitLines(const CString& text) {
  std::vector<CString> lines;
  int start = 0;
  for (;;) {
    const int nl = text.Find('\n', start);
    if (nl < 0) {
      lines.push_back(text.Mid(start));
      return lines;
    }
    lines.push_back(text.Mid(start, nl - start));
    start = nl + 1;
  }
}

int CountLineBreaks(const CString& s) { return static_cast<int>(std::count(s.str().begin(), s.str().end(), '\n')); }

UINT IconOf(UINT type) {
  // The mask isolates the icon bits of the type; a type without an icon falls to the warning icon.
  switch (type & 0xF0) {
    case MB_ICONERROR:
      return IDI_ERROR;
    case MB_ICONQUESTION:
      return IDI_QUESTION;
    case MB_ICONINFORMATION:
      return IDI_INFORMATION;
    default:
      return IDI_WARNING;
  }
}

CRect WindowRectIn(CWnd* parent, CWnd* child) {
  CRect r;
  child->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMessageDlg, CDialog)
ON_COMMAND(IDOK, &CMessageDlg::OnOK)
ON_COMMAND(IDCANCEL, &CMessageDlg::OnCancel)
ON_COMMAND(IDC_MSG_THIRD_BUTTON, &CMessageDlg::OnThirdButton)
END_MESSAGE_MAP()

CMessageDlg::CMessageDlg(CWnd* parent) : CDialog(IDD_MESSAGE_BOX, parent) {}

int CMessageDlg::ButtonSet() const {
  const int set = static_cast<int>(m_nType & MB_TYPEMASK);
  // The result indexes the tables, which have six rows, so a larger type value falls back to the
  // plain OK set.
  return set <= 5 ? set : 0;
}

int CMessageDlg::ResultOf(int button) const { return kResults[ButtonSet()][button]; }

INT_PTR CMessageDlg::DoModal() {
  if (!m_bReady) return -1;
  const INT_PTR result = CDialog::DoModal();
  // The box is set up anew by an entry function before each use.
  m_bReady = 0;
  // The check value is not cleared, because the entry functions read it after this returns.
  m_bCustomButtons = 0;
  m_strButton1.Empty();
  m_strButton2.Empty();
  m_strButton3.Empty();
  return result;
}

void CMessageDlg::DoDataExchange(CDataExchange* dx) { DDX_Check(dx, IDC_MSG_CHECK, m_nCheck); }

BOOL CMessageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Covers a dialog opened without going through the DoModal above; it ends with the same -1.
  if (!m_bReady) {
    EndDialog(-1);
    return TRUE;
  }
  SetWindowText(m_strCaption);
  // The icon control keeps its place; its picture is the standard icon of the type.
  ::LoadStandardIcon(IconOf(m_nType));
  const int set = ButtonSet();

  CClientDC dc(this);
  TEXTMETRIC tm{};
  dc.GetTextMetrics(&tm);
  const int tmH = tm.tmHeight;

  const std::vector<CString> lines = SplitLines(m_strText);
  int textW = 0;
  for (const CString& line : lines) textW = std::max(textW, static_cast<int>(dc.GetTextExtent(line.str()).cx));
  // Three lines in a font 16 high give 48.
  const int textH = tmH * static_cast<int>(lines.size());

  const int checkW = dc.GetTextExtent(m_strCheckText.str()).cx + 2 * GetSystemMetrics(SM_CXEDGE) +
                     2 * GetSystemMetrics(SM_CXMENUCHECK) + 2;
  const int checkBox = 2 * (GetSystemMetrics(SM_CYMENUCHECK) + GetSystemMetrics(SM_CYEDGE)) + 2;
  // A hidden check box takes no height, but its width still counts towards the inner width below.
  const int checkH = !m_bShowCheck ? 0 : (checkBox < tmH ? tmH : checkBox);

  const int iconW = GetSystemMetrics(SM_CXICON), iconH = GetSystemMetrics(SM_CYICON);

  CWnd* buttons[3] = {GetDlgItem(IDOK), GetDlgItem(IDCANCEL), GetDlgItem(IDC_MSG_THIRD_BUTTON)};
  // The third button's template size serves for all three buttons.
  const CRect templateButton = WindowRectIn(this, buttons[2]);
  const int bw = templateButton.Width();
  int bh = templateButton.Height();
  const int n = std::max({CountLineBreaks(m_strButton1), CountLineBreaks(m_strButton2), CountLineBreaks(m_strButton3)});
  // Each extra label line adds three quarters of the button height, rounded: a height of 20
  // becomes 35 with one line break and 50 with two.
  if (n > 0) bh += (3 * bh * n + 2) / 4;

  // The row is the set's buttons with gaps of one text height: with buttons 75 wide and a text
  // height of 16, two buttons take 166 and three take 257.
  int rowW = bw;
  if (set == 2 || set == 3)
    rowW = 3 * bw + 2 * tmH;
  else if (set == 1 || set == 4 || set == 5)
    rowW = 2 * bw + tmH;

  const int inner = std::max({rowW, checkW, iconW + textW + 2 * tmH});
  const int frameW = GetSystemMetrics(SM_CXDLGFRAME), frameH = GetSystemMetrics(SM_CYDLGFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  const int W = inner + 2 * tmH + 2 * frameW;
  const int upper = std::max(textH, iconH);
  // The four text heights are the gaps above the text, below it, below the check box and below the
  // buttons. The positions further down rely on this sum, so a change here must be carried into
  // them.
  const int H = caption + upper + 4 * tmH + 2 * frameH + bh + checkH;
  MoveWindow((GetSystemMetrics(SM_CXSCREEN) - W) / 2, (GetSystemMetrics(SM_CYSCREEN) - H) / 2, W, H, FALSE);

  const int iconX = (W - 2 * tmH - iconW - textW) / 2;
  // The shorter of icon and text is centred against the taller: with a text height of 48, an icon
  // of 32 and a font of 16, the icon starts at 24 and the text at 16.
  const int iconY = textH > iconH ? tmH + (textH - iconH) / 2 : tmH;
  GetDlgItem(IDC_MSG_ICON)->MoveWindow(iconX, iconY, iconW, iconH, FALSE);
  const int textY = iconH > textH ? tmH + (iconH - textH) / 2 : tmH;
  GetDlgItem(IDC_MSG_TEXT)->MoveWindow(iconX + iconW + tmH, textY, textW, textH, FALSE);

  CWnd* check = GetDlgItem(IDC_MSG_CHECK);
  check->MoveWindow((W - checkW) / 2, upper + 2 * tmH, checkW, checkH, FALSE);
  check->ShowWindow(m_bShowCheck ? SW_SHOW : SW_HIDE);

  const int client = H - caption - 2 * frameH;
  const int by = client - bh - tmH;
  const int x0 = (W - rowW) / 2;
  // All three buttons are placed, but x0 is based on the set's own row, so those outside the set
  // land to its right and are hidden below.
  for (int i = 0; i < 3; ++i) buttons[i]->MoveWindow(x0 + i * (bw + tmH), by, bw, bh, FALSE);

  GetDlgItem(IDC_MSG_TEXT)->SetWindowText(m_strText);
  check->SetWindowText(m_strCheckText);
  static_cast<CButton*>(check)->SetCheck(m_nCheck);
  const CString* custom[3] = {&m_strButton1, &m_strButton2, &m_strButton3};
  for (int i = 0; i < 3; ++i) {
    const bool inSet = i < kButtonCount[set];
    buttons[i]->ShowWindow(inSet ? SW_SHOW : SW_HIDE);
    if (!inSet) continue;
    CString text;
    if (m_bCustomButtons)
      text = *custom[i];
    else
      text.LoadString(kTexts[set][i]);
    buttons[i]->SetWindowText(text);
  }

  // Sets with a Cancel-like button widen buttons too narrow for their texts and space the row again.
  if (set & 3) {
    bool widened = false;
    int widths[3];
    for (int i = 0; i < 3; ++i) {
      CRect r = WindowRectIn(this, buttons[i]);
      // Recorded before the skip, because the spacing below counts the widths of all three
      // buttons, hidden ones included.
      widths[i] = r.Width();
      if (i >= kButtonCount[set]) continue;
      CString text;
      buttons[i]->GetWindowText(text);
      int widest = 0;
      for (const CString& line : SplitLines(text))
        widest = std::max(widest, static_cast<int>(dc.GetTextExtent(line.str()).cx));
      if (widths[i] < widest + bh) {
        // The button height serves as padding: a label 90 wide on a button 20 high needs 110.
        widths[i] = widest + bh;
        widened = true;
      }
    }
    if (widened) {
      // The free width is split into sixths, two before the row, one in each gap and two after it.
      // With W 500 and widths 110, 75 and 75 the gap is 40, and the buttons start at 80, 230 and
      // 345.
      const int gap = (W - widths[0] - widths[1] - widths[2]) / 6;
      int x = 2 * gap;
      for (int i = 0; i < 3; ++i) {
        buttons[i]->MoveWindow(x, by, widths[i], bh, FALSE);
        x += widths[i] + gap;
      }
    }
  }

  // The bits run from the first button to the third, so a value of 6 disables only the third.
  constexpr WORD kEnableBits[3] = {4, 2, 1};
  for (int i = 0; i < 3; ++i)
    if (!(m_nEnabledButtons & kEnableBits[i])) buttons[i]->EnableWindow(FALSE);

  if ((m_nDefaultButton == 2 || m_nDefaultButton == 3) && buttons[m_nDefaultButton - 1]->IsWindowVisible()) {
    // The default style is taken from the first button before another gets it, so that only one
    // button is drawn as the default.
    static_cast<CButton*>(buttons[0])->SetButtonStyle(BS_PUSHBUTTON);
    static_cast<CButton*>(buttons[m_nDefaultButton - 1])->SetButtonStyle(BS_DEFPUSHBUTTON);
    SetDefID(kButtonIds[m_nDefaultButton - 1]);
    buttons[m_nDefaultButton - 1]->SetFocus();
    // FALSE tells the dialog manager that the focus has already been set here.
    return FALSE;
  }
  return TRUE;
}

void CMessageDlg::EndWith(int button) {
  const int result = ResultOf(button);
  if (!result) return;  // Esc and the close box do nothing in a one-button box
  // The check box must be read into m_nCheck before the dialog ends, since the callers use that
  // value afterwards.
  UpdateData(TRUE);
  EndDialog(result);
}

void CMessageDlg::OnOK() { EndWith(0); }
// Esc also arrives here and gives the second button's result: IDNO in both yes/no sets, IDRETRY in
// the abort set.
void CMessageDlg::OnCancel() { EndWith(1); }
void CMessageDlg::OnThirdButton() { EndWith(2); }

// The custom labels change only the wording; the result is still IDYES for the first button and
// IDNO for the second.
int CMessageDlg::DoModalYesNo(UINT nCaptionId, const char* pszText, UINT nButton1Id, UINT nButton2Id) {
  m_strCaption.LoadString(nCaptionId);
  m_strText = pszText ? pszText : "";
  m_strButton1.LoadString(nButton1Id);
  m_strButton2.LoadString(nButton2Id);
  m_bShowCheck = 0;
  m_nType = MB_YESNO;
  m_bCustomButtons = 1;
  m_bReady = 1;
  return static_cast<int>(DoModal());
}

int MessageDlgBox(UINT nCaptionId, const char* pszText, UINT nCheckTextId, UINT nType, int* pCheck) {
  CMessageDlg dlg(AfxGetMainWnd());
  dlg.m_strCaption.LoadString(nCaptionId);
  dlg.m_strText = pszText ? pszText : "";
  dlg.m_strCheckText.LoadString(nCheckTextId);
  dlg.m_nType = nType;
  // Without a caller's variable the box starts checked, and the final state is dropped.
  dlg.m_nCheck = pCheck ? *pCheck : 1;
  dlg.m_bReady = 1;
  const int result = static_cast<int>(dlg.DoModal());
  if (pCheck) *pCheck = dlg.m_nCheck;
  return result;
}

int MessageDlgBoxEx(UINT nCaptionId, UINT nTextId, UINT nCheckTextId, const char* pszButton1, const char* pszButton2,
                    const char* pszButton3, int* pCheck) {
  CMessageDlg dlg(AfxGetMainWnd());
  dlg.m_strCaption.LoadString(nCaptionId);
  dlg.m_strText.LoadString(nTextId);
  dlg.m_strCheckText.LoadString(nCheckTextId);
  dlg.m_strButton1 = pszButton1 ? pszButton1 : "";
  dlg.m_strButton2 = pszButton2 ? pszButton2 : "";
  dlg.m_strButton3 = pszButton3 ? pszButton3 : "";
  // The labels given choose the set: a null second label means a single OK button, whatever the
  // third is, and a null third means yes/no. With three labels the results are IDYES, IDNO and
  // IDCANCEL in order.
  dlg.m_nType = !pszButton2 ? MB_OK : !pszButton3 ? MB_YESNO : MB_YESNOCANCEL;
  dlg.m_bCustomButtons = 1;
  dlg.m_nCheck = pCheck ? *pCheck : 1;
  dlg.m_bReady = 1;
  const int result = static_cast<int>(dlg.DoModal());
  if (pCheck) *pCheck = dlg.m_nCheck;
  return result;
}

// ----------------------------------------------------------------------------------------------------------------
// Colours

COLORREF g_aCustomColors[16] = {0xF0FFFF,   0xFFF0F0,   0xFFF0FF,   0xF0FFF0,   0xFFFFF0,   0xF0F0FF,
                                0xF0F0F0,   0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// Restores the seven starting colours and marks the other nine entries free with 0xFFFFFFFF.
void ResetCustomColorsForTests() {
  static constexpr COLORREF kStart[7] = {0xF0FFFF, 0xFFF0F0, 0xFFF0FF, 0xF0FFF0, 0xFFFFF0, 0xF0F0FF, 0xF0F0F0};
  for (int i = 0; i < 16; ++i) g_aCustomColors[i] = i < 7 ? kStart[i] : 0xFFFFFFFF;
}

// Returns TRUE when the colour was already in the list and FALSE when it had to be stored.
BOOL AddCustomColor(COLORREF cr) {
  for (COLORREF c : g_aCustomColors)
    if (c == cr) return TRUE;
  for (COLORREF& c : g_aCustomColors)
    if (c == 0xFFFFFFFF) {
      c = cr;
      return FALSE;
    }
  // With no free entry left, the first one is overwritten; the others keep their places.
  g_aCustomColors[0] = cr;
  return FALSE;
}

COvColorDlg::COvColorDlg(COLORREF crInit, DWORD dwFlags, CWnd* pParent)
    : CColorDialog(crInit & 0xFFFFFF, dwFlags, pParent) {
  // The dialog works directly on the shared array, so custom colours edited in one dialog appear
  // in the next.
  m_cc.lpCustColors = g_aCustomColors;
  // The mask keeps only the 24 colour bits, so a stored colour cannot be mistaken for the free
  // marker.
  AddCustomColor(crInit & 0xFFFFFF);
}

INT_PTR COvColorDlg::DoModal() {
  const INT_PTR result = CColorDialog::DoModal();
  // A cancelled dialog adds no chosen colour to the list.
  if (result == IDOK) AddCustomColor(GetColor());
  return result;
}
