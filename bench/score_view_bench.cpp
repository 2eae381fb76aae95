// A full paint of the score view's 1,200 x 900 client half-way down the vertical strip of a 100-page score (two
// score parts of 50, 6 systems of 4 staves a page) at 25 %. Target: under 20 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "bench/score_file_generator.h"
#include "platform/files/paths.h"
#include "platform/framework/wnd.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void BM_PaintStripMidway(benchmark::State& state) {
  bench_support::NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  // The application keeps its settings in a folder of this run's own.
  char folder[] = "/tmp/score_view_bench_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no settings folder");
    return;
  }
  setenv("KELVO_CONFIG_DIR", folder, 1);
  const std::string path = std::string(folder) + "/strip.kvx";
  {
    const std::vector<BYTE> bytes = bench_support::GenerateScoreFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("cannot write");
    if (f) std::fclose(f);
  }
  if (!theApp.InitInstance()) {
    state.SkipWithError("the application does not start");
    return;
  }
  theApp.RegisterScoreTemplate();
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(path.c_str()));
  POSITION pos = doc ? doc->GetFirstViewPosition() : POSITION{};
  auto* view = doc ? dynamic_cast<CKVXView*>(doc->GetNextView(pos)) : nullptr;
  if (!view) {
    state.SkipWithError("no score view");
  } else {
    view->MoveWindow(0, 0, 1200, 900);
    Pump();
    view->SetZoomIndex(6, nullptr, nullptr);  // 25 %
    view->OnScrollMode(ID_SCROLL_VERTICAL);
    Pump();
    const SIZE extent = view->GetDeviceExtent();
    view->ScrollToDevice(0, extent.cy / 2);
    Pump();
    for (auto _ : state) {
      view->Invalidate(TRUE);
      view->UpdateWindow();
    }
    state.counters["device_y"] = view->GetDeviceScrollPos().y;
    state.counters["extent_y"] = extent.cy;
  }
  if (doc) doc->OnCloseDocument();
  StopApplication();
  platform::framework::ResetDesktopForTests();
  platform::ui::SetUiAgent(nullptr);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PaintStripMidway)->Unit(benchmark::kMillisecond);

}  // namespace
