// The application object: start-up and shutdown of the library, the application flags that tell the next new
// score document what to build, the registered document templates, the file, help and scanner commands, and
// small helpers used across the shell.
#pragma once

#include "platform/framework/docview.h"
#include "platform/imaging/imaging.h"

class CKVXDoc;
class CToolBar;
class CMenu;
class CControlBar;

// Application flags (CNotationApp::m_nAppFlags).
constexpr DWORD APPFLAG_RECOGNIZE = 0x0001;
constexpr DWORD APPFLAG_MIDI_TO_SCORE = 0x0002;
constexpr DWORD APPFLAG_OPEN_FILTER_PRESET = 0x0004;
constexpr DWORD APPFLAG_STEP_DRAWING = 0x0008;
constexpr DWORD APPFLAG_MIDI_MODE_A = 0x0010;
constexpr DWORD APPFLAG_VIEW_UPDATE_MODE = 0x0020;
constexpr DWORD APPFLAG_TEMPO_MARK_ONLY = 0x0040;
constexpr DWORD APPFLAG_GOTO_PART = 0x0100;
constexpr DWORD APPFLAG_GOTO_PAGE = 0x0200;
constexpr DWORD APPFLAG_SCAN_ENABLED = 0x1000;
constexpr DWORD APPFLAG_MIDI_MODE_B = 0x2000;
constexpr DWORD APPFLAG_INSERT_TONE = 0x4000;
constexpr DWORD APPFLAG_IMPORT_NIFF = 0x8000;
// The start flags that the recognition and MIDI routes clear when they end.
constexpr DWORD APPFLAG_START_MASK = 0xA033;

// Document template kinds, by order of registration.
constexpr UINT DOCKIND_SCORE = 1;
constexpr UINT DOCKIND_MIDI = 2;
constexpr UINT DOCKIND_IMAGE = 4;

constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDR_SCORETYPE = 129;
constexpr UINT ID_STATUS_BAR = 59393;

// Commands of the application.
constexpr UINT ID_OPEN_KVX = 32914, ID_OPEN_IMAGE = 32915, ID_RECOGNIZE = 32863, ID_MIDI_TO_SCORE = 32890,
               ID_NEW_MIDI = 32923, ID_MIDI_INPUT = 32913, ID_FILE_IMPORT = 57367, ID_SCAN = 32867,
               ID_SELECT_SCANNER = 32868, ID_SCANNER_OWN_UI_OFF = 32949, ID_SCANNER_OWN_UI_ON = 32950,
               ID_RESET_WARNINGS = 32926, ID_HELP_FINDER = 57667, ID_HELP_USING = 57668, ID_ONLINE_HELP = 331,
               ID_DOWNLOAD_UTILITIES = 332, ID_MANUAL = 330;

constexpr UINT IDS_APP_TITLE = 57344;
constexpr UINT IDS_READY = 57345;
constexpr UINT IDS_CRITICAL_ERROR = 1176;
constexpr UINT IDS_ONLINE_HELP_ADDRESS = 1178;
constexpr UINT IDS_HELP_ON_HELP_FILE = 1179;
constexpr UINT IDS_DOWNLOADS_ADDRESS = 1180;
constexpr UINT IDS_RELOAD_QUESTION = 26;
constexpr UINT IDS_CLOSE_FOR_MIDI = 27;
constexpr UINT IDS_CLOSE_FOR_SCORE = 28;
constexpr UINT IDS_DONT_SHOW_AGAIN = 30;
constexpr UINT IDS_KVX_AND_MIDI = 24703;
constexpr UINT IDS_SELECT_FOLDER = 24621;
constexpr UINT IDS_NIFF_FILTER = 24738;
constexpr UINT IDR_OPEN_FILTER = 64;

void EmptyHandler();

class CNotationApp : public CWinApp {
 public:
  CNotationApp();
  ~CNotationApp() override;

  BOOL InitInstance() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;
  CDocument* OpenDocumentFile(const char* path) override;
  void WinHelp(DWORD_PTR data, UINT cmd = 1) override;

  // The first registered template whose kind bit is in the mask, or null.
  CDocTemplate* GetDocTemplate(UINT mask) const;
  int CountDocuments(UINT mask) const;
  int CountLinkedMidiViews(CKVXDoc* doc) const;
  CView* GetActiveView() const;
  CDocument* GetActiveDocument() const;
  UINT IsActiveViewKind(UINT mask) const;
  CControlBar* GetMainFrameBar(UINT id) const;
  // The main frame switches to the bar layout of a document kind.
  void ApplyBarLayout(int nKind);
  // The folder of the first recent file (without a trailing separator), or the module folder.
  CString GetRecentFileFolder() const;
  CString GetHelpFolder() const;
  int CloseDocumentsForRecognition();
  void RefreshScoreDocuments(BOOL bUpdateViews);
  // The graphical controllers' display (0 invisible, 1 background, 2 filled, 3 line view): the filled and line
  // views put the editing tool aside, the others bring it back.
  void SetControllerDisplay(BYTE nDisplay);
  void ImportFile(const char* path);
  // Deletes the scanned page images from the last down and empties the list; 1.
  int FreeScannedPages(HIMAGE* images, int& count);
  // Saves the scanned pages as one multi-page file, then recognizes it when asked (see app/scan_pages.h).
  int SaveScannedPages(HIMAGE* pages, int& count, BOOL bRecognize);
  // Scans through the scanner's own window and saves the pages without recognition.
  int AcquireWithScannerUI();
  // The score document template, registered by the first host call.
  CMultiDocTemplate* RegisterScoreTemplate();

  // The host road of one Kelvo_Start call: 0 success, 1 no document, 2 the NIFF file was not written.
  int RunHostSession(HWND hwndHost, const char* pszNiffPath);
  // Whether start-up succeeded; a failed start makes every host call fail.
  bool IsStarted() const { return m_bStarted; }

  void OnFileNew();
  void OnFileOpen();
  void OnOpenKvx();
  void OnOpenImage();
  void OnRecognize();
  void OnMidiToScore();
  void OnNewMidi();
  void OnImport();
  void OnUpdateScan(CCmdUI* ui);
  void OnScannerOwnUiOff();
  void OnScannerOwnUiOn();
  void OnUpdateScannerOwnUiOff(CCmdUI* ui);
  void OnUpdateScannerOwnUiOn(CCmdUI* ui);
  void OnResetWarnings();
  void OnSelectScanner() { EmptyHandler(); }
  void OnHelpFinder();
  void OnHelpUsing();
  // The About box; with Shift and Ctrl held a beep and the hidden Settings dialog instead.
  void OnAppAbout();
  void OnOnlineHelp();
  void OnDownloadUtilities();
  void OnFilePrintSetup();

  BOOL m_bFirstHostCall = FALSE;
  CWnd* m_pHostWnd = nullptr;
  DWORD m_dwSpare = 0;
  DWORD m_nAppFlags = 0;
  DWORD m_dwStartTick = 0;
  CString m_strScannedFile;

 private:
  // The closing steps shared by New and Open of a score file; false when the user stopped them.
  bool CloseMidiDocumentsForScore();
  void DestroyLinkedMidiFrames();
  CMultiDocTemplate* m_pScoreTemplate = nullptr;
  bool m_bStarted = false;
  DECLARE_MESSAGE_MAP()
};

extern CNotationApp theApp;

// Runs the application's start-up as the library loads (a failed start leaves IsStarted false) and its shutdown
// as it unloads; no exception leaves either.
void StartApplication();
void StopApplication();

// Path helpers; both separators count.
CString GetFileNameOfPath(const CString& path);
CString GetFolderOfPath(const CString& path, BOOL bWithBackslash);
// 1 with the chosen folder, 2 when cancelled.
int BrowseForFolder(UINT nTitleId, CString& strFolder);
// The closing question with its do-not-show-again box; 1 (OK) at once when the warning is switched off.
int WarningBox(UINT nTextId, const CString& strArg);
// The (sub)menu that holds the command, depth first; null when none.
CMenu* FindMenuById(CMenu* menu, UINT nId);
// Deletes every separator at either end of the bar or directly after another one, hidden buttons not counting.
void RemoveExtraSeparators(CToolBar* bar);
// The shared handler of every command that does nothing.
void EmptyHandler();
// A path's document kind by its extension: "kvx" 1, "rmi" and "mid" 2, else 4.
UINT DocKindOfPath(const char* path);

// Opens a help file or a web address with the desktop's handler; false when none is available. The application
// installs the platform's shell at start-up, which says why when it cannot open the target.
bool OpenWithShell(const char* target);
// The desktop's handler behind OpenWithShell (null: none).
void SetShellOpenHandler(bool (*handler)(const char* target));
// The installed handler: xdg-open through the platform's shell; anything not opened is told with string 1301
// ("not available" without a display or handler program).
bool OpenWithDesktopShell(const char* target);
constexpr UINT IDS_CANNOT_OPEN = 1301;
