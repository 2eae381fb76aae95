#include "notation/curve_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/dc.h"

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

namespace {

bool Degenerate(const POINT* p) { return p[0].x == p[3].x && p[0].y == p[3].y; }

// Forward differences of the cubic with step 1/n: additions per step, no powers.
struct CurveWalk {
  CurveWalk(const POINT* p, int n) {
    const double h = 1.0 / n, h2 = h * h, h3 = h2 * h;
    double a[2], b[2], c[2];
    const double px[4] = {double(p[0].x), double(p[1].x), double(p[2].x), double(p[3].x)};
    const double py[4] = {double(p[0].y), double(p[1].y), double(p[2].y), double(p[3].y)};
    const double* q[2] = {px, py};
    for (int k = 0; k < 2; ++k) {
      a[k] = q[k][3] - 3 * q[k][2] + 3 * q[k][1] - q[k][0];
      b[k] = 3 * (q[k][2] - 2 * q[k][1] + q[k][0]);
      c[k] = 3 * (q[k][1] - q[k][0]);
      f[k] = q[k][0];
      d1[k] = a[k] * h3 + b[k] * h2 + c[k] * h;
      d2[k] = 6 * a[k] * h3 + 2 * b[k] * h2;
      d3[k] = 6 * a[k] * h3;
    }
  }
  // Moves to the next sample; step holds the first difference that led there.
  void Advance() {
    for (int k = 0; k < 2; ++k) {
      step[k] = d1[k];
      f[k] += d1[k];
      d1[k] += d2[k];
      d2[k] += d3[k];
    }
  }
  double f[2], d1[2], d2[2], d3[2], step[2] = {0, 0};
};

// Fills the quadrilateral a0, a1, b1, b0 of the band one pixel row at a time, ends included, so that successive
// pieces of the band leave no pixel between the edges.
void FillBand(CDC* dc, POINT a0, POINT a1, POINT b0, POINT b1) {
  const POINT q[4] = {a0, a1, b1, b0};
  int top = q[0].y, bottom = q[0].y;
  for (const POINT& p : q) {
    top = std::min<int>(top, p.y);
    bottom = std::max<int>(bottom, p.y);
  }
  for (int y = top; y <= bottom; ++y) {
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < 4; ++k) {
      const POINT u = q[k], v = q[(k + 1) % 4];
      if (y < std::min(u.y, v.y) || y > std::max(u.y, v.y)) continue;
      if (u.y == v.y) {
        lo = std::min<double>({lo, double(u.x), double(v.x)});
        hi = std::max<double>({hi, double(u.x), double(v.x)});
      } else {
        const double x = u.x + double(y - u.y) * (v.x - u.x) / (v.y - u.y);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    if (lo > hi) continue;
    dc->MoveTo(static_cast<int>(std::floor(lo)), y);
    dc->LineTo(static_cast<int>(std::ceil(hi)) + 1, y);
  }
}

void Segment(CDC* dc, POINT a, POINT b) {
  dc->MoveTo(a);
  dc->LineTo(b);
  dc->LineTo(a);
}

}  // namespace

int CurveStepCount(int thickness) { return thickness <= 5 ? 100 : 20 * thickness; }

int DrawThickCurve(CDC* dc, const POINT* pts, int thickness, BOOL bFill) {
  if (!dc || !pts || thickness < 1 || Degenerate(pts)) return 0;
  if (thickness == 1) {
    dc->PolyBezier(pts, 4);
    return 1;
  }
  const int n = CurveStepCount(thickness);
  const double half = n / 2.0;
  CurveWalk walk(pts, n);
  double carryX = 0, carryY = 0;
  POINT lastCentre = pts[0], lastA = pts[0], lastB = pts[0];
  double lastUx = 0, lastUy = 0, lastW = -100;
  bool first = true;
  for (int i = 1; i <= n; ++i) {
    walk.Advance();
    const double dx = walk.step[0], dy = walk.step[1];
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 0.0001) continue;
    const double ux = dx / len, uy = dy / len;
    double r = std::max(n / 8.0, half - std::abs(half - i)) / half;
    if (r > 0.8) r = 0.8;
    const double w = r * thickness * 1.25;
    const bool turned = first || std::abs(ux * lastUy - uy * lastUx) >= 0.03;
    if (!turned && std::abs(w - lastW) < 1 && i < n - 1) continue;
    const POINT centre{RoundWithCarry(walk.f[0], &carryX), RoundWithCarry(walk.f[1], &carryY)};
    if (i < n && std::abs(centre.x - lastCentre.x) <= 1 && std::abs(centre.y - lastCentre.y) <= 1) continue;
    POINT a = centre, b = centre;
    if (i == n) {
      a = b = pts[3];
    } else if (w > 0.3) {
      const double nx = -uy * w / 2, ny = ux * w / 2;
      a = POINT{RoundWithCarry(walk.f[0] + nx, nullptr), RoundWithCarry(walk.f[1] + ny, nullptr)};
      b = POINT{RoundWithCarry(walk.f[0] - nx, nullptr), RoundWithCarry(walk.f[1] - ny, nullptr)};
    }
    if (first) {
      // The curve's start: its edges at P0 taper from the first step's direction.
      const double w0 = 0.25 * thickness * 1.25;
      if (w0 > 0.3) {
        const double nx = -uy * w0 / 2, ny = ux * w0 / 2;
        lastA = POINT{RoundWithCarry(pts[0].x + nx, nullptr), RoundWithCarry(pts[0].y + ny, nullptr)};
        lastB = POINT{RoundWithCarry(pts[0].x - nx, nullptr), RoundWithCarry(pts[0].y - ny, nullptr)};
      }
      if (!bFill) Segment(dc, lastA, lastB);
    }
    if (bFill) {
      // The centre line is rounded with carries and may lie a pixel off the middle of the edges: the band is
      // filled from each edge to it, so that it never stands apart from the band.
      FillBand(dc, lastA, a, lastCentre, centre);
      FillBand(dc, lastCentre, centre, lastB, b);
      const POINT m0{(lastA.x + lastB.x) / 2, (lastA.y + lastB.y) / 2}, m1{(a.x + b.x) / 2, (a.y + b.y) / 2};
      Segment(dc, m0, m1);
      Segment(dc, lastCentre, centre);
    } else {
      Segment(dc, lastA, a);
      Segment(dc, lastB, b);
      if (i == n) Segment(dc, a, b);
    }
    lastCentre = centre;
    lastA = a;
    lastB = b;
    lastUx = ux;
    lastUy = uy;
    lastW = w;
    first = false;
  }
  return 1;
}

int HitTestCurve(POINT pt, const POINT* pts, int tolerance) {
  if (!pts || Degenerate(pts)) return 0;
  const int n = CurveStepCount(tolerance);
  CurveWalk walk(pts, n);
  double x0 = walk.f[0], y0 = walk.f[1];
  for (int i = 1; i <= n; ++i) {
    walk.Advance();
    // The last sample is P3 itself, not the sum of the differences with its rounding drift.
    const double x1 = i == n ? pts[3].x : walk.f[0], y1 = i == n ? pts[3].y : walk.f[1];
    if (std::min(x0, x1) <= pt.x && pt.x <= std::max(x0, x1)) {
      if (std::abs(x1 - x0) > 1) {
        const double y = y0 + (y1 - y0) * (pt.x - x0) / (x1 - x0);
        if (std::abs(y - pt.y) <= tolerance) return 1;
      } else if (std::abs(pt.y - y0) <= tolerance || std::abs(pt.y - y1) <= tolerance ||
                 (std::min(y0, y1) <= pt.y && pt.y <= std::max(y0, y1))) {
        return 1;
      }
    }
    x0 = x1;
    y0 = y1;
  }
  return 0;
}

int CurveHeightAt(int x, const POINT* pts, int thickness) {
  if (!pts) return 0;
  if (Degenerate(pts)) return pts[0].y;
  const int n = CurveStepCount(thickness);
  CurveWalk walk(pts, n);
  double x0 = walk.f[0], y0 = walk.f[1];
  for (int i = 1; i <= n; ++i) {
    walk.Advance();
    // The last sample is P3 itself, not the sum of the differences with its rounding drift.
    const double x1 = i == n ? pts[3].x : walk.f[0], y1 = i == n ? pts[3].y : walk.f[1];
    if (std::min(x0, x1) <= x && x <= std::max(x0, x1)) {
      const double y = std::abs(x1 - x0) > 1 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : (y0 + y1) / 2;
      return static_cast<int>(y);
    }
    x0 = x1;
    y0 = y1;
  }
  return pts[0].y;
}
