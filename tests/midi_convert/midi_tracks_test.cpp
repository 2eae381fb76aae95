// Stave numbers of the conversion: the part an entry of the effective stave list shows, or the stave's own
// position when the entry names no part.
#include <gtest/gtest.h>

#include "midi/convert/midi_tracks.h"
#include "midi/convert/score_midi.h"
#include "score/score_layout.h"
#include "tests/score/score_fixture.h"

namespace {

using score_test::ScoreTest;

class MidiTracksTest : public ScoreTest {};

TEST_F(MidiTracksTest, StaveNumberIsThePartTheEntryShows) {
  Build(1, 1, 2, 3);
  Go(0, 0, 0, 1, 0);
  CStaveList* list = GetEffectiveStaveList(score, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->wCount, 3);
  list->entries[0].bPart = 2;
  list->entries[1].bPart = 36;
  list->entries[2].bPart = kStaveNumberNoPart;
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 0), 2);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 36);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 2), 2);  // no part: its own position
  // The engine's mapping agrees for the stave the row stands on.
  EXPECT_EQ(static_cast<int>(ScoreGetStaveDefIndex(score, 0)), ScoreMidiGetStaveNumberAt(score, 0, 0));
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, -1), -1);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 3), -1);
}

TEST_F(MidiTracksTest, AnswersNothingWhileSuspended) {
  Build(1, 1, 1, 2);
  Go(0, 0, 0, 0, 0);
  GetEffectiveStaveList(score, 0)->entries[1].bPart = 5;
  ScoreMidiEnableProcessing(0);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 0);
  ScoreMidiEnableProcessing(1);
  EXPECT_EQ(ScoreMidiGetStaveNumberAt(score, 0, 1), 5);
}

}  // namespace
