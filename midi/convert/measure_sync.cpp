// One measure's conversion as the driver runs it: the scan, the retries after regrouping, the grace columns taken
// over from the next measure, the re-layout of marked beams, the neighbours re-converted across the barlines, and
// the tempo changes of the tempo controller.
#include <algorithm>
#include <cstdlib>

#include "midi/convert/convert_engine.h"
#include "midi/convert/measure_seam.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_entry.h"
#include "notation/notation_services.h"
#include "score/score.h"

namespace {

MeasureSteps g_steps{};

// The table in use, for the walks below.
const MeasureSteps& Steps() { return g_steps; }

constexpr int kBarHandleByte = 16;
constexpr int kMeasureNumberByte = 20;
constexpr int kMeasureLengthByte = 26;
constexpr int kMinMeasureLength = 384;
constexpr int kTempoPositionSpan = 10;
constexpr BYTE kRelayoutBit = 0x10;
constexpr BYTE kRecognizedPartBit = 0x08;
constexpr BYTE kVoiceLimitMask = 0x7F;
constexpr int kDefaultVoiceLimit = 4;

// The cursor row a nested conversion of a neighbour uses.
int OtherRow(int row) { return row < 3 ? row + 1 : row - 1; }

// The voice limit of the row's score part: a part made by recognition may hold fewer voices.
int VoiceLimit(ScoreRoot* score, int row) {
  const BYTE* sp = RowScorePart(score, row);
  if (sp == nullptr) return kDefaultVoiceLimit;
  const int limit = sp[spb::kVoiceLimit] & kVoiceLimitMask;
  return (sp[spb::kFlags] & kRecognizedPartBit) && limit >= 1 && limit <= 4 ? limit : kDefaultVoiceLimit;
}

// MIDI undo off for a scope, then back to what it was.
class UndoOff {
 public:
  UndoOff(ScoreWorkspace* key, ScoreRoot* score)
      : m_key(key), m_score(score), m_was(ConvertMidiEngine().UndoEnable(key, score, 0)) {}
  ~UndoOff() { ConvertMidiEngine().UndoEnable(m_key, m_score, m_was); }
  UndoOff(const UndoOff&) = delete;
  UndoOff& operator=(const UndoOff&) = delete;

 private:
  ScoreWorkspace* m_key;
  ScoreRoot* m_score;
  int m_was;
};

// Puts the row on the place a bar names in the score; the record's offset, or -1.
int LocateBar(ScoreRoot* score, int row, int scorePart, int stave, int bar) {
  if (bar == 0) return -1;
  unsigned char b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  short pos = -1;
  if (!ConvertMidiEngine().GetBarPosInScore(GetCurrentScore(), score, scorePart, stave, bar, &b0, &b1, &b2, &b3, &pos))
    return -1;
  if (pos < 0 || !SeekScoreRecord(score, row, b0, b1, b2, b3, pos, FALSE)) return -1;
  return pos;
}

// A row's place, to put it back after a nested conversion used it.
struct SavedRow {
  CursorPos pos{};
  DWORD level = 0;
};
SavedRow SaveRow(ScoreRoot* score, int row) {
  SavedRow saved;
  saved.level = GetCursorLevel(score, row);
  SaveCursorPosition(score, row, &saved.pos);
  return saved;
}
// Re-selects the remembered place of the row and puts its stave positions back; a row that stood on no score
// part is released again.
void BackTo(ScoreRoot* score, int row, const SavedRow& saved) {
  if (saved.level < static_cast<DWORD>(LEVEL_SCOREPART)) {
    StartCursor(score, row);
    return;
  }
  RestoreCursorPosition(score, row, &saved.pos);
}

// The other row's position while it carries a neighbour measure.
struct NeighbourRow {
  int row = -1;
  SavedRow saved;
  MeasureWork* work = nullptr;
  bool owned = false;
};

int LoadNextGraces(ScoreRoot* score, int neighbourRow, MeasureWork* work, MeasureWork* neighbour) {
  if (!Steps().GracesBeforeBeat() || !Steps().EndBarHasGraces(work)) return 0;
  const int sp = Steps().ScorePart(work), stave = Steps().StaveNumber(work);
  const int next =
      ConvertMidiEngine().GetNextBarWithBegGraces(GetCurrentScore(), score, sp, stave, Steps().EndBar(work));
  int offset = LocateBar(score, neighbourRow, sp, stave, next);
  if (offset < 0) return 0;
  if (!Steps().Scan(score, neighbourRow, &offset, neighbour, nullptr)) return 0;
  if (!Steps().AssignVoicesAndTimes(score, neighbourRow, neighbour, nullptr, VoiceLimit(score, neighbourRow))) return 0;
  if (Steps().StartTime(work) > 0 || Steps().ColumnCount(work) > 0) {
    if (!Steps().TimeGracesBeforeBeat(score, neighbourRow, neighbour)) return 0;
  } else if (!Steps().ConvertContents(score, neighbourRow, neighbour, nullptr)) {
    return 0;
  }
  return Steps().TakeOverLeadingGraces(work, neighbour);
}

}  // namespace

const MeasureSteps& ScoreMidiMeasureSteps() { return g_steps; }

void SetMeasureSteps(const MeasureSteps* table) { g_steps = table ? *table : MeasureSteps{}; }

bool MeasureStepsComplete(const MeasureSteps& t) {
  return t.NewWork && t.FreeWork && t.Scan && t.AssignVoicesAndTimes && t.ConvertContents && t.TimeGracesBeforeBeat &&
         t.TakeOverLeadingGraces && t.Row && t.ScorePart && t.StaveNumber && t.StartOffset && t.EndOffset &&
         t.StartBar && t.EndBar && t.StartTime && t.ColumnCount && t.GracesTakenOver && t.HasOwnLength &&
         t.EndBarHasGraces && t.StartBarHasGraces && t.LeadingGracesBeforeBarline && t.StartBarNoteCrossing &&
         t.StaveChanged && t.LastNoteTiedAtBarline && t.GracesBeforeBeat && t.BeamRelayoutOn;
}

int ScoreMidiLoadNextGraces(ScoreRoot* score, int neighbourRow, MeasureWork* work, MeasureWork* neighbour) {
  if (score == nullptr || work == nullptr || neighbour == nullptr || !MeasureStepsComplete(Steps())) return 0;
  return LoadNextGraces(score, neighbourRow, work, neighbour);
}

int ScoreMidiMarkStemForRelayout(BYTE* record) {
  int& count = ScoreMidiConvSwitches().relayoutMarks;
  if (record == nullptr || !Steps().BeamRelayoutOn || !Steps().BeamRelayoutOn() || !IsTag(record, "stem")) return count;
  if (!(record[rec::kFlags] & kRelayoutBit)) {
    record[rec::kFlags] |= kRelayoutBit;
    ++count;
  }
  return count;
}

int ScoreMidiRelayoutMarkedStems(ScoreRoot* score, int row) {
  if (score == nullptr) return 0;
  int& count = ScoreMidiConvSwitches().relayoutMarks;
  // The beam layout works on row 0.
  SavedRow saved;
  if (row != 0) {
    saved = SaveRow(score, 0);
    if (CopyCursorRow(score, row, 0) == 0xffff) return 0;
  }
  for (int off = -1; count > 0;) {
    BYTE* st = RowStave(score, 0);
    if (st == nullptr) break;
    BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr) break;
    if (IsTag(r, "stem") && (r[rec::kFlags] & kRelayoutBit)) {
      r[rec::kFlags] &= static_cast<BYTE>(~kRelayoutBit);
      --count;
      ScoreLayoutBeam(score, off, 0);
    }
  }
  if (row != 0) BackTo(score, 0, saved);
  return 1;
}

int ScoreMidiPutControllerTempo(ScoreRoot* score, MeasureWork* work) {
  if (score == nullptr || work == nullptr || !MeasureStepsComplete(Steps()) || !GrCt_HasTempoBuffer(score)) return 0;
  const int row = Steps().Row(work);
  BYTE* st = RowStave(score, row);
  if (st == nullptr) return 0;
  const int last = RdW(st, stv::kLastRecord);
  const int startOff = Steps().StartOffset(work), endOff = Steps().EndOffset(work);
  if (startOff < 0 || startOff > last || endOff < 0 || endOff > last) return 0;
  const BYTE* startRec = st + stv::kRecords + startOff;
  const BYTE* endRec = st + stv::kRecords + endOff;
  auto number = [](const BYTE* r) {
    return IsTag(r, "barl") ? std::abs(static_cast<int>(RdS(r, kMeasureNumberByte))) : -1;
  };
  // An empty lead-in from the line's start to a repeat barline right after the clef has no tempo of its own.
  if (IsTag(startRec, "sbeg") && IsTag(endRec, "barl")) {
    const CShortRect* rect = GetStaveRect(score, row);
    const int height = rect ? rect->bottom - rect->top : 0;
    if (RdS(endRec, rec::kBox) < height / 4) return 0;
  }
  int from = number(startRec), to = number(endRec);
  if (from == -1) {
    if (to <= 0) return 0;
    from = to - 1;
  } else if (to == -1) {
    to = from + 1;
  }
  const int part = Steps().StaveNumber(work);
  const int sp = Steps().ScorePart(work);
  const int length = std::max<int>(IsTag(startRec, "barl") ? static_cast<int>(RdD(startRec, kMeasureLengthByte)) : 0,
                                   kMinMeasureLength);
  GrCt_RebuildTempoRange(score, st, part, row, from, to, 0);
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  // The first answer in measure 1 is the tempo in force at the start of the piece: it goes to time 0 of the song,
  // outside any bar. In other measures the walk starts at the measure's own points.
  int index = -1, position = 0, value = 0, first = from == 1 ? 1 : 0;
  while (GrCt_NextTempoChange(score, part, from, to, &index, &position, &value, &first)) {
    if (first) {
      first = 0;
      e.PutTempoToMeasure(key, score, sp, part, 0, 0, 0, value, 0);
      continue;
    }
    if (position >= 0 && position < kTempoPositionSpan * length)
      e.PutTempoToMeasure(key, score, sp, part, 0, Steps().StartBar(work), Steps().EndBar(work), value, position);
  }
  return 1;
}

int ScoreMidiSyncMeasure(ScoreRoot* score, int row, int offset, MeasureWork* neighbour, MeasureWork* caller) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  if (ScoreMidiCheckUpToDate(score, row)) return 1;
  // Without a measure conversion no measure can be converted.
  if (!MeasureStepsComplete(Steps())) return 0;
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  ScoreMidiSwitches& sw = ScoreMidiConvSwitches();

  const BOOL viewsWere = sw.viewsUpdate;
  sw.viewsUpdate = FALSE;
  int result = 1;
  MeasureWork* work = nullptr;
  SavedRow saved;
  {
    UndoOff undo(key, score);
    work = Steps().NewWork(row);
    if (work == nullptr) {
      sw.viewsUpdate = viewsWere;
      return 0;
    }
    saved = SaveRow(score, row);
    const int voiceLimit = VoiceLimit(score, row);
    if (sw.trackSetup) ScoreMidiSetupStaveVoices(score, row, 1);
    sw.relayoutMarks = 0;

    int at = offset;
    NeighbourRow other;
    other.work = neighbour;
    if (neighbour) other.row = Steps().Row(neighbour);
    if (!Steps().Scan(score, row, &at, work, other.work)) {
      result = 0;
    } else {
      int retries = kMeasureRetries;
      bool repeated = false;
      for (;;) {
        const bool wantGraces = Steps().GracesBeforeBeat() && Steps().ColumnCount(work) > 0 &&
                                ((other.work == nullptr && Steps().EndBarHasGraces(work)) || (other.work && repeated));
        if (wantGraces) {
          if (other.work == nullptr) {
            other.row = OtherRow(row);
            other.saved = SaveRow(score, other.row);
            other.work = Steps().NewWork(other.row);
            other.owned = other.work != nullptr;
          }
          if (other.work) LoadNextGraces(score, other.row, work, other.work);
        }
        if (!Steps().AssignVoicesAndTimes(score, row, work, other.work, voiceLimit) ||
            !Steps().ConvertContents(score, row, work, other.work)) {
          result = 0;
          break;
        }
        if (!Steps().StaveChanged(work) || retries == 0) break;
        --retries;
        repeated = true;
        // The conversion regrouped beams or tuplets: the measure is read again from its start barline.
        int again = at;
        if (!Steps().Scan(score, row, &again, work, other.work)) {
          result = 0;
          break;
        }
      }
    }
    if (work && Steps().BeamRelayoutOn() && sw.relayoutMarks > 0) {
      ScoreMidiRelayoutMarkedStems(score, row);
      if (sw.relayoutMarks > 0 && other.row >= 0) ScoreMidiRelayoutMarkedStems(score, other.row);
    }
    if (other.owned) {
      BackTo(score, other.row, other.saved);
      Steps().FreeWork(other.work);
    }
  }

  // Notes and grace notes that cross the barlines: the neighbour measures are converted again.
  if (result && work && neighbour == nullptr && caller == nullptr) {
    const int sp = Steps().ScorePart(work), stave = Steps().StaveNumber(work);
    if (Steps().LastNoteTiedAtBarline(work)) {
      const int next = e.GetNextBarBeginningNotEmpty(key, score, sp, stave, Steps().EndBar(work));
      const int pos = LocateBar(score, row, sp, stave, next);
      if (pos >= 0) result = ScoreMidiSyncMeasure(score, row, pos, nullptr, work);
      BackTo(score, row, saved);
    } else {
      const bool graces = Steps().GracesBeforeBeat() && Steps().StartTime(work) > 0 &&
                          (Steps().LeadingGracesBeforeBarline(work) || Steps().StartBarHasGraces(work) ||
                           (Steps().GracesTakenOver(work) > 0 && !Steps().HasOwnLength(work)));
      const bool crossing = Steps().StartBarNoteCrossing(work) && !Steps().HasOwnLength(work);
      if (graces || crossing) {
        const int startBar = Steps().StartBar(work);
        const int prev = e.GetPrevBarEndingNotEmpty(key, score, sp, stave, startBar);
        const int otherRow = OtherRow(row);
        const SavedRow otherSaved = SaveRow(score, otherRow);
        int flag = 0;
        if (graces) {
          flag = e.HasBarGraces(key, score, sp, stave, startBar, 0);
          e.SetBarGraces(key, score, sp, stave, startBar, 1, 0);
          // The measure before takes the graces over only when its end bar says that the following measure begins
          // with some (the flag its scan reads); without it a measure's leading graces were never played. The
          // take-over sets this flag itself, so it is not taken back.
          e.SetBarGraces(key, score, sp, stave, startBar, 1, 1);
        }
        const int pos = LocateBar(score, otherRow, sp, stave, prev);
        if (pos > 0) result = ScoreMidiSyncMeasure(score, otherRow, -pos, nullptr, work);
        if (graces) e.SetBarGraces(key, score, sp, stave, startBar, flag, 0);
        BackTo(score, otherRow, otherSaved);
      }
    }
  }

  BackTo(score, row, saved);
  if (sw.trackSetup) ScoreMidiSetupStaveVoices(score, row, 0);
  if (work) ScoreMidiPutControllerTempo(score, work);
  sw.viewsUpdate = viewsWere;
  if (viewsWere) e.UpdateViews(key, score);
  Steps().FreeWork(work);
  return result;
}
