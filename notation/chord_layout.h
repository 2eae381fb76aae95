// Chord column layout helpers shared by the layout, the beam geometry and the tuplet brackets.
#pragma once

#include "platform/types.h"

// y on the line from (x0, y0) to (x1, y1) at x; y1 at x1, y0 when x0 equals x1 or at x0.
int InterpolateY(int x0, int y0, int x1, int y1, int x);
// Percent of a length, half up.
inline int PercentOf(int p, int h) { return (p * h + 50) / 100; }
