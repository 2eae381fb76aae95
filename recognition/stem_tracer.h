// The stroke tracer at a stem's end: finds the thin slanted strokes (flags) that leave a stem on its right side,
// follows each over a few columns and counts those whose fitted slope is steep enough, at most three. The beam
// matcher uses the count to classify the stem end. Everything is read from the run-length page.
#pragma once

#include "platform/types.h"

// Stem ends searched from.
constexpr int kStemEndTop = 1;     // the search runs downward from the top
constexpr int kStemEndBottom = 2;  // the search runs upward from the bottom

// Slope window of an accepted stroke (rows per column), inclusive at both limits.
constexpr double kFlagSlopeMin = 0.5317;
constexpr double kFlagSlopeMax = 3.7321;

// Run finders on the run-length page. Each takes a range in two in/out values and a fixed row (column); it returns
// 1 and sets both values to the black run found (end exclusive), or 0 and leaves them when there is none.
// In row y: the run holding the pixel just left of *pRight, else the first run to its left that ends right of *pLeft.
int RowRunLeftward(short* pLeft, short* pRight, short y);
// In row y: the run holding *pLeft, else the first run to its right that starts left of *pRight.
int RowRunRightward(short* pLeft, short* pRight, short y);
// In column x: the run holding *pTop, else the first run below it that starts above *pBottom.
int ColumnRunDownward(short* pTop, short* pBottom, short x);
// In column x: the run holding the row just above *pBottom, else the first run above it that ends below *pTop.
int ColumnRunUpward(short* pTop, short* pBottom, short x);

// 1 when a stroke of this slope counts at the given stem end (falling to the right at the top end, rising at the
// bottom end).
int IsFlagSlope(double slope, int end);

// Counts the strokes leaving the current stem of pStemList at `end` (kStemEndTop / kStemEndBottom), with a the
// caller's stroke thickness. pValues receives each trace's centre heights and must hold one value per column from a
// stroke's start to the stem's right + a. With at least one stroke, *pMeanEndX = the rounded mean x where the
// accepted traces ended; otherwise it is left. nUnused is not read.
int TraceBeamEdge(short* pMeanEndX, const short* pStemList, int nUnused, int a, int end, short* pValues);
