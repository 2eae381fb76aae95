#include "notation/curve_geometry.h"

#include <cmath>

int RoundWithCarry(double x, double* carry) {
  const double b = carry ? x + *carry : x;
  const double c = std::trunc(x);
  const double d = c + 1;
  const double result = d - b > b - c ? c : d;
  if (carry) *carry = result - x;
  return static_cast<int>(result);
}

int MakeCurveControlPoints(POINT* pts, int style) {
  if (!pts) return 0;
  const POINT p0 = pts[0], p3 = pts[3];
  if (p0.x == p3.x && p0.y == p3.y) return 0;
  const int dx = p3.x - p0.x, dy = p3.y - p0.y;
  // The apex: on the perpendicular bisector of the chord, at 0.4 of its length.
  const int ex = RoundWithCarry(0.4 * dy, nullptr) + (p0.x + p3.x) / 2;
  const int ey = (p0.y + p3.y) / 2 - RoundWithCarry(0.4 * dx, nullptr);
  const double chord = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  // Short curves arch steeply (the factor at its cap), long ones keep a height of about 130 to 140 units.
  double o = (style ? 140.0 : 130.0) / chord;
  if (style) {
    if (o > 0.1 && o < 1) o = (o - 0.1) * 0.4444444444444445 + 0.1;
    if (o >= 0.6) o = 0.6;
  } else if (o >= 0.5) {
    o = 0.5;
  }
  pts[1] = POINT{static_cast<LONG>(p0.x + o * (ex - p0.x)), static_cast<LONG>(p0.y + o * (ey - p0.y))};
  pts[2] = POINT{static_cast<LONG>(p3.x + o * (ex - p3.x)), static_cast<LONG>(p3.y + o * (ey - p3.y))};
  return 1;
}

BOOL CurveControlPointsOnSide(int x1, int y1, int x2, int y2, BOOL bBelow, POINT* first, POINT* second, int style) {
  const POINT a{x1, y1}, b{x2, y2};
  const bool aLeft = x1 <= x2;
  const POINT& left = aLeft ? a : b;
  const POINT& right = aLeft ? b : a;
  // A curve bulges to the left of its travel: travelling right it rises, travelling left it sinks.
  POINT pts[4] = {bBelow ? right : left, {}, {}, bBelow ? left : right};
  pts[1] = pts[0];
  pts[2] = pts[3];
  const BOOL ok = MakeCurveControlPoints(pts, style) ? TRUE : FALSE;
  const bool aFirst = (bBelow ? !aLeft : aLeft);
  if (first) *first = aFirst ? pts[1] : pts[2];
  if (second) *second = aFirst ? pts[2] : pts[1];
  return ok;
}
