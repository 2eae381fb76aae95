// The object writers of the NIFF export: chord columns, notes, rests, beams, tuplets, ties, grace groups,
// barlines and signatures, dynamics and marks, slurs, trills, lines and lyrics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_export_fixture.h"

namespace niff_test {
namespace {

// Staves written record by record, in stream order, so that every field of the listings is known.
class NiffObjects : public NiffExportTest {
 protected:
  int Column(int x, int type = REC_VRTE) { return Append(type, x, 0, x + 10, 64); }
  int Stem(int l, int t, int r, int b, int code, int dots, int flags, int voice = 1) {
    const int o = Append(REC_STEM, l, t, r, b);
    BYTE* s = Rec(o);
    s[16] = static_cast<BYTE>(code);
    s[17] = static_cast<BYTE>(dots);
    s[18] = static_cast<BYTE>(flags);
    s[19] = static_cast<BYTE>(voice);
    return o;
  }
  int NoteRec(int step, int side = 0, int accidental = 0) {
    const int o = Append(REC_NOTE);
    Rec(o)[9] = static_cast<BYTE>(step);
    Rec(o)[10] = static_cast<BYTE>(side);
    Rec(o)[12] = static_cast<BYTE>(accidental);
    return o;
  }
  // A quarter column with one note on the middle line.
  void Quarter(int x, int flags = 0x18) {
    Column(x);
    Stem(x, 10, x + 10, 60, 4, 0, flags);
    NoteRec(132);
  }
  int Bar(int x, int number, int type = 129, int ending = 0, int count = 0) {
    const int o = Append(REC_BARL, x - 2, 0, x + 2, 64);
    BYTE* r = Rec(o);
    Set16(r, rec::kHalfWidth, 2);
    Set16(r, 20, number);
    r[22] = static_cast<BYTE>(type);
    r[24] = static_cast<BYTE>(ending);
    r[25] = static_cast<BYTE>(count);
    return o;
  }
  int Time(int x, int n, int d) {
    const int o = Append(REC_TMSG, x, 0, x + 20, 64);
    Rec(o)[18] = static_cast<BYTE>(n);
    Rec(o)[19] = static_cast<BYTE>(d);
    return o;
  }
  void Curve(int o, std::initializer_list<int> points) {
    int at = 20;
    for (int v : points) {
      Set16(Rec(o), at, v);
      at += 2;
    }
  }
};

TEST_F(NiffObjects, GoldenStemsAndNotes) {
  Build();
  // Measure 1: a quarter chord of three notes, stem up, voice 1; a flagged eighth and sixteenth; a beamed eighth.
  Column(300);
  Stem(300, 10, 310, 60, 4, 0, 0x38);
  NoteRec(131);
  NoteRec(132, 0x80);
  NoteRec(133);
  Column(500);
  Stem(500, 10, 510, 60, 5, 0, 0x19);
  NoteRec(132);
  Column(600);
  Stem(600, 10, 610, 60, 6, 0, 0x19);
  NoteRec(132);
  Column(700);
  Stem(700, 10, 710, 60, 5, 0, 0x18);
  NoteRec(132);
  Bar(800, 2);
  // Measure 2: a whole note. Measure 3: a dotted half in voice 2, a sharp in parentheses.
  Column(900);
  Stem(900, 30, 910, 38, 2, 0, 0x10);
  NoteRec(132);
  Bar(1000, 3);
  Column(1100);
  Stem(1100, 10, 1110, 60, 3, 1, 0x10, 2);
  NoteRec(130);
  Column(1300);
  Stem(1300, 10, 1310, 60, 4, 0, 0x18);
  NoteRec(132, 0, 0x84);
  ExpectGolden("stems_and_notes", StaffObjects());
}

TEST_F(NiffObjects, GoldenRests) {
  Build();
  Time(150, 3, 4);
  // A whole rest in 3/4, then a four-measure rest, then a double-dotted quarter rest.
  Column(300);
  Stem(300, 16, 320, 24, 2, 0, 0x00);
  Bar(400, 2);
  Column(500);
  Stem(500, 16, 540, 24, 0x84, 0, 0x00);
  Bar(600, 6);
  Column(700);
  Stem(700, 20, 710, 44, 4, 2, 0x00);
  ExpectGolden("rests", StaffObjects());
}

TEST_F(NiffObjects, GoldenBeamOfThreeTriplet) {
  Build();
  // Three triplet eighths under one beam.
  for (int i = 0; i < 3; ++i) {
    const int x = 300 + 100 * i;
    Column(x);
    Stem(x, 10, x + 10, 60, 5, 0, 0x18);
    Rec(m_nLast)[20] = static_cast<BYTE>(i == 0 ? 0x01 : i == 1 ? 0x11 : 0x10);
    if (i == 0) {
      const int beam = Append(REC_BEAM, x, 0, x + 220, 10);
      Set16(Rec(beam), 16, 5);
      Rec(beam)[18] = 3;
      const int tupl = Append(REC_TUPL, x, 0, x + 220, 10);
      Set16(Rec(tupl), 16, 6);
      Rec(tupl)[18] = 3;
      Rec(tupl)[24] = 3;
      Rec(tupl)[25] = 2;
    } else {
      const int beam = Append(REC_BEAT);
      Set16(Rec(beam), 8, 5);
      Rec(beam)[10] = 3;
      Rec(beam)[11] = static_cast<BYTE>(i);
      const int tupl = Append(REC_TUPT);
      Set16(Rec(tupl), 8, 6);
      Rec(tupl)[10] = 3;
      Rec(tupl)[11] = static_cast<BYTE>(i);
      Rec(tupl)[12] = 3;
      Rec(tupl)[13] = 2;
    }
    NoteRec(132);
  }
  Quarter(600);
  ExpectGolden("beam_of_three_triplet", StaffObjects());
}

TEST_F(NiffObjects, GoldenTieOverASystemBreak) {
  Build(1, 1, 2, 1);
  Column(1800);
  Stem(1800, 10, 1810, 60, 4, 0, 0x18);
  NoteRec(132);
  int tie = Append(REC_TIEB, 1805, 20, 2000, 40);
  Set16(Rec(tie), 16, 9);
  Rec(tie)[18] = 1;
  Curve(tie, {1810, 36, 1850, 44, 1950, 44, 2000, 40});
  Go(0, 0, 1, 0);
  Column(300);
  Stem(300, 10, 310, 60, 4, 0, 0x18);
  NoteRec(132);
  tie = Append(REC_TIEE, 100, 20, 300, 40);
  Set16(Rec(tie), 16, 9);
  Rec(tie)[18] = 1;
  Curve(tie, {100, 40, 150, 44, 250, 44, 295, 36});
  ExpectGolden("tie_over_a_system_break", StaffObjects(0) + "==\n" + StaffObjects(1));
}

TEST_F(NiffObjects, GoldenGraceGroups) {
  Build(1, 1, 3, 1);
  // Two grace sixteenths before a quarter; four before an eighth; four before a sixteenth.
  const int mains[] = {4, 5, 6};
  const int graces[] = {2, 4, 4};
  for (int k = 0; k < 3; ++k) {
    Go(0, 0, k, 0);
    for (int g = 0; g < graces[k]; ++g) {
      Column(200 + 20 * g, REC_GRCN);
      Stem(200 + 20 * g, 20, 208 + 20 * g, 50, 6, 0, 0x18);
      NoteRec(133);
    }
    Column(300);
    Stem(300, 10, 310, 60, mains[k], 0, 0x18);
    NoteRec(132);
  }
  ExpectGolden("grace_groups", StaffObjects(0) + "==\n" + StaffObjects(1) + "==\n" + StaffObjects(2));
}

// ---- barlines, signatures, dynamics, tempo and marks ----

// The chunks of the listing whose lines begin with one of the prefixes, one per line.
std::string Only(const std::string& listing, std::initializer_list<const char*> prefixes) {
  std::istringstream in(listing);
  std::string line, out;
  while (std::getline(in, line))
    for (const char* p : prefixes)
      if (line.rfind(p, 0) == 0) out += line + "\n";
  return out;
}

TEST_F(NiffObjects, BarlineTypesOnAMiddleAndTheLastStave) {
  // Per type: the chunks between the two time-slices, T1/T2 = "barl" {1 or 2, extends-to, 1}, "<" dots before
  // = "rept" {10, 2}, ">" dots after = "rept" {10, 1}.
  const std::pair<int, const char*> table[] = {
      {128, "1"},   {129, "1"},   {130, "2"},   {131, "11"},   {132, "12"},   {133, "21"},    {134, "11>"},
      {135, "<11"}, {136, "21>"}, {137, "<12"}, {138, "<2>"},  {139, "<11>"}, {140, "<121>"}, {141, ""},
      {142, "22"},  {143, "22>"}, {144, "<22"}, {145, "<22>"}, {146, "111"},  {150, ""},      {127, ""},
  };
  for (const auto& [type, chunks] : table) {
    TearDown();
    SetUp();
    Build(1, 1, 1, 2);
    for (int st = 0; st < 2; ++st) {
      Go(0, 0, 0, st);
      Quarter(300);
      Bar(500, 2, type);
    }
    const std::string listing = Listing();
    for (int st = 0; st < 2; ++st) {
      const int extendsTo = st == 1 ? 1 : 2;
      std::string want;
      for (const char* c = chunks; *c; ++c) {
        if (*c == '<') want += "CHUNK 5 rept 3 10 2\n";
        if (*c == '>') want += "CHUNK 5 rept 3 10 1\n";
        if (*c == '1' || *c == '2')
          want += std::string("CHUNK 5 barl 4 ") + *c + " " + std::to_string(extendsTo) + " 1\n";
      }
      EXPECT_EQ(Only(Section(listing, "LIST:staf", st), {"CHUNK 5 barl", "CHUNK 5 rept"}), want)
          << "type " << type << " stave " << st;
    }
  }
}

TEST_F(NiffObjects, GoldenFirstBarlineAndEndings) {
  Build(1, 1, 1, 2);
  for (int st = 0; st < 2; ++st) {
    Go(0, 0, 0, st);
    // The stave's first record is a barline numbered 1; then 3/4 and a barline numbered 2.
    Bar(110, 1);
    Time(150, 3, 4);
    Quarter(300);
    Bar(500, 2);
    // First ending over two numbers, a second ending, then the end of the endings.
    Quarter(600);
    Bar(700, 3, 129, 0x01, 2);
    Quarter(800);
    Bar(900, 4, 129, 0x12, 1);
    Quarter(1000);
    Bar(1100, 5, 129, 0x10);
    Quarter(1200);
  }
  const std::string listing = Listing();
  ExpectGolden("first_barline_and_endings", StaffObjects(0) + "==\n" + StaffObjects(1));
  // The brackets are on the first stave only; the ending numbers on both.
  EXPECT_EQ(Only(Section(listing, "LIST:staf", 0), {"CHUNK 5 altg", "TAG 6 2 "}),
            "CHUNK 5 altg 3 1 \"1. 2.\"\nTAG 6 2 1\nCHUNK 5 altg 3 3 \"2.\"\nTAG 6 2 2\nCHUNK 5 altg 3 2 -1\n");
  EXPECT_EQ(Only(Section(listing, "LIST:staf", 1), {"CHUNK 5 altg", "TAG 6 2 "}), "TAG 6 2 1\nTAG 6 2 2\n");
}

TEST_F(NiffObjects, ClefTimeKeyDynamicAndRepeatTables) {
  Build();
  // Clefs 1-10, an unknown kind, a small bass clef with the box of the example (40..140: y 40 + 31).
  for (int kind = 1; kind <= 11; ++kind)
    Rec(Append(REC_CLEF, 100 + 10 * kind, 0, 110 + 10 * kind, 60))[16] = static_cast<BYTE>(kind);
  Rec(Append(REC_CLEF, 300, 40, 310, 140))[16] = 0x82;
  Time(400, 0, 4);
  Time(420, 0, 2);
  Time(440, 6, 8);
  for (const auto& [kind, count] : {std::pair{1, 3}, std::pair{16, 3}, std::pair{1, 0}}) {
    const int k = Append(REC_KYSG, 500, 0, 520, 64);
    Rec(k)[20] = static_cast<BYTE>(kind);
    Rec(k)[21] = static_cast<BYTE>(count);
  }
  for (int v = 0; v <= 15; ++v) Rec(Append(REC_DYNS, 600, 40, 620, 60))[16] = static_cast<BYTE>(v);
  for (int v = 0; v <= 11; ++v) Rec(Append(REC_REPE, 700, 0, 720, 10))[16] = static_cast<BYTE>(v);
  const std::string objects = StaffObjects();
  EXPECT_EQ(Only(objects, {"CHUNK 5 clef"}),
            "CHUNK 5 clef 9 1 2 0\nCHUNK 5 clef 9 2 6 0\nCHUNK 5 clef 9 3 2 0\nCHUNK 5 clef 9 3 4 0\n"
            "CHUNK 5 clef 9 3 6 0\nCHUNK 5 clef 9 1 2 1\nCHUNK 5 clef 9 1 2 2\nCHUNK 5 clef 9 2 6 1\n"
            "CHUNK 5 clef 9 2 6 2\nCHUNK 5 clef 9 4 4 0\nCHUNK 5 clef 9 1 2 0\nCHUNK 5 clef 11 2 6 0\n");
  // The small bass clef: centre x 305, y 40 + trunc(0.313 x 100) = 71, against C = (0, 64).
  EXPECT_NE(objects.find("CHUNK 5 clef 11 2 6 0\nTAG 6 1 305 7\nTAG 6 38\n"), std::string::npos);
  EXPECT_EQ(Only(objects, {"CHUNK 5 time"}), "CHUNK 5 time 8 -1 -1\nCHUNK 5 time 8 -2 -1\nCHUNK 5 time 8 6 8\n");
  EXPECT_EQ(Only(objects, {"CHUNK 5 keys"}), "CHUNK 5 keys 7 10\nCHUNK 5 keys 7 3\nCHUNK 5 keys 7 0\n");
  std::string dyn;
  for (int code : {0, 17, 19, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 1, 10, 0})
    dyn += "CHUNK 5 dynm 7 " + std::to_string(code) + "\n";
  EXPECT_EQ(Only(objects, {"CHUNK 5 dynm"}), dyn);
  std::string rept;
  for (int code : {0, 20, 21, 12, 13, 17, 1, 16, 2, 19, 7, 0})
    rept += "CHUNK 5 rept 9 " + std::to_string(code) + " 6\n";
  EXPECT_EQ(Only(objects, {"CHUNK 5 rept"}), rept);
}

TEST_F(NiffObjects, GoldenMarks) {
  Build();
  Quarter(300);
  // Hairpin over the next column, tempo word and mark, a text of two lines, fingering, bowing, breath, pedal.
  int d = Append(REC_DYNA, 320, 40, 520, 56);
  Set16(Rec(d), 16, 3);
  Rec(d)[18] = 1;
  Rec(Append(REC_TEMP, 340, 0, 380, 10))[16] = 5;
  Rec(Append(REC_TEMP, 350, 0, 380, 10))[16] = 9;
  const int temk = Append(REC_TEMK, 360, 0, 400, 10);
  Rec(temk)[16] = 4;
  Rec(temk)[17] = 1;
  Set16(Rec(temk), 18, 60);
  const int text = Append(REC_TEXT, 370, 70, 420, 90);
  Rec(Append(REC_FING, 380, 0, 390, 8))[16] = 3;
  Rec(Append(REC_BOWG, 390, 0, 400, 8))[16] = 0;
  Rec(Append(REC_BRTH, 400, 0, 410, 8))[16] = 0;
  Rec(Append(REC_PEDL, 410, 70, 420, 80))[16] = 0;
  Rec(m_nLast)[rec::kFlags] |= rec::kHidden;
  Quarter(500);
  d = Append(REC_DYNE, 520, 40, 520, 56);
  Set16(Rec(d), 16, 3);
  ASSERT_NE(CTextRef(obj.get(), 0, text)
                .SetText("\x04\x0d"
                         "dolce\x04\x0d"
                         "second"),
            0);
  ASSERT_NE(CTextRef(obj.get(), 0, text).SetStyle(1), 0);
  ExpectGolden("marks", StaffObjects());
}

// A mark just left of the next column waits for it and is placed against it; right after a column it is written
// at once. Pending marks are written tempo changes first, then ritardandos, then sforzandos.
TEST_F(NiffObjects, GoldenWaitingMarks) {
  Build();
  Quarter(300);
  Set16(Rec(Append(REC_ACCT, 310, 40, 360, 60)), 20, 4);  // right after the column: now
  Set16(Rec(Append(REC_SFZD, 480, 40, 490, 60)), 20, 1);  // just before the next: waits
  Append(REC_RITT, 485, 40, 495, 60);
  Set16(Rec(Append(REC_ACCT, 490, 40, 495, 60)), 20, 2);
  Quarter(500);
  ExpectGolden("waiting_marks", StaffObjects());
}

// A crescendo word of a variant the symbol table does not have is passed over; the export still succeeds.
TEST_F(NiffObjects, ABadCrescendoVariantWritesNothingAndTheExportGoesOn) {
  Build();
  Quarter(300);
  for (int v : {1, 2, 3, 0}) Set16(Rec(Append(REC_CRES, 320, 40, 360, 60)), 20, v);
  EXPECT_EQ(Only(StaffObjects(), {"CHUNK 5 dynm"}), "CHUNK 5 dynm 7 17\nCHUNK 5 dynm 7 19\n");
}

// ---- slurs, trills, octave and pedal lines, lyrics ----

TEST_F(NiffObjects, GoldenSlurs) {
  Build(1, 1, 1, 2);
  // A slur from the second to the fourth chord: its start record stands before the second chord, its end after
  // the fourth.
  Quarter(300);
  int slur = Append(REC_SLUR, 400, 0, 600, 20);
  Set16(Rec(slur), 16, 7);
  Curve(slur, {405, 10, 450, 0, 550, 0, 605, 10});
  Quarter(400);
  Quarter(500);
  Quarter(600);
  slur = Append(REC_SLUE, 600, 0, 605, 20);
  Set16(Rec(slur), 16, 7);
  Curve(slur, {405, 10, 450, 0, 550, 0, 605, 10});
  // On the next stave an end before any stem writes nothing and keeps its link for a later stave.
  Go(0, 0, 0, 1);
  slur = Append(REC_SLUE, 100, 0, 105, 20);
  Set16(Rec(slur), 16, 8);
  Quarter(300);
  ExpectGolden("slurs", StaffObjects(0) + "==\n" + StaffObjects(1));
}

TEST_F(NiffObjects, GoldenTrills) {
  Build();
  auto trill = [&](const char* what, int pair, int left, int right, int kind) {
    const int t = Append(std::string(what) == "tril" ? REC_TRIL : REC_TRIE, left, -20, right, -10);
    Set16(Rec(t), 16, pair);
    Rec(t)[18] = static_cast<BYTE>(kind);
  };
  Quarter(300);
  trill("tril", 1, 320, 340, 1);  // just right of the previous stem: on it, at once
  trill("tril", 3, 330, 800, 2);  // reaches past the next chord: a trill line, with a sharp
  trill("tril", 2, 480, 490, 6);  // nearer the following stem: waits for it
  Quarter(500);
  Quarter(700);
  trill("tri-", 3, 790, 800, 0);  // the line's end, on the last stem
  Quarter(900);
  ExpectGolden("trills", StaffObjects());
}

TEST_F(NiffObjects, GoldenOttavaAndPedalLines) {
  Build();
  Quarter(300);
  int o = Append(REC_ALL8, 310, 70, 610, 80);
  Set16(Rec(o), 16, 4);
  Set16(Rec(o), 20, 0x2000);
  // Three nodes in style 0x10 give 5, 8, 4; two in style 0x20 give 7, 6.
  int p = Append(REC_PEDD, 320, 80, 620, 90);
  Set16(Rec(p), 16, 5);
  Set16(Rec(p), 18, 3);
  Rec(p)[20] = 0x10;
  int q = Append(REC_PEDD, 330, 80, 530, 90);
  Set16(Rec(q), 16, 6);
  Set16(Rec(q), 18, 2);
  Rec(q)[20] = 0x20;
  Quarter(500);
  auto point = [&](int pair, int dx, int style) {
    const int r = Append(REC_PEDE);
    Set16(Rec(r), 8, dx);
    Set16(Rec(r), 10, pair);
    Rec(r)[14] = static_cast<BYTE>(style);
  };
  point(5, 150, 0x10);
  point(6, 200, 0x20);
  // A point of a line whose start was never met is skipped.
  point(99, 10, 0x10);
  Quarter(600);
  point(5, 300, 0x10);
  o = Append(REC_ALLE);
  Set16(Rec(o), 10, 4);
  ExpectGolden("ottava_and_pedal_lines", StaffObjects());
}

TEST_F(NiffObjects, GoldenLyrics) {
  Build();
  for (int x : {300, 400, 500, 600}) Quarter(x);
  const std::vector<int> columns = Offsets("vrte");
  ASSERT_EQ(columns.size(), 4u);
  // Verse 1: hel- lo, then a word with a reference mark; verse 2 empty in the second column; verse 3 one word.
  ASSERT_NE(CChordColumnRef(obj.get(), 0, columns[0]).SetLyric("\x04\x0ehel\x04\x0dla\x04\x0dmi"), 0);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, Offsets("vrte")[1])
                .SetLyric("\x04\x0dlo\x04\x0d\x04\x0d"
                          "fa"),
            0);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, Offsets("vrte")[2]).SetLyric("\x04\x1esun"), 0);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, Offsets("vrte")[3]).SetLyric("\x04\x1dny"), 0);
  ExpectGolden("lyrics", StaffObjects());
}

// A stave that ends on a hyphen does not make the next stave's first syllable a continuation without text: each
// stave's walk starts new words, so a word across a system break becomes two words with their texts.
TEST_F(NiffObjects, AWordDoesNotRunOnIntoTheNextStave) {
  Build(1, 1, 2, 1);
  Quarter(300);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, Offsets("vrte")[0]).SetLyric("\x04\x0ehel"), 0);
  Go(0, 0, 1, 0);
  Quarter(300);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, Offsets("vrte")[0]).SetLyric("\x04\x0dlo"), 0);
  const std::string first = StaffObjects(0), second = StaffObjects(1);
  EXPECT_EQ(Only(first, {"CHUNK 5 lyrc"}), "CHUNK 5 lyrc 13 \"hel\" 0\n");
  EXPECT_EQ(Only(second, {"CHUNK 5 lyrc"}), "CHUNK 5 lyrc 13 \"lo\" 0\n");
  EXPECT_EQ(Only(second, {"TAG 6 18"}), "");
}

// Records no editor makes, that would divide by zero or index past the clocks: a grace column without stems still
// gives its slice, and a part byte above 35 runs on part 0's clock.
TEST_F(NiffObjects, GuardsAgainstEmptyGraceGroupsAndUnknownParts) {
  Build(1, 1, 1, 2);
  GetEffectiveStaveList(score, 0)->entries[1].bPart = 40;
  Go(0, 0, 0, 0);
  Quarter(300);
  Column(400, REC_GRCN);
  Quarter(500);
  Go(0, 0, 0, 1);
  Quarter(300);
  const std::string first = StaffObjects(0), second = StaffObjects(1);
  EXPECT_EQ(Only(first, {"CHUNK 5 tmsl"}), "CHUNK 5 tmsl 11 2 0/1\nCHUNK 5 tmsl 11 2 1/4\nCHUNK 5 tmsl 11 2 1/4\n");
  // The second stave shares part 0's clock: it goes on after the first stave's events.
  EXPECT_EQ(Only(second, {"CHUNK 5 tmsl"}), "CHUNK 5 tmsl 11 2 2/4\n");
  EXPECT_NE(Section(Listing(), "LIST:staf", 1).find("TAG 6 18 40\n"), std::string::npos);
}

// A stave of height 0 has no steps: its rests and breath marks go on the middle line. (The reader refuses such a
// staff, so the file is checked with the test parser.)
TEST_F(NiffObjects, AStaveWithoutHeightPutsRestsOnTheMiddleLine) {
  Build();
  GetStaveRect(score, 0)->bottom = GetStaveRect(score, 0)->top;
  Column(300);
  Stem(300, 10, 310, 30, 4, 0, 0x00);
  Append(REC_BRTH, 320, 0, 330, 8);
  const std::vector<BYTE> bytes = ExportedBytes();
  const WalkResult walk = WalkNiff(Bytes(bytes.begin(), bytes.end()));
  EXPECT_TRUE(walk.problems.empty());
  std::vector<const WalkNode*> nodes;
  CollectNodes(walk.root, nodes);
  int rests = 0;
  for (const WalkNode* n : nodes)
    if (n->id == "rest") {
      ++rests;
      ASSERT_GE(n->fixed.size(), 2u);
      EXPECT_EQ(n->fixed[1], 4);
    }
  EXPECT_EQ(rests, 2);
}

}  // namespace
}  // namespace niff_test
