/*
 * Lets the mouse move a stave's lyric line and the title block up and down. A press tests the
 * point against a band and, on a hit, stores the score, the grab point and the starting position.
 * Each move then adds the whole mouse travel to that starting position and writes the sum straight
 * into the score's data, so rounding or clamping does not build up. The release only returns the
 * tool to its idle value, and moves without a successful press do nothing.
 */
#include "notation/view_drag_tools.h"

#include <algorithm>
#include <cstring>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "platform/clock/clock.h"
#include "score/symbol_ref.h"

using namespace notation_internal;

namespace {

// Edit-shape mode or mode bit 0x0008, with the left button held.
bool DragAllowed() {
  const DWORD mode = NotationHost().GetToolMode();
  return (mode & (TOOL_EDIT_SHAPE | 0x0008)) && GetKeyState(VK_LBUTTON) < 0;
}

}  // namespace

// A stored offset wins. Otherwise a band as high as the stave is centred in the gap to the next
// one: height 64 and gap 160 give 64 + 48 = 112. The last stave gets its height plus 20.
int CLyricLineDragTool::GetLyricOffset() {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  BYTE* st = Stream(m_pScore, 0);
  if (!s || !st) return 0;
  const int stored = RdS(st, stv::kLyricLine);
  if (stored) return stored;
  const CShortRect* own = GetStaveRect(s, 0);
  const int a = own->bottom - own->top;
  const int index = static_cast<int>(GetStaveIndex(s, 0));
  const int count = static_cast<int>(GetStaveCount(s, 0));
  int g = 0;
  if (index + 1 < count && LOWORD(SelectStave(s, 0, index + 1))) {
    g = GetStaveRect(s, 0)->top - own->bottom;
    // Measuring the gap moved row 0 to the next stave, and the callers go on working with the
    // original one.
    SelectStave(s, 0, index);
    own = GetStaveRect(s, 0);
  }
  if (index + 1 >= count || g == 0) return a + 20;
  return a + ((g - a) >> 1);
}

BOOL CLyricLineDragTool::OnLButtonDown(CKVXScore* score, int x, int y) {
  if (!score || !DragAllowed()) return FALSE;
  m_pScore = score;
  m_ctx.Init(score, 0, nullptr);
  BYTE* st = Stream(score, 0);
  if (!st) return FALSE;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    if (!Tag(At(st, off), "vrte")) continue;
    CChordColumnRef column(score, 0, off);
    if (!column.GetLyricEntry()) continue;
    const int offset = GetLyricOffset();
    const RECT band{m_ctx.nLeft, m_ctx.nTop + offset, m_ctx.nLeft + m_ctx.nWidth, m_ctx.nTop + offset + m_ctx.nHeight};
    if (x >= band.left && x < band.right && y >= band.top && y < band.bottom) {
      st = Stream(score, 0);
      // The press already stores the offset, so a computed default becomes a fixed one.
      WrW(st, stv::kLyricLine, static_cast<WORD>(offset));
      m_nOffset = offset;
      m_ptGrab = POINT{x, y};
      return TRUE;
    }
    break;  // every lyric column gives the same band
  }
  return FALSE;
}

int CLyricLineDragTool::OnMouseMove(int, int y) {
  if (m_nOffset == 0 || !m_pScore || y == m_ptGrab.y) return 0;
  RECT stave, area;
  if (!m_pScore->GetStaveArea(0, &stave, &area)) return 0;
  const int most = area.bottom - stave.top;
  // The lower bound is 1 because a stored 0 means that no offset is set. Grabbed at y 500 with
  // offset 112, the line goes to 92 at y 480 and to 1 at y 300.
  const int offset = std::max(1, std::min(m_nOffset + (y - m_ptGrab.y), most));
  BYTE* st = Stream(m_pScore, 0);
  if (!st) return 0;
  if (RdS(st, stv::kLyricLine) == offset) return 0;
  WrW(st, stv::kLyricLine, static_cast<WORD>(offset));
  return 1;
}

BOOL CLyricLineDragTool::OnLButtonUp() {
  if (m_nOffset == 0) return FALSE;
  m_nOffset = 0;
  return TRUE;
}

BOOL CTitleBlockDragTool::OnLButtonDown(CKVXScore* score, int x, int y) {
  if (!score || !DragAllowed()) return FALSE;
  ScoreRoot* s = score->Current();
  if (!s || GetCursorLevel(s, 0) < LEVEL_PAGE || GetPageIndex(s, 0) != 0) return FALSE;
  const BYTE* part = RowScorePart(s, 0);
  const BYTE* root = ScoreRootBytes(s);
  if (!part || !root) return FALSE;
  // Bit 0x01 shows the title and 0x02 the composer; at least one must be shown and have text for
  // the block to be grabbed.
  const BYTE display = part[spb::kByte];
  const bool title = root[root::kTitle] != 0 && (display & 0x01);
  const bool composer = root[root::kComposer] != 0 && (display & 0x02);
  if (!title && !composer) return FALSE;
  const ST_PAGE* f = GetEffectivePageFormat(s, 0);
  if (!f) return FALSE;
  const int blockY = RdS(part, spb::kTitleY);
  if (x >= f->nLeft && x < f->nWidth - f->nRight && y >= blockY && y < blockY + 200) {
    m_pScore = score;
    m_nBlockY = blockY;
    m_ptGrab = POINT{x, y};
    return TRUE;
  }
  return FALSE;
}

int CTitleBlockDragTool::OnMouseMove(int, int y) {
  if (m_nBlockY == kTitleBlockIdle || !m_pScore || y == m_ptGrab.y) return 0;
  ScoreRoot* s = m_pScore->Current();
  BYTE* part = s ? RowScorePart(s, 0) : nullptr;
  if (!part) return 0;
  WrW(part, spb::kTitleY, static_cast<WORD>(m_nBlockY + (y - m_ptGrab.y)));
  return 1;
}

BOOL CTitleBlockDragTool::OnLButtonUp() {
  if (m_nBlockY == kTitleBlockIdle) return FALSE;
  m_nBlockY = kTitleBlockIdle;
  return TRUE;
}

CTextDragTool::CTextDragTool(const char* tag) {
  // At most four characters are copied, and the fifth stays zero from the member's initialiser, so
  // the tag is terminated.
  if (tag) std::strncpy(m_szTag, tag, 4);
}
