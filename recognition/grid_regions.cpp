#include "recognition/grid_regions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"
#include "recognition/rect_list.h"
#include "recognition/stem_list.h"

namespace {

// 1 when every row strictly between the two runs carries more than c.
bool RowsBetweenAbove(const short* profile, int origin, int from, int to, int c) {
  for (int y = from; y < to; ++y)
    if (profile[y - origin] <= c) return false;
  return true;
}

}  // namespace

int CheckRowPattern(int a, int c, short candidate[4], const short* runs, const short* rowProfile) {
  const int n = (runs[RL_USED] - RL_ENTRIES) / kRectEntryShorts;
  if (n < 3) return 0;
  const int ap = a - (a + 4) / 8, top = candidate[1];
  const auto y = [&](int i) { return runs[RL_ENTRIES + 4 * i]; };
  const auto end = [&](int i) { return runs[RL_ENTRIES + 4 * i] + runs[RL_ENTRIES + 4 * i + 1]; };
  int start = 0;
  for (int r = 1; r < 3; ++r) {
    const bool regular = y(r) - end(r - 1) > ap / 4 && y(r) - y(r - 1) <= 2 * ap &&
                         RowsBetweenAbove(rowProfile, top, end(r - 1), y(r), c);
    if (!regular) start = r;
  }
  if (start + 1 >= n) return 0;
  const int first = y(start + 1) - y(start);
  int last = start;
  for (int r = start + 1; r < n; ++r) {
    if (std::abs(y(r) - y(r - 1) - first) > first / 2) break;
    if (!RowsBetweenAbove(rowProfile, top, end(r - 1), y(r), c)) break;
    last = r;
  }
  if (last - start + 1 < 3) return 0;
  candidate[1] = y(start);
  candidate[3] = static_cast<short>(end(last));
  return 1;
}

int TrimGridRegion(int a, short candidate[4], short* profile) {
  short rc[4] = {candidate[0], candidate[1], candidate[2], candidate[3]};
  if (!ClipRectToPageBounds(rc)) return 1;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, profile);
  const int m = mn;
  // Rows above and below, in the candidate's columns.
  short probe[4];
  if (SetClippedRect(probe, rc[0], rc[1] - 2 * a, rc[2], rc[1])) {
    RowProfile(probe, &mn, &mx, &mean, profile);
    const int level = std::min(m, a / 2);
    for (int yy = probe[3] - 1; yy >= probe[1]; --yy)
      if (profile[yy - probe[1]] <= level) {
        candidate[1] = static_cast<short>(yy);
        break;
      }
  }
  if (SetClippedRect(probe, rc[0], rc[3], rc[2], rc[3] + 2 * a)) {
    RowProfile(probe, &mn, &mx, &mean, profile);
    const int level = std::min(m - m / 4, a / 8 + a / 4);
    for (int yy = probe[1]; yy < probe[3]; ++yy)
      if (profile[yy - probe[1]] <= level) {
        candidate[3] = static_cast<short>(yy);
        break;
      }
  }
  return 1;
}

int CheckColumnPattern(int a, const short region[4], short candidate[4], const short* runs,
                       const short* columnProfile) {
  const int n = (runs[RL_USED] - RL_ENTRIES) / kRectEntryShorts;
  if (n < 4) return 0;
  const auto x = [&](int i) { return runs[RL_ENTRIES + 4 * i]; };
  const auto end = [&](int i) { return runs[RL_ENTRIES + 4 * i] + runs[RL_ENTRIES + 4 * i + 1]; };
  const auto peak = [&](int i) { return runs[RL_ENTRIES + 4 * i + 2]; };
  const int height = region[3] - region[1], tall = height - height / 8;
  int b = a, start = 0, last = 0;
  for (int r = 1; r < n; ++r) {
    const int d = x(r) - x(r - 1);
    int g = 32767;
    for (int c = end(r - 1); c < x(r); ++c) g = std::min<int>(g, columnProfile[c - region[0]]);
    if (g == 32767) g = 0;
    if (d < b / 4 + b / 8) break;
    bool restart = false;
    if (std::abs(d - b) > b / 2) {
      if (r > 2 || g >= a / 4) break;
      restart = true;
    } else if (g > a / 2 - a / 4 || (g > 0 && peak(r) >= tall && peak(r - 1) >= tall && std::abs(d - b) < b / 4)) {
      b = d;
      last = r;
    } else {
      if (g > a / 4 || r > 3) break;
      restart = true;
    }
    if (restart) start = last = r, b = a;
  }
  if (last - start + 1 < 4) return 0;
  candidate[0] = x(start);
  candidate[2] = static_cast<short>(end(last));
  return 1;
}

namespace {

int EntryEnd(const short* e) { return e[0] + e[1]; }

// Replaces entry i of the list by `parts` (entries of 4 shorts), as many as fit. Returns the number put in.
int ReplaceEntry(short* list, int i, const std::vector<short>& parts) {
  const int used = list[RL_USED];
  const int n = std::min<int>(static_cast<int>(parts.size()), kRectListFill - used + kRectEntryShorts) /
                kRectEntryShorts * kRectEntryShorts;
  std::memmove(list + i + n, list + i + kRectEntryShorts, (used - i - kRectEntryShorts) * sizeof(short));
  std::copy(parts.begin(), parts.begin() + n, list + i);
  list[RL_USED] = static_cast<short>(used - kRectEntryShorts + n);
  return n / kRectEntryShorts;
}

void RemoveEntry(short* list, int i) {
  list[RL_CURRENT] = static_cast<short>(i);
  RemoveRect(list);
}

}  // namespace

int TrimSegmentsAtDips(int a, int first, const short region[4], short* list, const short* profile) {
  const auto count = [&](int x) { return profile[x - region[0]]; };
  // 1. Each segment keeps only its columns above M - a; columns above it again after a dip make further segments.
  for (int i = first; i + kRectEntryShorts <= list[RL_USED];) {
    const short* s = list + i;
    const int big = s[2], level = big - a, end = std::min<int>(EntryEnd(s), region[2]);
    std::vector<short> parts;
    for (int x = std::max<int>(s[0], region[0]); x < end;) {
      if (count(x) <= level) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < end && count(x) > level) ++x;
      parts.insert(parts.end(), {static_cast<short>(start), static_cast<short>(x - start), s[2], s[3]});
    }
    if (parts.empty()) {
      i += kRectEntryShorts;
      continue;
    }
    i += ReplaceEntry(list, i, parts) * kRectEntryShorts;
    if (parts.size() > 1 && list[RL_USED] >= kRectListFill) break;
  }
  // 2. Of two segments too close together only the stronger stays, in the earlier place.
  int e = 32767;
  for (int i = first; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) e = std::min<int>(e, list[i + 2]);
  for (int i = first + kRectEntryShorts; i + kRectEntryShorts <= list[RL_USED];) {
    short* p = list + i - kRectEntryShorts;
    short* s = list + i;
    const int gap = s[0] - EntryEnd(p);
    if (gap < a / 4 || (gap < a / 2 && p[2] < e + e / 4)) {
      if (s[2] > p[2]) std::copy(s, s + 4, p);
      RemoveEntry(list, i);
      continue;
    }
    i += kRectEntryShorts;
  }
  return 1;
}

int FindStrokeGroups(int a, int first, const short region[4], short* exclusions, const short* list,
                     const short* profile) {
  const int l = a - a / 4, o = a / 2, span = 5 * a;
  const int n = (list[RL_USED] - first) / kRectEntryShorts;
  const auto seg = [&](int k) { return list + first + k * kRectEntryShorts; };
  const auto x = [&](int k) { return static_cast<int>(seg(k)[0]); };
  const auto near = [&](int d, int want) { return std::abs(d - want) < o; };
  int k0 = 0;
  while (k0 + 3 < n) {
    const int d1 = x(k0 + 1) - x(k0), d2 = x(k0 + 2) - x(k0 + 1), d3 = x(k0 + 3) - x(k0 + 2);
    if (x(k0 + 3) - x(k0) > span) {
      ++k0;
      continue;
    }
    // 2. The stroke spacing t, from the first spacings that fit the expected one (or twice it: a stroke missing).
    int t = 0, group = k0;
    if (near(d1, l)) {
      if (near(d2, l))
        t = (d1 + d2 + (near(d3, l) ? d3 : 0)) / 3;
      else if (near(d2, 2 * l - l / 4) && near(d3, l))
        t = (d1 + d3) / 2;
    } else if (near(d1, 2 * l) && near(d2, l) && near(d3, l)) {
      t = (x(k0 + 3) - x(k0 + 1)) / 2;
      group = k0 + 1;
    }
    if (t <= 0) {
      ++k0;
      continue;
    }
    // 3. Walk the strokes: segments close to the previous stroke's start belong to it.
    int firstStroke = group, strokeStart = x(group), strongest = seg(group)[2];
    int allowance = group + 5, last = group;
    for (int j = group + 1; j < n && j <= allowance && x(j) - x(firstStroke) < span; ++j) {
      if (x(j) - strokeStart < 3 * t / 4) {
        ++allowance;  // part of the stroke; its start, from which the next spacing counts, stays
      } else {
        bool white = false;
        for (int c = x(j - 1); c < x(j) && !white; ++c) white = profile[c - region[0]] == 0;
        if (white && firstStroke < k0 + 3) {
          firstStroke = std::min(j, k0 + 3);
          allowance = firstStroke + 5;
        }
        strokeStart = x(j);
      }
      strongest = std::max<int>(strongest, seg(j)[2]);
      last = j;
    }
    const int endSeg = (x(last) - x(k0) >= span && last > firstStroke) ? last - 1 : last;
    short cand[4] = {static_cast<short>(x(firstStroke)), region[1], static_cast<short>(EntryEnd(seg(endSeg))),
                     region[3]};
    // 4. New candidates already at the list's end that reach this group's first x: the group gives way to them
    // when it reaches into the first of them, else they go.
    int from = exclusions[RL_USED];
    while (from - kRectEntryShorts >= std::max<int>(exclusions[RL_FIRST], RL_ENTRIES) &&
           exclusions[from - kRectEntryShorts + 2] >= cand[0])
      from -= kRectEntryShorts;
    bool drop = false;
    if (from < exclusions[RL_USED]) {
      if (cand[2] >= exclusions[from])
        drop = true;
      else
        exclusions[RL_USED] = static_cast<short>(from);
    }
    if (!drop && exclusions[RL_USED] + kRectEntryShorts <= kRectListFill) {
      std::copy(cand, cand + 4, exclusions + exclusions[RL_USED]);
      exclusions[RL_USED] = static_cast<short>(exclusions[RL_USED] + kRectEntryShorts);
    }
    k0 = last + 1;
  }
  return 1;
}

int VerifyGridRegions(int a, const short region[4], short* exclusions, short* list, short* profile) {
  (void)region;
  for (int i = std::max<int>(exclusions[RL_FIRST], RL_ENTRIES); i + kRectEntryShorts <= exclusions[RL_USED];) {
    short* cand = exclusions + i;
    short rc[4] = {cand[0], cand[1], cand[2], cand[3]};
    bool ok = ClipRectToPageBounds(rc);
    // 1. Rows: at least three regular horizontal runs.
    if (ok) {
      short mn, mx, mean;
      RowProfile(rc, &mn, &mx, &mean, profile);
      const int threshold = std::max(mx - (mx + 8) / 16, (rc[2] - rc[0]) / 2);
      ClearRectList(list);
      ExtractRowSegments(threshold, rc, profile, list);
      ok = CheckRowPattern(a, a / 2, rc, list, profile) == 1;
      if (!ok) {
        ClearRectList(list);
        ExtractRowSegments(threshold * 3 / 4, rc, profile, list);
        ok = CheckRowPattern(a, a / 8 + a / 4, rc, list, profile) == 1;
      }
    }
    // 2. Columns: at least four regular strokes, looked at a little beyond the candidate.
    if (ok) {
      const int w = rc[2] - rc[0];
      int left = std::max(0, rc[0] - 3 * w / 4);
      if (i > std::max<int>(exclusions[RL_FIRST], RL_ENTRIES)) left = std::max<int>(left, exclusions[i - 2]);
      short wide[4];
      ok = SetClippedRect(wide, left, rc[1], rc[2] + 3 * w / 4, rc[3]) != 0;
      if (ok) {
        short mn, mx, mean;
        ColumnProfile(wide, &mn, &mx, &mean, profile);
        ClearRectList(list);
        ExtractSegments(3 * (wide[3] - wide[1]) / 4, wide, profile, list);
        ok = CheckColumnPattern(a, wide, rc, list, profile) == 1;
      }
    }
    if (!ok) {
      RemoveEntry(exclusions, i);
      continue;
    }
    std::copy(rc, rc + 4, cand);
    i += kRectEntryShorts;
  }
  // 3. The remaining candidates reach up and down to the nearest light rows.
  for (int i = std::max<int>(exclusions[RL_FIRST], RL_ENTRIES); i + kRectEntryShorts <= exclusions[RL_USED];
       i += kRectEntryShorts)
    TrimGridRegion(a, exclusions + i, profile);
  return 1;
}

namespace {

// Column profile, segments, their trimming and the stroke groups of one region, into the exclusion list.
void ScanRegion(int a, const short region[4], short* exclusions, RecogWorkArea* work) {
  short rc[4] = {region[0], region[1], region[2], region[3]};
  if (!ClipRectToPageBounds(rc)) return;
  short mn, mx, mean;
  short* profile = work->pWorkBuffer;
  ColumnProfile(rc, &mn, &mx, &mean, profile);
  short* list0 = work->pStemList;
  const int first = list0[RL_USED];
  ExtractSegments(a / 2 + 2 * a, rc, profile, list0);
  TrimSegmentsAtDips(a, first, rc, list0, profile);
  FindStrokeGroups(a, first, rc, exclusions, list0, profile);
}

// A region, then (when tall enough) the same region without its lowest four interlines; then the new candidates
// are verified.
void ScanAndVerify(int a, const short region[4], short* exclusions, RecogWorkArea* work) {
  exclusions[RL_FIRST] = exclusions[RL_USED];
  ScanRegion(a, region, exclusions, work);
  const short shorter[4] = {region[0], region[1], region[2], static_cast<short>(region[3] - 4 * a)};
  if (shorter[3] - shorter[1] > 2 * a) ScanRegion(a, shorter, exclusions, work);
  VerifyGridRegions(a, region, exclusions, work->pStemList, work->pWorkBuffer);
}

}  // namespace

int PrescanStaveBands(const StaveGeomRefs* refs, RecogWorkArea* work, const MeasureWindow* window) {
  const StaveGeom& g = *refs->pCurrent;
  const int a = g[SG_INTERLINE], u = g_nDpiUnit;
  // 1. Above the first stave of the page only; later staves inherit what was found below their predecessor.
  if (!refs->pPrevious) {
    short r[4] = {window->above[0], window->above[1], window->above[2], window->above[3]};
    r[1] = std::min(r[1], static_cast<short>(r[3] / 4));
    int lines[6] = {(r[0] + r[2]) / 2};
    StaveLinesAt(lines[0], lines);
    r[3] = static_cast<short>(lines[1] - u);
    if (r[1] < r[3]) ScanAndVerify(a, r, work->pMarkBoxList, work);
  }
  // 2. Below, down to the next stave (or a quarter of the rest of the page).
  short r[4] = {window->below[0], window->below[1], window->below[2], window->below[3]};
  if (refs->pNext) {
    const StaveGeom& next = *refs->pNext;
    r[0] = static_cast<short>(std::max<int>(next[SG_LEFT_X], r[0] - 4 * a));
    r[2] = static_cast<short>(std::min<int>(next[SG_RIGHT_X], r[2] + 4 * a));
    r[3] = static_cast<short>(NeighbourLineMean(refs->pNext, 1, r[0], r[2]) - u);
    r[1] = static_cast<short>(r[1] + (r[3] - r[1]) / 4);
  } else {
    r[3] = static_cast<short>(r[1] + (PageHeight() - r[1]) / 4);
  }
  if (r[1] < r[3]) ScanAndVerify(a, r, work->pBelowList, work);
  return 1;
}
