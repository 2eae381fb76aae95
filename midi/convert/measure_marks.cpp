// The marks of a measure that shape its sound: dynamics, hairpins, short crescendos, pedal marks and the trill
// rate.
#include <algorithm>

#include "midi/convert/measure_engine.h"
#include "midi/convert/measure_internal.h"

using namespace measure;

namespace {

// Volumes of the 'dyns' variants 3 to 14.
constexpr BYTE kDynamicVolumes[12] = {45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125};

// The record at an offset when it lies inside the stream.
const BYTE* RecordIn(const BYTE* stave, int offset) {
  // A negative offset means that there is no such mark, so callers pass their mark offsets
  // unchecked. The last offset is where the last record begins, hence it is still valid.
  if (stave == nullptr || offset < 0 || offset > LastOffset(stave)) return nullptr;
  return Rec(stave, offset);
}

// The 'pedd' record that begins the pedal line with an id, or null.
const BYTE* FindPedalLine(const BYTE* stave, int id) {
  for (int off = 0; off <= LastOffset(stave);) {
    const BYTE* r = Rec(stave, off);
    // A record of size zero would keep the walk on the same spot for ever.
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "pedd") && Word(r + 16) == id) return r;
    off += r[rec::kSize];
  }
  return nullptr;
}

}  // namespace

int ScoreMidiDynamicVolume(int variant) {
  // Variants 1 and 2 are short crescendos and have no volume of their own. Variant 6, for example,
  // reads entry 3, which is 75.
  if (variant < 3 || variant > 14) return 0;
  return kDynamicVolumes[variant - 3];
}

// Puts the volume once for each of the four voice rows, each with its own instrument from the
// templates. A refused row makes the result 0 but does not stop the others.
int ScoreMidiPutDynamic(ScoreRoot* score, const BYTE* stave, int scorePart, int st, int offset, int startBar,
                        int endBar, long time, const BYTE templates[4]) {
  const BYTE* r = RecordIn(stave, offset);
  if (r == nullptr || !IsTag(r, "dyns")) return 0;
  const int volume = ScoreMidiDynamicVolume(r[16]);
  if (volume == 0) return 0;
  const MeasureEngine& me = MeasureMidiEngine();
  int ok = 1;
  for (int v = 0; v < 4; ++v)
    if (!me.PutVolumeToMeasure(Key(), score, scorePart, st, offset, startBar, endBar, v, templates[v], volume,
                               MidiTicksOf(time)))
      ok = 0;
  return ok;
}

int ScoreMidiPutPedal(ScoreRoot* score, const BYTE* stave, int scorePart, int st, int offset, int startBar, int endBar,
                      long time, const BYTE templates[4]) {
  const BYTE* r = RecordIn(stave, offset);
  if (r == nullptr) return 0;
  // Each event as (down, notation time).
  int events[2][2];
  // A 'pedl' record with a code other than 0 or 1 leaves the count at zero: nothing is put, and
  // the result is still 1.
  int count = 0;
  if (IsTag(r, "pedl")) {
    if (r[16] == 1 || r[16] == 0) {
      events[0][0] = r[16];
      events[0][1] = static_cast<int>(time);
      count = 1;
    }
  } else if (IsTag(r, "pedd")) {
    events[0][0] = 1;
    events[0][1] = static_cast<int>(time);
    count = 1;
  } else if (IsTag(r, "ped^")) {
    // A 'ped^' record keeps its id at byte 10, while the 'pedd' record it belongs to keeps the
    // same id at byte 16.
    const int id = Word(r + 10), index = Word(r + 12);
    const BYTE* start = FindPedalLine(stave, id);
    // The word at byte 18 of the 'pedd' record bounds the index. With 3 there, index 2 is the
    // final release and index 1 a change; a line whose beginning isn't found is treated as a
    // change too.
    if (start != nullptr && IsTag(start, "pedd") && index >= Word(start + 18) - 1) {
      events[0][0] = 0;
      events[0][1] = static_cast<int>(time);
      count = 1;
    } else {
      // A change inside the line: up one notation tick before the press.
      const long up = time > 0 ? time - 1 : time;
      // At time 10 the pedal goes up at 9 and down at 10. At time 0 there is no earlier tick, so
      // it goes up at 0 and down at 1.
      const long down = time > 0 ? time : time + 1;
      events[0][0] = 0;
      events[0][1] = static_cast<int>(up);
      events[1][0] = 1;
      events[1][1] = static_cast<int>(down);
      count = 2;
    }
  } else {
    return 0;
  }
  const MeasureEngine& me = MeasureMidiEngine();
  int ok = 1;
  // Events are the outer loop, so all four rows get the release before any gets the new press.
  for (int e = 0; e < count; ++e)
    for (int v = 0; v < 4; ++v)
      if (!me.PutPedalToMeasure(Key(), score, scorePart, st, offset, startBar, endBar, v, templates[v], events[e][0],
                                MidiTicksOf(events[e][1])))
        ok = 0;
  return ok;
}

int ScoreMidiPutHairpin(ScoreRoot* score, const BYTE* stave, int scorePart, int st, int offset, int startBar,
                        int endBar, long time) {
  const BYTE* r = RecordIn(stave, offset);
  if (r == nullptr) return 0;
  // The start records and 'dyn-' hold the id at byte 16; 'cre^' holds it at byte 10. The style
  // follows at a different distance in each kind.
  int start, id, style;
  if (IsTag(r, "dyna") || IsTag(r, "dyn-")) {
    start = IsTag(r, "dyna");
    id = Word(r + 16);
    style = r[18];
  } else if (IsTag(r, "cres")) {
    start = 1;
    id = Word(r + 16);
    style = Word(r + 20);
  } else if (IsTag(r, "cre^")) {
    start = 0;
    id = Word(r + 10);
    style = Word(r + 14);
  } else {
    return 0;
  }
  int level = 0;
  // Style bit 0 is a crescendo from 50 to 105 and bit 1 a diminuendo from 105 to 50, each end
  // passing its own level. With neither bit set the level is 0.
  if (style & 1)
    level = start ? 50 : 105;
  else if (style & 2)
    level = start ? 105 : 50;
  return MeasureMidiEngine().PutCrescendoToMeasure(Key(), score, scorePart, st, offset, startBar, endBar, start, id,
                                                   level, MidiTicksOf(time));
}

int ScoreMidiPutShortCrescendo(ScoreRoot* score, const BYTE* stave, int scorePart, int st, int offset, int startBar,
                               int endBar, long endTime, long startTime) {
  const BYTE* r = RecordIn(stave, offset);
  if (r == nullptr || !IsTag(r, "dyns") || (r[16] != 1 && r[16] != 2)) return 0;
  // Variant 1 rises from 50 to 105, variant 2 falls from 105 to 50.
  const int from = r[16] == 1 ? 50 : 105, to = r[16] == 1 ? 105 : 50;
  return MeasureMidiEngine().PutShortCrescToMeasure(Key(), score, scorePart, st, offset, startBar, endBar, from, to,
                                                    MidiTicksOf(endTime), MidiTicksOf(startTime));
}

int ScoreMidiTrillRate(int length) {
  if (length <= 1) return 1;
  int bits = 0;
  // Counts the binary digits of the length. Lengths 2 to 15 give 2 notes, 16 to 127 give 4, 128 to
  // 255 give 8 and 256 to 511 give 12; other lengths give 1. A length of 96 has 7 digits, so d is
  // 2 and the rate 4.
  for (int v = length; v != 0; v >>= 1) ++bits;
  const int d = 9 - bits;
  if (d == 0) return 12;
  if (d == 1) return 8;
  if (d >= 2 && d <= 4) return 4;
  if (d >= 5 && d <= 7) return 2;
  return 1;
}
