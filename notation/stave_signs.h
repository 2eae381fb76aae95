// Tables and the MIDI notice of the clef, signature and barline drawing.
#pragma once

#include "notation/column_tables.h"

// Clefs by kind: glyph, top offset in percent of the stave height, palette command.
extern const SHORT* const g_ctClefs[];
// Barlines by type: strip mask, palette command.
extern const SHORT* const g_ctBarlines[];
// Tempo words by subtype: text symbol, palette command.
extern const SHORT* const g_ctTempoWords[];

// Key-signature steps: five clef rows of seven sharps and seven flats.
extern const BYTE g_aKeySignatureSteps[5][2][7];
int KeySignatureClefRow(int clefKind);
// The 'kysg' kind byte: 1 sharps, anything else flats.
inline bool IsSharpKey(int kind) { return kind == 1; }

// The engine's call that changes a bar's repeat data; tests put a spy in its place.
using BarRepeatNotice = int (*)(void* key, void* score, int repeatStart, int repeatEnd, int repeatCount, int voltaPass,
                                int furtherMark, int scorePart, int stave, int bar, int skip);
void SetBarRepeatNotice(BarRepeatNotice notice);  // null: the engine's own
