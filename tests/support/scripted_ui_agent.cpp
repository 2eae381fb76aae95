/*
 * Each agent here puts itself into the platform's ui hook when constructed and restores the agent
 * it displaced when destroyed, so nested agents must end in reverse order. The scripted one checks
 * each question against the front of the queue that Expect fills; a mismatch both fails the test
 * and throws, so the code under test gets no answer.
 */
#include "tests/support/scripted_ui_agent.h"

#include <gtest/gtest.h>

namespace kelvo::testing {

ScriptedUiAgent::ScriptedUiAgent() : m_previous(platform::ui::SetUiAgent(this)) {}

ScriptedUiAgent::~ScriptedUiAgent() {
  platform::ui::SetUiAgent(m_previous);
  // Leftovers are reported, not thrown, because a destructor must not throw.
  for (const auto& e : m_expected)
    ADD_FAILURE() << "expected question never asked: " << e.kind << " \"" << e.textPart << '"';
}

ScriptedUiAgent& ScriptedUiAgent::Expect(std::string kind, std::string textPart, platform::ui::Answer answer) {
  m_expected.push_back({std::move(kind), std::move(textPart), std::move(answer)});
  return *this;
}

ScriptedUiAgent& ScriptedUiAgent::ExpectMessageBox(std::string textPart, int result) {
  platform::ui::Answer a;
  a.result = result;
  return Expect("MessageBox", std::move(textPart), a);
}

platform::ui::Answer ScriptedUiAgent::Ask(const platform::ui::Question& q) {
  m_asked.push_back(q);
  if (m_expected.empty()) {
    ADD_FAILURE() << "unexpected question: " << q.kind << " \"" << q.text << '"';
    throw platform::ui::NoAnswerError("unexpected question: " + q.text);
  }
  // Copied, because pop_front destroys the queued element before the answer is returned. A
  // mismatch leaves it queued, so the destructor reports it too.
  Expectation e = m_expected.front();
  if (e.kind != q.kind || q.text.find(e.textPart) == std::string::npos) {
    ADD_FAILURE() << "expected " << e.kind << " \"" << e.textPart << "\", asked " << q.kind << " \"" << q.text << '"';
    throw platform::ui::NoAnswerError("unexpected question: " + q.text);
  }
  m_expected.pop_front();
  return e.answer;
}

AnswerAllUiAgent::AnswerAllUiAgent(int result) : m_result(result), m_previous(platform::ui::SetUiAgent(this)) {}

AnswerAllUiAgent::~AnswerAllUiAgent() { platform::ui::SetUiAgent(m_previous); }

platform::ui::Answer AnswerAllUiAgent::Ask(const platform::ui::Question& q) {
  texts.push_back(q.text);
  platform::ui::Answer a;
  a.result = m_result;
  return a;
}

}  // namespace kelvo::testing
