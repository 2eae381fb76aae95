/*
 * Keeps the state of a frame's tool, status and dialog bars and links it to command routing.
 * CreateBar makes the window and, under a CFrameWnd, registers the bar for docking; OnDestroy
 * takes it out again. OnUpdateCmdUI sends one CCmdUI per button, pane or control to a target and
 * folds the answer back into style bits, text or the enabled state. User actions travel the other
 * way, as commands to the owner or the dock frame. CDockState stores bar visibility and sides in
 * the profile settings.
 */
#include "platform/framework/control_bars.h"

#include <sstream>

#include "platform/framework/dialog.h"
#include "platform/framework/docview.h"
#include "platform/settings/settings_store.h"
#include "platform/text/resource_table.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
constexpr int kToolBarHeight = 28;    // pixels: 16-pixel images with their borders
constexpr int kStatusBarHeight = 22;  // pixels: one line of the dialog font
constexpr int kButtonWidth = 23;
}  // namespace

CControlBar::~CControlBar() = default;

BOOL CControlBar::CreateBar(const char* className, DWORD style, CWnd* parent, UINT id) {
  // The bar styles live in the low word and the gripper bit; the window styles stay with the window.
  m_dwStyle = style & (CBRS_ALIGN_ANY | 0x0F00 | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC | CBRS_GRIPPER);
  CRect r;
  if (parent) parent->GetClientRect(&r);
  // Every class but "StatusBar" starts at tool bar height; a dialog bar corrects this later from
  // its template.
  const int h = std::string(className) == "StatusBar" ? kStatusBarHeight : kToolBarHeight;
  if (!CWnd::Create(className, "", (style & (WS_VISIBLE | WS_DISABLED)) | WS_CHILD, CRect(0, 0, r.Width(), h), parent, id))
    return FALSE;
  // Null when the parent is missing or is not a frame; the bar then exists as a plain child window
  // that no frame lays out. Any alignment other than bottom, left and right included, is recorded
  // as the top side, and this happens before the layout runs.
  m_pDockSite = dynamic_cast<CFrameWnd*>(parent);
  if (m_pDockSite) {
    m_pDockSite->AddControlBar(this);
    m_nDockSide = (style & CBRS_ALIGN_BOTTOM) ? AFX_IDW_DOCKBAR_BOTTOM : AFX_IDW_DOCKBAR_TOP;
    m_pDockSite->RecalcLayout();
  }
  return TRUE;
}

void CControlBar::OnDestroy() {
  // The frame must drop its pointer before the bar goes away. Clearing m_pDockSite then stops
  // OnCommand and OnCmdMsg from forwarding to the frame through it.
  if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
  m_pDockSite = nullptr;
}

// -- Tool bar -----------------------------------------------------------------------------------------------------

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateBar("ToolBar", style, parent, id); }

// The first style word and the border rectangle are ignored.
BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, RECT, UINT id) { return Create(parent, style, id); }

// The resource is text: numbers separated by white space, with a word starting with '#' opening a
// comment to the end of its line. Base 0 accepts decimal, 0x hex and leading-zero octal, so
// "0xE100 57603 # file" gives 57600 and 57603. One bad word or a value above 0xFFFF refuses the
// whole bar, and the existing buttons stay because SetButtons runs only at the end.
BOOL CToolBar::LoadToolBar(UINT resourceId) {
  const auto* f = platform::resources::FindEmbeddedFile("toolbars", std::to_string(resourceId));
  if (!f) return FALSE;
  std::istringstream in(std::string(reinterpret_cast<const char*>(f->data), f->size));
  std::vector<UINT> ids;
  std::string word;
  while (in >> word) {
    if (word[0] == '#') {
      std::getline(in, word);
      continue;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 0);
    if (!end || *end || v > 0xFFFF) return FALSE;
    ids.push_back(static_cast<UINT>(v));
  }
  return SetButtons(ids.data(), static_cast<int>(ids.size()));
}

// Replaces every button, losing earlier styles and check states. A null ids gives count entries
// with id 0, to be filled in through SetButtonInfo.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  m_buttons.clear();
  int image = 0;
  for (int i = 0; i < count; ++i) {
    Button b;
    b.id = ids ? ids[i] : 0;
    b.style = b.id == ID_SEPARATOR ? TBBS_SEPARATOR : TBBS_BUTTON;
    // Separators take no image, so the counter moves only on real buttons: button, separator,
    // button get images 0, 0, 1.
    b.image = b.id == ID_SEPARATOR ? 0 : image++;
    m_buttons.push_back(b);
  }
  return TRUE;
}

UINT CToolBar::GetItemID(int index) const {
  return (index >= 0 && index < GetCount()) ? m_buttons[static_cast<std::size_t>(index)].id : 0;
}

// Separators share one id and so are never matched here; for a duplicated command the first button
// wins.
int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_buttons[static_cast<std::size_t>(i)].id == id && id != ID_SEPARATOR) return i;
  return -1;
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  // Cleared first, so an index out of range gives zeros rather than leaving the caller's values.
  id = style = 0;
  image = 0;
  if (index < 0 || index >= GetCount()) return;
  const Button& b = m_buttons[static_cast<std::size_t>(index)];
  id = b.id, style = b.style, image = b.image;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || index >= GetCount()) return;
  // Overwrites the whole entry, so state bits such as TBBS_CHECKED are lost unless the caller
  // includes them in style.
  m_buttons[static_cast<std::size_t>(index)] = {id, style, image};
}

UINT CToolBar::GetButtonStyle(int index) const {
  return (index >= 0 && index < GetCount()) ? m_buttons[static_cast<std::size_t>(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index >= 0 && index < GetCount()) m_buttons[static_cast<std::size_t>(index)].style = style;
}

BOOL CToolBar::DeleteButton(int index) {
  if (index < 0 || index >= GetCount()) return FALSE;
  // Later buttons move down one index but keep their image numbers, so callers must look indexes
  // up again.
  m_buttons.erase(m_buttons.begin() + index);
  return TRUE;
}

// Adds up the widths of the visible buttons before the index. For button, separator, button, index
// 2 starts at 23 + 8 = 31 and gives (31, 2, 54, 26). A hidden button takes no room and, like an
// index out of range, gets an empty rectangle.
void CToolBar::GetItemRect(int index, RECT* r) const {
  if (!r) return;
  int x = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const Button& b = m_buttons[static_cast<std::size_t>(i)];
    if (b.style & TBBS_HIDDEN) continue;
    const int w = (b.style & TBBS_SEPARATOR) ? 8 : kButtonWidth;
    if (i == index) {
      *r = CRect(x, 2, x + w, kToolBarHeight - 2);
      return;
    }
    x += w;
  }
  *r = CRect();
}

void CToolBar::ClickButton(int index) {
  if (index < 0 || index >= GetCount()) return;
  Button& b = m_buttons[static_cast<std::size_t>(index)];
  if (b.style & (TBBS_SEPARATOR | TBBS_DISABLED | TBBS_HIDDEN)) return;
  // Toggled before the command is sent, so a handler that reads the button sees the new state.
  if (b.style & TBBS_CHECKBOX) b.style ^= TBBS_CHECKED;
  CWnd* owner = GetOwner();
  // The handler may rebuild the buttons, which would leave b dangling; do not use b after this
  // call.
  if (owner) owner->SendMessage(WM_COMMAND, b.id, 0);
}

void CToolBar::OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) {
  for (int i = 0; i < GetCount(); ++i) {
    Button& b = m_buttons[static_cast<std::size_t>(i)];
    if (b.style & TBBS_SEPARATOR) continue;
    CCmdUI ui;
    ui.m_nID = b.id;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_pOther = this;
    // Starts from the current check, so a handler that never calls SetCheck leaves a checked
    // button checked. The indeterminate state is not carried over and has to be set again on each
    // update.
    ui.m_nCheck = (b.style & TBBS_CHECKED) ? 1 : 0;
    ui.DoUpdate(target, disableIfNoHandler);
    // Only the three state bits are rebuilt; others such as TBBS_CHECKBOX and TBBS_HIDDEN survive.
    // Since b is written after the routing, update handlers must not add or remove buttons.
    b.style = (b.style & ~(TBBS_DISABLED | TBBS_CHECKED | TBBS_INDETERMINATE)) | (ui.m_bEnabled ? 0 : TBBS_DISABLED) |
              (ui.m_nCheck == 1 ? TBBS_CHECKED : 0) | (ui.m_nCheck == 2 ? TBBS_INDETERMINATE : 0);
  }
}

// -- Status bar ---------------------------------------------------------------------------------------------------

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateBar("StatusBar", style, parent, id); }

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  m_panes.clear();
  for (int i = 0; i < count; ++i) {
    Pane p;
    p.id = ids ? ids[i] : 0;
    // The first pane stretches whatever its id is, which matches how GetItemRect gives it the
    // remaining space.
    p.style = i == 0 ? (SBPS_NOBORDERS | SBPS_STRETCH) : SBPS_NORMAL;
    CString text;
    if (p.id != ID_SEPARATOR && text.LoadString(p.id)) p.text = text.c_str();
    // Estimates 7 pixels a character with a floor of 20: "CAPS" gets 28, while "NU" would need 14
    // and gets 20. An id whose string does not load has empty text and also gets 20.
    p.width = p.id == ID_SEPARATOR ? 100 : std::max<int>(static_cast<int>(p.text.size()) * 7, 20);
    m_panes.push_back(p);
  }
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL update) {
  if (index < 0 || index >= GetCount()) return FALSE;
  // The pane's width stays as it was, however long the new text is; SetPaneInfo changes it.
  m_panes[static_cast<std::size_t>(index)].text = text ? text : "";
  if (update) Invalidate(FALSE);
  return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
  return (index >= 0 && index < GetCount()) ? CString(m_panes[static_cast<std::size_t>(index)].text.c_str()) : CString();
}

// Unlike the tool bar's lookup, this one also matches ID_SEPARATOR and returns the first such
// pane.
int CStatusBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_panes[static_cast<std::size_t>(i)].id == id) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  return (index >= 0 && index < GetCount()) ? m_panes[static_cast<std::size_t>(index)].id : 0;
}

void CStatusBar::GetItemRect(int index, RECT* r) const {
  if (!r) return;
  CRect client;
  GetClientRect(&client);
  // Panes after the first take their widths from the right edge; the first stretches over the rest.
  int right = client.Width();
  // With a client width of 400 and widths 50 and 30 for panes 1 and 2, pane 2 spans 370 to 400,
  // pane 1 spans 318 to 368 after a 2-pixel gap, and pane 0 gets 0 to 316. The stored width of
  // pane 0 is not used.
  for (int i = GetCount() - 1; i >= 1; --i) {
    const int left = right - m_panes[static_cast<std::size_t>(i)].width;
    if (i == index) {
      *r = CRect(left, 2, right, kStatusBarHeight - 2);
      return;
    }
    right = left - 2;
  }
  *r = index == 0 ? CRect(0, 2, right, kStatusBarHeight - 2) : CRect();
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || index >= GetCount()) return;
  Pane& p = m_panes[static_cast<std::size_t>(index)];
  p.id = id, p.style = style, p.width = width;
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  id = style = 0;
  width = 0;
  if (index < 0 || index >= GetCount()) return;
  const Pane& p = m_panes[static_cast<std::size_t>(index)];
  id = p.id, style = p.style, width = p.width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return (index >= 0 && index < GetCount()) ? m_panes[static_cast<std::size_t>(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index >= 0 && index < GetCount()) m_panes[static_cast<std::size_t>(index)].style = style;
}

void CStatusBar::OnUpdateCmdUI(CWnd* target, BOOL) {
  for (int i = 0; i < GetCount(); ++i) {
    Pane& p = m_panes[static_cast<std::size_t>(i)];
    if (p.id == ID_SEPARATOR) continue;
    CCmdUI ui;
    ui.m_nID = p.id;
    ui.m_nIndex = static_cast<UINT>(i);
    ui.m_pOther = this;
    // FALSE whatever the caller asked, so a pane whose id has no handler stays enabled instead of
    // being greyed.
    ui.DoUpdate(target, FALSE);
    // Text changes only when a handler called SetText; otherwise what SetPaneText or the string
    // resource gave remains.
    if (ui.m_bTextSet) p.text = ui.m_strText;
    p.style = (p.style & ~SBPS_DISABLED) | (ui.m_bEnabled ? 0 : SBPS_DISABLED);
  }
}

BOOL CControlBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  CWnd* frame = m_pDockSite ? static_cast<CWnd*>(m_pDockSite) : GetOwner();
  // The test against this prevents endless recursion when the bar is its own owner. With no live
  // frame or owner, the base class handles the command.
  if (frame && frame != this && frame->IsWindow()) return frame->OnCommand(wParam, lParam);
  return CWnd::OnCommand(wParam, lParam);
}

// The bar's own handlers come first, then the dock frame's. An undocked bar has no second step
// here, since the owner is not consulted.
BOOL CControlBar::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  CWnd* frame = m_pDockSite ? static_cast<CWnd*>(m_pDockSite) : nullptr;
  return frame && frame->IsWindow() ? frame->OnCmdMsg(id, code, extra, info) : FALSE;
}

// -- Dialog bar ---------------------------------------------------------------------------------------------------

CDialogBar::~CDialogBar() {
  // Done in this body because m_controls is destroyed right after it; the window thus goes while
  // its control objects still exist.
  if (IsWindow()) DestroyWindow();
}

BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
  // Looked up before anything is created, so an unknown template leaves no window behind.
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (!t) return FALSE;
  if (!CreateBar("DialogBar", style, parent, id)) return FALSE;
  if (!CreateTemplateControls(this, *t, m_controls)) return FALSE;
  CRect r = t->rect;
  // Template heights are in eighths of kDialogBaseY, so a bottom of 16 becomes twice kDialogBaseY
  // pixels. The template's width is ignored in favour of the client width.
  r.bottom = MulDiv(r.bottom, kDialogBaseY, 8);
  CRect client;
  GetClientRect(&client);
  MoveWindow(0, 0, client.Width(), std::max<LONG>(r.Height(), 1), FALSE);
  // CreateBar already laid the frame out with the default height, so a second pass is needed for
  // the template's height.
  if (m_pDockSite) m_pDockSite->RecalcLayout();
  return TRUE;
}

int CDialogBar::GetItemCount() const { return static_cast<int>(m_controls.size()); }

BOOL CDialogBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The bar's controls talk to the frame that owns the bar.
  if (CWnd* owner = GetOwner()) return owner->OnCommand(wParam, lParam);
  return FALSE;
}

void CDialogBar::OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) {
  for (auto& c : m_controls) {
    const UINT id = c->GetDlgCtrlID();
    // Controls with these ids, such as static labels, stand for no command and are left alone.
    if (id == 0 || id == 0xFFFF) continue;
    CCmdUI ui;
    ui.m_nID = id;
    ui.m_pOther = c.get();
    // Only buttons are disabled for want of a handler; edit fields and lists usually have no
    // command handler and would otherwise be greyed.
    ui.DoUpdate(target, disableIfNoHandler && c->GetClassName() == "Button");
    // The fallback in DoUpdate also goes through Enable, so this flag covers both cases. When it
    // is clear, a state set elsewhere with EnableWindow is kept.
    if (ui.m_bEnableChanged) c->EnableWindow(ui.m_bEnabled);
  }
}

// ----------------------------------------------------------------------------------------------------------------
// Dock states

void CControlBar::GetBarInfo(CControlBarInfo* info) const {
  if (!info) return;
  info->m_nBarID = GetDlgCtrlID();
  // Reads the bar's own style bit, so a bar inside a hidden frame still counts as visible.
  info->m_bVisible = (GetStyle() & WS_VISIBLE) ? TRUE : FALSE;
  info->m_nDockSide = m_nDockSide;
}

void CDockState::SaveState(const char* profile) const {
  // Per bar its id, whether it shows and its side, each bar in a section of its own below the key.
  const std::string base = profile ? profile : "BarState";
  platform::settings::CSettingsBatch batch;  // every bar in one write
  // Two bars under "BarState" use the sections "BarState-Bar0" and "BarState-Bar1"; LoadState
  // builds the same names, so change both together. Sections from an earlier, longer save are not
  // removed, but this count keeps them from being read.
  WriteProfileInt(base.c_str(), "Bars", static_cast<int>(m_arrBarInfo.size()));
  for (std::size_t i = 0; i < m_arrBarInfo.size(); ++i) {
    const std::string sec = base + "-Bar" + std::to_string(i);
    WriteProfileInt(sec.c_str(), "BarID", static_cast<int>(m_arrBarInfo[i].m_nBarID));
    WriteProfileInt(sec.c_str(), "Visible", m_arrBarInfo[i].m_bVisible ? 1 : 0);
    WriteProfileInt(sec.c_str(), "DockSide", static_cast<int>(m_arrBarInfo[i].m_nDockSide));
  }
}

void CDockState::LoadState(const char* profile) {
  Clear();
  const std::string base = profile ? profile : "BarState";
  // A count from the settings file is bounded: no frame has more bars than this.
  constexpr int kMaxBars = 64;
  const int n = static_cast<int>(GetProfileInt(base.c_str(), "Bars", 0));
  // A negative count loads nothing. For a missing entry the defaults give id 0, visible, side 0.
  for (int i = 0; i < n && i < kMaxBars; ++i) {
    const std::string sec = base + "-Bar" + std::to_string(i);
    CControlBarInfo info;
    info.m_nBarID = static_cast<UINT>(GetProfileInt(sec.c_str(), "BarID", 0));
    info.m_bVisible = GetProfileInt(sec.c_str(), "Visible", 1) ? TRUE : FALSE;
    info.m_nDockSide = static_cast<UINT>(GetProfileInt(sec.c_str(), "DockSide", 0));
    m_arrBarInfo.push_back(info);
  }
}
