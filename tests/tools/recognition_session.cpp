/*
 * Turns page images into in-memory bitmaps, feeds them one record at a time to the recognition
 * driver, and owns the score the result lands in. The page source builds its bitmaps once, on
 * construction, and then lends out pointers to them, so it must outlive the recognition call. The
 * score wrapper sets up workspace, score root, score object and MIDI document in that order.
 * Callers in the tools install the message agent and run the set-up function before they create
 * the score.
 */
#include "tests/tools/recognition_session.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app/library_services.h"
#include "midi/engine/score_table.h"
#include "pageinput/recognition_driver.h"
#include "platform/text/cstring.h"
#include "score/score_object.h"
#include "score/shell_calls.h"
#include "tests/support/unattended_run.h"

namespace kelvo::tools {

namespace {

constexpr UINT IDS_RECOGNITION_FAILED_OR_CANCELED = 40;
// The recognition options of a new installation: endings, joined voices, text and triplets; voice limit 2.
constexpr WORD kDefaultRecogOptions = 0x96;
constexpr int kDefaultVoiceLimit = 2;
// The dictionary setting that turns spell checking off.
constexpr int kNoSpellCheck = 9;

// The page as the supplier hands it over: a BITMAPINFOHEADER, a two-entry palette (black, white) and the rows.
std::vector<BYTE> PageDib(const kelvo::pages::Page& image) {
  PageImageInfo info;
  const std::vector<BYTE> bits = kelvo::pages::PackBottomUp(image, &info);
  // Zero filling matters: the fields not written below, palette entry 0 (black) and the reserved
  // byte of entry 1 all rely on it.
  std::vector<BYTE> dib(40 + 8 + bits.size(), 0);
  auto put32 = [&](std::size_t off, DWORD v) { std::memcpy(dib.data() + off, &v, 4); };
  auto put16 = [&](std::size_t off, WORD v) { std::memcpy(dib.data() + off, &v, 2); };
  // Dots per inch become pixels per metre, rounded to nearest: 300 / 0.0254 = 11811.02, stored as
  // 11811.
  const DWORD ppm = static_cast<DWORD>(image.dpi / 0.0254 + 0.5);
  put32(0, 40);
  put32(4, static_cast<DWORD>(image.width));
  // A positive height marks the rows as bottom-up, the order PackBottomUp delivers.
  put32(8, static_cast<DWORD>(image.height));
  put16(12, 1);
  put16(14, 1);
  put32(20, static_cast<DWORD>(bits.size()));
  put32(24, ppm);
  put32(28, ppm);
  put32(32, 2);
  std::memset(dib.data() + 44, 0xFF, 3);
  std::memcpy(dib.data() + 48, bits.data(), bits.size());
  return dib;
}

}  // namespace

platform::ui::Answer StderrAgent::Ask(const platform::ui::Question& q) {
  std::fprintf(stderr, "%s%s%s\n", q.caption.c_str(), q.caption.empty() ? "" : ": ", q.text.c_str());
  platform::ui::Answer a;
  a.result = IDOK;
  return a;
}

PageListSource::PageListSource(std::vector<ListedPage> pages) {
  for (ListedPage& p : pages) {
    // Sizes are in inches, so pages of different resolutions compare properly: 2550 pixels at 300
    // dpi give 8.5. The resolution must not be zero.
    const double width = p.image.width / static_cast<double>(p.image.dpi);
    const double height = p.image.height / static_cast<double>(p.image.dpi);
    // Width and height are maximised separately, so the two may come from different pages.
    if (width > m_maxWidth) m_maxWidth = width;
    if (height > m_maxHeight) m_maxHeight = height;
    m_entries.push_back({std::move(p.path), p.page, PageDib(p.image)});
  }
}

int PageListSource::GetPageRecogParams(PageRecogParams* p, int which) {
  std::memset(p, 0, sizeof *p);
  // Record 0 is the header, records 1.. the pages.
  m_next = which == 0 ? 0 : m_next + 1;
  p->nVoiceLimit = kDefaultVoiceLimit;
  p->nLanguage = kNoSpellCheck;
  p->bText = (kDefaultRecogOptions & RECOG_OPTION_TEXT) ? 1 : 0;
  p->bTriplets = (kDefaultRecogOptions & RECOG_OPTION_TRIPLETS) ? 1 : 0;
  p->bEndings = (kDefaultRecogOptions & RECOG_OPTION_ENDINGS) ? 1 : 0;
  p->dMaxWidth = m_maxWidth;
  p->dMaxHeight = m_maxHeight;
  // A square maximum counts as 1; 11 wide by 8.5 high gives 2, with the paper class taken from the
  // 11.
  p->nOrientation = m_maxHeight < m_maxWidth ? 2 : 1;
  p->nPaperClass = static_cast<SHORT>(PaperClassOfSide(m_maxHeight < m_maxWidth ? m_maxWidth : m_maxHeight));
  // With two pages, m_next 0 is the header, 1 and 2 are the pages, and 3 ends the list. A nonzero
  // `which` only advances by one; its value is not used as an index.
  if (m_entries.empty() || m_next > m_entries.size()) return PAGE_RECOG_END;
  const Entry& e = m_entries[m_next == 0 ? 0 : m_next - 1];
  // Copying one byte less than the buffer keeps the terminator the memset left, so a long path is
  // cut short.
  std::strncpy(p->szPath, e.path.c_str(), sizeof p->szPath - 1);
  if (m_next == 0) return PAGE_RECOG_HEADER;
  p->nPage = e.page;
  // The record borrows the bitmap; m_entries keeps ownership and is not changed after
  // construction.
  p->pDib = const_cast<BYTE*>(e.dib.data());
  return PAGE_RECOG_PAGE;
}

void SetUpRecognitionRun() {
  RegisterLibraryServices();
  const ShellCallServices progress = kelvo::testing::NeverCancellingProgress();
  SetShellCallServices(&progress);
}

RecognitionScore::RecognitionScore() {
  m_ws = AllocScoreWorkspace();
  // After a failed allocation m_score stays null, which Recognize and callers test, and the
  // destructor does nothing.
  if (!m_ws) return;
  SetCurrentScore(m_ws);
  m_score = NewScoreRoot(m_ws);
  m_object = std::make_unique<CKVXScore>(m_ws, m_score);
  RegisterScoreObject(m_ws, m_object.get());
  // The MIDI engine keeps the bars of the score's staves in the score's MIDI document.
  VLMMIDI_OnNewScore(m_ws, m_score);
}

RecognitionScore::~RecognitionScore() {
  if (!m_ws) return;
  // Unregistering comes before the reset, so the workspace does not keep a pointer to a destroyed
  // object.
  UnregisterScoreObject(m_ws);
  m_object.reset();
  FreeScoreWorkspace(m_ws);
  VLMMIDI_OnDelScore(m_ws);
}

int RecognitionScore::Recognize(IPageRecogSource* pages) {
  if (!m_score) return -1;
  const int recognized = RecognizeImageFiles(m_ws, pages);
  // Zero pages and driver errors both become -1; a positive count passes through.
  return recognized > 0 ? recognized : -1;
}

std::string RecognitionFailedText() {
  CString text;
  text.LoadString(IDS_RECOGNITION_FAILED_OR_CANCELED);
  return text.c_str();
}

}  // namespace kelvo::tools
