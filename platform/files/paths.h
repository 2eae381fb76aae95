// Path helpers. Paths stored in score files and settings may use '\' as separator; every helper accepts both.
#pragma once

#include <string>

#include "platform/text/cstring.h"

namespace platform::files {

// The path with '\' turned into '/', for the operating system.
std::string NativePath(const char* path);
// The part after the last separator.
CString GetFileNameOfPath(const char* path);
// The part before the last separator, without it ("" when there is none).
CString GetFolderOfPath(const char* path);
// Folder and name joined with one '/'.
CString JoinPath(const char* folder, const char* name);
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirectories(const char* path);
// The folder of the module this code is linked into (libKelvo.so, or the program for a static link), without a
// trailing separator: where the help file and shipped defaults lie. KELVO_MODULE_DIR overrides it (tests); ""
// when it cannot be found.
CString GetModuleFolder();

}  // namespace platform::files

// The temporary folder ($TMPDIR or /tmp) with a trailing '/'; returns its length.
DWORD GetTempPath(DWORD bufferLength, char* buffer);
CString GetTempFolder();
// Creates a new empty file "<dir>/<prefix up to 3 chars><hex>.tmp" and returns its name in out (at most 260
// characters). With a nonzero unique, the name uses it and the file is not created. Returns the number used, 0 on
// failure.
UINT GetTempFileName(const char* dir, const char* prefix, UINT unique, CString& out);
