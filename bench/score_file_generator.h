// A generated score file of 100 pages (two score parts of 50), 6 systems of 4 staves a page and 40 records a
// stave, for the benchmarks that load or write whole scores.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/ui/ui_agent.h"

namespace bench_support {

// The bytes of the generated score file.
std::vector<BYTE> GenerateScoreFile();

// The generated file holds only listed records: a question would be a fault.
class NoQuestions : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    throw std::runtime_error("unexpected question: " + q.text);
  }
};

}  // namespace bench_support
