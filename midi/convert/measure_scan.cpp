#include <new>

#include "midi/convert/measure_work.h"

int MidiTicksOf(long notationTicks) {
  if (notationTicks <= 0) return 0;
  return static_cast<int>((notationTicks + kNotationTicksPerMidiTick / 2) / kNotationTicksPerMidiTick);
}

MeasureWork* AllocMeasureWork() { return new (std::nothrow) MeasureWork(); }

void FreeMeasureWork(MeasureWork* work) { delete work; }

// The steps below are filled in by the following commits; until then a measure does not convert.
int ScoreMidiConvertBarAttributes(ScoreRoot*, int, BYTE*, MeasureWork*, MeasureWork*, int*) { return 0; }
int ScoreMidiAssignVoices(ScoreRoot*, int, BYTE*, MeasureWork*, MeasureWork*) { return 0; }
int ScoreMidiConvertMeasure(ScoreRoot*, int, BYTE*, MeasureWork*, MeasureWork*, int) { return 0; }
int ScoreMidiTimeGracesBeforeBeat(ScoreRoot*, int, BYTE*, MeasureWork*, MeasureWork*, int) { return 0; }
