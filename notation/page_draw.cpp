// The top of the drawing road: a page with its title block, its systems (highlight, stave lines, brackets and
// braces, then every stave's symbols), the part labels, the page number and the optional outline frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "notation/notation_host.h"
#include "notation/notation_internal.h"
#include "notation/stave_context.h"
#include "platform/text/cstring.h"
#include "score/symbol_ref.h"
#include "score/text_font.h"

using namespace notation_internal;

namespace {

// Colours are written as 0xBBGGRR, so this one has red 0xB5, green 0x6A and blue 0x46.
constexpr COLORREF kEditShapeColour = 0x466AB5;
constexpr COLORREF kInactiveStaffColour = 0xC0C0C0;
constexpr COLORREF kMarkedColour = 0xFF00FF;
constexpr UINT kPartTitleFormat = 24710;
// This and the next two distances are in page units and go through the zoom before use.
constexpr int kTitleScale = 25;
constexpr int kTitleAdvance = 200;
constexpr int kPageNumberRise = 160;
constexpr int kPageNumberClearance = 80;
constexpr int kTempoMinTop = 151;
constexpr int kLabelInset = 12;
constexpr BYTE kKeepsRecognisedLayout = 0x08;

// Glyphs of the bracket hooks.
constexpr int kBracketTop = 92, kBracketBottom = 93;

// Stands in when there is no page format; its zero sizes and margins spare the callers a null
// test.
const ST_PAGE kNoPage{};

const ST_PAGE& PageFormat(ScoreRoot* s, int row) {
  const ST_PAGE* f = GetEffectivePageFormat(s, row);
  return f ? *f : kNoPage;
}
int PageDpi(ScoreRoot* s, int row) {
  const int dpi = PageFormat(s, row).nDpi;
  // 300 is also the resolution at which the label sizes 25 and 18 hold unchanged.
  return dpi > 0 ? dpi : 300;
}
bool KeepsRecognisedLayout(ScoreRoot* s, int row) {
  const BYTE* sp = RowScorePart(s, row);
  return sp && (sp[spb::kFlags] & kKeepsRecognisedLayout);
}
// A low word of 0xffff means no index or count. Turned into -1, it makes a loop over the count run
// zero times.
int Idx(DWORD v) { return LOWORD(v) == 0xffff ? -1 : static_cast<int>(LOWORD(v)); }

// Reads at most n bytes, so the text need not be terminated within them. Null gives an empty
// string.
std::string Cut(const char* text, int n) {
  if (!text) return {};
  std::string t(text, strnlen(text, static_cast<std::size_t>(n)));
  return t;
}

int Width(CDC* dc, const std::string& t) { return dc->GetTextExtent(t).cx; }

}  // namespace

// Draws the title block on the first page only, then the systems, the page number and the frame.
// The result is 1 on each path, so it does not tell whether anything was drawn.
int CKVXScore::DrawPage(int row, CDC* dc, CZoomRatio* zoom, BOOL bHighlightCurrentSystem) {
  ScoreRoot* s = Current();
  if (!s || !dc) return 1;
  SetCurrentScore(m_pWorkspace);
  CScoreCursorState keep(this, row, TRUE);
  CZoomRatio one;
  if (!zoom) zoom = &one;
  dc->SetBkMode(TRANSPARENT);
  const NotationHostServices& host = NotationHost();
  const int page = Idx(GetPageIndex(s, row));
  // A copy, so selecting other systems later cannot change the format in use.
  const ST_PAGE format = PageFormat(s, row);
  const int scale = zoom->Scale(kTitleScale);
  const int right = zoom->Scale(format.nWidth - format.nRight);
  const int left = zoom->Scale(format.nLeft);
  // The middle between the margins, which is not the middle of the sheet when they differ.
  const int centre = (left + right) >> 1;
  // In a tempo-only repaint the texts of the title block and the systems are left out, while
  // positions are still worked out.
  const bool tempoOnly = (host.GetAppFlags() & APP_TEMPO_REPAINT) != 0;

  if (page == 0) {
    const COLORREF colour = EditShapeMode() ? kEditShapeColour : GetSysColor(COLOR_WINDOWTEXT);
    const BYTE* sp = RowScorePart(s, row);
    int y = zoom->Scale(sp ? RdS(sp, spb::kTitleY) : 0);
    const BYTE shown = sp ? sp[spb::kByte] : 0;
    const CString title = GetTitle(), composer = GetComposer(), partTitle = GetScorePartTitle(row);
    // Bit 1 is a title to show, 2 a composer, 4 a part title, 8 more than one score part and 16 a
    // tempo. A recognised layout clears them all below, which leaves out the title block and the
    // tempo but not the part names.
    int flags = 0;
    if (!title.IsEmpty() && (shown & 1)) flags |= 1;
    if (!composer.IsEmpty() && (shown & 2)) flags |= 2;
    if (!partTitle.IsEmpty()) flags |= 4;
    if (LOWORD(GetScorePartCount(s)) > 1) flags |= 8;
    if (RdS(s->raw, root::kTempo) >= 1) flags |= 16;
    if (KeepsRecognisedLayout(s, row)) flags = 0;
    if (flags & 9) {
      CTextFontScope font(dc, 3, scale, colour, TRANSPARENT);
      CString text;
      // The composer and tempo bits are masked off. 1 and 5 show the title alone, 9 adds the
      // part's number counted from 1, and 13 adds the part title. 8 and 12 have no title: the text
      // stays empty, but y still moves down for the composer.
      switch (flags & 13) {
        case 1:
        case 5:
          text = title;
          break;
        case 9:
          text.Format(kPartTitleFormat, title.c_str(), Idx(GetScorePartIndex(s, row)) + 1);
          break;
        case 13:
          text = title + CString(" - ") + partTitle;
          break;
        default:
          break;
      }
      if (!tempoOnly && font.IsValid()) dc->TextOut(centre, y, text.str());
      y += zoom->Scale(kTitleAdvance);
    }
    if (flags & 2) {
      CTextFontScope font(dc, 4, scale, colour, TRANSPARENT);
      if (!tempoOnly && font.IsValid()) dc->TextOut(right, y, composer.str());
    }
    // The tempo and the part names read the row's cursor, so the first stave must be selected
    // before them.
    if (SelectSystem(s, row, 0) && SelectStave(s, row, 0)) {
      if ((flags & 16) && ::GetStaveRect(s, row)->top >= kTempoMinTop) DrawInitialTempo(row, dc, zoom, 0, 0);
      // The names of the first system on the first page are drawn here, and the system loop below
      // skips that one so they are not drawn twice.
      if (PartNameMode() != 0) DrawPartNames(row, dc, zoom);
    }
  }

  if (tempoOnly) {
    // Clearing the flag makes the next call a full drawing again.
    host.ClearAppFlags(APP_TEMPO_REPAINT);
  } else {
    // The two tests bring the cursor to exactly page level, from which the systems are selected: a
    // higher position is filled from row 0, a deeper one is released.
    if (LOWORD(GetCursorLevel(s, row)) < LEVEL_PAGE) CopyCursorPosition(row, 0, LEVEL_PAGE);
    if (LOWORD(GetCursorLevel(s, row)) > LEVEL_PAGE) ReleaseToLevel(row, LEVEL_PAGE);
    const int systems = Idx(GetSystemCount(s, row));
    for (int i = 0; i < systems; ++i) {
      if (!SelectSystem(s, row, i)) break;
      DrawSystem(row, dc, zoom, bHighlightCurrentSystem);
      if (PartNameMode() != 0 && !(i == 0 && page == 0)) DrawPartNames(row, dc, zoom);
      // The last system stays selected because GetSystemRect reads it after the loop.
      if (i + 1 < systems) ReleaseSystem(s, row);
    }
    RECT last{};
    GetSystemRect(row, &last);
    // The number is left out when the music comes too close. On a page 3000 high it stands at
    // 2840, and the last system must end above 2760.
    if (last.bottom + kPageNumberClearance < format.nHeight - kPageNumberRise) {
      CTextFontScope font(dc, 1, scale, GetSysColor(COLOR_WINDOWTEXT), TRANSPARENT);
      char text[24];
      const int n = std::snprintf(text, sizeof text, "- %d -", page + 1);
      if (font.IsValid()) dc->TextOut(centre, zoom->Scale(format.nHeight - kPageNumberRise), text, n);
    }
  }
  if (ObjectFramesShown()) {
    RECT margins{format.nLeft, format.nTop, format.nWidth - format.nRight, format.nHeight - format.nBottom};
    zoom->ScaleRect(&margins);
    dc->FrameRect(margins, static_cast<CBrush*>(GetStockObject(GRAY_BRUSH)));
  }
  return 1;
}

// The painting order matters: the highlight is a solid fill and would cover anything drawn before
// it. Lines come next, so that the symbols of the second loop lie over them.
int CKVXScore::DrawSystem(int row, CDC* dc, CZoomRatio* zoom, BOOL bHighlightCurrentSystem) {
  ScoreRoot* s = Current();
  if (!s || !dc) return 1;
  RECT r{};
  GetSystemRect(row, &r);
  zoom->ScaleRect(&r);
  if (bHighlightCurrentSystem && ComparePositions(row, 0, LEVEL_SYSTEM) == 0) dc->FillSolidRect(r, ViewColour(13));
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const int staves = Idx(GetStaveCount(s, row));
  for (int i = 0; i < staves; ++i) {
    if (!SelectStave(s, row, i)) break;
    // The stave list is read for at most 36 entries; staves beyond that use staff type 0.
    DrawStaveLines(row, dc, zoom, list && i < 36 ? list->entries[i].bStaffType : 0);
  }
  DrawBracketsAndBraces(row, dc, zoom);
  for (int i = 0; i < staves; ++i) {
    if (!SelectStave(s, row, i)) break;
    CStaveDrawContext ctx;
    ctx.Init(this, row, zoom);
    DrawStaveSymbols(row, dc, &ctx);
  }
  // Returns the cursor to system level, as the caller goes on to the next system from there.
  if (LOWORD(GetCursorLevel(s, row)) >= LEVEL_STAVE) ReleaseStave(s, row);
  if (ObjectFramesShown()) dc->FrameRect(r, static_cast<CBrush*>(GetStockObject(GRAY_BRUSH)));
  return 1;
}

// Returns 0 when nothing was drawn, including when the stave's band lies outside the clipping
// area.
int CKVXScore::DrawStaveLines(int row, CDC* dc, CZoomRatio* zoom, int staffType) {
  ScoreRoot* s = Current();
  RECT band;
  if (!s || !dc || !GetStaveArea(row, nullptr, &band)) return 0;
  zoom->ScaleRect(&band);
  if (!dc->RectVisible(band)) return 0;
  CStaveDrawContext ctx;
  ctx.Init(this, row, zoom);
  // Later tests override earlier ones: inactive stave, then marked system, then controller mode,
  // and finally row 3, which is black whatever the others say.
  COLORREF colour = ViewColour(3);
  if ((ViewDisplayWord() & view_settings::kShowActiveStaff) && !ctx.bCurrentStave) colour = kInactiveStaffColour;
  if (const BYTE* sy = RowSystem(s, row); sy && (sy[syb::kFlags] & 0x80)) colour = kMarkedColour;
  if (ControllerHidesScore()) colour = ViewColour(4);
  if (row == 3) colour = 0;
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  // The line count comes from the staff type when its number lies within the table and below 16,
  // otherwise from the context.
  const int n = types && staffType >= 0 && staffType < types->wCount && staffType < 16 ? types->types[staffType].nLines
                                                                                       : ctx.nLines;
  for (int k = 0; k < n; ++k) {
    // With a top of 100 and a space of 10, five lines start at 100, 110, 120, 130 and 140.
    const int top = ctx.nDevTop + k * ctx.nDevSpace;
    dc->FillSolidRect(CRect(ctx.nDevLeft, top, ctx.nDevLeft + ctx.nDevWidth, top + ctx.nDevLineWidth), colour);
  }
  return 1;
}

// Goes down the staves and carries the open bracket and brace along in locals. A start bit records
// the position, and the end bit on the same or a later stave draws the shape.
int CKVXScore::DrawBracketsAndBraces(int row, CDC* dc, CZoomRatio* zoom) {
  ScoreRoot* s = Current();
  if (!s || !dc) return 1;
  const COLORREF colour = ViewColour(3);
  // The staves are selected from system level, so a stave still selected is released first.
  if (LOWORD(GetCursorLevel(s, row)) >= LEVEL_STAVE) ReleaseStave(s, row);
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const int staves = Idx(GetStaveCount(s, row));
  int bracketX = 0, bracketTop = 0;
  RECT brace{};
  for (int i = 0; i < staves && list && i < 36; ++i) {
    if (!SelectStave(s, row, i)) break;
    CStaveDrawContext ctx;
    ctx.Init(this, row, zoom);
    const int L = ctx.nDevLeft, T = ctx.nDevTop, d = ctx.nDevSpace, w = ctx.nDevLineWidth;
    const WORD g = list->entries[i].wGrouping;
    // 0x20 starts a bracket one space left of the stave, and 0x40 below ends it.
    if (g & 0x20) {
      bracketX = L - d;
      bracketTop = T;
    }
    if (g & 0x40) {
      CTextFontScope font(dc, 0, d, colour, TRANSPARENT);
      if (font.IsValid()) {
        const CGlyphMetrics gm(&ctx);
        const int h = gm.GetGlyphHeight(dc, kBracketTop);
        POINT o, o2;
        gm.GetGlyphOrigin(&o, dc, kBracketTop);
        const char top = static_cast<char>(g_szGlyphChars[kBracketTop]);
        dc->TextOut(bracketX + o.x, bracketTop - h / 2 + o.y, &top, 1);
        // The stave is taken as four spaces high here. With T 200, d 10, w 2 and a glyph height of
        // 20, the lower hook starts at 200 + 40 + 2 - 10 = 232.
        const int B = T + 4 * d + w - h / 2;
        gm.GetGlyphOrigin(&o2, dc, kBracketBottom);
        const char bottom = static_cast<char>(g_szGlyphChars[kBracketBottom]);
        dc->TextOut(bracketX + o2.x, B + o2.y, &bottom, 1);
        // The bar runs one line width into each hook, so rounding leaves no gap between bar and
        // glyphs.
        dc->FillSolidRect(CRect(bracketX, bracketTop + h / 2 - w, bracketX + 2 * w, B + w), colour);
      }
    }
    if (g & 0x200) {
      // Bit 0x10 moves the brace one more space out. With L 100, d 10 and w 2 it spans 80 to 102,
      // or 70 to 92 with the bit.
      brace.left = L - ((g & 0x10) ? 3 : 2) * d;
      brace.right = brace.left + 2 * d + w;
      brace.top = T;
    }
    if (g & 0x400) {
      brace.bottom = T + 4 * d + w;
      DrawBrace(dc, brace);
    }
  }
  if (LOWORD(GetCursorLevel(s, row)) >= LEVEL_STAVE) ReleaseStave(s, row);
  return 1;
}

// Draws the brace as a "{" character, stretched by choosing the font height and width from the
// rectangle. Returns FALSE if the font cannot be made or selected.
BOOL CKVXScore::DrawBrace(CDC* dc, const RECT& r) {
  if (!dc) return FALSE;
  CFont font;
  // A negative height asks for the character height without internal leading. The font is made a
  // ninth larger than the rectangle: a height of 180 gives -200.
  if (!font.CreateFont(-MulDiv(r.bottom - r.top, 10, 9), r.right - r.left, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       "Times New Roman"))
    return FALSE;
  CFont* old = dc->SelectObject(&font);
  if (!old) return FALSE;
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const UINT oldAlign = dc->SetTextAlign(TA_BASELINE);
  const COLORREF oldColour = dc->SetTextColor(ViewColour(3));
  GLYPHMETRICS gm{};
  GetGlyphMetrics(dc, '{', &gm);
  // Text is placed by its baseline and pen position, so the glyph's origin is taken off x and
  // added to y. That puts the inked part's upper left corner on that of the rectangle.
  dc->TextOut(r.left - gm.gmptGlyphOrigin.x, r.top + gm.gmptGlyphOrigin.y, "{", 1);
  dc->SetTextColor(oldColour);
  dc->SetTextAlign(oldAlign);
  dc->SetBkMode(oldMode);
  // The font must be out of the DC before its destructor deletes it at the end of the method.
  dc->SelectObject(old);
  return TRUE;
}

// Mode 1 labels staves with the part number, 2 with the full name and 3 with the abbreviation. The
// stave selected on entry is selected again before returning, or released if there was none.
int CKVXScore::DrawPartNames(int row, CDC* dc, CZoomRatio* zoom) {
  ScoreRoot* s = Current();
  if (!s || !dc) return 1;
  int mode = PartNameMode();
  const bool first = Idx(GetSystemIndex(s, row)) == 0 && Idx(GetPageIndex(s, row)) == 0;
  const ST_PAGE format = PageFormat(s, row);
  const int size = std::max(1, zoom->Scale(first ? 25 : 18) * PageDpi(s, row) / 300);
  CTextFontScope font(dc, 7, size, GetSysColor(COLOR_WINDOWTEXT), TRANSPARENT);
  const int stave = Idx(GetStaveIndex(s, row));
  if (!SelectStave(s, row, 0)) return 1;
  const int margin = zoom->Scale(format.nLeft);
  // A margin narrower than the inset is used as it is: 8 gives 8, while 0 or 40 gives 12 at full
  // size.
  const int x0 = margin > 0 && margin < zoom->Scale(kLabelInset) ? margin : zoom->Scale(kLabelInset);
  const int width = GetPartNameWidth(row, &font, dc);
  auto back = [&] {
    if (stave >= 0)
      SelectStave(s, row, stave);
    else
      ReleaseStave(s, row);
  };
  if (mode == 0 || !font.IsValid()) {
    back();
    return 1;
  }
  // The first system of the first page gets full names in any mode but 0; later systems get no
  // labels in mode 2.
  if (first)
    mode = 2;
  else if (mode == 2) {
    back();
    return 1;
  }
  CStaveDrawContext firstCtx;
  firstCtx.Init(this, row, zoom);
  // Falls back to abbreviations when the widest name would reach the first stave.
  if (mode == 2 && x0 + width >= firstCtx.nDevLeft) mode = 3;
  const bool leftAligned = GetPartNameIndent(row, dc) > 0;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const int staves = Idx(GetStaveCount(s, row));
  for (int i = 0; i < staves && list && i < 36; ++i) {
    if (!SelectStave(s, row, i)) break;
    RECT R{};
    GetStaveRect(row, &R);
    zoom->ScaleRect(&R);
    const int part = list->entries[i].bPart;
    std::string label;
    const char* name = nullptr;
    const char* abbreviation = nullptr;
    GetPartNames(s, row, part, &name, &abbreviation);
    if (mode == 1)
      label = std::to_string(part + 1) + ".";
    else if (mode == 2)
      label = Cut(name, 16);
    else
      label = Cut(abbreviation, 4);
    // A quarter of the stave height up from its bottom edge.
    const int y = R.bottom - (R.bottom - R.top) / 4;
    // Without an indent the label is centred between x0 and the left margin. With x0 12, margin
    // 112 and width 40 it starts at 12 + (112 - 40 - 12) / 2 = 42.
    const int x = leftAligned ? x0 : x0 + (margin - Width(dc, label) - x0) / 2;
    dc->TextOut(x, y, label);
  }
  back();
  return 1;
}

// Measures the widest label of the row's parts. A given font is only tested for null and must
// already be selected in dc; without one, a font at unzoomed size is made here.
int CKVXScore::GetPartNameWidth(int row, CTextFontScope* font, CDC* dc) {
  ScoreRoot* s = Current();
  if (!s) return 0;
  CDC measuring;
  if (!dc) {
    measuring.CreateMeasuringDC();
    dc = &measuring;
  }
  const bool first = Idx(GetSystemIndex(s, row)) == 0 && Idx(GetPageIndex(s, row)) == 0;
  std::unique_ptr<CTextFontScope> own;
  // The size follows the resolution: at 200 dpi, 25 becomes 16 and 18 becomes 12. The lower limit
  // of 1 avoids a zero size, and the pointer keeps the font alive until the measuring is done.
  if (!font)
    own = std::make_unique<CTextFontScope>(dc, 7, std::max(1, PageDpi(s, row) * (first ? 25 : 18) / 300),
                                           GetSysColor(COLOR_WINDOWTEXT), TRANSPARENT);
  const CStaveList* parts = GetPartList(row);
  int widest = 0;
  for (int p = 0; parts && p < parts->wCount && p < 36; ++p) {
    const char* name = nullptr;
    const char* abbreviation = nullptr;
    GetPartNames(s, row, parts->entries[p].bPart, &name, &abbreviation);
    widest = std::max(widest, Width(dc, first ? Cut(name, 16) : Cut(abbreviation, 3)));
  }
  return widest;
}

// Works out how far labels need the staves moved in. DrawPartNames uses just the sign: a positive
// indent makes its labels left-aligned. A recognised layout gets 0.
int CKVXScore::GetPartNameIndent(int row, CDC* dc) {
  ScoreRoot* s = Current();
  if (!s || KeepsRecognisedLayout(s, row)) return 0;
  const CStaveList* list = GetEffectiveStaveList(s, row);
  const CStaffTypeTable* types = GetStaffTypeTable(s);
  int lastHeight = 0;
  if (list && types && list->wCount > 0) {
    // Takes the staff type of the last stave in the list, whose height sets the gap kept after the
    // label.
    const int t = list->entries[std::min<int>(list->wCount, 36) - 1].bStaffType;
    if (t < types->wCount && t < 16) lastHeight = types->types[t].nHeight;
  }
  const int base = (lastHeight >> 2) + kLabelInset;
  const int m = PageFormat(s, row).nLeft;
  const bool first = Idx(GetSystemIndex(s, row)) == 0 && Idx(GetPageIndex(s, row)) == 0;
  // The width is added in full here, with the left margin not taken off, unlike on later systems.
  if (first) return GetPartNameWidth(row, nullptr, dc) + base;
  CDC measuring;
  if (!dc) {
    measuring.CreateMeasuringDC();
    dc = &measuring;
  }
  CTextFontScope font(dc, 7, std::max(1, PageDpi(s, row) * 18 / 300), GetSysColor(COLOR_WINDOWTEXT), TRANSPARENT);
  const CStaveList* parts = GetPartList(row);
  int wmax = 0;
  // Tries abbreviations of three characters, then of two, and stops at the first length that fits
  // the margin. If neither fits, the width for two is kept.
  for (int n = 3; n >= 2; --n) {
    wmax = 0;
    for (int p = 0; parts && p < parts->wCount && p < 36; ++p) {
      const char* name = nullptr;
      const char* abbreviation = nullptr;
      GetPartNames(s, row, parts->entries[p].bPart, &name, &abbreviation);
      wmax = std::max(wmax, Width(dc, Cut(abbreviation, n)));
    }
    if (wmax + base + kLabelInset <= m) break;
  }
  const int x0 = m > 0 && m < kLabelInset ? m : kLabelInset;
  // Just the part that does not fit the margin counts. With a label width of 20, x0 12, margin 60
  // and base 32 the indent is 4; with a margin of 100 it would be negative and becomes 0.
  return std::max(0, wmax + x0 - m + base);
}

void CKVXScore::DrawInitialTempo(int row, CDC* dc, CZoomRatio* zoom, int dx, int dy) {
  ScoreRoot* s = Current();
  if (!s || !dc) return;
  const int tempo = RdS(s->raw, root::kTempo);
  const CShortRect* stave = ::GetStaveRect(s, row);
  // Needs the wanted stave selected on the row. A stave too near the top of the page leaves no
  // room for the mark above it.
  if (tempo < 1 || !stave || stave->top < kTempoMinTop) return;
  CZoomRatio one;
  if (!zoom) zoom = &one;
  const int c = zoom->Scale(kTitleScale);
  // The mark is drawn in OPAQUE mode, which fills behind text with the DC's background colour, so
  // that is set first and put back at the end.
  const COLORREF oldBk = dc->SetBkColor(ViewColour(1));
  CTempoMarkRef mark;
  // The mark is a temporary one outside the stave stream, so drawing it adds no record to the
  // score.
  mark.CreateDetached();
  mark.SetTempo(tempo, RdS(s->raw, root::kTempoBase));
  RECT r;
  // With c at 25 the box starts 12 right of the stave's left edge and 175 above its top, and is
  // 150 wide and 81 high.
  r.left = dx + zoom->Scale(stave->left) + c / 2;
  r.top = dy + zoom->Scale(stave->top) - 7 * c;
  r.right = r.left + 6 * c;
  r.bottom = r.top + 13 * c / 4;
  mark.Draw(dc, r, ViewColour(3), OPAQUE);
  dc->SetBkColor(oldBk);
}
