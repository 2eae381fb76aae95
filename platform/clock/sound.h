// Wave sounds: a wave resource of the library (resources/waves/<id>.wav) played, or what plays stopped.
#pragma once

#include <cstdint>

#include "platform/types.h"

constexpr DWORD SND_SYNC = 0x0000, SND_ASYNC = 0x0001, SND_NODEFAULT = 0x0002, SND_PURGE = 0x0040,
                SND_RESOURCE = 0x00040004;

// name is a resource number (a value below 0x10000, as MAKEINTRESOURCE gives) or a name; module is unused.
// A null name stops what plays and answers TRUE. A wave the resources do not hold sounds nothing: FALSE.
BOOL PlaySound(const char* name, void* module, DWORD flags);
inline const char* MakeIntResource(UINT id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }

namespace platform::clock {
// How often a sound was asked for (stops included), how many sounded, and whether one plays now.
int SoundRequests();
int SoundsStarted();
bool SoundPlaying();
void ResetSoundsForTests();
}  // namespace platform::clock
