/*
 * Runs the frame windows of a document program: loads a frame's title, menu and accelerators,
 * arranges control bars around a client pane, and routes commands from the active view outward to
 * the application. Creation goes from LoadFrame through Create into OnCreate, which builds the
 * client and lays it out; InitialUpdateFrame then picks the active view, updates the views and
 * shows the frame. The MDI frame puts a client window in the pane's place and keeps the active
 * child as a window handle, from which its active view, menu and title follow. Child frames report
 * activation and destruction back to it.
 */
#include "platform/framework/control_bars.h"
#include "platform/framework/docview.h"
#include "platform/framework/window_class.h"
#include "platform/settings/settings_store.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

CWnd* CWnd::GetParentFrame() const {
  // The walk starts at the parent, so a frame asked for its parent frame does not find itself.
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (dynamic_cast<CFrameWnd*>(w)) return w;
  return nullptr;
}

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_TOOLBAR, &CFrameWnd::OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
  ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() {
  if (m_hAccelTable) DestroyAcceleratorTable(m_hAccelTable);
}

namespace {
// A frame's string resource can hold several parts split by newlines, and the window title is the
// first: "Editor\nNote" gives "Editor". A missing string gives an empty title, not a failure.
CString TitleOf(UINT resourceId) {
  CString all;
  if (!all.LoadString(resourceId)) return "";
  const int nl = all.Find('\n');
  return nl < 0 ? all : all.Left(nl);
}
}  // namespace

// Title, menu and accelerators are loaded before the window exists because OnCreate runs inside
// Create and already uses m_menu. After a failed creation no member is touched again, so callers
// should treat the frame as gone when this returns FALSE.
BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  m_nIDHelp = resourceId;
  m_strTitle = TitleOf(resourceId);
  m_menu.LoadMenu(resourceId);
  m_hAccelTable = LoadAccelerators(resourceId);
  const CRect rect(0, 0, 1024, 768);
  const char* className = FrameClassName();
  // WS_VISIBLE is masked out so that the frame stays hidden while its client and views are built;
  // ActivateFrame shows it later.
  if (!CreateOrDelete(this, [&] { return Create(className, m_strTitle, style & ~WS_VISIBLE, rect, parent, 0, context); }))
    return FALSE;
  if (m_menu.IsValid()) SetMenu(&m_menu);
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  // The frame's menu is there while its creation runs, as for a window made with its menu.
  if (m_menu.IsValid() && !GetMenu()) SetMenu(&m_menu);
  // The context is the last argument given to Create and comes back through lpCreateParams. It is
  // null when the frame was made without one.
  auto* ctx = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
  // Returning -1 from WM_CREATE cancels the creation of the window. The layout comes after the
  // client because RecalcLayout looks the pane up by its id.
  if (!OnCreateClient(cs, ctx)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // A frame without a context or view class is valid and simply starts with no view, so only a
  // failed CreateView counts as an error.
  if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* o = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(o);
  // The class may create an object that is not a window. No window will ever own such an object,
  // so it is deleted here.
  if (!view) {
    delete o;
    return nullptr;
  }
  CRect client;
  GetClientRect(&client);
  if (!CWnd::CreateOrDelete(
          view, [&] { return view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, id, context); }))
    return nullptr;
  return view;
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pActiveView;
  // Setting the same view again sends no notice. Otherwise the member changes before the calls
  // below, so a handler that asks for the active view gets the new one. The old view is told
  // first, then the new one.
  if (old == view) return;
  m_pActiveView = view;
  if (notify) {
    if (old && old->IsWindow()) old->OnActivateView(FALSE, view, old);
    if (view && view->IsWindow()) view->OnActivateView(TRUE, view, old);
  }
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

void CFrameWnd::ActivateFrame(int cmdShow) {
  ShowWindow(cmdShow == -1 ? SW_SHOW : cmdShow);
  SetActiveWindow();
}

// The order matters: choose the active view, let the views load their content through
// WM_INITIALUPDATE, then show the frame and announce the activation. A view is thus filled before
// it is first activated.
void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
  if (!GetActiveView()) {
    // The first pane becomes the active view, also inside a splitter.
    CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
    if (auto* split = dynamic_cast<CSplitterWnd*>(pane)) pane = split->GetPane(0, 0);
    // No notice is sent yet, because the view has not had its initial update. The OnActivateView
    // call further down makes up for it.
    if (auto* v = dynamic_cast<CView*>(pane)) SetActiveView(v, FALSE);
  }
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
  if (makeVisible && IsWindow()) {
    ActivateFrame();
    if (GetActiveView()) GetActiveView()->OnActivateView(TRUE, GetActiveView(), GetActiveView());
  }
  if (IsWindow()) OnUpdateFrameTitle(TRUE);
  (void)doc;
}

// Gives each visible bar a full-width strip, in the order of m_bars, and leaves the rest to the
// first pane. With a client height of 600, a 28-pixel top bar and a 20-pixel bottom bar, the top
// bar lies at 0, the bottom bar at 580, and the pane starts at 28 with a height of 552.
void CFrameWnd::RecalcLayout(BOOL) {
  if (!IsWindow()) return;
  CRect client;
  GetClientRect(&client);
  int top = 0, bottom = client.Height();
  for (CControlBar* bar : m_bars) {
    // Hidden bars take no room, which is why showing or hiding a bar must be followed by a new
    // layout.
    if (!bar->IsWindow() || !bar->IsWindowVisible()) continue;
    CRect br;
    bar->GetClientRect(&br);
    const int h = std::max<LONG>(br.Height(), 1);
    if (bar->GetDockSide() == AFX_IDW_DOCKBAR_BOTTOM || (bar->GetBarStyle() & CBRS_ALIGN_BOTTOM)) {
      bottom -= h;
      bar->MoveWindow(0, bottom, client.Width(), h, FALSE);
    } else {
      bar->MoveWindow(0, top, client.Width(), h, FALSE);
      top += h;
    }
  }
  // When the bars need more than the client height, bottom falls below top; the pane then gets
  // height 0 instead of a negative one.
  if (CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST)) pane->MoveWindow(0, top, client.Width(), std::max(bottom - top, 0), TRUE);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  CDocument* doc = GetActiveDocument();
  // With a document called "Report" and a frame title of "Editor", the window shows "Report -
  // Editor".
  if (addToTitle && doc) SetWindowText((doc->GetTitle() + " - " + m_strTitle).c_str());
  else SetWindowText(m_strTitle);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The view is asked first, so its handler for a command wins over the frame's, and the frame's
  // over the application's. The first TRUE ends the search.
  if (CView* v = GetActiveView(); v && v->OnCmdMsg(id, code, extra, info)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(id, code, extra, info) : FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && m_hAccelTable && TranslateAccelerator(this, m_hAccelTable, msg)) return TRUE;
  return FALSE;
}

void CFrameWnd::OnClose() {
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    // A refusal here returns before any document has been closed, so a cancelled exit leaves the
    // program as it was.
    if (!app->SaveAllModified()) return;
    app->CloseAllDocuments(FALSE);
    if (IsWindow()) DestroyWindow();
    return;
  }
  // For other frames only the active document is asked, and it can veto the close. A frame with no
  // document closes at once.
  if (CDocument* doc = GetActiveDocument(); doc && !doc->CanCloseFrame(this)) return;
  DestroyWindow();
}

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::OnDestroy() {
  CWinApp* app = AfxGetApp();
  // Only the main window ends the message loop. Its pointer is cleared first so that code running
  // afterwards does not reach a destroyed window through the application.
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    PostQuitMessage(0);
  }
}

void CFrameWnd::PostNcDestroy() {
  // Frames live on the heap and go with their windows.
  delete this;
}

void CFrameWnd::OnIdleUpdateCmdUI() {
  for (CControlBar* bar : m_bars)
    if (bar->IsWindow()) bar->OnUpdateCmdUI(this, TRUE);
}

void CFrameWnd::AddControlBar(CControlBar* bar) {
  // A bar listed twice would be given two strips by RecalcLayout, so duplicates are dropped, as is
  // null.
  if (bar && std::find(m_bars.begin(), m_bars.end(), bar) == m_bars.end()) m_bars.push_back(bar);
}

// m_bars holds plain pointers that the layout, idle and state methods follow, so a bar has to be
// removed before its object goes away. Removing a bar that is not listed changes nothing.
void CFrameWnd::RemoveControlBar(CControlBar* bar) { m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), bar), m_bars.end()); }

void CFrameWnd::DockControlBar(CControlBar* bar, UINT side) {
  if (!bar) return;
  AddControlBar(bar);
  // A side of 0 means that the bar's own style decides: bottom for CBRS_ALIGN_BOTTOM, otherwise
  // top.
  bar->SetDockSide(side ? side : ((bar->GetBarStyle() & CBRS_ALIGN_BOTTOM) ? AFX_IDW_DOCKBAR_BOTTOM : AFX_IDW_DOCKBAR_TOP));
  RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
  if (!bar || !bar->IsWindow()) return;
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  RecalcLayout();
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  // Bars whose window does not exist are passed over, so a registered bar cannot be found by id
  // until it has been created.
  for (CControlBar* bar : m_bars)
    if (bar->IsWindow() && bar->GetDlgCtrlID() == id) return bar;
  return nullptr;
}

void CFrameWnd::SaveBarState(const char* profile) const {
  CDockState state;
  GetDockState(state);
  state.SaveState(profile);
}

void CFrameWnd::LoadBarState(const char* profile) {
  CDockState state;
  state.LoadState(profile);
  SetDockState(state);
}

// Replaces the content of the given state. Bars without a window are left out, so restoring that
// state later does not touch them.
void CFrameWnd::GetDockState(CDockState& state) const {
  state.Clear();
  for (CControlBar* bar : m_bars) {
    if (!bar->IsWindow()) continue;
    state.m_arrBarInfo.emplace_back();
    bar->GetBarInfo(&state.m_arrBarInfo.back());
  }
}

// Applies saved entries to the bars that exist now, matched by id. Bars must therefore be created
// and added before LoadBarState is called. The layout runs once at the end rather than for each
// bar.
void CFrameWnd::SetDockState(const CDockState& state) {
  for (const CControlBarInfo& info : state.m_arrBarInfo) {
    CControlBar* bar = GetControlBar(info.m_nBarID);
    if (!bar) continue;  // a bar saved by another version is ignored
    // A side outside the range of dock bar ids is not applied, and the bar keeps its present one;
    // its visibility is still restored.
    if (info.m_nDockSide >= AFX_IDW_DOCKBAR_TOP && info.m_nDockSide <= AFX_IDW_DOCKBAR_BOTTOM)
      bar->SetDockSide(info.m_nDockSide);
    bar->ShowWindow(info.m_bVisible ? SW_SHOWNA : SW_HIDE);
  }
  RecalcLayout();
}

// The menu command and the bar share one id, so the command's id finds the bar directly. When
// there is no such bar, routing goes on so that another handler can set the item's state.
void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* ui) {
  CControlBar* bar = GetControlBar(ui->m_nID);
  if (!bar) {
    ui->ContinueRouting();
    return;
  }
  ui->SetCheck(bar->IsWindowVisible() ? 1 : 0);
  ui->Enable(TRUE);
}

BOOL CFrameWnd::OnBarCheck(UINT id) {
  CControlBar* bar = GetControlBar(id);
  // FALSE tells the command router that the command was not handled here, so it can offer it to
  // someone else.
  if (!bar) return FALSE;
  ShowControlBar(bar, !bar->IsWindowVisible(), FALSE);
  return TRUE;
}

// ----------------------------------------------------------------------------------------------------------------
// The multi-document frame

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
  ON_COMMAND(ID_WINDOW_TILE_HORZ, &CMDIFrameWnd::OnWindowTile)
  ON_COMMAND(ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnWindowTile)
  ON_COMMAND(ID_WINDOW_CASCADE, &CMDIFrameWnd::OnWindowCascade)
  ON_COMMAND(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew)
END_MESSAGE_MAP()

BOOL CMDIFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  return CFrameWnd::LoadFrame(resourceId, style, parent, context);
}

const char* CMDIFrameWnd::FrameClassName() {
  // The class is registered by the first frame that needs it; later frames find it and skip this.
  if (!GetClassInfo(kMDIFrameClassName, nullptr)) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpszClassName = kMDIFrameClassName;
    RegisterClass(wc);
  }
  return kMDIFrameClassName;
}

CWnd& CMDIFrameWnd::MDIClient() const {
  // Before the client exists, or when its handle no longer leads to an object, the embedded client
  // stands in, so callers get a reference in every case but may have to check IsWindow on it.
  CWnd* client = m_hWndMDIClient ? CWnd::FromHandle(m_hWndMDIClient) : nullptr;
  return client ? *client : const_cast<CWnd&>(m_wndDefaultClient);
}

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
  CRect client;
  GetClientRect(&client);
  // The client takes the id of the first pane. That is how the inherited RecalcLayout finds it and
  // fits it between the bars.
  if (!m_wndDefaultClient.Create("MDIClient", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, client, this, AFX_IDW_PANE_FIRST))
    return FALSE;
  m_hWndMDIClient = m_wndDefaultClient.m_hWnd;
  return TRUE;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  // The active child is stored as a handle and turned back into an object on each call, then
  // checked to be a live window. The result can be null, and maximized is then set to FALSE.
  auto* c = dynamic_cast<CMDIChildWnd*>(CWnd::FromHandle(m_activeChild));
  if (c && !c->IsWindow()) c = nullptr;
  if (maximized) *maximized = c && c->IsZoomed();
  return c;
}

// Null, or a window that is not an MDI child, leaves no child active. The handle is changed before
// the views are notified, so handlers already see the new child. Menu and title come last because
// both depend on the new active document.
void CMDIFrameWnd::MDIActivate(CWnd* child) {
  CMDIChildWnd* old = MDIGetActive();
  auto* next = dynamic_cast<CMDIChildWnd*>(child);
  if (old == next) return;
  m_activeChild = next ? next->m_hWnd : nullptr;
  if (old && old->GetActiveView()) old->GetActiveView()->OnActivateView(FALSE, next ? next->GetActiveView() : nullptr, old->GetActiveView());
  if (next && next->GetActiveView()) next->GetActiveView()->OnActivateView(TRUE, next->GetActiveView(), old ? old->GetActiveView() : nullptr);
  OnUpdateFrameMenu(next);
  OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::OnUpdateFrameMenu(CMDIChildWnd* active) {
  CDocument* doc = active ? active->GetActiveDocument() : nullptr;
  const UINT id = doc && doc->GetDocTemplate() ? doc->GetDocTemplate()->GetResourceId() : 0;
  // The document menu is reloaded only when the template's id changes, so switching between two
  // documents of one type keeps the same menu.
  if (id && id != m_nIDDocumentMenu) {
    CMenu loaded;
    // The trial load into a local menu protects the current one: if the resource is missing or
    // malformed, m_menuDocument stays as it is.
    if (loaded.LoadMenu(id)) {
      // The window must let go of the document menu before its items are destroyed, so the frame's
      // own menu is put in place for the moment.
      if (GetMenu() == &m_menuDocument) SetMenu(m_menu.IsValid() ? &m_menu : nullptr);
      m_menuDocument.DestroyMenu();
      m_menuDocument.LoadMenu(id);
      m_nIDDocumentMenu = id;
    }
  }
  // The document menu is used only if it was loaded for this very id. With no child, or a template
  // whose menu failed to load, the frame falls back to its own menu.
  CMenu* menu = id && id == m_nIDDocumentMenu ? &m_menuDocument : (m_menu.IsValid() ? &m_menu : nullptr);
  if (menu && GetMenu() != menu) SetMenu(menu);
}

void CMDIFrameWnd::MDITile(int) {
  std::vector<CWnd*> kids;
  for (CWnd* c : MDIClient().GetChildren())
    if (c->IsWindowVisible() && !c->IsIconic()) kids.push_back(c);
  if (kids.empty()) return;
  CRect area;
  MDIClient().GetClientRect(&area);
  // Rows of equal height, as many columns as needed to keep the panes near square.
  int cols = 1;
  while (cols * cols < static_cast<int>(kids.size())) ++cols;
  // The division rounds up. Five children give 3 columns and 2 rows; in a 900 by 600 client each
  // cell is 300 by 300, and the last child (index 4) lands in row 1, column 1, at (300, 300).
  const int rows = (static_cast<int>(kids.size()) + cols - 1) / cols;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const int r = static_cast<int>(i) / cols, c = static_cast<int>(i) % cols;
    const int w = area.Width() / cols, h = area.Height() / rows;
    // A maximized child has to be restored first so that it can take the size of its cell.
    kids[i]->ShowWindow(SW_RESTORE);
    kids[i]->MoveWindow(c * w, r * h, w, h);
  }
}

void CMDIFrameWnd::MDICascade() {
  // k grows only for visible children, so hidden ones leave no gap: the third visible child is
  // placed at (48, 48).
  int k = 0;
  for (CWnd* c : MDIClient().GetChildren())
    if (c->IsWindowVisible()) c->MoveWindow(k * 24, k * 24, 640, 480), ++k;
}

void CMDIFrameWnd::MDINext() {
  auto kids = MDIClient().GetChildren();
  if (kids.empty()) return;
  auto it = std::find(kids.begin(), kids.end(), CWnd::FromHandle(m_activeChild));
  // The step wraps from the last child to the first, and an active child that is not in the list
  // also leads to the first.
  MDIActivate(it == kids.end() || std::next(it) == kids.end() ? kids.front() : *std::next(it));
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* c = MDIGetActive();
  return c ? static_cast<CFrameWnd*>(c) : this;
}

CView* CMDIFrameWnd::GetActiveView() const {
  CMDIChildWnd* c = MDIGetActive();
  return c ? c->GetActiveView() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The active child routes through its view, document, itself, then this frame and the application.
  if (CMDIChildWnd* c = MDIGetActive()) return c->OnCmdMsg(id, code, extra, info);
  if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(id, code, extra, info) : FALSE;
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return FALSE;
  // The child's accelerators take precedence over the frame's, but the command is sent to this
  // frame, whose routing passes it on to the active child.
  if (CMDIChildWnd* c = MDIGetActive(); c && c->m_hAccelTable && TranslateAccelerator(this, c->m_hAccelTable, msg))
    return TRUE;
  return CFrameWnd::PreTranslateMessage(msg);
}

void CMDIFrameWnd::RecalcLayout(BOOL notify) { CFrameWnd::RecalcLayout(notify); }

void CMDIFrameWnd::OnWindowNew() {
  CMDIChildWnd* active = MDIGetActive();
  CDocument* doc = active ? active->GetActiveDocument() : nullptr;
  if (!doc || !doc->GetDocTemplate()) return;
  // The active child is handed over as the model for a second frame on the same document.
  CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, active);
  if (frame) doc->GetDocTemplate()->InitialUpdateFrame(frame, doc);
}

// ----------------------------------------------------------------------------------------------------------------
// Child frames

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
  m_nIDHelp = resourceId;
  m_strTitle = TitleOf(resourceId);
  m_hAccelTable = LoadAccelerators(resourceId);
  // No menu is loaded here, since the main frame shows the document's menu in OnUpdateFrameMenu.
  // Without a live MDI frame the object deletes itself, so it must come from the heap and must not
  // be used after FALSE.
  auto* mdi = dynamic_cast<CMDIFrameWnd*>(parent ? parent : AfxGetMainWnd());
  if (!mdi || !mdi->IsWindow()) {
    delete this;
    return FALSE;
  }
  // New children step down by 24 pixels and start over after eight. With 11 children present k is
  // 3, giving a 640 by 480 window at (72, 72).
  const int k = static_cast<int>(mdi->MDIClient().GetChildren().size()) % 8;
  const CRect rect(k * 24, k * 24, k * 24 + 640, k * 24 + 480);
  return CreateOrDelete(this, [&] { return Create(nullptr, m_strTitle, style, rect, mdi, context); });
}

BOOL CMDIChildWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect,
                          CMDIFrameWnd* parent, CCreateContext* context) {
  if (!parent) return FALSE;
  // The child is created neither visible nor maximized. The WS_MAXIMIZE bit is put back afterwards
  // as a reminder for ActivateFrame, which reads it to decide how to show the child.
  const bool maximized = (style & WS_MAXIMIZE) != 0;
  if (!CWnd::Create(className ? className : "MDIChild", title, (style | WS_CHILD) & ~(WS_VISIBLE | WS_MAXIMIZE), rect,
                    &parent->MDIClient(), 0, context))
    return FALSE;
  // The child window exists by now, so lParam carries its handle, not the MDICREATESTRUCT that
  // this message has in Win32.
  parent->MDIClient().SendMessage(WM_MDICREATE, 0, reinterpret_cast<LPARAM>(m_hWnd));
  if (maximized) ModifyStyle(0, WS_MAXIMIZE);
  return IsWindow();
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  // A child's direct parent is the client window; the MDI frame is one level further up.
  CWnd* client = GetParent();
  return client ? dynamic_cast<CMDIFrameWnd*>(client->GetParent()) : nullptr;
}

void CMDIChildWnd::MDIActivate() {
  if (CMDIFrameWnd* f = GetMDIFrame()) f->MDIActivate(this);
}

void CMDIChildWnd::MDIDestroy() { DestroyWindow(); }

BOOL CMDIChildWnd::DestroyWindow() {
  CMDIFrameWnd* f = GetMDIFrame();
  if (m_bMDIDestroying || !IsWindow() || !f || !f->MDIClient().IsWindow()) return CFrameWnd::DestroyWindow();
  // The client may answer WM_MDIDESTROY by calling DestroyWindow on this child. The flag sends
  // that second entry straight to the base class; without it the two would call each other
  // endlessly.
  m_bMDIDestroying = true;
  const HWND self = m_hWnd;
  f->MDIClient().SendMessage(WM_MDIDESTROY, reinterpret_cast<WPARAM>(self));
  // The object may be gone now: only the handle is looked at. A client that did not destroy the child leaves it
  // to be destroyed here.
  if (CWnd* still = CWnd::FromHandle(self)) return still->DestroyWindow();
  return TRUE;
}

void CMDIChildWnd::ActivateFrame(int cmdShow) {
  if (cmdShow == -1) cmdShow = (GetStyle() & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW;
  ShowWindow(cmdShow);
  MDIActivate();
}

// Calls the main frame's CWnd::OnCmdMsg by its qualified name on purpose. Its own OnCmdMsg would
// route the command back to the active child and recurse without end.
BOOL CMDIChildWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (CView* v = GetActiveView(); v && v->OnCmdMsg(id, code, extra, info)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  // Then the main frame's own handlers and the application.
  if (CMDIFrameWnd* f = GetMDIFrame(); f && f->CWnd::OnCmdMsg(id, code, extra, info)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app ? app->OnCmdMsg(id, code, extra, info) : FALSE;
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  CDocument* doc = GetActiveDocument();
  SetWindowText(addToTitle && doc ? doc->GetTitle().c_str() : m_strTitle.c_str());
  // The main frame's title names the active document, so it has to follow, but only when this
  // child is the active one.
  if (CMDIFrameWnd* f = GetMDIFrame(); f && f->MDIGetActive() == this) f->OnUpdateFrameTitle(TRUE);
}

void CMDIChildWnd::OnDestroy() {
  CMDIFrameWnd* f = GetMDIFrame();
  if (f && f->MDIGetActive() == this) {
    // Cleared first so that MDIActivate below finds no old child and sends no deactivation to
    // views that are being destroyed.
    f->m_activeChild = nullptr;
    // The next child becomes active, as closing an MDI child does.
    CWnd* next = nullptr;
    // The successor is the first visible sibling in the client's child order, not the one used
    // most recently.
    for (CWnd* c : f->MDIClient().GetChildren())
      if (c != this && c->IsWindowVisible()) {
        next = c;
        break;
      }
    if (next)
      f->MDIActivate(next);
    else
      f->OnUpdateFrameMenu(nullptr);
  }
}
