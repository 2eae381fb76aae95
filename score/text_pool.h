// The text pool of a stave: strings at the end of the stave block, each with a 4-byte header {size, style},
// addressed by the distance of its header from the block end (0 = no string).
#pragma once

#include "score/score_object.h"

class CStaveTextPool {
 public:
  CStaveTextPool(CKVXScore* score, int row) : m_pScore(score), m_nRow(row) {}

  // The entry's header, or null unless id, size and terminator are consistent.
  BYTE* GetEntry(int id) const;
  const char* GetString(int id) const;
  int Add(const char* text);
  int Delete(int id);
  int Replace(int id, const char* text);
  int SetStyle(int id, int style);
  int GetStyle(int id, BOOL bCheck) const;
  const TEXTSTYLE* GetStyleRecord(int id) const;
  int Renumber(int id, int size);

 private:
  BYTE* Stave() const;
  CKVXScore* m_pScore;
  int m_nRow;
};
