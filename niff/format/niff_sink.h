// Where a NIFF tree is written: a byte sink, so that the same writing code fills a file or a memory buffer.
#pragma once

#include <vector>

#include "platform/files/file.h"
#include "platform/types.h"

class CNiffSink {
 public:
  virtual ~CNiffSink() = default;
  // Writes all bytes or throws (a file sink passes on the file's CFileException).
  virtual void Put(const void* data, UINT count) = 0;
  void PutByte(BYTE b) { Put(&b, 1); }
  // A 32-bit value, most significant byte first.
  void PutBE32(DWORD v);
};

// Collects the bytes in memory.
class CNiffMemorySink : public CNiffSink {
 public:
  void Put(const void* data, UINT count) override;
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// Writes to an open file through a buffer, so that the many small fields become few writes. Flush must be
// called at the end; the destructor discards what was not flushed.
class CNiffFileSink : public CNiffSink {
 public:
  explicit CNiffFileSink(CFile& file) : m_file(file) {}
  void Put(const void* data, UINT count) override;
  void Flush();

 private:
  static constexpr UINT kBufferBytes = 64 * 1024;
  CFile& m_file;
  std::vector<BYTE> m_buffer;
};
