/*
 * Lets score code call the MIDI engine, the application, the layout and the converter through four
 * tables of function pointers, so it runs whether or not those layers are present. The tables
 * start out filled with the defaults defined here, which mostly do nothing and return a neutral
 * result. A Set function installs another table entry by entry, putting the default wherever an
 * entry is null, and a null table restores the defaults. Score code reads the live tables through
 * the accessors at the end, so a slot taken from them can be called without a null check.
 */
#include "score/score_services.h"

#include <cstring>

#include "platform/files/paths.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

LONG DefaultNewTrack(ScoreWorkspace*, ScoreRoot*, int, int) { return 0; }
LONG DefaultPutBarLine(ScoreWorkspace*, ScoreRoot*, int, int, int, int, int, int, int, int, int, int, LONG, int, int) {
  return 0;  // no MIDI document
}
LONG DefaultAdjustRepetitions(ScoreWorkspace*, ScoreRoot*) { return 0; }
// Answers -1 rather than 0, which keeps "no time available" distinct from a time of zero.
LONG DefaultGetTime(ScoreWorkspace*, ScoreRoot*, int, int, int) { return -1; }
// Gives the starting state of the walk; the caller keeps all three values and passes them back to
// DefaultGetNextPortChannel for each further step.
void DefaultGetFirstPortChannel(int* port, int* channel, int* step) {
  *port = 0;
  *channel = 0;
  *step = 1;
}
// Without an engine there is one output port; the walk is the engine's walk over one port.
void DefaultGetNextPortChannel(int* port, int* channel, int* step) {
  // The walk bounces between channels 0 and 15 and steps over 9 in both directions: 8 goes to 10
  // on the way up, 10 goes to 8 on the way down. The turns land one inside the end, so no end is
  // given twice running: after 15 comes 14 with step -1, after 0 comes 1 with step 1.
  int next = *channel + *step;
  if (next == 9) next += *step;
  if (next < 0) {
    *port = 0;
    *channel = 1;
    *step = 1;
  } else if (next >= 16) {
    *channel = 14;
    *step = -1;
  } else {
    *channel = next;
  }
}
// With a single port, both mappings give 0, so converting there and back returns the same port.
int DefaultDevToDevSet(int) { return 0; }
int DefaultDevSetToDev(int) { return 0; }
LONG DefaultOnDelScore(ScoreWorkspace*) { return 0; }

void DefaultEmptyHandler() {}
// Without a document the snapshot goes through the score object registered for the score.
int DefaultWriteUndoSnapshot(ScoreRoot* score, char* name) { return WriteUndoSnapshotOfScore(score, name); }
void DefaultAutoSaveSettings(int* interval, int* limit, int* mode) {
  // Each output is optional; a caller passes null for a setting it does not need.
  if (interval) *interval = 15;
  if (limit) *limit = 75;
  if (mode) *mode = 2;
}
// Without a document there is no backup to remove.
CString DefaultAutoSaveFile() { return CString(""); }

LONG DefaultLayout(ScoreRoot*, int) { return 0; }
LONG DefaultLayoutInMode(ScoreRoot*, int, int) { return 0; }
LONG DefaultLayoutAt(ScoreRoot*, int, int, int) { return 0; }
BOOL DefaultToneOff() { return FALSE; }
void DefaultDeleteTie(ScoreRoot*, int) {}
void DefaultRelink(ScoreRoot*, int) {}
LONG DefaultLayoutTempo(ScoreRoot*, int, int, int, int) { return 0; }
LONG DefaultLayoutMark(ScoreRoot*, const char*, int) { return 0; }
LONG DefaultMeasureText(ScoreRoot*, int, int) { return -1; }
// Without the layout a curve's inner points are its ends: it stays a flat line between them.
BOOL DefaultCurvePoints(int x1, int y1, int x2, int y2, BOOL, POINT* first, POINT* second, int) {
  // The points are filled in even though the result is FALSE, so a caller that ignores the result
  // still has usable coordinates.
  if (first) *first = POINT{x1, y1};
  if (second) *second = POINT{x2, y2};
  return FALSE;
}
// Until the layout registers its glyph metrics, a head is taken one space wide.
POINT DefaultHeadPos(const BYTE* note, const BYTE* stem, int h, int spaces) {
  // Guards the division below against a zero or negative count of spaces.
  if (spaces <= 0) spaces = 4;
  const int space = (h + 2) >> 2;
  SHORT left, half;
  // The 16-bit fields are copied out because a byte record gives no promise of alignment.
  std::memcpy(&left, stem + 8, 2);
  std::memcpy(&half, stem + 6, 2);
  int x = left + half - space / 2;
  if (note[10] & 0x80) x += space;
  // One step of note[9] moves the head by h / (2 * spaces), and adding spaces, half the divisor,
  // rounds to nearest. With h 32, spaces 4 and note[9] 130: (6 * 32 + 4) / 8 = 24. A larger
  // note[9] gives a smaller y.
  const int y = ((136 - note[9]) * h + spaces) / (2 * spaces);
  return POINT{x, y};
}
BOOL g_processing = TRUE;
// Returns the previous state, so a caller can switch processing off and later pass the result
// back, which keeps nested uses correct.
BOOL DefaultEnableProcessing(BOOL on) {
  BOOL was = g_processing;
  g_processing = on;
  return was;
}
LONG DefaultSyncMeasure(ScoreWorkspace*, ScoreRoot*, int, int) { return 0; }
LONG DefaultSyncBarRange(ScoreWorkspace*, ScoreRoot*, int, int, int, int, int, int, int, int, int, int) { return 0; }
LONG DefaultConvertStave(ScoreWorkspace*, ScoreRoot*, int, int, int, int, int) { return 0; }
void DefaultRemap(ScoreWorkspace*, int, int) {}
// Without the converter no stem group takes a voice.
LONG DefaultSetStemGroupVoice(ScoreWorkspace*, ScoreRoot*, int, int, int) { return 0xffff; }

// Entries are matched to slots by position. Neighbours with the same signature, such as the three
// DefaultLayoutAt slots, would swap without a compile error if the order changed.
constexpr ScoreLayoutServices kDefaultLayout = {
    DefaultLayout,    DefaultLayoutAt,    DefaultLayoutAt,    DefaultLayoutAt,   DefaultToneOff,
    DefaultDeleteTie, DefaultHeadPos,     DefaultLayoutTempo, DefaultLayoutMark, DefaultMeasureText,
    DefaultRelink,    DefaultCurvePoints, DefaultLayoutInMode};
constexpr ScoreConverterServices kDefaultConverter = {
    DefaultEnableProcessing, DefaultSyncMeasure, DefaultSyncBarRange,
    DefaultConvertStave,     DefaultRemap,       DefaultSetStemGroupVoice};
// Constant initialisation fills the tables before any dynamic initialiser runs, so a table
// installed during static start-up is not overwritten afterwards.
constinit ScoreLayoutServices g_layout = kDefaultLayout;
constinit ScoreConverterServices g_converter = kDefaultConverter;

constexpr ScoreMidiEngineServices kDefaultMidi = {
    DefaultNewTrack,    DefaultPutBarLine,          DefaultAdjustRepetitions,
    DefaultGetTime,     DefaultGetFirstPortChannel, DefaultGetNextPortChannel,
    DefaultDevToDevSet, DefaultDevSetToDev,         DefaultOnDelScore};
BOOL DefaultLyricLinesMarked() { return FALSE; }
BOOL DefaultShapeMode() { return FALSE; }
// Leaves the colour output untouched; FALSE tells the caller to use its own colour.
BOOL DefaultViewColour(int, COLORREF*) { return FALSE; }
constexpr ScoreAppServices kDefaultApp = {DefaultEmptyHandler, DefaultWriteUndoSnapshot, DefaultLyricLinesMarked,
                                          DefaultShapeMode,    DefaultAutoSaveSettings,  DefaultAutoSaveFile,
                                          DefaultViewColour};

constinit ScoreMidiEngineServices g_midi = kDefaultMidi;
constinit ScoreAppServices g_app = kDefaultApp;

template <typename T>
void Take(T& slot, T value, T fallback) {
  // A null entry brings back the default, not the function installed before. Installing a table
  // with one entry set therefore resets all its other slots.
  slot = value ? value : fallback;
}

}  // namespace

// The entries are copied, so the caller's table need not outlive the call.
void SetScoreMidiEngineServices(const ScoreMidiEngineServices* t) {
  if (!t) {
    g_midi = kDefaultMidi;
    return;
  }
  Take(g_midi.NewTrack, t->NewTrack, kDefaultMidi.NewTrack);
  Take(g_midi.PutBarLine, t->PutBarLine, kDefaultMidi.PutBarLine);
  Take(g_midi.AdjustRepetitions, t->AdjustRepetitions, kDefaultMidi.AdjustRepetitions);
  Take(g_midi.GetTime, t->GetTime, kDefaultMidi.GetTime);
  Take(g_midi.GetFirstPortChannel, t->GetFirstPortChannel, kDefaultMidi.GetFirstPortChannel);
  Take(g_midi.GetNextPortChannel, t->GetNextPortChannel, kDefaultMidi.GetNextPortChannel);
  Take(g_midi.DevToDevSet, t->DevToDevSet, kDefaultMidi.DevToDevSet);
  Take(g_midi.DevSetToDev, t->DevSetToDev, kDefaultMidi.DevSetToDev);
  Take(g_midi.OnDelScore, t->OnDelScore, kDefaultMidi.OnDelScore);
}

void SetScoreAppServices(const ScoreAppServices* t) {
  if (!t) {
    g_app = kDefaultApp;
    return;
  }
  Take(g_app.EmptyHandler, t->EmptyHandler, kDefaultApp.EmptyHandler);
  Take(g_app.WriteUndoSnapshotOfScore, t->WriteUndoSnapshotOfScore, kDefaultApp.WriteUndoSnapshotOfScore);
  Take(g_app.NewLyricLinesMarked, t->NewLyricLinesMarked, kDefaultApp.NewLyricLinesMarked);
  Take(g_app.IsShapeEditingMode, t->IsShapeEditingMode, kDefaultApp.IsShapeEditingMode);
  Take(g_app.GetAutoSaveSettings, t->GetAutoSaveSettings, kDefaultApp.GetAutoSaveSettings);
  Take(g_app.GetAutoSaveFile, t->GetAutoSaveFile, kDefaultApp.GetAutoSaveFile);
  Take(g_app.GetViewColour, t->GetViewColour, kDefaultApp.GetViewColour);
}

// The reference is to the live table, so a caller that holds it sees later installations too.
const ScoreMidiEngineServices& ScoreMidiEngine() { return g_midi; }
const ScoreAppServices& ScoreApp() { return g_app; }
// Goes through the slot at call time. The default handler simply returns, so callers must be able
// to carry on after reporting.
void ScoreReportMisuse() { g_app.EmptyHandler(); }

// A new service needs both a default in the constant table and a Take line here; without the Take
// line an installed function would be silently ignored.
void SetScoreLayoutServices(const ScoreLayoutServices* t) {
  if (!t) {
    g_layout = kDefaultLayout;
    return;
  }
  Take(g_layout.LayoutChordColumn, t->LayoutChordColumn, kDefaultLayout.LayoutChordColumn);
  Take(g_layout.LayoutClef, t->LayoutClef, kDefaultLayout.LayoutClef);
  Take(g_layout.LayoutKeySignature, t->LayoutKeySignature, kDefaultLayout.LayoutKeySignature);
  Take(g_layout.LayoutTimeSignature, t->LayoutTimeSignature, kDefaultLayout.LayoutTimeSignature);
  Take(g_layout.IsInsertToneOn, t->IsInsertToneOn, kDefaultLayout.IsInsertToneOn);
  Take(g_layout.DeleteTie, t->DeleteTie, kDefaultLayout.DeleteTie);
  Take(g_layout.GetNoteHeadPos, t->GetNoteHeadPos, kDefaultLayout.GetNoteHeadPos);
  Take(g_layout.LayoutTempoMark, t->LayoutTempoMark, kDefaultLayout.LayoutTempoMark);
  Take(g_layout.LayoutMarkSymbol, t->LayoutMarkSymbol, kDefaultLayout.LayoutMarkSymbol);
  Take(g_layout.MeasureTextObject, t->MeasureTextObject, kDefaultLayout.MeasureTextObject);
  Take(g_layout.RelinkLyrics, t->RelinkLyrics, kDefaultLayout.RelinkLyrics);
  Take(g_layout.GetCurveControlPoints, t->GetCurveControlPoints, kDefaultLayout.GetCurveControlPoints);
  Take(g_layout.LayoutChordColumnInMode, t->LayoutChordColumnInMode, kDefaultLayout.LayoutChordColumnInMode);
}

void SetScoreConverterServices(const ScoreConverterServices* t) {
  if (!t) {
    g_converter = kDefaultConverter;
    return;
  }
  Take(g_converter.EnableProcessing, t->EnableProcessing, kDefaultConverter.EnableProcessing);
  Take(g_converter.SyncMeasure, t->SyncMeasure, kDefaultConverter.SyncMeasure);
  Take(g_converter.SyncBarRange, t->SyncBarRange, kDefaultConverter.SyncBarRange);
  Take(g_converter.ConvertStave, t->ConvertStave, kDefaultConverter.ConvertStave);
  Take(g_converter.RemapTempoMeasures, t->RemapTempoMeasures, kDefaultConverter.RemapTempoMeasures);
  Take(g_converter.SetStemGroupVoice, t->SetStemGroupVoice, kDefaultConverter.SetStemGroupVoice);
}

const ScoreLayoutServices& ScoreLayout() { return g_layout; }
const ScoreConverterServices& ScoreConverter() { return g_converter; }
