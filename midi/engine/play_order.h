// The order in which the song's measures are played: repeats played as often as their count says, first and
// second endings chosen by the pass, D.C., D.S., To Coda and Fine followed (unless jumps are ignored).
#pragma once

#include <vector>

#include "platform/types.h"

namespace midi {

class CMidDoc;

// One measure as played: its index in the measure map and the shift from its own start to where it sounds.
struct PlaySegment {
  int measure;
  LONG start, end;  // the measure's own span
  LONG offset;      // added to the times of its events
  int pass = 1;     // how many times play has entered the measure (the lyric verse sung)
  bool operator==(const PlaySegment&) const = default;
};

// The engine-wide ignore-jumps switch (D.C., D.S. and To Coda are then not followed).
extern bool g_bIgnoreJumps;

// Walks the document's measure map. Without a map the whole song is one segment.
std::vector<PlaySegment> BuildPlayOrder(CMidDoc& doc);

}  // namespace midi
