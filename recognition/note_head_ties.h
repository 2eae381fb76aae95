// Ties read at the note heads: for every chord column of a stave a box around its heads, thin strokes running into
// the box's left and right edge at the height of a note (tie ends), ties that leave a note paired with ties that
// arrive at a note of the same staff step further on, and the confirmed ties written into the score.
#pragma once

#include "platform/types.h"

struct ScoreRoot;

// Note table of one stave: 8 entries for each of at most 48 chord columns with notes.
constexpr int kTieColumnNotes = 8;
constexpr int kTieColumns = 48;
constexpr int kTieTableEntries = kTieColumnNotes * kTieColumns;

// Entry bits above the staff step + 1 in the low byte.
constexpr int kTieAssigned = 0x0100;
constexpr int kTieArches = 0x0200;
constexpr int kTieLeaves = 0x1000;
constexpr int kTieArrives = 0x2000;
constexpr int kTiePaired = 0x4000;
constexpr int kTiePastStaveEnd = 0x8000;

// Tie-box list: value 0 its used length (4 when empty), boxes {left, top, right, bottom} from value 4.
constexpr int kTieBoxListShorts = 500;
constexpr int kTieBoxListFirst = 4;

// The staff step + 1 of height y at x on the current stave (137 on the top line, one a half space).
int RecogStepAt(int x, int y);
// Rows strictly between the white rows above and below (x, y) within the box; -1 for a white pixel.
int VerticalRunThrough(const short box[4], int x, int y);
// Black rows from y down before a white row or the box's bottom.
int BlackRunBelow(const short box[4], int x, int y);
// 1 when the black pixel at (x, y) belongs to a staff line of the current stave.
int IsOnStaffLine(const short box[4], int x, int y, int tolerance);
// Follows a stroke from the box's edge (side +1 from the left, -1 from the right) starting at row start; the tie
// end (step + 1 in the low byte, flags in the high byte), or 0 when the stroke is no tie end.
int FollowTieStroke(const short box[4], int start, int side, int preference, int tolerance);
// Looks for tie ends at both edges of a column box and assigns them to the column's entries.
void FindTieStrokes(short* entries, const short box[4]);
// ORs the tie end's flags into the entry of the nearest step (the later one on equal distance); the distance.
int AssignTieToNote(short* entries, int tieEnd);
// Keeps kTieLeaves only on ties that are paired or go on past the stave's end.
void PairTieFlags(short* table);
// Writes the ties of the table from cursor row 3 (rewound to the stave) and lists their page boxes.
void InsertNoteTies(const short* table, ScoreRoot* score, int row, short* tieBoxes);
// One stave at `row`: the note table, the tie ends, the pairing and the writing; the row is left at the stave's
// end. Returns 0.
int RecognizeNoteHeadTies(const short region[4], ScoreRoot* score, int row, short* tieBoxes);
