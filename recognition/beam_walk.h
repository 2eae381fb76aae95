// The stem walk of one region of a stave: stems whose end carries a beam band are recognized first, each with the
// other stems under the same band; then every other stem on its own. Stems that share their heads with a
// neighbour are recognized as partners. Stem-list indexes are short offsets (entries of 4 shorts from element 4):
// every removal before an index moves it down by 4.
#pragma once

#include "recognition/stem_chord.h"

// Chords, notes and beams along the stem list for the stems whose left lies inside the region's x range. 1.
int RecognizeBeams(const short region[4], WORD* headSize, StaveGeomRefs* refs, RecogWorkArea* work);

// The group of stems under the band found at entry *pIndex (end 1 top, 2 bottom); *pIndex follows the removals
// before it. 1, or 0 when the first stem gave no chord.
int RecognizeBeamGroup(const short region[4], short band[kBandShorts], int end, int* pIndex, WORD* headSize,
                       short* positions, StaveGeomRefs* refs, RecogWorkArea* work);
// The current entry when it lies under the band: the chord recognizer's code, or 0.
int TryStemUnderBand(StemCallState* state, short* positions, WORD* headSize, short band[kBandShorts],
                     RecogWorkArea* work, StaveGeomRefs* refs);
// The partner a code names, recognized and removed: 1, else 0.
int RecognizePartnerStem(int code, WORD* headSize, short* positions, StaveGeomRefs* refs, RecogWorkArea* work);

// 1 when the stem meets no entry of the list, each shrunk by (I + 2) / 4 on every side.
int StemClearOfBoxes(const short stem[4], const short* list, int interline);

// The chord recognizer the walk calls (the real one unless a test puts another in).
using StemChordFn = int (*)(StemCallState* state, short band[kBandShorts], short* positions, WORD* headSize,
                            RecogWorkArea* work, StaveGeomRefs* refs);
void SetStemChordRecognizer(StemChordFn fn);
