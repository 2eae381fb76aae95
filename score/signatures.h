// Barlines through a system, measure numbers, empty-measure rests, clefs and key signatures with the stave's
// signature context.
#pragma once

#include "score/score.h"

bool IsRepeatStartStyle(int style);
bool IsRepeatEndStyle(int style);

DWORD InsertBarlineAcrossSystem(ScoreRoot* score, POINT point, int style);
// 1, or -1 when the score part cannot be reached.
LONG NumberMeasures(ScoreRoot* score, int scorePart);
// 0 at the end, -1 when the cursor does not stand in a score part (or, for 0, in a system).
LONG FillEmptyMeasures(BOOL bFromStart);
DWORD StaveUpdateSignatures(ScoreRoot* score, int row);
DWORD InsertClefAt(ScoreRoot* score, POINT point, int code);
// After a clef change of a part: in every system from (page, system) up to (toPage, toSystem) (toPage -1: to the
// end of the score part), the neighbours whose notes are drawn on the part's stave are converted again.
void ConvertCrossStaffNeighbours(ScoreRoot* score, int scorePart, int part, int page, int system, int toPage,
                                 int toSystem);
// x is stave-relative.
DWORD InsertKeySignatureRecord(ScoreRoot* score, int x, int kind, int count);

// Time signatures through every stave of row 0's system at a page point; staveOffsets[36] per stave (may be
// null). The offset in the starting stave, or 0xffff.
DWORD InsertTimeSignatures(ScoreRoot* score, POINT point, const int* staveOffsets, int numerator, int denominator,
                           int extraFlags);
DWORD InsertTimeSignature(ScoreRoot* score, POINT point, int numerator, int denominator);
// Key signatures through every stave of row 0's system: widths and x offsets per stave, kinds and counts per part.
DWORD InsertKeySignatures(ScoreRoot* score, POINT point, const int* widths, const int* xOffsets, const int* kinds,
                          const int* counts);
// Makes the time signatures of the current score part agree from system to system.
DWORD UnifyTimeSignatures(int flag);
// Gives every system the opening clefs of the first (bFromStart 1) or the current system (0).
DWORD UnifyClefs(BOOL bFromStart);
// Makes the key signatures of the current score part agree, per system (bPerSystem 1) or with the first part.
DWORD UnifyKeySignatures(BOOL bPerSystem);
