// The zoom of a view as an integer ratio: page units times nNum / nDen give device pixels. Every conversion
// between the page and a device goes through these members so that drawing, hit testing and scrolling agree to
// the pixel: half the divisor is added before the division, which truncates toward zero.
#pragma once

#include "platform/gdi/geometry.h"

class CZoomRatio {
 public:
  CZoomRatio() = default;
  CZoomRatio(int num, int den) : nNum(num), nDen(den) {}

  bool IsOneToOne() const { return nNum == nDen; }
  int Scale(int v) const { return Ratio(v, nNum, nDen); }
  int Unscale(int v) const { return Ratio(v, nDen, nNum); }
  POINT* ScalePoint(POINT* out, int x, int y) const;
  POINT* UnscalePoint(POINT* out, int x, int y) const;
  // A rectangle is converted as its corner plus its size, each rounded once, so it keeps its size anywhere.
  RECT* ScaleRect(RECT* r) const;
  RECT* UnscaleRect(RECT* r) const;

  int nNum = 1;
  int nDen = 1;

 private:
  // A ratio whose divisor is not positive leaves the value as it is.
  static int Ratio(int v, int mul, int div) {
    if (div <= 0) return v;
    return static_cast<int>((static_cast<long long>(v) * mul + div / 2) / div);
  }
};
