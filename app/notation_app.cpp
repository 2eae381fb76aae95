/*
 * Runs the application inside a host library: it starts and stops the program, opens, creates and
 * closes documents, and answers the menu commands. A command tells the next new score document
 * what to build by raising a flag in m_nAppFlags and then asking the score template for an empty
 * document. Routes that close whole kinds of documents ask through WarningBox first and then let
 * modified ones be saved. A document kind is a bit given by the order of registration, so the
 * score template has to be registered first. StartApplication must run before the commands,
 * StopApplication after them.
 */
#include "app/notation_app.h"

#include "app/about_dlg.h"
#include "app/app_services.h"
#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_frame.h"
#include "app/kvx_view.h"
#include "app/main_frame.h"
#include "app/message_dlg.h"
#include "app/scan_pages.h"
#include "app/settings.h"
#include "app/small_dialogs.h"
#include "app/zoom_wnd.h"
#include "midi/engine/score_table.h"
#include "platform/clock/clock.h"
#include "platform/files/paths.h"
#include "platform/framework/common_dialogs.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/menu.h"
#include "platform/settings/settings_store.h"
#include "platform/shell/shell.h"
#include "platform/text/resource_table.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"

// Constructing this object only notes the tick count, which ExitInstance later hands to
// SaveSettings. The real start waits for StartApplication.
CNotationApp theApp;

namespace {

// Stays null until SetShellOpenHandler is called, and OpenWithShell returns false as long as it is
// null.
bool (*g_shellOpen)(const char*) = nullptr;

// GetKeyState sets the high bit of its signed result while a key is down, so a negative value
// means held.
bool ShiftAndCtrlHeld() { return GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0; }

int LastSeparator(const CString& path) {
  // ReverseFind gives -1 for a separator that is absent, so the larger value is the last separator
  // of either sort, or -1 when there is none. In "C:\a/b.kvx" back is 2 and slash is 4; the result
  // 4 makes the file name "b.kvx".
  const int back = path.ReverseFind('\\'), slash = path.ReverseFind('/');
  return back > slash ? back : slash;
}

}  // namespace

void SetShellOpenHandler(bool (*handler)(const char*)) { g_shellOpen = handler; }
// The tests run from left to right, so the handler is called only when it exists and the target is
// neither null nor empty.
bool OpenWithShell(const char* target) { return g_shellOpen && target && *target && g_shellOpen(target); }

// The user has already been told of a failure when this returns false, so a caller needs no
// message of its own.
bool OpenWithDesktopShell(const char* target) {
  const platform::shell::OpenResult result = platform::shell::OpenDocument(target ? target : "");
  if (result == platform::shell::OpenResult::kOpened) return true;
  CString text;
  AfxFormatString2(text, IDS_CANNOT_OPEN, target ? target : "", platform::shell::DescribeResult(result));
  AfxMessageBox(text, MB_OK | MB_ICONWARNING);
  return false;
}

void StartApplication() {
  try {
    // The result is not looked at here: InitInstance sets m_bStarted as its last step, and
    // IsStarted reports that.
    theApp.InitInstance();
  } catch (...) {
    // A start that threw is a failed start: every host call then returns 1.
  }
}

void StopApplication() {
  try {
    // This runs after a failed start too, so ExitInstance tests for the windows and for m_bStarted
    // before it uses them.
    theApp.ExitInstance();
  } catch (...) {
  }
}

// ----------------------------------------------------------------------------------------------------------------
// Helpers

CString GetFileNameOfPath(const CString& path) {
  const int at = LastSeparator(path);
  return at < 0 ? path : path.Mid(at + 1);
}

CString GetFolderOfPath(const CString& path, BOOL bWithBackslash) {
  const int at = LastSeparator(path);
  // A bare file name has no folder and gives an empty string. For "a/b.kvx" the result is "a/"
  // with the separator and "a" without it.
  if (at < 0) return CString();
  return path.Left(bWithBackslash ? at + 1 : at);
}

int BrowseForFolder(UINT nTitleId, CString& strFolder) {
  CString title;
  title.LoadString(nTitleId);
  CString chosen;
  // The choice goes into a local string first, so strFolder keeps its old value when the user
  // cancels or nothing was chosen.
  if (!::BrowseForFolder(AfxGetMainWnd(), title, chosen) || chosen.IsEmpty()) return 2;
  strFolder = chosen;
  return 1;
}

void EmptyHandler() {}

CMenu* FindMenuById(CMenu* menu, UINT nId) {
  if (!menu) return nullptr;
  for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
    // An item that opens a submenu is searched, not compared, so the result is the menu that holds
    // the command directly and not one of its parents.
    if (CMenu* sub = menu->GetSubMenu(i)) {
      if (CMenu* found = FindMenuById(sub, nId)) return found;
    } else if (menu->GetMenuItemID(i) == nId) {
      return menu;
    }
  }
  return nullptr;
}

void RemoveExtraSeparators(CToolBar* bar) {
  if (!bar) return;
  // From the last button to the first: a separator goes when nothing visible follows it (it ends the bar) or
  // when the visible button before it is a separator too or there is none (it starts the bar).
  bool afterIsSeparatorOrEnd = true;
  // Going backwards keeps the indexes still to be visited valid after a deletion. For button,
  // separator, separator, button, the separator at 2 goes because another stands before it; the
  // one at 1 stays, since it has a button on both sides.
  for (int i = bar->GetCount() - 1; i >= 0; --i) {
    const UINT style = bar->GetButtonStyle(i);
    // A hidden button changes neither flag, so two separators with only hidden buttons between
    // them count as neighbours.
    if (style & TBBS_HIDDEN) continue;
    if (!(style & TBBS_SEPARATOR)) {
      afterIsSeparatorOrEnd = false;
      continue;
    }
    bool beforeIsSeparatorOrStart = true;
    // Looks left for the nearest visible button only. When there is none the flag stays true, and
    // the separator counts as the start of the bar.
    for (int k = i - 1; k >= 0; --k) {
      const UINT before = bar->GetButtonStyle(k);
      if (before & TBBS_HIDDEN) continue;
      beforeIsSeparatorOrStart = (before & TBBS_SEPARATOR) != 0;
      break;
    }
    if (afterIsSeparatorOrEnd || beforeIsSeparatorOrStart)
      bar->DeleteButton(i);
    else
      afterIsSeparatorOrEnd = true;
  }
}

UINT DocKindOfPath(const char* path) {
  // Only the file name is searched for a dot, so a dot in a folder name is not taken for an
  // extension: "x.kvx/readme" gives DOCKIND_IMAGE. "a.b.mid" uses the last dot and gives
  // DOCKIND_MIDI. A null path also ends as DOCKIND_IMAGE.
  const CString name = GetFileNameOfPath(CString(path ? path : ""));
  const int dot = name.ReverseFind('.');
  const CString ext = dot < 0 ? CString() : name.Mid(dot + 1);
  if (ext.CompareNoCase("kvx") == 0) return DOCKIND_SCORE;
  if (ext.CompareNoCase("rmi") == 0 || ext.CompareNoCase("mid") == 0) return DOCKIND_MIDI;
  return DOCKIND_IMAGE;
}

int WarningBox(UINT nTextId, const CString& strArg) {
  // A set bit means that the warning is shown. With the bit clear the caller gets the same answer
  // as from a user who pressed OK.
  if (!(GetAppOptions() & app_settings::kClosingWarning)) return IDOK;
  CString text;
  AfxFormatString1(text, nTextId, strArg);
  // The box starts unticked: one OK must not silence the warning for good.
  int check = 0;
  const int result = MessageDlgBox(IDS_APP_TITLE, text, IDS_DONT_SHOW_AGAIN, MB_OKCANCEL, &check);
  // The options are read again after the box closes, so a change made while it was open is not
  // overwritten. The state of the check box is stored whichever button ended the box.
  const DWORD options = GetAppOptions();
  SetAppOptions(check ? options & ~app_settings::kClosingWarning : options | app_settings::kClosingWarning);
  return result;
}

// ----------------------------------------------------------------------------------------------------------------
// The application object

BEGIN_MESSAGE_MAP(CNotationApp, CWinApp)
ON_COMMAND(ID_FILE_NEW, &CNotationApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, &CNotationApp::OnFileOpen)
ON_COMMAND(ID_OPEN_KVX, &CNotationApp::OnOpenKvx)
ON_COMMAND(ID_OPEN_IMAGE, &CNotationApp::OnOpenImage)
ON_COMMAND(ID_RECOGNIZE, &CNotationApp::OnRecognize)
ON_COMMAND(ID_MIDI_TO_SCORE, &CNotationApp::OnMidiToScore)
ON_COMMAND(ID_NEW_MIDI, &CNotationApp::OnNewMidi)
ON_COMMAND(ID_MIDI_INPUT, &CNotationApp::OnNewMidi)
ON_COMMAND(ID_FILE_IMPORT, &CNotationApp::OnImport)
ON_UPDATE_COMMAND_UI(ID_SCAN, &CNotationApp::OnUpdateScan)
ON_UPDATE_COMMAND_UI(ID_SELECT_SCANNER, &CNotationApp::OnUpdateScan)
ON_COMMAND(ID_SELECT_SCANNER, &CNotationApp::OnSelectScanner)
ON_COMMAND(ID_SCANNER_OWN_UI_OFF, &CNotationApp::OnScannerOwnUiOff)
ON_COMMAND(ID_SCANNER_OWN_UI_ON, &CNotationApp::OnScannerOwnUiOn)
ON_UPDATE_COMMAND_UI(ID_SCANNER_OWN_UI_OFF, &CNotationApp::OnUpdateScannerOwnUiOff)
ON_UPDATE_COMMAND_UI(ID_SCANNER_OWN_UI_ON, &CNotationApp::OnUpdateScannerOwnUiOn)
ON_COMMAND(ID_RESET_WARNINGS, &CNotationApp::OnResetWarnings)
ON_COMMAND(ID_HELP_FINDER, &CNotationApp::OnHelpFinder)
ON_COMMAND(ID_HELP_USING, &CNotationApp::OnHelpUsing)
ON_COMMAND(ID_APP_ABOUT, &CNotationApp::OnAppAbout)
ON_COMMAND(ID_ONLINE_HELP, &CNotationApp::OnOnlineHelp)
ON_COMMAND(ID_DOWNLOAD_UTILITIES, &CNotationApp::OnDownloadUtilities)
ON_COMMAND(ID_MANUAL, &CNotationApp::OnDownloadUtilities)
END_MESSAGE_MAP()

CNotationApp::CNotationApp() : CWinApp(nullptr) { m_dwStartTick = GetTickCount(); }

CNotationApp::~CNotationApp() = default;

BOOL CNotationApp::InitInstance() {
  // Stays false until every step below has succeeded, so each early return leaves a start that
  // IsStarted reports as failed.
  m_bStarted = false;
  // No name was given to the base: the application title names the settings key, as the framework does.
  CString title;
  // The name and the registry key have to be set before the settings calls that follow, because
  // together they decide where the settings are kept.
  m_strAppName = title.LoadString(IDS_APP_TITLE) ? title.c_str() : "Orvantine 2.0";
  CString company;
  company.LoadString(IDS_REGISTRY_COMPANY);
  SetRegistryKey(company);
  CheckSettingsReset();
  LoadStdProfileSettings(4);
  if (!LoadSettings()) return FALSE;
  RegisterAppServices();
  if (!VLMMIDI_InitMidiDLL()) return FALSE;
  auto* frame = new CMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME, 0x00CF8000)) return FALSE;
  // The frame becomes the main window only once LoadFrame has succeeded, so the other methods do
  // not meet a frame without a window.
  m_pMainWnd = frame;
  // The frame stays hidden: the host sees only the dialogs and message boxes.
  m_bStarted = true;
  return TRUE;
}

int CNotationApp::ExitInstance() {
  {
    // What the closing frame saves and the full save of the settings reach the file in one write.
    platform::settings::CSettingsBatch batch;
    // The Zoom Window goes with the application and stores its place and options.
    if (g_ZoomWnd.IsWindow()) g_ZoomWnd.DestroyWindow();
    // The windows are destroyed before SaveSettings and inside the batch, so that what they store
    // while closing is part of the same write.
    if (m_pMainWnd) {
      if (m_pMainWnd->IsWindow()) m_pMainWnd->DestroyWindow();
      m_pMainWnd = nullptr;
    }
    VLMMIDI_DoneMidiDLL();
    // After a failed start nothing is saved, since settings that were only partly loaded would
    // replace the stored ones.
    if (m_bStarted) SaveSettings(m_dwStartTick);
  }
  m_bStarted = false;
  UnregisterAppServices();
  // With the pointer cleared, a later RegisterScoreTemplate would build a new template instead of
  // returning the old one.
  m_pScoreTemplate = nullptr;
  return CWinApp::ExitInstance();
}

BOOL CNotationApp::PreTranslateMessage(MSG* msg) {
  try {
    return CWinApp::PreTranslateMessage(msg);
  } catch (const platform::ui::NoAnswerError&) {
    throw;
  } catch (...) {
    AfxMessageBox(IDS_CRITICAL_ERROR, MB_OK | MB_ICONERROR);
    // TRUE marks the message as handled, so the one that caused the error is not dispatched as
    // well.
    return TRUE;
  }
}

BOOL CNotationApp::OnIdle(LONG count) {
  try {
    return CWinApp::OnIdle(count);
  } catch (const platform::ui::NoAnswerError&) {
    throw;
  } catch (...) {
    AfxMessageBox(IDS_CRITICAL_ERROR, MB_OK | MB_ICONERROR);
    // FALSE says that no more idle work is wanted, so the failed step is not repeated at once.
    return FALSE;
  }
}

CMultiDocTemplate* CNotationApp::RegisterScoreTemplate() {
  // Repeated calls return the same template. A second registration would take the next kind bit,
  // which belongs to DOCKIND_MIDI.
  if (!m_pScoreTemplate) {
    m_pScoreTemplate =
        new CMultiDocTemplate(IDR_SCORETYPE, RUNTIME_CLASS(CKVXDoc), RUNTIME_CLASS(CKVXFrame), RUNTIME_CLASS(CKVXView));
    AddDocTemplate(m_pScoreTemplate);
  }
  return m_pScoreTemplate;
}

CDocTemplate* CNotationApp::GetDocTemplate(UINT mask) const {
  // The bit moves along with the list: the first template is 1, the second 2, the third 4. With
  // only the score template registered, mask 2 finds no match and gives null, while mask 3 gives
  // the score template.
  UINT bit = 1;
  POSITION pos = GetFirstDocTemplatePosition();
  while (pos) {
    CDocTemplate* t = GetNextDocTemplate(pos);
    if (mask & bit) return t;
    bit <<= 1;
  }
  return nullptr;
}

int CNotationApp::CountDocuments(UINT mask) const {
  int n = 0;
  UINT bit = 1;
  POSITION pos = GetFirstDocTemplatePosition();
  while (pos) {
    CDocTemplate* t = GetNextDocTemplate(pos);
    // Each kind in the mask adds its open documents, and a kind without a template adds nothing.
    // With two scores open and no MIDI template, mask 3 gives 2.
    if (mask & bit) {
      POSITION d = t->GetFirstDocPosition();
      while (d) t->GetNextDoc(d), ++n;
    }
    bit <<= 1;
  }
  return n;
}

// The result is 0 on every path; what remains is the side effect. The last score visited that has
// a workspace stays the current one.
int CNotationApp::CountLinkedMidiViews(CKVXDoc* doc) const {
  // MIDI documents have no template and so no views in this design; the score is still made current.
  CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE);
  if (!t) return 0;
  POSITION d = t->GetFirstDocPosition();
  while (d) {
    auto* score = dynamic_cast<CKVXDoc*>(t->GetNextDoc(d));
    // A null doc means all scores; otherwise the others are passed over.
    if (!score || (doc && score != doc)) continue;
    if (score->m_pWorkspace) SetCurrentScore(score->m_pWorkspace);
    VLMMIDI_GetLinkedMidiDoc(score->m_pWorkspace, score->m_pScore ? score->m_pScore->m_pScore : nullptr);
  }
  return 0;
}

CView* CNotationApp::GetActiveView() const {
  // A main window that is missing or of another class makes the cast null, and the null is carried
  // through to the result.
  auto* main = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd);
  CMDIChildWnd* child = main ? main->MDIGetActive() : nullptr;
  return child ? child->GetActiveView() : nullptr;
}

CDocument* CNotationApp::GetActiveDocument() const {
  CView* v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

UINT CNotationApp::IsActiveViewKind(UINT mask) const {
  CView* v = GetActiveView();
  // The answer is the score bit of the mask, not a plain yes: for an active score view mask 3
  // gives 1 and mask 2 gives 0.
  return v && v->IsKindOf(RUNTIME_CLASS(CKVXView)) ? (mask & DOCKIND_SCORE) : 0;
}

CControlBar* CNotationApp::GetMainFrameBar(UINT id) const {
  auto* main = dynamic_cast<CMainFrame*>(m_pMainWnd);
  return main ? main->GetBar(id) : nullptr;
}

void CNotationApp::ApplyBarLayout(int nKind) {
  if (auto* main = dynamic_cast<CMainFrame*>(m_pMainWnd)) main->SetLayoutForDocKind(nKind);
}

CString CNotationApp::GetRecentFileFolder() const {
  // An empty list or an empty first entry falls back to the module folder.
  if (!RecentFiles().empty() && !RecentFiles().front().empty())
    return GetFolderOfPath(CString(RecentFiles().front()), FALSE);
  return g_strModuleDir;
}

CString CNotationApp::GetHelpFolder() const { return g_strModuleDir.IsEmpty() ? CString() : g_strModuleDir + "/"; }

void CNotationApp::WinHelp(DWORD_PTR data, UINT cmd) {
  CWinApp::WinHelp(data, cmd);
  CString folder = g_strModuleDir;
  // The test for an empty string has to come first, because the last character is read at length
  // minus one. Without a module folder the bare file name is opened.
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/' && folder[folder.GetLength() - 1] != '\\')
    folder += "/";
  // OnHelpFinder sends 11 and gets the help file; OnHelpUsing sends 4. The data argument reaches
  // only the base class and does not choose a page here.
  switch (cmd) {
    case 1:
    case 3:
    case 11:
      OpenWithShell(folder + "OvHelp.chm");
      break;
    case 4: {
      CAboutHelpDlg about(nullptr);
      // The dialog is modal, so the help file is opened after it has closed, whatever its result.
      about.DoModal();
      CString name;
      name.LoadString(IDS_HELP_ON_HELP_FILE);
      OpenWithShell(folder + name);
      break;
    }
    default:
      break;
  }
}

void CNotationApp::OnHelpFinder() { WinHelp(0, 11); }
void CNotationApp::OnHelpUsing() { WinHelp(0, 4); }

void CNotationApp::OnAppAbout() {
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    MessageBeep(0);
    CSettingsDlg settings(m_pMainWnd);
    settings.DoModal();
    return;
  }
  CAboutDlg about(0, m_pMainWnd);
  about.DoModal();
}

void CNotationApp::OnOnlineHelp() {
  CString address;
  if (address.LoadString(IDS_ONLINE_HELP_ADDRESS)) OpenWithShell(address);
}

void CNotationApp::OnDownloadUtilities() {
  CString address;
  if (address.LoadString(IDS_DOWNLOADS_ADDRESS)) OpenWithShell(address);
}

void CNotationApp::OnFilePrintSetup() { PrintSetupDialog(m_pMainWnd); }

int CNotationApp::FreeScannedPages(HIMAGE* images, int& count) {
  // A null list skips the loop but still gets a count of 0. Deleted slots are zeroed, so a second
  // call does not delete an image twice.
  for (int i = count - 1; i >= 0 && images; --i)
    if (images[i]) {
      ImgDelete(images[i]);
      images[i] = 0;
    }
  count = 0;
  return 1;
}

int CNotationApp::SaveScannedPages(HIMAGE* pages, int& count, BOOL bRecognize) {
  // The leading colons are needed: the plain name would find this member instead of the free
  // function.
  return ::SaveScannedPages(ShellPageRecogHost(), pages, count, bRecognize, AfxGetMainWnd());
}

int CNotationApp::AcquireWithScannerUI() { return ::AcquireWithScannerUI(ShellPageRecogHost(), AfxGetMainWnd()); }

// Serves both the scan command and the choice of a scanner, so the two are enabled and disabled
// together.
void CNotationApp::OnUpdateScan(CCmdUI* ui) { ui->Enable((m_nAppFlags & APPFLAG_SCAN_ENABLED) != 0); }

void CNotationApp::OnScannerOwnUiOff() {
  // The flags are one 16-bit word at the start of the settings bytes. It is read, changed in one
  // bit and written back, so the other flags keep their values.
  StoreLE16(g_ScannerSettings, LoadLE16(g_ScannerSettings) & ~scanner_settings::kOwnDialog);
}
void CNotationApp::OnScannerOwnUiOn() {
  StoreLE16(g_ScannerSettings, LoadLE16(g_ScannerSettings) | scanner_settings::kOwnDialog);
}
void CNotationApp::OnUpdateScannerOwnUiOff(CCmdUI* ui) {
  // This test is the opposite of the one for the other command, so exactly one of the two is
  // marked.
  ui->SetRadio(!(LoadLE16(g_ScannerSettings) & scanner_settings::kOwnDialog));
}
void CNotationApp::OnUpdateScannerOwnUiOn(CCmdUI* ui) {
  ui->SetRadio((LoadLE16(g_ScannerSettings) & scanner_settings::kOwnDialog) != 0);
}

// Warnings are shown while their bits are set, so an OR brings them back and leaves the other
// options as they are.
void CNotationApp::OnResetWarnings() { SetAppOptions(GetAppOptions() | app_settings::kAllWarnings); }

bool CNotationApp::CloseMidiDocumentsForScore() {
  // The calls on this line run in order and stop at the first that is true, so
  // CountLinkedMidiViews changes the current score only when both counts before it are 0.
  if (CountDocuments(DOCKIND_MIDI) > 0 || VLMMIDI_GetNumOfNotLinkedScores() > 0 || CountLinkedMidiViews(nullptr) > 0)
    if (WarningBox(IDS_CLOSE_FOR_SCORE, "MIDI") != IDOK) return false;
  if (CDocTemplate* midi = GetDocTemplate(DOCKIND_MIDI); midi && CountDocuments(DOCKIND_MIDI) > 0) {
    // Saving comes before closing: when the user stops it, false goes back with the MIDI documents
    // still open.
    if (!midi->SaveAllModified()) return false;
    midi->CloseAllDocuments(FALSE);
  }
  VLMMIDI_OnDelScore(nullptr);
  return true;
}

void CNotationApp::DestroyLinkedMidiFrames() {
  // Each score is made current in turn; the MIDI documents linked to them have no frames in this design, so
  // there is nothing to destroy.
  CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE);
  if (!t) return;
  POSITION d = t->GetFirstDocPosition();
  while (d)
    if (auto* score = dynamic_cast<CKVXDoc*>(t->GetNextDoc(d)); score && score->m_pWorkspace)
      SetCurrentScore(score->m_pWorkspace);
}

void CNotationApp::OnFileNew() {
  // A user who stops the closing steps ends New here, before a document is created.
  if (!CloseMidiDocumentsForScore()) return;
  DestroyLinkedMidiFrames();
  // A new score document is built only while a start flag is pending.
  if (CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE)) t->OpenDocumentFile(nullptr);
}

// First looks for the path among the open documents of its kind, then closes what the new document
// cannot stand beside, then opens it. When the user stops the closing, the active document is
// returned, which can be another one than path names, or null.
CDocument* CNotationApp::OpenDocumentFile(const char* path) {
  const UINT kind = DocKindOfPath(path);
  CDocTemplate* t = GetDocTemplate(kind);
  if (t && path) {
    POSITION d = t->GetFirstDocPosition();
    while (d) {
      CDocument* doc = t->GetNextDoc(d);
      // A document without a path has not been saved yet and cannot be the one asked for. Paths
      // are compared without regard to case.
      if (doc->GetPathName().IsEmpty() || doc->GetPathName().CompareNoCase(path) != 0) continue;
      // An unmodified document is brought to the front and not read again. A modified one is asked
      // about: No keeps it and brings it to the front, Yes closes it and opens the file anew.
      if (doc->IsModified()) {
        CString text;
        AfxFormatString1(text, IDS_RELOAD_QUESTION, doc->GetTitle());
        if (AfxMessageBox(text, MB_YESNO) == IDYES) {
          doc->OnCloseDocument();
          // Leaves the loop for the opening steps below, so that doc is not touched again once it
          // has been closed.
          break;
        }
      }
      // The frame of the first view is activated before the main frame, so the right child is in
      // front when the main window comes up.
      POSITION v = doc->GetFirstViewPosition();
      if (CView* view = doc->GetNextView(v))
        if (auto* frame = dynamic_cast<CFrameWnd*>(view->GetParentFrame())) frame->ActivateFrame();
      if (auto* main = dynamic_cast<CFrameWnd*>(m_pMainWnd)) main->ActivateFrame();
      return doc;
    }
  }
  // Without a template of the kind nothing can open: nothing is closed for it (only the score template is ever
  // registered, so a MIDI file never closes the open scores).
  if (!t || kind == DOCKIND_IMAGE) return nullptr;
  if (kind == DOCKIND_MIDI) {
    if (CountDocuments(DOCKIND_SCORE | DOCKIND_MIDI | DOCKIND_IMAGE) > 0 || VLMMIDI_GetNumOfNotLinkedScores() > 0)
      if (WarningBox(IDS_CLOSE_FOR_MIDI, "MIDI") != IDOK) return GetActiveDocument();
    // Each kind that has documents is saved and then closed before the next kind is looked at.
    // Kinds without a template are skipped.
    for (UINT k : {DOCKIND_SCORE, DOCKIND_MIDI, DOCKIND_IMAGE}) {
      CDocTemplate* other = GetDocTemplate(k);
      if (!other || CountDocuments(k) == 0) continue;
      if (!other->SaveAllModified()) return GetActiveDocument();
      other->CloseAllDocuments(FALSE);
    }
    VLMMIDI_OnDelScore(nullptr);
    return t->OpenDocumentFile(path);
  }
  if (!CloseMidiDocumentsForScore()) return GetActiveDocument();
  DestroyLinkedMidiFrames();
  auto* doc = dynamic_cast<CKVXDoc*>(t->OpenDocumentFile(path));
  if (doc && doc->m_pWorkspace) {
    // The opened score becomes the current one before the MIDI side is given its path and title.
    SetCurrentScore(doc->m_pWorkspace);
    VLMMIDI_SetPathNameTitle_MID(doc->m_pWorkspace, doc->m_pScore ? doc->m_pScore->m_pScore : nullptr,
                                 doc->GetPathName(), doc->GetTitle());
  }
  return doc;
}

void CNotationApp::OnFileOpen() {
  CResourceBlob blob(IDR_OPEN_FILTER);
  // Without the resource the dialog is built with an empty filter.
  const CString filter = blob.Data() ? CString(reinterpret_cast<const char*>(blob.Data())) : CString();
  CFileDialog dlg(TRUE, "kvx", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ALLOWMULTISELECT, filter,
                  m_pMainWnd);
  // The preset works once. If the flag were left raised, the next plain Open would also take the
  // stored index instead of choosing it by the active view.
  if (m_nAppFlags & APPFLAG_OPEN_FILTER_PRESET) {
    m_nAppFlags &= ~APPFLAG_OPEN_FILTER_PRESET;
    dlg.m_ofn.nFilterIndex = g_AppSettings[app_settings::kOpenFilterIndex];
  } else if (GetActiveView()) {
    // With a view open, a score view picks filter 1 and another view picks 2. With no view, the
    // index of the last accepted dialog or preset is used.
    dlg.m_ofn.nFilterIndex = IsActiveViewKind(DOCKIND_SCORE) ? 1 : 2;
  } else {
    dlg.m_ofn.nFilterIndex = g_AppSettings[app_settings::kOpenFilterIndex];
  }
  // Declared outside the branch because the dialog holds a pointer to its text until DoModal
  // returns.
  CString folder;
  if (ShiftAndCtrlHeld()) {
    MessageBeep(0);
    if (BrowseForFolder(IDS_SELECT_FOLDER, folder) == 1) dlg.m_ofn.lpstrInitialDir = folder;
  } else if (IsActiveViewKind(DOCKIND_SCORE)) {
    dlg.m_ofn.lpstrInitialDir = g_strDirSaveKVX;
  }
  if (dlg.DoModal() != IDOK) return;
  // Reached only after OK, so a cancelled dialog does not store the filter the user had switched
  // to.
  g_AppSettings[app_settings::kOpenFilterIndex] = static_cast<BYTE>(dlg.m_ofn.nFilterIndex);
  POSITION pos = dlg.GetStartPosition();
  while (pos) OpenDocumentFile(dlg.GetNextPathName(pos));
}

void CNotationApp::OnOpenKvx() {
  // Without this flag OnFileOpen would let an active view choose the filter and ignore the index
  // stored on the next line.
  m_nAppFlags |= APPFLAG_OPEN_FILTER_PRESET;
  g_AppSettings[app_settings::kOpenFilterIndex] = 1;
  OnFileOpen();
}

void CNotationApp::OnOpenImage() {
  m_nAppFlags |= APPFLAG_OPEN_FILTER_PRESET;
  g_AppSettings[app_settings::kOpenFilterIndex] = 3;
  OnFileOpen();
}

int CNotationApp::CloseDocumentsForRecognition() {
  // Unlike the steps for New, this counts open scores too, because recognition closes both kinds.
  if (CountDocuments(DOCKIND_SCORE | DOCKIND_MIDI) > 0 || VLMMIDI_GetNumOfNotLinkedScores() > 0) {
    CString arg;
    arg.LoadString(IDS_KVX_AND_MIDI);
    if (WarningBox(IDS_CLOSE_FOR_SCORE, arg) != IDOK) return 0;
  }
  for (UINT kind : {DOCKIND_SCORE, DOCKIND_MIDI}) {
    CDocTemplate* t = GetDocTemplate(kind);
    if (!t || CountDocuments(kind) == 0) continue;
    if (!t->SaveAllModified()) return 0;
    t->CloseAllDocuments(FALSE);
  }
  VLMMIDI_OnDelScore(nullptr);
  return 1;
}

void CNotationApp::OnRecognize() {
  if (!CloseDocumentsForRecognition()) return;
  CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE);
  if (!t) return;
  // The flag has to be up while the document is created, since OpenDocumentFile is given no path
  // that could say what to build.
  m_nAppFlags |= APPFLAG_RECOGNIZE;
  t->OpenDocumentFile(nullptr);
  // Clears all the start flags, not just the one raised above. The mask 0xA033 leaves 0x0004 and
  // 0x1000 alone, so a filter preset and the scan permission survive.
  m_nAppFlags &= ~APPFLAG_START_MASK;
}

void CNotationApp::OnMidiToScore() {
  CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE);
  if (!t) return;
  // Open documents are neither asked about nor closed on this route; the flag alone tells the new
  // document its source.
  m_nAppFlags |= APPFLAG_MIDI_TO_SCORE;
  t->OpenDocumentFile(nullptr);
  m_nAppFlags &= ~APPFLAG_START_MASK;
}

void CNotationApp::OnNewMidi() {
  // Without a MIDI template the new MIDI document can never be shown: nothing is asked or closed for it.
  if (!GetDocTemplate(DOCKIND_MIDI)) return;
  if (CountDocuments(DOCKIND_SCORE | DOCKIND_IMAGE | DOCKIND_MIDI) > 0 || VLMMIDI_GetNumOfNotLinkedScores() > 0)
    if (WarningBox(IDS_CLOSE_FOR_MIDI, "MIDI") != IDOK) return;
  for (UINT kind : {DOCKIND_SCORE, DOCKIND_MIDI, DOCKIND_IMAGE}) {
    CDocTemplate* t = GetDocTemplate(kind);
    if (!t || CountDocuments(kind) == 0) continue;
    if (!t->SaveAllModified()) return;
    t->CloseAllDocuments(FALSE);
  }
  // The old scores are dropped on the MIDI side before the new one is announced, and only after
  // every save and close has gone through.
  VLMMIDI_OnDelScore(nullptr);
  VLMMIDI_OnNewScore(nullptr, nullptr);
}

void CNotationApp::OnImport() {
  CString filter;
  filter.LoadString(IDS_NIFF_FILTER);
  CFileDialog dlg(TRUE, "nif", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ALLOWMULTISELECT, filter + "|",
                  m_pMainWnd);
  if (dlg.DoModal() != IDOK) return;
  POSITION pos = dlg.GetStartPosition();
  while (pos) ImportFile(dlg.GetNextPathName(pos));
}

void CNotationApp::SetControllerDisplay(BYTE nDisplay) {
  BYTE& controller = g_KVXViewSettings[view_settings::kControllerMode];
  const int previous = controller & 0x0F;
  // The display sits in the low four bits and the upper four are kept: 0x51 with display 3 becomes
  // 0x53.
  controller = static_cast<BYTE>((controller & 0xF0) | (nDisplay & 0x0F));
  if (nDisplay == 2 || nDisplay == 3) {
    // Going from one of these views to the other keeps the tool saved before the first: saving the cleared
    // tool again would lose it.
    if (previous != 2 && previous != 3) g_EditToolState.SaveState();
    // The tool is cleared only after it was saved. Going 1, 3, 2, 0 saves once at 3, clears at 3
    // and 2, and restores at 0.
    g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, 0);
    g_EditToolState.UncheckSymbols(TRUE);
  } else {
    g_EditToolState.RestoreState();
  }
  g_EditToolState.RefreshCursor();
}

void CNotationApp::ImportFile(const char* path) {
  // The path waits in a global because OnFileNew takes no argument; the flag says that an import
  // is wanted.
  g_strImportPath = path ? path : "";
  m_nAppFlags |= APPFLAG_IMPORT_NIFF;
  // The number of scores before and after shows whether New produced a document. If the user
  // stopped it, 1 stays 1 and the flag is taken back.
  const int before = CountDocuments(DOCKIND_SCORE);
  OnFileNew();
  // No import may stay pending for a later New.
  if (CountDocuments(DOCKIND_SCORE) <= before) m_nAppFlags &= ~APPFLAG_IMPORT_NIFF;
}

void CNotationApp::RefreshScoreDocuments(BOOL bUpdateViews) {
  CDocTemplate* t = GetDocTemplate(DOCKIND_SCORE);
  if (!t) return;
  POSITION d = t->GetFirstDocPosition();
  while (d) {
    auto* doc = dynamic_cast<CKVXDoc*>(t->GetNextDoc(d));
    // A document without a score has no tempo data to rebuild and is left unmodified.
    if (!doc || !doc->m_pScore) continue;
    // The tempo data is rebuilt before the views are updated, so they do not draw from old values.
    // The document is marked as modified even when no view update is wanted.
    doc->m_pScore->UpdateTempoBuffer(TRUE);
    doc->SetModifiedFlag(TRUE);
    if (bUpdateViews) doc->UpdateAllViews(nullptr);
  }
}
