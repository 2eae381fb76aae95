/*
 * Derives the name, colour and position of each key from its pitch, and keeps global tables of
 * MIDI input and output devices. FillDeviceTables rewrites the capability records from a device
 * list, while ResetDeviceTables also restores settings and masks. The two port conversions walk
 * the enabled masks together with the device counts, so their answers change whenever the tables
 * are refilled or a mask changes.
 */
#include "midi/engine/keyboard.h"

#include <cstdio>
#include <cstring>

#include "midi/engine/name_sets.h"
#include "platform/byte_order.h"
#include "platform/mididev/midi_devices.h"

namespace midi {

std::array<MidiInCaps, kMaxMidiDevices> g_aInputDevices;
std::array<MidiOutputDevice, kMaxMidiDevices> g_aOutputDevices;
// Bit d enables device d, so the starting value 1 enables device 0 alone. Eight bits mean that
// devices above 7 can never be enabled.
BYTE g_bInputDevMask = 1, g_bOutputDevMask = 1;
int g_nInputDevices = 0, g_nOutputDevices = 0;

void ResetDeviceTables() {
  g_aInputDevices = {};
  g_aOutputDevices = {};
  g_bInputDevMask = g_bOutputDevMask = 1;
  g_nInputDevices = g_nOutputDevices = 0;
}

int LoadDeviceTables(const char* sequencer) { return FillDeviceTables(platform::mididev::ListMidiDevices(sequencer)); }

int FillDeviceTables(const platform::mididev::MidiDeviceLists& lists) {
  // The capabilities are read again; the settings given to the devices stay, and so do the enabled masks.
  for (auto& in : g_aInputDevices) in = MidiInCaps{};
  for (auto& out : g_aOutputDevices) out.caps = MidiOutCaps{};
  g_nInputDevices = g_nOutputDevices = 0;
  // Output record 0 is the built-in "MIDI Mapper"; the system's outputs follow it from record 1 on.
  MidiOutCaps& mapper = g_aOutputDevices[0].caps;
  mapper.SetName("MIDI Mapper");
  mapper.Set16(MidiOutCaps::kTechnology, 5);
  mapper.Set16(MidiOutCaps::kVoices, 16);
  mapper.Set16(MidiOutCaps::kNotes, 1);
  mapper.Set16(MidiOutCaps::kChannelMask, 0xFFFF);
  mapper.Set32(MidiOutCaps::kSupport, 2);
  g_nOutputDevices = 1;
  for (const auto& d : lists.inputs) {
    if (g_nInputDevices >= kMaxMidiDevices) break;
    g_aInputDevices[static_cast<std::size_t>(g_nInputDevices++)].SetName(d.name.c_str());
  }
  constexpr WORD kTechMidiPort = 1, kTechSynth = 2;
  for (const auto& d : lists.outputs) {
    if (g_nOutputDevices >= kMaxMidiDevices) break;
    MidiOutCaps& caps = g_aOutputDevices[static_cast<std::size_t>(g_nOutputDevices++)].caps;
    caps.SetName(d.name.c_str());
    caps.Set16(MidiOutCaps::kTechnology, d.synthesizer ? kTechSynth : kTechMidiPort);
    caps.Set16(MidiOutCaps::kVoices, static_cast<WORD>(d.voices));
    caps.Set16(MidiOutCaps::kNotes, static_cast<WORD>(d.voices));
    // One bit per channel: 4 channels give 0x000F. From 16 on the full mask is used directly,
    // which also keeps the shift within range.
    caps.Set16(MidiOutCaps::kChannelMask, d.channels >= 16 ? 0xFFFF : static_cast<WORD>((1u << d.channels) - 1));
  }
  return g_nOutputDevices;
}

// The other fields follow from the pitch after it is cut to a byte. Pitch 61 gives semitone 1,
// octave 5, a black key and position 128, as positions count from pitch 60.
void CMidiKey::SetPitch(int p) {
  m_nPitch = static_cast<BYTE>(p);
  m_nSemitone = m_nPitch % 12;
  m_nOctave = static_cast<BYTE>(m_nPitch / 12);
  static const int black[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
  m_bBlack = black[m_nSemitone];
  m_nKeyPos = (static_cast<LONG>(m_nPitch) - 60) * kKeyUnitsPerSemitone;
}

// Set 11 names any pitch as a drum. Other known sets use drum names within their drum range, then
// a plain number if textMode is 0. What remains, including an unknown set, gets letter and octave:
// 60 becomes "C-5".
std::string CMidiKey::GetName(int s) const {
  if (s == 11) return DrumName(m_nPitch, 11);
  if (s >= 0 && s < kNameSets) {
    const InstrNameSet& set = g_aInstrNameSets[s];
    if (set.drumCount && m_nPitch >= set.drumFirst && m_nPitch < set.drumFirst + set.drumCount)
      return DrumName(m_nPitch, s);
    char buf[32];
    if (set.textMode == 0) {
      std::snprintf(buf, sizeof buf, "%3u", static_cast<unsigned>(m_nPitch));
      return buf;
    }
  }
  static const char* letters[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s-%d", letters[m_nSemitone], static_cast<int>(m_nOctave));
  return buf;
}

CKeyBoard::CKeyBoard() {
  for (int i = 0; i < kKeys; ++i) m_keys[static_cast<std::size_t>(i)].SetPitch(kFirstPitch + i);
}

const CMidiKey* CKeyBoard::KeyOfPitch(int pitch) const {
  if (pitch < kFirstPitch || pitch >= kFirstPitch + kKeys) return nullptr;
  return &m_keys[static_cast<std::size_t>(pitch - kFirstPitch)];
}

namespace {
// The field may be filled to its last byte without a terminator, so the scan stops at 32.
std::string NameOf(const BYTE* p) {
  std::size_t n = 0;
  while (n < 32 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
void SetNameOf(BYTE* p, const char* name) {
  // Clearing first and copying at most 31 bytes keeps the last byte zero; a null name leaves the
  // field blank.
  std::memset(p, 0, 32);
  if (name) std::strncpy(reinterpret_cast<char*>(p), name, 31);
}
}  // namespace

std::string MidiInCaps::Name() const { return NameOf(bytes.data() + kName); }
void MidiInCaps::SetName(const char* name) { SetNameOf(bytes.data() + kName, name); }
std::string MidiOutCaps::Name() const { return NameOf(bytes.data() + kName); }
void MidiOutCaps::SetName(const char* name) { SetNameOf(bytes.data() + kName, name); }
DWORD MidiOutCaps::Get32(int off) const {
  return platform::bytes::LoadLE32(bytes.data() + off);
}
void MidiOutCaps::Set32(int off, DWORD v) {
  // Lowest byte first, the order Get32 reads back.
  for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<BYTE>(v >> (8 * i));
}

// Finds the enabled device number n, counting from 0. With mask 0b101 and three devices, port 1 is
// device 2. A port beyond the enabled ones gets the last enabled device, and 0 is answered if none
// is enabled.
int MidiPortToDevice(int n, bool input) {
  BYTE mask = input ? g_bInputDevMask : g_bOutputDevMask;
  int count = input ? g_nInputDevices : g_nOutputDevices;
  if (mask == 0) return 0;
  int counter = -1, last = 0;
  DWORD bits = mask;
  for (int d = 0; bits && d < count; ++d, bits >>= 1) {
    if (!(bits & 1)) continue;
    ++counter;
    last = d;
    if (static_cast<BYTE>(counter) == static_cast<BYTE>(n)) return d;
  }
  return last;
}

// Counts the enabled devices up to d. With mask 0b101 device 2 is port 1, and the disabled device
// 1 gets port 0, that of the enabled one before it. Past the device count or the highest mask bit
// the answer is 0.
int MidiDeviceToPort(int d, bool input) {
  BYTE mask = input ? g_bInputDevMask : g_bOutputDevMask;
  int count = input ? g_nInputDevices : g_nOutputDevices;
  int counter = 0;
  DWORD bits = mask;
  for (int i = 0; bits && i < count; ++i, bits >>= 1) {
    if (bits & 1) ++counter;
    if (i == d) return counter - 1 < 0 ? 0 : counter - 1;
  }
  return 0;
}

}  // namespace midi
