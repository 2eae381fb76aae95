/*
 * Passes the library's questions to a host program through two C functions and turns the replies
 * back into answers. Each question is encoded as escaped key=value lines, handed over as one
 * string, and the returned text is decoded before the call ends. InstallHostAgent looks the
 * functions up and registers the agent; RemoveHostAgent undoes that.
 */
#include "app/host_agent.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Owned here, while the ui layer is given a plain pointer, so it must be unregistered before it is
// freed.
std::unique_ptr<CHostUiAgent> g_hostAgent;

// Keeps a value on one line. An '=' stays as it is, since the decoder splits at the first one.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

std::string EncodeQuestion(const platform::ui::Question& q) {
  std::string out = "kind=" + Escape(q.kind) + "\n";
  out += "id=" + std::to_string(q.id) + "\n";
  out += "text=" + Escape(q.text) + "\n";
  out += "caption=" + Escape(q.caption) + "\n";
  out += "type=" + std::to_string(q.type) + "\n";
  for (const auto& [name, value] : q.fields) out += "field." + Escape(name) + "=" + Escape(value) + "\n";
  return out;
}

platform::ui::Answer DecodeAnswer(const std::string& text) {
  platform::ui::Answer a;
  // An answer without a result line counts as OK. Lines lacking '=' and unknown keys are skipped,
  // and a repeated result takes the last number.
  a.result = IDOK;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = Unescape(line.substr(eq + 1));
    if (key == "result")
      a.result = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    else if (key == "value")
      a.values.push_back(value);
    else if (key.rfind("field.", 0) == 0)
      a.fields[Unescape(key.substr(6))] = value;
  }
  return a;
}

platform::ui::Answer CHostUiAgent::Ask(const platform::ui::Question& q) {
  const char* answer = m_ask ? m_ask(EncodeQuestion(q).c_str()) : nullptr;
  // A question needs a reply, so silence is an error here, whereas Notify falls back to the base
  // class.
  if (!answer) throw platform::ui::NoAnswerError("the host cannot answer " + q.kind + ": " + q.text);
  return DecodeAnswer(answer);
}

platform::ui::Answer CHostUiAgent::Notify(const platform::ui::Question& q) {
  const char* answer = m_notify ? m_notify(EncodeQuestion(q).c_str()) : nullptr;
  if (!answer) return platform::ui::UiAgent::Notify(q);
  return DecodeAnswer(answer);
}

void InstallHostAgent() {
  if (g_hostAgent || platform::ui::GetUiAgent()) return;
  auto ask = reinterpret_cast<KelvoHostAskFn>(dlsym(RTLD_DEFAULT, "KelvoHost_Ask"));
  auto notify = reinterpret_cast<KelvoHostAskFn>(dlsym(RTLD_DEFAULT, "KelvoHost_Notify"));
  // Without the ask function no agent is installed; a missing notify function is accepted.
  if (!ask) return;
  g_hostAgent = std::make_unique<CHostUiAgent>(ask, notify);
  platform::ui::SetUiAgent(g_hostAgent.get());
}

void RemoveHostAgent() {
  if (!g_hostAgent) return;
  // An agent that someone else has installed since then stays in place.
  if (platform::ui::GetUiAgent() == g_hostAgent.get()) platform::ui::SetUiAgent(nullptr);
  g_hostAgent.reset();
}
