/*
 * Shows a score in a scrolling window, either as one page or as a strip of all pages, with an
 * optional second pane for the page images. Every view works through a row, a cursor in the score
 * that stands on one part and page, so drawing, sizes and status texts follow wherever that row
 * was last moved. OnUpdate sorts the document's hints, and FullUpdate recomputes scroll sizes and
 * brings the other pane into line. OnPaint leaves the area to draw in m_rcPaint, which the drawing
 * methods shift, use and shift back. The strip walk of FirstPageAt and NextPage moves the row
 * itself, so code that only wants to look must put it back afterwards.
 */
#include "app/kvx_view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/zoom_wnd.h"
#include "platform/framework/wait_cursor.h"
#include "score/score.h"
#include "score/score_object.h"

// Run-time creation is what lets a frame or a splitter make this view from its class alone, so the
// constructor must go on working without arguments.
IMPLEMENT_DYNCREATE(CKVXView, CScrollView)

const int g_anZoomPercent[kZoomCount] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};

int AlwaysFalse(void*, RECT*) { return 0; }

// The range entries hand the command number to one handler, which tells the cases apart by it.
// Some commands share a handler but not its update routine: 57637 and 57639 both run OnEditPaste,
// yet are enabled separately.
BEGIN_MESSAGE_MAP(CKVXView, CScrollView)
// -- Mouse, keys and clipboard (kvx_view_mouse.cpp, kvx_view_keys.cpp, kvx_view_clipboard.cpp) -----------------
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_RBUTTONUP()
ON_WM_RBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_CHAR()
ON_WM_KEYUP()
ON_WM_KILLFOCUS()
ON_WM_SETCURSOR()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
ON_COMMAND(ID_NEXT_PAGE, &CKVXView::OnNextPage)
ON_UPDATE_COMMAND_UI(ID_NEXT_PAGE, &CKVXView::OnUpdateNextPage)
ON_COMMAND(ID_PREVIOUS_PAGE, &CKVXView::OnPreviousPage)
ON_UPDATE_COMMAND_UI(ID_PREVIOUS_PAGE, &CKVXView::OnUpdatePreviousPage)
ON_COMMAND(ID_GO_TO, &CKVXView::OnGoTo)
ON_COMMAND_RANGE(16400, 16556, &CKVXView::OnPaletteCommand)
ON_UPDATE_COMMAND_UI_RANGE(16400, 16556, &CKVXView::OnUpdatePaletteCommand)
ON_COMMAND(57634, &CKVXView::OnEditCopy)
ON_UPDATE_COMMAND_UI(57634, &CKVXView::OnUpdateEditCopy)
ON_COMMAND(57635, &CKVXView::OnEditCut)
ON_UPDATE_COMMAND_UI(57635, &CKVXView::OnUpdateEditCut)
ON_COMMAND(57632, &CKVXView::OnEditDelete)
ON_UPDATE_COMMAND_UI(57632, &CKVXView::OnUpdateEditCut)
ON_COMMAND(57637, &CKVXView::OnEditPaste)
ON_UPDATE_COMMAND_UI(57637, &CKVXView::OnUpdateEditPaste)
ON_COMMAND(57639, &CKVXView::OnEditPaste)
ON_UPDATE_COMMAND_UI(57639, &CKVXView::OnUpdateEditReplace)
ON_COMMAND(57642, &CKVXView::OnSelectAll)
ON_COMMAND(32855, &CKVXView::OnSelectTool)
ON_UPDATE_COMMAND_UI(32855, &CKVXView::OnUpdateSelectTool)
ON_COMMAND_RANGE(115, 117, &CKVXView::OnColorMode)
ON_UPDATE_COMMAND_UI_RANGE(115, 117, &CKVXView::OnUpdateColorMode)
ON_COMMAND_RANGE(32940, 32943, &CKVXView::OnPartNames)
ON_UPDATE_COMMAND_UI_RANGE(32940, 32943, &CKVXView::OnUpdatePartNames)
ON_COMMAND_RANGE(32858, 32860, &CKVXView::OnMeasureNumbers)
ON_UPDATE_COMMAND_UI_RANGE(32858, 32860, &CKVXView::OnUpdateMeasureNumbers)
ON_COMMAND(32909, &CKVXView::OnActiveStaffLine)
ON_UPDATE_COMMAND_UI(32909, &CKVXView::OnUpdateActiveStaffLine)
ON_COMMAND(32902, &CKVXView::OnObjectRectangles)
ON_UPDATE_COMMAND_UI(32902, &CKVXView::OnUpdateObjectRectangles)
ON_COMMAND_RANGE(32931, 32932, &CKVXView::OnBackgroundColor)
ON_COMMAND(32933, &CKVXView::OnVoiceColors)
ON_COMMAND(32944, &CKVXView::OnHiddenSymbolColor)
ON_COMMAND(32815, &CKVXView::OnImageInfo)
ON_UPDATE_COMMAND_UI(32815, &CKVXView::OnUpdateImageInfo)
ON_COMMAND(32839, &CKVXView::OnDoNothing)
ON_UPDATE_COMMAND_UI(32839, &CKVXView::OnUpdateVoiceLine)
ON_COMMAND(32892, &CKVXView::OnDoNothing)
ON_UPDATE_COMMAND_UI(32892, &CKVXView::OnUpdateEditCopy)
ON_COMMAND_RANGE(210, 213, &CKVXView::OnOptionValue)
ON_UPDATE_COMMAND_UI_RANGE(210, 213, &CKVXView::OnUpdateOptionValue)
// -- end of mouse, keys and clipboard ----------------------------------------------------------------------------

// -- Painting and window set-up ----------------------------------------------------------------------------------
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_VSCROLL()

// -- Scrolling, zoom, controllers, Zoom Window (kvx_view_scroll.cpp) ---------------------------------------------
ON_MESSAGE(WM_ZOOM_ERASE, &CKVXView::OnZoomQuery)
ON_MESSAGE(WM_ZOOM_PAINT, &CKVXView::OnZoomPaint)
ON_COMMAND_RANGE(ID_SCROLL_NOT_ACTIVE, ID_SCROLL_HORIZONTAL, &CKVXView::OnScrollMode)
ON_UPDATE_COMMAND_UI_RANGE(ID_SCROLL_NOT_ACTIVE, ID_SCROLL_HORIZONTAL, &CKVXView::OnUpdateScrollMode)
ON_COMMAND_RANGE(ID_ZOOM_FIRST, ID_ZOOM_LAST, &CKVXView::OnZoom)
ON_UPDATE_COMMAND_UI_RANGE(ID_ZOOM_FIRST, ID_ZOOM_LAST, &CKVXView::OnUpdateZoom)
ON_COMMAND_RANGE(ID_ZOOMWND_HIDE, ID_ZOOMWND_LAST, &CKVXView::OnZoomWindow)
ON_UPDATE_COMMAND_UI_RANGE(ID_ZOOMWND_HIDE, ID_ZOOMWND_LAST, &CKVXView::OnUpdateZoomWindow)
ON_COMMAND_RANGE(ID_CONTROLLER_DISPLAY_FIRST, ID_CONTROLLER_DISPLAY_LAST, &CKVXView::OnControllerDisplay)
ON_UPDATE_COMMAND_UI_RANGE(ID_CONTROLLER_DISPLAY_FIRST, ID_CONTROLLER_DISPLAY_LAST,
                           &CKVXView::OnUpdateControllerDisplay)
ON_COMMAND_RANGE(ID_CONTROLLER_VELOCITY, ID_CONTROLLER_TEMPO, &CKVXView::OnControllerKind)
ON_UPDATE_COMMAND_UI_RANGE(ID_CONTROLLER_VELOCITY, ID_CONTROLLER_TEMPO, &CKVXView::OnUpdateControllerKind)
ON_COMMAND_RANGE(ID_CONTROLLER_HIGHER, ID_CONTROLLER_LOWER, &CKVXView::OnControllerHeight)
ON_UPDATE_COMMAND_UI_RANGE(ID_CONTROLLER_HIGHER, ID_CONTROLLER_LOWER, &CKVXView::OnUpdateControllerHeight)
ON_COMMAND(ID_CONTROLLER_REBUILD, &CKVXView::OnControllerRebuild)
ON_UPDATE_COMMAND_UI(ID_CONTROLLER_REBUILD, &CKVXView::OnUpdateControllerRebuild)
ON_COMMAND(ID_CONTROLLER_DUMP, &CKVXView::OnControllerDump)
ON_COMMAND(ID_ASSOCIATE_IMAGES, &CKVXView::OnAssociateImageFiles)
ON_COMMAND_RANGE(kNoCommandFirst, kNoCommandLast, &CKVXView::OnNoCommand)

END_MESSAGE_MAP()

// -- Creation ------------------------------------------------------------------------------------------------------

CKVXView::CKVXView() {
  // The stored index comes from the settings file: one outside the table falls back to its nearest end.
  m_nZoomIndex = std::clamp<int>(g_ImageViewSettings[1], 0, kZoomCount - 1);
  // The ratio is percent over 100, so a table entry of 50 becomes 50/100. The lower bound of 1
  // keeps the numerator from being zero, which Unscale could not divide by.
  m_zoom = CZoomRatio(std::max(1, g_anZoomPercent[m_nZoomIndex]), 100);
  // The Zoom Window is one global object shared by the views; whichever view comes first creates
  // its window.
  if (!g_ZoomWnd.IsWindow()) g_ZoomWnd.CreateZoomWnd();
}

// GDI does not delete a bitmap that is still selected into a DC, so the DC gets its first bitmap
// back and goes away before m_pMemBitmap is deleted.
CKVXView::~CKVXView() {
  if (m_pMemDC) {
    if (m_pOldBitmap) m_pMemDC->SelectObject(m_pOldBitmap);
    delete m_pMemDC;
  }
  delete m_pMemBitmap;
}

CKVXDoc* CKVXView::GetDoc() const { return dynamic_cast<CKVXDoc*>(GetDocument()); }

CKVXScore* CKVXView::GetScore() const {
  CKVXDoc* doc = GetDoc();
  return doc ? doc->m_pScore : nullptr;
}

// Returns this view itself, never null, when there is no other pane; callers test for "sibling ==
// this". The image pane looks for its partner in the lower row, the score pane in the upper one,
// where an unsplit view finds itself.
CKVXView* CKVXView::GetSiblingView() const {
  auto* split = dynamic_cast<CSplitterWnd*>(GetParent());
  if (!split) return const_cast<CKVXView*>(this);
  CWnd* pane = IsImagePane() ? split->GetPane(1, 0) : split->GetPane(0, 0);
  auto* view = dynamic_cast<CKVXView*>(pane);
  return view ? view : const_cast<CKVXView*>(this);
}

// -- The conversion chain ------------------------------------------------------------------------------------------

CPoint CKVXView::ClientToDevice(CPoint client) {
  // DPtoLP adds the scroll position that OnPrepareDC put into the DC: with the view scrolled down
  // by 300, client y 20 becomes 320. The extra offset is not part of the DC's mapping and has to
  // be added by hand.
  CClientDC dc(this);
  OnPrepareDC(&dc);
  dc.DPtoLP(&client);
  const POINT extra = GetExtraScrollOffset();
  return CPoint(client.x + extra.x, client.y + extra.y);
}

// Turns a position in the document into one relative to the page's corner. In the strip modes this
// is not a mere query: the walk leaves the row on the page that was hit. Page mode has a single
// page with its corner at the origin, so the offset stays zero.
BOOL CKVXView::DeviceToPageDevice(CPoint device, CPoint* pageDevice, CPoint* pOffset) {
  CPoint offset(0, 0);
  BOOL found = TRUE;
  if (m_nScrollMode != SCROLLMODE_PAGE) {
    int pos = 0, extent = 0, cross = 0, size = 0;
    found = FirstPageAt(device.x, device.y, &pos, &extent, &cross, &size);
    if (found) {
      offset = PageCorner(pos, cross);
    } else if (pos > 0) {
      // Beyond the last band: the walk stopped on the last page with pos at its band's end, which is where the
      // point is taken to lie along the strip.
      const int lastPos = pos - extent;
      // With a last band from 900 to 1200 the walk ends with pos 1200 and extent 300; lastPos is
      // then 900 and the point is moved to 1199, the band's last pixel.
      offset = PageCorner(lastPos, cross);
      if (m_nScrollMode == SCROLLMODE_VERTICAL)
        device.y = lastPos + extent - 1;
      else
        device.x = lastPos + extent - 1;
      // A point past the end counts as a hit on the last page. FALSE is left for the case where
      // not even a first page could be selected, since pos is then still 0.
      found = TRUE;
    }
  }
  if (pageDevice) *pageDevice = CPoint(device.x - offset.x, device.y - offset.y);
  if (pOffset) *pOffset = offset;
  return found;
}

POINT CKVXView::ClampPagePoint(int x, int y, int width, int height) const {
  // A page without a format has no point to clamp to: its only point is the origin.
  if (width <= 0 || height <= 0) return POINT{0, 0};
  // Unscaling comes first because the limits are in page units. On a page 1000 wide shown at 50%,
  // device x 600 unscales to 1200 and is held at 999.
  return POINT{std::clamp(m_zoom.Unscale(x), 0, width - 1), std::clamp(m_zoom.Unscale(y), 0, height - 1)};
}

// The whole chain from mouse position to page point. The result of DeviceToPageDevice may be
// ignored, because the last step clamps to a valid point in any case and gives the origin when
// there is no page size.
POINT CKVXView::ClientToPagePoint(CPoint client, CPoint* pOffset, CPoint* pDevice) {
  const CPoint device = ClientToDevice(client);
  if (pDevice) *pDevice = device;
  CPoint onPage;
  DeviceToPageDevice(device, &onPage, pOffset);
  // Must follow DeviceToPageDevice: in a strip the walk has just put the row on the page that was
  // hit, and it is that page's size the point is clamped to.
  const CSize size = GetPageSize();
  return ClampPagePoint(onPage.x, onPage.y, size.cx, size.cy);
}

// Unscaled size of the page the row stands on at this moment, or 0 by 0 without a score or format.
// Callers treat zero as "no page".
CSize CKVXView::GetPageSize() const {
  CKVXScore* score = GetScore();
  const ST_PAGE* format = score ? GetEffectivePageFormat(score->Current(), m_nRow) : nullptr;
  return format ? CSize(format->nWidth, format->nHeight) : CSize(0, 0);
}

// -- The page walk of the strip modes ------------------------------------------------------------------------------

namespace {

// Moves the row to the next page, across score parts; FALSE (the row where it was) when there is none.
BOOL SelectNextPageOfStrip(ScoreRoot* root, int row) {
  if (SelectPage(root, row, SELECT_NEXT)) return TRUE;
  const int parts = static_cast<int>(LOWORD(GetScorePartCount(root)));
  // When the current part has no further page, the later parts are tried in order. A part whose
  // first page cannot be selected is passed over, so an empty part does not end the strip.
  for (int part = static_cast<int>(LOWORD(GetScorePartIndex(root, row))) + 1; part < parts; ++part)
    if (SelectScorePart(root, row, part) && SelectPage(root, row, 0)) return TRUE;
  return FALSE;
}

}  // namespace

// Walks from the very first page and leaves the row on the page it stops at. With x equal to -1, y
// is a number of pages to step over; otherwise the coordinate along the strip is searched. With
// bands of 300, y 650 passes the bands at 0 and 300 and stops at pos 600, the third page. A
// coordinate before the strip stops at the first page.
BOOL CKVXView::FirstPageAt(int x, int y, int* pPos, int* pExtent, int* pCross, int* pSize) {
  CKVXScore* score = GetScore();
  if (!score || !pPos || !pExtent || !pCross) return FALSE;
  ScoreRoot* root = score->Current();
  // On this failure the outputs are left untouched, so callers set them to 0 beforehand to tell
  // "no pages" from "past the end".
  if (!SelectScorePart(root, m_nRow, 0) || !SelectPage(root, m_nRow, 0)) return FALSE;
  *pPos = 0;
  ComputePageValues(pExtent, pCross, pSize);
  for (int count = 0;; ++count) {
    bool advance;
    if (x == -1)
      advance = count < y;
    else if (m_nScrollMode == SCROLLMODE_VERTICAL)
      advance = y >= *pPos + *pExtent;
    else
      advance = x >= *pPos + *pExtent;
    if (!advance) return TRUE;
    // When the pages run out, pos holds the end of the last band while extent and cross still
    // describe the last page; DeviceToPageDevice builds on exactly that.
    if (!NextPage(pPos, pExtent, pCross, pSize)) return FALSE;
  }
}

// Steps the row one page on. The position advances before the selection is tried, so it has moved
// to the end of the band even when FALSE is returned. pSize is optional, the other pointers are
// not.
BOOL CKVXView::NextPage(int* pPos, int* pExtent, int* pCross, int* pSize) {
  CKVXScore* score = GetScore();
  if (!score || !pPos || !pExtent || !pCross) return FALSE;
  *pPos += *pExtent;
  if (!SelectNextPageOfStrip(score->Current(), m_nRow)) return FALSE;
  ComputePageValues(pExtent, pCross, pSize);
  return TRUE;
}

// Measures the row's current page in device pixels: extent is the band's length along the strip
// including the gap, cross the margin beside the page, size the page across the strip. It does not
// test the score for null, because its callers have done so.
void CKVXView::ComputePageValues(int* pExtent, int* pCross, int* pSize) {
  CKVXScore* score = GetScore();
  ScoreRoot* root = score->Current();
  const ST_PAGE* format = GetEffectivePageFormat(root, m_nRow);
  const int w = format ? format->nWidth : 0, h = format ? format->nHeight : 0;
  const SIZE e = GetDeviceExtent();
  POINT scaled;
  // The gap is added before scaling and so grows and shrinks with the zoom, while the border is
  // subtracted in plain pixels. Across the strip the page is centred: an extent of 1000, a page of
  // 600 and a border of 2 give a margin of 198, and a page too large for the extent gets 0.
  if (m_nScrollMode == SCROLLMODE_HORIZONTAL) {
    m_zoom.ScalePoint(&scaled, w + m_nPageGap, h);
    *pExtent = scaled.x;
    *pCross = std::max(0, (e.cy - scaled.y) / 2 - m_nPageBorder);
    if (pSize) *pSize = scaled.y;
  } else {
    m_zoom.ScalePoint(&scaled, w, h + m_nPageGap);
    *pExtent = scaled.y;
    *pCross = std::max(0, (e.cx - scaled.x) / 2 - m_nPageBorder);
    if (pSize) *pSize = scaled.x;
  }
}

// The gap is shared out, half before the page and half after it. With a gap of 10 at 200%, a band
// at 500 has its page corner at 510.
CPoint CKVXView::PageCorner(int pos, int cross) const {
  const int g2 = m_zoom.Scale(m_nPageGap / 2);
  return m_nScrollMode == SCROLLMODE_HORIZONTAL ? CPoint(pos + g2, cross) : CPoint(cross, pos + g2);
}

// -- Settings and small helpers ------------------------------------------------------------------------------------

namespace {

// The settings block holds the colours as consecutive 32-bit values, so slot 2 lies 8 bytes after
// the first one.
COLORREF ViewColourSlot(int slot) {
  return LoadLE32(g_KVXViewSettings + view_settings::kColourSlots + 4 * static_cast<std::size_t>(slot));
}

// The filled (2) and line (3) views of the graphical controllers.
bool ControllerViewShown() {
  const int display = GetControllerDisplay();
  return display == 2 || display == 3;
}

// While a recognition, import or conversion builds the document, the views show nothing of it.
bool DocumentBeingBuilt() { return (theApp.m_nAppFlags & APPFLAG_START_MASK) != 0; }

constexpr DWORD ZOOMWND_FOLLOW_MOUSE = 0x10000;
constexpr DWORD TOOLMODE_BAND_SHOWN = 0x200;
// The mask is tested as a whole, so either bit alone is enough to have the texts measured in
// OnInitialUpdate.
constexpr BYTE PARTFLAG_MEASURE_TEXTS = 0x01 | 0x08;
constexpr UINT kFirstNoteCommand = 16403;
constexpr int kSplitRowHeight = 64;

void ShiftRect(RECT& r, int dx, int dy) { r.left += dx, r.right += dx, r.top += dy, r.bottom += dy; }

CRect Shifted(const RECT& r, POINT by) {
  CRect out(r);
  out.OffsetRect(by.x, by.y);
  return out;
}

}  // namespace

// The order of the slots in the settings does not follow the order of these functions: paper is 0,
// page 1 and ink 2.
COLORREF CKVXView::PageColour() { return ViewColourSlot(1); }
COLORREF CKVXView::ImagePaperColour() { return ViewColourSlot(0); }
COLORREF CKVXView::ImageInkColour() { return ViewColourSlot(2); }

// -- Initial update, activation and update hints -------------------------------------------------------------------

void CKVXView::OnInitialUpdate() {
  // Paired with RemoveClient in OnDestroy, which uses the count to notice when the last view has
  // gone.
  g_ZoomWnd.AddClient(m_hWnd);
  CKVXDoc* doc = GetDoc();
  CKVXScore* score = GetScore();
  CKVXView* sibling = GetSiblingView();
  // A view that is alone takes its row from the document; one that has a partner copies its state
  // in the other branch. The row is therefore settled before SplitRow, so that a new pane finds a
  // valid one to copy.
  if (sibling == this) {
    if (doc) {
      m_nRow = doc->GetViewRow(this);
      doc->CountViews(nullptr);
    }
    // Row 0 is the row the others are brought into line with; for a view on row 0 there would be
    // nothing to copy.
    if (score && m_nRow) score->CopyCursorPosition(m_nRow, 0, LEVEL_STAVE);
    if (auto* split = dynamic_cast<CSplitterWnd*>(GetParent())) split->SplitRow(kSplitRowHeight);
    if (score) {
      score->m_pView = this;
      const BYTE* part = RowScorePart(score->Current(), 0);
      if (part && (part[spb::kFlags] & PARTFLAG_MEASURE_TEXTS)) score->MeasureAllTexts();
    }
  } else {
    // Both panes must agree on row, zoom and scroll mode, because they show the same page and
    // later exchange device scroll positions directly.
    m_zoom = sibling->m_zoom;
    m_nZoomIndex = sibling->m_nZoomIndex;
    m_nRow = sibling->m_nRow;
    m_nScrollMode = sibling->m_nScrollMode;
  }
  // Only an empty palette gets a default, so opening a further view does not replace the symbol
  // that is already chosen.
  if (g_EditToolState.GetCheckedSymbol() == 0) g_EditToolState.SelectPaletteCommand(kFirstNoteCommand);
  g_EditToolState.RefreshCursor();
  // Comes last because the base class calls OnUpdate from here, and the full update that follows
  // already needs the row, zoom and scroll mode set above.
  CScrollView::OnInitialUpdate();
}

void CKVXView::OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) {
  if (activate) {
    ShowRowPanes(true);
    if (CKVXScore* score = GetScore())
      score->m_nScorePart = static_cast<int>(LOWORD(GetScorePartIndex(score->Current(), m_nRow)));
    theApp.ApplyBarLayout(DOCKIND_SCORE);
  }
  CScrollView::OnActivateView(activate, activateView, deactiveView);
}

// The low word of the hint selects the case; the high word refines it for HINT_VIEW_ROWS. A hint
// of 0 or an unknown one ends in a full update.
void CKVXView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  CKVXScore* score = GetScore();
  // No sizes are computed from a document that is still being built; the view merely repaints, and
  // OnDraw then fills it with the workspace colour.
  if (DocumentBeingBuilt()) {
    if ((theApp.m_nAppFlags & APPFLAG_VIEW_UPDATE_MODE) && score && m_nRow)
      score->CopyCursorPosition(m_nRow, 0, LEVEL_PAGE);
    Invalidate(TRUE);
    return;
  }
  switch (LOWORD(static_cast<DWORD>(hint))) {
    case HINT_REPAINT: {
      if (IsImagePane()) return;
      if (g_ZoomWnd.m_dwFlags & ZOOMWND_FOLLOW_MOUSE) g_ZoomWnd.m_dwFlags |= ZOOMWND_SKIP_REFRESH;
      // Sends the next page-mode paint through the bitmap and keeps OnEraseBkgnd from filling the
      // page first, so a small change does not flicker. DrawScorePage clears the flag once the
      // picture has been copied.
      m_dwViewFlags |= VIEWFLAG_OFFSCREEN;
      const auto* area = dynamic_cast<const CPageAreaHint*>(hintObject);
      if (area && !CRect(area->rcArea).IsRectEmpty()) {
        // The area arrives in unscaled page units and InvalidateRect wants client pixels, so it is
        // zoomed first and then moved by the scroll position. At 50%, a left edge of 100 becomes
        // 50 before scrolling is taken off. An absent or empty area repaints the whole view.
        RECT r = area->rcArea;
        if (!m_zoom.IsOneToOne()) m_zoom.ScaleRect(&r);
        CClientDC dc(this);
        OnPrepareDC(&dc);
        dc.LPtoDP(&r);
        InvalidateRect(&r, area->bErase);
      } else {
        Invalidate(TRUE);
      }
      return;
    }
    case HINT_VIEW_ROWS: {
      // Here the hint object is an answer sheet: the views write themselves into it as the update
      // passes through them. For the image query the first image pane wins, since a filled entry
      // is left alone.
      auto* table = dynamic_cast<CViewRowTable*>(hintObject);
      if (!table) return;
      if (HIWORD(static_cast<DWORD>(hint)) == HINT_IMAGE_QUERY) {
        if (!table->image && IsImagePane()) table->image = &m_aPageImage[0];
        return;
      }
      // The table has a slot for rows 0 to 2 only, so any other row must not be written.
      if (m_nRow >= 0 && m_nRow < 3) table->slots[m_nRow] = this;
      return;
    }
    default:
      FullUpdate(dynamic_cast<const CPageAreaHint*>(hintObject));
  }
}

// Runs in a fixed order: put the row on its page, compute the document size, set the scroll sizes,
// bring the other pane along and finally write the status texts. The sizes up to ScrollExtent are
// in page units, the scroll positions in device pixels.
void CKVXView::FullUpdate(const CPageAreaHint* hint) {
  CKVXDoc* doc = GetDoc();
  CKVXScore* score = GetScore();
  if (!doc || !score) return;
  ScoreRoot* root = score->Current();
  score->CopyCursorPosition(m_nRow, 0, LEVEL_PAGE);
  const CSize page = GetPageSize();
  m_nDocWidth = page.cx;
  m_nDocHeight = page.cy;
  if (m_nScrollMode != SCROLLMODE_PAGE) {
    // Adding up the strip drags the row through every page, so its part and page are noted here
    // and selected again after the loop.
    const int formerPart = static_cast<int>(LOWORD(GetScorePartIndex(root, m_nRow)));
    const int formerPage = static_cast<int>(LOWORD(GetPageIndex(root, m_nRow)));
    // The sum is 64 bits wide and cut to INT_MAX below, so a very long score cannot wrap to a
    // negative length. Three pages of 1000 with a gap of 20 give 3060.
    long long sum = 0;
    int largest = 0;
    const int parts = static_cast<int>(LOWORD(GetScorePartCount(root)));
    for (int part = 0; part < parts; ++part) {
      if (!SelectScorePart(root, m_nRow, part)) continue;
      while (SelectPage(root, m_nRow, SELECT_NEXT)) {
        const ST_PAGE* f = GetEffectivePageFormat(root, m_nRow);
        const int w = f ? f->nWidth : 0, h = f ? f->nHeight : 0;
        if (m_nScrollMode == SCROLLMODE_VERTICAL) {
          sum += h + m_nPageGap;
          largest = std::max(largest, w);
        } else {
          sum += w + m_nPageGap;
          largest = std::max(largest, h);
        }
      }
    }
    SelectScorePart(root, m_nRow, formerPart);
    SelectPage(root, m_nRow, formerPage);
    // The border is a pixel measure while the document size is in page units, so it is unscaled
    // before being added.
    const int across = m_zoom.Unscale(m_nPageBorder) + largest;
    const int along = static_cast<int>(std::min<long long>(sum, INT_MAX));
    m_nDocWidth = m_nScrollMode == SCROLLMODE_VERTICAL ? across : along;
    m_nDocHeight = m_nScrollMode == SCROLLMODE_VERTICAL ? along : across;
  }
  const CSize extent = ScrollExtent();
  // The first full update sets the scroll sizes. A pane sized before its first update (the image pane made by a
  // split) has its map mode set with an empty range, which counts as not set.
  const CSize range = GetTotalSize();
  if (!IsMapModeSet() || range.cx == 0 || range.cy == 0) SetScrollSizesInUnits(extent.cx, extent.cy);
  // Both values must be read before the new scroll sizes are set, as KeepPointAfterResize needs
  // the old state to keep the same spot in view.
  const SIZE oldExtent = GetDeviceExtent();
  const POINT oldPos = GetDeviceScrollPos();
  // LoadPageImage refuses to work without this flag, so it has to be set before the image pane's
  // branch below.
  if (doc->GetPageImagePath(m_nRow)) m_dwViewFlags |= VIEWFLAG_HAS_IMAGE;
  CKVXView* sibling = GetSiblingView();
  CRect client;
  GetClientRect(&client);
  if (IsImagePane()) {
    // Page mode keeps its single image in slot 0. In the strip modes DrawBandImage fetches the
    // images as bands come into view, so nothing is loaded here.
    if (m_nScrollMode == SCROLLMODE_PAGE) {
      LoadPageImage(&m_aPageImage[0]);
      Invalidate(TRUE);
    }
    if (sibling != this) {
      sibling->SetScrollSizesInUnits(extent.cx, extent.cy);
      if (sibling->HasScrollBar(SB_VERT)) {
        const POINT pos = GetDeviceScrollPos();
        sibling->ScrollToDevice(pos.x, pos.y);
      }
      // The zero width and height make OnSize lay out the buttons again without touching the
      // scroll sizes just set. It is posted, so it runs after this update has finished.
      sibling->PostMessage(WM_SIZE, SIZE_RESTORED, 0);
    }
  } else {
    // With two panes, drawing is held back until both have their new size and position, so they
    // never show different places in between. Switching redraw on again paints nothing by itself,
    // hence the two Invalidate calls.
    const bool two = m_nPaneCount == 2 && sibling != this;
    if (two) {
      SetRedraw(FALSE);
      sibling->SetRedraw(FALSE);
    }
    SetScrollSizesInUnits(extent.cx, extent.cy);
    KeepPointAfterResize(client.Width(), client.Height(), oldExtent.cx, oldExtent.cy, oldPos.x, oldPos.y, hint);
    if (two) {
      sibling->SetScrollSizesInUnits(extent.cx, extent.cy);
      if (sibling->HasScrollBar(SB_VERT)) {
        const POINT pos = GetDeviceScrollPos();
        sibling->ScrollToDevice(pos.x, pos.y);
      }
      SetRedraw(TRUE);
      sibling->SetRedraw(TRUE);
      Invalidate(TRUE);
      sibling->Invalidate(TRUE);
    }
    m_ctx.Init(score, 0, &m_zoom);
    score->m_nScorePart = static_cast<int>(LOWORD(GetScorePartIndex(root, m_nRow)));
  }
  if (g_ZoomWnd.IsWindow() && g_ZoomWnd.IsWindowVisible()) g_ZoomWnd.Refresh(nullptr, g_ZoomWnd.m_nTrackValue, TRUE);
  // The page index counts from 0, the status bar from 1.
  ShowPagePane(static_cast<int>(LOWORD(GetPageIndex(root, m_nRow))) + 1,
               static_cast<int>(LOWORD(GetPageCount(root, m_nRow))));
  ShowSizePane(page.cx, page.cy);
  ShowZoomPane(m_zoom.nNum);
}

// -- Painting ------------------------------------------------------------------------------------------------------

void CKVXView::OnPaint() {
  CRect update;
  // Must be read before the CPaintDC exists, because BeginPaint validates the update region and
  // would leave nothing to ask for.
  GetUpdateRect(&update, FALSE);
  m_rcPaint = update;
  if (!IsImagePane() && m_nScrollMode != SCROLLMODE_PAGE && ControllerViewShown()) {
    // The controller views span the whole client: every paint draws all of it.
    Invalidate(FALSE);
    GetClientRect(&m_rcPaint);
  }
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  // From here on m_rcPaint is in the DC's scrolled coordinates instead of client pixels.
  dc.DPtoLP(&m_rcPaint);
  if (!IsImagePane()) {
    const CSize range = GetTotalSize();
    // The score pane draws nothing beyond the document: with a range 800 wide, a paint reaching to
    // 1200 is cut at 800. OnEraseBkgnd has already filled the remainder.
    CRect paint(m_rcPaint);
    paint.IntersectRect(paint, CRect(0, 0, range.cx, range.cy));
    m_rcPaint = paint;
  }
  if (!CRect(m_rcPaint).IsRectEmpty()) OnDraw(&dc);
}

BOOL CKVXView::OnEraseBkgnd(CDC* dc) {
  if (IsImagePane()) {
    // With an image loaded, nothing is erased, so the pane does not flash before the image is
    // painted over the old picture.
    if (m_aPageImage[0].IsValid()) return TRUE;
    return static_cast<BOOL>(Default());
  }
  // m_rcPaint is still in client pixels here: the paint DC erases before OnPaint converts it.
  const CPoint p = GetScrollPosition();
  const CSize range = GetTotalSize();
  // The document's place in client pixels: scrolled down by 300, a range 1000 high runs from -300
  // to 700.
  const CRect document(-p.x, -p.y, range.cx - p.x, range.cy - p.y);
  // Only a page drawn straight to the window needs its ground laid here. The bitmap and strip
  // paths bring their own background, and filling first would show as flicker.
  if (m_nScrollMode == SCROLLMODE_PAGE && !(m_dwViewFlags & VIEWFLAG_OFFSCREEN)) {
    CRect r;
    if (r.IntersectRect(document, m_rcPaint)) dc->FillSolidRect(r, PageColour());
  }
  FillOutsideRect(dc, GetSysColorBrush(COLOR_APPWORKSPACE));
  return TRUE;
}

void CKVXView::OnDraw(CDC* dc) {
  if (DocumentBeingBuilt()) {
    dc->FillSolidRect(m_rcPaint, GetSysColor(COLOR_APPWORKSPACE));
    return;
  }
  if (IsImagePane())
    DrawImagePane(dc);
  else
    DrawScorePage(dc);
}

// Hands out a DC with a bitmap of exactly the asked size, keeping both between paints and
// replacing the bitmap only when the size changes. The view owns them; callers must not delete the
// result and must be ready for null.
CDC* CKVXView::GetMemDC(CDC* screen, int cx, int cy) {
  if (!m_pMemDC) {
    auto* mem = new CDC;
    if (!mem->CreateCompatibleDC(screen)) {
      delete mem;
      return nullptr;
    }
    m_pMemDC = mem;
  }
  if (!m_pMemBitmap || m_cxMem != cx || m_cyMem != cy) {
    // The platform refuses bitmaps beyond its limit: the paint then stops without drawing.
    auto* bitmap = new CBitmap;
    if (!bitmap->CreateCompatibleBitmap(screen, cx, cy)) {
      delete bitmap;
      return nullptr;
    }
    // Selecting the new bitmap releases the old one, which is why the old one can be deleted only
    // afterwards. If creation failed above, the former bitmap stays selected and usable.
    CBitmap* previous = m_pMemDC->SelectObject(bitmap);
    // The first bitmap pushed out is the one the DC was born with. It is kept for the destructor
    // and must not be overwritten by later exchanges.
    if (!m_pOldBitmap) m_pOldBitmap = previous;
    delete m_pMemBitmap;
    m_pMemBitmap = bitmap;
    m_cxMem = cx;
    m_cyMem = cy;
  }
  return m_pMemDC;
}

void CKVXView::DrawScorePage(CDC* dc) {
  CKVXScore* score = GetScore();
  if (!score) return;
  score->m_editor.UpdateCaret(dc, FALSE, &m_zoom);
  const POINT o = GetExtraScrollOffset();
  // Undone by the opposite shift after drawing. There must be no return between the two, or
  // m_rcPaint would stay displaced.
  ShiftRect(m_rcPaint, o.x, o.y);
  const bool band = (g_EditToolState.m_dwMode & TOOLMODE_BAND_SHOWN) && !CRect(m_tracker.rc).IsRectEmpty();
  if (m_nScrollMode == SCROLLMODE_VERTICAL) {
    DrawVerticalStrip(dc);
  } else if (m_nScrollMode == SCROLLMODE_HORIZONTAL) {
    // Page mode goes through the bitmap when a repaint asked for it, when a scroll unit is more
    // than one pixel, or when the controller views are shown; otherwise it draws directly.
    DrawHorizontalStrip(dc);
  } else if ((m_dwViewFlags & VIEWFLAG_OFFSCREEN) || m_nHorzUnit != 1 || m_nVertUnit != 1 || ControllerViewShown()) {
    CRect client;
    // The Zoom Window can pass its own DC, and the bitmap must then match that window's client
    // area and not this view's.
    CWnd* target = g_ZoomWnd.IsZoomDC(dc) ? static_cast<CWnd*>(&g_ZoomWnd) : this;
    target->GetClientRect(&client);
    dc->DPtoLP(&client);
    // The bitmap holds the client area in the same device pixels as m_rcPaint, so the copy below reads
    // inside it whatever the extra offset.
    client.OffsetRect(o.x, o.y);
    if (CDC* mem = GetMemDC(dc, client.Width(), client.Height())) {
      // Lets the score draw with its usual coordinates: if client.left is 200, x 200 falls on the
      // bitmap's pixel 0.
      mem->SetViewportOrg(-client.left, -client.top);
      mem->FillSolidRect(m_rcPaint, PageColour());
      CKVXScore::DrawLedgerGhosts(nullptr, nullptr, nullptr, 0, 0);
      score->DrawPage(m_nRow, mem, &m_zoom, FALSE);
      if (band) DrawBandXor(m_tracker.rc, mem, &m_rcPaint);
      const CRect paint(m_rcPaint);
      dc->BitBlt(paint.left - o.x, paint.top - o.y, paint.Width(), paint.Height(), mem, paint.left, paint.top, SRCCOPY);
      // Cleared only after a successful copy, so a paint that got no bitmap leaves the request
      // standing for the next one.
      m_dwViewFlags &= ~VIEWFLAG_OFFSCREEN;
    }
  } else {
    CKVXScore::DrawLedgerGhosts(nullptr, nullptr, nullptr, 0, 0);
    score->DrawPage(m_nRow, dc, &m_zoom, FALSE);
    if (band) DrawBandXor(m_tracker.rc, dc, &m_rcPaint);
  }
  ShiftRect(m_rcPaint, -o.x, -o.y);
  CFrameWnd* frame = GetParentFrame() ? dynamic_cast<CFrameWnd*>(GetParentFrame()) : nullptr;
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  // The status bar belongs to the active view; without this test, repainting a window in the
  // background would overwrite its page number and size.
  if (frame && main && main->GetActiveFrame() == frame && frame->GetActiveView() == this) {
    ShowPagePane(static_cast<int>(LOWORD(GetPageIndex(score->Current(), m_nRow))) + 1,
                 static_cast<int>(LOWORD(GetPageCount(score->Current(), m_nRow))));
    const CSize page = GetPageSize();
    ShowSizePane(page.cx, page.cy);
  }
  if (score->m_editor.IsEditing()) score->m_editor.UpdateCaret(dc, TRUE, &m_zoom);
}

// Both directions share one routine, which reads the direction from m_nScrollMode. The argument
// only chooses between score and images.
void CKVXView::DrawVerticalStrip(CDC* dc) { DrawStrip(dc, false); }
void CKVXView::DrawHorizontalStrip(CDC* dc) { DrawStrip(dc, false); }

void CKVXView::DrawStrip(CDC* dc, bool bImages) {
  CKVXScore* score = GetScore();
  if (!score) return;
  // The page walk below moves the row, so its state is captured before the first step.
  CScoreCursorState saved(score, m_nRow, FALSE);
  const POINT o = GetExtraScrollOffset();
  const bool vertical = m_nScrollMode == SCROLLMODE_VERTICAL;
  const CRect paint(m_rcPaint);  // device pixels of the strip
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  int pos = 0, extent = 0, cross = 0, size = 0;
  // Fails when the paint area begins behind the last page or there is no page at all; either way
  // there is only workspace to show.
  if (!FirstPageAt(paint.left, paint.top, &pos, &extent, &cross, &size)) {
    dc->FillSolidRect(Shifted(paint, POINT{-o.x, -o.y}), workspace);
    return;
  }
  // One bitmap for this paint, as large as the paint area: the client at most for a paint of the window, larger
  // only when a caller (Copy) paints an area of its own. When the platform refuses it the paint stops.
  CDC mem;
  CBitmap bitmap;
  if (!mem.CreateCompatibleDC(dc) || !bitmap.CreateCompatibleBitmap(dc, paint.Width(), paint.Height())) return;
  CBitmap* old = mem.SelectObject(&bitmap);
  const int paintEnd = vertical ? paint.bottom : paint.right;
  int bandEnd = pos;
  bool ranOut = false;
  // Draws band by band until the paint area is covered. For an area from 500 to 1100 and bands of
  // 300, the walk starts at 300 and the pieces drawn are 500 to 600, 600 to 900 and 900 to 1100.
  while (pos < paintEnd) {
    const CPoint corner = PageCorner(pos, cross);
    // The part of this band inside the paint area, device pixels, and the same relative to the page.
    CRect visible =
        vertical ? CRect(paint.left, std::max(paint.top, pos), paint.right, std::min(paint.bottom, pos + extent))
                 : CRect(std::max(paint.left, pos), paint.top, std::min(paint.right, pos + extent), paint.bottom);
    // Relative to the page's corner, so it can be negative or exceed the page where the band
    // includes gap and margin.
    const CRect r = Shifted(visible, POINT{-corner.x, -corner.y});
    const CSize page = GetPageSize();
    // The size from the walk is already scaled but covers only the direction across the strip; the
    // other one is scaled from the page format.
    const int width = vertical ? size : m_zoom.Scale(page.cx);
    const int height = vertical ? m_zoom.Scale(page.cy) : size;
    mem.SetViewportOrg(-r.left, -r.top);
    if (bImages) {
      DrawBandImage(&mem, r, width, height);
    } else {
      DrawBandScore(&mem, r, width, height);
    }
    dc->BitBlt(visible.left - o.x, visible.top - o.y, visible.Width(), visible.Height(), &mem, r.left, r.top, SRCCOPY);
    // Kept because NextPage changes pos and extent, and the end of the last band is needed for the
    // remainder below.
    bandEnd = pos + extent;
    if (!NextPage(&pos, &extent, &cross, &size)) {
      ranOut = true;
      break;
    }
  }
  if (ranOut && bandEnd < paintEnd) {
    const CRect rest = vertical ? CRect(paint.left, bandEnd, paint.right, paint.bottom)
                                : CRect(bandEnd, paint.top, paint.right, paint.bottom);
    dc->FillSolidRect(Shifted(rest, POINT{-o.x, -o.y}), workspace);
  }
  // The bitmap is declared after the DC and so destroyed before it; it must no longer be selected
  // by then.
  mem.SelectObject(old);
  // Drawn once over the finished strip, not per page, because the band may stretch across several
  // pages.
  if (!bImages && (g_EditToolState.m_dwMode & TOOLMODE_BAND_SHOWN) && !CRect(m_tracker.rc).IsRectEmpty()) {
    const CRect clip = Shifted(paint, POINT{-o.x, -o.y});
    DrawBandXor(Shifted(m_tracker.rc, POINT{-o.x, -o.y}), dc, &clip);
  }
}

// Draws one page with its surroundings, in coordinates whose origin is the page's corner. Whatever
// part of r lies outside the page is repainted in the workspace colour: with r.top at -5, the rows
// from -5 to 0. The min and max calls hold these fills inside r when it misses the page
// altogether.
void CKVXView::DrawBandScore(CDC* mem, const CRect& r, int width, int height) {
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  mem->FillSolidRect(r, PageColour());
  if (r.top < 0) mem->FillSolidRect(CRect(r.left, r.top, r.right, std::min<int>(0, r.bottom)), workspace);
  if (r.bottom > height) mem->FillSolidRect(CRect(r.left, std::max<int>(height, r.top), r.right, r.bottom), workspace);
  if (r.right > width) mem->FillSolidRect(CRect(std::max<int>(width, r.left), r.top, r.right, r.bottom), workspace);
  if (r.left < 0) mem->FillSolidRect(CRect(r.left, r.top, std::min<int>(0, r.right), r.bottom), workspace);
  CKVXScore* score = GetScore();
  CKVXScore::DrawLedgerGhosts(nullptr, nullptr, nullptr, 0, 0);
  score->DrawPage(m_nRow, mem, &m_zoom, FALSE);
  const int b = m_nPageBorder;
  // Comes after the page so that nothing of the score covers the outline.
  if (b > 0) {
    mem->MoveTo(0, 0);
    mem->LineTo(width, 0);
    mem->LineTo(width, height);
    mem->LineTo(0, height);
    mem->LineTo(0, 0);
  }
  // A border above 1 adds a shadow to the right and below: with 4, bars 3 pixels thick that start
  // 4 pixels down and 4 pixels in.
  if (b > 1) {
    mem->FillSolidRect(width + 1, b, b - 1, height, RGB(0, 0, 0));
    mem->FillSolidRect(b, height + 1, width, b - 1, RGB(0, 0, 0));
  }
}

// The workspace fill comes first, so a page without a usable image still leaves a clean band. The
// result tells whether an image was drawn.
bool CKVXView::DrawBandImage(CDC* mem, const CRect& r, int width, int height) {
  mem->FillSolidRect(r, GetSysColor(COLOR_APPWORKSPACE));
  CKVXDoc* doc = GetDoc();
  if (!doc || !doc->PageImageExists(m_nRow)) return false;
  bool loaded = false;
  const int i = PageImageEntryForRow(&loaded);
  if (i < 0) return false;
  CImageBitmap& image = m_aPageImage[i];
  if (!image.IsValid()) return false;
  // The image shows at the page's place, no further than the page.
  const int saved = mem->SaveDC();
  mem->IntersectClipRect(0, 0, width, height);
  image.SetDisplayOrigin(static_cast<ImgWindow>(this), 0, 0);
  image.Draw(static_cast<ImgWindow>(this), mem);
  mem->RestoreDC(saved);
  return true;
}

// A small cache of page images, keyed by part and page. Age 0 marks the slot used last and -1 a
// free one. Returns the slot's index, loading the image if no slot has it.
int CKVXView::PageImageEntryForRow(bool* loaded) {
  CKVXScore* score = GetScore();
  ScoreRoot* root = score->Current();
  const int part = static_cast<int>(LOWORD(GetScorePartIndex(root, m_nRow)));
  const int page = static_cast<int>(LOWORD(GetPageIndex(root, m_nRow)));
  if (loaded) *loaded = false;
  for (int i = 0; i < kPageImageCount; ++i) {
    const PageImageSlot& s = m_aPageImageSlot[i];
    if (s.nAge != -1 && s.nScorePart == part && s.nPage == page) {
      TouchPageImage(i);
      return i;
    }
  }
  // A free slot is taken first. With none free the ages run from 0 to kPageImageCount - 1, so the
  // slot with the highest age is the one unused for longest.
  int chosen = -1;
  for (int i = 0; i < kPageImageCount && chosen < 0; ++i)
    if (m_aPageImageSlot[i].nAge == -1) chosen = i;
  for (int i = 0; i < kPageImageCount && chosen < 0; ++i)
    if (m_aPageImageSlot[i].nAge == kPageImageCount - 1) chosen = i;
  if (chosen < 0) return -1;
  CWaitCursor wait;
  // The key is stored before loading and stays whatever the outcome, so the next lookup for this
  // page finds the slot and does not load again.
  m_aPageImageSlot[chosen].nScorePart = part;
  m_aPageImageSlot[chosen].nPage = page;
  const BOOL ok = LoadPageImage(&m_aPageImage[chosen]);
  if (loaded) *loaded = ok != FALSE;
  TouchPageImage(chosen);
  return chosen;
}

// Makes slot i the newest and ages only those that were newer than it, which keeps the ages
// distinct. With ages 0, 1 and 2, touching the third slot gives 1, 2 and 0. A slot that was free
// ages all the slots in use.
void CKVXView::TouchPageImage(int i) {
  if (i < 0 || i >= kPageImageCount) return;
  const int old = m_aPageImageSlot[i].nAge;
  if (old == 0) return;
  for (int j = 0; j < kPageImageCount; ++j) {
    if (j == i || m_aPageImageSlot[j].nAge == -1) continue;
    if (old == -1 || m_aPageImageSlot[j].nAge < old) ++m_aPageImageSlot[j].nAge;
  }
  m_aPageImageSlot[i].nAge = 0;
}

// Forgets which page each slot holds but leaves the bitmaps alone; they are replaced when the
// slots are next filled.
void CKVXView::ResetPageImageAges() {
  for (PageImageSlot& s : m_aPageImageSlot) s.nAge = -1;
}

void CKVXView::DrawImagePane(CDC* dc) {
  const POINT o = GetExtraScrollOffset();
  ShiftRect(m_rcPaint, o.x, o.y);
  CKVXDoc* doc = GetDoc();
  if (!doc || !doc->PageImageExists(m_nRow)) {
    CRect client;
    GetClientRect(&client);
    // The client rectangle is in window pixels, so the scroll origin is taken out for the fill and
    // put back after it.
    const CPoint origin = dc->SetViewportOrg(0, 0);
    // FillSolidRect changes the DC's background colour, hence the saving and restoring.
    const COLORREF background = dc->GetBkColor();
    dc->FillSolidRect(client, GetSysColor(COLOR_APPWORKSPACE));
    dc->SetBkColor(background);
    dc->SetViewportOrg(origin);
  } else if (m_nScrollMode == SCROLLMODE_PAGE) {
    if (m_aPageImage[0].IsValid()) {
      // The page's top-left corner is device (0, 0): logical minus the extra offset.
      m_aPageImage[0].SetDisplayOrigin(static_cast<ImgWindow>(this), -o.x, -o.y);
      m_aPageImage[0].Draw(static_cast<ImgWindow>(this), dc);
    }
  } else {
    CKVXScore* score = GetScore();
    ScoreRoot* root = score ? score->Current() : nullptr;
    // The score pane uses the same row, so its part and page are selected again once the strip has
    // been drawn.
    const int part = root ? static_cast<int>(LOWORD(GetScorePartIndex(root, m_nRow))) : 0;
    const int page = root ? static_cast<int>(LOWORD(GetPageIndex(root, m_nRow))) : 0;
    DrawStrip(dc, true);
    if (root) {
      SelectScorePart(root, m_nRow, part);
      SelectPage(root, m_nRow, page);
    }
  }
  ShiftRect(m_rcPaint, -o.x, -o.y);
}

// Fails without an image or document, and also before FullUpdate has found an image path and set
// VIEWFLAG_HAS_IMAGE.
BOOL CKVXView::LoadPageImage(CImageBitmap* image) {
  CKVXDoc* doc = GetDoc();
  if (!image || !doc || !(m_dwViewFlags & VIEWFLAG_HAS_IMAGE)) return FALSE;
  if (!doc->LoadPageImage(m_nRow, image)) return FALSE;
  return SetupImageDisplay(image, this, m_zoom.nNum);
}

// The display settings are stored per window, so the same image can be prepared for a window other
// than this view, with its own zoom.
BOOL CKVXView::SetupImageDisplay(CImageBitmap* image, CWnd* window, int percent) {
  if (!image || !image->IsValid()) return FALSE;
  const auto w = static_cast<ImgWindow>(window);
  image->SetDisplayStyle(w, 514);
  SetImageDisplayMode(image, w, 1, 90, FALSE);
  image->SetDisplayFlag(w, FALSE);
  image->SetDisplayZoom(w, percent);
  // Only two-colour images take the ink and paper colours from the settings; deeper ones keep
  // their own.
  if (image->GetBitDepth() == 1)
    image->SetDisplayColors(w, static_cast<LONG>(ImageInkColour()), static_cast<LONG>(ImagePaperColour()), 0);
  return TRUE;
}

// Drawing the same outline a second time restores the pixels beneath, so the one routine both
// shows and removes the band. For that reason no pixel may be drawn twice within a call, as it
// would vanish.
void CKVXView::DrawBandXor(const RECT& band, CDC* dc, const RECT* clip) {
  CRect r(band);
  // A band dragged upwards or to the left arrives with its sides swapped.
  r.NormalizeRect();
  if (r.Width() == 0 || r.Height() == 0 || !dc) return;
  const int oldRop = dc->SetROP2(R2_NOTXORPEN);
  // Corners of the outline: the right and bottom sides stand on the last pixel inside the band.
  const int left = r.left, top = r.top, right = r.right - 1, bottom = r.bottom - 1;
  if (!clip) {
    // LineTo leaves out its end point, so each line starts on the corner the previous one omitted
    // and every corner is inverted once.
    dc->MoveTo(left, top);
    dc->LineTo(right, top);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->LineTo(left, top);
  } else {
    // Only the sides inside the clip, each running one pixel past it where it goes on, so that the pieces of
    // separate paints meet without gaps or doubled pixels.
    CRect c(*clip);
    c.InflateRect(1, 1);
    CRect in;
    if (in.IntersectRect(c, r)) {
      auto side = [&](bool inside, int x0, int y0, int x1, int y1) {
        if (!inside) return;
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y1);
      };
      // For a band from 10 to 20 and a clip ending at 15, right is 19 and x1 becomes 15, so the
      // top line covers pixels 10 to 15.
      const int x0 = std::max(left, in.left), x1 = std::min(right, in.right - 1);
      const int y0 = std::max(top, in.top), y1 = std::min(bottom, in.bottom - 1);
      side(top >= in.top && top < in.bottom, x0, top, x1 + 1, top);
      side(bottom >= in.top && bottom < in.bottom && bottom != top, x0, bottom, x1 + 1, bottom);
      // The upright sides leave out the top and bottom rows, because the horizontal sides already
      // drew the corners.
      side(left >= in.left && left < in.right, left, std::max(y0, top + 1), left, std::min(y1, bottom - 1) + 1);
      side(right >= in.left && right < in.right && right != left, right, std::max(y0, top + 1), right,
           std::min(y1, bottom - 1) + 1);
    }
  }
  dc->SetROP2(oldRop);
}

// -- Status texts --------------------------------------------------------------------------------------------------

namespace {

void SetStatusPane(int index, const CString& text) {
  auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
  // Texts are dropped silently while there is no main frame or status bar, so drawing code may
  // call this at any time.
  if (!main || !main->GetStatusBar()->IsWindow()) return;
  main->GetStatusBar()->SetPaneText(index, text, TRUE);
}

}  // namespace

void CKVXView::ShowPagePane(int page, int count) {
  CString text;
  text.Format(IDS_PAGE_PANE, page, count);
  SetStatusPane(kPagePane, text);
}

void CKVXView::ShowPositionPane(int x, int y) {
  CString text;
  text.Format("%d,%d", x, y);
  SetStatusPane(kPositionPane, text);
}

void CKVXView::ShowSizePane(int w, int h) {
  CString text;
  // The multiplication sign of the Windows-1252 code page.
  text.Format("%d\xD7%d", std::abs(w), std::abs(h));
  SetStatusPane(kSizePane, text);
}

void CKVXView::ShowZoomPane(int percent) {
  CString text;
  text.Format("%d%%", percent);
  SetStatusPane(kZoomPane, text);
}

void CKVXView::ShowRowPanes(bool withZoom) {
  CKVXScore* score = GetScore();
  if (!score) return;
  ScoreRoot* root = score->Current();
  ShowPagePane(static_cast<int>(LOWORD(GetPageIndex(root, m_nRow))) + 1,
               static_cast<int>(LOWORD(GetPageCount(root, m_nRow))));
  const CSize page = GetPageSize();
  ShowSizePane(page.cx, page.cy);
  if (withZoom) ShowZoomPane(m_zoom.nNum);
}

// -- Window set-up -------------------------------------------------------------------------------------------------

namespace {

// The position in the table is the button's index throughout the code below, so the order must not
// change. The shown column matches page mode, the state before ShowModeButtons first runs.
struct ButtonDef {
  UINT command;
  UINT bitmap;
  bool shown;
};
// Previous Page, Next Page, true scrolling on/off, Vertical, Horizontal.
constexpr ButtonDef kButtons[CKVXView::kButtonCount] = {{ID_PREVIOUS_PAGE, 211, true},
                                                        {ID_NEXT_PAGE, 212, true},
                                                        {ID_SCROLL_NOT_ACTIVE, 213, true},
                                                        {ID_SCROLL_VERTICAL, 214, false},
                                                        {ID_SCROLL_HORIZONTAL, 215, false}};
constexpr int kButtonSize = 40;

}  // namespace

int CKVXView::OnCreate(LPCREATESTRUCT cs) {
  if (CScrollView::OnCreate(cs) == -1) return -1;
  // The buttons are children of the splitter, so that their commands reach the active view through the frame.
  if (CWnd* parent = GetParent()) {
    for (int i = 0; i < kButtonCount; ++i) {
      const DWORD style = BS_PUSHLIKE | BS_BITMAP | BS_CHECKBOX | WS_CHILD | (kButtons[i].shown ? WS_VISIBLE : 0);
      // A button that cannot be created is skipped and does not stop the view from opening; this
      // is why later code tests IsWindow before using one.
      if (!m_aButton[i].Create("", style, CRect(0, 0, kButtonSize, kButtonSize), parent, kButtons[i].command)) continue;
      if (m_aButtonBitmap[i].LoadBitmap(kButtons[i].bitmap))
        m_aButton[i].SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(&m_aButtonBitmap[i]));
    }
  }
  SetTimer(kBackupTimer, kBackupPeriod);
  return 0;
}

// Takes three squares off the lower end of the vertical scroll bar for the buttons. The bar and
// the buttons are placed in the parent's coordinates.
void CKVXView::LayOutButtons() {
  CScrollBar* bar = GetScrollBarCtrl(SB_VERT);
  CWnd* parent = GetParent();
  if (!bar || !parent) return;
  if (IsImagePane()) {
    for (CButton& b : m_aButton)
      if (b.IsWindow()) b.ShowWindow(SW_HIDE);
    return;
  }
  CRect barRect, viewRect;
  bar->GetWindowRect(&barRect);
  GetWindowRect(&viewRect);
  parent->ScreenToClient(&barRect);
  parent->ScreenToClient(&viewRect);
  // A bar that already ends above the view's bottom has been shortened before; doing it again
  // would shrink it with each call.
  if (barRect.bottom < viewRect.bottom) return;
  const int side = barRect.Width();
  // For a bar 16 wide ending at 500, the new end is 452 and the buttons stand at 452, 468 and 484.
  barRect.bottom -= 3 * side;
  bar->MoveWindow(barRect);
  for (int i = 0; i < kButtonCount; ++i) {
    if (!m_aButton[i].IsWindow()) continue;
    // Five buttons share three places: Vertical and Horizontal lie on top of Previous and Next,
    // and ShowModeButtons shows only one pair at a time.
    const int slot = i < 3 ? i : i - 3;
    m_aButton[i].MoveWindow(barRect.left, barRect.bottom + slot * side, side, side);
  }
  ShowModeButtons();
}

void CKVXView::ShowModeButtons() {
  if (IsImagePane()) return;
  const bool strip = m_nScrollMode != SCROLLMODE_PAGE;
  auto show = [&](int i, bool on) {
    if (m_aButton[i].IsWindow()) m_aButton[i].ShowWindow(on ? SW_SHOW : SW_HIDE);
  };
  show(0, !strip);
  show(1, !strip);
  show(2, true);
  show(3, strip);
  show(4, strip);
  if (m_aButton[2].IsWindow()) m_aButton[2].SetCheck(strip ? 1 : 0);
  if (m_aButton[3].IsWindow()) m_aButton[3].SetCheck(m_nScrollMode == SCROLLMODE_VERTICAL ? 1 : 0);
  if (m_aButton[4].IsWindow()) m_aButton[4].SetCheck(m_nScrollMode == SCROLLMODE_HORIZONTAL ? 1 : 0);
}

void CKVXView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  // Without the scroll bar there is nothing to lay out yet. The test for 0 by 0 further down
  // serves the WM_SIZE messages that the panes post to each other.
  if (!GetScrollBarCtrl(SB_VERT)) return;
  LayOutButtons();
  if (cx != 0 || cy != 0) {
    const CSize extent = ScrollExtent();
    SetScrollSizesInUnits(extent.cx, extent.cy);
  }
}

void CKVXView::OnDestroy() {
  CScrollView::OnDestroy();
  KillTimer(kBackupTimer);
  for (int i = 0; i < kButtonCount; ++i) {
    // The buttons are children of the splitter and would outlive this view if they were not
    // destroyed here.
    if (m_aButton[i].IsWindow()) m_aButton[i].DestroyWindow();
    m_aButtonBitmap[i].DeleteObject();
  }
  if (CKVXDoc* doc = GetDoc()) doc->CountViews(this);
  // When no view is left, the Zoom Window must let go of its image and show itself empty.
  if (g_ZoomWnd.RemoveClient(m_hWnd) == 0) {
    g_ZoomWnd.SetImage(nullptr, 0);
    g_ZoomWnd.Refresh(nullptr, g_ZoomWnd.m_nTrackValue, TRUE);
  }
}

// Keeps the other pane at the same height. An image pane that has no image for its page is left
// where it is.
void CKVXView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  CScrollView::OnVScroll(code, pos, bar);
  CKVXView* sibling = GetSiblingView();
  if (sibling == this) return;
  CKVXDoc* doc = GetDoc();
  if (sibling->IsImagePane() && (!doc || !doc->PageImageExists(sibling->m_nRow))) return;
  const POINT device = GetDeviceScrollPos();
  sibling->ScrollToDevice(device.x, device.y);
  sibling->PostMessage(WM_SIZE, SIZE_RESTORED, 0);
  // Paints the other pane at once, so that both appear to move together while the bar is dragged.
  sibling->UpdateWindow();
}
