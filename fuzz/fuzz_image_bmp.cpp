// The BMP reader on arbitrary bytes: it may report errors, never crash or read past the buffer.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/codecs.h"

using namespace platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small images keep each run quick; the limit is checked like the real one.
  SetMaxImageBytes(std::size_t{8} << 20);
  DecodedPage page;
  BmpDecode(data, size, page);
  ImgClearErrors();
  return 0;
}
