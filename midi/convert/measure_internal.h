// Helpers shared by the files of a measure's conversion (not for other folders).
#pragma once

#include "midi/convert/measure_work.h"
#include "score/score.h"

namespace measure {

// Byte offsets of the records a measure's conversion reads and writes.
constexpr int kBarHandle = 16;    // 'barl', 'sbeg', 'send'
constexpr int kBarLength = 26;    // 'barl': the measure's length in MIDI ticks (four bytes)
constexpr int kBarTimeSign = 30;  // 'barl': numerator << 8 | note value
constexpr int kColumnCount = 16;  // 'vrte', 'grcn': low four bits
constexpr int kColumnStart = 18;  // 'vrte', 'grcn': start in MIDI ticks (four bytes)
constexpr int kStemCode = 16;     // 'stem'
constexpr int kStemDots = 17;
constexpr int kStemShape = 18;  // notes << 4, up 8, down 4, beamed 2, flag 1
constexpr int kStemVoice = 19;  // voice, 0x40 explicit
constexpr int kStemBeams = 20;
constexpr int kStemArticulation = 21;
constexpr int kStemMordent = 22;
constexpr int kStemInvertedMordent = 23;
constexpr int kStemTurn = 24;
constexpr int kStemFermata = 25;
constexpr int kStemTremolo = 26;
constexpr int kStemOtherStave = 27;  // bit 3: direction reversed for voices
constexpr BYTE kRecordNew = 0x08;    // flags byte: entered since the last conversion
constexpr BYTE kRecordRelayout = 0x10;
constexpr int kNoteDrum = 8;
constexpr int kNoteStep = 9;
constexpr int kNoteCross = 10;  // 0x10 shown below, 0x20 above
constexpr int kNoteTie = 11;    // 0x80 tie begins, 0x08 tie ends
constexpr int kNoteAccidental = 12;
constexpr int kNoteVelocityUsed = 14;
constexpr int kNoteVelocity = 15;
constexpr int kNoteFurther = 17;

constexpr long kEighthTicks = 10080;
constexpr long kSixteenthTicks = 5040;
constexpr int kSforzandoVelocity = 110;

inline BYTE* Rec(BYTE* stave, int offset) { return stave + stv::kRecords + offset; }
inline const BYTE* Rec(const BYTE* stave, int offset) { return stave + stv::kRecords + offset; }
inline int LastOffset(const BYTE* stave) { return RdW(stave, stv::kLastRecord); }
inline bool IsBar(const BYTE* r) { return IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send"); }
inline bool IsColumnRecord(const BYTE* r) { return IsTag(r, "vrte") || IsTag(r, "grcn"); }
inline int Word(const BYTE* p) { return p[0] | (p[1] << 8); }

// The workspace and score every engine call takes first.
inline void* Key() { return GetCurrentScore(); }

// MIDI length of a span, start and end rounded apart.
inline int MidiSpan(long start, long duration) { return MidiTicksOf(start + duration) - MidiTicksOf(start); }

// Marks a 'stem' record for beam re-layout while re-layout is on; any other record is left alone.
void MarkStemForRelayout(BYTE* record);

// The measure's length in notation ticks.
inline long MeasureLength(const MeasureWork* w) { return static_cast<long>(w->duration & kMeasureLengthMask); }

}  // namespace measure
