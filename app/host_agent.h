// The ui agent of a host program. A host that answers the library's questions itself exports two C functions,
// found at start-up in the process's global symbols:
//   const char* KelvoHost_Ask(const char* question);    the answer, or null when it cannot answer
//   const char* KelvoHost_Notify(const char* notice);   the answer, or null for no action
// Questions, notices and answers are text of "key=value" lines (UTF-8; '\' and line breaks inside a value are
// written "\\" and "\n"). A question has kind, id, text, caption, type and one "field.NAME" line per field; an
// answer has result, one "value" line per value in order and "field.NAME" lines. The returned text stays the
// host's and is read before the next call.
#pragma once

#include <string>

#include "platform/ui/ui_agent.h"

using KelvoHostAskFn = const char* (*)(const char*);

// Installs the host's agent when the process holds one and no agent is installed yet.
void InstallHostAgent();
void RemoveHostAgent();

// The text forms (for the host and tests).
std::string EncodeQuestion(const platform::ui::Question& q);
platform::ui::Answer DecodeAnswer(const std::string& text);

class CHostUiAgent : public platform::ui::UiAgent {
 public:
  CHostUiAgent(KelvoHostAskFn ask, KelvoHostAskFn notify) : m_ask(ask), m_notify(notify) {}
  platform::ui::Answer Ask(const platform::ui::Question& q) override;
  platform::ui::Answer Notify(const platform::ui::Question& q) override;

 private:
  KelvoHostAskFn m_ask;
  KelvoHostAskFn m_notify;
};
