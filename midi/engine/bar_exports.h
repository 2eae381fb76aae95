// The exported bar and measure operations.
#pragma once

extern "C" {
// Returns the new stave bar's handle, or 0 when the score is not registered or the time is out of
// range. A negative time counts as 0.
int VLMMIDI_PutBarLine(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount, int voltaPass,
                       int furtherMark, int scorePart, int page, int system, int scorePos, int stave, int time,
                       int handle, int staveIndex);
int VLMMIDI_ChangeBarLineRepet(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount, int voltaPass,
                               int furtherMark, int scorePart, int stave, int bar, int skip);
int VLMMIDI_ChangeBarLineIndex(void* key, void* score, int scorePos, int scorePart, int stave, int bar);
// All later bars of the track shift along, so the measures after the bar keep their length.
int VLMMIDI_ChangeBarLineTime(void* key, void* score, int time, int scorePart, int stave, int bar, int firstStave);
int VLMMIDI_DeleteBarLine(void* key, void* score, int scorePart, int stave, int bar, int keepRepeatBar);
// A startBar or endBar that names no bar is allowed and leaves that side of the range open to the
// clearing routine as 0.
int VLMMIDI_ClearMeasure(void* key, void* score, int scorePart, int stave, int startBar, int endBar, int withRepeatTrack);
// The handles in barBefore and barAfter belong to the stave's track, those in repeatBefore and
// repeatAfter to the part's own track; do not mix them. Any output pointer may be null.
int VLMMIDI_ClearStave(void* key, void* score, int stave, int system, int page, int scorePart, int* barBefore,
                       int* barAfter, int* repeatBefore, int* repeatAfter, int* time, int firstStave);
int VLMMIDI_GetTime(void* key, void* score, int scorePart, int stave, int handle);
int VLMMIDI_GetBarPosInScore(void* key, void* score, int scorePart, int stave, int bar, unsigned char* b0,
                             unsigned char* b1, unsigned char* b2, unsigned char* b3, short* scorePos);
// Any output pointer may be null, so callers ask only for what they need.
int VLMMIDI_GetBarClefSigns(void* key, void* score, int scorePart, int stave, int bar, unsigned char* clef,
                            signed char* keySig, unsigned char* numerator, unsigned char* denomLog2, int* hairpin,
                            int* crescendo, unsigned char* slurDepth, unsigned char* trillFirst,
                            unsigned char* trillSecond, int* trillPhase, int* trillOverhang, unsigned char* trillValue,
                            unsigned char* ottava, int* noteCrossing);
int VLMMIDI_SetBarClefSigns(void* key, void* score, int scorePart, int stave, int bar, int clef, int keySig,
                            int numerator, int denomLog2, int hairpin, int crescendo, int slurDepth, int staveIndex,
                            int ottava);
int VLMMIDI_SetBarTrill(void* key, void* score, int scorePart, int stave, int bar, int first, int second, int phase,
                        int overhang, int value);
int VLMMIDI_HasBarGraces(void* key, void* score, int scorePart, int stave, int bar, int which);
// Without chain it sets the flag that which = 0 reads in VLMMIDI_HasBarGraces, with chain the one
// for which = 1.
int VLMMIDI_SetBarGraces(void* key, void* score, int scorePart, int stave, int bar, int value, int chain);
int VLMMIDI_GetNextBarWithBegGraces(void* key, void* score, int scorePart, int stave, int bar);
// The given bar can itself be the answer; 0 means that none was found.
int VLMMIDI_GetNextBarBeginningNotEmpty(void* key, void* score, int scorePart, int stave, int bar);
int VLMMIDI_GetPrevBarEndingNotEmpty(void* key, void* score, int scorePart, int stave, int bar);
// Returns 1 only when the flags of the repeat bar changed, so 0 covers both failure and no change.
int VLMMIDI_SetBarJumpFlags(void* key, void* score, int scorePart, int stave, int bar, int flags);
int VLMMIDI_SetBarTemplates(void* key, void* score, int scorePart, int stave, int bar, const unsigned char* bytes);
// Does nothing while the document's m_bViewsOff is set.
int VLMMIDI_AdjustRepetitions(void* key, void* score);
int VLMMIDI_GetPrevBarTimeSign(void* key, void* score, int scorePart, int stave, int bar, int* numerator,
                               int* denomLog2, int* time, int fromPrevious);
int VLMMIDI_GetSysBegTime(void* key, void* score, int system, int page, int scorePart);
// Returns the played length in ticks, 0 when there is no measure and -1 without a document. The
// shorter and longer outputs are only ever raised to 1, so the caller must clear them first.
int VLMMIDI_SetMeasureDuration(void* key, void* score, int scorePart, int stave, int startBar, int endBar,
                               unsigned int lengthWord, int keepKey, int* shorter, int* longer);
// A limit that does not fit the measure map is dropped rather than refused, and the call still
// returns 1.
int VLMMIDI_SetPlayRange(void* key, void* score, int first, int last);
}
