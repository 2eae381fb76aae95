/*
 * Stores a stave's strings in a pool that grows downward from the end of the stave block. An id is
 * the distance from the block's end to the entry's header, and the characters lie below that
 * header. Deleting an entry closes the gap, which changes larger ids, so the records that hold
 * them are renumbered in the same call. Ids kept elsewhere do not follow such a change.
 */
#include "score/text_pool.h"

#include <cstring>

#include "score/score_internal.h"

using namespace score_internal;

BYTE* CStaveTextPool::Stave() const {
  if (!m_pScore || m_nRow < 0 || m_nRow > 3) return nullptr;
  return RowStave(m_pScore->Current(), m_nRow);
}

BYTE* CStaveTextPool::GetEntry(int id) const {
  BYTE* st = Stave();
  if (!st || id < 4) return nullptr;
  const int cap = RdW(st, stv::kCapacity), pool = RdW(st, stv::kPoolSize);
  if (id > pool - 4 || pool > cap) return nullptr;  // the last four bytes of the pool are its terminator
  BYTE* header = st + cap - id;
  // The size covers the 4-byte header, the characters and their zero, so an empty string has size
  // 5.
  const int size = RdW(header, 0);
  // The characters and their zero lie inside the pool, below the header.
  if (size < 5 || id + size > pool) return nullptr;
  if (header[-1] != 0) return nullptr;
  return header;
}

const char* CStaveTextPool::GetString(int id) const {
  BYTE* header = GetEntry(id);
  return header ? reinterpret_cast<const char*>(header - RdW(header, 0) + 4) : nullptr;
}

int CStaveTextPool::Add(const char* text) {
  BYTE* st = Stave();
  if (!st || !text) return 0;
  const std::size_t n = std::strlen(text);
  if (n + 5 > 0xffff) return 0;  // the entry's size is a 16-bit value
  const int need = static_cast<int>(n) + 5;
  ScoreRoot* s = m_pScore->Current();
  // Free space must stay above the need, not just equal it. The stave is looked up again after
  // growth because the old pointer may no longer hold.
  while (need >= RdW(st, stv::kFree)) {
    if (!GrowStaveStream(s, m_nRow)) return 0;
    st = Stave();
    if (!st) return 0;
  }
  const int cap = RdW(st, stv::kCapacity);
  const int id = RdW(st, stv::kPoolSize);
  // The new header takes the place of the old terminator. With pool size 4, "abc" gets id 4 and
  // size 8, and the pool size becomes 12, the next id.
  BYTE* header = st + cap - id;
  WrW(header, 0, need);
  WrW(header, 2, 0);
  std::memcpy(header - n - 1, text, n);
  header[-1] = 0;
  std::memset(header - need, 0, 4);  // the terminator below the new entry
  WrW(st, stv::kFree, RdW(st, stv::kFree) - need);
  WrW(st, stv::kPoolSize, id + need);
  return id;
}

int CStaveTextPool::Delete(int id) {
  if (!m_pScore || m_nRow < 0 || m_nRow > 3 || id < 1) return 0;
  BYTE* header = GetEntry(id);
  BYTE* st = Stave();
  if (!header || !st) return 0;
  const int size = RdW(header, 0);
  const int cap = RdW(st, stv::kCapacity), pool = RdW(st, stv::kPoolSize);
  BYTE* bottom = st + cap - pool;
  // Counts the entries below the deleted one plus the terminator. With pool 28, id 4 and size 8,
  // 20 bytes move up by 8.
  const int moving = pool - id - size + 4;
  std::memmove(bottom + size, bottom, static_cast<std::size_t>(moving));
  std::memset(bottom, 0, static_cast<std::size_t>(size));
  WrW(st, stv::kFree, RdW(st, stv::kFree) + size);
  WrW(st, stv::kPoolSize, pool - size);
  Renumber(id, size);
  return size;
}

// A text of equal length is overwritten in place and keeps its id. Otherwise the entry is deleted
// and added anew with its old style, so the caller must store the returned id.
int CStaveTextPool::Replace(int id, const char* text) {
  if (!text) {
    Delete(id);
    return 0;
  }
  BYTE* header = GetEntry(id);
  if (header && static_cast<std::size_t>(RdW(header, 0) - 5) == std::strlen(text)) {
    std::memcpy(header - RdW(header, 0) + 4, text, std::strlen(text));
    return id;
  }
  const int style = header ? RdW(header, 2) : 0;
  if (!Delete(id)) return 0;
  const int fresh = Add(text);
  if (fresh) {
    BYTE* h = GetEntry(fresh);
    if (h) WrW(h, 2, style);
  }
  return fresh;
}

int CStaveTextPool::SetStyle(int id, int style) {
  BYTE* header = GetEntry(id);
  if (!header || style < 0 || style >= m_pScore->m_styles.GetSize()) return 0;
  WrW(header, 2, style);
  return style;
}

int CStaveTextPool::GetStyle(int id, BOOL bCheck) const {
  BYTE* header = GetEntry(id);
  if (!header) return 0;
  const int style = RdW(header, 2);
  if (bCheck && style >= m_pScore->m_styles.GetSize()) return 0;
  return style;
}

const TEXTSTYLE* CStaveTextPool::GetStyleRecord(int id) const {
  BYTE* header = GetEntry(id);
  if (!header) return nullptr;
  const int style = RdW(header, 2);
  return style < m_pScore->m_styles.GetSize() ? &m_pScore->m_styles[style] : nullptr;
}

int CStaveTextPool::Renumber(int id, int size) {
  BYTE* st = Stave();
  if (!st) return 0;
  int changed = 0;
  const int last = RdW(st, stv::kLastRecord);
  for (int off = 0; off <= last;) {
    BYTE* r = st + stv::kRecords + off;
    // A record of size zero would stop the walk from advancing, so it ends the loop.
    if (r[rec::kSize] == 0) break;
    std::size_t field = 0;
    if (IsTag(r, "vrte")) field = 22;
    if (IsTag(r, "text")) field = 16;
    if (field) {
      const int held = RdW(r, field);
      // Entries with larger ids moved toward the block's end: after deleting id 4 of size 8, a
      // held 12 becomes 4. A field equal to the deleted id is left as it is.
      if (held > id) {
        WrW(r, field, held - size);
        ++changed;
      }
    }
    off += r[rec::kSize];
  }
  return changed;
}
