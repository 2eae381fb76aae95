// Saving scanned pages into one multi-page file, and what becomes of the pages and the file when that fails.
#include "app/scan_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "pageinput/recog_strings.h"
#include "pageinput/scan_dlg.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "tests/pageinput/setup/dialog_fixture.h"
#include "tests/pageinput/setup/setup_fixture.h"

using namespace kelvo::testing;
using platform::ui::Answer;
using platform::ui::Question;

namespace {

class SaveScans : public RecogDialogTest {
 protected:
  void MakePages(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(ImgCreate(64 + i, 48, 1, nullptr, &pages[count]), 0);
      ++count;
    }
  }
  HIMAGE pages[4] = {};
  int count = 0;
};

// Two pages as G4 in one file; the scanned file is set, then forgotten; the pages are freed once written.
TEST_F(SaveScans, WritesOneG4FileAndSetsThenForgetsTheScannedFile) {
  MakePages(2);
  host.dirSaveImage = dir.Path().c_str();
  const std::string chosen = dir.File("scans.TIF");
  FunctionUiAgent agent([&](const Question& q) {
    EXPECT_EQ(q.kind, "FileSave");
    EXPECT_EQ(q.fields.at("filterIndex"), "2");
    EXPECT_EQ(q.fields.at("initialDir"), dir.Path());
    return Reply(IDOK, {chosen});
  });
  EXPECT_EQ(SaveScannedPages(host, pages, count, FALSE), 1);
  EXPECT_EQ(count, 0);
  TiffInfo info = RunTiffInfo(chosen);
  EXPECT_EQ(info.pages, 2);
  EXPECT_TRUE(info.allG4);
  EXPECT_EQ(host.scannedFiles, (std::vector<std::string>{chosen, ""}));
  EXPECT_EQ(host.recentFiles, std::vector<std::string>{chosen});
  EXPECT_TRUE(host.recognizedFiles.empty());
  EXPECT_EQ(host.closeRequests, 0);
}

// The ".TIF" put on after the dialog names a file the dialog never asked about: the user is asked, and No
// leaves that file and the pages alone.
TEST_F(SaveScans, AsksBeforeReplacingANameTheDialogDidNotConfirm) {
  MakePages(1);
  const std::string other = dir.File("scans.TIF");
  WriteFileBytes(other, "older scans");
  std::vector<std::string> boxes;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "MessageBox") {
      boxes.push_back(q.text);
      return Reply(IDNO);
    }
    return Reply(IDOK, {dir.File("scans.png")});
  });
  EXPECT_EQ(SaveScannedPages(host, pages, count, FALSE), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("scans.TIF"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(other), "older scans");
  EXPECT_EQ(count, 1);
  host.FreeScannedPages(pages, count);
}

// A write that fails at the second page keeps the file that was there and every page.
TEST_F(SaveScans, FailedWriteKeepsTheOldFileAndThePages) {
  MakePages(3);
  const std::string target = dir.File("scans.TIF");
  WriteFileBytes(target, "older scans");
  std::vector<std::string> boxes;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "MessageBox") {
      boxes.push_back(q.text);
      return Reply(IDOK);
    }
    platform::files::FailNthWrite(2);
    return Reply(IDOK, {target});
  });
  EXPECT_EQ(SaveScannedPages(host, pages, count, FALSE), 0);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ReadFileBytes(target), "older scans");
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(host.scannedFiles.empty());
  EXPECT_FALSE(platform::files::FileExists(dir.File("OVT00001.TIF").c_str()));
  host.FreeScannedPages(pages, count);
}

// With bRecognize the open documents go first (by save-all-modified, which may ask); the file is recognized.
TEST_F(SaveScans, RecognizeClosesDocumentsFirstAndRecognizesTheFile) {
  MakePages(1);
  const std::string target = dir.File("page.TIF");
  FunctionUiAgent agent([&](const Question&) { return Reply(IDOK, {target}); });
  EXPECT_EQ(SaveScannedPages(host, pages, count, TRUE), 1);
  EXPECT_EQ(host.closeRequests, 1);
  EXPECT_EQ(host.recognizedFiles, std::vector<std::string>{target});
  EXPECT_EQ(host.scannedFile, "");

  // A refused close stops before anything is asked or written.
  MakePages(1);
  host.closeAllowed = false;
  EXPECT_EQ(SaveScannedPages(host, pages, count, TRUE), 0);
  EXPECT_EQ(agent.asked.size(), 1u);
  EXPECT_EQ(count, 1);
  host.FreeScannedPages(pages, count);
}

TEST_F(SaveScans, NoPagesOrCancelSavesNothing) {
  FunctionUiAgent agent([&](const Question&) { return Reply(IDCANCEL); });
  EXPECT_EQ(SaveScannedPages(host, pages, count, FALSE), 0);
  EXPECT_TRUE(agent.asked.empty());
  MakePages(1);
  EXPECT_EQ(SaveScannedPages(host, pages, count, FALSE), 0);
  EXPECT_EQ(count, 1);
  host.FreeScannedPages(pages, count);
}

}  // namespace

//----------------------------------------------------------------------------------------------------------------

#include "tests/pageinput/setup/sane_harness.h"

namespace {

class OwnWindowScan : public SaveScans {
 protected:
  void SetUp() override {
    if (!device.Install()) GTEST_SKIP() << "SANE test backend (libsane1) is not installed";
    SaveScans::SetUp();
  }
  SaneTestDevice device;
};

// The test device's page is solid black: no staves, no advice; the page is saved without recognition.
TEST_F(OwnWindowScan, ScansOnePageAndSavesIt) {
  InChild([&] {
    ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, 100);
    ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, 100);
    const std::string target = dir.File("own.TIF");
    FunctionUiAgent agent([&](const Question&) { return Reply(IDOK, {target}); });
    EXPECT_EQ(AcquireWithScannerUI(host), 1);
    EXPECT_TRUE(host.yesNoTexts.empty());
    EXPECT_EQ(RunTiffInfo(target).pages, 1);
    EXPECT_TRUE(host.recognizedFiles.empty());
    EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
  });
}

// Cancelling the save keeps nothing alive.
TEST_F(OwnWindowScan, CancelledSaveFreesThePage) {
  InChild([&] {
    ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, 100);
    ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, 100);
    FunctionUiAgent agent([&](const Question&) { return Reply(IDCANCEL); });
    EXPECT_EQ(AcquireWithScannerUI(host), 0);
    EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
  });
}

}  // namespace

namespace {

// The scanner's own window fed with painted pages: staves of spacing 10 at 300 dpi bring the advice.
class OwnWindowAdvice : public SaveScans {
 protected:
  void SetUp() override {
    SaveScans::SetUp();
    SetScanPageSource([this](ImgWindow, int showScannerDialog, HIMAGE* page) {
      shownDialog.push_back(showScannerDialog);
      *page = StavedPageImage(spacings.at(std::min(shownDialog.size(), spacings.size()) - 1), 0);
      return *page ? 0 : -1;
    });
  }
  void TearDown() override {
    SetScanPageSource({});
    SaveScans::TearDown();
  }
  std::vector<int> spacings;
  std::vector<int> shownDialog;
};

TEST_F(OwnWindowAdvice, ResetDropsThePageAndAcquiresAgain) {
  spacings = {10, 23};
  host.yesNoAnswers = {IDYES};
  const std::string target = dir.File("reset.TIF");
  FunctionUiAgent agent([&](const Question&) { return Reply(IDOK, {target}); });
  EXPECT_EQ(AcquireWithScannerUI(host), 1);
  ASSERT_EQ(host.yesNoTexts.size(), 1u);
  EXPECT_NE(host.yesNoTexts[0].find("This music should be scanned at 600 dpi."), std::string::npos);
  EXPECT_EQ(host.yesNoButtons[0], (std::array<UINT, 3>{IDS_IMPROPER_RESOLUTION, IDS_SCAN_RESET, IDS_SCAN_IGNORE}));
  EXPECT_EQ(shownDialog, (std::vector<int>{1, 1}));  // through the scanner's window each time
  EXPECT_EQ(RunTiffInfo(target).pages, 1);
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
}

TEST_F(OwnWindowAdvice, IgnoreKeepsThePage) {
  spacings = {10};
  host.yesNoAnswers = {IDNO};
  const std::string target = dir.File("ignore.TIF");
  FunctionUiAgent agent([&](const Question&) { return Reply(IDOK, {target}); });
  EXPECT_EQ(AcquireWithScannerUI(host), 1);
  EXPECT_EQ(host.yesNoTexts.size(), 1u);
  EXPECT_EQ(shownDialog.size(), 1u);
  EXPECT_EQ(RunTiffInfo(target).pages, 1);
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
}

// Spacing 19 is four off 23: the own window advises only from five off.
TEST_F(OwnWindowAdvice, FourPixelsOffAsksNothing) {
  spacings = {19};
  const std::string target = dir.File("near.TIF");
  FunctionUiAgent agent([&](const Question&) { return Reply(IDOK, {target}); });
  EXPECT_EQ(AcquireWithScannerUI(host), 1);
  EXPECT_TRUE(host.yesNoTexts.empty());
}

}  // namespace
