// Text style fonts scaled from screen units to the page and the view, and the number of lyric verses of a stave.
#include <algorithm>

#include "notation/notation_internal.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "score/multi_line_text.h"
#include "score/symbol_ref.h"

using namespace notation_internal;

namespace {
constexpr int kScreenDpi = 96;
// A score without a page format is taken at the score's usual resolution.
constexpr int kDefaultPageDpi = 300;
constexpr int kVerseLines = 4;
}  // namespace

LOGFONT* CKVXScore::ScaleFontToDevice(LOGFONT* out, const LOGFONT* style, int row, CDC* dc, CZoomRatio* zoom) {
  if (!out || !style) return out;
  *out = *style;
  // Printing scales by the screen's resolution, not the printer's.
  const int r = dc && !dc->IsPrinting() ? dc->GetDeviceCaps(LOGPIXELSY) : kScreenDpi;
  ScoreRoot* s = Current();
  const ST_PAGE* format = s ? GetEffectivePageFormat(s, row) : nullptr;
  const int dpi = format && format->nDpi > 0 ? format->nDpi : kDefaultPageDpi;
  out->lfHeight = static_cast<LONG>(static_cast<long long>(style->lfHeight) * dpi / (r > 0 ? r : kScreenDpi));
  if (zoom) {
    out->lfHeight = zoom->Scale(out->lfHeight);
    out->lfWidth = zoom->Scale(out->lfWidth);
  }
  if (out->lfHeight == 0) out->lfHeight = -1;
  return out;
}

int CKVXScore::GetLyricVerseCount(int row) {
  BYTE* st = Stream(this, row);
  int most = 1;
  for (int off = 0; st && off >= 0; off = NextOffset(st, off)) {
    if (!Tag(At(st, off), "vrte")) continue;
    const char* lyric = CChordColumnRef(this, row, off).GetLyric();
    if (!lyric) continue;
    most = std::max(most, std::min(CMultiLineText(lyric).GetLineCount(), kVerseLines));
  }
  return most;
}
