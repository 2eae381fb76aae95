/*
 * Reads and writes device-independent bitmaps held as one raw block of bytes. Each call derives
 * the layout again from the header: the palette length fixes where the rows start, and the
 * compression field decides row length and order. Pixel access goes through RowFromTop, so callers
 * count rows from the top in either form. Nothing here knows the size of the block, so CheckHeader
 * and a comparison of TotalSize with the buffer belong before any row is touched.
 */
#include "platform/imaging/dib.h"

#include "platform/byte_order.h"
#include "platform/imaging/imaging.h"

namespace platform::imaging::dib {

DWORD ReadDword(const BYTE* p) { return bytes::LoadLE32(p); }

void WriteDword(BYTE* p, DWORD v) { bytes::StoreLE32(p, v); }

WORD ReadWord(const BYTE* p) { return bytes::LoadLE16(p); }

void WriteWord(BYTE* p, WORD v) { bytes::StoreLE16(p, v); }

std::size_t PaletteEntries(const BYTE* d) {
  DWORD used = ClrUsed(d);
  int bits = BitCount(d);
  if (used != 0) return used;
  return bits <= 8 ? (std::size_t{1} << bits) : 0;
}

std::size_t PlainStride(LONG width, int bits) {
  // Rounds up to whole 32-bit units: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2 units, so
  // 8 bytes.
  return ((static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 31) / 32) * 4;
}

std::size_t Stride(const BYTE* d) {
  return Compression(d) == kCompressionPacked1 ? PackedStride(Width(d)) : PlainStride(Width(d), BitCount(d));
}

std::size_t TotalSize(const BYTE* d) { return BitsOffset(d) + Stride(d) * static_cast<std::size_t>(Height(d)); }

BYTE* RowFromTop(BYTE* d, LONG y) {
  // In a plain image 100 rows high, y = 0 is stored row 99. In the packed form it is row 0.
  std::size_t row =
      Compression(d) == kCompressionPacked1 ? static_cast<std::size_t>(y) : static_cast<std::size_t>(Height(d) - 1 - y);
  return d + BitsOffset(d) + row * Stride(d);
}

// The cast is harmless because the other overload only computes an address.
const BYTE* RowFromTop(const BYTE* d, LONG y) { return RowFromTop(const_cast<BYTE*>(d), y); }

DWORD PixelValue(const BYTE* d, LONG x, LONG y) {
  const BYTE* row = RowFromTop(d, y);
  switch (BitCount(d)) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // The even pixel of a pair is in the high four bits.
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8:
      return row[x];
    default:
      return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<DWORD>(row[3 * x + 2]) << 16);
  }
}

void SetPixelValue(BYTE* d, LONG x, LONG y, DWORD v) {
  BYTE* row = RowFromTop(d, y);
  switch (BitCount(d)) {
    case 1: {
      BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
      // Any nonzero v sets the bit, not just 1.
      row[x >> 3] = static_cast<BYTE>(v ? row[x >> 3] | mask : row[x >> 3] & ~mask);
      break;
    }
    case 4: {
      int shift = (x & 1) ? 0 : 4;
      // Clears only this pixel's half, so its neighbour in the same byte is kept.
      row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
      break;
    }
    case 8:
      row[x] = static_cast<BYTE>(v);
      break;
    default:
      row[3 * x] = static_cast<BYTE>(v);
      row[3 * x + 1] = static_cast<BYTE>(v >> 8);
      row[3 * x + 2] = static_cast<BYTE>(v >> 16);
  }
}

// The caller must supply at least 40 readable bytes.
int CheckHeader(const BYTE* d) {
  if (ReadDword(d + kOffSize) != kHeaderSize || ReadWord(d + kOffPlanes) != 1) return IMG_ERR_CORRUPT;
  int bits = BitCount(d);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return IMG_ERR_BAD_DEPTH;
  if (Width(d) <= 0 || Height(d) <= 0) return IMG_ERR_CORRUPT;
  DWORD c = Compression(d);
  if (c != kCompressionNone && !(c == kCompressionPacked1 && bits == 1)) return IMG_ERR_UNSUPPORTED;
  // The depth was checked above, so the shift is at most 8.
  if (bits <= 8 && ClrUsed(d) > (DWORD{1} << bits)) return IMG_ERR_CORRUPT;
  if (bits == 24 && ClrUsed(d) != 0) return IMG_ERR_CORRUPT;
  return IMG_SUCCESS;
}

}  // namespace platform::imaging::dib
