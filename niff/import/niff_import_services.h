// Calls of the NIFF importer into the folders above it: the application's staff-group operations, its document
// options byte and the whole-score MIDI rebuild. The application fills the table at start-up; until then the
// defaults behave as those services do with nothing to work on (no groups repaired, no rebuild, a local options
// byte).
#pragma once

#include "platform/types.h"

class CKVXScore;
struct CStaveList;
struct ScoreRoot;

struct NiffImportServices {
  // Checks and repairs the grouping fields of a part list (part-list encoding).
  int (*CheckStaveGroups)(CStaveList* list);
  // Carries the part list's groups of the score part at the row over to every system of it; 0 without a list.
  int (*ApplyStaveGroups)(CKVXScore* score, int row);
  // The document options byte and its setter.
  BYTE (*GetDocOptions)();
  void (*SetDocOptions)(BYTE options);
  // Rebuilds the MIDI rendition of the whole score from the row's position (text: the progress text id).
  LONG (*ScoreMidiRebuild)(ScoreRoot* score, int row, UINT textId);
};

// Registers the table's non-null entries; null restores every default.
void SetNiffImportServices(const NiffImportServices* table);
const NiffImportServices& NiffImport();
