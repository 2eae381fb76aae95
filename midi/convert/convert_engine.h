// The engine calls the score-to-MIDI conversion makes, gathered in one table so that tests can put a recording
// engine in their place. Each entry has the signature of the library's export of the same name.
#pragma once

#include <cstddef>

// The members have no initialisers, so a partial table must be made with braces, as in
// `ConvertEngine t{}`; an unset slot would otherwise hold garbage that passes for a real entry.
// Both key and score are untyped pointers, so the compiler does not notice when a caller swaps
// them.
struct ConvertEngine {
  // The values have the form BarRunningState keeps: keySig is positive for sharps and negative for
  // flats, and denomLog2 is an exponent, so 6/8 goes in as numerator 6 and denomLog2 3.
  int (*SetBarClefSigns)(void* key, void* score, int scorePart, int stave, int bar, int clef, int keySig, int numerator,
                         int denomLog2, int hairpin, int crescendo, int slurDepth, int staveIndex, int ottava);
  // No length goes with the bytes, so the caller must supply as many as the engine reads; the
  // barline step works with an array of four.
  int (*SetBarTemplates)(void* key, void* score, int scorePart, int stave, int bar, const unsigned char* bytes);
  // The flags are BarJumpFlag bits joined with or: da capo al fine is 0x80 | 0x10 = 0x90.
  int (*SetBarJumpFlags)(void* key, void* score, int scorePart, int stave, int bar, int flags);
  // Belongs after a change of jump flags, so that the repetitions are rebuilt from the new ones.
  int (*AdjustRepetitions)(void* key, void* score);
  // The five repeat arguments follow the order of BarlineRepeats. A volta byte of 0x21 is passed
  // in halves, as voltaPass 1 and furtherMark 2. The returned handle is kept in two bytes of the
  // barline record, so it has to fit 16 bits there.
  int (*PutBarLine)(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount, int voltaPass,
                    int furtherMark, int scorePart, int page, int system, int scorePos, int stave, int time, int handle,
                    int staveIndex);

  // Bars and measures.
  int (*ClearStave)(void* key, void* score, int stave, int system, int page, int scorePart, int* barBefore,
                    int* barAfter, int* repeatBefore, int* repeatAfter, int* time, int firstStave);
  int (*ChangeBarLineTime)(void* key, void* score, int time, int scorePart, int stave, int bar, int firstStave);
  int (*GetTime)(void* key, void* score, int scorePart, int stave, int handle);
  // The results come back through pointers of different widths, so the variables behind them need
  // exactly these types. The key is a signed char, which keeps three flats as -3, while ottava is
  // unsigned and can hold 255.
  int (*GetBarClefSigns)(void* key, void* score, int scorePart, int stave, int bar, unsigned char* clef,
                         signed char* keySig, unsigned char* numerator, unsigned char* denomLog2, int* hairpin,
                         int* crescendo, unsigned char* slurDepth, unsigned char* trillFirst,
                         unsigned char* trillSecond, int* trillPhase, int* trillOverhang, unsigned char* trillValue,
                         unsigned char* ottava, int* noteCrossing);
  int (*ClearMeasure)(void* key, void* score, int scorePart, int stave, int startBar, int endBar, int withRepeatTrack);
  int (*GetPrevBarTimeSign)(void* key, void* score, int scorePart, int stave, int bar, int* numerator, int* denomLog2,
                            int* time, int fromPrevious);
  int (*SetMeasureDuration)(void* key, void* score, int scorePart, int stave, int startBar, int endBar,
                            unsigned int lengthWord, int keepKey, int* shorter, int* longer);
  int (*HasBarGraces)(void* key, void* score, int scorePart, int stave, int bar, int which);
  int (*SetBarGraces)(void* key, void* score, int scorePart, int stave, int bar, int value, int chain);
  int (*GetNextBarBeginningNotEmpty)(void* key, void* score, int scorePart, int stave, int bar);
  int (*GetPrevBarEndingNotEmpty)(void* key, void* score, int scorePart, int stave, int bar);
  int (*GetNextBarWithBegGraces)(void* key, void* score, int scorePart, int stave, int bar);
  // The position comes back as a short, although PutBarLine takes it as an int.
  int (*GetBarPosInScore)(void* key, void* score, int scorePart, int stave, int bar, unsigned char* b0,
                          unsigned char* b1, unsigned char* b2, unsigned char* b3, short* scorePos);
  int (*PutTempoToMeasure)(void* key, void* score, int scorePart, int stave, int marker, int startBar, int endBar,
                           int value, int time);

  // The document: clearing, the up-to-date flag, undo and views.
  int (*ClearMidi)(void* key, void* score);
  int (*IsMidiUpToDate)(void* key, void* score);
  int (*SetMidiUpToDate)(void* key, void* score, int flag);
  int (*MaketMidiUpToDate)(void* key, void* score);
  int (*EnableUpdatingViews)(void* key, void* score, int on);
  int (*UpdateViews)(void* key, void* score);
  int (*UndoEnable)(void* key, void* score, int on);
  int (*UpdateDevsInTracks)(void* key, void* score);

  // Tracks and voices.
  int (*SetGeneralMidiSettings)(void* key, void* score, const unsigned char* settings, std::size_t count, int value);
  int (*NewTrack)(void* key, void* score, int scorePart, int stave);
  int (*SetTrackData)(void* key, void* score, int scorePart, int stave, const char* name, int notify);
  int (*GetVoiceChannel)(void* key, void* score, int scorePart, int stave, int voiceRow, int instrument);
  // The one entry without key and score: a port number is its whole input.
  int (*DevToDevSet)(int port);
  // Ten plain ints follow the instrument name, so a swapped pair such as channel and port compiles
  // silently; check the order at each call.
  int (*SetTrackChannelData)(void* key, void* score, int scorePart, int stave, int voiceRow, int instrument,
                             const char* instrumentName, int program, int channel, int port, int secondValue, int pan,
                             int volume, int mute, int solo, int notify, int volumeFlag);
};

// The engine the conversion talks to (the library's exports unless a test put another).
const ConvertEngine& ConvertMidiEngine();
// Puts a table (copied; null entries take the exports). Null restores the exports.
void SetConvertMidiEngine(const ConvertEngine* table);
