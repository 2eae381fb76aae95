// The score side of the MIDI engine's links, through the engine's exports: a track name given with notice
// reaches the score's part, and the linked document's voice mode, voice limit and slot colours come from the
// score and its view settings.
#include <gtest/gtest.h>

#include <string>

#include "app/score_link.h"
#include "app/settings.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "score/score.h"
#include "tests/app/app_fixture.h"
#include "tests/support/score_builder.h"

namespace {

using kelvo::testing::AppTest;

class ScoreLinkTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ws = AllocScoreWorkspace();
    ASSERT_NE(ws, nullptr);
    SetCurrentScore(ws);
    score = NewScoreRoot(ws);
    kelvo::testing::BuildScoreTree(ws, score, 1, 1, 1, 2);
    CInstrumentList* list = GetInstrumentList(score);
    LoadDefaultInstruments(list);
    list->wCount = 5;
    // With the library's services registered (an earlier test in this process may have done so), building the
    // score already links it; otherwise the link is made here, as the document does on creation.
    if (!VLMMIDI_GetLinkedMidiDoc(ws, score)) ASSERT_TRUE(VLMMIDI_OnNewScore(ws, score));
    doc = static_cast<midi::CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(ws, score));
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    VLMMIDI_OnDelScore(ws);
    FreeScoreWorkspace(ws);
    SetCurrentScore(nullptr);
    AppTest::TearDown();
  }
  std::string PartName(int part) {
    kelvo::testing::GoTo(score, 0, 0, 0, 0, 0);
    const char* name = nullptr;
    if (!GetPartNames(score, 0, part, &name, nullptr) || !name) return "?";
    return name;
  }

  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
  midi::CMidDoc* doc = nullptr;
};

TEST_F(ScoreLinkTest, ATrackNameGivenWithNoticeBecomesThePartsOwnName) {
  const std::string before = PartName(1);
  // The conversion names the tracks after the parts without notice: the score keeps its part as it was.
  ASSERT_TRUE(VLMMIDI_SetTrackData(ws, score, 0, 1, "Converter's name", 0));
  EXPECT_EQ(PartName(1), before);
  // A user's rename reaches the part on the track's stave, and no other part.
  const std::string other = PartName(0);
  ASSERT_TRUE(VLMMIDI_SetTrackData(ws, score, 0, 1, "Alto Flute", 1));
  EXPECT_EQ(PartName(1), "Alto Flute");
  EXPECT_EQ(PartName(0), other);
  // A name longer than the part's field keeps its first 127 characters.
  const std::string longName(200, 'x');
  ASSERT_TRUE(VLMMIDI_SetTrackData(ws, score, 0, 1, longName.c_str(), 1));
  EXPECT_EQ(PartName(1), std::string(127, 'x'));
  // The row the link used is put back.
  EXPECT_EQ(GetCurrentScore(), ws);
}

TEST_F(ScoreLinkTest, VoiceModeAndLimitFollowTheScoresColourModeAndInstruments) {
  struct Case {
    DWORD colourMode;
    int mode, limit;
  } const cases[] = {
      {0, 5, 4},   // black: every voice counts
      {1, 1, 16},  // by voice
      {2, 2, 5},   // by part: one slot per instrument of the score
      {3, 3, 16},
  };
  const DWORD bits = GetViewDisplayBits();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourMode);
    StoreLE32(g_KVXViewSettings + view_settings::kDisplayBits, (bits & ~3u) | c.colourMode);
    EXPECT_EQ(doc->GetVoiceMode(), c.mode);
    EXPECT_EQ(doc->GetVoiceLimit(), c.limit);
  }
  StoreLE32(g_KVXViewSettings + view_settings::kDisplayBits, bits);
}

TEST_F(ScoreLinkTest, SlotColoursAreTheScoresInstrumentColoursRoundTheList) {
  CInstrumentList* list = GetInstrumentList(score);
  for (int i = 0; i < list->wCount; ++i) list->entries[i].SetColour(0x010203 * static_cast<COLORREF>(i + 1));
  EXPECT_EQ(doc->GetInstrumentColour(1), 0x010203u * 2);
  EXPECT_EQ(doc->GetInstrumentColour(6), 0x010203u * 2);  // 6 mod 5
  EXPECT_EQ(doc->GetInstrumentColour(-1), 0x010203u * 5);
  list->wCount = 0;
  EXPECT_EQ(doc->GetInstrumentColour(1), static_cast<COLORREF>(-1));
}

}  // namespace
