#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pageinput/page_buffers.h"
#include "pageinput/page_state.h"
#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"
#include "recognition/chord_columns.h"
#include "recognition/clef_recognition.h"
#include "recognition/rect_list.h"
#include "recognition/rest_classifier.h"
#include "recognition/signature_recognition.h"
#include "recognition/stemless_symbols.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/score/score_fixture.h"
#include "tests/tools/page_image.h"

namespace {

using kelvo::testing::PageWorkArea;

// A score of one system whose staves lie where the page's staves are: stave k from page x 100 to 2100, lines from
// y 120k to 120k + 80; the page layer has the same staves.
class RecognizedInsertTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    ResetPageStateForTests();
    m_page = kelvo::pages::MakePage(2200, 400, 300);
    // A whole note in the space between lines 2 and 3 of stave 0 (y 30), with the stave's lines.
    for (int k = 0; k < 5; ++k)
      for (int y = 20 * k - 1; y <= 20 * k + 1; ++y)
        for (int x = 100; x < 2100; ++x)
          if (y >= 0) m_page.Set(x, y);
    {
      const double cx = 700, cy = 30, c = std::cos(0.6), sn = std::sin(0.6);
      for (int y = 19; y <= 41; ++y)
        for (int x = 685; x <= 715; ++x) {
          const double dx = x - cx, dy = y - cy, u = dx * c + dy * sn, v = -dx * sn + dy * c;
          if (dx * dx / 169 + dy * dy / 81 <= 1 && u * u / 81 + v * v / 16 > 1) m_page.Set(x, y);
        }
    }
    SetPageResolution(300);
    m_bits = kelvo::pages::PackBottomUp(m_page, g_pPageImage);
    ASSERT_EQ(AllocatePageBuffers(), 1);
    ASSERT_GT(MakeRle(g_pPageImage, m_bits.data(), &g_hRle, &g_pRle, &g_nRleCapacity), 0);
    Build(1, 1, 1, 2, 80);
    for (int k = 0; k < 2; ++k) {
      StaveGeom& g = g_pStaveGeom->aStave[k];
      g[SG_INTERLINE] = 20, g[SG_LEFT_X] = 100, g[SG_RIGHT_X] = 2099, g[SG_NODE_COUNT] = 3;
      const int xs[3] = {100, 1000, 2099};
      for (int n = 0; n < 3; ++n) {
        g.Node(n)[0] = xs[n];
        for (int l = 1; l <= 5; ++l) g.Node(n)[l] = 120 * k + (l - 1) * 20;
      }
    }
    g_pStaveGeom->nCount = 2;
    SetCurrentStave(g_pStaveGeom, 0);
    Go(0, 0, 0, 0, 0);
    m_list.assign(kRectListShorts, 0);
    m_list[RL_USED] = m_list[RL_FIRST] = RL_ENTRIES;
  }
  void TearDown() override {
    ReleasePageBuffers();
    ResetPageStateForTests();
    ScoreTest::TearDown();
  }
  kelvo::pages::Page m_page = kelvo::pages::MakePage(1, 1, 300);
  std::vector<BYTE> m_bits;
  std::vector<short> m_list;
};

// A rest goes into a new chord column whose box is the rest's, relative to the stave.
TEST_F(RecognizedInsertTest, RestIntoItsColumn) {
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], &g_pStaveGeom->aStave[1]};
  short b[4] = {400, 25, 420, 60};
  EXPECT_EQ(InsertRecognizedRest(score, b, &refs, kQuarterRest, 1), 1);
  EXPECT_EQ(CountRecords("vrte"), 1);
  // A whole rest is widened by half its width on each side first.
  short w[4] = {800, 20, 830, 30};
  EXPECT_EQ(InsertRecognizedRest(score, w, &refs, kWholeRest, 0), 1);
  EXPECT_EQ(w[0], 785);
  EXPECT_EQ(w[2], 845);
  EXPECT_EQ(CountRecords("vrte"), 2);
  // Without a score nothing is inserted.
  short n[4] = {1200, 25, 1220, 60};
  EXPECT_EQ(InsertRecognizedRest(nullptr, n, &refs, kQuarterRest, 0), 0);
}

// A whole note is a new chord column with one note at its step; the head's box enters the symbol list.
TEST_F(RecognizedInsertTest, WholeNoteIntoANewColumn) {
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], &g_pStaveGeom->aStave[1]};
  PageWorkArea area(2200, 2200);
  RecogWorkArea& ctx = area.ctx;
  int probe[6];
  StaveLinesAt(700, probe);
  short r[4] = {686, 21, 715, 40};
  EXPECT_EQ(RecognizeStemlessColumn(score, r, 24, probe, &refs, &ctx), 1);
  EXPECT_EQ(CountRecords("vrte"), 1);
  ASSERT_EQ(CountRecords("not~"), 1);
  const BYTE* st = RowStave(score, 0);
  int steps = 0;
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
       off += st[stv::kRecords + off + rec::kSize]) {
    const BYTE* rr = st + stv::kRecords + off;
    if (IsTag(rr, "not~")) {
      EXPECT_EQ(rr[kNoteStep], 133);
      ++steps;
    }
  }
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(area.list[1][RL_USED], RL_ENTRIES + 4);
}

// A whole note in the column of a chord the stems made before is a stem group of its own in that column; the
// chord's notes keep their steps and the chord's group its box.
TEST_F(RecognizedInsertTest, WholeNoteInAStemmedChordsColumn) {
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], &g_pStaveGeom->aStave[1]};
  PageWorkArea area(2200, 2200);
  RecogWorkArea& ctx = area.ctx;
  ASSERT_NE(StaveAddNote(score, POINT{700, 0}, 4, 0, 0, TRUE, 0, -1), 0xffffu);
  ASSERT_NE(StaveAddChordNote(score, POINT{700, 10}, 0), 0xffffu);
  const BYTE* st = RowStave(score, 0);
  auto groups = [&] {
    std::vector<std::vector<int>> out;  // per stem group: its duration code, then its notes' steps
    for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
         off += st[stv::kRecords + off + rec::kSize]) {
      const BYTE* rr = st + stv::kRecords + off;
      if (IsTag(rr, "stem")) out.push_back({rr[16]});
      if (IsTag(rr, "not~") && !out.empty()) out.back().push_back(rr[kNoteStep]);
    }
    return out;
  };
  const std::vector<std::vector<int>> chord = groups();
  ASSERT_EQ(chord.size(), 1u);
  ASSERT_EQ(chord[0].size(), 3u);
  auto firstStemBox = [&]() -> int {
    for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
         off += st[stv::kRecords + off + rec::kSize])
      if (IsTag(st + stv::kRecords + off, "stem")) return RdS(st + stv::kRecords + off, rec::kBox + 2);
    return -1;
  };
  const int chordTop = firstStemBox();
  int probe[6];
  StaveLinesAt(700, probe);
  short r[4] = {686, 21, 715, 40};
  EXPECT_EQ(RecognizeStemlessColumn(score, r, 24, probe, &refs, &ctx), 1);
  EXPECT_EQ(CountRecords("vrte"), 1);
  const std::vector<std::vector<int>> after = groups();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], chord[0]);
  EXPECT_EQ(after[1], (std::vector<int>{2, 133}));
  EXPECT_EQ(firstStemBox(), chordTop);
}

// A clef change goes in at its box's centre with its kind and its box enters the list.
TEST_F(RecognizedInsertTest, ClefChangeIntoTheStave) {
  const short box[4] = {600, 5, 630, 75};
  EXPECT_EQ(InsertRecognizedClef(score, m_list.data(), box, kBassClef + kClefChange), 1);
  EXPECT_EQ(CountRecords("clef"), 1);
  EXPECT_EQ(m_list[RL_USED], RL_ENTRIES + 4);
  // Outside the stave the score refuses it and the list stays as it was.
  const short off[4] = {20, 5, 50, 75};
  EXPECT_EQ(InsertRecognizedClef(score, m_list.data(), off, kBassClef + kClefChange), 0);
  EXPECT_EQ(m_list[RL_USED], RL_ENTRIES + 4);
}

// The system's keys go into both staves; with nothing on the page no time signature is read, none is inserted
// and every slot 8 marks where the stave's signatures end.
TEST_F(RecognizedInsertTest, KeysAndTimesOfASystem) {
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], &g_pStaveGeom->aStave[1]};
  PageWorkArea area(2200, 2200);
  RecogWorkArea& ctx = area.ctx;
  StaveSignatureRects rects[2] = {};
  short clefs[2] = {kTrebleClef, kTrebleClef}, keys[2] = {0x102, 0x102}, times[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const short y = static_cast<short>(120 * k);
    const short clef[4] = {110, y, 160, static_cast<short>(y + 80)};
    const short f[4] = {170, y, 180, static_cast<short>(y + 30)},
                c[4] = {185, static_cast<short>(y + 10), 195, static_cast<short>(y + 40)};
    std::copy(clef, clef + 4, rects[k][0]);
    std::copy(f, f + 4, rects[k][1]);
    std::copy(c, c + 4, rects[k][2]);
  }
  // The stave-start clefs stand before the keys, as the page driver inserts them.
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, k);
    ASSERT_NE(InsertClefAt(score, POINT{135, 120 * k + 40}, kTrebleClef), 0xffffu);
  }
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_TRUE(SelectPage(score, 0, 0));
  EXPECT_EQ(AddRecognizedKeySignatures(score, 0, &refs, &ctx, rects, clefs, keys, g_pStaveGeom), 1);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(CountRecords("kysg"), 1);
  Go(0, 0, 0, 0, 1);
  EXPECT_EQ(CountRecords("kysg"), 1);
  // Slot 7 of each stave: the union of the staves' last accidentals.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(rects[k][7][0], 185);
    EXPECT_EQ(rects[k][7][2], 195);
  }
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_TRUE(SelectPage(score, 0, 0));
  EXPECT_EQ(AddRecognizedTimeSignatures(score, 0, &refs, &ctx, rects, keys, times, g_pStaveGeom), 1);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(CountRecords("tmsg"), 0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(times[k], 0);
    EXPECT_EQ(rects[k][8][0], 195);
    EXPECT_EQ(rects[k][8][2], 195);
  }
}

}  // namespace
