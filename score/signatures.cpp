// Barlines, measure numbers, empty measures, clefs and key signatures.
#include "score/signatures.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

namespace {

int Width(const BYTE* st) { return RdS(st, stv::kRect + 4) - RdS(st, stv::kRect); }
bool IsSig(const BYTE* r) { return IsTag(r, "clef") || IsTag(r, "kysg") || IsTag(r, "tmsg"); }
int X(const BYTE* r) { return static_cast<SHORT>(LOWORD(GetRecordX(r))); }
int Right(const BYTE* r) { return RdS(r, rec::kBox + 4); }
// Steps over a whole object, so a column is passed together with the stem that follows its first
// record. A size of 0 gives -1, which ends the callers' loops instead of letting them spin on one
// offset.
int Next(BYTE* st, int off) {
  const int size = GetObjectSize(R(st, off));
  return size ? off + size : -1;
}
// Top-level objects of a stream, in order.
std::vector<int> Objects(BYTE* st) {
  // The result is a snapshot: after an insertion or deletion the offsets behind the change are
  // stale, so callers that edit must ask again.
  std::vector<int> out;
  if (!st) return out;
  for (int off = 0; off >= 0 && off <= Last(st); off = Next(st, off)) out.push_back(off);
  return out;
}
// A stave's opening area (clef, key and time signature) ends at the first object that is a column, a key or time
// signature, a trill, a barline past half a stave height, the stave's end, or anything beyond four heights.
bool EndsOpeningArea(const BYTE* r, int h) {
  return IsTag(r, "grcn") || IsTag(r, "vrte") || IsTag(r, "kysg") || IsTag(r, "tmsg") || IsTag(r, "tril") ||
         (IsTag(r, "barl") && X(r) > h / 2) || X(r) > 4 * h || IsTag(r, "send");
}
// Removes, stave by stave over the system's staves, every time signature the predicate picks.
template <typename Pred>
void DeleteTimeSignaturesWhere(ScoreRoot* s, int staves, Pred pick) {
  // Each deletion shifts the offsets behind it, so the stave is scanned again from its start until
  // a pass finds nothing. 20 is the size of a time signature record. Row 0 has moved afterwards,
  // so callers select their stave again.
  for (int k = 0; k < staves; ++k) {
    if (!SelectStave(s, 0, k)) continue;
    for (bool again = true; again;) {
      again = false;
      BYTE* st = RowStave(s, 0);
      for (int o : Objects(st)) {
        const BYTE* r = R(st, o);
        if (IsTag(r, "tmsg") && pick(st, r)) {
          SeekRecordOffset(s, 0, o);
          DeleteStaveBytes(s, 0, 20);
          again = true;
          break;
        }
      }
    }
  }
}
int PrevObject(BYTE* st, int off) {
  int prev = -1;
  for (int o = 0; o >= 0 && o < off; o = Next(st, o)) prev = o;
  return prev;
}

const ScoreConverterServices& Conv() { return ScoreConverter(); }

}  // namespace

// Styles 138, 139, 140 and 145 are in both this list and the end list: they close one repeat and
// open the next.
bool IsRepeatStartStyle(int s) {
  return s == 134 || s == 136 || s == 138 || s == 139 || s == 140 || s == 143 || s == 145;
}
bool IsRepeatEndStyle(int s) {
  return s == 135 || s == 137 || s == 138 || s == 139 || s == 140 || s == 144 || s == 145;
}

// Puts one barline through all staves of row 0's system at a page point, tells the MIDI engine
// about each, renumbers the score part and converts the measures on both sides again. Row 3 does
// the walking. The result is the record's offset in the stave row 0 stood on, or 0xffff when the
// point or a stave refuses it.
DWORD InsertBarlineAcrossSystem(ScoreRoot* s, POINT page, int style) {
  if (!s || Level(s, 0) < LEVEL_STAVE) return 0xffff;
  const CShortRect* sysRect = GetSystemRect(s, 0);
  if (!sysRect || !PtInShortRect(sysRect, page)) return 0xffff;
  const int sp = Index(s, 0, 0), pg = Index(s, 0, 1), sy = Index(s, 0, 2), start = Index(s, 0, 3);
  const int n = static_cast<int>(GetStaveCount(s, 0));
  StartCursor(s, 3);
  if (!SelectScorePart(s, 3, sp) || !SelectPage(s, 3, pg) || !SelectSystem(s, 3, sy)) return 0xffff;
  // Every stave must take the barline, or none does.
  for (int k = 0; k < n; ++k) {
    if (!SelectStave(s, 3, k)) return 0xffff;
    BYTE* st = RowStave(s, 3);
    if (!FindInsertPointX(s, 3, page.x - RdS(st, stv::kRect))) return 0xffff;
  }
  ScoreWorkspace* ws = GetCurrentScore();
  const CStaveList* list = GetEffectiveStaveList(s, 3);
  std::vector<int> offsets(static_cast<std::size_t>(n), -1);
  for (int k = 0; k < n; ++k) {
    SelectStave(s, 3, k);
    BYTE* st = RowStave(s, 3);
    // Records hold x relative to their stave, and the staves of one system may begin at different
    // page positions.
    const int x = page.x - RdS(st, stv::kRect);
    BYTE* r = InsertRecordAtX(s, 3, x, 32, REC_BARL);
    if (!r) continue;  // only a stave at its largest size can refuse here
    const int off = static_cast<int>(GetRecordOffset(s, 3));
    st = RowStave(s, 3);
    r = R(st, off);
    WrW(r, 18, x);
    r[22] = static_cast<BYTE>(style);
    const int count = list ? std::min<int>(list->wCount, 36) : 0;
    auto gap = [&](int i) { return i >= 0 && i < count ? static_cast<int>(list->entries[i].wGap) : 0; };
    const int group = k < count ? list->entries[k].wGrouping & STAVE_GROUP_BARLINE : 0;
    int top = RdS(r, rec::kBox + 2), bottom = RdS(r, rec::kBox + 6);
    // A clear bit 2 stretches the line up over the gap above, a clear bit 4 down over the gap
    // below: with a gap of 60 above, a box top of 0 becomes -60. At offset 18 the bits are
    // ignored, and the line joins each stave to the next down the system.
    if (off != 18) {
      if (!(group & 2)) top -= gap(k - 1);
      if (!(group & 4)) bottom += gap(k);
    } else {
      if (k == 0 && list) top -= list->nRightIndent;
      if (k < n - 1) bottom += gap(k);
    }
    WrW(r, rec::kBox + 2, top);
    WrW(r, rec::kBox + 6, bottom);
    // Time of the first column or bar after the barline, for the engine's bar.
    LONG time = -1;
    int nextHandle = 0;
    int before = 0;
    // The last bar before the new one, or the record at offset 0 when there is none, is the base
    // for the column's time.
    for (int o = 0; o >= 0 && o < off; o = Next(st, o))
      if (IsBar(R(st, o))) before = o;
    const int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 3)));
    for (int o = Next(st, off); o >= 0 && o <= Last(st); o = Next(st, o)) {
      BYTE* q = R(st, o);
      if (IsTag(q, "vrte") || IsTag(q, "grcn")) {
        LONG barTime = GetRecordTime(s, R(st, before), sp, part, 0);
        // A column stores its time relative to its bar: a bar at 1920 with a column at 480 gives
        // 2400.
        time = barTime + static_cast<LONG>(RdD(q, 18));
        for (int b = Next(st, o); b >= 0 && b <= Last(st); b = Next(st, b))
          if (IsBar(R(st, b))) {
            nextHandle = RdW(R(st, b), 16);
            break;
          }
        break;
      }
      if (IsBar(q)) {
        time = GetRecordTime(s, q, sp, part, 0);
        nextHandle = RdW(q, 16);
        break;
      }
    }
    // The engine keeps the record's offset with its bar and finds the barline again by it.
    LONG bar = ScoreMidiEngine().PutBarLine(ws, s, IsRepeatStartStyle(style), IsRepeatEndStyle(style), r[25],
                                            r[24] & 0x0f, r[24] >> 4, sp, pg, sy, off, part, time, nextHandle, k);
    // Field 16 keeps the engine's handle; the same field is read above when another barline is put
    // in before this one.
    WrW(R(RowStave(s, 3), off), 16, LOWORD(static_cast<DWORD>(bar)));
    offsets[static_cast<std::size_t>(k)] = off;
  }
  NumberMeasures(s, sp);
  for (int k = 0; k < n; ++k) {
    if (offsets[static_cast<std::size_t>(k)] < 0) continue;
    // NumberMeasures has left row 3 reset, so the path down to the stave is selected again.
    StartCursor(s, 3);
    SelectScorePart(s, 3, sp);
    SelectPage(s, 3, pg);
    SelectSystem(s, 3, sy);
    SelectStave(s, 3, k);
    const int off = offsets[static_cast<std::size_t>(k)];
    // The new barline splits a measure: the record before it stands for the left half, the barline
    // itself for the right half.
    const int prev = PrevObject(RowStave(s, 3), off);
    if (prev >= 0) Conv().SyncMeasure(ws, s, 3, prev);
    Conv().SyncMeasure(ws, s, 3, off);
  }
  StartCursor(s, 3);
  SelectStave(s, 0, start);
  const int off = offsets[static_cast<std::size_t>(start)];
  if (off >= 0) SeekRecordOffset(s, 0, off);
  ScoreMidiEngine().AdjustRepetitions(ws, s);
  return off >= 0 ? static_cast<DWORD>(off) : 0xffff;
}

// Gives barlines the number of the measure that follows them, counting on through the systems and
// pages of a score part. The first stave leads; the other staves' barlines are paired with its own
// by order, not by x. Some numbers are stored negative: for a repeat start that only closes the
// opening, and for a barline at the right edge with no music behind it. Row 3 serves only to reach
// the score part.
LONG NumberMeasures(ScoreRoot* s, int scorePart) {
  if (!s) return -1;
  StartCursor(s, 3);
  if (!SelectScorePart(s, 3, scorePart)) return -1;
  ScoreWorkspace* ws = GetCurrentScore();
  // Phase 1 and phase 0 form a pair; from here on there is no early return, so the second call is
  // reached.
  Conv().RemapTempoMeasures(ws, scorePart, 1);
  BYTE* sp = RowScorePart(s, 3);
  int n = 0;
  for (int p = 0; p < RdW(sp, spb::kPageCount); ++p) {
    ScopedBlock page(RdD(sp, spb::kPageHandles + 4 * p));
    if (!page.get()) continue;
    for (int y = 0; y < RdW(page.get(), pgb::kSystemCount); ++y) {
      ScopedBlock sys(RdD(page.get(), pgb::kSystemHandles + 4 * y));
      if (!sys.get()) continue;
      const int count = RdW(sys.get(), syb::kStaveCount);
      if (count == 0) continue;
      std::vector<std::unique_ptr<ScopedBlock>> staves;
      for (int k = 0; k < count; ++k)
        staves.push_back(std::make_unique<ScopedBlock>(RdD(sys.get(), syb::kStaveHandles + 4 * k)));
      if (!staves[0]->get()) continue;
      std::vector<int> at(static_cast<std::size_t>(count), 0);
      auto toNextBar = [&](int k) {
        BYTE* st = staves[static_cast<std::size_t>(k)]->get();
        if (!st) return;
        // Stops on the next barline or on the stave's end mark and stays there, so a stave with
        // fewer barlines simply waits at its end.
        int& o = at[static_cast<std::size_t>(k)];
        if (IsTag(R(st, o), "send")) return;
        for (int q = Next(st, o); q >= 0 && q <= Last(st); q = Next(st, q))
          if (IsTag(R(st, q), "barl") || IsTag(R(st, q), "send")) {
            o = q;
            return;
          }
        o = Last(st);
      };
      BYTE* first = staves[0]->get();
      const int h = H(first);
      const int afterStart = Next(first, 0);
      // Without an opening barline the first measure has to be counted here. Take a first system
      // with a barline in the middle and one at its right edge: n becomes 1, the barlines get 2
      // and -3, and the step back below leaves 2, so the next system starts again with 3.
      if (afterStart >= 0 && !IsTag(R(first, afterStart), "barl")) ++n;
      for (int k = 0; k < count; ++k) toNextBar(k);
      for (int guard = 0; guard < 4096; ++guard) {
        BYTE* r0 = R(first, at[0]);
        if (IsTag(r0, "send")) break;
        const int prev = PrevObject(first, at[0]);
        const BYTE* pr = prev >= 0 ? R(first, prev) : nullptr;
        const int style = r0[22];
        const bool closesOpening = pr && IsSig(pr) && (style == 134 || style == 136);
        if (!closesOpening) ++n;
        if (pr && IsTag(pr, "vrte")) {
          const int stem = prev + pr[rec::kSize];
          // The stem record follows the column's first record. With bit 0x80 set, its low seven
          // bits are a number of measures, of which one is counted already: 0x84 adds 3 more.
          if (pr[16] == 1 && IsTag(R(first, stem), "stem") && (R(first, stem)[16] & 0x80))
            n += (R(first, stem)[16] & 0x7f) - 1;
        }
        // A barline within two stave heights of the right edge with nothing but signatures behind
        // it opens no measure on this system, and its number becomes negative.
        bool courtesyOnly = X(r0) >= Width(first) - 2 * h;
        for (int q = Next(first, at[0]); courtesyOnly && q >= 0 && q <= Last(first); q = Next(first, q))
          if (!IsSig(R(first, q)) && !IsTag(R(first, q), "send")) courtesyOnly = false;
        const int number = (closesOpening || courtesyOnly) ? -n : n;
        for (int k = 0; k < count; ++k) {
          BYTE* st = staves[static_cast<std::size_t>(k)]->get();
          if (!st) continue;
          BYTE* r = R(st, at[static_cast<std::size_t>(k)]);
          if (!IsTag(r, "barl")) continue;
          WrW(r, 20, number);
          WrW(r, 18, RdS(r, rec::kBox));
        }
        for (int k = 0; k < count; ++k) toNextBar(k);
      }
      // Barlines of other staves beyond the first stave's last one take the running number.
      for (int k = 1; k < count; ++k) {
        BYTE* st = staves[static_cast<std::size_t>(k)]->get();
        for (int guard = 0; st && guard < 4096 && !IsTag(R(st, at[static_cast<std::size_t>(k)]), "send"); ++guard) {
          BYTE* r = R(st, at[static_cast<std::size_t>(k)]);
          if (IsTag(r, "barl")) {
            WrW(r, 20, n);
            WrW(r, 18, RdS(r, rec::kBox));
          }
          toNextBar(k);
        }
      }
      // A barline or a time or key signature last on the stave means that the measure counted
      // after it stands on the next system, which will count it itself.
      const int beforeEnd = PrevObject(first, Last(first));
      if (beforeEnd >= 0) {
        const BYTE* q = R(first, beforeEnd);
        if (IsTag(q, "tmsg") || IsTag(q, "kysg") || IsTag(q, "barl")) --n;
      }
    }
  }
  Conv().RemapTempoMeasures(ws, scorePart, 0);
  StartCursor(s, 3);
  return 1;
}

// Puts a rest into each measure that looks empty, from the start of the score part or from the
// current system on. Row 0 does the walking and is not put back. Returns -1 when the row is not
// deep enough, otherwise 0.
LONG FillEmptyMeasures(BOOL bFromStart) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  if (!s || Level(s, 0) < LEVEL_SCOREPART || (!bFromStart && Level(s, 0) < LEVEL_SYSTEM)) return -1;
  const int sp = Index(s, 0, 0);
  int page = bFromStart ? 0 : Index(s, 0, 1), system = bFromStart ? 0 : Index(s, 0, 2);
  StartCursor(s, 0);
  SelectScorePart(s, 0, sp);
  for (; SelectPage(s, 0, page); ++page, system = 0) {
    for (; SelectSystem(s, 0, system); ++system) {
      const int staves = static_cast<int>(GetStaveCount(s, 0));
      for (int k = 0; k < staves; ++k) {
        if (!SelectStave(s, 0, k)) continue;
        // Walk again after every rest: the stream has changed.
        for (bool again = true; again;) {
          again = false;
          BYTE* st = RowStave(s, 0);
          const int h = H(st);
          std::vector<int> objs = Objects(st);
          for (std::size_t i = 1; i < objs.size(); ++i) {
            BYTE* r = R(st, objs[i]);
            if (!IsTag(r, "barl")) continue;
            BYTE* p = R(st, objs[i - 1]);
            // A clef is accepted in front of the gap only when it stands directly behind a bar,
            // where it is still the head of the measure.
            const bool clefAfterBar = IsTag(p, "clef") && i >= 2 && IsBar(R(st, objs[i - 2]));
            if (!(IsTag(p, "barl") || IsTag(p, "kysg") || IsTag(p, "tmsg") || clefAfterBar)) continue;
            const int gapL = Right(p), gapR = RdS(r, rec::kBox);
            if (gapR - gapL <= h) continue;
            bool barBefore = false;
            // A barline has to be among the five objects before this one, or the stave's start
            // among the four before it; otherwise the gap is left alone.
            for (std::size_t j = 1; j <= 5 && j <= i; ++j) {
              const BYTE* q = R(st, objs[i - j]);
              if (IsTag(q, "barl") || (j <= 4 && IsTag(q, "sbeg"))) barBefore = true;
            }
            if (!barBefore) continue;
            const int gap = gapR - gapL;
            // Slightly left of the middle: with the gap from 100 to 500 the point lies at 300 - 50
            // = 250 in the stave.
            POINT at{RdS(st, stv::kRect) + (gapL + gapR) / 2 - gap / 8, RdS(st, stv::kRect + 2) + h / 2};
            const DWORD column = StaveAddNote(s, at, 2, 0, 0, FALSE, 0, -1);
            // On success the new column stands in front of the barline, so this gap is not found
            // again. A refusal starts no new walk, and the scan goes on with the next barline.
            if (column != 0xffff) {
              ScoreLayout().LayoutChordColumn(s, static_cast<int>(column));
              again = true;
              break;
            }
          }
        }
      }
    }
    ReleaseSystem(s, 0);
  }
  return 0;
}

namespace {

// StaveUpdateSignatures; `tracked` (or null) is a record offset kept in step with the key signatures deleted before
// it, -1 when that record itself is deleted.
DWORD UpdateSignatures(ScoreRoot* s, int row, int* tracked) {
  // Works in three steps that build on each other: clefs are marked as opening or later, key
  // signatures get their cancelling signs and lose repeats, then signatures are laid out behind
  // what precedes them. Call it after a clef or key signature has been put in.
  BYTE* st = s ? RowStave(s, row) : nullptr;
  if (!st) return 0xffff;
  const int h = H(st);
  // End of the opening area.
  std::vector<int> objs = Objects(st);
  int areaEnd = Last(st);
  for (std::size_t i = 1; i < objs.size(); ++i) {
    if (EndsOpeningArea(R(st, objs[i]), h)) {
      // The clef bits start at the first object that ends the opening area.
      areaEnd = objs[i];
      break;
    }
  }
  for (int off : objs) {
    BYTE* r = R(st, off);
    if (!IsTag(r, "clef")) continue;
    // Bit 0x80 marks a clef change after the opening area. Other code masks with 0x7f to get the
    // clef itself.
    if (off >= areaEnd)
      r[16] |= 0x80;
    else
      r[16] &= 0x7f;
  }
  BYTE* spb = RowScorePart(s, row);
  // Flag 0x20 of the score part switches the key signature step off; records then keep their old
  // values and repeats are not removed.
  if (!(spb[spb::kFlags] & 0x20)) {
    // The walk deletes through a scratch row standing on the same stave.
    const int w = 3;
    if (row != w) CopyCursorRow(s, row, w);
    int clef = 1, kind = 0, count = 0;
    for (int off = 0; off >= 0 && off <= Last(RowStave(s, w));) {
      st = RowStave(s, w);
      BYTE* r = R(st, off);
      if (IsTag(r, "clef")) clef = r[16] & 0x7f;
      if (IsTag(r, "kysg")) {
        const int k = r[20], c = r[21];
        // Within one kind only the surplus is cancelled: going from 4 to 1 cancels 3, from 1 to 4
        // none. A change of kind cancels all signs of the old key.
        const int cancels = k == kind ? std::max(count - c, 0) : count;
        r[18] = static_cast<BYTE>(kind);
        r[19] = static_cast<BYTE>(cancels);
        r[22] = static_cast<BYTE>(clef);
        // A signature that shows and cancels nothing, or repeats the key in force, is taken out.
        if ((cancels == 0 && c == 0) || (k == kind && c == count)) {
          const int size = r[rec::kSize];
          // With 24 bytes removed at 100, a tracked offset of 200 becomes 176, one of 60 stays,
          // and 100 itself becomes -1.
          if (tracked && *tracked >= 0) *tracked = off == *tracked ? -1 : off < *tracked ? *tracked - size : *tracked;
          SeekRecordOffset(s, w, off);
          DeleteStaveBytes(s, w, size);
          continue;  // the next record now stands at this offset
        }
        kind = k;
        count = c;
      }
      off = Next(st, off);
    }
    if (row != w) StartCursor(s, w);
    st = RowStave(s, row);
  }
  // Opening items laid out one behind the other.
  const int sp = (h + 2) >> 2;
  int running = 0;
  bool any = false;
  for (int off : Objects(st)) {
    BYTE* r = R(st, off);
    const bool bar = IsTag(r, "barl") || IsTag(r, "sbeg");
    if (IsTag(r, "kysg") && any) ScoreLayout().LayoutKeySignature(s, off, running, row);
    if (IsTag(r, "tmsg") && any) ScoreLayout().LayoutTimeSignature(s, off, running, row);
    if (bar || IsTag(r, "tmsg")) {
      // With a stave height of 80, sp is 20; the next signature starts 10 behind a barline or time
      // signature and 15 behind a clef or key signature.
      running = Right(r) + ((sp + 1) >> 1);
      any = true;
    } else if (IsTag(r, "clef") || IsTag(r, "kysg")) {
      running = Right(r) + sp - ((sp + 2) >> 2);
      any = true;
    }
  }
  // The result is 1 when the row's current record is a key signature and 0xffff otherwise, so
  // 0xffff alone is no sign of failure.
  BYTE* current = GetCurrentRecord(s, row);
  return current && IsTag(current, "kysg") ? 1 : 0xffff;
}

}  // namespace

DWORD StaveUpdateSignatures(ScoreRoot* s, int row) { return UpdateSignatures(s, row, nullptr); }

// Inserts a clef at a page x in row 0's stave, brings the signatures up to date and converts the
// music up to the next clef found for the part again. Only x is tested against the stave; y is not
// looked at. The low seven bits of the code are the clef, since the update sets bit 0x80 by
// position.
DWORD InsertClefAt(ScoreRoot* s, POINT page, int code) {
  BYTE* st = s ? RowStave(s, 0) : nullptr;
  if (!st) return 0xffff;
  const CShortRect* rect = GetStaveRect(s, 0);
  if (page.x < rect->left || page.x >= rect->right) return 0xffff;
  const int x = page.x - rect->left;
  BYTE* r = InsertRecordAtX(s, 0, x, 18, REC_CLEF);
  if (!r) return 0xffff;
  r[16] = static_cast<BYTE>(code);
  // The update deletes only key signatures, so the clef is found again by the sizes deleted before it.
  int off = static_cast<int>(GetRecordOffset(s, 0));
  UpdateSignatures(s, 0, &off);
  if (off < 0) return 0xffff;
  st = RowStave(s, 0);
  const int sp = Index(s, 0, 0), pg = Index(s, 0, 1), sy = Index(s, 0, 2), sv = Index(s, 0, 3);
  const int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 0)));
  // The next clef of this part in the following systems and pages.
  CopyCursorRow(s, 0, 3);
  // Starting from the last record skips the rest of this stave, so the search sees only what comes
  // after it. Without a hit toOffset stays -1.
  int o = Last(st), stave = sv, system = sy, pageOut = pg, spOut = sp;
  int toOffset = -1, toSystem = sy, toPage = pg;
  for (BYTE* q = NextRecordOfPart(s, 3, sp, part, &o, &stave, &system, &pageOut, &spOut, TRUE); q;
       q = NextRecordOfPart(s, 3, sp, part, &o, &stave, &system, &pageOut, &spOut, TRUE)) {
    if (!IsTag(q, "clef")) continue;
    toOffset = o;
    toSystem = system;
    toPage = pageOut;
    if ((q[16] & 0x80) && (q[16] & 0x0a) == 0x0a) {
      SeekRecordOffset(s, 3, o);
      DeleteStaveBytes(s, 3, 18);
      StaveUpdateSignatures(s, 3);
    }
    break;
  }
  StartCursor(s, 3);
  ScoreWorkspace* ws = GetCurrentScore();
  // The range converted runs from the new clef to the next one found, because the notes between
  // them are now read in the new clef.
  Conv().SyncBarRange(ws, s, 0, sv, off, sy, pg, sp, toOffset, toSystem, toPage, sp);
  ConvertCrossStaffNeighbours(s, sp, part, pg, sy, toOffset >= 0 ? toPage : -1, toSystem);
  SeekRecordOffset(s, 0, off);
  // The new clef stands even when a following clef change was removed; its offset is the result.
  return static_cast<DWORD>(off);
}

// Visits the part's stave in each system from the given page and system up to toPage and toSystem,
// or to the end of the score part when toPage is negative. Row 3 is used and reset.
void ConvertCrossStaffNeighbours(ScoreRoot* s, int scorePart, int part, int page, int system, int toPage,
                                 int toSystem) {
  if (!s) return;
  ScoreWorkspace* ws = GetCurrentScore();
  StartCursor(s, 3);
  if (!SelectScorePart(s, 3, scorePart)) return;
  const int pages = static_cast<int>(GetPageCount(s, 3));
  for (int p = page; p < pages && (toPage < 0 || p <= toPage); ++p) {
    if (!SelectPage(s, 3, p)) break;
    const int systems = static_cast<int>(GetSystemCount(s, 3));
    // The system limits hold only on the outer pages: from page 1, system 2 to page 3, system 0,
    // page 1 begins at system 2, page 2 is done in full and page 3 ends after system 0.
    for (int y = p == page ? system : 0; y < systems && (toPage < 0 || p < toPage || y <= toSystem); ++y) {
      if (!SelectSystem(s, 3, y)) break;
      const int k = ScoreFindStaveByDefIndex(s, 3, part);
      if (k < 0 || !SelectStave(s, 3, k)) continue;
      const BYTE* st = RowStave(s, 3);
      const int n = static_cast<int>(GetStaveCount(s, 3));
      // Notes of a neighbour drawn on this stave take their pitch from this stave's clef: the neighbour they
      // belong to is converted again.
      const bool fromAbove = RdW(st, stv::kNotesFromAbove) != 0, fromBelow = RdW(st, stv::kNotesFromBelow) != 0;
      if (fromAbove && k > 0) Conv().ConvertStave(ws, s, 0, k - 1, y, p, scorePart);
      if (fromBelow && k + 1 < n) Conv().ConvertStave(ws, s, 0, k + 1, y, p, scorePart);
      ReleaseSystem(s, 3);
    }
    ReleasePage(s, 3);
  }
  StartCursor(s, 3);
}

// Inserts at stave x in row 0. 0xffff can also mean that the update removed the new record again
// because it repeats the key already in force.
DWORD InsertKeySignatureRecord(ScoreRoot* s, int x, int kind, int count) {
  BYTE* r = s ? InsertRecordAtX(s, 0, x, 24, REC_KYSG) : nullptr;
  if (!r) return 0xffff;
  WrW(r, 16, x);
  r[20] = static_cast<BYTE>(kind);
  r[21] = static_cast<BYTE>(count);
  int off = static_cast<int>(GetRecordOffset(s, 0));
  UpdateSignatures(s, 0, &off);
  return off >= 0 ? static_cast<DWORD>(off) : 0xffff;
}

// ---------------------------------------------------------------------------------------------------------------
// Time and key signatures through a system; unifying time signatures and clefs.

namespace {

// Row 3 on stave k of row 0's system.
BYTE* OnStave(ScoreRoot* s, int k) {
  // Leaves row 0 where it is, so callers can loop over the staves and still read their start
  // position from it.
  StartCursor(s, 3);
  if (!SelectScorePart(s, 3, Index(s, 0, 0)) || !SelectPage(s, 3, Index(s, 0, 1)) ||
      !SelectSystem(s, 3, Index(s, 0, 2)) || !SelectStave(s, 3, k))
    return nullptr;
  return RowStave(s, 3);
}

// The place for a time signature in one stave at stave x; -1 when the stave refuses.
int TimePlace(BYTE* st, int x) {
  // Walks the stave up to x and remembers the last bar, clef and key signature; the place is the
  // offset behind them. With a clef at 18 and a key signature at 36, the clef moves the place to
  // 36 and the key signature moves it to 60. Everything within one and a half stave heights is
  // treated as lying before x, so the opening is taken as a whole.
  const int h = H(st);
  int bar = -1, clef = -1, key = -1, place = -1;
  bool doubtful = false;
  std::vector<int> objs = Objects(st);
  for (std::size_t i = 1; i < objs.size(); ++i) {
    const int off = objs[i];
    const BYTE* r = R(st, off);
    if (GetRecordType(r) > 15) continue;
    const int ox = X(r);
    if (IsTag(r, "send")) break;
    if (ox > x && ox > (3 * h) / 2) {
      // Right of x only a key signature or an opening clef is still passed over, so the time
      // signature ends up behind them.
      if (IsTag(r, "kysg")) {
        key = off;
        place = Next(st, off);
        continue;
      }
      if (IsTag(r, "clef") && !(r[16] & 0x80)) {
        clef = off;
        place = Next(st, off);
        continue;
      }
      break;
    }
    if (IsTag(r, "barl")) {
      if (bar >= 0) doubtful = true;
      bar = off;
      if (RdS(r, rec::kBox) < x) place = Next(st, off);
    } else if (IsTag(r, "clef")) {
      if (clef >= 0) doubtful = true;
      clef = off;
      place = Next(st, off);
    } else if (IsTag(r, "kysg")) {
      key = off;
      if (place >= 0 && place == off)
        place = Next(st, off);
      else if (place < 0)
        place = Next(st, off);
    } else if (!IsTag(r, "tmsg") && ox > 4 * h) {
      // Music beyond four stave heights cuts off what was found before it; from then on a later
      // bar is needed for a place.
      bar = clef = key = place = -1;
      doubtful = true;
    }
  }
  if (bar < 0 && clef < 0 && key < 0) return -1;
  // When the walk is in doubt, the place counts only with a bar that does not stand left of the
  // last clef.
  if (doubtful && (bar < 0 || (clef >= 0 && RdS(R(st, bar), rec::kBox) < RdS(R(st, clef), rec::kBox)))) return -1;
  if (place < 0 || place > Last(st)) return -1;
  if (IsTag(R(st, place), "tmsg")) return -1;
  const int before = PrevObject(st, place);
  if (before >= 0 && IsTag(R(st, before), "tmsg")) return -1;
  return place;
}

}  // namespace

// All staves are asked for a place before the first record goes in, so a refusal leaves the system
// unchanged. Each stave gets one insertion, so the places stay right during the second loop. Row 0
// must be on a stave and is moved to the new record there.
DWORD InsertTimeSignatures(ScoreRoot* s, POINT page, const int* staveOffsets, int numerator, int denominator,
                           int extraFlags) {
  if (!s || Level(s, 0) < LEVEL_STAVE) return 0xffff;
  const int n = static_cast<int>(GetStaveCount(s, 0)), first = Index(s, 0, 3);
  std::vector<int> places(static_cast<std::size_t>(n), -1);
  int c = -32768;
  for (int k = 0; k < n; ++k) {
    BYTE* st = OnStave(s, k);
    if (!st) return 0xffff;
    const int x = page.x - RdS(st, stv::kRect);
    places[static_cast<std::size_t>(k)] = TimePlace(st, x);
    if (places[static_cast<std::size_t>(k)] < 0) {
      StartCursor(s, 3);
      return 0xffff;
    }
    c = std::max(c, x + (staveOffsets ? staveOffsets[k] : 0));
  }
  ScoreWorkspace* ws = GetCurrentScore();
  DWORD result = 0xffff;
  for (int k = 0; k < n; ++k) {
    BYTE* st = OnStave(s, k);
    const int h = H(st), x = page.x - RdS(st, stv::kRect);
    const int place = places[static_cast<std::size_t>(k)];
    SeekRecordOffset(s, 3, place);
    BYTE* r = InsertRecordHere(s, 3, 20, REC_TMSG);
    if (!r) continue;
    WrW(r, 16, x);
    r[18] = static_cast<BYTE>(numerator);
    r[19] = static_cast<BYTE>(denominator);
    r[rec::kFlags] |= static_cast<BYTE>(extraFlags);
    const int cc = c - h / 8;
    WrW(r, rec::kHalfWidth, h >> 2);
    WrW(r, rec::kBox, cc - h / 4);
    WrW(r, rec::kBox + 2, 0);
    WrW(r, rec::kBox + 4, cc + h / 4);
    WrW(r, rec::kBox + 6, h);
    ScoreLayout().LayoutTimeSignature(s, place, cc - h / 4, 3);
    // One x for every new signature: behind the widest object before it.
    st = RowStave(s, 3);
    int widest = -32768;
    for (int o : Objects(st)) {
      if (o >= place) break;
      if (GetRecordType(R(st, o)) <= 15) widest = std::max(widest, Right(R(st, o)));
    }
    BYTE* t = R(st, place);
    const int w = RdS(t, rec::kBox + 4) - RdS(t, rec::kBox);
    // Moves the laid-out box right if needed, keeping its width: with the widest object ending at
    // 150 and a height of 80, it starts at 160 or further right.
    const int left = std::max(widest + h / 8, static_cast<int>(RdS(t, rec::kBox)));
    WrW(t, rec::kBox, left);
    WrW(t, rec::kBox + 4, left + w);
    WrW(t, rec::kHalfWidth, w / 2);
    if (k == first) result = static_cast<DWORD>(place);
    ScoreConverter().SyncBarRange(ws, s, 3, k, place, Index(s, 3, 2), Index(s, 3, 1), Index(s, 3, 0), -1,
                                  Index(s, 3, 2), Index(s, 3, 1), Index(s, 3, 0));
  }
  StartCursor(s, 3);
  if (result != 0xffff) SeekRecordOffset(s, 0, static_cast<int>(result));
  return result;
}

DWORD InsertTimeSignature(ScoreRoot* s, POINT page, int numerator, int denominator) {
  const int zero[36] = {};
  return InsertTimeSignatures(s, page, zero, numerator, denominator, 0);
}

// kinds and counts are indexed by part, widths and xOffsets by stave. As with the time signatures,
// every stave is examined first and one refusal stops the whole call. 0xffff is also the answer
// when there is nothing to change.
DWORD InsertKeySignatures(ScoreRoot* s, POINT page, const int* widths, const int* xOffsets, const int* kinds,
                          const int* counts) {
  if (!s || Level(s, 0) < LEVEL_STAVE || !kinds || !counts) return 0xffff;
  const int n = static_cast<int>(GetStaveCount(s, 0)), first = Index(s, 0, 3);
  const CStaveList* list = GetEffectiveStaveList(s, 0);
  auto partOf = [&](int k) {
    int p = list && k < list->wCount ? list->entries[k].bPart : k;
    return p < kMaxParts ? p : 0;
  };
  const int firstPart = partOf(0);
  std::vector<int> places(static_cast<std::size_t>(n), -1);
  bool allEqual = true, anyCount = false, anyKeyAtPlace = false;
  for (int k = 0; k < n; ++k) {
    BYTE* st = OnStave(s, k);
    if (!st) return 0xffff;
    const int h = H(st), x = page.x - RdS(st, stv::kRect), y = page.y - RdS(st, stv::kRect + 2);
    int kind = 0, count = 0, bar = -1, clef = -1, stop = -1;
    bool doubtful = false;
    std::vector<int> objs = Objects(st);
    if (objs.size() < 2) return 0xffff;
    // Finds the key in force left of the point (kind, count) and the first object at or behind it
    // (stop).
    for (std::size_t i = 1; i < objs.size(); ++i) {
      const int off = objs[i];
      const BYTE* r = R(st, off);
      const int ox = X(r);
      if (GetRecordType(r) > 15 && ox < x) continue;
      CShortRect box{RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6)};
      if (ox > x || IsTag(r, "send") || PtInShortRect(&box, POINT{x, y})) {
        if (IsTag(r, "kysg") && ox > x) return 0xffff;
        stop = off;
        break;
      }
      if (IsTag(r, "kysg")) {
        kind = r[20];
        count = r[21];
      } else if (IsTag(r, "barl")) {
        if (bar >= 0) doubtful = true;
        bar = off;
      } else if (IsTag(r, "clef")) {
        if (clef >= 0) doubtful = true;
        clef = off;
      } else if (!IsTag(r, "tmsg") && RdS(r, rec::kBox) > h) {
        bar = clef = -1;
        doubtful = true;
      }
    }
    const int part = partOf(k);
    // The flag stays true only when every stave already has the wanted key and all agree with the
    // first stave's part.
    if (kind != kinds[part] || count != counts[part] || kind != kinds[firstPart] || count != counts[firstPart])
      allEqual = false;
    if (stop < 0 || (bar < 0 && clef < 0)) return 0xffff;
    if (doubtful && (bar < 0 || (clef >= 0 && RdS(R(st, bar), rec::kBox) < RdS(R(st, clef), rec::kBox)))) return 0xffff;
    int place = stop;
    const BYTE* sr = R(st, stop);
    // The key signature goes in front of a time signature, but only where a barline or clef comes
    // directly before and no key signature follows.
    if (IsTag(sr, "tmsg")) {
      const int before = PrevObject(st, stop);
      if (before < 0 || !(IsTag(R(st, before), "barl") || IsTag(R(st, before), "clef"))) return 0xffff;
      const int after = Next(st, stop);
      if (after >= 0 && IsTag(R(st, after), "kysg")) return 0xffff;
    }
    const int before = PrevObject(st, place);
    if (before > 0 && GetRecordType(R(st, before)) <= 15 && !IsSig(R(st, before)) && !IsTag(R(st, before), "barl") &&
        RdS(R(st, before), rec::kBox) > h)
      return 0xffff;
    if (IsTag(R(st, place), "kysg") || (IsTag(R(st, place), "clef") && !(R(st, place)[16] & 0x80))) return 0xffff;
    places[static_cast<std::size_t>(k)] = place;
    if (counts[part]) anyCount = true;
    if (count) anyKeyAtPlace = true;
  }
  if (allEqual || (!anyCount && !anyKeyAtPlace)) {
    StartCursor(s, 3);
    return 0xffff;
  }
  ScoreWorkspace* ws = GetCurrentScore();
  DWORD result = 0xffff;
  for (int k = 0; k < n; ++k) {
    const int part = partOf(k);
    if (!kinds[part] && !counts[part]) continue;
    BYTE* st = OnStave(s, k);
    const int h = H(st), x = page.x - RdS(st, stv::kRect);
    const int place = places[static_cast<std::size_t>(k)];
    SeekRecordOffset(s, 3, place);
    BYTE* r = InsertRecordHere(s, 3, 24, REC_KYSG);
    if (!r) continue;
    const int xo = xOffsets ? xOffsets[k] : 0, w = widths ? widths[k] : 0;
    WrW(r, 16, x);
    r[20] = static_cast<BYTE>(kinds[part]);
    r[21] = static_cast<BYTE>(counts[part]);
    WrW(r, rec::kBox, x + xo);
    WrW(r, rec::kBox + 2, 0);
    WrW(r, rec::kBox + 4, x + xo + w);
    WrW(r, rec::kBox + 6, h);
    WrW(r, rec::kHalfWidth, 0);
    // The update may delete the new record as a repeat, or others before it, so its offset is
    // tracked.
    int kept = place;
    UpdateSignatures(s, 3, &kept);
    if (kept < 0) continue;
    st = RowStave(s, 3);
    // UpdateSignatures removes such a record itself unless flag 0x20 of the score part switches
    // that step off.
    if (R(st, kept)[21] == 0 && R(st, kept)[19] == 0) {
      SeekRecordOffset(s, 3, kept);
      DeleteStaveBytes(s, 3, 24);
      continue;
    }
    if (k == first) result = static_cast<DWORD>(kept);
    ScoreConverter().SyncBarRange(ws, s, 3, k, kept, Index(s, 3, 2), Index(s, 3, 1), Index(s, 3, 0), -1, Index(s, 3, 2),
                                  Index(s, 3, 1), Index(s, 3, 0));
  }
  StartCursor(s, 3);
  SelectStave(s, 0, first);
  if (result != 0xffff) SeekRecordOffset(s, 0, static_cast<int>(result));
  return result;
}

// Makes the first stave's time signatures hold for every stave. In each system the opening ones
// are removed, one is put in where pending asks for it, and later changes are replaced in all
// staves. Row 0 walks and is put back at the end.
DWORD UnifyTimeSignatures(int) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  if (!s || Level(s, 0) < LEVEL_SCOREPART) return 0xffff;
  CursorPos saved;
  SaveCursorPosition(s, 0, &saved);
  const int sp = Index(s, 0, 0);
  int num = 0, den = 4;
  bool found = false;
  // The first time signature of the first system's first stave, in its opening area.
  StartCursor(s, 0);
  SelectScorePart(s, 0, sp);
  if (SelectPage(s, 0, 0) && SelectSystem(s, 0, 0) && SelectStave(s, 0, 0)) {
    BYTE* st = RowStave(s, 0);
    for (int o : Objects(st)) {
      const BYTE* r = R(st, o);
      if (X(r) > 4 * H(st)) break;
      if (IsTag(r, "tmsg")) {
        num = r[18];
        den = r[19];
        found = true;
        break;
      }
    }
  }
  (void)found;
  // Set for the first system, and again when a time signature stands so close to a system's end
  // that the next system has to open with it.
  bool pending = true;
  for (int pg = 0; SelectPage(s, 0, pg); ++pg) {
    for (int sy = 0; SelectSystem(s, 0, sy); ++sy) {
      const int n = static_cast<int>(GetStaveCount(s, 0));
      // Time signatures of the opening areas go.
      DeleteTimeSignaturesWhere(s, n, [](const BYTE* st, const BYTE* r) { return RdS(r, rec::kBox) < 4 * H(st); });
      if (!SelectStave(s, 0, 0)) continue;
      BYTE* st = RowStave(s, 0);
      const int h = H(st);
      if (pending)
        InsertTimeSignature(s, POINT{RdS(st, stv::kRect) + h / 2, RdS(st, stv::kRect + 2) + h / 2}, num, den);
      pending = false;
      // Further time signatures of the first stave, left to right, made the same in all staves.
      SelectStave(s, 0, 0);
      st = RowStave(s, 0);
      std::vector<std::pair<int, int>> changes;  // x, packed value
      for (int o : Objects(st)) {
        const BYTE* r = R(st, o);
        if (IsTag(r, "tmsg") && RdS(r, rec::kBox) >= 4 * h) {
          // Packed with the lower number in the high byte: 3 over 4 becomes 4 * 256 + 3 = 1027.
          changes.push_back({X(r), r[19] << 8 | r[18]});
          // 44 bytes are room for the signature's own 20 and one key signature of 24; a barline of
          // 32 behind it would be too much.
          if (Last(st) - o <= 44) pending = true;
        }
      }
      // The changes were collected as x positions, which stay good while the deletions and
      // insertions below shift the offsets. num and den keep the last change for the next system.
      for (auto [x, value] : changes) {
        num = value & 0xff;
        den = value >> 8;
        DeleteTimeSignaturesWhere(s, n, [x = x](const BYTE*, const BYTE* r) {
          return X(r) >= x - 8 * g_nDpiUnit && X(r) <= x + 8 * g_nDpiUnit;
        });
        SelectStave(s, 0, 0);
        st = RowStave(s, 0);
        InsertTimeSignature(s, POINT{RdS(st, stv::kRect) + x, RdS(st, stv::kRect + 2) + h / 2}, num, den);
      }
      ReleaseStave(s, 0);
    }
    ReleaseSystem(s, 0);
  }
  RestoreCursorPosition(s, 0, &saved);
  return 1;
}

// Gives each part one opening clef from system to system. With bFromStart a clef change inside a
// system is kept and becomes the part's clef for the systems after it; otherwise the walk starts
// at the current system and such changes are deleted.
DWORD UnifyClefs(BOOL bFromStart) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  if (!s || Level(s, 0) < (bFromStart ? LEVEL_SCOREPART : LEVEL_SYSTEM)) return 0xffff;
  const int sp = Index(s, 0, 0);
  int page = bFromStart ? 0 : Index(s, 0, 1), system = bFromStart ? 0 : Index(s, 0, 2);
  int codes[kMaxParts];
  std::fill(codes, codes + kMaxParts, -1);
  auto openingClef = [&](BYTE* st) {
    const int h = H(st);
    for (int o : Objects(st)) {
      const BYTE* r = R(st, o);
      if (o == 0) continue;
      if (IsTag(r, "clef")) return o;
      if (EndsOpeningArea(r, h)) return -1;
    }
    return -1;
  };
  StartCursor(s, 0);
  SelectScorePart(s, 0, sp);
  bool collected = false;
  for (; SelectPage(s, 0, page); ++page, system = 0) {
    for (; SelectSystem(s, 0, system); ++system) {
      const int n = static_cast<int>(GetStaveCount(s, 0));
      // Only the first system visited is read in advance; a part that appears later brings its own
      // opening clef.
      if (!collected) {
        for (int k = 0; k < n; ++k) {
          if (!SelectStave(s, 0, k)) continue;
          BYTE* st = RowStave(s, 0);
          const int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 0)));
          const int c = openingClef(st);
          if (c >= 0 && part < kMaxParts) codes[part] = R(st, c)[16] & 0x7f;
        }
        collected = true;
      }
      for (int k = 0; k < n; ++k) {
        if (!SelectStave(s, 0, k)) continue;
        BYTE* st = RowStave(s, 0);
        const int h = H(st);
        const int part = std::min<int>(static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 0))), kMaxParts - 1);
        int c = openingClef(st);
        if (c >= 0) {
          if (codes[part] >= 0)
            R(st, c)[16] = static_cast<BYTE>(codes[part]);
          else
            codes[part] = R(st, c)[16] & 0x7f;
        } else {
          // Clef 1 is the fallback, the same that UpdateSignatures assumes at the start of a
          // stave.
          const int code = codes[part] >= 0 ? codes[part] : 1;
          const DWORD made =
              InsertClefAt(s, POINT{RdS(st, stv::kRect) + ((h + 2) >> 2), RdS(st, stv::kRect + 2) + h / 2}, code);
          if (made == 0xffff) continue;
          st = RowStave(s, 0);
          c = static_cast<int>(made);
          BYTE* r = R(st, c);
          // At a height of 80 the new clef's box runs from 20 to 60.
          WrW(r, rec::kBox, (h + 2) >> 2);
          WrW(r, rec::kBox + 4, ((h + 2) >> 2) + ((h + 1) >> 1));
          if (codes[part] < 0) codes[part] = code;
        }
        ScoreLayout().LayoutClef(s, c, RdS(R(st, c), rec::kBox), 0);
        // Clef changes after the opening area.
        for (bool again = true; again;) {
          again = false;
          st = RowStave(s, 0);
          const int opening = openingClef(st);
          for (int o : Objects(st)) {
            if (o <= opening || !IsTag(R(st, o), "clef")) continue;
            if (bFromStart) {
              codes[part] = R(st, o)[16] & 0x7f;
            } else {
              BYTE* r = R(st, o);
              DeleteClefAt(
                  s, POINT{RdS(st, stv::kRect) + RdS(r, rec::kBox), RdS(st, stv::kRect + 2) + RdS(r, rec::kBox + 2)});
              again = true;
              break;
            }
          }
        }
      }
      ReleaseStave(s, 0);
    }
    ReleaseSystem(s, 0);
  }
  return 1;
}

namespace {

struct KeyValue {
  int kind = 255, count = 0, x = 0, width = 0;  // kind 255: none collected
};

int PartOfStave(ScoreRoot* s, int k) {
  const CStaveList* list = GetEffectiveStaveList(s, 0);
  int p = list && k < std::min<int>(list->wCount, 36) ? list->entries[k].bPart : k;
  return p < kMaxParts ? p : kMaxParts - 1;
}

// The key signature of a stave's opening area; -1 when none.
int OpeningKey(BYTE* st) {
  const int h = H(st);
  for (int o : Objects(st)) {
    const BYTE* r = R(st, o);
    if (o == 0) continue;
    // Tested before EndsOpeningArea, which would itself stop at a key signature.
    if (IsTag(r, "kysg")) return X(r) > 4 * h ? -1 : o;
    if (EndsOpeningArea(r, h)) return -1;
  }
  return -1;
}

void Collect(ScoreRoot* s, KeyValue* values) {
  const int n = static_cast<int>(GetStaveCount(s, 0));
  for (int k = 0; k < n; ++k) {
    if (!SelectStave(s, 0, k)) continue;
    BYTE* st = RowStave(s, 0);
    // Each part present in this system is reset first, so a stave without an opening key reads as
    // 255; parts missing here keep their earlier value.
    KeyValue& v = values[PartOfStave(s, k)];
    v = KeyValue{};
    const int o = OpeningKey(st);
    if (o < 0) continue;
    const BYTE* r = R(st, o);
    v = {r[20], r[21], RdS(r, rec::kBox), RdS(r, rec::kBox + 4) - RdS(r, rec::kBox)};
  }
}

// Inserts the collected values at stave x in every stave of row 0's system; true when any went in.
bool InsertValues(ScoreRoot* s, const KeyValue* values, int staveX) {
  // Brings the values, which are kept by part, into the form InsertKeySignatures wants: kinds and
  // counts by part, widths by stave. An uncollected part goes in as 0 and 0 and gets no record.
  int kinds[36] = {}, counts[36] = {}, widths[36] = {}, offsets[36] = {};
  const int n = static_cast<int>(GetStaveCount(s, 0));
  for (int p = 0; p < 36; ++p)
    if (values[p].kind != 255) kinds[p] = values[p].kind, counts[p] = values[p].count;
  for (int k = 0; k < n && k < 36; ++k) widths[k] = values[PartOfStave(s, k)].width;
  SelectStave(s, 0, 0);
  BYTE* st = RowStave(s, 0);
  const POINT p{RdS(st, stv::kRect) + staveX, RdS(st, stv::kRect + 2) + H(st) / 2};
  return InsertKeySignatures(s, p, widths, offsets, kinds, counts) != 0xffff;
}

int NextKeyAfter(BYTE* st, int from) {
  for (int o : Objects(st))
    if (o > from && IsTag(R(st, o), "kysg")) return o;
  return -1;
}

// Goes through one system from left to right in rounds. Each round takes the next key signature of
// every stave, picks the leftmost and treats all that overlap it in x as one group, which is
// deleted and, if it changes the key, inserted again with the agreed values. pos holds how far
// each stave has got.
void AlignSystem(ScoreRoot* s, KeyValue* values, BOOL perSystem) {
  const int n = static_cast<int>(GetStaveCount(s, 0));
  if (n <= 0) return;
  std::vector<int> pos(static_cast<std::size_t>(n), 0);
  const int firstPart = PartOfStave(s, 0);
  bool first = true;
  for (int guard = 0; guard < 256; ++guard) {
    std::vector<int> key(static_cast<std::size_t>(n), -1);
    int step = -1, stepX = 32767;
    CShortRect rect{};
    for (int k = 0; k < n; ++k) {
      SelectStave(s, 0, k);
      BYTE* st = RowStave(s, 0);
      key[static_cast<std::size_t>(k)] = NextKeyAfter(st, pos[static_cast<std::size_t>(k)]);
      pos[static_cast<std::size_t>(k)] =
          key[static_cast<std::size_t>(k)] >= 0 ? key[static_cast<std::size_t>(k)] : Last(st);
      if (key[static_cast<std::size_t>(k)] >= 0) {
        const BYTE* r = R(st, key[static_cast<std::size_t>(k)]);
        if (X(r) < stepX) {
          stepX = X(r);
          step = k;
          rect.Set(RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6));
        }
      }
    }
    SelectStave(s, 0, 0);
    const int h = H(RowStave(s, 0));
    if (step < 0 || (first && stepX > 2 * h)) {
      if (first) {
        const int who = step >= 0 ? step : 0;
        if (pos[static_cast<std::size_t>(who)] > 67) {
          // No key in the opening: the collected one goes behind the opening clef.
          SelectStave(s, 0, 0);
          BYTE* st = RowStave(s, 0);
          int at = (5 * h) / 4;
          for (int o : Objects(st)) {
            if (IsTag(R(st, o), "clef") && !(R(st, o)[16] & 0x80)) {
              at = Right(R(st, o));
              break;
            }
            if (X(R(st, o)) > 4 * h) break;
          }
          InsertValues(s, values, at);
          for (int k = 0; k < n; ++k) {
            SelectStave(s, 0, k);
            const int o = NextKeyAfter(RowStave(s, 0), 0);
            pos[static_cast<std::size_t>(k)] = o >= 0 && X(R(RowStave(s, 0), o)) <= at + h ? o : 0;
          }
        }
      }
      first = false;
      if (step < 0) return;
      continue;
    }
    first = false;
    SelectStave(s, 0, step);
    BYTE* stepStave = RowStave(s, 0);
    const int o = key[static_cast<std::size_t>(step)];
    bool changed = false;
    auto overlaps = [&](BYTE* st, int off) {
      const BYTE* r = R(st, off);
      return RdS(r, rec::kBox) < rect.right && rect.left < RdS(r, rec::kBox + 4);
    };
    if (o > 68 && stepX > 2 * h) {
      // Without perSystem the first stave alone decides and its new key is copied to all 36 parts;
      // with it, each part takes the key of its own stave.
      if (!perSystem) {
        SelectStave(s, 0, 0);
        BYTE* st0 = RowStave(s, 0);
        const int k0 = key[0];
        if (k0 >= 0 && overlaps(st0, k0)) {
          const BYTE* r = R(st0, k0);
          const KeyValue& v = values[firstPart];
          if (r[20] != v.kind || r[21] != v.count) {
            changed = true;
            // A change within the last 44 bytes of the stave does not replace the agreed values.
            if (Last(st0) - k0 > 44)
              for (int p = 0; p < 36; ++p)
                values[p] = {r[20], r[21], RdS(r, rec::kBox), RdS(r, rec::kBox + 4) - RdS(r, rec::kBox)};
          }
        }
      } else {
        for (int k = 0; k < n; ++k) {
          const int kk = key[static_cast<std::size_t>(k)];
          if (kk < 0) continue;
          SelectStave(s, 0, k);
          BYTE* st = RowStave(s, 0);
          if (!overlaps(st, kk)) continue;
          const BYTE* r = R(st, kk);
          KeyValue& v = values[PartOfStave(s, k)];
          if (r[20] != v.kind || r[21] != v.count) {
            changed = true;
            if (kk > 81) v = {r[20], r[21], RdS(r, rec::kBox), RdS(r, rec::kBox + 4) - RdS(r, rec::kBox)};
          }
        }
      }
    }
    (void)stepStave;
    if (o < 82) changed = true;
    // The step's signatures go, and come back with the agreed values when they changed.
    int rightmostX = stepX;
    for (int k = 0; k < n; ++k) {
      const int kk = key[static_cast<std::size_t>(k)];
      if (kk < 0) continue;
      SelectStave(s, 0, k);
      BYTE* st = RowStave(s, 0);
      if (!overlaps(st, kk)) continue;
      rightmostX = std::max(rightmostX, X(R(st, kk)));
      SeekRecordOffset(s, 0, kk);
      DeleteStaveBytes(s, 0, 24);
      // NextKeyAfter looks strictly behind the given offset, so one less lets it find a record
      // newly inserted at kk.
      pos[static_cast<std::size_t>(k)] = kk - 1;
    }
    // A group that brings no new key stays deleted.
    if (changed) {
      // Staves whose opening clefs differ in width lay their keys out at different x: the leftmost x may fall
      // inside a wider clef of another stave, where the insertion refuses. The signatures just deleted would be
      // lost, so they go in at the rightmost of their places instead.
      int insertedX = stepX;
      if (!InsertValues(s, values, stepX) && rightmostX != stepX && InsertValues(s, values, rightmostX))
        insertedX = rightmostX;
      for (int k = 0; k < n; ++k) {
        SelectStave(s, 0, k);
        const int ok = NextKeyAfter(RowStave(s, 0), std::max(pos[static_cast<std::size_t>(k)], 0));
        if (ok >= 0 && X(R(RowStave(s, 0), ok)) <= insertedX + h) pos[static_cast<std::size_t>(k)] = ok;
      }
    }
    for (int k = 0; k < n; ++k) {
      SelectStave(s, 0, k);
      BYTE* st = RowStave(s, 0);
      const int at = pos[static_cast<std::size_t>(k)];
      const int next = at >= 0 ? Next(st, at) : -1;
      if (next >= 0 && next <= Last(st) && IsTag(R(st, next), "tmsg")) pos[static_cast<std::size_t>(k)] = next;
    }
  }
}

}  // namespace

// Reads the opening keys of the first system and aligns every system to them. With bPerSystem each
// system supplies its own opening keys per part; otherwise the first stave's key holds for all
// parts, and a change adopted in one system carries on into the next through values.
DWORD UnifyKeySignatures(BOOL bPerSystem) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  if (!s || Level(s, 0) < LEVEL_SCOREPART) return 0xffff;
  CursorPos saved;
  SaveCursorPosition(s, 0, &saved);
  const int sp = Index(s, 0, 0);
  KeyValue values[36];
  StartCursor(s, 0);
  SelectScorePart(s, 0, sp);
  if (SelectPage(s, 0, 0) && SelectSystem(s, 0, 0)) Collect(s, values);
  if (!bPerSystem) {
    const KeyValue v = values[PartOfStave(s, 0)];
    for (KeyValue& each : values) each = v;
  }
  for (int pg = 0; SelectPage(s, 0, pg); ++pg) {
    for (int sy = 0; SelectSystem(s, 0, sy); ++sy) {
      if (bPerSystem && !(pg == 0 && sy == 0)) Collect(s, values);
      AlignSystem(s, values, bPerSystem);
      ReleaseStave(s, 0);
    }
    ReleaseSystem(s, 0);
  }
  StartCursor(s, 0);
  RestoreCursorPosition(s, 0, &saved);
  return 1;
}
