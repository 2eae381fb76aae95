#include <gtest/gtest.h>

#include <cmath>

#include "recognition/key_signature.h"
#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

TEST(KeyProfileHelpersTest, FindFirstPeak) {
  struct Case {
    std::vector<short> p;
    int value, slack, index;
  } cases[] = {
      {{}, 9, 2, 0},            // an empty window: nothing to read
      {{1, 3, 9, 2}, 9, 2, 2},  // the value itself
      {{1, 8, 2, 9}, 9, 2, 1},  // a peak near the value ends by a fall below value - 2 slack
      {{1, 8, 6, 9}, 9, 2, 3},  // a shallow dip does not end it
      {{1, 7, 8, 8}, 9, 2, 2},  // no entry equals the value: the best at the profile's end
      {{0, 0, 0}, 9, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFirstPeak(c.p.data(), static_cast<int>(c.p.size()), c.value, c.slack), c.index) << c.p.size();
}

TEST(KeyProfileHelpersTest, RangesAndShapes) {
  const short p[] = {5, 3, 4, 1, 1, 2};
  EXPECT_EQ(RangeMinimum(p, 0, 3), 3);
  EXPECT_EQ(RangeMinimum(p, 2, 2), 4) << "from >= to gives the value at from";
  EXPECT_EQ(RangeMinimum(p, 0, 6), 1);
  const short oneFall[] = {1, 3, 5, 4, 2, 2};
  const short twoFalls[] = {5, 3, 4, 1};
  EXPECT_EQ(HasSingleFall(oneFall, 6), 1);
  EXPECT_EQ(HasSingleFall(twoFalls, 4), 0);
  EXPECT_EQ(HasSingleFall(twoFalls, 1), 1);
  EXPECT_EQ(HasSingleFall(twoFalls, 0), 1);
  const short down[] = {5, 5, 3, 0};
  EXPECT_EQ(IsNonIncreasing(down, 4), 1);
  EXPECT_EQ(IsNonIncreasing(p, 3), 0);
  const short rc[4] = {0, 10, 5, 16};
  const short rows[] = {0, 2, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(CountZeroEntries(rc, rows), 4) << "only the first bottom - top entries";
  const short empty[4] = {0, 10, 5, 10};
  EXPECT_EQ(CountZeroEntries(empty, rows), 0);
}

TEST(KeyStepRowTest, ClefKindsWithoutARow) {
  for (int kind : {0, 6, 7, 8, 9, 10}) EXPECT_EQ(KeyStepRow(kind, 1), nullptr) << kind;
  ASSERT_NE(KeyStepRow(2, 0), nullptr);
  EXPECT_EQ(KeyStepRow(2, 0)[3], 132);
  EXPECT_EQ(KeyStepRow(1, 1)[0], 136);
}

using KeyTest = RecogPageTest;

TEST_F(KeyTest, StepRowsAroundTheStave) {
  DrawStaffLines();
  Encode();
  struct Case {
    int step, y;
  } cases[] = {{136, 100}, {135, 110}, {134, 120}, {129, 170}, {128, 180}, {127, 190},
               {126, 200}, {137, 90},  {138, 80},  {140, 60},  {120, 260}};
  for (const Case& c : cases) EXPECT_EQ(StepYAt(c.step, 300), c.y) << c.step;
}

TEST_F(KeyTest, KindsOutsideTheTableReadNoKey) {
  DrawStaffLines();
  Encode();
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
  for (int kind : {0, 6, 7, 8}) {
    short boxes[kKeyBoxes][4] = {{0, 0, 100, 0}};
    EXPECT_EQ(MatchKeySignature(1, kind, boxes, &refs, &m_ctx), 0) << kind;
  }
  short boxes[kKeyBoxes][4] = {{0, 0, 100, 0}};
  EXPECT_EQ(MatchKeySignature(1, 1, boxes, &refs, &m_ctx), 0) << "an empty stave";
}

// Naturals at the 4th and 5th flats of a five-flat treble key (steps 134 and 130): both found cancel 2.
TEST_F(KeyTest, NaturalsCancellingTheLastTwoFlats) {
  struct Case {
    bool second;
    int key, result;
  } cases[] = {{true, 0x205, 2}, {false, 0x205, 0}, {true, -5, 0}, {true, 0, 0}, {true, 0x105, 0}};
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines();
    Fill(200, 85, 203, 140), Fill(210, 100, 213, 155);  // the first natural, centred on line 2
    Fill(200, 110, 213, 113), Fill(200, 125, 213, 128);
    if (c.second) Fill(222, 125, 225, 175), Fill(232, 140, 235, 195);  // the second, on line 4
    Encode();
    g_pStaveGeom->aStave[0][SG_LINE_BLACK] = 15;
    Append(m_stems, 200, 85, 203, 140);
    Append(m_stems, 210, 100, 213, 155);
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
    short box[4] = {150, 0, 190, 0};
    EXPECT_EQ(MatchKeyNaturals(1, c.key, box, &refs, &m_ctx), c.result) << c.key << " second " << c.second;
    if (c.result) {
      EXPECT_EQ(box[0], 200);
      EXPECT_GE(box[2], 232);
    }
  }
}

// A sharp centred on row yc: two strokes, the right one higher, and two slanted bars.
void PaintSharp(pages::Page& p, int x, int yc) {
  pages::FillRect(p, x + 1, yc - 26, x + 4, yc + 30);
  pages::FillRect(p, x + 11, yc - 30, x + 14, yc + 26);
  pages::DrawLine(p, x - 2, yc - 4, x + 17, yc - 10, 6);
  pages::DrawLine(p, x - 2, yc + 12, x + 17, yc + 6, 6);
}

// A flat whose bowl is centred on row yc: a stem rising well above it and a bowl closing to the right.
void PaintFlat(pages::Page& p, int x, int yc) {
  pages::FillRect(p, x, yc - 40, x + 3, yc + 10);
  for (int y = yc - 8; y < yc + 10; ++y) {
    const double t = (y - (yc - 8)) / 18.0;
    const int outer = x + 3 + static_cast<int>(12 * std::sin(3.14159 * (0.15 + 0.85 * t)));
    pages::FillRect(p, outer - 4, y, outer, y + 1);
  }
  pages::DrawLine(p, x + 3, yc - 8, x + 14, yc - 4, 3);
  pages::DrawLine(p, x + 3, yc + 10, x + 14, yc + 2, 3);
}

int s_timeSignatureCalls = 0;
int AlwaysTimeSignature(const short*, const RecogWorkArea*, const StaveGeomRefs*) { return ++s_timeSignatureCalls, 1; }

class KeyReadTest : public RecogPageTest {
 protected:
  void TearDown() override {
    SetTimeSignatureTest(nullptr);
    RecogPageTest::TearDown();
  }
  int Read(int clef, int x, short boxes[kKeyBoxes][4], int afterClef = 0) {
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
    boxes[0][2] = static_cast<short>(x);
    return MatchKeySignature(afterClef, clef, boxes, &refs, &m_ctx);
  }
};

// F sharp and C sharp of a treble key, B flat and E flat.
TEST_F(KeyReadTest, SharpsAndFlatsAtTheTablePositions) {
  DrawStaffLines();
  PaintSharp(m_page, 100, StepY(136));
  PaintSharp(m_page, 125, StepY(133));
  PaintFlat(m_page, 300, StepY(132));
  PaintFlat(m_page, 322, StepY(135));
  Encode();
  short boxes[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(1, 96, boxes), 0x102);
  EXPECT_LE(boxes[0][0], 101);
  EXPECT_GE(boxes[0][2], 112);
  EXPECT_GE(boxes[1][0], 120);
  EXPECT_LE(boxes[1][0], 126);
  short flats[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(1, 296, flats), 0x202);
  EXPECT_LE(flats[0][0], 300);
  // On a bass stave the flats stand where none is expected (130, 133, ...).
  short bass[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(2, 296, bass), 0);
  // A time signature found at the first flat stops the reading.
  SetTimeSignatureTest(AlwaysTimeSignature);
  short stopped[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(1, 296, stopped), 0);
  EXPECT_GT(s_timeSignatureCalls, 0);
}

// A sharp an octave below the table position (step 128 for the alto clef's first sharp, 135) is read through the
// octave retry of the C clefs; the treble clef has no retry.
TEST_F(KeyReadTest, OctaveRetryForCClefsOnly) {
  DrawStaffLines();
  PaintSharp(m_page, 100, StepY(128));
  Encode();
  short alto[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(4, 96, alto), 0x101);
  short treble[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(1, 96, treble), 0);
}

// Seven flats as engravers set them on the G and F clefs: the seventh inside the stave, an octave below the row's
// step (129 for 136 on the treble clef, 127 for 134 on the bass clef). Only the seventh is looked for there.
TEST_F(KeyReadTest, SeventhFlatAnOctaveBelowTheRow) {
  struct Case {
    int clef, seventh, key;
  } cases[] = {{1, 129, 0x207}, {1, 136, 0x207}, {2, 127, 0x207}, {2, 134, 0x207}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clef * 1000 + c.seventh);
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines();
    const unsigned char* row = KeyStepRow(c.clef, 0);
    for (int i = 0; i < kKeyAccidentals; ++i) PaintFlat(m_page, 100 + 22 * i, StepY(i < 6 ? row[i] : c.seventh));
    Encode();
    short boxes[kKeyBoxes][4] = {};
    EXPECT_EQ(Read(c.clef, 96, boxes), c.key);
  }
  // The first flat an octave off is still no key on the treble clef.
  m_page = pages::MakePage(600, 400, 300);
  DrawStaffLines();
  PaintFlat(m_page, 100, StepY(132 - 7));
  Encode();
  short boxes[kKeyBoxes][4] = {};
  EXPECT_EQ(Read(1, 96, boxes), 0);
}

}  // namespace
}  // namespace kelvo::testing
