// The score-to-MIDI conversion's process-wide switches. Long operations of other subsystems suspend the
// conversion, work, then resume it and convert what they changed.
#pragma once

#include "platform/types.h"

// While on, every conversion entry point returns 0 at once and does nothing.
extern BOOL g_bMidiConvSuspended;

// The switches a conversion turns off for its nested calls and restores at its end.
struct ScoreMidiSwitches {
  BOOL viewsUpdate = TRUE;  // a finishing entry point updates the MIDI views once
  BOOL trackSetup = TRUE;   // a measure sync refreshes the stave's voice channel data around the measure
  int relayoutMarks = 0;    // 'stem' records marked for beam re-layout
};
ScoreMidiSwitches& ScoreMidiConvSwitches();

// Conversion on (nonzero) or suspended; the engine's processing follows. Returns 1 when conversion was on before.
int ScoreMidiEnableProcessing(int on);
