/*
 * Sets, checks and carries over the barline, bracket and brace groups kept in the wGrouping word
 * of stave list entries. Each kind has a three-bit field: 1 marks a member, 2 the first and 4 the
 * last, so a part-list group of three reads 3, 1, 5 and a group of one reads 7. SetGroup edits the
 * part list, the Check functions go over a whole list for broken runs, and ApplyStaveGroups
 * transfers the part list's groups to the systems through NormalizeStaveGroups.
 */
#include "app/stave_groups.h"

#include <algorithm>

#include "platform/framework/controls.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

// The bits outside the barline field 0x007, the bracket field 0x070 and the brace field 0x700;
// regrouping has to leave them as they are.
constexpr WORD kOtherBits = 0xF888;

// One field's walk of the check: member, begin and end values, first and last bits, the open flag.
struct FieldCheck {
  WORD mask, middle, begin, end, firstBit, lastBit;
};

// The check of one field on entry i; true when the entry holds a fault.
bool CheckField(CStaveList* list, int i, const FieldCheck& f, bool* open, BOOL bRepair) {
  WORD& w = list->entries[i].wGrouping;
  const WORD v = w & f.mask;
  bool fault = false;
  if (v == f.middle) {
    if (!*open) {
      fault = true;
      if (bRepair) {
        w |= f.firstBit;
        *open = true;
      }
    }
  } else if (v == f.begin) {
    if (*open) {
      fault = true;
      if (bRepair && i > 0) list->entries[i - 1].wGrouping |= f.lastBit;
    }
    *open = true;
  } else if (v == f.end) {
    if (*open) {
      *open = false;
    } else {
      fault = true;
      if (bRepair) {
        w |= f.firstBit;
        *open = true;
      }
    }
  } else if (*open) {
    // The entry does not continue the open group, so the one before it has to be the last. Barline
    // fields 3, 1, 0 give a fault at index 2, and the repair turns entry 1 into 5.
    fault = true;
    if (bRepair && i > 0) list->entries[i - 1].wGrouping |= f.lastBit;
    if (bRepair) *open = false;
  }
  return fault;
}

// The cap matches the 36-element index arrays in SetGroup, so a larger stored count cannot overrun
// them.
int EntryCount(const CStaveList* list) { return std::min<int>(list->wCount, 36); }

void NormalizeField(const CStaveList* parts, CStaveList* system, WORD m, WORD f, WORD l, bool clearAll) {
  const int systemCount = EntryCount(system);
  const int partCount = EntryCount(parts);
  // Carried from entry to entry and not reset between them, so the first bit stays on through a
  // group: parts 3, 1, 5, each with one stave, become 3, 3, 7 in the system.
  WORD v = 0;
  int i = 0;
  auto closePrevious = [&](int j) {
    if (j > 0 && (system->entries[j - 1].wGrouping & m)) system->entries[j - 1].wGrouping |= l;
  };
  for (int j = 0; j < systemCount; ++j) {
    const int upTo = system->entries[j].bPart;
    // Parts without a stave in this system are walked too, so their group starts and ends still
    // count. With parts 3, 1, 5, 0 and only parts 0, 1 and 3 shown, the result is 3, 7, 0. A
    // further stave of the same part skips the loop and repeats v.
    for (; i <= upTo && i < partCount; ++i) {
      const WORD field = parts->entries[i].wGrouping & (m | f | l);
      if (field == m) {
        v |= m;
      } else if (field == (m | f)) {
        closePrevious(j);
        v = static_cast<WORD>((v & ~l) | m | f);
      } else if (field == (m | l)) {
        v |= m | l;
      } else if (field == (m | f | l)) {
        closePrevious(j);
        v |= m | f | l;
      } else {
        closePrevious(j);
        v = 0;
      }
    }
    WORD& w = system->entries[j].wGrouping;
    if (clearAll) w &= kOtherBits;
    w = static_cast<WORD>((w & ~(m | f | l)) | v);
  }
  // No later entry can close a group that reaches the bottom of the system, so it is closed here.
  if (systemCount > 0 && (system->entries[systemCount - 1].wGrouping & m))
    system->entries[systemCount - 1].wGrouping |= l;
}

}  // namespace

int NormalizeStaveGroups(const CStaveList* partList, CStaveList* system) {
  if (!partList || !system) return 1;
  // Only the first pass may clear all three fields; a later one doing so would wipe what the
  // earlier passes wrote.
  NormalizeField(partList, system, 0x010, 0x020, 0x040, true);
  NormalizeField(partList, system, 0x100, 0x200, 0x400, false);
  NormalizeField(partList, system, 0x001, 0x002, 0x004, false);
  return 1;
}

int ApplyStaveGroups(CKVXScore* score, int row) {
  if (!score) return 0;
  CStaveList* parts = score->GetPartList(row);
  if (!parts) return 0;
  ScoreRoot* s = score->Current();
  CScoreCursorState keep(score, row, TRUE);
  score->ReleaseToLevel(row, LEVEL_SCOREPART);
  const int pages = static_cast<int>(GetPageCount(s, row) & 0xFFFF);
  for (int p = 0; p < pages; ++p) {
    // A page or system that cannot be selected ends its loop early, yet the result is still 1; 0
    // means only that there was no score or part list.
    if (!LOWORD(SelectPage(s, row, p))) break;
    const int systems = static_cast<int>(GetSystemCount(s, row) & 0xFFFF);
    for (int y = 0; y < systems; ++y) {
      if (!LOWORD(SelectSystem(s, row, y))) break;
      CStaveList* list = GetEffectiveStaveList(s, row);
      // A system without a list of its own shows the part list: rewriting it in the system encoding would turn
      // the groups as set into other groups (and the next carry-over would read those).
      if (list && list != parts) NormalizeStaveGroups(score->GetPartList(row), list);
    }
  }
  return 1;
}

CStaffGroupDlg::CStaffGroupDlg(CKVXScore* pScore, int nRow, CStaveList* pPartList, CWnd* pParent)
    : CDialog(IDD_STAFF_GROUP, pParent), m_pScore(pScore), m_nRow(nRow), m_pPartList(pPartList) {}

// Returns the number of entries rewritten, 0 for an unknown kind or an empty selection.
// STAFFGROUP_CLEAR ignores bGroup and empties all three fields.
int CStaffGroupDlg::SetGroup(UINT nKind, BOOL bSelected, BOOL bGroup) {
  if (!m_pPartList) return 0;
  int shift = 0;
  switch (nKind) {
    case STAFFGROUP_CLEAR:
    case STAFFGROUP_BARLINE:
      shift = 0;
      break;
    case STAFFGROUP_BRACKET:
      shift = 4;
      break;
    case STAFFGROUP_BRACE:
      shift = 8;
      break;
    default:
      return 0;
  }
  const int count = EntryCount(m_pPartList);
  int entries[36];
  int n = 0;
  if (bSelected) {
    // Only a shown dialog has the list box to take the selection from.
    auto* box = IsWindow() ? dynamic_cast<CListBox*>(GetDlgItem(kPartListBox)) : nullptr;
    int selected[36];
    const int got = box ? std::min(box->GetSelItems(36, selected), 36) : 0;
    for (int k = 0; k < got; ++k)
      if (selected[k] >= 0 && selected[k] < count) entries[n++] = selected[k];
    // The first and last bits go by position in this array, so it has to be in list order.
    std::sort(entries, entries + n);
  } else {
    for (int i = 0; i < count; ++i) entries[n++] = i;
  }
  for (int k = 0; k < n; ++k) {
    WORD clear = 0, set = 0;
    if (nKind == STAFFGROUP_CLEAR) {
      clear = 0x777;
    } else if (!bGroup) {
      clear = static_cast<WORD>(7 << shift);
    } else if (n == 1) {
      set = static_cast<WORD>(7 << shift);
    } else if (k == 0) {
      set = static_cast<WORD>(3 << shift), clear = static_cast<WORD>(4 << shift);
    } else if (k == n - 1) {
      set = static_cast<WORD>(5 << shift), clear = static_cast<WORD>(2 << shift);
    } else {
      set = static_cast<WORD>(1 << shift), clear = static_cast<WORD>(6 << shift);
    }
    WORD& w = m_pPartList->entries[entries[k]].wGrouping;
    // Bits of the other kinds survive: ungrouping brackets clears 0x070, so 0x333 becomes 0x303.
    w = static_cast<WORD>((w & kOtherBits) | ((w & 0x0777 & ~clear) | set));
  }
  return n;
}

// Returns the index of the last faulty entry, or -1 for none. Without repair it stops at the first
// fault.
int CheckBracketBraceGroups(CStaveList* list, BOOL bRepair) {
  if (!list) return -1;
  static const FieldCheck kBracket{0x070, 0x010, 0x030, 0x050, 0x020, 0x040};
  static const FieldCheck kBrace{0x700, 0x100, 0x300, 0x500, 0x200, 0x400};
  bool bracketOpen = false, braceOpen = false;
  int lastFault = -1;
  for (int i = 0; i < EntryCount(list); ++i) {
    bool fault = CheckField(list, i, kBracket, &bracketOpen, bRepair);
    WORD& w = list->entries[i].wGrouping;
    // A brace may not run across the start of a bracket, so it has to begin anew there. Fields
    // 0x300, 0x130, 0x550 become 0x700, 0x330, 0x550: the brace check below sees the added bit and
    // closes the brace on the entry before.
    if ((w & 0x020) && (w & 0x100) && !(w & 0x200)) {
      fault = true;
      if (bRepair) w |= 0x200;
    }
    if ((w & 0x040) && (w & 0x100) && !(w & 0x400)) {
      fault = true;
      if (bRepair) w |= 0x400;
    }
    // The call stands left of the || so that it runs even after a fault; otherwise braceOpen would
    // miss this entry.
    fault = CheckField(list, i, kBrace, &braceOpen, bRepair) || fault;
    if (fault) {
      lastFault = i;
      if (!bRepair) break;
    }
  }
  return lastFault;
}

int CheckBarlineGroups(CStaveList* list, BOOL bRepair) {
  // An empty list has to leave here, because the end of the function indexes entry n - 1.
  if (!list || EntryCount(list) == 0) return -1;
  static const FieldCheck kBarline{0x007, 0x001, 0x003, 0x005, 0x002, 0x004};
  bool open = false;
  int lastFault = -1;
  const int n = EntryCount(list);
  for (int i = 0; i < n; ++i)
    if (CheckField(list, i, kBarline, &open, bRepair)) lastFault = i;
  if (list->entries[n - 1].wGrouping & 0x001) list->entries[n - 1].wGrouping |= 0x004;
  return lastFault;
}

// The result covers barlines only; bracket and brace faults are repaired without being reported.
int CheckStaveGroups(CStaveList* list) {
  CheckBracketBraceGroups(list, TRUE);
  return CheckBarlineGroups(list, TRUE);
}
