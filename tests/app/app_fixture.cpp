#include "tests/app/app_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/clock/clock.h"
#include "platform/framework/wnd.h"
#include "platform/settings/settings_store.h"

namespace kelvo::testing {

std::string SettingsFilePath() {
  const char* dir = std::getenv("KELVO_CONFIG_DIR");
  return std::string(dir ? dir : "/tmp") + "/settings.ini";
}

void ClearSettingsStore() {
  platform::settings::ResetForTests();
  std::remove(SettingsFilePath().c_str());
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
