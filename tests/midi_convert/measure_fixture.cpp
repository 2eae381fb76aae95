/*
 * Replaces the MIDI engine behind measure conversion with fakes and gives tests a small score to
 * convert. The fakes write what they receive into one shared recorder, and a few take their
 * answers from it, so a test presets answers, runs a conversion and then inspects the record.
 * SetUp clears the recorder and installs the fakes before building the score; TearDown uninstalls
 * them and restores the process-wide options. A typical test adds notes and barlines, calls
 * NumberBars so that bar handles have times, and passes a record offset to Convert.
 */
#include "tests/midi_convert/measure_fixture.h"

#include <cstdio>

#include "midi/convert/playback_options.h"
#include "score/note_entry.h"
#include "score/score_services.h"
#include "score/signatures.h"
#include "tests/support/score_builder.h"

namespace measure_test {

namespace {

// Shared by the free-function fakes, which have no fixture pointer to reach; tests get at it
// through Rec().
Recorder g_rec;

LONG NoSync(ScoreWorkspace*, ScoreRoot*, int, int) { return 1; }

// The answer comes from barTimes, which NumberBars fills. A handle without an entry yields -1,
// which stays distinct from a bar starting at time 0.
int FakeGetTime(void*, void*, int, int, int handle) {
  g_rec.calls.push_back("GetTime");
  auto it = g_rec.barTimes.find(handle);
  return it == g_rec.barTimes.end() ? -1 : it->second;
}
int FakeHasBarGraces(void*, void*, int, int, int, int) { return 0; }
int FakeSetBarGraces(void*, void*, int, int, int bar, int value, int chain) {
  g_rec.calls.push_back("SetBarGraces " + std::to_string(bar) + " " + std::to_string(value) + " " +
                        std::to_string(chain));
  return 1;
}
// Answers what was set on the bar; leaves the out cells alone for other bars, as an engine with its processing
// off does.
int FakeGetBarClefSigns(void*, void*, int, int, int bar, unsigned char* clef, signed char* key, unsigned char* num,
                        unsigned char* log, int*, int*, unsigned char*, unsigned char*, unsigned char*, int*, int*,
                        unsigned char*, unsigned char*, int*) {
  // Logged before the lookup, so a query for a bar without signs still shows up in the call list.
  g_rec.calls.push_back("GetBarClefSigns");
  auto it = g_rec.barSigns.find(bar);
  if (it == g_rec.barSigns.end()) return 0;
  *clef = static_cast<unsigned char>(it->second[0]);
  *key = static_cast<signed char>(it->second[1]);
  *num = static_cast<unsigned char>(it->second[2]);
  *log = static_cast<unsigned char>(it->second[3]);
  return 1;
}
int FakeChangeBarLineIndex(void*, void*, int pos, int, int, int bar) {
  g_rec.calls.push_back("ChangeBarLineIndex " + std::to_string(pos) + " " + std::to_string(bar));
  return 1;
}
int FakeClearBarNoteCrossing(void*, void*, int, int, int bar) {
  g_rec.calls.push_back("ClearBarNoteCrossing " + std::to_string(bar));
  return 1;
}
int FakeClearMeasure(void*, void*, int, int, int, int, int) {
  g_rec.calls.push_back("ClearMeasure");
  return 1;
}
int FakeSetMeasureDuration(void*, void*, int, int, int, int, unsigned word, int, int*, int*) {
  g_rec.calls.push_back("SetMeasureDuration");
  g_rec.durationWords.push_back(word);
  // The test chooses this result through durationAnswer, which lets it drive the caller down
  // either path; jumpAnswer does the same for the jump flags.
  return g_rec.durationAnswer;
}
int FakePutNote(void*, void*, int, int, int scorePos, int, int, int voiceRow, int instrument, int pitch, int time,
                int length, int tieBegin, int tieEnd, int accent, int sforzando, int, int velocity, int legato,
                int ottava, int) {
  // Notes go to their own list and not to calls, so their order relative to the logged calls can't
  // be checked.
  g_rec.notes.push_back({scorePos, voiceRow, instrument, pitch, time, length, tieBegin, tieEnd, accent, sforzando,
                         velocity, legato, ottava});
  return 1;
}
int FakePutTempo(void*, void*, int, int, int marker, int, int, int value, int time) {
  // The event fakes share one positional record: the time is in the fourth slot, and the fifth
  // holds an extra number, such as the instrument for a volume or the end for a short, or 0 when
  // there is none.
  g_rec.events.push_back({"tempo", marker, value, time, 0, ""});
  return 1;
}
int FakePutVolume(void*, void*, int, int, int, int, int, int voiceRow, int instrument, int volume, int time) {
  g_rec.events.push_back({"volume", voiceRow, volume, time, instrument, ""});
  return 1;
}
int FakePutPedal(void*, void*, int, int, int, int, int, int voiceRow, int, int down, int time) {
  g_rec.events.push_back({"pedal", voiceRow, down, time, 0, ""});
  return 1;
}
int FakePutCresc(void*, void*, int, int, int, int, int, int direction, int, int level, int time) {
  g_rec.events.push_back({"cresc", direction, level, time, 0, ""});
  return 1;
}
int FakePutShort(void*, void*, int, int, int, int, int, int from, int to, int end, int time) {
  g_rec.events.push_back({"short", from, to, time, end, ""});
  return 1;
}
int FakePutLyric(void*, void*, int, int, int, int, int, int time, const char* text) {
  g_rec.events.push_back({"lyric", 0, 0, time, 0, text});
  return 1;
}
int FakeProcessCrescendos(void*, void*, int, int, int, int) {
  g_rec.calls.push_back("ProcessCrescendos");
  return 1;
}
int FakeSetBarTrill(void*, void*, int, int, int bar, int, int, int, int, int) {
  g_rec.calls.push_back("SetBarTrill " + std::to_string(bar));
  return 1;
}
int FakeSignsAtTime(void*, void*, int, int stave, int other, int, int, int* clef, int* key) {
  g_rec.signsAsked.push_back({stave, other});
  *clef = 2;
  *key = 0;
  return 1;
}
// Keeps the last two decimal digits, so step 135 gives pitch 35 and steps below 100 come back
// unchanged.
unsigned char FakeDrumPitch(unsigned char step) { return static_cast<unsigned char>(step % 100); }

int FakeSetBarClefSigns(void*, void*, int, int, int bar, int clef, int key, int num, int log, int hairpin, int cresc,
                        int slur, int index, int ottava) {
  // Ten 32-bit ints take at most 11 characters each, which with nine spaces and the terminator
  // makes 120, so the line fits without truncation.
  char line[128];
  std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d %d", bar, clef, key, num, log, hairpin, cresc, slur,
                index, ottava);
  g_rec.clefSigns.push_back(line);
  // Feeds FakeGetBarClefSigns, so signs set during a conversion can be read back later for the
  // same bar; a second call for that bar replaces the first.
  g_rec.barSigns[bar] = {clef, key, num, log};
  g_rec.calls.push_back("SetBarClefSigns " + std::to_string(bar));
  return 1;
}
int FakeSetBarTemplates(void*, void*, int, int, int bar, const unsigned char*) {
  g_rec.calls.push_back("SetBarTemplates " + std::to_string(bar));
  return 1;
}
int FakeSetBarJumpFlags(void*, void*, int, int, int bar, int flags) {
  g_rec.calls.push_back("SetBarJumpFlags " + std::to_string(bar) + " " + std::to_string(flags));
  return g_rec.jumpAnswer;
}
int FakeAdjustRepetitions(void*, void*) {
  g_rec.calls.push_back("AdjustRepetitions");
  return 1;
}
int g_nextHandle = 0;
int FakePutBarLine(void*, void*, int, int, int, int, int, int, int, int, int, int, int, int, int) {
  // Incremented before use, so the first handle after a reset is 1, matching the loop in
  // NumberBars.
  return ++g_nextHandle;
}

}  // namespace

Recorder& Rec() { return g_rec; }

void MeasureTest::SetUp() {
  ScoreTest::SetUp();
  g_rec = Recorder();
  // The entries are matched by position. Several fakes have identical signatures, for example
  // pedal, cresc and short, so swapping two of them would still compile and record events under
  // the wrong name.
  MeasureEngine me{FakeGetTime,           FakeHasBarGraces,       FakeSetBarGraces,
                   FakeGetBarClefSigns,   FakeChangeBarLineIndex, FakeClearBarNoteCrossing,
                   FakeClearMeasure,      FakeSetMeasureDuration, FakePutNote,
                   FakePutTempo,          FakePutVolume,          FakePutPedal,
                   FakePutCresc,          FakePutShort,           FakePutLyric,
                   FakeProcessCrescendos, FakeSetBarTrill,        FakeSignsAtTime,
                   FakeDrumPitch};
  SetMeasureMidiEngine(&me);
  ConvertEngine ce{FakeSetBarClefSigns, FakeSetBarTemplates, FakeSetBarJumpFlags, FakeAdjustRepetitions,
                   FakePutBarLine};
  SetConvertMidiEngine(&ce);
  ScoreConverterServices conv{};
  conv.SyncMeasure = NoSync;
  SetScoreConverterServices(&conv);
  // The stave count is read here, so a test that needs another one must set it before SetUp runs.
  Build(1, 1, 1, staves, 64);
  Go(0, 0, 0, 0, 0);
  work = AllocMeasureWork();
  ASSERT_NE(work, nullptr);
}

void MeasureTest::TearDown() {
  FreeMeasureWork(work);
  SetMeasureMidiEngine(nullptr);
  SetConvertMidiEngine(nullptr);
  SetScoreConverterServices(nullptr);
  // The options are process-wide: every test starts from the start values.
  SetLockToTimeSignature(1, nullptr, 0, 256);
  SetGraceNoteTiming(kGracesBeforeBeat, nullptr, 0, 256);
  SetSwingPlayback(0, nullptr, 0, 256);
  SetTrillDirection(kTrillsUp, nullptr, 0, 256);
  ClearVoiceOverflowFlag();
  ScoreTest::TearDown();
}

DWORD MeasureTest::Note(int x, int step, int code, int dots, int stemFlags, BOOL note, int beam) {
  Go(0, 0, 0, 0, 0);
  return StaveAddNote(score, POINT{X(x), Y(step)}, code, dots, stemFlags, note, beam, -1);
}

DWORD MeasureTest::Barline(int x) {
  Go(0, 0, 0, 0, 0);
  return InsertBarlineAcrossSystem(score, POINT{X(x), 30}, 128);
}

// Resets the handle counter, lets the barline pass draw new handles, then spaces their times
// evenly from 0. With three handles and a length of 256, the times are 0, 256 and 512. Call it
// after the barlines are in place, since a bar added later has no time yet.
void MeasureTest::NumberBars(int length) {
  g_nextHandle = 0;
  BarTarget target;
  StaveBarsPlace place;
  ScoreMidiPutStaveBarlines(target, Stave(), place);
  for (int h = 1; h <= g_nextHandle; ++h) g_rec.barTimes[h] = (h - 1) * length;
}

std::vector<int> MeasureTest::Find(const char* tag) { return kelvo::testing::RecordOffsetsWithTag(Stave(), tag); }

// Runs the stages in order on the same work block: attributes, voices, then the measure itself.
// The first takes the offset by address, so the last uses whatever value it left there. A zero
// from either early stage ends the run with 0, so the result alone doesn't tell which stage
// stopped.
int MeasureTest::Convert(int offset) {
  Go(0, 0, 0, 0, 0);
  int off = offset;
  if (!ScoreMidiConvertBarAttributes(score, 0, Stave(), work, nullptr, &off)) return 0;
  if (!ScoreMidiAssignVoices(score, 0, Stave(), work, nullptr)) return 0;
  return ScoreMidiConvertMeasure(score, 0, Stave(), work, nullptr, off);
}

}  // namespace measure_test
