// Cubic Bezier curves of ties, slurs and curved tuplet brackets: four integer points P0..P3 (ends P0 and P3) in any
// unit, stored together as the poly-Bezier drawing call takes them.
#pragma once

#include "platform/gdi/geometry.h"
#include "platform/types.h"

// Rounds x to the nearer of its value truncated toward zero and the integer above that (a tie goes up), after
// adding a carried remainder; with a carry, the carry becomes (result - x) for the next call.
int RoundWithCarry(double x, double* carry);

// Sets P1 and P2 of a curve whose P0 and P3 are set. The curve bulges to the left of its direction of travel
// (above for a curve drawn from left to right, y growing downward). style 1 is the tie style, 0 the slur style.
// 0 for no points or a degenerate curve (P0 equal to P3), which is left unchanged.
int MakeCurveControlPoints(POINT* pts, int style);

// The layout's CKVXScore::GetCurveControlPoints: the two inner points of a curve between (x1, y1) and (x2, y2) on
// the upper (bBelow 0) or lower side; the first belongs to (x1, y1). For a degenerate curve the outputs are the
// ends and the result FALSE.
BOOL CurveControlPointsOnSide(int x1, int y1, int x2, int y2, BOOL bBelow, POINT* first, POINT* second, int style);

class CDC;

// Draws a curve thicker in its middle (t wide there, tapering to 0.3125 t at the ends) with the current pen;
// thickness 1 is one poly-Bezier. With bFill the band between the edges is filled, else only the edges are drawn.
// 0 for no context, no points, a thickness under 1 or a degenerate curve; 1 otherwise.
int DrawThickCurve(CDC* dc, const POINT* pts, int thickness, BOOL bFill);
// 1 when the point lies on the curve within the tolerance (which also sets the sampling as a thickness would).
int HitTestCurve(POINT pt, const POINT* pts, int tolerance);
// The curve's y at x, truncated; P0's y when no pair of samples brackets x or the curve is degenerate.
int CurveHeightAt(int x, const POINT* pts, int thickness);
// The number of steps a curve of that thickness (or tolerance) is walked in.
int CurveStepCount(int thickness);
