// Page analysis on arbitrary 1-bit pages: the encoder, the profiles, staff and system detection and barline,
// bracket and brace detection must never read or write outside their buffers, whatever the pixels, sizes and
// resolution.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pageinput/barlines.h"
#include "pageinput/long_runs.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "platform/ui/ui_agent.h"

namespace {

class AnswerOk : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

// Width, height and resolution (two bytes each, little-endian), then a flag byte.
constexpr std::size_t kHeaderBytes = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  static AnswerOk agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  const int width = 1 + ((data[0] | (data[1] << 8)) % 1024);
  const int height = 1 + ((data[2] | (data[3] << 8)) % 1024);
  // Any short: a resolution the analysis cannot work at must be refused, never analysed.
  const short dpi = static_cast<short>(data[4] | (data[5] << 8));
  const BYTE flags = data[6];
  ResetPageStateForTests();
  SetPageResolution(dpi);
  PageImageInfo& info = *g_pPageImage;
  info.nWidth = static_cast<WORD>(width);
  info.nHeight = static_cast<WORD>(height);
  info.nBytesPerRow = static_cast<WORD>(((width + 31) >> 3) & 0xfffc);
  info.nTotalBytes = static_cast<DWORD>(info.nBytesPerRow) * height;
  info.nPolarity = flags & 0x80 ? 0 : 1;
  // The rest of the input draws the page: every 5 bytes one shape, a horizontal bar (staff-line-like, repeated
  // five times an interline apart when bit 6 is set), a vertical stroke or a patch of raw bytes.
  std::vector<BYTE> bits(info.nTotalBytes, 0xFF);
  auto black = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    BYTE* row = bits.data() + static_cast<std::size_t>(height - 1 - y) * info.nBytesPerRow;
    row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
  };
  for (std::size_t i = kHeaderBytes; i + 5 <= size; i += 5) {
    const BYTE* d = data + i;
    const int a = d[1] * height / 256, b = d[2] * width / 256, len = d[3] * width / 128, t = 1 + (d[4] & 7);
    const int kind = d[0] & 3;
    if (kind == 0 || kind == 1) {
      const int copies = d[0] & 0x40 ? 5 : 1, gap = 6 + (d[4] >> 3);
      for (int c = 0; c < copies; ++c)
        for (int x = b; x < b + len; ++x)
          for (int k = 0; k < t; ++k) black(x, a + c * gap + k + (kind == 1 ? (x - b) / 64 : 0));
    } else if (kind == 2) {
      for (int y = a; y < a + len; ++y)
        for (int k = 0; k < t; ++k) black(b + k, y);
    } else {
      for (int k = 0; k < 64 && i + k < size; ++k)
        bits[(static_cast<std::size_t>(a) * 97 + k) % bits.size()] = data[i + k];
    }
  }
  if (AllocatePageBuffers() && MakeRle(&info, bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity) && GetStaves())
    GetBarlines();
  ReleasePageBuffers();
  return 0;
}
