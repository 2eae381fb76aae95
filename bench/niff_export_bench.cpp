// Exporting a score of 100 pages (two score parts of 50), 6 systems of 4 staves a page and 40 records a stave as
// NIFF. Target: under 100 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/score_file_generator.h"
#include "niff/export/niff_writer.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"
#include "score/kvx_file.h"

// The score is the generated file of the native-file benchmark, loaded.
namespace {

using bench_support::GenerateScoreFile;
using bench_support::NoQuestions;

void BM_ExportNiff(benchmark::State& state) {
  NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  const std::vector<BYTE> file = GenerateScoreFile();
  ScoreWorkspace* ws = AllocScoreWorkspace();
  {
    CKVXScore score(ws, nullptr);
    std::string why;
    if (!LoadKvxBytes(&score, file, &why)) state.SkipWithError(why.c_str());
    const std::string path = std::string(GetTempFolder().c_str()) + "niff_bench.nif";
    for (auto _ : state) {
      CNiffWriter writer;
      if (writer.Export(&score, path.c_str()) != 0) state.SkipWithError("export failed");
    }
    std::remove(path.c_str());
  }
  FreeScoreWorkspace(ws);
  platform::ui::SetUiAgent(nullptr);
}
BENCHMARK(BM_ExportNiff)->Unit(benchmark::kMillisecond);

}  // namespace
