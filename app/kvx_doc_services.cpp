/*
 * Carries out the document's work around its score: backups, the numbering of its views, the
 * search for page images and their loading, NIFF import, and finding the document that owns a
 * score root. The image methods share one search, FindImagePath, and differ in what they keep:
 * some only look, others write the found path back into the page and remember its folder in
 * m_strFolder, which steers later searches. Import and lookup also switch the current score, which
 * is shared by the open documents.
 */
#include <algorithm>
#include <cstring>

#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/main_frame.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "midi/engine/score_table.h"
#include "pageinput/image_access.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/imaging/imaging.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"

namespace {

// Page paths hold 255 characters and the terminator.
constexpr int kMaxPagePath = 255;

bool Exists(const CString& path) { return !path.IsEmpty() && platform::files::FileExists(path); }

}  // namespace

// The tests run in order, so a backup is saved only when one is due. The name is recorded after
// the save succeeds and is the document's own path, so a failed save leaves the earlier record in
// place.
BOOL CKVXDoc::CreateBackupCopy() {
  if (!m_pScore || !m_pScore->IsBackupDue() || !m_pScore->SaveBackup()) return FALSE;
  g_strLastAutoSavedFile = GetPathName();
  WriteProfileStringById(IDS_SETTING_LASTAUTOSAVEDFILE, g_strLastAutoSavedFile);
  if (auto* status = dynamic_cast<CStatusBar*>(theApp.GetMainFrameBar(ID_STATUS_BAR))) {
    CString text;
    text.LoadString(IDS_BACKUP_CREATED);
    status->SetPaneText(0, text);
  }
  return TRUE;
}

// The views enter themselves in the table in answer to the hint; the asking view is the sender,
// which the update skips. The result is the first slot that is free or already its own: with
// another view in slot 1 it is 2, and with both taken by others 0.
int CKVXDoc::GetViewRow(CView* view) {
  CViewRowTable table;
  UpdateAllViews(view, HINT_VIEW_ROWS, &table);
  for (int row = 1; row <= 2; ++row)
    if (!table.slots[row] || table.slots[row] == view) return row;
  return 0;
}

// The view passed in is skipped as the sender and so is left out of the count, which suits a view
// that is closing.
int CKVXDoc::CountViews(CView* view) {
  CViewRowTable table;
  UpdateAllViews(view, HINT_VIEW_ROWS, &table);
  m_nViewCount = (table.slots[1] ? 1 : 0) + (table.slots[2] ? 1 : 0);
  return m_nViewCount;
}

// Tries the stored path, then the remembered folder, then the document's own folder, the last two
// with the bare file name. Folder and name are joined as they stand, so m_strFolder must end in a
// separator. byFolder becomes true only for a hit in the remembered folder, and an empty result
// means not found.
CString CKVXDoc::FindImagePath(const CString& stored, bool* byFolder) {
  if (byFolder) *byFolder = false;
  if (stored.IsEmpty()) return CString();
  if (Exists(stored)) return stored;
  const CString name = ::GetFileNameOfPath(stored);
  if (!m_strFolder.IsEmpty() && Exists(m_strFolder + name)) {
    if (byFolder) *byFolder = true;
    return m_strFolder + name;
  }
  const CString docFolder = ::GetFolderOfPath(GetPathName(), TRUE);
  if (!docFolder.IsEmpty() && Exists(docFolder + name)) return docFolder + name;
  return CString();
}

// A difference in case alone neither rewrites the path nor marks the document modified. pagePath
// must be the page's own buffer, as up to 255 characters and a terminator are written into it.
void CKVXDoc::RewriteImagePath(char* pagePath, const CString& found) {
  if (found.CompareNoCase(pagePath) == 0) return;
  // A path the page cannot hold serves this session only: the page keeps its stored path.
  if (found.GetLength() > kMaxPagePath) return;
  std::memcpy(pagePath, found.c_str(), static_cast<std::size_t>(found.GetLength()) + 1);
  SetModifiedFlag(TRUE);
}

// Only looks: page path, remembered folder and modified flag stay as they are, so it can be asked
// at any time.
BOOL CKVXDoc::PageImageExists(int row) {
  if (!m_pScore) return FALSE;
  const char* path = ::GetPageImagePath(m_pScore->Current(), row);
  return path && !FindImagePath(CString(path), nullptr).IsEmpty();
}

BOOL CKVXDoc::GetPageImagePath(int row) {
  if (!m_pScore) return FALSE;
  char* path = ::GetPageImagePath(m_pScore->Current(), row);
  if (!path) return FALSE;
  const CString found = FindImagePath(CString(path), nullptr);
  if (found.IsEmpty()) return FALSE;
  // Fills the folder only while none is remembered, whereas ResolveImagePath replaces it on every
  // success.
  if (m_strFolder.IsEmpty()) m_strFolder = ::GetFolderOfPath(found, TRUE);
  RewriteImagePath(path, found);
  return TRUE;
}

BOOL CKVXDoc::ResolveImagePath(char* path) {
  if (!path) return FALSE;
  bool byFolder = false;
  CString found = FindImagePath(CString(path), &byFolder);
  if (found.IsEmpty()) return FALSE;
  // A hit in the remembered folder is stored under the full name the file status gives; if the
  // status cannot be read, the joined path serves.
  if (byFolder) {
    CFileStatus status;
    if (CFile::GetStatus(found, status)) found = status.m_szFullName;
  }
  m_strFolder = ::GetFolderOfPath(found, TRUE);
  RewriteImagePath(path, found);
  return TRUE;
}

// Walks the parts and pages with cursor row 3, so that row's position is saved first and restored
// at the end. A missing image does not stop the walk, because resolving also repairs the paths of
// later pages. Pages without a path do not count as missing, and a document without a score gives
// TRUE.
BOOL CKVXDoc::CheckImageAssociations() {
  if (!m_pScore) return TRUE;
  ScoreRoot* sr = m_pScore->Current();
  CursorPos saved;
  SaveCursorPosition(sr, 3, &saved);
  BOOL all = TRUE;
  const int parts = static_cast<int>(GetScorePartCount(sr) & 0xFFFF);
  for (int sp = 0; sp < parts && sp < 32; ++sp) {
    if (!(SelectScorePart(sr, 3, sp) & 0xFFFF)) continue;
    const int pages = static_cast<int>(GetPageCount(sr, 3) & 0xFFFF);
    for (int pg = 0; pg < pages && pg < 64; ++pg) {
      if (!(SelectPage(sr, 3, pg) & 0xFFFF)) continue;
      char* path = ::GetPageImagePath(sr, 3);
      if (path && *path && !ResolveImagePath(path)) all = FALSE;
    }
  }
  RestoreCursorPosition(sr, 3, &saved);
  return all;
}

BOOL CKVXDoc::LoadPageImage(int row, CImageBitmap* out) {
  if (!m_pScore || !out) return FALSE;
  ScoreRoot* sr = m_pScore->Current();
  const ST_PAGE* format = GetEffectivePageFormat(sr, row);
  const char* stored = ::GetPageImagePath(sr, row);
  if (!format || !stored || !PageImageExists(row)) return FALSE;
  const CString path = FindImagePath(CString(stored), nullptr);
  CImageBitmap page;
  int error = page.LoadFile(path, GetPageImageNumber(sr, row)) != 0;
  if (!error && page.GetBitDepth() > 1)
    error = ImgThreshold(page.GetHandle(), 1, g_ScannerSettings[scanner_settings::kThreshold], 0, 0, 0) != 0;
  // The image rectangle is inclusive and the page's exclusive: both are united by their sizes.
  LONG imageW = 0, imageH = 0;
  if (!error) {
    ImageRect r{};
    error = page.GetImageRect(&r) != 0;
    imageW = r.right - r.left + 1;
    imageH = r.bottom - r.top + 1;
  }
  // The result is large enough for both page and image, with the image centred. A page of 2000 by
  // 3000 and an image of 2100 by 2900 give 2100 by 3000, with the paste at 0, 50.
  const LONG unionW = std::max<LONG>(format->nWidth, imageW), unionH = std::max<LONG>(format->nHeight, imageH);
  if (!error) error = out->Create(unionW, unionH, 1) != 0;
  if (!error) error = ImgInvert(out->GetHandle(), 0, 1) != 0;
  // A paste from or into an image that was never made reports its error, so a failed step fails the load.
  const int pasted = out->PasteImage(&page, (unionW - imageW) / 2, (unionH - imageH) / 2, IMG_PASTE_COPY);
  return !error && pasted == 0;
}

BYTE CKVXDoc::OnViewDelete(int, int) { return 0; }
BYTE CKVXDoc::OnViewMouseDown(int, int, int, int, int) { return 0; }
BYTE CKVXDoc::OnViewCut(int) { return 0; }

BOOL CKVXDoc::ImportScoreFile() {
  m_pWorkspace = AllocScoreWorkspace();
  if (!m_pWorkspace) {
    theApp.m_nAppFlags &= ~APPFLAG_IMPORT_NIFF;
    return FALSE;
  }
  // The new workspace is made current and its score object registered before the importer runs,
  // since the importer is handed only this document.
  SetCurrentScore(m_pWorkspace);
  m_pScore = new CKVXScore(m_pWorkspace, NewScoreRoot(m_pWorkspace));
  RegisterScoreObject(m_pWorkspace, m_pScore);
  VLMMIDI_ClearMidi(m_pWorkspace, m_pScore->m_pScore);
  const BOOL ok = AppRoad().ImportNiff ? AppRoad().ImportNiff(this) : FALSE;
  theApp.m_nAppFlags &= ~APPFLAG_IMPORT_NIFF;
  if (ok) {
    CString title = ::GetFileNameOfPath(g_strImportPath);
    // Cuts at the last dot only, so "song.v2.nif" becomes "song.v2".
    if (const int dot = title.ReverseFind('.'); dot >= 0) title = title.Left(dot);
    SetTitle(title);
    SetModifiedFlag(TRUE);
  }
  return ok;
}

// Makes each candidate's workspace current before comparing. On a hit it stays current, so the
// caller can work on that score at once.
CKVXDoc* FindDocOfScore(ScoreRoot* score) {
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  if (!t || !score) return nullptr;
  ScoreWorkspace* before = GetCurrentScore();
  POSITION pos = t->GetFirstDocPosition();
  while (pos) {
    auto* doc = dynamic_cast<CKVXDoc*>(t->GetNextDoc(pos));
    if (!doc || !doc->m_pScore) continue;
    if (doc->m_pWorkspace) SetCurrentScore(doc->m_pWorkspace);
    if (doc->m_pScore->m_pScore == score) return doc;
  }
  // A miss leaves the score that was current before.
  SetCurrentScore(before);
  return nullptr;
}

int WriteUndoSnapshotOfScoreInDocuments(ScoreRoot* score, char* nameBuffer) {
  CKVXDoc* doc = FindDocOfScore(score);
  return doc && doc->m_pScore ? doc->m_pScore->WriteUndoSnapshot(nameBuffer) : 0;
}

// TRUE means the file was there and was handed to Remove; a null path or a missing file gives
// FALSE.
BOOL DeleteFileIfExists(const char* path) {
  if (!path || !platform::files::FileExists(path)) return FALSE;
  CFile::Remove(path);
  return TRUE;
}
