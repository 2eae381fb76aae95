// Chord column layout helpers shared by the layout, the beam geometry and the tuplet brackets.
#pragma once

#include <vector>

#include "platform/types.h"

// y on the line from (x0, y0) to (x1, y1) at x; y1 at x1, y0 when x0 equals x1 or at x0.
int InterpolateY(int x0, int y0, int x1, int y1, int x);
// The offsets of the notes of the stem group at stem in the stream, in stream order (none for a stem without
// notes or a record that is no stem).
std::vector<int> NotesOf(const BYTE* st, int stem);
// Percent of a length, half up.
inline int PercentOf(int p, int h) { return (p * h + 50) / 100; }

// Accidental placement of one column layout: 12 columns leftward from the heads x 112 steps (81 to 191 used), up
// to 24 accidentals; the others keep their simple positions.
class CAccidentalGrid {
 public:
  static constexpr int kColumns = 12, kSteps = 112, kFirstStep = 80, kItems = 24;
  CAccidentalGrid();
  // A note with its stem x and head box; the first sets the column width and the reference.
  void AddNote(BYTE* note, int stemX, int headLeft, int headWidth);
  // The distance of the item's accidental left of its stem x; 0 when no column is free.
  int PlaceItem(int i);
  // The items from the current low to the high one, alternately from each end, into their notes' byte 13.
  void PlaceRange();
  // The items from the next unplaced one in chunks of the group size (0: none placed).
  void PlaceAll(int groupSize);

 private:
  struct Item {
    BYTE* note;
    int stemX, headLeft, column;
  };
  bool m_bReference = false;
  int m_nReference = 0, m_nWidth = 0;
  int m_nCount = 0, m_nNext = 0, m_nLow = 0, m_nHigh = 0;
  Item m_items[kItems] = {};
  BYTE m_cells[kColumns][kSteps];
};
