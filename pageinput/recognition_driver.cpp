/*
 * Turns a sequence of page images into one new score part. RecognizeImageFiles suspends conversion
 * and undo, inserts the part, then takes page records from the source one after another and hands
 * them to RecognizePage, which inserts a page, finds its staves and barlines and writes them into
 * the score. ScalePageMetrics then brings a recognized page to a common size, and after the last
 * page SetUpRecognizedPart derives the part list from the systems found. The steps work through
 * cursor row 0 of the score, so the selected level matters at each call. The page analysis passes
 * its results along in global page buffers, which are released before and after a page.
 */
#include "pageinput/recognition_driver.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "pageinput/barlines.h"
#include "pageinput/long_runs.h"
#include "pageinput/page_buffers.h"
#include "pageinput/page_to_score.h"
#include "pageinput/rle.h"
#include "pageinput/strings.h"
#include "pageinput/symbol_recognition.h"
#include "platform/imaging/dib.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "score/score_services.h"
#include "score/shell_calls.h"
#include "score/signatures.h"
#include "score/undo_journal.h"

namespace dib = platform::imaging::dib;

namespace {

// Bytes of the two palette entries between a page bitmap's header and its pixel rows.
constexpr std::size_t kPagePaletteBytes = 8;
constexpr int kDefaultPageDpi = 300;
constexpr int kPageMargin = 100;

// Score-part flag bytes of a part made by recognition.
constexpr BYTE kPartMadeByRecognition = 0x08;
constexpr BYTE kPartRecognitionPending = 0x80;
constexpr BYTE kVoiceLimitBits = 0x7f;
constexpr SHORT kRecognizedTempo = -120;

// Room of the score's title and composer, and of the score part's title.
constexpr std::size_t kScoreTitleChars = 48;
constexpr std::size_t kPartTitleChars = 128;

// The switches a run suspends, as it found them, so that every way out before the end puts them back.
struct RunSwitches {
  BOOL conversion = TRUE;
  DWORD undoReady = 0;
  DWORD pushAllowed = 0;

  // Both undo flags are read before they are cleared, and conversion keeps what EnableProcessing
  // returned, so Restore has the earlier state to go back to. Calling this twice without Restore
  // between would record the suspended state as the one to put back.
  void Suspend(ScoreWorkspace* ws) {
    undoReady = RdD(ws->raw, wsl::kUndoReady);
    pushAllowed = RdD(ws->raw, wsl::kPushAllowed);
    conversion = ScoreConverter().EnableProcessing(FALSE);
    UndoAllowPush(ws, FALSE);
    UndoSetReady(ws, FALSE);
  }
  void Restore(ScoreWorkspace* ws) const {
    ScoreConverter().EnableProcessing(conversion);
    UndoAllowPush(ws, pushAllowed ? TRUE : FALSE);
    UndoSetReady(ws, undoReady ? TRUE : FALSE);
  }
};

// Copies at most room - 1 bytes into a zeroed field, so the result is terminated even when the
// text is cut: with a room of 128, a 200-character path keeps its first 127.
void CopyCut(BYTE* dst, const char* src, std::size_t room) {
  std::memset(dst, 0, room);
  std::memcpy(dst, src, strnlen(src, room - 1));
}

// Row 0 on the first page, system and stave of its score part; 0 when one of them is missing.
bool SelectFirstStave(ScoreRoot* score) {
  // Each selection depends on the one before it, and the short circuit stops at the first level
  // that is missing.
  return LOWORD(SelectPage(score, 0, 0)) && LOWORD(SelectSystem(score, 0, 0)) && LOWORD(SelectStave(score, 0, 0));
}

}  // namespace

// The factor lies slightly above 0.0254 so that truncation lands on the usual values: 11811 pixels
// per metre give 300.03 and thus 300, where 0.0254 would give 299.9994 and thus 299. Densities
// that truncate to 0, such as the unset value 0 or anything up to 39, count as 300 dpi; the rest
// is clamped to the range of a short.
short PageDpiOfPelsPerMeter(LONG ppm) {
  const double dpi = std::trunc(static_cast<double>(ppm) * 0.0254023);
  if (dpi == 0) return kDefaultPageDpi;
  if (dpi > SHRT_MAX) return SHRT_MAX;
  if (dpi < SHRT_MIN) return SHRT_MIN;
  return static_cast<short>(dpi);
}

// The page number appears from page 2 on, so a first or single page shows the bare file name, and
// a third page adds ", p.3".
std::string RecognitionProgressText(const char* path, int page) {
  CString head, tail;
  head.LoadString(IDS_RECOGNITION_OF_FILE);
  tail.LoadString(IDS_RECOGNITION_PLEASE_WAIT);
  // Paths of this system name folders with either separator.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  std::string text = head.c_str();
  text += name;
  if (page > 1) text += ", p." + std::to_string(page);
  text += tail.c_str();
  return text;
}

// Works on whichever format the cursor of row 0 currently reaches, so the caller's position
// decides which one is marked. Returns 0 when there is none.
int MarkPageFormatSet(ScoreRoot* score) {
  ST_PAGE* format = GetPageFormat(score, 0);
  if (!format) return 0;
  format->nSet = 1;
  return 1;
}

// The cursor must stand at a score part or deeper; above that level nothing is marked and 0 is
// returned.
int MarkPartListSet(ScoreRoot* score) {
  if (GetCursorLevel(score, 0) < LEVEL_SCOREPART) return 0;
  CStaveList* list = GetStaveList(score, 0);
  if (!list) return 0;
  list->wSet = 1;
  return 1;
}

//----------------------------------------------------------------------------------------------------------------
// One page
//----------------------------------------------------------------------------------------------------------------

short AnalyzePageLayout(const BYTE* bits, ScoreRoot*) {
  // The steps build on each other: buffers first, then the run-length form of the image, then the
  // staves, then the barlines. g_pPageImage must already describe the bitmap. A 0 from any step
  // means that the page could not be analysed.
  if (!AllocatePageBuffers()) return 0;
  if (!MakeRle(g_pPageImage, bits, &g_hRle, &g_pRle, &g_nRleCapacity)) return 0;
  if (!GetStaves()) return 0;
  return GetBarlines();
}

namespace {

// The steps of RecognizePage once the resolution is set: the new page, its format, the analysis and the writing
// into the score. 1 when the page was recognized.
int RecognizeSizedPage(ScoreWorkspace* ws, ScoreRoot* score, PageRecogParams* page) {
  const BYTE* d = page->pDib;
  const LONG width = dib::Width(d), height = dib::Height(d);
  // Checked before the page is inserted and before the sizes are narrowed to WORD and SHORT below.
  if (width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return 0;

  // From here on a failure leaves the inserted page in the score. RecognizeImageFiles notices this
  // by the page count and deletes it.
  if (!LOWORD(InsertPage(ws, score, SELECT_NEXT))) return 0;

  PageImageInfo& info = *g_pPageImage;
  info.nWidth = static_cast<WORD>(width);
  info.nHeight = static_cast<WORD>(height);
  // Rows of one bit per pixel, padded to four bytes: a width of 2550 gives 2581 >> 3 = 322, masked
  // to 320, which holds the 319 bytes needed.
  info.nBytesPerRow = static_cast<WORD>(((width + 31) >> 3) & 0xfffc);
  info.nTotalBytes = static_cast<DWORD>(info.nBytesPerRow) * info.nHeight;
  info.nPolarity = 1;

  ST_PAGE* format = GetPageFormat(score, 0);
  if (!format) return 0;
  *format = ST_PAGE{1,
                    4,
                    0,
                    3,
                    g_nPageDpi,
                    4,
                    static_cast<SHORT>(width),
                    static_cast<SHORT>(height),
                    kPageMargin,
                    kPageMargin,
                    kPageMargin,
                    kPageMargin};
  BYTE* pageBlock = RowPage(score, 0);
  CopyCut(pageBlock + pgb::kImagePath, page->szPath, kPageRecogPathSize);
  WrW(pageBlock, pgb::kImageNumber, page->nPage);

  ProgressDeltaPos(10);
  // A DIB header starts with its own size, so the pixel rows begin after that many bytes plus the
  // two palette entries.
  const std::size_t headerBytes = dib::ReadDword(d);
  const short analysed = AnalyzePageLayout(d + headerBytes + kPagePaletteBytes, score);

  int result = 0;
  // The progress call stands first so that the bar advances even when the analysis failed. A zero
  // from either one leaves the result at 0, and nothing is written from the staves.
  if (ProgressDeltaPos(80) && analysed) result = StavesToScore(ws, score, g_pStaveGeom) ? 1 : 0;
  ReleaseSystem(score, 0);

  if (result) {
    if (!BarlinesToScore(score, g_pStaveGeom, g_pPageBarlines, page->bEndings)) {
      result = 0;
    } else {
      // Without a chord recognizer the page still counts as recognized, with its staves and
      // barlines alone. With one, its failure fails the page.
      if (RecognizeChordsFn recognizeChords = GetRecognizeChords())
        result = recognizeChords(page->nReserved, score, g_pStaveGeom, g_pPageBarlines) ? 1 : 0;
      NumberMeasures(score, static_cast<SHORT>(LOWORD(GetScorePartIndex(score, 0))));
    }
  }
  return result;
}

}  // namespace

// Returns 1 for a recognized page and 0 otherwise; on 0 a partly filled page may remain in the
// score for the caller to delete. The buffers are released first so that nothing from the previous
// page enters this analysis.
int RecognizePage(ScoreWorkspace* ws, ScoreRoot* score, PageRecogParams* page) {
  ReleasePageBuffers();
  const BYTE* d = page->pDib;
  if (!d) return 0;
  // The analysis holds every length in shorts: a resolution outside what it works with is refused by the page
  // buffers (with its message), and a size it cannot hold here, so the page fails either way.
  const int workable = SetPageResolution(PageDpiOfPelsPerMeter(dib::XPelsPerMeter(d)));
  const int result = RecognizeSizedPage(ws, score, page);
  ReleasePageBuffers();
  // A refused resolution left the unit lengths at 0; score code between pages works in 300-dpi units.
  if (!workable) SetPageResolution(kDefaultPageDpi);
  return result;
}

//----------------------------------------------------------------------------------------------------------------
// Page metrics
//----------------------------------------------------------------------------------------------------------------

int ScalePageMetrics(ScoreRoot* score, const PageRecogParams* page) {
  // Enlarges the page to the largest width and height given in the record, in inches, and converts
  // its resolution to dots per inch. A page already larger keeps its size. Without a selected page
  // nothing changes, and the result is 1 in either case.
  ST_PAGE* f = GetPageFormat(score, 0);
  BYTE* part = RowScorePart(score, 0);
  if (!f || !part || GetCursorLevel(score, 0) < LEVEL_PAGE) return 1;
  // k is the length in inches of the unit the resolution refers to: inch for 3, centimetre for 2,
  // millimetre otherwise. Dividing by nDpi makes s the inches per pixel.
  double k = f->nUnit == 3 ? 1.0 : f->nUnit == 2 ? 0.3937085375696372 : 0.03937085375696372;
  if (f->nDpi == 0) f->nDpi = static_cast<SHORT>(f->nUnit == 3 ? 300 : f->nUnit == 2 ? 118 : 12);
  const double s = k / f->nDpi;
  double w = f->nWidth * s, h = f->nHeight * s;
  if (page->dMaxWidth >= w) w = page->dMaxWidth;
  if (page->dMaxHeight >= h) h = page->dMaxHeight;
  // Half the added size, rounded, in pixels. A page 2400 wide at 300 dpi is 8 inches; with a
  // maximum of 8.5 it gains 150 pixels, so dx is 75 and the new width 2550. Both shifts must be
  // computed before nWidth and nHeight are overwritten.
  const int dx = static_cast<int>(((w - f->nWidth * s) / s + 1) * 0.5);
  const int dy = static_cast<int>(((h - f->nHeight * s) / s + 1) * 0.5);
  f->nWidth = static_cast<SHORT>(static_cast<int>(w / s + 0.5));
  f->nHeight = static_cast<SHORT>(static_cast<int>(h / s + 0.5));
  f->nLeft = static_cast<SHORT>(f->nLeft + dx);
  f->nRight = static_cast<SHORT>(f->nRight + dx);
  f->nTop = static_cast<SHORT>(f->nTop + dy);
  f->nBottom = static_cast<SHORT>(f->nBottom + dy);

  // The content stays centred on the enlarged page.
  const int systems = LOWORD(GetSystemCount(score, 0));
  for (int sy = 0; sy < systems; ++sy) {
    if (!LOWORD(SelectSystem(score, 0, sy))) continue;
    OffsetShortRect(GetSystemRect(score, 0), dx, dy);
    const int staves = LOWORD(GetStaveCount(score, 0));
    for (int st = 0; st < staves; ++st)
      if (LOWORD(SelectStave(score, 0, st))) OffsetShortRect(GetStaveRect(score, 0), dx, dy);
  }
  // The loop left the cursor on a system or stave; it goes back to the page before the format is
  // fetched again.
  ReleaseSystem(score, 0);
  f = GetPageFormat(score, 0);

  // Per-centimetre and per-millimetre resolutions become dots per inch: 118 per centimetre gives
  // 299.7, rounded to 300. The pixel sizes stay valid because the density itself is unchanged.
  const double toDpi = f->nUnit == 3 ? 1.0 : f->nUnit == 2 ? 2.53995 : 25.3995;
  f->nDpi = static_cast<SHORT>(static_cast<int>(f->nDpi * toDpi + 0.5));
  f->nUnit = 3;

  // The score part's own format is expressed at 300 dpi whatever the page's resolution, so 8.5
  // inches become 2550. Its size follows the page scaled last, while its paper class and
  // orientation come from the first page.
  auto* partFormat = reinterpret_cast<ST_PAGE*>(part + spb::kPageFormat);
  partFormat->nUnit = 3;
  partFormat->nDpi = 300;
  partFormat->nKind3 = 4;
  partFormat->nWidth = static_cast<SHORT>(static_cast<int>(w * 300 + 0.5));
  partFormat->nHeight = static_cast<SHORT>(static_cast<int>(h * 300 + 0.5));
  if (LOWORD(GetPageIndex(score, 0)) == 0) {
    partFormat->nKind1 = page->nPaperClass;
    partFormat->nKind2 = page->nOrientation;
  }
  f->nKind1 = page->nPaperClass;
  f->nKind2 = page->nOrientation;
  return 1;
}

//----------------------------------------------------------------------------------------------------------------
// The new score part's parts
//----------------------------------------------------------------------------------------------------------------

void SetUpRecognizedPart(ScoreRoot* score, short row, BYTE kind) {
  // Builds the part list in three passes over the systems: the largest stave count sets the number
  // of parts, then staves are assigned to parts, then the gaps are collected. Names or instruments
  // follow, chosen by that number. It needs the pages complete, since a later system may be the
  // fullest.
  BYTE* part = RowScorePart(score, row);
  if (!part) return;
  // Replaces the low four bits with the kind and keeps the high four.
  part[spb::kFlags] = static_cast<BYTE>((part[spb::kFlags] & 0xf0) | (kind & 0x0f));
  ReleasePage(score, row);
  WrW(ScoreRootBytes(score), root::kTempo, kRecognizedTempo);

  // The fullest system, the first one on a tie, gives the number of parts.
  const int pages = LOWORD(GetPageCount(score, row));
  int n = 0, fullestPage = -1, fullestSystem = -1;
  for (int pg = 0; pg < pages; ++pg) {
    if (!LOWORD(SelectPage(score, row, pg))) continue;
    const int systems = LOWORD(GetSystemCount(score, row));
    for (int sy = 0; sy < systems; ++sy) {
      if (!LOWORD(SelectSystem(score, row, sy))) continue;
      const int staves = LOWORD(GetStaveCount(score, row));
      if (staves > n) {
        n = staves;
        fullestPage = pg;
        fullestSystem = sy;
      }
    }
  }
  if (fullestPage >= 0) {
    SelectPage(score, row, fullestPage);
    SelectSystem(score, row, fullestSystem);
  }
  // After this cut a system can have more staves than there are parts, which the assignment below
  // has to allow for.
  if (n > kMaxParts) n = kMaxParts;

  part = RowScorePart(score, row);
  auto* parts = reinterpret_cast<CStaveList*>(part + spb::kPartList);
  parts->wSet = 1;
  parts->wCount = static_cast<WORD>(n);
  for (int i = 0; i < n; ++i) {
    StaveEntry& e = parts->entries[i];
    e.bPart = static_cast<BYTE>(i);
    e.bValue = static_cast<BYTE>(i);
    std::memset(e.bVoices, 0, sizeof e.bVoices);
    e.wGap = 0;
  }

  // Every system's staves are the parts from the bottom: its last stave is the last part.
  for (int pg = 0; pg < pages; ++pg) {
    if (!LOWORD(SelectPage(score, row, pg))) continue;
    const int systems = LOWORD(GetSystemCount(score, row));
    for (int sy = 0; sy < systems; ++sy) {
      if (!LOWORD(SelectSystem(score, row, sy))) continue;
      auto* list = reinterpret_cast<CStaveList*>(RowSystem(score, row) + syb::kStaveList);
      const int m = list->wCount < kMaxStaves ? list->wCount : kMaxStaves;
      for (int k = 0; k < m; ++k) {
        StaveEntry& e = list->entries[k];
        // Aligns the system's last stave with the last part: with 4 parts and a system of 2
        // staves, staves 0 and 1 become parts 2 and 3. A negative number arises when the part
        // count was cut; those upper staves are left unassigned.
        const int p = n - m + k;
        if (p < 0) continue;
        e.bPart = static_cast<BYTE>(p);
        // Only the low four bits are taken, and 0 is replaced by 7. Later systems overwrite
        // earlier ones, so a part ends with the grouping from the last system that contains it.
        WORD grouping = static_cast<WORD>(e.wGrouping & 0x0f);
        if (grouping == 0) grouping = 7;
        parts->entries[p].wGrouping = grouping;
        std::memset(e.bVoices, 0, sizeof e.bVoices);
      }
    }
  }
  // The gaps below the parts from the first systems that give them.
  for (int pg = 0; pg < pages && n > 0; ++pg) {
    if (!LOWORD(SelectPage(score, row, pg))) continue;
    const int systems = LOWORD(GetSystemCount(score, row));
    for (int sy = 0; sy < systems; ++sy) {
      if (!LOWORD(SelectSystem(score, row, sy))) continue;
      const auto* list = reinterpret_cast<const CStaveList*>(RowSystem(score, row) + syb::kStaveList);
      const int m = list->wCount < kMaxStaves ? list->wCount : kMaxStaves;
      for (int k = 0; k < m; ++k) {
        const StaveEntry& e = list->entries[k];
        // A gap of 0 means not yet found, so the first nonzero gap stays. The bound on bPart keeps
        // staves that were left unassigned above from indexing past the parts in use.
        if (e.bPart < n && parts->entries[e.bPart].wGap == 0) parts->entries[e.bPart].wGap = e.wGap;
      }
    }
    bool anyOpen = false;
    for (int i = 0; i < n; ++i) anyOpen = anyOpen || parts->entries[i].wGap == 0;
    // Tested after a whole page, so later pages are visited just while some part still lacks a
    // gap.
    if (!anyOpen) break;
  }
  ReleasePage(score, row);

  // Instruments (indices into the score's list: 0 PianoR, 1 PianoL, 9 Nylon Guitar, 21 Flute) or numbered names.
  static const int kOne[] = {9}, kTwo[] = {0, 1}, kThree[] = {21, 0, 1}, kFour[] = {0, 1, 0, 1};
  const int* instruments = nullptr;
  part = RowScorePart(score, row);
  // One to four parts get fixed instruments from the table, five to sixteen get numbered names,
  // and more than sixteen alternate between instruments 0 and 1. With no parts the naming branch
  // runs, but its loop does nothing.
  if (n >= 1 && n <= 4) {
    static const int* const kByCount[] = {kOne, kTwo, kThree, kFour};
    instruments = kByCount[n - 1];
    part[spb::kFlags + 1] = n == 1 ? 0 : 1;
    part[spb::kFlags + 2] = 1;
  } else if (n <= 16) {
    part[spb::kFlags + 1] = 'o';
    part[spb::kFlags + 2] = 0;
    for (int i = 0; i < n; ++i) {
      CString name, abbreviation;
      name.Format(IDS_PART_NUMBER, i + 1);
      abbreviation.Format("P %d", i + 1);
      SetPartNames(score, row, i, name.c_str(), abbreviation.c_str());
    }
  }
  if (instruments || n > 16) {
    for (int i = 0; i < n; ++i) {
      const int instrument = instruments ? instruments[i] : (i & 1);
      SetPartInstrument(score, row, i, instrument);
      std::memset(parts->entries[i].bVoices, instrument & 0xff, sizeof parts->entries[i].bVoices);
    }
  }
  ReleasePage(score, row);
}

//----------------------------------------------------------------------------------------------------------------
// The run
//----------------------------------------------------------------------------------------------------------------

int RecognizeImageFiles(ScoreWorkspace* ws, IPageRecogSource* document) {
  // Returns the number of pages recognized, 0 when there is no current score, and -1 when the run
  // was abandoned, recognized nothing, or could not select the first stave at the end.
  ScoreRoot* score = GetCurrentScoreRoot(ws);
  if (!score) return 0;
  LoadDefaultInstruments(GetInstrumentList(score));
  RunSwitches switches;
  switches.Suspend(ws);

  PageRecogParams record;
  // This first record supplies the new part's names, title and voice limit. The pages to recognize
  // come from the loop's own calls, which refill the same record.
  GetFirstPageRecogParams(document, &record);
  ProgressBegin(IDS_RECOGNITION_PROGRESS, TRUE);

  // The cast to SHORT turns an index of 0xffff into -1, which stands for no selected score part
  // and skips the reselection below.
  const int previousPart = static_cast<SHORT>(LOWORD(GetScorePartIndex(score, 0)));
  StartCursor(score, 0);
  MarkPageFormatSet(score);
  if (previousPart >= 0) SelectScorePart(score, 0, previousPart);
  // A run that stops before its end leaves everything as it found it: no new score part, the switches back.
  auto abandon = [&](bool partInserted) {
    // Going up to the score part first makes the deletion take the whole part with the pages
    // recognized so far, wherever the cursor stood.
    if (partInserted && GetCursorLevel(score, 0) >= LEVEL_SCOREPART) {
      ReleasePage(score, 0);
      DeleteScorePart(ws, score);
    }
    ProgressEnd();
    switches.Restore(ws);
    return -1;
  };
  if (!LOWORD(InsertScorePart(ws, score, SELECT_NEXT, record.szPath, record.szPath))) return abandon(false);
  MarkPageFormatSet(score);
  MarkPartListSet(score);
  const int newPart = LOWORD(GetScorePartIndex(score, 0));

  BYTE* part = RowScorePart(score, 0);
  part[spb::kFlags] = kPartMadeByRecognition;
  part[spb::kFlags + 3] = kPartRecognitionPending;
  part[spb::kVoiceLimit] = static_cast<BYTE>(record.nVoiceLimit & kVoiceLimitBits);
  std::memset(ScoreRootBytes(score) + root::kTitle, 0, kScoreTitleChars);
  std::memset(ScoreRootBytes(score) + root::kComposer, 0, kScoreTitleChars);
  std::memset(part + spb::kTitle, 0, kPartTitleChars);
  // The path becomes the title only when the first record carries no bitmap; otherwise the title
  // stays empty.
  if (!record.pDib) CopyCut(part + spb::kTitle, record.szPath, kPartTitleChars);

  int recognized = 0;
  ST_PAGE kept{};
  for (;;) {
    const int kind = GetNextPageRecogParams(document, &record);
    // Any other kind ends the sequence. A failed record stays in the loop so that the user is told
    // and can go on with the next page.
    if (kind != PAGE_RECOG_PAGE && kind != PAGE_RECOG_FAILED) break;
    ProgressSetPos(0);
    if (!ProgressSetText(RecognitionProgressText(record.szPath, record.nPage).c_str())) return abandon(true);

    // A page that could not be handed over fails like one whose recognition failed; only a page that was
    // inserted is deleted.
    const int pagesBefore = LOWORD(GetPageCount(score, 0));
    const int result = kind == PAGE_RECOG_PAGE ? RecognizePage(ws, score, &record) : 0;
    if (!result) {
      // The count tells a failure after the insertion from one before it. Without this test, a
      // page refused for its size would cause the previous, good page to be deleted.
      if (static_cast<int>(LOWORD(GetPageCount(score, 0))) > pagesBefore && GetCursorLevel(score, 0) >= LEVEL_PAGE) {
        DeletePage(ws, score);
        // The next page goes after the last one kept.
        if (const int left = LOWORD(GetPageCount(score, 0)); left > 0) SelectPage(score, 0, left - 1);
      }
      // Cancel gives up the pages already recognized too: the zero count leads to abandon below,
      // which removes the new part. Otherwise the run goes on with the next page.
      if (ShowAnalysisMessage(IDS_PAGE_RECOGNITION_FAILED, IDS_CAPTION_WARNING, MB_OKCANCEL) == IDCANCEL) {
        recognized = 0;
        break;
      }
    }
    recognized += result;
    if (!ProgressSetPos(1000)) return abandon(true);
    if (result) {
      ReleaseSystem(score, 0);
      ScalePageMetrics(score, &record);
      // Overwritten after each recognized page, so the format of the last one remains for the
      // score part and the score.
      if (const ST_PAGE* effective = GetEffectivePageFormat(score, 0)) kept = *effective;
      ReleaseSystem(score, 0);
    }
  }

  ReleaseSystem(score, 0);
  if (recognized == 0) return abandon(true);

  ReleasePage(score, 0);
  // The same call reaches a different format at each cursor level: here the score part's, and
  // after StartCursor the one at the top of the score. That move drops the selection, so the new
  // part is selected again by its index.
  if (ST_PAGE* f = GetPageFormat(score, 0)) *f = kept;
  StartCursor(score, 0);
  if (ST_PAGE* f = GetPageFormat(score, 0)) *f = kept;
  SelectScorePart(score, 0, newPart);

  // Row 0 must stand on the new part here. The steps after it start from the first stave, which is
  // selected anew before each because the preceding call may have moved the cursor.
  SetUpRecognizedPart(score, 0, 8);
  SelectFirstStave(score);
  FillEmptyMeasures(TRUE);
  SelectFirstStave(score);
  const CStaveList* parts = reinterpret_cast<const CStaveList*>(RowScorePart(score, 0) + spb::kPartList);
  UnifyKeySignatures(parts->wCount >= 5 ? TRUE : FALSE);
  SelectFirstStave(score);
  ProgressEnd();
  // A completed run switches conversion and undo on whatever Suspend had found; the recorded state
  // is put back by abandon alone.
  ScoreConverter().EnableProcessing(TRUE);
  UndoSetReady(ws, TRUE);
  UndoAllowPush(ws, TRUE);

  // The cursor ends on the first score part, not necessarily the new one, and row 1 receives the
  // same position. A failure here returns -1 although the recognized part stays in the score.
  if (!LOWORD(SelectScorePart(score, 0, 0)) || !SelectFirstStave(score)) return -1;
  CopyCursorRow(score, 0, 1);
  return recognized;
}
