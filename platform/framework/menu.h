// Menus and accelerator tables, loaded from the text resources under resources/menus/ and
// resources/accelerators/. A popup menu shown by TrackPopupMenu asks the ui agent which item is chosen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/wnd.h"

constexpr UINT MF_STRING = 0x0000, MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000,
               MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
               MF_OWNERDRAW = 0x0100, MF_BYPOSITION = 0x0400, MF_SEPARATOR = 0x0800;
constexpr UINT TPM_LEFTALIGN = 0x0000, TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_RETURNCMD = 0x0100;

class CMenu {
 public:
  CMenu() = default;
  ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  BOOL CreateMenu();
  BOOL CreatePopupMenu() { return CreateMenu(); }
  // From resources/menus/<id>.txt; false when there is no such resource or it is malformed.
  BOOL LoadMenu(UINT id);
  // Parses the text form: POPUP "text" ... END, MENUITEM "text" ID [GRAYED] [CHECKED], MENUITEM SEPARATOR.
  BOOL LoadMenuText(const std::string& text, std::string* error = nullptr);
  BOOL DestroyMenu();
  bool IsValid() const { return m_valid; }

  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  UINT GetMenuItemID(int pos) const;  // 0 for a separator, (UINT)-1 for a popup
  CMenu* GetSubMenu(int pos) const;
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
  BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
  BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  BOOL RemoveMenu(UINT item, UINT flags);
  BOOL DeleteMenu(UINT item, UINT flags) { return RemoveMenu(item, flags); }
  UINT CheckMenuItem(UINT item, UINT check);
  UINT EnableMenuItem(UINT item, UINT enable);
  // Runs update handlers of every item through the window's command route (what opening the menu does).
  void UpdateItems(CWnd* owner);
  // Asks the ui agent (kind "PopupMenu") which command is chosen; sends it to owner unless TPM_RETURNCMD, in
  // which case it is returned. 0 when nothing is chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* ignore = nullptr);
  // What showing the menu draws of its owner-drawn items (MF_OWNERDRAW, whose text argument is their item data):
  // each is measured (WM_MEASUREITEM) and drawn (WM_DRAWITEM) by the owner, one below the other on the menu's
  // colour. TrackPopupMenu does this before it asks; the picture stays for a look until the next showing. Null
  // when the menu has no owner-drawn item. The texts an owner draws for an item are kept as the item's text
  // for the ui agent's "PopupMenu" question.
  std::shared_ptr<platform::gdi::RasterImage> DrawOwnerDrawnItems(CWnd* owner);
  DWORD_PTR GetItemData(UINT item, UINT flags) const;

 private:
  struct Item {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    std::unique_ptr<CMenu> popup;  // owned when loaded or created here
    CMenu* popupRef = nullptr;     // a popup appended by the caller
    DWORD_PTR data = 0;            // an owner-drawn item's data
    std::string drawnText;         // the text its owner drew at the last showing (how the agent names it)
    CMenu* Popup() const { return popup ? popup.get() : popupRef; }
  };
  Item* Find(UINT item, UINT flags, CMenu** owner = nullptr);
  const Item* Find(UINT item, UINT flags) const { return const_cast<CMenu*>(this)->Find(item, flags); }
  std::vector<Item> m_items;
  bool m_valid = false;
  std::shared_ptr<platform::gdi::RasterImage> m_drawn;
};

// What opening a menu of a window's menu bar does: WM_INITMENU for the bar, WM_INITMENUPOPUP for the popup, then
// the update handlers of its items. Returns the popup, null when there is none at index.
CMenu* OpenMenuOfWindow(CWnd* owner, int index);

// Accelerators: key with FVIRTKEY and the shift, control and alt flags, and the command.
constexpr BYTE FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
struct ACCEL {
  BYTE fVirt = 0;
  WORD key = 0;
  WORD cmd = 0;
};
struct HACCEL__;
using HACCEL = HACCEL__*;

// From resources/accelerators/<id>.txt: lines "KEY COMMAND FLAGS..." where KEY is "X" or a VK_ name and FLAGS
// are VIRTKEY, SHIFT, CONTROL, ALT. Null when missing.
HACCEL LoadAccelerators(UINT id);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A WM_KEYDOWN matching an entry becomes WM_COMMAND (id, 1) sent to wnd; returns TRUE when translated.
int TranslateAccelerator(CWnd* wnd, HACCEL table, const MSG* msg);
