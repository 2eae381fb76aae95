/*
 * Reads and writes whole MIDI files and checks the song behind them: new songs, track handling,
 * output layouts, damaged input, failed saves, range selection, tempo and the measure map. Output
 * goes through a small parser kept apart from the program's reader, so a mistake shared by reader
 * and writer cannot cancel itself out. Input is put together by hand as byte vectors.
 * ReadMidiBytes and WriteMidiBytes take no document but work on the current one, so a test that
 * needs another song makes it current for a scope.
 */
#include <gtest/gtest.h>

#include "midi/engine/midi_file.h"
#include "midi/engine/measure_map.h"
#include "platform/files/file.h"
#include "tests/midi/midi_test_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

using namespace midi::testing;

// A parser of its own for the files written: (chunk, tick, status and data) of every event.
struct ParsedEvent {
  int chunk;
  // Absolute time, the sum of the deltas, so events from differently split tracks can be compared.
  long tick;
  // The status is written out even where the file used running status, so both spellings compare
  // equal.
  std::string bytes;
  bool operator==(const ParsedEvent&) const = default;
};
// Lets gtest print an event readably when a comparison fails, for example 1@0:C0 0C.
std::ostream& operator<<(std::ostream& o, const ParsedEvent& e) { return o << e.chunk << "@" << e.tick << ":" << e.bytes; }

// Meant for files made by the writer: chunk lengths are taken at their word. Without an MThd
// header the result is empty, and format and tracks keep their old values.
std::vector<ParsedEvent> ParseSmf(const std::vector<BYTE>& b, int* format = nullptr, int* tracks = nullptr) {
  std::vector<ParsedEvent> out;
  std::size_t p = 0;
  auto be32 = [&](std::size_t at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
  // Skips the RIFF wrapper: RIFF, a size, RMID, data and another size, four bytes each.
  if (b.size() >= 12 && std::string(b.begin(), b.begin() + 4) == "RIFF") p = 20;
  if (b.size() < p + 14 || std::string(b.begin() + p, b.begin() + p + 4) != "MThd") return out;
  if (format) *format = (b[p + 8] << 8) | b[p + 9];
  if (tracks) *tracks = (b[p + 10] << 8) | b[p + 11];
  p += 8 + be32(p + 4);
  int chunk = 0;
  while (p + 8 <= b.size() && std::string(b.begin() + p, b.begin() + p + 4) == "MTrk") {
    std::size_t end = p + 8 + be32(p + 4), q = p + 8;
    long tick = 0;
    int running = 0;
    while (q < end) {
      long delta = 0;
      while (b[q] & 0x80) delta = (delta << 7) | (b[q++] & 0x7F);
      // The last byte of a delta has its high bit clear. 82 20 gives 2 * 128 + 32 = 288.
      delta = (delta << 7) | b[q++];
      tick += delta;
      // A byte below 0x80 is already data: it stays unread and the previous status applies.
      int status = b[q] & 0x80 ? b[q++] : running;
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02X", status);
      std::string s = buf;
      int n = 0;
      if (status == 0xFF) {
        s += " ";
        std::snprintf(buf, sizeof buf, "%02X", b[q++]);
        s += buf;
        // Lengths are read as a single byte, so meta and exclusive data must stay below 128 bytes
        // in these tests.
        n = b[q++];
      } else if (status == 0xF0) {
        n = b[q++];
      } else {
        // Only channel messages set the running status. Program change and channel pressure have
        // one data byte, the others two.
        running = status;
        n = ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) ? 1 : 2;
      }
      for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", b[q++]);
        s += buf;
      }
      out.push_back({chunk, tick, s});
    }
    p = end;
    ++chunk;
  }
  return out;
}

class MidiFile : public MidiFixture {
 protected:
  // Leaves track 0 with the song-wide events and gives track 1 three notes of 48 ticks at 0, 96
  // and 192, with pitches 60 to 62 and velocity 100. The undo list is emptied at the end, so a
  // test can tell whether a save left anything in it.
  void TwoTrackSong() {
    ASSERT_TRUE(doc.Song().NewSong());
    CMidiTrack& t1 = *doc.Song().GetTrack(1);
    for (int i = 0; i < 3; ++i) {
      CMidiNote n(true);
      n.m_lTime = 96 * i;
      n.m_bData1 = static_cast<BYTE>(60 + i);
      n.m_bData2 = 100;
      n.InsertByTime(t1, true, false, 0, 48, false, false);
    }
    doc.Song().m_undo.ClearEventList();
  }
  std::vector<BYTE> WriteCode(int code) {
    std::vector<BYTE> out;
    EXPECT_EQ(WriteMidiBytes(out, code), 1);
    return out;
  }
};

TEST_F(MidiFile, NewSongHoldsTheSongWideEvents) {
  ASSERT_TRUE(doc.Song().NewSong());
  EXPECT_EQ(doc.Song().CountTracks(), 2);
  std::vector<int> types;
  CMidiTrack* t0 = doc.Song().GetTrack(0);
  for (CMidiEvent* e = t0->First(); e; e = t0->NextOf(*e)) {
    EXPECT_EQ(e->AbsTime(), 0);
    types.push_back(e->AsMeta() ? e->AsMeta()->m_bMetaType : -1);
  }
  // Sorted because all the events are at time 0 and their order is not the point. An event that is
  // not a meta event would show up as -1.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<int>{kMetaEndOfTrack, kMetaTempo, kMetaSmpte, kMetaTimeSig, kMetaKeySig}));
  EXPECT_EQ(t0->Last()->IsEndOfTrack(), true);
  EXPECT_EQ(doc.Song().GetTempoAt(0), 500000);
  EXPECT_TRUE(doc.Song().m_undo.IsEmpty());
  // A tempo has three bytes in the file, so 0x1000000 is one too many and no event is made. A
  // tempo of 0 is replaced by 500000, which is 07 A1 20.
  EXPECT_EQ(doc.Song().InsertTempo(0x1000000, 0), 0xFFFF);
  WORD h = doc.Song().InsertTempo(0, 96);
  EXPECT_EQ(Hex(static_cast<CMidiMetaEvent*>(t0->At(h))->Data()), "07 A1 20");
}

TEST_F(MidiFile, TracksAreCreatedDeletedAndRestored) {
  CMidiSong& song = doc.Song();
  song.m_wFormat = 1;
  for (int i = 0; i < 3; ++i) song.CreateTrack(true, kNoTrack, true, true);
  // The index is the slot asked for, the number counts the tracks in use. Slot 5 is the fourth
  // track and gets number 3, and slots 3 and 4 stay empty.
  EXPECT_EQ(song.CreateTrack(true, 5, true, true), 5);
  EXPECT_EQ(song.GetTrack(5)->m_lNumber, 3);
  EXPECT_EQ(song.GetTrack(3), nullptr);
  CMidiControlChange cc(0, 7, 99);
  cc.InsertByTime(*song.GetTrack(1), true, false, 0, 0, false, false);
  // Only the deletion should be in the list when it is played back.
  song.m_undo.ClearEventList();
  EXPECT_EQ(song.DeleteTrack(1, true, true), 1);
  // The tracks behind the deleted one move up in number but keep their slot, so an index stays
  // valid. Undo gives them their old numbers back.
  EXPECT_EQ(song.GetTrack(2)->m_lNumber, 1);
  EXPECT_EQ(song.GetTrack(2)->m_cIndex, 2);
  ASSERT_TRUE(song.m_undo.PlayBack(&song.m_redo));
  ASSERT_NE(song.GetTrack(1), nullptr);
  EXPECT_EQ(song.GetTrack(1)->m_events.UsedCount(), 3);  // key signature, end of track, the controller
  EXPECT_EQ(song.GetTrack(2)->m_lNumber, 2);
  EXPECT_EQ(song.GetTrack(1)->GetController(0, 7, 0, nullptr), 99);
}

TEST_F(MidiFile, OutputCodesAndLayouts) {
  TwoTrackSong();
  int format = -1, tracks = -1;
  auto f1 = WriteCode(kFormat0Plain);
  auto e1 = ParseSmf(f1, &format, &tracks);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(tracks, 1);
  auto f2 = WriteCode(kFormat1Plain);
  auto e2 = ParseSmf(f2, &format, &tracks);
  EXPECT_EQ(format, 1);
  EXPECT_EQ(tracks, 2);
  // Keeps the notes and drops the chunk number, as format 0 puts into one chunk what format 1
  // spreads over two.
  auto notesOf = [](const std::vector<ParsedEvent>& v) {
    std::vector<std::pair<long, std::string>> n;
    for (auto& e : v)
      if (e.bytes[0] == '9' || e.bytes[0] == '8') n.push_back({e.tick, e.bytes});
    return n;
  };
  EXPECT_EQ(notesOf(e1), notesOf(e2));
  EXPECT_EQ(notesOf(e1).size(), 6u);
  EXPECT_EQ(notesOf(e1)[1], (std::pair<long, std::string>{48, "80 3C 64"}));
  for (int code : {kFormat0Rmid, kFormat1Rmid}) {
    auto r = WriteCode(code);
    ASSERT_GE(r.size(), 20u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(r.begin() + 8, r.begin() + 16), "RMIDdata");
    // Neither size counts its own header: 8 bytes come before the RIFF contents and 20 before the
    // MIDI data. RIFF sizes are little-endian, unlike those inside the MIDI file.
    DWORD riff = pack::Get32(r.data() + 4), data = pack::Get32(r.data() + 16);
    EXPECT_EQ(riff, r.size() - 8);
    EXPECT_EQ(data, r.size() - 20);
    // RIFF data is padded to an even length. The pad byte is included in both sizes checked above.
    EXPECT_EQ(r.size() % 2, 0u);
    std::vector<BYTE> plain(r.begin() + 20, r.end());
    if (plain.size() > (code == kFormat0Rmid ? f1 : f2).size()) {  // the pad byte
      EXPECT_EQ(plain.back(), 0);
    }
    EXPECT_EQ(notesOf(ParseSmf(r)), notesOf(e1));
  }
  // The song is as before the save, and the journals are empty.
  EXPECT_TRUE(doc.Song().m_undo.IsEmpty());
  EXPECT_TRUE(doc.Song().m_redo.IsEmpty());
}

TEST_F(MidiFile, WrittenFilesReadBack) {
  TwoTrackSong();
  auto bytes = WriteCode(kFormat1Plain);
  CMidDoc again;
  {
    // The read and the write below now work on the second document. It is declared outside this
    // block so that it outlives the time it is current.
    CurrentMidDoc c(&again);
    ASSERT_EQ(ReadMidiBytes(bytes, "x.mid"), 1);
    EXPECT_EQ(again.Song().CountTracks(), 2);
    std::vector<BYTE> back;
    ASSERT_EQ(WriteMidiBytes(back, kFormat1Plain), 1);
    // Compares parsed events and not raw bytes, so only the contents have to agree.
    EXPECT_EQ(ParseSmf(back), ParseSmf(bytes));
  }
}

// The mixer's program 12 is no event in the track, yet has to appear in the file as C0 0C at tick
// 0. The event count taken before the save shows that nothing made for the file stays in the song.
TEST_F(MidiFile, MixerEventsAreWrittenAndLeaveTheSongAgain) {
  TwoTrackSong();
  CMidiTrack& t1 = *doc.Song().GetTrack(1);
  ChannelState& st = doc.Channel(0, 0);
  st.program = 12;
  st.flags = 0x01;
  int before = t1.m_events.UsedCount();
  auto e = ParseSmf(WriteCode(kFormat1Plain));
  EXPECT_NE(std::find(e.begin(), e.end(), ParsedEvent{1, 0, "C0 0C"}), e.end());
  EXPECT_EQ(t1.m_events.UsedCount(), before);
}

TEST_F(MidiFile, ReaderTolerance) {
  struct Case {
    const char* what;
    std::vector<BYTE> file;
    int result;
    std::vector<std::pair<LONG, int>> track0;  // (time, status) of the first track
  };
  // Builds a header for format 0, one track and 96 ticks per quarter note. Lengths above 6 are
  // filled up with zeros, which the reader has to skip.
  auto mthd = [](int len) {
    std::vector<BYTE> v = {'M', 'T', 'h', 'd', 0, 0, 0, static_cast<BYTE>(len), 0, 0, 0, 1, 0, 0x60};
    v.resize(8 + len);
    return v;
  };
  auto cat = [](std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Without a second argument the chunk states its true length; otherwise it states the one given,
  // right or wrong.
  auto mtrk = [&cat](std::vector<BYTE> body, int declared = -1) {
    DWORD n = declared < 0 ? static_cast<DWORD>(body.size()) : static_cast<DWORD>(declared);
    std::vector<BYTE> v = {'M', 'T', 'r', 'k', static_cast<BYTE>(n >> 24), static_cast<BYTE>(n >> 16),
                           static_cast<BYTE>(n >> 8), static_cast<BYTE>(n)};
    return cat(v, body);
  };
  // A note-on at 0, then at 96 (0x60) a note-off by running status with velocity 0, then the end
  // of track. The second event therefore still has status 0x90 in the list below.
  std::vector<BYTE> notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<std::pair<LONG, int>> twoNotes = {{0, 0x90}, {96, 0x90}, {96, 0xFF}};
  // Damage inside a track ends the reading there and keeps the events before it, with a result of
  // 1. A result of 0 is for data without a usable MIDI header.
  std::vector<Case> cases = {
      {"plain", cat(mthd(6), mtrk(notes)), 1, twoNotes},
      {"long header", cat(mthd(10), mtrk(notes)), 1, twoNotes},
      {"alien chunk first", cat(cat(mthd(6), Bytes({'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2})), mtrk(notes)), 1, twoNotes},
      {"no end of track",
       cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00})),
       1,
       {{0, 0x90}, {96, 0x80}}},
      {"end of track delta ignored", cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00})), 0, {}},
      {"huge meta length",
       cat(mthd(6), mtrk({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a', 0x00, 0x90, 0x3C, 0x40})),
       1,
       {{0, 0x90}}},
      {"running status resumed after a meta event",
       cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'a',  0x10, 0x3C,
                          0x00, 0x00, 0x3E, 0x40, 0x10, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00})),
       1,
       {{0, 0x90}, {0, 0xFF}, {16, 0x90}, {16, 0x90}, {32, 0x90}, {32, 0xFF}}},
      {"truncated running status", cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C})), 1, {{0, 0x90}}},
      {"track longer than the file", cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40}, 1000)), 1, {{0, 0x90}}},
      {"chunk length past the track",
       cat(cat(mthd(6), mtrk({0x00, 0x90, 0x3C, 0x40}, 4)), mtrk(notes)),
       1,
       {{0, 0x90}}},
      {"not a MIDI file", Bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), 0, {}},
      {"short header", Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}), 0, {}},
      {"empty", {}, 0, {}},
  };
  // RIFF "RMID" around the plain file.
  std::vector<BYTE> plain = cat(mthd(6), mtrk(notes));
  std::vector<BYTE> rmi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  rmi = cat(rmi, plain);
  // The low byte is enough, as the whole file has 53 bytes: 45 goes in here and 33, the size of
  // the plain file, below.
  rmi[4] = static_cast<BYTE>(rmi.size() - 8);
  rmi[16] = static_cast<BYTE>(plain.size());
  cases.push_back({"rmid", rmi, 1, twoNotes});
  for (const auto& c : cases) {
    CMidDoc d;
    CurrentMidDoc cur(&d);
    d.m_bAllowOverlap = true;
    // Answers in place of the user. A file that is refused has to bring up the expected message,
    // and AllAnswered fails the case if it never came.
    kelvo::testing::ScriptedUiAgent agent;
    if (c.result == 0 && std::string(c.what) != "end of track delta ignored") agent.ExpectMessageBox("not MIDI");
    int r = ReadMidiBytes(c.file, "x.mid");
    // The result in the table does not count for this case: the read succeeds. The delta 83 60,
    // 480 ticks, is ignored, so the track ends at 0 with its last note.
    if (std::string(c.what) == "end of track delta ignored") {
      ASSERT_EQ(r, 1);
      CMidiTrack* t = d.Song().GetTrack(0);
      ASSERT_TRUE(t);
      EXPECT_EQ(t->Last()->AbsTime(), 0) << c.what;
      continue;
    }
    EXPECT_EQ(r, c.result) << c.what;
    if (c.result) {
      CMidiTrack* t = d.Song().GetTrack(0);
      ASSERT_TRUE(t) << c.what;
      EXPECT_EQ(Timeline(*t), c.track0) << c.what;
    }
    EXPECT_TRUE(agent.AllAnswered()) << c.what;
  }
}

TEST_F(MidiFile, FormatZeroSongsAreSplitByVoiceForFormatOne) {
  std::vector<BYTE> f0 = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                          0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x90, 0x3C, 0x40, 0x00, 0x99, 0x24, 0x40, 0x60, 0x80,
                          0x3C, 0x00, 0x00, 0x89, 0x24};
  f0.push_back(0x00);
  // The body starts after 14 bytes of file header and 8 of chunk header. It is 21 long with the
  // byte just added.
  f0[21] = static_cast<BYTE>(f0.size() - 22);
  ASSERT_EQ(ReadMidiBytes(f0, "f0.mid"), 1);
  int format = 0, tracks = 0;
  auto e = ParseSmf(WriteCode(kFormat1Plain), &format, &tracks);
  EXPECT_EQ(tracks, 3);
  std::vector<int> chunkOf;
  for (auto& x : e)
    if (x.bytes == "90 3C 40") chunkOf.push_back(x.chunk);
    else if (x.bytes == "99 24 40") chunkOf.push_back(x.chunk);
    else if (x.bytes == "FF 01 78") chunkOf.push_back(x.chunk);
  // The text goes to the first chunk, and channels 0 and 9 get one each, in that order.
  EXPECT_EQ(chunkOf, (std::vector<int>{0, 1, 2}));
}

TEST_F(MidiFile, AFailedSaveKeepsThePreviousFile) {
  TwoTrackSong();
  kelvo::testing::TempDir dir;
  std::string path = dir.File("song.mid");
  kelvo::testing::WriteFileBytes(path, "previous");
  // Makes the first write fail. The old contents must still be there afterwards, so the target may
  // not be emptied before the new data is known to be written.
  platform::files::FailNthWrite(1);
  kelvo::testing::ScriptedUiAgent agent;
  agent.ExpectMessageBox("Unable to open file");
  EXPECT_EQ(WriteMidiFile(path.c_str(), kFormat1Plain), 0);
  // The fault is shared state and has to go before the second save, which shows that the path
  // itself was fine.
  platform::files::ResetFaultsForTests();
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path), "previous");
  EXPECT_EQ(WriteMidiFile(path.c_str(), kFormat1Plain), 1);
  EXPECT_EQ(kelvo::testing::ReadFileBytes(path).substr(0, 4), "MThd");
  kelvo::testing::ScriptedUiAgent agent2;
  agent2.ExpectMessageBox("Unable to open file");
  EXPECT_EQ(ReadMidiFile(dir.File("none.mid").c_str()), 0);
}

}  // namespace
}  // namespace midi

namespace midi {
namespace {

TEST_F(MidiFile, RangeSelectionSelectsWholePairsOnly) {
  TwoTrackSong();  // notes at 0, 96, 192, each 48 long
  // Two events are the two halves of the note with pitch 61.
  doc.Song().SetSelectionRange(40, 150, 0x3FF);
  // The note 0-48 has its note-off inside but not its note-on: nothing of it. The note 96-144 is inside.
  EXPECT_EQ(doc.Song().SelectionCount(), 2);
  CMidiTrack& t1 = *doc.Song().GetTrack(1);
  for (CMidiEvent* e = t1.First(); e; e = t1.NextOf(*e))
    if (e->IsNote()) {
      EXPECT_EQ(e->IsSelected(), e->GetData1() == 61) << e->AbsTime();
    }
  // The selection's end belongs to it: a note ending exactly there is inside.
  doc.Song().SetSelectionRange(96, 144, 0x3FF);
  EXPECT_EQ(doc.Song().SelectionCount(), 2);
  // Lies within the note 96-144 but holds neither half. The earlier selection has to go, along
  // with the flag on its track.
  doc.Song().SetSelectionRange(100, 100, 0x3FF);
  EXPECT_EQ(doc.Song().SelectionCount(), 0);
  for (CMidiTrack* t : doc.Song().AllTracks()) EXPECT_FALSE(t->m_wFlags & CMidiTrack::kSelected);
}

TEST_F(MidiFile, TempoWithoutTempoEventsComesFromTheTimeBases) {
  ASSERT_NE(doc.Song().CreateTrack(true, 0, false, false), kNoTrack);
  EXPECT_EQ(doc.Song().GetTempoAt(0), 500000);  // 384 x 250,000 / 192
  // Twice the ticks per second means half the time: 384 x 250,000 / 384.
  doc.m_nSecondTimeBase = 384;
  EXPECT_EQ(doc.Song().GetTempoAt(0), 250000);
  // With both bases at 0 there is nothing to divide by, and the MIDI default of 500000 applies.
  doc.m_nTicksPerWhole = 0;
  doc.m_nSecondTimeBase = 0;
  EXPECT_EQ(doc.Song().GetTempoAt(0), 500000);
}

TEST_F(MidiFile, TimeBaseAtATime) {
  ASSERT_TRUE(doc.Song().NewSong());
  // No values are passed in, so those of the song at time 0 count: 96 ticks per quarter note at
  // 500000 microseconds make 192 ticks a second.
  doc.Song().UpdateTimeBaseAt(0, 0, 0, -1);
  EXPECT_EQ(doc.m_nSecondTimeBase, 192);
  EXPECT_EQ(doc.m_nNumerator, 4);
  // A tempo passed in takes the place of the song's: 250000 doubles the base to 384. The
  // denominator is a power of two, so 3 stands for eighths.
  doc.Song().UpdateTimeBaseAt(0, 250000, 3, 3);
  EXPECT_EQ(doc.m_nSecondTimeBase, 384);
  EXPECT_EQ(doc.m_nBaseSecondTimeBase, 384);
  EXPECT_EQ(doc.m_nDenomLog2, 3);
}

}  // namespace
}  // namespace midi

namespace midi {
namespace {

TEST_F(MidiFile, HugeDeltasNeitherOverflowNorExhaustTheMap) {
  std::vector<BYTE> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  std::vector<BYTE> body = {0x00, 0xFF, 0x58, 0x04, 0x01, 0x07, 0x18, 0x08};  // 1/128: three-tick measures
  // FF FF FF 7F is the largest delta the format allows, 2^28 - 1. Twelve of them add up to more
  // than a signed 32-bit time can hold; the fifth already goes past the limit of 0x3FFFFFFF
  // checked below.
  for (int i = 0; i < 12; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40});
  f[21] = static_cast<BYTE>(body.size());
  f.insert(f.end(), body.begin(), body.end());
  ASSERT_EQ(ReadMidiBytes(f, "huge.mid"), 1);
  CMidiTrack* t = doc.Song().GetTrack(0);
  ASSERT_TRUE(t);
  for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) EXPECT_LE(e->AbsTime(), 0x3FFFFFFF);
  EXPECT_EQ(BuildMeasureMap(doc), 1);
  // At three ticks each, a song of that length would need some 358 million measures. The map stops
  // at a million at most, and its last measure still has to reach the end of the song.
  EXPECT_LE(doc.m_measureMap.GetCount(), 1000000);
  EXPECT_GE(doc.m_measureMap.GetEnd(doc.m_measureMap.GetCount() - 1), doc.GetSongLength());
}

}  // namespace
}  // namespace midi
