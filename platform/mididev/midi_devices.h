// The system's MIDI devices, as the ALSA sequencer lists them: ports another program can read from (inputs for
// us) and ports it can write to (outputs). Without a sequencer (no sound hardware, a container, CI) both lists are
// empty; that is not an error.
#pragma once

#include <string>
#include <vector>

namespace platform::mididev {

struct MidiDeviceInfo {
  std::string name;  // "client name: port name"
  int client = 0;
  int port = 0;
  bool synthesizer = false;  // a port of a synthesizer (hardware or software), else a MIDI port
  int voices = 0;            // the synthesizer's voices when it says, else 0
  int channels = 16;
};

struct MidiDeviceLists {
  std::vector<MidiDeviceInfo> inputs;
  std::vector<MidiDeviceInfo> outputs;
};

// Lists the devices of the sequencer of the given name ("default": the system's own). Our own client and the
// system's announce and timer ports are not devices.
MidiDeviceLists ListMidiDevices(const char* sequencer = "default");

}  // namespace platform::mididev
