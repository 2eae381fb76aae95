// The score document: saving a modified document when it closes, a KVX file opened and saved again, the
// page-image search, the document of a score, and unit conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "pageinput/image_access.h"
#include "platform/files/paths.h"
#include "platform/framework/control_bars.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/app/app_fixture.h"
#include "tests/app/score_file.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;
using kelvo::testing::ReadFileBytes;
using kelvo::testing::TempDir;
using kelvo::testing::WriteFileBytes;
using kelvo::testing::WriteScoreFile;

// gtest builds a new fixture object for each test, so m_dir is a fresh folder every time. The
// score template is registered because theApp opens .kvx files through it.
class KVXDocTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    theApp.RegisterScoreTemplate();
  }
  TempDir m_dir;
};

// SaveModified returns FALSE to keep the document open and TRUE to let it go: Cancel gives FALSE,
// No gives TRUE, and Yes depends on how the save itself ends.
TEST_F(KVXDocTest, AModifiedDocumentAsksBeforeItIsDiscarded) {
  struct Case {
    int answer;
    BOOL result;
  } const cases[] = {{IDCANCEL, FALSE}, {IDNO, TRUE}};
  for (const Case& c : cases) {
    CKVXDoc doc;
    doc.SetTitle("Piano.kvx");
    // The qualified call sets the flag through the base class. A plain SetModifiedFlag(TRUE) on
    // the score document also counts changes towards the automatic backup, which the backup test
    // below relies on and which has no place here.
    doc.CDocument::SetModifiedFlag(TRUE);
    m_agent.ExpectMessageBox("Save changes to Piano.kvx?", c.answer);
    EXPECT_EQ(doc.SaveModified(), c.result);
  }
  // Yes with the proposed path of a recognised score, which names no file yet: the save dialog decides.
  CKVXDoc doc;
  doc.SetPathName(m_dir.File("Piano.kvx").c_str(), FALSE);
  doc.CDocument::SetModifiedFlag(TRUE);
  m_agent.ExpectMessageBox("Save changes", IDYES);
  // Cancelling the file dialog after a Yes has to count as not saved. SaveModified then returns
  // FALSE, so the unsaved changes are not dropped, and no Piano.kvx appears in the folder.
  m_agent.Expect("FileSave", "", Press(IDCANCEL));
  EXPECT_EQ(doc.SaveModified(), FALSE);
  EXPECT_EQ(m_agent.Asked().back().kind, "FileSave");
  // The proposal is the path's file name cut at its last '.', in the score folder of the settings.
  EXPECT_EQ(m_agent.Asked().back().fields.at("file"), "Piano");
  EXPECT_EQ(m_agent.Asked().back().fields.at("defExt"), "kvx");
  EXPECT_EQ(m_agent.Asked().back().fields.at("filter"), "KVX File (*.kvx)|*.kvx||");
  EXPECT_FALSE(platform::files::FileExists(m_dir.File("Piano.kvx").c_str()));
  // A clean document asks nothing.
  doc.CDocument::SetModifiedFlag(FALSE);
  EXPECT_EQ(doc.SaveModified(), TRUE);
}

TEST_F(KVXDocTest, AnOpenedScoreSavesToTheWritersBytes) {
  const std::string original = m_dir.File("Chorale.kvx"), again = m_dir.File("again.kvx");
  WriteScoreFile(original, "Chorale");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(original.c_str()));
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(doc->m_bHasPageImages);
  EXPECT_EQ(doc->m_strFolder, m_dir.Path() + "/");
  EXPECT_EQ(doc->m_nGroupingCmd, ID_GROUP_NONE);
  EXPECT_EQ(GetKVXScoreOfScore(doc->m_pScore->m_pScore), doc->m_pScore);
  // Opening the same path again, in another letter case, finds the open document.
  ASSERT_TRUE(doc->DoSave(again.c_str(), FALSE));
  // DoSave got FALSE for its replace argument, so the document keeps the path of Chorale.kvx and
  // the copy does not become its file. The DoFileSave below therefore goes to the original path.
  EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(original));
  // Saving in place keeps the bytes too, with no dialog for a path naming a writable file.
  doc->SetModifiedFlag(TRUE);
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(ReadFileBytes(original), ReadFileBytes(again));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(m_agent.Asked().empty());
  // Closing frees a document that theApp opened, so doc must not be used after this.
  doc->OnCloseDocument();
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 0);
}

TEST_F(KVXDocTest, FindDocOfScoreLeavesTheFoundScoreOrTheOneBeforeCurrent) {
  const std::string a = m_dir.File("a.kvx"), b = m_dir.File("b.kvx");
  WriteScoreFile(a, "A");
  WriteScoreFile(b, "B");
  auto* docA = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(a.c_str()));
  auto* docB = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(b.c_str()));
  ASSERT_TRUE(docA && docB);
  SetCurrentScore(docB->m_pWorkspace);
  EXPECT_EQ(FindDocOfScore(docA->m_pScore->m_pScore), docA);
  EXPECT_EQ(GetCurrentScore(), docA->m_pWorkspace);
  // A miss walks every document and then puts the score current before back.
  int unknown = 0;
  // The address of a local int cannot equal the score root of an open document, which forces a
  // miss. The score current at this point is A, left there by the successful search above, and
  // that is what the search must restore.
  EXPECT_EQ(FindDocOfScore(reinterpret_cast<ScoreRoot*>(&unknown)), nullptr);
  EXPECT_EQ(GetCurrentScore(), docA->m_pWorkspace);
  char name[260] = "";
  EXPECT_EQ(WriteUndoSnapshotOfScoreInDocuments(reinterpret_cast<ScoreRoot*>(&unknown), name), 0);
  theApp.CloseAllDocuments(FALSE);
}

// The cases share one document and must run in this order, because a hit leaves its folder behind
// for the next search. Finding p1.tif leaves images/ as the folder, where p2.tif is then found;
// p3.tif is not there, so the search goes on to moved/, the folder of the document's path. The
// last two cases miss and leave moved/ in m_strFolder.
TEST_F(KVXDocTest, PageImagesAreFoundByPathFolderOrDocumentFolderAndRewritten) {
  const std::string images = m_dir.Path() + "/images", moved = m_dir.Path() + "/moved";
  ASSERT_TRUE(platform::files::MakeDirectories(images.c_str()));
  ASSERT_TRUE(platform::files::MakeDirectories(moved.c_str()));
  for (const char* f : {"/images/p1.tif", "/images/p2.tif", "/moved/p3.tif"}) WriteFileBytes(m_dir.Path() + f, "x");
  // The page keeps its stored path unless the image turned up somewhere else. Only then does the
  // text change, and the document is marked modified because it now differs from its file.
  struct Case {
    const char* why;
    std::string stored;
    bool found;
    std::string after;
    bool modified;
  } const cases[] = {
      {"the stored path exists", images + "/p1.tif", true, images + "/p1.tif", false},
      {"the folder of the last image found", "C:\\old\\p2.tif", true, images + "/p2.tif", true},
      {"the document's folder", "C:\\old\\p3.tif", true, moved + "/p3.tif", true},
      {"nowhere", "C:\\old\\p4.tif", false, "C:\\old\\p4.tif", false},
      {"an empty path", "", false, "", false},
  };
  CKVXDoc doc;
  doc.SetPathName((moved + "/score.kvx").c_str(), FALSE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this reset the mark left by p2.tif and p3.tif would still be set for the two misses
    // that follow.
    doc.CDocument::SetModifiedFlag(FALSE);
    char page[256] = {};
    std::strcpy(page, c.stored.c_str());
    EXPECT_EQ(doc.ResolveImagePath(page) != 0, c.found);
    EXPECT_EQ(std::string(page), c.after);
    EXPECT_EQ(doc.IsModified() != 0, c.modified);
  }
  EXPECT_EQ(doc.m_strFolder, moved + "/");
}

TEST_F(KVXDocTest, AFoundPathLongerThanAPageHoldsServesWithoutBeingStored) {
  // Each turn of the loop below adds 41 characters, until the path has at least 270. It then
  // cannot fit a 256-byte page field, while each added folder name stays short enough for the file
  // system.
  std::string deep = m_dir.Path();
  while (deep.size() < 270) deep += "/a_long_folder_name_for_the_scanned_pages";
  ASSERT_TRUE(platform::files::MakeDirectories(deep.c_str()));
  WriteFileBytes(deep + "/p1.tif", "x");
  CKVXDoc doc;
  doc.m_strFolder = (deep + "/").c_str();
  char page[256] = "C:\\old\\p1.tif";
  EXPECT_TRUE(doc.ResolveImagePath(page));
  // The return value reports a hit although the field is untouched: a path cut to 255 characters
  // would name no file. As the page still holds its old text, the document is not marked modified.
  EXPECT_STREQ(page, "C:\\old\\p1.tif");
  EXPECT_FALSE(doc.IsModified());
  // Later pages still find their images in that folder.
  char next[256] = "D:\\p1.tif";
  EXPECT_TRUE(doc.ResolveImagePath(next));
}

// Width and height of the result are each the larger of image and page format. With an image of w
// by h, a format of w + 40 by h + 20 sets the size, while w - 10 by h - 10 leaves it at w by h.
TEST_F(KVXDocTest, ThePageImageIsCentredOnAPageAtLeastAsLargeAsTheFormat) {
  const std::string file = m_dir.File("pages.kvx");
  WriteScoreFile(file, "Pages");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  ScoreRoot* root = doc->m_pScore->Current();
  ASSERT_TRUE(SelectScorePart(root, 0, 0) && SelectPage(root, 0, 0));
  CImageBitmap none;
  EXPECT_FALSE(doc->LoadPageImage(0, &none));  // the page names no image
  std::strcpy(GetPageImagePath(root, 0), kelvo::testing::FixturePath("imaging/g4_3pages.tif").c_str());
  RowPage(root, 0)[pgb::kImageNumber] = 1;  // the first page of the file
  CImageBitmap source;
  // Loads the same page directly to learn its size, so that the expected values follow the fixture
  // file. A negative result from LoadFile means failure.
  ASSERT_GE(source.LoadFile(GetPageImagePath(root, 0), 1), 0);
  LONG w = 0, h = 0, outW = 0, outH = 0;
  int bits = 0;
  source.GetSize(&w, &h, &bits);
  ST_PAGE* format = GetEffectivePageFormat(root, 0);
  ASSERT_NE(format, nullptr);
  struct Case {
    SHORT pageW, pageH;
    LONG wantW, wantH;
  } const cases[] = {
      {static_cast<SHORT>(w + 40), static_cast<SHORT>(h + 20), w + 40, h + 20},  // a smaller image on a white page
      {static_cast<SHORT>(w - 10), static_cast<SHORT>(h - 10), w, h},            // the image is the page
      {static_cast<SHORT>(w), static_cast<SHORT>(h), w, h},                      // sizes equal: no extra row or column
  };
  for (const Case& c : cases) {
    format->nWidth = c.pageW;
    format->nHeight = c.pageH;
    CImageBitmap out;
    ASSERT_TRUE(doc->LoadPageImage(0, &out));
    out.GetSize(&outW, &outH, &bits);
    EXPECT_EQ(outW, c.wantW);
    EXPECT_EQ(outH, c.wantH);
    EXPECT_EQ(bits, 1);
  }
  // A grey page is reduced to one bit with the scanner threshold first.
  std::strcpy(GetPageImagePath(root, 0), kelvo::testing::FixturePath("imaging/bmp8_ramp.bmp").c_str());
  CImageBitmap grey;
  EXPECT_TRUE(doc->LoadPageImage(0, &grey));
  grey.GetSize(&outW, &outH, &bits);
  EXPECT_EQ(bits, 1);
  doc->OnCloseDocument();
}

TEST_F(KVXDocTest, ViewsTakeTheFirstFreeOfTheTwoViewRows) {
  const std::string file = m_dir.File("rows.kvx");
  WriteScoreFile(file, "Rows");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  POSITION pos = doc->GetFirstViewPosition();
  auto* view = dynamic_cast<CKVXView*>(doc->GetNextView(pos));
  ASSERT_NE(view, nullptr);
  // The view asked about does not block a row for itself, so the answer is 1 both before and after
  // it has taken row 1.
  EXPECT_EQ(doc->GetViewRow(view), 1);
  view->m_nRow = 1;
  EXPECT_EQ(doc->GetViewRow(view), 1);     // its own row
  EXPECT_EQ(doc->GetViewRow(nullptr), 2);  // a new view gets the other row
  EXPECT_EQ(doc->CountViews(nullptr), 1);
  EXPECT_EQ(doc->m_nViewCount, 1);
  EXPECT_EQ(doc->CountViews(view), 0);  // a view being destroyed is not counted
  view->m_nRow = 2;
  EXPECT_EQ(doc->GetViewRow(nullptr), 1);
  doc->OnCloseDocument();
}

// The arguments are value, source kind, target kind and resolution. Kinds 0 and 1 differ by the
// resolution, 600 / 300 = 2, and kinds 1 and 2 by 0.0254, since 1 / 0.0254 = 39.37. The resolution
// is 0 in the calls that do not involve kind 0.
TEST(ConvertUnits, KindsConvertAndResolutionsRoundToDotsPerInch) {
  EXPECT_DOUBLE_EQ(ConvertUnits(600, 0, 1, 300), 2.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(2, 1, 0, 300), 600.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(1, 2, 1, 0), 39.37007874015748);
  EXPECT_DOUBLE_EQ(ConvertUnits(5, 1, 1, 0), 5.0);
  EXPECT_DOUBLE_EQ(ConvertUnits(5, 3, 1, 0), 0.0);
  // 11,811 dots per metre is 299.9994 dots per inch: rounded it is 300, truncated 299.
  EXPECT_EQ(static_cast<int>(ConvertUnits(11811, 1, 2, 0) + 0.5), 300);
  EXPECT_EQ(static_cast<int>(ConvertUnits(2835, 1, 2, 0) + 0.5), 72);
}

}  // namespace

namespace {

TEST_F(KVXDocTest, OpeningAnOpenScoreActivatesItOrReloadsItWhenModified) {
  const std::string file = m_dir.File("Open.kvx");
  WriteScoreFile(file, "Open");
  CDocument* first = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(first, nullptr);
  std::string otherCase = file;
  otherCase.replace(otherCase.size() - 8, 4, "OPEN");
  EXPECT_EQ(theApp.OpenDocumentFile(otherCase.c_str()), first);  // the same path in another case
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 1);
  first->CDocument::SetModifiedFlag(TRUE);
  m_agent.ExpectMessageBox("has been modified since last saving.\nReload ?", IDNO);
  EXPECT_EQ(theApp.OpenDocumentFile(file.c_str()), first);
  // After Yes the test works with the returned pointer only, because reloading may replace the
  // document object behind first. The count of 1 shows that no second copy stays open.
  m_agent.ExpectMessageBox("Reload ?", IDYES);
  CDocument* reloaded = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(reloaded, nullptr);
  EXPECT_FALSE(reloaded->IsModified());
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 1);
  reloaded->OnCloseDocument();
}

}  // namespace

namespace {

TEST_F(KVXDocTest, TheThirdChangeWritesTheBackupAndSavingDeletesIt) {
  const std::string file = m_dir.File("Backup.kvx");
  WriteScoreFile(file, "Backup");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  g_strAutoSaveFile = m_dir.File("AutoSave.KVX").c_str();
  StoreLE16(g_KVXDocSettings + doc_settings::kAutoSaveLimit, 3);
  g_KVXDocSettings[doc_settings::kAutoSaveMode] = 1;  // by change count
  // Here the plain call is needed, since it is the one that counts changes. With a limit of 3 the
  // first two calls write nothing and the third writes the file.
  doc->SetModifiedFlag(TRUE);
  doc->SetModifiedFlag(TRUE);
  EXPECT_FALSE(platform::files::FileExists(g_strAutoSaveFile));
  doc->SetModifiedFlag(TRUE);
  EXPECT_TRUE(platform::files::FileExists(g_strAutoSaveFile));
  EXPECT_EQ(g_strLastAutoSavedFile, file);
  EXPECT_EQ(GetProfileStringById(IDS_SETTING_LASTAUTOSAVEDFILE), file.c_str());
  auto* status = dynamic_cast<CStatusBar*>(theApp.GetMainFrameBar(ID_STATUS_BAR));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetPaneText(0), "Backup copy created");
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_FALSE(platform::files::FileExists(g_strAutoSaveFile));
  doc->OnCloseDocument();
}

// Stands in for the recognition dialog: it adds one item with an empty inner list and answers OK,
// which lets ReRecognize go on to RecognizeImageFiles.
int ReRecognizeDialog(CRecogFileList* list, CWnd*) {
  list->AddTail(new CRecogFileItem("Part", 0, new CRecogFileList));
  return IDOK;
}
int ReRecognizeNothing(ScoreWorkspace*, IPageRecogSource*) { return -1; }
int ReRecognizeOnePage(ScoreWorkspace*, IPageRecogSource*) { return 1; }

TEST_F(KVXDocTest, ReRecognitionCountsAndMarksTheDocumentOrSaysItFailed) {
  const std::string file = m_dir.File("Again.kvx");
  WriteScoreFile(file, "Again");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  AppRoadServices road{};
  road.BeginRecognitionDialog = ReRecognizeDialog;
  road.RecognizeImageFiles = ReRecognizeNothing;
  SetAppRoadServices(&road);
  m_agent.ExpectMessageBox("Recognition failed or canceled");
  EXPECT_FALSE(doc->ReRecognize());
  // A page list left behind would keep the recognise command disabled, as the command state test
  // below shows.
  EXPECT_EQ(doc->m_pPageList, nullptr);
  EXPECT_FALSE(doc->IsModified());
  road.RecognizeImageFiles = ReRecognizeOnePage;
  SetAppRoadServices(&road);
  // Read after the failed run, so the difference of 1 belongs to the successful run alone,
  // whatever the settings held before.
  const WORD before = LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount);
  EXPECT_TRUE(doc->ReRecognize());
  EXPECT_EQ(LoadLE16(g_KVXDocSettings + doc_settings::kRecognitionCount), before + 1);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->m_bHasPageImages);
  doc->CDocument::SetModifiedFlag(FALSE);
  doc->OnCloseDocument();
}

}  // namespace

namespace {

TEST_F(KVXDocTest, MidiCommandsWithoutAMidiTemplateLeaveTheOpenScoresAlone) {
  const std::string file = m_dir.File("Kept.kvx");
  WriteScoreFile(file, "Kept");
  CDocument* doc = theApp.OpenDocumentFile(file.c_str());
  ASSERT_NE(doc, nullptr);
  // The mark serves as a witness: a document that was reloaded or saved along the way would not
  // still be modified at the end.
  doc->SetModifiedFlag(TRUE);
  theApp.OnNewMidi();
  EXPECT_EQ(theApp.OpenDocumentFile(m_dir.File("song.mid").c_str()), nullptr);
  EXPECT_EQ(theApp.CountDocuments(DOCKIND_SCORE), 1);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(m_agent.Asked().empty());
  doc->CDocument::SetModifiedFlag(FALSE);
  doc->OnCloseDocument();
}

TEST_F(KVXDocTest, CommandStatesFollowThePageListAndTheScoresShape) {
  const std::string file = m_dir.File("States.kvx");
  WriteScoreFile(file, "States");
  auto* doc = dynamic_cast<CKVXDoc*>(theApp.OpenDocumentFile(file.c_str()));
  ASSERT_NE(doc, nullptr);
  // Runs the document's own update handler for one command id, the way a menu does before it
  // opens, and returns the enabled state. FALSE asks that a command without a handler be left as
  // it is.
  auto state = [&](UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(doc, FALSE);
    return ui.m_bEnabled;
  };
  EXPECT_TRUE(state(ID_RECOGNIZE));
  EXPECT_FALSE(state(ID_REMOVE_PART));    // one score part
  EXPECT_TRUE(state(ID_REMOVE_SYSTEM));   // one system, but two pages
  doc->m_pPageList = new CRecogFileList;  // a recognition under way
  EXPECT_FALSE(state(ID_RECOGNIZE));
  // The list was allocated by the test. It is deleted and the pointer cleared before closing, so
  // the document is not left holding freed memory.
  delete doc->m_pPageList;
  doc->m_pPageList = nullptr;
  doc->OnCloseDocument();
}

}  // namespace
