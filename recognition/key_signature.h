// The key-signature reader: after a clef, or at a measure start, walks right along the stave testing the positions
// where a key's sharps or flats stand for each clef type, and counts them; a second entry recognizes naturals that
// cancel the current key at a key change.
#pragma once

#include "recognition/recog_context.h"

// Key result: the accidental count in the low byte plus kKeySharps or kKeyFlats; 0 for no key signature.
constexpr int kKeySharps = 0x100;
constexpr int kKeyFlats = 0x200;
constexpr int kKeyBoxes = 8;  // boxes written from the caller's first key slot
constexpr int kKeyAccidentals = 7;

// The test whether a time signature stands at a box, which stops a key's reading. Until one is set, none is found.
using TimeSignatureAtFn = int (*)(const short box[4], const RecogWorkArea* ctx, const StaveGeomRefs* refs);
void SetTimeSignatureTest(TimeSignatureAtFn fn);

// The key signature after boxes[0]'s right field on the current stave (clef kinds 1 to 5; any other gives 0). On
// success the accidentals' boxes are written into boxes[0 .. 7].
int MatchKeySignature(int afterClef, int clefType, short boxes[kKeyBoxes][4], const StaveGeomRefs* refs,
                      const RecogWorkArea* ctx);
// Up to 7 accidentals of the kind marked in boxes[0]'s top field (16 sharps, 1 flats) at the steps of `row`.
int ReadKeyAccidentals(short boxes[kKeyBoxes][4], const unsigned char* row, int octaveRetry, const StaveGeomRefs* refs,
                       const RecogWorkArea* ctx);
// One sharp or flat in the box's x-range at vertical step `step`; nonzero with the box set to its rectangle.
int MatchSharps(short box[4], int step, short* buf);
int MatchFlats(short box[4], int step, short* buf);
// Naturals after box's right field cancelling the key `key`: how many of its accidentals they cancel, or 0. A
// negative key (a cancellation) counts as no key.
int MatchKeyNaturals(int clefType, int key, short box[4], const StaveGeomRefs* refs, const RecogWorkArea* ctx);

// The steps of the seven sharps and seven flats of a clef kind, null for a kind without a key row.
const unsigned char* KeyStepRow(int clefType, int sharps);
// The y of vertical step s at x on the current stave.
int StepYAt(int s, int x);

// Profile helpers. FindFirstPeak: the index of the first peak of p[0 .. n - 1] near `value`; at the end of the
// profile the best entry so far, 0 when there is none (an empty window).
int FindFirstPeak(const short* p, int n, int value, int slack);
int RangeMinimum(const short* p, int from, int to);
int HasSingleFall(const short* p, int n);
int IsNonIncreasing(const short* p, int n);
int CountZeroEntries(const short rc[4], const short* p);
