// The recognizers the page symbol driver runs, as one table. The driver calls each step through its entry; an empty
// entry skips that step, so a recognizer that has not been wired yet costs nothing but its symbols. The library
// fills the table with the real recognizers at start-up; tests put fakes in it.
#pragma once

#include "pageinput/stave_geom.h"
#include "platform/types.h"
#include "recognition/recog_context.h"
#include "recognition/stave_bands.h"

struct ScoreRoot;

// Per stave of a page: slot 0 the clef, slots 1 to 7 the key's accidentals, slot 8 the time signature (or where
// the start-of-stave signatures end).
constexpr int kSignatureSlots = 9;
constexpr int kClefSlot = 0;
constexpr int kFirstKeySlot = 1;
constexpr int kTimeSlot = 8;
using StaveSignatureRects = short[kSignatureSlots][4];

struct PageRecognizers {
  // Clef at the start of a stave: the found box goes to `box` (the stave's clef slot); 0 none, else the clef kind.
  int (*RecognizeStaveClef)(short box[4], RecogWorkArea* work, StaveGeom* geom);
  // Clef changes inside a stretch of the current stave of row 0 (only the stretch's left and right are read).
  int (*RecognizeClefChange)(const short stretch[4], RecogWorkArea* work, ScoreRoot* score);
  // The clef change in force at a stretch's right end, inserting nothing: 0 none, else the kind + 128.
  int (*FindClefChange)(const short stretch[4], RecogWorkArea* work);
  // Start-of-stave key and time signatures of a page, inserted system by system.
  int (*AddRecognizedKeySignatures)(ScoreRoot* score, int row, StaveGeomRefs* refs, RecogWorkArea* work,
                                    StaveSignatureRects* rects, short* clefs, short* keys, StaveGeomArray* geoms);
  int (*AddRecognizedTimeSignatures)(ScoreRoot* score, int row, StaveGeomRefs* refs, RecogWorkArea* work,
                                     StaveSignatureRects* rects, short* keys, short* times, StaveGeomArray* geoms);
  // A key change or time signature at the start of the measure at x on stave `stave`: 1 when one was read.
  int (*RecognizeMeasureSignatures)(int stave, int x, short* clefs, short* keys, short* times,
                                    StaveSignatureRects* rects, StaveGeomRefs* refs, RecogWorkArea* work);
  // Chords, notes and beams along the stem list inside a stretch of the stave.
  int (*RecognizeBeams)(const short region[4], WORD* headSize, StaveGeomRefs* refs, RecogWorkArea* work);
  // Fits the stems of the chords of the stave on `row`.
  LONG (*FitChordStems)(ScoreRoot* score, int row);
  // The stemless sweeps of one window.
  int (*FindHorizontalBands)(int below, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);
  int (*RecognizeGapSymbols)(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs,
                             RecogWorkArea* work);
  int (*CollectGapBlobs)(int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work);
  int (*RecognizeBlobSymbols)(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs,
                              RecogWorkArea* work);
  // Ties and slurs of the whole page, last.
  void (*RecognizeTiesAndSlurs)(RecogWorkArea* work, ScoreRoot* score, StaveGeomArray* geoms);
};

// The table the driver reads.
PageRecognizers& PageRecognizerTable();
// The real recognizers, as the library installs them at start-up.
PageRecognizers DefaultPageRecognizers();
