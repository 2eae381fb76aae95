#include "app/host_entry.h"

#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "platform/framework/wait_cursor.h"
#include "platform/ui/ui_agent.h"
#include "score/score_object.h"

namespace {

// Closes every score document; they were marked clean first, so nothing asks.
void CloseScoreDocuments(CDocTemplate* t) {
  if (t) t->CloseAllDocuments(FALSE);
}

}  // namespace

int CNotationApp::RunHostSession(HWND hwndHost, const char* pszNiffPath) {
  if (hwndHost) {
    delete m_pHostWnd;
    m_pHostWnd = new CWnd;
    if (!m_pHostWnd->Attach(hwndHost)) {
      delete m_pHostWnd;
      m_pHostWnd = nullptr;
    }
  }
  struct HostWindowScope {
    CNotationApp& app;
    HWND hwnd;
    ~HostWindowScope() {
      if (!hwnd || !app.m_pHostWnd) return;
      app.m_pHostWnd->Detach();
      delete app.m_pHostWnd;
      app.m_pHostWnd = nullptr;
    }
  } scope{*this, hwndHost};

  const WORD calls = LoadLE16(g_AppSettings + app_settings::kHostCallCount);
  m_bFirstHostCall = calls == 0;
  StoreLE16(g_AppSettings + app_settings::kHostCallCount, static_cast<WORD>(calls + 1));
  CMultiDocTemplate* t = RegisterScoreTemplate();

  // A build that lacks a step of the road says so at once instead of asking for pages it cannot recognise.
  if (const CString missing = MissingHostRoadSteps(); !missing.IsEmpty()) {
    CString text;
    AfxFormatString1(text, IDS_ROAD_NOT_AVAILABLE, missing);
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
    m_nAppFlags &= ~APPFLAG_START_MASK;
    return 1;
  }

  m_nAppFlags |= APPFLAG_RECOGNIZE;
  auto* doc = dynamic_cast<CKVXDoc*>(t->OpenDocumentFile(nullptr));
  m_nAppFlags &= ~APPFLAG_START_MASK;
  if (!doc) {
    CloseScoreDocuments(t);
    return 1;
  }
  // Clean first: closing after the export must never ask to save.
  doc->SetModifiedFlag(FALSE);
  int exported = 2;
  {
    CWaitCursor wait;
    // A missing path is an export that failed, not a file written somewhere.
    if (pszNiffPath && *pszNiffPath && doc->m_pScore && AppRoad().ExportNiff)
      exported = AppRoad().ExportNiff(doc->m_pScore, pszNiffPath);
  }
  CloseScoreDocuments(t);
  return exported == 0 ? 0 : 2;
}

KELVO_EXPORT int Kelvo_Start(HWND hwndHost, const char* pszNiffPath) {
  try {
    if (!theApp.IsStarted()) return 1;
    return theApp.RunHostSession(hwndHost, pszNiffPath);
  } catch (...) {
    // Nothing may cross into the host: whatever failed, no document stays open.
    try {
      theApp.m_nAppFlags &= ~APPFLAG_START_MASK;
      if (CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE)) {
        POSITION pos = t->GetFirstDocPosition();
        while (pos) t->GetNextDoc(pos)->CDocument::SetModifiedFlag(FALSE);
        t->CloseAllDocuments(FALSE);
      }
    } catch (...) {
    }
    return 1;
  }
}

KELVO_EXPORT int Kelvo_SetOptions(int bAutoPreview, int bTriplets, int bEndings, int bJoinVoices, int nVoices) {
  WORD options = GetRecogOptions();
  auto put = [&](bool on, WORD bit) {
    options = on ? static_cast<WORD>(options | bit) : static_cast<WORD>(options & ~bit);
  };
  put(bAutoPreview != 0, doc_settings::kRecogAutoPreview);
  put(bTriplets != 0, doc_settings::kRecogTriplets);
  put(bEndings != 0, doc_settings::kRecogEndings);
  put(bJoinVoices != 0, doc_settings::kRecogJoinVoices);
  SetRecogOptions(options);
  SetRecogVoiceLimit(nVoices < 1 ? 1 : nVoices > 4 ? 4 : nVoices);
  return nVoices;
}

KELVO_EXPORT void Kelvo_GetOptions(int* pAutoPreview, int* pTriplets, int* pEndings, int* pJoinVoices, int* pVoices) {
  const WORD options = GetRecogOptions();
  if (pAutoPreview) *pAutoPreview = (options & doc_settings::kRecogAutoPreview) ? 1 : 0;
  if (pTriplets) *pTriplets = (options & doc_settings::kRecogTriplets) ? 1 : 0;
  if (pEndings) *pEndings = (options & doc_settings::kRecogEndings) ? 1 : 0;
  if (pJoinVoices) *pJoinVoices = (options & doc_settings::kRecogJoinVoices) ? 1 : 0;
  if (pVoices) *pVoices = GetRecogVoiceLimit();
}
