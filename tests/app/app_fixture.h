// The application started as the library starts it, with a fresh settings store and a scripted ui agent, and
// stopped again at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/road_services.h"
#include "tests/support/scripted_ui_agent.h"

namespace kelvo::testing {

// Removes the suite's settings file and every cached setting.
void ClearSettingsStore();
std::string SettingsFilePath();

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Stops and starts the application again (a reload of the library).
  void Restart();

  ScriptedUiAgent m_agent;
};

// A dialog answer: the button pressed, with actions performed first.
platform::ui::Answer Press(int button, std::vector<std::string> actions = {});

}  // namespace kelvo::testing
