// A recording stand-in for the engine calls of the conversion: every call is logged as a line ("Name arg arg"),
// and the few answers the conversion steers by are kept as state (the up-to-date flag, undo and view switches,
// bar handles and times, the bars around a stave).
#pragma once

#include <map>
#include <string>
#include <vector>

struct ScoreRoot;

namespace convert_test {

struct RecordingEngine {
  std::vector<std::string> calls;
  int upToDate = 1;
  int undoOn = 1;
  int viewsOn = 1;
  int nextHandle = 100;
  std::map<int, int> barTimes;  // by handle
  // What ClearStave answers.
  int barBefore = 0, barAfter = 0, repeatBefore = 0, repeatAfter = 0, clearTime = 0;
  // What the bar queries answer.
  int nextBarNotEmpty = 0, prevBarNotEmpty = 0, nextBarWithGraces = 0;
  int barGraces = 0;
  int measureDuration = 384;
  // Where bars stand in the score, by handle: score part, page, system, stave index and record offset.
  std::map<int, std::vector<int>> barPlaces;

  // Number of calls whose line begins with the name (followed by a space or the end).
  int Count(const std::string& name) const;
  // The lines of the calls with that name.
  std::vector<std::string> Lines(const std::string& name) const;
  void Clear() { calls.clear(); }
};

RecordingEngine& Recorder();
// Puts the recording table in place of the engine (fresh state); Uninstall puts the exports back.
void InstallRecordingEngine();
void UninstallRecordingEngine();

}  // namespace convert_test
