// Arithmetic shared by the symbol recognizers: a weighted trapezoid (fuzzy) score over measured features, the
// rounded 16-bit division, and membership in a short list.
#pragma once

#include "platform/types.h"

// One row of a fuzzy feature table. Between the feet a value scores something; between the shoulders it scores
// fully. The last row of a table is the result row.
struct FuzzyFeature {
  double dWeight;
  double dLeftFoot;
  double dRightFoot;
  double dLeftShoulder;
  double dRightShoulder;
  double dValue;       // the measured value (the result, in the result row)
  double dMembership;  // written by TrapezoidScore
};
static_assert(sizeof(FuzzyFeature) == 7 * sizeof(double));

// Weighted mean of the memberships of rows 0 .. n - 2; writes every membership and the result into row n - 1.
double TrapezoidScore(FuzzyFeature* rows, int n);

// (a + (b >> 1)) / b in 32 bits, truncating, as a short; -1 when b is 0.
short RoundDiv(short a, short b);

// 1 when v equals one of the entries before the first entry <= 0.
int IsInList(short v, const short* list);
