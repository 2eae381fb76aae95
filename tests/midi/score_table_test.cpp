/*
 * Drives the exported VLMMIDI_ calls and compares their effects with the engine's own objects.
 * Most tests register a score under a key with VLMMIDI_OnNewScore, fetch the document behind that
 * key with VLMMIDI_GetLinkedMidiDoc and read its fields, tracks and bars directly. The score
 * table, the current document, the application hooks and the player callbacks are shared by the
 * whole process, so the base fixture sets them up and puts them back around every test. A derived
 * fixture adds three barlines, whose handles the calls for measure content take as the bounds of a
 * measure.
 */
#include <gtest/gtest.h>

#include "midi/engine/score_table.h"
#include "tests/midi/midi_test_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"
#include <tuple>

namespace midi {
namespace {

using namespace midi::testing;

// Keys and scores are made-up addresses that the tests compare but do not read through. Key(1) is
// 0x1010 and Score(1) is 0x9010; the two ranges would first meet at Key(2048), and Key(0) is
// 0x1000, so it does not count as null.
void* Key(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * n)); }
void* Score(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x9000 + 16 * n)); }

// Gives every test an empty score table, a recorder for the words sent to the player, and
// application hooks with known answers.
class ScoreTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScoreTableForTests();
    PlayerRecorder::Install();
    // A new document is linked to its score when this hook answers true. SmallExports clears the
    // hook to get a document that is registered with a null m_pScoreKey.
    AppLink().hasMainWindow = [] { return true; };
    // The mask picks a file kind, and the answer may list several patterns separated by
    // semicolons, with or without a leading star. Other masks give an empty string.
    AppLink().templateFilterExt = [](int mask) -> std::string {
      return mask == 1 ? ".kvx" : mask == 2 ? ".mid;*.rmi" : mask == 4 ? ".tif;*.tiff" : "";
    };
  }
  void TearDown() override {
    ResetScoreTableForTests();
    // Tests replace or clear single hooks, so a fresh link object keeps such a change from
    // reaching the next test.
    AppLink() = MidiAppLink{};
    InitPlayerCallbacks();
  }
};

TEST_F(ScoreTable, TwentyScoresAndNoMore) {
  for (int i = 0; i < kMaxMidiScores; ++i) ASSERT_EQ(VLMMIDI_OnNewScore(Key(i), Score(i)), 1) << i;
  // The table is full, so the call answers 0 and the count stays at 20.
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(20), Score(20)), 0);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 20);
  // Deleting slot 0 closes the gap: Key(1) moves down from slot 1 to slot 0, and the next
  // registration, Key(20), lands in slot 19.
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(0)), 1);
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(20), Score(20)), 1);
  EXPECT_EQ(g_aMidiScoreTable[0].key, Key(1));
  EXPECT_EQ(g_aMidiScoreTable[19].key, Key(20));
  // Every lookup names its own score's document, never the last one registered.
  for (int i = 1; i <= 20; ++i) {
    auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(i), nullptr));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_pScoreKey, Key(i));
    // The lookup has a side effect: the document it finds becomes the current one.
    EXPECT_EQ(g_pCurMidDoc, doc);
  }
  EXPECT_EQ(VLMMIDI_GetNumOfNotLinkedScores(), 0);
}

TEST_F(ScoreTable, DuplicatesRelinkAndProcessingSwitch) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  // A key that is already registered answers 0, yet the call still changes the entry: its score is
  // now Score(2).
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(1), Score(2)), 0);
  EXPECT_EQ(KVXDocToScore(Key(1)), Score(2));
  // The result is the state before the call, so switching off twice gives 1 and then 0, and
  // switching on again below gives 0.
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(0), 1);
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(0), 0);
  // While processing is off the lookup yields null and does not relink either: Score(1) is passed
  // here, but the entry keeps Score(2).
  EXPECT_EQ(VLMMIDI_GetLinkedMidiDoc(Key(1), Score(1)), nullptr);
  EXPECT_EQ(KVXDocToScore(Key(1)), Score(2));
  // New scores are refused while processing is off.
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(3), Score(3)), 0);
  EXPECT_EQ(VLMMIDI_EnableMidiProcessing(1), 0);
  EXPECT_EQ(VLMMIDI_GetScoreOfCurrentMidDoc(), Score(2));
}

TEST_F(ScoreTable, DeletingEntriesKeepsOrder) {
  for (int i = 0; i < 3; ++i) VLMMIDI_OnNewScore(Key(i), Score(i));
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(0)), 1);
  EXPECT_EQ(g_aMidiScoreTable[0].key, Key(1));
  EXPECT_EQ(g_aMidiScoreTable[1].key, Key(2));
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  // This removes the table entry alone. The document lives on and is still the current one,
  // whereas VLMMIDI_OnDelScore below finds no entry left and answers 0.
  EXPECT_EQ(VLMMIDI_DelScoreEntry(Key(2)), 1);
  EXPECT_EQ(g_pCurMidDoc, doc);
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(2)), 0);
  // The current pointer must be cleared before the delete, or the reset in TearDown would start
  // with a pointer to a destroyed document.
  g_pCurMidDoc = nullptr;
  delete doc;  // the caller owns it now
  EXPECT_EQ(VLMMIDI_OnDelScore(Key(9)), 0);
}

TEST_F(ScoreTable, PlayerWordsOfANewScore) {
  // The recorder keeps adding words, so it is emptied first to leave just those of the
  // registration.
  PlayerRecorder::Words().clear();
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  // The order matters as well as the values: the first two words come back at the end in reverse
  // order, around four equal words.
  EXPECT_EQ(PlayerRecorder::Words(), (std::vector<DWORD>{0x88018000, 0x8700C000, 0x86000000, 0x86000000, 0x86000000,
                                                         0x86000000, 0x8700C000, 0x88018000}));
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  // Track 0 belongs to the document itself and track 1 to the first stave of the first part, as
  // TrackNumbering shows.
  EXPECT_EQ(doc->Song().CountTracks(), 2);
  // The busy counter must be back at 0 after a registration, since a document that stays busy
  // would no longer lose its up-to-date flag on user changes.
  EXPECT_EQ(doc->m_nBusy, 0);
  PlayerRecorder::Words().clear();
  EXPECT_EQ(VLMMIDI_ClearMidi(Key(1), Score(1)), 1);
  EXPECT_EQ(doc->Song().CountTracks(), 0);
  EXPECT_EQ(PlayerRecorder::Words().back(), 0x86000000u);
  EXPECT_EQ(VLMMIDI_ClearMidi(Key(5), Score(5)), 1);  // made on demand
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
}

TEST_F(ScoreTable, PathsAndTitlesSwapTheirExtension) {
  VLMMIDI_OnNewScore(Key(1), Score(1));
  // The folder name also contains ".kvx", so the swap must touch the end of the path alone. The
  // upper-case ".KVX" matches the lower-case ".kvx" of the filter.
  ASSERT_EQ(VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/home/u/songs.kvx.d/Opus.KVX", "Opus.KVX"), 1);
  char path[64], title[64];
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  EXPECT_EQ(doc->m_strPathName, "/home/u/songs.kvx.d/Opus.mid");
  EXPECT_EQ(doc->m_strTitle, "Opus.mid");
  // The way back starts from the current document: the stored "Opus.mid" is handed out as
  // "Opus.kvx", with the document itself left on ".mid".
  ASSERT_EQ(VLMMIDI_GetCurrPathNameTitle_KVX(path, sizeof path, title, sizeof title), 1);
  EXPECT_STREQ(path, "/home/u/songs.kvx.d/Opus.kvx");
  EXPECT_STREQ(title, "Opus.kvx");
  // ".tiff" is the second pattern of its filter, so the whole list has to be searched.
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Page.tiff", "Page.tiff");
  EXPECT_EQ(doc->m_strPathName, "/a/Page.mid");
  // A name without a known extension is stored unchanged; nothing is appended.
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Plain", "Plain");
  EXPECT_EQ(doc->m_strPathName, "/a/Plain");
  char small[4];
  // "/a/Plain" needs nine bytes with its terminator, so a buffer of four makes the call answer 0.
  EXPECT_EQ(VLMMIDI_GetCurrPathNameTitle_KVX(small, sizeof small, title, sizeof title), 0);
  // Without the hook no extension is known, and even ".KVX" stays as it is.
  AppLink().templateFilterExt = nullptr;
  VLMMIDI_SetPathNameTitle_MID(Key(1), Score(1), "/a/Opus.KVX", "Opus.KVX");
  EXPECT_EQ(doc->m_strPathName, "/a/Opus.KVX");
  // An unknown key is refused here, while VLMMIDI_ClearMidi makes an entry for one.
  EXPECT_EQ(VLMMIDI_SetPathNameTitle_MID(Key(7), Score(7), "x", "y"), 0);
}

TEST_F(ScoreTable, SmallExports) {
  EXPECT_EQ(VLMMIDI_InitMidiDLL(), 1);
  EXPECT_EQ(VLMMIDI_DoneMidiDLL(), 1);
  EXPECT_EQ(MidiToScore(), 0);
  VLMMIDI_OnNewScore(Key(1), Score(1));
  // The score pointer is required: a registered key with a null score answers 0.
  EXPECT_EQ(VLMMIDI_SetModifiedFlag(Key(1), nullptr, 1), 0);
  EXPECT_EQ(VLMMIDI_SetModifiedFlag(Key(1), Score(1), 1), 1);
  EXPECT_EQ(VLMMIDI_RefreshMidi(Key(1), Score(1), 3), 0);
  EXPECT_EQ(VLMMIDI_StartNote(9, 36, 85), 1);
  EXPECT_EQ(VLMMIDI_StopNote(9, 36), 1);
  // Without a main window a document is registered but not linked.
  AppLink().hasMainWindow = nullptr;
  // Registration succeeds without a main window, but the document gets no score key and no tracks,
  // where a linked one starts with two.
  EXPECT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  EXPECT_EQ(doc->m_pScoreKey, nullptr);
  EXPECT_EQ(doc->Song().CountTracks(), 0);
  EXPECT_EQ(VLMMIDI_OnNewScore(nullptr, nullptr), 1);  // unlinked, kept by the engine
  // The null key was accepted without adding to the count, which still covers Key(1) and Key(2)
  // alone.
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 2);
}

}  // namespace
}  // namespace midi

#include "midi/engine/track_exports.h"

namespace midi {
namespace {

// Asking for a stave widens its part, so the order of these calls matters. Stave 2 makes part 0
// three staves wide with indexes 1 to 3, and part 1 therefore starts at 4.
TEST_F(ScoreTable, TrackNumbering) {
  CMidDoc doc;
  EXPECT_EQ(doc.GetTrackIndex(0, 0), 1);
  EXPECT_EQ(doc.GetTrackIndex(0, 2), 3);
  EXPECT_EQ(doc.GetTrackIndex(1, 0), 4);
  // Stave -1 asks for the part as a whole and gives the negated part number. The reverse lookup
  // below turns -2 into part 2 with stave 0, not -1.
  EXPECT_EQ(doc.GetTrackIndex(2, -1), -2);
  int part, stave;
  for (auto [t, p, s] : {std::tuple{1, 0, 0}, {3, 0, 2}, {4, 1, 0}, {-2, 2, 0}}) {
    doc.GetPartAndStave(t, part, stave);
    EXPECT_EQ(part, p) << t;
    EXPECT_EQ(stave, s) << t;
  }
  CMidDoc big;
  // Asking for stave 35 makes a part 36 staves wide, which pushes the parts behind it up by 36
  // indexes each.
  for (int p = 0; p < 4; ++p) big.GetTrackIndex(p, 35);
  EXPECT_EQ(big.GetTrackIndex(3, 35), kNoTrack);  // 1 + 35 + 3 x 36 would pass 126: refused, not wrapped
  // The refusal leaves earlier parts usable: 1 + 35 + 2 x 36 = 108.
  EXPECT_EQ(big.GetTrackIndex(2, 35), 108);
  EXPECT_EQ(big.GetTrackIndex(40, 0), kNoTrack);
}

// The walk skips channel 9, which General MIDI keeps for percussion, so 8 is followed by 10. At
// the end of the last enabled port it turns round: 15 going up gives 14 with step -1. With a
// second port enabled it goes on there instead, from port 0 channel 15 to port 1 channel 0.
TEST_F(ScoreTable, PortWalkAndDevices) {
  struct Case {
    int mask, port, channel, step, wantPort, wantChannel, wantStep;
  } cases[] = {
      {0b1, 0, 8, 1, 0, 10, 1}, {0b1, 0, 15, 1, 0, 14, -1}, {0b1, 0, 0, -1, 0, 1, 1}, {0b11, 0, 15, 1, 1, 0, 1},
      {0b11, 1, 0, -1, 0, 15, -1},
  };
  for (const auto& c : cases) {
    g_bOutputDevMask = static_cast<BYTE>(c.mask);
    int p = c.port, ch = c.channel, st = c.step;
    VLMMIDI_GetNextPortChannel(&p, &ch, &st);
    EXPECT_EQ(std::tuple(p, ch, st), std::tuple(c.wantPort, c.wantChannel, c.wantStep)) << c.port << "/" << c.channel;
  }
  // Devices 0, 2 and 3 are enabled. Position 1 among them is device 2, and position 5, past the
  // end, still gives an enabled device, 3.
  g_bOutputDevMask = 0b1101;
  EXPECT_EQ(VLMMIDI_DevToDevSet(1), 2);
  EXPECT_EQ(VLMMIDI_DevToDevSet(5), 3);
  // Device 1 is not enabled and gives position 0, the same answer as for device 0. Device 3 is the
  // third enabled one, position 2.
  EXPECT_EQ(VLMMIDI_DevSetToDev(1), 0);
  EXPECT_EQ(VLMMIDI_DevSetToDev(3), 2);
  int p = 5, ch = 5, st = 0;
  // All three values are overwritten whatever they held, and the result is the first pointer
  // passed in.
  EXPECT_EQ(VLMMIDI_GetFirstPortChannel(&p, &ch, &st), &p);
  EXPECT_EQ(std::tuple(p, ch, st), std::tuple(0, 0, 1));
  g_bOutputDevMask = 1;
  CMidDoc doc;
  EXPECT_EQ(g_aOutputDevices[0].caps.Name(), "MIDI Mapper");
  EXPECT_EQ(g_nOutputDevices, 1);
}

TEST_F(ScoreTable, TrackChannelDataSendsOnlyChanges) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
  PlayerRecorder::Words().clear();
  // The arguments after the name include program 5, channel 3 and port 1, then pan -64 and volume
  // 90. Pan is counted from the centre, so -64 is sent as controller 10 with value -64 + 64 = 0.
  ASSERT_EQ(VLMMIDI_SetTrackChannelData(Key(1), Score(1), 0, 0, 0, 0, "Piano", 5, 3, 1, 7, -64, 90, 0, 0, 0, 1), 1);
  auto first = PlayerRecorder::Words();
  EXPECT_NE(std::find(first.begin(), first.end(), ProgramWord(1, 3, 5)), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), ControllerWord(1, 3, 10, 0)), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), ControllerWord(1, 3, 7, 90)), first.end());
  PlayerRecorder::Words().clear();
  VLMMIDI_SetTrackChannelData(Key(1), Score(1), 0, 0, 0, 0, "Piano", 5, 3, 1, 7, -64, 90, 0, 0, 0, 1);
  // Words with the top bit set are commands to the player; those without it are channel messages.
  // Sending the same data again may produce the former but not the latter.
  for (DWORD w : PlayerRecorder::Words()) EXPECT_TRUE(w & 0x80000000u) << std::hex << w;  // no second channel message
  PlayerRecorder::Words().clear();
  // Pan 70 would be 70 + 64 = 134 and is capped at 127. The argument after the volume is now 1,
  // and the words end with controller 123, which is All Notes Off in MIDI, and a player command.
  VLMMIDI_SetTrackChannelData(Key(1), Score(1), 0, 0, 0, 0, "Piano", 5, 3, 1, 7, 70, 90, 1, 0, 0, 1);
  auto w = PlayerRecorder::Words();
  EXPECT_NE(std::find(w.begin(), w.end(), ControllerWord(1, 3, 10, 127)), w.end());
  // Checked before the index below, because size() - 2 would wrap round for a shorter list.
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[w.size() - 2], ControllerWord(1, 3, 123, 0));
  EXPECT_EQ(w.back(), CommandWord(0x81, 0x13, 0x87));
  // Ports beyond the channel-state table and channels beyond 15 are refused.
  EXPECT_EQ(VLMMIDI_SetTrackChannelData(Key(1), Score(1), 0, 0, 0, 0, "x", 5, 3, 255, 0, 0, 90, 0, 0, 0, 1), 0);
  EXPECT_EQ(VLMMIDI_SetTrackChannelData(Key(1), Score(1), 0, 0, 0, 0, "x", 5, 16, 0, 0, 0, 90, 0, 0, 0, 1), 0);
  // The second score's document stayed untouched.
  auto* other = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  // 0xFF marks a program not set yet; a call that reached the wrong document would have left 5
  // here.
  EXPECT_EQ(other->Channel(1, 3).program, 0xFF);
  EXPECT_EQ(other->Song().CountTracks(), 2);
}

TEST_F(ScoreTable, StateSwitches) {
  // An unknown score is not up to date, but with processing off the answer is 1 for any key, since
  // there is nothing to bring up to date.
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(Key(9), Score(9)), 0);
  VLMMIDI_EnableMidiProcessing(0);
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(Key(9), Score(9)), 1);
  VLMMIDI_EnableMidiProcessing(1);
  // Null pointers address no single score. The value is set before any score exists, and the one
  // registered next reads it back as 1.
  EXPECT_EQ(VLMMIDI_SetAllowNotesOverlap(nullptr, nullptr, 1), 0);
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  EXPECT_EQ(VLMMIDI_GetAllowNotesOverlap(Key(1), Score(1)), 1);
  VLMMIDI_SetAllowNotesOverlap(nullptr, nullptr, 0);
  EXPECT_EQ(VLMMIDI_SetMidiUpToDate(Key(1), Score(1), 0), 0);
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(Key(1), Score(1)), 0);
  EXPECT_EQ(VLMMIDI_MaketMidiUpToDate(Key(1), Score(1)), 1);
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(Key(1), Score(1)), 1);
  EXPECT_EQ(VLMMIDI_SetIgnoreJumps(1), 1);
  EXPECT_EQ(VLMMIDI_GetIgnoreJumps(), 1);
  // This switch takes no key and so is not tied to a document of this test; it is put back for the
  // tests that follow.
  VLMMIDI_SetIgnoreJumps(0);
  // Both results give the state before the call: enabled at first, disabled at the second.
  EXPECT_EQ(VLMMIDI_UndoEnable(Key(1), Score(1), 0), 1);
  EXPECT_EQ(VLMMIDI_UndoEnable(Key(1), Score(1), 1), 0);
  EXPECT_EQ(VLMMIDI_UpdateViews(Key(1), Score(1)), 1);
  EXPECT_EQ(VLMMIDI_EnableUpdatingViews(Key(1), Score(1), 0), 0);
  // The fixture's own address stands for a window; any pointer that is not null will do.
  EXPECT_NE(VLMMIDI_SetMessageWindow(Key(1), Score(1), this), nullptr);
  EXPECT_EQ(VLMMIDI_SetMsgWindow(Key(3), Score(3), this), 0);
  EXPECT_EQ(VLMMIDI_UpdateDevsInTracks(Key(1), Score(1)), 1);
  PlayerRecorder::Words().clear();
  // The single settings byte is stored in setting1 of device 0, and a player command ends the
  // words sent.
  BYTE settings[1] = {9};
  EXPECT_EQ(VLMMIDI_SetGeneralMidiSettings(Key(1), Score(1), settings, 1, 1), 1);
  EXPECT_EQ(PlayerRecorder::Words().back(), 0x82FFF001u);
  EXPECT_EQ(g_aOutputDevices[0].setting1, 9);
  char name[32];
  // The result is the length without the terminator: "Grand Piano" has 11 characters.
  EXPECT_EQ(VLMMIDI_GetInstrName(0, 0, name, sizeof name), 11);
  EXPECT_STREQ(name, "Grand Piano");
  EXPECT_GT(VLMMIDI_GetInstrSetName(7, name, sizeof name), 0);
  EXPECT_EQ(VLMMIDI_GetDrumName(7, 35, name, sizeof name), 14);
}

TEST_F(ScoreTable, SaveMidiAnswersTheWrite) {
  kelvo::testing::TempDir dir;
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  ASSERT_EQ(VLMMIDI_NewTrack(Key(1), Score(1), 0, 0), 1);
  EXPECT_EQ(VLMMIDI_SaveMidi(Key(1), Score(1), dir.File("a.mid").c_str(), 2), 1);
  // A Standard MIDI File begins with the chunk name MThd, so four bytes show that a file of the
  // right kind was written.
  EXPECT_EQ(kelvo::testing::ReadFileBytes(dir.File("a.mid")).substr(0, 4), "MThd");
  kelvo::testing::ScriptedUiAgent agent;
  // The expected message must be scripted before the failing save, because the box is answered
  // while the call runs.
  agent.ExpectMessageBox("Unable to open file");
  EXPECT_EQ(VLMMIDI_SaveMidi(Key(1), Score(1), dir.File("no/such/dir/a.mid").c_str(), 2), 0);
  // An unknown key answers 0 without opening a message box.
  EXPECT_EQ(VLMMIDI_SaveMidi(Key(4), Score(4), dir.File("b.mid").c_str(), 2), 0);
}

}  // namespace
}  // namespace midi

#include "midi/engine/bar_exports.h"

namespace midi {
namespace {

TEST_F(ScoreTable, BarLinesThroughTheExports) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
  void* k = Key(1);
  void* s = Score(1);
  // Two staves (stave numbers 0 and 1) of score part 0, barlines of system 1 at 0, 384, 768.
  int a0 = VLMMIDI_PutBarLine(k, s, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
  int a1 = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 384, 0, 0);
  int a2 = VLMMIDI_PutBarLine(k, s, 0, 1, 3, 0, 0, 0, 0, 1, 0, 0, 768, 0, 0);
  // Stave 1 gets barlines at the same times, 0 and 384, as stave 0. They are the same barlines
  // seen from another stave, so no further repeat bars may appear on track 0.
  int b0 = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1);
  int b1 = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 384, 0, 1);
  ASSERT_TRUE(a0 && a1 && a2 && b0 && b1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(k, nullptr));
  CMidiTrack* own = doc->Song().GetTrack(0);
  CMidiTrack* st0 = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  ASSERT_TRUE(own && st0);
  int repeatBars = 0;
  // Track 0 carries one repeat bar for each barline: five calls, but three different times.
  for (CMidiBar* b = own->At(own->m_wFirstBar)->AsBar(); b; b = b->NextBar()) {
    EXPECT_TRUE(b->IsRepeatBar());
    ++repeatBars;
  }
  EXPECT_EQ(repeatBars, 3);  // stave index 1 put none
  // Bars on different tracks belong together through a shared id, not through their handles. The
  // handle from the stave track is turned into the id, and the id finds the repeat bar on track 0.
  CMidiBar* rb0 = own->At(FindBarById(*own, GetBarId(*st0, static_cast<WORD>(a0))))->AsBar();
  EXPECT_EQ(rb0->GetPassCount(), 2);  // a repeat start counted 1 plays twice
  EXPECT_EQ(VLMMIDI_ChangeBarLineRepet(k, s, 1, 0, 3, 0, 0, 0, 0, a0, 0), 1);
  EXPECT_EQ(rb0->GetLastPass(), 3);
  EXPECT_TRUE(TrackInvariants(*own));
  EXPECT_TRUE(TrackInvariants(*st0));

  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, a1), 384);
  // A handle without a bar and an unknown key both give -1, which cannot be mistaken for the valid
  // time 0.
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, 0xFFFF), -1);
  EXPECT_EQ(VLMMIDI_GetTime(Key(9), s, 0, 0, a1), -1);
  // Jump flags of two staves on one barline merge on the repeat bar.
  EXPECT_EQ(VLMMIDI_SetBarJumpFlags(k, s, 0, 0, a1, kJumpFine), 1);
  EXPECT_EQ(VLMMIDI_SetBarJumpFlags(k, s, 0, 1, b1, kJumpSegno), 1);  // the other stave of the same barline
  CMidiBar* rb1 = own->At(FindBarById(*own, GetBarId(*st0, static_cast<WORD>(a1))))->AsBar();
  EXPECT_EQ(rb1->GetJumpFlags(), kJumpFine | kJumpSegno);
  // The value 255 is refused and answers 0, the same answer as for flags that are already set.
  EXPECT_EQ(VLMMIDI_SetBarJumpFlags(k, s, 0, 0, a1, 255), 0);
  EXPECT_EQ(VLMMIDI_SetBarJumpFlags(k, s, 0, 0, a1, kJumpFine), 0);  // nothing new
  // Trill fields and clef signs.
  EXPECT_EQ(VLMMIDI_SetBarTrill(k, s, 0, 0, a1, 60, 62, 3, 2, 5), 1);
  // The values 255, -1 and 16 leave the stored fields alone, as the reads below show: 5, 60 and 3
  // are still there.
  VLMMIDI_SetBarTrill(k, s, 0, 0, a1, 255, 255, -1, -1, 16);
  unsigned char trill = 0, first = 0, clef = 0;
  int phase = 0;
  // Fields that are not wanted are passed as null pointers and skipped.
  EXPECT_EQ(VLMMIDI_GetBarClefSigns(k, s, 0, 0, a1, &clef, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &first,
                                    nullptr, &phase, nullptr, &trill, nullptr, nullptr), 1);
  EXPECT_EQ(trill, 5);
  EXPECT_EQ(first, 60);
  EXPECT_EQ(phase, 3);
  EXPECT_EQ(VLMMIDI_SetBarClefSigns(k, s, 0, 0, a1, 3, -2, 3, 2, 1, 255, 255, 0, 127), 1);
  // The call named a bar on the stave track, yet the repeat bar on track 0 shows the new signs.
  // The clef takes the low four bits of its byte, so the rest is masked off.
  EXPECT_EQ(rb1->m_bClef & 15, 3);
  EXPECT_EQ(rb1->m_bNumerator, 3);
  // Bar handle 0 names no bar and is still answered with 1.
  EXPECT_EQ(VLMMIDI_SetBarClefSigns(k, s, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0), 1);
  // Moving and deleting a barline.
  EXPECT_EQ(VLMMIDI_ChangeBarLineTime(k, s, 480, 0, 0, a1, 1), 1);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, a2), 864);
  EXPECT_EQ(rb1->AbsTime(), 480);
  EXPECT_EQ(VLMMIDI_DeleteBarLine(k, s, 0, 0, a1, 0), 1);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, a1), -1);
  EXPECT_TRUE(TrackInvariants(*own));
  EXPECT_TRUE(TrackInvariants(*st0));
  EXPECT_EQ(VLMMIDI_GetSysBegTime(k, s, 1, 0, 0), 0);
  EXPECT_EQ(VLMMIDI_GetSysBegTime(k, s, 0, 0, 0), 0);
  // The other score's document saw nothing of it.
  auto* other = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  EXPECT_EQ(other->Song().GetTrack(0)->m_wBarCount, 0);
}

TEST_F(ScoreTable, PlayRange) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  // The range below reaches the third measure, so the map must already hold that many without any
  // barline having been put.
  ASSERT_GT(doc->m_measureMap.GetCount(), 3);
  // Measures count from 1 and both ends belong to the range. With 384 ticks each, 2 to 3 runs from
  // 1 x 384 = 384 to 3 x 384 = 1152.
  EXPECT_EQ(VLMMIDI_SetPlayRange(Key(1), Score(1), 2, 3), 1);
  EXPECT_EQ(doc->m_lPlayFrom, 384);
  EXPECT_EQ(doc->m_lPlayTo, 1152);
  // A range whose end lies before its start sets both ends to INT_MAX.
  VLMMIDI_SetPlayRange(Key(1), Score(1), 1, 0);
  EXPECT_EQ(doc->m_lPlayFrom, INT_MAX);
  EXPECT_EQ(doc->m_lPlayTo, INT_MAX);
}

}  // namespace
}  // namespace midi

#include "midi/engine/content_exports.h"

namespace midi {
namespace {

// Adds one score with barlines at 0, 384 and 768 on its first stave, which makes two measures of
// 384 ticks, and a second score that must stay untouched. A failed assertion in SetUp keeps the
// test body from running.
class MeasureContent : public ScoreTable {
 protected:
  void SetUp() override {
    ScoreTable::SetUp();
    ASSERT_EQ(VLMMIDI_OnNewScore(k, s), 1);
    ASSERT_EQ(VLMMIDI_OnNewScore(Key(2), Score(2)), 1);
    bars[0] = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
    bars[1] = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 384, 0, 0);
    bars[2] = VLMMIDI_PutBarLine(k, s, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 768, 0, 0);
    doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(k, nullptr));
    track = doc->Song().GetTrack(doc->GetTrackIndex(0, 0));
  }
  // Returns the last note-on in list order, not the one inserted last, so a test has to put its
  // notes at rising times to get the newest. The result is null when the track has no notes.
  CMidiNote* LastNoteOn() {
    CMidiNote* found = nullptr;
    for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e))
      if (e->IsNote() && e->IsNoteOn()) found = static_cast<CMidiNote*>(e);
    return found;
  }
  void* k = Key(1);
  void* s = Score(1);
  int bars[3] = {};
  CMidDoc* doc = nullptr;
  CMidiTrack* track = nullptr;
};

// The stored value is microseconds per quarter, 60,000,000 divided by the tempo: 120 gives 500000,
// and 7 gives 8571428.57, rounded up to 8571429. A negative tempo counts by its size; zero and a
// part other than 0 are refused.
TEST_F(MeasureContent, Tempos) {
  struct Case {
    int value, part;
    int result;
    LONG us;
  } cases[] = {{120, 0, 1, 500000}, {7, 0, 1, 8571429}, {-120, 0, 1, 500000}, {0, 0, 0, 0}, {120, 1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VLMMIDI_PutTempoToMeasure(k, s, c.part, 0, 0, 0, 0, c.value, 0), c.result) << c.value;
    if (c.result) {
      EXPECT_EQ(doc->Song().GetTempoAt(0), c.us) << c.value;
    }
  }
}

TEST_F(MeasureContent, Notes) {
  // The last argument but one shifts by octaves: 60 + 12 = 72. The first of the two marks set to 1
  // in these calls raises velocity 100 to 123, and the other brings 30 up to 110.
  ASSERT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 60, 0, 96, 0, 0, 1, 0, 0, 100, 0, 1, 0), 1);
  EXPECT_EQ(LastNoteOn()->Pitch(), 72);
  EXPECT_EQ(LastNoteOn()->Velocity(), 123);
  EXPECT_EQ(LastNoteOn()->GetParentHandle(), bars[0]);
  ASSERT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 50, 96, 48, 0, 0, 0, 1, 0, 30, 0, 0, 0), 1);
  EXPECT_EQ(LastNoteOn()->Velocity(), 110);
  // The shifted pitch is checked, not the one passed in: 120 + 12 = 132 is above 127, and below 5
  // - 12 = -7 is negative.
  EXPECT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 120, 0, 96, 0, 0, 0, 0, 0, 100, 0, 1, 0), 0);
  EXPECT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 5, 0, 96, 0, 0, 0, 0, 0, 100, 0, -1, 0), 0);
  // Legato: a quarter lasts 120 ticks and the next barline is crossed.
  ASSERT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 64, 284, 96, 0, 0, 0, 0, 0, 90, 1, 0, 0), 1);
  EXPECT_EQ(LastNoteOn()->GetLength(), 120);
  unsigned char clef;
  int crossing = 0;
  VLMMIDI_GetBarClefSigns(k, s, 0, 0, bars[1], &clef, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, &crossing);
  EXPECT_EQ(crossing, 1);
  EXPECT_EQ(VLMMIDI_ClearBarNoteCrossing(k, s, 0, 0, bars[1]), 1);
  VLMMIDI_GetBarClefSigns(k, s, 0, 0, bars[1], &clef, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, &crossing);
  EXPECT_EQ(crossing, 0);
  EXPECT_TRUE(TrackInvariants(*track));
  auto* other = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(2), nullptr));
  EXPECT_EQ(other->Song().GetTrack(1)->m_events.UsedCount(), 2);  // key signature and end of track only
}

TEST_F(MeasureContent, WholeMeasureAndTies) {
  // With bit 30 set the length is not a tick count: the note fills its measure of 384 ticks.
  ASSERT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 61, 0, (1 << 30) | 5, 1, 0, 0, 0, 0, 80, 0, 0, 0), 1);
  CMidiNote* first = LastNoteOn();
  EXPECT_EQ(first->GetLength(), 384);
  // The tie end finds its predecessor a semitone higher and takes its pitch.
  ASSERT_EQ(VLMMIDI_PutNoteToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 0, 0, 60, 0, 96, 0, 1, 0, 0, 0, 80, 0, 0, 0), 1);
  EXPECT_EQ(LastNoteOn()->Pitch(), 61);
  // The tied length adds both notes, 384 + 96 = 480, while the first note's own length stays 384.
  EXPECT_EQ(first->GetTiedLength(), 480);
}

TEST_F(MeasureContent, SignaturesCrescendosLyricsAndControllers) {
  ASSERT_EQ(VLMMIDI_TimeSignToMeasure(k, s, 0, 0, bars[1], 3, 8, 1), 1);
  CMidiTrack* t0 = doc->Song().GetTrack(0);
  CMidiMetaEvent* ts = nullptr;
  for (CMidiEvent* e = t0->First(); e; e = t0->NextOf(*e))
    if (e->IsMetaType(kMetaTimeSig) && e->AbsTime() == 384) ts = e->AsMeta();
  ASSERT_TRUE(ts);
  // A MIDI time signature stores the lower number as a power of two, so 8 is written as 03. With
  // 96 ticks to the quarter, an eighth is 48 and the measure 3 x 48 = 144.
  EXPECT_EQ(Hex(ts->Data()), "03 03 18 08");
  EXPECT_EQ(doc->m_measureMap.GetLength(1), 144);
  EXPECT_EQ(VLMMIDI_TimeSignToMeasure(k, s, 0, 0, bars[1], 3, 6, 0), 1);
  EXPECT_EQ(VLMMIDI_TimeSignToMeasure(k, s, 1, 0, bars[1], 3, 8, 0), 0);
  EXPECT_EQ(VLMMIDI_KeySignToMeasure(k, s, 0, 0, bars[1], -3, 0), 1);

  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 1, 1, 0, 0), 1);
  ASSERT_EQ(VLMMIDI_PutCrescendoToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 1, 0, 380), 1);
  std::vector<int> levels;
  for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e))
    if (e->GetClass() == MidiClass::Crescendo) levels.push_back(static_cast<CMidiCrescendo*>(e)->m_bLevel);
  // Levels come in list order: the call with 1 after the bars, at offset 0, gives 105, and the one
  // with 0, at offset 380, gives 50.
  EXPECT_EQ(levels, (std::vector<int>{105, 50}));

  ASSERT_EQ(VLMMIDI_PutLyricToMeasure(k, s, 0, 0, 0, bars[1], bars[2], 0, "la"), 1);
  int lyrics = 0, atZero = 0;
  for (CMidiEvent* e = track->First(); e; e = track->NextOf(*e))
    if (e->IsMetaType(kMetaLyric)) {
      ++lyrics;
      if (e->AbsTime() == 0) ++atZero;
    }
  // One call leaves two lyric events: the one asked for and another at time 0, although the
  // measure starts at 384.
  EXPECT_EQ(lyrics, 2);
  EXPECT_EQ(atZero, 1);
  EXPECT_EQ(VLMMIDI_PutLyricToMeasure(k, s, 0, 0, 0, 0, bars[2], 0, "x"), 0);  // needs a start bar

  EXPECT_EQ(VLMMIDI_PutVolumeToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 90, 10), 1);
  EXPECT_EQ(VLMMIDI_PutPedalToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 0, 0, 1, 20), 1);
  // Controller 64 is the sustain pedal and 7 the volume. The 1 for pedal down is stored as the
  // full value 127.
  EXPECT_EQ(track->GetController(0, 64, 100, nullptr), 127);
  EXPECT_EQ(track->GetController(0, 7, 100, nullptr), 90);
  EXPECT_EQ(VLMMIDI_PutProgChangeToMeasure(k, s, 0, 0, bars[0], 0, 0, 12), 1);
  EXPECT_EQ(VLMMIDI_PutProgChangeToMeasure(k, s, 0, 0, bars[2], 0, 0, 12), 0);  // no bar after it
  EXPECT_EQ(VLMMIDI_PutChanCableToMeasure(k, s, 0, 0, bars[0], 0, 0, 16, 16, 1, 5), 1);
  // Port and channel share a byte, the port in the upper four bits: port 1 and channel 5 give
  // 0x15.
  EXPECT_EQ(track->m_aVoiceMap[0], 0x15);
  EXPECT_EQ(VLMMIDI_PutShortCrescToMeasure(k, s, 0, 0, 0, bars[0], bars[1], 50, 100, 96, 0), 1);
  EXPECT_EQ(VLMMIDI_ProcessCrescendos(k, s, 0, 0, bars[0], bars[1]), 1);
  EXPECT_EQ(VLMMIDI_ProcessCrescendos(k, s, 0, 0, 0, bars[1]), 0);
  EXPECT_TRUE(TrackInvariants(*track));
}

}  // namespace
}  // namespace midi

namespace midi {
namespace {

TEST_F(MeasureContent, MeasureDurations) {
  int shorter = 0, longer = 0;
  // The result is the new length. Going from 384 to 288 reports a shorter measure through the
  // first pointer, and the later barline moves by the same 96 ticks, from 768 to 672.
  EXPECT_EQ(VLMMIDI_SetMeasureDuration(k, s, 0, 0, bars[0], bars[1], 288, 0, &shorter, &longer), 288);
  EXPECT_EQ(shorter, 1);
  EXPECT_EQ(longer, 0);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, bars[1]), 288);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, bars[2]), 672);  // later measures keep their lengths
  EXPECT_EQ(doc->m_measureMap.GetLength(0), 288);
  EXPECT_EQ(doc->m_measureMap.GetLength(1), 384);
  // Every track of the score part moved its bar of that barline alike.
  CMidiTrack* own = doc->Song().GetTrack(0);
  EXPECT_EQ(own->At(FindBarById(*own, GetBarId(*track, static_cast<WORD>(bars[1]))))->AbsTime(), 288);
  // Null is accepted for both report pointers. The measure starts at 288, so its end is 288 + 48 =
  // 336.
  EXPECT_EQ(VLMMIDI_SetMeasureDuration(k, s, 0, 0, bars[1], bars[2], 48, 0, nullptr, nullptr), 48);
  EXPECT_EQ(VLMMIDI_GetTime(k, s, 0, 0, bars[2]), 336);
  // Bit 30 again means no tick count: the measure comes out at 384 ticks.
  EXPECT_EQ(VLMMIDI_SetMeasureDuration(k, s, 0, 0, bars[1], bars[2], (1u << 30) | 5, 0, nullptr, nullptr), 384);
  EXPECT_EQ(VLMMIDI_SetMeasureDuration(Key(9), s, 0, 0, bars[1], bars[2], 48, 0, nullptr, nullptr), -1);
  // A measure of one tick cannot halve its beat past 2^7: no division by zero, a measure of 3 ticks.
  EXPECT_EQ(VLMMIDI_SetMeasureDuration(k, s, 0, 0, bars[1], bars[2], 1, 0, nullptr, nullptr), 3);
  EXPECT_GT(doc->m_measureMap.GetCount(), 0);
  EXPECT_TRUE(TrackInvariants(*track));
}

}  // namespace
}  // namespace midi

#include "midi/engine/name_sets.h"

namespace midi {
namespace {

// The map is indexed by the number minus 120: 144 - 120 = 24 finds 49. The numbers just outside,
// 119 and 145, give 0.
TEST_F(ScoreTable, DrumMapPitches) {
  BYTE map[kDrumMapEntries] = {};
  map[0] = 36;
  map[24] = 49;
  SetDrumMap(map, kDrumMapEntries);
  EXPECT_EQ(VLMMIDI_RelDrumSetToMidiPitch(120), 36);
  EXPECT_EQ(VLMMIDI_RelDrumSetToMidiPitch(144), 49);
  EXPECT_EQ(VLMMIDI_RelDrumSetToMidiPitch(119), 0);
  EXPECT_EQ(VLMMIDI_RelDrumSetToMidiPitch(145), 0);
  // The map is not part of what the fixture resets by hand, so the test takes its own away again.
  SetDrumMap(nullptr, 0);
}

// The up-to-date flag falls when three things hold at once: the busy counter is 0, the hint is
// kHintChanged and a record is passed. Each of the earlier calls lacks one of them.
TEST_F(ScoreTable, UserChangesClearUpToDateEngineChangesDoNot) {
  ASSERT_EQ(VLMMIDI_OnNewScore(Key(1), Score(1)), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(Key(1), nullptr));
  MidiHintRecord r;
  // Raising the counter by hand plays the part of an engine call at work.
  doc->m_nBusy = 1;
  doc->UpdateViews(nullptr, kHintChanged, &r);
  EXPECT_TRUE(doc->m_bUpToDate);
  doc->m_nBusy = 0;
  for (int hint : {21, 26, 28}) doc->UpdateViews(nullptr, hint, &r);
  doc->UpdateViews(nullptr, kHintChanged, nullptr);
  EXPECT_TRUE(doc->m_bUpToDate);
  doc->UpdateViews(nullptr, kHintChanged, &r);
  EXPECT_FALSE(doc->m_bUpToDate);
  // Every export that changes the document holds the busy counter: its changes keep the flag.
  VLMMIDI_SetMidiUpToDate(Key(1), Score(1), 1);
  int bar = VLMMIDI_PutBarLine(Key(1), Score(1), 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0);
  ASSERT_NE(bar, 0);
  EXPECT_EQ(VLMMIDI_IsMidiUpToDate(Key(1), Score(1)), 1);
}

}  // namespace
}  // namespace midi
