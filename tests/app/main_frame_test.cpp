/*
 * Runs the application's main frame under the test fixture and checks what its bars, layouts,
 * menus, status panes and stored settings show after messages reach it. Frame() asks for the main
 * window anew on each call, so a test that restarts the application gets the new frame. The
 * framework creates the views itself from a runtime class, so the two recording views collect
 * commands in static members, which tests reset before they click. A posted command takes effect
 * once the queue is run: PumpMessages dispatches everything, while TakePostedCommands holds back
 * the commands meant for one window. Sent messages are handled before the call returns and need no
 * pumping.
 */
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_frame.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/clock/clock.h"
#include "platform/framework/menu.h"
#include "platform/framework/window_class.h"
#include "tests/app/app_fixture.h"
#include "tests/app/score_file.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;
using kelvo::testing::TempDir;
using kelvo::testing::WriteScoreFile;

// A score view that records the zoom commands that reach it.
class ZoomRecordingView : public CKVXView {
  // The document template creates the view through RUNTIME_CLASS, which needs this declaration and
  // the matching IMPLEMENT_DYNCREATE.
  DECLARE_DYNCREATE(ZoomRecordingView)
 public:
  void OnZoom(UINT id) { s_zooms.push_back(id); }
  // Go To is recorded too, so the flags the panes set stay for the test to read.
  void OnGoTo() { ++s_goTos; }
  // Static, because the test never holds the view object; the list also outlives the view, so it
  // has to be cleared before use.
  static inline std::vector<UINT> s_zooms;
  static inline int s_goTos = 0;
  DECLARE_MESSAGE_MAP()
};
// The map names CKVXView as its base, so commands not listed here still reach the ordinary score
// view's handlers.
IMPLEMENT_DYNCREATE(ZoomRecordingView, CKVXView)
BEGIN_MESSAGE_MAP(ZoomRecordingView, CKVXView)
ON_COMMAND_RANGE(ID_ZOOM_FIRST, ID_ZOOM_LAST, &ZoomRecordingView::OnZoom)
ON_COMMAND(ID_GO_TO, &ZoomRecordingView::OnGoTo)
END_MESSAGE_MAP()

// A score view that takes Modify Page itself, and records what the size pane sends it.
class ModifyPageView : public CKVXView {
  DECLARE_DYNCREATE(ModifyPageView)
 public:
  // Having a handler at all is what matters: it makes the command count as taken, which decides
  // whether the size pane posts anything afterwards.
  void OnModifyPage() { s_commands.push_back(ID_MODIFY_PAGE); }
  static inline std::vector<UINT> s_commands;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(ModifyPageView, CKVXView)
BEGIN_MESSAGE_MAP(ModifyPageView, CKVXView)
ON_COMMAND(ID_MODIFY_PAGE, &ModifyPageView::OnModifyPage)
END_MESSAGE_MAP()

// Runs the queue, taking off (and not running) the commands posted to a window; returns them.
std::vector<UINT> TakePostedCommands(CWnd* to) {
  std::vector<UINT> ids;
  MSG msg;
  // The null window takes messages for all windows of this thread. PeekMessage does not wait, so
  // the loop ends when the queue is empty, after also handling whatever the dispatched messages
  // posted.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Only posted commands can be caught here; one delivered with SendMessage goes straight to its
    // handler and never enters the queue.
    if (msg.hwnd == to->m_hWnd && msg.message == WM_COMMAND)
      ids.push_back(LOWORD(msg.wParam));
    else
      DispatchMessage(&msg);
  }
  return ids;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class MainFrameTest : public AppTest {
 protected:
  // Gives null when there is no main window, as after WM_CLOSE, so the bar helpers below may be
  // called only while a frame exists.
  CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }
  CToolBar* ToolBar() { return Frame()->GetToolBar(); }
  CStatusBar* StatusBar() { return Frame()->GetStatusBar(); }
  // Reads the bar's own style bit. IsWindowVisible would also depend on the parent, and the frame
  // is hidden in many of these tests.
  static bool Shows(CWnd* bar) { return (bar->GetStyle() & WS_VISIBLE) != 0; }
  // The toolbar's visible entries, 0 for a separator.
  std::vector<UINT> VisibleButtons() {
    std::vector<UINT> ids;
    for (int i = 0; i < ToolBar()->GetCount(); ++i)
      if (!(ToolBar()->GetButtonStyle(i) & TBBS_HIDDEN)) ids.push_back(ToolBar()->GetItemID(i));
    return ids;
  }
  // The pane must be on the bar, since its index comes from CommandToIndex, which gives -1 for an
  // absent one. Pumping afterwards lets the commands posted by the click run before the caller
  // checks their effect.
  void ClickPane(UINT id) {
    CRect r;
    StatusBar()->GetItemRect(StatusBar()->CommandToIndex(id), &r);
    platform::framework::InjectMouse(StatusBar(), WM_LBUTTONDOWN, r.CenterPoint());
    PumpMessages();
  }
  TempDir m_dir;
};

TEST_F(MainFrameTest, AfterStartTheFrameIsHiddenWithItsBarsAndPanesAndTheWorkspaceCommandsShowIt) {
  CMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_STREQ(MainFrameClassName(), "KelvoClass");
  EXPECT_EQ(FindWindow("KelvoClass", nullptr), frame);

  // The count includes hidden buttons: 23 entries less the 14 visible ones below, five of them
  // separators, leaves 9 hidden.
  EXPECT_EQ(ToolBar()->GetCount(), 23);
  const std::vector<UINT> visible = {57601, 0, 32855, 57634, 0, 32863, 0, 101, 57651, 0, 32935, 0, 32807, 32808};
  EXPECT_EQ(VisibleButtons(), visible);
  CString text;
  ToolBar()->GetWindowText(text);
  EXPECT_EQ(std::string(text.c_str()), "Main");
  EXPECT_EQ(ToolBar()->GetDockSide(), AFX_IDW_DOCKBAR_TOP);
  EXPECT_TRUE(Shows(ToolBar()));
  EXPECT_TRUE(Shows(StatusBar()));
  EXPECT_EQ(frame->GetBar(IDR_MAINFRAME), ToolBar());
  EXPECT_EQ(frame->GetBar(ID_STATUS_BAR), StatusBar());
  // The layout state lists the tool bar under IDW_MAIN_TOOLBAR, but GetBar finds it by
  // IDR_MAINFRAME, so the two IDs can't be swapped.
  EXPECT_EQ(frame->GetBar(IDW_MAIN_TOOLBAR), nullptr);

  const std::vector<UINT> panes = {ID_SEPARATOR, 22, 17, 18, 16};
  ASSERT_EQ(StatusBar()->GetCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(StatusBar()->GetItemID(i), panes[static_cast<std::size_t>(i)]);
  // Pane states change in the idle update, not at the moment a view comes or goes, so it is run by
  // hand before the styles are read.
  frame->OnIdleUpdateCmdUI();
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(StatusBar()->GetPaneStyle(i) & SBPS_DISABLED) << i;

  EXPECT_EQ(frame->GetCurrentLayout(), 0);
  // Start-up applies and captures layout 0; the others count as saved only after they have been
  // used.
  EXPECT_TRUE(frame->IsLayoutSaved(0));
  for (int n = 1; n < 4; ++n) EXPECT_FALSE(frame->IsLayoutSaved(n));

  for (UINT command : {ID_REVERT_WORKSPACE, ID_RESET_TOOLS_AND_PALETTES}) {
    // Hidden again for each command, so that the second one has to show the frame by itself.
    frame->ShowWindow(SW_HIDE);
    frame->SendMessage(WM_COMMAND, command);
    EXPECT_TRUE(frame->IsWindowVisible()) << command;
    CRect r;
    frame->GetWindowRect(&r);
    RECT work;
    GetDesktopWorkArea(&work);
    // The frame fills the work area except for a strip of 58 pixels on the left: a work area of
    // (0, 0, 1024, 768) gives (58, 0, 1024, 768).
    EXPECT_EQ(r, CRect(work.left + 58, work.top, work.right, work.bottom)) << command;
  }
}

TEST_F(MainFrameTest, LayoutsFollowTheDocumentKindAndASecondSwitchCapturesNothing) {
  CMainFrame* frame = Frame();
  // Layout 1 without the tool bar, layout 2 as it comes.
  frame->SetLayoutForDocKind(DOCKIND_SCORE);
  EXPECT_EQ(frame->GetCurrentLayout(), 1);
  frame->ShowControlBar(ToolBar(), FALSE, FALSE);
  // Leaving layout 1 captures the bars as they stand, with the tool bar hidden and the status bar
  // shown. Layout 2 has nothing stored yet, so the tool bar appears again.
  frame->SetLayoutForDocKind(DOCKIND_MIDI);
  EXPECT_EQ(frame->GetCurrentLayout(), 2);
  EXPECT_TRUE(Shows(ToolBar()));
  frame->SetLayoutForDocKind(DOCKIND_SCORE);
  EXPECT_FALSE(Shows(ToolBar()));

  // Switching to the current layout stores nothing of the bars' change.
  frame->ShowControlBar(StatusBar(), FALSE, FALSE);
  // Layout 1 is already current, so its stored state must remain the one captured on the switch to
  // layout 2, where the status bar was still visible.
  frame->SetLayout(1);
  bool statusShown = false;
  for (const CControlBarInfo& info : frame->GetLayoutState(1).m_arrBarInfo)
    if (info.m_nBarID == IDW_MAIN_STATUS_BAR) statusShown = info.m_bVisible;
  EXPECT_TRUE(statusShown);

  // Kinds without a layout of their own leave the current one in place, a negative kind included.
  for (int kind : {3, 0, 8, -1}) {
    frame->SetLayoutForDocKind(kind);
    EXPECT_EQ(frame->GetCurrentLayout(), 1) << kind;
  }
  frame->SetLayoutForDocKind(DOCKIND_IMAGE);
  EXPECT_EQ(frame->GetCurrentLayout(), 3);
  theApp.ApplyBarLayout(DOCKIND_SCORE);
  EXPECT_EQ(frame->GetCurrentLayout(), 1);
  frame->SetLayout(7);  // outside the layouts: the current one stays
  EXPECT_EQ(frame->GetCurrentLayout(), 1);

  // Reset brings back the start-up arrangement and forgets the other layouts.
  frame->SendMessage(WM_COMMAND, ID_RESET_TOOLS_AND_PALETTES);
  EXPECT_TRUE(Shows(ToolBar()));
  EXPECT_TRUE(Shows(StatusBar()));
  // Reset keeps the current layout's number and stores the start-up arrangement under it; even
  // layout 0 is forgotten.
  EXPECT_EQ(frame->GetCurrentLayout(), 1);
  EXPECT_TRUE(frame->IsLayoutSaved(1));
  for (int n : {0, 2, 3}) EXPECT_FALSE(frame->IsLayoutSaved(n)) << n;
}

TEST_F(MainFrameTest, TheDownloadItemGoesOncePerKindOnlyForInstallationKind1) {
  CMainFrame* frame = Frame();
  CMenu menu;
  ASSERT_TRUE(
      menu.LoadMenuText("POPUP \"&File\"\nMENUITEM \"&Open\" 57601\nEND\n"
                        "POPUP \"&Help\"\nMENUITEM \"Down&load Utilities...\" 332\nEND\n"));
  frame->SetMenu(&menu);
  // The kind is a global, so it is kept here and put back at the end.
  const int saved = g_nInstallationKind;
  g_nInstallationKind = 0;
  frame->SetLayoutForDocKind(DOCKIND_SCORE);
  // GetMenuState answers -1 for an item that is not in the menu, submenus included.
  EXPECT_NE(menu.GetMenuState(332, MF_BYCOMMAND), static_cast<UINT>(-1));
  g_nInstallationKind = 1;
  // The layout is the same as before, yet the item goes: its removal does not depend on a layout
  // change, and the earlier pass with kind 0 did not mark this document kind as done.
  frame->SetLayoutForDocKind(DOCKIND_SCORE);
  EXPECT_EQ(menu.GetMenuState(332, MF_BYCOMMAND), static_cast<UINT>(-1));
  // Once taken out for a kind, the kind does not look again.
  menu.GetSubMenu(1)->AppendMenu(MF_STRING, 332, "Down&load Utilities...");
  frame->SetLayoutForDocKind(DOCKIND_SCORE);
  EXPECT_NE(menu.GetMenuState(332, MF_BYCOMMAND), static_cast<UINT>(-1));
  // The mark is kept per document kind, so the first switch to MIDI looks again and removes the
  // item that was put back.
  frame->SetLayoutForDocKind(DOCKIND_MIDI);
  EXPECT_EQ(menu.GetMenuState(332, MF_BYCOMMAND), static_cast<UINT>(-1));
  g_nInstallationKind = saved;
  // The menu is a local object, so the frame has to let go of it before it is destroyed.
  frame->SetMenu(nullptr);
}

TEST_F(MainFrameTest, StatusPanesAnswerClicksOnlyWhileAScoreViewIsActive) {
  // Without a score view every pane is disabled: a click sets no flag and posts nothing.
  Frame()->OnIdleUpdateCmdUI();
  ClickPane(ID_INDICATOR_PAGE);
  ClickPane(ID_INDICATOR_POSITION);
  EXPECT_EQ(theApp.m_nAppFlags & (APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE), 0u);

  auto* tmpl = new CMultiDocTemplate(IDR_SCORETYPE, RUNTIME_CLASS(CKVXDoc), RUNTIME_CLASS(CKVXFrame),
                                     RUNTIME_CLASS(ZoomRecordingView));
  // From here the application owns the template, so the test does not delete it.
  theApp.AddDocTemplate(tmpl);
  const std::string file = m_dir.File("panes.kvx");
  WriteScoreFile(file, "Panes");
  CDocument* doc = tmpl->OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(theApp.IsActiveViewKind(DOCKIND_SCORE));
  EXPECT_FALSE(Frame()->IsWindowVisible());  // opening a score does not show the frame
  Frame()->OnIdleUpdateCmdUI();
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(StatusBar()->GetPaneStyle(i) & SBPS_DISABLED) << i;

  ZoomRecordingView::s_goTos = 0;
  ClickPane(ID_INDICATOR_PAGE);
  // The mask covers both flags, so a part flag set by mistake would fail here as well. The page
  // pane asks for a page alone, the position pane for a part and a page.
  EXPECT_EQ(theApp.m_nAppFlags & (APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE), APPFLAG_GOTO_PAGE);
  // Cleared by hand, or the page flag of this click would hide a missing one in the next.
  theApp.m_nAppFlags = 0;
  ClickPane(ID_INDICATOR_POSITION);
  EXPECT_EQ(theApp.m_nAppFlags & (APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE), APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE);
  theApp.m_nAppFlags = 0;
  EXPECT_EQ(ZoomRecordingView::s_goTos, 2);

  // The zoom pane offers menu 130's zoom list; the chosen zoom reaches the active view.
  ZoomRecordingView::s_zooms.clear();
  // The answer has to be prepared before the click, because the popup menu asks for its choice
  // while the click is being handled.
  m_agent.Expect("PopupMenu", "", Press(275));
  ClickPane(ID_INDICATOR_ZOOM);
  EXPECT_TRUE(m_agent.AllAnswered());
  ASSERT_FALSE(m_agent.Asked().empty());
  const auto& fields = m_agent.Asked().back().fields;
  // Checked first because at() throws on a missing key. The two ends fit a run of twelve zooms:
  // item 0 is command 270 and item 11 is 270 + 11 = 281.
  ASSERT_TRUE(fields.count("item0") && fields.count("item11"));
  EXPECT_EQ(fields.at("item0"), "270 8%");
  EXPECT_EQ(fields.at("item11"), "281 400%");
  EXPECT_EQ(ZoomRecordingView::s_zooms, std::vector<UINT>{275});
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, ASecondMainFrameFailsAndHandsItsCommandLineToTheFirst) {
  theApp.RegisterScoreTemplate();
  const std::string file = m_dir.File("again.kvx");
  WriteScoreFile(file, "Again");
  CDocument* doc = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  CMainFrame* first = Frame();
  EXPECT_FALSE(first->IsWindowVisible());

  const std::string savedLine = theApp.m_lpCmdLine;
  // Quoted as a shell would pass it, so the first frame has to strip the marks before the path can
  // match the open score.
  theApp.m_lpCmdLine = "\"" + file + "\"";
  auto* second = new CMainFrame;
  // After this call the pointer is dangling and must not be used.
  EXPECT_FALSE(second->LoadFrame(IDR_MAINFRAME, 0x00CF8000));  // deletes itself
  EXPECT_EQ(FindWindow("KelvoClass", nullptr), first);
  // The atom holds the command line until the first frame has read it.
  EXPECT_NE(GlobalFindAtom(theApp.m_lpCmdLine.c_str()), 0);
  // The second frame only posts its request, so the first one reads the atom and deletes it when
  // the queue runs.
  PumpMessages();
  EXPECT_EQ(GlobalFindAtom(theApp.m_lpCmdLine.c_str()), 0);
  // Without its quotation marks the path names the open score, whose activation shows the frame.
  EXPECT_TRUE(first->IsWindowVisible());
  // The path matches a document that is already open, so that one is activated and no second copy
  // is loaded.
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 1);
  theApp.m_lpCmdLine = savedLine;
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, AnAtomsTextLosesItsQuotationMarksAndTheAtomIsDeleted) {
  theApp.RegisterScoreTemplate();
  const std::string file = m_dir.File("atom.kvx");
  WriteScoreFile(file, "Atom");
  CDocument* doc = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  // An opening mark goes first, then a closing one if more than one character is left. Two marks
  // alone become one after the first step, and that single mark stays as a path that opens
  // nothing.
  struct Case {
    std::string text;
    bool opensTheScore;
  } const cases[] = {
      {"\"", false},        // one quotation mark: an empty path, nothing opens
      {"\"\"", false},      // the rest is one mark: too short to lose it
      {file + "\"", true},  // a closing mark goes also without an opening one
      {"\"" + file, true},  // an opening mark alone goes
      {"\"" + file + "\"", true},
      {file, true},
  };
  for (const Case& c : cases) {
    // Activating the score shows the frame, so visibility tells whether the path was recognised,
    // provided that the frame starts each case hidden.
    Frame()->ShowWindow(SW_HIDE);
    const ATOM atom = GlobalAddAtom(c.text.c_str());
    ASSERT_NE(atom, 0);
    // The result is 0 whether or not a score was found, so it says nothing about success.
    EXPECT_EQ(Frame()->SendMessage(WM_OPEN_FILE_ATOM, atom), 0);
    EXPECT_EQ(Frame()->IsWindowVisible() != FALSE, c.opensTheScore) << c.text;
    // Too small for a full path, which does not matter: a length of 0 means that the atom no
    // longer exists, and that is all the check needs.
    char name[8];
    EXPECT_EQ(GlobalGetAtomName(atom, name, 8), 0u) << c.text;
  }
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 1);
  doc->OnCloseDocument();
}

}  // namespace

namespace {

TEST_F(MainFrameTest, NoPaletteExistsSoNoSymbolIsOnOneEvenAfterShowAll) {
  Frame()->SendMessage(WM_COMMAND, ID_SHOW_ALL_PALETTES);
  Frame()->SendMessage(WM_COMMAND, ID_PALETTE_TOGGLE_FIRST + 3);
  for (const CPaletteBar& bar : g_EditToolState.m_aPalettes) {
    // Neither showing all palettes nor toggling a single one creates a window; the bars keep their
    // initial style and borders.
    EXPECT_FALSE(bar.IsWindow());
    EXPECT_EQ(bar.m_dwPaletteStyle, 2u);
    EXPECT_EQ(CRect(bar.m_rcBorders), CRect(2, 2, 2, 2));
  }
  for (BYTE flags : g_abPaletteSymbolFlags) EXPECT_EQ(flags, 0);
  EXPECT_EQ(g_EditToolState.GetCheckedSymbol(), 0u);
  // Open at Startup is a bit of the mode word, shown checked while set.
  const DWORD before = g_EditToolState.m_dwMode;
  Frame()->SendMessage(WM_COMMAND, ID_OPEN_AT_STARTUP);
  // The exclusive or allows for either starting state and also fails if another bit of the mode
  // word changes.
  EXPECT_EQ(g_EditToolState.m_dwMode, before ^ TOOLMODE_OPEN_AT_STARTUP);
  Frame()->SendMessage(WM_COMMAND, ID_BRUSH);
  // Read after the first toggle, so the comparison covers the second one alone and the pair leaves
  // the brush bit as it was.
  const DWORD bits = GetViewDisplayBits();
  Frame()->SendMessage(WM_COMMAND, ID_BRUSH);
  EXPECT_EQ(GetViewDisplayBits(), bits ^ VIEWBIT_BRUSH);
  g_EditToolState.m_dwMode = before;
}

}  // namespace

namespace {

TEST_F(MainFrameTest, TheNoViewLayoutComesBackWhenTheLastViewCloses) {
  theApp.RegisterScoreTemplate();
  const std::string a = m_dir.File("a.kvx"), b = m_dir.File("b.kvx");
  WriteScoreFile(a, "A");
  WriteScoreFile(b, "B");
  CDocument* docA = theApp.OpenDocumentFile(a.c_str());
  CDocument* docB = theApp.OpenDocumentFile(b.c_str());
  ASSERT_TRUE(docA && docB);
  // Chosen explicitly, so the later return to layout 0 can only come from closing the views.
  Frame()->SetLayoutForDocKind(DOCKIND_SCORE);
  docA->OnCloseDocument();
  EXPECT_EQ(Frame()->GetCurrentLayout(), 1);  // a view is left
  docB->OnCloseDocument();
  EXPECT_EQ(Frame()->GetCurrentLayout(), 0);
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 0);
}

TEST_F(MainFrameTest, TheSizePaneSendsModifyPageAndPostsImageInformationOnlyWhenNothingTookIt) {
  // Taken once and used for both clicks, as the pane keeps its place on the bar.
  CRect r;
  StatusBar()->GetItemRect(StatusBar()->CommandToIndex(ID_INDICATOR_SIZE), &r);
  // No view: the pane, enabled by hand, finds nothing to take Modify Page.
  StatusBar()->SetPaneStyle(StatusBar()->CommandToIndex(ID_INDICATOR_SIZE), SBPS_NORMAL);
  // Empties the queue first, so that the commands collected next come from the click alone.
  TakePostedCommands(StatusBar());
  platform::framework::InjectMouse(StatusBar(), WM_LBUTTONDOWN, r.CenterPoint());
  // The command is posted to the status bar itself and is taken off here without being run.
  EXPECT_EQ(TakePostedCommands(StatusBar()), std::vector<UINT>{ID_IMAGE_INFORMATION});

  auto* tmpl = new CMultiDocTemplate(IDR_SCORETYPE, RUNTIME_CLASS(CKVXDoc), RUNTIME_CLASS(CKVXFrame),
                                     RUNTIME_CLASS(ModifyPageView));
  theApp.AddDocTemplate(tmpl);
  const std::string file = m_dir.File("size.kvx");
  WriteScoreFile(file, "Size");
  CDocument* doc = tmpl->OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  PumpMessages();
  // With a score view active the idle update enables the pane, so this time it is not set by hand.
  Frame()->OnIdleUpdateCmdUI();
  ModifyPageView::s_commands.clear();
  platform::framework::InjectMouse(StatusBar(), WM_LBUTTONDOWN, r.CenterPoint());
  // The view's handler took the command while the click was being handled, so the fallback is not
  // posted.
  EXPECT_TRUE(TakePostedCommands(StatusBar()).empty());
  EXPECT_EQ(ModifyPageView::s_commands, std::vector<UINT>{ID_MODIFY_PAGE});
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, ThePaneUpdatesIncludingThePartPaneFollowTheActiveViewKind) {
  const UINT ids[] = {ID_INDICATOR_ZOOM, ID_INDICATOR_POSITION, ID_INDICATOR_SIZE, ID_INDICATOR_PART,
                      ID_INDICATOR_PAGE};
  const auto enabled = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    // FALSE tells DoUpdate not to disable an item for lack of a handler, so a disabled result
    // comes from the frame's own update handler.
    ui.DoUpdate(Frame(), FALSE);
    return ui.m_bEnabled != FALSE;
  };
  for (UINT id : ids) EXPECT_FALSE(enabled(id)) << id;
  // The part pane has an update handler but no place on the bar, so no click ever reaches its Go To.
  EXPECT_EQ(StatusBar()->CommandToIndex(ID_INDICATOR_PART), -1);
  theApp.RegisterScoreTemplate();
  const std::string file = m_dir.File("part.kvx");
  WriteScoreFile(file, "Part");
  CDocument* doc = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  for (UINT id : ids) EXPECT_TRUE(enabled(id)) << id;
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, TheFlatOptionGivesTheMainBarTheFlatStyle) {
  // Compares style and option as they stand, whatever the starting options are.
  EXPECT_EQ((ToolBar()->GetStyle() & TBSTYLE_FLAT) != 0, (GetAppOptions() & APPOPT_FLAT_TOOLBAR) != 0);
  for (bool flat : {true, false}) {
    SetAppOptions(flat ? GetAppOptions() | APPOPT_FLAT_TOOLBAR : GetAppOptions() & ~APPOPT_FLAT_TOOLBAR);
    // The style is chosen when the bar is created, so a changed option shows only after a new
    // start.
    Restart();
    EXPECT_EQ((ToolBar()->GetStyle() & TBSTYLE_FLAT) != 0, flat);
  }
}

TEST_F(MainFrameTest, ClosingTheFrameStoresLayoutsAndRectangleAndTheNextStartReadsThemBack) {
  RECT work;
  GetDesktopWorkArea(&work);
  // A frame of 400 by 300 pixels inside the work area, different from the default placement, so a
  // restored rectangle can't be mistaken for it.
  const CRect placed(work.left + 100, work.top + 50, work.left + 500, work.top + 350);
  Frame()->SetLayoutForDocKind(DOCKIND_SCORE);
  Frame()->ShowControlBar(ToolBar(), FALSE, FALSE);
  Frame()->MoveWindow(placed);
  // Closing captures the current layout, 1, with the tool bar hidden, before everything is written
  // to the settings.
  Frame()->SendMessage(WM_CLOSE);
  // Frame() is null from here until Restart.
  EXPECT_EQ(AfxGetMainWnd(), nullptr);
  PumpMessages();
  // Each layout has two consecutive keys, the second holding its saved flag: offsets 1 and 3, for
  // layouts 0 and 1, read 1, while offsets 5 and 7, for the unused layouts, read 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GetProfileIntById(IDS_LAYOUT_KEY_FIRST + 2 * i + 1), i <= 1 ? 1 : 0) << i;
  int l = 0, t = 0, rr = 0, b = 0;
  ASSERT_TRUE(GetProfileRectById(IDS_WINDOW_RECT, l, t, rr, b));
  EXPECT_EQ(CRect(l, t, rr, b), placed);

  Restart();
  ASSERT_NE(Frame(), nullptr);
  CRect r;
  Frame()->GetWindowRect(&r);
  EXPECT_EQ(r, placed);
  EXPECT_TRUE(Frame()->IsLayoutSaved(1));
  for (int n : {2, 3}) EXPECT_FALSE(Frame()->IsLayoutSaved(n)) << n;
  // Without this flag the loop would pass unnoticed if the stored layout did not list the tool bar
  // at all.
  bool toolBarListed = false;
  for (const CControlBarInfo& info : Frame()->GetLayoutState(1).m_arrBarInfo)
    if (info.m_nBarID == IDW_MAIN_TOOLBAR) {
      toolBarListed = true;
      EXPECT_FALSE(info.m_bVisible);
    }
  EXPECT_TRUE(toolBarListed);
  EXPECT_TRUE(Shows(ToolBar()));  // the no-view layout shows it
  Frame()->SetLayoutForDocKind(DOCKIND_SCORE);
  // Shows that the stored state is applied to the bars on a switch and not merely read back.
  EXPECT_FALSE(Shows(ToolBar()));
  Frame()->SetLayoutForDocKind(DOCKIND_MIDI);  // never stored: shown and captured afresh
  EXPECT_TRUE(Shows(ToolBar()));
}

TEST_F(MainFrameTest, APaletteBarGivesTheFocusBackToTheActiveView) {
  theApp.RegisterScoreTemplate();
  const std::string file = m_dir.File("palette.kvx");
  WriteScoreFile(file, "Palette");
  CDocument* doc = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  POSITION pos = doc->GetFirstViewPosition();
  CView* view = doc->GetNextView(pos);
  CPaletteBar bar;
  ASSERT_TRUE(bar.Create(Frame(), WS_CHILD | WS_VISIBLE | CBRS_TOP, 0xE810));
  for (UINT message : {WM_CONTEXTMENU, WM_CAPTURECHANGED}) {
    // The previous message moved the focus to the view, so the bar has to take it again before the
    // next one.
    bar.SetFocus();
    ASSERT_EQ(CWnd::GetFocus(), &bar);
    bar.SendMessage(message, 0, 0);
    EXPECT_EQ(CWnd::GetFocus(), view) << message;
  }
  // The bar is a local object, so its window is destroyed while the frame that is its parent still
  // exists.
  bar.DestroyWindow();
  doc->OnCloseDocument();
}

TEST_F(MainFrameTest, TheFrameShowsTheNoDocumentMenuAndTheScoreMenuWhileAScoreIsActive) {
  CMenu* menu = Frame()->GetMenu();
  ASSERT_NE(menu, nullptr);
  // Asks the frame for its menu on each call, because the frame changes menus when scores open and
  // close.
  const auto has = [&](UINT id) { return Frame()->GetMenu()->GetMenuState(id, MF_BYCOMMAND) != static_cast<UINT>(-1); };
  EXPECT_TRUE(has(57601));
  EXPECT_TRUE(has(ID_RESET_TOOLS_AND_PALETTES));
  EXPECT_FALSE(has(57603));
  CString text;
  menu->GetMenuString(57601, text, MF_BYCOMMAND);
  EXPECT_EQ(std::string(text.c_str()), "&Open...\tCtrl+O");

  theApp.RegisterScoreTemplate();
  const std::string a = m_dir.File("a.kvx"), b = m_dir.File("b.kvx");
  WriteScoreFile(a, "A");
  WriteScoreFile(b, "B");
  CDocument* docA = theApp.OpenDocumentFile(a.c_str());
  ASSERT_NE(docA, nullptr);
  EXPECT_NE(Frame()->GetMenu(), menu);
  for (UINT id : {57603u, 57632u, 32853u, 279u, 57648u}) EXPECT_TRUE(has(id)) << id;
  CMenu* scoreMenu = Frame()->GetMenu();
  CDocument* docB = theApp.OpenDocumentFile(b.c_str());
  ASSERT_NE(docB, nullptr);
  EXPECT_EQ(Frame()->GetMenu(), scoreMenu);  // one score menu for every score frame
  docA->OnCloseDocument();
  // Closing one score while another stays open must not bring back the no-document menu.
  EXPECT_EQ(Frame()->GetMenu(), scoreMenu);
  docB->OnCloseDocument();
  // The very same menu object returns, so it has to stay alive while a score menu is shown.
  EXPECT_EQ(Frame()->GetMenu(), menu);
}

TEST_F(MainFrameTest, TheAcceleratorsSendTheirCommandsWithTheirModifiersOnly) {
  ASSERT_NE(Frame()->m_hAccelTable, nullptr);
  struct Case {
    UINT key;
    bool ctrl;
    UINT command;  // 0: no accelerator
  } const cases[] = {{'G', true, ID_GO_TO}, {'G', false, 0}, {VK_F1, false, ID_RESET_TOOLS_AND_PALETTES},
                     {VK_F1, true, 0},      {'N', false, 0}, {VK_DELETE, false, 57632}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The message carries only the key; whether Ctrl is down comes from the keyboard state, which
    // has to be set before translating.
    platform::clock::SetKeyDown(VK_CONTROL, c.ctrl);
    MSG msg = {};
    msg.message = WM_KEYDOWN;
    msg.wParam = c.key;
    Frame()->ShowWindow(SW_HIDE);
    // A matching accelerator sends its command at once, so the effect can be checked without
    // pumping; 0 means that no entry matched.
    const bool taken = TranslateAccelerator(Frame(), Frame()->m_hAccelTable, &msg) != 0;
    EXPECT_EQ(taken, c.command != 0);
    // Reset Tools and Palettes shows the frame: the command really arrived.
    if (c.command == ID_RESET_TOOLS_AND_PALETTES) EXPECT_TRUE(Frame()->IsWindowVisible());
  }
  // The simulated key state outlasts the loop, and a held Ctrl would alter later key handling.
  platform::clock::SetKeyDown(VK_CONTROL, false);
}

// The installation kind comes from the machine's read-only settings; with kind 1 the start-up layout (no document)
// already takes the Download item out of the menu the frame is created with.
TEST_F(MainFrameTest, WithInstallationKind1TheDownloadItemIsGoneFromTheStartMenu) {
  EXPECT_NE(Frame()->GetMenu()->GetMenuState(ID_DOWNLOAD_UTILITIES, MF_BYCOMMAND), static_cast<UINT>(-1));
  ::setenv("KELVO_MACHINE_CONFIG_DIR", m_dir.Path().c_str(), 1);
  // Written before the restart, since start-up reads the kind; the variable that points to this
  // folder is needed only while Restart runs.
  kelvo::testing::WriteFileBytes(m_dir.File("machine.ini"), "[Software\\\\Velmora\\\\Orvantine]\nInstallation=i:1\n");
  Restart();
  ::unsetenv("KELVO_MACHINE_CONFIG_DIR");
  EXPECT_EQ(g_nInstallationKind, 1);
  ASSERT_NE(Frame()->GetMenu(), nullptr);
  EXPECT_EQ(Frame()->GetMenu()->GetMenuState(ID_DOWNLOAD_UTILITIES, MF_BYCOMMAND), static_cast<UINT>(-1));
  // Another item is still there, so one entry was removed and the menu was not simply left empty.
  EXPECT_NE(Frame()->GetMenu()->GetMenuState(32926u, MF_BYCOMMAND), static_cast<UINT>(-1));
  // The global outlives this test, so kind 1 must not carry over to the next one.
  g_nInstallationKind = 0;
}

}  // namespace
