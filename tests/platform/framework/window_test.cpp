// Windows and the queue: timers on the injected clock, paint and erase order, focus and capture, injected input
// and accelerators, the clipboard, menus, the splitter's shared scroll bars and the control bars.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/controls.h"
#include "platform/framework/docview.h"
#include "platform/framework/menu.h"
#include "platform/framework/wait_cursor.h"
#include "platform/memory/global_memory.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

// One log for all window classes below that record, so its order shows the order of calls across
// windows. Tests clear it just before the step they check.
std::vector<std::string> g_events;
// The time the windows see, in milliseconds. The tick source reads it at each call, so a test
// moves time on by adding to it, and time stands still otherwise.
DWORD g_now = 1000;

// Writes a line for each message it maps. Handlers that name a window use its control id, which is
// 7 for the fixture's child and 0 for its top window.
class Probe : public CWnd {
 public:
  void OnTimer(UINT_PTR id) { g_events.push_back("timer " + std::to_string(id)); }
  void OnSize(UINT, int cx, int cy) { g_events.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
  // The update rectangle has to be read before CPaintDC is built, because its constructor sends
  // the erase and takes over the update area. The three possible lines therefore come as paint,
  // erase, paint dc.
  void OnPaint() {
    CRect before;
    GetUpdateRect(&before);
    g_events.push_back("paint " + std::to_string(before.Width()) + "x" + std::to_string(before.Height()));
    CPaintDC dc(this);
    g_events.push_back("paint dc");
  }
  // TRUE reports the background as done. The base is not called, so a Probe keeps its old pixels.
  BOOL OnEraseBkgnd(CDC*) {
    g_events.push_back("erase");
    return TRUE;
  }
  void OnLButtonDown(UINT flags, CPoint p) {
    g_events.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y) + ((flags & MK_SHIFT) ? " shift" : ""));
  }
  void OnMouseMove(UINT, CPoint p) { g_events.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  void OnKeyDown(UINT ch, UINT, UINT) { g_events.push_back("key " + std::to_string(ch)); }
  void OnChar(UINT ch, UINT, UINT) { g_events.push_back(std::string("char ") + static_cast<char>(ch)); }
  void OnSetFocus(CWnd*) { g_events.push_back("setfocus " + std::to_string(GetDlgCtrlID())); }
  void OnKillFocus(CWnd*) { g_events.push_back("killfocus " + std::to_string(GetDlgCtrlID())); }
  void OnCaptureChanged(CWnd*) { g_events.push_back("capturechanged " + std::to_string(GetDlgCtrlID())); }
  void OnAccelCmd() { g_events.push_back("accel"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Probe, CWnd)
  ON_WM_TIMER()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_CAPTURECHANGED()
  ON_COMMAND(40100, &Probe::OnAccelCmd)
END_MESSAGE_MAP()

class WindowTest : public ::testing::Test {
 protected:
  // The top window covers 200 by 150 at (100, 100), and the child 50 by 30 at (10, 20) inside it.
  // The child's corner is thus at (110, 120) on the screen, which the mouse tests rely on.
  void SetUp() override {
    g_events.clear();
    g_now = 1000;
    platform::clock::SetTickSource([] { return g_now; });
    ASSERT_TRUE(m_top.Create("Probe", "top", WS_OVERLAPPEDWINDOW, CRect(100, 100, 300, 250), nullptr, 0));
    ASSERT_TRUE(m_child.Create("Probe", "child", WS_CHILD | WS_VISIBLE, CRect(10, 20, 60, 50), &m_top, 7));
    m_top.ShowWindow(SW_SHOW);
    // Delivers what creating and showing left in the queue, so the clear that follows gives every
    // test an empty log and an empty queue.
    Pump();
    g_events.clear();
  }
  // Destroying the top window takes the child along. The clock goes back to its default source,
  // and the keys are released because some tests leave Shift or Ctrl held down.
  void TearDown() override {
    m_top.DestroyWindow();
    platform::framework::ResetDesktopForTests();
    platform::clock::SetTickSource({});
    platform::clock::ReleaseAllKeys();
  }
  // TranslateMessage has to come before the dispatch, since it makes the character message out of
  // a key message. The cap of 1000 messages ends the loop even when some message keeps coming
  // back.
  static void Pump() {
    MSG msg;
    for (int n = 0; n < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  Probe m_top, m_child;
};

// A child window object that owns a sibling window as a member and frees itself with its window, as a view
// does with the buttons it places in its splitter.
class OwningChild : public CWnd {
 public:
  // Contained in this object's memory, but its window is created under the same parent as this
  // one, which makes the two windows siblings.
  CWnd m_sibling;
  // Runs while the object still exists, so the member's window is gone before PostNcDestroy frees
  // the memory that holds it.
  void OnDestroy() {
    m_sibling.DestroyWindow();
    CWnd::OnDestroy();
  }
  // Requires an object made with new, and no pointer to it may be used once its window is
  // destroyed.
  void PostNcDestroy() override { delete this; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwningChild, CWnd)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST_F(WindowTest, DestroyingAParentSkipsChildrenThatAnEarlierChildTookWithIt) {
  CWnd parent;
  ASSERT_TRUE(parent.Create("Probe", "parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  // The test does not delete this: destroying the parent destroys the owner's window, and
  // PostNcDestroy then frees the object and m_sibling with it.
  auto* owner = new OwningChild;
  ASSERT_TRUE(owner->Create("Probe", "owner", WS_CHILD, CRect(0, 0, 10, 10), &parent, 1));
  ASSERT_TRUE(owner->m_sibling.Create("Probe", "sibling", WS_CHILD, CRect(0, 0, 10, 10), &parent, 2));
  // The owner goes first and frees its member; the parent must not touch the freed sibling afterwards.
  EXPECT_TRUE(parent.DestroyWindow());
  EXPECT_FALSE(parent.IsWindow());
}

TEST_F(WindowTest, TimersFireOnTheInjectedClock) {
  // Set at time 1000, so it is first due at 1100. The first Pump runs at 1000 and the second at
  // 1100.
  m_top.SetTimer(1, 100);
  m_top.SetTimer(2, 0);  // period 0: every time the queue is empty
  Pump();
  // Just one line, although the period is 0: the clock does not move during Pump, so the timer is
  // not due a second time.
  EXPECT_EQ(g_events, std::vector<std::string>{"timer 2"});
  g_events.clear();
  g_now += 100;
  Pump();
  EXPECT_EQ(g_events, (std::vector<std::string>{"timer 1", "timer 2"}));
  m_top.KillTimer(1);
  m_top.KillTimer(2);
  g_events.clear();
  // Far past both periods, so a timer that outlived KillTimer would show up here.
  g_now += 500;
  Pump();
  EXPECT_TRUE(g_events.empty());
}

TEST_F(WindowTest, PumpingUntilIdleFiresEachTimerOnce) {
  CWinApp app("timers");
  m_top.SetTimer(3, 0);
  // Has to return although a timer of period 0 is set: it fires once in this call and not again at
  // the same time.
  app.PumpUntilIdle();
  EXPECT_EQ(g_events, std::vector<std::string>{"timer 3"});
  // One millisecond is enough to make the timer due again. The log is not cleared in between, so
  // two entries mean one for each call.
  g_now += 1;
  app.PumpUntilIdle();
  EXPECT_EQ(g_events.size(), 2u);
  m_top.KillTimer(3);
}

TEST_F(WindowTest, PostedZeroSizeArrivesAsZero) {
  // The packed size in lParam is 0, and the handler must get exactly that, not the window's real
  // 200 by 150.
  m_top.PostMessage(WM_SIZE, SIZE_RESTORED, 0);
  Pump();
  EXPECT_EQ(g_events, std::vector<std::string>{"size 0x0"});
  g_events.clear();
  m_top.MoveWindow(100, 100, 120, 80);
  // Read without a Pump, so MoveWindow has to send the size message itself. Only the first entry
  // is checked, which leaves room for others after it.
  EXPECT_EQ(g_events.front(), "size 120x80");
}

TEST_F(WindowTest, PaintReadsTheUpdateRectBeforeTheEraseThatTheDcSends) {
  m_top.InvalidateRect(CRect(0, 0, 30, 20), TRUE);
  Pump();
  EXPECT_EQ(g_events, (std::vector<std::string>{"paint 30x20", "erase", "paint dc"}));
  g_events.clear();
  m_top.InvalidateRect(CRect(0, 0, 10, 10), FALSE);  // no erase
  Pump();
  EXPECT_EQ(g_events, (std::vector<std::string>{"paint 10x10", "paint dc"}));
  g_events.clear();
  // With redraw off, Invalidate leads to no paint at all, not even to an erase.
  m_top.SetRedraw(FALSE);
  m_top.Invalidate();
  Pump();
  EXPECT_TRUE(g_events.empty());
  m_top.SetRedraw(TRUE);
}

// A window that keeps the default erase and paints nothing itself: what it showed stays outside the update area.
class DefaultErase : public CWnd {
 public:
  // rcPaint is the box around everything that was to be painted. It is copied so that the test can
  // look at it after the DC is gone.
  void OnPaint() {
    CPaintDC dc(this);
    m_painted = dc.m_ps.rcPaint;
  }
  CRect m_painted;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DefaultErase, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

// Rows of the client area coloured by their number, so moved pixels can be told apart.
COLORREF RowColour(int y) { return RGB(0, y, 0); }

TEST_F(WindowTest, TheDefaultEraseTouchesOnlyTheUpdateArea) {
  DefaultErase view;
  ASSERT_TRUE(view.Create("Probe", "view", WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 60), &m_top, 8));
  // Uses up the first paint, so the window has no update area when the test starts to write
  // pixels.
  Pump();
  // Pixels written straight to the surface do not invalidate the window. Any later change to them
  // comes from the scroll or from an erase.
  auto surface = view.GetSurface();
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) surface->Set(x, y, RowColour(y));
  // Scrolling down by 10 uncovers the top rows; only they are erased.
  view.ScrollWindow(0, 10);
  view.UpdateWindow();
  // The uncovered strip alone is painted; the rows that were moved count as valid.
  EXPECT_EQ(view.m_painted, CRect(0, 0, 40, 10));
  const COLORREF paper = GetSysColor(COLOR_WINDOW);
  for (int y = 0; y < 60; ++y) {
    SCOPED_TRACE(y);
    // Row 25, for example, now shows what row 15 held, while rows 0 to 9 have the erased
    // background.
    EXPECT_EQ(surface->Get(3, y), y < 10 ? paper : RowColour(y - 10));
  }
  // Two separate invalid areas are erased as two, not as the box around both; likewise by GetUpdateRect.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) surface->Set(x, y, RowColour(y));
  // Two small areas in opposite corners: the box around them is the whole 40 by 60 client area,
  // which makes erasing the box and erasing the parts easy to tell apart.
  const CRect a(0, 0, 5, 5), b(30, 50, 40, 60);
  view.InvalidateRect(&a, TRUE);
  view.InvalidateRect(&b, TRUE);
  CRect box;
  // TRUE asks for the erase at once. The rectangle returned is the box, but the pixels at (20, 30)
  // and (35, 2), inside the box and outside both areas, keep their colours.
  EXPECT_TRUE(view.GetUpdateRect(&box, TRUE));
  EXPECT_EQ(box, CRect(0, 0, 40, 60));
  EXPECT_EQ(surface->Get(2, 2), paper);
  EXPECT_EQ(surface->Get(35, 55), paper);
  EXPECT_EQ(surface->Get(20, 30), RowColour(30));
  EXPECT_EQ(surface->Get(35, 2), RowColour(2));
  // A part still to be painted moves with a scroll: rows 20..24 invalid, scrolled up by 10, are rows 10..14.
  view.ValidateRect(nullptr);
  const CRect pending(0, 20, 40, 25);
  view.InvalidateRect(&pending, FALSE);
  view.ScrollWindow(0, -10);
  EXPECT_TRUE(view.GetUpdateRect(&box, FALSE));
  // Scrolling up uncovers rows 50 to 59, and the waiting rows are now 10 to 14. The box around
  // both runs from row 10 to row 60.
  EXPECT_EQ(box, CRect(0, 10, 40, 60));  // the moved rows and the uncovered bottom
  view.UpdateWindow();
  EXPECT_EQ(view.m_painted, CRect(0, 10, 40, 60));
  // The view is local to this test while m_top lives until TearDown, so its window is closed
  // before the object goes.
  view.DestroyWindow();
}

TEST_F(WindowTest, FocusAndCaptureNotifyBothWindows) {
  m_child.SetFocus();
  m_top.SetFocus();
  // The window losing the focus hears of it before the one gaining it.
  EXPECT_EQ(g_events, (std::vector<std::string>{"setfocus 7", "killfocus 7", "setfocus 0"}));
  EXPECT_EQ(CWnd::GetFocus(), &m_top);
  g_events.clear();
  // From here until the release, mouse input goes to the child whichever window it is aimed at.
  m_child.SetCapture();
  // Input aimed at the top window goes to the capture, in its coordinates.
  platform::framework::InjectMouse(&m_top, WM_LBUTTONDOWN, CPoint(15, 25));
  Pump();
  // The point (15, 25) in the top window, less the child's corner (10, 20), is (5, 5).
  EXPECT_EQ(g_events.back(), "down 5,5");
  CWnd::ReleaseCapture();
  // Nothing is pumped in between, so ReleaseCapture tells the old holder directly.
  EXPECT_EQ(g_events.back(), "capturechanged 7");
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  platform::framework::InjectMouse(&m_child, WM_LBUTTONDOWN, CPoint(1, 2));
  platform::framework::InjectMouse(&m_child, WM_LBUTTONUP, CPoint(1, 2));
  // The held key reaches the handler as MK_SHIFT in the flags of the next click. TearDown releases
  // it.
  platform::clock::SetKeyDown(VK_SHIFT, true);
  // (150, 100) lies inside the top window and outside the child. With the capture released, the
  // coordinates stay as given.
  platform::framework::InjectMouse(&m_top, WM_LBUTTONDOWN, CPoint(150, 100));
  Pump();
  EXPECT_EQ(g_events.back(), "down 150,100 shift");
}

TEST_F(WindowTest, FindWindowLooksAtTopLevelWindowsByClassAndTitle) {
  EXPECT_EQ(FindWindow("Probe", "top"), &m_top);
  // A null title matches any title. The child has the same class, but it is not considered.
  EXPECT_EQ(FindWindow("Probe", nullptr), &m_top);
  EXPECT_EQ(FindWindow("Probe", "child"), nullptr);  // a child is no top-level window
  EXPECT_EQ(FindWindow("Other", nullptr), nullptr);
}

TEST_F(WindowTest, CentringUsesTheOwnerOrTheScreen) {
  Probe popup;
  ASSERT_TRUE(popup.Create("Probe", "popup", WS_POPUP, CRect(0, 0, 100, 50), &m_top, 0));
  // The owner measures 200 by 150, so its centre is at (200, 175). Half of the popup's 100 by 50
  // taken off gives the corner (150, 150).
  popup.CenterWindow();
  CRect r;
  popup.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(150, 150, 250, 200));  // the centre of the owner's (100, 100, 300, 250)
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), GetWorkArea().Width());
  popup.DestroyWindow();
}

TEST_F(WindowTest, SetCursorPosMovesTheMouseOverTheWindowBelow) {
  // Screen coordinates: the top window's corner, the child's offset in it, then the point (5, 6)
  // inside the child. The move is delivered to the child in its own coordinates.
  SetCursorPos(100 + 10 + 5, 100 + 20 + 6);
  Pump();
  EXPECT_EQ(g_events, std::vector<std::string>{"move 5,6"});
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(CPoint(p), CPoint(115, 126));
}

TEST_F(WindowTest, KeysTypeCharactersAndAcceleratorsComeFirst) {
  m_child.SetFocus();
  g_events.clear();
  // The key message carries the virtual key 65. Shift is not held, so the character made from it
  // is the small letter.
  platform::framework::InjectKeyPress('A');
  Pump();
  EXPECT_EQ(g_events, (std::vector<std::string>{"key 65", "char a"}));
  const ACCEL accel[] = {{FVIRTKEY | FCONTROL, 'S', 40100}};
  HACCEL table = CreateAcceleratorTable(accel, 1);
  // Room for two entries where the table has one: the result is the number copied, not the size of
  // the buffer.
  ACCEL copy[2];
  EXPECT_EQ(CopyAcceleratorTable(table, copy, 2), 1);
  EXPECT_EQ(copy[0].cmd, 40100);
  g_events.clear();
  platform::clock::SetKeyDown(VK_CONTROL, true);
  platform::framework::InjectKey('S');
  MSG msg;
  // Taken from the queue by hand because the accelerator has to see the key before
  // TranslateMessage and DispatchMessage. Pump does not offer it to a table.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  // The command reaches the handler within this call, so no Pump is needed before the check. TRUE
  // tells a message loop not to dispatch the key as well.
  EXPECT_TRUE(TranslateAccelerator(&m_child, table, &msg));
  EXPECT_EQ(g_events, std::vector<std::string>{"accel"});
  DestroyAcceleratorTable(table);
}

TEST_F(WindowTest, DestroyingAParentTakesItsChildrenAndTheirTimers) {
  const int before = platform::framework::LiveWindowCount();
  // Due 10 ms later, and the test moves the clock on by 100: a timer that survived its window
  // would fire.
  m_child.SetTimer(5, 10);
  m_child.PostMessage(WM_USER);
  m_top.DestroyWindow();
  EXPECT_FALSE(m_child.IsWindow());
  // The top window and its child.
  EXPECT_EQ(platform::framework::LiveWindowCount(), before - 2);
  // The WM_USER message posted to the child is still waiting when the window goes, and has to be
  // dropped with it.
  EXPECT_EQ(platform::framework::QueuedMessageCount(), 0u);
  g_now += 100;
  Pump();
  EXPECT_TRUE(g_events.empty());
}

TEST_F(WindowTest, ClipboardHoldsTextAndPrivateFormats) {
  // Counted before anything is copied, so the comparison after EmptyClipboard shows whether every
  // block was given back.
  const std::size_t blocks = platform::memory::LiveBlockCount();
  EXPECT_TRUE(platform::framework::CopyTextToClipboard(&m_top, "credits"));
  EXPECT_EQ(platform::framework::ClipboardText(), "credits");
  const UINT midi = RegisterClipboardFormat("MIDI_EDIT");
  EXPECT_GE(midi, 0xC000u);
  // The same name in other letters gives the same number, as two programs registering one format
  // need.
  EXPECT_EQ(RegisterClipboardFormat("midi_edit"), midi);
  // Opening does not empty the clipboard: the text copied above is still there, which is why two
  // formats are counted further down.
  ASSERT_TRUE(OpenClipboard(m_top.m_hWnd));
  EXPECT_FALSE(OpenClipboard(m_child.m_hWnd));  // one owner at a time
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  // From here the block belongs to the clipboard. The test must not free it; EmptyClipboard does.
  EXPECT_EQ(SetClipboardData(midi, h), h);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(midi));
  EXPECT_EQ(CountClipboardFormats(), 2);
  EXPECT_EQ(GetClipboardData(midi), h);
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_FALSE(IsClipboardFormatAvailable(midi));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::memory::LiveBlockCount(), blocks);  // emptying freed what the clipboard held
  EXPECT_EQ(GetClipboardData(CF_TEXT), 0u);  // closed
  // A block of bytes replaces what was there; a busy clipboard refuses it.
  ASSERT_TRUE(platform::framework::CopyTextToClipboard(&m_top, "old"));
  // The length is passed because the data holds zero bytes, at which a C string would end. The
  // expected string is built with its length for the same reason.
  EXPECT_TRUE(platform::framework::CopyBytesToClipboard(&m_top, CF_DIB, "\x28\0\0\0", 4));
  EXPECT_EQ(platform::framework::ClipboardBytes(CF_DIB), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(platform::framework::ClipboardText(), "");
  ASSERT_TRUE(OpenClipboard(m_child.m_hWnd));
  // The child's window has the clipboard open, so the copy fails and changes nothing: the four
  // bytes from before are still read afterwards.
  EXPECT_FALSE(platform::framework::CopyBytesToClipboard(&m_top, CF_DIB, "x", 1));
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(platform::framework::ClipboardBytes(CF_DIB).size(), 4u);
  // Empties the clipboard at the end, so that no block stays held after this test.
  ASSERT_TRUE(OpenClipboard(m_top.m_hWnd));
  EXPECT_TRUE(EmptyClipboard());
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(WindowTest, MenusLoadFromTextAndTakeTheirStateFromUpdateHandlers) {
  CMenu menu;
  std::string error;
  // In the raw string \t is a backslash and a letter, which the menu loader has to interpret
  // itself. Each POPUP becomes an item of the bar, and its lines up to END become the submenu.
  ASSERT_TRUE(menu.LoadMenuText(R"(POPUP "&File"
  MENUITEM "&Accel\tCtrl+S" 40100
  MENUITEM SEPARATOR
  MENUITEM "&Nothing" 40101 CHECKED
END
POPUP "&Help"
  MENUITEM "&About" 57664
END
)", &error)) << error;
  ASSERT_EQ(menu.GetMenuItemCount(), 2);
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetMenuItemCount(), 3);
  // Position 1 is the separator, which has id 0. A popup has no command id either, but gives -1,
  // so the two can be told apart.
  EXPECT_EQ(file->GetMenuItemID(1), 0u);
  EXPECT_EQ(menu.GetMenuItemID(0), static_cast<UINT>(-1));
  // Takes the state of each item from the command map of the window given. Probe handles 40100 and
  // not 40101, so only the first stays enabled.
  file->UpdateItems(&m_top);
  EXPECT_EQ(file->GetMenuState(40100, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(file->GetMenuState(40101, MF_BYCOMMAND) & MF_GRAYED, 0u);  // no handler: disabled
  // Called on the bar, although the item is in the File popup: a search by command goes down into
  // submenus.
  EXPECT_TRUE(menu.RemoveMenu(40101, MF_BYCOMMAND));
  EXPECT_EQ(file->GetMenuItemCount(), 2);
  m_top.SetMenu(&menu);
  EXPECT_EQ(OpenMenuOfWindow(&m_top, 0), file);
  EXPECT_EQ(OpenMenuOfWindow(&m_top, 5), nullptr);
  // The menu is local and the window outlives it, so the window has to let go of it first.
  m_top.SetMenu(nullptr);
  CMenu broken;
  // The first popup is not closed, so loading fails and the error text says why.
  EXPECT_FALSE(broken.LoadMenuText("POPUP \"x\"\nMENUITEM \"y\" 1\n", &error));
  EXPECT_NE(error.find("without END"), std::string::npos);

  kelvo::testing::ScriptedUiAgent agent;
  platform::ui::Answer pick;
  pick.result = 40100;
  // Showing a popup menu asks the agent, which is scripted to choose 40100.
  agent.Expect("PopupMenu", "", pick);
  // Without TPM_RETURNCMD the choice is posted to the window as a command. The log is therefore
  // cleared after the call, and the handler runs in Pump.
  EXPECT_TRUE(file->TrackPopupMenu(TPM_LEFTBUTTON, 0, 0, &m_top));
  g_events.clear();
  Pump();
  EXPECT_EQ(g_events, std::vector<std::string>{"accel"});
}

TEST_F(WindowTest, ASystemMenuGoesWithItsWindow) {
  Probe popup;
  ASSERT_TRUE(popup.Create("Probe", "popup", WS_POPUP | WS_SYSMENU, CRect(0, 0, 100, 50), nullptr, 0));
  CMenu* menu = popup.GetSystemMenu(FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(popup.GetSystemMenu(FALSE), menu);  // one per window
  // Changes the window's own menu: the next GetSystemMenu returns it with the entry still missing.
  menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
  EXPECT_EQ(popup.GetSystemMenu(FALSE)->GetMenuItemCount(), 6);
  EXPECT_EQ(platform::framework::SystemMenusHeld(), 1u);
  // Frees the system menu too, so the pointer in menu must not be used from here on.
  popup.DestroyWindow();
  EXPECT_EQ(platform::framework::SystemMenusHeld(), 0u);
  EXPECT_EQ(popup.GetSystemMenu(FALSE), nullptr);
}

TEST_F(WindowTest, CaretShowsWhenEveryHideIsMatched) {
  m_child.CreateSolidCaret(1, 14);
  EXPECT_FALSE(platform::framework::GetCaretState().Visible());  // a new caret starts hidden
  m_child.ShowCaret();
  EXPECT_TRUE(platform::framework::GetCaretState().Visible());
  // Hides add up. The caret is visible here, two hides then need two shows, and after the first of
  // them it is still hidden.
  m_child.HideCaret();
  m_child.HideCaret();
  m_child.ShowCaret();
  EXPECT_FALSE(platform::framework::GetCaretState().Visible());
  m_child.ShowCaret();
  CWnd::SetCaretPos(CPoint(4, 5));
  EXPECT_EQ(CWnd::GetCaretPos(), CPoint(4, 5));
  EXPECT_EQ(platform::framework::GetCaretState().size, CSize(1, 14));
  m_top.ShowCaret();  // not the owner: no effect
  // The caret goes with the window that owns it.
  m_child.DestroyWindow();
  EXPECT_EQ(platform::framework::GetCaretState().owner, nullptr);
}

TEST_F(WindowTest, WaitCursorNests) {
  const HCURSOR arrow = LoadStandardCursor(IDC_ARROW);
  SetCursor(arrow);
  {
    CWaitCursor outer;
    EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
    {
      // The inner object raises the level to 2. Its end lowers it again but leaves the wait
      // cursor, because the outer one is still alive.
      CWaitCursor inner;
      EXPECT_EQ(platform::framework::WaitCursorLevel(), 2);
    }
    EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
    // Other code may set a cursor while the wait lasts; Restore brings the wait cursor back
    // without changing the level.
    SetCursor(arrow);
    outer.Restore();
    EXPECT_EQ(CursorId(GetCursor()), IDC_WAIT);
  }
  EXPECT_EQ(platform::framework::WaitCursorLevel(), 0);
  // The end of the outermost object puts back the cursor that was set before it was built.
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(LoadCursor(65000), nullptr);  // no such cursor resource
}

// -- Frames with a splitter and bars ------------------------------------------------------------------------------

class PaneDoc : public CDocument {
  // The document template makes the document, the frame and the view from their runtime classes,
  // so all three need the dynamic-creation macros.
  DECLARE_DYNCREATE(PaneDoc)
};
IMPLEMENT_DYNCREATE(PaneDoc, CDocument)

class PaneView : public CScrollView {
  DECLARE_DYNCREATE(PaneView)
 public:
  // A document of 2000 by 3000, with pages of 100 and lines of 10. The page size is the distance a
  // page-down moves in the split test.
  void OnInitialUpdate() override { SetScrollSizes(MM_TEXT, CSize(2000, 3000), CSize(100, 100), CSize(10, 10)); }
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(PaneView, CScrollView)

class SplitFrame : public CFrameWnd {
  DECLARE_DYNCREATE(SplitFrame)
 public:
  // 2 and 1 are the most rows and columns allowed. The splitter starts with a single pane, whose
  // view class comes from ctx.
  BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* ctx) override {
    return m_split.Create(this, 2, 1, CSize(10, 10), ctx);
  }
  // The base has to succeed first, and -1 is handed on so that creation fails as a whole. The
  // separators count as positions: button 2 is 40201, and status pane 1 is 40202.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    const UINT buttons[] = {40200, ID_SEPARATOR, 40201};
    m_tool.Create(this);
    m_tool.SetButtons(buttons, 3);
    const UINT panes[] = {ID_SEPARATOR, 40202};
    m_status.Create(this);
    m_status.SetIndicators(panes, 2);
    return 0;
  }
  void OnButton() {}
  // Called for 40200 only. 40201 has neither a command nor an update handler, and so is disabled
  // at idle.
  void OnUpdateButton(CCmdUI* ui) { ui->SetCheck(1); }
  void OnUpdatePane(CCmdUI* ui) { ui->SetText("3 of 9"); }
  CSplitterWnd m_split;
  CToolBar m_tool;
  CStatusBar m_status;
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(SplitFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(SplitFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(40200, &SplitFrame::OnButton)
  ON_UPDATE_COMMAND_UI(40200, &SplitFrame::OnUpdateButton)
  ON_UPDATE_COMMAND_UI(40202, &SplitFrame::OnUpdatePane)
END_MESSAGE_MAP()

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetRegistryKey("Velmora");
    m_app.AddDocTemplate(new CMultiDocTemplate(30400, RUNTIME_CLASS(PaneDoc), RUNTIME_CLASS(SplitFrame), RUNTIME_CLASS(PaneView)));
    // A null name makes a new document, with its frame and first view.
    m_doc = m_app.OpenDocumentFile(nullptr);
    ASSERT_NE(m_doc, nullptr);
    POSITION p = m_doc->GetFirstViewPosition();
    // The cast holds because the template above names SplitFrame as its frame class.
    m_frame = static_cast<SplitFrame*>(m_doc->GetNextView(p)->GetParentFrame());
  }
  // Documents are closed first, which takes their frames and views along while the app and the
  // desktop still exist.
  void TearDown() override {
    m_app.CloseAllDocuments(FALSE);
    m_app.ExitInstance();
    platform::framework::ResetDesktopForTests();
  }
  // Declared before m_app, so it is constructed first and destructed last, and can answer for as
  // long as the app exists.
  kelvo::testing::ScriptedUiAgent m_agent;
  CWinApp m_app{"frames"};
  CDocument* m_doc = nullptr;
  SplitFrame* m_frame = nullptr;
};

TEST_F(FrameTest, SplitPanesShareTheHorizontalBarAndScrollTogether) {
  CSplitterWnd& s = m_frame->m_split;
  EXPECT_EQ(s.GetRowCount(), 1);
  ASSERT_TRUE(s.SplitRow(200));
  EXPECT_EQ(s.GetRowCount(), 2);
  auto* top = static_cast<PaneView*>(s.GetPane(0, 0));
  auto* bottom = static_cast<PaneView*>(s.GetPane(1, 0));
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(bottom->GetDocument(), m_doc);
  // The pane made by the split gets its initial update from the framework, which is how its scroll
  // sizes are set.
  EXPECT_EQ(bottom->m_nInitialUpdates, 1);
  // Panes one above the other have one horizontal bar for their column, while each row has a
  // vertical bar of its own.
  EXPECT_EQ(top->GetScrollBarCtrl(SB_HORZ), bottom->GetScrollBarCtrl(SB_HORZ));
  EXPECT_NE(top->GetScrollBarCtrl(SB_VERT), bottom->GetScrollBarCtrl(SB_VERT));
  EXPECT_FALSE(s.SplitRow(100));  // at most two rows
  // Dragging the shared bar moves both panes, whereas the page-down on the vertical bar below
  // moves the upper pane alone.
  top->GetScrollBarCtrl(SB_HORZ)->Scroll(SB_THUMBTRACK, 300);
  EXPECT_EQ(top->GetScrollPosition().x, 300);
  EXPECT_EQ(bottom->GetScrollPosition().x, 300);
  top->GetScrollBarCtrl(SB_VERT)->Scroll(SB_PAGEDOWN);
  EXPECT_EQ(top->GetScrollPosition().y, 100);
  EXPECT_EQ(bottom->GetScrollPosition().y, 0);
  CDC dc;
  dc.CreateMeasuringDC();
  top->OnPrepareDC(&dc);
  // The origin is the scroll position negated: scrolled to (300, 100), the document's zero point
  // lies at (-300, -100) in the window.
  EXPECT_EQ(dc.GetViewportOrg(), CPoint(-300, -100));
  // Swapping the pane slots moves the views and their ids.
  s.SwapPanes(0, 0, 1, 0);
  EXPECT_EQ(s.GetPane(0, 0), bottom);
  EXPECT_EQ(bottom->GetDlgCtrlID(), static_cast<UINT>(s.IdFromRowCol(0, 0)));
  // After the swap row 1 holds the view that top points to. Deleting the row destroys that view,
  // and top must not be used afterwards.
  s.DeleteRow(1);
  EXPECT_EQ(s.GetRowCount(), 1);
  int views = 0;
  // GetNextView moves p on and sets it to null after the last view, which ends the loop.
  for (POSITION p = m_doc->GetFirstViewPosition(); p;) m_doc->GetNextView(p), ++views;
  EXPECT_EQ(views, 1);
}

TEST_F(FrameTest, BarsTakeTheirStateAtIdleAndKeepItInTheSettings) {
  // Does by hand what an idle pass does: every button and pane asks for its state through the
  // update handlers.
  m_frame->OnIdleUpdateCmdUI();
  EXPECT_NE(m_frame->m_tool.GetButtonStyle(0) & TBBS_CHECKED, 0u);
  EXPECT_NE(m_frame->m_tool.GetButtonStyle(2) & TBBS_DISABLED, 0u);  // no handler
  EXPECT_EQ(m_frame->m_status.GetPaneText(1), "3 of 9");
  EXPECT_EQ(m_frame->m_status.CommandToIndex(40202), 1);
  m_frame->ShowControlBar(&m_frame->m_tool, FALSE, FALSE);
  m_frame->SaveBarState("Test-Bars");
  // Shown again after saving, so that the loaded state has something to change: LoadBarState has
  // to hide the toolbar once more.
  m_frame->ShowControlBar(&m_frame->m_tool, TRUE, FALSE);
  EXPECT_TRUE(m_frame->m_tool.IsWindowVisible());
  m_frame->LoadBarState("Test-Bars");
  EXPECT_FALSE(m_frame->m_tool.IsWindowVisible());
  EXPECT_TRUE(m_frame->m_status.IsWindowVisible());
  CCmdUI ui;
  ui.m_nID = AFX_IDW_TOOLBAR;
  // The toolbar's own id works as a command that the frame handles. Its check mark follows the
  // bar's visibility, here 0 because the bar is hidden, and sending the command turns the bar on
  // again.
  ui.DoUpdate(m_frame, TRUE);
  EXPECT_EQ(ui.m_nCheck, 0);
  m_frame->SendMessage(WM_COMMAND, AFX_IDW_TOOLBAR, 0);
  EXPECT_TRUE(m_frame->m_tool.IsWindowVisible());
}

// -- Owner-drawn controls and control colours ---------------------------------------------------------------------

// An owner-drawn combo box that measures its items 20 high and paints each in the colour its item data holds.
class SwatchCombo : public CComboBox {
 public:
  // itemID is unsigned, and the cast makes the value for the selection field readable as -1.
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override {
    g_events.push_back("measure " + std::to_string(static_cast<int>(mis->itemID)));
    mis->itemHeight = 20;
  }
  // Stores a copy, because the structure belongs to the caller. The label is written in the top
  // left corner, and the tests read pixels away from it.
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    m_drawn.push_back(*dis);
    dis->hDC->FillSolidRect(dis->rcItem, static_cast<COLORREF>(dis->itemData));
    dis->hDC->TextOut(dis->rcItem.left, dis->rcItem.top, dis->itemID == 501 ? "Red" : "Blue");
  }
  std::vector<DRAWITEMSTRUCT> m_drawn;
};

class SwatchList : public CListBox {
 public:
  // Records the request and paints nothing, since the list part of the test checks only rectangles
  // and states.
  void DrawItem(LPDRAWITEMSTRUCT dis) override { m_drawn.push_back(*dis); }
  std::vector<DRAWITEMSTRUCT> m_drawn;
};

// A parent that draws its own owner-drawn button and gives edits a white brush on a red text colour.
class OwnerParent : public CWnd {
 public:
  // Only buttons are dealt with here. Anything else goes to the base, which passes it on to the
  // control concerned.
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
    if (dis->CtlType == ODT_BUTTON) {
      g_events.push_back("parent draws " + std::to_string(id));
      return;
    }
    CWnd::OnDrawItem(id, dis);
  }
  // Edits get the member brush, whose address the caller keeps using after the return, so it has
  // to be a member and not a local. Other control types get the defaults of the base.
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
    if (type != CTLCOLOR_EDIT) return CWnd::OnCtlColor(dc, wnd, type);
    g_events.push_back("ctlcolor edit " + std::to_string(wnd->GetDlgCtrlID()));
    dc->SetTextColor(RGB(255, 0, 0));
    return &m_white;
  }
  CBrush m_white{RGB(255, 255, 255)};
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwnerParent, CWnd)
ON_WM_DRAWITEM()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST_F(WindowTest, OwnerDrawnItemsReachTheirControlOrTheParentThatDrawsThem) {
  Probe plain;  // maps neither message: the default passes them on to the control
  ASSERT_TRUE(plain.Create("Probe", "plain", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200), nullptr, 0));
  g_events.clear();
  SwatchCombo combo;
  ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | WS_VISIBLE, CRect(0, 0, 60, 100), &plain, 31));
  EXPECT_EQ(g_events, (std::vector<std::string>{"measure -1", "measure 0"}));  // the field, then the items
  // The height MeasureItem answered with during creation.
  EXPECT_EQ(combo.GetItemHeight(-1), 20);
  // Changes the selection field alone, so that its 16 rows differ from the measured 20 and the
  // drawn rectangle shows which was used.
  combo.SetItemHeight(-1, 16);
  // AddString returns the index of the new item, which SetItemData needs at once. The colour
  // stored there is what DrawItem fills with.
  for (COLORREF c : {RGB(255, 0, 0), RGB(0, 0, 255)}) combo.SetItemData(combo.AddString(""), c);
  combo.SetCurSel(1);
  combo.Invalidate();
  combo.UpdateWindow();
  // The list is closed, so only the selection field is drawn, with the selected item 1 and the
  // flag that marks it as the field.
  ASSERT_EQ(combo.m_drawn.size(), 1u);
  const DRAWITEMSTRUCT& field = combo.m_drawn[0];
  EXPECT_EQ(field.CtlType, ODT_COMBOBOX);
  EXPECT_EQ(field.CtlID, 31u);
  EXPECT_EQ(field.itemID, 1u);
  EXPECT_NE(field.itemState & ODS_COMBOBOXEDIT, 0u);
  EXPECT_EQ(field.rcItem, CRect(0, 0, 60, 16));
  EXPECT_EQ(field.hwndItem, combo.m_hWnd);
  EXPECT_EQ(combo.GetSurface()->Get(30, 8), RGB(0, 0, 255));
  // Row 17 is below the field of 16 rows, so the item's colour must not reach it.
  EXPECT_NE(combo.GetSurface()->Get(30, 17), RGB(0, 0, 255));
  // A list draws every item that fits, one fixed height each, the selected one so marked.
  SwatchList list;
  ASSERT_TRUE(list.Create(LBS_OWNERDRAWFIXED | WS_VISIBLE, CRect(0, 0, 50, 40), &plain, 32));
  for (int i = 0; i < 4; ++i) list.AddString("");
  list.SetCurSel(2);
  list.Invalidate();
  list.UpdateWindow();
  ASSERT_EQ(list.m_drawn.size(), 3u);  // 16, 16 and the third from 32 to 48 in 40 rows
  // The rectangle keeps its full height of 16, although the window ends at row 40. A fourth item
  // would start at 48 and is not asked for.
  EXPECT_EQ(list.m_drawn[2].rcItem, CRect(0, 32, 50, 48));
  EXPECT_EQ(list.m_drawn[2].itemState & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(list.m_drawn[0].itemState & ODS_SELECTED, 0u);
  // A parent that maps WM_DRAWITEM draws its button itself; menu items are never passed to a control.
  OwnerParent owner;
  ASSERT_TRUE(owner.Create("Probe", "owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  CButton button;
  ASSERT_TRUE(button.Create("", BS_OWNERDRAW | WS_VISIBLE, CRect(0, 0, 30, 20), &owner, 33));
  g_events.clear();
  button.Invalidate();
  button.UpdateWindow();
  EXPECT_EQ(g_events, std::vector<std::string>{"parent draws 33"});
  DRAWITEMSTRUCT menuItem;
  menuItem.CtlType = ODT_MENU;
  // Names the combo box on purpose: the type is menu, so the item must not be passed on even
  // though the handle is a real control's.
  menuItem.hwndItem = combo.m_hWnd;
  plain.SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&menuItem));
  EXPECT_EQ(combo.m_drawn.size(), 1u);
  owner.DestroyWindow();
  plain.DestroyWindow();
}

// An owner of owner-drawn menu items: each item is 64 wide and 12 high, drawn as a bar in the colour of its data.
class MenuOwner : public CWnd {
 public:
  // Answers for owner-drawn items only; an ordinary text item is not asked about.
  void OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
    mis->itemWidth = 64;
    mis->itemHeight = 12;
  }
  void OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
    m_drawn.push_back(*dis);
    dis->hDC->FillSolidRect(dis->rcItem, static_cast<COLORREF>(dis->itemData));
    dis->hDC->TextOut(dis->rcItem.left, dis->rcItem.top, dis->itemID == 501 ? "Red" : "Blue");
  }
  // Does nothing, but its entry in the map gives the commands 501 to 503 a handler.
  void OnVoice(UINT) {}
  // Runs when the menu is about to be shown. Only 503 gets the check mark, which then appears in
  // the state passed to OnDrawItem.
  void OnUpdateVoice(CCmdUI* ui) { ui->SetCheck(ui->m_nID == 503); }
  std::vector<DRAWITEMSTRUCT> m_drawn;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuOwner, CWnd)
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
ON_COMMAND_RANGE(501, 503, &MenuOwner::OnVoice)
ON_UPDATE_COMMAND_UI_RANGE(501, 503, &MenuOwner::OnUpdateVoice)
END_MESSAGE_MAP()

TEST_F(WindowTest, OwnerDrawnMenuItemsAreMeasuredAndDrawnByTheOwnerWhenShown) {
  MenuOwner owner;
  ASSERT_TRUE(owner.Create("Probe", "owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  CMenu menu;
  menu.CreatePopupMenu();
  // The text argument of an owner-drawn item is its data (here a colour), never read as characters.
  menu.AppendMenu(MF_OWNERDRAW, 501, reinterpret_cast<const char*>(static_cast<DWORD_PTR>(RGB(255, 0, 0))));
  // An ordinary item between two owner-drawn ones shows that the owner is asked to draw just the
  // other two.
  menu.AppendMenu(MF_STRING, 502, "Plain");
  menu.AppendMenu(MF_OWNERDRAW, 503, reinterpret_cast<const char*>(static_cast<DWORD_PTR>(RGB(0, 0, 255))));
  EXPECT_EQ(menu.GetItemData(503, MF_BYCOMMAND), RGB(0, 0, 255));
  kelvo::testing::ScriptedUiAgent agent;
  platform::ui::Answer pick;
  pick.result = 503;
  agent.Expect("PopupMenu", "", pick);
  // With TPM_RETURNCMD the chosen id is the return value, here the 503 the agent was told to pick.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 503);
  ASSERT_EQ(owner.m_drawn.size(), 2u);
  EXPECT_EQ(owner.m_drawn[0].CtlType, ODT_MENU);
  EXPECT_EQ(owner.m_drawn[1].itemID, 503u);
  EXPECT_EQ(owner.m_drawn[1].itemState & ODS_CHECKED, ODS_CHECKED);
  // The second owner-drawn item starts at row 12, directly under the first: the text item between
  // them takes no room in this picture.
  EXPECT_EQ(owner.m_drawn[1].rcItem, CRect(0, 12, 64, 24));
  // The agent names owner-drawn items by the texts their owner drew.
  ASSERT_EQ(agent.Asked().size(), 1u);
  EXPECT_EQ(agent.Asked()[0].fields.at("item0"), "501 Red");
  EXPECT_EQ(agent.Asked()[0].fields.at("item1"), "502 Plain");
  EXPECT_EQ(agent.Asked()[0].fields.at("item2"), "503 Blue");
  const auto picture = menu.DrawOwnerDrawnItems(&owner);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Width(), 64);
  // Two owner-drawn items of 12 rows each. Column 60 is read to stay clear of the labels, in row
  // 10 for the first bar and row 22 for the second.
  EXPECT_EQ(picture->Height(), 24);
  EXPECT_EQ(picture->Get(60, 10), RGB(255, 0, 0));
  EXPECT_EQ(picture->Get(60, 22), RGB(0, 0, 255));
  owner.DestroyWindow();
}

TEST_F(WindowTest, ControlsPaintTheirBackgroundWithTheBrushTheirParentGives) {
  OwnerParent owner;
  ASSERT_TRUE(owner.Create("Probe", "owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(0, 0, 40, 20), &owner, 41));
  CStatic label;
  ASSERT_TRUE(label.Create("x", WS_VISIBLE, CRect(0, 30, 40, 50), &owner, 42));
  // Fills both controls with green, which neither brush uses, so a background pixel of another
  // colour must come from the repaint.
  for (CWnd* w : {static_cast<CWnd*>(&edit), static_cast<CWnd*>(&label)}) w->GetSurface()->Fill(RGB(0, 255, 0));
  g_events.clear();
  edit.Invalidate();
  edit.UpdateWindow();
  label.Invalidate();
  label.UpdateWindow();
  // Only the edit is answered by the owner itself. The label's request goes through the base and
  // leaves no line.
  EXPECT_EQ(g_events, std::vector<std::string>{"ctlcolor edit 41"});
  EXPECT_EQ(edit.GetSurface()->Get(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(label.GetSurface()->Get(5, 5), GetSysColor(COLOR_3DFACE));  // the default for statics
  // The default answer also sets the DC's colours.
  CDC dc;
  dc.CreateMeasuringDC();
  // A colour that is not the default one, so the check below shows that the call changed it.
  dc.SetTextColor(RGB(1, 2, 3));
  EXPECT_EQ(label.SendCtlColor(&dc, CTLCOLOR_STATIC), GetSysColorBrush(COLOR_3DFACE));
  EXPECT_EQ(dc.GetTextColor(), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(dc.GetBkColor(), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(edit.SendCtlColor(&dc, CTLCOLOR_EDIT), &owner.m_white);
  EXPECT_EQ(dc.GetTextColor(), RGB(255, 0, 0));
  owner.DestroyWindow();
}

// -- Creation that fails ------------------------------------------------------------------------------------------
// A frame or view refusing WM_CREATE is destroyed and deletes itself in PostNcDestroy; the caller must not free it
// again. Objects that never made a window are freed by the caller. Each object counts its destructions.

int g_frameDeletes = 0, g_viewDeletes = 0;

// Refuses its window in OnCreate and counts its destructor calls, so a view freed twice or not at
// all shows in g_viewDeletes.
class RefusingView : public CView {
  DECLARE_DYNCREATE(RefusingView)
 public:
  ~RefusingView() override { ++g_viewDeletes; }
  void OnDraw(CDC*) override {}
  int OnCreate(LPCREATESTRUCT) { return -1; }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RefusingView, CView)
BEGIN_MESSAGE_MAP(RefusingView, CView)
ON_WM_CREATE()
END_MESSAGE_MAP()

class CountedFrame : public CFrameWnd {
 public:
  // kRefuseCreate lets the window be made and then fails in WM_CREATE, so the frame deletes
  // itself. kNoWindow stops in PreCreateWindow before there is a window, so the caller has to free
  // the object.
  enum class Fail { kNone, kRefuseCreate, kNoWindow };
  explicit CountedFrame(Fail fail) : m_fail(fail) {}
  ~CountedFrame() override { ++g_frameDeletes; }
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    return m_fail == Fail::kNoWindow ? FALSE : CFrameWnd::PreCreateWindow(cs);
  }
  int OnCreate(LPCREATESTRUCT cs) { return m_fail == Fail::kRefuseCreate ? -1 : CFrameWnd::OnCreate(cs); }
  Fail m_fail;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CountedFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

class CreationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { g_frameDeletes = g_viewDeletes = 0; }
  void TearDown() override { platform::framework::ResetDesktopForTests(); }
};

TEST_F(CreationFailureTest, AFrameIsFreedExactlyOnceWhateverStepFails) {
  for (auto fail : {CountedFrame::Fail::kRefuseCreate, CountedFrame::Fail::kNoWindow}) {
    SCOPED_TRACE(static_cast<int>(fail));
    g_frameDeletes = 0;
    auto* frame = new CountedFrame(fail);
    // The frame is gone after this call in either case, so the pointer must not be used again.
    EXPECT_FALSE(frame->LoadFrame(30400, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    EXPECT_EQ(g_frameDeletes, 1);
    // This answer is what tells the two cases apart: true if a window existed and the object has
    // already deleted itself, false if freeing it is still up to the caller.
    EXPECT_EQ(fail == CountedFrame::Fail::kRefuseCreate, CWnd::LastCreateMadeWindow());
  }
  g_frameDeletes = 0;
  auto* frame = new CountedFrame(CountedFrame::Fail::kNone);
  ASSERT_TRUE(frame->LoadFrame(30400, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
  EXPECT_EQ(g_frameDeletes, 0);
  // A frame that was created deletes itself with its window, so here too the test calls no delete.
  frame->DestroyWindow();
  EXPECT_EQ(g_frameDeletes, 1);
}

TEST_F(CreationFailureTest, AViewRefusingCreationInAFrameOrASplitterIsFreedOnce) {
  CCreateContext ctx;
  ctx.m_pNewViewClass = RUNTIME_CLASS(RefusingView);
  // The frame's client creation fails with its view: both go, each once.
  auto* frame = new CountedFrame(CountedFrame::Fail::kNone);
  // The frame itself agrees to be created; the context makes it create a view, and that view
  // refuses. The failure travels up through the frame's OnCreate.
  EXPECT_FALSE(frame->LoadFrame(30400, WS_OVERLAPPEDWINDOW, nullptr, &ctx));
  EXPECT_EQ(g_viewDeletes, 1);
  EXPECT_EQ(g_frameDeletes, 1);
  // A splitter pane that refuses creation leaves the pane empty.
  frame = new CountedFrame(CountedFrame::Fail::kNone);
  // A null context creates no view, so this frame succeeds and can hold the splitter.
  ASSERT_TRUE(frame->LoadFrame(30400, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
  CSplitterWnd split;
  ASSERT_TRUE(split.CreateStatic(frame, 1, 2));
  EXPECT_FALSE(split.CreateView(0, 1, RUNTIME_CLASS(RefusingView), CSize(50, 50), &ctx));
  // The counts go on from the first part: one view from the frame and one from the pane. The
  // splitter must not free the refused view a second time.
  EXPECT_EQ(g_viewDeletes, 2);
  EXPECT_EQ(split.GetPane(0, 1), nullptr);
  frame->DestroyWindow();
  EXPECT_EQ(g_frameDeletes, 2);
}

}  // namespace
