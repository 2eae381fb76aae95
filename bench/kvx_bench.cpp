// Loading and saving a score of 100 pages (two score parts of 50), 6 systems of 4 staves a page and 40 records a
// stave. Target: under 100 ms for each on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/score_file_generator.h"
#include "platform/files/paths.h"
#include "platform/ui/ui_agent.h"
#include "score/kvx_file.h"

namespace {

using bench_support::GenerateScoreFile;
using bench_support::NoQuestions;

// Times a full load from memory, including making and freeing the workspace and the score in each
// pass.
void BM_LoadKvx(benchmark::State& state) {
  NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  const std::vector<BYTE> file = GenerateScoreFile();
  for (auto _ : state) {
    ScoreWorkspace* ws = AllocScoreWorkspace();
    {
      // The inner block destroys the score before the workspace it was built on is freed.
      CKVXScore score(ws, nullptr);
      std::string why;
      if (!LoadKvxBytes(&score, file, &why)) state.SkipWithError(why.c_str());
    }
    FreeScoreWorkspace(ws);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  // The agent is a local variable, so the global pointer must be cleared before it goes out of
  // scope.
  platform::ui::SetUiAgent(nullptr);
}
BENCHMARK(BM_LoadKvx)->Unit(benchmark::kMillisecond);

// Loads the score once outside the timed loop; each pass then saves it to the same temporary file,
// which is removed at the end.
void BM_SaveKvx(benchmark::State& state) {
  NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  const std::vector<BYTE> file = GenerateScoreFile();
  ScoreWorkspace* ws = AllocScoreWorkspace();
  {
    CKVXScore score(ws, nullptr);
    std::string why;
    if (!LoadKvxBytes(&score, file, &why)) state.SkipWithError(why.c_str());
    const std::string path = std::string(GetTempFolder().c_str()) + "kvx_bench.kvx";
    for (auto _ : state)
      if (!SaveKvx(&score, path.c_str())) state.SkipWithError("save failed");
    std::remove(path.c_str());
  }
  FreeScoreWorkspace(ws);
  // The rate is based on the size of the generated input, not of the file saved.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  platform::ui::SetUiAgent(nullptr);
}
BENCHMARK(BM_SaveKvx)->Unit(benchmark::kMillisecond);

}  // namespace
