// Symbol accessors: handles on records, tempo marks, texts and lyrics through the pool, stems, coded marks, and
// stored buffers read only within their length.
#include <gtest/gtest.h>

#include <cstring>

#include "score/note_entry.h"
#include "score/symbol_ref.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

// Drives symbol handles over the records of a one-stave score. A handle starts at offset -1, an
// insert gives it a record, and later calls read or change that record's bytes in the stave. Text
// goes into the stave's pool and out again through Store, whose buffer can fill another symbol
// with CopyFrom. Raw record bytes are read beside the accessors, so both views have to agree.
class SymbolRefTest : public OneStaveScoreTest {
 protected:
  RECT PageRect(int x, int w) { return RECT{100 + x, 10, 100 + x + w, 40}; }
};

TEST(TempoMark, BeatsAndTempi) {
  // The low byte is the beat code, the next byte the dots, each adding half of the value before
  // it: 16384 + 8192 + 4096 = 28672, which over a whole note of 65536 is the 7/16 below.
  EXPECT_EQ(CTempoMarkRef::GetBeatDuration(4 | (2 << 8)), 16384 + 8192 + 4096);
  int n = 0, d = 0;
  CTempoMarkRef::GetBeatFraction(4 | (2 << 8), &n, &d);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(d, 16);
  CTempoMarkRef::GetBeatFraction(4 | (1 << 8), &n, &d);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d, 8);
  EXPECT_EQ(CTempoMarkRef::GetBeatDuration(0), 16384);
  EXPECT_EQ(CTempoMarkRef::GetBeatDuration(3), 32768);
  EXPECT_EQ(CTempoMarkRef::GetBeatDuration(5), 8192);
}

TEST_F(SymbolRefTest, TempoMarkInStave) {
  CTempoMarkRef t(obj.get(), 0, -1);
  ASSERT_GE(t.Insert(PageRect(300, 40), 4, 0), 0);
  EXPECT_EQ(RdW(t.GetRecord(), 18), 120);
  // The record counts its own beats: 120 quarters a minute are 60 beats of 32768, and reading back
  // scales by 32768 / 16384 to 120 again.
  EXPECT_EQ(t.SetTempo(120, 3), 60);  // a half-note beat
  EXPECT_EQ(t.GetQuarterTempo(), 120);
  CTempoMarkRef detached;
  EXPECT_EQ(detached.GetQuarterTempo(), -1);
  ASSERT_EQ(detached.CreateDetached(), 1);
  EXPECT_EQ(detached.GetQuarterTempo(), 120);  // bpm 0 reads as 120
}

TEST_F(SymbolRefTest, HandlesDetachedCopiesAndWalks) {
  {
    CSymbolRef d;
    ASSERT_EQ(d.CreateDetached("dyns", 18), 1);
    CSymbolRef shared(d);  // names the copy, never owns it
    EXPECT_EQ(shared.GetRecord(), d.GetRecord());
  }  // one delete only (checked by the sanitizer build)
  CCodedSymbolRef pedal("pedl", obj.get(), 0, -1);
  ASSERT_GE(pedal.Insert(PageRect(500, 0), 1), 0);  // an empty rectangle grows by a quarter stave height
  CShortRect box;
  EXPECT_EQ(pedal.GetRect(&box), 16);
  EXPECT_EQ(box.right - box.left, 32);
  EXPECT_EQ(pedal.GetRecord()[16], 1);
  CPedalMarkRef variant;
  std::unique_ptr<CSymbolRef> made(variant.CreateEmpty());
  EXPECT_STREQ(made->GetCode(), "pedl");
  CSymbolRef walk(obj.get(), 0, -1);
  int visited = 0;
  while (walk.Next() >= 0) ++visited;
  EXPECT_EQ(visited, 3);  // sbeg, pedl, send
  // PageRect adds 100, so page x 600 is x 500 in the stave, where the hit test looks.
  EXPECT_EQ(walk.HitTest(500, 20, "pedl"), pedal.m_nOffset);
  // The result is the state before the call: 1 hides, -1 only asks, and 2 makes the hidden mark
  // visible again.
  EXPECT_EQ(pedal.SetHidden(1), 0);
  EXPECT_EQ(pedal.SetHidden(-1), 1);
  EXPECT_EQ(pedal.SetHidden(2), 1);
  EXPECT_EQ(pedal.SetHidden(-1), 0);
  // A record without a box keeps its bytes.
  SeekRecordOffset(score, 0, RdW(Stave(), stv::kLastRecord));
  BYTE* cont = InsertRecordHere(score, 0, 12, REC_BEAT);
  ASSERT_NE(cont, nullptr);
  CSymbolRef beat(obj.get(), 0, static_cast<int>(GetRecordOffset(score, 0)));
  const std::vector<BYTE> before(beat.GetRecord(), beat.GetRecord() + 12);
  EXPECT_EQ(beat.SetRect(CShortRect{1, 2, 3, 4}, 1), 0);
  EXPECT_EQ(std::vector<BYTE>(beat.GetRecord(), beat.GetRecord() + 12), before);
  // The beat record went in behind the pedal mark, so this handle's offset still names its own
  // record.
  EXPECT_EQ(pedal.Remove(), 1);
  EXPECT_EQ(pedal.m_nOffset, -1);
}

TEST_F(SymbolRefTest, TextsStoreAndCopyWithinTheirBuffer) {
  CTextRef text(obj.get(), 0, -1);
  ASSERT_GE(text.CSymbolRef::Insert(PageRect(400, 60), "text", 20), 0);
  ASSERT_NE(text.SetText("Allegro"), 0);
  EXPECT_STREQ(text.GetText(), "Allegro");
  ASSERT_EQ(text.SetStyle(1), 1);
  BYTE buffer[64];
  const int n = text.Store(buffer, sizeof buffer);
  // 20 record bytes, 2 more, 7 letters and the zero make 30.
  ASSERT_EQ(n, 20 + 2 + 7 + 1);
  EXPECT_EQ(text.Store(buffer, 10), 0);  // too small: nothing written
  EXPECT_EQ(text.GetStoreSize(buffer, n), n);
  EXPECT_EQ(text.GetStoreSize(buffer, n - 1), 0);  // the terminator lies outside what was given
  // Another text takes the stored one.
  CTextRef other(obj.get(), 0, -1);
  ASSERT_GE(other.CSymbolRef::Insert(PageRect(900, 60), "text", 20), 0);
  other.SetText("x");
  ASSERT_EQ(other.CopyFrom(text, buffer, n), n);
  EXPECT_STREQ(other.GetText(), "Allegro");
  EXPECT_EQ(other.GetStyle(TRUE), 1);
  EXPECT_EQ(other.CopyFrom(text, buffer, 21), 0);
  // Null takes the string away; 0 is the expected result here, not a failure.
  EXPECT_EQ(text.SetText(nullptr), 0);
  EXPECT_EQ(text.GetText(), nullptr);
}

TEST_F(SymbolRefTest, ChordColumnsCarryLyricsAndStems) {
  const DWORD column = StaveAddNote(score, POINT{400, 40}, 4, 0, 8, TRUE, 0, 0);
  ASSERT_NE(column, 0xffffu);
  // The same x puts this note into the existing column with a stem of its own, hence the two stems
  // counted below.
  ASSERT_NE(StaveAddNote(score, POINT{400, 20}, 4, 0, 4, TRUE, 0, -1), 0xffffu);
  CChordColumnRef c(obj.get(), 0, static_cast<int>(column));
  ASSERT_NE(c.SetLyric("\x04\x0dla"), 0);
  EXPECT_STREQ(c.GetLyric(), "\x04\x0dla");
  int stems = 0;
  for (BYTE* s = c.FirstStem(); s; s = c.NextStem()) ++stems;
  EXPECT_EQ(stems, 2);
  EXPECT_EQ(c.SetHidden(1), 0);
  CStemRef stem(obj.get(), 0, static_cast<int>(column) + 24 + 28);  // names the note: moves to its stem
  EXPECT_EQ(stem.m_nOffset, static_cast<int>(column) + 24);
  // Only the column was hidden, yet its stem and note carry the state too.
  EXPECT_EQ(stem.SetHidden(-1), 1);
  EXPECT_EQ(Stave()[stv::kRecords + column + 24 + 28 + rec::kFlags] & rec::kHidden, rec::kHidden);
  BYTE buffer[64];
  const int n = c.Store(buffer, sizeof buffer);
  // The column's 24 bytes, four lyric bytes and the zero; stems and notes are not stored.
  EXPECT_EQ(n, 24 + 4 + 1);
  EXPECT_EQ(c.GetStoreSize(buffer, n), n);
  RegisterScoreObject(ws, obj.get());
  char* flat = nullptr;
  // The flat copy drops the leading bytes 4 and 13 and ends in a space. The caller owns it and
  // frees it with delete[].
  ASSERT_NE(GetLyricTextCopy(score, 0, static_cast<int>(column), &flat), nullptr);
  EXPECT_STREQ(flat, "la ");
  delete[] flat;
  UnregisterScoreObject(ws);
}
