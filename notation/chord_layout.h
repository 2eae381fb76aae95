// Chord column layout helpers shared by the layout, the beam geometry and the tuplet brackets.
#pragma once

#include <vector>

#include "platform/types.h"

// y on the line from (x0, y0) to (x1, y1) at x; y1 at x1, y0 when x0 equals x1 or at x0.
int InterpolateY(int x0, int y0, int x1, int y1, int x);
// The offsets of the notes of the stem group at stem in the stream, in stream order (none for a stem without
// notes or a record that is no stem).
std::vector<int> NotesOf(const BYTE* st, int stem);
// Percent of a length, half up.
inline int PercentOf(int p, int h) { return (p * h + 50) / 100; }
