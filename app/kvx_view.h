// The score view: one pane of a score frame's splitter. Alone, or as the bottom pane of two, it shows the score
// (page by page or as a strip of every page); as the top pane of two it shows the scanned images of the pages.
// The class spans several files:
//   kvx_view.cpp           creation, update hints, the document extent, painting, the page walk of the strips,
//                          the band outline, the status texts and the window set-up (buttons, size, scroll sync)
//   kvx_view_scroll.cpp    scrolling in units, scroll modes, zoom, graphical controllers, the Zoom Window link
//   kvx_view_mouse.cpp     mouse input, the drag tracker, the timers, Go To
//   kvx_view_keys.cpp      keys, page commands, palette commands
//   kvx_view_clipboard.cpp clipboard commands, selection and view options
//
// Coordinates: "client" pixels are the window's; "logical" ones are client pixels through OnPrepareDC (the
// framework's scroll offset, which is the scroll-bar position); "device" pixels are logical plus the extra scroll
// offset, that is pixels of the whole scaled document (the whole strip in the strip modes); "page" units are
// those of the page format, device pixels of one page through m_zoom.
#pragma once

#include "app/main_frame.h"
#include "app/notation_link.h"
#include "notation/stave_context.h"
#include "notation/view_drag_tools.h"
#include "notation/zoom_ratio.h"
#include "pageinput/image_access.h"
#include "platform/framework/docview.h"

class CKVXDoc;
class CKVXScore;
struct ScoreRoot;

// Update hint 2: every view enters itself into the table at the index of its cursor row. With high word 1 (an
// image query) the image pane puts its first cached page image into `image` instead.
constexpr LPARAM HINT_VIEW_ROWS = 2;
constexpr WORD HINT_IMAGE_QUERY = 1;
struct CViewRowTable : public CObject {
  CView* slots[3] = {nullptr, nullptr, nullptr};
  CImageBitmap* image = nullptr;
};

// Update hint 1, repaint, with a CPageAreaHint (notation_link.h) or null for the whole pane. Hint 0 (the full
// update) may carry one too: the zoom commands give the point to keep in its rcArea.
constexpr LPARAM HINT_REPAINT = 1;

// Bits of CKVXView::m_dwViewFlags.
constexpr DWORD VIEWFLAG_OFFSCREEN = 0x01;  // the next page-mode paint goes through the off-screen bitmap
constexpr DWORD VIEWFLAG_HAS_IMAGE = 0x04;  // the current page has an image file

// Scroll modes.
constexpr int SCROLLMODE_PAGE = 0, SCROLLMODE_VERTICAL = 1, SCROLLMODE_HORIZONTAL = 2;

// The zoom table: percent by zoom index.
constexpr int kZoomCount = 12;
extern const int g_anZoomPercent[kZoomCount];

// Commands of the view (the zoom commands 270-281 and Go To are in main_frame.h).
constexpr UINT ID_PREVIOUS_PAGE = 32807, ID_NEXT_PAGE = 32808;
constexpr UINT ID_SCROLL_NOT_ACTIVE = 32809, ID_SCROLL_VERTICAL = 32810, ID_SCROLL_HORIZONTAL = 32811;
constexpr UINT ID_ZOOMWND_HIDE = 282, ID_ZOOMWND_LAST = 288;
constexpr UINT ID_ASSOCIATE_IMAGES = 32814;
constexpr UINT kNoCommandFirst = 300, kNoCommandLast = 303;
constexpr UINT ID_CONTROLLER_HIGHER = 32968, ID_CONTROLLER_LOWER = 32969;
constexpr UINT ID_CONTROLLER_DISPLAY_FIRST = 32980, ID_CONTROLLER_DISPLAY_LAST = 32983;
constexpr UINT ID_CONTROLLER_VELOCITY = 32988, ID_CONTROLLER_TEMPO = 32989;
constexpr UINT ID_CONTROLLER_REBUILD = 32990, ID_CONTROLLER_DUMP = 32993;
// The backup tick and the band's auto-scroll.
constexpr UINT_PTR kBackupTimer = 1, kAutoScrollTimer = 2;
constexpr UINT kBackupPeriod = 30000;
// Status-bar panes the view writes, by index.
constexpr int kPagePane = 1, kPositionPane = 2, kSizePane = 3, kZoomPane = 4;
constexpr UINT IDS_PAGE_PANE = 24695;

// The band of the view (device pixels of the whole document) and which edge or corner follows the pointer.
struct CDragTracker {
  CDragTracker() = default;
  int Begin(int x, int y, CWnd* view, int kind, int user);
  BOOL End();
  void Track(int x, int y);

  RECT rc = {0, 0, 0, 0};
  POINT ptLast = {0, 0};
  int nHandle = 0;  // 0 idle
  int nUser = 0;
};

// The placement and band-selection query of the view: it answers no and changes nothing.
int AlwaysFalse(void* handle, RECT* area);

class CKVXView : public CScrollView {
  DECLARE_DYNCREATE(CKVXView)
 public:
  CKVXView();
  ~CKVXView() override;

  CKVXDoc* GetDoc() const;
  CKVXScore* GetScore() const;
  // True for the top pane of two, which shows the page images.
  bool IsImagePane() const { return m_nPaneCount == 2 && m_nPaneIndex == 0; }
  // The other pane: the top pane of two gets the bottom one; any other pane the pane at row 0 (itself alone).
  CKVXView* GetSiblingView() const;

  // -- Framework overrides (kvx_view.cpp) ------------------------------------------------------------------------
  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;
  void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView) override;
  BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE) override;  // kvx_view_scroll.cpp

  // -- The conversion chain every painter, mouse handler, Copy and the Zoom Window use (kvx_view.cpp) ----------
  // Client point -> device pixels of the whole document: through OnPrepareDC, plus the extra scroll offset.
  CPoint ClientToDevice(CPoint client);
  // A device point -> the point relative to the top-left corner of the page under it, the view's row moved to
  // that page. In page mode the point stays. In the strip modes the page strip offset (half a gap before the
  // first page) is subtracted; a point beyond the last band lies at the far end of the last band. *pOffset gets
  // the page's top-left corner in device pixels (0, 0 in page mode). FALSE when the strip has no page.
  BOOL DeviceToPageDevice(CPoint device, CPoint* pageDevice, CPoint* pOffset);
  // Device pixels of a page -> page units (CZoomRatio::Unscale) clamped to 0 .. width - 1, 0 .. height - 1;
  // (0, 0) for a page without a format (width or height 0).
  POINT ClampPagePoint(int x, int y, int width, int height) const;
  // The whole chain: client point -> page point of the page under it (the view's row moved there), clamped with
  // the row's page format. pOffset (may be null) gets the page's strip offset in device pixels; pDevice (may be
  // null) the device point before that offset was taken off.
  POINT ClientToPagePoint(CPoint client, CPoint* pOffset = nullptr, CPoint* pDevice = nullptr);
  // Width and height of the effective page format at the view's row, (0, 0) without one.
  CSize GetPageSize() const;

  // -- Page walk of the strip modes (device pixels of the strip; the view's row moves to the page found) -------
  BOOL FirstPageAt(int x, int y, int* pPos, int* pExtent, int* pCross, int* pSize);
  BOOL NextPage(int* pPos, int* pExtent, int* pCross, int* pSize);
  // The top-left corner of the page whose band starts at pos with the given cross offset.
  CPoint PageCorner(int pos, int cross) const;

  // -- Painting (kvx_view.cpp) -----------------------------------------------------------------------------------
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  CDC* GetMemDC(CDC* screen, int cx, int cy);
  BOOL LoadPageImage(CImageBitmap* image);
  BOOL SetupImageDisplay(CImageBitmap* image, CWnd* window, int percent);
  void DrawScorePage(CDC* dc);
  void DrawVerticalStrip(CDC* dc);
  void DrawHorizontalStrip(CDC* dc);
  void DrawImagePane(CDC* dc);
  // The band's outline in NOTXOR; with a clip only the sides inside it, extended by a pixel where they go on.
  void DrawBandXor(const RECT& r, CDC* dc, const RECT* clip);
  // Marks cache entry i as the most recently used.
  void TouchPageImage(int i);
  void ResetPageImageAges();
  // The cache entry that holds or takes the page at the view's row; -1 when none qualifies.
  int PageImageEntryForRow(bool* loaded);
  // The page colour of the score pane and the colours of page images (view settings slots 1, 0, 2).
  static COLORREF PageColour();
  static COLORREF ImagePaperColour();
  static COLORREF ImageInkColour();

  // -- Status texts (kvx_view.cpp) -------------------------------------------------------------------------------
  void ShowPagePane(int page, int count);
  void ShowPositionPane(int x, int y);
  void ShowSizePane(int w, int h);
  void ShowZoomPane(int percent);
  void ShowScorePartPane(int, int) {}  // the status bar has no score-part pane
  // The page, size and zoom panes for the view's row.
  void ShowRowPanes(bool withZoom);

  // -- Window set-up (kvx_view.cpp) ------------------------------------------------------------------------------
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  // Places the buttons under the vertical scroll bar and shows the ones of the scroll mode.
  void LayOutButtons();
  void ShowModeButtons();

  // -- Scrolling in units, zoom and the Zoom Window (kvx_view_scroll.cpp) ---------------------------------------
  SIZE SetScrollSizesInUnits(int width, int height);
  POINT GetDeviceScrollPos() const;
  POINT GetExtraScrollOffset() const;
  SIZE GetDeviceExtent() const;
  BOOL ScrollByDevice(int dx, int dy, BOOL bDoScroll, BOOL bAbsolute);
  BOOL ScrollToDevice(int x, int y);
  void ScrollToPagePoint(int row, int x, int y);
  void KeepPointAfterResize(int cx, int cy, int oldExtentX, int oldExtentY, int oldPosX, int oldPosY,
                            const CPageAreaHint* hint);
  void SetZoomIndex(int index, CKVXView* source, const POINT* point);
  // The extent handed to the scroll sizes: the document, in the strip modes raised to the client size.
  CSize ScrollExtent() const;
  bool HasScrollBar(int bar) const;
  // Position and limit of an axis (the splitter's shared bar when there is one) and setting its position.
  int ScrollBarPos(int bar) const;
  int ScrollBarLimit(int bar) const;
  void SetScrollBarPos(int bar, int pos);
  LRESULT OnZoomQuery(WPARAM wParam, LPARAM lParam);
  LRESULT OnZoomPaint(WPARAM wParam, LPARAM lParam);
  void OnScrollMode(UINT id);
  void OnUpdateScrollMode(CCmdUI* ui);
  void OnZoom(UINT id);
  void OnUpdateZoom(CCmdUI* ui);
  void OnZoomWindow(UINT id);
  void OnUpdateZoomWindow(CCmdUI* ui);
  void OnControllerDisplay(UINT id);
  void OnUpdateControllerDisplay(CCmdUI* ui);
  void OnControllerKind(UINT id);
  void OnUpdateControllerKind(CCmdUI* ui);
  void OnControllerHeight(UINT id);
  void OnUpdateControllerHeight(CCmdUI* ui);
  void OnControllerRebuild();
  void OnUpdateControllerRebuild(CCmdUI* ui);
  void OnControllerDump();
  void OnAssociateImageFiles() {}  // "Associate Image Files" does nothing
  void OnNoCommand(UINT) {}        // commands 300-303 do nothing

  // -- Mouse, keys and clipboard (kvx_view_mouse.cpp, kvx_view_keys.cpp, kvx_view_clipboard.cpp) ---------------
  // Mouse (kvx_view_mouse.cpp).
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnRButtonUp(UINT flags, CPoint point);
  void OnRButtonDblClk(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  // The framework's drag rectangle (a 4 x 4 border) moved from old (null: none) to r, both logical units.
  void DrawBandFrame(const RECT& r, CDC* dc, const RECT* old);
  // Moves cursor row 0 to the stave under a page point of the view's page; out gets the area to repaint.
  BOOL SetActiveStaveAtPoint(int x, int y, RECT* out);
  // The placement step; the query it asks says no, so it places nothing and returns FALSE.
  BOOL PlaceAtPoint(UINT flags, RECT* area, int dx, int dy);
  void OnGoTo();
  void ScrollAfterGoTo(POINT point);
  // What the Go To dialog shows and gives back: numbers per kind (0 score part, 1 page, 2 measure).
  struct GoToRequest {
    int aMin[3] = {1, 1, 1};
    int aMax[3] = {1, 1, 1};
    int aValue[3] = {1, 1, 1};
    int nCurrentMeasure = 1;
    BOOL bNewView = TRUE;
    int nKind = 1;  // the kind chosen on OK
  };
  // Runs the Go To dialog on the request; TRUE on OK. Tests put a scripted one in its place; null opens nothing.
  using GoToDialogRunner = BOOL (*)(CWnd* parent, GoToRequest* request);
  static GoToDialogRunner s_pfnGoToDialog;
  // Keys, page and palette commands, the cursor (kvx_view_keys.cpp).
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnKeyUp(UINT key, UINT repeat, UINT flags);
  void OnKillFocus(CWnd* newWnd);
  BOOL PreTranslateMessage(MSG* msg) override;
  // The command a single key posts (Shift and Ctrl as held), 0 for none.
  static UINT KeyCommand(UINT key, BOOL bShift, BOOL bCtrl);
  void OnNextPage();
  void OnUpdateNextPage(CCmdUI* ui);
  void OnPreviousPage();
  void OnUpdatePreviousPage(CCmdUI* ui);
  void OnPaletteCommand(UINT id);
  void OnUpdatePaletteCommand(CCmdUI* ui);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // Clipboard, selection and view options (kvx_view_clipboard.cpp).
  void OnEditCopy();
  void OnUpdateEditCopy(CCmdUI* ui);
  void OnEditCut();
  void OnUpdateEditCut(CCmdUI* ui);
  void OnEditDelete();
  void OnEditPaste();
  void OnUpdateEditPaste(CCmdUI* ui);
  void OnUpdateEditReplace(CCmdUI* ui);
  void OnSelectTool();
  void OnUpdateSelectTool(CCmdUI* ui);
  void OnSelectAll();
  void OnColorMode(UINT id);
  void OnUpdateColorMode(CCmdUI* ui);
  void OnPartNames(UINT id);
  void OnUpdatePartNames(CCmdUI* ui);
  void OnMeasureNumbers(UINT id);
  void OnUpdateMeasureNumbers(CCmdUI* ui);
  void OnActiveStaffLine();
  void OnUpdateActiveStaffLine(CCmdUI* ui);
  void OnObjectRectangles();
  void OnUpdateObjectRectangles(CCmdUI* ui);
  void OnBackgroundColor(UINT id);
  void OnVoiceColors();
  void OnHiddenSymbolColor();
  void OnOptionValue(UINT id);
  void OnUpdateOptionValue(CCmdUI* ui);
  void OnDoNothing();
  void OnUpdateVoiceLine(CCmdUI* ui);
  void OnImageInfo();
  void OnUpdateImageInfo(CCmdUI* ui);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  // The low mode bits the last pointer move saw (the stem-direction hint reloads the cursor when they change).
  DWORD m_dwLastModeBits = 0;
  // Page units: where the dragged symbol was drawn at the last move.
  RECT m_rcDragArea = {0, 0, 0, 0};

 protected:
  BOOL IsTextEditing() const;
  void RepaintEditorText();
  void EndEditAndRepaint();
  // The start of a page move: the text edit ends and the view takes the focus; with Ctrl held the Go To dialog
  // runs instead. The score's root when the move goes on (not at the first or last page), else null.
  ScoreRoot* BeginPageMove(BOOL bPrevious);
  void UpdateAfterPageMove(BOOL bPrevious);
  // Hint 1 with an area in page units to every view, or to this view (null: the whole pane).
  void RepaintInAllViews(const RECT& area, BOOL bErase);
  void RepaintInThisView(const RECT* area, BOOL bErase);
  void RefreshZoomWindowAt(POINT page);
  int BottomOfStaveAfter(int system, int stave);
  void ShowBandPanes();
  int AutoScrollAxis(int bar, CPoint client);
  // Moves the band to a device point: its old and new places, less the extra scroll offset.
  void MoveBandTo(CPoint device, CRect* before, CRect* now);
  void TrackBand(CPoint client, CPoint device);
  BOOL HasMarks();
  void RemeasureEditedText();
  void ApplyDocumentResult(int result);
  BOOL CopyStripBand(CImageBitmap& image, BOOL bScaled);
  BOOL CopyPageBand(CImageBitmap& image, BOOL bScaled);
  void UpdateAllViewsRepaint();

 public:
  // -- end of mouse, keys and clipboard --------------------------------------------------------------------------

  // -- Data ------------------------------------------------------------------------------------------------------
  struct PageImageSlot {
    int nScorePart = 0;
    int nPage = 0;
    int nAge = -1;  // -1 empty, 0 most recently used, larger older
  };
  static constexpr int kPageImageCount = 3;
  static constexpr int kButtonCount = 5;

  CImageBitmap m_aPageImage[kPageImageCount];
  PageImageSlot m_aPageImageSlot[kPageImageCount];
  // The view's own cursor row: 1 or 2, 0 until the initial update.
  int m_nRow = 0;
  int m_nPageGap = 200;  // page units between pages of a strip
  int m_nScrollMode = SCROLLMODE_PAGE;
  int m_nPageBorder = 3;                  // device pixels of the page frame and shadow in a strip
  int m_nDocWidth = 0, m_nDocHeight = 0;  // page units: one page, or the whole strip
  POINT m_ptAutoScroll = {0, 0};          // client pixels; (0, 0) none
  int m_bDragFrameShown = 1;
  int m_nHorzUnit = 1, m_nVertUnit = 1;            // device pixels per scroll position
  int m_nHorzRemainder = 0, m_nVertRemainder = 0;  // device pixels beyond whole positions
  int m_nHorzExtra = 0, m_nVertExtra = 0;          // device pixels of the last position
  DWORD m_dwViewFlags = 0;
  CDragTracker m_tracker;
  int m_nClickKind = 0;
  CPitchDragTool m_pitchTool;
  CTextDragTool m_guchTool{"guch"};
  CTextDragTool m_textTool{"text"};
  CLyricLineDragTool m_lyricTool;
  CTitleBlockDragTool m_titleTool;
  int m_nZoomIndex = 6;
  CZoomRatio m_zoom{25, 100};
  // The area being painted, logical units (device units while a painter runs).
  RECT m_rcPaint = {0, 0, 0, 0};
  CStaveDrawContext m_ctx;
  CButton m_aButton[kButtonCount];
  CBitmap m_aButtonBitmap[kButtonCount];
  CDC* m_pMemDC = nullptr;
  CBitmap* m_pMemBitmap = nullptr;
  CBitmap* m_pOldBitmap = nullptr;
  int m_cxMem = 0, m_cyMem = 0;
  // This pane's row in the splitter (0 top, 1 bottom) and the splitter's number of rows, set by the splitter.
  int m_nPaneIndex = 0;
  int m_nPaneCount = 1;

 protected:
  // The pane's update area in client pixels (what OnPaint takes as m_rcPaint before converting it).
  CRect PaintAreaOfUpdate();
  // Extent, cross offset and size of the band of the page at the view's row.
  void ComputePageValues(int* pExtent, int* pCross, int* pSize);
  // The full update of hint 0.
  void FullUpdate(const CPageAreaHint* hint);
  // The walk of a strip painter; bImages paints page images instead of score pages.
  void DrawStrip(CDC* dc, bool bImages);
  // Draws one page band's content into the memory DC whose origin is the page's top-left corner.
  void DrawBandScore(CDC* mem, const CRect& r, int width, int height);
  bool DrawBandImage(CDC* mem, const CRect& r, int width, int height);
  DECLARE_MESSAGE_MAP()
};
