/*
 * Simulates a desktop in memory: window objects are listed by handle in one process-wide table and
 * own a data block with text, style, rectangle and children. Sent messages run at once through
 * WindowProc, which tries the message map and falls back to DefWindowProc; posted ones wait in a
 * single queue until PeekMessage takes them and DispatchMessage delivers them. Paint and timer
 * messages are made by PeekMessage from pending update areas and due times. Since a handler may
 * destroy its own window or delete its object, code that runs after a send has to look at the
 * window again before using it.
 */
#include "platform/framework/wnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <deque>

#include "platform/clock/clock.h"
#include "platform/framework/controls.h"
#include "platform/text/resource_table.h"

using platform::framework::WindowData;

namespace {

// due is an absolute tick count that PeekMessage compares with the clock. A proc that is not null
// is called by DispatchMessage in place of sending the window a WM_TIMER.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  DWORD due;
  void (*proc)(HWND, UINT, UINT_PTR, DWORD);
};

// The headless desktop: every window, the one queue, timers, focus and capture.
struct Desktop {
  // Ordered by handle, and handles made here count up, so a walk meets such windows in creation
  // order; paint order and WindowFromPoint depend on that.
  std::map<HWND, CWnd*> windows;
  std::uintptr_t nextHandle = 0x100;
  std::deque<MSG> queue;
  std::vector<Timer> timers;
  // Kept as handles, not pointers: FromHandle answers null for one whose window is gone, so a
  // stale entry leads to null and not to a deleted object.
  HWND focus = nullptr, capture = nullptr, active = nullptr;
  CPoint cursorPos{0, 0};
  HCURSOR cursor = nullptr;
  platform::framework::CaretState caret;
  bool quit = false;
  int exitCode = 0;
  std::size_t paintScan = 0;
  bool lastCreateMadeWindow = false;
};

Desktop& D() {
  static Desktop d;
  return d;
}

// Numbers are not reused, not even after ResetDesktopForTests, so an old handle cannot come to
// name a newer window made here.
HWND NewHandle() { return reinterpret_cast<HWND>(D().nextHandle++); }

// Seconds are never compared across a wrap: a due time is "reached" when now - due is not negative.
bool Reached(DWORD now, DWORD due) { return static_cast<std::int32_t>(now - due) >= 0; }

}  // namespace

// ----------------------------------------------------------------------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

// The windows whose messages are being handled, innermost last. A handler may delete its own object (a frame
// closing itself); the entry then says so and nothing touches the object afterwards.
struct DispatchFrame {
  CWnd* wnd;
  bool alive;
};
std::vector<DispatchFrame>& Dispatching() {
  static std::vector<DispatchFrame> frames;
  return frames;
}

}  // namespace

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // An object has several entries when its handler sends it another message, so every match is
  // marked and not only the innermost.
  for (DispatchFrame& f : Dispatching())
    if (f.wnd == this) f.alive = false;
  if (m_hWnd && !m_attached) {
    // An object going away with its window still alive: destroy the window, but not through this object's
    // virtuals, which are already gone.
    DestroyTree();
  }
  if (m_attached) D().windows.erase(m_hWnd);
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  auto it = D().windows.find(hwnd);
  return it == D().windows.end() ? nullptr : it->second;
}

// All three must hold: a handle, an entry in the table and a data block. Members that pass this
// test use m_data without a further check.
BOOL CWnd::IsWindow() const { return m_hWnd && D().windows.count(m_hWnd) && m_data; }

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* createParams) {
  return CreateEx(0, className, windowName, style, rect, parent, id, createParams);
}

// Runs in an order that handlers can rely on: the window is in the table and in its parent's child
// list before WM_CREATE, gets its first WM_SIZE after that, and is shown last. The result is FALSE
// when the object already has a window, when PreCreateWindow declines, when WM_CREATE answers -1
// or when the window was destroyed while handling it.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* createParams) {
  D().lastCreateMadeWindow = false;
  if (m_hWnd) return FALSE;
  CREATESTRUCT cs;
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = windowName;
  cs.style = style;
  cs.x = rect.left, cs.y = rect.top, cs.cx = rect.right - rect.left, cs.cy = rect.bottom - rect.top;
  cs.hwndParent = parent ? parent->m_hWnd : nullptr;
  cs.hMenu = id;
  cs.lpCreateParams = createParams;
  // PreCreateWindow may change the fields, so everything below reads cs and not the arguments.
  if (!PreCreateWindow(cs)) return FALSE;
  m_data = std::make_unique<WindowData>();
  WindowData& w = *m_data;
  w.hwnd = m_hWnd = NewHandle();
  w.className = cs.lpszClass ? cs.lpszClass : "";
  w.text = cs.lpszName ? cs.lpszName : "";
  // Visibility lives in showState alone; GetStyle adds WS_VISIBLE back from there. The bit in cs
  // is used at the end to decide on ShowWindow.
  w.style = cs.style & ~WS_VISIBLE;
  w.exStyle = cs.dwExStyle;
  w.id = cs.hMenu;
  w.rect = CRect(cs.x, cs.y, cs.x + std::max(cs.cx, 0), cs.y + std::max(cs.cy, 0));
  CWnd* realParent = cs.hwndParent ? FromHandle(cs.hwndParent) : nullptr;
  // A window without WS_CHILD is owned by the window passed as parent and not listed among its
  // children, so it is not destroyed along with it.
  if (realParent && (cs.style & WS_CHILD)) {
    w.parent = realParent;
    realParent->m_data->children.push_back(this);
  } else {
    w.owner = realParent;
  }
  for (int b = 0; b < 2; ++b) w.scroll[b].nMax = 100, w.scrollVisible[b] = (cs.style & (b ? WS_VSCROLL : WS_HSCROLL)) != 0;
  D().windows[m_hWnd] = this;
  // From here on the object may be deleted by its own PostNcDestroy: only the handle is looked at until the
  // window is known to exist. Windows made inside WM_CREATE reset the flag, so it is set after each step.
  const HWND made = m_hWnd;
  const bool refused = SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1;
  const bool gone = D().windows.count(made) == 0;
  if (refused && !gone) DestroyWindow();
  D().lastCreateMadeWindow = true;
  if (refused || gone) return FALSE;
  SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(w.rect.Width()), static_cast<WORD>(w.rect.Height())));
  if (cs.style & WS_VISIBLE) ShowWindow(SW_SHOW);
  D().lastCreateMadeWindow = true;
  return TRUE;
}

bool CWnd::LastCreateMadeWindow() { return D().lastCreateMadeWindow; }

// When create fails before a window exists, nothing else will free the object, so it is deleted
// here. When a window existed, its destruction has already called PostNcDestroy, where a
// self-deleting class such as CView frees itself, and a second delete would be an error.
BOOL CWnd::CreateOrDelete(CWnd* wnd, const std::function<BOOL()>& create) {
  D().lastCreateMadeWindow = false;  // a Create that fails before making a window leaves it so
  if (create()) return TRUE;
  if (!D().lastCreateMadeWindow) delete wnd;
  return FALSE;
}

// Takes the window out of the places that refer to it, in the order children, desktop state,
// parent, owned windows, timers, queue, table. It sends no message to this window and calls none
// of its virtual methods, which lets the destructor use it; children still go through their full
// DestroyWindow.
void CWnd::DestroyTree() {
  Desktop& d = D();
  HWND h = m_hWnd;
  if (!m_data) return;
  // A child's destruction may destroy (and free) later children, so each is looked up among the living first.
  auto kids = m_data->children;
  for (CWnd* c : kids) {
    if (!m_data) break;
    const auto& live = m_data->children;
    if (std::find(live.begin(), live.end(), c) == live.end()) continue;
    if (c->m_data) c->DestroyWindow();
  }
  if (d.focus == h) d.focus = nullptr;
  if (d.capture == h) d.capture = nullptr;
  if (d.caret.owner == h) d.caret = {};
  if (d.active == h) d.active = nullptr;
  if (CWnd* p = m_data->parent; p && p->m_data) {
    auto& pc = p->m_data->children;
    pc.erase(std::remove(pc.begin(), pc.end(), this), pc.end());
  }
  // Windows owned by this one lose their owner.
  for (auto& [hh, w] : d.windows)
    if (w->m_data && w->m_data->owner == this) w->m_data->owner = nullptr;
  // Timers and posted messages for this handle are dropped, so no later PeekMessage returns one
  // for a window that is gone.
  d.timers.erase(std::remove_if(d.timers.begin(), d.timers.end(), [h](const Timer& t) { return t.hwnd == h; }), d.timers.end());
  d.queue.erase(std::remove_if(d.queue.begin(), d.queue.end(), [h](const MSG& m) { return m.hwnd == h; }), d.queue.end());
  d.windows.erase(h);
  m_data.reset();
  m_hWnd = nullptr;
}

// The window is still complete while WM_DESTROY is handled, with its children and text;
// DestroyTree then removes it, children first. An attached handle is only let go, without
// messages.
BOOL CWnd::DestroyWindow() {
  if (!IsWindow()) return FALSE;
  if (m_attached) {
    Detach();
    return TRUE;
  }
  Desktop& d = D();
  // Done first so that the window can still receive WM_CAPTURECHANGED; DestroyTree would clear the
  // capture without telling anyone.
  if (d.capture == m_hWnd) ReleaseCapture();
  SendMessage(WM_DESTROY);
  if (!m_data) return TRUE;
  DestroyTree();
  // Has to be the last use of the object, since an override may delete it.
  PostNcDestroy();
  return TRUE;
}

// Moves the data block and the handle from the old object to this one, so the window keeps its
// text, style, items and children while messages reach this object's map. The old object is left
// without a window. This object must not have one yet.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  CWnd* old = FromHandle(hwnd);
  if (!old || old == this || m_hWnd) return FALSE;
  m_data = std::move(old->m_data);
  m_hWnd = hwnd;
  old->m_hWnd = nullptr;
  D().windows[hwnd] = this;
  // The parent's child list and every reference to the old object now name this one.
  if (m_data->parent && m_data->parent->m_data)
    for (CWnd*& c : m_data->parent->m_data->children)
      if (c == old) c = this;
  for (CWnd* c : m_data->children)
    if (c->m_data) c->m_data->parent = this;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  CWnd* item = parent ? parent->GetDlgItem(id) : nullptr;
  return item ? SubclassWindow(item->m_hWnd) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  // The window stays with this object; subclassing is one way here.
  return m_hWnd;
}

// Gives a foreign handle an entry and a data block the size of the screen, so the usual members
// work on it. It refuses a handle that is already in the table. m_attached makes DestroyWindow and
// the destructor drop the entry without destroying anything.
BOOL CWnd::Attach(HWND hwnd) {
  if (m_hWnd || !hwnd || D().windows.count(hwnd)) return FALSE;
  m_hWnd = hwnd;
  m_attached = true;
  m_data = std::make_unique<WindowData>();
  m_data->hwnd = hwnd;
  m_data->rect = platform::framework::ScreenRect();
  D().windows[hwnd] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (m_attached) D().windows.erase(h);
  // Windows it owned lose their owner rather than keep a pointer to a wrapper that may go.
  for (auto& [hh, w] : D().windows)
    if (w->m_data && w->m_data->owner == this) w->m_data->owner = nullptr;
  m_attached = false;
  m_data.reset();
  m_hWnd = nullptr;
  return h;
}

// ----------------------------------------------------------------------------------------------------------------
// Messages

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow()) return 0;
  return WindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  if (!IsWindow()) return;
  for (CWnd* c : GetChildren()) {
    if (!c->IsWindow()) continue;
    c->SendMessage(message, wParam, lParam);
    if (deep) c->SendMessageToDescendants(message, wParam, lParam, deep);
  }
}


LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A handler may send this window another message. Keeping the outer one lets Default still pass
  // on the right message after the inner call returns.
  const MSG saved = m_current;
  m_current = {m_hWnd, message, wParam, lParam, GetTickCount(), D().cursorPos};
  auto& frames = Dispatching();
  frames.push_back({this, true});
  // Nested sends push to the same vector and may move its elements, so the entry is found by
  // index, not through a reference.
  const std::size_t depth = frames.size();
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) {
    if (frames[depth - 1].alive) result = DefWindowProc(message, wParam, lParam);
  }
  const bool alive = frames[depth - 1].alive;
  frames.resize(depth - 1);
  if (alive) m_current = saved;
  return result;
}

// Searches the map of the most derived class first and then each base, so an entry in a derived
// class hides one for the same message further up.
const MessageMapEntry* CCmdTarget::FindMessageEntry(UINT message) const {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const MessageMapEntry* e = map->entries; e->kind != MsgKind::End; ++e)
      if (e->kind == MsgKind::Message && e->message == message) return e;
    if (!map->base) break;
  }
  return nullptr;
}

// Reflected entries are what a control itself does with a message meant for its parent. For
// WM_COMMAND the notification code has to match too, because one control can send several.
const MessageMapEntry* CCmdTarget::FindReflectEntry(UINT message, int code) const {
  for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const MessageMapEntry* e = map->entries; e->kind != MsgKind::End; ++e)
      if (e->kind == MsgKind::Reflect && e->message == message && (message != WM_COMMAND || e->code == code)) return e;
    if (!map->base) break;
  }
  return nullptr;
}

// Only a nonzero answer counts as handled, so a reflected handler that returns 0 has run but still
// lets the parent act on the message. A result pointer is written in both cases.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const int code = message == WM_COMMAND ? HIWORD(static_cast<DWORD>(wParam)) : 0;
  const MessageMapEntry* e = FindReflectEntry(message, code);
  if (!e) return FALSE;
  const LRESULT r = e->thunk(this, {message, wParam, lParam});
  if (result) *result = r;
  return r != 0;
}

// WM_COMMAND does not go through the message map here: OnCommand routes it by id and its answer
// becomes 1 or 0. Returning FALSE makes WindowProc call DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    *result = OnCommand(wParam, lParam) ? 1 : 0;
    return TRUE;
  }
  const MessageMapEntry* e = FindMessageEntry(message);
  if (!e) return FALSE;
  *result = e->thunk(this, {message, wParam, lParam});
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The id is the low word and the notification code the high word: 0x00050064 is code 5 from id
  // 100.
  const UINT id = LOWORD(static_cast<DWORD>(wParam));
  int code = HIWORD(static_cast<DWORD>(wParam));
  if (lParam != 0) {
    // A control's notification goes to the control first; what it handles goes no further.
    CWnd* control = FromHandle(reinterpret_cast<HWND>(lParam));
    if (control && control != this && control->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  }
  if (lParam == 0) {
    // A menu item, an accelerator or a posted command: it does not run while its update handler disables it
    // (which counts as handled, as on the original platform). A command that no target handles runs nowhere and
    // answers 0, so a sender can tell that nothing took it.
    code = CN_COMMAND;
    CCmdUI state;
    state.m_nID = id;
    state.DoUpdate(this, FALSE);
    if (!state.m_bEnabled) return TRUE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

namespace {

// Owner-drawn controls: a combo box or list box with a fixed owner-drawn style, or an owner-drawn button.
UINT OwnerDrawType(const std::string& cls, DWORD style) {
  if (cls == "ComboBox" && (style & 0x10)) return ODT_COMBOBOX;    // CBS_OWNERDRAWFIXED
  if (cls == "ListBox" && (style & 0x10)) return ODT_LISTBOX;      // LBS_OWNERDRAWFIXED
  if (cls == "Button" && (style & 0xF) == 0xB) return ODT_BUTTON;  // BS_OWNERDRAW
  return 0;
}

UINT CtlColorType(const std::string& cls) {
  if (cls == "Edit") return CTLCOLOR_EDIT;
  if (cls == "ListBox" || cls == "ComboBox") return CTLCOLOR_LISTBOX;
  if (cls == "Button") return CTLCOLOR_BTN;
  if (cls == "ScrollBar") return CTLCOLOR_SCROLLBAR;
  if (cls == "Static") return CTLCOLOR_STATIC;
  return 0;
}

}  // namespace

// Draws nothing itself: it sends the parent or owner one WM_DRAWITEM per item, all of them sharing
// one struct whose item fields are refilled before each send.
void CWnd::PaintOwnerDrawn(CDC* dc, UINT type) {
  CWnd* owner = GetParent() ? GetParent() : GetOwner();
  if (!owner) return;
  CRect client;
  GetClientRect(&client);
  const bool focus = GetFocus() == this;
  DRAWITEMSTRUCT dis;
  dis.CtlType = type;
  dis.CtlID = GetDlgCtrlID();
  dis.hwndItem = m_hWnd;
  dis.hDC = dc;
  const auto send = [&](UINT item, UINT state, const CRect& r, DWORD_PTR data) {
    dis.itemID = item;
    dis.itemState = state | (IsWindowEnabled() ? 0 : ODS_DISABLED);
    dis.rcItem = r;
    dis.itemData = data;
    owner->SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  };
  const auto& items = m_data->items;
  if (type == ODT_BUTTON) {
    send(0, (m_data->check ? ODS_CHECKED : 0) | (focus ? ODS_FOCUS : 0), client, 0);
  } else if (type == ODT_COMBOBOX) {
    // The selection field: the selected item, or -1 with no selection.
    const int sel = m_data->curSel;
    const bool has = sel >= 0 && sel < static_cast<int>(items.size());
    send(has ? static_cast<UINT>(sel) : static_cast<UINT>(-1),
         ODS_COMBOBOXEDIT | (focus ? ODS_SELECTED | ODS_FOCUS : 0), CRect(0, 0, client.right, m_data->fieldHeight),
         has ? items[static_cast<std::size_t>(sel)].data : 0);
  } else {
    // Every item of the list, one fixed height each, from the top.
    for (std::size_t i = 0; i < items.size(); ++i) {
      const int top = static_cast<int>(i) * m_data->itemHeight;
      // With items 16 high and a client height of 40, the items at 0, 16 and 32 are sent and the
      // one at 48 ends the loop.
      if (top >= client.bottom) break;
      const bool selected = items[i].selected || m_data->curSel == static_cast<int>(i);
      send(static_cast<UINT>(i),
           (selected ? ODS_SELECTED : 0) | (focus && m_data->curSel == static_cast<int>(i) ? ODS_FOCUS : 0),
           CRect(0, top, client.right, top + m_data->itemHeight), items[i].data);
    }
  }
}

// Passes the control's handle and kind in a request on the stack, which is enough since the send
// returns only after the answer. A window without parent asks itself.
HBRUSH CWnd::SendCtlColor(CDC* dc, UINT ctlColor) {
  CtlColorRequest request{m_hWnd, ctlColor};
  CWnd* to = GetParent() ? GetParent() : this;
  return reinterpret_cast<HBRUSH>(
      to->SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&request)));
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  if (!dis || dis->CtlType == ODT_MENU) return;
  if (CWnd* control = FromHandle(dis->hwndItem); control && control != this) control->DrawItem(dis);
}

// Finds the control by id among the children. This works during the control's WM_CREATE because
// CreateEx has listed it with its parent by then.
void CWnd::OnMeasureItem(int idCtl, LPMEASUREITEMSTRUCT mis) {
  if (!mis || mis->CtlType == ODT_MENU) return;
  if (CWnd* control = GetDlgItem(static_cast<UINT>(idCtl)); control && control != this) control->MeasureItem(mis);
}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  // A control that picks its own colours answers with its brush.
  if (wnd && wnd != this && wnd->IsWindow()) {
    CtlColorRequest request{wnd->m_hWnd, ctlColor};
    LRESULT brush = 0;
    if (wnd->OnChildNotify(WM_CTLCOLOR, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(&request), &brush))
      return reinterpret_cast<HBRUSH>(brush);
  }
  const int background = ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX ? COLOR_WINDOW : COLOR_3DFACE;
  if (dc) {
    dc->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    dc->SetBkColor(GetSysColor(background));
  }
  return GetSysColorBrush(background);
}

// Holds the behaviour of the built-in control kinds, chosen by class name and not by object type,
// so a subclassed window keeps it. Unknown messages answer 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // An owner-drawn fixed list asks its owner for the height of its items, a combo box also for its field's.
      const UINT type = m_data ? OwnerDrawType(m_data->className, m_data->style) : 0;
      CWnd* owner = GetParent() ? GetParent() : GetOwner();
      if ((type == ODT_COMBOBOX || type == ODT_LISTBOX) && owner) {
        // A combo box is asked twice, first for item -1, its field, then for item 0, its list; a
        // list box only for item 0.
        for (UINT item : {static_cast<UINT>(-1), 0u}) {
          if (item == static_cast<UINT>(-1) && type != ODT_COMBOBOX) continue;
          MEASUREITEMSTRUCT mis;
          mis.CtlType = type;
          mis.CtlID = m_data->id;
          mis.itemID = item;
          // Starts from the present height, so an owner that does not answer leaves it as it was.
          mis.itemHeight = static_cast<UINT>(item == 0 ? m_data->itemHeight : m_data->fieldHeight);
          owner->SendMessage(WM_MEASUREITEM, m_data->id, reinterpret_cast<LPARAM>(&mis));
          if (!m_data) return -1;
          (item == 0 ? m_data->itemHeight : m_data->fieldHeight) = static_cast<int>(mis.itemHeight);
        }
      }
      return 0;
    }
    case WM_PAINT: {
      // Needed even when nothing is drawn: constructing it validates the window. Otherwise the
      // update area would stay pending and PeekMessage would return WM_PAINT again and again.
      CPaintDC dc(this);
      if (const UINT type = m_data ? OwnerDrawType(m_data->className, m_data->style) : 0; type && IsWindow())
        PaintOwnerDrawn(&dc, type);
      return 0;
    }
    case WM_MDIDESTROY:
      // The MDI client's default: the child frame named in wParam is destroyed.
      if (m_data && m_data->className == "MDIClient")
        if (CWnd* child = FromHandle(reinterpret_cast<HWND>(wParam)); child && child->IsWindow()) child->DestroyWindow();
      return 0;
    case WM_DRAWITEM:
      OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
      return TRUE;
    case WM_MEASUREITEM:
      OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      return TRUE;
    case WM_CTLCOLOR: {
      const auto* r = reinterpret_cast<const CtlColorRequest*>(lParam);
      return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<CDC*>(wParam), r ? FromHandle(r->control) : nullptr,
                                                  r ? r->type : CTLCOLOR_STATIC));
    }
    case WM_ERASEBKGND: {
      if (auto* dc = reinterpret_cast<CDC*>(wParam)) {
        CRect r;
        GetClientRect(&r);
        // A control paints its background with the brush its parent gives for its kind.
        UINT kind = m_data && (m_data->style & WS_CHILD) ? CtlColorType(m_data->className) : 0;
        // As on the original platform, an edit the user cannot type into asks for the colours of a static text.
        if (kind == CTLCOLOR_EDIT && (m_data->readOnly || (m_data->style & WS_DISABLED)))
          kind = CTLCOLOR_STATIC;
        CBrush* brush = kind ? SendCtlColor(dc, kind) : nullptr;
        if (brush)
          dc->FillRect(r, brush);
        else
          dc->FillSolidRect(r, GetSysColor(COLOR_WINDOW));
      }
      return 1;
    }
    case WM_CLOSE: DestroyWindow(); return 0;
    case WM_SETREDRAW:
      // While this is off, InvalidateRect drops its calls and UpdateWindow does nothing. Turning
      // it on again does not bring them back, so the caller has to invalidate.
      if (m_data) m_data->redraw = wParam != 0;
      return 0;
    case WM_SETFONT:
      if (m_data) m_data->font = reinterpret_cast<CFont*>(wParam);
      return 0;
    case WM_GETFONT:
      return m_data ? reinterpret_cast<LRESULT>(m_data->font) : 0;
    case WM_KILLFOCUS:
      // A combo box tells its parent it lost the focus.
      if (m_data && m_data->className == "ComboBox") NotifyParent(CBN_KILLFOCUS);
      return 0;
    case WM_SETTEXT:
      if (m_data) m_data->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      // An edit tells its parent, also when the program sets the text.
      if (m_data && m_data->className == "Edit") NotifyParent(EN_CHANGE);
      return TRUE;
    case WM_GETTEXT:
      return GetWindowText(reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLength();
    case BM_GETCHECK:
      return m_data ? m_data->check : 0;
    case BM_SETCHECK:
      if (m_data) m_data->check = static_cast<int>(wParam);
      return 0;
    case BM_CLICK:
      // What a click does depends on the button's kind, which the window keeps whatever object handles it.
      if (m_data && m_data->className == "Button") platform::framework::ClickButton(this);
      return 0;
    case BM_SETIMAGE:
    case STM_SETIMAGE:
      return m_data ? std::exchange(m_data->image, lParam) : 0;
    case BM_GETIMAGE:
    case STM_GETIMAGE:
      return m_data ? m_data->image : 0;
    case WM_SETCURSOR:
      // A child that does not set the cursor asks its parent first, then the arrow is shown.
      if (CWnd* p = GetParent(); p && (GetStyle() & WS_CHILD))
        if (p->SendMessage(WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(static_cast<DWORD>(lParam)) == HTCLIENT) ::SetCursor(LoadStandardCursor(IDC_ARROW));
      return FALSE;
    case WM_CONTEXTMENU:
      // GetParent also answers an owner, so the style is tested to keep an owned top-level window
      // from passing its menu request on.
      if (CWnd* p = GetParent(); p && (GetStyle() & WS_CHILD)) return p->SendMessage(message, wParam, lParam);
      return 0;
    case WM_MOUSEACTIVATE: return 1;
    default: return 0;
  }
}

// Passes on the message WindowProc recorded, not the arguments of the handler, so changing an
// argument before calling a base handler has no effect on it.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// A nonzero lParam, the handle of this window, is what makes OnCommand treat the message as a
// control's notification and not as a menu command.
void CWnd::NotifyParent(UINT code) {
  CWnd* p = GetParent();
  if (!p) p = GetOwner();
  if (p) p->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), static_cast<WORD>(code)),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

// Default handlers: each does what the window would do without the handler.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnClose() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
// The low four bits are masked off because they do not belong to the command: 0xF063 becomes
// 0xF060, SC_CLOSE. Commands other than these four do nothing here.
void CWnd::OnSysCommand(UINT id, LPARAM) {
  if ((id & 0xFFF0) == SC_CLOSE) SendMessage(WM_CLOSE);
  else if ((id & 0xFFF0) == SC_MINIMIZE) ShowWindow(SW_MINIMIZE);
  else if ((id & 0xFFF0) == SC_MAXIMIZE) ShowWindow(SW_MAXIMIZE);
  else if ((id & 0xFFF0) == SC_RESTORE) ShowWindow(SW_RESTORE);
}
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }

// ----------------------------------------------------------------------------------------------------------------
// Tree, styles and text

CWnd* CWnd::GetParent() const {
  if (!IsWindow()) return nullptr;
  // An owned top-level window answers its owner here, so callers that mean a real parent test
  // WS_CHILD too.
  return m_data->parent ? m_data->parent : m_data->owner;
}
CWnd* CWnd::GetOwner() const { return IsWindow() ? (m_data->owner ? m_data->owner : m_data->parent) : nullptr; }
void CWnd::SetOwner(CWnd* owner) {
  if (IsWindow()) m_data->owner = owner;
}
// Only the two child lists and the parent pointer change; style, owner and rectangle stay, so a
// child's same coordinates now count from the new parent. The window is added last, which puts it
// on top.
CWnd* CWnd::SetParent(CWnd* parent) {
  if (!IsWindow()) return nullptr;
  CWnd* old = m_data->parent;
  if (old && old->m_data) {
    auto& pc = old->m_data->children;
    pc.erase(std::remove(pc.begin(), pc.end(), this), pc.end());
  }
  m_data->parent = parent;
  if (parent && parent->m_data) parent->m_data->children.push_back(this);
  return old;
}
CWnd* CWnd::GetTopLevelParent() const {
  const CWnd* w = this;
  while (w && w->IsWindow() && (w->m_data->style & WS_CHILD) && w->m_data->parent) w = w->m_data->parent;
  return const_cast<CWnd*>(w);
}
CWnd* CWnd::GetDlgItem(UINT id) const {
  if (!IsWindow()) return nullptr;
  for (CWnd* c : m_data->children)
    if (c->m_data && c->m_data->id == id) return c;
  return nullptr;
}
UINT CWnd::GetDlgCtrlID() const { return IsWindow() ? m_data->id : 0; }
int CWnd::SetDlgCtrlID(int id) { return IsWindow() ? static_cast<int>(std::exchange(m_data->id, static_cast<UINT>(id))) : 0; }
// A copy, so that a caller can walk it while handlers add or remove children.
std::vector<CWnd*> CWnd::GetChildren() const { return IsWindow() ? m_data->children : std::vector<CWnd*>{}; }
CWnd* CWnd::GetWindow(UINT cmd) const {
  if (!IsWindow()) return nullptr;
  if (cmd == GW_CHILD) return m_data->children.empty() ? nullptr : m_data->children.front();
  if (cmd == GW_OWNER) return m_data->owner;
  // Siblings in creation order, which is the z order here; a top-level window has none.
  if (!m_data->parent || !m_data->parent->m_data) return (cmd == GW_HWNDFIRST || cmd == GW_HWNDLAST) ? const_cast<CWnd*>(this) : nullptr;
  const auto& s = m_data->parent->m_data->children;
  auto it = std::find(s.begin(), s.end(), this);
  if (it == s.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return s.front();
    case GW_HWNDLAST: return s.back();
    case GW_HWNDNEXT: return ++it == s.end() ? nullptr : *it;
    case GW_HWNDPREV: return it == s.begin() ? nullptr : *--it;
    default: return nullptr;
  }
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  if (redraw) Invalidate();
}
CFont* CWnd::GetFont() const {
  return IsWindow() ? reinterpret_cast<CFont*>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT)) : nullptr;
}

BOOL CWnd::EnableScrollBar(int bar, UINT arrows) {
  if (!IsWindow() || bar < SB_HORZ || bar > SB_BOTH) return FALSE;
  if (bar == SB_CTL) bar = SB_HORZ;  // a scroll-bar control keeps its state in the first slot
  for (int b = 0; b < 2; ++b)
    if (bar == SB_BOTH || b == bar) m_data->scrollArrows[b] = arrows & ESB_DISABLE_BOTH;
  return TRUE;
}
UINT CWnd::GetScrollBarArrows(int bar) const {
  if (!IsWindow() || bar < SB_HORZ || bar > SB_CTL) return ESB_ENABLE_BOTH;
  return m_data->scrollArrows[bar == SB_CTL ? SB_HORZ : bar];
}

DWORD GetVersion() {
  // Major 4, minor 0 in the low word: the controls take the item heights of that version on.
  return 0x00000004;
}
DWORD CWnd::GetStyle() const {
  if (!IsWindow()) return 0;
  return m_data->style | (m_data->showState != SW_HIDE ? WS_VISIBLE : 0);
}
DWORD CWnd::GetExStyle() const { return IsWindow() ? m_data->exStyle : 0; }
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  if (!IsWindow()) return FALSE;
  m_data->style = (m_data->style & ~remove) | (add & ~WS_VISIBLE);
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  if (!IsWindow()) return FALSE;
  m_data->exStyle = (m_data->exStyle & ~remove) | add;
  return TRUE;
}
// Goes through WM_SETTEXT, so an edit also reports EN_CHANGE to its parent; null is sent as an
// empty text.
void CWnd::SetWindowText(const char* text) { SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")); }
void CWnd::GetWindowText(CString& text) const { text = IsWindow() ? m_data->text.c_str() : ""; }
int CWnd::GetWindowText(char* buf, int max) const {
  if (!buf || max <= 0) return 0;
  const std::string t = IsWindow() ? m_data->text : "";
  // Leaves room for the terminator: with max 4, a text of 5 characters gives 3 and a zero byte.
  const int n = std::min<int>(static_cast<int>(t.size()), max - 1);
  std::memcpy(buf, t.data(), static_cast<std::size_t>(n));
  buf[n] = 0;
  return n;
}
int CWnd::GetWindowTextLength() const { return IsWindow() ? static_cast<int>(m_data->text.size()) : 0; }
const std::string& CWnd::GetClassName() const {
  static const std::string empty;
  return IsWindow() ? m_data->className : empty;
}
void CWnd::SetDlgItemText(UINT id, const char* text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}
UINT CWnd::GetDlgItemText(UINT id, CString& text) const {
  text = "";
  if (CWnd* c = GetDlgItem(id)) c->GetWindowText(text);
  return static_cast<UINT>(text.GetLength());
}
void CWnd::SetDlgItemInt(UINT id, UINT value, BOOL isSigned) {
  const std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  SetDlgItemText(id, s.c_str());
}
// The whole text has to be a number in range; leading spaces are allowed, but 12a or an empty text
// gives 0 with *translated false. That flag is the only way to tell a failure from a real 0.
UINT CWnd::GetDlgItemInt(UINT id, BOOL* translated, BOOL isSigned) const {
  CString t;
  GetDlgItemText(id, t);
  std::string s(t.c_str());
  s.erase(0, s.find_first_not_of(' '));
  char* end = nullptr;
  errno = 0;
  // Unsigned reading of -1 wraps to the largest 64-bit value, which the cast turns back into -1,
  // and the range test then refuses it.
  const long long v = isSigned ? std::strtoll(s.c_str(), &end, 10) : static_cast<long long>(std::strtoull(s.c_str(), &end, 10));
  const bool ok = !s.empty() && end && *end == 0 && errno == 0 &&
                  (isSigned ? (v >= INT32_MIN && v <= INT32_MAX) : (v >= 0 && v <= static_cast<long long>(UINT32_MAX)));
  if (translated) *translated = ok;
  return ok ? static_cast<UINT>(v) : 0;
}
void CWnd::CheckDlgButton(UINT id, UINT check) {
  if (CWnd* c = GetDlgItem(id)) c->Data().check = static_cast<int>(check);
}
UINT CWnd::IsDlgButtonChecked(UINT id) const {
  CWnd* c = GetDlgItem(id);
  return c ? static_cast<UINT>(c->Data().check) : 0;
}
void CWnd::CheckRadioButton(UINT first, UINT last, UINT check) {
  for (UINT id = first; id <= last; ++id) CheckDlgButton(id, id == check ? 1 : 0);
}
int CWnd::GetCheckedRadioButton(UINT first, UINT last) const {
  for (UINT id = first; id <= last; ++id)
    if (IsDlgButtonChecked(id)) return static_cast<int>(id);
  return 0;
}

// ----------------------------------------------------------------------------------------------------------------
// Geometry

void CWnd::GetWindowRect(RECT* r) const {
  if (!r) return;
  if (!IsWindow()) {
    *r = CRect();
    return;
  }
  // A child's rectangle counts from its parent's client area, so ClientToScreen climbs the chain:
  // 10 in a child at 20 in a top-level window at 100 gives 130.
  CRect rc = m_data->rect;
  if ((m_data->style & WS_CHILD) && m_data->parent) {
    POINT p{0, 0};
    m_data->parent->ClientToScreen(&p);
    rc.OffsetRect(p.x, p.y);
  }
  *r = rc;
}

// The client area has the full size of the window. Caption, border, menu and scroll bars take
// nothing off it, so both share one origin.
void CWnd::GetClientRect(RECT* r) const {
  if (!r) return;
  *r = IsWindow() ? CRect(0, 0, m_data->rect.Width(), m_data->rect.Height()) : CRect();
}

void CWnd::ClientToScreen(POINT* p) const {
  if (!p || !IsWindow()) return;
  CRect w;
  GetWindowRect(&w);
  p->x += w.left, p->y += w.top;
}
void CWnd::ClientToScreen(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  ClientToScreen(&a), ClientToScreen(&b);
  *r = CRect(a.x, a.y, b.x, b.y);
}
void CWnd::ScreenToClient(POINT* p) const {
  if (!p || !IsWindow()) return;
  CRect w;
  GetWindowRect(&w);
  p->x -= w.left, p->y -= w.top;
}
void CWnd::ScreenToClient(RECT* r) const {
  POINT a{r->left, r->top}, b{r->right, r->bottom};
  ScreenToClient(&a), ScreenToClient(&b);
  *r = CRect(a.x, a.y, b.x, b.y);
}
void CWnd::MapWindowPoints(CWnd* to, POINT* pts, UINT count) const {
  for (UINT i = 0; i < count; ++i) {
    ClientToScreen(&pts[i]);
    if (to) to->ScreenToClient(&pts[i]);
  }
}
void CWnd::MapWindowPoints(CWnd* to, RECT* r) const {
  POINT p[2] = {{r->left, r->top}, {r->right, r->bottom}};
  MapWindowPoints(to, p, 2);
  *r = CRect(p[0].x, p[0].y, p[1].x, p[1].y);
}

void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) {
  SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// The z order argument is ignored. WM_SIZE and the repaint follow only when the size really
// differs; a mere move sends nothing and keeps the surface.
BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow()) return FALSE;
  CRect& r = m_data->rect;
  const CSize oldSize = r.Size();
  CRect nr = r;
  if (!(flags & SWP_NOMOVE)) nr = CRect(x, y, x + r.Width(), y + r.Height());
  if (!(flags & SWP_NOSIZE)) nr.right = nr.left + std::max(cx, 0), nr.bottom = nr.top + std::max(cy, 0);
  r = nr;
  if (flags & SWP_SHOWWINDOW) ShowWindow(SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(SW_HIDE);
  if (!(r.Size() == oldSize)) {
    m_data->surface.reset();
    SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(r.Width()), static_cast<WORD>(r.Height())));
    if (!(flags & SWP_NOREDRAW)) Invalidate();
  }
  return TRUE;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  if (!IsWindow()) return;
  CRect area = platform::framework::ScreenRect();
  if (CWnd* o = alternateOwner ? alternateOwner : GetOwner()) o->GetWindowRect(&area);
  CRect me;
  GetWindowRect(&me);
  int x = area.left + (area.Width() - me.Width()) / 2, y = area.top + (area.Height() - me.Height()) / 2;
  // The stored rectangle of a child counts from its parent, so the screen position has to be
  // converted first.
  if ((m_data->style & WS_CHILD) && m_data->parent) {
    POINT p{x, y};
    m_data->parent->ScreenToClient(&p);
    x = p.x, y = p.y;
  }
  SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

CWnd* CWnd::ChildWindowFromPoint(POINT p) const {
  if (!IsWindow()) return nullptr;
  // Back to front, since a child later in the list lies above the earlier ones.
  for (auto it = m_data->children.rbegin(); it != m_data->children.rend(); ++it)
    if ((*it)->m_data && (*it)->m_data->rect.PtInRect(p) && (*it)->IsWindowVisible()) return *it;
  return const_cast<CWnd*>(this);
}

CWnd* CWnd::WindowFromPoint(POINT screen) {
  CWnd* best = nullptr;
  for (auto& [h, w] : D().windows) {
    if (!w->m_data || (w->m_data->style & WS_CHILD) || !w->IsWindowVisible() || w->m_attached) continue;
    if (w->m_data->rect.PtInRect(screen)) best = w;  // the most recent top-level window wins
  }
  // Goes down one level at a time, from the top-level window to the deepest visible child under
  // the point; a window that answers itself ends the search.
  while (best) {
    POINT c = screen;
    best->ScreenToClient(&c);
    CWnd* child = best->ChildWindowFromPoint(c);
    if (!child || child == best) break;
    best = child;
  }
  return best;
}

// ----------------------------------------------------------------------------------------------------------------
// Show state, enabling, focus, capture

BOOL CWnd::ShowWindow(int cmd) {
  if (!IsWindow()) return FALSE;
  const bool wasVisible = m_data->showState != SW_HIDE;
  int state = cmd;
  // Folds commands that leave the window in the same state into one, so the tests below and
  // IsIconic and IsZoomed compare with a single value.
  if (cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE) state = SW_SHOW;
  if (cmd == SW_SHOWMINIMIZED) state = SW_MINIMIZE;
  if (cmd == SW_SHOWMAXIMIZED) state = SW_MAXIMIZE;
  m_data->showState = state;
  m_data->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  if (state == SW_MINIMIZE) m_data->style |= WS_MINIMIZE;
  if (state == SW_MAXIMIZE) m_data->style |= WS_MAXIMIZE;
  const bool visible = state != SW_HIDE;
  if (visible != wasVisible) {
    SendMessage(WM_SHOWWINDOW, visible, 0);
    if (visible) Invalidate();
  }
  // Tests cmd and not state, because state no longer tells SW_SHOWNA from SW_SHOW. Children do not
  // become the active window.
  if (visible && !(m_data->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE) D().active = m_hWnd;
  return wasVisible;
}

// One hidden ancestor hides a child. The climb ends at the first window without WS_CHILD, so a
// hidden owner does not matter.
BOOL CWnd::IsWindowVisible() const {
  for (const CWnd* w = this; w && w->IsWindow(); w = (w->m_data->style & WS_CHILD) ? w->m_data->parent : nullptr) {
    if (w->m_data->showState == SW_HIDE) return FALSE;
    if (!(w->m_data->style & WS_CHILD)) break;
  }
  return IsWindow();
}
BOOL CWnd::IsIconic() const { return IsWindow() && m_data->showState == SW_MINIMIZE; }
BOOL CWnd::IsZoomed() const { return IsWindow() && m_data->showState == SW_MAXIMIZE; }
BOOL CWnd::EnableWindow(BOOL enable) {
  if (!IsWindow()) return FALSE;
  const bool wasDisabled = (m_data->style & WS_DISABLED) != 0;
  if (enable) m_data->style &= ~WS_DISABLED;
  else m_data->style |= WS_DISABLED;
  // A disabled window cannot keep the focus; it is told while it still holds it, then the focus
  // goes to nobody.
  if (!enable && D().focus && (D().focus == m_hWnd)) ::SendMessage(m_hWnd, WM_KILLFOCUS, 0, 0), D().focus = nullptr;
  // Only a change is announced: wasDisabled equals !enable when the state stays as it was.
  if (wasDisabled != !enable) SendMessage(WM_ENABLE, enable, 0);
  return wasDisabled;
}
BOOL CWnd::IsWindowEnabled() const { return IsWindow() && !(m_data->style & WS_DISABLED); }

CWnd* CWnd::SetFocus() {
  Desktop& d = D();
  CWnd* old = FromHandle(d.focus);
  if (!IsWindow() || d.focus == m_hWnd) return old;
  HWND oldH = d.focus;
  d.focus = m_hWnd;
  if (old) old->SendMessage(WM_KILLFOCUS, reinterpret_cast<WPARAM>(m_hWnd));
  // The handler of WM_KILLFOCUS may have moved the focus again or destroyed this window;
  // WM_SETFOCUS would then be wrong.
  if (IsWindow() && d.focus == m_hWnd) SendMessage(WM_SETFOCUS, reinterpret_cast<WPARAM>(oldH));
  return old;
}
void CWnd::ClipToUpdateArea(CDC* dc) const {
  if (!IsWindow() || !dc) return;
  CRgn area;
  area.SetSpans(m_data->updateArea);
  dc->SelectClipRgn(&area, RGN_AND);
}

// Reads and clears in one step, so a request to erase is served once.
bool CWnd::TakeErasePending() {
  if (!IsWindow()) return false;
  return std::exchange(m_data->erasePending, false);
}

CWnd* CWnd::GetFocus() { return FromHandle(D().focus); }

CWnd* CWnd::SetCapture() {
  Desktop& d = D();
  CWnd* old = FromHandle(d.capture);
  if (!IsWindow()) return old;
  // The old holder is told while it still has the capture, and not at all when the same window
  // sets it again.
  if (old && old != this) old->SendMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(m_hWnd));
  d.capture = m_hWnd;
  return old;
}
CWnd* CWnd::GetCapture() { return FromHandle(D().capture); }
BOOL CWnd::ReleaseCapture() {
  Desktop& d = D();
  CWnd* old = FromHandle(d.capture);
  // Cleared before the message goes out, so a handler that releases the capture again finds no
  // holder and the calls end.
  d.capture = nullptr;
  if (old) old->SendMessage(WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}
CWnd* CWnd::SetActiveWindow() {
  CWnd* old = FromHandle(D().active);
  if (IsWindow()) D().active = GetTopLevelParent()->m_hWnd;
  return old;
}
CWnd* CWnd::GetActiveWindow() { return FromHandle(D().active); }
BOOL CWnd::SetForegroundWindow() {
  SetActiveWindow();
  return IsWindow();
}
CWnd* CWnd::GetForegroundWindow() { return GetActiveWindow(); }
BOOL CWnd::IsChild(const CWnd* w) const {
  for (; w && w->IsWindow(); w = w->m_data->parent)
    if (w->m_data->parent == this) return TRUE;
  return FALSE;
}
BOOL CWnd::BringWindowToTop() { return SetActiveWindow() != nullptr || IsWindow(); }

// ----------------------------------------------------------------------------------------------------------------
// Painting

void CWnd::Invalidate(BOOL erase) { InvalidateRect(nullptr, erase); }

// Adds to what is already waiting. The area is exact while updateRect is only its bounds: squares
// at 0..10 and 90..100 give bounds 0..100, but painting is clipped to the two squares. Parts
// outside the client area are cut off.
void CWnd::InvalidateRect(const RECT* r, BOOL erase) {
  if (!IsWindow() || !m_data->redraw) return;
  CRect client;
  GetClientRect(&client);
  CRect add = r ? CRect(*r) : client;
  CRect clipped;
  if (!clipped.IntersectRect(add, client)) return;
  using platform::gdi::SpanSet;
  m_data->updateArea = SpanSet::Combine(m_data->updateArea, SpanSet::FromRect(clipped), SpanSet::Op::Or);
  m_data->updateRect = m_data->updateArea.Bounds();
  m_data->updatePending = true;
  // Stays set when a later call passes FALSE; an erase, or validation that leaves nothing to
  // paint, clears it.
  if (erase) m_data->erasePending = true;
}

void CWnd::ValidateRect(const RECT* r) {
  if (!IsWindow()) return;
  using platform::gdi::SpanSet;
  if (r)
    m_data->updateArea = SpanSet::Combine(m_data->updateArea, SpanSet::FromRect(*r), SpanSet::Op::Diff);
  else
    m_data->updateArea = {};
  // Keeps the three fields in step: pending means a non-empty area, and updateRect is its bounds.
  // With nothing left to paint, an erase is no longer due.
  m_data->updatePending = !m_data->updateArea.IsEmpty();
  m_data->updateRect = m_data->updatePending ? m_data->updateArea.Bounds() : CRect();
  if (!m_data->updatePending) m_data->erasePending = false;
}

BOOL CWnd::GetUpdateRect(RECT* r, BOOL erase) {
  if (!IsWindow()) return FALSE;
  if (r) *r = m_data->updatePending ? m_data->updateRect : CRect();
  // Erases at once and clears the flag first, so that a paint started by the handler does not
  // erase again. The area itself stays pending.
  if (erase && m_data->updatePending && m_data->erasePending) {
    CClientDC dc(this);
    ClipToUpdateArea(&dc);
    m_data->erasePending = false;
    SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc));
  }
  return m_data->updatePending;
}

void CWnd::UpdateWindow() {
  if (IsWindow() && m_data->updatePending && m_data->redraw) SendMessage(WM_PAINT);
}

BOOL CWnd::RedrawWindow(const RECT* r, void*, UINT flags) {
  if (!IsWindow()) return FALSE;
  if (flags & RDW_INVALIDATE) InvalidateRect(r, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) ValidateRect(r);
  // Children are marked whole, since r is in this window's coordinates, and without RDW_UPDATENOW,
  // so the marking comes before the painting.
  if (flags & RDW_ALLCHILDREN)
    for (CWnd* c : GetChildren()) c->RedrawWindow(nullptr, nullptr, flags & ~RDW_UPDATENOW);
  if (flags & RDW_UPDATENOW) {
    UpdateWindow();
    if (flags & RDW_ALLCHILDREN)
      for (CWnd* c : GetChildren()) c->UpdateWindow();
  }
  return TRUE;
}

// Shifts the pixels by dx and dy within the area and leaves the uncovered strips to a later paint,
// so only new content has to be drawn. The pending update area and, when no rectangle is given,
// the child windows move along.
void CWnd::ScrollWindow(int dx, int dy, const RECT* scroll, const RECT* clip) {
  if (!IsWindow()) return;
  auto surf = GetSurface();
  CRect client;
  GetClientRect(&client);
  CRect area = scroll ? CRect(*scroll) : client;
  if (clip) area.IntersectRect(area, *clip);
  // Move the pixels inside the area; what the move uncovers becomes invalid.
  platform::gdi::RasterImage copy = *surf;
  // Each target pixel fetches its source from an untouched copy, as source and target overlap:
  // with dx -5, pixel 10 takes pixel 15. A source outside the area leaves the pixel alone.
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      const int sx = x - dx, sy = y - dy;
      if (area.PtInRect(CPoint(sx, sy))) surf->Set(x, y, copy.Get(sx, sy));
    }
  // What was still to be painted moves with the pixels, within the area.
  if (m_data->updatePending) {
    using platform::gdi::SpanSet;
    // Takes the pending part inside the area, shifts it and cuts off what left the area; the part
    // outside stays where it was.
    SpanSet moved = SpanSet::Combine(m_data->updateArea, SpanSet::FromRect(area), SpanSet::Op::And);
    moved.Offset(dx, dy);
    moved = SpanSet::Combine(moved, SpanSet::FromRect(area), SpanSet::Op::And);
    m_data->updateArea = SpanSet::Combine(
        SpanSet::Combine(m_data->updateArea, SpanSet::FromRect(area), SpanSet::Op::Diff), moved, SpanSet::Op::Or);
    m_data->updatePending = !m_data->updateArea.IsEmpty();
    m_data->updateRect = m_data->updatePending ? m_data->updateArea.Bounds() : CRect();
  }
  if (dx > 0) { const CRect u = CRect(area.left, area.top, area.left + dx, area.bottom); InvalidateRect(&u, TRUE); };
  // With dx -5 and a right edge of 100, the strip 95..100 has received no pixels.
  if (dx < 0) { const CRect u = CRect(area.right + dx, area.top, area.right, area.bottom); InvalidateRect(&u, TRUE); };
  if (dy > 0) { const CRect u = CRect(area.left, area.top, area.right, area.top + dy); InvalidateRect(&u, TRUE); };
  if (dy < 0) { const CRect u = CRect(area.left, area.bottom + dy, area.right, area.bottom); InvalidateRect(&u, TRUE); };
  // Child rectangles count from this window's client area and so have to follow its content by
  // hand.
  if (!scroll)
    for (CWnd* c : GetChildren())
      if (c->m_data) c->m_data->rect.OffsetRect(dx, dy);
}

// The image is made on first use and again when the client size differs, losing its pixels. It is
// at least 1 by 1, so an empty window can still be drawn to.
std::shared_ptr<platform::gdi::RasterImage> CWnd::GetSurface() {
  if (!IsWindow()) return nullptr;
  CRect c;
  GetClientRect(&c);
  auto& s = m_data->surface;
  if (!s || s->Width() != std::max<LONG>(c.Width(), 1) || s->Height() != std::max<LONG>(c.Height(), 1))
    s = std::make_shared<platform::gdi::RasterImage>(std::max<LONG>(c.Width(), 1), std::max<LONG>(c.Height(), 1));
  return s;
}

// The caller owns the result and has to hand it to ReleaseDC, which deletes it.
CDC* CWnd::GetDC() { return IsWindow() ? new CClientDC(this) : nullptr; }
int CWnd::ReleaseDC(CDC* dc) {
  delete dc;
  return 1;
}

CClientDC::CClientDC(CWnd* wnd) : m_pWnd(wnd) {
  if (wnd && wnd->IsWindow()) AttachImage(wnd->GetSurface());
  else CreateMeasuringDC();
}

// Does its work in the constructor, in a fixed order: note the update rectangle, clip, erase,
// validate. Later invalidations, even from the paint handler, therefore count for the next paint.
CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd) {
  if (!wnd || !wnd->IsWindow()) {
    CreateMeasuringDC();
    return;
  }
  AttachImage(wnd->GetSurface());
  CRect update;
  // FALSE keeps GetUpdateRect from erasing through a DC of its own; the erase below has to use
  // this one.
  const bool pending = wnd->GetUpdateRect(&update, FALSE);
  m_ps.rcPaint = pending ? update : CRect();
  // Creating the paint DC clips to what needs painting, then erases that when an erase is pending: a window
  // keeps the pixels outside the update area.
  wnd->ClipToUpdateArea(this);
  m_ps.fErase = wnd->TakeErasePending();
  // fErase stays true only when the handler answered 0, which leaves the background to the
  // painting code.
  if (m_ps.fErase) m_ps.fErase = !wnd->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(this));
  wnd->ValidateRect(nullptr);
}

CPaintDC::~CPaintDC() = default;

// ----------------------------------------------------------------------------------------------------------------
// Scroll bars

BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL) {
  // The answer is the position after clamping, so 0 stands for a position of 0 as well as for a
  // refused call.
  if (bar < 0 || bar > 1 || !info || !IsWindow()) return FALSE;
  SCROLLINFO& s = m_data->scroll[bar];
  // Only the masked fields are taken over, but the position is clamped every time, so a smaller
  // range or a larger page can move it.
  if (info->fMask & SIF_RANGE) s.nMin = info->nMin, s.nMax = info->nMax;
  if (info->fMask & SIF_PAGE) s.nPage = info->nPage;
  if (info->fMask & SIF_POS) s.nPos = info->nPos;
  // The position stays within [min, max - page + 1].
  const int limit = std::max(s.nMin, s.nMax - std::max<int>(static_cast<int>(s.nPage) - 1, 0));
  // For 0..99 and a page of 25 the highest position is 99 - 24 = 75; a page larger than the range
  // leaves only the minimum.
  s.nPos = std::clamp(s.nPos, s.nMin, limit);
  return s.nPos;
}
BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  if (bar < 0 || bar > 1 || !info || !IsWindow()) return FALSE;
  const SCROLLINFO& s = m_data->scroll[bar];
  if (mask & SIF_RANGE) info->nMin = s.nMin, info->nMax = s.nMax;
  if (mask & SIF_PAGE) info->nPage = s.nPage;
  if (mask & SIF_POS) info->nPos = s.nPos;
  if (mask & SIF_TRACKPOS) info->nTrackPos = s.nTrackPos;
  info->fMask = mask;
  return TRUE;
}
int CWnd::SetScrollPos(int bar, int pos, BOOL redraw) {
  const int old = GetScrollPos(bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(bar, &si, redraw);
  return old;
}
int CWnd::GetScrollPos(int bar) const { return (bar >= 0 && bar <= 1 && IsWindow()) ? m_data->scroll[bar].nPos : 0; }
void CWnd::SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos, si.nMax = maxPos;
  SetScrollInfo(bar, &si, redraw);
}
void CWnd::GetScrollRange(int bar, int* minPos, int* maxPos) const {
  SCROLLINFO si;
  GetScrollInfo(bar, &si, SIF_RANGE);
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
}
// The same bound SetScrollInfo clamps to, so a position between the minimum and this value is
// stored unchanged.
int CWnd::GetScrollLimit(int bar) const {
  SCROLLINFO si;
  if (!GetScrollInfo(bar, &si, SIF_ALL)) return 0;
  return std::max(si.nMin, si.nMax - std::max<int>(static_cast<int>(si.nPage) - 1, 0));
}
void CWnd::ShowScrollBar(UINT bar, BOOL show) {
  if (!IsWindow()) return;
  if (bar == SB_HORZ || bar == SB_BOTH) m_data->scrollVisible[0] = show;
  if (bar == SB_VERT || bar == SB_BOTH) m_data->scrollVisible[1] = show;
}
bool CWnd::IsScrollBarVisible(int bar) const { return IsWindow() && bar >= 0 && bar <= 1 && m_data->scrollVisible[bar]; }
CScrollBar* CWnd::GetScrollBarCtrl(int) const { return nullptr; }

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  CString title;
  if (!caption) {
    // The owner's caption stands in when none is given, as the platform shows it.
    GetTopLevelParent()->GetWindowText(title);
    caption = title;
  }
  return MessageBoxText(text, caption, type);
}

// ----------------------------------------------------------------------------------------------------------------
// The caret

void CWnd::CreateSolidCaret(int width, int height) {
  if (!IsWindow()) return;
  // The desktop has one caret, so this replaces any other. It starts with a hide count of 1 and is
  // shown by the first ShowCaret.
  D().caret = {m_hWnd, CSize(std::max(width, 1), std::max(height, 1)), CPoint(), 1};
}
void CWnd::SetCaretPos(POINT p) { D().caret.pos = p; }
CPoint CWnd::GetCaretPos() { return D().caret.pos; }
void CWnd::ShowCaret() {
  auto& c = D().caret;
  // Hides add up: after two further calls of HideCaret, two more of ShowCaret are needed. Calls
  // from a window that does not own the caret change nothing.
  if (c.owner == m_hWnd && c.hideCount > 0) --c.hideCount;
}
void CWnd::HideCaret() {
  auto& c = D().caret;
  if (c.owner == m_hWnd) ++c.hideCount;
}
BOOL CWnd::DestroyCaret() {
  const bool had = D().caret.owner != nullptr;
  D().caret = {};
  return had;
}

// ----------------------------------------------------------------------------------------------------------------
// Timers

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void (*proc)(HWND, UINT, UINT_PTR, DWORD)) {
  if (!IsWindow()) return 0;
  auto& timers = D().timers;
  const DWORD now = GetTickCount();
  // The same id on the same window restarts that timer with the new period and proc instead of
  // adding a second.
  for (Timer& t : timers)
    if (t.hwnd == m_hWnd && t.id == id) {
      t.elapse = elapse, t.due = now + elapse, t.proc = proc;
      return id;
    }
  timers.push_back({m_hWnd, id, elapse, now + elapse, proc});
  return id;
}

// PeekMessage makes WM_TIMER from this list, so a timer removed here leaves no message waiting in
// the queue.
BOOL CWnd::KillTimer(UINT_PTR id) {
  auto& timers = D().timers;
  const auto n = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; }), timers.end());
  return timers.size() != n;
}

CMenu* CWnd::GetMenu() const { return IsWindow() ? m_data->menu : nullptr; }
BOOL CWnd::SetMenu(CMenu* menu) {
  if (!IsWindow()) return FALSE;
  m_data->menu = menu;
  return TRUE;
}

// ----------------------------------------------------------------------------------------------------------------
// The queue

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null handle is accepted and posts a message to no window; DispatchMessage drops it unless it
  // is a timer with a proc.
  if (hwnd && !CWnd::FromHandle(hwnd)) return FALSE;
  D().queue.push_back({hwnd, message, wParam, lParam, GetTickCount(), D().cursorPos});
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* w = CWnd::FromHandle(hwnd);
  return w ? w->SendMessage(message, wParam, lParam) : 0;
}

// Sets a flag in place of queueing, so PeekMessage can hand out what is already posted before
// WM_QUIT.
void PostQuitMessage(int exitCode) {
  D().quit = true;
  D().exitCode = exitCode;
}

// Looks in a fixed order: posted messages, quit, paint, timers. A source is reached only when the
// ones before it have nothing that matches, so paints wait for an empty queue and timers for
// painted windows.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  Desktop& d = D();
  auto matches = [&](const MSG& m) {
    if (hwnd && m.hwnd != hwnd) return false;
    if (filterMin || filterMax) return m.message >= filterMin && m.message <= filterMax;
    return true;
  };
  for (auto it = d.queue.begin(); it != d.queue.end(); ++it)
    if (matches(*it)) {
      *msg = *it;
      if (remove & PM_REMOVE) d.queue.erase(it);
      return TRUE;
    }
  // A caller asking for one window's messages does not get WM_QUIT; the message filter, however,
  // does not hold it back.
  if (d.quit && !hwnd) {
    *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(d.exitCode), 0, GetTickCount(), d.cursorPos};
    if (remove & PM_REMOVE) d.quit = false;
    return TRUE;
  }
  // A window that needs painting, in handle order so paints come out the same every run.
  if (!filterMin || (WM_PAINT >= filterMin && WM_PAINT <= filterMax))
    for (auto& [h, w] : d.windows) {
      if (hwnd && h != hwnd) continue;
      // The paint message is not removed by PM_REMOVE: it comes again until something validates
      // the window.
      if (w->IsWindow() && w->IsWindowVisible()) {
        RECT r;
        if (w->GetUpdateRect(&r, FALSE)) {
          *msg = {h, WM_PAINT, 0, 0, GetTickCount(), d.cursorPos};
          return TRUE;
        }
      }
    }
  if (!filterMin || (WM_TIMER >= filterMin && WM_TIMER <= filterMax)) {
    const DWORD now = GetTickCount();
    for (Timer& t : d.timers) {
      if (hwnd && t.hwnd != hwnd) continue;
      // Holds across a wrap of the tick count: with now 0xFFFFFFFE and due 5 the difference is -7,
      // so the timer is not due yet.
      if (Reached(now, t.due)) {
        *msg = {t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, d.cursorPos};
        // Counts from now and not from the old due time, so missed periods are dropped: due at
        // 1000, seen at 1350, period 100 gives 1450. A period of 0 gets one tick, or the timer
        // would be due again at once.
        if (remove & PM_REMOVE) t.due = now + t.elapse + (t.elapse == 0 ? 1 : 0);
        return TRUE;
      }
    }
  }
  return FALSE;
}

namespace {

HWND KeyTarget() {
  Desktop& d = D();
  return d.focus ? d.focus : d.active;
}

}  // namespace

// Key codes of letters and digits equal their upper-case characters, so only the shift state has
// to be applied. The answer 0 means that the key makes no character.
UINT platform::framework::CharOfKey(UINT vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk - 'A' + 'a';
  if (vk >= '0' && vk <= '9') return shift ? static_cast<UINT>(")!@#$%^&*("[vk - '0']) : vk;
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_ESCAPE: return 27;
    case VK_TAB: return '\t';
    default: return 0;
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return FALSE;
  const UINT ch = platform::framework::CharOfKey(static_cast<UINT>(msg->wParam));
  if (!ch) return FALSE;
  // Put at the front so that the character comes before messages already waiting, such as the
  // matching WM_KEYUP.
  D().queue.push_front({msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  CWnd* w = CWnd::FromHandle(msg->hwnd);
  // Runs a timer proc directly, even when its window is gone; other messages for an unknown handle
  // are dropped.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<void (*)(HWND, UINT, UINT_PTR, DWORD)>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!w) return 0;
  const bool mouse = msg->message >= WM_MOUSEMOVE && msg->message <= WM_RBUTTONDBLCLK;
  // During a capture the window that holds it is in charge of the cursor, so WM_SETCURSOR is left
  // out.
  if (mouse && !CWnd::GetCapture()) {
    // The cursor is set before the window sees the mouse message.
    w->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(msg->hwnd), MAKELPARAM(HTCLIENT, static_cast<WORD>(msg->message)));
    if (!w->IsWindow()) return 0;
  }
  return w->SendMessage(msg->message, msg->wParam, msg->lParam);
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  *p = D().cursorPos;
  return TRUE;
}

// Moves the cursor and posts WM_MOUSEMOVE to the capture window or, without one, to the window
// under the point, in that window's client coordinates. Negative ones are cut to 16 bits, -5 to
// 0xFFFB, so a receiver has to sign-extend them.
BOOL SetCursorPos(int x, int y) {
  Desktop& d = D();
  d.cursorPos = {x, y};
  CWnd* target = CWnd::GetCapture();
  if (!target) target = CWnd::WindowFromPoint(d.cursorPos);
  if (target) {
    POINT c{x, y};
    target->ScreenToClient(&c);
    UINT flags = 0;
    if (GetKeyState(VK_SHIFT) < 0) flags |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) flags |= MK_CONTROL;
    if (GetKeyState(VK_LBUTTON) < 0) flags |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) flags |= MK_RBUTTON;
    ::PostMessage(target->m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
  }
  return TRUE;
}

int GetSystemMetrics(int index) {
  const CRect screen = platform::framework::ScreenRect();
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return screen.Width();
    case SM_CYSCREEN: return screen.Height();
    case SM_CYFULLSCREEN: return screen.Height() - 20;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 16;  // the splitter's and views' bar width
    case SM_CYCAPTION: return 20;
    case SM_CYMENU: return 19;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXMENUCHECK: case SM_CYMENUCHECK: return 13;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    default: return 0;
  }
}

CRect GetWorkArea() { return platform::framework::ScreenRect(); }

// Null for a name or title matches everything. Comparison is exact, with case, and the lowest
// handle wins among equals.
CWnd* FindWindow(const char* className, const char* title) {
  for (auto& [h, w] : D().windows) {
    if (!w->IsWindow() || (w->GetStyle() & WS_CHILD) || w->m_hWnd != h) continue;
    if (className && w->GetClassName() != className) continue;
    CString t;
    w->GetWindowText(t);
    if (title && t != title) continue;
    return w;
  }
  return nullptr;
}

namespace platform::framework {

// The client point is relative to wnd, but a capture window takes the message, so the point goes
// to screen coordinates and back into those of the target. The message is posted and takes effect
// when the queue is read.
void InjectMouse(CWnd* wnd, UINT message, CPoint client, UINT extraFlags) {
  if (!wnd || !wnd->IsWindow()) return;
  POINT screen = client;
  wnd->ClientToScreen(&screen);
  Desktop& d = D();
  d.cursorPos = screen;
  // Updated before the flags are built, so a button-down message carries its own button and a
  // button-up message does not.
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) clock::SetKeyDown(VK_LBUTTON, true);
  if (message == WM_LBUTTONUP) clock::SetKeyDown(VK_LBUTTON, false);
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) clock::SetKeyDown(VK_RBUTTON, true);
  if (message == WM_RBUTTONUP) clock::SetKeyDown(VK_RBUTTON, false);
  CWnd* target = CWnd::GetCapture();
  if (!target) target = wnd;
  POINT c = screen;
  target->ScreenToClient(&c);
  UINT flags = extraFlags;
  if (GetKeyState(VK_SHIFT) < 0) flags |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) flags |= MK_CONTROL;
  if (GetKeyState(VK_LBUTTON) < 0) flags |= MK_LBUTTON;
  if (GetKeyState(VK_RBUTTON) < 0) flags |= MK_RBUTTON;
  ::PostMessage(target->m_hWnd, message, flags, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
}

void InjectKey(UINT vk, bool down) {
  if (vk == static_cast<UINT>(VK_SHIFT) || vk == static_cast<UINT>(VK_CONTROL) || vk == static_cast<UINT>(VK_MENU))
    clock::SetKeyDown(static_cast<int>(vk), down);
  HWND target = KeyTarget();
  if (!target) return;
  ::PostMessage(target, down ? WM_KEYDOWN : WM_KEYUP, vk, down ? 1 : static_cast<LPARAM>(0xC0000001));
}

void InjectKeyPress(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

int LiveWindowCount() {
  int n = 0;
  for (auto& [h, w] : D().windows)
    if (!w->m_hWnd || w->IsWindow()) ++n;
  return n;
}

std::size_t QueuedMessageCount() { return D().queue.size(); }

bool QuitPosted(int* exitCode) {
  if (exitCode) *exitCode = D().exitCode;
  return D().quit;
}

void ResetDesktopForTests() {
  Desktop& d = D();
  // Top-level windows first; each takes its children along.
  while (!d.windows.empty()) {
    CWnd* w = d.windows.begin()->second;
    CWnd* top = w->GetTopLevelParent();
    if (!top || !top->IsWindow()) top = w;
    // A window that cannot be destroyed is struck from the table, or the loop would never end.
    if (!top->DestroyWindow()) d.windows.erase(d.windows.begin());
  }
  d.queue.clear();
  d.timers.clear();
  d.focus = d.capture = d.active = nullptr;
  d.quit = false;
  d.exitCode = 0;
  d.cursor = nullptr;
  d.caret = {};
}

std::size_t SystemMenusHeld() {
  std::size_t n = 0;
  for (const auto& [h, w] : D().windows) n += w->m_data && w->m_data->systemMenu ? 1 : 0;
  return n;
}

CRect ScreenRect() { return {0, 0, 1280, 1024}; }

CaretState GetCaretState() { return D().caret; }

}  // namespace platform::framework

// ----------------------------------------------------------------------------------------------------------------
// Cursors: a handle is the resource or standard id it stands for, tagged so that 0 stays "no cursor".

HCURSOR LoadCursor(UINT resourceId) {
  if (!platform::resources::FindEmbeddedFile("cursors", std::to_string(resourceId))) return nullptr;
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(resourceId) | 0x100000000ULL);
}
HCURSOR LoadStandardCursor(UINT id) {
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(id) | 0x200000000ULL);
}
HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(D().cursor, cursor); }
HCURSOR GetCursor() { return D().cursor; }
// The high bits only tell the source apart: resource 5 is 0x100000005 and standard 5 is
// 0x200000005, and both give 5.
UINT CursorId(HCURSOR cursor) { return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(cursor) & 0xFFFFFFFF); }
