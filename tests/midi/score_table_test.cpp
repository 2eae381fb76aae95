#include <gtest/gtest.h>

#include "midi/engine/score_table.h"
#include "tests/midi/midi_test_support.h"

namespace midi {
namespace {

using namespace midi::testing;

void* Key(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * n)); }
void* Score(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x9000 + 16 * n)); }

class ScoreTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScoreTableForTests();
    PlayerRecorder::Install();
    AppLink().hasMainWindow = [] { return true; };
    AppLink().templateFilterExt = [](int mask) -> std::string {
      return mask == 1 ? ".kvx" : mask == 2 ? ".mid;*.rmi" : mask == 4 ? ".tif;*.tiff" : "";
    };
  }
  void TearDown() override {
    ResetScoreTableForTests();
    AppLink() = MidiAppLink{};
    InitPlayerCallbacks();
  }
};

TEST_F(ScoreTable, TwentyScoresAndNoMore) {
  for (int i = 0; i < kMaxMidiScores; ++i) ASSERT_EQ(VLMMIDI_OnNewScore(Key(i), Score(i)), 1) << i;
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(20), Score(20)), 0);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 20);
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(0)), 1);
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(20), Score(20)), 1);
  EXPECT_EQ(g_aMidiScoreTable[0].key, Key(1));
  EXPECT_EQ(g_aMidiScoreTable[19].key, Key(20));
  // Every lookup names its own score's document, never the last one registered.
  for (int i = 1; i <= 20; ++i) {
    auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(i), nullptr));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_pScoreKey, Key(i));
    EXPECT_EQ(g_pCurMidDoc, doc);
  }
  EXPECT_EQ(VLMMIDI_GetNumOfNotLinkedScores(), 0);
}

TEST_F(ScoreTable, DuplicatesRelinkAndProcessingSwitch) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(1), Score(2)), 0);
  EXPECT_EQ(KVXDocToScore(Key(1)), Score(2));
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(0), 1);
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(0), 0);
  EXPECT_EQ(VLMMIDI_GetLinkedMidiDoc(Key(1), Score(1)), nullptr);
  EXPECT_EQ(KVXDocToScore(Key(1)), Score(2));
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(3), Score(3)), 0);
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(1), 0);
  EXPECT_EQ(VLMMIDI_GetScoreOfCurrentMidDoc(), Score(2));
}

TEST_F(ScoreTable, DeletingEntriesKeepsOrder) {
  for (int i = 0; i < 3; ++i) VLMMIDI_OnNewScore(Key(i), Score(i));
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(0)), 1);
  EXPECT_EQ(g_aMidiScoreTable[0].key, Key(1));
  EXPECT_EQ(g_aMidiScoreTable[1].key, Key(2));
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  EXPECT_EQ(VLMMIDI_DelScoreEntry(Key(2)), 1);
  EXPECT_EQ(g_pCurMidDoc, doc);
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(2)), 0);
  g_pCurMidDoc = nullptr;
  delete doc;  // the caller owns it now
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(9)), 0);
}

TEST_F(ScoreTable, PlayerWordsOfANewScore) {
  PlayerRecorder::Words().clear();
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  EXPECT_EQ(PlayerRecorder::Words(), (std::vector<DWORD>{0x88018000, 0x8700C000, 0x86000000, 0x86000000, 0x86000000,
                                                         0x86000000, 0x8700C000, 0x88018000}));
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  EXPECT_EQ(doc->Song().CountTracks(), 2);
  EXPECT_EQ(doc->m_nBusy, 0);
  PlayerRecorder::Words().clear();
  EXPECT_EQ(VLMMIDI_ClearMidi(Key(1), Score(1)), 1);
  EXPECT_EQ(doc->Song().CountTracks(), 0);
  EXPECT_EQ(PlayerRecorder::Words().back(), 0x86000000u);
  EXPECT_EQ(VLMMIDI_ClearMidi(Key(5), Score(5)), 1);  // made on demand
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
}

TEST_F(ScoreTable, PathsAndTitlesSwapTheirExtension) {
  VLMMIDI_OnNewScore(Key(1), Score(1));
  ASSERT_EQ(VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/home/u/songs.kvx.d/Opus.KVX", "Opus.KVX"), 1);
  char path[64], title[64];
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  EXPECT_EQ(doc->m_strPath, "/home/u/songs.kvx.d/Opus.mid");
  EXPECT_EQ(doc->m_strTitle, "Opus.mid");
  ASSERT_EQ(VLMMIDI_GetCurrPathNameTitle_KVX(path, sizeof path, title, sizeof title), 1);
  EXPECT_STREQ(path, "/home/u/songs.kvx.d/Opus.kvx");
  EXPECT_STREQ(title, "Opus.kvx");
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Page.tiff", "Page.tiff");
  EXPECT_EQ(doc->m_strPath, "/a/Page.mid");
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Plain", "Plain");
  EXPECT_EQ(doc->m_strPath, "/a/Plain");
  char small[4];
  EXPECT_EQ(VLMMIDI_GetCurrPathNameTitle_KVX(small, sizeof small, title, sizeof title), 0);
  AppLink().templateFilterExt = nullptr;
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Opus.KVX", "Opus.KVX");
  EXPECT_EQ(doc->m_strPath, "/a/Opus.KVX");
  EXPECT_EQ(VLMMIDI_SetPathNameTitle_MID(Key(7), Score(7), "x", "y"), 0);
}

TEST_F(ScoreTable, SmallExports) {
  EXPECT_EQ(VLMMIDI_InitMidiDLL(), 1);
  EXPECT_EQ(VLMMIDI_DoneMidiDLL(), 1);
  EXPECT_EQ(MidiToScore(), 0);
  VLMMIDI_OnNewScore(Key(1), Score(1));
  EXPECT_EQ(VLMMIDI_SetModifiedFlag(Key(1), nullptr, 1), 0);
  EXPECT_EQ(VLMMIDI_SetModifiedFlag(Key(1), Score(1), 1), 1);
  EXPECT_EQ(VLMMIDI_RefreshMidi(Key(1), Score(1), 3), 0);
  EXPECT_EQ(VLMMIDI_StartNote(9, 36, 85), 1);
  EXPECT_EQ(VLMMIDI_StopNote(9, 36), 1);
  // Without a main window a document is registered but not linked.
  AppLink().hasMainWindow = nullptr;
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  EXPECT_EQ(doc->m_pScoreKey, nullptr);
  EXPECT_EQ(doc->Song().CountTracks(), 0);
  EXPECT_EQ(VLMMIDI_OnNewScore(nullptr, nullptr), 1);  // unlinked, kept by the engine
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
}

}  // namespace
}  // namespace midi
