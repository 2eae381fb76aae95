// Services the score model calls in the folders above it (MIDI engine, application shell, layout, converter).
// The score model declares them here as function tables; the folder that provides a service registers its table
// at start-up. Until a table is registered the score model uses the built-in defaults, which behave as the
// services do when they have nothing to work on (no MIDI document, no open document).
#pragma once

#include "platform/text/cstring.h"
#include "platform/types.h"
#include "score/score_layout.h"

struct ScoreWorkspace;
struct ScoreRoot;

// Exported calls of the MIDI engine. Every score call takes the score key (the current workspace) and the score.
struct ScoreMidiEngineServices {
  // Makes sure the track of the stave showing that part exists. The result is not used.
  LONG (*NewTrack)(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int part);
  // Puts a bar event into the part's track; returns the bar handle in the low word, 0 without a MIDI document.
  // The position is the bar record's offset in its stave, by which the engine's users find the barline again;
  // the value is the handle of the bar the new one goes before (0: none).
  LONG(*PutBarLine)
  (ScoreWorkspace* key, ScoreRoot* score, int repeatStart, int repeatEnd, int repeatCount, int voltaLow, int voltaHigh,
   int scorePart, int page, int system, int position, int part, LONG tickTime, int value, int stave);
  LONG (*AdjustRepetitions)(ScoreWorkspace* key, ScoreRoot* score);
  // Absolute tick time of a bar; -1 when there is no such bar.
  LONG (*GetTime)(ScoreWorkspace* key, ScoreRoot* score, int scorePart, int part, int barHandle);
  void (*GetFirstPortChannel)(int* port, int* channel, int* step);
  void (*GetNextPortChannel)(int* port, int* channel, int* step);
  int (*DevToDevSet)(int port);
  int (*DevSetToDev)(int deviceIndex);
  LONG (*OnDelScore)(ScoreWorkspace* key);
};

// Calls into the application shell.
struct ScoreAppServices {
  // The shared report of a misused call or a failed consistency check; does nothing in the application.
  void (*EmptyHandler)();
  // Writes the whole-score snapshot file of the document holding this score and puts its name (at most 260
  // characters with the terminator) into the buffer; 0 when no open document holds the score.
  int (*WriteUndoSnapshotOfScore)(ScoreRoot* score, char* nameBuffer);
  // The document option that marks new lyric lines (their default kind is then 0x1D instead of 0x0D).
  BOOL (*NewLyricLinesMarked)();
  // Bit 15 of the editing tool state: shape-editing mode.
  BOOL (*IsShapeEditingMode)();
  // The document's autosave settings: interval in minutes, change limit, mode (0 time, 1 changes, 2 either).
  void (*GetAutoSaveSettings)(int* interval, int* limit, int* mode);
  // The path of the autosave backup (the setting "AutoSaveFile" with its folder resolved).
  CString (*GetAutoSaveFile)();
  // Colour `index` of the view settings' colour table (0: the entry before the four voice colours, which new
  // scores give their "Lyric" style); FALSE when no view answers.
  BOOL (*GetViewColour)(int index, COLORREF* colour);
};

// Layout and editing calls of the notation folder.
struct ScoreLayoutServices {
  // Lays out a 'vrte' or 'grcn' column of the stave at row 0 and writes its boxes.
  LONG (*LayoutChordColumn)(ScoreRoot* score, int offset);
  LONG (*LayoutClef)(ScoreRoot* score, int offset, int x, int row);
  LONG (*LayoutKeySignature)(ScoreRoot* score, int offset, int x, int row);
  LONG (*LayoutTimeSignature)(ScoreRoot* score, int offset, int x, int row);
  // The option "sound tone when inserting notes" and its application flag.
  BOOL (*IsInsertToneOn)();
  // Removes the tie records of a pair id and clears the tie bits of their notes.
  void (*DeleteTie)(ScoreRoot* score, int pairId);
  // Centre of a note head in stave coordinates, for a stave of the given height and spaces.
  POINT (*GetNoteHeadPos)(const BYTE* note, const BYTE* stem, int staveHeight, int spaces);
  // Box of a 'temk' record laid out at x; of a mark of table T1 from its glyph; of a 'text' from its string
  // (-1 when it cannot measure).
  LONG (*LayoutTempoMark)(ScoreRoot* score, int row, int offset, int x, int staveRelative);
  LONG (*LayoutMarkSymbol)(ScoreRoot* score, const char* tag, int offset);
  LONG (*MeasureTextObject)(ScoreRoot* score, int row, int offset);
  // Re-links the syllables of the stave at the row through the score object of the owning document.
  void (*RelinkLyrics)(ScoreRoot* score, int row);
  // The two inner Bezier points of a curve between two ends on the given side (style 1 tie, 0 slur); the first
  // belongs to (x1, y1). FALSE when no curve can be made; the outputs are then the ends themselves.
  BOOL (*GetCurveControlPoints)(int x1, int y1, int x2, int y2, BOOL below, POINT* first, POINT* second, int style);
  // LayoutChordColumn with the layout mode given (4 keeps a beam line the user has shaped).
  LONG (*LayoutChordColumnInMode)(ScoreRoot* score, int offset, int mode);
};

// The score-to-MIDI converter.
struct ScoreConverterServices {
  // Switches the conversion of score changes off (0) or on; returns the previous state.
  BOOL (*EnableProcessing)(BOOL on);
  // Re-converts the measure holding the record at the offset (negated: where a record was removed).
  LONG (*SyncMeasure)(ScoreWorkspace* key, ScoreRoot* score, int row, int offset);
  LONG(*SyncBarRange)
  (ScoreWorkspace* key, ScoreRoot* score, int row, int stave, int fromOffset, int system, int page, int scorePart,
   int toOffset, int toSystem, int toPage, int toScorePart);
  LONG (*ConvertStave)(ScoreWorkspace* key, ScoreRoot* score, int row, int stave, int system, int page, int scorePart);
  // Phase 1 before the measures of a score part are renumbered, 0 afterwards.
  void (*RemapTempoMeasures)(ScoreWorkspace* key, int scorePart, int phase);
  // The voice tool: gives the stem group at a page point of row 0's stave the voice (1-4); the chord column's
  // offset, or 0xffff in the low word when it fails.
  LONG (*SetStemGroupVoice)(ScoreWorkspace* key, ScoreRoot* score, int x, int y, int voice);
};

// Registers a table (copied; null entries keep the default). Null restores every default.
void SetScoreMidiEngineServices(const ScoreMidiEngineServices* table);
void SetScoreAppServices(const ScoreAppServices* table);
void SetScoreLayoutServices(const ScoreLayoutServices* table);
void SetScoreConverterServices(const ScoreConverterServices* table);
const ScoreLayoutServices& ScoreLayout();
const ScoreConverterServices& ScoreConverter();
const ScoreMidiEngineServices& ScoreMidiEngine();
const ScoreAppServices& ScoreApp();

// The score model's report of a misused call (the application's empty handler).
void ScoreReportMisuse();
