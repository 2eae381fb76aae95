/*
 * Turns polygons into runs of whole pixels and does set arithmetic on such runs. FillPolygons
 * sweeps polygon edges along the centre line of each row, and the flattening, wide-line and circle
 * helpers produce points in the form it accepts. SpanSet stores sorted, disjoint intervals per
 * row, counted from m_top, and its queries go through Clip. Intervals are half-open throughout.
 * Trim drops empty outer rows, so that IsEmpty and operator== can look at the stored rows
 * directly.
 */
#include "platform/gdi/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace platform::gdi {

namespace {

struct Edge {
  double x0, y0, x1, y1;  // y0 < y1
  int dir;                // +1 downward in the figure, -1 upward
};

struct Crossing {
  double x;
  int dir;
  bool operator<(const Crossing& o) const { return x < o.x; }
};

}  // namespace

// Keeps a list of the edges that cross the current row, intersects them with its centre line and
// walks the crossings from left to right. All figures share one winding count, so an inner contour
// can cut a hole in an outer one.
std::vector<Span> FillPolygons(const std::vector<std::vector<PointF>>& figures, FillRule rule) {
  std::vector<Edge> edges;
  double ymin = 1e300, ymax = -1e300;
  for (const auto& fig : figures) {
    const std::size_t n = fig.size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      PointF a = fig[i], b = fig[(i + 1) % n];
      // A horizontal edge has no single crossing with a row, and its zero height would be a
      // divisor in t below.
      if (a.y == b.y) continue;
      int dir = 1;
      if (a.y > b.y) std::swap(a, b), dir = -1;
      edges.push_back({a.x, a.y, b.x, b.y, dir});
      ymin = std::min(ymin, a.y);
      ymax = std::max(ymax, b.y);
    }
  }
  std::vector<Span> spans;
  if (edges.empty()) return spans;
  // Sorting by upper end lets next move forward only. The edges must be complete by now, because
  // active holds pointers into the vector.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  // Rows whose centre lies in [ymin, ymax).
  const int rowFirst = static_cast<int>(std::ceil(ymin - 0.5));
  // For a figure from y = 1.2 to 3.5, rowFirst is ceil(0.7) = 1 and rowLast is ceil(3.0) - 1 = 2;
  // the centre at 3.5 is excluded.
  const int rowLast = static_cast<int>(std::ceil(ymax - 0.5)) - 1;
  std::vector<const Edge*> active;
  std::vector<Crossing> xs;
  std::size_t next = 0;
  for (int y = rowFirst; y <= rowLast; ++y) {
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    xs.clear();
    std::size_t keep = 0;
    for (std::size_t i = 0; i < active.size(); ++i) {
      const Edge* e = active[i];
      // An edge counts for y0 <= yc < y1, so a vertex exactly on a centre line that joins two
      // edges running the same way is counted once, not twice.
      if (e->y1 <= yc) continue;  // finished
      active[keep++] = e;
      const double t = (yc - e->y0) / (e->y1 - e->y0);
      xs.push_back({e->x0 + t * (e->x1 - e->x0), e->dir});
    }
    active.resize(keep);
    std::sort(xs.begin(), xs.end());
    int winding = 0;
    double start = 0;
    bool inside = false;
    for (const Crossing& c : xs) {
      winding += c.dir;
      // Each crossing changes winding by one, so its lowest bit gives the parity of the crossings,
      // for negative values too.
      const bool now = rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
      if (now && !inside) start = c.x;
      if (!now && inside) {
        // Crossings at 2.5 and 5.5 give 2 and 5, hence pixels 2, 3 and 4. A neighbour starting at
        // 5.5 begins at pixel 5, so the shared edge leaves no gap or overlap.
        const int x0 = static_cast<int>(std::ceil(start - 0.5));
        const int x1 = static_cast<int>(std::ceil(c.x - 0.5));
        // A piece that falls between two pixel centres covers nothing.
        if (x1 > x0) {
          if (!spans.empty() && spans.back().y == y && spans.back().x1 >= x0) spans.back().x1 = std::max(spans.back().x1, x1);
          else spans.push_back({y, x0, x1});
        }
      }
      inside = now;
    }
  }
  return spans;
}

namespace {

int SegmentsFor(double controlLength) {
  // A curve of control polygon length L deviates by about L^2/(8 n^2) per segment; a tenth of a pixel is enough.
  const int n = static_cast<int>(std::ceil(std::sqrt(controlLength * 1.25)));
  // The lower bound gives even a zero-length curve one step, so the flatteners still append its
  // end point.
  return std::clamp(n, 1, 256);
}

double Dist(PointF a, PointF b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

void FlattenCubic(PointF p0, PointF p1, PointF p2, PointF p3, std::vector<PointF>& out) {
  const int n = SegmentsFor(Dist(p0, p1) + Dist(p1, p2) + Dist(p2, p3));
  // Starts at 1 because p0 is left to the caller, which lets curves be chained into one outline.
  // At i = n, t is exactly 1 and the last point is exactly p3.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

void FlattenQuadratic(PointF p0, PointF p1, PointF p2, std::vector<PointF>& out) {
  const int n = SegmentsFor(Dist(p0, p1) + Dist(p1, p2));
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    out.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
}

// Shifts both ends by half the width along the normal. From (0, 0) to (10, 0) with width 4 the
// corners are (0, 2), (10, 2), (10, -2) and (0, -2). A zero-length line has no direction and gives
// an empty polygon, which FillPolygons skips.
std::vector<PointF> WideSegment(PointF a, PointF b, double width) {
  const double len = Dist(a, b);
  if (len == 0) return {};
  const double nx = -(b.y - a.y) / len * width / 2, ny = (b.x - a.x) / len * width / 2;
  return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

std::vector<PointF> CirclePolygon(PointF c, double radius) {
  // A radius of 10 gives 40 points; small circles keep at least 8, and from radius 90 on the count
  // stays at 360.
  const int n = std::clamp(static_cast<int>(radius * 4), 8, 360);
  std::vector<PointF> pts;
  pts.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    pts.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  return pts;
}

SpanSet SpanSet::FromRect(const RECT& r) {
  SpanSet s;
  if (r.right <= r.left || r.bottom <= r.top) return s;
  s.m_top = r.top;
  s.m_rows.assign(static_cast<std::size_t>(r.bottom - r.top), Row{{r.left, r.right}});
  return s;
}

SpanSet SpanSet::FromSpans(std::vector<Span> spans) {
  SpanSet s;
  if (spans.empty()) return s;
  // The merge below compares a span with just the last interval of its row, so spans must arrive
  // ordered by row and left end.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  s.m_top = spans.front().y;
  s.m_rows.resize(static_cast<std::size_t>(spans.back().y - s.m_top + 1));
  for (const Span& sp : spans) {
    if (sp.x1 <= sp.x0) continue;
    Row& row = s.m_rows[sp.y - s.m_top];
    // Using >= joins touching spans as well as overlapping ones: [1, 4) and [4, 6) become [1, 6).
    // This gives equal pixel sets equal rows.
    if (!row.empty() && row.back().second >= sp.x0) row.back().second = std::max(row.back().second, sp.x1);
    else row.push_back({sp.x0, sp.x1});
  }
  s.Trim();
  return s;
}

void SpanSet::Trim() {
  std::size_t first = 0;
  while (first < m_rows.size() && m_rows[first].empty()) ++first;
  if (first == m_rows.size()) {
    m_rows.clear();
    // Every empty set has m_top 0, so empty sets compare equal.
    m_top = 0;
    return;
  }
  std::size_t last = m_rows.size();
  while (m_rows[last - 1].empty()) --last;
  // The tail goes first, since erasing the front would shift the rows that last refers to.
  m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(last), m_rows.end());
  m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(first));
  m_top += static_cast<int>(first);
}

CRect SpanSet::Bounds() const {
  if (m_rows.empty()) return {};
  int l = INT32_MAX, r = INT32_MIN;
  // Rows in the middle may be empty, but Trim leaves a filled first row, so l and r do get set.
  for (const Row& row : m_rows)
    if (!row.empty()) l = std::min(l, row.front().first), r = std::max(r, row.back().second);
  return {l, m_top, r, m_top + static_cast<int>(m_rows.size())};
}

bool SpanSet::Contains(int x, int y) const {
  bool in = false;
  Clip(y, x, x + 1, [&](int, int, int) { in = true; });
  return in;
}

bool SpanSet::IntersectsRect(const RECT& r) const {
  for (int y = std::max<int>(r.top, m_top); y < r.bottom && y < m_top + static_cast<int>(m_rows.size()); ++y) {
    bool hit = false;
    Clip(y, r.left, r.right, [&](int, int, int) { hit = true; });
    if (hit) return true;
  }
  return false;
}

SpanSet SpanSet::Combine(const SpanSet& a, const SpanSet& b, Op op) {
  SpanSet out;
  if (a.IsEmpty() && b.IsEmpty()) return out;
  // An empty set's m_top says nothing about position and must not pull the top towards 0. Surplus
  // empty rows at the bottom are removed by Trim.
  const int top = a.IsEmpty() ? b.m_top : b.IsEmpty() ? a.m_top : std::min(a.m_top, b.m_top);
  const int bottom = std::max(a.m_top + static_cast<int>(a.m_rows.size()), b.m_top + static_cast<int>(b.m_rows.size()));
  out.m_top = top;
  out.m_rows.resize(static_cast<std::size_t>(bottom - top));
  static const Row kEmpty;
  auto rowOf = [&](const SpanSet& s, int y) -> const Row& {
    return (y >= s.m_top && y < s.m_top + static_cast<int>(s.m_rows.size())) ? s.m_rows[y - s.m_top] : kEmpty;
  };
  for (int y = top; y < bottom; ++y) {
    const Row& ra = rowOf(a, y);
    const Row& rb = rowOf(b, y);
    // Sweep the interval ends of both rows, keeping whether each set is inside.
    std::vector<std::pair<int, int>> ev;  // (x, which: 0 a toggles, 1 b toggles)
    for (const auto& iv : ra) ev.push_back({iv.first, 0}), ev.push_back({iv.second, 0});
    for (const auto& iv : rb) ev.push_back({iv.first, 1}), ev.push_back({iv.second, 1});
    std::sort(ev.begin(), ev.end());
    bool ina = false, inb = false, in = false;
    int start = 0;
    Row& row = out.m_rows[y - top];
    for (std::size_t i = 0; i < ev.size();) {
      const int x = ev[i].first;
      // Takes all ends at one x before deciding. For [0, 5) Or [5, 8), a turns off and b turns on
      // together at 5, which gives one interval [0, 8) instead of two touching ones.
      while (i < ev.size() && ev[i].first == x) {
        if (ev[i].second == 0) ina = !ina;
        else inb = !inb;
        ++i;
      }
      bool now = false;
      switch (op) {
        case Op::And: now = ina && inb; break;
        case Op::Or: now = ina || inb; break;
        case Op::Xor: now = ina != inb; break;
        case Op::Diff: now = ina && !inb; break;
      }
      // An interval opens or closes just where the result changes. [0, 10) Diff [3, 5) closes at 3
      // and reopens at 5, giving [0, 3) and [5, 10).
      if (now && !in) start = x;
      if (!now && in && x > start) row.push_back({start, x});
      in = now;
    }
  }
  out.Trim();
  return out;
}

void SpanSet::Offset(int dx, int dy) {
  // Leaves m_top at 0 for an empty set, as operator== needs.
  if (m_rows.empty()) return;
  m_top += dy;
  for (Row& row : m_rows)
    for (auto& iv : row) iv.first += dx, iv.second += dx;
}

}  // namespace platform::gdi
