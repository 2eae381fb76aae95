/*
 * Sets up the hidden MDI main frame, switches its tool bar and status bar between four
 * arrangements by kind of document, and answers status pane clicks and workspace commands.
 * PreCreateWindow settles the window class and gives way to a frame that is already up, then
 * OnCreate makes the bars, records the default arrangement, loads the stored layouts and selects
 * layout 0. From then on SetLayout captures the outgoing arrangement into m_aLayouts before
 * applying the next one, and OnClose writes them all to the profile. m_nCurLayout ties these steps
 * together: while it is -1, nothing is captured.
 */
#include "app/main_frame.h"

#include <cstring>

#include "app/edit_tool_state.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/framework/menu.h"
#include "platform/framework/window_class.h"

IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

namespace {

// The frame sits right of the palettes' column on the work area.
constexpr int kPaletteColumnWidth = 58;
// Counts characters without the terminator, so the buffer below is one longer.
constexpr std::size_t kClassNameLength = 32;
constexpr int kAtomNameLength = 260;
constexpr DWORD kMainToolBarStyle = 0x2834;

// Buttons of tool bar 128 that this system does not offer; their separators go with them.
constexpr UINT kHiddenButtons[] = {57607, 32867, 57603, 57635, 57637, 57643, 57644, 57600, 32912};
constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_PAGE, ID_INDICATOR_POSITION, ID_INDICATOR_SIZE,
                                ID_INDICATOR_ZOOM};

// Static storage, because PreCreateWindow leaves cs.lpszClass pointing here after it returns.
char g_szClassName[kClassNameLength + 1] = "";

CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

// The layout of a document kind: none for kinds other than these.
int LayoutOfKind(int nKind) {
  // The results index m_aLayouts; index 0 is left for the state with no view open, and -1 means
  // the bars stay as they are.
  switch (nKind) {
    case DOCKIND_SCORE:
      return 1;
    case DOCKIND_MIDI:
      return 2;
    case DOCKIND_IMAGE:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

const char* MainFrameClassName() { return g_szClassName; }

// -- The MDI client ------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainClientWnd, CWnd)
ON_MESSAGE(WM_MDIDESTROY, &CMainClientWnd::OnMDIDestroy)
END_MESSAGE_MAP()

LRESULT CMainClientWnd::OnMDIDestroy(WPARAM wParam, LPARAM) {
  // The child is hidden first, so its teardown in Default() is not seen on screen.
  if (CWnd* child = CWnd::FromHandle(reinterpret_cast<HWND>(wParam))) child->ShowWindow(SW_HIDE);
  const LRESULT result = Default();
  // This check comes after Default(), so that the view of the child just destroyed no longer
  // counts as open.
  if (auto* frame = dynamic_cast<CMainFrame*>(GetParent())) frame->CheckNoViewLayout();
  return result;
}

// -- The status bar ------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainStatusBar, CStatusBar)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

bool CMainStatusBar::HitPane(UINT id, CPoint point) const {
  // An id that is not on the bar gives a negative index, which must be refused before it reaches
  // GetPaneStyle.
  const int index = CommandToIndex(id);
  if (index < 0 || (GetPaneStyle(index) & SBPS_DISABLED)) return false;
  CRect r;
  GetItemRect(index, &r);
  return r.PtInRect(point) != FALSE;
}

void CMainStatusBar::OnLButtonDown(UINT, CPoint point) {
  if (HitPane(ID_INDICATOR_PART, point)) {
    // The flag is set before the command is posted, since the command is handled only after this
    // method has returned.
    theApp.m_nAppFlags |= APPFLAG_GOTO_PART;
    PostMessage(WM_COMMAND, ID_GO_TO);
  } else if (HitPane(ID_INDICATOR_PAGE, point)) {
    theApp.m_nAppFlags |= APPFLAG_GOTO_PAGE;
    PostMessage(WM_COMMAND, ID_GO_TO);
  } else if (HitPane(ID_INDICATOR_POSITION, point)) {
    theApp.m_nAppFlags |= APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE;
    PostMessage(WM_COMMAND, ID_GO_TO);
  } else if (HitPane(ID_INDICATOR_SIZE, point)) {
    // Sent rather than posted, because the answer is needed at once: zero means the page command
    // did not take the click, and the image command is posted instead.
    if (SendMessage(WM_COMMAND, ID_MODIFY_PAGE) == 0) PostMessage(WM_COMMAND, ID_IMAGE_INFORMATION);
  } else if (HitPane(ID_INDICATOR_ZOOM, point)) {
    CMenu menu;
    CMenu* zoom = menu.LoadMenu(IDR_POPUP_MENUS) ? FindMenuById(&menu, ID_ZOOM_FIRST) : nullptr;
    if (!zoom) {
      AfxMessageBox(IDS_CANT_FIND_MENU, MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // The popup is tracked with the status bar as its owner, so the main window is sent the init
    // message by hand to get its chance to update the items.
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(zoom), 0);
    // The point is in client coordinates, while TrackPopupMenu expects screen coordinates.
    CPoint screen = point;
    ClientToScreen(&screen);
    zoom->TrackPopupMenu(TPM_LEFTBUTTON, screen.x, screen.y, this);
  } else {
    Default();
  }
}

// -- The main frame ------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_MESSAGE(WM_OPEN_FILE_ATOM, &CMainFrame::OnOpenFileAtom)
ON_COMMAND(ID_REVERT_WORKSPACE, &CMainFrame::OnRevertWorkspace)
ON_COMMAND(ID_RESET_TOOLS_AND_PALETTES, &CMainFrame::OnResetToolsAndPalettes)
ON_COMMAND(ID_SHOW_ALL_PALETTES, &CMainFrame::OnShowAllPalettes)
ON_COMMAND(ID_HIDE_ALL_PALETTES, &CMainFrame::OnHideAllPalettes)
ON_COMMAND(ID_OPEN_AT_STARTUP, &CMainFrame::OnOpenAtStartup)
ON_UPDATE_COMMAND_UI(ID_OPEN_AT_STARTUP, &CMainFrame::OnUpdateOpenAtStartup)
ON_COMMAND(ID_BRUSH, &CMainFrame::OnBrush)
ON_UPDATE_COMMAND_UI(ID_BRUSH, &CMainFrame::OnUpdateBrush)
ON_COMMAND_RANGE(ID_PALETTE_TOGGLE_FIRST, ID_PALETTE_TOGGLE_LAST, &CMainFrame::OnPaletteToggle)
ON_UPDATE_COMMAND_UI_RANGE(ID_PALETTE_TOGGLE_FIRST, ID_PALETTE_TOGGLE_LAST, &CMainFrame::OnUpdatePaletteToggle)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_ZOOM, &CMainFrame::OnUpdateScorePane)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_POSITION, &CMainFrame::OnUpdateScorePane)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_SIZE, &CMainFrame::OnUpdateScorePane)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_PART, &CMainFrame::OnUpdateScorePane)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_PAGE, &CMainFrame::OnUpdateScorePane)
END_MESSAGE_MAP()

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  RECT work;
  GetDesktopWorkArea(&work);
  // The width is reduced by the same offset, so the right edge stays on the work area: with a work
  // area 1024 wide starting at 0, x is 58 and cx is 966.
  cs.x = work.left + kPaletteColumnWidth;
  cs.y = work.top;
  cs.cx = work.right - cs.x;
  cs.cy = work.bottom - work.top;

  WNDCLASS wc;
  if (cs.lpszClass && GetClassInfo(cs.lpszClass, &wc)) {
    UnregisterClass(cs.lpszClass);
    const CString name = LoadText(IDS_INSTANCE_CLASS);
    std::strncpy(g_szClassName, name.c_str(), kClassNameLength);
    // strncpy writes no terminator when the name has 32 or more characters, so the last byte is
    // set here.
    g_szClassName[kClassNameLength] = '\0';
    cs.lpszClass = g_szClassName;
  }
  if (!cs.lpszClass) return FALSE;

  UnregisterClass(cs.lpszClass);
  if (CWnd* running = FindWindow(cs.lpszClass, nullptr)) {
    // Another main frame is up: it takes the command line and this one does not start.
    if (running->IsIconic()) running->ShowWindow(SW_RESTORE);
    running->SetForegroundWindow();
    CWinApp* app = AfxGetApp();
    // The text travels as a global atom because a pointer would mean nothing in another process.
    // The receiver deletes the atom in OnOpenFileAtom; with an empty command line the other frame
    // is only brought forward.
    if (app && !app->m_lpCmdLine.empty())
      if (ATOM atom = GlobalAddAtom(app->m_lpCmdLine.c_str())) running->PostMessage(WM_OPEN_FILE_ATOM, atom);
    return FALSE;
  }
  wc.lpszClassName = cs.lpszClass;
  RegisterClass(wc);
  return CMDIFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
  // The base OnCreate has to come first, as it makes the client window that is subclassed here;
  // without this step OnMDIDestroy would not be reached.
  if (!m_wndMDIClient.SubclassWindow(m_hWndMDIClient)) return -1;
  RestoreWindowRect(IDS_WINDOW_RECT, this);
  EnableDocking(CBRS_ALIGN_ANY);

  // The style carries no WS_VISIBLE bit, so showing the bar is left to SetLayout.
  if (!m_wndToolBar.Create(this, WS_CHILD | kMainToolBarStyle, IDW_MAIN_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
    return -1;
  for (UINT id : kHiddenButtons) {
    const int index = m_wndToolBar.CommandToIndex(id);
    // The hidden bit is added to the present style, so the button's other bits survive.
    if (index >= 0) m_wndToolBar.SetButtonStyle(index, m_wndToolBar.GetButtonStyle(index) | TBBS_HIDDEN);
  }
  // Runs after the hiding loop, because only then is it known which separators have lost their
  // buttons.
  RemoveExtraSeparators(&m_wndToolBar);
  m_wndToolBar.SetWindowText(LoadText(IDS_MAIN_BAR));
  if (GetAppOptions() & APPOPT_FLAT_TOOLBAR) m_wndToolBar.ModifyStyle(0, TBSTYLE_FLAT);
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(&m_wndToolBar, AFX_IDW_DOCKBAR_TOP);
  RecalcLayout();

  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, IDW_MAIN_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators))))
    return -1;

  // The arrangement just made is what Reset Tools and Palettes brings back.
  SaveBarState(LoadText(IDS_DEFAULT_TOOLBAR_KEY));
  LoadBarLayouts();
  // With -1, SetLayout(0) neither returns early as already current nor captures the new bars over
  // the state just loaded.
  m_nCurLayout = -1;
  SetLayout(0);
  // Kind 0 uses slot 0, so this call deals with the download menu item for the state without a
  // document.
  SetLayoutForDocKind(0);
  return 0;
}

// Each layout owns two neighbouring string ids, the first for its state and the second for its
// saved flag: layout 2 uses 1014 and 1015. SaveBarLayouts must keep the same pairing.
void CMainFrame::LoadBarLayouts() {
  for (int i = 0; i < kLayoutCount; ++i) {
    Layout& layout = m_aLayouts[i];
    layout.state.Clear();
    layout.bSaved = GetProfileIntById(IDS_LAYOUT_KEY_FIRST + 2 * i + 1) != 0;
    if (layout.bSaved) layout.state.LoadState(LoadText(IDS_LAYOUT_KEY_FIRST + 2 * i));
  }
}

void CMainFrame::SaveBarLayouts() {
  for (int i = 0; i < kLayoutCount; ++i) {
    const Layout& layout = m_aLayouts[i];
    // For an unsaved layout only the zero flag is written; a state stored earlier may remain, but
    // LoadBarLayouts does not read it.
    WriteProfileIntById(IDS_LAYOUT_KEY_FIRST + 2 * i + 1, layout.bSaved ? 1 : 0);
    if (layout.bSaved) layout.state.SaveState(LoadText(IDS_LAYOUT_KEY_FIRST + 2 * i));
  }
}

void CMainFrame::OnClose() {
  // The current layout is otherwise captured only on a switch, so changes made since then would be
  // lost without this call.
  CaptureLayout();
  SaveBarLayouts();
  SaveWindowRect(IDS_WINDOW_RECT, this);
  CMDIFrameWnd::OnClose();
}

LRESULT CMainFrame::OnOpenFileAtom(WPARAM wParam, LPARAM) {
  const ATOM atom = static_cast<ATOM>(wParam);
  char name[kAtomNameLength] = "";
  GlobalGetAtomName(atom, name, kAtomNameLength);
  char* path = name;
  // A quoted path loses both quotes: the opening one by moving the pointer, the closing one by
  // overwriting it with the terminator.
  if (*path == '"') ++path;
  const std::size_t length = std::strlen(path);
  if (length >= 2 && path[length - 1] == '"') path[length - 1] = '\0';
  theApp.OpenDocumentFile(path);
  // A global atom outlives its sender, so it is released here once the path has been used.
  GlobalDeleteAtom(atom);
  return 0;
}

CControlBar* CMainFrame::GetBar(UINT nID) {
  if (nID == IDR_MAINFRAME) return &m_wndToolBar;
  if (nID == ID_STATUS_BAR) return &m_wndStatusBar;
  return nullptr;
}

void CMainFrame::SetLayoutForDocKind(int nKind) {
  // A kind without a layout gives -1, and the bars keep their current arrangement.
  const int layout = LayoutOfKind(nKind);
  if (layout >= 0) SetLayout(layout);
  // The flag of the kind: 0 for no document, else the layout of the kind.
  const int slot = nKind == 0 ? 0 : layout;
  if (slot < 0 || m_abDownloadRemoved[slot] || g_nInstallationKind != 1) return;
  if (CMenu* menu = GetMenu()) {
    // The search runs from the last top-level submenu backwards and stops at the first one that
    // held the item.
    for (int i = menu->GetMenuItemCount() - 1; i >= 0; --i) {
      CMenu* sub = menu->GetSubMenu(i);
      if (sub && sub->RemoveMenu(ID_DOWNLOAD_UTILITIES, MF_BYCOMMAND)) break;
    }
  }
  // The slot is marked whether or not the item was found, so the search is not repeated for it.
  m_abDownloadRemoved[slot] = true;
}

void CMainFrame::SetLayout(int n) {
  if (n == m_nCurLayout) return;
  // The capture comes before the range check: an index out of range still records the current
  // layout, but leaves it selected.
  CaptureLayout();
  if (n < 0 || n >= kLayoutCount) return;
  m_nCurLayout = n;
  if (m_aLayouts[n].bSaved) {
    SetDockState(m_aLayouts[n].state);
  } else {
    // A layout without a saved state takes over the bars where they stand, with both shown, and is
    // captured at once so that it counts as saved.
    ShowControlBar(&m_wndToolBar, TRUE, FALSE);
    ShowControlBar(&m_wndStatusBar, TRUE, FALSE);
    CaptureLayout();
  }
}

void CMainFrame::CaptureLayout() {
  if (m_nCurLayout < 0 || m_nCurLayout >= kLayoutCount) return;
  Layout& layout = m_aLayouts[m_nCurLayout];
  layout.bSaved = TRUE;
  // Entries are appended below, so without clearing, each capture would add to the previous one.
  layout.state.Clear();
  for (CControlBar* bar : ControlBars()) {
    if (!bar->IsWindow() || g_EditToolState.StubReturnFalse(bar)) continue;
    // The entry is added first and then filled in place through back().
    layout.state.m_arrBarInfo.emplace_back();
    bar->GetBarInfo(&layout.state.m_arrBarInfo.back());
  }
}

void CMainFrame::CheckNoViewLayout() {
  POSITION t = theApp.GetFirstDocTemplatePosition();
  while (t) {
    CDocTemplate* tmpl = theApp.GetNextDocTemplate(t);
    POSITION d = tmpl->GetFirstDocPosition();
    while (d) {
      CDocument* doc = tmpl->GetNextDoc(d);
      POSITION v = doc->GetFirstViewPosition();
      // One open view in one document is enough to keep the current layout; layout 0 is chosen
      // only when the whole walk finds none.
      if (doc->GetNextView(v)) return;
    }
  }
  SetLayout(0);
}

void CMainFrame::PlaceOnWorkArea() {
  RECT work;
  GetDesktopWorkArea(&work);
  // The rectangle is the one PreCreateWindow computes, so both places must change together.
  const int x = work.left + kPaletteColumnWidth;
  MoveWindow(x, work.top, work.right - x, work.bottom - work.top, TRUE);
}

void CMainFrame::OnRevertWorkspace() {
  // Restoring comes first, so that the move applies to a frame that is neither minimized nor
  // maximized.
  ShowWindow(SW_RESTORE);
  PlaceOnWorkArea();
  if (theApp.CountDocuments(DOCKIND_SCORE) > 0) g_EditToolState.LoadPalettePositions();
}

void CMainFrame::OnResetToolsAndPalettes() {
  OnRevertWorkspace();
  LoadBarState(LoadText(IDS_DEFAULT_TOOLBAR_KEY));
  // With the flags cleared, each layout starts from the bars as they stand when it is next
  // selected, instead of its old state.
  for (Layout& layout : m_aLayouts) layout.bSaved = FALSE;
  // The current layout is applied afresh: nothing of the old one is captured first.
  const int current = m_nCurLayout;
  m_nCurLayout = -1;
  // The layout is now unsaved, so this shows both bars and captures the default arrangement as its
  // new state.
  SetLayout(current);
}

void CMainFrame::OnShowAllPalettes() { g_EditToolState.ShowAllPalettes(); }
void CMainFrame::OnHideAllPalettes() { g_EditToolState.HideAllPalettes(); }

// Exclusive-or flips this one bit and leaves the other mode bits alone.
void CMainFrame::OnOpenAtStartup() { g_EditToolState.m_dwMode ^= TOOLMODE_OPEN_AT_STARTUP; }

void CMainFrame::OnUpdateOpenAtStartup(CCmdUI* ui) {
  ui->SetCheck((g_EditToolState.m_dwMode & TOOLMODE_OPEN_AT_STARTUP) ? 1 : 0);
}

void CMainFrame::OnBrush() { SetViewDisplayBits(GetViewDisplayBits() ^ VIEWBIT_BRUSH); }

void CMainFrame::OnUpdateBrush(CCmdUI* ui) { ui->SetCheck((GetViewDisplayBits() & VIEWBIT_BRUSH) ? 1 : 0); }

void CMainFrame::OnPaletteToggle(UINT id) { g_EditToolState.SelectPaletteCommand(id); }

// Serves five pane ids. A pane disabled here is also refused by HitPane, so clicks on it fall
// through to the default handling.
void CMainFrame::OnUpdateScorePane(CCmdUI* ui) { ui->Enable(theApp.IsActiveViewKind(DOCKIND_SCORE) ? TRUE : FALSE); }
