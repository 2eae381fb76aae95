// A score with a record of every type goes through save, load and save unchanged; a save leaves the score in
// memory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include "score/kvx_file.h"
#include "score/marks.h"
#include "score/multi_line_text.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"
#include "tests/score/score_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/scripted_ui_agent.h"

using namespace score_test;

namespace {

// Calls f with every stave of the score, in file order.
void ForEachStave(CKVXScore* o, const std::function<void(BYTE*)>& f) {
  ScoreRoot* s = o->Current();
  StartCursor(s, 1);
  while (LOWORD(SelectScorePart(s, 1, SELECT_NEXT)) == LEVEL_SCOREPART)
    while (LOWORD(SelectPage(s, 1, SELECT_NEXT)) == LEVEL_PAGE)
      while (LOWORD(SelectSystem(s, 1, SELECT_NEXT)) == LEVEL_SYSTEM)
        while (LOWORD(SelectStave(s, 1, SELECT_NEXT)) == LEVEL_STAVE) f(RowStave(s, 1));
  StartCursor(s, 1);
}

// Every stave's dump and pool; bar handles belong to the MIDI rendition, which is rebuilt after a load.
std::string DumpAll(CKVXScore* o) {
  std::string out;
  ForEachStave(o, [&](BYTE* st) {
    std::string d = DumpStave(st);
    for (std::size_t at = d.find(" bar="); at != std::string::npos; at = d.find(" bar=", at)) {
      std::size_t end = at + 5;
      while (end < d.size() && std::isdigit(static_cast<unsigned char>(d[end]))) ++end;
      d.erase(at, end - at);
    }
    const int cap = RdW(st, stv::kCapacity), pool = RdW(st, stv::kPoolSize);
    out += d + "pool " + std::string(reinterpret_cast<char*>(st) + cap - pool, static_cast<std::size_t>(pool)) + "\n";
  });
  return out;
}

std::set<int> TypesIn(CKVXScore* o) {
  std::set<int> types;
  ForEachStave(o, [&](BYTE* st) {
    for (int off = 0; off <= RdW(st, stv::kLastRecord);) {
      const BYTE* r = st + stv::kRecords + off;
      if (r[rec::kSize] == 0) break;
      types.insert(GetRecordType(r));
      off += r[rec::kSize];
    }
  });
  return types;
}

// The header fields the file carries: text styles, staff types, instruments, titles, voice and port settings,
// and each score part's voices and titles.
std::string DumpHeader(CKVXScore* o) {
  ScoreRoot* s = o->Current();
  std::string out;
  for (int i = 0; i < o->m_styles.GetSize(); ++i)
    out.append(reinterpret_cast<const char*>(&o->m_styles[i]), sizeof(TEXTSTYLE));
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  for (int i = 0; i < types->wCount; ++i)
    out += std::to_string(types->types[i].nLines) + "/" + std::to_string(types->types[i].nHeight) + " ";
  const CInstrumentList* il = GetInstrumentList(s);
  for (int i = 0; i < il->wCount; ++i) {
    const InstrumentEntry& e = il->entries[i];
    out += std::to_string(e.wIndex) + e.szName + "|" + e.szAbbrev + "|" + std::to_string(e.wProgram) + "|" +
           std::to_string(e.nTranspose) + "|" + std::to_string(e.GetColour()) + "\n";
  }
  out.append(reinterpret_cast<const char*>(s->raw + root::kTitle), root::kTempo - root::kTitle);
  out.append(reinterpret_cast<const char*>(s->raw + root::kWalkPort), root::kSize - root::kWalkPort);
  StartCursor(s, 1);
  while (LOWORD(SelectScorePart(s, 1, SELECT_NEXT)) == LEVEL_SCOREPART) {
    const BYTE* sp = RowScorePart(s, 1);
    out.append(reinterpret_cast<const char*>(sp + spb::kVoices), 1440);
    out.append(reinterpret_cast<const char*>(sp + spb::kTitle), 128);
    out.append(reinterpret_cast<const char*>(sp + spb::kName), 16);
  }
  StartCursor(s, 1);
  return out;
}

}  // namespace

class KvxRoundTripTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    kelvo::testing::BuildEveryKindTree(ws, score);
    obj = std::make_unique<CKVXScore>(ws, score);
  }
  void TearDown() override {
    obj.reset();
    ScoreTest::TearDown();
  }
  // The first record of the tag after offset on row 0's stave.
  int Next(int offset, const char* tag) { return CStaveWalker(obj.get(), 0).Next(offset, tag); }
  std::unique_ptr<CKVXScore> obj;
};

TEST_F(KvxRoundTripTest, EveryRecordTypeSurvivesSaveLoadSave) {
  kelvo::testing::AddEveryKindRecords(score, obj.get());
  if (HasFatalFailure()) return;

  // Every one of the 48 types is in the score.
  const std::set<int> present = TypesIn(obj.get());
  for (int t = 0; t < kRecordTypeCount; ++t)
    EXPECT_TRUE(present.count(t)) << std::string(g_aRecordTypes[t].tag, 4) << " missing";

  std::vector<BYTE> saved;
  {
    // The raw records ('arpg', 'sfzd', 'sfz^') are read back, so they are saved without a question.
    kelvo::testing::ScriptedUiAgent agent;
    saved = SaveKvxBytes(obj.get());
  }
  ASSERT_GT(saved.size(), 100u);
  const std::string stavesBefore = DumpAll(obj.get()), headerBefore = DumpHeader(obj.get());
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
    EXPECT_EQ(TypesIn(&loaded), present);
    EXPECT_EQ(DumpAll(&loaded), stavesBefore);
    EXPECT_EQ(DumpHeader(&loaded), headerBefore);
    std::vector<BYTE> again;
    {
      kelvo::testing::ScriptedUiAgent agent;
      again = SaveKvxBytes(&loaded);
    }
    ASSERT_EQ(again.size(), saved.size());
    std::size_t first = 0;
    while (first < saved.size() && again[first] == saved[first]) ++first;
    EXPECT_EQ(first, saved.size()) << "first difference at byte " << first;
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
  if (const char* out = std::getenv("KELVO_WRITE_SEED"))
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
}

// Memory kind 0xE is "followed by a hyphen", file kind 0xE "preceded by one": the file cannot hold a hyphen after
// a stave's last syllable. The save must not take it from the score in memory; a load gives that syllable the
// end of a word.
TEST_F(KvxRoundTripTest, ASaveLeavesTheLyricsInMemory) {
  Go(0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  const int c1 = Next(0, "vrte"), c2 = Next(c1, "vrte");
  ASSERT_GT(c1, 0);
  ASSERT_GT(c2, 0);
  ASSERT_NE(CChordColumnRef(obj.get(), 0, c1).SetLyric("\x04\x0ehel\x04\x0dvow"), 0);
  // The last syllable of the first verse carries a hyphen.
  ASSERT_NE(CChordColumnRef(obj.get(), 0, c2).SetLyric("\x04\x0elo\x04\x0dwel"), 0);
  StartCursor(score, 0);
  const std::string before = DumpAll(obj.get());
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(DumpAll(obj.get()), before);
  EXPECT_EQ(SaveKvxBytes(obj.get()), saved);
  Go(0, 0, 0, 0, 0);
  EXPECT_STREQ(CChordColumnRef(obj.get(), 0, c2).GetLyric(), "\x04\x0elo\x04\x0dwel");
  StartCursor(score, 0);
  // The file holds the moved hyphen: "lo" is preceded by one, "hel" is not followed by one.
  const std::string file(saved.begin(), saved.end());
  EXPECT_NE(file.find("\x04\x0dhel\x04\x0dvow"), std::string::npos);
  EXPECT_NE(file.find("\x04\x0elo\x04\x0dwel"), std::string::npos);
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
    StartCursor(loaded.m_pScore, 0);
    SelectScorePart(loaded.m_pScore, 0, 0);
    SelectPage(loaded.m_pScore, 0, 0);
    SelectSystem(loaded.m_pScore, 0, 0);
    SelectStave(loaded.m_pScore, 0, 0);
    EXPECT_STREQ(CChordColumnRef(&loaded, 0, c1).GetLyric(), "\x04\x0ehel\x04\x0dvow");
    EXPECT_STREQ(CChordColumnRef(&loaded, 0, c2).GetLyric(), "\x04\x0dlo\x04\x0dwel");
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
}
