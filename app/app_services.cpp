#include "app/app_services.h"

#include <string>

#include "app/edit_tool_state.h"
#include "app/host_agent.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/progress_dlg.h"
#include "app/score_link.h"
#include "app/settings.h"
#include "midi/engine/midi_doc.h"
#include "niff/import/niff_reader.h"
#include "pageinput/page_records.h"
#include "score/kvx_file.h"
#include "score/score_services.h"
#include "score/shell_calls.h"

namespace {

BOOL NewLyricLinesMarked() { return (GetDocOptions() & 0x20) != 0; }

BOOL IsShapeEditingMode() { return (g_EditToolState.m_dwMode & TOOLMODE_EDIT_SHAPE) != 0; }

void AutoSaveSettings(int* interval, int* limit, int* mode) {
  if (interval) *interval = LoadLE16(g_KVXDocSettings + doc_settings::kAutoSaveInterval);
  if (limit) *limit = LoadLE16(g_KVXDocSettings + doc_settings::kAutoSaveLimit);
  if (mode) *mode = g_KVXDocSettings[doc_settings::kAutoSaveMode];
}

CString AutoSaveFile() { return g_strAutoSaveFile; }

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
    s.nDefaultWidth = LoadLE16(g_KVXDocSettings + doc_settings::kPageWidth);
    s.nDefaultHeight = LoadLE16(g_KVXDocSettings + doc_settings::kPageHeight);
    s.nDefaultResolution = LoadLE16(g_KVXDocSettings + doc_settings::kResolution);
    return s;
  }
  // The Image Resolution Correction dialog comes with the small dialogs of the shell; until then the page keeps
  // the resolution it has.
  bool CorrectResolution(const char*, int, int&, int&) override { return false; }
  void BeginWaitCursor() override { theApp.DoWaitCursor(1); }
  void EndWaitCursor() override { theApp.DoWaitCursor(-1); }
};
CShellPageRecogHost g_pageRecogHost;

void SetImportFlag(bool on) {
  if (on)
    theApp.m_nAppFlags |= APPFLAG_IMPORT_NIFF;
  else
    theApp.m_nAppFlags &= ~APPFLAG_IMPORT_NIFF;
}

bool HasMainWindow() { return AfxGetMainWnd() != nullptr; }
std::string FilterExtension(int mask) { return TemplateFilterExtension(mask); }

bool ScoreDocumentTitle(void* key, std::string& title, std::string& path) {
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  if (!t) return false;
  POSITION pos = t->GetFirstDocPosition();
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

void RegisterAppServices() {
  ScoreAppServices app{};
  app.EmptyHandler = EmptyHandler;
  app.WriteUndoSnapshotOfScore = WriteUndoSnapshotOfScoreInDocuments;
  app.NewLyricLinesMarked = NewLyricLinesMarked;
  app.IsShapeEditingMode = IsShapeEditingMode;
  app.GetAutoSaveSettings = AutoSaveSettings;
  app.GetAutoSaveFile = AutoSaveFile;
  SetScoreAppServices(&app);

  ShellCallServices shell{};
  FillProgressCalls(shell);
  SetShellCallServices(&shell);
  SetKVXProgress(ShellKVXProgress());

  SetPageRecogHost(&g_pageRecogHost);
  SetNiffImportFlagHook(SetImportFlag);
  midi::MidiAppLink& link = midi::AppLink();
  link.hasMainWindow = HasMainWindow;
  link.templateFilterExt = FilterExtension;
  link.scoreDocumentTitle = ScoreDocumentTitle;
  link.closeDocument = CloseMidiDocument;
  RegisterMidiScoreLink();
  SetShellOpenHandler(OpenWithDesktopShell);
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
  midi::AppLink() = midi::MidiAppLink{};
  UnregisterMidiScoreLink();
}
