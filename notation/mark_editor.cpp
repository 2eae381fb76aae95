/*
 * Edits marks on one page by rewriting bits in stem records of the stave stream, or by inserting
 * and deleting spanner records there. The three entry methods check their preconditions and pass a
 * Pass to RunOverPage, which opens one undo step, walks the systems and staves and calls the
 * matching step method for each stave. FindCommand has to run before an apply or remove pass,
 * since the steps read m_nCommand and m_nToolMode. The steps also rely on m_ctx describing the
 * stave being visited, because record boxes are relative to it. Records are addressed by offset,
 * and stream pointers are fetched again after calls that may change the stream.
 */
#include "notation/mark_editor.h"

#include <algorithm>
#include <vector>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_record.h"
#include "score/marks.h"
#include "score/walkers.h"

using namespace notation_internal;

namespace {

// FindCommand takes the first checked and enabled entry, so this order decides when several are
// checked. The bare numbers are the tremolo commands, MARK_TREMOLO_1 to MARK_TREMOLO_4.
constexpr UINT kMarkOrder[] = {
    MARK_STACCATO, MARK_TENUTO, MARK_ACCENT, MARK_SOFT_ACCENT, MARK_FERMATA, MARK_MORDENT, MARK_INVERTED_MORDENT, 16443,
    16444,         16445,       16446,       MARK_TRILL,       MARK_LEGATO};
constexpr int kTrillType = REC_TRIL, kSlurType = REC_SLUR, kHairpinType = REC_DYNA;
// A deleted spanner's offset is looked at again this many times at most.
constexpr int kRetries = 16;

// Where a mark's bits lie in the stem record and its two values.
struct MarkField {
  UINT command;
  // Index from the start of the stem record, tag included.
  int byte;
  // The values are already shifted into place, so they can be or-ed in once the mask has been
  // cleared.
  BYTE mask, above, below;
};
// Each mark has two bits: binary 10 is above, 11 is below and 00 is no mark. Four marks share byte
// 21, so a write must keep the bits outside its own mask.
constexpr MarkField kFields[] = {
    {MARK_STACCATO, 21, 0xC0, 0x80, 0xC0}, {MARK_TENUTO, 21, 0x30, 0x20, 0x30},
    {MARK_ACCENT, 21, 0x0C, 0x08, 0x0C},   {MARK_SOFT_ACCENT, 21, 0x03, 0x02, 0x03},
    {MARK_MORDENT, 22, 0xC0, 0x80, 0xC0},  {MARK_INVERTED_MORDENT, 23, 0xC0, 0x80, 0xC0},
    {MARK_FERMATA, 25, 0x03, 0x02, 0x03},
};
const MarkField* FieldOf(UINT command) {
  for (const MarkField& f : kFields)
    if (f.command == command) return &f;
  // Null is a normal answer for trill, legato and tremolo; the callers then try their other
  // branches.
  return nullptr;
}
bool IsTremolo(UINT command) { return command >= MARK_TREMOLO_1 && command <= MARK_TREMOLO_4; }
// Breves and whole notes take no tremolo.
bool TakesTremolo(const BYTE* stem) { return stem[16] != 1 && stem[16] != 2; }
// A zero high nibble in byte 18 makes the apply and remove passes leave the stem alone.
bool HasNotes(const BYTE* stem) { return (stem[18] >> 4) != 0; }
// A nonzero scope means the page or system itself is marked, and then its records need no mark of
// their own.
bool InScope(const BYTE* r, int scope) { return scope != 0 || StaveRecord::IsMarked(r); }
// Three letters match both spellings of a spanner tag, such as "tri-" and "tril".
bool Prefix(const BYTE* r, const char* three) { return r && std::memcmp(r, three, 3) == 0; }

}  // namespace

CMarkEditor::CMarkEditor(CKVXScore* score, int row) : m_pScore(score), m_nRow(row) {}

int CMarkEditor::Run(const POINT* pt) {
  if (!pt) return SweepSelection();
  if (NotationHost().GetToolMode() & 0x40) return RemoveFromSelection();
  return ApplyAt(pt->x, pt->y);
}

// With none of the mode bits 0x70 set the palette is not asked and the result is 0, on which the
// callers return before an undo step is opened.
int CMarkEditor::FindCommand() {
  m_nToolMode = static_cast<int>(NotationHost().GetToolMode() & 0x70);
  m_nCommand = 0;
  if (m_nToolMode) {
    for (UINT c : kMarkOrder) {
      const BYTE f = NotationHost().GetPaletteFlags(c);
      if ((f & PALETTE_FLAG_CHECKED) && (f & PALETTE_FLAG_ENABLED)) {
        m_nCommand = static_cast<int>(c);
        break;
      }
    }
  }
  // A slur is only ever taken off here, never put on.
  if (m_nCommand == static_cast<int>(MARK_LEGATO) && !(m_nToolMode & 0x40)) m_nCommand = 0;
  return m_nCommand;
}

// The point has to hit a stem (except for trill and legato) and decides the placement, but the
// mark then goes to the stems in scope on the whole page, not just to the one hit.
int CMarkEditor::ApplyAt(int x, int y) {
  if (!m_pScore || m_nRow < 0 || FindCommand() == 0) return 0;
  const UINT cmd = static_cast<UINT>(m_nCommand);
  if (cmd == MARK_TRILL || cmd == MARK_LEGATO) {
    m_nPlacement = 1;
  } else {
    const int stem = CStaveWalker(m_pScore, m_nRow).FindStemAt(x, y);
    const BYTE* s = Record(m_pScore, m_nRow, stem);
    if (stem < 0 || !s) return 0;
    if (!IsTremolo(cmd)) {
      m_ctx.Init(m_pScore, m_nRow, nullptr);
      RECT b;
      StaveRecord::GetBox(s, &b);
      // The box is relative to the stave top, so nTop comes off y first. With a box from 10 to 50
      // the middle is 30: a relative y of 20 gives 1 (above), 40 gives 2, and exactly 30 also
      // gives 2.
      m_nPlacement = (y - m_ctx.nTop) < (b.top + b.bottom) / 2 ? 1 : 2;
    }
  }
  return RunOverPage(Pass::Apply);
}

int CMarkEditor::RemoveFromSelection() {
  if (!m_pScore || m_nRow < 0 || FindCommand() == 0) return 0;
  return RunOverPage(Pass::Remove);
}

int CMarkEditor::SweepSelection() {
  if (!m_pScore || m_nRow < 0) return 0;
  return RunOverPage(Pass::Sweep);
}

int CMarkEditor::RunOverPage(Pass pass) {
  ScoreRoot* s = m_pScore->Current();
  if (!s) return 0;
  m_pScore->BeginUndoStep(UNDO_SCOREFILE);
  int result = 0;
  {
    // The inner block destroys this cursor state before EndUndoStep runs.
    CScoreCursorState keep(m_pScore, m_nRow, FALSE);
    m_pScore->ReleaseToLevel(m_nRow, LEVEL_PAGE);
    const BYTE* page = RowPage(s, m_nRow);
    if (page) {
      // Scope is 8 for a marked page, plus 4 while inside a marked system. On an unmarked page it
      // goes 0, 4, 0 around such a system, so the next system starts clean.
      int scope = (page[pgb::kFlags] & 0x80) ? 8 : 0;
      const int systems = static_cast<int>(GetSystemCount(s, m_nRow));
      for (int sy = 0; sy < systems; ++sy) {
        if (LOWORD(SelectSystem(s, m_nRow, sy)) == 0) continue;
        const BYTE* system = RowSystem(s, m_nRow);
        const int whole = system && (system[syb::kFlags] & 0x80) ? 4 : 0;
        scope += whole;
        const int staves = static_cast<int>(GetStaveCount(s, m_nRow));
        for (int k = 0; k < staves; ++k) {
          if (LOWORD(SelectStave(s, m_nRow, k)) == 0) continue;
          // Must follow SelectStave: the steps add nLeft and nTop of this stave to the record
          // boxes.
          m_ctx.Init(m_pScore, m_nRow, nullptr);
          result |= StaveStep(pass, scope);
        }
        scope -= whole;
      }
    }
  }
  m_pScore->EndUndoStep(result != 0);
  return result;
}

int CMarkEditor::StaveStep(Pass pass, int scope) {
  switch (pass) {
    case Pass::Apply:
      return ApplyStep(scope);
    case Pass::Remove:
      return RemoveStep(scope);
    case Pass::Sweep:
      return SweepStep(scope);
  }
  return 0;
}

int CMarkEditor::ApplyStep(int scope) {
  BYTE* st = Stream(m_pScore, m_nRow);
  if (!st) return 0;
  // Stems from the last to the first: a trill put in before a stem moves none of the stems before it.
  std::vector<std::pair<int, int>> stems;
  // Stays -1 until a column record is met, so a stem with no column before it is passed over.
  int column = -1;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (Tag(r, "vrte") || Tag(r, "grcn"))
      column = off;
    else if (Tag(r, "stem") && column >= 0 && InScope(r, scope) && HasNotes(r))
      stems.emplace_back(column, off);
  }
  int result = 0;
  for (auto it = stems.rbegin(); it != stems.rend(); ++it) result |= ApplyToStem(it->first, it->second);
  return result;
}

void CMarkEditor::RelayoutColumn(int column, int stem) {
  ScoreRoot* s = m_pScore->Current();
  SeekChordNote(s, m_nRow, column, stem, 0);
  m_pScore->LayoutChordColumn(column, 1);
}

int CMarkEditor::ApplyToStem(int column, int stem) {
  BYTE* st = Stream(m_pScore, m_nRow);
  BYTE* c = At(st, column);
  BYTE* s = At(st, stem);
  // Stems under a "grcn" column are collected by ApplyStep too, but end here; RemoveFromStem makes
  // no such test.
  if (!Tag(c, "vrte") || !Tag(s, "stem")) return 0;
  const UINT cmd = static_cast<UINT>(m_nCommand);
  bool changed = false;
  if (const MarkField* f = FieldOf(cmd)) {
    // Accent below on a byte holding tenuto above: 0x20 with mask 0x0C cleared is still 0x20, and
    // or-ing 0x0C gives 0x2C, so the tenuto stays.
    const BYTE v = static_cast<BYTE>((s[f->byte] & ~f->mask) | (m_nPlacement == 2 ? f->below : f->above));
    changed = v != s[f->byte];
    s[f->byte] = v;
  } else if (IsTremolo(cmd)) {
    if (TakesTremolo(s)) {
      // The low three bits hold the tremolo number: 16443 gives 1 and 16446 gives 4.
      const BYTE v = static_cast<BYTE>((s[26] & ~0x07) | (cmd - 16442));
      changed = v != s[26];
      s[26] = v;
    }
  } else if (cmd == MARK_TRILL) {
    if (!(m_nToolMode & 0x30)) return 0;
    RECT sb, cb;
    StaveRecord::GetBox(s, &sb);
    StaveRecord::GetBox(c, &cb);
    const int space = m_ctx.nSpace;
    // Keeps the trill clear of the stave even over a low column. With a space of 10, a column top
    // of 5 becomes -10 and the trill goes 20 above the stave top; a column top of -30 puts it 40
    // above.
    const int top = std::min<int>(cb.top, -space);
    const POINT p{m_ctx.nLeft + (sb.left + sb.right) / 2, m_ctx.nTop + top - space};
    // Both ends are the same point, so the trill starts without length.
    const POINT pts[2] = {p, p};
    const LONG made = InsertSpanner(m_pScore->Current(), pts, kTrillType, 1);
    if (made == -1) return 0;
    // The low word of the result is the new record's offset. It is looked up afresh, since
    // pointers taken before the insertion may no longer fit the stream.
    if (BYTE* t = Record(m_pScore, m_nRow, made & 0xffff)) StaveRecord::SetHalfWidth(t, 0);
    m_pScore->LayoutTrill(static_cast<DWORD>(made));
    return 1;
  } else {
    return 0;
  }
  if (changed) RelayoutColumn(column, stem);
  return 1;
}

int CMarkEditor::RemoveFromStem(int column, int stem) {
  BYTE* s = Record(m_pScore, m_nRow, stem);
  if (!Tag(s, "stem")) return 0;
  const UINT cmd = static_cast<UINT>(m_nCommand);
  bool changed = false;
  auto clear = [&](int byte, BYTE mask) {
    const BYTE v = static_cast<BYTE>(s[byte] & ~mask);
    changed |= v != s[byte];
    s[byte] = v;
  };
  if (const MarkField* f = FieldOf(cmd))
    clear(f->byte, f->mask);
  else if (IsTremolo(cmd) && TakesTremolo(s))
    clear(26, 0x07);
  if (changed) RelayoutColumn(column, stem);
  return changed ? 1 : 0;
}

// The deletion is asked for by position, not by offset, so callers must read the offset again to
// learn what lies there now.
bool CMarkEditor::DeleteSpannerOf(int offset, int type) {
  const BYTE* r = Record(m_pScore, m_nRow, offset);
  if (!r) return false;
  RECT b;
  StaveRecord::GetBox(r, &b);
  const POINT centre{m_ctx.nLeft + (b.left + b.right) / 2, m_ctx.nTop + (b.top + b.bottom) / 2};
  const POINT pts[2] = {centre, centre};
  return DeleteSpannerAt(m_pScore->Current(), pts, type) != -1;
}

int CMarkEditor::RemoveStep(int scope) {
  BYTE* st = Stream(m_pScore, m_nRow);
  if (!st) return 0;
  const UINT cmd = static_cast<UINT>(m_nCommand);
  int result = 0;
  if (cmd == MARK_TRILL || cmd == MARK_LEGATO) {
    const char* prefix = cmd == MARK_TRILL ? "tri" : "slu";
    const int type = cmd == MARK_TRILL ? kTrillType : kSlurType;
    for (int off = 0; off >= 0;) {
      st = Stream(m_pScore, m_nRow);
      const BYTE* r = At(st, off);
      if (!r) break;
      int tries = 0;
      // The deletion stands last in the condition so that it runs only for a matching record in
      // scope with tries left. Afterwards the same offset is tested again, because the following
      // record has moved up to it.
      while (Prefix(r, prefix) && InScope(r, scope) && tries++ < kRetries && DeleteSpannerOf(off, type)) {
        result = 1;
        st = Stream(m_pScore, m_nRow);
        r = At(st, off);
      }
      if (!r) break;
      off = NextOffset(st, off);
    }
    return result;
  }
  int column = -1;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!r) break;
    if (Tag(r, "vrte") || Tag(r, "grcn"))
      column = off;
    else if (Tag(r, "stem") && column >= 0 && InScope(r, scope) && HasNotes(r))
      result |= RemoveFromStem(column, off);
    // RemoveFromStem may have laid out the column, so the pointer is renewed before NextOffset
    // uses it.
    st = Stream(m_pScore, m_nRow);
  }
  return result;
}

int CMarkEditor::SweepStep(int scope) {
  ScoreRoot* score = m_pScore->Current();
  int result = 0;
  int column = -1, tries = 0, lastOff = -1;
  for (int off = 0; off >= 0;) {
    BYTE* st = Stream(m_pScore, m_nRow);
    BYTE* r = At(st, off);
    if (!r || Tag(r, "send")) break;
    // A deletion brings the next record to the same offset; a stuck one is passed after a few tries.
    tries = off == lastOff ? tries + 1 : 0;
    lastOff = off;
    bool gone = false;
    if (tries < kRetries && InScope(r, scope)) {
      if (Tag(r, "tri-") || Tag(r, "tril")) {
        gone = DeleteSpannerOf(off, kTrillType);
      } else if (Tag(r, "slu-") || Tag(r, "slur")) {
        gone = DeleteSpannerOf(off, kSlurType);
      } else if ((Tag(r, "dyn-") || Tag(r, "dyna")) && !(m_nSkip & MARK_KEEP_DYNAMICS)) {
        gone = DeleteSpannerOf(off, kHairpinType);
      } else if (Tag(r, "dyns") && !(m_nSkip & MARK_KEEP_DYNAMICS)) {
        RECT b;
        StaveRecord::GetBox(r, &b);
        const POINT centre{m_ctx.nLeft + (b.left + b.right) / 2, m_ctx.nTop + (b.top + b.bottom) / 2};
        gone = DeleteDynamicAt(score, centre) != 0xffff;
      } else if (Tag(r, "tieb") && !(m_nSkip & MARK_KEEP_TIES)) {
        // Left at 0 when no note is found, and then no tie is deleted.
        int note = 0;
        m_pScore->FindChordOfRecord(m_nRow, off, nullptr, nullptr, &note);
        gone = note > 0 && m_pScore->DeleteNoteTie(note) != 0;
      } else if (Tag(r, "stem") && column >= 0) {
        bool any = false;
        // These six bytes hold the fields of kFields and the tremolo bits. They are cleared whole,
        // and the column is laid out only if one of them was set.
        for (int b = 21; b <= 26; ++b) any |= r[b] != 0;
        if (any) {
          for (int b = 21; b <= 26; ++b) r[b] = 0;
          RelayoutColumn(column, off);
          result = 1;
        }
      }
    }
    if (gone) {
      result = 1;
      // The offset is not advanced, so the record that moved up is examined next.
      continue;
    }
    st = Stream(m_pScore, m_nRow);
    r = At(st, off);
    // The column is noted only after the record was handled, ready for the stems that follow it.
    if (Tag(r, "vrte") || Tag(r, "grcn")) column = off;
    off = r ? NextOffset(st, off) : -1;
  }
  return result;
}
