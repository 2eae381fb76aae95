// CNiffReader: random access to a NIFF file for the importer.
//
// Load reads the whole file into one block, checks it step by step and builds index tables over it: the setup
// chunks, and one entry per page, system and staff of the data section with the staff rectangles in file units.
// Nothing is copied out of the file: chunks, tags and strings are addressed inside the block, which stays valid and
// unchanged until the reader is destroyed. Every length, offset and count taken from the file is checked against
// the bytes that are there; walking and accessors never return a chunk, tag or string that does not lie wholly
// inside its parent, and a file that fails a check is refused with one reported message.
//
// A chunk is named by a pointer to its 8-byte header inside the block (NIFF_CHUNK), a tag by a pointer to its id
// byte (NIFF_TAG).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "niff/format/niff_format.h"
#include "platform/files/file.h"
#include "platform/text/cstring.h"
#include "platform/types.h"

using NIFF_CHUNK = const BYTE*;
using NIFF_TAG = const BYTE*;

struct NiffRect {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const NiffRect&, const NiffRect&) = default;
};
struct NiffSize {
  LONG cx = 0, cy = 0;
  friend bool operator==(const NiffSize&, const NiffSize&) = default;
};
struct NiffPoint {
  LONG x = 0, y = 0;
};

// Reader result codes; each below 0 has its message (ReportError).
enum NiffReadCode : int {
  kNiffReadOk = 0,
  kNiffSizeMismatch = -1,
  kNiffNotNiff = -2,
  kNiffNoMemory = -3,
  kNiffBadSetup = -4,
  kNiffBadData = -5,
  kNiffBadVersion = -6,
  kNiffNoGraphics = -7,
};

// String-table texts of the reader.
namespace niff_strings {
constexpr UINT kSizeMismatch = 57360;
constexpr UINT kBadSetup = 57361;
constexpr UINT kBadData = 57362;
constexpr UINT kBadVersion = 57363;
constexpr UINT kNoGraphics = 57364;
constexpr UINT kNotNiff = 57365;
constexpr UINT kNoMemory = 57366;
constexpr UINT kUnknown = 57369;
// "engraving program" .. "educational program" for program types 1..6.
constexpr UINT kProgramTypeFirst = 57376;
// "Artist" .. "Technician", in the order of the INFO ids the reader knows.
constexpr UINT kInfoLabelFirst = 57382;
}  // namespace niff_strings

// The importer's object kinds: g_aNiffObjectKinds[kind] is the chunk id, kind 0 none.
constexpr int kNiffObjectKindCount = 41;
extern const DWORD g_aNiffObjectKinds[kNiffObjectKindCount];
// Position of the id in g_aNiffObjectKinds; 0 for an id that is not there.
int NiffObjectKind(DWORD id);

// INFO ids known to the reader; the position gives the label string.
constexpr int kNiffInfoIdCount = 8;
extern const DWORD g_aNiffInfoIds[kNiffInfoIdCount];

// What GetFileInfo describes of a file, as texts.
struct NiffFileInfo {
  CString strVersion;
  CString strProgramType;
  CString strResolution;
  CString strMidi;
  // At most 8 INFO texts with their labels, in file order.
  int nInfoCount = 0;
  CString aInfoLabel[8];
  CString aInfoText[8];
  CString strPages;
  CString strSystems;
  CString strStaves;
};

// The shell's import-pending flag (bit 0x8000 of the application flags), which the shell owns. The reader lowers
// it while one of its message boxes is up and raises it again afterwards. Null: no shell is there (tests).
using NiffImportFlagHook = void (*)(bool on);
void SetNiffImportFlagHook(NiffImportFlagHook hook);

class CNiffReader {
 public:
  CNiffReader();
  ~CNiffReader();
  CNiffReader(const CNiffReader&) = delete;
  CNiffReader& operator=(const CNiffReader&) = delete;

  // Reads and checks the file. Nonzero on success; 0 after the failure has been shown to the user. A file that
  // cannot be opened or read raises its CFileException out of Load. Runs once per reader.
  BOOL Load(const char* path);
  // The same over an open file (a memory file in tests and fuzzing); path names the file in messages.
  BOOL Load(CFile& file, const char* path);
  // 1 for a code of 0 or more, and for a code below -7; otherwise shows the code's message and returns 0.
  static int ReportError(int code, const char* path);
  // The code of the last Load (0 after a success).
  int GetLastCode() const { return m_nLastCode; }

  // ---- counts; -1 for an index out of range ----
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetSystemCount(int page) const;
  int GetStaffCount(int page, int system) const;
  int GetStaffLineCount(int page, int system, int staff) const;

  // ---- iterators: up to 8 independent positions over pages, systems, staves and a staff's chunks ----
  static constexpr int kMaxIterators = 8;
  // A free slot 0..7, or -3 when all are open.
  int OpenIterator();
  // -2 when the slot is not open, else 0.
  int CloseIterator(int it);
  // A new slot at the position of it; -2 when it is not open, -3 when no slot is free.
  int CloneIterator(int it);
  bool IsIteratorOpen(int it) const;
  // n: an index, -1 the last, -2 the next (the first when none), -3 the previous (the last when none), -4
  // deselect. Returns the index selected; -1 when that index does not exist or after -4; -2 for a closed slot; -4
  // when n is not less than the count. Selecting another index clears the levels below and the current chunk.
  int SelectPage(int it, int n);
  // With no page (system) selected, page 0 (system 0) is selected first.
  int SelectSystem(int it, int n);
  int SelectStaff(int it, int n);
  // The first chunk of the current system's LIST; null without a system.
  NIFF_CHUNK GetSystemHeader(int it) const;
  // The current staff index within its system; -1 none, -2 for a closed slot.
  int GetStaffIndex(int it) const;
  // n = -4: forget the current chunk, null. n = 0: restart at the staff's first chunk and return the one after
  // it. Otherwise the chunk after the current one (the first when there is none); null at the end of the staff,
  // where the current chunk becomes none. Selects page, system and staff 0 when none is selected.
  NIFF_CHUNK NextObject(int it, int n);
  NIFF_CHUNK GetObject(int it) const;
  // The current chunk's tag with the id, refused when its data is shorter than minSize (by default the size the
  // tag catalogue gives the kind, 0 for kinds it does not list).
  NIFF_TAG FindObjectTag(int it, BYTE id, int minSize = kCatalogueSize) const;
  // {0, 0} / all zero without a current page, system or staff.
  NiffSize GetPageSize(int it) const;
  NiffRect GetSystemRect(int it) const;
  NiffRect GetStaffRect(int it) const;
  // Tag 32 and tag 18 of the staff's header; -1 when absent or without a staff.
  int GetStaffPartId(int it) const;
  int GetStaffId(int it) const;
  // Tag 1 of the current chunk as {x, y} and 1; {0, 0} and 0 without it.
  int GetObjectPlacement(int it, NiffPoint& point) const;

  // ---- setup ----
  // The string at that offset of "stbl", up to its zero byte or the table's end; empty for a negative offset,
  // one not below the table's size, or no table.
  std::string_view GetString(LONG offset) const;
  int GetPartCount() const { return static_cast<int>(m_parts.size()); }
  NIFF_CHUNK GetPart(int i) const;
  // Fields of "part" i in the narrow or wide layout (checked at Load to be there).
  std::string_view GetPartName(int i) const;
  std::string_view GetPartAbbreviation(int i) const;
  // The last byte (the transposition), sign-extended.
  int GetPartLastByte(int i) const;
  int GetFontCount() const { return static_cast<int>(m_fonts.size()); }
  NIFF_CHUNK GetFont(int i) const;
  std::string_view GetFontName(int i) const;
  int GetFontSize(int i) const;
  int GetFontStyle(int i) const;
  // The text offset of an "altg" or "tmpo" chunk in the file's layout; -1 when the chunk is too short.
  LONG GetChunkTextOffset(NIFF_CHUNK chunk) const;
  // Beat unit and beats per minute of a "tmpo" chunk in the file's layout; false when it is too short.
  bool GetTempo(NIFF_CHUNK chunk, int& num, int& den, int& bpm) const;
  NIFF_CHUNK GetInfoList() const { return m_pInfo; }
  NIFF_CHUNK GetNiffInfo() const { return m_pNiffInfo; }
  // 0 for "6a", 1 for "6b" (and for this system's own files), -1 before the check.
  int GetVersionIndex() const { return m_nVersion; }
  int GetStandardUnits() const { return m_nStandardUnits; }
  int GetAbsoluteUnits() const { return m_nAbsoluteUnits; }
  bool IsWideLayout() const { return m_bWideLayout; }
  bool IsOlderScanner() const { return m_bOlderScanner; }
  // The file has this system's own form type "FFIN".
  bool IsOwnDialect() const { return m_bOwnDialect; }
  void GetFileInfo(NiffFileInfo& record) const;

  // The form chunk ("RIFX") of the loaded file, read-only; null unless the last Load succeeded.
  NIFF_CHUNK GetForm() const { return m_nLastCode == 0 ? m_image.get() : nullptr; }

  // ---- walking primitives ----
  // The first child of a LIST (previous null) or the child after previous; null when the chunk is not a LIST or
  // at its end. A child that does not lie wholly inside the list ends the walk.
  NIFF_CHUNK NextChild(NIFF_CHUNK list, NIFF_CHUNK previous) const;
  // The chunk after this one within the file; null at the end or when it does not fit.
  NIFF_CHUNK NextSibling(NIFF_CHUNK chunk) const;
  // The first tag with the id after the chunk's fixed part (from "clt "); null when there is none, or when its data
  // is shorter than minSize: by default the size the tag catalogue gives the kind (0 for kinds it does not list),
  // so a caller may read that many bytes of any tag it is given. A tag whose header or data would cross the
  // chunk's end ends the search.
  static constexpr int kCatalogueSize = -1;
  NIFF_TAG FindTag(NIFF_CHUNK chunk, BYTE id, int minSize = kCatalogueSize) const;
  // The same with an explicit minimum.
  NIFF_TAG FindTagData(NIFF_CHUNK chunk, BYTE id, int minSize) const { return FindTag(chunk, id, minSize); }
  // The catalogue's data size of a tag kind; 0 for a kind it does not list.
  static int CatalogueSize(BYTE id) { return NiffTagDataSize(id) < 0 ? 0 : NiffTagDataSize(id); }

  static DWORD ChunkId(NIFF_CHUNK c) { return GetBE32(c); }
  // Data size as the header says; a chunk handed out by the reader always has this many bytes of data.
  static DWORD ChunkSize(NIFF_CHUNK c) { return GetBE32(c + 4); }
  static const BYTE* ChunkData(NIFF_CHUNK c) { return c + kNiffChunkHeaderSize; }
  static bool IsList(NIFF_CHUNK c, DWORD type);
  // Data bytes of a chunk; false (and v untouched) when the chunk is too short for the field.
  static bool ReadByte(NIFF_CHUNK c, DWORD offset, int& v);
  static bool ReadShort(NIFF_CHUNK c, DWORD offset, int& v);
  static BYTE TagSize(NIFF_TAG t) { return t[1]; }
  static const BYTE* TagData(NIFF_TAG t) { return t + kNiffTagHeaderSize; }

 private:
  struct PageEntry {
    LONG nWidth = 0, nHeight = 0;
    int nFirstSystem = 0;
    int nSystems = 0;
    NIFF_CHUNK pList = nullptr;
  };
  struct SystemEntry {
    NiffRect rect;
    int nPage = 0;
    int nFirstStaff = 0;
    int nStaves = 0;
    NIFF_CHUNK pList = nullptr;
  };
  struct StaffEntry {
    NiffRect rect;
    int nSystem = 0;
    int nLines = 5;
    int nPartId = -1;
    int nStaffId = -1;
    NIFF_CHUNK pList = nullptr;
  };
  struct Iterator {
    bool bInUse = false;
    int nPage = -1;
    int nSystem = -1;
    int nStaff = -1;
    NIFF_CHUNK pChunk = nullptr;
  };

  // Back to the state of a new reader, so that a second Load starts from nothing.
  void Clear();
  int LoadImage(CFile& file);
  int ReadSetup();
  int CheckVersion(const char* path);
  int CheckUnits();
  int IndexData();
  int ReadGeometry();
  int EstimateStaffRects();
  void CorrectPageSizes();

  const Iterator* Slot(int it) const;
  Iterator* Slot(int it);
  const PageEntry* CurPage(const Iterator& i) const;
  const SystemEntry* CurSystem(const Iterator& i) const;
  const StaffEntry* CurStaff(const Iterator& i) const;
  NIFF_CHUNK ListEnd(NIFF_CHUNK list) const { return list + kNiffChunkHeaderSize + ChunkSize(list); }
  LONG FixedSizeOf(DWORD id) const;
  // A string offset of a chunk in the file's layout.
  LONG ReadTextOffset(NIFF_CHUNK c, DWORD offset) const;

  std::unique_ptr<BYTE[]> m_image;
  DWORD m_nImageSize = 0;
  NIFF_CHUNK m_pNiffInfo = nullptr;
  const BYTE* m_pChunkLengths = nullptr;
  int m_nChunkLengths = 0;
  NIFF_CHUNK m_pInfo = nullptr;
  std::vector<NIFF_CHUNK> m_parts;
  std::vector<NIFF_CHUNK> m_fonts;
  const BYTE* m_pStrings = nullptr;
  DWORD m_nStrings = 0;
  bool m_bHasStrings = false;
  NIFF_CHUNK m_pSetup = nullptr;
  std::vector<PageEntry> m_pages;
  std::vector<SystemEntry> m_systems;
  std::vector<StaffEntry> m_staves;
  Iterator m_aIterators[kMaxIterators];
  int m_nIteratorsInUse = 0;
  int m_nVersion = -1;
  int m_nStandardUnits = 0;
  int m_nAbsoluteUnits = 0;
  bool m_bWideLayout = false;
  bool m_bOlderScanner = false;
  bool m_bOwnDialect = false;
  int m_nLastCode = 0;
};
