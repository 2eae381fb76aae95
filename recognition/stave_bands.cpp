/*
 * Splits the current stave, or one of its measures, into a band above, a staff band and a band
 * below, sized from the stave's own height and cut back where a neighbouring stave or the page
 * edge comes close. Both window builders fill the probes with line rows and pass them to a shared
 * band step. The exclusion steps need a window already built, since they test and stretch
 * rectangles against its above and below bands.
 */
#include "recognition/stave_bands.h"

#include <algorithm>
#include <cstdlib>

#include "pageinput/page_state.h"
#include "pageinput/stave_geom.h"
#include "recognition/rect_list.h"

namespace {

void SetRect(short rc[4], int l, int t, int r, int b) {
  rc[0] = static_cast<short>(l), rc[1] = static_cast<short>(t);
  rc[2] = static_cast<short>(r), rc[3] = static_cast<short>(b);
}

}  // namespace

// GetStaveLinesAt reads whichever stave is current, so index and pointer are switched together and
// both put back before returning. The neighbour must be an element of the global stave array,
// because its index comes from pointer subtraction.
int NeighbourLineMean(const StaveGeom* neighbour, int line, int x0, int x1) {
  StaveGeomArray* array = g_pStaveGeom;
  const int savedIndex = array->nCurrent;
  StaveGeom* const savedPointer = array->pCurrent;
  SetCurrentStave(array, static_cast<int>(neighbour - array->aStave));
  int a[6] = {x0}, b[6] = {x1};
  GetStaveLinesAt(a);
  GetStaveLinesAt(b);
  array->nCurrent = savedIndex;
  array->pCurrent = savedPointer;
  return (a[line] + b[line]) / 2;
}

namespace {

// The three bands from the probes; staffTop / staffBottom the staff band before the neighbour limits.
void FillBands(const StaveGeomRefs* refs, const WindowProbes* p, MeasureWindow* w, int left, int right, int staffTop,
               int staffBottom, bool lowerBelowTop) {
  const int hh = ((p->left[5] - p->left[1]) + (p->right[5] - p->right[1])) / 2;
  const int c = (p->left[1] + p->left[5] + p->right[1] + p->right[5]) / 4;
  const int height = PageHeight();
  int top = staffTop, bottom = staffBottom;
  int aboveTop = c - hh / 2 - 2 * hh;
  const int aboveBottom = c - hh / 2;
  int belowTop = c + hh / 2, belowBottom = c + hh / 2 + 2 * hh;
  if (refs->pPrevious) {
    const int yPrev = NeighbourLineMean(refs->pPrevious, 5, p->left[0], p->right[0]);
    const int e = top + hh / 2 - yPrev;
    top = std::max(top, yPrev + e / 4);
    aboveTop = std::max(aboveTop, yPrev + hh / 4);
  } else {
    top = std::max(top, 0);
    aboveTop = std::max(aboveTop, 0);
  }
  if (refs->pNext) {
    const int yNext = NeighbourLineMean(refs->pNext, 1, p->left[0], p->right[0]);
    // Mirrors the top's limit by the previous stave.
    const int e = yNext - (c + hh / 2);
    bottom = std::min(bottom, yNext - e / 4);
    belowBottom = std::min(belowBottom, yNext - hh / 4);
    // A close next stave can pull the bottom above the top: with belowTop 220, yNext 225 and hh 40
    // the bottom is 215, so the top follows and the band is empty, not inverted.
    if (lowerBelowTop) belowTop = std::min(belowTop, belowBottom);
  } else {
    bottom = std::min(bottom, height);
    belowBottom = std::min(belowBottom, height);
  }
  SetRect(w->staff, left, top, right, bottom);
  SetRect(w->above, left, aboveTop, right, aboveBottom);
  SetRect(w->below, left, belowTop, right, belowBottom);
}

}  // namespace

int SetStaveBands(const StaveGeomRefs* refs, WindowProbes* probes, MeasureWindow* window) {
  const StaveGeom& g = *refs->pCurrent;
  std::copy(g.Node(0), g.Node(0) + kNodeInts, probes->left);
  std::copy(g.LastNode(), g.LastNode() + kNodeInts, probes->right);
  const int hh = ((probes->left[5] - probes->left[1]) + (probes->right[5] - probes->right[1])) / 2;
  // Takes the outermost line rows, not the mean, so the staff band holds both ends of a slanted
  // stave.
  FillBands(refs, probes, window, g[SG_LEFT_X], g[SG_RIGHT_X], std::min(probes->left[1], probes->right[1]) - hh / 2,
            std::max(probes->left[5], probes->right[5]) + hh / 2, false);
  return 1;
}

int SetMeasureWindow(int j, const StaveGeomRefs* refs, WindowProbes* probes, MeasureWindow* window,
                     const short* barlines) {
  const StaveGeom& g = *refs->pCurrent;
  const int u = g_nDpiUnit, n = barlines[0];
  int leftX = probes->left[0];
  if (j > 1) {
    const int f = barlines[5 * (j - 1) + 2];
    if (std::abs(g[SG_RIGHT_X] - f) <= g[SG_INTERLINE]) return 0;
    // Starts past both the barline and the symbol before the measure: barline right 300, leading
    // right 340 and u 4 give 344.
    leftX = std::max(f + u, window->leading[2] + u);
  }
  // The last measure runs to the stave's end, but not over a closing barline there (one that opens no measure):
  // its columns would raise every column level the sweeps take over the window.
  int end = g[SG_RIGHT_X];
  if (j < n || (n >= 1 && std::abs(g[SG_RIGHT_X] - barlines[5 * n + 2]) <= g[SG_INTERLINE])) end = barlines[5 * j];
  const int rightX = end - u;
  probes->left[0] = leftX;
  probes->right[0] = rightX;
  // The x values must be stored first, as the line rows are looked up at them.
  GetStaveLinesAt(probes->left);
  GetStaveLinesAt(probes->right);
  const int hh = ((probes->left[5] - probes->left[1]) + (probes->right[5] - probes->right[1])) / 2;
  const int c = (probes->left[1] + probes->left[5] + probes->right[1] + probes->right[5]) / 4;
  FillBands(refs, probes, window, probes->left[0], probes->right[0], c - hh, c + hh, true);
  return 1;
}

int CarryOverExclusions(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window) {
  short* list1 = work->pRecognizedBoxList;
  short* above = work->pMarkBoxList;
  const int firstLine = refs->pCurrent->Node(0)[1];
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list1[RL_USED]; i += kRectEntryShorts) {
    if (above[RL_USED] >= kExclusionListShorts) break;
    const short* rc = list1 + i;
    int at[6] = {rc[0]};
    GetStaveLinesAt(at);
    const int y0 = std::max(0, window->above[1] - std::max(0, firstLine - at[1]));
    if (rc[3] <= y0 || !IsRectClearOfList(rc, above)) continue;
    AddRectSorted(rc, above);
  }
  // Emptied, not zeroed: a zero length would let the next append overwrite the header.
  ClearRectList(list1);
  return 1;
}

int ExtendExclusions(const StaveGeomRefs* /*refs*/, RecogWorkArea* work, const MeasureWindow* window) {
  short* above = work->pMarkBoxList;
  const short* below = work->pBelowList;
  // Runs before the below rectangles are added, otherwise those would be stretched up to the above
  // band too.
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= above[RL_USED]; i += kRectEntryShorts)
    above[i + 1] = window->above[1];
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= below[RL_USED]; i += kRectEntryShorts) {
    short rc[4] = {below[i], below[i + 1], below[i + 2], window->below[3]};
    // A rectangle starting at or under the band's bottom has no height left after stretching and
    // is dropped.
    if (rc[0] < rc[2] && rc[1] < rc[3]) AddRectSorted(rc, above);
  }
  return 1;
}
