// A one-stave score built by the editing calls, with a recording engine behind the measure conversion.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "midi/convert/bar_attributes.h"
#include "midi/convert/measure_engine.h"
#include "midi/convert/measure_work.h"
#include "tests/score/score_fixture.h"

namespace measure_test {

struct NoteCall {
  int scorePos, voiceRow, instrument, pitch, time, length, tieBegin, tieEnd, accent, sforzando, velocity, legato,
      ottava;
};
struct EventCall {
  std::string kind;  // "volume", "pedal", "cresc", "short", "lyric", "tempo"
  int voiceRow, value, time, extra;
  std::string text;
};

// What the recording engine saw and answers.
struct Recorder {
  std::vector<NoteCall> notes;
  std::vector<EventCall> events;
  std::vector<std::string> calls;  // names in order
  std::vector<unsigned> durationWords;
  int durationAnswer = -1;  // what SetMeasureDuration answers
  std::map<int, int> barTimes;
  int jumpAnswer = 0;
  int graceFlags = 0;
  std::map<int, std::array<int, 4>> barSigns;  // clef, key, numerator, log2 denominator set on a bar
  std::vector<std::string> clefSigns;
  std::vector<std::array<int, 2>> signsAsked;  // (stave, other stave) of GetTrackSignsAtTime          // "bar clef key
                                               // num log hairpin cresc slur index ottava"
};
Recorder& Rec();

class MeasureTest : public score_test::ScoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Page y of a step (stave 64 high: eight units per step, 136 the top line).
  static LONG Y(int step) { return (136 - step) * 8; }
  // x of a stave-relative position.
  static LONG X(int x) { return 100 + x; }
  // A note or rest through note entry; the column offset.
  DWORD Note(int x, int step, int code, int dots = 0, int stemFlags = 0x08, BOOL note = TRUE, int beam = 0);
  DWORD Barline(int x);
  // Gives every barline record a handle (1, 2, ...) and a time of `length` MIDI ticks per measure.
  void NumberBars(int length = 384);
  // Offsets of the records with a tag, in stave order.
  std::vector<int> Find(const char* tag);
  BYTE* At(int offset) { return Stave() + stv::kRecords + offset; }
  // Scans, assigns and converts the measure at an offset; 1 when every step succeeded.
  int Convert(int offset);

  MeasureWork* work = nullptr;
  int staves = 1;  // staves of the system SetUp builds
};

}  // namespace measure_test
