// Suspending the conversion suspends the engine's processing with it, and answers what was in force before.
#include <gtest/gtest.h>

#include "midi/convert/score_midi.h"
#include "midi/engine/score_table.h"

namespace {

TEST(ScoreMidiSwitches, EnableProcessingAnswersThePreviousStateAndSwitchesTheEngine) {
  ASSERT_FALSE(g_bMidiConvSuspended);
  EXPECT_EQ(ScoreMidiEnableProcessing(0), 1);
  EXPECT_TRUE(g_bMidiConvSuspended);
  EXPECT_TRUE(midi::g_bMidiProcessingOff);
  EXPECT_EQ(ScoreMidiEnableProcessing(0), 0);
  EXPECT_EQ(ScoreMidiEnableProcessing(5), 0);
  EXPECT_FALSE(g_bMidiConvSuspended);
  EXPECT_FALSE(midi::g_bMidiProcessingOff);
  EXPECT_EQ(ScoreMidiEnableProcessing(1), 1);
  EXPECT_FALSE(g_bMidiConvSuspended);
}

TEST(ScoreMidiSwitches, StartOnWithNoMarks) {
  const ScoreMidiSwitches& s = ScoreMidiConvSwitches();
  EXPECT_TRUE(s.viewsUpdate);
  EXPECT_TRUE(s.trackSetup);
  EXPECT_EQ(s.relayoutMarks, 0);
}

}  // namespace
