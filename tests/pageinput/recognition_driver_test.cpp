// The recognition driver over engraved pages: pages recognized into a new score part, a failing page deleted after
// the question, a cancel leaving the score and the switches as they were, the resolution of a page header, the
// page metrics of a page smaller than the list's largest and the parts set up from the fullest system.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "pageinput/page_buffers.h"
#include "pageinput/recognition_driver.h"
#include "pageinput/symbol_recognition.h"
#include "platform/memory/global_memory.h"
#include "score/score_services.h"
#include "score/shell_calls.h"
#include "score/undo_journal.h"
#include "tests/score/score_fixture.h"
#include "tests/tools/page_image.h"

namespace {

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

// A page as the supplier hands it: a packed 1-bit bitmap with its header, palette and bottom-up rows.
std::vector<BYTE> MakeDib(const kelvo::pages::Page& page, LONG ppm) {
  PageImageInfo info;
  std::vector<BYTE> bits = kelvo::pages::PackBottomUp(page, &info);
  std::vector<BYTE> d(40 + 8 + bits.size(), 0);
  auto put32 = [&](std::size_t off, DWORD v) { std::memcpy(d.data() + off, &v, 4); };
  auto put16 = [&](std::size_t off, WORD v) { std::memcpy(d.data() + off, &v, 2); };
  put32(0, 40);
  put32(4, static_cast<DWORD>(page.width));
  put32(8, static_cast<DWORD>(page.height));
  put16(12, 1);
  put16(14, 1);
  put32(20, static_cast<DWORD>(bits.size()));
  put32(24, static_cast<DWORD>(ppm));
  put32(28, static_cast<DWORD>(ppm));
  put32(32, 2);
  // Palette: black, then white.
  std::memset(d.data() + 44, 0xFF, 3);
  std::memcpy(d.data() + 48, bits.data(), bits.size());
  return d;
}

LONG PpmOfDpi(int dpi) { return static_cast<LONG>(dpi / 0.0254 + 0.5); }

// The document's side: a header, then its pages, each a fixture (or a record the supplier could not load).
class ListSource : public IPageRecogSource {
 public:
  struct Entry {
    std::string path;
    int page = 1;
    std::vector<BYTE> dib;  // empty: the page could not be handed over
  };
  std::string header = "C:\\scans\\Sonatas";
  std::vector<Entry> pages;
  double maxWidth = 8.5, maxHeight = 11.0;

  // kFixtureDpi: the header gives the fixture's own resolution.
  static constexpr LONG kFixtureDpi = LONG_MIN;
  void Add(const std::string& fixture, LONG ppm = kFixtureDpi, int page = 1) {
    kelvo::pages::Page p = kelvo::pages::ReadPbm(PagePath(fixture));
    pages.push_back({"C:\\scans\\" + fixture, page, MakeDib(p, ppm == kFixtureDpi ? PpmOfDpi(p.dpi) : ppm)});
  }
  void AddUnloadable(const std::string& path) { pages.push_back({path, 1, {}}); }

  int GetPageRecogParams(PageRecogParams* p, int which) override {
    std::memset(p, 0, sizeof *p);
    next = which == 0 ? 0 : next + 1;
    p->nVoiceLimit = 2;
    p->bEndings = 1;
    p->nPaperClass = 1;
    p->nOrientation = 1;
    p->dMaxWidth = maxWidth;
    p->dMaxHeight = maxHeight;
    if (next == 0) {
      std::strncpy(p->szPath, header.c_str(), sizeof p->szPath - 1);
      return PAGE_RECOG_HEADER;
    }
    if (next > static_cast<int>(pages.size())) return PAGE_RECOG_END;
    Entry& e = pages[static_cast<std::size_t>(next - 1)];
    std::strncpy(p->szPath, e.path.c_str(), sizeof p->szPath - 1);
    p->nPage = e.page;
    if (e.dib.empty()) return PAGE_RECOG_FAILED;
    p->pDib = e.dib.data();
    return PAGE_RECOG_PAGE;
  }

 private:
  int next = 0;
};

// The progress dialog: every call recorded; the call numbered cancelAt (from 1) and every later one report a
// cancel.
struct FakeProgress {
  std::vector<std::string> calls;
  int cancelAt = 0;
  int begun = 0, ended = 0;
  BOOL Answer() { return cancelAt > 0 && static_cast<int>(calls.size()) >= cancelAt ? FALSE : TRUE; }
};
FakeProgress* g_progress = nullptr;

BOOL FakeBegin(UINT id, BOOL) {
  ++g_progress->begun;
  g_progress->calls.push_back("begin " + std::to_string(id));
  return TRUE;
}
BOOL FakeEnd() {
  ++g_progress->ended;
  g_progress->calls.push_back("end");
  return TRUE;
}
BOOL FakeSetPos(int pos) {
  g_progress->calls.push_back("pos " + std::to_string(pos));
  return g_progress->Answer();
}
BOOL FakeDeltaPos(int delta) {
  g_progress->calls.push_back("delta " + std::to_string(delta));
  return g_progress->Answer();
}
BOOL FakeSetText(const char* text) {
  g_progress->calls.push_back(std::string("text ") + text);
  return g_progress->Answer();
}

// What the symbol half saw of each page.
struct SeenPage {
  int dpi, unit, sixth, bandRows, staves;
};
std::vector<SeenPage> g_seen;
short RecordingRecognizeChords(int, ScoreRoot*, StaveGeomArray* staves, BYTE*) {
  g_seen.push_back({g_nPageDpi, g_nDpiUnit, g_nDpiSixth, g_nBandRows, staves->nCount});
  return 1;
}

class DriverTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    progress = FakeProgress{};
    g_progress = &progress;
    ShellCallServices shell{};
    shell.ProgressBegin = FakeBegin;
    shell.ProgressEnd = FakeEnd;
    shell.ProgressSetPos = FakeSetPos;
    shell.ProgressDeltaPos = FakeDeltaPos;
    shell.ProgressSetText = FakeSetText;
    SetShellCallServices(&shell);
    g_seen.clear();
    SetRecognizeChords(RecordingRecognizeChords);
  }
  void TearDown() override {
    SetRecognizeChords(nullptr);
    SetShellCallServices(nullptr);
    ReleasePageBuffers();
    ResetPageStateForTests();
    g_progress = nullptr;
    ScoreTest::TearDown();
  }
  // An open score of one score part, as a document recognizing further pages into it holds it; the switches set
  // to a state the driver must give back.
  void OpenScore() {
    Build(1, 1, 1, 1);
    StartCursor(score, 0);
    SelectScorePart(score, 0, 0);
    UndoSetReady(ws, TRUE);
    UndoAllowPush(ws, FALSE);
    ScoreConverter().EnableProcessing(FALSE);
  }
  void ExpectSwitchesAsOpened() {
    EXPECT_EQ(ScoreConverter().EnableProcessing(FALSE), FALSE) << "conversion stays as it was";
    EXPECT_EQ(RdD(ws->raw, wsl::kUndoReady), 1u);
    EXPECT_EQ(RdD(ws->raw, wsl::kPushAllowed), 0u);
  }
  std::string PageImagePath(int scorePart, int page) {
    SelectScorePart(score, 3, scorePart);
    SelectPage(score, 3, page);
    return GetPageImagePath(score, 3);
  }
  int PagesOf(int scorePart) {
    SelectScorePart(score, 3, scorePart);
    return LOWORD(GetPageCount(score, 3));
  }

  FakeProgress progress;
  ListSource source;
};

TEST_F(DriverTest, ThreePagesWithTheSecondFailingGiveTwoPagesWhenTheUserGoesOn) {
  source.Add("lone-stave-150.pbm");
  source.Add("no-music-150.pbm");
  source.Add("two-staves-150.pbm", ListSource::kFixtureDpi, 3);
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Recognition failed for this page", IDOK);

  EXPECT_EQ(RecognizeImageFiles(ws, &source), 2);
  ASSERT_TRUE(agent.AllAnswered());
  EXPECT_EQ(agent.Asked()[0].caption, "WARNING");
  ASSERT_EQ(LOWORD(GetScorePartCount(score)), 1);
  ASSERT_EQ(PagesOf(0), 2);
  EXPECT_EQ(PageImagePath(0, 0), "C:\\scans\\lone-stave-150.pbm");
  EXPECT_EQ(PageImagePath(0, 1), "C:\\scans\\two-staves-150.pbm");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].staves, 1);
  EXPECT_EQ(g_seen[1].staves, 4);

  // The new score part: made by recognition, pending, the header's voice limit and name.
  BYTE* part = RowScorePart(score, 0);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part[spb::kFlags] & 0x0f, 8);
  EXPECT_EQ(part[spb::kFlags + 3], 0x80);
  EXPECT_EQ(part[spb::kVoiceLimit], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(part + spb::kName), "C:\\scans\\Sonata") << "15 characters";
  EXPECT_STREQ(reinterpret_cast<const char*>(part + spb::kTitle), "C:\\scans\\Sonatas");
  // Row 0 on the first stave of the score, copied into row 1.
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_STAVE));
  EXPECT_EQ(GetStaveIndex(score, 1), 0u);
  EXPECT_EQ(RdD(ws->raw, wsl::kUndoReady), 1u);
  EXPECT_EQ(RdD(ws->raw, wsl::kPushAllowed), 1u);
  EXPECT_EQ(ScoreConverter().EnableProcessing(TRUE), TRUE);

  const std::vector<std::string> texts = [&] {
    std::vector<std::string> t;
    for (const std::string& c : progress.calls)
      if (c.rfind("text ", 0) == 0) t.push_back(c.substr(5));
    return t;
  }();
  EXPECT_EQ(texts, (std::vector<std::string>{"Recognition of file: \nlone-stave-150.pbm\nPlease wait...",
                                             "Recognition of file: \nno-music-150.pbm\nPlease wait...",
                                             "Recognition of file: \ntwo-staves-150.pbm, p.3\nPlease wait..."}));
  EXPECT_EQ(progress.calls.front(), "begin 258");
  EXPECT_EQ(progress.begun, progress.ended);
}

// Without the symbol half a page gets its systems, staves and barlines, its measures numbered; the empty measures
// are then filled.
TEST_F(DriverTest, WithoutTheSymbolHalfAPageHoldsItsStavesAndBarlines) {
  SetRecognizeChords(nullptr);
  source.Add("two-staves-150.pbm");
  kelvo::testing::ScriptedUiAgent agent;
  ASSERT_EQ(RecognizeImageFiles(ws, &source), 1);
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(LOWORD(GetSystemCount(score, 0)), 2);
  std::vector<int> numbers;
  int columns = 0, offset = 0;
  while (BYTE* r = NextRecordByOffset(RowStave(score, 0), &offset)) {
    if (IsTag(r, "barl")) numbers.push_back(RdS(r, 20));
    if (IsTag(r, "vrte")) ++columns;
    EXPECT_FALSE(IsTag(r, "clef") || IsTag(r, "not~")) << DumpRowStave(score, 0);
  }
  // The start barline opens measure 1; the final one opens none.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, -5})) << DumpRowStave(score, 0);
  EXPECT_EQ(columns, 4) << "a whole-measure rest in each measure";
  SelectSystem(score, 0, 1);
  EXPECT_EQ(LOWORD(GetStaveCount(score, 0)), 2);
}

TEST_F(DriverTest, CancelAtTheFailedPageLeavesNoNewScorePartAndTheSwitchesAsTheyWere) {
  OpenScore();
  source.Add("lone-stave-150.pbm");
  source.Add("no-music-150.pbm");
  source.Add("lone-stave-150.pbm");
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Recognition failed for this page", IDCANCEL);

  EXPECT_EQ(RecognizeImageFiles(ws, &source), -1);
  EXPECT_TRUE(agent.AllAnswered());
  EXPECT_EQ(LOWORD(GetScorePartCount(score)), 1);
  EXPECT_EQ(PagesOf(0), 1) << "the open score part keeps its page";
  EXPECT_EQ(g_seen.size(), 1u) << "the third page is not read";
  EXPECT_EQ(progress.begun, progress.ended);
  ExpectSwitchesAsOpened();
}

TEST_F(DriverTest, CancelInTheProgressDialogLeavesNoNewScorePartAndTheSwitchesAsTheyWere) {
  // Calls of a two-page run: begin, then per page pos 0, text, delta 10, delta 80, pos 1000. The page-start
  // text of the second page, and the end position of the first.
  for (int cancelAt : {8, 6}) {
    SCOPED_TRACE(cancelAt);
    TearDown();
    SetUp();
    OpenScore();
    source = ListSource{};
    source.Add("lone-stave-150.pbm");
    source.Add("lone-stave-150.pbm");
    progress.cancelAt = cancelAt;
    kelvo::testing::ScriptedUiAgent agent;
    EXPECT_EQ(RecognizeImageFiles(ws, &source), -1);
    EXPECT_TRUE(agent.Asked().empty());
    EXPECT_EQ(LOWORD(GetScorePartCount(score)), 1);
    EXPECT_EQ(PagesOf(0), 1);
    EXPECT_EQ(progress.ended, 1);
    ExpectSwitchesAsOpened();
  }
}

TEST_F(DriverTest, AHeaderWithoutPagesRecognizesNothing) {
  OpenScore();
  kelvo::testing::ScriptedUiAgent agent;
  EXPECT_EQ(RecognizeImageFiles(ws, &source), -1);
  EXPECT_EQ(LOWORD(GetScorePartCount(score)), 1);
  ExpectSwitchesAsOpened();
}

TEST_F(DriverTest, APageThatCouldNotBeHandedOverFailsWithoutDeletingAnother) {
  source.Add("lone-stave-150.pbm");
  source.AddUnloadable("C:\\scans\\missing.tif");
  source.Add("lone-stave-150.pbm");
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Recognition failed for this page", IDOK);
  EXPECT_EQ(RecognizeImageFiles(ws, &source), 2);
  EXPECT_EQ(PagesOf(0), 2);
}

// The header's pixels per metre: what the analysis and the symbol half see, and the page's own format.
TEST_F(DriverTest, TheHeadersResolutionSetsTheUnitsOfThePage) {
  struct Case {
    LONG ppm;
    const char* fixture;
    int dpi, unit, sixth, bandRows;
  };
  const Case cases[] = {{0, "lone-stave-300.pbm", 300, 4, 50, 32},
                        {11811, "lone-stave-300.pbm", 300, 4, 50, 32},
                        {23622, "lone-stave-600.pbm", 600, 9, 100, 64},
                        {5906, "lone-stave-150.pbm", 150, 2, 25, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppm);
    TearDown();
    SetUp();
    source = ListSource{};
    source.Add(c.fixture, c.ppm);
    kelvo::testing::ScriptedUiAgent agent;
    ASSERT_EQ(RecognizeImageFiles(ws, &source), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].dpi, c.dpi);
    EXPECT_EQ(g_seen[0].unit, c.unit);
    EXPECT_EQ(g_seen[0].sixth, c.sixth);
    EXPECT_EQ(g_seen[0].bandRows, c.bandRows);
    SelectScorePart(score, 3, 0);
    SelectPage(score, 3, 0);
    EXPECT_EQ(GetPageFormat(score, 3)->nDpi, c.dpi);
  }
}

// 50 dpi, and a header whose resolution a short would wrap into a workable one (2,600,000 ppm would read as
// 510 dpi): the page is refused with its reason, then failed like any page; the score's units are 300 dpi again.
TEST_F(DriverTest, APageOfAnUnworkableResolutionIsAFailedPage) {
  for (LONG ppm : {1969L, 2600000L, -11811L}) {
    SCOPED_TRACE(ppm);
    TearDown();
    SetUp();
    OpenScore();
    source = ListSource{};
    source.Add("lone-stave-150.pbm", ppm);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox("outside what recognition can work with", IDOK);
    agent.ExpectMessageBox("Recognition failed for this page", IDOK);
    EXPECT_EQ(RecognizeImageFiles(ws, &source), -1);
    EXPECT_TRUE(agent.AllAnswered());
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(LOWORD(GetScorePartCount(score)), 1);
    EXPECT_EQ(g_nPageDpi, 300);
    EXPECT_EQ(g_nDpiUnit, 4);
    EXPECT_EQ(g_nDpiSixth, 50);
  }
}

// Sizes the short coordinates of the analysis cannot hold, or a top-down bitmap: the page fails before a page is
// inserted or a pixel read.
TEST_F(DriverTest, APageOfAnUnworkableSizeIsAFailedPage) {
  for (LONG width : {40000L, 0L, -700L}) {
    SCOPED_TRACE(width);
    TearDown();
    SetUp();
    OpenScore();
    source = ListSource{};
    source.Add("lone-stave-150.pbm");
    std::memcpy(source.pages[0].dib.data() + 4, &width, 4);
    source.Add("lone-stave-150.pbm");
    const LONG topDown = -200;
    std::memcpy(source.pages[1].dib.data() + 8, &topDown, 4);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox("Recognition failed for this page", IDOK);
    agent.ExpectMessageBox("Recognition failed for this page", IDOK);
    EXPECT_EQ(RecognizeImageFiles(ws, &source), -1);
    EXPECT_TRUE(agent.AllAnswered());
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(LOWORD(GetScorePartCount(score)), 1);
    EXPECT_EQ(PagesOf(0), 1);
  }
}

// A failure at any allocation of a one-page run, the page buffers' among them: the run ends with the page or
// without it, the user told, and once the workspace is freed no block is left (the fixture's tear-down).
TEST_F(DriverTest, AnAllocationFailureAnywhereInARunLeavesNoBlock) {
  int failedRuns = 0;
  for (int nth = 1; nth <= 60; ++nth) {
    SCOPED_TRACE(nth);
    TearDown();
    SetUp();
    source = ListSource{};
    source.Add("lone-stave-150.pbm");
    kelvo::testing::AnswerAllUiAgent agent(IDOK);
    platform::memory::FailNthAllocation(nth);
    const int result = RecognizeImageFiles(ws, &source);
    platform::memory::FailNthAllocation(0);
    EXPECT_TRUE(result == 1 || result == -1) << result;
    // The run's allocations all lie well before the last case, which therefore recognizes the page.
    if (nth == 60) EXPECT_EQ(result, 1);
    if (result == -1) {
      ++failedRuns;
      EXPECT_FALSE(agent.texts.empty()) << "a failed run says why";
    }
  }
  EXPECT_GT(failedRuns, 5);
}

TEST(RecognitionDriver, DpiOfThePelsPerMetre) {
  EXPECT_EQ(PageDpiOfPelsPerMeter(0), 300);
  EXPECT_EQ(PageDpiOfPelsPerMeter(11811), 300);
  EXPECT_EQ(PageDpiOfPelsPerMeter(23622), 600);
  EXPECT_EQ(PageDpiOfPelsPerMeter(1969), 50);
  EXPECT_EQ(PageDpiOfPelsPerMeter(2600000), 32767);
  EXPECT_EQ(PageDpiOfPelsPerMeter(-2600000), -32768);
}

TEST(RecognitionDriver, ProgressTextNamesTheFileAndAPageAboveOne) {
  EXPECT_EQ(RecognitionProgressText("C:\\scans\\a.tif", 1), "Recognition of file: \na.tif\nPlease wait...");
  EXPECT_EQ(RecognitionProgressText("C:\\scans\\b.tif", 3), "Recognition of file: \nb.tif, p.3\nPlease wait...");
  EXPECT_EQ(RecognitionProgressText("/home/u/c.tif", 2), "Recognition of file: \nc.tif, p.2\nPlease wait...");
  EXPECT_EQ(RecognitionProgressText("plain.tif", 1), "Recognition of file: \nplain.tif\nPlease wait...");
}

// A 2,400 x 3,000 page at 300 dpi (8 x 10 inches) in a list whose largest page is 8.5 x 11 inches.
TEST_F(DriverTest, ASmallerPageGrowsToTheLargestPageWithItsContentCentred) {
  Build(1, 2, 2, 2);
  for (int pg : {0, 1}) {
    SCOPED_TRACE(pg);
    Go(0, 0, pg, 0, 0);
    ReleaseSystem(score, 0);
    *GetPageFormat(score, 0) = ST_PAGE{1, 4, 0, 3, 300, 4, 2400, 3000, 100, 100, 100, 100};
    PageRecogParams record{};
    record.dMaxWidth = 8.5;
    record.dMaxHeight = 11.0;
    record.nPaperClass = 3;
    record.nOrientation = 2;
    BYTE* part = RowScorePart(score, 0);
    auto* partFormat = reinterpret_cast<ST_PAGE*>(part + spb::kPageFormat);
    partFormat->nKind1 = partFormat->nKind2 = 9;
    EXPECT_EQ(ScalePageMetrics(score, &record), 1);
    const ST_PAGE f = *GetPageFormat(score, 0);
    EXPECT_EQ(f.nWidth, 2550);
    EXPECT_EQ(f.nHeight, 3300);
    EXPECT_EQ(f.nLeft, 175);
    EXPECT_EQ(f.nRight, 175);
    EXPECT_EQ(f.nTop, 250);
    EXPECT_EQ(f.nBottom, 250);
    EXPECT_EQ(f.nDpi, 300);
    EXPECT_EQ(f.nUnit, 3);
    EXPECT_EQ(f.nKind1, 3);
    EXPECT_EQ(f.nKind2, 2);
    EXPECT_EQ(partFormat->nWidth, 2550);
    EXPECT_EQ(partFormat->nHeight, 3300);
    EXPECT_EQ(partFormat->nDpi, 300);
    EXPECT_EQ(partFormat->nUnit, 3);
    // Only the score part's first page gives it its paper.
    EXPECT_EQ(partFormat->nKind1, pg == 0 ? 3 : 9);
    EXPECT_EQ(partFormat->nKind2, pg == 0 ? 2 : 9);
    // The builder's systems lie at y 0 and 500 from x 0, their staves at x 100, 120 apart.
    for (int sy = 0; sy < 2; ++sy) {
      SelectSystem(score, 0, sy);
      const CShortRect r = *GetSystemRect(score, 0);
      EXPECT_EQ(r.left, 75);
      EXPECT_EQ(r.top, sy * 500 + 150);
      SelectStave(score, 0, 1);
      const CShortRect s = *GetStaveRect(score, 0);
      EXPECT_EQ(s.left, 175);
      EXPECT_EQ(s.top, sy * 500 + 120 + 150);
    }
  }
}

// The parts of the new score part from its fullest system, mapped from the bottom of every system.
class PartSetUpTest : public score_test::ScoreTest {
 protected:
  // One score part whose page holds systems of the given stave counts.
  void BuildSystems(const std::vector<int>& staves) {
    Build(1, 1, 1, 1);
    LoadDefaultInstruments(GetInstrumentList(score));
    Go(0, 0, 0, 0, 0);
    ReleaseStave(score, 0);
    ASSERT_EQ(DeleteSystem(ws, score), 1u);
    for (std::size_t i = 0; i < staves.size(); ++i) {
      // A new system takes the score part's part list: give it the system's staves first.
      CStaveList* parts = reinterpret_cast<CStaveList*>(RowScorePart(score, 0) + spb::kPartList);
      *parts = CStaveList{};
      parts->wSet = 1;
      for (int k = 0; k < staves[i]; ++k) {
        parts->AddStave(0, FALSE);
        parts->entries[k].bPart = static_cast<BYTE>(k);
      }
      ReleaseSystem(score, 0);
      if (i > 0) SelectSystem(score, 0, static_cast<int>(i) - 1);
      CShortRect r{0, static_cast<SHORT>(i * 500), 2000, static_cast<SHORT>(i * 500 + 400)};
      ASSERT_EQ(LOWORD(InsertSystem(ws, score, i == 0 ? 0 : 1, &r)), 1);
      ReleaseStave(score, 0);
      CStaveList* own = GetStaveList(score, 0);
      CStaveList target = *own;
      *own = CStaveList{};
      own->wSet = 1;
      ASSERT_EQ(MatchSystemStaves(ws, score, own, &target), 1u);
      ASSERT_EQ(GetStaveCount(score, 0), static_cast<DWORD>(staves[i]));
      for (int k = 0; k < staves[i]; ++k) {
        own->entries[k].wGap = static_cast<WORD>(100 + 10 * i + k);
        own->entries[k].wGrouping = k == 0 ? 0x303 : 0;
        own->entries[k].bVoices[0] = 5;
      }
    }
    StartCursor(score, 0);
    SelectScorePart(score, 0, 0);
  }
  const CStaveList& Parts() { return *reinterpret_cast<const CStaveList*>(RowScorePart(score, 0) + spb::kPartList); }
  const PartDef& Def(int i) { return GetPartDefs(RowScorePart(score, 0))[i]; }
};

TEST_F(PartSetUpTest, TwoStavesGetBothPianoHands) {
  BuildSystems({1, 2});
  SetUpRecognizedPart(score, 0, 8);
  ASSERT_EQ(Parts().wCount, 2);
  BYTE* part = RowScorePart(score, 0);
  EXPECT_EQ(part[spb::kFlags] & 0x0f, 8);
  EXPECT_EQ(part[spb::kFlags + 1], 1);
  EXPECT_EQ(part[spb::kFlags + 2], 1);
  EXPECT_EQ(Def(0).nInstrument, 0);
  EXPECT_EQ(Def(1).nInstrument, 1);
  EXPECT_EQ(Parts().entries[1].bVoices[0], 1);
  EXPECT_EQ(RdS(ScoreRootBytes(score), root::kTempo), -120);
  // The lone stave of the first system is the lower part; its gap is the first one given to that part.
  SelectPage(score, 0, 0);
  SelectSystem(score, 0, 0);
  EXPECT_EQ(GetStaveList(score, 0)->entries[0].bPart, 1);
  EXPECT_EQ(GetStaveList(score, 0)->entries[0].bVoices[0], 0);
  ReleasePage(score, 0);
  EXPECT_EQ(Parts().entries[1].wGap, 100);
  EXPECT_EQ(Parts().entries[0].wGap, 110);
  // Grouping words: the barline field (low four bits) of the last system to give one, 7 where it is empty.
  EXPECT_EQ(Parts().entries[0].wGrouping, 3);
  EXPECT_EQ(Parts().entries[1].wGrouping, 7);
}

TEST_F(PartSetUpTest, ThreeStavesMapASystemOfTwoToTheLowerParts) {
  BuildSystems({3, 2});
  SetUpRecognizedPart(score, 0, 8);
  ASSERT_EQ(Parts().wCount, 3);
  EXPECT_EQ(Def(0).nInstrument, 21);
  EXPECT_EQ(Def(1).nInstrument, 0);
  EXPECT_EQ(Def(2).nInstrument, 1);
  SelectPage(score, 0, 0);
  SelectSystem(score, 0, 1);
  EXPECT_EQ(GetStaveList(score, 0)->entries[0].bPart, 1);
  EXPECT_EQ(GetStaveList(score, 0)->entries[1].bPart, 2);
}

TEST_F(PartSetUpTest, SixStavesGetNumberedNames) {
  BuildSystems({6});
  SetUpRecognizedPart(score, 0, 8);
  ASSERT_EQ(Parts().wCount, 6);
  BYTE* part = RowScorePart(score, 0);
  EXPECT_EQ(part[spb::kFlags + 1], 'o');
  EXPECT_EQ(part[spb::kFlags + 2], 0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Def(i).nInstrument, -1);
    EXPECT_EQ(std::string(Def(i).szName), "Part #" + std::to_string(i + 1));
    EXPECT_EQ(std::string(Def(i).szAbbrev), "P " + std::to_string(i + 1));
    EXPECT_EQ(Parts().entries[i].bVoices[0], 0);
  }
}

}  // namespace
