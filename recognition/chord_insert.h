// Turning the recognition of one stem into score records: the chord of the stem inserted into the stave of cursor
// row 0 (main note, chord notes, the beam record's box, stem and column boxes), and the once-per-stave re-fit of
// every chord column's stem boxes, head offsets and column box.
#pragma once

#include "pageinput/stave_geom.h"
#include "recognition/recog_context.h"
#include "score/score.h"

// A head list with its head boxes: boxes[j] is the page box of head element j (1 .. count).
struct ChordHeads {
  short list[kHeadListShorts];
  short boxes[kHeadListShorts][4];
};
void ClearChordHeads(ChordHeads* heads);
// Appends a head (step in the low byte, flags in the high byte) with its box; 0 when the list is full.
int AppendChordHead(ChordHeads* heads, int head, const short box[4]);

// The band at the beam end of a stem: left segment {x, top, x, bottom}, right segment the same.
constexpr int kBeamBandShorts = 8;

// Inserts the chord of one stem: x its middle, end 1 (beam at the top, heads left), 2 (beam at the bottom, heads
// right) or 0 (unknown), beamCode the beam byte (left beams << 4 | right beams) in the high byte and the flag count
// in the low byte, W the head width, defaultDuration the duration code of an unbeamed, unflagged stem. stemRect in:
// the stem's rectangle; out: the chord's stem rectangle. The main head is taken out of its list; the heads' union
// box goes into headBoxList. 1 when the chord was inserted, 0 when nothing was.
int AddBeamedChord(ScoreRoot* score, int x, int end, int beamCode, const short band[kBeamBandShorts], int W,
                   int defaultDuration, const short* positions, short stemRect[4], ChordHeads* left, ChordHeads* right,
                   short* headBoxList, const StaveGeom* geom);

// Re-fits the stem boxes, head offsets and column boxes of every chord column of the stave on `row` (walked in
// cursor row 3). 1, or 0xffff in the low word when the stave cannot be reached in row 3.
LONG FitChordStems(ScoreRoot* score, int row);
