// The symbols of one page: once the page layer has written a page's systems, staves and barlines into the score,
// RecognizeChords reads every stave for its clef, key and time signatures, signature changes at barlines, clef
// changes, chords and beams, rests and stemless notes, then numbers the measures and reads the ties. It owns the
// page's work buffers and calls the recognizers of PageRecognizerTable() in a fixed order of passes.
#pragma once

#include <cstddef>

#include "pageinput/stave_geom.h"
#include "platform/memory/global_memory.h"
#include "platform/types.h"
#include "recognition/page_recognizers.h"

struct ScoreRoot;

// Numbers of the driver's texts in the string table (resources/strings/page_symbols.txt).
constexpr UINT IDS_RECOGNIZE_CHORDS_NO_MEMORY = 24659;
constexpr UINT IDS_RECOGNIZE_SIGNS_NO_MEMORY = 24657;

// Head-size words of the current stave: [0] for the main pass, [1] for the signature changes. Low byte the
// filled-head width, high byte the hollow-head width; the chord recognizer adapts [0] as it measures heads.
extern WORD g_awHeadSize[2];
// The head-size word of a stave of height h (line 5 minus line 1 at its first node).
WORD HeadSizeWord(int h);

// The signatures of every stave of the page at one barline index: results as the readers give them and their
// rectangles.
struct MeasureSignatureBlock {
  short clefs[kMaxStavesOnPage];
  short keys[kMaxStavesOnPage];
  short times[kMaxStavesOnPage];
  StaveSignatureRects rects[kMaxStavesOnPage];
};
static_assert(sizeof(MeasureSignatureBlock) == 2808);

// (reserved, score with row 0 at the new page, the page's staves, PageBarlines) -> 1 when the page was read; 0 after
// an allocation failure (with its message) or when the progress call reports a cancel (or no progress dialog).
short RecognizeChords(int reserved, ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines);

// Where the driver's movable blocks come from (zero-filled, as GlobalAlloc(GHND, bytes)); tests put a failing or
// counting allocator here. Null restores the default.
using RecognitionBlockAllocFn = HGLOBAL (*)(std::size_t bytes);
void SetRecognitionBlockAlloc(RecognitionBlockAllocFn fn);
