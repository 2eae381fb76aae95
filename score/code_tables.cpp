/*
 * Holds the four constant symbol tables and the linear searches over them by record tag, variant
 * or palette id. One tag may fill several rows, so a search with variant -1 mainly tells whether
 * the tag belongs to a table and returns its first row. The score file's reader and writer choose
 * a record's body layout through such searches, and IsShapeEditable uses them before it tries its
 * own list of tags. Tags are compared as exactly four bytes and are not terminated in the rows, so
 * a caller must pass at least four readable bytes.
 */
#include "score/code_tables.h"

#include <cstring>

#include "score/score_services.h"

namespace {
constexpr SymbolCode kT1[] = {
    {{'b', 'o', 'w', 'g'}, 16549, 0, 121},  {{'b', 'o', 'w', 'g'}, 16550, 1, 122},
    {{'b', 'r', 't', 'h'}, 16551, 0, 123},  {{'p', 'e', 'd', 'l'}, 16532, 1, 115},
    {{'p', 'e', 'd', 'l'}, 16533, 0, 116},  {{'f', 'i', 'n', 'g'}, 16536, 1, 105},
    {{'f', 'i', 'n', 'g'}, 16537, 2, 106},  {{'f', 'i', 'n', 'g'}, 16538, 3, 107},
    {{'f', 'i', 'n', 'g'}, 16539, 4, 108},  {{'f', 'i', 'n', 'g'}, 16540, 5, 109},
    {{'f', 'i', 'n', 'g'}, 16541, 6, 110},  {{'f', 'i', 'n', 'g'}, 16542, 7, 111},
    {{'f', 'i', 'n', 'g'}, 16543, 8, 112},  {{'f', 'i', 'n', 'g'}, 16544, 9, 113},
    {{'f', 'i', 'n', 'g'}, 16545, 10, 114},
};
constexpr SymbolCode kT2[] = {
    {{'a', 'l', 'l', '8'}, 16546, 4096, 1032}, {{'a', 'l', 'l', '8'}, 16547, 8192, 1033},
    {{'r', 'i', 't', 't'}, 16526, 16, 1008},   {{'a', 'c', 'c', 't'}, 16527, 4, 1009},
    {{'a', 'c', 'c', 't'}, 16552, 8, 1010},    {{'c', 'r', 'e', 's'}, 16506, 1, 1013},
    {{'c', 'r', 'e', 's'}, 16507, 2, 1014},
};
// The arguments come in another order than the row's fields: DYNS(13, 1022, 16554) makes a row
// with palette id 16554, variant 13 and symbol 1022.
#define DYNS(v, sym, id) \
  { {'d', 'y', 'n', 's'}, id, v, sym }
constexpr SymbolCode kT3[] = {
    DYNS(13, 1022, 16554), DYNS(3, 1023, 16508), DYNS(4, 1024, 16509),  DYNS(5, 1025, 16510),  DYNS(6, 1026, 16511),
    DYNS(7, 1027, 16512),  DYNS(8, 1028, 16513), DYNS(9, 1029, 16514),  DYNS(10, 1030, 16515), DYNS(14, 1031, 16555),
    DYNS(1, 1013, 16506),  DYNS(2, 1014, 16507), DYNS(11, 1011, 16516), DYNS(12, 1012, 16517),
};
#undef DYNS
#define REPE(v, sym, id) \
  { {'r', 'e', 'p', 'e'}, id, v, sym }
constexpr SymbolCode kT4[] = {
    REPE(1, 1015, 16462), REPE(2, 1016, 16464), REPE(3, 1017, 16463), REPE(4, 1018, 16465), REPE(5, 1019, 16466),
    REPE(6, 67, 16467),   REPE(7, 1020, 16470), REPE(8, 117, 16471),  REPE(9, 1021, 16472), REPE(10, 118, 16473),
};
#undef REPE

// The counts are written by hand and must equal the rows of each array: a larger one lets the
// searches read past its end, a smaller one hides the last rows.
const CSymbolCodeTable g_t1(kT1, 15);
const CSymbolCodeTable g_t2(kT2, 7);
const CSymbolCodeTable g_t3(kT3, 14);
const CSymbolCodeTable g_t4(kT4, 10);
}  // namespace

int CSymbolCodeTable::Find(const char* code, int variant) const {
  if (!code) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolCode& e = GetEntry(i);
    if (std::memcmp(e.szCode, code, 4) == 0 && (variant == -1 || e.nVariant == variant)) return i;
  }
  return -1;
}

int CSymbolCodeTable::FindAnyTopByte(const char* code, int variant, char byte) const {
  if (!code) return -1;
  for (int i = 0; i < GetCount(); ++i) {
    const SymbolCode& e = GetEntry(i);
    // With '^' as the byte, the row "cres" is compared as "cre^", so a tag that differs from its
    // row only in the last character is found without a row of its own.
    char c[4] = {e.szCode[0], e.szCode[1], e.szCode[2], byte};
    if (std::memcmp(c, code, 4) == 0 && (variant == -1 || e.nVariant == variant)) return i;
  }
  return -1;
}

int CSymbolCodeTable::FindByPaletteId(int id) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetEntry(i).nPaletteId == id) return i;
  return -1;
}

const CSymbolCodeTable& SymbolTableT1() { return g_t1; }
const CSymbolCodeTable& SymbolTableT2() { return g_t2; }
const CSymbolCodeTable& SymbolTableT3() { return g_t3; }
const CSymbolCodeTable& SymbolTableT4() { return g_t4; }

bool IsShapeEditable(const char* tag) {
  if (!tag || !ScoreApp().IsShapeEditingMode()) return false;
  if (SymbolTableT2().Find(tag, -1) >= 0 || SymbolTableT1().Find(tag, -1) >= 0) return true;
  static const char* const kOthers[] = {"tie-", "dyna", "tieb", "pedd", "repe", "clef", "tmsg", "kysg", "guch",
                                        "temk", "tril", "tupl", "barl", "stem", "temp", "slur", "dyns", "text"};
  for (const char* t : kOthers)
    if (std::memcmp(t, tag, 4) == 0) return true;
  return false;
}
