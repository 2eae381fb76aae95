/*
 * Asks the ALSA sequencer for its clients and their ports and sorts the ports into inputs and
 * outputs. The walk is nested, clients outside and ports inside, and a port that offers both
 * directions lands in both lists. The library's error handler is replaced for the length of the
 * call and reset on both ways out.
 */
#include "platform/mididev/midi_devices.h"

#include <alsa/asoundlib.h>

namespace platform::mididev {

namespace {
// The sequencer writes to stderr when it cannot be opened; the missing sequencer is the usual case here.
void Quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

MidiDeviceLists ListMidiDevices(const char* sequencer) {
  MidiDeviceLists lists;
  snd_lib_error_set_handler(Quiet);
  snd_seq_t* seq = nullptr;
  if (!sequencer || snd_seq_open(&seq, sequencer, SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0 || !seq) {
    snd_lib_error_set_handler(nullptr);
    // The configuration the library read to look for the sequencer stays cached otherwise.
    snd_config_update_free_global();
    return lists;
  }
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  // alloca memory lasts until the function returns, so both records are allocated once, outside
  // the loops, and reused.
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // -1 starts the search before the first client, and each query moves the record on to the next;
  // ports work the same way.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      const unsigned type = snd_seq_port_info_get_type(port);
      if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      MidiDeviceInfo d;
      const char* cn = snd_seq_client_info_get_name(client);
      const char* pn = snd_seq_port_info_get_name(port);
      d.name = std::string(cn ? cn : "") + ": " + (pn ? pn : "");
      d.client = id;
      d.port = snd_seq_port_info_get_port(port);
      d.synthesizer = (type & (SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_SYNTHESIZER)) != 0;
      d.voices = snd_seq_port_info_get_synth_voices(port);
      // A port that states no channel count gets the 16 channels of MIDI.
      d.channels = snd_seq_port_info_get_midi_channels(port) > 0 ? snd_seq_port_info_get_midi_channels(port) : 16;
      const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
      const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
      // Both bits are needed: the port must be readable and also accept subscriptions for reading.
      if ((caps & readable) == readable) lists.inputs.push_back(d);
      if ((caps & writable) == writable) lists.outputs.push_back(d);
    }
  }
  snd_seq_close(seq);
  snd_lib_error_set_handler(nullptr);
  snd_config_update_free_global();
  return lists;
}

}  // namespace platform::mididev
