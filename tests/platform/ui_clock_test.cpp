/*
 * Checks that message boxes are answered by an installed agent and that time, key states and beeps
 * can be set by a test. A ScriptedUiAgent is in place for as long as the object lives, so its
 * scope decides which questions it sees.
 */
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "platform/clock/clock.h"
#include "platform/ui/ui_agent.h"
#include "tests/support/scripted_ui_agent.h"

namespace {

TEST(UiAgentTest, AQuestionWithoutAnAgentIsAnError) {
  ASSERT_EQ(platform::ui::GetUiAgent(), nullptr);
  EXPECT_THROW(MessageBoxText("Recognition failed for this page", "", MB_OKCANCEL), platform::ui::NoAnswerError);
}

TEST(UiAgentTest, ScriptedAgentAnswersInOrderAndRecords) {
  kelvo::testing::ScriptedUiAgent agent;
  // Each expectation pairs a piece of the question's text with the button to answer, in the order
  // asked.
  agent.ExpectMessageBox("failed", IDCANCEL).ExpectMessageBox("Save", IDYES);
  EXPECT_EQ(MessageBoxText("Recognition failed for this page", "MESSAGE", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(AfxMessageBox("Save changes?", MB_YESNO), IDYES);
  ASSERT_EQ(agent.Asked().size(), 2u);
  EXPECT_EQ(agent.Asked()[0].caption, "MESSAGE");
  EXPECT_EQ(agent.Asked()[0].type, MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_TRUE(agent.AllAnswered());
}

TEST(UiAgentTest, ScriptedAgentFailsTheTestOnAnUnexpectedQuestion) {
  EXPECT_NONFATAL_FAILURE(
      {
        kelvo::testing::ScriptedUiAgent agent;
        EXPECT_THROW(MessageBoxText("surprise", "", MB_OK), platform::ui::NoAnswerError);
      },
      "unexpected question");
  // The failure comes when the agent is destroyed with an expectation left, hence the inner block.
  EXPECT_NONFATAL_FAILURE(
      {
        kelvo::testing::ScriptedUiAgent agent;
        agent.ExpectMessageBox("never");
      },
      "never asked");
}

TEST(ClockTest, TicksKeysAndBeepsAreInjectable) {
  platform::clock::ResetForTests();
  DWORD t = 1000;
  platform::clock::SetTickSource([&] { return t; });
  EXPECT_EQ(GetTickCount(), 1000u);
  t += 60000;
  EXPECT_EQ(GetTickCount(), 61000u);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  platform::clock::SetKeyDown(VK_SHIFT, true);
  platform::clock::SetKeyDown(VK_CONTROL, true);
  // A pressed key sets the top bit, which makes the signed result negative.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  MessageBeep(0);
  EXPECT_EQ(platform::clock::BeepCount(), 1);
  // Also drops the tick source, which refers to the local t.
  platform::clock::ResetForTests();
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
  DWORD a = GetTickCount();
  EXPECT_GE(GetTickCount(), a) << "the real clock does not run backwards";
}

}  // namespace
