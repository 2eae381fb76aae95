// Staff grouping: the three 3-bit fields of a stave entry's grouping word (barline join, bracket, brace) in the
// score part's part list and in every system's stave list. The part list holds the groups as set (begin 3,
// middle 1, end 5, single 7 in each field); a system's list is derived from it and rewritten by every carry-over.
#pragma once

#include "platform/framework/dialog.h"
#include "platform/types.h"

class CKVXScore;
struct CStaveList;

// Kinds of SetGroup.
constexpr UINT STAFFGROUP_CLEAR = 0, STAFFGROUP_BARLINE = 1, STAFFGROUP_BRACKET = 16, STAFFGROUP_BRACE = 256;

// The grouping operation over a score part's part list. The dialog's template (190) is not in the resources, so
// it is never shown: the grouping commands build it and call SetGroup without a window.
constexpr UINT IDD_STAFF_GROUP = 190;
class CStaffGroupDlg : public CDialog {
 public:
  static constexpr UINT kPartListBox = 1120;
  CStaffGroupDlg(CKVXScore* pScore, int nRow, CStaveList* pPartList, CWnd* pParent = nullptr);
  // Writes a group of nKind over the part list's entries (with bSelected, those selected in the list box, which
  // only a shown dialog has); without bGroup the kind's field is cleared. The number of entries written.
  int SetGroup(UINT nKind, BOOL bSelected, BOOL bGroup);

  CKVXScore* m_pScore;
  int m_nRow;
  CStaveList* m_pPartList;
  // The state of check box 1041 while shown.
  int m_bCheck1041 = 0;
};

// Recomputes the three fields of every entry of a system's stave list from the part list; 1.
int NormalizeStaveGroups(const CStaveList* partList, CStaveList* system);
// NormalizeStaveGroups for every system of the score part at the row (the row is put back); 0 without a part list.
int ApplyStaveGroups(CKVXScore* score, int row);
// Checks the bracket and brace fields, then the barline fields, repairing both; the barline check's result.
int CheckStaveGroups(CStaveList* list);
// The index of an entry with a fault, -1 when there is none; with repair, the last one met.
int CheckBracketBraceGroups(CStaveList* list, BOOL bRepair);
int CheckBarlineGroups(CStaveList* list, BOOL bRepair);
