/*
 * Implements file objects over POSIX descriptors and over a byte vector, turning errno values into
 * exceptions that carry a cause and a path. Open reports failure through its return value and an
 * optional exception object, which the path constructor throws. Once a disk file is open, failing
 * reads, writes and seeks throw. Paths go through NativePath on their way to the system, while the
 * object keeps the spelling it was given. Two process-wide countdowns let tests make a chosen disk
 * write or rename fail.
 */
#include "platform/files/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"

namespace {

// First string of the file error texts; the cause is added to it.
constexpr UINT kFileErrorStringBase = 61440;

struct Faults {
  int writeCountdown = 0;
  int renameCountdown = 0;
};

Faults& faults() {
  static Faults f;
  return f;
}

// Fires once: a count of 3 gives false, false, true, then stays at 0, which means off.
bool countdown(int& c) { return c > 0 && --c == 0; }

}  // namespace

int CException::ReportError(UINT type, UINT nMessageId) {
  CString message;
  // The numbered string is a fallback, loaded only when the exception has no text of its own.
  if (!GetErrorMessage(message)) message.LoadString(nMessageId);
  return AfxMessageBox(message, type);
}

bool CException::GetErrorMessage(CString& message) const {
  message.Empty();
  return false;
}

bool CMemoryException::GetErrorMessage(CString& message) const {
  message = "Out of memory.";
  return true;
}

bool CFileException::GetErrorMessage(CString& message) const {
  // Causes outside the range, none included, use the generic text. String numbers follow the enum
  // order from genericException, so reordering Cause changes the messages: diskFull is 13 and
  // gives 61440 + 12 = 61452.
  int cause = m_cause >= genericException && m_cause <= endOfFile ? m_cause : genericException;
  AfxFormatString1(message, kFileErrorStringBase + static_cast<UINT>(cause - genericException), m_strFileName);
  return !message.IsEmpty();
}

int CFileException::ErrnoToCause(int err) {
  switch (err) {
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST: return accessDenied;
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    case EWOULDBLOCK: return sharingViolation;
    case ENOSPC:
    case EDQUOT: return diskFull;
    default: return genericException;
  }
}

void CFileException::ThrowOsError(int err, const char* fileName) {
  throw CFileException(ErrnoToCause(err), err, fileName);
}

CFile::CFile(const char* path, UINT flags) {
  CFileException e;
  if (!Open(path, flags, &e)) throw e;
}

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

BOOL CFile::Open(const char* path, UINT flags, CFileException* error) {
  // Reopening drops the old descriptor first, without reporting a close error.
  if (m_fd >= 0) Abort();
  m_strFilePath = path ? path : "";
  std::string native = platform::files::NativePath(m_strFilePath);
  int oflags = O_CLOEXEC;
  // Only the two low bits select the access; anything but write or read-write opens for reading.
  switch (flags & 3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  int fd = ::open(native.c_str(), oflags, 0666);
  if (fd < 0) {
    if (error) *error = CFileException(CFileException::ErrnoToCause(errno), errno, m_strFilePath);
    return FALSE;
  }
  struct stat st {};
  // POSIX lets a directory be opened for reading, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    if (error) *error = CFileException(CFileException::accessDenied, EISDIR, m_strFilePath);
    return FALSE;
  }
  // Sharing modes become advisory locks: exclusive shares take a write lock, deny-write a shared one.
  UINT share = flags & 0x70;
  int lockOp = share == shareExclusive ? LOCK_EX : (share == shareDenyWrite ? LOCK_SH : 0);
  // LOCK_NB makes a conflicting lock fail at once instead of waiting. The lock lasts until the
  // descriptor is closed.
  if (lockOp && ::flock(fd, lockOp | LOCK_NB) != 0) {
    ::close(fd);
    if (error) *error = CFileException(CFileException::sharingViolation, EWOULDBLOCK, m_strFilePath);
    return FALSE;
  }
  // Stored only after every check has passed, so a failed Open leaves the object closed.
  m_fd = fd;
  return TRUE;
}

UINT CFile::Read(void* buf, UINT count) {
  if (m_fd < 0) throw CFileException(CFileException::genericException, EBADF, m_strFilePath);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::read(m_fd, static_cast<BYTE*>(buf) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, m_strFilePath);
    }
    // Zero bytes means end of file; the caller gets the short count.
    if (n == 0) break;
    done += static_cast<UINT>(n);
  }
  return done;
}

void CFile::Write(const void* buf, UINT count) {
  if (m_fd < 0) throw CFileException(CFileException::genericException, EBADF, m_strFilePath);
  // Counts calls to Write, not system writes, and fails before any byte goes out.
  if (countdown(faults().writeCountdown)) throw CFileException(CFileException::diskFull, ENOSPC, m_strFilePath);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, static_cast<const BYTE*>(buf) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, m_strFilePath);
    }
    // The system may take fewer bytes than asked: if 600 of 1000 go out, the next round writes 400
    // from offset 600.
    done += static_cast<UINT>(n);
  }
}

long long CFile::Seek(long long offset, UINT from) {
  int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (r < 0) throw CFileException(CFileException::badSeek, errno, m_strFilePath);
  return r;
}

long long CFile::GetPosition() const {
  off_t r = ::lseek(m_fd, 0, SEEK_CUR);
  if (r < 0) throw CFileException(CFileException::badSeek, errno, m_strFilePath);
  return r;
}

long long CFile::GetLength() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) CFileException::ThrowOsError(errno, m_strFilePath);
  return st.st_size;
}

void CFile::SetLength(long long length) {
  if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0) CFileException::ThrowOsError(errno, m_strFilePath);
}

void CFile::Flush() {
  // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; that is not
  // treated as an error.
  if (m_fd >= 0 && ::fsync(m_fd) != 0 && errno != EINVAL) CFileException::ThrowOsError(errno, m_strFilePath);
}

void CFile::Close() {
  if (m_fd < 0) return;
  int fd = m_fd;
  // Cleared before closing, so that even if this throws, the destructor cannot close a number the
  // system may have reused.
  m_fd = -1;
  if (::close(fd) != 0) CFileException::ThrowOsError(errno, m_strFilePath);
}

void CFile::Abort() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

CString CFile::GetFileName() const { return platform::files::GetFileNameOfPath(m_strFilePath); }

BOOL CFile::GetStatus(const char* path, CFileStatus& status) {
  struct stat st {};
  if (!path || ::stat(platform::files::NativePath(path).c_str(), &st) != 0) return FALSE;
  status.m_size = st.st_size;
  status.m_mtime = st.st_mtime;
  // Read-only means that no write bit is set for owner, group or others: mode 0444 gives 0x01,
  // 0644 gives 0.
  status.m_attribute = static_cast<BYTE>((S_ISDIR(st.st_mode) ? 0x10 : 0) | ((st.st_mode & 0222) ? 0 : 0x01));
  status.m_szFullName = path;
  return TRUE;
}

void CFile::Remove(const char* path) {
  if (::unlink(platform::files::NativePath(path).c_str()) != 0) CFileException::ThrowOsError(errno, path);
}

void CFile::Rename(const char* from, const char* to) {
  if (countdown(faults().renameCountdown)) throw CFileException(CFileException::accessDenied, EACCES, to);
  if (::rename(platform::files::NativePath(from).c_str(), platform::files::NativePath(to).c_str()) != 0)
    CFileException::ThrowOsError(errno, from);
}

UINT CMemFile::Read(void* buf, UINT count) {
  // Seek may leave the position past the end; the test keeps the unsigned subtraction from
  // wrapping and yields 0 bytes.
  std::size_t n = m_pos < m_data.size() ? m_data.size() - m_pos : 0;
  if (n > count) n = count;
  if (n) std::memcpy(buf, m_data.data() + m_pos, n);
  m_pos += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buf, UINT count) {
  // Growing fills any gap with zeros: writing 2 bytes at position 10 of a 4-byte file makes 12
  // bytes, with 4 to 9 zero.
  if (m_pos + count > m_data.size()) m_data.resize(m_pos + count);
  if (count) std::memcpy(m_data.data() + m_pos, buf, count);
  m_pos += count;
}

long long CMemFile::Seek(long long offset, UINT from) {
  long long base = from == current ? static_cast<long long>(m_pos) : (from == end ? GetLength() : 0);
  long long p = base + offset;
  if (p < 0) throw CFileException(CFileException::badSeek, EINVAL, "");
  m_pos = static_cast<std::size_t>(p);
  return p;
}

void CMemFile::SetLength(long long length) {
  m_data.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
  // Shrinking pulls the position back to the new end.
  if (m_pos > m_data.size()) m_pos = m_data.size();
}

BOOL DeleteFile(const char* path) { return path && ::unlink(platform::files::NativePath(path).c_str()) == 0; }

namespace platform::files {

void FailNthWrite(int nth) { faults().writeCountdown = nth > 0 ? nth : 0; }
void FailNthRename(int nth) { faults().renameCountdown = nth > 0 ? nth : 0; }
void ResetFaultsForTests() { faults() = Faults{}; }

std::vector<BYTE> ReadWholeFile(const char* path) {
  // Takes a shared lock, so a file held under shareExclusive elsewhere throws sharingViolation.
  CFile f(path, CFile::modeRead | CFile::shareDenyWrite);
  long long len = f.GetLength();
  std::vector<BYTE> bytes(static_cast<std::size_t>(len));
  UINT got = f.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  // Trims the buffer if fewer bytes arrived than the length promised.
  bytes.resize(got);
  return bytes;
}

}  // namespace platform::files
