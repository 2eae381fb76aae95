// File objects in the manner of the framework: open modes, seek, read and write counts, and the file exception
// with its cause and path. Paths are UTF-8 on disk; paths read from stored files may use '\' (see paths.h).
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/text/cstring.h"
#include "platform/types.h"

// Base of the framework-style exceptions. Deleting is a no-op kept so ported catch blocks read the same.
class CException : public std::exception {
 public:
  const char* what() const noexcept override { return "CException"; }
  void Delete() {}
  // Shows the error through the ui agent and returns the button.
  virtual int ReportError(UINT type = 0x10 /*MB_ICONHAND*/, UINT nMessageId = 0);
  virtual bool GetErrorMessage(CString& message) const;
};

class CMemoryException : public CException {
 public:
  const char* what() const noexcept override { return "out of memory"; }
  bool GetErrorMessage(CString& message) const override;
};

class CFileException : public CException {
 public:
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    tooManyOpenFiles,
    accessDenied,
    invalidFile,
    removeCurrentDir,
    directoryFull,
    badSeek,
    hardIO,
    sharingViolation,
    lockViolation,
    diskFull,
    endOfFile,
  };
  CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {
    m_what = "file error " + std::to_string(cause) + " on " + std::string(m_strFileName);
  }
  const char* what() const noexcept override { return m_what.c_str(); }
  bool GetErrorMessage(CString& message) const override;
  // The cause that an errno value stands for.
  static int ErrnoToCause(int err);
  [[noreturn]] static void ThrowOsError(int err, const char* fileName);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;

 private:
  std::string m_what;
};

struct CFileStatus {
  long long m_size = 0;
  long long m_mtime = 0;  // seconds since 1970
  BYTE m_attribute = 0;   // 0x01 read-only, 0x10 directory
  CString m_szFullName;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens or throws CFileException.
  CFile(const char* path, UINT flags);
  virtual ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Returns false and fills *error (when given) on failure.
  virtual BOOL Open(const char* path, UINT flags, CFileException* error = nullptr);
  // Returns the number of bytes read (short at the end of the file); throws on an I/O error.
  virtual UINT Read(void* buf, UINT count);
  // Writes all bytes or throws (diskFull, hardIO, ...).
  virtual void Write(const void* buf, UINT count);
  virtual long long Seek(long long offset, UINT from);
  long long SeekToBegin() { return Seek(0, begin); }
  long long SeekToEnd() { return Seek(0, end); }
  virtual long long GetPosition() const;
  virtual long long GetLength() const;
  virtual void SetLength(long long length);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing.
  virtual void Abort();
  bool IsOpen() const { return m_fd >= 0; }
  CString GetFilePath() const { return m_strFilePath; }
  CString GetFileName() const;

  static BOOL GetStatus(const char* path, CFileStatus& status);
  static void Remove(const char* path);                 // throws on failure
  static void Rename(const char* from, const char* to);  // throws on failure

 protected:
  int m_fd = -1;
  CString m_strFilePath;
};

// A file held in memory; for tests and for byte buffers handed to file readers.
class CMemFile : public CFile {
 public:
  CMemFile() = default;
  explicit CMemFile(std::vector<BYTE> bytes) : m_data(std::move(bytes)) {}
  BOOL Open(const char*, UINT, CFileException* = nullptr) override { return TRUE; }
  UINT Read(void* buf, UINT count) override;
  void Write(const void* buf, UINT count) override;
  long long Seek(long long offset, UINT from) override;
  long long GetPosition() const override { return static_cast<long long>(m_pos); }
  long long GetLength() const override { return static_cast<long long>(m_data.size()); }
  void SetLength(long long length) override;
  void Flush() override {}
  void Close() override {}
  void Abort() override {}
  const std::vector<BYTE>& Data() const { return m_data; }

 private:
  std::vector<BYTE> m_data;
  std::size_t m_pos = 0;
};

// DeleteFile: true when the file was removed.
BOOL DeleteFile(const char* path);

namespace platform::files {

// Fault injection for tests: the nth write from now (1 = the next) through any CFile on disk fails with diskFull.
void FailNthWrite(int nth);
// The nth rename from now fails with accessDenied.
void FailNthRename(int nth);
void ResetFaultsForTests();

// Whole-file helpers for tests and tools; throw CFileException.
std::vector<BYTE> ReadWholeFile(const char* path);

}  // namespace platform::files
