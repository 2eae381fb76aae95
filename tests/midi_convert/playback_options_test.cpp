// The playback options: their start values, and the setters that rebuild a score only when a value changes.
#include <gtest/gtest.h>

#include <vector>

#include "midi/convert/playback_options.h"

namespace {

// One recorded call of FakeRebuild, holding just the arguments that the test later compares with
// what it gave the setter.
struct RebuildCall {
  ScoreRoot* score;
  int row, textId;
};
// No fixture empties this list. The loop over the cases clears it itself, or the size check of 1
// would also count the calls of earlier cases.
std::vector<RebuildCall> g_rebuilds;

// The 7 differs from the 0 a setter gives when nothing is rebuilt, so the test sees that the
// rebuild's answer is passed through.
int FakeRebuild(ScoreRoot* score, int row, int textId) {
  g_rebuilds.push_back({score, row, textId});
  return 7;
}

// The getters take no object, so the state is shared by the whole process. The other tests here
// must leave these values behind them, or this one fails when it runs later.
TEST(PlaybackOptions, StartValues) {
  EXPECT_EQ(GetLockToTimeSignature(), 1);
  EXPECT_EQ(GetGraceNoteTiming(), kGracesBeforeBeat);
  EXPECT_EQ(GetSwingPlayback(), 0);
  EXPECT_EQ(GetTrillDirection(), kTrillsUp);
  EXPECT_EQ(GetVoiceOverflowFlag(), 0);
  EXPECT_EQ(IsBeamRelayoutEnabled(), 1);
}

TEST(PlaybackOptions, SettersRebuildOnlyOnAChange) {
  using Setter = int (*)(int, ScoreRoot*, int, int);
  using Getter = int (*)();
  struct Case {
    const char* name;
    Setter set;
    Getter get;
  };
  const Case cases[] = {{"lock", SetLockToTimeSignature, GetLockToTimeSignature},
                        {"grace", SetGraceNoteTiming, GetGraceNoteTiming},
                        {"swing", SetSwingPlayback, GetSwingPlayback},
                        {"trill", SetTrillDirection, GetTrillDirection}};
  SetPlaybackRebuild(FakeRebuild);
  // The test never reads through this made-up address; it only compares it, so no real score is
  // needed.
  auto* score = reinterpret_cast<ScoreRoot*>(0x1000);
  for (const Case& c : cases) {
    g_rebuilds.clear();
    // The flip 1 - old relies on values of 0 or 1: lock starts at 1, goes to 0 without a score and
    // back to 1 with one.
    const int old = c.get();
    EXPECT_EQ(c.set(old, score, 0, 256), 0) << c.name;
    EXPECT_TRUE(g_rebuilds.empty()) << c.name;
    // No score: stored, nothing converted.
    EXPECT_EQ(c.set(1 - old, nullptr, 0, 256), 0) << c.name;
    EXPECT_EQ(c.get(), 1 - old) << c.name;
    EXPECT_TRUE(g_rebuilds.empty()) << c.name;
    // With a score: the rebuild's answer, with the row and the text.
    EXPECT_EQ(c.set(old, score, 2, 256), 7) << c.name;
    EXPECT_EQ(c.get(), old) << c.name;
    ASSERT_EQ(g_rebuilds.size(), 1u) << c.name;
    EXPECT_EQ(g_rebuilds[0].score, score);
    EXPECT_EQ(g_rebuilds[0].row, 2);
    EXPECT_EQ(g_rebuilds[0].textId, 256);
  }
  // Later setter calls in the same process must not reach the fake.
  SetPlaybackRebuild(nullptr);
}

TEST(PlaybackOptions, OverflowFlagAndBeamRelayoutSwitch) {
  RaiseVoiceOverflowFlag();
  EXPECT_EQ(GetVoiceOverflowFlag(), 1);
  ClearVoiceOverflowFlag();
  EXPECT_EQ(GetVoiceOverflowFlag(), 0);
  DisableBeamRelayout();
  EXPECT_EQ(IsBeamRelayoutEnabled(), 0);
  EnableBeamRelayout();
  EXPECT_EQ(IsBeamRelayoutEnabled(), 1);
}

}  // namespace
