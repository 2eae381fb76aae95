// A page's worth of drawing on a 300 dpi letter page (2,550 x 3,300): 10,000 short slurs filled and stroked,
// and 10,000 music glyphs. Target: each under 100 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/gdi/dc.h"
#include "platform/gdi/music_font.h"

namespace {

constexpr int kWidth = 2550, kHeight = 3300, kCount = 10000;

struct Page {
  std::shared_ptr<platform::gdi::RasterImage> image = std::make_shared<platform::gdi::RasterImage>(kWidth, kHeight);
  CDC dc;
  Page() { dc.AttachImage(image); }
};

void BM_Slurs(benchmark::State& state) {
  Page page;
  CBrush black(0);
  page.dc.SelectObject(&black);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // A slur 60 pixels long and 12 high, thicker in the middle: two curves closed into one shape.
      const int x = (i * 97) % (kWidth - 80), y = (i * 31) % (kHeight - 40) + 20;
      page.dc.BeginPath();
      const POINT upper[] = {{x, y}, {x + 15, y - 12}, {x + 45, y - 12}, {x + 60, y}};
      page.dc.PolyBezier(upper, 4);
      const POINT lower[] = {{x + 45, y - 9}, {x + 15, y - 9}, {x, y}};
      page.dc.PolyBezierTo(lower, 3);
      page.dc.CloseFigure();
      page.dc.EndPath();
      page.dc.StrokeAndFillPath();
    }
    benchmark::DoNotOptimize(page.image->Row(0));
  }
}
BENCHMARK(BM_Slurs)->Unit(benchmark::kMillisecond);

void BM_Glyphs(benchmark::State& state) {
  Page page;
  CFont music;
  // The notation's music font for a staff space of 25 pixels (a 300 dpi page).
  music.CreatePointFont(116 * 25 * 4 / 10, platform::gdi::music::kFaceName, &page.dc);
  page.dc.SelectObject(&music);
  page.dc.SetBkMode(TRANSPARENT);
  page.dc.SetTextAlign(TA_BASELINE);
  const auto symbols = platform::gdi::music::SymbolGlyphs();
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const char ch = static_cast<char>(symbols[static_cast<std::size_t>(i) % symbols.size()].code);
      page.dc.TextOut((i * 53) % (kWidth - 100) + 20, (i * 29) % (kHeight - 200) + 100, &ch, 1);
    }
    benchmark::DoNotOptimize(page.image->Row(0));
  }
}
BENCHMARK(BM_Glyphs)->Unit(benchmark::kMillisecond);

}  // namespace
