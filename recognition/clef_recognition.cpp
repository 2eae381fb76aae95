#include "recognition/clef_recognition.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pageinput/rle.h"
#include "recognition/rect_list.h"
#include "recognition/shape_tests.h"
#include "recognition/time_digits.h"
#include "score/score.h"
#include "score/score_services.h"
#include "score/signatures.h"

namespace {

// Row-profile entries of staff-line rows, which no measurement uses.
constexpr short kLineRow = -1;
constexpr int kTrebleRemembered = 2;
constexpr int kCRemembered = 3;
constexpr int kMaxListedBoxes = 40;

ClefInsertFn g_insertClef = InsertRecognizedClef;

int Unit() { return g_nDpiUnit; }

void SetBox(short b[4], int l, int t, int r, int bt) {
  b[0] = static_cast<short>(l), b[1] = static_cast<short>(t), b[2] = static_cast<short>(r),
  b[3] = static_cast<short>(bt);
}

bool OverlapX(const short a[4], const short b[4]) { return a[0] < b[2] && b[0] < a[2]; }

// The column profile of rc clipped to the page, into p (zeros when nothing is left); the smallest count out.
int ColumnCounts(const short rc[4], short* p, int* pMin = nullptr) {
  short c[4] = {rc[0], rc[1], rc[2], rc[3]};
  const int w = std::max(0, rc[2] - rc[0]);
  std::fill(p, p + w, short{0});
  short mn = 0, mx = 0, mean = 0;
  if (ClipRectToPageBounds(c) && c[0] == rc[0] && c[2] == rc[2]) {
    ColumnProfile(c, &mn, &mx, &mean, p);
  } else if (ClipRectToPageBounds(c)) {
    ColumnProfile(c, &mn, &mx, &mean, p + (c[0] - rc[0]));
    mn = 0;
  }
  if (pMin) *pMin = mn;
  return w;
}

// Row counts of rc (clipped to the page, zeros outside) over columns [x0, x1).
void RowCounts(int x0, int top, int x1, int bottom, short* p) {
  const int n = std::max(0, bottom - top);
  std::fill(p, p + n, short{0});
  short c[4];
  if (!SetClippedRect(c, x0, top, x1, bottom)) return;
  short mn, mx, mean;
  RowProfile(c, &mn, &mx, &mean, p + (c[1] - top));
}

// The staff-line rows of a row profile set to kLineRow, with the rows beside them: the row after a line row
// unless it is a line row itself, the row before when it still holds black and the row before that was not set as
// a row after a line.
void MarkLineRows(short* p, const short* total, int n, int limit, short* other = nullptr) {
  std::vector<char> line(n), after(n, 0);
  for (int i = 0; i < n; ++i) line[i] = total[i] >= limit;
  std::vector<char> mark(line.begin(), line.end());
  for (int i = 0; i < n; ++i) {
    if (!line[i]) continue;
    if (i + 1 < n && !line[i + 1]) mark[i + 1] = 1, after[i + 1] = 1;
    if (i > 0 && !line[i - 1] && total[i - 1] > 0 && !(i > 1 && after[i - 2])) mark[i - 1] = 1;
  }
  for (int i = 0; i < n; ++i)
    if (mark[i]) {
      p[i] = kLineRow;
      if (other) other[i] = kLineRow;
    }
}

// The shape's rows from the middle row outward. `empties` successive empty rows stop the walk (the shape ends at
// the last row holding black); outside [boxFirst, boxEnd) a run of line rows of at least `lineRun` stops it too,
// falling back to the last row that is not a line row.
void ShapeRows(const short* p, int n, int boxFirst, int boxEnd, int empties, int lineRun, int* pTop, int* pBottom) {
  const int mid = (boxFirst + boxEnd) / 2;
  for (int dir = -1; dir <= 1; dir += 2) {
    int last = mid, lastReal = mid, emptyRun = 0, lines = 0;
    for (int i = mid; i >= 0 && i < n; i += dir) {
      if (p[i] == kLineRow) {
        ++lines;
        if ((i < boxFirst || i >= boxEnd) && lines >= lineRun) {
          last = lastReal;
          break;
        }
        emptyRun = 0;
        last = i;
        continue;
      }
      lines = 0;
      if (p[i] == 0) {
        if (++emptyRun >= empties) break;
        continue;
      }
      emptyRun = 0;
      last = lastReal = i;
    }
    if (dir < 0)
      *pTop = last;
    else
      *pBottom = last;
  }
}

void SetFeature(FuzzyFeature& f, double w, double lf, double ls, double us, double uf) {
  f = {w, lf, uf, ls, us, 0, 0};
}
void Unmeasured(FuzzyFeature& f) { f.dValue = f.dLeftFoot - 1; }
void ResultRow(FuzzyFeature& f) { SetFeature(f, 1, 0, 0, 1, 1); }
double Ratio(double a, double b, const FuzzyFeature& f) { return b != 0 ? a / b : f.dLeftFoot - 1; }

// What a matcher reports: the best candidate at a stave start, or the candidates above kChangeAccept inside one.
struct MatchState {
  int staveStart;
  ScoreRoot* score;
  short* list;
  double best = -1.0;
  short bestBox[4] = {0, 0, 0, 0};
  int bestKind = 0;
  ClefCandidate held{{0, 0, 0, 0}, -1.0, 0};

  void Offer(const short box[4], double value, int kind) {
    if (staveStart) {
      if (value > best) best = value, std::copy(box, box + 4, bestBox), bestKind = kind;
    } else if (value > kChangeAccept) {
      KeepBestClefCandidate(score, list, box, value, kind + kClefChange, &held);
    }
  }
  void Flush() {
    if (!staveStart && held.score > 0) g_insertClef(score, list, held.box, held.kind);
    held.score = -1.0;
  }
  void Report(short* boxOut, double* scoreOut, int* kindOut) const {
    if (!staveStart) return;
    if (boxOut) std::copy(bestBox, bestBox + 4, boxOut);
    if (scoreOut) *scoreOut = best;
    if (kindOut) *kindOut = bestKind;
  }
};

// The threshold-run walk of the treble and C matchers: every run alone and joined with up to `remember` runs before
// it, as long as the span stays within H columns and no gap exceeds H / 2. `evaluate` gets the span's columns.
template <typename Eval>
void WalkJoinedRuns(const short* prof, int W, int t, int H, int remember, Eval evaluate) {
  ProfilePeak runs[kCRemembered];
  int count = 0, from = 1;
  ProfilePeak run;
  while (from < W && NextProfileRun(prof, W, t, from, &run) >= 0) {
    from = run.last + 1;
    evaluate(run.first, run.last);
    int spanStart = run.first;
    for (int k = count - 1; k >= 0; --k) {
      if (run.last - runs[k].first > H || spanStart - runs[k].last > H / 2) break;
      spanStart = runs[k].first;
      evaluate(spanStart, run.last);
    }
    if (count == remember) {
      std::copy(runs + 1, runs + remember, runs);
      --count;
    }
    runs[count++] = run;
  }
}

}  // namespace

void SetClefInserter(ClefInsertFn fn) { g_insertClef = fn ? fn : InsertRecognizedClef; }

namespace {

// The rightmost clef change the matchers hand over while FindClefChange runs.
struct FoundClef {
  int kind = 0;
  int left = -1;
};
FoundClef* g_found = nullptr;

int NoteFoundClef(ScoreRoot*, short*, const short box[4], int kind) {
  if (g_found && box[0] >= g_found->left) g_found->kind = kind, g_found->left = box[0];
  return 1;
}

}  // namespace

int FindClefChange(const short stretch[4], RecogWorkArea* work) {
  FoundClef found;
  const ClefInsertFn inserter = g_insertClef;
  g_found = &found;
  g_insertClef = NoteFoundClef;
  RecognizeClefChange(stretch, work, nullptr);
  g_insertClef = inserter;
  g_found = nullptr;
  return found.kind;
}

void ClefCandidateRows(const short lb[4], const short rb[4], const short win[4], int H, int s, int* pTop,
                       int* pBottom) {
  const int W = win[2] - win[0];
  if (W > 0 && std::abs(rb[1] - lb[1]) > H / 8) {
    *pTop = lb[1] + (rb[1] - lb[1]) * s / W;
    *pBottom = lb[3] + (rb[3] - lb[3]) * s / W;
  } else {
    *pTop = win[1], *pBottom = win[3];
  }
}

int FindProfilePeak(const short* p, int n, int t, int start, ProfilePeak* out) {
  if (start < 0 || start >= n || p[start] <= t) return 0;
  int first = start, top = start, value = p[start];
  for (int i = start - 1; i >= 0 && p[i] > t; --i) {
    first = i;
    if (p[i] > value) value = p[i], top = i;
  }
  const int low = 5 * t / 6;
  int dips = 0, last = start;
  for (int i = start + 1; i < n; ++i) {
    const int a = p[i];
    if (a <= low) break;
    if (a <= t) {
      ++dips;
      if (dips > (t >> 2)) break;
    } else {
      dips >>= 2;
    }
    last = i;
    if (a > value) value = a, top = i;
  }
  *out = {first, last, top, value};
  return 1;
}

int NextProfileRun(const short* p, int n, int t, int from, ProfilePeak* out) {
  for (int i = std::max(from, 0); i < n; ++i)
    if (p[i] > t) return FindProfilePeak(p, n, t, i, out) ? out->first : -1;
  return -1;
}

int DecideStaveClef(double treble, double bass, double cClef, int cKind) {
  if (treble > kTrebleAccept && treble >= bass && treble >= cClef) return kTrebleClef;
  if (bass > kBassAccept && bass >= cClef) return kBassClef;
  if (cClef > kCClefAccept) return cKind;
  return 0;
}

int CClefKind(int shapeTop, int shapeBottom, int yT, int yB) {
  const int dTop = shapeTop - yT, dBottom = yB - shapeBottom;
  if (std::abs(dTop - dBottom) < (yB - yT + 2) / 4) return kAltoClef;
  return dTop >= dBottom ? kMezzoClef : kTenorClef;
}

int TrebleRunThreshold(int H, int m) {
  int t = (5 * H + 8) / 16 + (H < 30 ? 1 : 0);
  if (m > 2) {
    t = std::max(t, m + (H + 4) / 7);
    t = std::min(t, (5 * m + 1) / 2 - 1);
    const int q = (H - m) / 6;
    t = std::min(t, m + q + q / 2);
  }
  return t;
}

void KeepBestClefCandidate(ScoreRoot* score, short* list, const short box[4], double value, int kind,
                           ClefCandidate* held) {
  if (held->score > 0 && !OverlapX(held->box, box)) {
    g_insertClef(score, list, held->box, held->kind);
  } else if (held->score > 0 && value < held->score) {
    return;
  }
  std::copy(box, box + 4, held->box);
  held->score = value;
  held->kind = kind;
}

int InsertRecognizedClef(ScoreRoot* score, short* list, const short box[4], int kind) {
  if (!score) return 0;
  const POINT pt{(box[0] + box[2]) / 2, (box[1] + box[3]) / 2};
  const DWORD off = InsertClefAt(score, pt, kind);
  if (static_cast<SHORT>(LOWORD(off)) < 0) return 0;
  const CShortRect* stave = GetStaveRect(score, 0);
  if (ScoreLayout().LayoutClef && stave)
    ScoreLayout().LayoutClef(score, static_cast<int>(LOWORD(off)), box[0] - stave->left, 0);
  if (list) AddRectSorted(box, list);
  return 1;
}

int ClefSearchEdges(const short stretch[4], short left[4], short right[4]) {
  const int l = std::max<int>(0, stretch[0]), r = std::min<int>(RecogPageWidth(), stretch[2]);
  int a[6], b[6];
  StaveLinesAt(l, a);
  StaveLinesAt(r, b);
  const int ph = RecogPageHeight();
  SetBox(left, l, std::clamp(a[1], 0, ph), r, std::clamp(a[5], 0, ph));
  SetBox(right, l, std::clamp(b[1], 0, ph), r, std::clamp(b[5], 0, ph));
  return (Unit() + (a[5] - a[1]) + (b[5] - b[1]) + 1) >> 1;
}

void StaveSpaceRows(const short box[4], short rows[8]) {
  int a[6], b[6];
  StaveLinesAt(box[0], a);
  StaveLinesAt(box[2] - 1, b);
  const int u = Unit(), top = box[1], h = box[3] - box[1];
  for (int i = 1; i <= 4; ++i) {
    const int from = (a[i] + b[i]) / 2 + u - top, to = (a[i + 1] + b[i + 1]) / 2 - u - top;
    rows[2 * (i - 1)] = static_cast<short>(std::clamp(from, 0, h));
    rows[2 * (i - 1) + 1] = static_cast<short>(std::clamp(to, 0, h));
  }
}

namespace {

// Outline of the body, row by row: leftmost and rightmost black columns inside [bl, br) and the runs there.
struct BodyRow {
  int left = -1, right = -1, runs = 0;
};
BodyRow BodyRowAt(int y, int bl, int br) {
  BodyRow r;
  const short* row = RleRow(static_cast<short>(y));
  if (!row) return r;
  for (int i = kRleRowHeader; i + 1 < row[0]; i += 2) {
    const int s = std::max<int>(row[i], bl), e = std::min<int>(row[i + 1], br);
    if (row[i] >= br) break;
    if (s >= e) continue;
    if (r.left < 0) r.left = s;
    r.right = e;
    ++r.runs;
  }
  return r;
}

// The black run of row y nearest x within d: its ends in *pS, *pE. 0 when there is none.
int NearestBlackRun(int y, int x, int d, int* pS, int* pE) {
  if (y < 0 || y >= RecogPageHeight()) return 0;
  const short* row = RleRow(static_cast<short>(y));
  if (!row) return 0;
  const int len = row[0];
  int best = -1, bs = 0, be = 0;
  for (int i = kRleRowHeader; i + 1 < len; i += 2) {
    const int s = row[i], e = row[i + 1];
    if (s >= e) continue;
    if (s > x + d) break;
    if (e <= x - d) continue;
    const int dist = x < s ? s - x : (x >= e ? x - e + 1 : 0);
    if (best < 0 || dist < best) best = dist, bs = s, be = e;
  }
  if (best < 0) return 0;
  *pS = bs, *pE = be;
  return 1;
}

// The black run holding (x, y); for a white pixel the black run ending where its white run begins. 0 when none.
int BlackRunAtOrBefore(int x, int y, int* pS, int* pE, int* pWasWhite) {
  short s = 0, e = 0;
  int black = PixelIsBlack(x, y, &s, &e);
  *pWasWhite = !black;
  if (!black) {
    if (s <= 0) return 0;
    black = PixelIsBlack(s - 1, y, &s, &e);
    if (!black) return 0;
  }
  *pS = s, *pE = e;
  return 1;
}

// Follows the stroke that begins at the shape's top row downward: rows where a narrow run continues it count as
// found, the others as lost; rows where the stroke is crossed by the loops of the body (three or more runs in the
// box) as crossed. Line rows are skipped. found is -1 when the traced stroke is straight and upright, or when it is
// lost in more than three rows for every five in which it is found.
void TrebleStrokeTrace(const short box[4], int topY, int bottomY, const short* marks, int markTop, int* pFound,
                       int* pCrossed) {
  const int W = box[2] - box[0], d = std::max(Unit(), W / 8);
  int found = 0, lost = 0, crossed = 0, x = -1, xmin = 32767, xmax = -1;
  for (int y = topY; y <= bottomY; ++y) {
    const int i = y - markTop;
    if (marks[i] == kLineRow) continue;
    const BodyRow r = BodyRowAt(y, box[0], box[2]);
    if (r.runs >= 3) ++crossed;
    int s, e;
    if (x < 0) {
      if (NearestBlackRun(y, (box[0] + box[2]) / 2, W / 2, &s, &e)) x = (s + e) / 2;
      continue;
    }
    if (NearestBlackRun(y, x, d, &s, &e) && e - s <= W / 3) {
      ++found;
      x = (s + e) / 2;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    } else {
      ++lost;
    }
  }
  // A stroke that keeps to one column is a stem or a barline, not the slanting stroke of a clef. The stroke of a
  // clef runs on through its loops from top to bottom; one that keeps breaking off is pieced together from several
  // symbols: a note beside a rest or an accidental, a head with its stem and flag.
  if (xmax - xmin < W / 4 || 5 * lost > 3 * found) found = -1;
  *pFound = found, *pCrossed = crossed;
}

// The upright strokes in box: the groups of neighbouring columns that hold a vertical black run of at least len of
// the box's rows, and the longest such run of any column, found in one pass over the columns.
struct UprightRuns {
  int strokes = 0;
  int longest = 0;
};

UprightRuns UprightStrokes(const short box[4], int len) {
  UprightRuns out;
  bool inStroke = false;
  for (int x = box[0]; x < box[2]; ++x) {
    int longest = 0;
    for (int y = box[1]; y < box[3];) {
      short t = static_cast<short>(y), b = static_cast<short>(y + 1);
      const int colour = RleVerticalRun(static_cast<short>(x), &t, &b);
      if (b <= y) break;
      if (colour == 0) longest = std::max(longest, std::min<int>(b, box[3]) - std::max<int>(t, box[1]));
      y = b;
    }
    const bool tall = longest >= len;
    if (tall && !inStroke) ++out.strokes;
    inStroke = tall;
    out.longest = std::max(out.longest, longest);
  }
  return out;
}

}  // namespace

double ClefShapeScore1(short box[4], short* rows, int staveStart) {
  const int H = box[3] - box[1], W = box[2] - box[0];
  if (H <= 0 || W <= 0) return 0;
  const int ext = H / 4, top0 = box[1] - ext, n = H + 2 * ext;
  if (3 * n > 3 * RecogPageWidth()) return 0;
  short *L = rows, *R = rows + n, *T = rows + 2 * n;
  const int mid = box[0] + W / 2;
  RowCounts(box[0], top0, mid, top0 + n, L);
  RowCounts(mid, top0, box[2], top0 + n, R);
  for (int i = 0; i < n; ++i) T[i] = static_cast<short>(L[i] + R[i]);
  MarkLineRows(L, T, n, (5 * W + 3) / 6, R);
  std::vector<short> C(n);
  for (int i = 0; i < n; ++i) C[i] = L[i] == kLineRow ? kLineRow : T[i];
  int st, sb;
  ShapeRows(C.data(), n, ext, ext + H, 2, (H + 3) / 6, &st, &sb);
  // Empty rows off the ends, at most half the height from each.
  for (int k = 0, lim = (sb - st) / 2; k < lim && C[st] == 0; ++k) ++st;
  for (int k = 0, lim = (sb - st) / 2; k < lim && C[sb] == 0; ++k) --sb;
  const int Hs = sb - st;
  if (Hs < H / 4 || W < H / 4 || W > 2 * H) return 0;
  // The shape's width from the column profiles of its two halves (ink above what the lines give).
  int xl = W, xr = -1;
  std::vector<short> cols(W);
  for (int half = 0; half < 2; ++half) {
    const short rc[4] = {box[0], static_cast<short>(top0 + (half ? (st + sb) / 2 : st)), box[2],
                         static_cast<short>(top0 + (half ? sb + 1 : (st + sb) / 2))};
    int mn = 0;
    ColumnCounts(rc, cols.data(), &mn);
    const int level = mn + std::max(1, Unit() / 2);
    for (int x = 0; x < W; ++x)
      if (cols[x] > level) xl = std::min(xl, x), xr = std::max(xr, x);
  }
  const int Ws = xr >= xl ? xr - xl + 1 : 0;
  FuzzyFeature f[10];
  SetFeature(f[0], 1, -0.5, -0.25, 0.05, 0.25);
  if (staveStart) SetFeature(f[0], 1, -0.4, -0.4, -0.2, 0.05);
  SetFeature(f[1], 1, 0.85, 1, 1.5, 1.75);
  SetFeature(f[2], 1, 1.7, 2.1, 3, 3.66);
  SetFeature(f[3], 1, -0.25, -0.125, 0.1, 0.24);
  SetFeature(f[4], 1, 0.01, 0.165, 0.27, 0.52);
  SetFeature(f[5], 1, 0.22, 0.5, 0.8, 0.95);
  SetFeature(f[6], 1.25, 0, 0.1, 0.33, 0.5);
  SetFeature(f[7], 1.5, 0.05, 0.25, 0.8, 1.1);
  SetFeature(f[8], 1.5, 0.1, 0.75, 8, 8);
  ResultRow(f[9]);
  f[0].dValue = static_cast<double>(st - ext) / H;
  f[1].dValue = static_cast<double>(Hs) / H;
  f[2].dValue = Ratio(Hs, Ws, f[2]);
  int meanL[4], meanR[4];
  for (int k = 0; k < 4; ++k) {
    long sl = 0, sr = 0;
    int cnt = 0;
    for (int i = ext + k * (H / 4); i < ext + (k + 1) * (H / 4); ++i) {
      if (i < st || i > sb || L[i] == kLineRow) continue;
      sl += L[i], sr += R[i], ++cnt;
    }
    meanL[k] = cnt ? static_cast<int>((sl + cnt / 2) / cnt) : 0;
    meanR[k] = cnt ? static_cast<int>((sr + cnt / 2) / cnt) : 0;
  }
  const int sumL = meanL[0] + meanL[1] + meanL[2] + meanL[3], sumR = meanR[0] + meanR[1] + meanR[2] + meanR[3];
  f[3].dValue = Ratio((sumL + 2) / 4 - (sumR + 2) / 4, Ws, f[3]);
  f[4].dValue = Ratio(meanL[0] + meanR[0], Ws, f[4]);
  f[5].dValue = Ratio(meanL[2] + meanR[2], Ws, f[5]);
  int found, crossed;
  TrebleStrokeTrace(box, top0 + st, top0 + sb, C.data(), top0, &found, &crossed);
  // A small clef has no two tall upright strokes side by side: those are the stems of a key's flats or naturals,
  // or a barline beside them. Nor has it an upright stroke of three quarters of the stave's height: its shaft
  // slants, and such a stroke is a barline, or a stem with the heads of a note or chord.
  if (!staveStart) {
    const short shape[4] = {box[0], static_cast<short>(top0 + st), box[2], static_cast<short>(top0 + sb + 1)};
    const UprightRuns upright = UprightStrokes(shape, H / 2);
    if (upright.strokes >= 2 || upright.longest >= 3 * H / 4) found = -1;
  }
  f[6].dValue = Ratio(crossed, Hs, f[6]);
  if (found >= 0) {
    f[7].dValue = Ratio(found, Hs, f[7]);
    f[8].dValue = Ratio(found, crossed, f[8]);
  } else {
    Unmeasured(f[7]);
    Unmeasured(f[8]);
  }
  box[1] = static_cast<short>(top0 + st);
  box[3] = static_cast<short>(top0 + sb);
  const double r = TrapezoidScore(f, 10);
  return r;
}

namespace {

// One arm of a C clef (rows [c, l)): the tip at the right and the walks up and down from it.
void MeasureCArm(const short box[4], int c, int l, const short* marks, int markTop, double Hs, FuzzyFeature& fl,
                 FuzzyFeature& fr) {
  const int left = box[0], right = box[2], W = right - left, n = (W + 8) / 16;
  const auto isLine = [&](int y) { return y - markTop >= 0 && marks[y - markTop] == kLineRow; };
  int tipRow = -1, Y = 0, Z = 0;
  const int V = (c + l) / 2;
  for (int s = 0; tipRow < 0 && V - s >= c && V + s < l; ++s) {
    bool skipLower = false;
    for (int side = 0; side < 2 && tipRow < 0; ++side) {
      const int y = side ? V + s : V - s;
      if (side && (s == 0 || skipLower)) break;
      if (isLine(y)) {
        skipLower = true;
        continue;
      }
      short ws = 0, we = 0;
      int rs = 0, re = 0;
      if (!PixelIsBlack(right + 2, y, &ws, &we)) {
        int white;
        if (!BlackRunAtOrBefore(ws - 1, y, &rs, &re, &white)) continue;
      } else if (we - ws >= n) {
        rs = ws, re = we;
      } else {
        if (side == 0) skipLower = true;
        short gs = 0, ge = 0, bs = 0, be = 0;
        if (ws <= 0 || PixelIsBlack(ws - 1, y, &gs, &ge) || gs <= 0) continue;
        if (!PixelIsBlack(gs - 1, y, &bs, &be)) continue;
        rs = bs, re = be;
      }
      if (rs > (left + right + 1) / 2 && re < right + W / 4 && re - rs >= n) tipRow = y, Y = rs, Z = re;
    }
  }
  if (tipRow < 0 || Hs < 2) return;
  int cL = 0, cR = 0, dL = 0, dR = 0, b = 0, w = 0, stops[2] = {tipRow, tipRow};
  for (int dir = -1; dir <= 1; dir += 2) {
    int y0 = Y, z0 = Z, y = tipRow + dir;
    for (; y >= c && y < l; y += dir) {
      if (isLine(y)) continue;
      int rs, re, white;
      if (!BlackRunAtOrBefore((Y + Z + 1) / 2, y, &rs, &re, &white)) break;
      if (white) {
        ++b, ++w;
        if (rs < right - W / 3) break;
      }
      // The white run just left of the arm's run counts against the arm when it is wide and reaches into the
      // bar's quarter of the box, or when it is narrow and follows ink at least 3 wide.
      short gs = 0, ge = 0;
      if (rs > 0 && !PixelIsBlack(rs - 1, y, &gs, &ge)) {
        if (ge - gs >= (W + 4) / 8) {
          if (gs < left + W / 4) ++b;
        } else {
          short qs = 0, qe = 0;
          if (gs > 0 && PixelIsBlack(gs - 1, y, &qs, &qe) && qe - qs >= 3) ++b;
        }
      }
      const int Y2 = std::max(rs, right - W / 3), Z2 = std::min(re, right + 2);
      cL += Y2<Y, cR += Y2> Y, dL += Z2<Z, dR += Z2> Z;
      Y = Y2, Z = Z2;
    }
    stops[dir < 0 ? 0 : 1] = y;
    Y = y0, Z = z0;
  }
  if (cL > cR && dL > dR) {
    const int add = (stops[1] - stops[0] + 3) / 6;
    cL += add, dL += add;
  }
  const int halfHs = static_cast<int>(Hs) / 2;
  fl.dValue = static_cast<double>(cL - cR - b + 1) / halfHs;
  fr.dValue = static_cast<double>(dL - dR - w + 1) / halfHs;
}

}  // namespace

double ClefShapeScore3(short box[4], short* rows) {
  const int H = box[3] - box[1], W = box[2] - box[0];
  if (H <= 0 || W <= 0) return 0;
  const int ext = H / 3, top0 = box[1] - ext, n = H + 2 * ext;
  if (2 * n > 3 * RecogPageWidth()) return 0;
  short *P = rows, *T = rows + n;
  RowCounts(box[0], top0, box[2], top0 + n, P);
  std::copy(P, P + n, T);
  MarkLineRows(P, T, n, (7 * W + 4) / 8 + 1);
  int st, sb;
  ShapeRows(P, n, ext, ext + H, 1, (H + 4) / 8 + 1, &st, &sb);
  const int Hs = sb - st, topY = top0 + st, botY = top0 + sb;
  FuzzyFeature f[11];
  SetFeature(f[0], 1, -0.625, -0.375, 0.375, 0.625);
  SetFeature(f[1], 1, 0.6, 0.75, 1.2, 1.4);
  SetFeature(f[2], 1, 1, 1.5, 2, 2.5);
  SetFeature(f[3], 1.5, 0.8, 0.93, 1, 1);
  SetFeature(f[4], 1.5, 0.2, 0.4, 0.8, 1);
  SetFeature(f[5], 1.25, 0, 0.2, 1, 1);
  SetFeature(f[6], 1.25, 0, 0.3, 1, 1);
  SetFeature(f[7], 1.25, 0, 0.2, 1, 1);
  SetFeature(f[8], 1.25, 0, 0.3, 1, 1);
  SetFeature(f[9], 1, 0.25, 0.45, 0.7, 0.9);
  ResultRow(f[10]);
  for (int k = 0; k < 10; ++k) Unmeasured(f[k]);
  f[0].dValue = static_cast<double>(st - ext) / H;
  f[1].dValue = static_cast<double>(Hs) / H;
  if (f[1].dValue < 0.575) return 0;
  f[2].dValue = Ratio(Hs, W, f[2]);
  if (f[2].dValue >= 2.75 && !(W > H / 2)) return 0;
  // The bar at the left: vertical runs through the middle row.
  const int ym = (topY + botY + 1) / 2, firstCols = (W + 3) / 6, barLevel = (3 * Hs + 2) / 4;
  int longest = 0, barStart = -1, barCols = 0;
  bool barOpen = false;
  for (int i = 0; i < W / 3; ++i) {
    const int x = box[0] + i;
    short yt = static_cast<short>(ym), yb = 0;
    int run = 0;
    if (RleVerticalRun(static_cast<short>(x), &yt, &yb) == 0)
      run = std::min<int>(yb, botY + 1) - std::max<int>(yt, topY);
    if (i < firstCols) longest = std::max(longest, run);
    if (run > barLevel) {
      if (barStart < 0 && i < firstCols) barStart = i, barOpen = true;
      if (barOpen) ++barCols;
    } else if (barOpen) {
      barOpen = false;
      break;
    }
    if (barStart < 0 && i >= firstCols) break;
  }
  f[3].dValue = Ratio(longest, Hs, f[3]);
  const int mh = std::min(H, Hs);
  if (mh >= 4 && barStart >= 0) f[4].dValue = (barCols - 1) / (mh / 4.0);
  if (mh >= 4 && barStart < 0) f[4].dValue = -1.0 / (mh / 4.0);
  const int m = topY + (botY - topY) / 2;
  MeasureCArm(box, topY, m, P, top0, Hs, f[5], f[6]);
  MeasureCArm(box, m, botY, P, top0, Hs, f[7], f[8]);
  {
    const int a = box[0] + W / 3, b = box[2] - W / 3;
    if (b > a) {
      std::vector<short> mrow(Hs + 1);
      RowCounts(a, topY, b, botY + 1, mrow.data());
      long sum = 0;
      for (short v : mrow) sum += v;
      f[9].dValue = static_cast<double>(sum) / (Hs + 1) / (b - a);
    }
  }
  box[1] = static_cast<short>(topY);
  box[3] = static_cast<short>(botY);
  const double r = TrapezoidScore(f, 11);
  return r;
}

namespace {

// The body of a bass clef: its first and last column (the dots lie beyond a gap at its right).
void BassBody(const short box[4], int topY, int botY, int* pLeft, int* pRight) {
  const int W = box[2] - box[0];
  std::vector<short> cols(W);
  const short rc[4] = {box[0], static_cast<short>(topY), box[2], static_cast<short>(botY + 1)};
  int mn = 0;
  ColumnCounts(rc, cols.data(), &mn);
  const int level = mn + std::max(1, Unit() / 2);
  int first = -1, peak = 0, last = W - 1;
  for (int x = 0; x < W; ++x) {
    if (cols[x] > level && first < 0) first = x;
    if (first >= 0 && cols[x] > cols[peak]) peak = x;
  }
  if (first < 0) first = 0;
  for (int x = std::max(peak, first); x < W; ++x)
    if (cols[x] <= level) {
      last = x - 1;
      break;
    }
  *pLeft = box[0] + first, *pRight = box[0] + last + 1;
}

}  // namespace

double ClefShapeScore2(short box[4], short* rows, int staveStart) {
  const int H = box[3] - box[1], W = box[2] - box[0];
  if (H <= 2 || W <= 0 || H > 3 * RecogPageWidth()) return 0;
  short* P = rows;
  RowCounts(box[0], box[1], box[2], box[3], P);
  const auto belongs = [&](int i) { return i >= 0 && i < H && P[i] >= 2 && P[i] < W - 2; };
  int top = 0;
  for (int i = 0; i <= H / 2; ++i)
    if (belongs(i) && (i == 0 || belongs(i - 1)) && belongs(i + 1)) {
      top = i;
      break;
    }
  for (int j = top + 2; j < H && P[j] < 2; ++j) top = j + 1;
  if (top > (3 * H + 4) / 8) top = 0;
  const int from = staveStart ? H - H / 8 - 2 : H - H / 4 - 2;
  int bottom = std::clamp(from, 0, H - 1);
  for (int i = bottom; i >= H / 2; --i)
    if (belongs(i) && belongs(i - 1) && (i == H - 1 || belongs(i + 1))) {
      bottom = i;
      break;
    }
  for (int j = bottom - 2; j > top && P[j] < 2; --j) bottom = j - 1;
  bottom = std::min(bottom, H - H / 8 + 1);
  bottom = std::min(bottom, H - 1);
  const int Hs = bottom - top;
  if (Hs < H / 4 || W < H / 4 || W > 2 * H) return 0;
  const std::vector<short> counts(P, P + H);
  // Cap the row counts so that the lines do not count.
  short sp[8];
  StaveSpaceRows(box, sp);
  for (int i = 0; i < H; ++i) {
    int cap = 32767;
    if (i < sp[0]) {
      cap = P[std::min<int>(sp[0], H - 1)];
    } else if (i >= sp[7]) {
      cap = P[std::max(0, sp[7] - 1)];
    } else {
      for (int k = 0; k < 3; ++k)
        if (i >= sp[2 * k + 1] && i < sp[2 * k + 2]) cap = P[std::min<int>(sp[2 * k + 2], H - 1)];
    }
    P[i] = static_cast<short>(std::min<int>(P[i], cap));
  }
  FuzzyFeature f[12];
  SetFeature(f[0], 1, 0, 0, 0.125, 0.25);
  SetFeature(f[1], 1, 0.33, 0.55, 0.8, 1);
  SetFeature(f[2], 1, 0.8, 1.2, 2, 3);
  SetFeature(f[3], 1, 1, 1.45, 6, 10);
  SetFeature(f[4], 1, 0.175, 0.38, 0.8, 1);
  SetFeature(f[5], 1, 0, 0.1, 0.3, 0.5);
  SetFeature(f[6], 1, 0.8, 1.05, 3, 4);
  SetFeature(f[7], 1.5, 0.15, 0.4, 1, 1);
  SetFeature(f[8], 1.5, 0, 1.75, 2.25, 4);
  SetFeature(f[9], 1.5, 0.05, 0.2, 1, 1);
  SetFeature(f[10], 1.5, 0, 0.11, 2, 2);
  ResultRow(f[11]);
  const int half = top + Hs / 2, q = (Hs + 2) / 4;
  f[0].dValue = static_cast<double>(top) / H;
  f[1].dValue = static_cast<double>(Hs) / H;
  f[2].dValue = static_cast<double>(Hs) / W;
  f[3].dValue = Ratio(ProfileMean(P, top, half), ProfileMean(P, half, bottom), f[3]);
  f[4].dValue = static_cast<double>(ProfileMean(P, top, top + q - 1)) / W;
  f[5].dValue = static_cast<double>(ProfileMean(P, bottom - q + 1, bottom)) / W;
  f[6].dValue = Ratio(ProfileMean(P, half - q, half - 1), ProfileMean(P, half + 1, half + q), f[6]);
  // The body's outline.
  const int topY = box[1] + top, botY = box[1] + bottom;
  int bl, br;
  BassBody(box, topY, botY, &bl, &br);
  const int bw = std::max(1, br - bl);
  int rightRows = 0, twoRuns = 0, upperRows = 0;
  for (int y = topY; y <= botY; ++y) {
    const int i = y - box[1];
    if (!belongs(i)) continue;
    const BodyRow r = BodyRowAt(y, bl, br);
    if (r.left < 0) continue;
    if (r.right >= br - bw / 4) ++rightRows;
    if (y <= (topY + botY) / 2 && y < topY + Hs / 3) {
      ++upperRows;
      if (r.runs >= 2) ++twoRuns;
    }
  }
  // The tail sweeping down to the left: in the lower half of the shape, the rows whose left edge moves left less
  // those whose left edge moves right and less the rows without ink. The outline of a note head, a chord or an
  // accidental goes back as far as it goes, and the heads of a chord stand apart; the tail runs on unbroken. The
  // staff lines are passed over (the capped counts would hide the rows beside them).
  int lowerRows = 0, leftward = 0, prevLeft = -1, emptyRows = 0;
  for (int y = (topY + botY) / 2 + 1; y <= botY; ++y) {
    const int i = y - box[1];
    if (counts[i] >= W - 2) continue;
    if (counts[i] < 2) {
      ++emptyRows;
      prevLeft = -1;
      continue;
    }
    const BodyRow r = BodyRowAt(y, bl, br);
    if (r.left < 0) continue;
    ++lowerRows;
    if (prevLeft >= 0) leftward += (r.left < prevLeft) - (r.left > prevLeft);
    prevLeft = r.left;
  }
  f[7].dValue = Ratio(rightRows, Hs, f[7]);
  f[9].dValue = Ratio(std::max(0, leftward - emptyRows), lowerRows, f[9]);
  f[10].dValue = Ratio(twoRuns, upperRows, f[10]);
  // The dots right of the body, in the two spaces around the F line, and finds in the other spaces.
  double dots = 0;
  {
    std::vector<short> rb(4 * H + 8), runs(4 * H + 8);
    int good = 0, misplaced = 0;
    for (int k = 0; k < 4; ++k) {
      short rc[4];
      if (!SetClippedRect(rc, br, box[1] + sp[2 * k], box[2], box[1] + sp[2 * k + 1])) continue;
      short blob[4];
      if (FindBlob(rc, rb.data(), runs.data(), std::max(2, H / 24), std::max(3, H / 5), 0, blob)) {
        if (k < 2)
          ++good;
        else
          ++misplaced;
      }
    }
    dots = std::min(2.0, good + misplaced - 0.55 * misplaced);
    if (good + misplaced == 0) {
      short rc[4];
      if (SetClippedRect(rc, br, box[1], box[2], box[3])) {
        short mn, mx, mean;
        RowProfile(rc, &mn, &mx, &mean, rb.data());
        int runsFound = 0;
        for (int i = 0, nrow = rc[3] - rc[1]; i < nrow;) {
          if (rb[i] == 0) {
            ++i;
            continue;
          }
          int j = i;
          while (j < nrow && rb[j] > 0) ++j;
          if (j - i >= 3 && j - i <= H / 6) ++runsFound;
          i = j;
        }
        dots = (runsFound > 2 ? 4 - runsFound : runsFound) / 2.0;
      }
    }
  }
  f[8].dValue = dots;
  box[1] = static_cast<short>(topY);
  box[3] = static_cast<short>(botY);
  const double r = TrapezoidScore(f, 12);
  return r;
}

void MatchClefShape1(int staveStart, ScoreRoot* score, const short lb[4], const short rb[4], const short win[4],
                     short* prof, int minCount, short* rows, short* list, short* boxOut, double* scoreOut) {
  const int H = win[3] - win[1], W = win[2] - win[0];
  if (H <= 0 || W <= 1) return;
  MatchState st{staveStart, score, list};
  const int t0 = TrebleRunThreshold(H, minCount);
  short listed[kMaxListedBoxes][4];
  int nListed = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int t = t0;
    if (pass == 1) {
      const short lower[4] = {win[0], static_cast<short>(win[1] + (5 * H + 4) / 8), win[2], win[3]};
      int mn = 0;
      ColumnCounts(lower, prof, &mn);
      t = std::max((t0 - 1) / 2 - 2, (H + 5) / 10 + 1);
      if (t <= mn) t = mn + 1;
    }
    WalkJoinedRuns(prof, W, t, H, kTrebleRemembered, [&](int s, int e) {
      if (e - s < H / 4 || e - s > H) return;
      int top, bottom;
      ClefCandidateRows(lb, rb, win, H, s, &top, &bottom);
      short box[4];
      SetBox(box, win[0] + s, top, win[0] + e + 1, bottom);
      if (!staveStart && pass == 1)
        for (int k = 0; k < nListed; ++k)
          if (OverlapX(box, listed[k])) return;
      const double v = ClefShapeScore1(box, rows, staveStart);
      if (!staveStart && pass == 0 && v > kChangeAccept && nListed < kMaxListedBoxes)
        std::copy(box, box + 4, listed[nListed++]);
      st.Offer(box, v, kTrebleClef);
    });
    st.Flush();
  }
  st.Report(boxOut, scoreOut, nullptr);
}

void MatchClefShape3(int staveStart, ScoreRoot* score, const short lb[4], const short rb[4], const short win[4],
                     short* prof, int /*minCount*/, short* rows, short* list, short* boxOut, double* scoreOut,
                     int* kindOut) {
  const int H = win[3] - win[1], W = win[2] - win[0];
  if (H <= 0 || W <= 1) return;
  MatchState st{staveStart, score, list};
  const short middle[4] = {win[0], static_cast<short>(win[1] + (H + 2) / 4), win[2],
                           static_cast<short>(win[3] - (H + 2) / 4)};
  ColumnCounts(middle, prof);
  const int t = (5 * H + 8) / 16;
  WalkJoinedRuns(prof, W, t, H, kCRemembered, [&](int s, int e) {
    if (e - s < H / 4 || e - s > H) return;
    int top, bottom;
    ClefCandidateRows(lb, rb, win, H, s, &top, &bottom);
    short box[4];
    SetBox(box, win[0] + s, top, win[0] + e + 1, bottom);
    const double v = ClefShapeScore3(box, rows);
    st.Offer(box, v, CClefKind(box[1], box[3], top, bottom));
  });
  st.Flush();
  st.Report(boxOut, scoreOut, kindOut);
}

void MatchClefShape2(int staveStart, ScoreRoot* score, const short lb[4], const short rb[4], const short win[4], int H,
                     short* prof, short* rows, short* list, short* boxOut, double* scoreOut) {
  const int W = win[2] - win[0];
  if (H <= 0 || W <= 3) return;
  MatchState st{staveStart, score, list};
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= W - 2; ++i) prof[i] = static_cast<short>((prof[i - 1] + 2 * prof[i] + prof[i + 1] + 2) / 4);
  int c = 2;
  if (staveStart) {
    const int limit = std::min(W, (win[3] - win[1]) / 3);
    int k = 0;
    while (k < limit && prof[k] <= (H + 2) / 4) ++k;
    c = std::max(c, k);
  }
  const int base = lb[0];
  const auto evaluate = [&](int s, int e) {
    int top, bottom;
    ClefCandidateRows(lb, rb, win, H, s, &top, &bottom);
    short box[4];
    SetBox(box, base + s, top, base + e + 1, bottom);
    st.Offer(box, ClefShapeScore2(box, rows, staveStart), kBassClef);
  };
  struct Span {
    int s, e;
  };
  std::vector<Span> spans;
  const int minLen = H / 8 - 1, gapLimit = (H + 8) / 16;
  // A valley that stays well above the lines' own count lies inside one shape (between the head and the arc of
  // the clef) and does not end a span.
  int base0 = 32767;
  for (int i = 0; i < W; ++i) base0 = std::min<int>(base0, prof[i]);
  const int valleyLimit = base0 + (H + 4) / 8;
  while (c < W) {
    const int scanFrom = c;
    int start = c, level = 0, levelStart = c, end = -1;
    bool rose = false, fell = false;
    for (; c < W; ++c) {
      const int p = prof[c];
      const bool rising = p >= prof[c - 2] + 3 || (c >= 3 && p >= prof[c - 3] + 3);
      const bool falling = !rising && (p <= prof[c - 2] - 3 || (c >= 3 && p <= prof[c - 3] - 3));
      if (rising) {
        // The span begins where its first rise is measured from.
        if (!rose && !fell) start = std::max(scanFrom, c - 2);
        if (fell && c - start >= minLen && prof[c - 1] <= valleyLimit) {
          end = c - 1;
          break;
        }
        if (fell) fell = false;
        rose = true, level = 0;
      } else if (falling) {
        fell = true, level = 0;
      } else {
        if (!rose && !fell) {
          start = c;
          continue;
        }
        if (level++ == 0) levelStart = c;
        if (level > 2 && fell && c - start >= minLen && p <= valleyLimit) {
          end = std::max(start, levelStart - 2);
          break;
        }
        if (level > 2 && !fell && std::abs(p - prof[start]) < level / 3) start = c, rose = false, level = 0;
      }
    }
    if (end < 0) {
      if (!(rose || fell) || start >= W) break;
      end = W - 1;
    }
    spans.push_back({start, end});
    evaluate(start, end);
    const int k = static_cast<int>(spans.size()) - 1;
    if (k >= 1) {
      if (start - spans[k - 1].s <= H / 8 + 1) evaluate(spans[k - 1].s, end);
      if (start - spans[k - 1].e <= gapLimit) evaluate(spans[k - 1].s, end);
    }
    if (k >= 2 && spans[k - 1].s - spans[k - 2].e <= gapLimit && start - spans[k - 1].e <= gapLimit)
      evaluate(spans[k - 2].s, end);
    if (end + 2 <= c) c = end + 2;
    if (c <= start) c = start + 1;
  }
  st.Flush();
  st.Report(boxOut, scoreOut, nullptr);
}

int RecognizeStaveClef(short box[4], RecogWorkArea* work, StaveGeom* geom) {
  const int* n0 = geom->Node(0);
  const int h = n0[5] - n0[1], leftX = (*geom)[SG_LEFT_X];
  short win[4];
  SetBox(win, std::max(0, leftX - (h + 2) / 4), n0[1], std::min(leftX + 9 * h / 8, RecogPageWidth() - 1), n0[5]);
  short* prof = work->pProfileBuffer;
  short* rows = work->pWorkBuffer;
  const int W = win[2] - win[0];
  if (W >= 2 && h > 0) {
    ColumnCounts(win, prof);
    int c = -1, b = -1;
    for (int i = 0; i <= W - 2; ++i) {
      if (prof[i] > (h + 4) / 8 && c == -1) c = i;
      if (prof[i] >= 2) {
        b = -1;
      } else if (b == -1) {
        b = i;
      } else if (i - b >= (h + 8) / 16 || i < (h + 2) / 3) {
        c = -1;
      }
    }
    if (c > 0) win[0] = static_cast<short>(win[0] + c);
  }
  double s1 = -1.0, s2 = -1.0, s3 = -1.0;
  short b1[4] = {0, 0, 0, 0}, b2[4] = {0, 0, 0, 0}, b3[4] = {0, 0, 0, 0};
  int kind3 = 0, mn = 0;
  if (win[2] - win[0] >= 2 && h > 0) {
    ColumnCounts(win, prof, &mn);
    MatchClefShape2(1, nullptr, win, win, win, win[3] - win[1], prof, rows, nullptr, b2, &s2);
    ColumnCounts(win, prof, &mn);
    MatchClefShape1(1, nullptr, win, win, win, prof, mn, rows, nullptr, b1, &s1);
    ColumnCounts(win, prof, &mn);
    MatchClefShape3(1, nullptr, win, win, win, prof, mn, rows, nullptr, b3, &s3, &kind3);
  }
  const int kind = DecideStaveClef(s1, s2, s3, kind3);
  const short* found = kind == kTrebleClef ? b1 : kind == kBassClef ? b2 : kind ? b3 : nullptr;
  if (found) std::copy(found, found + 4, box);
  if (box[0] <= leftX) box[0] = static_cast<short>(leftX);
  return kind;
}

int RecognizeClefChange(const short stretch[4], RecogWorkArea* work, ScoreRoot* score) {
  short lb[4], rb[4];
  const int H = ClefSearchEdges(stretch, lb, rb);
  short win[4];
  win[1] = static_cast<short>((lb[1] + rb[1]) / 2);
  win[3] = static_cast<short>((lb[3] + rb[3]) / 2);
  win[2] = static_cast<short>(std::min(lb[2] + 3 * H / 8, RecogPageWidth() - 1));
  win[0] = static_cast<short>(std::max(lb[0], static_cast<short>(win[2] - H)));
  if (win[2] - win[0] < 2 || win[3] <= win[1] || H <= 0) return 0;
  short* prof = work->pProfileBuffer;
  short* rows = work->pWorkBuffer;
  int mn = 0;
  int W = ColumnCounts(win, prof, &mn);
  int k = W - 1;
  while (k >= 0 && prof[k] <= (H + 10) / 20) --k;
  if (k < 1) return 0;
  const int before = win[0];
  win[0] = lb[0];
  win[2] = static_cast<short>(before + k);
  if (win[2] - win[0] < 2) return 0;
  ColumnCounts(win, prof, &mn);
  MatchClefShape2(0, score, lb, rb, win, H, prof, rows, work->pRecognizedBoxList, nullptr, nullptr);
  ColumnCounts(win, prof, &mn);
  MatchClefShape1(0, score, lb, rb, win, prof, mn, rows, work->pRecognizedBoxList, nullptr, nullptr);
  ColumnCounts(win, prof, &mn);
  MatchClefShape3(0, score, lb, rb, win, prof, mn, rows, work->pRecognizedBoxList, nullptr, nullptr, nullptr);
  return 0;
}
