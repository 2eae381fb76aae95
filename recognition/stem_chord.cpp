#include "recognition/stem_chord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "recognition/chord_columns.h"
#include "recognition/head_tests.h"
#include "recognition/rect_list.h"
#include "recognition/shape_tests.h"
#include "recognition/stem_tracer.h"
#include "score/score.h"

namespace {

short S(int v) { return static_cast<short>(v); }

int Step(int head) { return head & 0xff; }
int Count(const short* list) { return std::min(HeadCount(list), kMaxHeads); }

// A head's matching in the hollow reading of its side.
bool Matched(int f, const short* hollow) {
  const int n = Count(hollow);
  for (int i = 1; i <= n; ++i) {
    const int h = Step(hollow[i]);
    if (std::abs(h - f) > 1) continue;
    if (f == h) return true;
    if (i + 1 <= n) {
      const int h2 = Step(hollow[i + 1]);
      if ((n >= 2 && std::abs(h2 - f) <= 1) || f == h2) return true;
    }
  }
  return false;
}

bool SideMatched(const short* filled, const short* hollow) {
  const int nf = Count(filled), nh = Count(hollow);
  if (nh < nf) return false;
  if (nf == 1 && nh > 0 && Step(filled[1]) < Step(hollow[nh])) return true;
  for (int j = 1; j <= nf; ++j)
    if (!Matched(Step(filled[j]), hollow)) return false;
  return true;
}

void CopyHeads(ChordHeads* to, const ChordHeads& from) { std::memcpy(to, &from, sizeof(ChordHeads)); }

// The band's top (bottom) at x, interpolated between its segments, the fraction truncated toward zero.
int BandEdgeAt(const short band[kBandShorts], int x, bool bottom) {
  const int lx = band[BB_LX], rx = band[BB_RX];
  const int a = bottom ? band[BB_LBOTTOM] : band[BB_LTOP], b = bottom ? band[BB_RBOTTOM] : band[BB_RTOP];
  if (rx == lx) return a;
  return a + (b - a) * (x - lx) / (rx - lx);
}

}  // namespace

int StepYOnPositions(const short* positions, int step, int interline) {
  int k = (156 - step) / 2;
  if (k < 1) k = 1;
  if (k > 23) k = 23;
  int y = positions[k];
  if (step & 1) y += (interline + 1) / 2;
  return y;
}

int PreferHollowHeads(const short* fl, const short* fr, const short* hl, const short* hr) {
  const int nfl = Count(fl), nfr = Count(fr), nhl = Count(hl), nhr = Count(hr);
  if (nfl + nfr == 0) return 1;
  if (nfr == 1 && nhr == 1 && Step(hr[1]) + 1 < Step(fr[1])) return 0;
  if (nfl == 1) {
    if (nhr == 1 && Step(fl[1]) < Step(hr[1]) - 1) return 0;
    if (nhl == 1 && nfr == 0 && nhr == 0) {
      if (Step(fl[1]) < Step(hl[1]) - 4) return 0;
      if (Step(hl[1]) < Step(fl[1]) - 4) return 1;
    }
  }
  if (nfr == 1 && nhr == 1 && nfl == 0 && nhl == 0) {
    if (Step(hr[1]) + 4 < Step(fr[1])) return 0;
    if (Step(fr[1]) + 4 < Step(hr[1])) return 1;
  }
  if (nfl > 0) return SideMatched(fl, hl) ? 1 : 0;
  return SideMatched(fr, hr) ? 1 : 0;
}

int HasCoveringStemLeft(const short* list, int I, int Wf) {
  const int cur = list[RL_CURRENT];
  const short* s = list + cur;
  for (int i = cur - kRectEntryShorts; i >= RL_ENTRIES; i -= kRectEntryShorts) {
    const short* e = list + i;
    if (e[1] < 0 || e[3] < 0) continue;
    if (s[0] - e[0] > Wf + Wf / 4) return 0;
    if (s[0] - e[0] <= Wf / 2) continue;
    if (e[1] <= s[1] && s[3] <= e[3]) return 1;
    if (e[1] - s[1] < I && e[1] >= s[1] && e[3] > s[3]) return 1;
  }
  return 0;
}

void TrimRectByList(short rect[4], const short* list) {
  const int used = std::min<int>(list[RL_USED], kRectListFill);
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= used; i += kRectEntryShorts) {
    const short* e = list + i;
    const int l = std::max(rect[0], e[0]), r = std::min(rect[2], e[2]);
    const int t = std::max(rect[1], e[1]), b = std::min(rect[3], e[3]);
    if (l >= r || t >= b) continue;
    if (t == rect[1])
      rect[1] = S(b);
    else if (b == rect[3])
      rect[3] = S(t);
  }
}

namespace {

// A box the stem grew past (one the trim leaves, since it lies inside the stem's rows) belongs to another symbol,
// most often the other voice's chord whose stem stands in this column: the growth on that side is undone.
void UndoGrowthPastBoxes(short stem[4], int top, int bottom, const short* list) {
  const int used = std::min<int>(list[RL_USED], kRectListFill);
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= used; i += kRectEntryShorts) {
    const short* e = list + i;
    if (std::max(stem[0], e[0]) >= std::min(stem[2], e[2])) continue;
    if (e[1] > stem[1] && e[1] < top) stem[1] = S(top);
    if (e[3] < stem[3] && e[3] > bottom) stem[3] = S(bottom);
  }
}

}  // namespace

void ExtendStemAlongColumn(int end, short stem[4], int I, const RecogWorkArea* work) {
  const int U = g_nDpiUnit;
  stem[0] = S(std::max(0, stem[0] - (U + 2) / 4));
  stem[2] = S(std::min(PageWidth(), stem[2] + (U + 2) / 4));
  const int width = stem[2] - stem[0];
  auto step = [&](int t, int b) {
    if (t < 0 || b > PageHeight() || t >= b) return false;
    std::vector<short> p(width, 0);
    const short rc[4] = {stem[0], S(t), stem[2], S(b)};
    short mn, mx, mean;
    ColumnProfile(rc, &mn, &mx, &mean, p.data());
    if (mx <= I / 2) return false;
    int above = 0;
    for (short v : p) above += v > mx - (mx + 2) / 4;
    return above <= width + (U + 1) / 2;
  };
  const short top = stem[1], bottom = stem[3];
  if (end != 1)
    while (step(stem[1] - I, stem[1])) stem[1] = S(stem[1] - I);
  if (end != 2)
    while (step(stem[3], stem[3] + I)) stem[3] = S(stem[3] + I);
  for (const short* list : {work->pRecognizedBoxList, work->pMarkBoxList}) {
    TrimRectByList(stem, list);
    UndoGrowthPastBoxes(stem, top, bottom, list);
  }
}

void ClampStemEndToHeads(const short* left, const short* right, const short* positions, int end, int I, short stem[4],
                         short chord[4]) {
  const int nl = Count(left), nr = Count(right);
  if (nl + nr == 0) return;
  if (end == 1) {
    int y = -32768;
    if (nl) y = std::max(y, StepYOnPositions(positions, Step(left[nl]), I));
    if (nr) y = std::max(y, StepYOnPositions(positions, Step(right[nr]), I));
    if (y < stem[3]) stem[3] = chord[3] = S(y);
  } else if (end == 2) {
    int y = 32767;
    if (nl) y = std::min(y, StepYOnPositions(positions, Step(left[1]), I));
    if (nr) y = std::min(y, StepYOnPositions(positions, Step(right[1]), I));
    if (y > stem[1]) stem[1] = chord[1] = S(y);
  }
}

namespace {

// Keeps the heads of the list (with their boxes, moved to the front) for which keep(y) holds.
template <class Keep>
void KeepHeads(ChordHeads* h, const short* positions, int I, Keep keep) {
  ChordHeads out;
  ClearChordHeads(&out);
  for (int j = 1; j <= Count(h->list); ++j)
    if (keep(StepYOnPositions(positions, Step(h->list[j]), I))) AppendChordHead(&out, h->list[j], h->boxes[j]);
  CopyHeads(h, out);
}

}  // namespace

namespace {

// No column of the window around (x, y), (Wf + 4) / 8 to each side and 2I up and down, holds 2I black pixels:
// the head there is crossed by no further stem.
bool HeadFreeOfStems(int x, int y, int Wf, int I) {
  const int dx = (Wf + 4) / 8;
  short rc[4];
  if (!SetClippedRect(rc, x - dx, y - 2 * I, x + dx + 1, y + 2 * I)) return true;
  std::vector<short> p(rc[2] - rc[0], 0);
  short mn, mx, mean;
  ColumnProfile(rc, &mn, &mx, &mean, p.data());
  return mx < 2 * I;
}

bool HoldsHeadRow(const short* e, const short* left, const short* right, const short* positions, int I) {
  for (const short* l : {left, right})
    for (int j = 1; j <= Count(l); ++j) {
      const int y = StepYOnPositions(positions, Step(l[j]), I);
      if (e[1] <= y && y < e[3]) return true;
    }
  return false;
}

}  // namespace

namespace {

// Moves a stem's end past the first white run longer than U met in its row profile on the way from that end to its
// middle: ink beyond such a gap is not the stem's.
void RefineStemEnd(short* e, bool top, short* profile) {
  const int U = g_nDpiUnit;
  const int h = e[3] - e[1];
  if (h <= 2 || e[0] >= e[2]) return;
  short rc[4] = {e[0], e[1], e[2], e[3]};
  if (!ClipRectToPageBounds(rc) || rc[1] != e[1] || rc[3] != e[3]) return;
  short mn, mx, mean;
  RowProfile(rc, &mn, &mx, &mean, profile);
  int white = 0;
  for (int j = 0; j < h / 2; ++j) {
    const int row = top ? j : h - 1 - j;
    if (profile[row] == 0) {
      ++white;
      continue;
    }
    if (white > U) {
      if (top)
        e[1] = S(e[1] + row);
      else
        e[3] = S(e[1] + row + 1);
      return;
    }
    white = 0;
  }
}

// Cuts the head lists to the heads of the current stem once a partner sharing them is known. When heads with dot
// marks and heads without them occur, the heads marked like the one farthest from the partner's head-side end stay;
// otherwise the heads whose far edge (half an interline from their middle) lies more than U past the partner's
// head-side end, along the partner, are its own. A cut
// that would leave no head is not made.
void CutHeadsAtPartner(ChordHeads* left, ChordHeads* right, const short* partner, bool partnerLeft,
                       const short* positions, int I) {
  const int U = g_nDpiUnit;
  bool marked = false, unmarked = false;
  int farHead = 0, farY = 0;
  bool haveFar = false;
  for (const ChordHeads* h : {left, right})
    for (int j = 1; j <= Count(h->list); ++j) {
      const int head = h->list[j];
      (head & kHeadDotMask ? marked : unmarked) = true;
      const int y = StepYOnPositions(positions, Step(head), I);
      if (!haveFar || (partnerLeft ? y < farY : y > farY)) farHead = head, farY = y, haveFar = true;
    }
  if (!haveFar) return;
  const int cut = partnerLeft ? partner[1] + U : partner[3] - U;
  auto keep = [&](int head) {
    if (marked && unmarked) return (head & kHeadDotMask) == (farHead & kHeadDotMask);
    const int y = StepYOnPositions(positions, Step(head), I);
    return partnerLeft ? y - I / 2 <= cut : y + I / 2 >= cut;
  };
  ChordHeads kept[2];
  int n = 0;
  for (int side = 0; side < 2; ++side) {
    const ChordHeads* from = side == 0 ? left : right;
    ClearChordHeads(&kept[side]);
    for (int j = 1; j <= Count(from->list); ++j)
      if (keep(from->list[j])) n += AppendChordHead(&kept[side], from->list[j], from->boxes[j]);
  }
  if (n == 0) return;
  CopyHeads(left, kept[0]);
  CopyHeads(right, kept[1]);
}

// The partner search of one side. left: the candidates lie left of the stem and reach below it.
int FindSharedHeadStem(short* list, int I, int Wf, const short* positions, ChordHeads* left, ChordHeads* right,
                       short* profile, bool toLeft) {
  const int cur = list[RL_CURRENT];
  short* s = list + cur;
  const int D = I + (I + 2) / 4;
  const int used = std::min<int>(list[RL_USED], kRectListFill);
  const int step = toLeft ? -kRectEntryShorts : kRectEntryShorts;
  for (int i = cur + step; i >= RL_ENTRIES && i + kRectEntryShorts <= used; i += step) {
    short* e = list + i;
    if (e[1] < 0 || e[3] < 0 || !(e[0] < e[2] && e[1] < e[3])) continue;
    const int apart = toLeft ? s[0] - e[0] : e[0] - s[0];
    if (apart < Wf - Wf / 4) continue;
    // Outward from here no stem can share a head with this one: a head lies between the two.
    if (apart > Wf + Wf / 4) return 0;
    const bool candidate = toLeft ? e[3] >= s[3] + D && e[1] <= s[3] + D : e[1] <= s[1] - D && e[3] >= s[1] - D;
    if (!candidate) continue;
    if (toLeft ? e[1] < s[1] + I || e[3] < s[3] + I : e[3] > s[3] - I || e[1] > s[1] - I) return 0;
    if (!HoldsHeadRow(e, left->list, right->list, positions, I)) continue;
    // The two head-side ends, where the shared head is, from the stems' own rows.
    RefineStemEnd(e, toLeft, profile);
    RefineStemEnd(s, !toLeft, profile);
    int code = i;
    const int own = Count(toLeft ? left->list : right->list), other = Count(toLeft ? right->list : left->list);
    if (own == 1 && other == 0 &&
        HeadFreeOfStems(toLeft ? s[0] - (Wf + 1) / 2 : s[0] + (Wf + 1) / 2, toLeft ? s[3] : s[1], Wf, I))
      code |= toLeft ? kPartnerLeft : kPartnerRight;
    CutHeadsAtPartner(left, right, e, toLeft, positions, I);
    return code;
  }
  return 0;
}

// Hollow heads at the line positions `from` .. `to` on one side of the current stem, the half-note reading of a
// head shared with a partner: 1 when some were found (they then replace the lists).
bool SharedHollowHeads(int side, int from, int to, short* positions, int I, int Wh, ChordHeads* left, ChordHeads* right,
                       const RecogWorkArea* work) {
  const short* stem = work->pStemList + work->pStemList[RL_CURRENT];
  ChordHeads found[2];
  ClearChordHeads(&found[0]);
  ClearChordHeads(&found[1]);
  const short widths[1] = {S(Wh)};
  const int hx = side == 0 ? (stem[0] + stem[2] - Wh) / 2 : (stem[0] + stem[2] + Wh) / 2;
  for (int k = std::max(from, 1); k <= std::min(to, 22); ++k) {
    ChordHeads& h = found[side];
    short box[4] = {S(hx), positions[k], S(hx), positions[k]};
    const int before = HeadCount(h.list);
    const int q =
        TryHeadAtLinePosition(box, positions, h.list, found[1 - side].list, widths, I, stem, k, work, HollowHeadTest);
    if (q && HeadCount(h.list) > before)
      std::memcpy(h.boxes[HeadCount(h.list)], box, sizeof(box));
    else if (HeadCount(h.list) > before)
      h.list[0] = S(before + 1);
  }
  if (HeadCount(found[side].list) == 0) return false;
  // The dots already read stay with the chord.
  const ChordHeads* was = Count(left->list) ? left : right;
  const int dots = Count(was->list) ? was->list[1] & kHeadDotMask : 0;
  for (int j = 1; j <= HeadCount(found[side].list); ++j) found[side].list[j] = S(found[side].list[j] | dots);
  CopyHeads(left, found[0]);
  CopyHeads(right, found[1]);
  return true;
}

}  // namespace

int FindSharedHeadStemLeft(short* list, int I, int Wf, const short* positions, ChordHeads* left, ChordHeads* right,
                           short* profile) {
  return FindSharedHeadStem(list, I, Wf, positions, left, right, profile, true);
}

int FindSharedHeadStemRight(short* list, int I, int Wf, const short* positions, ChordHeads* left, ChordHeads* right,
                            short* profile) {
  return FindSharedHeadStem(list, I, Wf, positions, left, right, profile, false);
}

int CheckNeighbourStemHeads(int I, int Wf, int Wh, short* positions, ChordHeads* left, ChordHeads* right, int* flagSet,
                            const RecogWorkArea* work) {
  short* list = work->pStemList;
  int code = FindSharedHeadStemLeft(list, I, Wf, positions, left, right, work->pProfileBuffer);
  int side = 0;
  if (!code) {
    code = FindSharedHeadStemRight(list, I, Wf, positions, left, right, work->pProfileBuffer);
    side = 1;
  }
  if (code > 0x1000 && *flagSet == kFlagSetFilled) {
    // A head shared by two stems may be a hollow one that the partner's stem fills: its hollow reading is tried
    // around it, at two positions on the left, three on the right.
    const ChordHeads* h = side == 0 ? left : right;
    if (Count(h->list)) {
      const int k = (156 - Step(h->list[1])) / 2;
      if (SharedHollowHeads(side, k - 1, side == 0 ? k : k + 1, positions, I, Wh, left, right, work)) {
        *flagSet = kFlagSetHalf;
        code &= kPartnerIndexMask;
      }
    }
  }
  return code;
}

int ResolveInnerHeads(int* pEnd, int I, const short* positions, short alternative[4], short stem[4],
                      ChordHeads filled[2], ChordHeads hollow[2]) {
  std::memcpy(alternative, stem, 4 * sizeof(short));
  ChordHeads* lists[4] = {&filled[0], &filled[1], &hollow[0], &hollow[1]};
  int total = 0, empty = 0;
  for (ChordHeads* h : lists) {
    total += Count(h->list);
    empty += Count(h->list) == 0;
  }
  if (total < 2 || empty < 2) return 0;
  auto yOf = [&](int head) { return StepYOnPositions(positions, Step(head), I); };
  int cutY = 0;
  bool haveCut = false;
  // One head on each side with the same element: the left one above the cut, the right one below.
  const ChordHeads* leftSide = Count(filled[0].list) ? &filled[0] : &hollow[0];
  const ChordHeads* rightSide = Count(filled[1].list) ? &filled[1] : &hollow[1];
  if (total == 2 && Count(leftSide->list) == 1 && Count(rightSide->list) == 1 &&
      leftSide->list[1] == rightSide->list[1]) {
    // The right head is this stem's (its end taken as the bottom); the part above the head's row is the other.
    cutY = yOf(rightSide->list[1]);
    *pEnd = 2;
    ClearChordHeads(&filled[0]);
    ClearChordHeads(&hollow[0]);
    alternative[3] = S(cutY);
    stem[1] = S(cutY);
    return -1;
  }
  // Filled heads against hollow half-note heads.
  int fTop = 32767, fBottom = -32768, hTop = 32767, hBottom = -32768;
  bool halfHeads = false;
  for (int side = 0; side < 2; ++side) {
    for (int j = 1; j <= Count(filled[side].list); ++j) {
      const int y = yOf(filled[side].list[j]);
      fTop = std::min(fTop, y), fBottom = std::max(fBottom, y);
    }
    for (int j = 1; j <= Count(hollow[side].list); ++j) {
      if (hollow[side].list[j] & kHeadWhole) continue;
      const int y = yOf(hollow[side].list[j]);
      hTop = std::min(hTop, y), hBottom = std::max(hBottom, y);
      halfHeads = true;
    }
  }
  if (fTop <= fBottom && halfHeads) {
    if (hTop > fBottom && hTop - fBottom <= (I + 2) / 4 + I) {
      cutY = (fBottom + hTop) / 2, haveCut = true;
    } else if (fTop > hBottom && fTop - hBottom <= (I + 2) / 4 + I) {
      cutY = (hBottom + fTop) / 2, haveCut = true;
    }
    if (!haveCut) return 0;
  }
  if (!haveCut) {
    // The white run of the stem's rows nearest its middle.
    std::vector<short> rows(std::max(0, stem[3] - stem[1]), 0);
    if (rows.empty()) return 0;
    short mn, mx, mean;
    RowProfile(stem, &mn, &mx, &mean, rows.data());
    const int mid = (stem[1] + stem[3]) >> 1;
    int gapTop = -1, gapBottom = -1, best = 32767;
    for (int y = stem[1]; y < stem[3];) {
      if (rows[y - stem[1]] > 0) {
        ++y;
        continue;
      }
      int e = y;
      while (e < stem[3] && rows[e - stem[1]] == 0) ++e;
      const int m = (y + e) >> 1;
      if (std::abs(m - mid) < best) best = std::abs(m - mid), gapTop = y, gapBottom = e;
      y = e;
    }
    if (gapTop < 0) return 0;
    const int gapMid = (gapTop + gapBottom) >> 1;
    int above = 0, below = 0;
    for (ChordHeads* h : lists)
      for (int j = 1; j <= Count(h->list); ++j) (yOf(h->list[j]) < gapMid ? above : below)++;
    if (!above || !below) return 0;
    cutY = gapMid;
  }
  if (*pEnd == 0 || *pEnd == 1) {
    for (ChordHeads* h : lists) KeepHeads(h, positions, I, [&](int y) { return y < cutY; });
    alternative[1] = S(cutY);
    stem[3] = S(cutY);
  } else {
    for (ChordHeads* h : lists) KeepHeads(h, positions, I, [&](int y) { return y >= cutY; });
    alternative[3] = S(cutY);
    stem[1] = S(cutY);
  }
  return -1;
}

int RecognizeStemChord(StemCallState* state, short band[kBandShorts], short* positions, WORD* headSize,
                       RecogWorkArea* work, StaveGeomRefs* refs) {
  short* list = work->pStemList;
  const int cur = list[RL_CURRENT];
  if (cur < RL_ENTRIES || cur + kRectEntryShorts > list[RL_USED] || !refs || !refs->pCurrent) return 0;
  const StaveGeom* geom = refs->pCurrent;
  const int I = (*geom)[SG_INTERLINE], U = g_nDpiUnit;
  ScoreRoot* score = GetCurrentScoreRoot(GetCurrentScore());
  short* stem = list + cur;
  short saved[4];
  std::memcpy(saved, stem, sizeof(saved));
  int Wf = *headSize & 0xff, Wh = (*headSize >> 8) & 0xff;
  const int x = (stem[0] + stem[2]) >> 1;
  int end = state->end;
  // A partner's stem comes with its end imposed and no place under a band. The head it shares may be a hollow one,
  // which the filled-head test alone would never find: the other voice's half note would be lost.
  const bool partnerCall = state->imposed && !state->place;

  ChordHeads filled[2], hollow[2];  // [0] left of the stem, [1] right
  int beamByte = 0;
  short beams[4];
  int topMid = 32767, bottomMid = -32768;
  for (int restart = 0;; ++restart) {
    if (stem[3] - stem[1] < I) return 0;
    if (end == 0 && HasCoveringStemLeft(list, I, Wf)) return 0;
    for (ChordHeads* h : {&filled[0], &filled[1], &hollow[0], &hollow[1]}) ClearChordHeads(h);

    // The positions along the stem.
    int first = 2;
    while (first < 23 && positions[first] <= stem[1] - (U + 1) / 2) ++first;
    --first;
    int last = first;
    while (last < 23 && positions[last] - stem[3] <= I - I / 2) ++last;
    --last;

    // Beams at the end the walk gave.
    beamByte = 0;
    std::memcpy(beams, stem, sizeof(beams));
    if (!state->place && !state->imposed) end = 0;
    if (end && (state->place || state->imposed)) {
      short rc[4] = {stem[0], stem[1], stem[2], stem[3]};
      if (band[BB_RX] > band[2]) {
        if (end == 1)
          rc[1] = S(std::min<int>(rc[1], BandEdgeAt(band, x, false)));
        else
          rc[3] = S(std::max<int>(rc[3], BandEdgeAt(band, x, true)));
      }
      short rr[4], rl[4];
      std::memcpy(rr, rc, sizeof(rc));
      std::memcpy(rl, rc, sizeof(rc));
      int slope = 0;
      if (band[BB_RX] > band[2]) {
        const int rise = band[BB_RTOP] + band[BB_RBOTTOM] - band[BB_LTOP] - band[BB_LBOTTOM];
        slope = rise * 512 / (band[BB_RX] - band[BB_LX]);
      }
      int r = CountBeamsAtStemEnd(1, end, rr, positions, work->pProfileBuffer, geom, slope);
      int l = CountBeamsAtStemEnd(0, end, rl, positions, work->pProfileBuffer, geom, slope);
      if (end == 1 && r && l) {
        if (rl[1] - rr[3] > (I + 1) / 2)
          l = 0;
        else if (rr[3] - rl[3] > (I + 1) / 2 && l >= r)
          r = 0;
      }
      beamByte = r + 16 * l;
      if (beamByte) {
        const short* from = r ? rr : rl;
        beams[1] = S(r && l ? std::min(rr[1], rl[1]) : from[1]);
        beams[3] = S(r && l ? std::max(rr[3], rl[3]) : from[3]);
        if (!state->place) {
          const int bl = stem[0] - (l ? I : 0), br = stem[2] + (r ? I : 0);
          const short nb[kBandShorts] = {S(bl), beams[1], S(bl), beams[3], S(br), beams[1], S(br), beams[3]};
          std::memcpy(band, nb, sizeof(nb));
        } else if (end == 1) {
          band[BB_LBOTTOM] = S(std::max<int>(band[BB_LBOTTOM], beams[3]));
          band[BB_RBOTTOM] = S(std::max<int>(band[BB_RBOTTOM], beams[3]));
        } else {
          band[BB_LTOP] = S(std::min<int>(band[BB_LTOP], beams[1]));
          band[BB_RTOP] = S(std::min<int>(band[BB_RTOP], beams[1]));
        }
        if (end == 1) {
          int k = first;
          while (k <= last && !(positions[k] > beams[3] - (I - I / 4))) ++k;
          first = std::max(first, k + 1);
        } else {
          int k = last;
          while (k >= first && !(positions[k] - beams[1] <= I - I / 2)) --k;
          last = std::min(last, k - 1);
        }
      }
    }
    // The ledger range the stem reaches.
    first = std::max<int>(first, positions[0] - 1);
    last = std::min<int>(last, positions[24] + 1);
    if (end == 1 && last > kBottomLineIndex) last = positions[24] + 1;
    if (end == 2 && first < kTopLineIndex) first = positions[0] - 1;
    first = std::max(first, 1);
    last = std::min(last, 22);

    // Heads at every position, both sides.
    topMid = 32767, bottomMid = -32768;
    auto adapt = [&](int* w, int found) {
      if (I - found < I / 4 && (I - found < I / 8 || *w - found < *w / 4)) *w = (*w + 1 + found) / 2;
    };
    for (int k = first; k <= last; ++k) {
      for (int side = 0; side < 2; ++side) {
        ChordHeads& h = filled[side];
        const int cx = side == 0 ? stem[0] - Wf / 2 : stem[2] + Wf / 2;
        short box[4] = {S(cx), positions[k], S(cx), positions[k]};
        const short widths[1] = {S(Wf)};
        const int before = HeadCount(h.list);
        const int r = TryHeadAtLinePosition(box, positions, h.list, filled[1 - side].list, widths, I, stem, k, work,
                                            FilledHeadTest);
        if (r && HeadCount(h.list) > before) {
          std::memcpy(h.boxes[HeadCount(h.list)], box, sizeof(box));
          adapt(&Wf, r & 0xff);
          topMid = std::min(topMid, (box[1] + box[3]) >> 1);
          bottomMid = std::max(bottomMid, (box[1] + box[3]) >> 1);
        } else if (HeadCount(h.list) > before) {
          h.list[0] = S(before + 1);
        }
        if (end != 0 && !partnerCall) continue;
        ChordHeads& o = hollow[side];
        const int hx = side == 0 ? (stem[0] + stem[2] - Wh) / 2 : (stem[0] + stem[2] + Wh) / 2;
        short hbox[4] = {S(hx), positions[k], S(hx), positions[k]};
        const short hw[1] = {S(Wh)};
        const int hb = HeadCount(o.list);
        const int q =
            TryHeadAtLinePosition(hbox, positions, o.list, hollow[1 - side].list, hw, I, stem, k, work, HollowHeadTest);
        if (q && HeadCount(o.list) > hb) {
          const int n = HeadCount(o.list);
          std::memcpy(o.boxes[n], hbox, sizeof(hbox));
          adapt(&Wh, (q >> 8) ? (q >> 8) : (q & 0xff));
          if (q > 128) o.list[n] = S(o.list[n] | kHeadWhole);
          topMid = std::min(topMid, (hbox[1] + hbox[3]) >> 1);
          bottomMid = std::max(bottomMid, (hbox[1] + hbox[3]) >> 1);
        }
      }
    }
    const int found =
        HeadCount(filled[0].list) + HeadCount(filled[1].list) + HeadCount(hollow[0].list) + HeadCount(hollow[1].list);
    // One restart with the stem lengthened when a head sits just inside one of its ends.
    if (found && restart == 0) {
      const int dTop = topMid - stem[1], dBottom = stem[3] - bottomMid;
      if ((dTop > I / 2 && dTop < 2 * I) || (dBottom > I / 2 && dBottom < 2 * I)) {
        short longer[4];
        std::memcpy(longer, stem, sizeof(longer));
        ExtendStemAlongColumn(end, longer, I, work);
        if (!EqualRects(longer, stem)) {
          std::memcpy(stem, longer, sizeof(longer));
          RestoreSetAsideStems(list, I, x, nullptr, nullptr, 0);
          continue;
        }
      }
    }
    break;
  }

  // Heads well inside both ends: the stem may carry two chords, cut between them.
  short alternative[4] = {stem[0], stem[1], stem[2], stem[3]};
  bool cut = false;
  if (topMid - stem[1] > I && stem[3] - bottomMid > I)
    cut = ResolveInnerHeads(&end, I, positions, alternative, stem, filled, hollow) == -1;

  // Filled or hollow; the flag set names the reading taken.
  int flagSet = kFlagSetFilled;
  if (!cut && (end == 0 || partnerCall) &&
      PreferHollowHeads(filled[0].list, filled[1].list, hollow[0].list, hollow[1].list) == 1) {
    flagSet = 0;
    for (const ChordHeads& h : hollow)
      for (int j = 1; j <= Count(h.list); ++j) flagSet |= h.list[j] & kHeadWhole ? kFlagSetWhole : kFlagSetHalf;
  }
  ChordHeads left, right;
  CopyHeads(&left, flagSet != kFlagSetFilled ? hollow[0] : filled[0]);
  CopyHeads(&right, flagSet != kFlagSetFilled ? hollow[1] : filled[1]);
  // The adapted width of the reading taken goes back into the widths word.
  if (flagSet != kFlagSetFilled)
    *headSize = static_cast<WORD>((*headSize & 0x00ff) | (Wh & 0xff) << 8);
  else
    *headSize = static_cast<WORD>((*headSize & 0xff00) | (Wf & 0xff));
  const int W = flagSet != kFlagSetFilled ? Wh : Wf;
  if (HeadCount(left.list) + HeadCount(right.list) == 0) {
    if (cut && !EqualRects(alternative, stem)) {
      std::memcpy(stem, alternative, sizeof(alternative));
      return -1;
    }
    return 0;
  }

  // Dots; the head-side end at the outermost head.
  ChordDots(positions, left.list, right.list, W, work);
  short chord[4] = {stem[0], stem[1], stem[2], stem[3]};
  if (end) ClampStemEndToHeads(left.list, right.list, positions, end, I, stem, chord);
  // A neighbour stem sharing the heads (a second voice on the same head) is reported to the walk; it may cut the
  // head lists to this stem's heads, or read the shared head as a hollow one.
  int partner = 0;
  if (!cut) partner = CheckNeighbourStemHeads(I, Wf, Wh, positions, &left, &right, &flagSet, work);
  const bool useHollow = flagSet != kFlagSetFilled;
  const int nl = HeadCount(left.list), nr = HeadCount(right.list);

  // An unknown end from where the heads sit; flags at the free end.
  if (!cut) std::memcpy(alternative, stem, sizeof(alternative));
  auto yOf = [&](int head) { return StepYOnPositions(positions, Step(head), I); };
  int flagCount = 0;
  if (!beamByte) {
    if (end == 0) {
      int topY = 32767, bottomY = -32768;
      if (nl) topY = std::min(topY, yOf(left.list[1])), bottomY = std::max(bottomY, yOf(left.list[nl]));
      if (nr) topY = std::min(topY, yOf(right.list[1])), bottomY = std::max(bottomY, yOf(right.list[nr]));
      const int dTop = topY - stem[1], dBottom = stem[3] - bottomY;
      if (dTop < I && dBottom < I && std::abs(dTop - dBottom) < I && stem[3] - stem[1] < 3 * I) return 0;
      if (std::abs(dTop - dBottom) < I / 4) {
        if (!nl)
          end = 2;
        else if (!nr)
          end = 1;
        else
          end = static_cast<unsigned short>(right.list[nr]) <= static_cast<unsigned short>(left.list[nl]) ? 2 : 1;
      } else {
        end = (topY + bottomY) / 2 <= (stem[1] + stem[3]) / 2 ? 2 : 1;
      }
    }
    if (!useHollow) {
      short meanEnd = 0;
      flagCount = TraceBeamEdge(&meanEnd, list, 0, Wf, end == 1 ? kStemEndTop : kStemEndBottom, work->pProfileBuffer);
      if (flagCount) chord[2] = S(std::max<int>(chord[2], meanEnd + U));
    }
  } else if (band[BB_RX] > band[2]) {
    if (end == 1)
      chord[1] = S(BandEdgeAt(band, x, false));
    else
      chord[3] = S(BandEdgeAt(band, x, true));
  }
  if (end == 1)
    chord[3] = S(std::max(nl ? yOf(left.list[nl]) : -32768, nr ? yOf(right.list[nr]) : -32768) + (I + 1) / 2);
  else
    chord[1] = S(std::min(nl ? yOf(left.list[1]) : 32767, nr ? yOf(right.list[1]) : 32767) - (I + 1) / 2);
  // The head sides reach as far as the heads themselves: a head overlaps its stem, so the stem's edge and a whole
  // head width beyond it would cover a stem's width of the neighbouring chord's space (a second's lower head set
  // close to the previous note).
  auto headsReach = [](const ChordHeads& h, bool leftSide, int edge) {
    for (int j = 1; j <= Count(h.list); ++j)
      edge = leftSide ? std::min<int>(edge, h.boxes[j][0]) : std::max<int>(edge, h.boxes[j][2]);
    return edge;
  };
  if (nl) chord[0] = S(headsReach(left, true, chord[0]));
  if (nr) chord[2] = S(headsReach(right, false, chord[2]));

  // Accidentals before the heads: the head's box becomes the accidental's.
  for (ChordHeads* h : {&left, &right})
    for (int j = 1; j <= Count(h->list); ++j) {
      short acc[4];
      std::memcpy(acc, h->boxes[j], sizeof(acc));
      short head = h->list[j];
      if (AccidentalScan(acc, &head, work, geom)) {
        h->list[j] = head;
        std::memcpy(h->boxes[j], acc, sizeof(acc));
      }
    }

  // A single head whose set-aside strokes lie too far left to be its accidental: they are put back and the head
  // loses its accidental.
  if (left.list[0] + right.list[0] < 4) {
    const bool onLeft = HeadCount(left.list) == 1;
    const int headX = onLeft ? stem[0] - Wf : stem[0];
    for (int i = cur - kRectEntryShorts; i >= RL_ENTRIES && stem[0] - list[i] <= 8 * I; i -= kRectEntryShorts) {
      const short* e = list + i;
      const bool aside = e[1] < 0 || e[3] < 0;
      if (!aside && e[3] - e[1] > 2 * I && stem[0] - e[0] > Wf + (Wf + 2) / 4) break;
      if (!aside || headX - e[0] <= 2 * I + I / 2 + I / 4) continue;
      for (int k = cur - kRectEntryShorts; k >= RL_ENTRIES && stem[0] - list[k] <= 8 * I; k -= kRectEntryShorts) {
        short* a = list + k;
        if (a[1] >= 0 && a[3] >= 0) continue;
        a[1] = S(-a[1]), a[3] = S(-a[3]), a[2] = S(a[0] + (a[2] & 0xff));
      }
      ChordHeads& h = onLeft ? left : right;
      h.list[1] = S(h.list[1] & 0x7ff);
      const int x0 = onLeft ? stem[0] - Wf : stem[2];
      const short part[4] = {S(x0), chord[1], S(x0 + Wf), chord[3]};
      std::memcpy(h.boxes[1], part, sizeof(part));
      std::memcpy(chord, part, sizeof(part));
      break;
    }
  }

  // What lies just beyond the chord's ends (a head or a short bar the stem runs into) belongs to the chord's box,
  // so that no later search takes it for a symbol of its own.
  short headEnd[4], barEnd[4], blob[4], bar[4];
  std::memcpy(headEnd, chord, sizeof(headEnd));
  std::memcpy(barEnd, chord, sizeof(barEnd));
  const int beyond = FindHeadAtStemEnd(headEnd, I, work, blob) | FindBarAtStemEnd(barEnd, I, Wf, work, bar);

  // Insertion: filled heads as one chord; hollow heads as a half-note chord and a whole-note chord.
  ChordHeads inserted[2];
  CopyHeads(&inserted[0], left);
  CopyHeads(&inserted[1], right);
  const int beamCode = (beamByte << 8) | flagCount;
  int done = 0;
  short stemRect[4];
  if (!useHollow) {
    std::memcpy(stemRect, chord, sizeof(stemRect));
    done = AddBeamedChord(score, x, end, beamCode, band, Wf, 4, positions, stemRect, &left, &right, work->pHeadBoxList,
                          geom);
  } else {
    ChordHeads half[2], whole[2];
    for (int side = 0; side < 2; ++side) {
      ClearChordHeads(&half[side]);
      ClearChordHeads(&whole[side]);
      const ChordHeads& from = side == 0 ? left : right;
      for (int j = 1; j <= Count(from.list); ++j) {
        if (from.list[j] & kHeadWhole)
          AppendChordHead(&whole[side], from.list[j] & ~kHeadWhole, from.boxes[j]);
        else
          AppendChordHead(&half[side], from.list[j], from.boxes[j]);
      }
    }
    if (HeadCount(half[0].list) + HeadCount(half[1].list)) {
      std::memcpy(stemRect, chord, sizeof(stemRect));
      done |= AddBeamedChord(score, x, end, beamCode, band, Wh, 3, positions, stemRect, &half[0], &half[1],
                             work->pHeadBoxList, geom);
    }
    if (HeadCount(whole[0].list) + HeadCount(whole[1].list)) {
      short r2[4];
      std::memcpy(r2, chord, sizeof(r2));
      const int w =
          AddBeamedChord(score, x, 0, 0, band, Wh, 2, positions, r2, &whole[0], &whole[1], work->pHeadBoxList, geom);
      if (w && done) {
        stemRect[0] = std::min(stemRect[0], r2[0]), stemRect[1] = std::min(stemRect[1], r2[1]);
        stemRect[2] = std::max(stemRect[2], r2[2]), stemRect[3] = std::max(stemRect[3], r2[3]);
      } else if (w) {
        std::memcpy(stemRect, r2, sizeof(stemRect));
      }
      done |= w;
    }
  }
  RestoreSetAsideStems(list, I, x, inserted[0].list, inserted[1].list, done);
  if (!done) return 0;

  // The accidentals' boxes and the chord's box keep later stems and heads off them.
  for (const ChordHeads& h : inserted)
    for (int j = 1; j <= Count(h.list); ++j) {
      if (!(h.list[j] & 0xA800)) continue;
      short b[4];
      std::memcpy(b, h.boxes[j], sizeof(b));
      b[2] = S(std::max(b[2], chord[0]));
      b[0] = S(b[0] - (U + 1) / 2);
      AddRectSorted(b, work->pRecognizedBoxList);
    }
  // An up stem's flags: the part of the chord right of the stem gets a box of its own.
  if (!useHollow && end == 1) {
    if (chord[2] - x < Wf / 2 && flagCount) chord[2] = S(chord[2] + Wf);
    if (chord[2] - x > Wf / 2) {
      const short flagBox[4] = {chord[0], S(chord[1] + U), chord[2], S(chord[3] - U - (flagCount ? I : 0))};
      AddRectSorted(flagBox, work->pRecognizedBoxList);
      chord[2] = S((chord[0] + chord[2]) / 2);
    }
  }
  short box[4] = {S(chord[0] - U), chord[1], chord[2], chord[3]};
  if ((beyond & 0xC0) == 0xC0)
    box[3] = headEnd[3];
  else if (beyond & 0x80)
    box[1] = headEnd[1];
  if ((beyond & 0x30) == 0x30)
    box[3] = std::max(box[3], barEnd[3]);
  else if (beyond & 0x20)
    box[1] = std::min(box[1], barEnd[1]);
  AddRectSorted(box, work->pRecognizedBoxList);

  // A cut stem keeps its other part in the entry, to be recognized again.
  if (cut) {
    std::memcpy(stem, alternative, sizeof(alternative));
    return -1;
  }
  // What is left of a long stem beyond its heads stays in the entry for a second chord.
  if (partner > 3) {
    std::memcpy(stem, alternative, sizeof(alternative));
    return partner;
  }
  if (end == 1 && saved[3] - stem[3] > 2 * I) {
    const short rest[4] = {saved[0], S(stem[3] + (I + 1) / 2), saved[2], saved[3]};
    std::memcpy(stem, rest, sizeof(rest));
    return 0;
  }
  if (end == 2 && stem[1] - saved[1] > 2 * I) {
    const short rest[4] = {saved[0], saved[1], saved[2], S(stem[1] - (I + 1) / 2)};
    std::memcpy(stem, rest, sizeof(rest));
    return 0;
  }
  std::memcpy(stem, alternative, sizeof(alternative));
  return partner > 3 ? partner : 1;
}
