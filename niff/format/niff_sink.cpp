/*
 * Turns 32-bit values into bytes and collects output in memory or in a file buffer.
 */
#include "niff/format/niff_sink.h"

#include <cstring>

#include "niff/format/niff_format.h"

void CNiffSink::PutBE32(DWORD v) {
  BYTE b[4];
  ::PutBE32(b, v);
  Put(b, 4);
}

void CNiffMemorySink::Put(const void* data, UINT count) {
  const BYTE* p = static_cast<const BYTE*>(data);
  m_bytes.insert(m_bytes.end(), p, p + count);
}

void CNiffFileSink::Put(const void* data, UINT count) {
  // Earlier bytes go out first, which keeps the file in order even when a large block bypasses the
  // buffer: 65530 buffered bytes plus 10 exceed 65536.
  if (m_buffer.size() + count > kBufferBytes) Flush();
  if (count >= kBufferBytes) {
    m_file.Write(data, count);
    return;
  }
  const BYTE* p = static_cast<const BYTE*>(data);
  m_buffer.insert(m_buffer.end(), p, p + count);
}

void CNiffFileSink::Flush() {
  if (m_buffer.empty()) return;
  m_file.Write(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
  m_buffer.clear();
}
