// Time and key signatures: reading a time signature after a box on the current stave, telling the key reader
// where a time signature stands, key and time changes at a measure start, and choosing and inserting the
// start-of-stave signatures of each system.
#pragma once

#include "pageinput/stave_geom.h"
#include "platform/gdi/geometry.h"
#include "recognition/page_recognizers.h"
#include "recognition/recog_context.h"

struct ScoreRoot;

// Time results: numerator * 256 + denominator for digits, or one of the symbols; 0 none.
constexpr int kCommonTime = 4;
constexpr int kCutTime = 2;

// The time signature right of `box` (the symbol before it) on the current stave: the time result, with the box set
// to the signature's box when one was read. buf holds two profiles of max(page width, height) shorts.
int LocateTimeSignature(short box[4], short* buf, StaveGeom* geom);
// Nonzero when a time signature stands at the box's left (for the key reader).
int TestTimeSignatureAt(const short box[4], const RecogWorkArea* ctx, const StaveGeomRefs* refs);
// 0 when a barline stands at the box's left edge, else nonzero.
int CheckNoBarlineAt(const short box[4], short* buf, const StaveGeom* geom);
// The symbol checks; lines[1..5] the stave's lines at the box's left.
int VerifyCommonTimeSymbol(const short box[4], const int lines[6], short* buf);
int VerifyCutTimeSymbol(const short box[4], const int lines[6], short* buf);

// A key change or time signature at the start of the measure at x on stave `stave`: 1 when one was read.
int RecognizeMeasureSignatures(int stave, int x, short* clefs, short* keys, short* times, StaveSignatureRects* rects,
                               StaveGeomRefs* refs, RecogWorkArea* work);
// The measure-start key decision with previous key p, new key k (0 none) and f naturals found: the stave's new
// key result (k, -f, or 0 when no change is accepted); *pAccepted 1 when a change was accepted.
int DecideMeasureKey(int p, int k, int f, int* pAccepted);
// The count of accidentals of a key result used as a slot index (a cancellation -n, or a corrupt count, is 0).
int KeySlotOf(int key);
// 1 when something as tall as a note head stands within one and a half spaces right of the accidental in box, at
// its height.
int HeadBesideAccidental(const short box[4], const StaveGeom* geom);

// Start-of-stave key and time signatures of a page, system by system through cursor row `row`.
int AddRecognizedKeySignatures(ScoreRoot* score, int row, StaveGeomRefs* refs, RecogWorkArea* work,
                               StaveSignatureRects* rects, short* clefs, short* keys, StaveGeomArray* geoms);
// Stave s's time signature, read from the slot of its key's last accidental into slot 8: the time result, also
// stored in times[s]. A stave whose start box has no height (no signatures block) reads none.
int ReadStaveTimeSignature(int s, StaveSignatureRects* rects, const short* keys, short* times, StaveGeomArray* geoms,
                           short* buf);
int AddRecognizedTimeSignatures(ScoreRoot* score, int row, StaveGeomRefs* refs, RecogWorkArea* work,
                                StaveSignatureRects* rects, short* keys, short* times, StaveGeomArray* geoms);

// What one system's key signatures become: 0 when no stave has a key (slot 7 of every stave then gets left and
// right -1), else 1 with the insertion point and the per-stave arrays (36 entries, in stave order).
struct SystemKeyInsert {
  POINT point;
  int widths[kMaxStavesOnPage];
  int offsets[kMaxStavesOnPage];
  int kinds[kMaxStavesOnPage];
  int counts[kMaxStavesOnPage];
};
int KeySignaturesOfSystem(int first, int count, StaveSignatureRects* rects, const short* keys, SystemKeyInsert* out);

// The system's time signature from the staves' readings (first .. first + count - 1 of `times`, slot 8 of each
// already holding the reading's box): 1 with the choice to insert, 0 when nothing is inserted (the staves' slot 8
// then marks where their signatures end). verify (may be null) checks a symbol on a stave's box.
struct SystemTimeInsert {
  POINT point;
  int offsets[kMaxStavesOnPage];
  int numerator, denominator;
};
using TimeSymbolCheck = int (*)(int stave, int code, const short box[4]);
int TimeSignatureOfSystem(int first, int count, StaveSignatureRects* rects, const short* keys, short* times,
                          TimeSymbolCheck verify, SystemTimeInsert* out);
// The vote over readings: 1 digits (num / den), 2 a symbol (*pNum 0, *pDen the code), 0 none.
int VoteTimeSignature(const short* times, int count, int* pNum, int* pDen);
