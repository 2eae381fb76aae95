// Scores built by the editing calls, converted by the library's conversion through the engine, saved as the host
// saves them (a standard MIDI file of format 1) and read back by midicsv: what the file sounds like.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "midi/convert/convert_services.h"
#include "midi/convert/playback_options.h"
#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_controller.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "notation/mark_editor.h"
#include "notation/notation_host.h"
#include "notation/notation_services.h"
#include "notation/score_operations.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score_object.h"
#include "score/score_services.h"
#include "score/signatures.h"
#include "tests/midi/midicsv_support.h"
#include "tests/score/score_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/test_env.h"

namespace {

using midi::testing::CsvRecord;

// VLMMIDI_SaveMidi's code of a plain standard MIDI file of format 1, as the host saves a score's song.
constexpr int kSaveFormat1 = 2;
// Ticks of a quarter in the conversion.
constexpr long kQuarter = 96;

// A sounding note: start and length in ticks of `division` a quarter, and its key.
using Sound = midi::testing::CsvNote;
using Sounds = std::vector<Sound>;

struct FileSong {
  long division = 0;
  Sounds notes;  // by start, then key
  std::vector<CsvRecord> records;
};

// The records and notes of a saved file as midicsv reads it; a note that never ends fails.
::testing::AssertionResult ReadSong(const std::string& path, FileSong* out) {
  const std::string bytes = kelvo::testing::ReadFileBytes(path);
  auto read = midi::testing::MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &out->records);
  if (!read) return read;
  return midi::testing::CsvNotes(out->records, &out->division, &out->notes);
}

std::string Describe(const Sounds& notes, long division) {
  std::ostringstream o;
  for (const Sound& n : notes) o << " (" << n.start << ", " << n.length << ", " << n.key << ")";
  return o.str() + " in " + std::to_string(division) + " a quarter";
}

// The same notes, each in its own division.
::testing::AssertionResult SameNotes(const Sounds& got, long gotDivision, const Sounds& want, long wantDivision) {
  bool same = got.size() == want.size();
  for (std::size_t i = 0; same && i < got.size(); ++i)
    same = got[i].key == want[i].key && got[i].start * wantDivision == want[i].start * gotDivision &&
           got[i].length * wantDivision == want[i].length * gotDivision;
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the file sounds" << Describe(got, gotDivision) << "\nexpected"
                                       << Describe(want, wantDivision);
}

// The mark editor's view of the shell: one palette command checked, the insert tool.
UINT g_checkedMark = 0;
DWORD g_toolMode = 0;

class SavedSongTest : public score_test::ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    // As at start-up: the score object made below gets its tempo controller.
    RegisterTempoControllerServices();
    RegisterNotationServices();
    RegisterScoreMidiConverter();
    NotationHostServices host{};
    host.GetToolMode = [] { return g_toolMode; };
    host.GetPaletteFlags = [](UINT command) -> BYTE {
      return command == g_checkedMark ? PALETTE_FLAG_CHECKED | PALETTE_FLAG_ENABLED : 0;
    };
    SetNotationHostServices(&host);
  }
  void TearDown() override {
    Dismantle();
    SetNotationHostServices(nullptr);
    midi::ScoreLink().refreshMidi = nullptr;
    midi::ScoreLink().syncNoteToScore = nullptr;
    midi::ScoreLink().getVoiceSetting = nullptr;
    SetPlaybackRebuild(nullptr);
    SetScoreConverterServices(nullptr);
    SetScoreTempoServices(nullptr);
    ScoreTest::TearDown();
  }
  // The options are process-wide: every score starts from their start values.
  static void ResetOptions() {
    SetLockToTimeSignature(1, nullptr, 0, 256);
    SetGraceNoteTiming(kGracesBeforeBeat, nullptr, 0, 256);
    SetSwingPlayback(0, nullptr, 0, 256);
    SetTrillDirection(kTrillsUp, nullptr, 0, 256);
  }
  void Dismantle() {
    ResetOptions();
    if (ws && obj) VLMMIDI_OnDelScore(ws);
    UnregisterScoreObject(ws);
    obj.reset();
  }
  // A new score of one system of `staves` staves (64 high, from x 100), its score object and MIDI document.
  void NewScore(int staves = 1) {
    if (obj) {
      Dismantle();
      FreeScoreWorkspace(ws);
      ws = AllocScoreWorkspace();
      ASSERT_NE(ws, nullptr);
      SetCurrentScore(ws);
      score = NewScoreRoot(ws);
      ASSERT_NE(score, nullptr);
    }
    Build(1, 1, 1, staves, 64);
    WrW(ScoreRootBytes(score), root::kTempo, -120);
    obj = std::make_unique<CKVXScore>(ws, score);
    RegisterScoreObject(ws, obj.get());
    SetCurrentScore(ws);
    ASSERT_EQ(VLMMIDI_OnNewScore(ws, score), 1);
  }

  // Page y of a step on a stave: eight units a step, 136 the top line.
  static LONG Y(int step, int stave = 0) { return stave * 120 + (136 - step) * 8; }
  static LONG X(int x) { return 100 + x; }
  DWORD Note(int x, int step, int code, int dots = 0, int stemFlags = 0x08, BOOL note = TRUE, int beam = 0,
             int stave = 0) {
    Go(0, 0, 0, 0, stave);
    return StaveAddNote(score, POINT{X(x), Y(step, stave)}, code, dots, stemFlags, note, beam, -1);
  }
  DWORD Rest(int x, int code, int stave = 0) { return Note(x, 132, code, 0, 0, FALSE, 0, stave); }
  DWORD Barline(int x) {
    Go(0, 0, 0, 0, 0);
    return InsertBarlineAcrossSystem(score, POINT{X(x), 30}, 128);
  }
  // A record of the stave; a missing one (offset -1) fails the test and gives a scratch record.
  BYTE* At(int offset, int stave = 0) {
    Go(0, 0, 0, 0, stave);
    if (offset >= 0) return Stave() + stv::kRecords + offset;
    ADD_FAILURE() << "no such record";
    static BYTE scratch[64];
    return scratch;
  }
  // Offsets of the records with a tag, in stave order.
  std::vector<int> Find(const char* tag, int stave = 0) {
    Go(0, 0, 0, 0, stave);
    return kelvo::testing::RecordOffsetsWithTag(Stave(), tag);
  }
  // The first record with the tag after an offset.
  int After(int offset, const char* tag, int stave = 0) {
    for (int off : Find(tag, stave))
      if (off > offset) return off;
    return -1;
  }
  // The mark of a palette command put on the stem groups of the given columns, as the mark tool puts it on a
  // selection: the stems selected, a click on the first one.
  void Mark(UINT command, const std::vector<DWORD>& columns) {
    Go(0, 0, 0, 0, 0);
    obj->RelayoutChords(TRUE, 0);
    std::vector<int> stems;
    for (DWORD c : columns) stems.push_back(After(static_cast<int>(c), "stem"));
    for (int s : stems) StaveRecord::SetMarked(At(s), true);
    RECT box;
    StaveRecord::GetBox(At(stems[0]), &box);
    g_checkedMark = command;
    g_toolMode = 0x10;
    Go(0, 0, 0, 0, 0);
    const POINT click{X((box.left + box.right) / 2), (box.top + box.bottom) / 2};
    CMarkEditor editor(obj.get(), 0);
    EXPECT_EQ(editor.Run(&click), 1) << command;
    g_checkedMark = 0;
    g_toolMode = 0;
    for (int s : Find("stem")) StaveRecord::SetMarked(At(s), false);
  }

  // The score converted as the host rebuilds it, saved and read back.
  ::testing::AssertionResult ConvertAndRead(FileSong* song) {
    NumberMeasures(score, 0);
    Go(0, 0, 0, 0, 0);
    if (ScoreMidiRebuild(score, 0, 256) != 1) return ::testing::AssertionFailure() << "the rebuild failed";
    const std::string path = dir.File("song.mid");
    if (!VLMMIDI_SaveMidi(ws, score, path.c_str(), kSaveFormat1))
      return ::testing::AssertionFailure() << "the song was not saved";
    return ReadSong(path, song);
  }

  std::unique_ptr<CKVXScore> obj;
  kelvo::testing::TempDir dir;
};

// Controller 7 (volume) records of the file: (tick, channel, value).
std::vector<std::array<long, 3>> Volumes(const FileSong& song) {
  std::vector<std::array<long, 3>> out;
  for (const CsvRecord& r : song.records) {
    if (r.type != "Control_c") continue;
    long channel = 0, controller = 0, value = 0;
    char comma;
    std::stringstream fields(r.rest);
    fields >> channel >> comma >> controller >> comma >> value;
    if (controller == 7) out.push_back({r.tick, channel, value});
  }
  return out;
}

// Each score of the table, made by note entry, the barline, clef, key, time, tuplet, grace and dynamic calls and
// the mark tool, sounds in the saved file as the conversion's numbers say (ticks of 96 a quarter, compared in the
// file's own division).
TEST_F(SavedSongTest, ScoresSoundAsConverted) {
  struct Case {
    std::string name;
    std::function<void()> build;
    Sounds notes;  // 96 ticks a quarter
    std::vector<std::array<long, 3>> volumes;
  };
  auto ok = [](DWORD offset) { EXPECT_NE(offset, 0xffffu); };
  auto clefCase = [&](int kind, int key) {
    return Case{"the bottom line after a change to clef " + std::to_string(kind),
                [this, kind, ok] {
                  Go(0, 0, 0, 0, 0);
                  ok(InsertClefAt(score, POINT{X(100), 30}, 0x80 | kind));
                  ok(Note(200, 128, 4));
                },
                Sounds{{0, 96, key}},
                {}};
  };
  // `actual` notes of a code in the time of `normal`, grouped by the tuplet call, then a quarter.
  auto tupletCase = [&](int code, int actual, int normal, Sounds notes) {
    return Case{std::to_string(actual) + " in the time of " + std::to_string(normal),
                [this, code, actual, normal, ok] {
                  std::vector<int> stems;
                  for (int i = 0; i < actual; ++i)
                    stems.push_back(After(static_cast<int>(Note(200 + 60 * i, 128, code)), "stem"));
                  ok(Note(200 + 60 * actual, 128, 4));
                  Go(0, 0, 0, 0, 0);
                  // From the last, so that the records put in move no stem still to be grouped.
                  for (int i = actual - 1; i >= 0; --i) {
                    ok(StaveAddBeamOrTuplet(score, 0, stems[i], i ? REC_TUPT : REC_TUPL, actual, actual, i, 0));
                    const int link = After(stems[i], i ? "tup~" : "tupl");
                    ASSERT_GT(link, stems[i]);
                    BYTE* t = At(link);
                    t[i ? 12 : 24] = static_cast<BYTE>(actual);
                    t[i ? 13 : 25] = static_cast<BYTE>(normal);
                  }
                },
                std::move(notes),
                {}};
  };
  // A whole rest after a time signature, then a quarter: in the rest's measure, or after its barline.
  auto timeCase = [&](int numerator, bool quarterInMeasure, long quarterAt) {
    return Case{"a whole rest in " + std::to_string(numerator) + "/4, a quarter " +
                    (quarterInMeasure ? "after it" : "after the barline"),
                [this, numerator, quarterInMeasure, ok] {
                  Go(0, 0, 0, 0, 0);
                  ok(InsertClefAt(score, POINT{X(10), 30}, 1));
                  ok(InsertTimeSignature(score, POINT{X(60), 30}, numerator, 4));
                  ok(Rest(200, 2));
                  if (!quarterInMeasure) ok(Barline(500));
                  ok(Note(600, 128, 4));
                },
                Sounds{{quarterAt, 96, 64}},
                {}};
  };
  auto lockCase = [&](int lock, long second) {
    return Case{std::string("lock to the time signature ") + (lock ? "on" : "off"),
                [this, lock, ok] {
                  SetLockToTimeSignature(lock, nullptr, 0, 256);
                  ok(Note(200, 128, 3));
                  ok(Note(400, 128, 4));
                  ok(Barline(500));
                  ok(Note(600, 128, 4));
                },
                Sounds{{0, 192, 64}, {192, 96, 64}, {second, 96, 64}},
                {}};
  };
  auto markCase = [&](const char* name, UINT command, int code, Sounds notes) {
    return Case{name,
                [this, command, code, ok] {
                  const DWORD column = Note(200, 128, code);
                  ok(column);
                  Mark(command, {column});
                },
                std::move(notes),
                {}};
  };
  // A trill line drawn over the note, from before its column to after it.
  auto trillCase = [&](int direction, int code, int count, long length, int upper) {
    Sounds notes;
    for (int i = 0; i < count; ++i) notes.push_back({i * length, length, i % 2 ? upper : 64});
    return Case{std::string("a trill on a ") + (code == 2 ? "whole" : "half") + " note, " +
                    (direction == kTrillsUp ? "up" : "down"),
                [this, direction, code, ok] {
                  SetTrillDirection(direction, nullptr, 0, 256);
                  ok(Note(200, 128, code));
                  Go(0, 0, 0, 0, 0);
                  const POINT line[2] = {{X(150), -16}, {X(300), -16}};
                  const LONG made = InsertSpanner(score, line, REC_TRIL, 1);
                  ASSERT_NE(made, -1);
                  obj->LayoutTrill(static_cast<DWORD>(made));
                },
                std::move(notes),
                {}};
  };
  std::vector<Case> cases = {
      {"quarters on the bottom lines of treble and bass",
       [&] {
         ok(Note(200, 128, 4));
         Go(0, 0, 0, 0, 0);
         ok(InsertClefAt(score, POINT{X(300), 30}, 0x82));
         ok(Note(400, 128, 4));
       },
       {{0, 96, 64}, {96, 96, 43}},
       {}},
      {"F5 in G, a natural to the bar end and the key again after it",
       [&] {
         Go(0, 0, 0, 0, 0);
         ok(InsertKeySignatureRecord(score, 50, 1, 1));
         std::vector<DWORD> columns;
         for (int x : {150, 250, 350, 450}) columns.push_back(Note(x, 136, 4));
         for (DWORD c : columns) ok(c);
         ok(Barline(550));
         ok(Note(650, 136, 4));
         // The natural sign on the second F.
         At(After(static_cast<int>(columns[1]), "not~"))[12] = 8;
       },
       {{0, 96, 78}, {96, 96, 77}, {192, 96, 77}, {288, 96, 77}, {384, 96, 78}},
       {}},
      clefCase(3, 57),
      clefCase(4, 53),
      clefCase(5, 50),
      clefCase(6, 76),
      clefCase(7, 52),
      clefCase(8, 55),
      clefCase(9, 31),
      tupletCase(5, 3, 2, {{0, 32, 64}, {32, 32, 64}, {64, 32, 64}, {96, 96, 64}}),
      // 4032 notation ticks each: every note's start and end are rounded apart, so the lengths add up.
      tupletCase(6, 5, 4, {{0, 19, 64}, {19, 19, 64}, {38, 20, 64}, {58, 19, 64}, {77, 19, 64}, {96, 96, 64}}),
      // A whole rest fills a 3/4 measure; in 5/4 it lasts a whole note, and alone it locks its measure to 5/4.
      timeCase(3, false, 288),
      timeCase(5, true, 384),
      timeCase(5, false, 480),
      markCase("a staccato quarter", MARK_STACCATO, 4, {{0, 72, 64}}),
      lockCase(0, 288),
      lockCase(1, 384),
      {"swung eighths",
       [&] {
         SetSwingPlayback(1, nullptr, 0, 256);
         ok(Note(200, 130, 5, 0, 0x0a, TRUE, 0x11));
         ok(Note(300, 130, 5, 0, 0x0a, TRUE, 0x11));
         ok(Note(400, 130, 4));
       },
       {{0, 72, 67}, {72, 24, 67}, {96, 96, 67}},
       {}},
      markCase("a mordent", MARK_MORDENT, 4, {{0, 12, 64}, {12, 12, 62}, {24, 72, 64}}),
      markCase("a one-stroke tremolo", MARK_TREMOLO_1, 4, {{0, 18, 64}, {24, 18, 64}, {48, 18, 64}, {72, 18, 64}}),
      trillCase(kTrillsUp, 3, 8, 24, 65),
      trillCase(kTrillsUp, 2, 12, 32, 65),
      trillCase(kTrillsDown, 3, 8, 24, 62),
      trillCase(kTrillsDown, 2, 12, 32, 62),
      {"a grace eighth before the beat",
       [&] {
         ok(Note(200, 128, 4));
         ok(Note(400, 130, 4));
         Go(0, 0, 0, 0, 0);
         ok(StaveAddGraceNote(score, POINT{X(330), Y(132)}, 5, 0, 0x08, TRUE, 0));
       },
       {{0, 84, 64}, {84, 12, 71}, {96, 96, 67}},
       {}},
      // A score read from a file may hold a tie that nothing continues: the note ends where it is written.
      {"a tie bit on a note that no note of its key follows",
       [&] {
         const DWORD tied = Note(200, 128, 4);
         ok(tied);
         ok(Rest(400, 4));
         ok(Note(600, 130, 4));
         At(After(static_cast<int>(tied), "not~"))[11] |= 0x80;
       },
       {{0, 96, 64}, {192, 96, 67}},
       {}},
      {"mezzo forte",
       [&] {
         ok(Note(200, 128, 4));
         ok(Note(400, 128, 4));
         Go(0, 0, 0, 0, 0);
         ok(StaveInsertDynamic(score, POINT{X(330), 80}, 7));
       },
       {{0, 96, 64}, {96, 96, 64}},
       {{96, 0, 85}, {96, 1, 85}, {96, 2, 85}, {96, 3, 85}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewScore();
    c.build();
    if (HasFatalFailure()) return;
    FileSong song;
    ASSERT_TRUE(ConvertAndRead(&song));
    EXPECT_TRUE(SameNotes(song.notes, song.division, c.notes, kQuarter));
    std::vector<std::array<long, 3>> volumes = c.volumes;
    for (auto& v : volumes) v[0] = v[0] * song.division / kQuarter;
    EXPECT_EQ(Volumes(song), volumes);
  }
}

// Odd records (a clef change as the seed, steps 0 and 1, a tuplet over 0, seven tremolo strokes, graces before a
// main note of no length) go through the engine and the file writer: midicsv reads the file back with every note
// ended (the sanitizer run checks the reads and writes on the way).
TEST_F(SavedSongTest, OddRecordsConvertAndSave) {
  for (int timing : {kGracesBeforeBeat, kGracesOnBeat}) {
    SCOPED_TRACE(timing);
    NewScore();
    SetGraceNoteTiming(timing, nullptr, 0, 256);
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(InsertClefAt(score, POINT{X(120), 30}, 0x81), 0xffffu);
    ASSERT_NE(Note(200, 128, 4), 0xffffu);
    ASSERT_NE(Note(300, 128, 4), 0xffffu);
    const std::vector<int> stems = Find("stem"), notes = Find("not~");
    ASSERT_EQ(notes.size(), 2u);
    At(notes[0])[9] = 0;
    At(notes[1])[9] = 1;
    At(stems[0])[26] = 7;
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stems[1], REC_TUPL, 3, 1, 0, 0), 0xffffu);
    BYTE* tuplet = At(After(stems[1], "tupl"));
    tuplet[24] = 0;
    tuplet[25] = 9;
    ASSERT_NE(Note(500, 128, 4), 0xffffu);
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddGraceNote(score, POINT{X(420), Y(130)}, 3, 0, 0x08, TRUE, 0), 0xffffu);
    At(Find("stem").back())[16] = 15;
    FileSong song;
    ASSERT_TRUE(ConvertAndRead(&song));
    // The 32 tremolo notes and the note of step 1 at least, each ended (ReadSong fails a key left sounding).
    EXPECT_GE(song.notes.size(), 33u);
  }
}

// One note of the dictation: its step, duration code and dots, the printed accidental (0 none, 8 natural, 128
// sharp), whether it is tied to the next note and whether it belongs to a triplet.
struct Dictated {
  int step, code, dots, accidental;
  bool tied, triplet;
};
using DictatedMeasure = std::vector<Dictated>;

// LilyPond's MIDI of a committed source, written into the folder.
::testing::AssertionResult LilyPondMidi(const std::string& source, const kelvo::testing::TempDir& dir,
                                        std::string* midi) {
  const std::string lilypond = midi::testing::FindProgram("lilypond");
  if (lilypond.empty())
    return ::testing::AssertionFailure() << "lilypond is not installed (scripts/setup installs the lilypond package)";
  const std::string base = dir.File("reference");
  std::string out;
  if (!midi::testing::RunProgram({lilypond, "-s", "-o", base, kelvo::testing::FixturePath(source)}, &out))
    return ::testing::AssertionFailure() << "lilypond failed on " << source;
  *midi = base + ".midi";
  return ::testing::AssertionSuccess();
}

// The music of tests/fixtures/midi/dictation.ly entered into a two-stave score (clefs, the key of D, barlines,
// notes with dots and printed accidentals, triplets by the tuplet call, ties by the tie editor), converted and saved:
// midicsv reads the same notes from both files, each in its own division.
TEST_F(SavedSongTest, DictatedMusicSoundsAsLilyPondPlaysItsSource) {
  // Steps: 128 is the bottom line (E4 in treble, G2 in bass).
  const std::vector<DictatedMeasure> upper = {
      {{134, 4, 0, 0, false, false},
       {136, 5, 1, 0, false, false},
       {135, 6, 0, 0, false, false},
       {134, 5, 0, 0, false, true},
       {133, 5, 0, 0, false, true},
       {132, 5, 0, 0, false, true},
       {131, 4, 0, 0, false, false}},
      {{130, 3, 1, 0, false, false}, {131, 4, 0, 0, true, false}},
      {{131, 4, 0, 0, false, false}, {133, 3, 0, 8, false, false}, {133, 4, 0, 128, false, false}},
      {{134, 2, 0, 0, false, false}}};
  const std::vector<DictatedMeasure> lower = {
      {{132, 3, 0, 0, false, false}, {129, 4, 1, 0, false, false}, {129, 5, 0, 0, false, false}},
      {{130, 4, 0, 0, false, false},
       {128, 3, 0, 128, false, false},
       {129, 5, 0, 0, false, true},
       {130, 5, 0, 0, false, true},
       {131, 5, 0, 0, false, true}},
      {{132, 4, 0, 0, false, false},
       {127, 5, 0, 0, false, false},
       {128, 5, 0, 0, false, false},
       {129, 3, 0, 0, true, false}},
      {{129, 3, 0, 0, false, false}, {132, 3, 0, 0, false, false}}};
  NewScore(2);
  for (int x : {500, 1000, 1500}) ASSERT_NE(Barline(x), 0xffffu) << x;
  const std::vector<DictatedMeasure>* staves[2] = {&upper, &lower};
  for (int stave = 0; stave < 2; ++stave) {
    SCOPED_TRACE(stave);
    Go(0, 0, 0, 0, stave);
    ASSERT_NE(InsertClefAt(score, POINT{X(10), Y(132, stave)}, stave == 0 ? 1 : 2), 0xffffu);
    ASSERT_NE(InsertKeySignatureRecord(score, 40, 1, 2), 0xffffu);
    std::vector<const Dictated*> notes;
    std::vector<DWORD> columns;
    for (std::size_t m = 0; m < staves[stave]->size(); ++m)
      for (std::size_t k = 0; k < (*staves[stave])[m].size(); ++k) {
        const Dictated& n = (*staves[stave])[m][k];
        const DWORD column =
            Note(static_cast<int>(500 * m + 100 + 60 * k), n.step, n.code, n.dots, 0x08, TRUE, 0, stave);
        ASSERT_NE(column, 0xffffu) << m << " " << k;
        notes.push_back(&n);
        columns.push_back(column);
      }
    for (std::size_t i = 0; i < notes.size(); ++i)
      At(After(static_cast<int>(columns[i]), "not~", stave), stave)[12] = static_cast<BYTE>(notes[i]->accidental);
    // Triplets from the last, so that the records they add move no stem still to be grouped.
    for (std::size_t i = notes.size(); i-- > 0;) {
      if (!notes[i]->triplet || (i + 1 < notes.size() && notes[i + 1]->triplet)) continue;
      const std::size_t first = i - 2;
      for (std::size_t k = 3; k-- > 0;) {
        const int stem = After(static_cast<int>(columns[first + k]), "stem", stave);
        Go(0, 0, 0, 0, stave);
        ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem, k ? REC_TUPT : REC_TUPL, 3, 3, static_cast<int>(k), 0), 0xffffu);
        // Three in the time of two.
        BYTE* t = At(After(stem, k ? "tup~" : "tupl", stave), stave);
        t[k ? 12 : 24] = 3;
        t[k ? 13 : 25] = 2;
      }
    }
  }
  // Heads where the layout puts them (the tie editor looks for them there), then the ties, from the last.
  for (int stave = 0; stave < 2; ++stave) {
    Go(0, 0, 0, 0, stave);
    obj->RelayoutChords(TRUE, 0);
    std::vector<const Dictated*> notes;
    for (const DictatedMeasure& m : *staves[stave])
      for (const Dictated& n : m) notes.push_back(&n);
    for (std::size_t i = notes.size(); i-- > 0;) {
      if (!notes[i]->tied) continue;
      const std::vector<int> records = Find("not~", stave);
      ASSERT_EQ(records.size(), notes.size());
      Go(0, 0, 0, 0, stave);
      CKVXScore::TieResult tie;
      ASSERT_EQ(ScoreAddTie(score, records[i], -1, 1, &tie), 1) << stave << " " << i;
    }
  }
  FileSong ours, lilypond;
  ASSERT_TRUE(ConvertAndRead(&ours));
  std::string reference;
  ASSERT_TRUE(LilyPondMidi("midi/dictation.ly", dir, &reference));
  ASSERT_TRUE(ReadSong(reference, &lilypond));
  // 27 notes entered, two of them tied on.
  EXPECT_EQ(ours.notes.size(), 25u);
  EXPECT_TRUE(SameNotes(ours.notes, ours.division, lilypond.notes, lilypond.division));
}

}  // namespace
