// What the chord and rest inserters share about the chord column they write into, and about the strokes an
// accidental test set aside in the stem list: the column's horizontal extent with the stem's offset inside it, and
// putting the set-aside strokes back (or dropping those an inserted head explains).
#pragma once

#include "score/score.h"

// Stem flags of a "stem" record (+18, low nibble).
constexpr int kStemUp = 8;    // heads left of the stem, beam at the top
constexpr int kStemDown = 4;  // heads right of the stem, beam at the bottom
constexpr int kStemBeamed = 2;
constexpr int kStemFlagged = 1;

// Fields of the chord records the recognizers write (offsets into the record).
constexpr int kStemDuration = 16;
constexpr int kStemDots = 17;
constexpr int kStemFlags = 18;  // low nibble the stem flags, high nibble the number of notes
constexpr int kStemBeamByte = 20;
constexpr int kBeamFlags = 19;  // of the "beam" record
constexpr int kNoteStep = 9;
constexpr int kNoteSide = 10;
constexpr int kNoteHeadFlags = 12;
constexpr int kNoteHeadOffset = 13;  // stem x minus the head box's left, a signed byte
constexpr int kColumnStemCount = 16;

// The horizontal extent of row's current chord column in page pixels: every stem box is joined into both extents,
// then the first stem group with a direction widens `extent` by its head room (2W on the head side, W on the
// other) and the notes with a head offset widen it further. x < 0 takes the stem's x from its record. Returns the
// stem's x offset from the extent's left (0 when no stem has a direction).
short ChordColumnExtent(ScoreRoot* score, int row, short extent[4], short stemExtent[4], int x, int W);

// Set-aside entries of the stem list that start within 16 interlines left of x: with `inserted`, those whose
// stored step is the step of one of the heads in `left` or `right` (head lists) are emptied first; then every one
// left is restored (top and bottom negated back, right = left + its stored width). Returns the number restored.
int RestoreSetAsideStems(short* stemList, int interline, int x, const short* left, const short* right, int inserted);
