// The MIDI document as a user of the shell meets it: made new, opened from a file, saved under another name and
// kind through the file prompt, closed; and what it derives for its tracks.
#include <gtest/gtest.h>

#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_file.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/player.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "platform/framework/docview.h"
#include "tests/midi/midi_test_support.h"
#include "tests/midi/midicsv_support.h"
#include "tests/support/scripted_ui_agent.h"
#include "tests/support/test_env.h"

namespace {

// The frame needs a view class it can create at run time. OnDraw is pure virtual in CView, so the
// empty override is what makes this one instantiable.
class SongView : public CView {
  DECLARE_DYNCREATE(SongView)
 public:
  void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(SongView, CView)

class ShellMain : public CMDIFrameWnd {
  DECLARE_DYNCREATE(ShellMain)
};
IMPLEMENT_DYNCREATE(ShellMain, CMDIFrameWnd)

using midi::CMidDoc;

// A small MDI shell around CMidDoc. InitInstance makes the main frame and registers one template,
// which ties the document to a plain child frame and SongView; the fixture calls it directly
// instead of running a message loop.
class ShellApp : public CWinApp {
 public:
  ShellApp() : CWinApp("Kelvo MIDI test") {}
  BOOL InitInstance() override {
    auto* main = new ShellMain;
    if (!main->LoadFrame(30000)) return FALSE;
    m_pMainWnd = main;
    AddDocTemplate(
        new CMultiDocTemplate(30200, RUNTIME_CLASS(CMidDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(SongView)));
    main->ShowWindow(SW_SHOW);
    return TRUE;
  }
};

}  // namespace

namespace midi {
namespace {

using namespace midi::testing;

// Runs the shell in process: tests open documents through m_app or post menu commands to its main
// frame, and the scripted agent answers the prompts these raise.
class MidiDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    g_strMidiSequencer = "kelvo-no-such-sequencer";
    ASSERT_TRUE(m_app.InitInstance());
    m_main = static_cast<ShellMain*>(m_app.m_pMainWnd);
  }
  // The order matters: the main window closes first, pumping lets the destruction it causes
  // finish, and then the application and the desktop are taken down. The current document is
  // cleared last because it may point at a document that went with its frames or with the test's
  // stack.
  void TearDown() override {
    if (m_app.m_pMainWnd) m_app.m_pMainWnd->SendMessage(WM_CLOSE);
    m_app.PumpUntilIdle();
    m_app.ExitInstance();
    platform::framework::ResetDesktopForTests();
    g_pCurMidDoc = nullptr;
    g_strMidiSequencer = "default";
  }
  // Posts the command as a menu would and pumps until it has run, so its effects can be checked on
  // return. A prompt opens inside the pumping, so its answer must be given to m_agent beforehand.
  void Command(UINT id) {
    m_main->PostMessage(WM_COMMAND, id, 0);
    m_app.PumpUntilIdle();
  }
  // The shell registers a single template, so the first one is the MIDI template.
  CDocTemplate* Template() {
    POSITION p = m_app.GetFirstDocTemplatePosition();
    return m_app.GetNextDocTemplate(p);
  }
  int Documents() {
    int n = 0;
    // GetNextDoc moves p on and leaves it null after the last document, which ends the loop.
    for (POSITION p = Template()->GetFirstDocPosition(); p;)
      if (Template()->GetNextDoc(p)) ++n;
    return n;
  }
  // A format-1 song with one note, written as a RIFF file.
  void WriteRiffSong(const std::string& path) {
    CMidDoc d;
    // WriteMidiFile takes no document, so the song to be written has to be the current one for
    // this scope.
    CurrentMidDoc c(&d);
    ASSERT_TRUE(d.InitNewSong());
    CMidiNote n(true);
    n.m_lTime = 96;
    n.m_bData1 = 64;
    n.m_bData2 = 90;
    n.InsertByTime(*d.Song().GetTrack(1), true, false, 0, 96, false, false);
    ASSERT_EQ(WriteMidiFile(path.c_str(), kFormat1Rmid), 1);
  }

  // Declared before m_app, so the agent and the folder are built first and outlive the application
  // that uses them.
  kelvo::testing::ScriptedUiAgent m_agent;
  kelvo::testing::TempDir m_dir;
  ShellApp m_app;
  ShellMain* m_main = nullptr;
};

TEST_F(MidiDocument, NewOpenSaveAsAndClose) {
  // New: an empty song of two tracks.
  auto* fresh = dynamic_cast<CMidDoc*>(m_app.OpenDocumentFile(nullptr));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Song().CountTracks(), 2);
  EXPECT_FALSE(fresh->IsModified());
  EXPECT_GT(fresh->m_measureMap.GetCount(), 0);
  // The song's end is kept at the end of the last measure, not at the last event.
  EXPECT_EQ(fresh->m_lSongEnd, fresh->m_measureMap.GetEnd(fresh->m_measureMap.GetCount() - 1));

  // Open: the song read from the RIFF file; its folder becomes the save folder.
  const std::string path = m_dir.File("song.rmi");
  WriteRiffSong(path);
  auto* opened = dynamic_cast<CMidDoc*>(m_app.OpenDocumentFile(path.c_str()));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Documents(), 2);
  EXPECT_EQ(opened->GetPathName(), path.c_str());
  EXPECT_EQ(opened->GetTitle(), "song.rmi");
  EXPECT_EQ(opened->SongCode(), kFormat1Rmid);
  EXPECT_EQ(g_strDirSaveMIDI, m_dir.Path().c_str());

  // Save As: the prompt preselects the song's own kind; the user picks format 0 and a name without extension.
  platform::ui::Answer answer;
  // The answer overrides what the prompt proposed: filter 1 is format 0, while the song's own
  // kind, format 1 in a RIFF file, is filter 4. The name has no extension, so the chosen filter
  // must supply ".mid".
  answer.result = IDOK;
  answer.values = {m_dir.File("copy")};
  answer.fields["filterIndex"] = "1";
  m_agent.Expect("FileSave", "Save MIDI File As", answer);
  Command(ID_FILE_SAVE_AS);
  ASSERT_TRUE(m_agent.AllAnswered());
  const platform::ui::Question& asked = m_agent.Asked().back();
  EXPECT_EQ(asked.fields.at("filterIndex"), "4");
  EXPECT_EQ(asked.fields.at("file"), "song");
  EXPECT_EQ(asked.fields.at("initialDir"), m_dir.Path());
  EXPECT_NE(asked.fields.at("filter").find("RIFF MIDI Format 1 (*.rmi)"), std::string::npos);
  const std::string copy = m_dir.File("copy.mid");
  EXPECT_EQ(opened->GetPathName(), copy.c_str());
  const std::string bytes = kelvo::testing::ReadFileBytes(copy);
  std::vector<CsvRecord> csv;
  ASSERT_TRUE(MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &csv));
  // Format 0, one track, 96 ticks to the quarter: the two tracks of the song have been merged into
  // one. The note written by WriteRiffSong must therefore turn up in track 1 at time 96 with key
  // 64 and velocity 90.
  EXPECT_EQ(csv.front(), (CsvRecord{0, 0, "Header", "0, 1, 96"}));
  bool note = false;
  for (const CsvRecord& r : csv) note |= r == CsvRecord{1, 96, "Note_on_c", "0, 64, 90"};
  EXPECT_TRUE(note);

  // Cancelling the prompt saves nothing.
  m_agent.Expect("FileSave", "", platform::ui::Answer{});
  Command(ID_FILE_SAVE_AS);
  EXPECT_TRUE(m_agent.AllAnswered());

  // Save of a file that can be read and written asks nothing; Close closes the frame and the document.
  Command(ID_FILE_SAVE);
  // Still the two Save As prompts; a third entry would mean that Save had asked too.
  EXPECT_EQ(m_agent.Asked().size(), 2u);
  Command(ID_FILE_CLOSE);
  EXPECT_EQ(Documents(), 1);
  // Compares the pointer's value and must not follow it, as the document has been closed.
  EXPECT_NE(g_pCurMidDoc, opened);  // the closed document is no longer current
}

TEST_F(MidiDocument, RefreshIsForLinkedDocumentsOnly) {
  CMidDoc doc;
  CCmdUI ui;
  ui.m_nID = ID_MIDI_REFRESH;
  ASSERT_TRUE(doc.OnCmdMsg(ID_MIDI_REFRESH, CN_UPDATE_COMMAND_UI, &ui, nullptr));
  EXPECT_FALSE(ui.m_bEnabled);
  int key;
  // The key's address is what links the document; the integer itself is not read here.
  doc.m_pScoreKey = &key;
  CCmdUI linked;
  linked.m_nID = ID_MIDI_REFRESH;
  ASSERT_TRUE(doc.OnCmdMsg(ID_MIDI_REFRESH, CN_UPDATE_COMMAND_UI, &linked, nullptr));
  EXPECT_TRUE(linked.m_bEnabled);
  CCmdUI save;
  save.m_nID = ID_FILE_SAVE;
  ASSERT_TRUE(doc.OnCmdMsg(ID_FILE_SAVE, CN_UPDATE_COMMAND_UI, &save, nullptr));
  EXPECT_TRUE(save.m_bEnabled);
  // A linked document never closes with its frames, and losing its last view leaves it open.
  doc.m_bAutoDelete = FALSE;
  EXPECT_TRUE(doc.CanCloseFrame(nullptr));
  doc.OnChangedViewList();
  EXPECT_EQ(g_pCurMidDoc, &doc);  // the command route made it current
  g_pCurMidDoc = nullptr;
}

TEST_F(MidiDocument, FrameTitlesKeepTheirSuffix) {
  auto* doc = dynamic_cast<CMidDoc*>(m_app.OpenDocumentFile(nullptr));
  ASSERT_NE(doc, nullptr);
  POSITION p = doc->GetFirstViewPosition();
  CWnd* frame = doc->GetNextView(p)->GetParentFrame();
  ASSERT_NE(frame, nullptr);
  // Stands for the second window of one document. The title is then set in the member directly, so
  // the new caption can come from UpdateFrameTitles alone, which must keep the ":2".
  frame->SetWindowText("Untitled1:2");
  doc->m_strTitle = "Opus.mid";
  doc->UpdateFrameTitles();
  CString text;
  frame->GetWindowText(text);
  EXPECT_EQ(text, "Opus.mid:2");
  EXPECT_EQ(doc->GetTitleText(false), "Opus");
  EXPECT_EQ(doc->GetTitleText(true), "Opus.mid");
  // Its frames destroyed, a MIDI document of its own closes with them.
  doc->DestroyFrames();
  m_app.PumpUntilIdle();
  EXPECT_EQ(Documents(), 0);
}

// The link's lambda captures nothing, so it reads the template from here.
CDocTemplate* g_template = nullptr;

TEST_F(MidiDocument, AMidiDocumentOfItsOwnLivesInTheMidiTemplate) {
  g_template = Template();
  AppLink().hasMainWindow = [] { return true; };
  AppLink().docTemplate = [](int mask) { return mask == 2 ? g_template : nullptr; };
  // Without a key the document belongs to no score: the score count stays 0, and the document
  // appears in the template's list instead.
  ASSERT_EQ(VLMMIDI_OnNewScore(nullptr, nullptr), 1);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 0);
  ASSERT_EQ(Documents(), 1);
  POSITION p = Template()->GetFirstDocPosition();
  auto* doc = dynamic_cast<CMidDoc*>(Template()->GetNextDoc(p));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "Untitled1");
  EXPECT_TRUE(doc->m_bAutoDelete);
  EXPECT_EQ(doc->Song().CountTracks(), 2);
  AppLink() = MidiAppLink{};
  ResetScoreTableForTests();
}

TEST_F(MidiDocument, ClosingTheScoreClosesTheFramesOfItsDocument) {
  AppLink().hasMainWindow = [] { return true; };
  int key, root;
  ASSERT_EQ(VLMMIDI_OnNewScore(&key, &root), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(&key, nullptr));
  // The linked document starts without a frame here, so the test builds one through the template
  // and gives it its initial update, which attaches the view.
  CFrameWnd* frame = Template()->CreateNewFrame(doc, nullptr);
  ASSERT_NE(frame, nullptr);
  Template()->InitialUpdateFrame(frame, doc, TRUE);
  ASSERT_NE(doc->GetFirstViewPosition(), 0u);
  // The handle is kept because the frame object may be gone after the close; looking the handle up
  // again then has to find nothing.
  HWND hwnd = frame->GetSafeHwnd();
  // Losing its view does not close a linked document; closing its score does, frames and all.
  EXPECT_EQ(VLMMIDI_OnDelScore(&key), 1);
  m_app.PumpUntilIdle();
  EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
  EXPECT_EQ(VLMMIDI_GetNumOfScores(), 0);
  AppLink() = MidiAppLink{};
}

TEST_F(MidiDocument, ProcessedFlagComesBackBelowTwentyPendingMessages) {
  int key, root;
  ASSERT_EQ(VLMMIDI_OnNewScore(&key, &root), 1);
  auto* doc = static_cast<CMidDoc*>(VLMMIDI_GetLinkedMidiDoc(&key, nullptr));
  doc->m_bMessagesProcessed = false;
  // Two calls bring 22 down to 20. The first answers 0 and the second 1, so having twenty left is
  // already enough.
  doc->m_nPendingMessages = 22;
  EXPECT_EQ(VLMMIDI_ProcessedMessage(&key, &root, 0), 0);
  EXPECT_EQ(VLMMIDI_ProcessedMessage(&key, &root, 0), 1);
  EXPECT_EQ(doc->m_nPendingMessages, 20);
  EXPECT_EQ(VLMMIDI_ProcessedMessage(nullptr, nullptr, 0), 0);
  ResetScoreTableForTests();
}

// Read by the captureless lambdas below, so that a test can change the score's answers between
// calls.
int g_viewSettings = 0, g_instruments = 0;

TEST_F(MidiDocument, VoiceModeLimitAndColoursFromTheScore) {
  CMidDoc doc;
  EXPECT_EQ(doc.GetVoiceMode(), 3);
  EXPECT_EQ(doc.GetVoiceLimit(), 16);
  doc.m_bLinked = true;
  ScoreLink().scoreViewSettings = [](CMidDoc&) { return g_viewSettings; };
  ScoreLink().instrumentCount = [](CMidDoc&) { return g_instruments; };
  ScoreLink().instrumentWord = [](CMidDoc&, int n) { return static_cast<DWORD>(0x100 + n); };
  struct Case {
    int settings, instruments, mode, limit;
  } cases[] = {{0, 3, 5, 4}, {1, 3, 1, 16}, {2, 3, 2, 3}, {3, 3, 3, 16}, {0x14, 3, 5, 4}};
  for (const Case& c : cases) {
    g_viewSettings = c.settings;
    g_instruments = c.instruments;
    EXPECT_EQ(doc.GetVoiceMode(), c.mode) << c.settings;
    EXPECT_EQ(doc.GetVoiceLimit(), c.limit) << c.settings;
  }
  // The stub returns 0x100 plus the index it is asked for, so 0x101 means that 4 wrapped round the
  // three instruments to 1. With no instruments there is nothing to wrap to, and the answer is -1.
  EXPECT_EQ(doc.GetInstrumentColour(4), 0x101u);
  g_instruments = 0;
  EXPECT_EQ(doc.GetInstrumentColour(4), static_cast<COLORREF>(-1));
  ScoreLink() = MidiScoreLink{};
}

TEST_F(MidiDocument, UserChangesInAnyTrackMarkTheMidiOutOfDate) {
  CMidDoc doc;
  CurrentMidDoc c(&doc);
  int key;
  doc.m_pScoreKey = &key;
  MidiHintRecord every;
  // In a hint, kNoTrack stands for all tracks from 1 on. Track 0 alone therefore gives the first
  // update nothing to mark, and the same hint takes effect once track 1 exists.
  every.track = kNoTrack;
  ASSERT_NE(doc.Song().CreateTrack(true, 0, false, false), kNoTrack);
  doc.m_bUpToDate = true;
  doc.UpdateViews(nullptr, kHintChanged, &every);
  EXPECT_TRUE(doc.m_bUpToDate);  // "every track from 1 on" names none yet
  ASSERT_NE(doc.Song().CreateTrack(true, 1, false, false), kNoTrack);
  // Set again so that the check below depends on the update and not on what creating the track did
  // to the flag.
  doc.m_bUpToDate = true;
  doc.UpdateViews(nullptr, 28, &every);
  EXPECT_TRUE(doc.m_bUpToDate);  // a selection change is no change of the MIDI
  doc.UpdateViews(nullptr, kHintChanged, &every);
  EXPECT_FALSE(doc.m_bUpToDate);
}

TEST_F(MidiDocument, SongLengthMovesTheDocumentEnd) {
  CMidDoc doc;
  CurrentMidDoc c(&doc);
  ASSERT_TRUE(doc.InitNewSong());
  const LONG end = doc.m_lSongEnd;
  doc.SetSongLength(20000, true, false, nullptr);
  // The length is rounded out to whole measures, so the end may lie past 20000 but not before it.
  EXPECT_GE(doc.m_lSongEnd, 20000);
  EXPECT_GE(doc.m_measureMap.GetEnd(doc.m_measureMap.GetCount() - 1), 20000);
  doc.SetSongLength(1000, true, false, nullptr);
  // Shortening also removes measures: the end drops below that of a new song, and it still matches
  // the end of the last measure left.
  EXPECT_LT(doc.m_lSongEnd, end);
  EXPECT_EQ(doc.m_lSongEnd, doc.m_measureMap.GetEnd(doc.m_measureMap.GetCount() - 1));
  EXPECT_NE(doc.m_uClipboardFormat, 0u);
}

}  // namespace
}  // namespace midi
