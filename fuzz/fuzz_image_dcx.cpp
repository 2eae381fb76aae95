// The DCX reader on arbitrary bytes: it may report errors, never crash or read past the buffer.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/codecs.h"

using namespace platform::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small images keep each run quick; the limit is checked like the real one.
  SetMaxImageBytes(std::size_t{8} << 20);
  int count = 0;
  if (DcxPageCount(data, size, &count) == 0)
    for (int n = 1; n <= count && n <= 4; ++n) {
      DecodedPage page;
      DcxDecode(data, size, n, page);
    }
  ImgClearErrors();
  return 0;
}
