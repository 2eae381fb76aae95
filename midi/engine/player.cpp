#include "midi/engine/player.h"

namespace midi {

namespace {
LONG ReturnsZero(LONG, LONG, LONG, LONG) { return 0; }
// The entries that return nothing: a caller must not use their result, so they answer 0 as well.
LONG ReturnsNothing(LONG, LONG, LONG, LONG) { return 0; }
LONG ReturnsShortZero(LONG, LONG, LONG, LONG) { return static_cast<SHORT>(0); }

const int kKinds[kPlayerEntries] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 2, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1};

PlayerEntry DefaultOf(int i) {
  switch (kKinds[i]) {
    case 0: return &ReturnsZero;
    case 2: return &ReturnsShortZero;
    default: return &ReturnsNothing;
  }
}
}  // namespace

PlayerEntry g_apfnPlayerCallbacks[kPlayerEntries] = {};

int PlayerDefaultKind(int entry) { return (entry >= 0 && entry < kPlayerEntries) ? kKinds[entry] : -1; }

int InitPlayerCallbacks() {
  for (int i = 0; i < kPlayerEntries; ++i) g_apfnPlayerCallbacks[i] = DefaultOf(i);
  return 1;
}

void SetPlayerCallbacks(const PlayerEntry (&table)[kPlayerEntries]) {
  for (int i = 0; i < kPlayerEntries; ++i) g_apfnPlayerCallbacks[i] = table[i] ? table[i] : DefaultOf(i);
}

namespace {
PlayerEntry Entry(int i) { return g_apfnPlayerCallbacks[i] ? g_apfnPlayerCallbacks[i] : DefaultOf(i); }
}  // namespace

void SendPlayerWord(DWORD word) { Entry(7)(static_cast<LONG>(word), 0, 0, 0); }

LONG StartNote(int channel, int key, int velocity) {
  Entry(5)(channel, key, velocity, 0);
  return 1;
}

// Entry 6 returns nothing, so its result is not passed on: the stop is answered as done.
LONG StopNote(int channel, int key) {
  Entry(6)(channel, key, 0, 0);
  return 1;
}

}  // namespace midi
