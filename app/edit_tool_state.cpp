/*
 * Keeps the mouse tool of the score views in one global object: a mode word and the palette symbol
 * flags, from which the cursor is derived. Tool changes replace the mode bits under a mask, and
 * RefreshCursor has to follow a change before the pointer shows it. ToggleToolBit and SaveState
 * put the tool bits aside in the same field, so the later of the two decides what comes back. The
 * palette bar handlers hand the focus back to the active view.
 */
#include "app/edit_tool_state.h"

#include <cstring>

#include "app/settings.h"
#include "platform/framework/app.h"
#include "platform/framework/docview.h"
#include "platform/text/resource_table.h"

BYTE g_abPaletteSymbolFlags[kPaletteSymbolCount] = {};
CEditToolState g_EditToolState;

namespace {

// There is no range check here, so cmd must lie in 16400..16556; FindCheckedSymbol tests that
// first.
BYTE& Flags(UINT cmd) { return g_abPaletteSymbolFlags[cmd - ID_PALETTE_FIRST]; }

// Cursor resources of the modes.
constexpr UINT kCursorStep = 20604, kCursorZoom = 20603, kCursor1000 = 165, kCursor0100 = 19353,
               kCursorDeleteAny = 20602, kCursorEditShape = 212, kCursorNoSymbol = 20607;

}  // namespace

namespace {
// Gives the keyboard focus to the view of the main frame's active child.
void FocusActiveView() {
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  CFrameWnd* frame = main ? main->GetActiveFrame() : nullptr;
  if (CView* view = frame ? frame->GetActiveView() : nullptr) view->SetFocus();
}
}  // namespace

BEGIN_MESSAGE_MAP(CPaletteBar, CToolBar)
ON_WM_CAPTURECHANGED()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

void CPaletteBar::OnCaptureChanged(CWnd*) {
  if (CWnd* frame = GetParentFrame(); frame && frame != AfxGetMainWnd()) frame->BringWindowToTop();
  FocusActiveView();
}

void CPaletteBar::OnContextMenu(CWnd*, CPoint) {
  if (CEditToolState::StubReturnFalse(this)) return;
  FocusActiveView();
}

CEditToolState::CEditToolState() {
  m_hCursor = nullptr;
  // The flags are zero and the mode is insert at this point, so a restore before any other save
  // yields the insert tool and no symbol.
  SaveState();
}

UINT CEditToolState::GetCheckedSymbol() const {
  for (int i = 0; i < kPaletteSymbolCount; ++i)
    if ((g_abPaletteSymbolFlags[i] & (PALETTE_ON_PALETTE | PALETTE_CHECKED)) == (PALETTE_ON_PALETTE | PALETTE_CHECKED))
      return ID_PALETTE_FIRST + static_cast<UINT>(i);
  return 0;
}

// Unlike GetCheckedSymbol, this accepts a checked symbol that is on no palette. The lowest match
// wins, and 0 means none, as no command has that number.
UINT CEditToolState::FindCheckedSymbol(UINT first, UINT last) const {
  for (UINT cmd = first; cmd <= last; ++cmd) {
    if (cmd < ID_PALETTE_FIRST || cmd >= ID_PALETTE_FIRST + kPaletteSymbolCount) continue;
    if (Flags(cmd) & PALETTE_CHECKED) return cmd;
  }
  return 0;
}

void CEditToolState::UncheckSymbols(BOOL bAll) {
  for (BYTE& f : g_abPaletteSymbolFlags)
    if (bAll || (f & PALETTE_ON_PALETTE)) f &= static_cast<BYTE>(~PALETTE_CHECKED);
}

// The first matching test wins, so the order is the priority: mode 0x0810 gives the zoom cursor
// although the insert bit is set too. The no-symbol cursor is a fallback that any tool tested
// below replaces.
void CEditToolState::LoadModeCursor(UINT nSymbol) {
  m_nSymbol = nSymbol;
  UINT id = 0;
  m_dwMode &= ~TOOLMODE_ARROW_USED;
  if ((m_dwMode & TOOLMODE_NO_SYMBOL) && nSymbol == 0) id = kCursorNoSymbol;
  if (m_dwMode & 0x0008) {
    id = kCursorStep;
  } else if (m_dwMode & 0x0800) {
    id = kCursorZoom;
    m_dwMode |= TOOLMODE_ARROW_USED;
  } else if (m_dwMode & 0x3000) {
    id = kCursor1000;
  } else if (m_dwMode & 0x0300) {
    id = kCursor0100;
  } else if (m_dwMode & 0x0080) {
    id = kCursorDeleteAny;
  } else if (m_dwMode & 0x0400) {
    // An arrow chosen here leaves TOOLMODE_ARROW_USED clear; the fallback further down sets it.
    id = IDC_ARROW;
  } else if (m_dwMode & TOOLMODE_EDIT_SHAPE) {
    id = kCursorEditShape;
  }
  if (id == 0) {
    id = IDC_ARROW;
    m_dwMode |= TOOLMODE_ARROW_USED;
  }
  m_nCursorId = id;
  m_hCursor = id == IDC_ARROW ? LoadStandardCursor(IDC_ARROW) : LoadCursor(id);
}

void CEditToolState::RefreshCursor() {
  LoadModeCursor(GetCheckedSymbol());
  // The mouse moved onto itself shows the new cursor at once.
  POINT p{};
  if (GetCursorPos(&p)) SetCursorPos(p.x, p.y);
}

void CEditToolState::ToggleToolBit(DWORD nBit) {
  if (m_dwMode & nBit) {
    SetModeBits(TOOLMODE_TOOL_MASK, m_dwSavedMode);
    // A saved mode that held the toggle's own bit would never leave it.
    if (m_dwMode & nBit) SetModeBits(TOOLMODE_TOOL_MASK, TOOLMODE_INSERT);
  } else {
    m_dwSavedMode = m_dwMode & TOOLMODE_TOOL_MASK;
    SetModeBits(TOOLMODE_TOOL_MASK, nBit);
  }
}

void CEditToolState::SaveState() {
  m_nSavedSymbol = GetCheckedSymbol();
  m_nSavedBeam = FindCheckedSymbol(16410, 16412);
  m_nSavedDot = FindCheckedSymbol(16432, 16433);
  m_dwSavedMode = m_dwMode & TOOLMODE_TOOL_MASK;
}

void CEditToolState::RestoreState() {
  SetModeBits(TOOLMODE_TOOL_MASK, m_dwSavedMode);
  // This bit lies outside TOOLMODE_TOOL_MASK, so saved modes never contain it. It marks the
  // selections below as part of a restore.
  m_dwMode |= TOOLMODE_RESTORING;
  UncheckSymbols(TRUE);
  // The palette hook selects nothing, so every symbol stays unchecked.
  SelectPaletteCommand(m_nSavedSymbol);
  if (m_nSavedBeam) SelectPaletteCommand(m_nSavedBeam);
  if (m_nSavedDot && !FindCheckedSymbol(16432, 16433)) SelectPaletteCommand(m_nSavedDot);
  m_dwMode &= ~TOOLMODE_RESTORING;
}

// Any number outside the three exceptions gives TRUE, even one that is no palette command.
BOOL CEditToolState::IsExclusiveSymbol(UINT nCmd) {
  if (nCmd >= 16432 && nCmd <= 16433) return FALSE;
  if (nCmd >= 16414 && nCmd <= 16415) return FALSE;
  return nCmd != 16431;
}

void CEditToolState::LoadPalettePositions() {
  CResourceBlob blob(IDR_PALETTE_POSITIONS, m_adwPalettePos, sizeof m_adwPalettePos);
  RECT work{};
  GetDesktopWorkArea(&work);
  for (DWORD& pos : m_adwPalettePos) {
    // x is in bits 0-11, y in bits 12-23, and the top byte is kept. With a work area at left 0,
    // top 25, 0x01032064 (x 100, y 50) becomes 0x0104B064 (y 75). The modulo keeps a sum from
    // spilling into the neighbouring field.
    const DWORD x = ((pos & 0xFFF) + static_cast<DWORD>(work.left)) % 4096;
    const DWORD y = (((pos >> 12) & 0xFFF) + static_cast<DWORD>(work.top)) % 4096;
    pos = (pos & 0xFF000000u) | (y << 12) | x;
  }
}

void ResetEditToolStateForTests() {
  std::memset(g_abPaletteSymbolFlags, 0, sizeof g_abPaletteSymbolFlags);
  // The palette bar objects stay; every other member goes back to its state at load.
  CEditToolState& s = g_EditToolState;
  s.m_dwMode = TOOLMODE_INSERT;
  std::memset(s.m_adwPalettePos, 0, sizeof s.m_adwPalettePos);
  s.m_hCursor = nullptr;
  s.m_nCursorId = IDC_ARROW;
  s.m_dwSpare = 0;
  s.m_nSymbol = 0;
  s.m_nLastNote = 16403;
  // This comes last because it copies the mode and flags reset above.
  s.SaveState();
}
