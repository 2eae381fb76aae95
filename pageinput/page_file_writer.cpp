/*
 * Saves page images into a temporary file and renames it over the target at the end. Begin has to
 * succeed before AddPage or Commit can; a non-empty temporary path marks a write in progress. A
 * recorded failure sticks until the next Begin: further pages are refused, and Commit cleans up
 * instead of renaming. The reason outlives Abort, so FailureText can still be asked afterwards.
 */
#include "pageinput/page_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "pageinput/recog_strings.h"
#include "platform/files/paths.h"

namespace files = platform::files;

bool CreateFileExclusively(const char* path) {
  const int fd = ::open(files::NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

CPageFileWriter::~CPageFileWriter() {
  if (!m_strTemp.IsEmpty()) Abort();
}

bool CPageFileWriter::Begin(const char* target, const char* extension) {
  Abort();
  m_strTarget = target;
  m_nPages = 0;
  m_failure = Failure::None;
  const CString folder = files::GetFolderOfPath(target);
  for (unsigned n = 1; n <= 0xFFFFF; ++n) {
    CString name;
    name.Format("OVT%05X%s", n, extension);
    CString path = folder.IsEmpty() ? name : files::JoinPath(folder, name);
    if (files::FileExists(path)) continue;
    // The existence test merely saves a create attempt. The exclusive create decides, since
    // another process may take the name in between.
    if (CreateFileExclusively(path)) {
      m_strTemp = path;
      return true;
    }
  }
  m_failure = Failure::Temporary;
  return false;
}

bool CPageFileWriter::AddPage(HIMAGE page, int format) {
  if (m_strTemp.IsEmpty() || m_failure != Failure::None) return false;
  if (ImgSave(page, m_strTemp, format) != 0) {
    m_failure = Failure::Write;
    return false;
  }
  ++m_nPages;
  return true;
}

bool CPageFileWriter::Commit() {
  if (m_strTemp.IsEmpty() || m_failure != Failure::None) {
    Abort();
    return false;
  }
  if (std::rename(files::NativePath(m_strTemp).c_str(), files::NativePath(m_strTarget).c_str()) != 0) {
    m_failure = Failure::Replace;
    Abort();
    return false;
  }
  // The file now bears the target's name; an empty path leaves the destructor nothing to remove.
  m_strTemp.Empty();
  return true;
}

void CPageFileWriter::Abort() {
  if (m_strTemp.IsEmpty()) return;
  ::unlink(files::NativePath(m_strTemp).c_str());
  m_strTemp.Empty();
}

UINT CPageFileWriter::FailureText() const {
  switch (m_failure) {
    case Failure::Load:
      return IDS_REASON_PAGE_NOT_LOADED;
    case Failure::Write:
      return IDS_REASON_PAGE_NOT_WRITTEN;
    case Failure::Replace:
      return IDS_REASON_NOT_REPLACED;
    default:
      return IDS_REASON_NO_TEMPORARY;
  }
}
