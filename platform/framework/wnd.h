// Windows as in-memory objects: a parent tree, styles, rectangles, show state, focus and capture, an update
// region, scroll bars and a raster surface that paint DCs draw into; and the one synchronous message queue with
// posted and sent messages, timers on the injectable clock and injected mouse and key input.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/cmd_target.h"
#include "platform/gdi/dc.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"

class CWnd;
class CMenu;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;

namespace platform::framework {

// Everything a window is, apart from the object that handles its messages. Subclassing a control moves this to
// the new object.
struct WindowData {
  HWND hwnd = nullptr;
  CWnd* parent = nullptr;
  CWnd* owner = nullptr;
  std::vector<CWnd*> children;  // in creation order, which is also the tab and z order here
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT id = 0;
  CRect rect;  // window rectangle: screen coordinates for top-level windows, parent client coordinates else
  bool updatePending = false;
  bool erasePending = false;
  CRect updateRect;         // the bounding box of updateArea
  gdi::SpanSet updateArea;  // what needs painting, in client coordinates; paint and erase are clipped to it
  bool redraw = true;       // WM_SETREDRAW
  SCROLLINFO scroll[2];
  bool scrollVisible[2] = {false, false};
  std::shared_ptr<gdi::RasterImage> surface;
  CMenu* menu = nullptr;
  std::shared_ptr<CMenu> systemMenu;  // made by GetSystemMenu, goes with the window
  int showState = SW_HIDE;            // the last show command that took effect
  // Control state, used by the control classes.
  struct Item {
    std::string text;
    DWORD_PTR data = 0;
    bool selected = false;
  };
  std::vector<Item> items;
  int curSel = -1;
  int check = 0;
  int rangeMin = 0, rangeMax = 100, pos = 0, step = 10;
  DWORD selStart = 0, selEnd = 0;
  CWnd* buddy = nullptr;
  int limitText = 0;
  int itemHeight = 16, fieldHeight = 16;  // owner-drawn fixed list items and a combo box's selection field
  int horizontalExtent = 0;                // a list box's scrollable width in pixels
  bool readOnly = false;
  LPARAM image = 0;
  CFont* font = nullptr;                          // WM_SETFONT; null is the system font
  UINT scrollArrows[2] = {0, 0};                  // EnableScrollBar: ESB_DISABLE_ flags of each bar
  bool droppedDown = false;                       // a combo box's open list  // the bitmap or icon a button or static shows (BM_SETIMAGE, STM_SETIMAGE)
};

std::size_t SystemMenusHeld();

}  // namespace platform::framework

// -- Owner-drawn items and control colours ---------------------------------------------------------------------------
// Kinds of owner-drawn item, what to draw and the item's state.
constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8, ODS_FOCUS = 0x10,
               ODS_COMBOBOXEDIT = 0x1000;
// WM_MEASUREITEM's record: the owner fills in the item's size.
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;  // -1 (as UINT) asks for a combo box's selection field
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  DWORD_PTR itemData = 0;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;
// WM_DRAWITEM's record: the item, how to draw it and the DC to draw with (already clipped to nothing in
// particular; the item rectangle is in the control's client coordinates).
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  HWND hwndItem = nullptr;  // the control, or for menus the menu's owner
  CDC* hDC = nullptr;
  CRect rcItem;
  DWORD_PTR itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
// WM_CTLCOLOR: wParam is the control's DC, lParam points to this; the answer is the brush to paint with.
using HBRUSH = CBrush*;
constexpr UINT CTLCOLOR_MSGBOX = 0, CTLCOLOR_EDIT = 1, CTLCOLOR_LISTBOX = 2, CTLCOLOR_BTN = 3, CTLCOLOR_DLG = 4,
               CTLCOLOR_SCROLLBAR = 5, CTLCOLOR_STATIC = 6;
struct CtlColorRequest {
  HWND control = nullptr;
  UINT type = CTLCOLOR_STATIC;
};

// GetWindow's relations.
constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
// EnableScrollBar's arrows.
constexpr UINT ESB_ENABLE_BOTH = 0, ESB_DISABLE_LTUP = 1, ESB_DISABLE_RTDN = 2, ESB_DISABLE_BOTH = 3;

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // -- Creation and destruction ----------------------------------------------------------------------------------
  virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* createParams = nullptr);
  BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, void* createParams = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Whether the last Create/CreateEx made a window, also one that went away again during creation (WM_CREATE
  // answered -1). Such a window has run PostNcDestroy, so an object that deletes itself there is already gone.
  static bool LastCreateMadeWindow();
  // The one rule for creating a heap object that deletes itself with its window (frames, views): runs `create`;
  // when it fails, deletes the object only if no window was ever made, since otherwise PostNcDestroy has done so.
  // After a failure the object must not be touched again.
  static BOOL CreateOrDelete(CWnd* wnd, const std::function<BOOL()>& create);
  virtual BOOL DestroyWindow();
  // Called after the window is gone; frames and views delete themselves here.
  virtual void PostNcDestroy() {}
  // Takes over the window of another object (a dialog control made from a template).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  // Wraps a window handle that belongs to no object of ours (the host's window), only as a parent.
  BOOL Attach(HWND hwnd);
  HWND Detach();

  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd) { return FromHandle(hwnd); }
  operator HWND() const { return m_hWnd; }  // NOLINT: as the framework's
  BOOL IsWindow() const;

  // -- Messages --------------------------------------------------------------------------------------------------
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Handles the message being dispatched the default way.
  LRESULT Default();
  const MSG* GetCurrentMessage() const { return &m_current; }

  // -- Tree, styles, text ----------------------------------------------------------------------------------------
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner);
  CWnd* SetParent(CWnd* parent);
  CWnd* GetTopLevelParent() const;
  CWnd* GetParentFrame() const;  // defined with the frames
  CWnd* GetDlgItem(UINT id) const;
  UINT GetDlgCtrlID() const;
  int SetDlgCtrlID(int id);
  std::vector<CWnd*> GetChildren() const;
  // GW_HWNDFIRST/LAST/NEXT/PREV among the siblings, GW_CHILD, GW_OWNER.
  CWnd* GetWindow(UINT cmd) const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
  void SetWindowText(const char* text);
  void GetWindowText(CString& text) const;
  int GetWindowText(char* buf, int max) const;
  int GetWindowTextLength() const;
  const std::string& GetClassName() const;
  void SetDlgItemText(UINT id, const char* text);
  UINT GetDlgItemText(UINT id, CString& text) const;
  void SetDlgItemInt(UINT id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(UINT id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(UINT id, UINT check);
  UINT IsDlgButtonChecked(UINT id) const;
  void CheckRadioButton(UINT first, UINT last, UINT check);
  int GetCheckedRadioButton(UINT first, UINT last) const;

  // -- Geometry --------------------------------------------------------------------------------------------------
  void GetWindowRect(RECT* r) const;   // screen coordinates
  void GetClientRect(RECT* r) const;   // (0, 0, width, height)
  void ClientToScreen(POINT* p) const;
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const;
  void ScreenToClient(RECT* r) const;
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE);
  void MoveWindow(const RECT& r, BOOL repaint = TRUE) { MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  void CenterWindow(CWnd* alternateOwner = nullptr);
  void MapWindowPoints(CWnd* to, POINT* pts, UINT count) const;
  void MapWindowPoints(CWnd* to, RECT* r) const;
  CWnd* ChildWindowFromPoint(POINT p) const;
  static CWnd* WindowFromPoint(POINT screen);

  // -- Show state, enabling, focus, capture ----------------------------------------------------------------------
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  static BOOL ReleaseCapture();
  CWnd* SetActiveWindow();
  static CWnd* GetActiveWindow();
  BOOL SetForegroundWindow();
  static CWnd* GetForegroundWindow();
  BOOL IsChild(const CWnd* w) const;
  BOOL BringWindowToTop();

  // -- Painting --------------------------------------------------------------------------------------------------
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* r, BOOL erase = TRUE);
  void InvalidateRect(const RECT& r, BOOL erase = TRUE) { InvalidateRect(&r, erase); }
  void ValidateRect(const RECT* r);
  BOOL GetUpdateRect(RECT* r, BOOL erase = FALSE);
  void UpdateWindow();
  BOOL RedrawWindow(const RECT* r = nullptr, void* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
  // Moves the surface's pixels and invalidates what is uncovered.
  void ScrollWindow(int dx, int dy, const RECT* scroll = nullptr, const RECT* clip = nullptr);
  // The window's raster surface, client size; made on first use.
  std::shared_ptr<platform::gdi::RasterImage> GetSurface();
  // Clears a pending erase and says whether there was one (the paint DC erases then).
  bool TakeErasePending();
  // Limits a DC of this window's surface to the area that needs painting.
  void ClipToUpdateArea(CDC* dc) const;
  CDC* GetDC();
  int ReleaseDC(CDC* dc);

  // -- Scroll bars of the window ---------------------------------------------------------------------------------
  BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
  void GetScrollRange(int bar, int* minPos, int* maxPos) const;
  int GetScrollLimit(int bar) const;
  void ShowScrollBar(UINT bar, BOOL show = TRUE);
  // Disables the arrows of a bar (ESB_DISABLE_BOTH: the whole bar) or enables them again (ESB_ENABLE_BOTH).
  BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH);
  UINT GetScrollBarArrows(int bar) const;
  bool IsScrollBarVisible(int bar) const;
  // The scroll-bar control standing in for the window's own bar (a splitter's shared bars); null when none.
  virtual CScrollBar* GetScrollBarCtrl(int bar) const;

  // A message box owned by this window (through the ui agent); returns the button chosen.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

  // -- The caret: one per desktop, owned by the window that made it -----------------------------------------------
  void CreateSolidCaret(int width, int height);
  void CreateCaret(void* bitmap) { CreateSolidCaret(bitmap ? 1 : 1, 1); }
  static void SetCaretPos(POINT p);
  static CPoint GetCaretPos();
  // Hiding nests: the caret shows when every hide has been matched by a show.
  void ShowCaret();
  void HideCaret();
  static BOOL DestroyCaret();

  // -- Timers and menus ------------------------------------------------------------------------------------------
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD) = nullptr);
  BOOL KillTimer(UINT_PTR id);
  CMenu* GetMenu() const;
  BOOL SetMenu(CMenu* menu);
  CMenu* GetSystemMenu(BOOL revert) const;
  void DrawMenuBar() {}

  // -- Default message handlers (a class's map routes to its own versions) ---------------------------------------
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  void OnLButtonDblClk(UINT flags, CPoint p);
  void OnRButtonDown(UINT flags, CPoint p);
  void OnRButtonUp(UINT flags, CPoint p);
  void OnRButtonDblClk(UINT flags, CPoint p);
  void OnMouseMove(UINT flags, CPoint p);
  void OnKeyDown(UINT ch, UINT rep, UINT flags);
  void OnKeyUp(UINT ch, UINT rep, UINT flags);
  void OnChar(UINT ch, UINT rep, UINT flags);
  void OnTimer(UINT_PTR id);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnClose();
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnContextMenu(CWnd* wnd, CPoint p);
  void OnCaptureChanged(CWnd* wnd);
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnInitMenuPopup(CMenu* menu, UINT index, BOOL sysMenu);
  // Owner-drawn items reach the control that owns them (its DrawItem and MeasureItem); menu items are the owner's
  // to draw, so nothing happens to them here.
  void OnDrawItem(int idCtl, LPDRAWITEMSTRUCT dis);
  void OnMeasureItem(int idCtl, LPMEASUREITEMSTRUCT mis);
  // The system colours: window text on the window colour for edits and list boxes, on the button face for the
  // rest; returns the brush of that background.
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

  // -- Owner drawing and control colours ---------------------------------------------------------------------------
  // A message its parent reflects to this control: a WM_COMMAND notification or WM_CTLCOLOR. Looks for the
  // control's reflect handler; TRUE when it handled the message (result: what it answered).
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // An owner-drawn control's own drawing and measuring of its items, reached by reflection from its parent.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
  // What a control does before it paints: asks its parent (itself without one) for its colours and brush.
  HBRUSH SendCtlColor(CDC* dc, UINT ctlColor);
  // What the paint of an owner-drawn control does: WM_DRAWITEM to its owner for its button face, a combo box's
  // selection field or each visible list item.
  void PaintOwnerDrawn(CDC* dc, UINT type);

  // Tool bars and status bars ask their owner for command updates through this.
  virtual void OnUpdateCmdUI(CWnd* /*target*/, BOOL /*disableIfNoHandler*/) {}

  HWND m_hWnd = nullptr;

 protected:
  platform::framework::WindowData& Data() { return *m_data; }
  const platform::framework::WindowData& Data() const { return *m_data; }
  bool HasData() const { return m_data != nullptr; }
  // A control's notification to its parent: WM_COMMAND with (id, code) and this window.
  void NotifyParent(UINT code);

 private:
  friend class CDC;
  friend struct platform::framework::WindowData;
  friend std::size_t platform::framework::SystemMenusHeld();
  friend class CDialog;
  friend class CControlAccess;
  void DestroyTree();
  std::unique_ptr<platform::framework::WindowData> m_data;
  MSG m_current;
  bool m_attached = false;

  DECLARE_MESSAGE_MAP()
};

// The DC of a window's client area (its surface).
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  CWnd* m_pWnd;
};
using CWindowDC = CClientDC;

// The DC of a paint: sends WM_ERASEBKGND when an erase is pending, clips to the update rectangle and validates.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  struct PAINTSTRUCT {
    BOOL fErase = FALSE;
    CRect rcPaint;
  } m_ps;
  CWnd* m_pWnd;
};

// -- The message queue and the headless desktop ---------------------------------------------------------------------

constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes the next message: posted ones first, then a pending paint, then a due timer. False when there is none.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Makes WM_CHAR from a WM_KEYDOWN of a key that types a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL GetCursorPos(POINT* p);
// Moves the cursor; as on the original platform, the window under it (or the capture) gets WM_MOUSEMOVE.
BOOL SetCursorPos(int x, int y);

namespace platform::framework {

// Injected input: the message is queued for the capture window when there is one, else for the window given;
// points are in that window's client coordinates. Key flags come from the clock module's key state.
void InjectMouse(CWnd* wnd, UINT message, CPoint client, UINT extraFlags = 0);
// A key press (down, then up); chars typed (WM_CHAR) come through TranslateMessage. Goes to the focus window.
void InjectKey(UINT vk, bool down = true);
void InjectKeyPress(UINT vk);
// The character a key types with the current shift state; 0 when none.
UINT CharOfKey(UINT vk);

// The caret's owner, size and whether it shows, for tests and a display back end.
struct CaretState {
  HWND owner = nullptr;
  CSize size;
  CPoint pos;
  int hideCount = 1;  // a new caret starts hidden
  bool Visible() const { return owner && hideCount == 0; }
};
CaretState GetCaretState();

// Number of live windows and queued messages, for leak checks.
int LiveWindowCount();
std::size_t QueuedMessageCount();
bool QuitPosted(int* exitCode = nullptr);
// Destroys every window and empties the queue (tests).
void ResetDesktopForTests();
// How many live windows hold a system menu (each frees its own when it goes).
std::size_t SystemMenusHeld();
// The screen (and work area) of the headless desktop.
CRect ScreenRect();

}  // namespace platform::framework

// Sizes of the headless desktop, in pixels.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXICON = 11, SM_CYICON = 12, SM_CXCURSOR = 13, SM_CYCURSOR = 14,
              SM_CYMENU = 15, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXEDGE = 45, SM_CYEDGE = 46,
              SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXMENUCHECK = 71, SM_CYMENUCHECK = 72;
int GetSystemMetrics(int index);
// The system's version: major in the low byte, minor in the next; the headless desktop reports 4.0.
DWORD GetVersion();
// The work area: the screen less nothing, as the headless desktop has no task bar.
CRect GetWorkArea();

// The first visible or hidden top-level window with the class name and (when given) the title; null when none.
CWnd* FindWindow(const char* className, const char* title);

// Standard cursors and the resource cursors; SetCursor returns the previous one.
HCURSOR LoadCursor(UINT resourceId);
HCURSOR LoadStandardCursor(UINT id);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
constexpr UINT IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515, IDC_SIZEALL = 32646,
               IDC_SIZENS = 32645, IDC_SIZEWE = 32644, IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_NO = 32648,
               IDC_HAND = 32649;
// The resource id or standard id a cursor stands for.
UINT CursorId(HCURSOR cursor);
