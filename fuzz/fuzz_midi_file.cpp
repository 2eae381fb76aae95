// Reads arbitrary bytes as a standard MIDI file through the engine's reader; what was read is written again and
// read back, which must succeed.
#include <cstdint>
#include <vector>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_file.h"
#include "platform/ui/ui_agent.h"

namespace {
class SilentAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question&) override {
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  std::vector<BYTE> bytes(data, data + size);
  midi::CMidDoc doc;
  midi::CurrentMidDoc current(&doc);
  doc.m_bAllowOverlap = (size & 1) != 0;
  if (!midi::ReadMidiBytes(bytes, "fuzz.mid")) return 0;
  // Songs a file can claim to be very long are not rendered measure by measure here.
  if (doc.GetSongLength() > (1 << 22)) return 0;
  std::vector<BYTE> out;
  if (!midi::WriteMidiBytes(out, midi::kFormat1Plain)) __builtin_trap();
  midi::CMidDoc again;
  midi::CurrentMidDoc c2(&again);
  if (!midi::ReadMidiBytes(out, "again.mid")) __builtin_trap();
  return 0;
}
