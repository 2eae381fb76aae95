/*
 * Applies the ratio's rounded conversion to points and, in place, to rectangles; a null pointer is
 * handed back untouched.
 */
#include "notation/zoom_ratio.h"

POINT* CZoomRatio::ScalePoint(POINT* out, int x, int y) const {
  if (out) *out = POINT{Scale(x), Scale(y)};
  return out;
}

POINT* CZoomRatio::UnscalePoint(POINT* out, int x, int y) const {
  if (out) *out = POINT{Unscale(x), Unscale(y)};
  return out;
}

RECT* CZoomRatio::ScaleRect(RECT* r) const {
  if (!r) return r;
  // The size is taken before the corner is overwritten. At 3 / 2, edges 1 and 2 become 2 and 4.
  const int w = r->right - r->left, h = r->bottom - r->top;
  r->left = Scale(r->left);
  r->top = Scale(r->top);
  r->right = r->left + Scale(w);
  r->bottom = r->top + Scale(h);
  return r;
}

RECT* CZoomRatio::UnscaleRect(RECT* r) const {
  if (!r) return r;
  const int w = r->right - r->left, h = r->bottom - r->top;
  r->left = Unscale(r->left);
  r->top = Unscale(r->top);
  r->right = r->left + Unscale(w);
  r->bottom = r->top + Unscale(h);
  return r;
}
