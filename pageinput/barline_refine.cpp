// Refinements of the barline lists: alignment across a system, repeat dots beside close pairs of lines, and the
// brackets and braces at the staves' left ends.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "pageinput/barline_scan.h"
#include "pageinput/barlines.h"

using namespace barscan;

namespace {

int MaxNext(BYTE* buffer, int first, int end) {
  int m = 1;
  for (int s = first; s < end; ++s) m = std::max<int>(m, BarlineListAt(buffer, s)->Next());
  return m;
}

// Treats entry c of the staves first .. end - 1 as one column with its leftmost x as the
// reference. A column backed by too few staves is removed; one that stays is filled in on the
// staves that lack it. Then the flags are voted on per column.
void AlignSystem(BYTE* buffer, int first, int end) {
  const int u = U(), n = end - first;
  // Five units up to seven staves, more beyond: eight staves give (4 + 2) * u.
  const int tol = std::max(5 * u, ((n >> 1) + (n >> 2)) * u);
  auto list = [&](int s) { return BarlineListAt(buffer, s); };
  int maxNext = MaxNext(buffer, first, end);
  for (int c = 1; c < maxNext;) {
    int m = 32767;
    bool anyEntry = false;
    for (int s = first; s < end; ++s)
      if (c < list(s)->Next()) {
        m = std::min<int>(m, list(s)->Entry(c).xLeft);
        anyEntry = true;
      }
    if (!anyEntry) break;
    int dmin = 32767, sum = 0, cnt = 0;
    for (int s = first; s < end; ++s) {
      BarlineList* l = list(s);
      if (c >= l->Next()) continue;
      if (c > 1) {
        dmin = std::min(dmin, std::abs(m - l->Entry(c - 1).xLeft));
        sum += l->Entry(c).xLeft - l->Entry(c - 1).xRight;
      }
      if (std::abs(l->Entry(c).xLeft - m) <= tol) ++cnt;
    }
    // cnt is at least 1, since the leftmost entry counts itself. Four staves need (1 + 4) >> 1 = 2
    // and eight need 5; for two staves the formula gives only 1, so the second test asks for both.
    const bool tooFew = cnt < (((n >> 2) + n) >> 1) || (n == 2 && cnt < 2);
    const bool crowded = c > 1 && dmin < tol && ((sum + n + 1) >> 1) / n > tol / 2;
    if (tooFew || crowded) {
      for (int s = first; s < end; ++s) {
        BarlineList* l = list(s);
        if (c < l->Next() && std::abs(l->Entry(c).xLeft - m) <= tol) l->Remove(c);
      }
      maxNext = MaxNext(buffer, first, end);
      // c stays, because the removal has brought the following entries into this place. The loop
      // still ends, as such a round shortens at least one list.
      continue;
    }
    if (cnt < n || m < 1) {
      bool lacking = false;
      for (int s = first; s < end; ++s) {
        BarlineList* l = list(s);
        // m is the smallest x of the column, so a stave's entry that does not belong to it lies right of m.
        if (c >= l->Next() || std::abs(l->Entry(c).xLeft - m) > tol) lacking = true;
      }
      if (m != 0 && lacking) {
        for (int s = first; s < end; ++s) {
          BarlineList* l = list(s);
          if (c < l->Next() && std::abs(l->Entry(c).xLeft - m) <= tol) continue;
          BarlineCand add{};
          // The new entry borrows rows and flags from the stave's entry at c, which lies further
          // right, or else from the one before; only x comes from the column.
          if (c < l->Next())
            add = l->Entry(c);
          else if (c > 1)
            add = l->Entry(c - 1);
          add.xLeft = static_cast<short>(m);
          add.xRight = static_cast<short>(m + u);
          l->Insert(std::min<int>(c, l->Next()), add);
        }
      } else if (m < 1) {
        for (int s = first; s < end; ++s) list(s)->Remove(c);
        maxNext = MaxNext(buffer, first, end);
        continue;
      }
      maxNext = MaxNext(buffer, first, end);
    }
    ++c;
  }
  int shortest = 32767;
  for (int s = first; s < end; ++s) shortest = std::min<int>(shortest, list(s)->Next());
  for (int s = first; s < end; ++s) list(s)->SetNext(shortest);
  for (int c = 1; c < shortest; ++c) {
    std::map<int, int> votes;
    // Thick and start bits stay out of the vote. On equal counts the smaller value wins, because
    // the map is read in rising order and only a larger count replaces the best.
    for (int s = first; s < end; ++s) ++votes[list(s)->Entry(c).wFlags & ~(kBarThick | kBarStart) & 0xFF];
    int value = 0, best = -1;
    for (auto [v, k] : votes)
      if (k > best) {
        best = k;
        value = v;
      }
    for (int s = first; s < end; ++s) {
      BarlineCand& e = list(s)->Entry(c);
      // 0xCC keeps a stave's own thick, start and ending bits; the other low bits come from the
      // vote alone. Flags 2, 2 and 1 give the value 2, and the third stave changes from 1 to 2.
      e.wFlags = static_cast<short>((e.wFlags & 0xFF00) | ((e.wFlags & 0xCC) | value));
    }
  }
}

}  // namespace

// With systemSizes the staves are grouped by those counts, a size below 1 taken as 1, and staves
// past their sum are left alone. Otherwise a system runs on while the join bit to the next stave
// is set.
short AlignSystemBarlineLists(const short* systemSizes, int count, StaveGeomArray* staves, BYTE* pageBarlines) {
  if (!staves || !pageBarlines) return 1;
  const int n = staves->nCount;
  if (systemSizes) {
    int first = 0;
    for (int i = 0; i < count && first < n; ++i) {
      const int end = std::min(n, first + std::max<int>(1, systemSizes[i]));
      AlignSystem(pageBarlines, first, end);
      first = end;
    }
    return 1;
  }
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && (staves->aStave[end - 1][SG_SYSTEM_JOIN] & kJoinNext)) ++end;
    AlignSystem(pageBarlines, first, end);
    first = end;
  }
  return 1;
}

// Has dots searched on the outer side of a thin line close to a thick one, or on both outer sides
// of two equal lines. It reads the width bits, so they must be set before.
void ClassifyBarlinePairs() {
  const int u = U();
  for (int s = 0; s < g_pStaveGeom->nCount; ++s) {
    BarlineList* l = PageBarlineList(s);
    // Entries without flags could stand between two real lines and hide a close pair.
    l->RemoveRejected();
    for (int b = 2; b < l->Next();) {
      BarlineCand& p = l->Entry(b - 1);
      BarlineCand& e = l->Entry(b);
      const int dx = e.xLeft - p.xLeft;
      if (dx >= 8 * u) {
        ++b;
        continue;
      }
      const int pk = p.wFlags & kBarWidthBits, ek = e.wFlags & kBarWidthBits;
      if (pk == kBarThick && ek == kBarThin) {
        FindRepeatDots(s, &e, +1, 6, p);
      } else if (pk == kBarThin && ek == kBarThick) {
        FindRepeatDots(s, &p, -1, 6, e);
      } else if (pk == kBarThick && ek == kBarThick) {
        FindRepeatDots(s, &e, +1, 4, p);
        FindRepeatDots(s, &p, -1, 4, e);
      } else if (pk == kBarThin && ek == kBarThin && dx < 4 * u + u / 2) {
        FindRepeatDots(s, &e, +1, 2, p);
        FindRepeatDots(s, &p, -1, 2, e);
      }
      // In thin, thick, thin the thick line belongs to two pairs: the first finds dots left of the
      // group, the second dots right of it. Otherwise b moves past both lines.
      const bool tripleNext =
          ek == kBarThick && b + 1 < l->Next() && (l->Entry(b + 1).wFlags & kBarWidthBits) == kBarThin;
      b += tripleNext ? 1 : 2;
    }
  }
}

// Sets the dot bit on entry and returns 1 when, on side d (+1 right, -1 left), both middle spaces
// hold ink and neither outer space holds anything of dot size. Of kind only the value kBarThin
// changes the tests. Stave s becomes the current one.
short FindRepeatDots(int s, BarlineCand* entry, int d, int kind, const BarlineCand& partner) {
  const int u = U(), L = LineBlack(s);
  const int h = u < 2 ? 1 : u >> 1;
  const int x0 = d > 0 ? entry->xRight + h : entry->xLeft - h;
  int y[6];
  LinesAt(s, x0, y);
  const int y1 = y[1], y5 = y[5];
  // White margin beside the line.
  const int ml = d > 0 ? x0 + 1 : x0 - 5 * u, mr = d > 0 ? x0 + 1 + 5 * u : x0;
  PageProfile marg(Scratch(1), ml, y1, mr, y5);
  if (!marg.valid) return 0;
  int margin = 0;
  for (int x = d > 0 ? ml : mr - 1; x >= marg.rc[0] && x < marg.rc[2] && marg.At(x) <= marg.mean; x += d) ++margin;
  const int w = std::max(2 * u, margin + u);
  const int hgt = y5 - y1;
  if (ColMax(d > 0 ? x0 : x0 - w, y1, d > 0 ? x0 + w : x0, y5) > hgt - hgt / 4) return 0;
  const int inner = y[4] - y[2];
  const int il = d > 0 ? x0 : x0 - 6 * u, ir = d > 0 ? x0 + w : x0 - 3 * u;
  if (ColMax(il, y[2], ir, y[4]) > inner - u + (u + 2) / 4) return 0;
  // The dot strip is wider beside a pair whose lines lie more than 3U apart (left edge to left edge, as the pairs
  // are measured).
  const int stripW = std::abs(entry->xLeft - partner.xLeft) > 3 * u ? 5 * u : 4 * u;
  int sl = d > 0 ? x0 : x0 - stripW, sr = d > 0 ? x0 + stripW : x0;
  const int minDot = std::max(u, std::min(L / 2, u + u / 2));
  if (kind == kBarThin && d > 0) {
    // A filled block (not a dot) right of a thin line ends the dot region at its shoulder.
    PageProfile wide(Scratch(1), sl, y[2], sr + 2 * u, y[4]);
    // Phase 1 starts at the first fall of the profile, phase 2 at the next rise, and the fall
    // after that ends the walk. Slot 1 now holds this profile, so marg can't be read any more.
    int x = wide.rc[0] + 2, phase = 0;
    for (; x + 1 < wide.rc[2]; ++x) {
      const int a = wide.At(x), b = wide.At(x + 1);
      if (phase == 0 && b < a)
        phase = 1;
      else if (phase == 1 && b > a)
        phase = 2;
      else if (phase == 2 && b < a)
        break;
    }
    if (phase == 2) sr = std::max(sl + 1, x - 2);
  }
  int filledSpaces = 0;
  for (int k = 1; k <= 4; ++k) {
    int a = y[k] + u + u / 2, b = y[k + 1] - u - u / 2;
    if (b - a < u) {
      a -= u / 2;
      b += u / 2;
    }
    if (b - a < u) {
      a -= (u + 2) / 4;
      b += (u + 2) / 4;
    }
    PageProfile cp(Scratch(1), sl, a, sr, b);
    PageProfile rp(Scratch(2), sl, a, sr, b, true);
    const bool noDot = rp.mx < minDot || cp.mx < minDot;
    if (k == 1 || k == 4) {
      if (!noDot) return 0;
    } else {
      const bool empty =
          rp.mx < minDot && cp.mx < minDot && (rp.mx < u || rp.mn > u / 2) && (cp.mx < u || cp.mn > u / 2);
      if (empty || cp.mx == 0) return 0;
      if (kind == kBarThin && d > 0 && cp.mx > (b - a) - std::max(3, (u + 1) >> 1) && rp.mn > 0) ++filledSpaces;
    }
  }
  // Right of a thin line, a filled block showing in both middle spaces means there are no dots.
  if (filledSpaces == 2) return 0;
  entry->wFlags |= kBarRepeatDots;
  return 1;
}

// Lists the runs of columns reaching thr, from right to left. The table fills downwards: table[9]
// is the right end of the rightmost run, table[8] its left end, both inclusive, and *count is the
// lowest index in use, 10 at the call. Two left edges as a pair mark that the window's left side
// was reached.
void FindMarginRuns(short* table, const short* p, short* count, const short rc[4], short start, short thr) {
  const int left = rc[0], right = rc[2];
  auto P = [&](int x) { return x >= left && x < right ? p[x - left] : 0; };
  auto store = [&](int v) {
    if (*count > 0) table[--*count] = static_cast<short>(v);
  };
  int x = start;
  while (*count >= 3) {
    while (x > left && P(x) < thr) --x;
    if (x <= left) {
      store(left);
      store(left);
      break;
    }
    int end = x;
    // The right end moves out to where the falling profile levels off. With counts 40, 20, 10, 5,
    // 5, 5, 5, 5 and the run ending at the 40, the search stops 5 columns out and the end moves 3,
    // to the first 5.
    int j = end + 2;
    for (; j < right; ++j) {
      const bool a = P(j - 2) + P(j - 1) <= 2 * P(j);
      const bool b = j + 1 >= right || P(j - 1) + P(j) <= 2 * P(j + 1);
      const bool c = j + 2 >= right || P(j) + P(j + 1) <= 2 * P(j + 2);
      if (a && b && c) break;
    }
    if (j < right && j > end + 2) end = P(j - 1) < P(j - 2) ? j - 1 : j - 2;
    store(end);
    while (x > left && P(x) >= thr) --x;
    int beg = x + 1;
    int i = beg - 2;
    for (; i > left; --i) {
      const bool a = P(i + 2) + P(i + 1) <= 2 * P(i);
      const bool b = i - 1 <= left || P(i + 1) + P(i) <= 2 * P(i - 1);
      const bool c = i - 2 <= left || P(i) + P(i - 1) <= 2 * P(i - 2);
      if (a && b && c) break;
    }
    if (i > left && i < beg - 2) beg = P(i + 1) < P(i + 2) ? i + 1 : i + 2;
    store(beg);
  }
  if ((10 - *count) & 1) store(left);
}

namespace {

struct Fit {
  bool ok = false;
  float a = 0, b = 0, c = 0, err = 0;
  int points = 0;
};

// Takes a trace for a brace when a line fits with its slope in range and starts near the first
// value, or else when a parabola fits better with its coefficients in range. Either fit needs more
// than h / 4 points.
short BraceTest(const short rc[4], const short* trace, float slopeLo, float slopeHi, float bLo, float bHi, float cLo,
                float cHi) {
  const int h = rc[3] - rc[1];
  Fit line, quad;
  line.points = FitLine(trace, static_cast<short>(h), &line.a, &line.b, &line.err);
  quad.points = FitQuadratic(trace, static_cast<short>(h), &quad.a, &quad.b, &quad.c, &quad.err);
  if (line.points > h / 4 && line.a > slopeLo && line.a < slopeHi) {
    const float diff = std::fabs(line.b - trace[1]);
    if ((diff < 4.0f && line.err < 4.0f) || line.err + diff < 8.0f) return 1;
  }
  if (quad.points > h / 4 && (line.points == 0 || quad.err < line.err) && quad.a > 0 && quad.a < 0.05f &&
      quad.b > bLo && quad.b < bHi && quad.c > cLo && quad.c < cHi)
    return 1;
  return 0;
}

// Traces the margin curve of a run (the profile outside it left out) into trace[1 ..]: trace[j + 1] is the number
// of the run's columns whose count exceeds j, so a straight stroke gives a flat trace and a curve a falling one.
void TraceMargin(const short rc[4], const short* profile, int runLeft, int runRight, short* trace) {
  const int h = rc[3] - rc[1];
  // Slot 0 takes the counts because the profile is held in slot 2 and the trace in slot 1; sharing
  // one would overwrite data still in use.
  short* counts = Scratch(0);
  ProfileCumulativeCounts(rc, static_cast<short>(runLeft), static_cast<short>(runRight + 1), profile, counts);
  for (int j = 0; j <= h + 1; ++j) trace[j] = 0;
  for (int j = 0; j < h; ++j) trace[j + 1] = counts[j];
}

// The brace test over a window's runs: the first run (from the right) whose curve has a brace's shape. *pRun gets
// its table index; returns 1 when found.
short TryBraceRuns(const short rc[4], const short* profile, const short* table, int count, bool gap, int* pRun) {
  short* trace = Scratch(1);
  for (int i = 9; i - 1 >= count; i -= 2) {
    const int right = table[i], left = table[i - 1];
    if (left == rc[0] && right == rc[0]) continue;
    TraceMargin(rc, profile, left, right, trace);
    const short ok = gap ? TestBraceGap(rc, trace) : TestBraceStave(rc, trace);
    if (ok) {
      if (pRun) *pRun = i;
      return 1;
    }
  }
  return 0;
}

// Margin runs of a window with the full-column threshold into table, and the brace test; the quarter-height pass
// when the first finds none. *pBraceRun gets the table index of a brace found among the full-column runs (-1 for
// none, or for one found by the quarter-height pass).
short MarginBrace(const short rc[4], const short* profile, short* table, short* count, bool gap, int* pBraceRun) {
  const int h = rc[3] - rc[1];
  *count = 10;
  // The threshold is about seven eighths of the height: h = 40 gives 40 - 5 = 35.
  FindMarginRuns(table, profile, count, rc, static_cast<short>(rc[2] - 1), static_cast<short>(h - ((h + 4) >> 3)));
  // Drops the closing pair, so that *count points at the left end of the leftmost run, or is 10
  // when there is none.
  if (*count <= 8 && table[*count] == rc[0] && table[*count + 1] == rc[0]) *count += 2;
  *pBraceRun = -1;
  if (TryBraceRuns(rc, profile, table, *count, gap, pBraceRun)) return 1;
  if (*count < 9) {
    const int last = table[*count];
    if (last > rc[0] + 3) {
      short t2[10];
      short c2 = 10;
      // Searches on from the leftmost run's left end, now with 10 rows enough for h = 40.
      FindMarginRuns(t2, profile, &c2, rc, static_cast<short>(last), static_cast<short>((h + 2) >> 2));
      if (c2 <= 8 && t2[c2] == rc[0] && t2[c2 + 1] == rc[0]) c2 += 2;
      if (TryBraceRuns(rc, profile, t2, c2, gap, nullptr)) return 1;
    }
  }
  return 0;
}

}  // namespace

short TestBraceStave(const short rc[4], const short* trace) {
  return BraceTest(rc, trace, -0.55f, -0.1f, -1.2f, -0.2f, 10.0f, 30.0f);
}

short TestBraceGap(const short rc[4], const short* trace) {
  return BraceTest(rc, trace, -0.5f, -0.1f, -1.2f, -0.12f, 10.0f, 40.0f);
}

// Works in three passes: brace curves left of the staves, then brace curves and brackets in the
// gaps within a system, and last a brace join where two staves and the gap between them all show a
// curve. The system joins must be set before.
short FindStaveBrackets() {
  const int n = g_pStaveGeom->nCount, u = U();
  std::vector<short> staveBrace(n, 0), gapBrace(n, 0);
  std::vector<std::vector<short>> gapRuns(n);
  for (int s = 0; s < n; ++s) {
    StaveGeom& st = Stave(s);
    // Cleared first, because the passes below only add bits.
    st[SG_BRACKET_JOIN] = st[SG_BRACKET_JOIN + 1] = 0;
    st[SG_BRACE_JOIN] = st[SG_BRACE_JOIN + 1] = 0;
    const int* n0 = st.Node(0);
    const int height = n0[5] - n0[1];
    PageProfile pr(Scratch(2), n0[0] - height, n0[1], n0[0] + u, n0[5]);
    if (!pr.valid) continue;
    short table[10];
    short count = 10;
    int braceRun = -1;
    staveBrace[s] = MarginBrace(pr.rc, pr.p, table, &count, false, &braceRun);
  }
  for (int s = 1; s < n; ++s) {
    if (!(Stave(s)[SG_SYSTEM_JOIN] & kJoinPrevious)) continue;
    const StaveGeom& a = Stave(s - 1);
    const StaveGeom& b = Stave(s);
    const int ha = a.Node(0)[5] - a.Node(0)[1], hb = b.Node(0)[5] - b.Node(0)[1];
    const int x = std::max(a.Node(0)[0], b.Node(0)[0]);
    // Keeps a unit off the outer lines of both staves so that the staff lines stay out of the
    // profile.
    PageProfile pr(Scratch(2), x - std::max(ha, hb), a.Node(0)[5] + u, x + u, b.Node(0)[1] - u);
    if (!pr.valid) continue;
    short table[10];
    short count = 10;
    int braceRun = -1;
    gapBrace[s] = MarginBrace(pr.rc, pr.p, table, &count, true, &braceRun);
    // The gap's runs from the right, without the one taken for a brace: a brace stroke is no bracket.
    for (int i = 9; i - 1 >= count; i -= 2)
      if (i != braceRun) gapRuns[s].insert(gapRuns[s].end(), {table[i - 1], table[i]});
    // Brackets: the rightmost run of the gap, or the next one when that is the system's start line.
    const int sp = std::max(((ha + 2) & ~3) / 4, ((hb + 2) & ~3) / 4);
    const std::vector<short>& runs = gapRuns[s];
    if (runs.empty()) continue;
    std::size_t r = 0;
    const int la = a[SG_LEFT_X], lb = b[SG_LEFT_X];
    auto nearStart = [&](int v) { return std::abs(v - la) <= u || std::abs(v - lb) <= u; };
    const bool startLine = nearStart(runs[0]) || nearStart(runs[1]);
    if (startLine) r = 2;
    if (r + 1 >= runs.size()) continue;
    const int rl = runs[r], rr = runs[r + 1];
    const int width = rr - rl;
    // A bracket stands clear of both staves and is at most sp wide, about a quarter of the taller
    // stave: height 41 gives 40 / 4 = 10. Beside a start line it must also lie within sp of it.
    bool bracket = rr < la && rr < lb && width > 0 && width <= sp;
    if (bracket && startLine && runs[0] - rr > sp) bracket = false;
    if (bracket) {
      Stave(s - 1)[SG_BRACKET_JOIN] |= kJoinNext;
      Stave(s)[SG_BRACKET_JOIN] |= kJoinPrevious;
    }
  }
  for (int s = 1; s < n; ++s) {
    if (staveBrace[s - 1] && staveBrace[s] && gapBrace[s]) {
      Stave(s - 1)[SG_BRACE_JOIN] |= kJoinNext;
      Stave(s)[SG_BRACE_JOIN] |= kJoinPrevious;
    }
  }
  return 1;
}
