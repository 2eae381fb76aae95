// The tempo controller of a score object: the score's tempo curve as a sorted list of tempo points keyed by measure
// and position inside the measure. It builds points from the notation (tempo words, metronome marks, rit., accel.
// and decel. spans), keeps the user's stored points in the packed block the score root owns (and the native file
// stores), tells the conversion which tempo changes fall into a measure for a part, and keeps stored points on
// their measures when the measures are renumbered.
#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "midi/convert/controller_buffer.h"
#include "score/score_object.h"

// A tempo point. In the packed block (and in the native file) it takes 10 little-endian bytes.
struct TempoPoint {
  SHORT nMeasure = 0;  // as the barlines carry it
  DWORD dX = 0;        // MIDI ticks from the barline that opens the measure
  SHORT nValue = 0;    // quarter notes per minute
  BYTE bFlags = 0;     // bits 0-1 kind, bits 3-6 part modulo 16, bit 7 a flag (clear on generated points)
};

namespace tempo_point {
constexpr std::size_t kMeasure = 0;
constexpr std::size_t kX = 2;
constexpr std::size_t kValue = 6;
constexpr std::size_t kFlags = 8;
constexpr std::size_t kReserved = 9;  // no meaning; ignored when read, 0 when written
constexpr std::size_t kSize = 10;

// Kinds (bits 0-1 of the flags).
constexpr int kStored = 0;
constexpr int kRampStep = 1;
constexpr int kMark = 2;  // a mark or the end of a ramp

inline int Kind(const TempoPoint& p) { return p.bFlags & 3; }
inline int Part(const TempoPoint& p) { return (p.bFlags >> 3) & 15; }
inline BYTE GeneratedFlags(int part, int kind) { return static_cast<BYTE>((part & 15) << 3 | kind); }

TempoPoint Read(const BYTE* bytes);
void Write(BYTE* bytes, const TempoPoint& p);
}  // namespace tempo_point
static_assert(tempo_point::kFlags + 2 == tempo_point::kSize);

// Record fields of the stave stream the controller reads (offsets inside the record).
namespace tempo_rec {
constexpr std::size_t kBarId = 16;       // 'barl': u16, the MIDI bar handle
constexpr std::size_t kBarNumber = 20;   // 'barl': int16 measure number, by absolute value
constexpr std::size_t kBarLength = 26;   // 'barl': int32 measure length in MIDI ticks
constexpr std::size_t kColumnTime = 18;  // 'vrte': int32 time inside the measure
constexpr std::size_t kWordKind = 16;    // 'temp': subtype byte
constexpr std::size_t kSpanId = 16;      // 'ritt', 'acct': u16 span identifier
constexpr std::size_t kSpanStyle = 20;   // 'ritt', 'acct': u16, 4 accel., 8 decel.
constexpr std::size_t kEndStartId = 10;  // 'rit^', 'acc^': u16 identifier of their start
}  // namespace tempo_rec

class CGrCtTempoBuffer : public CGrCtBuffer {
 public:
  explicit CGrCtTempoBuffer(CKVXScore* score);
  ~CGrCtTempoBuffer() override;

  int PrepareCurve() override;
  int ResizeBlock(int bytes) override;

  // Binds the controller to a score object and takes the score root's stored points; with build set, also the
  // points of every stave's notation.
  void AttachScore(CKVXScore* score, BOOL build);
  // Shows the controller's fields and points in a message box.
  void Dump();

  // Inserts in position order; a point at the position of another replaces it (-1). Returns the new index.
  int InsertPoint(const TempoPoint& p, BOOL adjust);
  // The value of the last point at or before the position; the default tempo when none.
  int ValueAt(int measure, DWORD position) const;
  void LoadPoints(BOOL build);
  void BuildFromStaff(BYTE* stave, int row, BOOL generate, int fromMeasure, int toMeasure);
  // Returns the target tempo.
  int AddRamp(int part, int startMeasure, DWORD startPosition, const BYTE* startRecord, int endMeasure,
              DWORD endPosition, const BYTE* endRecord);
  // Removes the points of the measures [from, to) that pass the filters; the index of the first point at or
  // after the from measure (-1 when none).
  int DeleteRange(int fromMeasure, int toMeasure, BOOL onlyGenerated, int part, int flag);
  static void ScanStaveRange(const BYTE* stave, int* first, int* last, int* hasSpan);
  void RebuildRange(BYTE* stave, int part, int row, int fromMeasure, int toMeasure, int flag);
  void RebuildMeasureIndex();
  BOOL NextChange(int part, int fromMeasure, int toMeasure, int* index, int* position, int* value, int* firstCall);
  void PackPoints();
  void RemapMeasures(int scorePart, BOOL before);
  void MovePointsOfMeasure(int oldNumber, int newNumber);

  // A running position of the stave walk: the last (or next) positional record.
  struct StavePosition {
    int nMeasure = 0;
    DWORD dX = 0;
    DWORD dwOffset = 0;  // sum of the lengths of the measures passed
    int x = 0;
    DWORD dwLength = 0;  // length of the current measure
  };
  // The position of a mark at x between two positional records.
  static void InterpolatePosition(const StavePosition& last, const StavePosition& next, int xMark, int* measure,
                                  DWORD* position);

  CKVXScore* m_pScore = nullptr;
  ScoreRoot* m_pScoreRoot = nullptr;
  DWORD m_dwScorePos = 0;
  int m_nRow = 0;
  std::vector<TempoPoint> m_aPoints;
  std::map<int, int> m_mapMeasureFirst;
  std::map<WORD, DWORD> m_mapBarlineNumbers;
  std::map<int, DWORD> m_mapMeasureLength;
  BYTE* m_lpStave = nullptr;
  int m_nFirstBarLn = -1, m_nLastBarLn = -1;
  int m_nCurveFirst = -1, m_nCurveLast = -1;
  DWORD m_dwTolerance = 0;
  int m_bEnabled = 1;

 private:
  bool SamePosition(int m1, DWORD x1, int m2, DWORD x2) const;
  bool AtOrBefore(int m1, DWORD x1, int m2, DWORD x2) const;
  void ResetGraphicalRange();
  void Detach();
  DWORD MeasureLength(int measure) const;
  // Barline identifiers seen more than once in the walk before a renumbering: they cannot say which measure
  // they belong to.
  std::map<WORD, int> m_mapRepeatedBarlines;
  // During a remap: the points of lowered measures, taken out when every measure has moved.
  std::vector<bool> m_removing;
};

// The tempo of a tempo word record: 30 x its subtype, within 20 and 300.
int GrCt_TempoWordValue(const BYTE* record);
