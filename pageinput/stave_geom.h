// The staves of a page as the recognizer finds them: StaveGeomArray holds up to 36 StaveGeom records, each a
// polyline of 3 to 9 nodes with the rows of the five staff lines, plus the join words that tie staves into systems.
#pragma once

#include "pageinput/page_state.h"
#include "platform/types.h"

// Fields of a StaveGeom (ints). Join words: 4 = joined with the next stave, 8 = joined with the previous one.
enum StaveGeomField : int {
  SG_SYSTEM_JOIN = 0,  // also 2 for a tall stroke at the left end
  SG_BARLINE_JOIN = 1,
  SG_GAP_BARLINE_JOIN = 2,
  SG_BRACKET_JOIN = 3,
  SG_LEFT_END_JOIN = 4,  // upper stave of a pair 8, lower 4 (written this way round by the system pass)
  SG_BRACE_JOIN = 5,
  SG_LINE_BLACK = 7,  // black pixels of a column crossing only the staff lines
  SG_INTERLINE = 8,   // rows between adjacent lines
  SG_TILT = 9,
  SG_LEFT_X = 10,
  SG_RIGHT_X = 11,
  SG_LEFT_OFFSET = 12,
  SG_RIGHT_OFFSET = 13,
  SG_ALIGN_MODE = 14,
  SG_END_BLOCK_0 = 15,
  SG_END_BLOCK_1 = 16,
  SG_END_BLOCK_LEFT = 17,  // bounds of a solid block at the right end, 0 when none
  SG_END_BLOCK_RIGHT = 18,
  SG_NODE_COUNT = 19,  // odd, 3 to 9
  SG_NODES = 22,       // 9 nodes of {x, y of line 1 (top) .. line 5}
};

constexpr int kJoinNext = 4;
constexpr int kJoinPrevious = 8;
constexpr int kTallStroke = 2;
constexpr int kStaveGeomInts = 76;
constexpr int kMaxStaveNodes = 9;
constexpr int kNodeInts = 6;

struct StaveGeom {
  int v[kStaveGeomInts];

  int& operator[](int i) { return v[i]; }
  int operator[](int i) const { return v[i]; }
  // Node k: [0] x, [1..5] the rows of lines 1..5.
  int* Node(int k) { return v + SG_NODES + kNodeInts * k; }
  const int* Node(int k) const { return v + SG_NODES + kNodeInts * k; }
  int NodeCount() const { return v[SG_NODE_COUNT]; }
  int* LastNode() { return Node(v[SG_NODE_COUNT] - 1); }
  const int* LastNode() const { return Node(v[SG_NODE_COUNT] - 1); }
};
static_assert(sizeof(StaveGeom) == 304);

struct StaveGeomArray {
  int nCount;           // staves found
  int nCurrent;         // the current stave; while staves are added, the next free slot
  StaveGeom* pCurrent;  // the current stave, kept by the readers
  StaveGeom aStave[kMaxStavesOnPage];
};

// Makes stave i the current stave of the array (for GetStaveLinesAt and the barline code).
void SetCurrentStave(StaveGeomArray* array, int i);

// With a[0] = x: a[1..5] = the rows of lines 1..5 of the current stave at x, interpolated between the nodes
// around x; returns 1. At or beyond an end the whole end node (a[0] included) is copied and the result is 0.
int GetStaveLinesAt(int a[6]);

// Removes stave `index` from the page, keeping every per-stave list in step: the StaveGeom records and the
// barline lists of PageBarlines and SpaceBarLines (when allocated) move down together. Returns 1, 0 for a bad index.
int RemovePageStave(StaveGeomArray* array, int index);
