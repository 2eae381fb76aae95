// Musical time of the exported staves: exact fractions of a whole note, and one clock per part that derives the
// start times of the time-slices from the graphic records (note values, dots, tuplet ratios, time signatures,
// measure numbers and alternative endings).
#pragma once

#include <cstdint>

#include "platform/types.h"

// numerator / denominator of a whole note. Times are not reduced unless an operation says so, so that the slice
// times of a measure stay over the least common multiple of the denominators met. Values are held in 64 bits
// with a signed numerator, so that a measure start can move back and no product wraps.
class CNiffRational {
 public:
  CNiffRational() = default;
  CNiffRational(int64_t num, int64_t den) : m_nNum(num), m_nDen(den > 0 ? den : 1) {}

  int64_t Num() const { return m_nNum; }
  int64_t Den() const { return m_nDen; }

  static int64_t Gcd(int64_t a, int64_t b);
  static int64_t Lcm(int64_t a, int64_t b);

  bool Equal(const CNiffRational& b) const;
  bool Greater(const CNiffRational& b) const;
  bool Less(const CNiffRational& b) const { return b.Greater(*this); }
  // Over the common denominator, not reduced.
  CNiffRational Add(const CNiffRational& b) const;
  CNiffRational& AddAssign(const CNiffRational& b) { return *this = Add(b); }
  CNiffRational Multiply(const CNiffRational& b) const;
  CNiffRational& MultiplyAssign(const CNiffRational& b) { return *this = Multiply(b); }
  // n x this.
  CNiffRational Scale(int64_t n) const { return CNiffRational(n * m_nNum, m_nDen); }
  // Divides by the greatest common divisor; false when it is 1.
  bool Reduce();
  void Invert();
  // The value as the two 16-bit fields of a RATIONAL: unchanged when both fit, else reduced, and when that is
  // not enough scaled down so that both fit.
  void ToShorts(int* num, int* den) const;

 private:
  int64_t m_nNum = 0;
  int64_t m_nDen = 1;
};

// The note value of a duration code without dots: 1 / 2^(code - 2) of a whole note. Code 1 (a breve) is 2/1;
// code 0, which no record should hold, counts as a quarter.
CNiffRational NiffNoteValue(int code);

class CNiffTimeClock {
 public:
  CNiffTimeClock() { Reset(); }
  void Reset();

  // From a "tmsg" record: numerator byte 18, denominator byte 19. A denominator of 0 gives 4/4.
  void SetMeasureLength(const BYTE* tmsg);
  // A stem or rest outside a grace group, before its chunks.
  void OnEvent(const BYTE* stem);
  void ApplyTupletRatio(int a, int b);
  // Before each event time-slice: m = the measure a barline starts, 0 for a chord or grace column.
  void NewSlice(int m);
  // At a barline, before its measure-start slice.
  void MeasureStart(const BYTE* barl);

  CNiffRational m_measureLength;
  CNiffRational m_eventDuration;
  CNiffRational m_lastDuration;
  // The shortest last duration since the last slice; "unset" is larger than any duration.
  CNiffRational m_shortest;
  bool m_bShortestUnset = false;
  CNiffRational m_position;
  CNiffRational m_measureStart;
  int m_nMeasureNumber = 1;
  CNiffRational m_endingStart;
  CNiffRational m_latestEnding;
  bool m_bFirstEvent = true;

 private:
  void TakeShortest();
};

// The duration of a "stem" record under the clock's measure length, reduced.
CNiffRational NoteDuration(const BYTE* stem, const CNiffTimeClock& clock);
