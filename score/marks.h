// Spanners (a start and an end record sharing a pair id), single-record marks, deletion of a symbol at a point,
// and the beam and tuplet records attached to a stem.
#pragma once

#include "score/score.h"

// The running pair id shared by all scores; never 0.
extern WORD g_nNextPairId;
WORD NextSpannerId();

// points[0] start, points[1] end, page coordinates. Results: end offset << 16 | start offset, or -1.
LONG InsertSpanner(ScoreRoot* score, const POINT points[2], int type, int style);
LONG DeleteSpannerAt(ScoreRoot* score, const POINT points[2], int type);
// points: a page rectangle (start and end), or (-1, -1) and (-1, record offset).
LONG FindSpannerAt(const POINT points[2], int type);

// The first top-level object whose box holds the stave point and whose tag is the type's (above 47: any).
BYTE* FindRecordAtPoint(ScoreRoot* score, int row, POINT stavePoint, int type);
// point: a page point, or x = -1 and y = a record offset. Returns the offset now standing where the record was.
DWORD DeleteObjectAt(int type, POINT point);
DWORD DeleteDynamicAt(ScoreRoot* score, POINT point);

DWORD StaveInsertDynamic(ScoreRoot* score, POINT point, int value);
DWORD StaveInsertTempoWord(ScoreRoot* score, POINT point, int value);
DWORD StaveInsertRepeatMark(ScoreRoot* score, POINT point, int value);

DWORD StaveAddBeamOrTuplet(ScoreRoot* score, int row, int stemOffset, int type, int value, int count, int index,
                           int beamValue);
void SetBeamOrTupletFields(BYTE* stream, int offset, int type, int value, int count, int index, int beamValue);
DWORD StaveRemoveBeamOrTuplet(ScoreRoot* score, int row, int stemOffset, int recordOffset);

DWORD StaveAddGraceNote(ScoreRoot* score, POINT point, int code, int dots, int stemFlags, BOOL bNote, int beamValue);
// Deletes the clef at a page point and repairs the signatures after it; the deleted clef's offset or 0xffff.
DWORD DeleteClefAt(ScoreRoot* score, POINT point);
