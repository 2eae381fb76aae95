/*
 * Exercises file reading, failure causes, safe saving, temporary names, path handling, archives
 * and the hex fixture reader. The FilesTest cases work on real files in a folder of their own,
 * while the archive case keeps its bytes in a memory file. Injected write and rename faults are
 * global state that outlives a test body, so the fixture clears them after each FilesTest case.
 * The environment variable for the module folder is global too, and its test removes it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files/archive.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/files/safe_save.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::ReadFileBytes;
using kelvo::testing::TempDir;
using kelvo::testing::WriteFileBytes;

class FilesTest : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT has left the test early, so a fault that was armed but never
  // reached can't hit the next test.
  void TearDown() override { platform::files::ResetFaultsForTests(); }
  TempDir m_dir;
};

TEST_F(FilesTest, ReadSeekAndLengthWithShortCounts) {
  std::string path = m_dir.File("a.bin");
  WriteFileBytes(path, "0123456789");
  CFile f(path.c_str(), CFile::modeRead | CFile::shareDenyWrite);
  EXPECT_EQ(f.GetLength(), 10);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Two back from the end of a 10-byte file is offset 8, so the next read asks for 8 bytes and
  // gets 2.
  EXPECT_EQ(f.Seek(-2, CFile::end), 8);
  EXPECT_EQ(f.Read(buf, 8), 2u) << "a read at the end returns what is there";
  EXPECT_EQ(f.Read(buf, 8), 0u);
  // A target before the start of the file throws instead of being clamped to 0.
  EXPECT_THROW(f.Seek(-100, CFile::begin), CFileException);
}

TEST_F(FilesTest, OpenFailuresCarryCauseAndPath) {
  CFile f;
  // The same exception object serves both failing opens below, so each open must overwrite the
  // cause left in it.
  CFileException e;
  std::string missing = m_dir.File("none.kvx");
  EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(e.m_strFileName, missing.c_str());
  EXPECT_FALSE(f.Open(m_dir.Path().c_str(), CFile::modeRead, &e)) << "a folder is not a file";
  EXPECT_EQ(e.m_cause, CFileException::accessDenied);
  try {
    // modeCreate makes the file but not the folders above it. The constructor has no exception
    // argument to fill, so the failure is thrown.
    CFile g((m_dir.File("no/such/dir/x")).c_str(), CFile::modeCreate | CFile::modeWrite);
    FAIL() << "expected an exception";
  } catch (CFileException& ex) {
    EXPECT_EQ(ex.m_cause, CFileException::fileNotFound);
    kelvo::testing::ScriptedUiAgent agent;
    agent.ExpectMessageBox("x was not found");
    EXPECT_EQ(ex.ReportError(), IDOK);
  }
}

TEST_F(FilesTest, ExclusiveOpenRefusesASecondExclusiveOpen) {
  std::string path = m_dir.File("lock.nif");
  CFile a(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
  CFile b;
  CFileException e;
  // Both objects belong to one process, so the lock has to work per open file and not per process.
  EXPECT_FALSE(b.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &e));
  EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
}

TEST_F(FilesTest, FailedSaveLeavesThePreviousFileByteIdentical) {
  std::string path = m_dir.File("score.kvx");
  // The explicit length keeps the embedded null: 3 + 1 + 8 = 12 bytes. Without it the string would
  // end after "old".
  WriteFileBytes(path, std::string("old\0contents", 12));
  // A failure at each step of the save: the first write, the second write, and the rename.
  for (int step = 0; step < 3; ++step) {
    // Steps 0 and 1 make write 1 or 2 fail, and step 2 lets both writes pass and makes the rename
    // fail.
    if (step < 2) platform::files::FailNthWrite(step + 1);
    else platform::files::FailNthRename(1);
    CSafeSaveFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    // Copied while the save is open, so the path can still be checked after Abort.
    std::string temp = f.TempPath().c_str();
    EXPECT_THROW(
        {
          f.Write("new", 3);
          f.Write("more", 4);
          f.Commit();
        },
        CFileException)
        << "step " << step;
    f.Abort();
    EXPECT_EQ(ReadFileBytes(path), std::string("old\0contents", 12)) << "step " << step;
    EXPECT_FALSE(platform::files::FileExists(temp.c_str())) << "no temporary file is left behind";
  }
  platform::files::ResetFaultsForTests();
  {
    // Leaving the scope without Commit must drop the new contents, just as a failure does.
    CSafeSaveFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    f.Write("new", 3);
  }  // never committed
  EXPECT_EQ(ReadFileBytes(path), std::string("old\0contents", 12));
  CSafeSaveFile f;
  ASSERT_TRUE(f.Open(path.c_str()));
  f.Write("new", 3);
  f.Commit();
  EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST_F(FilesTest, TemporaryFilesAreUniqueAndCreated) {
  CString a, b;
  // Only three characters of the prefix count, so "OVU1" and "OVU" give the same start and the
  // names must differ in the rest. The 0 asks the call to pick the number and create the file.
  ASSERT_NE(GetTempFileName(m_dir.Path().c_str(), "OVU1", 0, a), 0u);
  ASSERT_NE(GetTempFileName(m_dir.Path().c_str(), "OVU", 0, b), 0u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(platform::files::FileExists(a));
  EXPECT_EQ(platform::files::GetFileNameOfPath(a).Left(3), "OVU");
  EXPECT_LE(a.GetLength(), 260);
  char buf[300];
  // The returned length leaves out the terminator, so buf[n - 1] is the last character of the
  // path.
  DWORD n = GetTempPath(sizeof buf, buf);
  EXPECT_GT(n, 0u);
  EXPECT_EQ(buf[n - 1], '/');
}

TEST(PathsTest, BothSeparatorsAreAccepted) {
  // The third row mixes separators: the split falls at the last one of either kind, and the folder
  // keeps its own slash. A bare name gives an empty folder.
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"C:\\Scores\\page1.tif", "page1.tif", "C:\\Scores"},
      {"/home/u/page1.tif", "page1.tif", "/home/u"},
      {"dir/sub\\x.kvx", "x.kvx", "dir/sub"},
      {"plain.kvx", "plain.kvx", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::files::GetFileNameOfPath(c.path), c.name) << c.path;
    EXPECT_EQ(platform::files::GetFolderOfPath(c.path), c.folder) << c.path;
  }
  EXPECT_EQ(platform::files::NativePath("a\\b/c"), "a/b/c");
  EXPECT_EQ(platform::files::JoinPath("/tmp/", "x"), "/tmp/x");
}

TEST(PathsTest, TheModuleFolderHoldsTheLinkedCodeOrIsSetFromOutside) {
  // Statically linked into this test program, the module is the program itself.
  const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  unsetenv("KELVO_MODULE_DIR");
  EXPECT_EQ(std::string(platform::files::GetModuleFolder()), self);
  setenv("KELVO_MODULE_DIR", "/opt/orvantine", 1);
  EXPECT_EQ(platform::files::GetModuleFolder(), "/opt/orvantine");
  unsetenv("KELVO_MODULE_DIR");
}

TEST(ArchiveTest, RoundTripAndTruncatedInput) {
  CMemFile mem;
  {
    // The inner scope ends the storing archive before the bytes are looked at, so nothing is still
    // held in its buffer.
    CArchive ar(&mem, CArchive::store);
    ar << static_cast<WORD>(0x1234) << static_cast<LONG>(-2);
    ar.WriteCount(5);
    // 5 fits the short form of a count, while 70000 exceeds 16 bits and needs the longer one.
    ar.WriteCount(70000);
    // A length of 300 does not fit in one byte. Reading "ab" correctly afterwards shows that the
    // long string took up exactly its own bytes.
    ar.WriteString(CString(std::string(300, 'x')));
    ar.WriteString("ab");
  }
  EXPECT_EQ(mem.Data()[0], 0x34) << "numbers are little-endian";
  mem.SeekToBegin();
  CArchive in(&mem, CArchive::load);
  WORD w;
  LONG l;
  in >> w >> l;
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(in.ReadCount(), 5u);
  EXPECT_EQ(in.ReadCount(), 70000u);
  EXPECT_EQ(in.ReadString().GetLength(), 300);
  EXPECT_EQ(in.ReadString(), "ab");
  // Everything stored has been read by now, so two more bytes run past the end.
  EXPECT_THROW(in >> w, CArchiveException);
  // A string length that runs past the end is refused without allocating it.
  CMemFile bad(std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'});
  CArchive badIn(&bad, CArchive::load);
  EXPECT_THROW(badIn.ReadString(), CArchiveException);
}

}  // namespace

namespace {

TEST(HexFixtureTest, ReadsCommentedHexAndQuotedText) {
  EXPECT_EQ(kelvo::testing::HexFixtureFile("support/sample.hex"), (std::vector<std::uint8_t>{0x01, 0xff, 'A'}));
  EXPECT_THROW(kelvo::testing::HexBytes("0g"), std::invalid_argument);
  // Three digits leave half a byte over.
  EXPECT_THROW(kelvo::testing::HexBytes("abc"), std::invalid_argument);
}

}  // namespace
