// Helpers shared by the barline passes: page measures, profile windows clamped to the page, scratch profiles
// sized from the page, and the staff lines of a stave at a column.
#pragma once

#include <algorithm>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"

namespace barscan {

inline int W() { return g_pPageImage->nWidth; }
inline int H() { return g_pPageImage->nHeight; }
inline int U() { return g_nDpiUnit; }
inline bool HighRes() { return g_nPageDpi > 192; }
inline StaveGeom& Stave(int s) { return g_pStaveGeom->aStave[s]; }
inline int Interline(int s) { return Stave(s)[SG_INTERLINE]; }
inline int LineBlack(int s) { return Stave(s)[SG_LINE_BLACK]; }
inline bool StartsSystem(int s) { return !(Stave(s)[SG_SYSTEM_JOIN] & kJoinPrevious); }

// A scratch buffer of one short per page column and per page row (and some slack), so that no profile of a
// clamped window can run past it. Slot 0 .. 3.
short* Scratch(int slot);

// The rows of lines 1 .. 5 of stave s at x: y[1] .. y[5] (makes s the current stave).
void LinesAt(int s, int x, int y[6]);

// A column (or row) profile of a window clamped to the page. An empty window has every value 0.
struct Profile {
  short rc[4] = {0, 0, 0, 0};
  short mn = 0, mx = 0, mean = 0;
  short* p = nullptr;
  bool valid = false;

  Profile(short* buffer, int l, int t, int r, int b, bool rows = false);
  int Width() const { return rc[2] - rc[0]; }
  int Height() const { return rc[3] - rc[1]; }
  int At(int x) const { return valid && x >= rc[0] && x < rc[2] ? p[x - rc[0]] : 0; }
};

// Column maximum, minimum and row minimum of a window (0 for an empty one).
inline int ColMax(int l, int t, int r, int b, int slot = 3) { return Profile(Scratch(slot), l, t, r, b).mx; }
inline int ColMin(int l, int t, int r, int b, int slot = 3) { return Profile(Scratch(slot), l, t, r, b).mn; }
inline bool HasWhiteRow(int l, int t, int r, int b, int slot = 3) {
  Profile rp(Scratch(slot), l, t, r, b, true);
  return !rp.valid || rp.mn == 0;  // a window off the page holds nothing black
}

}  // namespace barscan
