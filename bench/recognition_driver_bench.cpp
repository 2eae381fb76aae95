// Full recognition of an engraved letter page at 300 dpi, read from a CCITT G4 TIFF by the page list's supplier
// and recognized through RecognizePage (page analysis, writing the page into the score, the symbol half installed
// at start-up with its ties, and the measure numbering), into a score held by a registered score object as a
// score document holds it. Target: at most 0.3 s a page on one core, held as the recognizers land.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "app/library_services.h"
#include "midi/engine/score_table.h"
#include "pageinput/page_records.h"
#include "pageinput/recognition_driver.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/support/unattended_run.h"

namespace {

void BM_RecognizeLetterPage(benchmark::State& state) {
  kelvo::testing::AnswerOkAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  RegisterLibraryServices();
  const ShellCallServices progress = kelvo::testing::NeverCancellingProgress();
  SetShellCallServices(&progress);

  CRecogFileList list;
  list.AddTail(new CRecogFileItem("Letter", 0, new CRecogFileList));
  list.AddTail(new CRecogFileItem(KELVO_PAGE_FIXTURES "/letter-300.tif", 1, nullptr));
  list.dMaxWidth = 8.5;
  list.dMaxHeight = 11.0;
  PageRecogParams record{};
  GetPageRecogParams(&list, &record, 0);
  if (GetPageRecogParams(&list, &record, 1) != PAGE_RECOG_PAGE) {
    state.SkipWithError("the letter page could not be loaded");
    return;
  }
  int recognized = 0, staves = 0, systems = 0, ties = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ScoreWorkspace* ws = AllocScoreWorkspace();
    SetCurrentScore(ws);
    ScoreRoot* score = NewScoreRoot(ws);
    // The score object a score document holds: the recognizers' score operations (ties, layouts) work through it.
    auto* object = new CKVXScore(ws, score);
    RegisterScoreObject(ws, object);
    VLMMIDI_OnNewScore(ws, score);
    StartCursor(score, 0);
    InsertScorePart(ws, score, 0, "Letter", "Letter");
    state.ResumeTiming();
    recognized = RecognizePage(ws, score, &record);
    state.PauseTiming();
    systems = static_cast<int>(LOWORD(GetSystemCount(score, 0)));
    staves = 0;
    ties = 0;
    for (int sy = 0; sy < systems; ++sy) {
      if (!LOWORD(SelectSystem(score, 0, sy))) continue;
      const int n = static_cast<int>(LOWORD(GetStaveCount(score, 0)));
      staves += n;
      for (int k = 0; k < n; ++k) {
        if (!LOWORD(SelectStave(score, 0, k))) continue;
        int offset = 0;
        while (const BYTE* r = NextRecordByOffset(RowStave(score, 0), &offset)) ties += IsTag(r, "tieb") ? 1 : 0;
      }
    }
    UnregisterScoreObject(ws);
    delete object;
    FreeScoreWorkspace(ws);
    VLMMIDI_OnDelScore(ws);
    SetCurrentScore(nullptr);
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["recognized"] = recognized;
  state.counters["systems"] = systems;
  state.counters["staves"] = staves;
  state.counters["ties"] = ties;
  state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
  SetShellCallServices(nullptr);
}
BENCHMARK(BM_RecognizeLetterPage)->Unit(benchmark::kMillisecond);

}  // namespace
