// Malformed files: every reader checks what it takes from the file and reports an error, never reading past the
// bytes it was given (the sanitizer build checks that part).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/files/file.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/imaging.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/test_env.h"

using namespace kelvo::testing;
using Bytes = std::vector<BYTE>;

namespace {

// Reset on both sides because tests here change process-wide state, such as the image size limit,
// and do not put it back themselves.
class Malformed : public ::testing::Test {
 protected:
  void SetUp() override { platform::imaging::ResetForTests(); }
  void TearDown() override { platform::imaging::ResetForTests(); }
};

// Writes v low byte first and grows the buffer with zeros when the field lies past its end, which
// lets Dcx build a file from nothing.
void Put32(Bytes& b, std::size_t at, DWORD v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void Put16(Bytes& b, std::size_t at, WORD v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<BYTE>(v);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}

// A sound 8-bit BMP of 4 x 2 with a 256-entry palette.
Bytes Bmp(LONG width = 4, LONG height = 2, int bits = 8) {
  // 54 bytes of headers, 256 palette entries of 4 bytes and two rows of 4 bytes make 1086. The
  // size stays the same whatever width, height or depth is passed, so larger claims have no data
  // behind them.
  Bytes b(54 + 1024 + 8, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<DWORD>(b.size()));
  Put32(b, 10, 54 + 1024);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<DWORD>(width));
  Put32(b, 22, static_cast<DWORD>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<WORD>(bits));
  return b;
}

// A sound 8-bit PCX of 4 x 2, run-length coded, without a VGA palette.
Bytes Pcx() {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  // The edges are inclusive: right 3 and bottom 1 with left and top at 0 give 4 x 2.
  Put16(b, 8, 3);
  Put16(b, 10, 1);
  b[65] = 1;
  Put16(b, 66, 4);
  // Each pair is one row: 0xC4 is a run of four, followed by the value to repeat.
  for (BYTE v : {0xC4, 0x10, 0xC4, 0x20}) b.push_back(v);
  return b;
}

// Offsets count from the start of the file. The zero that ends the table is not added here, so
// callers pass it themselves: {12, 0} fills bytes 4 to 11 and the page starts at 12.
Bytes Dcx(std::vector<DWORD> offsets, const Bytes& page) {
  Bytes b;
  Put32(b, 0, 987654321);
  for (std::size_t i = 0; i < offsets.size(); ++i) Put32(b, 4 + 4 * i, offsets[i]);
  b.insert(b.end(), page.begin(), page.end());
  return b;
}

// Offset of the value of tag in the first directory of a little-endian TIFF.
std::size_t TiffTagValue(const Bytes& b, WORD tag) {
  DWORD ifd = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<DWORD>(b[7]) << 24);
  WORD n = static_cast<WORD>(b[ifd] | (b[ifd + 1] << 8));
  for (WORD i = 0; i < n; ++i) {
    // Entries of 12 bytes follow the 2-byte count, each with its value in the last four bytes. The
    // result 0 can stand for "not found" because the file header lies there.
    std::size_t e = ifd + 2 + 12 * i;
    if ((b[e] | (b[e + 1] << 8)) == tag) return e + 8;
  }
  return 0;
}

Bytes FixtureBytes(const char* name) {
  std::string s = ReadFileBytes(ImagingFixture(name));
  return Bytes(s.begin(), s.end());
}

struct BadFile {
  const char* what;
  Bytes bytes;
  int code;  // the first error expected on the stack
};

TEST_F(Malformed, EachGivesAnErrorAndNoImage) {
  std::vector<BadFile> cases;
  cases.push_back({"empty file", {}, IMG_ERR_UNKNOWN_FORMAT});
  cases.push_back({"unknown kind", {'G', 'I', 'F', '8', '9', 'a'}, IMG_ERR_UNKNOWN_FORMAT});
  {
    Bytes b = Bmp();
    b.resize(20);
    cases.push_back({"BMP cut inside its header", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Bmp();
    Put32(b, 10, 1 << 20);
    cases.push_back({"BMP rows past the end", b, IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Bmp();
    // The palette ends at 54 + 1024 = 1078, so rows starting at 60 would overlap it.
    Put32(b, 10, 60);
    cases.push_back({"BMP rows inside the palette", b, IMG_ERR_CORRUPT});
  }
  // Multiplied in 32 bits, this width and height wrap round to 1, which would seem to fit the
  // file.
  cases.push_back({"BMP width x height overflows", Bmp(0x7fffffff, 0x7fffffff), IMG_ERR_TRUNCATED});
  cases.push_back({"BMP huge rows without data", Bmp(60000, 60000, 24), IMG_ERR_TRUNCATED});
  // A negative height means rows stored top-down, but the lowest 32-bit value has no positive
  // counterpart to turn it into.
  cases.push_back({"BMP lowest height", Bmp(4, INT32_MIN), IMG_ERR_CORRUPT});
  cases.push_back({"BMP zero width", Bmp(0, 2), IMG_ERR_CORRUPT});
  cases.push_back({"BMP 16 bits", Bmp(4, 2, 16), IMG_ERR_BAD_DEPTH});
  {
    Bytes b = Bmp();
    Put32(b, 46, 300);
    cases.push_back({"BMP palette larger than the depth allows", b, IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Bmp(4, 2, 24);
    Put32(b, 30, 1);
    cases.push_back({"BMP 24 bits run-length coded", b, IMG_ERR_UNSUPPORTED});
  }
  {
    Bytes b = Bmp();
    Put32(b, 30, 1);
    // Drops the eight plain pixel bytes so that the coded rows start where the header says the
    // pixels are.
    b.resize(54 + 1024);
    for (BYTE v : {0x02, 0x05, 0x00, 0x00, 0x02})  // a run, an end of line, half a run: no end mark
      b.push_back(v);
    cases.push_back({"BMP run-length rows without their end", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Bmp(4, -2);
    Put32(b, 30, 1);
    cases.push_back({"BMP run-length rows top-down", b, IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Bmp();
    Put32(b, 14, 2000);
    cases.push_back({"BMP header size past the end", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Pcx();
    b.resize(100);
    cases.push_back({"PCX cut inside its header", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Pcx();
    // Removes the value of the second run, leaving its count byte as the last byte of the file.
    b.pop_back();
    cases.push_back({"PCX run cut short", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Pcx();
    Put16(b, 4, 9);
    cases.push_back({"PCX right edge before left edge", b, IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Pcx();
    Put16(b, 66, 2);
    cases.push_back({"PCX lines shorter than the width", b, IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Pcx();
    // Both sides become 65535, so the page claims more than 4 GB of pixels while only four coded
    // bytes follow the header.
    Put16(b, 8, 65534);
    Put16(b, 10, 65534);
    Put16(b, 66, 65535);
    cases.push_back({"PCX huge page from a few bytes", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = Pcx();
    b[3] = 2;
    cases.push_back({"PCX two bits a plane", b, IMG_ERR_BAD_DEPTH});
  }
  {
    Bytes b = Dcx({}, {});
    cases.push_back({"DCX table without its end", b, IMG_ERR_TRUNCATED});
  }
  cases.push_back({"DCX page past the end", Dcx({5000, 0}, Pcx()), IMG_ERR_CORRUPT});
  cases.push_back({"DCX page inside the table", Dcx({4, 0}, Pcx()), IMG_ERR_CORRUPT});
  {
    // 1024 pages and the closing zero make a table of 1025 entries, so the page starts at 4 + 4 *
    // 1025. Each offset is good in itself; only their number is wrong.
    std::vector<DWORD> many(1024, 4 + 4 * 1025);
    many.push_back(0);
    cases.push_back({"DCX more than 1023 pages", Dcx(many, Pcx()), IMG_ERR_CORRUPT});
  }
  {
    Bytes b = Pcx();
    // The table is sound here, so the error has to come from reading the PCX page inside it.
    b.pop_back();
    cases.push_back({"DCX page with a short run", Dcx({12, 0}, b), IMG_ERR_TRUNCATED});
  }
  cases.push_back({"TIFF directory past the end", {'I', 'I', 42, 0, 0xff, 0xff, 0, 0}, IMG_ERR_TRUNCATED});
  cases.push_back({"TIFF directory inside the header", {'I', 'I', 42, 0, 2, 0, 0, 0, 0, 0}, IMG_ERR_CORRUPT});
  {
    Bytes b = FixtureBytes("none_ramp.tif");
    b.resize(b.size() / 2);  // the directory follows the strip
    cases.push_back({"TIFF cut before its directory", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = FixtureBytes("none_ramp.tif");
    std::size_t strip = TiffTagValue(b, 273);
    ASSERT_NE(strip, 0u);
    // The strip of 427 bytes starts 30 bytes before the end of the file.
    Put32(b, strip, static_cast<DWORD>(b.size() - 30));
    // Only 30 of the 427 bytes are left after the new offset, so the strip starts inside the file
    // and ends outside it.
    cases.push_back({"TIFF strip running past the end", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = FixtureBytes("none_ramp.tif");
    std::size_t at = TiffTagValue(b, 273);
    // Adding the strip's 427 bytes to this offset exceeds the largest signed 32-bit number, so a
    // bounds check done in that type would overflow.
    Put32(b, at, 0x7ffffff0);
    cases.push_back({"TIFF strip offset past the end", b, IMG_ERR_TRUNCATED});
  }
  {
    Bytes b = FixtureBytes("none_ramp.tif");
    std::size_t w = TiffTagValue(b, 256), h = TiffTagValue(b, 257);
    // The width and height tags are shorts in this file.
    Put16(b, w, 65535);
    Put16(b, h, 65535);
    cases.push_back({"TIFF huge page over a small strip", b, IMG_ERR_TOO_LARGE});
  }
  {
    Bytes b = FixtureBytes("g4_3pages.tif");
    std::size_t counts = TiffTagValue(b, 279);
    ASSERT_NE(counts, 0u);
    // The directory and the offset stay valid, so the fault shows only when the G4 data is
    // decoded.
    Put32(b, counts, 3);  // three bytes of the coded page
    cases.push_back({"TIFF G4 data cut short", b, IMG_ERR_COMPRESSION});
  }

  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    ImgClearErrors();
    CMemFile file(c.bytes);
    // A value other than 0 shows that a failed load clears the handle instead of leaving it as it
    // was.
    HIMAGE img = 123;
    int errors = ImgLoadPage(&file, 1, &img);
    EXPECT_GE(errors, 1);
    EXPECT_EQ(img, 0u);
    // The return value is the number of errors on the stack, which holds only because the stack
    // was cleared for this case.
    EXPECT_EQ(errors, ImgGetErrorCount());
    std::vector<int> codes = ErrorCodes();
    ASSERT_FALSE(codes.empty());
    // The oldest entry is compared, so a caller further up may push errors of its own after it.
    EXPECT_EQ(codes[0], c.code);
    EXPECT_NE(ImgFindErrorText(codes[0]), nullptr);
  }
  // No case may leave an image behind, not even one that failed halfway through.
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
}

// A short deterministic mutation run over the corpus, so that every build (and the sanitizer build in
// particular) exercises the readers on damaged files; the libFuzzer targets under fuzz/ go further.
TEST_F(Malformed, MutatedCorpusFilesDecodeOrFailCleanly) {
  namespace pi = platform::imaging;
  // The limit of 4 MB keeps damaged sizes from turning into huge allocations.
  pi::SetMaxImageBytes(std::size_t{4} << 20);
  // The fixed seed repeats the same damage on each run, so the name and round in a failure message
  // are enough to find it again. Adding, removing or reordering files changes the damage done to
  // those after them.
  std::mt19937 rng(2113);
  const char* files[] = {"g4_3pages.tif",    "g3_p1.tif",    "packbits_p2.tif", "lzw_ramp.tif",
                         "none_colour.tif",  "bmp1_p1.bmp",  "bmp4_ramp16.bmp", "bmp8_ramp_72dpi.bmp",
                         "bmp24_colour.bmp", "pcx1_p3.pcx",  "pcx4_ramp16.pcx", "pcx8_ramp.pcx",
                         "pcx24_colour.pcx", "dcx3_mono.dcx"};
  int decoded = 0, refused = 0;
  for (const char* name : files) {
    const Bytes original = FixtureBytes(name);
    for (int round = 0; round < 150; ++round) {
      Bytes b = original;
      switch (rng() % 3) {
        case 0:  // a few bytes changed
          // The bound is drawn anew on each pass; the first pass always runs and a fifth never
          // does, so one to four bytes are written.
          for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) b[rng() % b.size()] = static_cast<BYTE>(rng());
          break;
        case 1:  // cut short
          // The new length is at most one less than the old, and it can be 0.
          b.resize(rng() % b.size());
          break;
        default:  // a header field set to an extreme
          // The highest offset is 35, so the four bytes end by byte 39 and Put32 never grows the
          // file.
          if (b.size() > 40) Put32(b, rng() % 36, rng() % 2 ? 0xFFFFFFFF : 0x7FFFFFFF);
      }
      ImgClearErrors();
      int count = 0;
      if (pi::DecodePageCount(b.data(), b.size(), &count) != 0) {
        ++refused;
        continue;
      }
      // A damaged file may claim any number of pages; three are enough here.
      for (int page = 1; page <= std::min(count, 3); ++page) {
        pi::DecodedPage out;
        int errors = pi::DecodePage(b.data(), b.size(), page, out);
        EXPECT_EQ(errors, ImgGetErrorCount()) << name << " round " << round;
        // Cleared after each page, or the errors of one page would be counted with those of the
        // next.
        ImgClearErrors();
        if (errors) {
          ++refused;
          continue;
        }
        ++decoded;
        // Has to stop the test: the checks below read the 40-byte header from this buffer.
        ASSERT_GE(out.dib.size(), 40u);
        EXPECT_EQ(pi::dib::CheckHeader(out.dib.data()), IMG_SUCCESS);
        // The size worked out from the header must match the buffer, since code that finds rows
        // from the header relies on those bytes being there.
        EXPECT_EQ(pi::dib::TotalSize(out.dib.data()), out.dib.size()) << name << " round " << round;
      }
    }
  }
  // Both outcomes occur: damage that the formats cannot notice, and damage that is refused.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(Malformed, ImageSizeLimitHolds) {
  platform::imaging::SetMaxImageBytes(1 << 16);
  HIMAGE img = 0;
  EXPECT_EQ(ImgCreate(1000, 1000, 8, nullptr, &img), 1);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{IMG_ERR_TOO_LARGE});
  ImgClearErrors();
  // 100 x 100 bytes with header and palette come to about 11 KB, well within the 64 KB limit, so
  // the limit does not refuse everything.
  EXPECT_EQ(ImgCreate(100, 100, 8, nullptr, &img), 0);
  EXPECT_EQ(ImgCreate(-1, 5, 8, nullptr, &img), 1);
  EXPECT_EQ(ImgCreate(5, 5, 16, nullptr, &img), 1);
}

}  // namespace
