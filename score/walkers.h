// Small value classes that walk a stave for the writer, drawing, editing and exchange code: records by tag,
// measures by number, the members of a beam or tuplet group, and the notes and rests with their page positions.
#pragma once

#include "score/score_object.h"

class CStaveWalker {
 public:
  CStaveWalker(CKVXScore* score, int row) : m_pScore(score), m_nRow(row) {}

  // From the record after the offset (offset 0 rewinds), the first record with the tag (0: any); -1 at the end.
  int Next(int offset, const char* tag);
  // As Next, comparing the first three letters of the tag.
  int NextPrefix(int offset, const char* tag);
  int GetInitialTimeSignature();
  int FindStemAt(int x, int y);
  int FindBarlineAtX(int x);
  int FindMeasure(int n);
  int FindTuplet(int offset, int id);
  int FindChordColumnBefore(int offset);
  int CountScorePartStaves(int scorePart);
  int CountScoreStaves();
  int CountScorePages();

  int m_nColumn = -1, m_nStem = -1, m_nNote = -1, m_nMeasure = -1;

 private:
  int Walk(int offset, const char* tag, int letters);
  BYTE* Stave();
  CKVXScore* m_pScore;
  int m_nRow;
};

class CMeasureCursor {
 public:
  CMeasureCursor(CKVXScore* score, int row);
  int SelectPosition();
  int SetSystem(int scorePart, int page, int system);
  int GetLastMeasureOfScorePart(int scorePart);
  int GetLastMeasureOfPage(int scorePart, int page);
  int GetLastMeasureOfSystem(int scorePart, int page, int system);
  int FindMeasure(int n, int scorePart, int page, int system);

  int m_nScorePart = 0, m_nPage = 0, m_nSystem = 0, m_nMeasure = -1;

 private:
  // Absolute number of the first or last barline of a system's first stave; -1 when none.
  int BarNumber(int scorePart, int page, int system, bool last);
  CKVXScore* m_pScore;
  int m_nRow;
};

class CBeamCursor {
 public:
  CBeamCursor(CKVXScore* score, int row, int fromOffset, int tupletStart);
  // The first member; with a column tag ("vrte" or "grcn") only columns of that tag count as chord columns,
  // for this walk and the Next calls after it.
  int First(const char* columnTag = nullptr);
  int Next();
  int GetCrossStaffOffsetUp();
  int GetCrossStaffOffsetDown();
  int HasNoteOnOwnStave();

  int m_nGroupId = -1;
  int m_nColumn = -1, m_nStem = -1, m_nRecord = -1;
  int m_nFirstStep = -1, m_nLastStep = -1;
  BOOL m_bTuplet = FALSE;

 private:
  void Reset();
  void TakeStem(BYTE* st, int stem);
  int CrossOffset(int bit, int neighbour);
  bool IsWalkColumn(const BYTE* r) const;
  CKVXScore* m_pScore;
  int m_nRow;
  char m_szColumnTag[5] = {};
};

class CNoteCursor {
 public:
  CNoteCursor(CKVXScore* score, int row);
  CNoteCursor(CKVXScore* score, int row, POINT page);
  // Stands on the first note, or rest without direction, at or after the offset.
  CNoteCursor(CKVXScore* score, int row, int fromOffset);
  void Reset();
  int Next(int from);
  int Advance();

  int m_nColumn = -1, m_nStem = -1, m_nNote = -1;
  int m_nVoice = -1, m_nStep = -1, m_nMeasure = -1;
  POINT m_ptCentre{-1, -1};

 private:
  CKVXScore* m_pScore;
  int m_nRow;
};
