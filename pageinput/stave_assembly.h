// Staff assembly: the staff-line candidates of a page become staves. One work record per stave holds its lines
// while they are assembled: 15 slots of 40 shorts. Slot 0 is the header ([0] first line slot, [1] the slot after
// the last line, [2] interline N, [4..6] and [8..10] the two clusters of left ends {x, count, line}, [12..14] and
// [16..18] those of the right ends); slots 1 to 14 hold one line each ([0] index of the first point, [1] index
// after the last point, [2] the candidate's index, [3] slope in rows per 1,024 columns, points {x, y} from [4]).
#pragma once

#include "pageinput/stave_geom.h"
#include "platform/types.h"

constexpr int kWorkSlotShorts = 40;
constexpr int kWorkSlots = 15;
constexpr int kWorkShorts = kWorkSlotShorts * kWorkSlots;
constexpr int kWorkRecordBytes = kWorkShorts * 2;
static_assert(kWorkRecordBytes == 1200);

enum WorkHeader : int {
  WH_FIRST_LINE = 0,
  WH_END_LINE = 1,
  WH_INTERLINE = 2,
  WH_LEFT_A_X = 4,
  WH_LEFT_A_COUNT = 5,
  WH_LEFT_A_LINE = 6,
  WH_LEFT_B_X = 8,
  WH_LEFT_B_COUNT = 9,
  WH_LEFT_B_LINE = 10,
  WH_RIGHT_A_X = 12,
  WH_RIGHT_A_COUNT = 13,
  WH_RIGHT_A_LINE = 14,
  WH_RIGHT_B_X = 16,
  WH_RIGHT_B_COUNT = 17,
  WH_RIGHT_B_LINE = 18,
};
enum LineSlotField : int { LS_FIRST = 0, LS_END = 1, LS_CANDIDATE = 2, LS_SLOPE = 3 };

inline short* WorkSlot(short* work, int s) { return work + kWorkSlotShorts * s; }

// A new line's point list: four points {x, y} from kNewLineFirst, the left end, the two probe points (the ends of
// the widest probe estimate, on the centre row) and the right end.
constexpr int kNewLineFirst = 18;
constexpr int kNewLinePoints = 4;
constexpr int kNewLineEnd = kNewLineFirst + 2 * kNewLinePoints;
// List position of the first probe point: between the two probe points a line's y is not interpolated.
constexpr int kProbePointsAt = kNewLineFirst + 2;
// Point k (0 .. 3) of a new line.
inline short& NewLineX(short* l, int k) { return l[kNewLineFirst + 2 * k]; }
inline short& NewLineY(short* l, int k) { return l[kNewLineFirst + 2 * k + 1]; }
inline short NewLineX(const short* l, int k) { return l[kNewLineFirst + 2 * k]; }
inline short NewLineY(const short* l, int k) { return l[kNewLineFirst + 2 * k + 1]; }

int FindStaves(short* longRuns);
short GroupStaveLines(short start, short* work, short* longRuns, short* rle);
short RetraceLongRun(short y, short rows, short w, short x0, short* list, short* rle);
void MakeLineSlot(short* lineSlot, const short* candidate, short nSixth);
void EndClusters(short* work, short* longRuns, short* rle, int side);
short TrimStaveLines(short* work, int pad);
short ExtendStaveLines(short* work, short* rle, int side);
int StepLineEnd(short points[7], short* rle, int side);
short ReachStaveEnds(short* work, short* longRuns, short* rle, int mode, int side);
short ImproveEnds(short* work, short* rle, short* pEnd, short rc[4], int side);
short FindLineBand(short* pRow, short* pLength, short N, short level0, short floor, const short* profile, int nRows);

short AddStaveGeom(StaveGeomArray* array, short* work);
short LineYAt(short x, const short* lineSlot);
void RefineStaveNodes(StaveGeomArray* array);
void RecentreNodeLines(const short rc[4], short max, short N, int* node, const short* profile);
void RefineLeftEnd(const short rc[4], short max, StaveGeom* stave, const short* profile);
void RefineRightEnd(const short rc[4], short max, StaveGeom* stave, const short* profile);
int MeasureEndBlock(StaveGeom* stave, short extra, short* profile);
