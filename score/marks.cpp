// Spanners, marks, deletion at a point and stem attachments.
#include "score/marks.h"

#include <algorithm>
#include <cstring>

#include "score/note_entry.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/signatures.h"

using namespace score_internal;

// Edits a stave held as one run of variable-size records: it adds and deletes spanners, marks,
// beams, tuplets, grace notes and clefs. Most entry points take page points, turn them into stave
// coordinates and change the stave of cursor row 0; the beam and tuplet calls take a row and byte
// offsets instead. Insertions and deletions move the bytes behind them, so offsets are read back
// from the row's cursor and stave pointers are fetched again afterwards. The mark, spanner, grace
// note and clef edits then have ScoreConverter bring the changed range up to date. The counter
// here supplies the ids that tie a spanner's two records together.
WORD g_nNextPairId = 1;

// Ids run from 1 to 65535 and then start again at 1, so an id identifies a pair only until the
// counter has gone round once.
WORD NextSpannerId() {
  WORD id = g_nNextPairId++;
  if (g_nNextPairId == 0) g_nNextPairId = 1;  // 0 means "no pair" in a record
  if (id == 0) id = g_nNextPairId++;
  return id;
}

namespace {

// Reads four signed words as left, top, right and bottom, in stave coordinates; the result need
// not be normalized.
CShortRect BoxOf(const BYTE* r) {
  CShortRect b{RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6)};
  return b;
}
// Page to stave coordinates: the stave's left and top are subtracted, so a page point (130, 250)
// on a stave at (100, 200) becomes (30, 50).
POINT ToStave(const BYTE* st, POINT p) { return POINT{p.x - RdS(st, stv::kRect), p.y - RdS(st, stv::kRect + 2)}; }
BYTE* Stave0(ScoreRoot* s) { return s ? RowStave(s, 0) : nullptr; }

// The bar records around x: [from, to) offsets.
void MeasureAround(BYTE* st, int x, int* from, int* to) {
  *from = 0;
  *to = Last(st);
  // The last bar at or left of x gives the start and the first bar right of it gives the end. With
  // bars at offset 100 (x 50) and offset 300 (x 200), an x of 120 yields 100 and 300. Without a
  // bar on one side, the start stays 0 or the end stays at the last record.
  for (int off = 0; off <= Last(st);) {
    const BYTE* r = R(st, off);
    if (r[rec::kSize] == 0) break;
    if (IsBar(r)) {
      const int bx = static_cast<SHORT>(LOWORD(GetRecordX(r)));
      if (bx <= x) {
        *from = off;
      } else if (off > *from) {
        *to = off;
        return;
      }
    }
    off += GetObjectSize(r) ? GetObjectSize(r) : r[rec::kSize];
  }
}

// Moves the stave positions of every other row on this stave that stand at or behind `at` by delta.
void ShiftOtherRows(ScoreRoot* s, int row, int at, int delta) {
  // Rows showing the same stave hold the same handle at level 3; each keeps its own byte offsets,
  // which go stale when another row inserts or deletes.
  const HGLOBAL h = Handle(s, row, 3);
  for (int r = 0; r < kCursorRows; ++r) {
    if (r == row || Level(s, r) < LEVEL_STAVE || PtrSlot(s, r, 3) != h) continue;
    BYTE* pos = Pos(s, r, Index(s, r, 3));
    // The position holds six word offsets, and each is judged by itself. After 24 bytes go in at
    // 120, an offset of 120 becomes 144 while 119 stays.
    for (int k = 0; k < 6; ++k) {
      const int v = RdS(pos, 2 * k);
      if (v >= at) WrW(pos, 2 * k, v + delta);
    }
    SetCur(pos, RdS(pos, cur::kPosRecord));
  }
}

// Inserts a mark with its value in byte 16 and returns its offset, or 0xffff on failure. The
// converter is not told here; the callers do that, since a repeat needs more than one measure
// redone.
DWORD InsertMark(ScoreRoot* s, POINT page, int type, int value) {
  BYTE* st = Stave0(s);
  if (!st) return 0xffff;
  const POINT p = ToStave(st, page);
  BYTE* r = InsertRecordAtX(s, 0, p.x, g_aRecordTypes[type].bSize, type);
  if (!r) return 0xffff;
  r[16] = static_cast<BYTE>(value);
  return GetRecordOffset(s, 0);
}

}  // namespace

// Returns the end record's offset in the high word and the start record's in the low word, or -1:
// start 0x40 and end 0x90 give 0x00900040. The search covers row 0 of the current score. Points of
// (-1, -1) and (-1, n) ask for the start record at offset n; otherwise the first start record
// whose box meets the rectangle of the two points is taken.
LONG FindSpannerAt(const POINT points[2], int type) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  BYTE* st = Stave0(s);
  if (!st || !points || type < 0 || type + 1 >= kRecordTypeCount) return -1;
  const bool byOffset = points[0].x == -1 && points[0].y == -1 && points[1].x == -1;
  CShortRect want{};
  if (!byOffset) {
    const POINT a = ToStave(st, points[0]), b = ToStave(st, points[1]);
    want.Set(a.x, a.y, b.x, b.y);
    want.Normalize();
    // A flat or upright rectangle is widened by one unit, here and for the record's box below, so
    // that it has an area to intersect.
    if (want.right == want.left) ++want.right;
    if (want.bottom == want.top) ++want.bottom;
  }
  for (int off = 0; off <= Last(st);) {
    BYTE* r = R(st, off);
    if (r[rec::kSize] == 0) break;
    bool match = false;
    if (GetRecordType(r) == type) {
      if (byOffset) {
        match = off == points[1].y;
      } else {
        CShortRect box = BoxOf(r), out;
        box.Normalize();
        if (box.right == box.left) ++box.right;
        if (box.bottom == box.top) ++box.bottom;
        match = IntersectShortRect(&out, &box, &want);
      }
    }
    if (match) {
      const WORD id = RdW(r, 16);
      // The end is sought behind the start by type and pair id, so overlapping spanners of one
      // type are not mixed up. If the first matching start has no end, the search stops there and
      // no later start is tried.
      for (int e = off + r[rec::kSize]; e <= Last(st);) {
        BYTE* er = R(st, e);
        if (er[rec::kSize] == 0) break;
        if (GetRecordType(er) == type + 1 && RdW(er, 16) == id) return static_cast<LONG>(e) << 16 | off;
        e += er[rec::kSize];
      }
      return -1;
    }
    off += r[rec::kSize];
  }
  return -1;
}

// Both records of a spanner carry the box, the pair id (bytes 16-17) and the style (byte 18). The lines whose end
// is a short record ('all^', 'ped^', 'rit^', 'acc^', 'cre^', 'sfz^') have no room for them: they are paired
// symbol groups with their own layout.
constexpr int kSpannerRecordMinSize = 19;

namespace {
// A spanner's start type: the type after it is its end, with the start's first three letters and '-' ('tri-',
// 'slu-', 'dyn-', 'rep-'); the records after any other type are of another kind.
bool IsSpannerStartType(int type) {
  if (type < 21 || type + 1 >= kRecordTypeCount) return false;
  const char* start = g_aRecordTypes[type].tag;
  const char* end = g_aRecordTypes[type + 1].tag;
  // The test on the fourth letter keeps an end record's type from being taken for a start.
  return start[3] != '-' && end[3] == '-' && std::memcmp(start, end, 3) == 0;
}
}  // namespace

// Inserts the start and end records, then fills both with the same box, id and style. Returns the
// two offsets packed as in FindSpannerAt, or -1 with neither record left behind.
LONG InsertSpanner(ScoreRoot* s, const POINT points[2], int type, int style) {
  BYTE* st = Stave0(s);
  if (!st || !points || !IsSpannerStartType(type)) return -1;
  if (g_aRecordTypes[type].bSize < kSpannerRecordMinSize || g_aRecordTypes[type + 1].bSize < kSpannerRecordMinSize)
    return -1;
  // A second spanner of the same type may not touch an existing one; slurs are exempt.
  if (type != REC_SLUR && FindSpannerAt(points, type) != -1) return -1;
  POINT a = ToStave(st, points[0]), b = ToStave(st, points[1]);
  if (b.x == a.x) ++b.x;
  BYTE* sp = RowScorePart(s, 0);
  const bool recognized = sp[spb::kFlags] & 0x08;
  if (type == REC_SLUR && !recognized) {
    // A slur in an edited score part runs from the first to the last selected chord up to the end point.
    int count = 0, firstLeft = 0, lastRight = 0;
    for (int off = 0; off <= Last(st);) {
      BYTE* r = R(st, off);
      const int size = GetObjectSize(r);
      if (size == 0) break;
      // Marked chords whose left edge lies beyond the end point are ignored. With marked boxes
      // 100-112, 150-162 and 300-312 and an end point at 200, two chords count and the slur runs
      // from 100 to 162.
      if (IsColumn(r) && (r[rec::kFlags] & rec::kMarked) && RdS(r, rec::kBox) <= b.x) {
        if (count == 0) firstLeft = RdS(r, rec::kBox);
        lastRight = RdS(r, rec::kBox + 4);
        ++count;
      }
      off += size;
    }
    if (count < 2) return -1;
    a.x = firstLeft;
    b.x = lastRight;
  }
  if (b.x < a.x) return -1;
  // Only the place of the end record moves right by two units; the box written below keeps b.x
  // itself.
  const int endX = b.x + (recognized ? 2 * g_nDpiUnit : 0);
  BYTE* start = InsertRecordAtX(s, 0, a.x, g_aRecordTypes[type].bSize, type);
  if (!start) return -1;
  // This offset is still used after the end record goes in, which relies on that record landing
  // behind the start.
  const int startOff = static_cast<int>(GetRecordOffset(s, 0));
  BYTE* end = InsertRecordAtX(s, 0, endX, g_aRecordTypes[type + 1].bSize, type + 1);
  if (!end) {
    // No half pair stays behind.
    SeekRecordOffset(s, 0, startOff);
    DeleteStaveBytes(s, 0, g_aRecordTypes[type].bSize);
    return -1;
  }
  const int endOff = static_cast<int>(GetRecordOffset(s, 0));
  st = Stave0(s);
  const WORD id = NextSpannerId();
  for (int off : {startOff, endOff}) {
    BYTE* r = R(st, off);
    WrW(r, rec::kHalfWidth, 0);
    WrW(r, rec::kBox, a.x);
    WrW(r, rec::kBox + 2, a.y);
    WrW(r, rec::kBox + 4, b.x);
    WrW(r, rec::kBox + 6, b.y);
    WrW(r, 16, id);
    r[18] = static_cast<BYTE>(style);
  }
  ScoreConverter().SyncBarRange(GetCurrentScore(), s, 0, Index(s, 0, 3), startOff, Index(s, 0, 2), Index(s, 0, 1),
                                Index(s, 0, 0), endOff, Index(s, 0, 2), Index(s, 0, 1), Index(s, 0, 0));
  return static_cast<LONG>(endOff) << 16 | startOff;
}

// Takes the points in either form FindSpannerAt accepts. The returned offsets are those from
// before the deletion.
LONG DeleteSpannerAt(ScoreRoot* s, const POINT points[2], int type) {
  if (!Stave0(s) || !IsSpannerStartType(type)) return -1;
  const LONG found = FindSpannerAt(points, type);
  if (found == -1) return -1;
  const int startOff = found & 0xffff, endOff = (found >> 16) & 0xffff;
  BYTE* st = Stave0(s);
  const int endSize = R(st, endOff)[rec::kSize], startSize = R(st, startOff)[rec::kSize];
  // The end goes first, because deleting the start would shift it. Afterwards the end's old place
  // lies one start record lower: with a 20-byte start at 64 and an end at 200, the range to update
  // is 64 to 180.
  SeekRecordOffset(s, 0, endOff);
  DeleteStaveBytes(s, 0, endSize);
  SeekRecordOffset(s, 0, startOff);
  DeleteStaveBytes(s, 0, startSize);
  ScoreConverter().SyncBarRange(GetCurrentScore(), s, 0, Index(s, 0, 3), startOff, Index(s, 0, 2), Index(s, 0, 1),
                                Index(s, 0, 0), endOff - startSize, Index(s, 0, 2), Index(s, 0, 1), Index(s, 0, 0));
  return found;
}

// The point is in stave coordinates, and a type above 47 accepts every type. The first hit in
// stave order wins, and the row's cursor stays on it, which is how callers learn its offset.
BYTE* FindRecordAtPoint(ScoreRoot* s, int row, POINT p, int type) {
  BYTE* st = s ? RowStave(s, row) : nullptr;
  if (!st) return nullptr;
  RewindStave(s, row);
  for (BYTE* r = GetCurrentRecord(s, row); r; r = NextObject(s, row)) {
    if (RecordHasBox(r)) {
      CShortRect box = BoxOf(r);
      if (PtInShortRect(&box, p) && (type > 47 || GetRecordType(r) == type)) return r;
    }
  }
  return nullptr;
}

// An x of -1 means that y is a byte offset rather than a coordinate. In both forms the record must
// have exactly the given type and be neither the first nor the last of the stave. Returns the
// offset it had, or 0xffff.
DWORD DeleteObjectAt(int type, POINT point) {
  ScoreRoot* s = GetCurrentScoreRoot(GetCurrentScore());
  BYTE* st = Stave0(s);
  if (!st) return 0xffff;
  int off;
  if (point.x == -1) {
    off = point.y;
    if (off <= 0 || off >= Last(st)) return 0xffff;
  } else {
    BYTE* r = FindRecordAtPoint(s, 0, ToStave(st, point), type);
    if (!r) return 0xffff;
    off = static_cast<int>(GetRecordOffset(s, 0));
  }
  BYTE* r = R(st, off);
  if (GetRecordType(r) != type || off <= 0 || off >= Last(st)) return 0xffff;
  // Read before the deletion, after which other bytes stand at this address.
  const bool repeat = IsTag(r, "repe");
  SeekRecordOffset(s, 0, off);
  if (!DeleteStaveBytes(s, 0, GetObjectSize(r))) return 0xffff;
  // Removing a repeat converts the whole stave, as inserting one does. For other records the
  // measure is enough, and the offset is passed negated, where insertions pass it positive.
  if (repeat)
    ScoreConverter().ConvertStave(GetCurrentScore(), s, 0, Index(s, 0, 3), Index(s, 0, 2), Index(s, 0, 1),
                                  Index(s, 0, 0));
  else
    ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, -off);
  return static_cast<DWORD>(off);
}

DWORD DeleteDynamicAt(ScoreRoot* s, POINT point) {
  // DeleteObjectAt works on the current score's root whatever the caller holds, so another root is
  // refused here.
  if (s != GetCurrentScoreRoot(GetCurrentScore())) return 0xffff;
  return DeleteObjectAt(REC_DYNS, point);
}

DWORD StaveInsertDynamic(ScoreRoot* s, POINT point, int value) {
  DWORD off = InsertMark(s, point, REC_DYNS, value);
  if (off != 0xffff) ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, static_cast<int>(off));
  return off;
}

DWORD StaveInsertTempoWord(ScoreRoot* s, POINT point, int value) {
  DWORD off = InsertMark(s, point, REC_TEMP, value);
  if (off != 0xffff) ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, static_cast<int>(off));
  return off;
}

DWORD StaveInsertRepeatMark(ScoreRoot* s, POINT point, int value) {
  BYTE* st = Stave0(s);
  if (!st) return 0xffff;
  // The value 10 is accepted only in a measure that has no chord column and no repeat mark of
  // value 10 yet.
  if (value == 10) {
    int from, to;
    MeasureAround(st, ToStave(st, point).x, &from, &to);
    for (int off = from; off < to;) {
      const BYTE* r = R(st, off);
      const int size = GetObjectSize(r);
      if (size == 0) break;
      if (IsColumn(r) || (IsTag(r, "repe") && r[16] == 10)) return 0xffff;
      off += size;
    }
  }
  DWORD off = InsertMark(s, point, REC_REPE, value);
  if (off != 0xffff)
    ScoreConverter().ConvertStave(GetCurrentScore(), s, 0, Index(s, 0, 3), Index(s, 0, 2), Index(s, 0, 1),
                                  Index(s, 0, 0));
  return off;
}

// The record's own tag picks the layout; the type argument is ignored. The opening records "beam"
// and "tupl" keep their data from byte 16, the continuing ones "bea~" and "tup~" from byte 8, and
// only the latter store the index.
void SetBeamOrTupletFields(BYTE* st, int offset, int, int value, int count, int index, int beamValue) {
  if (!st) return;
  BYTE* r = R(st, offset);
  if (IsTag(r, "beam")) {
    WrW(r, 16, value);
    r[18] = static_cast<BYTE>(count);
    // Only the low four bits change: a beam value of 5 turns 0x20 into 0x22.
    r[19] = static_cast<BYTE>((r[19] & 0xf0) | ((beamValue - 3) & 0x0f));
  } else if (IsTag(r, "bea~") || IsTag(r, "tup~")) {
    WrW(r, 8, value);
    r[10] = static_cast<BYTE>(count);
    r[11] = static_cast<BYTE>(index);
  } else if (IsTag(r, "tupl")) {
    WrW(r, 16, value);
    r[18] = static_cast<BYTE>(count);
  }
}

// Puts the record directly behind the stem and returns its offset, or 0xffff when the offset is
// not a stem or the type is not one of the four.
DWORD StaveAddBeamOrTuplet(ScoreRoot* s, int row, int stemOffset, int type, int value, int count, int index,
                           int beamValue) {
  BYTE* st = s ? RowStave(s, row) : nullptr;
  if (!st || stemOffset <= 0 || stemOffset >= Last(st) || !IsTag(R(st, stemOffset), "stem")) return 0xffff;
  if (type != REC_BEAM && type != REC_BEAT && type != REC_TUPL && type != REC_TUPT) return 0xffff;
  const int at = stemOffset + R(st, stemOffset)[rec::kSize];
  const int size = g_aRecordTypes[type].bSize;
  BYTE* pos = RowStavePos(s, row);
  SetCur(pos, at);
  if (!InsertRecordHere(s, row, size, type)) return 0xffff;
  // Only the other rows on this stave need moving, by the size of the new record.
  ShiftOtherRows(s, row, at, size);
  st = RowStave(s, row);
  SetBeamOrTupletFields(st, at, type, value, count, index, beamValue);
  BYTE* stem = R(st, stemOffset);
  // Bit 0x02 marks the stem as beamed; StaveRemoveBeamOrTuplet clears it again. Tuplets leave it
  // alone.
  if (type == REC_BEAM || type == REC_BEAT) stem[18] |= 0x02;
  if (type == REC_BEAM) {
    BYTE* beam = R(st, at);
    CShortRect b = BoxOf(stem);
    b.right = static_cast<SHORT>(b.right + 50);
    // The beam's box is a quarter of the stem's height at one end, and 50 wider to the right. For
    // a stem from 0 to 80 it spans 0 to 20 when bit 0x08 is set, otherwise 60 to 80.
    const int q = (b.bottom - b.top) / 4;
    if (stem[18] & 0x08)
      b.bottom = static_cast<SHORT>(b.top + q);
    else
      b.top = static_cast<SHORT>(b.bottom - q);
    std::memcpy(beam + rec::kBox, &b, sizeof b);
  }
  return static_cast<DWORD>(at);
}

// Returns 1 on success and 0 on failure, unlike the adding call. The stem's offset stays valid
// because the stem stands before the deleted record.
DWORD StaveRemoveBeamOrTuplet(ScoreRoot* s, int row, int stemOffset, int recordOffset) {
  BYTE* st = s ? RowStave(s, row) : nullptr;
  if (!st || recordOffset <= 0 || recordOffset >= Last(st)) return 0;
  BYTE* r = R(st, recordOffset);
  const bool beam = IsTag(r, "beam") || IsTag(r, "bea~");
  if (!beam && !IsTag(r, "tupl") && !IsTag(r, "tup~")) return 0;
  const int size = r[rec::kSize];
  SetCur(RowStavePos(s, row), recordOffset);
  if (!DeleteStaveBytes(s, row, size)) return 0;
  // Offsets behind the record move down: with 24 bytes removed at 120, 144 becomes 120.
  ShiftOtherRows(s, row, recordOffset + size, -size);
  st = RowStave(s, row);
  if (beam && stemOffset > 0 && stemOffset < Last(st) && IsTag(R(st, stemOffset), "stem"))
    R(st, stemOffset)[18] &= 0xfd;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Grace notes and clef deletion.

DWORD StaveAddGraceNote(ScoreRoot* s, POINT page, int code, int dots, int stemFlags, BOOL bNote, int beamValue) {
  BYTE* st = Stave0(s);
  if (!st) return 0xffff;
  // The stave's height, the unit for how far above or below the stave a point may lie.
  const int h = RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2);
  const POINT p = ToStave(st, page);
  if (!StaveFindObjectAtX(s, 0, p.x)) return 0xffff;
  BYTE* pos = RowStavePos(s, 0);
  int obj = RdS(pos, cur::kPosObject);
  const int prev = RdS(pos, cur::kPosPrevObject);
  // Grace notes stand before a chord: the first object of type 15 or less from here on.
  while (obj >= 0 && obj <= Last(st) && GetRecordType(R(st, obj)) > 15) {
    const int size = GetObjectSize(R(st, obj));
    if (size == 0) return 0xffff;
    obj += size;
  }
  if (obj < 0 || obj > Last(st) || !IsColumn(R(st, obj))) return 0xffff;
  // Hit test for a column: its width with the right edge excluded, and two stave heights above the
  // stave to two below. With a height of 40, y may run from -80 to 119.
  auto holds = [&](int off) {
    const BYTE* r = R(st, off);
    return RdS(r, rec::kBox) <= p.x && p.x < RdS(r, rec::kBox + 4) && -2 * h <= p.y && p.y < 3 * h;
  };
  int column = -1;
  bool made = false;
  // A grace column under the point, either the object found or the one before it, takes the new
  // stem; otherwise a new column is made at the point.
  if (holds(obj) && IsTag(R(st, obj), "grcn")) {
    column = obj;
  } else if (prev > 0 && holds(prev) && IsTag(R(st, prev), "grcn")) {
    column = prev;
  } else {
    if (!InsertRecordAtX(s, 0, p.x, 24, REC_GRCN)) return 0xffff;
    column = static_cast<int>(GetRecordOffset(s, 0));
    made = true;
  }
  pos = RowStavePos(s, 0);
  // The column is entered in the row's position before the stem slot is looked up there.
  WrW(pos, cur::kPosObject, column);
  const DWORD slot = StaveFindStemGroupSlot(s, 0, p, stemFlags, bNote);
  // Takes back what was inserted, from the highest offset down so that the lower ones stay valid:
  // the beam, the stem, then the column, but only if this call made it. The second argument counts
  // the records inserted so far.
  auto undo = [&](int stemAt, int records) {
    if (records >= 2) {
      SetCur(RowStavePos(s, 0), stemAt + 28);
      DeleteStaveBytes(s, 0, 24);
    }
    if (records >= 1) {
      SetCur(RowStavePos(s, 0), stemAt);
      DeleteStaveBytes(s, 0, 28);
    }
    if (made) {
      SetCur(RowStavePos(s, 0), column);
      DeleteStaveBytes(s, 0, 24);
    }
  };
  if (slot == 0xffff) {
    undo(0, 0);
    return 0xffff;
  }
  const int at = static_cast<int>(slot);
  SetCur(RowStavePos(s, 0), at);
  if (!InsertRecordHere(s, 0, 28, REC_STEM)) {
    undo(at, 0);
    return 0xffff;
  }
  const bool beamed = stemFlags & 0x02;
  if (beamed) {
    SetCur(RowStavePos(s, 0), at + 28);
    if (!InsertRecordHere(s, 0, 24, REC_BEAM)) {
      undo(at, 1);
      return 0xffff;
    }
  }
  st = Stave0(s);
  BYTE* stem = R(st, at);
  stem[16] = static_cast<BYTE>(code);
  stem[17] = static_cast<BYTE>(dots);
  stem[18] = static_cast<BYTE>(stemFlags & 0x0f);
  stem[20] = static_cast<BYTE>(beamed ? beamValue : 0);
  // Byte 16 of the column counts its stems, so it rises only once all insertions that could be
  // undone have succeeded.
  R(st, column)[16]++;
  StaveCountStemVoice(st, at, 0);
  if (bNote) {
    WrW(RowStavePos(s, 0), cur::kPosStem, at);
    const DWORD noteAt = StaveFindNoteSlot(s, 0, StaveStepFromY(s, 0, p));
    // When no note can be placed, the stem stays and the call still returns the column.
    if (noteAt != 0 && InsertRecordHere(s, 0, 18, REC_NOTE)) {
      st = Stave0(s);
      BYTE* note = R(st, static_cast<int>(noteAt));
      note[9] = static_cast<BYTE>(StaveStepFromY(s, 0, p));
      note[14] = 85;
      note[15] = 85;
      // The upper four bits of the stem's byte 18 count its notes, above the flags in the lower
      // four: 0x03 becomes 0x13.
      R(st, at)[18] = static_cast<BYTE>(R(st, at)[18] + 16);
      WrW(RowStavePos(s, 0), cur::kPosStem, at);
      StaveArrangeNoteheads(s, 0);
    }
  }
  st = Stave0(s);
  R(st, at)[rec::kFlags] |= 0x08;
  pos = RowStavePos(s, 0);
  WrW(pos, cur::kPosObject, column);
  WrW(pos, cur::kPosStem, at);
  SetCur(pos, column);
  ScoreConverter().SyncMeasure(GetCurrentScore(), s, 0, column);
  return static_cast<DWORD>(column);
}

DWORD DeleteClefAt(ScoreRoot* s, POINT page) {
  BYTE* st = Stave0(s);
  if (!st) return 0xffff;
  // Processing is held off while the clef goes and the signatures are updated, and is switched on
  // again only if it was on before.
  const BOOL was = ScoreConverter().EnableProcessing(FALSE);
  DWORD result = 0xffff;
  if (BYTE* r = FindRecordAtPoint(s, 0, ToStave(st, page), REC_CLEF)) {
    (void)r;
    const int off = static_cast<int>(GetRecordOffset(s, 0));
    if (DeleteStaveBytes(s, 0, 18)) {
      result = static_cast<DWORD>(off);
      StaveUpdateSignatures(s, 0);
    }
  }
  if (was) ScoreConverter().EnableProcessing(TRUE);
  if (result != 0xffff) {
    ScoreWorkspace* ws = GetCurrentScore();
    const int sv = Index(s, 0, 3), sy = Index(s, 0, 2), pg = Index(s, 0, 1), sp = Index(s, 0, 0);
    const int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 0)));
    // Up to the next clef of this part, here or in a following system.
    int toOffset = -1, toSystem = sy, toPage = pg;
    // The walk runs on row 3, leaving row 0 at the edited stave.
    CopyCursorRow(s, 0, 3);
    // One below the deletion point, since the record that followed the clef now stands exactly
    // there.
    int o = static_cast<int>(result) - 1, stave = sv, system = sy, pageOut = pg, spOut = sp;
    if (o < 0) o = 0;
    int lastSystem = sy, lastPage = pg;
    for (BYTE* q = NextRecordOfPart(s, 3, sp, part, &o, &stave, &system, &pageOut, &spOut, TRUE); q;
         q = NextRecordOfPart(s, 3, sp, part, &o, &stave, &system, &pageOut, &spOut, TRUE)) {
      if (IsTag(q, "clef")) {
        toOffset = o;
        toSystem = system;
        toPage = pageOut;
        break;
      }
      // Each further system is converted once, at its first record that is not a clef; the edited
      // system is left to SyncBarRange. Reaching the part's next clef ends the walk, as the
      // deleted one had no effect beyond it.
      if ((system != sy || pageOut != pg) && (system != lastSystem || pageOut != lastPage)) {
        ScoreConverter().ConvertStave(ws, s, 3, stave, system, pageOut, spOut);
        lastSystem = system;
        lastPage = pageOut;
      }
    }
    StartCursor(s, 3);
    // An end offset of -1 says that no later clef was found.
    ScoreConverter().SyncBarRange(ws, s, 0, sv, static_cast<int>(result), sy, pg, sp, toOffset, toSystem, toPage, sp);
    ConvertCrossStaffNeighbours(s, sp, part, pg, sy, toOffset >= 0 ? toPage : -1, toSystem);
  }
  return result;
}
