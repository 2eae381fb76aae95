#include "tests/niff/niff_export_fixture.h"

#include <sstream>

#include "niff/import/niff_reader.h"
#include "platform/memory/global_memory.h"
#include "tests/support/score_builder.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/tools/niff_listing.h"

namespace niff_test {

void NiffExportTest::SetUp() {
  ResetScoreGlobalsForTests();
  ws = AllocScoreWorkspace();
  ASSERT_NE(ws, nullptr);
  SetCurrentScore(ws);
  score = NewScoreRoot(ws);
  ASSERT_NE(score, nullptr);
}

void NiffExportTest::TearDown() {
  niff::FailNthAllocation(0);
  obj.reset();
  if (ws) FreeScoreWorkspace(ws);
  EXPECT_EQ(platform::memory::LiveBlockCount(), 0u) << "blocks left after freeing the workspace";
  platform::memory::ResetForTests();
}

void NiffExportTest::Build(int scoreParts, int pages, int systems, int staves, int staveHeight) {
  kelvo::testing::BuildScoreTree(ws, score, scoreParts, pages, systems, staves, staveHeight);
  // The reader wants at least one part; two instruments keep the listings short.
  CInstrumentList* il = GetInstrumentList(score);
  LoadDefaultInstruments(il);
  il->wCount = 2;
  obj = std::make_unique<CKVXScore>(ws, score);
  Go(0, 0, 0, 0);
}

void NiffExportTest::Go(int sp, int pg, int sy, int st) { kelvo::testing::GoTo(score, 0, sp, pg, sy, st); }

int NiffExportTest::Put(int type, int x, int top, int bottom, int width) {
  const int off = kelvo::testing::InsertRecordAt(score, 0, x, type);
  if (off < 0) return off;
  BYTE* r = Rec(off);
  if (RecordHasBox(r)) {
    Set16(r, rec::kBox, x);
    Set16(r, rec::kBox + 2, top);
    Set16(r, rec::kBox + 4, x + width);
    Set16(r, rec::kBox + 6, bottom);
  }
  return off;
}

BYTE* NiffExportTest::Rec(int offset) { return RowStave(score, 0) + stv::kRecords + offset; }

void NiffExportTest::Set16(BYTE* r, int offset, int v) { WrW(r, static_cast<std::size_t>(offset), v); }

int NiffExportTest::Export(const std::string& name) {
  CNiffWriter writer;
  return writer.Export(obj.get(), dir.File(name).c_str());
}

std::string NiffExportTest::Listing() {
  const int code = Export();
  EXPECT_EQ(code, 0);
  if (code != 0) return "";
  kelvo::testing::ScriptedUiAgent agent;
  CNiffReader reader;
  EXPECT_TRUE(reader.Load(dir.File("out.nif").c_str()));
  EXPECT_EQ(reader.GetLastCode(), 0);
  return niff_tools::NiffListing(reader);
}

std::vector<BYTE> NiffExportTest::ExportedBytes() {
  EXPECT_EQ(Export(), 0);
  const std::string s = kelvo::testing::ReadFileBytes(dir.File("out.nif"));
  return std::vector<BYTE>(s.begin(), s.end());
}

std::string NiffExportTest::Section(const std::string& listing, const std::string& what, int n) {
  std::istringstream in(listing);
  std::string line, out;
  int depth = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    int d = 0;
    words >> kind >> d;
    if (depth >= 0) {
      if (d <= depth) break;
      out += line + "\n";
      continue;
    }
    if (kind == "CHUNK" && line.find(what) != std::string::npos && n-- == 0) depth = d;
  }
  return out;
}

std::string NiffExportTest::StaffObjects(int n) {
  const std::string staff = Section(Listing(), "LIST:staf", n);
  // Skip the header and the name text with their tags, and the opening tempo.
  std::istringstream in(staff);
  std::string line, out;
  int chunks = 0;
  bool skipping = true;
  while (std::getline(in, line)) {
    if (line.rfind("CHUNK", 0) == 0) {
      ++chunks;
      skipping = chunks <= 2 || (chunks == 3 && line.find(" tmpo ") != std::string::npos);
    }
    if (!skipping) out += line + "\n";
  }
  return out;
}

}  // namespace niff_test
