// The packed device-independent bitmap: one block holding a 40-byte bitmap information header, the palette
// (4 bytes an entry: blue, green, red, 0) and the pixel rows. Plain rows are stored bottom row first, each padded
// to a multiple of 4 bytes; the layer's packed 1-bit form (biCompression 500) stores them top row first with no
// padding. Reached through accessors with named offsets; every value is little-endian.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform::imaging::dib {

constexpr std::size_t kHeaderSize = 40;
constexpr std::size_t kOffSize = 0;            // DWORD biSize
constexpr std::size_t kOffWidth = 4;           // LONG biWidth
constexpr std::size_t kOffHeight = 8;          // LONG biHeight (positive: bottom row first)
constexpr std::size_t kOffPlanes = 12;         // WORD biPlanes, always 1
constexpr std::size_t kOffBitCount = 14;       // WORD biBitCount
constexpr std::size_t kOffCompression = 16;    // DWORD biCompression
constexpr std::size_t kOffSizeImage = 20;      // DWORD biSizeImage
constexpr std::size_t kOffXPelsPerMeter = 24;  // LONG
constexpr std::size_t kOffYPelsPerMeter = 28;  // LONG
constexpr std::size_t kOffClrUsed = 32;        // DWORD
constexpr std::size_t kOffClrImportant = 36;   // DWORD
static_assert(kOffClrImportant + 4 == kHeaderSize);

constexpr DWORD kCompressionNone = 0;
constexpr DWORD kCompressionPacked1 = 500;  // the layer's packed 1-bit form
constexpr std::size_t kPaletteEntrySize = 4;

// Little-endian field access.
DWORD ReadDword(const BYTE* p);
void WriteDword(BYTE* p, DWORD v);
WORD ReadWord(const BYTE* p);
void WriteWord(BYTE* p, WORD v);

inline LONG Width(const BYTE* d) { return static_cast<LONG>(ReadDword(d + kOffWidth)); }
inline LONG Height(const BYTE* d) { return static_cast<LONG>(ReadDword(d + kOffHeight)); }
inline int BitCount(const BYTE* d) { return ReadWord(d + kOffBitCount); }
inline DWORD Compression(const BYTE* d) { return ReadDword(d + kOffCompression); }
inline LONG XPelsPerMeter(const BYTE* d) { return static_cast<LONG>(ReadDword(d + kOffXPelsPerMeter)); }
inline LONG YPelsPerMeter(const BYTE* d) { return static_cast<LONG>(ReadDword(d + kOffYPelsPerMeter)); }
inline DWORD ClrUsed(const BYTE* d) { return ReadDword(d + kOffClrUsed); }
inline void SetWidth(BYTE* d, LONG v) { WriteDword(d + kOffWidth, static_cast<DWORD>(v)); }
inline void SetHeight(BYTE* d, LONG v) { WriteDword(d + kOffHeight, static_cast<DWORD>(v)); }
inline void SetCompression(BYTE* d, DWORD v) { WriteDword(d + kOffCompression, v); }
inline void SetSizeImage(BYTE* d, DWORD v) { WriteDword(d + kOffSizeImage, v); }
inline void SetXPelsPerMeter(BYTE* d, LONG v) { WriteDword(d + kOffXPelsPerMeter, static_cast<DWORD>(v)); }
inline void SetYPelsPerMeter(BYTE* d, LONG v) { WriteDword(d + kOffYPelsPerMeter, static_cast<DWORD>(v)); }

// Palette entries: biClrUsed, or 2^bits when that is 0 and bits <= 8, else none.
std::size_t PaletteEntries(const BYTE* d);
// Bytes of one plain row: ((bits x width + 31) / 32) x 4.
std::size_t PlainStride(LONG width, int bits);
// Bytes of one row of the packed 1-bit form.
inline std::size_t PackedStride(LONG width) { return (static_cast<std::size_t>(width) + 7) / 8; }
// Bytes of one row in the DIB's present form.
std::size_t Stride(const BYTE* d);
// Offset of the first row byte.
inline std::size_t BitsOffset(const BYTE* d) { return kHeaderSize + PaletteEntries(d) * kPaletteEntrySize; }
// Whole size of the DIB in its present form.
std::size_t TotalSize(const BYTE* d);

// Address of row y counted from the top, in either form.
BYTE* RowFromTop(BYTE* d, LONG y);
const BYTE* RowFromTop(const BYTE* d, LONG y);

// The value of pixel (x, y) counted from the top: its palette index, or 0xRRGGBB at 24 bits. The coordinates
// must lie inside the image.
DWORD PixelValue(const BYTE* d, LONG x, LONG y);
void SetPixelValue(BYTE* d, LONG x, LONG y, DWORD v);

// Palette entry i as blue, green, red.
inline const BYTE* PaletteEntry(const BYTE* d, std::size_t i) { return d + kHeaderSize + i * kPaletteEntrySize; }
inline BYTE* PaletteEntry(BYTE* d, std::size_t i) { return d + kHeaderSize + i * kPaletteEntrySize; }

// Checks that a header's fields describe an image this layer handles: header size 40, one plane, depth 1, 4, 8 or
// 24, positive width and height, compression 0 (or 500 for 1 bit), palette within 2^bits. Returns the error code
// (IMG_SUCCESS when sound).
int CheckHeader(const BYTE* d);

}  // namespace platform::imaging::dib
