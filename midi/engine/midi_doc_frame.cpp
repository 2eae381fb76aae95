// The MIDI document as a document of the framework: new, open and save, its commands, frames and titles, and what
// it derives from its linked score.
#include <unistd.h>

#include <cstdio>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "platform/files/paths.h"
#include "platform/framework/common_dialogs.h"
#include "platform/framework/wait_cursor.h"

namespace midi {

CString g_strDirSaveMIDI;

IMPLEMENT_DYNCREATE(CMidDoc, CDocument)

BEGIN_MESSAGE_MAP(CMidDoc, CDocument)
ON_COMMAND(ID_FILE_SAVE, &CMidDoc::OnMidiFileSave)
ON_COMMAND(ID_FILE_SAVE_AS, &CMidDoc::OnMidiFileSaveAs)
ON_COMMAND(ID_FILE_CLOSE, &CMidDoc::OnMidiFileClose)
ON_COMMAND(ID_MIDI_REFRESH, &CMidDoc::OnRefreshMidiCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &CMidDoc::OnUpdateFileCommand)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, &CMidDoc::OnUpdateFileCommand)
ON_UPDATE_COMMAND_UI(ID_MIDI_REFRESH, &CMidDoc::OnUpdateRefreshMidi)
END_MESSAGE_MAP()

namespace {
constexpr UINT kTitleSaveAs = 24676;  // "Save MIDI File As"
// The four kinds of MIDI file, by writer code.
const char* const kMidiFilter =
    "MIDI Format 0 (*.mid)|*.mid|MIDI Format 1 (*.mid)|*.mid|RIFF MIDI Format 0 (*.rmi)|*.rmi|"
    "RIFF MIDI Format 1 (*.rmi)|*.rmi||";

bool CanReadAndWrite(const char* path) { return path && *path && ::access(path, R_OK | W_OK) == 0; }
}  // namespace

void CMidDoc::SetPathName(const char* path, BOOL addToMru) {
  if (!path || !*path) return;
  CDocument::SetPathName(path, addToMru);
}

void CMidDoc::OnChangedViewList() {
  // A linked document belongs to its score and is never closed by losing its last view.
  if (m_pScoreKey) return;
  CDocument::OnChangedViewList();
}

void CMidDoc::DeleteContents() {
  g_pCurMidDoc = this;
  ResetChannelStates(false);
  Song().Clear();
  m_measureMap.Truncate(0);
}

BOOL CMidDoc::OnNewDocument() { return InitNewSong() ? TRUE : FALSE; }

BOOL CMidDoc::OnOpenDocument(const char* path) { return OpenSong(path) ? TRUE : FALSE; }

int CMidDoc::OpenSong(const char* path) {
  g_pCurMidDoc = this;
  if (!ReadMidiFile(path)) return 0;
  if (!UpdateSongEnd()) return 0;
  AfterLoad();
  g_strDirSaveMIDI = platform::files::GetFolderOfPath(path);
  return 1;
}

int CMidDoc::SongCode() const {
  const bool format1 = m_pSong->m_wFormat != 0;
  const bool riff = m_pSong->m_bFromRiff;
  return riff ? (format1 ? kFormat1Rmid : kFormat0Rmid) : (format1 ? kFormat1Plain : kFormat0Plain);
}

BOOL CMidDoc::OnSaveDocument(const char* path) {
  CurrentMidDoc current(this);
  if (!WriteMidiFile(path, SongCode())) return FALSE;
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CMidDoc::CanCloseFrame(CFrameWnd* frame) {
  // A linked document closes with its score, never by a frame of its own.
  if (!m_bAutoDelete) return TRUE;
  return CDocument::CanCloseFrame(frame);
}

int CMidDoc::PromptMidiFileName(CString& name, UINT titleId, DWORD flags, BOOL open) {
  // The proposal keeps its file title. A name chosen without an extension gets the one of the chosen filter
  // below, so the dialog itself adds none.
  CString file = platform::files::GetFileNameOfPath(name);
  if (int dot = file.ReverseFind('.'); dot >= 0) file = file.Left(dot);
  CFileDialog dlg(open, nullptr, file, flags | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (open ? 0 : OFN_OVERWRITEPROMPT),
                  kMidiFilter, AfxGetMainWnd());
  CString title;
  if (titleId) title.LoadString(titleId);
  dlg.m_ofn.lpstrTitle = title.c_str();
  dlg.m_ofn.nFilterIndex = static_cast<DWORD>(SongCode());
  CString folder = open && AfxGetApp() && !AfxGetApp()->RecentFiles().empty()
                       ? platform::files::GetFolderOfPath(AfxGetApp()->RecentFiles().front().c_str())
                       : g_strDirSaveMIDI;
  dlg.m_ofn.lpstrInitialDir = folder.c_str();
  if (dlg.DoModal() != IDOK) return 0;
  name = dlg.GetPathName();
  int filter = static_cast<int>(dlg.m_ofn.nFilterIndex);
  if (filter < 1 || filter > 4) filter = SongCode();
  if (!open) g_strDirSaveMIDI = platform::files::GetFolderOfPath(name);
  if (platform::files::GetFileNameOfPath(name).Find('.') < 0) name += filter <= 2 ? ".mid" : ".rmi";
  return filter;
}

BOOL CMidDoc::DoSave(const char* path, BOOL replace) {
  CString name = path ? path : "";
  TitleFromScoreDocument();
  int code = kFormat1Plain;
  if (name.IsEmpty()) {
    name = m_strPathName;
    if (replace && name.IsEmpty()) {
      // A name made of the title: at most 8 characters, cut at the first character a file name cannot hold.
      std::string t = m_strTitle.str().substr(0, 8);
      std::size_t cut = t.find_first_of(" #%;/\\");
      if (cut != std::string::npos) t.resize(cut);
      name = t + ".mid";
    }
    code = PromptMidiFileName(name, kTitleSaveAs, 0, FALSE);
    if (!code) return FALSE;
  }
  int ok;
  {
    CWaitCursor wait;
    CurrentMidDoc current(this);
    ok = WriteMidiFile(name, code);
  }
  if (!ok) {
    // The writer keeps the old file when it fails; a new file of a Save As is not left half written.
    if (!path && !platform::files::FileExists(name)) std::remove(name.c_str());
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  if (replace && !m_pScoreKey) {
    SetPathName(name, TRUE);
    UpdateFrameTitles();
  }
  return TRUE;
}

BOOL CMidDoc::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  g_pCurMidDoc = this;
  return CDocument::OnCmdMsg(id, code, extra, info);
}

void CMidDoc::OnMidiFileSave() {
  if (CanReadAndWrite(m_strPathName))
    DoSave(m_strPathName, TRUE);
  else
    DoSave(nullptr, TRUE);
}

void CMidDoc::OnMidiFileSaveAs() { DoSave(nullptr, TRUE); }

void CMidDoc::OnMidiFileClose() { CDocument::OnFileClose(); }

void CMidDoc::OnRefreshMidiCommand() { RefreshMidi(); }

void CMidDoc::OnUpdateFileCommand(CCmdUI* ui) { ui->Enable(TRUE); }

void CMidDoc::OnUpdateRefreshMidi(CCmdUI* ui) { ui->Enable(m_pScoreKey != nullptr); }

void CMidDoc::RefreshMidi() {
  if (!m_bLinked || !ScoreLink().refreshMidi) return;
  const LONG from = m_lPlayFrom, to = m_lPlayTo;
  ScoreLink().refreshMidi(*this);
  SetModifiedFlag(FALSE);
  m_lPlayFrom = from;
  m_lPlayTo = to;
}

CDocument* CMidDoc::FindScoreDocument() const {
  if (!m_pScoreKey || !AppLink().findScoreDocument) return nullptr;
  return AppLink().findScoreDocument(m_pScoreKey);
}

CString CMidDoc::GetTitleText(bool withExtension) const {
  if (withExtension) return m_strTitle;
  int dot = m_strTitle.ReverseFind('.');
  return dot < 0 ? m_strTitle : m_strTitle.Left(dot);
}

void CMidDoc::UpdateFrameTitles() {
  for (POSITION p = GetFirstViewPosition(); p;) {
    CView* v = GetNextView(p);
    CWnd* frame = v ? v->GetParentFrame() : nullptr;
    if (!frame) continue;
    CString text;
    frame->GetWindowText(text);
    // The frame keeps its own suffix: its text from the first ':' on.
    int colon = text.Find(':');
    CString suffix = colon < 0 ? CString() : text.Mid(colon);
    frame->SetWindowText(GetTitleText(true) + suffix);
    v->Invalidate();
  }
}

void CMidDoc::DestroyFrames() {
  std::vector<CWnd*> frames;
  for (POSITION p = GetFirstViewPosition(); p;) {
    CView* v = GetNextView(p);
    CWnd* frame = v ? v->GetParentFrame() : nullptr;
    if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
  }
  for (CWnd* f : frames) {
    if (auto* child = dynamic_cast<CMDIChildWnd*>(f))
      child->MDIDestroy();
    else
      f->DestroyWindow();
  }
}

int CMidDoc::OnMessageProcessed() {
  if (m_nPendingMessages > 0) --m_nPendingMessages;
  if (!m_bMessagesProcessed && m_nPendingMessages <= 20) m_bMessagesProcessed = true;
  return m_bMessagesProcessed ? 1 : 0;
}

int CMidDoc::GetVoiceMode() {
  // Without settings from the score, a linked document counts its voices as an unlinked one does.
  if (!m_bLinked || !ScoreLink().scoreViewSettings) return 3;
  int mode = ScoreLink().scoreViewSettings(*this) & 3;
  return mode ? mode : 5;
}

int CMidDoc::GetVoiceLimit() {
  if (!m_bLinked) return 16;
  switch (GetVoiceMode()) {
    case 0:
      return 4;
    case 1:
      return 16;
    case 2:
      return ScoreLink().instrumentCount ? ScoreLink().instrumentCount(*this) : 16;
    case 3:
      return 16;
    case 4:
      return 4;
    case 5:
      return 4;
    case 6:
      return 5;
    default:
      return 16;
  }
}

COLORREF CMidDoc::GetInstrumentColour(int n) {
  const int count = ScoreLink().instrumentCount ? ScoreLink().instrumentCount(*this) : 0;
  if (count <= 0 || !ScoreLink().instrumentWord) return static_cast<COLORREF>(-1);
  return static_cast<COLORREF>(ScoreLink().instrumentWord(*this, ((n % count) + count) % count));
}

void CMidDoc::SyncTrackNameToScore(CMidiTrack& track) {
  if (!m_bLinked || !ScoreLink().setPartName) return;
  int part = 0, stave = 0;
  GetPartAndStave(track.m_cIndex, part, stave);
  ScoreLink().setPartName(*this, part, stave, track.GetName(0x04).c_str());
}

}  // namespace midi
