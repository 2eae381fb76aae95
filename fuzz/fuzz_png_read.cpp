// PNG images read from outside: any bytes give an image or a clear error, never a crash.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/raster_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::gdi::RasterImage img(1, 1);
  std::string error;
  if (!img.ReadPngMemory(data, size, &error) && (img.Width() != 1 || img.Height() != 1)) __builtin_trap();
  return 0;
}
