// The score view's mouse: the rubber band and its tracker, shape drags, the lyric-line and title-block drags, the
// voice tool, the Ctrl+click tool pick-up, the zoom tool, the active stave that follows the pointer, auto-scrolling
// while a band is drawn, the backup and auto-scroll timers, and Go To. Placement and band selection ask a query
// that always says no, so clicks in the insert, change and delete modes change nothing.
#include <algorithm>

#include "app/edit_tool_state.h"
#include "app/goto_dlg.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/view_drag_tools.h"
#include "notation/zoom_ratio.h"
#include "platform/clock/clock.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"
#include "score/walkers.h"

namespace {

// The measure number field of a barline record.
constexpr std::size_t kBarNumberField = 20;
constexpr UINT MK_LBUTTON_ = 0x0001, MK_RBUTTON_ = 0x0002, MK_SHIFT_ = 0x0004, MK_CONTROL_ = 0x0008;
constexpr UINT ID_EDIT_SHAPE_OBJECT = 32957;
constexpr UINT ID_TEXT_TOOL = 16529, ID_LYRIC_TOOL = 16530;
// MODE_STAFF_TOOLS covers two bits, 0x1000 and 0x2000, and MODE_STAFF_SECOND is the upper one. A
// press tests the pair first and then passes on which of the two is set.
constexpr DWORD MODE_INSERT = 0x10, MODE_CHANGE = 0x20, MODE_SELECT = 0x100, MODE_BAND_SHOWN = 0x200,
                MODE_VOICE = 0x400, MODE_ZOOM = 0x800, MODE_STAFF_TOOLS = 0x3000, MODE_STAFF_SECOND = 0x2000,
                MODE_EDIT_SHAPE = 0x8000, MODE_SUSPEND_SHAPE = 0x08, MODE_STEM_DOWN = 0x02;
// Click-kind bits.
constexpr int CLICK_BAND = 0x01, CLICK_FRAME = 0x02, CLICK_SELECT_QUERY = 0x04, CLICK_PLACE = 0x08,
              CLICK_KEEP_BAND = 0x10, CLICK_VOICE = 0x20;
constexpr SIZE kFrameBorder{4, 4};

bool ButtonDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The suspend bit 0x08 is the one the key handler tests when Shift is released, so shape dragging
// pauses while a tool is held with Shift.
BOOL IsShapeMode() {
  const DWORD mode = g_EditToolState.m_dwMode;
  return (mode & MODE_EDIT_SHAPE) && !(mode & MODE_SUSPEND_SHAPE);
}

CRect Normalized(RECT r) {
  CRect c(r);
  c.NormalizeRect();
  return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The tracker

int CDragTracker::Begin(int x, int y, CWnd* view, int kind, int user) {
  // Kind 0 starts a fresh rectangle at the press and becomes kind 7, which drags its bottom right
  // corner. Kinds above 9 also start empty, while 1 to 9 keep the present rectangle and move or
  // resize it.
  if (kind == 0) {
    kind = 7;
    rc = CRect(x, y, x, y);
  } else if (kind > 9) {
    rc = CRect(x, y, x, y);
  }
  // Capture brings the moves and the release to the view even when the pointer leaves the window.
  if (view) view->SetCapture();
  ptLast = CPoint(x, y);
  nHandle = kind;
  nUser = user;
  return kind;
}

BOOL CDragTracker::End() {
  // The handle is cleared before the capture is released, so code that runs on the loss of capture
  // already finds the tracker idle.
  nHandle = 0;
  CWnd::ReleaseCapture();
  CRect n(rc);
  n.NormalizeRect();
  rc = n;
  // A rectangle without width or without height counts as empty: one 5 wide and 0 high returns
  // FALSE and shrinks to its top left point.
  if (!n.IsRectEmpty()) return TRUE;
  rc = CRect(n.left, n.top, n.left, n.top);
  return FALSE;
}

void CDragTracker::Track(int x, int y) {
  // Kind 1 shifts the whole rectangle by the step since the last point: from (10,10) to (13,8)
  // both sides move 3 right and both edges 2 up. Kinds 2 to 5 set one edge and 6 to 9 a corner.
  // Edges may cross, so the rectangle can be inverted and has to be normalized before it is drawn.
  switch (nHandle) {
    case 0:
      return;
    case 1:
      rc.left += x - ptLast.x, rc.right += x - ptLast.x;
      rc.top += y - ptLast.y, rc.bottom += y - ptLast.y;
      break;
    case 2:
      rc.left = x;
      break;
    case 3:
      rc.right = x;
      break;
    case 4:
      rc.top = y;
      break;
    case 5:
      rc.bottom = y;
      break;
    case 6:
      rc.left = x, rc.top = y;
      break;
    case 7:
    case 10:
      rc.right = x, rc.bottom = y;
      break;
    case 8:
      rc.top = y, rc.right = x;
      break;
    case 9:
      rc.left = x, rc.bottom = y;
      break;
    case 11:
      // Spans just the last step, so it must read ptLast before the assignment after the switch
      // replaces it.
      rc = CRect(ptLast.x, ptLast.y, x, y);
      break;
    default:
      break;
  }
  ptLast = CPoint(x, y);
}

// ---------------------------------------------------------------------------------------------------------------
// Band drawing and small helpers

void CKVXView::DrawBandFrame(const RECT& rect, CDC* dc, const RECT* old) {
  if (!dc) return;
  CRect now = Normalized(rect);
  // The conversion has to come while the DC still has the view's mapping, before the origins are
  // reset below.
  dc->LPtoDP(&now);
  CRect before;
  if (old) {
    before = Normalized(*old);
    dc->LPtoDP(&before);
  }
  // The frame is drawn in device units, so the DC's mapping is set aside meanwhile.
  const int saved = dc->SaveDC();
  dc->SetViewportOrg(0, 0);
  dc->SetWindowOrg(0, 0);
  // DrawDragRect inverts pixels: with an old rectangle it removes that one and draws the new one
  // in a single step. Without one it toggles the frame, so a second call with the same rectangle
  // takes it off the screen.
  dc->DrawDragRect(now, kFrameBorder, old ? &before : nullptr, kFrameBorder);
  dc->RestoreDC(saved);
}

BOOL CKVXView::PlaceAtPoint(UINT, RECT* area, int, int) {
  CKVXScore* score = GetScore();
  if (!score) return FALSE;
  CStaveDrawContext ctx;
  ctx.Init(score, 0, &m_zoom);
  const UINT symbol = g_EditToolState.GetCheckedSymbol();
  // The caller's rectangle comes back widened by the box of an edited text, plus 10 on each side.
  // A plain click passes an empty rectangle, which UnionRect ignores, so the result is then the
  // text box alone.
  CRect joined(area ? *area : CRect());
  if (score->m_editor.IsEditing()) {
    CRect text(score->m_editor.m_rcText);
    text.InflateRect(10, 10);
    joined.UnionRect(joined, text);
  }
  if (area) *area = joined;
  // The placement query always says no, so nothing is placed.
  return AlwaysFalse(reinterpret_cast<void*>(static_cast<std::uintptr_t>(symbol)), &joined) ? TRUE : FALSE;
}

void CKVXView::RepaintInAllViews(const RECT& area, BOOL bErase) {
  CPageAreaHint hint(area, bErase);
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, HINT_REPAINT, &hint);
}

void CKVXView::RepaintInThisView(const RECT* area, BOOL bErase) {
  CPageAreaHint hint(area ? *area : CRect(), bErase);
  // With a null area the view gets the repaint hint without an area object. Other views of the
  // document are not told, unlike in RepaintInAllViews.
  OnUpdate(nullptr, HINT_REPAINT, area ? &hint : nullptr);
}

void CKVXView::RefreshZoomWindowAt(POINT page) {
  g_ZoomWnd.ActivateClient(m_hWnd);
  g_ZoomWnd.Refresh(&page, 1, FALSE);
}

// ---------------------------------------------------------------------------------------------------------------
// The active stave

// The bottom of the stave that follows (system, stave) on the view's page, -1 when none follows. Moves the row.
int CKVXView::BottomOfStaveAfter(int system, int stave) {
  // For (1, 2) this tries stave 3 of system 1 and then stave 0 of system 2. The view's row is used
  // for the search and stays where it ended, so the caller has to put it back.
  CKVXScore* score = GetScore();
  ScoreRoot* root = score->Current();
  CRect next;
  if (SelectSystem(root, m_nRow, system) && SelectStave(root, m_nRow, stave + 1) && score->GetStaveRect(m_nRow, &next))
    return next.bottom;
  if (SelectSystem(root, m_nRow, system + 1) && SelectStave(root, m_nRow, 0) && score->GetStaveRect(m_nRow, &next))
    return next.bottom;
  return -1;
}

// Row 0 holds the active stave, and the view's row serves as the search row. TRUE means that row 0
// has moved and the caller should repaint; an empty area then stands for the move to another page.
BOOL CKVXView::SetActiveStaveAtPoint(int x, int y, RECT* out) {
  if (out) *out = CRect();
  CKVXScore* score = GetScore();
  ScoreRoot* root = score ? score->Current() : nullptr;
  if (!root || m_nRow <= 0) return FALSE;
  if (score->ComparePositions(0, m_nRow, LEVEL_PAGE) != 0) {
    // Row 0 is elsewhere: it comes to this page, its first stave; the whole pane is repainted.
    if (!score->CopyCursorPosition(0, m_nRow, LEVEL_PAGE)) return FALSE;
    SelectSystem(root, 0, 0);
    SelectStave(root, 0, 0);
    return TRUE;
  }
  const POINT pt{x, y};
  // The old stave's box and position must be read now, because CopyCursorPosition overwrites row 0
  // further down.
  CRect oldStave;
  score->GetStaveRect(0, &oldStave);
  const int oldSystem = static_cast<int>(LOWORD(GetSystemIndex(root, 0)));
  const int oldIndex = static_cast<int>(LOWORD(GetStaveIndex(root, 0)));
  const int systems = static_cast<int>(LOWORD(GetSystemCount(root, m_nRow)));
  for (int sys = 0; sys < systems; ++sys) {
    if (!SelectSystem(root, m_nRow, sys)) continue;
    CRect sysRect;
    // The system's box is tested first, so staves are looked at only inside a system that contains
    // the point.
    if (!score->GetSystemRect(m_nRow, &sysRect) || !sysRect.PtInRect(pt)) continue;
    const int staves = static_cast<int>(LOWORD(GetStaveCount(root, m_nRow)));
    for (int st = 0; st < staves; ++st) {
      if (!SelectStave(root, m_nRow, st)) continue;
      CRect target;
      if (!score->GetStaveRect(m_nRow, &target) || !target.PtInRect(pt)) continue;
      // The pointer is still over the active stave, the usual case on a move, so nothing is
      // repainted.
      if (sys == oldSystem && st == oldIndex) return FALSE;
      if (!score->CopyCursorPosition(0, m_nRow, LEVEL_STAVE)) continue;
      // The area runs from the earlier stave to the bottom of the stave after the later one, from the page top
      // when either is the page's first stave, enlarged by twice the old stave's height.
      CRect area;
      area.UnionRect(oldStave, target);
      const bool newIsLater = sys > oldSystem || (sys == oldSystem && st > oldIndex);
      const int below = BottomOfStaveAfter(newIsLater ? sys : oldSystem, newIsLater ? st : oldIndex);
      // When no stave follows, the area reaches one stave height below the old stave: a stave from
      // 100 to 140 gives 2 * 140 - 100 = 180. The enlargement further down then adds 80 on every
      // side.
      area.bottom = std::max<LONG>(area.bottom, below >= 0 ? below : 2 * oldStave.bottom - oldStave.top);
      if ((sys == 0 && st == 0) || (oldSystem == 0 && oldIndex == 0)) area.top = 0;
      area.InflateRect(2 * oldStave.Height(), 2 * oldStave.Height());
      // BottomOfStaveAfter has moved the view's row, so it is set back to the new active stave.
      score->CopyCursorPosition(m_nRow, 0, LEVEL_STAVE);
      if (out) *out = area;
      return TRUE;
    }
  }
  return FALSE;
}

// ---------------------------------------------------------------------------------------------------------------
// Presses

void CKVXView::OnLButtonDown(UINT flags, CPoint point) {
  // The cases are tried in a fixed order and most of them return: tool pick-up, zoom, image pane,
  // shape drag, lyric and title drags, staff tools. What is left is handled by click kind, as
  // band, voice or placement.
  CKVXScore* score = GetScore();
  if (!score) return;
  CPoint offset, device;
  const POINT P = ClientToPagePoint(point, &offset, &device);
  score->m_editor.SetMousePoint(P.x, P.y, TRUE);
  score->m_editor.SetOrigin(m_zoom.Unscale(offset.x), m_zoom.Unscale(offset.y));
  CStaveDrawContext ctx;
  ctx.Init(score, 0, &m_zoom);
  const int Y = ctx.DeviceToPageY(device.y - offset.y);
  const DWORD mode = g_EditToolState.m_dwMode;

  // Ctrl without Shift picks the tool of the symbol under the pointer, unless a band press is under way.
  if (score->m_nShapeEditState == 0 && (flags & (MK_SHIFT_ | MK_CONTROL_)) == MK_CONTROL_ &&
      !((m_nClickKind & CLICK_BAND) && !(m_nClickKind & CLICK_PLACE))) {
    // Change mode is kept; from another mode the pick-up goes to insert, so the picked symbol is
    // ready to be placed.
    if ((mode & MODE_CHANGE) == 0) g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, MODE_INSERT);
    score->PickToolFromSymbol(0, P.x, Y);
    return;
  }
  // Set after the Ctrl test above, which has to see the kind of the press still under way.
  // OnLButtonUp clears it again at its end.
  m_nClickKind = score->GetClickToolKind(static_cast<int>(g_EditToolState.GetCheckedSymbol()));

  if (mode & MODE_ZOOM) {
    // The right button lowers the zoom index by one and the left raises it: from 5 to 4 or to 6.
    // Right presses get here because OnRButtonDown passes them on with their flags.
    SetZoomIndex(m_nZoomIndex + ((flags & MK_RBUTTON_) ? -1 : 1), nullptr, &device);
    return;
  }
  if (IsImagePane()) {
    RefreshZoomWindowAt(P);
    return;
  }
  const int display = GetControllerDisplay();
  if (display == 2 || display == 3) return;

  if (IsShapeMode()) {
    CRect area;
    if (score->BeginShapeDrag(P.x, P.y, &area, &ctx)) {
      // The grabbed record's box, page units, is where the first move repaints from.
      CRect grabbed(score->m_rcDragStart.ToRect());
      // The drag start box is relative to the stave, so the origin of the stave in row 0 is added
      // to get page units.
      grabbed.OffsetRect(score->GetStaveOrigin(0));
      m_rcDragArea = grabbed;
      // The grabbed area is painted at once through the off-screen bitmap.
      m_dwViewFlags |= VIEWFLAG_OFFSCREEN;
      // Scaling comes first because the scroll offset is already in scaled units. The margin is
      // added after that, so it keeps the same size at any zoom.
      m_zoom.ScaleRect(&area);
      area.OffsetRect(offset);
      area.InflateRect(10, 20);
      area.OffsetRect(-CPoint(GetExtraScrollOffset()));
      m_rcPaint = area;
      CClientDC dc(this);
      OnPrepareDC(&dc);
      OnDraw(&dc);
    }
    // Shape mode ends here even when nothing was grabbed, so a press on empty paper starts no
    // band.
    return;
  }
  if (m_lyricTool.OnLButtonDown(score, P.x, Y) || m_titleTool.OnLButtonDown(score, P.x, P.y)) return;

  if (mode & MODE_STAFF_TOOLS) {
    if (auto* doc = GetDoc()) {
      const BYTE result = doc->OnViewMouseDown(0, P.x, P.y, (mode & MODE_STAFF_SECOND) ? 1 : 0, 1);
      // Results 1, 3 and 5 mark the document as changed: 1 asks for a repaint, 3 and 5 for a full
      // update. Other results leave the document and its views alone.
      if (result == 1 || result == 3 || result == 5) {
        doc->SetModifiedFlag(TRUE);
        doc->UpdateAllViews(nullptr, result == 1 ? HINT_REPAINT : 0, nullptr);
      }
    }
    // The staff tools serve for one press. The saved mode comes back whatever the result was.
    g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, g_EditToolState.m_dwSavedMode);
    g_EditToolState.RefreshCursor();
    return;
  }

  if ((g_EditToolState.m_dwMode & (MODE_SELECT | MODE_BAND_SHOWN)) == MODE_SELECT)
    g_EditToolState.SetModeBits(0, MODE_BAND_SHOWN);
  // A band kept by the previous release is removed before a new one begins. UpdateWindow paints at
  // once, since the new band is drawn by inverting pixels and needs the finished picture beneath
  // it.
  if ((m_nClickKind & CLICK_BAND) && !(m_nClickKind & CLICK_PLACE) && !CRect(m_tracker.rc).IsRectEmpty()) {
    m_tracker.rc = CRect();
    RepaintInThisView(nullptr, TRUE);
    UpdateWindow();
  }
  if (score->IsScorePartMarked(m_nRow)) Invalidate(FALSE);
  if (m_nClickKind & CLICK_BAND) {
    // Kind 0 starts a new rectangle at the press. The tracker's handle is then not zero, and by
    // that OnLButtonUp knows that a band is open.
    m_tracker.Begin(device.x, device.y, this, 0, 0);
  } else if (m_nClickKind & CLICK_VOICE) {
    if (score->SetVoiceAtPoint(P.x, Y, score->m_nClickVoice)) {
      CStaveDrawContext row0;
      row0.Init(score, 0, &m_zoom);
      CRect stave;
      score->GetStaveRect(0, &stave);
      // The stave's box grows by its own height above and below: 100 to 140 becomes 60 to 180.
      // This takes in notes and stems outside the staff lines.
      stave.InflateRect(0, stave.Height());
      RepaintInAllViews(stave, FALSE);
      if (auto* doc = GetDoc()) doc->SetModifiedFlag(TRUE);
    }
  } else {
    CRect at(P.x, P.y, P.x, P.y);
    PlaceAtPoint(flags, &at, offset.x, offset.y);
  }
  RefreshZoomWindowAt(P);
}

void CKVXView::OnLButtonDblClk(UINT flags, CPoint point) {
  // Only the edit bit is tested here and not IsShapeMode, so the command is posted even while
  // shape mode is suspended. In other modes a double click counts as one more press.
  if (g_EditToolState.m_dwMode & MODE_EDIT_SHAPE)
    PostMessage(WM_COMMAND, ID_EDIT_SHAPE_OBJECT, 0);
  else
    OnLButtonDown(flags, point);
}

void CKVXView::OnRButtonDown(UINT flags, CPoint point) {
  CKVXScore* score = GetScore();
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  // The selected texts are given the style only when no edit is open, because the test before it
  // decides first. UpdateWindow shows the result before the press goes on as a left one.
  if (score && (checked == ID_TEXT_TOOL || checked == ID_LYRIC_TOOL) &&
      (g_EditToolState.m_dwMode & (MODE_INSERT | MODE_CHANGE)) &&
      (score->m_editor.IsEditing() || score->ApplyStyleToSelectedTexts(0, TRUE)))
    UpdateWindow();
  OnLButtonDown(flags, point);
}

void CKVXView::OnRButtonUp(UINT flags, CPoint point) { OnLButtonUp(flags, point); }
void CKVXView::OnRButtonDblClk(UINT flags, CPoint point) { OnRButtonDown(flags, point); }

// ---------------------------------------------------------------------------------------------------------------
// Releases

void CKVXView::OnLButtonUp(UINT flags, CPoint point) {
  CKVXScore* score = GetScore();
  if (!score || IsImagePane()) return;
  CPoint offset, device;
  const POINT P = ClientToPagePoint(point, &offset, &device);
  CStaveDrawContext ctx;
  ctx.Init(score, 0, &m_zoom);
  CKVXDoc* doc = GetDoc();
  // The tool stands before the document in this test and the next, so its drag is ended even when
  // there is no document to mark.
  if (m_titleTool.OnLButtonUp() && doc) doc->SetModifiedFlag(TRUE);
  if (m_lyricTool.OnLButtonUp() && doc) doc->SetModifiedFlag(TRUE);

  // A release that ends no drag (a shape-mode click on nothing) changes nothing.
  if (score->IsDragging()) {
    CRect area;
    score->EndDrag(&area);
    // The offsets are in scaled units and the drag area in page units, so the shift is unscaled
    // before it is added.
    const CPoint shift = offset - GetExtraScrollOffset();
    area.OffsetRect(m_zoom.Unscale(shift.x), m_zoom.Unscale(shift.y));
    if (doc) {
      doc->SetModifiedFlag(TRUE);
      CPageAreaHint hint(area, TRUE);
      doc->UpdateAllViews(nullptr, HINT_REPAINT, &hint);
    }
    return;
  }
  if (m_tracker.nHandle != 0) {
    CRect area(m_tracker.rc);
    // The tracker works in scaled units with the scroll offset included. The offset is taken off
    // first and the rest unscaled, which gives the page area.
    area.OffsetRect(-offset);
    m_zoom.UnscaleRect(&area);
    if (m_nClickKind & CLICK_PLACE) PlaceAtPoint(flags, &area, offset.x, offset.y);
    if (m_nClickKind & CLICK_SELECT_QUERY) AlwaysFalse(this, &area);
    if (!(m_nClickKind & CLICK_KEEP_BAND)) {
      CClientDC dc(this);
      OnPrepareDC(&dc);
      const CPoint o = GetExtraScrollOffset();
      CRect band(m_tracker.rc);
      // The view's DC does not include the extra scroll offset but the tracker's rectangle does,
      // so it is removed before drawing, as in MoveBandTo.
      band.OffsetRect(-o);
      if (m_nClickKind & CLICK_FRAME) {
        score->CompleteTupletSelection(m_nRow);
        // The frame is removed by drawing it once more. If auto-scroll has already taken it off,
        // drawing it now would put it back, hence the test.
        if (m_bDragFrameShown) DrawBandFrame(band, &dc, nullptr);
        RepaintInThisView(nullptr, TRUE);
      } else {
        DrawBandXor(band, &dc, nullptr);
      }
      m_tracker.rc = CRect();
    }
    // For a kept band End also puts the rectangle in order. One dragged up or to the left would
    // otherwise count as empty when the next press looks for a band to remove.
    m_tracker.End();
    ShowPositionPane(P.x, P.y);
    const CSize page = GetPageSize();
    ShowSizePane(page.cx, page.cy);
  } else {
    // With no band open the drag tools get the release. A result of 0 from the pitch tool marks a
    // change, 1 is treated as a plain click at the pointer, and other values do nothing.
    const int pitch = m_pitchTool.OnLButtonUp();
    if (pitch == 0) {
      if (doc) {
        doc->SetModifiedFlag(TRUE);
        doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
      }
    } else if (pitch == 1) {
      CRect at(P.x, P.y, P.x, P.y);
      PlaceAtPoint(flags, &at, offset.x, offset.y);
    }
    m_guchTool.OnLButtonUp();
    m_textTool.OnLButtonUp();
  }
  m_nClickKind = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Moves

void CKVXView::OnMouseMove(UINT flags, CPoint point) {
  CKVXScore* score = GetScore();
  if (!score) return;
  // A drag whose release went elsewhere ends at the next move.
  if (score->IsDragging() && !(flags & MK_LBUTTON_) && !ButtonDown(VK_LBUTTON)) {
    OnLButtonUp(flags, point);
    return;
  }
  // A move stops the auto-scroll, and TrackBand starts it again if the pointer is still outside
  // the window.
  KillTimer(kAutoScrollTimer);
  CPoint offset, device;
  const POINT P = ClientToPagePoint(point, &offset, &device);
  CStaveDrawContext ctx;
  ctx.Init(score, 0, &m_zoom);
  const int Y = ctx.DeviceToPageY(device.y - offset.y);

  if ((flags & MK_LBUTTON_) && score->m_editor.IsEditing()) {
    // The caret follows the pointer in the edited text (no code begins an edit, so this waits for one).
    score->m_editor.SetMousePoint(P.x, P.y, FALSE);
    CClientDC dc(this);
    OnPrepareDC(&dc);
    if (score->m_editor.PlaceCaretAtMouse(&dc)) {
      CRect text(score->m_editor.m_rcText);
      text.InflateRect(10, 10);
      RepaintInThisView(&text, TRUE);
    }
  }
  if (g_ZoomWnd.m_dwFlags & 0x10000) RefreshZoomWindowAt(P);
  const int display = GetControllerDisplay();
  if (display == 2 || display == 3) return;

  if (m_titleTool.OnMouseMove(P.x, P.y)) {
    const CSize page = GetPageSize();
    // The strip runs from the top of the page to 400 below the lower of the block and the pointer,
    // at most to the page's end. A block at 300 and a pointer at 350 give 750, or 700 on a page
    // 700 high.
    CRect area(0, 0, page.cx, std::min<LONG>(std::max<LONG>(m_titleTool.m_nBlockY, P.y) + 400, page.cy));
    RepaintInThisView(&area, TRUE);
  } else if (m_lyricTool.OnMouseMove(P.x, Y)) {
    RepaintInThisView(nullptr, TRUE);
  }
  const UINT checked = g_EditToolState.GetCheckedSymbol();
  const DWORD mode = g_EditToolState.m_dwMode;
  // While a text is edited, moves stop here, so they neither draw a band nor change the active
  // stave.
  if ((checked == ID_TEXT_TOOL || checked == ID_LYRIC_TOOL) && (mode & (MODE_INSERT | MODE_CHANGE)) &&
      score->m_editor.IsEditing())
    return;

  if (IsShapeMode()) {
    CRect area;
    if (!(flags & MK_CONTROL_) && score->m_nShapeEditState == 1 && SetActiveStaveAtPoint(P.x, P.y, &area))
      RepaintInAllViews(area, FALSE);
    // A new context is needed because SetActiveStaveAtPoint may just have moved row 0, for which
    // ctx was set up.
    CStaveDrawContext row0;
    row0.Init(score, 0, &m_zoom);
    CRect moved;
    if (score->TrackDrag(P.x, P.y, &moved, &row0)) {
      // The score reports where the symbol is now; where it was a move ago is repainted with it, so a move
      // longer than the margin leaves no copy behind.
      const CRect now(moved);
      if (!CRect(m_rcDragArea).IsRectEmpty()) moved.UnionRect(moved, CRect(m_rcDragArea));
      // The box before the union is stored. Storing the union would make the repainted area grow
      // with every move.
      m_rcDragArea = now;
      moved.OffsetRect(m_zoom.Unscale(offset.x), m_zoom.Unscale(offset.y));
      moved.InflateRect(20, 20);
      RepaintInThisView(&moved, FALSE);
    }
    return;
  }

  if (!IsImagePane() && (mode & MODE_INSERT) && checked >= 16400 && checked <= 16409) {
    CClientDC dc(this);
    OnPrepareDC(&dc);
    // The part of the offset that the DC does not already cover is handed over separately. The
    // ghosts are drawn with m_ctx, which is kept between moves, and not with the ctx built for
    // this one.
    const CPoint shift = offset - GetExtraScrollOffset();
    CKVXScore::DrawLedgerGhosts(&dc, &P, &m_ctx, shift.x, shift.y);
  }
  if (m_pitchTool.OnMouseMove(P.x, P.y) || m_guchTool.OnMouseMove(P.x, P.y) || m_textTool.OnMouseMove(P.x, P.y)) {
    // No drag tool is ever active here; nothing to repaint.
  } else if (flags & (MK_LBUTTON_ | MK_RBUTTON_)) {
    TrackBand(point, device);
  } else if (!IsImagePane() && !(flags & MK_CONTROL_)) {
    CRect area;
    if (SetActiveStaveAtPoint(P.x, P.y, &area)) {
      area.OffsetRect(m_zoom.Unscale(offset.x), m_zoom.Unscale(offset.y));
      // Row 0 has a new stave, so the kept context is rebuilt before the lines below use it for
      // the stem direction.
      m_ctx.Init(score, 0, &m_zoom);
      RepaintInAllViews(area, FALSE);
    }
    if (m_ctx.bCurrentStave) {
      g_EditToolState.SetModeBits(MODE_STEM_DOWN, score->IsInsertStemDown(&m_ctx, P.y) ? MODE_STEM_DOWN : 0);
      // The cursor is loaded again only when one of the two lowest mode bits differs from the last
      // move; the stem direction just set is one of them.
      if ((g_EditToolState.m_dwMode & 3) != (m_dwLastModeBits & 3))
        g_EditToolState.LoadModeCursor(g_EditToolState.GetCheckedSymbol());
      m_dwLastModeBits = g_EditToolState.m_dwMode;
    }
    ShowPositionPane(P.x, P.y);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Band tracking and auto-scroll

void CKVXView::ShowBandPanes() {
  CRect band = Normalized(m_tracker.rc);
  m_zoom.UnscaleRect(&band);
  band.NormalizeRect();
  // An empty band leaves the panes as they were, so a press without a drag does not show a size of
  // zero.
  if (band.IsRectEmpty()) return;
  ShowPositionPane(band.left, band.top);
  ShowSizePane(band.Width(), band.Height());
}

// One axis of the auto-scroll: when the client point lies before or after the client area and the view can
// still scroll that way, the parent is asked to scroll (thumb tracking to the new position). Returns 1 when a
// scroll was posted, -1 when the point lies outside but the view cannot scroll further, 0 when it lies inside.
int CKVXView::AutoScrollAxis(int bar, CPoint client) {
  CRect rc;
  GetClientRect(&rc);
  const bool horz = bar == SB_HORZ;
  const int v = horz ? client.x : client.y;
  const int lo = horz ? rc.left : rc.top, hi = horz ? rc.right : rc.bottom;
  const int size = horz ? rc.Width() : rc.Height();
  const int doc = m_zoom.Scale(horz ? m_nDocWidth : m_nDocHeight);
  // If the document fits in the window the limit is 0. A view at position 0 then returns -1 for a
  // pointer past the far edge instead of asking for a scroll.
  const int limit = size < doc ? ScrollBarLimit(bar) : 0;
  const int pos = ScrollBarPos(bar);
  int target;
  if (v < lo) {
    // The point is kept even when no scroll follows, because OnTimer goes on from it while the
    // mouse rests.
    m_ptAutoScroll = client;
    if (pos <= 0) return -1;
    // The further out the pointer is, the bigger the step: at position 100 and v -15 the target is
    // 85. Past the far edge of a window 400 wide, v 420 gives 100 + 420 - 400 = 120.
    target = pos + v;
  } else if (v > hi) {
    m_ptAutoScroll = client;
    if (pos == limit) return -1;
    target = pos + v - size;
  } else {
    return 0;
  }
  if (CWnd* parent = GetParent()) {
    CScrollBar* ctrl = GetScrollBarCtrl(bar);
    parent->PostMessage(horz ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(target)),
                        reinterpret_cast<LPARAM>(ctrl ? ctrl->m_hWnd : nullptr));
  }
  return 1;
}

// Moves the tracker to the point and gives back the band before and after, both without the extra
// scroll offset and ready to draw. The tracker's own rectangle keeps the offset.
void CKVXView::MoveBandTo(CPoint device, CRect* before, CRect* now) {
  *before = m_tracker.rc;
  m_tracker.Track(device.x, device.y);
  ShowBandPanes();
  *now = m_tracker.rc;
  const CPoint o = GetExtraScrollOffset();
  before->OffsetRect(-o);
  now->OffsetRect(-o);
}

void CKVXView::TrackBand(CPoint client, CPoint device) {
  CRect before, now;
  MoveBandTo(device, &before, &now);
  CClientDC dc(this);
  OnPrepareDC(&dc);
  if (!(m_nClickKind & CLICK_FRAME)) {
    // Drawing the old band again removes it, and drawing the new one shows it. The pair must stay
    // balanced or traces remain on the screen.
    DrawBandXor(before, &dc, nullptr);
    DrawBandXor(now, &dc, nullptr);
    return;
  }
  // The frame must be off the screen while the window scrolls, or its pixels would scroll along.
  // If it was shown and a scroll is posted, it is moved to its new place and then drawn once more,
  // which removes it. If it was hidden and no scroll is needed, it is drawn once; if hidden and
  // scrolling, nothing is drawn.
  const int shownAtStart = m_bDragFrameShown;
  if (m_bDragFrameShown) DrawBandFrame(now, &dc, &before);
  // The point (0,0) stands for no scroll wanted, and OnTimer then does nothing. AutoScrollAxis
  // sets it again if the pointer is outside.
  m_ptAutoScroll = CPoint(0, 0);
  m_bDragFrameShown = 1;
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (AutoScrollAxis(bar, client) == 1) {
      m_bDragFrameShown = 0;
      SetTimer(kAutoScrollTimer, 0);
    }
  }
  // Shows a frame that was not shown, or takes away the one just moved when a scroll was asked for.
  if (m_bDragFrameShown != shownAtStart) DrawBandFrame(now, &dc, nullptr);
}

void CKVXView::OnTimer(UINT_PTR id) {
  if (id == kBackupTimer) {
    if (CKVXDoc* doc = GetDoc()) doc->CreateBackupCopy();
  } else if (id == kAutoScrollTimer && (m_ptAutoScroll.x != 0 || m_ptAutoScroll.y != 0) && !IsImagePane()) {
    CClientDC dc(this);
    OnPrepareDC(&dc);
    // The same client point is converted again on each tick. After a scroll it lies over a further
    // part of the page, so the band grows while the mouse stands still.
    CPoint device = m_ptAutoScroll;
    dc.DPtoLP(&device);
    device += GetExtraScrollOffset();
    CRect before, now;
    MoveBandTo(device, &before, &now);
    if (!(m_nClickKind & CLICK_FRAME)) {
      DrawBandXor(before, &dc, nullptr);
      DrawBandXor(now, &dc, nullptr);
    } else {
      bool posted = false;
      // The frame comes back when one axis has reached its end and the other posts no scroll; the
      // timer then stops. If the other axis still scrolls, the flag goes back to 0 and the frame
      // stays hidden.
      for (int bar : {SB_HORZ, SB_VERT}) {
        const int r = AutoScrollAxis(bar, m_ptAutoScroll);
        if (r == 1) posted = true;
        if (r == -1) m_bDragFrameShown = 1;
      }
      if (m_bDragFrameShown) {
        if (posted) {
          m_bDragFrameShown = 0;
        } else {
          DrawBandFrame(now, &dc, nullptr);
          KillTimer(kAutoScrollTimer);
        }
      }
    }
  }
  CScrollView::OnTimer(id);
}

// ---------------------------------------------------------------------------------------------------------------
// Go To

namespace {

// The Go To dialog on the request's numbers; on OK the request takes the dialog's numbers, option and kind.
BOOL RunGoToDialog(CWnd* parent, CKVXView::GoToRequest* request) {
  CGoToDlg dlg(parent);
  for (int k = 0; k < kGoToKinds; ++k) {
    dlg.m_aMin[k] = request->aMin[k];
    dlg.m_aMax[k] = request->aMax[k];
    dlg.m_aValue[k] = request->aValue[k];
  }
  dlg.m_bNewView = request->bNewView;
  // On cancel the request is left as it was, and OnGoTo stops before it clears the selection or
  // moves a row.
  if (dlg.DoModal() != IDOK) return FALSE;
  for (int k = 0; k < kGoToKinds; ++k) request->aValue[k] = dlg.m_aValue[k];
  request->bNewView = dlg.m_bNewView;
  request->nKind = g_nGoToKind;
  return TRUE;
}

}  // namespace

// OnGoTo reaches the dialog through this pointer, so another runner can be put in its place. With
// a null pointer it stops without moving.
CKVXView::GoToDialogRunner CKVXView::s_pfnGoToDialog = RunGoToDialog;

void CKVXView::OnGoTo() {
  CKVXScore* score = GetScore();
  CKVXDoc* doc = GetDoc();
  if (!score || !doc || m_nRow <= 0) return;
  score->EndTextEdit();
  ScoreRoot* root = score->Current();
  const int part = static_cast<int>(LOWORD(GetScorePartIndex(root, m_nRow)));
  GoToRequest request;
  // The numbers shown start at 1 and the positions at 0: part position 2 is offered as 3, and the
  // switch below takes the 1 off again.
  request.aValue[0] = part + 1;
  request.aMax[0] = static_cast<int>(LOWORD(GetScorePartCount(root)));
  request.aValue[1] = static_cast<int>(LOWORD(GetPageIndex(root, m_nRow))) + 1;
  request.aMax[1] = static_cast<int>(LOWORD(GetPageCount(root, m_nRow)));
  CMeasureCursor measures(score, 3);
  // Measures are offered in the score's shown numbering and turned back with
  // FromShownMeasureNumber after the dialog. The last measure is taken as at least 1, so that a
  // score part without measures still has a range.
  request.aMin[2] = score->ToShownMeasureNumber(1);
  request.aMax[2] = score->ToShownMeasureNumber(std::max(1, measures.GetLastMeasureOfScorePart(part)));
  {
    // The measure at cursor row 0: the first barline of its stave.
    CStaveWalker walker(score, 0);
    const int bar = walker.Next(0, "barl");
    BYTE* stave = RowStave(root, 0);
    // The size of the stored number is used without its sign. Without a barline or a stave the
    // number is 1.
    const int number = (bar >= 0 && stave) ? std::abs(RdS(stave + stv::kRecords + bar, kBarNumberField)) : 1;
    request.aValue[2] = request.nCurrentMeasure = score->ToShownMeasureNumber(std::max(1, number));
  }
  // A second view is proposed while the document has fewer than two; the count is checked again
  // before one is opened.
  request.bNewView = doc->CountViews(nullptr) < 2;
  if (!s_pfnGoToDialog || !s_pfnGoToDialog(this, &request)) return;
  score->ClearSelection(m_nRow, nullptr);
  // The target can open in a second frame of the document, which takes the other row.
  CKVXView* target = this;
  if (request.bNewView && doc->CountViews(nullptr) < 2) {
    if (CDocTemplate* tmpl = doc->GetDocTemplate()) {
      auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
      if (CFrameWnd* opened = tmpl->CreateNewFrame(doc, frame)) {
        tmpl->InitialUpdateFrame(opened, doc);
        // Looks through the document's views for the one in the new frame that is not an image
        // pane. If there is none, this view remains the target.
        POSITION pos = doc->GetFirstViewPosition();
        while (CView* v = doc->GetNextView(pos))
          if (auto* kv = dynamic_cast<CKVXView*>(v); kv && kv->GetParentFrame() == opened && !kv->IsImagePane())
            target = kv;
      }
    }
  }
  const int row = target->m_nRow;
  if (row <= 0) return;
  POINT point{0, 0};
  // A kind above 2 reads the measure number, which agrees with the default case of the switch.
  const int n = request.aValue[std::clamp(request.nKind, 0, 2)];
  switch (request.nKind) {
    case 0:
      if (!SelectScorePart(root, row, n - 1) || !SelectPage(root, row, 0)) return;
      SelectSystem(root, row, 0);
      SelectStave(root, row, 0);
      break;
    case 1:
      if (!SelectPage(root, row, n - 1)) return;
      SelectSystem(root, row, 0);
      SelectStave(root, row, 0);
      break;
    default: {
      const int measure = score->FromShownMeasureNumber(n);
      CMeasureCursor cursor(score, row);
      // The measure is looked for in the score part this view showed when the command began. If it
      // is not found, row 0 stays where it is and nothing scrolls.
      if (cursor.FindMeasure(measure, part, 0, 0) < 0) return;
      if (!SelectPage(root, row, cursor.m_nPage) || !SelectSystem(root, row, cursor.m_nSystem) ||
          !SelectStave(root, row, 0))
        return;
      CStaveWalker walker(score, row);
      const int bar = walker.FindMeasure(cursor.m_nMeasure);
      if (bar >= 0) {
        // The barline's box, one stave height up and left of it, so the measure shows with some room.
        CRect stave;
        score->GetStaveRect(row, &stave);
        RECT box;
        StaveRecord::GetBox(RowStave(root, row) + stv::kRecords + bar, &box);
        // With the stave's left at 50, the box at 200 and a stave height of 40, x is 50 + 200 - 40
        // = 210. Without a barline the point stays (0,0), the page's top left.
        point = POINT{stave.left + box.left - stave.Height(), stave.top + box.top - stave.Height()};
      }
      break;
    }
  }
  // Reached only when the target was found. The active stave in row 0 then follows the target's
  // row, before the panes are updated from it.
  score->CopyCursorPosition(0, row, LEVEL_STAVE);
  target->ScrollAfterGoTo(point);
}

void CKVXView::ScrollAfterGoTo(POINT point) {
  POINT scaled;
  m_zoom.ScalePoint(&scaled, point.x, point.y);
  CKVXView* sibling = IsImagePane() ? GetSiblingView() : nullptr;
  if (sibling == this) sibling = nullptr;
  OnUpdate(nullptr, 0, nullptr);
  if (sibling) sibling->OnUpdate(nullptr, 0, nullptr);
  auto scroll = [&](CKVXView* v) {
    // A scroll bar can be a window style or a separate control, so both are looked at.
    const bool vert = (v->GetStyle() & WS_VSCROLL) || v->GetScrollBarCtrl(SB_VERT);
    const bool horz = (v->GetStyle() & WS_HSCROLL) || v->GetScrollBarCtrl(SB_HORZ);
    // A pane without a vertical bar is not scrolled. In scroll mode 2 it must have a horizontal
    // one as well.
    if (vert && (v->m_nScrollMode != 2 || horz)) v->ScrollToPagePoint(v->m_nRow, scaled.x, scaled.y);
  };
  scroll(this);
  if (sibling) scroll(sibling);
}
