// Note entry: steps and durations, stem-group and note placement, note heads beside the stem, and a dictated
// two-voice measure checked against a reviewed dump, with every refusal leaving the stave byte-identical.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "score/note_entry.h"
#include "score/text_pool.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

namespace {
std::vector<int> g_synced;
LONG SyncMeasure(ScoreWorkspace*, ScoreRoot*, int, int offset) {
  g_synced.push_back(offset);
  return 1;
}
}  // namespace

class NoteEntryTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    g_synced.clear();
    ScoreConverterServices conv{};
    conv.SyncMeasure = SyncMeasure;
    SetScoreConverterServices(&conv);
    Build(1, 1, 1, 2, 64);  // stave 0 at page y 0..64, stave 1 at 120..184, x from 100
    Go(0, 0, 0, 0, 0);
  }
  void TearDown() override {
    SetScoreConverterServices(nullptr);
    ScoreTest::TearDown();
  }
  // Page y of a step on stave 0 (h = 64: eight units per step).
  static LONG Y(int step) { return (136 - step) * 8; }
  // What the layout would do: each stem box spans its heads, a unit of slack around them.
  void Layout() {
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord);) {
      BYTE* r = st + stv::kRecords + off;
      if (IsTag(r, "stem") && (r[18] >> 4)) {
        int top = 32767, bottom = -32768;
        for (int k = off + 28; IsTag(st + stv::kRecords + k, "not~") || IsTag(st + stv::kRecords + k, "beam");
             k += st[stv::kRecords + k + rec::kSize]) {
          if (!IsTag(st + stv::kRecords + k, "not~")) continue;
          int y = (136 - st[stv::kRecords + k + 9]) * 8;
          top = std::min(top, y - 4);
          bottom = std::max(bottom, y + 4);
        }
        WrW(r, rec::kBox + 2, top);
        WrW(r, rec::kBox + 6, bottom);
      }
      off += r[rec::kSize];
    }
  }
  std::string Dump() { return DumpStave(Stave()); }
};

TEST(NoteValues, StepsAndDurations) {
  EXPECT_EQ(NotationTicks(4, 0), 20160);
  EXPECT_EQ(NotationTicks(4, 1), 30240);
  EXPECT_EQ(NotationTicks(4, 2), 35280);
  EXPECT_EQ(MidiTicks(4, 0), 96);
  EXPECT_EQ(MidiTicks(1, 0), 768);
  EXPECT_EQ(MidiTicks(2, 0), 384);
  BYTE note[18] = {};
  note[9] = 130;
  note[10] = 0x20;
  EXPECT_EQ(EffectiveStep(note), 194);
  note[10] = 0x10;
  EXPECT_EQ(EffectiveStep(note), 66);
}

TEST_F(NoteEntryTest, StepFromY) {
  GetStaveRect(score, 0)->Set(100, 0, 2100, 96);  // h = 96
  struct Case {
    int y, step;
  } cases[] = {{0, 136}, {96, 128}, {12, 135}, {108, 127}, {-12, 137}, {48, 132}};
  for (const Case& c : cases) EXPECT_EQ(StaveStepFromY(score, 0, POINT{0, c.y}), c.step) << c.y;
}

TEST_F(NoteEntryTest, DictatedTwoVoiceMeasure) {
  // Beat 1: soprano E5 quarter (up stem), alto C5 + A4 (down stem, a chord).
  ASSERT_NE(StaveAddNote(score, POINT{300, Y(136)}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddNote(score, POINT{300, Y(133)}, 4, 0, 0x04, TRUE, 0, -1), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddChordNote(score, POINT{300, Y(131)}, 0), 0xffffu);
  Layout();
  // Beat 2: soprano D5 + C5 a step apart on a dotted up stem (heads on both sides, dots adjusted); alto rest.
  ASSERT_NE(StaveAddNote(score, POINT{600, Y(135)}, 4, 1, 0x08, TRUE, 0, -1), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddChordNote(score, POINT{600, Y(134)}, 0), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddNote(score, POINT{600, Y(130)}, 4, 0, 0x04, FALSE, 0, -1), 0xffffu);
  // A new column further right with a beamed eighth.
  ASSERT_NE(StaveAddNote(score, POINT{900, Y(132)}, 5, 0, 0x0a, TRUE, 0x01, 0), 0xffffu);
  Layout();
  // Reviewed: the up group goes before the down group; the down chord's heads two steps apart both sit right;
  // the dotted stem of beat 2 with heads a step apart puts D5 right and C5 left with the lower dot moved down; the alto
  // rest follows the soprano; the beamed eighth carries its beam record between stem and note.
  EXPECT_EQ(Dump(),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=1\n"
            "  18 vrte x=196 box=(192,0,208,64) stems=2 time=0\n"
            "  42 stem x=196 box=(196,-4,204,4) hdr=0x08 code=4 dots=0 flags=0x18 voice=0 beam=0x00\n"
            "  70 not~ step=136 head=0x40 tie=0 | 00 00 55 55 00 00\n"
            "  88 stem x=192 box=(192,20,208,44) hdr=0x08 code=4 dots=0 flags=0x24 voice=0 beam=0x00\n"
            " 116 not~ step=133 head=0x80 tie=0 | 00 00 55 55 00 00\n"
            " 134 not~ step=131 head=0x80 tie=0 | 00 00 55 55 00 00\n"
            " 152 vrte x=496 box=(492,0,508,64) stems=2 time=0\n"
            " 176 stem x=492 box=(492,4,508,20) hdr=0x08 code=4 dots=1 flags=0x28 voice=0 beam=0x00\n"
            " 204 not~ step=135 head=0x86 tie=0 | 00 00 55 55 00 00\n"
            " 222 not~ step=134 head=0x42 tie=0 | 00 00 55 55 00 00\n"
            " 240 stem x=496 box=(496,44,504,52) hdr=0x08 code=4 dots=0 flags=0x04 voice=0 beam=0x00\n"
            " 268 vrte x=800 box=(796,0,804,64) stems=1 time=0\n"
            " 292 stem x=796 box=(796,28,804,36) hdr=0x08 code=5 dots=0 flags=0x1a voice=0 beam=0x01\n"
            " 320 beam x=0 box=(0,0,50,0)\n"
            " 344 not~ step=132 head=0x40 tie=0 | 00 00 55 55 00 00\n"
            " 362 send x=2549 box=(2549,0,2550,64) bar=2\n");
  EXPECT_EQ(RdW(Stave(), stv::kStemCounts), 5);
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(Stave(), &why)) << why;
  EXPECT_EQ(g_synced.size(), 7u);

  // Refusals leave the stave byte-identical.
  const std::vector<BYTE> before(Stave(), Stave() + RdW(Stave(), stv::kCapacity));
  struct Refusal {
    const char* what;
    std::function<DWORD()> call;
  } refusals[] = {
      {"left of the system",
       [&] {
         return StaveAddNote(score, POINT{-5, Y(132)}, 4, 0, 8, TRUE, 0, 0);
       }},
      {"at the system's right edge",
       [&] {
         return StaveAddNote(score, POINT{2000, Y(132)}, 4, 0, 8, TRUE, 0, 0);
       }},
      {"up note on a step an up group holds",
       [&] {
         return StaveAddNote(score, POINT{300, Y(136)}, 4, 0, 8, TRUE, 0, -1);
       }},
      {"flags but no direction",
       [&] {
         return StaveAddNote(score, POINT{300, Y(120)}, 4, 0, 1, TRUE, 0, -1);
       }},
      {"chord note on a rest",
       [&] {
         return StaveAddChordNote(score, POINT{600, Y(129)}, 0);
       }},
      {"chord note on an occupied step",
       [&] {
         return StaveAddChordNote(score, POINT{300, Y(131)}, 0);
       }},
      {"chord note of another code",
       [&] {
         return StaveAddChordNote(score, POINT{300, Y(130)}, 5);
       }},
      {"chord note away from any column",
       [&] {
         return StaveAddChordNote(score, POINT{1500, Y(130)}, 0);
       }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(), 0xffffu);
    EXPECT_EQ(std::vector<BYTE>(Stave(), Stave() + RdW(Stave(), stv::kCapacity)), before);
  }
}

TEST_F(NoteEntryTest, FifthStemGroupAndVoiceLimit) {
  for (int k = 0; k < 4; ++k) ASSERT_NE(StaveAddNote(score, POINT{300, Y(130 + k)}, 4, 0, 0, TRUE, 0, 0), 0xffffu) << k;
  const std::string full = Dump();
  EXPECT_EQ(StaveAddNote(score, POINT{300, Y(128)}, 4, 0, 0, TRUE, 0, 0), 0xffffu);
  EXPECT_EQ(Dump(), full);
  // A score part made by recognition with a voice limit of 2 refuses the third group and marks the drop.
  BYTE* sp = RowScorePart(score, 0);
  sp[spb::kFlags] = 8;
  sp[spb::kVoiceLimit] = 2;
  ASSERT_NE(StaveAddNote(score, POINT{800, Y(130)}, 4, 0, 0, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{800, Y(131)}, 4, 0, 0, TRUE, 0, 0), 0xffffu);
  EXPECT_EQ(StaveAddNote(score, POINT{800, Y(132)}, 4, 0, 0, TRUE, 0, 0), 0xffffu);
  EXPECT_EQ(sp[spb::kVoiceLimit], 0x82);
}

TEST_F(NoteEntryTest, NineNotesInAStemAreRefused) {
  ASSERT_NE(StaveAddNote(score, POINT{300, Y(136)}, 4, 0, 0x04, TRUE, 0, 0), 0xffffu);
  Layout();
  for (int k = 1; k < 8; ++k) {
    ASSERT_NE(StaveAddChordNote(score, POINT{300, Y(136 - 2 * k)}, 0), 0xffffu) << k << Dump();
    Layout();
  }
  const std::string full = Dump();
  EXPECT_EQ(StaveAddChordNote(score, POINT{300, Y(135)}, 0), 0xffffu);
  EXPECT_EQ(Dump(), full);
  // The notes stand top first.
  std::vector<int> steps;
  BYTE* st = Stave();
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
    if (IsTag(st + stv::kRecords + off, "not~")) steps.push_back(st[stv::kRecords + off + 9]);
  EXPECT_EQ(steps, (std::vector<int>{136, 134, 132, 130, 128, 126, 124, 122}));
}

TEST_F(NoteEntryTest, HeadsOfAStepClusterOnAnUpStem) {
  ASSERT_NE(StaveAddNote(score, POINT{300, Y(130)}, 4, 0, 0x08, TRUE, 0, 0), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddChordNote(score, POINT{300, Y(131)}, 0), 0xffffu);
  Layout();
  ASSERT_NE(StaveAddChordNote(score, POINT{300, Y(132)}, 0), 0xffffu);
  BYTE* st = Stave();
  std::vector<int> heads;
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
    if (IsTag(st + stv::kRecords + off, "not~")) heads.push_back(st[stv::kRecords + off + 10] & 0xc0);
  // Top first: top and bottom heads on the left (0x40), the middle one on the right.
  EXPECT_EQ(heads, (std::vector<int>{0x40, 0x80, 0x40}));
}

namespace {
std::vector<int> g_deletedTies;
void DeleteTie(ScoreRoot*, int id) { g_deletedTies.push_back(id); }
}  // namespace

class MoveNoteTest : public NoteEntryTest {
 protected:
  void SetUp() override {
    NoteEntryTest::SetUp();
    g_deletedTies.clear();
    ScoreLayoutServices layout{};
    layout.DeleteTie = DeleteTie;
    SetScoreLayoutServices(&layout);
  }
  void TearDown() override {
    SetScoreLayoutServices(nullptr);
    NoteEntryTest::TearDown();
  }
  std::vector<int> Steps() {
    std::vector<int> steps;
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
      if (IsTag(st + stv::kRecords + off, "not~")) steps.push_back(st[stv::kRecords + off + 9]);
    return steps;
  }
  // A down-stemmed chord at x 300 (heads right of the stem at page x 296).
  void Chord(std::initializer_list<int> steps) {
    bool first = true;
    for (int step : steps) {
      if (first)
        ASSERT_NE(StaveAddNote(score, POINT{300, Y(step)}, 4, 0, 0x04, TRUE, 0, 0), 0xffffu);
      else
        ASSERT_NE(StaveAddChordNote(score, POINT{300, Y(step)}, 0), 0xffffu);
      Layout();
      // Widen the stem box over the heads so the stem group is found at the point.
      WrW(Stave() + stv::kRecords + 42, rec::kBox, 180);
      WrW(Stave() + stv::kRecords + 42, rec::kBox + 4, 220);
      first = false;
    }
  }
};

TEST_F(MoveNoteTest, TheOnlyNoteIsRewrittenInPlaceAndItsTiesGo) {
  Chord({132});
  BYTE* note = Stave() + stv::kRecords + 70;
  note[11] = 1;
  SeekRecordOffset(score, 0, 88);
  BYTE* tie = InsertRecordHere(score, 0, 40, REC_TIEB);
  ASSERT_NE(tie, nullptr);
  WrW(tie, 16, 55);
  Layout();
  EXPECT_EQ(StaveFindNoteAt(0, POINT{302, Y(132)}), 70u);
  EXPECT_EQ(StaveMoveNote(score, POINT{302, Y(132)}, POINT{302, Y(132)}), 0xffffu);  // same step: nothing moves
  ASSERT_EQ(StaveMoveNote(score, POINT{302, Y(132)}, POINT{302, Y(129)}), 18u);
  EXPECT_EQ(Steps(), (std::vector<int>{129}));
  EXPECT_EQ(g_deletedTies, (std::vector<int>{55}));
}

TEST_F(MoveNoteTest, AChordNoteIsResortedAndATakenStepLosesNothing) {
  Chord({134, 132, 130});
  const std::string before = Dump();
  // Onto the step of another note of the chord: refused, the chord keeps all three notes.
  EXPECT_EQ(StaveMoveNote(score, POINT{302, Y(134)}, POINT{302, Y(130)}), 0u);
  EXPECT_EQ(Dump(), before);
  Stave()[stv::kRecords + 70 + 11] = 1;  // tie flags of the top note, cleared by the move
  ASSERT_EQ(StaveMoveNote(score, POINT{302, Y(134)}, POINT{302, Y(131)}), 18u);
  EXPECT_EQ(Steps(), (std::vector<int>{132, 131, 130}));
  BYTE* st = Stave();
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += st[stv::kRecords + off + rec::kSize])
    if (IsTag(st + stv::kRecords + off, "not~")) {
      EXPECT_EQ(st[stv::kRecords + off + 11], 0);
    }
  EXPECT_EQ(st[stv::kRecords + 42 + 18] >> 4, 3);
  EXPECT_TRUE(CheckStaveXOrder(st, nullptr));
}

TEST_F(MoveNoteTest, RecordAfterANoteGoesBehindItsTies) {
  Chord({132, 130});
  const DWORD at = StaveInsertRecordAfterAt(POINT{302, Y(132)}, 18, REC_FING);
  ASSERT_EQ(at, 88u);
  EXPECT_TRUE(IsTag(Stave() + stv::kRecords + 88, "fing"));
  EXPECT_EQ(StaveInsertRecordAfterAt(POINT{1500, Y(132)}, 18, REC_FING), 0xffffu);
}

// A stave at its largest size with too few bytes free to open a gap: the moved note could be neither put in again
// nor back, so the move is refused before anything changes.
TEST_F(MoveNoteTest, OnAFullStaveARefusedMoveLeavesEveryNote) {
  Chord({134, 132, 130});
  CKVXScore obj(ws, score);
  for (;;) {
    const BYTE* st = Stave();
    if (RdW(st, stv::kCapacity) == static_cast<int>(stv::kMaxCapacity) && RdW(st, stv::kFree) < 328) break;
    ASSERT_GE(InsertAt(score, 0, 1500, REC_GUCH), 0);
  }
  // The text pool takes the rest down to 200 free bytes.
  const int fill = RdW(Stave(), stv::kFree) - 200 - 5;
  ASSERT_GT(CStaveTextPool(&obj, 0).Add(std::string(static_cast<std::size_t>(fill), 'x').c_str()), 0);
  ASSERT_EQ(RdW(Stave(), stv::kFree), 200);
  const std::vector<BYTE> before(Stave(), Stave() + RdW(Stave(), stv::kCapacity));
  EXPECT_EQ(StaveMoveNote(score, POINT{302, Y(134)}, POINT{302, Y(131)}), 0u);
  EXPECT_EQ(std::vector<BYTE>(Stave(), Stave() + RdW(Stave(), stv::kCapacity)), before);
  EXPECT_EQ(Steps(), (std::vector<int>{134, 132, 130}));
}

TEST_F(NoteEntryTest, WholeMeasureColumnsGoThroughEveryStaveOrNone) {
  // Barlines at 800 on both staves; a note in the second stave's first measure refuses the whole request.
  for (int k = 0; k < 2; ++k) {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, k);
    ASSERT_NE(InsertRecordAtX(score, 0, 800, 32, REC_BARL), nullptr);
  }
  StartCursor(score, 0);
  Go(0, 0, 0, 0, 1);
  ASSERT_NE(StaveAddNote(score, POINT{400, 150}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  StartCursor(score, 0);
  Go(0, 0, 0, 0, 0);
  const std::string before = Dump();
  EXPECT_EQ(StaveAddNote(score, POINT{400, Y(132)}, 0x81, 0, 0, FALSE, 0, -1), 0xffffu);
  EXPECT_EQ(Dump(), before);
  // In the second measure both staves are empty: one column each, laid out between the bounds.
  const DWORD column = StaveAddNote(score, POINT{1200, Y(132)}, 0x81, 0, 0, FALSE, 0, -1);
  ASSERT_NE(column, 0xffffu);
  BYTE* c = Stave() + stv::kRecords + column;
  EXPECT_TRUE(IsTag(c, "vrte"));
  EXPECT_EQ(c[16], 1);
  EXPECT_EQ(c[24 + 16], 0x81);
  Go(1, 0, 0, 0, 1);
  int columns = 0;
  BYTE* st = Stave(1);
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
    columns += IsTag(st + stv::kRecords + off, "vrte");
  EXPECT_EQ(columns, 2);
  // Now the measure holds a whole-measure column: no more notes go in there.
  EXPECT_EQ(StaveAddNote(score, POINT{static_cast<LONG>(100 + RdS(c, rec::kBox)), Y(132)}, 4, 0, 8, TRUE, 0, 0),
            0xffffu);
}

// Two measures of a two-voice chorale, entered beat by beat: soprano up-stemmed, alto down-stemmed (a chord on
// the last beat of each measure), a barline between the measures.
TEST_F(NoteEntryTest, DictatedChoraleTwoMeasures) {
  struct Beat {
    int x, soprano, alto, altoChord;  // steps; altoChord 0 = none
  } beats[] = {{300, 136, 132, 0},  {500, 135, 131, 0},  {700, 134, 130, 0},  {900, 133, 129, 127},
               {1300, 134, 132, 0}, {1500, 136, 133, 0}, {1700, 135, 131, 0}, {1900, 134, 130, 128}};
  for (const Beat& b : beats) {
    if (b.x == 1300) {
      ASSERT_NE(InsertRecordAtX(score, 0, 1100 - 100, 32, REC_BARL), nullptr);
    }
    ASSERT_NE(StaveAddNote(score, POINT{b.x, Y(b.soprano)}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << b.x;
    Layout();
    ASSERT_NE(StaveAddNote(score, POINT{b.x, Y(b.alto)}, 4, 0, 0x04, TRUE, 0, -1), 0xffffu) << b.x;
    Layout();
    if (b.altoChord) {
      ASSERT_NE(StaveAddChordNote(score, POINT{b.x, Y(b.altoChord)}, 0), 0xffffu) << b.x;
      Layout();
    }
  }
  // Reviewed: every column holds the soprano's up stem first and the alto's down stem second; the alto chords
  // two steps apart keep both heads right of the stem; 16 stems counted in voice 0.
  int columns = 0, upFirst = 0;
  BYTE* st = Stave();
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off)) {
    BYTE* r = st + stv::kRecords + off;
    if (!IsTag(r, "vrte")) continue;
    ++columns;
    EXPECT_EQ(r[16], 2);
    upFirst += (r[24 + 18] & 0x08) != 0;
  }
  EXPECT_EQ(columns, 8);
  EXPECT_EQ(upFirst, 8);
  EXPECT_EQ(RdW(st, stv::kStemCounts), 16);
  const std::string dump = Dump();
  EXPECT_NE(dump.find(" barl x=1000 "), std::string::npos);
  ASSERT_NE(dump.find(" 880 "), std::string::npos);
  EXPECT_EQ(dump.substr(dump.find(" 880 ")),
            " 880 vrte x=1796 box=(1792,0,1808,72) stems=2 time=0\n"
            " 904 stem x=1796 box=(1796,12,1804,20) hdr=0x08 code=4 dots=0 flags=0x18 voice=0 beam=0x00\n"
            " 932 not~ step=134 head=0x40 tie=0 | 00 00 55 55 00 00\n"
            " 950 stem x=1792 box=(1792,44,1808,68) hdr=0x08 code=4 dots=0 flags=0x24 voice=0 beam=0x00\n"
            " 978 not~ step=130 head=0x80 tie=0 | 00 00 55 55 00 00\n"
            " 996 not~ step=128 head=0x80 tie=0 | 00 00 55 55 00 00\n"
            "1014 send x=2549 box=(2549,0,2550,64) bar=2\n");
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(st, &why)) << why;
  // Refusals leave the stave byte-identical.
  const std::vector<BYTE> before(st, st + RdW(st, stv::kCapacity));
  EXPECT_EQ(StaveAddNote(score, POINT{900, Y(133)}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu);  // soprano step taken
  EXPECT_EQ(StaveAddChordNote(score, POINT{900, Y(129)}, 0), 0xffffu);                   // alto step taken
  EXPECT_EQ(std::vector<BYTE>(Stave(), Stave() + RdW(Stave(), stv::kCapacity)), before);
}
