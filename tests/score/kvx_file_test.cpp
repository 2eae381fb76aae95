// The native score file: a save and a load give the same tree, records, pools, texts and lyrics; a second save
// is byte-identical; corrupt and truncated files are refused with a message and no crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <random>

#include "platform/clock/clock.h"
#include "platform/files/paths.h"
#include "platform/memory/global_memory.h"
#include "score/kvx_file.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/walkers.h"
#include "tests/score/score_fixture.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

using namespace score_test;

using AnswerAll = kelvo::testing::AnswerAllUiAgent;

class KvxTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 2, 2, 2, 64);
    g_nNextPairId = 1;
    obj = std::make_unique<CKVXScore>(ws, score);
    std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kTitle), "Chorale");
    LoadDefaultInstruments(GetInstrumentList(score));
    Go(0, 0, 0, 0, 0);
    ASSERT_NE(InsertClefAt(score, POINT{120, 30}, 1), 0xffffu);
    ASSERT_NE(InsertKeySignatureRecord(score, 60, 1, 2), 0xffffu);
    ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 5, 1, 8, TRUE, 0, 0), 0xffffu);
    ASSERT_NE(StaveAddChordNote(score, POINT{400, 38}, 0), 0xffffu);
    ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{900, 30}, 134), 0xffffu);
    const POINT pts[2] = {{1000, 10}, {1400, 20}};
    ASSERT_NE(InsertSpanner(score, pts, REC_TRIL, 2), -1);
    CChordColumnRef column(obj.get(), 0, 18 + 18 + 24);
    ASSERT_NE(column.SetLyric("\x04\x0dla\x04\x0dli"), 0);
    CTextRef text(obj.get(), 0, -1);
    ASSERT_GE(text.CSymbolRef::Insert(RECT{1500, 10, 1560, 30}, "text", 20), 0);
    ASSERT_NE(text.SetText("dolce"), 0);
    CPairedSymbolGroup cres(obj.get(), 0);
    const RECT box{1600, 40, 1900, 60};
    ASSERT_GE(cres.Create("cres", 1, &box), 0);
    StartCursor(score, 0);
    ASSERT_EQ(NumberMeasures(score, 0), 1);
  }
  void TearDown() override {
    obj.reset();
    ScoreTest::TearDown();
  }
  std::string DumpAll(CKVXScore* o) {
    ScoreRoot* s = o->Current();
    std::string out;
    StartCursor(s, 1);
    while (LOWORD(SelectScorePart(s, 1, SELECT_NEXT)) == LEVEL_SCOREPART)
      while (LOWORD(SelectPage(s, 1, SELECT_NEXT)) == LEVEL_PAGE)
        while (LOWORD(SelectSystem(s, 1, SELECT_NEXT)) == LEVEL_SYSTEM)
          while (LOWORD(SelectStave(s, 1, SELECT_NEXT)) == LEVEL_STAVE) {
            BYTE* st = RowStave(s, 1);
            // Bar handles belong to the MIDI rendition, which is rebuilt after a load.
            std::string d = DumpStave(st);
            for (std::size_t at = d.find(" bar="); at != std::string::npos; at = d.find(" bar=", at)) {
              std::size_t end = at + 5;
              while (end < d.size() && std::isdigit(static_cast<unsigned char>(d[end]))) ++end;
              d.erase(at, end - at);
            }
            out += d;
            const int cap = RdW(st, stv::kCapacity), pool = RdW(st, stv::kPoolSize);
            out +=
                "pool " + std::string(reinterpret_cast<char*>(st) + cap - pool, static_cast<std::size_t>(pool)) + "\n";
          }
    StartCursor(s, 1);
    return out;
  }
  std::unique_ptr<CKVXScore> obj;
};

TEST_F(KvxTest, SaveAndLoadGiveTheSameScore) {
  // A loaded score part has no voice limit (4); give the original the same so that a second save matches.
  SelectScorePart(score, 1, 0);
  RowScorePart(score, 1)[spb::kVoiceLimit] = 4;
  StartCursor(score, 1);
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  ASSERT_GT(saved.size(), 100u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "KVX ");
  const std::string before = DumpAll(obj.get());
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
    EXPECT_EQ(loaded.m_nFileVersion, 287);
    EXPECT_EQ(loaded.GetTitle().str(), "Chorale");
    EXPECT_EQ(DumpAll(&loaded), before);
    EXPECT_STREQ(GetInstrumentList(loaded.m_pScore)->entries[27].szName, "Clarinet (Bb)");
    // The trill's pair id is the largest group id met; the next one follows it.
    EXPECT_EQ(loaded.m_nNextGroupId, 2);
    const std::vector<BYTE> again = SaveKvxBytes(&loaded);
    ASSERT_EQ(again.size(), saved.size());
    std::size_t first = 0;
    while (first < saved.size() && again[first] == saved[first]) ++first;
    EXPECT_EQ(first, saved.size()) << "first difference at byte " << first << ": "
                                   << std::string(
                                          saved.begin() + static_cast<long>(std::min(first, saved.size()) - 40),
                                          saved.begin() + static_cast<long>(std::min(first + 10, saved.size())));
    // Loading into a workspace that already holds a score is refused.
    EXPECT_FALSE(LoadKvxBytes(&loaded, saved, &why));
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
}

// A new score's tempo word (-120: 120, not given) and any other word a score holds come back from its file; the
// default of the new score root a load starts from never replaces what the file says.
TEST_F(KvxTest, TheTempoWordComesBackFromTheFile) {
  SelectScorePart(score, 1, 0);
  RowScorePart(score, 1)[spb::kVoiceLimit] = 4;
  StartCursor(score, 1);
  ASSERT_EQ(RdS(ScoreRootBytes(score), root::kTempo), -120);
  for (int tempo : {-120, 0, 96, -60}) {
    SCOPED_TRACE(tempo);
    WrW(ScoreRootBytes(score), root::kTempo, tempo);
    const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
    ASSERT_FALSE(saved.empty());
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      std::string why;
      ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
      EXPECT_EQ(RdS(ScoreRootBytes(loaded.m_pScore), root::kTempo), tempo);
      EXPECT_EQ(SaveKvxBytes(&loaded), saved);
    }
    FreeScoreWorkspace(ws2);
    SetCurrentScore(ws);
  }
}

TEST_F(KvxTest, FilesOnDisk) {
  kelvo::testing::TempDir tmp;
  const std::string path = tmp.File("score.kvx");
  ASSERT_TRUE(SaveKvx(obj.get(), path.c_str()));
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    ASSERT_TRUE(LoadKvx(&loaded, path.c_str()));
    EXPECT_EQ(DumpAll(&loaded), DumpAll(obj.get()));
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
}

TEST_F(KvxTest, WrongMagicVersionAndCorruptFilesAreRefused) {
  std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  struct Case {
    const char* what;
    std::size_t at;
    BYTE value;
    const char* message;
  } cases[] = {{"magic", 0, 'X', "Incorrect file format"}, {"version", 5, 0x20, "Incorrect file version"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bad = saved;
    bad[c.at] = c.value;
    AnswerAll agent(IDOK);
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      EXPECT_FALSE(LoadKvxBytes(&loaded, bad));
    }
    FreeScoreWorkspace(ws2);
    ASSERT_EQ(agent.texts.size(), 1u);
    EXPECT_NE(agent.texts[0].find(c.message), std::string::npos);
  }
  SetCurrentScore(ws);
}

// Counts and sizes beyond what the tree can hold are refused with "File corrupted" before anything is overrun;
// a string longer than its field keeps what fits.
TEST_F(KvxTest, CountsBeyondTheTablesAreRefused) {
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  const std::size_t styles = RdW(std::vector<BYTE>{saved[7], saved[6]}.data(), 0);
  const std::size_t staffTypes = 6 + 2 + 132 * styles;
  const std::size_t instruments = staffTypes + 2 + 4 * (saved[staffTypes] << 8 | saved[staffTypes + 1]);
  const BYTE title[] = {0, 8, 'C', 'h', 'o', 'r', 'a', 'l', 'e', 0};
  const auto at = std::search(saved.begin(), saved.end(), std::begin(title), std::end(title));
  ASSERT_NE(at, saved.end());
  const std::size_t scoreParts = static_cast<std::size_t>(at - saved.begin()) - 2;
  struct Case {
    const char* what;
    std::size_t at;
    int value;
  } cases[] = {{"17 staff types", staffTypes, 17},
               {"257 instruments", instruments, 257},
               {"no score part", scoreParts, 0},
               {"33 score parts", scoreParts, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bad = saved;
    bad[c.at] = static_cast<BYTE>(c.value >> 8);
    bad[c.at + 1] = static_cast<BYTE>(c.value);
    AnswerAll agent(IDOK);
    const std::size_t blocks = platform::memory::LiveBlockCount();
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      EXPECT_FALSE(LoadKvxBytes(&loaded, bad));
    }
    FreeScoreWorkspace(ws2);
    EXPECT_EQ(platform::memory::LiveBlockCount(), blocks);
    EXPECT_EQ(agent.texts, std::vector<std::string>{"File corrupted"});
  }
  // A 60-byte title for a 48-byte field: its bytes are all consumed, 47 kept and terminated.
  std::vector<BYTE> longer(saved.begin(), at);
  const std::string sixty(59, 'T');
  longer.push_back(0);
  longer.push_back(60);
  longer.insert(longer.end(), sixty.begin(), sixty.end());
  longer.push_back(0);
  longer.insert(longer.end(), at + 10, saved.end());
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&loaded, longer, &why)) << why;
    EXPECT_EQ(loaded.GetTitle().str(), std::string(47, 'T'));
    EXPECT_EQ(DumpAll(&loaded), DumpAll(obj.get()));
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
}

// Truncation at every offset and 10,000 seeded mutations: every bad file fails cleanly or loads a sound score,
// and a failed load leaves no block behind once its workspace goes.
TEST_F(KvxTest, TruncatedAndMutatedFilesFailCleanly) {
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  auto attempt = [&](const std::vector<BYTE>& bytes, int answer) {
    AnswerAll agent(answer);
    const std::size_t blocks = platform::memory::LiveBlockCount();
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    BOOL ok;
    {
      CKVXScore loaded(ws2, nullptr);
      ok = LoadKvxBytes(&loaded, bytes);
      if (ok) DumpAll(&loaded);  // a score that loads is walkable
    }
    FreeScoreWorkspace(ws2);
    EXPECT_EQ(platform::memory::LiveBlockCount(), blocks);
    return ok;
  };
  for (std::size_t n = 0; n < saved.size(); ++n)
    EXPECT_FALSE(attempt(std::vector<BYTE>(saved.begin(), saved.begin() + static_cast<long>(n)), IDNO)) << n;
  std::mt19937 rng(3);
  for (int k = 0; k < 10000; ++k) {
    std::vector<BYTE> bad = saved;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < changes; ++m) bad[6 + rng() % (bad.size() - 6)] = static_cast<BYTE>(rng());
    attempt(bad, k % 2 ? IDYES : IDNO);
  }
  SetCurrentScore(ws);
}

TEST_F(KvxTest, RawRecordsSurviveAndUnknownOnesAreAskedAbout) {
  StartCursor(score, 0);
  Go(0, 0, 1, 0, 0);
  BYTE* arpg = InsertRecordAtX(score, 0, 600, 18, REC_ARPG);
  ASSERT_NE(arpg, nullptr);
  arpg[16] = 0x5a;
  arpg[17] = 0xa5;
  BYTE* sfzd = InsertRecordAtX(score, 0, 700, 22, REC_SFZD);
  ASSERT_NE(sfzd, nullptr);
  for (int k = 16; k < 22; ++k) sfzd[k] = static_cast<BYTE>(k);
  StartCursor(score, 0);
  std::vector<BYTE> saved;
  {
    // Types the reader takes back raw are saved without a warning.
    AnswerAll agent(IDOK);
    saved = SaveKvxBytes(obj.get());
    EXPECT_TRUE(agent.texts.empty());
  }
  const std::string before = DumpAll(obj.get());
  {
    // Read back as they were stored, without a question.
    AnswerAll agent(IDNO);
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      std::string why;
      EXPECT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
      EXPECT_EQ(DumpAll(&loaded), before);
    }
    FreeScoreWorkspace(ws2);
    EXPECT_TRUE(agent.texts.empty());
  }
  // A tag no record type has is asked about: Yes drops the record, No refuses the file.
  std::vector<BYTE> unknown = saved;
  const auto at = std::search(unknown.begin(), unknown.end(), "arpg", "arpg" + 4);
  ASSERT_NE(at, unknown.end());
  std::copy_n("zzzz", 4, at);
  for (int answer : {IDYES, IDNO}) {
    AnswerAll agent(answer);
    ScoreWorkspace* ws2 = AllocScoreWorkspace();
    {
      CKVXScore loaded(ws2, nullptr);
      EXPECT_EQ(LoadKvxBytes(&loaded, unknown), answer == IDYES ? TRUE : FALSE);
      if (answer == IDYES) {
        const std::string d = DumpAll(&loaded);
        EXPECT_EQ(d.find("zzzz"), std::string::npos);
        EXPECT_NE(d.find("sfzd"), std::string::npos);
      }
    }
    FreeScoreWorkspace(ws2);
    ASSERT_EQ(agent.texts.size(), 1u);
    EXPECT_NE(agent.texts[0].find("Unknown chunk ('zzzz') or file is corrupted."), std::string::npos);
  }
  SetCurrentScore(ws);
}

TEST_F(KvxTest, LyricHyphensMoveToTheNextSyllableInTheFile) {
  // Two columns: "la" followed by a hyphen, then "li" ending the word.
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddNote(score, POINT{700, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  CChordColumnRef first(obj.get(), 0, 18 + 18 + 24);
  ASSERT_NE(first.SetLyric("\x04\x0ela"), 0);
  CStaveWalker w(obj.get(), 0);
  const int second = w.Next(18 + 18 + 24, "vrte");
  ASSERT_GT(second, 0);
  CChordColumnRef next(obj.get(), 0, second);
  ASSERT_NE(next.SetLyric("\x04\x0dli"), 0);
  ShiftLyricHyphens(obj.get(), 0, FALSE);
  EXPECT_STREQ(CChordColumnRef(obj.get(), 0, 18 + 18 + 24).GetLyric(), "\x04\x0dla");
  EXPECT_STREQ(CChordColumnRef(obj.get(), 0, second).GetLyric(), "\x04\x0eli");
  ShiftLyricHyphens(obj.get(), 0, TRUE);
  EXPECT_STREQ(CChordColumnRef(obj.get(), 0, 18 + 18 + 24).GetLyric(), "\x04\x0ela");
  EXPECT_STREQ(CChordColumnRef(obj.get(), 0, second).GetLyric(), "\x04\x0dli");
}

TEST_F(KvxTest, BackupCopiesRestartTheClockAndGoOnlyWithTheirWriter) {
  kelvo::testing::TempDir tmp;
  static std::string backup;
  backup = tmp.File("AutoSave.KVX");
  ScoreAppServices app{};
  app.GetAutoSaveFile = [] { return CString(backup); };
  SetScoreAppServices(&app);
  obj->m_nChanges = 80;
  ASSERT_TRUE(obj->SaveBackup());
  EXPECT_EQ(obj->m_nChanges, 0);
  EXPECT_TRUE(platform::files::FileExists(backup.c_str()));
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    EXPECT_TRUE(loaded.Load(backup.c_str()));
  }  // another document closing leaves this document's recovery copy alone
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
  EXPECT_TRUE(platform::files::FileExists(backup.c_str()));
  obj.reset();  // the writer goes and takes its backup with it
  EXPECT_FALSE(platform::files::FileExists(backup.c_str()));
  SetScoreAppServices(nullptr);
}

// Records every call of the progress dialog; cancels at the chosen call.
class RecordingProgress : public CKVXProgress {
 public:
  RecordingProgress() : m_prev(SetKVXProgress(this)) {}
  ~RecordingProgress() override { SetKVXProgress(m_prev); }
  void Show(UINT textId, BOOL cancel) override {
    calls.push_back("show " + std::to_string(textId) + (cancel ? " cancel" : ""));
  }
  void SetRange(int lo, int hi) override { calls.push_back("range " + std::to_string(lo) + " " + std::to_string(hi)); }
  void SetStep(int step) override { calls.push_back("step " + std::to_string(step)); }
  BOOL StepIt() override {
    ++steps;
    return steps != cancelAtStep;
  }
  BOOL SetPos(int pos) override {
    positions.push_back(pos);
    return static_cast<int>(positions.size()) != cancelAtPos;
  }
  void Hide() override { calls.push_back("hide"); }
  std::vector<std::string> calls;
  std::vector<int> positions;
  int steps = 0, cancelAtStep = -1, cancelAtPos = -1;

 private:
  CKVXProgress* m_prev;
};

TEST_F(KvxTest, ProgressCoversTheWholeLoadAndSave) {
  RecordingProgress progress;
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  ASSERT_FALSE(saved.empty());
  const int staves = CStaveWalker(obj.get(), 3).CountScoreStaves();
  EXPECT_EQ(staves, 8);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"show 260", "range 0 8", "step 1", "hide"}));
  EXPECT_EQ(progress.steps, staves);
  progress.calls.clear();
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved));
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"show 257", "hide"}));
  ASSERT_EQ(progress.positions.size(), 8u);
  EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
  EXPECT_EQ(progress.positions.back(), 1000);
}

TEST_F(KvxTest, ACancelledLoadFailsWithoutAMessage) {
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  RecordingProgress progress;
  progress.cancelAtPos = 3;
  AnswerAll agent(IDOK);
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    EXPECT_FALSE(LoadKvxBytes(&loaded, saved, &why));
    EXPECT_EQ(why, "cancelled");
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
  EXPECT_TRUE(agent.texts.empty());
  EXPECT_EQ(progress.calls.back(), "hide");
}

// A save that fails anywhere leaves the previous file byte for byte; the score is unchanged by the attempt.
TEST_F(KvxTest, AFailedSaveLeavesThePreviousFile) {
  kelvo::testing::TempDir tmp;
  const std::string path = tmp.File("score.kvx");
  const std::string previous = "KVX previous contents";
  // Enough styles for a file of two write pieces at least.
  for (int k = 0; k < 260; ++k) obj->m_styles.Add(obj->m_styles[0]);
  // The hyphen after the stave's last syllable has no file form; the first save drops it.
  ASSERT_GT(SaveKvxBytes(obj.get()).size(), 32768u);
  const std::string before = DumpAll(obj.get());
  enum Fault { kFirstWrite, kSecondWrite, kRename, kTempoLock, kCancelFirst, kCancelLast };
  for (Fault f : {kFirstWrite, kSecondWrite, kRename, kTempoLock, kCancelFirst, kCancelLast}) {
    SCOPED_TRACE(static_cast<int>(f));
    kelvo::testing::WriteFileBytes(path, previous);
    RecordingProgress progress;
    BYTE* root = ScoreRootBytes(score);
    const DWORD handle = RdD(root, root::kTempoDataHandle);
    const int size = RdW(root, root::kTempoDataSize);
    bool threw = false;
    BOOL ok = TRUE;
    switch (f) {
      case kFirstWrite:
        platform::files::FailNthWrite(1);
        break;
      case kSecondWrite:
        platform::files::FailNthWrite(2);
        break;
      case kRename:
        platform::files::FailNthRename(1);
        break;
      case kTempoLock:
        // A tempo block whose handle cannot be locked.
        WrW(root, root::kTempoDataSize, 8);
        WrD(root, root::kTempoDataHandle, 0x7ffffff0u);
        break;
      case kCancelFirst:
        progress.cancelAtStep = 1;
        break;
      case kCancelLast:
        progress.cancelAtStep = 8;
        break;
    }
    try {
      ok = SaveKvx(obj.get(), path.c_str());
    } catch (const CFileException&) {
      threw = true;
    }
    WrW(root, root::kTempoDataSize, size);
    WrD(root, root::kTempoDataHandle, handle);
    platform::files::ResetFaultsForTests();
    EXPECT_TRUE(threw || !ok);
    EXPECT_EQ(threw, f == kFirstWrite || f == kSecondWrite || f == kRename);
    EXPECT_EQ(kelvo::testing::ReadFileBytes(path), previous);
    EXPECT_EQ(DumpAll(obj.get()), before);
    EXPECT_EQ(progress.calls.back(), "hide");
    // Nothing is left beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.Path()), std::filesystem::directory_iterator()), 1);
  }
  ASSERT_TRUE(SaveKvx(obj.get(), path.c_str()));
  EXPECT_NE(kelvo::testing::ReadFileBytes(path), previous);
}

// An editing session as the document runs it: each change raises the count and writes a backup when one is due.
TEST_F(KvxTest, EditingSessionWritesBackupsPerTheAutosaveMode) {
  kelvo::testing::TempDir tmp;
  static std::string backup;
  static int interval, limit, mode;
  static DWORD now;
  ScoreAppServices app{};
  app.GetAutoSaveFile = [] { return CString(backup); };
  app.GetAutoSaveSettings = [](int* i, int* l, int* m) {
    *i = interval;
    *l = limit;
    *m = mode;
  };
  SetScoreAppServices(&app);
  platform::clock::SetTickSource([] { return now; });
  struct Change {
    int minute, count;  // `count` changes made at that minute
  };
  struct Case {
    int mode, interval, limit;
    std::vector<Change> changes;
    std::vector<int> backups;  // the running change number of each backup
  } cases[] = {
      // By time: a change 14 minutes after the last backup is not due, at 15 it is; no change, no backup.
      {0, 15, 75, {{14, 1}, {15, 1}, {16, 1}, {29, 1}, {30, 200}}, {2, 5}},
      // By count: the 75th change whatever the time, then the count starts again.
      {1, 15, 75, {{0, 74}, {100, 1}, {100, 75}}, {75, 150}},
      // Either: time or count.
      {2, 15, 75, {{1, 74}, {20, 1}, {21, 3}, {40, 1}}, {75, 79}},
      // Any other mode: never.
      {3, 15, 75, {{0, 100}, {60, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    backup = tmp.File("AutoSave" + std::to_string(c.mode) + ".KVX");
    interval = c.interval;
    limit = c.limit;
    mode = c.mode;
    now = 0;
    obj->m_nAutoSaveMinute = 0;
    obj->m_nChanges = 0;
    std::vector<int> written;
    int number = 0;
    for (const Change& ch : c.changes) {
      now = static_cast<DWORD>(ch.minute) * 60000 + 500;
      for (int k = 0; k < ch.count; ++k) {
        ++number;
        ++obj->m_nChanges;
        if (obj->IsBackupDue()) {
          ASSERT_TRUE(obj->SaveBackup());
          written.push_back(number);
          EXPECT_EQ(obj->m_nChanges, 0);
          EXPECT_EQ(obj->m_nAutoSaveMinute, static_cast<DWORD>(ch.minute));
        }
      }
    }
    EXPECT_EQ(written, c.backups);
    EXPECT_EQ(platform::files::FileExists(backup.c_str()), !c.backups.empty());
  }
  // A backup that cannot be written leaves clock and count, so the next change tries again.
  mode = 1;
  limit = 2;
  backup = tmp.File("missing/folder/AutoSave.KVX");
  obj->m_nAutoSaveMinute = 7;
  obj->m_nChanges = 2;
  ASSERT_TRUE(obj->IsBackupDue());
  BOOL ok = TRUE;
  try {
    ok = obj->SaveBackup();
  } catch (const CFileException&) {
    ok = FALSE;
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(obj->m_nChanges, 2);
  EXPECT_EQ(obj->m_nAutoSaveMinute, 7u);
  EXPECT_TRUE(obj->IsBackupDue());
  platform::clock::SetTickSource({});
  obj.reset();
  SetScoreAppServices(nullptr);
}

// Files of older versions, written by hand, load with their conversions.
class KvxOldFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ws = AllocScoreWorkspace(); }
  void TearDown() override {
    obj.reset();
    FreeScoreWorkspace(ws);
  }
  BOOL Load(const char* fixture, std::string* why) {
    obj = std::make_unique<CKVXScore>(ws, nullptr);
    AnswerAll agent(IDOK);
    const BOOL ok = LoadKvxBytes(obj.get(), kelvo::testing::HexFixtureFile(fixture), why);
    messages = agent.texts;
    return ok;
  }
  BYTE* FirstStave() {
    ScoreRoot* s = obj->m_pScore;
    StartCursor(s, 1);
    SelectScorePart(s, 1, 0);
    SelectPage(s, 1, 0);
    SelectSystem(s, 1, 0);
    SelectStave(s, 1, 0);
    return RowStave(s, 1);
  }
  ScoreWorkspace* ws = nullptr;
  std::unique_ptr<CKVXScore> obj;
  std::vector<std::string> messages;
};

TEST_F(KvxOldFileTest, Version265GetsPoolsDefaultsAndRecordsAtTheirSizes) {
  std::string why;
  ASSERT_TRUE(Load("kvx/v265_old_records.hex", &why)) << why;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(obj->m_nFileVersion, 265);
  EXPECT_EQ(obj->m_styles.GetSize(), 2);  // the defaults of a new score
  ScoreRoot* s = obj->m_pScore;
  EXPECT_EQ(RdW(ScoreRootBytes(s), root::kTempoBase), 8);
  EXPECT_EQ(RdW(ScoreRootBytes(s), root::kTempoDataSize), 0);
  const InstrumentEntry& flute = GetInstrumentList(s)->entries[0];
  EXPECT_STREQ(flute.szName, "Flute");
  EXPECT_EQ(flute.wIndex, 3);
  EXPECT_EQ(flute.flags[0], 1);
  EXPECT_EQ(flute.wProgram, 73);
  BYTE* st = FirstStave();
  // The clef stored at 16 bytes takes its 18; the text, whose string cannot exist, is gone.
  EXPECT_EQ(DumpStave(st),
            "   0 sbeg x=-9 box=(-9,0,-8,32) bar=0\n"
            "  18 clef x=126 box=(120,0,132,32) | 01 02\n"
            "  36 send x=1799 box=(1799,0,1800,32) bar=0\n");
  EXPECT_EQ(RdW(st, stv::kUsed), 54);
  EXPECT_EQ(RdW(st, stv::kLastRecord), 36);
  EXPECT_EQ(RdW(st, stv::kPoolSize), 4);
  EXPECT_EQ(RdW(st, stv::kFree), 1024 - 44 - 54 - 4);
  SelectScorePart(s, 1, 0);
  BYTE* sp = RowScorePart(s, 1);
  EXPECT_EQ(GetPartDefs(sp)[0].nInstrument, -1);
  EXPECT_STREQ(GetPartDefs(sp)[0].szName, "Flute");
  const CStaveList* parts = reinterpret_cast<const CStaveList*>(sp + spb::kPartList);
  EXPECT_EQ(parts->entries[0].bVoices[0], 1);
  EXPECT_EQ(parts->entries[0].bVoices[3], 0);  // the four old bytes after them (7s) were skipped
  EXPECT_EQ(parts->entries[0].wGap, 32);
  EXPECT_EQ(parts->entries[0].bFlag, 1);
  EXPECT_EQ(parts->entries[0].wGrouping, 5);
  EXPECT_EQ(sp[spb::kVoiceLimit], 4);
  StartCursor(s, 1);
  // Saved again it is a current file that loads to the same stave.
  const std::vector<BYTE> again = SaveKvxBytes(obj.get());
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore reloaded(ws2, nullptr);
    ASSERT_TRUE(LoadKvxBytes(&reloaded, again, &why)) << why;
    SelectScorePart(reloaded.m_pScore, 1, 0);
    SelectPage(reloaded.m_pScore, 1, 0);
    SelectSystem(reloaded.m_pScore, 1, 0);
    SelectStave(reloaded.m_pScore, 1, 0);
    EXPECT_EQ(DumpStave(RowStave(reloaded.m_pScore, 1)), DumpStave(st));
  }
  FreeScoreWorkspace(ws2);
}

// The layout's curve call as the reader makes it: its inputs, answered with points that show which is which.
struct CurveCall {
  int x1, y1, x2, y2, below, style;
  bool operator==(const CurveCall&) const = default;
};
std::vector<CurveCall> g_curveCalls;
BOOL RecordCurveCall(int x1, int y1, int x2, int y2, BOOL below, POINT* first, POINT* second, int style) {
  g_curveCalls.push_back({x1, y1, x2, y2, below, style});
  *first = POINT{x1 + 1, y1 + 100};
  *second = POINT{x2 - 1, y2 + 100};
  return TRUE;
}

// The four points of a curve record, x and y in turn.
std::vector<int> CurvePoints(const BYTE* r) {
  std::vector<int> p;
  for (int k = 0; k < 8; ++k) p.push_back(RdS(r, 20 + 2 * static_cast<std::size_t>(k)));
  return p;
}

TEST_F(KvxOldFileTest, Version264RebuildsCurvePointsFromTheirEnds) {
  ScoreLayoutServices layout{};
  layout.GetCurveControlPoints = RecordCurveCall;
  SetScoreLayoutServices(&layout);
  g_curveCalls.clear();
  std::string why;
  const BOOL ok = Load("kvx/v264_ties_and_slur.hex", &why);
  SetScoreLayoutServices(nullptr);
  ASSERT_TRUE(ok) << why;
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(RdW(ScoreRootBytes(obj->m_pScore), root::kTempoBase), 4);  // not stored before 265
  // The tie's box top lies above its ends (an upper curve); the slur's is its first end (a lower one).
  const std::vector<CurveCall> want = {{200, -4, 260, -4, FALSE, 1},
                                       {200, -4, 260, -4, FALSE, 1},
                                       {400, 36, 600, 40, TRUE, 0},
                                       {400, 36, 600, 40, TRUE, 0}};
  EXPECT_EQ(g_curveCalls, want);
  BYTE* st = FirstStave();
  // An upper curve is stored from its second end back to its first, a lower one from the first.
  const std::vector<int> upper = {260, -4, 259, 96, 201, 96, 200, -4};
  const std::vector<int> lower = {400, 36, 401, 136, 599, 140, 600, 40};
  EXPECT_EQ(CurvePoints(st + stv::kRecords + 18), upper);
  EXPECT_EQ(CurvePoints(st + stv::kRecords + 58), upper);
  EXPECT_EQ(CurvePoints(st + stv::kRecords + 98), lower);
  EXPECT_EQ(CurvePoints(st + stv::kRecords + 138), lower);
  EXPECT_TRUE(IsTag(st + stv::kRecords + 138, "slu-"));
  EXPECT_EQ(RdW(st + stv::kRecords + 18, 16), 5);  // the pair id is kept
  StartCursor(obj->m_pScore, 1);
  // A current file keeps the points it stores: saved and loaded again, nothing is rebuilt.
  const std::vector<BYTE> again = SaveKvxBytes(obj.get());
  SetScoreLayoutServices(&layout);
  g_curveCalls.clear();
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore reloaded(ws2, nullptr);
    EXPECT_TRUE(LoadKvxBytes(&reloaded, again, &why)) << why;
    EXPECT_EQ(SaveKvxBytes(&reloaded), again);
  }
  FreeScoreWorkspace(ws2);
  SetScoreLayoutServices(nullptr);
  EXPECT_TRUE(g_curveCalls.empty());
}

TEST_F(KvxOldFileTest, Version272KeepsItsEmptyStylesTempoDataAndPool) {
  std::string why;
  ASSERT_TRUE(Load("kvx/v272_pool_and_tempo.hex", &why)) << why;
  EXPECT_EQ(obj->m_styles.GetSize(), 0);
  ScoreRoot* s = obj->m_pScore;
  EXPECT_EQ(RdW(ScoreRootBytes(s), root::kTempoDataSize), 2);
  EXPECT_EQ(GetInstrumentList(s)->wExtra[0], 7);
  EXPECT_STREQ(GetInstrumentList(s)->entries[0].szName, "Oboe");
  EXPECT_EQ(GetInstrumentList(s)->entries[0].GetColour(), 0x000000ffu);
  BYTE* st = FirstStave();
  EXPECT_EQ(DumpStave(st),
            "   0 sbeg x=-9 box=(-9,0,-8,32) bar=0\n"
            "  18 clef x=126 box=(120,0,132,32) | 01 02\n"
            "  36 barl x=903 box=(900,0,906,32) bar=0 | 00 00 86 00 00 00 00 00 00 00 00 00 00 00\n"
            "  68 send x=1799 box=(1799,0,1800,32) bar=0\n");
  EXPECT_EQ(RdW(st, stv::kPoolSize), 4);
  SelectScorePart(s, 1, 0);
  SelectPage(s, 1, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(RowPage(s, 1) + pgb::kImagePath), "scan.tif");
  StartCursor(s, 1);
}

TEST_F(KvxOldFileTest, Version283ResetsVoicesAndReadsOldLineRecords) {
  std::string why;
  ASSERT_TRUE(Load("kvx/v283_voices_and_lines.hex", &why)) << why;
  ScoreRoot* s = obj->m_pScore;
  BYTE* root = ScoreRootBytes(s);
  EXPECT_EQ(RdW(root, root::kMeasureOffset), 0);
  EXPECT_EQ(root[root::kWalkPort], 1);
  EXPECT_EQ(root[root::kWalkChannel], 2);
  EXPECT_EQ(root[root::kPortString], 'P');  // refilled for a file before the port string was stored
  BYTE* st = FirstStave();
  // The end of the line has its words 8 to 12 and a zero word 14.
  EXPECT_EQ(DumpStave(st),
            "   0 sbeg x=-9 box=(-9,0,-8,64) bar=0\n"
            "  18 cres x=500 box=(500,40,800,60) | 01 00 02 00 01 00\n"
            "  40 cre^ | 00 00 2c 01 01 00 01 00 00 00\n"
            "  56 send x=1999 box=(1999,0,2000,64) bar=0\n");
  EXPECT_EQ(RdW(st, 16), 5);
  SelectScorePart(s, 1, 0);
  BYTE* sp = RowScorePart(s, 1);
  EXPECT_EQ(GetPartDefs(sp)[0].nInstrument, 0);
  EXPECT_EQ(static_cast<SHORT>(RdW(sp, spb::kTitleY)), -20);
  EXPECT_EQ(sp[spb::kByte], 9);
  EXPECT_EQ(sp[spb::kVoiceLimit], 4);
  StartCursor(s, 1);
}

// The buffered file: buffered and direct writes, nothing in place of the target before Close, the whole file read
// with short counts at its end.
TEST(KvxFileTest, BufferedWritesAndShortReads) {
  kelvo::testing::TempDir tmp;
  const std::string path = tmp.File("p.kvx");
  const std::string big(40000, 'b');
  {
    CKVXFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    EXPECT_EQ(f.m_nMode, 1);
    f.AllocBuffer(32768);
    f.Write("KVX \x01\x1f", 6);
    EXPECT_EQ(f.m_nPos, 6u);
    f.Write(big.data(), static_cast<UINT>(big.size()));  // more than the buffer: straight to the file
    EXPECT_EQ(f.m_nPos, 0u);
    EXPECT_FALSE(platform::files::FileExists(path.c_str()));  // nothing replaces the target before Close
    f.Close();
  }
  const std::string bytes = kelvo::testing::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 6u + big.size());
  EXPECT_EQ(bytes.substr(0, 7), std::string("KVX \x01\x1f"
                                            "b",
                                            7));
  CKVXFile f(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
  EXPECT_EQ(f.m_nMode, -1);
  f.LoadWhole();
  EXPECT_EQ(f.m_nLength, bytes.size());
  char head[6];
  EXPECT_EQ(f.Read(head, 6), 6u);
  EXPECT_EQ(std::string(head, 6), bytes.substr(0, 6));
  EXPECT_EQ(f.GetPosition(), 6);
  EXPECT_EQ(f.Seek(-5, CFile::end), static_cast<long long>(bytes.size()) - 5);
  EXPECT_EQ(f.Seek(100, CFile::current), static_cast<long long>(bytes.size()));  // clamped to the end
  EXPECT_EQ(f.Read(head, 6), 0u);
  f.Seek(-3, CFile::end);
  EXPECT_EQ(f.Read(head, 6), 3u);
  EXPECT_EQ(std::string(head, 3), "bbb");
}
