// Converting a score of 100 pages (two score parts of 50), 6 systems of 4 staves a page and 40 records a stave to
// MIDI: the full rebuild, with the engine. Target: under 50 ms on one core.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/score_file_generator.h"
#include "midi/convert/convert_services.h"
#include "midi/convert/score_midi.h"
#include "midi/engine/score_table.h"
#include "platform/ui/ui_agent.h"
#include "score/kvx_file.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

using bench_support::GenerateScoreFile;
using bench_support::NoQuestions;

void BM_RebuildScoreMidi(benchmark::State& state) {
  NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  RegisterScoreMidiConverter();
  const std::vector<BYTE> file = GenerateScoreFile();
  ScoreWorkspace* ws = AllocScoreWorkspace();
  {
    CKVXScore score(ws, nullptr);
    std::string why;
    if (!LoadKvxBytes(&score, file, &why)) state.SkipWithError(why.c_str());
    RegisterScoreObject(ws, &score);
    SetCurrentScore(ws);
    ScoreRoot* root = score.Current();
    if (!VLMMIDI_OnNewScore(ws, root)) state.SkipWithError("no MIDI document");
    for (auto _ : state)
      if (!ScoreMidiRebuild(root, 0, 0)) {
        state.SkipWithError("a measure did not convert");
        break;
      }
    VLMMIDI_OnDelScore(ws);
    UnregisterScoreObject(ws);
  }
  FreeScoreWorkspace(ws);
  platform::ui::SetUiAgent(nullptr);
}
BENCHMARK(BM_RebuildScoreMidi)->Unit(benchmark::kMillisecond);

}  // namespace
