// Spanners, marks and stem attachments.
#include <gtest/gtest.h>

#include "score/marks.h"
#include "score/note_entry.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

// Fixture with two staves in one system, the first at page y 0 to 64 with its left edge at page x
// 100, and cursor row 0 standing on that first stave. Insertions given a POINT take page
// coordinates, while record boxes and InsertRecordAtX count from the system's left edge, so the
// two differ by 100.
class MarksTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    // The id counter is global and outlives a test. Restarting it at 1 lets a test expect exact
    // ids in the records.
    g_nNextPairId = 1;
    Build(1, 1, 1, 2, 64);
    Go(0, 0, 0, 0, 0);
  }
};

// The counter is 16 bits wide. After 0xffff it goes on at 1, because 0 is never handed out as a
// pair id.
TEST_F(MarksTest, PairIdsSkipZero) {
  g_nNextPairId = 0xfffe;
  EXPECT_EQ(NextSpannerId(), 0xfffe);
  EXPECT_EQ(NextSpannerId(), 0xffff);
  EXPECT_EQ(NextSpannerId(), 1);
  EXPECT_EQ(NextSpannerId(), 2);
}

TEST_F(MarksTest, TrillsPairAndRefuseASecondOverTheSameRectangle) {
  const POINT pts[2] = {{400, 10}, {900, 20}};
  const LONG r = InsertSpanner(score, pts, REC_TRIL, 3);
  ASSERT_NE(r, -1);
  // The result packs both record offsets: the start in the low word, the end in the high word.
  const int start = r & 0xffff, end = r >> 16;
  BYTE* st = Stave();
  EXPECT_TRUE(IsTag(st + stv::kRecords + start, "tril"));
  EXPECT_TRUE(IsTag(st + stv::kRecords + end, "tri-"));
  // Both halves carry the same pair id in the word at 16; that is what ties them together. The
  // style, 3 here, is in byte 18 of the end record.
  EXPECT_EQ(RdW(st + stv::kRecords + start, 16), 1);
  EXPECT_EQ(RdW(st + stv::kRecords + end, 16), 1);
  EXPECT_EQ(st[stv::kRecords + end + 18], 3);
  EXPECT_EQ(InsertSpanner(score, pts, REC_TRIL, 3), -1);
  EXPECT_EQ(FindSpannerAt(pts, REC_TRIL), r);
  // An x of -1 switches the lookup from coordinates to a record offset, taken from the second
  // point's y.
  const POINT byOffset[2] = {{-1, -1}, {-1, start}};
  EXPECT_EQ(FindSpannerAt(byOffset, REC_TRIL), r);
  // A second trill elsewhere has its own id, untouched by deleting the first.
  const POINT other[2] = {{1200, 10}, {1500, 20}};
  ASSERT_NE(InsertSpanner(score, other, REC_TRIL, 0), -1);
  // The other trill went in further right, so the first one's offsets have not moved and the
  // deletion returns the same packed value as the insertion.
  EXPECT_EQ(DeleteSpannerAt(score, pts, REC_TRIL), r);
  EXPECT_EQ(CountRecords("tril"), 1);
  EXPECT_EQ(CountRecords("tri-"), 1);
  EXPECT_EQ(FindSpannerAt(other, REC_TRIL) != -1, true);
  EXPECT_EQ(DeleteSpannerAt(score, pts, REC_TRIL), -1);
  EXPECT_EQ(InsertSpanner(score, pts, 20, 0), -1);  // below the spanner types
}

TEST_F(MarksTest, LinesWithShortEndRecordsAreNotSpanners) {
  // Writing a spanner's id and style into a 16-byte end record would run into the next record.
  const std::string before = DumpStave(Stave());
  for (int type : {REC_ALL8, REC_PEDD, REC_RITT, REC_ACCT, REC_CRES, REC_SFZD}) {
    const POINT pts[2] = {{400, 10}, {900, 20}};
    EXPECT_EQ(InsertSpanner(score, pts, type, 1), -1) << type;
  }
  // A refusal has to come before the first byte is written, or be undone completely.
  EXPECT_EQ(DumpStave(Stave()), before);
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}

TEST_F(MarksTest, SlursInAnEditedScorePartNeedTwoSelectedChords) {
  ASSERT_NE(StaveAddNote(score, POINT{300, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{700, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  const POINT pts[2] = {{250, 20}, {900, 20}};
  EXPECT_EQ(InsertSpanner(score, pts, REC_SLUR, 0), -1);  // nothing selected
  // A slur takes its ends from the selected chords, so the same points that were refused above
  // work once the records are marked.
  MarkAllRecords(Stave(), TRUE);
  const LONG first = InsertSpanner(score, pts, REC_SLUR, 0);
  ASSERT_NE(first, -1);
  EXPECT_NE(InsertSpanner(score, pts, REC_SLUR, 0), -1);  // two slurs over the same notes are allowed
  EXPECT_EQ(CountRecords("slur"), 2);
  // The slur runs from the first selected column's left to the last one's right.
  BYTE* start = Stave() + stv::kRecords + (first & 0xffff);
  // The notes at page x 300 and 700 stand at 200 and 600 on the stave, with column boxes reaching
  // 4 units to each side: 200 - 4 = 196 and 600 + 4 = 604. The points' own 250 and 900 do not
  // enter the box.
  EXPECT_EQ(RdS(start, rec::kBox), 196);
  EXPECT_EQ(RdS(start, rec::kBox + 4), 604);
}

TEST_F(MarksTest, ASpannerWhoseEndCannotGoInLeavesNoStart) {
  // Fill the stave to its largest size so that the start fits and the end would need growth.
  while (InsertAt(score, 0, 1000, REC_STDR) >= 0) {
  }
  SeekRecordOffset(score, 0, 18);
  // Offset 18 is the first record behind the 18-byte stave start. Taking 16 bytes out there gives
  // back just enough room for one half of the pair.
  ASSERT_NE(DeleteStaveBytes(score, 0, 16), nullptr);
  const int free = RdW(Stave(), stv::kFree);
  ASSERT_GE(free, 256);
  // With 256 to 275 bytes free, a record of 20 bytes or more brings the stave below 256, and at
  // its largest size it can't grow to take another.
  ASSERT_LT(free, 256 + 20);
  const std::string before = DumpStave(Stave());
  const POINT pts[2] = {{400, 10}, {900, 20}};
  EXPECT_EQ(InsertSpanner(score, pts, REC_TRIL, 0), -1);
  // Half a pair would leave a start whose id matches no end, so the whole stave must be as before.
  EXPECT_EQ(DumpStave(Stave()), before);
  EXPECT_EQ(CountRecords("tril"), 0);
}

TEST_F(MarksTest, MarksAndDeletionAtAPoint) {
  const DWORD dyn = StaveInsertDynamic(score, POINT{500, 30}, 7);
  ASSERT_NE(dyn, 0xffffu);
  EXPECT_EQ(Stave()[stv::kRecords + dyn + 16], 7);
  ASSERT_NE(StaveInsertTempoWord(score, POINT{800, 30}, 2), 0xffffu);
  EXPECT_EQ(DeleteObjectAt(REC_TEMP, POINT{500, 30}), 0xffffu);  // a dynamic stands there
  EXPECT_EQ(DeleteDynamicAt(score, POINT{500, 30}), dyn);
  EXPECT_EQ(CountRecords("dyns"), 0);
  // With the dynamic gone, the tempo word has moved down to the offset the dynamic had. The x of
  // -1 again means that y is a record offset.
  EXPECT_EQ(DeleteObjectAt(REC_TEMP, POINT{-1, static_cast<LONG>(dyn)}), dyn);
  EXPECT_EQ(CountRecords("temp"), 0);
  // The repeat-last-measure sign needs a measure without chords, and then refuses notes.
  ASSERT_NE(StaveAddNote(score, POINT{300, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  // Page x 600 lies in the same measure as the chord at 300.
  EXPECT_EQ(StaveInsertRepeatMark(score, POINT{600, 30}, 10), 0xffffu);
  POINT bar{1000, 30};
  // The barline at page x 1000 starts a second measure that has no chords, so the sign can stand
  // at 1400.
  ASSERT_NE(InsertRecordAtX(score, 0, bar.x - 100, 32, REC_BARL), nullptr);
  ASSERT_NE(StaveInsertRepeatMark(score, POINT{1400, 30}, 10), 0xffffu);
  EXPECT_EQ(StaveInsertRepeatMark(score, POINT{1500, 30}, 10), 0xffffu);  // already there
  EXPECT_EQ(StaveAddNote(score, POINT{1600, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  // Only the measure with the sign is closed to notes; the first one still takes them.
  EXPECT_NE(StaveAddNote(score, POINT{600, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
}

TEST_F(MarksTest, BeamsAndTupletsFollowTheStemAndMoveParkedRows) {
  ASSERT_NE(StaveAddNote(score, POINT{300, 40}, 5, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_GE(InsertAt(score, 0, 800, REC_CLEF), 0);
  BYTE* st = Stave();
  // The stave start takes 18 bytes and the column 24, so the stem is at 42. Its 28 bytes put the
  // note at 70, and the note's 18 put the clef at 88.
  const int stem = 18 + 24;
  // The stem box is set by hand to 0 to 40, so that the beam's height can be worked out: its lower
  // edge is 0 + 40 / 4 = 10.
  WrW(st + stv::kRecords + stem, rec::kBox + 2, 0);
  WrW(st + stv::kRecords + stem, rec::kBox + 6, 40);
  Go(1, 0, 0, 0, 0);
  const int clef = 18 + 24 + 28 + 18;
  // Row 1 is parked on the clef, behind the place where the attachments go in. Each insertion or
  // removal must shift its offset, or the row would point into the middle of a record.
  ASSERT_EQ(LOWORD(SeekRecordOffset(score, 1, clef)), clef);
  const DWORD beam = StaveAddBeamOrTuplet(score, 0, stem, REC_BEAM, 77, 2, 0, 5);
  ASSERT_EQ(beam, static_cast<DWORD>(stem + 28));
  // An insertion can move the stave in memory, so its address is fetched again before any record
  // is read.
  st = Stave();
  BYTE* b = st + stv::kRecords + beam;
  EXPECT_EQ(RdW(b, 16), 77);
  EXPECT_EQ(b[18], 2);
  EXPECT_EQ(b[19] & 0x0f, 2);
  EXPECT_EQ(RdS(b, rec::kBox + 6), 10);  // upper quarter of an up stem
  // Bit 0x02 of the stem's flags says that it has a beam. It must follow each beam insertion and
  // removal.
  EXPECT_EQ(st[stv::kRecords + stem + 18] & 0x02, 0x02);
  EXPECT_EQ(GetRecordOffset(score, 1), static_cast<DWORD>(clef + 24));
  EXPECT_TRUE(IsTag(GetCurrentRecord(score, 1), "clef"));
  const DWORD tup = StaveAddBeamOrTuplet(score, 0, stem, REC_TUPT, 9, 3, 1, 0);
  ASSERT_EQ(tup, static_cast<DWORD>(stem + 28));  // before any attachment already there
  EXPECT_EQ(Stave()[stv::kRecords + tup + 11], 1);
  // Refused for a type that is neither beam nor tuplet, and below for an offset that is not the
  // start of a stem.
  EXPECT_EQ(StaveAddBeamOrTuplet(score, 0, stem, REC_CLEF, 0, 0, 0, 0), 0xffffu);
  EXPECT_EQ(StaveAddBeamOrTuplet(score, 0, stem + 2, REC_BEAM, 0, 0, 0, 0), 0xffffu);
  // The tuplet is 16 bytes long and pushed the beam from 70 to 86, so this removes the beam. The
  // tuplet stays: the clef ends at 88 + 16 = 104.
  EXPECT_EQ(StaveRemoveBeamOrTuplet(score, 0, stem, static_cast<int>(tup) + 16), 1u);
  EXPECT_EQ(Stave()[stv::kRecords + stem + 18] & 0x02, 0);
  EXPECT_EQ(StaveRemoveBeamOrTuplet(score, 0, stem, stem), 0u);
  EXPECT_TRUE(IsTag(GetCurrentRecord(score, 1), "clef"));
  EXPECT_EQ(GetRecordOffset(score, 1), static_cast<DWORD>(clef + 16));
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}

TEST_F(MarksTest, GraceNotesStandBeforeAChord) {
  ASSERT_NE(StaveAddNote(score, POINT{600, 40}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_GE(InsertAt(score, 0, 900, REC_BARL), 0);
  const DWORD grace = StaveAddGraceNote(score, POINT{450, 24}, 5, 0, 0x08, TRUE, 0);
  ASSERT_NE(grace, 0xffffu);
  BYTE* g = Stave() + stv::kRecords + grace;
  EXPECT_TRUE(IsTag(g, "grcn"));
  // A grace note is a column of its own: the 24-byte head counts one stem, and the stem record
  // behind it holds code 5 and, in the high half of byte 18, one note.
  EXPECT_EQ(g[16], 1);
  EXPECT_EQ(g[24 + 16], 5);
  EXPECT_EQ(g[24 + 18] >> 4, 1);
  // The stave's stem count includes the grace note's stem beside the chord's.
  EXPECT_EQ(RdW(Stave(), stv::kStemCounts), 2);
  // Right of the last chord of the measure the next object is the barline: refused.
  const std::string before = DumpStave(Stave());
  EXPECT_EQ(StaveAddGraceNote(score, POINT{800, 24}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  EXPECT_EQ(DumpStave(Stave()), before);
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}

TEST_F(MarksTest, DeleteClefAtRepairsTheKeySignatures) {
  // Clef, a key of two sharps and a later clef; deleting the later clef leaves the key alone and reports it.
  BYTE* c = InsertRecordAtX(score, 0, 20, 18, REC_CLEF);
  ASSERT_NE(c, nullptr);
  c[16] = 1;
  BYTE* k = InsertRecordAtX(score, 0, 60, 24, REC_KYSG);
  ASSERT_NE(k, nullptr);
  k[20] = 1;
  k[21] = 2;
  BYTE* later = InsertRecordAtX(score, 0, 700, 18, REC_CLEF);
  ASSERT_NE(later, nullptr);
  later[16] = 0x82;
  // The insertion leaves row 0 on the new record, which gives its offset: 18 + 18 + 24 = 60.
  const int laterOff = static_cast<int>(GetRecordOffset(score, 0));
  // The clef was inserted at 700 from the system's left edge; the deletion wants page x, hence the
  // added 100.
  EXPECT_EQ(DeleteClefAt(score, POINT{100 + 700, 30}), static_cast<DWORD>(laterOff));
  EXPECT_EQ(CountRecords("clef"), 1);
  EXPECT_EQ(CountRecords("kysg"), 1);
  EXPECT_EQ(DeleteClefAt(score, POINT{100 + 700, 30}), 0xffffu);
}
