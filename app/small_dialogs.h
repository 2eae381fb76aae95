// Small modal dialogs of the shell: the hidden Settings dialog, Step Drawing, Image Resolution Correction, and the
// two dialogs whose templates the resources do not hold (their modal runs return -1 at once).
#pragma once

#include "platform/framework/dialog.h"

constexpr UINT IDD_SETTINGS = 173, IDD_STEP_DRAWING = 176, IDD_IMAGE_RESOLUTION = 252, IDD_MEASURE_NUMBERING = 251,
               IDD_IMAGE_INFO = 136;
constexpr UINT IDC_SETTINGS_FIRST = 1040, IDC_SETTINGS_LAST = 1049;
constexpr UINT IDC_RESOLUTION_FILE = 1088, IDC_RESOLUTION_PAGE = 1089, IDC_RESOLUTION_HORZ = 1152,
               IDC_RESOLUTION_VERT = 1153;
constexpr UINT IDC_FIRST_MEASURE = 1152;

// Ten check boxes, each bound to one bit of a settings block or of the application flags.
class CSettingsDlg : public CDialog {
 public:
  explicit CSettingsDlg(CWnd* pParent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Where the bit of a check box lives; false for an id outside the ten.
  static bool GetBit(UINT id);
  static void SetBit(UINT id, bool on);
};

// Shown before each object while the drawing code draws object by object; the caption names the object.
class CStepDrawingDlg : public CDialog {
 public:
  // dwTag: the record's four-character tag, first character in the low byte.
  CStepDrawingDlg(int nObject, DWORD dwTag, CWnd* pParent = nullptr);
  BOOL OnInitDialog() override;

  int m_nObject;
  DWORD m_dwTag;
};

// The resolutions of a page whose values look implausible; the vertical one follows the horizontal one as the
// user types.
class CImageResolutionDlg : public CDialog {
 public:
  explicit CImageResolutionDlg(CWnd* pParent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;
  void OnHorzChanged();

  CString m_strFile;
  int m_nPage = 0;
  int m_nHorzDpi = 0;
  int m_nVertDpi = 0;

 private:
  DECLARE_MESSAGE_MAP()
};

// Advanced Measure Numbering; the resources hold no template 251.
class CMeasureNumberingDlg : public CDialog {
 public:
  explicit CMeasureNumberingDlg(CWnd* pParent = nullptr);
  void DoDataExchange(CDataExchange* dx) override;

  int m_nFirstMeasure = 1;
};

// The image-information display; the resources hold no template 136.
class CImageInfoDlg : public CDialog {
 public:
  explicit CImageInfoDlg(CWnd* pParent = nullptr) : CDialog(IDD_IMAGE_INFO, pParent) {}
};

// The notation's Step Drawing question: the dialog for object nObject with its tag; IDOK or IDCANCEL.
int RunStepDrawingDialog(int nObject, const char* tag);
