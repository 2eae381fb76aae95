// The independent parser of the acceptance tests: Debian's midicsv, run as a child process.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace midi::testing {

// Full path of a program found on PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// Runs a program (no shell) and collects its standard output; false when it could not run or exited non-zero.
bool RunProgram(const std::vector<std::string>& argv, std::string* out);

// One midicsv record: track, tick, type and the fields after it, as midicsv prints them.
struct CsvRecord {
  int track;
  long tick;
  std::string type;
  std::string rest;  // the fields after the type, ", "-separated
  bool operator==(const CsvRecord&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CsvRecord& r);

// midicsv's dump of the bytes of a standard MIDI file; a RIFF "RMID" file loses its wrapper first (midicsv reads
// plain files only). Fails the test when midicsv is missing or refuses the file.
::testing::AssertionResult MidiCsv(const std::vector<BYTE>& file, std::vector<CsvRecord>* records);

// A note of a file as midicsv's records give it: start and length in the file's ticks, and its key.
struct CsvNote {
  long start, length;
  int key;
};

// The notes of midicsv's records: every note-on with a velocity paired with the next note-off (or note-on of
// velocity 0) of its track, channel and key, by start, then key; the division from the header. A note that never
// ends fails, and so does a file without a division.
::testing::AssertionResult CsvNotes(const std::vector<CsvRecord>& records, long* division, std::vector<CsvNote>* notes);

// The bytes inside the "data" chunk of a RIFF file, checking both RIFF sizes and the pad byte.
::testing::AssertionResult StripRiff(const std::vector<BYTE>& riff, std::vector<BYTE>* inner);

}  // namespace midi::testing
