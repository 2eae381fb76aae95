// The page list and the page records the recognition driver receives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "pageinput/barlines.h"
#include "pageinput/long_runs.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_records.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"
#include "platform/imaging/dib.h"
#include "tests/platform/imaging/imaging_test_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"
#include "tests/tools/page_image.h"
#include "tests/pageinput/recog_host_fake.h"

using namespace kelvo::testing;
namespace dib = platform::imaging::dib;

namespace {

// Records what the supplier asks of the application and answers the resolution dialog from a script.
class FakeHost : public kelvo::testing::FakeRecogHost {
 public:
  PageRecogSettings GetSettings() override { return settings; }
  // The resolution is passed in and out. The incoming values are recorded before they are
  // overwritten, and on Cancel they stay as they were.
  bool CorrectResolution(const char* path, int page, int& xDpi, int& yDpi) override {
    asked.push_back({path, page, xDpi, yDpi});
    if (answerDpi <= 0) return false;
    xDpi = yDpi = answerDpi;
    return true;
  }
  // A level rather than a flag, so that a missing or doubled End shows up as a value other than
  // the expected 0 or 1.
  void BeginWaitCursor() override { ++waitLevel; }
  void EndWaitCursor() override { --waitLevel; }

  struct Question {
    std::string path;
    int page, xDpi, yDpi;
  };
  // Handed out by value at each GetSettings, so a test has to fill it in before the call that is
  // to see it.
  PageRecogSettings settings;
  std::vector<Question> asked;
  int answerDpi = 0;  // 0: Cancel
  int waitLevel = 0;
};

// Lets the GetFirst/GetNext functions walk a plain list. The list is borrowed and must outlive the
// source.
class ListSource : public IPageRecogSource {
 public:
  explicit ListSource(CRecogFileList* list) : m_list(list) {}
  // The leading :: is needed: without it the name would find this member instead of the free
  // function.
  int GetPageRecogParams(PageRecogParams* p, int which) override { return ::GetPageRecogParams(m_list, p, which); }

 private:
  CRecogFileList* m_list;
};

class PageRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::imaging::ResetForTests();
    SetPageRecogHost(&host);
  }
  void TearDown() override {
    // The host is a member of the fixture, so the global pointer to it must be cleared before the
    // fixture goes away.
    SetPageRecogHost(nullptr);
    platform::imaging::ResetForTests();
  }
  // A one-page TIFF with the resolution, made through the imaging layer.
  std::string PageAt(int xDpi, int yDpi, LONG w = 40, LONG h = 30) {
    // The counter keeps names distinct, since a test may make several pages in the same folder.
    std::string path = dir.File("page" + std::to_string(files++) + ".tif");
    HIMAGE img = 0;
    ImgCreate(w, h, 1, nullptr, &img);
    // Each resolution is a fraction, dots over 1, per inch.
    ImgSetResolution(img, {xDpi, 1, yDpi, 1, IMG_RES_INCH});
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4), 0);
    ImgDelete(img);
    return path;
  }
  FakeHost host;
  TempDir dir;
  ScriptedUiAgent agent;
  int files = 0;
};

// Builds the smallest valid list: its first entry is the header, marked by page number 0 and a
// list of its own. The caller owns the returned list, and the list owns the entry.
CRecogFileList* NewListWithHeader(const char* name) {
  auto* list = new CRecogFileList;
  list->AddTail(new CRecogFileItem(name, 0, new CRecogFileList));
  return list;
}

TEST_F(PageRecords, HeaderThenPagesThenEnd) {
  std::unique_ptr<CRecogFileList> list(NewListWithHeader("Sonata"));
  std::string g4 = ImagingFixture("g4_3pages.tif");
  for (int page = 1; page <= 3; ++page) list->AddTail(new CRecogFileItem(g4.c_str(), page, nullptr));
  std::string bmp = ImagingFixture("bmp8_ramp_72dpi.bmp");
  list->AddTail(new CRecogFileItem(bmp.c_str(), 1, nullptr));
  // Adding an entry does not open its file, so a missing one is noticed only when the walk reaches
  // it.
  list->AddTail(new CRecogFileItem(dir.File("missing.tif").c_str(), 1, nullptr));
  list->dMaxWidth = 8.5;
  list->dMaxHeight = 11.0;
  // Only the low part of the stored value is the limit: 0x302 must come out as 2.
  host.settings.nRecogVoiceLimit = 0x302;
  host.settings.nRecogLanguage = 3;
  // Each option bit becomes a field of its own; text is left out here so that one field is checked
  // to stay 0.
  host.settings.wRecogOptions = RECOG_OPTION_ENDINGS | RECOG_OPTION_TRIPLETS;
  ListSource doc(list.get());
  PageRecogParams p;

  // The header carries the default page size and no bitmap.
  ASSERT_EQ(GetFirstPageRecogParams(&doc, &p), PAGE_RECOG_HEADER);
  EXPECT_STREQ(p.szPath, "Sonata");
  EXPECT_EQ(p.nPage, 0);
  EXPECT_EQ(p.pDib, nullptr);
  EXPECT_DOUBLE_EQ(p.dMaxWidth, 8.5);
  EXPECT_DOUBLE_EQ(p.dMaxHeight, 11.0);
  EXPECT_EQ(p.nPaperClass, 1);
  EXPECT_EQ(p.nOrientation, 1);
  EXPECT_EQ(p.nVoiceLimit, 2);
  EXPECT_EQ(p.nLanguage, 3);
  EXPECT_EQ(p.bEndings, 1);
  EXPECT_EQ(p.bTriplets, 1);
  EXPECT_EQ(p.bText, 0);
  EXPECT_EQ(host.waitLevel, 0);

  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(GetNextPageRecogParams(&doc, &p), PAGE_RECOG_PAGE);
    EXPECT_EQ(p.szPath, g4);
    EXPECT_EQ(p.nPage, page);
    ASSERT_NE(p.pDib, nullptr);
    EXPECT_EQ(dib::BitCount(p.pDib), 1);
    EXPECT_EQ(dib::Compression(p.pDib), dib::kCompressionNone);
    EXPECT_EQ(dib::PaletteEntries(p.pDib), 2u);
    // 300 dpi is 300 / 0.0254 = 11811 pixels per metre, rounded.
    EXPECT_EQ(dib::XPelsPerMeter(p.pDib), 11811);
    EXPECT_EQ(p.nReserved, 0);
    EXPECT_EQ(host.waitLevel, 1);  // held while the driver works on the page
  }
  // The 72-dpi BMP: thresholded at 176, offered for correction, cancelled: header unchanged.
  ASSERT_EQ(GetNextPageRecogParams(&doc, &p), PAGE_RECOG_PAGE);
  // Still 1 and not 2: moving on ends the wait that was held for the previous page before a new
  // one begins.
  EXPECT_EQ(host.waitLevel, 1);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].path, bmp);
  EXPECT_EQ(host.asked[0].page, 1);
  EXPECT_EQ(host.asked[0].xDpi, 72);
  EXPECT_EQ(host.asked[0].yDpi, 72);
  ASSERT_NE(p.pDib, nullptr);
  EXPECT_EQ(dib::BitCount(p.pDib), 1);
  // The file's own value. Recomputing it from 72 dpi with rounding would give 2835, so 2834 shows
  // that Cancel wrote nothing back.
  EXPECT_EQ(dib::XPelsPerMeter(p.pDib), 2834);
  // Bottom-up rows padded to 4 bytes; the ramp runs 0..255 over 61 columns, white from 176 on.
  const LONG w = dib::Width(p.pDib), h = dib::Height(p.pDib);
  ASSERT_EQ(w, 61);
  // The rows start after the 40-byte header and the two 4-byte palette entries of a 1-bit image.
  const BYTE* rows = p.pDib + 40 + 8;
  for (LONG x = 0; x < w; ++x) {
    // Around the threshold: column 41 has 41 * 255 / 60 = 174 and stays black, column 42 has 178
    // and turns white.
    int value = x * 255 / 60;  // pgmramp's ramp
    // A row of 61 pixels takes 8 bytes, and the top row is the last one stored, hence (h - 1) * 8.
    bool white = (rows[static_cast<std::size_t>(h - 1) * 8 + x / 8] >> (7 - x % 8)) & 1;
    EXPECT_EQ(white, value >= 176) << x;
  }
  // The missing file is a failed page; the list then ends and the last image is released.
  ASSERT_EQ(GetNextPageRecogParams(&doc, &p), PAGE_RECOG_FAILED);
  // A page whose file cannot be loaded still reports its path and number, so the driver can tell
  // which one failed.
  EXPECT_EQ(p.szPath, dir.File("missing.tif"));
  EXPECT_EQ(p.nPage, 1);
  EXPECT_EQ(p.pDib, nullptr);
  EXPECT_EQ(host.waitLevel, 0);
  ASSERT_EQ(GetNextPageRecogParams(&doc, &p), PAGE_RECOG_END);
  EXPECT_EQ(host.waitLevel, 0);
  // Reaching the end frees the image behind the last page, so a pDib from an earlier call must not
  // be used after the next one.
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
  EXPECT_EQ(host.asked.size(), 1u);
  // A missing file shows up only as the return value; no Error Report is opened for it.
  EXPECT_TRUE(agent.Asked().empty());
}

TEST_F(PageRecords, HeaderOnlyAndNoList) {
  std::unique_ptr<CRecogFileList> list(NewListWithHeader("Part"));
  // The list has no maximum size of its own (both are 0), so the defaults from the settings are
  // used: 3300 comes out as 11.0, 300 units to the inch.
  host.settings.nDefaultWidth = 3300;
  host.settings.nDefaultHeight = 2550;
  host.settings.nDefaultOrientation = 2;
  PageRecogParams p;
  // A filler pattern makes a field that the call forgets to write stand out from one that is
  // properly zero.
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(GetPageRecogParams(list.get(), &p, 0), PAGE_RECOG_HEADER);
  EXPECT_DOUBLE_EQ(p.dMaxWidth, 11.0);
  EXPECT_EQ(p.nOrientation, 2);
  EXPECT_EQ(p.nReserved, 0);
  // A nonzero argument means "the next entry" and is not an index: 0x7fff acts like 1, and after
  // the header nothing is left.
  EXPECT_EQ(GetPageRecogParams(list.get(), &p, 0x7fff), PAGE_RECOG_END);
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(GetPageRecogParams(nullptr, &p, 0), PAGE_RECOG_END);
  EXPECT_EQ(p.szPath[0], 0);
  EXPECT_EQ(p.nVoiceLimit, 0);  // zeroed before the list is looked at
}

TEST_F(PageRecords, ResolutionCheckBounds) {
  // Resolutions from 100 to 1200 dpi pass, both limits included. Each axis is judged by itself:
  // 1201 x 300 and 300 x 99 are asked about although their other value is fine.
  struct {
    int xDpi, yDpi;
    bool asked;
  } cases[] = {{300, 300, false}, {100, 1200, false}, {72, 72, true}, {1201, 300, true}, {300, 99, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.xDpi) + "x" + std::to_string(c.yDpi));
    std::unique_ptr<CRecogFileList> list(NewListWithHeader("P"));
    list->AddTail(new CRecogFileItem(PageAt(c.xDpi, c.yDpi).c_str(), 1, nullptr));
    host.asked.clear();
    host.answerDpi = 300;
    PageRecogParams p;
    // The walk has to start with 0, which delivers the header; only then does 1 deliver the page.
    GetPageRecogParams(list.get(), &p, 0);
    ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
    EXPECT_EQ(host.asked.size(), c.asked ? 1u : 0u);
    // OK writes the entered 300 dpi back as pixels per metre.
    EXPECT_EQ(dib::XPelsPerMeter(p.pDib), c.asked ? 11811 : static_cast<LONG>(c.xDpi * 39.37007874015748 + 0.5));
    // One step past the page reaches the end of the list, which releases the image and ends the
    // wait cursor; the level of 0 after the loop depends on it.
    GetPageRecogParams(list.get(), &p, 1);
  }
  EXPECT_EQ(host.waitLevel, 0);
}

TEST_F(PageRecords, PaperClassAndOrientationFromTheLargestPage) {
  // Orientation is 2 when the width exceeds the height, and the class ignores it: 11 x 8.5 is
  // class 1 like 8.5 x 11. Sizes close to a format still count as that format (8.5 x 11.7 is class
  // 2), and what is larger than 8.5 x 14 falls into class 4, as 14.01 x 8.5 does.
  struct {
    double w, h;
    int paperClass, orientation;
  } cases[] = {{8.5, 11.0, 1, 1}, {11.0, 8.5, 1, 2},  {8.27, 11.69, 2, 1}, {8.5, 11.7, 2, 1},
               {8.5, 14.0, 3, 1}, {11.0, 17.0, 4, 1}, {14.01, 8.5, 4, 2}};
  // One file serves all cases. It is only 40 x 30 pixels, wider than high, so a class or
  // orientation taken from the page instead of the list's maximum would fail.
  std::string path = PageAt(300, 300);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    std::unique_ptr<CRecogFileList> list(NewListWithHeader("P"));
    list->AddTail(new CRecogFileItem(path.c_str(), 1, nullptr));
    list->dMaxWidth = c.w;
    list->dMaxHeight = c.h;
    PageRecogParams p;
    GetPageRecogParams(list.get(), &p, 0);
    ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
    EXPECT_EQ(p.nPaperClass, c.paperClass);
    EXPECT_EQ(p.nOrientation, c.orientation);
    EXPECT_DOUBLE_EQ(p.dMaxWidth, c.w);
    EXPECT_DOUBLE_EQ(p.dMaxHeight, c.h);
  }
  // Rows for classes 1 to 4, indexed by class minus 1. Class 4, other paper, has the same measures
  // as class 1.
  const double table[4][2] = {{8.5, 11.0}, {8.284, 11.716}, {8.5, 14.0}, {8.5, 11.0}};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(GetPaperWidth(k), table[k - 1][0]);
    EXPECT_DOUBLE_EQ(GetPaperHeight(k), table[k - 1][1]);
  }
  // A class a page format holds but the table lacks reads the row for other paper, not memory beside the table.
  for (int k : {0, -1, 5, 32767}) {
    EXPECT_DOUBLE_EQ(GetPaperWidth(k), 8.5) << k;
    EXPECT_DOUBLE_EQ(GetPaperHeight(k), 11.0) << k;
  }
}

TEST_F(PageRecords, PathThatDoesNotFitFailsThatPageOnly) {
  // Paths of 255 bytes fit with their terminator; 256 do not. Both files exist.
  std::string page = PageAt(300, 300);
  // Renames the one real file to a path of exactly n bytes and remembers the new name, so that
  // later renames start from where the file now is.
  auto pathOfLength = [&](std::size_t n) {
    std::string path = dir.Path() + "/";
    // The 4 is for ".tif"; the slash is already part of path. n must be at least the folder's
    // length plus 5, otherwise the unsigned subtraction wraps.
    path += std::string(n - path.size() - 4, 'x') + ".tif";
    std::rename(page.c_str(), path.c_str());
    page = path;
    return path;
  };
  std::string fits = pathOfLength(255);
  std::unique_ptr<CRecogFileList> list(NewListWithHeader("P"));
  list->AddTail(new CRecogFileItem(fits.c_str(), 1, nullptr));
  // The 5 covers the slash and ".tif", which brings the total to 256.
  std::string tooLong = dir.Path() + "/" + std::string(256 - dir.Path().size() - 5, 'y') + ".tif";
  std::rename(page.c_str(), tooLong.c_str());  // the second entry's file
  std::string again = PageAt(300, 300);
  std::rename(again.c_str(), fits.c_str());  // the first entry's file back in place
  list->AddTail(new CRecogFileItem(tooLong.c_str(), 2, nullptr));
  list->AddTail(new CRecogFileItem(fits.c_str(), 1, nullptr));
  ASSERT_EQ(tooLong.size(), 256u);
  PageRecogParams p;
  GetPageRecogParams(list.get(), &p, 0);
  ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
  EXPECT_EQ(std::string(p.szPath), fits);
  ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_FAILED);
  // The path is left empty rather than cut short, while the page number is still given. A missing
  // file, in contrast, keeps its path.
  EXPECT_EQ(p.szPath[0], 0);
  EXPECT_EQ(p.nPage, 2);
  EXPECT_EQ(p.pDib, nullptr);
  // The pages after it still follow.
  ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
  EXPECT_EQ(std::string(p.szPath), fits);
  EXPECT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_END);
  EXPECT_EQ(host.waitLevel, 0);
}

TEST_F(PageRecords, ImageInfoIsShownWhenTheViewAsks) {
  host.settings.bShowImageInfo = true;
  std::vector<ImageInfoRequest> shown;
  SetImageInfoDialog([&](const ImageInfoRequest& r) { shown.push_back(r); });
  std::unique_ptr<CRecogFileList> list(NewListWithHeader("P"));
  list->AddTail(new CRecogFileItem(PageAt(300, 300).c_str(), 1, nullptr));
  PageRecogParams p;
  GetPageRecogParams(list.get(), &p, 0);
  ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
  // One request after two calls: the header has no image and shows nothing.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].extension, "TIF");
  EXPECT_EQ(shown[0].page, 1);
  SetImageInfoDialog(nullptr);
}

TEST_F(PageRecords, ListWalkAndOwnership) {
  CRecogFileList list;
  EXPECT_EQ(list.GetFirst(), nullptr);
  EXPECT_EQ(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.GetNext(), nullptr);
  // Entries are created with new and handed over by AddTail; deleting one here as well would free
  // it twice.
  auto* a = new CRecogFileItem("a.tif", 1, nullptr);
  auto* b = new CRecogFileItem("b.tif", 2, nullptr);
  list.AddTail(a);
  list.AddTail(b);
  EXPECT_EQ(list.GetFirst(), a);
  EXPECT_EQ(list.GetCurrent(), a);
  EXPECT_EQ(list.GetNext(), b);
  EXPECT_EQ(list.GetCurrent(), b);
  // Stepping past the last entry returns null and leaves no current entry, rather than staying on
  // the last one.
  EXPECT_EQ(list.GetNext(), nullptr);
  EXPECT_EQ(list.GetCurrent(), nullptr);
  EXPECT_EQ(list.dMaxWidth, 0);
  // Loading an entry's image on first use; the list deletes entries, images and groups.
  auto* page = new CRecogFileItem(ImagingFixture("pcx1_p3.pcx").c_str(), 1, nullptr);
  list.AddTail(page);
  EXPECT_TRUE(page->GetImage().IsValid());
  // An entry can own a nested list, so DeleteAll has to free that along with the loaded image of
  // the entry before it.
  list.AddTail(new CRecogFileItem("group", 0, new CRecogFileList));
  list.DeleteAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(platform::imaging::LiveImageCount(), 0u);
}

}  // namespace

namespace {

// What the page analysis leaves of a page: every row record of the run-length image, the stave geometry and the
// barline lists.
struct PageAnalysis {
  // Copies, because the originals live in page buffers that are released before the analysis
  // returns.
  std::vector<std::vector<short>> rows;
  std::vector<BYTE> staves, barlines;
  int result = 0;
};

// Runs the analysis on bottom-up 1-bit rows through the global page state, which is reset before
// and after so that two runs can be compared byte for byte. If the buffers or the run-length image
// cannot be made, result stays 0 and the vectors stay empty.
PageAnalysis AnalyseBits(LONG width, LONG height, int dpi, const BYTE* bits) {
  PageAnalysis a;
  ResetPageStateForTests();
  SetPageResolution(static_cast<short>(dpi));
  PageImageInfo& info = *g_pPageImage;
  info.nWidth = static_cast<WORD>(width);
  info.nHeight = static_cast<WORD>(height);
  // Bytes per row, rounded up to a multiple of 4: a width of 33 gives 64 >> 3 = 8, a width of 61
  // gives 11, masked to 8.
  info.nBytesPerRow = static_cast<WORD>(((width + 31) >> 3) & 0xfffc);
  // Widened first, because the product of two WORDs is computed as int and could overflow.
  info.nTotalBytes = static_cast<DWORD>(info.nBytesPerRow) * info.nHeight;
  info.nPolarity = 1;
  if (AllocatePageBuffers() && MakeRle(&info, bits, &g_hRle, &g_pRle, &g_nRleCapacity)) {
    for (LONG y = 0; y < height; ++y) {
      const short* row = RleRow(static_cast<short>(y));
      // The first short of a row is its length in shorts, itself included.
      a.rows.emplace_back(row, row + row[0]);
    }
    // The barline search runs only if the stave search succeeded, and both must succeed for a
    // result of 1.
    a.result = GetStaves() && GetBarlines();
    // The staves without the array's pointer to its current stave.
    const BYTE* st = reinterpret_cast<const BYTE*>(g_pStaveGeom->aStave);
    // All entries of the array are copied, the unused ones too, so leftovers in them would also
    // show as a difference.
    a.staves.assign(st, st + sizeof g_pStaveGeom->aStave);
    // The count goes last, where the test below reads it with back().
    a.staves.push_back(static_cast<BYTE>(g_pStaveGeom->nCount));
    a.barlines.assign(g_pPageBarlines, g_pPageBarlines + kBarlineBufferBytes);
  }
  // Also reached when the set-up above failed. It must stay after the copies, which read from
  // these buffers.
  ReleasePageBuffers();
  ResetPageStateForTests();
  return a;
}

}  // namespace

// The imaging layer hands 1-bit rows over with clear (black) bits past the width. A page entering recognition gets
// them white: its run-length rows end in white, and the analysis equals that of the same page packed with white
// padding.
TEST_F(PageRecords, PagePaddingEntersRecognitionWhite) {
  const kelvo::pages::Page page = kelvo::pages::ReadPbm(FixturePath("pages/two-staves-150.pbm"));
  ASSERT_NE(page.width % 32, 0) << "the fixture needs padding columns";
  // A set bit is white in this image, so the page's black pixels are inverted on the way in.
  HIMAGE img = MakeBilevel(page.width, page.height, [&](LONG x, LONG y) { return !page.At(x, y); });
  ASSERT_NE(img, 0u);
  ImgSetResolution(img, {page.dpi, 1, page.dpi, 1, IMG_RES_INCH});
  const std::string path = dir.File("two-staves.tif");
  ASSERT_EQ(ImgSave(img, path.c_str(), IMG_FORMAT_TIFF_G4), 0);
  ImgDelete(img);

  std::unique_ptr<CRecogFileList> list(NewListWithHeader("Piano"));
  list->AddTail(new CRecogFileItem(path.c_str(), 1, nullptr));
  PageRecogParams p;
  GetPageRecogParams(list.get(), &p, 0);
  ASSERT_EQ(GetPageRecogParams(list.get(), &p, 1), PAGE_RECOG_PAGE);
  // Points into the image held by the list. It stays valid until the next step of the walk, which
  // is therefore left to the end of the test.
  const BYTE* bits = p.pDib + dib::BitsOffset(p.pDib);
  const std::size_t stride = dib::PlainStride(page.width, 1);
  // Checks the columns from the page's width to the end of the padded row, highest bit first.
  for (int y = 0; y < page.height; ++y)
    for (std::size_t x = page.width; x < stride * 8; ++x)
      ASSERT_TRUE((bits[y * stride + x / 8] >> (7 - x % 8)) & 1) << "padding bit " << x << " of row " << y;

  PageAnalysis fromFile = AnalyseBits(page.width, page.height, page.dpi, bits);
  PageImageInfo packedInfo;
  // The reference: the same page packed directly, without the file and the imaging layer in
  // between.
  const std::vector<BYTE> packed = kelvo::pages::PackBottomUp(page, &packedInfo);
  PageAnalysis fromPacked = AnalyseBits(page.width, page.height, page.dpi, packed.data());
  ASSERT_EQ(fromFile.result, 1);
  // Without any staves the comparisons below could agree and prove little.
  ASSERT_GT(fromFile.staves.back(), 0) << "staves found";
  ASSERT_EQ(fromFile.rows.size(), static_cast<std::size_t>(page.height));
  // The row width in pixels with its padding, which is where the run-length rows end.
  const short W = static_cast<short>(stride * 8);
  for (const std::vector<short>& row : fromFile.rows)
    ASSERT_EQ(row.end()[-2], W) << "every row closes with (W, W): no black run past the width";
  EXPECT_TRUE(fromFile.rows == fromPacked.rows);
  EXPECT_TRUE(fromFile.staves == fromPacked.staves);
  EXPECT_TRUE(fromFile.barlines == fromPacked.barlines);
  // Steps past the page, so that its image is released and the wait cursor ended while the host is
  // still installed.
  GetPageRecogParams(list.get(), &p, 1);
}
