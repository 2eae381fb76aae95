// The conversion of a measure's contents: pitches, notes with their articulations and ornaments, beam groups by
// voice, and the marks put around the columns.
#include <algorithm>
#include <cstring>

#include "midi/convert/bar_attributes.h"
#include "midi/convert/measure_engine.h"
#include "midi/convert/measure_internal.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/playback_options.h"
#include "midi/engine/score_table.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/symbol_ref.h"

using namespace measure;

namespace {

// Semitone offsets of the staff degrees 0 (bottom line) to 6 for the clefs 1 to 9.
constexpr int kClefOffsets[9][7] = {
    {4, 5, 7, 9, 11, 12, 14},   {-17, -15, -13, -12, -10, -8, -7}, {-3, -1, 0, 2, 4, 5, 7},
    {-7, -5, -3, -1, 0, 2, 4},  {-10, -8, -7, -5, -3, -1, 0},      {16, 17, 19, 21, 23, 24, 26},
    {-8, -7, -5, -3, -1, 0, 2}, {-5, -3, -1, 0, 2, 4, 5},          {-29, -27, -25, -24, -22, -20, -19}};

// Pitch classes raised by sharps and lowered by flats, in signature order.
constexpr int kSharpOrder[7] = {5, 0, 7, 2, 9, 4, 11};
// This is the sharp order read backwards.
constexpr int kFlatOrder[7] = {11, 4, 9, 2, 7, 0, 5};

// C++ division rounds towards zero; these two round down so that steps below the origin still get
// a degree from 0 to 6. For -1 and 7 the quotient is -1 and the remainder 6.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
int FloorMod(int a, int b) { return a - b * FloorDiv(a, b); }

// A positive key counts sharps, a negative one flats. The clamp keeps the loops inside the
// seven-entry tables. With key 2, pitch classes 5 and 0 are raised.
int KeyAlteration(int pitchClass, int key) {
  key = std::clamp(key, -7, 7);
  for (int i = 0; i < key; ++i)
    if (kSharpOrder[i] == pitchClass) return 1;
  for (int i = 0; i < -key; ++i)
    if (kFlatOrder[i] == pitchClass) return -1;
  return 0;
}

bool Used(const StemGroupSlot& g) { return (g.flags & kSlotUsed) != 0; }

// These records may stand between a stem and its notes without ending the group.
bool SkippedInGroup(const BYTE* r) {
  return IsTag(r, "beam") || IsTag(r, "bea~") || IsTag(r, "tieb") || IsTag(r, "tie-") || IsTag(r, "tupl") ||
         IsTag(r, "tup~");
}

// The accidental code of an ornament byte's bits 1-3 (sharp, flat, natural).
int OrnamentAccidental(int bits) {
  // The first bit found wins, sharp before flat before natural. The results are the accidental
  // codes ScoreMidiPitchOfStep switches on.
  if (bits & 0x02) return 128;
  if (bits & 0x04) return 32;
  if (bits & 0x08) return 8;
  return 0;
}

// What a stem group's conversion carries along.
struct GroupContext {
  ScoreRoot* score;
  BYTE* stave;  // the stream the group's records are in
  MeasureWork* work;
  const MeasureColumn* column;
  // The slot's row in the column; its low two bits are the voice.
  int row;
  int instrument;
  bool neighbour;
  int barRecord;  // the offset of the barline whose bar the group's notes belong to (0 with no bar)
  // One entry for each of 128 pitches, shared by all groups of the measure, so an accidental in
  // one group reaches the later ones.
  signed char* accidentals;
  int trill;  // 0, or the trill's bits (1 | accidental << 1)
  bool slur;
};

// These are compared for equality, not tested as bits: the turn's value contains both the
// mordent's and the tremolo's.
constexpr int kOrnamentMordent = 0x20;
constexpr int kOrnamentInvertedMordent = 0x40;
constexpr int kOrnamentTurn = 0xA0;
constexpr int kOrnamentTremolo = 0x80;
constexpr int kOrnamentTrill = 0x08;

}  // namespace

// Turns a staff step into a MIDI pitch, letting an accidental in the measure outrank the key
// signature. In the first clef, step 128 gives s 126, octave 18 and degree 0 with offset 4, so 4 +
// 216 - 156 = 64. A given accidental is also written into state, so the order of calls within a
// measure matters; a null state makes the call ignore accidentals altogether.
int ScoreMidiPitchOfStep(int step, int accidental, int clef, int key, signed char* state) {
  if (clef == kClefPercussion)
    return MeasureMidiEngine().RelDrumSetToMidiPitch(static_cast<unsigned char>(step)) & 0x7F;
  if (clef < 1 || clef > 9) clef = kClefTreble;
  const int s = step - 2;
  int octave = FloorDiv(s, 7);
  const int degree = FloorMod(s, 7);
  int e = kClefOffsets[clef - 1][degree];
  // Brings e into 0 to 11 and moves the octave to match, because KeyAlteration needs a pitch
  // class. The pitch is unchanged: offset -17 becomes 7 two octaves lower.
  if (e < 0) {
    const int n = (11 - e) / 12;
    octave -= n;
    e += 12 * n;
  } else if (e > 11) {
    const int n = e / 12;
    octave += n;
    e -= 12 * n;
  }
  const int pitch = FloorMod(e + 12 * octave - 156, 128);
  // Natural is stored as 15, since 0 already means that no accidental has occurred at this pitch.
  int mark = 0;
  switch (accidental) {
    case 8:
      mark = 15;
      break;
    case 128:
      mark = 1;
      break;
    case 192:
      mark = 2;
      break;
    case 32:
      mark = -1;
      break;
    case 48:
      mark = -2;
      break;
    default:
      break;
  }
  // The entry is that of the unaltered pitch, so an accidental holds for its own octave only and
  // lasts until another replaces it.
  if (state != nullptr && mark != 0) state[pitch] = static_cast<signed char>(mark);
  const int stored = state != nullptr ? state[pitch] : 0;
  // With one sharp in the key, pitch 65 has pitch class 5 and sounds as 66. After a natural the
  // entry is 15, and both that note and later unmarked ones at this pitch sound as 65.
  const int alteration = stored == 15 ? 0 : (stored != 0 ? stored : KeyAlteration(e, key));
  return FloorMod(pitch + alteration, 128);
}

int ScoreMidiNextBeamId() {
  ++g_nNextPairId;
  // Zero means "in no beam group" in the slots, so it is skipped when the counter wraps.
  if (g_nNextPairId == 0) ++g_nNextPairId;
  return g_nNextPairId;
}

// Writes a stem's beam counts towards its neighbours, the low four bits for the side of the next
// member and the high four for the previous. The values come from BeamGroupsByVoice, which must
// have run before. The stem's voice is set last.
void ScoreMidiSetStemBeams(BYTE* stave, int stemOffset, int voice, int own, int prev, int next) {
  BYTE* stem = Rec(stave, stemOffset);
  if (!IsTag(stem, "stem")) return;
  const BYTE old = stem[kStemBeams];
  BYTE beams = 0;
  if (stem[kStemShape] & 0x02) {
    own = std::max(own, 0);
    const int lowOld = old & 0x0F, highOld = old >> 4;
    int low, high;
    // The side with the smaller neighbour is cut to that neighbour's count and the other side gets
    // all of the stem's own beams. Own 2, previous 2 and next 1 give low 1 and high 2, byte 0x21.
    // On a tie the old byte decides, so a short beam stub stays on the side it was on.
    if (next < prev || (next == prev && lowOld < highOld)) {
      low = std::min(own, next);
      high = own;
    } else {
      low = own;
      high = std::min(own, prev);
    }
    beams = static_cast<BYTE>((low & 0x0F) | ((high & 0x0F) << 4));
  }
  stem[kStemBeams] = beams;
  // A stem left without beams whose code is above 4 goes from beamed to flagged.
  if (beams == 0 && (stem[kStemCode] & 0x0F) > 4 && (stem[kStemShape] & 0x0F)) {
    stem[kStemShape] = static_cast<BYTE>((stem[kStemShape] & ~0x02) | 0x01);
  }
  // Only a real change asks for new beam layout.
  if (stem[kStemBeams] != old) MarkStemForRelayout(stem);
  if (stem[kStemVoice] != voice) StaveSetNoteVoice(stave, stemOffset, voice);
}

namespace {

int PutOneNote(const GroupContext& g, int scorePos, int pitch, int time, int length, int tieBegin, int tieEnd,
               int accent, int sforzando, int velocity, int legato, int further) {
  MeasureWork* w = g.work;
  // A negative ottava byte (255) shifts an octave down.
  const int ottava = static_cast<signed char>(g.column->ottava);
  // Time and length are clamped so that the engine gets no negative value.
  const int put = MeasureMidiEngine().PutNoteToMeasure(Key(), g.score, w->scorePart, w->stave, scorePos, w->startBar,
                                                       w->endBar, g.row, g.instrument, pitch, std::max(time, 0),
                                                       std::max(length, 0), tieBegin, tieEnd, accent, sforzando,
                                                       g.neighbour ? 1 : 0, velocity, legato, ottava, further);
  // With the engine's processing switched off (recognition converts a page so, for what is written back into the
  // score) the engine refuses every note by design: the measure has not failed.
  return midi::g_bMidiProcessingOff ? 1 : put;
}

}  // namespace

// Puts one written note, either as a single engine note or as the series its ornament stands for.
// It also updates the note's record: the velocity used, a drum key taken from the instrument list,
// and the cleared low bit of the further byte.
static int ScoreMidiPutStemGroupNote(const GroupContext& g, int, BYTE* note, long start, long duration, int velocity,
                                     int accent, int sforzando, int legato, int ornament, int ornamentAcc,
                                     int strokes) {
  MeasureWork* w = g.work;
  const int midiStart = MidiTicksOf(start);
  // Start and end are rounded separately, so this note ends on the tick where a directly following
  // one begins.
  const int midiLength = MidiSpan(start, duration);
  const int tieBegin = (note[kNoteTie] & 0x80) ? 1 : 0;
  const int tieEnd = (note[kNoteTie] & 0x08) ? 1 : 0;
  // The comparison is exact and in notation ticks. It relies on ScoreMidiConvertStemGroup leaving
  // tied groups at full duration.
  w->tiedIntoNext = tieBegin && start + duration == MeasureLength(w);
  int clef = g.column->clef, key = g.column->key;
  // A note shown on another stave takes its clef and key from there: 0x20 means one stave up,
  // otherwise one down. If that stave has no number, the column's own clef and key stay.
  if (note[kNoteCross] & 0x30) {
    const int other = w->staveIndex + ((note[kNoteCross] & 0x20) ? -1 : 1);
    const int number = ScoreMidiGetStaveNumberAt(g.score, w->row, other);
    if (number >= 0) {
      int c = clef, k = key;
      MeasureMidiEngine().GetTrackSignsAtTime(Key(), g.score, w->scorePart, w->stave, number, w->startBar, midiStart,
                                              &c, &k);
      clef = c;
      key = k;
    }
  }
  int pitch;
  // A nonzero drum byte is the key itself, so clef, key signature and accidentals are bypassed.
  if (note[kNoteDrum] != 0) {
    pitch = note[kNoteDrum] & 0x7F;
    const CInstrumentList* list = GetInstrumentList(g.score);
    if (list != nullptr && list->wCount > 0) {
      const int count = std::min<int>(list->wCount, 256);
      // The remainder keeps the index inside the list when the instrument number exceeds its
      // count.
      const int value = list->entries[g.instrument % count].nTranspose & 0x7F;
      // A zero would make the note pitched at the next conversion: the note keeps its key.
      if (value != 0) {
        note[kNoteDrum] = static_cast<BYTE>(value);
        pitch = value;
      }
    }
  } else {
    pitch = ScoreMidiPitchOfStep(note[kNoteStep], note[kNoteAccidental], clef, key, g.accidentals);
  }
  note[kNoteVelocityUsed] = static_cast<BYTE>(velocity);
  // The bit is read before it is cleared, so it is handed to the engine in this conversion and not
  // again in the next.
  const int further = note[kNoteFurther] & 1;
  note[kNoteFurther] &= static_cast<BYTE>(~1);
  // The note's own record, so that what the document changes in the note reaches this record.
  const int scorePos = static_cast<int>(note - Rec(g.stave, 0)) - g.barRecord;
  if (ornament == 0) {
    return PutOneNote(g, scorePos, pitch, midiStart, midiLength, tieBegin, tieEnd, accent, sforzando, velocity, legato,
                      further);
  }
  // Auxiliary pitches, without touching the measure's accidentals.
  signed char scratch[128];
  // ScoreMidiPitchOfStep records the accidental it is given. Working on a copy keeps the
  // ornament's accidental from altering later notes, and the fresh copy before the second call
  // keeps the lower auxiliary from altering the upper.
  std::memcpy(scratch, g.accidentals, sizeof scratch);
  const int step = note[kNoteStep];
  const int below = ScoreMidiPitchOfStep(step - 1, ornamentAcc, clef, key, scratch);
  std::memcpy(scratch, g.accidentals, sizeof scratch);
  const int above = ScoreMidiPitchOfStep(step + 1, ornamentAcc, clef, key, scratch);
  const bool trillUp = GetTrillDirection() == kTrillsUp;
  // After these steps a mordent has both auxiliaries below, an inverted mordent both above, and a
  // turn one of each. A trill has both on the side the playback option picks. A tremolo has both
  // equal to the note itself, so it repeats one pitch.
  int lower = pitch, upper;
  if (ornament == kOrnamentMordent || ornament == kOrnamentTurn || ornament == kOrnamentTrill) lower = below;
  if (ornament == kOrnamentTurn || ornament == kOrnamentInvertedMordent || (ornament == kOrnamentTrill && trillUp))
    upper = above;
  else
    upper = lower;
  if (ornament == kOrnamentInvertedMordent || (ornament == kOrnamentTrill && trillUp)) lower = upper;
  // The ornament plays n notes, each starting a further d-th of the duration after the one before.
  int n, d;
  long unit = 0;
  switch (ornament) {
    case kOrnamentTrill:
      n = d = ScoreMidiTrillRate(midiLength);
      break;
    case kOrnamentMordent:
    case kOrnamentInvertedMordent:
      // Three notes start at 0, 1/8 and 2/8 of the duration. The last is made six times as long
      // further down, so 1/8 + 1/8 + 6/8 fills the whole note.
      n = 3;
      d = 8;
      break;
    case kOrnamentTurn:
      n = d = 5;
      break;
    default: {
      // One to four strokes give units of 24, 12, 6 and 3 MIDI ticks, converted to notation ticks.
      // The clamp also keeps the unit above zero for the division.
      const int s = std::clamp(strokes, 1, 4);
      unit = static_cast<long>(1536 >> (6 + s - 1)) * kNotationTicksPerMidiTick;
      // A quarter of a unit is added before dividing, so a duration slightly short of a whole
      // count still gets its last note: 3.75 units give 4. A duration below one unit gives at
      // least one note.
      n = d = std::max<long>((unit / 4 + duration) / unit, 1);
      break;
    }
  }
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    const int t = MidiTicksOf(start + i * duration / d);
    // Every repetition gets the length of the first one, while the start times are rounded one by
    // one.
    int len = MidiTicksOf(start + duration / d) - midiStart;
    // Tremolo notes sound for three quarters of their unit, which separates repeats of the same
    // pitch.
    if (ornament == kOrnamentTremolo) len = len * 3 / 4;
    if ((ornament == kOrnamentMordent || ornament == kOrnamentInvertedMordent) && i == n - 1) len *= 6;
    // Even positions play the written pitch; odd ones alternate lower and upper. A turn's five
    // notes are therefore pitch, below, pitch, above, pitch.
    const int p = (i % 2 == 0) ? pitch : ((i & 2) ? upper : lower);
    if (!PutOneNote(g, scorePos, p, t, len, i == 0 ? tieBegin : 0, i == n - 1 ? tieEnd : 0, accent, sforzando, velocity,
                    legato, i == 0 ? further : 0))
      ok = 0;
  }
  return ok;
}

// Converts one stem with all its notes. Articulation, fermata and ornament are read from the stem
// record once and then applied while walking the records behind it. The result is 0 when the slot
// points at no stem or the engine refuses a note.
static int ScoreMidiConvertStemGroup(const GroupContext& g, const StemGroupSlot& slot, long start, long duration) {
  MeasureWork* w = g.work;
  BYTE* stave = g.stave;
  if (slot.stem < 0 || slot.stem > LastOffset(stave)) return 0;
  BYTE* stem = Rec(stave, slot.stem);
  if (!IsTag(stem, "stem")) return 0;
  const MeasureEngine& me = MeasureMidiEngine();
  // Articulations.
  if ((stem[kStemArticulation] & 0xC0) && !(slot.flags & kSlotTied))
    duration = duration >= kEighthTicks ? duration - kSixteenthTicks : duration / 2;
  const int legato = (stem[kStemArticulation] & 0x30) ? 1 : 0;
  const int accent = (stem[kStemArticulation] & 0x0F) ? 1 : 0;
  const int sforzando = (slot.flags & kSlotAccent) ? 1 : 0;
  const bool fermata = (stem[kStemFermata] & 0x03) != 0;
  // The tempo mark at the start has its counterpart after the notes; the second one uses the
  // duration as shortened above.
  if (fermata)
    me.PutTempoToMeasure(Key(), g.score, w->scorePart, w->stave, -1, w->startBar, w->endBar, 2, MidiTicksOf(start));
  // The ornament: a trill column's trill, else the first of the stem's own.
  int ornament = 0, ornamentAcc = 0, strokes = 0;
  if (g.trill) {
    ornament = kOrnamentTrill;
    // The trill's bits decode to the codes OrnamentAccidental uses: a trill value of 3 gives 128,
    // 5 gives 32 and 7 gives 8.
    const int bits = (g.trill >> 1) & 3;
    ornamentAcc = bits == 1 ? 128 : bits == 2 ? 32 : bits == 3 ? 8 : 0;
  } else if (stem[kStemMordent] & 0xC0) {
    ornament = kOrnamentMordent;
    ornamentAcc = OrnamentAccidental(stem[kStemMordent]);
  } else if (stem[kStemInvertedMordent] & 0xC0) {
    ornament = kOrnamentInvertedMordent;
    ornamentAcc = OrnamentAccidental(stem[kStemInvertedMordent]);
  } else if (stem[kStemTurn] & 0xC0) {
    ornament = kOrnamentTurn;
    ornamentAcc = OrnamentAccidental(stem[kStemTurn]);
  } else if (stem[kStemTremolo] & 0x07) {
    ornament = kOrnamentTremolo;
    // Strokes above four would leave no unit of time: they play as four.
    strokes = std::min(stem[kStemTremolo] & 0x07, 4);
  }
  // -1 lets each note keep the velocity in its own record.
  const int velocityOverride = sforzando ? kSforzandoVelocity : -1;
  // The high half of the shape byte is the number of notes that belong to the stem, which is what
  // ends the walk.
  int notes = stem[kStemShape] >> 4;
  int ok = 1;
  bool first = true;
  for (int off = slot.stem + stem[rec::kSize]; notes > 0 && off <= LastOffset(stave);) {
    BYTE* r = Rec(stave, off);
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "not~")) {
      // A note's fields reach up to byte 17, so a shorter record isn't converted. It still counts
      // as one of the stem's notes.
      if (r[rec::kSize] >= 18) {
        const int velocity = velocityOverride >= 0 ? velocityOverride : r[kNoteVelocity];
        if (!ScoreMidiPutStemGroupNote(g, slot.stem, r, start, duration, velocity, accent, sforzando, legato,
                                       first ? ornament : 0, ornamentAcc, strokes))
          ok = 0;
      }
      // Only the first note of the group carries the ornament; the others sound plainly.
      first = false;
      --notes;
    } else if (!SkippedInGroup(r)) {
      break;
    }
    off += r[rec::kSize];
  }
  if (fermata)
    me.PutTempoToMeasure(Key(), g.score, w->scorePart, w->stave, -1, w->startBar, w->endBar, 1,
                         MidiTicksOf(start + duration));
  return ok;
}

namespace {

// Beam groups by voice row: ids, start columns, positions and the members' neighbouring beam counts.
void BeamGroupsByVoice(const BYTE* stave, MeasureWork* w) {
  // Grace columns taken over from the next measure stand at the end of the array and are left out
  // here.
  const int own = w->columnCount - w->graceColumnsTaken;
  for (int r = 0; r < kMeasureMaxRows; ++r) {
    // Ordinary columns and graces are grouped in separate passes, so a grace between two beamed
    // notes does not split their group.
    for (int pass = 0; pass < 2; ++pass) {
      int id = 0, position = 0;
      StemGroupSlot* prev = nullptr;
      for (int c = 0; c < own; ++c) {
        MeasureColumn& col = w->columns[c];
        if (col.grace != (pass == 1)) continue;
        StemGroupSlot& g = col.slots[r];
        if (!Used(g)) continue;
        // Cleared first because the links are filled only when a neighbour is found; a member at
        // either end keeps 0 on its outer side.
        g.beamPrev = g.beamNext = 0;
        const bool beamable = (g.flags & (kSlotBeamable | kSlotContinues)) != 0;
        if (beamable) {
          if (id == 0) {
            id = ScoreMidiNextBeamId();
            position = 0;
            prev = nullptr;
            g.beamStartColumn = c;
          } else {
            g.beamStartColumn = prev ? prev->beamStartColumn : c;
          }
          g.beamId = id;
          // Positions count from 1, and RegroupBeams subtracts one for the index in the record.
          g.beamPosition = ++position;
          if (prev) {
            // Each member links back and also completes the one before it. Two notes with one beam
            // each end up with previous 0, next 1 and previous 1, next 0.
            g.beamPrev = prev->beamCount;
            prev->beamNext = g.beamCount;
          }
          prev = &g;
        } else if ((g.flags & (kSlotNew | kSlotOneStemBeam)) && g.stem >= 0 && g.stem <= LastOffset(stave) &&
                   (Rec(stave, g.stem)[kStemShape] & 0x02) && Rec(stave, g.stem)[kStemBeams] != 0) {
          // A new beamed stem that joins no other: a beam of its own.
          g.beamId = ScoreMidiNextBeamId();
          g.beamStartColumn = c;
          g.beamPosition = 1;
        } else {
          g.beamId = 0;
          g.beamPosition = 0;
        }
        // A rest, or a member that goes on, keeps the group open.
        if (g.noteCount != 0 && !(g.flags & kSlotContinues)) {
          id = 0;
          prev = nullptr;
        }
      }
    }
  }
}

// The stream a column's records are in.
// A note's score position counts from the barline of the bar it is put under (the document finds its record at the
// bar's offset plus the note's): the start barline, or for columns taken over from the next measure that measure's.
int BarRecordOf(const MeasureWork* w, const MeasureWork* neighbour) {
  const MeasureWork* owner = neighbour != nullptr ? neighbour : w;
  // Zero makes the position count from the start of the record stream.
  return owner->startBar != 0 && owner->startRecord >= 0 ? owner->startRecord : 0;
}

// Offsets in a column taken over from the next measure refer to that measure's row. The result can
// be null, and the caller then skips the column.
BYTE* ColumnStream(ScoreRoot* score, BYTE* stave, const MeasureColumn& col, const MeasureWork* neighbour) {
  if (col.fromNeighbour && neighbour != nullptr) return RowStave(score, neighbour->row);
  return stave;
}

// Puts whatever marks stand at a column; absent ones have a negative offset and drop out in the
// called functions. A hairpin's end goes before a start at the same time, so the old one is closed
// first. A short crescendo runs to the measure's end. The results are ignored, so a refused mark
// does not fail the measure.
void PutColumnMarks(ScoreRoot* score, const BYTE* stave, MeasureWork* w, const MeasureMarks& m, long time,
                    long measureEnd) {
  ScoreMidiPutDynamic(score, stave, w->scorePart, w->stave, m.dynamic, w->startBar, w->endBar, time, w->templates);
  ScoreMidiPutPedal(score, stave, w->scorePart, w->stave, m.pedal, w->startBar, w->endBar, time, w->templates);
  ScoreMidiPutHairpin(score, stave, w->scorePart, w->stave, m.hairpinEnd, w->startBar, w->endBar, time);
  ScoreMidiPutHairpin(score, stave, w->scorePart, w->stave, m.hairpinStart, w->startBar, w->endBar, time);
  ScoreMidiPutShortCrescendo(score, stave, w->scorePart, w->stave, m.shortCrescendo, w->startBar, w->endBar, measureEnd,
                             time);
}

// The beam record among a stem's attachments (before its first note), or -1.
int BeamRecordOf(const BYTE* stave, int stem) {
  const int last = LastOffset(stave);
  if (stem < 0 || stem > last) return -1;
  // The walk stops at the first record that isn't an attachment, so a beam of a later stem is
  // never taken for this one's.
  for (int off = stem + Rec(stave, stem)[rec::kSize]; off <= last;) {
    const BYTE* r = Rec(stave, off);
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "beam") || IsTag(r, "bea~")) return off;
    if (!SkippedInGroup(r)) break;
    off += r[rec::kSize];
  }
  return -1;
}

// Members of each beam group: the count of the group a slot belongs to.
int BeamGroupCount(const MeasureWork* w, int row, int id) {
  // The id alone is enough to find the members, since each group drew a fresh one from
  // ScoreMidiNextBeamId.
  int n = 0;
  for (int c = 0; c < w->columnCount; ++c)
    if (Used(w->columns[c].slots[row]) && w->columns[c].slots[row].beamId == id) ++n;
  return n;
}

// Beam records of new stem groups that differ from the groups computed by voice are replaced or rewritten;
// later records move and the driver converts the measure again.
void RegroupBeams(ScoreRoot* score, int row, BYTE** stave, MeasureWork* w, MeasureWork* neighbour) {
  const int own = w->columnCount - w->graceColumnsTaken;
  // Runs backwards because an edit moves the records behind it.
  for (int c = own - 1; c >= 0; --c) {
    MeasureColumn& col = w->columns[c];
    for (int r = kMeasureMaxRows - 1; r >= 0; --r) {
      StemGroupSlot& g = col.slots[r];
      // Only groups new since the last conversion, or with a one-stem beam, are touched; the beam
      // records of other groups stay as they are.
      if (!Used(g) || !(g.flags & (kSlotNew | kSlotOneStemBeam)) || g.noteCount == 0) continue;
      if (g.stem < 0 || g.stem > LastOffset(*stave) || !IsTag(Rec(*stave, g.stem), "stem")) continue;
      // The first member of a group carries the beam record itself, later members a continuation;
      // -1 means no record at all.
      const int want = g.beamId == 0 ? -1 : (g.beamPosition <= 1 ? REC_BEAM : REC_BEAT);
      const int have = BeamRecordOf(*stave, g.stem);
      const int haveType = have < 0 ? -1 : GetRecordType(Rec(*stave, have));
      const int count = g.beamId ? BeamGroupCount(w, r, g.beamId) : 0;
      const int index = std::max(g.beamPosition - 1, 0);
      // With the right kind of record in place only its fields are rewritten. Its size stays the
      // same, so no offsets move.
      if (want == haveType) {
        if (have < 0) continue;
        BYTE* b = Rec(*stave, have);
        const bool same = want == REC_BEAM ? (Word(b + 16) == g.beamId && b[18] == count)
                                           : (Word(b + 8) == g.beamId && b[10] == count && b[11] == index);
        if (!same) SetBeamOrTupletFields(*stave, have, want, g.beamId, count, index, g.code);
        continue;
      }
      // The neighbour's offsets have to move only when its row uses the very stream being edited.
      const bool sharesStream = neighbour != nullptr && RowStave(score, neighbour->row) == *stave;
      if (have >= 0) {
        const int size = Rec(*stave, have)[rec::kSize];
        // Removing or adding a record can give the row a new stream, so the pointer is fetched
        // again before anything else is read. The caller's pointer is updated with it.
        if (!StaveRemoveBeamOrTuplet(score, row, g.stem, have)) continue;
        *stave = RowStave(score, row);
        ScoreMidiShiftOffsets(score, row, w, sharesStream ? neighbour : nullptr, have, -size);
      }
      if (want >= 0) {
        // A new beam record goes directly behind its stem, ahead of the notes.
        const int at = g.stem + Rec(*stave, g.stem)[rec::kSize];
        if (StaveAddBeamOrTuplet(score, row, g.stem, want, g.beamId, count, index, g.code) == 0xffff) continue;
        *stave = RowStave(score, row);
        ScoreMidiShiftOffsets(score, row, w, sharesStream ? neighbour : nullptr, at, g_aRecordTypes[want].bSize);
      }
      MarkStemForRelayout(Rec(*stave, g.stem));
      // Set when a record was added or removed, so the driver can tell that the measure needs
      // another conversion.
      w->staveChanged = true;
    }
  }
}

}  // namespace

// Corrects the stored offsets after a record was inserted or removed at a place. Inserting 12
// bytes at 100 moves 100 to 112 and leaves 99. Removing a 12-byte record at 100 moves 112 to 100
// and leaves 100 itself.
void ScoreMidiShiftOffsets(ScoreRoot* score, int, MeasureWork* w, MeasureWork* neighbour, int at, int delta) {
  // An insertion moves the records from its place on; a removal those behind the removed record.
  auto shift = [&](int* off) {
    // Negative offsets mean "none" and must stay negative.
    if (*off < 0) return;
    if (delta > 0 ? *off >= at : *off > at) *off += delta;
  };
  auto shiftMarks = [&](MeasureMarks* m) {
    shift(&m->tempo);
    shift(&m->dynamic);
    shift(&m->pedal);
    shift(&m->hairpinStart);
    shift(&m->hairpinEnd);
    shift(&m->shortCrescendo);
  };
  for (MeasureWork* area : {w, neighbour}) {
    if (area == nullptr) continue;
    shift(&area->endRecord);
    shiftMarks(&area->endMarks);
    for (int c = 0; c < area->columnCount; ++c) {
      MeasureColumn& col = area->columns[c];
      // A column taken over holds offsets of the neighbour's row, so an edit to this one does not
      // apply to it.
      if (area == w && col.fromNeighbour) continue;
      shift(&col.record);
      shiftMarks(&col.marks);
      for (StemGroupSlot& g : col.slots)
        if (Used(g)) shift(&g.stem);
    }
  }
  // The end bar names its record by offset.
  MeasureMidiEngine().ChangeBarLineIndex(Key(), score, w->endRecord, w->scorePart, w->stave, w->endBar);
}

// Converts one measure from score records to engine events and writes the resulting times back
// into the records. The order matters: the length is settled first because everything later is
// clipped to it, and beam groups are computed before the columns use them. Records are inserted or
// removed only after all columns are done. Returns 0 for a null argument or when a stem group
// could not be put.
int ScoreMidiConvertMeasure(ScoreRoot* score, int row, BYTE* stave, MeasureWork* w, MeasureWork* neighbour, int) {
  if (score == nullptr || stave == nullptr || w == nullptr) return 0;
  const MeasureEngine& me = MeasureMidiEngine();
  void* key = Key();
  const int part = w->scorePart, st = w->stave;
  w->tiedIntoNext = false;

  // 1-2. The measure's events go and its length is set; the engine's length stands unless it answers none.
  me.ClearMeasure(key, score, part, st, w->startBar, w->endBar, 1);
  // The bits above the length are flags; they go to the engine with the length and must survive
  // when the length is replaced.
  const DWORD flags = w->duration & ~kMeasureLengthMask;
  const int ours = MidiTicksOf(MeasureLength(w));
  int shorter = 0, longer = 0;
  const int used = me.SetMeasureDuration(key, score, part, st, w->startBar, w->endBar,
                                         static_cast<unsigned int>(ours) | flags, w->staveIndex, &shorter, &longer);
  if (used >= 0) {
    // The engine answers in MIDI ticks, so the value is converted back. The cap keeps a very long
    // measure from spilling into the flag bits.
    const long ticks = std::min<long>(static_cast<long>(used) * kNotationTicksPerMidiTick, kMeasureLengthMask);
    w->duration = flags | static_cast<DWORD>(ticks);
  }
  const long length = MeasureLength(w);

  // 3. The length and the time signature go into the start barline.
  if (w->startRecord >= 0 && w->startRecord <= LastOffset(stave)) {
    BYTE* bar = Rec(stave, w->startRecord);
    // The time signature takes two bytes at offset 30, so the record must be at least 32 bytes
    // long.
    if (IsTag(bar, "barl") && bar[rec::kSize] >= kBarTimeSign + 2) {
      unsigned char clef = 0, numerator = 4, denomLog2 = 2, slur = 0, tf = 0, ts = 0, tv = 0, ottava = 0;
      signed char keySig = 0;
      int hairpin = 0, crescendo = 0, phase = 0, overhang = 0, crossing = 0;
      // The first column's time signature replaces the 4/4 preset before the engine is asked for
      // the bar's own.
      if (w->columnCount > 0) {
        numerator = static_cast<unsigned char>(w->columns[0].numerator);
        denomLog2 = static_cast<unsigned char>(w->columns[0].denomLog2);
      }
      me.GetBarClefSigns(key, score, part, st, w->startBar, &clef, &keySig, &numerator, &denomLog2, &hairpin,
                         &crescendo, &slur, &tf, &ts, &phase, &overhang, &tv, &ottava, &crossing);
      WrD(bar, kBarLength, static_cast<DWORD>(MidiTicksOf(length)));
      // The denominator is a power of two: 3 gives 8, so 6/8 is stored as 0x0608. The cap at 7
      // gives 128, the largest power that fits the low byte.
      const int noteValue = denomLog2 == 0 ? 0 : (1 << std::min<int>(denomLog2, 7));
      WrW(bar, kBarTimeSign, (numerator << 8) | (noteValue & 0xFF));
    }
  }

  // 4. Graces before the beat.
  if (GetGraceNoteTiming() == kGracesBeforeBeat)
    ScoreMidiTimeGracesBeforeBeat(score, row, stave, w, neighbour, 0);
  else
    w->convertedColumns = w->columnCount - w->graceColumnsTaken;

  // 5-7. Accidentals, beam groups and swing.
  signed char accidentals[128] = {};
  BeamGroupsByVoice(stave, w);
  if (GetSwingPlayback()) ScoreMidiApplySwing(score, row, stave, w);

  // 8. The columns.
  int ok = 1;
  for (int c = 0; c < w->convertedColumns; ++c) {
    MeasureColumn& col = w->columns[c];
    BYTE* stream = ColumnStream(score, stave, col, neighbour);
    if (stream == nullptr) continue;
    // A measure of length zero still accepts a column at its very start.
    const bool within = col.start >= 0 && col.start < std::max<long>(length, 1);
    if (!col.fromNeighbour && col.record >= 0 && col.record <= LastOffset(stream)) {
      BYTE* rec = Rec(stream, col.record);
      if (IsColumnRecord(rec))
        WrD(rec, kColumnStart, static_cast<DWORD>(std::min(MidiTicksOf(col.start), MidiTicksOf(length))));
    }
    if (within && !col.fromNeighbour) PutColumnMarks(score, stream, w, col.marks, col.start, length);
    bool first = true;
    for (int r = 0; r < kMeasureMaxRows; ++r) {
      StemGroupSlot& g = col.slots[r];
      if (!Used(g)) continue;
      // Rows repeat the four voices, so the low two bits give the voice; 0x40 marks one that was
      // set explicitly.
      const int voice = (r & 3) | ((g.flags & kSlotExplicitVoice) ? 0x40 : 0);
      if (g.stem >= 0 && g.stem <= LastOffset(stream) && IsTag(Rec(stream, g.stem), "stem"))
        ScoreMidiSetStemBeams(stream, g.stem, voice, g.beamCount, g.beamPrev, g.beamNext);
      if (g.start >= 0 && (g.start < length || length == 0) && g.noteCount > 0) {
        // A group running over the barline is cut there: with length 80640, start 70560 and
        // duration 20160, it sounds for 10080.
        const long duration = length > 0 ? std::min(g.duration, length - g.start) : g.duration;
        GroupContext ctx{score,
                         stream,
                         w,
                         &col,
                         r,
                         w->templates[r & 3],
                         col.fromNeighbour,
                         BarRecordOf(w, col.fromNeighbour ? neighbour : nullptr),
                         accidentals,
                         first ? col.trill : 0,
                         (col.flags & 1) != 0};
        if (!ScoreMidiConvertStemGroup(ctx, g, g.start, duration)) ok = 0;
      }
      // Any used slot clears this, even one without notes, so a trill sounds only if the column's
      // first used slot can play it.
      first = false;
    }
    // Lyrics belong to this measure's ordinary columns, so graces and columns taken over are left
    // out.
    if (!col.grace && within && !col.fromNeighbour && col.record >= 0) {
      char* text = nullptr;
      GetLyricTextCopy(score, row, col.record, &text);
      if (text != nullptr) {
        if (*text)
          me.PutLyricToMeasure(key, score, part, st, col.record, w->startBar, w->endBar, MidiTicksOf(col.start), text);
        // The text is a copy that this function owns; it is freed even when empty.
        delete[] text;
      }
    }
  }

  // 9. Beams regrouped by voice, the marks after the last column, the crescendos and the end bar's trill state.
  RegroupBeams(score, row, &stave, w, neighbour);
  // Read only now because RegroupBeams may have moved the records: both the stream pointer and
  // these offsets have been corrected by then.
  const MeasureMarks& m = w->endMarks;
  ScoreMidiPutHairpin(score, stave, part, st, m.hairpinEnd, w->startBar, w->endBar, length);
  ScoreMidiPutHairpin(score, stave, part, st, m.hairpinStart, w->startBar, w->endBar, length);
  ScoreMidiPutShortCrescendo(score, stave, part, st, m.shortCrescendo, w->startBar, w->endBar, length, length);
  ScoreMidiPutDynamic(score, stave, part, st, m.dynamic, w->startBar, w->endBar, length, w->templates);
  ScoreMidiPutPedal(score, stave, part, st, m.pedal, w->startBar, w->endBar, length, w->templates);
  // Runs after every mark has been put, and only if the measure had a crescendo mark or began
  // inside a hairpin or crescendo.
  if (w->hadCrescendoMark || w->startHairpin || w->startCrescendo)
    me.ProcessCrescendos(key, score, part, st, w->startBar, w->endBar);
  // The end bar is given an empty trill state.
  me.SetBarTrill(key, score, part, st, w->endBar, 0, 0, 0, 0, 0);
  return ok;
}
