// Small fixtures of the MIDI engine tests: two documents, the first current, so that work on the wrong one shows;
// a recording player table; byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_events.h"
#include "midi/engine/midi_io.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/player.h"
#include "platform/files/riff_file.h"

namespace midi::testing {

// Records every word sent to entry 7 and the note calls of entries 5 and 6.
struct PlayerRecorder {
  static std::vector<DWORD>& Words();
  static std::vector<std::vector<LONG>>& Notes();
  static void Install();
};

class MidiFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  CMidiTrack& NewTrack();
  // Number of events in the other document's song: must stay 0.
  int OtherDocEvents() const;

  std::vector<int> hints;
  CMidDoc doc;
  CMidDoc other;
  std::unique_ptr<CurrentMidDoc> current;
};

platform::files::CRiffFile MemFile(const std::vector<BYTE>& bytes);
std::vector<BYTE> Bytes(std::initializer_list<int> v);
std::string Hex(const std::vector<BYTE>& v);

// The events of a track in list order, as (absolute time, status) pairs.
std::vector<std::pair<LONG, int>> Timeline(CMidiTrack& t);

// Checks the chains of a track: list order by time, bar chain in list order with the right count and ends,
// every event's parent is the last bar before it, group and page heads consistent, note partners mutual.
::testing::AssertionResult TrackInvariants(CMidiTrack& t);

}  // namespace midi::testing
