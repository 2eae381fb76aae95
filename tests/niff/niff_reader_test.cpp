// The NIFF reader: what it refuses with which message, and what it finds in valid files.
#include <gtest/gtest.h>

#include "niff/format/niff_alloc.h"
#include "niff/import/niff_reader.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "tests/niff/niff_bytes.h"
#include "tests/niff/niff_file_builder.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/test_env.h"

using namespace niff_test;
using platform::ui::Question;

namespace {

constexpr const char* kPath = "song.nif";

// The import flag as the shell would keep it, and its state whenever a message box was up.
bool g_importFlag = true;
// The hook is a plain function without a context argument, so the flag has to be a global;
// RecordingAgent reads it from there.
void ImportFlagHook(bool on) { g_importFlag = on; }

// Answers every message box with OK and records it with the import flag at that moment.
class RecordingAgent : public platform::ui::UiAgent {
 public:
  // Installs itself for its own lifetime. SetUiAgent hands back the agent it replaces and the
  // destructor restores that one, so agents must be destroyed in reverse order of their
  // construction.
  RecordingAgent() : m_previous(platform::ui::SetUiAgent(this)) {}
  ~RecordingAgent() override { platform::ui::SetUiAgent(m_previous); }
  platform::ui::Answer Ask(const Question& q) override {
    asked.push_back(q);
    flagWhileAsked.push_back(g_importFlag);
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
  std::vector<Question> asked;
  std::vector<bool> flagWhileAsked;

 private:
  platform::ui::UiAgent* m_previous;
};

// The outcome of one load. The questions are copied because the agent that recorded them ends with
// LoadBytes.
struct Loaded {
  BOOL ok;
  int code;
  std::vector<Question> asked;
};

// The caller owns the reader and goes on querying it after this returns. The CMemFile is gone by
// then, so a loaded reader must not depend on the file object.
Loaded LoadBytes(CNiffReader& reader, const Bytes& bytes) {
  RecordingAgent agent;
  CMemFile file(bytes);
  const BOOL ok = reader.Load(file, kPath);
  return {ok, reader.GetLastCode(), agent.asked};
}

// The texts as the user sees them for kPath.
std::string Message(int code, const std::string& version = "") {
  // The doubled quotes and the spaces before the punctuation belong to the expected text, which
  // the tests compare character by character. Only code -6 uses the version.
  const std::string p = kPath;
  switch (code) {
    case -1:
      return "File \"\"" + p + "\"\" has size mismatch !";
    case -2:
      return "\"\"" + p + "\"\" is not a valid NIFF file !";
    case -3:
      return "Could not allocate memory for file \"\"" + p + "\"\"  !";
    case -4:
      return "Invalid NIFF Setup Section in file \"\"" + p + "\"\" !";
    case -5:
      return "Errors in NIFF Data Section in file\"\"" + p + "\"\" !";
    case -6:
      return "File \"\"" + p + "\"\" :\nNIFF version " + version + " is not supported .";
    case -7:
      return "File \"\"" + p + "\"\" has not enough graphical data .";
  }
  return "";
}
UINT Icon(int code) {
  // Codes -1, -2, -4 and -5 carry no icon bits, hence the 0 at the end.
  if (code == -3) return MB_ICONERROR;
  if (code == -6 || code == -7) return MB_ICONINFORMATION;
  return 0;
}

// ---- hand-made files ----

Bytes RawClt(int partSize = 10) {
  // Writes an entry of id and size, 8 bytes, for each chunk kind in the table. Only the size of a
  // part can be changed: 10 means 16-bit string offsets (2 + 2 + 2 + 4 bytes), 14 means 32-bit
  // ones (2 + 4 + 4 + 4) and selects the wide layout.
  Bytes data;
  for (const NiffChunkLength& e : g_aNiffChunkLengths) {
    const LONG size = e.nId == NiffId("part") ? partSize : e.nSize;
    data = Cat({data, BE32(e.nId), BE32(static_cast<std::uint32_t>(size))});
  }
  return Chunk("clt ", data);
}
Bytes RawNnfo(const std::string& version = "6b", int units = 1, int absolute = 300) {
  // The version field has eight bytes, filled up with zeros, so a text of eight characters leaves
  // no zero at its end. The whole chunk comes to 8 + 2 + 2 + 2 = 14 bytes.
  Bytes v = Text(version);
  v.resize(8, 0);
  return Chunk("nnfo", Cat({v, {2, static_cast<std::uint8_t>(units)}, BE16(absolute), BE16(-1)}));
}
// "Piano" at 0, "Pno." at 6, "Times" at 11.
Bytes RawStrings() { return Chunk("stbl", Text(std::string("Piano\0Pno.\0Times\0", 17))); }
Bytes RawPart() { return Chunk("part", Cat({BE16(0), BE16(0), BE16(6), {1, 0, 0, 0xfd}})); }
Bytes RawFont() { return Chunk("fntd", Cat({BE16(11), BE16(240), BE16(0), BE16(-1), {1}})); }
Bytes Placement(int x, int y) { return Tag(1, Cat({BE16(x), BE16(y)})); }
// Writes position, width (tag 48) and height (tag 17) first, so a test can append further tags
// behind valid geometry.
Bytes RawStaffHeader(int x, int y, int w, int h, const Bytes& more = {}) {
  return Chunk("sthd", Cat({Placement(x, y), Tag(48, BE16(w)), Tag(17, BE16(h)), more}));
}
Bytes RawStaff(const Bytes& header) { return List("staf", {header, Chunk("text", BE16(-1))}); }
Bytes RawSystem(const std::vector<Bytes>& staves) {
  std::vector<Bytes> children = {Chunk("syhd", {})};
  children.insert(children.end(), staves.begin(), staves.end());
  return List("syst", children);
}
Bytes RawPageHeader(int w, int h) { return Chunk("pghd", Cat({Tag(48, BE16(w)), Tag(17, BE16(h))})); }
Bytes RawPage(const Bytes& header, const std::vector<Bytes>& systems) {
  std::vector<Bytes> children = {header};
  children.insert(children.end(), systems.begin(), systems.end());
  return List("page", children);
}
Bytes DefaultData() {
  return List("data",
              {RawPage(RawPageHeader(2550, 3300), {RawSystem({RawStaff(RawStaffHeader(100, 200, 2000, 101))})})});
}

// A valid file in pieces. A test replaces one piece and calls Build, which computes the sizes of
// the enclosing lists anew, so the replaced piece is the only thing wrong. The order of the setup
// chunks matters to BadFiles, which patches the built file at fixed offsets.
struct RawFile {
  std::string form = "NIFF";
  Bytes clt = RawClt(), nnfo = RawNnfo(), parts = List("prts", {RawPart()}), strings = RawStrings();
  Bytes fonts = List("fnts", {RawFont()}), info = List("INFO", {Chunk("ISFT", Text(std::string("x\0", 2)))});
  Bytes data = DefaultData();
  Bytes Build() const { return Form(form, {List("setp", {clt, nnfo, parts, strings, fonts, info}), data}); }
};

// ---------------------------------------------------------------------------------------------------------------

class NiffReader : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNiffImportFlagHook(&ImportFlagHook);
    g_importFlag = true;
  }
  void TearDown() override {
    SetNiffImportFlagHook(nullptr);
    // Disarms a failure that a test armed, also when an ASSERT ended that test early; otherwise it
    // could strike in the next test.
    niff::FailNthAllocation(0);
  }
};

TEST_F(NiffReader, EveryCodeHasItsTextAndIcon) {
  for (int code = -7; code <= -1; ++code) {
    SCOPED_TRACE(code);
    RecordingAgent agent;
    // A known code shows its box and returns 0. No version is passed, so the text for -6 has
    // nothing between the two spaces around it.
    EXPECT_EQ(CNiffReader::ReportError(code, kPath), 0);
    ASSERT_EQ(agent.asked.size(), 1u);
    EXPECT_EQ(agent.asked[0].text, Message(code));
    EXPECT_EQ(agent.asked[0].type & MB_ICONMASK, Icon(code));
    // The import flag is down while the box is up, and up again afterwards.
    EXPECT_FALSE(agent.flagWhileAsked[0]);
    EXPECT_TRUE(g_importFlag);
  }
  RecordingAgent agent;
  // Zero, positive codes and codes below -7 are not treated as errors: the result is 1 and no box
  // appears.
  EXPECT_EQ(CNiffReader::ReportError(0, kPath), 1);
  EXPECT_EQ(CNiffReader::ReportError(5, kPath), 1);
  EXPECT_EQ(CNiffReader::ReportError(-8, kPath), 1);
  EXPECT_TRUE(agent.asked.empty());
}

struct BadFile {
  const char* name;
  Bytes bytes;
  int code;
  std::string version;  // %2 of the version message
};

// Each case breaks one thing in an otherwise valid file, so the code tells which check refused it:
// -1 and -2 for the form, -4 for the setup list, -6 for the version, -5 for the data list and -7
// for unusable measures.
std::vector<BadFile> BadFiles() {
  std::vector<BadFile> cases;
  auto add = [&](const char* name, const Bytes& b, int code, std::string version = "") {
    cases.push_back({name, b, code, std::move(version)});
  };
  const Bytes good = RawFile{}.Build();
  // Overwrites bytes of the good file in place, so its length stays and no size is adjusted. The
  // layout is RIFX at 0, form size at 4, form type at 8, LIST at 12, its size at 16, setp at 20,
  // the clt chunk at 24 and its size at 28.
  auto patched = [&](std::size_t at, const Bytes& with) {
    Bytes b = good;
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  RawFile f;

  // The size of 4 is right for this content; the file is refused because nothing follows the
  // twelve header bytes.
  add("twelve bytes", Cat({Text("RIFX"), BE32(4), Text("NIFF")}), -2);
  add("not RIFX", patched(0, Text("RIFF")), -2);
  add("another form type", patched(8, Text("NIFX")), -2);
  add("one byte short of the announced size", Bytes(good.begin(), good.end() - 1), -1);
  // Adding the 8 header bytes to 0xffffffff in 32 bits gives 7, which would look smaller than the
  // file.
  add("form size that wraps in 32 bits", patched(4, BE32(0xffffffff)), -1);
  // Two bytes follow the form type, which gets past the twelve-byte case but is too few for a list
  // header.
  add("no room for the setup list", Cat({Text("RIFX"), BE32(6), Text("NIFF"), {0, 0}}), -4);
  f = RawFile{};
  f.form = "NIFF";
  add("first chunk is not LIST setp", Form("NIFF", {List("setq", {f.clt, f.nnfo, f.parts, f.strings}), f.data}), -4);
  // The setup list's size runs past the file.
  add("setup list larger than the file", patched(16, BE32(0x7ffffff0)), -4);
  {
    // A child whose size runs past the setup list (the list's own size is right).
    Bytes b = good;
    // This is the top byte of the big-endian size, which becomes at least 0x7f000000.
    b[24 + 4] = 0x7f;  // "clt " size
    add("setup child larger than its list", b, -4);
  }
  f = RawFile{};
  // The nnfo bytes are still in the file, but as the contents of another chunk, so a plain scan
  // for the id would wrongly find them.
  f.nnfo = Chunk("cnfo", RawNnfo());
  add("no nnfo", f.Build(), -4);
  f = RawFile{};
  f.clt = Chunk("clt_", {});
  add("no chunk length table", f.Build(), -4);
  f = RawFile{};
  // An entry takes 8 bytes, so 3 bytes hold none.
  f.clt = Chunk("clt ", {1, 2, 3});
  add("chunk length table without an entry", f.Build(), -4);
  f = RawFile{};
  f.parts = List("prts", {Chunk("prtx", Bytes(10))});
  add("no part chunk", f.Build(), -4);
  f = RawFile{};
  // These are 2 + 8 = 10 bytes, where the fields take 14.
  f.nnfo = Chunk("nnfo", Cat({Text("6b"), Bytes(8)}));
  add("file information shorter than its fields", f.Build(), -4);
  f = RawFile{};
  f.parts = List("prts", {Chunk("part", Bytes(6))});
  add("part shorter than its fields", f.Build(), -4);
  f = RawFile{};
  // The table announces 14 bytes for a part while the chunk still has the narrow 10.
  f.clt = RawClt(14);
  add("part too short for the wide layout", f.Build(), -4);
  f = RawFile{};
  f.fonts = List("fnts", {Chunk("fntd", Bytes(4))});
  add("font shorter than its fields", f.Build(), -4);
  f = RawFile{};
  // The list is sized from the bytes really there, so only the part's own size of 200 runs past
  // it.
  f.parts = List("prts", {ChunkWithSize("part", 200, Bytes(10))});
  add("part larger than its list", f.Build(), -4);

  // Apart from upper or lower case the version has to match as a whole: a trailing space is enough
  // to refuse it, and the message repeats the text from the file.
  for (const char* v : {"6b ", "6.0", "1.0", "6c"}) {
    f = RawFile{};
    f.nnfo = RawNnfo(v);
    add("version", f.Build(), -6, v);
  }
  f = RawFile{};
  f.nnfo = RawNnfo("ABCDEFGH");
  add("eight-character version shows seven", f.Build(), -6, "ABCDEFG");

  // Unit kinds 1 to 3 have a default for an absolute value of 0; kind 0 has none and needs a
  // value. A kind outside 0 to 3 or a negative value is refused as well. The kind -1 is stored as
  // the byte 0xff.
  const std::pair<int, int> badUnits[] = {{0, 0}, {4, 300}, {-1, 300}, {1, -5}};
  for (auto [units, absolute] : badUnits) {
    f = RawFile{};
    f.nnfo = RawNnfo("6b", units, absolute);
    add("units", f.Build(), -7);
  }

  f = RawFile{};
  f.data = List("datb", {});
  add("no LIST data", f.Build(), -5);
  f = RawFile{};
  f.data = {};
  add("nothing after the setup list", f.Build(), -5);
  f = RawFile{};
  f.data = List("data", {RawPage(Chunk("syhd", {}), {RawSystem({RawStaff(RawStaffHeader(1, 2, 300, 40))})})});
  add("page that does not begin with pghd", f.Build(), -5);
  f = RawFile{};
  // The structure is right and only a measure is missing, so the code is -7 and not -5.
  f.data = List("data", {RawPage(Chunk("pghd", Tag(48, BE16(2550))), {})});
  add("page header without height", f.Build(), -7);
  f = RawFile{};
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({List("staf", {Chunk("text", BE16(0))})})})});
  add("staff that does not begin with sthd", f.Build(), -5);
  f = RawFile{};
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({List("staf", {})})})});
  add("staff without any chunk", f.Build(), -5);
  f = RawFile{};
  // The staff list has its true size; only the note claims 99 bytes where 6 follow.
  f.data = List(
      "data",
      {RawPage(RawPageHeader(2550, 3300),
               {RawSystem({List("staf", {RawStaffHeader(1, 2, 300, 40), ChunkWithSize("note", 99, Bytes(6))})})})});
  add("staff chunk larger than its list", f.Build(), -5);
  f = RawFile{};
  // A width or height that is present but too small is refused outright, whereas a missing one
  // leads to the estimate.
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({RawStaff(RawStaffHeader(1, 2, 1, 40))})})});
  add("staff of width 1", f.Build(), -7);
  f = RawFile{};
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({RawStaff(RawStaffHeader(1, 2, 300, 0))})})});
  add("staff of height 0", f.Build(), -7);
  return cases;
}

TEST_F(NiffReader, MalformedFilesGiveTheirCodeTextAndIcon) {
  for (const BadFile& c : BadFiles()) {
    SCOPED_TRACE(c.name);
    // A new reader for each file keeps the state of one failure out of the next case.
    CNiffReader reader;
    const Loaded l = LoadBytes(reader, c.bytes);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.code, c.code);
    ASSERT_EQ(l.asked.size(), 1u);
    EXPECT_EQ(l.asked[0].text, Message(c.code, c.version));
    EXPECT_EQ(l.asked[0].type & MB_ICONMASK, Icon(c.code));
  }
}

TEST_F(NiffReader, AcceptedHeadersVersionsAndUnits) {
  // An absolute value of 0 is replaced by the default of its kind: 300 for kind 1, 118 for kind 2
  // and 1 for kind 3. Other values stay. The version index is 0 for 6a and 1 for 6b, in upper or
  // lower case.
  struct Case {
    const char* version;
    int units, absolute;
    int versionIndex, absoluteAfter;
  } cases[] = {
      {"6b", 1, 0, 1, 300}, {"6B", 1, 600, 1, 600}, {"6a", 2, 0, 0, 118}, {"6A", 3, 0, 0, 1}, {"6b", 0, 300, 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    RawFile f;
    f.nnfo = RawNnfo(c.version, c.units, c.absolute);
    CNiffReader reader;
    const Loaded l = LoadBytes(reader, f.Build());
    EXPECT_TRUE(l.ok);
    EXPECT_TRUE(l.asked.empty());
    EXPECT_EQ(reader.GetVersionIndex(), c.versionIndex);
    EXPECT_EQ(reader.GetStandardUnits(), c.units);
    EXPECT_EQ(reader.GetAbsoluteUnits(), c.absoluteAfter);
  }
  // Bytes after the announced form are ignored.
  Bytes longer = RawFile{}.Build();
  longer.insert(longer.end(), {1, 2, 3});
  CNiffReader reader;
  EXPECT_TRUE(LoadBytes(reader, longer).ok);
}

TEST_F(NiffReader, OwnFilesAreReadWhateverTheirVersion) {
  FileDesc desc = SimpleFile(1, 1);
  desc.formType = kNiffFormOwn;
  // The same version in a plain NIFF form gives code -6. In the own form it is accepted and gets
  // index 1, like 6b.
  desc.version = "1.0";
  CNiffReader reader;
  const Loaded l = LoadBytes(reader, BuildNiffFile(desc));
  EXPECT_TRUE(l.ok) << (l.asked.empty() ? "" : l.asked[0].text);
  EXPECT_TRUE(reader.IsOwnDialect());
  EXPECT_EQ(reader.GetVersionIndex(), 1);
  EXPECT_EQ(reader.GetPageCount(), 1);
}

TEST_F(NiffReader, HeaderGeometryCountsAndSetup) {
  const FileDesc desc = SimpleFile(2, 3);
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, BuildNiffFile(desc)).ok);
  // An index past the last page, system or staff gives -1 instead of a count, so callers can tell
  // it from an empty element.
  EXPECT_EQ(reader.GetPageCount(), 1);
  EXPECT_EQ(reader.GetSystemCount(0), 2);
  EXPECT_EQ(reader.GetSystemCount(1), -1);
  EXPECT_EQ(reader.GetStaffCount(0, 1), 3);
  EXPECT_EQ(reader.GetStaffCount(0, 2), -1);
  EXPECT_EQ(reader.GetStaffLineCount(0, 1, 2), 5);  // no tag 29: five lines
  EXPECT_EQ(reader.GetStaffLineCount(0, 1, 3), -1);
  EXPECT_FALSE(reader.IsWideLayout());

  const int it = reader.OpenIterator();
  ASSERT_EQ(reader.SelectPage(it, 0), 0);
  EXPECT_EQ(reader.GetPageSize(it), (NiffSize{2550, 3300}));
  ASSERT_EQ(reader.SelectSystem(it, 1), 1);
  // Staff t of system 1 stands at (150 + 10t, 1100 + 200t), 2200 - 10t wide and 101 high.
  EXPECT_EQ(reader.GetSystemRect(it), (NiffRect{150, 1100, 2349, 1100 + 400 + 100}));
  // Measured rectangles include their right and bottom edge. Each staff starts 10 further right
  // and is 10 narrower than the one above, so the right edges all fall on 150 + 2200 - 1 = 2349.
  for (int t = 0; t < 3; ++t) {
    ASSERT_EQ(reader.SelectStaff(it, t), t);
    EXPECT_EQ(reader.GetStaffRect(it), (NiffRect{150 + 10 * t, 1100 + 200 * t, 150 + 2200 - 1, 1100 + 200 * t + 100}));
    EXPECT_EQ(reader.GetStaffId(it), t);
    EXPECT_EQ(reader.GetStaffPartId(it), 0);
  }
  EXPECT_EQ(reader.GetPartCount(), 1);
  EXPECT_EQ(reader.GetPartName(0), "Piano");
  EXPECT_EQ(reader.GetPartAbbreviation(0), "Pno.");
  EXPECT_EQ(reader.GetPartLastByte(0), -3);
  EXPECT_EQ(reader.GetFontCount(), 1);
  EXPECT_EQ(reader.GetFontName(0), "Times New Roman");
  EXPECT_EQ(reader.GetFontSize(0), 240);
  EXPECT_EQ(reader.GetFontStyle(0), 2);
  // An offset outside the table gives an empty string, both below 0 and past the end.
  EXPECT_EQ(reader.GetString(-1), "");
  EXPECT_EQ(reader.GetString(100000), "");
  EXPECT_EQ(reader.GetString(2), "ano");  // offsets are byte offsets, not string numbers
}

TEST_F(NiffReader, WideLayoutStaffLinesAndAnUnterminatedString) {
  RawFile f;
  f.clt = RawClt(14);
  // Read with 16-bit offsets, these bytes would give 0 and 6, that is Piano and Pno. in the usual
  // order. The expected names are the other way round, so a wrong layout shows.
  f.parts = List("prts", {Chunk("part", Cat({BE16(0), BE32(6), BE32(0), {1, 0, 0, 0xfe}}))});
  // In the narrow layout the name offset would read as 0 and the size as 11.
  f.fonts = List("fnts", {Chunk("fntd", Cat({BE32(11), BE16(200), BE16(0), BE16(-1), {4}}))});
  f.strings = Chunk("stbl", Text(std::string("Piano\0Pno.\0Times", 16)));  // the last string lacks its zero
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300),
                                 {RawSystem({RawStaff(RawStaffHeader(100, 200, 2000, 101, Tag(29, {6})))})})});
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, f.Build()).ok);
  EXPECT_TRUE(reader.IsWideLayout());
  EXPECT_EQ(reader.GetPartName(0), "Pno.");
  EXPECT_EQ(reader.GetPartAbbreviation(0), "Piano");
  // The byte is signed: 0xfe reads as -2.
  EXPECT_EQ(reader.GetPartLastByte(0), -2);
  EXPECT_EQ(reader.GetFontName(0), "Times");
  EXPECT_EQ(reader.GetFontSize(0), 200);
  EXPECT_EQ(reader.GetFontStyle(0), 4);
  EXPECT_EQ(reader.GetStaffLineCount(0, 0, 0), 6);
}

TEST_F(NiffReader, MissingStaffGeometryIsEstimatedForEveryStaff) {
  FileDesc desc;
  PageDesc page;
  auto staff = [](std::vector<SliceDesc> slices) {
    StaffDesc s;
    s.slices = std::move(slices);
    return s;
  };
  SliceDesc ms{1, 0, 0};
  // Makes a measure start with its own position and height. Slices with different ending numbers
  // are alternatives: in the second system, endings 1 and 2 of 800 count once.
  auto at = [&](int x, int y, int ending = -1) {
    SliceDesc s = ms;
    s.x = x;
    s.y = y;
    s.ending = ending;
    return s;
  };
  SystemDesc s0{{staff({at(100, 80), at(600, 80), at(700, 81)}), staff({at(100, 90), at(1200, 91)})}};
  s0.staves[0].height = false;  // one staff without height: all are estimated
  // The width is the sum of the x values of the kind 1 slices, 100 + 800 + 300 = 1200 for the
  // first staff here, and the height is the rounded mean of their y values. The kind 2 slice with
  // y 999 enters neither.
  SystemDesc s1{{staff({at(100, 80), at(800, 80, 1), at(800, 80, 2), at(300, 80)}),
                 staff({at(100, 100), SliceDesc{2, 50, 999}, at(1000, 100)})}};
  s1.staves[1].stems = 2;
  page.systems = {s0, s1};
  desc.pages = {page};
  CNiffReader reader;
  const Loaded l = LoadBytes(reader, BuildNiffFile(desc));
  ASSERT_TRUE(l.ok) << (l.asked.empty() ? "" : l.asked[0].text);
  // Widths 1400, 1300, 1200 (two endings of 800 count once) and 1100; heights 80, 91 (90.5 rounded up), 80, 100.
  // margin = (2550 - 1400) / 2 = 575; gap = (3300 - 1150 - 351) / (2 + 4 - 2) = 449.75, rounded to 450.
  const NiffRect want[2][2] = {{{575, 575, 1975, 655}, {675, 1105, 1975, 1196}},
                               {{775, 2096, 1975, 2176}, {875, 2626, 1975, 2726}}};
  // Staves are aligned on the right at 575 + 1400 = 1975, so the one of width 1300 starts at 675.
  // One gap separates staves and two separate systems: 655 + 450 = 1105, then 1196 + 900 = 2096.
  // Estimated edges are start plus extent, without the - 1 of measured ones.
  const int it = reader.OpenIterator();
  for (int s = 0; s < 2; ++s)
    for (int t = 0; t < 2; ++t) {
      reader.SelectSystem(it, s);
      reader.SelectStaff(it, t);
      EXPECT_EQ(reader.GetStaffRect(it), want[s][t]) << s << "/" << t;
    }
  // The system's rectangle encloses its staves: the left edge of the wider one and the bottom of
  // the lower one.
  reader.SelectSystem(it, 1);
  EXPECT_EQ(reader.GetSystemRect(it), (NiffRect{775, 2096, 1975, 2726}));
  EXPECT_EQ(reader.GetPageSize(it), (NiffSize{2550, 3300}));
}

TEST_F(NiffReader, EstimateRefusals) {
  // Each case makes one step of the estimate impossible. A single system of one staff has 1 + 1 -
  // 2 = 0 gaps to share the free height, and slices of 10 and 3000 add up to 3010 on a page of
  // 2550. Missing placements or heights give -7, the others -5.
  struct Case {
    const char* name;
    std::vector<SliceDesc> slices;
    int stems;
    bool stemTags;
    int systems, pageWidth;
    int code;
  } cases[] = {
      {"no measure start", {{2, 10, 10}}, 0, true, 2, 2550, -5},
      {"slice without placement", {{1, 10, 10, -1, false}}, 0, true, 2, 2550, -7},
      {"stem without height and placement", {{1, 10, 10}, {1, 500, 10}}, 1, false, 2, 2550, -7},
      {"one system of one staff", {{1, 10, 10}, {1, 500, 10}}, 0, true, 1, 2550, -5},
      {"staff wider than the page", {{1, 10, 10}, {1, 3000, 10}}, 0, true, 2, 2550, -5},
      {"no height", {{1, 10, 0}, {1, 500, 0}}, 0, true, 2, 2550, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDesc desc;
    PageDesc page;
    page.w = c.pageWidth;
    for (int s = 0; s < c.systems; ++s) {
      StaffDesc st;
      // The missing height is what sends the file to the estimate at all.
      st.height = false;
      st.slices = c.slices;
      st.stems = c.stems;
      st.stemTags = c.stemTags;
      page.systems.push_back(SystemDesc{{st}});
    }
    desc.pages = {page};
    CNiffReader reader;
    const Loaded l = LoadBytes(reader, BuildNiffFile(desc));
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.code, c.code);
    ASSERT_EQ(l.asked.size(), 1u);
    EXPECT_EQ(l.asked[0].text, Message(c.code));
  }
}

TEST_F(NiffReader, PageSizesAreCorrectedWhenSystemsReachPastThem) {
  struct Case {
    int w, h, staffY, staffH;
    NiffSize want;
  } cases[] = {
      {2550, 3300, 3200, 99, {2550, 3300}},   // bottom 3298 lies inside
      {2550, 3300, 3200, 100, {3300, 2550}},  // bottom 3299 is on the edge: landscape declared as portrait
      {3000, 3000, 3060, 41, {3000, 3181}},   // square: 3100 + 2 x 40 + 1
  };
  // The bottom edge is inclusive: 3200 + 99 - 1 = 3298. When it reaches the last row, width and
  // height are exchanged. A square page gains nothing from that, so its height grows instead, from
  // a bottom of 3060 + 41 - 1 = 3100 and a staff extent of 40.
  for (const Case& c : cases) {
    FileDesc desc;
    PageDesc page;
    page.w = c.w;
    page.h = c.h;
    StaffDesc st;
    st.y = c.staffY;
    st.h = c.staffH;
    page.systems = {SystemDesc{{st}}};
    desc.pages = {page};
    CNiffReader reader;
    ASSERT_TRUE(LoadBytes(reader, BuildNiffFile(desc)).ok);
    const int it = reader.OpenIterator();
    reader.SelectPage(it, 0);
    EXPECT_EQ(reader.GetPageSize(it), c.want) << c.staffY << "+" << c.staffH;
  }
}

TEST_F(NiffReader, OlderScannerStavesReachTheSystemsRightEdge) {
  FileDesc desc = SimpleFile(1, 3);
  desc.info = {{"ISFT", "VELMORA's TRELLOX 1.2"}};
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, BuildNiffFile(desc)).ok);
  EXPECT_TRUE(reader.IsOlderScanner());
  const int it = reader.OpenIterator();
  for (int t = 0; t < 3; ++t) {
    reader.SelectStaff(it, t);
    EXPECT_EQ(reader.GetStaffRect(it).right, 2349);  // the widest staff's right edge
  }
  // The software text stops one letter short of the recognised name, so the reader does not take
  // the file for one from the older scanner.
  desc.info = {{"ISFT", "VELMORA's TRELLO"}};
  CNiffReader other;
  ASSERT_TRUE(LoadBytes(other, BuildNiffFile(desc)).ok);
  EXPECT_FALSE(other.IsOlderScanner());
}

TEST_F(NiffReader, IteratorsSelectAndWalk) {
  FileDesc desc = SimpleFile(2, 2);
  // The copy is made before the slices are set, so only page 0 has the two slices walked below.
  desc.pages.push_back(desc.pages[0]);
  desc.pages[0].systems[0].staves[0].slices = {{1, 0, 5}, {2, 40, 6}};
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, BuildNiffFile(desc)).ok);

  // Selectors of 0 and up are indices; -1 takes the last element, -2 the next, -3 the previous,
  // and -4 clears the selection.
  const int it = reader.OpenIterator();
  EXPECT_EQ(reader.SelectPage(it, -2), 0);  // next of none: the first
  EXPECT_EQ(reader.SelectPage(it, -2), 1);
  EXPECT_EQ(reader.SelectPage(it, -2), -1);  // past the last
  // Neither the step past the end nor this bad index moves the selection: the next call steps back
  // from page 1 to page 0.
  EXPECT_EQ(reader.SelectPage(it, 2), -4);
  EXPECT_EQ(reader.SelectPage(it, -3), 0);
  EXPECT_EQ(reader.SelectPage(it, -3), -1);
  EXPECT_EQ(reader.SelectPage(it, -4), -1);
  EXPECT_EQ(reader.SelectPage(it, -3), 1);  // previous of none: the last
  EXPECT_EQ(reader.SelectPage(it, -1), 1);
  EXPECT_EQ(reader.SelectPage(it, -4), -1);
  // A system or staff without a page selected starts at page 0.
  EXPECT_EQ(reader.SelectStaff(it, -1), 1);
  EXPECT_EQ(reader.GetStaffIndex(it), 1);
  EXPECT_EQ(reader.SelectSystem(it, 0), 0);  // the current one: nothing changes
  EXPECT_EQ(reader.GetStaffIndex(it), 1);
  EXPECT_EQ(reader.SelectSystem(it, 1), 1);  // another one: the staff is cleared
  EXPECT_EQ(reader.GetStaffIndex(it), -1);

  // Walking the chunks of a staff.
  EXPECT_EQ(reader.SelectSystem(it, 0), 0);
  EXPECT_EQ(reader.SelectStaff(it, 0), 0);
  // The header chunk is itself the first object of a staff. The text chunk with the staff name and
  // the two slices follow.
  NIFF_CHUNK first = reader.NextObject(it, -2);
  ASSERT_TRUE(first);
  EXPECT_EQ(CNiffReader::ChunkId(first), NiffId("sthd"));
  ASSERT_TRUE(reader.GetSystemHeader(it));
  EXPECT_EQ(CNiffReader::ChunkId(reader.GetSystemHeader(it)), NiffId("syhd"));
  NIFF_CHUNK second = reader.NextObject(it, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(CNiffReader::ChunkId(second), NiffId("text"));
  EXPECT_TRUE(reader.FindTag(second, kNiffTagStaffName));
  EXPECT_EQ(CNiffReader::ChunkId(reader.NextObject(it, 1)), NiffId("tmsl"));
  NiffPoint p;
  EXPECT_EQ(reader.GetObjectPlacement(it, p), 1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 5);
  // The clone takes over the position, current object included, and then moves independently of
  // the original.
  const int clone = reader.CloneIterator(it);
  ASSERT_GE(clone, 0);
  EXPECT_EQ(reader.GetObject(clone), reader.GetObject(it));
  EXPECT_EQ(CNiffReader::ChunkId(reader.NextObject(it, 1)), NiffId("tmsl"));
  EXPECT_TRUE(reader.FindObjectTag(it, kNiffTagAbsolutePlacement));
  EXPECT_EQ(reader.NextObject(it, 1), nullptr);  // end of the staff
  // Running off the end clears the current object, so the placement query below finds nothing.
  EXPECT_EQ(reader.GetObject(it), nullptr);
  EXPECT_EQ(reader.GetObjectPlacement(it, p), 0);
  EXPECT_EQ(reader.NextObject(it, -4), nullptr);
  // The clone kept its own position.
  EXPECT_EQ(reader.GetObjectPlacement(clone, p), 1);
  EXPECT_EQ(p.y, 5);

  // A fresh iterator's NextObject starts at page, system and staff 0.
  const int fresh = reader.OpenIterator();
  EXPECT_EQ(reader.NextObject(fresh, 1), first);

  // Slots: eight at most; closed or bad slot numbers answer -2.
  std::vector<int> more;
  while (true) {
    const int i = reader.OpenIterator();
    if (i < 0) {
      EXPECT_EQ(i, -3);
      break;
    }
    more.push_back(i);
  }
  // Three of the eight slots are already taken by it, clone and fresh.
  EXPECT_EQ(more.size(), 5u);
  EXPECT_EQ(reader.CloneIterator(it), -3);
  // Closing frees a slot, so the -2 for the bad numbers below cannot be confused with a full
  // table, which gives -3.
  EXPECT_EQ(reader.CloseIterator(fresh), 0);
  EXPECT_EQ(reader.CloseIterator(fresh), -2);
  EXPECT_FALSE(reader.IsIteratorOpen(fresh));
  // The value -3 is also what OpenIterator returns when no slot is free, so a failure passed on
  // unchecked is answered like other bad slots. 8 is the first number past the last slot.
  for (int bad : {-3, -2, 8, 100}) {
    EXPECT_EQ(reader.SelectPage(bad, 0), -2);
    EXPECT_EQ(reader.GetStaffIndex(bad), -2);
    EXPECT_EQ(reader.NextObject(bad, 1), nullptr);
    EXPECT_EQ(reader.CloneIterator(bad), -2);
    EXPECT_EQ(reader.GetStaffRect(bad), NiffRect{});
  }
}

TEST_F(NiffReader, TagsCrossingTheirChunkAreNotFound) {
  RawFile f;
  // The width tag claims 40 bytes where 2 are left; the height tag after it is never reached.
  const Bytes header = Chunk("sthd", Cat({Placement(100, 200), {48, 40, 0, 9}, Tag(17, BE16(101))}));
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({RawStaff(header)})})});
  CNiffReader reader;
  // A broken tag is no error of its own here; the code comes from the estimate that follows.
  const Loaded l = LoadBytes(reader, f.Build());
  // Without width and height the staff is estimated, and it has no measure start.
  EXPECT_EQ(l.code, -5);
}

TEST_F(NiffReader, ATagShorterThanItsKindIsRefusedAtTheEndOfTheFile) {
  RawFile f;
  // The staff header, the last chunk of the file, ends with a reference-point override of 1 byte where its kind
  // has 4: reading the kind's size from it would run past the file.
  const Bytes header =
      Chunk("sthd",
            Cat({Placement(100, 200), Tag(48, BE16(2000)), Tag(17, BE16(101)), Bytes{kNiffTagRefPointOverride, 1, 9}}));
  f.data = List("data", {RawPage(RawPageHeader(2550, 3300), {RawSystem({List("staf", {header})})})});
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, f.Build()).ok);
  const int it = reader.OpenIterator();
  NIFF_CHUNK first = reader.NextObject(it, -2);
  ASSERT_TRUE(first);
  ASSERT_EQ(CNiffReader::ChunkId(first), NiffId("sthd"));
  // Without a third argument a tag must have at least its catalogue size, here 4, to be found.
  // This one has 1 byte, so only the call that asks for 1 gets it.
  EXPECT_EQ(reader.FindObjectTag(it, kNiffTagRefPointOverride), nullptr);
  EXPECT_EQ(reader.FindTag(first, kNiffTagRefPointOverride), nullptr);
  // A caller that asks for less gets it; tags of their full size are found as before.
  NIFF_TAG shortTag = reader.FindObjectTag(it, kNiffTagRefPointOverride, 1);
  ASSERT_TRUE(shortTag);
  EXPECT_EQ(CNiffReader::TagSize(shortTag), 1);
  EXPECT_TRUE(reader.FindObjectTag(it, kNiffTagWidth));
  EXPECT_TRUE(reader.FindObjectTag(it, kNiffTagAbsolutePlacement));
  EXPECT_EQ(CNiffReader::CatalogueSize(kNiffTagRefPointOverride), 4);
  EXPECT_EQ(CNiffReader::CatalogueSize(200), 0);  // not a kind of the catalogue
}

TEST_F(NiffReader, APageWithoutRoomForAStaffHasNotEnoughGraphicalData) {
  // Both tags are present, so this is not the case of a missing height. Width 0, height 1 and
  // negative values, stored as 16-bit two's complement, all end in the same code.
  struct Case {
    int width, height;
  } cases[] = {{0, 3300}, {2550, 1}, {-2550, 3300}, {2550, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    RawFile f;
    f.data =
        List("data",
             {RawPage(RawPageHeader(c.width, c.height), {RawSystem({RawStaff(RawStaffHeader(100, 200, 2000, 101))})})});
    CNiffReader reader;
    const Loaded l = LoadBytes(reader, f.Build());
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.code, -7);
  }
}

TEST_F(NiffReader, FileInformation) {
  FileDesc desc = SimpleFile(2, 2);
  desc.pages.push_back(desc.pages[0]);
  // Kind 2 with the value 0 takes the default of 118, and the text shows it times 100: 11800 PPM.
  desc.units = 2;
  desc.absolute = 0;
  desc.program = 2;
  desc.midi = 96;
  desc.info = {{"ICOP", "rights"}, {"ISFT", "Orvantine 2.0"}, {"IART", "Anon"}};
  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, BuildNiffFile(desc)).ok);
  NiffFileInfo info;
  reader.GetFileInfo(info);
  EXPECT_EQ(info.strVersion, "6b");
  EXPECT_EQ(info.strProgramType, "scanning program");
  EXPECT_EQ(info.strResolution, "11800 PPM");
  EXPECT_EQ(info.strMidi, "96 per quarter");
  // The entries keep the order of the file, with a readable label in place of the four-letter id.
  ASSERT_EQ(info.nInfoCount, 3);
  EXPECT_EQ(info.aInfoLabel[0], "Copyright");
  EXPECT_EQ(info.aInfoText[0], "rights");
  EXPECT_EQ(info.aInfoLabel[1], "Software");
  EXPECT_EQ(info.aInfoLabel[2], "Artist");
  EXPECT_EQ(info.aInfoText[2], "Anon");
  // The counts are totals over the file: 2 pages with 2 systems of 2 staves each give 4 systems
  // and 8 staves.
  EXPECT_EQ(info.strPages, "2");
  EXPECT_EQ(info.strSystems, "4");
  EXPECT_EQ(info.strStaves, "8");

  // Kind 0 has no resolution to show, even though the value 300 lets the file load. For MIDI, -1
  // means no data, while 0 and -5 read as unknown.
  struct Case {
    int program, units, absolute, midi;
    const char *programText, *resolution, *midiText;
  } cases[] = {
      {1, 1, 0, -1, "engraving program", "300 DPI", "no MIDI data"},
      {6, 3, 2, 0, "educational program", "2 pixel(s)/point", "unknown"},
      {7, 0, 300, -5, "unknown", "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    FileDesc s = SimpleFile(1, 2);
    s.program = c.program;
    s.units = c.units;
    s.absolute = c.absolute;
    s.midi = c.midi;
    CNiffReader r;
    ASSERT_TRUE(LoadBytes(r, BuildNiffFile(s)).ok);
    // The same info object served the readers before, so GetFileInfo has to overwrite these texts
    // and not add to them.
    r.GetFileInfo(info);
    EXPECT_EQ(info.strProgramType, c.programText);
    EXPECT_EQ(info.strResolution, c.resolution);
    EXPECT_EQ(info.strMidi, c.midiText);
  }
}

TEST_F(NiffReader, FailingEachAllocationReportsNoMemory) {
  const Bytes file = BuildNiffFile(SimpleFile(2, 2));
  // The first pass only counts the allocations of a successful load. Each of them is then made to
  // fail in turn with a new reader, and must end in code -3 and a single box.
  niff::ResetAllocationCount();
  {
    CNiffReader reader;
    ASSERT_TRUE(LoadBytes(reader, file).ok);
  }
  const long total = niff::AllocationCount();
  ASSERT_GE(total, 6);  // image, parts, fonts, three index blocks
  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(k);
    niff::FailNthAllocation(static_cast<int>(k));
    CNiffReader reader;
    const Loaded l = LoadBytes(reader, file);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.code, -3);
    ASSERT_EQ(l.asked.size(), 1u);
    EXPECT_EQ(l.asked[0].type & MB_ICONMASK, MB_ICONERROR);
  }
}

TEST_F(NiffReader, AnotherProgramsFileFromAHexFixture) {
  const Bytes bytes =
      kelvo::testing::HexBytes(kelvo::testing::ReadFileBytes(std::string(NIFF_TEST_FIXTURES) + "/minimal_6b.hex"));
  // The walker checks the fixture first, so a damaged fixture is told apart from a wrong answer of
  // the reader.
  const WalkResult walk = WalkNiff(bytes);
  ASSERT_TRUE(walk.problems.empty()) << walk.problems.front();

  CNiffReader reader;
  ASSERT_TRUE(LoadBytes(reader, bytes).ok);
  EXPECT_EQ(reader.GetVersionIndex(), 1);
  EXPECT_EQ(reader.GetAbsoluteUnits(), 300);
  EXPECT_EQ(reader.GetPartName(0), "Violin");
  EXPECT_EQ(reader.GetPartAbbreviation(0), "Vln.");
  EXPECT_EQ(reader.GetFontName(0), "Arial");
  EXPECT_EQ(reader.GetFontSize(0), 200);
  EXPECT_EQ(reader.GetFontStyle(0), 1);
  const int it = reader.OpenIterator();
  // No page or system has been selected yet, so both start at 0.
  EXPECT_EQ(reader.SelectStaff(it, 1), 1);
  EXPECT_EQ(reader.GetStaffRect(it), (NiffRect{150, 500, 2349, 600}));
  EXPECT_EQ(reader.GetSystemRect(it), (NiffRect{150, 300, 2349, 600}));
  EXPECT_EQ(reader.GetStaffId(it), 1);
  std::vector<int> kinds;
  // The walk ends with the staff, so the list holds the objects of staff 1 alone.
  for (NIFF_CHUNK c = reader.NextObject(it, 1); c; c = reader.NextObject(it, 1))
    kinds.push_back(NiffObjectKind(CNiffReader::ChunkId(c)));
  EXPECT_EQ(kinds, (std::vector<int>{3, 10, 9}));  // sthd, tmsl, note
  NiffFileInfo info;
  reader.GetFileInfo(info);
  EXPECT_EQ(info.strProgramType, "engraving program");
  EXPECT_EQ(info.strResolution, "300 DPI");
  EXPECT_EQ(info.strMidi, "480 per quarter");
  ASSERT_EQ(info.nInfoCount, 2);
  EXPECT_EQ(info.aInfoLabel[0], "Software");
  EXPECT_EQ(info.aInfoText[0], "Notation Writer 3");
  EXPECT_EQ(info.aInfoLabel[1], "Name");
  EXPECT_EQ(info.aInfoText[1], "Air");
  EXPECT_EQ(info.strStaves, "2");
}

TEST_F(NiffReader, LoadByPath) {
  kelvo::testing::TempDir dir;
  const Bytes bytes = BuildNiffFile(SimpleFile(1, 2));
  kelvo::testing::WriteFileBytes(dir.File("song.nif"), std::string(bytes.begin(), bytes.end()));
  CNiffReader reader;
  // This overload opens the file itself. A failure to open is not one of the reader's codes; the
  // exception passes through to the caller.
  EXPECT_TRUE(reader.Load(dir.File("song.nif").c_str()));
  EXPECT_EQ(reader.GetStaffCount(0, 0), 2);
  // A file that cannot be opened raises the file exception for the caller to report.
  CNiffReader missing;
  EXPECT_THROW(missing.Load(dir.File("missing.nif").c_str()), CFileException);
}

}  // namespace
