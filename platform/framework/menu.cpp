/*
 * Keeps menus and accelerator tables as plain data, built from embedded text resources or by
 * calls. Opening a popup lets the owner window prepare it, refreshes item states through the
 * command handlers, draws owner-drawn items into an image, and hands the item list to the UI
 * agent, whose answer becomes the chosen command. Most item calls go through Find, which locates
 * an item by position or by command and can report the menu that holds it. Accelerators are parsed
 * with the same word splitter and matched against key messages, and a match is sent to the window
 * as WM_COMMAND.
 */
#include "platform/framework/menu.h"

#include <map>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/gdi/text_observer.h"
#include "platform/text/resource_table.h"
#include "platform/text/string_table.h"
#include "platform/ui/ui_agent.h"

CMenu::~CMenu() = default;

BOOL CMenu::CreateMenu() {
  m_items.clear();
  // An empty menu is still a menu; m_valid tells it apart from one that was never made or has been
  // destroyed.
  m_valid = true;
  return TRUE;
}

BOOL CMenu::DestroyMenu() {
  m_items.clear();
  m_valid = false;
  return TRUE;
}

BOOL CMenu::LoadMenu(UINT id) {
  const auto* f = platform::resources::FindEmbeddedFile("menus", std::to_string(id));
  // A missing resource returns before anything changes, so the menu keeps its former items. Text
  // that is found but malformed empties it.
  if (!f) return FALSE;
  return LoadMenuText(std::string(reinterpret_cast<const char*>(f->data), f->size));
}

namespace {


// A quoted word keeps its opening quote mark but has no closing one. That tells "END" as a text
// from END as a keyword, and substr(1) gives the bare text.
bool Quoted(const std::string& w) { return !w.empty() && w[0] == '"'; }

// Collects the texts drawn on one DC while an owner draws its item, passing every call on to the observer
// installed before it (a test's recorder).
class DrawnTextCollector : public platform::gdi::TextOutObserver {
 public:
  // Installing itself on construction and putting the previous observer back on destruction means
  // that collectors must end in the reverse order of their creation, as scoped locals do.
  explicit DrawnTextCollector(const CDC* dc) : m_dc(dc), m_previous(platform::gdi::SetTextOutObserver(this)) {}
  ~DrawnTextCollector() override { platform::gdi::SetTextOutObserver(m_previous); }
  DrawnTextCollector(const DrawnTextCollector&) = delete;
  DrawnTextCollector& operator=(const DrawnTextCollector&) = delete;
  void OnTextOut(const platform::gdi::TextOutCall& call) override {
    // Only text drawn on the watched DC is gathered, joined by spaces: "Open" and then "Ctrl+O"
    // become "Open Ctrl+O". Text on other DCs is only forwarded.
    if (call.dc == m_dc) {
      if (!text.empty()) text += ' ';
      text += call.text;
    }
    if (m_previous) m_previous->OnTextOut(call);
  }
  std::string text;

 private:
  const CDC* m_dc;
  platform::gdi::TextOutObserver* m_previous;
};

}  // namespace

// Reads one entry per line: POPUP with a text opens a submenu, END closes it, and MENUITEM takes
// either SEPARATOR or a text, a command number and flags. Blank lines are skipped. The old items
// are dropped at the start, whatever the outcome.
BOOL CMenu::LoadMenuText(const std::string& text, std::string* error) {
  m_items.clear();
  m_valid = true;
  // The last entry is the menu now being filled, and the first is this one. The pointers stay good
  // while items are added, because a submenu is a separate heap object that does not move when its
  // parent's vector grows.
  std::vector<CMenu*> stack{this};
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Any error discards what was read so far, so a half-built menu is never left behind. The
  // message carries the number of the line reached.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    m_items.clear();
    return FALSE;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    bool ok;
    auto w = platform::text::SplitResourceWords(line, ok);
    if (!ok) return fail("unterminated text");
    if (w.empty()) continue;
    CMenu* cur = stack.back();
    if (w[0] == "POPUP") {
      if (w.size() < 2 || !Quoted(w[1])) return fail("POPUP needs a text");
      Item it;
      it.flags = MF_POPUP;
      it.text = w[1].substr(1);
      it.popup = std::make_unique<CMenu>();
      it.popup->m_valid = true;
      cur->m_items.push_back(std::move(it));
      stack.push_back(cur->m_items.back().popup.get());
    } else if (w[0] == "END") {
      if (stack.size() < 2) return fail("END without POPUP");
      stack.pop_back();
    } else if (w[0] == "MENUITEM") {
      if (w.size() >= 2 && w[1] == "SEPARATOR") {
        Item separator;
        separator.flags = MF_SEPARATOR;
        cur->m_items.push_back(std::move(separator));
        continue;
      }
      if (w.size() < 3 || !Quoted(w[1])) return fail("MENUITEM needs a text and a command");
      Item it;
      it.text = w[1].substr(1);
      char* end = nullptr;
      // Base 0 accepts decimal, hexadecimal and octal: "0x10" is 16 and "010" is 8. The end check
      // rejects trailing characters, so "12x" is an error rather than 12.
      it.id = static_cast<UINT>(std::strtoul(w[2].c_str(), &end, 0));
      if (!end || *end) return fail("bad command number " + w[2]);
      for (std::size_t k = 3; k < w.size(); ++k) {
        if (w[k] == "GRAYED") it.flags |= MF_GRAYED;
        else if (w[k] == "CHECKED") it.flags |= MF_CHECKED;
        else return fail("unknown flag " + w[k]);
      }
      cur->m_items.push_back(std::move(it));
    } else {
      return fail("unknown word " + w[0]);
    }
  }
  // Only this menu may remain on the stack; anything more is a POPUP that was not closed.
  if (stack.size() != 1) return fail("POPUP without END");
  return TRUE;
}

// By position only this menu is searched; by command the search also goes down into submenus,
// depth first, and the first match wins. owner receives the menu that really holds the item, which
// RemoveMenu needs. The result points into m_items, so adding or removing items makes it invalid.
CMenu::Item* CMenu::Find(UINT item, UINT flags, CMenu** owner) {
  if (flags & MF_BYPOSITION) {
    if (item >= m_items.size()) return nullptr;
    if (owner) *owner = this;
    return &m_items[item];
  }
  for (Item& it : m_items) {
    // Popups and separators are never matched by command, whatever their id holds.
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = this;
      return &it;
    }
    if (CMenu* sub = it.Popup())
      if (Item* f = sub->Find(item, flags, owner)) return f;
  }
  return nullptr;
}

UINT CMenu::GetMenuItemID(int pos) const {
  // Three kinds of answer: -1 for a bad position or a popup, 0 for a separator, otherwise the
  // command.
  if (pos < 0 || pos >= GetMenuItemCount()) return static_cast<UINT>(-1);
  const Item& it = m_items[static_cast<std::size_t>(pos)];
  if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
  return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

CMenu* CMenu::GetSubMenu(int pos) const {
  if (pos < 0 || pos >= GetMenuItemCount()) return nullptr;
  return m_items[static_cast<std::size_t>(pos)].Popup();
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  const Item* it = Find(item, flags);
  text = it ? it->text.c_str() : "";
  return text.GetLength();
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  const Item* it = Find(item, flags);
  // The -1 for an unknown item has all bits set, so callers must compare with it before testing
  // single flags.
  return it ? it->flags : static_cast<UINT>(-1);
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text) {
  return InsertMenu(static_cast<UINT>(m_items.size()), flags | MF_BYPOSITION, idOrPopup, text);
}

BOOL CMenu::InsertMenu(UINT pos, UINT flags, UINT_PTR idOrPopup, const char* text) {
  Item it;
  // MF_BYPOSITION says how pos is to be read and is no property of the item, so it is not stored.
  it.flags = flags & ~MF_BYPOSITION;
  // An owner-drawn item's "text" is its item data, never read as characters.
  if (flags & MF_OWNERDRAW)
    it.data = reinterpret_cast<DWORD_PTR>(text);
  else
    it.text = text ? text : "";
  // A popup passed in goes to popupRef, apart from the unique_ptr that LoadMenuText fills for the
  // submenus it creates itself.
  if (flags & MF_POPUP) it.popupRef = reinterpret_cast<CMenu*>(idOrPopup);
  else it.id = static_cast<UINT>(idOrPopup);
  // The end is the default place: a position past the end is cut to it, and a command not found in
  // this menu leaves it there. Submenus are not searched, and when an id occurs twice the new item
  // goes before the last one.
  std::size_t at = m_items.size();
  if (flags & MF_BYPOSITION) {
    at = std::min<std::size_t>(pos, m_items.size());
  } else {
    for (std::size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].id == pos) at = i;
  }
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  return TRUE;
}

BOOL CMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR id, const char* text) {
  Item* it = Find(item, flags);
  if (!it) return FALSE;
  it->flags = flags & ~MF_BYPOSITION;
  it->id = static_cast<UINT>(id);
  // A null text leaves the old text in place, so flags and id can be changed alone. For an
  // owner-drawn item the pointer is data, and null is stored like any other value.
  if (flags & MF_OWNERDRAW)
    it->data = reinterpret_cast<DWORD_PTR>(text);
  else if (text)
    it->text = text;
  return TRUE;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags) {
  CMenu* owner = nullptr;
  Item* it = Find(item, flags, &owner);
  if (!it) return FALSE;
  auto& v = owner->m_items;
  // The item may sit in a submenu, so it is erased from the vector of the menu that Find reported.
  // A submenu owned by the item goes with it.
  v.erase(v.begin() + (it - v.data()));
  return TRUE;
}

// The second argument carries both the new state and the MF_BYPOSITION bit that tells how item is
// read. The result is the previous check state, or -1 if there is no such item.
UINT CMenu::CheckMenuItem(UINT item, UINT check) {
  Item* it = Find(item, check & MF_BYPOSITION);
  if (!it) return static_cast<UINT>(-1);
  const UINT old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
  Item* it = Find(item, enable & MF_BYPOSITION);
  if (!it) return static_cast<UINT>(-1);
  const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so passing neither of them enables the item whichever one had
  // disabled it.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

// Asks the owner's command handlers for the state of each plain item. Submenus are skipped and
// need their own call. A handler must not add or remove items of this menu, since the loop holds a
// reference into m_items while it runs.
void CMenu::UpdateItems(CWnd* owner) {
  if (!owner) return;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    Item& it = m_items[i];
    if (it.flags & (MF_SEPARATOR | MF_POPUP)) continue;
    CCmdUI ui;
    ui.m_nID = it.id;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_pMenu = this;
    ui.DoUpdate(owner, TRUE);
    // The check and grey bits are rebuilt from the handler's answer; the other flags, such as
    // MF_OWNERDRAW, are kept.
    it.flags = (it.flags & ~(MF_GRAYED | MF_CHECKED)) | (ui.m_bEnabled ? 0 : MF_GRAYED) | (ui.m_nCheck ? MF_CHECKED : 0);
    if (ui.m_bTextSet) it.text = ui.m_strText;
  }
}

DWORD_PTR CMenu::GetItemData(UINT item, UINT flags) const {
  const Item* it = Find(item, flags);
  return it ? it->data : 0;
}

// Works in two passes, because the image size is known only after the owner has measured its
// items. Items of 120 by 20 and 90 by 24 give an image of 120 by 44, with the second drawn from y
// = 20. Returns null when there is no owner or no owner-drawn item.
std::shared_ptr<platform::gdi::RasterImage> CMenu::DrawOwnerDrawnItems(CWnd* owner) {
  // Dropping the old image first keeps an early return from leaving an outdated one behind.
  m_drawn.reset();
  if (!owner) return nullptr;
  std::vector<std::pair<Item*, CSize>> owned;
  for (Item& it : m_items) {
    if (!(it.flags & MF_OWNERDRAW)) continue;
    MEASUREITEMSTRUCT mis;
    mis.CtlType = ODT_MENU;
    mis.itemID = it.id;
    mis.itemData = it.data;
    owner->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
    owned.emplace_back(&it, CSize(static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)));
  }
  if (owned.empty()) return nullptr;
  // The lower limits of 1 keep the image from having an empty side when the owner reports zero
  // sizes.
  LONG width = 1, height = 0;
  for (const auto& [it, size] : owned) width = std::max(width, size.cx), height += size.cy;
  m_drawn = std::make_shared<platform::gdi::RasterImage>(width, std::max<LONG>(height, 1), 24, GetSysColor(COLOR_MENU));
  CDC dc;
  dc.AttachImage(m_drawn);
  dc.SetBkColor(GetSysColor(COLOR_MENU));
  dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
  LONG top = 0;
  for (const auto& [it, size] : owned) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_MENU;
    dis.itemID = it->id;
    dis.itemState = (it->flags & MF_CHECKED ? ODS_CHECKED : 0) | (it->flags & MF_GRAYED ? ODS_GRAYED : 0) |
                    (it->flags & MF_DISABLED ? ODS_DISABLED : 0);
    dis.hwndItem = owner->m_hWnd;
    dis.hDC = &dc;
    dis.rcItem = CRect(0, top, width, top + size.cy);
    dis.itemData = it->data;
    // One collector per item, living for one turn of the loop, so each item gets just its own
    // text. TrackPopupMenu later shows it, since an owner-drawn item has no text of its own.
    DrawnTextCollector collector(&dc);
    owner->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    it->drawnText = collector.text;
    top += size.cy;
  }
  return m_drawn;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT*) {
  if (owner) {
    // The owner gets the chance to change the menu first; only then are states refreshed and items
    // drawn, because the drawing depends on the check and grey flags.
    owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), 0);
    UpdateItems(owner);
    DrawOwnerDrawnItems(owner);
  }
  platform::ui::Question q;
  q.kind = "PopupMenu";
  q.fields["x"] = std::to_string(x);
  q.fields["y"] = std::to_string(y);
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const Item& it = m_items[i];
    if (it.flags & MF_SEPARATOR) continue;
    const std::string& text = (it.flags & MF_OWNERDRAW) ? it.drawnText : it.text;
    // The key uses the position and the value starts with the command: a greyed "Paste" with
    // command 101 at position 2 becomes item2 = "101 grayed Paste". Separators are left out but
    // still count, so the numbers can have gaps.
    q.fields["item" + std::to_string(i)] = std::to_string(it.id) + (it.flags & MF_GRAYED ? " grayed " : " ") + text;
  }
  const platform::ui::Answer a = platform::ui::Ask(q);
  // Zero or a negative result means that nothing was chosen.
  const UINT chosen = a.result > 0 ? static_cast<UINT>(a.result) : 0;
  const Item* it = chosen ? Find(chosen, MF_BYCOMMAND) : nullptr;
  // The answer is checked against the menu, so an unknown command or a greyed item ends like a
  // cancelled popup.
  if (!it || (it->flags & (MF_GRAYED | MF_DISABLED))) return 0;
  // With TPM_RETURNCMD the caller gets the command itself and nothing is posted. Otherwise the
  // command is posted, not sent, so it runs after this call has returned.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (owner) owner->PostMessage(WM_COMMAND, chosen, 0);
  return TRUE;
}

// Prepares a menu bar's popup as if it were being opened: the owner is told about the bar, then
// about the popup with its index, and after that the item states are refreshed. Null if the window
// has no menu or the index holds no popup.
CMenu* OpenMenuOfWindow(CWnd* owner, int index) {
  CMenu* bar = owner ? owner->GetMenu() : nullptr;
  CMenu* popup = bar ? bar->GetSubMenu(index) : nullptr;
  if (!popup) return nullptr;
  owner->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(static_cast<WORD>(index), 0));
  popup->UpdateItems(owner);
  return popup;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  // One system menu per window, made on first use with the usual items; it goes with the window.
  if (!IsWindow()) return nullptr;
  auto& m = m_data->systemMenu;
  // With revert set the menu is built anew, which drops changes made by callers. Pointers from
  // earlier calls should not be used after that.
  if (!m || revert) {
    m = std::make_shared<CMenu>();
    m->CreateMenu();
    m->AppendMenu(MF_STRING, SC_RESTORE, "&Restore");
    m->AppendMenu(MF_STRING, SC_MOVE, "&Move");
    m->AppendMenu(MF_STRING, SC_SIZE, "&Size");
    m->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
    m->AppendMenu(MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    m->AppendMenu(MF_SEPARATOR);
    m->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  return m.get();
}

// ----------------------------------------------------------------------------------------------------------------
// Accelerators

namespace {

// An HACCEL is a pointer to this struct in disguise, so the functions below accept only handles
// made by CreateAcceleratorTable, or null.
struct AccelTable {
  std::vector<ACCEL> entries;
};

WORD KeyByName(const std::string& name, bool& ok) {
  ok = true;
  static const std::map<std::string, WORD> kNames = {
      {"VK_BACK", 0x08},   {"VK_TAB", 0x09},   {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B}, {"VK_SPACE", 0x20},
      {"VK_PRIOR", 0x21},  {"VK_NEXT", 0x22},  {"VK_END", 0x23},    {"VK_HOME", 0x24},   {"VK_LEFT", 0x25},
      {"VK_UP", 0x26},     {"VK_RIGHT", 0x27}, {"VK_DOWN", 0x28},   {"VK_INSERT", 0x2D}, {"VK_DELETE", 0x2E},
      {"VK_ADD", 0x6B},    {"VK_SUBTRACT", 0x6D}};
  if (auto it = kNames.find(name); it != kNames.end()) return it->second;
  if (name.size() >= 4 && name.rfind("VK_F", 0) == 0) {
    const int n = std::atoi(name.c_str() + 4);
    // Function keys have consecutive codes starting at 0x70 for F1, so VK_F5 gives 0x6F + 5 =
    // 0x74. Numbers outside 1 to 24 are refused.
    if (n >= 1 && n <= 24) return static_cast<WORD>(0x6F + n);
  }
  ok = false;
  return 0;
}

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  // The entries are copied, so the caller's array may go away. The table lives until
  // DestroyAcceleratorTable is called.
  auto* t = new AccelTable{std::vector<ACCEL>(entries, entries + count)};
  return reinterpret_cast<HACCEL>(t);
}

// Each line holds a key, a command number and optional flags. One bad line rejects the whole
// table, and a resource with no entries also gives null, since CreateAcceleratorTable refuses a
// count of 0.
HACCEL LoadAccelerators(UINT id) {
  const auto* f = platform::resources::FindEmbeddedFile("accelerators", std::to_string(id));
  if (!f) return nullptr;
  std::istringstream in(std::string(reinterpret_cast<const char*>(f->data), f->size));
  std::string line;
  std::vector<ACCEL> entries;
  while (std::getline(in, line)) {
    bool ok;
    auto w = platform::text::SplitResourceWords(line, ok);
    if (!ok) return nullptr;
    if (w.empty()) continue;
    if (w.size() < 2) return nullptr;
    ACCEL a;
    // Length 2 means the quote mark plus a single character, so "S" in quotes gives the code of S.
    // Anything else has to be a known key name.
    if (Quoted(w[0]) && w[0].size() == 2) {
      a.key = static_cast<BYTE>(w[0][1]);
    } else {
      a.key = KeyByName(w[0], ok);
      if (!ok) return nullptr;
    }
    a.cmd = static_cast<WORD>(std::strtoul(w[1].c_str(), nullptr, 0));
    for (std::size_t k = 2; k < w.size(); ++k) {
      if (w[k] == "VIRTKEY") a.fVirt |= FVIRTKEY;
      else if (w[k] == "SHIFT") a.fVirt |= FSHIFT;
      else if (w[k] == "CONTROL") a.fVirt |= FCONTROL;
      else if (w[k] == "ALT") a.fVirt |= FALT;
      else return nullptr;
    }
    entries.push_back(a);
  }
  return CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
}

int CopyAcceleratorTable(HACCEL table, ACCEL* out, int count) {
  auto* t = reinterpret_cast<AccelTable*>(table);
  if (!t) return 0;
  // Without an output array the total is returned, so a caller can size its buffer first and copy
  // with a second call.
  if (!out) return static_cast<int>(t->entries.size());
  const int n = std::min<int>(count, static_cast<int>(t->entries.size()));
  for (int i = 0; i < n; ++i) out[i] = t->entries[static_cast<std::size_t>(i)];
  return n;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  delete reinterpret_cast<AccelTable*>(table);
  return TRUE;
}

int TranslateAccelerator(CWnd* wnd, HACCEL table, const MSG* msg) {
  auto* t = reinterpret_cast<AccelTable*>(table);
  if (!t || !wnd || !msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return 0;
  // GetKeyState sets the top bit while a key is down, which makes the result negative.
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : t->entries) {
    // Key-down messages carry virtual key codes, so entries that stand for characters are not
    // compared with them.
    if (!(a.fVirt & FVIRTKEY)) continue;
    if (a.key != msg->wParam) continue;
    // The modifiers must match exactly, both ways: an entry for Ctrl+S does not fire on
    // Ctrl+Shift+S, nor on S alone.
    if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt)
      continue;
    // The 1 in the high word marks the command as coming from an accelerator. It is sent, so the
    // handler has finished before 1 is returned and the caller drops the key message.
    wnd->SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
