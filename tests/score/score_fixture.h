// Shared fixture of the score-model tests: a fresh workspace and score, recording fakes of the MIDI engine and
// the application's empty handler, tree builders and the lock-count check.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/score.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "tests/support/scripted_ui_agent.h"

namespace score_test {

// Records the engine calls the score model makes, and walks (port, channel) pairs as the engine does over a
// number of enabled output ports.
struct FakeMidiEngine {
  struct Bar {
    int repeatStart, repeatEnd, repeatCount, scorePart, page, system, position, part, stave;
  };
  std::vector<std::pair<int, int>> newTracks;  // (score part, part)
  std::vector<Bar> bars;
  int adjustCalls = 0;
  int nextHandle = 1;
  int enabledPorts = 2;
  std::vector<LONG> barTimes;  // time by bar handle

  void Install();
};
FakeMidiEngine& Midi();

int MisuseReports();

class ScoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds row 0's tree: score parts x pages x systems x staves; every system gets a part list of `staves` parts.
  void Build(int scoreParts, int pages, int systems, int staves, int staveHeight = 64);
  // Moves row to the given indices (all must exist).
  void Go(int row, int sp, int pg, int sy, int st);
  BYTE* Stave(int row = 0) { return RowStave(score, row); }
  // Every block's lock count equals the number of rows standing in it; returns a description of the first miss.
  std::string CheckLocks();
  std::vector<BYTE> RowBytes() const;
  // How many records of the stave at the row (those inside chord columns too) carry the tag.
  int CountRecords(const char* tag, int row = 0);

  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
};

// A one-stave score with its score object, row 0 on the stave.
class OneStaveScoreTest : public ScoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<CKVXScore> obj;
};

// Inserts a boxed record of the given type at x on row's stave; returns its offset or -1.
int InsertAt(ScoreRoot* score, int row, int x, int type);

}  // namespace score_test
