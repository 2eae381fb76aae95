// Text records and lyric lines: measuring a text with its style's font on the view's DC, drawing it, taking an
// in-place edit back into the score, re-measuring every text, styling the selected texts, the lyric edit band and
// the re-linking of syllable kinds.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_objects.h"
#include "score/multi_line_text.h"
#include "score/score_services.h"
#include "score/symbol_ref.h"

using namespace notation_internal;

namespace {

// Also sizes the remembered array in RelinkLyrics, whose initialiser lists four -1 values. A
// larger number needs more of them, since a missing one would be 0 and mean the first column.
constexpr int kVerseLines = 4;
// A fitted style's width search gives up after this many steps (the measured width may stop changing).
constexpr int kMaxFitSteps = 256;
constexpr COLORREF kEditFrameColour = RGB(208, 208, 208);
constexpr COLORREF kEditSelectionColour = RGB(47, 47, 47);

// A blank as the eighth character of the name marks a style whose font width is fitted to the box.
bool IsFittedStyle(const TEXTSTYLE& s) { return s.szName[7] == ' '; }

// The view's DC for as long as the object lives.
class ViewDC {
 public:
  explicit ViewDC(CKVXScore* score) : m_pScore(score), m_pDC(NotationHost().GetViewDC(score)) {}
  // The DC's own font goes back in before m_font is destroyed, which happens after this body; a
  // font still selected cannot be deleted properly.
  ~ViewDC() {
    if (m_pDC) {
      if (m_pOld) m_pDC->SelectObject(m_pOld);
      NotationHost().ReleaseViewDC(m_pScore, m_pDC);
    }
  }
  ViewDC(const ViewDC&) = delete;
  ViewDC& operator=(const ViewDC&) = delete;
  CDC* Get() const { return m_pDC; }
  // Needs a DC, so callers test Get() first. The new font is selected before the previous one is
  // released, and a failure leaves the previous one in place.
  bool Select(const LOGFONT& lf) {
    auto font = std::make_unique<CFont>();
    if (!font->CreateFontIndirect(&lf)) return false;
    CFont* old = m_pDC->SelectObject(font.get());
    if (!old) return false;
    // Only the first replaced font is the DC's own; later ones are fonts made here.
    if (!m_pOld) m_pOld = old;
    m_font = std::move(font);
    return true;
  }

 private:
  CKVXScore* m_pScore;
  CDC* m_pDC;
  CFont* m_pOld = nullptr;
  std::unique_ptr<CFont> m_font;
};

// The added blank gives an empty or null text a measurable width and height.
std::string FlatPlusBlank(const char* text) {
  CString flat;
  CMultiLineText(text ? text : "").GetFlatText(flat);
  return flat.str() + " ";
}

CSize Extent(CDC* dc, const std::string& s) { return dc->GetTextExtent(s.data(), static_cast<int>(s.size())); }

}  // namespace

// Fits the record's box to its text and returns the offset, or -1 if it cannot be measured. It
// writes to the record and, for a fitted style, to the style too.
int CKVXScore::MeasureTextObject(int row, int offset) {
  if (offset == -1) return -1;
  ViewDC view(this);
  CDC* dc = view.Get();
  if (!dc) return -1;
  CTextRef text(this, row, offset);
  BYTE* r = text.GetTyped("text", 20);
  if (!r) return -1;
  const int styleIndex = text.GetStyle(TRUE);
  if (styleIndex < 0 || styleIndex >= m_styles.GetSize()) return -1;
  TEXTSTYLE& style = m_styles[styleIndex];
  // An offset is only unique within its stave's stream, so the score position has to match as
  // well.
  const bool inEdit = m_editor.m_nRecord == offset && static_cast<DWORD>(m_editor.m_nScorePos) == GetScorePos(row);
  const std::string shown = FlatPlusBlank(inEdit ? m_editor.m_buffer.GetText().str().c_str() : text.GetText());

  LOGFONT lf;
  ScaleFontToDevice(&lf, &style.lf, row, dc, nullptr);
  if (!view.Select(lf)) return -1;
  WORD flags = RdW(r, 18);
  int left = RdS(r, rec::kBox), top = RdS(r, rec::kBox + 2), right = RdS(r, rec::kBox + 4),
      bottom = RdS(r, rec::kBox + 6);
  // With bit 1 set, the box's top holds a baseline. For baseline 100, ascent 12 and descent 3, the
  // box becomes 88 to 103. The bit is cleared because a second conversion would shift the text
  // again.
  if (flags & 1) {
    flags &= ~1;
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    const int baseline = top;
    top = baseline - tm.tmAscent;
    bottom = baseline + tm.tmDescent;
    if (IsFittedStyle(style)) {
      // Step the font width toward the box's width until the difference changes sign; a width that stops
      // changing the measure, or reaches 1, ends the search too.
      const int target = right - left;
      // A font width of 0 lets the system choose, so the search starts from the average width it
      // actually gave.
      int width = lf.lfWidth > 0 ? lf.lfWidth : std::max<int>(1, tm.tmAveCharWidth);
      auto differenceAt = [&](int w) {
        LOGFONT probe = lf;
        probe.lfWidth = w;
        // A font that cannot be made counts as no difference, which ends the search.
        if (!view.Select(probe)) return 0;
        return Extent(dc, shown).cx - target;
      };
      int diff = differenceAt(width);
      const int step = diff > 0 ? -1 : 1;
      for (int n = 0; diff != 0 && n < kMaxFitSteps; ++n) {
        const int next = width + step;
        if (next < 1) break;
        const int d = differenceAt(next);
        if (d == diff) break;
        // At the sign change the closer width wins. For target 100 and widths 10, 9 and 8
        // measuring 112, 103 and 95, the differences are 12, 3 and -5, so 9 stays.
        if ((d > 0) != (diff > 0) || d == 0) {
          if (std::abs(d) < std::abs(diff)) width = next;
          break;
        }
        width = next;
        diff = d;
      }
      // This changes the shared style, so other texts using it get the width too. The DC still
      // holds the last probe, hence the rebuilt font before the final measuring.
      style.lf.lfWidth = width;
      ScaleFontToDevice(&lf, &style.lf, row, dc, nullptr);
      if (!view.Select(lf)) return -1;
    }
  }
  const CSize size = Extent(dc, shown);
  right = left + size.cx + 1;
  // Bit 2 keeps the bottom edge and derives the top: bottom 50 and height 14 give top 35. It too
  // is used once; later measurings grow the box from its top left corner.
  if (flags & 2) {
    flags &= ~2;
    top = bottom - size.cy - 1;
  } else {
    bottom = top + size.cy + 1;
  }
  StaveRecord::SetBox(r, left, top, right, bottom);
  WrW(r, 18, flags);
  if (inEdit) {
    const POINT o = GetStaveOrigin(row);
    // Stave-relative values become page values here. The editor's origin is left out because
    // UpdateCaret adds it itself; only the update rectangle below includes it.
    m_editor.m_rcText = {left + o.x, top + o.y, right + o.x, bottom + o.y};
    RECT u = m_editor.m_rcText;
    u.left += m_editor.m_ptOrigin.x;
    // A tenth of the width is added on the right, so the update area reaches beyond the text.
    u.right += m_editor.m_ptOrigin.x + (right - left) / 10;
    u.top += m_editor.m_ptOrigin.y;
    u.bottom += m_editor.m_ptOrigin.y;
    m_editor.m_rcUpdate = u;
  }
  return offset;
}

// Returns 0 if the record, its style or the font is missing, and 1 otherwise, also when nothing
// had to be drawn.
BOOL CKVXScore::DrawTextObject(int row, CDC* dc, int offset, CStaveDrawContext* ctx, int* inEditOut) {
  CTextRef text(this, row, offset);
  const BYTE* r = text.GetTyped("text", 20);
  if (!r || !dc || !ctx) return 0;
  const bool inEdit = m_editor.m_nRecord == offset && static_cast<DWORD>(m_editor.m_nScorePos) == GetScorePos(row);
  // With inEditOut given, the text being edited is reported instead of drawn; a call with null
  // there draws it.
  if (inEdit && inEditOut) {
    *inEditOut = offset;
    return 1;
  }
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  if (!dc->RectVisible(box)) return 1;
  RECT page{};
  StaveRecord::GetBox(r, &page);
  DrawLayoutBox(dc, box, 0);
  const TEXTSTYLE* style = text.GetStyleRecord();
  if (!style) return 0;
  COLORREF c = GetSymbolColour(row, offset, ctx);
  // View colour 3 gives way to the style's own colour. The override on the next line comes last,
  // so it beats both.
  if (c == ViewColour(3)) c = style->crColor;
  if (ControllerMode() == 2 || ControllerMode() == 3 || m_bColourOverride) c = ViewColour(4);

  LOGFONT lf;
  ScaleFontToDevice(&lf, &style->lf, row, dc, ctx->pZoom);
  CFont font;
  if (!font.CreateFontIndirect(&lf)) return 0;
  CFont* oldFont = dc->SelectObject(&font);
  if (!oldFont) return 0;
  const COLORREF oldColour = dc->SetTextColor(c);
  const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const std::string shown = FlatPlusBlank(inEdit ? m_editor.m_buffer.GetText().str().c_str() : text.GetText());
  const int x = box.left, y = box.top;
  if (inEdit) {
    const CSize size = Extent(dc, shown);
    RECT drawn{x, y, x + size.cx, y + size.cy};
    CZoomRatio one(1, 1);
    CZoomRatio* zoom = ctx->pZoom ? ctx->pZoom : &one;
    // Device units go back to page units by removing the device origin, unscaling and adding the
    // page origin. At double zoom, 260 with device origin 60 and page origin 30 gives 200 / 2 + 30
    // = 130.
    m_editor.m_rcText = {zoom->Unscale(drawn.left - ctx->nDevLeft) + ctx->nLeft,
                         zoom->Unscale(drawn.top - ctx->nDevTop) + ctx->nTop,
                         zoom->Unscale(drawn.right - ctx->nDevLeft) + ctx->nLeft,
                         zoom->Unscale(drawn.bottom - ctx->nDevTop) + ctx->nTop};
    // Must run while the text's font is selected, since the caret offset and height are taken from
    // it.
    m_editor.MeasureCaret(dc);
    CBrush frame(kEditFrameColour);
    dc->FrameRect(drawn, &frame);
    const int a = m_editor.m_nAnchor, k = m_editor.m_nCaret;
    if (a >= 0 && a != k) {
      // The selection in characters of the shown text (the buffer less its 2-byte line marker).
      const int lo = std::clamp(std::min(a, k) - 2, 0, static_cast<int>(shown.size()));
      const int hi = std::clamp(std::max(a, k) - 2, 0, static_cast<int>(shown.size()));
      const int x0 = x + Extent(dc, shown.substr(0, static_cast<std::size_t>(lo))).cx;
      const int x1 = x + Extent(dc, shown.substr(0, static_cast<std::size_t>(hi))).cx;
      dc->FillSolidRect(x0, y, x1 - x0, size.cy, kEditSelectionColour);
      dc->TextOut(x, y, shown);
      // The whole text is drawn over the bar first, then the selected part again with each colour
      // byte inverted, so black turns white on the dark bar.
      dc->SetTextColor(c ^ 0xFFFFFF);
      dc->TextOut(x0, y, shown.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
    } else {
      dc->TextOut(x, y, shown);
    }
  } else {
    dc->TextOut(x, y, shown);
  }
  dc->SetTextColor(oldColour);
  dc->SetTextAlign(oldAlign);
  dc->SetBkMode(oldMode);
  // The local font must leave the DC before it is destroyed on return.
  dc->SelectObject(oldFont);
  (void)page;
  return 1;
}

// Returns 0 if no edit was open and 1 otherwise, even when the position could not be found and the
// result is dropped.
int CKVXScore::EndTextEdit() {
  if (m_editor.m_nRecord == -1) return 0;
  ScoreRoot* s = Current();
  const int offset = m_editor.m_nRecord;
  // Closed before the result is stored, because RelinkLyrics does nothing while a lyric edit is
  // open.
  m_editor.m_nRecord = -1;
  if (!s || SeekScorePos(0, static_cast<DWORD>(m_editor.m_nScorePos)) & 0x8000) return 1;
  const char* result = m_editor.GetResultText();
  if (m_editor.m_bLyric) {
    CChordColumnRef column(this, 0, offset);
    column.SetLyric(result);
    RelinkLyrics(0);
    EndUndoStep(TRUE);
    ScoreConverter().ConvertStave(m_pWorkspace, s, 0, static_cast<int>(GetStaveIndex(s, 0)),
                                  static_cast<int>(GetSystemIndex(s, 0)), static_cast<int>(GetPageIndex(s, 0)),
                                  static_cast<int>(GetScorePartIndex(s, 0)));
    return 1;
  }
  CTextRef text(this, 0, offset);
  text.SetText(result);
  // Asked again after storing: a record left without text is removed rather than kept empty.
  if (!text.GetText()) {
    text.Remove();
    EndUndoStep(FALSE);
  } else {
    EndUndoStep(TRUE);
  }
  return 1;
}

namespace {

// Calls fn(stave stream) for every stave of the score with row 3 standing on it; fn may return false to stop.
template <typename Fn>
void ForEachStave(CKVXScore* obj, Fn fn) {
  ScoreRoot* s = obj->Current();
  if (!s) return;
  // The walk moves row 3, so this guard is set up before the first move and lasts until every
  // exit, the early return included.
  CScoreCursorState keep(obj, 3, FALSE);
  StartCursor(s, 3);
  const int parts = static_cast<int>(GetScorePartCount(s));
  for (int sp = 0; sp < parts && sp != 0xffff; ++sp) {
    // A score part that cannot be selected is skipped, while a failing page, system or stave ends
    // the loop of its own level.
    if (!SelectScorePart(s, 3, sp)) continue;
    for (int pg = 0; pg < static_cast<int>(GetPageCount(s, 3)); ++pg) {
      if (!SelectPage(s, 3, pg)) break;
      for (int sy = 0; sy < static_cast<int>(GetSystemCount(s, 3)); ++sy) {
        if (!SelectSystem(s, 3, sy)) break;
        for (int st = 0; st < static_cast<int>(GetStaveCount(s, 3)); ++st) {
          if (!SelectStave(s, 3, st)) break;
          if (!fn(sp, pg, sy)) return;
        }
      }
    }
  }
}

}  // namespace

void CKVXScore::MeasureAllTexts() {
  ForEachStave(this, [&](int, int, int) {
    BYTE* st = Stream(this, 3);
    for (int off = 0; st && off >= 0; off = NextOffset(st, off)) {
      if (Tag(At(st, off), "text")) MeasureTextObject(3, off);
      // Fetched again for each record, since the offset is what carries the walk on and the
      // pointer dates from before the measuring.
      st = Stream(this, 3);
    }
    return true;
  });
}

BOOL CKVXScore::ApplyStyleToSelectedTexts(int style, BOOL bQueryOnly) {
  BOOL found = FALSE;
  ScoreRoot* s = Current();
  ForEachStave(this, [&](int, int, int) {
    // A mark on the stave, system, page or score part covers every text inside it; otherwise the
    // text needs its own mark.
    const bool whole = (RowStave(s, 3)[0] & 0x80) || (RowSystem(s, 3)[0] & 0x80) || (RowPage(s, 3)[0] & 0x80) ||
                       (RowScorePart(s, 3)[0] & 0x80);
    BYTE* st = Stream(this, 3);
    for (int off = 0; st && off >= 0; off = NextOffset(st, off)) {
      const BYTE* r = At(st, off);
      if (!Tag(r, "text") || !(whole || StaveRecord::IsMarked(r))) continue;
      found = TRUE;
      // A query needs only one match, so it stops the whole walk without changing anything.
      if (bQueryOnly) return false;
      CTextRef(this, 3, off).SetStyle(style);
    }
    return true;
  });
  return found;
}

int CKVXScore::MeasureLyricEditRect(int row, int columnOffset) {
  if (columnOffset == -1) return -1;
  ScoreRoot* s = Current();
  CChordColumnRef column(this, row, columnOffset);
  if (!s || !column.GetTyped("vrte", 24)) return -1;
  // The buffer is stored in the column first, so the style and the verse count below are read with
  // the edit in place.
  column.SetLyric(m_editor.m_buffer.GetText().str().c_str());
  column.SetLyricStyle(m_editor.m_nLyricStyle);
  ViewDC view(this);
  CDC* dc = view.Get();
  const TEXTSTYLE* style = column.GetLyricStyleRecord();
  // From here on a failure still returns the offset, but leaves the editor's rectangle as it was.
  if (!dc || !style) return columnOffset;
  LOGFONT lf;
  ScaleFontToDevice(&lf, &style->lf, row, dc, nullptr);
  if (!view.Select(lf)) return columnOffset;
  const int h = dc->GetTextExtent(" ", 1).cy;
  // One line more than there are verses: 3 verses at height 12 give 48.
  const int band = h * (GetLyricVerseCount(row) + 1);
  const CShortRect own = *::GetStaveRect(s, row);
  RECT r{own.left, own.top, own.right, own.bottom};
  const int stave = static_cast<int>(GetStaveIndex(s, row));
  bool last = true;
  CShortRect next{};
  {
    CScoreCursorState keep(this, 3, FALSE);
    // The next stave is looked up on row 3, so the caller's row stays where it is.
    if (LOWORD(CopyCursorRow(s, row, 3)) == 1) {
      ReleaseStave(s, 3);
      if (SelectStave(s, 3, stave + 1)) {
        next = *::GetStaveRect(s, 3);
        last = false;
      }
    }
  }
  if (last) {
    const int height = own.bottom - own.top;
    // Without a next stave the band starts at the stave's bottom edge: a stave from 100 to 140
    // with band 48 gives 140 to 228.
    r = {own.left, own.top + height, own.right, own.bottom + height + band};
  } else {
    const int mid = (own.bottom + next.top) / 2;
    // Centred in the gap: bottom 140, next top 200 and band 48 give 146 to 194. Adding the band to
    // the computed top keeps an odd height exact.
    r = {std::min(own.left, next.left), mid - band / 2, std::max(own.right, next.right), mid - band / 2 + band};
  }
  // Combines a margin of 10 with the shift by the editor's origin: for x = 3 the left edge moves
  // by -7 and the right by +13.
  r.left -= 10 - m_editor.m_ptOrigin.x;
  r.right += 10 + m_editor.m_ptOrigin.x;
  r.top -= 10 - m_editor.m_ptOrigin.y;
  r.bottom += 10 + m_editor.m_ptOrigin.y;
  m_editor.m_rcText = r;
  return columnOffset;
}

// Works in two passes over the stave's columns: the first column's kinds are normalised, then
// lines of kind 12 or 15 are spread back over the columns before them.
void CKVXScore::RelinkLyrics(int row) {
  if (m_editor.m_nRecord != -1 && m_editor.m_bLyric) return;
  BYTE* st = Stream(this, row);
  if (!st) return;
  std::vector<int> columns;
  for (int off = 0; off >= 0; off = NextOffset(st, off))
    if (Tag(At(st, off), "vrte")) columns.push_back(off);
  if (columns.empty()) return;
  // Rewrites a column's lyric only when it changed; the pool keeps the entry's style.
  auto store = [&](int column, const CMultiLineText& text, const std::string& before) {
    if (text.GetText().str() != before) CChordColumnRef(this, row, column).SetLyric(text.GetText().str().c_str());
  };
  {
    CChordColumnRef first(this, row, columns[0]);
    if (const char* lyric = first.GetLyric()) {
      CMultiLineText text(lyric);
      for (int n = 0; n < std::min(text.GetLineCount(), kVerseLines); ++n) {
        BYTE kind = 0;
        text.GetLineKind(kind, n);
        // Keeps the low nibble and sets the high one to 1, so 0x3E becomes 0x1E.
        const BYTE k = static_cast<BYTE>((kind & 0x0F) + 0x10);
        text.SetLineKind(n, &k);
      }
      store(columns[0], text, lyric);
    }
  }
  // For each line, the index in columns of the last one with text there whose kind is neither 12
  // nor 15; -1 until one is met.
  int remembered[kVerseLines] = {-1, -1, -1, -1};
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const char* lyric = CChordColumnRef(this, row, columns[c]).GetLyric();
    if (!lyric) continue;
    const CMultiLineText text(lyric);
    const int lines = std::min(text.GetLineCount(), kVerseLines);
    for (int n = 0; n < lines; ++n) {
      BYTE kind = 0;
      text.GetLineKind(kind, n);
      const int k = kind & 0x0F;
      if (k == 12 || k == 15) {
        // With no earlier text to continue from, the lines get 13 instead of the kind found.
        BYTE spread = 13;
        if (remembered[n] >= 0) {
          spread = static_cast<BYTE>(k);
          const char* held = CChordColumnRef(this, row, columns[static_cast<std::size_t>(remembered[n])]).GetLyric();
          CMultiLineText prev(held ? held : "");
          BYTE pk = 0;
          prev.GetLineKind(pk, n);
          // The remembered column's kind 14 changes to 13, because kind 12 or 15 now follows it.
          if ((pk & 0x0F) == 14) {
            const BYTE nk = static_cast<BYTE>((pk & 0xF0) | 13);
            prev.SetLineKind(n, &nk);
            store(columns[static_cast<std::size_t>(remembered[n])], prev, held ? held : "");
          }
        }
        // With 2 remembered and kind 12 at column 5, columns 3 to 5 get 12. A later 15 at column 7
        // starts from 3 again and turns 3 to 7 into 15. With nothing remembered the run starts at
        // column 0.
        for (std::size_t j = remembered[n] >= 0 ? static_cast<std::size_t>(remembered[n]) + 1 : 0; j <= c; ++j) {
          // Read from the score again, because an earlier line's turn may have rewritten this
          // column and an older copy would undo that.
          const char* old = CChordColumnRef(this, row, columns[j]).GetLyric();
          CMultiLineText line(old ? old : "");
          BYTE ok = 0;
          if (old) line.GetLineKind(ok, n);
          const BYTE nk = static_cast<BYTE>((ok & 0xF0) | spread);
          // Empties the line's text and keeps its high nibble, which is 0 for a column that had no
          // lyric.
          line.SetLine(n, "", &nk);
          store(columns[j], line, old ? old : "");
        }
      } else {
        CString own;
        text.GetLine(own, n);
        // Empty lines are passed over, so a later spread reaches back across them to the last real
        // text.
        if (own.GetLength() > 0) remembered[n] = static_cast<int>(c);
      }
    }
  }
}
