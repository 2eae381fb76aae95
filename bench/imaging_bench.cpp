// Loading a letter page scanned at 300 dpi, stored as a G4 TIFF, into a 1-bit DIB with plain rows: the page list
// does this for every page handed to recognition. Target: under 15 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/files/file.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"

namespace {

namespace dib = platform::imaging::dib;

// A page like printed music: five-line staves every 0.6 inch, note heads and stems.
std::string MakeLetterPage() {
  const LONG w = 2550, h = 3300;
  HIMAGE img = 0;
  ImgCreate(w, h, 1, nullptr, &img);
  ImgExpandRows(img);
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  for (LONG y = 0; y < h; ++y) {
    BYTE* row = dib::RowFromTop(d, y);
    for (LONG x = 0; x < w; ++x) {
      LONG staffY = (y - 150) % 180;
      bool line = y > 150 && y < h - 150 && x > 150 && x < w - 150 && staffY < 100 && staffY % 25 < 3;
      bool head = x > 200 && x < w - 200 && (x % 97) < 22 && staffY > 30 && staffY < 48;
      bool stem = x > 200 && x < w - 200 && (x % 97) == 21 && staffY > 0 && staffY < 40;
      if (!(line || head || stem)) row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
    }
  }
  ImgSetResolution(img, {300, 1, 300, 1, IMG_RES_INCH});
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kelvo_bench_page.tif";
  std::remove(path.c_str());
  ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4);
  ImgDelete(img);
  return path;
}

void BM_LoadLetterPageG4(benchmark::State& state) {
  static const std::string path = MakeLetterPage();
  for (auto _ : state) {
    CFile file(path.c_str(), CFile::modeRead);
    HIMAGE img = 0;
    if (ImgLoadPage(&file, 1, &img) != 0 || ImgExpandRows(img) != 0) {
      state.SkipWithError("load failed");
      break;
    }
    BYTE* d = nullptr;
    ImgGetDib(img, &d);
    benchmark::DoNotOptimize(d);
    ImgDelete(img);
  }
}
BENCHMARK(BM_LoadLetterPageG4)->Unit(benchmark::kMillisecond);

}  // namespace
