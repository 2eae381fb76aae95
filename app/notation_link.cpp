#include "app/notation_link.h"

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "notation/notation_host.h"
#include "score/score_object.h"

namespace {

BYTE* ViewSettings() { return g_KVXViewSettings; }
BYTE* DocSettings() { return g_KVXDocSettings; }
DWORD AppFlags() { return theApp.m_nAppFlags; }
void ClearAppFlags(DWORD bits) { theApp.m_nAppFlags &= ~bits; }
DWORD ToolMode() { return g_EditToolState.m_dwMode; }

void UpdateScoreViews(CKVXScore* score, int hint, const RECT* area) {
  if (!score) return;
  CKVXDoc* doc = FindDocOfScore(score->m_pScore);
  if (!doc) return;
  if (area) {
    CPageAreaHint areaHint(*area);
    doc->UpdateAllViews(nullptr, hint, &areaHint);
  } else {
    doc->UpdateAllViews(nullptr, hint, nullptr);
  }
}

}  // namespace

void RegisterNotationHostLink() {
  // The Step Drawing dialog and the view's measuring DC stay the notation's defaults until the score view has them.
  NotationHostServices t{};
  t.GetViewSettings = ViewSettings;
  t.GetDocSettings = DocSettings;
  t.GetAppFlags = AppFlags;
  t.ClearAppFlags = ClearAppFlags;
  t.GetToolMode = ToolMode;
  t.UpdateAllViews = UpdateScoreViews;
  SetNotationHostServices(&t);
}
