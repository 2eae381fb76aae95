/*
 * Lets the user choose drawing colours in owner-drawn combo boxes and keeps them as little-endian
 * DWORDs in the KVXView settings block. OnInitDialog loads each box from its offset, the selection
 * handlers and OnReset change only the boxes, and OnOK writes the chosen colours back, so
 * cancelling leaves the block as it was. The combo box relies on its last item being "Other",
 * whose data SelectColor rewrites at each call.
 */
#include "app/voice_colors_dlg.h"

#include "app/message_dlg.h"
#include "app/settings.h"
#include "platform/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/gdi/gdi_objects.h"
#include "platform/text/resource_table.h"

namespace {
const char* const kColorNames[CColorComboBox::kStandardCount] = {"Black",  "Red",    "Green", "Blue", "Grey",
                                                                 "Purple", "Yellow", "Cyan",  "Pink"};
constexpr int kInsetX = 4, kInsetY = 2, kOtherTextX = 5, kOtherTextY = 2;
}  // namespace

// -- The colour combo box ------------------------------------------------------------------------------------------

const COLORREF CColorComboBox::s_aStandard[kStandardCount] = {0x000000, 0x0000FF, 0x00C000, 0xFF0000, 0x808080,
                                                              0x800080, 0x00FFFF, 0xFFFF00, 0xC080FF};

void CColorComboBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (mis) mis->itemHeight = kItemHeight;
}

// Draws a standard item as a colour swatch. The last item shows its text in the dropped list but a
// swatch in the closed field, where the colour itself matters.
void CColorComboBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!dis || !dis->hDC) return;
  CDC* dc = dis->hDC;
  const int saved = dc->SaveDC();
  CRect r = dis->rcItem;
  if (dis->itemState & ODS_FOCUS) dc->DrawFocusRect(r);
  dc->FillSolidRect(r, (dis->itemState & ODS_SELECTED) ? GetSysColor(COLOR_HIGHLIGHT) : dc->GetBkColor());
  // In an item 16 high the swatch runs from 2 below the top to 3 above the bottom, so it is 11
  // high.
  r = CRect(r.left + kInsetX, r.top + kInsetY, r.right - kInsetX, r.bottom - kInsetY - 1);
  const bool inField = (dis->itemState & ODS_COMBOBOXEDIT) != 0;
  const bool isOther = static_cast<int>(dis->itemID) == GetCount() - 1;
  // The item id is -1 when the box has no selection, hence the signed comparison.
  if (static_cast<int>(dis->itemID) >= 0 && (!isOther || inField)) {
    dc->FillSolidRect(r, static_cast<COLORREF>(dis->itemData));
  } else if (isOther) {
    CString text;
    text.LoadString(IDS_OTHER_COLOR);
    dc->TextOut(r.left + kOtherTextX, r.top - kOtherTextY, text.c_str(), text.GetLength());
  }
  dc->RestoreDC(saved);
}

// The data goes to the index AddString returns, but the other methods take the last index for
// "Other", so the box must not be sorted.
void CColorComboBox::Fill(COLORREF current) {
  ResetContent();
  for (int i = 0; i < kStandardCount; ++i) SetItemData(AddString(kColorNames[i]), s_aStandard[i]);
  CString other;
  other.LoadString(IDS_OTHER_COLOR);
  SetItemData(AddString(other), current);
}

// Stores the colour in the last item first, then looks for it among the standard ones, so a
// standard match wins. 0x0000FF (red, as a COLORREF has red in its low byte) selects item 1;
// 0x123456 matches none and selects item 9. An empty box gives CB_ERR.
int CColorComboBox::SelectColor(COLORREF color) {
  const int last = GetCount() - 1;
  if (last < 0) return CB_ERR;
  SetItemData(last, color);
  int index = last;
  for (int i = 0; i < last; ++i)
    if (static_cast<COLORREF>(GetItemData(i)) == color) {
      index = i;
      break;
    }
  SetCurSel(index);
  return index;
}

// With nothing selected the colour of the last item counts.
COLORREF CColorComboBox::GetSelectedColor() const {
  const int sel = GetCurSel();
  return static_cast<COLORREF>(GetItemData(sel >= 0 ? sel : GetCount() - 1));
}

COLORREF CColorComboBox::GetOtherColor() const { return static_cast<COLORREF>(GetItemData(GetCount() - 1)); }

// -- The dialogs ---------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVoiceColorsDlg, CDialog)
ON_BN_CLICKED(IDC_COLOR_RESET, &CVoiceColorsDlg::OnReset)
ON_CBN_SELCHANGE(IDC_COLOR_VOICE1, &CVoiceColorsDlg::OnColorSelected1)
ON_CBN_SELCHANGE(IDC_COLOR_VOICE1 + 1, &CVoiceColorsDlg::OnColorSelected2)
ON_CBN_SELCHANGE(IDC_COLOR_VOICE1 + 2, &CVoiceColorsDlg::OnColorSelected3)
ON_CBN_SELCHANGE(IDC_COLOR_VOICE1 + 3, &CVoiceColorsDlg::OnColorSelected4)
ON_CBN_SELCHANGE(IDC_COLOR_GENERAL, &CVoiceColorsDlg::OnColorSelectedGeneral)
END_MESSAGE_MAP()

CVoiceColorsDlg::CVoiceColorsDlg(UINT nTemplate, CWnd* pParent)
    : CDialog(nTemplate, pParent), m_nFirstIndex(nTemplate == IDD_HIDDEN_SYMBOL_COLORS ? 20 : 16) {}

// The voice colours lie at 68, 72, 76 and 80 for first index 16 (4 + 4 * 16 = 68), and at 84 to 96
// for first index 20.
int CVoiceColorsDlg::OffsetOf(UINT id) const {
  if (id == IDC_COLOR_GENERAL) return m_nFirstIndex == 20 ? kHiddenGeneralColorOffset : -1;
  return kViewColorTableOffset + 4 * (m_nFirstIndex + static_cast<int>(id - IDC_COLOR_VOICE1));
}

// Null for a box that OnInitDialog did not subclass, which lets the callers loop over all five ids
// with either template. The id must lie in 1136..1140, as it indexes the array unchecked.
CColorComboBox* CVoiceColorsDlg::Combo(UINT id) {
  CColorComboBox& box = m_aCombos[id - IDC_COLOR_VOICE1];
  return box.IsWindow() ? &box : nullptr;
}

BOOL CVoiceColorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (UINT id = IDC_COLOR_VOICE1; id <= IDC_COLOR_GENERAL; ++id) {
    const int offset = OffsetOf(id);
    CColorComboBox& box = m_aCombos[id - IDC_COLOR_VOICE1];
    if (offset < 0 || !GetDlgItem(id) || !box.SubclassDlgItem(id, this)) continue;
    // Index -1 sets the height of the closed field, not of the list items.
    box.SetItemHeight(-1, CColorComboBox::kItemHeight);
    const COLORREF current = platform::bytes::LoadLE32(g_KVXViewSettings + offset);
    box.Fill(current);
    box.SelectColor(current);
  }
  return TRUE;
}

// Only subclassed boxes are stored, and those have an offset of 0 or more, so the -1 of OffsetOf
// never reaches the block.
void CVoiceColorsDlg::OnOK() {
  for (UINT id = IDC_COLOR_VOICE1; id <= IDC_COLOR_GENERAL; ++id)
    if (CColorComboBox* box = Combo(id))
      platform::bytes::StoreLE32(g_KVXViewSettings + OffsetOf(id), box->GetSelectedColor());
  CDialog::OnOK();
}

void CVoiceColorsDlg::OnReset() {
  // A negative key state means the key is down.
  if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_CONTROL) < 0) {
    // Every box takes the colour the first one holds in its last item.
    MessageBeep(0);
    CColorComboBox* first = Combo(IDC_COLOR_VOICE1);
    if (!first) return;
    const COLORREF color = first->GetOtherColor();
    for (UINT id = IDC_COLOR_VOICE1; id <= IDC_COLOR_GENERAL; ++id)
      if (CColorComboBox* box = Combo(id)) box->SelectColor(color);
    return;
  }
  // As large as the whole settings block, because the defaults are read at the same offsets as the
  // live settings.
  BYTE defaults[kKVXViewSettingsSize] = {};
  CResourceBlob blob(IDS_SETTING_KVXVIEW, defaults, kKVXViewSettingsSize);
  for (UINT id = IDC_COLOR_VOICE1; id <= IDC_COLOR_GENERAL; ++id)
    if (CColorComboBox* box = Combo(id)) box->SelectColor(platform::bytes::LoadLE32(defaults + OffsetOf(id)));
}

// Choosing the last item opens the colour dialog, starting from the colour that item holds;
// cancelling keeps it. The closing SelectColor moves the selection to a standard item if the
// picked colour equals one, and copies the colour into the last item in any case.
void CVoiceColorsDlg::OnColorSelected(UINT id) {
  CColorComboBox* box = Combo(id);
  if (!box) return;
  COLORREF color = box->GetSelectedColor();
  if (box->GetCurSel() == box->GetCount() - 1) {
    COvColorDlg dlg(color, 0, this);
    if (dlg.DoModal() == IDOK) color = dlg.GetColor();
  }
  box->SelectColor(color);
}
