/*
 * Tick counts, key states and beeps share one lazily built state object. The Win32-style functions
 * read it, and the platform::clock setters replace or clear its parts. Without an injected tick
 * source, time runs from this unit's initialisation.
 */
#include "platform/clock/clock.h"

#include <chrono>
#include <set>

namespace {

struct State {
  std::function<DWORD()> tick;
  std::set<int> down;
  int beeps = 0;
};

State& state() {
  static State s;
  return s;
}

const auto kStart = std::chrono::steady_clock::now();

}  // namespace

DWORD GetTickCount() {
  if (state().tick) return state().tick();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart);
  // The cast keeps the low 32 bits, so the count returns to 0 after 4294967296 ms, about 49.7
  // days.
  return static_cast<DWORD>(ms.count());
}

SHORT GetKeyState(int vk) { return state().down.count(vk) ? static_cast<SHORT>(0x8000) : 0; }
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL MessageBeep(UINT) {
  ++state().beeps;
  return TRUE;
}

namespace platform::clock {

void SetTickSource(std::function<DWORD()> source) { state().tick = std::move(source); }
void SetKeyDown(int vk, bool down) {
  if (down) state().down.insert(vk);
  else state().down.erase(vk);
}
void ReleaseAllKeys() { state().down.clear(); }
int BeepCount() { return state().beeps; }
void ResetForTests() {
  state().tick = nullptr;
  state().down.clear();
  state().beeps = 0;
}

}  // namespace platform::clock
