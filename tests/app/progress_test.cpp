// The progress calls: safe without a dialog, nesting on one dialog, a cancel clicked by the ui agent in answer
// to a notice, and no pumping without a Cancel button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/notation_app.h"
#include "app/progress_dlg.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/controls.h"
#include "platform/memory/global_memory.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;

constexpr UINT IDS_LOADING = 257;  // "Loading KVX file, please wait..."
constexpr UINT IDS_SAVING = 260;   // "Saving KVX file, please wait..."

// Records every notice; answers IDCANCEL to the notice whose text contains cancelAt.
class NoticeAgent : public platform::ui::UiAgent {
 public:
  // Takes the place of the current agent and remembers it for the destructor. As a member of the
  // fixture this object goes before the AppTest base, so the agents are put back in reverse order.
  NoticeAgent() : m_previous(platform::ui::SetUiAgent(this)) {}
  ~NoticeAgent() override { platform::ui::SetUiAgent(m_previous); }
  // Progress must only notify, never ask. A question fails the test and throws, since there is no
  // sensible answer to return.
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    ADD_FAILURE() << "unexpected question " << q.kind << ": " << q.text;
    throw platform::ui::NoAnswerError(q.text);
  }
  platform::ui::Answer Notify(const platform::ui::Question& q) override {
    notices.push_back(q.kind + ": " + q.text);
    platform::ui::Answer a;
    // The test for an empty cancelAt is needed because find would match an empty string in every
    // text and cancel at the first notice.
    a.result = !cancelAt.empty() && q.text.find(cancelAt) != std::string::npos ? IDCANCEL : IDOK;
    return a;
  }
  std::vector<std::string> notices;
  std::string cancelAt;

 private:
  platform::ui::UiAgent* m_previous;
};

class ProgressTest : public AppTest {
 protected:
  // Each ProgressEnd closes one level, so the loop also clears nested begins left by a test that
  // stopped at a failed ASSERT. It runs while the application still stands.
  void TearDown() override {
    while (g_pProgressDlg) ProgressEnd();
    AppTest::TearDown();
  }
  // Gives -1 without a dialog, so a missing dialog can't pass for a bar at position 0.
  static int BarPos() { return g_pProgressDlg ? g_pProgressDlg->Bar()->GetPos() : -1; }
  static CString ShownText() {
    CString t;
    if (g_pProgressDlg) g_pProgressDlg->GetDlgItem(IDC_PROGRESS_TEXT)->GetWindowText(t);
    return t;
  }
  NoticeAgent m_notices;
};

TEST_F(ProgressTest, EveryCallIsSafeWithoutADialog) {
  EXPECT_EQ(ProgressStepIt(), 0);
  EXPECT_EQ(ProgressSetPos(10), 0);
  EXPECT_EQ(ProgressDeltaPos(10), 0);
  EXPECT_EQ(ProgressSetStep(5), 0);
  EXPECT_EQ(ProgressSetRange(0, 10), 0);
  EXPECT_EQ(ProgressSetText("x"), 0);
  EXPECT_EQ(ProgressEnd(), 0);
  EXPECT_EQ(g_pProgressDlg, nullptr);
}

TEST_F(ProgressTest, ABeginInsideABeginKeepsOneDialogAndEachLevelResetsTheBar) {
  ASSERT_EQ(ProgressBegin(IDS_LOADING, FALSE), 1);
  CProgressDlg* outer = g_pProgressDlg;
  ASSERT_NE(outer, nullptr);
  // One step of 100 from position 0 puts the bar at 100, which gives the nested begin below
  // something to reset.
  ProgressSetStep(100);
  EXPECT_EQ(ProgressStepIt(), 1);
  EXPECT_EQ(BarPos(), 100);
  ASSERT_EQ(ProgressBegin(IDS_SAVING, FALSE), 1);
  EXPECT_EQ(g_pProgressDlg, outer);
  EXPECT_EQ(outer->m_nUseCount, 2);
  EXPECT_EQ(ShownText(), "Saving KVX file, please wait...");
  EXPECT_EQ(BarPos(), 0);
  // The inner level leaves the bar at 700; its end must set it back to 0 while the outer level
  // keeps the dialog.
  ProgressSetPos(700);
  EXPECT_EQ(ProgressEnd(), 1);
  EXPECT_EQ(g_pProgressDlg, outer);
  EXPECT_EQ(BarPos(), 0);
  int low = -1, high = -1;
  outer->Bar()->GetRange(low, high);
  EXPECT_EQ(high, 1000);
  // The status bar follows the dialog's text, and shows "Ready" again when the last level ends.
  auto* status = dynamic_cast<CStatusBar*>(theApp.GetMainFrameBar(ID_STATUS_BAR));
  ASSERT_NE(status, nullptr);
  // Ending the inner level doesn't bring the outer text back: the saving text stays until the last
  // end.
  EXPECT_EQ(status->GetPaneText(0), "Saving KVX file, please wait...");
  EXPECT_EQ(ProgressEnd(), 1);
  EXPECT_EQ(g_pProgressDlg, nullptr);
  EXPECT_EQ(status->GetPaneText(0), "Ready");
  // Only the two begins gave notices; the steps, the positions and the ends gave none.
  EXPECT_EQ(m_notices.notices, (std::vector<std::string>{"Progress: Loading KVX file, please wait...",
                                                         "Progress: Saving KVX file, please wait..."}));
}

TEST_F(ProgressTest, ACancelAnsweredToANoticeStopsTheOperationAtItsNextStep) {
  // "page 10" is first found in the text of step 10, as pages 1 to 9 don't contain it. "page 100"
  // would match too, but the loop has ended by then.
  m_notices.cancelAt = "page 10";
  ASSERT_EQ(ProgressBegin(IDS_LOADING, TRUE), 1);
  ASSERT_EQ(ProgressBegin(IDS_SAVING, TRUE), 1);  // nested
  int stoppedAt = -1;
  for (int step = 1; step <= 1000; ++step) {
    const std::string text = "page " + std::to_string(step);
    // Either call may report the cancel with 0; both belong to the same step, so stoppedAt is 10
    // in either case.
    if (!ProgressSetText(text.c_str()) || !ProgressStepIt()) {
      stoppedAt = step;
      break;
    }
  }
  EXPECT_EQ(stoppedAt, 10);
  // The cancel removes the dialog at once although two levels were open. The ends that callers
  // still owe for those levels find nothing and return 0.
  EXPECT_EQ(g_pProgressDlg, nullptr);
  EXPECT_EQ(ProgressStepIt(), 0);
  EXPECT_EQ(ProgressEnd(), 0);
  EXPECT_EQ(ProgressEnd(), 0);
  // A fresh begin makes a new dialog.
  EXPECT_EQ(ProgressBegin(IDS_LOADING, TRUE), 1);
  EXPECT_NE(g_pProgressDlg, nullptr);
  EXPECT_EQ(ProgressEnd(), 1);
}

TEST_F(ProgressTest, WithoutACancelButtonNothingIsPumpedAndNothingIsCancelled) {
  // The notice of the begin itself is answered with a cancel, which must have no effect because
  // the dialog was begun without a Cancel button.
  m_notices.cancelAt = "Loading";
  ASSERT_EQ(ProgressBegin(IDS_LOADING, FALSE), 1);
  // Another window's work waits in the queue: without a Cancel button the dialog lets nothing through.
  AfxGetMainWnd()->PostMessage(WM_NULL);
  // Counted after the post, so the waiting message is included; an equal count after five steps
  // shows that none was taken out.
  const std::size_t queued = platform::framework::QueuedMessageCount();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ProgressStepIt(), 1);
  EXPECT_EQ(platform::framework::QueuedMessageCount(), queued);
  EXPECT_EQ(ProgressEnd(), 1);
}

TEST_F(ProgressTest, ABeginForgetsAndDeletesADialogWhoseWindowWentAway) {
  ASSERT_EQ(ProgressBegin(IDS_LOADING, FALSE), 1);
  // Destroying only the window leaves the use count and the global pointer to the next begin. That
  // begin cleans up and returns 0 instead of opening a new dialog, so its caller has no level to
  // end.
  g_pProgressDlg->DestroyWindow();
  EXPECT_EQ(ProgressBegin(IDS_SAVING, FALSE), 0);
  EXPECT_EQ(g_pProgressDlg, nullptr);
}

}  // namespace

namespace {

TEST_F(ProgressTest, TheScoreFilesProgressRunsOnTheSameDialog) {
  kelvo::testing::TempDir dir;
  ScoreWorkspace* ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  {
    // The inner block ends the score's life before the workspace it was built on is freed.
    CKVXScore score(ws, NewScoreRoot(ws));
    ASSERT_TRUE(score.Save(dir.File("empty.kvx").c_str()));
  }
  FreeScoreWorkspace(ws);
  // A single notice and no dialog left over show that Save opens one level of its own and closes
  // it again.
  EXPECT_EQ(m_notices.notices, std::vector<std::string>{"Progress: Saving KVX file, please wait..."});
  EXPECT_EQ(g_pProgressDlg, nullptr);
}

}  // namespace
