// Standard MIDI files another program wrote (csvmidi, from the CSV sources beside them) read to the expected songs.
#include <gtest/gtest.h>

#include "midi/engine/midi_file.h"
#include "tests/midi/midi_test_support.h"
#include "tests/midi/midicsv_support.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

using namespace midi::testing;

// "TRACK TICK BYTES" of every event of the song, in track and list order (the bytes as the event writes itself).
std::vector<std::string> EventLines(CMidiSong& song) {
  std::vector<std::string> lines;
  for (int i = song.FirstTrackIndex(); i != kNoTrack; i = song.NextTrackIndex(i)) {
    CMidiTrack* t = song.GetTrack(i);
    for (CMidiEvent* e = t->First(); e; e = t->NextOf(*e)) {
      std::string line = std::to_string(i) + " " + std::to_string(e->AbsTime());
      if (e->IsEndOfTrack()) {
        line += " FF 2F";
      } else {
        platform::files::CRiffFile f;
        f.CreateMemory();
        BYTE running = 0;
        LONG last = e->AbsTime();
        e->WriteToFile(f, running, last, 0, 1);
        std::vector<BYTE> b(f.Data().begin() + 1, f.Data().end());  // past the zero delta
        line += " " + Hex(b);
      }
      lines.push_back(line);
    }
  }
  return lines;
}

struct ForeignFile {
  const char* name;
  int ticksPerWhole;
  LONG songLength;
  std::vector<DWORD> voiceMasks;  // per track
  std::vector<std::string> events;
};

class ForeignFiles : public MidiFixture {};

TEST_F(ForeignFiles, CsvmidiCorpusReadsToTheExpectedSongs) {
  const ForeignFile files[] = {
      {"format0_two_channels.mid", 384, 192, {(1u << 0) | (1u << 9)},
       {
           "0 0 FF 03 10 4D 65 6C 6F 64 79 20 61 6E 64 20 64 72 75 6D 73",  // "Melody and drums"
           "0 0 FF 51 03 09 27 C0",                                        // 600000 us per quarter
           "0 0 FF 58 04 03 02 18 08",                                     // 3/4
           "0 0 FF 59 02 FE 00",                                           // two flats, major
           "0 0 C0 13", "0 0 B0 07 64", "0 0 B0 0A 20",                   // running status in the file
           "0 0 90 3C 5A", "0 0 99 24 6E",
           "0 48 99 24 00",                                                // a note-on of velocity 0 ends the note
           "0 96 90 3C 00", "0 96 90 40 50", "0 96 FF 05 02 6C 61", "0 192 80 40 40", "0 192 E0 00 40",
           "0 192 FF 2F",  // the end of track keeps the time of the event before it, not its own delta
       }},
      {"format1_three_tracks.mid", 4 * 480, 1920, {0, 1u << 1, 1u << 2},
       {
           "0 0 FF 51 03 07 A1 20", "0 0 FF 58 04 04 02 18 08", "0 1920 FF 51 03 06 1A 80", "0 1920 FF 06 01 42",
           "0 1920 FF 2F",
           "1 0 FF 03 06 56 69 6F 6C 69 6E", "1 0 FF 04 07 53 74 72 69 6E 67 73", "1 0 91 43 64", "1 960 81 43 00",
           "1 960 91 45 64", "1 1920 81 45 00", "1 1920 FF 2F",
           "2 0 B2 40 7F", "2 0 92 30 46", "2 1920 82 30 00", "2 1920 B2 40 00", "2 1920 FF 2F",
       }},
      {"sysex_and_pressure.mid", 384, 40, {1u << 3},
       {
           "0 0 F0 05 7E 7F 09 01 F7", "0 0 FF 01 0F 6D 61 64 65 20 62 79 20 63 73 76 6D 69 64 69",
           "0 10 A3 3C 28", "0 20 D3 32", "0 30 93 3C 01", "0 40 83 3C 00", "0 40 FF 7F 03 00 00 41", "0 40 FF 2F",
       }},
  };
  for (const ForeignFile& file : files) {
    SCOPED_TRACE(file.name);
    doc.Song().Clear();
    const std::string path = kelvo::testing::FixturePath(std::string("midi/foreign/") + file.name);
    ASSERT_EQ(ReadMidiFile(path.c_str()), 1);
    EXPECT_EQ(doc.m_nTicksPerWhole, file.ticksPerWhole);
    EXPECT_EQ(doc.m_lSongLength, file.songLength);
    std::vector<DWORD> masks;
    for (int i = doc.Song().FirstTrackIndex(); i != kNoTrack; i = doc.Song().NextTrackIndex(i))
      masks.push_back(doc.Song().GetTrack(i)->m_dwVoiceMask);
    EXPECT_EQ(masks, file.voiceMasks);
    EXPECT_EQ(EventLines(doc.Song()), file.events);
    EXPECT_EQ(OtherDocEvents(), 0);
  }
}

TEST_F(ForeignFiles, NamesOfTheForeignTracksAreKept) {
  const std::string path = kelvo::testing::FixturePath("midi/foreign/format1_three_tracks.mid");
  ASSERT_EQ(ReadMidiFile(path.c_str()), 1);
  CMidiTrack* violin = doc.Song().GetTrack(1);
  ASSERT_NE(violin, nullptr);
  ASSERT_NE(violin->m_wNameEvent, 0);
  EXPECT_TRUE(violin->At(violin->m_wNameEvent)->IsMetaType(kMetaTrackName));
  ASSERT_NE(violin->m_wInstrEvent, 0);
  EXPECT_TRUE(violin->At(violin->m_wInstrEvent)->IsMetaType(kMetaInstrument));
}

// A foreign format-0 file saved as format 1 is split by channel, and midicsv sees the same notes as in the original.
TEST_F(ForeignFiles, AForeignFormatZeroFileSavedAsFormatOneKeepsItsNotes) {
  const std::string path = kelvo::testing::FixturePath("midi/foreign/format0_two_channels.mid");
  ASSERT_EQ(ReadMidiFile(path.c_str()), 1);
  std::vector<BYTE> out;
  ASSERT_EQ(WriteMidiBytes(out, kFormat1Plain), 1);
  std::vector<CsvRecord> original, written;
  std::string bytes = kelvo::testing::ReadFileBytes(path);
  ASSERT_TRUE(MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &original));
  ASSERT_TRUE(MidiCsv(out, &written));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), (CsvRecord{0, 0, "Header", "1, 3, 96"}));  // events without a channel, channel 0, channel 9
  auto notes = [](const std::vector<CsvRecord>& v) {
    std::vector<std::pair<long, std::string>> n;
    for (const CsvRecord& r : v)
      if (r.type == "Note_on_c" || r.type == "Note_off_c") {
        // A note-on of velocity 0 and a note-off are the same end of a note.
        std::string rest = r.rest;
        bool off = r.type == "Note_off_c" || rest.ends_with(", 0");
        n.push_back({r.tick, rest.substr(0, rest.rfind(',')) + (off ? " off" : " on")});
      }
    std::stable_sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(notes(written), notes(original));
  EXPECT_EQ(notes(original).size(), 6u);
}

}  // namespace
}  // namespace midi
