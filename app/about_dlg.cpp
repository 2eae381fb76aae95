/*
 * Shows the About box and two extras reached from it by double-click: a statistics panel with
 * Shift and Ctrl held, and the credits box from the icon with neither held. The statistics control
 * exists from the start; the window is cut off above it and grown back to reveal it, so the
 * window's height doubles as the panel's state. Credits texts come scrambled from the string table
 * and are decoded just before display. The links of the About Help box are static controls whose
 * own window text is the target handed to the shell.
 */
#include "app/about_dlg.h"

#include <cstdio>

#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/clock/sound.h"
#include "platform/framework/messages.h"
#include "platform/text/string_table.h"

using platform::bytes::LoadLE16;
using platform::bytes::LoadLE32;

std::string ScrambleCredits(const std::string& text) {
  std::string out = text;
  // The test and the mask work on unsigned values: where char is signed, a scrambled byte would be
  // negative, fail the test and never be decoded. For example 'A' (0x41) becomes 0xD2, and 0xD2
  // becomes 0x41 again.
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 32) c = static_cast<char>(static_cast<unsigned char>(c) ^ kCreditsMask);
  return out;
}

std::string ToStringTableSource(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

CString FormatAboutStatistics() {
  // Stored seconds plus those of this session, whose milliseconds are cut to whole seconds. A
  // total of 3725 is shown below as 1 hour, 2 minutes (62 % 60) and 5 seconds.
  const DWORD running =
      LoadLE32(g_AppSettings + app_settings::kRunningTime) + (GetTickCount() - theApp.m_dwStartTick) / 1000;
  CString text;
  // The arguments must keep the order and types of the placeholders in the string resource; the
  // casts give the integer ones plain int size.
  text.Format(IDS_ABOUT_STATISTICS, kProgramVersion, kSettingsVersion,
              static_cast<int>(LoadLE16(g_AppSettings + app_settings::kHostCallCount)),
              static_cast<int>(running / 3600), static_cast<int>(running / 60 % 60), static_cast<int>(running % 60),
              static_cast<int>(LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount)),
              static_cast<int>(LoadLE16(g_KVXDocSettings + doc_settings::kMidiToScoreCount)), kCompilationDate);
  return text;
}

namespace {
// The result is in the parent's client coordinates, which is what MoveWindow and the mouse points
// of the handlers use.
CRect ChildRect(const CWnd* parent, UINT id) {
  CRect r;
  if (CWnd* c = parent->GetDlgItem(id)) {
    c->GetWindowRect(&r);
    parent->ScreenToClient(&r);
  }
  return r;
}
bool ShiftAndCtrl() { return GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0; }
}  // namespace

// -- About ---------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(int bAutoClose, CWnd* pParent) : CDialog(IDD_ABOUT, pParent), m_bAutoClose(bAutoClose) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* icon = GetDlgItem(IDC_ABOUT_ICON))
    icon->SendMessage(STM_SETIMAGE, 1, reinterpret_cast<LPARAM>(LoadIcon(IDR_PROGRAM_ICON)));
  // Without its bitmap the title picture stays empty.
  if (CWnd* title = GetDlgItem(IDC_ABOUT_TITLE); title && m_bmTitle.LoadMappedBitmap(IDB_ABOUT_TITLE)) {
    // The message carries the bitmap object's address, which stays valid while the box is up
    // because the bitmap is a member.
    title->SendMessage(STM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&m_bmTitle));
    const CRect r = ChildRect(this, IDC_ABOUT_TITLE);
    title->MoveWindow(r.left, r.top, r.Width(), m_bmTitle.GetBitmapDimension().cy);
  }
  CRect window;
  GetWindowRect(&window);
  // Must be measured before HideStatistics shrinks the window; it is the height to grow back to.
  m_nFullHeight = window.Height();
  HideStatistics();
  if (auto* box = dynamic_cast<CEdit*>(GetDlgItem(IDC_ABOUT_STATISTICS))) box->SetTabStops(16);
  return TRUE;
}

// Both rectangles are in screen coordinates, so the difference of their tops includes the title
// bar: a window at 100 with the box at 340 gets a height of 240.
void CAboutDlg::HideStatistics() {
  CWnd* box = GetDlgItem(IDC_ABOUT_STATISTICS);
  if (!box) return;
  CRect window, boxRect;
  GetWindowRect(&window);
  box->GetWindowRect(&boxRect);
  SetWindowPos(nullptr, 0, 0, window.Width(), boxRect.top - window.top, SWP_NOMOVE | SWP_NOZORDER);
}

// No flag is kept: the panel counts as shown when the height equals the one measured at start, so
// any other code that resizes the window changes the answer.
bool CAboutDlg::ShowsStatistics() const {
  CRect window;
  GetWindowRect(&window);
  return window.Height() == m_nFullHeight;
}

void CAboutDlg::OnLButtonDblClk(UINT, CPoint p) {
  if (ShiftAndCtrl()) {
    MessageBeep(0);
    if (ShowsStatistics()) {
      HideStatistics();
      return;
    }
    // The text is built anew at each opening, so the running time is current, and it is set before
    // the window grows.
    SetDlgItemText(IDC_ABOUT_STATISTICS, FormatAboutStatistics().c_str());
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), m_nFullHeight, SWP_NOMOVE | SWP_NOZORDER);
    return;
  }
  // Both keys must be up here; a double-click with just one of them held does nothing.
  if (GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 && ChildRect(this, IDC_ABOUT_ICON).PtInRect(p)) {
    CPublisherDlg credits(this);
    credits.DoModal();
  }
}

void CAboutDlg::OnOK() {
  if (GetKeyState(VK_SHIFT) < 0) {
    // The resources hold no such wave: nothing sounds, and the box stays open.
    PlaySound(MakeIntResource(IDW_ABOUT_SOUND), nullptr, SND_RESOURCE | SND_ASYNC);
    return;
  }
  // A null sound name stops whatever PlaySound is still playing before the box goes away.
  PlaySound(nullptr, nullptr, 0);
  CDialog::OnOK();
}

void CAboutDlg::OnCancel() {
  PlaySound(nullptr, nullptr, 0);
  CDialog::OnCancel();
}

// -- Credits -------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPublisherDlg, CDialog)
ON_WM_LBUTTONDBLCLK()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CPublisherDlg::CPublisherDlg(CWnd* pParent) : CDialog(IDD_PUBLISHER, pParent) {}

BOOL CPublisherDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (CWnd* icon = GetDlgItem(IDC_ABOUT_ICON))
    icon->SendMessage(STM_SETIMAGE, 1, reinterpret_cast<LPARAM>(LoadIcon(IDR_PROGRAM_ICON)));
  ShowPage(0);
  // m_nPage is the page that the next click will show, not the one on screen.
  m_nPage = 1;
  return TRUE;
}

void CPublisherDlg::ShowPage(int n) {
  if (n < 0 || n >= kCreditsPages) return;
  // A page whose string is not found shows as empty text.
  const std::string* stored = platform::text::FindString(IDS_CREDITS_FIRST + static_cast<UINT>(n));
  SetDlgItemText(IDC_CREDITS_TEXT, stored ? ScrambleCredits(*stored).c_str() : "");
}

// Clicks one to four show pages 1 to 4, and the fifth finds m_nPage at 5 and closes the box. The
// tests for 3 and 5 come after the increment, so the captions change along with pages 2 and 4, and
// on page 4 the button turns into OK.
void CPublisherDlg::OnOK() {
  if (m_nPage > kCreditsPages - 1) {
    CDialog::OnOK();
    return;
  }
  ShowPage(m_nPage);
  ++m_nPage;
  CString text;
  if (m_nPage == 3 && text.LoadString(IDS_CREDITS_DEVELOPERS)) SetWindowText(text.c_str());
  if (m_nPage == 5) {
    if (text.LoadString(IDS_CREDITS_MUSIC)) SetWindowText(text.c_str());
    if (text.LoadString(IDS_OK)) SetDlgItemText(IDOK, text.c_str());
  }
}

// With Shift held, replaces the shown text by its scrambled, escaped form and puts that on the
// clipboard. The selection has to come first, as Copy takes just the selected text.
void CPublisherDlg::OnLButtonDblClk(UINT, CPoint) {
  if (GetKeyState(VK_SHIFT) >= 0) return;
  auto* box = dynamic_cast<CEdit*>(GetDlgItem(IDC_CREDITS_TEXT));
  if (!box) return;
  CString shown;
  box->GetWindowText(shown);
  const std::string source = ToStringTableSource(ScrambleCredits(std::string(shown.c_str())));
  box->SetWindowText(source.c_str());
  box->SetSel(0, -1);
  box->Copy();
}

HBRUSH CPublisherDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_CREDITS_TEXT) {
    // Created at the first request and kept as a member, since the brush is still used after the
    // handler has returned.
    if (!m_brWhite.IsValid()) m_brWhite.CreateSolidBrush(0xFFFFFF);
    if (dc) dc->SetBkColor(0xFFFFFF);
    return &m_brWhite;
  }
  return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

// -- Links ---------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void CHyperLink::OnPaint() {
  CPaintDC dc(this);
  // The underlined font is made once, from the parent's font, else the control's own, else a
  // default; later paints reuse it.
  if (!m_font.IsValid()) {
    LOGFONT lf;
    CWnd* owner = GetParent();
    if (CFont* font = owner ? owner->GetFont() : nullptr)
      font->GetLogFont(&lf);
    else if (CFont* own = GetFont())
      own->GetLogFont(&lf);
    else {
      lf.lfHeight = -11;
      std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "MS Sans Serif");
    }
    lf.lfUnderline = TRUE;
    m_font.CreateFontIndirect(&lf);
  }
  CString text;
  GetWindowText(text);
  CRect client;
  GetClientRect(&client);
  CFont* old = dc.SelectObject(&m_font);
  dc.SetTextColor(kLinkColor);
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(text.c_str(), text.GetLength(), &client, DT_CENTER | DT_NOPREFIX);
  dc.SelectObject(old);
}

void CHyperLink::OnLButtonDown(UINT, CPoint) {
  // Capture brings the button's release here even when the mouse has left the control.
  SetCapture();
  m_bPressed = 1;
}

void CHyperLink::OnLButtonUp(UINT, CPoint p) {
  if (!m_bPressed) return;
  ReleaseCapture();
  m_bPressed = 0;
  CRect client;
  GetClientRect(&client);
  // Letting go outside the control cancels the click.
  if (!client.PtInRect(p)) return;
  CString text;
  GetWindowText(text);
  OpenWithShell(text.c_str());
}

BOOL CHyperLink::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(LoadCursor(IDC_LINK_CURSOR));
  // TRUE ends the message's handling, so the default cursor does not replace this one.
  return TRUE;
}

// -- About Help ----------------------------------------------------------------------------------------------------

CAboutHelpDlg::CAboutHelpDlg(CWnd* pParent) : CDialog(IDD_ABOUT_HELP, pParent) {}

// DDX_Control ties the template's static controls to the members, which gives them the link
// behaviour.
void CAboutHelpDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_HELP_LINK_ONLINE, m_linkOnline);
  DDX_Control(dx, IDC_HELP_LINK_DOWNLOADS, m_linkDownloads);
  DDX_Control(dx, IDC_HELP_LINK_HOME, m_linkHome);
}
