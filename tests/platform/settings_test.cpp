/*
 * Writes settings through the profile calls and checks what reaches the file and what comes back
 * from it. Values are addressed by section and name, and ResetForTests stands for a restart, after
 * which SetRegistryKey must be called again before reading. Outside a batch a change is written at
 * once; inside one the write waits for the outermost batch to end. WriteCount shows how often the
 * file was written, and FailNthWrite makes a write fail. The fixture points the store at a
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files/file.h"
#include "platform/settings/settings_store.h"
#include "tests/support/test_env.h"

namespace {

using platform::settings::CSettingsStore;
using platform::settings::Value;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KELVO_CONFIG_DIR", m_dir.Path().c_str(), 1); }
  void TearDown() override {
    platform::settings::ResetForTests();
    // Drops a write failure that was armed but not used, so it cannot strike in the next test.
    platform::files::ResetFaultsForTests();
  }
  kelvo::testing::TempDir m_dir;
};

TEST_F(SettingsTest, ValuesSurviveARestart) {
  // Holds what the file format itself uses, such as line breaks, a backslash, an equals sign and
  // brackets, plus a control character and a byte above 127. Written unescaped, it would break the
  // line apart.
  std::string odd = "line1\nline2\\ = [x] \x01\xe9";
  std::vector<BYTE> bin = {0, 1, 2, 0xff, 0x80, 0, 7};  // odd length, with zeros
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  EXPECT_TRUE(WriteProfileString("Settings", "AutoSaveFile", odd.c_str()));
  EXPECT_TRUE(WriteProfileInt("Settings", "INIVersion", 87));
  EXPECT_TRUE(WriteProfileInt("Settings", "Negative", -5));
  EXPECT_TRUE(WriteProfileBinary("Settings\\Blocks", "14", bin.data(), static_cast<UINT>(bin.size())));
  EXPECT_TRUE(WriteProfileBinary("Settings", "Empty", nullptr, 0));

  // A restart: the store is dropped and read back from the file.
  platform::settings::ResetForTests();
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  EXPECT_EQ(GetProfileString("Settings", "AutoSaveFile", "none"), odd.c_str());
  EXPECT_EQ(GetProfileInt("Settings", "INIVersion", 0), 87u);
  // The reader returns an unsigned number, so -5 arrives as 4294967291 and the cast turns it back.
  EXPECT_EQ(static_cast<int>(GetProfileInt("Settings", "Negative", 0)), -5);
  std::vector<BYTE> back;
  EXPECT_TRUE(GetProfileBinary("Settings\\Blocks", "14", back));
  EXPECT_EQ(back, bin);
  // An empty value differs from a missing one: the call succeeds, and it must also clear the seven
  // bytes left in the vector by the read above.
  EXPECT_TRUE(GetProfileBinary("Settings", "Empty", back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(GetProfileString("Settings", "Missing", "dflt"), "dflt");
  EXPECT_EQ(GetProfileInt("Other", "Missing", 3), 3u);
}

TEST_F(SettingsTest, AFullSaveInABatchWritesTheFileOnce) {
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  CSettingsStore* store = platform::settings::AppStore();
  ASSERT_NE(store, nullptr);
  const std::size_t before = store->WriteCount();
  {
    platform::settings::CSettingsBatch outer;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(WriteProfileInt("Settings", ("V" + std::to_string(i)).c_str(), i));
    {
      platform::settings::CSettingsBatch inner;  // nested: still nothing written
      EXPECT_TRUE(WriteProfileString("Settings", "Name", "x"));
    }
    // Deleting a section that does not exist still counts as success.
    EXPECT_TRUE(DeleteProfileTree("Gone"));
    // The inner batch has ended by now, but the outer one still holds the write back.
    EXPECT_EQ(store->WriteCount(), before);
  }
  // Twenty numbers, one string and a deletion end in a single write.
  EXPECT_EQ(store->WriteCount(), before + 1);
  // What the batch wrote is in the file.
  platform::settings::ResetForTests();
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  EXPECT_EQ(GetProfileInt("Settings", "V19", 0), 19u);
  EXPECT_EQ(GetProfileString("Settings", "Name", ""), "x");
  // A batch that changes nothing writes nothing; outside a batch every change writes.
  store = platform::settings::AppStore();
  // The count belongs to the store fetched again after the reset; the pointer taken at the start
  // must not be used any more.
  const std::size_t now = store->WriteCount();
  { platform::settings::CSettingsBatch idle; }
  EXPECT_EQ(store->WriteCount(), now);
  WriteProfileInt("Settings", "V0", 5);
  WriteProfileInt("Settings", "V1", 6);
  // Both calls change a stored value, V0 from 0 to 5 and V1 from 1 to 6, and each causes its own
  // write.
  EXPECT_EQ(store->WriteCount(), now + 2);
}

TEST_F(SettingsTest, AFailedWriteLeavesThePreviousFileReadable) {
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  ASSERT_TRUE(WriteProfileInt("Settings", "Count", 1));
  std::string before = kelvo::testing::ReadFileBytes(platform::settings::AppSettingsPath());
  platform::files::FailNthWrite(1);
  EXPECT_FALSE(WriteProfileInt("Settings", "Count", 2));
  EXPECT_EQ(kelvo::testing::ReadFileBytes(platform::settings::AppSettingsPath()), before);
  // A separate store reads the file itself, so the check does not depend on what the application's
  // store holds in memory.
  CSettingsStore reread(platform::settings::AppSettingsPath());
  ASSERT_TRUE(reread.Load());
  EXPECT_EQ(reread.Get("Settings", "Count")->number, 1u);
  // A batch whose one write fails says so when it ends, and the file is still the previous one.
  platform::settings::CSettingsBatch batch;
  // Inside the batch the call succeeds because nothing is written yet; the failure armed next can
  // show only at Commit.
  EXPECT_TRUE(WriteProfileInt("Settings", "Count", 3));
  platform::files::FailNthWrite(1);
  EXPECT_FALSE(batch.Commit());
  EXPECT_EQ(kelvo::testing::ReadFileBytes(platform::settings::AppSettingsPath()), before);
  EXPECT_TRUE(batch.Commit());  // already ended
}

TEST_F(SettingsTest, TreeDeletionRemovesTheSectionAndEverythingBelowIt) {
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  WriteProfileInt("Settings", "a", 1);
  // A backslash in the section name marks a level below, which is what tree deletion follows.
  WriteProfileInt("Settings\\Bars", "b", 2);
  WriteProfileInt("SettingsOther", "c", 3);
  EXPECT_TRUE(DeleteProfileTree("Settings"));
  EXPECT_EQ(GetProfileInt("Settings", "a", 0), 0u);
  EXPECT_EQ(GetProfileInt("Settings\\Bars", "b", 0), 0u);
  EXPECT_EQ(GetProfileInt("SettingsOther", "c", 0), 3u) << "a sibling with the same prefix stays";
}

TEST_F(SettingsTest, MalformedLinesAreReportedAndSkipped) {
  std::vector<std::string> problems;
  auto parsed = CSettingsStore::Parse("[S]\nok=i:4\nbad=i:x\nnoval\n=q:1\nbin=b:abc\n[broken\nlost=i:1\n[T]\nt=s:v\n",
                                      &problems);
  // Of section S only ok survives. The entry lost comes after a broken header and must not fall
  // into S.
  EXPECT_EQ(parsed["S"].size(), 1u);
  EXPECT_EQ(parsed["S"]["ok"].number, 4u);
  EXPECT_EQ(parsed["T"]["t"].text, "v");
  // The six are bad, noval, the line without a name, bin, the broken header, and lost, which has
  // no valid section to belong to.
  EXPECT_EQ(problems.size(), 6u);
}

TEST_F(SettingsTest, MachineValueComesFromTheReadOnlyFileOrTheDefault) {
  ::setenv("KELVO_MACHINE_CONFIG_DIR", m_dir.Path().c_str(), 1);
  // No machine.ini exists yet, so the default comes back.
  EXPECT_EQ(platform::settings::GetMachineValue("Software\\Velmora\\Orvantine", "Installation", "0"), "0");
  // The section name is escaped in the file: each backslash of the real name stands there twice.
  kelvo::testing::WriteFileBytes(m_dir.File("machine.ini"), "[Software\\\\Velmora\\\\Orvantine]\nInstallation=i:1\n");
  // The number is returned as text, and the file is found although the previous call ran without
  // it.
  EXPECT_EQ(platform::settings::GetMachineValue("Software\\Velmora\\Orvantine", "Installation", "0"), "1");
  ::unsetenv("KELVO_MACHINE_CONFIG_DIR");
}

}  // namespace
