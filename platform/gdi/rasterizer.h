// Our own aliased scan converter. A pixel belongs to a shape when its centre (x + 0.5, y + 0.5) lies inside, so
// the same figure always covers the same pixels and shapes that share an edge neither overlap nor leave a gap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/geometry.h"

namespace platform::gdi {

struct PointF {
  double x = 0;
  double y = 0;
};

// Covered pixels of one row: x0 <= x < x1.
struct Span {
  int y;
  int x0;
  int x1;
};

enum class FillRule { EvenOdd, NonZero };

// Figures are closed polygons in device coordinates. Spans come out row by row, left to right, and never overlap.
std::vector<Span> FillPolygons(const std::vector<std::vector<PointF>>& figures, FillRule rule);

// Appends the points of a cubic Bezier curve after p0 (p0 itself not appended), flattened finely enough that no
// point of the polygon lies more than a tenth of a pixel from the curve.
void FlattenCubic(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out);
void FlattenQuadratic(PointF p0, PointF p1, PointF p2, std::vector<PointF>& out);

// The pixels of a one-pixel line from a to b, the end point excluded (as a cosmetic pen draws it).
// Calls plot(x, y, index along the line) for each.
template <typename Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot plot) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x0 < x1 ? 1 : -1;
  const int dy = y1 > y0 ? y1 - y0 : y0 - y1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy, i = 0;
  while (x0 != x1 || y0 != y1) {
    plot(x0, y0, i++);
    const int e2 = 2 * err;
    if (e2 > -dy) err -= dy, x0 += sx;
    if (e2 < dx) err += dx, y0 += sy;
  }
}

// The outline of a wide line from a to b with flat ends, as a polygon.
std::vector<PointF> WideSegment(PointF a, PointF b, double width);
// A circle as a polygon, fine enough for round pen ends and joins.
std::vector<PointF> CirclePolygon(PointF c, double radius);

// A set of pixels held as sorted, disjoint spans per row: clip regions and filled shapes.
class SpanSet {
 public:
  SpanSet() = default;
  static SpanSet FromRect(const RECT& r);
  static SpanSet FromSpans(std::vector<Span> spans);  // spans may overlap and come in any order

  bool IsEmpty() const { return m_rows.empty(); }
  CRect Bounds() const;
  bool Contains(int x, int y) const;
  bool IntersectsRect(const RECT& r) const;
  // Calls f(y, x0, x1) for each part of the given span inside the set.
  template <typename F>
  void Clip(int y, int x0, int x1, F f) const {
    if (y < m_top || y >= m_top + static_cast<int>(m_rows.size())) return;
    for (const auto& iv : m_rows[y - m_top]) {
      if (iv.second <= x0) continue;
      if (iv.first >= x1) break;
      f(y, iv.first > x0 ? iv.first : x0, iv.second < x1 ? iv.second : x1);
    }
  }

  enum class Op { And, Or, Xor, Diff };
  static SpanSet Combine(const SpanSet& a, const SpanSet& b, Op op);
  void Offset(int dx, int dy);
  bool operator==(const SpanSet& o) const { return m_top == o.m_top && m_rows == o.m_rows; }

 private:
  using Row = std::vector<std::pair<int, int>>;
  void Trim();
  int m_top = 0;
  std::vector<Row> m_rows;
};

}  // namespace platform::gdi
