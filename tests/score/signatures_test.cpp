// Barlines through systems, measure numbers, key signatures in their context, clefs and empty-measure rests, on
// a score built only through the inserters.
#include <gtest/gtest.h>

#include "score/note_entry.h"
#include "score/signatures.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

namespace {
int g_layouts = 0;
LONG LayoutColumn(ScoreRoot*, int) {
  ++g_layouts;
  return 1;
}
}  // namespace

class SignaturesTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    g_layouts = 0;
    ScoreLayoutServices layout{};
    layout.LayoutChordColumn = LayoutColumn;
    SetScoreLayoutServices(&layout);
  }
  void TearDown() override {
    SetScoreLayoutServices(nullptr);
    ScoreTest::TearDown();
  }
  // Page point of stave-relative x on row 0's stave.
  POINT At(int x) {
    const CShortRect* r = GetStaveRect(score, 0);
    return POINT{r->left + x, r->top + 30};
  }
  // Clef, key and time at the start of every stave of the system row 0 stands in.
  void Opening(int system, bool withTime) {
    for (int k = 0; k < 2; ++k) {
      StartCursor(score, 0);
      Go(0, 0, 0, system, k);
      ASSERT_NE(InsertClefAt(score, At(20), 1), 0xffffu);
      ASSERT_NE(InsertKeySignatureRecord(score, 60, 1, 2), 0xffffu);
      if (withTime) {
        BYTE* t = InsertRecordAtX(score, 0, 100, 20, REC_TMSG);
        ASSERT_NE(t, nullptr);
        t[18] = 3;
        t[19] = 4;
      }
    }
  }
  std::vector<int> Numbers(int system, int stave) {
    StartCursor(score, 1);
    Go(1, 0, 0, system, stave);
    std::vector<int> out;
    BYTE* st = Stave(1);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      if (IsTag(st + stv::kRecords + off, "barl")) out.push_back(RdS(st + stv::kRecords + off, 20));
    return out;
  }
  int Count(int system, int stave, const char* tag) {
    StartCursor(score, 1);
    Go(1, 0, 0, system, stave);
    int n = 0;
    BYTE* st = Stave(1);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      n += IsTag(st + stv::kRecords + off, tag);
    return n;
  }
};

TEST_F(SignaturesTest, MeasureNumbersRepeatsCourtesySignaturesAndEmptyMeasures) {
  Build(1, 1, 2, 2, 64);
  Opening(0, true);
  Opening(1, true);
  StartCursor(score, 0);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddNote(score, At(300), 4, 0, 8, TRUE, 0, 0), 0xffffu);
  Midi().bars.clear();
  for (int x : {600, 1100, 1600}) ASSERT_NE(InsertBarlineAcrossSystem(score, At(x), 128), 0xffffu) << x;
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(1880), 131), 0xffffu);
  // Courtesy key signatures after the final barline of system 0.
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, k);
    ASSERT_NE(InsertRecordAtX(score, 0, 1890, 24, REC_KYSG), nullptr);
  }
  StartCursor(score, 0);
  Go(0, 0, 0, 1, 1);
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(140), 134), 0xffffu);  // repeat start closing the opening
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(800), 135), 0xffffu);  // repeat end
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(1400), 128), 0xffffu);
  ASSERT_EQ(NumberMeasures(score, 0), 1);
  // Hand-made table: measure 1 opens at the stave start; the final barline with courtesy signatures does not
  // open a measure, so system 1 starts with measure 5 and its repeat-start barline carries -5.
  EXPECT_EQ(Numbers(0, 0), (std::vector<int>{2, 3, 4, -5}));
  EXPECT_EQ(Numbers(0, 1), (std::vector<int>{2, 3, 4, -5}));
  EXPECT_EQ(Numbers(1, 0), (std::vector<int>{-5, 6, 7}));
  EXPECT_EQ(Numbers(1, 1), (std::vector<int>{-5, 6, 7}));
  // The engine got one bar per stave and barline, with the repeat flags of each style.
  ASSERT_EQ(Midi().bars.size(), 14u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(Midi().bars[i].repeatStart + Midi().bars[i].repeatEnd, 0) << i;
  EXPECT_EQ(Midi().bars[8].repeatStart, 1);
  EXPECT_EQ(Midi().bars[9].repeatStart, 1);
  EXPECT_EQ(Midi().bars[10].repeatEnd, 1);
  EXPECT_EQ(Midi().bars[10].repeatStart, 0);
  EXPECT_EQ(Midi().bars[12].repeatEnd + Midi().bars[12].repeatStart, 0);
  EXPECT_EQ(Midi().bars[1].stave, 1);
  // Empty measures get a whole-measure rest; the measure with a note and the narrow one after the opening don't.
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(FillEmptyMeasures(TRUE), 0);
  EXPECT_EQ(Count(0, 0, "vrte"), 1 + 3);
  EXPECT_EQ(Count(0, 1, "vrte"), 4);
  EXPECT_EQ(Count(1, 0, "vrte"), 2);
  EXPECT_EQ(Count(1, 1, "vrte"), 2);
  EXPECT_EQ(g_layouts, 11);
  StartCursor(score, 1);
  Go(1, 0, 0, 0, 1);
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(Stave(1), &why)) << why;
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(SignaturesTest, KeySignaturesFollowTheKeyInForce) {
  Build(1, 1, 1, 1, 64);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(score, At(20), 3), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(score, 60, 1, 3), 0xffffu);
  const DWORD change = InsertKeySignatureRecord(score, 900, 1, 1);
  ASSERT_NE(change, 0xffffu);
  BYTE* k = Stave() + stv::kRecords + change;
  EXPECT_EQ(k[18], 1);                                                 // sharps before
  EXPECT_EQ(k[19], 2);                                                 // two cancels: three sharps to one
  EXPECT_EQ(k[22], 3);                                                 // the clef in force
  EXPECT_EQ(InsertKeySignatureRecord(score, 1200, 1, 1), 0xffffu);     // repeats the key in force: removed again
  EXPECT_EQ(InsertKeySignatureRecord(score, 40, 0, 0), 0xffffu);       // before any key: shows nothing
  const DWORD naturals = InsertKeySignatureRecord(score, 1300, 0, 0);  // cancels the sharp in force
  ASSERT_NE(naturals, 0xffffu);
  EXPECT_EQ(Stave()[stv::kRecords + naturals + 19], 1);
  // A later clef is a clef change (bit 7); the opening clef is not.
  const DWORD later = InsertClefAt(score, At(700), 2);
  ASSERT_NE(later, 0xffffu);
  EXPECT_EQ(Stave()[stv::kRecords + later + 16], 0x82);
  EXPECT_EQ(Stave()[stv::kRecords + 18 + 16], 3);
  EXPECT_EQ(InsertClefAt(score, POINT{50, 30}, 1), 0xffffu);  // left of the stave
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}

TEST_F(SignaturesTest, InsertClefRemovesAFollowingClefChangeAndReportsTheNewClef) {
  Build(1, 1, 2, 1, 64);
  Go(0, 0, 0, 1, 0);
  ASSERT_NE(InsertClefAt(score, At(600), 0x0a), 0xffffu);  // a clef change of the kind that gets removed
  ASSERT_EQ(Count(1, 0, "clef"), 1);
  StartCursor(score, 0);
  Go(0, 0, 0, 0, 0);
  const DWORD clef = InsertClefAt(score, At(500), 2);
  ASSERT_NE(clef, 0xffffu);
  EXPECT_TRUE(IsTag(Stave() + stv::kRecords + clef, "clef"));
  EXPECT_EQ(Count(1, 0, "clef"), 0);
}

TEST_F(SignaturesTest, BarlineRefusals) {
  Build(1, 1, 1, 2, 64);
  Go(0, 0, 0, 0, 0);
  const std::string before = DumpStave(Stave());
  EXPECT_EQ(InsertBarlineAcrossSystem(score, POINT{3000, 30}, 128), 0xffffu);  // outside the system
  ReleaseStave(score, 0);
  EXPECT_EQ(InsertBarlineAcrossSystem(score, POINT{500, 30}, 128), 0xffffu);  // not on a stave
  SelectStave(score, 0, 0);
  EXPECT_EQ(DumpStave(Stave()), before);
  EXPECT_TRUE(IsRepeatStartStyle(145));
  EXPECT_TRUE(IsRepeatEndStyle(138));
  EXPECT_FALSE(IsRepeatStartStyle(141));
}

TEST_F(SignaturesTest, TimeAndKeySignaturesThroughASystem) {
  Build(1, 1, 1, 2, 64);
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, k);
    ASSERT_NE(InsertClefAt(score, At(20), 1), 0xffffu);
  }
  StartCursor(score, 0);
  Go(0, 0, 0, 0, 0);
  const int kinds[36] = {1, 16}, counts[36] = {2, 1}, widths[36] = {30, 20}, offsets[36] = {};
  const DWORD key = InsertKeySignatures(score, At(60), widths, offsets, kinds, counts);
  ASSERT_NE(key, 0xffffu);
  EXPECT_EQ(Count(0, 0, "kysg"), 1);
  EXPECT_EQ(Count(0, 1, "kysg"), 1);
  Go(1, 0, 0, 0, 1);
  {
    BYTE* st = Stave(1);
    BYTE* k = st + stv::kRecords + 36;
    ASSERT_TRUE(IsTag(k, "kysg"));
    EXPECT_EQ(k[20], 16);
    EXPECT_EQ(k[21], 1);
    EXPECT_EQ(RdS(k, rec::kBox + 4) - RdS(k, rec::kBox), 20);
  }
  // The same keys again: nothing to do.
  EXPECT_EQ(InsertKeySignatures(score, At(60), widths, offsets, kinds, counts), 0xffffu);
  const DWORD time = InsertTimeSignature(score, At(120), 3, 4);
  ASSERT_NE(time, 0xffffu);
  BYTE* t = Stave() + stv::kRecords + time;
  EXPECT_TRUE(IsTag(t, "tmsg"));
  EXPECT_EQ(t[18], 3);
  EXPECT_EQ(t[19], 4);
  EXPECT_EQ(Count(0, 1, "tmsg"), 1);
  // Every stave has its signature at one x, behind the widest object before it.
  Go(1, 0, 0, 0, 1);
  BYTE* t1 = Stave(1) + stv::kRecords + 36 + 24;
  ASSERT_TRUE(IsTag(t1, "tmsg"));
  EXPECT_GT(RdS(t1, rec::kBox), RdS(Stave(1) + stv::kRecords + 36, rec::kBox + 4));
  // A second time signature at that place is refused in every stave.
  const std::string before = DumpStave(Stave());
  EXPECT_EQ(InsertTimeSignature(score, At(120), 2, 4), 0xffffu);
  EXPECT_EQ(DumpStave(Stave()), before);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(SignaturesTest, UnifyTimeSignaturesAndClefs) {
  Build(1, 1, 2, 2, 64);
  Opening(0, true);  // clef 1, two sharps, 3/4 in system 0
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 1, k);
    ASSERT_NE(InsertClefAt(score, At(20), k == 0 ? 1 : 4), 0xffffu);
    BYTE* t = InsertRecordAtX(score, 0, 1000, 20, REC_TMSG);  // a change in the middle of system 1, stave 0 only
    ASSERT_NE(t, nullptr);
    t[18] = 2;
    t[19] = 4;
    if (k == 1) {
      SeekRecordOffset(score, 0, static_cast<int>(GetRecordOffset(score, 0)));
      DeleteStaveBytes(score, 0, 20);
    }
  }
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyTimeSignatures(0), 1u);
  // System 0 keeps its 3/4 opening in both staves; system 1 (nothing pending from system 0) gets the 2/4 change
  // of its first stave in both staves.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Count(1, k, "tmsg"), 1) << k;
    EXPECT_EQ(Count(0, k, "tmsg"), 1) << k;
  }
  StartCursor(score, 1);
  Go(1, 0, 0, 1, 1);
  std::vector<int> values;
  BYTE* st = Stave(1);
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
    if (IsTag(st + stv::kRecords + off, "tmsg")) values.push_back(st[stv::kRecords + off + 18]);
  EXPECT_EQ(values, (std::vector<int>{2}));
  // Clefs: the first system's clefs go to every system; stave 1 of system 1 had clef 4.
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyClefs(TRUE), 1u);
  StartCursor(score, 1);
  Go(1, 0, 0, 1, 1);
  EXPECT_EQ(Stave(1)[stv::kRecords + 18 + 16], 1);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(SignaturesTest, UnifyKeySignaturesWithTheFirstPart) {
  Build(1, 1, 2, 2, 64);
  Opening(0, false);  // clef and two sharps in system 0
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 1, k);
    ASSERT_NE(InsertClefAt(score, At(20), 1), 0xffffu);
    ASSERT_NE(StaveAddNote(score, At(400), 4, 0, 8, TRUE, 0, 0), 0xffffu);  // a measure of music first
  }
  // A key change to one flat after a barline in the middle of system 1, on the first stave only.
  StartCursor(score, 0);
  Go(0, 0, 0, 1, 0);
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(900), 128), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(score, 1000, 16, 1), 0xffffu);
  // Music after the change, so that it is no courtesy key at the end of the system.
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 1, k);
    ASSERT_NE(StaveAddNote(score, At(1300), 4, 0, 8, TRUE, 0, 0), 0xffffu);
  }
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyKeySignatures(FALSE), 1u);
  auto keys = [&](int system, int stave) {
    StartCursor(score, 1);
    Go(1, 0, 0, system, stave);
    std::vector<std::pair<int, int>> out;
    BYTE* st = Stave(1);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      if (IsTag(st + stv::kRecords + off, "kysg"))
        out.push_back({st[stv::kRecords + off + 20], st[stv::kRecords + off + 21]});
    return out;
  };
  using Keys = std::vector<std::pair<int, int>>;
  EXPECT_EQ(keys(0, 0), (Keys{{1, 2}}));
  EXPECT_EQ(keys(0, 1), (Keys{{1, 2}}));
  // System 1 opens with the two sharps and changes to one flat in both staves.
  EXPECT_EQ(keys(1, 0), (Keys{{1, 2}, {16, 1}}));
  EXPECT_EQ(keys(1, 1), (Keys{{1, 2}, {16, 1}}));
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(SignaturesTest, UnifyKeepsOpeningKeysLaidOutBehindClefsOfDifferentWidths) {
  // A wide treble clef and a narrow bass clef: each stave's key stands right behind its own clef, so the bass
  // stave's key lies left of the treble clef's right edge, where no key can go in.
  Build(1, 1, 1, 2, 64);
  const int clefRight[2] = {72, 51}, keyX[2] = {88, 67};
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, k);
    ASSERT_NE(InsertClefAt(score, At(20), k == 0 ? 1 : 2), 0xffffu);
    BYTE* st = Stave(0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off)) {
      BYTE* r = st + stv::kRecords + off;
      if (!IsTag(r, "clef")) continue;
      WrW(r, rec::kBox, 20);
      WrW(r, rec::kBox + 2, 0);
      WrW(r, rec::kBox + 4, clefRight[k]);
      WrW(r, rec::kBox + 6, 64);
    }
    const DWORD key = InsertKeySignatureRecord(score, keyX[k], 1, 2);
    ASSERT_NE(key, 0xffffu);
    BYTE* r = Stave(0) + stv::kRecords + LOWORD(key);
    ASSERT_TRUE(IsTag(r, "kysg"));
    WrW(r, rec::kBox, keyX[k]);
    WrW(r, rec::kBox + 2, 0);
    WrW(r, rec::kBox + 4, keyX[k] + 46);
    WrW(r, rec::kBox + 6, 64);
    ASSERT_NE(StaveAddNote(score, At(400), 4, 0, 8, TRUE, 0, 0), 0xffffu);
  }
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyKeySignatures(FALSE), 1u);
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 1);
    Go(1, 0, 0, 0, k);
    std::vector<std::pair<int, int>> keys;
    BYTE* st = Stave(1);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      if (IsTag(st + stv::kRecords + off, "kysg"))
        keys.push_back({st[stv::kRecords + off + 20], st[stv::kRecords + off + 21]});
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{1, 2}})) << "stave " << k;
  }
  EXPECT_EQ(CheckLocks(), "");
}

// The larger score: 2 pages x 3 systems x 3 staves, built through the inserters only.
class LargeScoreTest : public SignaturesTest {
 protected:
  void SetUp() override {
    SignaturesTest::SetUp();
    Build(1, 2, 3, 3, 64);
    const int kinds[36] = {1, 1, 1}, counts[36] = {2, 2, 2}, widths[36] = {30, 30, 30}, offsets[36] = {};
    for (int pg = 0; pg < 2; ++pg)
      for (int sy = 0; sy < 3; ++sy) {
        for (int k = 0; k < 3; ++k) {
          StartCursor(score, 0);
          Go(0, 0, pg, sy, k);
          ASSERT_NE(InsertClefAt(score, At(20), k == 2 ? 3 : 1), 0xffffu);
        }
        StartCursor(score, 0);
        Go(0, 0, pg, sy, 0);
        if (pg == 0 && sy == 0) {
          ASSERT_NE(InsertKeySignatures(score, At(50), widths, offsets, kinds, counts), 0xffffu);
          ASSERT_NE(InsertTimeSignature(score, At(120), 3, 4), 0xffffu);
        }
        const bool repeats = pg == 0 && sy == 1;
        ASSERT_NE(InsertBarlineAcrossSystem(score, At(700), repeats ? 134 : 128), 0xffffu);
        ASSERT_NE(InsertBarlineAcrossSystem(score, At(1300), repeats ? 135 : 128), 0xffffu);
        ASSERT_NE(InsertBarlineAcrossSystem(score, At(1880), 131), 0xffffu);
        if (pg == 0 && sy == 2) {
          // Courtesy key at the end of page 0.
          for (int k = 0; k < 3; ++k) {
            StartCursor(score, 0);
            Go(0, 0, pg, sy, k);
            ASSERT_NE(InsertRecordAtX(score, 0, 1895, 24, REC_KYSG), nullptr);
          }
        }
        // Notes in the first measure of stave 0; a whole-measure rest through the system in page 1, system 0.
        StartCursor(score, 0);
        Go(0, 0, pg, sy, 0);
        ASSERT_NE(StaveAddNote(score, At(400), 4, 0, 8, TRUE, 0, 0), 0xffffu);
        if (pg == 1 && sy == 0) {
          ASSERT_NE(StaveAddNote(score, At(1000), 0x81, 0, 0, FALSE, 0, -1), 0xffffu);
        }
      }
    StartCursor(score, 0);
    ASSERT_TRUE(SelectScorePart(score, 0, 0));
  }
  std::vector<std::vector<int>> AllNumbers() {
    std::vector<std::vector<int>> out;
    for (int pg = 0; pg < 2; ++pg)
      for (int sy = 0; sy < 3; ++sy) {
        StartCursor(score, 1);
        Go(1, 0, pg, sy, 1);
        std::vector<int> row;
        BYTE* st = Stave(1);
        for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
          if (IsTag(st + stv::kRecords + off, "barl")) row.push_back(RdS(st + stv::kRecords + off, 20));
        out.push_back(row);
      }
    return out;
  }
  std::string DumpOf(int pg, int sy, int k) {
    StartCursor(score, 1);
    Go(1, 0, pg, sy, k);
    std::string d = DumpStave(Stave(1));
    StartCursor(score, 1);
    return d;
  }
};

TEST_F(LargeScoreTest, MeasureNumbersAndEmptyMeasures) {
  ASSERT_EQ(NumberMeasures(score, 0), 1);
  // Every system: stave start, 700, 1300, the final barline at 1880 (no new measure: only 'send' or courtesy
  // signatures follow). The whole-measure rest of page 1, system 0 counts one measure (its low bits are 1).
  const std::vector<std::vector<int>> expected = {{2, 3, -4},    {5, 6, -7},    {8, 9, -10},
                                                  {11, 12, -13}, {14, 15, -16}, {17, 18, -19}};
  EXPECT_EQ(AllNumbers(), expected);
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(FillEmptyMeasures(TRUE), 0);
  // Stave 0 has a note in measure 1 of each system and staves 1 and 2 an empty first measure; every empty
  // measure gets a rest except where the whole-measure column stands, so every stave ends with three columns:
  // 2 x 5 + 1 rests on stave 0 and 3 x 5 + 2 on each of staves 1 and 2, laid out one by one.
  const int layoutsBefore = g_layouts;
  for (int pg = 0; pg < 2; ++pg)
    for (int sy = 0; sy < 3; ++sy)
      for (int k = 0; k < 3; ++k) {
        StartCursor(score, 1);
        Go(1, 0, pg, sy, k);
        int columns = 0;
        BYTE* st = Stave(1);
        for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
          columns += IsTag(st + stv::kRecords + off, "vrte");
        EXPECT_EQ(columns, 3) << pg << "/" << sy << "/" << k;
      }
  EXPECT_EQ(layoutsBefore, 3 + 45);
  // The whole-measure column stands inside its own measure, between the barlines at 700 and 1300.
  StartCursor(score, 1);
  Go(1, 0, 1, 0, 1);
  BYTE* st = Stave(1);
  int wholeX = -1;
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
    if (IsTag(st + stv::kRecords + off, "vrte") && (st[stv::kRecords + off + 24 + 16] & 0x80))
      wholeX = static_cast<SHORT>(LOWORD(GetRecordX(st + stv::kRecords + off)));
  EXPECT_GT(wholeX, 704);
  EXPECT_LT(wholeX, 1296);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(LargeScoreTest, UnifyGivesReviewedDumps) {
  // One clef out of line before unifying: page 1, system 2, stave 2 gets clef 1 instead of 3.
  StartCursor(score, 0);
  Go(0, 0, 1, 2, 2);
  Stave()[stv::kRecords + 18 + 16] = 1;
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyClefs(TRUE), 1u);
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyKeySignatures(FALSE), 1u);
  StartCursor(score, 0);
  ASSERT_TRUE(SelectScorePart(score, 0, 0));
  ASSERT_EQ(UnifyTimeSignatures(0), 1u);
  // Reviewed: the first system keeps clef, two sharps and 3/4; every later system gets the two sharps right
  // behind its opening clef (with the clef in force at byte 22), the odd clef is back to 3, the courtesy key at
  // the end of page 0 is gone because it sits within the system's last 44 bytes, and only the first system
  // carries a time signature (nothing makes a later system's start pending).
  EXPECT_EQ(DumpOf(0, 0, 0),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=1\n"
            "  18 clef x=20 box=(16,0,24,64) | 01 00\n"
            "  36 kysg x=50 box=(50,0,80,64) | 32 00 00 00 01 02 01 00\n"
            "  60 tmsg x=104 box=(88,0,120,64) | 20 00 03 04\n"
            "  80 vrte x=400 box=(396,0,404,64) stems=1 time=0\n"
            " 104 stem x=396 box=(396,0,404,0) hdr=0x08 code=4 dots=0 flags=0x18 voice=0 beam=0x00\n"
            " 132 not~ step=132 head=0x40 tie=0 | 00 00 55 55 00 00\n"
            " 150 barl x=700 box=(696,0,704,164) bar=37 | b8 02 02 00 80 00 00 00 00 00 00 00 00 00\n"
            " 182 barl x=1300 box=(1296,0,1304,164) bar=40 | 10 05 03 00 80 00 00 00 00 00 00 00 00 00\n"
            " 214 barl x=1880 box=(1876,0,1884,164) bar=43 | 54 07 fc ff 83 00 00 00 00 00 00 00 00 00\n"
            " 246 send x=2549 box=(2549,0,2550,64) bar=2\n");
  EXPECT_EQ(DumpOf(1, 2, 2),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=35\n"
            "  18 clef x=20 box=(16,0,24,64) | 03 00\n"
            "  36 kysg x=24 box=(24,0,54,64) | 18 00 00 00 01 02 03 00\n"
            "  60 barl x=700 box=(696,-100,704,164) bar=84 | b8 02 11 00 80 00 00 00 00 00 00 00 00 00\n"
            "  92 barl x=1300 box=(1296,-100,1304,164) bar=87 | 10 05 12 00 80 00 00 00 00 00 00 00 00 00\n"
            " 124 barl x=1880 box=(1876,-100,1884,164) bar=90 | 54 07 ed ff 83 00 00 00 00 00 00 00 00 00\n"
            " 156 send x=2549 box=(2549,0,2550,64) bar=36\n");
  EXPECT_EQ(DumpOf(0, 2, 1),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=15\n"
            "  18 clef x=20 box=(16,0,24,64) | 01 00\n"
            "  36 kysg x=24 box=(24,0,54,64) | 18 00 00 00 01 02 01 00\n"
            "  60 barl x=700 box=(696,-100,704,164) bar=56 | b8 02 08 00 80 00 00 00 00 00 00 00 00 00\n"
            "  92 barl x=1300 box=(1296,-100,1304,164) bar=59 | 10 05 09 00 80 00 00 00 00 00 00 00 00 00\n"
            " 124 barl x=1880 box=(1876,-100,1884,164) bar=62 | 54 07 f6 ff 83 00 00 00 00 00 00 00 00 00\n"
            " 156 send x=2549 box=(2549,0,2550,64) bar=16\n");
  EXPECT_EQ(CheckLocks(), "");
}
