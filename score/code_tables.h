// The palette symbols that share one record tag and differ by a variant: marks (T1), line symbols (T2),
// dynamics (T3) and repeat words (T4).
#pragma once

#include "platform/types.h"

struct SymbolCode {
  char szCode[4];
  WORD nPaletteId;
  WORD nVariant;
  WORD nSymbol;
};
static_assert(sizeof(SymbolCode) == 10);

class CSymbolCodeTable {
 public:
  constexpr CSymbolCodeTable(const SymbolCode* rows, int count) : m_rows(rows), m_count(count) {}
  virtual ~CSymbolCodeTable() = default;
  virtual int GetCount() const { return m_count; }
  virtual const SymbolCode& GetEntry(int i) const { return m_rows[i]; }
  // The first row with the code and, unless variant is -1, the variant; -1 when none.
  int Find(const char* code, int variant) const;
  // As Find, with the row's fourth character replaced by the byte before comparing.
  int FindAnyTopByte(const char* code, int variant, char byte) const;
  int FindByPaletteId(int id) const;

 private:
  const SymbolCode* m_rows;
  int m_count;
};

const CSymbolCodeTable& SymbolTableT1();
const CSymbolCodeTable& SymbolTableT2();
const CSymbolCodeTable& SymbolTableT3();
const CSymbolCodeTable& SymbolTableT4();

// True only in shape-editing mode and for the tags whose shape the editor can change.
bool IsShapeEditable(const char* tag);
