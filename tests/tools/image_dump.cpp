// image-dump FILE PAGE OUT: loads one page through the imaging layer and writes it as PBM (1 bit) or PGM
// (deeper pages, by luminance), printing width, height, depth and resolution. On failure it prints the error
// stack and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/file.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/image_store.h"
#include "platform/imaging/imaging.h"

namespace dib = platform::imaging::dib;

namespace {

// Returns the exit code so that main can report and leave in one statement. Failures outside the
// imaging layer come through here too; the loop then prints whatever errors the layer holds,
// perhaps none.
int Fail(const char* what) {
  std::fprintf(stderr, "image-dump: %s\n", what);
  for (int n = 0; n < ImgGetErrorCount(); ++n) {
    char file[514];
    int line = 0, code = 0;
    long v1 = 0, v2 = 0;
    ImgGetError(n, file, sizeof file, &line, &code, &v1, &v2);
    const char* text = ImgFindErrorText(code);
    std::fprintf(stderr, "  [%d] %s (%d) code %d (%ld, %ld): %s\n", n, file, line, code, v1, v2,
                 text ? text : "undefined error");
  }
  return 1;
}


}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: image-dump FILE PAGE OUT\n");
    return 2;
  }
  char* end = nullptr;
  long page = std::strtol(argv[2], &end, 10);
  // A nonzero *end rejects trailing characters, as in "3x"; an empty argument parses as 0 and
  // fails the lower bound.
  if (*end || page < 1 || page > 100000) return Fail("PAGE must be a number from 1");
  CFile file;
  CFileException error;
  if (!file.Open(argv[1], CFile::modeRead | CFile::shareDenyWrite, &error)) return Fail("cannot open FILE");
  HIMAGE img = 0;
  // Rows are expanded before anything reads them, since the loops below address pixels directly by
  // row and column.
  if (ImgLoadPage(&file, static_cast<int>(page), &img) != 0 || ImgExpandRows(img) != 0) return Fail("cannot load");
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  ImgResolution res;
  ImgGetResolution(img, &res);
  const LONG w = dib::Width(d), h = dib::Height(d);
  const int bits = dib::BitCount(d);
  std::printf("width %ld height %ld depth %d resolution %ld/%ld x %ld/%ld unit %d\n", static_cast<long>(w),
              static_cast<long>(h), bits, static_cast<long>(res.xNum), static_cast<long>(res.xDen),
              static_cast<long>(res.yNum), static_cast<long>(res.yDen), res.unit);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) return Fail("cannot create OUT");
  if (bits == 1) {
    // PBM: a set bit is black; the layer's 1-bit pages have palette {black, white}.
    std::fprintf(out, "P4\n%ld %ld\n", static_cast<long>(w), static_cast<long>(h));
    // Comparing one colour channel is enough to tell which entry is darker. When entry 0 is, clear
    // bits mean black, the opposite of PBM, and each byte is inverted.
    bool zeroIsBlack = dib::PaletteEntry(d, 0)[1] < dib::PaletteEntry(d, 1)[1];
    for (LONG y = 0; y < h; ++y) {
      const BYTE* row = dib::RowFromTop(d, y);
      for (std::size_t i = 0; i < dib::PackedStride(w); ++i) {
        BYTE b = zeroIsBlack ? static_cast<BYTE>(~row[i]) : row[i];
        // Clears the padding bits after the last pixel, which inversion may have set. With w = 10,
        // w % 8 is 2 and the mask is 0xC0, keeping the top two bits.
        if (i + 1 == dib::PackedStride(w) && w % 8) b &= static_cast<BYTE>(0xFF << (8 - w % 8));
        std::fputc(b, out);
      }
    }
  } else {
    // Binary PGM with a maximum of 255 takes one byte per pixel, top row first and without row
    // padding.
    std::fprintf(out, "P5\n%ld %ld\n255\n", static_cast<long>(w), static_cast<long>(h));
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) std::fputc(platform::imaging::PixelLuminance(d, x, y), out);
  }
  // Buffered output may reach the disk only here, so a full disk can show up first as a failed
  // close.
  if (std::fclose(out) != 0) return Fail("cannot write OUT");
  ImgDelete(img);
  return 0;
}
