/*
 * Edits a stave's fixed-size barline list in place, shifting entries and then storing the new
 * next-free index, and finds that list inside a page buffer from the stave number.
 */
#include "pageinput/barline_list.h"

#include <cstring>

bool BarlineList::Append(const BarlineCand& c) {
  const int i = Next();
  if (!ValidIndex(i)) return false;
  Entry(i) = c;
  SetNext(i + 1);
  return true;
}

bool BarlineList::Insert(int i, const BarlineCand& c) {
  const int next = Next();
  if (i < 1 || i > next || !ValidIndex(i)) return false;
  const int last = next <= kMaxBarlineEntries ? next : kMaxBarlineEntries;  // the entry that receives the shift
  // Runs downwards so that no entry is overwritten before it has been copied.
  for (int k = last; k > i; --k) Entry(k) = Entry(k - 1);
  Entry(i) = c;
  SetNext(next + 1);
  return true;
}

void BarlineList::Remove(int i) {
  const int next = Next();
  if (i < 1 || i >= next) return;
  for (int k = i; k + 1 < next; ++k) Entry(k) = Entry(k + 1);
  SetNext(next - 1);
}

void BarlineList::RemoveRejected() {
  int to = 1;
  const int next = Next();
  // to never passes k, so the compaction needs no second array.
  for (int k = 1; k < next; ++k)
    if (Entry(k).wFlags != 0) Entry(to++) = Entry(k);
  SetNext(to);
}

BarlineList* BarlineListAt(BYTE* buffer, int stave) {
  if (!buffer || stave < 0 || stave >= kMaxStavesOnPage) return nullptr;
  return reinterpret_cast<BarlineList*>(buffer + static_cast<std::size_t>(stave) * kBarlineListBytes);
}
