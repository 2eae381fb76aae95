// The song's measures in time order, with their signatures and the repeat, volta and jump marks that the play
// order follows.
#pragma once

#include <vector>

#include "midi/engine/midi_object.h"

namespace midi {

enum MeasureMarks : BYTE {
  kMeasureRepeatStart = 0x01,
  kMeasureRepeatEnd = 0x02,
  kMeasureVolta = 0x04,
  kMeasureRepeatPrevious = 0x08,
  kMeasureFine = 0x10,
  kMeasureSegno = 0x20,
  kMeasureCoda = 0x40,
};
enum JumpTarget : WORD { kJumpNone = 0xFFFF, kTargetDC = 32766, kTargetFine = 32765, kTargetDS = 32764, kTargetToCoda = 32763 };

struct CMidiMeasure {
  LONG start = INT_MAX;
  LONG length = 96;  // 32 bits: a measure may be longer than 65,535 ticks
  WORD rate = 192;
  BYTE numerator = 3;
  BYTE signature = 0;  // bits 0-2 denominator power, bit 5 minor
  BYTE marks = 0;
  signed char key = 0;
  DWORD voltaPasses = 0;
  BYTE repeatCount = 0;
  BYTE passCounter = 0;
  BYTE jumpConditions = 0;
  WORD jumpPass = 0;
  WORD jumpTarget = kJumpNone;
  LONG End() const { return start + length; }
};

class CMidiMeasureMap {
 public:
  const CMidiMeasure& GetAt(int i) const;
  CMidiMeasure* At(int i) { return (i >= 0 && i < GetCount()) ? &m_records[static_cast<std::size_t>(i)] : nullptr; }
  int GetCount() const { return static_cast<int>(m_records.size()); }
  LONG GetStart(int i) const { return GetAt(i).start; }
  LONG GetEnd(int i) const { return GetAt(i).End(); }
  LONG GetLength(int i) const { return GetAt(i).length; }
  int GetNumerator(int i) const { return GetAt(i).numerator; }
  int FindByTime(LONG time, int first = 0) const;
  int FindFirstMarked(BYTE mask) const;
  int SetAt(const CMidiMeasure& m, int index);
  void Truncate(int count);
  int ExtendToCount(int count);
  int ExtendToTime(LONG time);
  void ResetPasses();
  void Shrink() { m_records.shrink_to_fit(); }

 private:
  void AppendPlainMeasure();
  std::vector<CMidiMeasure> m_records;
  static CMidiMeasure s_default;
};

class CMidDoc;
// Rebuilds the current document's map from the tempo, time and key signatures of track 0; 0 when nothing was done.
int BuildMeasureMap(CMidDoc& doc);
// Copies the repeat, volta and jump marks of track 0's bars into the map; 0 when there was nothing to copy.
int CopyRepeatMarks(CMidDoc& doc);

}  // namespace midi
