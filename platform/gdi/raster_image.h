// A raster image that device contexts draw into: 24-bit colour or 1-bit ink and paper, one COLORREF per pixel in
// memory so that every drawing operation works the same on both; written to and read from PNG files.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

namespace platform::gdi {

class RasterImage {
 public:
  RasterImage() = default;
  // bitsPerPixel is 1 (black and white) or 24; pixels start as fill.
  RasterImage(int width, int height, int bitsPerPixel = 24, COLORREF fill = 0x00FFFFFF);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bits; }
  bool IsEmpty() const { return m_width == 0 || m_height == 0; }

  // Out-of-range reads give CLR_INVALID (0xFFFFFFFF); out-of-range writes do nothing.
  COLORREF Get(int x, int y) const;
  void Set(int x, int y, COLORREF c);
  // Row pointer for fast loops; x and y must be in range.
  COLORREF* Row(int y) { return &m_pixels[static_cast<std::size_t>(y) * m_width]; }
  const COLORREF* Row(int y) const { return &m_pixels[static_cast<std::size_t>(y) * m_width]; }
  // The colour a pixel of this image takes for c: itself at 24 bits, black or white at 1 bit.
  COLORREF Quantize(COLORREF c) const;
  void Fill(COLORREF c);

  bool operator==(const RasterImage& o) const {
    return m_width == o.m_width && m_height == o.m_height && m_pixels == o.m_pixels;
  }

  // PNG files: 24-bit images as RGB, 1-bit images as gray. Both return false and set *error on failure; a failed
  // read leaves the image unchanged.
  bool WritePng(const std::string& path, std::string* error = nullptr) const;
  bool ReadPng(const std::string& path, std::string* error = nullptr);
  bool ReadPngMemory(const void* data, std::size_t size, std::string* error = nullptr);
  // The same, also giving each pixel's coverage (0 transparent .. 255 opaque), row-major.
  bool ReadPngMemory(const void* data, std::size_t size, std::vector<BYTE>& alpha, std::string* error = nullptr);

 private:
  int m_width = 0;
  int m_height = 0;
  int m_bits = 24;
  std::vector<COLORREF> m_pixels;  // row-major, 0x00BBGGRR
};

// The first differing pixel of two images, for test messages; "" when equal.
std::string DescribeDifference(const RasterImage& a, const RasterImage& b);

}  // namespace platform::gdi
