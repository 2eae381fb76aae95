// The NIFF export driver: the file's beginning, the setup section, page/system/staff headers and groupings, and
// the result codes with what is left at the path.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "niff/format/niff_alloc.h"
#include "niff/import/niff_reader.h"
#include "platform/files/file.h"
#include "score/kvx_file.h"
#include "score/note_entry.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_export_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/scripted_ui_agent.h"

namespace niff_test {
namespace {

// Returns the names in the folder without "." and "..", so a temporary file left behind by an
// export shows up as an extra name. A folder that cannot be opened gives the same empty set as an
// empty one.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Takes the bytes as they are, zeros included, and checks no bounds: off + n must lie within b.
// The callers read up to byte 374, which is why they first require more than 400 bytes.
std::string At(const std::vector<BYTE>& b, std::size_t off, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + off, n);
}

// Works through cursor row 1, so the title lands in score part sp. The 128 bytes are cleared
// first, so nothing of a longer earlier title remains after the new one. The title may have at
// most 127 characters, as the copy does not check its length.
void SetScorePartTitle(ScoreRoot* score, int sp, const char* title) {
  StartCursor(score, 1);
  SelectScorePart(score, 1, sp);
  std::memset(RowScorePart(score, 1) + spb::kTitle, 0, 128);
  std::strcpy(reinterpret_cast<char*>(RowScorePart(score, 1) + spb::kTitle), title);
  StartCursor(score, 1);
}

TEST_F(NiffExportTest, FileBeginsWithTheFormSetupTableAndFileInformation) {
  // gtest calls SetUp before the body and TearDown after it. Calling them here in the order
  // TearDown, SetUp keeps the pairs balanced and gives each pass a fresh score.
  for (int scoreParts : {1, 3}) {
    SCOPED_TRACE(scoreParts);
    TearDown();
    SetUp();
    Build(scoreParts, 1, 1, 1);
    const std::vector<BYTE> b = ExportedBytes();
    ASSERT_GT(b.size(), 400u);
    const WalkResult walk = WalkNiff(Bytes(b.begin(), b.end()));
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(walk.problems.empty()) << walk.problems.front();
    EXPECT_EQ(At(b, 0, 4), "RIFX");
    // The form's length leaves out its own id and length field, hence the 8 bytes less than the
    // file. Numbers are big-endian here, as "RIFX" says.
    EXPECT_EQ(GetBE32(b.data() + 4), b.size() - 8);
    EXPECT_EQ(At(b, 8, 4), "FFIN");
    EXPECT_EQ(At(b, 12, 4), "LIST");
    EXPECT_EQ(At(b, 20, 4), "setp");
    // The length 0x138 is 312, which is 39 entries of 8 bytes, an id and a number each. The
    // entries start at 32, so the table ends at 32 + 312 = 344, where "nnfo" is expected below.
    // The explicit length of 8 is needed because the literal holds zero bytes, which would
    // otherwise end the string.
    EXPECT_EQ(At(b, 24, 8), std::string("clt \0\0\x01\x38", 8));
    EXPECT_EQ(At(b, 32, 8), std::string("acdl\0\0\0\x01", 8));
    // Entry 8 lies at 32 + 64 = 96 and entry 27 at 32 + 216 = 248. Both carry -1 in place of a
    // length.
    EXPECT_EQ(At(b, 32 + 8 * 8, 8), std::string("clt \xff\xff\xff\xff", 8));
    EXPECT_EQ(At(b, 32 + 27 * 8, 8), std::string("stbl\xff\xff\xff\xff", 8));
    EXPECT_EQ(At(b, 344, 4), "nnfo");
    // The fixed part is 14 bytes. With several score parts one tag of 4 bytes follows it, giving
    // 18.
    EXPECT_EQ(GetBE32(b.data() + 348), scoreParts > 1 ? 18u : 14u);
    EXPECT_EQ(At(b, 352, 8), std::string("1.0\0\0\0\0\0", 8));
    // Scanning program, inches, 300 per inch, no MIDI data.
    EXPECT_EQ(At(b, 360, 6), std::string("\x02\x01\x01\x2c\xff\xff", 6));
    if (scoreParts > 1) {
      // The tag starts right after the fixed part, at 352 + 14 = 366: id 0xa0 (160), a length of
      // 2, then the count of score parts, 3. The next chunk therefore moves from 366 to 370.
      EXPECT_EQ(At(b, 366, 4), std::string("\xa0\x02\x00\x03", 4));
      EXPECT_EQ(At(b, 370, 4), "LIST");
    } else {
      EXPECT_EQ(At(b, 366, 4), "LIST");
    }
  }
}

TEST_F(NiffExportTest, ReaderFindsThePagesSystemsAndStaffRectanglesOfTheScore) {
  Build(2, 2, 2, 3);
  ASSERT_EQ(Export(), 0);
  kelvo::testing::ScriptedUiAgent agent;
  CNiffReader reader;
  ASSERT_TRUE(reader.Load(dir.File("out.nif").c_str()));
  EXPECT_EQ(reader.GetLastCode(), 0);
  EXPECT_TRUE(reader.IsOwnDialect());
  // Our software name is not taken for the older scanner's.
  EXPECT_FALSE(reader.IsOlderScanner());
  // Build takes score parts, pages per part, systems per page and staves per system. The file
  // numbers its pages straight through the score parts, so 2 parts of 2 pages give pages 0 to 3.
  ASSERT_EQ(reader.GetPageCount(), 4);
  const int it = reader.OpenIterator();
  for (int p = 0; p < 4; ++p) {
    ASSERT_EQ(reader.GetSystemCount(p), 2);
    for (int s = 0; s < 2; ++s) {
      ASSERT_EQ(reader.GetStaffCount(p, s), 3);
      for (int k = 0; k < 3; ++k) {
        // Page, system and staff are selected anew for every rectangle, from the outside in, so
        // the check does not depend on what an outer selection does to an inner one.
        reader.SelectPage(it, p);
        reader.SelectSystem(it, s);
        reader.SelectStaff(it, k);
        // Systems lie 500 apart and staves 120 apart: the third staff of the second system has its
        // top at 500 + 240 = 740. The expected rectangle includes its last column and row, so that
        // staff ends at 2099 and 803.
        const int top = s * 500 + k * 120;
        // The score's staves are 2000 wide and 64 high from (100, top).
        EXPECT_EQ(reader.GetStaffRect(it), (NiffRect{100, top, 100 + 2000 - 1, top + 64 - 1}))
            << p << " " << s << " " << k;
      }
    }
  }
}

// Headers of a small score: INFO with composer and title, a bold italic style, the groupings of one system and
// the opening tempo in the first staff only.
TEST_F(NiffExportTest, GoldenHeaders) {
  Build(1, 1, 1, 3);
  std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kTitle), "Air");
  std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kComposer), "Anon");
  // The "tmpo" line below expects 3/8 and 60: 90 quarters a minute run as fast as 90 * 2/3 = 60
  // dotted quarters. The minus sign of the stored value does not reach the file.
  WrW(ScoreRootBytes(score), root::kTempo, -90);
  WrW(ScoreRootBytes(score), root::kTempoBase, 0x0104);  // dotted quarter
  // Weight 700 and italic together become the 3 at the end of the second "fntd" line, while the
  // untouched first style ends in 0.
  obj->m_styles[1].lf.lfWeight = 700;
  obj->m_styles[1].lf.lfItalic = 1;
  std::strcpy(obj->m_styles[1].lf.lfFaceName, "Serif");
  CStaveList* list = GetEffectiveStaveList(score, 0);
  // The bracket runs over staves 0 to 2 and the brace over 0 to 1. The groups are written in the
  // order of the staves they end on, so the brace (2 0 1) comes before the bracket (3 0 2).
  list->entries[0].wGrouping = 0x20 | 0x200;
  list->entries[1].wGrouping = 0x10 | 0x400;
  list->entries[2].wGrouping = 0x40;
  const std::string listing = Listing();
  EXPECT_EQ(Section(listing, "LIST:fnts"),
            "CHUNK 3 fntd 9 \"Times New Roman\" 320 0 -1 0\n"
            "CHUNK 3 fntd 9 \"Serif\" 320 0 -1 3\n");
  EXPECT_EQ(Section(listing, "LIST:INFO"),
            "CHUNK 3 ICOP 53 \"FFIN conversion: Orvantine Notation Project, Coimbra\"\n"
            "CHUNK 3 IENG 50 \"NIFF conversion by the Orvantine engineering team\"\n"
            "CHUNK 3 ISFT 14 \"Orvantine 2.0\"\n"
            "CHUNK 3 IART 5 \"Anon\"\n"
            "CHUNK 3 INAM 4 \"Air\"\n");
  EXPECT_EQ(Section(listing, "LIST:grup"),
            "CHUNK 5 stfg 5 2 0 1\n"
            "CHUNK 5 stfg 5 3 0 2\n");
  // The list sizes add up from the inside and change with any chunk added. Two "stfg" chunks take
  // 8 + 5 bytes and one of padding each, so "grup" is 4 + 28 = 32. A staff is 4 + 36 + 12 = 52,
  // and the first has 16 more for its tempo, 68. The system is then 4 + 22 + 40 + 76 + 60 + 60 =
  // 262.
  EXPECT_EQ(Section(listing, "LIST:page"),
            "CHUNK 3 pghd 8\n"
            "TAG 4 48 2550\n"
            "TAG 4 17 3300\n"
            "CHUNK 3 LIST:syst 262\n"
            "CHUNK 4 syhd 14\n"
            "TAG 5 1 0 0\n"
            "TAG 5 48 2000\n"
            "TAG 5 17 400\n"
            "CHUNK 4 LIST:grup 32\n"
            "CHUNK 5 stfg 5 2 0 1\n"
            "CHUNK 5 stfg 5 3 0 2\n"
            "CHUNK 4 LIST:staf 68\n"
            "CHUNK 5 sthd 28\n"
            "TAG 6 3 pghd\n"
            "TAG 6 1 100 0\n"
            "TAG 6 48 2000\n"
            "TAG 6 17 64\n"
            "TAG 6 32 0\n"
            "TAG 6 18 0\n"
            "CHUNK 5 text 4 \"PianoR\"\n"
            "TAG 6 41\n"
            "CHUNK 5 tmpo 8 -1 3/8 60\n"
            "CHUNK 4 LIST:staf 52\n"
            "CHUNK 5 sthd 28\n"
            "TAG 6 3 pghd\n"
            "TAG 6 1 100 120\n"
            "TAG 6 48 2000\n"
            "TAG 6 17 64\n"
            "TAG 6 32 0\n"
            "TAG 6 18 1\n"
            "CHUNK 5 text 4 \"PianoR\"\n"
            "TAG 6 41\n"
            "CHUNK 4 LIST:staf 52\n"
            "CHUNK 5 sthd 28\n"
            "TAG 6 3 pghd\n"
            "TAG 6 1 100 240\n"
            "TAG 6 48 2000\n"
            "TAG 6 17 64\n"
            "TAG 6 32 0\n"
            "TAG 6 18 2\n"
            "CHUNK 5 text 4 \"PianoR\"\n"
            "TAG 6 41\n");
}

TEST_F(NiffExportTest, GroupingTable) {
  struct Case {
    std::vector<WORD> words;
    const char* want;  // the "grup" section, or null for no "grup" list
  };
  // In the words 0x20 starts a bracket and 0x40 ends it, 0x200 starts a brace and 0x400 ends it,
  // and 0x10 marks a staff in between. Each result gives the kind (3 bracket, 2 brace), the first
  // staff and the last. A bracket may start and end on one staff, as in the second row. The third
  // row has a middle without a start: the list is written, but empty.
  const Case cases[] = {
      {{0, 0, 0}, nullptr},
      {{0x20 | 0x40, 0, 0}, "CHUNK 5 stfg 5 3 0 0\n"},
      {{0, 0x10, 0}, ""},
      {{0x20, 0x40 | 0x200, 0x400}, "CHUNK 5 stfg 5 3 0 1\nCHUNK 5 stfg 5 2 1 2\n"},
      // A bracket and a brace ending on one staff: the bracket first.
      {{0x220, 0x10, 0x440}, "CHUNK 5 stfg 5 3 0 2\nCHUNK 5 stfg 5 2 0 2\n"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Build(1, 1, 1, 3);
    CStaveList* list = GetEffectiveStaveList(score, 0);
    for (int k = 0; k < 3; ++k) list->entries[k].wGrouping = c.words[static_cast<std::size_t>(k)];
    const std::string listing = Listing();
    SCOPED_TRACE(c.want ? c.want : "none");
    if (!c.want) {
      EXPECT_EQ(listing.find("LIST:grup"), std::string::npos);
    } else {
      // The list's presence is checked on its own, because an empty section alone would not tell
      // an empty list from a missing one.
      EXPECT_NE(listing.find("LIST:grup"), std::string::npos);
      EXPECT_EQ(Section(listing, "LIST:grup"), c.want);
    }
  }
}

// Several score parts: the count on "nnfo", the score-part header on the first page of each (an untitled one
// with -1), none on later pages; the opening tempo once per score part.
TEST_F(NiffExportTest, ScorePartHeaders) {
  Build(3, 2, 1, 1);
  SetScorePartTitle(score, 0, "One");
  SetScorePartTitle(score, 1, "");
  SetScorePartTitle(score, 2, "Three");
  const std::string listing = Listing();
  EXPECT_NE(listing.find("CHUNK 2 nnfo 18 \"1.0\" 2 1 300 -1\nTAG 3 160 3\n"), std::string::npos);
  std::string headers;
  // Three score parts of two pages give six pages, and pages 0, 2 and 4 begin a part. The "--"
  // after each page keeps the pages apart, so a header on the wrong page changes the text.
  for (int p = 0; p < 6; ++p) headers += Section(listing, "pghd", p) + "--\n";
  EXPECT_EQ(headers,
            "TAG 4 48 2550\nTAG 4 17 3300\nTAG 4 161 0 \"One\"\n--\n"
            "TAG 4 48 2550\nTAG 4 17 3300\n--\n"
            "TAG 4 48 2550\nTAG 4 17 3300\nTAG 4 161 1 -1\n--\n"
            "TAG 4 48 2550\nTAG 4 17 3300\n--\n"
            "TAG 4 48 2550\nTAG 4 17 3300\nTAG 4 161 2 \"Three\"\n--\n"
            "TAG 4 48 2550\nTAG 4 17 3300\n--\n");
  int tempos = 0;
  for (std::size_t at = listing.find(" tmpo "); at != std::string::npos; at = listing.find(" tmpo ", at + 1)) ++tempos;
  EXPECT_EQ(tempos, 3);
}

TEST_F(NiffExportTest, OneScorePartHasNoCountOrHeaderTags) {
  Build(1, 2, 1, 1);
  const std::string listing = Listing();
  EXPECT_EQ(listing.find("TAG 3 160"), std::string::npos);
  EXPECT_EQ(listing.find("TAG 4 161"), std::string::npos);
  EXPECT_NE(listing.find("CHUNK 2 nnfo 14 "), std::string::npos);
}

TEST_F(NiffExportTest, PageUnitsOfTheScoreFormat) {
  struct Case {
    int unit, dpi;
    const char* want;
  };
  // Unit 1 is written as unit 2 with ten times the resolution, 30 becoming 300. Unit 2 keeps its
  // 118. Units 3 and 0 both come out as 1, inches, with the resolution unchanged.
  for (const Case& c : {Case{1, 30, "2 300"}, Case{2, 118, "2 118"}, Case{3, 300, "1 300"}, Case{0, 72, "1 72"}}) {
    TearDown();
    SetUp();
    Build();
    ST_PAGE* f = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
    f->nUnit = static_cast<SHORT>(c.unit);
    f->nDpi = static_cast<SHORT>(c.dpi);
    EXPECT_NE(Listing().find(std::string("nnfo 14 \"1.0\" 2 ") + c.want + " -1\n"), std::string::npos) << c.unit;
  }
}

// ---- result codes and what stays at the path ----

TEST_F(NiffExportTest, AMissingFolderGivesTwoAndNoFile) {
  Build();
  CNiffWriter writer;
  EXPECT_EQ(writer.Export(obj.get(), dir.File("missing/out.nif").c_str()), 2);
  // An empty folder also shows that the export did not create "missing" itself.
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// Every allocation of the tree failing in turn: the export gives 1 and the earlier file stays. The exceptions are
// the two allocations of each new string: a string that cannot be stored is written as -1 and the export goes on.
TEST_F(NiffExportTest, EachFailedAllocationGivesOneAndLeavesTheTargetAlone) {
  Build(1, 1, 1, 2);
  // 0xffff is the failure result, so the test stops here if the score did not get its note.
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  const std::string old = "an earlier file";
  kelvo::testing::WriteFileBytes(dir.File("out.nif"), old);
  // The count starts at zero just before a successful probe export, so it covers that export
  // alone. The loop below relies on each later export making the same allocations in the same
  // order.
  niff::ResetAllocationCount();
  ASSERT_EQ(Export("probe.nif"), 0);
  const long allocations = niff::AllocationCount();
  ASSERT_GT(allocations, 20);
  const std::string probe = kelvo::testing::ReadFileBytes(dir.File("probe.nif"));
  const WalkResult walk = WalkNiff(Bytes(probe.begin(), probe.end()));
  std::vector<const WalkNode*> nodes;
  CollectNodes(walk.root, nodes);
  // Each string in the table ends with a zero byte, so counting the zeros counts the strings.
  int strings = 0;
  for (const WalkNode* n : nodes)
    if (n->id == "stbl")
      for (std::uint8_t c : n->fixed) strings += c == 0;
  ASSERT_GT(strings, 3);
  int written = 0;
  for (long k = 1; k <= allocations; ++k) {
    niff::FailNthAllocation(static_cast<int>(k));
    const int result = Export();
    // The fault is cleared before anything else runs, so only the export meets it.
    niff::FailNthAllocation(0);
    if (result == 0) {
      ++written;
      const std::string bytes = kelvo::testing::ReadFileBytes(dir.File("out.nif"));
      EXPECT_TRUE(WalkNiff(Bytes(bytes.begin(), bytes.end())).problems.empty()) << "allocation " << k;
      // A successful export has replaced the file, so the old contents are put back for the next
      // pass to compare with.
      kelvo::testing::WriteFileBytes(dir.File("out.nif"), old);
      continue;
    }
    EXPECT_EQ(result, 1) << "allocation " << k;
    EXPECT_EQ(kelvo::testing::ReadFileBytes(dir.File("out.nif")), old) << "allocation " << k;
  }
  // Each string accounts for two survivable failures, so five strings would mean ten written
  // files. A higher number would mean that some other failed allocation went unreported.
  EXPECT_EQ(written, 2 * strings);
  // No temporary file is left by any of the failed exports.
  EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"out.nif", "probe.nif"}));
}

TEST_F(NiffExportTest, AFailedWriteOrRenameGivesTwoAndKeepsTheOldFile) {
  Build();
  const std::string old = "an earlier file";
  kelvo::testing::WriteFileBytes(dir.File("out.nif"), old);
  platform::files::FailNthWrite(1);
  EXPECT_EQ(Export(), 2);
  // A failing rename reaches the step after the writing, where the new contents are complete under
  // another name. The target must still be the old file, and that other name must be gone.
  platform::files::FailNthRename(1);
  EXPECT_EQ(Export(), 2);
  platform::files::ResetFaultsForTests();
  EXPECT_EQ(kelvo::testing::ReadFileBytes(dir.File("out.nif")), old);
  EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"out.nif"});
  // The same score exports once the faults are reset, so the earlier failures came from them.
  EXPECT_EQ(Export(), 0);
  EXPECT_NE(kelvo::testing::ReadFileBytes(dir.File("out.nif")), old);
}

TEST_F(NiffExportTest, ATargetHeldOpenElsewhereGivesTwo) {
  Build();
  const std::string old = "an earlier file";
  kelvo::testing::WriteFileBytes(dir.File("out.nif"), old);
  {
    // The inner block closes this handle before the file is read back below.
    CFile held(dir.File("out.nif").c_str(), CFile::modeRead | CFile::shareDenyWrite);
    EXPECT_EQ(Export(), 2);
  }
  EXPECT_EQ(kelvo::testing::ReadFileBytes(dir.File("out.nif")), old);
  EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"out.nif"});
}

TEST_F(NiffExportTest, TheScoreAndCursorRowZeroAreAsBefore) {
  Build(2, 2, 2, 2);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  // Part, page and stave are set to 1, not 0, so a cursor that the export moved back to the start
  // would be noticed.
  Go(1, 1, 0, 1);
  const std::vector<BYTE> before = SaveKvxBytes(obj.get());
  ASSERT_EQ(Export(), 0);
  // The cursor is checked before the second save, so only the export can have moved it.
  EXPECT_EQ(LOWORD(GetScorePartIndex(score, 0)), 1);
  EXPECT_EQ(LOWORD(GetPageIndex(score, 0)), 1);
  EXPECT_EQ(LOWORD(GetSystemIndex(score, 0)), 0);
  EXPECT_EQ(LOWORD(GetStaveIndex(score, 0)), 1);
  EXPECT_EQ(SaveKvxBytes(obj.get()), before);
}

// The score of every record type (shared with the native-file round trip) exports, loads through the reader, and
// every linked symbol has as many chunks as its first node says.
TEST_F(NiffExportTest, EveryKindScoreLinksEachIdToItsNodeCount) {
  kelvo::testing::BuildEveryKindTree(ws, score);
  obj = std::make_unique<CKVXScore>(ws, score);
  kelvo::testing::AddEveryKindRecords(score, obj.get());
  // A fatal failure inside a helper returns only from that helper, so it has to be asked for here
  // to stop the test.
  ASSERT_FALSE(HasFatalFailure());
  std::vector<BYTE> kvxBefore;
  {
    kelvo::testing::AnswerAllUiAgent agent;  // the native file warns of its raw records
    kvxBefore = SaveKvxBytes(obj.get());
  }
  const std::string listing = Listing();
  ASSERT_FALSE(listing.empty());
  {
    kelvo::testing::AnswerAllUiAgent agent;
    EXPECT_EQ(SaveKvxBytes(obj.get()), kvxBefore);
  }
  // Per chunk its tag 18 (ID) and tag 28 (number of nodes); the staff header's tag 18 is its part, not an ID.
  std::map<int, int> nodes, chunks;
  std::string chunk;
  int id = -1, count = -1;
  // Books the chunk just finished and clears both values for the next. Only the first node of a
  // linked symbol carries the count: an ID with count 3 on one chunk and two more chunks without
  // it gives nodes 3 and chunks 3.
  auto close = [&] {
    if (chunk != "sthd" && id != -1) {
      ++chunks[id];
      if (count >= 0) nodes[id] = count;
    }
    id = count = -1;
  };
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string kind;
    int depth = 0;
    w >> kind >> depth;
    if (kind == "CHUNK") {
      // Must come before the new name is read, since it still judges the old chunk by its name.
      // The last chunk has no successor, so close is called once more after the loop.
      close();
      w >> chunk;
      continue;
    }
    int tag = 0, value = 0;
    // A tag without a number, or with a word such as "pghd", leaves value at 0. That does no harm,
    // as only tags 18 and 28 are used.
    w >> tag >> value;
    if (tag == 18) id = value;
    if (tag == 28) count = value;
  }
  close();
  EXPECT_GE(nodes.size(), 4u);
  // The first stave, made by the editing calls: clef, key, time, a chord, beamed triplet members, a grace note,
  // two verses of lyrics and a repeat barline.
  ExpectGolden("every_kind_first_stave", Section(listing, "LIST:staf", 0));
  for (const auto& [linked, n] : nodes) EXPECT_EQ(chunks[linked], n) << "ID " << linked;
  EXPECT_FALSE(chunks.empty());
}

}  // namespace
}  // namespace niff_test
