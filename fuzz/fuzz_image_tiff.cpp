// The TIFF reader on arbitrary bytes: it may report errors, never crash or read past the buffer.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/codecs.h"

using namespace platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small images keep each run quick; the limit is checked like the real one.
  SetMaxImageBytes(std::size_t{8} << 20);
  // The whole entry: page count, then each of the first pages, as a load from a file does.
  int count = 0;
  if (TiffPageCount(data, size, &count) == 0)
    for (int n = 1; n <= count && n <= 4; ++n) {
      DecodedPage page;
      TiffDecode(data, size, n, page);
    }
  ImgClearErrors();
  return 0;
}
