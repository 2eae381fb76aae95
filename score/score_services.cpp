#include "score/score_services.h"

namespace {

LONG DefaultNewTrack(ScoreWorkspace*, ScoreRoot*, int, int) { return 0; }
LONG DefaultPutBarLine(ScoreWorkspace*, ScoreRoot*, int, int, int, int, int, int, int, int, int, int, LONG, int,
                       int) {
  return 0;  // no MIDI document
}
LONG DefaultAdjustRepetitions(ScoreWorkspace*, ScoreRoot*) { return 0; }
LONG DefaultGetTime(ScoreWorkspace*, ScoreRoot*, int, int, int) { return -1; }
void DefaultGetFirstPortChannel(int* port, int* channel, int* step) {
  *port = 0;
  *channel = 0;
  *step = 1;
}
// Without an engine there is one output port; the walk is the engine's walk over one port.
void DefaultGetNextPortChannel(int* port, int* channel, int* step) {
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
int DefaultDevToDevSet(int) { return 0; }
int DefaultDevSetToDev(int) { return 0; }
LONG DefaultOnDelScore(ScoreWorkspace*) { return 0; }

void DefaultEmptyHandler() {}
int DefaultWriteUndoSnapshot(ScoreRoot*, char* name) {
  if (name) name[0] = 0;
  return 0;
}

const ScoreMidiEngineServices kDefaultMidi = {
    DefaultNewTrack,     DefaultPutBarLine,   DefaultAdjustRepetitions, DefaultGetTime,   DefaultGetFirstPortChannel,
    DefaultGetNextPortChannel, DefaultDevToDevSet, DefaultDevSetToDev,  DefaultOnDelScore};
const ScoreAppServices kDefaultApp = {DefaultEmptyHandler, DefaultWriteUndoSnapshot};

ScoreMidiEngineServices g_midi = kDefaultMidi;
ScoreAppServices g_app = kDefaultApp;

template <typename T>
void Take(T& slot, T value, T fallback) {
  slot = value ? value : fallback;
}

}  // namespace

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
}

const ScoreMidiEngineServices& ScoreMidiEngine() { return g_midi; }
const ScoreAppServices& ScoreApp() { return g_app; }
void ScoreReportMisuse() { g_app.EmptyHandler(); }
