/*
 * Gives the notation code a table of plain functions that forward to application state: the
 * settings blocks, the flag word in theApp, g_EditToolState and the views of a score's document.
 * RegisterNotationHostLink fills the table and registers it; the notation's requests then arrive
 * here through those pointers. Custom time signatures, tuplets and measure counts are the
 * exception, since they end in g_customWords.
 */
#include "app/notation_link.h"

#include "app/small_dialogs.h"

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "notation/notation_host.h"
#include "score/score_object.h"

namespace {

// The pointer leads to the live global block, so a write through it changes the settings that
// SaveSettings later stores.
BYTE* ViewSettings() { return g_KVXViewSettings; }
BYTE* DocSettings() { return g_KVXDocSettings; }
DWORD AppFlags() { return theApp.m_nAppFlags; }
void ClearAppFlags(DWORD bits) { theApp.m_nAppFlags &= ~bits; }
DWORD ToolMode() { return g_EditToolState.m_dwMode; }
void UncheckSymbols(BOOL bAll) { g_EditToolState.UncheckSymbols(bAll); }
BOOL SelectPaletteCommand(UINT command) { return g_EditToolState.SelectPaletteCommand(command); }
void SetModeBits(DWORD mask, DWORD bits) { g_EditToolState.SetModeBits(mask, bits); }
void RefreshCursor() { g_EditToolState.RefreshCursor(); }

// The palette's custom words: the tool state has no slots for them yet, so the link keeps them.
struct PaletteCustomWords {
  int timeNumerator = 0, timeDenominator = 0;
  int tupletNotes = 0, tupletInSpaceOf = 0;
  int measureCount = 0;
} g_customWords;
void SetCustomTimeSignature(int numerator, int denominator) {
  g_customWords.timeNumerator = numerator;
  g_customWords.timeDenominator = denominator;
}
void SetCustomTuplet(int notes, int inSpaceOf) {
  g_customWords.tupletNotes = notes;
  g_customWords.tupletInSpaceOf = inSpaceOf;
}
void SetMeasureCount(int count) { g_customWords.measureCount = count; }
BYTE PaletteFlags(UINT command) {
  // The table is indexed from ID_PALETTE_FIRST, so ID_PALETTE_FIRST + 2 reads entry 2. A command
  // outside the palette's range gives 0 and never reaches the table.
  if (command < ID_PALETTE_FIRST || command >= ID_PALETTE_FIRST + kPaletteSymbolCount) return 0;
  return g_abPaletteSymbolFlags[command - ID_PALETTE_FIRST];
}

void UpdateScoreViews(CKVXScore* score, int hint, const RECT* area) {
  if (!score) return;
  // A score that no document holds has no views to repaint, so the call then ends without an
  // update.
  CKVXDoc* doc = FindDocOfScore(score->m_pScore);
  if (!doc) return;
  if (area) {
    // The hint lives on the stack and is valid only while UpdateAllViews runs; a view that needs
    // the area later must copy it.
    CPageAreaHint areaHint(*area);
    doc->UpdateAllViews(nullptr, hint, &areaHint);
  } else {
    doc->UpdateAllViews(nullptr, hint, nullptr);
  }
}

}  // namespace

void RegisterNotationHostLink() {
  // The view's measuring DC stays the notation's default until the score view has it.
  NotationHostServices t{};
  t.RunStepDrawingDialog = RunStepDrawingDialog;
  t.GetViewSettings = ViewSettings;
  t.GetDocSettings = DocSettings;
  t.GetAppFlags = AppFlags;
  t.ClearAppFlags = ClearAppFlags;
  t.GetToolMode = ToolMode;
  t.UpdateAllViews = UpdateScoreViews;
  t.UncheckSymbols = UncheckSymbols;
  t.SelectPaletteCommand = SelectPaletteCommand;
  t.SetModeBits = SetModeBits;
  t.RefreshCursor = RefreshCursor;
  t.SetCustomTimeSignature = SetCustomTimeSignature;
  t.SetCustomTuplet = SetCustomTuplet;
  t.SetMeasureCount = SetMeasureCount;
  t.GetPaletteFlags = PaletteFlags;
  SetNotationHostServices(&t);
}
