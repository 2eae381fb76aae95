// Notifications and colours reflected to the control that sent them, sibling relations, fonts, scroll-bar arrows
// and the system version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/controls.h"

namespace {

// Handlers of the parent and of the control append to this one list, so the order of its strings
// is the order in which the handlers ran. SetUp empties it before each test.
std::vector<std::string> g_seen;

class Parent : public CWnd {
 public:
  void OnSelEndOk() { g_seen.push_back("parent selendok"); }
  void OnCloseUp() { g_seen.push_back("parent closeup"); }
  void OnKillFocus() { g_seen.push_back("parent killfocus"); }
  void OnSelChange() { g_seen.push_back("parent selchange"); }
  void OnHScroll(UINT, UINT pos, CScrollBar*) {
    if (m_hScrollPos) *m_hScrollPos = static_cast<int>(pos);
  }
  // Keeps the pointer, not the value: the int has to outlive every scroll notification that
  // follows. Until a sink is set, OnHScroll drops the position.
  void SetHScrollSink(int* pos) { m_hScrollPos = pos; }
  int* m_hScrollPos = nullptr;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Parent, CWnd)
ON_CBN_SELENDOK(5, &Parent::OnSelEndOk)
ON_CBN_CLOSEUP(5, &Parent::OnCloseUp)
ON_CBN_KILLFOCUS(5, &Parent::OnKillFocus)
ON_CBN_SELCHANGE(5, &Parent::OnSelChange)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

// Handles the close-up itself, lets the confirmation through when told to, and gives its own brush.
class OwnColours : public CComboBox {
 public:
  // TRUE ends the routing here, so "parent closeup" is not recorded even though the parent maps
  // that notification for id 5.
  BOOL OnCloseUp() {
    g_seen.push_back("control closeup");
    return TRUE;
  }
  // The answer comes from m_keep, so one control can show both routes: TRUE keeps the
  // notification, FALSE lets the parent have it as well.
  BOOL OnSelEndOk() {
    g_seen.push_back("control selendok");
    return m_keep;
  }
  // A null answer means the control has no colours of its own, and SendCtlColor then falls back to
  // the list defaults. The text colour is set only together with a brush, so the DC is left alone
  // in the null case.
  HBRUSH CtlColor(CDC* dc, UINT) {
    if (!m_brush.IsValid()) return nullptr;
    dc->SetTextColor(RGB(1, 2, 3));
    return &m_brush;
  }
  BOOL m_keep = FALSE;
  CBrush m_brush;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(OwnColours, CComboBox)
ON_CONTROL_REFLECT_EX(CBN_CLOSEUP, &OwnColours::OnCloseUp)
ON_CONTROL_REFLECT_EX(CBN_SELENDOK, &OwnColours::OnSelEndOk)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ReflectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    ASSERT_TRUE(parent.Create("Parent", "p", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 200), nullptr, 0));
  }
  // Controls local to a test body are destructed before this runs, while the parent's window still
  // exists.
  void TearDown() override {
    parent.DestroyWindow();
    platform::framework::ResetDesktopForTests();
  }
  Parent parent;
};

TEST_F(ReflectionTest, TheControlSeesItsNotificationFirstAndWhatItHandlesGoesNoFurther) {
  OwnColours combo;
  ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(0, 0, 80, 100), &parent, 5));
  combo.AddString("a");
  combo.AddString("b");
  combo.m_keep = TRUE;
  // OwnColours reflects no selection change, so that one goes straight to the parent. The other
  // two stop in the control, which gives one parent line followed by two control lines.
  combo.ChooseFromList(1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"parent selchange", "control selendok", "control closeup"}));
  EXPECT_FALSE(combo.GetDroppedState());
  g_seen.clear();
  combo.ShowDropDown(FALSE);  // already closed: nothing
  EXPECT_TRUE(g_seen.empty());
  // A handler answering FALSE passes the notification on; a plain combo box reflects nothing.
  combo.m_keep = FALSE;
  // Builds the message by hand: id 5 in the low word, the notification code in the high word, the
  // control's handle in lParam. It is sent to the parent, yet the control is asked first, because
  // reflection starts where the parent receives the command.
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(5, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo.m_hWnd));
  EXPECT_EQ(g_seen, (std::vector<std::string>{"control selendok", "parent selendok"}));
  g_seen.clear();
  CComboBox plain;
  ASSERT_TRUE(plain.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(0, 0, 80, 100), &parent, 6));
  plain.ShowDropDown(TRUE);
  plain.ShowDropDown(FALSE);
  EXPECT_TRUE(g_seen.empty());  // the parent maps nothing for id 6
  // A combo box losing the focus tells its parent.
  combo.SetFocus();
  // Takes the focus away from combo, whose id 5 has a kill-focus entry in the parent's map. The
  // gain of the focus by plain records nothing.
  plain.SetFocus();
  EXPECT_EQ(g_seen, std::vector<std::string>{"parent killfocus"});
}

TEST_F(ReflectionTest, AControlsOwnBrushWinsOverTheParentsColours) {
  OwnColours combo;
  ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | WS_VISIBLE, CRect(0, 0, 40, 30), &parent, 5));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  // Without its own brush the control gets the framework's colours of a list.
  EXPECT_EQ(combo.SendCtlColor(&dc, CTLCOLOR_LISTBOX), GetSysColorBrush(COLOR_WINDOW));
  combo.m_brush.CreateSolidBrush(RGB(0, 200, 0));
  // A brush handle is compared as the address of the CBrush, so this shows that the control's own
  // member came back and not an equal copy.
  EXPECT_EQ(combo.SendCtlColor(&dc, CTLCOLOR_LISTBOX), &combo.m_brush);
  EXPECT_EQ(dc.GetTextColor(), RGB(1, 2, 3));
  combo.Invalidate();
  combo.UpdateWindow();
  EXPECT_EQ(combo.GetSurface()->Get(20, 10), RGB(0, 200, 0));
}

TEST_F(ReflectionTest, SiblingsFontsScrollArrowsAndTheVersion) {
  CStatic a, b, c;
  ASSERT_TRUE(a.Create("a", WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 1));
  ASSERT_TRUE(b.Create("b", WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 2));
  ASSERT_TRUE(c.Create("c", WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 3));
  // Sibling order follows creation order here: a, b, c. The equal rectangles play no part in it.
  EXPECT_EQ(c.GetWindow(GW_HWNDFIRST), &a);
  EXPECT_EQ(a.GetWindow(GW_HWNDLAST), &c);
  EXPECT_EQ(b.GetWindow(GW_HWNDNEXT), &c);
  EXPECT_EQ(c.GetWindow(GW_HWNDNEXT), nullptr);
  EXPECT_EQ(b.GetWindow(GW_HWNDPREV), &a);
  EXPECT_EQ(a.GetWindow(GW_HWNDPREV), nullptr);
  EXPECT_EQ(parent.GetWindow(GW_CHILD), &a);
  CFont font;
  font.CreatePointFont(90, "Arial");
  EXPECT_EQ(b.GetFont(), nullptr);
  b.SetFont(&font);
  EXPECT_EQ(b.GetFont(), &font);
  CScrollBar bar;
  ASSERT_TRUE(bar.Create(SBS_HORZ | WS_VISIBLE, CRect(0, 0, 100, 16), &parent, 9));
  EXPECT_EQ(bar.GetArrows(), ESB_ENABLE_BOTH);
  bar.EnableScrollBar(ESB_DISABLE_BOTH);
  EXPECT_EQ(bar.GetArrows(), ESB_DISABLE_BOTH);
  // -1 lies outside the range 0 to 10, so it can only remain if no scroll notification reached the
  // parent.
  int pos = -1;
  bar.SetScrollRange(0, 10);
  parent.SetHScrollSink(&pos);
  bar.Scroll(SB_THUMBPOSITION, 5);
  EXPECT_EQ(pos, -1);  // a disabled bar takes no action
  bar.EnableScrollBar(ESB_ENABLE_BOTH);
  bar.Scroll(SB_THUMBPOSITION, 5);
  EXPECT_EQ(pos, 5);
  parent.EnableScrollBar(SB_BOTH, ESB_DISABLE_LTUP);
  EXPECT_EQ(parent.GetScrollBarArrows(SB_VERT), ESB_DISABLE_LTUP);
  // Without a second argument both arrows are enabled again, and only for the bar named: the
  // horizontal one keeps the state that SB_BOTH gave it.
  parent.EnableScrollBar(SB_VERT);
  EXPECT_EQ(parent.GetScrollBarArrows(SB_VERT), ESB_ENABLE_BOTH);
  EXPECT_EQ(parent.GetScrollBarArrows(SB_HORZ), ESB_DISABLE_LTUP);
  // GetVersion holds the major version in the low byte of its low word.
  EXPECT_GE(LOBYTE(LOWORD(GetVersion())), 4);
}

}  // namespace
