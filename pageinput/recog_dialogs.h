// The dialogs that set up a recognition run: Recognition Options (template 20783) for freshly scanned pages, Begin
// Recognition (template 11007), which also chooses, orders and saves the page images, and the score part's name
// (template 160). They reach the application only through the page-input host (page_records.h).
#pragma once

#include "pageinput/image_preview.h"
#include "pageinput/page_records.h"
#include "pageinput/recog_strings.h"
#include "platform/framework/dialog.h"

// Controls of the options, in both dialogs.
constexpr UINT IDC_RECOG_AUTO_PREVIEW = 1040;
constexpr UINT IDC_RECOG_TEXT = 1041;
constexpr UINT IDC_RECOG_JOIN_VOICES = 1042;
constexpr UINT IDC_RECOG_TRIPLETS = 1043;
constexpr UINT IDC_RECOG_OPTIONS_TRIPLETS = 1045;  // the Recognition Options dialog's own
constexpr UINT IDC_RECOG_ENDINGS = 1044;
constexpr UINT IDC_RECOG_LANGUAGE_LABEL = 1089;
constexpr UINT IDC_RECOG_VOICE_LIMIT = 1136;
constexpr UINT IDC_RECOG_LANGUAGE = 1137;
// Controls of Begin Recognition.
constexpr UINT IDC_RECOG_ADD_FILES = 1024;
constexpr UINT IDC_RECOG_REMOVE = 1025;
constexpr UINT IDC_RECOG_MOVE_UP = 1026;
constexpr UINT IDC_RECOG_MOVE_DOWN = 1027;
constexpr UINT IDC_RECOG_SAVE_AS = 1028;
constexpr UINT IDC_RECOG_GROUP = 1029;
constexpr UINT IDC_RECOG_SCAN = 1030;
constexpr UINT IDC_RECOG_ABOUT = 1031;
constexpr UINT IDC_RECOG_OWN_SCANNING = 1045;
constexpr UINT IDC_RECOG_PREVIEW = 1088;
constexpr UINT IDC_RECOG_LIST = 1120;
// The part name's edit control.
constexpr UINT IDC_PART_NAME = 1152;
constexpr int kPartNameMaxChars = 64;

//----------------------------------------------------------------------------------------------------------------
// CRecognitionOptionsDlg
//----------------------------------------------------------------------------------------------------------------
// Loads the options into its controls on opening and stores them back on OK and on Cancel alike.
class CRecognitionOptionsDlg : public CDialog {
 public:
  explicit CRecognitionOptionsDlg(CWnd* parent = nullptr) : CDialog(IDD_RECOGNITION_OPTIONS, parent) {}

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  CRecognitionOptionsDlg(UINT templateId, CWnd* parent, UINT tripletsId)
      : CDialog(templateId, parent), m_nTripletsId(tripletsId) {}
  // The options to and from the controls; Text Recognition always opens unchecked.
  void LoadOptions();
  void StoreOptions();
  void OnTextRecognition();

  UINT m_nTripletsId = IDC_RECOG_OPTIONS_TRIPLETS;
  bool m_bAutoPreviewControl = false;  // Begin Recognition also keeps Auto Preview

  DECLARE_MESSAGE_MAP()
};

//----------------------------------------------------------------------------------------------------------------
// CPartNameDlg
//----------------------------------------------------------------------------------------------------------------
class CPartNameDlg : public CDialog {
 public:
  explicit CPartNameDlg(CWnd* parent = nullptr) : CDialog(IDD_PART_NAME, parent) {}
  void DoDataExchange(CDataExchange* dx) override;
  CString m_strName;
};

//----------------------------------------------------------------------------------------------------------------
// CBeginRecognitionDlg
//----------------------------------------------------------------------------------------------------------------
// Fills the target list with one score-part header and its pages on OK. The list box's entries carry the
// CRecogFileItem they stand for, owned by the dialog until they go to the target list or are destroyed.
class CBeginRecognitionDlg : public CRecognitionOptionsDlg {
 public:
  CBeginRecognitionDlg(CRecogFileList* target, CWnd* parent = nullptr);
  ~CBeginRecognitionDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // Appends one entry for each page of the file; false when its pages cannot be counted.
  bool AddFile(const char* path);
  // Lets the list scroll across its widest entry.
  void UpdateListExtent();
  CListBox& List() { return m_list; }
  CImagePreview& Preview() { return m_preview; }

 protected:
  void OnAddFiles();
  void OnRemove();
  void OnMoveUp();
  void OnMoveDown();
  void OnSaveAs();
  void OnAbout();
  void OnSelChange();
  void OnDblClk();
  LRESULT OnDropFiles(WPARAM wParam, LPARAM lParam);
  void UpdateButtons();
  void ShowEntry(CRecogFileItem* item);
  CRecogFileItem* Entry(int index) const;
  // Destroys every entry of the list box.
  void DestroyEntries();
  // Writes every page of every entry into the file; on success the list shows the file's pages. A failure is
  // reported, and file and list stay as they were.
  bool SavePagesAs(const CString& path, int format);

 private:
  CRecogFileList* m_pTarget;
  CListBox m_list;
  CImagePreview m_preview;
  int m_nInstrumentCounter = 0;  // the Remove button's hidden walk through the instrument names
  int m_nFilterIndex = 1;        // the Add Files filter last used

  DECLARE_MESSAGE_MAP()
};

// The two dialogs run modally, in the form the application's table of road steps takes: the dialog's result.
int RunBeginRecognitionDialog(CRecogFileList* list, CWnd* parent);
int RunRecognitionOptionsDialog(CWnd* parent);

// The name without extension: the text cut at its last '.'.
CString CutAtLastDot(const CString& text);
// The file's name without its folder and extension (the header name of a multi-page file).
CString PartNameOfFile(const char* path);
// A save dialog's final name can differ from the one it confirmed (a changed extension): when that name exists,
// the user is asked first. True when the file may be written.
bool ConfirmReplace(const CString& confirmed, const CString& final);
