// Movable memory blocks behind 32-bit handles.
//
// A handle is a number, never a pointer, because handles are stored inside score blocks. Blocks are always
// zero-filled when allocated and when they grow. A pointer from GlobalLock is valid only until the block is
// unlocked for the last time or reallocated. In debug mode (on in the sanitizer build, switchable in tests) every
// reallocation moves the block and poisons the bytes it left, so a pointer kept across a reallocation is caught.
#pragma once

#include "platform/types.h"

using HGLOBAL = std::uint32_t;  // 0 is no block

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// Largest block the layer hands out; larger requests fail like an exhausted heap.
constexpr std::size_t kMaxGlobalBlockBytes = std::size_t{1} << 30;

HGLOBAL GlobalAlloc(UINT uFlags, std::size_t nBytes);
// Returns a pointer and counts the lock; null for an unknown handle.
void* GlobalLock(HGLOBAL h);
// Returns nonzero while the block is still locked after this call.
BOOL GlobalUnlock(HGLOBAL h);
// Resizes the block keeping its handle; growth is zero-filled. Returns the handle, or 0 on failure (block unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL h, std::size_t nBytes, UINT uFlags);
// Allocated size in bytes; 0 for an unknown handle.
std::size_t GlobalSize(HGLOBAL h);
// Lock count in the low byte, as the framework reports it.
UINT GlobalFlags(HGLOBAL h);
// Returns 0 on success, the handle itself when it is unknown.
HGLOBAL GlobalFree(HGLOBAL h);

// h itself when its size is already nBytes; else a new block of nBytes holding the first min(old, new) bytes of h,
// h staying with the caller. 0 on any failure.
HGLOBAL GlobalReAllocCopy(HGLOBAL h, DWORD nBytes, UINT uFlags);

// Lock count of a block (0 for an unknown handle).
int GlobalLockCount(HGLOBAL h);
bool GlobalIsValid(HGLOBAL h);

namespace platform::memory {

// Number of blocks allocated and not freed.
std::size_t LiveBlockCount();
// Debug mode: move and poison on every reallocation. Defaults to on in the sanitizer build.
void SetDebugMode(bool on);
bool DebugMode();
// Byte written over memory a block has left (moved from, or freed in debug mode without a sanitizer).
constexpr BYTE kPoisonByte = 0xDD;
// Makes the nth allocation from now (1 = the next one) fail, for tests of allocation failures; 0 turns it off.
void FailNthAllocation(int nth);
// Frees every block (test reset only).
void ResetForTests();

}  // namespace platform::memory
