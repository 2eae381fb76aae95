// Voice rows and times of a measure: which row each stem group sounds in, when each column starts, grace notes on
// and before the beat, swing, and the measure's length.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "midi/convert/measure_engine.h"
#include "midi/convert/measure_internal.h"
#include "midi/convert/playback_options.h"

using namespace measure;

namespace {

bool Used(const StemGroupSlot& g) { return (g.flags & kSlotUsed) != 0; }

bool InTuplet(const StemGroupSlot& g, int id) {
  for (int i = 0; i < g.tupletCount; ++i)
    if (g.tuplets[i].id == id) return true;
  return false;
}

// The latest placed group of each row before a column, and the rows' ends.
struct RowState {
  long end[kMeasureMaxRows] = {};
  int column[kMeasureMaxRows];  // column of the row's latest group, -1 none
  RowState() { std::fill(std::begin(column), std::end(column), -1); }
};

// Halves a run's graces until twice their total fits the room, and stops once every grace is at one tick.
long FitGraces(MeasureWork* w, int first, int last, int row, long room) {
  auto total = [&] {
    long t = 0;
    for (int c = first; c <= last; ++c) t += w->columns[c].slots[row].duration;
    return t;
  };
  long t = total();
  const long floor = last - first + 1;
  while (2 * t > room && t > floor) {
    for (int c = first; c <= last; ++c) {
      StemGroupSlot& g = w->columns[c].slots[row];
      g.duration = std::max<long>(g.duration / 2, 1);
    }
    t = total();
  }
  return t;
}

// Moves a grace column's stem groups so that the first one stands in `row`.
// Grace columns first..last played on the beat of column `main`: they start at its start one after another in
// voice row `row`, and the main column's groups start later and end where they did.
void PlaceGracesOnBeat(MeasureWork* w, int first, int last, int row, int main) {
  MeasureColumn& m = w->columns[main];
  const long t = FitGraces(w, first, last, row, m.earliestEnd - m.start);
  long at = m.start;
  for (int g = first; g <= last; ++g) {
    StemGroupSlot& s = w->columns[g].slots[row];
    w->columns[g].start = s.start = at;
    s.end = at + s.duration;
    at = s.end;
  }
  m.start += t;
  for (StemGroupSlot& s : m.slots)
    if (Used(s)) {
      s.start += t;
      s.duration = std::max<long>(s.duration - t, 0);
    }
}

int MoveGracesToRow(MeasureColumn* c, int row) {
  int from = -1;
  for (int r = 0; r < kMeasureMaxRows; ++r)
    if (Used(c->slots[r])) {
      from = r;
      break;
    }
  if (from < 0 || from == row) return from < 0 ? -1 : row;
  if (!Used(c->slots[row])) {
    c->slots[row] = c->slots[from];
    c->slots[from] = StemGroupSlot();
  } else {
    std::swap(c->slots[row], c->slots[from]);
  }
  return row;
}

// The row a run of grace columns sounds in: an explicitly voiced grace's, else the row of the main column's
// group whose outer step is nearest. `graceStave` holds the graces' records (the next measure's stream for
// grace columns taken over from it).
int GraceRow(const BYTE* stave, const BYTE* graceStave, MeasureWork* w, int first, int last, int main) {
  for (int c = first; c <= last; ++c)
    for (int r = 0; r < kMeasureMaxRows; ++r)
      if (Used(w->columns[c].slots[r]) && (w->columns[c].slots[r].flags & kSlotExplicitVoice)) return r;
  int graceSlot = 0;
  for (int r = 0; r < kMeasureMaxRows; ++r)
    if (Used(w->columns[first].slots[r])) {
      graceSlot = r;
      break;
    }
  if (main < 0) return graceSlot;
  if (graceStave == stave) return ScoreMidiNearestVoiceRow(stave, w, first, graceSlot, main);
  const int step = ScoreMidiStemGroupStep(graceStave, w->columns[first].slots[graceSlot].stem);
  int bestRow = graceSlot, best = INT_MAX;
  for (int r = 0; r < kMeasureMaxRows; ++r) {
    const StemGroupSlot& g = w->columns[main].slots[r];
    if (!Used(g)) continue;
    const int d = std::abs(ScoreMidiStemGroupStep(stave, g.stem) - step);
    if (d < best) {
      best = d;
      bestRow = r;
    }
  }
  return bestRow;
}

}  // namespace

int ScoreMidiStemGroupStep(const BYTE* stave, int stemOffset) {
  if (stave == nullptr || stemOffset < 0 || stemOffset > LastOffset(stave)) return 127;
  const BYTE* stem = Rec(stave, stemOffset);
  if (!IsTag(stem, "stem")) return 127;
  const bool up = (stem[kStemShape] & 0x08) != 0;
  int notes = stem[kStemShape] >> 4;
  int best = up ? INT_MAX : INT_MIN;
  for (int off = stemOffset + stem[rec::kSize]; notes > 0 && off <= LastOffset(stave);) {
    const BYTE* r = Rec(stave, off);
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "not~")) {
      best = up ? std::min<int>(best, r[kNoteStep]) : std::max<int>(best, r[kNoteStep]);
      --notes;
    } else if (!IsTag(r, "beam") && !IsTag(r, "bea~") && !IsTag(r, "tieb") && !IsTag(r, "tie-") && !IsTag(r, "tupl") &&
               !IsTag(r, "tup~")) {
      break;
    }
    off += r[rec::kSize];
  }
  return (best == INT_MAX || best == INT_MIN) ? 127 : best;
}

int ScoreMidiNearestVoiceRow(const BYTE* stave, const MeasureWork* w, int column, int slot, int other) {
  const int step = ScoreMidiStemGroupStep(stave, w->columns[column].slots[slot].stem);
  int bestRow = -1, best = INT_MAX;
  for (int r = 0; r < kMeasureMaxRows; ++r) {
    const StemGroupSlot& g = w->columns[other].slots[r];
    if (!Used(g)) continue;
    const int d = std::abs(ScoreMidiStemGroupStep(stave, g.stem) - step);
    if (d < best) {
      best = d;
      bestRow = r;
    }
  }
  return bestRow < 0 ? slot : bestRow;
}

bool ScoreMidiCanJoinVoice(const BYTE* stave, const StemGroupSlot& earlier, const StemGroupSlot& later,
                           bool earlierGrace, bool laterGrace) {
  if (earlierGrace != laterGrace) return false;
  const DWORD dirs = kSlotUp | kSlotDown;
  if ((earlier.flags & dirs) && (later.flags & dirs) && (earlier.flags & dirs) != (later.flags & dirs)) return false;
  for (int i = 0; i < later.tupletCount; ++i) {
    const TupletLink& t = later.tuplets[i];
    if ((t.kind == kTupletMember || t.kind == kTupletLast) && !InTuplet(earlier, t.id)) return false;
  }
  for (int i = 0; i < earlier.tupletCount; ++i) {
    const TupletLink& t = earlier.tuplets[i];
    if ((t.kind == kTupletStart || t.kind == kTupletMember) && !InTuplet(later, t.id)) return false;
  }
  (void)stave;
  return true;
}

// Marks two groups of a row as beamable when their stems' beams say they belong together.
void ScoreMidiMarkBeamable(const BYTE* stave, StemGroupSlot* earlier, StemGroupSlot* later) {
  if (earlier->noteCount == 0 || later->noteCount == 0) return;
  const DWORD dirs = kSlotUp | kSlotDown;
  if ((earlier->flags & dirs) != (later->flags & dirs)) return;
  const BYTE* a = Rec(stave, earlier->stem);
  const BYTE* b = Rec(stave, later->stem);
  if (!(a[kStemShape] & 0x02) || !(b[kStemShape] & 0x02)) return;
  const int aLow = a[kStemBeams] & 0x0F, aHigh = a[kStemBeams] >> 4;
  const int bLow = b[kStemBeams] & 0x0F, bHigh = b[kStemBeams] >> 4;
  const bool aNew = (earlier->flags & kSlotNew) != 0, bNew = (later->flags & kSlotNew) != 0;
  if ((aLow && bHigh) || (aNew && aLow && bLow) || (bNew && bHigh && aHigh)) {
    earlier->flags |= kSlotContinues;
    later->flags |= kSlotBeamable;
  }
}

void ScoreMidiShiftVoiceRows(MeasureColumn* column, int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= kMeasureMaxRows || to >= kMeasureMaxRows) return;
  StemGroupSlot moved = column->slots[from];
  column->slots[from] = StemGroupSlot();
  if (Used(column->slots[to])) {
    // Make room by moving the groups from the target row on by one row, towards the freed row.
    const int step = to < from ? 1 : -1;
    for (int r = from; r != to; r -= step) column->slots[r] = column->slots[r - step];
  }
  column->slots[to] = moved;
}

// Places the stem groups of a later main column into rows that can continue, given the rows so far.
static void ScoreMidiPlaceColumn(const BYTE* stave, MeasureWork* w, int c, const RowState& rows, long prevStart) {
  MeasureColumn& col = w->columns[c];
  // The time the column is expected at: the earliest end after the previous column's start.
  long expected = LONG_MAX;
  for (int r = 0; r < kMeasureMaxRows; ++r)
    if (rows.column[r] >= 0 && rows.end[r] > prevStart) expected = std::min(expected, rows.end[r]);
  if (expected == LONG_MAX) expected = prevStart;

  // The column's groups in row order; they stay where they are until they are placed at the end.
  int order[kMeasureMaxRows];
  int count = 0;
  for (int r = 0; r < kMeasureMaxRows; ++r)
    if (Used(col.slots[r])) order[count++] = r;
  const auto group = [&](int i) -> const StemGroupSlot& { return col.slots[order[i]]; };
  bool taken[kMeasureMaxRows] = {};
  int target[kMeasureMaxRows];
  // Explicitly voiced groups keep the row of their voice.
  for (int i = 0; i < count; ++i) {
    target[i] = -1;
    if ((group(i).flags & kSlotExplicitVoice) && !taken[order[i]]) {
      target[i] = order[i];
      taken[order[i]] = true;
    }
  }
  const int limit = std::min(w->voiceLimit, kMeasureMaxRows);
  auto canJoin = [&](int r, const StemGroupSlot& g) {
    if (rows.column[r] < 0) return false;
    const StemGroupSlot& e = w->columns[rows.column[r]].slots[r];
    // A row of an explicit voice is continued only by its own voice.
    if ((e.flags & kSlotExplicitVoice) && !((g.flags & kSlotExplicitVoice) && g.voice == e.voice)) return false;
    return ScoreMidiCanJoinVoice(stave, e, g, false, false);
  };
  int lastRow = -1;
  for (int i = 0; i < count; ++i) {
    if (target[i] >= 0) {
      lastRow = target[i];
      continue;
    }
    int hi = kMeasureMaxRows - 1;
    for (int j = i + 1; j < count; ++j)
      if (target[j] >= 0) {
        hi = target[j] - 1;
        break;
      }
    hi = std::min(hi, std::max(order[i] + limit - count, 0));
    int lo = lastRow + 1;
    if (lo > hi) {
      lo = 0;
      hi = kMeasureMaxRows - 1;
    }
    int pick = -1;
    // A row that has ended by the expected time, then a new row, then any row that may go on.
    for (int r = lo; r <= hi && r < limit && pick < 0; ++r)
      if (!taken[r] && canJoin(r, group(i)) && rows.end[r] <= expected) pick = r;
    for (int r = lo; r <= hi && r < limit && pick < 0; ++r)
      if (!taken[r] && rows.column[r] < 0) pick = r;
    for (int r = lo; r <= hi && r < limit && pick < 0; ++r)
      if (!taken[r] && canJoin(r, group(i))) pick = r;
    if (pick < 0) {
      // No row within the voice limit: the flag goes up and the group takes the last row it may have (the
      // lowest of its span for a stem down), or any free row.
      RaiseVoiceOverflowFlag();
      const int want = (group(i).flags & kSlotDown) ? lo : std::min(hi, limit - 1);
      if (want >= 0 && want < kMeasureMaxRows && !taken[want]) pick = want;
      for (int r = 0; r < kMeasureMaxRows && pick < 0; ++r)
        if (!taken[r]) pick = r;
    }
    target[i] = pick;
    taken[pick] = true;
    lastRow = pick;
  }
  bool inPlace = true;
  for (int i = 0; i < count; ++i) inPlace = inPlace && target[i] == order[i];
  if (inPlace) {
    // Every group keeps its row: the rows without one are cleared.
    for (int r = 0, i = 0; r < kMeasureMaxRows; ++r) {
      if (i < count && order[i] == r) {
        col.slots[r].flags |= kSlotPlaced;
        ++i;
      } else {
        col.slots[r] = StemGroupSlot();
      }
    }
  } else {
    StemGroupSlot placed[kMeasureMaxRows];
    for (int i = 0; i < count; ++i) {
      placed[target[i]] = group(i);
      placed[target[i]].flags |= kSlotPlaced;
    }
    std::copy(std::begin(placed), std::end(placed), col.slots);
  }
  // Beams between the continued rows.
  for (int r = 0; r < kMeasureMaxRows; ++r)
    if (Used(col.slots[r]) && rows.column[r] >= 0)
      ScoreMidiMarkBeamable(stave, &w->columns[rows.column[r]].slots[r], &col.slots[r]);
}

void ScoreMidiColumnTimes(MeasureWork* w, int c, long prevStart, bool first, long rowEnd[kMeasureMaxRows]) {
  MeasureColumn& col = w->columns[c];
  long start = 0;
  if (!first) {
    start = 0;
    for (int r = 0; r < kMeasureMaxRows; ++r)
      if (Used(col.slots[r])) start = std::max(start, rowEnd[r]);
    if (start <= prevStart) {
      long other = LONG_MAX;
      for (int r = 0; r < kMeasureMaxRows; ++r)
        if (!Used(col.slots[r]) && rowEnd[r] > prevStart) other = std::min(other, rowEnd[r]);
      start = other == LONG_MAX ? prevStart : other;
    }
  }
  col.start = start;
  long earliest = LONG_MAX;
  for (int r = 0; r < kMeasureMaxRows; ++r) {
    StemGroupSlot& g = col.slots[r];
    if (!Used(g)) continue;
    g.start = start;
    g.end = start + g.duration;
    // A whole-measure rest after the start keeps nothing sounding.
    if ((g.flags & kSlotWholeMeasureRest) && start != 0) g.end = start;
    rowEnd[r] = g.end;
    earliest = std::min(earliest, g.end);
  }
  long latest = start;
  for (int r = 0; r < kMeasureMaxRows; ++r) latest = std::max(latest, rowEnd[r]);
  col.earliestEnd = earliest == LONG_MAX ? start : earliest;
  col.latestEnd = latest;
}

int ScoreMidiTimeGracesOnBeat(ScoreRoot*, int, BYTE* stave, MeasureWork* w) {
  for (int c = 0; c < w->convertedColumns;) {
    if (!w->columns[c].grace) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < w->convertedColumns && w->columns[last + 1].grace) ++last;
    const int main = last + 1 < w->convertedColumns ? last + 1 : -1;
    const int row = GraceRow(stave, stave, w, c, last, main);
    for (int g = c; g <= last; ++g) MoveGracesToRow(&w->columns[g], row);
    if (main >= 0) PlaceGracesOnBeat(w, c, last, row, main);
    c = last + 1;
  }
  return 1;
}

int ScoreMidiTimeGracesBeforeBeat(ScoreRoot* score, int, BYTE* stave, MeasureWork* w, MeasureWork* neighbour,
                                  int quiet) {
  if (w == nullptr) return 0;
  const BYTE* next = (neighbour != nullptr && score != nullptr) ? RowStave(score, neighbour->row) : nullptr;
  // The grace columns taken over from the next measure come back in here.
  w->convertedColumns = w->columnCount;
  const long length = MeasureLength(w);
  w->gracesBeforeBarline = 0;
  for (int c = 0; c < w->convertedColumns;) {
    if (!w->columns[c].grace) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < w->convertedColumns && w->columns[last + 1].grace) ++last;
    const int main = last + 1 < w->convertedColumns ? last + 1 : -1;
    const int before = c > 0 ? c - 1 : -1;
    const BYTE* graceStave = (w->columns[c].fromNeighbour && next != nullptr) ? next : stave;
    const int row = GraceRow(stave, graceStave, w, c, last, main >= 0 ? main : before);
    for (int g = c; g <= last; ++g) MoveGracesToRow(&w->columns[g], row);
    const long mainStart = main >= 0 ? w->columns[main].start : length;
    if (before < 0 && w->startTime == 0 && main >= 0) {
      // The first measure of the piece has nothing before it: the graces take their time from the main note.
      PlaceGracesOnBeat(w, c, last, row, main);
      c = last + 1;
      continue;
    }
    const long room = before >= 0 ? mainStart - w->columns[before].start : mainStart;
    const long t = before >= 0 ? FitGraces(w, c, last, row, room) : FitGraces(w, c, last, row, LONG_MAX / 4);
    long at = mainStart - t;
    for (int g = c; g <= last; ++g) {
      StemGroupSlot& s = w->columns[g].slots[row];
      w->columns[g].start = s.start = at;
      s.end = at + s.duration;
      at = s.end;
    }
    if (before < 0) {
      // Played at the end of the previous measure, which takes them over.
      w->gracesBeforeBarline = last - c + 1;
    } else {
      // The note sounding before them in their row ends where they begin.
      const long graceStart = mainStart - t;
      for (int p = before; p >= 0; --p) {
        StemGroupSlot& s = w->columns[p].slots[row];
        if (!Used(s) || w->columns[p].grace) continue;
        if (s.start + s.duration > graceStart) s.duration = std::max<long>(graceStart - s.start, 0);
        break;
      }
    }
    c = last + 1;
  }
  if (!quiet && score != nullptr) {
    const MeasureEngine& me = MeasureMidiEngine();
    if (w->gracesBeforeBarline > 0) me.SetBarGraces(Key(), score, w->scorePart, w->stave, w->startBar, 1, 0);
    if (w->graceColumnsTaken > 0) me.SetBarGraces(Key(), score, w->scorePart, w->stave, w->endBar, 1, 1);
  }
  return 1;
}

int ScoreMidiApplySwing(ScoreRoot*, int, BYTE*, MeasureWork* w) {
  // The previous own main column of each row, walking the columns in order.
  int prevCol[kMeasureMaxRows];
  std::fill(std::begin(prevCol), std::end(prevCol), -1);
  const int own = w->columnCount - w->graceColumnsTaken;
  for (int c = 0; c < own; ++c) {
    MeasureColumn& col = w->columns[c];
    if (col.grace) continue;
    long shift = -1;
    bool agree = true;
    bool any = false;
    int pairRows[kMeasureMaxRows];
    int pairs = 0;
    for (int r = 0; r < kMeasureMaxRows; ++r) {
      StemGroupSlot& b = col.slots[r];
      if (!Used(b)) continue;
      const int p = prevCol[r];
      prevCol[r] = c;
      if (p < 0) continue;
      StemGroupSlot& a = w->columns[p].slots[r];
      if (a.beamId == 0 || a.beamId != b.beamId || a.tupletCount || b.tupletCount) continue;
      if (a.noteCount == 0 || b.noteCount == 0) continue;
      const bool eighths = a.code == 5 && a.dots == 0 && b.code == 5 && b.dots == 0;
      const bool dotted = a.code == 5 && a.dots == 1 && b.code == 6 && b.dots == 0;
      if (!eighths && !dotted) continue;
      // The pair's first group must be the one just before this one in the row.
      if (a.start + a.duration != b.start) continue;
      const long total = a.duration + b.duration;
      const long s = total * 3 / 4 - a.duration;
      if (any && s != shift) agree = false;
      shift = s;
      any = true;
      pairRows[pairs++] = r;
    }
    if (!any || !agree || shift <= 0) continue;
    for (int i = 0; i < pairs; ++i) {
      const int r = pairRows[i];
      // The first group of each pair sounds on into the later start.
      for (int p = c - 1; p >= 0; --p)
        if (Used(w->columns[p].slots[r]) && !w->columns[p].grace) {
          w->columns[p].slots[r].duration += shift;
          break;
        }
    }
    col.start += shift;
    for (StemGroupSlot& s : col.slots)
      if (Used(s)) {
        s.start += shift;
        s.duration = std::max<long>(s.duration - shift, 0);
      }
  }
  return 1;
}

int ScoreMidiAssignVoices(ScoreRoot* score, int row, BYTE* stave, MeasureWork* w, MeasureWork*) {
  if (w == nullptr || stave == nullptr) return 0;
  RowState rows;
  long prevStart = 0;
  int prevMain = -1;
  const int own = w->columnCount - w->graceColumnsTaken;
  // Taken-over grace columns stay out until the graces before the beat are timed.
  w->convertedColumns = own;
  for (int c = 0; c < own; ++c) {
    MeasureColumn& col = w->columns[c];
    if (col.grace) {
      for (StemGroupSlot& g : col.slots)
        if (Used(g)) g.flags |= kSlotPlaced;
      continue;
    }
    if (prevMain < 0) {
      for (StemGroupSlot& g : col.slots)
        if (Used(g)) g.flags |= kSlotPlaced;
    } else {
      ScoreMidiPlaceColumn(stave, w, c, rows, prevStart);
    }
    ScoreMidiColumnTimes(w, c, prevStart, prevMain < 0, rows.end);
    for (int r = 0; r < kMeasureMaxRows; ++r)
      if (Used(col.slots[r])) rows.column[r] = c;
    prevStart = col.start;
    prevMain = c;
  }
  // Rows in use, and the voice limit.
  w->rowCount = 0;
  for (int c = 0; c < w->columnCount; ++c)
    for (int r = 0; r < kMeasureMaxRows; ++r)
      if (Used(w->columns[c].slots[r])) w->rowCount = std::max(w->rowCount, r + 1);
  if (w->rowCount > w->voiceLimit) RaiseVoiceOverflowFlag();

  if (GetGraceNoteTiming() == kGracesOnBeat) ScoreMidiTimeGracesOnBeat(score, row, stave, w);

  // The measure's length and its flags.
  long length = 0;
  for (int c = own - 1; c >= 0; --c)
    if (!w->columns[c].grace) {
      length = w->columns[c].latestEnd;
      break;
    }
  const DWORD repeatLast = w->duration & kMeasureRepeatLast;
  w->duration = repeatLast | static_cast<DWORD>(std::clamp<long>(length, 0, kMeasureLengthMask));
  if (length > 0 && GetLockToTimeSignature()) w->duration |= kMeasureLocked;
  int mainColumns = 0, lastMain = -1;
  for (int c = 0; c < own; ++c)
    if (!w->columns[c].grace) {
      ++mainColumns;
      lastMain = c;
    }
  if (mainColumns == 1) {
    int groups = 0;
    StemGroupSlot* only = nullptr;
    for (StemGroupSlot& g : w->columns[lastMain].slots)
      if (Used(g)) {
        ++groups;
        only = &g;
      }
    if (groups == 1 && (only->flags & kSlotRest)) {
      if (only->flags & kSlotMultiRest) {
        w->duration = (w->duration | kMeasureKeepSignature) & ~kMeasureLocked;
      } else if (only->code == 2) {
        w->duration |= kMeasureLocked;
        only->flags |= kSlotWholeMeasureRest;
      }
    }
  }
  return 1;
}
