// The score view's Edit commands, selection and view options. Outside in-place text editing, Copy draws the area
// of the select band into a 1-bit picture for the clipboard; Cut and Delete go to document hooks that refuse, and
// Paste only serves the text editor. The options live in the KVXView settings block.
#include <algorithm>
#include <cstdio>

#include "app/edit_tool_state.h"
#include "app/kvx_doc.h"
#include "app/kvx_view.h"
#include "app/message_dlg.h"
#include "app/notation_app.h"
#include "app/road_services.h"
#include "app/settings.h"
#include "app/voice_colors_dlg.h"
#include "notation/zoom_ratio.h"
#include "pageinput/image_access.h"
#include "platform/clock/clock.h"
#include "platform/imaging/imaging.h"
#include "platform/text/cstring.h"
#include "score/score.h"
#include "score/score_layout.h"
#include "score/score_object.h"

namespace {

// Colour mode fills bits 0-1 and part names bits 2-3, so a part-name value has to be shifted by
// two before it is stored or compared; the other three are single flags.
constexpr DWORD DISPLAY_COLOUR_MODE = 0x0003, DISPLAY_PART_NAMES = 0x000C, DISPLAY_ACTIVE_STAFF = 0x0040,
                DISPLAY_OBJECT_RECTS = 0x2000, DISPLAY_COPY_SCALED = 0x8000;
// Counted from view_settings::kDisplayBits, while kOptionValueByte counts from the start of the
// settings block.
constexpr int kMeasureNumberByte = 2;
constexpr int kOptionValueByte = 102;
constexpr DWORD MODE_SELECT = 0x100;
constexpr UINT IDS_VOICE_ITEM = 24696;
// The largest picture Copy makes: the platform's bitmap limit.
constexpr long long kMaxCopyPixels = 200LL * 1000 * 1000;

// The high bit of GetKeyState says the key is held; the low bit is only the toggle state, so it is
// masked off.
bool KeyIsDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// Slots are four bytes each, stored little-endian: slot 2 starts 8 bytes after kColourSlots.
COLORREF GetColourSlot(int slot) { return LoadLE32(g_KVXViewSettings + view_settings::kColourSlots + 4 * slot); }
void SetColourSlot(int slot, COLORREF c) { StoreLE32(g_KVXViewSettings + view_settings::kColourSlots + 4 * slot, c); }

// A picture of a size the platform can hold: positive, and no more pixels than its bitmaps allow.
bool IsCopySizeAllowed(LONG w, LONG h) { return w > 0 && h > 0 && static_cast<long long>(w) * h <= kMaxCopyPixels; }

// A white 1-bit image of the size with palette {black, white} and plain rows, attached to the DC. False (and
// nothing attached) when any step fails.
bool MakeWhiteImage(CImageBitmap& image, CImageDC& dc, LONG w, LONG h) {
  // The size is tested before anything is allocated. The product is taken in 64 bits so that it
  // cannot overflow: 20000 x 10000 is exactly at the limit and still passes.
  if (!IsCopySizeAllowed(w, h)) return false;
  if (image.Create(w, h, 1) != 0 || !image.IsValid()) return false;
  // Index 0 is black and index 1 white, so a set bit in the finished picture is paper and a clear
  // one is ink.
  image.SetPaletteColor(0, RGB(0, 0, 0));
  image.SetPaletteColor(1, RGB(255, 255, 255));
  image.ExpandBits();
  if (!dc.Attach(&image, nullptr)) return false;
  dc.FillSolidRect(CRect(0, 0, w, h), RGB(255, 255, 255));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Copy, Cut, Delete, Paste

BOOL CKVXView::HasMarks() {
  CKVXScore* score = GetScore();
  return score && (score->IsScorePartMarked(m_nRow) || score->m_nMarkCount != 0);
}

void CKVXView::RemeasureEditedText() {
  // Callers must have checked that there is a score and that its editor is active, since neither
  // is tested here. The text is measured first and its rectangle read afterwards; 10 page units
  // are added on each side before every view repaints it.
  CKVXScore* score = GetScore();
  CTextEditor& editor = score->m_editor;
  if (editor.m_bLyric)
    score->MeasureLyricEditRect(0, editor.m_nRecord);
  else
    score->MeasureTextObject(0, editor.m_nRecord);
  CRect area(editor.m_rcText);
  area.InflateRect(10, 10);
  RepaintInAllViews(area, TRUE);
}

void CKVXView::OnEditCopy() {
  CKVXScore* score = GetScore();
  if (!score) return;
  // An active text edit takes the command before the band is looked at, so a band left on the page
  // is neither copied nor cleared then.
  if (score->m_editor.IsEditing()) {
    score->m_editor.Copy(this);
    return;
  }
  if (HasMarks()) return;
  // The strip painter's page walk moves the view's row, so the row's cursor state is held in this
  // local for the whole copy.
  CScoreCursorState saved(score, m_nRow, FALSE);
  const BOOL bScaled = (GetViewDisplayBits() & DISPLAY_COPY_SCALED) != 0;
  CImageBitmap image;
  if (m_nScrollMode != 0) {
    if (!CopyStripBand(image, bScaled)) return;
  } else {
    if (!CopyPageBand(image, bScaled)) return;
  }
  // Zero means success here. When the clipboard call fails the function leaves early, so the band
  // and the current tool stay as they were and the user can try again.
  if (!image.IsValid() || ImgCopyToClipboard(image.GetHandle(), 0) != 0) return;
  // After a successful copy the band is used up: it is emptied before the repaint so that its
  // outline goes, and the tool bits return to the saved mode. The cursor is refreshed last because
  // it depends on those bits.
  m_tracker.rc = CRect();
  RepaintInThisView(nullptr, TRUE);
  g_EditToolState.SetModeBits(TOOLMODE_TOOL_MASK, g_EditToolState.m_dwSavedMode);
  g_EditToolState.RefreshCursor();
}

// Strip modes: the band is drawn by the strip painter into a memory bitmap of its size (page units at 1:1
// unless the option asks for the view's zoom), which is then copied into the picture.
BOOL CKVXView::CopyStripBand(CImageBitmap& image, BOOL bScaled) {
  // The tracker's rectangle may have its edges swapped after a drag up or to the left; width and
  // height are only usable once it is normalized.
  CRect band(m_tracker.rc);
  band.NormalizeRect();
  CRect area(band);
  // The band is in device pixels of the whole strip. At a zoom of 25/100, edges at 100 and 200
  // become 400 and 800, so the picture is 400 pixels wide instead of 100.
  if (!bScaled) m_zoom.UnscaleRect(&area);
  const LONG w = area.Width(), h = area.Height();
  CImageDC idc;
  if (!MakeWhiteImage(image, idc, w, h)) return FALSE;
  CDC mem;
  CBitmap bitmap;
  // The painter works on a 24-bit bitmap, and the reduction to 1 bit is left to the final BitBlt.
  // If either object fails, the picture has to be released from its DC before leaving.
  if (!mem.CreateCompatibleDC(nullptr) || !bitmap.CreateBitmap(w, h, 1, 24, nullptr)) {
    idc.Release();
    return FALSE;
  }
  CBitmap* old = mem.SelectObject(&bitmap);
  // The painter adds the extra scroll offset to the paint area and takes it off again when it copies, so the
  // area is given less that offset and the bitmap's origin is the area's own corner.
  const CPoint o = GetExtraScrollOffset();
  // The painter takes its area, zoom and band from members, not parameters, so they are swapped
  // for the duration of the call and put back right after it. An early return added between here
  // and the restore would leave the view with the wrong zoom and no band.
  const CRect savedPaint = m_rcPaint;
  const CZoomRatio savedZoom = m_zoom;
  const RECT savedBand = m_tracker.rc;
  // With the area's left edge at 400 and an extra offset of 100, the paint area starts at 300; the
  // painter adds the 100 back and finds the right part of the strip. The viewport origin of -300
  // then puts logical 300 at bitmap column 0.
  CRect paint(area);
  paint.OffsetRect(-o.x, -o.y);
  m_rcPaint = paint;
  mem.SetViewportOrg(-m_rcPaint.left, -m_rcPaint.top);
  // The area is in page units by now, so the painter must run at 1:1 to match it.
  if (!bScaled) m_zoom = CZoomRatio(100, 100);
  // An empty band keeps the selection outline out of the picture.
  m_tracker.rc = CRect();
  DrawScorePage(&mem);
  m_tracker.rc = savedBand;
  m_zoom = savedZoom;
  m_rcPaint = savedPaint;
  // The origin must be back at zero before the copy, or source point (0, 0) would no longer be the
  // bitmap's corner.
  mem.SetViewportOrg(0, 0);
  // Colour to 1 bit: the white background stays white, every other colour becomes black.
  mem.SetBkColor(RGB(255, 255, 255));
  idc.BitBlt(0, 0, w, h, &mem, 0, 0, SRCCOPY);
  // The bitmap is declared after the DC and so is destroyed first; it has to be deselected by
  // then, because GDI does not delete a bitmap that is still selected.
  mem.SelectObject(old);
  idc.Release();
  return TRUE;
}

// Page mode: the whole page is drawn straight into the picture, which is then cut to the band.
BOOL CKVXView::CopyPageBand(CImageBitmap& image, BOOL bScaled) {
  CKVXScore* score = GetScore();
  // A row without a page format gives (0, 0), which MakeWhiteImage rejects, so nothing is drawn or
  // cropped in that case.
  const CSize page = GetPageSize();
  // Page size and drawing share this ratio: a page 2400 units wide gives 2400 pixels at 1:1, or
  // 600 when the option is on and the view is at 25/100.
  CZoomRatio zoom = bScaled ? m_zoom : CZoomRatio(100, 100);
  const LONG w = zoom.Scale(page.cx), h = zoom.Scale(page.cy);
  CImageDC idc;
  if (!MakeWhiteImage(image, idc, w, h)) return FALSE;
  score->DrawPage(m_nRow, &idc, &zoom, 0);
  // Drawing is over, so the picture is detached from its DC before the crop works on its handle.
  idc.Release();
  CRect band(m_tracker.rc);
  band.NormalizeRect();
  // In page mode device pixels are already relative to the page corner, so no strip offset comes
  // off. The band only has to be brought to the scale the page was drawn at, which for a scaled
  // copy it already has.
  if (!bScaled) m_zoom.UnscaleRect(&band);
  ImgRect crop;
  crop.x = band.left;
  crop.y = band.top;
  crop.width = band.Width();
  crop.height = band.Height();
  return ImgCrop(image.GetHandle(), crop) == 0;
}

void CKVXView::OnUpdateEditCopy(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  if (score && score->m_editor.IsEditing()) {
    ui->Enable(score->m_editor.HasSelection());
    return;
  }
  // Without a text edit, either marks or a non-empty band enable the command; the band counts only
  // while bit 0x02 of the click kind is clear.
  ui->Enable(HasMarks() || (!(m_nClickKind & 0x02) && !CRect(m_tracker.rc).IsRectEmpty()));
}

void CKVXView::OnEditCut() {
  CKVXScore* score = GetScore();
  if (!score) return;
  // The editor changes its text first and the measuring follows, so the repainted area fits the
  // new text. Delete and Paste keep the same order.
  if (score->m_editor.IsEditing()) {
    score->m_editor.Cut(this);
    RemeasureEditedText();
    return;
  }
  if (!HasMarks()) return;
  if (CKVXDoc* doc = GetDoc()) ApplyDocumentResult(doc->OnViewCut(0));
}

void CKVXView::OnEditDelete() {
  CKVXScore* score = GetScore();
  if (!score) return;
  if (score->m_editor.IsEditing()) {
    score->m_editor.DeleteSelection();
    RemeasureEditedText();
    return;
  }
  if (!HasMarks()) return;
  if (CKVXDoc* doc = GetDoc()) ApplyDocumentResult(doc->OnViewDelete(1, 0));
}

// What the document's editing hooks answer: 1 repaints, 3 and 5 re-lay out; anything else changes nothing.
void CKVXView::ApplyDocumentResult(int result) {
  CKVXDoc* doc = GetDoc();
  // Any other answer returns before the modified flag is set, so a refused edit does not mark the
  // document as changed.
  if (!doc || (result != 1 && result != 3 && result != 5)) return;
  doc->SetModifiedFlag(TRUE);
  // The null sender makes this view take part in the update as well.
  doc->UpdateAllViews(nullptr, result == 1 ? HINT_REPAINT : 0, nullptr);
}

void CKVXView::OnUpdateEditCut(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  if (score && score->m_editor.IsEditing())
    ui->Enable(score->m_editor.HasSelection());
  else
    ui->Enable(HasMarks());
}

void CKVXView::OnEditPaste() {
  CKVXScore* score = GetScore();
  if (!score || !score->m_editor.IsEditing()) return;
  score->m_editor.Paste(this);
  RemeasureEditedText();
}

void CKVXView::OnUpdateEditPaste(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  if (!score || !score->m_editor.IsEditing()) return;
  ui->Enable(score->m_editor.CanPaste());
  ui->SetCheck(0);
}

void CKVXView::OnUpdateEditReplace(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  if (!score || !score->m_editor.IsEditing()) return;
  // The command stays disabled even during a text edit.
  ui->Enable(FALSE);
  ui->SetCheck(0);
}

// ---------------------------------------------------------------------------------------------------------------
// Selection

void CKVXView::OnSelectTool() {
  // The band is dropped and the mode bit toggled before the views repaint, so the repaint already
  // shows the new state. The cursor and the document's edit shape follow the new mode too and
  // therefore come after the toggle.
  m_tracker.rc = CRect();
  CEditToolState& tools = g_EditToolState;
  tools.ToggleToolBit(MODE_SELECT);
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
  tools.RefreshCursor();
  if (CKVXDoc* doc = GetDoc()) doc->SyncEditShape();
}

void CKVXView::OnUpdateSelectTool(CCmdUI* ui) { ui->SetRadio((g_EditToolState.m_dwMode & MODE_SELECT) != 0); }

void CKVXView::OnSelectAll() {
  if (CKVXScore* score = GetScore()) score->MarkScorePart(m_nRow, TRUE);
  Invalidate(FALSE);
}

// ---------------------------------------------------------------------------------------------------------------
// View options

namespace {

// Replaces only the bits under the mask: with bits 0x2041, mask 0x000C and value 0x0008 the result
// is 0x2049. Value bits outside the mask are dropped, so a caller cannot disturb neighbouring
// options.
void SetDisplayField(DWORD mask, DWORD value) { SetViewDisplayBits((GetViewDisplayBits() & ~mask) | (value & mask)); }

}  // namespace

void CKVXView::UpdateAllViewsRepaint() {
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, HINT_REPAINT, nullptr);
}

void CKVXView::OnColorMode(UINT id) {
  // Command 115 stores mode 0, 116 mode 1 and so on up to 118 for mode 3. OnUpdateColorMode uses
  // the same subtraction and must change with it.
  SetDisplayField(DISPLAY_COLOUR_MODE, id - 115);
  UpdateAllViewsRepaint();
  // The rebuild hook is optional and may be null, and it needs a score to work on.
  if (CKVXScore* score = GetScore(); score && AppRoad().ScoreMidiRebuild)
    AppRoad().ScoreMidiRebuild(score->Current(), 1, 256);
}

void CKVXView::OnUpdateColorMode(CCmdUI* ui) {
  ui->SetRadio((GetViewDisplayBits() & DISPLAY_COLOUR_MODE) == ui->m_nID - 115);
}

void CKVXView::OnPartNames(UINT id) {
  // The two low bits of the command number are the value: an id ending in binary 10 stores 0x08.
  SetDisplayField(DISPLAY_PART_NAMES, (id & 3) << 2);
  if (CKVXScore* score = GetScore())
    if (BYTE* part = RowScorePart(score->Current(), 0)) part[0] &= static_cast<BYTE>(~0x0C);
  UpdateAllViewsRepaint();
}

void CKVXView::OnUpdatePartNames(CCmdUI* ui) {
  ui->SetRadio(((GetViewDisplayBits() & DISPLAY_PART_NAMES) >> 2) == (ui->m_nID & 3));
}

namespace {
// Commands 32858, 32860, 32859 give measure numbers none, at every staff, at every measure.
int MeasureNumberValue(UINT id) { return id == 32858 ? 0 : id == 32860 ? 1 : 2; }
}  // namespace

void CKVXView::OnMeasureNumbers(UINT id) {
  // This option has a whole byte to itself, so it is stored directly and not through
  // SetDisplayField.
  g_KVXViewSettings[view_settings::kDisplayBits + kMeasureNumberByte] = static_cast<BYTE>(MeasureNumberValue(id));
  UpdateAllViewsRepaint();
}

void CKVXView::OnUpdateMeasureNumbers(CCmdUI* ui) {
  ui->SetRadio(g_KVXViewSettings[view_settings::kDisplayBits + kMeasureNumberByte] == MeasureNumberValue(ui->m_nID));
}

void CKVXView::OnActiveStaffLine() {
  SetViewDisplayBits(GetViewDisplayBits() ^ DISPLAY_ACTIVE_STAFF);
  UpdateAllViewsRepaint();
}

void CKVXView::OnUpdateActiveStaffLine(CCmdUI* ui) {
  ui->SetCheck((GetViewDisplayBits() & DISPLAY_ACTIVE_STAFF) ? 1 : 0);
}

void CKVXView::OnObjectRectangles() {
  SetViewDisplayBits(GetViewDisplayBits() ^ DISPLAY_OBJECT_RECTS);
  RepaintInThisView(nullptr, TRUE);
}

void CKVXView::OnUpdateObjectRectangles(CCmdUI* ui) {
  ui->SetCheck((GetViewDisplayBits() & DISPLAY_OBJECT_RECTS) ? 1 : 0);
}

void CKVXView::OnBackgroundColor(UINT id) {
  // Command 32931 stands for slot 0. With Shift and Ctrl both held when the command runs, the slot
  // is two higher, so the same command edits slot 2; the beep tells the user of the switch.
  int slot = static_cast<int>(id) - 32931;
  if (KeyIsDown(VK_SHIFT) && KeyIsDown(VK_CONTROL)) {
    MessageBeep(0);
    slot = static_cast<int>(id) - 32929;
  }
  COvColorDlg dlg(GetColourSlot(slot), 0, this);
  if (dlg.DoModal() != IDOK) return;
  SetColourSlot(slot, dlg.GetColor());
  // Goes out as hint 0, the full update, and not as a plain repaint.
  if (CDocument* doc = GetDocument()) doc->UpdateAllViews(nullptr, 0, nullptr);
}

void CKVXView::OnVoiceColors() {
  CVoiceColorsDlg dlg(IDD_VOICE_COLORS, this);
  if (dlg.DoModal() == IDOK) Invalidate(FALSE);
}

void CKVXView::OnHiddenSymbolColor() {
  CVoiceColorsDlg dlg(IDD_HIDDEN_SYMBOL_COLORS, this);
  if (dlg.DoModal() == IDOK) Invalidate(FALSE);
}

void CKVXView::OnOptionValue(UINT id) {
  // Bits 0 and 1 hold a choice of three: 210 sets both, 211 only bit 0, 212 only bit 1, and the
  // other bits are kept. From 0x12, command 211 gives 0x11. Any other id flips bit 0x10 instead.
  BYTE& v = g_KVXViewSettings[kOptionValueByte];
  switch (id) {
    case 210:
      v = static_cast<BYTE>(v | 0x03);
      break;
    case 211:
      v = static_cast<BYTE>((v | 0x01) & ~0x02);
      break;
    case 212:
      v = static_cast<BYTE>((v | 0x02) & ~0x01);
      break;
    default:
      v = static_cast<BYTE>(v ^ 0x10);
      break;
  }
  Invalidate(TRUE);
}

void CKVXView::OnUpdateOptionValue(CCmdUI* ui) {
  const BYTE v = g_KVXViewSettings[kOptionValueByte];
  if (ui->m_nID == 213) {
    // The check mark is the inverse of the bit: the item is checked while 0x10 is clear.
    ui->SetCheck((v & 0x10) ? 0 : 1);
    return;
  }
  // Indexed by id - 210 and matching what OnOptionValue stores, so only 210 to 212 may get here;
  // 213 has already returned.
  static constexpr BYTE kRadio[3] = {3, 1, 2};
  ui->SetRadio((v & 0x03) == kRadio[ui->m_nID - 210]);
}

// "Change voice line number of touched stem" and "Set default voices" do nothing; their states follow the modes.
void CKVXView::OnDoNothing() {}

void CKVXView::OnUpdateVoiceLine(CCmdUI* ui) {
  ui->SetCheck((g_EditToolState.m_dwMode & 0x400) ? 1 : 0);
  // The item can be used only in colour mode 1; its check mark follows mode bit 0x400 regardless.
  ui->Enable((GetViewDisplayBits() & DISPLAY_COLOUR_MODE) == 1);
}

void CKVXView::OnImageInfo() {
  CKVXDoc* doc = GetDoc();
  CKVXScore* score = GetScore();
  if (!doc || !score || !doc->PageImageExists(m_nRow)) return;
  ScoreRoot* root = score->Current();
  const char* path = GetPageImagePath(root, m_nRow);
  const int page = GetPageImageNumber(root, m_nRow);
  CImageBitmap image;
  // A file that cannot be loaded ends the command without a message.
  if (!path || image.LoadFile(path, page) != 0) return;
  image.ShowImageInfo(path, page);
}

void CKVXView::OnUpdateImageInfo(CCmdUI* ui) {
  CKVXScore* score = GetScore();
  const char* path = score ? GetPageImagePath(score->Current(), m_nRow) : nullptr;
  // Only the presence of a path is tested here; whether the image exists is checked when the
  // command runs.
  ui->Enable(path && path[0]);
}

// ---------------------------------------------------------------------------------------------------------------
// Owner-drawn voice items

void CKVXView::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
  if (!mis) return;
  mis->itemWidth = 64;
  mis->itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU));
}

void CKVXView::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  if (!dis || !dis->hDC) return;
  CDC* dc = dis->hDC;
  CRect rc(dis->rcItem);
  const BOOL bSelected = (dis->itemState & ODS_SELECTED) != 0;
  // An unselected item keeps the background colour the DC came with, which is read before any fill
  // changes it.
  const COLORREF back = bSelected ? GetSysColor(COLOR_HIGHLIGHT) : dc->GetBkColor();
  if (bSelected) dc->SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
  dc->FillSolidRect(rc, back);
  rc.DeflateRect(2, 2);
  if (dis->itemState & ODS_CHECKED) {
    CBitmap check;
    CDC mem;
    if (check.LoadOEMBitmap(OBM_CHECK) && mem.CreateCompatibleDC(dc)) {
      CBitmap* old = mem.SelectObject(&check);
      const CSize size = check.GetBitmapDimension();
      dc->BitBlt(rc.left, rc.top + (rc.Height() - size.cy) / 2, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
      mem.SelectObject(old);
    }
  }
  const int voice = static_cast<int>(dis->itemData);
  // The inner height serves as the column width at both ends: with 16 pixels, the text starts 16
  // to the right of the edge, leaving room for the check mark, and the colour square takes the
  // last 16.
  const int height = rc.Height();
  CString text;
  text.Format(IDS_VOICE_ITEM, voice);
  dc->SetBkMode(TRANSPARENT);
  dc->TextOut(rc.left + height, rc.top, text.c_str(), text.GetLength());
  CRect square(rc.right - height, rc.top, rc.right, rc.bottom);
  // Voice colours start after slot 15: voice 1 is drawn with slot 16.
  dc->FillSolidRect(square, GetColourSlot(15 + voice));
  dc->DrawEdge(&square, EDGE_SUNKEN, BF_RECT);
  // FillSolidRect leaves its colour behind as the DC's background colour, so the row's own colour
  // is put back after the square.
  dc->SetBkColor(back);
}
