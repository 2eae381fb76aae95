// Grid regions between staves: groups of tall, regularly spaced strokes joined by regularly spaced horizontal
// runs, which would pass for stems; their rectangles go into the exclusion lists.
#pragma once

#include "recognition/recog_context.h"
#include "recognition/stave_bands.h"

// With the candidate's row runs (entries {y, rows, largest count} from its top) and its row profile: 1 and the
// candidate's top and bottom set to the first and last run of a regular pattern of at least three, or 0.
int CheckRowPattern(int a, int c, short candidate[4], const short* runs, const short* rowProfile);
// Moves the candidate's top up and its bottom down, within 2a rows, to the nearest light row. Returns 1.
int TrimGridRegion(int a, short candidate[4], short* profile);
// With the column runs of the widened region (entries {x, columns, largest count}) and its column profile: 1 and the
// candidate's left and right set to the first and last run of a regular pattern of at least four, or 0.
int CheckColumnPattern(int a, const short region[4], short candidate[4], const short* runs, const short* columnProfile);

// Looks for grid regions above the first stave of the page and below every stave, into the above and below
// exclusion lists (window: the whole stave). Returns 1.
int PrescanStaveBands(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// The list's segments from index `first` keep only their columns within a of their largest count (a dip splits
// one into two); of two too close together the stronger stays. Returns 1.
int TrimSegmentsAtDips(int a, int first, const short region[4], short* list, const short* profile);
// Groups of at least four regularly spaced strokes among the segments from index `first`; each group's rectangle
// over the region's rows is appended to the exclusion list as a candidate. Returns 1.
int FindStrokeGroups(int a, int first, const short region[4], short* exclusions, const short* list,
                     const short* profile);
// Removes the exclusion list's new candidates (from its short 1) whose rows or columns are not a regular grid and
// trims the others to the nearest light rows; list is scratch. Returns 1.
int VerifyGridRegions(int a, const short region[4], short* exclusions, short* list, short* profile);
