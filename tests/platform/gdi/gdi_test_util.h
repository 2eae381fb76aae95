// Small helpers of the device-context tests: images as rows of characters, so a drawn shape reads as a picture.
#pragma once

#include <memory>
#include <string>

#include "platform/gdi/dc.h"

namespace kelvo::testing {

// '.' white, '#' black, 'r' red, 'b' blue, '?' any other colour; rows joined by '\n'.
inline std::string Picture(const platform::gdi::RasterImage& img) {
  std::string out;
  for (int y = 0; y < img.Height(); ++y) {
    for (int x = 0; x < img.Width(); ++x) {
      const COLORREF c = img.Get(x, y);
      out += c == 0xFFFFFF ? '.' : c == 0 ? '#' : c == RGB(255, 0, 0) ? 'r' : c == RGB(0, 0, 255) ? 'b' : '?';
    }
    out += '\n';
  }
  return out;
}

// A white image of the size and a DC drawing into it.
struct Canvas {
  std::shared_ptr<platform::gdi::RasterImage> image;
  CDC dc;
  Canvas(int w, int h, int bits = 24) : image(std::make_shared<platform::gdi::RasterImage>(w, h, bits)) { dc.AttachImage(image); }
  std::string Pic() const { return Picture(*image); }
};

}  // namespace kelvo::testing
