/*
 * Steps through the records of a stave, which lie back to back, each with a four-letter tag and
 * its own size. Adding the size leads to the next record; a size of 0 or an offset past the last
 * record ends the walk. The cursors remember byte offsets and fetch the stave again on each call,
 * so an offset holds as long as the records do not move. Searches over other pages and systems
 * hold a CScoreCursorState while they move the row. The beam and note cursors rescan from the
 * start of the stave to learn which column and stem a record belongs to.
 */
#include "score/walkers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "score/note_entry.h"
#include "score/score_internal.h"
#include "score/score_services.h"

using namespace score_internal;

namespace {
// The loops test this byte for 0 because a step of 0 would keep them on the same record for ever.
int Size(const BYTE* st, int off) { return st[stv::kRecords + off + rec::kSize]; }
}  // namespace

// ---------------------------------------------------------------------------------------------------------------

BYTE* CStaveWalker::Stave() { return m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr; }

// The step comes before the test, so the record at offset is not itself returned and a search can
// continue from its last hit. Columns, stems, notes and barlines passed on the way are noted in
// the members, even when the result is -1.
int CStaveWalker::Walk(int offset, const char* tag, int letters) {
  BYTE* st = Stave();
  if (!st || offset < 0 || offset > Last(st)) return -1;
  for (int off = offset;;) {
    const int size = Size(st, off);
    if (size == 0) return -1;
    off += size;
    if (off > Last(st)) return -1;
    BYTE* r = R(st, off);
    if (IsColumn(r)) m_nColumn = off;
    if (IsTag(r, "stem")) m_nStem = off;
    if (IsTag(r, "not~")) m_nNote = off;
    if (IsTag(r, "barl")) m_nMeasure = std::abs(RdS(r, 20));
    if (!tag || !tag[0] || std::memcmp(r, tag, static_cast<std::size_t>(letters)) == 0) return off;
  }
}

int CStaveWalker::Next(int offset, const char* tag) { return Walk(offset, tag, 4); }
// Three letters match a start record and its continuations alike: "tup" finds both "tupl" and
// "tup~".
int CStaveWalker::NextPrefix(int offset, const char* tag) { return Walk(offset, tag, 3); }

// Looks in the first stave of the score part's first system and stops at a stem or at a barline
// numbered other than 1, so later changes do not count. Byte 19 forms the high half: 3 there and 2
// in byte 18 give 0x0302. If nothing is found, the result is 0x0400.
int CStaveWalker::GetInitialTimeSignature() {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s || m_nRow < 0 || m_nRow > 3 || Level(s, m_nRow) < LEVEL_SCOREPART) return 0x0400;
  CScoreCursorState keep(m_pScore, m_nRow, FALSE);
  const int sp = Index(s, m_nRow, 0);
  int result = 0x0400;
  StartCursor(s, m_nRow);
  if (SelectScorePart(s, m_nRow, sp) && SelectPage(s, m_nRow, 0) && SelectSystem(s, m_nRow, 0) &&
      SelectStave(s, m_nRow, 0)) {
    BYTE* st = RowStave(s, m_nRow);
    for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
      const BYTE* r = R(st, off);
      if (IsTag(r, "stem") || (IsTag(r, "barl") && std::abs(RdS(r, 20)) != 1)) break;
      if (IsTag(r, "tmsg")) {
        result = r[19] << 8 | r[18];
        break;
      }
    }
  }
  return result;
}

// Boxes are stored relative to the stave, so its origin is added before comparing. Edges count as
// inside, and of overlapping stems the first in record order wins.
int CStaveWalker::FindStemAt(int x, int y) {
  BYTE* st = Stave();
  if (!st) return -1;
  const POINT o = m_pScore->GetStaveOrigin(m_nRow);
  for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
    const BYTE* r = R(st, off);
    if (!IsTag(r, "stem")) continue;
    if (o.x + RdS(r, rec::kBox) <= x && x <= o.x + RdS(r, rec::kBox + 4) && o.y + RdS(r, rec::kBox + 2) <= y &&
        y <= o.y + RdS(r, rec::kBox + 6))
      return off;
  }
  return -1;
}

// Here x is compared as stored, without the origin that FindStemAt adds, and has to match exactly.
int CStaveWalker::FindBarlineAtX(int x) {
  BYTE* st = Stave();
  for (int off = 0; st && off <= Last(st) && Size(st, off); off += Size(st, off))
    if (IsTag(R(st, off), "barl") && RdS(R(st, off), 18) == x) return off;
  return -1;
}

int CStaveWalker::FindMeasure(int n) {
  BYTE* st = Stave();
  for (int off = 0; st && off <= Last(st) && Size(st, off); off += Size(st, off))
    if (IsTag(R(st, off), "barl") && std::abs(RdS(R(st, off), 20)) == n) return off;
  return -1;
}

// The search begins after the record at offset. The id sits at byte 16 in a start record and at
// byte 8 in a continuation, so the tag decides where it is read.
int CStaveWalker::FindTuplet(int offset, int id) {
  BYTE* st = Stave();
  if (!st || offset < 0) return -1;
  for (int off = offset; off <= Last(st) && Size(st, off);) {
    off += Size(st, off);
    if (off > Last(st)) break;
    const BYTE* r = R(st, off);
    if (IsTag(r, "tupl") && RdW(r, 16) == id) return off;
    if (IsTag(r, "tup~") && RdW(r, 8) == id) return off;
  }
  return -1;
}

int CStaveWalker::FindChordColumnBefore(int offset) {
  BYTE* st = Stave();
  int found = -1;
  for (int off = 0; st && off <= Last(st) && off <= offset && Size(st, off); off += Size(st, off))
    if (IsTag(R(st, off), "vrte")) found = off;
  return found;
}

// A negative scorePart means the one the row stands on, which is read before StartCursor moves the
// row. A failure gives -1, which CountScoreStaves turns into 0 so that it does not lower the sum.
int CStaveWalker::CountScorePartStaves(int scorePart) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s || m_nRow < 0 || m_nRow > 3) return -1;
  CScoreCursorState keep(m_pScore, m_nRow, FALSE);
  const int sp = scorePart >= 0 ? scorePart : (Level(s, m_nRow) >= LEVEL_SCOREPART ? Index(s, m_nRow, 0) : -1);
  StartCursor(s, m_nRow);
  if (sp < 0 || !SelectScorePart(s, m_nRow, sp)) return -1;
  int n = 0;
  while (LOWORD(SelectPage(s, m_nRow, SELECT_NEXT)) == LEVEL_PAGE)
    while (LOWORD(SelectSystem(s, m_nRow, SELECT_NEXT)) == LEVEL_SYSTEM)
      n += static_cast<int>(GetStaveCount(s, m_nRow));
  return n;
}

int CStaveWalker::CountScoreStaves() {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s) return 0;
  int n = 0;
  for (int sp = 0; sp < static_cast<int>(GetScorePartCount(s)); ++sp) n += std::max(0, CountScorePartStaves(sp));
  return n;
}

int CStaveWalker::CountScorePages() {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s || m_nRow < 0 || m_nRow > 3) return 0;
  CScoreCursorState keep(m_pScore, m_nRow, FALSE);
  StartCursor(s, m_nRow);
  int n = 0;
  while (LOWORD(SelectScorePart(s, m_nRow, SELECT_NEXT)) == LEVEL_SCOREPART)
    n += static_cast<int>(GetPageCount(s, m_nRow));
  return n;
}

// ---------------------------------------------------------------------------------------------------------------

CMeasureCursor::CMeasureCursor(CKVXScore* score, int row) : m_pScore(score), m_nRow(row) {
  ScoreRoot* s = score ? score->Current() : nullptr;
  if (s && row >= 0 && row <= 3) {
    m_nScorePart = Index(s, row, 0);
    m_nPage = Index(s, row, 1);
    m_nSystem = Index(s, row, 2);
  }
  SetSystem(-1, -1, -1);
}

// Reads the number, without its sign, from the system's first stave. When last is set, each
// barline overwrites the one before and the final one remains. A failed selection or a stave
// without barlines gives -1.
int CMeasureCursor::BarNumber(int sp, int pg, int sy, bool last) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s || m_nRow < 0 || m_nRow > 3) return -1;
  CScoreCursorState keep(m_pScore, m_nRow, FALSE);
  StartCursor(s, m_nRow);
  if (!SelectScorePart(s, m_nRow, sp) || !SelectPage(s, m_nRow, pg) || !SelectSystem(s, m_nRow, sy) ||
      !SelectStave(s, m_nRow, 0))
    return -1;
  BYTE* st = RowStave(s, m_nRow);
  int number = -1;
  for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off))
    if (IsTag(R(st, off), "barl")) {
      number = std::abs(RdS(R(st, off), 20));
      if (!last) break;
    }
  return number;
}

// Moves the row to the stored position without a CScoreCursorState, so the move is meant for the
// caller. Negative indexes become 0. The returned number is the one stored earlier and is not read
// again.
int CMeasureCursor::SelectPosition() {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s) return -1;
  m_nScorePart = std::max(m_nScorePart, 0);
  m_nPage = std::max(m_nPage, 0);
  m_nSystem = std::max(m_nSystem, 0);
  StartCursor(s, m_nRow);
  SelectScorePart(s, m_nRow, m_nScorePart);
  SelectPage(s, m_nRow, m_nPage);
  SelectSystem(s, m_nRow, m_nSystem);
  SelectStave(s, m_nRow, 0);
  return m_nMeasure;
}

int CMeasureCursor::SetSystem(int sp, int pg, int sy) {
  if (sp >= 0) m_nScorePart = sp;
  if (pg >= 0) m_nPage = pg;
  if (sy >= 0) m_nSystem = sy;
  m_nMeasure = BarNumber(m_nScorePart, m_nPage, m_nSystem, false);
  return m_nMeasure;
}

// The stored position changes to the system asked about, but m_nMeasure keeps its old value.
int CMeasureCursor::GetLastMeasureOfSystem(int sp, int pg, int sy) {
  if (sp >= 0) m_nScorePart = sp;
  if (pg >= 0) m_nPage = pg;
  if (sy >= 0) m_nSystem = sy;
  return BarNumber(m_nScorePart, m_nPage, m_nSystem, true);
}

// Three systems lead to index 2, which stays behind in m_nSystem. The inner block ends its cursor
// state before the nested call sets up another.
int CMeasureCursor::GetLastMeasureOfPage(int sp, int pg) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s) return -1;
  if (sp >= 0) m_nScorePart = sp;
  if (pg >= 0) m_nPage = pg;
  int systems = 0;
  {
    CScoreCursorState keep(m_pScore, m_nRow, FALSE);
    StartCursor(s, m_nRow);
    if (SelectScorePart(s, m_nRow, m_nScorePart) && SelectPage(s, m_nRow, m_nPage))
      systems = static_cast<int>(GetSystemCount(s, m_nRow));
  }
  if (systems <= 0) return -1;
  return GetLastMeasureOfSystem(-1, -1, systems - 1);
}

int CMeasureCursor::GetLastMeasureOfScorePart(int sp) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s) return -1;
  if (sp >= 0) m_nScorePart = sp;
  int pages = 0;
  {
    CScoreCursorState keep(m_pScore, m_nRow, FALSE);
    StartCursor(s, m_nRow);
    if (SelectScorePart(s, m_nRow, m_nScorePart)) pages = static_cast<int>(GetPageCount(s, m_nRow));
  }
  if (pages <= 0) return -1;
  return GetLastMeasureOfPage(-1, pages - 1);
}

// Accepts the first positive barline number of at least n: with barlines 5 and 9, a search for 7
// gives 9. Negative numbers are passed over, though the other searches drop the sign. The position
// arguments stay stored even when the search fails.
int CMeasureCursor::FindMeasure(int n, int sp, int pg, int sy) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  if (!s || m_nRow < 0 || m_nRow > 3) return -1;
  if (sp >= 0) m_nScorePart = sp;
  if (pg >= 0) m_nPage = pg;
  if (sy >= 0) m_nSystem = sy;
  CScoreCursorState keep(m_pScore, m_nRow, FALSE);
  StartCursor(s, m_nRow);
  if (!SelectScorePart(s, m_nRow, m_nScorePart)) return -1;
  for (int p = std::max(m_nPage, 0); SelectPage(s, m_nRow, p); ++p) {
    // The stored system is the starting point on the first page alone; later pages begin at system
    // 0.
    for (int y = p == m_nPage ? std::max(m_nSystem, 0) : 0; SelectSystem(s, m_nRow, y); ++y) {
      if (!SelectStave(s, m_nRow, 0)) continue;
      BYTE* st = RowStave(s, m_nRow);
      for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
        const BYTE* r = R(st, off);
        const int number = RdS(r, 20);
        if (IsTag(r, "barl") && number > 0 && number >= n) {
          m_nPage = p;
          m_nSystem = y;
          m_nMeasure = number;
          return number;
        }
      }
      ReleaseStave(s, m_nRow);
    }
    ReleaseSystem(s, m_nRow);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------------------------

CBeamCursor::CBeamCursor(CKVXScore* score, int row, int fromOffset, int tupletStart) : m_pScore(score), m_nRow(row) {
  BYTE* st = score ? RowStave(score->Current(), row) : nullptr;
  if (!st) return;
  if (tupletStart >= 0) {
    m_bTuplet = TRUE;
    if (tupletStart <= Last(st)) {
      const BYTE* r = R(st, tupletStart);
      if (IsTag(r, "tupl")) m_nGroupId = RdW(r, 16);
      if (IsTag(r, "tup~")) m_nGroupId = RdW(r, 8);
    }
    return;
  }
  // Takes the first beam record after the one at fromOffset, start or continuation; First then
  // finds the group's start by its id.
  for (int off = std::max(fromOffset, 0); off <= Last(st) && Size(st, off);) {
    off += Size(st, off);
    if (off > Last(st)) break;
    const BYTE* r = R(st, off);
    if (IsTag(r, "beam")) {
      m_nGroupId = RdW(r, 16);
      break;
    }
    if (IsTag(r, "bea~")) {
      m_nGroupId = RdW(r, 8);
      break;
    }
  }
}

// The group id and the tuplet mode stay, so First can start the same group again after Next has
// run out.
void CBeamCursor::Reset() { m_nColumn = m_nStem = m_nRecord = m_nFirstStep = m_nLastStep = -1; }

// StemGroupSize bounds the loop to the records of this stem. The first and last note in record
// order give the two steps, so a single note gives both; a zero high half of byte 18 leaves them
// at -1.
void CBeamCursor::TakeStem(BYTE* st, int stem) {
  m_nStem = stem;
  m_nFirstStep = m_nLastStep = -1;
  const BYTE* sr = R(st, stem);
  if ((sr[18] >> 4) == 0) return;
  const int end = stem + StemGroupSize(sr);
  for (int k = stem + sr[rec::kSize]; k < end && Size(st, k); k += Size(st, k))
    if (IsTag(R(st, k), "not~")) {
      if (m_nFirstStep < 0) m_nFirstStep = R(st, k)[9];
      m_nLastStep = R(st, k)[9];
    }
}

bool CBeamCursor::IsWalkColumn(const BYTE* r) const { return m_szColumnTag[0] ? IsTag(r, m_szColumnTag) : IsColumn(r); }

int CBeamCursor::First(const char* columnTag) {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  std::memset(m_szColumnTag, 0, sizeof m_szColumnTag);
  if (columnTag) std::memcpy(m_szColumnTag, columnTag, strnlen(columnTag, 4));
  Reset();
  if (!st || m_nGroupId < 0) return -1;
  int column = -1, stem = -1;
  for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
    const BYTE* r = R(st, off);
    // A new column forgets the stem, so that a beam or tuplet record is not paired with a stem
    // from the column before.
    if (IsWalkColumn(r)) column = off, stem = -1;
    if (IsTag(r, "stem")) stem = off;
    const bool start =
        m_bTuplet ? IsTag(r, "tupl") && RdW(r, 16) == m_nGroupId : IsTag(r, "beam") && RdW(r, 16) == m_nGroupId;
    if (start && stem >= 0) {
      m_nColumn = column;
      m_nRecord = off;
      TakeStem(st, stem);
      return stem;
    }
  }
  return -1;
}

// A start record has index 0 and its count in byte 18; a continuation has its count in byte 10 and
// its index in byte 11. With a count of 3, index 2 is the last: the cursor is reset, and further
// calls give -1 until First succeeds again.
int CBeamCursor::Next() {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st || m_nRecord < 0) return -1;
  const BYTE* cur = R(st, m_nRecord);
  const bool start = IsTag(cur, "beam") || IsTag(cur, "tupl");
  const int count = start ? cur[18] : cur[10];
  const int index = start ? 0 : cur[11];
  if (index + 1 >= count) {
    Reset();
    return -1;
  }
  int column = -1, stem = -1;
  for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
    const BYTE* r = R(st, off);
    if (IsWalkColumn(r)) column = off, stem = -1;
    if (IsTag(r, "stem")) stem = off;
    // Skipping columns up to the current one makes each step land in a later column.
    if (column <= m_nColumn) continue;
    const bool member =
        m_bTuplet ? IsTag(r, "tup~") && RdW(r, 8) == m_nGroupId : IsTag(r, "bea~") && RdW(r, 8) == m_nGroupId;
    if (member && stem >= 0) {
      m_nColumn = column;
      m_nRecord = off;
      TakeStem(st, stem);
      return stem;
    }
  }
  Reset();
  return -1;
}

// Gives this stave's top minus the neighbour's if a note of the current stem has the bit set. A
// top of 300 here and 220 on the stave above give 80; a stave below at 400 gives -100. Without a
// neighbour in the system the result is 0.
int CBeamCursor::CrossOffset(int bit, int neighbour) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  BYTE* st = s ? RowStave(s, m_nRow) : nullptr;
  if (!st || m_nStem < 0) return 0;
  bool crosses = false;
  const BYTE* sr = R(st, m_nStem);
  const int end = m_nStem + StemGroupSize(sr);
  for (int k = m_nStem + sr[rec::kSize]; k < end && Size(st, k); k += Size(st, k))
    if (IsTag(R(st, k), "not~") && (R(st, k)[10] & bit)) crosses = true;
  if (!crosses) return 0;
  const int k = Index(s, m_nRow, 3) + neighbour;
  BYTE* sys = RowSystem(s, m_nRow);
  if (k < 0 || k >= RdW(sys, syb::kStaveCount)) return 0;
  ScopedBlock other(RdD(sys, syb::kStaveHandles + 4 * k));
  return other.get() ? RdS(st, stv::kRect + 2) - RdS(other.get(), stv::kRect + 2) : 0;
}

int CBeamCursor::GetCrossStaffOffsetUp() { return CrossOffset(0x20, -1); }
int CBeamCursor::GetCrossStaffOffsetDown() { return CrossOffset(0x10, +1); }

// A note belongs to its own stave when neither of the bits used by the two offset methods is set.
int CBeamCursor::HasNoteOnOwnStave() {
  BYTE* st = m_pScore ? RowStave(m_pScore->Current(), m_nRow) : nullptr;
  if (!st || m_nStem < 0) return 0;
  const BYTE* sr = R(st, m_nStem);
  const int end = m_nStem + StemGroupSize(sr);
  for (int k = m_nStem + sr[rec::kSize]; k < end && Size(st, k); k += Size(st, k))
    if (IsTag(R(st, k), "not~") && !(R(st, k)[10] & 0x30)) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------

CNoteCursor::CNoteCursor(CKVXScore* score, int row) : m_pScore(score), m_nRow(row) { Next(0); }
CNoteCursor::CNoteCursor(CKVXScore* score, int row, int fromOffset) : m_pScore(score), m_nRow(row) { Next(fromOffset); }

// The column and note searches take the page point, while the stem group search gets it relative
// to the stave, hence the subtraction. A result of 0xffff is a miss and ends the search without a
// note.
CNoteCursor::CNoteCursor(CKVXScore* score, int row, POINT page) : m_pScore(score), m_nRow(row) {
  ScoreRoot* s = score ? score->Current() : nullptr;
  if (!s || Level(s, 0) < LEVEL_STAVE) return;
  if (StaveFindColumnAt(s, 0, page) == 0xffff) return;
  BYTE* st = RowStave(s, 0);
  StaveSelectStemGroupAt(s, 0, POINT{page.x - RdS(st, stv::kRect), page.y - RdS(st, stv::kRect + 2)}, 0);
  const DWORD note = StaveFindNoteAt(0, page);
  if (note != 0xffff) Next(static_cast<int>(note));
}

void CNoteCursor::Reset() {
  m_nColumn = m_nStem = m_nNote = -1;
  m_nStep = -1;
  m_ptCentre = {-1, -1};
}

// Scans from the start whatever from is, because column, stem, voice and measure come from earlier
// records; stops count from that offset on. A stem whose byte 18 is 0 is a stop of its own, with
// step -1 and the middle of its box as centre.
int CNoteCursor::Next(int from) {
  ScoreRoot* s = m_pScore ? m_pScore->Current() : nullptr;
  BYTE* st = s ? RowStave(s, m_nRow) : nullptr;
  if (!st) return 0;
  const POINT origin = m_pScore->GetStaveOrigin(m_nRow);
  const int h = RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2);
  for (int off = 0; off <= Last(st) && Size(st, off); off += Size(st, off)) {
    const BYTE* r = R(st, off);
    if (IsTag(r, "vrte")) {
      Reset();
      m_nColumn = off;
    } else if (IsTag(r, "barl")) {
      m_nMeasure = std::abs(RdS(r, 20));
    } else if (IsTag(r, "stem")) {
      m_nStem = off;
      m_nNote = -1;
      m_nVoice = r[19] & 0x3f;
      if (off >= from && r[18] == 0) {
        m_nStep = -1;
        m_ptCentre = {origin.x + (RdS(r, rec::kBox) + RdS(r, rec::kBox + 4)) / 2,
                      origin.y + (RdS(r, rec::kBox + 2) + RdS(r, rec::kBox + 6)) / 2};
        return 1;
      }
    } else if (IsTag(r, "not~") && off >= from && m_nStem >= 0) {
      m_nNote = off;
      m_nStep = r[9];
      const POINT c = ScoreLayout().GetNoteHeadPos(r, R(st, m_nStem), h, 4);
      m_ptCentre = {origin.x + c.x, origin.y + c.y};
      return 1;
    }
  }
  Reset();
  return 0;
}

// One byte past the current record is enough: from a note at 120 the search asks for 121 or later,
// which the next record start satisfies. At a stop without a note, the stem's offset is used
// instead.
int CNoteCursor::Advance() {
  const int at = m_nNote >= 0 ? m_nNote : m_nStem;
  if (at < 0) {
    Reset();
    return 0;
  }
  if (Next(at + 1)) return 1;
  Reset();
  return 0;
}
