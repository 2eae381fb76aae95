/*
 * Checks the lookup of instrument, drum and key names, and the translation between MIDI ports and
 * output devices. Name lookups take a number and a set number; custom names read from an ini file
 * answer through sets 5 and 11. Custom names and device tables are global state, so the tests that
 * change them reset them before they end.
 */
#include <gtest/gtest.h>

#include "midi/engine/keyboard.h"
#include "midi/engine/name_sets.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

TEST(NameSets, InstrumentAndDrumNames) {
  // A number without a name gives an empty text or the number counted from 1, depending on the
  // set: drum 34 gives "35" in set 10 but nothing in set 7.
  struct Case {
    bool drum;
    int number, set;
    const char* name;
  } cases[] = {
      {false, 0, 0, "Grand Piano"}, {false, 0, 1, "Acou Piano 1"}, {false, 0, 4, "1"},   {false, 127, 0, "Gun Shot"},
      {false, 127, 1, "Jungle Tune"}, {false, 200, 0, "201"},      {false, 5, 11, ""},   {true, 35, 7, "Acou Bass Drum"},
      {true, 81, 9, "Open Triangle"}, {true, 34, 7, ""},           {true, 34, 10, "35"}, {true, 40, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.drum ? DrumName(c.number, c.set) : InstrName(c.number, c.set), c.name) << c.number << " in " << c.set;
  }
  char buf[64];
  EXPECT_EQ(LoadNameSetName(buf, sizeof buf, 7), 18);
  EXPECT_STREQ(buf, "General Midi Drums");
  EXPECT_EQ(LoadNameSetName(buf, sizeof buf, 12), 0);
}

TEST(NameSets, OutputIsCutToTheBuffer) {
  // Ten bytes hold nine characters and the terminator, which the returned length leaves out; a
  // one-byte buffer has room for the terminator alone.
  char buf[10];
  EXPECT_EQ(InstrNameFromSet(5, buf, sizeof buf, 0), 9);
  EXPECT_STREQ(buf, "Chorused ");
  EXPECT_EQ(DrumNameFromSet(35, buf, 1, 7), 0);
  EXPECT_STREQ(buf, "");
}

TEST(NameSets, CustomNamesFromAnIniFile) {
  kelvo::testing::TempDir dir;
  std::string path = dir.File("names.cif");
  std::string longName(70, 'x');
  // Covers blanks around values, a section name in another case, a line without an equals sign and
  // a value cut from 70 to 63 characters. Key 2 stands under a foreign section and must not count.
  kelvo::testing::WriteFileBytes(path, "; custom\r\n[InstrumentNames]\r\n0=   Warm Strings  \r\n1=" + longName +
                                           "\r\nbroken line\r\n[drumnames]\n36 = Big Kick\n[Other]\n2=nothing\n");
  EXPECT_EQ(LoadCustomInstrNames(path.c_str()), 1);
  EXPECT_EQ(InstrName(0, 5), "Warm Strings");
  EXPECT_EQ(InstrName(1, 5), std::string(63, 'x'));
  EXPECT_EQ(InstrName(2, 5), "");
  EXPECT_EQ(DrumName(36, 11), "Big Kick");
  EXPECT_EQ(InstrNamesFile(), path);
  // Loading a missing file still drops the names loaded before.
  LoadCustomInstrNames(dir.File("missing.cif").c_str());
  EXPECT_EQ(InstrName(0, 5), "");
  ResetCustomNamesForTests();
}

TEST(NameSets, IniValuesAreBounded) {
  std::string huge = "[InstrumentNames]\n0=" + std::string(100000, 'y') + "\n[";
  EXPECT_EQ(ReadIniValue(huge, "InstrumentNames", "0", 63).size(), 63u);
  EXPECT_EQ(ReadIniValue("[a\n0=1\n", "a", "0", 63), "");  // an unclosed section header opens nothing
  EXPECT_EQ(ReadIniValue("", "a", "0", 63), "");
  EXPECT_EQ(ReadIniValue("[A]\n=5\n0=7", "a", "0", 63), "7");
}

TEST(Keyboard, KeysAndTheirNames) {
  CKeyBoard kb;
  EXPECT_EQ(kb.Key(0).m_nPitch, 12);
  EXPECT_EQ(kb.Key(0).m_nKeyPos, kLowestKeyPos);
  EXPECT_EQ(kb.Key(95).m_nPitch, 107);
  EXPECT_EQ(kb.KeyOfPitch(108), nullptr);
  CMidiKey k(61);
  EXPECT_EQ(k.m_bBlack, 1);
  EXPECT_EQ(k.m_nSemitone, 1);
  EXPECT_EQ(k.m_nOctave, 5);
  EXPECT_EQ(CMidiKey(60).GetName(0), "C-5");
  EXPECT_EQ(CMidiKey(61).GetName(0), "C#-5");
  EXPECT_EQ(CMidiKey(35).GetName(7), "Acou Bass Drum");
  EXPECT_EQ(CMidiKey(35).GetName(6), "B-2");
  EXPECT_EQ(CMidiKey(35).GetName(10), " 35");
}

TEST(DeviceTables, PortsAndDevices) {
  ResetDeviceTables();
  g_nOutputDevices = 4;
  // Devices 0 and 2 are enabled, so port 1 is device 2. A port past the last enabled device falls
  // back to that device; a disabled or out-of-range device maps to port 0.
  g_bOutputDevMask = 0b00000101;
  EXPECT_EQ(MidiPortToDevice(0, false), 0);
  EXPECT_EQ(MidiPortToDevice(1, false), 2);
  EXPECT_EQ(MidiPortToDevice(5, false), 2);
  EXPECT_EQ(MidiDeviceToPort(2, false), 1);
  EXPECT_EQ(MidiDeviceToPort(1, false), 0);
  EXPECT_EQ(MidiDeviceToPort(0, false), 0);
  EXPECT_EQ(MidiDeviceToPort(9, false), 0);
  g_bOutputDevMask = 0;
  EXPECT_EQ(MidiPortToDevice(1, false), 0);
  MidiOutCaps caps;
  caps.SetName("MIDI Mapper");
  caps.Set16(MidiOutCaps::kTechnology, 5);
  EXPECT_EQ(caps.Name(), "MIDI Mapper");
  EXPECT_EQ(caps.Get16(MidiOutCaps::kTechnology), 5);
  ResetDeviceTables();
}

}  // namespace
}  // namespace midi
