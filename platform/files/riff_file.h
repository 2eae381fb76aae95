// RIFF chunk files: buffered reading and writing with chunk descent and ascent, the stand-in for the platform's
// multimedia file calls. A file read is held whole in memory, so every read is bounded by the bytes that exist;
// a file written is built in memory and saved beside the target, then renamed over it, when it is closed.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::files {

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<BYTE>(a) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr DWORD FOURCC_RIFF = MakeFourCC('R', 'I', 'F', 'F');
constexpr DWORD FOURCC_LIST = MakeFourCC('L', 'I', 'S', 'T');

// Chunk header as read or created: id, size as stored (little-endian in the file), form type of a RIFF or LIST
// chunk, offset of the chunk's data and flags.
struct MMCKINFO {
  DWORD ckid = 0;
  DWORD cksize = 0;
  DWORD fccType = 0;
  DWORD dwDataOffset = 0;
  DWORD dwFlags = 0;
};

constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
constexpr UINT MMIO_DIRTY = 0x10000000;  // a created chunk whose size is written on ascent

constexpr UINT MMSYSERR_NOERROR = 0;
constexpr UINT MMIOERR_CANNOTOPEN = 257;
constexpr UINT MMIOERR_CANNOTREAD = 259;
constexpr UINT MMIOERR_CANNOTWRITE = 260;
constexpr UINT MMIOERR_CANNOTSEEK = 261;
constexpr UINT MMIOERR_CHUNKNOTFOUND = 265;
// A header was read whose size runs past the end of the file or of its parent: the chunk is entered anyway.
constexpr UINT MMIOERR_INVALIDFILE = 272;

class CRiffFile {
 public:
  enum Origin { seekSet = 0, seekCur = 1, seekEnd = 2 };
  // Largest file read into memory; larger files cannot be opened.
  static constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

  CRiffFile() = default;
  CRiffFile(const CRiffFile&) = delete;
  CRiffFile& operator=(const CRiffFile&) = delete;
  CRiffFile(CRiffFile&&) = default;
  CRiffFile& operator=(CRiffFile&&) = default;
  ~CRiffFile();

  bool OpenRead(const char* path);
  bool OpenMemory(std::vector<BYTE> bytes);
  // Writing: nothing reaches the target until Close succeeds.
  bool CreateWrite(const char* path);
  void CreateMemory();
  // Saves a written file (write beside, rename over); false when that fails, the target then unchanged.
  bool Close();
  // Drops a file being written without touching the target.
  void Abort();

  bool IsOpen() const { return m_open; }
  bool IsWriting() const { return m_writing; }
  // Bytes read or written; returns the count moved, -1 on a closed file. Reads stop at the end of the data.
  LONG Read(void* buf, LONG count);
  // One byte; false at the end of the data (or of a closed file).
  bool GetByte(BYTE& b) {
    if (!m_open || m_pos >= m_data.size()) return false;
    b = m_data[m_pos++];
    return true;
  }
  LONG Write(const void* buf, LONG count);
  // One byte written; false on a closed or read-only file or at the size limit. Inline: the MIDI writer puts most
  // of a file byte by byte.
  bool PutByte(BYTE b) {
    if (!m_open || !m_writing || m_pos >= kMaxFileBytes) return false;
    if (m_pos == m_data.size()) m_data.push_back(b);
    else m_data[m_pos] = b;
    ++m_pos;
    return true;
  }
  // New position, or -1 when it would lie before the start (or past the end while reading).
  LONG Seek(LONG offset, int origin);
  LONG Tell() const { return static_cast<LONG>(m_pos); }
  std::size_t Size() const { return m_data.size(); }
  bool Flush() { return m_open; }

  // Reads a chunk header at the current position (and the form type of a RIFF or LIST chunk). With a parent, a
  // position at or past the parent's end gives MMIOERR_CHUNKNOTFOUND. Fewer than eight bytes left gives
  // MMIOERR_CHUNKNOTFOUND. A size past the end gives MMIOERR_INVALIDFILE with the chunk entered.
  UINT Descend(MMCKINFO& ck, const MMCKINFO* parent);
  // Writes a chunk header with a zero size (and the form type with MMIO_CREATERIFF / MMIO_CREATELIST).
  UINT CreateChunk(MMCKINFO& ck, UINT flags);
  // Leaves a chunk. A created chunk gets its size written little-endian; no pad byte is written (callers that
  // need one write it). A chunk being read moves the position to its end, past its pad byte when it is odd.
  UINT Ascend(MMCKINFO& ck);

  const std::vector<BYTE>& Data() const { return m_data; }

 private:
  std::vector<BYTE> m_data;
  std::size_t m_pos = 0;
  bool m_open = false;
  bool m_writing = false;
  std::string m_target;  // empty for a memory file
};

}  // namespace platform::files
