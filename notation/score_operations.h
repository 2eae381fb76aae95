// Plain calls through which the score model, recognition and the converter reach the tie and layout code of the
// score object that works on a score, and the record operations ties are built and removed with. Each finds the
// registered score object whose current score is the given one; with none it does nothing and returns 0.
#pragma once

#include "platform/gdi/geometry.h"
#include "score/score_object.h"

int ScoreCountStaves(ScoreRoot* score, int row);
// A 40-byte 'tie-' (bits under 16) or 'tieb' right after the note at the page point of row 0's stave; its
// offset, or 0xffff.
DWORD InsertTieRecord(ScoreRoot* score, POINT point, int bits);
// Removes the record at the offset of the row's stave; the offset, or 0.
int DeleteRecordAt(ScoreRoot* score, int row, int offset);
// Removes the 'tieb' (1) and the 'tie-' (2) of the pair id from the row's stave and clears their notes' tie bits;
// 3 for both, 0 for none.
int DeleteTieRecordsInStave(ScoreRoot* score, int row, int pairId);
// Removes a tie pair at cursor row 0, following it into the neighbouring system; 1, or 0.
int ScoreDeleteTie(ScoreRoot* score, int pairId);
// Ties the note at the first offset of row 0's stave to the note at the second (-1: searched).
int ScoreAddTie(ScoreRoot* score, int firstNote, int secondNote, int direction, CKVXScore::TieResult* result);
BOOL IsInsertToneOn();

// The chord-column layout RelayoutChords calls (score object, column offset at row 0, mode; -1 on failure):
// `CKVXScore::LayoutChordColumn` unless a test puts its own in.
using ChordColumnLayoutFn = int (*)(CKVXScore* score, int offset, int mode);
void SetChordColumnLayoutForRelayout(ChordColumnLayoutFn fn);
int LayoutChordColumnForRelayout(CKVXScore* score, int offset, int mode);
