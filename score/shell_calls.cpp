/*
 * Passes each progress call on to the function registered for it, or answers 0 when there is none;
 * registering replaces the whole table.
 */
#include "score/shell_calls.h"

CString g_strImportPath;

namespace {
// constinit fills the table before any constructor of a global runs, so a table registered that
// early is not wiped afterwards.
constinit ShellCallServices g_shell = {};
}  // namespace

void SetShellCallServices(const ShellCallServices* table) { g_shell = table ? *table : ShellCallServices{}; }

BOOL ProgressBegin(UINT nTextId, BOOL bCancel) {
  return g_shell.ProgressBegin ? g_shell.ProgressBegin(nTextId, bCancel) : 0;
}
BOOL ProgressEnd() { return g_shell.ProgressEnd ? g_shell.ProgressEnd() : 0; }
BOOL ProgressSetPos(int nPos) { return g_shell.ProgressSetPos ? g_shell.ProgressSetPos(nPos) : 0; }
BOOL ProgressDeltaPos(int nDelta) { return g_shell.ProgressDeltaPos ? g_shell.ProgressDeltaPos(nDelta) : 0; }
BOOL ProgressStepIt() { return g_shell.ProgressStepIt ? g_shell.ProgressStepIt() : 0; }
int ProgressSetStep(int nStep) { return g_shell.ProgressSetStep ? g_shell.ProgressSetStep(nStep) : 0; }
BOOL ProgressSetRange(WORD nLow, int nHigh) {
  return g_shell.ProgressSetRange ? g_shell.ProgressSetRange(nLow, nHigh) : 0;
}
BOOL ProgressSetText(const char* text) { return g_shell.ProgressSetText ? g_shell.ProgressSetText(text) : 0; }
