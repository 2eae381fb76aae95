/*
 * Finds curved strokes on a scanned page and enters those judged to be ties in the score. For each
 * stave a narrow window slides across its band; a peak in the window's row profile gives a seed
 * run, which is traced both ways into a candidate, judged as arch or dip, given to a stave and
 * compared with the notes near its ends. The passes share the list of found curves, the score
 * cursor of a row and the current stave of the geometry array, which line lookups use; code that
 * moves the cursor or the current stave for one curve must put it back.
 */
#include "recognition/tie_curves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/score_table.h"
#include "notation/score_operations.h"
#include "pageinput/rle.h"
#include "recognition/chord_columns.h"
#include "recognition/clef_recognition.h"
#include "recognition/note_head_ties.h"
#include "recognition/recog_math.h"
#include "recognition/rect_list.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/shell_calls.h"

namespace {

// Copied by value, so the struct passed to SetTieMidiBracket need not outlive the call.
TieMidiBracket g_bracket = DefaultTieMidiBracket();
// Element 0 is the number of rectangles and four shorts follow for each. The vector is never left
// empty, so g_found[0] can be read without a check.
std::vector<short> g_found{0};

// Rows per column. It is consulted only when a trace has reached the end of its black run and
// might bridge a gap; a steeper trace ends there instead.
constexpr double kSlopeLimit = 0.7002;

bool Black(int x, int y) { return PixelIsBlack(x, y) != 0; }

// Passes x in through lines[0] and takes the five lines from lines[1] (top) to lines[5] (bottom).
// The answer belongs to the current stave, so SetCurrentStave decides what every caller measures.
void LinesAt(int x, int lines[6]) {
  lines[0] = x;
  GetStaveLinesAt(lines);
}

// The black run in column x through row y. Bottom is exclusive, so bottom - top is the thickness
// in pixels.
CurveRun VerticalRun(int x, int y) {
  short top = static_cast<short>(y), bottom = static_cast<short>(y);
  RleVerticalRun(static_cast<short>(x), &top, &bottom);
  return CurveRun{x, top, bottom};
}

// The first of the five lines a run from top to bottom (exclusive) touches within tau; 0 for none.
int TouchedLine(int x, int top, int bottom, int tau) {
  int lines[6];
  LinesAt(x, lines);
  // Quick rejection of runs clear of the whole stave. With a dpi unit of 4, tau is 3, and a line
  // at row 100 counts as touched by a run whose top is at most 103 and whose bottom is above 97.
  if (!(lines[1] - tau < bottom && lines[5] + tau >= top)) return 0;
  for (int k = 1; k <= 5; ++k)
    if (lines[k] + tau >= top && lines[k] - tau < bottom) return k;
  return 0;
}

// The stave limits of a rectangle: the higher top line and the lower bottom line at its left and right - 1.
void StaveLimits(const short rect[4], int* T, int* B) {
  int a[6], b[6];
  LinesAt(rect[0], a);
  LinesAt(rect[2] - 1, b);
  *T = std::min(a[1], b[1]);
  *B = std::max(a[5], b[5]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The MIDI bracket.

TieMidiBracket DefaultTieMidiBracket() {
  TieMidiBracket b{};
  b.EnableConversion = ScoreMidiEnableProcessing;
  b.EnableEngine = VLMMIDI_EnableMidiProcessing;
  b.EnableTempoBuffer = GrCt_EnableTempoBuffer;
  b.ConvertPage = ScoreMidiConvertPage;
  return b;
}

void SetTieMidiBracket(const TieMidiBracket* bracket) { g_bracket = bracket ? *bracket : DefaultTieMidiBracket(); }

// Runs one conversion of the score's current page and part with conversion switched on, the engine
// off and the tempo buffer off. The values returned by the first two switches are passed back at
// the end, in reverse order. A null entry is skipped both times, so its placeholder 0 is never
// passed on.
void RunTieMidiBracket(ScoreRoot* score) {
  const TieMidiBracket& b = g_bracket;
  const int conversion = b.EnableConversion ? b.EnableConversion(1) : 0;
  const int engine = b.EnableEngine ? b.EnableEngine(0) : 0;
  if (b.EnableTempoBuffer) b.EnableTempoBuffer(score, 0);
  if (b.ConvertPage)
    b.ConvertPage(score, 0, static_cast<int>(LOWORD(GetPageIndex(score, 0))),
                  static_cast<int>(LOWORD(GetScorePartIndex(score, 0))));
  if (b.EnableTempoBuffer) b.EnableTempoBuffer(score, 1);
  if (b.EnableEngine) b.EnableEngine(engine);
  if (b.EnableConversion) b.EnableConversion(conversion);
}

// ---------------------------------------------------------------------------------------------------------------
// Found-curve list.

void AddRectToList(std::vector<short>& list, const short rc[4]) {
  if (list.empty()) list.push_back(0);
  // A rectangle already listed is dropped, so the count in list[0] and the stored shorts stay in
  // step.
  for (int i = 0; i < list[0]; ++i)
    if (EqualRects(&list[1 + 4 * i], rc)) return;
  list.insert(list.end(), rc, rc + 4);
  list[0] = static_cast<short>(list[0] + 1);
}

const std::vector<short>& FoundCurves() { return g_found; }
void ClearFoundCurves() { g_found.assign(1, 0); }
void ListFoundCurve(const short ends[4]) { AddRectToList(g_found, ends); }

// One matching end is enough to reject a curve. With a unit of 4 and (100,50)-(200,50) listed,
// (103,52)-(260,48) is not new because the left ends agree. Left is compared only with left and
// right with right, so a chain of curves, each starting where the last one ended, still passes.
int CurveEndsAreNew(const short ends[4]) {
  const int u = g_nDpiUnit;
  for (int i = 0; i < g_found[0]; ++i) {
    const short* l = &g_found[1 + 4 * i];
    if (std::abs(ends[0] - l[0]) <= u && std::abs(ends[1] - l[1]) <= u) return 0;
    if (std::abs(ends[2] - l[2]) <= u && std::abs(ends[3] - l[3]) <= u) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Tracing.

int StepOffStaffLine(int c, int previousColumn, CurveRun* run, int line, int space, int tau, double slope,
                     int direction) {
  // The walk may go eight times as far as the last step of the trace, or eight dpi units while no
  // slope is known yet.
  const int n = slope == 0 ? 8 * g_nDpiUnit : 8 * std::abs(c - previousColumn);
  // Rows grow downwards, so a negative slope climbs when walking right and a positive one climbs
  // when walking left. With slope 0 the walk climbs to the right and descends to the left.
  const bool rising = direction > 0 ? slope <= 0 : slope > 0;
  CurveRun cur = *run;
  for (int i = 1; i <= n; ++i) {
    const int x = c + direction * i;
    CurveRun next{x, 0, 0};
    bool found = false;
    // The next column is searched from the edge the curve is heading for, so that where curve and
    // staff line part, the curve's branch is met before the line.
    if (rising) {
      if (Black(x, cur.top)) {
        next = VerticalRun(x, cur.top), found = true;
      } else {
        for (int y = cur.top + 1; y < cur.bottom && !found; ++y)
          if (Black(x, y)) next = VerticalRun(x, y), found = true;
      }
    } else {
      if (Black(x, cur.bottom - 1)) {
        next = VerticalRun(x, cur.bottom - 1), found = true;
      } else {
        for (int y = cur.bottom - 2; y > cur.top && !found; --y)
          if (Black(x, y)) next = VerticalRun(x, y), found = true;
      }
    }
    // A run as tall as a staff space is no longer a thin stroke. Failure leaves *run as it was,
    // and the caller uses that as the end of its trace.
    if (!found || next.bottom - next.top >= space) return 0;
    cur = next;
    // Success needs the run to be clear of the line by tau on the side it is heading for; only
    // then is *run replaced.
    if (rising ? cur.bottom <= line - tau : cur.top > line + tau) {
      *run = cur;
      return 1;
    }
  }
  return 0;
}

namespace {

// One direction of the trace from column c on row y; false when the whole candidate fails. The end run goes to
// `end`, the trace's last slope to `slope`.
bool TraceSide(int c, int y, int direction, const short rect[4], int T, int B, int S, int tau, CurveCandidate* cand,
               CurveRun* end, double* slope) {
  // Each round measures the vertical run at c, records it, then jumps along the horizontal run at
  // its middle row to the far end. A curve is thus followed as a staircase of overlapping runs
  // rather than pixel by pixel.
  int previousColumn = c, previousY = y;
  *slope = 0;
  // A trace cannot be longer than the rectangle is wide; the bound only guards against a stuck walk.
  for (int k = 0; k <= (rect[2] - rect[0]) + 1; ++k) {
    const int stepY = y;
    CurveRun run = VerticalRun(c, y);
    // Ink that leaves the rectangle at the top or bottom discards the whole candidate, not just
    // this side.
    if (std::min(run.top, run.bottom) < rect[1] || std::max(run.top, run.bottom) > rect[3]) return false;
    bool touched = false;
    // True when either end of the run lies within the stave, where a staff line may have merged
    // with the curve.
    const bool into = (T <= run.top && run.top < B) || (T < run.bottom && run.bottom <= B);
    if (into) {
      const int line = TouchedLine(c, run.top, run.bottom, tau);
      if (line) {
        touched = true;
        int lines[6];
        LinesAt(c, lines);
        // A curve that cannot be separated from the line ends here with the merged run as its end;
        // the candidate remains valid.
        if (!StepOffStaffLine(c, previousColumn, &run, lines[line], S, tau, *slope, direction)) {
          *end = run;
          return true;
        }
        c = run.x;
      }
    } else if (run.top < T && run.bottom > B) {
      // A run reaching from above the top line to below the bottom line is a tall vertical stroke,
      // not part of a curve.
      return false;
    }
    // Uses the rows on which the steps were made. Going from column 100, row 60 to column 120, row
    // 52 gives -8 / 20 = -0.4, shallow enough to bridge a gap.
    if (k >= 1 && c != previousColumn) *slope = static_cast<double>(stepY - previousY) / (c - previousColumn);
    // Both edges must go further for a new extreme, so a run that merely gets thicker does not
    // move it. The starting values set in TraceCurve lie at the opposite edges of the rectangle,
    // so real runs replace them.
    if (run.top < cand->summit.top && run.bottom < cand->summit.bottom)
      cand->summit = run;
    else if (run.top > cand->lowest.top && run.bottom > cand->lowest.bottom)
      cand->lowest = run;
    cand->thickness = std::max(cand->thickness, run.bottom - run.top);
    *end = run;
    previousColumn = c, previousY = stepY;
    y = (run.top + run.bottom) >> 1;
    short s = static_cast<short>(c), e = 0;
    RleRunAt(&s, &e, static_cast<short>(y));
    // The run goes on in the direction of the trace, so jump to its last black column; e is
    // exclusive, hence e - 1.
    if (direction < 0 ? s < c : e - 1 > c) {
      c = direction < 0 ? s : e - 1;
      continue;
    }
    // After contact with a staff line no gap is bridged, since the next ink on that row could be
    // the line itself.
    if (std::fabs(*slope) > kSlopeLimit || touched) return true;
    // A gap of at most a dpi unit is bridged.
    if (direction < 0) {
      if (c - 1 < 0) return true;
      short gs = static_cast<short>(c - 1), ge = 0;
      RleRunAt(&gs, &ge, static_cast<short>(y));
      // The white gap must be at most one dpi unit wide and lie inside the rectangle; otherwise
      // the curve ends at the run already stored in *end.
      if (gs < rect[0] || ge < rect[0] || ge - gs > g_nDpiUnit || gs - 1 < 0) return true;
      short bs = static_cast<short>(gs - 1), be = 0;
      if (RleRunAt(&bs, &be, static_cast<short>(y)) != 0) return true;
      c = bs;
    } else {
      short gs = e, ge = 0;
      RleRunAt(&gs, &ge, static_cast<short>(y));
      // The mirror of the left case: the gap starts at the exclusive end e, and the trace resumes
      // at the last column of the black run beyond it.
      if (gs >= rect[2] || ge >= rect[2] || ge - gs > g_nDpiUnit) return true;
      short bs = ge, be = 0;
      if (RleRunAt(&bs, &be, static_cast<short>(y)) != 0) return true;
      c = be - 1;
    }
  }
  return true;
}

// Twice the centre row with the half pixel dropped, so two centres that round down to the same row
// compare as equal.
int CentreRowNoLowBit(const CurveRun& r) { return (r.top + r.bottom) & ~1; }

}  // namespace

// Moves the summit or lowest run outward along the stroke until neither end of its horizontal run
// reaches further. The traces can pass over the true extreme because they jump from run end to run
// end. Each move strictly improves the extreme edge, and the guard caps the number of moves.
void ClimbCurveExtreme(CurveCandidate* c, int lowest) {
  CurveRun& x = lowest ? c->lowest : c->summit;
  for (int guard = 0; guard < 4 * (c->right.x - c->left.x + 2); ++guard) {
    const int mid = (x.top + x.bottom) >> 1;
    short s = static_cast<short>(x.x), e = 0;
    if (RleRunAt(&s, &e, static_cast<short>(mid)) != 0) return;
    // Ink reaching beyond the traced ends is not this curve's alone, so the extreme stays where it
    // is.
    if (s < c->left.x || e > c->right.x) return;
    const CurveRun a = VerticalRun(s, mid), b = VerticalRun(e - 1, mid);
    // Decides only when both ends of the run reach equally far: a summit then moves towards the
    // higher end of the curve, a lowest point towards the lower end.
    const bool rightHigher = CentreRowNoLowBit(c->right) < CentreRowNoLowBit(c->left);
    CurveRun to;
    if (lowest) {
      if (a.bottom <= x.bottom && b.bottom <= x.bottom) return;
      if (a.bottom > b.bottom)
        to = a;
      else if (b.bottom > a.bottom)
        to = b;
      else
        to = rightHigher ? a : b;
    } else {
      if (a.top >= x.top && b.top >= x.top) return;
      if (a.top < b.top)
        to = a;
      else if (b.top < a.top)
        to = b;
      else
        to = rightHigher ? b : a;
    }
    x = to;
    c->thickness = std::max(c->thickness, x.bottom - x.top);
  }
}

int JudgeCurveShape(const CurveCandidate* c, int space, int tau) {
  const CurveRun &L = c->left, &R = c->right;
  // Half the height difference of the two ends, positive when the left end is lower on the page.
  // It shifts the margins so that the extreme must lie further from the higher end. Ends at
  // columns 100 and 260 with centre rows 62 and 50 give v = 161, w = 20, f = 10 and u = 6, hence
  // margins 14 and 26, and the extreme must lie between columns 114 and 234.
  const int u = (((L.top + L.bottom) >> 1) - ((R.top + R.bottom) >> 1)) >> 1;
  const int v = R.x - L.x + 1, w = v >> 3, f = v >> 4;
  int leftMargin = w, rightMargin = w;
  if (u > 0) {
    leftMargin = std::max(w - u, f);
    rightMargin = w + u;
  } else if (u < 0) {
    leftMargin = w - u;
    rightMargin = w + u >= f ? w + u : f;
  }
  const int tS = c->summit.bottom - c->summit.top, tL = c->lowest.bottom - c->lowest.top;
  const int hi = std::max(tS, tL), lo = std::min(tS, tL);
  // The two extremes must be of similar thickness: with a unit of 4 and a thinner run of 3, the
  // thicker one may be at most 7.
  if (!(hi < g_nDpiUnit / 2 + 2 * lo)) return kNoCurve;
  // No run met on the way may be twice as thick as the extremes or reach half a staff space, which
  // rules out strokes joined to heavier ink.
  if (c->thickness >= 2 * hi || c->thickness >= (space >> 1)) return kNoCurve;
  // A stroke lying along one staff line.
  const int lines[4] = {TouchedLine(L.x, L.top, L.bottom, tau), TouchedLine(R.x, R.top, R.bottom, tau),
                        TouchedLine(c->summit.x, c->summit.top, c->summit.bottom, tau),
                        TouchedLine(c->lowest.x, c->lowest.top, c->lowest.bottom, tau)};
  // The first test is needed because 0 means no line; four runs that all miss the stave would
  // otherwise count as lying on one line.
  if (lines[0] && lines[0] == lines[1] && lines[0] == lines[2] && lines[0] == lines[3]) return kNoCurve;
  const CurveRun &s = c->summit, &lw = c->lowest;
  // An arch has its summit strictly above both ends and inside the margins, while its lowest run
  // lies within an eighth of the width from one end. The dip below is the same test turned over.
  if (s.top < L.top && s.top < R.top && s.bottom < L.bottom && s.bottom < R.bottom && L.x + leftMargin < s.x &&
      s.x < R.x - rightMargin && (lw.x - L.x < w || R.x - lw.x < w))
    return kCurveArch;
  if (lw.top > L.top && lw.top > R.top && lw.bottom > L.bottom && lw.bottom > R.bottom && L.x + leftMargin < lw.x &&
      lw.x < R.x - rightMargin && (s.x - L.x < w || R.x - s.x < w))
    return kCurveDip;
  return kNoCurve;
}

int TraceCurve(int x1, int x2, int y, const short rect[4], CurveCandidate* c) {
  int T, B;
  StaveLimits(rect, &T, &B);
  // S is one staff space, a quarter of the stave height. The tolerance tau is three quarters of a
  // dpi unit.
  const int S = (B - T) >> 2, tau = (3 * g_nDpiUnit) >> 2;
  *c = CurveCandidate{};
  c->summit = CurveRun{0, rect[3], rect[3]};
  c->lowest = CurveRun{0, rect[1], rect[1]};
  c->shape = kNoCurve;
  if (!TraceSide(x1, y, -1, rect, T, B, S, tau, c, &c->left, &c->leftSlope)) return kNoCurve;
  // x2 is exclusive, so the right side starts on the seed's last black column. Both sides add to
  // the same summit, lowest run and thickness.
  if (!TraceSide(x2 - 1, y, 1, rect, T, B, S, tau, c, &c->right, &c->rightSlope)) return kNoCurve;
  // Must follow both traces, because the climb is bounded by the left and right ends.
  ClimbCurveExtreme(c, 1);
  ClimbCurveExtreme(c, 0);
  const int shape = JudgeCurveShape(c, S, tau);
  if (shape == kNoCurve) return kNoCurve;
  const CurveRun &L = c->left, &R = c->right;
  c->box[0] = static_cast<short>(L.x);
  c->box[2] = static_cast<short>(R.x);
  if (shape == kCurveArch) {
    c->box[1] = static_cast<short>(c->summit.top);
    c->box[3] = static_cast<short>(std::max(L.bottom, R.bottom));
  } else {
    c->box[1] = static_cast<short>(std::min(L.top, R.top));
    c->box[3] = static_cast<short>(c->lowest.bottom);
  }
  c->ends[0] = static_cast<short>(L.x);
  // The ends are taken on the hollow side of the curve: the lower edge for an arch, the upper edge
  // for a dip.
  c->ends[1] = static_cast<short>(shape == kCurveArch ? L.bottom : L.top);
  c->ends[2] = static_cast<short>(R.x);
  c->ends[3] = static_cast<short>(shape == kCurveArch ? R.bottom : R.top);
  // A curve must be wider than it is high. On this return box and ends are already filled in, but
  // shape is still kNoCurve.
  if (c->box[2] - c->box[0] <= c->box[3] - c->box[1]) return kNoCurve;
  c->shape = shape;
  return shape;
}

// ---------------------------------------------------------------------------------------------------------------
// Stave and classification.

int AssignCurveStave(const short box[4], const short ends[4], int shape, StaveGeomArray* geoms) {
  int T, B;
  StaveLimits(box, &T, &B);
  const int S = (B - T) >> 2;
  const int m = (ends[1] + ends[3]) / 2;
  const int i = geoms->nCurrent;
  const int middle = (box[0] + box[2]) / 2;
  // Reads one line of another stave at the middle of the box. Line lookups follow the current
  // stave, so it is switched for the lookup and set back at once.
  auto lineOf = [&](int stave, int k) {
    SetCurrentStave(geoms, stave);
    int lines[6];
    LinesAt(middle, lines);
    SetCurrentStave(geoms, i);
    return lines[k];
  };
  // Only ends at least one space outside the stave can belong to a neighbour. Between two staves
  // an arch goes to the lower one and a dip to the upper one. With T = 200, S = 10, the upper
  // stave's bottom line at 140 and m = 185, an arch stays here and a dip goes above.
  if (m <= T - S) {
    if (i <= 0) return kCurveThisStave;
    const int P = lineOf(i - 1, 5);
    if (P + S < m) return shape == kCurveArch ? kCurveThisStave : kCurveStaveAbove;
    return kCurveStaveAbove;
  }
  if (m >= B + S) {
    if (i + 1 >= geoms->nCount) return kCurveThisStave;
    const int N = lineOf(i + 1, 1);
    if (m < N - S) return shape == kCurveArch ? kCurveStaveBelow : kCurveThisStave;
    return kCurveStaveBelow;
  }
  return kCurveThisStave;
}

namespace {

// The staff step of an end, rounded halves away from zero.
int EndStep(int x, int y) {
  int lines[6];
  LinesAt(x, lines);
  const int H = lines[5] - lines[1];
  // Equals lines[5] - y, the height above the bottom line, which d (about half a space) turns into
  // steps. The bottom line is step 128. For H = 40, d is 5: a point 12 rows above the line gives
  // 14 / 5 = 2, so 130, and one 12 rows below gives 126.
  const int c = H - (y - lines[1]);
  const int d = (H + 4) >> 3;
  // A stave too flat to measure would divide by zero below.
  if (d == 0) return 128;
  return (c >= 0 ? (c + d / 2) / d : (c - d / 2) / d) + 128;
}

bool EndOnLine(int x, int y) {
  int lines[6];
  LinesAt(x, lines);
  const int tol = (3 * g_nDpiUnit) / 4;
  for (int k = 1; k <= 5; ++k)
    if (lines[k] >= y - tol && lines[k] <= y + 1 + tol) return true;
  return false;
}

// Every note of the stave at row: its chord column's ordinal, the stem group's offset and record, the note's.
template <class Visit>
void ForEachStaveNote(ScoreRoot* score, int row, Visit visit) {
  // Each stem group is visited once with note -1 and a null record before its own notes; the voice
  // count in ClassifyCurve relies on that order. The walk moves the cursor of row, so callers must
  // save it if they need it.
  int column = -1;
  for (BYTE* r = RewindStave(score, row); r && !IsTag(r, "send"); r = NextObject(score, row)) {
    if (!IsTag(r, "vrte")) continue;
    ++column;
    for (DWORD g = StaveSelectStemGroup(score, row, 0); g != 0xffff; g = StaveSelectStemGroup(score, row, 1)) {
      const BYTE* group = GetCurrentRecord(score, row);
      visit(column, static_cast<int>(g), group, -1, nullptr);
      for (DWORD n = StaveSelectNote(score, row, 0); n != 0xffff; n = StaveSelectNote(score, row, 1))
        visit(column, static_cast<int>(g), group, static_cast<int>(n), GetCurrentRecord(score, row));
    }
  }
}

}  // namespace

// Compares the curve's ends with the notes of the stave under the cursor. The geometry's current
// stave must be that same stave, since steps and margins come from its lines. A second note of -1
// with a tie means the tie runs on past the end of the stave.
int ClassifyCurve(const short ends[4], ScoreRoot* score, int row, int* firstNote, int* secondNote) {
  *firstNote = *secondNote = -1;
  const int u = g_nDpiUnit;
  const int xL = ends[0], yL = ends[1], xR = ends[2], yR = ends[3];
  if (std::abs(yL - yR) > 3 * u) return kClassSlur;
  const int sL = EndStep(xL, yL), sR = EndStep(xR, yR);
  if (std::abs(sL - sR) > 2) return kClassSlur;
  int lines[6];
  LinesAt(xL, lines);
  const int H = lines[5] - lines[1];
  // The search range in columns, scaled by stave height and wider when an end touches a staff
  // line. For H = 40 and a unit of 4, m = 1 + 10 = 11; off the lines, inner is 9 and outer 27, so
  // the first stem group's centre must lie from xL - 27 to xL + 9.
  const int m = ((H + 16) >> 5) + ((H + 2) >> 2);
  const bool onLine = EndOnLine(xL, yL) || EndOnLine(xR, yR);
  const int inner = onLine ? m / 2 + 4 * u : u + m / 2;
  const int outer = onLine ? m + 8 * u : m + 4 * u;
  const CShortRect* rect = GetStaveRect(score, row);
  if (!rect) return kClassNeither;
  const int left = rect->left;
  auto centre = [&](const BYTE* group) { return left + (RdS(group, rec::kBox) + RdS(group, rec::kBox + 4)) / 2; };

  // The first note: nearest to the left end's step, below 4 steps, among the left candidates.
  int first = -1, firstGroup = -1, firstVoice = 0, firstStep = 0, firstColumn = -1, bestDistance = 4;
  int columns = 0;
  ForEachStaveNote(score, row, [&](int column, int g, const BYTE* group, int note, const BYTE* rec) {
    columns = column + 1;
    if (!rec) return;
    const int x = centre(group);
    if (x < xL - outer || x > xL + inner) return;
    const int d = std::abs(rec[kNoteStep] - sL);
    // Only a strictly smaller distance replaces the choice, so the earlier of two equally near
    // notes is kept.
    if (d < bestDistance) {
      bestDistance = d, first = note, firstGroup = g, firstVoice = group[19], firstStep = rec[kNoteStep];
      firstColumn = column;
    }
  });

  // The second note, and the stem groups of the first note's voice up to it.
  int second = -1, secondColumn = -1, voiceCount = 0;
  ForEachStaveNote(score, row, [&](int column, int g, const BYTE* group, int note, const BYTE* rec) {
    if (!rec) {
      // Counts groups of the first note's voice after its own, up to and including the one where a
      // second note is first matched. A count of 1 therefore means directly neighbouring groups;
      // more means the curve spans others and is a slur.
      if (first >= 0 && second < 0 && g > firstGroup && group[19] == firstVoice) ++voiceCount;
      return;
    }
    const int x = centre(group);
    if (x < xR - inner || x > xR + outer) return;
    // With a first note known, the second must be on exactly its step. Without one, it may be up
    // to 3 steps from the left end.
    if (first >= 0 ? rec[kNoteStep] == firstStep : std::abs(rec[kNoteStep] - sL) <= 3) {
      second = note, secondColumn = column;
    }
  });
  // The walk left row on the stave's end.

  if (first < 0) {
    // Without a first note, a match in the stave's first chord column is looked at separately, and
    // the low four bits of byte 11 of its record decide between neither and slur.
    if (second >= 0 && secondColumn == 0) {
      const BYTE* st = RowStave(score, row);
      if (st[stv::kRecords + second + 11] & 0x0F) return kClassNeither;
    }
    return kClassSlur;
  }
  if (second >= 0) {
    if (second <= first) return kClassNeither;
    if (voiceCount > 1) return kClassSlur;
    *firstNote = first, *secondNote = second;
    return kClassTie;
  }
  // No second note: if chord columns follow the first note's, the curve leads to something else
  // and is a slur; otherwise it is a tie left open at the end of the stave.
  if (columns - 1 > firstColumn) return kClassSlur;
  *firstNote = first;
  return kClassTie;
}

// Moves the score cursor and the current geometry stave together to the assigned stave, classifies
// the curve there, and puts both back on every path. Returns 1 only for a tie, which is what makes
// ScanStaveForCurves list the curve.
int InsertCurve(const short box[4], const short ends[4], int shape, ScoreRoot* score, StaveGeomArray* geoms, int row) {
  const int assigned = AssignCurveStave(box, ends, shape, geoms);
  const int current = geoms->nCurrent;
  CursorPos saved;
  SaveCursorPosition(score, row, &saved);
  auto putBack = [&]() {
    RestoreCursorPosition(score, row, &saved);
    SetCurrentStave(geoms, current);
  };
  if (assigned == kCurveStaveAbove) {
    // At the first stave of a system the stave above is the last one of the previous system. The
    // branch below does the same with the first stave of the next.
    if (!LOWORD(SelectStave(score, row, -1))) {
      if (!LOWORD(SelectSystem(score, row, -1)) ||
          !LOWORD(SelectStave(score, row, static_cast<int>(LOWORD(GetStaveCount(score, row))) - 1))) {
        putBack();
        return 0;
      }
    }
    // Stays in range because AssignCurveStave answers "above" only when a previous stave exists,
    // and "below" only when a next one does.
    SetCurrentStave(geoms, current - 1);
  } else if (assigned == kCurveStaveBelow) {
    if (!LOWORD(SelectStave(score, row, SELECT_NEXT))) {
      if (!LOWORD(SelectSystem(score, row, SELECT_NEXT)) || !LOWORD(SelectStave(score, row, 0))) {
        putBack();
        return 0;
      }
    }
    SetCurrentStave(geoms, current + 1);
  }
  int first = -1, second = -1;
  const int kind = ClassifyCurve(ends, score, row, &first, &second);
  int result = 0;
  if (kind == kClassTie) {
    // The ends are listed whatever the score makes of the tie, so the curve is not tried again.
    ScoreAddTie(score, first, second, shape == kCurveArch ? -1 : 1, nullptr);
    result = 1;
  } else if (kind == kClassSlur) {
    MarkAllRecords(RowStave(score, row), FALSE);
  }
  putBack();
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Windows, staves and the page.

int CurveWindowStep(int H, int h) {
  // The step works out at 1.6 * H * H / h, so a tall band gets narrower windows: H = 40 gives 16
  // for h = 160 and 8 for h = 320. A result of 0 makes ScanStaveForCurves return without scanning.
  if (H <= 0 || h <= 0) return 0;
  return static_cast<int>(0.4 * H / (h / (4.0 * H)));
}

namespace {

// A peak lying on a staff line at x.
bool IsStaffLinePeak(int x, int first, int last) {
  int lines[6];
  LinesAt(x, lines);
  if (last < lines[1] || first > lines[5]) return false;
  for (int k = 1; k <= 5; ++k)
    if (first <= lines[k] && lines[k] < last) return true;
  return false;
}

// The longest black run of row y clipped to [l, r): its clipped start and end; false for none.
bool LongestClippedRun(int y, int l, int r, int* s, int* e) {
  int best = 0;
  for (int x = l; x < r;) {
    short a = static_cast<short>(x), b = 0;
    const int colour = RleRunAt(&a, &b, static_cast<short>(y));
    const int cs = std::max<int>(a, l), ce = std::min<int>(b, r);
    // Stops when a run does not advance past x, which would otherwise loop forever.
    if (b <= x) break;
    if (colour == 0 && ce - cs > best) best = ce - cs, *s = cs, *e = ce;
    x = b;
  }
  return best > 0;
}

}  // namespace

// Slides a window of step columns over the rectangle, the last one cut at the right edge. The
// profile buffer is filled afresh for each window and must have room for its rows.
void ScanStaveForCurves(const short rect[4], int step, int height, short* profile, ScoreRoot* score,
                        StaveGeomArray* geoms, int row) {
  short window[4];
  if (step <= 0 || !SetClippedRect(window, rect[0], rect[1], rect[0] + step, rect[1] + height)) return;
  if (window[0] >= rect[2]) return;
  for (;;) {
    const int rows = std::min(height, window[3] - window[1]);
    short mn, mx, mean;
    RowProfile(window, &mn, &mx, &mean, profile);
    // A peak's threshold is about three fifths of the window width.
    const int t = RoundDiv(static_cast<short>(3 * step), 5);
    for (int r = 0; r < rows;) {
      ProfilePeak peak;
      if (!FindProfilePeak(profile, rows, t, r, &peak)) {
        ++r;
        continue;
      }
      const int y = window[1] + peak.top;
      if (y >= rect[3]) break;
      int cs = 0, ce = 0;
      // The peak's row must hold one solid run longer than about half the peak value, which drops
      // rows of scattered ink, and the peak must not sit on a staff line.
      if (LongestClippedRun(y, window[0], window[2], &cs, &ce) &&
          ce - cs > RoundDiv(static_cast<short>(peak.value), 2) &&
          !IsStaffLinePeak((cs + ce) / 2, window[1] + peak.first, window[1] + peak.last)) {
        short s = static_cast<short>(cs), e = 0;
        // The clipped run is widened to its full extent on the page before tracing, since the
        // curve usually goes beyond the window.
        RleRunAt(&s, &e, static_cast<short>(y));
        CurveCandidate c;
        // The order matters: InsertCurve changes the score, so it comes last, after the shape and
        // the list of found curves have been checked.
        if (TraceCurve(s, e, y, rect, &c) != kNoCurve && CurveEndsAreNew(c.ends) &&
            InsertCurve(c.box, c.ends, c.shape, score, geoms, row) == 1)
          ListFoundCurve(c.ends);
      }
      // Rows of the same peak are skipped, so one stroke does not seed a second trace in this
      // window.
      r = peak.last + 1;
    }
    if (window[2] >= rect[2]) return;
    window[0] = window[2];
    window[2] = static_cast<short>(std::min<int>(window[0] + step, rect[2]));
  }
}

// Even staves use the first half and odd staves the second, so a stave's list survives while the
// next stave is read and is overwritten by the one after that.
short* TieBoxHalf(RecogWorkArea* work, int stave) {
  return work->pBelowList + (stave % 2 == 0 ? 0 : kTieBoxListShorts);
}

int RecognizeStaveCurves(const MeasureWindow* bands, RecogWorkArea* work, ScoreRoot* score, StaveGeomArray* geoms,
                         int row, StaveGeom* geom) {
  short rect[4];
  // The rectangle spans the stave's width and the bands above and below it, so neighbouring staves
  // can meet the same curve. -1 means clipping left nothing to search.
  if (!SetClippedRect(rect, bands->staff[0], bands->above[1], bands->staff[2], bands->below[3])) return -1;
  RecognizeNoteHeadTies(rect, score, row, TieBoxHalf(work, geoms->nCurrent));
  const int* node = geom->Node(0);
  const int H = node[5] - node[1];
  const int h = rect[3] - rect[1];
  ScanStaveForCurves(rect, CurveWindowStep(H, h), h, work->pProfileBuffer, score, geoms, row);
  return 0;
}

// Walks the systems and staves with cursor row 0, while i counts staves over the whole page; the
// geometry array must therefore be in the score's reading order.
void RecognizeTiesAndSlurs(RecogWorkArea* work, ScoreRoot* score, StaveGeomArray* geoms) {
  if (!work || !score || !geoms) return;
  RunTieMidiBracket(score);
  // Cleared once per page, not per stave, so a tie entered from one stave is not entered again
  // from its neighbour.
  ClearFoundCurves();
  ReleaseSystem(score, 0);
  const int systems = static_cast<int>(LOWORD(GetSystemCount(score, 0)));
  const int pageStaves = std::min(geoms->nCount, kMaxStavesOnPage);
  int i = 0;
  bool going = true;
  for (int sy = 0; going && sy < systems && LOWORD(SelectSystem(score, 0, sy == 0 ? 0 : SELECT_NEXT)); ++sy) {
    const int staves = static_cast<int>(LOWORD(GetStaveCount(score, 0)));
    // The progress range of 300 is shared among the staves: three systems of two staves give 50
    // for each.
    const int step = systems && staves ? 300 / systems / staves : 0;
    for (int k = 0; going && k < staves && i < pageStaves && LOWORD(SelectStave(score, 0, k == 0 ? 0 : SELECT_NEXT));
         ++k, ++i) {
      SetCurrentStave(geoms, i);
      // The neighbours come from the page order and may belong to another system; the first and
      // last stave have a null one.
      StaveGeomRefs refs{i > 0 ? &geoms->aStave[i - 1] : nullptr, &geoms->aStave[i],
                         i + 1 < pageStaves ? &geoms->aStave[i + 1] : nullptr};
      WindowProbes probes{};
      MeasureWindow bands{};
      SetStaveBands(&refs, &probes, &bands);
      short* half = TieBoxHalf(work, i);
      std::fill(half, half + kTieBoxListShorts, 0);
      half[0] = kTieBoxListFirst;
      RecognizeStaveCurves(&bands, work, score, geoms, 0, &geoms->aStave[i]);
      // A zero from the progress call ends both loops, leaving the ties found so far in the score.
      going = ProgressDeltaPos(step) != 0;
    }
  }
  ReleaseSystem(score, 0);
}
