// The application object: start-up and shutdown, the message loop with pre-translation and idle processing,
// document templates, the recent-file list and the wait cursor.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/wnd.h"

class CDocTemplate;
class CDocument;

// Command ids of the framework.
constexpr UINT ID_FILE_NEW = 0xE100, ID_FILE_OPEN = 0xE101, ID_FILE_CLOSE = 0xE102, ID_FILE_SAVE = 0xE103,
               ID_FILE_SAVE_AS = 0xE104, ID_FILE_PRINT_SETUP = 0xE106, ID_FILE_MRU_FILE1 = 0xE110,
               ID_FILE_MRU_FILE16 = 0xE11F, ID_APP_ABOUT = 0xE140, ID_APP_EXIT = 0xE141, ID_HELP_INDEX = 0xE142,
               ID_HELP = 0xE146, ID_DEFAULT_HELP = 0xE147, ID_WINDOW_NEW = 0xE130, ID_WINDOW_ARRANGE = 0xE131,
               ID_WINDOW_CASCADE = 0xE132, ID_WINDOW_TILE_HORZ = 0xE133, ID_WINDOW_TILE_VERT = 0xE134,
               ID_WINDOW_SPLIT = 0xE135, ID_EDIT_COPY = 0xE122, ID_EDIT_CUT = 0xE123, ID_EDIT_PASTE = 0xE125,
               ID_EDIT_UNDO = 0xE12B, ID_VIEW_TOOLBAR = 0xE800, ID_VIEW_STATUS_BAR = 0xE801,
               AFX_IDW_PANE_FIRST = 0xE900, AFX_IDW_TOOLBAR = 0xE800, AFX_IDW_STATUS_BAR = 0xE801,
               AFX_IDW_DIALOGBAR = 0xE805;
// Positions of lists: 0 is the end.
using POSITION = std::size_t;

class CWinApp : public CCmdTarget {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  // Returns TRUE while more idle work is wanted; count starts at 0 after each message.
  virtual BOOL OnIdle(LONG count);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The loop: pumps until WM_QUIT, then ExitInstance. Headless callers use PumpUntilIdle instead.
  virtual int Run();
  // Takes and dispatches one message; FALSE on WM_QUIT or when there is none.
  BOOL PumpMessage();
  // Dispatches every queued message, with idle processing when the queue runs dry, until nothing is left or
  // WM_QUIT comes; each timer fires at most once per call. A handler that throws a framework exception
  // reports it and the loop goes on.
  void PumpUntilIdle(int maxMessages = 100000);
  bool QuitReceived() const { return m_bQuit; }

  void AddDocTemplate(CDocTemplate* t);  // owned by the application
  POSITION GetFirstDocTemplatePosition() const;
  CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
  virtual CDocument* OpenDocumentFile(const char* path);
  BOOL SaveAllModified();
  void CloseAllDocuments(BOOL endSession);
  int GetOpenDocumentCount() const;

  void SetRegistryKey(const char* company);
  void LoadStdProfileSettings(UINT maxMru = 4);
  virtual void AddToRecentFileList(const char* path);
  const std::vector<std::string>& RecentFiles() const { return m_recent; }
  virtual void WinHelp(DWORD_PTR data, UINT cmd = 1);
  void DoWaitCursor(int change);

  HCURSOR LoadCursor(UINT id) const { return ::LoadCursor(id); }
  HCURSOR LoadStandardCursor(UINT id) const { return ::LoadStandardCursor(id); }
  HICON LoadIcon(UINT id) const { return ::LoadIcon(id); }
  HICON LoadStandardIcon(UINT id) const { return ::LoadStandardIcon(id); }

  void OnFileNew();
  void OnFileOpen();
  void OnAppExit();

  CWnd* m_pMainWnd = nullptr;
  const char* m_pszAppName = nullptr;
  std::string m_strAppName;
  std::string m_lpCmdLine;
  std::string m_strRegistryKey;
  // The last help call, for the shell layer and tests.
  DWORD_PTR m_lastHelpData = 0;
  UINT m_lastHelpCmd = 0;

 private:
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
  std::vector<std::string> m_recent;
  UINT m_maxMru = 0;
  bool m_bQuit = false;

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
const char* AfxGetAppName();
// Reports an exception escaping a handler, as the message loop does.
void AfxReportException(const std::exception& e);
