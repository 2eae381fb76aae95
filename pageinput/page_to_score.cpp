/*
 * Turns the staves and barline candidates found on a page into systems, staves and barline records
 * of a score. StavesToScore has to run first: it derives staff types from the stave heights,
 * inserts systems and staves, then settles margins, gaps and heights. BarlinesToScore walks those
 * systems, writes and aligns one column of barlines at a time and cuts the lists down to what it
 * kept. Both match score staves to page staves by counting, so the two orders must stay in step.
 * Selecting a system or stave moves a row's cursor, on which the following calls depend.
 */
#include "pageinput/page_to_score.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/barlines.h"

namespace {

CStaveList* SystemList(ScoreRoot* score, int row) {
  BYTE* sys = RowSystem(score, row);
  return sys ? reinterpret_cast<CStaveList*>(sys + syb::kStaveList) : nullptr;
}

int StaveTop(BYTE* st) { return RdS(st, stv::kRect + 2); }
int StaveBottom(BYTE* st) { return RdS(st, stv::kRect + 6); }
int StaveLeft(BYTE* st) { return RdS(st, stv::kRect); }
int StaveRight(BYTE* st) { return RdS(st, stv::kRect + 4); }

// Fields of a 'barl' record beyond its header.
constexpr std::size_t kBarlX = 18;
constexpr std::size_t kBarlStyle = 22;
constexpr std::size_t kBarlVolta = 24;
constexpr int kBarlSize = 32;

// Repairs the five lines of every node; false when a node has fewer than three good gaps.
bool CheckStaveLines(StaveGeom& st) {
  const int u = g_nDpiUnit, I = st[SG_INTERLINE];
  for (int k = 0; k < st.NodeCount(); ++k) {
    int* n = st.Node(k);
    int good = 0, bad = -1, sum = 0;
    for (int g = 0; g < 4; ++g) {
      // Lines g + 1 and g + 2 (n[1 + g] and n[2 + g]).
      if (std::abs(n[1 + g] - n[2 + g] + I) <= 4 * u) {
        ++good;
        // A good gap predicts the top line from its lower line, by taking g + 1 interlines off
        // line g + 2.
        sum += n[2 + g] - (g + 1) * I;
      } else {
        bad = g;
      }
    }
    if (good < 3) return false;
    if (good == 3) n[2 + bad] = (bad + 1) * I + (sum + 2) / 3;
  }
  return true;
}

}  // namespace

// Scans at most 16 types for the smallest height difference. The strict comparison lets the
// earlier type win a tie, and an empty table yields 0.
int NearestStaffType(int height, const CStaffTypeTable* types) {
  int best = 0, bestDist = -1;
  for (int i = 0; i < std::min<int>(types->wCount, 16); ++i) {
    const int d = std::abs(types->types[i].nHeight - height);
    if (bestDist < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

WORD GroupingWord(const StaveGeom& st) {
  auto field = [](int join) {
    // Bit 0 marks membership in a group, bit 1 its first stave and bit 2 its last: a stave joined
    // to the next one only gives 3, joined both ways 1, joined to the previous one only 5.
    // Barline, bracket and brace take one nibble each, so a barline value of 3 with a brace value
    // of 1 gives 0x103.
    int f = 0;
    if (join & (kJoinNext | kJoinPrevious)) f |= 1;
    if ((join & kJoinNext) && !(join & kJoinPrevious)) f |= 2;
    if ((join & kJoinPrevious) && !(join & kJoinNext)) f |= 4;
    return f;
  };
  return static_cast<WORD>(field(st[SG_BARLINE_JOIN]) | field(st[SG_BRACKET_JOIN]) << 4 |
                           field(st[SG_BRACE_JOIN]) << 8);
}

// Sorts the stave heights into at most eight classes with a running mean, reduces the means to
// distinct sizes and adds a staff type for a size the score's table does not cover. It also sets
// SG_INTERLINE of every stave, even when the score has no table.
DWORD ClassifyStaveSizes(ScoreRoot* score, StaveGeomArray* staves) {
  struct Class {
    int sum, count;
    int Mean() const { return sum / count; }
  };
  std::vector<Class> classes;
  int tol = 0;
  for (int i = 0; i < staves->nCount; ++i) {
    StaveGeom& st = staves->aStave[i];
    // Outer lines at 100 and 181 give h = 83, cut to the multiple of four hq = 80, an interline of
    // 20 and a tolerance of 10.
    const int h = st.Node(0)[5] - st.Node(0)[1] + 2;
    const int hq = h & ~3;
    st[SG_INTERLINE] = (hq + 2) >> 2;
    tol = h >> 3;
    bool joined = false;
    for (Class& c : classes)
      if (std::abs(c.Mean() - hq) <= tol) {
        c.sum += hq;
        ++c.count;
        joined = true;
      }
    // A ninth size beyond tolerance joins the nearest class.
    if (!joined && classes.size() < 8) {
      classes.push_back({hq, 1});
    } else if (!joined) {
      auto it = std::min_element(classes.begin(), classes.end(), [&](const Class& a, const Class& b) {
        return std::abs(a.Mean() - hq) < std::abs(b.Mean() - hq);
      });
      it->sum += hq;
      ++it->count;
    }
  }
  // Means shift as staves join, so classes that began apart may end within tolerance of each
  // other; the later one then adds no size.
  std::vector<int> sizes;
  for (const Class& c : classes) {
    const int m = c.Mean();
    bool near = false;
    for (int s : sizes)
      if (std::abs(s - m) <= tol) near = true;
    if (!near) sizes.push_back(m);
  }
  CStaffTypeTable* types = GetStaffTypeTable(score);
  if (!types) return 1;
  for (int m : sizes) {
    bool exists = false;
    // A type within half the tolerance already serves the size. With 16 types the table is full,
    // and staves take the nearest type there is.
    for (int i = 0; i < std::min<int>(types->wCount, 16); ++i)
      if (std::abs(types->types[i].nHeight - m) <= tol / 2) exists = true;
    if (!exists && types->wCount < 16) types->types[types->wCount++] = StaffType{5, static_cast<SHORT>(m), 0};
  }
  return 1;
}

DWORD StavesToScore(ScoreWorkspace* ws, ScoreRoot* score, StaveGeomArray* staves) {
  if (!staves || staves->nCount <= 0) return 0;
  // Has to precede the loop: it sets SG_INTERLINE, which CheckStaveLines reads, and adds the types
  // NearestStaffType chooses from.
  ClassifyStaveSizes(score, staves);
  const CStaffTypeTable* types = GetStaffTypeTable(score);
  const int W = PageWidth();
  int minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
  CStaveList* previousList = nullptr;
  int previousLast = -1;
  for (int first = 0; first < staves->nCount;) {
    // A system is a run of staves in which each one is joined to the next; end is one past its
    // last stave.
    int end = first + 1;
    while (end < staves->nCount && (staves->aStave[end - 1][SG_SYSTEM_JOIN] & kJoinNext)) ++end;
    // The line check comes before the system is inserted, so that a system whose every stave is dropped leaves no
    // empty system block behind; the system's rectangle is that of the staves it keeps.
    for (int i = first; i < end;) {
      if (CheckStaveLines(staves->aStave[i])) {
        ++i;
      } else {
        // The next stave moves into this index; the system has one stave less.
        RemovePageStave(staves, i);
        --end;
      }
    }
    // The staves after the dropped run have moved down to index first, so first must not advance
    // here.
    if (end == first) continue;
    CShortRect rect;
    int rl = 32767, rr = -32768;
    for (int i = first; i < end; ++i) {
      rl = std::min(rl, staves->aStave[i].Node(0)[0]);
      rr = std::max(rr, staves->aStave[i].LastNode()[0]);
    }
    rect.Set(rl, staves->aStave[first].Node(0)[1], rr, staves->aStave[end - 1].Node(0)[5]);
    const DWORD inserted = InsertSystem(ws, score, SELECT_NEXT, &rect);
    CStaveList* list = LOWORD(inserted) ? SystemList(score, 0) : nullptr;
    // Completes the gap below the previous system's last stave, which so far holds minus that
    // stave's bottom, with the top of this system's first stave.
    if (list && previousList && previousLast >= 0)
      previousList->entries[previousLast].wGap =
          static_cast<WORD>(previousList->entries[previousLast].wGap + staves->aStave[first].Node(0)[1]);
    int k = 0;
    for (int i = first; i < end; ++i) {
      const StaveGeom& st = staves->aStave[i];
      const int* n0 = st.Node(0);
      minX = std::min(minX, n0[0]);
      minY = std::min(minY, n0[1]);
      maxX = std::max(maxX, st.LastNode()[0]);
      maxY = std::max(maxY, n0[5]);
      if (list) {
        CShortRect sr;
        sr.Set(n0[0], n0[1], st.LastNode()[0], n0[5]);
        if (LOWORD(InsertStave(score, SELECT_NEXT, &sr)) && k < kMaxStaves) {
          // The list is looked up again after the insert, so the entry is not written through a
          // pointer taken before it. k counts inserted staves, so a failed insert leaves no hole
          // in the entries.
          list = SystemList(score, 0);
          StaveEntry& e = list->entries[k];
          e = StaveEntry{};
          e.bValue = static_cast<BYTE>(k);
          // The gap is built in two steps in a wrapping WORD. A bottom of 180 is stored as 65356;
          // adding the next stave's top of 260 wraps to 80, the distance between them.
          e.wGap = static_cast<WORD>(-n0[5]);
          if (k > 0) list->entries[k - 1].wGap = static_cast<WORD>(list->entries[k - 1].wGap + n0[1]);
          e.bStaffType = static_cast<BYTE>(NearestStaffType(n0[5] - n0[1], types));
          e.bPart = static_cast<BYTE>(k);
          ++k;
          list->wSet = 1;
          list->wCount = static_cast<WORD>(k);
        }
      }
    }
    if (list) {
      previousList = SystemList(score, 0);
      previousLast = k - 1;
    }
    first = end;
  }
  // No stave follows the last one, so its half-built negative gap is dropped; a default distance
  // replaces it further down.
  if (previousList && previousLast >= 0) previousList->entries[previousLast].wGap = 0;
  if (staves->nCount <= 0) return 0;
  ST_PAGE* format = GetEffectivePageFormat(score, 0);
  if (format) {
    format->nTop = static_cast<SHORT>(minY);
    format->nBottom = 0;
    format->nLeft = static_cast<SHORT>(minX);
    format->nRight = static_cast<SHORT>(W - maxX);
  }
  const int leftMargin = format ? format->nLeft : 0, rightMargin = format ? format->nRight : 0;
  const int systems = static_cast<int>(LOWORD(GetSystemCount(score, 0)));
  // Pass 0 turns the system rectangles into indents from the page margins; pass 1 derives the
  // rectangles back from margins and indents and gives them to the staves. A left edge of 150 with
  // margin 100 makes an indent of 50, and 100 + 50 restores 150.
  for (int pass = 0; pass < 2; ++pass) {
    for (int sy = 0; sy < systems; ++sy) {
      if (!LOWORD(SelectSystem(score, 0, sy))) continue;
      CStaveList* list = SystemList(score, 0);
      CShortRect* sr = GetSystemRect(score, 0);
      if (pass == 0) {
        list->nLeftIndent = static_cast<SHORT>(sr->left - leftMargin);
        list->nRightIndent = static_cast<SHORT>(W - sr->right - rightMargin);
      } else {
        sr->left = static_cast<SHORT>(leftMargin + list->nLeftIndent);
        sr->right = static_cast<SHORT>(W - rightMargin - list->nRightIndent);
      }
      const int n = static_cast<int>(LOWORD(GetStaveCount(score, 0)));
      for (int k = 0; k < n; ++k) {
        if (!LOWORD(SelectStave(score, 0, k))) continue;
        BYTE* st = RowStave(score, 0);
        WrW(st, stv::kLeftOffset, 0);
        WrW(st, stv::kRightOffset, 0);
        if (pass == 1) {
          CShortRect* r = GetStaveRect(score, 0);
          r->left = sr->left;
          r->right = sr->right;
          const int t = list->entries[k].bStaffType;
          // The stave takes the height of its staff type from here on, not the one measured on the
          // page.
          r->bottom = static_cast<SHORT>(r->top + (t < 16 ? types->types[t].nHeight : 0));
        }
        InitStaveStream(score);
      }
    }
  }
  // Spacing and system heights.
  int maxGap = 0;
  StaveEntry* lastEntry = nullptr;
  for (int sy = 0; sy < systems; ++sy) {
    if (!LOWORD(SelectSystem(score, 0, sy))) continue;
    CStaveList* list = SystemList(score, 0);
    CShortRect* sr = GetSystemRect(score, 0);
    int total = 0;
    for (int k = 0; k < list->wCount && k < kMaxStaves; ++k) {
      const int t = list->entries[k].bStaffType;
      const int h = t < 16 ? types->types[t].nHeight : 0;
      total += h;
      // Read as signed, so that overlapping staves reduce the total. The gap after a system's last
      // stave leads to the next system and is left out: two staves of 80 with 100 between them
      // make 260.
      if (k + 1 < list->wCount) total += static_cast<SHORT>(list->entries[k].wGap);
      // The page's last stave gets the largest gap found, but at least twice the largest stave
      // height.
      maxGap = std::max({maxGap, static_cast<int>(static_cast<SHORT>(list->entries[k].wGap)), 2 * h});
      lastEntry = &list->entries[k];
    }
    sr->bottom = static_cast<SHORT>(sr->top + total);
  }
  if (lastEntry) lastEntry->wGap = static_cast<WORD>(maxGap);
  // Grouping words.
  int page = 0;
  for (int sy = 0; sy < systems; ++sy) {
    if (!LOWORD(SelectSystem(score, 0, sy))) continue;
    CStaveList* list = SystemList(score, 0);
    // page runs on through the systems because the staves were inserted in the order of the array.
    for (int k = 0; k < list->wCount && k < kMaxStaves && page < staves->nCount; ++k, ++page)
      list->entries[k].wGrouping = GroupingWord(staves->aStave[page]);
  }
  return 1;
}

// Chooses the style of two neighbouring lines, p on the left and e on the right, from their widths
// and repeat dots. In a thick and thin pair the dots of the thin line decide; for two thick lines
// both sides count. With U = 4, two dotted thin lines give 139 up to a gap of 17 and 131 from 18
// on.
int PairBarlineStyle(short p, short e, int gap, int u) {
  const int pk = p & kBarWidthBits, ek = e & kBarWidthBits;
  const bool pd = p & kBarRepeatDots, ed = e & kBarRepeatDots;
  if (pk == kBarThick && ek == kBarThin) return ed ? 136 : 131;
  if (pk == kBarThin && ek == kBarThick) return pd ? 137 : 132;
  if (pk == kBarThick && ek == kBarThick) return pd && ed ? 145 : pd ? 144 : ed ? 143 : 131;
  if (pk == kBarThin && ek == kBarThin && gap < 4 * u + u / 2) return pd && ed ? 139 : 131;
  // Two lines matching none of the above (thin ones farther apart, a line of unsettled width): a double line.
  return 131;
}

// Brings the barlines that the staves of the row's system currently stand on to one x. Returns 0
// without moving a record unless every stave stands on a 'barl' record; the first loop checks this
// before the second collects positions. The x values are relative to each stave's own left edge.
DWORD AlignBarlineObjects(ScoreRoot* score, int row) {
  const int n = static_cast<int>(LOWORD(GetStaveCount(score, row)));
  if (n <= 0 || n > kMaxStaves) return 0;
  std::vector<BYTE*> recs(n);
  std::vector<int> widths(n), heights(n);
  std::vector<bool> last(n);
  for (int k = 0; k < n; ++k) {
    if (!LOWORD(SelectStave(score, row, k))) return 0;
    BYTE* r = GetCurrentRecord(score, row);
    if (!r || !IsTag(r, "barl")) return 0;
  }
  long sumLeft = 0, sumHalf = 0;
  for (int k = 0; k < n; ++k) {
    SelectStave(score, row, k);
    BYTE* st = RowStave(score, row);
    BYTE* r = GetCurrentRecord(score, row);
    recs[k] = r;
    widths[k] = StaveRight(st) - StaveLeft(st);
    heights[k] = StaveBottom(st) - StaveTop(st);
    const int off = static_cast<int>(r - (st + stv::kRecords));
    // The barline is the stave's last record when no more than its own 32 bytes remain in the
    // stream.
    last[k] = RdW(st, stv::kLastRecord) - off <= kBarlSize;
    sumLeft += RdS(r, kBarlX);  // the x the writer left there: the box left unless widening moved it
    sumHalf += RdS(r, rec::kHalfWidth);
  }
  // Adding n / 2 rounds the mean to nearest: 100, 101 and 103 sum to 304, and 305 / 3 gives 101.
  const int meanLeft = static_cast<int>((sumLeft + n / 2) / n);
  const int meanHalf = static_cast<int>((sumHalf + n / 2) / n);
  int excess = 0;
  for (int k = 0; k < n; ++k) {
    const int s = meanLeft + RdS(recs[k], rec::kBox) + meanHalf;
    if (s < 0) excess = std::max(excess, -s);
  }
  const int target = meanLeft + excess;
  auto move = [](BYTE* r, int d) {
    WrW(r, rec::kBox, RdS(r, rec::kBox) + d);
    WrW(r, rec::kBox + 4, RdS(r, rec::kBox + 4) + d);
  };
  for (int k = 0; k < n; ++k) {
    BYTE* r = recs[k];
    const int left = RdS(r, rec::kBox), half = RdS(r, rec::kHalfWidth);
    // A box left goes to the target less the barline's own half width: 496 with half 4 and target
    // 500 stays put. A negative one goes to minus its half width. The last loop then brings the
    // other staves to the first stave's result.
    move(r, left < 0 ? -(left + half) : target - left - half);
    WrW(r, rec::kHalfWidth, meanHalf & 0xff);
    WrW(r, kBarlX, RdS(r, rec::kBox));
  }
  bool allLast = true;
  for (int k = 0; k < n; ++k) allLast = allLast && last[k];
  const int firstLeft = RdS(recs[0], rec::kBox);
  // Near the right edge means closer than half the stave height. With width 2000, height 80 and a
  // left of 1965, 35 is below 40; if the barlines are also the last records, each goes to 8 before
  // its own stave's right edge.
  const bool atEnd = widths[0] - firstLeft < (heights[0] + 1) / 2 && allLast;
  for (int k = 0; k < n; ++k) {
    const int to = atEnd ? widths[k] - 8 : firstLeft;
    move(recs[k], to - RdS(recs[k], rec::kBox));
    WrW(recs[k], kBarlX, RdS(recs[k], rec::kBox));
  }
  return 1;
}

namespace {

enum class BarKind { kMeasure, kStart, kEnd };

// Writes one barline into stave k of row 0's system (n staves) at the page rectangle [left, right).
BYTE* WriteBarline(ScoreRoot* score, const StaveGeomArray* staves, int pageIndex, int k, int n, int left, int right,
                   int style, BarKind kind) {
  const int u = g_nDpiUnit;
  if (!LOWORD(SelectStave(score, 0, k))) return nullptr;
  BYTE* st = RowStave(score, 0);
  const int sl = StaveLeft(st), stTop = StaveTop(st), stBottom = StaveBottom(st);
  const int width = StaveRight(st) - sl, height = stBottom - stTop;
  BYTE* r = InsertRecordAtX(score, 0, left - sl, kBarlSize, REC_BARL);
  if (!r) return nullptr;
  // Kept as an offset, from which the record's address is formed again once the neighbouring
  // staves have been visited.
  const int off = static_cast<int>(r - (RowStave(score, 0) + stv::kRecords));
  // The neighbours are selected through row 3, starting from a copy of row 0's cursor. A joined
  // barline's box reaches up to the bottom of the stave above and down to the top of the one
  // below.
  CopyCursorRow(score, 0, 3);
  const int join = staves->aStave[pageIndex][SG_SYSTEM_JOIN];
  int top = stTop, bottom = stBottom;
  if ((join & kJoinPrevious) && k > 0 && LOWORD(SelectStave(score, 3, k - 1))) top = StaveBottom(RowStave(score, 3));
  if ((join & kJoinNext) && k + 1 < n && LOWORD(SelectStave(score, 3, k + 1))) bottom = StaveTop(RowStave(score, 3));
  StartCursor(score, 3);
  SelectStave(score, 0, k);
  st = RowStave(score, 0);
  r = st + stv::kRecords + off;
  const int extra = kind == BarKind::kMeasure ? 0 : 1;
  int bl = left - sl, br = right - sl + extra;
  int bw = br - bl;
  if (kind == BarKind::kEnd) {
    // Widens the box to at least 2U, adds U / 2 on both sides, then shifts it by the room left
    // before the stave's end. With U = 4, width 2000 and a stroke from 1998 to 2000, bw is 3 and N
    // is 3, so the box is 1993 to 2006; room is 2, and a shift of 1 gives 1992 to 2005.
    const int N = bw < 2 * u ? (2 * u - bw + 1) >> 1 : 0;
    bl -= (u >> 1) + N;
    br += (u >> 1) + N;
    const int half = (br - bl) / 2;
    const int room = std::max(0, width - half - bl + 1);
    const int shift = room < 4 * u ? N - room : N;
    bl -= shift;
    br -= shift;
  } else if (bw < 2 * u) {
    // With U = 4 a stroke from 500 to 502 gives N = 3 and a box from 493 to 505: N on the right, U
    // + N on the left.
    const int N = (2 * u - bw + 1) >> 1;
    br += N;
    bl -= u + N;
  }
  // Alignment puts the barline at the x written here. For a measure barline that is its stroke's left, not the
  // widened box left, or a thin line would stand U + N left of its stroke while a wide one stands on it.
  const int x = kind == BarKind::kMeasure ? left - sl : bl;
  int boxTop = top - stTop, boxBottom = bottom - stTop;
  if (k == 0) boxTop -= height / 2;
  WrW(r, rec::kBox, bl);
  WrW(r, rec::kBox + 2, boxTop);
  WrW(r, rec::kBox + 4, br);
  WrW(r, rec::kBox + 6, boxBottom);
  WrW(r, rec::kHalfWidth, (br - bl) / 2);
  WrW(r, kBarlX, x);
  r[kBarlStyle] = static_cast<BYTE>(style);
  return r;
}

// Stores the page rectangle of the record row 0's stave k stands on back into entry j of the list.
void StoreBack(ScoreRoot* score, int k, BarlineList* list, int j, const BarlineCand& from, short flags) {
  if (!BarlineList::ValidIndex(j) || !LOWORD(SelectStave(score, 0, k))) return;
  BYTE* st = RowStave(score, 0);
  BYTE* r = GetCurrentRecord(score, 0);
  if (!r || !IsTag(r, "barl")) return;
  // Copied before the entry is written, because from may refer to an entry of the same list. The y
  // values and other fields carry over; the x values become those of the written box, before the
  // column is aligned.
  BarlineCand c = from;
  c.xLeft = static_cast<short>(RdS(r, rec::kBox) + StaveLeft(st));
  c.xRight = static_cast<short>(RdS(r, rec::kBox + 4) + StaveLeft(st));
  c.wFlags = flags;
  list->Entry(j) = c;
}

}  // namespace

DWORD BarlinesToScore(ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines, BOOL bEndings) {
  const int u = g_nDpiUnit, W = PageWidth();
  const int systems = static_cast<int>(LOWORD(GetSystemCount(score, 0)));
  std::vector<short> sizes;
  for (int sy = 0; sy < systems; ++sy) {
    SelectSystem(score, 0, sy);
    sizes.push_back(static_cast<short>(LOWORD(GetStaveCount(score, 0))));
  }
  // Needs the stave count of every system, hence the counting loop before it.
  AlignSystemBarlineLists(sizes.data(), static_cast<int>(sizes.size()), staves, pageBarlines);
  int page = 0;
  // page advances in the loop header, so that a skipped system still moves the index past its
  // staves.
  for (int sy = 0; sy < systems; page += sizes[sy], ++sy) {
    if (!LOWORD(SelectSystem(score, 0, sy))) continue;
    const int n = std::min<int>(sizes[sy], staves->nCount - page);
    if (n <= 0) continue;
    auto L = [&](int k) { return BarlineListAt(pageBarlines, page + k); };
    auto G = [&](int k) -> const StaveGeom& { return staves->aStave[page + k]; };
    const CShortRect* sr = GetSystemRect(score, 0);
    if (sr->right - sr->left < W / 8) {
      // No barlines: the lists describe none either.
      for (int k = 0; k < n; ++k) {
        L(k)->Clear();
        L(k)->SetStart(1);
      }
      continue;
    }
    // Start column.
    int j = 1;
    // Skips a column as soon as one stave's entry ends more than 2U left of its stave. With a left
    // edge of 200 and U = 4, an entry ending at 191 is skipped and one ending at 192 is kept.
    for (;; ++j) {
      bool early = false;
      for (int k = 0; k < n; ++k)
        if (j < L(k)->Next() && L(k)->Entry(j).xRight < G(k)[SG_LEFT_X] - 2 * u) early = true;
      if (!early) break;
    }
    for (int k = 0; k < n; ++k) L(k)->SetStart(j);
    // Start barline.
    if (L(0)->Next() > 1 && std::abs(L(0)->Entry(1).xLeft - G(0)[SG_LEFT_X]) <= 4 * u && j < L(0)->Next()) {
      for (int k = 0; k < n; ++k) {
        if (L(k)->Empty() || j >= L(k)->Next()) continue;
        const BarlineCand e = L(k)->Entry(j);
        if (WriteBarline(score, staves, page + k, k, n, e.xLeft, e.xRight, 129, BarKind::kStart)) {
          BarlineCand from = e;
          from.yTop = L(k)->Entry(1).yTop;
          from.yBottom = L(k)->Entry(1).yBottom;
          StoreBack(score, k, L(k), j, from, static_cast<short>(G(k)[SG_SYSTEM_JOIN] & ~2));
        }
      }
      ++j;
    }
    AlignBarlineObjects(score, 0);
    // The rest of the start group.
    for (; j > 1 && j < L(0)->Next(); ++j) {
      // Passes over entries that still belong to the start barline. Gaps below 3U qualify, and
      // gaps below 5U do if few staves show a wide one: with U = 4 and four staves, gaps of 10,
      // 10, 14 and 10 have one wide gap, and (4 + 2) >> 2 allows one.
      int largest = 0, wide = 0;
      for (int k = 0; k < n; ++k) {
        if (j >= L(k)->Next()) continue;
        const int g = std::abs(L(k)->Entry(j).xLeft - L(k)->Entry(j - 1).xRight);
        largest = std::max(largest, g);
        if (g >= 3 * u) ++wide;
      }
      if (!(largest < 3 * u || (largest < 5 * u && wide <= (n + 2) >> 2))) break;
    }
    // Measure barlines.
    int counter = 0;
    // b is the read position, with the candidate at b - 1 and its right neighbour at b; j is the
    // write position. j starts below b and never gains on it, so entries can be stored back into
    // the same list while later ones are still unread.
    int b = j + 1;
    auto close = [&](const BarlineCand& a, const BarlineCand& c) { return std::abs(c.xLeft - a.xLeft) < 8 * u; };
    while (b < L(0)->Next()) {
      bool group = false;
      for (int k = 0; k < n; ++k) {
        BarlineList* l = L(k);
        if (b >= l->Next()) continue;
        // A group of three is read with b on its last line, so b steps on when the entry after it
        // is close too. b is shared, so the step also holds for the staves after k.
        if (b >= 3 && b + 1 < l->Next() && close(l->Entry(b - 1), l->Entry(b)) && close(l->Entry(b), l->Entry(b + 1)))
          ++b;
        int style = 0, left = 0, right = 0;
        short bits = 0;
        const BarlineCand& p = l->Entry(b - 1);
        const BarlineCand& e = l->Entry(b);
        if (b > 2 && close(l->Entry(b - 2), p) && close(p, e)) {
          const BarlineCand& q = l->Entry(b - 2);
          const bool ttt = (q.wFlags & kBarWidthBits) == kBarThin && (p.wFlags & kBarWidthBits) == kBarThick &&
                           (e.wFlags & kBarWidthBits) == kBarThin;
          // Three close lines that are not thin, thick, thin are written as a double line.
          style = ttt ? 140 : 131;
          left = q.xLeft;
          right = e.xRight;
          bits = static_cast<short>((q.wFlags | p.wFlags | e.wFlags) & kBarEndingBits);
          group = true;
        } else if (close(p, e)) {
          style = PairBarlineStyle(p.wFlags, e.wFlags, e.xLeft - p.xRight, u);
          left = p.xLeft;
          right = e.xRight;
          bits = static_cast<short>((p.wFlags | e.wFlags) & kBarEndingBits);
          group = true;
        } else {
          const int kind = p.wFlags & kBarWidthBits;
          style = kind == kBarThin ? 129 : 128 | (kind == kBarThick ? 1 : 0);
          left = p.xLeft;
          right = p.xRight;
          bits = static_cast<short>(p.wFlags & kBarEndingBits);
        }
        BYTE* r = WriteBarline(score, staves, page + k, k, n, left, right, style, BarKind::kMeasure);
        if (!r) continue;
        // The first stave counts consecutive barlines with ending bits for the whole system; one
        // without them resets the count.
        if (k == 0) counter = bits ? std::min(counter + 1, 15) : 0;  // a nibble holds at most 15
        if (bEndings && bits) {
          // Bit 0x80 puts counter - 1 into the high nibble and bit 0x40 puts counter into the low
          // one. With both set and a counter of 2, the byte is 0x12.
          const int volta = ((bits >> 3) & 0x10) * (counter - 1) + ((bits >> 6) & 1) * counter;
          r[kBarlVolta] = static_cast<BYTE>(r[kBarlVolta] | (volta & 0xff));
        }
        StoreBack(score, k, l, j, p, static_cast<short>(G(k)[SG_GAP_BARLINE_JOIN] & ~2));
      }
      AlignBarlineObjects(score, 0);
      ++j;
      // A group has used up the entry at b as well, so the next candidate is the one after it.
      b += group ? 2 : 1;
    }
    // End barline.
    if (b == L(0)->Next()) {
      for (int k = 0; k < n; ++k) {
        BarlineList* l = L(k);
        if (b - 1 < 1 || b - 1 >= l->Next()) continue;
        BarlineCand e = l->Entry(b - 1);
        const StaveGeom& g = G(k);
        const int hs = g.Node(0)[5] - g.Node(0)[1];
        if (std::abs(e.xRight - g[SG_RIGHT_X]) <= hs / 8) {
          const int w = e.xRight - e.xLeft;
          // A line ending within an eighth of the stave height of the right edge is centred on
          // that edge. With height 80 and edge 2000, a line from 1990 to 1994 moves to 1998 to
          // 2002.
          e.xLeft = static_cast<short>(g[SG_RIGHT_X] - w / 2);
          e.xRight = static_cast<short>(e.xLeft + w);
        }
        if (WriteBarline(score, staves, page + k, k, n, e.xLeft, e.xRight, 129, BarKind::kEnd))
          StoreBack(score, k, l, j, e, static_cast<short>(g[SG_GAP_BARLINE_JOIN] & ~2));
      }
      AlignBarlineObjects(score, 0);
      ++j;
    }
    // Cuts the lists to the entries before j, dropping candidates that were merged into a group or
    // left over.
    for (int k = 0; k < n; ++k) L(k)->SetNext(j);
  }
  AddStartBarlineEntries(score, staves, pageBarlines);
  return 1;
}

// Gives a list whose first barline stands well inside the stave an entry at the stave's left edge,
// one unit wide. A second loop then takes out a first entry that the following one makes
// superfluous. Empty lists stay empty.
void AddStartBarlineEntries(ScoreRoot* score, StaveGeomArray* staves, BYTE* pageBarlines) {
  const int u = g_nDpiUnit;
  const int systems = static_cast<int>(LOWORD(GetSystemCount(score, 0)));
  int page = 0;
  std::vector<int> lefts;
  for (int sy = 0; sy < systems; ++sy) {
    if (!LOWORD(SelectSystem(score, 0, sy))) continue;
    const int n = static_cast<int>(LOWORD(GetStaveCount(score, 0)));
    for (int k = 0; k < n && page < staves->nCount; ++k, ++page) {
      SelectStave(score, 0, k);
      const int left = StaveLeft(RowStave(score, 0));
      lefts.push_back(left);
      BarlineList* l = BarlineListAt(pageBarlines, page);
      // At 300 dpi the limit is 50 pixels: a first entry up to 50 right of the stave's left edge
      // already counts as its start.
      if (l->Empty() || l->Entry(1).xLeft <= left + g_nDpiSixth) continue;
      BarlineCand c = l->Entry(1);
      c.xLeft = static_cast<short>(staves->aStave[page][SG_LEFT_X]);
      c.xRight = static_cast<short>(c.xLeft + u);
      // The insertion moves the later entries up by one, so the start index has to follow, but not
      // when the insertion failed.
      if (l->Insert(1, c)) l->SetStart(l->Start() + 1);
    }
  }
  // lefts grew together with page, so s is the index of both the stave's left edge and its barline
  // list. Entry 1 goes when entry 2 also stands within 4U of that edge.
  for (int s = 0; s < static_cast<int>(lefts.size()); ++s) {
    BarlineList* l = BarlineListAt(pageBarlines, s);
    if (l->Next() > 2 && std::abs(l->Entry(2).xLeft - lefts[s]) <= 4 * u) l->Remove(1);
  }
}
