/*
 * Stores a shape as contours, each a start point followed by line, quadratic and cubic segments,
 * and turns them into point lists on demand. Segment calls extend the last contour, the shape
 * helpers are built from those calls, and the bounds are measured on the flattened result.
 */
#include "platform/gdi/outline.h"

#include <algorithm>
#include <cmath>

namespace platform::gdi {

void OutlinePath::MoveTo(PointF p) { m_contours.push_back({p, {}}); }

void OutlinePath::LineTo(PointF p) {
  // Without an earlier MoveTo the contour starts at (0, 0), and that point then counts in the
  // bounds.
  if (m_contours.empty()) MoveTo({0, 0});
  m_contours.back().segs.push_back({1, {p, {}, {}}});
}

void OutlinePath::QuadTo(PointF c, PointF p) {
  if (m_contours.empty()) MoveTo({0, 0});
  m_contours.back().segs.push_back({2, {c, p, {}}});
}

void OutlinePath::CubicTo(PointF c1, PointF c2, PointF p) {
  if (m_contours.empty()) MoveTo({0, 0});
  m_contours.back().segs.push_back({3, {c1, c2, p}});
}

void OutlinePath::Append(const OutlinePath& other) {
  m_contours.insert(m_contours.end(), other.m_contours.begin(), other.m_contours.end());
}

void OutlinePath::Transform(double a, double b, double c, double d, double e, double f) {
  auto tr = [&](PointF& p) { p = {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; };
  for (Contour& ct : m_contours) {
    tr(ct.start);
    // The kind doubles as the number of points in use (1 line, 2 quadratic, 3 cubic), so unused
    // slots stay untouched.
    for (Segment& s : ct.segs)
      for (int i = 0; i < s.kind; ++i) tr(s.p[i]);
  }
}

std::vector<std::vector<PointF>> OutlinePath::Flatten(double pixelsPerUnit) const {
  std::vector<std::vector<PointF>> figs;
  // Curves are flattened in scaled coordinates and divided back afterwards, so the result is in
  // path units whatever the scale.
  const double k = pixelsPerUnit > 0 ? pixelsPerUnit : 1;
  auto sc = [k](PointF p) { return PointF{p.x * k, p.y * k}; };
  for (const Contour& ct : m_contours) {
    std::vector<PointF> pts{sc(ct.start)};
    for (const Segment& s : ct.segs) {
      // Taken by value because appending to pts can move its storage.
      const PointF last = pts.back();
      if (s.kind == 1) pts.push_back(sc(s.p[0]));
      else if (s.kind == 2) FlattenQuadratic(last, sc(s.p[0]), sc(s.p[1]), pts);
      else FlattenCubic(last, sc(s.p[0]), sc(s.p[1]), sc(s.p[2]), pts);
    }
    for (PointF& p : pts) p = {p.x / k, p.y / k};
    // A lone MoveTo gives one point and a single line two; neither encloses an area, so both are
    // dropped.
    if (pts.size() >= 3) figs.push_back(std::move(pts));
  }
  return figs;
}

// Measures the curve itself, as control points may lie outside it. When no figure survives
// flattening, the four outputs keep their old values.
bool OutlinePath::Bounds(double& left, double& bottom, double& right, double& top) const {
  bool any = false;
  for (const auto& fig : Flatten(64))
    for (const PointF& p : fig) {
      if (!any) left = right = p.x, bottom = top = p.y, any = true;
      left = std::min(left, p.x), right = std::max(right, p.x);
      bottom = std::min(bottom, p.y), top = std::max(top, p.y);
    }
  return any;
}

void OutlinePath::AddRect(double l, double b, double r, double t) {
  MoveTo({l, b});
  LineTo({r, b});
  LineTo({r, t});
  LineTo({l, t});
}

void OutlinePath::AddPolygon(const std::vector<PointF>& pts) {
  if (pts.size() < 3) return;
  MoveTo(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) LineTo(pts[i]);
}

void OutlinePath::AddEllipse(double cx, double cy, double rx, double ry, bool reversed) {
  // Four cubic quarters; the constant puts the curve's midpoint on the circle.
  const double kq = 0.5522847498;
  // Negating the y offsets keeps the start point but runs the quarters the other way round.
  const double s = reversed ? -1 : 1;
  MoveTo({cx + rx, cy});
  CubicTo({cx + rx, cy + s * kq * ry}, {cx + kq * rx, cy + s * ry}, {cx, cy + s * ry});
  CubicTo({cx - kq * rx, cy + s * ry}, {cx - rx, cy + s * kq * ry}, {cx - rx, cy});
  CubicTo({cx - rx, cy - s * kq * ry}, {cx - kq * rx, cy - s * ry}, {cx, cy - s * ry});
  CubicTo({cx + kq * rx, cy - s * ry}, {cx + rx, cy - s * kq * ry}, {cx + rx, cy});
}

// The inner ellipse runs opposite to the outer one, so their windings cancel in the hole. Radius 1
// with thickness 0.13 leaves an inner radius of 0.87; a thickness of at least both radii shrinks
// the hole to a point.
void OutlinePath::AddRing(double cx, double cy, double rx, double ry, double thickness) {
  AddEllipse(cx, cy, rx, ry, false);
  AddEllipse(cx, cy, std::max(rx - thickness, 0.0), std::max(ry - thickness, 0.0), true);
}

}  // namespace platform::gdi
