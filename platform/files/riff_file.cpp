/*
 * Keeps a whole RIFF file in one byte vector with a current position, on which reads, writes,
 * seeks and chunk calls all work. OpenRead loads the file and hands it to OpenMemory; CreateWrite
 * only notes the target, and Close passes the bytes to CSafeSaveFile. Reading pairs Descend with
 * Ascend to step through chunks. Writing pairs CreateChunk with Ascend, which fills in the size
 * once the content is known, so nested chunks must be closed from the inside out.
 */
#include "platform/files/riff_file.h"

#include <cstring>

#include "platform/files/file.h"
#include "platform/files/safe_save.h"

namespace platform::files {

namespace {
DWORD GetLE32(const BYTE* p) {
  return p[0] | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
void PutLE32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
}  // namespace

// A file still being written is dropped here; only an explicit Close saves it.
CRiffFile::~CRiffFile() { Abort(); }

bool CRiffFile::OpenRead(const char* path) {
  Abort();
  CFile f;
  if (!path || !f.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return false;
  try {
    long long len = f.GetLength();
    // Checked before the buffer is allocated; the limit also keeps sizes and positions within the
    // range of UINT and LONG.
    if (len < 0 || static_cast<unsigned long long>(len) > kMaxFileBytes) return false;
    std::vector<BYTE> bytes(static_cast<std::size_t>(len));
    UINT got = bytes.empty() ? 0 : f.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    // A short read shrinks the buffer, so no unread zero bytes pass for file content.
    bytes.resize(got);
    f.Close();
    return OpenMemory(std::move(bytes));
  } catch (const CException&) {
    return false;
  }
}

bool CRiffFile::OpenMemory(std::vector<BYTE> bytes) {
  Abort();
  m_data = std::move(bytes);
  m_pos = 0;
  m_open = true;
  m_writing = false;
  return true;
}

bool CRiffFile::CreateWrite(const char* path) {
  Abort();
  if (!path || !*path) return false;
  m_target = path;
  m_open = true;
  m_writing = true;
  return true;
}

void CRiffFile::CreateMemory() {
  Abort();
  m_open = true;
  m_writing = true;
}

bool CRiffFile::Close() {
  if (!m_open) return false;
  bool ok = true;
  // Memory files have no target and skip the save; their bytes stay available through Data()
  // afterwards.
  if (m_writing && !m_target.empty()) {
    CSafeSaveFile out;
    try {
      if (!out.Open(m_target.c_str())) {
        ok = false;
      } else {
        if (!m_data.empty()) out.Write(m_data.data(), static_cast<UINT>(m_data.size()));
        out.Commit();
      }
    } catch (const CException&) {
      out.Abort();
      ok = false;
    }
  }
  m_open = false;
  m_writing = false;
  m_target.clear();
  return ok;
}

void CRiffFile::Abort() {
  m_open = false;
  m_writing = false;
  m_target.clear();
  m_pos = 0;
}

LONG CRiffFile::Read(void* buf, LONG count) {
  if (!m_open || count < 0) return -1;
  std::size_t left = m_pos < m_data.size() ? m_data.size() - m_pos : 0;
  std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(count));
  if (n) std::memcpy(buf, m_data.data() + m_pos, n);
  m_pos += n;
  return static_cast<LONG>(n);
}

LONG CRiffFile::Write(const void* buf, LONG count) {
  if (!m_open || !m_writing || count < 0) return -1;
  std::size_t n = static_cast<std::size_t>(count);
  if (m_pos + n > kMaxFileBytes) return -1;
  const BYTE* bytes = static_cast<const BYTE*>(buf);
  if (m_pos == m_data.size()) {
    // Appending, the usual case: no zero fill before the copy.
    if (n) m_data.insert(m_data.end(), bytes, bytes + n);
  } else {
    // Overwriting inside the data grows it only by the part that sticks out: 6 bytes written at
    // position 8 of 10 give a size of 14.
    if (m_pos + n > m_data.size()) m_data.resize(m_pos + n);
    if (n) std::memcpy(m_data.data() + m_pos, bytes, n);
  }
  m_pos += n;
  return count;
}

LONG CRiffFile::Seek(LONG offset, int origin) {
  if (!m_open) return -1;
  long long base = origin == seekCur ? static_cast<long long>(m_pos)
                   : origin == seekEnd ? static_cast<long long>(m_data.size())
                                       : 0;
  long long target = base + offset;
  if (target < 0 || target > static_cast<long long>(kMaxFileBytes)) return -1;
  // A reader may stand exactly at the end but not beyond it. A writer may go further, and the gap
  // is filled with zeros.
  if (!m_writing && target > static_cast<long long>(m_data.size())) return -1;
  if (m_writing && static_cast<std::size_t>(target) > m_data.size()) m_data.resize(static_cast<std::size_t>(target));
  m_pos = static_cast<std::size_t>(target);
  return static_cast<LONG>(m_pos);
}

UINT CRiffFile::Descend(MMCKINFO& ck, const MMCKINFO* parent) {
  if (!m_open) return MMIOERR_CANNOTREAD;
  std::size_t limit = m_data.size();
  if (parent) {
    // Added in 64 bits, since a large stored size could wrap a DWORD and give an end that is too
    // small.
    unsigned long long end = static_cast<unsigned long long>(parent->dwDataOffset) + parent->cksize;
    if (end < limit) limit = static_cast<std::size_t>(end);
  }
  if (m_pos >= limit || limit - m_pos < 8) return MMIOERR_CHUNKNOTFOUND;
  const BYTE* p = m_data.data() + m_pos;
  ck.ckid = GetLE32(p);
  ck.cksize = GetLE32(p + 4);
  ck.fccType = 0;
  ck.dwFlags = 0;
  m_pos += 8;
  // Taken before the form type is read, because the stored size counts those four bytes. A RIFF
  // chunk at 0 with size 36 has its data at 8 and ends at 44.
  ck.dwDataOffset = static_cast<DWORD>(m_pos);
  if (ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) {
    if (limit - m_pos < 4) return MMIOERR_CHUNKNOTFOUND;
    ck.fccType = GetLE32(m_data.data() + m_pos);
    m_pos += 4;
  }
  // Tested last, so the caller has a filled-in ck and a position inside the chunk even when the
  // size is wrong.
  if (static_cast<unsigned long long>(ck.dwDataOffset) + ck.cksize > limit) return MMIOERR_INVALIDFILE;
  return MMSYSERR_NOERROR;
}

UINT CRiffFile::CreateChunk(MMCKINFO& ck, UINT flags) {
  if (!m_open || !m_writing) return MMIOERR_CANNOTWRITE;
  if (flags & MMIO_CREATERIFF) ck.ckid = FOURCC_RIFF;
  if (flags & MMIO_CREATELIST) ck.ckid = FOURCC_LIST;
  BYTE head[12];
  PutLE32(head, ck.ckid);
  PutLE32(head + 4, 0);
  int n = 8;
  if (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) {
    PutLE32(head + 8, ck.fccType);
    n = 12;
  }
  if (Write(head, n) != n) return MMIOERR_CANNOTWRITE;
  // Points just behind the size field for both header lengths: at file start, 8 - 0 for a plain
  // chunk and 12 - 4 for RIFF or LIST, both 8.
  ck.dwDataOffset = static_cast<DWORD>(m_pos - (n - 8));
  ck.cksize = 0;
  ck.dwFlags = MMIO_DIRTY;
  return MMSYSERR_NOERROR;
}

UINT CRiffFile::Ascend(MMCKINFO& ck) {
  if (!m_open) return MMIOERR_CANNOTSEEK;
  if (ck.dwFlags & MMIO_DIRTY) {
    if (m_pos < ck.dwDataOffset || ck.dwDataOffset < 4) return MMIOERR_CANNOTSEEK;
    // The size runs to the current position, not to the end of the data, so the caller must stand
    // at the chunk's end. The size field lies in the four bytes before dwDataOffset.
    ck.cksize = static_cast<DWORD>(m_pos - ck.dwDataOffset);
    PutLE32(m_data.data() + ck.dwDataOffset - 4, ck.cksize);
    ck.dwFlags &= ~MMIO_DIRTY;
    return MMSYSERR_NOERROR;
  }
  // Skips the pad byte of an odd chunk: data at 20 with size 5 leads to 26. An end beyond the data
  // is cut to the data's end.
  unsigned long long end = static_cast<unsigned long long>(ck.dwDataOffset) + ck.cksize + (ck.cksize & 1);
  if (end > m_data.size()) end = m_data.size();
  m_pos = static_cast<std::size_t>(end);
  return MMSYSERR_NOERROR;
}

}  // namespace platform::files
