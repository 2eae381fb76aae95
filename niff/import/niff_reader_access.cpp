// CNiffReader: iterators, accessors and the file description over a loaded file.
#include <cstring>

#include "niff/import/niff_reader.h"

namespace {

// Offsets of fields in the two layouts: narrow (16-bit string offsets, as this system writes) and wide (32-bit).
struct LayoutOffsets {
  // Byte offsets into a chunk's data, past its 8-byte header. Only fields that move between the
  // layouts are listed; the "tmpo" text and the font name sit at 0 in both.
  DWORD partName, partAbbreviation, partLastByte;
  DWORD fontSize, fontStyle;
  DWORD tempoNum, tempoDen, tempoBpm;
};
// Each string offset in front of a field pushes it 2 bytes further in the wide layout. The
// abbreviation follows one string offset, so 4 becomes 6; the last byte follows two, so 9 becomes
// 13.
constexpr LayoutOffsets kNarrow = {2, 4, 9, 2, 8, 2, 4, 6};
constexpr LayoutOffsets kWide = {2, 6, 13, 4, 10, 4, 6, 8};
// The same in both layouts, because the single byte in front of the text offset does not change
// width.
constexpr DWORD kAltEndingTextOffset = 1;

// Offset of the MIDI clocks and the program type in "nnfo".
constexpr int kInfoProgramType = 8;
constexpr int kInfoMidiClocks = 12;
constexpr int kProgramTypes = 6;

// Resolves a selection request against the current index and the count of the level: the index to select, or a
// result code (the request's failure) when out is false.
bool ResolveSelection(int cur, int count, int n, int& result) {
  // An index past the end gives -4, while a relative step that leads nowhere gives -1, so callers
  // can tell the two apart.
  if (n >= 0) {
    if (n >= count) {
      result = -4;
      return false;
    }
    result = n;
    return true;
  }
  // Stays -1 for a negative request not listed below, which the range check then turns into result
  // -1.
  int idx = -1;
  switch (n) {
    case -1:
      idx = count - 1;
      break;
    case -2:
      // With nothing selected cur is -1, so this gives 0, the first entry.
      idx = cur + 1;
      break;
    case -3:
      // From index 0 this gives -1 and is refused: stepping back does not wrap round to the last
      // entry.
      idx = cur < 0 ? count - 1 : cur - 1;
      break;
    default:
      break;
  }
  // Also catches an empty level: with count 0, "last" gives -1 and "next" gives 0, and both fail
  // here.
  if (idx < 0 || idx >= count) {
    result = -1;
    return false;
  }
  result = idx;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Iterator slots
// ---------------------------------------------------------------------------------------------------------------

const CNiffReader::Iterator* CNiffReader::Slot(int it) const {
  // The range test must come first, since it guards the array access after it.
  if (it < 0 || it >= kMaxIterators || !m_aIterators[it].bInUse) return nullptr;
  return &m_aIterators[it];
}

CNiffReader::Iterator* CNiffReader::Slot(int it) {
  // Casting const away is legitimate here because this overload runs only on a non-const reader.
  return const_cast<Iterator*>(static_cast<const CNiffReader*>(this)->Slot(it));
}

const CNiffReader::PageEntry* CNiffReader::CurPage(const Iterator& i) const {
  return i.nPage >= 0 && i.nPage < GetPageCount() ? &m_pages[static_cast<std::size_t>(i.nPage)] : nullptr;
}

// nSystem counts within its page, while m_systems holds the systems of all pages in one run. With
// nFirstSystem 5, system 2 of the page is m_systems[7].
const CNiffReader::SystemEntry* CNiffReader::CurSystem(const Iterator& i) const {
  const PageEntry* pe = CurPage(i);
  if (!pe || i.nSystem < 0 || i.nSystem >= pe->nSystems) return nullptr;
  return &m_systems[static_cast<std::size_t>(pe->nFirstSystem + i.nSystem)];
}

// Works like CurSystem one level down: nStaff counts within its system and is added to
// nFirstStaff. A missing page or system above also gives null.
const CNiffReader::StaffEntry* CNiffReader::CurStaff(const Iterator& i) const {
  const SystemEntry* se = CurSystem(i);
  if (!se || i.nStaff < 0 || i.nStaff >= se->nStaves) return nullptr;
  return &m_staves[static_cast<std::size_t>(se->nFirstStaff + i.nStaff)];
}

// Takes the lowest free slot and resets it, so a new iterator starts with nothing selected.
int CNiffReader::OpenIterator() {
  for (int it = 0; it < kMaxIterators; ++it) {
    if (m_aIterators[it].bInUse) continue;
    m_aIterators[it] = Iterator{};
    m_aIterators[it].bInUse = true;
    ++m_nIteratorsInUse;
    return it;
  }
  return -3;
}

// The slot number may be handed out again by the next OpenIterator, so a caller must not go on
// using it after closing.
int CNiffReader::CloseIterator(int it) {
  Iterator* i = Slot(it);
  if (!i) return -2;
  *i = Iterator{};
  --m_nIteratorsInUse;
  return 0;
}

int CNiffReader::CloneIterator(int it) {
  const Iterator* from = Slot(it);
  if (!from) return -2;
  const Iterator copy = *from;
  const int clone = OpenIterator();
  // The copy carries bInUse as true, so overwriting the new slot keeps it open. OpenIterator has
  // already raised the count.
  if (clone >= 0) m_aIterators[clone] = copy;
  return clone;
}

bool CNiffReader::IsIteratorOpen(int it) const { return Slot(it) != nullptr; }

int CNiffReader::SelectPage(int it, int n) {
  Iterator* i = Slot(it);
  if (!i) return -2;
  if (n == -4) {
    i->nPage = i->nSystem = i->nStaff = -1;
    i->pChunk = nullptr;
    return -1;
  }
  int idx;
  // A refused request leaves the position as it was: "next" on the last page returns -1 and stays
  // there, so asking again gives -1 again.
  if (!ResolveSelection(i->nPage, GetPageCount(), n, idx)) return idx;
  // Reselecting the current page keeps its system, staff and chunk.
  if (idx != i->nPage) {
    i->nPage = idx;
    i->nSystem = i->nStaff = -1;
    i->pChunk = nullptr;
  }
  return idx;
}

int CNiffReader::SelectSystem(int it, int n) {
  Iterator* i = Slot(it);
  if (!i) return -2;
  // Page 0 stays selected even when the request itself then fails or is a deselect.
  if (i->nPage < 0) {
    if (GetPageCount() == 0) return -1;
    i->nPage = 0;
    i->nSystem = i->nStaff = -1;
    i->pChunk = nullptr;
  }
  if (n == -4) {
    i->nSystem = i->nStaff = -1;
    i->pChunk = nullptr;
    return -1;
  }
  int idx;
  // CurPage is dereferenced without a test, so nPage must name an existing page. The step above
  // and SelectPage store only indices that exist.
  if (!ResolveSelection(i->nSystem, CurPage(*i)->nSystems, n, idx)) return idx;
  if (idx != i->nSystem) {
    i->nSystem = idx;
    i->nStaff = -1;
    i->pChunk = nullptr;
  }
  return idx;
}

int CNiffReader::SelectStaff(int it, int n) {
  Iterator* i = Slot(it);
  if (!i) return -2;
  if (i->nSystem < 0) {
    if (i->nPage < 0) {
      if (GetPageCount() == 0) return -1;
      i->nPage = 0;
    }
    // Page 0 may just have been selected above, and it remains so when it has no systems.
    if (CurPage(*i)->nSystems == 0) return -1;
    i->nSystem = 0;
    i->nStaff = -1;
    i->pChunk = nullptr;
  }
  if (n == -4) {
    i->nStaff = -1;
    i->pChunk = nullptr;
    return -1;
  }
  int idx;
  if (!ResolveSelection(i->nStaff, CurSystem(*i)->nStaves, n, idx)) return idx;
  if (idx != i->nStaff) {
    i->nStaff = idx;
    i->pChunk = nullptr;
  }
  return idx;
}

NIFF_CHUNK CNiffReader::GetSystemHeader(int it) const {
  const Iterator* i = Slot(it);
  const SystemEntry* se = i ? CurSystem(*i) : nullptr;
  return se ? NextChild(se->pList, nullptr) : nullptr;
}

int CNiffReader::GetStaffIndex(int it) const {
  const Iterator* i = Slot(it);
  return i ? i->nStaff : -2;
}

NIFF_CHUNK CNiffReader::NextObject(int it, int n) {
  Iterator* i = Slot(it);
  if (!i) return nullptr;
  if (n == -4) {
    i->pChunk = nullptr;
    return nullptr;
  }
  if (!CurStaff(*i)) {
    // Page, system and staff 0 for the levels not selected yet, where they exist.
    if (i->nPage < 0 && SelectPage(it, 0) < 0) return nullptr;
    // The levels are filled from the top because each selection clears the ones below. Selecting
    // index 0 of an empty level returns -4, which the test for negative results also covers.
    if (i->nSystem < 0 && SelectSystem(it, 0) < 0) return nullptr;
    if (i->nStaff < 0 && SelectStaff(it, 0) < 0) return nullptr;
  }
  const StaffEntry* st = CurStaff(*i);
  if (!st) return nullptr;
  // With children A, B and C, n = 0 passes over A and gives B; later calls with another n give C,
  // then null.
  if (n == 0) {
    NIFF_CHUNK first = NextChild(st->pList, nullptr);
    i->pChunk = first ? NextChild(st->pList, first) : nullptr;
  } else {
    // A null current chunk makes NextChild start at the first child. A caller that goes on after
    // the null at the end therefore begins the staff again, at A.
    i->pChunk = NextChild(st->pList, i->pChunk);
  }
  return i->pChunk;
}

NIFF_CHUNK CNiffReader::GetObject(int it) const {
  const Iterator* i = Slot(it);
  return i ? i->pChunk : nullptr;
}

NIFF_TAG CNiffReader::FindObjectTag(int it, BYTE id, int minSize) const { return FindTag(GetObject(it), id, minSize); }

NiffSize CNiffReader::GetPageSize(int it) const {
  const Iterator* i = Slot(it);
  const PageEntry* pe = i ? CurPage(*i) : nullptr;
  return pe ? NiffSize{pe->nWidth, pe->nHeight} : NiffSize{};
}

NiffRect CNiffReader::GetSystemRect(int it) const {
  const Iterator* i = Slot(it);
  const SystemEntry* se = i ? CurSystem(*i) : nullptr;
  return se ? se->rect : NiffRect{};
}

NiffRect CNiffReader::GetStaffRect(int it) const {
  const Iterator* i = Slot(it);
  const StaffEntry* st = i ? CurStaff(*i) : nullptr;
  return st ? st->rect : NiffRect{};
}

// The -1 does not say why: the slot may be closed, no staff selected, or the header without the
// tag.
int CNiffReader::GetStaffPartId(int it) const {
  const Iterator* i = Slot(it);
  const StaffEntry* st = i ? CurStaff(*i) : nullptr;
  return st ? st->nPartId : -1;
}

int CNiffReader::GetStaffId(int it) const {
  const Iterator* i = Slot(it);
  const StaffEntry* st = i ? CurStaff(*i) : nullptr;
  return st ? st->nStaffId : -1;
}

int CNiffReader::GetObjectPlacement(int it, NiffPoint& point) const {
  // Two 16-bit values are read below, x at 0 and y at 2, so the tag must hold at least 4 bytes.
  NIFF_TAG t = FindTagData(GetObject(it), kNiffTagAbsolutePlacement, 4);
  if (!t) {
    // The point is written on failure too; only the return value tells a missing placement from a
    // real {0, 0}.
    point = NiffPoint{};
    return 0;
  }
  point = NiffPoint{GetBE16(TagData(t)), GetBE16(TagData(t) + 2)};
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Setup accessors
// ---------------------------------------------------------------------------------------------------------------

std::string_view CNiffReader::GetString(LONG offset) const {
  // The -1 that ReadTextOffset returns for a failed read ends here as an empty string, so the name
  // accessors need no test of their own.
  if (!m_bHasStrings || offset < 0 || static_cast<DWORD>(offset) >= m_nStrings) return {};
  const char* s = reinterpret_cast<const char*>(m_pStrings) + offset;
  // At least 1 after the check above: in a table of 10 bytes, offset 7 leaves 3.
  const std::size_t room = m_nStrings - static_cast<DWORD>(offset);
  // The last string may lack its zero byte; it ends with the table.
  const void* zero = std::memchr(s, 0, room);
  // The view points into the file block, so it lives no longer than the reader. It may have no
  // zero byte after it, so callers must go by its length.
  return std::string_view(s, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - s) : room);
}

LONG CNiffReader::ReadTextOffset(NIFF_CHUNK c, DWORD offset) const {
  const DWORD width = m_bWideLayout ? 4 : 2;
  // The size is compared with the width before the subtraction, which is unsigned and would wrap
  // for a shorter chunk. With 6 bytes of data and width 4, the highest offset accepted is 2.
  if (!c || ChunkSize(c) < width || offset > ChunkSize(c) - width) return -1;
  const BYTE* p = ChunkData(c) + offset;
  // A wide offset of 0x80000000 or more turns negative here, and GetString answers it with an
  // empty string.
  return m_bWideLayout ? static_cast<LONG>(GetBE32(p)) : GetBE16(p);
}

NIFF_CHUNK CNiffReader::GetPart(int i) const {
  return i >= 0 && i < GetPartCount() ? m_parts[static_cast<std::size_t>(i)] : nullptr;
}

std::string_view CNiffReader::GetPartName(int i) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  // An index out of range passes through as a null chunk, then offset -1, then an empty name.
  return GetString(ReadTextOffset(GetPart(i), o.partName));
}

std::string_view CNiffReader::GetPartAbbreviation(int i) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  return GetString(ReadTextOffset(GetPart(i), o.partAbbreviation));
}

int CNiffReader::GetPartLastByte(int i) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  int v = 0;
  if (!ReadByte(GetPart(i), o.partLastByte, v)) return 0;
  // The byte is signed: 0xFE gives -2, not 254.
  return static_cast<signed char>(v);
}

NIFF_CHUNK CNiffReader::GetFont(int i) const {
  return i >= 0 && i < GetFontCount() ? m_fonts[static_cast<std::size_t>(i)] : nullptr;
}

std::string_view CNiffReader::GetFontName(int i) const { return GetString(ReadTextOffset(GetFont(i), 0)); }

int CNiffReader::GetFontSize(int i) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  int v = 0;
  // The result can be ignored because a failed read leaves v at 0.
  ReadShort(GetFont(i), o.fontSize, v);
  return v;
}

int CNiffReader::GetFontStyle(int i) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  int v = 0;
  ReadByte(GetFont(i), o.fontStyle, v);
  return v;
}

LONG CNiffReader::GetChunkTextOffset(NIFF_CHUNK chunk) const {
  if (!chunk) return -1;
  if (ChunkId(chunk) == NiffId("tmpo")) return ReadTextOffset(chunk, 0);
  if (ChunkId(chunk) == NiffId("altg")) return ReadTextOffset(chunk, kAltEndingTextOffset);
  return -1;
}

bool CNiffReader::GetTempo(NIFF_CHUNK chunk, int& num, int& den, int& bpm) const {
  const LayoutOffsets& o = m_bWideLayout ? kWide : kNarrow;
  if (!chunk || ChunkId(chunk) != NiffId("tmpo")) return false;
  // Read into locals first, so the caller's variables keep their values unless all three fields
  // are there.
  int n = 0, d = 0, b = 0;
  if (!ReadShort(chunk, o.tempoNum, n) || !ReadShort(chunk, o.tempoDen, d) || !ReadShort(chunk, o.tempoBpm, b))
    return false;
  num = n;
  den = d;
  bpm = b;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// File description
// ---------------------------------------------------------------------------------------------------------------

void CNiffReader::GetFileInfo(NiffFileInfo& record) const {
  // Clears what an earlier call left, so every text is empty when the function returns early.
  record = NiffFileInfo{};
  // After a failed load the chunk may be one that was refused as too short.
  if (!m_pNiffInfo || ChunkSize(m_pNiffInfo) < static_cast<DWORD>(niff_size::kNiffInfo)) return;
  const BYTE* info = ChunkData(m_pNiffInfo);
  // The version text may fill its field with no zero byte, so the field's length bounds the scan
  // as well.
  int n = 0;
  while (n < niff_size::kVersionText && info[n]) ++n;
  record.strVersion = CString(reinterpret_cast<const char*>(info), n);

  const int program = info[kInfoProgramType];
  // Type 1 maps to string 57376 and type 6 to 57381; other values get the "unknown" text.
  if (!record.strProgramType.LoadString(program >= 1 && program <= kProgramTypes
                                            ? niff_strings::kProgramTypeFirst + static_cast<UINT>(program - 1)
                                            : niff_strings::kUnknown))
    record.strProgramType.Empty();

  const unsigned units = static_cast<unsigned>(m_nAbsoluteUnits);
  switch (m_nStandardUnits) {
    case 1:
      record.strResolution.Format("%u DPI", units);
      break;
    case 2:
      // The stored number counts hundreds here: 12 is shown as "1200 PPM".
      record.strResolution.Format("%u PPM", units * 100);
      break;
    case 3:
      record.strResolution.Format("%u pixel(s)/point", units);
      break;
    default:
      record.strResolution.LoadString(niff_strings::kUnknown);
      break;
  }

  const int clocks = GetBE16(info + kInfoMidiClocks);
  // Must be tested before the range check below, which would otherwise report -1 as unknown.
  if (clocks == -1)
    record.strMidi = "no MIDI data";
  else if (clocks <= 0)
    record.strMidi.LoadString(niff_strings::kUnknown);
  else
    record.strMidi.Format("%u per quarter", static_cast<unsigned>(clocks));

  // The limit of 8 is the size of the record's arrays. Chunks with an unknown id take no entry,
  // while a repeated id takes one each time.
  for (NIFF_CHUNK c = NextChild(m_pInfo, nullptr); c && record.nInfoCount < 8; c = NextChild(m_pInfo, c)) {
    for (int k = 0; k < kNiffInfoIdCount; ++k) {
      if (ChunkId(c) != g_aNiffInfoIds[k]) continue;
      const char* text = reinterpret_cast<const char*>(ChunkData(c));
      // The text ends at its first zero byte or, without one, at the chunk's end; an empty chunk
      // gives an empty text.
      const void* zero = std::memchr(text, 0, ChunkSize(c));
      const int length = static_cast<int>(zero ? static_cast<const char*>(zero) - text : ChunkSize(c));
      // The label follows the position in the id table, not in the file: k = 2 loads string 57384.
      record.aInfoLabel[record.nInfoCount].LoadString(niff_strings::kInfoLabelFirst + static_cast<UINT>(k));
      record.aInfoText[record.nInfoCount] = CString(text, length);
      ++record.nInfoCount;
      break;
    }
  }
  // Totals for the whole file, since the system and staff tables span all pages.
  record.strPages.Format("%u", static_cast<unsigned>(m_pages.size()));
  record.strSystems.Format("%u", static_cast<unsigned>(m_systems.size()));
  record.strStaves.Format("%u", static_cast<unsigned>(m_staves.size()));
}
