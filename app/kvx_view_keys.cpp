// The score view's keyboard, page commands, palette commands and mouse cursor. Single keys post their commands
// to the view, so a command the route does not enable is dropped like a menu click.
#include <cstring>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/settings.h"
#include "platform/clock/clock.h"
#include "platform/framework/menu.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"

namespace {

// These key codes are repeated as numbers because KeyIndex and OnKeyDown test them as inclusive
// ranges, numpad 1 to 9 and F2 to F9.
constexpr UINT VK_NUMPAD1 = 0x61, VK_NUMPAD9 = 0x69, VK_F2 = 0x71, VK_F9 = 0x78;
constexpr UINT ID_TEXT_TOOL = 16529, ID_LYRIC_TOOL = 16530;
// The tool-mode bit of a tool held with Shift.
constexpr DWORD kModeShiftHeld = 0x08;

// The single-key shortcuts: the command of each key of kKeyLetters, in its order.
constexpr char kKeyLetters[] = "123456789ABCDFGHIOPRSTUVXYZ";
// The two tables are parallel, so a key's position picks its command: '1' is at 0 and gives 16401,
// '9' is at 8 and gives 16400, 'A' is at 9 and gives 32850.
constexpr UINT kKeyCommands[27] = {16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400,
                                   32850, 32895, 32845, 32848, 32880, 32900, 32936, 16456, 32855,
                                   16510, 16425, 32837, 16499, 32853, 32849, 32878, 32901, 32879};
// sizeof of the letters counts the terminating null, hence the minus one. The assertion catches a
// key added to one table and not the other, but not two entries in a different order.
static_assert(sizeof(kKeyLetters) - 1 == sizeof(kKeyCommands) / sizeof(kKeyCommands[0]));
// With Shift the first six keys give the rests; with Ctrl the first three the accidentals.
constexpr UINT kShiftFirstCommand = 16423;
constexpr int kShiftKeys = 6;
constexpr UINT kCtrlCommands[3] = {16420, 16418, 16416};

bool KeyIsDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The key's index in the table, -1 when it has none.
int KeyIndex(UINT key) {
  // The number pad shares the entries of the digit row: 0x61 becomes index 0 like '1', and 0x69
  // becomes index 8 like '9'.
  if (key >= VK_NUMPAD1 && key <= VK_NUMPAD9) return static_cast<int>(key - VK_NUMPAD1);
  // Key 0 has to be refused here, since strchr would find the string's terminating null and return
  // 27, one past the end of the command table.
  if (key == 0 || key > 0x7F) return -1;
  const char* at = std::strchr(kKeyLetters, static_cast<int>(key));
  return at ? static_cast<int>(at - kKeyLetters) : -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Keys

UINT CKVXView::KeyCommand(UINT key, BOOL bShift, BOOL bCtrl) {
  const int index = KeyIndex(key);
  if (index < 0) return 0;
  // Shift is tested before Ctrl, so with both held Ctrl is ignored. Shift and '3' give 16423 + 2 =
  // 16425, and Shift and '7' give 0. The rows for Shift and Ctrl rest on the digits standing first
  // in kKeyLetters.
  if (bShift) return index < kShiftKeys ? kShiftFirstCommand + static_cast<UINT>(index) : 0;
  if (bCtrl) return index < 3 ? kCtrlCommands[index] : 0;
  return kKeyCommands[index];
}

BOOL CKVXView::IsTextEditing() const {
  const CKVXScore* score = GetScore();
  return score && score->m_editor.IsEditing();
}

// Calls OnUpdate directly, so the repaint reaches this view alone. The text box is widened by 10
// on every side to take in what is drawn just outside it.
void CKVXView::RepaintEditorText() {
  CKVXScore* score = GetScore();
  if (!score) return;
  CRect area(score->m_editor.m_rcText);
  area.InflateRect(10, 10);
  CPageAreaHint hint(area, TRUE);
  OnUpdate(this, HINT_REPAINT, &hint);
}

// Works in two ways. While a text is edited with the text or lyric tool checked, the key belongs
// to the editor and paging and shortcuts are out of reach; otherwise it scrolls, turns the page or
// posts a shortcut command.
void CKVXView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  CKVXScore* score = GetScore();
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  if (score && IsTextEditing() && (checked == ID_TEXT_TOOL || checked == ID_LYRIC_TOOL)) {
    CScrollView::OnKeyDown(key, repeat, flags);
    CTextEditor& editor = score->m_editor;
    if (checked == ID_TEXT_TOOL) {
      // For the text tool Escape and Return first try to close the edit. If EndTextEdit succeeds,
      // the editor does not see the key and only the repaint follows; if it fails, the key goes on
      // to the editor like any other. The lyric branch has no such step.
      if (!((key == VK_ESCAPE || key == VK_RETURN) && score->EndTextEdit())) {
        // A FALSE from the editor means there is nothing to measure or repaint. After TRUE the
        // record is measured before the repaint, because RepaintEditorText takes its area from the
        // editor's text box.
        if (!editor.OnKeyDown(key)) return;
        score->MeasureTextObject(0, editor.m_nRecord);
      }
    } else {
      if (!editor.OnKeyDown(key)) return;
      score->MeasureLyricEditRect(0, editor.m_nRecord);
    }
    RepaintEditorText();
    return;
  }
  switch (key) {
    case VK_PRIOR:
      OnPreviousPage();
      break;
    case VK_NEXT:
      OnNextPage();
      break;
    case VK_END:
      OnVScroll(SB_BOTTOM, 0, nullptr);
      break;
    case VK_HOME:
      OnVScroll(SB_TOP, 0, nullptr);
      break;
    case VK_UP:
      OnVScroll(SB_LINEUP, 0, nullptr);
      break;
    case VK_DOWN:
      OnVScroll(SB_LINEDOWN, 0, nullptr);
      break;
    case VK_LEFT:
    case VK_RIGHT:
      if (CWnd* parent = GetParent()) {
        CScrollBar* bar = GetScrollBarCtrl(SB_HORZ);
        // Horizontal scrolling goes through the parent as a posted message carrying the scroll
        // bar's handle, or null when there is no such control, while the vertical keys call
        // OnVScroll directly.
        parent->PostMessage(WM_HSCROLL, key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT,
                            reinterpret_cast<LPARAM>(bar ? bar->m_hWnd : nullptr));
      }
      break;
    default: {
      if (key == static_cast<UINT>(VK_SHIFT) || (key >= VK_F2 && key <= VK_F9)) break;
      const int index = KeyIndex(key);
      if (index < 0) break;
      // A key of the table posts its command (or nothing for a modifier it has no entry for) and goes no further.
      if (const UINT command = KeyCommand(key, KeyIsDown(VK_SHIFT), KeyIsDown(VK_CONTROL)))
        PostMessage(WM_COMMAND, command, 0);
      return;
    }
  }
  CScrollView::OnKeyDown(key, repeat, flags);
}

void CKVXView::OnChar(UINT ch, UINT repeat, UINT flags) {
  CScrollView::OnChar(ch, repeat, flags);
  CKVXScore* score = GetScore();
  if (!score || !IsTextEditing()) return;
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  CTextEditor& editor = score->m_editor;
  if (checked == ID_TEXT_TOOL) {
    if (!editor.OnChar(ch)) return;
    score->MeasureTextObject(0, editor.m_nRecord);
  } else if (checked == ID_LYRIC_TOOL) {
    if (!editor.OnChar(ch)) return;
    score->MeasureLyricEditRect(0, editor.m_nRecord);
  } else {
    // An edit can still be open when another tool is checked; the character is then left out of
    // the text and nothing is repainted.
    return;
  }
  RepaintEditorText();
}

void CKVXView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  // Letting go of Shift ends a tool held with it, except under the text and lyric tools, where
  // Shift belongs to typing.
  if (checked != ID_TEXT_TOOL && checked != ID_LYRIC_TOOL && key == static_cast<UINT>(VK_SHIFT) &&
      (g_EditToolState.m_dwMode & kModeShiftHeld)) {
    // The second range is what Shift with the first six table keys posts, 16423 to 16423 + 5 =
    // 16428. For both ranges the tool bits of the saved mode are put back and the cursor
    // refreshed; other symbols go through RestoreState instead.
    if ((checked >= 16504 && checked <= 16505) || (checked >= 16423 && checked <= 16428)) {
      g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, g_EditToolState.m_dwSavedMode);
      g_EditToolState.RefreshCursor();
    } else {
      g_EditToolState.RestoreState();
    }
  }
  CScrollView::OnKeyUp(key, repeat, flags);
}

void CKVXView::OnKillFocus(CWnd* newWnd) { CScrollView::OnKillFocus(newWnd); }

BOOL CKVXView::PreTranslateMessage(MSG* msg) {
  // Takes keys during a text or lyric edit before the frame's accelerators can claim them;
  // otherwise a key that is also an accelerator would run its command instead of reaching the
  // text. Returning TRUE keeps the message from being dispatched a second time.
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  if (!msg || !IsTextEditing() || (checked != ID_TEXT_TOOL && checked != ID_LYRIC_TOOL))
    return CScrollView::PreTranslateMessage(msg);
  if (msg->message == WM_KEYDOWN) {
    // Only the four clipboard accelerators of the frame reach the editor as commands; every other key is its own.
    auto* frame = dynamic_cast<CFrameWnd*>(GetTopLevelParent());
    HACCEL table = frame ? frame->m_hAccelTable : nullptr;
    // Called with a null buffer, CopyAcceleratorTable returns the number of entries; the second
    // call fills the vector. With no frame or no table the count is 0 and the loop below finds
    // nothing.
    const int count = table ? CopyAcceleratorTable(table, nullptr, 0) : 0;
    std::vector<ACCEL> entries(static_cast<std::size_t>(count));
    if (count > 0) CopyAcceleratorTable(table, entries.data(), count);
    // The held modifiers are built in the accelerator's own flag bits so that they can be compared
    // as a whole. An entry for Ctrl alone therefore does not match when Ctrl and Shift are both
    // down.
    const BYTE held = static_cast<BYTE>((KeyIsDown(VK_SHIFT) ? FSHIFT : 0) | (KeyIsDown(VK_CONTROL) ? FCONTROL : 0) |
                                        (KeyIsDown(VK_MENU) ? FALT : 0));
    for (const ACCEL& a : entries) {
      if (a.cmd != 57634 && a.cmd != 57635 && a.cmd != 57637 && a.cmd != 57639) continue;
      if (a.key != msg->wParam || (a.fVirt & (FSHIFT | FCONTROL | FALT)) != held) continue;
      SendMessage(WM_COMMAND, a.cmd, 0);
      TranslateMessage(msg);
      return TRUE;
    }
    OnKeyDown(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
    // TranslateMessage is what turns the key into a WM_CHAR, and the message loop no longer does
    // it once TRUE is returned. Without this call no typed character would arrive in the WM_CHAR
    // branch below.
    TranslateMessage(msg);
    return TRUE;
  }
  if (msg->message == WM_CHAR) {
    OnChar(static_cast<UINT>(msg->wParam), LOWORD(msg->lParam), HIWORD(msg->lParam));
    TranslateMessage(msg);
    return TRUE;
  }
  return CScrollView::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------------------------------------------
// Next and previous page

void CKVXView::EndEditAndRepaint() {
  CKVXScore* score = GetScore();
  // Does nothing when no edit is open, so OnPaletteCommand can call it without testing first.
  if (!score || !IsTextEditing()) return;
  score->EndTextEdit();
  RepaintEditorText();
}

// Both commands update this view and, for the image pane, the score pane below it; the rows follow row 0.
void CKVXView::UpdateAfterPageMove(BOOL bPrevious) {
  CKVXView* sibling = IsImagePane() ? GetSiblingView() : nullptr;
  if (sibling == this) sibling = nullptr;
  // Both panes are updated before either is scrolled, so the scrolling works on the new page in
  // each of them.
  OnUpdate(nullptr, 0, nullptr);
  if (sibling) sibling->OnUpdate(nullptr, 0, nullptr);
  const BOOL bShift = KeyIsDown(VK_SHIFT);
  auto scroll = [&](CKVXView* view, BOOL bOwnShift) {
    if (!view->HasScrollBar(SB_VERT)) return;
    // Going back, a pane in scroll mode 0 is sent to y 32767 instead of 0, so that reading
    // backwards starts low on the page. Shift sends this view to the top instead; the sibling is
    // passed FALSE and ignores Shift.
    if (bPrevious && view->m_nScrollMode == 0)
      view->ScrollToPagePoint(0, 0, bOwnShift ? 0 : 32767);
    else
      view->ScrollToPagePoint(0, 0, 0);
  };
  scroll(this, bShift);
  if (sibling) scroll(sibling, FALSE);
}

// The common start of both page commands. A null result means the caller must stop, either because
// there is no page to go to or because Ctrl turned the command into Go To.
ScoreRoot* CKVXView::BeginPageMove(BOOL bPrevious) {
  CKVXScore* score = GetScore();
  if (!score) return nullptr;
  // An open edit is ended before the page test, so it closes even when the view is already on the
  // first or last page and nothing moves.
  if (IsTextEditing()) score->EndTextEdit();
  ScoreRoot* root = score->Current();
  // The test reads the view's own row, while the callers then move row 0. It also comes before the
  // Ctrl test, so Go To is not opened from Next on the last page.
  if (bPrevious ? IsFirstPage(root, m_nRow) : IsLastPage(root, m_nRow)) return nullptr;
  SetFocus();
  if (KeyIsDown(VK_CONTROL)) {
    OnGoTo();
    return nullptr;
  }
  score->ClearSelection(0, nullptr);
  return root;
}

void CKVXView::OnNextPage() {
  ScoreRoot* root = BeginPageMove(FALSE);
  if (!root) return;
  // When the score part has no further page, the move goes on to the next score part and its page
  // 0. If either step fails the panes are not updated.
  if (!SelectPage(root, 0, SELECT_NEXT)) {
    if (!SelectScorePart(root, 0, SELECT_NEXT) || !SelectPage(root, 0, 0)) return;
  }
  SelectSystem(root, 0, 0);
  SelectStave(root, 0, 0);
  UpdateAfterPageMove(FALSE);
}

void CKVXView::OnUpdateNextPage(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  // Uses the same test as BeginPageMove, so the command is greyed out just where it would do
  // nothing.
  ui->Enable(score && !IsLastPage(score->Current(), m_nRow));
}

void CKVXView::OnPreviousPage() {
  ScoreRoot* root = BeginPageMove(TRUE);
  if (!root) return;
  // Here -1 steps back by one, while values from 0 up are positions. After stepping to the
  // previous score part the last page is chosen by position: with 4 pages that is 3.
  if (!SelectPage(root, 0, -1)) {
    if (!SelectScorePart(root, 0, -1)) return;
    const int pages = static_cast<int>(LOWORD(GetPageCount(root, 0)));
    if (pages <= 0 || !SelectPage(root, 0, pages - 1)) return;
  }
  // Row 0 ends on the last stave of the last system, the counterpart of the first stave chosen by
  // OnNextPage. With 5 systems the position is 4; a count of 0 leaves the row as SelectPage set
  // it.
  const int systems = static_cast<int>(LOWORD(GetSystemCount(root, 0)));
  if (systems > 0 && SelectSystem(root, 0, systems - 1)) {
    const int staves = static_cast<int>(LOWORD(GetStaveCount(root, 0)));
    if (staves > 0) SelectStave(root, 0, staves - 1);
  }
  UpdateAfterPageMove(TRUE);
}

void CKVXView::OnUpdatePreviousPage(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  ui->Enable(score && !IsFirstPage(score->Current(), m_nRow));
}

// ---------------------------------------------------------------------------------------------------------------
// Palette commands

void CKVXView::OnPaletteCommand(UINT id) {
  g_EditToolState.SelectPaletteCommand(id);
  SetFocus();
  EndEditAndRepaint();
}

void CKVXView::OnUpdatePaletteCommand(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  // The range test also guards the index into the flag table on the next line.
  if (id < ID_PALETTE_FIRST || id >= ID_PALETTE_FIRST + kPaletteSymbolCount) return;
  const BYTE f = g_abPaletteSymbolFlags[id - ID_PALETTE_FIRST];
  // The check mark needs both flags, so a symbol that is checked but disabled shows without one.
  ui->SetCheck((f & PALETTE_CHECKED) && (f & PALETTE_ENABLED) ? 1 : 0);
  ui->Enable((f & PALETTE_ENABLED) != 0);
  CKVXScore* score = GetScore();
  if (!score || !IsTextEditing()) return;
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  const DWORD mode = g_EditToolState.m_dwMode;
  const BOOL bLyric = score->m_editor.m_bLyric != 0;
  // Leaving the tool that began an edit ends it at the next update pass.
  if (id == ID_TEXT_TOOL && !bLyric && !(checked == ID_TEXT_TOOL && (mode & 0x20))) EndEditAndRepaint();
  // A lyric edit stays open with either of the bits 0x10 and 0x20, whereas a text edit needs 0x20.
  // Each kind is tested while its own command is being updated, not once for every palette entry.
  if (id == ID_LYRIC_TOOL && bLyric && !(checked == ID_LYRIC_TOOL && (mode & 0x30))) EndEditAndRepaint();
}

// ---------------------------------------------------------------------------------------------------------------
// The mouse cursor

BOOL CKVXView::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  // Over the client area the tool's cursor is set, except in the image pane, which takes it only
  // when TOOLMODE_ARROW_USED is on. The remaining cases go to the base class.
  if (hitTest == HTCLIENT && !(IsImagePane() && !(g_EditToolState.m_dwMode & TOOLMODE_ARROW_USED))) {
    ::SetCursor(g_EditToolState.m_hCursor);
    return TRUE;
  }
  return CScrollView::OnSetCursor(wnd, hitTest, message);
}
