/*
 * Runs the shell's small dialogs. The Settings part is driven by one table: GetBit and SetBit look
 * up a control number there and go through ReadWord and WriteWord to the global word that holds
 * the bit, once when the dialog opens and again on OK. Step Drawing packs a tag into a DWORD and
 * unpacks it for its caption, while the last two dialogs exchange edit fields with members.
 */
#include "app/small_dialogs.h"

#include <cstdio>

#include "app/notation_app.h"
#include "app/settings.h"

namespace {

// The blocks a Settings check box reads and writes its bit in.
enum class Word { ImageView, ViewDisplay, AppOptions, AppFlags, ScannerFlags };
struct SettingBit {
  UINT id;
  Word word;
  DWORD bit;
};
// The ids have to be unique, because FindBit stops at the first match. Bits for ImageView and
// ScannerFlags have to lie in the low 16, because WriteWord narrows those two words.
constexpr SettingBit kSettingBits[] = {{1040, Word::ImageView, 0x01},     {1041, Word::ViewDisplay, 0x2000},
                                       {1042, Word::ViewDisplay, 0x4000}, {1043, Word::AppOptions, 0x200},
                                       {1044, Word::ViewDisplay, 0x8000}, {1045, Word::AppFlags, APPFLAG_STEP_DRAWING},
                                       {1046, Word::ViewDisplay, 0x20},   {1047, Word::ScannerFlags, 0x01},
                                       {1048, Word::AppOptions, 0x100},   {1049, Word::ViewDisplay, 0x1000}};

DWORD ReadWord(Word w) {
  switch (w) {
    case Word::ImageView:
      return LoadLE16(g_ImageViewSettings);
    case Word::ViewDisplay:
      return GetViewDisplayBits();
    case Word::AppOptions:
      return GetAppOptions();
    case Word::AppFlags:
      return theApp.m_nAppFlags;
    case Word::ScannerFlags:
      return LoadLE16(g_ScannerSettings + scanner_settings::kFlags);
  }
  return 0;
}

// Replaces the whole word, so the caller has to hand back the neighbouring bits as ReadWord gave
// them.
void WriteWord(Word w, DWORD v) {
  switch (w) {
    case Word::ImageView:
      StoreLE16(g_ImageViewSettings, static_cast<WORD>(v));
      break;
    case Word::ViewDisplay:
      SetViewDisplayBits(v);
      break;
    case Word::AppOptions:
      SetAppOptions(v);
      break;
    case Word::AppFlags:
      theApp.m_nAppFlags = v;
      break;
    case Word::ScannerFlags:
      StoreLE16(g_ScannerSettings + scanner_settings::kFlags, static_cast<WORD>(v));
      break;
  }
}

const SettingBit* FindBit(UINT id) {
  for (const SettingBit& b : kSettingBits)
    if (b.id == id) return &b;
  return nullptr;
}

}  // namespace

// -- Settings ------------------------------------------------------------------------------------------------------

CSettingsDlg::CSettingsDlg(CWnd* pParent) : CDialog(IDD_SETTINGS, pParent) {}

bool CSettingsDlg::GetBit(UINT id) {
  const SettingBit* b = FindBit(id);
  return b && (ReadWord(b->word) & b->bit) != 0;
}

void CSettingsDlg::SetBit(UINT id, bool on) {
  const SettingBit* b = FindBit(id);
  if (!b) return;
  const DWORD v = ReadWord(b->word);
  // Several check boxes share a word, so only this bit may change: with 0x6000 stored, switching
  // off 0x2000 leaves 0x4000.
  WriteWord(b->word, on ? (v | b->bit) : (v & ~b->bit));
}

BOOL CSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const SettingBit& b : kSettingBits) CheckDlgButton(b.id, GetBit(b.id) ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CSettingsDlg::OnOK() {
  // A box that the dialog does not contain is skipped; it would otherwise read as unchecked and
  // its stored bit would be cleared.
  for (const SettingBit& b : kSettingBits)
    if (GetDlgItem(b.id)) SetBit(b.id, IsDlgButtonChecked(b.id) == BST_CHECKED);
  CDialog::OnOK();
}

// -- Step Drawing --------------------------------------------------------------------------------------------------

CStepDrawingDlg::CStepDrawingDlg(int nObject, DWORD dwTag, CWnd* pParent)
    : CDialog(IDD_STEP_DRAWING, pParent), m_nObject(nObject), m_dwTag(dwTag) {}

BOOL CStepDrawingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  char caption[64];
  // The low byte is printed first: object 7 with tag 0x46415453 gives "0007 - STAF". A zero byte
  // from a shorter tag ends the caption early.
  std::snprintf(caption, sizeof caption, "%04d - %c%c%c%c", m_nObject, static_cast<char>(m_dwTag & 0xFF),
                static_cast<char>((m_dwTag >> 8) & 0xFF), static_cast<char>((m_dwTag >> 16) & 0xFF),
                static_cast<char>((m_dwTag >> 24) & 0xFF));
  SetWindowText(caption);
  return TRUE;
}

int RunStepDrawingDialog(int nObject, const char* tag) {
  DWORD dwTag = 0;
  // Stops at the terminator, so a short tag leaves the upper bytes zero, and a null tag gives 0.
  // The cast to unsigned char keeps a character above 0x7F from spreading its sign into the higher
  // bytes.
  for (int i = 0; i < 4 && tag && tag[i]; ++i)
    dwTag |= static_cast<DWORD>(static_cast<unsigned char>(tag[i])) << (8 * i);
  CStepDrawingDlg dlg(nObject, dwTag, theApp.m_pMainWnd);
  return static_cast<int>(dlg.DoModal());
}

// -- Image Resolution Correction -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CImageResolutionDlg, CDialog)
ON_EN_CHANGE(IDC_RESOLUTION_HORZ, &CImageResolutionDlg::OnHorzChanged)
END_MESSAGE_MAP()

CImageResolutionDlg::CImageResolutionDlg(CWnd* pParent) : CDialog(IDD_IMAGE_RESOLUTION, pParent) {}

void CImageResolutionDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_RESOLUTION_FILE, m_strFile);
  DDX_Text(dx, IDC_RESOLUTION_PAGE, m_nPage);
  DDX_Text(dx, IDC_RESOLUTION_HORZ, m_nHorzDpi);
  DDX_Text(dx, IDC_RESOLUTION_VERT, m_nVertDpi);
}

// The copy goes one way: a vertical value typed by hand stays until the horizontal field changes
// again. Text that is no number reads as 0, so emptying the horizontal field puts 0 into the
// vertical one.
void CImageResolutionDlg::OnHorzChanged() {
  SetDlgItemInt(IDC_RESOLUTION_VERT, GetDlgItemInt(IDC_RESOLUTION_HORZ, nullptr, TRUE), TRUE);
}

// -- Dialogs without templates -------------------------------------------------------------------------------------

CMeasureNumberingDlg::CMeasureNumberingDlg(CWnd* pParent) : CDialog(IDD_MEASURE_NUMBERING, pParent) {}

void CMeasureNumberingDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_FIRST_MEASURE, m_nFirstMeasure);
  // The range check has to follow the exchange of its own field, since it tests the value just
  // read and refers to that control when it fails.
  DDV_MinMaxInt(dx, m_nFirstMeasure, -10000, 10000);
}
