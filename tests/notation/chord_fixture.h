// Chord columns entered with the score model's note entry on a notation test score.
#pragma once

#include <vector>

#include "tests/notation/notation_fixture.h"

namespace notation_test {

class ChordTest : public NotationTest {
 protected:
  // A one-stave score, stave height 80 (space 20, line width 3), row 0 on the stave.
  void SetUp() override;
  // Adds a note (or a rest when step is 0) at stave x on the step; returns the column offset or -1.
  int AddNote(int x, int step, int code, int stemFlags, int beamCounts = 0, int dots = 0);
  // Adds a head on the step to the column at stave x.
  int AddChordNote(int x, int step);
  // Offsets of the records with the tag, in stream order.
  std::vector<int> All(const char* tag);
  // Joins the stems at the stave xs into a beam group whose 'beam' carries the level count beamValue - 3.
  int MakeBeamGroup(const std::vector<int>& xs, int beamValue);
  // A tuplet over the stems of the columns (indexes among the 'vrte' records), with the numbers; its 'tupl'.
  int MakeTuplet(const std::vector<int>& columns, int number, int of, bool below = false);
  // The stem of the column at the offset (its first stem group).
  int StemOf(int column);
  RECT Box(int offset);
  int StaveTop();
  int StaveLeft();
};

}  // namespace notation_test
