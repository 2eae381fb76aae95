// The About boxes: the program's version with a hidden usage-statistics panel, the credits box that pages through
// five texts, the About Help box with its links, and the static control that opens its text as a link.
#pragma once

#include <string>

#include "platform/framework/dialog.h"
#include "platform/gdi/gdi_objects.h"

constexpr UINT IDD_ABOUT = 100, IDD_ABOUT_HELP = 129, IDD_PUBLISHER = 199;
constexpr UINT IDC_ABOUT_ICON = 1084, IDC_ABOUT_TITLE = 1076, IDC_ABOUT_PICTURE = 1077, IDC_ABOUT_STATISTICS = 1167;
constexpr UINT IDC_CREDITS_TEXT = 1152;
constexpr UINT IDC_HELP_LINK_ONLINE = 1088, IDC_HELP_LINK_DOWNLOADS = 1089, IDC_HELP_LINK_HOME = 1090;
constexpr UINT IDR_PROGRAM_ICON = 128, IDB_ABOUT_TITLE = 196, IDB_ABOUT_PICTURE = 198, IDC_LINK_CURSOR = 219;
constexpr UINT IDS_ABOUT_STATISTICS = 24, IDS_CREDITS_FIRST = 240, IDS_CREDITS_DEVELOPERS = 246,
               IDS_CREDITS_MUSIC = 247, IDS_OK = 24604;
constexpr UINT IDW_ABOUT_SOUND = 200;
constexpr int kCreditsPages = 5;
constexpr char kProgramVersion[] = "2.0.4";
constexpr char kCompilationDate[] = "Apr 29 2002";

// The credits texts are kept scrambled: every character of code 32 or more is combined with this mask by
// exclusive or. With the top bit set and bits 5 and 6 clear, the mask turns such a character into another one of
// code 160 or more, so the scrambled text holds no control characters and scrambling undoes itself.
constexpr unsigned char kCreditsMask = 0x93;
std::string ScrambleCredits(const std::string& text);
// The text as a string-table source would hold it: a backslash doubled, carriage return and line feed as "\r"
// and "\n".
std::string ToStringTableSource(const std::string& text);
// The statistics panel's text: string 24 with the version, the settings' counters and the total running time.
CString FormatAboutStatistics();

class CAboutDlg : public CDialog {
 public:
  CAboutDlg(int bAutoClose, CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnLButtonDblClk(UINT flags, CPoint p);
  bool ShowsStatistics() const;

  int m_nFullHeight = 0;
  CBitmap m_bmTitle;
  int m_bAutoClose;

 private:
  // The window shrinks to end where the statistics box starts.
  void HideStatistics();
  DECLARE_MESSAGE_MAP()
};

class CPublisherDlg : public CDialog {
 public:
  explicit CPublisherDlg(CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  // "Next": the next page, and after the last one the box closes.
  void OnOK() override;
  void OnLButtonDblClk(UINT flags, CPoint p);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

  int m_nPage = 0;

 private:
  void ShowPage(int n);
  CBrush m_brWhite;
  DECLARE_MESSAGE_MAP()
};

// A static control that shows its text as an underlined link and opens it when clicked.
class CHyperLink : public CStatic {
 public:
  static constexpr COLORREF kLinkColor = 0xFF0000;

  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  bool IsPressed() const { return m_bPressed != 0; }

 private:
  int m_bPressed = 0;
  CFont m_font;
  DECLARE_MESSAGE_MAP()
};

class CAboutHelpDlg : public CDialog {
 public:
  explicit CAboutHelpDlg(CWnd* pParent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;

  CHyperLink m_linkOnline, m_linkDownloads, m_linkHome;
};
