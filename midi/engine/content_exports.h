// The exported measure-content operations.
#pragma once

extern "C" {
// The time is in ticks from startBar, and a bar handle must come from the track of the same part
// and stave. Setting bit 30 of length asks for a full measure.
int VLMMIDI_PutNoteToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                             int voiceRow, int instrument, int pitch, int time, int length, int tieBegin, int tieEnd,
                             int accent, int sforzando, int neighbour, int velocity, int legato, int ottava,
                             int further);
// Pass marker -1 to store value unchanged instead of as a tempo; only part 0 is accepted.
int VLMMIDI_PutTempoToMeasure(void* key, void* score, int scorePart, int stave, int marker, int startBar, int endBar,
                              int value, int time);
int VLMMIDI_PutVolumeToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar,
                               int endBar, int voiceRow, int instrument, int volume, int time);
int VLMMIDI_PutPedalToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                              int voiceRow, int instrument, int down, int time);
// Call it twice for a hairpin with the same span, once with direction nonzero and once with 0.
int VLMMIDI_PutCrescendoToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar,
                                  int endBar, int direction, int span, int level, int time);
// One call is enough here, since the ramp is a single event.
int VLMMIDI_PutShortCrescToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar,
                                   int endBar, int startLevel, int endLevel, int endTime, int time);
int VLMMIDI_PutLyricToMeasure(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                              int time, const char* text);
int VLMMIDI_PutProgChangeToMeasure(void* key, void* score, int scorePart, int stave, int startBar, int voiceRow,
                                   int instrument, int program);
int VLMMIDI_PutChanCableToMeasure(void* key, void* score, int scorePart, int stave, int startBar, int voiceRow,
                                  int instrument, int portBefore, int chanBefore, int portAfter, int chanAfter);
// The denominator is the written one, such as 8, not its power of two.
int VLMMIDI_TimeSignToMeasure(void* key, void* score, int scorePart, int stave, int bar, int numerator,
                              int denominator, int after);
// A nonzero stop keeps the key on the named stave alone.
int VLMMIDI_KeySignToMeasure(void* key, void* score, int scorePart, int stave, int bar, int keySig, int stop);
// Call it once the markers of the range are in place; endBar itself is not processed.
int VLMMIDI_ProcessCrescendos(void* key, void* score, int scorePart, int stave, int startBar, int endBar);
int VLMMIDI_ClearBarNoteCrossing(void* key, void* score, int scorePart, int stave, int bar);
}
