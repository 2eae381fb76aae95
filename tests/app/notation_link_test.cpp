// What the notation asks of the shell goes to the shell's own settings, flags, tool mode and score views.
#include <gtest/gtest.h>

#include <string>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/notation_app.h"
#include "app/notation_link.h"
#include "app/settings.h"
#include "notation/notation_host.h"
#include "score/score_object.h"
#include "tests/app/app_fixture.h"
#include "tests/app/score_file.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::TempDir;

// A view that records the updates it receives.
class SpyView : public CView {
 public:
  void OnDraw(CDC*) override {}
  // Each update sets m_bArea afresh, since the cast gives null for a missing hint object as well
  // as for one of another type. m_rcArea keeps the last area received, so it means something only
  // while m_bArea is true.
  void OnUpdate(CView*, LPARAM hint, CObject* hintObject) override {
    ++m_nUpdates;
    m_nHint = static_cast<int>(hint);
    auto* area = dynamic_cast<CPageAreaHint*>(hintObject);
    m_bArea = area != nullptr;
    if (area) m_rcArea = area->rcArea;
  }
  int m_nUpdates = 0, m_nHint = -1;
  bool m_bArea = false;
  RECT m_rcArea{};
};

class NotationLinkTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    theApp.RegisterScoreTemplate();
    RegisterNotationHostLink();
  }
  // Takes the notation's host services away before the base class tears the application down, so a
  // later test doesn't start with the link made here.
  void TearDown() override {
    SetNotationHostServices(nullptr);
    AppTest::TearDown();
  }
  TempDir m_dir;
};

TEST_F(NotationLinkTest, SettingsFlagsAndToolModeAreTheShells) {
  EXPECT_EQ(NotationHost().GetViewSettings(), g_KVXViewSettings);
  EXPECT_EQ(NotationHost().GetDocSettings(), g_KVXDocSettings);
  // The two sides name the same bits differently: the shell's APPFLAG_TEMPO_MARK_ONLY is read as
  // APP_TEMPO_REPAINT. Clearing that one through the host must leave the step-drawing bit set in
  // the shell's own word.
  theApp.m_nAppFlags = APPFLAG_STEP_DRAWING | APPFLAG_TEMPO_MARK_ONLY;
  EXPECT_EQ(NotationHost().GetAppFlags(), APP_STEP_DRAWING | APP_TEMPO_REPAINT);
  NotationHost().ClearAppFlags(APP_TEMPO_REPAINT);
  EXPECT_EQ(theApp.m_nAppFlags, APPFLAG_STEP_DRAWING);
  g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, TOOLMODE_EDIT_SHAPE);
  EXPECT_TRUE(EditShapeMode());
  // The mask picks the bits to replace, so a value of 0 under the tool mask takes the edit-shape
  // tool away again.
  g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, 0);
  EXPECT_FALSE(EditShapeMode());
  // theApp outlives the test, so the flag set above is cleared for the tests that follow.
  theApp.m_nAppFlags = 0;
}

TEST_F(NotationLinkTest, AViewUpdateReachesTheScoresViewsWithItsArea) {
  const std::string file = m_dir.File("views.kvx");
  kelvo::testing::WriteScoreFile(file, "Views");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  SpyView spy;
  doc->AddView(&spy);
  const RECT area{10, 20, 110, 220};
  NotationHost().UpdateAllViews(doc->m_pScore, 1, &area);
  EXPECT_EQ(spy.m_nUpdates, 1);
  EXPECT_EQ(spy.m_nHint, 1);
  ASSERT_TRUE(spy.m_bArea);
  EXPECT_EQ(spy.m_rcArea.left, 10);
  EXPECT_EQ(spy.m_rcArea.bottom, 220);
  NotationHost().UpdateAllViews(doc->m_pScore, 3, nullptr);  // a re-layout of the whole pane
  EXPECT_EQ(spy.m_nUpdates, 2);
  EXPECT_EQ(spy.m_nHint, 3);
  EXPECT_FALSE(spy.m_bArea);
  NotationHost().UpdateAllViews(nullptr, 1, &area);  // no score: nothing to update
  EXPECT_EQ(spy.m_nUpdates, 2);
  // The spy lives on the stack and was added by hand, so it leaves the document's view list before
  // the document closes.
  doc->RemoveView(&spy);
  doc->OnCloseDocument();
}

}  // namespace
