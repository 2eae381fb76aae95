// The curve editor window on the headless desktop: strokes drawn with injected mouse input in step and linear
// mode and with Shift, the axis drags, the zoom tool, the scroll bars and the cursor of each mouse mode.
#include <gtest/gtest.h>

#include <tuple>

#include "midi/convert/curve_window.h"
#include "platform/clock/clock.h"

namespace {

using platform::framework::InjectMouse;
using Pt = std::tuple<double, int, int>;  // x, value, flags

class CurveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGrCtCurveWnd::s_nMouseMode = CGrCtCurveWnd::kDraw;
    // A plot of 200 x 100 pixels right of the value axis: one pixel per x unit and per value.
    const int sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
    w.m_curve.SetRange(0, 400, 0, 100);
    ASSERT_TRUE(w.CreateCurveWindow(
        CRect(0, 0, CGrCtCurveWnd::kValueAxisWidth + 200 + sv, 100 + CGrCtCurveWnd::kXAxisHeight + sh), nullptr, 0));
    ASSERT_EQ(w.m_rcPlot, CRect(CGrCtCurveWnd::kValueAxisWidth, 0, CGrCtCurveWnd::kValueAxisWidth + 200, 100));
    w.SetView(0, 200, 0, 100);
    Pump();
  }
  void TearDown() override {
    w.DestroyWindow();
    platform::framework::ResetDesktopForTests();
    platform::clock::ReleaseAllKeys();
    CGrCtCurveWnd::s_nMouseMode = CGrCtCurveWnd::kDraw;
  }
  static void Pump() {
    MSG msg;
    for (int n = 0; n < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The client point of (x, value).
  static CPoint At(int x, int value) { return CPoint(CGrCtCurveWnd::kValueAxisWidth + x, 100 - value); }
  void Stroke(std::initializer_list<CPoint> points) {
    auto it = points.begin();
    InjectMouse(&w, WM_LBUTTONDOWN, *it);
    for (++it; it != points.end(); ++it) InjectMouse(&w, WM_MOUSEMOVE, *it);
    InjectMouse(&w, WM_LBUTTONUP, *(points.end() - 1));
    Pump();
  }
  std::vector<Pt> Points() const {
    std::vector<Pt> out;
    for (const CurvePoint& p : w.m_curve.m_aPoints) out.emplace_back(p.x, p.value, p.flags);
    return out;
  }
  CGrCtCurveWnd w;
};

TEST_F(CurveWindowTest, StepModeStrokesAddAPointWhereTheValueChanges) {
  Stroke({At(10, 20), At(14, 24), At(12, 30)});
  // Forward 10-14 rising by one a column; back to 12 replaces 12-14 by the line from 24 up to 30.
  EXPECT_EQ(Points(), (std::vector<Pt>{{10, 20, 4}, {11, 21, 4}, {12, 30, 4}, {13, 27, 4}, {14, 24, 4}}));
  EXPECT_EQ(w.m_nChangeNotifications, 1);
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  // A flat stroke adds only its first column; a click without a move changes nothing and tells no one.
  Stroke({At(50, 40), At(60, 40)});
  EXPECT_EQ(w.m_curve.GetSize(), 6);
  EXPECT_EQ(w.m_curve.ValueAt(59, -1, -1), 40);
  Stroke({At(150, 10)});
  EXPECT_EQ(w.m_curve.GetSize(), 6);
  EXPECT_EQ(w.m_nChangeNotifications, 2);
}

TEST_F(CurveWindowTest, ShiftKeepsTheStrokeAtItsHeight) {
  platform::clock::SetKeyDown(VK_SHIFT, true);
  Stroke({At(50, 40), At(55, 90), At(58, 10)});
  EXPECT_EQ(Points(), (std::vector<Pt>{{50, 40, 4}}));
  EXPECT_EQ(w.m_curve.ValueAt(58, -1, -1), 40);
}

TEST_F(CurveWindowTest, LinearModeChangesTheExistingPoints) {
  w.m_bStepMode = FALSE;
  for (double x : {100.0, 102.0, 104.0, 110.0}) w.m_curve.AddPoint(x, 0, 1);
  Stroke({At(100, 10), At(104, 50)});
  EXPECT_EQ(Points(), (std::vector<Pt>{{100, 10, 1}, {102, 30, 1}, {104, 50, 1}, {110, 0, 1}}));
  EXPECT_EQ(w.m_nChangeNotifications, 1);
  // With Shift the line stays at the stroke's first height.
  platform::clock::SetKeyDown(VK_SHIFT, true);
  Stroke({At(101, 70), At(111, 5)});
  EXPECT_EQ(Points(), (std::vector<Pt>{{100, 10, 1}, {102, 70, 1}, {104, 70, 1}, {110, 70, 1}}));
}

TEST_F(CurveWindowTest, ModesAxesZoomAndCursors) {
  auto cursorAt = [&](CPoint p) {
    InjectMouse(&w, WM_MOUSEMOVE, p);
    Pump();
    w.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(w.GetSafeHwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return std::make_pair(CGrCtCurveWnd::s_nMouseMode, CursorId(GetCursor()));
  };
  EXPECT_EQ(cursorAt(At(20, 20)), std::make_pair(0, IDC_CROSS));
  EXPECT_EQ(cursorAt(CPoint(10, 50)), std::make_pair(10, IDC_SIZENS));
  EXPECT_EQ(cursorAt(CPoint(100, 105)), std::make_pair(11, IDC_SIZEWE));
  EXPECT_EQ(cursorAt(CPoint(5, 110)), std::make_pair(1, IDC_ARROW));

  // Dragging the value axis from 25 (half way up a 0-50 view) down to a quarter: the view doubles to 0-100.
  w.SetView(0, 200, 0, 50);
  Stroke({CPoint(10, 50), CPoint(10, 75)});
  EXPECT_DOUBLE_EQ(w.m_dViewMaxValue, 100);
  EXPECT_TRUE(w.m_curve.m_aPoints.empty());
  // The x axis: from x 100 to x 50 doubles the visible width.
  Stroke({CPoint(CGrCtCurveWnd::kValueAxisWidth + 100, 105), CPoint(CGrCtCurveWnd::kValueAxisWidth + 50, 105)});
  EXPECT_DOUBLE_EQ(w.m_dViewMaxX, 400);

  // The zoom tool: a left click halves the value range around the clicked value, a right click doubles it.
  w.SetView(0, 200, 0, 100);
  CGrCtCurveWnd::s_nMouseMode = CGrCtCurveWnd::kZoom;
  InjectMouse(&w, WM_LBUTTONDOWN, At(20, 40));
  InjectMouse(&w, WM_LBUTTONUP, At(20, 40));
  Pump();
  EXPECT_DOUBLE_EQ(w.m_dViewMinValue, 15);
  EXPECT_DOUBLE_EQ(w.m_dViewMaxValue, 65);
  InjectMouse(&w, WM_RBUTTONDOWN, At(20, 100));  // value 65 at the top: 15 to 115, kept inside 0-100
  Pump();
  EXPECT_DOUBLE_EQ(w.m_dViewMinValue, 0);
  EXPECT_DOUBLE_EQ(w.m_dViewMaxValue, 100);
  EXPECT_EQ(cursorAt(At(20, 20)), std::make_pair(20, IDC_HAND));
  EXPECT_TRUE(w.m_curve.m_aPoints.empty());
}

TEST_F(CurveWindowTest, ScrollBarsCountTenthsAndKeepTheViewInRange) {
  int lo = 0, hi = 0;
  w.m_hScroll.GetScrollRange(&lo, &hi);
  EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0, 2000));
  EXPECT_EQ(w.m_hScroll.GetArrows(), ESB_ENABLE_BOTH);
  EXPECT_EQ(w.m_vScroll.GetArrows(), ESB_DISABLE_BOTH);  // the whole value range is visible
  struct Step {
    UINT code;
    int pos;
    double from;
  } steps[] = {{SB_LINEDOWN, 0, 20},       {SB_PAGEDOWN, 0, 200},           {SB_PAGEDOWN, 0, 200}, {SB_LINEUP, 0, 180},
               {SB_THUMBTRACK, 1000, 100}, {SB_THUMBPOSITION, 1505, 150.5}, {SB_TOP, 0, 0},        {SB_BOTTOM, 0, 200}};
  for (const Step& s : steps) {
    w.m_hScroll.Scroll(s.code, s.pos);
    EXPECT_DOUBLE_EQ(w.m_dViewMinX, s.from) << s.code;
    EXPECT_DOUBLE_EQ(w.m_dViewMaxX - w.m_dViewMinX, 200) << s.code;
    EXPECT_EQ(w.m_hScroll.GetScrollPos(), static_cast<int>(s.from * 10 + 0.5)) << s.code;
  }
  w.SetView(0, 400, 0, 100);
  EXPECT_EQ(w.m_hScroll.GetArrows(), ESB_DISABLE_BOTH);
}

TEST_F(CurveWindowTest, PaintingAndDestructionAreClean) {
  w.m_curve.AddPoint(20, 50, 4);
  w.Invalidate();
  w.UpdateWindow();
  EXPECT_TRUE(w.m_bitmap.IsValid());
  CGrCtCurveWnd other;
  w.Link(&other);
  ASSERT_EQ(other.m_linked.size(), 1u);
  w.DestroyWindow();
  EXPECT_TRUE(other.m_linked.empty());
  EXPECT_FALSE(w.m_bitmap.IsValid());
}

}  // namespace
