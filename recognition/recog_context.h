// The working records the symbol recognizers share: the buffers the page driver hands to every recognizer, the
// stave references, rectangle lists, line positions and head lists, and the page-bounded pixel helpers built on the
// run-length page. The driver allocates and fills these; the shape tests only read and update them.
#pragma once

#include "pageinput/page_state.h"
#include "pageinput/stave_geom.h"
#include "platform/types.h"

// A rectangle list: shorts with a four-short header and entries {left, top, right, bottom} from element 4. Element 0
// is the used length in shorts (4 when empty), element 1 the index of the entry inserted last (or where the latest
// extraction begins), element 3 the index of the current entry. An entry whose top and bottom are negated is set
// aside: its right field then holds its width in the low byte and a vertical step in the high byte.
enum RectListField : int {
  RL_USED = 0,
  RL_FIRST = 1,
  RL_CURRENT = 3,
  RL_ENTRIES = 4,
};
constexpr int kRectListFill = 1000;                  // no list grows past this index
constexpr int kRectListShorts = kRectListFill + 4;   // room of lists 0 to 3
constexpr int kExclusionListShorts = kRectListFill;  // room of the two exclusion lists
constexpr int kRectEntryShorts = 4;

// The buffers handed to every recognizer of a stave, in the driver's order.
struct RecogWorkArea {
  short* pStemList;           // list 0: candidate stems of the current region, sorted by left
  short* pRecognizedBoxList;  // list 1: boxes of recognized symbols, which no stem may cross
  short* pHeadBoxList;        // list 2: union boxes of chords' heads (blobs while the stemless sweeps run)
  short* pBeamBoxList;        // list 3: beam bands of recognized beam groups (horizontal bands later)
  short* pWorkBuffer;         // 3 shorts per page column
  short* pProfileBuffer;      // max(page width, page height) shorts
  short* pMarkBoxList;        // exclusion list of the band above the stave (boxes of other symbols)
  short* pBelowList;          // exclusion list of the band below the stave
};

// The geometry of the previous, current and next stave of the page (previous null on the first, next on the last).
struct StaveGeomRefs {
  StaveGeom* pPrevious;
  StaveGeom* pCurrent;
  StaveGeom* pNext;
};

// Line positions of one stem: element k (1 .. 23) the y of vertical step 156 - 2k, 10 .. 14 the five staff lines
// (10 the top line); elements 0 and 24 the first and last line index the stem reaches.
constexpr int kLinePositions = 25;
constexpr int kTopLineIndex = 10;
constexpr int kBottomLineIndex = 14;
// Index of the line at or just below vertical step s: (156 - (s - s mod 2)) / 2, remainder of signed division.
inline int LineIndexOfStep(int s) { return (156 - (s - s % 2)) / 2; }

// A head list: element 0 holds 1 + the number of heads in its low byte; element j >= 1 a head's vertical step in
// its low byte and its flags in the high byte (bits 0-1 dots, 0x400 whole-note head; accidental flags 0x8000 sharp,
// 0x800 natural, 0x2000 flat).
constexpr int kMaxHeads = 31;
constexpr int kHeadListShorts = kMaxHeads + 1;
constexpr int kHeadDot = 0x100;
constexpr int kHeadDotMask = 0x300;
constexpr int kHeadWhole = 0x400;
constexpr int kHeadSharp = 0x8000;
constexpr int kHeadNatural = 0x800;
constexpr int kHeadFlat = 0x2000;
inline int HeadCount(const short* list) { return (list[0] & 0xff) - 1; }

// The page the recognizers read: its width and height in pixels.
int RecogPageWidth();
int RecogPageHeight();

// Clips rc to the page in place; 1 when something is left.
int ClipRectToPageBounds(short rc[4]);
// Sets rc to {l, t, r, b} clipped to the page; 1 when something is left.
int SetClippedRect(short rc[4], int l, int t, int r, int b);

// 1 when the rectangle meets no entry of the list (set-aside entries skipped).
int IsRectClearOfList(const short rc[4], const short* list);
// 1 when the rectangle, narrowed by the dpi unit at left and right and grown by it at top and bottom, meets no entry
// of the sorted list; the scan stops at the first entry whose left lies beyond the rectangle's right.
int IsRectFreeOfList(const short rc[4], const short* list);

// The rows of the five lines of the current stave at x: lines[0] = x in, lines[1..5] out (GetStaveLinesAt).
void StaveLinesAt(int x, int lines[6]);

// The pixel at (x, y): 1 black, 0 white; outside the page white. With a run wanted, *pStart and *pEnd receive the
// run of that colour holding it (end exclusive).
int PixelIsBlack(int x, int y, short* pStart = nullptr, short* pEnd = nullptr);
