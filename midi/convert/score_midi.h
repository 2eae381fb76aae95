// The score-to-MIDI conversion driver: the entry points that fill a score's MIDI document from its notation, the
// order in which the score is walked, and the process-wide switches. Long operations of other subsystems suspend
// the conversion, work, then resume it and convert what they changed.
//
// Every entry point takes the score root first and a cursor row (0-3) second; results are 1 for success and 0 for
// failure unless stated. While the conversion is suspended every entry point returns 0 and does nothing.
#pragma once

#include "platform/types.h"

struct ScoreRoot;
struct MeasureWork;

// While on, every conversion entry point returns 0 at once and does nothing.
extern BOOL g_bMidiConvSuspended;

// The switches a conversion turns off for its nested calls and restores at its end.
struct ScoreMidiSwitches {
  BOOL viewsUpdate = TRUE;  // a finishing entry point updates the MIDI views once
  BOOL trackSetup = TRUE;   // a measure sync refreshes the stave's voice channel data around the measure
  int relayoutMarks = 0;    // 'stem' records marked for beam re-layout
};
ScoreMidiSwitches& ScoreMidiConvSwitches();

// Text of the progress dialog of a rebuild when the caller names none.
constexpr UINT kRebuildProgressText = 256;
// From this many staves on a rebuild shows its progress.
constexpr int kProgressFromStaves = 20;
// A measure is scanned again at most this many times after its conversion regrouped beams or tuplets.
constexpr int kMeasureRetries = 5;

// Conversion on (nonzero) or suspended; the engine's processing follows. Returns 1 when conversion was on before.
int ScoreMidiEnableProcessing(int on);

// Clears the score's MIDI and converts everything; text id 0 shows string 256.
int ScoreMidiRebuild(ScoreRoot* score, int row, UINT textId);
// The same rebuild with string 256; the initial tempo is put only when the score holds no tempo curve data.
int ScoreMidiRefreshAll(ScoreRoot* score, int row);
// ScoreMidiRefreshAll with the row's stave positions put back afterwards.
int ScoreMidiRefreshKeepCursor(ScoreRoot* score, int row);

int ScoreMidiConvertScorePart(ScoreRoot* score, int row, int scorePart);
int ScoreMidiConvertPage(ScoreRoot* score, int row, int page, int scorePart);
// Clears and converts every stave of one system.
int ScoreMidiConvertSystem(ScoreRoot* score, int row, int system, int page, int scorePart);
// Converts one stave of a system; with isNumber the stave argument is a stave number (a part index).
int ScoreMidiConvertStave(ScoreRoot* score, int row, int stave, int system, int page, int scorePart, BOOL isNumber);
// Puts the barlines between two positions of one stave again and converts the measures between them. A negative
// last offset means the end of the score part.
int ScoreMidiSyncBarRange(ScoreRoot* score, int row, int stave, int firstOffset, int firstSystem, int firstPage,
                          int firstScorePart, int lastOffset, int lastSystem, int lastPage, int lastScorePart,
                          BOOL isNumber);
// Converts the measure that holds the record at the offset of the row's stave; a negative offset names the measure
// that ends at the barline at minus that offset. The work areas are those of a nested conversion (none at the top).
int ScoreMidiSyncMeasure(ScoreRoot* score, int row, int offset, MeasureWork* neighbour, MeasureWork* caller);
// 0 when the engine has the score's MIDI up to date; otherwise the engine brings it up to date (a full refresh)
// and the answer is 1.
int ScoreMidiCheckUpToDate(ScoreRoot* score, int row);
// Marks a 'stem' record's beam for re-layout while beam re-layout is on; the count of marks. Other records are
// left alone.
int ScoreMidiMarkStemForRelayout(BYTE* record);
// Lays the beams of the marked 'stem' records of the row's stave out again and clears the marks.
int ScoreMidiRelayoutMarkedStems(ScoreRoot* score, int row);
// Takes over the leading grace columns of the next measure (read on the neighbour row into the neighbour area)
// behind this measure's columns; the number taken. Only with grace notes before the beat and when the measure's
// end bar has grace notes at the beginning of the next measure.
int ScoreMidiLoadNextGraces(ScoreRoot* score, int neighbourRow, MeasureWork* work, MeasureWork* neighbour);
// Puts the tempo changes the tempo controller holds inside the measure of the work area.
int ScoreMidiPutControllerTempo(ScoreRoot* score, MeasureWork* work);
