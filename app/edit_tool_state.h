// The one record of what the mouse does in a score view: the mode word, the symbol chosen on the palettes, the
// cursor that goes with them, a saved copy of both that the graphical-controller displays put aside and bring
// back, and the palettes' default positions. No palette window is created; the palette hooks do nothing.
#pragma once

#include "platform/framework/control_bars.h"
#include "platform/framework/wnd.h"
#include "platform/types.h"

// Palette symbol commands 16400..16556, one flag byte each.
constexpr UINT ID_PALETTE_FIRST = 16400;
constexpr int kPaletteSymbolCount = 157;
constexpr BYTE PALETTE_ON_PALETTE = 0x80, PALETTE_ENABLED = 0x40, PALETTE_CHECKED = 0x20;
extern BYTE g_abPaletteSymbolFlags[kPaletteSymbolCount];

// Mode bits.
constexpr DWORD TOOLMODE_ARROW_USED = 0x0004, TOOLMODE_INSERT = 0x0010, TOOLMODE_RESTORING = 0x4000,
                TOOLMODE_EDIT_SHAPE = 0x8000, TOOLMODE_NO_SYMBOL = 0x10000;
// The mode bits a tool change replaces and the saved state holds.
constexpr DWORD TOOLMODE_TOOL_MASK = 0xBFF8;

constexpr UINT IDR_PALETTE_POSITIONS = 301;
constexpr int kPaletteCount = 11;

// A palette tool bar: 2-pixel borders and its own style word 2. No palette window is created in this design,
// so its handlers only run for a bar someone creates.
class CPaletteBar : public CToolBar {
 public:
  static constexpr int kBorder = 2;
  static constexpr DWORD kPaletteStyle = 2;
  // Losing the mouse capture brings the bar's floating frame to the top and gives the focus to the active view.
  void OnCaptureChanged(CWnd* wnd);
  // No palette context menu is offered (the test that would allow it refuses); the focus goes to the view.
  void OnContextMenu(CWnd* wnd, CPoint point);

  RECT m_rcBorders = {kBorder, kBorder, kBorder, kBorder};
  DWORD m_dwPaletteStyle = kPaletteStyle;
  DECLARE_MESSAGE_MAP()
};

class CEditToolState {
 public:
  CEditToolState();

  UINT GetCheckedSymbol() const;
  UINT FindCheckedSymbol(UINT first, UINT last) const;
  void UncheckSymbols(BOOL bAll);
  void SetModeBits(DWORD nMask, DWORD nBits) { m_dwMode = (m_dwMode & ~nMask) | nBits; }
  // A toggled tool (select, zoom, edit shape): on, the tool in use is saved and the toggle's bit becomes the tool;
  // off, the saved tool comes back, or the insert tool when the saved one is the toggle itself.
  void ToggleToolBit(DWORD nBit);
  void LoadModeCursor(UINT nSymbol);
  void RefreshCursor();
  void SaveState();
  void RestoreState();
  static BOOL IsExclusiveSymbol(UINT nCmd);
  void LoadPalettePositions();
  // The palette hooks: no palette window exists, so they do nothing.
  BOOL SelectPaletteCommand(UINT) { return TRUE; }
  void ShowAllPalettes() {}
  void HideAllPalettes() {}
  // The bar-layout capture's skip test: no bar is a palette, so none is skipped.
  static BOOL StubReturnFalse(const CWnd*) { return FALSE; }

  DWORD m_dwMode = TOOLMODE_INSERT;
  CPaletteBar m_aPalettes[kPaletteCount];
  DWORD m_adwPalettePos[kPaletteCount] = {};
  HCURSOR m_hCursor = nullptr;
  // The cursor resource taken for the mode (IDC_ARROW for the arrow).
  UINT m_nCursorId = IDC_ARROW;
  DWORD m_dwSpare = 0;
  UINT m_nSymbol = 0;
  DWORD m_dwSavedMode = 0;
  UINT m_nSavedSymbol = 0;
  UINT m_nSavedBeam = 0;
  UINT m_nSavedDot = 0;
  UINT m_nLastNote = 16403;
};

extern CEditToolState g_EditToolState;

// Tests: the state and the symbol flags as at library load.
void ResetEditToolStateForTests();
