/*
 * Ties live in a stave's byte stream as a 'tieb' and a 'tie-' record sharing a pair id, and the
 * code here inserts, deletes and follows them. A removal runs from ScoreDeleteTie through
 * DeleteTieRecords to DeleteRecordAt, which cuts bytes at the row's cursor and so shifts later
 * offsets down. Stream pointers are therefore fetched again after a cut, and remembered cursor
 * offsets are corrected before the cursor is put back. The chord-column layout is reached through
 * a shared function pointer that one call sets and another uses.
 */
#include "notation/score_operations.h"

#include <vector>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "score/note_entry.h"
#include "score/score.h"
#include "score/score_services.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// ScoreDeleteTie also subtracts this size from remembered offsets, so it must equal the size byte
// of the records actually removed.
constexpr int kTieRecordSize = 40;

CKVXScore* ObjectOf(ScoreRoot* score) { return score ? GetKVXScoreOfScore(score) : nullptr; }

void SyncMeasure(CKVXScore* obj, int row, int offset) {
  ScoreConverter().SyncMeasure(obj->m_pWorkspace, obj->Current(), row, offset);
}

// Removes the tie records of the pair id from the row's stave; the offsets removed (as they stood before their
// removal) go to removed.
int DeleteTieRecords(CKVXScore* obj, int row, int pairId, std::vector<int>* removed) {
  ScoreRoot* s = obj->Current();
  int result = 0;
  int note = -1;
  BYTE* st = Stream(obj, row);
  for (int off = 0; st && off >= 0 && off <= LastRecord(st) && result != 3;) {
    BYTE* r = At(st, off);
    const bool start = Tag(r, "tieb"), end = Tag(r, "tie-");
    if (Tag(r, "not~")) note = off;
    // The result bits limit the walk to one record of each kind: once bit 1 is set, a second
    // 'tieb' with the same id is passed over. The walk ends when both bits are set.
    if ((start || end) && RdW(r, 16) == static_cast<WORD>(pairId) && !(result & (start ? 1 : 2))) {
      // DeleteRecordAt answers 0 on failure but also for a record at offset 0, so only a zero for
      // another offset counts as a failure here.
      if (DeleteRecordAt(s, row, off) == 0 && off != 0) return result;
      if (removed) removed->push_back(off);
      result |= start ? 1 : 2;
      st = Stream(obj, row);
      if (note >= 0) {
        // The last note passed owns the tie record. It lies before the cut, so its offset still
        // holds. A 'tieb' clears the high four bits and a 'tie-' the low four: 0x53 becomes 0x03
        // or 0x50.
        At(st, note)[11] &= start ? 0x0F : 0xF0;
        SyncMeasure(obj, row, note);
      }
      continue;  // the next record now stands at off
    }
    off = NextOffset(st, off);
  }
  return result;
}

// Moves the row to the neighbouring system (bNext: the next one, or the next page's first; else the previous,
// or the previous page's last) and there to the stave of the part. FALSE when there is none.
BOOL SelectNeighbourStave(CKVXScore* obj, int row, int part, BOOL bNext) {
  ScoreRoot* s = obj->Current();
  const int page = static_cast<int>(GetPageIndex(s, row));
  const int system = static_cast<int>(GetSystemIndex(s, row));
  if (bNext) {
    if (!SelectSystem(s, row, system + 1)) {
      if (!SelectPage(s, row, page + 1) || !SelectSystem(s, row, 0)) return FALSE;
    }
  } else if (system <= 0 || !SelectSystem(s, row, system - 1)) {
    if (page <= 0 || !SelectPage(s, row, page - 1)) return FALSE;
    const int n = static_cast<int>(GetSystemCount(s, row));
    // The count can come back as 0xffff, which must not be taken for a system number.
    if (n <= 0 || n == 0xffff || !SelectSystem(s, row, n - 1)) return FALSE;
  }
  const int stave = obj->FindStaveOfPart(row, part);
  return stave >= 0 && stave != 0xffff && SelectStave(s, row, stave) != 0;
}

int DefaultChordColumnLayout(CKVXScore* score, int offset, int mode) { return score->LayoutChordColumn(offset, mode); }
ChordColumnLayoutFn g_chordColumnLayout = DefaultChordColumnLayout;

}  // namespace

void SetChordColumnLayoutForRelayout(ChordColumnLayoutFn fn) {
  g_chordColumnLayout = fn ? fn : DefaultChordColumnLayout;
}
int LayoutChordColumnForRelayout(CKVXScore* score, int offset, int mode) {
  return g_chordColumnLayout(score, offset, mode);
}

int ScoreCountStaves(ScoreRoot* score, int row) {
  CKVXScore* obj = ObjectOf(score);
  if (!obj || row < 0 || row > 3) return 0;
  CScoreCursorState keep(obj, row, FALSE);
  return CStaveWalker(obj, row).CountScoreStaves();
}

DWORD InsertTieRecord(ScoreRoot* score, POINT point, int bits) {
  CKVXScore* obj = ObjectOf(score);
  if (!obj) return 0;
  // The insertion below takes a point but no score, so this score has to be made current first.
  SetCurrentScore(obj->m_pWorkspace);
  return StaveInsertRecordAfterAt(point, kTieRecordSize, bits < 16 ? REC_TIEE : REC_TIEB);
}

int DeleteRecordAt(ScoreRoot* score, int row, int offset) {
  CKVXScore* obj = ObjectOf(score);
  if (!obj) return 0;
  BYTE* r = Record(obj, row, offset);
  if (!r || r[rec::kSize] == 0) return 0;
  const int size = r[rec::kSize];
  // The deletion takes only a row and a size and works at the cursor, so the cursor must first
  // stand on the record.
  if (SeekRecordOffset(score, row, offset) == 0xffff) return 0;
  return DeleteStaveBytes(score, row, size) ? offset : 0;
}

int DeleteTieRecordsInStave(ScoreRoot* score, int row, int pairId) {
  CKVXScore* obj = ObjectOf(score);
  return obj ? DeleteTieRecords(obj, row, pairId, nullptr) : 0;
}

int ScoreDeleteTie(ScoreRoot* score, int pairId) {
  CKVXScore* obj = ObjectOf(score);
  if (!obj) return 0;
  ScoreRoot* s = obj->Current();
  if (GetCursorLevel(s, 0) < LEVEL_STAVE) return 0;
  const int scorePart = static_cast<int>(GetScorePartIndex(s, 0));
  const int page = static_cast<int>(GetPageIndex(s, 0));
  const int system = static_cast<int>(GetSystemIndex(s, 0));
  const int stave = static_cast<int>(GetStaveIndex(s, 0));
  const int part = obj->GetStavePart(0, stave);
  int column = static_cast<int>(GetChordColumnOffset(s, 0));
  int stem = static_cast<int>(GetStemOffset(s, 0));
  int note = static_cast<int>(GetNoteOffset(s, 0));

  std::vector<int> removed;
  const int result = DeleteTieRecords(obj, 0, pairId, &removed);
  // One half alone means that the tie crosses a system break: a lone 'tieb' (1) has its end in the
  // next system, a lone 'tie-' (2) its start in the previous one.
  if (result == 1 || result == 2) {
    if (SelectNeighbourStave(obj, 0, part, result == 1)) DeleteTieRecords(obj, 0, pairId, nullptr);
  }
  // The search may have left the cursor in another system or page, so the place is selected again
  // from the outermost level inwards.
  if (!SelectScorePart(s, 0, scorePart) || !SelectPage(s, 0, page) || !SelectSystem(s, 0, system) ||
      !SelectStave(s, 0, stave))
    return 0;
  // Each remembered position moves down by the records removed before it (their offsets as they stood when
  // each went).
  auto lower = [&](int offset) {
    if (offset < 0 || offset == 0xffff) return offset;
    // The removals are replayed in order against the already lowered offset. With records removed
    // at 100 and 200, a note at 300 moves to 260 and then to 220.
    for (int at : removed)
      if (at < offset) offset -= kTieRecordSize;
    return offset;
  };
  column = lower(column);
  stem = lower(stem);
  note = lower(note);
  const DWORD back = SeekChordNote(s, 0, column, stem, note);
  return back != 0xffff && back != 0 ? 1 : 0;
}

int ScoreAddTie(ScoreRoot* score, int firstNote, int secondNote, int direction, CKVXScore::TieResult* result) {
  CKVXScore* obj = ObjectOf(score);
  if (!obj) return 0;
  CNoteCursor first(obj, 0, firstNote < 0 ? 0 : firstNote);
  CNoteCursor second(obj, 0, secondNote < 0 ? 0 : secondNote);
  // A cursor needs some offset to be built with, so a negative one starts at 0 and is then reset,
  // which leaves AddTie to search for the second note.
  if (secondNote < 0) second.Reset();
  return obj->AddTie(&first, &second, direction, result);
}

BOOL IsInsertToneOn() { return (NotationOptions() & 0x80) && (NotationHost().GetAppFlags() & 0x4000) ? TRUE : FALSE; }
