#include "recognition/stemless_symbols.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pageinput/rle.h"
#include "recognition/chord_columns.h"
#include "recognition/gap_shapes.h"
#include "recognition/head_tests.h"
#include "recognition/ledger_lines.h"
#include "recognition/rect_list.h"
#include "recognition/rest_classifier.h"
#include "recognition/shape_tests.h"
#include "score/note_entry.h"
#include "score/score.h"

namespace {

constexpr int kMaxStrips = 101;
constexpr int kMaxCells = 101;
constexpr int kStemlessStep = 155;  // the step of a head in the space below position v is 155 - 2v
constexpr int kMaxBlobGrowth = 5;
constexpr BYTE kRecognitionFlag = 0x08;  // of the score part's fourth header byte

int Unit() { return g_nDpiUnit; }
short S(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }

void SetBox(short b[4], int l, int t, int r, int bt) { b[0] = S(l), b[1] = S(t), b[2] = S(r), b[3] = S(bt); }
bool Empty(const short b[4]) { return !(b[0] < b[2] && b[1] < b[3]); }
bool Meets(const short a[4], const short b[4]) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }
bool OverlapX(const short a[4], const short b[4]) { return a[0] < b[2] && b[0] < a[2]; }

int StaveHeight(const StaveGeom* g) { return g->Node(0)[5] - g->Node(0)[1]; }
int SpacingAt(int x) {
  int L[6];
  StaveLinesAt(x, L);
  return (L[5] - L[1] + 2) / 4;
}

struct Prof {
  std::vector<short> v;
  int mn = 0, mx = 0, mean = 0;
  Prof(const short rc[4], bool rows) {
    const int n = std::max(0, rows ? rc[3] - rc[1] : rc[2] - rc[0]);
    v.assign(n, 0);
    short c[4] = {rc[0], rc[1], rc[2], rc[3]};
    if (n == 0 || !ClipRectToPageBounds(c)) return;
    short a, b, m;
    if (rows)
      RowProfile(c, &a, &b, &m, v.data() + (c[1] - rc[1]));
    else
      ColumnProfile(c, &a, &b, &m, v.data() + (c[0] - rc[0]));
    mn = a, mx = b, mean = m;
  }
  int size() const { return static_cast<int>(v.size()); }
  int operator[](int i) const { return i >= 0 && i < size() ? v[i] : 0; }
};

// 1 when the rectangle is free of list 1, list 3 and the above exclusion list.
bool IsFree(const short rc[4], const RecogWorkArea* work) {
  return IsRectFreeOfList(rc, work->pRecognizedBoxList) && IsRectFreeOfList(rc, work->pBeamBoxList) &&
         IsRectFreeOfList(rc, work->pMarkBoxList);
}

int EntryCount(const short* list) { return (list[RL_USED] - RL_ENTRIES) / kRectEntryShorts; }
short* EntryAt(short* list, int i) { return list + RL_ENTRIES + kRectEntryShorts * i; }
const short* EntryAt(const short* list, int i) { return list + RL_ENTRIES + kRectEntryShorts * i; }

int InsertWholeNoteIntoScore(ScoreRoot* score, const short w[4], int head, const short* accidental, StaveGeomRefs* refs,
                             RecogWorkArea* work);
WholeNoteInsertFn g_insertWhole = InsertWholeNoteIntoScore;

}  // namespace

void SetWholeNoteInserter(WholeNoteInsertFn fn) { g_insertWhole = fn ? fn : InsertWholeNoteIntoScore; }

int IsStaffLinesOnly(const short rc[4], short* /*buf*/) {
  const int u = Unit();
  if (Empty(rc)) return 1;
  const Prof cols(rc, false);
  if (cols.mx < 2 * u && cols.mean <= u) return 1;
  const Prof rows(rc, true);
  int L[6];
  StaveLinesAt(rc[0], L);
  const int s = (L[5] - L[1] + 2) / 4;
  bool fail = false;
  int lastThickness = 0;
  for (int i = 0; i < rows.size();) {
    if (rows[i] == 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < rows.size() && rows[j] > 0) ++j;
    const int t = j - i;
    lastThickness = t;
    if (t > (u + 1) / 2 || j < rows.size()) {
      bool onLine = false;
      const int top = rc[1] + i, bottom = rc[1] + j;
      for (int k = 1; k <= 5; ++k) onLine = onLine || (L[k] >= top - t / 2 && L[k] <= bottom + t / 2);
      if (t > 2 * u || !onLine) fail = true;
    }
    i = j;
  }
  if (lastThickness < s && rows.mx < s) return 1;
  return fail ? 0 : 1;
}

int FindGapBlob(int widen, short region[4], short out[4], short* /*buf*/, const StaveGeom* geom) {
  const int u = Unit();
  SetBox(out, 0, 0, 0, 0);
  if (Empty(region)) return 0;
  const Prof rows(region, true);
  int r0 = 0;
  while (r0 < rows.size() && rows[r0] == 0) ++r0;
  if (r0 >= rows.size()) {
    region[1] = region[3];
    return 0;
  }
  int r1 = r0;
  while (r1 < rows.size() && rows[r1] > 0) ++r1;
  const int examined = region[1] + r1;
  const int H = r1 - r0;
  const int s = SpacingAt(region[0]);
  if (!(H > 2 * u || (H == 2 * u && region[1] + r1 < region[3]))) {
    region[1] = S(examined);
    return 0;
  }
  short b[4];
  SetBox(b, region[0], region[1] + r0, region[2], region[1] + r1);
  if (widen) SetClippedRect(b, b[0] - s / 2, b[1] - s / 2, b[2] + s / 2, b[3] + s / 2);
  // The blob's columns around the first tallest column.
  int c0 = 0, c1 = 0;
  for (int grow = 0; grow <= kMaxBlobGrowth; ++grow) {
    const Prof cols(b, false);
    int peak = 0;
    while (peak < cols.size() && cols[peak] != cols.mx) ++peak;
    c0 = c1 = peak;
    while (c0 > 0 && cols[c0 - 1] > cols.mean) --c0;
    while (c1 + 1 < cols.size() && cols[c1 + 1] > cols.mean) ++c1;
    bool grew = false;
    if (c0 == 0 && b[0] > 0 && grow < kMaxBlobGrowth) b[0] = S(std::max(0, b[0] - s / 2)), grew = true;
    if (c1 == cols.size() - 1 && b[2] < RecogPageWidth() && grow < kMaxBlobGrowth)
      b[2] = S(std::min(RecogPageWidth(), b[2] + s / 2)), grew = true;
    if (!grew) {
      if (c1 - c0 + 1 < s) {
        const int mid = (cols.mn + cols.mean) / 2;
        while (c0 > 0 && cols[c0 - 1] > mid) --c0;
        while (c1 + 1 < cols.size() && cols[c1 + 1] > mid) ++c1;
      }
      break;
    }
  }
  b[2] = S(b[0] + c1 + 1);
  b[0] = S(b[0] + c0);
  // Its rows from the middle row.
  const int thick = geom ? (*geom)[SG_LINE_BLACK] / 5 : u;
  const int v = std::max(1, (2 * thick) / 8 < u ? (u / 2) & ~1 : thick / 8);
  int y0 = 0, y1 = 0;
  for (int grow = 0; grow <= kMaxBlobGrowth; ++grow) {
    const Prof r(b, true);
    const int mid = r.size() / 2;
    y0 = y1 = mid;
    while (y0 > 0 && r[y0 - 1] >= v) --y0;
    while (y1 + 1 < r.size() && r[y1 + 1] >= v) ++y1;
    bool grew = false;
    if (y0 == 0 && b[1] > 0 && grow < kMaxBlobGrowth) b[1] = S(std::max(0, b[1] - s / 2)), grew = true;
    if (y1 == r.size() - 1 && b[3] < RecogPageHeight() && grow < kMaxBlobGrowth)
      b[3] = S(std::min(RecogPageHeight(), b[3] + s / 2)), grew = true;
    if (!grew) break;
  }
  b[3] = S(b[1] + y1 + 1);
  b[1] = S(b[1] + y0);
  int L[6];
  StaveLinesAt(region[0], L);
  const bool accepted = b[1] <= L[5] + s || b[1] <= region[1] + 2 * s;
  region[1] = S(std::max<int>(examined, accepted ? std::min<int>(b[3], region[3]) : examined));
  if (!accepted) return 0;
  SetBox(out, std::max(b[0], region[0]), std::max<int>(b[1], 0), std::min(b[2], region[2]), b[3]);
  return !Empty(out);
}

int FindHorizontalBands(int below, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work) {
  if (!refs || !refs->pCurrent) return 0;
  const int h = StaveHeight(refs->pCurrent), u = Unit();
  short band[4];
  const short* src = below ? window->below : window->above;
  const int d = below ? h / 2 : h / 4;
  SetBox(band, src[0], src[1] + d, src[2], src[3] - d);
  if (!ClipRectToPageBounds(band)) return 0;
  const Prof rows(band, true);
  int L[6];
  StaveLinesAt(band[0], L);
  const int q = (h + 2) / 4;
  for (int i = 0; i < rows.size();) {
    while (i < rows.size() && rows[i] <= u) ++i;
    int j = i;
    while (j < rows.size() && rows[j] > (u + 1) / 2) ++j;
    if (j == i) {
      ++i;
      continue;
    }
    const int top = band[1] + i, bottom = band[1] + j, height = j - i;
    i = j;
    const bool outside = top > L[5] + q || bottom < L[1] - q;
    if (!outside || height <= q || height > q + (h + 1) / 2) continue;
    short strip[4];
    SetBox(strip, band[0], top - u, band[2], bottom + u);
    const Prof cols(strip, false);
    for (int c = 0; c < cols.size();) {
      while (c < cols.size() && cols[c] < (u + 1) / 2) ++c;
      if (c >= cols.size()) break;
      int start = c, end = c, gap = 0;
      for (; c < cols.size(); ++c) {
        if (cols[c] >= (u + 1) / 2) {
          end = c + 1, gap = 0;
        } else if (++gap >= h) {
          break;
        }
      }
      if (end - start <= h) continue;
      short R[4];
      SetBox(R, band[0] + start, top - u, band[0] + end, bottom + u);
      short grown[4];
      SetBox(grown, R[0], R[1] - h / 2, R[2], R[3] + h / 2);
      const Prof g(grown, true);
      int emptyRun = 0;
      bool clearAbove = false;
      for (int k = R[1] - grown[1] - 1; k >= 0; --k) {
        emptyRun = g[k] == 0 ? emptyRun + 1 : 0;
        if (emptyRun > u) {
          clearAbove = true;
          break;
        }
      }
      if (!clearAbove) continue;
      if (end - start < 2 * h) {
        short stem[4] = {R[0], R[1], R[2], R[3]}, positions[kLinePositions];
        if (CheckLedgerLines(refs, stem, work->pProfileBuffer, positions)) continue;
      }
      AddRectSorted(R, work->pBeamBoxList);
    }
  }
  return 0;
}

int RecognizeStemlessColumn(ScoreRoot* score, short r[4], int a, const int probe[6], StaveGeomRefs* refs,
                            RecogWorkArea* work) {
  if (score && !RowStave(score, 0)) return -1;
  const int xm = (r[0] + r[2]) / 2;
  int l = kTopLineIndex, m = kTopLineIndex;
  NearestLinePosition(xm, r[1], &l);
  NearestLinePosition(xm, r[3], &m);
  m = std::max(m, l + 2);
  const int s = (probe[5] - probe[1] + 2) / 4;
  int P[kLinePositions];
  for (int k = 0; k < 5; ++k) P[kTopLineIndex + k] = probe[k + 1];
  for (int k = kTopLineIndex - 1; k >= 1; --k) P[k] = P[k + 1] - s;
  for (int k = kBottomLineIndex + 1; k <= 23; ++k) P[k] = P[k - 1] + s;
  // Only the positions 1 to 23 exist: a blob reaching beyond the ninth ledger position is walked inside them.
  l = std::max(l, 1);
  m = std::min(m, 23);
  int found = 0;
  for (int v = l; v < m; ++v) {
    for (int half = 0; half < 2; ++half) {
      const int top = half ? (P[v] + P[v + 1]) / 2 : P[v];
      short w[4];
      SetBox(w, r[0], top, r[2], top + s);
      if (w[3] > RecogPageHeight()) return found;
      // A blob of one head's height is read only in the window centred on it: at small sizes the head test also
      // accepts the window half a space off, which holds half of the head.
      if (r[3] - r[1] <= s + s / 2 && std::abs((w[1] + w[3]) - (r[1] + r[3])) > s / 2) continue;
      // For the same reason a taller blob (stacked heads) is read only in windows that begin no more than a quarter
      // space above its top: its top head's window holds the blob's top row.
      if (r[1] - w[1] > s / 4) continue;
      const int step = kStemlessStep - 2 * v - half;
      if (RecognizeWholeNote(score, step, w, a, probe, refs, work)) {
        ++found;
        if (std::abs(r[1] - w[1]) <= Unit()) r[1] = w[3];
        if (std::abs(r[3] - w[3]) <= Unit()) r[3] = w[1];
      }
    }
  }
  return found;
}

int RecognizeWholeNote(ScoreRoot* score, int stepWord, short w[4], int a, const int /*probe*/[6], StaveGeomRefs* refs,
                       RecogWorkArea* work) {
  if (!refs || !refs->pCurrent) return 0;
  if (w[0] < 0 || w[1] < 0 || w[2] > RecogPageWidth() || w[3] > RecogPageHeight() || Empty(w)) return 0;
  const int u = Unit();
  int index = 0;
  const int onLine = NearestLinePosition((w[0] + w[2]) / 2, (w[1] + w[3]) / 2, &index);
  short test[4] = {w[0], w[1], w[2], w[3]};
  if (((WholeHeadTest(test, a, work->pProfileBuffer, onLine) >> 8) & 0xff) == 0) return 0;
  const short mid[4] = {w[0], S((w[1] + w[3]) / 2), w[2], S((w[1] + w[3]) / 2 + 1)};
  if (!IsRectFreeOfList(mid, work->pRecognizedBoxList)) return 0;
  short inner[4] = {w[0], S(w[1] + u), w[2], S(w[3] - u)}, positions[kLinePositions];
  if (!CheckLedgerLines(refs, inner, work->pProfileBuffer, positions)) return 0;
  // The stem list's current entry: the first stem right of the head's left.
  short* stems = work->pStemList;
  int cur = RL_ENTRIES;
  while (cur + kRectEntryShorts <= stems[RL_USED] && stems[cur] <= w[0]) cur += kRectEntryShorts;
  stems[RL_CURRENT] = S(cur);
  short head = S(stepWord);
  FindNoteDots(w, positions, stepWord & 0xff, &head, work);
  short chord[4] = {w[0], w[1], w[2], w[3]};
  const int acc = AccidentalScan(chord, &head, work, refs->pCurrent);
  if (!g_insertWhole(score, w, head & 0xffff, acc ? chord : nullptr, refs, work)) return 0;
  AddRectSorted(w, work->pRecognizedBoxList);
  return 1;
}

namespace {

int InsertWholeNoteIntoScore(ScoreRoot* score, const short w[4], int head, const short* accidental, StaveGeomRefs* refs,
                             RecogWorkArea* work) {
  if (!score) return 0;
  const CShortRect* staveRect = GetStaveRect(score, 0);
  if (!staveRect) return 0;
  // An insertion may move the stave's block: keep its rectangle, not a pointer into the block.
  const CShortRect staveCopy = *staveRect;
  const CShortRect* stave = &staveCopy;
  const int u = Unit();
  int L[6];
  StaveLinesAt(w[0], L);
  const int level = stave->top - L[1];
  const POINT pt{(w[0] + w[2]) / 2, (w[1] + w[3]) / 2 + level};
  if (StaveAddChordNote(score, pt, 2) == 0xffff) {
    BYTE* part = RowScorePart(score, 0);
    const BYTE saved = part ? part[3] : 0;
    if (part) part[3] |= kRecognitionFlag;
    const DWORD column = StaveAddNote(score, pt, 2, (head >> 8) & 3, 0, TRUE, 0, -1);
    part = RowScorePart(score, 0);
    if (part) part[3] = static_cast<BYTE>((part[3] & ~kRecognitionFlag) | (saved & kRecognitionFlag));
    if (column == 0xffff || static_cast<int>(column) <= 0) return 0;
    const int grow = u + (stave->bottom - stave->top + 4) / 8;
    short box[4];
    SetClippedRect(box, pt.x - grow, pt.y + u - grow, pt.x + grow, pt.y + u + grow);
    // The new stem group takes the head's box, and so does the column when it is new. A column the stems made
    // before (a whole note below a stemmed chord) keeps its box, grown over the head.
    auto setBox = [&](BYTE* r, bool join) {
      if (!r) return;
      int l = box[0] - stave->left, t = box[1] - stave->top, rt = box[2] - stave->left, b = box[3] - stave->top;
      if (join) {
        l = std::min<int>(l, RdS(r, rec::kBox)), t = std::min<int>(t, RdS(r, rec::kBox + 2));
        rt = std::max<int>(rt, RdS(r, rec::kBox + 4)), b = std::max<int>(b, RdS(r, rec::kBox + 6));
      }
      WrW(r, rec::kBox, l);
      WrW(r, rec::kBox + 2, t);
      WrW(r, rec::kBox + 4, rt);
      WrW(r, rec::kBox + 6, b);
    };
    BYTE* records = GetStaveRecords(score, 0);
    if (records) {
      setBox(records + column, records[column + kColumnStemCount] > 1);
      // Row 0 holds the stem group just made; the column's first group is another voice's when the column held
      // stems before.
      const DWORD group = GetStemOffset(score, 0);
      if (group != 0xffff) setBox(records + group, false);
    }
  }
  // Row 0's note: the one just added (the current record after a chord note), else the new group's note.
  BYTE* note = GetCurrentRecord(score, 0);
  if (!note || !IsTag(note, "not~"))
    note = StaveSelectNote(score, 0, 0) != 0xffff ? GetCurrentRecord(score, 0) : nullptr;
  CopyCursorRow(score, 0, 3);
  if (note) {
    note[kNoteStep] = static_cast<BYTE>(head & 0xff);
    note[kNoteSide] |= 0x40;
    note[kNoteHeadFlags] = static_cast<BYTE>(((head >> 8) & 0xff) & ~3);
    if (note[kNoteHeadFlags] && accidental) note[kNoteHeadOffset] = static_cast<BYTE>(w[0] - accidental[0]);
  }
  CopyCursorRow(score, 0, 3);
  StaveArrangeNoteheads(score, 3);
  short heads[kHeadListShorts] = {2, static_cast<short>(head)}, none[kHeadListShorts] = {1};
  RestoreSetAsideStems(work->pStemList, refs->pCurrent ? (*refs->pCurrent)[SG_INTERLINE] : 0, w[0], heads, none, 1);
  return 1;
}

}  // namespace

int RecognizeGapSymbolAt(ScoreRoot* score, int a, short g[4], int symbol, StaveGeomRefs* refs, RecogWorkArea* work) {
  const int h = StaveHeight(refs->pCurrent), u = Unit();
  short* list = work->pRecognizedBoxList;
  const int n = EntryCount(list);
  // Narrowed by the neighbouring symbols and the exclusions above.
  for (int dir = 1; dir >= -1; dir -= 2) {
    for (int i = symbol + dir; i >= 0 && i < n; i += dir) {
      const short* e = EntryAt(list, i);
      if (e[1] < 0 || e[3] < 0) continue;
      if (dir > 0 && e[0] > g[2] + h) break;
      if (dir < 0 && e[2] < g[0] - h) break;
      if (!Meets(e, g)) continue;
      const int d = dir > 0 ? u : 0;
      if (e[1] > g[1])
        g[3] = S(std::min<int>(g[3], e[1] - d));
      else
        g[1] = S(std::max<int>(g[1], e[3] + d));
    }
  }
  const short* marks = work->pMarkBoxList;
  for (int i = 0; i < EntryCount(marks); ++i) {
    const short* e = EntryAt(marks, i);
    if (e[0] > g[2] + h) break;
    if (OverlapX(e, g) && e[3] > g[1] - (h + 2) / 4) g[1] = S(std::max<int>(g[1], e[3]));
  }
  if (g[3] - g[1] <= h / 2 || IsStaffLinesOnly(g, work->pProfileBuffer)) return 0;
  // The space itself, before it is widened: a blob found only in the widened margins leaves it to be searched on
  // its own.
  short space[4] = {g[0], g[1], g[2], g[3]};
  g[0] = S(g[0] - (h + 4) / 8);
  g[2] = S(g[2] + (h + 4) / 8);
  ClipRectToPageBounds(g);
  for (int guard = 0; guard < 64 && !Empty(g); ++guard) {
    short before[4] = {g[0], g[1], g[2], g[3]}, b[4];
    if (FindGapBlob(1, g, b, work->pProfileBuffer, refs->pCurrent)) {
      const short mid[4] = {b[0], S((b[1] + b[3]) / 2), b[2], S((b[1] + b[3]) / 2 + 1)};
      if (IsFree(mid, work)) {
        int probe[6];
        StaveLinesAt((b[0] + b[2]) / 2, probe);
        short t[4] = {b[0], b[1], b[2], b[3]};
        bool done = ClassifyRest(score, t, a, refs, work) != 0;
        if (!done) {
          std::copy(b, b + 4, t);
          done = RecognizeStemlessColumn(score, t, a, probe, refs, work) > 0;
        }
        if (!done && !Meets(b, space)) {
          short g2[4] = {space[0], std::max(space[1], before[1]), space[2], space[3]}, b2[4];
          if (FindGapBlob(0, g2, b2, work->pProfileBuffer, refs->pCurrent)) {
            short t2[4] = {b2[0], b2[1], b2[2], b2[3]};
            bool ok = ClassifyRest(score, t2, a, refs, work) != 0;
            if (!ok) {
              std::copy(b2, b2 + 4, t2);
              ok = RecognizeStemlessColumn(score, t2, a, probe, refs, work) > 0;
            }
            if (ok) {
              std::copy(g2, g2 + 4, g);
              std::copy(g2, g2 + 4, space);
            }
          }
        }
      }
    }
    if (std::equal(g, g + 4, before)) break;
  }
  return 1;
}

int RecognizeGapSymbols(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work) {
  if (!refs || !refs->pCurrent) return 1;
  const int h = StaveHeight(refs->pCurrent);
  short range[4];
  SetBox(range, window->staff[0], std::max<int>(window->staff[1] - h, window->above[1]), window->staff[2],
         std::min<int>(window->staff[3] + h, window->below[3]));
  std::copy(range, range + 4, window->leading);
  short region[4];
  SetBox(region, window->staff[0], (window->above[1] + window->above[3]) / 2, window->staff[2],
         (window->below[1] + window->below[3]) / 2);
  // The symbols as they stand now; each is found again by its rectangle while new symbols enter the list.
  short* list = work->pRecognizedBoxList;
  std::vector<short> snapshot(list + RL_ENTRIES, list + list[RL_USED]);
  for (std::size_t k = 0; k + kRectEntryShorts <= snapshot.size(); k += kRectEntryShorts) {
    const short* sym = snapshot.data() + k;
    if (sym[1] < 0 || sym[3] < 0 || !Meets(sym, region)) continue;
    for (int above = 1; above >= 0; --above) {
      int index = -1;
      for (int i = 0; i < EntryCount(list); ++i)
        if (EqualRects(EntryAt(list, i), sym)) {
          index = i;
          break;
        }
      if (index < 0) break;
      list[2] = S(index);
      short g[4];
      if (above)
        SetBox(g, sym[0], range[1], sym[2], sym[1] - (h + 8) / 16);
      else
        SetBox(g, sym[0], sym[3] + (h + 8) / 16, sym[2], range[3]);
      if (!Empty(g)) RecognizeGapSymbolAt(score, a, g, index, refs, work);
    }
  }
  return 1;
}

namespace {

// A symbol that the area's top or bottom edge cuts (a head on a ledger line above the stave, where the bands of two
// close staves put the edge through its middle): the cell takes in the rows beyond the edge up to the first empty
// one, no further than `limit` (the edge of the blob sweep's own search area). Nothing is taken when no empty row
// comes first, or when the rows taken meet an obstacle or a recognized symbol.
void ExtendCellAtEdge(short cell[4], bool up, int limit, const RecogWorkArea* work) {
  const int u = Unit();
  short beyond[4];
  if (up)
    SetBox(beyond, cell[0], limit, cell[2], cell[1]);
  else
    SetBox(beyond, cell[0], cell[3], cell[2], limit);
  if (Empty(beyond)) return;
  const Prof rows(beyond, true);
  const int n = rows.size();
  int k = 0;
  while (k < n && rows[up ? n - 1 - k : k] > 0) ++k;
  if (k == 0 || k == n) return;
  if (up)
    beyond[1] = S(beyond[3] - k);
  else
    beyond[3] = S(beyond[1] + k);
  for (const short* obstacles :
       {static_cast<const short*>(work->pMarkBoxList), static_cast<const short*>(work->pBeamBoxList)}) {
    for (int i = 0; i < EntryCount(obstacles); ++i) {
      const short* e = EntryAt(obstacles, i);
      const short narrowed[4] = {S(e[0] + u), e[1], S(e[2] - u), e[3]};
      if (Meets(narrowed, beyond)) return;
    }
  }
  if (!IsRectClearOfList(beyond, work->pRecognizedBoxList)) return;
  if (up)
    cell[1] = beyond[1];
  else
    cell[3] = beyond[3];
}

}  // namespace

int CollectGapBlobs(int /*a*/, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work) {
  const int u = Unit();
  short area[4];
  SetBox(area, window->staff[0], (window->above[1] + window->above[3]) / 2, window->staff[2],
         (window->below[1] + window->below[3]) / 2);
  if (!ClipRectToPageBounds(area) || !refs) return 1;
  const int aboveLimit = std::max(0, window->above[1] + (window->above[3] - window->above[1]) / 4);
  const int belowLimit =
      std::min<int>(RecogPageHeight(), window->below[1] + 3 * (window->below[3] - window->below[1]) / 4);
  const short* list = work->pRecognizedBoxList;
  int strips = 0;
  for (int x = area[0]; x < area[2] && strips < kMaxStrips; ++strips) {
    short strip[4] = {S(x), area[1], area[2], area[3]};
    for (int i = 0; i < EntryCount(list); ++i) {
      const short* e = EntryAt(list, i);
      if (e[1] < 0 || e[3] < 0 || !Meets(e, area) || !OverlapX(e, strip)) continue;
      if (e[0] > strip[0])
        strip[2] = std::min(strip[2], e[0]);
      else
        strip[0] = std::max(strip[0], e[2]);
    }
    if (strip[0] >= strip[2]) {
      x = std::max<int>(strip[0], x) + 2 * u;
      continue;
    }
    int cells = 0;
    for (int y = strip[1]; y < strip[3] && cells < kMaxCells; ++cells) {
      short cell[4] = {strip[0], S(y), strip[2], strip[3]};
      for (const short* obstacles :
           {static_cast<const short*>(work->pMarkBoxList), static_cast<const short*>(work->pBeamBoxList)}) {
        for (int i = 0; i < EntryCount(obstacles); ++i) {
          const short* e = EntryAt(obstacles, i);
          const short narrowed[4] = {S(e[0] + u), e[1], S(e[2] - u), e[3]};
          if (!Meets(narrowed, cell)) continue;
          if (narrowed[1] > cell[1])
            cell[3] = std::min(cell[3], narrowed[1]);
          else
            cell[1] = std::max(cell[1], narrowed[3]);
        }
      }
      if (cell[3] - cell[1] > u + (u + 1) / 2 && !IsStaffLinesOnly(cell, work->pProfileBuffer)) {
        short blob[4] = {cell[0], cell[1], cell[2], cell[3]};
        if (blob[1] == area[1]) ExtendCellAtEdge(blob, true, aboveLimit, work);
        if (blob[3] == area[3]) ExtendCellAtEdge(blob, false, belowLimit, work);
        AddRectSorted(blob, work->pHeadBoxList);
      }
      y = cell[3] > cell[1] ? cell[3] : std::max<int>(y, cell[1]) + 2 * u;
    }
    x = strip[2];
  }
  return strips < 100 ? 1 : 0;
}

void TrimBlobAtBands(short* blobs, int index, const short* bands, int h) {
  short* b = EntryAt(blobs, index);
  const int q = (h + 2) / 4;
  for (int i = 0; i < EntryCount(bands); ++i) {
    const short* band = EntryAt(bands, i);
    if (!Meets(band, b)) continue;
    if (band[1] > b[1] + q) {
      const int formerBottom = b[3];
      b[3] = S(band[1] - h / 8);
      if (formerBottom > band[3] + q && blobs[RL_USED] + kRectEntryShorts <= kRectListFill) {
        // The part below the band becomes a blob of its own, right after this one.
        short* at = blobs + RL_ENTRIES + kRectEntryShorts * (index + 1);
        std::copy_backward(at, blobs + blobs[RL_USED], blobs + blobs[RL_USED] + kRectEntryShorts);
        SetBox(at, b[0], band[1], b[2], formerBottom);
        blobs[RL_USED] = S(blobs[RL_USED] + kRectEntryShorts);
        b = EntryAt(blobs, index);
      }
    } else if (b[3] > band[3] + q) {
      b[1] = S(band[3] + h / 8);
    }
  }
}

namespace {

// The sub-rectangle's columns narrowed to the symbol in it, profile by profile from its left.
void NarrowSubRect(short S_[4], int right, int h, int v) {
  const int u = Unit();
  int K = S_[0];
  for (int guard = 0; guard < 16 && right - K > v; ++guard) {
    short rc[4] = {S(K), S_[1], S(right), S_[3]};
    const Prof p(rc, false);
    if (p.mean - p.mn < u || p.mx - p.mean <= u) return;
    const int mid = p.size() / 2;
    // A side stops at a low column only after it has been in the ink: the hollow middle of a whole note does not
    // end the walk.
    int lo = mid, hi = mid, maxAt = -1, walkPeak = mid;
    bool inLo = false, inHi = false, endedLow = false;
    for (;;) {
      if (p[hi] == p.mx) {
        maxAt = hi;
        break;
      }
      if (p[lo] == p.mx) {
        maxAt = lo;
        break;
      }
      if (p[hi] > p[walkPeak]) walkPeak = hi;
      if (p[lo] > p[walkPeak]) walkPeak = lo;
      const bool lowHi = p[hi] <= p.mn + u, lowLo = p[lo] <= p.mn + u;
      inHi = inHi || !lowHi, inLo = inLo || !lowLo;
      endedLow = (lowHi && inHi) || (lowLo && inLo);
      if (endedLow || lo <= 0 || hi + 1 >= p.size()) break;
      --lo, ++hi;
    }
    int a = 0, b = 0;
    const int half = (p.mn + p.mean) / 2;
    const auto spanAround = [&](int at) {
      a = std::max(0, at - (u - 1)), b = std::min(p.size(), at + u);
      while (a > 0 && p[a - 1] > half) --a;
      while (b < p.size() && p[b] > half) ++b;
    };
    if (maxAt >= 0) {
      spanAround(maxAt);
    } else {
      const int Z = std::min(std::max(u, p.mean - p.mn), (h + 6) / 12);
      int c = 2;
      while (c < p.size() && !(p[c] > p[c - 1] + Z || p[c] > p[c - 2] + Z)) ++c;
      if (c < p.size()) {
        a = c - 1;
        b = c + 1;
        while (b < p.size() && !((p[b] < p[b - 1] - Z || p[b] < p[b - 2] - Z) && p[b] < p.mean)) ++b;
      } else if (endedLow) {
        // The walk crossed a symbol whose flanks rise too gently for a rising column (an engraved whole note's
        // ring) and stopped at the low columns around it, short of the maximum, which belongs to a neighbour the
        // group's widening took in (an accidental's stroke): the symbol is spanned around the walk's own peak.
        spanAround(walkPeak);
      } else {
        S_[2] = S_[0];
        return;
      }
    }
    S_[0] = S(K + a), S_[2] = S(K + b);
    const int w = S_[2] - S_[0];
    if (w <= 0 || w >= (h + 4) / 8 || S_[3] - S_[1] <= (h + 1) / 2) return;
    K = S_[2] + (u + 1) / 2;
  }
}

// A hollow head whose hole falls below the walk's level is read as two groups, one per side of the ring, and
// neither half is a head. The halves of two neighbouring groups that nothing took are tried once more as one: when
// they share rows and together are no wider than the head test takes.
bool RejoinHollowHalves(const short left[4], const short right[4], int a, int h) {
  if (Empty(left) || Empty(right) || right[0] <= left[0] || right[2] <= left[2]) return false;
  const int top = std::max(left[1], right[1]), bottom = std::min(left[3], right[3]);
  const int lower = std::min(left[3] - left[1], right[3] - right[1]);
  if (2 * (bottom - top) < lower) return false;
  const int width = right[2] - left[0];
  return width <= 2 * a + ((a + 1) >> 1) && width <= (h + 1) / 2 + (h + 4) / 8;
}

}  // namespace

int RecognizeBlobSymbols(ScoreRoot* score, int a, MeasureWindow* window, StaveGeomRefs* refs, RecogWorkArea* work) {
  if (!refs || !refs->pCurrent) return 1;
  const int h = StaveHeight(refs->pCurrent), v = (h + 8) / 16;
  SetBox(window->leading, window->above[0], window->above[1], window->above[2], window->below[3]);
  short area[4];
  SetBox(area, window->staff[0], window->above[1] + (window->above[3] - window->above[1]) / 4, window->staff[2],
         window->below[1] + 3 * (window->below[3] - window->below[1]) / 4);
  short* blobs = work->pHeadBoxList;
  for (int bi = 0; bi < EntryCount(blobs); ++bi) {
    if (!Meets(EntryAt(blobs, bi), window->leading)) continue;
    SortRectList(work->pStemList);
    TrimBlobAtBands(blobs, bi, work->pBeamBoxList, h);
    short X[4];
    std::copy(EntryAt(blobs, bi), EntryAt(blobs, bi) + 4, X);
    X[0] = std::max(X[0], area[0]), X[1] = std::max(X[1], area[1]);
    X[2] = std::min(X[2], area[2]), X[3] = std::min(X[3], area[3]);
    if (Empty(X)) continue;
    const Prof p(X, false);
    const int level0 = p.mean + v;
    // The last sub-rectangle of the group just read (to the right) and of this group that nothing took.
    short unreadRight[4] = {0, 0, 0, 0}, unreadNow[4] = {0, 0, 0, 0};
    // The stemless symbols of a box, with the stave's lines at its middle; true when one was read.
    auto readColumn = [&](short box[4]) {
      int probe[6];
      StaveLinesAt((box[0] + box[2]) / 2, probe);
      return RecognizeStemlessColumn(score, box, a, probe, refs, work) > 0;
    };
    auto readJoined = [&](const short left[4]) {
      if (!RejoinHollowHalves(left, unreadRight, a, h)) return false;
      short joined[4] = {left[0], std::min(left[1], unreadRight[1]), unreadRight[2], std::max(left[3], unreadRight[3])};
      const bool read = readColumn(joined);
      if (read) SetBox(unreadRight, 0, 0, 0, 0);
      return read;
    };
    // A hollow head whose hole stays above the level is one group, and its narrowing ends at one flank: the walk
    // from the middle of the hole meets the column maximum on that flank first, or on both at once and takes the
    // right one. When that flank was not read, the sub-rectangle's other side is narrowed too, and the two flanks
    // are tried as one head.
    auto readOtherFlank = [&](const short sub[4], const short flank[4]) {
      short other[4];
      const bool otherLeft = flank[0] - sub[0] >= sub[2] - flank[2];
      if (otherLeft)
        SetBox(other, sub[0], sub[1], flank[0], sub[3]);
      else
        SetBox(other, flank[2], sub[1], sub[2], sub[3]);
      if (Empty(other)) return false;
      NarrowSubRect(other, other[2], h, v);
      const short* left = otherLeft ? other : flank;
      const short* right = otherLeft ? flank : other;
      if (!RejoinHollowHalves(left, right, a, h)) return false;
      short joined[4] = {left[0], std::min(left[1], right[1]), right[2], std::max(left[3], right[3])};
      const short mid[4] = {joined[0], S((joined[1] + joined[3]) / 2), joined[2], S((joined[1] + joined[3]) / 2 + 1)};
      return IsFree(mid, work) && readColumn(joined);
    };
    // The rise to a group is looked for over a run of columns that keeps its width on the page: at high
    // resolutions a symbol's flank spreads over more columns, and two neighbours would never differ by v.
    const int d = std::max(1, Unit() / 4);
    auto rightOf = [&](int k, int n) { return p[std::min(k + n * d, p.size() - 1)]; };
    int c = p.size() - 3;
    while (c > 0) {
      // The group's right end: a column that rises over its right neighbours, or reaches the level.
      int A = 32767, level = level0;
      for (; c > 0; --c) {
        const int r1 = rightOf(c, 1), r2 = rightOf(c, 2);
        if (p[c] >= level) break;
        if (p[c] >= r1 + v || p[c] >= r2 + v) {
          const int nb = p[c] >= r1 + v ? r1 : r2;
          A = p[c] - nb;
          level = (p[c] + nb) / 2;
          break;
        }
      }
      if (c <= 0) break;
      const int groupRight = c + 1;
      int left = c;
      while (left > 0 && p[left - 1] >= level) --left;
      int boundary = left - 1;
      if (groupRight - boundary > 2 * h) {
        boundary = 0;
        for (int k = groupRight - 3; k > 0; --k)
          if (p[k] - rightOf(k, 1) >= A - (A + 4) / 8 || p[k] - rightOf(k, 2) >= A - (A + 4) / 8) {
            boundary = k;
            break;
          }
      }
      boundary = std::max(boundary, 0);
      short G[4] = {S(X[0] + boundary), X[1], S(X[0] + groupRight), X[3]};
      if (G[2] - G[0] >= (h + 4) / 8) {
        G[0] = S(std::max<int>(window->leading[0], G[0] - h / 16));
        G[2] = S(std::min<int>(window->leading[2], G[2] + h / 16));
        const Prof rows(G, true);
        for (int i = 0; i < rows.size();) {
          if (rows[i] == 0) {
            ++i;
            continue;
          }
          int j = i;
          while (j < rows.size() && rows[j] > 0) ++j;
          if (j - i > (h + 4) / 8) {
            short Sr[4] = {G[0], S(G[1] + i), G[2], S(G[1] + j)};
            const short sub[4] = {Sr[0], Sr[1], Sr[2], Sr[3]};
            NarrowSubRect(Sr, G[2], h, v);
            if (!Empty(Sr)) {
              // A dotted quarter rest is low and narrow enough to take in its first dot, and no rest test passes
              // with the dot in the box: when nothing else was read there, the rest classifier (which counts the
              // dots itself) is given the symbol without the columns taken in.
              const short own[4] = {Sr[0], Sr[1], Sr[2], Sr[3]};
              const int lowLimit = (((h + 2) / 2) & ~1) + 2 * ((h + 4) / 8);
              if (Sr[3] - Sr[1] < lowLimit && Sr[2] - Sr[0] < (h + 4) / 8 + (h + 2) / 4) {
                short look[4] = {Sr[2], Sr[1], S(Sr[2] + (h + 2) / 4 + v), Sr[3]};
                const Prof q(look, false);
                const int lv = std::max(q[0] + 2, (h + 4) / 8 + v);
                int k = 0;
                while (k < q.size() && q[k] < lv) ++k;
                int e = k;
                while (e < q.size() && q[e] >= lv) ++e;
                // The columns taken in are a dot's, never those of a symbol already read (a clef change just right
                // of a rest).
                const short taken[4] = {Sr[2], Sr[1], S(Sr[2] + e), Sr[3]};
                if (k > (h + 16) / 32 && k < (h + 2) / 4 && e - k > v && e - k < (h + 2) / 4 &&
                    IsRectClearOfList(taken, work->pRecognizedBoxList))
                  Sr[2] = S(Sr[2] + e);
              }
              const short mid[4] = {Sr[0], S((Sr[1] + Sr[3]) / 2), Sr[2], S((Sr[1] + Sr[3]) / 2 + 1)};
              if (IsFree(mid, work)) {
                short t[4] = {Sr[0], Sr[1], Sr[2], Sr[3]};
                const bool read = readColumn(t);
                // One side of stacked hollow heads passes for a quarter rest. So before the rest test the side is
                // tried as a column of heads with its other side: the unread half of the group to the right, the
                // rest of this sub-rectangle (the holes stayed above the level and the group was narrowed to one
                // side), or the columns left of it (the holes fell below the level and the rings came as two
                // groups, this one the right).
                bool joinedSide = false;
                if (!read) {
                  const int wide = 2 * a + ((a + 1) >> 1);
                  const short reach[4] = {S(std::max<int>(window->leading[0], Sr[2] - wide)), Sr[1], Sr[2], Sr[3]};
                  joinedSide =
                      readJoined(Sr) || readOtherFlank(sub, own) || (reach[0] < Sr[0] && readOtherFlank(reach, Sr));
                }
                std::copy(Sr, Sr + 4, t);
                bool rest = !joinedSide && ClassifyRest(score, t, a, refs, work) != 0;
                if (!joinedSide && !rest && own[2] != Sr[2] && IsRectClearOfList(own, work->pRecognizedBoxList)) {
                  std::copy(own, own + 4, t);
                  rest = ClassifyRest(score, t, a, refs, work) != 0;
                }
                if (!read && !joinedSide && !rest) std::copy(Sr, Sr + 4, unreadNow);
              }
            }
          }
          i = j;
        }
      } else if (!Empty(unreadRight)) {
        // Too narrow to be read alone: the ring's other side, read with the half beside it.
        const short side[4] = {S(std::max<int>(window->leading[0], G[0] - h / 16)), unreadRight[1], G[2],
                               unreadRight[3]};
        const short mid[4] = {side[0], S((side[1] + side[3]) / 2), side[2], S((side[1] + side[3]) / 2 + 1)};
        if (IsFree(mid, work)) readJoined(side);
      }
      std::copy(unreadNow, unreadNow + 4, unreadRight);
      SetBox(unreadNow, 0, 0, 0, 0);
      c = boundary;
    }
  }
  return 1;
}
