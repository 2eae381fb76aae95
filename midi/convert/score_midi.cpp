#include "midi/convert/score_midi.h"

#include "midi/engine/score_table.h"

BOOL g_bMidiConvSuspended = FALSE;

ScoreMidiSwitches& ScoreMidiConvSwitches() {
  static ScoreMidiSwitches switches;
  return switches;
}

int ScoreMidiEnableProcessing(int on) {
  const int wasOn = g_bMidiConvSuspended ? 0 : 1;
  g_bMidiConvSuspended = on ? FALSE : TRUE;
  VLMMIDI_EnableMidiProcessing(on);
  return wasOn;
}
