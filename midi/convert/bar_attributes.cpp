/*
 * Turns a stave's notation records into the bar attributes and bar lines of the MIDI conversion
 * engine. Records are recognised by their four-character tags and decoded at fixed byte offsets. A
 * BarRunningState is updated record by record, and ScoreMidiPutBarAttributes hands its current
 * values to the engine for one bar, then drops the marks that belong to that bar alone.
 * ScoreMidiPutStaveBarlines works without that state: it walks the whole record stream and stores
 * each engine handle back in its record.
 */
#include "midi/convert/bar_attributes.h"

#include "midi/engine/bar_exports.h"
#include "score/score.h"

namespace {

// Byte offsets of the records the walk reads.
constexpr int kClefKindByte = 16;
constexpr BYTE kClefChangeBit = 0x80;
constexpr int kKeyKindByte = 20;
constexpr int kKeyCountByte = 21;
constexpr int kKeyKindFlats = 16;
constexpr int kTimeNumeratorByte = 18;
constexpr int kTimeDenominatorByte = 19;
constexpr int kOttavaWordByte = 20;
constexpr int kOttavaAlta = 0x1000;
constexpr int kOttavaDown = 255;
constexpr int kRepeVariantByte = 16;
constexpr int kDynsVariantByte = 16;
constexpr int kBarlineVoltaByte = 24;
constexpr int kBarlineCountByte = 25;
constexpr int kBarlineTypeByte = 22;

int LittleWord(const BYTE* p) { return p[0] | (p[1] << 8); }

constexpr int kBarHandleByte = 16;

bool IsBarRecord(const BYTE* r) { return IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send"); }

}  // namespace

// Either output pointer may be null. A type outside the three groups gives 0 for both, so a plain
// bar line needs no case of its own.
void BarlineTypeRepeats(int type, int* begins, int* ends) {
  int b = 0;
  int e = 0;
  switch (type) {
    case 134:
    case 136:
    case 143:
      b = 1;
      break;
    case 135:
    case 137:
    case 144:
      e = 1;
      break;
    case 138:
    case 139:
    case 140:
    case 145:
      b = 1;
      e = 1;
      break;
    default:
      break;
  }
  if (begins) *begins = b;
  if (ends) *ends = e;
}

// A null record or one with another tag returns the default BarlineRepeats. The volta byte holds
// two values: 0x32 gives voltaPass 2 and furtherMark 3.
BarlineRepeats GetBarlineRepeats(const BYTE* record) {
  BarlineRepeats r;
  if (record == nullptr || !IsTag(record, "barl")) return r;
  BarlineTypeRepeats(record[kBarlineTypeByte], &r.repeatStart, &r.repeatEnd);
  r.repeatCount = record[kBarlineCountByte];
  r.voltaPass = record[kBarlineVoltaByte] & 0x0F;
  r.furtherMark = record[kBarlineVoltaByte] >> 4;
  return r;
}

int RepeVariantJumpFlags(int variant) {
  switch (variant) {
    case 1:
      return kJumpDaCapo | kJumpAlCoda;
    case 2:
      return kJumpDalSegno | kJumpAlCoda;
    case 3:
      return kJumpDaCapo | kJumpAlFine;
    case 4:
      return kJumpDaCapo | kJumpAlSegno;
    case 5:
      return kJumpFine;
    case 6:
      return kJumpSegno;
    case 7:
      return kJumpDalSegno | kJumpAlFine;
    case 8:
      return kJumpCoda;
    case 9:
      return kJumpToCoda;
    case kRepeVariantRepeatLast:
      return kJumpRepeatLast;
    default:
      return 0;
  }
}

int ClefRecordKind(const BYTE* record) {
  // Bit 7 marks a clef change inside the stave; the kind is below it. The pitch tables have rows for 1..10 only.
  const int kind = record[kClefKindByte] & static_cast<BYTE>(~kClefChangeBit);
  if (kind < kClefTreble || kind > kClefPercussion) return kClefTreble;
  return kind;
}

// Flats count downwards: three flats give -3, three sharps 3.
int KeyRecordValue(const BYTE* record) {
  const int count = record[kKeyCountByte];
  return record[kKeyKindByte] == kKeyKindFlats ? -count : count;
}

// Rounds down to a power of two: 8 gives 3, 6 gives 2, and anything below 2, negatives included,
// gives 0.
int DenominatorLog2(int noteValue) {
  if (noteValue < 2) return 0;
  int log = 0;
  while ((noteValue >>= 1) != 0) ++log;
  return log;
}

void BarRunningState::ApplyRecord(const BYTE* record, bool resolveSymbolTime) {
  if (IsTag(record, "clef")) {
    clef = ClefRecordKind(record);
  } else if (IsTag(record, "kysg")) {
    key = KeyRecordValue(record);
  } else if (IsTag(record, "tmsg")) {
    const int denominator = record[kTimeDenominatorByte];
    numerator = record[kTimeNumeratorByte];
    // With resolveSymbolTime set, a numerator of 0 takes the denominator, so 0 over 4 becomes 4
    // over 4; otherwise the 0 is kept.
    if (numerator == 0 && resolveSymbolTime) numerator = denominator;
    denomLog2 = DenominatorLog2(denominator);
  } else if (IsTag(record, "slur")) {
    ++slurDepth;
  } else if (IsTag(record, "slu-")) {
    // An end without an open slur is ignored, which keeps the depth from going negative.
    if (slurDepth > 0) --slurDepth;
  } else if (IsTag(record, "all8")) {
    ottava = LittleWord(record + kOttavaWordByte) == kOttavaAlta ? 1 : kOttavaDown;
  } else if (IsTag(record, "all^")) {
    ottava = 0;
  } else if (IsTag(record, "dyna") || IsTag(record, "cres")) {
    // A second opening before the close changes nothing, as hairpins are tracked as open or
    // closed, not nested.
    if (!hairpinOpen) {
      hairpinOpen = 1;
      crescendo = 1;
    }
  } else if (IsTag(record, "dyn-") || IsTag(record, "cre^")) {
    if (hairpinOpen) {
      hairpinOpen = 0;
      crescendo = 1;
    }
  } else if (IsTag(record, "dyns")) {
    const int variant = record[kDynsVariantByte];
    if (variant == 1 || variant == 2) crescendo = 1;
  } else if (IsTag(record, "repe")) {
    const int variant = record[kRepeVariantByte];
    // Kept out of jumpFlags because ScoreMidiWalkRecord sends it to the walk's start bar, while
    // the other jumps gather here for the next bar put.
    if (variant == kRepeVariantRepeatLast)
      repeatLast = 1;
    else
      jumpFlags |= RepeVariantJumpFlags(variant);
  }
}

// Clef, key, time, slur depth, ottava and the open hairpin stay, since they carry on into the
// following bars.
void BarRunningState::ClearBarMarks() {
  jumpFlags = 0;
  repeatLast = 0;
  crescendo = 0;
}

int ScoreMidiPutBarAttributes(const BarTarget& target, int bar, BarRunningState* state, const BYTE templates[4]) {
  const ConvertEngine& e = ConvertMidiEngine();
  e.SetBarClefSigns(target.key, target.score, target.scorePart, target.stave, bar, state->clef, state->key,
                    state->numerator, state->denomLog2, state->hairpinOpen, state->crescendo, state->slurDepth,
                    target.staveIndex, state->ottava);
  e.SetBarTemplates(target.key, target.score, target.scorePart, target.stave, bar, templates);
  e.SetBarJumpFlags(target.key, target.score, target.scorePart, target.stave, bar, state->jumpFlags);
  // Must come after the engine calls, which still read crescendo and jumpFlags.
  state->ClearBarMarks();
  return 1;
}

void ScoreMidiWalkRecord(const BarTarget& target, int startBar, const BYTE* record, BarRunningState* state) {
  state->ApplyRecord(record, false);
  // With startBar 0 nothing is sent, and the mark stays set until ClearBarMarks.
  if (state->repeatLast && startBar != 0) {
    ConvertMidiEngine().SetBarJumpFlags(target.key, target.score, target.scorePart, target.stave, startBar,
                                        kJumpRepeatLast);
    state->repeatLast = 0;
  }
}

int ScoreMidiPutStaveBarlines(const BarTarget& target, BYTE* stave, const StaveBarsPlace& place) {
  if (stave == nullptr) return 0;
  const ConvertEngine& e = ConvertMidiEngine();
  const int last = RdW(stave, stv::kLastRecord);
  int count = 0;
  // The bound is inclusive because the record starting at offset last is itself part of the walk.
  for (int offset = 0; offset <= last;) {
    BYTE* r = stave + stv::kRecords + offset;
    const int size = GetObjectSize(r);
    if (IsBarRecord(r)) {
      // For "sbeg" and "send" records this yields the defaults, so they are put as bar lines
      // without decoded repeats.
      const BarlineRepeats rep = GetBarlineRepeats(r);
      const int handle = e.PutBarLine(target.key, target.score, rep.repeatStart, rep.repeatEnd, rep.repeatCount,
                                      rep.voltaPass, rep.furtherMark, target.scorePart, place.page, place.system,
                                      offset, target.stave, place.time, place.barAfter, target.staveIndex);
      // Only the low 16 bits of the handle are kept, in bytes 16 and 17, clear of the type, volta
      // and count bytes at 22, 24 and 25.
      WrW(r, kBarHandleByte, static_cast<WORD>(handle));
      ++count;
    }
    // A broken size ends the walk rather than looping or reading past the stream.
    if (size <= 0) break;
    offset += size;
  }
  return count;
}
