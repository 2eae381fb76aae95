// The attributes a MIDI bar takes from the notation at its barline: clef, key and time signature in force,
// open hairpin and crescendo marks, slur depth, ottava shift, repeat and jump marks, and the stave's per-voice
// instrument indexes. A walk over a stave's records keeps them in a BarRunningState.
#pragma once

#include "midi/convert/convert_engine.h"
#include "platform/types.h"

struct ScoreRoot;
struct ScoreWorkspace;

// Jump flags of a bar (the word the engine stores per bar).
enum BarJumpFlag : int {
  kJumpFine = 0x01,
  kJumpSegno = 0x02,
  kJumpCoda = 0x04,
  kJumpRepeatLast = 0x08,
  kJumpAlFine = 0x10,
  kJumpAlSegno = 0x20,
  kJumpAlCoda = 0x40,
  kJumpDaCapo = 0x80,
  kJumpDalSegno = 0x100,
  kJumpToCoda = 0x200,
};

// The 'repe' variant that repeats the last measure: a flag on the bar where the measure begins, not at its end.
constexpr int kRepeVariantRepeatLast = 10;

// Clef kinds as the bars and the pitch tables take them.
constexpr int kClefTreble = 1;
constexpr int kClefPercussion = 10;

// Repeat marks and volta halves that a barline record hands to the engine when its bar is put.
struct BarlineRepeats {
  int repeatStart = 0;
  int repeatEnd = 0;
  int repeatCount = 0;
  int voltaPass = 0;    // low four bits of the volta byte
  int furtherMark = 0;  // high four bits
};

// Whether a barline type (byte 22 of 'barl') begins and ends a repeat.
void BarlineTypeRepeats(int type, int* begins, int* ends);
// The marks of a 'barl', 'sbeg' or 'send' record ('sbeg' and 'send', and other records, carry none).
BarlineRepeats GetBarlineRepeats(const BYTE* record);
// Jump flags that a 'repe' variant adds (variant 10 gives kJumpRepeatLast; the caller decides where it goes).
int RepeVariantJumpFlags(int variant);

// The clef kind of a 'clef' record: the clef-change bit 7 is masked off, and kinds outside 1..10 play as treble.
int ClefRecordKind(const BYTE* record);
// The key of a 'kysg' record: +count for sharps (kind 1), -count for flats (kind 16).
int KeyRecordValue(const BYTE* record);
// Base-2 logarithm of a note value (0 below 2).
int DenominatorLog2(int noteValue);

// The running state of a walk over a stave's records.
struct BarRunningState {
  int clef = 0;  // 0: not known yet (the bar keeps its own)
  int key = 0;
  int numerator = 4;
  int denomLog2 = 2;
  int hairpinOpen = 0;
  int crescendo = 0;
  int slurDepth = 0;
  int ottava = 0;  // +1 ottava alta, 255 one octave down, 0 none
  int jumpFlags = 0;
  int repeatLast = 0;  // a 'repe' variant 10 seen since the last barline

  // Updates the state from one record; `resolveSymbolTime` replaces a numerator of 0 (common and cut time) by
  // the denominator byte, as the measure scan does. Other records leave the state alone.
  void ApplyRecord(const BYTE* record, bool resolveSymbolTime);
  // Clears what is gathered from one barline to the next.
  void ClearBarMarks();
};

// Where a bar's attributes go: the score, its part, the stave number and the stave index of the system.
struct BarTarget {
  ScoreWorkspace* key = nullptr;
  ScoreRoot* score = nullptr;
  int scorePart = 0;
  int stave = 0;
  int staveIndex = 0;
};

// The stave walk's step at a barline: clef signs, the templates and the jump flags gathered since the previous
// barline go on the bar; the gathered marks are then cleared. Repetitions are rebuilt when the flags changed.
// Returns 1.
int ScoreMidiPutBarAttributes(const BarTarget& target, int bar, BarRunningState* state, const BYTE templates[4]);
// The stave walk's step at any other record: the running state follows it, and a 'repe' that repeats the last
// measure marks the bar where the current measure begins at once (none when startBar is 0).
void ScoreMidiWalkRecord(const BarTarget& target, int startBar, const BYTE* record, BarRunningState* state);

// Where the bars of one stave of a system go in the song.
struct StaveBarsPlace {
  int page = 0;
  int system = 0;
  int time = 0;      // the time the engine's stave clearing answered
  int barAfter = 0;  // the stave's bar after the system
};

// Puts a bar for every 'barl', 'sbeg' and 'send' record of the stave stream, in stave order, with its repeat
// marks, and keeps the returned handle in bytes 16-17 of the record (the bars' times follow from the measure
// lengths set later). Returns the number of bars put.
int ScoreMidiPutStaveBarlines(const BarTarget& target, BYTE* stave, const StaveBarsPlace& place);
