/*
 * Holds the table of calls through which the notation reaches the application shell, and reads
 * settings out of the byte blocks those calls return. The table starts as a set of built-in
 * defaults, so the readers work before a shell registers. SetNotationHostServices replaces entries
 * one by one and falls back to the default where an entry is null. The settings readers go through
 * the current table on each call and cache nothing, so a new table or an edited block takes effect
 * at once.
 */
#include "notation/notation_host.h"

#include <cstring>

#include "platform/text/resource_table.h"
#include "platform/ui/ui_agent.h"

namespace {

// The default blocks are writable and shared: a caller that changes bytes through the returned
// pointer changes them for later readers too.
BYTE g_view[kViewSettingsSize];
BYTE g_doc[kDocSettingsSize];
bool g_loaded = false;

// Overwrites both blocks, so edits made to them since the last load are lost. The display word is
// read and written with memcpy because a byte array has no guaranteed alignment for a DWORD.
void LoadDefaults() {
  CResourceBlob(kViewSettingsResource, g_view, kViewSettingsSize);
  CResourceBlob(kDocSettingsResource, g_doc, kDocSettingsSize);
  // As at every start: the active-staff and object-frame displays are off.
  DWORD display;
  std::memcpy(&display, g_view, 4);
  display &= ~(view_settings::kShowActiveStaff | view_settings::kObjectFrames);
  std::memcpy(g_view, &display, 4);
  g_loaded = true;
}
BYTE* DefaultView() {
  // Loading waits for the first request, so no resource is read when the shell supplies both
  // blocks itself.
  if (!g_loaded) LoadDefaults();
  return g_view;
}
BYTE* DefaultDoc() {
  if (!g_loaded) LoadDefaults();
  return g_doc;
}
DWORD DefaultAppFlags() { return 0; }
void DefaultClearAppFlags(DWORD) {}
DWORD DefaultToolMode() { return 0; }
int DefaultStepDialog(int, const char*) { return IDOK; }
void DefaultUpdateAllViews(CKVXScore*, int, const RECT*) {}
CDC* DefaultGetViewDC(CKVXScore*) { return nullptr; }
void DefaultReleaseViewDC(CKVXScore*, CDC*) {}
void DefaultUncheckSymbols(BOOL) {}
BOOL DefaultSelectPaletteCommand(UINT) { return TRUE; }
void DefaultSetModeBits(DWORD, DWORD) {}
void DefaultRefreshCursor() {}
void DefaultSetCustomTimeSignature(int, int) {}
void DefaultSetCustomTuplet(int, int) {}
void DefaultSetMeasureCount(int) {}
BYTE DefaultGetPaletteFlags(UINT) { return 0; }

// The entries are matched by position, so they must stay in the member order of
// NotationHostServices.
constexpr NotationHostServices kDefaults = {DefaultView,
                                            DefaultDoc,
                                            DefaultAppFlags,
                                            DefaultClearAppFlags,
                                            DefaultToolMode,
                                            DefaultStepDialog,
                                            DefaultUpdateAllViews,
                                            DefaultGetViewDC,
                                            DefaultReleaseViewDC,
                                            DefaultUncheckSymbols,
                                            DefaultSelectPaletteCommand,
                                            DefaultSetModeBits,
                                            DefaultRefreshCursor,
                                            DefaultSetCustomTimeSignature,
                                            DefaultSetCustomTuplet,
                                            DefaultSetMeasureCount,
                                            DefaultGetPaletteFlags};
// Initialised at compile time, so static initialisers in other sources can already call through
// it.
constinit NotationHostServices g_host = kDefaults;

// A null value gives the built-in default, not the entry set before. Registering a second table
// with fewer entries therefore drops the earlier ones.
template <typename T>
void Take(T& slot, T value, T fallback) {
  slot = value ? value : fallback;
}

DWORD Rd32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void SetNotationHostServices(const NotationHostServices* t) {
  if (!t) {
    g_host = kDefaults;
    return;
  }
  Take(g_host.GetViewSettings, t->GetViewSettings, kDefaults.GetViewSettings);
  Take(g_host.GetDocSettings, t->GetDocSettings, kDefaults.GetDocSettings);
  Take(g_host.GetAppFlags, t->GetAppFlags, kDefaults.GetAppFlags);
  Take(g_host.ClearAppFlags, t->ClearAppFlags, kDefaults.ClearAppFlags);
  Take(g_host.GetToolMode, t->GetToolMode, kDefaults.GetToolMode);
  Take(g_host.RunStepDrawingDialog, t->RunStepDrawingDialog, kDefaults.RunStepDrawingDialog);
  Take(g_host.UpdateAllViews, t->UpdateAllViews, kDefaults.UpdateAllViews);
  Take(g_host.GetViewDC, t->GetViewDC, kDefaults.GetViewDC);
  Take(g_host.ReleaseViewDC, t->ReleaseViewDC, kDefaults.ReleaseViewDC);
  Take(g_host.UncheckSymbols, t->UncheckSymbols, kDefaults.UncheckSymbols);
  Take(g_host.SelectPaletteCommand, t->SelectPaletteCommand, kDefaults.SelectPaletteCommand);
  Take(g_host.SetModeBits, t->SetModeBits, kDefaults.SetModeBits);
  Take(g_host.RefreshCursor, t->RefreshCursor, kDefaults.RefreshCursor);
  Take(g_host.SetCustomTimeSignature, t->SetCustomTimeSignature, kDefaults.SetCustomTimeSignature);
  Take(g_host.SetCustomTuplet, t->SetCustomTuplet, kDefaults.SetCustomTuplet);
  Take(g_host.SetMeasureCount, t->SetMeasureCount, kDefaults.SetMeasureCount);
  Take(g_host.GetPaletteFlags, t->GetPaletteFlags, kDefaults.GetPaletteFlags);
}

const NotationHostServices& NotationHost() { return g_host; }

// Reloads only the built-in blocks; the registered table stays, so a shell with blocks of its own
// sees no change.
void ResetNotationDefaultSettings() { LoadDefaults(); }

DWORD ViewDisplayWord() { return Rd32(g_host.GetViewSettings() + view_settings::kDisplay); }
// The 24 slots of 4 bytes fill offsets 4 to 99, just before the controller byte at 100. Slot 13,
// for example, is read at 56. A slot out of range gives 0, which is black.
COLORREF ViewColour(int slot) {
  if (slot < 0 || slot >= 24) return 0;
  return Rd32(g_host.GetViewSettings() + view_settings::kColours + 4 * slot);
}
int ColourMode() { return static_cast<int>(ViewDisplayWord() & view_settings::kColourModeMask); }
// Bits 2 and 3 moved down to a value from 0 to 3: a display word of 0x08 gives 2.
int PartNameMode() { return static_cast<int>((ViewDisplayWord() & view_settings::kPartNamesMask) >> 2); }
// The third byte of the display word, so 0 to 255.
int MeasureNumberMode() { return static_cast<int>((ViewDisplayWord() >> 16) & 0xff); }
int ControllerMode() { return g_host.GetViewSettings()[view_settings::kController] & 0x0f; }
bool ControllerHidesScore() {
  const int m = ControllerMode();
  return m == 2 || m == 3;
}
bool ObjectFramesShown() { return (ViewDisplayWord() & view_settings::kObjectFrames) != 0; }
BYTE DocOptions() { return g_host.GetDocSettings()[doc_settings::kDocOptions]; }
WORD NotationOptions() {
  const BYTE* d = g_host.GetDocSettings();
  // Low byte first: bytes 0x20 and 0x01 give 0x0120, which has both kSolidCrossStaff and
  // kBreakBarlines set.
  return static_cast<WORD>(d[doc_settings::kNotationOptions] | (d[doc_settings::kNotationOptions + 1] << 8));
}
bool EditShapeMode() { return (g_host.GetToolMode() & TOOL_EDIT_SHAPE) != 0; }
bool HiddenSymbolMode() { return (g_host.GetToolMode() & TOOL_HIDDEN_SYMBOLS) != 0; }
