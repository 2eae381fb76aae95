// Tick counts, key states and the beep, each replaceable in tests.
#pragma once

#include <functional>

#include "platform/types.h"

constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;

// Milliseconds since the process started (wraps like a 32-bit count).
DWORD GetTickCount();
// High bit set (negative) while the key is down.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL MessageBeep(UINT type);

namespace platform::clock {

// Replaces the tick source; an empty function restores the real clock.
void SetTickSource(std::function<DWORD()> source);
// Injected key state: the keys a test or the host holds down.
void SetKeyDown(int vk, bool down);
void ReleaseAllKeys();
// Number of beeps since the last reset.
int BeepCount();
void ResetForTests();

}  // namespace platform::clock
