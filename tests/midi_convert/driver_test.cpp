// The conversion driver against a recording engine and a scripted measure conversion: the entry points while
// suspended and after the MIDI went out of date, the walk's order, progress, the switches and undo put back at
// every exit, the retries of a measure and the neighbours converted across a barline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "midi/convert/convert_engine.h"
#include "midi/convert/convert_services.h"
#include "midi/convert/measure_seam.h"
#include "midi/convert/measure_work.h"
#include "midi/convert/midi_tracks.h"
#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_controller.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "notation/notation_services.h"
#include "notation/score_operations.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "score/shell_calls.h"
#include "score/signatures.h"
#include "tests/midi_convert/recording_engine.h"
#include "tests/score/score_fixture.h"

namespace {

using convert_test::Recorder;

// The scripted measure conversion: it finds the measure's barlines as the scan does, logs every step, and
// answers the facts a test sets.
struct ScriptedMeasures {
  std::vector<std::string> log;
  int staveChanges = 0;    // how many conversions report a regrouped stave
  int tiedFromStart = -2;  // the start barline offset of the measure whose last note is tied over its end barline
  bool failScan = false;
  long startTime = 0;           // of every measure
  int graceFlagFromStart = -2;  // the start barline offset of the measure whose start bar has the grace flag
  int allocations = 0;
  int frees = 0;
};
ScriptedMeasures g_m;

MeasureWork* NewWork(int row) {
  ++g_m.allocations;
  MeasureWork* w = AllocMeasureWork();
  w->row = row;
  w->columnCount = 1;
  return w;
}
void FreeWork(MeasureWork* w) {
  if (w) ++g_m.frees;
  FreeMeasureWork(w);
}
bool IsBar(const BYTE* r) { return IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send"); }

int Scan(ScoreRoot* score, int row, int* offset, MeasureWork* w, MeasureWork*) {
  BYTE* st = RowStave(score, row);
  if (g_m.failScan || st == nullptr) return 0;
  int start = *offset;
  const BYTE* r = start >= 0 && start <= RdW(st, stv::kLastRecord) ? st + stv::kRecords + start : nullptr;
  if (!(r && IsBar(r))) {
    start = std::abs(*offset);
    if (!FindBarRecordBefore(st, &start)) return 0;
  }
  int end = start;
  const BYTE* er = NextBarRecord(st, &end);
  if (er == nullptr) return 0;
  w->scorePart = static_cast<int>(GetScorePartIndex(score, row));
  w->stave = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(score, row)));
  w->startRecord = start;
  w->endRecord = end;
  w->startBar = RdW(st + stv::kRecords + start, 16);
  w->endBar = RdW(er, 16);
  *offset = start;
  g_m.log.push_back("scan " + std::to_string(row) + " " + std::to_string(start) + "-" + std::to_string(end));
  return 1;
}
int Assign(ScoreRoot*, int, MeasureWork* w, MeasureWork*, int limit) {
  g_m.log.push_back("assign " + std::to_string(w->startRecord) + " limit " + std::to_string(limit));
  return 1;
}
bool g_changedNow = false;
int Convert(ScoreRoot*, int, MeasureWork* w, MeasureWork*) {
  g_m.log.push_back("convert " + std::to_string(w->startRecord));
  g_changedNow = g_m.staveChanges > 0;
  if (g_m.staveChanges > 0) --g_m.staveChanges;
  return 1;
}
int TimeGraces(ScoreRoot*, int, MeasureWork*) { return 1; }
int TakeOver(MeasureWork*, const MeasureWork*) { return 0; }

MeasureSteps ScriptedSteps() {
  MeasureSteps t{};
  t.NewWork = NewWork;
  t.FreeWork = FreeWork;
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
  t.StartTime = [](const MeasureWork*) { return static_cast<LONG>(g_m.startTime); };
  t.ColumnCount = [](const MeasureWork* w) { return w->columnCount; };
  t.GracesTakenOver = [](const MeasureWork*) { return 0; };
  t.HasOwnLength = [](const MeasureWork*) { return true; };
  t.EndBarHasGraces = [](const MeasureWork*) { return false; };
  t.StartBarHasGraces = [](const MeasureWork* w) { return w->startRecord == g_m.graceFlagFromStart; };
  t.LeadingGracesBeforeBarline = [](const MeasureWork*) { return false; };
  t.StartBarNoteCrossing = [](const MeasureWork*) { return false; };
  t.StaveChanged = [](const MeasureWork*) { return g_changedNow; };
  t.LastNoteTiedAtBarline = [](const MeasureWork* w) { return w->startRecord == g_m.tiedFromStart; };
  t.GracesBeforeBeat = [] { return true; };
  t.BeamRelayoutOn = [] { return true; };
  return t;
}

// The progress dialog's calls, counted.
struct ProgressLog {
  int begins = 0, steps = 0, ends = 0, rangeHigh = -1, stepSize = -1;
  UINT text = 0;
};
ProgressLog g_progress;

class DriverTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    g_m = ScriptedMeasures{};
    g_progress = ProgressLog{};
    convert_test::InstallRecordingEngine();
    const MeasureSteps steps = ScriptedSteps();
    SetMeasureSteps(&steps);
    ShellCallServices shell{};
    shell.ProgressBegin = [](UINT text, BOOL) -> BOOL {
      ++g_progress.begins;
      g_progress.text = text;
      return TRUE;
    };
    shell.ProgressStepIt = []() -> BOOL {
      ++g_progress.steps;
      return TRUE;
    };
    shell.ProgressEnd = []() -> BOOL {
      ++g_progress.ends;
      return TRUE;
    };
    shell.ProgressSetRange = [](WORD, int high) -> BOOL {
      g_progress.rangeHigh = high;
      return TRUE;
    };
    shell.ProgressSetStep = [](int step) {
      g_progress.stepSize = step;
      return 0;
    };
    SetShellCallServices(&shell);
  }
  void TearDown() override {
    UnregisterScoreObject(ws);
    obj.reset();
    SetShellCallServices(nullptr);
    SetMeasureSteps(nullptr);
    convert_test::UninstallRecordingEngine();
    ScoreTest::TearDown();
  }
  // A score of `staves` staves on one system with two barlines inside each stave, and its score object.
  void MakeScore(int systems, int staves) {
    Build(1, 1, systems, staves, 64);
    for (int sy = 0; sy < systems; ++sy) {
      Go(0, 0, 0, sy, 0);
      const CShortRect* r = GetStaveRect(score, 0);
      for (int x : {400, 900})
        ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{r->left + x, r->top + 30}, 128), 0xffffu);
    }
    Go(0, 0, 0, 0, 0);
    obj = std::make_unique<CKVXScore>(ws, score);
    RegisterScoreObject(ws, obj.get());
    SetCurrentScore(ws);
  }
  // The offsets of the stave's barline records, in stave order.
  std::vector<int> Barlines(int row = 0) {
    std::vector<int> out;
    BYTE* st = Stave(row);
    for (int off = 0; off <= RdW(st, stv::kLastRecord);) {
      const BYTE* r = st + stv::kRecords + off;
      if (IsBar(r)) out.push_back(off);
      const int size = GetObjectSize(r);
      if (size <= 0) break;
      off += size;
    }
    return out;
  }
  // The switches and engine states every entry point leaves as it found them.
  void ExpectRestored() {
    const ScoreMidiSwitches& sw = ScoreMidiConvSwitches();
    EXPECT_TRUE(sw.viewsUpdate);
    EXPECT_TRUE(sw.trackSetup);
    EXPECT_EQ(Recorder().undoOn, 1);
    EXPECT_EQ(Recorder().viewsOn, 1);
    EXPECT_EQ(g_m.allocations, g_m.frees);
  }

  std::unique_ptr<CKVXScore> obj;
};

TEST_F(DriverTest, WhileSuspendedEveryEntryAnswersZeroAndCallsNothing) {
  MakeScore(1, 2);
  const std::vector<int> bars = Barlines();
  ASSERT_GE(bars.size(), 3u);
  EXPECT_EQ(ScoreMidiEnableProcessing(0), 1);
  Recorder().Clear();
  EXPECT_EQ(ScoreMidiConvertScorePart(score, 0, 0), 0);
  EXPECT_EQ(ScoreMidiConvertPage(score, 0, 0, 0), 0);
  EXPECT_EQ(ScoreMidiConvertSystem(score, 0, 0, 0, 0), 0);
  EXPECT_EQ(ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE), 0);
  EXPECT_EQ(ScoreMidiSyncBarRange(score, 0, 0, bars[0], 0, 0, 0, -1, 0, 0, 0, FALSE), 0);
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 0);
  EXPECT_EQ(ScoreMidiRebuild(score, 0, 0), 0);
  EXPECT_EQ(ScoreMidiRefreshAll(score, 0), 0);
  EXPECT_EQ(ScoreMidiSetupAllTracks(score, 0, 1), 0);
  EXPECT_EQ(ScoreMidiSetupStaveVoices(score, 0, 1), 0);
  EXPECT_TRUE(Recorder().calls.empty()) << Recorder().calls.front();
  EXPECT_TRUE(g_m.log.empty());
  EXPECT_EQ(ScoreMidiEnableProcessing(1), 0);
}

TEST_F(DriverTest, AnOutOfDateScoreIsRebuiltOnceInsteadOfTheMeasure) {
  MakeScore(1, 2);
  const std::vector<int> bars = Barlines();
  Recorder().upToDate = 0;
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 1);
  EXPECT_EQ(Recorder().Count("ClearMidi"), 1);
  EXPECT_EQ(Recorder().upToDate, 1);
  // The whole walk: both staves cleared and converted, every measure of them scanned.
  EXPECT_EQ(Recorder().Count("ClearStave"), 4);  // two for the system, one for each stave
  const int measures = 2 * static_cast<int>(bars.size() - 1);
  EXPECT_EQ(std::count_if(g_m.log.begin(), g_m.log.end(), [](const std::string& s) { return s.rfind("scan", 0) == 0; }),
            measures);
  ExpectRestored();
  // Up to date now: the next sync converts its one measure.
  Recorder().Clear();
  g_m.log.clear();
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 1);
  EXPECT_EQ(Recorder().Count("ClearMidi"), 0);
  ASSERT_FALSE(g_m.log.empty());
  EXPECT_EQ(g_m.log.front(), "scan 0 " + std::to_string(bars[1]) + "-" + std::to_string(bars[2]));
  ExpectRestored();
}

TEST_F(DriverTest, ProgressFromTwentyStavesOnOneStepEach) {
  for (int staves : {19, 20}) {
    SCOPED_TRACE(staves);
    TearDown();
    SetUp();
    MakeScore(1, staves);
    EXPECT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
    if (staves < 20) {
      EXPECT_EQ(g_progress.begins, 0);
      EXPECT_EQ(g_progress.steps, 0);
    } else {
      EXPECT_EQ(g_progress.begins, 1);
      EXPECT_EQ(g_progress.text, 256u);
      EXPECT_EQ(g_progress.rangeHigh, 20);
      EXPECT_EQ(g_progress.stepSize, 1);
      EXPECT_EQ(g_progress.steps, 20);
      EXPECT_EQ(g_progress.ends, 1);
    }
    ExpectRestored();
  }
}

TEST_F(DriverTest, RebuildOrder) {
  MakeScore(1, 1);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  const std::vector<std::string>& c = Recorder().calls;
  auto at = [&](const std::string& name) {
    return std::find_if(c.begin(), c.end(),
                        [&](const std::string& s) { return s == name || s.rfind(name + " ", 0) == 0; }) -
           c.begin();
  };
  EXPECT_EQ(c.front(), "SetMidiUpToDate 1");
  EXPECT_LT(at("ClearMidi"), at("SetGeneralMidiSettings"));
  EXPECT_LT(at("SetGeneralMidiSettings"), at("PutTempoToMeasure"));
  EXPECT_LT(at("PutTempoToMeasure"), at("ClearStave"));
  EXPECT_EQ(c.back(), "UpdateViews");
  // The row is back on its stave.
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  EXPECT_EQ(GetSystemIndex(score, 0), 0u);
  ExpectRestored();
}

TEST_F(DriverTest, AStaveWalksItsBarsThenItsMeasures) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  ASSERT_EQ(bars.size(), 4u) << DumpStave(Stave());
  EXPECT_EQ(ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE), 1);
  // One bar per barline, each keeping its handle.
  const std::vector<std::string> puts = Recorder().Lines("PutBarLine");
  ASSERT_EQ(puts.size(), bars.size());
  for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_EQ(RdW(Stave() + stv::kRecords + bars[i], 16), 101 + i);
  EXPECT_EQ(Recorder().Count("ChangeBarLineTime"), 1);
  // The measures between the barlines, in order; the line's end begins none.
  ASSERT_GE(g_m.log.size(), 3u);
  std::vector<std::string> scans;
  for (const std::string& s : g_m.log)
    if (s.rfind("scan", 0) == 0) scans.push_back(s);
  ASSERT_EQ(scans.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(scans[i], "scan 0 " + std::to_string(bars[i]) + "-" + std::to_string(bars[i + 1]));
  EXPECT_EQ(Recorder().Count("SetBarClefSigns"), 4);
  EXPECT_EQ(Recorder().Count("AdjustRepetitions"), 1);
  // The MIDI views are updated once for the stave, not once per measure.
  EXPECT_EQ(Recorder().Count("UpdateViews"), 1);
  ExpectRestored();
}

TEST_F(DriverTest, ANegativeOffsetNamesTheMeasureEndingAtThatBarline) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE);
  g_m.log.clear();
  // bars[2] is the second barline of the stave's measures (after the line's start and the first barline).
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, -bars[2], nullptr, nullptr), 1);
  ASSERT_FALSE(g_m.log.empty());
  EXPECT_EQ(g_m.log.front(), "scan 0 " + std::to_string(bars[1]) + "-" + std::to_string(bars[2]));
  ExpectRestored();
}

TEST_F(DriverTest, ATieIntoTheNextMeasureConvertsItToo) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE);
  g_m.log.clear();
  Recorder().Clear();
  g_m.tiedFromStart = bars[1];
  // The engine finds the next bar whose beginning is not empty; the score gives its place.
  const int next = RdW(Stave() + stv::kRecords + bars[2], 16);
  Recorder().nextBarNotEmpty = next;
  Recorder().barPlaces[next] = {0, 0, 0, 0, bars[2]};
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 1);
  EXPECT_EQ(Recorder().Count("GetNextBarBeginningNotEmpty"), 1);
  std::vector<std::string> scans;
  for (const std::string& s : g_m.log)
    if (s.rfind("scan", 0) == 0) scans.push_back(s);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0], "scan 0 " + std::to_string(bars[1]) + "-" + std::to_string(bars[2]));
  EXPECT_EQ(scans[1], "scan 0 " + std::to_string(bars[2]) + "-" + std::to_string(bars[3]));
  // The row is back where the edit left it.
  EXPECT_EQ(GetStaveIndex(score, 0), 0u);
  ExpectRestored();
}

TEST_F(DriverTest, GracesBeforeTheBeatConvertThePreviousMeasureOnTheOtherRow) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE);
  g_m.log.clear();
  Recorder().Clear();
  g_m.startTime = 384 * 210;
  g_m.graceFlagFromStart = bars[2];
  Recorder().barGraces = 0;
  // The engine names the bar ending the previous non-empty measure: the measure's own start barline.
  const int startBar = RdW(Stave() + stv::kRecords + bars[2], 16);
  Recorder().prevBarNotEmpty = startBar;
  Recorder().barPlaces[startBar] = {0, 0, 0, 0, bars[2]};
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[2], nullptr, nullptr), 1);
  std::vector<std::string> scans;
  for (const std::string& s : g_m.log)
    if (s.rfind("scan", 0) == 0) scans.push_back(s);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0], "scan 0 " + std::to_string(bars[2]) + "-" + std::to_string(bars[3]));
  // The measure ending at that barline, read on row 1.
  EXPECT_EQ(scans[1], "scan 1 " + std::to_string(bars[1]) + "-" + std::to_string(bars[2]));
  // The start bar carries the grace flag while the previous measure converts, then gets its own back; the flag
  // the previous measure's scan reads (graces at the following measure's start) stays.
  const std::vector<std::string> flags = Recorder().Lines("SetBarGraces");
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0], "SetBarGraces 0 0 " + std::to_string(startBar) + " 1 0");
  EXPECT_EQ(flags[1], "SetBarGraces 0 0 " + std::to_string(startBar) + " 1 1");
  EXPECT_EQ(flags[2], "SetBarGraces 0 0 " + std::to_string(startBar) + " 0 0");
  EXPECT_LE(GetCursorLevel(score, 1), static_cast<DWORD>(LEVEL_SCORE));  // row 1 stands nowhere again
  ExpectRestored();
}

TEST_F(DriverTest, MarkedStemsAreCountedOnceAndClearedByTheRelayout) {
  MakeScore(1, 1);
  ASSERT_NE(StaveAddNote(score, POINT{300, 0}, 5, 0, 0x08, TRUE, 0, -1), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{700, 0}, 5, 0, 0x08, TRUE, 0, -1), 0xffffu);
  const MeasureSteps library = LibraryMeasureSteps();
  SetMeasureSteps(&library);
  std::vector<BYTE*> stems;
  BYTE* st = Stave();
  for (int off = -1;;) {
    BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr) break;
    if (IsTag(r, "stem")) stems.push_back(r);
  }
  ASSERT_EQ(stems.size(), 2u);
  ScoreMidiConvSwitches().relayoutMarks = 0;
  EXPECT_EQ(ScoreMidiMarkStemForRelayout(stems[0]), 1);
  EXPECT_EQ(ScoreMidiMarkStemForRelayout(stems[0]), 1);            // already marked
  EXPECT_EQ(ScoreMidiMarkStemForRelayout(st + stv::kRecords), 1);  // the line's start is no stem
  EXPECT_FALSE(st[stv::kRecords + rec::kFlags] & 0x10);
  DisableBeamRelayout();
  EXPECT_EQ(ScoreMidiMarkStemForRelayout(stems[1]), 1);
  EXPECT_FALSE(stems[1][rec::kFlags] & 0x10);
  EnableBeamRelayout();
  EXPECT_EQ(ScoreMidiMarkStemForRelayout(stems[1]), 2);
  EXPECT_TRUE(stems[0][rec::kFlags] & 0x10);
  // The relayout, asked for on row 2, works through row 0 and puts it back.
  Go(2, 0, 0, 0, 0);
  StartCursor(score, 0);
  EXPECT_EQ(ScoreMidiRelayoutMarkedStems(score, 2), 1);
  EXPECT_EQ(ScoreMidiConvSwitches().relayoutMarks, 0);
  st = Stave(2);
  for (int off = -1;;) {
    BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr) break;
    if (IsTag(r, "stem")) {
      EXPECT_FALSE(r[rec::kFlags] & 0x10) << off;
    }
  }
  EXPECT_LE(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_SCORE));
}

TEST_F(DriverTest, RegroupingConvertsAMeasureAtMostSixTimes) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  for (int changes : {2, 100}) {
    g_m.log.clear();
    g_m.staveChanges = changes;
    EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 1);
    const int converts = static_cast<int>(
        std::count_if(g_m.log.begin(), g_m.log.end(), [](const std::string& s) { return s.rfind("convert", 0) == 0; }));
    EXPECT_EQ(converts, std::min(changes + 1, 6)) << changes;
    ExpectRestored();
  }
}

TEST_F(DriverTest, AFailedScanStillPutsEverythingBack) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  g_m.failScan = true;
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 0);
  ExpectRestored();
  EXPECT_EQ(ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE), 0);
  ExpectRestored();
  EXPECT_EQ(ScoreMidiRebuild(score, 0, 0), 0);
  ExpectRestored();
  // Without a measure conversion registered no measure converts, and nothing is left switched off.
  SetMeasureSteps(nullptr);
  EXPECT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 0);
  ExpectRestored();
}

TEST_F(DriverTest, ABarRangePutsItsBarsAgainAndConvertsItsMeasures) {
  MakeScore(1, 1);
  const std::vector<int> bars = Barlines();
  ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE);
  Recorder().Clear();
  g_m.log.clear();
  EXPECT_EQ(ScoreMidiSyncBarRange(score, 0, 0, bars[1], 0, 0, 0, bars[3], 0, 0, 0, FALSE), 1);
  // The bars after the start barline (whose bar the clearing keeps) up to the end barline, which the new ones go
  // before.
  const int endBar = RdW(Stave() + stv::kRecords + bars[3], 16);
  EXPECT_EQ(Recorder().Count("ClearMeasure"), 1);
  const std::vector<std::string> puts = Recorder().Lines("PutBarLine");
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_NE(puts[0].find(" " + std::to_string(bars[2]) + " 0 0 " + std::to_string(endBar) + " 0 ->"), std::string::npos)
      << puts[0];
  std::vector<std::string> scans;
  for (const std::string& s : g_m.log)
    if (s.rfind("scan", 0) == 0) scans.push_back(s);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0], "scan 0 " + std::to_string(bars[1]) + "-" + std::to_string(bars[2]));
  EXPECT_EQ(scans[1], "scan 0 " + std::to_string(bars[2]) + "-" + std::to_string(bars[3]));
  EXPECT_EQ(Recorder().Count("AdjustRepetitions"), 1);
  ExpectRestored();
  // Positions in two score parts: nothing.
  EXPECT_EQ(ScoreMidiSyncBarRange(score, 0, 0, bars[1], 0, 0, 0, bars[3], 0, 0, 1, FALSE), 0);
}

// The same walks against the engine itself.
class DriverEngineTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    convert_test::UninstallRecordingEngine();
    RegisterTempoControllerServices();
  }
  void TearDown() override {
    // What the start-up registration fills, emptied again.
    midi::ScoreLink().refreshMidi = nullptr;
    midi::ScoreLink().syncNoteToScore = nullptr;
    midi::ScoreLink().getVoiceSetting = nullptr;
    midi::AppLink().hasMainWindow = nullptr;
    SetPlaybackRebuild(nullptr);
    if (ws) VLMMIDI_OnDelScore(ws);
    UnregisterScoreObject(ws);
    obj.reset();
    SetScoreTempoServices(nullptr);
    SetScoreConverterServices(nullptr);
    DriverTest::TearDown();
  }
  void MakeLinkedScore() {
    MakeScore(1, 1);
    WrW(ScoreRootBytes(score), root::kTempo, -120);
    NumberMeasures(score, 0);
    Go(0, 0, 0, 0, 0);
    ASSERT_EQ(VLMMIDI_OnNewScore(ws, score), 1);
    doc = static_cast<midi::CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(ws, score));
    ASSERT_NE(doc, nullptr);
  }
  // Two measures of quarters (the stem of the quarter at x from stemAt), laid out by the notation and with the
  // last note of the first measure tied by the tie editor over the barline, then rebuilt.
  void TieOverTheFirstBarline(int (*stemAt)(int)) {
    MakeLinkedScore();
    RegisterScoreMidiConverter();
    for (int x : {150, 250, 350, 450, 550, 650, 750, 850}) {
      Go(0, 0, 0, 0, 0);
      EXPECT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, stemAt(x), TRUE, 0, -1), 0xffffu) << x;
    }
    Go(0, 0, 0, 0, 0);
    RegisterNotationServices();
    // The tie rule looks for heads where the layout put them.
    obj->RelayoutChords(TRUE, 0);
    const std::vector<int> bars = Barlines();
    EXPECT_EQ(bars.size(), 4u);
    if (bars.size() < 2) return;
    int last = -1;
    BYTE* st = Stave();
    for (int off = 0;;) {
      const int at = off;
      const BYTE* r = NextRecordByOffset(st, &off);
      if (r == nullptr || off == at || off >= bars[1]) break;
      if (IsTag(r, "not~")) last = off;
    }
    EXPECT_GT(last, 0);
    Go(0, 0, 0, 0, 0);
    CKVXScore::TieResult tie;
    EXPECT_EQ(ScoreAddTie(score, last, -1, 1, &tie), 1);
    Go(0, 0, 0, 0, 0);
    EXPECT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  }
  // Tempo events at time 0 of the song's first track.
  int TemposAtZero() {
    midi::CMidiTrack* t = doc->Song().GetTrack(0);
    if (t == nullptr) return -1;
    int n = 0;
    for (midi::CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
      midi::CMidiMetaEvent* m = e->AsMeta();
      if (m && m->m_bMetaType == midi::kMetaTempo && e->AbsTime() == 0) ++n;
    }
    return n;
  }
  midi::CMidDoc* doc = nullptr;
};

int g_tempoPutsAtZero = 0;
int g_tempoPuts = 0;
int CountingPutTempo(void* key, void* score, int sp, int stave, int marker, int start, int end, int value, int time) {
  ++g_tempoPuts;
  if (start == 0 && end == 0 && time == 0) ++g_tempoPutsAtZero;
  return VLMMIDI_PutTempoToMeasure(key, score, sp, stave, marker, start, end, value, time);
}

TEST_F(DriverEngineTest, TenSyncsOfTheFirstMeasureLeaveOneTempoAtTimeZero) {
  MakeLinkedScore();
  ConvertEngine counting{};
  counting.PutTempoToMeasure = CountingPutTempo;
  SetConvertMidiEngine(&counting);
  g_tempoPutsAtZero = 0;
  auto* tempo = static_cast<CGrCtTempoBuffer*>(obj->m_pTempo);
  ASSERT_NE(tempo, nullptr);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  // A tempo change kept with the score in measure 2 (the one after the first barline is measure 1); measure 1
  // plays the score's tempo.
  TempoPoint later;
  later.nMeasure = 2;
  later.nValue = 90;
  tempo->InsertPoint(later, TRUE);
  const std::vector<int> bars = Barlines();
  for (int i = 0; i < 10; ++i) {
    Go(0, 0, 0, 0, 0);
    ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, bars[1], nullptr, nullptr), 1);
  }
  // Each sync put the tempo in force at the start again; the song holds it once.
  EXPECT_GE(g_tempoPutsAtZero, 11);
  EXPECT_EQ(TemposAtZero(), 1);
}

TEST_F(DriverEngineTest, AnEmptyLeadInBeforeARepeatBarlineGetsNoControllerTempo) {
  MakeLinkedScore();
  ConvertEngine counting{};
  counting.PutTempoToMeasure = CountingPutTempo;
  SetConvertMidiEngine(&counting);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  // A tempo change inside the measure from the line's start to the first barline.
  TempoPoint inLeadIn;
  inLeadIn.nMeasure = 0;
  inLeadIn.dX = 48;
  inLeadIn.nValue = 90;
  static_cast<CGrCtTempoBuffer*>(obj->m_pTempo)->InsertPoint(inLeadIn, TRUE);
  const std::vector<int> bars = Barlines();
  BYTE* first = Stave() + stv::kRecords + bars[1];
  for (int left : {396, 10}) {
    SCOPED_TRACE(left);
    WrW(first, rec::kBox, left);
    g_tempoPuts = 0;
    Go(0, 0, 0, 0, 0);
    ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, bars[0], nullptr, nullptr), 1);
    // A barline less than a quarter of the stave's height from its left edge closes an empty lead-in.
    EXPECT_EQ(g_tempoPuts, left == 10 ? 0 : 1);
  }
}

TEST_F(DriverEngineTest, StartUpRegistrationReachesTheDriverFromScoreAndDocument) {
  // With the application's main window up, a score's document is linked to it.
  midi::AppLink().hasMainWindow = [] { return true; };
  MakeLinkedScore();
  midi::AppLink().hasMainWindow = nullptr;
  ASSERT_TRUE(doc->m_bLinked);
  RegisterScoreMidiConverter();
  // The tempo controller's slot stays as it was registered.
  EXPECT_NE(ScoreConverter().RemapTempoMeasures, nullptr);
  // Suspending through the score's table suspends the driver.
  EXPECT_EQ(ScoreConverter().EnableProcessing(FALSE), TRUE);
  EXPECT_TRUE(g_bMidiConvSuspended);
  EXPECT_EQ(ScoreConverter().EnableProcessing(TRUE), FALSE);
  // The engine's "bring it up to date" runs the full refresh: the barlines get their bars.
  const std::vector<int> bars = Barlines();
  for (int b : bars) WrW(Stave() + stv::kRecords + b, 16, 0);
  VLMMIDI_SetMidiUpToDate(ws, score, 0);
  EXPECT_EQ(VLMMIDI_MaketMidiUpToDate(ws, score), 1);
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(ws, score), 1);
  for (int b : bars) EXPECT_NE(RdW(Stave() + stv::kRecords + b, 16), 0) << b;
  // The refresh put the cursor back where it stood.
  EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_STAVE));
  ExpectRestored();
}

TEST_F(DriverEngineTest, WithTheEnginesProcessingOffTheStaveKeepsNoHandleAndNoNegativeTime) {
  MakeLinkedScore();
  const std::vector<int> bars = Barlines();
  for (int b : bars) WrW(Stave() + stv::kRecords + b, 16, 0xABCD);
  VLMMIDI_EnableMidiProcessing(0);
  // Recognition converts a page with the conversion on and the engine off, for what is written back.
  EXPECT_EQ(ScoreMidiConvertStave(score, 0, 0, 0, 0, 0, FALSE), 1);
  VLMMIDI_EnableMidiProcessing(1);
  for (int b : bars) {
    const BYTE* r = Stave() + stv::kRecords + b;
    EXPECT_EQ(RdW(r, 16), 0) << b;
    if (IsTag(r, "barl")) {
      EXPECT_GE(static_cast<LONG>(RdD(r, 26)), 0) << b;
    }
  }
  ExpectRestored();
}

// Two measures of four quarters each in 4/4, converted by the library's measure conversion through the engine.
TEST_F(DriverEngineTest, WriteBackOfTwoMeasuresOfQuarters) {
  MakeLinkedScore();
  RegisterScoreMidiConverter();
  for (int x : {150, 250, 350, 450, 550, 650, 750, 850}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  const std::vector<int> bars = Barlines();
  ASSERT_EQ(bars.size(), 4u);
  BYTE* st = Stave();
  for (int b : bars) EXPECT_NE(RdW(st + stv::kRecords + b, 16), 0) << b;
  const BYTE* first = st + stv::kRecords + bars[1];
  EXPECT_EQ(RdD(first, 26), 384u);
  EXPECT_EQ(RdW(first, 30), 0x0404);
  // The columns of the measure the first barline opens.
  std::vector<DWORD> times;
  for (int off = bars[1]; off < bars[2]; off += GetObjectSize(st + stv::kRecords + off))
    if (IsTag(st + stv::kRecords + off, "vrte")) times.push_back(RdD(st + stv::kRecords + off, 18));
  EXPECT_EQ(times, (std::vector<DWORD>{0, 96, 192, 288}));
  // Converting again changes no byte.
  const std::vector<BYTE> once(st, st + stv::kRecords + RdW(st, stv::kUsed));
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  st = Stave();
  EXPECT_EQ(std::vector<BYTE>(st, st + stv::kRecords + RdW(st, stv::kUsed)), once);
  // The measure ending at the second barline is the one the first barline opens.
  WrD(st + stv::kRecords + bars[1], 26, 0);
  WrD(st + stv::kRecords + bars[2], 26, 0);
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, -bars[2], nullptr, nullptr), 1);
  st = Stave();
  EXPECT_EQ(RdD(st + stv::kRecords + bars[1], 26), 384u);
  EXPECT_EQ(RdD(st + stv::kRecords + bars[2], 26), 0u);
  WrD(st + stv::kRecords + bars[2], 26, RdD(once.data() + stv::kRecords + bars[2], 26));
  // With the engine's processing off, the same bytes but no bar handles: every measure is converted although the
  // switched-off engine refuses its notes (the second measure's written-back times were wiped first).
  for (int off = bars[2]; off < bars[3]; off += GetObjectSize(st + stv::kRecords + off))
    if (IsTag(st + stv::kRecords + off, "vrte")) WrD(st + stv::kRecords + off, 18, 0xFFFF);
  VLMMIDI_EnableMidiProcessing(0);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(ScoreMidiConvertPage(score, 0, 0, 0), 1);
  VLMMIDI_EnableMidiProcessing(1);
  st = Stave();
  std::vector<BYTE> off(st, st + stv::kRecords + RdW(st, stv::kUsed));
  std::vector<BYTE> expected = once;
  for (int b : bars) {
    EXPECT_EQ(RdW(st + stv::kRecords + b, 16), 0) << b;
    WrW(expected.data() + stv::kRecords + b, 16, 0);
  }
  EXPECT_EQ(off, expected);
  ExpectRestored();
}

TEST_F(DriverEngineTest, ATracksVoiceSettingIsThePartsCommonVoice) {
  midi::AppLink().hasMainWindow = [] { return true; };
  MakeLinkedScore();
  midi::AppLink().hasMainWindow = nullptr;
  RegisterScoreMidiConverter();
  ASSERT_EQ(VLMMIDI_NewTrack(ws, score, 0, 0), 1);
  midi::CMidiTrack* track = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  ASSERT_NE(track, nullptr);
  ASSERT_NE(midi::ScoreLink().getVoiceSetting, nullptr);
  for (int v = 0; v < 4; ++v) InitVoiceSettings(GetVoiceSettings(score, 0, 0, v), TRUE);
  // Only voice 1 has a pair: the track's slot 0 takes voice 1.
  GetVoiceSettings(score, 0, 0, 1)->bPort = 0;
  GetVoiceSettings(score, 0, 0, 1)->bChannel = 3;
  EXPECT_EQ(midi::ScoreLink().getVoiceSetting(*doc, *track), 1);
  // Two voices that play differently: the track keeps its voices apart.
  GetVoiceSettings(score, 0, 0, 2)->bPort = 0;
  GetVoiceSettings(score, 0, 0, 2)->bChannel = 4;
  GetVoiceSettings(score, 0, 0, 2)->bProgram = 40;
  GetVoiceSettings(score, 0, 0, 2)->bProgramFromInstrument = 0;
  EXPECT_EQ(midi::ScoreLink().getVoiceSetting(*doc, *track), -1);
}

TEST_F(DriverEngineTest, TyingTheLastNoteOfAMeasureConvertsTheNextMeasureToo) {
  MakeLinkedScore();
  RegisterScoreMidiConverter();
  for (int x : {550, 650, 750, 850, 1050, 1150, 1250, 1350}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  const std::vector<int> bars = Barlines();
  // The last note before the second barline, tied to the first after it.
  BYTE* st = Stave();
  int last = -1;
  for (int off = -1;;) {
    const BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr || off >= bars[2]) break;
    if (IsTag(r, "not~")) last = off;
  }
  ASSERT_GT(last, bars[1]);
  // The note's tie bit, as the tie editor sets it.
  st[stv::kRecords + last + 11] |= 0x80;
  // The next measure's length is written again by the sync of the tied measure alone.
  const std::vector<int> now = Barlines();
  WrD(st + stv::kRecords + now[2], 26, 0);
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, now[1], nullptr, nullptr), 1);
  st = Stave();
  EXPECT_EQ(RdD(st + stv::kRecords + now[2], 26), 384u);
  ExpectRestored();
}

TEST_F(DriverEngineTest, ABarRangeLeavesOneBarPerBarline) {
  MakeLinkedScore();
  RegisterScoreMidiConverter();
  for (int x : {550, 650, 750, 850, 1050, 1150, 1250, 1350}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  auto barsInTrack = [&] {
    midi::CMidiTrack* t = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
    int n = 0;
    for (midi::CMidiEvent* e = t ? t->First() : nullptr; e; e = t->NextOf(*e)) n += e->IsBar() ? 1 : 0;
    return n;
  };
  const int before = barsInTrack();
  const std::vector<int> bars = Barlines();
  ASSERT_EQ(before, static_cast<int>(bars.size()));
  const std::vector<BYTE> once(Stave(), Stave() + stv::kRecords + RdW(Stave(), stv::kUsed));
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(ScoreMidiSyncBarRange(score, 0, 0, bars[1], 0, 0, 0, bars[3], 0, 0, 0, FALSE), 1);
  EXPECT_EQ(barsInTrack(), before);
  // The measures between are converted again as they were.
  const BYTE* st = Stave();
  EXPECT_EQ(RdD(st + stv::kRecords + bars[1], 26), RdD(once.data() + stv::kRecords + bars[1], 26));
  EXPECT_EQ(RdD(st + stv::kRecords + bars[2], 26), RdD(once.data() + stv::kRecords + bars[2], 26));
  ExpectRestored();
}

TEST_F(DriverEngineTest, ANoteEditedInTheMidiDocumentGivesItsVelocityToItsNoteRecord) {
  midi::AppLink().hasMainWindow = [] { return true; };
  MakeLinkedScore();
  midi::AppLink().hasMainWindow = nullptr;
  RegisterScoreMidiConverter();
  for (int x : {550, 650}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  // A note placed at the note record's offset from its measure's start barline, as the document's notes are.
  const std::vector<int> bars = Barlines();
  BYTE* st = Stave();
  int noteOffset = -1;
  for (int off = bars[1]; noteOffset < 0;) {
    const BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr) break;
    if (IsTag(r, "not~")) noteOffset = off;
  }
  ASSERT_GT(noteOffset, bars[1]);
  const int startBar = RdW(st + stv::kRecords + bars[1], 16), endBar = RdW(st + stv::kRecords + bars[2], 16);
  ASSERT_NE(VLMMIDI_PutNoteToMeasure(ws, score, 0, 0, noteOffset - bars[1], startBar, endBar, 0, 0, 100, 0, 96, 0, 0, 0,
                                     0, 0, 50, 0, 0, 0),
            0);
  midi::CMidiTrack* t = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  ASSERT_NE(t, nullptr);
  midi::CMidiNote* note = nullptr;
  for (midi::CMidiEvent* e = t->First(); e && !note; e = t->NextOf(*e))
    if (e->AsNote() && e->IsNoteOn() && e->GetData1() == 100) note = e->AsNote();
  ASSERT_NE(note, nullptr);
  const int offset = note->GetAbsScorePos();
  ASSERT_EQ(offset, noteOffset);
  note->m_bData2 = 77;
  StartCursor(score, 3);
  midi::ScoreLink().syncNoteToScore(*doc, *note);
  EXPECT_EQ(Stave()[stv::kRecords + offset + 14], 77);
  EXPECT_LE(GetCursorLevel(score, 3), static_cast<DWORD>(LEVEL_SCORE));
}

// The converted notes themselves name their note records: an edited velocity reaches the record the note came from,
// the first note's and the second's each their own.
TEST_F(DriverEngineTest, AConvertedNoteNamesItsNoteRecord) {
  midi::AppLink().hasMainWindow = [] { return true; };
  MakeLinkedScore();
  midi::AppLink().hasMainWindow = nullptr;
  RegisterScoreMidiConverter();
  for (int x : {550, 650}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  std::vector<int> noteRecords;
  BYTE* st = Stave();
  for (int off = 0;;) {
    const int at = off;
    const BYTE* r = NextRecordByOffset(st, &off);
    if (r == nullptr || off == at) break;
    if (IsTag(r, "not~")) noteRecords.push_back(off);
  }
  ASSERT_EQ(noteRecords.size(), 2u);
  midi::CMidiTrack* t = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  ASSERT_NE(t, nullptr);
  std::vector<midi::CMidiNote*> notes;
  for (midi::CMidiEvent* e = t->First(); e; e = t->NextOf(*e))
    if (e->AsNote() && e->IsNoteOn()) notes.push_back(e->AsNote());
  ASSERT_EQ(notes.size(), 2u);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i]->GetAbsScorePos(), noteRecords[i]);
    notes[i]->m_bData2 = static_cast<BYTE>(70 + i);
    StartCursor(score, 3);
    midi::ScoreLink().syncNoteToScore(*doc, *notes[i]);
    EXPECT_EQ(Stave()[stv::kRecords + noteRecords[i] + 14], 70 + i);
  }
  // An accented note writes its raised velocity back through its note-off, into the record it names.
  const int startBar = notes[1]->GetParent()->m_wHandle;
  ASSERT_NE(VLMMIDI_PutNoteToMeasure(ws, score, 0, 0, noteRecords[1] - notes[1]->GetParent()->GetAbsScorePos(),
                                     startBar, 0, 0, 0, 100, 0, 96, 0, 0, 1, 0, 0, 50, 0, 0, 0),
            0);
  EXPECT_EQ(Stave()[stv::kRecords + noteRecords[1] + 14], 50 * 1236 / 1000);
}

// Notes of the stave's track as they sound: (start, length, key) in track order; a note tied on is one note.
std::vector<std::array<long, 3>> SongNotes(midi::CMidDoc* doc) {
  std::vector<std::array<long, 3>> out;
  midi::CMidiTrack* t = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  if (t == nullptr) return out;
  for (midi::CMidiEvent* e = t->First(); e; e = t->NextOf(*e))
    if (e->AsNote() && e->IsNoteOn() && !e->AsNote()->IsTieContinuation())
      out.push_back({e->AbsTime(), e->AsNote()->GetTiedLength(), e->GetData1()});
  return out;
}

// A grace note after the first barline, made by the grace editor and converted through the engine: it sounds before
// the barline and ends on it, cutting the last note of the measure before. Converting either measure alone again
// (the one that lends its leading grace, or the one that takes it over) gives the same song.
TEST_F(DriverEngineTest, AGraceAfterTheBarlineSoundsBeforeItHoweverItsMeasuresAreConverted) {
  MakeLinkedScore();
  RegisterScoreMidiConverter();
  for (int x : {150, 250, 350, 450, 650, 750, 850, 950}) {
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(score, POINT{x, 16}, 4, 0, 0x08, TRUE, 0, -1), 0xffffu) << x;
  }
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddGraceNote(score, POINT{580, 8}, 5, 0, 0x08, TRUE, 0), 0xffffu);
  Go(0, 0, 0, 0, 0);
  ASSERT_EQ(ScoreMidiRebuild(score, 0, 0), 1);
  const std::vector<std::array<long, 3>> song = SongNotes(doc);
  ASSERT_EQ(song.size(), 9u);
  // The fourth quarter gives the grace eighth's 12 ticks; the quarter after the barline starts on it.
  EXPECT_EQ(song[3][0], 288);
  EXPECT_EQ(song[3][1], 84);
  EXPECT_EQ(song[4][0], 372);
  EXPECT_EQ(song[4][1], 12);
  EXPECT_EQ(song[5][0], 384);
  EXPECT_EQ(song[5][1], 96);
  EXPECT_NE(song[4][2], song[5][2]);
  const std::vector<int> bars = Barlines();
  ASSERT_EQ(bars.size(), 4u);
  // The measure before the barline, then the one after it.
  for (int offset : {-bars[1], bars[1]}) {
    SCOPED_TRACE(offset);
    Go(0, 0, 0, 0, 0);
    ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, offset, nullptr, nullptr), 1);
    EXPECT_EQ(SongNotes(doc), song);
  }
  ExpectRestored();
}

// A tie made by the tie editor over the first barline: the tied notes sound as one, and converting the measure the
// tie starts in converts the next one again, which keeps the song as the rebuild made it.
TEST_F(DriverEngineTest, ATieOverTheBarlineMadeByTheTieEditorSoundsAsOneNote) {
  TieOverTheFirstBarline([](int) { return 0x08; });
  if (HasFailure()) return;
  const std::vector<std::array<long, 3>> song = SongNotes(doc);
  ASSERT_GE(song.size(), 7u);
  // The fourth quarter holds on over the barline; the next sounding start is the second quarter after it.
  EXPECT_EQ(song[3][0], 288);
  EXPECT_EQ(song[3][1], 192);
  std::vector<long> starts;
  for (const auto& n : song) starts.push_back(n[0]);
  EXPECT_EQ(std::count(starts.begin(), starts.end(), 384L), 0) << "the tied note is not struck again";
  EXPECT_EQ(song.size(), 7u);
  // The tied measure's length (in the barline that opens it) is written again by the sync of the measure the tie
  // starts in.
  Go(0, 0, 0, 0, 0);
  const std::vector<int> now = Barlines();
  BYTE* st = Stave();
  WrD(st + stv::kRecords + now[1], 26, 0);
  ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, -now[1], nullptr, nullptr), 1);
  st = Stave();
  EXPECT_EQ(RdD(st + stv::kRecords + now[1], 26), 384u);
  EXPECT_EQ(SongNotes(doc), song);
  ExpectRestored();
}

// The tie over the barline again, but the tied note's stem points down after three stems up, so it sounds in
// another voice row (and channel) than the note it ties into, which opens the next measure in the first row. The
// pair still sounds as one note, and nothing is held on.
TEST_F(DriverEngineTest, ATieIntoAnotherVoiceRowSoundsAsOneNote) {
  TieOverTheFirstBarline([](int x) { return (x == 450 || x == 550) ? 0x04 : 0x08; });
  if (HasFailure()) return;
  const std::vector<std::array<long, 3>> song = SongNotes(doc);
  ASSERT_EQ(song.size(), 7u);
  EXPECT_EQ(song[3][0], 288);
  EXPECT_EQ(song[3][1], 192);
  EXPECT_EQ(song[4][0], 480);
  // Every note-on of the track is ended by its partner within the song: none is left sounding.
  midi::CMidiTrack* t = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  ASSERT_NE(t, nullptr);
  for (midi::CMidiEvent* e = t->First(); e; e = t->NextOf(*e))
    if (e->AsNote() && e->IsNoteOn()) {
      EXPECT_NE(e->GetPartner(), nullptr);
      EXPECT_LE(e->AsNote()->GetTiedLength(), 192) << "note at " << e->AbsTime();
    }
  // Converting either measure alone again (the first converts the second after it) keeps the song.
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    Go(0, 0, 0, 0, 0);
    const std::vector<int> now = Barlines();
    ASSERT_EQ(ScoreMidiSyncMeasure(score, 0, -now[i], nullptr, nullptr), 1);
    EXPECT_EQ(SongNotes(doc), song);
  }
  ExpectRestored();
}

}  // namespace
