// The tempo controller's plain entry points, for the conversion, recognition and measure numbering. Each takes the
// score root of a score whose document is open and finds the controller through the score object holding it; a
// disabled controller answers none of them.
#pragma once

#include "platform/types.h"

struct ScoreRoot;
class CGrCtTempoBuffer;

// The score's controller when it exists and is enabled.
CGrCtTempoBuffer* GrCt_GetTempoBuffer(ScoreRoot* score);
BOOL GrCt_HasTempoBuffer(ScoreRoot* score);
// Sets the enabled flag of the score's controller whatever its state; null when the score has none.
CGrCtTempoBuffer* GrCt_EnableTempoBuffer(ScoreRoot* score, int enable);
// The next tempo point for the part in the measures [from, to); 0 when there is none.
BOOL GrCt_NextTempoChange(ScoreRoot* score, int part, int fromMeasure, int toMeasure, int* index, int* position,
                          int* value, int* firstCall);
// Regenerates the points of one stave for a measure range.
void GrCt_RebuildTempoRange(ScoreRoot* score, BYTE* stave, int part, int row, int fromMeasure, int toMeasure, int flag);
// Called by measure numbering with TRUE before it renumbers a score part and with FALSE after.
int GrCt_RemapTempoMeasures(ScoreRoot* score, int scorePart, BOOL before);
// Keeps only the stored points; the conversion rebuilds the others measure by measure.
void GrCt_RefreshTempo(ScoreRoot* score);
int GrCt_TempoWordValue(const BYTE* record);

// Gives every score object its tempo controller and lets measure numbering reach it.
void RegisterTempoControllerServices();
