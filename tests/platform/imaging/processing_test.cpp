// Image objects, the two 1-bit forms, the error stack and the processing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/platform/imaging/imaging_test_support.h"

using namespace kelvo::testing;
namespace dib = platform::imaging::dib;

namespace {

// Several tests compare the whole error stack with an exact list, so each has to start with an
// empty one.
class Processing : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
};

// The value of a pixel is its column, so tests can tell from x what to expect. Values repeat from
// column 256 on.
HIMAGE GreyRamp(LONG w, LONG h) {
  HIMAGE img = 0;
  ImgCreate(w, h, 8, nullptr, &img);
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) dib::RowFromTop(d, y)[x] = static_cast<BYTE>(x);
  return img;
}

TEST_F(Processing, ErrorStackKeepsFileLineCodeAndValues) {
  EXPECT_EQ(ImgPushError("some/where/codec.cpp", 42, IMG_ERR_CORRUPT, 7, -8), 1);
  ImgPushError("x.cpp", 1, IMG_ERR_SCAN_CANCELLED);
  ASSERT_EQ(ImgGetErrorCount(), 2);
  // Room for seven characters and the closing zero, fewer than the file name needs.
  char file[8];
  int line = 0, code = 0;
  long v1 = 0, v2 = 0;
  ASSERT_EQ(ImgGetError(0, file, sizeof file, &line, &code, &v1, &v2), 0);
  EXPECT_STREQ(file, "some/wh");  // cut to the buffer
  EXPECT_EQ(line, 42);
  EXPECT_EQ(code, IMG_ERR_CORRUPT);
  EXPECT_EQ(v1, 7);
  EXPECT_EQ(v2, -8);
  // Two errors have the indexes 0 and 1, so 2 is the first one refused.
  EXPECT_EQ(ImgGetError(2, file, sizeof file, &line, &code, &v1, &v2), 1);
  EXPECT_EQ(code, IMG_ERR_CORRUPT);  // untouched
  ImgClearErrors();
  EXPECT_EQ(ImgGetErrorCount(), 0);
  EXPECT_STREQ(ImgFindErrorText(-4043), "TWAIN scanning operation has been canceled");
  EXPECT_STREQ(ImgFindErrorText(-2113), "Interrupted by user");
  EXPECT_EQ(ImgFindErrorText(-12345), nullptr);
  // Pins the numbers as well as the names, so renumbering a code fails here.
  EXPECT_EQ(IMG_ERR_SCAN_CANCELLED, -4043);
  EXPECT_EQ(IMG_ERR_INTERRUPTED, -2113);
}

TEST_F(Processing, HandlesAreCheckedNeverFollowed) {
  HIMAGE img = 0;
  ASSERT_EQ(ImgCreate(10, 4, 1, nullptr, &img), 0);
  EXPECT_TRUE(ImgIsValid(img));
  EXPECT_EQ(ImgDelete(img), 0);
  EXPECT_FALSE(ImgIsValid(img));
  LONG w;
  // The handle of a deleted image is refused like one never given out. This call, the second
  // delete and the rotation push one error each, while ImgIsValid pushes none.
  EXPECT_EQ(ImgGetSize(img, &w, nullptr, nullptr), 1);
  EXPECT_EQ(ImgDelete(img), 1);
  EXPECT_EQ(ImgRotate(999, 3, 0), 1);
  EXPECT_EQ(ErrorCodes(), (std::vector<int>{IMG_ERR_BAD_HANDLE, IMG_ERR_BAD_HANDLE, IMG_ERR_BAD_HANDLE}));
}

TEST_F(Processing, PackedAndPlainFormsHoldTheSamePixels) {
  HIMAGE img = MakeBilevel(13, 5, [](LONG x, LONG y) { return (x * 3 + y) % 4 == 0; });
  ASSERT_TRUE(ImgIsPacked(img));
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  EXPECT_EQ(dib::Compression(d), dib::kCompressionPacked1);
  // 13 pixels need two bytes in the packed form; the plain form below pads each row to a multiple
  // of four.
  EXPECT_EQ(dib::Stride(d), 2u);
  BYTE* bits = nullptr;
  ImgGetBits(img, &bits);
  // The pixels follow the 40-byte header and two palette entries of four bytes.
  EXPECT_EQ(bits, d + 40 + 8);
  // Top row first in the packed form: row 0 holds x = 0, 4, 8, 12.
  EXPECT_EQ(bits[0], 0x88);
  // Pixels 8 and 12 are set; the low three bits are padding and stay clear.
  EXPECT_EQ(bits[1], 0x88);
  ASSERT_EQ(ImgExpandRows(img), 0);
  // Fetched again, because changing the form changes the size of the rows and the old pointer may
  // no longer hold.
  ImgGetDib(img, &d);
  EXPECT_EQ(dib::Compression(d), dib::kCompressionNone);
  EXPECT_EQ(dib::Stride(d), 4u);
  // Bottom row first in the plain form: the last stored row is image row 0.
  EXPECT_EQ(d[48 + 4 * 4], 0x88);
  for (LONG y = 0; y < 5; ++y)
    for (LONG x = 0; x < 13; ++x) EXPECT_EQ(BitAt(img, x, y), (x * 3 + y) % 4 == 0);
  ASSERT_EQ(ImgCompactRows(img), 0);
  EXPECT_TRUE(ImgIsPacked(img));
  // Deeper images have one form only.
  HIMAGE grey = GreyRamp(5, 5);
  EXPECT_EQ(ImgCompactRows(grey), 0);
  EXPECT_FALSE(ImgIsPacked(grey));
}

TEST_F(Processing, CreateFromADibCopiesIt) {
  HIMAGE a = MakeBilevel(9, 3, [](LONG x, LONG) { return x % 2; });
  ImgExpandRows(a);
  ImgSetResolution(a, {300, 1, 300, 1, IMG_RES_INCH});
  BYTE* d = nullptr;
  ImgGetDib(a, &d);
  HIMAGE b = 0;
  // With a DIB given, the zero width, height and depth are not used; they come from its header.
  ASSERT_EQ(ImgCreate(0, 0, 0, d, &b), 0);
  BYTE* e = nullptr;
  ImgGetDib(b, &e);
  std::size_t size = 0;
  ImgGetDibSize(a, &size);
  EXPECT_NE(d, e);
  EXPECT_EQ(std::memcmp(d, e, size), 0);
  ImgResolution r;
  ImgGetResolution(b, &r);
  // The copy knows only what the DIB holds, and its header counts pixels per metre. The inch is
  // lost and 300 / 0.0254 is stored as 11811.
  EXPECT_EQ(r.unit, IMG_RES_METRE);
  EXPECT_EQ(r.xNum, 11811);
}

TEST_F(Processing, ThresholdSplitsAtTheLevel) {
  HIMAGE img = GreyRamp(256, 2);
  ImgSetResolution(img, {300, 1, 300, 1, IMG_RES_INCH});
  // The level itself counts as white: 176 becomes a set bit and 175 a clear one.
  ASSERT_EQ(ImgThreshold(img, 1, 176, 0, 0, 0), 0);
  LONG w, h;
  int bits;
  ImgGetSize(img, &w, &h, &bits);
  EXPECT_EQ(bits, 1);
  EXPECT_TRUE(ImgIsPacked(img));
  for (LONG x = 0; x < 256; ++x) EXPECT_EQ(BitAt(img, x, 1), x >= 176) << x;
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  // The resolution has to survive the change from 8 bits to 1.
  EXPECT_EQ(dib::XPelsPerMeter(d), 11811);
  // Colour pixels by luminance: pure red (76) is black at 100, white at 76.
  for (int level : {76, 77}) {
    HIMAGE c = 0;
    ImgCreate(1, 1, 24, nullptr, &c);
    BYTE* bits24 = nullptr;
    ImgGetBits(c, &bits24);
    // Pixels are stored blue, green, red, so index 2 is red; the other two bytes keep the zero
    // they were created with.
    bits24[2] = 255;
    ImgThreshold(c, 1, level, 0, 0, 0);
    EXPECT_EQ(BitAt(c, 0, 0), level == 76);
  }
  EXPECT_EQ(ImgThreshold(img, 2, 176, 0, 0, 0), 1);
  EXPECT_EQ(ImgThreshold(img, 1, 256, 0, 0, 0), 1);
}

TEST_F(Processing, RotationTurnsClockwiseOnScreen) {
  // A dot right of the centre goes below it after +90 degrees.
  HIMAGE img = MakeBilevel(21, 21, [](LONG x, LONG y) { return !(x == 15 && y == 10); });
  // The odd size puts the centre on pixel (10, 10), so a dot five to its right lands exactly five
  // below it. All other pixels must stay white, the corners included.
  ASSERT_EQ(ImgRotate(img, 90, 0), 0);
  for (LONG y = 0; y < 21; ++y)
    for (LONG x = 0; x < 21; ++x) EXPECT_EQ(BitAt(img, x, y), !(x == 10 && y == 15)) << x << "," << y;
  EXPECT_TRUE(ImgIsPacked(img));
  // Growing keeps every pixel of a wide image turned upright.
  HIMAGE wide = MakeBilevel(40, 10, [](LONG, LONG) { return false; });
  ASSERT_EQ(ImgRotate(wide, 90, IMG_ROTATE_RESIZE), 0);
  LONG w, h;
  ImgGetSize(wide, &w, &h, nullptr);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 40);
  // A NaN passes no comparison, so a plain range check could let it through; it must be refused.
  EXPECT_EQ(ImgRotate(wide, std::nan(""), 0), 1);
}

// Count of black pixels in each row.
std::vector<int> RowBlacks(HIMAGE img) {
  LONG w, h;
  ImgGetSize(img, &w, &h, nullptr);
  // Rows start at 0, and a clear bit counts as black. Only 1-bit images can be counted, since
  // BitAt reads single bits.
  std::vector<int> rows(static_cast<std::size_t>(h));
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) rows[static_cast<std::size_t>(y)] += !BitAt(img, x, y);
  return rows;
}

TEST_F(Processing, DeskewStraightensSlopedLines) {
  // Five lines falling 3 rows per 100 columns (1.72 degrees, down to the right).
  const double slope = 0.03;
  // The lines start at rows 60, 80, 100, 120 and 140 and fall 12 rows over the width of 400, so
  // they neither meet nor leave the page.
  auto onLine = [&](LONG x, LONG y) {
    for (int k = 0; k < 5; ++k)
      if (std::lround(60 + 20 * k + slope * x) == y) return true;
    return false;
  };
  HIMAGE img = MakeBilevel(400, 240, [&](LONG x, LONG y) { return !onLine(x, y); });
  double angle = 0;
  ASSERT_EQ(ImgDeskew(img, &angle), 0);
  // The angle is the turn that was applied, not the slope found: lines falling to the right need a
  // counterclockwise turn, which is negative.
  EXPECT_NEAR(angle, -std::atan(slope) * 180 / 3.14159265358979, 0.1);
  // Straight: some rows now hold nearly a whole line.
  std::vector<int> rows = RowBlacks(img);
  // Before the turn a row held about 33 black pixels, as each line moves down a row every 33
  // columns; a level line of 400 fills far more.
  EXPECT_GT(*std::max_element(rows.begin(), rows.end()), 300);
  // An empty page has nothing to straighten.
  HIMAGE blank = MakeBilevel(50, 50, [](LONG, LONG) { return true; });
  ASSERT_EQ(ImgDeskew(blank, &angle), 0);
  // The variable still held the angle of the first page, so the 0 shows that it is written for an
  // empty page too.
  EXPECT_EQ(angle, 0);
  HIMAGE grey = GreyRamp(4, 4);
  EXPECT_EQ(ImgDeskew(grey, &angle), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_BAD_DEPTH});
}

TEST_F(Processing, RotatingByTheMeasuredAngleLevelsALine) {
  // The scanning code rotates by -atan(slope) in degrees; that must level a line falling to the right.
  // The line is a staircase of 15 steps; levelled, it lies in two adjacent rows.
  HIMAGE img = MakeBilevel(300, 100, [](LONG x, LONG y) { return std::lround(30 + 0.05 * x) != y; });
  std::vector<int> before = RowBlacks(img);
  // Each stair is about 20 columns wide, so no row holds much more than that before the turn.
  EXPECT_LT(*std::max_element(before.begin(), before.end()), 30);
  // The factor is 180 / pi, which turns radians into degrees; the angle is about -2.86.
  ASSERT_EQ(ImgRotate(img, -std::atan(0.05) * 57.29577950560105, 0), 0);
  std::vector<int> rows = RowBlacks(img);
  int best = 0;
  // Adjacent rows are added because a level line may still straddle two; together they must hold
  // more than 280 of its 300 pixels.
  for (std::size_t y = 0; y + 1 < rows.size(); ++y) best = std::max(best, rows[y] + rows[y + 1]);
  EXPECT_GT(best, 280);
}

TEST_F(Processing, InvertPasteAndCrop) {
  HIMAGE img = MakeBilevel(11, 6, [](LONG x, LONG) { return x < 5; });
  ASSERT_EQ(ImgInvert(img, 0, 1), 0);
  for (LONG x = 0; x < 11; ++x) EXPECT_EQ(BitAt(img, x, 3), x >= 5);
  // Padding of the packed rows stays clear after inverting.
  BYTE* bits = nullptr;
  ImgGetBits(img, &bits);
  // 11 pixels use three bits of the second byte, so the low five are padding.
  EXPECT_EQ(bits[1] & 0x1F, 0);
  HIMAGE grey = GreyRamp(3, 1);
  ImgInvert(grey, 0, 1);
  BYTE rgb[3];
  // Read through the palette, so the check holds whether the inversion changes the pixel values or
  // the palette.
  ImagePixel(grey, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 255);

  struct {
    int op;
    // The first digit is the pixel of dst, the second that of src: expect01 is a set pixel pasted
    // over a clear one.
    bool expect00, expect01, expect10, expect11;  // result for (dst, src) pixel values
  } ops[] = {{IMG_PASTE_COPY, false, true, false, true},
             {IMG_PASTE_AND, false, false, false, true},
             {IMG_PASTE_OR, false, true, true, true},
             {IMG_PASTE_XOR, false, true, true, false}};
  for (const auto& o : ops) {
    SCOPED_TRACE(o.op);
    // dst columns 0-1 clear, 2-3 set; src columns alternate clear, set; pasted at x = 1 so it overhangs.
    HIMAGE dst = MakeBilevel(5, 1, [](LONG x, LONG) { return x >= 3; });
    HIMAGE src = MakeBilevel(8, 1, [](LONG x, LONG) { return x % 2 == 1; });
    // Columns 1 to 4 of dst meet columns 0 to 3 of src, which gives the pairs 00, 01, 10 and 11 in
    // turn. The other four columns of src fall outside and are dropped.
    ASSERT_EQ(ImgPaste(dst, src, 1, 0, o.op), 0);
    EXPECT_EQ(BitAt(dst, 0, 0), false);  // outside the paste
    EXPECT_EQ(BitAt(dst, 1, 0), o.expect00);
    EXPECT_EQ(BitAt(dst, 2, 0), o.expect01);
    EXPECT_EQ(BitAt(dst, 3, 0), o.expect10);
    EXPECT_EQ(BitAt(dst, 4, 0), o.expect11);
  }
  HIMAGE dst = MakeBilevel(5, 1, [](LONG, LONG) { return false; });
  // An 8-bit image cannot be pasted into a 1-bit one.
  EXPECT_EQ(ImgPaste(dst, grey, 0, 0, IMG_PASTE_COPY), 1);
  EXPECT_EQ(ImgPaste(dst, dst, 0, 0, 3), 1);

  HIMAGE page = MakeBilevel(20, 10, [](LONG x, LONG y) { return x == 7 && y == 4; });
  // The rectangle is left, top, width, height, and is clipped to the page: 20 - 5 leaves 15
  // columns. The white pixel at (7, 4) moves to (2, 1).
  ASSERT_EQ(ImgCrop(page, {5, 3, 100, 2}), 0);
  LONG w, h;
  ImgGetSize(page, &w, &h, nullptr);
  EXPECT_EQ(w, 15);
  EXPECT_EQ(h, 2);
  EXPECT_TRUE(BitAt(page, 2, 1));
  EXPECT_TRUE(ImgIsPacked(page));
  // The refused pastes above left errors on the stack that would spoil the exact list below.
  ImgClearErrors();
  EXPECT_EQ(ImgCrop(page, {50, 50, 3, 3}), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_BAD_RECT});
}

TEST_F(Processing, ResolutionRatioAndHeader) {
  HIMAGE img = MakeBilevel(4, 4, [](LONG, LONG) { return true; });
  // 600 / 2 is 300 dpi, so the ratio must be divided out before the change to metres.
  ASSERT_EQ(ImgSetResolution(img, {600, 2, 300, 1, IMG_RES_INCH}), 0);
  BYTE* d = nullptr;
  ImgGetDib(img, &d);
  EXPECT_EQ(dib::XPelsPerMeter(d), 11811);
  ASSERT_EQ(ImgSetResolution(img, {118, 1, 118, 1, IMG_RES_CENTIMETRE}), 0);
  // Read through the pointer fetched earlier, so the header has to be changed in place.
  EXPECT_EQ(dib::XPelsPerMeter(d), 11800);
  EXPECT_EQ(ImgSetResolution(img, {1, 0, 1, 1, IMG_RES_INCH}), 1);
  EXPECT_EQ(ImgDpiToPpm(300), 11811);
  // 72 / 0.0254 is 2834.6, so the result is cut off, not rounded.
  EXPECT_EQ(ImgDpiToPpm(72), 2834);
}

TEST_F(Processing, ClipboardTakesAPlainCopy) {
  HIMAGE img = MakeBilevel(9, 2, [](LONG x, LONG) { return x == 0; });
  ASSERT_EQ(ImgCopyToClipboard(img, 0), 0);
  const std::vector<BYTE>& clip = platform::imaging::ClipboardDib();
  // Two rows of 9 pixels take four bytes each in the plain form, after 48 bytes of header and
  // palette.
  ASSERT_GE(clip.size(), 48u + 8u);
  EXPECT_EQ(dib::Compression(clip.data()), dib::kCompressionNone);
  EXPECT_EQ(dib::Width(clip.data()), 9);
  EXPECT_TRUE(ImgIsPacked(img));  // the image itself is unchanged
  std::vector<BYTE> taken;
  // The handler writes to a local variable, so it must not be called once this test has ended.
  platform::imaging::SetClipboardHandler([&](const std::vector<BYTE>& d) {
    taken = d;
    return true;
  });
  ASSERT_EQ(ImgCopyToClipboard(img, 0), 0);
  EXPECT_EQ(taken.size(), 48u + 8u);
  platform::imaging::SetClipboardHandler([](const std::vector<BYTE>&) { return false; });
  // A handler that returns false makes the copy fail.
  EXPECT_EQ(ImgCopyToClipboard(img, 0), 1);
}

}  // namespace
