// Staff-line candidates: long, nearly horizontal black runs found by probing the middle of the page, grown along
// the line, filtered by length and spacing. GetStaves drives staff detection and owns its buffers.
//
// longRuns is 200 slots of 10 shorts. Slot 0 is the header: [0] nCount (candidates + 1), [1] mean candidate
// length, [4] copy of nCount, [5] interline estimate, [9] spacing threshold. Slots 1 .. nCount - 1 hold the
// candidates: [0] left x, [1] its row, [2] right x, [3] its row, [4] and [5] left and right x of the widest probe
// estimate, [6] centre row, [7] first row, [8] slope in rows per 1,024 columns (written by staff assembly).
#pragma once

#include "platform/types.h"

constexpr int kLongRunSlotShorts = 10;
constexpr int kLongRunSlots = 200;
constexpr int kMaxLongRuns = 198;  // candidate slots 1 .. 198
constexpr int kLongRunsBytes = kLongRunSlotShorts * kLongRunSlots * 2;
static_assert(kLongRunsBytes == 4000);
constexpr int kStaveLineRunsBytes = 44400;  // 37 work records of 1,200 bytes
constexpr int kProfileScratchBytes = 10000;

enum LongRunHeader : int { LR_COUNT = 0, LR_MEAN_LENGTH = 1, LR_COUNT_COPY = 4, LR_INTERLINE = 5, LR_SPACING = 9 };
enum LongRunField : int {
  LR_LEFT_X = 0,
  LR_LEFT_ROW = 1,
  LR_RIGHT_X = 2,
  LR_RIGHT_ROW = 3,
  LR_PROBE_LEFT = 4,
  LR_PROBE_RIGHT = 5,
  LR_CENTRE_ROW = 6,
  LR_FIRST_ROW = 7,
  LR_SLOPE = 8,
};

inline short* LongRunSlot(short* longRuns, int i) { return longRuns + kLongRunSlotShorts * i; }

// Runs staff detection on the page in Rle into StaveGeomArray. 1 when the stage ran (also when no staff was
// found), 0 when a buffer could not be had or no candidate was found.
short GetStaves();

short GetLongRuns(short* longRuns, short* rle);
short TraceLongRun(short y, short** ppRow, short* longRuns, short w, short x0);
int ExtendLongRunEnd(short* rec, short* row, short nEnd);
int ExtendLongRuns(short* longRuns, short* rle, int flags);
void DropShortLongRuns(short* longRuns, short nMin);
short EstimateRunGap(short* longRuns);
short EstimateLineSpacing(short* longRuns, short* rle);
short FilterLongRunsBySpacing(short* longRuns, short* rle);

// Slope from (x0, y0) to (x1, y1) in rows per 1,024 columns: ((y1 - y0) * 65,536 / (x1 - x0)) >> 6; 0 for x0 = x1.
int LineSlope(int x0, int y0, int x1, int y1);
