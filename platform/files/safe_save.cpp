/*
 * Writes to a uniquely named file beside the target and renames it over the target on Commit. A
 * non-empty m_strFilePath marks a temporary file that Abort still has to delete.
 */
#include "platform/files/safe_save.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/paths.h"

CSafeSaveFile::~CSafeSaveFile() { Abort(); }

BOOL CSafeSaveFile::Open(const char* targetPath, UINT /*flags*/, CFileException* error) {
  Abort();
  m_strTarget = targetPath ? targetPath : "";
  std::string native = platform::files::NativePath(m_strTarget);
  std::string tmpl = native + ".~XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    if (error) *error = CFileException(CFileException::ErrnoToCause(errno), errno, m_strTarget);
    return FALSE;
  }
  // Keep the permissions of the file being replaced.
  struct stat st {};
  ::fchmod(fd, ::stat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  m_fd = fd;
  m_strFilePath = tmpl.c_str();
  return TRUE;
}

void CSafeSaveFile::Commit() {
  if (m_fd < 0) return;
  try {
    Flush();
    // Named with its class because this class's own Close calls Commit and would recurse.
    CFile::Close();
    CFile::Rename(m_strFilePath, m_strTarget);
  } catch (CFileException& e) {
    Abort();
    e.m_strFileName = m_strTarget;
    throw;
  }
  // After the rename nothing is left to delete, so the Abort in the destructor must find no name.
  m_strFilePath.Empty();
}

void CSafeSaveFile::Abort() {
  CFile::Abort();
  if (!m_strFilePath.IsEmpty()) {
    ::unlink(platform::files::NativePath(m_strFilePath).c_str());
    m_strFilePath.Empty();
  }
}
