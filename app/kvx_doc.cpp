/*
 * Builds, loads, saves and tears down the score document, holding its workspace, score object and
 * list of page images together. OnNewDocument picks a route from the application flags; the
 * recognition route chooses pages, allocates a workspace, links a new score to it, runs the
 * recogniser and then prepares tempo, MIDI and undo for editing. Opening a file follows the same
 * pattern but takes the root from the file. Much of the code reads the score through numbered
 * cursor rows: a Select call places a row, and only then may the matching Row or Count call be
 * trusted to mean that part or page. Services from AppRoad() may be absent, so each is tested
 * before it is called.
 */
#include "app/kvx_doc.h"

#include <cmath>
#include <cstring>

#include "app/edit_tool_state.h"
#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "platform/framework/common_dialogs.h"
#include "platform/text/resource_table.h"
#include "score/marks.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/undo_journal.h"
#include "score/walkers.h"

IMPLEMENT_DYNCREATE(CKVXDoc, CDocument)

// The command map is in kvx_doc_commands.cpp.

double ConvertUnits(double value, int from, int to, int density) {
  // An unknown unit kind gives 0, as does a pair without a rule below, such as metres to dots.
  if (from < 0 || from > 2 || to < 0 || to > 2) return 0;
  if (from == to) return value;
  // The density divides dots, so 2480 dots at 300 per inch give about 8.27 inches. A zero density
  // gives 0 instead of a division by zero.
  if (from == 0) return density ? value / density : 0;
  if (from == 1 && to == 0) return value * density;
  if (from == 1 && to == 2) return value * 0.0254;
  if (from == 2 && to == 1) return value * 39.37007874015748;
  return 0;
}

int StubReturnFalse(int) { return 0; }
int StubReturnFalse3(int, int, int) { return 0; }

CKVXDoc::CKVXDoc() = default;

// If the contents were already released, both pointers are null and DeleteContents only clears the
// current score, so this call does no second delete.
CKVXDoc::~CKVXDoc() {
  delete m_pPageList;
  DeleteContents();
}

BOOL CKVXDoc::IsModified() { return CDocument::IsModified(); }

// Each call with TRUE counts a change and asks for a backup copy, even when the document is
// already modified, so call it after the edit is complete. FALSE removes the backup file. Without
// a score only the framework's flag changes.
void CKVXDoc::SetModifiedFlag(BOOL modified) {
  if (m_pScore) {
    if (modified) {
      ++m_pScore->m_nChanges;
      CreateBackupCopy();
    } else {
      DeleteBackupFile();
    }
  }
  CDocument::SetModifiedFlag(modified);
}

void CKVXDoc::DeleteContents() {
  if (m_pScore) {
    SetCurrentScore(m_pWorkspace);
    m_pScore->UpdateTempoBuffer(TRUE);
    SetModifiedFlag(TRUE);
    UnregisterScoreObject(m_pWorkspace);
    FreeScoreWorkspace(m_pWorkspace);
    VLMMIDI_OnDelScore(m_pWorkspace);
    delete m_pScore;
  } else if (m_pWorkspace) {
    // A workspace can exist without a score object, and then it still has to be freed.
    FreeScoreWorkspace(m_pWorkspace);
  }
  // Both pointers are cleared because this method can run again from the destructor and must then
  // find nothing to free.
  m_pScore = nullptr;
  m_pWorkspace = nullptr;
  SetCurrentScore(nullptr);
}

// The first matching flag wins, in the order MIDI import, recognition, MIDI modes, NIFF import;
// with none of them set no document is made. The flags are copied first, since a route clears the
// start flags in theApp before it returns.
BOOL CKVXDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  const DWORD flags = theApp.m_nAppFlags;
  m_bHasPageImages = (flags & APPFLAG_RECOGNIZE) != 0;
  if (flags & APPFLAG_MIDI_TO_SCORE) return ImportMidiFile();
  if (flags & APPFLAG_RECOGNIZE) return RecognizeNewScore();
  if (flags & (APPFLAG_MIDI_MODE_A | APPFLAG_MIDI_MODE_B)) return MidiToScore();
  if (flags & APPFLAG_IMPORT_NIFF) return ImportScoreFile();
  return FALSE;
}

int CKVXDoc::GetPageRecogParams(PageRecogParams* params, int which) {
  return ::GetPageRecogParams(m_pPageList, params, which);
}

// The caller must have set m_pWorkspace and released any earlier score object, because m_pScore is
// overwritten here without a delete.
void CKVXDoc::MakeNewScore() {
  SetCurrentScore(m_pWorkspace);
  m_pScore = new CKVXScore(m_pWorkspace, NewScoreRoot(m_pWorkspace));
  RegisterScoreObject(m_pWorkspace, m_pScore);
  VLMMIDI_OnDelScore(m_pWorkspace);
  VLMMIDI_OnNewScore(m_pWorkspace, m_pScore->m_pScore);
}

// Passing this lets the recogniser call back into GetPageRecogParams, which reads m_pPageList, so
// the list must stay alive until the call returns. A missing service answers -1, which callers
// treat like a failed recognition.
int CKVXDoc::RunRecognition() {
  const AppRoadServices& road = AppRoad();
  if (!road.RecognizeImageFiles) return -1;
  return road.RecognizeImageFiles(m_pWorkspace, this);
}

// Asks the recogniser's overflow flag first and otherwise looks for the top bit of the voice-limit
// byte in the first 32 parts. The scan moves cursor row 3 and does not put it back; m_pScore must
// be set.
bool CKVXDoc::VoicesDropped() {
  const AppRoadServices& road = AppRoad();
  if (road.GetVoiceOverflowFlag && road.GetVoiceOverflowFlag()) return true;
  ScoreRoot* sr = m_pScore->Current();
  const int parts = static_cast<int>(GetScorePartCount(sr) & 0xFFFF);
  for (int i = 0; i < parts && i < 32; ++i) {
    if (!(SelectScorePart(sr, 3, i) & 0xFFFF)) continue;
    if (RowScorePart(sr, 3)[spb::kVoiceLimit] & 0x80) return true;
  }
  return false;
}

BOOL CKVXDoc::RecognizeNewScore() {
  // Every return below runs this, so that the next new document does not start a recognition from
  // the same flags.
  auto clearStartFlags = [] { theApp.m_nAppFlags &= ~APPFLAG_START_MASK; };
  if (!SelectPageImages()) {
    clearStartFlags();
    return FALSE;
  }
  m_pWorkspace = AllocScoreWorkspace();
  if (!m_pWorkspace) {
    clearStartFlags();
    return FALSE;
  }
  MakeNewScore();
  const AppRoadServices& road = AppRoad();
  // VoicesDropped reads this flag after the run, so one left by an earlier recognition would count
  // against this one.
  if (road.ClearVoiceOverflowFlag) road.ClearVoiceOverflowFlag();
  // Paired with EnableBeamRelayout, which both the failure exit and the successful end call.
  if (road.DisableBeamRelayout) road.DisableBeamRelayout();
  int result = RunRecognition();

  // A limit of 4 means no limit, so a second run with that setting could bring no further voices
  // and the question is left out.
  if (result >= 0 && GetRecogVoiceLimit() != 4 && VoicesDropped()) {
    bool again;
    DWORD options = GetAppOptions();
    if (options & app_settings::kVoiceQuestion) {
      CString button1, button2, text;
      button1.LoadString(IDS_CONTINUE);
      button2.LoadString(IDS_RE_RECOGNIZE);
      // The box starts unticked: one answer is remembered only when the user asks for it.
      int check = 0;
      const int answer =
          MessageDlgBoxEx(IDS_APP_TITLE, IDS_VOICES_DROPPED, IDS_DONT_SHOW_AGAIN, button1, button2, nullptr, &check);
      // The answer is stored even when the box is unticked, because the decision below reads it
      // back from the options. Anything but IDYES chooses a new recognition. Ticking the box also
      // clears the question bit, so later recognitions follow the stored answer without asking.
      options = answer == IDYES ? options | app_settings::kVoiceAnswerContinue
                                : options & ~app_settings::kVoiceAnswerContinue;
      if (check) options &= ~app_settings::kVoiceQuestion;
      SetAppOptions(options);
    }
    again = !(GetAppOptions() & app_settings::kVoiceAnswerContinue);
    if (again) {
      // The first recognition's score goes with its workspace: a fresh root on the same workspace would leave
      // the first score's tree allocated and unreachable.
      UnregisterScoreObject(m_pWorkspace);
      delete m_pScore;
      m_pScore = nullptr;
      VLMMIDI_OnDelScore(m_pWorkspace);
      FreeScoreWorkspace(m_pWorkspace);
      m_pWorkspace = AllocScoreWorkspace();
      // Stays -1 when no new workspace can be had, so the failure branch returns before m_pScore,
      // null by now, is used.
      result = -1;
      if (m_pWorkspace) {
        MakeNewScore();
        if (road.ClearVoiceOverflowFlag) road.ClearVoiceOverflowFlag();
        SetRecogVoiceLimit(4);
        result = RunRecognition();
      }
    }
  }

  // The proposed path: the first entry's name with ".kvx" appended. It names no file yet, so the first Save
  // goes through the dialog.
  CString path;
  if (m_pPageList && m_pPageList->GetFirst()) path = m_pPageList->GetFirst()->strPath + ".kvx";
  // The list goes only after its first entry has supplied the path. A null pointer also enables
  // the Recognize command again, see OnUpdateRecognize.
  delete m_pPageList;
  m_pPageList = nullptr;

  if (result < 0) {
    AfxMessageBox(IDS_RECOGNITION_FAILED, MB_ICONWARNING);
    if (road.EnableBeamRelayout) road.EnableBeamRelayout();
    clearStartFlags();
    return FALSE;
  }

  ScoreRoot* sr = m_pScore->Current();
  SelectScorePart(sr, 3, 0);
  if (CKVXScore::IsTwoBeatTimeSignature(CStaveWalker(m_pScore, 3).GetInitialTimeSignature())) {
    BYTE* bytes = ScoreRootBytes(sr);
    // The tempo is signed (its absolute value is the beats per minute): halved as a signed value.
    const SHORT tempo = static_cast<SHORT>(LoadLE16(bytes + root::kTempo));
    // A tempo of -120 is stored as 0xFF88 and becomes -60; halving the unsigned word would give
    // 32708 and lose the sign. An odd value is cut towards zero, so 121 gives 60.
    StoreLE16(bytes + root::kTempo, static_cast<WORD>(static_cast<SHORT>(tempo / 2)));
  }
  // The tempo is read from the root again, so the MIDI side receives the halved value.
  VLMMIDI_PutTempoToMeasure(m_pWorkspace, sr, 0, 0, 0, 0, 0, LoadLE16(ScoreRootBytes(sr) + root::kTempo), 0);
  VLMMIDI_UpdateDevsInTracks(m_pWorkspace, sr);
  // From here on sr must be fetched anew, since the root taken before this call may no longer be
  // the score's.
  m_pScore->SetScoreRoot(GetCurrentScoreRoot(m_pWorkspace));
  sr = m_pScore->Current();
  StoreLE16(g_KVXDocSettings + doc_settings::kRecognitionCount,
            static_cast<WORD>(LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount) + 1));
  UndoAllowPush(m_pWorkspace, TRUE);
  UndoSetReady(m_pWorkspace, TRUE);
  // The path is set before the next call, which hands the document's path and title on to the MIDI
  // side.
  SetPathName(path, FALSE);
  VLMMIDI_SetPathNameTitle_MID(m_pWorkspace, sr, GetPathName(), GetTitle());
  VLMMIDI_SetModifiedFlag(m_pWorkspace, sr, 0);
  g_EditToolState.LoadPalettePositions();
  m_pScore->EnableTempoBuffer(1);
  m_pScore->RebuildTempoBuffer();
  AssignFreePortChannels(sr);
  ResetVoiceSettings(sr);
  SetDefaultPans(sr);
  if (road.ScoreMidiRebuild) road.ScoreMidiRebuild(sr, 0, IDS_MIDI_REBUILD);
  if (road.EnableBeamRelayout) road.EnableBeamRelayout();
  {
    // The loop below moves row 3, so its position is saved here and restored afterwards.
    CursorPos saved;
    SaveCursorPosition(sr, 3, &saved);
    const int parts = static_cast<int>(GetScorePartCount(sr) & 0xFFFF);
    for (int i = 0; i < parts && i < 32; ++i) {
      if (!(SelectScorePart(sr, 3, i) & 0xFFFF)) continue;
      BYTE* part = RowScorePart(sr, 3);
      // Sets the limit to 4 and keeps the top bit: 0x83 becomes 0x84, and 0x02 becomes 0x04.
      part[spb::kVoiceLimit] = static_cast<BYTE>((part[spb::kVoiceLimit] & 0x84) | 4);
      part[spb::kFlags + 3] &= 0x7F;
    }
    RestoreCursorPosition(sr, 3, &saved);
  }
  clearStartFlags();
  return TRUE;
}

// Leaves m_pPageList filled only when the user confirms with IDOK; otherwise the list is deleted
// and the pointer null. Pages come either from a scanned file waiting in theApp or from the
// recognition dialog.
BOOL CKVXDoc::SelectPageImages() {
  delete m_pPageList;
  m_pPageList = new CRecogFileList;
  int result = IDCANCEL;
  const AppRoadServices& road = AppRoad();
  if (!theApp.m_strScannedFile.IsEmpty()) {
    const CString file = theApp.m_strScannedFile;
    CString name = ::GetFileNameOfPath(file);
    if (const int dot = name.ReverseFind('.'); dot >= 0) name = name.Left(dot);
    // A header entry with page number 0 leads the list, followed by one entry for each page,
    // numbered from 1.
    m_pPageList->AddTail(new CRecogFileItem(name, 0, new CRecogFileList));
    CImageBitmap probe;
    int pages = 0;
    if (probe.GetPageCount(file, &pages) >= 0)
      for (int p = 1; p <= pages; ++p) m_pPageList->AddTail(new CRecogFileItem(file, p, nullptr));
    // The scanned file is used once; the next selection goes through the dialog.
    theApp.m_strScannedFile.Empty();
    result = road.RecognitionOptionsDialog ? road.RecognitionOptionsDialog(AfxGetMainWnd()) : IDCANCEL;
  } else if (road.BeginRecognitionDialog) {
    result = road.BeginRecognitionDialog(m_pPageList, theApp.m_pHostWnd);
  }
  if (result != IDOK) {
    delete m_pPageList;
    m_pPageList = nullptr;
    return FALSE;
  }
  // Finds the largest page in inches. Pages without a bitmap or with a density outside 100 to 1200
  // dots per inch stay in the list but do not affect the maximum.
  for (CRecogFileItem* item : m_pPageList->Items()) {
    if (item->IsHeader()) continue;
    CImageBitmap& image = item->GetImage();
    BYTE* dib = image.GetDib();
    if (!dib) continue;
    LONG width = 0, height = 0;
    int bits = 0;
    if (image.GetSize(&width, &height, &bits) < 0) continue;
    // Offsets 24 and 28 of a BITMAPINFOHEADER hold the horizontal and vertical pixels per metre.
    const LONG xPpm = static_cast<LONG>(LoadLE32(dib + 24)), yPpm = static_cast<LONG>(LoadLE32(dib + 28));
    // A density converts by the factor for inches to metres: 11811 dots per metre times 0.0254 is
    // 299.9994, and adding 0.5 before the cut gives 300.
    const int xDpi = static_cast<int>(ConvertUnits(xPpm, 1, 2, 0) + 0.5);
    const int yDpi = static_cast<int>(ConvertUnits(yPpm, 1, 2, 0) + 0.5);
    if (xDpi < 100 || xDpi > 1200 || yDpi < 100 || yDpi > 1200) continue;
    m_pPageList->dMaxWidth = std::max(m_pPageList->dMaxWidth, ConvertUnits(width, 0, 1, xDpi));
    m_pPageList->dMaxHeight = std::max(m_pPageList->dMaxHeight, ConvertUnits(height, 0, 1, yDpi));
  }
  return TRUE;
}

// Recognises into the score and workspace the document already has, so both must exist. Nothing is
// allocated here, and the voice question is not asked.
BOOL CKVXDoc::ReRecognize() {
  if (!SelectPageImages()) return FALSE;
  const int result = RunRecognition();
  delete m_pPageList;
  m_pPageList = nullptr;
  if (result < 0) {
    AfxMessageBox(IDS_RECOGNITION_FAILED, MB_ICONWARNING);
    return FALSE;
  }
  StoreLE16(g_KVXDocSettings + doc_settings::kRecognitionCount,
            static_cast<WORD>(LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount) + 1));
  ScoreRoot* sr = m_pScore->Current();
  if ((GetScorePartCount(sr) & 0xFFFF) == 1) {
    SeedUndoStores(m_pWorkspace);
  } else {
    UndoAllowPush(m_pWorkspace, TRUE);
    UndoSetReady(m_pWorkspace, TRUE);
  }
  SetModifiedFlag(TRUE);
  m_bHasPageImages = TRUE;
  AssignFreePortChannels(sr);
  ResetVoiceSettings(sr);
  if (AppRoad().ScoreMidiRebuild) AppRoad().ScoreMidiRebuild(sr, 0, IDS_MIDI_REBUILD);
  return TRUE;
}

BOOL CKVXDoc::ImportMidiFile() {
  UpdateAllViews(nullptr);
  m_pWorkspace = AllocScoreWorkspace();
  if (m_pWorkspace) MakeNewScore();
  char path[260] = "", title[260] = "";
  VLMMIDI_GetCurrPathNameTitle_KVX(path, sizeof path, title, sizeof title);
  MidiToScore();
  // The conversion always returns 0: the route never yields a document.
  DeleteContents();
  theApp.m_nAppFlags &= ~APPFLAG_START_MASK;
  return FALSE;
}

// The score object starts without a root, and Load must supply it before the MIDI and cursor calls
// below. A failed load leaves the score and workspace in the members, where DeleteContents finds
// them.
BOOL CKVXDoc::OnOpenDocument(const char* path) {
  if (!CDocument::OnOpenDocument(path)) return FALSE;
  m_pWorkspace = AllocScoreWorkspace();
  if (!m_pWorkspace) return FALSE;
  SetCurrentScore(m_pWorkspace);
  m_pScore = new CKVXScore(m_pWorkspace, nullptr);
  RegisterScoreObject(m_pWorkspace, m_pScore);
  if (!m_pScore->Load(path)) return FALSE;
  m_strFolder = ::GetFolderOfPath(CString(path), TRUE);
  g_strDirSaveKVX = ::GetFolderOfPath(CString(path), FALSE);
  if (!CheckImageAssociations()) AfxMessageBox(IDS_INVALID_IMAGE_ASSOCIATIONS, MB_ICONWARNING);
  // Spanner pair ids stay apart from the score's group ids.
  const WORD group = m_pScore->m_nNextGroupId++;
  // With a next group id of 10 and a pair id of 5, group is 10, the score's next id becomes 11 and
  // the pair id 12. A pair id already at or above group stays as it is.
  if (group > g_nNextPairId) g_nNextPairId = static_cast<WORD>(m_pScore->m_nNextGroupId + 1);
  ScoreRoot* sr = m_pScore->Current();
  VLMMIDI_OnNewScore(m_pWorkspace, sr);
  if (AppRoad().ScoreMidiRebuild) AppRoad().ScoreMidiRebuild(sr, 1, IDS_MIDI_REBUILD);
  VLMMIDI_UpdateDevsInTracks(m_pWorkspace, sr);
  VLMMIDI_SetModifiedFlag(m_pWorkspace, sr, 0);
  // The search stops at the first page with a non-empty image path.
  m_bHasPageImages = FALSE;
  const int parts = static_cast<int>(GetScorePartCount(sr) & 0xFFFF);
  for (int sp = 0; sp < parts && !m_bHasPageImages; ++sp) {
    if (!(SelectScorePart(sr, 0, sp) & 0xFFFF)) continue;
    const int pages = static_cast<int>(GetPageCount(sr, 0) & 0xFFFF);
    for (int pg = 0; pg < pages && !m_bHasPageImages; ++pg)
      if ((SelectPage(sr, 0, pg) & 0xFFFF) && ::GetPageImagePath(sr, 0) && *::GetPageImagePath(sr, 0))
        m_bHasPageImages = TRUE;
  }
  // The search above moved row 0, so it returns to the first stave. Each level is selected only
  // when the one above it was found.
  if (SelectScorePart(sr, 0, 0) & 0xFFFF)
    if (SelectPage(sr, 0, 0) & 0xFFFF)
      if (SelectSystem(sr, 0, 0) & 0xFFFF) SelectStave(sr, 0, 0);
  SeedUndoStores(m_pWorkspace);
  m_nGroupingCmd = ID_GROUP_NONE;
  if (SelectScorePart(sr, 3, 0) & 0xFFFF) {
    const BYTE* part = RowScorePart(sr, 3);
    CStaveList list;
    // The row is plain bytes, so the list is copied into a proper object before its fields are
    // read.
    std::memcpy(&list, part + spb::kPartList, sizeof list);
    const WORD grouping = list.wCount ? list.entries[0].wGrouping & 0x777 : 0;
    // Braces take precedence over brackets: 0x110 gives braces, 0x010 brackets and 0x001 none.
    // Only the first stave of the first part is consulted.
    m_nGroupingCmd = (grouping & 0x700) ? ID_GROUP_BRACES : (grouping & 0x070) ? ID_GROUP_BRACKETS : ID_GROUP_NONE;
  }
  return TRUE;
}

// An empty path opens the save dialog, whose filter index becomes the save format; OnSaveDocument
// accepts only format 1. With replace FALSE the file is written but the document keeps its own
// path and title.
BOOL CKVXDoc::DoSave(const char* path, BOOL replace) {
  m_nSaveFormat = 1;
  CString target = path ? path : "";
  if (target.IsEmpty()) {
    CString proposal = ::GetFileNameOfPath(GetPathName());
    if (replace && GetPathName().IsEmpty()) proposal = GetTitle();
    if (const int dot = proposal.ReverseFind('.'); dot >= 0) proposal = proposal.Left(dot);
    CResourceBlob blob(IDR_SAVE_FILTER);
    const CString filter = blob.Data() ? CString(reinterpret_cast<const char*>(blob.Data())) : CString();
    CFileDialog dlg(FALSE, "kvx", proposal, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, AfxGetMainWnd());
    dlg.m_ofn.lpstrInitialDir = g_strDirSaveKVX;
    if (dlg.DoModal() != IDOK) return FALSE;
    g_strDirSaveKVX = ::GetFolderOfPath(dlg.GetPathName(), FALSE);
    m_nSaveFormat = static_cast<int>(dlg.m_ofn.nFilterIndex);
    target = dlg.GetPathName();
  }
  if (!OnSaveDocument(target)) return FALSE;
  if (m_nSaveFormat == 1 && replace) {
    SetPathName(target, TRUE);
    if (m_pScore) VLMMIDI_SetPathNameTitle_MID(m_pWorkspace, m_pScore->Current(), GetPathName(), GetTitle());
  }
  return TRUE;
}

// The format must be 1, which DoSave sets before calling; the member's initial 0 is refused.
BOOL CKVXDoc::OnSaveDocument(const char* path) {
  if (m_nSaveFormat != 1 || !m_pScore) return FALSE;
  // The score's pre-save hook for the graphical controllers does nothing in this design.
  if (!m_pScore->Save(path)) return FALSE;
  // Only after a successful write, because clearing the flag also deletes the backup file.
  SetModifiedFlag(FALSE);
  VLMMIDI_SetModifiedFlag(m_pWorkspace, m_pScore->Current(), 0);
  return TRUE;
}

void CKVXDoc::OnCloseDocument() {
  if (m_pScore) {
    ScoreRoot* sr = m_pScore->Current();
    // An unmodified score may still have a linked MIDI document with changes; it is refreshed
    // while the score exists, before the base class closes the document.
    if (VLMMIDI_GetLinkedMidiDoc(m_pWorkspace, sr) && !IsModified()) {
      auto* doc = static_cast<midi::CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(m_pWorkspace, sr));
      if (doc && doc->IsModified()) VLMMIDI_RefreshMidi(m_pWorkspace, sr, 0);
    }
  }
  CDocument::OnCloseDocument();
}

// A non-null list means that page images are being prepared or recognised, so the command is off
// meanwhile.
void CKVXDoc::OnUpdateRecognize(CCmdUI* ui) { ui->Enable(m_pPageList == nullptr); }

void CKVXDoc::OnUpdateRemovePart(CCmdUI* ui) {
  ui->Enable(m_pScore && (GetScorePartCount(m_pScore->Current()) & 0xFFFF) > 1);
}

void CKVXDoc::OnUpdateRemoveSystem(CCmdUI* ui) {
  if (!m_pScore) {
    ui->Enable(FALSE);
    return;
  }
  ScoreRoot* sr = m_pScore->Current();
  // Counts are 0xFFFF while row 0 stands above their level.
  auto more = [](DWORD count) { return (count & 0xFFFF) != 0xFFFF && (count & 0xFFFF) > 1; };
  ui->Enable(more(GetSystemCount(sr, 0)) || more(GetPageCount(sr, 0)));
}
