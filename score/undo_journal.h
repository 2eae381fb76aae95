// The undo journal of a workspace: pushing, dropping and cancelling entries over the bounded stores. Nothing reads
// a snapshot back; the journal keeps the stores bounded and the can-undo and can-redo flags up to date.
#pragma once

#include "score/score.h"

void UndoSetReady(ScoreWorkspace* ws, BOOL on);
void UndoAllowPush(ScoreWorkspace* ws, BOOL on);
BOOL UndoCanPush(ScoreWorkspace* ws);
BOOL CanUndo(ScoreWorkspace* ws);
BOOL CanRedo(ScoreWorkspace* ws);

DWORD SeedUndoStores(ScoreWorkspace* ws);
DWORD UndoPushScoreFile(ScoreWorkspace* ws);
DWORD UndoPushStep(ScoreWorkspace* ws, int kind);
DWORD UndoPushSystems(ScoreWorkspace* ws, int kind);
int UndoPushSystemSnapshot(ScoreWorkspace* ws, int marker);
DWORD UndoPushCurrentStave(ScoreWorkspace* ws);
DWORD UndoPushStave(ScoreWorkspace* ws, HGLOBAL stave);
DWORD UndoDropRedo(ScoreWorkspace* ws);
DWORD UndoDropNewest(ScoreWorkspace* ws);
// Returns the kind dropped, 0 for none.
DWORD UndoDropOldest(ScoreWorkspace* ws);
DWORD UndoCancelStep(ScoreWorkspace* ws);

DWORD FreeVersionScorePart(ScoreWorkspace* ws, ScoreRoot* score);
DWORD FreeVersionPage(ScoreWorkspace* ws, ScoreRoot* score);
DWORD FreeVersionSystem(ScoreWorkspace* ws, ScoreRoot* score);
DWORD FreeVersionStave(ScoreWorkspace* ws, ScoreRoot* score);

// Read-outs of the journal for tests and diagnostics.
int UndoJournalCount(ScoreWorkspace* ws);
// Kind of the k-th live entry from the oldest.
int UndoJournalKind(ScoreWorkspace* ws, int k);
// Live entries of a store: UNDO_SCOREFILE, UNDO_POSITION or UNDO_STAVE.
int UndoStoreCount(ScoreWorkspace* ws, int which);
const char* UndoSnapshotFile(ScoreWorkspace* ws, int slot);
