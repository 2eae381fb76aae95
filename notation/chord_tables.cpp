/*
 * Holds the note-value and accidental tables as parallel columns, in which one index describes one
 * duration or accidental, and reads single rows out of them for the chord code.
 */
#include "notation/chord_tables.h"

namespace {

// Only this key column is searched up to its 0; the others are indexed by the row found, so they
// must keep the same order and length.
constexpr SHORT kCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 128, 0};
constexpr SHORT kCommands[] = {16400, 16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16431, 0};
constexpr SHORT kHeads[] = {10, 11, 12, 13, 13, 13, 13, 13, 13, 13, 0};
constexpr SHORT kFlags[] = {-1, -1, -1, -1, 14, 15, 16, 17, 18, -1, 0};
constexpr SHORT kRests[] = {43, 44, 45, 46, 47, 48, 49, 50, 51, 91, 0};
constexpr SHORT kGraceHeads[] = {88, 88, 88, 88, 88, 88, 88, 88, 88, 88, 0};
constexpr SHORT kGraceFlags[] = {-1, -1, -1, -1, 89, 124, 126, 89, 89, -1, 0};

constexpr SHORT kAccidentalCodes[] = {0x80, 0xC0, 0x20, 0x30, 0x08, 0};
constexpr SHORT kAccidentalCommands[] = {16416, 16417, 16418, 16419, 16420, 0};
constexpr SHORT kAccidentalGlyphs[] = {31, 33, 35, 37, 39, 0};
constexpr SHORT kAccidentalBracketed[] = {32, 34, 36, 38, 40, 0};
constexpr SHORT kGraceAccidentals[] = {95, 96, 97, 98, 99, 0};
constexpr SHORT kGraceBracketed[] = {100, 101, 102, 103, 104, 0};

}  // namespace

// The order must match NoteValueColumn, whose NV_COLUMNS sizes the buffer that a lookup fills.
const SHORT* const g_ctNoteValues[] = {kCodes, kCommands, kHeads, kFlags, kRests, kGraceHeads, kGraceFlags, nullptr};
const SHORT* const g_ctAccidentals[] = {
    kAccidentalCodes, kAccidentalCommands, kAccidentalGlyphs, kAccidentalBracketed, kGraceAccidentals, kGraceBracketed,
    nullptr};

NoteValueRow LookupNoteValue(int code) {
  int v[NV_COLUMNS];
  // Code 5 finds row 4: head 13, flag 14, rest 47.
  LookupColumnTable(code >= 128 ? 128 : code, g_ctNoteValues, v);
  return NoteValueRow{v[NV_COMMAND], v[NV_HEAD], v[NV_FLAG], v[NV_REST], v[NV_GRACE_HEAD], v[NV_GRACE_FLAG]};
}

int AccidentalGlyph(int code, bool grace) {
  const int key = code & ~0x07;
  // Checked first, because the table lookup would give an unknown key row 0 and so a wrong glyph.
  // Byte 0x84 has key 0x80 and bit 2 set: glyph 32, or 100 for grace.
  if (key == 0 || FindInColumn(key, kAccidentalCodes) < 0) return 0;
  int v[AC_COLUMNS];
  LookupColumnTable(key, g_ctAccidentals, v);
  const bool bracketed = (code & 0x04) != 0;
  if (grace) return bracketed ? v[AC_GRACE_BRACKETED] : v[AC_GRACE];
  return bracketed ? v[AC_BRACKETED] : v[AC_GLYPH];
}
