// Grid regions between staves: groups of tall, regularly spaced strokes joined by regularly spaced horizontal
// runs, which would pass for stems; their rectangles go into the exclusion lists.
#pragma once

#include "recognition/recog_context.h"

// With the candidate's row runs (entries {y, rows, largest count} from its top) and its row profile: 1 and the
// candidate's top and bottom set to the first and last run of a regular pattern of at least three, or 0.
int CheckRowPattern(int a, int c, short candidate[4], const short* runs, const short* rowProfile);
// Moves the candidate's top up and its bottom down, within 2a rows, to the nearest light row. Returns 1.
int TrimGridRegion(int a, short candidate[4], short* profile);
// With the column runs of the widened region (entries {x, columns, largest count}) and its column profile: 1 and the
// candidate's left and right set to the first and last run of a regular pattern of at least four, or 0.
int CheckColumnPattern(int a, const short region[4], short candidate[4], const short* runs, const short* columnProfile);
