// The chord of a record and the head-collision shift of stem groups in one column.
#include <gtest/gtest.h>

#include "notation/notation_host.h"
#include "notation/stave_record.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

class ChordLookupTest : public ChordTest {};

TEST_F(ChordLookupTest, FindChordOfRecordReportsTheLastColumnStemAndNoteMet) {
  const int a = AddNote(300, 132, 4, 0x08);
  const int b = AddNote(600, 130, 4, 0x04);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, a);
  const std::vector<int> notes = All("not~"), stems = All("stem"), cols = All("vrte");
  ASSERT_EQ(notes.size(), 2u);
  int c = -1, s = -1, n = -1;
  // The second note: its column, stem and itself.
  EXPECT_EQ(obj->FindChordOfRecord(0, notes[1], &c, &s, &n), notes[1]);
  EXPECT_EQ(c, cols[1]);
  EXPECT_EQ(s, stems[1]);
  EXPECT_EQ(n, notes[1]);
  // The second column itself clears stem and note.
  EXPECT_EQ(obj->FindChordOfRecord(0, cols[1], &c, &s, &n), cols[1]);
  EXPECT_EQ(c, cols[1]);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(n, 0);
  // A record before any column: none met.
  EXPECT_EQ(obj->FindChordOfRecord(0, 0, &c, &s, &n), 0);
  EXPECT_EQ(c, 0);
  // SeekChordOfRecord makes them current.
  EXPECT_EQ(obj->SeekChordOfRecord(0, notes[0]), notes[0]);
  EXPECT_EQ(GetChordColumnOffset(score, 0), static_cast<DWORD>(cols[0]));
  EXPECT_EQ(GetStemOffset(score, 0), static_cast<DWORD>(stems[0]));
  EXPECT_EQ(GetNoteOffset(score, 0), static_cast<DWORD>(notes[0]));
}

// Two stem groups in one column; the second's notes collide with the first's in the listed ways.
TEST_F(ChordLookupTest, HeadCollisionShiftByTheNumberOfCollisions) {
  const int head = 24;  // box width of glyph 13 at height 80
  struct Case {
    std::vector<int> first, second;
    BYTE firstFlags, secondFlags;
    BYTE docOptions;
    int shift;  // from the first stem's x, in head widths; 99 = the default x
  };
  const Case cases[] = {
      {{130}, {131}, 0, 0, 0, 1},               // a second: one collision, one head right
      {{130}, {140}, 0, 0, 0, 99},              // apart: the default
      {{130}, {130}, 0x80, 0x40, 0x00, 1},      // a unison collides while option 0x08 is clear
      {{130}, {130}, 0x80, 0x40, 0x08, 99},     // with the option, heads on other sides do not
      {{130}, {131}, 0x40, 0, 0, 0},            // every earlier head left, none here: the base
      {{130, 132}, {131}, 0, 0, 0, 0},          // two collisions: the base
      {{130, 132}, {131, 133}, 0, 0, 0, -1},    // three, no head here has 0x40: one head left
      {{130, 132}, {131, 133}, 0, 0x40, 0, 0},  // three, some here have 0x40, not all before: the base
  };
  for (const Case& k : cases) {
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 1, 1, 1, 80);
    Host().doc[doc_settings::kDocOptions] = k.docOptions;
    // Hand-built column: 'vrte', then per group a 'stem' with its notes.
    const int col = Insert(400, REC_VRTE);
    ASSERT_GE(col, 0);
    std::vector<int> stems;
    auto group = [&](const std::vector<int>& steps, BYTE flags) {
      int at = All("send")[0];
      SeekRecordOffset(score, 0, at);
      ASSERT_TRUE(InsertRecordHere(score, 0, 28, REC_STEM));
      stems.push_back(at);
      BYTE* s = Rec(at);
      s[16] = 4;
      s[18] = static_cast<BYTE>(0x08 | (steps.size() << 4));
      StaveRecord::SetBox(s, 390, 0, 410, 80);
      StaveRecord::SetHalfWidth(s, 10);
      at += 28;
      for (int step : steps) {
        SeekRecordOffset(score, 0, at);
        ASSERT_TRUE(InsertRecordHere(score, 0, 18, REC_NOTE));
        Rec(at)[9] = static_cast<BYTE>(step);
        Rec(at)[10] = flags;
        at += 18;
      }
    };
    group(k.first, k.firstFlags);
    group(k.second, k.secondFlags);
    Rec(col)[16] = 2;
    int prev = -1;
    EXPECT_EQ(obj->GetHeadCollisionX(stems[0], FALSE, 777, &prev), 777);
    EXPECT_EQ(prev, stems[0]);
    const int base = 400;  // box left + half-width of the first stem
    const int got = obj->GetHeadCollisionX(stems[1], FALSE, 777, &prev);
    const int collisions = [&] {
      int n = 0;
      for (int p : k.first)
        for (int q : k.second)
          if (std::abs(p - q) == 1 ||
              (p == q && ((((k.firstFlags ^ k.secondFlags) & 0xC0) == 0) || !(k.docOptions & 8))))
            ++n;
      return n;
    }();
    // The base is the first stem's x with min(n, 3) head widths added (the stem stands right of its heads).
    const int expect = k.shift == 99 ? 777 : base + std::min(collisions, 3) * head + k.shift * head;
    EXPECT_EQ(got, expect) << "case " << (&k - cases);
    EXPECT_EQ(prev, stems[1]);
  }
}

}  // namespace
}  // namespace notation_test
