// Score trees and scores built through the score model's own operations, shared by the tests of the score model
// and of the folders that read scores (the native file, the NIFF export).
#pragma once

#include <vector>

#include "score/score.h"
#include "score/score_object.h"

namespace kelvo::testing {

// Builds row 0's tree: score parts x pages x systems x staves, every system with a part list of `staves` parts
// (part byte = stave index), staves 120 units apart from y = system index x 500 and staveHeight high, from x 100
// to 2100. The score-level page format is a letter page at 300 per inch when none is set.
void BuildScoreTree(ScoreWorkspace* ws, ScoreRoot* score, int scoreParts, int pages, int systems, int staves,
                    int staveHeight = 64);
// Moves row to the given indices (all must exist).
void GoTo(ScoreRoot* score, int row, int scorePart, int page, int system, int stave);
// Inserts a boxed record of the given type at x on row's stave; its offset or -1.
int InsertRecordAt(ScoreRoot* score, int row, int x, int type);
// Offsets of a stave's records with the tag, in stave order.
std::vector<int> RecordOffsetsWithTag(const BYTE* stave, const char* tag);

// The score of every record type: 2 score parts x 2 pages x 2 systems x 2 staves, a title and a composer, 16
// instruments, and records of all 48 types made by the editing calls (raw insertion only where no call makes
// them). AddEveryKindRecords expects a tree made by BuildEveryKindTree and its score object.
void BuildEveryKindTree(ScoreWorkspace* ws, ScoreRoot* score);
void AddEveryKindRecords(ScoreRoot* score, CKVXScore* obj);

}  // namespace kelvo::testing
