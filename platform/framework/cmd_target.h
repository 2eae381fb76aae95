// Message maps and command routing. A class lists the messages and commands it handles in a table made by the
// BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP macros; lookups walk the table of the object's class and then its bases.
// Commands travel a route of targets (view, document, frame, application); update handlers say whether a command
// is enabled, checked or has a text.
#pragma once

#include <string>

#include "platform/framework/messages.h"
#include "platform/framework/runtime_class.h"

class CCmdTarget;
class CCmdUI;
class CWnd;
class CDC;
class CScrollBar;
class CMenu;

// Notification codes of the command route.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

struct MsgArgs {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
using MsgThunk = LRESULT (*)(CCmdTarget*, const MsgArgs&);

// Reflect: a message the parent passes back to the control that sent it (a notification or WM_CTLCOLOR).
enum class MsgKind { End, Message, Command, CommandEx, UpdateUI, Reflect };

struct MessageMapEntry {
  UINT message;   // WM_COMMAND for commands and notifications
  int code;       // CN_COMMAND, CN_UPDATE_COMMAND_UI or a control notification
  UINT idFirst;
  UINT idLast;
  MsgKind kind;
  MsgThunk thunk;
};

struct MessageMap {
  const MessageMap* (*base)();
  const MessageMapEntry* entries;
};

// Filled by a handler lookup that only asks whether a handler exists.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

class CCmdTarget : public CObject {
 public:
  DECLARE_DYNAMIC(CCmdTarget)
  // Routes a command (code CN_COMMAND or a notification) or its update (CN_UPDATE_COMMAND_UI, extra = CCmdUI*).
  // With info, only reports whether a handler exists. Returns TRUE when handled.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
  // Finds a window-message handler of this class or its bases; null when none.
  const MessageMapEntry* FindMessageEntry(UINT message) const;
  // Finds the handler of a reflected message (for WM_COMMAND, of the notification code); null when none.
  const MessageMapEntry* FindReflectEntry(UINT message, int code) const;

  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

 protected:
  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;
  // Looks through this object's own map (and bases) only.
  BOOL DispatchCmd(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
};

// The state a command's update handler sets. Menus, tool bars and status bars use subclasses or read it back.
class CCmdUI {
 public:
  virtual ~CCmdUI() = default;
  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const char* text);
  void ContinueRouting() { m_bContinueRouting = TRUE; }
  // Asks target for the update; when no update handler set the enabled state and disableIfNoHandler, the
  // command is enabled exactly when some target on the route handles it.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  CMenu* m_pMenu = nullptr;
  CMenu* m_pSubMenu = nullptr;
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
  // What the handlers said, for owners that read the result.
  BOOL m_bEnabled = TRUE;
  int m_nCheck = 0;
  bool m_bTextSet = false;
  std::string m_strText;
};

// -- Message-map macros ---------------------------------------------------------------------------------------------

#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const MessageMap* GetThisMessageMap();    \
  const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                            \
  const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); }       \
  const MessageMap* theClass::GetThisMessageMap() {                                       \
    using ThisClass = theClass;                                                           \
    using TheBaseClass = baseClass;                                                       \
    static_assert(sizeof(ThisClass) > 0);                                                 \
    static const MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                 \
  {0, 0, 0, 0, MsgKind::End, nullptr}};                                   \
  static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                            \
  }

#define KELVO_THUNK(body) [](CCmdTarget* t_, const MsgArgs& a_) -> LRESULT { \
    auto* self_ = static_cast<ThisClass*>(t_);                                 \
    (void)self_;                                                              \
    (void)a_;                                                                 \
    body                                                                      \
  }

#define ON_COMMAND(id, fn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), MsgKind::Command, KELVO_THUNK((self_->*(fn))(); return 1;)},
#define ON_COMMAND_EX(id, fn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), MsgKind::CommandEx, KELVO_THUNK(return (self_->*(fn))(static_cast<UINT>(a_.wParam));)},
#define ON_COMMAND_RANGE(first, last, fn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(first), static_cast<UINT>(last), MsgKind::Command, KELVO_THUNK((self_->*(fn))(static_cast<UINT>(a_.wParam)); return 1;)},
#define ON_UPDATE_COMMAND_UI(id, fn) \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), MsgKind::UpdateUI, KELVO_THUNK((self_->*(fn))(reinterpret_cast<CCmdUI*>(a_.lParam)); return 1;)},
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn) \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(first), static_cast<UINT>(last), MsgKind::UpdateUI, KELVO_THUNK((self_->*(fn))(reinterpret_cast<CCmdUI*>(a_.lParam)); return 1;)},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, static_cast<int>(code), static_cast<UINT>(id), static_cast<UINT>(id), MsgKind::Command, KELVO_THUNK((self_->*(fn))(); return 1;)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
// Notifications the parent reflects to the control that sent them. The _EX form's handler answers whether it
// handled the notification; when not, the parent's own handlers see it.
#define ON_CONTROL_REFLECT(code, fn) \
  {WM_COMMAND, static_cast<int>(code), 0, 0, MsgKind::Reflect, KELVO_THUNK((self_->*(fn))(); return 1;)},
#define ON_CONTROL_REFLECT_EX(code, fn) \
  {WM_COMMAND, static_cast<int>(code), 0, 0, MsgKind::Reflect, KELVO_THUNK(return (self_->*(fn))() ? 1 : 0;)},
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
// The control's own colours: HBRUSH CtlColor(CDC*, UINT kind); a null brush leaves them to the parent.
#define ON_WM_CTLCOLOR_REFLECT()                                                                          \
  {WM_CTLCOLOR, 0, 0, 0, MsgKind::Reflect,                                                               \
   KELVO_THUNK(const auto* r_ = reinterpret_cast<const CtlColorRequest*>(a_.lParam);                     \
               return reinterpret_cast<LRESULT>(                                                         \
                   self_->CtlColor(reinterpret_cast<CDC*>(a_.wParam), r_ ? r_->type : CTLCOLOR_STATIC));)},
#define ON_MESSAGE(msg, fn) \
  {static_cast<UINT>(msg), 0, 0, 0, MsgKind::Message, KELVO_THUNK(return (self_->*(fn))(a_.wParam, a_.lParam);)},

#define KELVO_ON_WM(msg, body) {msg, 0, 0, 0, MsgKind::Message, KELVO_THUNK(body)},
#define ON_WM_CREATE() KELVO_ON_WM(WM_CREATE, return self_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(a_.lParam));)
#define ON_WM_DESTROY() KELVO_ON_WM(WM_DESTROY, self_->OnDestroy(); return 0;)
#define ON_WM_SIZE() KELVO_ON_WM(WM_SIZE, self_->OnSize(static_cast<UINT>(a_.wParam), static_cast<SHORT>(LOWORD(static_cast<DWORD>(a_.lParam))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(a_.lParam)))); return 0;)
#define ON_WM_PAINT() KELVO_ON_WM(WM_PAINT, self_->OnPaint(); return 0;)
#define ON_WM_ERASEBKGND() KELVO_ON_WM(WM_ERASEBKGND, return self_->OnEraseBkgnd(reinterpret_cast<CDC*>(a_.wParam));)
#define KELVO_MOUSE(msg, fn) KELVO_ON_WM(msg, self_->fn(static_cast<UINT>(a_.wParam), PointFromLParam(a_.lParam)); return 0;)
#define ON_WM_LBUTTONDOWN() KELVO_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() KELVO_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() KELVO_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() KELVO_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() KELVO_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() KELVO_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() KELVO_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define KELVO_KEY(msg, fn) KELVO_ON_WM(msg, self_->fn(static_cast<UINT>(a_.wParam), LOWORD(static_cast<DWORD>(a_.lParam)), HIWORD(static_cast<DWORD>(a_.lParam))); return 0;)
#define ON_WM_KEYDOWN() KELVO_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() KELVO_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() KELVO_KEY(WM_CHAR, OnChar)
#define ON_WM_TIMER() KELVO_ON_WM(WM_TIMER, self_->OnTimer(static_cast<UINT_PTR>(a_.wParam)); return 0;)
#define ON_WM_VSCROLL() KELVO_ON_WM(WM_VSCROLL, self_->OnVScroll(LOWORD(static_cast<DWORD>(a_.wParam)), static_cast<SHORT>(HIWORD(static_cast<DWORD>(a_.wParam))), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(a_.lParam)))); return 0;)
#define ON_WM_HSCROLL() KELVO_ON_WM(WM_HSCROLL, self_->OnHScroll(LOWORD(static_cast<DWORD>(a_.wParam)), static_cast<SHORT>(HIWORD(static_cast<DWORD>(a_.wParam))), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(a_.lParam)))); return 0;)
#define ON_WM_SETFOCUS() KELVO_ON_WM(WM_SETFOCUS, self_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam))); return 0;)
#define ON_WM_KILLFOCUS() KELVO_ON_WM(WM_KILLFOCUS, self_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam))); return 0;)
#define ON_WM_CLOSE() KELVO_ON_WM(WM_CLOSE, self_->OnClose(); return 0;)
#define ON_WM_SETCURSOR() KELVO_ON_WM(WM_SETCURSOR, return self_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam)), LOWORD(static_cast<DWORD>(a_.lParam)), HIWORD(static_cast<DWORD>(a_.lParam)));)
#define ON_WM_CONTEXTMENU() KELVO_ON_WM(WM_CONTEXTMENU, self_->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(a_.wParam)), PointFromLParam(a_.lParam)); return 0;)
#define ON_WM_CAPTURECHANGED() KELVO_ON_WM(WM_CAPTURECHANGED, self_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(a_.lParam))); return 0;)
#define ON_WM_SYSCOMMAND() KELVO_ON_WM(WM_SYSCOMMAND, self_->OnSysCommand(static_cast<UINT>(a_.wParam), a_.lParam); return 0;)
#define ON_WM_DRAWITEM()                                                                                     \
  KELVO_ON_WM(WM_DRAWITEM,                                                                                   \
              self_->OnDrawItem(static_cast<int>(a_.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(a_.lParam)); \
              return TRUE;)
#define ON_WM_MEASUREITEM()                                                                                        \
  KELVO_ON_WM(WM_MEASUREITEM,                                                                                      \
              self_->OnMeasureItem(static_cast<int>(a_.wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(a_.lParam)); \
              return TRUE;)
#define ON_WM_CTLCOLOR()                                                                                       \
  KELVO_ON_WM(WM_CTLCOLOR, const auto* r_ = reinterpret_cast<const CtlColorRequest*>(a_.lParam);               \
              return reinterpret_cast<LRESULT>(self_->OnCtlColor(reinterpret_cast<CDC*>(a_.wParam),            \
                                                                 r_ ? CWnd::FromHandle(r_->control) : nullptr, \
                                                                 r_ ? r_->type : CTLCOLOR_STATIC));)
#define ON_WM_INITMENUPOPUP() KELVO_ON_WM(WM_INITMENUPOPUP, self_->OnInitMenuPopup(reinterpret_cast<CMenu*>(a_.wParam), LOWORD(static_cast<DWORD>(a_.lParam)), HIWORD(static_cast<DWORD>(a_.lParam))); return 0;)
