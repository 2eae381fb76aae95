#include "midi/convert/score_midi.h"

#include <cstdlib>
#include <vector>

#include "midi/convert/bar_attributes.h"
#include "midi/convert/convert_engine.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/score_table.h"
#include "notation/score_operations.h"
#include "score/score.h"
#include "score/shell_calls.h"

BOOL g_bMidiConvSuspended = FALSE;

ScoreMidiSwitches& ScoreMidiConvSwitches() {
  static ScoreMidiSwitches switches;
  return switches;
}

int ScoreMidiEnableProcessing(int on) {
  const int wasOn = g_bMidiConvSuspended ? 0 : 1;
  g_bMidiConvSuspended = on ? FALSE : TRUE;
  VLMMIDI_EnableMidiProcessing(on);
  return wasOn;
}

namespace {

constexpr int kBarHandleByte = 16;
constexpr int kOwnTrackStave = -1;

// A rebuild is running: it converts everything itself, so the entry points it calls do not ask for another.
int g_nRebuilding = 0;
// The rebuild opened the progress dialog; each stave conversion steps it.
bool g_bProgressOpen = false;

bool IsBarRecord(const BYTE* r) { return IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send"); }

// MIDI undo recording off for a scope, then back to the state it had.
class MidiUndoOff {
 public:
  MidiUndoOff(ScoreWorkspace* key, ScoreRoot* score)
      : m_key(key), m_score(score), m_was(ConvertMidiEngine().UndoEnable(key, score, 0)) {}
  ~MidiUndoOff() { ConvertMidiEngine().UndoEnable(m_key, m_score, m_was); }
  MidiUndoOff(const MidiUndoOff&) = delete;
  MidiUndoOff& operator=(const MidiUndoOff&) = delete;

 private:
  ScoreWorkspace* m_key;
  ScoreRoot* m_score;
  int m_was;
};

// The views-update switch off for the nested calls of an entry point; at its end the switch is restored and, when
// it was on, the MIDI views are updated once.
class NestedViewsOff {
 public:
  NestedViewsOff(ScoreWorkspace* key, ScoreRoot* score)
      : m_key(key), m_score(score), m_was(ScoreMidiConvSwitches().viewsUpdate) {
    ScoreMidiConvSwitches().viewsUpdate = FALSE;
  }
  ~NestedViewsOff() {
    ScoreMidiConvSwitches().viewsUpdate = m_was;
    if (m_was) ConvertMidiEngine().UpdateViews(m_key, m_score);
  }
  NestedViewsOff(const NestedViewsOff&) = delete;
  NestedViewsOff& operator=(const NestedViewsOff&) = delete;

 private:
  ScoreWorkspace* m_key;
  ScoreRoot* m_score;
  BOOL m_was;
};

// The entry points' common beginning: 0 while suspended, 1 when the refresh has converted everything, -1 to go on.
int BeginEntry(ScoreRoot* score, int row) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  if (ScoreMidiCheckUpToDate(score, row)) return 1;
  return -1;
}

// Puts the row on the given levels from the top; false when one cannot be reached.
bool PositionRow(ScoreRoot* score, int row, int scorePart, int page = -1, int system = -1, int stave = -1) {
  StartCursor(score, row);
  const int want[4] = {scorePart, page, system, stave};
  DWORD (*const select[4])(ScoreRoot*, int, int) = {SelectScorePart, SelectPage, SelectSystem, SelectStave};
  DWORD (*const index[4])(ScoreRoot*, int) = {GetScorePartIndex, GetPageIndex, GetSystemIndex, GetStaveIndex};
  for (int i = 0; i < 4 && want[i] >= 0; ++i) {
    if (!select[i](score, row, want[i])) return false;
    if (static_cast<int>(index[i](score, row)) != want[i]) return false;
  }
  return true;
}

// The four indexes of a row, to put it back after a walk.
struct RowIndexes {
  int scorePart = -1, page = -1, system = -1, stave = -1;
};
RowIndexes RememberRow(ScoreRoot* score, int row) {
  auto idx = [](DWORD v) { return v == 0xffff ? -1 : static_cast<int>(v); };
  return {idx(GetScorePartIndex(score, row)), idx(GetPageIndex(score, row)), idx(GetSystemIndex(score, row)),
          idx(GetStaveIndex(score, row))};
}
void PutRowBack(ScoreRoot* score, int row, const RowIndexes& at) {
  if (at.scorePart < 0) {
    StartCursor(score, row);
    return;
  }
  PositionRow(score, row, at.scorePart, at.page, at.system, at.page < 0 ? -1 : at.stave);
}

int StaveNumber(ScoreRoot* score, int row) { return static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(score, row))); }

// The clef, key, time signature and open marks a bar hands on to the walk after it.
void SeedFromBar(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int stave, int bar, BarRunningState* state,
                 bool signsOnly) {
  unsigned char clef = 0, numerator = 4, denomLog2 = 2, slur = 0, trillA = 0, trillB = 0, trillValue = 0, ottava = 0;
  signed char keySig = 0;
  int hairpin = 0, crescendo = 0, trillPhase = 0, trillOverhang = 0, crossing = 0;
  if (!ConvertMidiEngine().GetBarClefSigns(key, score, scorePart, stave, bar, &clef, &keySig, &numerator, &denomLog2,
                                           &hairpin, &crescendo, &slur, &trillA, &trillB, &trillPhase, &trillOverhang,
                                           &trillValue, &ottava, &crossing))
    return;
  state->numerator = numerator;
  state->denomLog2 = denomLog2;
  if (signsOnly) return;
  state->clef = clef;
  state->key = keySig;
  state->hairpinOpen = hairpin;
  state->crescendo = crescendo;
  state->slurDepth = slur;
  state->ottava = ottava;
}

// A bar's time, never negative (the engine answers -1 for no bar and while its processing is off).
int BarTime(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int stave, int bar) {
  if (bar == 0) return 0;
  const int t = ConvertMidiEngine().GetTime(key, score, scorePart, stave, bar);
  return t < 0 ? 0 : t;
}

// What a walk over measures does when a measure cannot be converted.
enum class OnMeasureFailure { kStop, kTakePreviousTimeSignature };

// Pass 2 of a stave's conversion, from the record at `offset` for at most `*bars` barlines (-1: to the end): the
// running state follows the records; at each barline the bar takes its attributes and the measure that begins
// there is converted. The stream is read again after every measure, which may have moved it. `*bars` counts down.
int WalkMeasures(ScoreRoot* score, int row, const BarTarget& target, BarRunningState* state, int offset, int* bars,
                 OnMeasureFailure onFailure) {
  BYTE templates[4] = {};
  GetStaveVoiceBytes(score, row, templates, 4);
  const ConvertEngine& e = ConvertMidiEngine();
  int startBar = 0;
  int result = 1;
  for (;;) {
    BYTE* st = RowStave(score, row);
    if (st == nullptr || offset > RdW(st, stv::kLastRecord) || *bars == 0) break;
    BYTE* r = st + stv::kRecords + offset;
    const int size = GetObjectSize(r);
    if (IsBarRecord(r)) {
      if (IsTag(r, "sbeg")) GetStaveVoiceBytes(score, row, templates, 4);
      const int bar = RdW(r, kBarHandleByte);
      const bool last = IsTag(r, "send");
      ScoreMidiPutBarAttributes(target, bar, state, templates);
      startBar = bar;
      if (*bars > 0) --*bars;
      if (!last && !ScoreMidiSyncMeasure(score, row, offset, nullptr, nullptr)) {
        if (onFailure == OnMeasureFailure::kStop) {
          result = 0;
          break;
        }
        int numerator = 4, denomLog2 = 2, time = 0, shorter = 0, longer = 0;
        if (e.GetPrevBarTimeSign(target.key, target.score, target.scorePart, target.stave, bar, &numerator, &denomLog2,
                                 &time, 1)) {
          state->numerator = numerator;
          state->denomLog2 = denomLog2;
        }
        e.SetMeasureDuration(target.key, target.score, target.scorePart, target.stave, bar, 0, 0, 0, &shorter, &longer);
      }
      st = RowStave(score, row);
      if (st == nullptr) break;
      r = st + stv::kRecords + offset;
      const int again = GetObjectSize(r);
      if (again <= 0) break;
      offset += again;
      continue;
    }
    ScoreMidiWalkRecord(target, startBar, r, state);
    if (size <= 0) break;
    offset += size;
  }
  return result;
}

}  // namespace

int ScoreMidiCheckUpToDate(ScoreRoot* score, int) {
  if (score == nullptr || g_nRebuilding > 0) return 0;
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  if (e.IsMidiUpToDate(key, score)) return 0;
  e.MaketMidiUpToDate(key, score);
  return 1;
}

namespace {

int RebuildScore(ScoreRoot* score, int row, UINT textId, bool refresh) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  ScoreMidiSwitches& sw = ScoreMidiConvSwitches();
  ++g_nRebuilding;
  const RowIndexes at = RememberRow(score, row);
  sw.viewsUpdate = TRUE;
  e.SetMidiUpToDate(key, score, 1);

  const int staves = ScoreCountStaves(score, row);
  const bool progress = staves >= kProgressFromStaves && !g_bProgressOpen;
  if (progress) {
    ProgressBegin(textId ? textId : kRebuildProgressText, FALSE);
    ProgressSetRange(0, staves);
    ProgressSetStep(1);
    g_bProgressOpen = true;
  }
  if (refresh) e.UndoEnable(key, score, 0);
  e.ClearMidi(key, score);
  e.EnableUpdatingViews(key, score, 0);
  e.UndoEnable(key, score, 0);

  ScoreMidiSetupAllTracks(score, row, 1);
  sw.trackSetup = FALSE;
  sw.viewsUpdate = FALSE;
  StartCursor(score, row);

  GrCt_RefreshTempo(score);
  const BYTE* raw = ScoreRootBytes(score);
  const bool noCurve = RdW(raw, root::kTempoDataSize) == 0;
  if (!refresh || noCurve)
    e.PutTempoToMeasure(key, score, 0, 0, 0, 0, 0, std::abs(static_cast<int>(RdS(raw, root::kTempo))), 0);

  int result = 1;
  const int parts = static_cast<int>(GetScorePartCount(score));
  for (int sp = 0; sp < parts; ++sp) {
    if (!ScoreMidiConvertScorePart(score, row, sp)) {
      result = 0;
      break;
    }
  }

  e.UndoEnable(key, score, 0);
  ScoreMidiSetupAllTracks(score, row, 0);
  sw.trackSetup = TRUE;
  sw.viewsUpdate = TRUE;
  PutRowBack(score, row, at);
  e.UndoEnable(key, score, 1);
  if (progress) {
    ProgressEnd();
    g_bProgressOpen = false;
  }
  e.UpdateDevsInTracks(key, score);
  e.EnableUpdatingViews(key, score, 1);
  e.UpdateViews(key, score);
  --g_nRebuilding;
  return result;
}

}  // namespace

int ScoreMidiRebuild(ScoreRoot* score, int row, UINT textId) { return RebuildScore(score, row, textId, false); }

int ScoreMidiRefreshAll(ScoreRoot* score, int row) { return RebuildScore(score, row, kRebuildProgressText, true); }

int ScoreMidiRefreshKeepCursor(ScoreRoot* score, int row) {
  if (g_bMidiConvSuspended || score == nullptr) return 0;
  CursorPos saved;
  SaveCursorPosition(score, row, &saved);
  const int result = ScoreMidiRefreshAll(score, row);
  RestoreCursorPosition(score, row, &saved);
  return result;
}

int ScoreMidiConvertScorePart(ScoreRoot* score, int row, int scorePart) {
  if (const int r = BeginEntry(score, row); r >= 0) return r;
  if (!PositionRow(score, row, scorePart)) return 0;
  NestedViewsOff views(GetCurrentScore(), score);
  const int pages = static_cast<int>(GetPageCount(score, row));
  for (int pg = 0; pg < pages; ++pg)
    if (!ScoreMidiConvertPage(score, row, pg, scorePart)) return 0;
  return 1;
}

int ScoreMidiConvertPage(ScoreRoot* score, int row, int page, int scorePart) {
  if (const int r = BeginEntry(score, row); r >= 0) return r;
  if (!PositionRow(score, row, scorePart, page)) return 0;
  NestedViewsOff views(GetCurrentScore(), score);
  const int systems = static_cast<int>(GetSystemCount(score, row));
  for (int sy = 0; sy < systems; ++sy)
    if (!ScoreMidiConvertSystem(score, row, sy, page, scorePart)) return 0;
  return 1;
}

int ScoreMidiConvertSystem(ScoreRoot* score, int row, int system, int page, int scorePart) {
  if (const int r = BeginEntry(score, row); r >= 0) return r;
  if (!PositionRow(score, row, scorePart, page, system)) return 0;
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  const int staves = static_cast<int>(GetStaveCount(score, row));
  for (int k = 0; k < staves; ++k) {
    int before = 0, after = 0, repeatBefore = 0, repeatAfter = 0, time = 0;
    e.ClearStave(key, score, ScoreMidiGetStaveNumberAt(score, row, k), system, page, scorePart, &before, &after,
                 &repeatBefore, &repeatAfter, &time, k == 0);
  }
  NestedViewsOff views(key, score);
  std::vector<int> lent(static_cast<std::size_t>(staves), 0);
  for (int k = 0; k < staves; ++k) {
    if (g_bProgressOpen) ProgressStepIt();
    if (!PositionRow(score, row, scorePart, page, system, k)) return 0;
    if (const BYTE* header = GetStaveHeader(score, row))
      lent[static_cast<std::size_t>(k)] = RdW(header, stv::kNotesFromAbove);
    if (!ScoreMidiConvertStave(score, row, k, system, page, scorePart, FALSE)) return 0;
  }
  // Notes the stave below lends to a stave are converted again with their partner stave complete.
  for (int k = 0; k + 1 < staves; ++k)
    if (lent[static_cast<std::size_t>(k + 1)] != 0 &&
        !ScoreMidiConvertStave(score, row, k, system, page, scorePart, FALSE))
      return 0;
  return 1;
}

int ScoreMidiConvertStave(ScoreRoot* score, int row, int stave, int system, int page, int scorePart, BOOL isNumber) {
  if (const int r = BeginEntry(score, row); r >= 0) return r;
  if (!PositionRow(score, row, scorePart, page, system)) return 0;
  if (isNumber) stave = ScoreFindStaveByDefIndex(score, row, stave);
  if (stave < 0 || !PositionRow(score, row, scorePart, page, system, stave)) return 0;
  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  NestedViewsOff views(key, score);
  MidiUndoOff undo(key, score);

  BarTarget target;
  target.key = key;
  target.score = score;
  target.scorePart = scorePart;
  target.stave = StaveNumber(score, row);
  target.staveIndex = stave;
  const int first = stave == 0 ? 1 : 0;
  int before = 0, after = 0, repeatBefore = 0, repeatAfter = 0, time = 0;
  e.ClearStave(key, score, target.stave, system, page, scorePart, &before, &after, &repeatBefore, &repeatAfter, &time,
               first);
  if (time < 0) time = 0;
  BarRunningState state;
  int startTime = 0;
  if (before) {
    SeedFromBar(key, score, scorePart, target.stave, before, &state, false);
    startTime = BarTime(key, score, scorePart, target.stave, before);
  }
  if (repeatBefore) {
    SeedFromBar(key, score, scorePart, kOwnTrackStave, repeatBefore, &state, true);
    startTime = BarTime(key, score, scorePart, kOwnTrackStave, repeatBefore);
  }

  StaveBarsPlace place;
  place.page = page;
  place.system = system;
  place.time = time;
  place.barAfter = after;
  BYTE* st = RowStave(score, row);
  if (st == nullptr) return 0;
  if (ScoreMidiPutStaveBarlines(target, st, place) > 0) {
    int off = -1;
    if (const BYTE* bar = NextBarRecord(st, &off))
      e.ChangeBarLineTime(key, score, startTime, scorePart, target.stave, RdW(bar, kBarHandleByte), first);
  }
  int bars = -1;
  const int result = WalkMeasures(score, row, target, &state, 0, &bars, OnMeasureFailure::kStop);
  e.AdjustRepetitions(key, score);
  return result;
}

namespace {

// A position of the stave that shows one part, from system to system.
struct PartPlace {
  int page = 0, system = 0, offset = 0;
  bool operator==(const PartPlace&) const = default;
};

// Puts the row on the stave of the system that shows the part; false when the system shows none.
bool PositionOnPart(ScoreRoot* score, int row, int scorePart, int page, int system, int part, bool isNumber) {
  if (!PositionRow(score, row, scorePart, page, system)) return false;
  const int stave = isNumber ? ScoreFindStaveByDefIndex(score, row, part) : part;
  return stave >= 0 && PositionRow(score, row, scorePart, page, system, stave);
}

}  // namespace

int ScoreMidiSyncBarRange(ScoreRoot* score, int row, int stave, int firstOffset, int firstSystem, int firstPage,
                          int firstScorePart, int lastOffset, int lastSystem, int lastPage, int lastScorePart,
                          BOOL isNumber) {
  if (const int r = BeginEntry(score, row); r >= 0) return r;
  if (firstScorePart != lastScorePart) return 0;
  const int scorePart = firstScorePart;
  if (!PositionOnPart(score, row, scorePart, firstPage, firstSystem, stave, isNumber)) return 0;
  const int part = StaveNumber(score, row);

  // The start barline: the record itself when it is one and the range is not empty, else the barline before it.
  BYTE* st = RowStave(score, row);
  if (st == nullptr) return 0;
  const bool samePlace = firstOffset == lastOffset && firstSystem == lastSystem && firstPage == lastPage;
  int start = firstOffset;
  const BYTE* at =
      firstOffset >= 0 && firstOffset <= RdW(st, stv::kLastRecord) ? st + stv::kRecords + firstOffset : nullptr;
  if (!(at && IsBarRecord(at) && !samePlace)) {
    start = std::abs(firstOffset);
    if (!FindBarRecordBefore(st, &start)) return 0;
  }
  const PartPlace from{firstPage, firstSystem, start};

  // The end barline: the record at the last position when it is one, else the next one after it.
  int endBar = 0;
  PartPlace to{-1, -1, -1};
  if (lastOffset >= 0) {
    if (!PositionOnPart(score, row, scorePart, lastPage, lastSystem, part, true)) return 0;
    BYTE* est = RowStave(score, row);
    if (est == nullptr || lastOffset > RdW(est, stv::kLastRecord)) return 0;
    int end = lastOffset;
    const BYTE* er = est + stv::kRecords + end;
    if (!IsBarRecord(er)) er = NextBarRecord(est, &end);
    if (er == nullptr) return 0;
    endBar = RdW(er, kBarHandleByte);
    to = PartPlace{lastPage, lastSystem, end};
  }

  ScoreWorkspace* key = GetCurrentScore();
  const ConvertEngine& e = ConvertMidiEngine();
  MidiUndoOff undo(key, score);
  NestedViewsOff views(key, score);
  struct EngineViewsOff {
    ScoreWorkspace* key;
    ScoreRoot* score;
    ~EngineViewsOff() { ConvertMidiEngine().EnableUpdatingViews(key, score, 1); }
  } engineViews{key, score};
  e.EnableUpdatingViews(key, score, 0);

  if (!PositionOnPart(score, row, scorePart, from.page, from.system, part, true)) return 0;
  int startBar = RdW(RowStave(score, row) + stv::kRecords + from.offset, kBarHandleByte);
  e.ClearMeasure(key, score, scorePart, part, startBar, endBar, 1);
  const int endTime = BarTime(key, score, scorePart, part, endBar);

  // The barlines again, from the start up to the end barline, which stays as the bar the others go before. The
  // measure clearing keeps the start bar (it removes what lies after it), so the start barline keeps its bar and
  // is only counted.
  int bars = 1;
  {
    int offset = from.offset, staveOut = 0, system = from.system, page = from.page, spOut = scorePart;
    BYTE* r = NextRecordOfPart(score, row, scorePart, part, &offset, &staveOut, &system, &page, &spOut, TRUE);
    while (r != nullptr) {
      if (PartPlace{page, system, offset} == to) break;
      if (IsBarRecord(r)) {
        const BarlineRepeats rep = GetBarlineRepeats(r);
        const int staveIndex = static_cast<int>(GetStaveIndex(score, row));
        const int handle =
            e.PutBarLine(key, score, rep.repeatStart, rep.repeatEnd, rep.repeatCount, rep.voltaPass, rep.furtherMark,
                         scorePart, page, system, offset, part, endTime, endBar, staveIndex);
        WrW(r, kBarHandleByte, static_cast<WORD>(handle));
        ++bars;
      }
      r = NextRecordOfPart(score, row, scorePart, part, &offset, &staveOut, &system, &page, &spOut, TRUE);
    }
  }

  // The measures, walked as a stave's conversion walks them, for as many barlines as were put.
  if (!PositionOnPart(score, row, scorePart, from.page, from.system, part, true)) return 0;
  startBar = RdW(RowStave(score, row) + stv::kRecords + from.offset, kBarHandleByte);
  BarRunningState state;
  SeedFromBar(key, score, scorePart, part, startBar, &state, false);
  BarTarget target;
  target.key = key;
  target.score = score;
  target.scorePart = scorePart;
  target.stave = part;
  int offset = from.offset;
  while (bars > 0) {
    target.staveIndex = static_cast<int>(GetStaveIndex(score, row));
    WalkMeasures(score, row, target, &state, offset, &bars, OnMeasureFailure::kTakePreviousTimeSignature);
    if (bars <= 0) break;
    // On to the stave that shows the part on the next system.
    BYTE* cst = RowStave(score, row);
    if (cst == nullptr) break;
    int next = RdW(cst, stv::kLastRecord), staveOut = 0, system = 0, page = 0, spOut = 0;
    if (!NextRecordOfPart(score, row, scorePart, part, &next, &staveOut, &system, &page, &spOut, TRUE)) break;
    offset = 0;
  }
  e.AdjustRepetitions(key, score);
  return 1;
}
