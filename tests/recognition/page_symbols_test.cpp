// The page symbol driver on a painted page of two systems of two staves, with recording recognizers in the table:
// the measure loops, the stretches read for chords, the snapshot of every barline index, the part index of every
// stave, the head-size words, the allocation failures and a cancel in the progress dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_to_score.h"
#include "pageinput/symbol_recognition.h"
#include "platform/memory/global_memory.h"
#include "recognition/page_recognizers.h"
#include "recognition/page_symbols.h"
#include "recognition/recognition_services.h"
#include "score/shell_calls.h"
#include "tests/pageinput/page_painter.h"
#include "tests/score/score_fixture.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/tools/page_image.h"

namespace {

using Stretch = std::array<int, 2>;

// What the recognizers of the table saw.
struct Recorder {
  std::vector<std::vector<Stretch>> beams = std::vector<std::vector<Stretch>>(4);
  std::vector<std::vector<Stretch>> clefChanges = std::vector<std::vector<Stretch>>(4);
  std::vector<std::vector<int>> gapWindowLefts = std::vector<std::vector<int>>(4);
  std::vector<std::vector<int>> measureSignatureXs = std::vector<std::vector<int>>(4);
  // The clef each measure start was read with, the stretches looked over for the clef in force, and the clef
  // changes that look reports: {stave, stretch right, kind}.
  std::vector<std::vector<int>> measureSignatureClefs = std::vector<std::vector<int>>(4);
  std::vector<std::vector<Stretch>> clefLooks = std::vector<std::vector<Stretch>>(4);
  std::vector<std::array<int, 3>> clefsInForce;
  std::vector<WORD> beamHeadWords;
  // Per stave, the stemless sweeps in order, each call with list 2's length as it found it: H (h) the bands below
  // (above) before the gap symbols, a and b the bands above and below after them, G gap symbols, C gap blobs, R blob
  // symbols, F stem fitting.
  std::vector<std::string> sweeps = std::vector<std::string>(4);
  // Per stave and stretch, the stem list's entries whose left lies in the stretch.
  std::vector<std::vector<std::vector<std::array<short, 4>>>> stems =
      std::vector<std::vector<std::vector<std::array<short, 4>>>>(4);
  std::vector<std::array<int, 2>> fitRows;  // (system, stave) of row 0
  int staveClefs = 0, keyInsertions = 0, timeInsertions = 0, ties = 0;
  // Start-of-stave keys the key inserter leaves (0: as read), the right edge of each one's last accidental box,
  // and whether the staves get no time signature.
  short startKey = 0;
  short lastAccidentalRight = 0;
  bool noStartTime = false;
  const short* tieAboveList = nullptr;
  // The entries of the tie pass's above list, and of each stave's above list when its first stretch is read.
  std::vector<std::array<short, 4>> tieExclusions;
  std::vector<std::vector<std::array<short, 4>>> aboveLists = std::vector<std::vector<std::array<short, 4>>>(4);
  // The progress calls: their deltas, and the call (1 = first) that reports a cancel.
  std::vector<int> progress;
  int cancelAt = 0;
  // The driver's blocks: their sizes and handles, and the allocation (1 = first) that fails.
  std::vector<std::size_t> blockSizes;
  std::vector<HGLOBAL> blocks;
  int failAt = 0;
  bool failLock = false;  // the failing block is handed out but cannot be locked
};
Recorder* g_rec = nullptr;

constexpr int kSigLeft = 260, kSigRight = 290;  // the start-of-stave time signature every stave gets

int CurrentStave() { return g_pStaveGeom->nCurrent; }

int FakeStaveClef(short box[4], RecogWorkArea*, StaveGeom* geom) {
  ++g_rec->staveClefs;
  const int s = static_cast<int>(geom - g_pStaveGeom->aStave);
  // Stave 1's clef is found too far right: its box is moved to the clef area.
  const int left = s == 1 ? 270 : 210;
  box[0] = static_cast<short>(left), box[1] = static_cast<short>(geom->Node(0)[1] - 20);
  box[2] = static_cast<short>(left + 15), box[3] = static_cast<short>(geom->Node(0)[5] + 20);
  return 1;
}
int FakeClefChange(const short stretch[4], RecogWorkArea*, ScoreRoot*) {
  g_rec->clefChanges[CurrentStave()].push_back({stretch[0], stretch[2]});
  return 0;
}
int FakeFindClefChange(const short stretch[4], RecogWorkArea*) {
  const int s = CurrentStave();
  g_rec->clefLooks[s].push_back({stretch[0], stretch[2]});
  for (const auto& c : g_rec->clefsInForce)
    if (c[0] == s && c[1] == stretch[2]) return c[2];
  return 0;
}
int FakeKeySignatures(ScoreRoot*, int, StaveGeomRefs*, RecogWorkArea*, StaveSignatureRects* rects, short*, short* keys,
                      StaveGeomArray* geoms) {
  if (g_rec->keyInsertions++ == 0 && g_rec->startKey)
    for (int s = 0; s < geoms->nCount; ++s) {
      keys[s] = g_rec->startKey;
      const int last = g_rec->startKey & 0xff;
      if (last >= 1 && last <= 7) rects[s][last][2] = g_rec->lastAccidentalRight;
    }
  return 1;
}
int FakeTimeSignatures(ScoreRoot*, int, StaveGeomRefs*, RecogWorkArea*, StaveSignatureRects* rects, short*,
                       short* times, StaveGeomArray* geoms) {
  // The first call is the start of the staves: every stave gets a 4/4.
  if (g_rec->timeInsertions++ == 0 && !g_rec->noStartTime)
    for (int s = 0; s < geoms->nCount; ++s) {
      const int* node = geoms->aStave[s].Node(0);
      short* slot = rects[s][kTimeSlot];
      slot[0] = kSigLeft, slot[1] = static_cast<short>(node[1] - 10);
      slot[2] = kSigRight, slot[3] = static_cast<short>(node[5] + 10);
      times[s] = 0x0404;
    }
  return 1;
}
// On stave 3 a time signature is read at the barline at 700; it reaches 40 pixels past the barline.
int FakeMeasureSignatures(int stave, int x, short* clefs, short*, short* times, StaveSignatureRects* rects,
                          StaveGeomRefs*, RecogWorkArea*) {
  g_rec->measureSignatureXs[stave].push_back(x);
  g_rec->measureSignatureClefs[stave].push_back(clefs[stave]);
  if (stave != 3 || x != 703) return 0;
  times[stave] = 0x0308;
  short* slot = rects[stave][kTimeSlot];
  slot[0] = static_cast<short>(x + 10), slot[2] = static_cast<short>(x + 40);
  return 1;
}
std::vector<std::array<short, 4>> Entries(const short* list) {
  std::vector<std::array<short, 4>> out;
  for (int i = RL_ENTRIES; i + 4 <= list[RL_USED]; i += 4)
    out.push_back({list[i], list[i + 1], list[i + 2], list[i + 3]});
  return out;
}

int FakeBeams(const short region[4], WORD* headSize, StaveGeomRefs*, RecogWorkArea* work) {
  if (g_rec->beams[CurrentStave()].empty()) g_rec->aboveLists[CurrentStave()] = Entries(work->pMarkBoxList);
  g_rec->beams[CurrentStave()].push_back({region[0], region[2]});
  auto& seen = g_rec->stems[CurrentStave()].emplace_back();
  const short* list = work->pStemList;
  for (int i = RL_ENTRIES; i + 4 <= list[RL_USED]; i += 4)
    if (list[i] >= region[0] && list[i] < region[2]) seen.push_back({list[i], list[i + 1], list[i + 2], list[i + 3]});
  g_rec->beamHeadWords.push_back(*headSize);
  return 1;
}
// Each band and blob finder leaves one rectangle in list 2.
void RecordSweep(const char* what, RecogWorkArea* work, bool adds) {
  short* list2 = work->pHeadBoxList;
  std::string& out = g_rec->sweeps[CurrentStave()];
  out += std::string(out.empty() ? "" : " ") + what + std::to_string(list2[RL_USED]);
  if (adds && list2[RL_USED] + 4 <= kRectListFill) {
    const short rc[4] = {1, 1, 2, 2};
    std::copy(rc, rc + 4, list2 + list2[RL_USED]);
    list2[RL_USED] = static_cast<short>(list2[RL_USED] + 4);
  }
}
int FakeHorizontalBands(int below, MeasureWindow*, StaveGeomRefs*, RecogWorkArea* work) {
  const bool firstStave = g_rec->sweeps[CurrentStave()].find('G') == std::string::npos;
  RecordSweep(firstStave ? (below ? "H" : "h") : below ? "b" : "a", work, true);
  return 1;
}
int FakeGapBlobs(int, MeasureWindow*, StaveGeomRefs*, RecogWorkArea* work) {
  RecordSweep("C", work, true);
  return 1;
}
int FakeBlobSymbols(ScoreRoot*, int, MeasureWindow*, StaveGeomRefs*, RecogWorkArea* work) {
  RecordSweep("R", work, false);
  return 1;
}

LONG FakeFitChordStems(ScoreRoot* score, int row) {
  g_rec->fitRows.push_back(
      {static_cast<int>(LOWORD(GetSystemIndex(score, row))), static_cast<int>(LOWORD(GetStaveIndex(score, row)))});
  return 1;
}
int FakeGapSymbols(ScoreRoot*, int, MeasureWindow* window, StaveGeomRefs*, RecogWorkArea* work) {
  g_rec->gapWindowLefts[CurrentStave()].push_back(window->staff[0]);
  RecordSweep("G", work, false);
  return 1;
}
void FakeTies(RecogWorkArea* work, ScoreRoot*, StaveGeomArray*) {
  ++g_rec->ties;
  g_rec->tieAboveList = work->pMarkBoxList;
  g_rec->tieExclusions = Entries(work->pMarkBoxList);
}

BOOL FakeProgressDeltaPos(int delta) {
  g_rec->progress.push_back(delta);
  return static_cast<int>(g_rec->progress.size()) == g_rec->cancelAt ? FALSE : TRUE;
}

HGLOBAL RecordingAlloc(std::size_t bytes) {
  g_rec->blockSizes.push_back(bytes);
  // A handle that no block has: locking it fails.
  if (static_cast<int>(g_rec->blockSizes.size()) == g_rec->failAt) return g_rec->failLock ? 0x7ffffff0u : 0;
  const HGLOBAL h = GlobalAlloc(GHND, bytes);
  g_rec->blocks.push_back(h);
  return h;
}

PageRecognizers RecordingTable() {
  PageRecognizers t{};
  t.RecognizeStaveClef = FakeStaveClef;
  t.RecognizeClefChange = FakeClefChange;
  t.FindClefChange = FakeFindClefChange;
  t.AddRecognizedKeySignatures = FakeKeySignatures;
  t.AddRecognizedTimeSignatures = FakeTimeSignatures;
  t.RecognizeMeasureSignatures = FakeMeasureSignatures;
  t.RecognizeBeams = FakeBeams;
  t.FitChordStems = FakeFitChordStems;
  t.RecognizeGapSymbols = FakeGapSymbols;
  t.FindHorizontalBands = FakeHorizontalBands;
  t.CollectGapBlobs = FakeGapBlobs;
  t.RecognizeBlobSymbols = FakeBlobSymbols;
  t.RecognizeTiesAndSlurs = FakeTies;
  return t;
}

class PageSymbolsTest : public score_test::ScoreTest {
 protected:
  static constexpr int kStaveTops[4] = {150, 350, 650, 850};

  void SetUp() override {
    ScoreTest::SetUp();
    g_rec = &m_rec;
    PageRecognizerTable() = RecordingTable();
    ShellCallServices shell{};
    shell.ProgressDeltaPos = FakeProgressDeltaPos;
    SetShellCallServices(&shell);
    SetRecognitionBlockAlloc(RecordingAlloc);
  }
  void TearDown() override {
    SetRecognitionBlockAlloc(nullptr);
    SetShellCallServices(nullptr);
    PageRecognizerTable() = PageRecognizers{};
    g_rec = nullptr;
    ReleasePageBuffers();
    ResetPageStateForTests();
    ScoreTest::TearDown();
  }

  // Two systems of two staves, each system joined by its start line; the staves' barlines (left x of each) are
  // given, not analysed, so that each stave has its own.
  void WritePage(const std::vector<std::vector<int>>& barlines,
                 const std::function<void(kelvo::pages::Page&)>& paint = {}) {
    kelvo::pages::Page page = kelvo::pages::MakePage(1200, 1100, 300);
    for (int top : kStaveTops) {
      kelvo::pages::StaveDrawing d;
      d.left = 200, d.right = 1000, d.top = top, d.interline = 20;
      kelvo::pages::DrawStave(page, d);
    }
    kelvo::pages::DrawStroke(page, 200, 3, 149, 432);
    kelvo::pages::DrawStroke(page, 200, 3, 649, 932);
    if (paint) paint(page);
    ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
    *format = ST_PAGE{1, 1, 1, 3, 300, 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height), 0, 0, 0, 0};
    StartCursor(score, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
    ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
    ASSERT_EQ(kelvo::pages::AnalyzeStaves(page), 1);
    ASSERT_EQ(g_pStaveGeom->nCount, 4);
    FillBarlines(barlines);
    ASSERT_EQ(StavesToScore(ws, score, g_pStaveGeom), 1u);
    ASSERT_EQ(LOWORD(GetSystemCount(score, 0)), 2);
    ASSERT_EQ(BarlinesToScore(score, g_pStaveGeom, g_pPageBarlines, TRUE), 1u);
    // The writer keeps its own choice of them in the lists; the driver reads the lists as given here.
    FillBarlines(barlines);
    // Part indices the driver must set.
    for (int sy = 0; sy < 2; ++sy) {
      ASSERT_TRUE(SelectSystem(score, 0, sy));
      CStaveList* list = GetStaveList(score, 0);
      for (int k = 0; k < list->wCount; ++k) list->entries[k].bPart = 0x55;
    }
    ReleaseSystem(score, 0);
  }

  void FillBarlines(const std::vector<std::vector<int>>& barlines) {
    for (int s = 0; s < 4; ++s) {
      BarlineList* list = PageBarlineList(s);
      list->Clear();
      const int* node = g_pStaveGeom->aStave[s].Node(0);
      for (int x : barlines[s])
        list->Append(BarlineCand{static_cast<short>(x), static_cast<short>(node[1] - 1), static_cast<short>(x + 3),
                                 static_cast<short>(node[5] + 2), kBarThin});
    }
  }

  short Recognize() { return RecognizeChords(0, score, g_pStaveGeom, g_pPageBarlines); }

  int RightX(int s) const { return g_pStaveGeom->aStave[s][SG_RIGHT_X]; }

  // The measure numbers of the 'barl' records of stave k of system sy.
  std::vector<int> MeasureNumbers(int sy, int k) {
    std::vector<int> out;
    SelectSystem(score, 0, sy);
    SelectStave(score, 0, k);
    RewindStave(score, 0);
    for (BYTE* r = GetCurrentRecord(score, 0); r && !IsTag(r, "send"); r = NextRecord(score, 0))
      if (IsTag(r, "barl")) out.push_back(RdS(r, 20));
    ReleaseSystem(score, 0);
    return out;
  }

  // Every block the driver had is freed.
  void ExpectBlocksFreed() {
    for (HGLOBAL h : m_rec.blocks) EXPECT_FALSE(GlobalIsValid(h)) << "block " << h << " left allocated";
  }

  Recorder m_rec;
};

// Stave 0: an opening barline, a short last measure ending at an end barline. Stave 1: the same with a narrow
// measure before the last. Stave 2 (second system): no opening barline. Stave 3: six barlines, more than the
// first stave's, and an open last measure.
const std::vector<std::vector<int>> kBarlines = {
    {200, 500, 880, 996}, {200, 500, 880, 910, 996}, {500, 880, 996}, {400, 500, 600, 700, 800, 900}};

TEST_F(PageSymbolsTest, TwoSystemPageIsReadMeasureByMeasure) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  ASSERT_EQ(Recognize(), 1);
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_PAGE)) << "row 0 back at the page";

  // Each stretch between barlines wider than h/2 = 40 is read, the short last one up to the stave's end too; the
  // signatures end at 290, where barline 1 of every stave now ends. Measure n runs from barline n - 1 to the
  // stave's end.
  const std::vector<std::vector<Stretch>> stretches = {
      {{290, 503}, {503, 883}, {883, RightX(0)}},
      {{290, 503}, {503, 883}, {913, RightX(1)}},
      {{290, 883}, {883, RightX(2)}},
      {{290, 503}, {503, 603}, {603, 743}, {743, 803}, {803, RightX(3)}}};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(m_rec.beams[s], stretches[s]) << "stave " << s;
    EXPECT_EQ(m_rec.clefChanges[s], stretches[s]) << "clef changes come first, in the same stretches";
    EXPECT_EQ(PageBarlineList(s)->Entry(1).xRight, 290) << "stave " << s;
  }
  EXPECT_EQ(PageBarlineList(3)->Entry(4).xRight, 743) << "the barline before a time signature ends after it";

  // The measure loops start after an opening barline (j0 = 2: the window begins after the leading rectangle) and
  // at measure 1 without one.
  EXPECT_EQ(m_rec.gapWindowLefts[0].size(), 3u);
  EXPECT_EQ(m_rec.gapWindowLefts[0][0], kSigRight + g_nDpiUnit);
  EXPECT_EQ(m_rec.gapWindowLefts[1].size(), 4u);
  EXPECT_EQ(m_rec.gapWindowLefts[2].size(), 3u);
  EXPECT_EQ(m_rec.gapWindowLefts[2][0], kSigRight) << "measure 1 begins where the signatures end";

  // Signature changes: from barline 2 on (barline 1 ends where the start-of-stave signatures end); the open last
  // measure of stave 3 is read at the stave's end, in block 6 of a snapshot of N + 1 = 7 blocks.
  EXPECT_EQ(m_rec.measureSignatureXs[0], (std::vector<int>{503, 883}));
  EXPECT_EQ(m_rec.measureSignatureXs[2], (std::vector<int>{883}));
  EXPECT_EQ(m_rec.measureSignatureXs[3], (std::vector<int>{503, 603, 703, 803, RightX(3)}));
  ASSERT_EQ(m_rec.blockSizes.size(), 4u);
  EXPECT_EQ(m_rec.blockSizes[3], 7 * sizeof(MeasureSignatureBlock));
  EXPECT_EQ(m_rec.keyInsertions, 1 + 5) << "the start of the staves, then blocks 1 to N - 1";
  EXPECT_EQ(m_rec.timeInsertions, 1 + 5);

  // The stemless sweeps measure by measure, list 2 emptied before the bands and before the blobs; the bands below
  // the first stave come first, over every measure.
  EXPECT_EQ(m_rec.sweeps[0], "H4 H8 H12 H16 G4 G4 G4 a4 b8 a12 b16 a20 b24 C4 C8 C12 R16 R16 R16");
  EXPECT_EQ(m_rec.sweeps[2], "G4 G4 G4 a4 b8 a12 b16 a20 b24 C4 C8 C12 R16 R16 R16");

  // Head sizes at h = 80.
  ASSERT_FALSE(m_rec.beamHeadWords.empty());
  for (WORD w : m_rec.beamHeadWords) EXPECT_EQ(w, 0x1917);
  EXPECT_EQ(g_awHeadSize[1], 0x1917);

  // Row 0 stands on each stave in turn while its symbols are written; then the measures are numbered, and the
  // ties read with the page's exclusion list.
  EXPECT_EQ(m_rec.fitRows, (std::vector<std::array<int, 2>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(m_rec.progress, (std::vector<int>{10, 150, 150, 150, 150}));
  EXPECT_EQ(m_rec.ties, 1);
  EXPECT_NE(m_rec.tieAboveList, nullptr);
  const std::vector<int> numbers = MeasureNumbers(0, 0);
  EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [](int n) { return n > 0; }));
  ExpectBlocksFreed();
}

// Every stave entry of each system's list is part i at position i, and the clefs stand in their records, the one
// found too far right moved into the clef area with its width.
// The measure starts are read with the clef in force there: the stave's own, until the look over the stretch
// before a barline finds a clef change (here a bass clef before the barline at 600 and an alto clef before the one
// at 800 on stave 3). The looks follow the stretches of the main pass, each from where the signatures before it end
// (after the time signature at 700, at 743); the changes themselves are inserted by the main pass alone, in its own
// stretches.
TEST_F(PageSymbolsTest, MeasureStartsAreReadWithTheClefInForce) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  m_rec.clefsInForce = {{3, 603, 130}, {3, 803, 132}};
  ASSERT_EQ(Recognize(), 1);
  EXPECT_EQ(m_rec.measureSignatureXs[3], (std::vector<int>{503, 603, 703, 803, RightX(3)}));
  EXPECT_EQ(m_rec.measureSignatureClefs[3], (std::vector<int>{1, 2, 2, 4, 4}));
  // The time signature is read at 700 after the look over the stretch before it.
  EXPECT_EQ(m_rec.clefLooks[3],
            (std::vector<Stretch>{{290, 503}, {503, 603}, {603, 703}, {743, 803}, {803, RightX(3)}}));
  EXPECT_EQ(m_rec.measureSignatureClefs[0], (std::vector<int>{1, 1}));
  EXPECT_EQ(m_rec.clefChanges[3],
            (std::vector<Stretch>{{290, 503}, {503, 603}, {603, 743}, {743, 803}, {803, RightX(3)}}));
}

TEST_F(PageSymbolsTest, PartIndicesAndStartOfStaveClefs) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  ASSERT_EQ(Recognize(), 1);
  EXPECT_EQ(m_rec.staveClefs, 4);
  for (int sy = 0; sy < 2; ++sy) {
    ASSERT_TRUE(SelectSystem(score, 0, sy));
    const CStaveList* list = GetStaveList(score, 0);
    ASSERT_EQ(list->wCount, 2);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(list->entries[k].bPart, k) << "system " << sy;
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(SelectStave(score, 0, k));
      const CShortRect rect = *GetStaveRect(score, 0);
      const int hs = rect.bottom - rect.top;
      RewindStave(score, 0);
      BYTE* clef = nullptr;
      for (BYTE* r = GetCurrentRecord(score, 0); r && !IsTag(r, "send"); r = NextRecord(score, 0))
        if (IsTag(r, "clef")) clef = r;
      ASSERT_NE(clef, nullptr) << "system " << sy << " stave " << k;
      const int left = RdS(clef, rec::kBox), right = RdS(clef, rec::kBox + 4);
      const int foundLeft = sy == 0 && k == 1 ? 270 - rect.left : 210 - rect.left;
      const int limit = (hs >> 1) - (hs >> 3);
      if (foundLeft > limit) {
        EXPECT_EQ(left, limit - 1);
      } else {
        EXPECT_EQ(left, foundLeft);
      }
      EXPECT_EQ(right - left, 15);
      EXPECT_EQ(clef[16], 1);
    }
  }
  ReleaseSystem(score, 0);
}

// A stave without barlines is one stretch from the signatures to its end.
TEST_F(PageSymbolsTest, StaveWithoutBarlinesIsOneStretch) {
  ASSERT_NO_FATAL_FAILURE(WritePage({{200, 500, 996}, {200, 500, 996}, {}, {500}}));
  ASSERT_EQ(Recognize(), 1);
  EXPECT_EQ(m_rec.beams[2], (std::vector<Stretch>{{290, RightX(2)}}));
  EXPECT_TRUE(m_rec.gapWindowLefts[2].empty());
  EXPECT_EQ(m_rec.blockSizes[3], 4 * sizeof(MeasureSignatureBlock));
}

// With no recognizer of stems in the way, each stretch finds its stems in the stave's stem list, each within a
// pixel of its stroke: the stem in the short last measure too.
TEST_F(PageSymbolsTest, EachStretchFindsItsStemsInTheStemList) {
  struct Stem {
    int x, top, bottom;
  };
  const Stem stems[] = {{400, 140, 215}, {700, 170, 245}, {940, 150, 225}};
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines, [&](kelvo::pages::Page& page) {
    for (const Stem& st : stems) kelvo::pages::DrawStroke(page, st.x, 3, st.top, st.bottom);
  }));
  ASSERT_EQ(Recognize(), 1);
  ASSERT_EQ(m_rec.stems[0].size(), 3u);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(m_rec.stems[0][k].size(), 1u) << "stretch " << k;
    const std::array<short, 4>& e = m_rec.stems[0][k][0];
    const int want[4] = {stems[k].x, stems[k].top, stems[k].x + 3, stems[k].bottom};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(e[i], want[i], 1) << "stretch " << k << " side " << i;
  }
  for (int s = 1; s < 4; ++s)
    for (const auto& stretch : m_rec.stems[s]) EXPECT_TRUE(stretch.empty()) << "stave " << s;
}

// A grid in the gap below the first stave is excluded for the first stave, for the second (the first one's below
// list is its above list) and not for the third, and it is in the page's list that the tie pass reads.
TEST_F(PageSymbolsTest, AGridBetweenStavesIsExcludedForTheNextStaveAndTheTies) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines, [](kelvo::pages::Page& page) {
    for (int k = 0; k < 5; ++k) kelvo::pages::FillRect(page, 600 + 15 * k, 252, 603 + 15 * k, 320);
    for (int k = 0; k < 4; ++k) kelvo::pages::FillRect(page, 600, 256 + 16 * k, 663, 258 + 16 * k);
  }));
  ASSERT_EQ(Recognize(), 1);
  const auto isGrid = [](const std::array<short, 4>& e) { return e[0] == 600 && e[2] >= 660 && e[2] <= 666; };
  // The first stave's above list takes in its below list's rectangles before the stretches are read.
  EXPECT_EQ(std::count_if(m_rec.aboveLists[0].begin(), m_rec.aboveLists[0].end(), isGrid), 1);
  EXPECT_EQ(std::count_if(m_rec.aboveLists[1].begin(), m_rec.aboveLists[1].end(), isGrid), 1);
  EXPECT_TRUE(std::none_of(m_rec.aboveLists[2].begin(), m_rec.aboveLists[2].end(), isGrid));
  EXPECT_GE(std::count_if(m_rec.tieExclusions.begin(), m_rec.tieExclusions.end(), isGrid), 1);
}

// A page without any barline has a snapshot of one block, and only the start-of-stave signatures go into it.
TEST_F(PageSymbolsTest, PageWithoutBarlinesHasOneSnapshotBlock) {
  ASSERT_NO_FATAL_FAILURE(WritePage({{}, {}, {}, {}}));
  ASSERT_EQ(Recognize(), 1);
  ASSERT_EQ(m_rec.blockSizes.size(), 4u);
  EXPECT_EQ(m_rec.blockSizes[3], sizeof(MeasureSignatureBlock));
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(m_rec.beams[s], (std::vector<Stretch>{{290, RightX(s)}})) << "stave " << s;
    EXPECT_TRUE(m_rec.measureSignatureXs[s].empty());
  }
  EXPECT_EQ(m_rec.keyInsertions, 1);
}

// A list whose count is larger than a list can hold is read as a full list: the snapshot has a block for each of
// its 149 entries and nothing past them.
TEST_F(PageSymbolsTest, ACorruptBarlineCountIsHeldToTheList) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  reinterpret_cast<short*>(PageBarlineList(3))[0] = 600;
  ASSERT_EQ(Recognize(), 1);
  ASSERT_EQ(m_rec.blockSizes.size(), 4u);
  EXPECT_EQ(m_rec.blockSizes[3], (kMaxBarlineEntries + 1) * sizeof(MeasureSignatureBlock));
}

// Without time signatures barline 1 of a system ends after the widest key, or after the clef where the key has no
// accidentals; a cancelled key's negative result counts as none (its low byte is no slot of the key).
TEST_F(PageSymbolsTest, BarlineOneEndsAfterTheSystemsWidestKey) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  struct Case {
    short key;
    int end;  // barline 1's right edge in the first system
  };
  // The clefs end at 225, stave 1's (moved in its record, not on the page) at 285.
  for (const Case& c : {Case{0x102, 300}, Case{-3, 285}, Case{0, 285}}) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key);
    FillBarlines(kBarlines);
    m_rec = Recorder{};
    m_rec.noStartTime = true;
    m_rec.startKey = c.key;
    m_rec.lastAccidentalRight = 300;
    ASSERT_EQ(Recognize(), 1);
    EXPECT_EQ(PageBarlineList(0)->Entry(1).xRight, c.end);
    EXPECT_EQ(PageBarlineList(1)->Entry(1).xRight, c.end);
  }
}

// A failure to allocate or to lock each of the driver's four blocks: the message, result 0, every block freed. The
// first three come before anything is read; the snapshot's after the start-of-stave clefs and signatures, which
// stay.
TEST_F(PageSymbolsTest, EachAllocationFailureIsReportedAndFreesEverything) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(::testing::Message() << "block " << (k + 1) / 2 << (k % 2 ? " not allocated" : " not locked"));
    m_rec = Recorder{};
    m_rec.failAt = (k + 1) / 2;
    m_rec.failLock = k % 2 == 0;
    kelvo::testing::ScriptedUiAgent agent;
    const bool snapshot = m_rec.failAt == 4;
    agent.ExpectMessageBox(snapshot ? "RecognizeSigns: Not enough memory." : "RecognizeChords: Not enough memory.");
    EXPECT_EQ(Recognize(), 0);
    ASSERT_EQ(agent.Asked().size(), 1u);
    EXPECT_EQ(agent.Asked()[0].caption, "ERROR");
    EXPECT_EQ(agent.Asked()[0].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_EQ(m_rec.blockSizes.size(), static_cast<std::size_t>(m_rec.failAt));
    ExpectBlocksFreed();
    EXPECT_EQ(m_rec.staveClefs, snapshot ? 4 : 0);
    EXPECT_EQ(m_rec.timeInsertions, snapshot ? 1 : 0);
    EXPECT_TRUE(m_rec.beams[0].empty());
    EXPECT_TRUE(m_rec.progress.empty());
    EXPECT_EQ(m_rec.ties, 0);
  }
}

// A cancel at the first progress call ends the page before any stave is read: no numbering, no ties. A cancel after
// the first stave leaves the others unread.
TEST_F(PageSymbolsTest, CancelInTheProgressDialogEndsThePage) {
  ASSERT_NO_FATAL_FAILURE(WritePage(kBarlines));
  const std::vector<int> before = MeasureNumbers(0, 0);
  ASSERT_FALSE(before.empty());
  for (int n : before) ASSERT_EQ(n, 0);
  for (int cancelAt : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "cancel at progress call " << cancelAt);
    m_rec = Recorder{};
    m_rec.cancelAt = cancelAt;
    EXPECT_EQ(Recognize(), 0);
    EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_PAGE)) << "row 0 back at the page";
    EXPECT_EQ(m_rec.progress.size(), static_cast<std::size_t>(cancelAt));
    EXPECT_EQ(m_rec.beams[0].empty(), cancelAt == 1);
    EXPECT_TRUE(m_rec.beams[1].empty());
    EXPECT_EQ(m_rec.ties, 0);
    EXPECT_EQ(MeasureNumbers(0, 0), before) << "no numbering";
    ExpectBlocksFreed();
  }
}

// Engraved pages through the page layer and the driver with the library's own table: each page is read, every
// stave of it once.
TEST_F(PageSymbolsTest, EngravedPagesAreReadWithTheLibrarysTable) {
  for (const char* name : {"melody-300.pbm", "choir-300.pbm", "quartet-300.pbm", "repeats-150.pbm"}) {
    SCOPED_TRACE(name);
    kelvo::pages::Page page = kelvo::pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/" + name);
    ST_PAGE* format = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
    *format = ST_PAGE{
        1, 1, 1, 3, static_cast<SHORT>(page.dpi), 3, static_cast<SHORT>(page.width), static_cast<SHORT>(page.height),
        0, 0, 0, 0};
    StartCursor(score, 0);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, score, 0, "title", "name")), 1);
    ASSERT_EQ(LOWORD(InsertPage(ws, score, 0)), 1);
    ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
    ASSERT_EQ(StavesToScore(ws, score, g_pStaveGeom), 1u);
    ASSERT_EQ(BarlinesToScore(score, g_pStaveGeom, g_pPageBarlines, TRUE), 1u);
    const int staves = g_pStaveGeom->nCount;
    ASSERT_GT(staves, 0);
    m_rec = Recorder{};
    PageRecognizerTable() = DefaultPageRecognizers();
    EXPECT_EQ(Recognize(), 1);
    // The main step's first call and one per stave, then one per stave of the tie pass.
    EXPECT_EQ(m_rec.progress.size(), static_cast<std::size_t>(1 + 2 * staves));
    ExpectBlocksFreed();
    ReleasePageBuffers();
    ResetPageStateForTests();
  }
}

TEST(PageSymbolsHeadSizeTest, WordsFromTheStaveHeight) {
  EXPECT_EQ(HeadSizeWord(80), 0x1917);
  EXPECT_EQ(HeadSizeWord(40), 0x0D0B);
  EXPECT_EQ(HeadSizeWord(0), 0x0000);
}

TEST(PageSymbolsInstallTest, TheLibraryInstallsTheDriver) {
  SetRecognizeChords(nullptr);
  InstallSymbolRecognition();
  EXPECT_EQ(GetRecognizeChords(), &RecognizeChords);
  SetRecognizeChords(nullptr);
  PageRecognizerTable() = PageRecognizers{};
}

}  // namespace
