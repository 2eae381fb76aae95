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
// x is stave-relative.
DWORD InsertKeySignatureRecord(ScoreRoot* score, int x, int kind, int count);
