// The mark editor: applies the mark of the checked palette command to the selected stem groups of a page, removes
// it from them, or sweeps a fixed set of marks off the selection. It lives for one call on the caller's stack.
#pragma once

#include "notation/stave_context.h"
#include "platform/gdi/geometry.h"
#include "platform/types.h"

class CKVXScore;

// Palette commands of the marks, in the order the editor looks for the checked one.
constexpr UINT MARK_STACCATO = 16434, MARK_TENUTO = 16435, MARK_ACCENT = 16437, MARK_SOFT_ACCENT = 16438,
               MARK_FERMATA = 16439, MARK_MORDENT = 16441, MARK_INVERTED_MORDENT = 16442, MARK_TREMOLO_1 = 16443,
               MARK_TREMOLO_4 = 16446, MARK_TRILL = 16440, MARK_LEGATO = 16436;
// m_nSkip bits of the sweep.
constexpr int MARK_KEEP_TIES = 0x01, MARK_KEEP_DYNAMICS = 0x02;

class CMarkEditor {
 public:
  CMarkEditor(CKVXScore* score, int row);

  // With a point: in delete mode RemoveFromSelection, else ApplyAt; without one SweepSelection. Nonzero when
  // something changed.
  int Run(const POINT* pt);
  int FindCommand();
  int ApplyAt(int x, int y);
  int RemoveFromSelection();
  int SweepSelection();
  int ApplyToStem(int column, int stem);
  int RemoveFromStem(int column, int stem);

  CKVXScore* m_pScore = nullptr;
  int m_nRow = 0;
  CStaveDrawContext m_ctx;
  int m_nPlacement = 0;  // 0 not set, 1 above, 2 below
  int m_nToolMode = 0;   // mode bits 0x70 at the start
  int m_nCommand = 0;
  int m_nSkip = 0;

 private:
  enum class Pass { Apply, Remove, Sweep };
  int RunOverPage(Pass pass);
  int StaveStep(Pass pass, int scope);
  int ApplyStep(int scope);
  int RemoveStep(int scope);
  int SweepStep(int scope);
  // Deletes the spanner of the given type whose box holds the record's centre; true when one went.
  bool DeleteSpannerOf(int offset, int type);
  void RelayoutColumn(int column, int stem);
};
