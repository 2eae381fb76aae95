// The object writers of the NIFF export: chord columns, notes, rests, beams, tuplets, ties, grace groups,
// barlines and signatures, dynamics and marks, slurs, trills, lines and lyrics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"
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

}  // namespace
}  // namespace niff_test
