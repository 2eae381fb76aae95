#include <gtest/gtest.h>

#include "midi/engine/keyboard.h"

namespace midi {
namespace {

TEST(DeviceTables, NoSequencerEmptiesTheTables) {
  g_nInputDevices = 2;
  g_nOutputDevices = 3;
  g_aOutputDevices[0].caps.SetName("left over");
  EXPECT_EQ(LoadDeviceTables("kelvo-no-such-sequencer"), 0);
  EXPECT_EQ(g_nInputDevices, 0);
  EXPECT_EQ(g_nOutputDevices, 0);
  EXPECT_EQ(g_aOutputDevices[0].caps.Name(), "");
  ResetDeviceTables();
}

}  // namespace
}  // namespace midi
