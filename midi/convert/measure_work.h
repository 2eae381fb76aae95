// The work area of one measure's conversion and the steps that fill and convert it: the scan that reads a
// measure of a stave into the area and sets its bars' attributes, the voice and time assignment, and the
// conversion of its notes and marks. The area lives in memory only, for one measure sync.
#pragma once

#include "platform/types.h"

struct ScoreRoot;

// Capacities of the work area.
constexpr int kMeasureMaxColumns = 64;
constexpr int kMeasureMaxRows = 8;
constexpr int kStemGroupMaxTuplets = 15;

// The measure duration word: notation ticks in the low 29 bits, three flags on top.
constexpr DWORD kMeasureRepeatLast = 0x80000000u;     // repeat the last measure's length
constexpr DWORD kMeasureLocked = 0x40000000u;         // the engine gives the time signature's length
constexpr DWORD kMeasureKeepSignature = 0x20000000u;  // a multi-measure rest: the notated signature stands
constexpr DWORD kMeasureLengthMask = 0x1FFFFFFFu;

// Notation ticks are MIDI ticks times 210 (20,160 to a quarter).
constexpr int kNotationTicksPerMidiTick = 210;
// MIDI ticks of a notation time, rounded to the nearest; never negative.
int MidiTicksOf(long notationTicks);

// Flags of a stem-group slot.
enum StemSlotFlag : DWORD {
  kSlotUsed = 0x0001,
  kSlotExplicitVoice = 0x0002,  // the user gave the voice (byte 19 bit 6)
  kSlotRest = 0x0004,
  kSlotWholeOrBreve = 0x0008,
  kSlotUp = 0x0010,  // stem up as played
  kSlotDown = 0x0020,
  kSlotTied = 0x0040,  // a note of the group ties to the following note
  kSlotNew = 0x0080,   // entered since the last conversion
  kSlotAccent = 0x0100,
  kSlotWholeMeasureRest = 0x0200,
  kSlotBeamStart = 0x0400,   // a 'beam' record follows the stem
  kSlotBeamMember = 0x0800,  // a 'bea~' record follows the stem
  kSlotOneStemBeam = 0x1000,
  kSlotPlaced = 0x2000,
  kSlotBeamable = 0x4000,    // may be beamed with the row's previous group
  kSlotContinues = 0x8000,   // the row's next group may be beamed with it
  kSlotMultiRest = 0x10000,  // a multi-measure rest
};

// Kinds of a tuplet link.
enum TupletLinkKind : int {
  kTupletMember = 0,
  kTupletStart = 1,
  kTupletLast = 2,
  kTupletSingle = 3,  // a tuplet of one stem group
};

struct TupletLink {
  int id = 0;
  int distance = 0;  // of the 'tupl' or 'tup~' record from the 'stem' record
  int kind = 0;
  int actual = 0;  // the ratio as the record holds it
  int normal = 0;
};

struct StemGroupSlot {
  int stem = -1;  // offset of the 'stem' record
  DWORD flags = 0;
  int code = 0;  // duration code (low four bits of byte 16)
  int dots = 0;
  int multiRest = 0;  // count of a multi-measure rest (byte 16 bit 7)
  int beamCount = 0;  // code - 4 for codes above 4
  int noteCount = 0;
  int velocity = 0;
  int voice = 0;  // byte 19 low bits
  int beamId = 0;
  int beamDistance = 0;  // of the beam record from the 'stem' record
  int beamStartColumn = 0;
  int beamPosition = 0;
  int beamPrev = 0;  // beam counts of the group's neighbours in its beam group
  int beamNext = 0;
  int tupletCount = 0;
  TupletLink tuplets[kStemGroupMaxTuplets];
  long start = 0;     // notation ticks from the measure start
  long duration = 0;  // notation ticks
  long end = 0;
};

// Record offsets of the marks that stand at a column (or follow the measure's last column); -1 none.
struct MeasureMarks {
  int tempo = -1;
  int dynamic = -1;
  int pedal = -1;
  int hairpinStart = -1;
  int hairpinEnd = -1;
  int shortCrescendo = -1;
};

struct MeasureColumn {
  int record = -1;  // offset of the 'vrte' or 'grcn' record
  bool grace = false;
  bool fromNeighbour = false;  // a grace column taken over from the next measure
  int clef = 0;
  int key = 0;
  int numerator = 4;
  int denomLog2 = 2;
  int ottava = 0;
  int flags = 0;  // bit 0 under a slur
  int hairpinVelocity = 0;
  int trill = 0;  // nonzero under a trill: bit 0 set, bits 1-2 the accidental
  bool trillEnd = false;
  int groupCount = 0;  // the record's count of stem groups
  MeasureMarks marks;
  long start = 0;  // notation ticks from the measure start
  long earliestEnd = 0;
  long latestEnd = 0;
  StemGroupSlot slots[kMeasureMaxRows];
};

// Everything of a work area but its columns, so that clearing an area need not write the columns it never used.
struct MeasureHeader {
  int row = 0;
  int scorePart = 0;
  int staveIndex = 0;
  int stave = 0;  // the stave number the engine calls take
  int startRecord = -1;
  int endRecord = -1;
  int startBar = 0;
  int endBar = 0;
  long startTime = 0;  // notation ticks
  long endTime = 0;
  DWORD duration = 0;  // length and flags as above
  bool firstOfLine = false;
  bool lastOfLine = false;
  int trillReference = 0;  // halvings of a whole note, for the trill rate
  MeasureMarks endMarks;   // marks that follow the last column
  int startHairpin = 0;    // hairpin, crescendo and slur state at the start bar
  int startCrescendo = 0;
  int startSlur = 0;
  int startNoteCrossing = 0;
  int hairpinOpen = 0;  // at the end of the measure
  int crescendo = 0;
  int hadCrescendoMark = 0;
  int trillRunning = 0;
  int jumpFlags = 0;
  int startBarGraces = 0;  // the start bar's grace flag for its own measure (graces before the beat)
  int endBarGraces = 0;    // the end bar's grace flag for the following measure
  BYTE templates[4] = {0, 0, 0, 0};
  int columnCount = 0;
  int convertedColumns = 0;  // the columns that convert (trailing taken-over graces left out)
  int rowCount = 0;
  int graceColumnsTaken = 0;    // grace columns copied from the next measure
  int gracesBeforeBarline = 0;  // leading grace columns that sound in the previous measure
  int voiceLimit = 4;
  // Results the driver reads.
  bool staveChanged = false;  // beams were regrouped: scan and convert again
  bool tiedIntoNext = false;  // the last note put ties on and ends at the barline
};

// The columns from columnCount on stay as a new area has them: a column is written only once it is counted, and a
// column taken back is cleared. Clearing an area relies on it and clears the counted columns only.
struct MeasureWork : MeasureHeader {
  MeasureColumn columns[kMeasureMaxColumns];
};

// A cleared work area (null when none can be had) and its release. An area given back is cleared and kept for the
// next one asked for, up to a few: a measure sync takes one or two at a time, each nested re-conversion one more.
MeasureWork* AllocMeasureWork();
void FreeMeasureWork(MeasureWork* work);

// Reads the measure named by *recordOffset (a barline record, or a record inside the measure; a negative offset
// names the measure that ends at the barline at minus that offset) into the work area and sets its end bar's
// attributes. On return *recordOffset holds the start barline's offset. 1 when the measure was read; 0 for more
// than 64 columns, more than 8 stem groups in a column, or no measure after the start barline.
int ScoreMidiConvertBarAttributes(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work, MeasureWork* neighbour,
                                  int* recordOffset);
// A stem group's duration in notation ticks from its slot and its column's time signature; a whole-measure rest
// is flagged in `flagged` when given.
long ScoreMidiStemGroupTicks(const MeasureColumn& column, const StemGroupSlot& slot, StemGroupSlot* flagged);
// Places every column's stem groups into voice rows, times the columns, handles grace notes on the beat and sets
// the measure length and its flags. 0 on failure.
int ScoreMidiAssignVoices(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work, MeasureWork* neighbour);
// Puts the measure's notes and marks into the engine. 1, or 0 on failure.
int ScoreMidiConvertMeasure(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work, MeasureWork* neighbour,
                            int recordOffset);
// Times grace notes before the beat; with `quiet` the bars' grace flags are left alone.
int ScoreMidiTimeGracesBeforeBeat(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work, MeasureWork* neighbour,
                                  int quiet);

// The parts of the steps above.

// MIDI pitch 0-127 of a staff step (128 the bottom line) under a clef and key, the written accidental stored in
// the measure's accidental state (128 signed bytes, one per pitch; null for none).
int ScoreMidiPitchOfStep(int step, int accidental, int clef, int key, signed char* state);
// The lowest step of an up-stem group, the highest of a down-stem group; 127 for a record that is no 'stem'.
int ScoreMidiStemGroupStep(const BYTE* stave, int stemOffset);
// The row of column `other` whose stem group's outer step is nearest to the group in (column, slot).
int ScoreMidiNearestVoiceRow(const BYTE* stave, const MeasureWork* work, int column, int slot, int other);
// Whether `later` may continue the voice row that `earlier` stands in.
bool ScoreMidiCanJoinVoice(const BYTE* stave, const StemGroupSlot& earlier, const StemGroupSlot& later,
                           bool earlierGrace, bool laterGrace);
// Marks two groups of one row beamable when their stems' beams say so.
void ScoreMidiMarkBeamable(const BYTE* stave, StemGroupSlot* earlier, StemGroupSlot* later);
// Moves the group of row `from` to row `to` of a column, the groups between moving by one row.
void ScoreMidiShiftVoiceRows(MeasureColumn* column, int from, int to);
// A column's start and each of its rows' ends (rowEnd in and out, notation ticks).
void ScoreMidiColumnTimes(MeasureWork* work, int column, long prevStart, bool first, long rowEnd[kMeasureMaxRows]);
int ScoreMidiTimeGracesOnBeat(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work);
int ScoreMidiApplySwing(ScoreRoot* score, int row, BYTE* stave, MeasureWork* work);
// Writes a stem's beam counts (its own, the previous and the next member's) and its voice byte.
void ScoreMidiSetStemBeams(BYTE* stave, int stemOffset, int voice, int own, int prev, int next);
// Corrects the record offsets held in the work area (and in a neighbour area on the same stream) after `delta`
// bytes were inserted (positive) or removed at `at`, and tells the end bar its record's new offset.
void ScoreMidiShiftOffsets(ScoreRoot* score, int row, MeasureWork* work, MeasureWork* neighbour, int at, int delta);
// The next beam id (never 0).
int ScoreMidiNextBeamId();

// The marks: volume, pedal, hairpin and short crescendo events (time in notation ticks; 1 when every event was
// put, 0 and nothing put for another record).
int ScoreMidiDynamicVolume(int variant);
int ScoreMidiPutDynamic(ScoreRoot* score, const BYTE* stave, int scorePart, int staveNumber, int offset, int startBar,
                        int endBar, long time, const BYTE templates[4]);
int ScoreMidiPutPedal(ScoreRoot* score, const BYTE* stave, int scorePart, int staveNumber, int offset, int startBar,
                      int endBar, long time, const BYTE templates[4]);
int ScoreMidiPutHairpin(ScoreRoot* score, const BYTE* stave, int scorePart, int staveNumber, int offset, int startBar,
                        int endBar, long time);
int ScoreMidiPutShortCrescendo(ScoreRoot* score, const BYTE* stave, int scorePart, int staveNumber, int offset,
                               int startBar, int endBar, long endTime, long startTime);
// Number of trill notes for a note of `length` MIDI ticks.
int ScoreMidiTrillRate(int length);
