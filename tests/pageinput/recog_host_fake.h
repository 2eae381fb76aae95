// A recording stand-in for the shell's side of page input: settings held in members, every call to the shell
// counted, the part of the application that scanning changes (the scanned file, the documents) recorded.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pageinput/page_records.h"

namespace kelvo::testing {

// Feeds scripted replies to code under test and keeps what that code sends back for assertions. A
// test fills the public members first, then runs the code and reads the counters and lists. Stored
// options, scanner settings and folders go into the same members the getters read, so a later get
// returns them.
class FakeRecogHost : public IPageRecogHost {
 public:
  PageRecogSettings GetSettings() override { return settings; }
  // Both int references are left untouched, so the caller keeps its own resolution.
  bool CorrectResolution(const char*, int, int&, int&) override { return false; }
  // Balanced begin and end calls bring the level back to 0; a surplus end makes it negative.
  void BeginWaitCursor() override { ++waitLevel; }
  void EndWaitCursor() override { --waitLevel; }

  void StoreRecogOptions(int voiceLimit, int language, WORD options) override {
    settings.nRecogVoiceLimit = voiceLimit;
    settings.nRecogLanguage = language;
    settings.wRecogOptions = options;
    ++optionStores;
  }
  ScannerSettings GetScannerSettings() override { return scanner; }
  void StoreScannerSettings(const ScannerSettings& s) override {
    scanner = s;
    ++scannerStores;
  }
  CString GetFolder(RecogFolder which) override { return which == RecogFolder::Recog ? dirRecog : dirSaveImage; }
  void StoreFolder(RecogFolder which, const char* folder) override {
    (which == RecogFolder::Recog ? dirRecog : dirSaveImage) = folder;
  }
  bool AsksPartName() override { return asksPartName; }
  bool IsFirstHostCall() override { return firstHostCall; }
  void AddToRecentFileList(const char* path) override { recentFiles.emplace_back(path); }
  void ShowAbout() override { ++aboutShown; }
  int DoModalYesNo(UINT caption, const char* text, UINT yes, UINT no) override {
    yesNoTexts.emplace_back(text);
    yesNoButtons.push_back({caption, yes, no});
    // Answers are used up front first; once none are left, each further question gets IDNO.
    int answer = yesNoAnswers.empty() ? IDNO : yesNoAnswers.front();
    if (!yesNoAnswers.empty()) yesNoAnswers.erase(yesNoAnswers.begin());
    return answer;
  }
  // Deletes from the last image down and leaves the caller's count at 0: a count of 3 frees
  // indexes 2, 1, 0.
  int FreeScannedPages(HIMAGE* images, int& count) override {
    while (count > 0) ImgDelete(images[--count]);
    return 1;
  }
  void SetScannedFile(const char* path) override {
    scannedFile = path;
    scannedFiles.emplace_back(path);
  }
  bool SaveAndCloseScoreDocuments() override {
    ++closeRequests;
    // A refused request is counted too.
    return closeAllowed;
  }
  // Notes the path set last, so SetScannedFile must come first or an empty string is recorded.
  void RecognizeScannedFile() override { recognizedFiles.push_back(scannedFile); }

  PageRecogSettings settings;
  ScannerSettings scanner;
  CString dirRecog, dirSaveImage;
  bool asksPartName = false;
  bool firstHostCall = false;
  bool closeAllowed = true;
  int waitLevel = 0;
  int optionStores = 0;
  int scannerStores = 0;
  int aboutShown = 0;
  int closeRequests = 0;
  std::vector<int> yesNoAnswers;
  std::vector<std::string> yesNoTexts;
  std::vector<std::array<UINT, 3>> yesNoButtons;  // caption, yes and no texts of each question
  std::vector<std::string> recentFiles;
  std::string scannedFile;
  std::vector<std::string> scannedFiles;  // every value set, in order
  std::vector<std::string> recognizedFiles;
};

}  // namespace kelvo::testing
