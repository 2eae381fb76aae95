// The chord on one candidate stem: which end carries beams or flags, the beams counted there, the note heads at
// every line and space beside the stem (filled, hollow or whole), their accidentals and dots, and the insertion of
// the chord into the stave of cursor row 0.
#pragma once

#include "recognition/beam_ends.h"
#include "recognition/chord_insert.h"
#include "recognition/recog_context.h"

// How the stem walk hands a stem to the chord recognizer: the beam end (0 unknown, 1 top, 2 bottom), whether that
// end is imposed, and the stem's place under the band (1 at its left end, 0x10 at its right end, 0x11 between,
// 0 no band).
struct StemCallState {
  short end;
  short imposed;
  short place;
};

// Results beyond 1: a partner code, the stem-list index of a stem sharing the heads in bits 0-12, with one of these.
constexpr int kPartnerLeft = 0x4000;   // left of the stem, recognized with its beam end at the bottom
constexpr int kPartnerRight = 0x2000;  // right of the stem, recognized with its beam end at the top
constexpr int kPartnerIndexMask = 0x1fff;

// Recognizes the chord of the current stem of the work area's stem list. headSize: low byte the filled-head
// width, high byte the hollow-head width, both adapted. Returns 0 nothing inserted, 1 a chord inserted, -1 the
// stem was cut and its entry holds the remaining part, or a partner code.
int RecognizeStemChord(StemCallState* state, short band[kBandShorts], short* positions, WORD* headSize,
                       RecogWorkArea* work, StaveGeomRefs* refs);

// 1 when an entry left of the current stem covers it (so it belongs to that stem's head side).
int HasCoveringStemLeft(const short* stemList, int interline, int Wf);
// Lengthens the stem along its column in steps of I (upward unless end 1, downward unless end 2), trimmed by the
// recognized and marked boxes.
void ExtendStemAlongColumn(int end, short stem[4], int interline, const RecogWorkArea* work);
// Cuts rect where an entry of the list overlaps its top or its bottom.
void TrimRectByList(short rect[4], const short* list);
// Moves the head-side end of the stem and the chord rectangle to the outermost head.
void ClampStemEndToHeads(const short* left, const short* right, const short* positions, int end, int interline,
                         short stem[4], short chord[4]);
// 1 when the hollow reading of the heads is to be taken instead of the filled one.
int PreferHollowHeads(const short* filledLeft, const short* filledRight, const short* hollowLeft,
                      const short* hollowRight);

// A stem with heads well inside both ends carries two chords: the heads above (end 0 or 1) or below (end 2) a cut
// are kept, the stem ends (starts) at the cut and `alternative` gets the other part. -1 when cut, else 0.
int ResolveInnerHeads(int* pEnd, int interline, const short* positions, short alternative[4], short stem[4],
                      ChordHeads filled[2], ChordHeads hollow[2]);

// Which reading a chord's heads have: filled, hollow half-note heads, hollow whole-note heads (the last two may
// both be set).
constexpr int kFlagSetFilled = 0x100;
constexpr int kFlagSetHalf = 0x200;
constexpr int kFlagSetWhole = 0x400;

// A stem beside the current one that shares its heads: left of it and reaching below it (right of it and reaching
// above it). Its entry index, with kPartnerLeft (kPartnerRight) when the stem's single head, on that side, is crossed
// by no further stem; 0 when there is none. When one is found, its head-side end and the current stem's are moved
// past a white gap longer than U near them, and the head lists are cut to the current stem's heads.
int FindSharedHeadStemLeft(short* stemList, int interline, int Wf, const short* positions, ChordHeads* left,
                           ChordHeads* right, short* profile);
int FindSharedHeadStemRight(short* stemList, int interline, int Wf, const short* positions, ChordHeads* left,
                            ChordHeads* right, short* profile);
// The left search, then the right one when the left finds nothing. With a flagged partner and filled heads, the
// hollow reading is tried around the first head of the partner's side; hollow heads found there replace the lists,
// *flagSet becomes kFlagSetHalf and the code keeps only the index.
int CheckNeighbourStemHeads(int interline, int Wf, int Wh, short* positions, ChordHeads* left, ChordHeads* right,
                            int* flagSet, const RecogWorkArea* work);

// The y of vertical step s on the stem's line positions.
int StepYOnPositions(const short* positions, int step, int interline);
