/*
 * Checks how the global MIDI device tables are filled, once with no sequencer to ask and once from
 * a made-up list longer than the tables. Output slot 0 belongs to the mapper and system outputs
 * follow it, while inputs start at slot 0.
 */
#include <gtest/gtest.h>

#include "midi/engine/keyboard.h"
#include "platform/mididev/midi_devices.h"

namespace midi {
namespace {

TEST(DeviceTables, NoSequencerLeavesTheMapperAlone) {
  // Stale counts and a stale name are planted so that the load is seen to clear them.
  g_nInputDevices = 2;
  g_nOutputDevices = 3;
  g_aOutputDevices[1].caps.SetName("left over");
  EXPECT_EQ(LoadDeviceTables("kelvo-no-such-sequencer"), 1);
  EXPECT_EQ(g_nInputDevices, 0);
  EXPECT_EQ(g_nOutputDevices, 1);
  EXPECT_EQ(g_aOutputDevices[0].caps.Name(), "MIDI Mapper");
  EXPECT_EQ(g_aOutputDevices[0].caps.Get16(MidiOutCaps::kTechnology), 5);
  EXPECT_EQ(g_aOutputDevices[1].caps.Name(), "");
  // The tables are global, so each test empties them for the next one.
  ResetDeviceTables();
}

TEST(DeviceTables, SystemPortsFollowTheMapper) {
  platform::mididev::MidiDeviceLists lists;
  for (int i = 0; i < 40; ++i) {
    lists.outputs.push_back({"Synth " + std::to_string(i) + ": port", 128 + i, 0, i == 0, i == 0 ? 64 : 0, 16});
    lists.inputs.push_back({"Keys " + std::to_string(i) + ": in", 20 + i, 0, false, 0, 16});
  }
  // 31 system outputs fit after the mapper, 32 inputs; what the devices were given stays.
  g_aOutputDevices[1].setting1 = 7;
  EXPECT_EQ(FillDeviceTables(lists), 32);
  EXPECT_EQ(g_aOutputDevices[1].setting1, 7);
  EXPECT_EQ(g_nOutputDevices, 32);
  EXPECT_EQ(g_nInputDevices, 32);
  EXPECT_EQ(g_aOutputDevices[0].caps.Name(), "MIDI Mapper");
  EXPECT_EQ(g_aOutputDevices[1].caps.Name(), "Synth 0: port");
  EXPECT_EQ(g_aOutputDevices[1].caps.Get16(MidiOutCaps::kVoices), 64);
  // The mapper shifts the outputs by one: slot 31 holds number 30, but input slot 31 holds number
  // 31.
  EXPECT_EQ(g_aOutputDevices[31].caps.Name(), "Synth 30: port");
  EXPECT_EQ(g_aInputDevices[31].Name(), "Keys 31: in");
  ResetDeviceTables();
}

}  // namespace
}  // namespace midi
