// The keyboard of 96 keys (pitches 12 to 107) with their names, and the tables of the system's MIDI devices with
// the conversions between a port (position among the enabled devices) and a device index.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::mididev {
struct MidiDeviceLists;
}

namespace midi {

class CMidiKey {
 public:
  CMidiKey() { SetPitch(60); }
  explicit CMidiKey(int pitch) { SetPitch(pitch); }
  void SetPitch(int p);
  std::string GetName(int nameSet) const;

  BYTE m_nPitch = 60;
  LONG m_nKeyPos = 0;
  int m_bBlack = 0;
  int m_nSemitone = 0;
  BYTE m_nOctave = 0;
};

constexpr int kKeyUnitsPerSemitone = 128;
constexpr LONG kLowestKeyPos = -48 * kKeyUnitsPerSemitone;
constexpr LONG kHighestKeyPos = 48 * kKeyUnitsPerSemitone;

class CKeyBoard {
 public:
  static constexpr int kKeys = 96;
  static constexpr int kFirstPitch = 12;
  CKeyBoard();
  const CMidiKey& Key(int i) const { return m_keys[static_cast<std::size_t>(i)]; }
  // The key of a pitch, or null outside 12..107.
  const CMidiKey* KeyOfPitch(int pitch) const;

 private:
  std::array<CMidiKey, kKeys> m_keys;
};

// The system's MIDI input capabilities record (44 bytes): manufacturer, product, driver version, name, support.
struct MidiInCaps {
  static constexpr int kMid = 0, kPid = 2, kDriverVersion = 4, kName = 8, kNameChars = 32, kSupport = 40;
  static constexpr int kSize = 44;
  std::array<BYTE, kSize> bytes{};
  std::string Name() const;
  void SetName(const char* name);
};
// The output capabilities record (52 bytes): as input, then technology, voices, notes, channel mask, support.
struct MidiOutCaps {
  static constexpr int kMid = 0, kPid = 2, kDriverVersion = 4, kName = 8, kNameChars = 32, kTechnology = 40,
                       kVoices = 42, kNotes = 44, kChannelMask = 46, kSupport = 48;
  static constexpr int kSize = 52;
  std::array<BYTE, kSize> bytes{};
  std::string Name() const;
  void SetName(const char* name);
  WORD Get16(int off) const { return static_cast<WORD>(bytes[off] | (bytes[off + 1] << 8)); }
  void Set16(int off, WORD v) {
    bytes[off] = LOBYTE(v);
    bytes[off + 1] = HIBYTE(v);
  }
  DWORD Get32(int off) const;
  void Set32(int off, DWORD v);
};
static_assert(MidiInCaps::kSize == 44);
static_assert(MidiOutCaps::kSize == 52);

struct MidiOutputDevice {
  MidiOutCaps caps;
  BYTE setting1 = 80, setting2 = 80;
  // The device's setting block: two 32-bit values and a 16-bit value.
  LONG blockA = 0, blockB = 7;
  WORD blockC = 512;
};

constexpr int kMaxMidiDevices = 32;
extern std::array<MidiInCaps, kMaxMidiDevices> g_aInputDevices;
extern std::array<MidiOutputDevice, kMaxMidiDevices> g_aOutputDevices;
extern BYTE g_bInputDevMask, g_bOutputDevMask;
extern int g_nInputDevices, g_nOutputDevices;
void ResetDeviceTables();
// Fills the device tables with the system's MIDI devices from the named sequencer: the inputs (at most 32), and
// after the built-in "MIDI Mapper" of output record 0 the outputs (at most 31). Answers the number of output
// records. No sequencer leaves the inputs empty and the mapper alone.
int LoadDeviceTables(const char* sequencer = "default");
int FillDeviceTables(const platform::mididev::MidiDeviceLists& lists);

int MidiPortToDevice(int port, bool input);
int MidiDeviceToPort(int device, bool input);

}  // namespace midi
