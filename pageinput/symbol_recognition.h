// The second half of a page's recognition, the symbols, lives above the page layer: the page recognizer reaches it
// through this hook, which the library fills at start-up.
#pragma once

#include "pageinput/stave_geom.h"
#include "platform/types.h"

struct ScoreRoot;

// (reserved word, score with row 0 at the new page, the page's staves, PageBarlines) -> 1 when the page was read,
// 0 on failure or cancel.
using RecognizeChordsFn = short (*)(int reserved, ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines);

void SetRecognizeChords(RecognizeChordsFn fn);
RecognizeChordsFn GetRecognizeChords();
