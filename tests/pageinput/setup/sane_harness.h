// Scanning tests with SANE's "test" device: the device set up in a configuration folder of the test's own, and
// each scan run in a child process (the test backend can hang inside the C library when it stops its reader
// thread), stopped and tried again when it does not finish in time. Include it in one source of a test program:
// it also tells the leak checker to leave the backend's own buffers alone.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/imaging/scanner.h"
#include "tests/support/test_env.h"

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libsane-test.so\n";
}

namespace kelvo::testing {

inline std::string TestBackendPath() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane"}) {
    std::string path = std::string(dir) + "/libsane-test.so.1";
    if (std::ifstream(path)) return path;
  }
  return "";
}

// The test backend can hang inside the C library when it stops its reader thread; each scan runs in a child
// process that is stopped and tried again when it does not finish in time.
inline void InChild(const std::function<void()>& body) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body();
      std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    for (int waited = 0; waited < 600; ++waited) {  // 60 s
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "checks failed in the scanning process";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ADD_FAILURE() << "the scan hung three times";
}

// Points SANE at the test device; false (and nothing changed) when its backend is not installed.
class SaneTestDevice {
 public:
  bool Install() {
    std::string backend = TestBackendPath();
    if (backend.empty()) return false;
    static void* kept = dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    platform::imaging::ResetScanSettings();
    std::ofstream(m_config.File("dll.conf")) << "test\n";
    setenv("SANE_CONFIG_DIR", m_config.Path().c_str(), 1);
    platform::imaging::SetScanDevice("test:0");
    m_installed = true;
    return true;
  }
  ~SaneTestDevice() {
    if (!m_installed) return;
    platform::imaging::SetScanDevice("");
    unsetenv("SANE_CONFIG_DIR");
  }

 private:
  TempDir m_config;
  bool m_installed = false;
};

}  // namespace kelvo::testing
