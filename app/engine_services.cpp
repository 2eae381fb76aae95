#include "app/engine_services.h"

#include "midi/engine/bar_exports.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "score/score_services.h"

namespace {

// The score model names the score key and the score by their own types; the engine takes them as identities.
LONG NewTrack(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int part) {
  return VLMMIDI_NewTrack(key, score, scorePart, part);
}
LONG PutBarLine(ScoreWorkspace* key, ScoreRoot* score, int repeatStart, int repeatEnd, int repeatCount, int voltaLow,
                int voltaHigh, int scorePart, int page, int system, int position, int part, LONG tickTime, int value,
                int stave) {
  // The volta byte's low nibble is the pass, its high nibble the further mark; the value is the handle of the bar
  // the new one goes before, which the engine presets as the bar's own handle to order bars of one time.
  return VLMMIDI_PutBarLine(key, score, repeatStart, repeatEnd, repeatCount, voltaLow, voltaHigh, scorePart, page,
                            system, position, part, tickTime, value, stave);
}
LONG AdjustRepetitions(ScoreWorkspace* key, ScoreRoot* score) { return VLMMIDI_AdjustRepetitions(key, score); }
LONG GetTime(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int part, int barHandle) {
  return VLMMIDI_GetTime(key, score, scorePart, part, barHandle);
}
void GetFirstPortChannel(int* port, int* channel, int* step) { VLMMIDI_GetFirstPortChannel(port, channel, step); }
LONG OnDelScore(ScoreWorkspace* key) { return VLMMIDI_OnDelScore(key); }

}  // namespace

void RegisterEngineServices() {
  ScoreMidiEngineServices table{};
  table.NewTrack = NewTrack;
  table.PutBarLine = PutBarLine;
  table.AdjustRepetitions = AdjustRepetitions;
  table.GetTime = GetTime;
  table.GetFirstPortChannel = GetFirstPortChannel;
  table.GetNextPortChannel = VLMMIDI_GetNextPortChannel;
  table.DevToDevSet = VLMMIDI_DevToDevSet;
  table.DevSetToDev = VLMMIDI_DevSetToDev;
  table.OnDelScore = OnDelScore;
  SetScoreMidiEngineServices(&table);
}
