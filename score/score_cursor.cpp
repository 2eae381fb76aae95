// Cursor rows: select, release, counts and indices; insertion and deletion of score parts, pages, systems and
// staves on row 0; staff-list matching; saved positions and walks along one part.
#include <algorithm>
#include <cstring>

#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

namespace {

// Moves cursor rows through the tree of score parts, pages, systems and staves, and edits that
// tree at row 0. Slot i, 0 to 3, stands for one of these levels; a row must stand on the parent
// before it can select a child, and each block it stands in stays locked until it leaves.
// SelectLevel and ReleaseLevel do this for one slot, and the insertions, deletions, seeks and
// walks are built on them. Rows hold separate locks on shared blocks, so other rows must be out of
// a block before it is freed.
int ParentLevel(int i) { return i == 0 ? LEVEL_SCORE : LevelOf(i - 1); }

// Leaves slot i and everything below it, deepest first, and returns the parent's level. A row
// already on the parent gets the same answer and nothing changes; a row standing higher gets 0.
// The handle slot keeps its old value, so deletion clears it separately.
DWORD ReleaseLevel(ScoreRoot* s, int row, int i) {
  if (!s || !ValidRow(row)) return 0;
  int level = Level(s, row);
  int parent = ParentLevel(i);
  if (level >= LevelOf(i)) {
    if (i < 3 && level > LevelOf(i)) ReleaseLevel(s, row, i + 1);
    GlobalUnlock(Handle(s, row, i));
    SetPtrSlot(s, row, i, 0);
    SetIndex(s, row, i, -1);
    // The 36 stave positions belong to the system being left. Moving between staves of one system
    // keeps them.
    if (i == 2) std::memset(Pos(s, row, 0), 0, 36 * cur::kPosSize);
    SetLevel(s, row, parent);
    return static_cast<DWORD>(parent);
  }
  if (level == parent) return static_cast<DWORD>(parent);
  return 0;
}

// The page image descriptor is global, so a page selected through any row changes it. Rows of
// one-bit pixels are padded to four bytes: width 32 gives 63 >> 3 = 7, masked to 4, and width 33
// gives 64 >> 3 = 8.
void RefreshPageImageInfo(ScoreRoot* s, int row) {
  ST_PAGE* f = GetEffectivePageFormat(s, row);
  if (f && f->nKind1) {
    g_pPageImage->nWidth = f->nWidth;
    g_pPageImage->nHeight = f->nHeight;
    g_pPageImage->nBytesPerRow = ((f->nWidth + 31) >> 3) & ~3;
  }
}

// SELECT_NEXT takes the following child, or child 0 when the row stands on the parent. A negative
// index otherwise counts back from the current child, so -1 on child 3 gives 2; the rest are
// absolute. Returns the level reached, or 0.
DWORD SelectLevel(ScoreRoot* s, int row, int i, int index) {
  if (!s || !ValidRow(row)) return 0;
  int level = Level(s, row);
  int parent = ParentLevel(i);
  if (level < parent) return 0;
  int current = level >= LevelOf(i) ? Index(s, row, i) : -1;
  int idx;
  if (index == SELECT_NEXT)
    idx = level == parent ? 0 : current + 1;
  else if (index < 0)
    idx = current + index;
  else
    idx = index;
  if (idx < 0) return 0;
  BYTE* pb = ParentBlock(s, row, i);
  if (!pb) return 0;
  ChildArray ca = Children(i);
  // This test comes before the release, so stepping past the last child fails with the row still
  // on that child. The walks rely on this when they try the next system and then the next page.
  if (idx >= RdW(pb, ca.countOff)) return 0;
  HGLOBAL h = RdD(pb, ca.handlesOff + 4 * idx);
  if (level >= LevelOf(i)) ReleaseLevel(s, row, i);
  // The old child is already released here, so a failed lock leaves the row on the parent.
  if (!GlobalLock(h)) return 0;
  SetIndex(s, row, i, idx);
  SetHandle(s, row, i, h);
  SetPtrSlot(s, row, i, h);
  SetLevel(s, row, LevelOf(i));
  if (i == 1) RefreshPageImageInfo(s, row);
  if (i == 3) {
    BYTE* pos = Pos(s, row, idx);
    // The stored value is an offset from the start of the stream block, rebuilt from the saved
    // record offset, so a row coming back to a stave of the same system finds its old place.
    WrD(pos, cur::kPosRecordPtr, static_cast<DWORD>(stv::kRecords + RdW(pos, cur::kPosRecord)));
  }
  return static_cast<DWORD>(LevelOf(i));
}

// The count lives in the parent block, so standing on the parent is enough; IndexAt needs the row
// to stand on the child itself.
DWORD CountAt(ScoreRoot* s, int row, int i) {
  if (!s || !ValidRow(row) || Level(s, row) < ParentLevel(i)) return 0xffff;
  return RdW(ParentBlock(s, row, i), Children(i).countOff);
}
DWORD IndexAt(ScoreRoot* s, int row, int i) {
  if (!s || !ValidRow(row) || Level(s, row) < LevelOf(i)) return 0xffff;
  return static_cast<WORD>(Index(s, row, i));
}

// The room includes the terminator: 16 bytes hold at most 15 characters. A null source leaves an
// empty string.
void CopyLimited(char* dst, const char* src, std::size_t room) {
  std::memset(dst, 0, room);
  if (src) std::strncpy(dst, src, room - 1);
}

// Row 0 inserts a new child block at level slot i; init prepares the new child with row 0 standing on it.
template <typename Init>
DWORD InsertChild(ScoreRoot* s, int i, int where, Init init) {
  // A positive where puts the child after the current one, a negative one before it, and 0 at the
  // front: from index 2 of 5 children these give 3, 2 and 0. When row 0 stands on the parent and
  // there are children already, only the front is accepted.
  if (!s) return 0;
  int level = Level(s, 0);
  int parent = ParentLevel(i);
  if (level < parent) return 0;
  BYTE* pb = ParentBlock(s, 0, i);
  ChildArray ca = Children(i);
  int count = RdW(pb, ca.countOff);
  if (count == 0) where = 0;
  if (level == parent && where != 0) return 0;
  if (count >= ca.max) return 0;
  int current = level >= LevelOf(i) ? Index(s, 0, i) : -1;
  int pos = where > 0 ? current + 1 : where < 0 ? current : 0;
  pos = std::clamp(pos, 0, count);
  HGLOBAL h = 0;
  switch (i) {
    case 0:
      h = AllocScorePartBlock();
      break;
    case 1:
      h = AllocPageBlock();
      break;
    case 2:
      h = AllocSystemBlock();
      break;
    default:
      h = AllocStaveStream();
      break;
  }
  // Allocation comes before any change to the cursor or the handle array, so a failure leaves both
  // as they were.
  if (!h) return 0;
  if (level >= LevelOf(i)) ReleaseLevel(s, 0, i);
  pb = ParentBlock(s, 0, i);
  BYTE* handles = pb + ca.handlesOff;
  std::memmove(handles + 4 * (pos + 1), handles + 4 * pos, 4 * static_cast<std::size_t>(count - pos));
  WrD(handles, 4 * pos, h);
  WrW(pb, ca.countOff, count + 1);
  if (!SelectLevel(s, 0, i, pos)) return 0;
  // The new child must be in the tree, locked and selected before init runs, because init looks up
  // formats and streams through row 0.
  init(Block(s, 0, i));
  return 1;
}

// Takes stave slot idx of row 0's system out of the tree and frees its block when nothing else holds it.
void RemoveStave(ScoreWorkspace* ws, ScoreRoot* s, int idx, HGLOBAL h) {
  // Row 0 must have released the stave already, since its lock would keep the block from being
  // freed below.
  UndoMakeRoomForStaveDelete(ws);
  BYTE* sys = Block(s, 0, 2);
  int count = RdW(sys, syb::kStaveCount);
  BYTE* handles = sys + syb::kStaveHandles;
  std::memmove(handles + 4 * idx, handles + 4 * (idx + 1), 4 * static_cast<std::size_t>(count - idx - 1));
  WrD(handles, 4 * (count - 1), 0);
  WrW(sys, syb::kStaveCount, count - 1);
  SetHandle(s, 0, 3, 0);
  // A row still standing in the removed block would hold a stave that is no longer in the tree.
  for (int r = 1; r < kCursorRows; ++r)
    if (Level(s, r) >= LEVEL_STAVE && PtrSlot(s, r, 3) == h) ReleaseLevel(s, r, 3);
  // An undo version that still uses the stave keeps its block alive after it has left the tree.
  if (GlobalLockCount(h) == 0 && CountVersionsUsingStave(ws, h) == 0) GlobalFree(h);
}

DWORD DeleteLevel(ScoreWorkspace* ws, ScoreRoot* s, int i) {
  if (!s) return 0;
  int remembered[kCursorRows];
  // Indices are noted first because releasing a row resets them to -1. Rows standing higher than
  // this level are marked -1 and are not moved.
  for (int r = 0; r < kCursorRows; ++r) remembered[r] = Level(s, r) >= LevelOf(i) ? Index(s, r, i) : -1;
  for (int r = 1; r < kCursorRows; ++r)
    if (Level(s, r) >= LevelOf(i)) ReleaseLevel(s, r, i);
  if (Level(s, 0) < LevelOf(i)) return 0;
  // The last score part cannot be deleted.
  if (i == 0 && RdW(s->raw, root::kScorePartCount) <= 1) return 0;
  if (Level(s, 0) > LevelOf(i)) ReleaseLevel(s, 0, i + 1);
  // Children first.
  ChildArray below = Children(i + 1);
  // Each pass removes child 0 until the count reaches zero. Staves go straight to RemoveStave:
  // DeleteStave can refuse because of the undo ring, and the count would then never fall and the
  // loop never end.
  while (RdW(Block(s, 0, i), below.countOff) > 0) {
    if (!SelectLevel(s, 0, i + 1, 0)) break;
    if (i == 0) {
      DeletePage(ws, s);
    } else if (i == 1) {
      DeleteSystem(ws, s);
    } else {
      int idx = Index(s, 0, 3);
      HGLOBAL h = Handle(s, 0, 3);
      ReleaseLevel(s, 0, 3);
      RemoveStave(ws, s, idx, h);
    }
  }
  int idx = Index(s, 0, i);
  HGLOBAL h = Handle(s, 0, i);
  ReleaseLevel(s, 0, i);
  GlobalFree(h);
  BYTE* pb = ParentBlock(s, 0, i);
  ChildArray ca = Children(i);
  int count = RdW(pb, ca.countOff);
  BYTE* handles = pb + ca.handlesOff;
  std::memmove(handles + 4 * idx, handles + 4 * (idx + 1), 4 * static_cast<std::size_t>(count - idx - 1));
  WrD(handles, 4 * (count - 1), 0);
  WrW(pb, ca.countOff, count - 1);
  SetHandle(s, 0, i, 0);
  for (int r = 1; r < kCursorRows; ++r) {
    if (remembered[r] < 0) continue;
    BYTE* rp = ParentBlock(s, r, i);
    if (!rp) continue;
    int n = RdW(rp, ca.countOff);
    if (n == 0) continue;
    // Other rows return to their old index, capped at the last child: with 4 children left, a row
    // from index 4 goes to 3, while one from index 2 stays at 2, possibly on a different block.
    // Deeper levels restart at child 0.
    if (!SelectLevel(s, r, i, std::min(remembered[r], n - 1))) continue;
    for (int j = i + 1; j < 4; ++j)
      if (!SelectLevel(s, r, j, 0)) break;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

DWORD StartCursor(ScoreRoot* s, int row) {
  if (!s || !ValidRow(row)) return 0;
  // A row at level 0 holds no blocks, so it only needs its level set; any other row drops its
  // locks.
  if (Level(s, row) == 0)
    SetLevel(s, row, LEVEL_SCORE);
  else
    ReleaseLevel(s, row, 0);
  return LEVEL_SCORE;
}
DWORD GetCursorLevel(ScoreRoot* s, int row) { return s && ValidRow(row) ? Level(s, row) : 0; }
// Only the number changes. Nothing is locked or released, so the caller must keep the level in
// step with the blocks the row holds.
void SetCursorLevel(ScoreRoot* s, int row, int level) {
  if (s && ValidRow(row)) SetLevel(s, row, level);
}
DWORD GetScorePartCount(ScoreRoot* s) { return s ? RdW(s->raw, root::kScorePartCount) : 0; }
DWORD GetPageCount(ScoreRoot* s, int row) { return CountAt(s, row, 1); }
DWORD GetSystemCount(ScoreRoot* s, int row) { return CountAt(s, row, 2); }
DWORD GetStaveCount(ScoreRoot* s, int row) { return CountAt(s, row, 3); }
DWORD GetScorePartIndex(ScoreRoot* s, int row) { return IndexAt(s, row, 0); }
DWORD GetPageIndex(ScoreRoot* s, int row) { return IndexAt(s, row, 1); }
DWORD GetSystemIndex(ScoreRoot* s, int row) { return IndexAt(s, row, 2); }
DWORD GetStaveIndex(ScoreRoot* s, int row) { return IndexAt(s, row, 3); }

DWORD SelectScorePart(ScoreRoot* s, int row, int index) { return SelectLevel(s, row, 0, index); }
DWORD SelectPage(ScoreRoot* s, int row, int index) { return SelectLevel(s, row, 1, index); }
DWORD SelectSystem(ScoreRoot* s, int row, int index) { return SelectLevel(s, row, 2, index); }
DWORD SelectStave(ScoreRoot* s, int row, int index) { return SelectLevel(s, row, 3, index); }
DWORD ReleaseScorePart(ScoreRoot* s, int row) { return ReleaseLevel(s, row, 0); }
DWORD ReleasePage(ScoreRoot* s, int row) { return ReleaseLevel(s, row, 1); }
DWORD ReleaseSystem(ScoreRoot* s, int row) { return ReleaseLevel(s, row, 2); }
DWORD ReleaseStave(ScoreRoot* s, int row) { return ReleaseLevel(s, row, 3); }

BYTE* RowStavePos(ScoreRoot* s, int row) {
  if (!s || !ValidRow(row) || Level(s, row) < LEVEL_STAVE) return nullptr;
  return Pos(s, row, Index(s, row, 3));
}

// ---------------------------------------------------------------------------------------------------------------
// Insertion.

DWORD InsertScorePart(ScoreWorkspace*, ScoreRoot* s, int where, const char* title, const char* name) {
  return InsertChild(s, 0, where, [&](BYTE* b) {
    auto* voices = reinterpret_cast<VoicePlaySettings*>(b + spb::kVoices);
    for (int v = 0; v < 144; ++v) InitVoiceSettings(&voices[v], TRUE);
    CopyLimited(reinterpret_cast<char*>(b + spb::kTitle), title, 128);
    CopyLimited(reinterpret_cast<char*>(b + spb::kName), name, 16);
    if (ST_PAGE* f = GetEffectivePageFormat(s, 0)) *reinterpret_cast<ST_PAGE*>(b + spb::kPageFormat) = *f;
  });
}

DWORD InsertPage(ScoreWorkspace*, ScoreRoot* s, int where) {
  return InsertChild(s, 1, where, [&](BYTE* b) {
    if (ST_PAGE* f = GetEffectivePageFormat(s, 0)) *reinterpret_cast<ST_PAGE*>(b + pgb::kPageFormat) = *f;
  });
}

// When init runs, row 0 stands on the new system and on no stave, which is the state
// ApplyStaveList demands.
DWORD InsertSystem(ScoreWorkspace* ws, ScoreRoot* s, int where, const CShortRect* rect) {
  return InsertChild(s, 2, where, [&](BYTE* b) {
    if (rect) std::memcpy(b + syb::kRect, rect, sizeof(CShortRect));
    ApplyStaveList(ws, s, 0, GetEffectiveStaveList(s, 0));
  });
}

DWORD InsertStave(ScoreRoot* s, int where, const CShortRect* rect) {
  return InsertChild(s, 3, where, [&](BYTE* b) {
    if (rect) std::memcpy(b + stv::kRect, rect, sizeof(CShortRect));
    // The capacity must be set before InitStaveStream, which derives the free space and the place
    // of the pool from it.
    WrW(b, stv::kCapacity, static_cast<int>(stv::kInitialSize));
    InitStaveStream(s);
  });
}

// Prepares the stave row 0 stands on: chooses an id, writes the two sentinel records and the
// header counts, then has the MIDI engine add the track and bar lines. Row 3 scans the page, so
// its previous position is lost. Returns 36, the size of the records written.
DWORD InitStaveStream(ScoreRoot* s) {
  BYTE* st = s ? Stream(s, 0) : nullptr;
  if (!st) return 0;
  const int sp = Index(s, 0, 0), pg = Index(s, 0, 1), sy = Index(s, 0, 2), sv = Index(s, 0, 3);
  // Stave id: the smallest slot no initialised stave of this page uses.
  bool used[36] = {};
  StartCursor(s, 3);
  if (SelectScorePart(s, 3, sp) && SelectPage(s, 3, pg)) {
    while (LOWORD(SelectSystem(s, 3, SELECT_NEXT)) == LEVEL_SYSTEM) {
      while (LOWORD(SelectStave(s, 3, SELECT_NEXT)) == LEVEL_STAVE) {
        BYTE* other = Stream(s, 3);
        // An initialised stream has its end record at 18 or beyond, so 0 means that the id field
        // does not count yet.
        if (RdW(other, stv::kLastRecord) != 0) {
          int slot = RdW(other, stv::kId) / 1024;
          if (slot < 36) used[slot] = true;
        }
      }
    }
  }
  StartCursor(s, 3);
  // Ids are multiples of 1024: with slots 0, 1 and 3 in use, the new stave gets slot 2 and id
  // 2048. If all 36 are taken, the id stays 0.
  int id = 0;
  for (int i = 0; i < 36; ++i)
    if (!used[i]) {
      id = i;
      break;
    }
  WrW(st, stv::kId, id * 1024);
  WrW(st, stv::kIdCopy, id * 1024);

  const int u = g_nDpiUnit;
  BYTE* page = Block(s, 0, 1);
  const auto* format = reinterpret_cast<const ST_PAGE*>(page + pgb::kPageFormat);
  const int L = format->nLeft, W = format->nWidth;
  int H = 0;
  const auto* list = reinterpret_cast<const CStaveList*>(Block(s, 0, 2) + syb::kStaveList);
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  // The list entry has to be in the system before its stave is inserted, or the height stays 0.
  // MatchSystemStaves writes the entry first for this reason.
  if (sv < list->wCount && sv < kMaxStaves) {
    int t = list->entries[sv].bStaffType;
    if (t < 16) H = types->types[t].nHeight;
  }
  int cap = RdW(st, stv::kCapacity);
  BYTE* sbeg = RecordAt(st, 0);
  BYTE* send = RecordAt(st, 18);
  WriteRecordTag(sbeg, REC_SBEG);
  // The start box is one unit wide and lies left of x 0. With u = 10 and L = 150 it runs from
  // min(-21, -149) = -149 to -148; with L = 5 it runs from -21 to -20.
  WrW(sbeg, rec::kBox, std::min(-2 * u - 1, 1 - L));
  WrW(sbeg, rec::kBox + 2, 0);
  WrW(sbeg, rec::kBox + 4, std::min(-2 * u, 2 - L));
  WrW(sbeg, rec::kBox + 6, H);
  WriteRecordTag(send, REC_SEND);
  WrW(send, rec::kBox, W - 1);
  WrW(send, rec::kBox + 2, 0);
  WrW(send, rec::kBox + 4, W);
  WrW(send, rec::kBox + 6, H);
  WrW(st, stv::kUsed, 36);
  WrW(st, stv::kLastRecord, 18);
  WrW(st, stv::kPoolSize, 4);
  // Two 18-byte records follow the header and the pool takes the last 4 bytes of the block; the
  // free count is what lies between.
  WrW(st, stv::kFree, cap - static_cast<int>(stv::kRecords) - 36 - 4);
  std::memset(st + cap - 4, 0, 4);
  WrW(st, stv::kNotesFromAbove, 0);
  WrW(st, stv::kNotesFromBelow, 0);
  BYTE* pos = Pos(s, 0, sv);
  std::memset(pos, 0, cur::kPosSize);
  // Offset 36 is just past the end record, not on a record.
  WrW(pos, cur::kPosRecord, 36);
  WrD(pos, cur::kPosRecordPtr, static_cast<DWORD>(stv::kRecords + 36));

  ScoreWorkspace* ws = GetCurrentScore();
  const ScoreMidiEngineServices& midi = ScoreMidiEngine();
  int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, 0)));
  midi.NewTrack(ws, s, sp, part);
  st = Stream(s, 0);
  // The last word of each sentinel takes the low word of PutBarLine's result, and only while it is
  // still 0. The stream is looked up again after the engine calls instead of being held across
  // them.
  if (RdW(RecordAt(st, 0), 16) == 0) {
    LONG bar = midi.PutBarLine(ws, s, 0, 0, 0, 0, 0, sp, pg, sy, 0, part, 0, 0, sv);
    WrW(RecordAt(Stream(s, 0), 0), 16, LOWORD(static_cast<DWORD>(bar)));
  }
  if (RdW(RecordAt(Stream(s, 0), 18), 16) == 0) {
    LONG bar = midi.PutBarLine(ws, s, 0, 0, 0, 0, 0, sp, pg, sy, 36, part, 0, 0, sv);
    WrW(RecordAt(Stream(s, 0), 18), 16, LOWORD(static_cast<DWORD>(bar)));
  }
  midi.AdjustRepetitions(ws, s);
  return 36;
}

// ---------------------------------------------------------------------------------------------------------------
// Deletion.

DWORD DeleteScorePart(ScoreWorkspace* ws, ScoreRoot* s) { return DeleteLevel(ws, s, 0); }
DWORD DeletePage(ScoreWorkspace* ws, ScoreRoot* s) { return DeleteLevel(ws, s, 1); }
DWORD DeleteSystem(ScoreWorkspace* ws, ScoreRoot* s) { return DeleteLevel(ws, s, 2); }

DWORD DeleteStave(ScoreWorkspace* ws, ScoreRoot* s) {
  if (!s || UndoStaveRingOnUndoneStep(ws) || Level(s, 0) < LEVEL_STAVE) return 0;
  // Index and handle are taken before the release, which resets the index and drops the lock that
  // would stop RemoveStave from freeing the block.
  int idx = Index(s, 0, 3);
  HGLOBAL h = Handle(s, 0, 3);
  ReleaseLevel(s, 0, 3);
  RemoveStave(ws, s, idx, h);
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Staff lists of systems.

DWORD ApplyStaveList(ScoreWorkspace* ws, ScoreRoot* s, int row, CStaveList* list) {
  // A row on a stave is turned away quietly; a missing list or a row above a system is reported as
  // misuse.
  if (!s || !ValidRow(row) || Level(s, row) == LEVEL_STAVE) return 0;
  if (!list || Level(s, row) < LEVEL_SYSTEM) {
    ScoreReportMisuse();
    return 0;
  }
  auto* own = reinterpret_cast<CStaveList*>(Block(s, row, 2) + syb::kStaveList);
  if (own->wSet == 0) *own = *list;
  MatchSystemStaves(ws, s, own, list);
  return 1;
}

// Merges two staff lists on row 0's system, which needs both in ascending part order. With current
// parts 0, 2, 3 and target parts 0, 1, 3, part 0 stays, 1 is inserted before 2, 2 is deleted and 3
// stays. Staves of parts found in both lists keep their streams.
DWORD MatchSystemStaves(ScoreWorkspace* ws, ScoreRoot* s, CStaveList* current, CStaveList* target) {
  if (!s || !current || !target || Level(s, 0) < LEVEL_SYSTEM) {
    ScoreReportMisuse();
    return 0;
  }
  // Both lists may live in blocks the staff changes below touch, so work on copies.
  CStaveList cur = *current;
  CStaveList tgt = *target;
  const int oldCount = std::min<int>(cur.wCount, kMaxStaves);
  const WORD oldLastGap = oldCount ? cur.entries[oldCount - 1].wGap : 0;
  auto systemList = [&]() { return reinterpret_cast<CStaveList*>(Block(s, 0, 2) + syb::kStaveList); };
  // The changed list goes into the system before the stave is created, because InitStaveStream
  // reads the entry at its own index. If the stave cannot be made, removeEntry takes the entry out
  // again.
  auto insertEntry = [&](int at, const StaveEntry& e) {
    std::memmove(&cur.entries[at + 1], &cur.entries[at],
                 sizeof(StaveEntry) * static_cast<std::size_t>(cur.wCount - at));
    cur.entries[at] = e;
    ++cur.wCount;
    *systemList() = cur;
  };
  auto removeEntry = [&](int at) {
    std::memmove(&cur.entries[at], &cur.entries[at + 1],
                 sizeof(StaveEntry) * static_cast<std::size_t>(cur.wCount - at - 1));
    --cur.wCount;
    std::memset(&cur.entries[cur.wCount], 0, sizeof(StaveEntry));
    *systemList() = cur;
  };
  const int tCount = std::min<int>(tgt.wCount, kMaxStaves);
  cur.wCount = static_cast<WORD>(oldCount);
  int i = 0, j = 0;
  while (i < cur.wCount && j < tCount) {
    int a = cur.entries[i].bPart, b = tgt.entries[j].bPart;
    if (a == b) {
      ++i, ++j;
    } else if (b < a) {
      if (cur.wCount >= kMaxStaves) break;
      CShortRect empty{};
      insertEntry(i, tgt.entries[j]);
      // The tree has not gained the stave yet, so index i is the one to insert before, and the new
      // stave lands on i in step with the list.
      if (!SelectStave(s, 0, i) || !InsertStave(s, -1, &empty)) {
        removeEntry(i);
        break;
      }
      ++i, ++j;
    } else {
      if (!SelectStave(s, 0, i) || !DeleteStave(ws, s)) break;
      removeEntry(i);
    }
  }
  // The index does not advance, because each deletion brings the next surplus stave down to i.
  while (i < cur.wCount) {
    if (!SelectStave(s, 0, i) || !DeleteStave(ws, s)) break;
    removeEntry(i);
  }
  while (j < tCount && cur.wCount < kMaxStaves) {
    CShortRect empty{};
    int n = cur.wCount;
    insertEntry(n, tgt.entries[j]);
    // Insertion counts from the current stave, so row 0 goes to the last one first. An empty
    // system needs no such step.
    if (n > 0 && !SelectStave(s, 0, n - 1)) {
      removeEntry(n);
      break;
    }
    if (!InsertStave(s, SELECT_NEXT, &empty)) {
      removeEntry(n);
      break;
    }
    ++j;
  }
  if (oldCount > 0) {
    // The bottom stave's gap survives a change of staves: with 40 before and 25 in the target, 40
    // is stored.
    if (tCount > 0) tgt.entries[tCount - 1].wGap = oldLastGap;
    if (cur.wCount > 0) cur.entries[cur.wCount - 1].wGap = oldLastGap;
  }
  // The caller's target keeps the gap below the system too.
  if (oldCount > 0 && tCount > 0) target->entries[tCount - 1].wGap = oldLastGap;
  *systemList() = tgt;
  // From the system level SELECT_NEXT means stave 0, so row 0 ends on the first stave, or on the
  // system if it has none.
  if (Level(s, 0) == LEVEL_STAVE) ReleaseLevel(s, 0, 3);
  SelectStave(s, 0, SELECT_NEXT);
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Copying and saving positions.

DWORD CopyCursorRow(ScoreRoot* s, int source, int target) {
  if (!s || !ValidRow(source) || !ValidRow(target) || Level(s, source) < LEVEL_STAVE) return 0xffff;
  int idx[4];
  for (int i = 0; i < 4; ++i) idx[i] = Index(s, source, i);
  // The target takes its own lock at each level. A failure part way leaves it on the last level it
  // reached.
  for (int i = 0; i < 4; ++i)
    if (!SelectLevel(s, target, i, idx[i])) return 0xffff;
  std::memcpy(Pos(s, target, idx[3]), Pos(s, source, idx[3]), cur::kPosSize);
  return 1;
}

DWORD SaveCursorPosition(ScoreRoot* s, int row, CursorPos* pos) {
  if (!s || !ValidRow(row) || !pos) return 0;
  *pos = CursorPos{};
  // Levels that ReleaseLevel has left are saved as -1.
  for (int i = 0; i < 4; ++i) pos->nIndex[i] = static_cast<SHORT>(Index(s, row, i));
  if (BYTE* p = RowStavePos(s, row)) {
    for (int k = 0; k < 6; ++k) pos->nOffsets[k] = RdS(p, 2 * k);
    pos->nRecord = RdS(p, cur::kPosRecord);
  }
  return 1;
}

DWORD RestoreCursorPosition(ScoreRoot* s, int row, const CursorPos* pos) {
  if (!s || !ValidRow(row) || !pos) return 0;
  // Stops at the first level that cannot be selected, yet the call still returns 1, so the caller
  // must check the level to know how far the row got.
  for (int i = 0; i < 4; ++i)
    if (!SelectLevel(s, row, i, pos->nIndex[i])) break;
  if (BYTE* p = RowStavePos(s, row)) {
    for (int k = 0; k < 6; ++k) WrW(p, 2 * k, pos->nOffsets[k]);
    // The offset was read as a signed word, and the cast restores large values: 40000 is read as
    // -25536 and becomes 40000 again.
    WrD(p, cur::kPosRecordPtr, static_cast<DWORD>(stv::kRecords + static_cast<WORD>(pos->nRecord)));
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Positioning across the tree.

LPSTAVEREC SeekScoreRecord(ScoreRoot* s, int row, int scorePart, int page, int system, int stave, int offset,
                           BOOL byPart) {
  // Indices here name a position: a negative one names none (the select calls would read it as relative).
  if (!s || !ValidRow(row) || scorePart < 0 || page < 0 || system < 0 || stave < 0 || offset < 0) return nullptr;
  const int targets[4] = {scorePart, page, system, stave};
  for (int i = 0; i < 4; ++i) {
    int t = targets[i];
    // With byPart, stave is a part number. It can be turned into an index only once the row stands
    // on the system, as the index may differ from system to system.
    if (i == 3 && byPart) {
      t = ScoreFindStaveByDefIndex(s, row, stave);
      if (t < 0) return nullptr;
    }
    // A level that already matches is left alone, which also keeps the stave positions that
    // releasing the system would wipe.
    if (Level(s, row) >= LevelOf(i) && Index(s, row, i) == t) continue;
    if (!SelectLevel(s, row, i, t)) return nullptr;
  }
  BYTE* st = Stream(s, row);
  // The end record may be asked for, but nothing beyond it. The offset is not checked to be the
  // start of a record.
  if (!st || offset > RdW(st, stv::kLastRecord)) return nullptr;
  return RecordAt(st, offset);
}

namespace {
void WriteOutputs(ScoreRoot* s, int row, int offset, int* pOffset, int* pStave, int* pSystem, int* pPage,
                  int* pScorePart) {
  if (pOffset) *pOffset = offset;
  if (pStave) *pStave = Index(s, row, 3);
  if (pSystem) *pSystem = Index(s, row, 2);
  if (pPage) *pPage = Index(s, row, 1);
  if (pScorePart) *pScorePart = Index(s, row, 0);
}
}  // namespace

LPSTAVEREC NextRecordOfPart(ScoreRoot* s, int row, int scorePart, int staveOrPart, int* pOffset, int* pStave,
                            int* pSystem, int* pPage, int* pScorePart, BOOL byPart) {
  // A row not on the wanted stave starts the walk at the first system of the score part and
  // returns the first record there. Otherwise the walk steps on, and when the stave runs out it
  // continues in the next system with that part. A negative scorePart lets it run into later score
  // parts but cannot start a walk.
  if (!s || !ValidRow(row)) return nullptr;
  bool onWanted = false;
  if (Level(s, row) == LEVEL_STAVE && (scorePart < 0 || scorePart == Index(s, row, 0))) {
    int want = byPart ? ScoreFindStaveByDefIndex(s, row, staveOrPart) : staveOrPart;
    onWanted = want == Index(s, row, 3);
  }
  if (onWanted) {
    int off = pOffset ? *pOffset : 0;
    if (BYTE* r = NextRecordByOffset(Stream(s, row), &off)) {
      WriteOutputs(s, row, off, pOffset, pStave, pSystem, pPage, pScorePart);
      return r;
    }
  } else {
    if (scorePart < 0) return nullptr;
    BYTE* r = SeekScoreRecord(s, row, scorePart, 0, 0, staveOrPart, 0, byPart);
    if (!r) return nullptr;
    WriteOutputs(s, row, 0, pOffset, pStave, pSystem, pPage, pScorePart);
    return r;
  }
  // Next system showing the same part.
  int part = static_cast<SHORT>(LOWORD(ScoreGetStaveDefIndex(s, row)));
  for (;;) {
    if (LOWORD(SelectSystem(s, row, SELECT_NEXT)) == LEVEL_SYSTEM) {
      int sv = ScoreFindStaveByDefIndex(s, row, part);
      if (sv >= 0 && SelectStave(s, row, sv)) {
        WriteOutputs(s, row, 0, pOffset, pStave, pSystem, pPage, pScorePart);
        return RecordAt(Stream(s, row), 0);
      }
      continue;
    }
    // A page just entered has no system selected, so the next pass begins at its system 0. After a
    // new score part, SelectSystem fails once, page 0 is selected here, and then its system 0.
    if (LOWORD(SelectPage(s, row, SELECT_NEXT)) == LEVEL_PAGE) continue;
    if (scorePart >= 0) return nullptr;
    if (LOWORD(SelectScorePart(s, row, SELECT_NEXT)) != LEVEL_SCOREPART) return nullptr;
  }
}

LPSTAVEREC FindRecordOfType(ScoreRoot* s, int row, int scorePart, int staveOrPart, int* pOffset, int* pStave,
                            int* pSystem, int* pPage, int* pScorePart, int type, BOOL includeStart, BOOL byPart) {
  // The position arguments are both the start and the result, so all five are required.
  if (!s || !pOffset || !pStave || !pSystem || !pPage || !pScorePart) return nullptr;
  BYTE* r = SeekScoreRecord(s, row, *pScorePart, *pPage, *pSystem, *pStave, *pOffset, FALSE);
  if (!r) return nullptr;
  if (!includeStart)
    r = NextRecordOfPart(s, row, scorePart, staveOrPart, pOffset, pStave, pSystem, pPage, pScorePart, byPart);
  while (r && GetRecordType(r) != type) {
    // Without byPart the wanted index must follow the row. If the part moves from stave 2 to stave
    // 1 in the next system, a stale 2 would make NextRecordOfPart seek back to the first system,
    // or give up when scorePart is negative.
    if (!byPart) staveOrPart = *pStave;
    r = NextRecordOfPart(s, row, scorePart, staveOrPart, pOffset, pStave, pSystem, pPage, pScorePart, byPart);
  }
  return r;
}
