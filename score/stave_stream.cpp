// Stave streams: the record-type table, making and taking room (with growth of the block and re-pointing of the
// rows standing in it), insertion by x and the walkers over records and top-level objects.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

// Keeps a stave as one block of variable-length records between sbeg and send, and moves a cursor
// row's position through it. To insert, FindInsertPointX places the row before an object,
// OpenRecordGap makes zeroed room there, growing the block when it runs short, and WriteRecordTag
// stamps the record. The walkers step by size byte, by single record or over a whole chord column
// with its stems and notes. Positions are offsets and outlive a move of the block, while record
// pointers taken before an insertion may not. Inserting or deleting resets the current record of
// the passed row alone.
const RecordType g_aRecordTypes[kRecordTypeCount] = {
    {{'a', 'r', 'p', 'g'}, 0, 18}, {{'b', 'a', 'r', 'l'}, 0, 32}, {{'b', 'e', 'a', 'm'}, 0, 24},
    {{'b', 'e', 'a', '~'}, 0, 12}, {{'c', 'l', 'e', 'f'}, 0, 18}, {{'g', 'r', 'c', 'n'}, 0, 24},
    {{'k', 'y', 's', 'g'}, 0, 24}, {{'n', 'o', 't', '~'}, 0, 18}, {{'s', 'b', 'e', 'g'}, 0, 18},
    {{'s', 'e', 'n', 'd'}, 0, 18}, {{'s', 't', 'e', 'm'}, 0, 28}, {{'s', 't', 'd', 'r'}, 0, 16},
    {{'t', 'm', 's', 'g'}, 0, 20}, {{'t', 'u', 'p', 'l'}, 0, 30}, {{'t', 'u', 'p', '~'}, 0, 16},
    {{'v', 'r', 't', 'e'}, 0, 24}, {{'d', 'y', 'n', 's'}, 0, 18}, {{'t', 'e', 'm', 'p'}, 0, 18},
    {{'r', 'e', 'p', 'e'}, 0, 18}, {{'t', 'i', 'e', 'b'}, 0, 40}, {{'t', 'i', 'e', '-'}, 0, 40},
    {{'t', 'r', 'i', 'l'}, 0, 20}, {{'t', 'r', 'i', '-'}, 0, 20}, {{'s', 'l', 'u', 'r'}, 0, 40},
    {{'s', 'l', 'u', '-'}, 0, 40}, {{'d', 'y', 'n', 'a'}, 0, 20}, {{'d', 'y', 'n', '-'}, 0, 20},
    {{'a', 'l', 'l', '8'}, 0, 22}, {{'a', 'l', 'l', '^'}, 0, 16}, {{'r', 'e', 'p', 't'}, 0, 20},
    {{'r', 'e', 'p', '-'}, 0, 20}, {{'t', 'e', 'x', 't'}, 0, 20}, {{'g', 'u', 'c', 'h'}, 0, 72},
    {{'p', 'e', 'd', 'l'}, 0, 18}, {{'p', 'e', 'd', 'd'}, 0, 22}, {{'p', 'e', 'd', '^'}, 0, 16},
    {{'f', 'i', 'n', 'g'}, 0, 18}, {{'t', 'e', 'm', 'k'}, 0, 20}, {{'b', 'o', 'w', 'g'}, 0, 18},
    {{'b', 'r', 't', 'h'}, 0, 18}, {{'s', 'f', 'z', 'd'}, 0, 22}, {{'s', 'f', 'z', '^'}, 0, 16},
    {{'r', 'i', 't', 't'}, 0, 22}, {{'r', 'i', 't', '^'}, 0, 16}, {{'a', 'c', 'c', 't'}, 0, 22},
    {{'a', 'c', 'c', '^'}, 0, 16}, {{'c', 'r', 'e', 's'}, 0, 22}, {{'c', 'r', 'e', '^'}, 0, 16},
};

namespace {

int RecOffsetOfPos(const BYTE* pos) { return RdS(pos, cur::kPosRecord); }
// The two fields must agree. The second counts from the start of the block, not from the first
// record, so GetCurrentRecord can add it to the stream directly.
void SetCurrent(BYTE* pos, int off) {
  WrW(pos, cur::kPosRecord, off);
  WrD(pos, cur::kPosRecordPtr, static_cast<DWORD>(stv::kRecords + static_cast<WORD>(off)));
}
int LastOffset(const BYTE* st) { return RdW(st, stv::kLastRecord); }
SHORT StaveHeight(const BYTE* st) { return static_cast<SHORT>(RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2)); }

// Both the row's stream and its StavePos, or nothing.
struct StreamPos {
  BYTE* st = nullptr;
  BYTE* pos = nullptr;
  explicit operator bool() const { return st && pos; }
};
StreamPos Get(ScoreRoot* s, int row) {
  StreamPos r;
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return r;
  r.st = Stream(s, row);
  r.pos = Pos(s, row, Index(s, row, 3));
  return r;
}

bool IsTie(const BYTE* r) { return IsTag(r, "tieb") || IsTag(r, "tie-"); }
bool IsStemAttachment(const BYTE* r) {
  return IsTag(r, "beam") || IsTag(r, "bea~") || IsTag(r, "tupl") || IsTag(r, "tup~") || IsTie(r);
}
// Records that end any group walk: a group never reaches into the next column or the sentinels.
bool EndsGroups(const BYTE* r) {
  // Unknown tags and zero sizes end the walk too, since the loops that look for a stem or note add
  // the size byte without checking it.
  return GetRecordType(r) < 0 || r[rec::kSize] == 0 || IsColumn(r) || IsTag(r, "send") || IsTag(r, "sbeg");
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Types and sizes.

bool IsTag(const BYTE* r, const char* tag) { return r && std::memcmp(r, tag, 4) == 0; }

int GetRecordType(const BYTE* r) {
  if (!r) return -1;
  // Every walk over a stave asks this of each record: the kinds are looked up by tag in a table sorted once. Of
  // two kinds with one tag the later one is the record's.
  struct Kind {
    std::uint32_t tag;
    int type;
  };
  // Built on the first call and shared by later ones. The tags are compared as integers in the
  // machine's byte order, which works because table and lookup load them alike.
  static const std::vector<Kind> kinds = [] {
    std::vector<Kind> v;
    for (int t = 0; t < kRecordTypeCount; ++t) {
      std::uint32_t tag;
      std::memcpy(&tag, g_aRecordTypes[t].tag, 4);
      v.push_back({tag, t});
    }
    // Sorted by tag, the later kind first among equal tags; lower_bound then finds it.
    std::sort(v.begin(), v.end(),
              [](const Kind& a, const Kind& b) { return a.tag != b.tag ? a.tag < b.tag : a.type > b.type; });
    return v;
  }();
  std::uint32_t tag;
  std::memcpy(&tag, r, 4);
  auto it = std::lower_bound(kinds.begin(), kinds.end(), tag, [](const Kind& k, std::uint32_t t) { return k.tag < t; });
  return it != kinds.end() && it->tag == tag ? it->type : -1;
}

BYTE* WriteRecordTag(BYTE* b, int type) {
  if (!b || type < 0 || type >= kRecordTypeCount) return b;
  std::memcpy(b, g_aRecordTypes[type].tag, 4);
  // The size comes from the table and not from the gap that was opened, so a gap of another length
  // needs this byte set by the caller.
  b[rec::kSize] = g_aRecordTypes[type].bSize;
  return b;
}

int GetRecordSize(const BYTE* r) { return r ? r[rec::kSize] : 0; }
int GetObjectSize(const BYTE* r) {
  if (!r) return 0;
  return IsColumn(r) ? ChordColumnSize(r) : r[rec::kSize];
}
bool RecordHasBox(const BYTE* r) { return r && r[3] != '~' && r[3] != '^'; }

// A left edge of 100 and a half width of 6 give 106. The sum is cut to 16 bits, so callers cast to
// SHORT to get a negative x back; the 0xffff for no box then reads as -1.
DWORD GetRecordX(const BYTE* r) {
  if (!RecordHasBox(r)) return 0xffff;
  return static_cast<WORD>(RdS(r, rec::kBox) + RdS(r, rec::kHalfWidth));
}

// Counts the ties behind the note as part of it. The 0 for anything else is what ends the loops
// that add up notes.
WORD NoteGroupSize(const BYTE* r) {
  if (!IsTag(r, "not~") || r[rec::kSize] == 0) return 0;
  int size = r[rec::kSize];
  while (IsTie(r + size) && r[size + rec::kSize]) size += r[size + rec::kSize];
  return static_cast<WORD>(size);
}

// Covers the stem, its attachments and its notes: 28 for the stem, 24 for a beam, 18 for a note
// and 40 for its tie make 110.
WORD StemGroupSize(const BYTE* r) {
  if (!IsTag(r, "stem") || r[rec::kSize] == 0) return 0;
  int size = r[rec::kSize];
  while (IsStemAttachment(r + size) && r[size + rec::kSize]) size += r[size + rec::kSize];
  // With the upper half of byte 18 zero no notes are looked for, and the group ends behind the
  // attachments.
  if ((r[18] >> 4) == 0) return static_cast<WORD>(size);
  // Other records may lie between the attachments and the first note. They count only if a note
  // follows before the next stem or column; otherwise the result falls back to size.
  int k = size;
  while (!IsTag(r + k, "not~") && !EndsGroups(r + k) && !IsTag(r + k, "stem")) k += r[k + rec::kSize];
  if (!IsTag(r + k, "not~")) return static_cast<WORD>(size);
  while (WORD n = NoteGroupSize(r + k)) k += n;
  return static_cast<WORD>(k);
}

WORD ChordColumnSize(const BYTE* r) {
  if (!IsColumn(r) || r[rec::kSize] == 0) return 0;
  int size = r[rec::kSize];
  // As in StemGroupSize, records before the first stem belong to the column only when a stem
  // follows. A column record of 24 bytes with one stem group of 110 spans 134.
  int k = size;
  while (!IsTag(r + k, "stem") && !EndsGroups(r + k)) k += r[k + rec::kSize];
  if (!IsTag(r + k, "stem")) return static_cast<WORD>(size);
  while (WORD n = StemGroupSize(r + k)) k += n;
  return static_cast<WORD>(k);
}

// ---------------------------------------------------------------------------------------------------------------
// Positions of records.

int FindPairStart(const BYTE* st, const BYTE* tag, int id) {
  if (!st || !tag) return -1;
  const int last = LastOffset(st);
  for (int off = 0; off <= last;) {
    const BYTE* r = st + stv::kRecords + off;
    if (r[rec::kSize] == 0) break;
    // Three letters are compared so that all^ finds all8. The id is the word at byte 16, and the
    // first match in the stream wins.
    if (std::memcmp(r, tag, 3) == 0 && RecordHasBox(r) && RdW(r, 16) == static_cast<WORD>(id)) return RdS(r, rec::kBox);
    off += r[rec::kSize];
  }
  return -1;
}

int GetObjectX(const BYTE* st, int offset) {
  const BYTE* r = st + stv::kRecords + offset;
  // An end record stores its x as a distance from the left edge of its start: 200 and 50 give 250.
  if (r[3] == '^') return FindPairStart(st, r, RdW(r, 10)) + RdS(r, 8);
  return static_cast<SHORT>(LOWORD(GetRecordX(r)));
}

int GetRowObjectX(ScoreRoot* s, int row, int offset) {
  StreamPos rs = Get(s, row);
  if (!rs || offset < 0 || offset > LastOffset(rs.st)) return -1;
  return GetObjectX(rs.st, offset);
}

int GetStemHeadX(ScoreRoot* s, int row, int offset) {
  StreamPos rs = Get(s, row);
  if (!rs || offset < 0 || offset > LastOffset(rs.st)) return -1;
  int x = GetRowObjectX(s, row, offset);
  const BYTE* r = RecordAt(rs.st, offset);
  int h = StaveHeight(rs.st);
  if (r[18] & 0x08) {
    // The added halves round the shifts: a height of 64 moves x by 16, a quarter, and codes up to
    // 3 by another 2 + 1.
    x += (h + 2) >> 2;
    if (r[16] <= 3) x += ((h + 16) >> 5) + ((h + 32) >> 6);
  }
  return x;
}

// ---------------------------------------------------------------------------------------------------------------
// Making and taking room.

DWORD GrowStaveStream(ScoreRoot* s, int row) {
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return 0;
  const HGLOBAL hOld = Handle(s, row, 3);
  const std::size_t oldSize = GlobalSize(hOld);
  const std::size_t newSize = oldSize + stv::kGrowBy;
  if (newSize > stv::kMaxCapacity) return 0;
  // The slot of the block in its system: rows are re-selected there whatever their indices say, so a row whose
  // indices went stale keeps its own stave and no row is moved onto another one.
  BYTE* sys = Block(s, row, 2);
  const int count = RdW(sys, syb::kStaveCount);
  int slot = -1;
  for (int k = 0; k < count && slot < 0; ++k)
    if (RdD(sys, syb::kStaveHandles + 4 * k) == hOld) slot = k;
  if (slot < 0) return 0;
  bool standing[kCursorRows] = {};
  for (int r = 0; r < kCursorRows; ++r) {
    if (Level(s, r) < LEVEL_STAVE || Handle(s, r, 3) != hOld) continue;
    standing[r] = true;
    // The row keeps its place in the block under the slot it is selected at again.
    const int own = Index(s, r, 3);
    if (own != slot) std::memcpy(Pos(s, r, slot), Pos(s, r, own), cur::kPosSize);
    ReleaseStave(s, r);
  }
  auto selectAgain = [&] {
    for (int r = 0; r < kCursorRows; ++r)
      if (standing[r]) SelectStave(s, r, slot);
  };
  const HGLOBAL hNew = GlobalReAllocCopy(hOld, static_cast<DWORD>(newSize), GHND);
  if (!hNew) {
    // Nothing changed: the rows stand where they stood, so a caller's rollback still finds its records.
    selectAgain();
    return 0;
  }
  {
    ScopedBlock nb(hNew);
    BYTE* p = nb.get();
    const int oldCap = RdW(p, stv::kCapacity);
    const int pool = std::min<int>(RdW(p, stv::kPoolSize), oldCap);
    // The pool sits at the end of the block and has to move with it. With 1000 bytes growing to
    // 1500 and a pool of 100, it goes from 900 to 1400, and 900 to 1399 is zeroed.
    std::memmove(p + newSize - pool, p + oldCap - pool, static_cast<std::size_t>(pool));
    std::memset(p + oldCap - pool, 0, newSize - static_cast<std::size_t>(oldCap));
    WrW(p, stv::kCapacity, static_cast<int>(newSize));
    WrW(p, stv::kFree, RdW(p, stv::kFree) + static_cast<int>(newSize) - oldCap);
  }
  // The system must carry the new handle before selectAgain runs, as the rows are selected by
  // slot.
  WrD(sys, syb::kStaveHandles + 4 * slot, hNew);
  // The copy replaces the old block everywhere, so the old block goes.
  if (GlobalLockCount(hOld) == 0) GlobalFree(hOld);
  selectAgain();
  return static_cast<DWORD>(newSize);
}

// Opens n bytes in front of the current record and leaves the row on them. The bytes are zero, so
// the caller must write a tag and size before the stave is walked again.
BYTE* OpenRecordGap(ScoreRoot* s, int row, int n) {
  StreamPos rs = Get(s, row);
  if (!rs || n <= 0 || n > static_cast<int>(stv::kGrowReserve)) return nullptr;
  const int off = RecOffsetOfPos(rs.pos);
  // A gap never goes in front of 'sbeg' or behind 'send'.
  if (off <= 0 || off > LastOffset(rs.st)) return nullptr;
  // Room is topped up whenever less than the reserve is left, even if n would still fit, and the
  // stream pointers are fetched anew because growing replaces the block.
  if (RdW(rs.st, stv::kFree) < stv::kGrowReserve) {
    if (!GrowStaveStream(s, row)) return nullptr;
    rs = Get(s, row);
    if (!rs) return nullptr;
  }
  if (RdW(rs.st, stv::kFree) < n) return nullptr;
  const int used = RdW(rs.st, stv::kUsed);
  BYTE* at = RecordAt(rs.st, off);
  // With 200 bytes used, a gap of 18 at 60 moves 140 bytes to 78, send included, and the
  // last-record offset moves by the same 18.
  std::memmove(at + n, at, static_cast<std::size_t>(used - off));
  std::memset(at, 0, static_cast<std::size_t>(n));
  WrW(rs.st, stv::kUsed, used + n);
  WrW(rs.st, stv::kLastRecord, LastOffset(rs.st) + n);
  WrW(rs.st, stv::kFree, RdW(rs.st, stv::kFree) - n);
  SetCurrent(rs.pos, off);
  return at;
}

// Removes n bytes from the current record on, without looking at record borders, so n must add up
// to whole records or later walks lose their footing.
BYTE* DeleteStaveBytes(ScoreRoot* s, int row, int n) {
  StreamPos rs = Get(s, row);
  if (!rs || n <= 0) return nullptr;
  const int off = RecOffsetOfPos(rs.pos);
  // Keeps sbeg in place; the next test lets the range end at send but not reach into it.
  if (off < RecordAt(rs.st, 0)[rec::kSize] || off < 0) return nullptr;
  if (off + n > LastOffset(rs.st)) return nullptr;
  const int used = RdW(rs.st, stv::kUsed);
  BYTE* at = RecordAt(rs.st, off);
  std::memmove(at, at + n, static_cast<std::size_t>(used - off - n));
  std::memset(RecordAt(rs.st, used - n), 0, static_cast<std::size_t>(n));
  WrW(rs.st, stv::kUsed, used - n);
  WrW(rs.st, stv::kLastRecord, LastOffset(rs.st) - n);
  WrW(rs.st, stv::kFree, RdW(rs.st, stv::kFree) + n);
  SetCurrent(rs.pos, off);
  return at;
}

void MarkAllRecords(BYTE* st, BOOL set) {
  if (!st) return;
  const int last = LastOffset(st);
  for (int off = 0; off <= last;) {
    BYTE* r = RecordAt(st, off);
    if (r[rec::kSize] == 0) break;
    if (set)
      r[rec::kFlags] |= rec::kMarked;
    else
      r[rec::kFlags] &= static_cast<BYTE>(~rec::kMarked);
    off += r[rec::kSize];
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Inserting records.

BYTE* InsertRecordAtX(ScoreRoot* s, int row, int x, int size, int type) {
  if (type < 0 || type >= kRecordTypeCount) return nullptr;
  if (!FindInsertPointX(s, row, x)) return nullptr;
  BYTE* r = OpenRecordGap(s, row, size);
  if (!r) return nullptr;
  WriteRecordTag(r, type);
  if (RecordHasBox(r)) {
    StreamPos rs = Get(s, row);
    const int u = g_nDpiUnit;
    // The box is centred on x: 100 with a unit of 4 gives 96 to 104 and half width 4, so
    // GetRecordX returns 100 again.
    WrW(r, rec::kBox, x - u);
    WrW(r, rec::kBox + 2, 0);
    WrW(r, rec::kBox + 4, x + u);
    WrW(r, rec::kBox + 6, StaveHeight(rs.st));
    WrW(r, rec::kHalfWidth, u);
  }
  return r;
}

BYTE* InsertRecordHere(ScoreRoot* s, int row, int size, int type) {
  if (type < 0 || type >= kRecordTypeCount) return nullptr;
  BYTE* r = OpenRecordGap(s, row, size);
  if (r) WriteRecordTag(r, type);
  return r;
}

BYTE* InsertRecordGapAtX(ScoreRoot* s, int row, int x, int n) {
  if (!FindInsertPointX(s, row, x)) return nullptr;
  return OpenRecordGap(s, row, n);
}

// ---------------------------------------------------------------------------------------------------------------
// Finding by x.

BYTE* FindInsertPointX(ScoreRoot* s, int row, int x) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  RewindStave(s, row);
  if (x < GetObjectX(rs.st, 0)) return nullptr;
  while (BYTE* r = NextObject(s, row)) {
    const int off = RecOffsetOfPos(rs.pos);
    const int ox = GetObjectX(rs.st, off);
    // The end of the stave is lenient by one unit: with send at 500 and a unit of 4, 504 is
    // accepted and 505 refused.
    if (off >= LastOffset(rs.st)) return ox + g_nDpiUnit >= x ? r : nullptr;
    if (ox >= x) return r;
  }
  return nullptr;
}

// Besides the found object, the position also receives the offset of the object before it; on
// failure these fields and the current record go back to 0.
BYTE* StaveFindObjectAtX(ScoreRoot* s, int row, int x) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  int want = x;
  BYTE* sp = RowScorePart(s, row);
  // With this flag the search begins a quarter of the stave height further left: height 40 turns
  // 200 into 190. The test against the first record still uses x itself.
  if (sp && (sp[spb::kFlags + 3] & 0x08)) want = x - StaveHeight(rs.st) / 4;
  RewindStave(s, row);
  int prev = 0;
  bool ok = x >= GetObjectX(rs.st, 0);
  while (ok) {
    BYTE* r = NextObject(s, row);
    if (!r) break;
    const int off = RecOffsetOfPos(rs.pos);
    const int ox = GetObjectX(rs.st, off);
    const bool last = off >= LastOffset(rs.st);
    if ((last && ox + g_nDpiUnit >= want) || (!last && ox >= want)) {
      WrW(rs.pos, cur::kPosPrevObject, prev);
      WrW(rs.pos, cur::kPosPrevRecord, prev);
      WrW(rs.pos, cur::kPosObject, off);
      return r;
    }
    if (last) break;
    prev = off;
  }
  for (std::size_t f : {cur::kPosPrevObject, cur::kPosObject, cur::kPosPrevRecord}) WrW(rs.pos, f, 0);
  SetCurrent(rs.pos, 0);
  return nullptr;
}

int FindChordColumnAtX(ScoreRoot* s, int row, int* px) {
  StreamPos rs = Get(s, row);
  if (!rs || !px) return 0;
  const int x = *px - RdS(rs.st, stv::kRect);
  RewindStave(s, row);
  while (BYTE* r = NextObject(s, row)) {
    // The right edge is exclusive, so of two boxes that touch only one claims the x. The 0 for
    // none cannot be a column, as sbeg stands there.
    if (IsColumn(r) && RdS(r, rec::kBox) <= x && x < RdS(r, rec::kBox + 4)) return RecOffsetOfPos(rs.pos);
    if (RecOffsetOfPos(rs.pos) >= LastOffset(rs.st)) break;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Walking records and objects.

BYTE* RewindStave(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  std::memset(rs.pos, 0, 12);
  SetCurrent(rs.pos, 0);
  return RecordAt(rs.st, 0);
}

namespace {
// The next known record at or after n, not beyond the last record; -1 when none.
int SkipUnknown(const BYTE* st, int n) {
  const int last = LastOffset(st);
  while (n <= last && GetRecordType(st + stv::kRecords + n) < 0) ++n;
  return n <= last ? n : -1;
}

// Offset of the record (object: the whole chord column) after the one at the position; -1 at the end.
int StepOffset(const StreamPos& rs, bool object) {
  const int off = RecOffsetOfPos(rs.pos);
  if (off < 0 || off >= LastOffset(rs.st)) return -1;
  const BYTE* r = RecordAt(rs.st, off);
  const int size = object ? GetObjectSize(r) : r[rec::kSize];
  if (size == 0) return -1;  // a corrupt record would never let the walk move on
  return SkipUnknown(rs.st, off + size);
}

// Rewinds the row and steps forward while the position lies before target; the last two offsets left behind.
void WalkUpTo(ScoreRoot* s, int row, const StreamPos& rs, int target, BYTE* (*step)(ScoreRoot*, int), int* before,
              int* beforeThat) {
  // Records hold no link backwards, so the way back is a walk from the start. With records at 0,
  // 18 and 46 and target 46, before ends as 18 and beforeThat as 0.
  RewindStave(s, row);
  *before = *beforeThat = 0;
  while (RecOffsetOfPos(rs.pos) < target) {
    const int here = RecOffsetOfPos(rs.pos);
    if (!step(s, row)) break;
    *beforeThat = *before;
    *before = here;
  }
}

}  // namespace

// At the end it returns null and the row stays on its record. The object, stem and note offsets
// are not touched.
BYTE* NextRecord(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  const int off = RecOffsetOfPos(rs.pos);
  const int n = StepOffset(rs, false);
  if (n < 0) return nullptr;
  WrW(rs.pos, cur::kPosPrevRecord, off);
  SetCurrent(rs.pos, n);
  return RecordAt(rs.st, n);
}

BYTE* PrevRecord(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  const int target = RecOffsetOfPos(rs.pos);
  if (target <= 0) return nullptr;
  int before, beforeThat;
  WalkUpTo(s, row, rs, target, NextRecord, &before, &beforeThat);
  WrW(rs.pos, cur::kPosPrevRecord, beforeThat);
  SetCurrent(rs.pos, before);
  return RecordAt(rs.st, before);
}

BYTE* NextObject(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  const int off = RecOffsetOfPos(rs.pos);
  const int n = StepOffset(rs, true);
  if (n < 0) return nullptr;
  WrW(rs.pos, cur::kPosPrevObject, RdW(rs.pos, cur::kPosObject));
  WrW(rs.pos, cur::kPosPrevRecord, off);
  WrW(rs.pos, cur::kPosObject, n);
  // Stem and note belonged to the object just left, so they are dropped with it.
  WrW(rs.pos, cur::kPosStem, 0);
  WrW(rs.pos, cur::kPosNote, 0);
  SetCurrent(rs.pos, n);
  return RecordAt(rs.st, n);
}

BYTE* PrevObject(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  // Goes by the object and not the current record, so from a note inside a column the row moves to
  // the object before that column.
  const int target = RdS(rs.pos, cur::kPosObject);
  if (RecOffsetOfPos(rs.pos) <= 0 || target <= 0) return nullptr;
  int before, beforeThat;
  WalkUpTo(s, row, rs, target, NextObject, &before, &beforeThat);
  std::memset(rs.pos, 0, 12);
  WrW(rs.pos, cur::kPosPrevObject, beforeThat);
  WrW(rs.pos, cur::kPosPrevRecord, beforeThat);
  WrW(rs.pos, cur::kPosObject, before);
  SetCurrent(rs.pos, before);
  return RecordAt(rs.st, before);
}

BYTE* GetCurrentRecord(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return nullptr;
  DWORD p = RdD(rs.pos, cur::kPosRecordPtr);
  // A zero means no record has been set, since even the first record lies behind the block's
  // header.
  return p ? rs.st + p : nullptr;
}
BYTE* GetStaveRecords(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  return rs ? RecordAt(rs.st, 0) : nullptr;
}
DWORD GetRecordOffset(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  return rs ? RdW(rs.pos, cur::kPosRecord) : 0xffff;
}

DWORD SeekRecordOffset(ScoreRoot* s, int row, int offset) {
  StreamPos rs = Get(s, row);
  if (!rs) return 0xffff;
  const int curOff = RecOffsetOfPos(rs.pos);
  const int last = LastOffset(rs.st);
  // The present position has to be sound as well as the wanted one; otherwise the row is rewound
  // and 0xffff returned.
  if (curOff >= 0 && curOff <= last && offset >= 0 && offset <= last && GetRecordType(RecordAt(rs.st, curOff)) >= 0 &&
      GetRecordType(RecordAt(rs.st, offset)) >= 0) {
    WrW(rs.pos, cur::kPosPrevRecord, offset);
    SetCurrent(rs.pos, offset);
    return static_cast<DWORD>(offset);
  }
  RewindStave(s, row);
  return 0xffff;
}

// Running off the end rewinds the row here, while NextObjectOffset leaves it where it is.
DWORD NextRecordOffset(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return 0xffff;
  if (NextRecord(s, row)) return RdW(rs.pos, cur::kPosRecord);
  RewindStave(s, row);
  return 0xffff;
}

DWORD NextObjectOffset(ScoreRoot* s, int row) {
  StreamPos rs = Get(s, row);
  if (!rs) return 0xffff;
  if (NextObject(s, row)) return RdW(rs.pos, cur::kPosRecord);
  return 0xffff;
}

// Returns the column only if column, stem and note all carry their tags. A partial match gives 0
// with the levels that failed zeroed, and the current record is the column, not the note; 0xffff
// means the row had no valid position.
DWORD SeekChordNote(ScoreRoot* s, int row, int column, int stem, int note) {
  StreamPos rs = Get(s, row);
  if (!rs) return 0xffff;
  const int last = LastOffset(rs.st);
  const int curOff = RecOffsetOfPos(rs.pos);
  if (curOff < 0 || curOff > last || GetRecordType(RecordAt(rs.st, curOff)) < 0) return 0xffff;
  auto at = [&](int off, const char* tag) { return off >= 0 && off <= last && IsTag(RecordAt(rs.st, off), tag); };
  if (column < 0 || column > last) return 0;
  SetCurrent(rs.pos, column);
  if (!(at(column, "vrte") || at(column, "grcn"))) {
    WrW(rs.pos, cur::kPosObject, 0);
    WrW(rs.pos, cur::kPosStem, 0);
    WrW(rs.pos, cur::kPosNote, 0);
    return 0;
  }
  WrW(rs.pos, cur::kPosObject, column);
  if (!at(stem, "stem")) {
    WrW(rs.pos, cur::kPosStem, 0);
    WrW(rs.pos, cur::kPosNote, 0);
    return 0;
  }
  WrW(rs.pos, cur::kPosStem, stem);
  if (!at(note, "not~")) {
    WrW(rs.pos, cur::kPosNote, 0);
    return 0;
  }
  WrW(rs.pos, cur::kPosNote, note);
  return static_cast<DWORD>(column);
}

namespace {
// An offset of 0 names sbeg, which fails the tag test, so an unset field also comes back as
// 0xffff.
DWORD OffsetIfTag(ScoreRoot* s, int row, std::size_t field, bool (*test)(const BYTE*)) {
  StreamPos rs = Get(s, row);
  if (!rs) return 0xffff;
  const int off = RdS(rs.pos, field);
  if (off < 0 || off > LastOffset(rs.st) || !test(RecordAt(rs.st, off))) return 0xffff;
  return static_cast<DWORD>(off);
}
}  // namespace

DWORD GetChordColumnOffset(ScoreRoot* s, int row) { return OffsetIfTag(s, row, cur::kPosObject, IsColumn); }
DWORD GetStemOffset(ScoreRoot* s, int row) {
  return OffsetIfTag(s, row, cur::kPosStem, [](const BYTE* r) { return IsTag(r, "stem"); });
}
DWORD GetNoteOffset(ScoreRoot* s, int row) {
  return OffsetIfTag(s, row, cur::kPosNote, [](const BYTE* r) { return IsTag(r, "not~"); });
}

// Walks without a cursor row. Start with -1 to get the first record; at the end the offset stays
// on the last record, so further calls keep returning null.
BYTE* NextRecordByOffset(BYTE* st, int* offset) {
  if (!st || !offset) return nullptr;
  const int last = LastOffset(st);
  if (*offset > last || *offset < 0) {
    *offset = 0;
    return RecordAt(st, 0);
  }
  const int size = RecordAt(st, *offset)[rec::kSize];
  const int n = *offset + size;
  if (size == 0 || n > last) {
    *offset = last;
    return nullptr;
  }
  *offset = n;
  return RecordAt(st, n);
}

// Steps before it tests, so a bar at the passed offset is not returned again.
BYTE* NextBarRecord(BYTE* st, int* offset) {
  while (BYTE* r = NextRecordByOffset(st, offset))
    if (IsBar(r)) return r;
  return nullptr;
}

// Strictly before: a bar at the passed offset does not count. With none found the offset becomes
// -1, from which NextRecordByOffset starts at the first record.
BYTE* FindBarRecordBefore(BYTE* st, int* offset) {
  if (!st || !offset) return nullptr;
  const int last = LastOffset(st);
  int found = -1;
  for (int off = 0; off <= last && off < *offset;) {
    BYTE* r = RecordAt(st, off);
    if (r[rec::kSize] == 0) break;
    if (IsBar(r)) found = off;
    off += r[rec::kSize];
  }
  *offset = found;
  return found >= 0 ? RecordAt(st, found) : nullptr;
}

// A column stores its time from the bar on, so 240 in a bar at 960 gives 1200; bars are timed by
// the engine, and other records give -1.
LONG GetRecordTime(ScoreRoot* s, const BYTE* r, int scorePart, int part, LONG barTime) {
  if (!r) return -1;
  if (IsBar(r)) return ScoreMidiEngine().GetTime(GetCurrentScore(), s, scorePart, part, RdW(r, 16));
  if (IsColumn(r)) return barTime + static_cast<LONG>(RdD(r, 18));
  return -1;
}

// ---------------------------------------------------------------------------------------------------------------
// Cross-staff note counts.

namespace {
void CountInStream(const BYTE* st, int* below, int* above) {
  *below = *above = 0;
  const int last = LastOffset(st);
  for (int off = 0; off <= last;) {
    const BYTE* r = st + stv::kRecords + off;
    if (r[rec::kSize] == 0) break;
    if (IsTag(r, "not~")) {
      if (r[10] & 0x20)
        ++*above;
      else if (r[10] & 0x10)
        ++*below;
    }
    off += r[rec::kSize];
  }
}
}  // namespace

DWORD CountCrossStaffNotes(ScoreRoot* s, int row, int* below, int* above) {
  int b = 0, a = 0;
  StreamPos rs = Get(s, row);
  if (rs) CountInStream(rs.st, &b, &a);
  if (below) *below = b;
  if (above) *above = a;
  return rs ? 1 : 0;
}

DWORD RecountCrossStaffNotes(ScoreRoot* s, int row) {
  BYTE* sys = RowSystem(s, row);
  if (!sys) return 0;
  const int n = RdW(sys, syb::kStaveCount);
  if (n < 2) return 1;
  // Counting is finished before writing, because a stave's two fields come from its neighbours. If
  // the first of three staves has 2 notes below and the third 1 above, the middle one gets 2 and
  // 1.
  std::vector<int> below(static_cast<std::size_t>(n)), above(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    ScopedBlock b(RdD(sys, syb::kStaveHandles + 4 * k));
    if (b.get()) CountInStream(b.get(), &below[k], &above[k]);
  }
  for (int k = 0; k < n; ++k) {
    ScopedBlock b(RdD(sys, syb::kStaveHandles + 4 * k));
    if (!b.get()) continue;
    WrW(b.get(), stv::kNotesFromAbove, k > 0 ? below[k - 1] : 0);
    WrW(b.get(), stv::kNotesFromBelow, k < n - 1 ? above[k + 1] : 0);
  }
  return 1;
}

// Adds or takes off one in the neighbour's header for a single changed note, so it is called once
// per change.
DWORD AdjustCrossStaffCount(ScoreRoot* s, int row, int oldFlags, int newFlags) {
  BYTE* sys = RowSystem(s, row);
  if (!sys || Level(s, row) < LEVEL_STAVE) return 0;
  const int n = RdW(sys, syb::kStaveCount);
  const int k = Index(s, row, 3);
  const int changed = oldFlags ^ newFlags;
  int other = -1;
  std::size_t field = 0;
  int delta = 0;
  if (changed & 0x10) {
    other = k + 1 < n ? k + 1 : -1;
    field = stv::kNotesFromAbove;
    delta = (newFlags & 0x10) ? 1 : -1;
  } else if (changed & 0x20) {
    other = k > 0 ? k - 1 : -1;
    field = stv::kNotesFromBelow;
    delta = (newFlags & 0x20) ? 1 : -1;
  }
  if (other < 0) return 1;
  ScopedBlock b(RdD(sys, syb::kStaveHandles + 4 * other));
  if (b.get()) WrW(b.get(), field, RdW(b.get(), field) + delta);
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------

bool CheckStaveStream(const BYTE* st, std::string* why) {
  auto fail = [&](const char* what, int a = 0, int b = 0) {
    if (why) *why = std::string(what) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
    return false;
  };
  if (!st) return fail("no stream");
  const int cap = RdW(st, stv::kCapacity), used = RdW(st, stv::kUsed), freeB = RdW(st, stv::kFree);
  const int pool = RdW(st, stv::kPoolSize), last = LastOffset(st);
  // The four areas must fill the block exactly: with a capacity of 1000, 300 used and a pool of
  // 100, 556 must be free.
  if (44 + used + freeB + pool != cap) return fail("44 + used + free + pool != capacity", cap);
  if (cap > static_cast<int>(stv::kMaxCapacity)) return fail("capacity too large", cap);
  if (!IsTag(st + stv::kRecords, "sbeg")) return fail("first record is not sbeg");
  if (!IsTag(st + stv::kRecords + last, "send")) return fail("record at last offset is not send", last);
  if (last + st[stv::kRecords + last + rec::kSize] != used) return fail("send does not end the records", used);
  int off = 0;
  // Steps by object, so column sizes worked out from their stems and notes must also land exactly
  // on send.
  while (off < last) {
    const BYTE* r = st + stv::kRecords + off;
    const int size = GetObjectSize(r);
    if (GetRecordType(r) < 0 || size == 0) return fail("bad record at", off);
    off += size;
  }
  if (off != last) return fail("objects overrun the last record", off, last);
  return true;
}

bool CheckStaveXOrder(const BYTE* st, std::string* why) {
  if (!CheckStaveStream(st, why)) return false;
  const int last = LastOffset(st);
  int prevX = -32768;
  // The check above has shown each object size to be non-zero, so this loop moves on. Equal x
  // values pass; only a step back fails.
  for (int off = 0; off < last; off += GetObjectSize(st + stv::kRecords + off)) {
    const BYTE* r = st + stv::kRecords + off;
    // The end record of a spanner holds the start point in its box, so its x is the start's.
    if (off == 0 || r[3] == '-') continue;
    const int x = GetObjectX(st, off);
    if (x < prevX) {
      if (why) *why = "x order broken at offset, x (" + std::to_string(off) + ", " + std::to_string(x) + ")";
      return false;
    }
    prevX = x;
  }
  return true;
}
