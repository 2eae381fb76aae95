/*
 * Drives one score through the export and back. SetUp makes an empty workspace, Build fills it
 * with staves and wraps it in the score object the writer takes, and the record helpers then write
 * raw bytes on whichever stave row 0 stands on. Listing exports the result and has it checked by
 * the test parser before the project's reader loads it; the remaining helpers cut that text down
 * and compare it. Build must come before any record or export call.
 */
#include "tests/niff/niff_export_fixture.h"

#include <cstdlib>
#include <sstream>

#include "niff/import/niff_reader.h"
#include "platform/memory/global_memory.h"
#include "tests/niff/niff_bytes.h"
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
  // The score object was made over the workspace, so it goes first; both must be gone before the
  // live blocks are counted.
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

void NiffExportTest::Go(int sp, int pg, int sy, int st) {
  kelvo::testing::GoTo(score, 0, sp, pg, sy, st);
  // Offsets count from the start of a stave's records, so the last position means nothing on a new
  // stave; 0 makes Append follow the record at the start.
  m_nLast = 0;
}

int NiffExportTest::Append(int type, int left, int top, int right, int bottom) {
  const int at = InsertAfter(m_nLast, type);
  EXPECT_GE(at, 0);
  // After a failure m_nLast stays put, so the next Append still follows a record that exists.
  if (at < 0) return at;
  if (RecordHasBox(Rec(at))) SetBox(at, left, top, right, bottom);
  m_nLast = at;
  return at;
}

// Leaves m_nLast alone, so a later Append does not follow this record. A negative result means
// nothing was inserted, and no test failure is raised here.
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

int NiffExportTest::InsertAfter(int offset, int type) {
  // A record's own size byte leads to the next: one at 40 with size 28 is followed at 68. The seek
  // must land exactly there, or nothing is inserted.
  const int at = offset + Rec(offset)[rec::kSize];
  if (SeekRecordOffset(score, 0, at) != static_cast<DWORD>(at)) return -1;
  if (!InsertRecordHere(score, 0, g_aRecordTypes[type].bSize, type)) return -1;
  return at;
}

std::vector<int> NiffExportTest::Offsets(const char* tag) {
  return kelvo::testing::RecordOffsetsWithTag(RowStave(score, 0), tag);
}

// Does not check that the record type has a box; on one without, these words would overwrite other
// fields.
void NiffExportTest::SetBox(int offset, int left, int top, int right, int bottom) {
  BYTE* r = Rec(offset);
  Set16(r, rec::kBox, left);
  Set16(r, rec::kBox + 2, top);
  Set16(r, rec::kBox + 4, right);
  Set16(r, rec::kBox + 6, bottom);
}

void NiffExportTest::Set16(BYTE* r, int offset, int v) { WrW(r, static_cast<std::size_t>(offset), v); }

int NiffExportTest::Export(const std::string& name) {
  CNiffWriter writer;
  return writer.Export(obj.get(), dir.File(name).c_str());
}

std::string NiffExportTest::Listing() {
  const int code = Export();
  EXPECT_EQ(code, 0);
  // Stops here after a failed export, so the steps below do not read a file that was not written
  // properly.
  if (code != 0) return "";
  // The independent parser finds every size, pad byte and tag right.
  const std::string bytes = kelvo::testing::ReadFileBytes(dir.File("out.nif"));
  // KELVO_KEEP_NIFF=path keeps a copy of the file (the niff-dump fixture is made so).
  if (const char* keep = std::getenv("KELVO_KEEP_NIFF"); keep && *keep) kelvo::testing::WriteFileBytes(keep, bytes);
  const WalkResult walk = WalkNiff(Bytes(bytes.begin(), bytes.end()));
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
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

// The second word of a line is its depth. Below a heading at depth 4, lines at 5 and 6 are kept
// and the next line at 4 or less ends the section.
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
    // The count drops only when both the kind and the text match, since && stops early; n = 1 thus
    // passes over one match and takes the second.
    if (kind == "CHUNK" && line.find(what) != std::string::npos && n-- == 0) depth = d;
  }
  return out;
}

// Exports and reloads the score at each call, so the result shows the records as they stand now.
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
      // Tag lines follow the choice made for their chunk. Only a tempo that is the third chunk is
      // dropped; later ones stay.
      skipping = chunks <= 2 || (chunks == 3 && line.find(" tmpo ") != std::string::npos);
    }
    if (!skipping) out += line + "\n";
  }
  return out;
}

void NiffExportTest::ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(NIFF_EXPORT_GOLDEN) + "/" + name + ".txt";
  // Update mode needs a value starting with 1, and then returns without comparing anything.
  if (const char* update = std::getenv("KELVO_UPDATE_GOLDEN"); update && *update == '1') {
    kelvo::testing::WriteFileBytes(path, actual);
    return;
  }
  std::string want;
  // A read that throws becomes an ordinary failure naming the path.
  try {
    want = kelvo::testing::ReadFileBytes(path);
  } catch (const std::exception&) {
    ADD_FAILURE() << "no golden listing " << path;
    return;
  }
  EXPECT_EQ(actual, want) << "listing differs from " << path;
}

}  // namespace niff_test
