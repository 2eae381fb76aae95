// Scanning through SANE's "test" device, set up in a configuration folder of the test's own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/files/paths.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "platform/imaging/scanner.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/test_env.h"

using namespace kelvo::testing;

namespace {

std::string TestBackendPath() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane", "/usr/lib/aarch64-linux-gnu/sane", "/usr/lib/sane"}) {
    std::string path = std::string(dir) + "/libsane-test.so.1";
    if (std::ifstream(path)) return path;
  }
  return "";
}

// The test backend stops its reader thread asynchronously when a page ends, and now and then it stops it inside
// the C library (holding the allocator's or the loader's lock), which leaves the process hanging. Each scan
// therefore runs in a child process that is stopped and tried again when it does not finish in time; a failure of
// the checks in it fails the test.
void InChild(const std::function<void()>& body) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      body();
      std::exit(::testing::Test::HasFailure() ? 1 : 0);  // exit, not _exit: the leak checker still runs
    }
    for (int waited = 0; waited < 150; ++waited) {  // 15 s; a scan here takes well under one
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

}  // namespace

// The test backend's reader thread can be stopped by the backend itself before it frees its read buffer (a race
// inside the backend between its pages). Those buffers are the backend's: the leak checker leaves them alone. The
// backend stays loaded (see SetUp) so that its frames can be named here.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libsane-test.so\n";
}

namespace {

class Scanning : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string backend = TestBackendPath();
    if (backend.empty()) GTEST_SKIP() << "SANE test backend (libsane1) is not installed";
    static void* kept = dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE);
    (void)kept;
    platform::imaging::ResetForTests();
    platform::imaging::ResetScanSettings();
    std::ofstream(config.File("dll.conf")) << "test\n";
    setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
    platform::imaging::SetScanDevice("test:0");
  }
  void TearDown() override {
    platform::imaging::SetScanCancelCheck(nullptr);
    platform::imaging::SetScanDevice("");
    platform::imaging::ResetForTests();
    unsetenv("SANE_CONFIG_DIR");
  }
  TempDir config;
};

TEST_F(Scanning, PageArrivesAtTheRequestedSizeAndResolution) {
  InChild([&] {
    for (int bits : {8, 1}) {
      SCOPED_TRACE(bits);
      ASSERT_EQ(ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, 300), 0);
      ASSERT_EQ(ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, 300), 0);
      ASSERT_EQ(ImgScanSetSetting(IMG_SCAN_BITS, bits), 0);
      ASSERT_EQ(ImgScanSetArea(IMG_SCAN_LEFT, 0), 0);
      // The test device sets its area in whole millimetres: 5 inches are 127 of them.
      ASSERT_EQ(ImgScanSetArea(IMG_SCAN_RIGHT, 5), 0);
      ASSERT_EQ(ImgScanSetArea(IMG_SCAN_TOP, 0), 0);
      ASSERT_EQ(ImgScanSetArea(IMG_SCAN_BOTTOM, 5), 0);
      HIMAGE img = 0;
      ASSERT_EQ(ImgScanAcquire(nullptr, 0, &img), 0) << ::testing::PrintToString(ErrorCodes());
      LONG w = 0, h = 0;
      int depth = 0;
      ImgGetSize(img, &w, &h, &depth);
      EXPECT_NEAR(w, 1500, 1);
      EXPECT_NEAR(h, 1500, 1);
      EXPECT_EQ(depth, bits);
      ImgResolution r;
      ImgGetResolution(img, &r);
      EXPECT_EQ(r.unit, IMG_RES_INCH);
      EXPECT_EQ(r.xNum / r.xDen, 300);
      EXPECT_EQ(r.yNum / r.yDen, 300);
      BYTE* d = nullptr;
      ImgGetDib(img, &d);
      EXPECT_EQ(platform::imaging::dib::XPelsPerMeter(d), 11811);
      // The default test picture is solid black.
      BYTE rgb[3];
      ImagePixel(img, w / 2, h / 2, rgb);
      EXPECT_EQ(rgb[0], 0);
      ImgDelete(img);
    }
  });
}

// The cancels below come after the first block of a page has arrived: the test backend stops its reader thread
// at once, and one stopped while still setting up can leave the process's allocator locked.
TEST_F(Scanning, CancelReportsTheCancelCode) {
  InChild([&] {
    ImgScanSetSetting(IMG_SCAN_BITS, 8);  // a page of 1.1 MB at 300 dpi: the reader is still writing
    int polls = 0;
    platform::imaging::SetScanCancelCheck([&] { return ++polls > 1; });
    HIMAGE img = 0;
    EXPECT_EQ(ImgScanAcquire(nullptr, 1, &img), 1);
    EXPECT_EQ(img, 0u);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_SCAN_CANCELLED});
  });
}

TEST_F(Scanning, FeederFillsOneMultiPageFile) {
  InChild([&] {
    ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, 25);
    ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, 25);
    TempDir out;
    std::string path = out.File("~scantmp.tif");
    ASSERT_EQ(ImgScanAcquireToFile(nullptr, path.c_str(), IMG_FORMAT_TIFF_G4, 0), 0)
        << ::testing::PrintToString(ErrorCodes());
    int count = 0;
    ASSERT_EQ(ImgGetPageCount(path.c_str(), &count), 0);
    // The test device's feeder holds ten sheets.
    EXPECT_EQ(count, 10);
    // Interrupting during the third page keeps two pages and says so.
    std::string second = out.File("second.tif");
    ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, 300);
    ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, 300);
    ImgScanSetSetting(IMG_SCAN_BITS, 8);
    platform::imaging::SetScanCancelCheck([&] {
      int pages = 0;
      return platform::files::FileExists(second.c_str()) && ImgGetPageCount(second.c_str(), &pages) == 0 && pages >= 2;
    });
    EXPECT_EQ(ImgScanAcquireToFile(nullptr, second.c_str(), IMG_FORMAT_TIFF, 0), 1);
    EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_INTERRUPTED});
    ImgClearErrors();
    ASSERT_EQ(ImgGetPageCount(second.c_str(), &count), 0);
    EXPECT_EQ(count, 2);
  });
}

}  // namespace
