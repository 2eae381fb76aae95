// Re-layout of a stave's chord columns with the slurs over them, the chord columns that meet a rectangle, and
// hiding or showing a symbol together with its group.
#include <algorithm>
#include <vector>

#include "notation/notation_internal.h"
#include "notation/score_operations.h"
#include "notation/stave_record.h"
#include "score/score.h"
#include "score/symbol_group.h"

using namespace notation_internal;

namespace {

// Slurs beyond this number are not recorded, so their curves are not recomputed.
constexpr int kMaxRelayoutSlurs = 49;

bool IsChordColumn(const BYTE* r) { return Tag(r, "vrte") || Tag(r, "grcn"); }

// A slur met during the walk. The end stays -1 until its 'slu-' record is reached; needsCurve is
// set once a column under it has been laid out again.
struct SlurEntry {
  WORD id;
  int start;
  int end;
  CShortRect rect;
  int side;
  bool needsCurve;
  bool rectFromColumns;
};

}  // namespace

// Returns the first hit in the low word and the last in the high word, both 0xffff when no column
// meets the rectangle. Hits at 90 and 160 give 0x00A0005A; columns between them need not be hits.
DWORD CKVXScore::FindChordColumnsInRect(int row, const CShortRect& r) {
  BYTE* st = Stream(this, row);
  int first = 0xffff, last = 0xffff;
  const RECT box{r.left, r.top, r.right, r.bottom};
  for (int off = 0; st && off >= 0 && off <= LastRecord(st); off = NextOffset(st, off)) {
    const BYTE* rec = At(st, off);
    if (!IsChordColumn(rec) || !StaveRecord::IntersectsBox(rec, box)) continue;
    if (first == 0xffff) first = off;
    last = off;
  }
  return MAKELONG(first, last);
}

// Works on row 0 in two passes: the walk lays out the columns and gathers the extent of each
// recorded slur, then the affected curves are computed. Returns the number of columns laid out, or
// 0xffff on failure, which does not undo columns already done.
DWORD CKVXScore::RelayoutChords(BOOL bAll, int mode) {
  ScoreRoot* s = Current();
  BYTE* st = Stream(this, 0);
  if (!s || !st) return 0xffff;
  std::vector<SlurEntry> slurs;
  int laidOut = 0;
  for (int off = 0; off >= 0 && off <= LastRecord(st);) {
    BYTE* r = At(st, off);
    if (Tag(r, "send") || GetRecordType(r) < 0) break;
    if (IsChordColumn(r)) {
      bool done = false;
      if (bAll || StaveRecord::IsMarked(r)) {
        if (SeekRecordOffset(s, 0, off) == 0xffff) return 0xffff;
        if (LayoutChordColumnForRelayout(this, off, mode) == -1) return 0xffff;
        ++laidOut;
        done = true;
        // Both pointers are fetched again, so that the box below is not read through one taken
        // before the layout.
        st = Stream(this, 0);
        r = At(st, off);
      }
      CShortRect column;
      column.Set(RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6));
      for (SlurEntry& e : slurs) {
        // A slur covers the columns between its two records; one without an end so far is still
        // open.
        if (e.start >= off || (e.end >= 0 && e.end <= off)) continue;
        if (done) e.needsCurve = true;
        if (!e.rectFromColumns) {
          // The first column replaces the slur's own box instead of being merged with it, so the
          // old curve does not enlarge the extent.
          e.rect = column;
          e.rectFromColumns = true;
        } else {
          e.rect.Set(std::min(e.rect.left, column.left), std::min(e.rect.top, column.top),
                     std::max(e.rect.right, column.right), std::max(e.rect.bottom, column.bottom));
        }
      }
    } else if (Tag(r, "slur")) {
      if (static_cast<int>(slurs.size()) < kMaxRelayoutSlurs) {
        SlurEntry e{};
        e.id = RdW(r, 16);
        e.start = off;
        e.end = -1;
        e.rect.Set(RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6));
        e.side = SlurBendSide(r);
        slurs.push_back(e);
      }
    } else if (Tag(r, "slu-")) {
      for (SlurEntry& e : slurs)
        if (e.id == RdW(r, 16) && e.end < 0) {
          e.end = off;
          break;
        }
    }
    off = NextOffset(st, off);
  }
  // Curves wait for the end of the walk, because an extent is complete only when all columns under
  // the slur have been seen.
  for (const SlurEntry& e : slurs) {
    if (!e.needsCurve) continue;
    if (ComputeSlurCurve(e.start, e.end, e.rect, e.side, nullptr, nullptr) < 0) return 0xffff;
  }
  return static_cast<DWORD>(laidOut);
}

int CKVXScore::SetSymbolHidden(int row, int offset, int mode) {
  BYTE* r = Record(this, row, offset);
  if (!r) return -1;
  char tag[5] = {};
  StaveRecord::GetTagString(r, tag);
  for (const char* t : {"all8", "ritt", "acct", "cres"})
    if (Tag(r, t)) return CPairedSymbolGroup(t, this, row, offset).SetHidden(mode);
  if (Tag(r, "tie-") || Tag(r, "tieb") || Tag(r, "dyna") || Tag(r, "tril") || Tag(r, "slur"))
    return CSymbolPair(this, row, offset, tag).SetHidden(mode);
  if (Tag(r, "pedd")) return CPedalGroup(this, row, offset).SetHidden(mode);
  if (IsChordColumn(r)) return CChordColumnRef(this, row, offset).SetHidden(mode);
  if (Tag(r, "tupl") || Tag(r, "beam")) return CBeamGroup(this, row, offset, tag).SetHidden(mode);
  if (Tag(r, "stem") || Tag(r, "not~")) {
    int stem = offset;
    if (Tag(r, "not~")) {
      stem = -1;
      BYTE* st = Stream(this, row);
      // The last stem before the note is taken as its owner; a note with no stem before it is
      // treated as a single symbol.
      for (int off = 0; off >= 0 && off < offset; off = NextOffset(st, off))
        if (Tag(At(st, off), "stem")) stem = off;
      if (stem < 0) return CSymbolRef(this, row, offset).SetHidden(mode);
    }
    BYTE* sr = Record(this, row, stem);
    if (sr[18] & 0x02) {
      int m = mode;
      // Mode 2 toggles. It is resolved here from this stem's state, so the whole beam follows the
      // stem that was addressed.
      if (m == 2) m = StaveRecord::IsHidden(sr) ? 0 : 1;
      return CBeamGroup(this, row, stem, "beam").SetHidden(m);
    }
    return CStemRef(this, row, stem).SetHidden(mode);
  }
  return CSymbolRef(this, row, offset).SetHidden(mode);
}
