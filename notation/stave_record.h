// Small operations on one stave record (tag, size, flags, half-width and, unless the tag ends in '~' or '^', a
// box {left, top, right, bottom} in page units relative to the stave's top-left corner), and the note-head and
// ledger-line geometry the drawing routines share.
#pragma once

#include "notation/stave_context.h"
#include "platform/types.h"

namespace StaveRecord {

void SetMarked(BYTE* r, bool on);
void SetHidden(BYTE* r, bool on);
bool IsMarked(const BYTE* r);
bool IsHidden(const BYTE* r);
// The tag as a zero-terminated string in a 5-byte buffer.
char* GetTagString(const BYTE* r, char* buffer);
bool HasBox(const BYTE* r);
int GetHalfWidth(const BYTE* r);
void SetPointBox(BYTE* r, int x, int y, int dx, int dy, int halfWidth);
void SetBoxSize(BYTE* r, int w, int h);
void SetBox(BYTE* r, int l, int t, int rr, int b);
void SetBoxAt(BYTE* r, int l, int t, int w, int h);
void SetHalfWidth(BYTE* r, int halfWidth);
// Touching boxes intersect (edges count); never for tags without a box.
bool IntersectsBox(const BYTE* r, const RECT& box);
// The box (empty for tags without one); returns its width.
int GetBox(const BYTE* r, RECT* out);
// The device box moved to the stave's device origin; returns the device half-width, 0 for an empty or inverted
// box (out is then empty).
int GetDeviceBox(const BYTE* r, RECT* out, const CStaveDrawContext* ctx);
void SetOriginAndFlags(BYTE* r, const RECT& box, int highNibble);
bool IsCustomTupletRatio(const BYTE* r);
// Centre of a note head in stave coordinates.
POINT* GetNoteHeadPos(const BYTE* note, POINT* out, const BYTE* stem, const CStaveDrawContext* ctx);
int GetStemX(const BYTE* stem, int headWidth, const CStaveDrawContext* ctx);
// The head box of a note (which has no box of its own) from the symbol's layout box: centred on the step's y,
// ending at box->left when byte 10 bit 6 is set (the head left of its stem), else starting there.
void LayoutHeadBox(const BYTE* note, int symbol, RECT* box, const CStaveDrawContext* ctx);
BOOL DrawHeadGlyph(const BYTE* note, CDC* dc, const CStaveDrawContext* ctx, int symbol, int x, RECT* out, int dx,
                   int dy);

}  // namespace StaveRecord

// y of a step (136 top line, 128 bottom line) on a stave of the given height and spaces.
int StepY(int step, int height, int spaces);
void DrawLedgerLine(CDC* dc, const CStaveDrawContext* ctx, const RECT& head, int step, COLORREF color, int dx, int dy);
// Exchanges two adjacent blocks of the two sizes in place; false when a size is not positive.
bool RotateBytes(BYTE* buffer, int first, int second);
