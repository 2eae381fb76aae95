// The time-signature digit reader: splits a time signature's rectangle at the middle staff line, trims each half to
// its digits, reads each as one digit or as a two-digit number beginning with 1, classifies digits with a fixed
// decision tree over row and column profiles, and checks the pair against the allowed values.
//
// The current stave of the page must be the time signature's (its lines are read with GetStaveLinesAt).
#pragma once

#include "recognition/recog_context.h"

// Reads the time signature in rc: 1 when both numbers are allowed, else 0. Both are always written (0 for a
// rejected or unread number). A denominator read as 3 or 6 counts as 8.
int ReadTimeSignature(const short rc[4], short* pNumerator, short* pDenominator, short* buf);
// The allowed-value checks of ReadTimeSignature on two numbers already read.
int CheckTimeSignature(short* pNumerator, short* pDenominator);

// The numerator and denominator rectangles, trimmed, and the five staff-line rows (averaged across the rectangle).
void SplitTimeSignature(const short rc[4], short num[4], short den[4], int lines[5]);
// One half: a digit, or 10 + a digit for a wide half that begins with a narrow 1; 0 when none.
int ReadTimeSigNumber(short rc[4], short* buf, int yTop, int yMid, int yBottom);
// The digit 1 to 9 in the rectangle (never 7), 0 when none.
int ClassifyTimeSigDigit(const short rc[4], short* buf, int yTop, int yMid, int yBottom);

// Rounded mean of p[from..to] ((sum + n / 2) / n), 0 when from >= to.
int ProfileMean(const short* p, int from, int to);
// Smallest or largest entry of p[from..to] (the first on ties) with its index; from > to gives the entry at from.
int ProfileArgMin(const short* p, int from, int to, int* pIndex);
int ProfileArgMax(const short* p, int from, int to, int* pIndex);

// Trims staff-line rows and white margins off a digit rectangle in place.
void TrimDigitRows(short rc[4]);
void TrimDigitColumns(short rc[4]);
void TrimWideDigit(short rc[4], int yMid);

// Loops of a digit: 3, 6, 8, 9 or 0, with the flag that sharpens 3/8 and 6/8.
int ClassifyLoops(const short rc[4], int* pFlag);
// The hole of one half of a digit: 0x300 or 3 when it opens to the left or right, -1 when there is none, else the
// side code (0x200 thicker stroke left, 2 right, 0 even).
int TraceLoopRegion(const short rc[4], int seedRow, int upward);
