/*
 * Edits which drum key belongs to each staff position, by dragging between a position and a drum
 * name in either direction. The control works on its own copy of the global map, where key 0 means
 * unassigned; GetMap copies the result out, and g_abDrumMap is not written here. Init lays out the
 * name and position items, the mouse handlers change the map, and painting draws a line from each
 * assigned position to its name. The map and the key inside the position item hold the same value
 * and must be changed together. With Shift held, the item under the mouse is also sounded.
 */
#include "app/drum_set_dlg.h"

#include <cstdlib>
#include <cstring>

#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "platform/clock/clock.h"
#include "platform/framework/messages.h"

namespace {

// Indexed by position, counted upwards from the bottom: entry 0 gives key 36 to the lowest
// position.
const BYTE kDefaultDrumMap[kDrumPositions] = {36, 61, 60, 63, 35, 37, 38, 42, 44, 69, 70, 67, 45,
                                              50, 53, 49, 54, 55, 56, 76, 57, 75, 59, 79, 81};

// Geometry of the items, in control pixels. Each next item of a run lies one step higher.
constexpr int kStep = 15;
// Keys up to 59 are listed right of the staff, the higher ones left of it.
constexpr int kRightNamesLeft = 358, kRightNamesRight = 458, kLastRightNameKey = 59;
constexpr int kLeftNamesLeft = 2, kLeftNamesRight = 102, kLeftNamesTop = 351, kLeftNamesBottom = 364;
// Ledger positions start at the ledger lines, the nine staff positions 8-16 at the staff lines.
constexpr int kLedgerInset = 46, kStaffInset = 6, kRightInset = 6;
constexpr int kFirstStaffPosition = 8, kLastStaffPosition = 16;
constexpr int kFontPoints = 90;  // tenths of a point
constexpr int kNameBufferSize = 60;

CPoint Anchor1(const DrumItem& d) { return CPoint(d.x1, d.y1); }
CPoint Anchor2(const DrumItem& d) { return CPoint(d.x2, d.y2); }
// A negative coordinate marks an anchor that is not used; names have just one anchor.
bool Counts(CPoint p) { return p.x >= 0 && p.y >= 0; }
// Names and positions are both numbered from 0, so the kind has to match too. The key is left out
// because a position's key changes with editing.
bool SameItem(const DrumItem& a, const DrumItem& b) { return a.kind == b.kind && a.index == b.index; }
CRect RectOf(const DrumItem& d) { return CRect(d.left, d.top, d.right, d.bottom); }

}  // namespace

// The target needs room for kDrumPositions bytes; null is ignored.
void LoadDefaultDrumSet(BYTE* pMap) {
  if (pMap) std::memcpy(pMap, kDefaultDrumMap, sizeof kDefaultDrumMap);
}

// -- The control ---------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDrumSetCtrl, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_RBUTTONDOWN()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDrumSetCtrl::CDrumSetCtrl() {
  // Gives the map valid contents even before Init has run. An entry of -1 in the other table means
  // that the key has no name item yet.
  std::memcpy(m_abMap, g_abDrumMap, sizeof m_abMap);
  for (int& i : m_anKeyToName) i = -1;
}

CDrumSetCtrl::~CDrumSetCtrl() = default;

// Builds everything from scratch, so it can be called again. If the staff bitmap is missing it
// returns FALSE with both item lists still empty, and the control then has nothing to hit or link.
BOOL CDrumSetCtrl::Init() {
  m_aNames.clear();
  m_aPositions.clear();
  for (int& i : m_anKeyToName) i = -1;
  m_bDragging = m_bHasTarget = false;
  std::memcpy(m_abMap, g_abDrumMap, sizeof m_abMap);
  for (int key = kFirstDrumKey; key <= kLastDrumKey; ++key) {
    // Zeroed, so a lookup that writes nothing leaves an empty name.
    char name[kNameBufferSize] = {};
    VLMMIDI_GetDrumName(kDrumNameSet, key, name, kNameBufferSize);
    m_astrNames[key - kFirstDrumKey] = name;
  }
  m_bmStaff.DeleteObject();
  if (!m_bmStaff.LoadBitmap(IDB_DRUM_STAFF)) return FALSE;
  const CSize size = m_bmStaff.GetBitmapDimension();
  // Centres the bitmap in the drawing area. The positions and the right-hand names are placed
  // relative to this rectangle.
  const int left = (kWidth - size.cx) / 2, top = (kHeight - size.cy) / 2;
  m_rcBitmap = CRect(left, top, left + size.cx, top + size.cy);
  m_crBackground = kBackground, m_crLine = kLine, m_crText = kText, m_crHighlight = kHighlight;

  for (int key = kFirstDrumKey; key <= kLastDrumKey; ++key) {
    DrumItem d{};
    d.kind = DRUMITEM_NAME;
    d.key = key;
    d.index = static_cast<int>(m_aNames.size());
    if (key <= kLastRightNameKey) {
      const int k = key - kFirstDrumKey;
      d.left = kRightNamesLeft, d.right = kRightNamesRight;
      // Rows are 13 pixels high and 15 apart. With the bitmap's bottom at 400, the first name
      // spans 385 to 398 and the next one 370 to 383.
      d.top = m_rcBitmap.bottom - 15 - kStep * k, d.bottom = m_rcBitmap.bottom - 2 - kStep * k;
      // The anchor, where a link ends, is the edge facing the staff: the left edge in this column,
      // the right edge in the other.
      d.x1 = kRightNamesLeft;
    } else {
      // Restarts the count for the left column, so key 60 gets row 0 at the bottom.
      const int k = key - kLastRightNameKey - 1;
      d.left = kLeftNamesLeft, d.right = kLeftNamesRight;
      d.top = kLeftNamesTop - kStep * k, d.bottom = kLeftNamesBottom - kStep * k;
      d.x1 = kLeftNamesRight;
    }
    d.y1 = (d.top + d.bottom) / 2;
    // Marks the second anchor as unused for DrawLink.
    d.x2 = d.y2 = -1;
    m_anKeyToName[key - kFirstDrumKey] = d.index;
    m_aNames.push_back(d);
  }
  for (int i = 0; i < kDrumPositions; ++i) {
    DrumItem d{};
    d.kind = DRUMITEM_POSITION;
    d.index = i;
    d.key = m_abMap[i];
    const bool onStaff = i >= kFirstStaffPosition && i <= kLastStaffPosition;
    d.left = m_rcBitmap.left + (onStaff ? kStaffInset : kLedgerInset);
    d.right = m_rcBitmap.right - kRightInset;
    d.top = m_rcBitmap.bottom - 15 - kStep * i, d.bottom = m_rcBitmap.bottom - 1 - kStep * i;
    // A position can be linked from both ends; DrawLink picks the nearer one.
    d.x1 = d.left, d.x2 = d.right;
    d.y1 = d.y2 = (d.top + d.bottom) / 2;
    m_aPositions.push_back(d);
  }
  if (!m_font.IsValid()) m_font.CreatePointFont(kFontPoints, "Arial");
  if (!m_penLine.IsValid()) m_penLine.CreatePen(PS_SOLID, 1, m_crLine);
  if (!m_penHighlight.IsValid()) m_penHighlight.CreatePen(PS_SOLID, 1, m_crHighlight);
  return TRUE;
}

void CDrumSetCtrl::ResetToDefault() {
  LoadDefaultDrumSet(m_abMap);
  // Brings the keys in the items, which painting and sounding use, into line with the new map.
  for (DrumItem& d : m_aPositions) d.key = m_abMap[d.index];
  if (IsWindow()) Invalidate(FALSE);
}

// Asks at most once, at the first unassigned position, and a Yes accepts the gaps. A full map
// returns TRUE without a question.
BOOL CDrumSetCtrl::IsComplete() {
  for (BYTE key : m_abMap)
    if (key == 0) return AfxMessageBox(IDS_DRUM_SET_INCOMPLETE, MB_YESNO | MB_ICONQUESTION) == IDYES;
  return TRUE;
}

void CDrumSetCtrl::GetMap(BYTE* pMap) const {
  if (pMap) std::memcpy(pMap, m_abMap, sizeof m_abMap);
}

// Searches names before positions, and each list from its end, so the item added later wins where
// two overlap. The item is copied out, and pItem may be null.
BOOL CDrumSetCtrl::HitTest(int x, int y, DrumItem* pItem) const {
  for (const auto* list : {&m_aNames, &m_aPositions})
    for (auto it = list->rbegin(); it != list->rend(); ++it)
      if (RectOf(*it).PtInRect(CPoint(x, y))) {
        if (pItem) *pItem = *it;
        return TRUE;
      }
  return FALSE;
}

const DrumItem* CDrumSetCtrl::NameOfKey(int key) const {
  // A stored key outside the drum keys has no name to link to; it stays in the map as it is.
  if (key < kFirstDrumKey || key > kLastDrumKey) return nullptr;
  const int index = m_anKeyToName[key - kFirstDrumKey];
  // The range check also covers the -1 entries and an empty list.
  return index >= 0 && index < static_cast<int>(m_aNames.size()) ? &m_aNames[static_cast<std::size_t>(index)] : nullptr;
}

bool CDrumSetCtrl::IsHighlighted(const DrumItem& item) const {
  return (m_bDragging && SameItem(item, m_source)) || (m_bHasTarget && SameItem(item, m_target));
}

// -- Sounding ------------------------------------------------------------------------------------------------------

void CDrumSetCtrl::Sound(CPoint p) {
  DrumItem item;
  if (HitTest(p.x, p.y, &item)) {
    // Moving within the same item lets its note go on instead of striking it again.
    if (item.key == m_nSoundKey) return;
    // The key sounding before is stopped first, so that no note is left hanging on the player.
    StopSound();
    m_nSoundKey = item.key;
    VLMMIDI_StartNote(kDrumChannel, item.key, kDrumVelocity);
  } else {
    StopSound();
  }
}

void CDrumSetCtrl::StopSound() {
  // A negative key means that nothing sounds, so repeated calls do no harm.
  if (m_nSoundKey < 0) return;
  VLMMIDI_StopNote(kDrumChannel, m_nSoundKey);
  m_nSoundKey = -1;
}

// -- Mouse and focus -----------------------------------------------------------------------------------------------

void CDrumSetCtrl::OnLButtonDown(UINT flags, CPoint p) {
  // With capture, moves and the button's release arrive even outside the control. Taking the focus
  // lets OnKillFocus end the drag if the user switches away.
  SetCapture();
  SetFocus();
  if (flags & MK_SHIFT) Sound(p);
  if (m_bDragging) m_bDragging = m_bHasTarget = false;
  DrumItem item;
  if (HitTest(p.x, p.y, &item)) {
    // A copy, so the drag does not depend on the item lists.
    m_source = item;
    m_bDragging = true;
    m_bHasTarget = false;
  }
  Invalidate(FALSE);
  UpdateWindow();
}

void CDrumSetCtrl::OnMouseMove(UINT flags, CPoint p) {
  if (m_bDragging) {
    DrumItem item;
    // A target must be of the other kind than the source; two names or two positions cannot be
    // joined.
    if (HitTest(p.x, p.y, &item) && item.kind != m_source.kind) {
      // Repaints when the target changes, not at each mouse move.
      if (!m_bHasTarget || !SameItem(item, m_target)) {
        m_target = item;
        m_bHasTarget = true;
        Invalidate(FALSE);
        UpdateWindow();
      }
    } else if (m_bHasTarget) {
      // The mouse has left the target, so letting go now would assign nothing.
      m_bHasTarget = false;
      Invalidate(FALSE);
      UpdateWindow();
    }
  }
  if ((flags & MK_LBUTTON) && (flags & MK_SHIFT)) Sound(p);
}

void CDrumSetCtrl::OnLButtonUp(UINT, CPoint) {
  if (m_bDragging) {
    if (m_bHasTarget) {
      // Sorts out which end is the position, so both directions give the same result: dragging key
      // 42 to position 7, or position 7 to key 42, stores 42 in m_abMap[7]. An earlier key is
      // overwritten, and one key may serve several positions.
      const DrumItem& position = m_source.kind == DRUMITEM_POSITION ? m_source : m_target;
      const DrumItem& name = m_source.kind == DRUMITEM_POSITION ? m_target : m_source;
      if (position.index >= 0 && position.index < kDrumPositions) {
        m_abMap[position.index] = static_cast<BYTE>(name.key);
        m_aPositions[static_cast<std::size_t>(position.index)].key = name.key;
      }
    }
    m_bDragging = m_bHasTarget = false;
    Invalidate(FALSE);
    UpdateWindow();
  }
  StopSound();
  // Capture is released just when this control holds it, so another window's capture is left
  // alone.
  if (GetCapture() == this) ReleaseCapture();
}

// During a drag the right button cancels it; otherwise it clears the position under the mouse.
// After a cancel the capture stays until the left button comes up, and OnLButtonUp then assigns
// nothing.
void CDrumSetCtrl::OnRButtonDown(UINT, CPoint p) {
  if (m_bDragging) {
    m_bDragging = m_bHasTarget = false;
  } else {
    DrumItem item;
    if (!HitTest(p.x, p.y, &item) || item.kind != DRUMITEM_POSITION) return;
    m_abMap[item.index] = 0;
    m_aPositions[static_cast<std::size_t>(item.index)].key = 0;
  }
  Invalidate(FALSE);
  UpdateWindow();
}

// Ends whatever is in progress without changing the map: capture, drag and sounding note.
void CDrumSetCtrl::OnKillFocus(CWnd* next) {
  CWnd::OnKillFocus(next);
  if (GetCapture() == this) ReleaseCapture();
  if (m_bDragging) {
    m_bDragging = m_bHasTarget = false;
    Invalidate(FALSE);
  }
  StopSound();
}

void CDrumSetCtrl::FreeGdiObjects() {
  m_bmBackground.DeleteObject();
  m_bmCompose.DeleteObject();
  m_font.DeleteObject();
  m_penLine.DeleteObject();
  m_penHighlight.DeleteObject();
  m_bmStaff.DeleteObject();
}

void CDrumSetCtrl::OnDestroy() {
  // Silences a held note while the control still exists, then frees its drawing objects before the
  // base class finishes.
  StopSound();
  FreeGdiObjects();
  CWnd::OnDestroy();
}

// -- Drawing -------------------------------------------------------------------------------------------------------

void CDrumSetCtrl::DrawBackground(CDC* dc) {
  dc->FillSolidRect(CRect(0, 0, kWidth, kHeight), m_crBackground);
  if (m_bmStaff.IsValid()) {
    CDC src;
    src.CreateCompatibleDC(dc);
    CBitmap* old = src.SelectObject(&m_bmStaff);
    dc->BitBlt(m_rcBitmap.left, m_rcBitmap.top, m_rcBitmap.Width(), m_rcBitmap.Height(), &src, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory context before that goes out of scope, since GDI does
    // not delete a bitmap that is still selected.
    src.SelectObject(old);
  }
  CFont* oldFont = m_font.IsValid() ? dc->SelectObject(&m_font) : nullptr;
  dc->SetTextColor(m_crText);
  dc->SetBkColor(m_crBackground);
  for (const DrumItem& d : m_aNames) {
    // Highlighted names are left out because DrawHighlighted draws them later in the other colour.
    if (IsHighlighted(d)) continue;
    CRect r = RectOf(d);
    const CString& text = m_astrNames[d.key - kFirstDrumKey];
    // Aligns the text to the side of its anchor, so it touches the link. In the right column 358
    // is less than the middle, 408, giving left; in the left column 102 is more than 52, giving
    // right.
    const UINT align = d.x1 < (d.left + d.right) / 2 ? DT_LEFT : DT_RIGHT;
    dc->DrawText(text.c_str(), text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
  }
  if (oldFont) dc->SelectObject(oldFont);
}

// Tries the usable anchor pairs and joins the two that are closest horizontally; height is
// ignored. With position ends at 120 and 340 and a name at 358, the distances are 238 and 18, so
// the line starts at 340.
void CDrumSetCtrl::DrawLink(CDC* dc, const DrumItem& a, const DrumItem& b, CPen* pen) {
  const CPoint pa[2] = {Anchor1(a), Anchor2(a)}, pb[2] = {Anchor1(b), Anchor2(b)};
  int best = -1;
  CPoint from, to;
  for (const CPoint& p : pa)
    for (const CPoint& q : pb) {
      if (!Counts(p) || !Counts(q)) continue;
      const int distance = std::abs(p.x - q.x);
      if (best < 0 || distance < best) best = distance, from = p, to = q;
    }
  // No pair had two usable anchors, so there is nothing to draw.
  if (best < 0) return;
  CPen* old = dc->SelectObject(pen);
  dc->MoveTo(from);
  dc->LineTo(to);
  dc->SelectObject(old);
}

void CDrumSetCtrl::DrawHighlighted(CDC* dc, const DrumItem& item) {
  if (item.kind == DRUMITEM_POSITION) {
    CBrush brush(m_crHighlight);
    dc->FrameRect(RectOf(item), &brush);
    return;
  }
  // Guards the name table's index below.
  if (item.key < kFirstDrumKey || item.key > kLastDrumKey) return;
  CFont* oldFont = m_font.IsValid() ? dc->SelectObject(&m_font) : nullptr;
  dc->SetTextColor(m_crHighlight);
  dc->SetBkColor(m_crBackground);
  CRect r = RectOf(item);
  const CString& text = m_astrNames[item.key - kFirstDrumKey];
  const UINT align = item.x1 < (item.left + item.right) / 2 ? DT_LEFT : DT_RIGHT;
  dc->DrawText(text.c_str(), text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align);
  if (oldFont) dc->SelectObject(oldFont);
}

// Paints straight to the given context when there are no off-screen bitmaps. OnPaint repeats the
// same steps on its bitmaps, so a change to the drawing order belongs in both.
void CDrumSetCtrl::Draw(CDC* dc) {
  DrawBackground(dc);
  for (const DrumItem& position : m_aPositions) {
    if (position.key == 0) continue;
    const DrumItem* name = NameOfKey(position.key);
    // When both ends are highlighted, their link is left to the highlight pen further down.
    if (!name || (IsHighlighted(position) && IsHighlighted(*name))) continue;
    DrawLink(dc, position, *name, &m_penLine);
  }
  if (m_bDragging) {
    DrawHighlighted(dc, m_source);
    if (m_bHasTarget) {
      DrawHighlighted(dc, m_target);
      DrawLink(dc, m_source, m_target, &m_penHighlight);
    }
  }
}

void CDrumSetCtrl::OnPaint() {
  CPaintDC dc(this);
  // The two bitmaps are made at the first paint and kept. If either fails, both are dropped and
  // the flag stops later paints from trying again.
  if (!m_bOffscreenFailed && !m_bmCompose.IsValid()) {
    if (!m_bmBackground.CreateCompatibleBitmap(&dc, kWidth, kHeight) ||
        !m_bmCompose.CreateCompatibleBitmap(&dc, kWidth, kHeight)) {
      m_bmBackground.DeleteObject();
      m_bmCompose.DeleteObject();
      m_bOffscreenFailed = true;
    }
  }
  if (m_bOffscreenFailed) {
    Draw(&dc);
    return;
  }
  // The background with staff and names in its own picture, then links and drag feedback over a copy of it.
  CDC back, compose;
  back.CreateCompatibleDC(&dc);
  compose.CreateCompatibleDC(&dc);
  CBitmap* oldBack = back.SelectObject(&m_bmBackground);
  CBitmap* oldCompose = compose.SelectObject(&m_bmCompose);
  DrawBackground(&back);
  compose.BitBlt(0, 0, kWidth, kHeight, &back, 0, 0, SRCCOPY);
  for (const DrumItem& position : m_aPositions) {
    if (position.key == 0) continue;
    const DrumItem* name = NameOfKey(position.key);
    if (!name || (IsHighlighted(position) && IsHighlighted(*name))) continue;
    DrawLink(&compose, position, *name, &m_penLine);
  }
  if (m_bDragging) {
    DrawHighlighted(&compose, m_source);
    if (m_bHasTarget) {
      DrawHighlighted(&compose, m_target);
      DrawLink(&compose, m_source, m_target, &m_penHighlight);
    }
  }
  // The finished picture reaches the screen in one copy, so the intermediate steps do not flicker.
  dc.BitBlt(0, 0, kWidth, kHeight, &compose, 0, 0, SRCCOPY);
  back.SelectObject(oldBack);
  compose.SelectObject(oldCompose);
}

// -- The dialog ----------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDrumSetDlg, CDialog)
ON_BN_CLICKED(IDC_DRUM_SET_DEFAULT, &CDrumSetDlg::OnDefault)
END_MESSAGE_MAP()

CDrumSetDlg::CDrumSetDlg(CWnd* pParent) : CDialog(IDD_DRUM_SET, pParent) {}

BOOL CDrumSetDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Without its bitmap the control shows empty; the dialog still opens.
  if (m_ctrl.SubclassDlgItem(IDC_DRUM_SET_CTRL, this)) m_ctrl.Init();
  Layout();
  return TRUE;
}

namespace {
CRect ChildRect(const CWnd* parent, const CWnd* child) {
  CRect r;
  child->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}
}  // namespace

// Sizes the dialog around the control's fixed drawing area, keeping the distances of the template.
// The old rectangles are measured before anything moves, because the new places are derived from
// them. If one of the windows is missing, the template's layout stays.
void CDrumSetDlg::Layout() {
  CWnd* frame = GetDlgItem(IDC_DRUM_SET_FRAME);
  CWnd* help = GetDlgItem(IDC_DRUM_SET_HELP);
  CWnd* buttons[3] = {GetDlgItem(IDCANCEL), GetDlgItem(IDC_DRUM_SET_DEFAULT), GetDlgItem(IDOK)};
  if (!m_ctrl.IsWindow() || !frame || !help || !buttons[0] || !buttons[1] || !buttons[2]) return;
  CRect client, window;
  GetClientRect(&client);
  GetWindowRect(&window);
  const CRect ctrl = ChildRect(this, &m_ctrl), oldFrame = ChildRect(this, frame), oldHelp = ChildRect(this, help);
  CRect b[3];
  for (int i = 0; i < 3; ++i) b[i] = ChildRect(this, buttons[i]);

  // The control's client area becomes exactly the drawing area.
  CRect ctrlClient;
  m_ctrl.GetClientRect(&ctrlClient);
  // Outer size minus client size is the border, which is added to the drawing size: an outer width
  // of 200 with a client width of 196 adds 4.
  const CRect newCtrl(ctrl.left, ctrl.top, ctrl.left + CDrumSetCtrl::kWidth + ctrl.Width() - ctrlClient.Width(),
                      ctrl.top + CDrumSetCtrl::kHeight + ctrl.Height() - ctrlClient.Height());
  // Each side of the frame keeps its old distance from the control.
  const CRect newFrame(newCtrl.left - (ctrl.left - oldFrame.left), newCtrl.top - (ctrl.top - oldFrame.top),
                       newCtrl.right + (oldFrame.right - ctrl.right), newCtrl.bottom + (oldFrame.bottom - ctrl.bottom));
  // Makes the right margin equal to the left one.
  const int width = newFrame.right + oldFrame.left;
  const int buttonsTop = newFrame.bottom + (b[2].top - oldFrame.bottom);
  // Three buttons leave four equal gaps: a width of 460 with buttons of 75 gives 235 / 4, so 58.
  const int gap = (width - b[0].Width() - b[1].Width() - b[2].Width()) / 4;
  int x = gap, buttonsBottom = buttonsTop;
  for (int i = 0; i < 3; ++i) {
    buttons[i]->MoveWindow(x, buttonsTop, b[i].Width(), b[i].Height());
    x += b[i].Width() + gap;
    buttonsBottom = std::max(buttonsBottom, buttonsTop + b[i].Height());
  }
  // Keeps the help line's old distance below the OK button, measured from the lowest button.
  const int helpTop = buttonsBottom + (oldHelp.top - b[2].bottom);
  help->MoveWindow(0, helpTop, width, oldHelp.Height());
  const int height = helpTop + oldHelp.Height() + (client.bottom - oldHelp.bottom);
  m_ctrl.MoveWindow(newCtrl);
  frame->MoveWindow(newFrame);
  // SetWindowPos takes the outer size, so the title bar and borders are added to the computed
  // client size.
  SetWindowPos(nullptr, 0, 0, width + window.Width() - client.Width(), height + window.Height() - client.Height(),
               SWP_NOMOVE | SWP_NOZORDER);
}

void CDrumSetDlg::OnOK() {
  // Answering No to the question about empty positions keeps the dialog open for more editing.
  if (!m_ctrl.IsComplete()) return;
  CDialog::OnOK();
}

// Changes just the control's copy of the map.
void CDrumSetDlg::OnDefault() { m_ctrl.ResetToDefault(); }
