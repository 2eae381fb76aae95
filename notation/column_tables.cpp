/*
 * Finds rows in the 0-terminated column tables by their key, and draws the inverted layout boxes
 * shown with the object frames.
 */
#include "notation/column_tables.h"

#include "notation/notation_host.h"
#include "platform/gdi/dc.h"
#include "score/score_object.h"

int FindInColumn(int key, const SHORT* column) {
  if (!column) return -1;
  for (int i = 0; column[i] != 0; ++i)
    if (column[i] == key) return i;
  return -1;
}

int LookupColumnTable(int key, ColumnTable table, int* out) {
  if (!table || !table[0]) return -1;
  int row = FindInColumn(key, table[0]);
  // Callers that must tell a missing key apart have to call FindInColumn themselves.
  if (row < 0) row = 0;
  for (int c = 1; table[c]; ++c)
    if (out) out[c - 1] = table[c][row];
  return row;
}

void CKVXScore::DrawLayoutBox(CDC* dc, const RECT& r, int markX) {
  if (!dc || !ObjectFramesShown()) return;
  CBrush blue(RGB(0, 0, 255));
  CBrush* oldBrush = dc->SelectObject(&blue);
  // Inverting makes a second fill of the same rectangle restore its interior.
  dc->PatBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, PATINVERT);
  dc->SelectObject(oldBrush);
  // The outline with the current pen.
  dc->MoveTo(r.left, r.top);
  dc->LineTo(r.right, r.top);
  dc->LineTo(r.right, r.bottom);
  dc->LineTo(r.left, r.bottom);
  dc->LineTo(r.left, r.top);
  // markX counts from the left edge of the box; 0 means no mark.
  if (markX != 0) {
    CPen red(PS_DOT, 0, RGB(255, 0, 0));
    CPen* oldPen = dc->SelectObject(&red);
    dc->MoveTo(r.left + markX, r.top);
    dc->LineTo(r.left + markX, r.bottom);
    dc->SelectObject(oldPen);
  }
}
