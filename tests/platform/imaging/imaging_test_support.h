// Helpers of the imaging tests: netpbm truth files, images made pixel by pixel, and error-stack checks.
#pragma once

#include <string>
#include <vector>

#include "platform/imaging/imaging.h"

namespace kelvo::testing {

// A netpbm image (P1..P6) scaled to 8 bits: per pixel red, green, blue.
struct Pnm {
  int width = 0, height = 0;
  bool bilevel = false;
  std::vector<BYTE> rgb;
  const BYTE* At(int x, int y) const { return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
};
Pnm ReadPnm(const std::string& path);

// Path of a file of the image corpus (tests/fixtures/imaging).
std::string ImagingFixture(const std::string& name);
// Red, green, blue of pixel (x, y) of an image (any depth or form).
void ImagePixel(HIMAGE image, LONG x, LONG y, BYTE rgb[3]);
// Loads page n of a file through the layer; 0 when it fails.
HIMAGE LoadPage(const std::string& path, int page);
// A 1-bit image (plain rows) from a function telling which pixels are white.
template <typename F>
HIMAGE MakeBilevel(LONG w, LONG h, F white);
// Codes on the error stack, oldest first.
std::vector<int> ErrorCodes();
// The set bit of a 1-bit image's plain or packed row.
bool BitAt(HIMAGE image, LONG x, LONG y);
void SetBitAt(HIMAGE image, LONG x, LONG y, bool on);

}  // namespace kelvo::testing

template <typename F>
HIMAGE kelvo::testing::MakeBilevel(LONG w, LONG h, F white) {
  HIMAGE img = 0;
  if (ImgCreate(w, h, 1, nullptr, &img) != 0) return 0;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) SetBitAt(img, x, y, white(x, y));
  return img;
}
