// Dialog controls as headless windows: buttons, check and radio boxes, edits, static texts, list boxes with
// multiple selection and item data, combo boxes, scroll bars, spin buttons, sliders and progress bars. Each keeps
// its state in its window, so a control object made by DDX_Control or SubclassDlgItem sees what the template's
// control had.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/wnd.h"

// Button styles.
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_BITMAP = 0x80,
                BS_PUSHLIKE = 0x1000;
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
// Edit, list, combo styles.
constexpr DWORD ES_MULTILINE = 0x4, ES_READONLY = 0x800, ES_AUTOHSCROLL = 0x80, ES_NUMBER = 0x2000;
constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_EXTENDEDSEL = 0x800,
                LBS_OWNERDRAWFIXED = 0x10;
constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
                CBS_SORT = 0x100;
constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1;
constexpr DWORD UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_AUTOBUDDY = 0x10;
constexpr int LB_ERR = -1, CB_ERR = -1;

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  BOOL Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  // A click: toggles an automatic check box, checks an automatic radio button and clears the others of its
  // group, and notifies the parent with BN_CLICKED.
  void Click();
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  BOOL Create(const char* text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xFFFF);
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void GetSel(int& start, int& end) const;
  void ReplaceSel(const char* text, BOOL canUndo = FALSE);
  void SetLimitText(UINT max);
  UINT GetLimitText() const;
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  void Copy();
  void Clear() { ReplaceSel(""); }
  int GetLineCount() const;
  // What typing does: replaces the selection and notifies the parent (EN_CHANGE).
  void TypeText(const char* text);
  void SetTabStops(int) {}
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  int AddString(const char* text);
  int InsertString(int index, const char* text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetText(int index, CString& text) const;
  int GetTextLen(int index) const;
  int FindString(int start, const char* prefix) const;
  int FindStringExact(int start, const char* text) const;
  int SelectString(int start, const char* prefix);
  int GetCurSel() const;
  int SetCurSel(int index);
  // Multiple selection.
  int GetSel(int index) const;
  int SetSel(int index, BOOL select = TRUE);  // -1 selects or clears all
  int GetSelCount() const;
  int GetSelItems(int max, int* indexes) const;
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  int SetItemHeight(int index, UINT height);
  int GetItemHeight(int index) const;
  // The width the list can be scrolled across, pixels (0 until set).
  void SetHorizontalExtent(int extent);
  int GetHorizontalExtent() const;
  int GetTopIndex() const { return 0; }
  int SetTopIndex(int) { return 0; }
  // What a user's click does: selects (or toggles in a multiple-selection box) and notifies LBN_SELCHANGE.
  void ClickItem(int index);
  bool IsMultiple() const { return (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  int AddString(const char* text);
  int InsertString(int index, const char* text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetLBText(int index, CString& text) const;
  int GetLBTextLen(int index) const;
  int FindString(int start, const char* prefix) const;
  int FindStringExact(int start, const char* text) const;
  int SelectString(int start, const char* prefix);
  int GetCurSel() const;
  int SetCurSel(int index);
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  // Heights of owner-drawn fixed items (index 0) and of the selection field (index -1).
  int SetItemHeight(int index, UINT height);
  int GetItemHeight(int index) const;
  // What picking an item does: selects it, sets the edit text and notifies CBN_SELCHANGE.
  void PickItem(int index);
  // Opens (CBN_DROPDOWN) or closes (CBN_CLOSEUP) the list; nothing when it already is so.
  void ShowDropDown(BOOL show = TRUE);
  BOOL GetDroppedState() const;
  // What choosing an item from the open list does: the selection (CBN_SELCHANGE), its confirmation
  // (CBN_SELENDOK) and the list closing (CBN_CLOSEUP).
  void ChooseFromList(int index);
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  BOOL SetScrollInfo(SCROLLINFO* info, BOOL redraw = TRUE) { return CWnd::SetScrollInfo(SB_HORZ, info, redraw); }
  BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const { return CWnd::GetScrollInfo(SB_HORZ, info, mask); }
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return CWnd::SetScrollPos(SB_HORZ, pos, redraw); }
  int GetScrollPos() const { return CWnd::GetScrollPos(SB_HORZ); }
  void SetScrollRange(int minPos, int maxPos, BOOL redraw = TRUE) { CWnd::SetScrollRange(SB_HORZ, minPos, maxPos, redraw); }
  void GetScrollRange(int* minPos, int* maxPos) const { CWnd::GetScrollRange(SB_HORZ, minPos, maxPos); }
  int GetScrollLimit() const { return CWnd::GetScrollLimit(SB_HORZ); }
  BOOL EnableScrollBar(UINT arrows = ESB_ENABLE_BOTH) { return CWnd::EnableScrollBar(SB_CTL, arrows); }
  UINT GetArrows() const { return CWnd::GetScrollBarArrows(SB_CTL); }
  // A user's action on the bar: sends WM_HSCROLL or WM_VSCROLL with the code to the parent.
  void Scroll(UINT code, int pos = 0);
};

class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  void SetRange(int lower, int upper);
  void SetRange32(int lower, int upper) { SetRange(lower, upper); }
  void GetRange(int& lower, int& upper) const;
  int SetPos(int pos);
  int GetPos() const;
  CWnd* SetBuddy(CWnd* buddy);
  CWnd* GetBuddy() const;
  // One step up (delta 1) or down (-1), clamped; a buddy edit gets the number.
  void Step(int delta);
};

class CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  void SetRange(int minPos, int maxPos, BOOL redraw = FALSE);
  void GetRange(int& minPos, int& maxPos) const;
  int GetRangeMin() const;
  int GetRangeMax() const;
  void SetPos(int pos);
  int GetPos() const;
};

class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
 public:
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id);
  void SetRange(short lower, short upper) { SetRange32(lower, upper); }
  void SetRange32(int lower, int upper);
  void GetRange(int& lower, int& upper) const;
  int SetPos(int pos);
  int GetPos() const;
  int OffsetPos(int delta);
  int SetStep(int step);
  int StepIt();
};

// The text a control shows or holds as a field value for the ui agent, and setting it back; used by dialogs.
namespace platform::framework {
// A click on any window of the button class, whatever object handles it (BM_CLICK, CButton::Click).
void ClickButton(CWnd* button);
std::string ControlValue(CWnd* control);
bool SetControlValue(CWnd* control, const std::string& value, std::string* error);
}  // namespace platform::framework
