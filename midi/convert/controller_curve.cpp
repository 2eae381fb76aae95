/*
 * Keeps the points in one vector sorted by rising x. InsertOrReplace holds that order by placing a
 * new point before the first larger x. ValueAt, DeleteRange and SetValuesLinear depend on it, as
 * they stop at the first point past their limit.
 */
#include "midi/convert/controller_curve.h"

#include <cmath>

void CGrCtCurve::SetRange(double xFrom, double xTo, int valueFrom, int valueTo) {
  m_dMinX = xFrom;
  m_dMaxX = xTo;
  m_nMinValue = valueFrom;
  m_nMaxValue = valueTo;
}

int CGrCtCurve::AddPoint(double x, int value, int flags) { return InsertOrReplace(CurvePoint{x, value, flags}); }

int CGrCtCurve::InsertOrReplace(const CurvePoint& point) {
  for (std::size_t i = 0; i < m_aPoints.size(); ++i) {
    CurvePoint& p = m_aPoints[i];
    // Tested before the order, so a near point on either side is replaced. With the default
    // tolerance of 1/256, 10.003 counts as 10 and 10.004 does not.
    if (std::fabs(p.x - point.x) < m_dTolerance) {
      // The same point: it keeps its x and the upper bytes of its flags.
      p.value = point.value;
      p.flags = static_cast<LONG>((static_cast<DWORD>(p.flags) & ~0xffu) | (static_cast<DWORD>(point.flags) & 0xffu));
      return static_cast<int>(i);
    }
    if (p.x > point.x) {
      m_aPoints.insert(m_aPoints.begin() + static_cast<std::ptrdiff_t>(i), point);
      m_bModified = 1;
      return static_cast<int>(i);
    }
  }
  m_aPoints.push_back(point);
  m_bModified = 1;
  return GetSize() - 1;
}

int CGrCtCurve::ValueAt(double x, int defaultValue, int index) const {
  if (m_aPoints.empty()) return defaultValue;
  if (index != -1) {
    const CurvePoint* p = GetAt(index);
    return p ? p->value : defaultValue;
  }
  int value = defaultValue;
  for (const CurvePoint& p : m_aPoints) {
    // With points (0, 5) and (10, 8), x = 9.9 gives 5 and x = 10 gives 8.
    if (p.x > x) break;
    value = p.value;
  }
  return value;
}

CurvePoint* CGrCtCurve::GetAt(int index) {
  return index < 0 || index >= GetSize() ? nullptr : &m_aPoints[static_cast<std::size_t>(index)];
}
const CurvePoint* CGrCtCurve::GetAt(int index) const {
  return index < 0 || index >= GetSize() ? nullptr : &m_aPoints[static_cast<std::size_t>(index)];
}

int CGrCtCurve::DeleteRange(double a, double b) {
  int removed = 0;
  // The index moves on only past a kept point, since erasing shifts the next one into its place.
  for (std::size_t i = 0; i < m_aPoints.size();) {
    const double x = m_aPoints[i].x;
    if (x > b) break;
    if (x >= a) {
      m_aPoints.erase(m_aPoints.begin() + static_cast<std::ptrdiff_t>(i));
      m_bModified = 1;
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

int CGrCtCurve::SetValuesLinear(double a, double b, int p, int q) {
  // The widening also keeps b - a above zero for the division below.
  if (std::fabs(a - b) < m_dTolerance) {
    a -= m_dTolerance / 2;
    b += m_dTolerance / 2;
  }
  for (CurvePoint& pt : m_aPoints) {
    if (pt.x > b) break;
    if (pt.x < a) continue;
    // The added 0.5 rounds non-negative results to the nearest: from (0, 10) to (4, 20), x = 1
    // gives 10 + 2.5 + 0.5 = 13.
    pt.value = p == q ? p : static_cast<LONG>(std::trunc((pt.x - a) * (q - p) / (b - a) + p + 0.5));
  }
  m_bModified = 1;
  return 0;
}
