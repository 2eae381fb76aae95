// The measure scan: reads one measure of a stave into the work area and sets its end bar's attributes.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "midi/convert/bar_attributes.h"
#include "midi/convert/measure_engine.h"
#include "midi/convert/measure_internal.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"

using namespace measure;

// Turns the records of one stave measure into a MeasureWork: columns of stem groups with voices,
// marks, directions and durations. ScoreMidiConvertBarAttributes drives the work: it finds the
// start barline, seeds a running state from the start bar's stored attributes, and walks the
// records up to the next barline, copying that state into each new column. What the state holds at
// the end is then written to the end bar, so the next measure can start from it. Work areas come
// from AllocMeasureWork and go back through FreeMeasureWork, which clears them for reuse.
int MidiTicksOf(long notationTicks) {
  if (notationTicks <= 0) return 0;
  return static_cast<int>((notationTicks + kNotationTicksPerMidiTick / 2) / kNotationTicksPerMidiTick);
}

namespace {

// Only the counted columns were written (see MeasureWork).
void ResetWork(MeasureWork* w) {
  // The clamp keeps a count outside the array from driving the fill past it. This must come before
  // the header reset, since it needs the old count.
  std::fill_n(w->columns, std::clamp(w->columnCount, 0, kMeasureMaxColumns), MeasureColumn{});
  static_cast<MeasureHeader&>(*w) = MeasureHeader();
}

// Cleared areas given back, for the next measures.
struct SpareWorkAreas {
  static constexpr int kKept = 4;
  MeasureWork* areas[kKept] = {};
  int count = 0;
  ~SpareWorkAreas() {
    while (count > 0) delete areas[--count];
  }
};
SpareWorkAreas& Spares() {
  static SpareWorkAreas spares;
  return spares;
}

}  // namespace

// Returns a cleared area that the caller owns until FreeMeasureWork, or null when memory runs out.
// A spare needs no clearing here because it was reset when it was given back.
MeasureWork* AllocMeasureWork() {
  SpareWorkAreas& s = Spares();
  if (s.count > 0) return s.areas[--s.count];
  return new (std::nothrow) MeasureWork();
}

void FreeMeasureWork(MeasureWork* work) {
  if (work == nullptr) return;
  SpareWorkAreas& s = Spares();
  // With four areas already kept, a fifth is deleted instead of stored.
  if (s.count == SpareWorkAreas::kKept) {
    delete work;
    return;
  }
  ResetWork(work);
  s.areas[s.count++] = work;
}

void measure::MarkStemForRelayout(BYTE* record) {
  if (record == nullptr || !IsTag(record, "stem") || !IsBeamRelayoutEnabled()) return;
  // The counter goes up only when the flag is newly set, so marking the same stem twice counts
  // once.
  if (!(record[rec::kFlags] & kRecordRelayout)) {
    record[rec::kFlags] |= kRecordRelayout;
    ++ScoreMidiConvSwitches().relayoutMarks;
  }
}

namespace {

// The part's own limit counts only when flag 0x08 is set and its low seven bits give 1 to 4; a
// byte of 0x83 then gives 3. Otherwise the limit is 4.
int VoiceLimitOf(ScoreRoot* score, int row) {
  const BYTE* sp = RowScorePart(score, row);
  if (sp == nullptr) return 4;
  const int limit = sp[spb::kVoiceLimit] & 0x7F;
  if ((sp[spb::kFlags] & 0x08) && limit >= 1 && limit <= 4) return limit;
  return 4;
}

// The start barline of the measure named by an offset, or -1.
int FindStartBarline(const BYTE* stave, int offset) {
  const int last = LastOffset(stave);
  if (offset >= 0 && offset <= last && IsBar(Rec(stave, offset))) return offset;
  // An offset that is not itself on a barline, negative ones included, names the last barline
  // before its absolute value. With bars at 0, 80 and 150, an offset of -120 gives 80.
  const int limit = std::abs(offset);
  int found = -1;
  for (int off = 0; off <= last && off < limit;) {
    const BYTE* r = Rec(stave, off);
    if (IsBar(r)) found = off;
    const int size = r[rec::kSize];
    // A record of size zero would keep the walk on the same spot for ever.
    if (size <= 0) break;
    off += size;
  }
  return found;
}

// Puts the explicitly voiced groups of a column, filled in stave order, into the rows of their voices, the
// other groups moving down around them in their order. A second group of the same voice in a column plays as a
// group without a voice of its own.
void PlaceExplicitVoices(MeasureColumn* c) {
  // Without an explicit voice the groups go to the first rows in their order. Where they stand there already,
  // nothing moves: the scan fills a new column's slots in order, so the slots after the groups are still as a new
  // column has them, which is what the placing below would leave there.
  int used = 0;
  bool inOrder = true;
  for (int i = 0; i < kMeasureMaxRows; ++i) {
    const StemGroupSlot& g = c->slots[i];
    if (!(g.flags & kSlotUsed)) continue;
    if ((g.flags & kSlotExplicitVoice) || i != used) inOrder = false;
    ++used;
  }
  if (inOrder) return;
  StemGroupSlot placed[kMeasureMaxRows];
  bool taken[kMeasureMaxRows] = {};
  bool done[kMeasureMaxRows] = {};
  for (int i = 0; i < kMeasureMaxRows; ++i) {
    StemGroupSlot& g = c->slots[i];
    if (!(g.flags & kSlotUsed) || !(g.flags & kSlotExplicitVoice)) continue;
    // The voice's row is already held by an earlier group. Dropping the flag without setting done
    // leaves this group to the second pass, which gives it a free row.
    if (taken[g.voice]) {
      g.flags &= ~DWORD{kSlotExplicitVoice};
      continue;
    }
    placed[g.voice] = g;
    taken[g.voice] = done[i] = true;
  }
  // Second pass: the remaining groups take the free rows from the top. If slot 0 has no voice and
  // slot 1 asks for voice 0, slot 1 moves to row 0 and the former slot 0 to row 1.
  int next = 0;
  for (int i = 0; i < kMeasureMaxRows; ++i) {
    if (!(c->slots[i].flags & kSlotUsed) || done[i]) continue;
    while (next < kMeasureMaxRows && taken[next]) ++next;
    if (next >= kMeasureMaxRows) break;
    placed[next] = c->slots[i];
    taken[next] = true;
  }
  std::copy(std::begin(placed), std::end(placed), c->slots);
}

// Direction of a stem group as played, for the groups that have a stem.
bool HasStem(const StemGroupSlot& s) { return (s.flags & kSlotUsed) && !(s.flags & (kSlotRest | kSlotWholeOrBreve)); }

// Gives rests and whole or longer notes a direction opposite to the nearest stemmed group on
// either side: a whole note above a stem-up group becomes down. Only stemless groups are changed
// and only stemmed ones are consulted, so the order of rows does not affect the result.
void SettleStemDirections(MeasureColumn* c) {
  for (int i = 0; i < kMeasureMaxRows; ++i) {
    StemGroupSlot& s = c->slots[i];
    if (!(s.flags & kSlotUsed) || HasStem(s)) continue;
    s.flags &= ~(kSlotUp | kSlotDown);
    DWORD dir = 0;
    for (int j = i - 1; j >= 0; --j)
      if (HasStem(c->slots[j])) {
        dir |=
            (c->slots[j].flags & kSlotUp) ? DWORD{kSlotDown} : ((c->slots[j].flags & kSlotDown) ? DWORD{kSlotUp} : 0u);
        break;
      }
    for (int j = i + 1; j < kMeasureMaxRows; ++j)
      if (HasStem(c->slots[j])) {
        dir |=
            (c->slots[j].flags & kSlotUp) ? DWORD{kSlotDown} : ((c->slots[j].flags & kSlotDown) ? DWORD{kSlotUp} : 0u);
        break;
      }
    // When the neighbours above and below ask for different directions, both bits are set and the
    // group stays without one.
    if (dir != (kSlotUp | kSlotDown)) s.flags |= dir;
  }
}

// What must be remembered from one record to the next. Marks, trills and sforzandos come before
// the column they apply to, so they wait here until that column or its notes arrive.
struct ScanState {
  BarRunningState bar;
  MeasureMarks pending;
  int hairpinVelocity = 0;
  int trillPending = 0;  // accidental bits + 1 of a 'tril' waiting for its first column
  int trillActive = 0;
  bool sforzandoPending = false;
  // Set once a note has used the pending sforzando; the next column then ends it.
  bool sforzandoTaken = false;
  int lastSlot = -1;  // the current column's slot of the previous 'stem'
  int currentSlot = -1;
};

}  // namespace

// Takes the base length in MIDI ticks from the code, 1536 >> code, so 2 is a whole note (384) and
// 4 a quarter (96). It then converts to notation ticks and applies dots, tuplets and the grace
// reduction in that order. The flagged slot may be null, or the same object as slot.
long ScoreMidiStemGroupTicks(const MeasureColumn& column, const StemGroupSlot& slot, StemGroupSlot* flagged) {
  // Measure length in MIDI ticks (a whole note is 384) from the column's time signature.
  const int log2 = std::clamp(column.denomLog2, 0, 8);
  // In 4/4 this is 4 * (1536 >> 4) = 384; in 6/8 it is 6 * (1536 >> 5) = 288.
  const long measure = static_cast<long>(column.numerator) * (1536 >> std::min(log2 + 2, 12));
  const int code = slot.code & 0x0F;
  long b;
  bool wholeMeasure = false;
  if (slot.flags & kSlotMultiRest) {
    // A rest of three measures in 3/4 lasts 3 * 288 = 864. A count of zero falls back to the plain
    // length of the code.
    b = slot.multiRest > 0 ? slot.multiRest * measure : (1536 >> code);
  } else if ((slot.flags & kSlotRest) && code == 1 && column.numerator * 2 <= (1 << log2)) {
    // A breve rest in a measure of at most half a whole note lasts two measures: in 2/4 that is
    // 384 instead of 768.
    b = 2 * measure;
    wholeMeasure = true;
  } else if ((slot.flags & kSlotRest) && code == 2 && column.numerator <= (1 << log2)) {
    // A whole rest fills a measure no longer than a whole note, so in 3/4 it lasts 288. In 6/4 it
    // falls through to the plain 384 and is not flagged.
    b = measure;
    wholeMeasure = true;
  } else {
    b = 1536 >> code;
  }
  if (flagged != nullptr && wholeMeasure) flagged->flags |= kSlotWholeMeasureRest;
  long long ticks = 0;
  // Each dot adds half of the previous part: a dotted quarter is 96 + 48 = 144 MIDI ticks. Scaling
  // to notation ticks before the shift loses less to truncation.
  for (int i = 0; i <= (slot.dots & 0x0F); ++i) ticks += (static_cast<long long>(b) * kNotationTicksPerMidiTick) >> i;
  for (int i = 0; i < slot.tupletCount; ++i) {
    const TupletLink& t = slot.tuplets[i];
    // A ratio without an actual count says nothing: the link is passed over.
    if (t.actual <= 0) continue;
    // Rounds to nearest: 100 ticks in a 3:2 tuplet give (200 + 1) / 3 = 67. Nested tuplets
    // multiply one after another.
    ticks = (ticks * t.normal + t.actual / 2) / t.actual;
  }
  if (column.grace) ticks = std::max<long long>(ticks / 4, 1);
  // Capping, rather than masking, leaves an overlong group at the maximum instead of wrapping it
  // to a short one.
  return static_cast<long>(std::min<long long>(ticks, kMeasureLengthMask));
}

// Returns 1 on success and 0 when there is no start or end barline, or too many columns or groups.
// On success the start barline is in *recordOffset and the end one in work->endRecord. The bars'
// attributes are written only after the whole measure has been read, so a failed scan leaves them
// alone, though its records may already have lost their new flag and the work area may be partly
// filled.
int ScoreMidiConvertBarAttributes(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work, MeasureWork*,
                                  int* recordOffset) {
  if (score == nullptr || stave == nullptr || work == nullptr || recordOffset == nullptr) return 0;
  const MeasureEngine& me = MeasureMidiEngine();
  const ConvertEngine& ce = ConvertMidiEngine();
  void* key = Key();

  // 1. The header.
  ResetWork(work);
  work->row = row;
  work->scorePart = static_cast<int>(GetScorePartIndex(score, row) & 0xFFFF);
  work->staveIndex = static_cast<int>(GetStaveIndex(score, row) & 0xFFFF);
  const int number = ScoreMidiGetStaveNumberAt(score, row, work->staveIndex);
  work->stave = number >= 0 ? number : work->staveIndex;
  work->voiceLimit = VoiceLimitOf(score, row);
  // Adds one for each halving from 384 down to 1 (384, 192, 96, 48, 24, 12, 6, 3, 1), nine in all.
  for (int v = 384; v >= 1; v >>= 1) ++work->trillReference;

  // 2. The start barline.
  const int start = FindStartBarline(stave, *recordOffset);
  if (start < 0) return 0;
  *recordOffset = start;
  work->startRecord = start;
  const BYTE* startRec = Rec(stave, start);
  work->firstOfLine = IsTag(startRec, "sbeg");

  // 3. Templates and the start bar.
  GetStaveVoiceBytes(score, row, work->templates, 4);
  const int part = work->scorePart, st = work->stave;
  work->startBar = Word(startRec + kBarHandle);
  work->startTime =
      static_cast<long>(std::max(0, me.GetTime(key, score, part, st, work->startBar))) * kNotationTicksPerMidiTick;
  const bool before = GetGraceNoteTiming() == kGracesBeforeBeat;
  if (before) work->startBarGraces = me.HasBarGraces(key, score, part, st, work->startBar, 0) ? 1 : 0;
  // The time signature starts as 4/4, since the denominator is held as a power of two.
  unsigned char clef = 0, numerator = 4, denomLog2 = 2, slur = 0, trillFirst = 0, trillSecond = 0, trillValue = 0,
                ottava = 0;
  signed char keySig = 0;
  int hairpin = 0, crescendo = 0, trillPhase = 0, trillOverhang = 0, crossing = 0;
  me.GetBarClefSigns(key, score, part, st, work->startBar, &clef, &keySig, &numerator, &denomLog2, &hairpin, &crescendo,
                     &slur, &trillFirst, &trillSecond, &trillPhase, &trillOverhang, &trillValue, &ottava, &crossing);
  ScanState s;
  s.bar.clef = clef & 0x7F;
  s.bar.key = std::clamp<int>(keySig, -7, 7);
  s.bar.numerator = numerator;
  s.bar.denomLog2 = denomLog2;
  s.bar.hairpinOpen = hairpin ? 1 : 0;
  s.bar.slurDepth = slur;
  s.bar.ottava = ottava;
  work->startHairpin = s.bar.hairpinOpen;
  work->startCrescendo = crescendo ? 1 : 0;
  work->startSlur = slur;
  work->startNoteCrossing = crossing;
  // A trill running over the bar goes on into the measure.
  if (trillValue != 0) s.trillActive = 1;

  // 4. The records of the measure.
  const int last = LastOffset(stave);
  int end = -1;
  MeasureColumn* column = nullptr;
  auto closeSforzando = [&] {
    // A sforzando ends only after a note has taken it, so a column holding only rests passes it on
    // to the next column.
    if (s.sforzandoTaken) s.sforzandoPending = s.sforzandoTaken = false;
  };
  for (int off = start + startRec[rec::kSize]; off <= last && startRec[rec::kSize] > 0;) {
    BYTE* r = Rec(stave, off);
    const int size = r[rec::kSize];
    if (size <= 0) break;
    // A record shorter than its kind's layout is passed over rather than read past its end.
    const int type = GetRecordType(r);
    if (type >= 0 && size < g_aRecordTypes[type].bSize && !IsBar(r)) {
      off += size;
      continue;
    }
    // Read before the flag is cleared below, because a stem's slot still has to learn that its
    // record was new.
    const bool wasNew = (r[rec::kFlags] & kRecordNew) != 0;
    r[rec::kFlags] &= static_cast<BYTE>(~kRecordNew);
    if (IsTag(r, "barl") || IsTag(r, "send")) {
      end = off;
      work->lastOfLine = IsTag(r, "send");
      break;
    }
    if (IsTag(r, "clef") || IsTag(r, "kysg") || IsTag(r, "tmsg") || IsTag(r, "slur") || IsTag(r, "slu-") ||
        IsTag(r, "all8") || IsTag(r, "all^")) {
      s.bar.ApplyRecord(r, true);
    } else if (IsColumnRecord(r)) {
      if (work->columnCount >= kMeasureMaxColumns) return 0;
      // A column's groups are complete only when the next column begins; the last column is placed
      // after the loop.
      if (column != nullptr) PlaceExplicitVoices(column);
      closeSforzando();
      column = &work->columns[work->columnCount++];
      column->record = off;
      column->grace = IsTag(r, "grcn");
      // The column keeps its own copy of the running state, so a clef, key or time change later in
      // the measure does not reach back to it.
      column->clef = s.bar.clef;
      column->key = s.bar.key;
      column->numerator = s.bar.numerator;
      column->denomLog2 = s.bar.denomLog2;
      column->ottava = s.bar.ottava;
      column->flags = s.bar.slurDepth != 0 ? 1 : 0;
      column->hairpinVelocity = s.hairpinVelocity;
      column->groupCount = r[kColumnCount] & 0x0F;
      column->marks = s.pending;
      s.pending = MeasureMarks();
      // A waiting trill starts at this column and stays active for the following ones until a
      // 'tri-' record.
      if (s.trillPending) {
        s.trillActive = s.trillPending;
        s.trillPending = 0;
      }
      column->trill = s.trillActive;
      s.lastSlot = -1;
      s.currentSlot = -1;
    } else if (IsTag(r, "stem")) {
      if (column == nullptr) {
        off += size;
        continue;
      }
      const int slot = s.lastSlot + 1;
      if (slot >= kMeasureMaxRows) return 0;
      const bool explicitVoice = (r[kStemVoice] & 0x40) != 0;
      StemGroupSlot& g = column->slots[slot];
      g = StemGroupSlot();
      g.flags = kSlotUsed;
      g.stem = off;
      g.code = r[kStemCode] & 0x0F;
      // The high bit turns the low seven bits into a measure count: 0x83 is a rest of three
      // measures.
      if (r[kStemCode] & 0x80) {
        g.flags |= kSlotMultiRest;
        g.multiRest = r[kStemCode] & 0x7F;
      }
      g.dots = r[kStemDots] & 0x0F;
      // An eighth (code 5) has one beam, a sixteenth (code 6) two; quarters and longer have none.
      g.beamCount = g.code > 4 ? g.code - 4 : 0;
      g.noteCount = r[kStemShape] >> 4;
      g.voice = r[kStemVoice] & 0x03;
      if (explicitVoice) g.flags |= kSlotExplicitVoice;
      if (g.noteCount == 0) {
        g.flags |= kSlotRest;
      } else {
        bool up = (r[kStemShape] & 0x08) != 0, down = (r[kStemShape] & 0x04) != 0;
        // The swap comes before the flags are set, so the slot holds the direction after it.
        if (r[kStemOtherStave] & 0x08) std::swap(up, down);
        if (up) g.flags |= kSlotUp;
        if (down) g.flags |= kSlotDown;
        if (g.code <= 2) g.flags |= kSlotWholeOrBreve;
      }
      if (wasNew) g.flags |= kSlotNew;
      s.lastSlot = slot;
      s.currentSlot = slot;
    } else if (IsTag(r, "not~") || IsTag(r, "beam") || IsTag(r, "bea~") || IsTag(r, "tupl") || IsTag(r, "tup~")) {
      // These records belong to the latest stem of the column; before the first one there is no
      // slot to hold them and they are ignored.
      if (column != nullptr && s.currentSlot >= 0) {
        StemGroupSlot& g = column->slots[s.currentSlot];
        if (IsTag(r, "not~")) {
          // The pending flag stays set here, so the other notes of the same column are accented
          // too.
          if (s.sforzandoPending) {
            g.velocity = kSforzandoVelocity;
            g.flags |= kSlotAccent;
            s.sforzandoTaken = true;
          } else {
            g.velocity = r[kNoteVelocity];
          }
          if (r[kNoteTie] & 0x80) g.flags |= kSlotTied;
        } else if (IsTag(r, "beam")) {
          g.flags |= kSlotBeamStart;
          // Kept relative to the stem record, so the beam record is found by adding this to
          // g.stem.
          g.beamDistance = off - g.stem;
          g.beamId = Word(r + 16);
          if (r[18] < 2) g.flags |= kSlotOneStemBeam;
        } else if (IsTag(r, "bea~")) {
          g.flags |= kSlotBeamMember;
          g.beamDistance = off - g.stem;
          g.beamId = Word(r + 8);
          if (r[10] < 2) g.flags |= kSlotOneStemBeam;
        } else if (g.tupletCount < kStemGroupMaxTuplets) {
          TupletLink& t = g.tuplets[g.tupletCount++];
          t.distance = off - g.stem;
          if (IsTag(r, "tupl")) {
            t.id = Word(r + 16);
            t.kind = r[18] == 1 ? kTupletSingle : kTupletStart;
            t.actual = r[24];
            t.normal = r[25];
          } else {
            t.id = Word(r + 8);
            // The index counts from zero, so in a tuplet of 3 the member with index 2 is the last.
            t.kind = (r[10] > 0 && r[11] == r[10] - 1) ? kTupletLast : kTupletMember;
            t.actual = r[12];
            t.normal = r[13];
          }
        }
      }
    } else if (IsTag(r, "dyns")) {
      const int variant = r[16];
      if (variant == 1 || variant == 2) {
        s.pending.shortCrescendo = off;
        s.bar.crescendo = 1;
        work->hadCrescendoMark = 1;
      } else if (variant == 11 || variant == 12) {
        s.sforzandoPending = true;
        s.sforzandoTaken = false;
      } else {
        s.pending.dynamic = off;
      }
    } else if (IsTag(r, "dyna") || IsTag(r, "cres")) {
      // A second start while a hairpin is open is ignored. The open state may come from the start
      // bar, which lets a hairpin close in a later measure than it began.
      if (!s.bar.hairpinOpen) {
        s.bar.hairpinOpen = 1;
        s.bar.crescendo = 1;
        const int style = IsTag(r, "dyna") ? r[18] : r[20];
        s.hairpinVelocity = (style & 1) ? 105 : 50;
        s.pending.hairpinStart = off;
        work->hadCrescendoMark = 1;
      }
    } else if (IsTag(r, "dyn-") || IsTag(r, "cre^")) {
      if (s.bar.hairpinOpen) {
        s.bar.hairpinOpen = 0;
        s.bar.crescendo = 1;
        const int style = IsTag(r, "dyn-") ? r[18] : r[14];
        // The low style bit works the other way round from the start record: set gives 50 here and
        // 105 there. The velocity stays with the columns that follow until another hairpin record
        // changes it.
        s.hairpinVelocity = (style & 1) ? 50 : 105;
        s.pending.hairpinEnd = off;
        work->hadCrescendoMark = 1;
      }
    } else if (IsTag(r, "tril")) {
      // Bit 0 keeps the value nonzero even without an accidental; a byte of 0x04 gives 5.
      s.trillPending = 1 | (r[18] & 0x06);
    } else if (IsTag(r, "tri-")) {
      if (s.trillActive) {
        // The trill ends with the column read last, since this record comes after it.
        if (column != nullptr) column->trillEnd = true;
        s.trillActive = 0;
      }
      // Also cancels a trill that has not reached a column yet.
      s.trillPending = 0;
    } else if (IsTag(r, "pedl") || IsTag(r, "pedd") || IsTag(r, "ped^")) {
      s.pending.pedal = off;
    } else if (IsTag(r, "temp")) {
      s.pending.tempo = off;
    } else if (IsTag(r, "repe")) {
      s.bar.ApplyRecord(r, true);
      if (s.bar.repeatLast) work->duration |= kMeasureRepeatLast;
    }
    off += size;
  }
  // 5. Trailing grace columns do not convert; a measure needs its end barline.
  if (end < 0 || end <= start) return 0;
  if (column != nullptr) PlaceExplicitVoices(column);
  while (work->columnCount > 0 && work->columns[work->columnCount - 1].grace) {
    // Cleared as it is uncounted, because ResetWork later clears only the counted columns.
    work->columns[--work->columnCount] = MeasureColumn();
  }
  // Marks after the last column have no column to go to and are kept for the end bar.
  work->endMarks = s.pending;
  work->endRecord = end;

  // 6. The end bar.
  const BYTE* endRec = Rec(stave, end);
  work->endBar = Word(endRec + kBarHandle);
  work->endTime =
      static_cast<long>(std::max(0, me.GetTime(key, score, part, st, work->endBar))) * kNotationTicksPerMidiTick;
  if (before) work->endBarGraces = me.HasBarGraces(key, score, part, st, work->endBar, 1) ? 1 : 0;
  work->hairpinOpen = s.bar.hairpinOpen;
  work->crescendo = s.bar.crescendo;
  work->trillRunning = s.trillActive;
  work->jumpFlags = s.bar.jumpFlags;

  // 7. The end bar's attributes.
  me.ChangeBarLineIndex(key, score, end, part, st, work->endBar);
  ce.SetBarClefSigns(key, score, part, st, work->endBar, s.bar.clef, s.bar.key, s.bar.numerator, s.bar.denomLog2,
                     s.bar.hairpinOpen, s.bar.crescendo, s.bar.slurDepth, work->staveIndex, s.bar.ottava);
  ce.SetBarTemplates(key, score, part, st, work->startBar, work->templates);
  ce.SetBarTemplates(key, score, part, st, work->endBar, work->templates);
  if (ce.SetBarJumpFlags(key, score, part, st, work->endBar, s.bar.jumpFlags)) ce.AdjustRepetitions(key, score);
  // Skipped when no column is left after the trailing graces are removed.
  if (work->columnCount > 0) me.ClearBarNoteCrossing(key, score, part, st, work->endBar);

  // 8. Stem directions and durations.
  work->convertedColumns = work->columnCount;
  for (int c = 0; c < work->columnCount; ++c) {
    MeasureColumn& col = work->columns[c];
    SettleStemDirections(&col);
    // Passing the slot as its own flagged argument records a whole-measure rest in it while its
    // length is worked out.
    for (StemGroupSlot& g : col.slots)
      if (g.flags & kSlotUsed) g.duration = ScoreMidiStemGroupTicks(col, g, &g);
  }
  return 1;
}
