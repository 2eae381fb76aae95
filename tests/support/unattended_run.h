// What a run without a user needs: a ui agent that answers every question with OK, and progress calls that go on
// and never report a cancel. Header-only, so that tools, benchmarks and fuzzers can share it.
#pragma once

#include "platform/ui/ui_agent.h"
#include "score/shell_calls.h"

namespace kelvo::testing {

class AnswerOkAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

// Progress calls that always answer "go on".
inline ShellCallServices NeverCancellingProgress() {
  ShellCallServices progress{};
  progress.ProgressBegin = [](UINT, BOOL) -> BOOL { return TRUE; };
  progress.ProgressEnd = []() -> BOOL { return TRUE; };
  progress.ProgressSetPos = [](int) -> BOOL { return TRUE; };
  progress.ProgressDeltaPos = [](int) -> BOOL { return TRUE; };
  progress.ProgressStepIt = []() -> BOOL { return TRUE; };
  progress.ProgressSetText = [](const char*) -> BOOL { return TRUE; };
  return progress;
}

}  // namespace kelvo::testing
