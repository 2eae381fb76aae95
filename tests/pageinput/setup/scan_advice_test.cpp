// The Scan dialog fed with painted pages instead of a scanner: the resolution advice of a manual scan and the
// deskewing of the scanned page.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "pageinput/scan_dlg.h"
#include "pageinput/staff_spacing.h"
#include "platform/files/paths.h"
#include "tests/pageinput/setup/dialog_fixture.h"
#include "tests/pageinput/setup/setup_fixture.h"

using namespace kelvo::testing;
using platform::ui::Question;

namespace {

// Hands out painted pages in turn and records how often it was asked.
class PaintedPages : public RecogDialogTest {
 protected:
  struct Sheet {
    int spacing;
    double degrees;
  };
  void SetUp() override {
    RecogDialogTest::SetUp();
    setenv("TMPDIR", temp.Path().c_str(), 1);  // the feeder's file stays out of the shared folder
    host.scanner.wFlags = SCANNER_DESKEW;
    host.scanner.nResolution = 300;
    SetScanPageSource([this](ImgWindow, int showScannerDialog, HIMAGE* page) {
      shownDialog.push_back(showScannerDialog);
      const Sheet s = sheets.at(std::min(shownDialog.size(), sheets.size()) - 1);
      *page = StavedPageImage(s.spacing, s.degrees);
      return *page ? 0 : -1;
    });
  }
  void TearDown() override {
    SetScanPageSource({});
    SetScanFileSource({});
    unsetenv("TMPDIR");
    RecogDialogTest::TearDown();
  }
  // A manual scan of one page from the dialog, answering the advice with the given buttons.
  void ScanOnePage(CScanDlg& dlg, std::vector<int> answers, std::vector<std::string> actions = {"click:1024"}) {
    host.yesNoAnswers = std::move(answers);
    FunctionUiAgent agent([&](const Question& q) {
      if (q.id == IDD_NEXT_PAGE) return Reply(IDC_NEXT_PAGE_FINISH);
      return Reply(0, actions);
    });
    dlg.DoModal();
  }

  std::vector<Sheet> sheets;
  std::vector<int> shownDialog;
  TempDir temp;
};

int SpacingOf(HIMAGE page, double* angle = nullptr) {
  int spacing = 0;
  const double a = MeasureStaffSpacing(page, TRUE, &spacing, 300);
  if (angle) *angle = a;
  return spacing;
}

// Staves of spacing 10 at 300 dpi: the dialog advises 600 dpi; Reset scans the page again at 600.
TEST_F(PaintedPages, ResetScansAgainAtTheAdvisedResolution) {
  sheets = {{10, 0}, {23, 0}};
  CScanDlg dlg;
  ScanOnePage(dlg, {IDYES});
  ASSERT_EQ(dlg.Result(), IDOK);
  ASSERT_EQ(host.yesNoTexts.size(), 1u);
  EXPECT_NE(host.yesNoTexts[0].find("This music should be scanned at 600 dpi."), std::string::npos);
  EXPECT_EQ(host.yesNoButtons[0], (std::array<UINT, 3>{IDS_SCAN_CAPTION, IDS_SCAN_RESET, IDS_SCAN_IGNORE}));
  EXPECT_EQ(shownDialog, (std::vector<int>{0, 0}));  // without the scanner's window, twice
  ASSERT_EQ(dlg.PageCount(), 1);
  EXPECT_EQ(SpacingOf(dlg.Pages()[0]), 23);  // the second scan is the one kept
  EXPECT_EQ(GetImageDpi(dlg.Pages()[0]).x, 600);
  EXPECT_EQ(dlg.Settings().nResolution, 600);
  EXPECT_EQ(host.scanner.nResolution, 600);  // stored on OK
  host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
}

// Ignore keeps the page and the resolution.
TEST_F(PaintedPages, IgnoreKeepsThePageAtTheCurrentResolution) {
  sheets = {{10, 0}};
  CScanDlg dlg;
  ScanOnePage(dlg, {IDNO});
  ASSERT_EQ(dlg.Result(), IDOK);
  EXPECT_EQ(host.yesNoTexts.size(), 1u);
  EXPECT_EQ(shownDialog.size(), 1u);
  ASSERT_EQ(dlg.PageCount(), 1);
  EXPECT_EQ(SpacingOf(dlg.Pages()[0]), 10);
  EXPECT_EQ(GetImageDpi(dlg.Pages()[0]).x, 300);
  host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
}

// A well spaced page gets no advice.
TEST_F(PaintedPages, GoodSpacingAsksNothing) {
  sheets = {{23, 0}};
  CScanDlg dlg;
  ScanOnePage(dlg, {});
  EXPECT_EQ(dlg.Result(), IDOK);
  EXPECT_TRUE(host.yesNoTexts.empty());
  EXPECT_EQ(dlg.PageCount(), 1);
  host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
}

// A prescan of a page turned by a degree measures the skew; with Deskew on, the scanned page comes back level.
TEST_F(PaintedPages, DeskewTurnsTheScannedPageLevel) {
  for (double degrees : {1.0, -1.0}) {
    SCOPED_TRACE(degrees);
    shownDialog.clear();
    sheets = {{23, degrees}};
    CScanDlg dlg;
    ScanOnePage(dlg, {}, {"click:1025", "click:1024"});
    ASSERT_EQ(dlg.Result(), IDOK);
    EXPECT_NEAR(dlg.SkewAngle(), -degrees, 0.1);
    ASSERT_EQ(dlg.PageCount(), 1);
    double angle = 99;
    EXPECT_EQ(SpacingOf(dlg.Pages()[0], &angle), 23);
    EXPECT_NEAR(angle, 0.0, 0.1);
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  }
}

// Without Deskew the page stays as scanned.
TEST_F(PaintedPages, WithoutDeskewThePageStaysTurned) {
  host.scanner.wFlags = 0;
  sheets = {{23, 1.0}};
  CScanDlg dlg;
  ScanOnePage(dlg, {}, {"click:1025", "click:1024"});
  ASSERT_EQ(dlg.PageCount(), 1);
  double angle = 0;
  SpacingOf(dlg.Pages()[0], &angle);
  EXPECT_NEAR(angle, -1.0, 0.1);
  host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
}

// A feeder scan of two pages turned by +1 and -1 degree: with Deskew and the Preview option each page is turned
// back by its own measured angle; without the Preview option the pages stay as scanned.
TEST_F(PaintedPages, FeederPagesAreDeskewedEachByItsOwnAngle) {
  struct Case {
    WORD flags;
    bool level;
  };
  for (const Case c : {Case{SCANNER_DESKEW | SCANNER_AUTO_PREVIEW, true}, Case{SCANNER_DESKEW, false}}) {
    SCOPED_TRACE(c.flags);
    host.scanner.wFlags = c.flags;
    host.scanner.nSource = 1;
    sheets = {{23, 0}};  // the prescan on opening
    int feederScans = 0;
    SetScanFileSource([&](ImgWindow, const char* path, int format) {
      ++feederScans;
      for (double degrees : {1.0, -1.0}) {
        HIMAGE page = StavedPageImage(23, degrees);
        const int error = ImgSave(page, path, format);
        ImgDelete(page);
        if (error) return error;
      }
      return 0;
    });
    CScanDlg dlg;
    ScanOnePage(dlg, {}, {"set:1152=2", "click:1024"});
    SetScanFileSource({});
    ASSERT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(feederScans, 1);
    EXPECT_FALSE(platform::files::FileExists((temp.Path() + "/" + kScanTempName).c_str()));
    ASSERT_EQ(dlg.PageCount(), 2);
    for (int i = 0; i < 2; ++i) {
      double angle = 99;
      EXPECT_EQ(SpacingOf(dlg.Pages()[i], &angle), 23);
      EXPECT_NEAR(angle, c.level ? 0.0 : (i == 0 ? -1.0 : 1.0), 0.1) << "page " << i;
    }
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  }
}

}  // namespace
