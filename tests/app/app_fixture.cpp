/*
 * Starts the application for each test on an empty settings store and stops it afterwards. SetUp
 * clears clock, settings and road steps before InitInstance, whereas Restart drops only the cached
 * settings, so the new start reads the file again. The settings folder is named after the process
 * id.
 */
#include "tests/app/app_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/clock/clock.h"
#include "platform/framework/wnd.h"
#include "platform/settings/settings_store.h"

namespace kelvo::testing {

// CTest runs the cases of a suite in parallel processes: each process keeps its settings in a folder of its own.
std::string SettingsFilePath() {
  // The static makes this run once: it changes the variable it reads, so a second run would append
  // the process id again.
  static const std::string folder = [] {
    const char* base = std::getenv("KELVO_CONFIG_DIR");
    std::string dir = std::string(base ? base : "/tmp") + "/" + std::to_string(getpid());
    setenv("KELVO_CONFIG_DIR", dir.c_str(), 1);
    return dir;
  }();
  return folder + "/settings.ini";
}

void ClearSettingsStore() {
  const std::string path = SettingsFilePath();
  platform::settings::ResetForTests();
  std::remove(path.c_str());
  ResetSettingsForTests();
}

void AppTest::SetUp() {
  platform::clock::ResetForTests();
  ClearSettingsStore();
  ResetCustomColorsForTests();
  SetAppRoadServices(nullptr);
  ASSERT_TRUE(theApp.InitInstance());
}

void AppTest::TearDown() {
  StopApplication();
  SetAppRoadServices(nullptr);
  theApp.m_nAppFlags = 0;
  platform::framework::ResetDesktopForTests();
  platform::clock::ResetForTests();
  const std::string path = SettingsFilePath();
  std::remove(path.c_str());
  // The file goes first, because rmdir removes only an empty folder.
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

void AppTest::Restart() {
  StopApplication();
  platform::settings::ResetForTests();
  ResetSettingsForTests();
  ASSERT_TRUE(theApp.InitInstance());
}

platform::ui::Answer Press(int button, std::vector<std::string> actions) {
  platform::ui::Answer a;
  a.result = button;
  a.values = std::move(actions);
  return a;
}

}  // namespace kelvo::testing
