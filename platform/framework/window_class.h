// Window classes and the global atom table of the headless desktop. Both are per process: another process has
// its own desktop, so nothing here crosses a process boundary.
#pragma once

#include <string>

#include "platform/types.h"

struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
class CBrush;

constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020;

// What a registered class gives the windows made with it; the headless desktop keeps it for class queries.
struct WNDCLASS {
  UINT style = 0;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  CBrush* hbrBackground = nullptr;
  std::string lpszClassName;
};

// False when a class of that name (compared without case) is registered already or the name is empty.
BOOL RegisterClass(const WNDCLASS& wc);
BOOL UnregisterClass(const char* className);
// False (and *out unchanged) when no class of that name is registered.
BOOL GetClassInfo(const char* className, WNDCLASS* out);

// Global atoms: a string (compared without case) gets a number 0xC000..0xFFFF; adding it again counts a
// reference and each delete takes one away.
using ATOM = WORD;
// 0 when the string is empty, longer than 255 characters, or the table is full.
ATOM GlobalAddAtom(const char* text);
// Copies at most size - 1 characters and a terminator; the number copied, 0 for an unknown atom.
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);
// 0 on success, else the atom itself.
ATOM GlobalDeleteAtom(ATOM atom);
// The atom of the string, 0 when it is not in the table.
ATOM GlobalFindAtom(const char* text);

namespace platform::framework {
// Empties both tables (tests).
void ResetClassesAndAtomsForTests();
}  // namespace platform::framework
