// An archive over a file in the manner of the framework: raw reads and writes, little-endian numbers, counts and
// strings. A read past the end throws CArchiveException(endOfFile).
#pragma once

#include <type_traits>

#include "platform/files/file.h"

class CArchiveException : public CException {
 public:
  enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(int cause = none, const char* fileName = nullptr)
      : m_cause(cause), m_strFileName(fileName) {}
  const char* what() const noexcept override { return "archive error"; }
  int m_cause;
  CString m_strFileName;
};

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CArchive(CFile* file, UINT mode) : m_pFile(file), m_nMode(mode) {}
  ~CArchive() = default;

  bool IsLoading() const { return m_nMode & load; }
  bool IsStoring() const { return !IsLoading(); }
  CFile* GetFile() const { return m_pFile; }

  UINT Read(void* buf, UINT count) { return m_pFile->Read(buf, count); }
  void Write(const void* buf, UINT count) { m_pFile->Write(buf, count); }
  void Flush() {}
  void Close() {}

  // Counts: a WORD, or 0xFFFF followed by a DWORD for larger ones.
  DWORD ReadCount();
  void WriteCount(DWORD count);
  // Strings: a length (BYTE, or 0xFF + WORD, or 0xFF 0xFFFF + DWORD) and the bytes.
  void WriteString(const CString& s);
  CString ReadString();

  template <typename T>
  CArchive& operator<<(T v) {
    static_assert(std::is_integral_v<T>);
    BYTE b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<BYTE>(static_cast<std::uint64_t>(v) >> (8 * i));
    Write(b, sizeof(T));
    return *this;
  }
  template <typename T>
  CArchive& operator>>(T& v) {
    static_assert(std::is_integral_v<T>);
    BYTE b[sizeof(T)];
    ReadExact(b, sizeof(T));
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    v = static_cast<T>(u);
    return *this;
  }
  // Reads exactly count bytes or throws endOfFile.
  void ReadExact(void* buf, UINT count);

 private:
  CFile* m_pFile;
  UINT m_nMode;
};
