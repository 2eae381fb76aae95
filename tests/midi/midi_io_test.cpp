/*
 * Checks byte-level reading and writing of MIDI data, mostly on in-memory files: a test writes
 * with one helper, compares the bytes in hex and reads them back, or feeds bad bytes and expects a
 * particular exception. Running status, byte counter and read time live outside the file objects,
 * so they can carry over from one file to the next. The PlayerTable tests run without the fixture,
 * so those that call through the callback table fill it themselves.
 */
#include <gtest/gtest.h>

#include "tests/midi/midi_test_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

using namespace midi::testing;
using platform::files::CRiffFile;
using platform::files::MMCKINFO;

class MidiIo : public MidiFixture {};

TEST_F(MidiIo, VariableLengthNumbersRoundTrip) {
  // The values probe the edges of the encoding: each byte takes seven bits, highest group first,
  // and every byte but the last has its top bit set. So 0x80 splits into 1 and 0 and gives 81 00,
  // while 0x3FFF splits into 127 and 127 and gives FF 7F.
  struct Case {
    DWORD value;
    const char* bytes;
  } cases[] = {{0, "00"}, {0x7F, "7F"}, {0x80, "81 00"}, {0x3FFF, "FF 7F"}, {0x4000, "81 80 00"},
               {0x0FFFFFFF, "FF FF FF 7F"}};
  for (const auto& c : cases) {
    CRiffFile out;
    out.CreateMemory();
    WriteVarLen(out, c.value);
    EXPECT_EQ(Hex(out.Data()), c.bytes) << c.value;
    CRiffFile in = MemFile(out.Data());
    EXPECT_EQ(ReadVarLen(in), c.value);
  }
}

TEST_F(MidiIo, VariableLengthNumbersBeyondFourBytesAreRefused) {
  // The fourth byte still asks for another, which goes past the 28 bits that four bytes can carry.
  CRiffFile in = MemFile(Bytes({0x81, 0x80, 0x80, 0x80, 0x00}));
  EXPECT_THROW(ReadVarLen(in), CMidiObject::CmmioError_BadData);
  CRiffFile out;
  out.CreateMemory();
  EXPECT_THROW(WriteVarLen(out, 0x10000000), CMidiObject::CmmioError_NotWrit);
  EXPECT_TRUE(out.Data().empty());
  CRiffFile shortIn = MemFile(Bytes({0x81}));
  EXPECT_THROW(ReadVarLen(shortIn), CMidiObject::CmmioError_NotRead);
}

TEST_F(MidiIo, RunningStatusUsesThePushedBackByte) {
  // 0x3E has its top bit clear and cannot be a status, so the second ReadStatusByte answers the
  // remembered 0x90 and keeps 0x3E for the next ReadDataByte.
  CRiffFile in = MemFile(Bytes({0x90, 0x3C, 0x40, 0x3E, 0x40}));
  EXPECT_EQ(ReadStatusByte(in), 0x90);
  EXPECT_EQ(ReadDataByte(in), 0x3C);
  EXPECT_EQ(ReadDataByte(in), 0x40);
  EXPECT_EQ(ReadStatusByte(in), 0x90);  // running status
  EXPECT_EQ(ReadDataByte(in), 0x3E);    // the pushed-back byte
  EXPECT_EQ(ReadDataByte(in), 0x40);
}

TEST_F(MidiIo, StatusErrors) {
  {
    // The remembered status is not part of the file object; one left by earlier reading could
    // stand in for the missing one.
    ResetRunningStatus();
    CRiffFile in = MemFile(Bytes({0x3C}));
    EXPECT_THROW(ReadStatusByte(in), CMidiObject::CmmioError_BadStat);  // no running status yet
  }
  {
    ResetRunningStatus();
    // The second call pushes 0x3C back and nothing fetches it, so the third call finds a data byte
    // still waiting.
    CRiffFile in = MemFile(Bytes({0x90, 0x3C, 0x3E}));
    ReadStatusByte(in);
    EXPECT_EQ(ReadStatusByte(in), 0x90);
    EXPECT_THROW(ReadStatusByte(in), CMidiObject::CmmioError_BadData);  // two data bytes where a status belongs
  }
  {
    // A data byte after a meta event is no new meta event: the channel running status resumes.
    ResetRunningStatus();
    CRiffFile in = MemFile(Bytes({0xFF, 0x05}));
    EXPECT_EQ(ReadStatusByte(in), 0xFF);
    EXPECT_THROW(ReadStatusByte(in), CMidiObject::CmmioError_BadStat);
    ResetRunningStatus();
    // 0xFF and 0xF0 are returned but do not replace the remembered 0x90, so the data byte 0x3E
    // brings 0x90 back.
    CRiffFile resumed = MemFile(Bytes({0x90, 0xFF, 0xF0, 0x3E}));
    EXPECT_EQ(ReadStatusByte(resumed), 0x90);
    EXPECT_EQ(ReadStatusByte(resumed), 0xFF);
    EXPECT_EQ(ReadStatusByte(resumed), 0xF0);
    EXPECT_EQ(ReadStatusByte(resumed), 0x90);
  }
  {
    ResetRunningStatus();
    CRiffFile in = MemFile(Bytes({0x80}));
    EXPECT_THROW(ReadDataByte(in), CMidiObject::CmmioError_BadData);
  }
}

TEST_F(MidiIo, WordsAndBlocks) {
  CRiffFile out;
  out.CreateMemory();
  WriteWordBE(out, 0x1234);
  BYTE b[3] = {1, 2, 3};
  WriteBlock(out, b, 3);
  EXPECT_EQ(Hex(out.Data()), "12 34 01 02 03");
  EXPECT_EQ(g_nBytesDone, 5u);
  CRiffFile in = MemFile(out.Data());
  EXPECT_EQ(ReadWordBE(in), 0x1234);
  BYTE r[4];
  EXPECT_THROW(ReadBlock(in, r, 4), CMidiObject::CmmioError_NotRead);
}

TEST_F(MidiIo, AscendChunkWritesTheSizeBigEndian) {
  CRiffFile out;
  out.CreateMemory();
  MMCKINFO ck;
  ck.ckid = platform::files::MakeFourCC('M', 'T', 'r', 'k');
  ASSERT_EQ(out.CreateChunk(ck, 0), 0u);
  std::vector<BYTE> body(0x1234, 0x55);
  WriteBlock(out, body.data(), static_cast<LONG>(body.size()));
  ASSERT_EQ(AscendChunk(out, ck), 0u);
  EXPECT_EQ(Hex(std::vector<BYTE>(out.Data().begin(), out.Data().begin() + 8)), "4D 54 72 6B 00 00 12 34");
  // Writing the size means going back to offset 4; the position must then return to the end of the
  // body, where the next chunk follows.
  EXPECT_EQ(out.Tell(), 8 + 0x1234);
  EXPECT_EQ(out.Size(), 8u + 0x1234);  // no pad byte
}

TEST_F(MidiIo, RiffFormAndChunkDescent) {
  CRiffFile out;
  out.CreateMemory();
  MMCKINFO riff;
  riff.fccType = platform::files::MakeFourCC('R', 'M', 'I', 'D');
  ASSERT_EQ(out.CreateChunk(riff, platform::files::MMIO_CREATERIFF), 0u);
  MMCKINFO data;
  data.ckid = platform::files::MakeFourCC('d', 'a', 't', 'a');
  out.CreateChunk(data, 0);
  BYTE x[3] = {7, 8, 9};
  out.Write(x, 3);
  // The inner chunk is closed first, because the outer size counts everything inside it: 4 for the
  // form type, 8 for the data chunk's header and 3 for its bytes make 15 (0x0F).
  out.Ascend(data);
  out.Ascend(riff);
  EXPECT_EQ(Hex(out.Data()), "52 49 46 46 0F 00 00 00 52 4D 49 44 64 61 74 61 03 00 00 00 07 08 09");

  CRiffFile in = MemFile(out.Data());
  MMCKINFO r2, d2, none;
  ASSERT_EQ(in.Descend(r2, nullptr), 0u);
  EXPECT_EQ(r2.fccType, riff.fccType);
  ASSERT_EQ(in.Descend(d2, &r2), 0u);
  EXPECT_EQ(d2.cksize, 3u);
  in.Ascend(d2);
  EXPECT_EQ(in.Tell(), 23);  // the pad byte of the odd chunk would lie past the end of the file
  EXPECT_EQ(in.Descend(none, &r2), platform::files::MMIOERR_CHUNKNOTFOUND);
}

TEST_F(MidiIo, DescentOfTruncatedOrLyingChunks) {
  CRiffFile shortFile = MemFile(Bytes({'M', 'T', 'h', 'd', 0, 0}));
  MMCKINFO ck;
  EXPECT_EQ(shortFile.Descend(ck, nullptr), platform::files::MMIOERR_CHUNKNOTFOUND);
  // The size reads as 0x7FFFFFFF with two bytes behind it. Descend reports the error yet still
  // fills in the data offset, and Ascend stops at 8 + 2 = 10.
  CRiffFile lying = MemFile(Bytes({'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0x7F, 1, 2}));
  EXPECT_EQ(lying.Descend(ck, nullptr), platform::files::MMIOERR_INVALIDFILE);
  EXPECT_EQ(ck.dwDataOffset, 8u);
  lying.Ascend(ck);
  EXPECT_EQ(lying.Tell(), 10);  // clamped to the end of the data
}

TEST_F(MidiIo, ClosingAWrittenFileSavesBesideThenRenames) {
  kelvo::testing::TempDir dir;
  std::string path = dir.File("a.mid");
  kelvo::testing::WriteFileBytes(path, "old");
  CRiffFile out;
  ASSERT_TRUE(out.CreateWrite(path.c_str()));
  out.Write("new!", 4);
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path), "old");  // untouched until closed
  out.Abort();
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path), "old");
  ASSERT_TRUE(out.CreateWrite(path.c_str()));
  out.Write("new!", 4);
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path), "new!");
  CRiffFile in;
  EXPECT_TRUE(in.OpenRead(path.c_str()));
  EXPECT_EQ(in.Size(), 4u);
  EXPECT_FALSE(in.OpenRead(dir.File("missing.mid").c_str()));
}

TEST_F(MidiIo, ReportFileErrorCutsAndCleansTheText) {
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("bad");
  std::string text = "bad\x01\nfile " + std::string(200, 'x');
  EXPECT_EQ(ReportFileError(text.c_str()), 0);
  ASSERT_EQ(agent.Asked().size(), 1u);
  const auto& q = agent.Asked()[0];
  EXPECT_EQ(q.caption, "");
  EXPECT_EQ(q.text.find('\n'), std::string::npos);
  EXPECT_LE(q.text.size(), 131u);
}

TEST_F(MidiIo, ResetReadStateClearsTheSelectionAndPlayRange) {
  // SetUp has already reset the state, so other values are planted first; otherwise the checks
  // would prove nothing.
  doc.m_lSelStart = 5;
  doc.m_lSelEnd = 50;
  doc.m_lPlayFrom = 3;
  g_lReadTime = 77;
  ResetReadState();
  EXPECT_EQ(doc.m_lSelStart, 0);
  EXPECT_EQ(doc.m_lSelEnd, 0);
  EXPECT_EQ(doc.m_lPlayFrom, INT_MAX);
  EXPECT_EQ(g_lReadTime, 0);
  EXPECT_EQ(other.m_lPlayFrom, INT_MAX);
}

// ---------------------------------------------------------------------------------------------------------------
TEST(PlayerTable, DefaultsDoNothingAndAnswerZero) {
  InitPlayerCallbacks();
  for (int i = 0; i < kPlayerEntries; ++i) {
    LONG r = g_apfnPlayerCallbacks[i](1, 2, 3, 4);
    // Entries of kind 1 may answer something other than 0; StartNote and StopNote below get 1 from
    // the defaults.
    if (PlayerDefaultKind(i) != 1) {
      EXPECT_EQ(r, 0) << i;
    }
  }
  for (int i : {0, 1, 10, 11, 13, 14, 17, 18, 19, 21, 23, 24, 25}) EXPECT_EQ(PlayerDefaultKind(i), 0) << i;
  EXPECT_EQ(PlayerDefaultKind(16), 2);
  EXPECT_EQ(PlayerDefaultKind(7), 1);
  EXPECT_EQ(StartNote(9, 36, 85), 1);
  EXPECT_EQ(StopNote(9, 36), 1);
}

TEST(PlayerTable, WordBuilders) {
  // From the top byte down: first argument, value, controller, then 0xB0 with the channel in the
  // low four bits. Here 1, 20 (0x14), 10 (0x0A) and 0xB3.
  EXPECT_EQ(ControllerWord(1, 3, 10, 20), 0x01140AB3u);
  EXPECT_EQ(ControllerWord(0, 9, 123, 0), 0x00007BB9u);
  // The command fills the top byte and the two operands 12 bits each: 0x81, 0x009, 0x080.
  EXPECT_EQ(CommandWord(0x81, 0 * 16 + 9, 0x80), 0x81009080u);
  EXPECT_EQ(CommandWord(0x82, 0xFFF, 1), 0x82FFF001u);
  EXPECT_EQ(TimeBaseWord(0x87, 192, false), 0x8700C000u);
  EXPECT_EQ(TimeBaseWord(0x88, 384, false), 0x88018000u);
  EXPECT_EQ(TimeBaseWord(0x88, 384, true), 0x88018001u);
  EXPECT_EQ(ProgramWord(1, 2, 5), 0x010005C2u);
  EXPECT_EQ(CommandWord(0x81, 0x123, 0x1FF), 0x811230FFu);  // only a byte value is sent
}

TEST(PlayerTable, NoteEntriesReceiveTheirArguments) {
  PlayerRecorder::Install();
  StartNote(9, 36, 85);
  StopNote(9, 36);
  ASSERT_EQ(PlayerRecorder::Notes().size(), 2u);
  EXPECT_EQ(PlayerRecorder::Notes()[0], (std::vector<LONG>{5, 9, 36, 85, 0}));
  EXPECT_EQ(PlayerRecorder::Notes()[1], (std::vector<LONG>{6, 9, 36, 0}));
  // The table is global, so the recorder would otherwise stay in place for whatever test runs
  // next.
  InitPlayerCallbacks();
}

}  // namespace
}  // namespace midi
