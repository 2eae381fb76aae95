#include <gtest/gtest.h>

#include "platform/mididev/midi_devices.h"

namespace platform::mididev {
namespace {

TEST(MidiDevices, NoSequencerMeansEmptyLists) {
  // A sequencer name that names none: the same answer as a machine without sound hardware.
  MidiDeviceLists lists = ListMidiDevices("kelvo-no-such-sequencer");
  EXPECT_TRUE(lists.inputs.empty());
  EXPECT_TRUE(lists.outputs.empty());
  lists = ListMidiDevices(nullptr);
  EXPECT_TRUE(lists.inputs.empty());
  EXPECT_TRUE(lists.outputs.empty());
}

}  // namespace
}  // namespace platform::mididev
