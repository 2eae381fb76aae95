/*
 * Gives the standard control classes their behaviour by reading and writing the WindowData record
 * each window holds, with no drawing here. Setters change that record quietly, while the methods
 * that play a user's action, such as Click, TypeText, ClickItem, PickItem and Step, change it
 * first and then notify the parent. List boxes and combo boxes share the item helpers at the top.
 * ControlValue and SetControlValue at the end turn a control's state into text and back, choosing
 * the case by window class name, so the names passed to CWnd::Create must match the ones compared
 * there.
 */
#include "platform/framework/controls.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <sstream>

#include "platform/framework/clipboard.h"

// Lets the free functions below reach the window record and NotifyParent, which the control
// classes use as members. Of dereferences the record pointer untested, so ClickButton and the
// value functions check IsWindow on their control first.
class CControlAccess {
 public:
  static platform::framework::WindowData& Of(CWnd* w) { return *w->m_data; }
  static void Notify(CWnd* w, UINT code) { w->NotifyParent(code); }
};

namespace {

using Items = std::vector<platform::framework::WindowData::Item>;

bool InRange(const Items& items, int i) { return i >= 0 && i < static_cast<int>(items.size()); }

// Returns the index where the item landed, or -1 when index lies past the end. A negative index
// appends, and so does an index equal to the size. With sorted set, index is ignored.
int Insert(Items& items, int index, const char* text, bool sorted) {
  std::string t = text ? text : "";
  std::size_t at = items.size();
  if (sorted) {
    // The scan passes items that compare equal, so duplicates keep their order of arrival: adding
    // "ALPHA" to "Alpha", "beta" gives index 1. It stops at the first greater item, which assumes
    // the list is already in order.
    at = 0;
    while (at < items.size() && CString(items[at].text.c_str()).CompareNoCase(t.c_str()) <= 0) ++at;
  } else if (index >= 0 && index <= static_cast<int>(items.size())) {
    at = static_cast<std::size_t>(index);
  } else if (index >= 0) {
    return -1;
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), {t, 0, false});
  return static_cast<int>(at);
}

// Searches in a circle beginning after start and ignoring case, so start itself is tried last:
// with three items and start 1 the order is 2, 0, 1. A start of -1 begins at item 0. The result -1
// for no match equals LB_ERR and CB_ERR, so callers return it as it is.
int FindPrefix(const Items& items, int start, const char* prefix, bool exact) {
  const int n = static_cast<int>(items.size());
  if (n == 0 || !prefix) return -1;
  const std::string p = prefix;
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k + n) % n;
    const std::string& t = items[static_cast<std::size_t>(i)].text;
    // substr stops at the end of a short item, so an item shorter than the prefix is compared
    // whole and fails. An empty prefix matches the first item tried.
    const std::string head = exact ? t : t.substr(0, p.size());
    if (CString(head.c_str()).CompareNoCase(p.c_str()) == 0) return i;
  }
  return -1;
}

}  // namespace

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

// -- Buttons ----------------------------------------------------------------------------------------------------

BOOL CButton::Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("Button", text, style | WS_CHILD, r, parent, id);
}
int CButton::GetCheck() const { return IsWindow() ? Data().check : 0; }
// Stores the state as given. The parent is not notified and other radio buttons of the group keep
// their checks; ClickButton does both.
void CButton::SetCheck(int check) {
  if (IsWindow()) Data().check = check;
}
// Only the low 16 bits, which hold the BS_ values, are replaced; the WS_ bits above them, such as
// WS_CHILD and WS_GROUP, stay.
void CButton::SetButtonStyle(UINT style, BOOL) { ModifyStyle(0xFFFF, style & 0xFFFF); }

void CButton::Click() { platform::framework::ClickButton(this); }

// Plays a user's click: a disabled button ignores it, and the auto types update their check before
// the parent hears of it. A three-state button goes 0, 1, 2, 0. Types without the auto behaviour
// keep their check and only notify, leaving the change to the parent's handler.
void platform::framework::ClickButton(CWnd* button) {
  if (!button || !button->IsWindow() || !button->IsWindowEnabled()) return;
  auto& d = CControlAccess::Of(button);
  const DWORD type = button->GetStyle() & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) d.check = d.check ? 0 : 1;
  if (type == BS_AUTO3STATE) d.check = (d.check + 1) % 3;
  if (type == BS_AUTORADIOBUTTON) {
    // The group runs from the nearest WS_GROUP control at or before this one to the next WS_GROUP control.
    if (CWnd* p = button->GetParent()) {
      auto kids = p->GetChildren();
      auto me = std::find(kids.begin(), kids.end(), button);
      // With A (WS_GROUP), B, C, D (WS_GROUP) as children, a click on C walks back to A, then
      // visits A, B and C and stops at D.
      auto first = me;
      while (first != kids.begin() && !((*first)->GetStyle() & WS_GROUP)) --first;
      for (auto it = first; it != kids.end(); ++it) {
        // The first control usually carries WS_GROUP itself, so it is exempt; otherwise the loop
        // would end before touching any button.
        if (it != first && ((*it)->GetStyle() & WS_GROUP)) break;
        // Other kinds of control may stand inside the group and are passed over without ending it.
        if ((*it)->GetClassName() == "Button" && (((*it)->GetStyle() & BS_TYPEMASK) == BS_AUTORADIOBUTTON))
          CControlAccess::Of(*it).check = (*it == button) ? 1 : 0;
      }
    }
  }
  // This comes last so that the handler reads the new check, and because the handler may destroy
  // the button, which is not touched afterwards.
  CControlAccess::Notify(button, BN_CLICKED);
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("Static", text, style | WS_CHILD, r, parent, id);
}

// -- Edits ------------------------------------------------------------------------------------------------------

BOOL CEdit::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  if (!CWnd::Create("Edit", "", style | WS_CHILD, r, parent, id)) return FALSE;
  // The flag copies the style bit because TypeText and SetControlValue test the flag, not the
  // style. SetReadOnly keeps the two in step.
  Data().readOnly = (style & ES_READONLY) != 0;
  return TRUE;
}
// Stores the selection ordered and within the text. In "hello", (0, -1) selects everything, (4, 1)
// is stored as 1 to 4, and a start of -1 puts an empty selection at the end.
void CEdit::SetSel(int start, int end, BOOL) {
  if (!IsWindow()) return;
  const int len = static_cast<int>(Data().text.size());
  if (start < 0) start = end = len;  // -1 removes the selection
  if (end < 0 || end > len) end = len;
  start = std::min(start, len);
  Data().selStart = static_cast<DWORD>(std::min(start, end));
  Data().selEnd = static_cast<DWORD>(std::max(start, end));
}
void CEdit::GetSel(int& start, int& end) const {
  start = IsWindow() ? static_cast<int>(Data().selStart) : 0;
  end = IsWindow() ? static_cast<int>(Data().selEnd) : 0;
}
// Replaces the selection, or inserts at the caret when it is empty, and leaves the caret after the
// new text. It neither checks the read-only flag nor notifies the parent; TypeText adds both.
void CEdit::ReplaceSel(const char* text, BOOL) {
  if (!IsWindow()) return;
  auto& d = Data();
  std::string t = d.text;
  // The offsets are clamped again because the text can be set to something shorter without the
  // selection being moved, as SetControlValue does.
  const std::size_t a = std::min<std::size_t>(d.selStart, t.size()), b = std::min<std::size_t>(d.selEnd, t.size());
  std::string ins = text ? text : "";
  t = t.substr(0, a) + ins + t.substr(b);
  // A limit of 0 means none. The cut falls on the tail of the whole text, not on the insertion:
  // with limit 6, "XY" put at offset 2 of "abcdef" gives "abXYcd".
  if (d.limitText > 0 && static_cast<int>(t.size()) > d.limitText) t.resize(static_cast<std::size_t>(d.limitText));
  d.text = t;
  d.selStart = d.selEnd = static_cast<DWORD>(std::min(a + ins.size(), t.size()));
}
void CEdit::SetLimitText(UINT max) {
  if (IsWindow()) Data().limitText = static_cast<int>(max);
}
UINT CEdit::GetLimitText() const { return IsWindow() ? static_cast<UINT>(Data().limitText) : 0; }
BOOL CEdit::SetReadOnly(BOOL readOnly) {
  if (!IsWindow()) return FALSE;
  Data().readOnly = readOnly;
  ModifyStyle(readOnly ? 0 : ES_READONLY, readOnly ? ES_READONLY : 0);
  return TRUE;
}
void CEdit::Copy() {
  if (!IsWindow()) return;
  const auto& d = Data();
  // SetSel and ReplaceSel store selStart no greater than selEnd, and clamping both to the same
  // size keeps that order, so the unsigned length cannot wrap.
  const std::string sel = d.text.substr(std::min<std::size_t>(d.selStart, d.text.size()),
                                        std::min<std::size_t>(d.selEnd, d.text.size()) - std::min<std::size_t>(d.selStart, d.text.size()));
  platform::framework::CopyTextToClipboard(this, sel);
}
int CEdit::GetLineCount() const {
  if (!IsWindow()) return 0;
  // Counts line feeds plus one, so empty text is one line and a trailing line feed opens another.
  return 1 + static_cast<int>(std::count(Data().text.begin(), Data().text.end(), '\n'));
}
// Plays typing by the user: refused when the edit is read-only or disabled, otherwise followed by
// EN_CHANGE.
void CEdit::TypeText(const char* text) {
  if (!IsWindow() || Data().readOnly || !IsWindowEnabled()) return;
  ReplaceSel(text);
  NotifyParent(EN_CHANGE);
}

// -- List boxes -------------------------------------------------------------------------------------------------

int CListBox::SetItemHeight(int, UINT height) {
  // One height serves every item, so the index is ignored. Heights outside 1 to 255 are refused.
  if (!IsWindow() || height == 0 || height > 255) return LB_ERR;
  Data().itemHeight = static_cast<int>(height);
  return 0;
}
int CListBox::GetItemHeight(int) const { return IsWindow() ? Data().itemHeight : LB_ERR; }

void CListBox::SetHorizontalExtent(int extent) {
  if (IsWindow()) Data().horizontalExtent = std::max(0, extent);
}
int CListBox::GetHorizontalExtent() const { return IsWindow() ? Data().horizontalExtent : 0; }

BOOL CListBox::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("ListBox", "", style | WS_CHILD, r, parent, id);
}
int CListBox::AddString(const char* text) {
  return IsWindow() ? Insert(Data().items, -1, text, (GetStyle() & LBS_SORT) != 0) : LB_ERR;
}
// Places the item where asked even in a box with LBS_SORT; only AddString sorts.
int CListBox::InsertString(int index, const char* text) {
  return IsWindow() ? Insert(Data().items, index, text, false) : LB_ERR;
}
int CListBox::DeleteString(UINT index) {
  // An index too large for int turns negative in the cast and fails the range test.
  if (!IsWindow() || !InRange(Data().items, static_cast<int>(index))) return LB_ERR;
  Data().items.erase(Data().items.begin() + index);
  // The selection follows its item: with item 3 current, deleting item 1 makes it 2, and deleting
  // item 3 leaves no selection.
  if (Data().curSel == static_cast<int>(index)) Data().curSel = -1;
  else if (Data().curSel > static_cast<int>(index)) --Data().curSel;
  return GetCount();
}
void CListBox::ResetContent() {
  if (!IsWindow()) return;
  Data().items.clear();
  Data().curSel = -1;
}
int CListBox::GetCount() const { return IsWindow() ? static_cast<int>(Data().items.size()) : 0; }
// Returns the length of the text. On LB_ERR the caller's string is left unchanged.
int CListBox::GetText(int index, CString& text) const {
  if (!IsWindow() || !InRange(Data().items, index)) return LB_ERR;
  text = Data().items[static_cast<std::size_t>(index)].text.c_str();
  return text.GetLength();
}
int CListBox::GetTextLen(int index) const {
  CString t;
  return GetText(index, t);
}
int CListBox::FindString(int start, const char* prefix) const { return IsWindow() ? FindPrefix(Data().items, start, prefix, false) : LB_ERR; }
int CListBox::FindStringExact(int start, const char* text) const { return IsWindow() ? FindPrefix(Data().items, start, text, true) : LB_ERR; }
int CListBox::SelectString(int start, const char* prefix) {
  const int i = FindString(start, prefix);
  if (i >= 0) SetCurSel(i);
  return i;
}
int CListBox::GetCurSel() const { return IsWindow() ? Data().curSel : LB_ERR; }
// Passing -1 clears the selection yet returns LB_ERR, so a caller cannot tell that from a failure
// by the result. In a multiple-selection box only the current index moves and the selected flags
// stay.
int CListBox::SetCurSel(int index) {
  if (!IsWindow()) return LB_ERR;
  if (index != -1 && !InRange(Data().items, index)) return LB_ERR;
  Data().curSel = index;
  if (!IsMultiple())
    for (std::size_t i = 0; i < Data().items.size(); ++i) Data().items[i].selected = static_cast<int>(i) == index;
  return index == -1 ? LB_ERR : index;
}
int CListBox::GetSel(int index) const {
  if (!IsWindow() || !InRange(Data().items, index)) return LB_ERR;
  return Data().items[static_cast<std::size_t>(index)].selected ? 1 : 0;
}
// Works only on multiple-selection boxes. Index -1 sets every item and leaves the current index
// alone.
int CListBox::SetSel(int index, BOOL select) {
  if (!IsWindow() || !IsMultiple()) return LB_ERR;
  if (index == -1) {
    for (auto& it : Data().items) it.selected = select;
    return 0;
  }
  if (!InRange(Data().items, index)) return LB_ERR;
  Data().items[static_cast<std::size_t>(index)].selected = select;
  Data().curSel = index;
  return 0;
}
int CListBox::GetSelCount() const {
  if (!IsWindow() || !IsMultiple()) return LB_ERR;
  return static_cast<int>(std::count_if(Data().items.begin(), Data().items.end(), [](const auto& i) { return i.selected; }));
}
// Writes the selected indexes in ascending order, at most max of them, so the array needs room for
// max entries.
int CListBox::GetSelItems(int max, int* indexes) const {
  if (!IsWindow() || !IsMultiple() || !indexes) return LB_ERR;
  int n = 0;
  for (std::size_t i = 0; i < Data().items.size() && n < max; ++i)
    if (Data().items[i].selected) indexes[n++] = static_cast<int>(i);
  return n;
}
DWORD_PTR CListBox::GetItemData(int index) const {
  // Item data that equals LB_ERR cannot be told from a bad index.
  return (IsWindow() && InRange(Data().items, index)) ? Data().items[static_cast<std::size_t>(index)].data : static_cast<DWORD_PTR>(LB_ERR);
}
int CListBox::SetItemData(int index, DWORD_PTR data) {
  if (!IsWindow() || !InRange(Data().items, index)) return LB_ERR;
  Data().items[static_cast<std::size_t>(index)].data = data;
  return 0;
}
// Plays a user's click: it toggles the item in a multiple-selection box and otherwise selects it.
// The parent is told only with LBS_NOTIFY, even if the selection stayed the same.
void CListBox::ClickItem(int index) {
  if (!IsWindow() || !InRange(Data().items, index)) return;
  if (IsMultiple()) {
    auto& it = Data().items[static_cast<std::size_t>(index)];
    it.selected = !it.selected;
    Data().curSel = index;
  } else {
    SetCurSel(index);
  }
  if (GetStyle() & LBS_NOTIFY) NotifyParent(LBN_SELCHANGE);
}

// -- Combo boxes ------------------------------------------------------------------------------------------------

int CComboBox::SetItemHeight(int index, UINT height) {
  if (!IsWindow() || height == 0 || height > 255) return CB_ERR;
  (index == -1 ? Data().fieldHeight : Data().itemHeight) = static_cast<int>(height);
  return 0;
}
int CComboBox::GetItemHeight(int index) const {
  return IsWindow() ? (index == -1 ? Data().fieldHeight : Data().itemHeight) : CB_ERR;
}

BOOL CComboBox::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("ComboBox", "", style | WS_CHILD, r, parent, id);
}
int CComboBox::AddString(const char* text) {
  return IsWindow() ? Insert(Data().items, -1, text, (GetStyle() & CBS_SORT) != 0) : CB_ERR;
}
int CComboBox::InsertString(int index, const char* text) { return IsWindow() ? Insert(Data().items, index, text, false) : CB_ERR; }
int CComboBox::DeleteString(UINT index) {
  if (!IsWindow() || !InRange(Data().items, static_cast<int>(index))) return CB_ERR;
  Data().items.erase(Data().items.begin() + index);
  if (Data().curSel == static_cast<int>(index)) Data().curSel = -1;
  else if (Data().curSel > static_cast<int>(index)) --Data().curSel;
  return GetCount();
}
void CComboBox::ResetContent() {
  if (!IsWindow()) return;
  Data().items.clear();
  Data().curSel = -1;
  // The field text goes too, since SetCurSel may have copied it from an item that no longer
  // exists.
  Data().text.clear();
}
int CComboBox::GetCount() const { return IsWindow() ? static_cast<int>(Data().items.size()) : 0; }
int CComboBox::GetLBText(int index, CString& text) const {
  if (!IsWindow() || !InRange(Data().items, index)) return CB_ERR;
  text = Data().items[static_cast<std::size_t>(index)].text.c_str();
  return text.GetLength();
}
int CComboBox::GetLBTextLen(int index) const {
  CString t;
  return GetLBText(index, t);
}
int CComboBox::FindString(int start, const char* prefix) const { return IsWindow() ? FindPrefix(Data().items, start, prefix, false) : CB_ERR; }
int CComboBox::FindStringExact(int start, const char* text) const { return IsWindow() ? FindPrefix(Data().items, start, text, true) : CB_ERR; }
int CComboBox::SelectString(int start, const char* prefix) {
  const int i = FindString(start, prefix);
  if (i >= 0) SetCurSel(i);
  return i;
}
int CComboBox::GetCurSel() const { return IsWindow() ? Data().curSel : CB_ERR; }
// Also copies the item's text into the field, or empties it for -1. As in the list box, -1 takes
// effect but returns CB_ERR.
int CComboBox::SetCurSel(int index) {
  if (!IsWindow()) return CB_ERR;
  if (index != -1 && !InRange(Data().items, index)) return CB_ERR;
  Data().curSel = index;
  Data().text = index >= 0 ? Data().items[static_cast<std::size_t>(index)].text : "";
  return index == -1 ? CB_ERR : index;
}
DWORD_PTR CComboBox::GetItemData(int index) const {
  return (IsWindow() && InRange(Data().items, index)) ? Data().items[static_cast<std::size_t>(index)].data : static_cast<DWORD_PTR>(CB_ERR);
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
  if (!IsWindow() || !InRange(Data().items, index)) return CB_ERR;
  Data().items[static_cast<std::size_t>(index)].data = data;
  return 0;
}
void CComboBox::PickItem(int index) {
  // SetCurSel returns CB_ERR for -1 as well, so clearing the selection this way sends no
  // notification.
  if (SetCurSel(index) == CB_ERR) return;
  NotifyParent(CBN_SELCHANGE);
}
void CComboBox::ShowDropDown(BOOL show) {
  // Asking for the state already held does nothing, so each opening or closing is notified once.
  if (!IsWindow() || Data().droppedDown == (show != FALSE)) return;
  Data().droppedDown = show != FALSE;
  NotifyParent(show ? CBN_DROPDOWN : CBN_CLOSEUP);
}
BOOL CComboBox::GetDroppedState() const { return IsWindow() && Data().droppedDown; }
// Plays the whole choice as the parent sees it: CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK,
// CBN_CLOSEUP.
void CComboBox::ChooseFromList(int index) {
  if (!IsWindow()) return;
  ShowDropDown(TRUE);
  // The index is checked only after CBN_DROPDOWN, so a handler may fill the list at that point.
  // IsWindow is asked again after each notification because a handler may have destroyed the combo
  // box.
  if (!IsWindow() || SetCurSel(index) == CB_ERR) return;
  NotifyParent(CBN_SELCHANGE);
  if (IsWindow()) NotifyParent(CBN_SELENDOK);
  if (IsWindow()) ShowDropDown(FALSE);
}

// -- Scroll bars, spins, sliders, progress ----------------------------------------------------------------------

BOOL CScrollBar::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("ScrollBar", "", style | WS_CHILD, r, parent, id);
}
// Sends the scroll message to the parent and leaves the bar's own position alone; moving it is up
// to the parent's handler.
void CScrollBar::Scroll(UINT code, int pos) {
  CWnd* p = GetParent();
  // A bar whose arrows are both disabled takes no action.
  if (!p || GetArrows() == ESB_DISABLE_BOTH) return;
  const UINT msg = (GetStyle() & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  // The message carries only the low 16 bits of the position, so 70000 arrives as 4464. The record
  // keeps the full value for a thumb drag.
  if (code == SB_THUMBTRACK) Data().scroll[0].nTrackPos = pos;
  p->SendMessage(msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  if (!CWnd::Create("msctls_updown32", "", style | WS_CHILD, r, parent, id)) return FALSE;
  Data().rangeMin = 100, Data().rangeMax = 0;  // the control's own default range runs downward
  return TRUE;
}
void CSpinButtonCtrl::SetRange(int lower, int upper) {
  if (IsWindow()) Data().rangeMin = lower, Data().rangeMax = upper;
}
void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  lower = IsWindow() ? Data().rangeMin : 0;
  upper = IsWindow() ? Data().rangeMax : 0;
}
// Returns the old stored position, which can differ from the number in the buddy.
int CSpinButtonCtrl::SetPos(int pos) {
  if (!IsWindow()) return 0;
  // The range may run downward, and std::clamp needs its bounds in order. With the default 100 to
  // 0, a position of 120 becomes 100.
  const int lo = std::min(Data().rangeMin, Data().rangeMax), hi = std::max(Data().rangeMin, Data().rangeMax);
  const int old = Data().pos;
  Data().pos = std::clamp(pos, lo, hi);
  if (Data().buddy && (GetStyle() & UDS_SETBUDDYINT)) Data().buddy->SetWindowText(std::to_string(Data().pos).c_str());
  return old;
}
int CSpinButtonCtrl::GetPos() const {
  if (!IsWindow()) return 0;
  // With a buddy the position is the buddy's number when it holds one.
  if (Data().buddy && Data().buddy->IsWindow()) {
    CString t;
    Data().buddy->GetWindowText(t);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be a number: "7" gives 7, while "12a" or empty text falls back to the
    // stored position. The buddy's number is returned without clamping to the range.
    if (t.GetLength() > 0 && end && *end == 0) return static_cast<int>(v);
  }
  return Data().pos;
}
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  if (!IsWindow()) return nullptr;
  return std::exchange(Data().buddy, buddy);
}
CWnd* CSpinButtonCtrl::GetBuddy() const { return IsWindow() ? Data().buddy : nullptr; }
void CSpinButtonCtrl::Step(int delta) {
  if (!IsWindow()) return;
  // A positive delta moves toward the upper end, whichever way the range runs. With the default
  // 100 to 0 and 40 in the buddy, Step(1) gives 39.
  const int dir = Data().rangeMax >= Data().rangeMin ? 1 : -1;
  // Starting from GetPos makes a number typed into the buddy count, and SetPos then clamps the
  // result and may write it back.
  SetPos(GetPos() + delta * dir);
  if (CWnd* p = GetParent())
    p->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(Data().pos)), reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("msctls_trackbar32", "", style | WS_CHILD, r, parent, id);
}
void CSliderCtrl::SetRange(int minPos, int maxPos, BOOL) {
  if (!IsWindow()) return;
  Data().rangeMin = minPos, Data().rangeMax = maxPos;
  // The position is pulled into the new range at once. The std::max keeps the upper bound from
  // falling below the lower, which std::clamp does not allow; a range of 10 to 5 acts as 10 to 10.
  Data().pos = std::clamp(Data().pos, minPos, std::max(minPos, maxPos));
}
void CSliderCtrl::GetRange(int& minPos, int& maxPos) const {
  minPos = GetRangeMin();
  maxPos = GetRangeMax();
}
int CSliderCtrl::GetRangeMin() const { return IsWindow() ? Data().rangeMin : 0; }
int CSliderCtrl::GetRangeMax() const { return IsWindow() ? Data().rangeMax : 0; }
void CSliderCtrl::SetPos(int pos) {
  if (IsWindow()) Data().pos = std::clamp(pos, Data().rangeMin, std::max(Data().rangeMin, Data().rangeMax));
}
int CSliderCtrl::GetPos() const { return IsWindow() ? Data().pos : 0; }

BOOL CProgressCtrl::Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
  return CWnd::Create("msctls_progress32", "", style | WS_CHILD, r, parent, id);
}
// The position is not adjusted here; the next SetPos or StepIt brings it into the new range.
void CProgressCtrl::SetRange32(int lower, int upper) {
  if (IsWindow()) Data().rangeMin = lower, Data().rangeMax = upper;
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
  lower = IsWindow() ? Data().rangeMin : 0;
  upper = IsWindow() ? Data().rangeMax : 0;
}
int CProgressCtrl::SetPos(int pos) {
  if (!IsWindow()) return 0;
  const int old = Data().pos;
  Data().pos = std::clamp(pos, Data().rangeMin, std::max(Data().rangeMin, Data().rangeMax));
  return old;
}
int CProgressCtrl::GetPos() const { return IsWindow() ? Data().pos : 0; }
int CProgressCtrl::OffsetPos(int delta) { return SetPos(GetPos() + delta); }
int CProgressCtrl::SetStep(int step) { return IsWindow() ? std::exchange(Data().step, step) : 0; }
int CProgressCtrl::StepIt() {
  if (!IsWindow()) return 0;
  const int old = Data().pos;
  // Stepping past the end wraps to the start, as the control does.
  int next = old + Data().step;
  // With range 0 to 100, position 95 and step 10, 105 becomes 5. Landing exactly on the end does
  // not wrap.
  if (next > Data().rangeMax) next = Data().rangeMin + (next - Data().rangeMax);
  // Catches what one wrap cannot: in range 0 to 10, position 8 and step 25 wrap to 23, which is
  // held at 10. A negative step stops at the lower end.
  Data().pos = std::clamp(next, Data().rangeMin, std::max(Data().rangeMin, Data().rangeMax));
  return old;
}

// -- Values for the ui agent ------------------------------------------------------------------------------------

namespace platform::framework {

// Returns a caption for push buttons and group boxes, the check for check and radio buttons, an
// index or position for most others, and the text for the rest. A null or destroyed control gives
// an empty string.
std::string ControlValue(CWnd* c) {
  if (!c || !c->IsWindow()) return "";
  auto& d = CControlAccess::Of(c);
  const std::string& cls = c->GetClassName();
  if (cls == "Button") {
    const DWORD type = c->GetStyle() & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX || type == BS_OWNERDRAW) return d.text;
    return std::to_string(d.check);
  }
  if (cls == "ListBox") {
    // Multiple selections are joined by commas, such as "0,2", the form SetControlValue reads
    // back; no selection gives an empty string.
    if (c->GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
      std::string out;
      for (std::size_t i = 0; i < d.items.size(); ++i)
        if (d.items[i].selected) out += (out.empty() ? "" : ",") + std::to_string(i);
      return out;
    }
    return std::to_string(d.curSel);
  }
  if (cls == "ComboBox") return (c->GetStyle() & 0x3) == CBS_DROPDOWNLIST ? std::to_string(d.curSel) : d.text;
  if (cls == "ScrollBar") return std::to_string(d.scroll[0].nPos);
  // GetPos is used rather than the stored position so that a number in the buddy wins. The cast
  // relies on each window of this class being a CSpinButtonCtrl object.
  if (cls == "msctls_updown32") return std::to_string(static_cast<CSpinButtonCtrl*>(c)->GetPos());
  if (cls == "msctls_trackbar32" || cls == "msctls_progress32") return std::to_string(d.pos);
  return d.text;
}

// Returns false when the value is refused, with the reason in error if that pointer is given; a
// null or destroyed control fails without a message. Selections in list and combo boxes are set
// without notifying the parent.
bool SetControlValue(CWnd* c, const std::string& value, std::string* error) {
  if (!c || !c->IsWindow()) return false;
  auto& d = CControlAccess::Of(c);
  const std::string& cls = c->GetClassName();
  auto number = [&](int& out) {
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // The number must reach the end of the value, so "12x" and empty text are refused.
    if (value.empty() || !end || *end) {
      if (error) *error = "control " + std::to_string(c->GetDlgCtrlID()) + " needs a number, not \"" + value + "\"";
      return false;
    }
    out = static_cast<int>(v);
    return true;
  };
  int n = 0;
  if (cls == "Button") {
    const DWORD type = c->GetStyle() & BS_TYPEMASK;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
      d.text = value;
      return true;
    }
    if (!number(n)) return false;
    // Selecting a radio button goes through ClickButton so that the rest of its group is cleared
    // and the parent receives BN_CLICKED. Other checks are stored without a notification.
    if (type == BS_AUTORADIOBUTTON && n) {
      d.check = 0;
      platform::framework::ClickButton(c);
      return true;
    }
    d.check = n;
    return true;
  }
  if (cls == "ListBox") {
    auto* lb = static_cast<CListBox*>(c);
    if (lb->IsMultiple()) {
      // The list replaces the old selection, so all items are cleared first. Empty parts are
      // skipped: "0,,2" selects items 0 and 2, and an empty value selects nothing.
      lb->SetSel(-1, FALSE);
      std::stringstream ss(value);
      std::string part;
      while (std::getline(ss, part, ',')) {
        if (part.empty()) continue;
        char* end = nullptr;
        const long v = std::strtol(part.c_str(), &end, 10);
        if (!end || *end || lb->SetSel(static_cast<int>(v), TRUE) == LB_ERR) {
          if (error) *error = "list box " + std::to_string(c->GetDlgCtrlID()) + " has no item " + part;
          return false;
        }
      }
      return true;
    }
    if (!number(n)) return false;
    // Here -1 is a valid request for no selection, but SetCurSel answers it with LB_ERR, so it is
    // kept out of the error test and applied separately.
    if (n != -1 && lb->SetCurSel(n) == LB_ERR) {
      if (error) *error = "list box " + std::to_string(c->GetDlgCtrlID()) + " has no item " + value;
      return false;
    }
    if (n == -1) lb->SetCurSel(-1);
    return true;
  }
  if (cls == "ComboBox") {
    auto* cb = static_cast<CComboBox*>(c);
    if ((c->GetStyle() & 0x3) == CBS_DROPDOWNLIST) {
      if (!number(n)) return false;
      if (n != -1 && cb->SetCurSel(n) == CB_ERR) {
        if (error) *error = "combo box " + std::to_string(c->GetDlgCtrlID()) + " has no item " + value;
        return false;
      }
      if (n == -1) cb->SetCurSel(-1);
      return true;
    }
    d.text = value;
    // An editable combo box accepts any text; the current item becomes the one that matches it
    // apart from case, or -1. SetCurSel is avoided because it would replace the text with the
    // item's own spelling.
    d.curSel = cb->FindStringExact(-1, value.c_str());
    return true;
  }
  if (cls == "ScrollBar") {
    if (!number(n)) return false;
    static_cast<CScrollBar*>(c)->SetScrollPos(n);
    return true;
  }
  if (cls == "msctls_updown32") {
    if (!number(n)) return false;
    // SetPos clamps, so a number outside the range is accepted and stored as the nearest end.
    static_cast<CSpinButtonCtrl*>(c)->SetPos(n);
    return true;
  }
  if (cls == "msctls_trackbar32") {
    if (!number(n)) return false;
    static_cast<CSliderCtrl*>(c)->SetPos(n);
    return true;
  }
  if (cls == "msctls_progress32") {
    if (!number(n)) return false;
    static_cast<CProgressCtrl*>(c)->SetPos(n);
    return true;
  }
  // Only edits are refused for being read-only; other classes that reach this point simply take
  // the value as their text.
  if (d.readOnly && cls == "Edit") {
    if (error) *error = "edit " + std::to_string(c->GetDlgCtrlID()) + " is read-only";
    return false;
  }
  d.text = value;
  return true;
}

}  // namespace platform::framework
