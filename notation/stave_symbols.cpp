// The drawing of one stave: beams and cross-staff voice lines, then every record by its tag, then the lyric
// lines under the chord columns; and the view's queries about clicks, inserted stems and voices.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/clock/clock.h"
#include "platform/ui/ui_agent.h"
#include "score/code_tables.h"
#include "score/multi_line_text.h"
#include "score/score_services.h"
#include "score/symbol_ref.h"
#include "score/text_font.h"

using namespace notation_internal;

namespace {

// Paints one stave in several walks over its record stream and answers small questions about mouse
// clicks. DrawStaveSymbols draws beams and cross-stave voice lines first, then hands the other
// records to the method for their tag, and last sets the lyrics of the chord columns. The lyric
// walk keeps a state for each verse, so a hyphen, extender or row of dashes begun at one syllable
// is drawn once a later column shows where it ends. Records are addressed by offset, and the
// stream pointer is fetched again between drawing calls.
constexpr COLORREF kEditShapeColour = 0x466AB5;
constexpr COLORREF kSlurEndColour = 0x0000FF;
constexpr int kVerseLines = 4;

bool InTable(const CSymbolCodeTable& t, const BYTE* r) {
  char tag[5];
  return t.Find(StaveRecord::GetTagString(r, tag), -1) >= 0;
}

// Shows the Step Drawing dialog for a record whose device box is visible; Cancel ends step drawing.
void StepDrawing(CDC* dc, const BYTE* r, int offset, const CStaveDrawContext* ctx) {
  const NotationHostServices& host = NotationHost();
  if (!(host.GetAppFlags() & APP_STEP_DRAWING)) return;
  RECT box;
  StaveRecord::GetDeviceBox(r, &box, ctx);
  // A box outside the clip region is passed over, so the dialog stops only for symbols that the
  // current repaint can show.
  if (!dc->RectVisible(box)) return;
  char tag[5];
  // Once Cancel has cleared the flag, later calls in the same pass return at the first test and
  // the rest of the stave is drawn without a stop.
  if (host.RunStepDrawingDialog(offset, StaveRecord::GetTagString(r, tag)) == IDCANCEL)
    host.ClearAppFlags(APP_STEP_DRAWING);
}

// The size starts at zero, so a failed measurement gives width 0 rather than a random value.
int TextWidth(CDC* dc, const std::string& text) {
  SIZE z{};
  dc->GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &z);
  return z.cx;
}

// The in-edit display of the lyric line the editor holds: grey ground, the selection inverted, the editor's text
// rectangle and caret measured.
void DrawLyricLineInEdit(CTextEditor& ed, CDC* dc, const CStaveDrawContext* ctx, const std::string& shown, int x, int y,
                         COLORREF colour) {
  const CSize size = dc->GetTextExtent(shown.data(), static_cast<int>(shown.size()));
  dc->FillSolidRect(x, y, size.cx, size.cy, RGB(208, 208, 208));
  const int start = ed.LineStart(ed.m_nLine);
  const int a = ed.m_nAnchor, k = ed.m_nCaret;
  if (a >= 0 && a != k) {
    // The selection in characters of the line (less its 2-byte marker).
    const int lo = std::clamp(std::min(a, k) - start - 2, 0, static_cast<int>(shown.size()));
    // With the line starting at 10, anchor 12 and caret 15 give lo 0 and hi 3, the first three
    // characters. The clamps handle a selection that reaches into other lines: the bound then
    // falls to 0 or to the full length.
    const int hi = std::clamp(std::max(a, k) - start - 2, 0, static_cast<int>(shown.size()));
    const int x0 = x + TextWidth(dc, shown.substr(0, static_cast<std::size_t>(lo)));
    const int x1 = x + TextWidth(dc, shown.substr(0, static_cast<std::size_t>(hi)));
    dc->FillSolidRect(x0, y, x1 - x0, size.cy, RGB(47, 47, 47));
    dc->TextOut(x, y, shown);
    // The XOR flips the three colour bytes, so black text turns white on the dark ground.
    dc->SetTextColor(colour ^ 0xFFFFFF);
    dc->TextOut(x0, y, shown.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
    dc->SetTextColor(colour);
  }
  // Without a zoom the ratio is 1:1. The editor's rectangle goes back from device to layout units,
  // the reverse of the scaling that placed the text.
  CZoomRatio one(1, 1);
  const CZoomRatio* zoom = ctx->pZoom ? ctx->pZoom : &one;
  ed.m_rcText = {zoom->Unscale(x - ctx->nDevLeft) + ctx->nLeft, zoom->Unscale(y - ctx->nDevTop) + ctx->nTop,
                 zoom->Unscale(x + size.cx - ctx->nDevLeft) + ctx->nLeft,
                 zoom->Unscale(y + size.cy - ctx->nDevTop) + ctx->nTop};
  ed.MeasureCaret(dc);
}

// The DC state the lyric pass changes, put back however the pass ends.
class LyricDcState {
 public:
  explicit LyricDcState(CDC* dc) : m_pDC(dc) {}
  // The body runs before m_fonts is destroyed, so the caller's font is back in the DC before the
  // fonts made here are deleted; GDI does not delete a font that is still selected.
  ~LyricDcState() {
    if (m_bSaved) {
      m_pDC->SetTextColor(m_crColour);
      m_pDC->SetTextAlign(m_nAlign);
      m_pDC->SetBkMode(m_nBkMode);
    }
    if (m_pOldFont) m_pDC->SelectObject(m_pOldFont);
  }
  LyricDcState(const LyricDcState&) = delete;
  LyricDcState& operator=(const LyricDcState&) = delete;

  // Selects the font of a lyric style; false when it cannot be made or selected.
  bool Select(const LOGFONT& lf) {
    auto font = std::make_unique<CFont>();
    if (!font->CreateFontIndirect(&lf)) return false;
    CFont* old = m_pDC->SelectObject(font.get());
    if (!old) return false;
    // Only the first font replaced is the caller's; later ones were made here. All of them stay in
    // the list until the end, because the DC still uses the latest.
    if (!m_pOldFont) m_pOldFont = old;
    m_fonts.push_back(std::move(font));
    if (!m_bSaved) {
      m_bSaved = true;
      m_crColour = m_pDC->GetTextColor();
      // The setters return the former value, so saving and changing are one step. The lyric
      // methods are called with y as the top of the text and x as its left edge.
      m_nAlign = m_pDC->SetTextAlign(TA_LEFT | TA_TOP);
      m_nBkMode = m_pDC->SetBkMode(TRANSPARENT);
    }
    return true;
  }

 private:
  CDC* m_pDC;
  std::vector<std::unique_ptr<CFont>> m_fonts;
  CFont* m_pOldFont = nullptr;
  bool m_bSaved = false;
  COLORREF m_crColour = 0;
  UINT m_nAlign = 0;
  int m_nBkMode = 0;
};

// Progress of one verse line across the columns, in device units. lastEnd is the right edge of the
// last syllable drawn; pending is the kind code of that line, of which 12, 14 and 15 ask for a
// connector; continuationEnd is the right edge of the latest column that carried it on.
// emptySyllable is cleared when text is drawn and helps decide where dashes stop.
struct VerseState {
  int lastEnd = 0;
  int pending = 0;
  int continuationEnd = 0;
  bool emptySyllable = false;
  int y = 0;
};

}  // namespace

// Returns FALSE only when a lyric font cannot be made or selected; a null dc, context or stream
// gives TRUE with nothing drawn.
BOOL CKVXScore::DrawStaveSymbols(int row, CDC* dc, CStaveDrawContext* ctx) {
  BYTE* st = Stream(this, row);
  if (!dc || !ctx || !st) return TRUE;
  CTextFontScope music(dc, 0, ctx->bStaveFlag ? ctx->nDevSymbolSpace : ctx->nDevSpace, GetSysColor(COLOR_WINDOWTEXT),
                       TRANSPARENT);

  // Pass A: beams and the voice lines of notes shown on another stave.
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    const bool visible = IsSymbolVisible(dc, r[rec::kFlags]);
    if (visible && Tag(r, "not~") && (r[10] & 0x30)) DrawCrossStaffLines(row, dc, off, ctx);
    if (visible && Tag(r, "beam")) DrawBeam(row, dc, off, ctx);
    // Visible records other than beams and notes get their stop in the next pass, where they are
    // drawn.
    if (!visible || Tag(r, "beam") || Tag(r, "not~")) StepDrawing(dc, r, off, ctx);
    st = Stream(this, row);
  }

  // Pass B: every record by its tag. The text in edit is drawn last, over everything else.
  int deferredText = -1;
  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!IsSymbolVisible(dc, r[rec::kFlags])) {
      StepDrawing(dc, r, off, ctx);
      continue;
    }
    char tag[5];
    StaveRecord::GetTagString(r, tag);
    bool handled = true;
    // The two tables are asked before the fixed tags, so a tag found in a table never reaches the
    // branches below, and one in both tables counts as a line word.
    if (InTable(SymbolTableT2(), r))
      DrawLineWordSymbol(tag, row, dc, off, ctx);
    else if (InTable(SymbolTableT1(), r))
      DrawMarkSymbol(tag, row, dc, off, ctx);
    else if (Tag(r, "clef"))
      DrawClef(row, dc, off, ctx);
    else if (Tag(r, "kysg"))
      DrawKeySignature(row, dc, off, ctx);
    else if (Tag(r, "tmsg"))
      DrawTimeSignature(row, dc, off, ctx);
    else if (Tag(r, "barl"))
      DrawBarline(row, dc, off, ctx);
    else if (Tag(r, "repe"))
      DrawRepeatMark(row, dc, off, ctx);
    else if (Tag(r, "temp"))
      DrawTempoWord(row, dc, off, ctx);
    else if (Tag(r, "dyns"))
      DrawDynamic(row, dc, off, ctx);
    else if (Tag(r, "temk"))
      DrawTempoMark(row, dc, off, ctx);
    else if (Tag(r, "pedd"))
      DrawPedal(row, dc, off, ctx);
    else if (Tag(r, "text"))
      DrawTextObject(row, dc, off, ctx, &deferredText);
    else if (Tag(r, "vrte") || Tag(r, "grcn"))
      DrawChordColumn(row, dc, off, ctx);
    else if (Tag(r, "tril"))
      DrawTrill(row, dc, off, ctx);
    else if (Tag(r, "dyna"))
      DrawHairpin(row, dc, off, ctx);
    else if (Tag(r, "tupl"))
      DrawTuplet(row, dc, off, ctx);
    else if (Tag(r, "slur") || Tag(r, "tieb") || (Tag(r, "tie-") && (r[18] & 1)))
      // A tie within a system is drawn from its 'tieb'; each half of one across a break has its own curve.
      DrawSlurOrTie(row, dc, off, ctx);
    else if (Tag(r, "slu-")) {
      // The dotted line marks the slur end at its half width, and only while object frames are
      // shown. Width 0 means one pixel, which GDI needs for a dotted pen.
      if (ObjectFramesShown()) {
        RECT box;
        const int half = StaveRecord::GetDeviceBox(r, &box, ctx);
        if (dc->RectVisible(box)) {
          CPen pen(PS_DOT, 0, kSlurEndColour);
          CPen* old = dc->SelectObject(&pen);
          dc->MoveTo(box.left + half, box.top);
          dc->LineTo(box.left + half, box.bottom);
          dc->SelectObject(old);
        }
      }
    } else {
      handled = false;
    }
    if (handled) StepDrawing(dc, r, off, ctx);
    st = Stream(this, row);
  }
  // The null last argument leaves the call no place to defer the text a second time.
  if (deferredText >= 0) DrawTextObject(row, dc, deferredText, ctx, nullptr);

  // Lyric pass.
  ScoreRoot* s = Current();
  CShortRect own = *::GetStaveRect(s, row);
  int gap = 0;
  {
    const int sy = static_cast<int>(LOWORD(GetStaveIndex(s, row)));
    CScoreCursorState keep(this, 3, FALSE);
    // Cursor row 3 is moved to the next stave to measure the space below this one. If there is no
    // next stave, gap stays 0 and the lyrics use a fixed distance.
    if (LOWORD(CopyCursorRow(s, row, 3)) == 1) {
      ReleaseStave(s, 3);
      if (SelectStave(s, 3, sy + 1)) gap = ::GetStaveRect(s, 3)->top - own.bottom;
    }
  }
  const int B = own.bottom;
  const SHORT fixedLine = RdS(st, stv::kLyricLine);
  LyricDcState state(dc);
  VerseState verse[kVerseLines];
  // A connector with no syllable before it on this stave starts from the left edge.
  for (VerseState& v : verse) v.lastEnd = ctx->nDevLeft;
  int selectedStyle = -1;
  bool firstColumn = true;
  int lineHeight = 0;
  const bool extenderOption = (DocOptions() & doc_settings::kLyricExtender) != 0;
  // Draws the connector that pending asks for and clears it. Here x is the start of the next
  // syllable; atEnd says there is none, so a hyphen gets the width of three blanks and dashes stop
  // at continuationEnd. Code 12 gives dashes, or an extender when the document option is set.
  auto finishConnector = [&](VerseState& v, int x, bool centred, bool atEnd) {
    switch (v.pending) {
      case 14:
        DrawLyricHyphen(dc, v.lastEnd, atEnd ? v.lastEnd + TextWidth(dc, "   ") : x, v.y);
        break;
      case 15:
        DrawLyricExtender(dc, v.lastEnd, v.continuationEnd, v.y);
        break;
      case 12:
        if (extenderOption)
          DrawLyricExtender(dc, v.lastEnd, v.continuationEnd, v.y);
        else if (atEnd || v.emptySyllable)
          DrawLyricDashes(dc, v.lastEnd, v.continuationEnd, v.y, FALSE);
        else
          DrawLyricDashes(dc, v.lastEnd, x, v.y, centred);
        break;
      default:
        break;
    }
    v.pending = 0;
  };

  for (int off = 0; off >= 0; off = NextOffset(st, off)) {
    const BYTE* r = At(st, off);
    if (!Tag(r, "vrte")) continue;
    CChordColumnRef column(this, row, off);
    const TEXTSTYLE* style = column.GetLyricStyleRecord();
    const char* lyric = column.GetLyric();
    // A column without lyrics marks every verse as empty, so pending dashes will end at
    // continuationEnd instead of running on to the next syllable.
    if (!style || !lyric) {
      firstColumn = false;
      for (VerseState& v : verse) v.emptySyllable = true;
      continue;
    }
    if (!IsSymbolVisible(dc, r[rec::kFlags])) {
      firstColumn = false;
      continue;
    }
    const int styleIndex = column.GetLyricStyle();
    // The font changes only with the style. The line height must be measured after the selection,
    // since the vertical positions below depend on it.
    if (styleIndex != selectedStyle) {
      LOGFONT lf;
      if (!state.Select(*ScaleFontToDevice(&lf, &style->lf, row, dc, ctx->pZoom))) return FALSE;
      selectedStyle = styleIndex;
      lineHeight = dc->GetTextExtent(" ", 1).cy;
    }
    COLORREF c = GetSymbolColour(row, off, ctx);
    // The style's own colour applies only where the colour rules left the default; a marked,
    // hidden or inactive symbol keeps its special colour.
    if (ControllerHidesScore())
      c = ViewColour(4);
    else if (c == ViewColour(3))
      c = EditShapeMode() ? kEditShapeColour : style->crColor;
    CShortRect bounds{};
    column.GetBounds(&bounds);
    const int L = ctx->ScaleX(bounds.left) + ctx->nDevLeft, R = ctx->ScaleX(bounds.right) + ctx->nDevLeft;
    int y0;
    if (fixedLine >= 1)
      y0 = ctx->ScaleX(fixedLine) + ctx->nDevTop;
    else if (gap)
      y0 = ctx->ScaleX(B) + (ctx->ScaleX(gap) - GetLyricVerseCount(row) * lineHeight) / 2;
    else
      y0 = ctx->ScaleX(B + 20);

    const CMultiLineText text(lyric);
    const bool editingColumn =
        m_editor.m_nRecord == off && m_editor.m_bLyric && static_cast<DWORD>(m_editor.m_nScorePos) == GetScorePos(row);
    // Lines past the fourth have no verse state: they are not drawn.
    const int lines = std::min(text.GetLineCount(), kVerseLines);
    for (int i = 0; i < lines; ++i) {
      VerseState& v = verse[i];
      v.y = y0 + i * lineHeight;
      BYTE kind;
      text.GetLineKind(kind, i);
      // The low four bits are the kind and the high four are flags: 0x1E gives kind 14, a hyphen
      // to follow, and flag 0x10, left alignment.
      const int k = kind & 0x0f, f = kind & 0xf0;
      CString line;
      text.GetLine(line, i);
      const std::string shown = line.str() + " ";
      // The blank added above makes an empty line one character long.
      const bool blankOnly = shown.size() == 1;
      const int w = TextWidth(dc, shown);
      // With L 100, R 120 and w 50 the centred text runs from 85 to 135. The first column, or flag
      // 0x10, places it from 95 to 145 instead, so it does not spread to the left.
      int x = (L + R - w) / 2, end = (L + R + w) / 2;
      if (firstColumn || (f & 0x10)) {
        x = L - 5;
        end = L + w - 5;
      }
      // A continuation draws nothing yet; it moves the end further right and may change the kind
      // of connector.
      if ((k == 15 || k == 12) && v.pending) {
        v.continuationEnd = end;
        v.pending = k;
        continue;
      }
      const bool inEdit = editingColumn && i == m_editor.m_nLine;
      // An empty column leaves a pending hyphen alone, so the hyphen is centred between the
      // syllables on either side.
      if (k == 13 && blankOnly && !inEdit && v.pending == 14) continue;
      const bool hadPending = v.pending != 0;
      dc->SetTextColor(c);
      // This must come before lastEnd is updated, because the connector starts at the end of the
      // previous syllable.
      finishConnector(v, x, !blankOnly || inEdit, false);
      if (blankOnly && !hadPending && !inEdit) {
        if (k == 13) v.emptySyllable = true;
        continue;
      }
      v.pending = k;
      if (inEdit) DrawLyricLineInEdit(m_editor, dc, ctx, shown, x, v.y, c);
      if (blankOnly) {
        if (k == 13) v.emptySyllable = true;
        continue;
      }
      dc->TextOut(x, v.y, shown);
      v.lastEnd = end;
      v.emptySyllable = false;
    }
    firstColumn = false;
  }
  // Connectors still open when the records run out have no next syllable to end at.
  for (VerseState& v : verse)
    if (v.pending) finishConnector(v, v.continuationEnd, false, true);
  return TRUE;
}

void CKVXScore::DrawLyricExtender(CDC* dc, int x1, int x2, int y) {
  if (!dc) return;
  TEXTMETRIC tm;
  dc->GetTextMetrics(&tm);
  const UINT align = dc->GetTextAlign();
  // TA_BASELINE contains the TA_BOTTOM bit, so it is compared as a whole and tested first. The
  // other two cases move y to the baseline.
  if ((align & TA_BASELINE) == TA_BASELINE) {
  } else if (align & TA_BOTTOM) {
    y -= tm.tmDescent;
  } else {
    y += tm.tmAscent;
  }
  GLYPHMETRICS gm{};
  GetGlyphMetrics(dc, '.', &gm);
  // The line is as thick as the font's full stop is high, so it grows with the text.
  CPen pen(PS_SOLID, static_cast<int>(gm.gmBlackBoxY), dc->GetTextColor());
  CPen* old = dc->SelectObject(&pen);
  dc->MoveTo(x1, y);
  dc->LineTo(x2, y);
  dc->SelectObject(old);
}

void CKVXScore::DrawLyricHyphen(CDC* dc, int x1, int x2, int y) {
  if (!dc) return;
  dc->TextOut((x1 + x2 - TextWidth(dc, "-")) / 2, y, "-", 1);
}

void CKVXScore::DrawLyricDashes(CDC* dc, int x1, int x2, int y, BOOL bCentred) {
  if (!dc) return;
  const int w = TextWidth(dc, "-"), s = TextWidth(dc, "  ");
  const int unit = w + 2 * s;
  // A font that measures nothing gives no dashes.
  if (unit <= 0) return;
  TEXTMETRIC tm;
  dc->GetTextMetrics(&tm);
  const int ly = y + tm.tmHeight / 2;
  const int g = x2 - x1 + (bCentred ? 0 : s);
  if (g <= 0) return;
  const int count = g / unit;
  // With w 4, s 6 and a unit of 16, centred dashes from 0 to 50 give a count of 3 and start at 7,
  // 23 and 39. Uncentred, g is 56 and they start at 14, 30 and 46, the last ending exactly at x2.
  int x = bCentred ? x1 + (g % unit) / 2 + s : x2 + s - count * unit + s;
  GLYPHMETRICS gm{};
  GetGlyphMetrics(dc, '.', &gm);
  CPen pen(PS_SOLID, static_cast<int>(gm.gmBlackBoxY), dc->GetTextColor());
  CPen* old = dc->SelectObject(&pen);
  for (int i = 0; i < count; ++i, x += unit) {
    dc->MoveTo(x, ly);
    dc->LineTo(x + w, ly);
  }
  dc->SelectObject(old);
}

int CKVXScore::GetClickToolKind(int command) {
  const DWORD mode = NotationHost().GetToolMode();
  // The mask drops the low three bits and 0x4000, so those modifiers do not disturb the
  // comparisons. Tool modes are tested before the command and override it.
  const DWORD m = mode & 0xBFF8;
  if (m == 0x400) return 32;
  if (m == 0x40) return 0;
  if (mode & 0x300) return 17;
  // This exception for 16440 must stand before the next test, which would return 9.
  if (command == 16440 && m == 0x10) return 0;
  if (command == 16440 || command == 16504 || command == 16505 || command == 16534 || command == 16535) return 9;
  if ((command >= 16498 && command <= 16503) || command == 16436 || SymbolTableT2().FindByPaletteId(command) >= 0)
    return 15;
  return 0;
}

BOOL CKVXScore::IsInsertStemDown(const CStaveDrawContext* ctx, int y) {
  if (!ctx) return FALSE;
  const bool right = GetKeyState(VK_RBUTTON) < 0;
  if (ctx->bStaveFlag) return right;
  const int u = (ctx->nHeight + 4) / 8;
  // Off a stave there is no step to test: the stem goes up.
  if (u == 0) return FALSE;
  // Height 32 gives u 4. A click 16 below the top has v 16 and step 132, so the stem goes down; 20
  // below gives step 131 and it goes up. Half a unit is added away from zero to round to the
  // nearest step.
  const int v = ctx->nHeight - (y - ctx->nTop);
  const int step = 128 + (v >= 0 ? v + u / 2 : v - u / 2) / u;
  bool down = step > 131;
  if (right) down = !down;
  // The right button and mode bit 1 each reverse the direction, so together they cancel out.
  if (NotationHost().GetToolMode() & 1) down = !down;
  return down;
}

BOOL CKVXScore::SetVoiceAtPoint(int x, int y, int voice) {
  ScoreRoot* s = Current();
  if (!s) return FALSE;
  SetCurrentScore(m_pWorkspace);
  const LONG result = ScoreConverter().SetStemGroupVoice(m_pWorkspace, s, x, y, voice);
  // The low word is read as a signed 16-bit number, and zero or more means success.
  return LOWORD(result) != 0xffff && static_cast<SHORT>(LOWORD(result)) >= 0;
}
