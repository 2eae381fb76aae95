/*
 * Scores measured values by weighted trapezoid membership and holds two small helpers on shorts, a
 * rounding division and a search in a list closed by zero or a negative value.
 */
#include "recognition/recog_math.h"

namespace {
// Slopes narrower than this count as vertical: a value on them scores one half.
constexpr double kNarrowSlope = 0.00001;
// Weight sums at or below this give no score.
constexpr double kNoWeight = 0.00001;
}  // namespace

double TrapezoidScore(FuzzyFeature* rows, int n) {
  if (n <= 1) {
    if (n == 1) rows[0].dValue = rows[0].dMembership = 0;
    return 0;
  }
  double weights = 0, score = 0;
  for (int i = 0; i < n - 1; ++i) {
    FuzzyFeature& f = rows[i];
    const double x = f.dValue, a = f.dLeftFoot, b = f.dRightFoot, c = f.dLeftShoulder, d = f.dRightShoulder;
    double mu;
    if (x < a || x > b) {
      mu = 0;
    } else if (c <= x && x <= d) {
      mu = 1;
    } else if (a <= x && x < c) {
      // Linear ramp: with the foot at 2 and the shoulder at 6, a value of 3 scores 0.25.
      mu = c - a < kNarrowSlope ? 0.5 : (x - a) / (c - a);
    } else {
      mu = b - d < kNarrowSlope ? 0.5 : (b - x) / (b - d);
    }
    f.dMembership = mu;
    weights += f.dWeight;
    score += f.dWeight * mu;
  }
  const double result = weights > kNoWeight ? score / weights : 0;
  rows[n - 1].dValue = rows[n - 1].dMembership = result;
  return result;
}

short RoundDiv(short a, short b) {
  if (b == 0) return -1;
  // Adding half of b rounds positive quotients: 7 / 2 becomes 8 / 2 = 4.
  const int sum = static_cast<int>(a) + (b >> 1);
  return static_cast<short>(sum / b);
}

int IsInList(short v, const short* list) {
  for (; *list > 0; ++list)
    if (*list == v) return 1;
  return 0;
}
