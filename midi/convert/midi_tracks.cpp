#include "midi/convert/midi_tracks.h"

#include <algorithm>

#include "midi/convert/score_midi.h"
#include "score/score.h"
#include "score/score_layout.h"

int ScoreMidiGetStaveNumberAt(ScoreRoot* score, int row, int position) {
  if (g_bMidiConvSuspended) return 0;
  const CStaveList* list = score ? GetEffectiveStaveList(score, row) : nullptr;
  if (list == nullptr) return -1;
  const int count = std::min<int>(list->wCount, static_cast<int>(std::size(list->entries)));
  if (position < 0 || position >= count) return -1;
  const int part = list->entries[position].bPart;
  return part >= kStaveNumberNoPart ? position : part;
}
