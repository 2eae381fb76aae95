// CImageBitmap, CheckImageError with the Error Report dialog, and CImageDC.
#include <gtest/gtest.h>

#include <cstring>

#include "pageinput/image_access.h"
#include "platform/clock/clock.h"
#include "platform/imaging/dib.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

using namespace kelvo::testing;
namespace dib = platform::imaging::dib;

namespace {

// Beep counts and error counts are asserted as absolute numbers, so both layers are reset before
// each test, and imaging again after it.
class ImageAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::imaging::ResetForTests();
    platform::clock::ResetForTests();
  }
  void TearDown() override {
    // Tests install dialogs that capture their locals by reference. Uninstalling here covers a
    // test that stops at a failed ASSERT before it gets to its own uninstall.
    SetImageInfoDialog(nullptr);
    platform::imaging::ResetForTests();
  }
  ScriptedUiAgent agent;
};

// The scripted answer to one Error Report: closed with OK. Each expected report needs its own
// Expect with such an answer.
platform::ui::Answer Closed() {
  platform::ui::Answer a;
  a.result = IDOK;
  return a;
}

TEST_F(ImageAccess, CancelsAloneAreNotErrors) {
  EXPECT_EQ(CheckImageError(0, __LINE__), 0);
  for (int code : {IMG_ERR_SCAN_CANCELLED, IMG_ERR_INTERRUPTED}) {
    ImgPushError("scanner.cpp", 10, code);
    EXPECT_EQ(CheckImageError(1, __LINE__), 0);
    EXPECT_EQ(ImgGetErrorCount(), 0);  // dropped, so the next report does not list it
  }
  EXPECT_TRUE(agent.Asked().empty());
  EXPECT_EQ(platform::clock::BeepCount(), 0);
}

TEST_F(ImageAccess, ReportListsTheWholeStackThenClearsIt) {
  ImgPushError("codec_tiff.cpp", 212, IMG_ERR_TRUNCATED, 17, 40);
  // The cancel is not alone this time: it sits above a real error, so it counts as part of the
  // failure and is listed with it.
  ImgPushError("scanner.cpp", 9, IMG_ERR_SCAN_CANCELLED, 0, 0);
  agent.Expect("Dialog", "Error Report", Closed());
  EXPECT_EQ(CheckImageError(2, __LINE__), 1);
  ASSERT_EQ(agent.Asked().size(), 1u);
  const platform::ui::Question& q = agent.Asked()[0];
  EXPECT_EQ(q.id, IDD_IMAGE_ERROR_REPORT);
  // Entries appear in push order, numbered from 0, each giving file, line, code and the two extra
  // values, then the message and a blank line.
  EXPECT_EQ(q.fields.at("11016"),
            "[0] codec_tiff.cpp (212) Code=-1105 (17, 40)\r\nError-File is truncated\r\n\r\n"
            "[1] scanner.cpp (9) Code=-4043 (0, 0)\r\nError-TWAIN scanning operation has been canceled\r\n\r\n");
  EXPECT_EQ(ImgGetErrorCount(), 0);
  EXPECT_EQ(platform::clock::BeepCount(), 1);
  // A code the table does not know.
  ImgPushError("x.cpp", 1, -31337, 1, 2);
  agent.Expect("Dialog", "Error Report", Closed());
  CheckImageError(1, __LINE__);
  // The agent keeps the first question, so this one is at index 1. Its text starts at [0] again
  // because the previous report emptied the stack.
  EXPECT_EQ(agent.Asked()[1].fields.at("11016"), "[0] x.cpp (1) Code=-31337 (1, 2)\r\nUndefined Error\r\n\r\n");
}

TEST_F(ImageAccess, EachFailingCallReportsOnce) {
  TempDir dir;
  // The file exists and begins with the BMP signature, so opening it works and decoding fails.
  // That is the reported result 1, as opposed to -1 for a file that cannot be opened.
  WriteFileBytes(dir.File("bad.bmp"), "BM garbage");
  CImageBitmap bmp;
  EXPECT_EQ(bmp.GetLastError(), 0);
  agent.Expect("Dialog", "Error Report", Closed());
  EXPECT_EQ(bmp.LoadFile(dir.File("bad.bmp").c_str(), 1), 1);
  EXPECT_FALSE(bmp.IsValid());
  EXPECT_EQ(bmp.GetLastError(), 1);
  agent.Expect("Dialog", "Error Report", Closed());
  EXPECT_EQ(bmp.LoadFile(dir.File("bad.bmp").c_str(), 1), 1);
  EXPECT_EQ(agent.Asked().size(), 2u);
  // A file that cannot be opened is -1 and no report.
  EXPECT_EQ(bmp.LoadFile(dir.File("missing.tif").c_str(), 1), -1);
  EXPECT_EQ(agent.Asked().size(), 2u);
  // Without an image nothing is called.
  EXPECT_EQ(bmp.SaveFile(dir.File("x.tif").c_str(), IMG_FORMAT_TIFF), -1);
  EXPECT_EQ(bmp.GetBitDepth(), -1);
  EXPECT_EQ(bmp.GetDib(), nullptr);
  EXPECT_EQ(bmp.GetLastError(), -1);
  // Delete on an empty object is harmless and returns 0, unlike the calls above, which answer -1
  // without an image.
  EXPECT_EQ(bmp.Delete(), 0);
  int count = 0;
  EXPECT_EQ(bmp.GetPageCount(nullptr, &count), -1);
  // With a path the count is read from that file, so it works although the object holds no image.
  EXPECT_EQ(bmp.GetPageCount(ImagingFixture("g4_3pages.tif").c_str(), &count), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(ImageAccess, LoadExpandCopyAndSave) {
  CImageBitmap page;
  ASSERT_EQ(page.LoadFile(ImagingFixture("g4_3pages.tif").c_str(), 2), 0);
  ImageSize size;
  EXPECT_EQ(page.GetBitDepth(&size), 1);
  LONG w = 0, h = 0;
  int bits = 0;
  EXPECT_EQ(page.GetSize(&w, &h, &bits), 0);
  EXPECT_EQ(size.cx, w);
  EXPECT_EQ(size.cy, h);
  ImageRect r;
  ASSERT_EQ(page.GetImageRect(&r), 0);
  // This rectangle is inclusive: its right and bottom are the last column and row, one less than
  // the size.
  EXPECT_EQ(r.right, w - 1);
  EXPECT_EQ(r.bottom, h - 1);
  EXPECT_EQ(dib::Compression(page.GetDib()), dib::kCompressionPacked1);
  EXPECT_EQ(page.CompactBits(), 0);  // already packed
  // ExpandBits and CompactBits return 1 when they changed the image and 0 when it already had the
  // wanted form.
  EXPECT_EQ(page.ExpandBits(), 1);
  EXPECT_EQ(page.ExpandBits(), 0);
  EXPECT_EQ(dib::Compression(page.GetDib()), dib::kCompressionNone);
  // The pixel rows follow a 40-byte header and two 4-byte palette entries: 40 + 8 = 48.
  EXPECT_EQ(page.GetBits(), page.GetDib() + 48);
  CImageBitmap copy;
  ASSERT_EQ(copy.CopyImage(page), 0);
  // The comparison spans header, palette and rows, so it must come before the copy is compacted.
  std::size_t bytes = dib::TotalSize(page.GetDib());
  EXPECT_EQ(std::memcmp(copy.GetDib(), page.GetDib(), bytes), 0);
  EXPECT_EQ(copy.CompactBits(), 1);
  // An 8-bit image has nothing to expand or compact.
  CImageBitmap grey;
  ASSERT_EQ(grey.LoadFile(ImagingFixture("bmp8_ramp.bmp").c_str(), 1), 0);
  // A snapshot of the whole bitmap shows that a return of 0 also means that no byte was touched.
  std::vector<BYTE> before(grey.GetDib(), grey.GetDib() + dib::TotalSize(grey.GetDib()));
  EXPECT_EQ(grey.ExpandBits(), 0);
  EXPECT_EQ(grey.CompactBits(), 0);
  EXPECT_EQ(std::vector<BYTE>(grey.GetDib(), grey.GetDib() + before.size()), before);
  ASSERT_EQ(grey.SetPaletteColor(1, RGB(10, 20, 30)), 0);
  const BYTE* e = dib::PaletteEntry(grey.GetDib(), 1);
  // Palette entries are stored blue first, so RGB(10, 20, 30) has 30 in byte 0 and 10 in byte 2.
  EXPECT_EQ(e[0], 30);
  EXPECT_EQ(e[2], 10);
  TempDir dir;
  ASSERT_EQ(page.SaveFile(dir.File("out.tif").c_str(), IMG_FORMAT_TIFF_G4), 0);
  // Saving to an existing TIFF appends a page, hence the count of 2 below. The first page is saved
  // from expanded rows, the second from packed ones.
  ASSERT_EQ(copy.SaveFile(dir.File("out.tif").c_str(), IMG_FORMAT_TIFF_G4), 0);
  int count = 0;
  page.GetPageCount(dir.File("out.tif").c_str(), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(page.Delete(), 0);
  EXPECT_FALSE(page.IsValid());
}

TEST_F(ImageAccess, DisplayModeTableAndDisplayCalls) {
  // Each row is mode, flag, expected attribute. The mode picks the low part (2 gives 1, 1 gives 2,
  // 5 gives 3, the others here 0) and the flag adds 0x100, even to a mode without an entry such as
  // 9.
  const int table[][3] = {{2, 0, 1}, {1, 0, 2}, {5, 0, 3}, {0, 0, 0}, {7, 0, 0}, {2, 1, 0x101}, {9, 1, 0x100}};
  for (const auto& row : table) EXPECT_EQ(ImageDisplayAttribute(row[0], row[1]), row[2]) << row[0];
  CImageBitmap img;
  ASSERT_EQ(img.Create(10, 10, 1), 0);
  int window = 0;
  // The address of a local stands in for the window; the display settings are read back with the
  // same address. Mode 5 gives 3 and TRUE adds 0x100, so the attribute is 0x103.
  ASSERT_EQ(SetImageDisplayMode(&img, &window, 5, 3, TRUE), 0);
  int style = 0, attribute = 0, value = 0;
  ImgGetDisplayStyle(img.GetHandle(), &window, &style, &attribute, &value);
  EXPECT_EQ(attribute, 0x103);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(img.SetDisplayZoom(&window, 200), 0);
  EXPECT_EQ(img.SetDisplayOrigin(&window, 4, 6), 0);
  ImageRect r;
  ASSERT_EQ(img.GetDeviceRect(&window, &r), 0);
  EXPECT_EQ(r.left, 4);
  // Ten pixels at 200 percent take 20 device columns from origin 4, so the right edge is 24.
  EXPECT_EQ(r.right, 24);
  // MapRect goes from device to image: left (6 - 4) / 2 = 1, bottom (10 - 6) / 2 = 2.
  ImageRect m{6, 8, 8, 10};
  ASSERT_EQ(img.MapRect(&window, &m), 0);
  EXPECT_EQ(m.left, 1);
  EXPECT_EQ(m.bottom, 2);
  agent.Expect("Dialog", "Error Report", Closed());
  EXPECT_EQ(img.SetDisplayZoom(&window, 0), 1);
}

TEST_F(ImageAccess, ImageInfoSplitsThePath) {
  std::vector<ImageInfoRequest> shown;
  SetImageInfoDialog([&](const ImageInfoRequest& r) { shown.push_back(r); });
  CImageBitmap img;
  // Without an image the result is 0 and the dialog is not called, which is why only two requests
  // are counted below.
  EXPECT_EQ(img.ShowImageInfo("page.tif", 1), 0);
  ASSERT_EQ(img.Create(4, 4, 1), 0);
  EXPECT_EQ(img.ShowImageInfo("page.tif", 1), 1);
  // The folder name contains a dot as well; the extension must be split off at the last dot of the
  // file name, not at the one in "opus.2".
  EXPECT_EQ(img.ShowImageInfo("C:\\scans\\opus.2\\score.tiff", 3), 1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].folder, "Current");
  EXPECT_EQ(shown[0].name, "page");
  EXPECT_EQ(shown[0].extension, "TIF");
  EXPECT_EQ(shown[1].folder, "C:\\scans\\opus.2");
  EXPECT_EQ(shown[1].name, "score");
  EXPECT_EQ(shown[1].extension, "TIFF");
  EXPECT_EQ(shown[1].page, 3);
  EXPECT_EQ(shown[1].image, &img);
  // Without an installed dialog nothing opens, and the call still says an image was there.
  SetImageInfoDialog(nullptr);
  EXPECT_EQ(img.ShowImageInfo("page.tif", 1), 1);
}

TEST_F(ImageAccess, ImageDcDrawsIntoTheImageRows) {
  CImageBitmap img;
  // A width of 33 is one pixel more than a 4-byte row holds, so an expanded row takes 8 bytes and
  // has padding bits.
  ASSERT_EQ(img.Create(33, 20, 1), 0);
  CImageDC dc;
  EXPECT_FALSE(dc.Attach(&img, nullptr));  // packed rows: expand first
  ASSERT_EQ(img.ExpandBits(), 1);
  ImageRect outside{40, 0, 50, 10};
  EXPECT_FALSE(dc.Attach(&img, &outside));
  EXPECT_FALSE(dc.IsValid());
  // A band of rows 5..14 (given upside down), a line drawn along image row 10.
  ImageRect band{33, 15, 0, 5};
  ASSERT_TRUE(dc.Attach(&img, &band));
  EXPECT_EQ(dc.Height(), 10);
  // An argument of 0 asks for all rows of the image, 20 here, not for the 10 rows of the attached
  // band.
  EXPECT_EQ(dc.GetRowsSize(0), 8u * 20);  // 33 pixels: 8 bytes a row
  EXPECT_EQ(dc.GetRowsSize(3), 8u * 3);
  // Drawing uses image coordinates even though only a band is attached: the fill names rows 5 to
  // 15, not 0 to 10.
  dc.FillSolidRect(CRect(0, 5, 33, 15), RGB(255, 255, 255));
  CPen pen(PS_SOLID, 0, RGB(0, 0, 0));
  dc.SelectObject(&pen);
  dc.MoveTo(0, 10);
  // LineTo leaves out its end point, so ending at 33 is what colours the last column, 32.
  dc.LineTo(33, 10);
  dc.FillSolidRect(CRect(0, 0, 33, 5), RGB(255, 255, 255));  // outside the band: clipped
  EXPECT_TRUE(dc.Release());
  for (LONG y = 0; y < 20; ++y) {
    const BYTE* row = dib::RowFromTop(img.GetDib(), y);
    bool white = y >= 5 && y < 15 && y != 10;
    // The leftmost pixel is the highest bit of a byte: x = 9 is bit 6 of byte 1. Rows outside the
    // band must still be 0, as they were created.
    for (LONG x = 0; x < 33; ++x) ASSERT_EQ((row[x >> 3] >> (7 - (x & 7))) & 1, white ? 1 : 0) << x << "," << y;
  }
  // The top row alone is the last row stored.
  ImageRect top{0, 0, 33, 1};
  ASSERT_TRUE(dc.Attach(&img, &top));
  // Rows are stored bottom-up, so image row 0 begins 19 rows of 8 bytes, or 152 bytes, into the
  // bits.
  EXPECT_EQ(dc.GetRowAddress(0), img.GetBits() + 8 * 19);
  dc.FillSolidRect(CRect(0, 0, 33, 1), RGB(255, 255, 255));
  dc.Release();
  EXPECT_EQ(dib::RowFromTop(img.GetDib(), 0)[0], 0xFF);
  // Row 19 is the first one stored; it would turn white if the band were placed from the wrong
  // end.
  EXPECT_EQ(dib::RowFromTop(img.GetDib(), 19)[0], 0x00);
}

}  // namespace
