// Staff grouping: the three 3-bit fields of a stave entry's grouping word (barline join, bracket, brace) in the
// score part's part list and in every system's stave list. The part list holds the groups as set (begin 3,
// middle 1, end 5, single 7 in each field); a system's list is derived from it and rewritten by every carry-over.
#pragma once

#include "platform/types.h"

class CKVXScore;
struct CStaveList;

// Recomputes the three fields of every entry of a system's stave list from the part list; 1.
int NormalizeStaveGroups(const CStaveList* partList, CStaveList* system);
// NormalizeStaveGroups for every system of the score part at the row (the row is put back); 0 without a part list.
int ApplyStaveGroups(CKVXScore* score, int row);
// Checks the bracket and brace fields, then the barline fields, repairing both; the barline check's result.
int CheckStaveGroups(CStaveList* list);
// The index of an entry with a fault, -1 when there is none; with repair, the last one met.
int CheckBracketBraceGroups(CStaveList* list, BOOL bRepair);
int CheckBarlineGroups(CStaveList* list, BOOL bRepair);
