/*
 * Loads a NIFF file whole into one memory block and builds an index over it that points into that
 * block. Load runs the steps in a fixed order, because each one reads what an earlier one stored:
 * the image, the setup chunks, the version, the units, the flat arrays of pages, systems and
 * staves, and last the staff rectangles and page sizes. The arrays refer to each other by index,
 * and the counting methods look their answers up there. Chunk pointers stay valid only while the
 * image is held. A step that fails returns a code, which becomes a message and a return value of
 * 0.
 */
#include "niff/import/niff_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "niff/format/niff_alloc.h"
#include "platform/ui/ui_agent.h"

// The position in this table is the kind number that NiffObjectKind returns, so moving an entry
// changes the meaning of that number. Entry 0 is a placeholder for "no known kind".
const DWORD g_aNiffObjectKinds[kNiffObjectKindCount] = {
    0,
    NiffId("pghd"),
    NiffId("syhd"),
    NiffId("sthd"),
    NiffId("barl"),
    NiffId("clef"),
    NiffId("time"),
    NiffId("keys"),
    NiffId("stem"),
    NiffId("note"),
    NiffId("tmsl"),
    NiffId("rest"),
    NiffId("beam"),
    NiffId("slur"),
    NiffId("tie "),
    NiffId("acdl"),
    NiffId("augd"),
    NiffId("artc"),
    NiffId("ornm"),
    NiffId("rept"),
    NiffId("dynm"),
    NiffId("hrpn"),
    NiffId("tmlo"),
    NiffId("tupl"),
    NiffId("arpg"),
    NiffId("fing"),
    NiffId("glis"),
    NiffId("gttb"),
    NiffId("port"),
    NiffId("chrd"),
    NiffId("figb"),
    NiffId("pren"),
    NiffId("pdlo"),
    NiffId("text"),
    NiffId("tmpo"),
    NiffId("altg"),
    NiffId("pdlp"),
    NiffId("lyrc"),
    NiffId("octv"),
    NiffId("gtgr"),
    NiffId("user"),
};

const DWORD g_aNiffInfoIds[kNiffInfoIdCount] = {NiffId("IART"), NiffId("ICOP"), NiffId("IENG"), NiffId("IGNR"),
                                                NiffId("INAM"), NiffId("ISFT"), NiffId("ISRF"), NiffId("ITCH")};

int NiffObjectKind(DWORD id) {
  // The search starts at 1 to step over the placeholder; "clef", for instance, gives 5, and an id
  // that is not in the table gives 0.
  for (int k = 1; k < kNiffObjectKindCount; ++k)
    if (g_aNiffObjectKinds[k] == id) return k;
  return 0;
}

namespace {

// The software text of files from the older scanner, whose staff right edges are moved to the system's.
constexpr char kOlderScannerSoftware[] = "VELMORA's TRELLOX";
constexpr int kOlderScannerPrefix = 17;
// The comparison covers the 17 characters without the closing zero byte, so a software text that
// goes on after this prefix still matches. The assertion keeps the length in step with the text.
static_assert(sizeof(kOlderScannerSoftware) - 1 == kOlderScannerPrefix);

// Default absolute units per standard unit when the file gives 0: inches, centimetres (300 x 0.3937 + 0.5),
// points.
constexpr int kDefaultUnitsPerInch = 300;
constexpr int kDefaultUnitsPerCentimetre = 118;
constexpr int kDefaultUnitsPerPoint = 1;

// Offsets inside "nnfo".
constexpr int kInfoStandardUnits = 9;
constexpr int kInfoAbsoluteUnits = 10;

// Sizes of "part" and "fntd" in the wide layout (32-bit string offsets), and the "part" size that selects it.
constexpr int kWidePartSize = 14;
constexpr int kWideFontSize = 11;

// Accumulators of the staff width estimate: one per alternative-ending number.
constexpr int kEndingAccumulators = 256;
constexpr int kMeasureStartSlice = 1;

// One hook serves the whole program, not one per reader. It is null until SetNiffImportFlagHook
// sets it.
NiffImportFlagHook& importFlagHook() {
  static NiffImportFlagHook hook = nullptr;
  return hook;
}

// A reader message box: the import flag is down while it is up.
void ShowReaderMessage(const CString& text, UINT type) {
  // The constructor lowers the flag and the destructor raises it, so the flag comes back up
  // however the box is left. The hook is copied once, so the same function gets both calls even if
  // another hook is set meanwhile.
  struct FlagDown {
    NiffImportFlagHook hook = importFlagHook();
    FlagDown() {
      if (hook) hook(false);
    }
    ~FlagDown() {
      if (hook) hook(true);
    }
  } flagDown;
  AfxMessageBox(text, type);
}

// Room for n elements, counted as one NIFF allocation.
template <typename V>
bool AllocateBlock(V& v, std::size_t n) {
  if (!niff::AllocationAllowed()) return false;
  try {
    // This reserves room but leaves the size at 0; the callers fill the vector with push_back.
    // With the count taken beforehand, that filling needs no further allocation.
    v.reserve(n);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Offset of the chunk after one at offset pos with that data size (its pad byte skipped), in 64 bits.
unsigned long long AfterChunk(std::size_t pos, DWORD size) {
  // With an 8-byte header, a chunk at 12 with 5 data bytes is followed by one at 12 + 8 + 5 + 1 =
  // 26. In 32 bits a size near 4 GB would wrap and could send a walk back to earlier data.
  return static_cast<unsigned long long>(pos) + kNiffChunkHeaderSize + size + (size & 1);
}

// The chunk's header and data lie wholly before end (chunk itself lies before end).
bool ChunkFits(NIFF_CHUNK chunk, const BYTE* end) {
  if (chunk >= end) return false;
  // The order of the tests matters: the room is computed only once chunk is known to lie before
  // end, and the size is read only once the whole header is known to be there. The size is
  // compared with the remaining room instead of being added to the pointer, which could overflow.
  // A missing pad byte after the last chunk is accepted.
  const std::size_t room = static_cast<std::size_t>(end - chunk);
  if (room < static_cast<std::size_t>(kNiffChunkHeaderSize)) return false;
  return CNiffReader::ChunkSize(chunk) <= room - kNiffChunkHeaderSize;
}

// Floor of a / b for b > 0.
long long FloorDiv(long long a, long long b) {
  // C++ division cuts toward zero, so a negative quotient with a remainder needs one less: -7 / 2
  // gives -3, the floor is -4. RoundHalfUp relies on this for negative values.
  long long q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}
// a / b rounded half up, for b > 0.
long long RoundHalfUp(long long a, long long b) { return FloorDiv(2 * a + b, 2 * b); }

}  // namespace

// Null is accepted; message boxes then appear without any change to the flag.
void SetNiffImportFlagHook(NiffImportFlagHook hook) { importFlagHook() = hook; }

CNiffReader::CNiffReader() = default;
CNiffReader::~CNiffReader() = default;

void CNiffReader::Clear() {
  // The chunk pointers and the entries below all point into this image, so they must be dropped
  // together with it.
  m_image.reset();
  m_nImageSize = 0;
  m_pNiffInfo = m_pChunkLengths = m_pInfo = m_pStrings = m_pSetup = nullptr;
  m_nChunkLengths = 0;
  m_nStrings = 0;
  m_bHasStrings = false;
  m_parts.clear();
  m_fonts.clear();
  m_pages.clear();
  m_systems.clear();
  m_staves.clear();
  for (Iterator& i : m_aIterators) i = Iterator{};
  m_nIteratorsInUse = 0;
  m_nVersion = -1;
  m_nStandardUnits = m_nAbsoluteUnits = 0;
  // Loading only ever sets the dialect and scanner flags to true, so without this reset they would
  // carry over from the previous file.
  m_bWideLayout = m_bOlderScanner = m_bOwnDialect = false;
  m_nLastCode = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------------------------

int CNiffReader::ReportError(int code, const char* path) {
  // The return value goes straight out as Load's result: 0 after a message has been shown, 1 for a
  // code that counts as success.
  UINT id = 0;
  UINT type = MB_OK;
  switch (code) {
    case kNiffSizeMismatch:
      id = niff_strings::kSizeMismatch;
      break;
    case kNiffNotNiff:
      id = niff_strings::kNotNiff;
      break;
    case kNiffNoMemory:
      id = niff_strings::kNoMemory, type = MB_ICONERROR;
      break;
    case kNiffBadSetup:
      id = niff_strings::kBadSetup;
      break;
    case kNiffBadData:
      id = niff_strings::kBadData;
      break;
    case kNiffBadVersion:
      id = niff_strings::kBadVersion, type = MB_ICONINFORMATION;
      break;
    case kNiffNoGraphics:
      id = niff_strings::kNoGraphics, type = MB_ICONINFORMATION;
      break;
    default:
      return 1;  // 0 or more, and codes below -7, are success
  }
  CString text;
  // The version message has two inserts, the path and the version found. The second is left empty
  // here; CheckVersion shows the same message with the real text.
  if (code == kNiffBadVersion)
    AfxFormatString2(text, id, path, "");
  else
    AfxFormatString1(text, id, path);
  ShowReaderMessage(text, type);
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Load
// ---------------------------------------------------------------------------------------------------------------

BOOL CNiffReader::Load(const char* path) {
  CFile file(path, CFile::modeRead | CFile::shareDenyWrite);
  return Load(file, path);
}

BOOL CNiffReader::Load(CFile& file, const char* path) {
  // Clearing first lets one reader load several files in turn. A failed load does not clear again,
  // so what was read up to the failure stays in place and callers must go by the return value.
  Clear();

  int code = LoadImage(file);
  if (code == kNiffReadOk) code = ReadSetup();
  if (code == kNiffReadOk) {
    code = CheckVersion(path);
    if (code != kNiffReadOk) {
      m_nLastCode = code;
      return FALSE;  // shown by CheckVersion with the version text
    }
  }
  if (code == kNiffReadOk) code = CheckUnits();
  if (code == kNiffReadOk) code = IndexData();
  if (code == kNiffReadOk) code = ReadGeometry();
  // This must come after ReadGeometry, as it compares each page with the system rectangles
  // computed there.
  if (code == kNiffReadOk) CorrectPageSizes();
  m_nLastCode = code;
  return ReportError(code, path);
}

int CNiffReader::LoadImage(CFile& file) {
  BYTE header[13];
  // Only the first 12 bytes are used: the id, the size and the form type. Asking for 13 also
  // refuses a file that ends right after the form type.
  if (file.Read(header, sizeof header) < sizeof header) return kNiffNotNiff;
  if (GetBE32(header) != kNiffRiffId) return kNiffNotNiff;
  const DWORD formType = GetBE32(header + 8);
  if (formType == kNiffFormOwn)
    m_bOwnDialect = true;
  else if (formType != kNiffFormNiff)
    return kNiffNotNiff;
  // The form's size rounded up to even (its pad byte), with the form header; 64-bit so that no size wraps.
  const unsigned long long announced = ((static_cast<unsigned long long>(GetBE32(header + 4)) + 1) & ~1ull) + 8;
  // An announced size of 5 gives 6 + 8 = 14 bytes and a size of 4 gives 12. The file may be longer
  // than that, and the surplus is not loaded, but it must not be shorter.
  const long long length = file.GetLength();
  if (length < 0 || announced > static_cast<unsigned long long>(length)) return kNiffSizeMismatch;
  // The image size is kept in 32 bits, so a larger form is refused before the cast below could cut
  // it.
  if (announced > 0xffffffffull) return kNiffNoMemory;

  const DWORD size = static_cast<DWORD>(announced);
  if (!niff::AllocationAllowed()) return kNiffNoMemory;
  m_image.reset(new (std::nothrow) BYTE[size]);
  if (!m_image) return kNiffNoMemory;
  // The header was already read above. Going back to the start puts it in the image too, so
  // offsets in the image equal offsets in the file.
  file.SeekToBegin();
  // One read of the whole announced form; a file that shrank since its length was taken is a mismatch.
  if (file.Read(m_image.get(), size) != size) {
    m_image.reset();
    return kNiffSizeMismatch;
  }
  m_nImageSize = size;
  return kNiffReadOk;
}

bool CNiffReader::IsList(NIFF_CHUNK c, DWORD type) {
  // Null gives false, so the result of a search can be passed in directly. The size is tested
  // before the type is read, because a shorter list has no complete type field.
  return c && ChunkId(c) == kNiffListId && ChunkSize(c) >= static_cast<DWORD>(kNiffListTypeSize) &&
         GetBE32(ChunkData(c)) == type;
}

NIFF_CHUNK CNiffReader::NextChild(NIFF_CHUNK list, NIFF_CHUNK previous) const {
  if (!list || ChunkId(list) != kNiffListId || ChunkSize(list) < static_cast<DWORD>(kNiffListTypeSize)) return nullptr;
  const BYTE* end = ListEnd(list);
  const std::size_t span = static_cast<std::size_t>(end - list);
  // A null previous asks for the first child, which starts after the list's header and type.
  // Otherwise previous must be a child of this same list, since its offset is measured from there.
  const unsigned long long next = previous ? AfterChunk(static_cast<std::size_t>(previous - list), ChunkSize(previous))
                                           : kNiffChunkHeaderSize + kNiffListTypeSize;
  if (next >= span) return nullptr;
  NIFF_CHUNK child = list + next;
  // A child that does not fit gives null, just like the end of the list. Code that must tell the
  // two apart uses WalkChildren, which returns an error code instead.
  return ChunkFits(child, end) ? child : nullptr;
}

NIFF_CHUNK CNiffReader::NextSibling(NIFF_CHUNK chunk) const {
  if (!chunk) return nullptr;
  // The limit here is the end of the image, not that of an enclosing list. Called on the last
  // child of a list, this would step out to the chunk after the list.
  const unsigned long long next = AfterChunk(static_cast<std::size_t>(chunk - m_image.get()), ChunkSize(chunk));
  if (next >= m_nImageSize) return nullptr;
  NIFF_CHUNK sibling = m_image.get() + next;
  const BYTE* end = m_image.get() + m_nImageSize;
  return ChunkFits(sibling, end) ? sibling : nullptr;
}

namespace {
// Walks the children of a list that the reader has already found to fit. fn(child) returns a code; a nonzero
// code ends the walk. A child that does not lie wholly inside the list gives badCode: the list is malformed.
template <typename Fn>
int WalkChildren(NIFF_CHUNK list, int badCode, Fn fn) {
  const BYTE* end = list + kNiffChunkHeaderSize + CNiffReader::ChunkSize(list);
  const unsigned long long span = static_cast<unsigned long long>(end - list);
  unsigned long long pos = kNiffChunkHeaderSize + kNiffListTypeSize;
  while (pos < span) {
    NIFF_CHUNK child = list + pos;
    if (!ChunkFits(child, end)) return badCode;
    if (int code = fn(child)) return code;
    // Each step advances by at least a chunk header, so the loop ends. If the last child has an
    // odd size and no pad byte, the position lands just past the end, which counts as a normal
    // finish.
    pos = AfterChunk(static_cast<std::size_t>(pos), CNiffReader::ChunkSize(child));
  }
  return 0;
}
}  // namespace

LONG CNiffReader::FixedSizeOf(DWORD id) const {
  // If an id is listed twice, the first entry counts. An id without an entry gives -1, as does any
  // id while the length table has not been read.
  for (int i = 0; i < m_nChunkLengths; ++i) {
    const BYTE* e = m_pChunkLengths + i * kNiffChunkLengthEntrySize;
    if (GetBE32(e) == id) return static_cast<LONG>(GetBE32(e + 4));
  }
  return -1;
}

NIFF_TAG CNiffReader::FindTag(NIFF_CHUNK chunk, BYTE id, int minSize) const {
  if (!chunk) return nullptr;
  if (minSize == kCatalogueSize) minSize = CatalogueSize(id);
  const LONG fixed = FixedSizeOf(ChunkId(chunk));
  const DWORD size = ChunkSize(chunk);
  // Tags begin right after the chunk's fixed fields, and only the file's own length table says how
  // long those are. A chunk whose id is not listed, or which is shorter than its listed length, is
  // therefore treated as having no tags.
  if (fixed < 0 || static_cast<DWORD>(fixed) > size) return nullptr;
  const BYTE* data = ChunkData(chunk);
  unsigned long long pos = static_cast<DWORD>(fixed);
  while (pos + kNiffTagHeaderSize <= size) {
    const BYTE tagId = data[pos];
    const BYTE tagSize = data[pos + 1];
    if (pos + kNiffTagHeaderSize + tagSize > size) break;
    // The first tag with this id decides. If it is too short the result is null, even if a longer
    // one with the same id follows.
    if (tagId == id) return tagSize >= minSize ? data + pos : nullptr;
    pos += NiffTagTotal(tagSize);
  }
  return nullptr;
}

bool CNiffReader::ReadByte(NIFF_CHUNK c, DWORD offset, int& v) {
  // On failure v keeps the value it had, so callers can set a default beforehand.
  if (!c || offset >= ChunkSize(c)) return false;
  v = ChunkData(c)[offset];
  return true;
}

bool CNiffReader::ReadShort(NIFF_CHUNK c, DWORD offset, int& v) {
  // The sizes are unsigned, so a chunk of fewer than 2 bytes must be ruled out before 2 is
  // subtracted; otherwise the difference would wrap to a huge limit.
  if (!c || ChunkSize(c) < 2 || offset > ChunkSize(c) - 2) return false;
  v = GetBE16(ChunkData(c) + offset);
  return true;
}

int CNiffReader::ReadSetup() {
  const BYTE* end = m_image.get() + m_nImageSize;
  // The setup list must be the first chunk of the form, directly after the form header.
  NIFF_CHUNK setup = m_image.get() + kNiffChunkHeaderSize + kNiffListTypeSize;
  if (m_nImageSize <= kNiffChunkHeaderSize + kNiffListTypeSize || !ChunkFits(setup, end) ||
      !IsList(setup, NiffId("setp")))
    return kNiffBadSetup;
  m_pSetup = setup;

  // Chunks of an id collected from a list: counted first, so the block is allocated once at its size.
  auto collect = [](NIFF_CHUNK list, DWORD id, std::vector<NIFF_CHUNK>& out) {
    std::size_t n = 0;
    int code = WalkChildren(list, kNiffBadSetup, [&](NIFF_CHUNK c) {
      if (ChunkId(c) == id) ++n;
      return 0;
    });
    if (code) return code;
    if (!AllocateBlock(out, n)) return static_cast<int>(kNiffNoMemory);
    return WalkChildren(list, kNiffBadSetup, [&](NIFF_CHUNK c) {
      if (ChunkId(c) == id) out.push_back(c);
      return 0;
    });
  };

  // The chunks may come in any order and unknown ones are skipped. That is why the checks which
  // need the length table wait until the walk is over. If "nnfo", "clt " or "stbl" is repeated,
  // the last one counts.
  int code = WalkChildren(setup, kNiffBadSetup, [&](NIFF_CHUNK c) -> int {
    const DWORD id = ChunkId(c);
    if (id == NiffId("nnfo")) {
      m_pNiffInfo = c;
    } else if (id == NiffId("clt ")) {
      m_pChunkLengths = ChunkData(c);
      // The division drops an incomplete entry at the end of the table.
      m_nChunkLengths = static_cast<int>(ChunkSize(c) / kNiffChunkLengthEntrySize);
    } else if (id == NiffId("stbl")) {
      m_pStrings = ChunkData(c);
      // This is the size of the string block in bytes, not a number of strings.
      m_nStrings = ChunkSize(c);
      m_bHasStrings = true;
    } else if (IsList(c, NiffId("prts"))) {
      return collect(c, NiffId("part"), m_parts);
    } else if (IsList(c, NiffId("fnts"))) {
      return collect(c, NiffId("fntd"), m_fonts);
    } else if (IsList(c, NiffId("INFO"))) {
      m_pInfo = c;
      return WalkChildren(c, kNiffBadSetup, [this](NIFF_CHUNK t) {
        if (ChunkId(t) == NiffId("ISFT") && ChunkSize(t) >= static_cast<DWORD>(kOlderScannerPrefix) &&
            std::memcmp(ChunkData(t), kOlderScannerSoftware, kOlderScannerPrefix) == 0)
          m_bOlderScanner = true;
        return 0;
      });
    }
    return 0;
  });
  if (code) return code;
  // Version information, a length table with at least one entry and at least one part are
  // required. Strings, fonts and the INFO list may be missing.
  if (!m_pNiffInfo || !m_pChunkLengths || m_nChunkLengths == 0 || m_parts.empty()) return kNiffBadSetup;
  // The fields that the checks and accessors read must be there.
  if (ChunkSize(m_pNiffInfo) < static_cast<DWORD>(niff_size::kNiffInfo)) return kNiffBadSetup;
  // The layout is chosen by the length that the table gives for "part", not by the chunks
  // themselves. The loops below then make sure that every part and font chunk is long enough for
  // the chosen layout.
  m_bWideLayout = FixedSizeOf(NiffId("part")) == kWidePartSize;
  const DWORD partSize = m_bWideLayout ? kWidePartSize : niff_size::kPart;
  const DWORD fontSize = m_bWideLayout ? kWideFontSize : niff_size::kFontDescription;
  for (NIFF_CHUNK p : m_parts)
    if (ChunkSize(p) < partSize) return kNiffBadSetup;
  for (NIFF_CHUNK f : m_fonts)
    if (ChunkSize(f) < fontSize) return kNiffBadSetup;
  return kNiffReadOk;
}

int CNiffReader::CheckVersion(const char* path) {
  const BYTE* version = ChunkData(m_pNiffInfo);
  if (m_bOwnDialect) {
    // This system's own files carry "1.0"; they are read as the later version.
    m_nVersion = 1;
    return kNiffReadOk;
  }
  static const char* const kVersions[] = {"6a", "6b"};
  for (int v = 0; v < 2; ++v) {
    const char* want = kVersions[v];
    // Case-insensitive and up to the first zero byte: exactly the version followed by a zero byte.
    bool match = true;
    // Index 2 compares the closing zero byte of the wanted text, so "6B" matches "6b" while "6b1"
    // does not.
    for (int i = 0; i < 3 && match; ++i) {
      const int a = std::tolower(version[i]);
      const int b = std::tolower(static_cast<unsigned char>(want[i]));
      match = a == b;
    }
    if (match) {
      m_nVersion = v;
      return kNiffReadOk;
    }
  }
  // The scan is bounded because the version field may hold no zero byte.
  int n = 0;
  while (n < niff_size::kVersionText && version[n]) ++n;
  CString text(reinterpret_cast<const char*>(version), n);
  CString message;
  AfxFormatString2(message, niff_strings::kBadVersion, path, text.Left(7));
  ShowReaderMessage(message, MB_ICONINFORMATION);
  return kNiffBadVersion;
}

int CNiffReader::CheckUnits() {
  const BYTE* info = ChunkData(m_pNiffInfo);
  const int units = static_cast<signed char>(info[kInfoStandardUnits]);
  const int absolute = GetBE16(info + kInfoAbsoluteUnits);
  // The units byte is read as signed, so 0xff becomes -1 and is refused. Unit 0 passes this test,
  // but is then accepted only with a nonzero absolute value, as there is no default for it below.
  if (units < 0 || units > 3 || absolute < 0) return kNiffNoGraphics;
  m_nStandardUnits = units;
  m_nAbsoluteUnits = absolute;
  if (absolute == 0) {
    switch (units) {
      case 1:
        m_nAbsoluteUnits = kDefaultUnitsPerInch;
        break;
      case 2:
        m_nAbsoluteUnits = kDefaultUnitsPerCentimetre;
        break;
      case 3:
        m_nAbsoluteUnits = kDefaultUnitsPerPoint;
        break;
      default:
        return kNiffNoGraphics;
    }
  }
  return kNiffReadOk;
}

int CNiffReader::IndexData() {
  // The data list must be the chunk directly after the setup list.
  NIFF_CHUNK data = NextSibling(m_pSetup);
  if (!IsList(data, NiffId("data"))) return kNiffBadData;

  // First pass: the counts, with every chunk of the indexed levels checked to lie inside its list.
  std::size_t pages = 0, systems = 0, staves = 0;
  // Once this pass has succeeded, a null from NextChild in the second pass can only mean the end
  // of a list, so that pass needs no checks for malformed lists.
  int code = WalkChildren(data, kNiffBadData, [&](NIFF_CHUNK page) {
    if (!IsList(page, NiffId("page"))) return 0;
    ++pages;
    return WalkChildren(page, kNiffBadData, [&](NIFF_CHUNK system) {
      if (!IsList(system, NiffId("syst"))) return 0;
      ++systems;
      return WalkChildren(system, kNiffBadData, [&](NIFF_CHUNK staff) {
        if (!IsList(staff, NiffId("staf"))) return 0;
        ++staves;
        return WalkChildren(staff, kNiffBadData, [](NIFF_CHUNK) { return 0; });
      });
    });
  });
  if (code) return code;
  if (!AllocateBlock(m_pages, pages) || !AllocateBlock(m_systems, systems) || !AllocateBlock(m_staves, staves))
    return kNiffNoMemory;

  // Second pass: the entries in file order.
  for (NIFF_CHUNK page = NextChild(data, nullptr); page; page = NextChild(data, page)) {
    if (!IsList(page, NiffId("page"))) continue;
    PageEntry pe;
    pe.pList = page;
    // An entry is appended only after its children, so the current array sizes are the indexes
    // about to be given out. If two pages hold 2 and 3 systems, their first systems are 0 and 2. A
    // page without systems gets a count of 0.
    pe.nFirstSystem = static_cast<int>(m_systems.size());
    for (NIFF_CHUNK system = NextChild(page, nullptr); system; system = NextChild(page, system)) {
      if (!IsList(system, NiffId("syst"))) continue;
      SystemEntry se;
      se.pList = system;
      se.nPage = static_cast<int>(m_pages.size());
      se.nFirstStaff = static_cast<int>(m_staves.size());
      for (NIFF_CHUNK staff = NextChild(system, nullptr); staff; staff = NextChild(system, staff)) {
        if (!IsList(staff, NiffId("staf"))) continue;
        StaffEntry st;
        st.pList = staff;
        st.nSystem = static_cast<int>(m_systems.size());
        NIFF_CHUNK first = NextChild(staff, nullptr);
        // A staff must begin with its header; one without any chunk has none to take its values from.
        if (!first) return kNiffBadData;
        // A missing or too short tag leaves the entry's default. Whether this first chunk really
        // is a staff header is tested later, in ReadGeometry.
        if (NIFF_TAG t = FindTagData(first, kNiffTagNumberOfStaffLines, 1)) st.nLines = TagData(t)[0];
        if (NIFF_TAG t = FindTagData(first, kNiffTagPartId, 2)) st.nPartId = GetBE16(TagData(t));
        if (NIFF_TAG t = FindTagData(first, kNiffTagId, 2)) st.nStaffId = GetBE16(TagData(t));
        m_staves.push_back(st);
        ++se.nStaves;
      }
      m_systems.push_back(se);
      ++pe.nSystems;
    }
    m_pages.push_back(pe);
  }
  return kNiffReadOk;
}

int CNiffReader::ReadGeometry() {
  for (PageEntry& pe : m_pages) {
    NIFF_CHUNK header = NextChild(pe.pList, nullptr);
    if (!header || ChunkId(header) != NiffId("pghd")) return kNiffBadData;
    NIFF_TAG width = FindTagData(header, kNiffTagWidth, 2);
    NIFF_TAG height = FindTagData(header, kNiffTagHeight, 2);
    if (!width || !height) return kNiffNoGraphics;
    pe.nWidth = GetBE16(TagData(width));
    pe.nHeight = GetBE16(TagData(height));
    // The page's margins and the staff estimate work from its size: a page of width or height 1 (or less) has no
    // room for any staff.
    if (pe.nWidth <= 1 || pe.nHeight <= 1) return kNiffNoGraphics;
  }
  bool estimate = false;
  for (StaffEntry& st : m_staves) {
    NIFF_CHUNK header = NextChild(st.pList, nullptr);
    if (!header || ChunkId(header) != NiffId("sthd")) return kNiffBadData;
    NIFF_TAG place = FindTagData(header, kNiffTagAbsolutePlacement, 4);
    NIFF_TAG width = FindTagData(header, kNiffTagWidth, 2);
    NIFF_TAG height = FindTagData(header, kNiffTagHeight, 2);
    if (!place || !width || !height) {
      // One staff without full placement is enough to have the whole file estimated. The estimate
      // then replaces the rectangles of all staves, including those computed here.
      estimate = true;
      continue;
    }
    const LONG x = GetBE16(TagData(place)), y = GetBE16(TagData(place) + 2);
    const LONG w = GetBE16(TagData(width)), h = GetBE16(TagData(height));
    // A staff of width or height 1 (or less) has an empty rectangle, which the import cannot scale.
    if (w <= 1 || h <= 1) return kNiffNoGraphics;
    // The right and bottom edges are inclusive: x = 100 and a width of 50 give a right edge of
    // 149.
    st.rect = NiffRect{x, y, x + w - 1, y + h - 1};
  }
  if (estimate) {
    int code = EstimateStaffRects();
    if (code) return code;
  }
  for (SystemEntry& se : m_systems) {
    if (se.nStaves == 0) continue;  // no rectangle; the importer's limits refuse such a system
    const auto first = m_staves.begin() + se.nFirstStaff;
    const auto last = first + (se.nStaves - 1);
    // Top and bottom come from the first and last staff, which takes the staves as listed from top
    // to bottom. Left and right are the extremes over all staves of the system.
    se.rect.top = first->rect.top;
    se.rect.bottom = last->rect.bottom;
    se.rect.left = first->rect.left;
    se.rect.right = first->rect.right;
    for (auto s = first; s <= last; ++s) {
      se.rect.left = std::min(se.rect.left, s->rect.left);
      se.rect.right = std::max(se.rect.right, s->rect.right);
    }
  }
  // This needs the system rectangles, so it must follow the loop above. A system's right edge is
  // the largest of its staves, so a staff can only grow wider here.
  if (m_bOlderScanner)
    for (StaffEntry& st : m_staves) st.rect.right = m_systems[static_cast<std::size_t>(st.nSystem)].rect.right;
  return kNiffReadOk;
}

int CNiffReader::EstimateStaffRects() {
  struct Estimate {
    long long width, height;
  };
  std::vector<Estimate> sizes;
  // The index is a tag's single byte, so 256 entries cover each possible value and no range check
  // is needed.
  std::vector<long long> acc(kEndingAccumulators);
  for (const PageEntry& pe : m_pages) {
    sizes.clear();
    long long widest = 0, heights = 0;
    int staves = 0;
    for (int s = pe.nFirstSystem; s < pe.nFirstSystem + pe.nSystems; ++s) {
      const SystemEntry& se = m_systems[static_cast<std::size_t>(s)];
      for (int t = se.nFirstStaff; t < se.nFirstStaff + se.nStaves; ++t) {
        const StaffEntry& st = m_staves[static_cast<std::size_t>(t)];
        std::fill(acc.begin(), acc.end(), 0);
        long long sumY = 0, count = 0;
        for (NIFF_CHUNK c = NextChild(st.pList, nullptr); c; c = NextChild(st.pList, c)) {
          const DWORD id = ChunkId(c);
          if (id == NiffId("tmsl")) {
            NIFF_TAG place = FindTagData(c, kNiffTagAbsolutePlacement, 4);
            // Placement is required of every time-slice, even of those that the type test below
            // leaves out of the sums.
            if (!place) return kNiffNoGraphics;
            int type = 0;
            if (!ReadByte(c, 0, type)) return kNiffBadData;
            if (type != kMeasureStartSlice) continue;
            const long long x = GetBE16(TagData(place)), y = GetBE16(TagData(place) + 2);
            // The x values of the measure starts are added up, and measures of alternative endings
            // count only for their own number. With x = 200 for a common measure, 300 under ending
            // 1 and 250 under ending 2, the sums are 500 and 450, and 200 for the other numbers;
            // the staff width becomes 500.
            if (NIFF_TAG ending = FindTagData(c, kNiffTagAltEnding, 1))
              acc[TagData(ending)[0]] += x;
            else
              for (long long& a : acc) a += x;
            sumY += y;
            ++count;
          } else if (id == NiffId("stem")) {
            if (!FindTag(c, kNiffTagHeight) || !FindTag(c, kNiffTagLogicalPlacement)) return kNiffNoGraphics;
          }
        }
        if (count == 0) return kNiffBadData;
        const long long width = std::max(0LL, *std::max_element(acc.begin(), acc.end()));
        // The height is the mean of the y values: 150 and 151 add up to 301, which gives 151.
        const long long height = RoundHalfUp(sumY, count);
        // An empty rectangle cannot be scaled by the import.
        if (width <= 0 || height <= 0) return kNiffNoGraphics;
        sizes.push_back({width, height});
        widest = std::max(widest, width);
        heights += height;
        ++staves;
      }
    }
    const long long pageWidth = pe.nWidth, pageHeight = pe.nHeight;
    if (staves == 0 || widest > pageWidth || heights > pageHeight) return kNiffBadData;
    const long long margin = (pageWidth - widest) >> 1;
    // There is one gap between neighbouring staves and one more between systems. Take a page of
    // 2000 x 3000, a widest staff of 1600 and two systems of two staves, each 100 high. The margin
    // is 200, there are 2 + 4 - 2 = 4 gaps, and each is (3000 - 400 - 400) / 4 = 550. The staves
    // start at 200, 850, 2050 and 2700, and the last ends at 2800, one margin above the bottom.
    const long long gaps = pe.nSystems + staves - 2;
    if (gaps <= 0) return kNiffBadData;
    const long long gap = RoundHalfUp(pageHeight - 2 * margin - heights, gaps);
    if (gap <= 0) return kNiffBadData;
    long long y = margin;
    std::size_t k = 0;
    for (int s = pe.nFirstSystem; s < pe.nFirstSystem + pe.nSystems; ++s) {
      const SystemEntry& se = m_systems[static_cast<std::size_t>(s)];
      for (int t = se.nFirstStaff; t < se.nFirstStaff + se.nStaves; ++t, ++k) {
        StaffEntry& st = m_staves[static_cast<std::size_t>(t)];
        // Staves are aligned on the right margin. On a page 2000 wide with a margin of 200, a
        // staff 1500 wide runs from 300 to 1800.
        const long long left = pageWidth - sizes[k].width - margin;
        st.rect = NiffRect{static_cast<LONG>(left), static_cast<LONG>(y), static_cast<LONG>(left + sizes[k].width),
                           static_cast<LONG>(y + sizes[k].height)};
        y += sizes[k].height + gap;
      }
      y += gap;
    }
  }
  return kNiffReadOk;
}

void CNiffReader::CorrectPageSizes() {
  for (PageEntry& pe : m_pages) {
    bool any = false;
    LONG right = 0, bottom = 0;
    const StaffEntry* lastStaff = nullptr;
    for (int s = pe.nFirstSystem; s < pe.nFirstSystem + pe.nSystems; ++s) {
      const SystemEntry& se = m_systems[static_cast<std::size_t>(s)];
      if (se.nStaves == 0) continue;
      right = any ? std::max(right, se.rect.right) : se.rect.right;
      bottom = any ? std::max(bottom, se.rect.bottom) : se.rect.bottom;
      any = true;
      // This ends up as the last staff of the last system that has any, in file order.
      lastStaff = &m_staves[static_cast<std::size_t>(se.nFirstStaff + se.nStaves - 1)];
    }
    if (!any) continue;
    // Inside the page rectangle (0, 0, width - 1, height - 1), its right and bottom edges outside.
    const bool inside = right >= 0 && right < pe.nWidth - 1 && bottom >= 0 && bottom < pe.nHeight - 1;
    if (inside) continue;
    // A page of 2100 x 2970 whose staves reach x = 2800 becomes 2970 x 2100. A square page gains
    // nothing from a swap, so its height is set to leave two staff heights below the lowest
    // system: with a bottom of 3100 and a last staff from 3000 to 3100, it becomes 3100 + 200 + 1
    // = 3301.
    if (pe.nWidth != pe.nHeight)
      std::swap(pe.nWidth, pe.nHeight);  // a landscape page declared as portrait, or the reverse
    else
      pe.nHeight = bottom + 2 * (lastStaff->rect.bottom - lastStaff->rect.top) + 1;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Counts
// ---------------------------------------------------------------------------------------------------------------

int CNiffReader::GetSystemCount(int page) const {
  if (page < 0 || page >= GetPageCount()) return -1;
  return m_pages[static_cast<std::size_t>(page)].nSystems;
}

int CNiffReader::GetStaffCount(int page, int system) const {
  // -1 means that the page or system does not exist, while 0 is the valid count of a system
  // without staves. The system number counts from the start of its page, hence the added first
  // index below.
  if (page < 0 || page >= GetPageCount()) return -1;
  const PageEntry& pe = m_pages[static_cast<std::size_t>(page)];
  if (system < 0 || system >= pe.nSystems) return -1;
  return m_systems[static_cast<std::size_t>(pe.nFirstSystem + system)].nStaves;
}

int CNiffReader::GetStaffLineCount(int page, int system, int staff) const {
  // GetStaffCount checks the page and system numbers, so the lookups below can use them without
  // testing again.
  const int staves = GetStaffCount(page, system);
  if (staves < 0 || staff < 0 || staff >= staves) return -1;
  const SystemEntry& se =
      m_systems[static_cast<std::size_t>(m_pages[static_cast<std::size_t>(page)].nFirstSystem + system)];
  return m_staves[static_cast<std::size_t>(se.nFirstStaff + staff)].nLines;
}
