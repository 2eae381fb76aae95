/*
 * Creates the combo and list boxes that edit MIDI values in place or stand in a host's dialog, and
 * fills them from the device tables or the current document. The in-place Create methods make the
 * window and bind it to the document current at that moment; the key, colour and undo handlers
 * then test that binding and fall back to framework behaviour without it. The device combo is
 * never bound, so it acts as an ordinary control. Instrument names and voice colours are instead
 * looked up through g_pCurMidDoc when a list is filled or drawn, so the right document must be
 * current then.
 */
#include "midi/engine/midi_controls.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "midi/engine/keyboard.h"
#include "midi/engine/midi_doc.h"
#include "midi/engine/midi_object.h"
#include "midi/engine/midi_song.h"
#include "midi/engine/midi_track.h"
#include "midi/engine/name_sets.h"
#include "midi/engine/score_table.h"

namespace midi {

namespace {

// Tab moves on to the next window, or round to the first sibling; its key-up and character go nowhere.
bool TabMovesOn(CWnd* self, const InPlaceFields& f, UINT ch) {
  // Moving the focus makes a combo box send CBN_KILLFOCUS, so leaving by Tab also passes through
  // OnEditBoundary.
  if (!f.m_pMidDoc || ch != VK_TAB) return false;
  CWnd* next = self->GetWindow(GW_HWNDNEXT);
  if (!next) next = self->GetWindow(GW_HWNDFIRST);
  if (next) next->SetFocus();
  return true;
}
bool TabSwallowed(const InPlaceFields& f, UINT ch) { return f.m_pMidDoc && ch == VK_TAB; }

// White ground, black text, the source's brush or the white stock brush; the framework's colours without a
// document and a brush.
HBRUSH InPlaceColours(const InPlaceFields& f, CDC* dc) {
  CBrush* brush = f.m_pBrushSource ? f.m_pBrushSource->GetBrush() : nullptr;
  if (!f.m_pMidDoc && !brush) return nullptr;
  if (dc) {
    dc->SetBkColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));
  }
  return brush ? brush : static_cast<CBrush*>(GetStockObject(WHITE_BRUSH));
}

// The pointers are borrowed, not owned. The track is narrowed to a signed byte, which holds the
// negative score-part indices as well as 127 for none. The brush source is not touched here.
void BindFields(InPlaceFields& f, CMidiEvent* event, int value, CInPlaceOwner* owner, int track) {
  f.m_pMidDoc = g_pCurMidDoc;
  f.m_pEvent = event;
  f.m_nValue = value;
  f.m_pOwnerList = owner;
  f.m_nTrack = static_cast<signed char>(track);
}

// The bitmap of an item without a voice: a note head with its stem and flag on white, 32 x 32, one bit a pixel
// (rows padded to 16 bits; a set bit is white).
void MakeItemBitmap(CBitmap& b) {
  // 32 pixels take 4 bytes, already a multiple of 16 bits, so the rows need no padding bytes.
  std::array<BYTE, 32 * 4> bits;
  bits.fill(0xFF);
  auto ink = [&](int x, int y) {
    // The leftmost pixel is the high bit: x = 17, y = 4 clears bit 0x40 of byte 4 * 4 + 2 = 18.
    bits[static_cast<std::size_t>(y * 4 + x / 8)] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 12, dy = y - 24;
      // The sum reaches its limit of 324 at dx = 9 or dy = 6, so the head covers x 3 to 21 and y
      // 18 to 30.
      if (dx * dx * 4 + dy * dy * 9 <= 36 * 9) ink(x, y);                    // the head, an ellipse 12 x 8
      if (x >= 17 && x <= 18 && y >= 4 && y <= 23) ink(x, y);                // the stem
      // The flag widens downwards: one pixel at y = 4, and x 19 to 23 at y = 12.
      if (x >= 19 && x <= 19 + (y - 4) / 2 && y >= 4 && y <= 12) ink(x, y);  // the flag
    }
  b.CreateBitmap(32, 32, 1, 1, bits.data());
}

}  // namespace

// The low byte of the version word is the major version. With h = 20 and less = 6 the result is
// 14, or 17 before version 4. A small h gives zero or less, so the callers raise the result to at
// least 1.
int InPlaceFields::ItemHeight(int h, int less) { return LOBYTE(LOWORD(GetVersion())) < 4 ? h - 3 : h - less; }

// -- The in-place combo box ----------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CInPlaceCombo, CComboBox)
BEGIN_MESSAGE_MAP(CInPlaceCombo, CComboBox)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT_EX(CBN_KILLFOCUS, &CInPlaceCombo::OnEditBoundary)
ON_CONTROL_REFLECT_EX(CBN_CLOSEUP, &CInPlaceCombo::OnEditBoundary)
ON_CONTROL_REFLECT_EX(CBN_SELENDOK, &CInPlaceCombo::OnEditBoundary)
END_MESSAGE_MAP()

BOOL CInPlaceCombo::Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track) {
  const int h = r.bottom - r.top;
  // A combo box's window rectangle includes its drop-down list, so a field 20 high gets a box 240
  // high.
  CRect box(r.left, r.top, r.right, r.top + 12 * h);
  if (!CComboBox::Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, box, parent,
                         kInPlaceComboId))
    return FALSE;
  // Binding comes after the window is made, so a failed Create leaves the fields as they were.
  BindFields(*this, event, value, owner, track);
  // The selection field fills the rectangle given, less the combo box's frame.
  SetItemHeight(-1, static_cast<UINT>(std::max(1, ItemHeight(h, 6))));
  return TRUE;
}

HBRUSH CInPlaceCombo::CtlColor(CDC* dc, UINT) { return InPlaceColours(*this, dc); }

void CInPlaceCombo::OnKeyDown(UINT ch, UINT rep, UINT flags) {
  if (!TabMovesOn(this, *this, ch)) CComboBox::OnKeyDown(ch, rep, flags);
}
void CInPlaceCombo::OnKeyUp(UINT ch, UINT rep, UINT flags) {
  if (!TabSwallowed(*this, ch)) CComboBox::OnKeyUp(ch, rep, flags);
}
void CInPlaceCombo::OnChar(UINT ch, UINT rep, UINT flags) {
  // This message carries a character, not a virtual key, so a tab character is turned into the key
  // TabSwallowed compares with; 0 matches nothing.
  if (!TabSwallowed(*this, ch == '\t' ? VK_TAB : 0)) CComboBox::OnChar(ch, rep, flags);
}

BOOL CInPlaceCombo::OnEditBoundary() {
  // FALSE lets the reflected notification go on to the parent window, so a combo box without an
  // event still reports to its dialog; TRUE ends it here.
  if (!m_pMidDoc || !m_pEvent) return FALSE;
  // The boundary belongs to the document the editor was made for, whichever is current now.
  CurrentMidDoc current(m_pMidDoc);
  // The group encloses no change; opening and closing it is what marks the boundary.
  BeginUndoGroup(nullptr);
  EndUndoGroup(nullptr);
  return TRUE;
}

// -- The in-place list box -----------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CInPlaceListBox, CListBox)
BEGIN_MESSAGE_MAP(CInPlaceListBox, CListBox)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

BOOL CInPlaceListBox::Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner,
                             int track) {
  const int h = r.bottom - r.top;
  CRect box(r.left, r.top, r.right, r.top + 12 * h);
  if (!CListBox::Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, box, parent, kInPlaceComboId)) return FALSE;
  BindFields(*this, event, value, owner, track);
  // In a list box whose rows share one height, index 0 sets the height of them all.
  SetItemHeight(0, static_cast<UINT>(std::max(1, ItemHeight(h, 6))));
  return TRUE;
}

HBRUSH CInPlaceListBox::CtlColor(CDC* dc, UINT) { return InPlaceColours(*this, dc); }

void CInPlaceListBox::OnKeyDown(UINT ch, UINT rep, UINT flags) {
  if (!TabMovesOn(this, *this, ch)) CListBox::OnKeyDown(ch, rep, flags);
}
void CInPlaceListBox::OnKeyUp(UINT ch, UINT rep, UINT flags) {
  if (!TabSwallowed(*this, ch)) CListBox::OnKeyUp(ch, rep, flags);
}
void CInPlaceListBox::OnChar(UINT ch, UINT rep, UINT flags) {
  if (!TabSwallowed(*this, ch == '\t' ? VK_TAB : 0)) CListBox::OnChar(ch, rep, flags);
}

// -- The device combo box ------------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDevCombo, CInPlaceCombo)

BOOL CDevCombo::Create(const RECT& r, CWnd* parent, int selDevice, BOOL input, UINT id, BOOL allowAll, BOOL visible) {
  // Fill reads these fields, so they are stored before either path reaches it.
  m_nSelDevice = selDevice;
  m_bInput = input ? 1 : 0;
  m_bAllowAll = allowAll ? 1 : 0;
  // A second call on a living control just refills it: rectangle, parent, id and visibility are
  // ignored, and the result is then Fill's own.
  if (IsWindow()) return Fill();
  if (!CComboBox::Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | (visible ? WS_VISIBLE : 0), r, parent, id))
    return FALSE;
  Fill();
  return TRUE;
}

BOOL CDevCombo::Fill() {
  const int count = std::min(m_bInput ? g_nInputDevices : g_nOutputDevices, 8);  // the mask has 8 bits
  const BYTE mask = m_bInput ? g_bInputDevMask : g_bOutputDevMask;
  int enabled = 0;
  // The enabled devices are counted before the list is touched, so that the early return below can
  // leave the old entries standing.
  for (int i = 0; i < count; ++i)
    if (mask & (1 << i)) ++enabled;
  if (enabled == 0 || !IsWindow()) return FALSE;
  SetRedraw(FALSE);
  ResetContent();
  int selected = -1;
  // With a single enabled device the entry would mean the same as that device, so it is left out.
  if (m_bAllowAll && enabled > 1) {
    const int at = AddString("All devices");
    SetItemData(at, kAllDevices);
    if (m_nSelDevice == kAllDevices) selected = at;
  }
  for (int i = 0; i < count; ++i) {
    if (!(mask & (1 << i))) continue;
    char label[40];
    if (m_nLabelMode == 2)
      std::snprintf(label, sizeof label, "%s",
                    (m_bInput ? g_aInputDevices[static_cast<std::size_t>(i)].Name()
                              : g_aOutputDevices[static_cast<std::size_t>(i)].caps.Name())
                        .c_str());
    else if (m_nLabelMode == 1)
      std::snprintf(label, sizeof label, "%c", 'A' + i);
    else
      std::snprintf(label, sizeof label, "%d", i);
    const int at = AddString(label);
    // Disabled devices leave gaps, so the device number is kept as item data. With three devices
    // and mask 0x05 the letters A and C stand at positions 0 and 1 with data 0 and 2; "All
    // devices" moves both down by one.
    SetItemData(at, static_cast<DWORD_PTR>(i));
    if (i == m_nSelDevice) selected = at;
  }
  SetRedraw(TRUE);
  // A wanted device that is disabled or missing falls back to the first entry; m_nSelDevice keeps
  // its value, so a later Fill can still find it.
  SetCurSel(selected >= 0 ? selected : 0);
  return TRUE;
}

// -- The instrument combo box --------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CInsCombo, CInPlaceCombo)

BOOL CInsCombo::Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track) {
  if (!CInPlaceCombo::Create(r, parent, event, value, owner, track)) return FALSE;
  // Null arguments keep the owner and event that the base Create has just bound.
  Fill(nullptr, nullptr);
  return TRUE;
}

void CInsCombo::Fill(CInPlaceOwner* owner, CMidiEvent* event) {
  if (owner) m_pOwnerList = owner;
  if (event) m_pEvent = event;
  int track = 0, channel = 255;
  // The event takes precedence over the owner as the source of track and channel.
  if (m_pEvent) {
    track = m_pEvent->m_cTrack == kNoTrack ? 0 : m_pEvent->m_cTrack;
    channel = m_pEvent->GetChannel();
  } else if (m_pOwnerList && m_pOwnerList->IsActive()) {
    track = m_pOwnerList->GetTrackIndex();
    // The owner counts channels from 1: its 10 becomes 9, while 0 becomes -1 and is caught by the
    // range test below.
    channel = m_pOwnerList->GetChannel() - 1;
  }
  // As an unsigned number a negative channel is huge, so one comparison sends both it and the
  // initial 255 to channel 0.
  if (static_cast<unsigned>(channel) > 15) channel = 0;
  CMidDoc* doc = g_pCurMidDoc;
  CMidiTrack* t = doc && track != kNoTrack ? doc->Song().GetTrack(track) : nullptr;
  // The owner and event are already stored at this point, so a call before the window exists still
  // counts for a later Fill.
  if (!IsWindow()) return;
  SetRedraw(FALSE);
  ResetContent();
  char name[kInstrumentNameChars + 1];
  // The combo box is not sorted, so an entry's position is its program number. Without a track the
  // names come from set 0. Refilling drops the selection and sets no new one.
  for (int program = 0; program < 128; ++program) {
    InstrNameFromSet(program, name, sizeof name, t ? t->VoiceNameSet(channel) : 0);
    AddString(name);
  }
  SetRedraw(TRUE);
}

// -- The voice list box --------------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CChanListBox, CInPlaceListBox)
BEGIN_MESSAGE_MAP(CChanListBox, CInPlaceListBox)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CChanListBox::CChanListBox() : m_hCursor(LoadStandardCursor(IDC_ARROW)) { MakeItemBitmap(m_bitmap); }

int CChanListBox::ShownTrack() const {
  CMidDoc* doc = g_pCurMidDoc;
  if (!doc) return kNoTrack;
  const int last = doc->Song().TrackCount() - 1;
  // Without tracks there is no last track to lower the index to (it would name a score part's track).
  if (last < 0 && m_nTrack >= 0) return kNoTrack;
  // With a last index of 4, both 9 and the unset 127 become 4; 2 and the negative score-part
  // indices pass unchanged.
  return std::min<int>(m_nTrack, last);
}

BOOL CChanListBox::Create(const RECT& r, CWnd* parent, CMidiEvent* event, int value, CInPlaceOwner* owner, int track,
                          CFont* font) {
  const int h = r.bottom - r.top;
  // Bound before the window is made, unlike in the base class, because MeasureItem reads
  // m_pOwnerList and the list box may ask for its row size during creation.
  BindFields(*this, event, value, owner, track);
  CRect box(r.left, r.top, r.right, r.top + 18 * h);
  if (!CListBox::Create(WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED, box, parent,
                        kChanListBoxId))
    return FALSE;
  SetItemHeight(0, static_cast<UINT>(std::max(1, ItemHeight(h, 5))));
  const int shown = ShownTrack();
  CMidiTrack* t = shown == kNoTrack || !g_pCurMidDoc ? nullptr : g_pCurMidDoc->Song().GetTrack(shown);
  const int voices = t ? t->GetVoiceCount() : 0;
  for (int d = 1; d <= voices; ++d) {
    // The text is what the item shows, so that sorting keeps the numbers in order.
    char text[12];
    std::snprintf(text, sizeof text, "%2u", static_cast<unsigned>(d));
    // Sorting decides the position, so the data goes to the index AddString returns. Voice numbers
    // start at 1, which leaves 0 to mark the item drawn as a bitmap.
    SetItemData(AddString(text), static_cast<DWORD_PTR>(d));
  }
  SetCurSel(1);
  SetFont(font, FALSE);
  m_bCreated = TRUE;
  return TRUE;
}

void CChanListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis || !dis->hDC) return;
  CDC* dc = dis->hDC;
  const CRect r = dis->rcItem;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  CBrush ground(selected ? RGB(0, 0, 255) : RGB(255, 255, 255));
  dc->FillRect(r, &ground);
  const auto d = static_cast<unsigned>(dis->itemData);
  if (d != 0) {
    // Declared outside the branch below so that the font outlives its use in the device context.
    CFont light;
    CFont* font = GetFont();
    if (m_pOwnerList && !m_pEvent) {
      light.CreateFont(std::min(r.Height(), r.Width()), 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
      font = &light;
    }
    CFont* old = font ? dc->SelectObject(font) : nullptr;
    TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    const int w = static_cast<int>(tm.tmAveCharWidth);
    char text[12];
    std::snprintf(text, sizeof text, "%2u", d);
    // The columns are measured in average character widths: with w = 7 the number takes x 0 to 21
    // and the colour bar 28 to 42 from the row's left edge.
    CRect number(r.left, r.top, r.left + 3 * w, r.bottom);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    dc->DrawText(text, -1, &number, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const int shown = ShownTrack();
    CMidiTrack* t = shown == kNoTrack || !g_pCurMidDoc ? nullptr : g_pCurMidDoc->Song().GetTrack(shown);
    const int voice = static_cast<int>(d - 1);
    // Voices are shown from 1 but indexed from 0. Without a track the default colours repeat after
    // 16, so item 17 gets colour 0 again.
    const COLORREF colour = t ? t->GetVoiceColour(voice) : g_aVoiceColours[voice & 15];
    dc->FillSolidRect(CRect(r.left + 4 * w, r.top + 2, r.left + 6 * w, r.bottom - 2), colour);
    // The old font goes back before light is destroyed, since a font must not be deleted while
    // selected.
    if (old) dc->SelectObject(old);
  } else {
    // The picture is a centred square one pixel clear of top and bottom: a row 64 x 18 gives a
    // side of 16 starting at x = 24. Rows of height 2 or less draw none.
    const int side = r.Height() - 2;
    if (side > 0) {
      // Ink is the text colour and paper the background colour when one bit a pixel meets colour.
      dc->SetTextColor(RGB(0, 0, 0));
      dc->SetBkColor(RGB(255, 255, 255));
      CDC bitmapDc;
      bitmapDc.CreateCompatibleDC(dc);
      CBitmap* old = bitmapDc.SelectObject(&m_bitmap);
      dc->StretchBlt(r.left + (r.Width() - side) / 2, r.top + 1, side, side, &bitmapDc, 0, 0, 32, 32,
                     selected ? NOTSRCCOPY : SRCCOPY);
      // m_bitmap is used again for later items, so it must be released from this temporary context
      // first.
      bitmapDc.SelectObject(old);
    }
  }
}

void CChanListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (!mis) return;
  if (m_pOwnerList && m_pOwnerList->IsActive()) {
    mis->itemWidth = static_cast<UINT>(m_pOwnerList->GetItemWidth());
    // Integer division rounds down: an owner row of 22 gives 16.
    mis->itemHeight = static_cast<UINT>(m_pOwnerList->GetItemHeight() * 3 / 4);
  } else {
    mis->itemWidth = 64;
    mis->itemHeight = 12;
  }
}

BOOL CChanListBox::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(m_hCursor);
  // TRUE stops further handling, which could replace the cursor just set.
  return TRUE;
}

}  // namespace midi

// -- The exports ---------------------------------------------------------------------------------------------------

KELVO_EXPORT midi::CDevCombo* VLMMIDI_CreateDevCombo(CWnd* parent, int id) {
  auto* combo = new midi::CDevCombo;
  // Hidden, output devices, "All devices" selected but not offered; the host places and shows it.
  combo->Create(CRect(0, 0, 0, 500), parent, midi::kAllDevices, FALSE, static_cast<UINT>(id), FALSE, FALSE);
  if (combo->IsWindow() && parent) combo->SetFont(parent->GetFont(), FALSE);
  return combo;
}

KELVO_EXPORT midi::CInsCombo* VLMMIDI_CreateInsCombo(void* key, void* score, CWnd* parent) {
  // The key and score matter just when no document is current. The second test catches a lookup
  // that left none, before anything is allocated.
  if (!midi::g_pCurMidDoc) midi::FindScoreEntry(key, score);
  if (!midi::g_pCurMidDoc) return nullptr;
  auto* combo = new midi::CInsCombo;
  // With neither event nor owner, Fill takes the names for track 0 and channel 0.
  combo->Create(CRect(0, 0, 0, 12), parent, nullptr, 0, nullptr, midi::kNoTrack);
  if (combo->IsWindow() && parent) combo->SetFont(parent->GetFont(), FALSE);
  return combo;
}
