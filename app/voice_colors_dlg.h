// The voice colour dialogs: the colours the four voices are drawn in (template 216) and those of hidden symbols
// (template 20781), each chosen in an owner-drawn colour combo box. They read the KVXView settings block when
// they open and write it back on OK.
#pragma once

#include "platform/framework/controls.h"
#include "platform/framework/dialog.h"

constexpr UINT IDD_VOICE_COLORS = 216, IDD_HIDDEN_SYMBOL_COLORS = 20781;
constexpr UINT IDC_COLOR_VOICE1 = 1136, IDC_COLOR_GENERAL = 1140, IDC_COLOR_RESET = 1024;
constexpr UINT IDS_OTHER_COLOR = 24739;

// A combo box of the nine standard colours and a last item, "Other...", that holds the colour chosen otherwise.
// Each item's data is its colour; its text (what the ui agent sees) names the colour.
class CColorComboBox : public CComboBox {
 public:
  static constexpr int kStandardCount = 9;
  static constexpr UINT kItemHeight = 16;
  static const COLORREF s_aStandard[kStandardCount];

  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  // Fills the box with the standard colours and current as the last item.
  void Fill(COLORREF current);
  int SelectColor(COLORREF color);
  COLORREF GetSelectedColor() const;
  COLORREF GetOtherColor() const;
};

class CVoiceColorsDlg : public CDialog {
 public:
  static constexpr int kComboCount = 5;
  explicit CVoiceColorsDlg(UINT nTemplate = IDD_VOICE_COLORS, CWnd* pParent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnReset();
  void OnColorSelected(UINT id);
  void OnColorSelected1() { OnColorSelected(IDC_COLOR_VOICE1); }
  void OnColorSelected2() { OnColorSelected(IDC_COLOR_VOICE1 + 1); }
  void OnColorSelected3() { OnColorSelected(IDC_COLOR_VOICE1 + 2); }
  void OnColorSelected4() { OnColorSelected(IDC_COLOR_VOICE1 + 3); }
  void OnColorSelectedGeneral() { OnColorSelected(IDC_COLOR_GENERAL); }

  // The index, in the DWORD table at offset 4 of the KVXView block, of the first voice colour: 20 for the
  // hidden-symbol colours, else 16.
  int m_nFirstIndex;

 private:
  // The settings offset the box of that id shows, -1 for a box this template lacks.
  int OffsetOf(UINT id) const;
  CColorComboBox* Combo(UINT id);
  CColorComboBox m_aCombos[kComboCount];
  DECLARE_MESSAGE_MAP()
};

// Offsets of the general hidden-symbol colour and of the first entry of the colour table in the KVXView block.
constexpr int kHiddenGeneralColorOffset = 60, kViewColorTableOffset = 4;
