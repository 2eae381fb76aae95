// The set-up the recognition tools share: messages on standard error, a progress dialog nobody cancels, a page
// list of image files handed to the recognition driver as packed 1-bit bitmaps with the default recognition
// options, and a fresh score with its MIDI document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pageinput/page_records.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"
#include "tests/tools/page_image.h"

namespace kelvo::tools {

// Shows every message on standard error ("CAPTION: TEXT") and answers OK.
class StderrAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override;
};

// One page of the list: the file it came from, its page number in the file (from 1) and its image.
struct ListedPage {
  std::string path;
  int page = 1;
  kelvo::pages::Page image;
};

// The page list the driver walks: a header named after the first file, then every page in order, each as a
// packed bottom-up 1-bit bitmap with its resolution. Every record carries the default recognition options
// (voice limit 2; endings, triplets and text on) and the size of the list's largest page.
class PageListSource : public IPageRecogSource {
 public:
  explicit PageListSource(std::vector<ListedPage> pages);
  int GetPageRecogParams(PageRecogParams* p, int which) override;

 private:
  struct Entry {
    std::string path;
    int page;
    std::vector<BYTE> dib;
  };
  std::vector<Entry> m_entries;
  double m_maxWidth = 0, m_maxHeight = 0;
  std::size_t m_next = 0;
};

// Registers the library's services (the symbol half, the converter) and a progress table that never cancels.
void SetUpRecognitionRun();

// A new workspace holding a new current score, told to the MIDI engine so that the score has its MIDI document,
// and held by a registered score object, as a score document does (the score operations of the recognition, such
// as writing ties, work through that object); all go at destruction.
class RecognitionScore {
 public:
  RecognitionScore();
  ~RecognitionScore();
  RecognitionScore(const RecognitionScore&) = delete;
  RecognitionScore& operator=(const RecognitionScore&) = delete;

  ScoreWorkspace* workspace() const { return m_ws; }
  ScoreRoot* score() const { return m_score; }
  // Runs the recognition driver over the list into this score: the pages recognized, -1 when none was (also
  // when there is no score).
  int Recognize(IPageRecogSource* pages);

 private:
  ScoreWorkspace* m_ws = nullptr;
  ScoreRoot* m_score = nullptr;
  std::unique_ptr<CKVXScore> m_object;
};

// The library's "Recognition failed or canceled" text.
std::string RecognitionFailedText();

}  // namespace kelvo::tools
