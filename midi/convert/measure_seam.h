// What the conversion driver needs of one measure's conversion: the work area it allocates and frees, the steps
// it runs in order, and the few facts of the work area it steers by (the bars and offsets of the measure, grace
// columns across its barlines, whether the conversion changed the stave, the tie out of its last note). They form
// one table, filled by the measure conversion; tests put their own to drive the driver through its paths.
#pragma once

#include "platform/types.h"

struct ScoreRoot;
struct MeasureWork;

struct MeasureSteps {
  // A zero-filled work area for a measure of a row (null when it cannot be allocated), and its release.
  MeasureWork* (*NewWork)(int row);
  void (*FreeWork)(MeasureWork* work);

  // Reads the measure holding the record at *offset (negative: the measure ending at the barline at -*offset)
  // into the area and sets its bars' attributes; *offset becomes the start barline's offset. The neighbour area
  // (or null) is the next measure's, read on another row.
  int (*Scan)(ScoreRoot* score, int row, int* offset, MeasureWork* work, MeasureWork* neighbour);
  // Gives the stem groups their voice rows and times, within the voice limit.
  int (*AssignVoicesAndTimes)(ScoreRoot* score, int row, MeasureWork* work, MeasureWork* neighbour, int voiceLimit);
  // Puts the measure's contents into the engine.
  int (*ConvertContents)(ScoreRoot* score, int row, MeasureWork* work, MeasureWork* neighbour);
  // Times the leading grace columns of a neighbour measure before its beat without telling the engine.
  int (*TimeGracesBeforeBeat)(ScoreRoot* score, int row, MeasureWork* work);
  // Copies the neighbour's leading grace columns behind this measure's columns (within the area's capacity) and
  // records how many; the number copied.
  int (*TakeOverLeadingGraces)(MeasureWork* work, const MeasureWork* neighbour);

  // The facts.
  int (*Row)(const MeasureWork* work);
  int (*ScorePart)(const MeasureWork* work);
  int (*StaveNumber)(const MeasureWork* work);
  int (*StartOffset)(const MeasureWork* work);
  int (*EndOffset)(const MeasureWork* work);
  int (*StartBar)(const MeasureWork* work);
  int (*EndBar)(const MeasureWork* work);
  LONG (*StartTime)(const MeasureWork* work);  // notation ticks
  int (*ColumnCount)(const MeasureWork* work);
  int (*GracesTakenOver)(const MeasureWork* work);
  bool (*HasOwnLength)(const MeasureWork* work);
  bool (*EndBarHasGraces)(const MeasureWork* work);  // grace notes at the beginning of the following measure
  bool (*StartBarHasGraces)(const MeasureWork* work);
  bool (*LeadingGracesBeforeBarline)(const MeasureWork* work);
  bool (*StartBarNoteCrossing)(const MeasureWork* work);
  bool (*StaveChanged)(const MeasureWork* work);  // beams or tuplets were regrouped
  bool (*LastNoteTiedAtBarline)(const MeasureWork* work);

  // The playback options and switches the driver reads.
  bool (*GracesBeforeBeat)();
  bool (*BeamRelayoutOn)();
};

// The measure conversion of this library (measure_work.h) as the driver's table.
MeasureSteps LibraryMeasureSteps();
// The measure conversion in use; SetMeasureSteps copies a table (null: none registered, every measure fails).
const MeasureSteps& ScoreMidiMeasureSteps();
void SetMeasureSteps(const MeasureSteps* table);
// True when every entry of the table is filled.
bool MeasureStepsComplete(const MeasureSteps& table);
