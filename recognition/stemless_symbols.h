// The symbols without a stem: after the chords of a stave are read, four sweeps over each measure window find long
// horizontal bands to avoid, the symbols in the space above and below every recognized symbol, the remaining ink
// blobs, and those blobs' rests and stemless heads (whole notes, alone or stacked).
#pragma once

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"
#include "recognition/stave_bands.h"

struct ScoreRoot;

// Long horizontal strokes in the window's band below (below 1) or above (0) the stave go to list 3. Returns 0.
int FindHorizontalBands(int below, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);
// The spaces above and below every symbol of list 1 in the window. Rewrites the leading rectangle with the search
// range. Returns 1.
int RecognizeGapSymbols(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);
// One space g next to symbol `symbol` of list 1: 1 when it was searched, 0 when too low or only stave lines.
int RecognizeGapSymbolAt(ScoreRoot* score, int a, short g[4], int symbol, StaveGeomRefs* refs, RecogWorkArea* work);
// The ink blobs of the window left between the symbols go to list 2: 1 when fewer than 100 strips were needed.
int CollectGapBlobs(int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);
// The rests and stemless heads among the blobs of list 2. Returns 1.
int RecognizeBlobSymbols(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);

// The stemless heads of one column at rectangle r: the number inserted, -1 when cursor row 0 is at no stave (with
// a score). probe: the stave's lines at the column's middle x.
int RecognizeStemlessColumn(ScoreRoot* score, short r[4], int a, const int probe[6], StaveGeomRefs* refs,
                            RecogWorkArea* work);
// One whole-note head in window w at the step in the step word's low byte: 1 when it was inserted.
int RecognizeWholeNote(ScoreRoot* score, int stepWord, short w[4], int a, const int probe[6], StaveGeomRefs* refs,
                       RecogWorkArea* work);
// The inserter RecognizeWholeNote calls once the head is measured (tests record heads instead); null restores the
// score's. head: the head word (step, dots, accidental flags); accidental: its box, or null.
using WholeNoteInsertFn = int (*)(ScoreRoot* score, const short w[4], int head, const short* accidental,
                                  StaveGeomRefs* refs, RecogWorkArea* work);
void SetWholeNoteInserter(WholeNoteInsertFn fn);

// The next blob of the region (its top then moves below what was examined): 1 with its rectangle, else 0.
int FindGapBlob(int widen, short region[4], short out[4], short* buf, const StaveGeom* geom);
// 1 when the rectangle holds nothing but pieces of the stave lines.
int IsStaffLinesOnly(const short rc[4], short* buf);
// Cuts blob `index` of list 2 at the bands of list 3 crossing it (a part below a band becomes a new blob after it).
void TrimBlobAtBands(short* blobs, int index, const short* bands, int h);
