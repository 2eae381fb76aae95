// The undo journal of a workspace and the four stores behind it (score versions, snapshot files, cursor
// positions, stave copies), with their bounded rings, and the freeing of a score version and of the workspace.
#include <cstdio>
#include <cstring>

#include "platform/files/paths.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/undo_journal.h"

using namespace score_internal;

namespace {

// The two dropped flags record which end of the journal lost an entry. The keep flag makes the
// freeing of a system pass over its staves, and the closing flag lets even the last stored version
// be freed.
constexpr WORD kFlagDroppedOldest = 0x01;
constexpr WORD kFlagDroppedNewest = 0x02;
constexpr WORD kFlagKeepStaves = 0x10;
constexpr WORD kFlagClosing = 0x200;

// A ring of three indices: floor (before the oldest live entry), current, newest.
struct Ring {
  // The indices live in the workspace as three 16-bit words and are read afresh on every call. A
  // Ring passed by value therefore sees changes made through another Ring on the same store, which
  // MakeRoom and JournalPush depend on.
  BYTE* ws;
  std::size_t idx;
  int n;
  int floor() const { return RdW(ws, idx); }
  int cur() const { return RdW(ws, idx + 2); }
  int newest() const { return RdW(ws, idx + 4); }
  void setFloor(int v) { WrW(ws, idx, v); }
  void setCur(int v) { WrW(ws, idx + 2, v); }
  void setNewest(int v) { WrW(ws, idx + 4, v); }
  int next(int i) const { return (i + 1) % n; }
  // Adding n first keeps the remainder from going negative: with n = 8, the slot before 0 is 7.
  int prev(int i) const { return (i + n - 1) % n; }
  // The floor slot is not counted as live, so a ring of n slots is full at n - 1 entries. With n =
  // 8, floor 0 and current 7, the next slot is 0 and the ring is full.
  bool full() const { return next(cur()) == floor(); }
  // Current and newest step back together (the stores never hold redo entries of their own).
  void stepBack() {
    int p = prev(newest());
    setNewest(p);
    setCur(p);
  }
  // Newest is set to current as well, so entries ahead of current would fall out of the ring
  // without being freed. Callers drop the redo entries before they advance.
  void advance() {
    int p = next(cur());
    setCur(p);
    setNewest(p);
  }
};

Ring Journal(ScoreWorkspace* ws) { return {ws->raw, wsl::kJournalIdx, wsl::kJournalSlots}; }
Ring Files(ScoreWorkspace* ws) { return {ws->raw, wsl::kFileIdx, wsl::kFileSlots}; }
Ring Positions(ScoreWorkspace* ws) { return {ws->raw, wsl::kPosIdx, wsl::kPosSlots}; }
Ring Copies(ScoreWorkspace* ws) { return {ws->raw, wsl::kCopyIdx, wsl::kCopySlots}; }

WORD Flags(ScoreWorkspace* ws) { return RdW(ws->raw, wsl::kFlagsWord); }
void SetFlags(ScoreWorkspace* ws, WORD f) { WrW(ws->raw, wsl::kFlagsWord, f); }
int Kind(ScoreWorkspace* ws, int slot) { return RdW(ws->raw, wsl::kJournal + 2 * slot); }
void SetKind(ScoreWorkspace* ws, int slot, int kind) { WrW(ws->raw, wsl::kJournal + 2 * slot, kind); }

char* FileName(ScoreWorkspace* ws, int slot) {
  return reinterpret_cast<char*>(ws->raw + wsl::kFiles + slot * wsl::kPathChars);
}
BYTE* PositionEntry(ScoreWorkspace* ws, int slot) { return ws->raw + wsl::kPositions + slot * 4 * cur::kSize; }
HGLOBAL CopyHandle(ScoreWorkspace* ws, int slot) { return RdD(ws->raw, wsl::kCopyHandles + 4 * slot); }
BYTE* CopyRow(ScoreWorkspace* ws, int slot) { return ws->raw + wsl::kCopyRows + slot * cur::kSize; }

void DeleteFileIfExists(const char* path) {
  if (path[0] && platform::files::FileExists(path)) std::remove(platform::files::NativePath(path).c_str());
}
// Clearing the name after deleting the file makes a second drop of the same slot harmless, since
// an empty name is skipped.
void DropFile(ScoreWorkspace* ws, int slot) {
  char* name = FileName(ws, slot);
  DeleteFileIfExists(name);
  std::memset(name, 0, wsl::kPathChars);
}
// Works on an empty slot too, so a push can call it to clear whatever the slot still holds before
// storing a new handle there.
void DropCopy(ScoreWorkspace* ws, int slot) {
  if (HGLOBAL h = CopyHandle(ws, slot)) GlobalFree(h);
  WrD(ws->raw, wsl::kCopyHandles + 4 * slot, 0);
  WrW(ws->raw, wsl::kCopyVersions + 2 * slot, -1);
  std::memset(CopyRow(ws, slot), 0, cur::kSize);
}

void Recompute(ScoreWorkspace* ws) {
  Ring j = Journal(ws);
  // The oldest entry is the state to fall back on and cannot itself be undone: with floor 0,
  // current 1 gives no undo and current 2 does.
  WrW(ws->raw, wsl::kCanUndo, j.cur() != j.next(j.floor()) ? 1 : 0);
  WrW(ws->raw, wsl::kCanRedo, j.newest() != j.cur() ? 1 : 0);
}

// Counts version slots with a handle. Entry-dropping code frees a version only while more than one
// is stored, unless the workspace is closing, so the score in use keeps its data.
int StoredVersions(ScoreWorkspace* ws) {
  int n = 0;
  for (int i = 0; i < wsl::kVersionSlots; ++i) n += RdD(ws->raw, wsl::kVersionHandles + 4 * i) != 0;
  return n;
}

// Pushes one journal entry (after the store has taken its snapshot).
void JournalPush(ScoreWorkspace* ws, int kind) {
  Ring j = Journal(ws);
  // The slot after current is the floor when the ring is full: the oldest entry goes first.
  if (j.next(j.cur()) == j.floor()) UndoDropOldest(ws);
  int slot = j.next(j.cur());
  // Current and newest move together, which would cut off any redo entries. They must be gone
  // already, also because UndoDropOldest refuses to work while they exist.
  j.setCur(slot);
  j.setNewest(slot);
  SetKind(ws, slot, kind);
  Recompute(ws);
}

// Makes a store ring ready for one more entry, dropping the oldest journal entries while it is full.
bool MakeRoom(ScoreWorkspace* ws, Ring r) {
  // The oldest journal entry may belong to another store, so several may have to go before this
  // ring gains a slot. The guard bounds the loop, and the final test of the ring decides the
  // result.
  for (int guard = 0; r.full() && guard < wsl::kJournalSlots; ++guard)
    if (!UndoDropOldest(ws)) break;
  return !r.full();
}

// Drops the newest journal entry and frees its store.
int DropTop(ScoreWorkspace* ws) {
  Ring j = Journal(ws);
  if (j.newest() == j.floor()) return 0;
  // Remembered before anything moves: when the entry being dropped is also the current one,
  // current steps back with newest. When redo entries are being dropped, current stays where it
  // is.
  const bool moveCurrent = j.cur() == j.newest();
  auto stepJournal = [&]() {
    SetKind(ws, j.newest(), 0);
    int p = j.prev(j.newest());
    j.setNewest(p);
    if (moveCurrent) j.setCur(p);
  };
  const int kind = Kind(ws, j.newest());
  switch (kind) {
    case UNDO_POSITION: {
      Ring r = Positions(ws);
      std::memset(PositionEntry(ws, r.newest()), 0, 4 * cur::kSize);
      r.stepBack();
      break;
    }
    case UNDO_SCOREFILE: {
      // File entries are removed in pairs: two files go here and the journal steps back once, and
      // the common step after the switch takes the second entry.
      Ring r = Files(ws);
      DropFile(ws, r.newest());
      r.stepBack();
      DropFile(ws, r.newest());
      r.stepBack();
      stepJournal();
      // A version entry may lie between the two file entries. It is freed and stepped over here,
      // so a run of file, version, file loses three journal entries in one call.
      if (j.newest() != j.floor() && Kind(ws, j.newest()) == UNDO_VERSION &&
          (StoredVersions(ws) > 1 || (Flags(ws) & kFlagClosing))) {
        FreeScoreVersion(ws);
        stepJournal();
      }
      break;
    }
    case UNDO_STAVE: {
      Ring r = Copies(ws);
      DropCopy(ws, r.newest());
      r.stepBack();
      break;
    }
    case UNDO_VERSION:
      if (StoredVersions(ws) > 1 || (Flags(ws) & kFlagClosing)) FreeScoreVersion(ws);
      break;
    default:
      break;
  }
  // The score-file case may already have emptied the journal, and stepping past the floor would
  // corrupt the ring.
  if (j.newest() != j.floor()) stepJournal();
  SetFlags(ws, static_cast<WORD>(Flags(ws) | kFlagDroppedNewest));
  Recompute(ws);
  return 1;
}

// Pushing a stave needs row 0 of the cursor to stand on a stave, because the handle to copy is
// taken from that row. A null score gives false.
bool OnStave0(ScoreRoot* s) { return s && Level(s, 0) == LEVEL_STAVE; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

void UndoSetReady(ScoreWorkspace* ws, BOOL on) {
  if (ws) WrD(ws->raw, wsl::kUndoReady, on ? 1 : 0);
}
void UndoAllowPush(ScoreWorkspace* ws, BOOL on) {
  if (ws) WrD(ws->raw, wsl::kPushAllowed, on ? 1 : 0);
}
// Both switches must be on. SeedUndoStores sets them as its last act, so the step functions that
// ask here push nothing before the stores are seeded.
BOOL UndoCanPush(ScoreWorkspace* ws) { return ws && RdD(ws->raw, wsl::kUndoReady) && RdD(ws->raw, wsl::kPushAllowed); }
BOOL CanUndo(ScoreWorkspace* ws) { return ws && RdW(ws->raw, wsl::kCanUndo); }
BOOL CanRedo(ScoreWorkspace* ws) { return ws && RdW(ws->raw, wsl::kCanRedo); }

int UndoJournalCount(ScoreWorkspace* ws) {
  Ring j = Journal(ws);
  // Redo entries are included. Adding n handles a ring that has wrapped: floor 6 and newest 1 with
  // n = 8 give 3 entries.
  return (j.newest() - j.floor() + j.n) % j.n;
}
int UndoJournalKind(ScoreWorkspace* ws, int k) {
  Ring j = Journal(ws);
  // k counts from the oldest entry, which sits one past the floor, so k = 0 gives that entry. The
  // range of k is not checked; it should stay below UndoJournalCount.
  return Kind(ws, (j.floor() + 1 + k) % j.n);
}
int UndoStoreCount(ScoreWorkspace* ws, int which) {
  Ring r = which == UNDO_SCOREFILE ? Files(ws) : which == UNDO_POSITION ? Positions(ws) : Copies(ws);
  return (r.newest() - r.floor() + r.n) % r.n;
}
const char* UndoSnapshotFile(ScoreWorkspace* ws, int slot) {
  return slot >= 0 && slot < wsl::kFileSlots ? FileName(ws, slot) : nullptr;
}

// Gives 1 when no redo entry is left, also when there was none to begin with. One drop can remove
// more than one entry, so the indices are compared anew on each turn.
DWORD UndoDropRedo(ScoreWorkspace* ws) {
  if (!ws) return 0;
  for (int guard = 0; guard <= wsl::kJournalSlots; ++guard) {
    Ring j = Journal(ws);
    if (j.newest() == j.cur()) return 1;
    if (!UndoDropNewest(ws)) return 0;
  }
  return 0;
}

DWORD UndoDropNewest(ScoreWorkspace* ws) { return ws ? static_cast<DWORD>(DropTop(ws)) : 0; }

// Returns the kind of the entry dropped, which callers use as a success value. It gives 0 when the
// journal is empty or when redo entries exist, so UndoDropRedo has to come first.
DWORD UndoDropOldest(ScoreWorkspace* ws) {
  if (!ws) return 0;
  Ring j = Journal(ws);
  if (j.newest() != j.cur() || j.newest() == j.floor()) return 0;
  int slot = j.next(j.floor());
  const int kind = Kind(ws, slot);
  int consumed = 1;
  switch (kind) {
    case UNDO_POSITION: {
      Ring r = Positions(ws);
      if (r.floor() != r.newest()) {
        // The floor moves onto the oldest entry and that slot is then cleared. The floor thus
        // marks the slot last given up, and the first live entry follows it.
        r.setFloor(r.next(r.floor()));
        std::memset(PositionEntry(ws, r.floor()), 0, 4 * cur::kSize);
      }
      break;
    }
    case UNDO_SCOREFILE: {
      Ring r = Files(ws);
      for (int k = 0; k < 2 && r.floor() != r.newest(); ++k) {
        r.setFloor(r.next(r.floor()));
        DropFile(ws, r.floor());
      }
      // The second entry of the file pair goes too, unless this entry is also the newest. With
      // floor 0 and newest 1 one entry is taken; with newest 2, two are.
      if (j.next(slot) != j.next(j.newest())) consumed = 2;
      break;
    }
    case UNDO_STAVE: {
      Ring r = Copies(ws);
      if (r.floor() != r.newest()) {
        r.setFloor(r.next(r.floor()));
        DropCopy(ws, r.floor());
      }
      break;
    }
    case UNDO_VERSION:
      if (StoredVersions(ws) > 1 || (Flags(ws) & kFlagClosing)) FreeScoreVersion(ws);
      break;
    default:
      break;
  }
  for (int k = 0; k < consumed; ++k) {
    slot = j.next(j.floor());
    SetKind(ws, slot, 0);
    j.setFloor(slot);
  }
  SetFlags(ws, static_cast<WORD>((Flags(ws) | kFlagDroppedOldest) & ~kFlagDroppedNewest));
  Recompute(ws);
  return static_cast<DWORD>(kind);
}

// Stores a private copy of the stave block; the block passed in stays with the caller. Redo
// entries are dropped before the copy is made, so they are lost even when the allocation then
// fails.
DWORD UndoPushStave(ScoreWorkspace* ws, HGLOBAL stave) {
  if (!ws || !stave || !UndoDropRedo(ws)) return 0;
  Ring r = Copies(ws);
  if (r.cur() != r.newest() || !MakeRoom(ws, r)) return 0;
  const std::size_t size = GlobalSize(stave);
  HGLOBAL copy = GlobalAlloc(GHND, size);
  if (!copy) {
    ShowScoreAllocFailure();
    return 0;
  }
  {
    ScopedBlock src(stave), dst(copy);
    if (!src.get() || !dst.get()) {
      GlobalFree(copy);
      ShowScoreAllocFailure();
      return 0;
    }
    std::memcpy(dst.get(), src.get(), size);
  }
  // The ring advances only after the copy has succeeded, so a failed allocation leaves no empty
  // entry in it. The slot is then cleared, since an old handle left there would leak when
  // overwritten.
  r.advance();
  const int slot = r.cur();
  DropCopy(ws, slot);
  WrD(ws->raw, wsl::kCopyHandles + 4 * slot, copy);
  // The number of the newest version and row 0 of the cursor are kept with the copy, in slots of
  // the same index, to record where the stave came from.
  WrW(ws->raw, wsl::kCopyVersions + 2 * slot, RdW(ws->raw, wsl::kVersionIdx + 4));
  if (ScoreRoot* s = GetCurrentScoreRoot(ws)) std::memcpy(CopyRow(ws, slot), Row(s, 0), cur::kSize);
  JournalPush(ws, UNDO_STAVE);
  return 1;
}

DWORD UndoPushCurrentStave(ScoreWorkspace* ws) {
  ScoreRoot* s = GetCurrentScoreRoot(ws);
  if (!UndoCanPush(ws) || !OnStave0(s)) return 0;
  return UndoPushStave(ws, Handle(s, 0, 3));
}

// Brackets the stave copies between two equal markers: a system of three staves gives marker,
// three stave entries, marker. UndoCancelStep counts these markers to find where the step began,
// so the pair must stay matched.
int UndoPushSystemSnapshot(ScoreWorkspace* ws, int marker) {
  ScoreRoot* s = GetCurrentScoreRoot(ws);
  if (!UndoCanPush(ws) || !OnStave0(s)) return 0;
  // The loop moves the cursor over the staves of the system, so the starting stave is remembered
  // and selected again at the end.
  const int stave = Index(s, 0, 3);
  JournalPush(ws, marker);
  const int n = static_cast<int>(GetStaveCount(s, 0));
  bool any = false;
  for (int k = 0; k < n; ++k) {
    if (!SelectStave(s, 0, k)) continue;
    any = true;
    UndoPushCurrentStave(ws);
  }
  if (!any) return -1;
  SelectStave(s, 0, stave);
  JournalPush(ws, marker);
  return 1;
}

DWORD UndoPushSystems(ScoreWorkspace* ws, int kind) {
  ScoreRoot* s = GetCurrentScoreRoot(ws);
  if (!OnStave0(s)) return 0;
  if (kind != UNDO_TWOSYSTEMS) return UndoPushSystemSnapshot(ws, UNDO_SYSTEM) == 1 ? 1 : 0;
  CursorPos saved;
  SaveCursorPosition(s, 0, &saved);
  if (UndoPushSystemSnapshot(ws, UNDO_TWOSYSTEMS) != 1) return 0;
  // The second system is the next one on the page, or else the first of the next page. At the end
  // of the score the starting system is selected again and stored twice, so the step still has the
  // four markers that UndoCancelStep expects.
  if (!SelectSystem(s, 0, SELECT_NEXT)) {
    if (SelectPage(s, 0, SELECT_NEXT))
      SelectSystem(s, 0, 0);
    else
      SelectSystem(s, 0, saved.nIndex[2]);
  }
  // UndoPushSystemSnapshot needs the cursor on a stave, and moving to another system or page does
  // not ensure that by itself.
  SelectStave(s, 0, 0);
  if (UndoPushSystemSnapshot(ws, UNDO_TWOSYSTEMS) != 1) return 0;
  RestoreCursorPosition(s, 0, &saved);
  return 1;
}

// The stave or system copies are pushed first and the position entry goes on top. UndoCancelStep
// relies on this order: it takes the position off and then reads the kind below it to learn how
// much more to remove.
DWORD UndoPushStep(ScoreWorkspace* ws, int kind) {
  if (!UndoCanPush(ws) || !UndoDropRedo(ws)) return 0;
  ScoreRoot* s = GetCurrentScoreRoot(ws);
  Ring r = Positions(ws);
  if (!s || r.cur() != r.newest() || !MakeRoom(ws, r)) return 0;
  DWORD ok = kind == UNDO_STAVE ? UndoPushCurrentStave(ws) : UndoPushSystems(ws, kind);
  if (!ok) return 0;
  if (!MakeRoom(ws, r)) return 0;
  r.advance();
  BYTE* entry = PositionEntry(ws, r.cur());
  std::memset(entry, 0, 4 * cur::kSize);
  // Three cursor rows are copied whole in one block, so they must lie side by side. Of the fourth
  // row only the level is kept, and the rest of its space stays zero.
  std::memcpy(entry, Row(s, 0), 3 * cur::kSize);
  WrW(entry + 3 * cur::kSize, cur::kLevel, Level(s, 3));
  JournalPush(ws, UNDO_POSITION);
  return 1;
}

namespace {
DWORD WriteSnapshotInto(ScoreWorkspace* ws, int slot) {
  char name[wsl::kPathChars] = {};
  int ok = ScoreApp().WriteUndoSnapshotOfScore(GetCurrentScoreRoot(ws), name);
  name[wsl::kPathChars - 1] = 0;
  // The name is stored even when writing failed, so that the caller can drop the slot and remove a
  // partly written file.
  std::memcpy(FileName(ws, slot), name, wsl::kPathChars);
  return ok ? 1 : 0;
}
}  // namespace

DWORD UndoPushScoreFile(ScoreWorkspace* ws) {
  if (!ws || !UndoDropRedo(ws)) return 0;
  Ring r = Files(ws);
  if (r.cur() != r.newest() || !MakeRoom(ws, r)) return 0;
  // The ring and the journal move on only once the snapshot is on disk, so the two stay in step.
  const int slot = r.next(r.cur());
  DropFile(ws, slot);
  if (!WriteSnapshotInto(ws, slot)) {
    DropFile(ws, slot);
    return 0;
  }
  r.advance();
  JournalPush(ws, UNDO_SCOREFILE);
  return 1;
}

// Fills the stores with the starting state, taken with the cursor on the first stave of the first
// system. The first file, the stave copy and the position go into the current slots without an
// advance, unlike the later pushes.
DWORD SeedUndoStores(ScoreWorkspace* ws) {
  ScoreRoot* s = GetCurrentScoreRoot(ws);
  if (!s) return 0;
  StartCursor(s, 0);
  SelectScorePart(s, 0, 0);
  SelectPage(s, 0, 0);
  SelectSystem(s, 0, 0);
  SelectStave(s, 0, 0);
  Ring files = Files(ws);
  DropFile(ws, files.cur());
  WriteSnapshotInto(ws, files.cur());
  JournalPush(ws, UNDO_SCOREFILE);
  // A second snapshot follows the first because file entries are removed in pairs when the journal
  // is trimmed.
  files.advance();
  DropFile(ws, files.cur());
  WriteSnapshotInto(ws, files.cur());
  JournalPush(ws, UNDO_SCOREFILE);
  if (OnStave0(s)) {
    Ring copies = Copies(ws);
    const int slot = copies.cur();
    HGLOBAL stave = Handle(s, 0, 3);
    HGLOBAL copy = GlobalAlloc(GHND, GlobalSize(stave));
    if (!copy) {
      ShowScoreAllocFailure();
      return 0;
    }
    {
      ScopedBlock src(stave), dst(copy);
      std::memcpy(dst.get(), src.get(), GlobalSize(stave));
    }
    DropCopy(ws, slot);
    WrD(ws->raw, wsl::kCopyHandles + 4 * slot, copy);
    WrW(ws->raw, wsl::kCopyVersions + 2 * slot, RdW(ws->raw, wsl::kVersionIdx + 4));
    std::memcpy(CopyRow(ws, slot), Row(s, 0), cur::kSize);
    JournalPush(ws, UNDO_STAVE);
  }
  Ring pos = Positions(ws);
  BYTE* entry = PositionEntry(ws, pos.cur());
  std::memset(entry, 0, 4 * cur::kSize);
  std::memcpy(entry, Row(s, 0), cur::kSize);
  JournalPush(ws, UNDO_POSITION);
  // JournalPush has just worked out these flags from the seed entries, which are no step of the
  // user's. They are cleared so that undo is not offered on a fresh score.
  WrW(ws->raw, wsl::kCanUndo, 0);
  WrW(ws->raw, wsl::kCanRedo, 0);
  UndoAllowPush(ws, TRUE);
  UndoSetReady(ws, TRUE);
  return 1;
}

// Takes back the step pushed last, for an edit that did not go through. It gives 0 without a
// change when the journal is empty or redo entries exist.
DWORD UndoCancelStep(ScoreWorkspace* ws) {
  if (!ws) return 0;
  Ring j = Journal(ws);
  if (j.newest() == j.floor() || j.newest() != j.cur()) return 0;
  const int kind = Kind(ws, j.newest());
  if (kind == UNDO_SCOREFILE) {
    Ring r = Files(ws);
    // Done by hand because DropTop removes file entries in pairs, while UndoPushScoreFile added
    // just one file and one journal entry.
    DropFile(ws, r.newest());
    r.stepBack();
    SetKind(ws, j.newest(), 0);
    int p = j.prev(j.newest());
    j.setNewest(p);
    j.setCur(p);
    Recompute(ws);
  } else if (kind == UNDO_POSITION) {
    DropTop(ws);
    const int below = Kind(ws, j.newest());
    if (j.newest() != j.floor() && below == UNDO_STAVE) {
      DropTop(ws);
    } else if (j.newest() != j.floor() && (below == UNDO_SYSTEM || below == UNDO_TWOSYSTEMS)) {
      // One system has two markers and two systems have four. For marker, stave, stave, marker the
      // loop drops four entries and stops as the count reaches zero, leaving earlier steps alone.
      int markers = below == UNDO_TWOSYSTEMS ? 4 : 2;
      while (markers > 0 && j.newest() != j.floor()) {
        // The kind is read before the drop, because DropTop zeroes the slot.
        int k = Kind(ws, j.newest());
        if (k == below) --markers;
        DropTop(ws);
      }
    }
  }
  return 1;
}

void UndoMakeRoomForStaveDelete(ScoreWorkspace* ws) {
  if (!ws) return;
  Ring j = Journal(ws);
  if (j.floor() == j.cur()) UndoDropOldest(ws);
  Ring r = Copies(ws);
  for (int guard = 0; guard < wsl::kJournalSlots && r.floor() == r.cur() && CopyHandle(ws, r.cur()); ++guard)
    if (!UndoDropOldest(ws)) break;
}

// While this is true UndoPushStave refuses to add a copy, since it requires current and newest to
// be equal.
bool UndoStaveRingOnUndoneStep(ScoreWorkspace* ws) {
  if (!ws) return false;
  Ring r = Copies(ws);
  return r.cur() != r.newest();
}

// ---------------------------------------------------------------------------------------------------------------
// Versions.

namespace {
// Walks one version from its root down to the systems and adds one for each stave handle that
// matches. It counts references, so a stave held twice in the same version adds two.
void CountInTree(HGLOBAL rootH, HGLOBAL stave, int& count) {
  ScopedBlock r(rootH);
  if (!r.get()) return;
  for (int a = 0; a < RdW(r.get(), root::kScorePartCount); ++a) {
    ScopedBlock sp(RdD(r.get(), root::kScorePartHandles + 4 * a));
    if (!sp.get()) continue;
    for (int b = 0; b < RdW(sp.get(), spb::kPageCount); ++b) {
      ScopedBlock pg(RdD(sp.get(), spb::kPageHandles + 4 * b));
      if (!pg.get()) continue;
      for (int c = 0; c < RdW(pg.get(), pgb::kSystemCount); ++c) {
        ScopedBlock sy(RdD(pg.get(), pgb::kSystemHandles + 4 * c));
        if (!sy.get()) continue;
        for (int d = 0; d < RdW(sy.get(), syb::kStaveCount); ++d)
          count += RdD(sy.get(), syb::kStaveHandles + 4 * d) == stave;
      }
    }
  }
}

DWORD SelectRow0(ScoreRoot* s, int i, int index) {
  switch (i) {
    case 0:
      return SelectScorePart(s, 0, index);
    case 1:
      return SelectPage(s, 0, index);
    case 2:
      return SelectSystem(s, 0, index);
    default:
      return SelectStave(s, 0, index);
  }
}

// Frees the children of row 0's block at level slot i, then the block itself, closing up its parent.
void FreeVersionLevel(ScoreWorkspace* ws, ScoreRoot* s, int i) {
  if (Level(s, 0) != LevelOf(i)) return;
  if (i < 3) {
    const bool keepStaves = i == 2 && (Flags(ws) & kFlagKeepStaves);
    int k = 0;
    while (!keepStaves && SelectRow0(s, i + 1, k)) {
      // The child count is compared before and after, because a freed child closes up its parent's
      // list and the next one then sits at the same index k. With three staves of which the second
      // is shared, k stays 0 for the first, moves to 1 past the shared one, and frees the third
      // there.
      const int before = static_cast<int>(i == 0   ? GetPageCount(s, 0)
                                          : i == 1 ? GetSystemCount(s, 0)
                                                   : GetStaveCount(s, 0));
      FreeVersionLevel(ws, s, i + 1);
      const int after = static_cast<int>(i == 0   ? GetPageCount(s, 0)
                                         : i == 1 ? GetSystemCount(s, 0)
                                                  : GetStaveCount(s, 0));
      if (after == before) {
        // A stave another version still uses stays; move on past it.
        if (Level(s, 0) > LevelOf(i)) ReleaseStave(s, 0);
        ++k;
      }
    }
  }
  // Handle and index are read before the cursor releases the level, as both are needed afterwards
  // to free the block and close the gap.
  const HGLOBAL h = Handle(s, 0, i);
  const int idx = Index(s, 0, i);
  // The version being freed counts as one reference itself. Any other count means the stave is in
  // use elsewhere too, and freeing it would leave a dead handle there.
  if (i == 3 && CountVersionsUsingStave(ws, h) != 1) return;
  if (i == 0) ReleaseScorePart(s, 0);
  if (i == 1) ReleasePage(s, 0);
  if (i == 2) ReleaseSystem(s, 0);
  if (i == 3) ReleaseStave(s, 0);
  GlobalFree(h);
  BYTE* pb = ParentBlock(s, 0, i);
  ChildArray ca = Children(i);
  const int count = RdW(pb, ca.countOff);
  BYTE* handles = pb + ca.handlesOff;
  // With count 4 and index 1, two handles (8 bytes) move down one place, and the last slot is then
  // zeroed so the old handle does not appear twice.
  std::memmove(handles + 4 * idx, handles + 4 * (idx + 1), 4 * static_cast<std::size_t>(count - idx - 1));
  WrD(handles, 4 * (count - 1), 0);
  WrW(pb, ca.countOff, count - 1);
  SetHandle(s, 0, i, 0);
}
}  // namespace

int CountVersionsUsingStave(ScoreWorkspace* ws, HGLOBAL stave) {
  if (!ws || !stave) return 0;
  int count = 0;
  const int floor = RdW(ws->raw, wsl::kVersionIdx);
  const int newest = RdW(ws->raw, wsl::kVersionIdx + 4);
  // The end test follows the body, so the newest slot is examined as well. When floor and newest
  // are equal, the loop goes once round all slots.
  for (int v = (floor + 1) % wsl::kVersionSlots;; v = (v + 1) % wsl::kVersionSlots) {
    if (HGLOBAL h = RdD(ws->raw, wsl::kVersionHandles + 4 * v)) CountInTree(h, stave, count);
    if (v == newest) break;
  }
  return count;
}

// This and the three functions after it return 1 even when nothing was freed, so a caller must
// look at the counts or the cursor to learn the outcome.
DWORD FreeVersionScorePart(ScoreWorkspace* ws, ScoreRoot* s) {
  FreeVersionLevel(ws, s, 0);
  return 1;
}
DWORD FreeVersionPage(ScoreWorkspace* ws, ScoreRoot* s) {
  FreeVersionLevel(ws, s, 1);
  return 1;
}
DWORD FreeVersionSystem(ScoreWorkspace* ws, ScoreRoot* s) {
  FreeVersionLevel(ws, s, 2);
  return 1;
}
DWORD FreeVersionStave(ScoreWorkspace* ws, ScoreRoot* s) {
  FreeVersionLevel(ws, s, 3);
  return 1;
}

DWORD FreeScoreVersion(ScoreWorkspace* ws) {
  if (!ws) return 0;
  // The slot comes from the word after the ring's three indices, not from newest, and the
  // remainder keeps it within the slots.
  const int slot = RdW(ws->raw, wsl::kVersionIdx + 6) % wsl::kVersionSlots;
  const HGLOBAL h = RdD(ws->raw, wsl::kVersionHandles + 4 * slot);
  WrW(ws->raw, wsl::kVersionValue, 0);
  if (!h) return 1;
  auto* s = reinterpret_cast<ScoreRoot*>(PeekBlock(h));
  if (s) {
    // Every cursor row is reset first, so that none still refers to a block of the tree about to
    // be freed.
    for (int row = 0; row < kCursorRows; ++row) StartCursor(s, row);
    while (SelectScorePart(s, 0, 0)) FreeVersionScorePart(ws, s);
    FreeScoreTempoData(s);
    GlobalUnlock(h);
  }
  // The root goes last, since the score parts and the tempo data are reached through it.
  GlobalFree(h);
  WrD(ws->raw, wsl::kVersionHandles + 4 * slot, 0);
  WrD(ws->raw, wsl::kVersionPointers + 4 * slot, 0);
  DeleteFileIfExists(reinterpret_cast<char*>(ws->raw + wsl::kVersionFiles + slot * wsl::kPathChars));
  return 1;
}

// Empties the stores and then frees the block that holds the workspace itself, so ws must not be
// used after this returns 1.
DWORD FreeScoreWorkspace(ScoreWorkspace* ws) {
  if (!ws) return 0;
  // Set before any entry is dropped; without it the last stored version would be kept. The redo
  // entries then go first, because UndoDropOldest does nothing while they exist.
  SetFlags(ws, static_cast<WORD>(Flags(ws) | kFlagClosing));
  UndoDropRedo(ws);
  for (int guard = 0; guard < 2 * wsl::kJournalSlots; ++guard) {
    Ring j = Journal(ws);
    if (j.newest() == j.floor()) break;
    UndoDropOldest(ws);
  }
  // Goes over all slots, not just the live entries, because the seeds were stored without an
  // advance and can lie outside the range the rings count.
  for (int slot = 0; slot < wsl::kFileSlots; ++slot) DropFile(ws, slot);
  for (int slot = 0; slot < wsl::kCopySlots; ++slot)
    if (CopyHandle(ws, slot)) DropCopy(ws, slot);
  if (StoredVersions(ws) > 0) FreeScoreVersion(ws);
  if (GetCurrentScore() == ws) SetCurrentScore(nullptr);
  // The handle is copied out of the workspace because it is stored inside the very block that is
  // unlocked and freed next.
  const HGLOBAL own = RdD(ws->raw, wsl::kOwnHandle);
  while (GlobalLockCount(own) > 0) GlobalUnlock(own);
  GlobalFree(own);
  return 1;
}
