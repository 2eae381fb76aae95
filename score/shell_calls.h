// Calls of the application shell that code of every folder makes: the progress dialog's call interface and the
// score object of a score. They are declared here, low enough for every caller; the shell fills them at start-up.
// Until it does, every progress call returns 0 and does nothing, and no score has a score object.
#pragma once

#include "platform/text/cstring.h"
#include "platform/types.h"

struct ScoreRoot;
class CKVXScore;

// The progress dialog. Every moving call returns 0 when no dialog is up or the user cancelled.
BOOL ProgressBegin(UINT nTextId, BOOL bCancel);
BOOL ProgressEnd();
BOOL ProgressSetPos(int nPos);
BOOL ProgressDeltaPos(int nDelta);
BOOL ProgressStepIt();
// The previous step (0 when no dialog is up).
int ProgressSetStep(int nStep);
BOOL ProgressSetRange(WORD nLow, int nHigh);
BOOL ProgressSetText(const char* text);

// The NIFF file the next import reads.
extern CString g_strImportPath;

// What the shell fills in; a null entry leaves that call doing nothing.
struct ShellCallServices {
  BOOL (*ProgressBegin)(UINT nTextId, BOOL bCancel);
  BOOL (*ProgressEnd)();
  BOOL (*ProgressSetPos)(int nPos);
  BOOL (*ProgressDeltaPos)(int nDelta);
  BOOL (*ProgressStepIt)();
  int (*ProgressSetStep)(int nStep);
  BOOL (*ProgressSetRange)(WORD nLow, int nHigh);
  BOOL (*ProgressSetText)(const char* text);
};
// Registers the table (copied); null restores the defaults.
void SetShellCallServices(const ShellCallServices* table);
