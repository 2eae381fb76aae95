/*
 * Connects the score, page input, MIDI, NIFF and imaging code to the running application through
 * function tables, hooks and one host object. RegisterAppServices installs them, and
 * UnregisterAppServices takes the host agent out before it clears hooks. The small functions and
 * the host class in between translate each call into access to the application object, the global
 * settings blocks or a dialog. Settings are read and written straight in those blocks, so a change
 * counts from the next call on.
 */
#include "app/app_services.h"

#include <string>

#include "app/edit_tool_state.h"
#include "app/host_agent.h"
#include "app/kvx_doc.h"
#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "app/progress_dlg.h"
#include "app/road_services.h"
#include "app/score_link.h"
#include "app/settings.h"
#include "app/small_dialogs.h"
#include "midi/engine/midi_doc.h"
#include "niff/import/niff_reader.h"
#include "platform/framework/clipboard.h"
#include "platform/imaging/imaging.h"
#include "pageinput/page_records.h"
#include "pageinput/recog_dialogs.h"
#include "score/kvx_file.h"
#include "score/score_services.h"
#include "score/shell_calls.h"

namespace {

BOOL NewLyricLinesMarked() { return (GetDocOptions() & 0x20) != 0; }

BOOL IsShapeEditingMode() { return (g_EditToolState.m_dwMode & TOOLMODE_EDIT_SHAPE) != 0; }

// A caller passes null for any value it does not want. Interval and limit are two-byte fields, the
// mode a single byte.
void AutoSaveSettings(int* interval, int* limit, int* mode) {
  if (interval) *interval = LoadLE16(g_KVXDocSettings + doc_settings::kAutoSaveInterval);
  if (limit) *limit = LoadLE16(g_KVXDocSettings + doc_settings::kAutoSaveLimit);
  if (mode) *mode = g_KVXDocSettings[doc_settings::kAutoSaveMode];
}

CString AutoSaveFile() { return g_strAutoSaveFile; }

// Pictures the imaging layer copies (the score view's Copy) go on the desktop's clipboard as a DIB, owned by the
// main window.
bool PutImageOnClipboard(const std::vector<BYTE>& dib) {
  return platform::framework::CopyBytesToClipboard(theApp.m_pMainWnd, CF_DIB, dib.data(), dib.size());
}

// The page supplier reads the recognition settings at the moment of each call.
class CShellPageRecogHost : public IPageRecogHost {
 public:
  PageRecogSettings GetSettings() override {
    PageRecogSettings s;
    s.nRecogVoiceLimit = GetRecogVoiceLimit();
    s.nRecogLanguage = g_KVXDocSettings[doc_settings::kRecogLanguage];
    s.wRecogOptions = GetRecogOptions();
    s.nScannerThreshold = g_ScannerSettings[scanner_settings::kThreshold];
    s.bShowImageInfo = (GetViewDisplayBits() & view_settings::kImageInfoFirst) != 0;
    s.nDefaultPaperClass = g_KVXDocSettings[doc_settings::kPaperClass];
    s.nDefaultOrientation = g_KVXDocSettings[doc_settings::kOrientation];
    // The settings block is raw bytes: two-byte values go through LoadLE16, which fixes the byte
    // order, while one-byte values are indexed directly.
    s.nDefaultWidth = LoadLE16(g_KVXDocSettings + doc_settings::kPageWidth);
    s.nDefaultHeight = LoadLE16(g_KVXDocSettings + doc_settings::kPageHeight);
    s.nDefaultResolution = LoadLE16(g_KVXDocSettings + doc_settings::kResolution);
    return s;
  }
  // The resolutions go in as the dialog's starting values and are overwritten after OK; on any
  // other result they keep what the caller passed and false is returned.
  bool CorrectResolution(const char* path, int page, int& xDpi, int& yDpi) override {
    CImageResolutionDlg dlg(theApp.m_pMainWnd);
    dlg.m_strFile = path ? path : "";
    dlg.m_nPage = page;
    dlg.m_nHorzDpi = xDpi;
    dlg.m_nVertDpi = yDpi;
    if (dlg.DoModal() != IDOK) return false;
    xDpi = dlg.m_nHorzDpi;
    yDpi = dlg.m_nVertDpi;
    return true;
  }
  // Begin and end calls must come in pairs, because the wait cursor is counted up and down.
  void BeginWaitCursor() override { theApp.DoWaitCursor(1); }
  void EndWaitCursor() override { theApp.DoWaitCursor(-1); }

  void StoreRecogOptions(int voiceLimit, int language, WORD options) override {
    SetRecogVoiceLimit(voiceLimit);
    // One byte is stored, so a value above 255 would lose its upper bits: 300 would come back as
    // 44.
    g_KVXDocSettings[doc_settings::kRecogLanguage] = static_cast<BYTE>(language);
    SetRecogOptions(options);
  }
  ScannerSettings GetScannerSettings() override {
    ScannerSettings s;
    s.wFlags = LoadLE16(g_ScannerSettings + scanner_settings::kFlags);
    s.nResolution = LoadLE16(g_ScannerSettings + scanner_settings::kResolution);
    // Brightness and contrast can be negative, and LoadLE16 gives an unsigned value. Stored 0xFFF6
    // reads as 65526, and the cast to SHORT turns it into -10.
    s.nBrightness = static_cast<SHORT>(LoadLE16(g_ScannerSettings + scanner_settings::kBrightness));
    s.nContrast = static_cast<SHORT>(LoadLE16(g_ScannerSettings + scanner_settings::kContrast));
    s.nThreshold = g_ScannerSettings[scanner_settings::kThreshold];
    s.nSource = g_ScannerSettings[scanner_settings::kSource];
    return s;
  }
  // The counterpart of GetScannerSettings: fields, offsets and widths must match in both. A
  // brightness of -10 is written as 0xFFF6, which the signed read restores.
  void StoreScannerSettings(const ScannerSettings& s) override {
    StoreLE16(g_ScannerSettings + scanner_settings::kFlags, s.wFlags);
    StoreLE16(g_ScannerSettings + scanner_settings::kResolution, static_cast<WORD>(s.nResolution));
    StoreLE16(g_ScannerSettings + scanner_settings::kBrightness, static_cast<WORD>(s.nBrightness));
    StoreLE16(g_ScannerSettings + scanner_settings::kContrast, static_cast<WORD>(s.nContrast));
    g_ScannerSettings[scanner_settings::kThreshold] = static_cast<BYTE>(s.nThreshold);
    g_ScannerSettings[scanner_settings::kSource] = static_cast<BYTE>(s.nSource);
  }
  // Any value other than Recog selects the folder for saved images; StoreFolder makes the same
  // choice.
  CString GetFolder(RecogFolder which) override {
    return which == RecogFolder::Recog ? g_strDirRecog : g_strDirSaveImage;
  }
  void StoreFolder(RecogFolder which, const char* folder) override {
    (which == RecogFolder::Recog ? g_strDirRecog : g_strDirSaveImage) = folder ? folder : "";
  }
  bool AsksPartName() override { return (GetAppOptions() & 0x200) != 0; }
  bool IsFirstHostCall() override { return theApp.m_bFirstHostCall != FALSE; }
  void AddToRecentFileList(const char* path) override { theApp.AddToRecentFileList(path); }
  // The About dialogs answer the command when they exist; until then the posted command finds no handler.
  void ShowAbout() override {
    // The command is posted, not sent, so this returns before the main window handles it. Without
    // a main window nothing happens.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, ID_APP_ABOUT);
  }
  int DoModalYesNo(UINT captionId, const char* text, UINT firstButtonId, UINT secondButtonId) override {
    CMessageDlg dlg(AfxGetMainWnd());
    return dlg.DoModalYesNo(captionId, text, firstButtonId, secondButtonId);
  }
  int FreeScannedPages(HIMAGE* images, int& count) override { return theApp.FreeScannedPages(images, count); }
  void SetScannedFile(const char* path) override { theApp.m_strScannedFile = path ? path : ""; }
  bool SaveAndCloseScoreDocuments() override { return theApp.CloseDocumentsForRecognition() != 0; }
  // An active score document is recognized again in place. With no active document, or one of
  // another type, the dynamic_cast gives null and the application's general command runs instead.
  void RecognizeScannedFile() override {
    if (auto* doc = dynamic_cast<CKVXDoc*>(theApp.GetActiveDocument())) {
      doc->ReRecognize();
      return;
    }
    theApp.OnRecognize();
  }
};
// Has static lifetime, so the pointer and the reference handed out stay valid until the program
// ends.
CShellPageRecogHost g_pageRecogHost;

// Changes this one bit and leaves the other application flags alone.
void SetImportFlag(bool on) {
  if (on)
    theApp.m_nAppFlags |= APPFLAG_IMPORT_NIFF;
  else
    theApp.m_nAppFlags &= ~APPFLAG_IMPORT_NIFF;
}

bool HasMainWindow() { return AfxGetMainWnd() != nullptr; }
// The return type copies the text out of the static buffer, so a later lookup cannot change it.
std::string FilterExtension(int mask) { return TemplateFilterExtension(mask); }

// Finds the score document whose workspace is the given key, compared as an address and never
// dereferenced. When none matches, false is returned and both strings stay untouched.
bool ScoreDocumentTitle(void* key, std::string& title, std::string& path) {
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  if (!t) return false;
  POSITION pos = t->GetFirstDocPosition();
  // GetNextDoc moves pos on, so skipping a document with continue still makes progress.
  while (pos) {
    auto* doc = dynamic_cast<CKVXDoc*>(t->GetNextDoc(pos));
    if (!doc || doc->m_pWorkspace != key) continue;
    title = doc->GetTitle().str();
    path = doc->GetPathName().str();
    return true;
  }
  return false;
}

// MIDI documents have no frames of their own in this design.
void CloseMidiDocument(midi::CMidDoc&) {}

}  // namespace

// The result points into one static string: it holds until the next call, so a caller that keeps
// it must copy it. Clearing first prevents a mask without a template from returning the previous
// extension.
const char* TemplateFilterExtension(int mask) {
  static std::string ext;
  ext.clear();
  if (CDocTemplate* t = theApp.GetDocTemplate(static_cast<UINT>(mask))) {
    CString e;
    t->GetDocString(e, CDocTemplate::filterExt);
    ext = e.str();
  }
  return ext.c_str();
}

IPageRecogHost& ShellPageRecogHost() { return g_pageRecogHost; }

void RegisterAppServices() {
  // The braces initialize the whole table, so an entry not assigned below is not left with random
  // contents.
  ScoreAppServices app{};
  app.EmptyHandler = EmptyHandler;
  app.WriteUndoSnapshotOfScore = WriteUndoSnapshotOfScoreInDocuments;
  app.NewLyricLinesMarked = NewLyricLinesMarked;
  app.IsShapeEditingMode = IsShapeEditingMode;
  app.GetAutoSaveSettings = AutoSaveSettings;
  app.GetAutoSaveFile = AutoSaveFile;
  SetScoreAppServices(&app);

  ShellCallServices shell{};
  // The table is filled before it is handed over on the next line.
  FillProgressCalls(shell);
  SetShellCallServices(&shell);
  SetKVXProgress(ShellKVXProgress());

  SetPageRecogHost(&g_pageRecogHost);
  AppRoadServices road{};
  road.BeginRecognitionDialog = RunBeginRecognitionDialog;
  road.RecognitionOptionsDialog = RunRecognitionOptionsDialog;
  SetAppRoadServices(&road);
  SetNiffImportFlagHook(SetImportFlag);
  // A reference to the MIDI side's own link object: the assignments take effect at once, with no
  // setter call.
  midi::MidiAppLink& link = midi::AppLink();
  link.hasMainWindow = HasMainWindow;
  link.templateFilterExt = FilterExtension;
  link.scoreDocumentTitle = ScoreDocumentTitle;
  link.closeDocument = CloseMidiDocument;
  RegisterMidiScoreLink();
  SetShellOpenHandler(OpenWithDesktopShell);
  platform::imaging::SetClipboardHandler(PutImageOnClipboard);
  // The host agent goes in after the services above, and UnregisterAppServices takes it out first,
  // so they are in place for as long as it is installed.
  InstallHostAgent();
}

void UnregisterAppServices() {
  RemoveHostAgent();
  SetShellOpenHandler(nullptr);
  SetScoreAppServices(nullptr);
  SetShellCallServices(nullptr);
  SetKVXProgress(nullptr);
  SetPageRecogHost(nullptr);
  SetNiffImportFlagHook(nullptr);
  // Assigning a fresh link puts back the default values of its members in one step.
  midi::AppLink() = midi::MidiAppLink{};
  UnregisterMidiScoreLink();
}
