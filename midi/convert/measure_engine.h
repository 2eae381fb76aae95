// The engine calls a measure's conversion makes beyond the bar attributes' table (bar_attributes.h), passed
// through a table so that tests can record them. Null entries take the library's exports.
#pragma once

// Lists the engine functions through which a measure is cleared, sized, filled with notes and
// marks, and finished. The conversion calls ClearMeasure and SetMeasureDuration first, then the
// Put functions, and ProcessCrescendos and SetBarTrill last. It passes times and lengths in MIDI
// ticks, not notation ticks. Zero from PutNoteToMeasure is counted as a failure, unless the
// engine's processing is switched off.
struct MeasureEngine {
  int (*GetTime)(void* key, void* score, int scorePart, int stave, int handle);
  int (*HasBarGraces)(void* key, void* score, int scorePart, int stave, int bar, int which);
  int (*SetBarGraces)(void* key, void* score, int scorePart, int stave, int bar, int value, int chain);
  int (*GetBarClefSigns)(void* key, void* score, int scorePart, int stave, int bar, unsigned char* clef,
                         signed char* keySig, unsigned char* numerator, unsigned char* denomLog2, int* hairpin,
                         int* crescendo, unsigned char* slurDepth, unsigned char* trillFirst,
                         unsigned char* trillSecond, int* trillPhase, int* trillOverhang, unsigned char* trillValue,
                         unsigned char* ottava, int* noteCrossing);
  int (*ChangeBarLineIndex)(void* key, void* score, int scorePos, int scorePart, int stave, int bar);
  int (*ClearBarNoteCrossing)(void* key, void* score, int scorePart, int stave, int bar);
  int (*ClearMeasure)(void* key, void* score, int scorePart, int stave, int startBar, int endBar, int withRepeatTrack);
  // The length word carries MIDI ticks in its low part and the measure's flag bits above them. A
  // result of zero or more is the length the conversion goes on with; a negative one leaves its
  // own length standing.
  int (*SetMeasureDuration)(void* key, void* score, int scorePart, int stave, int startBar, int endBar,
                            unsigned int lengthWord, int staveIndex, int* shorter, int* longer);
  // Here scorePos counts from the owning barline, while the mark and lyric calls get an offset
  // into the whole record stream.
  int (*PutNoteToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                          int voiceRow, int instrument, int pitch, int time, int length, int tieBegin, int tieEnd,
                          int accent, int sforzando, int neighbour, int velocity, int legato, int ottava, int further);
  // A fermata makes two calls, value 2 at its start and value 1 at its end, both with marker -1.
  int (*PutTempoToMeasure)(void* key, void* score, int scorePart, int stave, int marker, int startBar, int endBar,
                           int value, int time);
  int (*PutVolumeToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                            int voiceRow, int instrument, int volume, int time);
  int (*PutPedalToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                           int voiceRow, int instrument, int down, int time);
  // The direction is 1 where a hairpin starts and 0 where it ends; span carries the id that both
  // ends share.
  int (*PutCrescendoToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                               int direction, int span, int level, int time);
  // The end time comes before the start time, so the two are easily swapped.
  int (*PutShortCrescToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar,
                                int endBar, int startLevel, int endLevel, int endTime, int time);
  int (*PutLyricToMeasure)(void* key, void* score, int scorePart, int stave, int scorePos, int startBar, int endBar,
                           int time, const char* text);
  int (*ProcessCrescendos)(void* key, void* score, int scorePart, int stave, int startBar, int endBar);
  int (*SetBarTrill)(void* key, void* score, int scorePart, int stave, int bar, int first, int second, int phase,
                     int overhang, int value);
  // The clef and key are filled in by the caller beforehand with the values of the note's own
  // column.
  int (*GetTrackSignsAtTime)(void* key, void* score, int scorePart, int staveA, int staveB, int bar, int time,
                             int* clef, int* keySig);
  unsigned char (*RelDrumSetToMidiPitch)(unsigned char pitch);
};

// The table the conversion talks to.
const MeasureEngine& MeasureMidiEngine();
// Puts a table (copied; null entries take the exports). Null restores the exports.
void SetMeasureMidiEngine(const MeasureEngine* table);
