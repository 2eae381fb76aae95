// Byte positions of the score's stave records that the NIFF export reads (records are little-endian; positions
// count from the record start). The box (left, top, right, bottom) and the flags byte are in the record header
// shared by every boxed record.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/types.h"

namespace nrec {

constexpr std::size_t kSize = 4;
constexpr std::size_t kFlags = 5;
constexpr std::size_t kHalfWidth = 6;
constexpr std::size_t kLeft = 8, kTop = 10, kRight = 12, kBottom = 14;
constexpr BYTE kHidden = 0x02;

// "stem"
constexpr std::size_t kStemCode = 16;  // bits 0-3 code; bit 7 multi-measure rest, count in bits 0-6
constexpr std::size_t kStemDots = 17;
constexpr std::size_t kStemFlags = 18;  // bits 4-7 notes; bit 0 flags drawn; bit 2 left/down; bit 3 up
constexpr std::size_t kStemVoice = 19;
constexpr std::size_t kStemBeams = 20;  // bits 4-7 to the left, 0-3 to the right
constexpr std::size_t kStemArticulations = 21;
constexpr std::size_t kStemOrnament1 = 22, kStemOrnament2 = 23, kStemOrnament3 = 24;
constexpr std::size_t kStemArticulation5 = 25;
constexpr std::size_t kStemTremolo = 26;
// "not~"
constexpr std::size_t kNoteStep = 9;
constexpr std::size_t kNoteSide = 10;  // bit 7
constexpr std::size_t kNoteAccidental = 12;
// "beam", "tupl", "tieb", "tie-", "slur", "slu-", "tril", "tri-", "dyna", "dyn-", "all8", "pedd": pair id
constexpr std::size_t kPairId = 16;
constexpr std::size_t kBeamCount = 18;
// "bea~", "tup~"
constexpr std::size_t kMemberGroup = 8, kMemberCount = 10, kMemberIndex = 11;
constexpr std::size_t kMemberRatioA = 12, kMemberRatioB = 13;
// "tupl"
constexpr std::size_t kTupletCount = 18, kTupletRatioA = 24, kTupletRatioB = 25, kTupletPlacement = 29;
// "tieb", "tie-": bit 0 of byte 18 broken at / resumed after a system break; "slur" too: P0..P3 at 20
constexpr std::size_t kTieBroken = 18;
constexpr std::size_t kCurvePoints = 20;
// "barl"
constexpr std::size_t kBarNumber = 20, kBarType = 22, kBarEnding = 24, kBarEndingCount = 25;
// "repe", "clef", "dyns", "temp", "fing", "bowg", "pedl", "temk": byte 16
constexpr std::size_t kVariant = 16;
// "cres", "sfzd", "acct" variant (16-bit), "all8" variant (16-bit)
constexpr std::size_t kWordVariant = 20;
// "tmsg"
constexpr std::size_t kTimeNumerator = 18, kTimeDenominator = 19;
// "kysg"
constexpr std::size_t kKeyKind = 20, kKeyCount = 21;
// "dyna" bit 0: decreasing
constexpr std::size_t kHairpinShape = 18;
// "tril"
constexpr std::size_t kTrillKind = 18;
// "all^"
constexpr std::size_t kOttavaEndPair = 10;
// "pedd"
constexpr std::size_t kPedalNodes = 18, kPedalStyle = 20;
// "ped^"
constexpr std::size_t kPedalPointX = 8, kPedalPointPair = 10, kPedalPointStyle = 14;
// "temk"
constexpr std::size_t kTempoUnit = 16, kTempoDots = 17, kTempoBpm = 18;

inline int Short(const BYTE* r, std::size_t off) {
  SHORT v;
  std::memcpy(&v, r + off, 2);
  return v;
}
inline int Word(const BYTE* r, std::size_t off) {
  WORD v;
  std::memcpy(&v, r + off, 2);
  return v;
}
inline bool Is(const BYTE* r, const char* tag) { return std::memcmp(r, tag, 4) == 0; }
inline bool Hidden(const BYTE* r) { return (r[kFlags] & kHidden) != 0; }
inline int Left(const BYTE* r) { return Short(r, kLeft); }
inline int Top(const BYTE* r) { return Short(r, kTop); }
inline int Right(const BYTE* r) { return Short(r, kRight); }
inline int Bottom(const BYTE* r) { return Short(r, kBottom); }
inline int StemNotes(const BYTE* stem) { return stem[kStemFlags] >> 4; }
inline int StemCode(const BYTE* stem) { return stem[kStemCode] & 0x0f; }

}  // namespace nrec
