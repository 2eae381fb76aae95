// recognize-page FILE [PAGE]: recognizes one page of an image file (PBM, TIFF, BMP, PCX or DCX) through the
// recognition driver with the default recognition options, into a new score, and prints what the score then holds,
// stave by stave (staves of the page counted from 1, systems in order) and in x order within a stave:
//   clef STAVE MEASURE KIND
//   key STAVE MEASURE KIND COUNT
//   time STAVE MEASURE NUM DEN
//   note STAVE MEASURE STEP DURATION DOTS     (one line per note of a chord)
//   rest STAVE MEASURE DURATION DOTS
//   tie STAVE MEASURE STEP                     (a tie leaving the note of that step)
// KIND is the record's clef code or key kind (1 sharps, 16 flats), STEP the note's vertical step byte (128 the
// bottom line, 136 the top line), DURATION the duration code (2 whole, 3 half, 4 quarter ...), MEASURE the number
// of the measure the symbol stands in. PAGE counts from 1. Exits 0 when the page was recognized, 1 with the
// messages when it was not, 2 on a bad command line or file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/library_services.h"
#include "midi/engine/score_table.h"
#include "pageinput/page_buffers.h"
#include "pageinput/recognition_driver.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "score/score.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/tools/page_image.h"

namespace {

constexpr UINT IDS_RECOGNITION_FAILED_OR_CANCELED = 40;
// The recognition options of a new installation: endings, joined voices, text and triplets; voice limit 2.
constexpr WORD kDefaultRecogOptions = 0x96;
constexpr int kDefaultVoiceLimit = 2;

// Shows every message on standard error and answers OK.
class StderrAgent : public platform::ui::UiAgent {
 public:
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    std::fprintf(stderr, "%s%s%s\n", q.caption.c_str(), q.caption.empty() ? "" : ": ", q.text.c_str());
    platform::ui::Answer a;
    a.result = IDOK;
    return a;
  }
};

// A progress dialog nobody cancels.
BOOL Going(UINT, BOOL) { return TRUE; }
BOOL Going0() { return TRUE; }
BOOL Going1(int) { return TRUE; }
BOOL GoingText(const char*) { return TRUE; }

// The page list of one page: a header named after the file, then the page as a packed 1-bit bitmap.
class OnePageSource : public IPageRecogSource {
 public:
  OnePageSource(const std::string& path, int page, const kelvo::pages::Page& image) : m_path(path), m_page(page) {
    PageImageInfo info;
    std::vector<BYTE> bits = kelvo::pages::PackBottomUp(image, &info);
    m_dib.assign(40 + 8 + bits.size(), 0);
    auto put32 = [&](std::size_t off, DWORD v) { std::memcpy(m_dib.data() + off, &v, 4); };
    auto put16 = [&](std::size_t off, WORD v) { std::memcpy(m_dib.data() + off, &v, 2); };
    const DWORD ppm = static_cast<DWORD>(image.dpi / 0.0254 + 0.5);
    put32(0, 40);
    put32(4, static_cast<DWORD>(image.width));
    put32(8, static_cast<DWORD>(image.height));
    put16(12, 1);
    put16(14, 1);
    put32(20, static_cast<DWORD>(bits.size()));
    put32(24, ppm);
    put32(28, ppm);
    put32(32, 2);
    std::memset(m_dib.data() + 44, 0xFF, 3);
    std::memcpy(m_dib.data() + 48, bits.data(), bits.size());
    m_width = image.width / static_cast<double>(image.dpi);
    m_height = image.height / static_cast<double>(image.dpi);
  }

  int GetPageRecogParams(PageRecogParams* p, int which) override {
    std::memset(p, 0, sizeof *p);
    m_next = which == 0 ? 0 : m_next + 1;
    p->nVoiceLimit = kDefaultVoiceLimit;
    p->nLanguage = 9;
    p->bText = (kDefaultRecogOptions & RECOG_OPTION_TEXT) ? 1 : 0;
    p->bTriplets = (kDefaultRecogOptions & RECOG_OPTION_TRIPLETS) ? 1 : 0;
    p->bEndings = (kDefaultRecogOptions & RECOG_OPTION_ENDINGS) ? 1 : 0;
    p->dMaxWidth = m_width;
    p->dMaxHeight = m_height;
    p->nOrientation = m_height < m_width ? 2 : 1;
    p->nPaperClass = static_cast<SHORT>(PaperClassOfSide(m_height < m_width ? m_width : m_height));
    std::strncpy(p->szPath, m_path.c_str(), sizeof p->szPath - 1);
    if (m_next == 0) return PAGE_RECOG_HEADER;
    if (m_next > 1) return PAGE_RECOG_END;
    p->nPage = m_page;
    p->pDib = m_dib.data();
    return PAGE_RECOG_PAGE;
  }

 private:
  std::string m_path;
  int m_page;
  std::vector<BYTE> m_dib;
  double m_width = 0, m_height = 0;
  int m_next = 0;
};

// The symbols of row 0's stave, in stave order. The walk meets every record once: a chord column's stem groups,
// each 'stem' followed by its notes and each note by its tie records.
void PrintStave(ScoreRoot* score, int stave) {
  BYTE* st = RowStave(score, 0);
  const BYTE* stem = nullptr;
  int step = 0, offset = 0;
  // Before the stave's first numbered barline stands the measure that barline closes: a later system's first
  // measure is not measure 1.
  int measure = 1;
  while (const BYTE* r = NextRecordByOffset(st, &offset)) {
    if (IsTag(r, "barl") && RdS(r, 20) > 0) {
      measure = std::max(1, RdS(r, 20) - 1);
      break;
    }
  }
  offset = 0;
  while (const BYTE* r = NextRecordByOffset(st, &offset)) {
    if (IsTag(r, "barl")) {
      // A barline opening no new measure carries a negative number.
      const int number = RdS(r, 20);
      if (number > 0) measure = number;
    } else if (IsTag(r, "clef")) {
      std::printf("clef %d %d %d\n", stave, measure, r[16]);
    } else if (IsTag(r, "kysg")) {
      std::printf("key %d %d %d %d\n", stave, measure, r[20], r[21]);
    } else if (IsTag(r, "tmsg")) {
      std::printf("time %d %d %d %d\n", stave, measure, r[18], r[19]);
    } else if (IsTag(r, "stem")) {
      stem = r;
      // A stem group without notes is a rest.
      if ((r[18] >> 4) == 0) std::printf("rest %d %d %d %d\n", stave, measure, r[16], r[17]);
    } else if (IsTag(r, "not~")) {
      step = r[9];
      std::printf("note %d %d %d %d %d\n", stave, measure, step, stem ? stem[16] : 0, stem ? stem[17] : 0);
    } else if (IsTag(r, "tieb")) {
      std::printf("tie %d %d %d\n", stave, measure, step);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: recognize-page FILE [PAGE]\n");
    return 2;
  }
  int page = 1;
  if (argc == 3) {
    char* end = nullptr;
    long v = std::strtol(argv[2], &end, 10);
    if (!end || *end || v < 1 || v > 100000) {
      std::fprintf(stderr, "recognize-page: PAGE must be a number from 1\n");
      return 2;
    }
    page = static_cast<int>(v);
  }
  StderrAgent agent;
  platform::ui::ScopedUiAgent scoped(&agent);
  kelvo::pages::Page image;
  try {
    image = kelvo::pages::ReadPageImage(argv[1], page - 1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "recognize-page: %s\n", e.what());
    return 2;
  }

  RegisterLibraryServices();
  ShellCallServices progress{};
  progress.ProgressBegin = Going;
  progress.ProgressEnd = Going0;
  progress.ProgressSetPos = Going1;
  progress.ProgressDeltaPos = Going1;
  progress.ProgressStepIt = Going0;
  progress.ProgressSetText = GoingText;
  SetShellCallServices(&progress);

  ScoreWorkspace* ws = AllocScoreWorkspace();
  SetCurrentScore(ws);
  ScoreRoot* score = NewScoreRoot(ws);
  // The MIDI engine keeps the bars of the score's staves, as it does for a score document.
  VLMMIDI_OnNewScore(ws, score);
  auto release = [&] {
    FreeScoreWorkspace(ws);
    VLMMIDI_OnDelScore(ws);
  };
  OnePageSource source(argv[1], page, image);
  const int recognized = score ? RecognizeImageFiles(ws, &source) : -1;
  if (recognized <= 0) {
    CString text;
    text.LoadString(IDS_RECOGNITION_FAILED_OR_CANCELED);
    std::fprintf(stderr, "%s\n", text.c_str());
    release();
    return 1;
  }
  int stave = 0;
  StartCursor(score, 0);
  SelectScorePart(score, 0, 0);
  SelectPage(score, 0, 0);
  const int systems = LOWORD(GetSystemCount(score, 0));
  for (int sy = 0; sy < systems; ++sy) {
    SelectSystem(score, 0, sy);
    const int staves = LOWORD(GetStaveCount(score, 0));
    for (int k = 0; k < staves; ++k) {
      SelectStave(score, 0, k);
      PrintStave(score, ++stave);
    }
  }
  release();
  return 0;
}
