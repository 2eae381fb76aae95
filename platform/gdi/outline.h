// Glyph outlines before scan conversion: contours of lines and quadratic or cubic curves, transformed as a whole
// and flattened to polygons at the scale they are drawn at.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/rasterizer.h"

namespace platform::gdi {

class OutlinePath {
 public:
  void MoveTo(PointF p);
  void LineTo(PointF p);
  void QuadTo(PointF c, PointF p);
  void CubicTo(PointF c1, PointF c2, PointF p);
  void Close() {}  // contours are always closed
  void Append(const OutlinePath& other);
  bool IsEmpty() const { return m_contours.empty(); }

  // p' = (a x + b y + e, c x + d y + f)
  void Transform(double a, double b, double c, double d, double e, double f);
  void Scale(double sx, double sy) { Transform(sx, 0, 0, sy, 0, 0); }
  void Translate(double dx, double dy) { Transform(1, 0, 0, 1, dx, dy); }

  // Polygons, with curves flattened as if one unit were pixelsPerUnit pixels.
  std::vector<std::vector<PointF>> Flatten(double pixelsPerUnit = 1) const;
  // Bounds of the flattened outline: left, bottom, right, top in the path's own units (y upward); false when empty.
  bool Bounds(double& left, double& bottom, double& right, double& top) const;

  // Simple shapes for composed glyphs, in the path's units (y upward).
  void AddRect(double l, double b, double r, double t);
  void AddPolygon(const std::vector<PointF>& pts);
  // An ellipse ring (outer and inner contour, inner reversed so non-zero filling leaves a hole).
  void AddRing(double cx, double cy, double rx, double ry, double thickness);
  void AddEllipse(double cx, double cy, double rx, double ry, bool reversed = false);

 private:
  struct Segment {
    int kind;  // 1 line, 2 quadratic, 3 cubic
    PointF p[3];
  };
  struct Contour {
    PointF start;
    std::vector<Segment> segs;
  };
  std::vector<Contour> m_contours;
};

}  // namespace platform::gdi
