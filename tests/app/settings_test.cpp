// The settings table over a fresh store: defaults, stored values merged over them, the reset by version and
// keys, the autosave path, save and reload, and window rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/settings.h"
#include "platform/clock/clock.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/framework/wnd.h"
#include "platform/settings/settings_store.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::ClearSettingsStore;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clock::ResetForTests();
    ClearSettingsStore();
    platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  }
  void TearDown() override {
    platform::clock::ResetForTests();
    platform::framework::ResetDesktopForTests();
    ClearSettingsStore();
  }
  static void StoreBlock(UINT id, std::vector<BYTE> bytes) {
    ASSERT_TRUE(WriteProfileBinaryById(id, bytes.data(), static_cast<DWORD>(bytes.size())));
  }
  // A restart of the settings: the store is read again and every block starts from its default.
  static void Reload() {
    platform::settings::ResetForTests();
    platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
    ResetSettingsForTests();
  }
};

TEST_F(SettingsTest, EmptyStoreGivesTheResourceDefaults) {
  ASSERT_EQ(LoadSettings(), 1);
  EXPECT_EQ(GetAppOptions(), 0x000DFDF7u);
  EXPECT_EQ(g_AppSettings[app_settings::kOpenFilterIndex], 1);
  EXPECT_EQ(LoadLE16(g_AppSettings + app_settings::kHostCallCount), 0);
  EXPECT_EQ(GetRecogOptions(), 0x96);
  EXPECT_EQ(GetRecogVoiceLimit(), 2);
  EXPECT_EQ(g_KVXDocSettings[doc_settings::kAccidentalGroupSize], 4);
  EXPECT_EQ(GetDocOptions(), 0x13);
  EXPECT_EQ(LoadLE16(g_KVXDocSettings + doc_settings::kNotationOptions), 0x01FA);
  EXPECT_EQ(LoadLE16(g_KVXDocSettings + doc_settings::kPageWidth), 2550);
  // The resource's display bits are 0x00028070; the active-staff line is cleared at every start.
  EXPECT_EQ(GetViewDisplayBits(), 0x00028030u);
  EXPECT_EQ(LoadLE32(g_KVXViewSettings + view_settings::kColourSlots), 0x00C0FFFFu);
  EXPECT_EQ(g_KVXViewSettings[view_settings::kControllerMode], 0x10);
  EXPECT_EQ(g_abDrumMap[0], 36);  // the resource marks the map unset (0xFF): the default drum set stands in
  EXPECT_EQ(g_abDrumMap[24], 81);
  EXPECT_EQ(static_cast<SHORT>(LoadLE16(g_ScannerSettings + scanner_settings::kBrightness)), -10);
  EXPECT_EQ(LoadLE16(g_ScannerSettings + scanner_settings::kResolution), 350);
  EXPECT_EQ(g_ScannerSettings[scanner_settings::kThreshold], 176);
  EXPECT_EQ(g_strAutoSaveFile, GetTempFolder() + "AutoSave.KVX");
  EXPECT_EQ(g_strLastAutoSavedFile, "%sUNTITLED.KVX");
}

TEST_F(SettingsTest, StoredBlocksMergeOverTheDefaults) {
  // Shorter: the tail keeps its default. Longer: cut to the block. The view bits 0x40 and 0x2000 never survive.
  StoreBlock(IDS_SETTING_APPLICATION, {0x01, 0x00, 0x00, 0x00, 0x03});
  std::vector<BYTE> longDoc(60, 0x05);
  StoreBlock(IDS_SETTING_KVXDOCUMENT, longDoc);
  StoreBlock(IDS_SETTING_KVXVIEW, {0x41, 0x20, 0x00, 0x00});
  StoreBlock(IDS_SETTING_SCANNER, {0x08, 0x00, 0x2c, 0x01, 0x05, 0x00});
  ASSERT_EQ(LoadSettings(), 1);
  EXPECT_EQ(GetAppOptions(), 1u);
  EXPECT_EQ(g_AppSettings[app_settings::kOpenFilterIndex], 3);
  EXPECT_EQ(g_AppSettings[12], 1);  // tail at its default
  EXPECT_EQ(std::vector<BYTE>(g_KVXDocSettings, g_KVXDocSettings + kKVXDocSettingsSize),
            std::vector<BYTE>(kKVXDocSettingsSize, 0x05));
  EXPECT_EQ(GetViewDisplayBits(), 0x00000001u);
  EXPECT_EQ(LoadLE16(g_ScannerSettings + scanner_settings::kResolution), 300);
  // The brightness is set to -10 at every start, whatever was stored.
  EXPECT_EQ(static_cast<SHORT>(LoadLE16(g_ScannerSettings + scanner_settings::kBrightness)), -10);
  EXPECT_EQ(g_ScannerSettings[scanner_settings::kThreshold], 176);
}

TEST_F(SettingsTest, VersionAndKeysDecideTheReset) {
  struct Case {
    int version;
    bool shiftCtrl;
    bool kept;
  } const cases[] = {
      {0, false, true},    // first start after a reset or a new installation
      {87, false, true},   // this version
      {86, false, false},  // an older version throws the settings away
      {87, true, false},   // Shift and Ctrl held at start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ClearSettingsStore();
    platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
    ASSERT_TRUE(WriteProfileIntById(IDS_SETTING_INIVERSION, c.version));
    ASSERT_TRUE(WriteProfileStringById(IDS_SETTING_DIRRECOG, "/kept/folder"));
    platform::clock::SetKeyDown(VK_SHIFT, c.shiftCtrl);
    platform::clock::SetKeyDown(VK_CONTROL, c.shiftCtrl);
    const int beeps = platform::clock::BeepCount();
    EXPECT_EQ(CheckSettingsReset(), c.kept ? 1 : 0);
    EXPECT_EQ(platform::clock::BeepCount() - beeps, c.shiftCtrl ? 1 : 0);
    EXPECT_EQ(GetProfileStringById(IDS_SETTING_DIRRECOG), c.kept ? "/kept/folder" : "");
    platform::clock::ReleaseAllKeys();
  }
}

TEST_F(SettingsTest, AutoSaveFileIsAFormatOfTheTemporaryFolderOnly) {
  struct Case {
    const char* stored;
    CString expected;
  } const cases[] = {
      {"%sBackup.KVX", GetTempFolder() + "Backup.KVX"},
      // Only the leading "%s" is a conversion; the rest is taken as it is, never as a format.
      {"%s%s%n", GetTempFolder() + "%s%n"},
      {"/home/user/backup.kvx", "/home/user/backup.kvx"},
      {"%d.kvx", "%d.kvx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(WriteProfileStringById(IDS_SETTING_AUTOSAVEFILE, c.stored));
    LoadSettings();
    EXPECT_EQ(g_strAutoSaveFile, c.expected);
  }
}

TEST_F(SettingsTest, SaveAndReloadKeepEveryBlockAndAddTheRunningTime) {
  DWORD now = 5000;
  platform::clock::SetTickSource([&] { return now; });
  LoadSettings();
  SetRecogOptions(0x13);
  g_KVXViewSettings[view_settings::kControllerMode] = 0x22;
  StoreLE32(g_AppSettings + app_settings::kRunningTime, 100);
  g_strDirSaveKVX = "/scores";
  const std::vector<BYTE> app(g_AppSettings, g_AppSettings + kAppSettingsSize);
  const std::vector<BYTE> doc(g_KVXDocSettings, g_KVXDocSettings + kKVXDocSettingsSize);
  const std::vector<BYTE> view(g_KVXViewSettings, g_KVXViewSettings + kKVXViewSettingsSize);
  now += 61500;  // 61.5 seconds later
  SaveSettings(5000);
  EXPECT_EQ(GetProfileIntById(IDS_SETTING_INIVERSION), kSettingsVersion);
  Reload();
  LoadSettings();
  std::vector<BYTE> appWant = app;
  StoreLE32(appWant.data() + app_settings::kRunningTime, 161);
  EXPECT_EQ(std::vector<BYTE>(g_AppSettings, g_AppSettings + kAppSettingsSize), appWant);
  EXPECT_EQ(std::vector<BYTE>(g_KVXDocSettings, g_KVXDocSettings + kKVXDocSettingsSize), doc);
  EXPECT_EQ(std::vector<BYTE>(g_KVXViewSettings, g_KVXViewSettings + kKVXViewSettingsSize), view);
  EXPECT_EQ(g_strDirSaveKVX, "/scores");
  EXPECT_EQ(CheckSettingsReset(), 1);
}

TEST_F(SettingsTest, EntriesSplitIntoSectionEntryAndDefault) {
  CString section, entry, def;
  ASSERT_EQ(SplitProfileTriple(IDS_SETTING_INIVERSION, section, entry, def), 1);
  EXPECT_EQ(section, "Settings");
  EXPECT_EQ(entry, "INIVersion");
  EXPECT_EQ(def, "0");
  // A text without line breaks is section and entry at once.
  ASSERT_EQ(SplitProfileTriple(IDS_MACHINE_INSTALLATION, section, entry, def), 1);
  EXPECT_EQ(section, "Installation");
  EXPECT_EQ(entry, "Installation");
  EXPECT_EQ(SplitProfileTriple(65000, section, entry, def), 0);
  EXPECT_EQ(GetProfileIntById(296), 65796);
  BYTE buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(GetProfileBinaryById(IDS_SETTING_VDK, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 9);
}

TEST_F(SettingsTest, RestoredWindowRectanglesStayOnTheWorkArea) {
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "Test", "w", WS_POPUP, CRect(10, 20, 110, 220), nullptr, 0));
  EXPECT_EQ(RestoreWindowRect(IDS_SETTING_WINDOWRECT, &wnd), 0);  // nothing stored
  const CRect screen = GetWorkArea();
  struct Case {
    CRect stored;
    int result;
    CRect after;
  } const cases[] = {
      {CRect(50, 60, 250, 360), 1, CRect(50, 60, 250, 360)},
      // Partly off the screen: cut to the part on it.
      {CRect(screen.right - 100, 10, screen.right + 100, 110), 1, CRect(screen.right - 100, 10, screen.right, 110)},
      // Wholly off the screen: the window stays where it was.
      {CRect(-500, -400, -300, -200), 0, CRect(screen.right - 100, 10, screen.right, 110)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(
        WriteProfileRectById(IDS_SETTING_WINDOWRECT, c.stored.left, c.stored.top, c.stored.right, c.stored.bottom));
    EXPECT_EQ(RestoreWindowRect(IDS_SETTING_WINDOWRECT, &wnd), c.result);
    CRect now;
    wnd.GetWindowRect(&now);
    EXPECT_EQ(now, c.after);
  }
  EXPECT_EQ(SaveWindowRect(IDS_SETTING_WINDOWRECT, &wnd), 1);
  int l, t, r, b;
  ASSERT_EQ(GetProfileRectById(IDS_SETTING_WINDOWRECT, l, t, r, b), 1);
  EXPECT_EQ(CRect(l, t, r, b), cases[1].after);
  wnd.DestroyWindow();
}

}  // namespace
