/*
 * Builds small scores for the notation tests and finds their records again. Stave-relative
 * positions become page points for the score's note entry calls, and the results are read back by
 * walking the tagged, variable-length records of row 0's stave. Records are known by byte offset,
 * which edits can shift, so the group builders look columns and stems up again between insertions.
 */
#include "tests/notation/chord_fixture.h"

#include <cstring>

#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score.h"

namespace notation_test {

void ChordTest::SetUp() {
  NotationTest::SetUp();
  BuildScore(1, 1, 1, 1, 80);
}

int ChordTest::StaveTop() { return RdS(RowStave(score, 0), stv::kRect + 2); }
int ChordTest::StaveLeft() { return RdS(RowStave(score, 0), stv::kRect); }

int ChordTest::AddNote(int x, int step, int code, int stemFlags, int beamCounts, int dots) {
  const int h = RdS(RowStave(score, 0), stv::kRect + 6) - StaveTop();
  // Step 0 asks for a rest, placed at mid-height: on a stave 80 high, y is 40.
  const int y = step ? StepY(step, h, 4) : h / 2;
  const DWORD r =
      StaveAddNote(score, POINT{StaveLeft() + x, StaveTop() + y}, code, dots, stemFlags, step != 0, beamCounts, -1);
  return r == 0xffff || r == 0 ? -1 : static_cast<int>(r);
}

int ChordTest::AddChordNote(int x, int step) {
  const int h = RdS(RowStave(score, 0), stv::kRect + 6) - StaveTop();
  const DWORD r = StaveAddChordNote(score, POINT{StaveLeft() + x, StaveTop() + StepY(step, h, 4)}, 0);
  return r == 0xffff || r == 0 ? -1 : static_cast<int>(r);
}

std::vector<int> ChordTest::All(const char* tag) {
  std::vector<int> out;
  BYTE* st = RowStave(score, 0);
  // Each record's size byte leads to the next one; a zero size ends the walk, which would
  // otherwise never advance.
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
    if (std::memcmp(Rec(off), tag, 4) == 0) out.push_back(off);
  return out;
}

int ChordTest::MakeTuplet(const std::vector<int>& columns, int number, int of, bool below) {
  const WORD id = obj->m_nNextGroupId++;
  int start = -1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The entries are indexes into the current list of columns, not offsets, so they survive the
    // insertions made here.
    const int col = All("vrte")[columns[i]];
    const DWORD at = StaveAddBeamOrTuplet(score, 0, StemOf(col), i == 0 ? REC_TUPL : REC_TUPT, id,
                                          static_cast<int>(columns.size()), static_cast<int>(i), 0);
    if (at == 0xffff) return -1;
    if (i == 0) start = static_cast<int>(at);
  }
  Rec(start)[24] = static_cast<BYTE>(number);
  Rec(start)[25] = static_cast<BYTE>(of);
  // Sets just the top bit; the low seven hold the stacking level.
  if (below) Rec(start)[29] |= 0x80;
  // Taken on the first pass, so the columns must be given in ascending order to keep later
  // insertions behind it.
  return start;
}

int ChordTest::StemOf(int column) {
  BYTE* st = RowStave(score, 0);
  for (int off = column; off <= RdW(st, stv::kLastRecord) && Rec(off)[rec::kSize]; off += Rec(off)[rec::kSize])
    if (IsTag(Rec(off), "stem")) return off;
  return -1;
}

RECT ChordTest::Box(int offset) {
  RECT r;
  StaveRecord::GetBox(Rec(offset), &r);
  return r;
}

int ChordTest::MakeBeamGroup(const std::vector<int>& xs, int beamValue) {
  // The stems of the columns at those xs, found again after every insertion.
  auto stemAt = [&](int x) {
    // Matches within 30 units of the centre or anywhere inside the box; the first match wins, so
    // columns need clear spacing.
    for (int c : All("vrte"))
      if (std::abs(RdS(Rec(c), rec::kBox) + RdS(Rec(c), rec::kHalfWidth) - x) <= 30 ||
          (RdS(Rec(c), rec::kBox) <= x && x <= RdS(Rec(c), rec::kBox + 4)))
        return StemOf(c);
    return -1;
  };
  const WORD id = obj->m_nNextGroupId++;
  const int count = static_cast<int>(xs.size());
  // The first stem keeps the 'beam' that note entry made; the others' become continuations.
  for (int i = 0; i < count; ++i) {
    const int stem = stemAt(xs[i]);
    if (stem < 0) return -1;
    const int att = stem + Rec(stem)[rec::kSize];
    if (i > 0 && IsTag(Rec(att), "beam")) StaveRemoveBeamOrTuplet(score, 0, stem, att);
    if (i == 0) {
      SetBeamOrTupletFields(RowStave(score, 0), att, REC_BEAM, id, count, 0, beamValue);
    } else {
      // Removing the old beam may have moved the stem.
      const int s2 = stemAt(xs[i]);
      if (StaveAddBeamOrTuplet(score, 0, s2, REC_BEAT, id, count, i, beamValue) == 0xffff) return -1;
    }
  }
  return stemAt(xs[0]) + Rec(stemAt(xs[0]))[rec::kSize];
}

}  // namespace notation_test
