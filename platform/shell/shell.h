// Opening documents and addresses with the desktop's own handler (the help file, the online help and download
// pages): xdg-open started directly, never through a shell, and only where a display exists.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

struct HWND__;

namespace platform::shell {

enum class OpenResult {
  kOpened,        // the handler took it
  kNotAvailable,  // no display, or no handler program on this system
  kRefused,       // an empty target, or one a handler would read as an option
  kFailed,        // the handler ran and reported a failure
};

// Opens a file path or an address (http:, https:, mailto:, file: ...) as the desktop does. The target is one
// argument of the handler, whatever characters it holds.
OpenResult OpenDocument(const std::string& target);
// "not available" and the like, for messages.
const char* DescribeResult(OpenResult result);

// What starts the handler: takes the argument list (program first) and gives the program's exit status, or -1
// when it could not be started. Tests install their own; an empty function restores the real one.
using Launcher = std::function<int(const std::vector<std::string>& argv)>;
void SetLauncher(Launcher launcher);
// The real launcher: posix_spawnp and a wait for the program.
int SpawnAndWait(const std::vector<std::string>& argv);

}  // namespace platform::shell

// The framework's "open" of a document or address: more than 32 on success, 31 (no association) when the system
// cannot open anything, 2 (not found) for a refused target, 0 when the handler failed. Only the "open" verb (or
// none) is known; parameters and folder are not used by the handler.
constexpr std::intptr_t SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31;
std::intptr_t ShellExecute(HWND__* owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int show);
