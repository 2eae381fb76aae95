// The value curve of a graphical controller: points sorted by x, each an x (a real number) with an integer value,
// read as a step function. Controller buffers fill it for a curve view; the curve editor window edits it.
#pragma once

#include <vector>

#include "platform/types.h"

struct CurvePoint {
  double x;
  LONG value;
  LONG flags;  // a tempo point's flags byte, or 4 for points drawn freehand
};

class CGrCtCurve {
 public:
  CGrCtCurve() = default;

  // Stores the x and value ranges; the points stay as they are.
  void SetRange(double xFrom, double xTo, int valueFrom, int valueTo);
  // Builds a point and inserts it with InsertOrReplace; returns its index.
  int AddPoint(double x, int value, int flags);
  // A point within the tolerance of an existing x gives that point its value and the low byte of its flags
  // (not counted as a modification); otherwise the point is inserted in x order. Returns the point's index.
  int InsertOrReplace(const CurvePoint& point);
  // With index -1 the value of the last point at or left of x; with another index that point's value. The
  // default where there is no such point.
  int ValueAt(double x, int defaultValue, int index) const;
  // Null outside the array.
  CurvePoint* GetAt(int index);
  const CurvePoint* GetAt(int index) const;
  // Removes every point with a <= x <= b; returns how many went.
  int DeleteRange(double a, double b);
  // Gives the points with a <= x <= b the values of the line from (a, p) to (b, q); a range narrower than the
  // tolerance is widened to reach a point lying at it. Returns 0.
  int SetValuesLinear(double a, double b, int p, int q);

  int GetSize() const { return static_cast<int>(m_aPoints.size()); }
  // Size 0 empties the curve.
  void SetSize(int n) { m_aPoints.resize(static_cast<std::size_t>(n < 0 ? 0 : n)); }
  void RemoveAll() { m_aPoints.clear(); }

  std::vector<CurvePoint> m_aPoints;
  double m_dMinX = 0, m_dMaxX = 0;
  int m_nMinValue = 0, m_nMaxValue = 0;
  int m_bModified = 0;
  int m_nDefault = 0;  // in force left of the first point, as a view shows it
  double m_dTolerance = 1.0 / 256;
};
