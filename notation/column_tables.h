// Column tables: a null-terminated array of columns of signed 16-bit values, each column ended by 0. The first
// column holds the keys; every further column holds one value per key.
#pragma once

#include "platform/types.h"

using ColumnTable = const SHORT* const*;

// The index of the first value equal to the key in a 0-terminated column, or -1.
int FindInColumn(int key, const SHORT* column);
// Writes the key's row of every value column into out (one int per value column); a missing key takes row 0.
// Returns the row.
int LookupColumnTable(int key, ColumnTable table, int* out);

// Trill kinds (byte 18): glyph.
extern const SHORT* const g_ctTrills[];
// Tie-break of overlapping boxes in hit testing: 17 four-letter tags, an earlier one winning over a later one and
// an unlisted tag over all of them.
extern const char g_aHitTestPriority[68 + 1];
