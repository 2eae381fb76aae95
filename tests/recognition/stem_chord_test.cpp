// The chord on one stem read from a painted page into a score, and the choice between the filled and the hollow
// reading of its heads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "recognition/beam_walk.h"
#include "recognition/chord_columns.h"
#include "recognition/stem_chord.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/support/score_builder.h"

namespace kelvo::testing {
namespace {

// A head list from steps (flags in the high byte).
std::vector<short> Heads(std::initializer_list<int> heads) {
  std::vector<short> l(kHeadListShorts, 0);
  l[0] = static_cast<short>(1 + heads.size());
  int j = 1;
  for (int h : heads) l[j++] = static_cast<short>(h);
  return l;
}

// A ChordHeads from steps (flags in the high byte), each with an empty box.
ChordHeads HeadsOf(std::initializer_list<int> heads) {
  ChordHeads h;
  ClearChordHeads(&h);
  const short box[4] = {};
  for (int head : heads) AppendChordHead(&h, head, box);
  return h;
}

// An elliptic ring centred at (cx, cy) whose hole is an ellipse turned by `angle` radians: a hollow head.
void Ring(pages::Page& p, double cx, double cy, double rx, double ry, double hrx, double hry, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (int y = static_cast<int>(cy - ry - 2); y <= cy + ry + 2; ++y)
    for (int x = static_cast<int>(cx - rx - 2); x <= cx + rx + 2; ++x) {
      const double dx = x - cx, dy = y - cy;
      const double u = dx * c + dy * s, v = -dx * s + dy * c;
      if (dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1 && u * u / (hrx * hrx) + v * v / (hry * hry) > 1) p.Set(x, y);
    }
}

TEST(PreferHollowHeadsTest, Rules) {
  struct Case {
    const char* what;
    std::vector<short> fl, fr, hl, hr;
    int hollow;
  } cases[] = {
      {"no filled head", Heads({}), Heads({}), Heads({132}), Heads({}), 1},
      {"hollow right head more than a step below the filled one", Heads({}), Heads({134}), Heads({}), Heads({132}), 0},
      {"filled left head more than a step below a hollow right one", Heads({130}), Heads({}), Heads({}), Heads({132}),
       0},
      {"filled left head far below the hollow left one", Heads({128}), Heads({}), Heads({134}), Heads({}), 0},
      {"hollow left head far below the filled one", Heads({134}), Heads({}), Heads({128}), Heads({}), 1},
      {"hollow right head far above the filled one", Heads({}), Heads({130}), Heads({}), Heads({136}), 1},
      {"the same left heads in both readings", Heads({134, 130}), Heads({}), Heads({134, 130}), Heads({}), 1},
      {"a filled left head the hollow reading lacks", Heads({134, 130}), Heads({}), Heads({134}), Heads({}), 0},
      {"fewer hollow heads on the left", Heads({134, 132}), Heads({}), Heads({133}), Heads({}), 0},
      {"a single filled head below the last hollow one", Heads({131}), Heads({}), Heads({133}), Heads({}), 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PreferHollowHeads(c.fl.data(), c.fr.data(), c.hl.data(), c.hr.data()), c.hollow) << c.what;
}

TEST(TrimRectByListTest, OverlapsAtEitherEnd) {
  std::vector<short> list(kRectListShorts, 0);
  list[RL_USED] = list[RL_FIRST] = RL_ENTRIES;
  const short boxes[3][4] = {{90, 40, 120, 70}, {95, 180, 130, 260}, {80, 100, 110, 120}};
  for (const auto& b : boxes) {
    const int i = list[RL_USED];
    for (int k = 0; k < 4; ++k) list[i + k] = b[k];
    list[RL_USED] = static_cast<short>(i + 4);
  }
  short rect[4] = {100, 50, 103, 200};
  TrimRectByList(rect, list.data());
  // The box over the top moves the top to its bottom, the one over the bottom the bottom to its top; the one inside
  // changes nothing.
  EXPECT_EQ(rect[1], 70);
  EXPECT_EQ(rect[3], 180);
}

// The painted stave with a score whose stave lies on it: chords recognized on the page go into the score.
class StemChordTest : public RecogPageTest {
 protected:
  void TearDown() override {
    if (m_ws) FreeScoreWorkspace(m_ws);
    SetCurrentScore(nullptr);
    RecogPageTest::TearDown();
  }
  // The score's page has the painted page's size, so that selecting it keeps the page descriptor.
  void MakeScore() {
    const PageImageInfo page = *g_pPageImage;
    m_ws = AllocScoreWorkspace();
    ASSERT_NE(m_ws, nullptr);
    SetCurrentScore(m_ws);
    m_score = NewScoreRoot(m_ws);
    BuildScoreTree(m_ws, m_score, 1, 1, 1, 1, 80);
    GoTo(m_score, 0, 0, 0, 0, 0);
    GetStaveRect(m_score, 0)->Set(20, kTopLine, 580, kTopLine + 4 * kInterline);
    ST_PAGE* format = GetEffectivePageFormat(m_score, 0);
    ASSERT_NE(format, nullptr);
    format->nWidth = page.nWidth;
    format->nHeight = page.nHeight;
    *g_pPageImage = page;
  }
  int Recognize(int l, int t, int r, int b, StemCallState st = {0, 0, 0}) {
    Append(m_stems, l, t, r, b);
    m_stems[RL_CURRENT] = static_cast<short>(m_stems[RL_USED] - 4);
    StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
    short band[kBandShorts] = {};
    return RecognizeStemChord(&st, band, m_lines, &m_headSize, &m_ctx, &refs);
  }
  // The highest top of the recognized boxes that cover the columns l .. r.
  int TopOfBoxesOver(int l, int r) const {
    int top = 32767;
    for (int i = RL_ENTRIES; i + 3 < m_recognized[RL_USED]; i += 4)
      if (m_recognized[i] <= l && m_recognized[i + 2] >= r) top = std::min<int>(top, m_recognized[i + 1]);
    return top;
  }
  BYTE* Records() { return GetStaveRecords(m_score, 0); }
  std::vector<int> All(const char* tag) {
    std::vector<int> out;
    BYTE* st = RowStave(m_score, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord) && Records()[off + rec::kSize];
         off += Records()[off + rec::kSize])
      if (IsTag(Records() + off, tag)) out.push_back(off);
    return out;
  }
  // A filled head of 22 x 18 centred on the row y, left (or right) of the stem whose edge is x.
  void HeadLeftOf(int x, int y) { Ellipse(x - 21, y - 9, x + 1, y + 9); }
  void HeadRightOf(int x, int y) { Ellipse(x - 1, y - 9, x + 21, y + 9); }

  ScoreWorkspace* m_ws = nullptr;
  ScoreRoot* m_score = nullptr;
  WORD m_headSize = 22 | 24 << 8;
};

TEST_F(StemChordTest, QuarterStemUpWithOneHead) {
  DrawStaffLines();
  Fill(300, 70, 303, 150);
  HeadLeftOf(300, StepY(131));
  Encode();
  MakeScore();
  m_headSize = 20 | 24 << 8;
  EXPECT_EQ(Recognize(300, 70, 303, 150), 1);
  // The filled width moves halfway to the head's 22; the hollow width is kept.
  EXPECT_EQ(m_headSize, 21 | 24 << 8);
  const std::vector<int> stems = All("stem");
  ASSERT_EQ(stems.size(), 1u);
  const BYTE* stem = Records() + stems[0];
  EXPECT_EQ(stem[kStemDuration], 4);
  EXPECT_EQ(stem[kStemFlags] & 0x0f, kStemUp);
  const std::vector<int> notes = All("not~");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(Records()[notes[0] + kNoteStep], 131);
  // The chord's box keeps the stem and its head off later searches.
  EXPECT_GE(m_recognized[RL_USED], RL_ENTRIES + 4);
}

// A blob just beyond the stem's free end, over the head side, belongs to the chord: the chord's box reaches over it, so
// that no later search takes it for a symbol of its own; with nothing there the box ends at the stem.
TEST_F(StemChordTest, ChordBoxReachesOverABlobBeyondTheStemEnd) {
  DrawStaffLines();
  Fill(300, 30, 303, 95);
  HeadLeftOf(300, StepY(137));
  Ellipse(283, 18, 297, 30);
  Encode();
  MakeScore();
  ASSERT_EQ(Recognize(300, 30, 303, 95), 1);
  EXPECT_EQ(TopOfBoxesOver(300, 303), 18);
}

TEST_F(StemChordTest, ChordBoxEndsAtTheStemWithNothingBeyond) {
  DrawStaffLines();
  Fill(300, 30, 303, 95);
  HeadLeftOf(300, StepY(137));
  Encode();
  MakeScore();
  ASSERT_EQ(Recognize(300, 30, 303, 95), 1);
  EXPECT_EQ(TopOfBoxesOver(300, 303), 30);
}

TEST_F(StemChordTest, EighthStemUpWithAFlag) {
  DrawStaffLines();
  Fill(300, 70, 303, 150);
  HeadLeftOf(300, StepY(131));
  for (int dx = 0; dx < 14; ++dx) Fill(303 + dx, 72 + dx, 304 + dx, 80 + dx);
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 70, 303, 150), 1);
  ASSERT_EQ(All("stem").size(), 1u);
  const BYTE* stem = Records() + All("stem")[0];
  EXPECT_EQ(stem[kStemDuration], 5);
  EXPECT_EQ(stem[kStemFlags] & 0x0f, kStemUp | kStemFlagged);
  // The flag's side of the chord has a box of its own beside the chord's box.
  EXPECT_EQ(m_recognized[RL_USED], RL_ENTRIES + 8);
}

TEST_F(StemChordTest, StemDownChordOfTwoHeads) {
  DrawStaffLines();
  Fill(300, 110, 303, 200);
  HeadRightOf(303, StepY(134));
  HeadRightOf(303, StepY(132));
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 110, 303, 200), 1);
  ASSERT_EQ(All("stem").size(), 1u);
  const BYTE* stem = Records() + All("stem")[0];
  EXPECT_EQ(stem[kStemFlags] & 0x0f, kStemDown);
  std::vector<int> steps;
  for (int n : All("not~")) steps.push_back(Records()[n + kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{134, 132}));
}

// A head overlaps its stem: the chord's box reaches as far as the head, not a head width beyond the stem's edge,
// so that a neighbour's head set close to it stays free.
TEST_F(StemChordTest, ChordBoxReachesAsFarAsItsHead) {
  DrawStaffLines();
  Fill(300, 110, 303, 200);
  Ellipse(300, StepY(133) - 9, 322, StepY(133) + 9);
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 110, 303, 200), 1);
  int right = -1;
  for (int i = RL_ENTRIES; i + 3 < m_recognized[RL_USED]; i += 4)
    if (m_recognized[i] <= 300 && m_recognized[i + 2] >= 303) right = std::max<int>(right, m_recognized[i + 2]);
  ASSERT_GE(right, 303);
  EXPECT_LE(right, 323);
  EXPECT_GE(right, 320);
}

TEST_F(StemChordTest, ShortStemWithHeadsAtBothEndsMakesNoChord) {
  DrawStaffLines();
  // A stem of 2 I with a head just inside each end, on both sides.
  Fill(300, 125, 303, 165);
  HeadLeftOf(300, StepY(133));
  HeadRightOf(303, StepY(131));
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 125, 303, 165), 0);
  EXPECT_TRUE(All("stem").empty());
}

TEST_F(StemChordTest, StemOfTwoChordsIsCutBetweenThem) {
  DrawStaffLines();
  // An up stem with its head on line 2 and, below a small gap, a down stem with its head on line 5, one entry.
  Fill(300, 40, 303, 145);
  Fill(300, 151, 303, 250);
  HeadLeftOf(300, StepY(134));
  HeadRightOf(303, StepY(128));
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 40, 303, 250), -1);
  // The upper chord is in; the entry holds the part below the cut for the lower one.
  std::vector<int> steps;
  for (int n : All("not~")) steps.push_back(Records()[n + kNoteStep]);
  EXPECT_EQ(steps, std::vector<int>{134});
  const short* entry = m_stems.data() + m_stems[RL_CURRENT];
  EXPECT_EQ(entry[1], 148);
  EXPECT_EQ(entry[3], 250);
  // Recognized again, the entry gives the lower chord, stem down.
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
  StemCallState st{0, 0, 0};
  short band[kBandShorts] = {};
  EXPECT_EQ(RecognizeStemChord(&st, band, m_lines, &m_headSize, &m_ctx, &refs), 1);
  steps.clear();
  for (int n : All("not~")) steps.push_back(Records()[n + kNoteStep]);
  EXPECT_EQ(steps, (std::vector<int>{134, 128}));
  const std::vector<int> stems = All("stem");
  ASSERT_EQ(stems.size(), 2u);
  EXPECT_EQ(Records()[stems[0] + kStemFlags] & 0x0f, kStemUp);
  EXPECT_EQ(Records()[stems[1] + kStemFlags] & 0x0f, kStemDown);
}

TEST_F(StemChordTest, TwoVoicesShareAHead) {
  DrawStaffLines();
  // One head on line 4 with an up stem at its right edge and a down stem at its left edge.
  HeadLeftOf(300, StepY(130));
  Fill(300, 60, 303, StepY(130));
  Fill(279, StepY(130), 282, 250);
  Encode();
  MakeScore();
  Append(m_stems, 279, StepY(130), 282, 250);
  Append(m_stems, 300, 60, 303, StepY(130));
  m_stems[RL_CURRENT] = RL_ENTRIES + 4;
  // The up stem names the down stem as its left partner.
  {
    ChordHeads left = HeadsOf({130}), right = HeadsOf({});
    EXPECT_EQ(FindSharedHeadStemLeft(m_stems.data(), kInterline, 22, m_lines, &left, &right, m_profile.data()),
              kPartnerLeft | RL_ENTRIES);
    EXPECT_EQ(FindSharedHeadStemRight(m_stems.data(), kInterline, 22, m_lines, &left, &right, m_profile.data()), 0);
    EXPECT_EQ(HeadCount(left.list), 1);
  }
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
  const short region[4] = {0, 0, 600, 400};
  EXPECT_EQ(RecognizeBeams(region, &m_headSize, &refs, &m_ctx), 1);
  // Both voices hold the head, the up stem and the down stem, and no stem is left.
  const std::vector<int> stems = All("stem");
  ASSERT_EQ(stems.size(), 2u);
  int up = 0, down = 0;
  for (int st : stems) {
    up += (Records()[st + kStemFlags] & 0x0f) == kStemUp;
    down += (Records()[st + kStemFlags] & 0x0f) == kStemDown;
  }
  EXPECT_EQ(up, 1);
  EXPECT_EQ(down, 1);
  for (int n : All("not~")) EXPECT_EQ(Records()[n + kNoteStep], 130);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

// A stem that would share the head but stands farther than a head's width and a quarter to the left (a stem-down
// note of the previous beat) is no partner, and ends the search.
TEST_F(StemChordTest, AFarStemSharesNoHead) {
  DrawStaffLines();
  const int y = StepY(130);
  HeadLeftOf(300, y);
  Fill(300, 60, 303, y);
  Fill(240, y - 10, 243, 250);
  Encode();
  Append(m_stems, 240, y - 10, 243, 250);
  Append(m_stems, 300, 60, 303, y);
  m_stems[RL_CURRENT] = RL_ENTRIES + 4;
  ChordHeads left = HeadsOf({130}), right = HeadsOf({});
  EXPECT_EQ(FindSharedHeadStemLeft(m_stems.data(), kInterline, 22, m_lines, &left, &right, m_profile.data()), 0);
  EXPECT_EQ(m_stems[RL_ENTRIES + 1], y - 10);
}

// Once the partner is known, both stems' head-side ends leave ink beyond a white gap longer than U (a speck above
// the down stem, one below the up stem), and the up stem's lists lose the heads that reach more than U along the
// partner past its top, unless the heads' dot marks differ: then the heads marked like the topmost one stay.
TEST_F(StemChordTest, PartnerEndsAreRefinedAndTheHeadListsCut) {
  DrawStaffLines();
  const int y = StepY(130);
  HeadLeftOf(300, y);
  Fill(300, 60, 303, y);
  Fill(279, y, 282, 250);
  Fill(279, y - 20, 282, y - 16);  // a speck above the down stem, 12 white rows above the head's ink
  Fill(300, y + 15, 303, y + 19);  // and one below the up stem
  Encode();
  struct Case {
    std::initializer_list<int> heads;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {{130}, {130}},                 // the shared head alone stays
      {{132, 130, 129}, {132, 130}},  // 129 lies along the partner below the shared head
      {{132, 130 | 0x100}, {132}},    // marked and unmarked heads: the mark of the topmost head decides
      {{132 | 0x100, 130 | 0x100}, {132 | 0x100, 130 | 0x100}},
  };
  for (const Case& c : cases) {
    std::fill(m_stems.begin(), m_stems.end(), 0);
    m_stems[RL_USED] = m_stems[RL_FIRST] = RL_ENTRIES;
    Append(m_stems, 279, y - 20, 282, 250);
    Append(m_stems, 300, 60, 303, y + 19);
    m_stems[RL_CURRENT] = RL_ENTRIES + 4;
    ChordHeads left = HeadsOf(c.heads), right = HeadsOf({});
    const int code = FindSharedHeadStemLeft(m_stems.data(), kInterline, 22, m_lines, &left, &right, m_profile.data());
    EXPECT_EQ(code & kPartnerIndexMask, RL_ENTRIES);
    std::vector<int> kept;
    for (int j = 1; j <= HeadCount(left.list); ++j) kept.push_back(left.list[j] & 0xffff);
    EXPECT_EQ(kept, c.kept);
    // The down stem starts at the head's ink, the up stem ends there.
    EXPECT_GT(m_stems[RL_ENTRIES + 1], y - 16);
    EXPECT_LE(m_stems[RL_ENTRIES + 1], y);
    EXPECT_LT(m_stems[RL_ENTRIES + 4 + 3], y + 15);
    EXPECT_GE(m_stems[RL_ENTRIES + 4 + 3], y);
  }
}

// A hollow head shared by an up stem at its right and a down stem at its left, read first as a filled one: its
// hollow reading replaces the lists, the flag set becomes the half-note set and the partner code keeps its index
// only; the up stem's chord is then a half note.
TEST_F(StemChordTest, SharedHeadReadAgainAsHollow) {
  DrawStaffLines();
  const int y = StepY(131);
  Ring(m_page, 130, y, 11, 10, 7, 5, -0.6);
  Fill(140, y - 70, 143, y + 2);
  // The down stem runs down from the head's middle along the inside of its left side.
  Fill(120, y, 123, y + 70);
  Encode();
  MakeScore();
  Append(m_stems, 120, y, 123, y + 70);
  Append(m_stems, 140, y - 70, 143, y + 2);
  m_stems[RL_CURRENT] = RL_ENTRIES + 4;
  ChordHeads left = HeadsOf({131}), right = HeadsOf({});
  int flagSet = kFlagSetFilled;
  const int code = CheckNeighbourStemHeads(kInterline, 22, 24, m_lines, &left, &right, &flagSet, &m_ctx);
  EXPECT_EQ(code, RL_ENTRIES);
  EXPECT_EQ(flagSet, kFlagSetHalf);
  ASSERT_EQ(HeadCount(left.list), 1);
  EXPECT_EQ(left.list[1] & 0xff, 131);
  EXPECT_EQ(HeadCount(right.list), 0);
  // Already hollow heads are left as they are.
  left = HeadsOf({131});
  flagSet = kFlagSetHalf;
  m_stems[RL_CURRENT] = RL_ENTRIES + 4;
  EXPECT_EQ(CheckNeighbourStemHeads(kInterline, 22, 24, m_lines, &left, &right, &flagSet, &m_ctx),
            kPartnerLeft | RL_ENTRIES);
}

TEST_F(StemChordTest, SetAsideStrokesFarLeftOfASingleHeadComeBack) {
  // A stroke set aside for this head's step, far left of it (restored before the insertion) or near it (taken as
  // its accidental's, emptied by the insertion).
  for (int strokeLeft : {200, 240}) {
    SCOPED_TRACE(strokeLeft);
    m_page = pages::MakePage(600, 400, 300);
    if (m_ws) FreeScoreWorkspace(m_ws), m_ws = nullptr;
    DrawStaffLines();
    Fill(300, 70, 303, 150);
    HeadLeftOf(300, StepY(131));
    Encode();
    MakeScore();
    std::fill(m_stems.begin(), m_stems.end(), 0);
    m_stems[RL_USED] = m_stems[RL_FIRST] = RL_ENTRIES;
    m_recognized.assign(kRectListShorts, 0);
    m_recognized[RL_USED] = m_recognized[RL_FIRST] = RL_ENTRIES;
    m_ctx.pStemList = m_stems.data();
    m_ctx.pRecognizedBoxList = m_recognized.data();
    Append(m_stems, strokeLeft, -130, 3 + 256 * 131, -170);
    EXPECT_EQ(Recognize(300, 70, 303, 150), 1);
    if (strokeLeft == 200) {
      EXPECT_EQ(m_stems[RL_ENTRIES + 1], 130);
      EXPECT_EQ(m_stems[RL_ENTRIES + 2], 203);
      EXPECT_EQ(m_stems[RL_ENTRIES + 3], 170);
    } else {
      EXPECT_EQ(m_stems[RL_ENTRIES + 1], 0);
      EXPECT_EQ(m_stems[RL_ENTRIES + 3], 0);
    }
  }
}

TEST_F(StemChordTest, TwoBeamedEighths) {
  DrawStaffLines();
  for (int x : {200, 300}) {
    Fill(x, 60, x + 3, 150);
    HeadLeftOf(x, StepY(131));
  }
  Fill(200, 60, 303, 70);  // one beam of 5 I over the stems' tops
  Encode();
  MakeScore();
  Append(m_stems, 200, 60, 203, 150);
  Append(m_stems, 300, 60, 303, 150);
  StaveGeomRefs refs{nullptr, &g_pStaveGeom->aStave[0], nullptr};
  const short region[4] = {0, 0, 600, 400};
  EXPECT_EQ(RecognizeBeams(region, &m_headSize, &refs, &m_ctx), 1);
  const std::vector<int> stems = All("stem");
  ASSERT_EQ(stems.size(), 2u);
  // Left stem: its beam leaves to the right; right stem: to the left.
  const int beamBytes[2] = {0x01, 0x10};
  for (int i = 0; i < 2; ++i) {
    const BYTE* st = Records() + stems[i];
    EXPECT_EQ(st[kStemDuration], 5) << i;
    EXPECT_EQ(st[kStemFlags] & 0x0f, kStemUp | kStemBeamed) << i;
    EXPECT_EQ(st[kStemBeamByte], beamBytes[i]) << i;
  }
  for (int b : All("beam")) EXPECT_EQ(Records()[b + kBeamFlags] & 0x80, 0x80);
  EXPECT_EQ(m_beams[RL_USED], RL_ENTRIES + 4);
  EXPECT_EQ(m_stems[RL_USED], RL_ENTRIES);
}

TEST_F(StemChordTest, StemExtendedAlongItsColumn) {
  DrawStaffLines();
  Fill(300, 40, 303, 250);
  Encode();
  struct Case {
    int end, top, bottom;
  } cases[] = {{0, 40, 240}, {1, 100, 240}, {2, 40, 160}};
  for (const Case& c : cases) {
    short stem[4] = {300, 100, 303, 160};
    ExtendStemAlongColumn(c.end, stem, kInterline, &m_ctx);
    // Grown by I at a time while the window beyond holds more than I / 2 of the stem (the last 10 rows below do not),
    // and a little wider.
    EXPECT_EQ(stem[1], c.top) << c.end;
    EXPECT_EQ(stem[3], c.bottom) << c.end;
    EXPECT_EQ(stem[0], 299);
    EXPECT_EQ(stem[2], 304);
  }
}

// A recognized box in the column: one the grown stem ends inside is trimmed off; one it grew past (the other voice's
// chord, whose stem stands in this column and reaches into the entry) undoes the growth on that side.
TEST_F(StemChordTest, StemExtendedNotPastARecognizedBox) {
  DrawStaffLines();
  Fill(300, 40, 303, 250);
  Encode();
  struct Case {
    int boxTop, boxBottom, top, bottom;
  } cases[] = {{30, 70, 70, 240}, {50, 110, 100, 240}, {200, 260, 40, 200}, {180, 220, 40, 160}};
  for (const Case& c : cases) {
    m_recognized.assign(kRectListShorts, 0);
    m_recognized[RL_USED] = m_recognized[RL_FIRST] = RL_ENTRIES;
    Append(m_recognized, 285, c.boxTop, 302, c.boxBottom);
    short stem[4] = {300, 100, 303, 160};
    ExtendStemAlongColumn(0, stem, kInterline, &m_ctx);
    EXPECT_EQ(stem[1], c.top) << c.boxTop;
    EXPECT_EQ(stem[3], c.bottom) << c.boxTop;
  }
}

TEST_F(StemChordTest, NoHeadNoChord) {
  DrawStaffLines();
  Fill(300, 70, 303, 150);
  Encode();
  MakeScore();
  EXPECT_EQ(Recognize(300, 70, 303, 150), 0);
  EXPECT_TRUE(All("stem").empty());
}

}  // namespace
}  // namespace kelvo::testing
