// The Scan dialog with SANE's "test" device (a solid black page; ten sheets in its feeder), each scan in a child
// process as in the imaging layer's scanner tests.
#include "pageinput/scan_dlg.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "pageinput/staff_spacing.h"
#include "platform/files/paths.h"
#include "platform/imaging/display.h"
#include "platform/imaging/scanner.h"
#include "tests/pageinput/setup/dialog_fixture.h"
#include "tests/pageinput/setup/sane_harness.h"
#include "tests/platform/imaging/imaging_test_support.h"

using namespace kelvo::testing;
using platform::ui::Question;

namespace {}  // namespace

namespace {

// The device's glass is 200 mm square: 787 pixels at 100 dpi.
constexpr int kGlassAt100 = 787;

class ScanDialog : public RecogDialogTest {
 protected:
  void SetUp() override {
    if (!device.Install()) GTEST_SKIP() << "SANE test backend (libsane1) is not installed";
    RecogDialogTest::SetUp();
    setenv("TMPDIR", temp.Path().c_str(), 1);
    host.scanner.wFlags = SCANNER_DESKEW;
    host.scanner.nResolution = 300;
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    RecogDialogTest::TearDown();
  }
  SaneTestDevice device;
  TempDir temp;
};

// With the Preview option on, the first prescan runs inside the modal run before the first question: 100 dpi over
// the scanned area. A crop box over the left half of the shown prescan then scans that half at 300 dpi.
TEST_F(ScanDialog, PrescanThenCroppedScanOfTheLeftHalf) {
  host.scanner.wFlags |= SCANNER_AUTO_PREVIEW;
  InChild([&] {
    CScanDlg dlg;
    int round = 0;
    FunctionUiAgent agent([&](const Question&) {
      if (round++ > 0) return Reply(IDCANCEL);
      EXPECT_TRUE(dlg.Prescan().IsValid());
      HIMAGE shown = const_cast<CImageBitmap&>(dlg.Prescan()).GetHandle();
      ImageDpi dpi = GetImageDpi(shown);
      EXPECT_EQ(dpi.x, 100);
      LONG w = 0, h = 0;
      int bits = 0;
      ImgGetSize(shown, &w, &h, &bits);
      EXPECT_NEAR(w, kGlassAt100, 1);
      EXPECT_NEAR(h, kGlassAt100, 1);
      ImgDeviceRect r;
      EXPECT_EQ(ImgGetDeviceRect(dlg.Preview().GetImage().GetHandle(), &dlg.Preview(), &r), 0);
      dlg.SetCropBox(CRect(r.left, r.top, (r.left + r.right) / 2, r.bottom));
      // No second prescan between the pages: the Preview option goes off.
      return Reply(0, {"click:1041", "click:1024"}, {{"1169", "300"}});
    });
    dlg.DoModal();
    ASSERT_EQ(dlg.Result(), IDOK);
    ASSERT_EQ(dlg.PageCount(), 1);
    LONG w = 0, h = 0;
    int bits = 0;
    ImgGetSize(dlg.Pages()[0], &w, &h, &bits);
    EXPECT_NEAR(w, 3 * kGlassAt100 / 2, 1);
    EXPECT_NEAR(h, 3 * kGlassAt100, 3);
    EXPECT_EQ(GetImageDpi(dlg.Pages()[0]).x, 300);
    EXPECT_EQ(host.scannerStores, 1);
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  });
}

// With the hidden setting on, a press outside every edge zone starts a new box whose corner follows the mouse; a
// press on an edge drags that edge; the box is normalized on release.
TEST_F(ScanDialog, CropBoxFollowsTheMouse) {
  host.scanner.wFlags |= SCANNER_AUTO_PREVIEW | SCANNER_CROP_WITH_MOUSE;
  InChild([&] {
    CScanDlg dlg;
    int round = 0;
    CRect seen[2];
    LONG previewRight = -1;
    FunctionUiAgent agent([&](const Question&) {
      CRect r;
      dlg.Preview().GetWindowRect(&r);
      dlg.ScreenToClient(&r);
      previewRight = r.Width() - 1;
      auto at = [&](int x, int y) { return CPoint(r.left + x, r.top + y); };
      switch (round++) {
        case 0:
          EXPECT_TRUE(dlg.Prescan().IsValid());
          platform::framework::InjectMouse(&dlg, WM_LBUTTONDOWN, at(60, 70), MK_LBUTTON);
          platform::framework::InjectMouse(&dlg, WM_MOUSEMOVE, at(30, 20), MK_LBUTTON);
          platform::framework::InjectMouse(&dlg, WM_LBUTTONUP, at(20, 10));
          return Reply(0);
        case 1:
          seen[0] = dlg.CropBox();
          // The right edge, then out past the preview: clamped to it.
          platform::framework::InjectMouse(&dlg, WM_LBUTTONDOWN, at(62, 40), MK_LBUTTON);
          platform::framework::InjectMouse(&dlg, WM_LBUTTONUP, at(r.Width() + 50, 40));
          return Reply(0);
        default:
          seen[1] = dlg.CropBox();
          return Reply(IDCANCEL);
      }
    });
    dlg.DoModal();
    EXPECT_EQ(seen[0], CRect(20, 10, 60, 70));
    EXPECT_EQ(seen[1].right, previewRight);
    EXPECT_EQ(CRect(seen[1].left, seen[1].top, 0, seen[1].bottom), CRect(20, 10, 0, 70));
  });
}

// A grey prescan is thresholded to 1 bit; with Invert Image the preview shows it inverted, the prescan stays.
TEST_F(ScanDialog, GreyPrescanIsThresholdedAndThePreviewInverted) {
  host.scanner.wFlags |= SCANNER_AUTO_PREVIEW | SCANNER_GRAYSCALE | SCANNER_INVERT;
  InChild([&] {
    CScanDlg dlg;
    FunctionUiAgent agent([&](const Question&) {
      HIMAGE prescan = const_cast<CImageBitmap&>(dlg.Prescan()).GetHandle();
      LONG w = 0, h = 0;
      int bits = 0;
      ImgGetSize(prescan, &w, &h, &bits);
      EXPECT_EQ(bits, 1);
      EXPECT_FALSE(BitAt(prescan, w / 2, h / 2));  // the device's black page stays black
      EXPECT_TRUE(BitAt(dlg.Preview().GetImage().GetHandle(), w / 2, h / 2));
      return Reply(IDCANCEL);
    });
    dlg.DoModal();
  });
}

// A scanner that cannot be reached: the error is reported, "Scanner not ready." offers Retry, which scans again,
// and Cancel, which cancels the dialog.
TEST_F(ScanDialog, ScannerFailureOffersRetryThenCancels) {
  InChild([&] {
    platform::imaging::SetScanDevice("test:99");
    CScanDlg dlg;
    int notReady = 0, reports = 0;
    FunctionUiAgent agent([&](const Question& q) {
      if (q.kind == "Dialog" && q.id == IDD_IMAGE_ERROR_REPORT) {
        ++reports;
        return Reply(IDOK);
      }
      if (q.kind == "MessageBox") {
        EXPECT_EQ(q.text, "Scanner not ready.");
        EXPECT_EQ(q.type & MB_TYPEMASK, MB_RETRYCANCEL);
        return Reply(++notReady == 1 ? IDRETRY : IDCANCEL);
      }
      return Reply(0, {"click:1024"});
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(notReady, 2);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(dlg.PageCount(), 0);
  });
}

// A prescan that brings no image (the scanner failed) closes the dialog with Cancel before any question to it.
TEST_F(ScanDialog, PrescanWithoutImageCancelsTheDialog) {
  host.scanner.wFlags |= SCANNER_AUTO_PREVIEW;
  InChild([&] {
    platform::imaging::SetScanDevice("test:99");
    CScanDlg dlg;
    std::vector<UINT> dialogs;
    FunctionUiAgent agent([&](const Question& q) {
      dialogs.push_back(q.id);
      return Reply(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dialogs, std::vector<UINT>{IDD_IMAGE_ERROR_REPORT});
  });
}

// A feeder scan asked for two pages keeps two (the feeder holds ten) and leaves no temporary file.
TEST_F(ScanDialog, FeederScanKeepsThePagesAskedForAndNoTemporaryFile) {
  host.scanner.nSource = 1;
  InChild([&] {
    CScanDlg dlg;
    FunctionUiAgent agent([&](const Question&) { return Reply(0, {"set:1152=2", "click:1024"}, {{"1169", "150"}}); });
    dlg.DoModal();
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.PageCount(), 2);
    EXPECT_FALSE(platform::files::FileExists((temp.Path() + "/" + kScanTempName).c_str()));
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  });
}

// A link planted at the temporary name is removed, never written through.
TEST_F(ScanDialog, FeederScanNeverWritesThroughALink) {
  host.scanner.nSource = 1;
  const std::string victim = dir.File("victim.txt");
  WriteFileBytes(victim, "keep me");
  ASSERT_EQ(symlink(victim.c_str(), (temp.Path() + "/" + kScanTempName).c_str()), 0);
  InChild([&] {
    CScanDlg dlg;
    FunctionUiAgent agent([&](const Question&) { return Reply(0, {"set:1152=1", "click:1024"}, {{"1169", "150"}}); });
    dlg.DoModal();
    EXPECT_EQ(dlg.PageCount(), 1);
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  });
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
}

// Three pages asked for by hand: Next Page after the first, Finish after the second keeps two.
TEST_F(ScanDialog, NextPageThenFinishKeepsTwo) {
  InChild([&] {
    CScanDlg dlg;
    int nextPages = 0;
    FunctionUiAgent agent([&](const Question& q) {
      if (q.id == IDD_NEXT_PAGE) {
        EXPECT_EQ(q.fields.at("1088"), std::to_string(nextPages + 1));
        return Reply(nextPages++ == 0 ? IDOK : IDC_NEXT_PAGE_FINISH);
      }
      return Reply(0, {"set:1152=3", "click:1024"}, {{"1169", "150"}});
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.PageCount(), 2);
    EXPECT_EQ(nextPages, 2);
    host.FreeScannedPages(dlg.Pages(), dlg.PageCount());
  });
}

// Cancel frees every page and stores no setting.
TEST_F(ScanDialog, CancelInTheNextPageDialogDropsThePages) {
  InChild([&] {
    CScanDlg dlg;
    FunctionUiAgent agent([&](const Question& q) {
      if (q.id == IDD_NEXT_PAGE) return Reply(IDCANCEL);
      return Reply(0, {"set:1152=2", "click:1024"}, {{"1169", "150"}});
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    EXPECT_EQ(dlg.PageCount(), 0);
    EXPECT_EQ(host.scannerStores, 0);
    EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
  });
}

//----------------------------------------------------------------------------------------------------------------

TEST(CropBoxEdges, ZonesAndCursors) {
  const RECT box{100, 100, 300, 200};
  EXPECT_EQ(CropEdgeFlags(box, {100, 150}), 1);
  EXPECT_EQ(CropEdgeFlags(box, {92, 150}), 1);
  EXPECT_EQ(CropEdgeFlags(box, {91, 150}), 0);
  EXPECT_EQ(CropEdgeFlags(box, {200, 105}), 2);
  EXPECT_EQ(CropEdgeFlags(box, {298, 203}), 12);
  EXPECT_EQ(CropEdgeFlags(box, {302, 98}), 6);
  EXPECT_EQ(CropEdgeFlags(box, {200, 150}), 0);
  // A small box: zones of a quarter of its smaller side.
  const RECT small{10, 10, 30, 40};
  EXPECT_EQ(CropEdgeFlags(small, {15, 25}), 1);
  EXPECT_EQ(CropEdgeFlags(small, {16, 25}), 0);
  EXPECT_EQ(CropCursorOfFlags(1), IDC_SIZEWE);
  EXPECT_EQ(CropCursorOfFlags(8), IDC_SIZENS);
  EXPECT_EQ(CropCursorOfFlags(3), IDC_SIZENWSE);
  EXPECT_EQ(CropCursorOfFlags(9), IDC_SIZENESW);
  EXPECT_EQ(CropCursorOfFlags(0), IDC_CROSS);
  EXPECT_EQ(ThresholdShown(176), 38);
  EXPECT_EQ(ThresholdShown(0), -100);
}

}  // namespace

namespace {

class ScanControls : public RecogDialogTest {};

// Page steps of the resolution go to the neighbouring multiple of 25, of the threshold by 13; Default resets the
// tones and the resolution; Cancel stores nothing.
TEST_F(ScanControls, ScrollStepsDefaultAndCancel) {
  host.scanner.nResolution = 350;
  host.scanner.nThreshold = 176;
  CScanDlg dlg;
  std::vector<std::map<std::string, std::string>> seen;
  FunctionUiAgent agent([&](const Question& q) {
    seen.push_back(q.fields);
    auto bar = [&](UINT id) { return static_cast<CScrollBar*>(dlg.GetDlgItem(id)); };
    if (seen.size() == 1) {
      bar(IDC_SCAN_RESOLUTION)->Scroll(SB_PAGERIGHT);
      bar(IDC_SCAN_RESOLUTION)->Scroll(SB_PAGELEFT);
      bar(IDC_SCAN_RESOLUTION)->Scroll(SB_PAGELEFT);
      bar(IDC_SCAN_THRESHOLD)->Scroll(SB_PAGERIGHT);
      bar(IDC_SCAN_BRIGHTNESS)->Scroll(SB_LINELEFT);
      return Reply(0);
    }
    if (seen.size() == 2) return Reply(0, {"click:1026"});
    return Reply(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].at("1089"), "350 dpi");
  EXPECT_EQ(seen[0].at("1092"), "38");
  EXPECT_EQ(seen[0].at("1137.items"), "Manual\nAutomatic");
  EXPECT_EQ(seen[0].at("1152"), "1");
  EXPECT_EQ(seen[0].count("1042.disabled"), 1u);  // Cropping waits for a prescan
  EXPECT_EQ(seen[1].at("1169"), "325");
  EXPECT_EQ(seen[1].at("1172"), "189");
  EXPECT_EQ(seen[1].at("1090"), "-1 %");
  EXPECT_EQ(seen[2].at("1169"), "350");
  EXPECT_EQ(seen[2].at("1170"), "-10");
  EXPECT_EQ(seen[2].at("1172"), "176");
  EXPECT_EQ(seen[2].at("1040"), "1");
  EXPECT_EQ(host.scannerStores, 0);
}

}  // namespace
