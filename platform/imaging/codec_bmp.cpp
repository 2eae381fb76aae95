// Windows bitmap files: the file header, a core (12-byte) or information (40 bytes and longer) header, the
// palette and uncompressed rows of 1, 4, 8 or 24 bits.
#include <cstring>

#include "platform/imaging/codecs.h"
#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kOffFileBitsOffset = 10;  // DWORD bfOffBits
constexpr std::size_t kCoreHeaderSize = 12;
constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;

// Run-length coded rows (8 or 4 bits, bottom row first) into the DIB. Runs and deltas past the edge are cut
// off; a stream that ends before its end mark fails.
bool DecodeBmpRle(const BYTE* p, const BYTE* end, BYTE* d, int bits) {
  using namespace dib;
  const LONG width = Width(d), height = Height(d);
  LONG x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](int value) {
    if (x < width && y < height) {
      BYTE* row = RowFromTop(d, height - 1 - y);
      if (bits == 8)
        row[x] = static_cast<BYTE>(value);
      else
        row[x >> 1] = static_cast<BYTE>(row[x >> 1] | ((x & 1) ? value & 0xF : (value & 0xF) << 4));
    }
    ++x;
  };
  while (end - p >= 2) {
    const int count = p[0], value = p[1];
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i & 1) ? value & 0xF : value >> 4);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (end - p < 2) return false;
      x += p[0];
      y += p[1];
      p += 2;
    } else {  // absolute run of value pixels, padded to an even number of bytes
      std::size_t bytes = bits == 8 ? value : (static_cast<std::size_t>(value) + 1) / 2;
      std::size_t padded = bytes + (bytes & 1);
      if (static_cast<std::size_t>(end - p) < bytes) return false;
      for (int i = 0; i < value; ++i) put(bits == 8 ? p[i] : (i & 1) ? p[i / 2] & 0xF : p[i / 2] >> 4);
      p += std::min(padded, static_cast<std::size_t>(end - p));
    }
    if (y >= height) return true;
  }
  return false;
}

}  // namespace

int BmpDecode(const BYTE* data, std::size_t size, DecodedPage& out) {
  using namespace dib;
  int errors = 0;
  if (size < kFileHeaderSize + kCoreHeaderSize) return IMG_FAIL(IMG_ERR_TRUNCATED, size, kFileHeaderSize + 12);
  if (data[0] != 'B' || data[1] != 'M') return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, data[0], 'B');
  const DWORD bitsOffset = ReadDword(data + kOffFileBitsOffset);
  const BYTE* h = data + kFileHeaderSize;
  const DWORD headerSize = ReadDword(h);
  if (headerSize != kCoreHeaderSize && headerSize < 40) return IMG_FAIL(IMG_ERR_CORRUPT, headerSize, 40);
  if (headerSize > size - kFileHeaderSize) return IMG_FAIL(IMG_ERR_TRUNCATED, size, kFileHeaderSize + headerSize);

  LONG width, height;
  int planes, bits;
  DWORD compression = kBiRgb, clrUsed = 0;
  LONG xppm = 0, yppm = 0;
  std::size_t paletteEntrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    width = ReadWord(h + 4);
    height = static_cast<SHORT>(ReadWord(h + 6));
    planes = ReadWord(h + 8);
    bits = ReadWord(h + 10);
    paletteEntrySize = 3;
  } else {
    width = static_cast<LONG>(ReadDword(h + 4));
    height = static_cast<LONG>(ReadDword(h + 8));
    planes = ReadWord(h + 12);
    bits = ReadWord(h + 14);
    compression = ReadDword(h + 16);
    xppm = static_cast<LONG>(ReadDword(h + 24));
    yppm = static_cast<LONG>(ReadDword(h + 28));
    clrUsed = ReadDword(h + 32);
  }
  if (planes != 1) return IMG_FAIL(IMG_ERR_CORRUPT, planes, 1);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return IMG_FAIL(IMG_ERR_BAD_DEPTH, bits, 0);
  const bool rle = (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4);
  if (compression != kBiRgb && !rle) return IMG_FAIL(IMG_ERR_UNSUPPORTED, compression, kBiRgb);
  // INT32_MIN has no positive counterpart; a top-down file gives a negative height.
  if (width <= 0 || height == 0 || height == INT32_MIN) return IMG_FAIL(IMG_ERR_CORRUPT, width, height);
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (rle && topDown) return IMG_FAIL(IMG_ERR_CORRUPT, compression, height);

  std::size_t maxEntries = bits <= 8 ? (std::size_t{1} << bits) : 0;
  std::size_t entries = bits <= 8 ? (clrUsed ? clrUsed : maxEntries) : 0;
  if (entries > maxEntries) return IMG_FAIL(IMG_ERR_CORRUPT, clrUsed, maxEntries);
  const std::size_t paletteOffset = kFileHeaderSize + headerSize;
  const std::size_t paletteEnd = paletteOffset + entries * paletteEntrySize;
  if (paletteEnd > size) return IMG_FAIL(IMG_ERR_TRUNCATED, size, paletteEnd);
  if (bitsOffset < paletteEnd || bitsOffset > size) return IMG_FAIL(IMG_ERR_CORRUPT, bitsOffset, paletteEnd);

  // The rows must be in the file before anything is allocated for them; a run of two bytes gives at most 255
  // pixels.
  const std::size_t fileStride = PlainStride(std::min<LONG>(width, 1 << 24), bits);
  const std::size_t available = (size - bitsOffset) * (rle ? 128 : 1);
  if (width >= (1 << 24) || static_cast<std::size_t>(height) > available / (fileStride ? fileStride : 1))
    return IMG_FAIL(IMG_ERR_TRUNCATED, size - bitsOffset, static_cast<double>(fileStride) * height);

  if (!MakeDib(out.dib, width, height, bits, maxEntries, errors)) return errors;
  BYTE* d = out.dib.data();
  for (std::size_t i = 0; i < entries; ++i) {
    const BYTE* e = data + paletteOffset + i * paletteEntrySize;
    SetPaletteColour(d, i, e[2], e[1], e[0]);
  }
  const std::size_t stride = PlainStride(width, bits);
  if (rle && !DecodeBmpRle(data + bitsOffset, data + size, d, bits))
    return IMG_FAIL(IMG_ERR_TRUNCATED, size - bitsOffset, 0);
  for (LONG y = 0; !rle && y < height; ++y) {
    // File rows run bottom first unless the height was negative.
    LONG fileRow = topDown ? y : height - 1 - y;
    std::memcpy(RowFromTop(d, y), data + bitsOffset + static_cast<std::size_t>(fileRow) * fileStride, stride);
  }
  out.res =
      xppm > 0 || yppm > 0 ? ImgResolution{std::max(xppm, 0), 1, std::max(yppm, 0), 1, IMG_RES_METRE} : ImgResolution{};
  SetXPelsPerMeter(d, std::max(xppm, 0));
  SetYPelsPerMeter(d, std::max(yppm, 0));
  NormalizeBilevel(out.dib);
  return 0;
}

}  // namespace platform::imaging
