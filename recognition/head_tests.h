// The note-head and accidental tests beside a stem: a filled or hollow head at a line or in the space below it, a
// whole-note head in a stemless rectangle, and sharps, naturals and flats formed by strokes of the stem list left
// of a chord. The strokes an accidental uses are set aside in the stem list so that they are not taken as stems.
#pragma once

#include "recognition/recog_context.h"

// A head test as TryHeadAtLinePosition calls it: (box in/out, I, expected width w, scratch, stem, k on a line or 0
// in a space) -> a width-like value, 0 for no head.
using HeadTestFn = int (*)(short box[4], int interline, int w, short* buf, const short stem[4], int k);

// Tries a head on line k (step 156 - 2k) and then in the space below it (155 - 2k), appending the accepted step to
// `list`. Returns the last test result, 0 when nothing was found; the head box becomes the test's box.
int TryHeadAtLinePosition(short box[4], const short* lines, short* list, const short* other, const short* widths,
                          int interline, const short stem[4], int k, const RecogWorkArea* ctx, HeadTestFn test);

// The head's width when a filled head stands beside the stem, else 0.
int FilledHeadTest(short box[4], int interline, int w, short* buf, const short stem[4], int k);
// A hollow head beside the stem: W (half note) or W * 256 (whole note), else 0.
int HollowHeadTest(short box[4], int interline, int w, short* buf, const short stem[4], int k);
// A whole-note head in a stemless rectangle: W or W * 256 by the slant of its hole, else 0.
int WholeHeadTest(short rc[4], int w, short* buf, int onLine);
// The hole of a hollow head in a space or crossed by a line: W when it slants one way, W * 256 the other, else 0.
int HollowHeadOnSpace(const short rc[4], int interline, short* buf);
int HollowHeadOnLine(const short rc[4], int interline, short* buf);

// An accidental left of the chord for the head word *pHead; returns the new head word, 0 when none. On success the
// chord rectangle becomes the accidental's and its strokes are set aside in the stem list.
int AccidentalScan(short chord[4], short* pHead, const RecogWorkArea* ctx, const StaveGeom* geom);
// Pair tests of two strokes A (left) and B (right) with c = I: the new head word, or 0.
int SharpPairTest(short out[4], const short a[4], const short b[4], short* pHead, int c);
int NaturalPairTest(short out[4], const short a[4], const short b[4], short* pHead, int c);
// Refines a stroke's top and bottom from the row profile around it and moves ends off the staff lines. Returns 1.
int StrokeExtent(short stroke[4], short* buf, const StaveGeom* geom);
