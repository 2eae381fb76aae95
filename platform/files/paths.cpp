/*
 * Splits, joins and normalises paths written with either separator, tests and creates folders, and
 * finds the temporary and module folders. Functions that reach the operating system with a
 * caller's path pass it through NativePath first, while the splitting functions keep the
 * separators they were given. GetTempFileName builds its names with JoinPath and reserves one by
 * creating the file.
 */
#include "platform/files/paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/clock/clock.h"

namespace platform::files {

namespace {
// Gives -1 when neither separator occurs, which GetFileNameOfPath turns into start 0, the whole
// string, and GetFolderOfPath into "".
int lastSeparator(const CString& p) {
  int a = p.ReverseFind('/'), b = p.ReverseFind('\\');
  return a > b ? a : b;
}
}  // namespace

std::string NativePath(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

CString GetFileNameOfPath(const char* path) {
  CString p(path);
  return p.Mid(lastSeparator(p) + 1);
}

CString GetFolderOfPath(const char* path) {
  CString p(path);
  int i = lastSeparator(p);
  return i < 0 ? CString() : p.Left(i);
}

CString JoinPath(const char* folder, const char* name) {
  CString f(folder);
  f.TrimRight('/');
  f.TrimRight('\\');
  if (f.IsEmpty()) return CString(name);
  return f + "/" + name;
}

bool FileExists(const char* path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const char* path) {
  std::string p = NativePath(path);
  // Starts at 1 so that a leading '/' is not cut to an empty prefix. For "a/b" it makes "a" at i =
  // 1 and "a/b" at i = 3.
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST also comes back when a plain file has the name, so the result is checked here.
  return DirectoryExists(path);
}

}  // namespace platform::files

CString GetTempFolder() {
  const char* t = std::getenv("TMPDIR");
  CString dir = (t && *t) ? t : "/tmp";
  dir.TrimRight('/');
  return dir + "/";
}

DWORD GetTempPath(DWORD bufferLength, char* buffer) {
  CString dir = GetTempFolder();
  DWORD n = static_cast<DWORD>(dir.GetLength());
  // Copies only when the terminating zero fits too; a length of 5 needs a buffer of 6.
  if (buffer && bufferLength > n) {
    for (DWORD i = 0; i <= n; ++i) buffer[i] = dir.c_str()[i];
  }
  return n;
}

UINT GetTempFileName(const char* dir, const char* prefix, UINT unique, CString& out) {
  CString pre = CString(prefix).Left(3);
  auto nameFor = [&](UINT n) {
    CString leaf;
    leaf.Format("%s%X.tmp", pre.c_str(), n & 0xffff);
    return platform::files::JoinPath(dir, leaf);
  };
  if (unique) {
    out = nameFor(unique);
    return out.GetLength() <= 260 ? unique : 0;
  }
  UINT start = (GetTickCount() ^ static_cast<UINT>(::getpid())) & 0xffff;
  for (UINT k = 0; k < 0x10000; ++k) {
    // Wraps within 16 bits and replaces 0 by 1, because a return of 0 means failure.
    UINT n = ((start + k) & 0xffff) ? ((start + k) & 0xffff) : 1;
    CString name = nameFor(n);
    if (name.GetLength() > 260) return 0;
    // O_EXCL makes the test for an existing file and the creation one step, so two processes
    // cannot get the same name.
    int fd = ::open(platform::files::NativePath(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      out = name;
      return n;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

CString platform::files::GetModuleFolder() {
  if (const char* dir = std::getenv("KELVO_MODULE_DIR"); dir && *dir) return dir;
  // The object that holds this very function.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&platform::files::GetModuleFolder), &info) || !info.dli_fname) return "";
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return "";
  return file.parent_path().string().c_str();
}
