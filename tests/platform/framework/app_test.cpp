// The application, documents, frames and views: creation order, the command route with its update handlers,
// posted commands dropped while disabled, and a clean shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/dialog.h"
#include "platform/framework/docview.h"
#include "platform/memory/global_memory.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

// Handlers and overrides append here as they run, so the tests can check order as well as
// occurrence. SetUp clears it, and tests clear it again to drop the entries from opening a
// document.
std::vector<std::string> g_log;
// Read by TestDoc's update handler each time ID_DOC_CMD is checked, so a test can switch that
// command on or off between two messages.
bool g_docEnabled = true;

constexpr UINT ID_ROUTE = 40001;     // every level has an update handler that passes it on
constexpr UINT ID_VIEW_CMD = 40002;  // handled by the view
constexpr UINT ID_DOC_CMD = 40003;   // handled by the document, enabled by g_docEnabled
constexpr UINT ID_CHILD_CMD = 40004;
constexpr UINT ID_MAIN_CMD = 40005;
constexpr UINT ID_APP_CMD = 40006;
constexpr UINT ID_NO_HANDLER = 40007;
constexpr UINT ID_THROW_CMD = 40008;  // its handler throws a file exception
constexpr UINT kDocResource = 30100;

// ContinueRouting hands the question to the next level. Without it the first handler found would
// end the route and the later levels would not be logged.
void Route(const char* who, CCmdUI* ui) {
  g_log.push_back(std::string("update:") + who);
  ui->ContinueRouting();
}

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)
 public:
  TestDoc() { g_log.push_back("doc:construct"); }
  // Records how far creation has come when the document is told to start: whether a view exists,
  // whether its frame is visible, and how many initial updates the view has had. With no view the
  // last figure is -1, which can't be mistaken for a real count of 0.
  BOOL OnNewDocument() override {
    POSITION p = GetFirstViewPosition();
    CView* v = GetNextView(p);
    CWnd* frame = v ? v->GetParentFrame() : nullptr;
    g_log.push_back("doc:new view=" + std::to_string(v != nullptr) + " frameVisible=" +
                    std::to_string(frame && frame->IsWindowVisible()) + " initialUpdates=" +
                    std::to_string(v ? v->m_nInitialUpdates : -1));
    // The base step calls DeleteContents, which adds its own log entry, and clears the modified
    // flag.
    return CDocument::OnNewDocument();
  }
  void DeleteContents() override { g_log.push_back("doc:deleteContents"); }
  void OnDocCmd() { g_log.push_back("cmd:doc"); }
  void OnUpdateDocCmd(CCmdUI* ui) { ui->Enable(g_docEnabled); }
  void OnUpdateRoute(CCmdUI* ui) { Route("doc", ui); }
  DECLARE_MESSAGE_MAP()
};
// Gives the class a runtime record, through which the document template creates objects without
// knowing their type.
IMPLEMENT_DYNCREATE(TestDoc, CDocument)
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
  ON_COMMAND(ID_DOC_CMD, &TestDoc::OnDocCmd)
  ON_UPDATE_COMMAND_UI(ID_DOC_CMD, &TestDoc::OnUpdateDocCmd)
  ON_UPDATE_COMMAND_UI(ID_ROUTE, &TestDoc::OnUpdateRoute)
END_MESSAGE_MAP()

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)
 public:
  void OnDraw(CDC* dc) override { dc->FillSolidRect(CRect(0, 0, 10, 10), 0); }
  void OnInitialUpdate() override {
    g_log.push_back("view:initialUpdate");
    CView::OnInitialUpdate();
  }
  // A view that is told about its own change logs " self", so such a call would show up in a
  // comparison of the log.
  void OnUpdate(CView* sender, LPARAM hint, CObject*) override {
    g_log.push_back("view:update hint=" + std::to_string(hint) + (sender == this ? " self" : ""));
  }
  int OnCreate(LPCREATESTRUCT cs) {
    // The base creation runs first, so the entry tells whether the view has its document once that
    // step is over.
    const int r = CView::OnCreate(cs);
    g_log.push_back("view:create doc=" + std::to_string(GetDocument() != nullptr));
    return r;
  }
  void OnViewCmd() { g_log.push_back("cmd:view"); }
  void OnUpdateRoute(CCmdUI* ui) { Route("view", ui); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
  ON_WM_CREATE()
  ON_COMMAND(ID_VIEW_CMD, &TestView::OnViewCmd)
  ON_UPDATE_COMMAND_UI(ID_ROUTE, &TestView::OnUpdateRoute)
END_MESSAGE_MAP()

class TestChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(TestChild)
 public:
  int OnCreate(LPCREATESTRUCT cs) {
    // Logged before the base call, so whatever the base creation makes, such as the view, appears
    // later in the log.
    g_log.push_back("frame:create");
    return CMDIChildWnd::OnCreate(cs);
  }
  void OnChildCmd() { g_log.push_back("cmd:child"); }
  void OnUpdateRoute(CCmdUI* ui) { Route("child", ui); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestChild, CMDIChildWnd)
BEGIN_MESSAGE_MAP(TestChild, CMDIChildWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_CHILD_CMD, &TestChild::OnChildCmd)
  ON_UPDATE_COMMAND_UI(ID_ROUTE, &TestChild::OnUpdateRoute)
END_MESSAGE_MAP()

class TestMain : public CMDIFrameWnd {
  DECLARE_DYNCREATE(TestMain)
 public:
  void OnMainCmd() { g_log.push_back("cmd:main"); }
  // Thrown out of a command handler on purpose, to see what the message loop does with it. The
  // path lets the test recognise the resulting message box.
  void OnThrowCmd() { throw CFileException(CFileException::fileNotFound, -1, "gone.kvx"); }
  void OnUpdateRoute(CCmdUI* ui) { Route("main", ui); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestMain, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(TestMain, CMDIFrameWnd)
  ON_COMMAND(ID_MAIN_CMD, &TestMain::OnMainCmd)
  ON_COMMAND(ID_THROW_CMD, &TestMain::OnThrowCmd)
  ON_UPDATE_COMMAND_UI(ID_ROUTE, &TestMain::OnUpdateRoute)
END_MESSAGE_MAP()

class Probe : public CWnd {};

// Builds a main frame and one document template from the test classes, and acts as the last level
// of the command route.
class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp("Kelvo test") {}
  BOOL InitInstance() override {
    auto* main = new TestMain;
    if (!main->LoadFrame(30000)) return FALSE;
    // The fixture takes its m_main from this pointer, and closing the main window sets it back to
    // null.
    m_pMainWnd = main;
    AddDocTemplate(new CMultiDocTemplate(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestChild), RUNTIME_CLASS(TestView)));
    main->ShowWindow(SW_SHOW);
    return TRUE;
  }
  void OnAppCmd() { g_log.push_back("cmd:app"); }
  void OnUpdateRoute(CCmdUI* ui) {
    g_log.push_back("update:app");
    // The end of the route: it decides instead of passing on, so an update of ID_ROUTE finishes
    // disabled.
    ui->Enable(FALSE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(ID_APP_CMD, &TestApp::OnAppCmd)
  ON_UPDATE_COMMAND_UI(ID_ROUTE, &TestApp::OnUpdateRoute)
END_MESSAGE_MAP()

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_docEnabled = true;
    // Taken before InitInstance, so blocks that the start of the application allocates also have
    // to be gone at the end.
    m_blocks = platform::memory::LiveBlockCount();
    ASSERT_TRUE(m_app.InitInstance());
    m_main = static_cast<TestMain*>(m_app.m_pMainWnd);
  }
  // Some tests close the main window themselves, which leaves m_pMainWnd null, so the close is
  // sent only if the window is still there. The queue is run before ExitInstance so that messages
  // posted by the close are handled. The desktop state lives outside the application object and
  // has to be reset separately.
  void TearDown() override {
    if (m_app.m_pMainWnd) m_app.m_pMainWnd->SendMessage(WM_CLOSE);
    m_app.PumpUntilIdle();
    m_app.ExitInstance();
    platform::framework::ResetDesktopForTests();
  }
  // Posts a command as a key or menu would (lParam 0) and runs the queue.
  void PostCommand(UINT id) {
    m_main->PostMessage(WM_COMMAND, id, 0);
    m_app.PumpUntilIdle();
  }
  // Ignores position and repeats. Tests that care about order or about extra entries compare g_log
  // as a whole.
  bool Logged(const std::string& s) const { return std::find(g_log.begin(), g_log.end(), s) != g_log.end(); }

  // Declared before m_app, so it is constructed first and destroyed last, and is there to answer
  // for the application's whole life.
  kelvo::testing::ScriptedUiAgent m_agent;
  TestApp m_app;
  TestMain* m_main = nullptr;
  std::size_t m_blocks = 0;
};

TEST_F(AppTest, NewDocumentMakesDocumentFrameAndViewInOrder) {
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  const std::vector<std::string> want = {"doc:construct", "frame:create", "view:create doc=1",
                                         "doc:deleteContents", "doc:new view=1 frameVisible=0 initialUpdates=0",
                                         "view:initialUpdate", "view:update hint=0"};
  // The moment and number of "doc:deleteContents" entries are left open: they are taken out of
  // both lists, and a separate check only asks that one occurred.
  std::vector<std::string> got(g_log.begin(), g_log.end());
  got.erase(std::remove(got.begin(), got.end(), std::string("doc:deleteContents")), got.end());
  std::vector<std::string> wantNoDelete = want;
  // Index 3 is "doc:deleteContents", after the document, frame and view entries at 0 to 2. Adding
  // an entry ahead of it in the list means changing this index.
  wantNoDelete.erase(wantNoDelete.begin() + 3);
  EXPECT_EQ(got, wantNoDelete);
  // The base new-document step empties the document and clears the modified flag.
  EXPECT_TRUE(Logged("doc:deleteContents"));
  EXPECT_FALSE(doc->IsModified());
  CMDIChildWnd* child = m_main->MDIGetActive();
  ASSERT_NE(child, nullptr);
  // The frame was still hidden during OnNewDocument, so it must have been shown between that call
  // and the return of OpenDocumentFile.
  EXPECT_TRUE(child->IsWindowVisible());
  EXPECT_EQ(child->GetActiveDocument(), doc);
  EXPECT_EQ(m_main->GetActiveView()->GetDocument(), doc);
}

TEST_F(AppTest, UpdateAllViewsSkipsTheSender) {
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  POSITION p = doc->GetFirstViewPosition();
  CView* view = doc->GetNextView(p);
  g_log.clear();
  // The document has one view and that view is the sender, so nobody is left to notify. The null
  // sender further down excludes no view.
  doc->UpdateAllViews(view, 5);
  EXPECT_TRUE(g_log.empty());
  doc->UpdateAllViews(nullptr, 5);
  EXPECT_EQ(g_log, std::vector<std::string>{"view:update hint=5"});
}

TEST_F(AppTest, CommandsRouteViewDocumentChildMainApplication) {
  ASSERT_NE(m_app.OpenDocumentFile(nullptr), nullptr);
  g_log.clear();
  CCmdUI ui;
  ui.m_nID = ID_ROUTE;
  // The update starts at the main frame, yet the active view is asked first and the main frame
  // only fourth. The exact list also shows that no level is skipped or asked twice.
  ui.DoUpdate(m_main, TRUE);
  EXPECT_EQ(g_log, (std::vector<std::string>{"update:view", "update:doc", "update:child", "update:main", "update:app"}));
  EXPECT_FALSE(ui.m_bEnabled);
  // Each command reaches the level that handles it, from the main frame's route.
  struct Case {
    UINT id;
    const char* logged;
  } cases[] = {{ID_VIEW_CMD, "cmd:view"}, {ID_DOC_CMD, "cmd:doc"}, {ID_CHILD_CMD, "cmd:child"},
               {ID_MAIN_CMD, "cmd:main"}, {ID_APP_CMD, "cmd:app"}};
  for (const Case& k : cases) {
    g_log.clear();
    PostCommand(k.id);
    // The comparison covers the whole log, so a second handler or a second run of the same one
    // would fail it.
    EXPECT_EQ(g_log, std::vector<std::string>{k.logged}) << k.id;
  }
}

TEST_F(AppTest, PostedCommandsRunOnlyWhenEnabled) {
  ASSERT_NE(m_app.OpenDocumentFile(nullptr), nullptr);
  g_log.clear();
  g_docEnabled = false;
  // The post itself goes through. The document's update handler is asked before the command runs,
  // and its answer keeps OnDocCmd from being called.
  PostCommand(ID_DOC_CMD);
  EXPECT_FALSE(Logged("cmd:doc"));
  g_docEnabled = true;
  PostCommand(ID_DOC_CMD);
  EXPECT_TRUE(Logged("cmd:doc"));
  // A command nobody handles is disabled; one with a handler and no update handler is enabled.
  CCmdUI none, handled;
  none.m_nID = ID_NO_HANDLER;
  none.DoUpdate(m_main, TRUE);
  EXPECT_FALSE(none.m_bEnabled);
  handled.m_nID = ID_VIEW_CMD;
  handled.DoUpdate(m_main, TRUE);
  EXPECT_TRUE(handled.m_bEnabled);
  // A sent command answers whether something took it: handled and disabled ones 1, one nobody handles 0.
  EXPECT_EQ(m_main->SendMessage(WM_COMMAND, ID_NO_HANDLER), 0);
  g_docEnabled = false;
  g_log.clear();
  // The answer is 1 here and also in the enabled case below, so only the log tells whether the
  // handler ran.
  EXPECT_EQ(m_main->SendMessage(WM_COMMAND, ID_DOC_CMD), 1);  // disabled
  EXPECT_FALSE(Logged("cmd:doc"));
  g_docEnabled = true;
  EXPECT_EQ(m_main->SendMessage(WM_COMMAND, ID_DOC_CMD), 1);
  EXPECT_TRUE(Logged("cmd:doc"));
  // A control's notification (with its window in lParam) is not subject to the update check.
  g_docEnabled = false;
  g_log.clear();
  m_main->SendMessage(WM_COMMAND, ID_DOC_CMD, reinterpret_cast<LPARAM>(m_main->m_hWnd));
  EXPECT_TRUE(Logged("cmd:doc"));
}

TEST_F(AppTest, FailedNewDocumentDestroysFrameAndDocument) {
  // Refuses every new document without calling the base, so the template has to undo a document,
  // frame and view it has already made.
  struct FailingDoc : TestDoc {
    BOOL OnNewDocument() override { return FALSE; }
  };
  // The record is filled in by hand with a name, a function that creates the object, and the base
  // class record. It is static because the template is given its address and lives on after this
  // function returns, into TearDown.
  static const CRuntimeClass failing = {"FailingDoc", [] { return static_cast<CObject*>(new FailingDoc); }, RUNTIME_CLASS(TestDoc)};
  auto* t = new CMultiDocTemplate(kDocResource, &failing, RUNTIME_CLASS(TestChild), RUNTIME_CLASS(TestView));
  m_app.AddDocTemplate(t);
  // Counted after SetUp, so the main frame's windows are included. An equal count afterwards means
  // that the new frame and its view are gone.
  const int windows = platform::framework::LiveWindowCount();
  // The application also has the template from InitInstance, so the failing one is called
  // directly.
  EXPECT_EQ(t->OpenDocumentFile(nullptr), nullptr);
  EXPECT_EQ(platform::framework::LiveWindowCount(), windows);
  EXPECT_EQ(t->GetFirstDocPosition(), 0u);
}

TEST_F(AppTest, OpeningAMissingFileTellsTheUserAndLeavesNothingBehind) {
  const int windows = platform::framework::LiveWindowCount();
  // The box comes up inside OpenDocumentFile, so its answer has to be scripted before the call.
  m_agent.ExpectMessageBox("was not found");
  EXPECT_EQ(m_app.OpenDocumentFile("/nonexistent/score.kvx"), nullptr);
  EXPECT_EQ(platform::framework::LiveWindowCount(), windows);
  EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
}

TEST_F(AppTest, SavedPathsGoToTheRecentFileList) {
  // Set first because the recent list is kept in the settings under this key, from which the later
  // load reads it back.
  m_app.SetRegistryKey("Velmora");
  m_app.LoadStdProfileSettings(2);
  // With room for two, the list goes from one to two, one; adding one again moves it to the front
  // instead of repeating it; three then pushes two out, which leaves three, one.
  for (const char* p : {"/a/one.kvx", "/a/two.kvx", "/a/one.kvx", "/a/three.kvx"}) m_app.AddToRecentFileList(p);
  EXPECT_EQ(m_app.RecentFiles(), (std::vector<std::string>{"/a/three.kvx", "/a/one.kvx"}));
  m_app.LoadStdProfileSettings(2);  // read back from the settings
  EXPECT_EQ(m_app.RecentFiles(), (std::vector<std::string>{"/a/three.kvx", "/a/one.kvx"}));
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  // Setting the path does two things: the title becomes the file name without its folder, and the
  // path goes to the front of the recent list.
  doc->SetPathName("/b/score.kvx");
  EXPECT_EQ(doc->GetTitle(), "score.kvx");
  EXPECT_EQ(m_app.RecentFiles().front(), "/b/score.kvx");
}

TEST_F(AppTest, ExceptionsNeverEscapeTheMessageLoop) {
  m_agent.ExpectMessageBox("gone.kvx");
  // Both commands are queued before the loop runs, so the second can only be logged if the loop
  // survives the exception from the first.
  m_main->PostMessage(WM_COMMAND, ID_THROW_CMD, 0);
  m_main->PostMessage(WM_COMMAND, ID_MAIN_CMD, 0);
  m_app.PumpUntilIdle();
  EXPECT_TRUE(Logged("cmd:main"));  // the loop went on after reporting
}

TEST_F(AppTest, HostWindowServesAsAParentOnly) {
  CWnd host;
  // A handle that this framework did not create. Attach only ties it to the host object, so that
  // FromHandle finds it.
  HWND foreign = reinterpret_cast<HWND>(std::uintptr_t{0x7F000001});
  ASSERT_TRUE(host.Attach(foreign));
  EXPECT_EQ(CWnd::FromHandle(foreign), &host);
  Probe child;
  ASSERT_TRUE(child.Create("Probe", "owned", WS_POPUP, CRect(0, 0, 10, 10), &host, 0));
  EXPECT_EQ(child.GetOwner(), &host);
  // Detach has to undo two links, the lookup by handle and the child's owner. Otherwise the child
  // would keep pointing to an object that no longer has a window.
  EXPECT_EQ(host.Detach(), foreign);
  EXPECT_EQ(CWnd::FromHandle(foreign), nullptr);
  EXPECT_EQ(child.GetOwner(), nullptr);
  child.DestroyWindow();
}

TEST_F(AppTest, NewWindowAddsASecondViewOnTheSameDocument) {
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  PostCommand(ID_WINDOW_NEW);
  int views = 0;
  // GetNextView moves p on and sets it to zero after the last view, which ends the loop.
  for (POSITION p = doc->GetFirstViewPosition(); p;) doc->GetNextView(p), ++views;
  EXPECT_EQ(views, 2);
  // Closing one frame keeps the document; closing the last one closes it.
  m_main->MDIGetActive()->SendMessage(WM_CLOSE);
  EXPECT_EQ(m_app.GetOpenDocumentCount(), 1);
  // The active child is asked for again because the first frame has gone and the other one has
  // taken its place.
  m_main->MDIGetActive()->SendMessage(WM_CLOSE);
  EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
}

TEST_F(AppTest, ModifiedDocumentAsksBeforeClosing) {
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  doc->SetModifiedFlag(TRUE);
  m_agent.ExpectMessageBox("Save changes to", IDCANCEL);
  m_main->SendMessage(WM_CLOSE);
  EXPECT_TRUE(m_main->IsWindow());  // cancelled: nothing closed
  EXPECT_EQ(m_app.GetOpenDocumentCount(), 1);
  // The cancelled close used up the first answer, so the second close needs a new one. IDNO drops
  // the changes and lets the close go through.
  m_agent.ExpectMessageBox("Save changes to", IDNO);
  m_main->SendMessage(WM_CLOSE);
  EXPECT_EQ(m_app.m_pMainWnd, nullptr);
}

// The scripted session: start, make a document, route commands with their update handlers, run a dialog whose
// controls the agent sets, and shut down leaving no window and no memory block.
TEST_F(AppTest, ScriptedSessionEndsWithNothingLeft) {
  std::string error;
  ASSERT_TRUE(RegisterDialogTemplate(30200, R"(
DIALOG "Session options" 0 0 180 90
AUTOCHECKBOX 1001 "Loop" 10 10 80 10
EDITTEXT 1002 "" 10 24 40 12
DEFPUSHBUTTON 1 "OK" 10 70 50 14
PUSHBUTTON 2 "Cancel" 70 70 50 14
)", &error)) << error;
  struct Options : CDialog {
    Options() : CDialog(30200) {}
    // Runs in both directions: it puts 0 and 120 into the controls when the dialog opens and reads
    // them back on OK. The range check follows directly after the exchange of the field it checks.
    void DoDataExchange(CDataExchange* dx) override {
      DDX_Check(dx, 1001, loop);
      DDX_Text(dx, 1002, tempo);
      DDV_MinMaxInt(dx, tempo, 20, 300);
    }
    int loop = 0, tempo = 120;
  };
  CDocument* doc = m_app.OpenDocumentFile(nullptr);
  ASSERT_NE(doc, nullptr);
  g_docEnabled = false;
  PostCommand(ID_DOC_CMD);
  g_docEnabled = true;
  PostCommand(ID_DOC_CMD);
  PostCommand(ID_VIEW_CMD);
  // The command was posted twice, and only the post made while it was enabled may count.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), std::string("cmd:doc")), 1);
  EXPECT_TRUE(Logged("cmd:view"));

  platform::ui::Answer a;
  a.result = IDOK;
  // Controls are named by their template ids, and values are given as text: "1" ticks the box and
  // "96" becomes the tempo.
  a.fields = {{"1001", "1"}, {"1002", "96"}};
  m_agent.Expect("Dialog", "Session options", a);
  Options dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.loop, 1);
  EXPECT_EQ(dlg.tempo, 96);
  ASSERT_FALSE(m_agent.Asked().empty());
  EXPECT_EQ(m_agent.Asked().back().fields.at("1002"), "120");  // the agent saw the values data exchange put in
  EXPECT_EQ(m_agent.Asked().back().id, 30200u);

  // The document was not marked as modified, so no question about saving comes up and none is
  // scripted.
  m_main->SendMessage(WM_CLOSE);
  m_app.PumpUntilIdle();
  EXPECT_TRUE(m_app.QuitReceived());
  EXPECT_EQ(m_app.m_pMainWnd, nullptr);
  EXPECT_EQ(m_app.GetOpenDocumentCount(), 0);
  // Compared with 0 and not with an earlier count, because the main frame has to be gone too.
  EXPECT_EQ(platform::framework::LiveWindowCount(), 0);
  EXPECT_EQ(platform::memory::LiveBlockCount(), m_blocks);
  // Fails if a scripted answer was never asked for, such as when the dialog did not come up.
  EXPECT_TRUE(m_agent.AllAnswered());
}

}  // namespace
