// Barline detection: the barlines of every stave of a page, found once the staves and systems are known. Staves of
// systems joined by barlines through their gaps are handled as a whole (the system route); every other stave is
// scanned by itself (the stave route). Both fill PageBarlines and end in one width pass per system; the lists are
// then aligned across systems, repeat dots are looked for and brackets and braces are found.
#pragma once

#include "pageinput/barline_list.h"
#include "pageinput/stave_geom.h"
#include "platform/types.h"

// Finds the barlines of the page into PageBarlines and SpaceBarLines. 1 on success, 0 when the profile buffer
// could not be had (the user was told).
short GetBarlines();

// The run table of the profile runs: [0] = 2 x runs, [1] = 0, from [2] pairs (x, length).
constexpr int kRunTableShorts = 200;
extern short g_RunTable[kRunTableShorts];

// Runs of consecutive profile entries >= threshold over the rectangle's columns (profile[i] is column rc[0] + i)
// into g_RunTable; at most 99. Returns 2 x runs.
short FindProfileRuns(short threshold, const short rc[4], const short* profile);

// > 0 when a barline column is confirmed in the window {left, top, right, bottom} of the stave; v is the level a
// column must reach near the stave's right end.
short TestGapColumn(StaveGeom* stave, const short rc[4], short v);

// Verifiers of run k of g_RunTable for entry j of a list. The gap verifier judges the gap above the current stave
// (g_pStaveGeom->nCurrent) and returns a code 0 .. 6; the stave verifiers return kind bits.
short VerifyGapBarline(int k, int j, short t, BarlineCand* entry);
short VerifyStaveBarline(int k, int j, short w, BarlineCand* entry);
short VerifySingleStaveBarline(int k, int j, short w, BarlineCand* entry);

// Bar locators over a window's column profile (profile[i] is column rc[0] + i). Return the kind and the bar's x
// and width.
short LocateBar(const short rc[4], short thr, short max, short mean, const short* profile, short* px, short* pw);
short LocateBarSingle(const short rc[4], short thr, short max, short mean, const short* profile, short* px, short* pw);
short LocateFullBar(const short rc[4], short thr, short max, const short* profile, short* px, short* pw);

// Ending bracket hooks at a barline of stave s: kBarEndingBegins, kBarEndingEnds, both or 0.
short FindEndingHooks(const BarlineCand& bar, int stave);

// The width pass of one system (staves first .. end - 1): thin or thick per column.
void ClassifySystemBarlineWidths(int first, int end);

// The system route.
void MergeSystemGapBarlines();
void ProjectGapBarlinesAllSystems();
void ProjectSystemGapBarlines(int first, int end);
void ProjectGapBarline(int i, int first, int end, short yTop);
short LocateGapBar(const short rc[4], short thr, short max, short mean, short* px, short* pw, const short* profile);
short ClassifyBarProfile(const short rc[4], short thr, short max, short mean, const short* profile);
short VerifyProjectedBarline(int stave, const BarlineCand& bar);
short TestProjectedBarSides(int stave, const BarlineCand& bar);
short TestGapBarlineTop(int stave, const BarlineCand& bar);
short TestGapBarlineBottom(int stave, const BarlineCand& bar);

// Makes the lists of the staves of each system agree column by column. systemSizes (count entries) gives the
// staves of each system as the score holds them; null delimits the systems by the system join words. Returns 1.
short AlignSystemBarlineLists(const short* systemSizes, int count, StaveGeomArray* staves, BYTE* pageBarlines);
// Compacts every stave's list and marks repeat dots beside close pairs of lines.
void ClassifyBarlinePairs();
// Sets kBarRepeatDots on the entry of stave s when repeat dots stand beside it (d = +1 right, -1 left); kind is
// 2, 4 or 6 (the kinds of the pair), partner the pair's other line. Nonzero when found.
short FindRepeatDots(int stave, BarlineCand* entry, int d, int kind, const BarlineCand& partner);
// Brackets and braces at the left ends: the bracket and brace join words. Returns 1.
short FindStaveBrackets();
// Up to five runs of full columns from column start leftwards into table (filled from its end; *count starts at
// 10 and falls by one per stored short).
void FindMarginRuns(short* table, const short* profile, short* count, const short rc[4], short start, short thr);
// 1 when the traced margin curve (trace[j]: x of row j, j = 1 .. while nonzero) has a brace's shape.
short TestBraceStave(const short rc[4], const short* trace);
short TestBraceGap(const short rc[4], const short* trace);
