#include "recognition/stemless_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recognition/rest_classifier.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

std::vector<int> g_heads;
int RecordHead(ScoreRoot*, const short[4], int head, const short*, StaveGeomRefs*, RecogWorkArea*) {
  g_heads.push_back(head);
  return 1;
}
std::vector<int> g_rests;
int RecordRest(ScoreRoot*, short[4], StaveGeomRefs*, int code, int) {
  g_rests.push_back(code);
  return 1;
}

class StemlessTest : public RecogPageTest {
 protected:
  void SetUp() override {
    RecogPageTest::SetUp();
    g_heads.clear();
    g_rests.clear();
    SetWholeNoteInserter(RecordHead);
    SetRestInserter(RecordRest);
  }
  void TearDown() override {
    SetWholeNoteInserter(nullptr);
    SetRestInserter(nullptr);
    RecogPageTest::TearDown();
  }
  // A whole note centred at (cx, cy): an elliptic ring whose hole is turned.
  void WholeNote(double cx, double cy) {
    const double c = std::cos(0.6), s = std::sin(0.6);
    for (int y = static_cast<int>(cy - 11); y <= cy + 11; ++y)
      for (int x = static_cast<int>(cx - 15); x <= cx + 15; ++x) {
        const double dx = x - cx, dy = y - cy, u = dx * c + dy * s, v = -dx * s + dy * c;
        if (dx * dx / 169 + dy * dy / 81 <= 1 && u * u / 81 + v * v / 16 > 1) m_page.Set(x, y);
      }
  }
  StaveGeomRefs Refs() { return {nullptr, &g_pStaveGeom->aStave[0], nullptr}; }
  MeasureWindow Window() {
    StaveGeomRefs refs = Refs();
    WindowProbes probes{};
    MeasureWindow w{};
    SetStaveBands(&refs, &probes, &w);
    return w;
  }
};

// A whole note in the space between lines 2 and 3 is one head at step 133; two stacked a space apart are two.
TEST_F(StemlessTest, WholeNotesOfAColumn) {
  DrawStaffLines();
  WholeNote(250, StepY(133));
  WholeNote(400, StepY(133));
  WholeNote(400, StepY(131));
  Encode();
  StaveGeomRefs refs = Refs();
  int probe[6];
  StaveLinesAt(250, probe);
  short one[4] = {236, static_cast<short>(StepY(133) - 9), 265, static_cast<short>(StepY(133) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, one, 24, probe, &refs, &m_ctx), 1);
  ASSERT_EQ(g_heads.size(), 1u);
  EXPECT_EQ(g_heads[0] & 0xff, 133);
  g_heads.clear();
  short two[4] = {386, static_cast<short>(StepY(133) - 9), 415, static_cast<short>(StepY(131) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, two, 24, probe, &refs, &m_ctx), 2);
  ASSERT_EQ(g_heads.size(), 2u);
  EXPECT_EQ(g_heads[0] & 0xff, 133);
  EXPECT_EQ(g_heads[1] & 0xff, 131);
  // Both heads are in the symbol list now: the same column gives nothing again.
  g_heads.clear();
  short again[4] = {386, static_cast<short>(StepY(133) - 9), 415, static_cast<short>(StepY(131) + 10)};
  EXPECT_EQ(RecognizeStemlessColumn(nullptr, again, 24, probe, &refs, &m_ctx), 0);
}

// A space of half the stave height or less is not searched, nor one holding only pieces of the lines; a whole rest
// in the space below a symbol is found there.
TEST_F(StemlessTest, SpacesNextToASymbol) {
  DrawStaffLines();
  Fill(300, LineY(2), 326, LineY(2) + 10);  // a whole rest hanging from line 2
  Fill(300, 30, 326, 60);                   // the symbol above it
  Encode();
  StaveGeomRefs refs = Refs();
  Append(m_recognized, 300, 30, 326, 60);
  short low[4] = {300, 65, 326, 65 + 40};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, low, 0, &refs, &m_ctx), 0);
  short lines[4] = {400, 95, 440, 185};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, lines, 0, &refs, &m_ctx), 0);
  EXPECT_TRUE(g_rests.empty());
  short below[4] = {300, 65, 326, 260};
  EXPECT_EQ(RecognizeGapSymbolAt(nullptr, 23, below, 0, &refs, &m_ctx), 1);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0], 2);
}

// The blobs between the window's symbols go to list 2; the stave lines alone give none.
TEST_F(StemlessTest, GapBlobsBetweenSymbols) {
  DrawStaffLines();
  Fill(200, 60, 210, 220);  // symbols already recognized
  Fill(400, 60, 410, 220);
  Fill(300, LineY(3) - 10, 326, LineY(3) + 1);
  Encode();
  StaveGeomRefs refs = Refs();
  MeasureWindow w = Window();
  Append(m_recognized, 200, 60, 210, 220);
  Append(m_recognized, 400, 60, 410, 220);
  EXPECT_EQ(CollectGapBlobs(23, &w, &refs, &m_ctx), 1);
  int blobs = 0, withRest = 0;
  for (int i = RL_ENTRIES; i + 4 <= m_heads[RL_USED]; i += 4) {
    const short* e = &m_heads[i];
    ++blobs;
    EXPECT_TRUE(e[2] <= 200 || (e[0] >= 210 && e[2] <= 400) || e[0] >= 410) << e[0] << " " << e[2];
    if (e[0] <= 300 && e[2] >= 326 && e[1] <= LineY(3) - 10 && e[3] >= LineY(3) + 1) ++withRest;
  }
  EXPECT_EQ(withRest, 1);
  EXPECT_GE(blobs, 1);
  // The half rest is then found among the blobs.
  EXPECT_EQ(RecognizeBlobSymbols(nullptr, 23, &w, &refs, &m_ctx), 1);
  ASSERT_EQ(g_rests.size(), 1u);
  EXPECT_EQ(g_rests[0], 3);
}

}  // namespace
}  // namespace kelvo::testing
