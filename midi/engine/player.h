// The player entry table: everything the engine wants heard goes to an outside MIDI player through 29 entries.
// The library fills them with do-nothing entries at start-up; only entries 5 (start note), 6 (stop note) and
// 7 (command word) are called.
#pragma once

#include "platform/types.h"

namespace midi {

constexpr int kPlayerEntries = 29;
// Every entry takes up to four 32-bit arguments; what it returns depends on the entry (see the defaults).
using PlayerEntry = LONG (*)(LONG a, LONG b, LONG c, LONG d);
extern PlayerEntry g_apfnPlayerCallbacks[kPlayerEntries];

// The kind of each default: 0 returns the integer 0, 1 returns nothing, 2 returns a 16-bit 0.
int PlayerDefaultKind(int entry);
int InitPlayerCallbacks();
// Installs a table (tests, or an outside player); null entries keep the defaults.
void SetPlayerCallbacks(const PlayerEntry (&table)[kPlayerEntries]);

// Sends one command word through entry 7.
void SendPlayerWord(DWORD word);
LONG StartNote(int channel, int key, int velocity);
LONG StopNote(int channel, int key);

// Words of the command set.
constexpr DWORD ProgramWord(int port, int channel, int program) {
  return (static_cast<DWORD>(port & 0x7F) << 24) | (static_cast<DWORD>(program & 0x7F) << 8) | 0xC0u |
         static_cast<DWORD>(channel & 15);
}
constexpr DWORD ControllerWord(int port, int channel, int number, int value) {
  return (static_cast<DWORD>(port & 0x7F) << 24) | (static_cast<DWORD>(value & 0x7F) << 16) |
         (static_cast<DWORD>(number & 0x7F) << 8) | 0xB0u | static_cast<DWORD>(channel & 15);
}
// Engine command k for a port/channel code (0xFFF all) and a byte value.
constexpr DWORD CommandWord(int k, int code, int value) {
  return (static_cast<DWORD>(k & 0xFF) << 24) | (static_cast<DWORD>(code & 0xFFF) << 12) | static_cast<DWORD>(value & 0xFF);
}
constexpr DWORD TimeBaseWord(int k, int timeBase, bool smpte) {
  return (static_cast<DWORD>(k & 0xFF) << 24) | (static_cast<DWORD>(timeBase & 0xFFFF) << 8) | (smpte ? 1u : 0u);
}
constexpr DWORD kResetWord = 0x86000000;

}  // namespace midi
