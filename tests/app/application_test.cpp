// The application object and the host entry points: options, the host road through registered road steps
// (recording fakes of the subsystems that are reached through the road table), the closing warning, and the
// path and kind helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/edit_tool_state.h"
#include "app/host_agent.h"
#include "app/host_entry.h"
#include "app/kvx_doc.h"
#include "app/library_services.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "niff/import/niff_reader.h"
#include "pageinput/page_records.h"
#include "platform/clock/clock.h"
#include "platform/framework/control_bars.h"
#include "platform/framework/menu.h"
#include "platform/settings/settings_store.h"
#include "platform/shell/shell.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/app/app_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::FixturePath;
using kelvo::testing::Press;

// What the fake road steps were asked and answer.
struct FakeRoad {
  // The button that both fake dialogs answer with, the page choice and the recognition options.
  int dialogResult = IDOK;
  // Image paths the fake page dialog puts into the list, one item for each path.
  std::vector<std::string> pages;
  // Result of the fake recognition. A negative value means failure, and FakeImport uses the same
  // field for its own result.
  int recognized = 1;
  // Marks the bare part as having lost voices to the voice limit, which leads the host road to its
  // voice question.
  bool dropVoices = false;
  int exportResult = 0;
  std::vector<std::string> log;
  std::vector<int> recordsSeen;  // PAGE_RECOG_ results the supplier gave the recognition
  DWORD flagsDuringRecognition = 0;
  double maxWidth = -1, maxHeight = -1;  // the page list's largest page, inches
  bool throwInRecognition = false;
  // Recognise into a whole tree (pages, systems, staves) with the default instruments instead of a bare part.
  int treeStaves = 0;
  int timeSignature = 0;  // with a tree: the first stave opens with this packed time signature (0: none)
  int tempoBefore = 120;  // the tempo the recognition gives the score
  int tempoAfter = 0;     // the score root's tempo when the score was exported
};
// The fakes are plain functions without a place for test state, so they reach the running test
// through this pointer. HostRoadTest sets it in SetUp and clears it in TearDown.
FakeRoad* g_fake = nullptr;

// Leaves the list as a user's choice would: a header item with an empty child list, then one item
// for each page. The list is filled even when the answer is IDCANCEL, so the cancel path meets a
// list with items in it.
int FakeBeginRecognition(CRecogFileList* list, CWnd*) {
  g_fake->log.push_back("dialog");
  list->AddTail(new CRecogFileItem("Piano", 0, new CRecogFileList));
  for (const std::string& p : g_fake->pages) list->AddTail(new CRecogFileItem(p.c_str(), 1, nullptr));
  return g_fake->dialogResult;
}

// Notes what the host road set up before the recognition, reads the page records to the end and
// then builds one of two scores: a whole tree when treeStaves is set, otherwise a single part.
int FakeRecognize(ScoreWorkspace* ws, IPageRecogSource* doc) {
  g_fake->log.push_back("recognize");
  g_fake->flagsDuringRecognition = theApp.m_nAppFlags;
  // The page sizes are read only from a score document that has a page list. In other cases the
  // fields keep their -1, which the tests can tell from a measured 0.
  if (auto* kvx = dynamic_cast<CKVXDoc*>(doc); kvx && kvx->m_pPageList) {
    g_fake->maxWidth = kvx->m_pPageList->dMaxWidth;
    g_fake->maxHeight = kvx->m_pPageList->dMaxHeight;
  }
  // Thrown after the call is logged but before a page is fetched or the score touched, so the host
  // road has to clean up a document without content.
  if (g_fake->throwInRecognition) throw std::runtime_error("recognition broke");
  PageRecogParams params{};
  // Pulls the records in the supplier's order until PAGE_RECOG_END, which ends the loop and is not
  // recorded itself.
  for (int r = GetFirstPageRecogParams(doc, &params); r != PAGE_RECOG_END; r = GetNextPageRecogParams(doc, &params))
    g_fake->recordsSeen.push_back(r);
  ScoreRoot* root = GetCurrentScoreRoot(ws);
  if (g_fake->treeStaves > 0) {
    kelvo::testing::BuildScoreTree(ws, root, 1, 1, 1, g_fake->treeStaves);
    CInstrumentList* instruments = GetInstrumentList(root);
    LoadDefaultInstruments(instruments);
    instruments->wCount = 2;
    // The tempo is kept in 16 bits; a negative one goes in as its two's complement, so -90 is
    // stored as 0xFFA6.
    StoreLE16(ScoreRootBytes(root) + root::kTempo, static_cast<WORD>(g_fake->tempoBefore));
    if (g_fake->timeSignature) {
      // Row 0 is moved to the first stave, the one that RowStave returns below when the new record
      // is filled in.
      kelvo::testing::GoTo(root, 0, 0, 0, 0, 0);
      const int at = kelvo::testing::InsertRecordAt(root, 0, 150, REC_TMSG);
      EXPECT_GE(at, 0);
      BYTE* r = RowStave(root, 0) + stv::kRecords + at;
      // The low byte takes the numerator and the high byte the denominator: 2/4 is packed as
      // 0x0402, giving 2 in byte 18 and 4 in byte 19.
      r[18] = static_cast<BYTE>(g_fake->timeSignature & 0xFF);
      r[19] = static_cast<BYTE>(g_fake->timeSignature >> 8);
    }
    return g_fake->recognized;
  }
  StartCursor(root, 0);
  // The low word of the result is 1 when the part was inserted.
  EXPECT_EQ(LOWORD(InsertScorePart(ws, root, 0, "Piano", "Pno")), 1);
  // The top bit of the voice limit byte carries the mark for dropped voices; the other bits keep
  // the limit itself.
  if (g_fake->dropVoices && SelectScorePart(root, 3, 0)) RowScorePart(root, 3)[spb::kVoiceLimit] |= 0x80;
  return g_fake->recognized;
}

LONG FakeRebuild(ScoreRoot*, int row, UINT textId) {
  g_fake->log.push_back("rebuild row " + std::to_string(row) + " text " + std::to_string(textId));
  return 1;
}

int FakeOptionsDialog(CWnd*) {
  g_fake->log.push_back("options");
  return g_fake->dialogResult;
}

// The importer gets its path through the global g_strImportPath, not as an argument. A document
// without a score adds a suffix to the log, which then fails the exact comparison in the tests.
BOOL FakeImport(CKVXDoc* doc) {
  g_fake->log.push_back("import " + std::string(g_strImportPath.c_str()) + (doc->m_pScore ? "" : " without score"));
  return g_fake->recognized >= 0;
}

int FakeExport(CKVXScore* score, const char* path) {
  g_fake->log.push_back(std::string("export ") + path + (score ? "" : " without score"));
  // The tempo has to be read here, while the score exists, because the document is closed before
  // Kelvo_Start returns. The cast to SHORT brings back the sign: 0xFFD3 reads as -45.
  if (score && score->Current())
    g_fake->tempoAfter = static_cast<SHORT>(LoadLE16(ScoreRootBytes(score->Current()) + root::kTempo));
  return g_fake->exportResult;
}

class HostRoadTest : public AppTest {
 protected:
  void SetUp() override {
    // The base SetUp empties the road table and starts the application, so the fakes are
    // registered after it. Otherwise they would be removed again.
    AppTest::SetUp();
    g_fake = &m_fake;
    AppRoadServices road{};
    road.BeginRecognitionDialog = FakeBeginRecognition;
    road.RecognizeImageFiles = FakeRecognize;
    road.ScoreMidiRebuild = FakeRebuild;
    road.ExportNiff = FakeExport;
    road.RecognitionOptionsDialog = FakeOptionsDialog;
    road.ImportNiff = FakeImport;
    SetAppRoadServices(&road);
    m_fake.pages = {FixturePath("imaging/g4_3pages.tif")};
  }
  void TearDown() override {
    // The base stops the application and empties the road table first; g_fake is cleared after
    // that, so a fake called during the stop would still find its state.
    AppTest::TearDown();
    g_fake = nullptr;
  }
  int OpenScoreDocuments() const { return theApp.CountDocuments(DOCKIND_SCORE); }
  static int HostCalls() { return LoadLE16(g_AppSettings + app_settings::kHostCallCount); }

  FakeRoad m_fake;
};

TEST_F(AppTest, OptionsMapToTheirBitsAndTheVoiceLimitIsClamped) {
  // On 0x96 the flags 1, 0, 1, 0 set 0x01 for the preview, clear 0x04 for triplets, keep 0x02 for
  // endings and clear 0x80 for joining. Bit 0x10 is outside the host's reach and survives, which
  // gives 0x13. Voices below 1 become 1 and those above 4 become 4.
  struct Case {
    int flags[4];
    int voices;
    WORD options;
    int limit;
  } const cases[] = {
      {{1, 0, 1, 0}, 0, 0x13, 1},  // from 0x96: preview on, triplets off, endings on, join off
      {{0, 1, 0, 1}, -3, 0x94, 1},
      {{1, 1, 1, 1}, 9, 0x97, 4},
      {{0, 0, 0, 0}, 3, 0x10, 3},  // text recognition is not an option of the host
  };
  for (const Case& c : cases) {
    SetRecogOptions(0x96);
    // The call returns the number of voices as it was passed, not the clamped one: 9 comes back as
    // 9, while Kelvo_GetOptions reports 4.
    EXPECT_EQ(Kelvo_SetOptions(c.flags[0], c.flags[1], c.flags[2], c.flags[3], c.voices), c.voices);
    EXPECT_EQ(GetRecogOptions(), c.options);
    // None of the expected results is -1, so an output that was not written shows up.
    int got[5] = {-1, -1, -1, -1, -1};
    Kelvo_GetOptions(&got[0], &got[1], &got[2], &got[3], &got[4]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.flags[i]);
    EXPECT_EQ(got[4], c.limit);
  }
}

TEST_F(AppTest, OptionsAreKeptAcrossARestart) {
  Kelvo_SetOptions(1, 0, 1, 0, 9);
  // Restart drops the cached settings, so the values checked next have come back from the file.
  // The 9 voices return as the clamped 4.
  Restart();
  EXPECT_EQ(GetRecogOptions(), 0x13);
  EXPECT_EQ(GetRecogVoiceLimit(), 4);
}

TEST_F(AppTest, AMissingRoadStepEndsTheHostCallAtOnceWithItsName) {
  // The set-up dialogs are the shell's own; what is still missing is named.
  const CString missing = MissingHostRoadSteps();
  // The fixture has emptied the road table, so steps must be missing here. Without any, the
  // expected message would have no names and the call below would take another path.
  ASSERT_FALSE(missing.IsEmpty());
  EXPECT_EQ(std::string(missing.c_str()).find("Begin Recognition"), std::string::npos);
  m_agent.ExpectMessageBox(std::string("not available: ") + missing.c_str());
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/never.nif"), 1);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 0);
  // The call is counted although it ended before any step ran.
  EXPECT_EQ(LoadLE16(g_AppSettings + app_settings::kHostCallCount), 1);
}

TEST_F(AppTest, AFailedStartMakesEveryHostCallReturn1) {
  // With the application stopped a host call has nothing to work with and reports 1 without a
  // message.
  StopApplication();
  EXPECT_FALSE(theApp.IsStarted());
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/never.nif"), 1);
  // Started again so that TearDown stops a running application, as after the other tests.
  ASSERT_TRUE(theApp.InitInstance());
}

TEST_F(HostRoadTest, TwoHostCallsRecogniseExportAndCloseWithOneTemplate) {
  // Cleared beforehand, so the default positions found at the end must have been written by the
  // recognition.
  for (DWORD& p : g_EditToolState.m_adwPalettePos) p = 0;
  // The second call shows what a first one leaves behind: the score template has to be reused, not
  // registered again, and the log and records must come out the same.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    m_fake.log.clear();
    m_fake.recordsSeen.clear();
    EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
    EXPECT_EQ(m_fake.log,
              (std::vector<std::string>{"dialog", "recognize", "rebuild row 0 text 256", "export /tmp/score.nif"}));
    // The supplier handed the header, then the page with its bitmap.
    EXPECT_EQ(m_fake.recordsSeen, (std::vector<int>{PAGE_RECOG_HEADER, PAGE_RECOG_PAGE}));
    // Read from inside the recognition, as the start flags are gone again by the time the call
    // returns.
    EXPECT_EQ(m_fake.flagsDuringRecognition & APPFLAG_RECOGNIZE, APPFLAG_RECOGNIZE);
    EXPECT_EQ(OpenScoreDocuments(), 0);
    EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
    // The flag holds after the first call and drops with the second.
    EXPECT_EQ(theApp.m_bFirstHostCall, call == 0);
    EXPECT_EQ(theApp.m_pHostWnd, nullptr);
  }
  // The recognition into a new score put the palettes back at their default places.
  EXPECT_EQ(g_EditToolState.m_adwPalettePos[2], 58u | 74u << 12 | 2u << 24);
  // The templates are counted by walking the list; after two host calls there must still be one.
  int templates = 0;
  POSITION pos = theApp.GetFirstDocTemplatePosition();
  while (pos) theApp.GetNextDocTemplate(pos), ++templates;
  EXPECT_EQ(templates, 1);
  EXPECT_EQ(HostCalls(), 2);
  // The recognition counter in the document settings goes up by one for each call, apart from the
  // host's own counter.
  EXPECT_EQ(LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount), 2);
  // Nothing was asked: the agent had no question queued.
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST_F(HostRoadTest, TheLibrarysNiffWriterWritesTheRecognisedScoreForTheReader) {
  // The library's own registrations: the export step is the NIFF writer and the MIDI rebuild the converter, not
  // the recording fakes. The recognition stays the fake, which builds the score the writer exports.
  RegisterLibraryServices();
  // A registration replaces only the steps it names. This one puts the fake recognition back over
  // the library's and leaves the library's writer and converter in place.
  AppRoadServices recognition{};
  recognition.RecognizeImageFiles = FakeRecognize;
  SetAppRoadServices(&recognition);
  // Two staves go into the tree, and the reader has to find two in the exported file.
  m_fake.treeStaves = 2;
  kelvo::testing::TempDir dir;
  const std::string path = dir.File("score.nif");
  ASSERT_EQ(Kelvo_Start(nullptr, path.c_str()), 0);
  // Neither the rebuild nor the export appears in the log, so both ran in the library and not in
  // the fakes.
  EXPECT_EQ(m_fake.log, (std::vector<std::string>{"dialog", "recognize"}));
  EXPECT_EQ(OpenScoreDocuments(), 0);
  // The file is read with a separate reader, so these checks rest on what was written, not on the
  // score in memory.
  CNiffReader reader;
  ASSERT_TRUE(reader.Load(path.c_str()));
  EXPECT_EQ(reader.GetLastCode(), 0);
  EXPECT_TRUE(reader.IsOwnDialect());
  ASSERT_EQ(reader.GetPageCount(), 1);
  ASSERT_EQ(reader.GetSystemCount(0), 1);
  EXPECT_EQ(reader.GetStaffCount(0, 0), 2);
  // Into a folder that does not exist the writer fails and the host hears 2.
  EXPECT_EQ(Kelvo_Start(nullptr, dir.File("missing/score.nif").c_str()), 2);
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST_F(HostRoadTest, ATwoBeatOpeningTimeSignatureHalvesTheRecognisedTempo) {
  m_fake.treeStaves = 1;
  // Two beats in the opening signature halve the tempo: 2/2 is packed as 0x0202 and turns 120 into
  // 60. Cut time has the numerator 0 with denominator 2 and counts the same, while 4/4 and 6/8
  // leave the tempo alone. Halving is signed, so -90 gives -45.
  struct Case {
    int packed;  // denominator << 8 | numerator
    int before, tempo;
  } const cases[] = {
      {0, 120, 120},                                   // no time signature: the common-time sign
      {2 << 8 | 2, 120, 60},                           // 2/2
      {4 << 8 | 2, 120, 60},                           // 2/4
      {2 << 8 | 0, 120, 60},                           // cut time
      {4 << 8 | 4, 120, 120},                          // 4/4
      {8 << 8 | 6, 120, 120}, {2 << 8 | 2, -90, -45},  // a signed tempo keeps its sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    m_fake.timeSignature = c.packed;
    m_fake.tempoBefore = c.before;
    // Set to a value that is not expected in any case, so a call that never reaches the export
    // cannot pass with the tempo of the case before.
    m_fake.tempoAfter = -1;
    ASSERT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
    EXPECT_EQ(m_fake.tempoAfter, c.tempo);
  }
}

TEST_F(HostRoadTest, OnlyPagesOf100To1200DpiAreMeasuredForTheLargestPage) {
  // The G4 pages are 300 dpi; the BMP is 72 dpi and is not measured. Its resolution is offered for correction,
  // and Cancel keeps it.
  m_fake.pages = {FixturePath("imaging/bmp8_ramp_72dpi.bmp")};
  m_agent.Expect("Dialog", "Image Resolution Correction", Press(IDCANCEL));
  ASSERT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  // The value is 0 and not the -1 the fake starts with: the page list was there, but no page in it
  // had been measured.
  EXPECT_EQ(m_fake.maxWidth, 0.0);
  m_fake.pages = {FixturePath("imaging/bmp8_ramp_72dpi.bmp"), FixturePath("imaging/g4_3pages.tif")};
  // The question comes once more, for the BMP alone; the 300 dpi page needs no correction.
  m_agent.Expect("Dialog", "Image Resolution Correction", Press(IDCANCEL));
  ASSERT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  EXPECT_TRUE(m_agent.AllAnswered());
  // The image is loaded separately to get its size in pixels. Divided by 300 dots per inch it
  // gives the inches expected of the page list.
  CImageBitmap g4;
  ASSERT_GE(g4.LoadFile(FixturePath("imaging/g4_3pages.tif").c_str(), 1), 0);
  LONG w = 0, h = 0;
  int bits = 0;
  ASSERT_GE(g4.GetSize(&w, &h, &bits), 0);
  EXPECT_DOUBLE_EQ(m_fake.maxWidth, w / 300.0);
  EXPECT_DOUBLE_EQ(m_fake.maxHeight, h / 300.0);
}

TEST_F(HostRoadTest, JustScannedPagesAreTakenWholeAfterTheRecognitionOptions) {
  // A file waiting here takes the place of the page choice, so the log begins with the options
  // dialog instead of the page dialog.
  theApp.m_strScannedFile = FixturePath("imaging/g4_3pages.tif").c_str();
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  EXPECT_EQ(m_fake.log.front(), "options");
  // A header named after the file, then its three pages.
  EXPECT_EQ(m_fake.recordsSeen,
            (std::vector<int>{PAGE_RECOG_HEADER, PAGE_RECOG_PAGE, PAGE_RECOG_PAGE, PAGE_RECOG_PAGE}));
  // The path is used up by the call; if it stayed, the next host call would take the same pages
  // again.
  EXPECT_TRUE(theApp.m_strScannedFile.IsEmpty());
}

TEST_F(HostRoadTest, AnImportBuildsATitledModifiedDocumentAndLeavesNothingPending) {
  // The template is otherwise registered by the first host call, and without it an import finds
  // nothing to create a document with.
  theApp.RegisterScoreTemplate();
  theApp.ImportFile("/music/Sonata No. 2.nif");
  EXPECT_EQ(m_fake.log, std::vector<std::string>{"import /music/Sonata No. 2.nif"});
  ASSERT_EQ(OpenScoreDocuments(), 1);
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  POSITION pos = t->GetFirstDocPosition();
  CDocument* doc = t->GetNextDoc(pos);
  // The title is the file name without folder and extension. Only the last dot counts, so the one
  // in "No. 2" stays.
  EXPECT_EQ(doc->GetTitle(), "Sonata No. 2");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_IMPORT_NIFF, 0u);
  // The call names the base class and so goes past an override in the score document. The document
  // is closed with its modified flag cleared.
  doc->CDocument::SetModifiedFlag(FALSE);
  doc->OnCloseDocument();
  // A failed import gives no document and no pending import: a later New opens nothing.
  m_fake.recognized = -1;
  theApp.ImportFile("/music/broken.nif");
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_IMPORT_NIFF, 0u);
  // New would create a document if the import flag were still set, so an empty result confirms
  // that the failure cleared it.
  theApp.OnFileNew();
  EXPECT_EQ(OpenScoreDocuments(), 0);
}

TEST_F(HostRoadTest, ImportAsksForNiffFilesAndReadsEachIntoADocument) {
  // The library's own importer reads the file the open-file dialog chose.
  RegisterLibraryServices();
  theApp.RegisterScoreTemplate();
  // The answer carries the chosen path as its value; the dialog must allow several files and offer
  // the NIFF filter.
  m_agent.Expect("FileOpen", "", Press(IDOK, {FixturePath("niff/stems_and_notes.nif")}));
  theApp.OnImport();
  // One question, the file dialog itself; reading the file asks nothing further.
  ASSERT_EQ(m_agent.Asked().size(), 1u);
  EXPECT_EQ(m_agent.Asked()[0].fields.at("multiSelect"), "1");
  EXPECT_NE(m_agent.Asked()[0].fields.at("filter").find("NIFF Files (*.nif)|*.nif|"), std::string::npos);
  ASSERT_EQ(OpenScoreDocuments(), 1);
  CDocTemplate* t = theApp.GetDocTemplate(DOCKIND_SCORE);
  POSITION pos = t->GetFirstDocPosition();
  auto* doc = dynamic_cast<CKVXDoc*>(t->GetNextDoc(pos));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "stems_and_notes");
  ASSERT_NE(doc->m_pScore, nullptr);
  // The page count is in the low word. A document with a score but no pages would mean that the
  // file was opened and not read.
  EXPECT_GT(LOWORD(GetPageCount(doc->m_pScore->Current(), 0)), 0u);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_IMPORT_NIFF, 0u);
  doc->CDocument::SetModifiedFlag(FALSE);
  doc->OnCloseDocument();
  // Cancelled: nothing opens and no import is left pending.
  m_agent.Expect("FileOpen", "", Press(IDCANCEL));
  // The cancelled dialog must leave the import flag clear, as a later New would otherwise act on
  // it.
  theApp.OnImport();
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_IMPORT_NIFF, 0u);
}

TEST_F(HostRoadTest, NoExceptionCrossesTheExportAndNoDocumentStaysOpen) {
  // The exception starts deep in the host road and has to end as the plain result 1, with the
  // document closed and the start flags cleared on the way out.
  m_fake.throwInRecognition = true;
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 1);
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
  // The next call runs normally.
  m_fake.throwInRecognition = false;
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
}

TEST_F(HostRoadTest, CancelledPageChoiceGives1WithNothingOpenAndNoFlagLeft) {
  m_fake.dialogResult = IDCANCEL;
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 1);
  // The log ends with the dialog: neither a recognition nor an export may follow a cancelled
  // choice.
  EXPECT_EQ(m_fake.log, std::vector<std::string>{"dialog"});
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
}

TEST_F(HostRoadTest, FailedRecognitionSaysSoAndGives1) {
  // A negative result counts as failed or cancelled. The user is told, and the host gets 1 as it
  // does for a cancelled page choice.
  m_fake.recognized = -1;
  m_agent.ExpectMessageBox("Recognition failed or canceled");
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 1);
  EXPECT_EQ(OpenScoreDocuments(), 0);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
}

TEST_F(HostRoadTest, AnExportThatFailsOrHasNoPathGives2AndClosesTheDocument) {
  // The writer's result is handed to the host, and the document is closed even though the score
  // was not saved.
  m_fake.exportResult = 2;  // the writer's file error, as for a missing folder
  EXPECT_EQ(Kelvo_Start(nullptr, "/no/such/folder/score.nif"), 2);
  EXPECT_EQ(OpenScoreDocuments(), 0);
  m_fake.exportResult = 0;
  // Cleared so that the loop below sees only the two calls without a path.
  m_fake.log.clear();
  // A null or empty path is a failed export, never handed to the writer.
  EXPECT_EQ(Kelvo_Start(nullptr, nullptr), 2);
  EXPECT_EQ(Kelvo_Start(nullptr, ""), 2);
  // Searching backwards from position 0 finds "export" only at the very start of an entry, so npos
  // means the step was not an export.
  for (const std::string& step : m_fake.log) EXPECT_EQ(step.rfind("export", 0), std::string::npos) << step;
  EXPECT_EQ(OpenScoreDocuments(), 0);
}

TEST_F(HostRoadTest, DroppedVoicesAskTheVoiceQuestionUntickedAndReRecognizeWithoutLimit) {
  m_fake.dropVoices = true;
  // The limit must be below the maximum of 4, since the second recognition is expected to raise
  // it.
  SetRecogVoiceLimit(2);
  // The second button: Re-Recognize; the check box is left unticked.
  m_agent.Expect("Dialog", "Orvantine 2.0", Press(IDCANCEL));
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  ASSERT_EQ(m_agent.Asked().size(), 1u);
  EXPECT_EQ(m_agent.Asked()[0].id, 180u);
  EXPECT_EQ(m_agent.Asked()[0].fields.at("1040"), "0");
  EXPECT_EQ(m_agent.Asked()[0].fields.at("1"), "&Continue");
  EXPECT_EQ(m_agent.Asked()[0].fields.at("2"), "&Re-Recognize");
  // The fake drops voices in both runs, yet the question came once: after the second run, made
  // with the full limit of 4, it is not asked again.
  EXPECT_EQ(std::count(m_fake.log.begin(), m_fake.log.end(), "recognize"), 2);
  EXPECT_EQ(GetRecogVoiceLimit(), 4);
  // With the box left unticked the answer is not remembered, so the question bit stays on for
  // later recognitions.
  EXPECT_EQ(GetAppOptions() & app_settings::kVoiceAnswerContinue, 0u);
  EXPECT_NE(GetAppOptions() & app_settings::kVoiceQuestion, 0u);
}

TEST_F(HostRoadTest, ARememberedContinueIsNotAskedAgain) {
  m_fake.dropVoices = true;
  SetRecogVoiceLimit(2);
  // The action ticks box 1040 before OK, here the Continue button, is pressed. That makes the
  // answer a lasting one.
  m_agent.Expect("Dialog", "Orvantine 2.0", Press(IDOK, {"set:1040=1"}));
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  // The two bits work together: one says whether to ask, the other which answer holds when the
  // question is off.
  EXPECT_EQ(GetAppOptions() & app_settings::kVoiceQuestion, 0u);
  EXPECT_NE(GetAppOptions() & app_settings::kVoiceAnswerContinue, 0u);
  m_fake.log.clear();
  // No answer is queued for this call. The remembered Continue has to settle it without a
  // question, with one recognition and the limit still at 2.
  EXPECT_EQ(Kelvo_Start(nullptr, "/tmp/score.nif"), 0);
  EXPECT_EQ(std::count(m_fake.log.begin(), m_fake.log.end(), "recognize"), 1);
  EXPECT_EQ(GetRecogVoiceLimit(), 2);
}

TEST_F(AppTest, ClosingWarningStartsUntickedAndItsBoxDecidesTheBit) {
  // The warning is switched off first, and WarningBox then returns IDOK without a dialog, so
  // callers go on as if the user had agreed.
  SetAppOptions(GetAppOptions() & ~app_settings::kClosingWarning);
  EXPECT_EQ(WarningBox(IDS_CLOSE_FOR_SCORE, "MIDI"), IDOK);  // switched off: nothing is asked
  EXPECT_TRUE(m_agent.Asked().empty());
  // Sets the bits of all warnings again, which brings the closing warning back for the next steps.
  theApp.OnResetWarnings();
  EXPECT_EQ(GetAppOptions() & app_settings::kAllWarnings, app_settings::kAllWarnings);

  // Cancel with the box unticked stops the action and leaves the warning on. The box starts
  // unticked, and the text names the kind of document passed in.
  m_agent.Expect("Dialog", "Orvantine 2.0", Press(IDCANCEL));
  EXPECT_EQ(WarningBox(IDS_CLOSE_FOR_SCORE, "MIDI"), IDCANCEL);
  EXPECT_EQ(m_agent.Asked().back().fields.at("1040"), "0");
  EXPECT_EQ(m_agent.Asked().back().fields.at("1089"), "The open MIDI documents will be closed.");
  EXPECT_NE(GetAppOptions() & app_settings::kClosingWarning, 0u);
  // Ticking the box means that the warning is not to be shown again, so OK clears its bit.
  m_agent.Expect("Dialog", "Orvantine 2.0", Press(IDOK, {"set:1040=1"}));
  EXPECT_EQ(WarningBox(IDS_CLOSE_FOR_SCORE, "MIDI"), IDOK);
  EXPECT_EQ(GetAppOptions() & app_settings::kClosingWarning, 0u);
}

TEST_F(AppTest, FilesOfKindsWithoutATemplateOpenNothingAndCloseNothing) {
  theApp.RegisterScoreTemplate();
  // Image and MIDI files have no template here. The missing template is noticed before any
  // question about closing open documents, and the upper-case extension makes no difference.
  EXPECT_EQ(theApp.OpenDocumentFile("/tmp/page.tif"), nullptr);
  EXPECT_EQ(theApp.OpenDocumentFile("/tmp/song.MID"), nullptr);
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST_F(AppTest, NewDocumentWithoutAStartFlagGivesNoDocument) {
  theApp.RegisterScoreTemplate();
  // New creates a document only as part of a recognition or an import, which announce themselves
  // by a start flag. Without one it does nothing and stays silent.
  theApp.OnFileNew();
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 0);
  EXPECT_TRUE(m_agent.Asked().empty());
}

TEST(AppHelpers, PathsSplitAtEitherSeparatorAndKindsFollowTheExtension) {
  // The last separator of either kind splits the path, so mixed\dir/take.rmi breaks at the slash.
  // The kind comes from the extension of the name alone, in either case of letters: dir.kvx/file
  // counts as an image, the kind for anything without a known extension.
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* folderWithSeparator;
    UINT kind;
  } const cases[] = {
      {"C:\\scores\\Piano.KVX", "Piano.KVX", "C:\\scores", "C:\\scores\\", DOCKIND_SCORE},
      {"/home/u/song.mid", "song.mid", "/home/u", "/home/u/", DOCKIND_MIDI},
      {"mixed\\dir/take.rmi", "take.rmi", "mixed\\dir", "mixed\\dir/", DOCKIND_MIDI},
      {"page.tif", "page.tif", "", "", DOCKIND_IMAGE},
      {"noextension", "noextension", "", "", DOCKIND_IMAGE},
      {"dir.kvx/file", "file", "dir.kvx", "dir.kvx/", DOCKIND_IMAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFileNameOfPath(c.path), c.name);
    EXPECT_EQ(GetFolderOfPath(c.path, FALSE), c.folder);
    EXPECT_EQ(GetFolderOfPath(c.path, TRUE), c.folderWithSeparator);
    EXPECT_EQ(DocKindOfPath(c.path), c.kind);
  }
}

}  // namespace

namespace {

TEST(HostAgent, QuestionsAndAnswersSurviveTheirTextForm) {
  platform::ui::Question q;
  q.kind = "Dialog";
  q.id = 11007;
  q.text = "Begin\nRecognition \\ now";
  q.caption = "a=b";
  q.type = MB_YESNO;
  q.fields["1089"] = "two\nlines";
  const std::string text = EncodeQuestion(q);
  // A line break is written as \n and a backslash is doubled, so each field keeps to one line. The
  // equals sign inside the caption stays as it is, and MB_YESNO appears as 4.
  EXPECT_EQ(text,
            "kind=Dialog\nid=11007\ntext=Begin\\nRecognition \\\\ now\ncaption=a=b\ntype=4\nfield.1089=two\\nlines\n");
  // Repeated value lines are collected in their order, doubled backslashes become single, and a
  // line without an equals sign is skipped.
  const platform::ui::Answer a =
      DecodeAnswer("result=6\nvalue=click:1024\nvalue=C:\\\\pages\\\\p1.tif\nfield.1040=1\njunk\n");
  EXPECT_EQ(a.result, IDYES);
  EXPECT_EQ(a.values, (std::vector<std::string>{"click:1024", "C:\\pages\\p1.tif"}));
  EXPECT_EQ(a.fields.at("1040"), "1");
  // An empty answer counts as OK.
  EXPECT_EQ(DecodeAnswer("").result, IDOK);
}

TEST(HostAgent, AHostThatCannotAnswerIsAnErrorAndItsNoticesMayCancel) {
  // The first callback answers questions and the second takes notices. Null means different things
  // to them: an error for a question, but plain consent for a notice such as progress.
  CHostUiAgent agent([](const char*) -> const char* { return nullptr; },
                     [](const char* notice) -> const char* {
                       // The result 2 is IDCANCEL. A string literal is returned because the
                       // pointer has to stay valid after the callback ends.
                       return std::string(notice).find("text=stop") != std::string::npos ? "result=2\n" : nullptr;
                     });
  platform::ui::Question q;
  q.kind = "MessageBox";
  EXPECT_THROW(agent.Ask(q), platform::ui::NoAnswerError);
  q.kind = "Progress";
  q.text = "go";
  EXPECT_EQ(agent.Notify(q).result, IDOK);
  q.text = "stop";
  EXPECT_EQ(agent.Notify(q).result, IDCANCEL);
}

}  // namespace

namespace {

// Kept outside the test so that the plain handler function can reach it; the test clears it before
// use.
std::vector<std::string> g_opened;
bool RecordOpen(const char* target) {
  g_opened.push_back(target);
  return true;
}

TEST_F(AppTest, HelpAndAddressesOpenThroughTheShellWhenOneIsThere) {
  g_opened.clear();
  SetShellOpenHandler(RecordOpen);
  // The help files are looked for in the module folder, so the expected paths begin with this
  // value.
  g_strModuleDir = "/opt/orvantine";
  theApp.OnHelpFinder();
  m_agent.Expect("Dialog", "About Help", kelvo::testing::Press(IDOK));  // help on help shows it first
  theApp.OnHelpUsing();
  theApp.OnOnlineHelp();
  theApp.OnDownloadUtilities();
  theApp.WinHelp(0, 7);  // not a help command: nothing
  // The handler is global to the process. It is taken out before the last command, which must then
  // leave the list unchanged.
  SetShellOpenHandler(nullptr);
  theApp.OnOnlineHelp();  // no handler: nothing can be opened, nothing is asked
  EXPECT_EQ(g_opened, (std::vector<std::string>{"/opt/orvantine/OvHelp.chm", "/opt/orvantine/hh.chm",
                                                "https://orvantine.example.org/help",
                                                "https://orvantine.example.org/downloads"}));
  EXPECT_EQ(m_agent.Asked().size(), 1u);
  EXPECT_TRUE(m_agent.AllAnswered());
}

// The display variables for a scope, put back afterwards.
class DisplayScope {
 public:
  // Both variables are removed even when a display is given, so that only the one chosen by the
  // test counts. The old values are copied into strings, since changing the environment may
  // invalidate what getenv returned.
  explicit DisplayScope(const char* display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* v = std::getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    if (display) setenv("DISPLAY", display, 1);
  }
  // A variable that was not set before is removed again rather than set to an empty text; the two
  // can mean different things to a reader of the environment.
  ~DisplayScope() {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // Drops the launcher of the test, which refers to local variables of that test.
    platform::shell::SetLauncher({});
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(AppTest, WithoutADisplayHelpAndAddressesSayTheyAreNotAvailable) {
  DisplayScope noDisplay(nullptr);
  int launched = 0;
  // The launcher counts its calls and reports success, so a launch without a display would show in
  // the count and not as an error.
  platform::shell::SetLauncher([&](const std::vector<std::string>&) { return ++launched, 0; });
  g_strModuleDir = "/opt/orvantine";
  m_agent.ExpectMessageBox("Cannot open https://orvantine.example.org/help: not available.");
  theApp.OnOnlineHelp();
  m_agent.ExpectMessageBox("Cannot open /opt/orvantine/OvHelp.chm: not available.");
  theApp.OnHelpFinder();
  m_agent.ExpectMessageBox("Cannot open https://orvantine.example.org/downloads: not available.");
  // Sent as a menu command and not as a direct call, so the routing of the command is covered too.
  theApp.OnCmdMsg(ID_MANUAL, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(launched, 0);
  EXPECT_EQ(m_agent.Asked().size(), 3u);
}

TEST_F(AppTest, WithADisplayHelpAndAddressesGoToXdgOpenAsOneArgument) {
  DisplayScope display(":7");
  std::vector<std::vector<std::string>> runs;
  int status = 0;
  // The status is captured by reference, which lets the test switch to a failing launcher later
  // without installing a new one.
  platform::shell::SetLauncher([&](const std::vector<std::string>& argv) {
    runs.push_back(argv);
    return status;
  });
  // The space and the semicolon would split or end a shell command. Finding the path whole in a
  // single argument shows that no shell takes it apart.
  g_strModuleDir = "/opt/orv antine;x";
  theApp.OnHelpFinder();
  theApp.OnOnlineHelp();
  EXPECT_TRUE(m_agent.Asked().empty());
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"xdg-open", "/opt/orv antine;x/OvHelp.chm"},
                                                         {"xdg-open", "https://orvantine.example.org/help"}}));
  // A handler that reports failure is told as such.
  status = 4;
  m_agent.ExpectMessageBox("Cannot open https://orvantine.example.org/downloads: could not be opened.");
  theApp.OnDownloadUtilities();
  EXPECT_EQ(m_agent.Asked().size(), 1u);
}

LONG OtherRebuild(ScoreRoot*, int, UINT) { return 2; }

TEST(RoadSteps, EachRegistrationAddsItsStepsAndKeepsTheOthers) {
  // These tests run without the fixture, so the shared table is emptied at the start and again at
  // the end.
  SetAppRoadServices(nullptr);
  EXPECT_EQ(MissingHostRoadSteps(),
            "the Begin Recognition dialog, the recognition of symbols, the score-to-MIDI conversion, the NIFF writer");
  AppRoadServices conversion{};
  // A different function from the fixture's fake, so the comparison of pointers below shows whose
  // step is in the table.
  conversion.ScoreMidiRebuild = OtherRebuild;
  SetAppRoadServices(&conversion);
  AppRoadServices writer{};
  writer.ExportNiff = FakeExport;
  // The fields left null in this registration must not erase the conversion step registered before
  // it.
  SetAppRoadServices(&writer);
  EXPECT_EQ(AppRoad().ScoreMidiRebuild, &OtherRebuild);
  EXPECT_EQ(MissingHostRoadSteps(), "the Begin Recognition dialog, the recognition of symbols");
  SetAppRoadServices(nullptr);
}

}  // namespace

namespace {

TEST_F(AppTest, TheOpenDialogsFilterIndexFollowsThePresetOrTheSettings) {
  // The answer carries the filter index 4 as the user's choice, different from the preset 3, so it
  // is clear which of the two is stored.
  platform::ui::Answer chosen = Press(IDOK, {"/tmp/page.tif"});
  chosen.fields["filterIndex"] = "4";
  m_agent.Expect("FileOpen", "", chosen);
  theApp.OnOpenImage();  // preset: images
  ASSERT_EQ(m_agent.Asked().size(), 1u);
  EXPECT_EQ(m_agent.Asked()[0].fields.at("filterIndex"), "3");
  EXPECT_EQ(m_agent.Asked()[0].fields.at("multiSelect"), "1");
  EXPECT_NE(m_agent.Asked()[0].fields.at("filter").find("Orvanta Files (*.kvx)|*.kvx|"), std::string::npos);
  // The preset serves one dialog. If its flag stayed, the next Open would start with the image
  // filter again instead of the stored index.
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_OPEN_FILTER_PRESET, 0u);
  // The index chosen is kept for the next Open without a preset or an active view.
  EXPECT_EQ(g_AppSettings[app_settings::kOpenFilterIndex], 4);
  m_agent.Expect("FileOpen", "", Press(IDCANCEL));
  theApp.OnFileOpen();
  EXPECT_EQ(m_agent.Asked()[1].fields.at("filterIndex"), "4");
  // With Shift and Ctrl held the folder browser comes first and its folder is the dialog's start.
  platform::ui::Answer folder = Press(IDOK, {"/scores/new"});
  m_agent.Expect("BrowseFolder", "Select Folder", folder);
  m_agent.Expect("FileOpen", "", Press(IDCANCEL));
  platform::clock::SetKeyDown(VK_SHIFT, true);
  platform::clock::SetKeyDown(VK_CONTROL, true);
  theApp.OnFileOpen();
  platform::clock::ReleaseAllKeys();
  // Questions 0 and 1 were the two earlier file dialogs and 2 was the folder browser, so 3 is the
  // file dialog that follows it.
  EXPECT_EQ(m_agent.Asked()[3].fields.at("initialDir"), "/scores/new");
}

}  // namespace

namespace {

TEST(AppHelpers, FindMenuByIdSearchesSubmenusDepthFirst) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenuText(R"(POPUP "&File"
MENUITEM "&New" 57600
POPUP "&Recent"
MENUITEM "One" 40001
END
MENUITEM SEPARATOR
END
POPUP "&Help"
MENUITEM "&About" 57664
END
)"));
  // The result is the menu that directly holds the command, not the bar above it: 40001 sits in
  // the popup nested at position 1 of the first menu.
  EXPECT_EQ(FindMenuById(&menu, 57600), menu.GetSubMenu(0));
  EXPECT_EQ(FindMenuById(&menu, 40001), menu.GetSubMenu(0)->GetSubMenu(1));
  EXPECT_EQ(FindMenuById(&menu, 57664), menu.GetSubMenu(1));
  // An unknown command and a missing menu both give null, so callers have to test the result.
  EXPECT_EQ(FindMenuById(&menu, 1), nullptr);
  EXPECT_EQ(FindMenuById(nullptr, 57600), nullptr);
}

TEST_F(AppTest, ExtraSeparatorsGoFromBothEndsAndFromRuns) {
  // For {0, 1, 0, 0, 2, 0} the separators at both ends go and the pair in the middle shrinks to
  // one, leaving {1, 0, 2}. A bar of separators alone ends up empty.
  struct Case {
    std::vector<UINT> ids;  // 0 a separator
    std::vector<int> hidden;
    std::vector<UINT> left;
  } const cases[] = {
      {{0, 1, 0, 0, 2, 0}, {}, {1, 0, 2}},
      {{1, 0, 3, 0}, {2}, {1, 3}},  // a separator before a hidden last button ends the bar
      {{0, 0}, {}, {}},
      {{1, 2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    CToolBar bar;
    ASSERT_TRUE(bar.Create(AfxGetMainWnd()));
    ASSERT_TRUE(bar.SetButtons(c.ids.data(), static_cast<int>(c.ids.size())));
    // Buttons are hidden before the call, because hidden ones do not count as the end of the
    // visible bar. They stay in the bar all the same, so button 3 is still found afterwards.
    for (int h : c.hidden) bar.SetButtonStyle(h, bar.GetButtonStyle(h) | TBBS_HIDDEN);
    RemoveExtraSeparators(&bar);
    std::vector<UINT> left;
    for (int i = 0; i < bar.GetCount(); ++i) left.push_back(bar.GetItemID(i));
    EXPECT_EQ(left, c.left);
    bar.DestroyWindow();
  }
}

}  // namespace

namespace {

// The state the application's update handlers give a command.
CCmdUI UpdateOf(UINT id) {
  CCmdUI ui;
  ui.m_nID = id;
  ui.DoUpdate(&theApp, TRUE);
  return ui;
}

TEST_F(AppTest, ScanStaysDisabledAndTheScannerDialogChoiceIsARadioPair) {
  EXPECT_FALSE(UpdateOf(ID_SCAN).m_bEnabled);
  EXPECT_FALSE(UpdateOf(ID_SELECT_SCANNER).m_bEnabled);
  // One bit of the scanner word stands behind both commands, so switching one on has to take the
  // check mark off the other.
  theApp.OnScannerOwnUiOn();
  EXPECT_NE(LoadLE16(g_ScannerSettings) & scanner_settings::kOwnDialog, 0);
  EXPECT_EQ(UpdateOf(ID_SCANNER_OWN_UI_ON).m_nCheck, 1);
  EXPECT_EQ(UpdateOf(ID_SCANNER_OWN_UI_OFF).m_nCheck, 0);
  theApp.OnScannerOwnUiOff();
  EXPECT_EQ(LoadLE16(g_ScannerSettings) & scanner_settings::kOwnDialog, 0);
  EXPECT_EQ(UpdateOf(ID_SCANNER_OWN_UI_OFF).m_nCheck, 1);
  // The other flags of the word stay.
  EXPECT_EQ(LoadLE16(g_ScannerSettings), 0x0097);
}

}  // namespace

namespace {

TEST_F(AppTest, ScannedPagesAreFreedAndPrintSetupAsksTheAgent) {
  HIMAGE pages[3] = {};
  for (HIMAGE& h : pages) ASSERT_EQ(ImgCreate(8, 8, 1, nullptr, &h), 0);
  // Passed by reference: the call sets the count to 0, so its owner does not go on to use handles
  // that have been freed.
  int count = 3;
  EXPECT_EQ(theApp.FreeScannedPages(pages, count), 1);
  EXPECT_EQ(count, 0);
  // The array still holds the old handle values, and the image library must no longer accept them.
  for (HIMAGE h : pages) EXPECT_FALSE(ImgIsValid(h));
  m_agent.Expect("PrintSetup", "", Press(IDCANCEL));
  theApp.OnFilePrintSetup();
}

}  // namespace

namespace {

// Overrides the first function a message meets on its way to this window, so that the exception
// arises during pre-translation.
class ThrowingWnd : public CWnd {
 public:
  BOOL PreTranslateMessage(MSG*) override { throw std::runtime_error("broken"); }
};

// A bar whose idle-time update fails.
class ThrowingBar : public CStatusBar {
 public:
  void OnUpdateCmdUI(CWnd*, BOOL) override { throw std::runtime_error("broken"); }
};

TEST_F(AppTest, AnExceptionInIdleProcessingIsReportedAndEndsTheIdleWork) {
  auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  ASSERT_NE(main, nullptr);
  ThrowingBar bar;
  ASSERT_TRUE(bar.Create(main));
  // The idle work reaches the bar through the main frame's list, so the bar has to be added to the
  // frame.
  main->AddControlBar(&bar);
  m_agent.ExpectMessageBox("A critical error occured.");
  // FALSE asks for no further idle calls; otherwise the failing bar would be updated again and
  // report again.
  EXPECT_FALSE(theApp.OnIdle(0));
  // The bar lives on the stack of this test, so the frame must let go of it before the test
  // returns.
  main->RemoveControlBar(&bar);
  bar.DestroyWindow();
}

TEST_F(AppTest, AnExceptionInPreTranslationIsReportedAndTheMessageCountsAsHandled) {
  ThrowingWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, "Test", "w", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  MSG msg{};
  // The window in the message decides where pre-translation begins, here at the window that
  // throws.
  msg.hwnd = wnd.m_hWnd;
  msg.message = WM_KEYDOWN;
  m_agent.ExpectMessageBox("A critical error occured.");
  // TRUE means that the message is finished, so it is not dispatched to the window whose handling
  // has just failed.
  EXPECT_TRUE(theApp.PreTranslateMessage(&msg));
  EXPECT_EQ(m_agent.Asked().back().type & MB_ICONMASK, MB_ICONERROR);
  wnd.DestroyWindow();
}

}  // namespace

namespace {

// Opening, recognising and importing all need the score template. Each has to return quietly
// without it, leaving no start flag that a later call could stumble over.
TEST_F(AppTest, BeforeTheFirstHostCallNoCommandFindsATemplate) {
  EXPECT_EQ(theApp.GetDocTemplate(DOCKIND_SCORE), nullptr);
  EXPECT_EQ(theApp.OpenDocumentFile("/tmp/any.kvx"), nullptr);
  theApp.OnRecognize();
  theApp.ImportFile("/tmp/any.nif");
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_START_MASK, 0u);
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE | DOCKIND_MIDI | DOCKIND_IMAGE), 0);
  EXPECT_TRUE(m_agent.Asked().empty());
}

}  // namespace

namespace {

// Every block and string the shutdown saves, as they stand in memory.
struct SavedSettings {
  std::vector<std::vector<BYTE>> blocks;
  std::vector<CString> strings;
};
// The pointer leads to the live global block and not to a copy, so one table serves for filling,
// for copying and for naming what is read back.
struct BlockRef {
  UINT id;
  BYTE* data;
  DWORD size;
};
// The order is the same at each call. The test relies on it when it pairs saved copies with blocks
// by index.
std::vector<BlockRef> SavedBlocks() {
  return {{IDS_SETTING_APPLICATION, g_AppSettings, kAppSettingsSize},
          {IDS_SETTING_IMAGEDOCUMENT, g_ImageDocSettings, kImageDocSettingsSize},
          {IDS_SETTING_IMAGEVIEW, g_ImageViewSettings, kImageViewSettingsSize},
          {IDS_SETTING_KVXDOCUMENT, g_KVXDocSettings, kKVXDocSettingsSize},
          {IDS_SETTING_KVXVIEW, g_KVXViewSettings, kKVXViewSettingsSize},
          {IDS_SETTING_SCANNER, g_ScannerSettings, kScannerSettingsSize},
          {IDS_SETTING_MIDIVIEW, g_MidiViewSettings, kMidiViewSettingsSize},
          {IDS_SETTING_VDK, g_VdkSettings, kVdkSettingsSize},
          {IDS_SETTING_DRUMSET, g_abDrumMap, kDrumMapSize}};
}
std::vector<std::pair<UINT, CString*>> SavedStrings() {
  return {{IDS_SETTING_AUTOSAVEFILE, &g_strAutoSaveFile}, {IDS_SETTING_INSTRNAMESFILE, &g_strInstrNamesFile},
          {IDS_SETTING_DIRSAVEKVX, &g_strDirSaveKVX},     {IDS_SETTING_DIRSAVEMIDI, &g_strDirSaveMIDI},
          {IDS_SETTING_DIRSAVEIMAGE, &g_strDirSaveImage}, {IDS_SETTING_DIRRECOG, &g_strDirRecog}};
}

TEST_F(AppTest, TheShutdownSavesEverySettingInOneWriteOfTheFile) {
  // Every block and string differs from its default, so each must have been written to come back.
  int n = 0;
  // The counter runs on across the blocks and the step of 7 is odd, so the byte pattern repeats
  // only after 256 bytes. Blocks swapped or shifted on the way to the file would therefore show.
  for (const BlockRef& b : SavedBlocks())
    for (DWORD i = 0; i < b.size; ++i) b.data[i] = static_cast<BYTE>(0x11 + n++ * 7);
  int k = 0;
  for (auto& [id, str] : SavedStrings()) *str = CString("/saved/") + std::to_string(k++).c_str();
  // Copies are taken before the stop, because the globals are reset before the comparison.
  std::vector<std::vector<BYTE>> blocks;
  for (const BlockRef& b : SavedBlocks()) blocks.emplace_back(b.data, b.data + b.size);
  // The running time grows by the seconds of the run (none here: the clock stands still).
  platform::clock::SetTickSource([] { return theApp.m_dwStartTick; });
  std::vector<CString> strings;
  for (auto& [id, str] : SavedStrings()) strings.push_back(*str);

  platform::settings::CSettingsStore* store = platform::settings::AppStore();
  ASSERT_NE(store, nullptr);
  // The counter belongs to the store, which has already written earlier; only the difference
  // across the stop is meaningful.
  const std::size_t before = store->WriteCount();
  StopApplication();
  // One write for the whole set means that the file is not left with some settings new and others
  // old between several writes.
  EXPECT_EQ(store->WriteCount() - before, 1u);

  // Read back from the file alone.
  platform::settings::ResetForTests();
  ResetSettingsForTests();
  // The application is stopped, so the test itself names the key under which the settings are
  // found.
  platform::settings::SetRegistryKey("Velmora", "Orvantine 2.0");
  EXPECT_EQ(GetProfileIntById(IDS_SETTING_INIVERSION), kSettingsVersion);
  const std::vector<BlockRef> refs = SavedBlocks();
  for (std::size_t i = 0; i < refs.size(); ++i) {
    // A fresh buffer of zeros for each block, so the bytes compared are those that this read
    // delivered and not leftovers of the previous one.
    std::vector<BYTE> got(refs[i].size, 0);
    EXPECT_EQ(GetProfileBinaryById(refs[i].id, got.data(), refs[i].size), 1) << refs[i].id;
    EXPECT_EQ(got, blocks[i]) << refs[i].id;
  }
  const auto names = SavedStrings();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(GetProfileStringById(names[i].first), strings[i]);
  // The test ends with the application running, which is the state that TearDown stops.
  ASSERT_TRUE(theApp.InitInstance());
}

}  // namespace
