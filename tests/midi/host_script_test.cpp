// The C host's session run over the linked exports, so that the player words it causes can be recorded: the player
// table can only be installed from inside the library, which a host reaching it through dlopen cannot do.
#include <gtest/gtest.h>

#include "midi/engine/bar_exports.h"
#include "midi/engine/content_exports.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "tests/midi/host_script.h"
#include "tests/midi/midi_test_support.h"
#include "tests/midi/midicsv_support.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

using namespace midi::testing;

// The records of a written MIDI file, one line each.
void CsvTextOfFile(const std::string& path, std::string* text) {
  const std::string bytes = kelvo::testing::ReadFileBytes(path);
  std::vector<CsvRecord> csv;
  ASSERT_TRUE(MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &csv));
  std::ostringstream o;
  for (const CsvRecord& r : csv) o << r << "\n";
  *text = o.str();
}

HostApi LinkedApi() {
  HostApi api{};
  api.InitMidiDLL = VLMMIDI_InitMidiDLL;
  api.OnNewScore = VLMMIDI_OnNewScore;
  api.OnDelScore = VLMMIDI_OnDelScore;
  api.NewTrack = VLMMIDI_NewTrack;
  api.PutBarLine = VLMMIDI_PutBarLine;
  api.SetBarClefSigns = VLMMIDI_SetBarClefSigns;
  api.SetBarJumpFlags = VLMMIDI_SetBarJumpFlags;
  api.SetMeasureDuration = VLMMIDI_SetMeasureDuration;
  api.GetTime = VLMMIDI_GetTime;
  api.PutNoteToMeasure = VLMMIDI_PutNoteToMeasure;
  api.PutTempoToMeasure = VLMMIDI_PutTempoToMeasure;
  api.PutVolumeToMeasure = VLMMIDI_PutVolumeToMeasure;
  api.PutPedalToMeasure = VLMMIDI_PutPedalToMeasure;
  api.PutCrescendoToMeasure = VLMMIDI_PutCrescendoToMeasure;
  api.ProcessCrescendos = VLMMIDI_ProcessCrescendos;
  api.PutLyricToMeasure = VLMMIDI_PutLyricToMeasure;
  api.SetTrackChannelData = VLMMIDI_SetTrackChannelData;
  api.UpdateViews = VLMMIDI_UpdateViews;
  api.SaveMidi = VLMMIDI_SaveMidi;
  return api;
}

class HostScript : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScoreTableForTests();
    PlayerRecorder::Install();
    AppLink().hasMainWindow = [] { return true; };
  }
  void TearDown() override {
    ResetScoreTableForTests();
    AppLink() = MidiAppLink{};
    InitPlayerCallbacks();
  }
};

TEST_F(HostScript, SavedFileAndPlayerWords) {
  kelvo::testing::TempDir dir;
  const std::string path = dir.File("host.mid");
  HostApi api = LinkedApi();
  static int workspace, root;
  ASSERT_EQ(api.InitMidiDLL(), 1);
  PlayerRecorder::Install();  // after the start-up, which fills the table with its do-nothing entries
  ASSERT_EQ(RunHostScript(&api, &workspace, &root, path.c_str()), 0);
  std::string text;
  ASSERT_NO_FATAL_FAILURE(CsvTextOfFile(path, &text));
  EXPECT_EQ(CheckHostCsv(text.c_str()), 0) << text;
  // The player hears the new score's time bases and resets, then each channel's data as it changes (the first
  // part's volume and pan are the channel's defaults already), and the resets of the close.
  EXPECT_EQ(
      PlayerRecorder::Words(),
      (std::vector<DWORD>{TimeBaseWord(0x88, 384, false), TimeBaseWord(0x87, 192, false), kResetWord, kResetWord,
                          kResetWord, kResetWord, TimeBaseWord(0x87, 192, false), TimeBaseWord(0x88, 384, false),
                          ProgramWord(0, 0, 0), CommandWord(0x82, 0x000, 0), ProgramWord(0, 1, 32),
                          CommandWord(0x82, 0x001, 0), ControllerWord(0, 1, 7, 80), ControllerWord(0, 1, 10, 32),
                          // Closing the score closes its document: the channels are reset and the song
                          // emptied with its time bases.
                          kResetWord, kResetWord, TimeBaseWord(0x88, 384, false), TimeBaseWord(0x87, 192, false)}));
}

// The same session for a document no score owns (no main window, as for the C host): the fermata's factor is
// written as the tempo it makes all the same, never as "Tempo, 2".
TEST_F(HostScript, WithoutAMainWindowTheDocumentIsNotLinked) {
  AppLink() = MidiAppLink{};
  kelvo::testing::TempDir dir;
  const std::string path = dir.File("host.mid");
  HostApi api = LinkedApi();
  static int workspace, root;
  ASSERT_EQ(RunHostScript(&api, &workspace, &root, path.c_str()), 0);
  std::string text;
  ASSERT_NO_FATAL_FAILURE(CsvTextOfFile(path, &text));
  EXPECT_EQ(CheckHostCsv(text.c_str()), 0) << text;
  EXPECT_EQ(text.find("Tempo, 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace midi
