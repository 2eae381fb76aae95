// Shape facts the stemless sweeps share: the line or ledger position nearest a point of the stave, and the
// proportions that make a measured rest hook an eighth rest.
#pragma once

#include "recognition/recog_context.h"

// 1 when y lies within (s + 2) / 4 of the nearest line or ledger position at x (the five stave lines and positions s
// apart above line 1 and below line 5, s the local line spacing), else 0. *pIndex gets the position index (lines 1
// to 5 at 10 to 14): above line 1 the last position at or above y, from line 1 down the last strictly above y.
int NearestLinePosition(int x, int y, int* pIndex);

// One hook of an eighth or sixteenth rest as measured row by row; smallest-value fields start at 32767, largest at 0.
struct RestHookMeasure {
  short y0;                // top row of the hook
  short upperBox[4];       // smallest run-1 start, largest run-1 end, smallest run-2 start, largest run-2 end
  short y1;                // last row of the upper part
  short joined[2];         // smallest start and largest end of run 1 over the joined part
  short y2;                // last row of the joined part
  short lowerBox[4];       // as upperBox, over the lower part
  short y3;                // last row of the lower part
  short nextProfileIndex;  // profile index of the row after y3
  short yb;                // last row of the tail
};
static_assert(sizeof(RestHookMeasure) == 16 * sizeof(short));

// The proportions of an eighth rest's hook and tail for line spacing s (also applied to a sixteenth rest's lower
// hook): 1 when they hold.
int IsEighthRestHook(int s, const RestHookMeasure& m);
