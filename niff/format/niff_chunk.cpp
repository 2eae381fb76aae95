/*
 * Builds and writes a tree of chunks whose sizes are kept current while it grows. Attaching a
 * child, tag or string reserves room first, then adds the bytes to the chunk and, through the
 * parent pointers, to its ancestors. Writing is one depth-first pass: header with the stored size,
 * data, then a zero byte if the size is odd. Headers precede their contents, so sizes must be
 * final before writing starts.
 */
#include "niff/format/niff_chunk.h"

#include <cstring>

#include "niff/format/niff_alloc.h"

// ---------------------------------------------------------------------------------------------------------------
// CNiffChunk
// ---------------------------------------------------------------------------------------------------------------

void CNiffChunk::Write(CNiffSink& sink) const {
  sink.PutBE32(m_nId);
  sink.PutBE32(static_cast<DWORD>(m_nSize));
}

BOOL CNiffChunk::AddTag(CNiffTag* tag) {
  NoOpMember(tag);
  return FALSE;
}

// Passes on n alone: a change in the pad byte must be given to the parents separately, as
// AddString and SetText do.
void CNiffChunk::AddSize(LONG n) {
  for (CNiffChunk* c = this; c; c = c->m_pParent) c->m_nSize += n;
}

void CNiffChunk::WritePad(CNiffSink& sink) const {
  if (m_nSize & 1) sink.PutByte(0);
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffList
// ---------------------------------------------------------------------------------------------------------------

void CNiffList::Write(CNiffSink& sink) const {
  CNiffChunk::Write(sink);
  sink.PutBE32(m_nType);
  for (const auto& child : m_children) child->Write(sink);
  WritePad(sink);
}

BOOL CNiffList::AddChild(CNiffChunk* chunk) {
  // Room comes first, so emplace_back cannot throw once the parent is set, and on failure the
  // chunk is untouched.
  if (!niff::ReserveOne(m_children)) return FALSE;
  chunk->m_pParent = this;
  m_children.emplace_back(chunk);
  // Counts whatever the chunk already holds, header and pad byte included; what it gains later
  // arrives through m_pParent.
  AddSize(chunk->GetTotalSize());
  return TRUE;
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffChunkLengthTable
// ---------------------------------------------------------------------------------------------------------------

void CNiffChunkLengthTable::Write(CNiffSink& sink) const {
  CNiffChunk::Write(sink);
  for (const NiffChunkLength& e : g_aNiffChunkLengths) {
    sink.PutBE32(e.nId);
    sink.PutBE32(static_cast<DWORD>(e.nSize));
  }
  WritePad(sink);
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffStringTable
// ---------------------------------------------------------------------------------------------------------------

void CNiffStringTable::Write(CNiffSink& sink) const {
  CNiffChunk::Write(sink);
  for (const std::string& s : m_strings) sink.Put(s.c_str(), static_cast<UINT>(s.size() + 1));
  WritePad(sink);
}

SHORT CNiffStringTable::FindString(const char* text) const {
  if (!text) text = "";
  const std::size_t length = std::strlen(text);
  DWORD offset = 0;
  for (const std::string& s : m_strings) {
    // The cast keeps the value, since AddString gives no string an offset above 32767.
    if (s.size() == length && std::memcmp(s.data(), text, length) == 0) return static_cast<SHORT>(offset);
    offset += static_cast<DWORD>(s.size() + 1);
  }
  return -1;
}

SHORT CNiffStringTable::AddString(const char* text) {
  if (!text) text = "";
  SHORT found = FindString(text);
  if (found >= 0) return found;
  const DWORD offset = m_nTotal;
  const std::size_t length = std::strlen(text);
  // An offset past 32,767 would be written as a negative SHORT and name the wrong string (or none).
  if (offset > kMaxOffset || length > 0x7fffffff - offset) return -1;
  // Two requests are counted, one for the text and one for its slot, both before any size changes.
  if (!niff::AllocationAllowed() || !niff::ReserveOne(m_strings)) return -1;
  try {
    m_strings.emplace_back(text, length);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const LONG added = static_cast<LONG>(length + 1);
  m_nTotal += static_cast<DWORD>(added);
  AddSize(added);
  // The table's own size never counts its pad byte; its parents do.
  if (m_pParent) {
    // Parents count a pad byte only while the total is odd. Adding "ab" to an empty attached table
    // gives 3, so they gain 3 and then 1; adding "" next gives 4, so they gain 1 and give 1 back.
    if ((m_nTotal & 1) && !m_bPadCounted) {
      m_pParent->AddSize(1);
      m_bPadCounted = true;
    } else if (!(m_nTotal & 1) && m_bPadCounted) {
      m_pParent->SubSize(1);
      m_bPadCounted = false;
    }
  }
  return static_cast<SHORT>(offset);
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffInfoText
// ---------------------------------------------------------------------------------------------------------------

void CNiffInfoText::Write(CNiffSink& sink) const {
  CNiffChunk::Write(sink);
  sink.Put(m_strText.c_str(), static_cast<UINT>(m_strText.size() + 1));
  WritePad(sink);
}

void CNiffInfoText::SetText(const char* text) {
  // Taken before the size changes, because the parents need the difference of padded totals: "abc"
  // in a new chunk moves 8 to 12, and replacing it with "ab" stays at 12.
  const LONG oldTotal = GetTotalSize();
  m_strText = text ? text : "";
  m_nSize = static_cast<LONG>(m_strText.size() + 1);
  // The parents take the change of the total: the text, its zero byte and the pad byte of an odd size.
  if (m_pParent) m_pParent->AddSize(GetTotalSize() - oldTotal);
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffTag
// ---------------------------------------------------------------------------------------------------------------

void CNiffTag::Write(CNiffSink& sink) const {
  sink.PutByte(m_nId);
  sink.PutByte(m_nSize);
  sink.Put(m_aData, m_nSize);
  WritePad(sink);
}

void CNiffTag::WritePad(CNiffSink& sink) const {
  if (m_nSize & 1) sink.PutByte(0);
}

// ---------------------------------------------------------------------------------------------------------------
// CNiffObjectChunk
// ---------------------------------------------------------------------------------------------------------------

void CNiffObjectChunk::Write(CNiffSink& sink) const {
  CNiffChunk::Write(sink);
  sink.Put(m_aFixed, static_cast<UINT>(m_nFixed));
  for (const auto& tag : m_tags) tag->Write(sink);
  WritePad(sink);
}

BOOL CNiffObjectChunk::AddTag(CNiffTag* tag) {
  if (!niff::ReserveOne(m_tags)) return FALSE;
  m_tags.emplace_back(tag);
  // A tag's total is even, so this chunk's parity is kept and the pad byte its parents count stays
  // right.
  AddSize(tag->GetTotalSize());
  return TRUE;
}

void CNiffNiffInfo::SetVersion(const char* text) {
  // Clearing first removes the rest of a longer earlier text; a null text leaves the field all
  // zero, and one that fills it has no zero byte after it.
  std::memset(m_aFixed, 0, niff_size::kVersionText);
  for (int i = 0; text && i < niff_size::kVersionText && text[i]; ++i) m_aFixed[i] = static_cast<BYTE>(text[i]);
}
