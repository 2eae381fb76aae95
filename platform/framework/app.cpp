/*
 * Runs the application object: it takes messages from the queue, offers them to the windows for
 * pre-translation, dispatches them and does idle work when the queue is empty. The constructor
 * registers the object in g_app, through which the Afx functions reach it. PumpUntilIdle drives
 * PumpMessage and OnIdle, and m_bQuit tells it whether a FALSE from PumpMessage meant WM_QUIT or
 * just an empty queue. Document commands go to the list of templates, the first of which serves as
 * the default for new and opened files.
 */
#include "platform/framework/app.h"

#include <algorithm>

#include "platform/framework/common_dialogs.h"
#include "platform/framework/docview.h"
#include "platform/framework/wait_cursor.h"
#include "platform/files/file.h"
#include "platform/settings/settings_store.h"
#include "platform/ui/ui_agent.h"

namespace {
CWinApp* g_app = nullptr;
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
  ON_COMMAND(ID_FILE_NEW, &CWinApp::OnFileNew)
  ON_COMMAND(ID_FILE_OPEN, &CWinApp::OnFileOpen)
  ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
  if (appName) m_strAppName = appName;
  g_app = this;
}

CWinApp::~CWinApp() {
  // A later application object may have taken the place, and its registration must survive this
  // destructor.
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
const char* AfxGetAppName() { return g_app && !g_app->m_strAppName.empty() ? g_app->m_strAppName.c_str() : ""; }

void AfxReportException(const std::exception& e) {
  if (auto* ce = dynamic_cast<const CException*>(&e)) {
    const_cast<CException*>(ce)->ReportError();
    return;
  }
  AfxMessageBox(e.what(), MB_OK | MB_ICONHAND);
}

int CWinApp::ExitInstance() {
  // The application owns its templates, so they are destroyed here and pointers to them become
  // invalid.
  m_templates.clear();
  return 0;
}

BOOL CWinApp::OnIdle(LONG count) {
  // One update per idle round is enough; later counts do nothing, and FALSE ends the round.
  if (count == 0) {
    // Tool and status bars take their state from the update handlers.
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd); frame && frame->IsWindow()) {
      frame->OnIdleUpdateCmdUI();
      // The active frame can be a child of the main one and then needs its own update; the
      // comparison prevents doing the same frame twice.
      if (CFrameWnd* active = frame->GetActiveFrame(); active && active != frame) active->OnIdleUpdateCmdUI();
    }
  }
  return FALSE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
  // The target window and its parents pre-translate first (frames translate accelerators there).
  for (CWnd* w = CWnd::FromHandle(msg->hwnd); w; w = w->GetParent()) {
    if (w->PreTranslateMessage(msg)) return TRUE;
    // The main window has already had its turn at this point, so the walk ends without asking its
    // parents.
    if (w == m_pMainWnd) return FALSE;
  }
  // For messages whose handle belongs to no CWnd the loop above never ran, so the main window is
  // asked directly.
  if (m_pMainWnd && CWnd::FromHandle(msg->hwnd) == nullptr) return m_pMainWnd->PreTranslateMessage(msg);
  return FALSE;
}

BOOL CWinApp::PumpMessage() {
  MSG msg;
  // Does not wait: an empty queue returns FALSE at once.
  if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) return FALSE;
  if (msg.message == WM_QUIT) {
    m_bQuit = true;
    return FALSE;
  }
  try {
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  } catch (const platform::ui::NoAnswerError&) {
    throw;  // a script that cannot answer is a test failure, never swallowed
  } catch (const std::exception& e) {
    // No framework exception may escape the loop.
    AfxReportException(e);
  }
  return TRUE;
}

void CWinApp::PumpUntilIdle(int maxMessages) {
  // Each timer fires at most once per call, so a timer of period 0 cannot keep the loop busy for ever.
  std::vector<std::pair<HWND, WPARAM>> fired;
  for (int n = 0; n < maxMessages && !m_bQuit; ++n) {
    MSG next;
    // Only looks at the message; PumpMessage below removes it. The key is window and timer id, so
    // different timers of one window count separately.
    if (::PeekMessage(&next, nullptr, 0, 0, PM_NOREMOVE) && next.message == WM_TIMER) {
      const std::pair<HWND, WPARAM> key{next.hwnd, next.wParam};
      // The second firing of a timer ends the call and stays in the queue for the next one.
      if (std::find(fired.begin(), fired.end(), key) != fired.end()) return;
      fired.push_back(key);
    }
    if (!PumpMessage()) {
      if (m_bQuit) return;
      LONG count = 0;
      try {
        while (OnIdle(count++)) {
        }
      } catch (const platform::ui::NoAnswerError&) {
        throw;
      } catch (const std::exception& e) {
        AfxReportException(e);
      }
      MSG m;
      // Idle work may have posted new messages, so the call ends only if the queue is still empty.
      if (!::PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) return;
    }
  }
}

int CWinApp::Run() {
  PumpUntilIdle(INT32_MAX);
  return ExitInstance();
}

void CWinApp::AddDocTemplate(CDocTemplate* t) {
  if (t) m_templates.emplace_back(t);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const { return m_templates.empty() ? 0 : 1; }

// A position is the index plus one, which leaves 0 free for the end. With two templates pos goes
// 1, 2, 0.
CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
  if (pos == 0 || pos > m_templates.size()) {
    pos = 0;
    return nullptr;
  }
  CDocTemplate* t = m_templates[pos - 1].get();
  pos = pos < m_templates.size() ? pos + 1 : 0;
  return t;
}

CDocument* CWinApp::OpenDocumentFile(const char* path) {
  if (m_templates.empty()) return nullptr;
  // An open document with this path is activated instead of opened twice.
  if (path)
    for (auto& t : m_templates) {
      POSITION p = t->GetFirstDocPosition();
      while (p) {
        CDocument* d = t->GetNextDoc(p);
        if (d->GetPathName() == path) {
          POSITION vp = d->GetFirstViewPosition();
          // The frame is reached through the document's first view; a document without views is
          // returned without activation.
          if (CView* v = d->GetNextView(vp))
            if (auto* f = dynamic_cast<CFrameWnd*>(v->GetParentFrame())) f->ActivateFrame();
          return d;
        }
      }
    }
  return m_templates.front()->OpenDocumentFile(path);
}

BOOL CWinApp::SaveAllModified() {
  // Stops at the first template that refuses, so later ones are not asked.
  for (auto& t : m_templates)
    if (!t->SaveAllModified()) return FALSE;
  return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL endSession) {
  for (auto& t : m_templates) t->CloseAllDocuments(endSession);
}

int CWinApp::GetOpenDocumentCount() const {
  int n = 0;
  for (auto& t : m_templates) {
    POSITION p = t->GetFirstDocPosition();
    while (p) t->GetNextDoc(p), ++n;
  }
  return n;
}

void CWinApp::SetRegistryKey(const char* company) {
  m_strRegistryKey = company ? company : "";
  platform::settings::SetRegistryKey(m_strRegistryKey.c_str(), m_strAppName.c_str());
}

void CWinApp::LoadStdProfileSettings(UINT maxMru) {
  m_maxMru = maxMru;
  m_recent.clear();
  for (UINT i = 1; i <= maxMru; ++i) {
    // Empty entries are skipped, so the list in memory has no gaps even if the stored numbering
    // has.
    const CString entry = GetProfileString("Recent File List", ("File" + std::to_string(i)).c_str(), "");
    if (!entry.IsEmpty()) m_recent.emplace_back(entry.c_str());
  }
}

void CWinApp::AddToRecentFileList(const char* path) {
  // The limit is 0 until LoadStdProfileSettings sets it, and until then nothing is recorded.
  if (!path || !*path || m_maxMru == 0) return;
  // Removing the old entry first makes a reopened file move to the front: with a limit of 4, A B C
  // D becomes C A B D for C, and E A B C for a new E.
  m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), std::string(path)), m_recent.end());
  m_recent.insert(m_recent.begin(), path);
  if (m_recent.size() > m_maxMru) m_recent.resize(m_maxMru);
  platform::settings::CSettingsBatch batch;  // the whole list in one write
  for (UINT i = 0; i < m_maxMru; ++i)
    WriteProfileString("Recent File List", ("File" + std::to_string(i + 1)).c_str(),
                       i < m_recent.size() ? m_recent[i].c_str() : nullptr);
}

void CWinApp::WinHelp(DWORD_PTR data, UINT cmd) {
  m_lastHelpData = data;
  m_lastHelpCmd = cmd;
}

void CWinApp::DoWaitCursor(int change) { platform::framework::DoWaitCursor(change); }

void CWinApp::OnFileNew() {
  if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
  CString filter;
  if (!m_templates.empty()) {
    CString name, ext;
    m_templates.front()->GetDocString(name, CDocTemplate::filterName);
    m_templates.front()->GetDocString(ext, CDocTemplate::filterExt);
    // Filters are pairs of label and pattern: "Songs" with ".abc" gives "Songs|*.abc|". The "all
    // files" pair follows, and its double bar closes the list.
    if (!name.IsEmpty()) filter = name + "|*" + ext + "|";
  }
  CString all;
  all.LoadString(61714);
  filter += all + "|*.*||";
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, m_pMainWnd);
  if (dlg.DoModal() != IDOK) return;
  OpenDocumentFile(dlg.GetPathName());
}

void CWinApp::OnAppExit() {
  // The main window gets the request as WM_CLOSE, so its own close handling runs; without a window
  // the quit message is posted directly.
  if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
  else PostQuitMessage(0);
}
