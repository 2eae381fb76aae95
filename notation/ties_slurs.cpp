// Ties and slurs: finding a tie's second note, the record pair within a system and across a break, the curves
// stored in the records, and the lookups and removal of a note's tie.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "notation/curve_geometry.h"
#include "notation/notation_internal.h"
#include "notation/score_operations.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "score/score.h"
#include "score/score_services.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// Slur records have this size too: ComputeSlurCurve copies a whole slur record with it, as
// ComputeTieCurve does for a tie.
constexpr int kTieRecordSize = 40;
constexpr int kNoteRecordSize = 18;
// Each cursor position counts as a step, including those passed over in the first note's own
// column or in another voice.
constexpr int kMaxTieSearchSteps = 32;

struct NotePlace {
  int column, stem, note;
};

// The chord column, stem and note that stand before a record of row's stave (-1 where none).
NotePlace PlaceBefore(CKVXScore* obj, int row, int offset) {
  // A column clears the stem and note, and a stem clears the note, so the three offsets belong
  // together. With a column at 100, a stem at 140 and a note at 160, a record at 178 gives {100,
  // 140, 160}; a new column at 178 would give {178, -1, -1} for whatever follows it.
  NotePlace p{-1, -1, -1};
  BYTE* st = Stream(obj, row);
  for (int off = 0; st && off >= 0 && off < offset && off <= LastRecord(st); off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (Tag(r, "vrte") || Tag(r, "grcn")) p = {off, -1, -1};
    if (Tag(r, "stem")) p.stem = off, p.note = -1;
    if (Tag(r, "not~")) p.note = off;
  }
  return p;
}

// Row 0's score part, page, system and stave, selected again by Back (as often as needed) and when it goes.
class RowKeeper {
 public:
  // The indices are read once here, so Back returns to the place row 0 had at construction however
  // often it has moved since.
  explicit RowKeeper(ScoreRoot* s) : m_s(s) {
    m_index[0] = static_cast<int>(GetScorePartIndex(s, 0));
    m_index[1] = static_cast<int>(GetPageIndex(s, 0));
    m_index[2] = static_cast<int>(GetSystemIndex(s, 0));
    m_index[3] = static_cast<int>(GetStaveIndex(s, 0));
  }
  ~RowKeeper() { Back(); }
  RowKeeper(const RowKeeper&) = delete;
  RowKeeper& operator=(const RowKeeper&) = delete;
  bool Back() {
    // The selection goes from the score part down to the stave, because each index counts within
    // the level above it. The first step that fails ends the chain.
    return SelectScorePart(m_s, 0, m_index[0]) && SelectPage(m_s, 0, m_index[1]) && SelectSystem(m_s, 0, m_index[2]) &&
           SelectStave(m_s, 0, m_index[3]);
  }

 private:
  ScoreRoot* m_s;
  int m_index[4];
};

// Moves row 0 from its stave to the stave of the part in the next system, or in the next page's first system.
bool SelectNextSystemStave(CKVXScore* obj, int part) {
  ScoreRoot* s = obj->Current();
  const int page = static_cast<int>(GetPageIndex(s, 0));
  const int system = static_cast<int>(GetSystemIndex(s, 0));
  // The next system of the same page is tried first, and only when there is none the first system
  // of the next page. A failure can leave row 0 moved, so the caller has to restore it.
  if (!SelectSystem(s, 0, system + 1)) {
    if (!SelectPage(s, 0, page + 1) || !SelectSystem(s, 0, 0)) return false;
  }
  const int stave = obj->FindStaveOfPart(0, part);
  return stave >= 0 && stave != 0xffff && SelectStave(s, 0, stave) != 0;
}

// True when a tie record of the row's stave carries the id.
bool TieIdUsed(CKVXScore* obj, int row, WORD id) {
  BYTE* st = Stream(obj, row);
  for (int off = 0; st && off >= 0 && off <= LastRecord(st); off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    // Both halves are checked, since the two records of a tie carry one id at byte 16 and a new
    // tie must not share it.
    if ((Tag(r, "tieb") || Tag(r, "tie-")) && RdW(r, 16) == id) return true;
  }
  return false;
}

// The high four bits of byte 11 belong to a tie that starts at the note, the low four to one that
// ends there. Bits are added with OR so that a note in a chain keeps both: 0x08 from the tie
// before and 0x80 for the next give 0x88.
void SetTieByte(CKVXScore* obj, int note, BYTE bits) {
  if (BYTE* r = Record(obj, 0, note)) r[11] |= bits;
}
// Overwrites the whole byte, unlike SetTieByte, so that a rollback can also clear bits that were
// added.
void PutTieByte(CKVXScore* obj, int note, BYTE value) {
  if (BYTE* r = Record(obj, 0, note)) r[11] = value;
}

void Sync(CKVXScore* obj, int offset) { ScoreConverter().SyncMeasure(obj->m_pWorkspace, obj->Current(), 0, offset); }

// The box of a curve: the normalised union of the rectangle between its ends and the one between its control
// points (either may be flat).
void SetCurveBox(BYTE* r, const POINT* pts) {
  const int l = std::min({pts[0].x, pts[3].x, std::min(pts[1].x, pts[2].x)});
  const int t = std::min({pts[0].y, pts[3].y, std::min(pts[1].y, pts[2].y)});
  const int rr = std::max({pts[0].x, pts[3].x, std::max(pts[1].x, pts[2].x)});
  const int b = std::max({pts[0].y, pts[3].y, std::max(pts[1].y, pts[2].y)});
  StaveRecord::SetBox(r, l, t, rr, b);
}

// The voice slot of the per-voice counters.
int VoiceSlot(int voice) { return voice & 3; }

// The search for a tie's second note from `from` on, shared by the same-stave and the next-system search: up to
// 32 steps, chord column by chord column. Returns 1 with `second` on the answer, 0 when stopped (second then
// stands where the search stopped, or is reset at the stave's end).
int SearchTieTarget(const CNoteCursor& first, CNoteCursor* second, int* counters, BOOL bSameVoiceOnly, bool fromStart) {
  int steps = 0;
  int column = -1;
  bool columnMatched = false, columnOwnVoice = false, columnFirst = true;
  CNoteCursor remembered = *second;
  bool haveRemembered = false;
  // Judges the column just left: 1 takes the remembered note of another voice, -1 gives up because
  // the column began with the first note's voice but held no note of its step, 0 goes on to the
  // next column.
  auto endOfColumn = [&]() -> int {
    if (column < 0) return 0;
    if (haveRemembered) return 1;
    if (!columnMatched && columnOwnVoice) return -1;
    return 0;
  };
  // In the next system the cursor already stands on a candidate, which has to be tested before
  // advancing. In the same stave it still stands on the first note and must leave it.
  bool moved = fromStart ? second->m_nStem >= 0 : second->Advance() != 0;
  while (moved && steps < kMaxTieSearchSteps) {
    ++steps;
    if (second->m_nColumn != first.m_nColumn && !(bSameVoiceOnly && second->m_nVoice != first.m_nVoice)) {
      // A tie reaches no further than the following measure: from measure 5, a note in 6 is
      // accepted and one in 7 ends the search. Negative measure numbers are not compared.
      if (first.m_nMeasure >= 0 && second->m_nMeasure >= 0 && second->m_nMeasure - first.m_nMeasure > 1) return 0;
      if (second->m_nColumn != column) {
        const int done = endOfColumn();
        if (done == 1) {
          *second = remembered;
          return 1;
        }
        if (done == -1) return 0;
        column = second->m_nColumn;
        columnMatched = false;
        columnFirst = true;
      }
      if (columnFirst) columnOwnVoice = second->m_nVoice == first.m_nVoice;
      columnFirst = false;
      if (second->m_nNote >= 0 && second->m_nStep == first.m_nStep) {
        // A match in the same voice wins at once, even over a note of another voice remembered
        // earlier in this column.
        if (second->m_nVoice == first.m_nVoice) return 1;
        columnMatched = true;
        const int own = VoiceSlot(first.m_nVoice), other = VoiceSlot(second->m_nVoice);
        // While either voice has a count, a match in another voice is only counted and not
        // remembered. AddTie passes zeroed counters, so there the first such match is remembered
        // and the counters stay zero.
        if (counters[own] || counters[other]) {
          ++counters[other];
        } else if (!haveRemembered) {
          remembered = *second;
          haveRemembered = true;
        }
      }
    }
    moved = second->Advance() != 0;
  }
  // The end of the stave closes the last column as a new column would. When the step limit ends
  // the loop instead, a remembered note is not taken.
  if (!moved && endOfColumn() == 1) {
    *second = remembered;
    return 1;
  }
  return 0;
}

}  // namespace

// The search starts from a copy of the first cursor, so the first note itself is never offered as
// its own target.
int CKVXScore::FindTieTarget(CNoteCursor* first, CNoteCursor* second, int* counters, BOOL bSameVoiceOnly) {
  if (!first || !second || !counters || first->m_nNote < 0) return 0;
  *second = *first;
  return SearchTieTarget(*first, second, counters, bSameVoiceOnly, false);
}

// On return row 0 stands in the other system, where the offsets in second are valid. The caller
// has to select the old stave again before it uses offsets of the first note; AddTie does so with
// its RowKeeper.
int CKVXScore::FindTieTargetInNextSystem(CNoteCursor* first, CNoteCursor* second, int* counters, BOOL bSameVoiceOnly) {
  ScoreRoot* s = Current();
  if (!first || !second || !counters || !s || first->m_nNote < 0) return 0;
  if (GetCursorLevel(s, 0) < LEVEL_STAVE) return 0;
  if (!SelectNextSystemStave(this, GetStavePart(0, static_cast<int>(GetStaveIndex(s, 0))))) return 0;
  *second = CNoteCursor(this, 0, 0);
  return SearchTieTarget(*first, second, counters, bSameVoiceOnly, true);
}

// Works in the order mark the notes, insert the records, write the id, compute the curve, and
// undoes the steps already taken when one fails. Record offsets hold only for the stave row 0
// stands on and shift with each insertion or deletion, which decides the order of nearly every
// step here.
int CKVXScore::AddTie(CNoteCursor* first, CNoteCursor* second, int direction, TieResult* result) {
  ScoreRoot* s = Current();
  if (result) *result = TieResult{};
  if (!s || !first || first->m_nNote < 0) return 0;
  SetCurrentScore(m_pWorkspace);
  if (GetCursorLevel(s, 0) < LEVEL_STAVE) return 0;
  RowKeeper keep(s);
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  int counters[4] = {};
  CNoteCursor found = second ? *second : CNoteCursor(this, 0, 0);
  if (!second) found.Reset();

  bool within = found.m_nNote > 0;
  bool across = false;
  if (!within) {
    within = FindTieTarget(first, &found, counters, FALSE) != 0;
    // The next system is searched only if the first search ran off the stave. A cursor left
    // standing beyond the first note means that the search was stopped inside this stave, and then
    // there is no tie.
    if (!within && !(found.m_nNote > first->m_nNote || found.m_nStem > first->m_nNote)) {
      across = FindTieTargetInNextSystem(first, &found, counters, FALSE) != 0;
      keep.Back();
    }
  }
  if (!within && !across) return 0;

  BYTE* firstNote = Record(this, 0, first->m_nNote);
  if (!Tag(firstNote, "not~")) return 0;
  // A note that already starts a tie counts as success, with nothing inserted and the result left
  // at its defaults.
  if (firstNote[11] & 0xF0) return 1;
  // A positive direction puts the tie below and a negative one above. Zero lets the note's step
  // decide: 131 gives below, 132 above.
  const bool below = direction > 0 || (direction == 0 && first->m_nStep < 132);
  const BYTE firstWas = firstNote[11];
  const POINT p1 = first->m_ptCentre, p2 = found.m_ptCentre;
  // The position is only a starting value for the id: a note at 400, 250 begins with 650, and the
  // loops further down count up until no tie record uses the number.
  WORD id = static_cast<WORD>(p1.x + p1.y);

  if (within) {
    const int secondNote = found.m_nNote;
    const BYTE secondWas = Record(this, 0, secondNote)[11];
    while (TieIdUsed(this, 0, id)) ++id;
    SetTieByte(this, first->m_nNote, below ? 0xC0 : 0x80);
    SetTieByte(this, secondNote, below ? 0x0C : 0x08);
    // A refused tie leaves the notes and the stave as they were.
    auto fail = [&](int inserted) {
      // The start record goes first, because the saved offsets of the notes are those from before
      // its insertion.
      if (inserted >= 0 && inserted != 0xffff) DeleteRecordAt(s, 0, inserted);
      PutTieByte(this, first->m_nNote, firstWas);
      PutTieByte(this, secondNote, secondWas);
      return 0;
    };
    // The mask 0x80 is contained in each start value set by this method, and 0x08 in each end
    // value, within a stave as well as across a break.
    const DWORD start = InsertTieRecord(s, p1, 0x80);
    if (start == 0 || start == 0xffff) return fail(-1);
    // The start record has to lie behind the 18 bytes of the first note's record.
    if (static_cast<int>(start) < first->m_nNote + kNoteRecordSize) return fail(static_cast<int>(start));
    const int secondNow = secondNote > static_cast<int>(start) ? secondNote + kTieRecordSize : secondNote;
    const DWORD end = InsertTieRecord(s, p2, 0x08);
    if (end == 0 || end == 0xffff) return fail(static_cast<int>(start));
    // The start record has pushed the second note 40 bytes on. With that note at 500 before the
    // insertion it is now at 540, so the end record can begin at 558 at the earliest.
    if (static_cast<int>(end) < secondNote + kNoteRecordSize + kTieRecordSize) {
      DeleteRecordAt(s, 0, static_cast<int>(end));
      return fail(static_cast<int>(start));
    }
    (void)secondNow;
    // The ids are written only after both insertions, and before ComputeTieCurve, which copies the
    // whole start record over the end record.
    WrW(Record(this, 0, static_cast<int>(start)), 16, id);
    WrW(Record(this, 0, static_cast<int>(end)), 16, id);
    if (ComputeTieCurve(static_cast<int>(start), static_cast<int>(end), p1.x, p1.y, p2.x, p2.y, below) < 0) {
      // The later record is deleted first, so the offset of the start record is still right when
      // fail uses it.
      DeleteRecordAt(s, 0, static_cast<int>(end));
      return fail(static_cast<int>(start));
    }
    Sync(this, static_cast<int>(start));
    Sync(this, static_cast<int>(end));
    if (result) {
      result->nStart = static_cast<SHORT>(start);
      result->nEnd = static_cast<SHORT>(end);
    }
    return 1;
  }

  // Across the system break: the first half runs to the stave's right edge, the second comes in after the new
  // system's leading signs.
  SetTieByte(this, first->m_nNote, below ? 0x90 : 0xA0);
  const DWORD start = InsertTieRecord(s, p1, 0x80);
  if (start == 0 || start == 0xffff || !Tag(Record(this, 0, static_cast<int>(start)), "tieb")) {
    PutTieByte(this, first->m_nNote, firstWas);
    return 0;
  }
  // The stave is followed by its part, not by its index, because FindStaveOfPart looks the index
  // up afresh in the next system.
  const int part = GetStavePart(0, static_cast<int>(GetStaveIndex(s, 0)));
  // Row 0 may stand in the next system by now, while start and the first note are offsets in the
  // old stave, so the old stave is selected before anything is deleted or restored.
  auto failFirst = [&]() {
    keep.Back();
    DeleteRecordAt(s, 0, static_cast<int>(start));
    PutTieByte(this, first->m_nNote, firstWas);
    return 0;
  };
  // The id must be free in both staves.
  for (;;) {
    bool used = TieIdUsed(this, 0, id);
    if (!used && SelectNextSystemStave(this, part)) used = TieIdUsed(this, 0, id);
    // Each round has to begin on the first stave again, and the code after the loop writes to the
    // start record there.
    keep.Back();
    if (!used) break;
    ++id;
  }
  BYTE* tieb = Record(this, 0, static_cast<int>(start));
  WrW(tieb, 16, id);
  tieb[18] |= 1;
  // Without an end offset only the start record is written, and the curve runs level at the first
  // note's height to the right edge.
  if (ComputeTieCurve(static_cast<int>(start), -1, p1.x, p1.y, ctx.nLeft + ctx.nWidth, p1.y, below) < 0)
    return failFirst();
  if (result) result->nStart = static_cast<SHORT>(start);

  if (!SelectNextSystemStave(this, part)) return failFirst();
  const int nextStave = static_cast<int>(GetStaveIndex(s, 0));
  const int secondNote = found.m_nNote;
  BYTE* sn = Record(this, 0, secondNote);
  if (!Tag(sn, "not~")) return failFirst();
  const BYTE secondWas = sn[11];
  // From here on a failure has two staves to undo: the second note while row 0 is still on this
  // stave, then the first half through failFirst.
  SetTieByte(this, secondNote, below ? 0x09 : 0x0A);
  const DWORD end = InsertTieRecord(s, p2, 0x08);
  if (end == 0 || end == 0xffff || !Tag(Record(this, 0, static_cast<int>(end)), "tie-")) {
    PutTieByte(this, secondNote, secondWas);
    return failFirst();
  }
  BYTE* tiee = Record(this, 0, static_cast<int>(end));
  WrW(tiee, 16, id);
  tiee[18] |= 1;
  CStaveDrawContext next;
  next.Init(this, 0, nullptr);
  int from = next.nLeft;
  CStaveWalker walk(this, 0);
  for (const char* tag : {"clef", "kysg", "tmsg"}) {
    const int at = walk.Next(0, tag);
    // Signs behind the end record, such as a clef change later in the stave, are ignored. The last
    // sign accepted sets the start: a right edge of 90, a space of 16 and a stave left of 100 give
    // 206.
    if (at >= 0 && at < static_cast<int>(end)) {
      RECT box{};
      StaveRecord::GetBox(Record(this, 0, at), &box);
      from = box.right + next.nSpace + next.nLeft;
    }
  }
  // The end half's curve is computed on its own stave.
  {
    if (ComputeTieCurve(-1, static_cast<int>(end), from, p2.y, p2.x, p2.y, below) < 0) {
      DeleteRecordAt(s, 0, static_cast<int>(end));
      PutTieByte(this, secondNote, secondWas);
      return failFirst();
    }
  }
  // Both syncs take an offset in row 0's current stave, so the end is synced before going back and
  // the start after it.
  Sync(this, static_cast<int>(end));
  if (result) {
    result->nEnd = static_cast<SHORT>(end);
    result->nNextStave = nextStave;
  }
  keep.Back();
  Sync(this, static_cast<int>(start));
  return 1;
}

// Writes the curve relative to the stave's top left corner and returns the offset of the record
// written, or -1. The last coordinate is unnamed because both ends lie at the height derived from
// y1.
int CKVXScore::ComputeTieCurve(int startOffset, int endOffset, int x1, int y1, int x2, int, BOOL bBelow) {
  const int written = startOffset >= 0 ? startOffset : endOffset;
  BYTE* r = Record(this, 0, written);
  if (written < 0 || !r) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const int s = ctx.nSpace;
  if (s <= 0) return -1;
  const int q = s >> 2;
  const int mid = (x1 + x2 + q) >> 1;
  // The ends are drawn in from the notes by about a space. With a space of 16, x from 100 to 300
  // gives q 4, mid 202 and h 86, so the curve runs from 116 to 288.
  int h = mid - s - x1;
  int y = y1;
  const bool isShort = h < s;
  // Notes this close leave too little room between them, so the curve gets a half width of one
  // space and moves away from the notes. For x from 100 to 140 and a space of 16, h is 6 and
  // becomes 16, and the curve moves by 10.
  if (isShort) {
    h = s;
    int v = 2 * s / 3;
    const int fromTop = y1 - ctx.nTop;
    // The second remainder keeps the result in 0 to s - 1 above the stave too: -5 with a space of
    // 16 gives 11, where a single % would give -5.
    const int m = ((fromTop % s) + s) % s;
    const bool onLine = m <= 1 || m >= s - 1;
    // A note on a line within the stave gets another half space, so 10 becomes 18 with a space of
    // 16.
    if (onLine && (bBelow ? fromTop < ctx.nHeight : fromTop > 0)) v += s / 2;
    y = bBelow ? y1 + v : y1 - v;
  }
  const int ey = (bBelow ? y + q : y - q) - ctx.nTop;
  POINT l{mid - h - ctx.nLeft, ey}, rr{mid + h - ctx.nLeft, ey};
  POINT c1{}, c2{};
  GetCurveControlPoints(l.x, l.y, rr.x, rr.y, bBelow, &c1, &c2, 1);
  if (c1.x != l.x) {
    const int d = s / 6;
    if (isShort) {
      c1.y += bBelow ? d : -d;
      c2.y += bBelow ? d : -d;
    } else {
      if (bBelow) {
        l.x -= d;
        c1.x -= d;
      } else {
        rr.x += d;
        c2.x += d;
      }
      const double k = c1.x != l.x ? static_cast<double>(c1.y - l.y) / (c1.x - l.x) : 0.0;
      const int dx = l.x + ctx.nLeft - x1;
      const int dy = l.y + ctx.nTop - y1;
      // Moves the curve three tenths of the way towards the height at which its first control
      // line, extended back to x1, would meet y1. With k 0.9, dx 14 and dy 4 this is 0.3 * 8.6,
      // cut to 2.
      const int shift = static_cast<int>(0.3 * (k * dx - dy));
      l.y += shift;
      c1.y += shift;
      c2.y += shift;
      rr.y += shift;
    }
  }
  const POINT pts[4] = {l, c1, c2, rr};
  for (int i = 0; i < 4; ++i) {
    WrW(r, 20 + 4 * i, pts[i].x);
    WrW(r, 22 + 4 * i, pts[i].y);
  }
  SetCurveBox(r, pts);
  if (startOffset >= 0 && endOffset >= 0) {
    BYTE* e = Record(this, 0, endOffset);
    if (e) {
      // The copy brings the id and the flags along with the points and the box. The tag has to be
      // written again afterwards, or the end would read as a second start.
      std::memcpy(e, r, kTieRecordSize);
      std::memcpy(e, "tie-", 4);
    }
  }
  return written;
}

int CKVXScore::FindNoteTie(int row, int noteOffset, BOOL bStart) {
  BYTE* st = Stream(this, row);
  if (!Tag(At(st, noteOffset), "not~")) return -1;
  const char* tag = bStart ? "tieb" : "tie-";
  for (int off = NextOffset(st, noteOffset); off >= 0; off = NextOffset(st, off)) {
    // The first record with the tag decides. The limit of 58 bytes leaves room for one other tie
    // record in between: for a note at 500, records at 518 and 558 are accepted and one at 576 is
    // not.
    if (Tag(At(st, off), tag)) return off - noteOffset <= kNoteRecordSize + kTieRecordSize ? off : -1;
  }
  return -1;
}

int CKVXScore::DeleteNoteTie(int noteOffset) {
  ScoreRoot* s = Current();
  const BYTE* note = Record(this, 0, noteOffset);
  if (!s || !Tag(note, "not~") || note[11] == 0) return 0;
  CScoreCursorState keep(this, 0, TRUE);
  int tie = -1;
  // On a note with two ties the one that starts there is taken first; the one that ends there is
  // tried only if no start record is found.
  if (note[11] >= 16) tie = FindNoteTie(0, noteOffset, TRUE);
  if (tie < 0 && (note[11] & 0x0F)) tie = FindNoteTie(0, noteOffset, FALSE);
  if (tie < 0) return 0;
  // The tie's chord becomes the row's position, which ScoreDeleteTie puts back afterwards.
  const NotePlace p = PlaceBefore(this, 0, tie);
  SeekChordNote(s, 0, p.column, p.stem, p.note);
  const int id = RdW(Record(this, 0, tie), 16);
  ScoreDeleteTie(s, id);
  return 1;
}

// With ends given, they are used as they are and side 0 means above. Without them the slur is hung
// on the first and last chord column in the search rectangle, and side 0 goes by the top of the
// box already stored.
int CKVXScore::ComputeSlurCurve(int slurOffset, int endOffset, const CShortRect& search, int side,
                                const CShortRect* ends, const CShortRect* controls) {
  BYTE* slur = Record(this, 0, slurOffset);
  BYTE* end = Record(this, 0, endOffset);
  if (!Tag(slur, "slur") || !Tag(end, "slu-")) return -1;
  CStaveDrawContext ctx;
  ctx.Init(this, 0, nullptr);
  const int s = ctx.nSpace;
  POINT p0{}, p3{};
  bool below;
  if (ends) {
    p0 = {ends->left, ends->top};
    p3 = {ends->right, ends->bottom};
    below = side > 0;
  } else {
    const DWORD both = FindChordColumnsInRect(0, search);
    const int firstCol = LOWORD(both), lastCol = HIWORD(both);
    // Both offsets come packed in one DWORD, with 0xffff for a missing column. A slur needs two
    // different columns.
    if (firstCol == 0xffff || lastCol == 0xffff || firstCol == lastCol) return -1;
    below = side > 0 || (side == 0 && RdS(slur, rec::kBox + 2) > 0);
    RECT a{}, b{};
    StaveRecord::GetBox(Record(this, 0, firstCol), &a);
    StaveRecord::GetBox(Record(this, 0, lastCol), &b);
    p0 = {a.left, below ? a.bottom + s : a.top - s};
    p3 = {b.right, below ? b.bottom + s : b.top - s};
  }
  POINT c1{}, c2{};
  if (controls) {
    c1 = {controls->left, controls->top};
    c2 = {controls->right, controls->bottom};
    if (below) std::swap(c1, c2);
  } else {
    GetCurveControlPoints(p0.x, p0.y, p3.x, p3.y, below, &c1, &c2, 0);
  }
  // The points are stored from left to right, and the control points change places with the ends
  // so that each stays next to its own.
  if (p3.x < p0.x) {
    std::swap(p0, p3);
    std::swap(c1, c2);
  }
  const POINT pts[4] = {p0, c1, c2, p3};
  for (int i = 0; i < 4; ++i) {
    WrW(slur, 20 + 4 * i, pts[i].x);
    WrW(slur, 22 + 4 * i, pts[i].y);
  }
  SetCurveBox(slur, pts);
  RECT box{};
  StaveRecord::GetBox(slur, &box);
  std::memcpy(end, slur, kTieRecordSize);
  std::memcpy(end, "slu-", 4);
  // The x offsets that sort the two records among the stave's objects.
  BYTE* st = Stream(this, 0);
  int first = -1, last = -1;
  for (int off = NextOffset(st, slurOffset); off >= 0 && off < endOffset; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (Tag(r, "vrte") || Tag(r, "grcn")) {
      if (first < 0) first = off;
      last = off;
    }
  }
  const int endWidth = box.right - box.left;
  if (first >= 0) {
    // With a box from 100 to 300, a first column at 90 gives the slur -10, and a last column
    // ending at 320 gives the end record 220 instead of the box's width of 200.
    const int lead = RdS(At(st, first), rec::kBox) - box.left;
    StaveRecord::SetHalfWidth(slur, lead < 0 ? lead : 0);
    const int reach = RdS(At(st, last), rec::kBox + 4) - box.left;
    StaveRecord::SetHalfWidth(end, std::max(reach, endWidth));
  } else {
    StaveRecord::SetHalfWidth(slur, 0);
    StaveRecord::SetHalfWidth(end, endWidth);
  }
  return slurOffset;
}

int CKVXScore::DrawSlurOrTie(int row, CDC* dc, int offset, CStaveDrawContext* ctx) {
  const BYTE* r = Record(this, row, offset);
  if (!r || !dc || !ctx) return 1;
  const COLORREF colour = GetSymbolColour(row, offset, ctx);
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  if (!dc->RectVisible(box)) return 1;
  DrawLayoutBox(dc, box, 0);
  // The points go to device units in pairs, as the corners of two boxes.
  POINT pts[4];
  for (int i = 0; i < 4; i += 2) {
    RECT pair{RdS(r, 20 + 4 * i), RdS(r, 22 + 4 * i), RdS(r, 24 + 4 * i), RdS(r, 26 + 4 * i)};
    ctx->ScaleBoxToDevice(&pair);
    pts[i] = POINT{pair.left + ctx->nDevLeft, pair.top + ctx->nDevTop};
    pts[i + 1] = POINT{pair.right + ctx->nDevLeft, pair.bottom + ctx->nDevTop};
  }
  // A slur is drawn a little heavier than a tie.
  const bool slur = Tag(r, "slur");
  // With a line width of 4 a slur gets 5 and a tie 3, which become thicknesses of 6 and 3. The
  // lower bound of 1 keeps the curve visible when the width rounds down to 0.
  const int w = ctx->nDevLineWidth;
  const int wPrime = slur ? w + w / 4 : w - w / 4;
  const int thickness = std::max(5 * wPrime / 4, 1);
  CPen pen(PS_SOLID, 0, colour);
  CPen* old = dc->SelectObject(&pen);
  const int drawn = DrawThickCurve(dc, pts, thickness, m_nShapeEditState ? FALSE : TRUE);
  if (m_nShapeEditState && drawn) {
    // The shape's handles: the control lines and their squares (a slur's ends can be dragged too).
    dc->MoveTo(pts[0]);
    dc->LineTo(pts[1]);
    dc->MoveTo(pts[2]);
    dc->LineTo(pts[3]);
    for (int i = 0; i < 4; ++i)
      if (slur || i == 1 || i == 2)
        dc->FillSolidRect(CRect(pts[i].x - 3, pts[i].y - 3, pts[i].x + 3, pts[i].y + 3), colour);
  }
  // The old pen must be back in the device context before pen is destroyed at the end of the
  // method, since GDI does not delete a pen that is still selected.
  dc->SelectObject(old);
  return 1;
}
