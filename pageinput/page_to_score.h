// Writing an analysed page into the score: its systems and staves with their staff types, spacing and grouping
// bits, the page margins and system indents, then each stave's barlines as 'barl' records with their styles and
// ending numbers. The barline lists are left compacted, measure by measure, for symbol recognition.
#pragma once

#include "pageinput/stave_geom.h"
#include "score/score.h"

// Writes the page's systems and staves into the page row 0 stands on. 1, or 0 when the array holds no stave.
// A stave whose lines cannot be trusted is removed from the page (with its barline lists) and not written.
DWORD StavesToScore(ScoreWorkspace* ws, ScoreRoot* score, StaveGeomArray* staves);
// Staff-size classes of the page and new staff types for sizes the table lacks; rewrites each stave's
// interline from its height. Returns 1.
DWORD ClassifyStaveSizes(ScoreRoot* score, StaveGeomArray* staves);
// The staff type whose height is nearest (the lower index on a tie); 0 for an empty table.
int NearestStaffType(int height, const CStaffTypeTable* types);
// Writes every stave's barlines as 'barl' records. With bEndings, ending numbers go into the volta bytes. 1.
DWORD BarlinesToScore(ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines, BOOL bEndings);
// Aligns the 'barl' records the staves of row's system stand on, at the mean of the x's their writer left in
// them. 1, or 0 when a stave stands on none.
DWORD AlignBarlineObjects(ScoreRoot* score, int row);
// Makes every stave's list start at its left end.
void AddStartBarlineEntries(ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines);

// Grouping word of a staff-list entry from a stave's barline, bracket and brace join words.
WORD GroupingWord(const StaveGeom& stave);
// Barline style of two close lines p then e (kind bits and dots of each), U the page unit.
int PairBarlineStyle(short p, short e, int gap, int u);
