// Window messages, notification codes and the message record of the headless window system.
#pragma once

#include "platform/gdi/geometry.h"
#include "platform/types.h"

// Supplies the vocabulary windows use to talk to each other: message numbers, the flags and codes
// that travel with them, and the records for a message, a window creation and a scroll state. MSG
// carries two parameters whose meaning depends on the message number; the packing helpers put two
// 16-bit values into one of them, and PointFromLParam takes a mouse position out again. Codes are
// unique only within their group: 1 is both LBN_SELCHANGE and CBN_SELCHANGE, and 0x00020000 is
// both WS_GROUP and WS_MINIMIZEBOX, so the receiver must know which kind of window it is dealing
// with.
struct HWND__;
using HWND = HWND__*;  // a window's number, never a pointer to anything
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;

// The list is not in numeric order: WM_CTLCOLOR (0x0019) follows WM_INITMENUPOPUP (0x0117), and
// WM_GETFONT (0x0031) stands near the end. Check a new number against the whole list, and against
// the control and framework-private messages below, before adding it.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A,
               WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F,
               WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018,
               WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021, WM_MEASUREITEM = 0x002C, WM_DRAWITEM = 0x002B,
               WM_SETFONT = 0x0030, WM_NCDESTROY = 0x0082, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
               WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_INITDIALOG = 0x0110,
               WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114,
               WM_VSCROLL = 0x0115, WM_INITMENU = 0x0116, WM_INITMENUPOPUP = 0x0117, WM_CTLCOLOR = 0x0019,
               WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MOUSEWHEEL = 0x020A,
               WM_MDICREATE = 0x0220, WM_MDIDESTROY = 0x0221, WM_MDIACTIVATE = 0x0222, WM_MDITILE = 0x0226,
               WM_MDICASCADE = 0x0227, WM_MDIGETACTIVE = 0x0229, WM_CAPTURECHANGED = 0x0215,
               WM_CONTEXTMENU = 0x007B, WM_GETFONT = 0x0031, WM_APP = 0x8000;
// The first message number of the system's own messages: the system posts WM_USER + 1 and WM_USER + 2 as
// 0x801 and 0x802 and the splitter request as 0x800, so WM_USER stands at 0x800 here.
constexpr UINT WM_USER = 0x0800;
// Control messages.
constexpr UINT WM_GETTEXTLENGTH = 0x000E, BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5,
               BM_GETIMAGE = 0x00F6, BM_SETIMAGE = 0x00F7, STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173,
               EM_SETSEL = 0x00B1, EM_SETREADONLY = 0x00CF;
// The kinds of picture BM_SETIMAGE and STM_SETIMAGE take (wParam).
constexpr WPARAM IMAGE_BITMAP = 0, IMAGE_ICON = 1;
// Framework-private messages.
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363, WM_INITIALUPDATE = 0x0364;

// Mouse-message key flags.
constexpr UINT MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;
// WM_SIZE kinds.
constexpr UINT SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// Scroll codes and bars.
constexpr UINT SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
               SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
               SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
// These choose a bar, while the SB_ codes above say what was done to it, so the values overlap: 1
// is SB_VERT here and SB_LINEDOWN there. The two sets must not be mixed in one argument.
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
// System commands.
constexpr UINT SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060,
               SC_RESTORE = 0xF120;
// Show commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
              SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Lies below the lowest WS_ bit, 0x00010000, so it can be combined with the window styles in the
// same DWORD without changing any of them.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;
// RedrawWindow flags.
constexpr UINT RDW_INVALIDATE = 0x0001, RDW_ERASE = 0x0004, RDW_VALIDATE = 0x0008, RDW_UPDATENOW = 0x0100,
               RDW_ALLCHILDREN = 0x0080;
// Button, edit, list and combo notifications.
constexpr UINT BN_CLICKED = 0, BN_DOUBLECLICKED = 5, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_KILLFOCUS = 0x0200, EN_SETFOCUS = 0x0100, LBN_SELCHANGE = 1, LBN_DBLCLK = 2,
               CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
               CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
// Virtual keys beyond the ones of the clock module.
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
               VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70;
constexpr int HTCLIENT = 1;

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// The first argument lands in bits 0 to 15 and the second in bits 16 to 31. A scroll message with
// code SB_THUMBTRACK (5) and position 120 (0x78) becomes 0x00780005; swapping the arguments would
// make the receiver read the position as the code.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
// Each half goes through SHORT so that coordinates left of or above the origin stay negative:
// 0x0014FFF6 gives x = -10 and y = 20, where an unsigned reading would give x = 65526. The cast to
// DWORD first drops whatever a 64-bit LPARAM holds above bit 31.
inline CPoint PointFromLParam(LPARAM l) {
  return {static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))};
}

// The two text pointers are plain pointers: the record neither copies nor frees what they point
// to, so the text must outlive its use.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HWND hwndParent = nullptr;
  UINT hMenu = 0;  // the child id of a child window
  // Height comes before width and y before x, so a positional initializer has to follow that
  // order; naming the fields avoids swapping them.
  int cy = 0, cx = 0, y = 0, x = 0;
  DWORD style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct SCROLLINFO {
  // Filled in by default, so a caller only sets fMask and the fields it selects.
  UINT cbSize = sizeof(SCROLLINFO);
  // SIF_ flags naming the fields that count. It starts at 0, which selects none, so setting nPos
  // alone without SIF_POS does not mark it as meant.
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};
// SIF_ALL comes to 0x17. It leaves out SIF_DISABLENOSCROLL (0x8), which is a behaviour option and
// not a field, so a caller who wants that adds it separately.
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
