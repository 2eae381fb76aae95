// Pixel shape tests over the run-length page that the symbol recognizers share: compact blobs (dots, small heads),
// augmentation dots beside a stemless head and beside a chord, heads and solid bars just beyond a stem's end, the
// quarter-rest test and the half- and whole-rest test, with a run tracer and a turn counter. None writes the score.
//
// Rectangles are four shorts {left, top, right, bottom} in page pixels, right and bottom exclusive. Run lists are
// pairs {start, end}, one per row.
#pragma once

#include "recognition/recog_context.h"

// Traces the blob of `colour` (0 black, 1 white) holding the pixel nearest the rectangle's centre: one run per row,
// at most maxRows + 1 rows above and below the seed row, top row first. 1 when a seed was found, else 0 (nothing
// written). The width limit does not change the result.
int TraceBlob(const short rc[4], int colour, int maxRows, int widthLimit, short* runs, short* pTop, short* pBottom);

// Changes of direction along a sequence, counting a reversal only after a stretch longer than minRun.
int CountTurns(const short* seq, int n, int minRun);

// A compact blob inside the rectangle whose rows are minLen .. maxW wide; margin > 0 refuses one reaching within
// margin of the right edge. Returns the largest inclusive right end of its rows and its rectangle, or 0.
int FindBlob(const short rc[4], short* rowBuf, short* runBuf, int minLen, int maxW, int margin, short blob[4]);

// Up to three dots right of a stemless head at vertical step `step`; adds kHeadDot to *pHead per dot. Returns the
// largest right end of the dots, 0 when none.
int FindNoteDots(const short head[4], const short* lines, int step, short* pHead, const RecogWorkArea* ctx);

// The dots of a stem's chord: every head is searched, and the chord takes the most frequent count (ties to the
// larger), added to every head of both lists. Returns the largest right end, 0 when the chord gets no dots.
int ChordDots(const short* lines, short* listA, short* listB, int a, const RecogWorkArea* ctx);

// A blob just below (0xC0, preferred) or above (0x80) the stem; the stem's end is moved onto it. 0 when none.
int FindHeadAtStemEnd(short stem[4], int interline, const RecogWorkArea* ctx, short blob[4]);
// A solid horizontal bar of about width b inside the rectangle (interline a). 1 with its rectangle, or 0.
int FindSolidBar(const short rc[4], int a, int b, const RecogWorkArea* ctx, short bar[4]);
// A solid bar just below (0x30) or above (0x20) the stem with white beyond it; the stem's end is moved onto it.
int FindBarAtStemEnd(short stem[4], int a, int b, const RecogWorkArea* ctx, short bar[4]);

// How far a rising count sequence falls short of its fitted straight line; 0 when the sequence is rejected.
int RisingEdgeDeficit(const short rc[4], const short* counts);

// 4 when the rectangle holds a quarter rest, else 0.
int QuarterRestTest(const short rc[4], short* buf);
// 3 for a half rest, 2 for a whole rest, else 0; on success left and right become the block's columns.
int HalfWholeRestTest(short rc[4], short* buf);
