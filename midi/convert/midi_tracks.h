// The converter's side of the engine's track mapping: a stave converts under the part index its stave list entry
// shows, so that staves showing one part on different systems feed the same tracks.
#pragma once

#include "platform/types.h"

struct ScoreRoot;

// Part entries at or above this value name no part: the stave converts under its own index.
constexpr int kStaveNumberNoPart = 37;

// The stave number of an entry of the row's effective stave list; -1 when the row has no list or the position is
// outside it.
int ScoreMidiGetStaveNumberAt(ScoreRoot* score, int row, int position);
