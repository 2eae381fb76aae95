// Converting a score of 100 pages (two score parts of 50), 6 systems of 4 staves a page to MIDI: the full rebuild,
// with the engine. Target: under 50 ms on one core.
//
// Two scores: the plain generated one (clefs and dynamics only, so every bar of the song stands at time 0) and the
// one with music (three measures of quarters a stave), whose bars stand at their own times as in a real piece.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/score_file_generator.h"
#include "midi/convert/convert_services.h"
#include "midi/convert/score_midi.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/score_table.h"
#include "platform/ui/ui_agent.h"
#include "score/kvx_file.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

using bench_support::NoQuestions;

// MIDI ticks of the music score's song: each score part's tracks play from time 0, so the song lasts one part's
// 50 pages x 6 systems x 3 measures of 4 quarters of 96 ticks.
constexpr long kMusicSongTicks = 50L * 6 * 3 * 4 * 96;

void RebuildScoreMidi(benchmark::State& state, const std::vector<BYTE>& file, long songTicks) {
  NoQuestions agent;
  platform::ui::SetUiAgent(&agent);
  RegisterScoreMidiConverter();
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
    // The song must be as long as the score's music, or the benchmark measured something else.
    const auto* doc = static_cast<const midi::CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(ws, root));
    if (!doc || doc->GetSongLength() < songTicks) state.SkipWithError("the song is shorter than the score's music");
    if (doc) state.counters["song_ticks"] = static_cast<double>(doc->GetSongLength());
    VLMMIDI_OnDelScore(ws);
    UnregisterScoreObject(ws);
  }
  FreeScoreWorkspace(ws);
  platform::ui::SetUiAgent(nullptr);
}

void BM_RebuildScoreMidi(benchmark::State& state) { RebuildScoreMidi(state, bench_support::GenerateScoreFile(), 0); }
BENCHMARK(BM_RebuildScoreMidi)->Unit(benchmark::kMillisecond);

void BM_RebuildMusicScoreMidi(benchmark::State& state) {
  RebuildScoreMidi(state, bench_support::GenerateMusicScoreFile(), kMusicSongTicks);
}
BENCHMARK(BM_RebuildMusicScoreMidi)->Unit(benchmark::kMillisecond);

}  // namespace
