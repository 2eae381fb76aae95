// A ui agent for tests: answers questions from a queue of expectations, records every question, and fails the
// test on a question it did not expect. It installs itself for its lifetime.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ui/ui_agent.h"

namespace kelvo::testing {

class ScriptedUiAgent : public platform::ui::UiAgent {
 public:
  ScriptedUiAgent();
  ~ScriptedUiAgent() override;

  // The next question must be of this kind and its text must contain textPart (UTF-8).
  ScriptedUiAgent& Expect(std::string kind, std::string textPart, platform::ui::Answer answer);
  ScriptedUiAgent& ExpectMessageBox(std::string textPart, int result = IDOK);

  platform::ui::Answer Ask(const platform::ui::Question& q) override;
  const std::vector<platform::ui::Question>& Asked() const { return m_asked; }
  bool AllAnswered() const { return m_expected.empty(); }

 private:
  struct Expectation {
    std::string kind, textPart;
    platform::ui::Answer answer;
  };
  std::deque<Expectation> m_expected;
  std::vector<platform::ui::Question> m_asked;
  platform::ui::UiAgent* m_previous;
};

// A ui agent for tests that do not script their questions: answers every one with the same result and records its
// text. It installs itself for its lifetime.
class AnswerAllUiAgent : public platform::ui::UiAgent {
 public:
  explicit AnswerAllUiAgent(int result = IDOK);
  ~AnswerAllUiAgent() override;

  platform::ui::Answer Ask(const platform::ui::Question& q) override;
  std::vector<std::string> texts;

 private:
  int m_result;
  platform::ui::UiAgent* m_previous;
};

}  // namespace kelvo::testing
