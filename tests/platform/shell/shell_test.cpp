// Opening documents and addresses: xdg-open gets the target as one argument and no shell sees it; without a
// display nothing starts and the answer is "not available".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace shell = platform::shell;

namespace {

// Both tests change environment variables, which belong to the whole process, so the fixture
// remembers them and puts them back.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only variables that are set are remembered. PATH is saved but not cleared, since a test may
    // replace it.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PATH"})
      if (const char* v = std::getenv(name)) m_saved.emplace_back(name, v);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    // The launcher set by a test refers to that test's local variables and must be gone once they
    // are.
    shell::SetLauncher({});
    // Clearing first means a variable that was unset before the test is unset again; the saved
    // ones are then restored.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(ShellTest, TheHandlerGetsTheTargetAsOneArgumentOnlyWithADisplay) {
  std::vector<std::vector<std::string>> calls;
  // Captured by reference, so assigning to it later changes what the launcher answers.
  int status = 0;
  shell::SetLauncher([&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return status;
  });
  // The ampersand and the $(...) would mean something to a shell; here they must arrive unchanged.
  const std::string address = "https://example.org/help?a=1&b=$(reboot)";
  EXPECT_EQ(shell::OpenDocument(address), shell::OpenResult::kNotAvailable);
  EXPECT_TRUE(calls.empty());
  EXPECT_STREQ(shell::DescribeResult(shell::OpenResult::kNotAvailable), "not available");
  setenv("DISPLAY", ":0", 1);
  EXPECT_EQ(shell::OpenDocument(address), shell::OpenResult::kOpened);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", address}));
  // Refused targets never start anything.
  for (const char* bad : {"", "--help", "-x.chm"}) EXPECT_EQ(shell::OpenDocument(bad), shell::OpenResult::kRefused);
  // Still the one call from before. A target starting with a dash would be read by xdg-open as an
  // option.
  EXPECT_EQ(calls.size(), 1u);
  // The handler's answers: failure, missing tool, not startable.
  struct Case {
    int status;
    shell::OpenResult want;
    // What ShellExecute returns for the same status. By Windows convention a value above 32 means
    // success, hence 42.
    std::intptr_t execute;
  } cases[] = {{4, shell::OpenResult::kFailed, 0},
               {3, shell::OpenResult::kNotAvailable, SE_ERR_NOASSOC},
               {-1, shell::OpenResult::kNotAvailable, SE_ERR_NOASSOC},
               {0, shell::OpenResult::kOpened, 42}};
  for (const Case& c : cases) {
    status = c.status;
    EXPECT_EQ(shell::OpenDocument("/tmp/help.chm"), c.want) << c.status;
    EXPECT_EQ(ShellExecute(nullptr, "open", "/tmp/help.chm", nullptr, nullptr, 1), c.execute) << c.status;
  }
  EXPECT_EQ(ShellExecute(nullptr, "print", "/tmp/help.chm", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecute(nullptr, nullptr, "-rf", nullptr, nullptr, 1), SE_ERR_FNF);
}

TEST_F(ShellTest, TheRealSpawnStartsTheProgramWithoutAShell) {
  // A stand-in xdg-open first on PATH writes each argument it gets on a line of its own.
  const std::string dir = ::testing::TempDir() + "/shell_test_bin";
  // The result is ignored because the directory may remain from an earlier run.
  mkdir(dir.c_str(), 0755);
  const std::string log = dir + "/args.txt";
  {
    // The inner scope closes the stream, so the script is complete on disk before it is run.
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log << "'\nexit 0\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  setenv("DISPLAY", ":0", 1);
  // A shell would split this at the spaces and run touch after the semicolon.
  const std::string target = "/tmp/a file; touch " + dir + "/pwned";
  EXPECT_EQ(shell::OpenDocument(target), shell::OpenResult::kOpened);
  std::ifstream in(log);
  std::stringstream got;
  got << in.rdbuf();
  // Several arguments would give several lines; one line equal to the target proves it was passed
  // whole.
  EXPECT_EQ(got.str(), target + "\n");
  struct stat st;
  EXPECT_NE(stat((dir + "/pwned").c_str(), &st), 0);
  // Without any handler program the answer is "not available".
  setenv("PATH", (dir + "/none").c_str(), 1);
  EXPECT_EQ(shell::OpenDocument("/tmp/x.chm"), shell::OpenResult::kNotAvailable);
  // An empty command has nothing to start and gives -1, the status used above for a program that
  // cannot be started.
  EXPECT_EQ(shell::SpawnAndWait({}), -1);
}

}  // namespace
