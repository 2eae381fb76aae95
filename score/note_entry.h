// Chord columns and note entry: walks over stem groups and notes, the vertical step of a point, the placement of
// new stem groups and notes, and the entry of notes and rests into the stave at cursor row 0.
#pragma once

#include "score/score.h"

// Effective step of a note: its step, plus 64 when shown on the stave above, minus 64 below (byte arithmetic).
BYTE EffectiveStep(const BYTE* note);
// Notation ticks of a duration code with dots.
LONG NotationTicks(int code, int dots);
// MIDI ticks (384 to a whole note) of a duration code with dots.
LONG MidiTicks(int code, int dots);

DWORD StaveSelectStemGroup(ScoreRoot* score, int row, int bNext);
DWORD StaveSelectNote(ScoreRoot* score, int row, int bNext);
DWORD StaveFindStemBeam(ScoreRoot* score, int row);
// Step of a point given relative to the stave.
int StaveStepFromY(ScoreRoot* score, int row, POINT point);
// Cross-staff-aware step of a page point on row 0's stave; nCross in and out: 0, 0x10 or 0x20.
int StaveStepAtPoint(ScoreRoot* score, POINT point, int* nCross);
DWORD StaveSelectStemGroupAt(ScoreRoot* score, int row, POINT point, int bCode);
DWORD StaveFindColumnAt(ScoreRoot* score, int row, POINT point);
// Where a new stem group goes in row's current column; the offset, or 0xffff when refused.
DWORD StaveFindStemGroupSlot(ScoreRoot* score, int row, POINT stavePoint, int stemFlags, BOOL bNote);
DWORD StaveFindNoteSlot(ScoreRoot* score, int row, int step);
void StaveCountStemVoice(BYTE* stream, int stem, int voice);
void StaveSetNoteVoice(BYTE* stream, int stem, int voice);
DWORD StaveArrangeNoteheads(ScoreRoot* score, int row);

DWORD StaveAddNote(ScoreRoot* score, POINT point, int code, int dots, int stemFlags, BOOL bNote, int beamValue,
                   int voice);
DWORD StaveAddChordNote(ScoreRoot* score, POINT point, int bCode);

// The note under a page point in row's current column, or in any column of the stave; the note becomes the row's
// note and current record. Both work on the current score. Returns its offset or 0xffff.
DWORD StaveFindNoteInColumn(int row, POINT point);
DWORD StaveFindNoteAt(int row, POINT point);
// Returns the column offset; 0xffff when nothing moves, 0 when the note cannot be placed on the new step (the note
// then stays where it was).
DWORD StaveMoveNote(ScoreRoot* score, POINT from, POINT to);
DWORD StaveInsertRecordAfterAt(POINT point, int size, int type);
// A whole-measure column through all staves of the system; the column offset in the first stave.
DWORD StaveInsertChordColumn(ScoreRoot* score, POINT point, int code, int shift);
