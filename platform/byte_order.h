// Reading and writing 16- and 32-bit values in a byte layout, named by the order the bytes have in the layout.
// Score blocks, packed MIDI objects and bitmap headers are little-endian; KVX and NIFF files are big-endian.
#pragma once

#include "platform/types.h"

namespace platform::bytes {

constexpr WORD LoadLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
constexpr DWORD LoadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
constexpr WORD LoadBE16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
constexpr DWORD LoadBE32(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) | (static_cast<DWORD>(p[2]) << 8) |
         static_cast<DWORD>(p[3]);
}
constexpr void StoreLE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
constexpr void StoreLE32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
constexpr void StoreBE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
constexpr void StoreBE32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (24 - 8 * i));
}

}  // namespace platform::bytes
