// The score view's tempo-controller commands, horizontal scrolling through the window message, the image pane's
// erase without an image and the whole-client paints of the controller views in a strip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/settings.h"
#include "midi/convert/tempo_controller.h"
#include "midi/convert/tempo_entry.h"
#include "platform/framework/wnd.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/app/kvx_view_fixture.h"
#include "tests/app/score_file.h"
#include "tests/score/score_fixture.h"

namespace {

using kelvo::testing::CheckFilled;
using kelvo::testing::FixturePath;
using kelvo::testing::ScoreViewTest;

BYTE& ControllerMode() { return g_KVXViewSettings[view_settings::kControllerMode]; }

// -- Tempo controller commands -------------------------------------------------------------------------------------

// The score's tempo controller exists only with the library's tempo services, registered before the score opens.
class TempoCommandsTest : public ScoreViewTest {
 protected:
  void SetUp() override {
    RegisterTempoControllerServices();
    ScoreViewTest::SetUp();
  }
  void TearDown() override {
    ScoreViewTest::TearDown();
    SetScoreTempoServices(nullptr);
  }
};

TEST_F(TempoCommandsTest, RebuildingTheTempoControllerReplacesItsPointsAndRelaysTheViews) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(900, 600);
  Paint();
  auto* tempo = static_cast<CGrCtTempoBuffer*>(m_doc->m_pScore->m_pTempo);
  ASSERT_NE(tempo, nullptr);
  // A point the score does not hold: the rebuild must drop it.
  tempo->m_aPoints.assign(1, TempoPoint{});
  tempo->m_aPoints[0].nMeasure = 77;
  tempo->m_aPoints[0].nValue = 13;
  ControllerMode() = 0x21;  // tempo, background
  m_view->ValidateRect(nullptr);
  m_view->SendMessage(WM_COMMAND, ID_CONTROLLER_REBUILD);
  for (const TempoPoint& p : tempo->m_aPoints) EXPECT_FALSE(p.nMeasure == 77 && p.nValue == 13);
  // Hint 0 lays the view out again, which repaints it.
  CRect update;
  EXPECT_TRUE(m_view->GetUpdateRect(&update, FALSE));
  EXPECT_FALSE(update.IsRectEmpty());
}

TEST_F(TempoCommandsTest, DumpingTheTempoControllerShowsItsPointsInAMessageBox) {
  Open(FixturePath("pages/notes-300.kvx"));
  ControllerMode() = 0x10;  // the dump does not depend on the display
  m_agent.ExpectMessageBox("CGrCtTempoBuffer:");
  m_view->SendMessage(WM_COMMAND, ID_CONTROLLER_DUMP);
  EXPECT_TRUE(m_agent.AllAnswered());
}

// -- Horizontal scrolling through WM_HSCROLL -----------------------------------------------------------------------

TEST_F(ScoreViewTest, TheHorizontalScrollMessageMovesInUnits) {
  Open(FixturePath("pages/notes-300.kvx"));
  SizeClient(1000, 600);
  SetZoomPercent(100);
  m_view->SetScrollSizesInUnits(100001, 2000);  // horizontal unit 4, extra 1
  ASSERT_EQ(m_view->m_nHorzUnit, 4);
  const int limit = m_view->ScrollBarLimit(SB_HORZ);
  ASSERT_GT(limit, 1000);
  auto state = [&] {
    return std::to_string(m_view->ScrollBarPos(SB_HORZ)) + "+" + std::to_string(m_view->m_nHorzRemainder);
  };
  struct Step {
    WPARAM wParam;
    std::string after;
  };
  const Step steps[] = {
      {SB_LINERIGHT, "25+0"},                       // a tenth of the client: 100 pixels
      {SB_PAGERIGHT, "270+0"},                      // client - 20 = 980 pixels = 245 positions
      {SB_LINELEFT, "245+0"},                       //
      {MAKEWPARAM(SB_THUMBTRACK, 1000), "1000+0"},  // the thumb's position is in units
      {SB_PAGELEFT, "755+0"},                       //
      {SB_LEFT, "0+0"},                             //
      {SB_PAGELEFT, "0+0"},                         // cut at 0
      {SB_RIGHT, std::to_string(limit) + "+1"},     // the end keeps the extra pixel
  };
  for (const Step& s : steps) {
    m_view->SendMessage(WM_HSCROLL, s.wParam, 0);
    EXPECT_EQ(state(), s.after) << "wParam " << s.wParam;
    // The vertical axis never moves.
    EXPECT_EQ(m_view->GetDeviceScrollPos().y, 0) << "wParam " << s.wParam;
  }
  EXPECT_EQ(m_view->GetDeviceScrollPos().x, 100001 - 1000);
}

// -- The image pane's erase ----------------------------------------------------------------------------------------

class ImagePaneEraseTest : public ScoreViewTest {
 protected:
  void SetUp() override {
    ScoreViewTest::SetUp();
    // The pane splits off only for a page with an image; the tests take it away again.
    ASSERT_NO_FATAL_FAILURE(OpenWithImagePane(1, &m_image));
  }
  CKVXView* m_image = nullptr;
};

TEST_F(ImagePaneEraseTest, WithAnImageThePaneKeepsItsPixelsAndWithoutOneItTakesTheDefaultErase) {
  m_image->Invalidate(TRUE);
  m_image->UpdateWindow();
  ASSERT_TRUE(m_image->m_aPageImage[0].IsValid());
  CRect client;
  m_image->GetClientRect(&client);
  constexpr COLORREF kMarker = RGB(12, 200, 34);
  CClientDC dc(m_image);
  // With the page's image in the cache the erase leaves everything to the paint.
  dc.FillSolidRect(client, kMarker);
  EXPECT_NE(m_image->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), 0);
  EXPECT_EQ(CheckFilled(*m_image->GetSurface(), client, kMarker), "");

  // Without it the window's own erase fills the client.
  m_image->m_aPageImage[0].Delete();
  ASSERT_FALSE(m_image->m_aPageImage[0].IsValid());
  dc.FillSolidRect(client, kMarker);
  EXPECT_NE(m_image->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), 0);
  EXPECT_EQ(CheckFilled(*m_image->GetSurface(), client, GetSysColor(COLOR_WINDOW)), "");
}

// -- Whole-client paints of the controller views in a strip --------------------------------------------------------

TEST_F(ScoreViewTest, TheFilledAndLineControllerViewsInAStripPaintTheWholeClientForAnyUpdate) {
  OpenStrip({{{2550, 3300, 1}, {2550, 3300, 2}, {2550, 3300, 3}}});
  SizeClient(600, 500);
  struct Case {
    UINT mode;
    BYTE controller;
    bool whole;
  };
  const Case cases[] = {
      {ID_SCROLL_VERTICAL, 0x12, true},     // filled view
      {ID_SCROLL_VERTICAL, 0x13, true},     // line view
      {ID_SCROLL_HORIZONTAL, 0x23, true},   // line view, tempo
      {ID_SCROLL_VERTICAL, 0x11, false},    // background only
      {ID_SCROLL_VERTICAL, 0x10, false},    // no controller
      {ID_SCROLL_NOT_ACTIVE, 0x12, false},  // page mode paints only what is asked
  };
  for (const Case& c : cases) {
    ControllerMode() = c.controller;
    m_view->OnScrollMode(c.mode);
    Pump();
    m_view->Invalidate(FALSE);
    m_view->UpdateWindow();
    const CRect whole = m_view->m_rcPaint;
    ASSERT_FALSE(whole.IsRectEmpty());
    m_view->InvalidateRect(CRect(10, 10, 30, 30), FALSE);
    m_view->UpdateWindow();
    const CRect small = m_view->m_rcPaint;
    if (c.whole)
      EXPECT_EQ(small, whole) << "mode " << c.mode << " controller " << int(c.controller);
    else
      EXPECT_LT(small.Width(), whole.Width()) << "mode " << c.mode << " controller " << int(c.controller);
    // A whole-client paint leaves nothing for another one.
    CRect left;
    EXPECT_FALSE(m_view->GetUpdateRect(&left, FALSE) && !left.IsRectEmpty()) << "mode " << c.mode;
  }
}

}  // namespace
