/*
 * Keeps rectangle lists ordered by left, then top, inside one flat array of shorts. The used
 * length in the header doubles as the index just past the last entry, and inserting or removing an
 * entry shifts the ones behind it.
 */
#include "recognition/rect_list.h"

#include <algorithm>
#include <cstring>

#include "recognition/recog_context.h"

int AddRectSorted(const short rc[4], short* list) {
  const int used = list[RL_USED];
  if (used < RL_ENTRIES || used + kRectEntryShorts > kRectListFill) return 0;
  int i = used - kRectEntryShorts;
  // Shifts larger or equal entries up from the end, so a duplicate lands before its equal; i stops
  // one entry below the gap.
  for (; i >= RL_ENTRIES; i -= kRectEntryShorts) {
    const short* e = list + i;
    if (e[0] > rc[0] || (e[0] == rc[0] && e[1] >= rc[1]))
      std::memcpy(list + i + kRectEntryShorts, e, kRectEntryShorts * sizeof(short));
    else
      break;
  }
  const int gap = i + kRectEntryShorts;
  std::memcpy(list + gap, rc, kRectEntryShorts * sizeof(short));
  list[RL_FIRST] = static_cast<short>(gap);
  list[RL_USED] = static_cast<short>(used + kRectEntryShorts);
  return 1;
}

int SortRectList(short* list) {
  int out = RL_ENTRIES;
  for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
    const short* e = list + i;
    // Set-aside entries go too: top 10 and bottom 40, stored as -10 and -40, fail this test.
    if (!(e[0] < e[2] && e[1] < e[3])) continue;
    if (out != i) std::memmove(list + out, e, kRectEntryShorts * sizeof(short));
    out += kRectEntryShorts;
  }
  list[RL_USED] = static_cast<short>(out);
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = RL_ENTRIES; i + 2 * kRectEntryShorts <= out; i += kRectEntryShorts) {
      short* a = list + i;
      short* b = a + kRectEntryShorts;
      if (a[0] > b[0] || (a[0] == b[0] && a[1] > b[1])) {
        for (int k = 0; k < kRectEntryShorts; ++k) std::swap(a[k], b[k]);
        swapped = true;
      }
    }
  }
  return 1;
}

int RemoveRect(short* list) {
  const int i = list[RL_CURRENT], used = list[RL_USED];
  if (i < RL_ENTRIES || i + kRectEntryShorts > used) return 0;
  std::memmove(list + i, list + i + kRectEntryShorts, (used - i - kRectEntryShorts) * sizeof(short));
  // The current index stays, so it now names the entry that followed, or the end of the list.
  list[RL_USED] = static_cast<short>(used - kRectEntryShorts);
  return 1;
}

int EqualRects(const short a[4], const short b[4]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void ClearRectList(short* list) {
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  list[2] = list[RL_CURRENT] = 0;
}
