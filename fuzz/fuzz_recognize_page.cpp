// One page through the recognition driver's page step on arbitrary page bitmaps: the header's size and
// resolution, the pixels and the symbol half installed as at start-up, into a score held by a registered score
// object. Nothing may read or write outside its buffers, and every block of the page must be gone again with the
// workspace.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pageinput/page_buffers.h"
#include "pageinput/recognition_driver.h"
#include "platform/ui/ui_agent.h"
#include "recognition/recognition_services.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/support/unattended_run.h"

namespace {

// Width and height (two bytes each), pixels per metre (four bytes, any value), a flag byte.
constexpr std::size_t kHeaderBytes = 9;

void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, 4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  static kelvo::testing::AnswerOkAgent agent;
  static bool installed = [] {
    InstallSymbolRecognition();
    const ShellCallServices progress = kelvo::testing::NeverCancellingProgress();
    SetShellCallServices(&progress);
    return true;
  }();
  (void)installed;
  platform::ui::ScopedUiAgent scoped(&agent);
  const int width = 1 + ((data[0] | (data[1] << 8)) % 1200);
  const int height = 1 + ((data[2] | (data[3] << 8)) % 1200);
  DWORD ppm;
  std::memcpy(&ppm, data + 4, 4);
  // Most inputs keep a resolution the analysis works at, so that the pixels reach the recognizers.
  if (data[8] & 0x80) ppm = 2362 + ppm % 45000;
  const std::size_t stride = static_cast<std::size_t>(((width + 31) >> 3) & 0xfffc);
  std::vector<BYTE> dib(48 + stride * height, 0xFF);
  Put32(dib.data(), 40);
  Put32(dib.data() + 4, static_cast<DWORD>(width));
  Put32(dib.data() + 8, static_cast<DWORD>(height));
  dib[12] = 1;
  dib[14] = 1;
  Put32(dib.data() + 24, ppm);
  Put32(dib.data() + 28, ppm);
  std::memset(dib.data() + 40, 0, 4);
  BYTE* bits = dib.data() + 48;
  auto black = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    BYTE* row = bits + static_cast<std::size_t>(height - 1 - y) * stride;
    row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
  };
  // Every 5 bytes one shape: staff-like bars (five an interline apart with bit 6), strokes, filled blobs or raw
  // bytes.
  for (std::size_t i = kHeaderBytes; i + 5 <= size; i += 5) {
    const BYTE* d = data + i;
    const int a = d[1] * height / 256, b = d[2] * width / 256, len = d[3] * width / 128, t = 1 + (d[4] & 7);
    switch (d[0] & 3) {
      case 0: {
        const int copies = d[0] & 0x40 ? 5 : 1, gap = 6 + (d[4] >> 3);
        for (int c = 0; c < copies; ++c)
          for (int x = b; x < b + len; ++x)
            for (int k = 0; k < t; ++k) black(x, a + c * gap + k);
        break;
      }
      case 1:
        for (int y = a; y < a + len; ++y)
          for (int k = 0; k < t; ++k) black(b + k, y);
        break;
      case 2:
        for (int y = -t * 2; y <= t * 2; ++y)
          for (int x = -t * 3; x <= t * 3; ++x)
            if (x * x * 4 + y * y * 9 <= t * t * 36) black(b + x, a + y);
        break;
      default:
        for (int k = 0; k < 64 && i + k < size; ++k)
          bits[(static_cast<std::size_t>(a) * 97 + k) % (stride * height)] = data[i + k];
    }
  }
  ScoreWorkspace* ws = AllocScoreWorkspace();
  if (!ws) return 0;
  SetCurrentScore(ws);
  ScoreRoot* score = NewScoreRoot(ws);
  if (score) {
    // Held by a score object as a document holds it, so that the ties and layouts of the recognizers are written.
    CKVXScore object(ws, score);
    RegisterScoreObject(ws, &object);
    StartCursor(score, 0);
    InsertScorePart(ws, score, 0, "fuzz", "fuzz");
    PageRecogParams record{};
    record.pDib = dib.data();
    record.nPage = 1;
    record.bEndings = data[8] & 1;
    RecognizePage(ws, score, &record);
    UnregisterScoreObject(ws);
  }
  FreeScoreWorkspace(ws);
  SetCurrentScore(nullptr);
  ReleasePageBuffers();
  return 0;
}
