// Faults found on review of the score model, each shown by the run that found it: lines over records saved and
// opened again, clefs under cross-staff notes, failed stream growth, foreign pastes, failed undo snapshots,
// spanner kinds, negative positions and the save warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/file.h"
#include "platform/memory/global_memory.h"
#include "score/kvx_file.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/undo_journal.h"
#include "tests/score/score_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

using namespace score_test;

namespace {

using AnswerAll = kelvo::testing::AnswerAllUiAgent;

// The offset of the first record with the tag at or after `from` on the stave; -1 when none.
int FindTag(const BYTE* st, int from, const char* tag) {
  for (int off = 0; off <= RdW(st, stv::kLastRecord) && st[stv::kRecords + off + rec::kSize];
       off += st[stv::kRecords + off + rec::kSize])
    if (off >= from && IsTag(st + stv::kRecords + off, tag)) return off;
  return -1;
}

std::vector<BYTE> StaveBytes(const BYTE* st) { return std::vector<BYTE>(st, st + RdW(st, stv::kCapacity)); }

// Level, indices and handles of a row: where it stands.
std::vector<BYTE> Place(ScoreRoot* s, int row) {
  const BYTE* r = CursorRow(s, row);
  return std::vector<BYTE>(r, r + cur::kHandle + 16);
}

// Fills the stave at row 0 with 18-byte records at x until its free bytes lie in [lo, lo + 18).
void FillUntilFree(ScoreRoot* s, int x, int lo) {
  for (int guard = 0; guard < 5000; ++guard) {
    const int f = RdW(RowStave(s, 0), stv::kFree);
    if (f >= lo && f < lo + 18) return;
    ASSERT_GE(InsertAt(s, 0, x, REC_DYNS), 0);
  }
  FAIL() << "free bytes never reached " << lo;
}

class ScoreFaultsTest : public ScoreTest {
 protected:
  void TearDown() override {
    platform::memory::FailNthAllocation(0);
    platform::files::ResetFaultsForTests();
    SetScoreConverterServices(nullptr);
    ScoreTest::TearDown();
  }
};

// ---------------------------------------------------------------------------------------------------------------

std::string g_backupPath;

TEST_F(ScoreFaultsTest, LinesOverNotesChordsAndBarlinesAreSavedAndOpenedAgain) {
  Build(1, 1, 1, 2);
  CKVXScore obj(ws, score);
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(score, POINT{400, 46}, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{800, 30}, 129), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{1000, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  // Every spanner kind from before the first chord to behind the barline: the end record keeps the start point.
  int y = 0;
  for (int type : {REC_TRIL, REC_DYNA, REC_REPT}) {
    SCOPED_TRACE(type);
    const POINT pts[2] = {{300, 10 + y}, {1100, 20 + y}};
    ASSERT_NE(InsertSpanner(score, pts, type, 1), -1);
    y += 4;
  }
  // A slur of an edited score part runs over the selected chords.
  MarkAllRecords(Stave(), TRUE);
  const POINT slur[2] = {{300, 0}, {1100, 4}};
  ASSERT_NE(InsertSpanner(score, slur, REC_SLUR, 0), -1);
  MarkAllRecords(Stave(), FALSE);
  // The line symbols and a pedal line over the same records, their ends at the end x.
  for (const char* tag : {"all8", "ritt", "acct", "cres"}) {
    SCOPED_TRACE(tag);
    const RECT box{300, 40 + y, 1100, 50 + y};
    ASSERT_GE(CPairedSymbolGroup(&obj, 0).Create(tag, 1, &box), 0);
    y += 4;
  }
  ASSERT_GE(CPedalGroup(&obj, 0).Create(RECT{300, 60, 1100, 70}, 16), 0);
  for (const char* tag : {"tri-", "dyn-", "rep-", "slu-"}) {
    SCOPED_TRACE(tag);
    EXPECT_LT(FindTag(Stave(), 0, "vrte"), FindTag(Stave(), 0, tag));
  }
  // A loaded score part has no voice limit (4); the original gets the same so that a second save matches.
  RowScorePart(score, 0)[spb::kVoiceLimit] = 4;
  StartCursor(score, 0);

  AnswerAll agent(IDOK);
  const std::vector<BYTE> saved = SaveKvxBytes(&obj);
  ASSERT_FALSE(saved.empty());
  auto loadAndSave = [&](const std::vector<BYTE>* bytes, const char* path) {
    ScoreWorkspace* other = AllocScoreWorkspace();
    std::vector<BYTE> again;
    {
      CKVXScore loaded(other, nullptr);
      std::string why;
      const BOOL ok = bytes ? LoadKvxBytes(&loaded, *bytes, &why) : loaded.Load(path);
      EXPECT_TRUE(ok) << why;
      if (ok) again = SaveKvxBytes(&loaded);
    }
    FreeScoreWorkspace(other);
    SetCurrentScore(ws);
    return again;
  };
  EXPECT_EQ(loadAndSave(&saved, nullptr), saved);

  // The same through an autosave backup.
  kelvo::testing::TempDir tmp;
  g_backupPath = tmp.File("AutoSave.KVX");
  ScoreAppServices app{};
  app.GetAutoSaveFile = [] { return CString(g_backupPath); };
  SetScoreAppServices(&app);
  ASSERT_TRUE(obj.SaveBackup());
  EXPECT_EQ(loadAndSave(nullptr, g_backupPath.c_str()), saved);
  EXPECT_TRUE(agent.texts.empty()) << agent.texts.front();
}

// ---------------------------------------------------------------------------------------------------------------

struct Conversion {
  int stave, system, page;
  bool operator<(const Conversion& o) const {
    return std::tie(page, system, stave) < std::tie(o.page, o.system, o.stave);
  }
};
std::set<Conversion> g_converted;
LONG RecordConvertStave(ScoreWorkspace*, ScoreRoot*, int, int stave, int system, int page, int) {
  g_converted.insert({stave, system, page});
  return 1;
}

TEST_F(ScoreFaultsTest, AClefUnderACrossStaffNoteConvertsTheStaveTheNoteBelongsTo) {
  // Three staves in each of two systems; in both, a note of the top stave is drawn on the middle stave.
  Build(1, 1, 2, 3);
  for (int sy = 0; sy < 2; ++sy) {
    Go(0, 0, 0, sy, 0);
    const LONG top = sy * 500;
    ASSERT_NE(StaveAddNote(score, POINT{600, top + 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
    const int note = FindTag(Stave(), 0, "not~");
    ASSERT_GE(note, 0);
    Stave()[stv::kRecords + note + 10] |= 0x10;
    RecountCrossStaffNotes(score, 0);
    Go(0, 0, 0, sy, 1);
    ASSERT_EQ(RdW(Stave(), stv::kNotesFromAbove), 1);
    StartCursor(score, 0);
  }
  g_converted.clear();
  ScoreConverterServices conv{};
  conv.ConvertStave = RecordConvertStave;
  SetScoreConverterServices(&conv);

  // A clef on the middle stave of the first system: the top stave is converted again there and in the next
  // system, which has no clef of its own; the bottom stave holds nothing of the middle one.
  Go(0, 0, 0, 0, 1);
  const std::set<Conversion> wanted = {{0, 0, 0}, {0, 1, 0}};
  const DWORD clef = InsertClefAt(score, POINT{300, 150}, 2);
  ASSERT_NE(clef, 0xffffu);
  EXPECT_EQ(g_converted.size(), wanted.size());
  for (const Conversion& c : wanted) EXPECT_TRUE(g_converted.count(c)) << c.stave << "/" << c.system;
  // Deleting it again does the same.
  g_converted.clear();
  ASSERT_EQ(DeleteClefAt(score, POINT{300, 150}), clef);
  for (const Conversion& c : wanted) EXPECT_TRUE(g_converted.count(c)) << c.stave << "/" << c.system;
  EXPECT_FALSE(g_converted.count({2, 0, 0}));
}

// ---------------------------------------------------------------------------------------------------------------

TEST_F(ScoreFaultsTest, AFailedGrowthLeavesTheStaveAndEveryRowWhereTheyWere) {
  Build(1, 1, 1, 2);
  struct Case {
    const char* what;
    int lo;  // free bytes before the call: the first record fits, the second needs growth
    std::function<bool()> call;
  };
  const POINT pts[2] = {{500, 10}, {700, 20}};
  const Case cases[] = {
      {"note", 256 + 6,
       [&] {
         return StaveAddNote(score, POINT{900, 30}, 4, 0, 8, TRUE, 0, 0) == 0xffffu;
       }},
      {"spanner", 256 + 2, [&] { return InsertSpanner(score, pts, REC_TRIL, 1) == -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Go(0, 0, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(FillUntilFree(score, 1500, c.lo));
    Go(1, 0, 0, 0, 0);  // a second row on the same stave
    Go(2, 0, 0, 0, 1);  // and one on the other stave
    const std::vector<BYTE> stave = StaveBytes(Stave());
    const std::vector<BYTE> row1(CursorRow(score, 1), CursorRow(score, 1) + cur::kSize);
    const std::vector<BYTE> row2(CursorRow(score, 2), CursorRow(score, 2) + cur::kSize);
    const std::vector<BYTE> place0 = Place(score, 0);
    platform::memory::FailNthAllocation(1);
    EXPECT_TRUE(c.call());
    platform::memory::FailNthAllocation(0);
    EXPECT_EQ(StaveBytes(Stave()), stave);
    EXPECT_EQ(Place(score, 0), place0);
    EXPECT_EQ(std::vector<BYTE>(CursorRow(score, 1), CursorRow(score, 1) + cur::kSize), row1);
    EXPECT_EQ(std::vector<BYTE>(CursorRow(score, 2), CursorRow(score, 2) + cur::kSize), row2);
    EXPECT_EQ(CheckLocks(), "");
  }
}

TEST_F(ScoreFaultsTest, GrowthReselectsTheRowsStandingInTheBlockNotThoseWithItsIndices) {
  Build(1, 1, 1, 2);
  Go(1, 0, 0, 0, 1);
  const HGLOBAL held = RdD(CursorRow(score, 1), cur::kHandle + 12);
  // A stave inserted before the one row 1 stands on: row 1's index now names the new stave.
  Go(0, 0, 0, 0, 1);
  CShortRect empty{};
  ASSERT_EQ(LOWORD(InsertStave(score, -1, &empty)), 1u);
  ASSERT_EQ(LOWORD(GetStaveIndex(score, 0)), 1u);
  ASSERT_EQ(LOWORD(GetStaveIndex(score, 1)), 1u);
  ASSERT_NE(RdD(CursorRow(score, 0), cur::kHandle + 12), held);
  ASSERT_NE(GrowStaveStream(score, 0), 0u);
  // Row 1 still stands in its own block, which did not grow.
  EXPECT_EQ(RdD(CursorRow(score, 1), cur::kHandle + 12), held);
  EXPECT_EQ(RdW(RowStave(score, 1), stv::kCapacity), 1024);
  EXPECT_EQ(RdW(Stave(), stv::kCapacity), 2048);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(ScoreFaultsTest, AStaveThatGrewTwiceStillTakesClefsNotesAndBarlinesAndIsSavedAndOpenedAgain) {
  Build(1, 1, 1, 2);
  CKVXScore obj(ws, score);
  Go(0, 0, 0, 0, 0);
  // A long stave entered note by note: its stream grows past 1,024 more bytes twice.
  int notes = 0;
  for (; RdW(Stave(), stv::kCapacity) < 3 * 1024 && notes < 80; ++notes)
    ASSERT_NE(StaveAddNote(score, POINT{300 + 22 * notes, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu) << notes;
  ASSERT_EQ(RdW(Stave(), stv::kCapacity), 3 * 1024);
  ASSERT_EQ(CountRecords("not~"), notes);
  const DWORD clef = InsertClefAt(score, POINT{200, 30}, 2);
  ASSERT_NE(clef, 0xffffu);
  EXPECT_TRUE(IsTag(Stave() + stv::kRecords + clef, "clef"));
  EXPECT_EQ(Stave()[stv::kRecords + clef + 16], 2);
  ASSERT_NE(StaveAddNote(score, POINT{300 + 22 * notes + 40, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ++notes;
  ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{300 + 22 * notes + 80, 30}, 129), 0xffffu);
  EXPECT_EQ(CountRecords("clef"), 1);
  EXPECT_EQ(CountRecords("not~"), notes);
  EXPECT_EQ(CountRecords("barl"), 1);
  Go(2, 0, 0, 0, 1);
  EXPECT_EQ(CountRecords("barl", 2), 1);
  std::string why;
  EXPECT_TRUE(CheckStaveStream(Stave(), &why)) << why;
  EXPECT_TRUE(CheckStaveXOrder(Stave(), &why)) << why;
  EXPECT_EQ(CheckLocks(), "");

  RowScorePart(score, 0)[spb::kVoiceLimit] = 4;
  StartCursor(score, 0);
  AnswerAll agent(IDOK);
  const std::vector<BYTE> saved = SaveKvxBytes(&obj);
  ASSERT_FALSE(saved.empty());
  ScoreWorkspace* other = AllocScoreWorkspace();
  {
    CKVXScore loaded(other, nullptr);
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
    EXPECT_EQ(SaveKvxBytes(&loaded), saved);
    ScoreRoot* again = GetCurrentScoreRoot(other);
    kelvo::testing::GoTo(again, 0, 0, 0, 0, 0);
    const BYTE* st = RowStave(again, 0);
    EXPECT_EQ(FindTag(st, 0, "clef"), static_cast<int>(clef));
    int loadedNotes = 0;
    for (int off = FindTag(st, 0, "not~"); off >= 0; off = FindTag(st, off + 1, "not~")) ++loadedNotes;
    EXPECT_EQ(loadedNotes, notes);
    EXPECT_GE(FindTag(st, 0, "barl"), 0);
  }
  FreeScoreWorkspace(other);
  SetCurrentScore(ws);
  EXPECT_TRUE(agent.texts.empty()) << agent.texts.front();
}

// ---------------------------------------------------------------------------------------------------------------

TEST_F(ScoreFaultsTest, APasteOfAForeignTagIsRefused) {
  Build(1, 1, 1, 1);
  Go(0, 0, 0, 0, 0);
  CKVXScore obj(ws, score);
  CPairedSymbolGroup cres(&obj, 0);
  const RECT box{300, 10, 700, 30};
  ASSERT_GE(cres.Create("cres", 1, &box), 0);
  BYTE buffer[64];
  const int n = cres.Store(buffer, sizeof buffer);
  ASSERT_EQ(n, 38);
  for (const char* tags : {"sendsen^", "tri-tri^", "pedlped^"}) {
    SCOPED_TRACE(tags);
    BYTE foreign[64];
    std::memcpy(foreign, buffer, sizeof foreign);
    std::memcpy(foreign, tags, 4);
    std::memcpy(foreign + 22, tags + 4, 4);
    const std::vector<BYTE> before = StaveBytes(Stave());
    CPairedSymbolGroup pasted(&obj, 0);
    EXPECT_EQ(pasted.Load(foreign, n), 0);
    EXPECT_EQ(StaveBytes(Stave()), before);
    std::string why;
    EXPECT_TRUE(CheckStaveStream(Stave(), &why)) << why;
  }
  // The line symbol itself still pastes.
  CPairedSymbolGroup pasted(&obj, 0);
  EXPECT_EQ(pasted.Load(buffer, n), 38);
  EXPECT_EQ(CountRecords("cres"), 2);
}

// ---------------------------------------------------------------------------------------------------------------

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
// The journal's and the file ring's indices with the journal's kinds.
std::vector<BYTE> JournalState(ScoreWorkspace* w) {
  std::vector<BYTE> out;
  for (std::size_t k = wsl::kJournalIdx; k < wsl::kVersionIdx; ++k) out.push_back(w->raw[k]);
  for (std::size_t k = wsl::kFileIdx; k < wsl::kFiles; ++k) out.push_back(w->raw[k]);
  return out;
}
int RefuseSnapshot(ScoreRoot*, char* name) {
  name[0] = 0;
  return 0;
}

TEST_F(ScoreFaultsTest, AFailedUndoSnapshotLeavesNoStepNoFileAndNoException) {
  kelvo::testing::TempDir tmp;
  setenv("TMPDIR", tmp.Path().c_str(), 1);
  Build(1, 1, 1, 2);
  {
    CKVXScore obj(ws, score);
    RegisterScoreObject(ws, &obj);
    ASSERT_NE(SeedUndoStores(ws), 0u);
    const std::vector<BYTE> journal = JournalState(ws);
    const std::vector<std::string> files = FilesIn(tmp.Path());
    ASSERT_EQ(files.size(), 2u);

    // The snapshot before the edit cannot be written: no step, no file, nothing thrown.
    platform::files::FailNthWrite(1);
    EXPECT_NO_THROW(obj.BeginUndoStep(UNDO_SCOREFILE));
    EXPECT_EQ(obj.m_nPendingUndo, 0);
    EXPECT_NO_THROW(obj.EndUndoStep(TRUE));
    EXPECT_EQ(JournalState(ws), journal);
    EXPECT_EQ(FilesIn(tmp.Path()), files);

    // The snapshot after the edit cannot be written: the half before it is taken back.
    obj.BeginUndoStep(UNDO_SCOREFILE);
    ASSERT_EQ(obj.m_nPendingUndo, UNDO_SCOREFILE);
    platform::files::FailNthWrite(1);
    EXPECT_NO_THROW(obj.EndUndoStep(TRUE));
    EXPECT_EQ(JournalState(ws), journal);
    EXPECT_EQ(FilesIn(tmp.Path()), files);

    // A writer that reports FALSE leaves the journal alone too.
    ScoreAppServices app{};
    app.WriteUndoSnapshotOfScore = RefuseSnapshot;
    SetScoreAppServices(&app);
    EXPECT_EQ(UndoPushScoreFile(ws), 0u);
    EXPECT_EQ(JournalState(ws), journal);
    SetScoreAppServices(nullptr);

    // And a step that can be written is recorded as two entries with two files.
    obj.BeginUndoStep(UNDO_SCOREFILE);
    obj.EndUndoStep(TRUE);
    EXPECT_EQ(FilesIn(tmp.Path()).size(), 4u);
    EXPECT_NE(JournalState(ws), journal);
    UnregisterScoreObject(ws);
  }
  FreeScoreWorkspace(ws);
  ws = nullptr;
  EXPECT_TRUE(FilesIn(tmp.Path()).empty());
  unsetenv("TMPDIR");
}

// ---------------------------------------------------------------------------------------------------------------

TEST_F(ScoreFaultsTest, OnlyStartTypesWithTheirOwnEndMakeSpanners) {
  Build(1, 1, 1, 1);
  Go(0, 0, 0, 0, 0);
  struct Case {
    int type;
    bool made;
  } cases[] = {{REC_TRIL, true},  {REC_TRIE, false}, {REC_SLUE, false},  {REC_DYNA, true},
               {REC_DYNE, false}, {REC_REPT, true},  {REC_REPTE, false}, {REC_TEXT, false}};
  int x = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const POINT pts[2] = {{x, 10}, {x + 100, 20}};
    const std::vector<BYTE> before = StaveBytes(Stave());
    const LONG made = InsertSpanner(score, pts, c.type, 1);
    EXPECT_EQ(made != -1, c.made);
    if (!c.made) {
      EXPECT_EQ(StaveBytes(Stave()), before);
      EXPECT_EQ(DeleteSpannerAt(score, pts, c.type), -1);
    } else {
      EXPECT_EQ(DeleteSpannerAt(score, pts, c.type), made);
      EXPECT_EQ(StaveBytes(Stave()), before);
    }
    x += 200;
  }
}

TEST_F(ScoreFaultsTest, ANegativeIndexNamesNoRecord) {
  Build(1, 2, 2, 2);
  StartCursor(score, 1);
  Go(1, 0, 1, 1, 1);
  const std::vector<BYTE> place = Place(score, 1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    int at[3] = {0, 0, 0};
    at[i] = -1;
    EXPECT_EQ(SeekScoreRecord(score, 1, at[0], at[1], at[2], 0, 0, FALSE), nullptr);
  }
  EXPECT_EQ(Place(score, 1), place);
  EXPECT_NE(SeekScoreRecord(score, 1, 0, 0, 1, 0, 0, FALSE), nullptr);
}

TEST_F(ScoreFaultsTest, OnlyATagNoTypeHasIsSavedWithAWarning) {
  Build(1, 1, 1, 1);
  Go(0, 0, 0, 0, 0);
  CKVXScore obj(ws, score);
  ASSERT_GE(InsertAt(score, 0, 500, REC_ARPG), 0);
  ASSERT_GE(InsertAt(score, 0, 600, REC_SFZD), 0);
  const int odd = InsertAt(score, 0, 700, REC_DYNS);
  ASSERT_GE(odd, 0);
  std::memcpy(Stave() + stv::kRecords + odd, "zzzz", 4);
  StartCursor(score, 0);
  AnswerAll agent(IDOK);
  EXPECT_FALSE(SaveKvxBytes(&obj).empty());
  EXPECT_EQ(agent.texts, (std::vector<std::string>{"Unknown chunk ('zzzz') has been saved"}));
}

TEST_F(ScoreFaultsTest, ANewClefIsFoundAgainWhatEverItsSpareByteHolds) {
  Build(1, 1, 1, 1);
  Go(0, 0, 0, 0, 0);
  // A clef change further right whose spare byte holds the value a marker would use (a file may store it).
  const int later = InsertAt(score, 0, 900, REC_CLEF);
  ASSERT_GE(later, 0);
  Stave()[stv::kRecords + later + 16] = 0x81;
  Stave()[stv::kRecords + later + 17] = 0xa5;
  // A key signature that shows nothing, before the new clef: the update deletes it.
  ASSERT_GE(InsertAt(score, 0, 110, REC_KYSG), 0);
  const DWORD clef = InsertClefAt(score, POINT{150, 30}, 2);
  ASSERT_NE(clef, 0xffffu);
  const BYTE* r = Stave() + stv::kRecords + clef;
  EXPECT_TRUE(IsTag(r, "clef"));
  EXPECT_EQ(r[16], 2);
  const int moved = FindTag(Stave(), static_cast<int>(clef) + 1, "clef");
  ASSERT_GE(moved, 0);
  EXPECT_EQ(Stave()[stv::kRecords + moved + 17], 0xa5);
  EXPECT_EQ(FindTag(Stave(), 0, "kysg"), -1);
}

}  // namespace
