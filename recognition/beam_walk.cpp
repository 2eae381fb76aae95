#include "recognition/beam_walk.h"

#include <algorithm>
#include <cstring>

#include "pageinput/page_state.h"
#include "recognition/ledger_lines.h"
#include "recognition/rect_list.h"

namespace {

short S(int v) { return static_cast<short>(v); }

StemChordFn g_recognize = nullptr;
int Recognize(StemCallState* st, short band[kBandShorts], short* positions, WORD* hs, RecogWorkArea* work,
              StaveGeomRefs* refs) {
  return (g_recognize ? g_recognize : RecognizeStemChord)(st, band, positions, hs, work, refs);
}

bool IsSetAside(const short* e) { return e[1] < 0 || e[3] < 0; }
bool IsEmpty(const short* e) { return !IsSetAside(e) && !(e[0] < e[2] && e[1] < e[3]); }

int Interline(const StaveGeomRefs* refs) { return (*refs->pCurrent)[SG_INTERLINE]; }

// The stem's place under the band: 1 at its left end, 0x10 at its right end, 0x11 between.
short BandPlace(const short* stem, const short band[kBandShorts], int I) {
  if (std::abs(stem[0] - band[BB_LX]) <= I / 2) return 1;
  if (std::abs(stem[2] - band[BB_RX]) <= I / 2) return 0x10;
  return 0x11;
}

// The walk's filter: inside the region, clear of the recognized and marked boxes, accepted by the ledger test.
bool Acceptable(const short* e, const short region[4], int I, StaveGeomRefs* refs, RecogWorkArea* work,
                short* positions) {
  if (e[0] < region[0] || e[0] > region[2]) return false;
  if (!StemClearOfBoxes(e, work->pRecognizedBoxList, I) || !StemClearOfBoxes(e, work->pMarkBoxList, I)) return false;
  short copy[4] = {e[0], e[1], e[2], e[3]};
  return CheckLedgerLines(refs, copy, work->pProfileBuffer, positions) != 0;
}

// Lengthens the head end of the current entry by I (bottom for end 1, top for end 2).
void LengthenHeadEnd(short* e, int end, int I) {
  if (end == 1)
    e[3] = S(std::min(PageHeight(), e[3] + I));
  else
    e[1] = S(std::max(0, e[1] - I));
}

}  // namespace

void SetStemChordRecognizer(StemChordFn fn) { g_recognize = fn; }

int StemClearOfBoxes(const short stem[4], const short* list, int I) {
  const int used = std::min<int>(list[RL_USED], kRectListFill), d = (I + 2) / 4;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= used && list[i] <= stem[2]; i += kRectEntryShorts) {
    const short* e = list + i;
    const int l = e[0] + d, t = e[1] + d, r = e[2] - d, b = e[3] - d;
    if (l < r && t < b && l < stem[2] && stem[0] < r && t < stem[3] && stem[1] < b) return 0;
  }
  return 1;
}

int RecognizePartnerStem(int code, WORD* headSize, short* positions, StaveGeomRefs* refs, RecogWorkArea* work) {
  short* list = work->pStemList;
  const int index = code & kPartnerIndexMask;
  int end;
  if (code & kPartnerLeft)
    end = 2;
  else if (code & kPartnerRight)
    end = 1;
  else
    return 0;
  if (index < RL_ENTRIES || index + kRectEntryShorts > list[RL_USED]) return 0;
  const int I = Interline(refs);
  list[RL_CURRENT] = S(index);
  StemCallState st{S(end), 1, 0};
  short band[kBandShorts] = {};
  int r = Recognize(&st, band, positions, headSize, work, refs);
  if (r == 0) {
    // The chord box inserted last may hold the partner's head end: shorten it there and try once more.
    short* boxes = work->pRecognizedBoxList;
    const int last = boxes[RL_FIRST];
    const bool haveBox = last >= RL_ENTRIES && last + kRectEntryShorts <= boxes[RL_USED];
    short savedBox[4] = {};
    if (haveBox) {
      std::memcpy(savedBox, boxes + last, sizeof(savedBox));
      if (end == 2)
        boxes[last + 3] = S(boxes[last + 3] - I);
      else
        boxes[last + 1] = S(boxes[last + 1] + I);
    }
    list[RL_CURRENT] = S(index);
    st = {S(end), 1, 0};
    std::memset(band, 0, sizeof(band));
    r = Recognize(&st, band, positions, headSize, work, refs);
    if (r == 0) {
      if (haveBox) std::memcpy(boxes + last, savedBox, sizeof(savedBox));
      return 0;
    }
  }
  if (r < 0) return 0;
  list[RL_CURRENT] = S(index);
  RemoveRect(list);
  return 1;
}

int TryStemUnderBand(StemCallState* state, short* positions, WORD* headSize, short band[kBandShorts],
                     RecogWorkArea* work, StaveGeomRefs* refs) {
  short* list = work->pStemList;
  const int I = Interline(refs);
  short* e = list + list[RL_CURRENT];
  if (!StemClearOfBoxes(e, work->pRecognizedBoxList, I) || !StemClearOfBoxes(e, work->pMarkBoxList, I)) return 0;
  short copy[4] = {e[0], e[1], e[2], e[3]};
  if (!CheckLedgerLines(refs, copy, work->pProfileBuffer, positions)) return 0;
  if (!StemMeetsBand(e, band, I)) return 0;
  state->place = BandPlace(e, band, I);
  const int at = list[RL_CURRENT];
  int r = Recognize(state, band, positions, headSize, work, refs);
  if (r == 0) {
    short saved[4];
    std::memcpy(saved, list + at, sizeof(saved));
    LengthenHeadEnd(list + at, state->end, I);
    list[RL_CURRENT] = S(at);
    r = Recognize(state, band, positions, headSize, work, refs);
    if (r == 0) {
      std::memcpy(list + at, saved, sizeof(saved));
      return 0;
    }
  }
  if (r > 0) {
    list[RL_CURRENT] = S(at);
    RemoveRect(list);
    if (r & kPartnerRight) r -= kRectEntryShorts;
  }
  return r;
}

int RecognizeBeamGroup(const short region[4], short band[kBandShorts], int end, int* pIndex, WORD* headSize,
                       short* positions, StaveGeomRefs* refs, RecogWorkArea* work) {
  (void)region;
  short* list = work->pStemList;
  const int I = Interline(refs);
  int i = *pIndex;
  list[RL_CURRENT] = S(i);
  // The end FindStemEnd gave stays imposed.
  StemCallState st{S(end), 1, BandPlace(list + i, band, I)};
  int first = Recognize(&st, band, positions, headSize, work, refs);
  if (first == 0) {
    short saved[4];
    std::memcpy(saved, list + i, sizeof(saved));
    st = {S(end), 0, BandPlace(list + i, band, I)};
    LengthenHeadEnd(list + i, end, I);
    list[RL_CURRENT] = S(i);
    first = Recognize(&st, band, positions, headSize, work, refs);
    if (first == 0) {
      std::memcpy(list + i, saved, sizeof(saved));
      return 0;
    }
  }
  if (first > 0 && (first & kPartnerIndexMask) > 3) {
    if (RecognizePartnerStem(first, headSize, positions, refs, work)) {
      // A left partner's removal moves the group's stem down by one entry; a right partner's lies after it.
      if (first & kPartnerLeft) i -= kRectEntryShorts;
      if (!(first & kPartnerLeft)) {
        const int p = first & kPartnerIndexMask;
        if (p >= RL_ENTRIES && p + kRectEntryShorts <= list[RL_USED]) {
          list[RL_CURRENT] = S(p);
          StemCallState ps{2, 1, 0};
          if (Recognize(&ps, band, positions, headSize, work, refs) > 0) {
            list[RL_CURRENT] = S(p);
            RemoveRect(list);
          }
        }
      }
    }
  }
  const short box[4] = {band[BB_LX], std::min(band[BB_LTOP], band[BB_RTOP]), band[BB_RX],
                        std::max(band[BB_LBOTTOM], band[BB_RBOTTOM])};
  AddRectSorted(box, work->pBeamBoxList);

  // Rightward, then leftward, along the band.
  for (int k = i + kRectEntryShorts; k + kRectEntryShorts <= list[RL_USED] && list[k] <= band[BB_RX] + 2 * I;) {
    if (IsEmpty(list + k) || IsSetAside(list + k)) {
      k += kRectEntryShorts;
      continue;
    }
    list[RL_CURRENT] = S(k);
    StemCallState ts{S(end), 1, 0};
    const int r = TryStemUnderBand(&ts, positions, headSize, band, work, refs);
    if (r > 0) {
      // The entry was removed: the next one now stands at k.
      if ((r & kPartnerIndexMask) > 3 && RecognizePartnerStem(r, headSize, positions, refs, work) && (r & kPartnerLeft))
        k -= kRectEntryShorts;
    } else {
      k += kRectEntryShorts;
    }
  }
  for (int k = i - kRectEntryShorts; k >= RL_ENTRIES && list[k] >= band[BB_LX] - 2 * I; k -= kRectEntryShorts) {
    if (IsEmpty(list + k) || IsSetAside(list + k)) continue;
    list[RL_CURRENT] = S(k);
    StemCallState ts{S(end), 1, 0};
    const int r = TryStemUnderBand(&ts, positions, headSize, band, work, refs);
    if (r > 0) {
      i -= kRectEntryShorts;
      if ((r & kPartnerIndexMask) > 3 && RecognizePartnerStem(r, headSize, positions, refs, work) &&
          (r & kPartnerLeft)) {
        i -= kRectEntryShorts;
        k -= kRectEntryShorts;
      }
    }
  }
  // The group's own stem leaves the list once its chord is in (or its rest stays for a later pass when cut).
  if (first != 0 && i >= RL_ENTRIES && i + kRectEntryShorts <= list[RL_USED]) {
    list[RL_CURRENT] = S(i);
    RemoveRect(list);
  }
  *pIndex = i;
  return 1;
}

int RecognizeBeams(const short region[4], WORD* headSize, StaveGeomRefs* refs, RecogWorkArea* work) {
  if (!refs || !refs->pCurrent || !work || !work->pStemList) return 1;
  short* list = work->pStemList;
  const int I = Interline(refs), U = g_nDpiUnit;
  short positions[kLinePositions];
  // Pass 1: beam ends, from the last entry to the first, at most as many visits as the list has shorts.
  int budget = list[RL_USED];
  for (int i = list[RL_USED] - kRectEntryShorts; i >= RL_ENTRIES && budget-- > 0; i -= kRectEntryShorts) {
    if (i + kRectEntryShorts > list[RL_USED]) continue;
    short* e = list + i;
    if (IsEmpty(e)) {
      list[RL_CURRENT] = S(i);
      RemoveRect(list);
      continue;
    }
    if (IsSetAside(e) || !Acceptable(e, region, I, refs, work, positions)) continue;
    list[RL_CURRENT] = S(i);
    short band[kBandShorts] = {};
    const int end = FindStemEnd(band, list, work->pProfileBuffer, refs->pCurrent);
    if (end) RecognizeBeamGroup(region, band, end, &i, headSize, positions, refs, work);
  }
  // Pass 2: every other stem on its own; the same bound on the visits, so an entry that keeps being cut ends.
  budget = list[RL_USED];
  for (int i = list[RL_USED] - kRectEntryShorts; i >= RL_ENTRIES && budget-- > 0;) {
    if (i + kRectEntryShorts > list[RL_USED]) {
      i -= kRectEntryShorts;
      continue;
    }
    short* e = list + i;
    if (IsEmpty(e) || IsSetAside(e) || !Acceptable(e, region, I, refs, work, positions)) {
      i -= kRectEntryShorts;
      continue;
    }
    list[RL_CURRENT] = S(i);
    if (HasCoveringStemLeft(list, I, *headSize & 0xff)) {
      i -= kRectEntryShorts;
      continue;
    }
    StemCallState st{0, 0, 0};
    short band[kBandShorts] = {};
    int r = Recognize(&st, band, positions, headSize, work, refs);
    if (r == -1) {
      short before[4];
      std::memcpy(before, list + i, sizeof(before));
      e = list + i;
      // An end is not lengthened into a recognized chord (the other voice's, whose stem stood in this column): the
      // walk's filter would refuse the entry from then on, and its own chord would be lost.
      e[1] = S(std::max(0, e[1] - I));
      if (!StemClearOfBoxes(e, work->pRecognizedBoxList, I)) e[1] = before[1];
      e[3] = S(std::min(PageHeight(), e[3] + I));
      if (!StemClearOfBoxes(e, work->pRecognizedBoxList, I)) e[3] = before[3];
      if (e[2] - e[0] < U) {
        list[RL_CURRENT] = S(i);
        st = {0, 0, 0};
        std::memset(band, 0, sizeof(band));
        r = Recognize(&st, band, positions, headSize, work, refs);
        if (r == 0) {
          std::memcpy(list + i, before, sizeof(before));
          i -= kRectEntryShorts;
          continue;
        }
      }
      if (r == -1) continue;  // the entry holds the stem's other part: visited again
    }
    if (r > 0) {
      if ((r & kPartnerIndexMask) > 3) {
        list[i + 1] = S(-list[i + 1]);
        list[i + 3] = S(-list[i + 3]);
        if (RecognizePartnerStem(r, headSize, positions, refs, work) && (r & kPartnerLeft)) i -= kRectEntryShorts;
        list[i + 1] = S(-list[i + 1]);
        list[i + 3] = S(-list[i + 3]);
      }
      list[RL_CURRENT] = S(i);
      RemoveRect(list);
    }
    i -= kRectEntryShorts;
  }
  return 1;
}
