// Rests: which duration a blob of ink is (eighth and sixteenth rests by a row-by-row measurement of their hooks and
// tails, quarter, half and whole rests by the shape tests), its augmentation dots, and its insertion into the score.
#pragma once

#include "pageinput/stave_geom.h"
#include "recognition/gap_shapes.h"
#include "recognition/recog_context.h"

struct ScoreRoot;

// Duration codes of the rests.
constexpr int kWholeRest = 2;
constexpr int kHalfRest = 3;
constexpr int kQuarterRest = 4;
constexpr int kEighthRest = 5;
constexpr int kSixteenthRest = 6;
constexpr int kMaxRestDots = 3;

// The duration code of the rest in b (2 to 6), inserted with its dots and added to list 1; 0 when b is no rest
// (nothing changes). b may be tightened to the rest.
int ClassifyRest(ScoreRoot* score, short b[4], int a, StaveGeomRefs* refs, RecogWorkArea* work);
// 5 (6) when b holds an eighth (sixteenth) rest, b's top and bottom then spanning it; else 0.
int MatchEighthRest(short b[4], short* buf, const StaveGeom* geom);
int MatchSixteenthRest(short b[4], short* buf, const StaveGeom* geom);
// One hook, measured down to the row after its lower part: 1, or 0 when its joined part does not span the upper
// runs. lines: the stave's lines at b's left.
int FindRestHook(RestHookMeasure* m, int s, const short b[4], short* buf, const int lines[6]);
// The tail below the hook: sets m->yb. Returns 1.
int TraceRestStroke(RestHookMeasure* m, const short b[4], short* buf, const int lines[6]);
// Steps row *pY of rectangle r (row counts `counts` from r's top) past a stave line crossing the symbol: 1 when a
// line lies within u of the row.
int AdvanceRestRow(const int lines[6], const short r[4], const short* counts, int* pY);
// Inserts the rest: 1, or 0 when the score refused it. Codes 2 and 3 widen b first.
int InsertRecognizedRest(ScoreRoot* score, short b[4], StaveGeomRefs* refs, int code, int dots);
// The rest inserter ClassifyRest calls (tests record the rests instead); null restores InsertRecognizedRest.
using RestInsertFn = int (*)(ScoreRoot* score, short b[4], StaveGeomRefs* refs, int code, int dots);
void SetRestInserter(RestInsertFn fn);
