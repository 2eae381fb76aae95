// The stem list of a stave: the vertical strokes that can be note stems, found window by window from column
// profiles of the three bands, with the regions of other symbols (the exclusion lists) cut out of the profiles.
#pragma once

#include "recognition/recog_context.h"
#include "recognition/stave_bands.h"

// Segments of the current window from its three bands into lists 1-3, merged into list 0 and refined there.
// 0 when the window's above band is empty (nothing added).
int BuildStemList(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// Widens the window's new list-0 segments over the columns dense enough, joins overlapping ones and cuts each into
// the runs of rows with ink. Returns 1.
int RefineBandSegments(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// Merges the new segments of the three band lists (from their short 1) in order of x into list 0 (from its short 1),
// joining those closer than the gap limit. Returns the number of entries of list 0.
int MergeBandSegments(short* list0, short* above, short* staff, short* below);
// Subtracts, over the columns where the rectangles meet, the rectangle's column counts from the band's. 0 when the
// rectangles do not meet.
int SubtractColumnProfile(const short band[4], short* bandProfile, const short rc[4], const short* profile);
// One entry {first column x, run length, largest count} per run of columns (rows) whose count is at least the
// threshold; the fourth short is left. Stop at the fill limit; return the number of entries of the list.
int ExtractSegments(int threshold, const short rc[4], const short* profile, short* list);
int ExtractRowSegments(int threshold, const short rc[4], const short* profile, short* list);
// Turns list 0's segments {x, count, length, y} into rectangles. Returns 1.
int SplitStemSegments(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
// Fits every rectangle of list 1 to the stem column it holds and copies it into list 0 (emptied first), dropping
// rectangles that hold only a wide block, then joins or removes neighbours that are the same stem. Returns 1.
int FitStemColumns(const short* list1, short* list0, short* profile, const StaveGeom* geom);
// Cuts every rectangle of list 0 into slices of stem columns and their pieces of rows into list 1, joins the ends of
// a stem broken between two rectangles and drops short pieces, then fits list 1 back into list 0. Returns 1.
int VerifyStems(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window);
