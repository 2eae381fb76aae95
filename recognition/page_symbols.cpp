#include "recognition/page_symbols.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "pageinput/barline_list.h"
#include "pageinput/page_state.h"
#include "pageinput/strings.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"
#include "recognition/clef_recognition.h"
#include "recognition/grid_regions.h"
#include "recognition/key_signature.h"
#include "recognition/rect_list.h"
#include "recognition/stave_bands.h"
#include "recognition/stem_list.h"
#include "score/score.h"
#include "score/shell_calls.h"
#include "score/signatures.h"

WORD g_awHeadSize[2] = {};

WORD HeadSizeWord(int h) {
  const int filled = ((h + 2) >> 2) + ((h + 16) >> 5);
  const int hollow = ((h + 2) >> 2) + ((h + 8) >> 4);
  return static_cast<WORD>((filled & 0xff) | ((hollow & 0xff) << 8));
}

namespace {

HGLOBAL DefaultBlockAlloc(std::size_t bytes) { return GlobalAlloc(GHND, bytes); }
RecognitionBlockAllocFn g_pfnBlockAlloc = DefaultBlockAlloc;

constexpr int kBarlineShorts = kBarlineListBytes / 2;  // a barline list as the measure windows read it
constexpr int kProgressFirst = 10;
constexpr int kProgressStaves = 600;

// A locked movable block of the driver, freed with the object.
class LockedBlock {
 public:
  LockedBlock() = default;
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  ~LockedBlock() { Free(); }

  // False when the block cannot be had or locked; nothing stays allocated then.
  bool Allocate(std::size_t bytes) {
    m_h = g_pfnBlockAlloc(bytes);
    if (!m_h) return false;
    m_p = GlobalLock(m_h);
    if (!m_p) {
      Free();
      return false;
    }
    return true;
  }
  void Free() {
    if (!m_h) return;
    if (m_p) GlobalUnlock(m_h);
    GlobalFree(m_h);
    m_h = 0;
    m_p = nullptr;
  }
  template <typename T>
  T* As() const {
    return static_cast<T*>(m_p);
  }

 private:
  HGLOBAL m_h = 0;
  void* m_p = nullptr;
};

void ShowNoMemory(UINT textId) {
  CString text, caption;
  text.LoadString(textId);
  caption.LoadString(IDS_CAPTION_ERROR);
  MessageBoxText(text, caption, MB_OK | MB_ICONERROR);
}

// One stave's barlines: the page list itself, which keeps the rewritten right edges for the tie pass, and the
// count-first copy the measure windows read (short 0 the number of barlines, barline k at shorts 5k .. 5k + 4).
class StaveBarlines {
 public:
  StaveBarlines(BYTE* pageBarlines, int stave) : m_list(pageBarlines ? BarlineListAt(pageBarlines, stave) : nullptr) {
    m_view.fill(0);
    if (!m_list) return;
    m_n = std::clamp(m_list->Count(), 0, kMaxBarlineEntries);
    m_view[0] = static_cast<short>(m_n);
    for (int k = 1; k <= m_n; ++k) std::memcpy(&m_view[5 * k], &m_list->Entry(k), sizeof(BarlineCand));
  }
  int Count() const { return m_n; }
  int XLeft(int k) const { return m_view[5 * k]; }
  int XRight(int k) const { return m_view[5 * k + 2]; }
  void SetXRight(int k, int x) {
    if (k < 1 || k > m_n) return;
    m_view[5 * k + 2] = static_cast<short>(x);
    m_list->Entry(k).xRight = static_cast<short>(x);
  }
  const short* View() const { return m_view.data(); }

 private:
  BarlineList* m_list;
  int m_n = 0;
  std::array<short, kBarlineShorts> m_view;
};

void SetRect(short rc[4], int l, int t, int r, int b) {
  rc[0] = static_cast<short>(l), rc[1] = static_cast<short>(t);
  rc[2] = static_cast<short>(r), rc[3] = static_cast<short>(b);
}

// The page's state through the passes.
struct PageSymbolDriver {
  ScoreRoot* score;
  StaveGeomArray* geoms;
  BYTE* pageBarlines;
  const PageRecognizers& table;

  // Lists 0 to 3, the two exclusion lists (their storage; the work area's pointers swap between them stave by
  // stave) and the page exclusion list.
  short lists[4][kRectListShorts] = {};
  short exclusions[2][kExclusionListShorts] = {};
  short pageExclusions[kExclusionListShorts] = {};

  LockedBlock columnProfiles, profile, signatureBlock, snapshotBlock;
  StaveSignatureRects* rects = nullptr;
  short clefs[kMaxStavesOnPage] = {};
  short keys[kMaxStavesOnPage] = {};
  short times[kMaxStavesOnPage] = {};
  short systemStaves[kMaxStavesOnPage] = {};
  int staves = 0;   // staves walked on the page
  int systems = 0;  // systems walked
  int maxBarlines = 0;

  RecogWorkArea work{};
  StaveGeomRefs refs{};
  MeasureWindow window{};
  WindowProbes probes{};

  PageSymbolDriver(ScoreRoot* s, StaveGeomArray* g, BYTE* b, const PageRecognizers& t)
      : score(s), geoms(g), pageBarlines(b), table(t) {}

  StaveGeom& Geom(int s) { return geoms->aStave[s]; }
  int Height(int s) { return Geom(s).Node(0)[5] - Geom(s).Node(0)[1]; }
  int SigEnd(int s) { return std::max({rects[s][kClefSlot][2], rects[s][7][2], rects[s][kTimeSlot][2]}); }

  void ClearLists(int first, int last) {
    for (int k = first; k <= last; ++k) ClearRectList(lists[k]);
  }

  // The current stave of the array and the references of stave s (neighbours across systems too).
  void SetRefs(int s) {
    SetCurrentStave(geoms, s);
    refs.pPrevious = s > 0 ? &Geom(s - 1) : nullptr;
    refs.pCurrent = &Geom(s);
    refs.pNext = s + 1 < staves ? &Geom(s + 1) : nullptr;
  }

  // The current stave of the array, the references and the head-size word of stave s; the exclusion lists move on
  // (this stave's above list is the previous stave's below list) and the probes start one unit inside the stave.
  void EnterStave(int s, int headWord) {
    SetRefs(s);
    g_awHeadSize[headWord] = HeadSizeWord(Height(s));
    std::swap(work.pMarkBoxList, work.pBelowList);
    ClearRectList(work.pBelowList);
    probes.left[0] = probes.right[0] = Geom(s)[SG_LEFT_X] + g_nDpiUnit;
  }

  // The measure loops begin after an opening barline at the stave's left end.
  int FirstMeasure(int s, const StaveBarlines& bars) {
    if (bars.Count() < 1) return 1;
    return std::abs(bars.XLeft(1) - Geom(s)[SG_LEFT_X]) <= Geom(s)[SG_INTERLINE] ? 2 : 1;
  }
  // A barline 1 at the stave's start belongs to the signatures: its right edge moves to their end.
  void ApplyBarlineOneRule(int s, StaveBarlines& bars) {
    if (bars.Count() < 1) return;
    if (bars.XRight(1) - Geom(s)[SG_LEFT_X] < (Height(s) >> 3)) bars.SetXRight(1, SigEnd(s));
  }
  template <typename Step>
  void MeasureLoop(int s, const StaveBarlines& bars, Step step) {
    for (int j = FirstMeasure(s, bars); j <= bars.Count(); ++j) {
      if (!SetMeasureWindow(j, &refs, &probes, &window, bars.View())) break;
      step(j);
    }
  }
  void SetLeading(int s) { std::copy(rects[s][kTimeSlot], rects[s][kTimeSlot] + 4, window.leading); }

  // The stem list of the stave from its measure windows; for the signature changes only the first two stave
  // heights of each measure.
  void BuildStaveStems(int s, const StaveBarlines& bars, bool firstTwoHeights) {
    SetLeading(s);
    const int h = Height(s);
    MeasureLoop(s, bars, [&](int) {
      if (firstTwoHeights) {
        const int right = std::min(window.above[0] + 2 * h, static_cast<int>(window.above[2]));
        for (short* band : {window.above, window.staff, window.below})
          band[2] = static_cast<short>(std::min(static_cast<int>(band[2]), right));
      }
      BuildStemList(&refs, &work, &window);
    });
    SplitStemSegments(&refs, &work, &window);
    SortRectList(work.pStemList);
    VerifyStems(&refs, &work, &window);
  }

  bool Allocate() {
    const int w = std::max(0, RecogPageWidth()), h = std::max(0, RecogPageHeight());
    if (!columnProfiles.Allocate(sizeof(short) * 3 * static_cast<std::size_t>(w)) ||
        !profile.Allocate(sizeof(short) * static_cast<std::size_t>(std::max(w, h))) ||
        !signatureBlock.Allocate(sizeof(StaveSignatureRects) * kMaxStavesOnPage)) {
      ShowNoMemory(IDS_RECOGNIZE_CHORDS_NO_MEMORY);
      columnProfiles.Free();
      profile.Free();
      signatureBlock.Free();
      return false;
    }
    rects = signatureBlock.As<StaveSignatureRects>();
    for (auto& list : lists) ClearRectList(list);
    for (auto& list : exclusions) ClearRectList(list);
    ClearRectList(pageExclusions);
    work = {lists[0],      lists[1],     lists[2], lists[3], columnProfiles.As<short>(), profile.As<short>(),
            exclusions[0], exclusions[1]};
    return true;
  }

  void InsertStaveClef(int s) {
    const short* box = rects[s][kClefSlot];
    const DWORD made = InsertClefAt(score, POINT{box[0], (box[1] + box[3]) / 2}, clefs[s] & 0xff);
    if (static_cast<SHORT>(LOWORD(made)) <= 0) return;
    BYTE* record = GetCurrentRecord(score, 0);
    const CShortRect* stave = GetStaveRect(score, 0);
    if (!record || !stave || !IsTag(record, "clef")) return;
    int left = box[0] - stave->left, right = box[2] - stave->left;
    const int hs = stave->bottom - stave->top;
    const int limit = (hs >> 1) - (hs >> 3);
    if (left > limit) {
      right -= left - (limit - 1);
      left = limit - 1;
    }
    WrW(record, rec::kBox, left);
    WrW(record, rec::kBox + 2, box[1] - stave->top);
    WrW(record, rec::kBox + 4, right);
    WrW(record, rec::kBox + 6, box[3] - stave->top);
  }

  // Systems and staves of the page, each stave's part index, and the clef at the start of every stave.
  void StartOfStaveClefs() {
    ReleaseSystem(score, 0);
    const int pageStaves = std::min(geoms->nCount, kMaxStavesOnPage);
    while (systems < kMaxStavesOnPage && LOWORD(SelectSystem(score, 0, SELECT_NEXT))) {
      if (CStaveList* list = GetStaveList(score, 0))
        for (int k = 0; k < list->wCount && k < kMaxStavesOnPage; ++k) list->entries[k].bPart = static_cast<BYTE>(k);
      while (staves < pageStaves && LOWORD(SelectStave(score, 0, SELECT_NEXT))) {
        const int s = staves;
        maxBarlines = std::max(maxBarlines, StaveBarlines(pageBarlines, s).Count());
        SetCurrentStave(geoms, s);
        clefs[s] = static_cast<short>(
            table.RecognizeStaveClef ? table.RecognizeStaveClef(rects[s][kClefSlot], &work, &Geom(s)) : 0);
        if (clefs[s]) InsertStaveClef(s);
        ++systemStaves[systems];
        ++staves;
      }
      ++systems;
    }
    ReleaseSystem(score, 0);
  }

  void StartOfStaveSignatures() {
    for (int s = 0; s < staves; ++s) {
      SetRefs(s);
      short* slot0 = rects[s][kClefSlot];
      const int* node = Geom(s).Node(0);
      if (!clefs[s]) SetRect(slot0, node[0], node[1], node[0], node[5]);
      std::copy(slot0, slot0 + 4, rects[s][kFirstKeySlot]);
      keys[s] = static_cast<short>(MatchKeySignature(1, clefs[s] & 0xff, &rects[s][kFirstKeySlot], &refs, &work));
    }
    if (table.AddRecognizedKeySignatures)
      table.AddRecognizedKeySignatures(score, 0, &refs, &work, rects, clefs, keys, geoms);
    if (table.AddRecognizedTimeSignatures)
      table.AddRecognizedTimeSignatures(score, 0, &refs, &work, rects, keys, times, geoms);
  }

  // Barline 1 of every stave of a system moves to where the system's widest start-of-stave signatures end.
  void SystemSignatureEnds() {
    for (int sy = 0, first = 0; sy < systems; first += systemStaves[sy], ++sy) {
      int d = 0;
      bool any = false;
      for (int s = first; s < first + systemStaves[sy]; ++s) {
        int edge;
        if (rects[s][kTimeSlot][2] > 0) {
          edge = rects[s][kTimeSlot][2];
        } else if (keys[s] & 0xff) {
          // A count that is no slot of the key (a cancelled key's negative result) counts as slot 0.
          const int last = keys[s] & 0xff;
          edge = rects[s][last <= kKeyAccidentals ? last : kClefSlot][2];
        } else {
          edge = rects[s][kClefSlot][2];
        }
        d = any ? std::max(d, edge) : edge;
        any = true;
      }
      for (int s = first; s < first + systemStaves[sy]; ++s) StaveBarlines(pageBarlines, s).SetXRight(1, d);
    }
  }

  // Key and time changes at the barlines, through the snapshot of every barline index.
  bool SignatureChanges() {
    const int blocks = maxBarlines + 1;
    if (!snapshotBlock.Allocate(sizeof(MeasureSignatureBlock) * static_cast<std::size_t>(blocks))) {
      ShowNoMemory(IDS_RECOGNIZE_SIGNS_NO_MEMORY);
      return false;
    }
    MeasureSignatureBlock* snapshot = snapshotBlock.As<MeasureSignatureBlock>();
    // Block 1 exists only when some stave has a barline.
    for (int b = 0; b < std::min(2, blocks); ++b) {
      std::memcpy(snapshot[b].clefs, clefs, sizeof clefs);
      std::memcpy(snapshot[b].keys, keys, sizeof keys);
      std::memcpy(snapshot[b].times, times, sizeof times);
      std::memcpy(snapshot[b].rects, rects, sizeof(StaveSignatureRects) * kMaxStavesOnPage);
    }
    const int u = g_nDpiUnit;
    for (int s = 0; s < staves; ++s) {
      EnterStave(s, 1);
      ClearLists(0, 3);
      StaveBarlines bars(pageBarlines, s);
      ApplyBarlineOneRule(s, bars);
      BuildStaveStems(s, bars, true);
      const int n = bars.Count(), h = Height(s), rightX = Geom(s)[SG_RIGHT_X];
      const int* node = Geom(s).Node(0);
      // The clef in force at each barline: the stave's own, or the last clef change before the barline. The key
      // after it is looked for at that clef's steps; the main pass inserts the changes themselves.
      short clef = clefs[s];
      for (int j = 1; j <= n; ++j) {
        SetMeasureWindow(j, &refs, &probes, &window, bars.View());
        int prev = snapshot[j - 1].rects[s][kTimeSlot][2];
        if (j == 1 && prev < -1) prev = bars.XRight(1);
        int c = bars.XRight(j);
        if (j == n) {
          if (rightX - bars.XRight(n) < (h >> 2)) break;
          c = rightX;
        }
        // The stretch before the barline begins, as in the main pass, where the signatures before it end (the
        // stave's, or those at the barline before; barline 1 ends at the stave's by now).
        const int from = std::max(prev, j > 1 ? bars.XRight(j - 1) : SigEnd(s));
        if (c - from > (h >> 1) && table.FindClefChange) {
          const short stretch[4] = {static_cast<short>(from), 0, static_cast<short>(c), 0};
          if (const int change = table.FindClefChange(stretch, &work)) clef = static_cast<short>(change - kClefChange);
        }
        MeasureSignatureBlock& block = snapshot[j];
        block.clefs[s] = clef;
        block.keys[s] = keys[s];
        std::memcpy(block.rects[s], rects[s], sizeof(StaveSignatureRects));
        SetRect(block.rects[s][kClefSlot], c, node[1], c + u, node[5]);
        int read = 0;
        if (c - prev > u && table.RecognizeMeasureSignatures)
          read =
              table.RecognizeMeasureSignatures(s, c, block.clefs, block.keys, block.times, block.rects, &refs, &work);
        if (read) {
          // The stave's current signatures, which the next barline's reading starts from.
          if (block.keys[s]) keys[s] = block.keys[s];
          if (block.times[s]) times[s] = block.times[s];
        } else {
          block.keys[s] = 0;
          block.times[s] = 0;
        }
      }
    }
    for (int m = 1; m < maxBarlines; ++m) {
      MeasureSignatureBlock& block = snapshot[m];
      if (table.AddRecognizedKeySignatures)
        table.AddRecognizedKeySignatures(score, 0, &refs, &work, block.rects, block.clefs, block.keys, geoms);
      WidenBarlines(block, m);
      if (table.AddRecognizedTimeSignatures)
        table.AddRecognizedTimeSignatures(score, 0, &refs, &work, block.rects, block.keys, block.times, geoms);
      WidenBarlines(block, m);
    }
    return true;
  }
  // Barline m of every stave whose signatures of block m reach past it ends where they end.
  void WidenBarlines(const MeasureSignatureBlock& block, int m) {
    for (int k = 0; k < staves; ++k) {
      const int edge = block.rects[k][kTimeSlot][2];
      if (edge <= 0) continue;
      StaveBarlines bars(pageBarlines, k);
      if (m <= bars.Count()) bars.SetXRight(m, std::max(bars.XRight(m), edge));
    }
  }

  // Clef changes, then chords and beams, in one stretch of the stave.
  void ReadStretch(int left, int right) {
    const short stretch[4] = {static_cast<short>(left), window.leading[1], static_cast<short>(right),
                              window.leading[3]};
    if (table.RecognizeClefChange) table.RecognizeClefChange(stretch, &work, score);
    if (table.RecognizeBeams) table.RecognizeBeams(stretch, &g_awHeadSize[0], &refs, &work);
  }

  void AppendPageExclusions() {
    for (const short* list : {exclusions[0], exclusions[1]}) {
      for (int i = RL_ENTRIES; i + kRectEntryShorts <= list[RL_USED]; i += kRectEntryShorts) {
        const int at = pageExclusions[RL_USED];
        if (at + kRectEntryShorts > kExclusionListShorts) return;
        std::copy(list + i, list + i + kRectEntryShorts, pageExclusions + at);
        pageExclusions[RL_USED] = static_cast<short>(at + kRectEntryShorts);
      }
    }
  }

  // Every symbol of stave s; false when the progress call reports a cancel.
  bool ReadStave(int s, int progressStep) {
    // Row 0 stands on the stave: the recognizers write into it.
    EnterStave(s, 0);
    SetStaveBands(&refs, &probes, &window);
    PrescanStaveBands(&refs, &work, &window);
    CarryOverExclusions(&refs, &work, &window);

    ClearLists(0, 3);
    StaveBarlines bars(pageBarlines, s);
    ApplyBarlineOneRule(s, bars);
    BuildStaveStems(s, bars, false);

    ClearLists(1, 3);
    ExtendExclusions(&refs, &work, &window);

    const int n = bars.Count();
    if (s == 0) {
      for (int j = 1; j <= n && SetMeasureWindow(j, &refs, &probes, &window, bars.View()); ++j)
        if (table.FindHorizontalBands) table.FindHorizontalBands(1, &window, &refs, &work);
      ClearRectList(work.pHeadBoxList);
    }

    // Stretch by stretch between barlines. The last one, up to the stave's right end, is read like every other
    // when it is wider than h/2, short or not.
    ApplyBarlineOneRule(s, bars);
    const int sigEnd = SigEnd(s), h = Height(s), rightX = Geom(s)[SG_RIGHT_X];
    int prevEnd = sigEnd;
    for (int j = 1; j <= n; ++j) {
      SetMeasureWindow(j, &refs, &probes, &window, bars.View());
      const int end = j == n ? rightX : bars.XRight(j);
      if (end - prevEnd > (h >> 1)) ReadStretch(prevEnd, end);
      prevEnd = end;
    }
    if (rightX - prevEnd > 8 * Geom(s)[SG_INTERLINE]) {
      if (n >= 1) SetMeasureWindow(n, &refs, &probes, &window, bars.View());
      ReadStretch(prevEnd, rightX);
    }

    const int headLow = g_awHeadSize[0] & 0xff;
    probes.left[0] = sigEnd;
    MeasureLoop(s, bars, [&](int) {
      if (table.RecognizeGapSymbols) table.RecognizeGapSymbols(score, headLow, &window, &refs, &work);
    });
    ClearRectList(work.pHeadBoxList);
    SetLeading(s);
    probes.left[0] = sigEnd;
    MeasureLoop(s, bars, [&](int) {
      if (!table.FindHorizontalBands) return;
      table.FindHorizontalBands(0, &window, &refs, &work);
      table.FindHorizontalBands(1, &window, &refs, &work);
    });
    ClearRectList(work.pHeadBoxList);
    SetLeading(s);
    probes.left[0] = sigEnd;
    MeasureLoop(s, bars, [&](int) {
      if (table.CollectGapBlobs) table.CollectGapBlobs(headLow, &window, &refs, &work);
    });
    probes.left[0] = sigEnd;
    MeasureLoop(s, bars, [&](int) {
      if (table.RecognizeBlobSymbols) table.RecognizeBlobSymbols(score, headLow, &window, &refs, &work);
    });

    if (table.FitChordStems) table.FitChordStems(score, 0);
    SetStaveBands(&refs, &probes, &window);
    if (!ProgressDeltaPos(progressStep)) return false;
    AppendPageExclusions();
    return true;
  }

  // The main pass over every stave; false on a cancel.
  bool MainPass() {
    ClearLists(0, 3);
    ReleaseSystem(score, 0);
    if (!ProgressDeltaPos(kProgressFirst)) return false;
    bool going = true;
    for (int sy = 0, s = 0; going && sy < systems && LOWORD(SelectSystem(score, 0, sy)); ++sy) {
      const int inSystem = systemStaves[sy];
      const int step = systems && inSystem ? kProgressStaves / systems / inSystem : 0;
      for (int k = 0; going && k < inSystem; ++k, ++s) going = LOWORD(SelectStave(score, 0, k)) && ReadStave(s, step);
    }
    ReleaseSystem(score, 0);
    return going;
  }

  void NumberAndTies() {
    NumberMeasures(score, static_cast<int>(LOWORD(GetScorePartIndex(score, 0))));
    if (!table.RecognizeTiesAndSlurs) return;
    // The tie pass looks past the boxes of the whole page.
    RecogWorkArea tieWork = work;
    tieWork.pMarkBoxList = pageExclusions;
    table.RecognizeTiesAndSlurs(&tieWork, score, geoms);
  }
};

}  // namespace

void SetRecognitionBlockAlloc(RecognitionBlockAllocFn fn) { g_pfnBlockAlloc = fn ? fn : DefaultBlockAlloc; }

short RecognizeChords(int /*reserved*/, ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines) {
  if (!score || !staves) return 0;
  // The lists are too large for the stack of every caller.
  auto driver = std::make_unique<PageSymbolDriver>(score, staves, pageBarlines, PageRecognizerTable());
  if (!driver->Allocate()) return 0;
  driver->StartOfStaveClefs();
  driver->StartOfStaveSignatures();
  driver->SystemSignatureEnds();
  if (!driver->SignatureChanges()) return 0;
  if (!driver->MainPass()) return 0;
  driver->NumberAndTies();
  return 1;
}
