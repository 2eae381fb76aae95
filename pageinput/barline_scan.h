// Helpers shared by the barline passes: page measures, scratch profiles sized from the page, column and row
// extremes of windows, and the staff lines of a stave at a column.
#pragma once

#include <algorithm>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"

namespace barscan {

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

// Column maximum, minimum and row minimum of a window (0 for an empty one).
inline int ColMax(int l, int t, int r, int b, int slot = 3) { return PageProfile(Scratch(slot), l, t, r, b).mx; }
inline int ColMin(int l, int t, int r, int b, int slot = 3) { return PageProfile(Scratch(slot), l, t, r, b).mn; }
inline bool HasWhiteRow(int l, int t, int r, int b, int slot = 3) {
  PageProfile rp(Scratch(slot), l, t, r, b, true);
  return !rp.valid || rp.mn == 0;  // a window off the page holds nothing black
}

}  // namespace barscan
