// Shared set-up of the recognition set-up dialog tests: the fake host installed, a ui agent answering through a
// function, the imaging layer and the desktop reset, and tiffinfo's view of a written file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/files/file.h"
#include "platform/framework/wnd.h"
#include "platform/imaging/imaging.h"
#include "tests/pageinput/recog_host_fake.h"
#include "tests/support/test_env.h"

namespace kelvo::testing {

// Answers every question through a function and records them.
class FunctionUiAgent : public platform::ui::UiAgent {
 public:
  explicit FunctionUiAgent(std::function<platform::ui::Answer(const platform::ui::Question&)> answer)
      : m_answer(std::move(answer)), m_previous(platform::ui::SetUiAgent(this)) {}
  ~FunctionUiAgent() override { platform::ui::SetUiAgent(m_previous); }
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    asked.push_back(q);
    return m_answer(q);
  }
  std::vector<platform::ui::Question> asked;

 private:
  std::function<platform::ui::Answer(const platform::ui::Question&)> m_answer;
  platform::ui::UiAgent* m_previous;
};

inline platform::ui::Answer Reply(int result, std::vector<std::string> values = {},
                                  std::map<std::string, std::string> fields = {}) {
  platform::ui::Answer a;
  a.result = result;
  a.values = std::move(values);
  a.fields = std::move(fields);
  return a;
}

class RecogDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::imaging::ResetForTests();
    platform::framework::ResetDesktopForTests();
    SetPageRecogHost(&host);
  }
  void TearDown() override {
    SetPageRecogHost(nullptr);
    platform::files::ResetFaultsForTests();
    platform::framework::ResetDesktopForTests();
    EXPECT_EQ(platform::imaging::LiveImageCount(), 0u) << "page images left alive";
    platform::imaging::ResetForTests();
  }
  // Copies a fixture into the test's folder.
  std::string Copy(const std::string& fixture, const std::string& name) {
    std::string path = dir.File(name);
    WriteFileBytes(path, ReadFileBytes(fixture));
    return path;
  }

  FakeRecogHost host;
  TempDir dir;
};

// tiffinfo's directory count of a file (-1 when it cannot read it) and whether every page is CCITT G4.
struct TiffInfo {
  int pages = -1;
  bool allG4 = false;
};
inline TiffInfo RunTiffInfo(const std::string& path) {
  TiffInfo info;
  std::string command = "tiffinfo '" + path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return info;
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  if (pclose(p) != 0) return info;
  int pages = 0, g4 = 0;
  for (std::size_t at = 0; (at = out.find("TIFF Directory at offset", at)) != std::string::npos; ++at) ++pages;
  for (std::size_t at = 0; (at = out.find("CCITT Group 4", at)) != std::string::npos; ++at) ++g4;
  info.pages = pages;
  info.allG4 = pages > 0 && g4 == pages;
  return info;
}

}  // namespace kelvo::testing
