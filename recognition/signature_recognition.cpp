#include "recognition/signature_recognition.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pageinput/rle.h"
#include "recognition/key_signature.h"
#include "recognition/time_digits.h"
#include "score/score.h"
#include "score/signatures.h"

namespace {

constexpr short kNoEntry = static_cast<short>(0x8000);  // a stave without a signature in the per-stave x list
constexpr int kLastKeySlot = kFirstKeySlot + kKeyAccidentals - 1;
constexpr int kMaxVoteValue = 19;

int Unit() { return g_nDpiUnit; }

void SetBox(short b[4], int l, int t, int r, int bt) {
  b[0] = static_cast<short>(l), b[1] = static_cast<short>(t), b[2] = static_cast<short>(r),
  b[3] = static_cast<short>(bt);
}
void CopyBox(short to[4], const short from[4]) { std::copy(from, from + 4, to); }

// A column or row profile of {l, t, r, b} clipped to the page, indexed from the unclipped left (top); zeros
// outside. Its statistics are those of the clipped part.
struct Prof {
  std::vector<short> v;
  int mn = 0, mx = 0, mean = 0, origin = 0;
  bool valid = false;
  Prof(int l, int t, int r, int b, bool rows) {
    const int n = std::max(0, rows ? b - t : r - l);
    v.assign(n, 0);
    origin = rows ? t : l;
    short c[4];
    if (n == 0 || !SetClippedRect(c, l, t, r, b)) return;
    short a, bx, m;
    if (rows)
      RowProfile(c, &a, &bx, &m, v.data() + (c[1] - t));
    else
      ColumnProfile(c, &a, &bx, &m, v.data() + (c[0] - l));
    mn = a, mx = bx, mean = m, valid = true;
  }
  int size() const { return static_cast<int>(v.size()); }
  int operator[](int i) const { return i >= 0 && i < size() ? v[i] : 0; }
};

int MaxOf(const Prof& p, int from, int to) {
  int m = 0;
  for (int i = std::max(0, from); i < std::min(to, p.size()); ++i) m = std::max(m, p[i]);
  return m;
}
int MeanOf(const Prof& p, int from, int to) {
  from = std::max(0, from), to = std::min(to, p.size());
  if (to <= from) return 0;
  long s = 0;
  for (int i = from; i < to; ++i) s += p[i];
  return static_cast<int>(s / (to - from));
}

// The first run of entries above t from index `from`: [*pS, *pE). 0 when none.
int NextRunAbove(const Prof& p, int from, int t, int* pS, int* pE) {
  int i = std::max(0, from);
  while (i < p.size() && p[i] <= t) ++i;
  if (i >= p.size()) return 0;
  int j = i;
  while (j < p.size() && p[j] > t) ++j;
  *pS = i, *pE = j;
  return 1;
}

// 1 when a column of the profile with at least `len` black pixels holds them in one vertical run through row y (a
// barline or a stem; digits stacked over each other can fill a column without one).
int HasUprightStroke(const Prof& p, int len, int y) {
  for (int i = 0; i < p.size(); ++i) {
    if (p[i] < len) continue;
    short t = static_cast<short>(y), b = 0;
    if (RleVerticalRun(static_cast<short>(p.origin + i), &t, &b) == 0 && b - t >= len) return 1;
  }
  return 0;
}

// The cut-time symbol kept for when no digits are read, else 0.
int CutOr(short box[4], const short cut[4], bool haveCut) {
  if (!haveCut) return 0;
  std::copy(cut, cut + 4, box);
  return kCutTime;
}

int FirstNodeHeight(const StaveGeom* g) { return g->Node(0)[5] - g->Node(0)[1]; }

// A digit pair whose runs start together around c (page x): the time result or 0.
int ExaminePair(int c, int wl, int wr, const int L[6], int h, short* buf, const StaveGeom* geom, short out[4]) {
  const int u = Unit();
  int left = std::max(wl, c - h / 4), right = std::min(wr, c + h / 2);
  if (right <= left) return 0;
  const Prof p(left, L[1], right, L[5], false);
  const int X = std::max(3 * p.mn / 2, (p.mean + p.mn) / 2);
  // The edges move over the window, not only the first box: a 12 is wider than the box around its start, and a
  // box that cuts the 2 leaves the 8 under it too narrow for its margins to be trimmed.
  const Prof w(wl, L[1], wr, L[5], false);
  int a = c - wl, b = a;
  if (w[a] <= X) {
    while (a < right - wl && w[a] <= X) ++a;
    if (a >= right - wl) return 0;
    b = a;
  }
  while (a > 0 && w[a - 1] > X) --a;
  while (b < w.size() && w[b] > X) ++b;
  if (b - a < h / 4) {
    // A narrow first digit may be followed by a second one (as in 12).
    int g = b;
    while (g < w.size() && w[g] <= X && g - b <= 3 * u) ++g;
    if (g < w.size() && g - b <= 3 * u && w[g] > X) {
      b = g;
      while (b < w.size() && w[b] > X) ++b;
    }
  }
  if (b - a < h / 8) return 0;
  short box[4];
  SetBox(box, wl + a, L[1], wl + b, L[5]);
  // Nothing just above line 1 or below line 5 over the digits.
  const int above = L[1] - h / 8, below = L[5] + h / 8;
  const Prof ra(box[0], above, box[2], above + 1, true), rb(box[0], below, box[2], below + 1, true);
  if (ra[0] > 0 || rb[0] > 0) return 0;
  // A stroke crosses the middle of every space.
  for (int k = 1; k <= 4; ++k) {
    const int mid = (L[k] + L[k + 1]) / 2, e = (h + 8) / 16;
    const Prof rs(box[0], mid - e, box[2], mid + e + 1, true);
    if (rs.mx == 0) return 0;
  }
  // No barline or stem inside the digits.
  const int w8 = (box[2] - box[0]) / 8, H = box[3] - box[1];
  const Prof inner(box[0] + w8, box[1], box[2] - w8, box[3], false);
  if (inner.mx >= H - H / 16 && HasUprightStroke(inner, H - H / 16, (box[1] + box[3]) / 2)) return 0;
  if (!CheckNoBarlineAt(box, buf, geom)) return 0;
  short num = 0, den = 0;
  if (!ReadTimeSignature(box, &num, &den, buf)) return 0;
  CopyBox(out, box);
  return num * 256 + den;
}

// The cut-time symbol in the column profile s of the window around the first run (s.origin its page x), which
// runs from page x mx to the index e: the bar, narrower than 2 units, stands right of e and is followed by the
// rest of the C; the rows around the middles of the top and the bottom space hold little beside the bar. A bar no
// taller than the stave (`shortBar`) is measured above the staff lines' share of the columns, and the C's right
// part may begin up to a unit further on. 1 with the symbol's box in sym when that holds and the symbol check
// passes, else 0.
int MatchCutTimeStroke(const Prof& s, int e, int mx, const int L[6], int h, bool shortBar, short* buf, short sym[4]) {
  const int u = Unit(), G = s.mx;
  int k = 0;
  while (k < s.size() && s[k] != G) ++k;
  int a = k, z = k, th = G / 2;
  while (a > 0 && s[a - 1] >= G / 2) --a;
  while (z < s.size() && s[z] >= th) th = std::max(th, s[z] - s[z] / 4), ++z;
  if (z - a >= 2 * u || a <= e) return 0;
  const int base = shortBar ? s.mn : 0, more = base + (G - base) / 4;
  int end = z + u / 2;
  const int reach = end + (shortBar ? u : 0);
  while (end < reach && end < s.size() && s[end] < more) ++end;
  const int from = end;
  while (end < s.size() && s[end] >= more) ++end;
  if (end <= from) return 0;
  // The bar alone crosses the spaces' middles.
  const int ee = (h + 8) / 16;
  for (const int mid : {(L[1] + L[2]) / 2, (L[4] + L[5]) / 2}) {
    const Prof band(s.origin + a, mid - ee, s.origin + end, mid + ee + 1, true);
    if (band.mn > z - a + u) return 0;
  }
  SetBox(sym, mx, L[1], s.origin + end, L[5]);
  return VerifyCutTimeSymbol(sym, L, buf);
}

}  // namespace

int CheckNoBarlineAt(const short box[4], short* /*buf*/, const StaveGeom* geom) {
  const int s = FirstNodeHeight(geom), u = Unit();
  const Prof p(box[0] - u, box[1], box[2] + u, box[3], false);
  if (p.mx <= s - s / 8) return 1;
  // Strokes: runs of columns above the mean, with their peaks.
  int e1 = -1, peak1 = 0, from = 0;
  const int big = 3 * p.mx / 4;
  for (int n = 0; n < 2; ++n) {
    int st, en;
    if (!NextRunAbove(p, from, p.mean, &st, &en)) break;
    const int peak = MaxOf(p, st, en);
    if (n == 0) {
      if (st < u && peak > big) return 0;
      e1 = en, peak1 = peak;
    } else if (st - e1 < 3 * u / 2 && peak > big && peak1 > big) {
      return 0;
    }
    from = en;
  }
  return 1;
}

int VerifyCommonTimeSymbol(const short box[4], const int L[6], short* /*buf*/) {
  const int d = L[5] - L[1], e = (d + 8) / 16, l = (d + 4) / 8, u = Unit();
  const int bl = box[0], br = box[2];
  auto rowMean = [&](int x0, int x1, int t, int b) {
    const Prof p(x0, t, x1, b, true);
    return MeanOf(p, 0, p.size());
  };
  if (rowMean(bl, br, L[1] + e, L[2] - e) != 0) {
    const int n = (u + 2) / 4;
    if (rowMean(bl + n, br - n, L[1] + e, L[2] - e) != 0) return 0;
  }
  {
    const Prof c(bl, L[1] + l, br, L[2], false);
    if (c.mx > c.mean + 4) return 0;
  }
  if (rowMean(bl, br, L[4] + e, L[5] - e) != 0) return 0;
  {
    const Prof c(bl, L[4], br, L[5] - l, false);
    if (c.mx > c.mean + 4) return 0;
  }
  if (rowMean(bl, br, L[2] + e, L[4] - e) < e) return 0;
  {
    const int mid = (bl + br) / 2;
    // The arm's end stands 2 pixels above the mean at 300 dpi; over the few rows of a small sign that is the
    // same share of the shape at one pixel.
    const Prof c(mid, L[3] + e, br, L[4], false);
    if (c.mx < c.mean + std::max(1, (2 * g_nPageDpi + 150) / 300)) return 0;
    const Prof r(bl, L[2], mid, L[4], true);
    for (int i = 0; i < r.size(); ++i)
      if (r[i] == 0) return 0;
  }
  return 1;
}

int VerifyCutTimeSymbol(const short box[4], const int L[6], short* /*buf*/) {
  const int d = L[5] - L[1], l = (d + 4) / 8, u = Unit();
  const Prof all(box[0], L[1] - l, box[2], L[5] + l, false);
  if (all.mx < L[4] - L[1]) return 0;
  int bar = 0;
  while (bar < all.size() && all[bar] != all.mx) ++bar;
  int barEnd = bar;
  while (barEnd < all.size() && all[barEnd] == all.mx) ++barEnd;
  if (MaxOf(all, 0, bar) < (d + 4) / 4) return 0;
  const int lo = (d + 8) / 16, hi = lo + (d + 1) / 2;
  const int tol = std::max((u + 1) / 2, barEnd - bar);
  for (int part = 0; part < 2; ++part) {
    const Prof p(box[0], part ? L[3] : L[1] - l, box[2], part ? L[5] + l : L[3], false);
    if (p.mx < lo || p.mx > hi) return 0;
    int k = 0;
    while (k < p.size() && p[k] != p.mx) ++k;
    if (std::abs(k - bar) > tol) return 0;
  }
  return 1;
}

int LocateTimeSignature(short box[4], short* buf, StaveGeom* geom) {
  const int h = FirstNodeHeight(geom), u = Unit();
  int L[6];
  StaveLinesAt(box[0], L);
  const int wl = box[2] + 2 * u, wr = std::min(box[2] + 2 * h, RecogPageWidth() - u);
  if (h <= 0 || wr - wl < 2) return 0;
  // Where the numerator begins.
  const Prof p2(wl, L[2], wr, L[4], false);
  int m = p2.size();
  for (int i = 0; i < p2.size(); ++i)
    if (p2[i] > p2.mx - p2.mx / 4) {
      m = i;
      break;
    }
  const int mx = wl + m;
  int e = mx;
  short cut[4] = {0, 0, 0, 0};
  bool haveCut = false;
  if (m < p2.size()) {
    int L3[6];
    const int left3 = std::max(wl, mx - h / 4);
    StaveLinesAt(left3, L3);
    const Prof p3(left3, L3[2], mx + h / 2, L3[4], false);
    int c = mx - left3;
    int v = std::min(p3[c + 1], p3.mx - p3.mx / 4);
    while (c < p3.size() && p3[c] > v) {
      v = std::max(v, p3[c] - p3[c] / 4);
      ++c;
    }
    e = left3 + c;
    // Time symbols in the window around the first run.
    const int t = L[1] - (h + 4) / 8, b = L[5] + (h + 4) / 8;
    const Prof s(left3, t, mx + h / 2, b, false);
    const int G = s.mx, Hh = b - t;
    if (G >= Hh - h / 8) {
      short sym[4];
      if (MatchCutTimeStroke(s, e - left3, mx, L, h, false, buf, sym)) {
        CopyBox(box, sym);
        return kCutTime;
      }
    } else if (G < Hh - h / 16) {
      // Common time: the run from m, a gap of low columns (the threshold falling to twice the lowest count met),
      // then a second run (the tips of the C).
      int i = e - left3, low = 32767, T = v;
      const int gapStart = i;
      while (i < s.size() && s[i] <= T) {
        low = std::min(low, s[i]);
        T = std::min(T, 2 * low);
        ++i;
      }
      int end = i;
      while (end < s.size() && s[end] > T) ++end;
      // The tips fade out column by column: the run goes on to where a column holds no more than the lowest count
      // of the gap (the lines alone), else a small sign's lower tip is cut off.
      if (end > i)
        while (end < s.size() && s[end] > low) ++end;
      if (i - gapStart > (h + 2) / 4 || end - (mx - left3) > (h + 1) / 2) end = i = -1;
      short sym[4];
      SetBox(sym, mx, L[1], left3 + end, L[5]);
      // A common-time C has empty spaces at its top and bottom; a cut-time bar no taller than the stave crosses
      // them and leaves the symbol here too.
      if (end > i && VerifyCommonTimeSymbol(sym, L, buf)) {
        CopyBox(box, sym);
        return kCommonTime;
      }
      // The engraver's cut-time bar need not be taller than the stave. Digits stacked over each other can pass the
      // bar test too: they are read first.
      haveCut = MatchCutTimeStroke(s, e - left3, mx, L, h, true, buf, cut) != 0;
    }
  }
  // Digits: the numerator's and the denominator's first runs must start together.
  const Prof up(wl, L[1], wr, L[3], false), lo(wl, L[3], wr, L[5], false);
  const int th = h / 4;
  int ns, ne, ds, de;
  if (!NextRunAbove(up, 0, th, &ns, &ne) || !NextRunAbove(lo, 0, th, &ds, &de)) return CutOr(box, cut, haveCut);
  for (int guard = 0; guard < 64; ++guard) {
    if (std::abs(ns - ds) < h / 4) {
      short out[4];
      const int r = ExaminePair(wl + (ns + ds) / 2, wl, wr, L, h, buf, geom, out);
      if (r) {
        CopyBox(box, out);
        return r;
      }
      if (!NextRunAbove(up, ne + u, th, &ns, &ne)) return CutOr(box, cut, haveCut);
      if (!NextRunAbove(lo, de + u, th, &ds, &de)) return CutOr(box, cut, haveCut);
    } else if (ns < ds) {
      if (!NextRunAbove(up, ne + u, th, &ns, &ne)) return CutOr(box, cut, haveCut);
    } else {
      if (!NextRunAbove(lo, de + u, th, &ds, &de)) return CutOr(box, cut, haveCut);
    }
  }
  return CutOr(box, cut, haveCut);
}

int TestTimeSignatureAt(const short box[4], const RecogWorkArea* ctx, const StaveGeomRefs* refs) {
  if (!refs || !refs->pCurrent || !ctx) return 0;
  const StaveGeom* g = refs->pCurrent;
  const int* n0 = g->Node(0);
  const int h = n0[5] - n0[1], u = Unit();
  if (h <= 0) return 0;
  const int left = box[0], right = std::min(left + h / 4 - (h + 8) / 16, static_cast<int>(box[2]));
  if (right <= left) return 0;
  int L[6];
  StaveLinesAt(left, L);
  const int q = (h + 2) / 4, shift = (h + 1) / 2;
  auto blackRows = [&](int centre) {
    const Prof p(left, centre - q, right, centre + q, true);
    int n = 0;
    for (int i = 0; i < p.size(); ++i) n += p[i] != 0;
    return n;
  };
  const int mid = blackRows(L[3]);
  if (2 * q - mid >= u) return 0;
  const int lo = (2 * q - u + 1) / 2, hi = (2 * q + 2 * u + 1) / 2;
  const int upper = blackRows(L[3] - shift), lower = blackRows(L[3] + shift);
  if (upper < lo || upper > hi || lower < lo || lower > hi) return 0;
  short rc[4];
  SetBox(rc, left, n0[1] + 1, std::max<int>(box[2], left + (h + 1) / 2), n0[5] - 1);
  short num = 0, den = 0;
  if (!ReadTimeSignature(rc, &num, &den, ctx->pProfileBuffer)) return 0;
  return num * 256 + den;
}

int HeadBesideAccidental(const short box[4], const StaveGeom* geom) {
  const int h = FirstNodeHeight(geom), e = (box[1] + box[3]) / 2;
  if (h <= 0) return 0;
  // The staff lines cross every column of the window: only what stands above their share is the head's.
  const Prof p(box[2], e - h / 8, box[2] + h / 4 + h / 8, e + h / 8, false);
  return p.valid && p.mx - p.mn >= h / 8;
}

int KeySlotOf(int key) {
  const int n = key & 0xff;
  return key <= 0 || n > kKeyAccidentals ? 0 : n;
}

int DecideMeasureKey(int p, int k, int f, int* pAccepted) {
  // A cancellation (or nothing) before counts as no key.
  const int pc = p > 0 ? std::min(p & 0xff, kKeyAccidentals) : 0, pk = p > 0 ? p & 0x300 : 0;
  const int kc = k > 0 ? std::min(k & 0xff, kKeyAccidentals) : 0, kk = k > 0 ? k & 0x300 : 0;
  const bool sameKind = kk == pk || pc == 0;
  *pAccepted = 0;
  if (f > 0 && (kc == 0 || (sameKind && kc < pc))) {
    // Naturals alone count as a kind of their own: they must cancel the whole key.
    const bool kindsDiffer = kc == 0 || kk != pk;
    const bool ok = kindsDiffer ? f == pc : pc >= f;
    if (!ok) return 0;
    *pAccepted = 1;
    return kc ? k : -f;
  }
  // More of the same kind, or a key of the other kind: the naturals before that only cancel the old key, and
  // engravers often leave them out.
  if (kc > 0 && (!sameKind || kc > pc)) {
    *pAccepted = 1;
    return k;
  }
  return 0;
}

int RecognizeMeasureSignatures(int stave, int x, short* clefs, short* keys, short* times, StaveSignatureRects* rects,
                               StaveGeomRefs* refs, RecogWorkArea* work) {
  if (stave < 0 || stave >= kMaxStavesOnPage || !refs || !refs->pCurrent) return 0;
  short(*slot)[4] = rects[stave];
  int L[6];
  StaveLinesAt(x, L);
  SetBox(slot[kClefSlot], x, L[1], x, L[5]);
  CopyBox(slot[kFirstKeySlot], slot[kClefSlot]);
  const int clef = clefs[stave], p = keys[stave];
  const int u = Unit();
  int f = MatchKeyNaturals(clef, p, slot[kFirstKeySlot], refs, work);
  if (f > 0) {
    // The naturals' box, a unit wider at the right, is where the new key's reading begins.
    CopyBox(slot[kClefSlot], slot[kFirstKeySlot]);
    slot[kClefSlot][2] = static_cast<short>(slot[kClefSlot][2] + u);
    CopyBox(slot[kFirstKeySlot], slot[kClefSlot]);
  } else {
    // Without naturals it begins a unit right of the barline: the flat matcher looks a unit left of where it is
    // sent and would take the barline's edge for a flat's stem.
    slot[kFirstKeySlot][2] = static_cast<short>(x + u);
  }
  int k = MatchKeySignature(0, clef, reinterpret_cast<short(*)[4]>(slot[kFirstKeySlot]), refs, work);
  // A lone accidental with a note head right beside it is the first note's; one followed by a time signature
  // (whose first stroke can stand as close) is a key.
  if ((k & 0xff) == 1 && HeadBesideAccidental(slot[kFirstKeySlot], refs->pCurrent)) {
    short after[4];
    CopyBox(after, slot[kFirstKeySlot]);
    if (!LocateTimeSignature(after, work->pProfileBuffer, refs->pCurrent)) k = 0;
  }
  const int n = KeySlotOf(k);
  const int pc = p > 0 ? std::min(p & 0xff, kKeyAccidentals) : 0;
  if (n > 0 && f == 0 && (((k & 0x300) == (p & 0x300)) || pc == 0) && n < pc) {
    short after[4];
    CopyBox(after, slot[n]);
    f = MatchKeyNaturals(clef, p, after, refs, work);
  }
  int accepted = 0;
  const int key = DecideMeasureKey(p, n ? k : 0, f, &accepted);
  keys[stave] = static_cast<short>(key);
  const int last = accepted ? KeySlotOf(key) : 0;
  CopyBox(slot[kTimeSlot], slot[last]);
  const int time = LocateTimeSignature(slot[kTimeSlot], work->pProfileBuffer, refs->pCurrent);
  times[stave] = static_cast<short>(time);
  if (!time) CopyBox(slot[kTimeSlot], slot[last]);
  if (f > 0) slot[kFirstKeySlot][0] = slot[kClefSlot][0];
  if (accepted || time) return 1;
  CopyBox(slot[kTimeSlot], slot[kClefSlot]);
  return 0;
}

int KeySignaturesOfSystem(int first, int count, StaveSignatureRects* rects, const short* keys, SystemKeyInsert* out) {
  int ref = -1;
  short unionBox[4] = {0, 0, 0, 0};
  for (int s = first; s < first + count; ++s) {
    const int key = keys[s];
    if ((key & 0xff) == 0) continue;
    const int last = KeySlotOf(key);
    if (ref < 0) {
      ref = s;
      CopyBox(unionBox, rects[s][last]);
    } else {
      const short* b = rects[s][last];
      unionBox[0] = std::min(unionBox[0], b[0]), unionBox[1] = std::min(unionBox[1], b[1]);
      unionBox[2] = std::max(unionBox[2], b[2]), unionBox[3] = std::max(unionBox[3], b[3]);
    }
  }
  if (ref < 0) {
    for (int s = first; s < first + count; ++s) rects[s][kLastKeySlot][0] = rects[s][kLastKeySlot][2] = -1;
    return 0;
  }
  *out = {};
  const int refX = rects[ref][kFirstKeySlot][0];
  out->point = {refX, (rects[ref][KeySlotOf(keys[ref])][3] + rects[ref][kFirstKeySlot][1]) / 2};
  for (int s = first; s < first + count; ++s) {
    const int i = s - first, key = keys[s];
    if ((key & 0xff) == 0) {
      out->offsets[i] = 0;
      continue;
    }
    const int last = KeySlotOf(key);
    out->offsets[i] = rects[s][kFirstKeySlot][0] - refX;
    out->counts[i] = (key & 0xf000) ? 0 : last;
    out->kinds[i] = (key & kKeySharps) ? 1 : 16;
    out->widths[i] = last ? rects[s][last][2] - rects[s][kFirstKeySlot][0] : 0;
  }
  for (int s = first; s < first + count; ++s) CopyBox(rects[s][kLastKeySlot], unionBox);
  return 1;
}

int VoteTimeSignature(const short* times, int count, int* pNum, int* pDen) {
  int num[kMaxVoteValue + 1] = {}, den[kMaxVoteValue + 1] = {}, sym[kMaxVoteValue + 1] = {};
  for (int i = 0; i < count; ++i) {
    const int t = times[i] & 0xffff, hi = (t >> 8) & 0xff, lo = t & 0xff;
    if (hi) {
      if (hi <= kMaxVoteValue) ++num[hi];
      if (lo <= kMaxVoteValue) ++den[lo];
    } else if (lo <= kMaxVoteValue) {
      ++sym[lo];
    }
  }
  auto winner = [](const int* votes) {
    int best = 0;
    for (int v = 1; v <= kMaxVoteValue; ++v)
      if (votes[v] > 0 && votes[v] >= votes[best]) best = v;
    if ((best == 8 || best == 9) && votes[3] == votes[best]) best = 3;
    return best;
  };
  const int n = winner(num), d = winner(den), sy = winner(sym);
  const int nv = num[n] * (n > 0), dv = den[d] * (d > 0), sv = sym[sy] * (sy > 0);
  if (sv > nv || sv > dv) {
    if (sv >= 1 && sv >= (count + 1) / 2) {
      *pNum = 0, *pDen = sy;
      return 2;
    }
    return 0;
  }
  if (nv >= 1 && dv >= 1) {
    *pNum = n, *pDen = d;
    return 1;
  }
  return 0;
}

int TimeSignatureOfSystem(int first, int count, StaveSignatureRects* rects, const short* keys, short* times,
                          TimeSymbolCheck verify, SystemTimeInsert* out) {
  int num = 0, den = 0;
  const int form = VoteTimeSignature(times + first, count, &num, &den);
  if (!form)
    for (int s = first; s < first + count; ++s) times[s] = 0;
  // Reference stave: the first full match, else the first partial one.
  int ref = -1, provisional = -1;
  for (int s = first; form && s < first + count; ++s) {
    const int t = times[s] & 0xffff, hi = (t >> 8) & 0xff, lo = t & 0xff;
    const bool full = form == 2 ? (hi == 0 && lo == den) : (hi == num && lo == den);
    if (full) {
      ref = s;
      break;
    }
    if (provisional < 0 && form == 1 && hi && (hi == num || lo == den)) provisional = s;
  }
  if (ref < 0) ref = provisional;
  if (form == 2 && verify) {
    for (int s = first; s < first + count; ++s)
      if (times[s] && !verify(s, den, rects[s][kTimeSlot])) times[s] = 0;
  }
  int kept = 0;
  for (int s = first; s < first + count; ++s) kept += times[s] != 0;
  if (ref < 0 || kept * 4 < count || !form) {
    for (int s = first; s < first + count; ++s) {
      const int last = KeySlotOf(keys[s]);
      // A stave without a key marks the clef's right edge negated.
      const int x = last ? rects[s][last][2] : -rects[s][kClefSlot][2];
      const short* b = rects[s][last];
      SetBox(rects[s][kTimeSlot], x, b[1], x, b[3]);
    }
    return 0;
  }
  *out = {};
  const short* rb = rects[ref][kTimeSlot];
  out->point = {(rb[0] + rb[2]) / 2, (rb[1] + rb[3]) / 2};
  const int refX = rb[0];
  int firstPresent = -1;
  for (int s = first; s < first + count && firstPresent < 0; ++s)
    if (times[s] > 0) firstPresent = s;
  for (int s = first; s < first + count; ++s) {
    if (times[s] > 0) {
      out->offsets[s - first] = rects[s][kTimeSlot][0] - refX;
    } else {
      out->offsets[s - first] = 0;
      if (firstPresent >= 0) CopyBox(rects[s][kTimeSlot], rects[firstPresent][kTimeSlot]);
    }
  }
  out->numerator = num, out->denominator = den;
  return 1;
}

namespace {

StaveGeomArray* g_symbolGeoms = nullptr;
short* g_symbolBuf = nullptr;

int CheckSymbolOnStave(int stave, int code, const short slot[4]) {
  if (!g_symbolGeoms) return 1;
  SetCurrentStave(g_symbolGeoms, stave);
  const int u = Unit();
  int L[6];
  StaveLinesAt(slot[0], L);
  short box[4];
  SetBox(box, slot[0] - 2 * u, L[1] - 2 * u, slot[2] + 2 * u, L[5] + 2 * u);
  return code == kCutTime ? VerifyCutTimeSymbol(box, L, g_symbolBuf) : VerifyCommonTimeSymbol(box, L, g_symbolBuf);
}

// Walks the systems of the page on cursor row `row`, calling fn(first stave index, stave count) with the row on the
// system's first stave.
template <typename Fn>
void ForEachSystem(ScoreRoot* score, int row, Fn fn) {
  ReleaseStave(score, row);
  ReleaseSystem(score, row);
  const int systems = static_cast<int>(GetSystemCount(score, row));
  if (systems == 0xffff) return;
  int first = 0;
  for (int y = 0; y < systems; ++y) {
    if (!SelectSystem(score, row, y)) break;
    const int staves = static_cast<int>(GetStaveCount(score, row));
    if (staves == 0xffff || first + staves > kMaxStavesOnPage) {
      ReleaseSystem(score, row);
      break;
    }
    if (SelectStave(score, row, 0)) {
      fn(first, staves);
      ReleaseStave(score, row);
    }
    ReleaseSystem(score, row);
    first += staves;
  }
}

}  // namespace

int AddRecognizedKeySignatures(ScoreRoot* score, int row, StaveGeomRefs* /*refs*/, RecogWorkArea* /*work*/,
                               StaveSignatureRects* rects, short* /*clefs*/, short* keys, StaveGeomArray* /*geoms*/) {
  if (!score) return 1;
  ForEachSystem(score, row, [&](int first, int count) {
    SystemKeyInsert ins;
    if (KeySignaturesOfSystem(first, count, rects, keys, &ins))
      InsertKeySignatures(score, ins.point, ins.widths, ins.offsets, ins.kinds, ins.counts);
  });
  return 1;
}

int ReadStaveTimeSignature(int s, StaveSignatureRects* rects, const short* keys, short* times, StaveGeomArray* geoms,
                           short* buf) {
  SetCurrentStave(geoms, s);
  const int last = KeySlotOf(keys[s]);
  const short* start = rects[s][last];
  CopyBox(rects[s][kTimeSlot], start);
  // A stave without a barline of this index has an empty block: reading from its zero box would read the clef at
  // the page's left edge (a C clef's two halves pass for a 3 over a 3).
  if (start[3] <= start[1]) {
    times[s] = 0;
    return 0;
  }
  times[s] = static_cast<short>(LocateTimeSignature(rects[s][kTimeSlot], buf, geoms->pCurrent));
  if (!times[s]) CopyBox(rects[s][kTimeSlot], start);
  return times[s];
}

int AddRecognizedTimeSignatures(ScoreRoot* score, int row, StaveGeomRefs* /*refs*/, RecogWorkArea* work,
                                StaveSignatureRects* rects, short* keys, short* times, StaveGeomArray* geoms) {
  if (!score || !geoms) return 1;
  g_symbolGeoms = geoms;
  g_symbolBuf = work->pProfileBuffer;
  ForEachSystem(score, row, [&](int first, int count) {
    for (int s = first; s < first + count && s < geoms->nCount; ++s)
      ReadStaveTimeSignature(s, rects, keys, times, geoms, work->pProfileBuffer);
    SystemTimeInsert ins;
    if (TimeSignatureOfSystem(first, count, rects, keys, times, CheckSymbolOnStave, &ins))
      InsertTimeSignatures(score, ins.point, ins.offsets, ins.numerator, ins.denominator, 0);
  });
  g_symbolGeoms = nullptr;
  return 1;
}
