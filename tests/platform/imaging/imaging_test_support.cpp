/*
 * Turns netpbm files and image handles into values that tests can compare. Truth files become red,
 * green and blue bytes; one that cannot be read throws, while a page that cannot be loaded gives
 * the handle 0. The pixel helpers fetch the DIB of the handle on each call and leave finding the
 * row to the dib functions, so they need not know in which order the rows are stored.
 */
#include "tests/platform/imaging/imaging_test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/file.h"
#include "platform/imaging/dib.h"

namespace kelvo::testing {
namespace dib = platform::imaging::dib;

namespace {
// Next header token, skipping blanks and comments.
std::string Token(std::istream& in) {
  std::string t;
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {
      }
      continue;
    }
    if (std::isspace(c)) {
      // The blank that ends a token is consumed with it, so after the last header number the
      // stream stands on the first byte of the pixels.
      if (!t.empty()) return t;
      continue;
    }
    t += static_cast<char>(c);
  }
  return t;
}
}  // namespace

Pnm ReadPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  Pnm p;
  std::string magic = Token(in);
  p.width = std::stoi(Token(in));
  p.height = std::stoi(Token(in));
  int maxval = 1;
  p.bilevel = magic == "P1" || magic == "P4";
  if (!p.bilevel) maxval = std::stoi(Token(in));
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  auto put = [&](std::size_t i, int r, int g, int b) {
    // With a maxval of 15 a sample of 7 becomes 7 * 255 / 15 = 119. Bilevel files keep maxval at
    // 1, so 1 becomes 255.
    p.rgb[3 * i] = static_cast<BYTE>(r * 255 / maxval);
    p.rgb[3 * i + 1] = static_cast<BYTE>(g * 255 / maxval);
    p.rgb[3 * i + 2] = static_cast<BYTE>(b * 255 / maxval);
  };
  std::size_t n = static_cast<std::size_t>(p.width) * p.height;
  if (magic == "P4") {
    std::size_t stride = (p.width + 7) / 8;
    std::vector<char> row(stride);
    for (int y = 0; y < p.height; ++y) {
      in.read(row.data(), static_cast<std::streamsize>(stride));
      for (int x = 0; x < p.width; ++x) {
        int black = (static_cast<BYTE>(row[x / 8]) >> (7 - x % 8)) & 1;
        put(static_cast<std::size_t>(y) * p.width + x, !black, !black, !black);
      }
    }
  } else if (magic == "P5" || magic == "P6") {
    int channels = magic == "P5" ? 1 : 3;
    for (std::size_t i = 0; i < n; ++i) {
      int v[3];
      for (int c = 0; c < channels; ++c) v[c] = in.get();
      if (channels == 1) v[1] = v[2] = v[0];
      put(i, v[0], v[1], v[2]);
    }
  } else {
    throw std::runtime_error("unsupported netpbm kind " + magic);
  }
  // Reading past the end sets the stream's fail state and the loops run on, so this one check
  // catches missing pixels of either kind.
  if (!in) throw std::runtime_error("short netpbm file " + path);
  return p;
}

void ImagePixel(HIMAGE image, LONG x, LONG y, BYTE rgb[3]) {
  BYTE* d = nullptr;
  ImgGetDib(image, &d);
  const DWORD v = dib::PixelValue(d, x, y);
  if (dib::BitCount(d) == 24) {
    rgb[0] = static_cast<BYTE>(v >> 16);
    rgb[1] = static_cast<BYTE>(v >> 8);
    rgb[2] = static_cast<BYTE>(v);
    return;
  }
  // Shallower pixels are indexes into the palette, whose entries hold blue, green, red in that
  // order.
  const BYTE* e = dib::PaletteEntry(d, v);
  rgb[0] = e[2];
  rgb[1] = e[1];
  rgb[2] = e[0];
}

std::string ImagingFixture(const std::string& name) { return std::string(KELVO_IMAGING_FIXTURES) + "/" + name; }

HIMAGE LoadPage(const std::string& path, int page) {
  CFile f;
  if (!f.Open(path.c_str(), CFile::modeRead)) return 0;
  HIMAGE img = 0;
  return ImgLoadPage(&f, page, &img) == 0 ? img : 0;
}

std::vector<int> ErrorCodes() {
  std::vector<int> codes;
  for (int i = 0; i < ImgGetErrorCount(); ++i) {
    int code = 0;
    ImgGetError(i, nullptr, 0, nullptr, &code, nullptr, nullptr);
    codes.push_back(code);
  }
  return codes;
}

// The leftmost pixel is the high bit: x = 10 lies in byte 1 and is shifted down by 5.
bool BitAt(HIMAGE image, LONG x, LONG y) {
  BYTE* d = nullptr;
  ImgGetDib(image, &d);
  return (dib::RowFromTop(d, y)[x >> 3] >> (7 - (x & 7))) & 1;
}

void SetBitAt(HIMAGE image, LONG x, LONG y, bool on) {
  BYTE* d = nullptr;
  ImgGetDib(image, &d);
  BYTE* row = dib::RowFromTop(d, y);
  BYTE mask = static_cast<BYTE>(0x80 >> (x & 7));
  row[x >> 3] = static_cast<BYTE>(on ? row[x >> 3] | mask : row[x >> 3] & ~mask);
}

}  // namespace kelvo::testing
