/*
 * Creates, opens, saves and closes documents, and keeps the lists that tie templates, documents
 * and views together. A template's OpenDocumentFile makes the document, then its frame, then runs
 * the new or open step, and gives the frame its initial update last. A document is registered with
 * its template until its destructor removes it, and normally lives as long as it has views:
 * removing the last one closes and deletes it while m_bAutoDelete is set. Code that tears down
 * views therefore clears that flag first. Saving passes from the commands through DoFileSave and
 * DoSave to OnSaveDocument, which calls Serialize.
 */
#include "platform/framework/docview.h"

#include <unistd.h>

#include "platform/framework/common_dialogs.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

// ----------------------------------------------------------------------------------------------------------------
// Templates

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

// The loop ends because a closed document deletes itself and its destructor takes it out of
// m_docs; a document with m_bAutoDelete off would stay in the list.
CDocTemplate::~CDocTemplate() {
  // Documents still open when the application goes are closed with it.
  while (!m_docs.empty()) m_docs.back()->OnCloseDocument();
}

// Skips index newlines, then takes the text up to the next one. For "A\nB\nC" and index 1, start
// becomes 2 and end is 3, giving "B". The last part has no newline after it and runs to the end of
// the string. With too few parts the result is FALSE and out stays empty.
BOOL CDocTemplate::GetDocString(CString& out, DocStringIndex index) const {
  out.Empty();
  CString all;
  if (!all.LoadString(m_nIDResource)) return FALSE;
  int start = 0;
  for (int i = 0; i < index; ++i) {
    const int nl = all.Find('\n', start);
    if (nl < 0) return FALSE;
    start = nl + 1;
  }
  const int end = all.Find('\n', start);
  out = end < 0 ? all.Mid(start) : all.Mid(start, end - start);
  return TRUE;
}

// An object of the wrong class is deleted and counts as a failure, so only real documents reach
// the template's list.
CDocument* CDocTemplate::CreateNewDocument() {
  CObject* o = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
  auto* doc = dynamic_cast<CDocument*>(o);
  if (!doc) {
    delete o;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

// The context carries the document and view class to the frame's client creation, where the view
// is made. The second parameter is not used.
CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd*) {
  CCreateContext ctx;
  ctx.m_pCurrentDoc = doc;
  ctx.m_pNewViewClass = m_pViewClass;
  ctx.m_pNewDocTemplate = this;
  CObject* o = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
  auto* frame = dynamic_cast<CFrameWnd*>(o);
  if (!frame) {
    delete o;
    return nullptr;
  }
  ctx.m_pCurrentFrame = frame;
  // The frame deletes itself when its window goes, also when loading fails.
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, AfxGetMainWnd(), &ctx)) return nullptr;
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  if (frame) frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::AddDocument(CDocument* doc) {
  m_docs.push_back(doc);
  doc->m_pDocTemplate = this;
}

// Removing a document that is not listed does nothing, and the back pointer is cleared only if it
// still names this template.
void CDocTemplate::RemoveDocument(CDocument* doc) {
  m_docs.erase(std::remove(m_docs.begin(), m_docs.end(), doc), m_docs.end());
  if (doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

POSITION CDocTemplate::GetFirstDocPosition() const { return m_docs.empty() ? 0 : 1; }

// A position is the index plus one, with 0 as the end: for two documents pos goes 1, 2, 0.
// Removing a document during the walk shifts the later ones.
CDocument* CDocTemplate::GetNextDoc(POSITION& pos) const {
  if (pos == 0 || pos > m_docs.size()) {
    pos = 0;
    return nullptr;
  }
  CDocument* d = m_docs[pos - 1];
  pos = pos < m_docs.size() ? pos + 1 : 0;
  return d;
}

// The counter only goes up, so a number is not reused after its document closes: a name of "Doc"
// gives "Doc1", then "Doc2".
void CDocTemplate::SetDefaultTitle(CDocument* doc) {
  CString name;
  if (!GetDocString(name, docName) || name.IsEmpty()) name.LoadString(61710);
  ++m_nUntitledCount;
  CString title;
  title.Format("%s%d", name.c_str(), m_nUntitledCount);
  doc->SetTitle(title);
}

BOOL CDocTemplate::SaveAllModified() {
  const auto docs = m_docs;
  for (CDocument* d : docs)
    if (!d->SaveModified()) return FALSE;
  return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL) {
  // Closing a document erases it from m_docs through its destructor, so the loop needs a copy of
  // the list.
  const auto docs = m_docs;
  for (CDocument* d : docs) d->OnCloseDocument();
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const char* path, BOOL makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  // While the frame is made, the document must not go away with a view that fails.
  const BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    // No view holds the document at this point, so it has to be deleted directly.
    RemoveDocument(doc);
    delete doc;
    return nullptr;
  }
  // The new or open step runs with the frame hidden and the views not yet initially updated.
  if (!path) {
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      // The document is not deleted here: m_bAutoDelete is restored by now, so losing its last
      // view closes it through OnChangedViewList.
      frame->DestroyWindow();
      return nullptr;
    }
  } else {
    if (!doc->OnOpenDocument(path)) {
      frame->DestroyWindow();
      return nullptr;
    }
    doc->SetPathName(path);
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// ----------------------------------------------------------------------------------------------------------------
// Documents

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
  ON_COMMAND(ID_FILE_SAVE, &CDocument::OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs)
  ON_COMMAND(ID_FILE_CLOSE, &CDocument::OnFileClose)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument() {
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
  // The pointers are cleared directly because RemoveView would call OnChangedViewList and could
  // start another close during destruction.
  for (CView* v : m_views) v->m_pDocument = nullptr;
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The old contents are dropped only once the file is open, so a failed open leaves the document as
// it was. A failure while loading leaves it empty.
BOOL CDocument::OnOpenDocument(const char* path) {
  CFile file;
  CFileException fe;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &fe)) {
    fe.ReportError(MB_ICONEXCLAMATION, 61712);
    return FALSE;
  }
  DeleteContents();
  SetModifiedFlag(TRUE);  // dirty while loading
  try {
    CArchive ar(&file, CArchive::load);
    Serialize(ar);
    ar.Close();
  } catch (CException& e) {
    file.Abort();
    DeleteContents();
    e.ReportError(MB_ICONEXCLAMATION, 61712);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CDocument::OnSaveDocument(const char* path) {
  CFile file;
  CFileException fe;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &fe)) {
    fe.ReportError(MB_ICONEXCLAMATION, 61713);
    return FALSE;
  }
  try {
    CArchive ar(&file, CArchive::store);
    Serialize(ar);
    ar.Close();
    // Closing inside the try block lets an error on the final write be reported as a failed save,
    // with the modified flag still set.
    file.Close();
  } catch (CException& e) {
    file.Abort();
    e.ReportError(MB_ICONEXCLAMATION, 61713);
    return FALSE;
  }
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Closing the frames destroys the views; the document must outlive that.
  const BOOL autoDelete = m_bAutoDelete;
  m_bAutoDelete = FALSE;
  // One frame can hold several views, so the list is read afresh on each pass instead of being
  // iterated.
  while (!m_views.empty()) {
    CView* v = m_views.front();
    CWnd* frame = v->GetParentFrame();
    if (frame && frame->IsWindow()) frame->DestroyWindow();
    else if (v->IsWindow()) v->DestroyWindow();
    else RemoveView(v);
  }
  m_bAutoDelete = autoDelete;
  DeleteContents();
  // The object may be gone after this line, so callers must not touch the document once
  // OnCloseDocument returns.
  if (m_bAutoDelete) delete this;
}

// An empty path asks the user for one, and cancelling returns FALSE. With replace FALSE the file
// is written but the document keeps its own path and title.
BOOL CDocument::DoSave(const char* path, BOOL replace) {
  CString newName = path ? path : "";
  if (newName.IsEmpty()) {
    CString ext, filterName;
    if (m_pDocTemplate) {
      m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt);
      m_pDocTemplate->GetDocString(filterName, CDocTemplate::filterName);
    }
    // A filter name "Text" with extension ".txt" gives "Text|*.txt|", and the next line adds the
    // closing bar. Without a filter name only that bar remains.
    CString filter = filterName.IsEmpty() ? CString("") : filterName + "|*" + ext + "|";
    filter += "|";
    CFileDialog dlg(FALSE, ext.IsEmpty() ? nullptr : ext.c_str() + (ext[0] == '.' ? 1 : 0),
                    m_strPathName.IsEmpty() ? m_strTitle.c_str() : m_strPathName.c_str(),
                    OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, AfxGetMainWnd());
    if (dlg.DoModal() != IDOK) return FALSE;
    newName = dlg.GetPathName();
  }
  if (!OnSaveDocument(newName)) return FALSE;
  if (replace) SetPathName(newName);
  return TRUE;
}

BOOL CDocument::DoFileSave() {
  // A path that names no writable file (none yet, or a read-only one) goes through the save dialog, as the
  // framework does.
  if (m_strPathName.IsEmpty() || !platform::files::FileExists(m_strPathName) ||
      access(platform::files::NativePath(m_strPathName).c_str(), W_OK) != 0)
    return DoSave(nullptr);
  return DoSave(m_strPathName);
}

// TRUE means the caller may go on. Answering No returns TRUE with the changes unsaved, while a
// cancelled or failed save returns FALSE and so stops the close.
BOOL CDocument::SaveModified() {
  if (!IsModified()) return TRUE;
  CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
  CString prompt;
  AfxFormatString1(prompt, 61711, name);
  switch (AfxMessageBox(prompt, MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
    case IDCANCEL: return FALSE;
    case IDYES: return DoFileSave();
    default: return TRUE;
  }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame) {
  // Another frame on this document keeps it open; the last one asks to save.
  for (CView* v : m_views)
    if (v->GetParentFrame() != frame) return TRUE;
  return SaveModified();
}

void CDocument::SetPathName(const char* path, BOOL addToMru) {
  m_strPathName = path ? path : "";
  SetTitle(platform::files::GetFileNameOfPath(m_strPathName.c_str()));
  if (addToMru && AfxGetApp()) AfxGetApp()->AddToRecentFileList(m_strPathName);
}

void CDocument::SetTitle(const char* title) {
  m_strTitle = title ? title : "";
  for (CView* v : m_views)
    if (auto* f = dynamic_cast<CFrameWnd*>(v->GetParentFrame())) f->OnUpdateFrameTitle(TRUE);
}

// Works on a copy so that an OnUpdate that adds or removes views cannot upset the loop. A null
// sender updates every view.
void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  const auto views = m_views;
  for (CView* v : views)
    if (v != sender) v->OnUpdate(sender, hint, hintObject);
}

POSITION CDocument::GetFirstViewPosition() const { return m_views.empty() ? 0 : 1; }

CView* CDocument::GetNextView(POSITION& pos) const {
  if (pos == 0 || pos > m_views.size()) {
    pos = 0;
    return nullptr;
  }
  CView* v = m_views[pos - 1];
  pos = pos < m_views.size() ? pos + 1 : 0;
  return v;
}

void CDocument::AddView(CView* view) {
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  m_views.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

// The view's pointer is cleared before OnChangedViewList, since that call may delete the document.
void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
  OnChangedViewList();
}

void CDocument::OnChangedViewList() {
  if (m_views.empty() && m_bAutoDelete) OnCloseDocument();
}

// The document's own handlers come first, and its template gets only the commands they leave
// unhandled.
BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CCmdTarget::OnCmdMsg(id, code, extra, info)) return TRUE;
  return m_pDocTemplate ? m_pDocTemplate->OnCmdMsg(id, code, extra, info) : FALSE;
}

void CDocument::OnFileSave() { DoFileSave(); }
void CDocument::OnFileSaveAs() { DoSave(nullptr); }
void CDocument::OnFileClose() {
  if (SaveModified()) OnCloseDocument();
}
