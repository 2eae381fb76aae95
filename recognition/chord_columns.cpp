/*
 * Measures the horizontal room of a chord column, and puts back or drops strokes set aside in the
 * stem list. The measuring reads the stem groups into a local vector first, then joins their
 * boxes, applies the first directed stem's head room and finally the head offsets. Both extents
 * are read before they are written, so the caller must initialize them. The restoring works in
 * place and keeps entry indexes unchanged.
 */
#include "recognition/chord_columns.h"

#include <algorithm>
#include <vector>

#include "recognition/recog_context.h"
#include "score/note_entry.h"
#include "score/score_layout.h"

namespace {

short S(int v) { return static_cast<short>(v); }

// Joins {l, t, r, b} into the extent; an empty extent takes it.
void Join(short e[4], int l, int t, int r, int b) {
  // Without this case a zeroed extent would pull the left and top minimum to 0.
  if (e[0] >= e[2] || e[1] >= e[3]) {
    e[0] = S(l), e[1] = S(t), e[2] = S(r), e[3] = S(b);
    return;
  }
  e[0] = S(std::min<int>(e[0], l));
  e[1] = S(std::min<int>(e[1], t));
  e[2] = S(std::max<int>(e[2], r));
  e[3] = S(std::max<int>(e[3], b));
}

// Either sign is enough: a top of 0 stays 0 when negated, so only the bottom then shows the mark.
bool IsSetAside(const short* e) { return e[1] < 0 || e[3] < 0; }

bool HoldsStep(const short* heads, int step) {
  if (!heads) return false;
  // Heads start at element 1 with the step in the low byte; the cap bounds the scan whatever the
  // count says.
  const int n = std::min(HeadCount(heads), kMaxHeads);
  for (int j = 1; j <= n; ++j)
    if ((heads[j] & 0xff) == step) return true;
  return false;
}

}  // namespace

short ChordColumnExtent(ScoreRoot* score, int row, short extent[4], short stemExtent[4], int x, int W) {
  const CShortRect* stave = GetStaveRect(score, row);
  if (!stave) return 0;
  const int sx = stave->left, sy = stave->top;
  // The stem groups once, in order: their page boxes, stem flags and notes' head offsets.
  struct Group {
    int l, t, r, b, half, flags;
    std::vector<int> offsets;  // +13 of the notes whose +12 is set
  };
  std::vector<Group> groups;
  for (DWORD k = StaveSelectStemGroup(score, row, 0); k != 0xffff; k = StaveSelectStemGroup(score, row, 1)) {
    const BYTE* stem = GetCurrentRecord(score, row);
    if (!stem) break;
    Group g{RdS(stem, rec::kBox) + sx,
            RdS(stem, rec::kBox + 2) + sy,
            RdS(stem, rec::kBox + 4) + sx,
            RdS(stem, rec::kBox + 6) + sy,
            RdS(stem, rec::kHalfWidth),
            stem[kStemFlags] & 0x0f,
            {}};
    for (DWORD n = StaveSelectNote(score, row, 0); n != 0xffff; n = StaveSelectNote(score, row, 1)) {
      const BYTE* note = GetCurrentRecord(score, row);
      if (note && note[kNoteHeadFlags]) g.offsets.push_back(static_cast<signed char>(note[kNoteHeadOffset]));
    }
    groups.push_back(std::move(g));
    // The note walk moved the row's current record; the stem group stays current for the next step.
  }
  for (const Group& g : groups) {
    Join(extent, g.l, g.t, g.r, g.b);
    Join(stemExtent, g.l, g.t, g.r, g.b);
  }
  int offset = 0;
  bool decided = false;
  for (const Group& g : groups) {
    if (!(g.flags & (kStemUp | kStemDown))) continue;
    if (x < 0) x = g.l + g.half;
    // With W = 10 and a stem at x = 100 whose box spans 98 to 102, the extent becomes 80 to 110
    // and the offset 20.
    if (g.flags & kStemUp) {
      extent[0] = S(std::min<int>(extent[0], x - 2 * W));
      extent[2] = S(std::max<int>(extent[2], x + W));
      offset = x - extent[0];
    } else {
      extent[0] = S(std::min<int>(extent[0], x - W));
      extent[2] = S(std::max<int>(extent[2], x + 2 * W));
      offset = x - extent[0] + W;
    }
    decided = true;
    break;
  }
  if (!decided) {
    if (x < 0 && !groups.empty()) x = groups.front().l + groups.front().half;
    if (x < 0) return 0;
  }
  for (const Group& g : groups)
    for (int d : g.offsets) {
      // The offset grows by as much as the left edge moves, so it must be computed before
      // extent[0] changes. From left 80, x 100 and offset 20, d = 25 gives offset 25 and left 75.
      offset = std::max(offset, offset - x + d + extent[0]);
      extent[0] = S(std::min<int>(extent[0], x - d));
    }
  return S(offset);
}

int RestoreSetAsideStems(short* stemList, int interline, int x, const short* left, const short* right, int inserted) {
  const int used = std::min<int>(stemList[RL_USED], kRectListFill);
  auto near = [&](const short* e) { return e[0] <= x && x - e[0] <= 16 * interline; };
  if (inserted) {
    for (int i = RL_ENTRIES; i + kRectEntryShorts <= used; i += kRectEntryShorts) {
      short* e = stemList + i;
      if (!IsSetAside(e) || !near(e)) continue;
      const int step = (static_cast<unsigned short>(e[2]) >> 8) & 0xff;
      // A zeroed entry no longer counts as set aside, so the second loop passes over it and it
      // stays in the list as an empty one.
      if (HoldsStep(left, step) || HoldsStep(right, step)) e[0] = e[1] = e[2] = e[3] = 0;
    }
  }
  int restored = 0;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= used; i += kRectEntryShorts) {
    short* e = stemList + i;
    if (!IsSetAside(e) || !near(e)) continue;
    e[1] = S(-e[1]);
    e[3] = S(-e[3]);
    // The right field packs the step in its high byte and the width in its low byte: 0x0C05 with
    // left 200 is step 12 and gives right 205.
    e[2] = S(e[0] + (e[2] & 0xff));
    ++restored;
  }
  return restored;
}
