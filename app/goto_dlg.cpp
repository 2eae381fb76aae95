/*
 * Lets the user pick a kind of number and type one, keeping a separate range and value per kind.
 * The global kind is the index into those arrays: a click stores the edit under the old kind,
 * switches the index and shows the new kind's number. The caller fills in ranges and values before
 * the dialog opens and reads the clamped value after OK.
 */
#include "app/goto_dlg.h"

#include <cstdio>

#include "app/notation_app.h"
#include "platform/gdi/gdi_objects.h"

int g_nGoToKind = GOTO_PART;

BEGIN_MESSAGE_MAP(CGoToDlg, CDialog)
ON_BN_CLICKED(IDC_GOTO_PART, &CGoToDlg::OnKindClicked)
ON_BN_CLICKED(IDC_GOTO_PAGE, &CGoToDlg::OnKindClicked)
ON_BN_CLICKED(IDC_GOTO_MEASURE, &CGoToDlg::OnKindClicked)
ON_WM_PAINT()
END_MESSAGE_MAP()

CGoToDlg::CGoToDlg(CWnd* pParent) : CDialog(IDD_GOTO, pParent), m_bNewView(1) {
  for (int i = 0; i < kGoToKinds; ++i) m_aMax[i] = m_aMin[i] = m_aValue[i] = 1;
  constexpr DWORD kPreset = APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE;
  if (theApp.m_nAppFlags & kPreset) {
    // Bits 8 and 9 hold kind + 1: 0x200 gives 2 - 1 = 1, the page, and both bits give 2, the
    // measure. The test above rules out 0, which would become -1.
    g_nGoToKind = static_cast<int>((theApp.m_nAppFlags >> 8) & 3) - 1;
    theApp.m_nAppFlags &= ~kPreset;
  }
}

int CGoToDlg::CheckedKind() const {
  const int id = GetCheckedRadioButton(IDC_GOTO_PART, IDC_GOTO_MEASURE);
  // With no button checked the id is 0, and the current kind stands.
  return id ? id - static_cast<int>(IDC_GOTO_PART) : g_nGoToKind;
}

BOOL CGoToDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Score parts cannot be chosen here, and the target always opens in the view that asked.
  if (CWnd* box = GetDlgItem(IDC_GOTO_NEW_VIEW)) box->ShowWindow(SW_HIDE);
  if (CWnd* part = GetDlgItem(IDC_GOTO_PART)) part->ShowWindow(SW_HIDE);
  // The part button is hidden, so its kind must be replaced before a button is checked.
  if (g_nGoToKind == GOTO_PART) g_nGoToKind = GOTO_PAGE;
  CheckRadioButton(IDC_GOTO_PART, IDC_GOTO_MEASURE, IDC_GOTO_PART + static_cast<UINT>(g_nGoToKind));
  ShowKind();
  return TRUE;
}

void CGoToDlg::ShowKind() {
  const int k = g_nGoToKind;
  if (k < 0 || k >= kGoToKinds) return;
  char range[64];
  std::snprintf(range, sizeof range, "%d ... %d", m_aMin[k], m_aMax[k]);
  SetDlgItemText(IDC_GOTO_RANGE, range);
  SetDlgItemInt(IDC_GOTO_NUMBER, static_cast<UINT>(m_aValue[k]), TRUE);
  if (auto* spin = dynamic_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_GOTO_SPIN))) {
    spin->SetRange(m_aMin[k], m_aMax[k]);
    spin->SetPos(m_aValue[k]);
  }
}

void CGoToDlg::StoreValue() {
  const int k = g_nGoToKind;
  if (k >= 0 && k < kGoToKinds) {
    // Read as signed, so a negative entry is raised to the minimum instead of turning into a huge
    // number. With a range of 1 to 12, -3 becomes 1 and 40 becomes 12.
    int n = static_cast<int>(GetDlgItemInt(IDC_GOTO_NUMBER, nullptr, TRUE));
    if (n < m_aMin[k]) n = m_aMin[k];
    if (n > m_aMax[k]) n = m_aMax[k];
    m_aValue[k] = n;
  }
  m_bNewView = IsDlgButtonChecked(IDC_GOTO_NEW_VIEW) ? 1 : 0;
}

CRect CGoToDlg::LineArea() const {
  CRect area;
  CWnd* label = GetDlgItem(IDC_GOTO_LABEL);
  CWnd* first = GetDlgItem(IDC_GOTO_PART);
  CWnd* last = GetDlgItem(IDC_GOTO_MEASURE);
  if (!label || !first || !last) return area;
  CRect rl, rf, rm;
  label->GetWindowRect(&rl);
  first->GetWindowRect(&rf);
  last->GetWindowRect(&rm);
  ScreenToClient(&rl);
  ScreenToClient(&rf);
  ScreenToClient(&rm);
  area = CRect(std::min(rf.right, rm.right), std::min(rf.top, rl.top), rl.left, std::max(rm.bottom, rl.bottom));
  return area;
}

void CGoToDlg::OnKindClicked() {
  const CRect area = LineArea();
  InvalidateRect(&area);
  // Must run before the kind changes, or the typed number would be clamped to and stored under the
  // newly chosen kind.
  StoreValue();
  g_nGoToKind = CheckedKind();
  ShowKind();
}

void CGoToDlg::OnPaint() {
  // Constructed before the early return, so the window's update region is validated even when
  // nothing is drawn.
  CPaintDC dc(this);
  CWnd* radio = GetDlgItem(IDC_GOTO_PART + static_cast<UINT>(CheckedKind()));
  CWnd* label = GetDlgItem(IDC_GOTO_LABEL);
  if (!radio || !label) return;
  CRect rr, rl;
  radio->GetWindowRect(&rr);
  label->GetWindowRect(&rl);
  ScreenToClient(&rr);
  ScreenToClient(&rl);
  dc.MoveTo(rr.right, (rr.top + rr.bottom) / 2);
  dc.LineTo(rl.left, (rl.top + rl.bottom) / 2);
}

void CGoToDlg::OnOK() {
  g_nGoToKind = CheckedKind();
  StoreValue();
  CDialog::OnOK();
}
