// Generated score files of 100 pages (two score parts of 50), 6 systems of 4 staves a page, for the benchmarks that
// load, write or convert whole scores.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/ui/ui_agent.h"

namespace bench_support {

// The bytes of the generated score file: 40 records a stave (clefs and dynamics, no barlines or notes).
std::vector<BYTE> GenerateScoreFile();

// The same score with music: every stave holds a treble clef and three measures of four quarters, each measure
// closed by a plain barline, so that its measures have lengths and its bars stand at their own times.
std::vector<BYTE> GenerateMusicScoreFile();

// The generated file holds only listed records: a question would be a fault.
class NoQuestions : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    throw std::runtime_error("unexpected question: " + q.text);
  }
};

}  // namespace bench_support
