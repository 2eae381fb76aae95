// The NIFF file as this system writes and reads it: a big-endian RIFX container of chunks, lists and tags.
// Constants, the chunk length table, the catalogues of chunk and tag sizes, and the byte-order helpers that the
// object model (niff_chunk.h) and the reader (niff/import/niff_reader.h) share.
#pragma once

#include <cstddef>

#include "platform/byte_order.h"
#include "platform/types.h"

// A four-character chunk id held with its first character in the most significant byte, so that writing it
// big-endian puts the characters in text order.
constexpr DWORD NiffId(const char (&s)[5]) {
  return (static_cast<DWORD>(static_cast<BYTE>(s[0])) << 24) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 8) | static_cast<DWORD>(static_cast<BYTE>(s[3]));
}

// Container ids and the form types.
constexpr DWORD kNiffRiffId = NiffId("RIFX");
constexpr DWORD kNiffListId = NiffId("LIST");
// Form type of the files this system writes; the reader also accepts kNiffFormNiff.
constexpr DWORD kNiffFormOwn = NiffId("FFIN");
constexpr DWORD kNiffFormNiff = NiffId("NIFF");

// Chunk header: id and data size, 4 bytes each.
constexpr int kNiffChunkHeaderSize = 8;
// Data size of a new list or form: its type alone.
constexpr int kNiffListTypeSize = 4;
// Tag header: id byte and size byte.
constexpr int kNiffTagHeaderSize = 2;

// Fixed data sizes of the chunks with a fixed part (offset of the first tag).
namespace niff_size {
constexpr int kChunkLengthTable = 312;
constexpr int kNiffInfo = 14;
constexpr int kPart = 10;
constexpr int kFontDescription = 9;
constexpr int kStaffGrouping = 5;
constexpr int kTimeSlice = 5;
// Bytes of the version text at the start of "nnfo".
constexpr int kVersionText = 8;
}  // namespace niff_size

// One entry of the chunk length table: a chunk id and its fixed data size, -1 for a chunk without tags.
struct NiffChunkLength {
  DWORD nId;
  LONG nSize;
};
constexpr int kNiffChunkLengthCount = 39;
constexpr int kNiffChunkLengthEntrySize = 8;
static_assert(kNiffChunkLengthCount * kNiffChunkLengthEntrySize == niff_size::kChunkLengthTable);

// The table written as "clt ", in file order: alphabetical except that "pren" stands before "pdlp" and "sthd"
// before "stfg"; readers of our files rely on the order as written. "chrd" and "gtgr" are listed though this
// system never writes them.
inline constexpr NiffChunkLength g_aNiffChunkLengths[kNiffChunkLengthCount] = {
    {NiffId("acdl"), 1},  {NiffId("altg"), 3},  {NiffId("artc"), 2},  {NiffId("augd"), 0},  {NiffId("barl"), 4},
    {NiffId("beam"), 2},  {NiffId("chrd"), 2},  {NiffId("clef"), 3},  {NiffId("clt "), -1}, {NiffId("dynm"), 1},
    {NiffId("fing"), 1},  {NiffId("fntd"), 9},  {NiffId("gtgr"), 4},  {NiffId("hrpn"), 1},  {NiffId("keys"), 1},
    {NiffId("lyrc"), 3},  {NiffId("nnfo"), 14}, {NiffId("note"), 6},  {NiffId("octv"), 5},  {NiffId("ornm"), 2},
    {NiffId("part"), 10}, {NiffId("pghd"), 0},  {NiffId("pren"), 1},  {NiffId("pdlp"), 1},  {NiffId("rept"), 3},
    {NiffId("rest"), 6},  {NiffId("slur"), 0},  {NiffId("stbl"), -1}, {NiffId("stem"), 0},  {NiffId("sthd"), 0},
    {NiffId("stfg"), 5},  {NiffId("syhd"), 0},  {NiffId("text"), 2},  {NiffId("tie "), 0},  {NiffId("time"), 2},
    {NiffId("tmlo"), 2},  {NiffId("tmpo"), 8},  {NiffId("tmsl"), 5},  {NiffId("tupl"), 0},
};

// Fixed data size of a chunk kind from g_aNiffChunkLengths; -1 for an id that is not listed or that has no fixed
// part.
constexpr LONG NiffFixedSize(DWORD id) {
  for (const NiffChunkLength& e : g_aNiffChunkLengths)
    if (e.nId == id) return e.nSize;
  return -1;
}
static_assert(NiffFixedSize(NiffId("nnfo")) == niff_size::kNiffInfo);
static_assert(NiffFixedSize(NiffId("part")) == niff_size::kPart);
static_assert(NiffFixedSize(NiffId("fntd")) == niff_size::kFontDescription);
static_assert(NiffFixedSize(NiffId("stfg")) == niff_size::kStaffGrouping);
static_assert(NiffFixedSize(NiffId("tmsl")) == niff_size::kTimeSlice);

// Tag ids of the tags this system writes (and the staff-line count that the reader takes from files).
enum NiffTagId : BYTE {
  kNiffTagAbsolutePlacement = 1,
  kNiffTagAltEnding = 2,
  kNiffTagAnchorOverride = 3,
  kNiffTagBezierIncoming = 5,
  kNiffTagBezierOutgoing = 6,
  kNiffTagFontId = 13,
  kNiffTagGraceNote = 14,
  kNiffTagHeight = 17,
  kNiffTagId = 18,
  kNiffTagInvisible = 19,
  kNiffTagLogicalPlacement = 22,
  kNiffTagMultiNodeEndOfSystem = 25,
  kNiffTagMultiNodeStartOfSystem = 26,
  kNiffTagNumberOfFlags = 27,
  kNiffTagNumberOfNodes = 28,
  kNiffTagNumberOfStaffLines = 29,
  kNiffTagPartId = 32,
  kNiffTagRefPointOverride = 33,
  kNiffTagRestNumeral = 35,
  kNiffTagGraceStem = 37,
  kNiffTagSmallSize = 38,
  kNiffTagStaffName = 41,
  kNiffTagTieDirection = 44,
  kNiffTagTupletDescription = 45,
  kNiffTagVoiceId = 47,
  kNiffTagWidth = 48,
  kNiffTagScorePartCount = 160,
  kNiffTagScorePartHeader = 161,
};

// One entry of the tag catalogue: id and fixed data size.
struct NiffTagSize {
  BYTE nId;
  BYTE nSize;
};
constexpr int kNiffTagKindCount = 27;
inline constexpr NiffTagSize g_aNiffTagSizes[kNiffTagKindCount] = {
    {kNiffTagAbsolutePlacement, 4},
    {kNiffTagAltEnding, 1},
    {kNiffTagAnchorOverride, 4},
    {kNiffTagBezierIncoming, 4},
    {kNiffTagBezierOutgoing, 4},
    {kNiffTagFontId, 2},
    {kNiffTagGraceNote, 4},
    {kNiffTagHeight, 2},
    {kNiffTagId, 2},
    {kNiffTagInvisible, 0},
    {kNiffTagLogicalPlacement, 3},
    {kNiffTagMultiNodeEndOfSystem, 0},
    {kNiffTagMultiNodeStartOfSystem, 0},
    {kNiffTagNumberOfFlags, 1},
    {kNiffTagNumberOfNodes, 2},
    {kNiffTagPartId, 2},
    {kNiffTagRefPointOverride, 4},
    {kNiffTagRestNumeral, 2},
    {kNiffTagGraceStem, 0},
    {kNiffTagSmallSize, 0},
    {kNiffTagStaffName, 0},
    {kNiffTagTieDirection, 1},
    {kNiffTagTupletDescription, 10},
    {kNiffTagVoiceId, 2},
    {kNiffTagWidth, 2},
    {kNiffTagScorePartCount, 2},
    {kNiffTagScorePartHeader, 4},
};
// Data size of a written tag kind; -1 for an id this system does not write.
constexpr int NiffTagDataSize(BYTE id) {
  for (const NiffTagSize& t : g_aNiffTagSizes)
    if (t.nId == id) return t.nSize;
  return -1;
}
// Largest data size of a tag this system writes (the tuplet description).
constexpr int kNiffMaxTagData = 10;

// Bytes a chunk of this data size occupies in its list: header, data and the pad byte of an odd size.
constexpr LONG NiffChunkTotal(LONG dataSize) { return kNiffChunkHeaderSize + dataSize + (dataSize & 1); }
// Bytes a tag of this data size occupies in its chunk; always even.
constexpr int NiffTagTotal(int dataSize) { return kNiffTagHeaderSize + dataSize + (dataSize & 1); }

// Big-endian field access, named by the order in the file.
inline void PutBE16(BYTE* p, int v) { platform::bytes::StoreBE16(p, static_cast<WORD>(v)); }
inline void PutBE32(BYTE* p, DWORD v) { platform::bytes::StoreBE32(p, v); }
inline SHORT GetBE16(const BYTE* p) { return static_cast<SHORT>(platform::bytes::LoadBE16(p)); }
inline DWORD GetBE32(const BYTE* p) { return platform::bytes::LoadBE32(p); }

static_assert(NiffFixedSize(NiffId("clt ")) == -1 && NiffFixedSize(NiffId("stbl")) == -1);
static_assert(NiffTagDataSize(kNiffTagTupletDescription) == kNiffMaxTagData);
