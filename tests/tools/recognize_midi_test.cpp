// recognize-midi against LilyPond's own MIDI: a fixture page recognized and converted by the tool, and the MIDI
// LilyPond writes for the page's source (a \midi block added to a copy), both read by midicsv. Notes are compared
// by pitch, start and length, each in its own file's division.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/midi/midicsv_support.h"
#include "tests/support/test_env.h"

namespace {

using midi::testing::CsvRecord;
using midi::testing::FindProgram;
using midi::testing::MidiCsv;
using midi::testing::RunProgram;

const std::string kFixtures = KELVO_PAGE_FIXTURES;
// The pages made for one family of symbols; their sources include the common paper settings from kFixtures.
const std::string kRecognitionFixtures = KELVO_RECOGNITION_FIXTURES;

using Note = midi::testing::CsvNote;

struct FileNotes {
  long division = 0;
  std::vector<Note> notes;  // by start, then key
};

// The notes of a MIDI file as midicsv reads it. With unisonsOnce, notes of one key starting together count once
// (LilyPond sounds a head shared by two voices once).
::testing::AssertionResult ReadNotes(const std::string& path, FileNotes* out, bool unisonsOnce = false) {
  const std::string bytes = kelvo::testing::ReadFileBytes(path);
  std::vector<CsvRecord> records;
  auto read = MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &records);
  if (!read) return read;
  if (auto notes = midi::testing::CsvNotes(records, &out->division, &out->notes); !notes)
    return ::testing::AssertionFailure() << path << ": " << notes.message();
  if (unisonsOnce)
    out->notes.erase(std::unique(out->notes.begin(), out->notes.end(),
                                 [](const Note& a, const Note& b) { return a.start == b.start && a.key == b.key; }),
                     out->notes.end());
  return ::testing::AssertionSuccess();
}

// LilyPond's MIDI of a fixture source in folder, written into the folder dir. With unfold the repeats are played out as
// the MIDI engine plays them (LilyPond's MIDI otherwise plays a volta repeat once).
::testing::AssertionResult LilyPondMidi(const std::string& source, const kelvo::testing::TempDir& dir,
                                        std::string* midi, bool unfold = false, const std::string& folder = kFixtures) {
  const std::string lilypond = FindProgram("lilypond");
  if (lilypond.empty())
    return ::testing::AssertionFailure() << "lilypond is not installed (scripts/setup installs the lilypond package)";
  std::string text = kelvo::testing::ReadFileBytes(folder + "/" + source + ".ly");
  // The midi block goes after the layout block, whose settings may hold blocks of their own.
  std::size_t at = text.find("\\layout {");
  if (at == std::string::npos) return ::testing::AssertionFailure() << source << ".ly has no \\layout block";
  int depth = 0;
  for (at = text.find('{', at); at < text.size(); ++at) {
    depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
    if (depth == 0) break;
  }
  if (at >= text.size()) return ::testing::AssertionFailure() << source << ".ly: the \\layout block is not closed";
  text.insert(at + 1, "\n  \\midi { }");
  if (unfold) {
    const std::size_t score = text.find("\\score {");
    if (score == std::string::npos) return ::testing::AssertionFailure() << source << ".ly has no \\score";
    text.insert(score + 8, " \\unfoldRepeats");
  }
  // Named apart from the source, which LilyPond would otherwise find first on the include path.
  const std::string copy = dir.File("reference-" + source + ".ly");
  kelvo::testing::WriteFileBytes(copy, text);
  const std::string base = dir.File("reference-" + source);
  std::string out;
  if (!RunProgram({lilypond, "-s", "-dno-print-pages", "-I", folder, "-I", kFixtures, "-o", base, copy}, &out))
    return ::testing::AssertionFailure() << "lilypond failed on " << copy;
  *midi = base + ".midi";
  return ::testing::AssertionSuccess();
}

// recognize-midi's MIDI of fixture pages (one score, pages in the order given, from folder),
// written into the folder dir.
::testing::AssertionResult RecognizedMidiOfPages(const std::vector<std::string>& pages,
                                                 const kelvo::testing::TempDir& dir, std::string* midi,
                                                 const std::string& folder = kFixtures) {
  std::vector<std::string> argv = {KELVO_RECOGNIZE_MIDI};
  std::string name;
  for (const std::string& page : pages) {
    // A page named without its extension is a PBM file.
    argv.push_back(folder + "/" + page + (page.find('.') == std::string::npos ? ".pbm" : ""));
    name += page + "+";
  }
  *midi = dir.File(name + ".mid");
  argv.insert(argv.end(), {"-o", *midi});
  std::string out;
  if (!RunProgram(argv, &out)) return ::testing::AssertionFailure() << "recognize-midi failed on " << name;
  return ::testing::AssertionSuccess();
}
::testing::AssertionResult RecognizedMidi(const std::string& page, const kelvo::testing::TempDir& dir,
                                          std::string* midi, const std::string& folder = kFixtures) {
  return RecognizedMidiOfPages({page}, dir, midi, folder);
}

// A span of quarters [from, to) of the music.
struct Span {
  long from, to;
  bool Holds(long tick, long division) const { return tick >= from * division && tick < to * division; }
};

std::vector<Note> Outside(const FileNotes& f, const std::vector<Span>& spans) {
  std::vector<Note> kept;
  for (const Note& n : f.notes)
    if (std::none_of(spans.begin(), spans.end(), [&](const Span& s) { return s.Holds(n.start, f.division); }))
      kept.push_back(n);
  return kept;
}

std::string Describe(const Note& n, long division) {
  std::ostringstream o;
  o << "key " << n.key << " at " << n.start << "/" << division << " for " << n.length << "/" << division;
  return o.str();
}

struct OracleCase {
  const char* page;    // fixture page (a PBM file unless an extension is given)
  const char* source;  // its LilyPond source
  // Measures (in quarters from the start) left out of the note-for-note comparison: where recognition does not
  // yet read the notes right, or the conversion does not yet play what was read; each case names why.
  std::vector<Span> leftOut;
  bool unfold = false;       // the source's volta repeats played out
  bool unisonsOnce = false;  // two voices on one stave: a shared head sounds once
  std::string folder = kFixtures;
  // Starts and lengths only: the page's keys change at the lines' starts, where a score of fewer than five parts
  // keeps the key in force from the line before, so the pitches differ by design.
  bool timingOnly = false;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.page; }

class RecognizeMidiOracle : public ::testing::TestWithParam<OracleCase> {};

// Every note outside the measures left out: the same pitch, start and length, in the same order.
TEST_P(RecognizeMidiOracle, NotesEqualLilyPondsMidi) {
  const OracleCase& c = GetParam();
  kelvo::testing::TempDir dir;
  std::string reference, recognized;
  ASSERT_TRUE(LilyPondMidi(c.source, dir, &reference, c.unfold, c.folder));
  ASSERT_TRUE(RecognizedMidi(c.page, dir, &recognized, c.folder));
  FileNotes want, got;
  ASSERT_TRUE(ReadNotes(reference, &want, c.unisonsOnce));
  ASSERT_TRUE(ReadNotes(recognized, &got, c.unisonsOnce));
  const std::vector<Note> w = Outside(want, c.leftOut), g = Outside(got, c.leftOut);
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(g.size(), w.size());
  for (std::size_t i = 0; i < std::min(w.size(), g.size()); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1) + ": LilyPond " + Describe(w[i], want.division) + ", recognize-midi " +
                 Describe(g[i], got.division));
    if (!c.timingOnly) EXPECT_EQ(g[i].key, w[i].key);
    EXPECT_EQ(g[i].start * want.division, w[i].start * got.division);
    EXPECT_EQ(g[i].length * want.division, w[i].length * got.division);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FixturePages, RecognizeMidiOracle,
    ::testing::Values(OracleCase{"melody-300", "melody", {}}, OracleCase{"lone-stave-300", "lone-stave", {}},
                      OracleCase{"lone-stave-600", "lone-stave", {}}, OracleCase{"two-staves-600", "two-staves", {}},
                      // A volta repeat with two endings, played out: c d e f, g a b c, c b a g, g a b c, f e d c.
                      OracleCase{"endings-300", "endings", {}, true}, OracleCase{"endings-600", "endings", {}, true},
                      // Three staves, a whole note per stave in measures 2 and 4.
                      OracleCase{"quartet-300", "quartet", {}},
                      // Ties between neighbours, across a barline, in chords, across the system's end (the upper
                      // stave's b', whose stem turns down, so the pair stands in two voice rows), and slurs: each
                      // tied pair sounds as one note of the two lengths.
                      OracleCase{"ties-300", "ties", {}}, OracleCase{"ties-600", "ties", {}},
                      // The second system opens without a time signature, straight with its notes.
                      OracleCase{"two-staves-300", "two-staves", {}}, OracleCase{"two-staves-150", "two-staves", {}},
                      OracleCase{"lone-stave-150", "lone-stave", {}}, OracleCase{"endings-150", "endings", {}, true},
                      // Beamed eighths and sixteenths, flags, chords spanning the stave, ledger lines, a dotted
                      // quarter, sharps, flats and the naturals that cancel them within the measure.
                      OracleCase{"stems-150", "stems", {}, false, false, kRecognitionFixtures},
                      OracleCase{"stems-300", "stems", {}, false, false, kRecognitionFixtures},
                      OracleCase{"stems-600", "stems", {}, false, false, kRecognitionFixtures},
                      // Clefs, keys and times at the stave starts and at a barline (D major in 3/4, then F major in
                      // cut time), a clef change inside a measure, rests, a volta repeat with two endings played
                      // out.
                      OracleCase{"signs-300", "signs", {}, true},
                      // The letter page from its G4 TIFF: five systems of two staves with keys, times and rests.
                      OracleCase{"letter-300.tif", "letter", {}},
                      // Two voices on one stave.
                      OracleCase{"voices-300", "voices", {}, false, true, kRecognitionFixtures},
                      OracleCase{"voices-150", "voices", {}, false, true, kRecognitionFixtures},
                      OracleCase{"voices-600", "voices", {}, false, true, kRecognitionFixtures},
                      // Treble, bass, alto, tenor and mezzo-soprano clefs at the line starts and a bass clef
                      // change inside the last line, whole notes, 3/4, 4/4, 2/4, 6/8 and 2/2, and keys that change
                      // after a barline (each line opens with the key the line before ended in).
                      OracleCase{"clefs-300", "clefs", {}, false, false, kRecognitionFixtures},
                      OracleCase{"clefs-600", "clefs", {}, false, false, kRecognitionFixtures},
                      OracleCase{"clefs-150", "clefs", {}, false, false, kRecognitionFixtures},
                      // Keys of 1 to 7 sharps and flats on treble and bass staves and on an alto clef, changing after
                      // a barline, with naturals and one cancelled to C; 2/4, 3/4, 4/4, 6/8, 9/8, 12/8, 5/4, C and cut
                      // C; rests with up to three dots; whole notes on ledger lines, with accidentals, stacked and in
                      // a stemmed chord's column.
                      OracleCase{"signatures-300", "signatures", {}, false, false, kRecognitionFixtures},
                      // 12/8 after the clef alone, after five sharps, after three flats on a bass stave and after
                      // six sharps, in dotted quarters.
                      OracleCase{"twelve-eight-150", "twelve-eight", {}, false, false, kRecognitionFixtures, true},
                      OracleCase{"twelve-eight-300", "twelve-eight", {}, false, false, kRecognitionFixtures, true},
                      OracleCase{"twelve-eight-600", "twelve-eight", {}, false, false, kRecognitionFixtures, true}),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
      std::string name = info.param.page;
      std::replace(name.begin(), name.end(), '-', '_');
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

// Two files make one score, their pages in the order given: the notes of the melody page, then those of the
// two-stave page from the melody's end (27 quarters), as each page alone converts.
TEST(RecognizeMidiPages, TwoFilesPlayOneAfterTheOtherInTheOrderGiven) {
  kelvo::testing::TempDir dir;
  std::string both, first, second;
  ASSERT_TRUE(RecognizedMidiOfPages({"melody-300", "two-staves-300"}, dir, &both));
  ASSERT_TRUE(RecognizedMidi("melody-300", dir, &first));
  ASSERT_TRUE(RecognizedMidi("two-staves-300", dir, &second));
  FileNotes got, a, b;
  ASSERT_TRUE(ReadNotes(both, &got));
  ASSERT_TRUE(ReadNotes(first, &a));
  ASSERT_TRUE(ReadNotes(second, &b));
  ASSERT_EQ(a.division, got.division);
  ASSERT_EQ(b.division, got.division);
  std::vector<Note> want = a.notes;
  for (Note n : b.notes) {
    n.start += 27 * got.division;
    want.push_back(n);
  }
  ASSERT_EQ(got.notes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1) + ": " + Describe(want[i], got.division));
    EXPECT_EQ(got.notes[i].key, want[i].key);
    EXPECT_EQ(got.notes[i].start, want[i].start);
    EXPECT_EQ(got.notes[i].length, want[i].length);
  }
}

}  // namespace
