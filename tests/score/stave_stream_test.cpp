// Stave streams: insertion by x, growth and re-pointing of rows, walkers, bar records and cross-staff counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory/global_memory.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

class StreamTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    ST_PAGE f{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    SetPageFormat(score, 0, &f);
    Build(1, 1, 2, 3, 64);
    Go(0, 0, 0, 0, 0);
  }
  int Free() { return RdW(Stave(), stv::kFree); }
};

TEST_F(StreamTest, RecordTypeTable) {
  EXPECT_EQ(std::string(g_aRecordTypes[0].tag, 4), "arpg");
  EXPECT_EQ(std::string(g_aRecordTypes[47].tag, 4), "cre^");
  EXPECT_EQ(g_aRecordTypes[REC_GUCH].bSize, 72);
  EXPECT_EQ(g_aRecordTypes[REC_BARL].bSize, 32);
  BYTE buf[24] = {};
  WriteRecordTag(buf, REC_VRTE);
  EXPECT_EQ(GetRecordType(buf), REC_VRTE);
  EXPECT_EQ(GetRecordSize(buf), 24);
  std::memcpy(buf, "zzzz", 4);
  EXPECT_EQ(GetRecordType(buf), -1);
  EXPECT_EQ(GetRecordType(nullptr), -1);
  WriteRecordTag(buf, REC_NOTE);
  EXPECT_EQ(GetRecordX(buf), 0xffffu);  // no box
}

// The lookup by tag answers as the kinds' table read from its end does (the later of two kinds with one tag), for
// every tag of the table and for one it does not hold.
TEST(RecordKinds, EveryTagNamesTheLastKindOfTheTableWithIt) {
  for (int t = 0; t < kRecordTypeCount; ++t) {
    BYTE r[8] = {};
    std::memcpy(r, g_aRecordTypes[t].tag, 4);
    int last = -1;
    for (int k = kRecordTypeCount - 1; k >= 0 && last < 0; --k)
      if (std::memcmp(g_aRecordTypes[k].tag, r, 4) == 0) last = k;
    EXPECT_EQ(GetRecordType(r), last) << std::string(g_aRecordTypes[t].tag, 4);
  }
  const BYTE unknown[8] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(GetRecordType(unknown), -1);
}

TEST_F(StreamTest, FindInsertPointX) {
  const int column = InsertAt(score, 0, 400, REC_CLEF);
  ASSERT_GT(column, 0);
  struct Case {
    int x;
    const char* tag;  // null: refused
  } cases[] = {
      {-500, nullptr},                                         // before 'sbeg'
      {400, "clef"},                                           // equal x: the new record goes before it
      {399, "clef"},       {401, "send"}, {2549 + 4, "send"},  // within g_nDpiUnit right of 'send'
      {2549 + 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    BYTE* r = FindInsertPointX(score, 0, c.x);
    if (!c.tag)
      EXPECT_EQ(r, nullptr);
    else
      ASSERT_TRUE(r && IsTag(r, c.tag));
  }
  // Records of equal x: the newest goes first.
  const int second = InsertAt(score, 0, 400, REC_TMSG);
  EXPECT_EQ(second, column);
  EXPECT_EQ(DumpStave(Stave()),
            "   0 sbeg x=-149 box=(-149,0,-148,64) bar=1\n"
            "  18 tmsg x=400 box=(396,0,404,64)\n"
            "  38 clef x=400 box=(396,0,404,64)\n"
            "  56 send x=2549 box=(2549,0,2550,64) bar=2\n");
}

TEST_F(StreamTest, GrowthBoundaryAndRowsStayOnTheirRecords) {
  auto blockSize = [&]() { return GlobalSize(RdD(RowSystem(score, 0), syb::kStaveHandles)); };
  // 940 free in a new stream: 38 clefs of 18 bytes leave exactly 256.
  for (int k = 0; k < 38; ++k) ASSERT_GE(InsertAt(score, 0, 1000 + k, REC_CLEF), 0);
  ASSERT_EQ(Free(), 256);
  ASSERT_GE(InsertAt(score, 0, 50, REC_STDR), 0);  // 256 free: no growth
  EXPECT_EQ(blockSize(), 1024u);
  EXPECT_EQ(Free(), 240);
  // Park rows: row 1 on this stave at the first clef, row 2 on stave 2 of system 1.
  Go(1, 0, 0, 0, 0);
  const int parked = 18 + 16;
  ASSERT_EQ(LOWORD(SeekRecordOffset(score, 1, parked)), parked);
  Go(2, 0, 0, 1, 2);
  const BYTE* otherBefore = GetStaveRecords(score, 2);
  const HGLOBAL otherHandle = RdD(RowSystem(score, 2), syb::kStaveHandles + 8);
  const std::string pool(reinterpret_cast<char*>(Stave()) + 1024 - 4, 4);
  const std::size_t liveBefore = platform::memory::LiveBlockCount();
  ASSERT_GE(InsertAt(score, 0, 5, REC_STDR), 0);  // 240 free: grows first, and goes before the clefs
  EXPECT_EQ(RdW(Stave(), stv::kCapacity), 2048);
  EXPECT_EQ(blockSize(), 2048u);
  EXPECT_EQ(Free(), 240 + 1024 - 16);
  EXPECT_EQ(platform::memory::LiveBlockCount(), liveBefore);  // the old block was freed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Stave()) + 2048 - 4, 4), pool);
  // Row 1 was re-pointed into the new block and still holds its offset and record.
  EXPECT_EQ(GetStaveIndex(score, 1), 0u);
  EXPECT_EQ(GetRecordOffset(score, 1), static_cast<DWORD>(parked));
  EXPECT_EQ(GetCurrentRecord(score, 1), Stave(1) + stv::kRecords + parked);
  EXPECT_EQ(Stave(1), Stave(0));
  // Row 2 on another stave is untouched.
  EXPECT_EQ(GetStaveRecords(score, 2), otherBefore);
  EXPECT_EQ(RdD(RowSystem(score, 2), syb::kStaveHandles + 8), otherHandle);
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(Stave(), &why)) << why;
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(StreamTest, StreamCapacityStaysBelowTheFailureValue) {
  kelvo::testing::ScriptedUiAgent agent;
  int inserted = 0;
  while (InsertAt(score, 0, 100 + inserted % 1000, REC_GUCH) >= 0) ++inserted;
  EXPECT_LE(RdW(Stave(), stv::kCapacity), 31 * 1024);
  EXPECT_GT(inserted, 300);
  std::string why;
  EXPECT_TRUE(CheckStaveXOrder(Stave(), &why)) << why;
  // Every offset still reads as a positive 16-bit value.
  EXPECT_GT(static_cast<SHORT>(RdW(Stave(), stv::kLastRecord)), 0);
}

TEST_F(StreamTest, WalkersStepByRecordAndByObject) {
  // A chord column: vrte, stem (2 notes), not~, tieb, not~; then a clef.
  BYTE* v = InsertRecordAtX(score, 0, 300, 24, REC_VRTE);
  ASSERT_NE(v, nullptr);
  v[16] = 1;
  const int column = static_cast<int>(GetRecordOffset(score, 0));
  NextRecord(score, 0);  // now at 'send'
  BYTE* parts[4];
  const int types[] = {REC_STEM, REC_NOTE, REC_TIEB, REC_NOTE};
  for (int k = 0; k < 4; ++k) {
    parts[k] = InsertRecordHere(score, 0, g_aRecordTypes[types[k]].bSize, types[k]);
    ASSERT_NE(parts[k], nullptr);
    NextRecord(score, 0);
  }
  // The records went in before 'send' one after another.
  BYTE* st = Stave();
  BYTE* stem = st + stv::kRecords + column + 24;
  stem[18] = 0x20 | 0x08;
  ASSERT_GE(InsertAt(score, 0, 800, REC_CLEF), 0);
  EXPECT_EQ(ChordColumnSize(st + stv::kRecords + column), 24 + 28 + 18 + 40 + 18);
  EXPECT_EQ(StemGroupSize(stem), 28 + 18 + 40 + 18);
  EXPECT_EQ(NoteGroupSize(stem + 28), 18 + 40);
  EXPECT_EQ(ChordColumnSize(stem), 0);
  RewindStave(score, 0);
  std::vector<std::string> objects;
  for (BYTE* r = GetCurrentRecord(score, 0); r; r = NextObject(score, 0))
    objects.emplace_back(reinterpret_cast<char*>(r), 4);
  EXPECT_EQ(objects, (std::vector<std::string>{"sbeg", "vrte", "clef", "send"}));
  RewindStave(score, 0);
  int records = 1;
  while (NextRecord(score, 0)) ++records;
  EXPECT_EQ(records, 8);
  EXPECT_NE(PrevRecord(score, 0), nullptr);
  EXPECT_TRUE(IsTag(GetCurrentRecord(score, 0), "clef"));
  EXPECT_TRUE(IsTag(PrevRecord(score, 0), "not~"));
  SeekRecordOffset(score, 0, RdW(Stave(), stv::kLastRecord));
  WrW(CursorRow(score, 0), cur::kStavePos + cur::kPosObject, RdW(Stave(), stv::kLastRecord));
  EXPECT_TRUE(IsTag(PrevObject(score, 0), "clef"));
  EXPECT_TRUE(IsTag(PrevObject(score, 0), "vrte"));
  EXPECT_EQ(SeekChordNote(score, 0, column, column + 24, column + 24 + 28), static_cast<DWORD>(column));
  EXPECT_EQ(GetStemOffset(score, 0), static_cast<DWORD>(column + 24));
  EXPECT_EQ(GetNoteOffset(score, 0), static_cast<DWORD>(column + 52));
  EXPECT_EQ(SeekChordNote(score, 0, column, column + 24, column + 25), 0u);
  EXPECT_EQ(GetNoteOffset(score, 0), 0xffffu);
  int x = 300 + RdS(Stave(), stv::kRect);
  EXPECT_EQ(FindChordColumnAtX(score, 0, &x), column);
  int far = 2000;
  EXPECT_EQ(FindChordColumnAtX(score, 0, &far), 0);
  RewindStave(score, 0);
  EXPECT_EQ(PrevRecord(score, 0), nullptr);
}

TEST_F(StreamTest, WalkersResynchroniseOverUnknownBytesAndStopOnZeroSizes) {
  const int clef = InsertAt(score, 0, 300, REC_CLEF);
  ASSERT_GT(clef, 0);
  // Overwrite the clef with garbage that has no known tag: the walk skips byte by byte to 'send'.
  std::memset(Stave() + stv::kRecords + clef, 0x5a, 18);
  RewindStave(score, 0);
  BYTE* r = NextRecord(score, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(IsTag(r, "send"));
  EXPECT_EQ(NextRecord(score, 0), nullptr);
  // A zero size byte stops every walker instead of looping.
  std::memcpy(Stave() + stv::kRecords + clef, "clef", 4);
  Stave()[stv::kRecords + clef + rec::kSize] = 0;
  RewindStave(score, 0);
  ASSERT_NE(NextRecord(score, 0), nullptr);
  EXPECT_EQ(NextRecord(score, 0), nullptr);
  int off = clef;
  EXPECT_EQ(NextRecordByOffset(Stave(), &off), nullptr);
  EXPECT_EQ(off, RdW(Stave(), stv::kLastRecord));
  EXPECT_FALSE(CheckStaveStream(Stave(), nullptr));
}

TEST_F(StreamTest, BarRecordWalks) {
  const int arpg = InsertAt(score, 0, 200, REC_ARPG);
  const int barl = InsertAt(score, 0, 500, REC_BARL);
  ASSERT_GT(arpg, 0);
  ASSERT_GT(barl, 0);
  const int barlOff = arpg + 18;
  int off = 0;
  BYTE* r = NextBarRecord(Stave(), &off);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(IsTag(r, "barl"));  // 'arpg' is skipped
  EXPECT_EQ(off, barlOff);
  r = NextBarRecord(Stave(), &off);
  ASSERT_TRUE(r && IsTag(r, "send"));
  EXPECT_EQ(NextBarRecord(Stave(), &off), nullptr);
  off = 1000;  // beyond the last record: back to 'sbeg'
  EXPECT_TRUE(IsTag(NextRecordByOffset(Stave(), &off), "sbeg"));
  off = barlOff;
  ASSERT_TRUE(IsTag(FindBarRecordBefore(Stave(), &off), "sbeg"));
  EXPECT_EQ(off, 0);
  off = 0;
  EXPECT_EQ(FindBarRecordBefore(Stave(), &off), nullptr);
  EXPECT_EQ(off, -1);
  // Times: a bar's time comes from the engine, a column's adds its own offset.
  Midi().barTimes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 777};
  WrW(Stave() + stv::kRecords + barlOff, 16, 13);
  EXPECT_EQ(GetRecordTime(score, Stave() + stv::kRecords + barlOff, 0, 0, 0), 777);
  BYTE column[24] = {};
  WriteRecordTag(column, REC_VRTE);
  WrD(column, 18, 20160);
  EXPECT_EQ(GetRecordTime(score, column, 0, 0, 1000), 21160);
  EXPECT_EQ(GetRecordTime(score, Stave() + stv::kRecords + arpg, 0, 0, 0), -1);
}

TEST_F(StreamTest, DeleteStaveBytesRefusals) {
  const int clef = InsertAt(score, 0, 300, REC_CLEF);
  RewindStave(score, 0);
  EXPECT_EQ(DeleteStaveBytes(score, 0, 18), nullptr);  // inside 'sbeg'
  SeekRecordOffset(score, 0, clef);
  EXPECT_EQ(DeleteStaveBytes(score, 0, 0), nullptr);
  EXPECT_EQ(DeleteStaveBytes(score, 0, 19), nullptr);  // reaches into 'send'
  ASSERT_NE(DeleteStaveBytes(score, 0, 18), nullptr);
  EXPECT_EQ(RdW(Stave(), stv::kUsed), 36);
  EXPECT_EQ(RdW(Stave(), stv::kFree), 940);
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
  SeekRecordOffset(score, 0, 18);
  EXPECT_EQ(InsertRecordHere(score, 0, 18, REC_CLEF) != nullptr, true);  // before 'send' is fine
  RewindStave(score, 0);
  EXPECT_EQ(InsertRecordHere(score, 0, 18, REC_CLEF), nullptr);  // never in front of 'sbeg'
}

TEST_F(StreamTest, CrossStaffCounts) {
  // Two notes on stave 1 drawn above (on stave 0) and one drawn below (on stave 2).
  Go(0, 0, 0, 0, 1);
  for (int k = 0; k < 3; ++k) {
    SeekRecordOffset(score, 0, RdW(Stave(), stv::kLastRecord));
    BYTE* n = InsertRecordHere(score, 0, 18, REC_NOTE);
    ASSERT_NE(n, nullptr);
    n[10] = k < 2 ? 0x20 : 0x10;
  }
  int below = -1, above = -1;
  CountCrossStaffNotes(score, 0, &below, &above);
  EXPECT_EQ(above, 2);
  EXPECT_EQ(below, 1);
  RecountCrossStaffNotes(score, 0);
  Go(1, 0, 0, 0, 0);
  EXPECT_EQ(RdW(Stave(1), stv::kNotesFromBelow), 2);
  SelectStave(score, 1, 2);
  EXPECT_EQ(RdW(Stave(1), stv::kNotesFromAbove), 1);
  AdjustCrossStaffCount(score, 0, 0, 0x10);
  EXPECT_EQ(RdW(Stave(1), stv::kNotesFromAbove), 2);
  AdjustCrossStaffCount(score, 0, 0x20, 0);
  SelectStave(score, 1, 0);
  EXPECT_EQ(RdW(Stave(1), stv::kNotesFromBelow), 1);
  EXPECT_EQ(GetStaveIndex(score, 0), 1u);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(StreamTest, MarkAllRecords) {
  InsertAt(score, 0, 300, REC_CLEF);
  MarkAllRecords(Stave(), TRUE);
  RewindStave(score, 0);
  int marked = 0;
  for (BYTE* r = GetCurrentRecord(score, 0); r; r = NextRecord(score, 0)) marked += r[rec::kFlags] & 1;
  EXPECT_EQ(marked, 3);
  MarkAllRecords(Stave(), FALSE);
  EXPECT_EQ(Stave()[stv::kRecords + 18 + rec::kFlags], 0);
}
