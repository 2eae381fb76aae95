/*
 * Hands a document or address to the desktop's handler and reports the outcome as an OpenResult or
 * as the numeric codes of ShellExecute. ShellExecute checks the verb and passes the file to
 * OpenDocument, which refuses unsuitable targets, looks for a display and then runs xdg-open
 * through the installed launcher or, when none is set, SpawnAndWait. The launcher is the one piece
 * of shared state; SpawnAndWait blocks its caller until the program ends.
 */
#include "platform/shell/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform::shell {

namespace {

// Built on first use, so it is ready even when SetLauncher runs during static initialisation
// elsewhere.
Launcher& CurrentLauncher() {
  static Launcher launcher;
  return launcher;
}

bool HasDisplay() {
  // A variable that is set but empty counts as no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

void SetLauncher(Launcher launcher) { CurrentLauncher() = std::move(launcher); }

int SpawnAndWait(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // posix_spawnp wants char* but does not write to the strings; the pointers hold because argv
  // outlives the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; without the retry the child would stay unreaped.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A program killed by a signal has no exit status, so it reports -1.
  if (!WIFEXITED(status)) return -1;
  // A shell-less spawn of a missing program cannot happen here (posix_spawnp fails), but a wrapper may say so.
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

OpenResult OpenDocument(const std::string& target) {
  // A target starting with '-' would be taken as an option of the handler.
  if (target.empty() || target[0] == '-' || target.find('\0') != std::string::npos) return OpenResult::kRefused;
  if (!HasDisplay()) return OpenResult::kNotAvailable;
  const Launcher& launcher = CurrentLauncher();
  const std::vector<std::string> argv = {"xdg-open", target};
  const int status = launcher ? launcher(argv) : SpawnAndWait(argv);
  if (status < 0) return OpenResult::kNotAvailable;
  // xdg-open's own code 3: a tool it needs is missing.
  if (status == 3) return OpenResult::kNotAvailable;
  return status == 0 ? OpenResult::kOpened : OpenResult::kFailed;
}

const char* DescribeResult(OpenResult result) {
  switch (result) {
    case OpenResult::kOpened:
      return "opened";
    case OpenResult::kNotAvailable:
      return "not available";
    case OpenResult::kRefused:
      return "not a document or address";
    case OpenResult::kFailed:
      return "could not be opened";
  }
  return "";
}

}  // namespace platform::shell

std::intptr_t ShellExecute(HWND__*, const char* verb, const char* file, const char*, const char*, int) {
  using platform::shell::OpenResult;
  // The match is case-sensitive, and a null or empty verb means "open".
  if (verb && *verb && std::strcmp(verb, "open") != 0) return SE_ERR_NOASSOC;
  switch (platform::shell::OpenDocument(file ? file : "")) {
    case OpenResult::kOpened:
      return 42;
    case OpenResult::kNotAvailable:
      return SE_ERR_NOASSOC;
    case OpenResult::kRefused:
      return SE_ERR_FNF;
    case OpenResult::kFailed:
      return 0;
  }
  return 0;
}
