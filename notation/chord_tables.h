// Column tables of chord columns: note values (keys: duration codes) and accidentals (keys: accidental codes).
#pragma once

#include "notation/column_tables.h"

// Value columns of g_ctNoteValues, in order; -1 where a code has no such glyph.
enum NoteValueColumn { NV_COMMAND, NV_HEAD, NV_FLAG, NV_REST, NV_GRACE_HEAD, NV_GRACE_FLAG, NV_COLUMNS };
// Value columns of g_ctAccidentals.
enum AccidentalColumn { AC_COMMAND, AC_GLYPH, AC_BRACKETED, AC_GRACE, AC_GRACE_BRACKETED, AC_COLUMNS };

extern const SHORT* const g_ctNoteValues[];
extern const SHORT* const g_ctAccidentals[];

// One row of the note-value table for a duration code (128 and up: the multi-measure rest row).
struct NoteValueRow {
  int command, head, flag, rest, graceHead, graceFlag;
};
NoteValueRow LookupNoteValue(int code);
// The accidental glyph of a note's accidental byte (bit 2: in brackets); 0 when the byte names none.
int AccidentalGlyph(int code, bool grace);
// Flats, whose glyph is drawn and placed a quarter of its height higher.
inline bool IsFlatGlyph(int g) { return (g >= 35 && g <= 38) || g == 97 || g == 98 || g == 102 || g == 103; }
// The small accidental of an ornament byte (bit 1 sharp, 2 flat, 3 natural); 0 when none.
int GetOrnamentAccidentalGlyph(int ornament);
