// The score tree: allocation of the five block kinds, the current score, page formats and pointers into blocks.
#include <algorithm>
#include <cstring>

#include "platform/text/cstring.h"
#include "platform/text/resource_table.h"
#include "platform/ui/ui_agent.h"
#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

// Page resolution in dots per inch. A new workspace puts this and the next two values back to 300,
// 4 and 50.
SHORT g_nPageDpi = 300;
// Unit for pixel tolerances: UnifyTimeSignatures, for one, accepts 8 units either side of a
// position, which is 32 pixels at the value 4.
SHORT g_nDpiUnit = 4;
SHORT g_nDpiSixth = 50;

namespace {
// A letter page at 300 dpi, as a new workspace leaves the descriptor.
constexpr PageImageInfo kLetterPage = {2550, 3300, 320, 320u * 3300, 1};
PageImageInfo s_pageImage = kLetterPage;

// Not owned: SetCurrentScore only replaces the pointer, so whoever made the workspace still has to
// free it.
ScoreWorkspace* g_pScoreWorkspace = nullptr;
constexpr UINT IDS_ALLOC_FAILED = 24578;
constexpr UINT IDS_ALLOC_CAPTION = 24579;
}  // namespace

PageImageInfo* const g_pPageImage = &s_pageImage;

void ResetScoreGlobalsForTests() {
  g_nPageDpi = 300;
  g_nDpiUnit = 4;
  g_nDpiSixth = 50;
  *g_pPageImage = kLetterPage;
  g_pScoreWorkspace = nullptr;
}

void ShowScoreAllocFailure() {
  // The texts go through fixed buffers of 64 and 32 characters.
  CString text, caption;
  text.LoadString(IDS_ALLOC_FAILED);
  caption.LoadString(IDS_ALLOC_CAPTION);
  std::string t(text.c_str()), c(caption.c_str());
  if (t.size() > 63) t.resize(63);
  if (c.size() > 31) c.resize(31);
  MessageBoxText(t.c_str(), c.c_str(), MB_YESNO);
}

namespace {
// GHND gives movable memory filled with zeros, so every count, handle and flag in a fresh block
// starts at 0. The handle comes back unlocked, and a failure has already been shown to the user
// when null is returned.
HGLOBAL AllocBlock(std::size_t size) {
  HGLOBAL h = GlobalAlloc(GHND, size);
  if (!h) ShowScoreAllocFailure();
  return h;
}
}  // namespace

HGLOBAL AllocScoreRoot() { return AllocBlock(root::kSize); }
HGLOBAL AllocScorePartBlock() { return AllocBlock(spb::kSize); }
HGLOBAL AllocPageBlock() { return AllocBlock(pgb::kSize); }
HGLOBAL AllocSystemBlock() { return AllocBlock(syb::kSize); }
HGLOBAL AllocStaveStream() { return AllocBlock(stv::kInitialSize); }

void* LockScoreBlock(HGLOBAL h) {
  void* p = GlobalLock(h);
  if (!p) ShowScoreAllocFailure();
  return p;
}

// Returns the workspace locked, with no score in it yet; NewScoreRoot makes one. The three
// resolution globals are reset as a side effect, even when another workspace is in use.
ScoreWorkspace* AllocScoreWorkspace() {
  HGLOBAL h = AllocBlock(wsl::kSize);
  if (!h) return nullptr;
  auto* ws = static_cast<ScoreWorkspace*>(GlobalLock(h));
  if (!ws) {
    GlobalFree(h);
    ShowScoreAllocFailure();
    return nullptr;
  }
  // The block remembers its own handle, so it can be unlocked and freed by code that has only the
  // pointer.
  WrD(ws->raw, wsl::kOwnHandle, h);
  WrD(ws->raw, wsl::kUndoReady, 0);
  WrD(ws->raw, wsl::kPushAllowed, 0);
  g_nPageDpi = 300;
  g_nDpiUnit = 4;
  g_nDpiSixth = 50;
  return ws;
}

// Makes an empty score in version slot 1 and starts the undo journal. The version indices are
// cleared before the allocation, so a failed call does not leave slot 1 marked as current.
// Whatever handle slot 1 held before is overwritten, not freed.
ScoreRoot* NewScoreRoot(ScoreWorkspace* ws) {
  if (!ws) return nullptr;
  BYTE* w = ws->raw;
  for (int i = 0; i < 4; ++i) WrW(w, wsl::kVersionIdx + 2 * i, 0);
  HGLOBAL h = AllocScoreRoot();
  if (!h) return nullptr;
  auto* score = static_cast<ScoreRoot*>(GlobalLock(h));
  if (!score) {
    GlobalFree(h);
    ShowScoreAllocFailure();
    return nullptr;
  }
  WrD(w, wsl::kVersionHandles + 4, h);
  // The table of pointers receives the handle too; GetCurrentScoreRoot turns it into an address
  // with PeekBlock.
  WrD(w, wsl::kVersionPointers + 4, h);
  // Journal: floor 0, current 1, newest 1; entry 1 is the version just made.
  WrW(w, wsl::kJournalIdx, 0);
  WrW(w, wsl::kJournalIdx + 2, 1);
  WrW(w, wsl::kJournalIdx + 4, 1);
  WrW(w, wsl::kJournal + 2, UNDO_VERSION);
  WrW(w, wsl::kVersionIdx, 0);
  WrW(w, wsl::kVersionIdx + 2, 0);
  WrW(w, wsl::kVersionIdx + 4, 1);
  WrW(w, wsl::kVersionIdx + 6, 1);
  for (std::size_t idx : {wsl::kFileIdx, wsl::kPosIdx, wsl::kCopyIdx}) {
    WrW(w, idx, 0);
    WrW(w, idx + 2, 1);
    WrW(w, idx + 4, 1);
  }
  WrW(w, wsl::kCopyVersions + 2, -1);
  WrD(w, wsl::kCopyHandles + 4, 0);
  for (int row = 0; row < kCursorRows; ++row) {
    StartCursor(score, row);
    // Indices 0 to 3 are score part, page, system and stave; -1 lies before the first valid index,
    // so nothing is selected.
    for (int i = 0; i < 4; ++i) SetIndex(score, row, i, -1);
  }
  // A new score plays at 120 beats a minute; the sign says no tempo was given, the magnitude is the default.
  WrW(score->raw, root::kTempo, -120);
  WrW(score->raw, root::kTempoDataSize, 0);
  WrD(score->raw, root::kTempoDataHandle, 0);
  WrD(score->raw, root::kTempoDataPointer, 0);
  ResetAllPartVoices(score);
  ClearAllPortChannels(score);
  return score;
}

// The pointer field serves as the sign that the block is locked, and the unlock must come before
// the free. Clearing all three fields afterwards makes a second call do nothing.
void FreeScoreTempoData(ScoreRoot* score) {
  if (!score) return;
  HGLOBAL h = RdD(score->raw, root::kTempoDataHandle);
  if (h) {
    if (RdD(score->raw, root::kTempoDataPointer)) GlobalUnlock(h);
    GlobalFree(h);
  }
  WrW(score->raw, root::kTempoDataSize, 0);
  WrD(score->raw, root::kTempoDataHandle, 0);
  WrD(score->raw, root::kTempoDataPointer, 0);
}

ScoreWorkspace* GetCurrentScore() { return g_pScoreWorkspace; }
ScoreWorkspace* SetCurrentScore(ScoreWorkspace* ws) {
  g_pScoreWorkspace = ws;
  return ws;
}
// The slot number comes from the workspace block and is checked against the table size first, so
// an index out of range gives null.
ScoreRoot* GetCurrentScoreRoot(ScoreWorkspace* ws) {
  if (!ws) return nullptr;
  int slot = RdW(ws->raw, wsl::kVersionIdx + 4);
  if (slot < 0 || slot >= wsl::kVersionSlots) return nullptr;
  return reinterpret_cast<ScoreRoot*>(PeekBlock(RdD(ws->raw, wsl::kVersionPointers + 4 * slot)));
}

BYTE* ScoreRootBytes(ScoreRoot* score) { return score ? score->raw : nullptr; }
BYTE* CursorRow(ScoreRoot* score, int row) { return score && ValidRow(row) ? Row(score, row) : nullptr; }
// This and the next two accessors answer only when the cursor row stands at least at their level;
// a row further up has no block selected there.
BYTE* RowScorePart(ScoreRoot* s, int row) {
  return s && ValidRow(row) && Level(s, row) >= LEVEL_SCOREPART ? Block(s, row, 0) : nullptr;
}
BYTE* RowPage(ScoreRoot* s, int row) {
  return s && ValidRow(row) && Level(s, row) >= LEVEL_PAGE ? Block(s, row, 1) : nullptr;
}
BYTE* RowSystem(ScoreRoot* s, int row) {
  return s && ValidRow(row) && Level(s, row) >= LEVEL_SYSTEM ? Block(s, row, 2) : nullptr;
}
BYTE* RowStave(ScoreRoot* s, int row) { return s ? Stream(s, row) : nullptr; }

CStaffTypeTable* GetStaffTypeTable(ScoreRoot* score) {
  return score ? reinterpret_cast<CStaffTypeTable*>(score->raw + root::kStaffTypes) : nullptr;
}
CInstrumentList* GetInstrumentList(ScoreRoot* score) {
  return score ? reinterpret_cast<CInstrumentList*>(score->raw + root::kInstruments) : nullptr;
}

namespace {
ST_PAGE* FormatAt(BYTE* block, std::size_t off) { return block ? reinterpret_cast<ST_PAGE*>(block + off) : nullptr; }
}  // namespace

// Gives the format stored at the row's own level, whether set or not; system and stave rows use
// their page's format.
ST_PAGE* GetPageFormat(ScoreRoot* score, int row) {
  if (!score || !ValidRow(row)) return nullptr;
  int level = Level(score, row);
  if (level == 0) return nullptr;
  if (level >= LEVEL_PAGE) return FormatAt(Block(score, row, 1), pgb::kPageFormat);
  if (level >= LEVEL_SCOREPART) return FormatAt(Block(score, row, 0), spb::kPageFormat);
  return FormatAt(score->raw, root::kPageFormat);
}

// Looks upwards for the first format whose nSet is non-zero. A page with nSet 0 inside a score
// part with nSet 1 yields the score part's format; null means that no level has one.
ST_PAGE* GetEffectivePageFormat(ScoreRoot* score, int row) {
  if (!score || !ValidRow(row)) return nullptr;
  int level = Level(score, row);
  if (level == 0) return nullptr;
  if (level >= LEVEL_PAGE) {
    ST_PAGE* f = FormatAt(Block(score, row, 1), pgb::kPageFormat);
    if (f && f->nSet) return f;
  }
  if (level >= LEVEL_SCOREPART) {
    ST_PAGE* f = FormatAt(Block(score, row, 0), spb::kPageFormat);
    if (f && f->nSet) return f;
  }
  ST_PAGE* f = FormatAt(score->raw, root::kPageFormat);
  return f->nSet ? f : nullptr;
}

// Stores the format at the row's level and copies it over every page format below, so formats set
// there on their own are lost. The row does not stay put: from score level it goes to score part
// 0, from score part level to page 0. System and stave rows are refused with 0.
DWORD SetPageFormat(ScoreRoot* score, int row, const ST_PAGE* format) {
  if (!score || !ValidRow(row) || !format) return 0;
  int level = Level(score, row);
  if (level == 0 || level >= LEVEL_SYSTEM) return 0;
  const ST_PAGE copy = *format;  // the format may live in a block this call overwrites
  if (level == LEVEL_PAGE) {
    *GetPageFormat(score, row) = copy;
    return 1;
  }
  DWORD result = 0;
  if (level == LEVEL_SCORE) {
    *FormatAt(score->raw, root::kPageFormat) = copy;
    while (LOWORD(SelectScorePart(score, row, SELECT_NEXT)) == LEVEL_SCOREPART) {
      *FormatAt(Block(score, row, 0), spb::kPageFormat) = copy;
      while (LOWORD(SelectPage(score, row, SELECT_NEXT)) == LEVEL_PAGE)
        *FormatAt(Block(score, row, 1), pgb::kPageFormat) = copy;
      ReleasePage(score, row);
    }
    ReleaseScorePart(score, row);
    result = SelectScorePart(score, row, 0);
  } else {
    *FormatAt(Block(score, row, 0), spb::kPageFormat) = copy;
    ReleasePage(score, row);
    while (LOWORD(SelectPage(score, row, SELECT_NEXT)) == LEVEL_PAGE)
      *FormatAt(Block(score, row, 1), pgb::kPageFormat) = copy;
    ReleasePage(score, row);
    result = SelectPage(score, row, 0);
  }
  return result;
}

// At system level this is the system's own list even when it has not been set; at the other
// permitted levels it is the score part's list. GetEffectiveStaveList gives the list in force.
CStaveList* GetStaveList(ScoreRoot* score, int row) {
  if (!score || !ValidRow(row) || Level(score, row) < LEVEL_SCOREPART) {
    ScoreReportMisuse();
    return nullptr;
  }
  int level = Level(score, row);
  if (level == LEVEL_SYSTEM) return reinterpret_cast<CStaveList*>(Block(score, row, 2) + syb::kStaveList);
  return reinterpret_cast<CStaveList*>(Block(score, row, 0) + spb::kPartList);
}

CStaveList* GetEffectiveStaveList(ScoreRoot* score, int row) {
  if (!score || !ValidRow(row) || Level(score, row) < LEVEL_SCOREPART) {
    ScoreReportMisuse();
    return nullptr;
  }
  if (Level(score, row) >= LEVEL_SYSTEM) {
    auto* own = reinterpret_cast<CStaveList*>(Block(score, row, 2) + syb::kStaveList);
    if (own->wSet) return own;
  }
  return reinterpret_cast<CStaveList*>(Block(score, row, 0) + spb::kPartList);
}

BYTE* GetStaveHeader(ScoreRoot* score, int row) {
  BYTE* s = score ? Stream(score, row) : nullptr;
  return s ? s + 2 : nullptr;
}
CShortRect* GetSystemRect(ScoreRoot* score, int row) {
  BYTE* b = RowSystem(score, row);
  return b ? reinterpret_cast<CShortRect*>(b + syb::kRect) : nullptr;
}
CShortRect* GetStaveRect(ScoreRoot* score, int row) {
  BYTE* s = RowStave(score, row);
  return s ? reinterpret_cast<CShortRect*>(s + stv::kRect) : nullptr;
}
char* GetPageImagePath(ScoreRoot* score, int row) {
  BYTE* p = RowPage(score, row);
  return p ? reinterpret_cast<char*>(p + pgb::kImagePath) : nullptr;
}
int GetPageImageNumber(ScoreRoot* score, int row) {
  BYTE* p = RowPage(score, row);
  return p ? RdS(p, pgb::kImageNumber) : 0;
}
BOOL IsFirstPage(ScoreRoot* score, int row) {
  if (!RowPage(score, row)) return FALSE;
  return Index(score, row, 0) == 0 && Index(score, row, 1) == 0;
}
// With two score parts and three pages in the second, only score part index 1 with page index 2
// qualifies. The score part block is read only after the page test, when it cannot be null.
BOOL IsLastPage(ScoreRoot* score, int row) {
  BYTE* sp = RowScorePart(score, row);
  if (!RowPage(score, row)) return FALSE;
  return Index(score, row, 0) == RdS(score->raw, root::kScorePartCount) - 1 &&
         Index(score, row, 1) == RdS(sp, spb::kPageCount) - 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Short rectangles.

void CShortRect::Set(int l, int t, int r, int b) {
  // Coordinates are cut to 16 bits: 40000 would be stored as -25536, so callers have to stay
  // within -32768 to 32767.
  left = static_cast<SHORT>(l);
  top = static_cast<SHORT>(t);
  right = static_cast<SHORT>(r);
  bottom = static_cast<SHORT>(b);
}
void CShortRect::FromRect(const RECT& r) { Set(r.left, r.top, r.right, r.bottom); }
RECT CShortRect::ToRect() const { return RECT{left, top, right, bottom}; }
// The inverted extremes are the neutral start for Union, whose first call then yields exactly the
// other rectangle. An Offset before that would wrap the edges.
void CShortRect::SetEmpty() { Set(32767, 32767, -32768, -32768); }
// Takes every rectangle at face value: joining a zeroed one pulls the point 0,0 into the result.
// UnionShortRect refuses empty input instead.
void CShortRect::Union(const CShortRect& r) {
  left = std::min(left, r.left);
  top = std::min(top, r.top);
  right = std::max(right, r.right);
  bottom = std::max(bottom, r.bottom);
}
void CShortRect::UnionRect(const RECT& r) {
  CShortRect s;
  s.FromRect(r);
  Union(s);
}
void CShortRect::Offset(int dx, int dy) { Set(left + dx, top + dy, right + dx, bottom + dy); }
void CShortRect::Normalize() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

void SetShortRect(CShortRect* r, int l, int t, int rr, int b) { r->Set(l, t, rr, b); }
BOOL IsShortRectEmpty(const CShortRect* r) { return !(r->left < r->right && r->top < r->bottom); }
BOOL IsInRange(SHORT v, SHORT lo, SHORT hi) { return lo <= v && v < hi; }
// The end points are tested too, so ranges that merely touch count as overlapping: for 5 to 10 and
// 10 to 20, the end 10 of the first lies in the second.
BOOL RangesOverlap(SHORT a0, SHORT a1, SHORT b0, SHORT b1) {
  return IsInRange(b0, a0, a1) || IsInRange(b1, a0, a1) || IsInRange(a0, b0, b1) || IsInRange(a1, b0, b1);
}
BOOL RectsOverlapX(const CShortRect* a, const CShortRect* b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return FALSE;
  return RangesOverlap(a->left, a->right, b->left, b->right);
}
BOOL RectsOverlapY(const CShortRect* a, const CShortRect* b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return FALSE;
  return RangesOverlap(a->top, a->bottom, b->top, b->bottom);
}
BOOL ShortRectsTouch(const CShortRect* a, const CShortRect* b) {
  return !(a->right < b->left || b->right < a->left || a->bottom < b->top || b->bottom < a->top);
}
BOOL PtInShortRect(const CShortRect* r, POINT pt) {
  return r->left <= pt.x && pt.x < r->right && r->top <= pt.y && pt.y < r->bottom;
}
// Empty input leaves the output untouched, but two rectangles that do not meet still write it:
// spans 0 to 10 and 20 to 30 give left 20, right 10 and FALSE.
BOOL IntersectShortRect(CShortRect* out, const CShortRect* a, const CShortRect* b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return FALSE;
  out->Set(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom));
  return !IsShortRectEmpty(out);
}
BOOL UnionShortRect(CShortRect* out, const CShortRect* a, const CShortRect* b) {
  if (IsShortRectEmpty(a) || IsShortRectEmpty(b)) return FALSE;
  out->Set(std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
           std::max(a->bottom, b->bottom));
  return TRUE;
}
BOOL OffsetShortRect(CShortRect* r, int dx, int dy) {
  r->Offset(dx, dy);
  return TRUE;
}
// FALSE means that at least one side was cut at the page edge; the rectangle is changed either
// way. The sums are made in int, so the page limits apply before the values are cut to 16 bits.
BOOL InflateRectInPage(CShortRect* r, int dx, int dy) {
  int l = r->left - dx, t = r->top - dy, rr = r->right + dx, b = r->bottom + dy;
  bool clipped = false;
  if (l < 0) l = 0, clipped = true;
  if (t < 0) t = 0, clipped = true;
  if (rr > g_pPageImage->nWidth) rr = g_pPageImage->nWidth, clipped = true;
  if (b > g_pPageImage->nHeight) b = g_pPageImage->nHeight, clipped = true;
  r->Set(l, t, rr, b);
  return !clipped;
}
BOOL ClipRectToPage(CShortRect* out, const CShortRect* r) {
  if (IsShortRectEmpty(r)) return FALSE;
  out->Set(std::max<int>(r->left, 0), std::max<int>(r->top, 0), std::min<int>(r->right, g_pPageImage->nWidth),
           std::min<int>(r->bottom, g_pPageImage->nHeight));
  return !IsShortRectEmpty(out);
}
BOOL IsRectInPage(const CShortRect* r) {
  if (IsShortRectEmpty(r)) return FALSE;
  return r->left >= 0 && r->top >= 0 && r->right <= g_pPageImage->nWidth && r->bottom <= g_pPageImage->nHeight;
}
// Leaves r alone when it does not fit. The shift rounds down: a width of 25 in 0 to 100 goes to 37
// to 62.
BOOL CenterShortRect(const CShortRect* outer, CShortRect* r) {
  int w = r->right - r->left, h = r->bottom - r->top;
  if (w > outer->right - outer->left || h > outer->bottom - outer->top) return FALSE;
  int l = (outer->left + outer->right - w) >> 1;
  int t = (outer->top + outer->bottom - h) >> 1;
  r->Set(l, t, l + w, t + h);
  return TRUE;
}
