// Systems: which consecutive staves of a page belong to one system, from the strokes (opening barline, bracket,
// brace) that cross the gaps between their left ends, and which pairs are also joined by barlines at their right
// ends. Results go into the join words of the StaveGeom records.
#pragma once

#include "pageinput/stave_geom.h"
#include "platform/types.h"

// What the system pass needs of barline detection: barline detection's own TestGapColumn unless a test installs
// a recording fake.
struct SystemBarlineHooks {
  // > 0 when a barline column is confirmed in the rectangle {left, top, right, bottom} of the stave; value is the
  // black-pixel level a column must reach.
  short (*pfnTestGapColumn)(StaveGeom* stave, const short rc[4], short value) = nullptr;
};

// Installs the hooks; returns the previous ones. With a null TestGapColumn no barline is confirmed.
SystemBarlineHooks SetSystemBarlineHooks(const SystemBarlineHooks& hooks);

// Joins the staves of g_pStaveGeom into systems. 1 when done, 0 when the profile buffer could not be had.
short GetSystems();

// Going left from the rectangle's right edge over the columns at or above level: the column just left of that
// run; left - 1 when the whole rectangle is at or above it. profile[i] is column rc[0] + i.
short FindRunStartLeft(short level, const short rc[4], const short* profile);
// The rightmost column of the rectangle at or above level; left - 1 when none is.
short FindLastColumnAbove(short level, const short rc[4], const short* profile);
// Gives all pairs of a page of two-stave systems barline joins when more than half of them have one.
short PairStavesIntoSystems();
