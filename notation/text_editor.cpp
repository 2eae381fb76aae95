// The editing members of the in-place text editor: typing and keys, the caret from the text's measures and the
// mouse, the result handed back to the score, the clipboard and the undo and redo stacks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "notation/zoom_ratio.h"
#include "platform/clock/clock.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/messages.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/dc.h"
#include "score/text_editor.h"

namespace {

// Each line of the buffer starts with two bytes, the line marker and a kind byte. Columns and
// caret offsets count them, so the first text position of a line is column 2, not 0.
constexpr int kMarkerBytes = 2;

// The high bit of the key state means "down now", and it makes the returned short negative.
bool KeyDown(int vk) { return GetAsyncKeyState(vk) < 0; }

const std::string& Text(const CMultiLineText& b) { return b.GetText().str(); }

// Counts bytes from an absolute buffer offset. A range that leaves the text measures as 0 instead
// of reading past its end.
int ExtentX(CDC* dc, const std::string& t, int from, int count) {
  if (!dc || count <= 0 || from < 0 || from + count > static_cast<int>(t.size())) return 0;
  return dc->GetTextExtent(t.data() + from, count).cx;
}

}  // namespace

// Outside a lyric the whole buffer is a single line, so any line after 0 starts at the end of the
// text.
int CTextEditor::LineStart(int n) const {
  if (!m_bLyric) return n <= 0 ? 0 : static_cast<int>(Text(m_buffer).size());
  return m_buffer.GetLineOffset(n);
}

int CTextEditor::LineLength(int n) const {
  if (!m_bLyric) return static_cast<int>(Text(m_buffer).size());
  return m_buffer.GetLineLength(n);
}

// Clips the count to the text: with 6 bytes, deleting 5 at offset 4 removes 2. The caret is left
// alone, so callers must move it themselves.
void CTextEditor::DeleteBytes(int at, int count) {
  std::string t = Text(m_buffer);
  if (at < 0 || count <= 0 || at >= static_cast<int>(t.size())) return;
  t.erase(static_cast<std::size_t>(at),
          static_cast<std::size_t>(std::min<int>(count, static_cast<int>(t.size()) - at)));
  m_buffer.SetText(t.c_str());
}

void CTextEditor::InsertBytes(int at, const char* text) {
  std::string t = Text(m_buffer);
  at = std::clamp(at, 0, static_cast<int>(t.size()));
  t.insert(static_cast<std::size_t>(at), text);
  m_buffer.SetText(t.c_str());
}

int CTextEditor::OnChar(UINT ch) {
  // The score keeps single-byte text.
  if (ch < 32 || ch > 255) return 0;
  // Taken before the selection goes, so that undo brings back both the replaced text and the
  // anchor.
  SaveState();
  ReplaceSelection(nullptr, TRUE);
  const char one[2] = {static_cast<char>(ch), 0};
  InsertBytes(m_nCaret, one);
  ++m_nCaret;
  ++m_nColumn;
  // Recorded unconditionally: typing "a" over a selected "a" leaves the text equal but is still a
  // step.
  PushUndo(FALSE);
  return 1;
}

int CTextEditor::OnKeyDown(UINT vk) {
  const bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
  // The anchor must be set before the key moves the caret, because it marks where the selection
  // starts.
  if (shift && m_nAnchor < 0) m_nAnchor = m_nCaret;
  SaveState();
  const int start = LineStart(m_nLine), length = LineLength(m_nLine);
  switch (vk) {
    case VK_BACK:
      if (HasSelection()) {
        ReplaceSelection(nullptr, TRUE);
      } else if (m_nColumn > kMarkerBytes) {
        // Runs only past column 2, so Backspace never eats the marker pair. The byte before the
        // caret goes: with the caret at 5, byte 4.
        DeleteBytes(m_nCaret - 1, 1);
        --m_nCaret;
        --m_nColumn;
      }
      m_nAnchor = -1;
      break;
    case VK_DELETE:
      if (!HasSelection()) {
        // Stops at the line's end, where the next byte would be the following line's marker.
        if (m_nCaret < start + length) DeleteBytes(m_nCaret, 1);
      } else {
        ReplaceSelection(nullptr, TRUE);
      }
      m_nAnchor = -1;
      break;
    case VK_HOME:
      m_nColumn = kMarkerBytes;
      m_nCaret = start + kMarkerBytes;
      break;
    case VK_END:
      m_nCaret = start + length;
      m_nColumn = length;
      break;
    case VK_LEFT:
      if (m_nColumn > kMarkerBytes) --m_nCaret, --m_nColumn;
      break;
    case VK_RIGHT:
      if (m_nColumn < length) ++m_nCaret, ++m_nColumn;
      break;
    default:
      // Undo and redo return before PushUndo, which would record them as edits and empty the redo
      // stack.
      if (ctrl && vk == 'Y') {
        Redo();
        return 1;
      }
      if (ctrl && vk == 'Z') {
        if (shift)
          Redo();
        else
          Undo();
        return 1;
      }
      // Keys not handled here return before the anchor is cleared, so pressing Ctrl for a shortcut
      // keeps the selection.
      PushUndo(TRUE);
      return 0;
  }
  if (!shift) m_nAnchor = -1;
  // Plain caret moves leave the text equal to the saved one, so they add no undo step.
  PushUndo(TRUE);
  return 1;
}

// Relies on the offset and height left by an earlier MeasureCaret.
void CTextEditor::UpdateCaret(CDC* dc, BOOL bShow, CZoomRatio* zoom) {
  if (!m_pCaretWnd) return;
  if (!bShow) {
    m_pCaretWnd->HideCaret();
    return;
  }
  // Creating a caret replaces the old one and leaves it hidden, so a single ShowCaret at the end
  // is enough.
  m_pCaretWnd->CreateSolidCaret(1, m_nCaretHeight);
  POINT p{m_rcText.left + m_ptOrigin.x, m_rcText.top + m_ptOrigin.y};
  if (zoom) zoom->ScalePoint(&p, p.x, p.y);
  // Added after the scaling, because DrawTextObject has it measured with a font that is already
  // zoomed.
  p.x += m_nCaretX;
  if (dc) dc->LPtoDP(&p);
  CWnd::SetCaretPos(p);
  m_pCaretWnd->ShowCaret();
}

// Only notes the point and settles the anchor; PlaceCaretAtMouse moves the caret later, when a DC
// is at hand. A press drops the anchor and the first drag sets it at the caret's current place.
// Returns whether Shift is down.
BOOL CTextEditor::SetMousePoint(int x, int y, BOOL bClick) {
  m_ptMouse = {x, y};
  const bool shift = KeyDown(VK_SHIFT);
  if (shift && m_nAnchor >= 0) return TRUE;
  if (bClick) {
    if (!shift) m_nAnchor = -1;
  } else if (m_nAnchor < 0) {
    m_nAnchor = m_nCaret;
  }
  return shift ? TRUE : FALSE;
}

void CTextEditor::SetOrigin(int x, int y) { m_ptOrigin = {x, y}; }

BOOL CTextEditor::PlaceCaretAtMouse(CDC* dc) {
  // The point (0, 0) stands for "nothing pending". It is reset below so that one mouse event
  // places the caret once.
  if (m_ptMouse.x == 0 && m_ptMouse.y == 0) return FALSE;
  const POINT pt = m_ptMouse;
  m_ptMouse = {0, 0};
  const int before = m_nColumn;
  const std::string& t = Text(m_buffer);
  const int start = LineStart(m_nLine), length = LineLength(m_nLine);
  // A point left of, above or below the text rectangle keeps this start column; one beyond the
  // right edge takes the line's end.
  int column = kMarkerBytes;
  if (pt.x > m_rcText.left && pt.y >= m_rcText.top && pt.y <= m_rcText.bottom) {
    if (pt.x < m_rcText.right) {
      const int want = pt.x - m_rcText.left;
      const int marker = ExtentX(dc, t, start, kMarkerBytes);
      int best = kMarkerBytes, bestDistance = std::abs(want);
      // Widths grow with n, so the search stops once the distance grows. With 10-wide characters
      // and want = 24, columns 2 to 5 give 24, 14, 4 and 6, so column 4 wins. An equal distance
      // moves on to the right.
      for (int n = kMarkerBytes + 1; n <= length; ++n) {
        const int distance = std::abs(ExtentX(dc, t, start, n) - marker - want);
        if (distance > bestDistance) break;
        best = n;
        bestDistance = distance;
      }
      column = best;
    } else {
      column = length;
    }
  }
  m_nColumn = column;
  m_nCaret = start + column;
  return m_nColumn != before ? TRUE : FALSE;
}

void CTextEditor::MeasureCaret(CDC* dc) {
  if (!dc) return;
  const std::string& t = Text(m_buffer);
  const int start = LineStart(m_nLine);
  const int count = std::clamp(m_nCaret - start, 0, static_cast<int>(t.size()) - start);
  const CSize upTo = count > 0 ? dc->GetTextExtent(t.data() + start, count) : CSize(0, 0);
  // The marker bytes have a width of their own in the DC, so it is subtracted to count from the
  // first text character.
  m_nCaretX = upTo.cx - ExtentX(dc, t, start, kMarkerBytes);
  // With nothing before the caret there is no usable height, so a blank in the same font supplies
  // it.
  m_nCaretHeight = upTo.cy > 1 ? upTo.cy : dc->GetTextExtent(" ", 1).cy;
}

const char* CTextEditor::GetResultText() {
  BYTE kind = 0;
  m_buffer.GetLineKind(kind, m_nLine);
  if (LineLength(m_nLine) <= kMarkerBytes && (kind & 0x0F) == 14) {
    // Turns low nibble 14 into 13 and keeps the high one: 0x1E becomes 0x1C, then 0x1D.
    const BYTE k = static_cast<BYTE>((kind & ~0x02) | 13);
    m_buffer.SetLineKind(m_nLine, &k);
  }
  m_buffer.TrimEmptyLines();
  m_buffer.GetLineKind(kind, 0);
  // Null tells the caller that no text is left. Otherwise the pointer belongs to the buffer and
  // must be used before the buffer changes.
  if (m_buffer.GetLineCount() <= 1 && m_buffer.GetLineLength(0) <= kMarkerBytes && (kind & 0x0F) == 13) {
    ClearBuffer();
    return nullptr;
  }
  return Text(m_buffer).c_str();
}

BOOL CTextEditor::Copy(CWnd* owner) {
  const CString selected = GetSelectedText();
  const std::string& bytes = selected.str();
  HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, bytes.size() + 1);
  if (!block) return FALSE;
  char* p = static_cast<char*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return FALSE;
  }
  std::memcpy(p, bytes.c_str(), bytes.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(owner ? owner->GetSafeHwnd() : nullptr)) {
    GlobalFree(block);
    return FALSE;
  }
  // After a successful SetClipboardData the system owns the block, so it is freed only on the
  // failing paths.
  if (!EmptyClipboard() || !SetClipboardData(CF_TEXT, block)) {
    CloseClipboard();
    GlobalFree(block);
    return FALSE;
  }
  CloseClipboard();
  return TRUE;
}

BOOL CTextEditor::Cut(CWnd* owner) {
  // If the copy fails the text stays, so nothing is lost.
  if (!Copy(owner)) return FALSE;
  DeleteSelection();
  return TRUE;
}

void CTextEditor::DeleteSelection() {
  SaveState();
  ReplaceSelection(nullptr, TRUE);
  PushUndo(TRUE);
}

BOOL CTextEditor::Paste(CWnd* owner) {
  SaveState();
  if (!OpenClipboard(owner ? owner->GetSafeHwnd() : nullptr)) return FALSE;
  BOOL took = FALSE;
  // The handle stays the clipboard's: it is unlocked but not freed.
  if (HGLOBAL block = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(block))) {
      // Another program's bytes: read within the block, without control bytes (they would break the line
      // structure), and no more than a text can sensibly hold.
      const std::size_t size = GlobalSize(block);
      std::string taken;
      for (std::size_t i = 0; i < size && p[i] && taken.size() < static_cast<std::size_t>(kMaxPasteLength); ++i)
        if (static_cast<BYTE>(p[i]) >= 32) taken += p[i];
      GlobalUnlock(block);
      // A text that filtered down to nothing still deletes the selection.
      ReplaceSelection(taken.c_str(), TRUE);
      took = TRUE;
    }
  }
  CloseClipboard();
  PushUndo(TRUE);
  return took;
}

BOOL CTextEditor::HasSelection() const { return m_nAnchor >= 0 && m_nAnchor != m_nCaret; }

BOOL CTextEditor::CanPaste() const { return IsClipboardFormatAvailable(CF_TEXT); }

CString CTextEditor::GetSelectedText() const {
  if (m_nAnchor < 0) return CString("");
  const std::string& t = Text(m_buffer);
  // The anchor may lie on either side of the caret: anchor 7 and caret 4 give bytes 4 to 6.
  // Clamping keeps substr within the text.
  const int lo = std::clamp(std::min(m_nAnchor, m_nCaret), 0, static_cast<int>(t.size()));
  const int hi = std::clamp(std::max(m_nAnchor, m_nCaret), 0, static_cast<int>(t.size()));
  return CString(t.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)).c_str());
}

void CTextEditor::ReplaceSelection(const char* text, BOOL bDeleteSelection) {
  if (bDeleteSelection && HasSelection()) {
    const int lo = std::min(m_nAnchor, m_nCaret), hi = std::max(m_nAnchor, m_nCaret);
    DeleteBytes(lo, hi - lo);
    // Only a caret at the far end has to move. Anchor 3 and caret 7 end at caret 3 with the column
    // 4 lower; a caret already at 3 stays.
    if (m_nCaret == hi) {
      m_nCaret = lo;
      m_nColumn -= hi - lo;
    }
  }
  m_nAnchor = -1;
  if (text && *text) {
    InsertBytes(m_nCaret, text);
    const int n = static_cast<int>(std::strlen(text));
    m_nCaret += n;
    m_nColumn += n;
  }
}

// First half of every edit: it holds the state before the change until PushUndo files or ignores
// it.
void CTextEditor::SaveState() {
  m_pending.nColumnBefore = m_nColumn;
  m_pending.nAnchorBefore = m_nAnchor;
  m_pending.strText = m_buffer.GetText();
}

void CTextEditor::PushUndo(BOOL bOnlyIfChanged) {
  if (bOnlyIfChanged && m_pending.strText.str() == Text(m_buffer)) return;
  // A new edit makes the undone states unreachable, so they are dropped.
  m_nRedo = 0;
  if (m_nUndo == kUndoDepth) {
    // A full stack loses its oldest entry to make room.
    std::move(m_aUndo + 1, m_aUndo + kUndoDepth, m_aUndo);
    --m_nUndo;
  }
  m_aUndo[m_nUndo++] = {m_pending.nColumnBefore, m_pending.nAnchorBefore, m_nColumn, m_pending.strText};
}

// Swaps the current text with the saved one, so the same columns serve the way back. If the redo
// stack is full the undo still happens, but cannot be redone.
void CTextEditor::Undo() {
  if (m_nUndo <= 0) return;
  const TextEditSnapshot snap = m_aUndo[--m_nUndo];
  if (m_nRedo < kUndoDepth)
    m_aRedo[m_nRedo++] = {snap.nColumnBefore, snap.nAnchorBefore, snap.nColumnAfter, m_buffer.GetText()};
  m_buffer.SetText(snap.strText.str().c_str());
  m_nColumn = snap.nColumnBefore;
  m_nAnchor = snap.nAnchorBefore;
  RecomputeCaret();
}

void CTextEditor::Redo() {
  if (m_nRedo <= 0) return;
  const TextEditSnapshot snap = m_aRedo[--m_nRedo];
  if (m_nUndo < kUndoDepth)
    m_aUndo[m_nUndo++] = {snap.nColumnBefore, snap.nAnchorBefore, snap.nColumnAfter, m_buffer.GetText()};
  m_buffer.SetText(snap.strText.str().c_str());
  m_nColumn = snap.nColumnAfter;
  // Snapshots hold no anchor for the state after an edit, so redo ends without a selection.
  m_nAnchor = -1;
  RecomputeCaret();
}

// Snapshots store a column, not an offset, so the caret has to be derived again once the text is
// back.
void CTextEditor::RecomputeCaret() {
  if (m_bLyric) {
    while (m_buffer.GetLineCount() <= m_nLine) {
      std::string t = Text(m_buffer);
      t += static_cast<char>(kLineMarker);
      t += static_cast<char>(CMultiLineText::DefaultKind());
      m_buffer.SetText(t.c_str());
    }
    const int length = LineLength(m_nLine);
    if (m_nColumn < kMarkerBytes || m_nColumn > length) m_nColumn = length;
    m_nCaret = LineStart(m_nLine) + m_nColumn;
    return;
  }
  m_nLine = 0;
  const int length = LineLength(0);
  // A column out of range, 0 included, goes to the end of the text.
  if (m_nColumn <= 0 || m_nColumn > length) m_nColumn = length;
  m_nCaret = m_nColumn;
}

int CTextEditor::ClearBuffer() {
  m_buffer.SetText("");
  return 1;
}
