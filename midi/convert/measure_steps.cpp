// The measure conversion of measure_work.h as the driver's table of steps and facts.
#include <algorithm>

#include "midi/convert/measure_seam.h"
#include "midi/convert/measure_work.h"
#include "midi/convert/playback_options.h"
#include "score/score.h"

namespace {

// The row is stored at once because the driver later asks a neighbour area for its row, and grace
// timing finds the neighbour's stave through it. A failed allocation is passed on as null.
MeasureWork* NewWork(int row) {
  MeasureWork* w = AllocMeasureWork();
  if (w) w->row = row;
  return w;
}

int Scan(ScoreRoot* score, int row, int* offset, MeasureWork* work, MeasureWork* neighbour) {
  return ScoreMidiConvertBarAttributes(score, row, RowStave(score, row), work, neighbour, offset);
}

int Assign(ScoreRoot* score, int row, MeasureWork* work, MeasureWork* neighbour, int voiceLimit) {
  // Must be set before the call: row placement and the overflow check both read the limit from the
  // area, which starts zero-filled.
  work->voiceLimit = voiceLimit;
  return ScoreMidiAssignVoices(score, row, RowStave(score, row), work, neighbour);
}

int Convert(ScoreRoot* score, int row, MeasureWork* work, MeasureWork* neighbour) {
  // Relies on an earlier Scan of the same area, since the start record is taken from it.
  return ScoreMidiConvertMeasure(score, row, RowStave(score, row), work, neighbour, work->startRecord);
}

int TimeGraces(ScoreRoot* score, int row, MeasureWork* work) {
  // Here the area is itself the neighbour's, so it gets none of its own; quiet = 1 keeps the bars'
  // grace flags in the engine untouched.
  return ScoreMidiTimeGracesBeforeBeat(score, row, RowStave(score, row), work, nullptr, 1);
}

// The next measure's leading grace columns go behind this measure's own, as far as the area holds them.
int TakeOver(MeasureWork* work, const MeasureWork* neighbour) {
  int taken = 0;
  // Only the unbroken run of graces at the front counts: grace, grace, note, grace yields two.
  for (int i = 0; i < neighbour->columnCount && work->columnCount < kMeasureMaxColumns; ++i) {
    if (!neighbour->columns[i].grace) break;
    MeasureColumn& c = work->columns[work->columnCount++];
    c = neighbour->columns[i];
    // Set after the copy, which would overwrite it. Grace timing uses it to read the stems from
    // the neighbour's stave.
    c.fromNeighbour = true;
    ++taken;
  }
  // Voice assignment subtracts this from columnCount to find the measure's own columns: 5 own plus
  // 2 taken gives 7 - 2 = 5.
  work->graceColumnsTaken = taken;
  return taken;
}

}  // namespace

MeasureSteps LibraryMeasureSteps() {
  // Value-initialised, so a forgotten entry stays null and MeasureStepsComplete rejects the table.
  MeasureSteps t{};
  t.NewWork = NewWork;
  t.FreeWork = FreeMeasureWork;
  t.Scan = Scan;
  t.AssignVoicesAndTimes = Assign;
  t.ConvertContents = Convert;
  t.TimeGracesBeforeBeat = TimeGraces;
  t.TakeOverLeadingGraces = TakeOver;
  t.Row = [](const MeasureWork* w) { return w->row; };
  t.ScorePart = [](const MeasureWork* w) { return w->scorePart; };
  t.StaveNumber = [](const MeasureWork* w) { return w->stave; };
  t.StartOffset = [](const MeasureWork* w) { return w->startRecord; };
  t.EndOffset = [](const MeasureWork* w) { return w->endRecord; };
  t.StartBar = [](const MeasureWork* w) { return w->startBar; };
  t.EndBar = [](const MeasureWork* w) { return w->endBar; };
  t.StartTime = [](const MeasureWork* w) { return static_cast<LONG>(w->startTime); };
  t.ColumnCount = [](const MeasureWork* w) { return w->columnCount; };
  t.GracesTakenOver = [](const MeasureWork* w) { return w->graceColumnsTaken; };
  // The mask drops flags such as kMeasureLocked that share the field, so flags alone do not count
  // as a length.
  t.HasOwnLength = [](const MeasureWork* w) { return (w->duration & kMeasureLengthMask) != 0; };
  t.EndBarHasGraces = [](const MeasureWork* w) { return w->endBarGraces != 0; };
  t.StartBarHasGraces = [](const MeasureWork* w) { return w->startBarGraces != 0; };
  t.LeadingGracesBeforeBarline = [](const MeasureWork* w) { return w->gracesBeforeBarline > 0; };
  t.StartBarNoteCrossing = [](const MeasureWork* w) { return w->startNoteCrossing != 0; };
  t.StaveChanged = [](const MeasureWork* w) { return w->staveChanged; };
  t.LastNoteTiedAtBarline = [](const MeasureWork* w) { return w->tiedIntoNext; };
  t.GracesBeforeBeat = [] { return GetGraceNoteTiming() == kGracesBeforeBeat; };
  t.BeamRelayoutOn = [] { return IsBeamRelayoutEnabled() != 0; };
  return t;
}
