// Run-length encoding and staff and system analysis of a full page: 2,550 x 3,300 pixels at 300 dpi (letter size).
// Targets: under 30 ms a page on one core; page buffers and process peak under 64 MB. Barline, bracket and brace
// analysis of the same page adds under 20 ms (BM_EncodeFindStavesAndBarlines against BM_EncodeAndFindStaves, and
// BM_FindBarlines alone).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pageinput/barlines.h"
#include "pageinput/long_runs.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"

namespace {

constexpr int kWidth = 2550, kHeight = 3300, kDpi = 300;

// A page of 12 staves in 6 two-stave systems with a stroke at each system's left end and note-like blobs, as
// packed bottom-up rows (a set bit white).
struct BenchPage {
  PageImageInfo info;
  std::vector<BYTE> bits;

  BenchPage() {
    info.nWidth = kWidth;
    info.nHeight = kHeight;
    info.nBytesPerRow = static_cast<WORD>(((kWidth + 31) >> 3) & 0xfffc);
    info.nTotalBytes = static_cast<DWORD>(info.nBytesPerRow) * kHeight;
    info.nPolarity = 1;
    bits.assign(info.nTotalBytes, 0xFF);
    for (int s = 0; s < 12; ++s) {
      const int top = 200 + s * 250 + (s % 2 ? -40 : 0);
      for (int k = 0; k < 5; ++k)
        for (int x = 200; x < 2350; ++x) {
          const int y = top + k * 22 + static_cast<int>(std::lround((x - 200) * 0.005));
          for (int t = 0; t < 3; ++t) Black(x, y + t);
        }
      for (int n = 0; n < 40; ++n) {  // heads and stems
        const int cx = 320 + n * 50, cy = top + (n * 7) % 88;
        for (int dy = -10; dy <= 10; ++dy)
          for (int dx = -13; dx <= 13; ++dx)
            if (dx * dx * 100 + dy * dy * 169 <= 16900) Black(cx + dx, cy + dy);
        for (int y = cy - 70; y < cy; ++y) Black(cx + 12, y), Black(cx + 13, y);
      }
      if (s % 2 == 0) {
        for (int y = top; y < top + 250 + 88 - 40; ++y)
          for (int x = 196; x < 200; ++x) Black(x, y);
        // Barlines through both staves and their gap, the last a thin-thick pair at the right end.
        for (int bx : {700, 1200, 1700, 2330, 2340})
          for (int y = top; y < top + 250 + 88 - 40 + 12; ++y)
            for (int x = bx; x < bx + (bx == 2340 ? 10 : 3); ++x)
              Black(x, y + static_cast<int>(std::lround((bx - 200) * 0.005)));
      }
    }
  }
  void Black(int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    BYTE* row = bits.data() + static_cast<std::size_t>(kHeight - 1 - y) * info.nBytesPerRow;
    row[x >> 3] = static_cast<BYTE>(row[x >> 3] & ~(0x80 >> (x & 7)));
  }
};

void BM_EncodeAndFindStaves(benchmark::State& state) {
  BenchPage page;
  std::size_t bufferBytes = 0;
  int staves = 0;
  for (auto _ : state) {
    SetPageResolution(kDpi);
    *g_pPageImage = page.info;
    AllocatePageBuffers();
    MakeRle(g_pPageImage, page.bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity);
    GetStaves();
    staves = g_pStaveGeom->nCount;
    bufferBytes = g_nRleCapacity + ProjectinsBytes(page.info) + sizeof(StaveGeomArray) + 2 * kBarlineBufferBytes;
    ReleasePageBuffers();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["staves"] = staves;
  state.counters["page_buffers_MB"] = bufferBytes / 1048576.0;
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(BM_EncodeAndFindStaves)->Unit(benchmark::kMillisecond);

void BM_EncodeFindStavesAndBarlines(benchmark::State& state) {
  BenchPage page;
  int barlines = 0;
  for (auto _ : state) {
    SetPageResolution(kDpi);
    *g_pPageImage = page.info;
    AllocatePageBuffers();
    MakeRle(g_pPageImage, page.bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity);
    if (GetStaves()) GetBarlines();
    barlines = 0;
    for (int s = 0; s < g_pStaveGeom->nCount; ++s) barlines += PageBarlineList(s)->Count();
    ReleasePageBuffers();
  }
  state.counters["barlines"] = barlines;
}
BENCHMARK(BM_EncodeFindStavesAndBarlines)->Unit(benchmark::kMillisecond);

// Barlines, brackets and braces alone, from the staves and systems found once.
void BM_FindBarlines(benchmark::State& state) {
  BenchPage page;
  SetPageResolution(kDpi);
  *g_pPageImage = page.info;
  AllocatePageBuffers();
  MakeRle(g_pPageImage, page.bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity);
  GetStaves();
  const StaveGeomArray staves = *g_pStaveGeom;
  for (auto _ : state) {
    *g_pStaveGeom = staves;
    std::memset(g_pPageBarlines, 0, kBarlineBufferBytes);
    std::memset(g_pSpaceBarLines, 0, kBarlineBufferBytes);
    GetBarlines();
  }
  ReleasePageBuffers();
}
BENCHMARK(BM_FindBarlines)->Unit(benchmark::kMillisecond);

void BM_EncodeOnly(benchmark::State& state) {
  BenchPage page;
  for (auto _ : state) {
    SetPageResolution(kDpi);
    *g_pPageImage = page.info;
    AllocatePageBuffers();
    MakeRle(g_pPageImage, page.bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity);
    ReleasePageBuffers();
  }
}
BENCHMARK(BM_EncodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
