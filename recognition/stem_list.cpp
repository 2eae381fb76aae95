/*
 * Finds candidate stems as tall narrow runs of ink and leaves them as rectangles in the stem list.
 * BuildStemList takes column profiles of the bands above, in and below the stave, merges their
 * runs and has RefineBandSegments cut them by rows; both append to what earlier windows left.
 * SplitStemSegments then turns the entries from {x, width, length, centre y} into {left, top,
 * right, bottom} and divides wide ones. VerifyStems comes last, as it reads rectangles, and
 * rebuilds the list from narrow slices. The stages share the work area's lists and its two profile
 * buffers, so a profile lasts only until the next one is taken into the same buffer.
 */
#include "recognition/stem_list.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"
#include "recognition/rect_list.h"

namespace {

// End mark for the three-way merge. It is the largest short, so an exhausted list loses against a
// list with a smaller x left.
constexpr short kSentinel = 32767;

bool IsEmpty(const short rc[4]) { return !(rc[0] < rc[2] && rc[1] < rc[3]); }
// Right and bottom edges are exclusive: {0,0,4,4} and {4,0,8,4} share an edge but do not meet.
bool Meet(const short a[4], const short b[4]) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }
void Intersect(short a[4], const short b[4]) {
  a[0] = std::max(a[0], b[0]), a[1] = std::max(a[1], b[1]);
  a[2] = std::min(a[2], b[2]), a[3] = std::min(a[3], b[3]);
}

struct Stats {
  short min = 0, max = 0, mean = 0;
};

// Cuts the exclusion rectangles of `list` that meet the band out of its column profile. Each is widened by one
// interline, kept one interline right of the previous one (the previous as cut out; with asStored, once one has been
// cut, the entry just before it in the list as stored), put back into the band and stretched to its top (toTop) or
// bottom. The statistics are those of the last profile taken.
void CutOutList(const short band[4], short* profile, short* scratch, const short* list, int interline, bool toTop,
                bool asStored, Stats* st) {
  // The lowest short as a start value leaves the first rectangle's left edge unrestricted. Both
  // are ints, so adding the interline cannot overflow.
  int previousRight = -32768, storedRight = -32768;
  bool cut = false;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
    const short* e = list + i;
    // Taken before the test against the band, so it is the right edge of the entry just before in
    // the list even when that one was not cut out.
    const int before = storedRight;
    storedRight = e[2];
    if (!Meet(e, band)) continue;
    short rc[4];
    SetClippedRect(rc, e[0] - interline, e[1] - interline, e[2] + interline, e[3] + interline);
    // With interline 10, an entry ending at 40 is cut out up to 50. The next cut then starts at 60
    // or later here, but at 50 or later with asStored, where the stored edge 40 counts. In both
    // modes no column of that cut is subtracted twice.
    if (!asStored)
      rc[0] = static_cast<short>(std::max<int>(rc[0], previousRight + interline));
    else if (cut)
      rc[0] = static_cast<short>(std::max<int>(rc[0], before + interline));
    Intersect(rc, band);
    if (toTop)
      rc[1] = band[1];
    else
      rc[3] = band[3];
    if (IsEmpty(rc)) continue;
    // Column counts add up, so subtracting the rectangle's own counts leaves the ink of the band
    // outside it. This needs the rectangle to lie inside the band, which the Intersect call
    // ensures.
    ColumnProfile(rc, &st->min, &st->max, &st->mean, scratch);
    SubtractColumnProfile(band, profile, rc, scratch);
    previousRight = rc[2];
    cut = true;
  }
}

int EntryCount(const short* list) { return (list[RL_USED] - RL_ENTRIES) / kRectEntryShorts; }

}  // namespace

// Each profile is indexed from the left edge of its own rectangle, hence the two offsets. Only
// columns are matched here: the rows of rc must lie within the band, or ink is subtracted that was
// never counted. Returns 0 and changes nothing when the two do not meet.
int SubtractColumnProfile(const short band[4], short* bandProfile, const short rc[4], const short* profile) {
  if (!Meet(band, rc)) return 0;
  const int l = std::max(band[0], rc[0]), r = std::min(band[2], rc[2]);
  for (int x = l; x < r; ++x)
    bandProfile[x - band[0]] = static_cast<short>(bandProfile[x - band[0]] - profile[x - rc[0]]);
  return 1;
}

namespace {
// Appends {start, length, peak} for each run of values at or above the threshold and leaves the
// fourth short to the caller. With threshold 5 and origin 100, the profile 0 6 7 5 2 gives {101,
// 3, 7}. A full list ends the search early. The result counts all entries in the list, not just
// the new ones.
int ExtractRuns(int threshold, int origin, int length, const short* profile, short* list) {
  for (int i = 0; i < length;) {
    if (profile[i] < threshold) {
      ++i;
      continue;
    }
    int j = i, peak = 0;
    while (j < length && profile[j] >= threshold) peak = std::max<int>(peak, profile[j++]);
    const int at = list[RL_USED];
    if (at + kRectEntryShorts > kRectListFill) break;
    list[at] = static_cast<short>(origin + i), list[at + 1] = static_cast<short>(j - i);
    list[at + 2] = static_cast<short>(peak);
    list[RL_USED] = static_cast<short>(at + kRectEntryShorts);
    i = j;
  }
  return EntryCount(list);
}
}  // namespace

int ExtractSegments(int threshold, const short rc[4], const short* profile, short* list) {
  return ExtractRuns(threshold, rc[0], rc[2] - rc[0], profile, list);
}

// The same search down a row profile, so an entry starts with a y and a height instead of an x and
// a width.
int ExtractRowSegments(int threshold, const short rc[4], const short* profile, short* list) {
  return ExtractRuns(threshold, rc[1], rc[3] - rc[1], profile, list);
}

// Merges the three lists by left edge, starting at each RL_FIRST, and joins runs that touch into
// one entry. The inputs must ascend in x, as a left-to-right profile scan leaves them. The centre
// y of a joined entry stays that of its first run.
int MergeBandSegments(short* list0, short* above, short* staff, short* below) {
  short* lists[3] = {above, staff, below};
  int next[3];
  for (int k = 0; k < 3; ++k) {
    // Written just past the used part without raising RL_USED, so the next append overwrites it.
    lists[k][lists[k][RL_USED]] = kSentinel;  // room: the used length stays at or below the fill limit
    next[k] = lists[k][RL_FIRST];
  }
  // ue is twice u / 2, so an entry grows by the same u / 2 on both sides even for an odd u: with u
  // = 5 it starts 2 earlier and gets 4 wider.
  const int u = g_nDpiUnit, g = u < 4 ? 2 : u / 2, ue = u & ~1;
  int out = list0[RL_FIRST];
  while (out < kRectListFill) {
    const short xa = above[next[0]], xs = staff[next[1]], xb = below[next[2]];
    if (xa == kSentinel && xs == kSentinel && xb == kSentinel) break;
    int k;
    if (xa < xs)
      k = xa < xb ? 0 : 2;
    else
      k = xb < xs ? 2 : 1;
    const short* s = lists[k] + next[k];
    next[k] += kRectEntryShorts;
    // The previous output entry, possibly the last one of an earlier window; an empty list has none.
    short* p = out - kRectEntryShorts >= RL_ENTRIES ? list0 + out - kRectEntryShorts : nullptr;
    // The stored end already includes the widening. With u = 4, a run 90 to 100 is stored as 88 to
    // 102; a run starting at 100 gives 100 - 102 + 4 = 2, not above g = 2, and is joined, while
    // one starting at 101 gives 3 and opens a new entry.
    if (!p || s[0] - (p[0] + p[1]) + u > g) {
      short* e = list0 + out;
      e[0] = static_cast<short>(s[0] - u / 2);
      e[1] = static_cast<short>(s[1] + ue);
      e[2] = static_cast<short>(std::max(s[2] / 4, 2 * u));
      e[3] = s[3];
      out += kRectEntryShorts;
    } else {
      p[0] = static_cast<short>(std::min(p[0], static_cast<short>(s[0] - u / 2)));
      // The width is measured from p[0], so the left edge has to be updated first.
      p[1] = static_cast<short>(std::max<int>(p[1], s[0] + s[1] + ue - p[0]));
      p[2] = static_cast<short>(std::max<int>(p[2], s[2] / 4));
    }
  }
  list0[RL_USED] = static_cast<short>(out);
  return EntryCount(list0);
}

// Returns 0 and adds nothing when the band above is empty, whatever the other two hold. Otherwise
// each band's runs go to a list of their own before they are merged.
int BuildStemList(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window) {
  if (IsEmpty(window->above)) return 0;
  const StaveGeom& g = *refs->pCurrent;
  const int interline = g[SG_INTERLINE], thickness = g[SG_LINE_BLACK];
  const short* bands[3] = {window->above, window->staff, window->below};
  short* lists[3] = {work->pRecognizedBoxList, work->pHeadBoxList, work->pBeamBoxList};
  for (int k = 0; k < 3; ++k) {
    const short* band = bands[k];
    short* list = lists[k];
    // Marks where this window's runs begin. The merge starts there and so ignores runs of earlier
    // windows still in the list.
    list[RL_FIRST] = list[RL_USED];
    if (IsEmpty(band)) continue;
    Stats st;
    ColumnProfile(band, &st.min, &st.max, &st.mean, work->pWorkBuffer);
    CutOutList(band, work->pWorkBuffer, work->pProfileBuffer, k < 2 ? work->pMarkBoxList : work->pBelowList, interline,
               k < 2, false, &st);
    // The stave band has a fixed threshold, the outer bands one that rises with their mean. With
    // interline 20 and line thickness 3, the stave needs 20 + 10 + 3 = 33 black rows in a column,
    // and an outer band with mean 8 needs 38.
    const int threshold = k == 1 ? interline + interline / 2 + thickness : st.mean + interline + interline / 2;
    const int first = list[RL_USED];
    ExtractSegments(threshold, band, work->pWorkBuffer, list);
    // Fills the fourth short that ExtractSegments leaves open with the band's middle row.
    for (int i = first; i < list[RL_USED]; i += kRectEntryShorts)
      list[i + 3] = static_cast<short>((band[1] + band[3]) / 2);
  }
  short* list0 = work->pStemList;
  list0[RL_FIRST] = list0[RL_USED];
  MergeBandSegments(list0, lists[0], lists[1], lists[2]);
  RefineBandSegments(refs, work, window);
  return 1;
}

// Works on the entries from RL_FIRST on, against one profile over the full height of the three
// bands. It first settles their columns, then replaces each by its vertical runs, whose length and
// centre y take the place of the third and fourth shorts. A region off the page leaves the entries
// as they were.
int RefineBandSegments(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window) {
  const StaveGeom& g = *refs->pCurrent;
  const int interline = g[SG_INTERLINE], thickness = g[SG_LINE_BLACK];
  short region[4] = {window->above[0], window->above[1], window->above[2], window->below[3]};
  if (!ClipRectToPageBounds(region)) return 1;
  short* profile = work->pWorkBuffer;
  Stats st;
  ColumnProfile(region, &st.min, &st.max, &st.mean, profile);
  CutOutList(region, profile, work->pProfileBuffer, work->pMarkBoxList, interline, true, true, &st);
  CutOutList(region, profile, work->pProfileBuffer, work->pBelowList, interline, false, true, &st);
  // A quarter of the way from mean to maximum, but never below one interline plus a line: with
  // interline 20, thickness 3, mean 12 and maximum 80 it is max(23, 29) = 29.
  const int threshold = std::max<int>(thickness + interline, st.mean + (st.max - st.mean) / 4);
  short* list0 = work->pStemList;
  const int l = region[0], r = region[2];
  const auto count = [&](int x) { return profile[x - l]; };

  // 3. Widen over dense columns; join into the previous entry what now overlaps it.
  for (int i = list0[RL_FIRST]; i + kRectEntryShorts <= list0[RL_USED];) {
    short* e = list0 + i;
    // Clamped because count() indexes the profile from the region's left edge and must not reach
    // outside it.
    int x = std::clamp<int>(e[0], l, r), end = std::clamp<int>(e[0] + e[1], l, r);
    while (end < r && count(end) >= threshold) ++end;
    while (x > l && count(x - 1) >= threshold) --x;
    e[0] = static_cast<short>(x), e[1] = static_cast<short>(end - x);
    if (i - kRectEntryShorts >= RL_ENTRIES) {
      short* p = e - kRectEntryShorts;
      const int pEnd = p[0] + p[1];
      if ((x >= p[0] && x < pEnd) || (end > p[0] && end <= pEnd)) {
        const int nx = std::min<int>(x, p[0]), ne = std::max(end, pEnd);
        p[0] = static_cast<short>(nx), p[1] = static_cast<short>(ne - nx), p[2] = e[2], p[3] = e[3];
        // RemoveRect takes the entry to drop from RL_CURRENT. The index is not advanced, since the
        // following entry moves into this place.
        list0[RL_CURRENT] = static_cast<short>(i);
        RemoveRect(list0);
        continue;
      }
    }
    i += kRectEntryShorts;
  }

  // 4. Cut each entry into its runs of rows with ink.
  const short* above = work->pMarkBoxList;
  const short* below = work->pBelowList;
  const int minRun = interline - interline / 2;
  for (int i = list0[RL_FIRST]; i + kRectEntryShorts <= list0[RL_USED] && list0[RL_USED] < kRectListFill;) {
    short* e = list0 + i;
    short rc[4] = {e[0], region[1], static_cast<short>(e[0] + e[1]), region[3]};
    // Rows down to the bottom of a mark that meets the column strip are left out. As rc[1] moves
    // down, marks ending above the new top no longer meet it.
    for (int j = RL_ENTRIES; j + kRectEntryShorts <= above[RL_USED]; j += kRectEntryShorts)
      if (Meet(above + j, rc)) rc[1] = std::max(rc[1], above[j + 3]);
    for (int j = RL_ENTRIES; j + kRectEntryShorts <= below[RL_USED]; j += kRectEntryShorts)
      if (Meet(below + j, rc)) rc[3] = std::min(rc[3], below[j + 1]);
    std::vector<short> pieces;
    if (!IsEmpty(rc)) {
      short mn, mx, mean;
      short* rows = work->pProfileBuffer;
      RowProfile(rc, &mn, &mx, &mean, rows);
      const int h = rc[3] - rc[1];
      for (int y = 0; y < h;) {
        if (rows[y] == 0) {
          ++y;
          continue;
        }
        // One empty row is bridged, two end the run: the row counts 1 1 0 1 0 0 give a run of 4
        // rows.
        int end = y;
        while (end < h && (rows[end] != 0 || (end + 1 < h && rows[end + 1] != 0))) ++end;
        if (end - y > minRun)
          pieces.insert(pieces.end(),
                        {e[0], e[1], static_cast<short>(end - y), static_cast<short>(rc[1] + (y + end) / 2)});
        y = end;
      }
    }
    const int n = static_cast<int>(pieces.size());
    const int used = list0[RL_USED];
    // Counted in shorts: the free room plus the entry being replaced, rounded down to whole
    // entries so that none is written in part.
    const int room = std::min(n, kRectListFill - used + kRectEntryShorts) / kRectEntryShorts * kRectEntryShorts;
    // Opens or closes the gap behind the entry. With no pieces, room is 0 and the entry
    // disappears. The pieces hold copies, so moving the list does not disturb them.
    std::memmove(list0 + i + room, list0 + i + kRectEntryShorts, (used - i - kRectEntryShorts) * sizeof(short));
    std::copy(pieces.begin(), pieces.begin() + room, list0 + i);
    list0[RL_USED] = static_cast<short>(used - kRectEntryShorts + room);
    i += room;
  }
  return 1;
}

namespace {

// The pieces of a wide rectangle: runs of columns standing above the level of its profile, or rising steeply from
// their neighbours. Appends {left, top, right, bottom} per piece.
void SplitWideRect(const short rc[4], int interline, short* profile, short* rows, std::vector<short>* pieces) {
  short mn, mx, mean;
  ColumnProfile(rc, &mn, &mx, &mean, profile);
  const int m = mean, big = mx, w = rc[2] - rc[0], h = rc[3] - rc[1];
  const int a = ((m / 4) & ~1) > interline ? (m / 8) & ~1 : interline / 2;
  // With interline 20, mean 40 and maximum 100, a is 10, v is min(50, 70) = 50 and rise is min(25,
  // 25) = 25.
  const int v = std::min(m + a, (m + big) / 2);
  const int rise = std::min(interline + interline / 4, v / 2);
  int i = 0;
  while (i < w) {
    int level = -1;
    for (; i < w; ++i) {
      const int c = profile[i];
      // Looking back two columns also catches an edge spread over both. In the example above, a
      // step from 10 to 36 starts a piece at level 27 although 36 is below v.
      if ((i >= 1 && c - profile[i - 1] >= rise) || (i >= 2 && c - profile[i - 2] >= rise)) {
        level = c - c / 4;
        break;
      }
      if (c >= v) {
        level = v;
        break;
      }
    }
    if (level < 0) break;
    const int start = i;
    int peak = 0;
    for (; i < w && profile[i] >= level; ++i) {
      const int c = profile[i];
      peak = std::max(peak, c);
      // The level follows the piece upwards but stops at v, so a piece begun on a low flank ends
      // once the profile falls back by about a quarter. The first column always reaches its own
      // level, so each piece advances the scan.
      level = std::max(level, std::min(v, c - c / 4));
    }
    short piece[4] = {static_cast<short>(rc[0] + start), rc[1], static_cast<short>(rc[0] + i), rc[3]};
    // A column that is black over the full height proves that no row is empty. Only without one
    // can the top and bottom be trimmed.
    if (peak < h) {
      short rmn, rmx, rmean;
      RowProfile(piece, &rmn, &rmx, &rmean, rows);
      int top = 0, bottom = h;
      while (top < h && rows[top] == 0) ++top;
      while (bottom > top && rows[bottom - 1] == 0) --bottom;
      piece[1] = static_cast<short>(rc[1] + top), piece[3] = static_cast<short>(rc[1] + bottom);
    }
    pieces->insert(pieces->end(), piece, piece + 4);
  }
}

}  // namespace

// Converts the whole list, not just the last window's entries, so it has to run once, after all
// windows are built: a second pass would read rectangle edges as widths and lengths. A wide
// rectangle in which no piece is found stays whole.
int SplitStemSegments(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* /*window*/) {
  short* list0 = work->pStemList;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list0[RL_USED]; i += kRectEntryShorts) {
    short* e = list0 + i;
    // All four values are read before any is written, because the new edges overwrite them. Length
    // 21 at centre 50 gives rows 40 to 60.
    const int x = e[0], count = e[1], length = e[2], y = e[3];
    e[0] = static_cast<short>(x), e[1] = static_cast<short>(y - length / 2);
    e[2] = static_cast<short>(x + count), e[3] = static_cast<short>(y + length / 2);
  }
  // Rectangles wider than one interline may hold several stems side by side.
  const int interline = (*refs->pCurrent)[SG_INTERLINE];
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list0[RL_USED] && list0[RL_USED] < kRectListFill;) {
    short rc[4] = {list0[i], list0[i + 1], list0[i + 2], list0[i + 3]};
    if (rc[2] - rc[0] <= interline || !ClipRectToPageBounds(rc)) {
      i += kRectEntryShorts;
      continue;
    }
    std::vector<short> pieces;
    SplitWideRect(rc, interline, work->pWorkBuffer, work->pProfileBuffer, &pieces);
    if (pieces.empty()) {
      i += kRectEntryShorts;
      continue;
    }
    const int used = list0[RL_USED];
    const int n = std::min<int>(static_cast<int>(pieces.size()), kRectListFill - used + kRectEntryShorts);
    std::memmove(list0 + i + n, list0 + i + kRectEntryShorts, (used - i - kRectEntryShorts) * sizeof(short));
    std::copy(pieces.begin(), pieces.begin() + n, list0 + i);
    list0[RL_USED] = static_cast<short>(used - kRectEntryShorts + n);
    // Steps over the new pieces, so they are not split again.
    i += n;
  }
  return 1;
}

namespace {

// The run of profile values >= level holding index i: [*pStart, *pEnd); empty when value i is below the level.
void RunAround(const short* profile, int n, int i, int level, int* pStart, int* pEnd) {
  if (i < 0 || i >= n || profile[i] < level) {
    *pStart = *pEnd = i;
    return;
  }
  int s = i, e = i + 1;
  while (s > 0 && profile[s - 1] >= level) --s;
  while (e < n && profile[e] >= level) ++e;
  *pStart = s, *pEnd = e;
}

// One neighbour pass over list 0 with each rectangle and the one `step` entries later.
void JoinNeighbours(short* list0, int step, int spanLimit) {
  const int u = g_nDpiUnit;
  for (int i = RL_ENTRIES; i + (step + 1) * kRectEntryShorts <= list0[RL_USED];) {
    short* a = list0 + i;
    short* b = a + step * kRectEntryShorts;
    // Negative when the two share no rows, which then fails both tests against half a height.
    const int overlap = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    const int ha = a[3] - a[1], hb = b[3] - b[1];
    const bool overA = overlap > ha / 2, overB = overlap > hb / 2;
    int remove = -1;
    // Two rectangles that fit together into the span limit become one when they share more than
    // half the rows of either. The union is stored in the earlier one.
    if (b[2] - a[0] <= spanLimit) {
      if (overA || overB) {
        a[0] = std::min(a[0], b[0]), a[1] = std::min(a[1], b[1]);
        a[2] = std::max(a[2], b[2]), a[3] = std::max(a[3], b[3]);
        remove = i + step * kRectEntryShorts;
      }
    } else if (b[0] - a[2] <= (u + 1) / 2 && a[2] - a[0] < u && b[2] - b[0] < u) {
      if (overA && overB)
        remove = ha > hb ? i : i + step * kRectEntryShorts;
      else if (overA)
        remove = i;
      else if (overB)
        remove = i + step * kRectEntryShorts;
    }
    // After a removal the index stays, so the same rectangle is compared with its new neighbour as
    // well.
    if (remove < 0) {
      i += kRectEntryShorts;
      continue;
    }
    list0[RL_CURRENT] = static_cast<short>(remove);
    RemoveRect(list0);
  }
}

}  // namespace

// Copies list1 to list0 without the blocks too wide for a stem, and narrows the rest to their
// dense columns; rows are left alone. list0 is cleared first, so the two must be different lists.
int FitStemColumns(const short* list1, short* list0, short* profile, const StaveGeom* geom) {
  ClearRectList(list0);
  const int interline = (*geom)[SG_INTERLINE], u = g_nDpiUnit, half = interline / 2;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list1[RL_USED]; i += kRectEntryShorts) {
    short rc[4] = {list1[i], list1[i + 1], list1[i + 2], list1[i + 3]};
    short wide[4];
    if (!SetClippedRect(wide, rc[0] - half, rc[1], rc[2] + half, rc[3])) continue;
    short mn, mx, mean;
    ColumnProfile(wide, &mn, &mx, &mean, profile);
    const int n = wide[2] - wide[0], height = rc[3] - rc[1], big = mx;
    int level = std::max(big - half, big / 2);
    // Lowers the level for short rectangles to about five eighths of their height. With interline
    // 20, peak 40 and height 40, the level falls from 30 to 5 + 20 = 25.
    if (height < 2 * interline + (interline + 1) / 2) level = std::min(level, (height + 4) / 8 + (height + 1) / 2);
    const int centre = (rc[0] + rc[2]) / 2 - wide[0];
    bool keep = true;
    for (int pass = 0; pass < 2; ++pass) {
      int s, e;
      RunAround(profile, n, centre, level, &s, &e);
      // A run narrower than half an interline passes, and so does an empty one, when the centre
      // column is below the level. A wider run gets a second try at about three quarters of the
      // peak.
      if (e - s < half) {
        if (n > u + u / 2) {
          int x = std::max(0, rc[0] - wide[0]);
          while (x < n && profile[x] < level) ++x;
          int end = x;
          while (end < n && profile[end] >= level) ++end;
          // The columns found replace the old ones only if they are narrow and lie inside the
          // rectangle. Otherwise it is kept with its full width.
          if (end > x && end - x < half && wide[0] + x >= rc[0] && wide[0] + end <= rc[2])
            rc[0] = static_cast<short>(wide[0] + x), rc[2] = static_cast<short>(wide[0] + end);
        }
        break;
      }
      if (pass == 1) keep = false;  // still a wide block at the higher level
      level = big - (big + 2) / 4;
    }
    if (!keep) continue;
    if (list0[RL_USED] + kRectEntryShorts > kRectListFill) break;
    std::copy(rc, rc + 4, list0 + list0[RL_USED]);
    list0[RL_USED] = static_cast<short>(list0[RL_USED] + kRectEntryShorts);
  }
  // Both passes compare by list position, so they depend on list1 having been sorted. The second
  // reaches past one entry in between.
  JoinNeighbours(list0, 1, u + u / 2);
  JoinNeighbours(list0, 2, 2 * u);
  return 1;
}

namespace {

using Piece = std::array<short, 4>;
using Slice = std::vector<Piece>;

constexpr int kMaxSlices = 19;
constexpr int kMaxPiecesPerSlice = 18;

// The columns of [l, r) whose count exceeds that half's largest count minus a sixteenth: [*cs, *ce).
void HalfCore(const short* half, int l, int r, int* cs, int* ce) {
  int big = 0;
  for (int x = l; x < r; ++x) big = std::max<int>(big, half[x]);
  // With a largest count of 80 the level is 75. Below 8 the subtracted part is 0, no column
  // exceeds the level, and the whole range is returned at the end.
  const int level = big - (big + 8) / 16;
  *cs = r, *ce = l;
  for (int x = l; x < r; ++x)
    if (half[x] > level) *cs = std::min(*cs, x), *ce = std::max(*ce, x + 1);
  if (*cs >= *ce) *cs = l, *ce = r;
}

// Widens [*l, *r) over the neighbouring columns of `half` (within [0, n)) whose count exceeds `level`.
void WidenOver(const short* half, int n, int level, int* l, int* r) {
  while (*l > 0 && half[*l - 1] > level) --*l;
  while (*r < n && half[*r] > level) ++*r;
}

// The runs of rows with ink of the column range [left, right) within d's rows (one empty row does not end a
// run); those longer than interline / 4 become the slice's pieces.
Slice CutSlice(const short d[4], int left, int right, int interline, short* rows) {
  Slice slice;
  short rc[4] = {static_cast<short>(left), d[1], static_cast<short>(right), d[3]};
  if (!ClipRectToPageBounds(rc)) return slice;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, rows);
  const int h = rc[3] - rc[1];
  for (int y = 0; y < h && static_cast<int>(slice.size()) < kMaxPiecesPerSlice;) {
    if (rows[y] == 0) {
      ++y;
      continue;
    }
    int end = y;
    while (end < h && (rows[end] != 0 || (end + 1 < h && rows[end + 1] != 0))) ++end;
    if (end - y > interline / 4)
      slice.push_back({rc[0], static_cast<short>(rc[1] + y), rc[2], static_cast<short>(rc[1] + end)});
    y = end;
  }
  return slice;
}

// The slices of rectangle d: runs of columns standing above the level of its profile, each narrowed to the stem
// core that its two halves agree on, cut by rows into pieces.
std::vector<Slice> SliceRect(const short d[4], int interline, int thickness, short* work, short* rows) {
  std::vector<Slice> slices;
  const int u = g_nDpiUnit, w = d[2] - d[0], h = d[3] - d[1];
  const int wMin = std::max(thickness / 3, u + (u + 1) / 2);
  short* upper = work;
  short* lower = work + w;
  short* whole = work + 2 * w;
  const short mid = static_cast<short>(d[1] + h / 2);
  const short top[4] = {d[0], d[1], d[2], mid}, bottom[4] = {d[0], mid, d[2], d[3]};
  short mn, upperMax, lowerMax, mean, big, z;
  ColumnProfile(top, &mn, &upperMax, &mean, upper);
  ColumnProfile(bottom, &mn, &lowerMax, &mean, lower);
  ColumnProfile(d, &mn, &big, &z, whole);
  const int P = big, Z = z;
  // With interline 20, width 50, peak 100 and mean 20 this is min(80, 60, 88) = 60; the run is
  // then followed down to 60 - 7 = 53.
  const int v = std::min({4 * interline, (P + Z) / 2, w < 3 * interline ? P - P / 8 : P - P / 4});
  const int upperHeight = mid - d[1], lowerHeight = d[3] - mid;
  int x = 0;
  while (x < w && static_cast<int>(slices.size()) < kMaxSlices) {
    const int walked = x;
    while (x < w && whole[x] <= v) ++x;
    if (x >= w) break;
    // The run above the lowered level around the column found, not back into the previous slice.
    const int level = v - v / 8;
    int l = x, r = x;
    while (l > walked && whole[l - 1] > level) --l;
    while (r < w && whole[r] > level) ++r;
    x = r;
    if (r - l > wMin && h > 3 * interline - (interline + 1) / 2) {
      int us, ue, ls, le;
      HalfCore(upper, l, r, &us, &ue);
      HalfCore(lower, l, r, &ls, &le);
      // If one half's core lies inside the other's, the inner one is taken, otherwise the narrower
      // of the two.
      if (us >= ls && ue <= le)
        l = us, r = ue;
      else if (ls >= us && le <= ue)
        l = ls, r = le;
      else if (ue - us <= le - ls)
        l = us, r = ue;
      else
        l = ls, r = le;
    }
    if (r - l > wMin) continue;
    // A very thin run is given a margin, then spreads over columns black in more than seven
    // eighths of either half, which takes in a stem that leans or is broken.
    if (r - l < wMin / 2) {
      l = std::max(0, l - u / 2), r = std::min(w, r + u / 2);
      WidenOver(upper, w, upperHeight * 7 / 8, &l, &r);
      WidenOver(lower, w, lowerHeight * 7 / 8, &l, &r);
    }
    Slice slice = CutSlice(d, d[0] + l - 1, d[0] + r + 1, interline, rows);
    // Pieces of one slice closer than interline / 4 are one stroke.
    for (size_t i = 1; i < slice.size();) {
      if (slice[i][1] - slice[i - 1][3] < interline / 4) {
        slice[i - 1][3] = std::max(slice[i - 1][3], slice[i][3]);
        slice.erase(slice.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
    slices.push_back(std::move(slice));
  }
  return slices;
}

void AppendPieces(const std::vector<Slice>& slices, int minHeight, short* list1) {
  for (const Slice& slice : slices)
    for (const Piece& p : slice) {
      if (p[3] - p[1] <= minHeight) continue;
      if (list1[RL_USED] + kRectEntryShorts > kRectListFill) return;
      std::copy(p.begin(), p.end(), list1 + list1[RL_USED]);
      list1[RL_USED] = static_cast<short>(list1[RL_USED] + kRectEntryShorts);
    }
}

}  // namespace

// Holds each rectangle's slices back in `previous` until the next one has been compared, since a
// join takes a piece away from the earlier one. The surviving pieces collect in
// pRecognizedBoxList, whose former content is dropped, and return to the stem list through
// FitStemColumns.
int VerifyStems(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* /*window*/) {
  const StaveGeom& g = *refs->pCurrent;
  const int interline = g[SG_INTERLINE], thickness = g[SG_LINE_BLACK], u = g_nDpiUnit;
  short* list0 = work->pStemList;
  short* list1 = work->pRecognizedBoxList;
  list1[RL_USED] = RL_ENTRIES, list1[RL_FIRST] = 0;
  // About three eighths of an interline: 3 + 5 = 8 for interline 20.
  const int nearBelow = (interline + 4) / 8 + (interline + 2) / 4;
  const int edgeTolerance = (u + 1) / 2;
  std::vector<Slice> previous;
  short prevRect[4] = {0, 0, 0, 0};
  bool havePrevious = false;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list0[RL_USED]; i += kRectEntryShorts) {
    short d[4] = {list0[i], list0[i + 1], list0[i + 2], list0[i + 3]};
    std::vector<Slice> slices;
    if (ClipRectToPageBounds(d)) slices = SliceRect(d, interline, thickness, work->pWorkBuffer, work->pProfileBuffer);
    // A stem broken between two rectangles one above the other: join its two ends.
    if (havePrevious && d[0] < prevRect[2] && prevRect[0] < d[2] && d[1] - prevRect[3] < nearBelow) {
      for (Slice& before : previous) {
        if (before.empty()) continue;
        Piece& last = before.back();
        for (Slice& now : slices) {
          if (now.empty()) continue;
          Piece& first = now.front();
          const bool lined =
              (first[0] == last[0] && first[2] == last[2]) ||
              (std::abs(first[0] - last[0]) <= edgeTolerance && std::abs(first[2] - last[2]) <= edgeTolerance);
          // Two pieces both longer than two interlines stay separate stems, however close their
          // ends are.
          const bool tall = last[3] - last[1] > 2 * interline && first[3] - first[1] > 2 * interline;
          if (!lined || tall || first[1] - last[3] >= nearBelow) continue;
          // The union goes into the later rectangle and the earlier piece is removed, so it is
          // entered once and can still be joined to a third rectangle below.
          first = {std::min(first[0], last[0]), std::min(first[1], last[1]), std::max(first[2], last[2]),
                   std::max(first[3], last[3])};
          before.pop_back();
          break;
        }
        if (before.empty()) continue;
      }
    }
    AppendPieces(previous, interline + thickness / 2, list1);
    previous = std::move(slices);
    std::copy(d, d + 4, prevRect);
    havePrevious = true;
  }
  // Heights are never negative here, so a limit of -1 admits every piece.
  AppendPieces(previous, -1, list1);  // the last rectangle's pieces enter without the height test
  // Sorting has to precede the fit, whose last step joins neighbours in list order. The stem list
  // may be overwritten only now, as the loop was still reading from it.
  SortRectList(list1);
  FitStemColumns(list1, list0, work->pProfileBuffer, &g);
  return 1;
}
