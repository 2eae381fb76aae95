// The Recognition Options and Begin Recognition dialogs driven through the ui agent.
#include "pageinput/recog_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/clock/clock.h"
#include "platform/files/paths.h"
#include "tests/pageinput/setup/dialog_fixture.h"
#include "tests/platform/imaging/imaging_test_support.h"

using namespace kelvo::testing;
using platform::ui::Answer;
using platform::ui::Question;

namespace {

std::string Items(const Question& q) {
  auto it = q.fields.find("1120.items");
  return it == q.fields.end() ? "<none>" : it->second;
}

class RecognitionOptions : public RecogDialogTest {
 protected:
  void SetUp() override {
    RecogDialogTest::SetUp();
    host.settings.nRecogVoiceLimit = 2;
    host.settings.nRecogLanguage = 9;
    host.settings.wRecogOptions = 0x96;  // auto preview off; endings, join voices, text, triplets
  }
};

// What shows is stored on Cancel as on OK; text recognition opens unchecked, so the store clears it.
TEST_F(RecognitionOptions, CancelStoresWhatShowsAndClearsTextRecognition) {
  FunctionUiAgent agent([](const Question&) { return Reply(IDCANCEL); });
  CRecognitionOptionsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(agent.asked.size(), 1u);
  const auto& f = agent.asked[0].fields;
  EXPECT_EQ(f.at("1136"), "1");  // the voice limit 2 shows as its entry 1
  EXPECT_EQ(f.at("1136.items"), "to one voice\nto two voices\nto three voices\nno limitation");
  EXPECT_EQ(f.at("1041"), "0");
  EXPECT_EQ(f.at("1045"), "1");  // triplets on this dialog's own box
  EXPECT_EQ(f.count("1137.disabled"), 1u);
  EXPECT_EQ(host.optionStores, 1);
  EXPECT_EQ(host.settings.nRecogVoiceLimit, 2);
  EXPECT_EQ(host.settings.wRecogOptions, 0x86);
}

TEST_F(RecognitionOptions, OkStoresTheChangedControls) {
  FunctionUiAgent agent([](const Question&) {
    return Reply(IDOK, {"pick:1136=3", "click:1044", "click:1041", "pick:1137=1"});
  });
  EXPECT_EQ(RunRecognitionOptionsDialog(nullptr), IDOK);
  EXPECT_EQ(host.settings.nRecogVoiceLimit, 4);
  EXPECT_EQ(host.settings.nRecogLanguage, 1);
  EXPECT_EQ(host.settings.wRecogOptions, 0x94);  // endings off, text checked again on purpose
}

//----------------------------------------------------------------------------------------------------------------

class BeginRecognition : public RecogDialogTest {
 protected:
  void SetUp() override {
    RecogDialogTest::SetUp();
    threePages = Copy(ImagingFixture("g4_3pages.tif"), "g4_3pages.tif");
    onePage = Copy(ImagingFixture("g3_p1.tif"), "single.tif");
  }
  std::vector<std::string> Texts(const CRecogFileList& list) {
    std::vector<std::string> out;
    for (CRecogFileItem* item : list.Items())
      out.push_back(std::string(item->strPath.c_str()) + "#" + std::to_string(item->nPage));
    return out;
  }
  std::string threePages, onePage;
};

TEST_F(BeginRecognition, OkWithPagesMakesOneHeaderThenThePagesInListOrder) {
  int round = 0;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "FileOpen") return Reply(IDOK, {threePages, onePage});
    if (round++ == 0) return Reply(0, {"click:1024"});  // Add Files, then look again
    EXPECT_EQ(Items(q), "g4_3pages.tif p  1\ng4_3pages.tif p  2\ng4_3pages.tif p  3\nsingle.tif");
    EXPECT_EQ(q.fields.count("1.disabled"), 0u);
    return Reply(IDOK);
  });
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(Texts(target), (std::vector<std::string>{"g4_3pages#0", threePages + "#1", threePages + "#2",
                                                     threePages + "#3", onePage + "#1"}));
  ASSERT_FALSE(target.IsEmpty());
  EXPECT_TRUE(target.Items().front()->IsHeader());
  EXPECT_EQ(host.recentFiles, (std::vector<std::string>{threePages, onePage}));
  EXPECT_EQ(std::string(host.dirRecog.c_str()), dir.Path());
  EXPECT_EQ(host.optionStores, 1);
}

// Each addition lets the list scroll across its widest entry text, measured in the list's font.
TEST_F(BeginRecognition, AddingFilesSetsTheListExtentToTheWidestEntry) {
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  auto widthOf = [&](CListBox* list, const char* text) {
    CClientDC dc(list);
    if (CFont* font = list->GetFont()) dc.SelectObject(font);
    return static_cast<int>(dc.GetTextExtent(text, static_cast<int>(strlen(text))).cx);
  };
  int round = 0, opened = 0;
  std::vector<int> extents, expected;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "FileOpen") return Reply(IDOK, {opened++ == 0 ? onePage : threePages});
    auto* list = static_cast<CListBox*>(dlg.GetDlgItem(IDC_RECOG_LIST));
    if (round == 0) EXPECT_EQ(list->GetHorizontalExtent(), 0);
    if (round == 1) {
      extents.push_back(list->GetHorizontalExtent());
      expected.push_back(widthOf(list, "single.tif"));
    }
    if (round == 2) {
      extents.push_back(list->GetHorizontalExtent());
      int widest = 0;
      for (const char* t : {"g4_3pages.tif p  1", "g4_3pages.tif p  2", "g4_3pages.tif p  3", "single.tif"})
        widest = std::max(widest, widthOf(list, t));
      expected.push_back(widest);
    }
    return round++ < 2 ? Reply(0, {"click:1024"}) : Reply(IDCANCEL);
  });
  dlg.DoModal();
  ASSERT_EQ(extents.size(), 2u);
  EXPECT_EQ(extents, expected);
  EXPECT_GT(extents[1], extents[0]);
}

// With application bit 0x200 the part's name is asked; Cancel there keeps Begin Recognition open.
TEST_F(BeginRecognition, PartNameIsAskedAndItsCancelKeepsTheDialogOpen) {
  host.asksPartName = true;
  int dialogRounds = 0, nameQuestions = 0;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "FileOpen") return Reply(IDOK, {onePage});
    if (q.id == IDD_PART_NAME) {
      EXPECT_EQ(q.fields.at("1152"), "single");
      return ++nameQuestions == 1 ? Reply(IDCANCEL) : Reply(IDOK, {}, {{"1152", "Violin"}});
    }
    return ++dialogRounds == 1 ? Reply(IDOK, {"click:1024"}) : Reply(IDOK);
  });
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dialogRounds, 2);
  EXPECT_EQ(Texts(target), (std::vector<std::string>{"Violin#0", onePage + "#1"}));
}

// The About command posted on opening (first host call) runs inside the modal run, before the first question;
// dropped files are added like chosen ones; Cancel destroys the entries.
TEST_F(BeginRecognition, PostedAboutRunsFirstAndDroppedFilesAreAdded) {
  host.firstHostCall = true;
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  int round = 0, aboutAtFirstQuestion = -1;
  FunctionUiAgent agent([&](const Question& q) {
    if (round++ == 0) {
      aboutAtFirstQuestion = host.aboutShown;
      EXPECT_EQ(q.text, "Orvantine 2.0");
      EXPECT_EQ(q.fields.at("1031"), "&About Orvantine");
      EXPECT_TRUE(platform::framework::InjectDropFiles(&dlg, {threePages, onePage}));
      return Reply(0);
    }
    EXPECT_EQ(Items(q), "g4_3pages.tif p  1\ng4_3pages.tif p  2\ng4_3pages.tif p  3\nsingle.tif");
    return Reply(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(aboutAtFirstQuestion, 1);
  EXPECT_TRUE(target.IsEmpty());
  EXPECT_EQ(host.recentFiles.size(), 2u);
}

// Remove deletes the selected entries and selects the one now at the first removed place; Move Up and Down
// carry the selection.
TEST_F(BeginRecognition, RemoveAndMoveKeepTheSelectionWithTheEntries) {
  int round = 0;
  std::vector<std::string> seen;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "FileOpen") return Reply(IDOK, {threePages, onePage});
    switch (round++) {
      case 0:
        return Reply(0, {"click:1024", "pick:1120=1", "pick:1120=2", "click:1025"});
      case 1:
        seen.push_back(Items(q) + "|" + q.fields.at("1120"));
        return Reply(0, {"click:1027"});
      case 2:
        seen.push_back(Items(q) + "|" + q.fields.at("1120"));
        return Reply(0, {"click:1026", "click:1026"});
      default:
        seen.push_back(Items(q) + "|" + q.fields.at("1120"));
        return Reply(IDCANCEL);
    }
  });
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "g4_3pages.tif p  1\nsingle.tif|1");
  EXPECT_EQ(seen[1], "g4_3pages.tif p  1\nsingle.tif|1");  // already last: Move Down does nothing
  EXPECT_EQ(seen[2], "single.tif\ng4_3pages.tif p  1|0");
}

// Save As writes beside the target and replaces it only when every page was written: a write failure at the
// second page keeps the target byte for byte and the list; a good save holds every page and the list shows them.
TEST_F(BeginRecognition, SaveAsReplacesTheTargetOnlyWhenEveryPageWasWritten) {
  const std::string target = dir.File("saved.tif");
  WriteFileBytes(target, "previous contents");
  int round = 0;
  std::vector<std::string> lists;
  std::vector<std::string> messages;
  FunctionUiAgent agent([&](const Question& q) -> Answer {
    if (q.kind == "FileOpen") return Reply(IDOK, {threePages});
    if (q.kind == "FileSave") {
      EXPECT_EQ(q.fields.at("filterIndex"), "2");
      return Reply(IDOK, {target});
    }
    if (q.kind == "MessageBox") {
      messages.push_back(q.text);
      return Reply(IDOK);
    }
    switch (round++) {
      case 0:
        platform::files::FailNthWrite(2);
        return Reply(0, {"click:1024", "click:1028"});
      case 1:
        lists.push_back(Items(q));
        platform::files::ResetFaultsForTests();
        return Reply(0, {"click:1028"});
      default:
        lists.push_back(Items(q));
        return Reply(IDCANCEL);
    }
  });
  CRecogFileList list;
  CBeginRecognitionDlg dlg(&list);
  dlg.DoModal();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not be saved"), std::string::npos) << messages[0];
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], "g4_3pages.tif p  1\ng4_3pages.tif p  2\ng4_3pages.tif p  3");
  EXPECT_EQ(lists[1], "saved.tif p  1\nsaved.tif p  2\nsaved.tif p  3");
  TiffInfo info = RunTiffInfo(target);
  EXPECT_EQ(info.pages, 3);
  EXPECT_TRUE(info.allG4);
  EXPECT_EQ(host.recentFiles.back(), target);
  // No temporary file is left beside it.
  EXPECT_FALSE(platform::files::FileExists(dir.File("OVT00001.tif").c_str()));
}

TEST_F(BeginRecognition, FailedSaveKeepsTheTargetByteForByte) {
  const std::string target = dir.File("saved.tif");
  WriteFileBytes(target, "previous contents");
  int round = 0;
  FunctionUiAgent agent([&](const Question& q) -> Answer {
    if (q.kind == "FileOpen") return Reply(IDOK, {threePages});
    if (q.kind == "FileSave") return Reply(IDOK, {target});
    if (q.kind == "MessageBox") return Reply(IDOK);
    if (round++ == 0) {
      platform::files::FailNthWrite(2);
      return Reply(0, {"click:1024", "click:1028"});
    }
    return Reply(IDCANCEL);
  });
  CRecogFileList list;
  CBeginRecognitionDlg dlg(&list);
  dlg.DoModal();
  EXPECT_EQ(ReadFileBytes(target), "previous contents");
  EXPECT_FALSE(platform::files::FileExists(dir.File("OVT00001.tif").c_str()));
}

// A mix of headers and pages does nothing: the dialog stays open.
TEST_F(BeginRecognition, MixOfHeadersAndPagesDoesNothing) {
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  int round = 0;
  FunctionUiAgent agent([&](const Question& q) {
    if (q.kind == "FileOpen") return Reply(IDOK, {onePage});
    if (round++ == 0) {
      // A header entry beside the page, as the hidden Group button would make one.
      int i = dlg.List().AddString("Part");
      dlg.List().SetItemData(i, reinterpret_cast<DWORD_PTR>(new CRecogFileItem("Part", 0, new CRecogFileList)));
      return Reply(0, {"click:1024"});
    }
    EXPECT_EQ(q.fields.count("1.disabled"), 1u);
    dlg.SendMessage(WM_COMMAND, IDOK, 0);  // even a forced OK does nothing
    EXPECT_FALSE(dlg.HasEnded());
    return Reply(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(target.IsEmpty());
}

}  // namespace

namespace {

// A list of headers only (as the hidden Group button makes them): each header, then its group's pages, go to
// the target, and the groups are emptied.
TEST_F(BeginRecognition, OkWithHeadersTakesEachHeaderWithItsPages) {
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  std::vector<CRecogFileItem*> headers;
  FunctionUiAgent agent([&](const Question&) {
    if (!headers.empty()) return Reply(IDOK);
    for (const char* name : {"Flute", "Oboe"}) {
      auto* group = new CRecogFileList;
      group->AddTail(new CRecogFileItem(onePage.c_str(), 1, nullptr));
      headers.push_back(new CRecogFileItem(name, 0, group));
      int i = dlg.List().AddString(name);
      dlg.List().SetItemData(i, reinterpret_cast<DWORD_PTR>(headers.back()));
    }
    return Reply(0, {"pick:1120=0"});  // a selection change brings the buttons up to date
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(Texts(target), (std::vector<std::string>{"Flute#0", onePage + "#1", "Oboe#0", onePage + "#1"}));
  for (CRecogFileItem* h : headers) EXPECT_TRUE(h->pGroup->IsEmpty());
}

}  // namespace

namespace {

// With Shift and Ctrl held, Remove removes nothing and shows the next instrument name in the preview; Add Files
// first offers the start folder.
TEST_F(BeginRecognition, ShiftAndCtrlWalkTheInstrumentNamesAndOfferAFolder) {
  int round = 0;
  std::vector<std::string> previewTexts;
  std::vector<std::string> kinds;
  CRecogFileList target;
  CBeginRecognitionDlg dlg(&target);
  platform::clock::ResetForTests();
  FunctionUiAgent agent([&](const Question& q) {
    kinds.push_back(q.kind);
    if (q.kind == "BrowseFolder") return Reply(IDOK, {dir.Path()});
    if (q.kind == "FileOpen") {
      EXPECT_EQ(q.fields.at("initialDir"), dir.Path());
      return Reply(IDOK, {onePage});
    }
    if (round++ == 0) {
      platform::clock::SetKeyDown(VK_SHIFT, true);
      platform::clock::SetKeyDown(VK_CONTROL, true);
      return Reply(0, {"click:1024", "pick:1120=0", "click:1025", "click:1025"});
    }
    CString t;
    dlg.Preview().GetWindowText(t);
    previewTexts.push_back(t.c_str());
    platform::clock::ReleaseAllKeys();
    EXPECT_EQ(Items(q), "single.tif");
    return Reply(IDCANCEL);
  });
  dlg.DoModal();
  platform::clock::ReleaseAllKeys();
  EXPECT_EQ(previewTexts, std::vector<std::string>{"Bright Piano"});
  EXPECT_EQ(kinds[1], "BrowseFolder");
  EXPECT_EQ(platform::clock::BeepCount(), 3);
}

}  // namespace
