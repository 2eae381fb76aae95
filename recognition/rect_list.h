// The sorted rectangle lists the recognizers share (header and entry layout in recog_context.h): insertion in
// order of left then top, sorting, removal of the current entry.
#pragma once

#include "platform/types.h"

// Inserts rc in order (after entries with a smaller left, or the same left and a smaller top); short 1 = its index.
// 0 when the list has no room below the fill limit.
int AddRectSorted(const short rc[4], short* list);
// Drops every empty entry (not left < right and top < bottom) and sorts the rest by left, then top. Returns 1.
int SortRectList(short* list);
// Removes the entry at the current index (short 3); 0 when that index is not an entry of the list.
int RemoveRect(short* list);
// 1 when all four values are equal.
int EqualRects(const short a[4], const short b[4]);
// Empties the list (used length and short 1 at the first entry, current index 0).
void ClearRectList(short* list);
