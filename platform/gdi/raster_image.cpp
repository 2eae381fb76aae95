/*
 * Keeps one COLORREF per pixel and converts to and from PNG through libpng's png_image interface.
 * The constructor, Fill and Set pass colours through Quantize, so a 1-bit image written that way
 * holds just 0 and 0x00FFFFFF; writes through Row bypass this. The readers open a file or memory
 * block and hand the png_image to FinishRead, which decodes into a temporary image and replaces
 * the target last.
 */
#include "platform/gdi/raster_image.h"

#include <png.h>

#include <cstring>

namespace platform::gdi {

// Negative sizes become 0, and any depth other than 1 becomes 24.
RasterImage::RasterImage(int width, int height, int bitsPerPixel, COLORREF fill)
    : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0), m_bits(bitsPerPixel == 1 ? 1 : 24) {
  // Quantize reads m_bits, which the initialiser list has already set. The cast widens the product
  // so that large sizes do not overflow int.
  m_pixels.assign(static_cast<std::size_t>(m_width) * m_height, Quantize(fill));
}

COLORREF RasterImage::Quantize(COLORREF c) const {
  // Clearing the top byte keeps stored pixels distinct from CLR_INVALID, which Get returns outside
  // the image.
  c &= 0x00FFFFFF;
  if (m_bits != 1) return c;
  // Nearest of black and white by luminance, as a two-colour palette would choose.
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  // The weights add up to 1000, so 128000 stands for a luminance of 128. Pure green gives 255 *
  // 587 = 149685 and turns white; pure red gives 76245 and turns black.
  return (r * 299 + g * 587 + b * 114) >= 128000 ? 0x00FFFFFF : 0;
}

COLORREF RasterImage::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
  return m_pixels[static_cast<std::size_t>(y) * m_width + x];
}

void RasterImage::Set(int x, int y, COLORREF c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  m_pixels[static_cast<std::size_t>(y) * m_width + x] = Quantize(c);
}

void RasterImage::Fill(COLORREF c) { std::fill(m_pixels.begin(), m_pixels.end(), Quantize(c)); }

bool RasterImage::WritePng(const std::string& path, std::string* error) const {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(m_width);
  img.height = static_cast<png_uint_32>(m_height);
  const bool gray = m_bits == 1;
  img.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  const int channels = gray ? 1 : 3;
  // Rows are packed without padding, which matches the row stride of 0 passed to libpng below.
  std::vector<png_byte> buf(static_cast<std::size_t>(m_width) * m_height * channels);
  for (std::size_t i = 0; i < m_pixels.size(); ++i) {
    const COLORREF c = m_pixels[i];
    if (gray) {
      buf[i] = static_cast<png_byte>(c ? 255 : 0);
    } else {
      // COLORREF holds red in its low byte and PNG_FORMAT_RGB wants red first, so 0x00332211 is
      // written as 11 22 33.
      buf[i * 3] = c & 0xFF;
      buf[i * 3 + 1] = (c >> 8) & 0xFF;
      buf[i * 3 + 2] = (c >> 16) & 0xFF;
    }
  }
  if (!png_image_write_to_file(&img, path.c_str(), 0, buf.data(), 0, nullptr)) {
    if (error) *error = "cannot write PNG " + path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}

namespace {

// Decodes a PNG opened by begin; the image changes only on success.
bool FinishRead(png_image& img, RasterImage& target, const std::string& what, std::string* error,
                std::vector<BYTE>* alpha = nullptr) {
  // Must be read before img.format is overwritten below, while it still describes the file. A file
  // without colour becomes a 1-bit image, so its intermediate grays end up black or white.
  const bool gray = (img.format & PNG_FORMAT_FLAG_COLOR) == 0;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const std::size_t channels = alpha ? 4 : 3;
  // Bound the size a header claims, so a corrupt file cannot exhaust memory.
  if (img.width == 0 || img.height == 0 || img.width > 20000 || img.height > 20000) {
    if (error) *error = "PNG " + what + " has an unsupported size";
    png_image_free(&img);
    return false;
  }
  // PNG_IMAGE_SIZE depends on img.format, so the output format has to be chosen first. At the size
  // limit with four channels it is 1,600,000,000 bytes, which still fits 32 bits.
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) {
    if (error) *error = "cannot decode PNG " + what + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  RasterImage out(static_cast<int>(img.width), static_cast<int>(img.height), gray ? 1 : 24);
  if (alpha) alpha->assign(static_cast<std::size_t>(out.Width()) * out.Height(), 255);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * out.Width() + x;
      // Gray input arrives expanded to three equal channels, so one path serves both depths; Set
      // reduces it to black or white when out is 1-bit.
      out.Set(x, y, RGB(buf[i * channels], buf[i * channels + 1], buf[i * channels + 2]));
      if (alpha) (*alpha)[i] = buf[i * channels + 3];
    }
  // Comes last so that the failure returns above leave the target as it was.
  target = std::move(out);
  return true;
}

}  // namespace

bool RasterImage::ReadPng(const std::string& path, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    if (error) *error = "cannot read PNG " + path + ": " + img.message;
    png_image_free(&img);
    return false;
  }
  return FinishRead(img, *this, path, error);
}

bool RasterImage::ReadPngMemory(const void* data, std::size_t size, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  // Null data never reaches libpng, so img.message would be empty and the error text says "none"
  // instead.
  if (!data || !png_image_begin_read_from_memory(&img, data, size)) {
    if (error) *error = std::string("cannot read PNG data: ") + (data ? img.message : "none");
    png_image_free(&img);
    return false;
  }
  return FinishRead(img, *this, "data", error);
}

bool RasterImage::ReadPngMemory(const void* data, std::size_t size, std::vector<BYTE>& alpha, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!data || !png_image_begin_read_from_memory(&img, data, size)) {
    if (error) *error = std::string("cannot read PNG data: ") + (data ? img.message : "none");
    png_image_free(&img);
    return false;
  }
  // Passing alpha makes FinishRead ask for RGBA, so coverage comes back apart from the colours.
  return FinishRead(img, *this, "data", error, &alpha);
}

std::string DescribeDifference(const RasterImage& a, const RasterImage& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return "sizes differ: " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " and " +
           std::to_string(b.Width()) + "x" + std::to_string(b.Height());
  int count = 0;
  std::string first;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Get(x, y) != b.Get(x, y)) {
        // The scan is row by row, so the position kept is the topmost, then leftmost, difference.
        // Colours print as BBGGRR: pure red shows as 0000FF.
        if (count++ == 0) {
          char msg[96];
          std::snprintf(msg, sizeof msg, "first at (%d, %d): %06X against %06X", x, y, a.Get(x, y), b.Get(x, y));
          first = msg;
        }
      }
  return count ? std::to_string(count) + " pixels differ, " + first : "";
}

}  // namespace platform::gdi
