#include "platform/clock/sound.h"

#include <string>

#include "platform/text/resource_table.h"

namespace {
struct SoundState {
  int requests = 0;
  int started = 0;
  bool playing = false;
};
SoundState& Sounds() {
  static SoundState s;
  return s;
}
}  // namespace

BOOL PlaySound(const char* name, void*, DWORD flags) {
  SoundState& s = Sounds();
  ++s.requests;
  // A null name (or a purge) stops whatever plays.
  if (!name || (flags & SND_PURGE)) {
    s.playing = false;
    return TRUE;
  }
  const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(name);
  const std::string key = value < 0x10000 ? std::to_string(value) : std::string(name);
  if (!(flags & SND_RESOURCE) || !platform::resources::FindEmbeddedFile("waves", key)) return FALSE;
  // The headless desktop has no sound device: the wave counts as played.
  ++s.started;
  s.playing = (flags & SND_ASYNC) != 0;
  return TRUE;
}

namespace platform::clock {
int SoundRequests() { return Sounds().requests; }
int SoundsStarted() { return Sounds().started; }
bool SoundPlaying() { return Sounds().playing; }
void ResetSoundsForTests() { Sounds() = {}; }
}  // namespace platform::clock
