// The windows every recognizer of a stave works in: the whole stave or one measure, each split into the band above
// the stave, the staff band and the band below, limited by the neighbouring staves; and the exclusion lists carried
// from stave to stave.
#pragma once

#include "recognition/recog_context.h"

// The window of one measure (or of the whole stave): the rectangle of the symbol before it, then the three bands,
// each {left, top, right, bottom} in page pixels.
struct MeasureWindow {
  short leading[4];
  short above[4];
  short staff[4];
  short below[4];
};
static_assert(sizeof(MeasureWindow) == 16 * sizeof(short));

// The window's left and right probes: {x, y of lines 1 to 5 at x}.
struct WindowProbes {
  int left[6];
  int right[6];
};
static_assert(sizeof(WindowProbes) == 12 * sizeof(int));

// The window of the whole current stave. Returns 1.
int SetStaveBands(const StaveGeomRefs* refs, WindowProbes* probes, MeasureWindow* window);
// The window of measure j (1 .. n) of the current stave, with the stave's barline list (short 0 the count n, barline
// k at shorts 5k .. 5k + 4 {x-left, top, x-right, bottom, flags}). Measure 1 keeps the left probe's x the caller
// set. 0, with nothing changed, when measure j > 1 begins within one interline of the stave's right end.
int SetMeasureWindow(int j, const StaveGeomRefs* refs, WindowProbes* probes, MeasureWindow* window,
                     const short* barlines);

// Copies the rectangles the previous stave's symbols left in list 1 that reach into this stave's above band into
// the above exclusion list, then empties list 1. Returns 1.
int CarryOverExclusions(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// Stretches the above list's rectangles to the above band's top and adds the below list's, stretched to the below
// band's bottom, to the above list. Returns 1.
int ExtendExclusions(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// The mean row of line `line` (1..5) of another stave at x0 and x1, read with that stave made current for a moment
// (the current stave is restored).
int NeighbourLineMean(const StaveGeom* neighbour, int line, int x0, int x1);
