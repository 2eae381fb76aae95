/*
 * Lets tests read a MIDI file back through the external midicsv program. MidiCsv locates the
 * program, has StripRiff unwrap a RIFF file, writes the plain bytes to a temporary file, runs
 * midicsv on it and splits the printed lines into records. CsvNotes then works on those records
 * alone, pairing note-ons with note-offs. Failures come back as an AssertionResult with a message,
 * so the caller decides whether the test stops.
 */
#include <gtest/gtest.h>

#include "tests/midi/midicsv_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include "tests/support/test_env.h"

extern char** environ;

namespace midi::testing {

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Output is appended to what out already holds, and stays there on a non-zero exit, so MidiCsv can
// quote it. argv must not be empty, and argv[0] must be a path, since posix_spawn does not search
// PATH.
bool RunProgram(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these in the order added: standard output must become the pipe before the
  // original descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  // The parent's write end has to be closed before the read loop, which sees end of file only when
  // no write end is left open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Waiting comes after reading to the end: a child blocked on a full pipe would never exit.
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::ostream& operator<<(std::ostream& o, const CsvRecord& r) {
  return o << r.track << ", " << r.tick << ", " << r.type << (r.rest.empty() ? "" : ", ") << r.rest;
}

::testing::AssertionResult StripRiff(const std::vector<BYTE>& riff, std::vector<BYTE>* inner) {
  auto le32 = [&](std::size_t at) {
    return static_cast<std::size_t>(riff[at] | (riff[at + 1] << 8) | (riff[at + 2] << 16) |
                                    (static_cast<DWORD>(riff[at + 3]) << 24));
  };
  // The length test comes first, so the signature and le32(16) stay within the vector.
  if (riff.size() < 20 || std::string(riff.begin(), riff.begin() + 4) != "RIFF" ||
      std::string(riff.begin() + 8, riff.begin() + 16) != "RMIDdata")
    return ::testing::AssertionFailure() << "not a RIFF RMID file with a data chunk";
  if (le32(4) != riff.size() - 8) return ::testing::AssertionFailure() << "RIFF size " << le32(4);
  if (riff.size() % 2) return ::testing::AssertionFailure() << "odd RIFF file length " << riff.size();
  std::size_t data = le32(16);
  if (data != riff.size() - 20) return ::testing::AssertionFailure() << "data size " << data;
  // Walk the chunks inside: what follows the last one can only be the one pad byte of an odd length.
  std::size_t p = 20;
  while (p + 8 <= riff.size()) {
    // Chunk lengths inside the MIDI data are big-endian, unlike the RIFF sizes that le32 reads.
    std::size_t len =
        (static_cast<std::size_t>(riff[p + 4]) << 24) | (riff[p + 5] << 16) | (riff[p + 6] << 8) | riff[p + 7];
    if (p + 8 + len > riff.size()) return ::testing::AssertionFailure() << "chunk at " << p << " runs past the file";
    p += 8 + len;
  }
  std::size_t body = p - 20;
  // For example, a 14-byte header chunk and a 19-byte track chunk give a body of 33 in a data
  // chunk of 34, so the last byte must be 0.
  if (!(body == data || (body + 1 == data && body % 2 == 1 && riff.back() == 0)))
    return ::testing::AssertionFailure() << "MIDI data of " << body << " bytes in a data chunk of " << data;
  inner->assign(riff.begin() + 20, riff.begin() + 20 + static_cast<std::ptrdiff_t>(body));
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MidiCsv(const std::vector<BYTE>& file, std::vector<CsvRecord>* records) {
  const std::string midicsv = FindProgram("midicsv");
  if (midicsv.empty())
    return ::testing::AssertionFailure() << "midicsv is not installed (scripts/setup installs the midicsv package)";
  std::vector<BYTE> plain = file;
  if (file.size() >= 4 && std::string(file.begin(), file.begin() + 4) == "RIFF") {
    auto stripped = StripRiff(file, &plain);
    if (!stripped) return stripped;
  }
  kelvo::testing::TempDir dir;
  const std::string path = dir.File("song.mid");
  kelvo::testing::WriteFileBytes(path, std::string(plain.begin(), plain.end()));
  std::string out;
  if (!RunProgram({midicsv, path}, &out)) return ::testing::AssertionFailure() << "midicsv refused the file:\n" << out;
  records->clear();
  std::stringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    CsvRecord r;
    std::stringstream fields(line);
    std::string track, tick;
    // A record without further fields, such as "0, 0, End_of_file", still passes: the type then
    // runs to the end of the line and rest stays empty.
    if (!std::getline(fields, track, ',') || !std::getline(fields, tick, ',') || !std::getline(fields, r.type, ','))
      return ::testing::AssertionFailure() << "bad midicsv line: " << line;
    r.track = std::stoi(track);
    r.tick = std::stol(tick);
    r.type.erase(0, r.type.find_first_not_of(' '));
    std::getline(fields, r.rest);
    r.rest.erase(0, r.rest.find_first_not_of(' '));
    records->push_back(r);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CsvNotes(const std::vector<CsvRecord>& records, long* division,
                                    std::vector<CsvNote>* notes) {
  *division = 0;
  std::map<std::tuple<int, int, int>, std::vector<long>> sounding;
  for (const CsvRecord& r : records) {
    std::stringstream fields(r.rest);
    std::vector<long> v;
    for (std::string f; std::getline(fields, f, ',');) v.push_back(std::atol(f.c_str()));
    if (r.type == "Header" && v.size() == 3) *division = v[2];
    if ((r.type != "Note_on_c" && r.type != "Note_off_c") || v.size() != 3) continue;
    const auto key = std::make_tuple(r.track, static_cast<int>(v[0]), static_cast<int>(v[1]));
    if (r.type == "Note_on_c" && v[2] > 0) {
      // Starts queue up per key, so overlapping notes pair first in, first out: ons at 0 and 96
      // with offs at 192 and 288 give two notes of length 192.
      sounding[key].push_back(r.tick);
    } else if (!sounding[key].empty()) {
      notes->push_back({sounding[key].front(), r.tick - sounding[key].front(), static_cast<int>(v[1])});
      sounding[key].erase(sounding[key].begin());
    }
  }
  for (const auto& [key, starts] : sounding)
    if (!starts.empty())
      return ::testing::AssertionFailure()
             << "key " << std::get<2>(key) << " struck at " << starts.front() << " never ends";
  if (*division <= 0) return ::testing::AssertionFailure() << "no division of ticks per quarter";
  // Notes were added in the order they ended; the stable sort keeps that order for equal start and
  // key.
  std::stable_sort(notes->begin(), notes->end(), [](const CsvNote& a, const CsvNote& b) {
    return std::tie(a.start, a.key) < std::tie(b.start, b.key);
  });
  return ::testing::AssertionSuccess();
}

}  // namespace midi::testing
