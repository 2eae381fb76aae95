// Byte layouts of the score tree: the five block kinds, the cursor rows inside the score root, the stave stream
// header and the small shared records (page format, staff list, staff types, instruments, parts, voices).
//
// Blocks are movable memory; their bytes are reached through the named offsets below. The small records hold only
// bytes and 16-bit values, so they are mapped onto block bytes as plain structs of alignment 2 at most; every
// block offset they sit at is even. 32-bit fields that fall on odd 16-bit positions (handles in cursor rows,
// colours) are read and written with the byte helpers.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/gdi/geometry.h"
#include "platform/memory/global_memory.h"
#include "platform/types.h"

// ---------------------------------------------------------------------------------------------------------------
// Little-endian field helpers.

inline WORD RdW(const BYTE* p, std::size_t off) {
  WORD v;
  std::memcpy(&v, p + off, 2);
  return v;
}
inline SHORT RdS(const BYTE* p, std::size_t off) { return static_cast<SHORT>(RdW(p, off)); }
inline DWORD RdD(const BYTE* p, std::size_t off) {
  DWORD v;
  std::memcpy(&v, p + off, 4);
  return v;
}
inline void WrW(BYTE* p, std::size_t off, int v) {
  WORD w = static_cast<WORD>(v);
  std::memcpy(p + off, &w, 2);
}
inline void WrD(BYTE* p, std::size_t off, DWORD v) { std::memcpy(p + off, &v, 4); }

// ---------------------------------------------------------------------------------------------------------------
// Levels and select arguments.

constexpr int LEVEL_SCORE = 16;
constexpr int LEVEL_SCOREPART = 32;
constexpr int LEVEL_PAGE = 64;
constexpr int LEVEL_SYSTEM = 128;
constexpr int LEVEL_STAVE = 256;
constexpr int SELECT_NEXT = 0x7fff;

constexpr int kMaxScoreParts = 32;
constexpr int kMaxPages = 64;
constexpr int kMaxSystems = 36;
constexpr int kMaxStaves = 36;
constexpr int kMaxParts = 36;
constexpr int kCursorRows = 4;

// ---------------------------------------------------------------------------------------------------------------
// Small shared records.

// Page format: set, kind, kind, unit, dpi, kind, width, height, top, bottom, left, right.
struct ST_PAGE {
  SHORT nSet, nKind1, nKind2, nUnit, nDpi, nKind3, nWidth, nHeight, nTop, nBottom, nLeft, nRight;
};
static_assert(sizeof(ST_PAGE) == 24);

// Rectangle of records, staves and systems, page units.
struct CShortRect {
  SHORT left, top, right, bottom;

  void Set(int l, int t, int r, int b);
  void FromRect(const RECT& r);
  RECT ToRect() const;
  void SetEmpty();
  void Union(const CShortRect& r);
  void UnionRect(const RECT& r);
  void Offset(int dx, int dy);
  void Normalize();
};
static_assert(sizeof(CShortRect) == 8);

// Grouping fields of a staff-list entry; in each, bit 0 member, bit 1 first, bit 2 last.
constexpr WORD STAVE_GROUP_BARLINE = 0x007;
constexpr WORD STAVE_GROUP_BRACKET = 0x070;
constexpr WORD STAVE_GROUP_BRACE = 0x700;

struct StaveEntry {
  BYTE bFlag;
  BYTE bPart;       // index of the PartDef shown; lists are sorted by it
  BYTE bValue;      // given when the entry is made
  BYTE bStaffType;  // index into CStaffTypeTable
  BYTE bVoices[4];  // instrument of each voice
  WORD wGap;        // space below this stave, page units
  WORD wGrouping;
};
static_assert(sizeof(StaveEntry) == 12);

struct CStaffTypeTable;

class CString;
struct CInstrumentList;

struct CStaveList {
  WORD wSet;
  SHORT nLeftIndent;
  SHORT nRightIndent;
  WORD wCount;
  StaveEntry entries[36];

  void InitStaveEntry(int index, int value);
  // Appends an entry; -1 when the list is full.
  int AddStave(int value, BOOL bContinueGap);
  int GetTotalHeight(const CStaffTypeTable* types, BOOL bWithoutLastGap) const;
  // Only on a score part's part list, which its 36 PartDef follow: the part's name or abbreviation, its
  // instrument's when it names one of the list; empty without an instrument list or for a part outside 0..35.
  void GetPartName(CString& out, int part, const CInstrumentList* instruments) const;
  void GetPartAbbreviation(CString& out, int part, const CInstrumentList* instruments) const;
};
static_assert(sizeof(CStaveList) == 440);

struct StaffType {
  SHORT nLines;
  SHORT nHeight;   // line to line of the outer lines, page units
  SHORT nSpacing;  // 0 when not given
};

struct CStaffTypeTable {
  WORD wCount;  // at most 16
  StaffType types[16];

  int FindNearest(int height, int lines) const;
};
static_assert(sizeof(CStaffTypeTable) == 98);

struct InstrumentEntry {
  WORD wIndex;
  char szName[26];
  char szAbbrev[12];
  WORD wProgram;
  SHORT nTranspose;
  BYTE colour[4];  // COLORREF, stored at a 2-byte boundary
  BYTE flags[4];

  COLORREF GetColour() const {
    COLORREF c;
    std::memcpy(&c, colour, 4);
    return c;
  }
  void SetColour(COLORREF c) { std::memcpy(colour, &c, 4); }
};
static_assert(sizeof(InstrumentEntry) == 52);

struct CInstrumentList {
  WORD wCount;
  WORD wExtra[3];
  InstrumentEntry entries[256];

  int InitEntry(int index);
  int Add();
};
static_assert(sizeof(CInstrumentList) == 13320);

struct PartDef {
  SHORT nInstrument;  // -1 when the part carries its own names
  char szName[128];
  char szAbbrev[16];
};
static_assert(sizeof(PartDef) == 146);

struct VoicePlaySettings {
  BYTE bPort;  // 255 = none
  BYTE bChannel;
  BYTE bInUse;
  BYTE bProgramFromInstrument;
  BYTE bProgram;
  BYTE bMuted;
  BYTE bVolume;
  signed char cPan;
  BYTE bTransposeFromInstrument;
  signed char cTranspose;
};
static_assert(sizeof(VoicePlaySettings) == 10);

static_assert(alignof(ST_PAGE) <= 2 && alignof(CStaveList) <= 2 && alignof(CInstrumentList) <= 2 &&
              alignof(PartDef) <= 2 && alignof(CStaffTypeTable) <= 2 && alignof(CShortRect) <= 2);

// ---------------------------------------------------------------------------------------------------------------
// Cursor row (618 bytes) and its per-stave position (16 bytes).

namespace cur {
constexpr std::size_t kLevel = 0;
constexpr std::size_t kIndex = 2;    // 4 x 16-bit: score part, page, system, stave
constexpr std::size_t kHandle = 10;  // 4 x 32-bit
// 4 x 32-bit "locked pointer" slots. A pointer does not fit 32 bits here, so the slot holds the block's handle
// while the row holds it locked and 0 otherwise; the pointer itself comes from the handle.
constexpr std::size_t kPointer = 26;
constexpr std::size_t kStavePos = 42;  // 36 x StavePos
constexpr std::size_t kSize = 618;

// StavePos fields, offsets from the first record.
constexpr std::size_t kPosPrevObject = 0;
constexpr std::size_t kPosObject = 2;
constexpr std::size_t kPosStem = 4;
constexpr std::size_t kPosNote = 6;
constexpr std::size_t kPosPrevRecord = 8;
constexpr std::size_t kPosRecord = 10;
// Record "pointer": 44 + record offset (its byte position in the stream) while valid, 0 for none.
constexpr std::size_t kPosRecordPtr = 12;
constexpr std::size_t kPosSize = 16;
}  // namespace cur
static_assert(cur::kStavePos + 36 * cur::kPosSize == cur::kSize);

// A saved position of a row: four indices, six offsets, the current-record offset again.
struct CursorPos {
  SHORT nIndex[4];
  SHORT nOffsets[6];
  SHORT nRecord;
};
static_assert(sizeof(CursorPos) == 22);

// ---------------------------------------------------------------------------------------------------------------
// ScoreRoot (16,708 bytes).

namespace root {
constexpr std::size_t kStaffTypes = 0;
constexpr std::size_t kInstruments = 98;
constexpr std::size_t kCursors = 13418;
constexpr std::size_t kPageFormat = 15890;
constexpr std::size_t kScorePartCount = 15914;
constexpr std::size_t kScorePartHandles = 15916;
constexpr std::size_t kTitle = 16044;     // char[48]
constexpr std::size_t kComposer = 16092;  // char[48]
constexpr std::size_t kTempo = 16140;
constexpr std::size_t kMeasureOffset = 16142;
constexpr std::size_t kTempoBase = 16144;
constexpr std::size_t kTempoDataSize = 16146;
constexpr std::size_t kTempoDataHandle = 16148;
constexpr std::size_t kTempoDataPointer = 16152;  // handle while locked, as in the cursor rows
constexpr std::size_t kWalkPort = 16156;
constexpr std::size_t kWalkChannel = 16157;
constexpr std::size_t kWalkStep = 16158;
constexpr std::size_t kSoloPort = 16160;
constexpr std::size_t kSoloChannel = 16161;
constexpr std::size_t kPortUsage = 16162;   // 32 ports x 16 channels
constexpr std::size_t kPortString = 16674;  // 33 characters
constexpr std::size_t kSize = 16708;        // one byte of padding after the port string
}  // namespace root
static_assert(root::kInstruments == root::kStaffTypes + sizeof(CStaffTypeTable));
static_assert(root::kCursors == root::kInstruments + sizeof(CInstrumentList));
static_assert(root::kPageFormat == root::kCursors + 4 * cur::kSize);
static_assert(root::kScorePartCount == root::kPageFormat + sizeof(ST_PAGE));
static_assert(root::kTitle == root::kScorePartHandles + 4 * kMaxScoreParts);
static_assert(root::kTempo == root::kComposer + 48 && root::kWalkPort == root::kTempoDataSize + 10);
static_assert(root::kPortString == root::kPortUsage + 512 && root::kPortString + 33 + 1 == root::kSize);

struct ScoreRoot {
  BYTE raw[root::kSize];
};
static_assert(sizeof(ScoreRoot) == 16708);

// ---------------------------------------------------------------------------------------------------------------
// ScorePartBlock (7,570 bytes).

namespace spb {
constexpr std::size_t kFlags = 0;  // 4 flag bytes
constexpr std::size_t kPageFormat = 4;
constexpr std::size_t kPartList = 28;
constexpr std::size_t kPartDefs = 468;
constexpr std::size_t kVoices = 5724;  // 36 parts x 4 voices
constexpr std::size_t kTitleY = 7164;
constexpr std::size_t kByte = 7166;
constexpr std::size_t kVoiceLimit = 7167;
constexpr std::size_t kTitle = 7168;  // char[128]
constexpr std::size_t kName = 7296;   // char[16]
constexpr std::size_t kPageCount = 7312;
constexpr std::size_t kPageHandles = 7314;
constexpr std::size_t kSize = 7570;
}  // namespace spb
static_assert(spb::kPartDefs == spb::kPartList + sizeof(CStaveList));
static_assert(spb::kVoices == spb::kPartDefs + 36 * sizeof(PartDef));
static_assert(spb::kTitleY == spb::kVoices + 144 * sizeof(VoicePlaySettings));
static_assert(spb::kPageHandles + 4 * kMaxPages == spb::kSize);
struct ScorePartBlock {
  BYTE raw[spb::kSize];
};
static_assert(sizeof(ScorePartBlock) == 7570);

// PageBlock (430 bytes).
namespace pgb {
constexpr std::size_t kFlags = 0;
constexpr std::size_t kPageFormat = 2;
constexpr std::size_t kImagePath = 26;  // char[256]
constexpr std::size_t kImageNumber = 282;
constexpr std::size_t kSystemCount = 284;
constexpr std::size_t kSystemHandles = 286;
constexpr std::size_t kSize = 430;
}  // namespace pgb
static_assert(pgb::kSystemHandles + 4 * kMaxSystems == pgb::kSize);
struct PageBlock {
  BYTE raw[pgb::kSize];
};
static_assert(sizeof(PageBlock) == 430);

// SystemBlock (596 bytes).
namespace syb {
constexpr std::size_t kFlags = 0;
constexpr std::size_t kStaveList = 2;
constexpr std::size_t kRect = 442;
constexpr std::size_t kStaveCount = 450;
constexpr std::size_t kStaveHandles = 452;
constexpr std::size_t kSize = 596;
}  // namespace syb
static_assert(syb::kRect == syb::kStaveList + sizeof(CStaveList));
static_assert(syb::kStaveHandles + 4 * kMaxStaves == syb::kSize);
struct SystemBlock {
  BYTE raw[syb::kSize];
};
static_assert(sizeof(SystemBlock) == 596);

// ---------------------------------------------------------------------------------------------------------------
// StaveStream header; record offsets count from kRecords.

namespace stv {
constexpr std::size_t kFlags = 0;
constexpr std::size_t kFlags2 = 1;
constexpr std::size_t kLeftOffset = 4;
constexpr std::size_t kRightOffset = 6;
constexpr std::size_t kRect = 8;
constexpr std::size_t kLyricLine = 16;
constexpr std::size_t kIdCopy = 18;
constexpr std::size_t kId = 20;
constexpr std::size_t kStemCounts = 22;  // 4 x 16-bit
constexpr std::size_t kNotesFromAbove = 30;
constexpr std::size_t kNotesFromBelow = 32;
constexpr std::size_t kCapacity = 34;
constexpr std::size_t kFree = 36;
constexpr std::size_t kUsed = 38;
constexpr std::size_t kLastRecord = 40;
constexpr std::size_t kPoolSize = 42;
constexpr std::size_t kRecords = 44;
constexpr std::size_t kInitialSize = 1024;
constexpr std::size_t kGrowBy = 1024;
constexpr std::size_t kGrowReserve = 256;
// Offsets are 16-bit values whose -1 means failure, so a stream stays below 32,768 bytes.
constexpr std::size_t kMaxCapacity = 31 * 1024;
}  // namespace stv

// Record header.
namespace rec {
constexpr std::size_t kTag = 0;
constexpr std::size_t kSize = 4;
constexpr std::size_t kFlags = 5;
constexpr std::size_t kHalfWidth = 6;
constexpr std::size_t kBox = 8;
constexpr std::size_t kFields = 16;
constexpr BYTE kMarked = 0x01;
constexpr BYTE kHidden = 0x02;
}  // namespace rec

// ---------------------------------------------------------------------------------------------------------------
// ScoreWorkspace (126,090 bytes). Fields are packed to 2 bytes.

namespace wsl {
constexpr std::size_t kOwnHandle = 0;
constexpr std::size_t kUndoReady = 4;
constexpr std::size_t kPushAllowed = 8;
constexpr std::size_t kCanUndo = 12;
constexpr std::size_t kCanRedo = 14;
constexpr std::size_t kJournalIdx = 16;  // floor, current, newest
constexpr std::size_t kJournal = 22;     // 150 kinds
constexpr int kJournalSlots = 150;
constexpr std::size_t kVersionIdx = 322;  // floor, (unused), current, version to free
constexpr std::size_t kVersionHandles = 330;
constexpr std::size_t kVersionPointers = 362;  // handle while locked
constexpr std::size_t kVersionFiles = 394;     // 8 x 260
constexpr int kVersionSlots = 8;
constexpr std::size_t kFileIdx = 2474;
constexpr std::size_t kFiles = 2480;  // 16 x 260
constexpr int kFileSlots = 16;
constexpr std::size_t kPosIdx = 6640;
constexpr std::size_t kPositions = 6646;  // 16 x 4 rows
constexpr int kPosSlots = 16;
constexpr std::size_t kCopyIdx = 46198;
constexpr std::size_t kCopyHandles = 46204;
constexpr std::size_t kCopyVersions = 46716;
constexpr std::size_t kCopyRows = 46972;
constexpr int kCopySlots = 128;
constexpr std::size_t kVersionValue = 126076;
constexpr std::size_t kFlagsWord = 126078;
// The stated block size leaves ten bytes after the flags word; they are kept zero.
constexpr std::size_t kReserved = 126080;
constexpr std::size_t kSize = 126090;
constexpr std::size_t kPathChars = 260;
}  // namespace wsl
static_assert(wsl::kVersionIdx == wsl::kJournal + 2 * wsl::kJournalSlots);
static_assert(wsl::kFileIdx == wsl::kVersionFiles + 8 * wsl::kPathChars);
static_assert(wsl::kPosIdx == wsl::kFiles + 16 * wsl::kPathChars);
static_assert(wsl::kCopyIdx == wsl::kPositions + 16 * 4 * cur::kSize);
static_assert(wsl::kVersionValue == wsl::kCopyRows + 128 * cur::kSize);

struct ScoreWorkspace {
  BYTE raw[wsl::kSize];
};
static_assert(sizeof(ScoreWorkspace) == 126090);

// Undo journal entry kinds.
constexpr int UNDO_VERSION = 16;
constexpr int UNDO_SCOREFILE = 32;
constexpr int UNDO_POSITION = 64;
constexpr int UNDO_SYSTEM = 128;
constexpr int UNDO_TWOSYSTEMS = 256;
constexpr int UNDO_STAVE = 512;
