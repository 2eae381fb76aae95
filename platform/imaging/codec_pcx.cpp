// PCX pages (run-length coded scan lines of one to four planes) and DCX files (a table of up to 1023 PCX pages).
#include <algorithm>
#include <cstring>

#include "platform/imaging/codecs.h"
#include "platform/imaging/image_store.h"

namespace platform::imaging {
namespace {

constexpr std::size_t kPcxHeaderSize = 128;
constexpr BYTE kPcxManufacturer = 0x0A;
constexpr std::size_t kOffEncoding = 2;
constexpr std::size_t kOffBitsPerPlane = 3;
constexpr std::size_t kOffXMin = 4, kOffYMin = 6, kOffXMax = 8, kOffYMax = 10;
constexpr std::size_t kOffHDpi = 12, kOffVDpi = 14;
constexpr std::size_t kOffColourMap = 16;  // 16 entries of red, green, blue
constexpr std::size_t kOffPcxPlanes = 65;
constexpr std::size_t kOffBytesPerLine = 66;
// An 8-bit page may end with 0x0C and a palette of 256 entries of red, green, blue.
constexpr std::size_t kVgaPaletteSize = 769;
constexpr BYTE kVgaPaletteMark = 0x0C;

constexpr DWORD kDcxMagic = 987654321;
constexpr std::size_t kDcxMaxPages = 1023;

// Decodes the run-length stream into exactly out.size() bytes and returns where the stream stopped; null when it
// ends first.
const BYTE* DecodeRle(const BYTE* p, const BYTE* end, std::vector<BYTE>& out, bool encoded) {
  std::size_t n = 0, total = out.size();
  if (!encoded) {
    if (static_cast<std::size_t>(end - p) < total) return nullptr;
    std::memcpy(out.data(), p, total);
    return p + total;
  }
  while (n < total) {
    if (p >= end) return nullptr;
    BYTE c = *p++;
    std::size_t count = 1;
    if ((c & 0xC0) == 0xC0) {
      count = c & 0x3F;
      if (p >= end) return nullptr;
      c = *p++;
    }
    count = std::min(count, total - n);
    std::memset(out.data() + n, c, count);
    n += count;
  }
  return p;
}

// Whether a 256-entry palette follows the image data (its mark where such a palette would begin, after the data).
bool HasTrailingPalette(const BYTE* data, std::size_t size, const BYTE* dataEnd) {
  return size >= kPcxHeaderSize + kVgaPaletteSize && dataEnd <= data + size - kVgaPaletteSize &&
         data[size - kVgaPaletteSize] == kVgaPaletteMark;
}

}  // namespace

int PcxDecode(const BYTE* data, std::size_t size, DecodedPage& out) {
  using namespace dib;
  int errors = 0;
  if (size < kPcxHeaderSize) return IMG_FAIL(IMG_ERR_TRUNCATED, size, kPcxHeaderSize);
  if (data[0] != kPcxManufacturer) return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, data[0], kPcxManufacturer);
  const int encoding = data[kOffEncoding];
  const int bitsPerPlane = data[kOffBitsPerPlane];
  const int planes = data[kOffPcxPlanes];
  const int xmin = ReadWord(data + kOffXMin), ymin = ReadWord(data + kOffYMin);
  const int xmax = ReadWord(data + kOffXMax), ymax = ReadWord(data + kOffYMax);
  const std::size_t bytesPerLine = ReadWord(data + kOffBytesPerLine);
  if (encoding > 1) return IMG_FAIL(IMG_ERR_UNSUPPORTED, encoding, 1);
  if (xmax < xmin || ymax < ymin) return IMG_FAIL(IMG_ERR_CORRUPT, xmax - xmin, ymax - ymin);
  const LONG width = xmax - xmin + 1, height = ymax - ymin + 1;

  int bits;
  if (bitsPerPlane == 1 && planes == 1)
    bits = 1;
  else if (bitsPerPlane == 1 && planes >= 2 && planes <= 4)
    bits = 4;
  else if (bitsPerPlane == 4 && planes == 1)
    bits = 4;
  else if (bitsPerPlane == 8 && planes == 1)
    bits = 8;
  else if (bitsPerPlane == 8 && planes == 3)
    bits = 24;
  else
    return IMG_FAIL(IMG_ERR_BAD_DEPTH, bitsPerPlane, planes);
  if (bytesPerLine * 8 < static_cast<std::size_t>(width) * bitsPerPlane)
    return IMG_FAIL(IMG_ERR_CORRUPT, bytesPerLine, (static_cast<std::size_t>(width) * bitsPerPlane + 7) / 8);

  const BYTE* stream = data + kPcxHeaderSize;
  const BYTE* end = data + size;
  bool vgaPalette = false;
  if (bits == 8 && size >= kPcxHeaderSize + kVgaPaletteSize && data[size - kVgaPaletteSize] == kVgaPaletteMark) {
    vgaPalette = true;
    end = data + size - kVgaPaletteSize;
  }
  // A run of two bytes gives at most 63; a stream too short for the image fails before the allocation.
  const std::size_t lineBytes = bytesPerLine * static_cast<std::size_t>(planes);
  const std::size_t total = lineBytes * static_cast<std::size_t>(height);
  const std::size_t available = static_cast<std::size_t>(end - stream);
  if (total > MaxImageBytes() || (encoding ? available * 32 : available) < total)
    return IMG_FAIL(IMG_ERR_TRUNCATED, available, total);

  std::size_t entries = bits <= 8 ? (std::size_t{1} << bits) : 0;
  if (!MakeDib(out.dib, width, height, bits, entries, errors)) return errors;
  std::vector<BYTE> lines(total);
  const BYTE* dataEnd = DecodeRle(stream, end, lines, encoding == 1);
  if (!dataEnd) return IMG_FAIL(IMG_ERR_TRUNCATED, available, total);

  BYTE* d = out.dib.data();
  if (bits == 8) {
    if (vgaPalette) {
      const BYTE* pal = data + size - kVgaPaletteSize + 1;
      for (std::size_t i = 0; i < 256; ++i) SetPaletteColour(d, i, pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    } else {
      SetGreyPalette(d, 256);
    }
  } else if (bits == 4) {
    for (std::size_t i = 0; i < 16; ++i) {
      const BYTE* e = data + kOffColourMap + 3 * i;
      SetPaletteColour(d, i, e[0], e[1], e[2]);
    }
  } else if (bits == 1) {
    // Monochrome pages name their two colours in the first two map entries when those differ; many writers
    // leave the map empty, which means black and white. A page that also carries a 256-entry palette after its
    // data comes from a writer that sets the bit of every dark pixel and copies its own colour table into both
    // palettes, black first or white first as it happened to be (ImageMagick does): its set bit is ink whatever
    // the palettes say.
    const BYTE* e0 = data + kOffColourMap;
    const BYTE* e1 = data + kOffColourMap + 3;
    if (HasTrailingPalette(data, size, dataEnd)) {
      SetPaletteColour(d, 0, 255, 255, 255);
      SetPaletteColour(d, 1, 0, 0, 0);
    } else if (std::memcmp(e0, e1, 3) != 0) {
      SetPaletteColour(d, 0, e0[0], e0[1], e0[2]);
      SetPaletteColour(d, 1, e1[0], e1[1], e1[2]);
    } else {
      SetPaletteColour(d, 0, 0, 0, 0);
      SetPaletteColour(d, 1, 255, 255, 255);
    }
  }

  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitsPerPlane + 7) / 8;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* line = lines.data() + static_cast<std::size_t>(y) * lineBytes;
    BYTE* row = RowFromTop(d, y);
    if (planes == 1) {
      std::memcpy(row, line, rowBytes);
    } else if (bits == 24) {
      for (LONG x = 0; x < width; ++x) {
        row[3 * x + 2] = line[x];
        row[3 * x + 1] = line[bytesPerLine + x];
        row[3 * x + 0] = line[2 * bytesPerLine + x];
      }
    } else {
      // Bit planes: plane p gives bit p of each pixel's colour index.
      for (LONG x = 0; x < width; ++x) {
        int index = 0;
        for (int p = 0; p < planes; ++p) index |= ((line[p * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
        row[x >> 1] |= static_cast<BYTE>((x & 1) ? index : index << 4);
      }
    }
  }
  const int hdpi = ReadWord(data + kOffHDpi), vdpi = ReadWord(data + kOffVDpi);
  out.res = hdpi > 0 && vdpi > 0 ? InchResolution(hdpi, vdpi) : ImgResolution{};
  NormalizeBilevel(out.dib);
  return 0;
}

// The table: the magic number, then page offsets ended by 0.
static int DcxTable(const BYTE* data, std::size_t size, std::vector<std::size_t>& offsets) {
  if (size < 8) return IMG_FAIL(IMG_ERR_TRUNCATED, size, 8);
  if (dib::ReadDword(data) != kDcxMagic) return IMG_FAIL(IMG_ERR_UNKNOWN_FORMAT, dib::ReadDword(data), kDcxMagic);
  for (std::size_t i = 0;; ++i) {
    std::size_t at = 4 + 4 * i;
    if (at + 4 > size) return IMG_FAIL(IMG_ERR_TRUNCATED, size, at + 4);
    DWORD off = dib::ReadDword(data + at);
    if (off == 0) break;
    if (i == kDcxMaxPages) return IMG_FAIL(IMG_ERR_CORRUPT, i + 1, kDcxMaxPages);
    offsets.push_back(off);
  }
  std::size_t tableEnd = 4 + 4 * (offsets.size() + 1);
  for (std::size_t off : offsets)
    if (off < tableEnd || off >= size) return IMG_FAIL(IMG_ERR_CORRUPT, off, size);
  return 0;
}

int DcxPageCount(const BYTE* data, std::size_t size, int* count) {
  std::vector<std::size_t> offsets;
  if (int e = DcxTable(data, size, offsets)) return e;
  *count = static_cast<int>(offsets.size());
  return 0;
}

int DcxDecode(const BYTE* data, std::size_t size, int page, DecodedPage& out) {
  std::vector<std::size_t> offsets;
  if (int e = DcxTable(data, size, offsets)) return e;
  if (page < 1 || static_cast<std::size_t>(page) > offsets.size())
    return IMG_FAIL(IMG_ERR_BAD_PAGE, page, offsets.size());
  std::size_t begin = offsets[static_cast<std::size_t>(page - 1)];
  // A page runs to the next page that starts after it, or to the end of the file.
  std::size_t end = size;
  for (std::size_t off : offsets)
    if (off > begin) end = std::min(end, off);
  return PcxDecode(data + begin, end - begin, out);
}

}  // namespace platform::imaging
