/*
 * Reads and writes raw stave records at fixed byte offsets and turns their positions into page or
 * device coordinates. Boxes are stored relative to the stave; GetDeviceBox reads one through
 * GetBox, scales it with the context and adds the stave's device origin last. Notes hold a
 * vertical step instead of a box, so their head position is computed from that step and from the
 * stem or an x the caller supplies. The context passed in must already have been filled by Init.
 */
#include "notation/stave_record.h"

#include <algorithm>
#include <cstring>

#include "score/score_layout.h"

namespace StaveRecord {

namespace {
bool Open(const BYTE* r) { return r[3] == '~' || r[3] == '^'; }
}  // namespace

void SetMarked(BYTE* r, bool on) {
  if (on)
    r[rec::kFlags] |= rec::kMarked;
  else
    r[rec::kFlags] &= static_cast<BYTE>(~rec::kMarked);
}
void SetHidden(BYTE* r, bool on) {
  if (on)
    r[rec::kFlags] |= rec::kHidden;
  else
    r[rec::kFlags] &= static_cast<BYTE>(~rec::kHidden);
}
bool IsMarked(const BYTE* r) { return (r[rec::kFlags] & rec::kMarked) != 0; }
bool IsHidden(const BYTE* r) { return (r[rec::kFlags] & rec::kHidden) != 0; }

char* GetTagString(const BYTE* r, char* buffer) {
  // The tag in the record has no terminator, so exactly four bytes are copied and the fifth is set
  // here.
  std::memcpy(buffer, r, 4);
  buffer[4] = 0;
  return buffer;
}

bool HasBox(const BYTE* r) { return !Open(r); }
int GetHalfWidth(const BYTE* r) { return RdS(r, rec::kHalfWidth); }
void SetHalfWidth(BYTE* r, int halfWidth) { WrW(r, rec::kHalfWidth, halfWidth); }

// Writes four words without looking at the tag, so the caller must pass a record that has a box.
void SetBox(BYTE* r, int l, int t, int rr, int b) {
  WrW(r, rec::kBox, l);
  WrW(r, rec::kBox + 2, t);
  WrW(r, rec::kBox + 4, rr);
  WrW(r, rec::kBox + 6, b);
}
// Leaves a box of no size at the shifted point; SetBoxSize can later extend it without moving its
// top-left.
void SetPointBox(BYTE* r, int x, int y, int dx, int dy, int halfWidth) {
  SetBox(r, x - dx, y - dy, x - dx, y - dy);
  SetHalfWidth(r, halfWidth);
}
void SetBoxSize(BYTE* r, int w, int h) {
  WrW(r, rec::kBox + 4, RdS(r, rec::kBox) + w);
  WrW(r, rec::kBox + 6, RdS(r, rec::kBox + 2) + h);
}
void SetBoxAt(BYTE* r, int l, int t, int w, int h) { SetBox(r, l, t, l + w, t + h); }

int GetBox(const BYTE* r, RECT* out) {
  RECT b{};
  if (HasBox(r)) b = RECT{RdS(r, rec::kBox), RdS(r, rec::kBox + 2), RdS(r, rec::kBox + 4), RdS(r, rec::kBox + 6)};
  if (out) *out = b;
  return b.right - b.left;
}

bool IntersectsBox(const BYTE* r, const RECT& box) {
  if (!HasBox(r)) return false;
  RECT b;
  GetBox(r, &b);
  return b.left <= box.right && box.left <= b.right && b.top <= box.bottom && box.top <= b.bottom;
}

int GetDeviceBox(const BYTE* r, RECT* out, const CStaveDrawContext* ctx) {
  RECT b;
  GetBox(r, &b);
  if (!HasBox(r) || b.right < b.left || b.bottom < b.top) {
    if (out) *out = RECT{};
    return 0;
  }
  int half = GetHalfWidth(r);
  if (ctx->pZoom && !ctx->pZoom->IsOneToOne()) {
    ctx->ScaleBoxToDevice(&b);
    // Scaling down can collapse a narrow box; one unit is kept each way so that the box does not
    // become empty.
    b.right = std::max(b.right, b.left + 1);
    b.bottom = std::max(b.bottom, b.top + 1);
    half = ctx->ScaleY(half);
  }
  b.left += ctx->nDevLeft;
  b.right += ctx->nDevLeft;
  b.top += ctx->nDevTop;
  b.bottom += ctx->nDevTop;
  if (out) *out = b;
  return half;
}

void SetOriginAndFlags(BYTE* r, const RECT& box, int highNibble) {
  if (r[3] == '~') return;
  WrW(r, rec::kBox, box.left);
  WrW(r, rec::kBox + 2, box.top);
  // The low nibble of byte 19 is kept: 0x35 with highNibble 0xA0 becomes 0xA5.
  r[19] = static_cast<BYTE>((r[19] & 0x0f) | (highNibble & 0xf0));
}

// Bytes 24 and 25 are compared in order, so 3 and 2 is a usual pair while 7 and 4 is custom.
bool IsCustomTupletRatio(const BYTE* r) {
  static constexpr BYTE kUsual[][2] = {{2, 3}, {3, 2}, {4, 3}, {5, 4}, {6, 4}};
  for (const auto& u : kUsual)
    if (r[24] == u[0] && r[25] == u[1]) return false;
  return true;
}

int GetStemX(const BYTE* stem, int headWidth, const CStaveDrawContext* ctx) {
  int x = RdS(stem, rec::kBox) + GetHalfWidth(stem);
  // Scaling comes before the head width is added, so with a context headWidth must be in device
  // units, and without one in page units.
  if (ctx) x = ctx->ScaleX(x);
  if (stem[18] & 0x08) x += headWidth;
  return x;
}

POINT* GetNoteHeadPos(const BYTE* note, POINT* out, const BYTE* stem, const CStaveDrawContext* ctx) {
  if (!out) return out;
  const CGlyphMetrics gm(ctx);
  // The width of symbol 13 serves for each note, whatever symbol its head is drawn with.
  const int head = gm.GetBoxWidth(13);
  // The null context keeps x in page units. With box left 100, half-width 2 and a head of 12, the
  // centre is 102 - 6 = 96 when the stem's bit is clear.
  int x = GetStemX(stem, head, nullptr) - head / 2;
  if (note[10] & 0x80) x += ctx->nSpace;
  out->x = x;
  out->y = StepY(note[9], ctx->nHeight, ctx->nSpaces);
  return out;
}

// box is input as well: its left must hold the anchor x on entry, and the other sides are
// overwritten.
void LayoutHeadBox(const BYTE* note, int symbol, RECT* box, const CStaveDrawContext* ctx) {
  if (!box) return;
  const CGlyphMetrics gm(ctx);
  const int w = gm.GetBoxWidth(symbol), h = gm.GetBoxHeight(symbol, FALSE);
  const int y = StepY(note[9], ctx->nHeight, ctx->nSpaces);
  const int top = y - h / 2;
  // Notes carry no box of their own: the box is worked out for the stem group's layout.
  if (note[10] & 0x40)
    *box = RECT{box->left - w, top, box->left, top + h};
  else
    *box = RECT{box->left, top, box->left + w, top + h};
}

BOOL DrawHeadGlyph(const BYTE* note, CDC* dc, const CStaveDrawContext* ctx, int symbol, int x, RECT* out, int dx,
                   int dy) {
  const CGlyphMetrics gm(ctx);
  SIZE z;
  gm.GetGlyphSize(&z, dc, symbol);
  // A head right of its stem (byte 10 bit 7) starts at x; any other ends at x plus the stem's width.
  if (static_cast<signed char>(note[10]) >= 0) x = x + ctx->nDevLineWidth - z.cx;
  const int step = note[9];
  // Whole spaces below the top line rounded down, so that a head in a space above the stave keeps its half space
  // upward; then the half space of a step between lines.
  const int d = 136 - step;
  // Step 137 gives d = -1, so one whole space up and then half a space down, ending half a space
  // above the top line.
  int y = (d >= 0 ? d / 2 : (d - 1) / 2) * ctx->nDevSpace;
  if (d & 1) y += ctx->nDevSpace / 2;
  y -= (z.cy - ctx->nDevLineWidth) / 2;
  if (out)
    *out = RECT{x + ctx->nDevLeft + dx, y + ctx->nDevTop + dy, x + z.cx + ctx->nDevLeft + dx,
                y + z.cy + ctx->nDevTop + dy};
  return gm.DrawGlyph(dc, x + dx, y + dy, symbol);
}

}  // namespace StaveRecord

// A step is half a space, and the result is rounded. On height 40 with 4 spaces, step 136 gives 0,
// step 133 gives 124 / 8 = 15 and step 128 gives 40.
int StepY(int step, int height, int spaces) {
  if (spaces <= 0) return 0;
  return ((136 - step) * height + spaces) / (2 * spaces);
}

void DrawLedgerLine(CDC* dc, const CStaveDrawContext* ctx, const RECT& head, int step, COLORREF color, int dx, int dy) {
  if (!dc) return;
  // Truncation toward zero takes an odd step to the line on its stave side: step 139 gives -1, the
  // line of 138, and step 125 gives 5, the line of 126.
  const int y = ((136 - step) / 2) * ctx->nDevSpace + dy;
  const int half = ctx->nDevSpace / 2;
  dc->FillSolidRect(CRect(head.left - half + dx, y, head.right + half + dx, y + ctx->nDevLineWidth), color);
}

// The buffer must hold first + second bytes. Blocks AB and CDE become BA and EDC, and reversing
// BAEDC gives CDEAB.
bool RotateBytes(BYTE* buffer, int first, int second) {
  if (!buffer || first <= 0 || second <= 0) return false;
  // Three reversals exchange the blocks in place.
  std::reverse(buffer, buffer + first);
  std::reverse(buffer + first, buffer + first + second);
  std::reverse(buffer, buffer + first + second);
  return true;
}
