/*
 * Runs a scanner from a dialog and collects page images for the caller. Control values are copied
 * into m_settings just before use, and SetupScanner passes them to the scanner along with an area
 * in inches. A prescan supplies the skew angle, a suggested resolution and the image on which a
 * crop box is placed. Scanning then takes either the feeder path, through a temporary TIFF, or the
 * manual path, page by page, and both fill m_aPages. Ending with IDOK leaves those pages to the
 * caller, while other endings free them. Replaceable source functions stand between the dialog and
 * the scanner.
 */
#include "pageinput/scan_dlg.h"

#include <algorithm>
#include <cmath>

#include "pageinput/page_file_writer.h"
#include "pageinput/staff_spacing.h"
#include "platform/files/file.h"
#include "platform/files/paths.h"
#include "platform/framework/wait_cursor.h"
#include "platform/imaging/display.h"
#include "platform/imaging/scanner.h"

namespace {

// SetupScanner scans the prescan at this resolution and ScanArea divides by it to get inches, so
// both must use the same value.
constexpr int kPrescanDpi = 100;
constexpr int kDefaultDpi = 350;
constexpr int kDefaultBrightness = -10;
constexpr int kToneLimit = 100;
constexpr int kToneStep = 10;
constexpr int kThresholdStep = 13;
constexpr int kResolutionStep = 25;
constexpr int kEdgeZone = 8;
constexpr int kSmallBoxSide = 28;
// The paper entries are rows 2, 1 and 3 of the paper table.
constexpr int kPaperClasses[3] = {2, 1, 3};
// Entry i here must describe the same paper as entry i of kPaperClasses, because the combo's
// selection index is used directly as the index into that table.
constexpr UINT kPaperNames[3] = {IDS_PAPER_A4, IDS_PAPER_LETTER, IDS_PAPER_LEGAL};

// Can be null, so callers test the result and fall back or skip the host step.
IPageRecogHost* Host() { return GetPageRecogHost(); }

// A function-local static is constructed on first use, so a source can be set during static
// initialization without depending on the order of the files.
ScanPageSource& PageSource() {
  static ScanPageSource source;
  return source;
}
ScanFileSource& FileSource() {
  static ScanFileSource source;
  return source;
}

CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

CScrollBar* Bar(CWnd* dlg, UINT id) { return static_cast<CScrollBar*>(dlg->GetDlgItem(id)); }

// A control that is absent from the template is skipped silently. The range is set without a
// redraw because setting the position follows at once, and the value is clamped, so a stored
// setting outside the range still gives a legal position.
void InitBar(CWnd* dlg, UINT id, int lo, int hi, int value) {
  if (CScrollBar* b = Bar(dlg, id)) {
    b->SetScrollRange(lo, hi, FALSE);
    b->SetScrollPos(std::clamp(value, lo, hi));
  }
}

}  // namespace

void SetScanPageSource(ScanPageSource source) { PageSource() = std::move(source); }

// An empty std::function tests false, which sends the call to the real scanner. Callers must check
// both the returned code and the page, since a cancelled scan can leave no page.
int AcquireScanPage(ImgWindow owner, int showScannerDialog, HIMAGE* page) {
  if (const ScanPageSource& source = PageSource()) return source(owner, showScannerDialog, page);
  return ImgScanAcquire(owner, showScannerDialog, page);
}

void SetScanFileSource(ScanFileSource source) { FileSource() = std::move(source); }

int AcquireScanFile(ImgWindow owner, const char* path, int format) {
  if (const ScanFileSource& source = FileSource()) return source(owner, path, format);
  return ImgScanAcquireToFile(owner, path, format, 0);
}

// An edge counts only while the point is also within the other axis's span, widened by the zone,
// so a point far above the box does not hit its left edge. Two adjoining edges add up to a corner:
// 1 + 2 = 3 is top left.
int CropEdgeFlags(const RECT& box, POINT p) {
  const LONG smaller = std::min(box.right - box.left, box.bottom - box.top);
  // A smaller side of 30 rounds down to 28 and gives a zone of 30 / 4 = 7; a side of 32 gives the
  // full 8. The minimum of 1 keeps a box under 4 pixels grabbable.
  const LONG zone = (smaller & ~3) <= kSmallBoxSide ? std::max<LONG>(1, smaller / 4) : kEdgeZone;
  const bool inX = p.x >= box.left - zone && p.x <= box.right + zone;
  const bool inY = p.y >= box.top - zone && p.y <= box.bottom + zone;
  int flags = 0;
  if (inY && std::abs(p.x - box.left) <= zone) flags |= 1;
  if (inX && std::abs(p.y - box.top) <= zone) flags |= 2;
  // On a tiny box the left and right zones can overlap. Left wins, and top wins over bottom below,
  // so opposite edges are never reported together and the result stays within the combinations
  // that CropCursorOfFlags knows.
  if (inY && std::abs(p.x - box.right) <= zone && !(flags & 1)) flags |= 4;
  if (inX && std::abs(p.y - box.bottom) <= zone && !(flags & 2)) flags |= 8;
  return flags;
}

UINT CropCursorOfFlags(int flags) {
  switch (flags) {
    case 1:
    case 4:
      return IDC_SIZEWE;
    case 2:
    case 8:
      return IDC_SIZENS;
    case 3:
    case 12:
      return IDC_SIZENWSE;
    case 6:
    case 9:
      return IDC_SIZENESW;
    default:
      return IDC_CROSS;
  }
}

// Maps the bar's 0..255 to a signed scale with MulDiv's rounding: 0 shows -100, 127 gives 100 -
// 100 = 0, and 255 gives 200 - 100 = 100. Only the label uses this; the stored threshold stays
// 0..255.
int ThresholdShown(int value) { return MulDiv(201, value, 256) - 100; }

//----------------------------------------------------------------------------------------------------------------
// CNextPageDlg
//----------------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CNextPageDlg, CDialog)
ON_BN_CLICKED(IDC_NEXT_PAGE_FINISH, &ThisClass::OnFinish)
END_MESSAGE_MAP()

BOOL CNextPageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemInt(IDC_NEXT_PAGE_COUNT, static_cast<UINT>(m_nScanned), FALSE);
  return TRUE;
}

//----------------------------------------------------------------------------------------------------------------
// CScanDlg
//----------------------------------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CScanDlg, CDialog)
ON_BN_CLICKED(IDC_SCAN_PRESCAN, &ThisClass::OnPrescan)
ON_BN_CLICKED(IDC_SCAN_SCAN, &ThisClass::OnScan)
ON_BN_CLICKED(IDC_SCAN_DEFAULT, &ThisClass::OnDefault)
ON_BN_CLICKED(IDC_SCAN_CROPPING, &ThisClass::OnCropping)
ON_BN_CLICKED(IDC_SCAN_DESKEW, &ThisClass::OnDeskew)
ON_BN_CLICKED(IDC_SCAN_AUTO_RESOLUTION, &ThisClass::OnAutoResolution)
ON_BN_CLICKED(IDC_SCAN_GRAYSCALE, &ThisClass::OnGrayscale)
ON_WM_HSCROLL()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CScanDlg::CScanDlg(CWnd* parent) : CDialog(IDD_SCAN, parent) {
  if (IPageRecogHost* host = Host()) m_settings = host->GetScannerSettings();
}

CScanDlg::~CScanDlg() {
  // Pages never handed over (the dialog did not end with OK) go with it.
  if (m_nPages > 0 && Result() != IDOK) FreeAll();
}

BOOL CScanDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The preview must be attached to its control before its client rectangle can be read.
  m_preview.SubclassDlgItem(IDC_SCAN_PREVIEW, this);
  m_preview.GetClientRect(&m_rcPreview);
  const ScannerSettings& s = m_settings;
  InitBar(this, IDC_SCAN_RESOLUTION, kScanMinDpi, kScanMaxDpi, s.nResolution);
  InitBar(this, IDC_SCAN_BRIGHTNESS, -kToneLimit, kToneLimit, s.nBrightness);
  InitBar(this, IDC_SCAN_CONTRAST, -kToneLimit, kToneLimit, s.nContrast);
  InitBar(this, IDC_SCAN_THRESHOLD, 0, 255, s.nThreshold);
  CheckDlgButton(IDC_SCAN_GRAYSCALE, (s.wFlags & SCANNER_GRAYSCALE) ? 1 : 0);
  CheckDlgButton(IDC_SCAN_AUTO_RESOLUTION, (s.wFlags & SCANNER_AUTO_RESOLUTION) ? 1 : 0);
  CheckDlgButton(IDC_SCAN_CROPPING, (s.wFlags & SCANNER_CROPPING) ? 1 : 0);
  CheckDlgButton(IDC_SCAN_AUTO_PREVIEW, (s.wFlags & SCANNER_AUTO_PREVIEW) ? 1 : 0);
  CheckDlgButton(IDC_SCAN_DESKEW, (s.wFlags & SCANNER_DESKEW) ? 1 : 0);
  CheckDlgButton(IDC_SCAN_INVERT, (s.wFlags & SCANNER_INVERT) ? 1 : 0);
  if (auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(IDC_SCAN_PAGES_SPIN))) {
    spin->SetRange(1, kMaxScanPages);
    spin->SetPos(1);
  }
  SetDlgItemInt(IDC_SCAN_PAGES, 1, FALSE);
  if (auto* paper = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_PAPER))) {
    for (UINT id : kPaperNames) paper->AddString(LoadText(id));
    paper->SetCurSel(0);
  }
  if (auto* source = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_SOURCE))) {
    source->AddString(LoadText(IDS_SOURCE_MANUAL));
    source->AddString(LoadText(IDS_SOURCE_AUTOMATIC));
    source->SetCurSel(std::clamp(s.nSource, 0, 1));
  }
  // Cropping needs a prescan to place the box on, and automatic resolution needs a measured staff
  // spacing; OnPrescan enables both when it has them.
  if (CWnd* c = GetDlgItem(IDC_SCAN_CROPPING)) c->EnableWindow(FALSE);  // until a prescan exists
  if (CWnd* c = GetDlgItem(IDC_SCAN_AUTO_RESOLUTION)) c->EnableWindow(FALSE);
  // These three derive enabled states and labels from the controls, so they run after the bars and
  // check boxes have been filled.
  OnGrayscale();
  ApplyAutoResolution();
  UpdateTexts();
  // The first prescan runs once the dialog shows, inside its modal run.
  if (s.wFlags & SCANNER_AUTO_PREVIEW) PostMessage(WM_COMMAND, MAKEWPARAM(IDC_SCAN_PRESCAN, BN_CLICKED), 0);
  return TRUE;
}

// Reads the bars rather than m_settings, so the labels follow a bar while it moves, before
// ReadControls has stored anything.
void CScanDlg::UpdateTexts() {
  auto pos = [&](UINT id) { return Bar(this, id) ? Bar(this, id)->GetScrollPos() : 0; };
  CString t;
  t.Format(IDS_SCAN_DPI, static_cast<unsigned>(pos(IDC_SCAN_RESOLUTION)));
  SetDlgItemText(IDC_SCAN_RESOLUTION_TEXT, t);
  for (auto [bar, text] : {std::pair{IDC_SCAN_BRIGHTNESS, IDC_SCAN_BRIGHTNESS_TEXT},
                           std::pair{IDC_SCAN_CONTRAST, IDC_SCAN_CONTRAST_TEXT}}) {
    const int v = pos(bar);
    // Zero is written without sign or percent mark, because the signed format would show it as +0
    // %.
    if (v == 0)
      t = "0";
    else
      t.Format("%+d %%", v);
    SetDlgItemText(text, t);
  }
  t.Format("%d", ThresholdShown(pos(IDC_SCAN_THRESHOLD)));
  SetDlgItemText(IDC_SCAN_THRESHOLD_TEXT, t);
}

// Copies the controls into m_settings, m_nPaper and m_nPagesToScan. It needs the dialog's window
// to exist and runs before each use of these values, since the handlers for bars and check boxes
// do not store them.
void CScanDlg::ReadControls() {
  auto pos = [&](UINT id) { return Bar(this, id) ? Bar(this, id)->GetScrollPos() : 0; };
  ScannerSettings& s = m_settings;
  s.nResolution = pos(IDC_SCAN_RESOLUTION);
  s.nBrightness = pos(IDC_SCAN_BRIGHTNESS);
  s.nContrast = pos(IDC_SCAN_CONTRAST);
  s.nThreshold = pos(IDC_SCAN_THRESHOLD);
  // Changes one bit and keeps the rest, so flags without a check box here, such as
  // SCANNER_CROP_WITH_MOUSE, survive and are stored again with the settings.
  auto flag = [&](UINT id, WORD bit) {
    s.wFlags = static_cast<WORD>(IsDlgButtonChecked(id) ? (s.wFlags | bit) : (s.wFlags & ~bit));
  };
  flag(IDC_SCAN_GRAYSCALE, SCANNER_GRAYSCALE);
  flag(IDC_SCAN_AUTO_RESOLUTION, SCANNER_AUTO_RESOLUTION);
  flag(IDC_SCAN_CROPPING, SCANNER_CROPPING);
  flag(IDC_SCAN_AUTO_PREVIEW, SCANNER_AUTO_PREVIEW);
  flag(IDC_SCAN_DESKEW, SCANNER_DESKEW);
  flag(IDC_SCAN_INVERT, SCANNER_INVERT);
  // A combo with no selection returns a negative index, which would be no valid source; the
  // previous value is kept then, and likewise for the paper below.
  if (auto* source = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_SOURCE)); source && source->GetCurSel() >= 0)
    s.nSource = source->GetCurSel();
  if (auto* paper = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_PAPER)); paper && paper->GetCurSel() >= 0)
    m_nPaper = paper->GetCurSel();
  BOOL ok = FALSE;
  const int pages = static_cast<int>(GetDlgItemInt(IDC_SCAN_PAGES, &ok, FALSE));
  // Text that is no unsigned number gives 1 page, as does 0, while 50 is cut to the 32 that
  // m_aPages can hold.
  m_nPagesToScan = ok ? std::clamp(pages, 1, kMaxScanPages) : 1;
}

void CScanDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  // Scroll messages that do not come from a bar control carry no bar and are ignored.
  if (!bar) return;
  const UINT id = bar->GetDlgCtrlID();
  int lo = 0, hi = 0;
  bar->GetScrollRange(&lo, &hi);
  int v = bar->GetScrollPos();
  const int page = id == IDC_SCAN_THRESHOLD ? kThresholdStep : kToneStep;
  switch (code) {
    case SB_LINELEFT:
      --v;
      break;
    case SB_LINERIGHT:
      ++v;
      break;
    case SB_PAGELEFT:
      if (id == IDC_SCAN_RESOLUTION)
        v = (v - 1) / kResolutionStep * kResolutionStep;
      else
        v -= page;
      break;
    case SB_PAGERIGHT:
      if (id == IDC_SCAN_RESOLUTION)
        v = (v / kResolutionStep + 1) * kResolutionStep;
      else
        v += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      // The position arrives as an unsigned 16-bit value, so the cast restores negative tones:
      // 65526 becomes -10.
      v = static_cast<SHORT>(pos);
      break;
    default:
      return;
  }
  // The bar does not move by itself for these messages; the clamp also stops steps that would pass
  // either end.
  bar->SetScrollPos(std::clamp(v, lo, hi));
  UpdateTexts();
}

// Resets controls only. m_settings keeps its old values until the next ReadControls, and the check
// boxes not touched here keep their state.
void CScanDlg::OnDefault() {
  InitBar(this, IDC_SCAN_RESOLUTION, kScanMinDpi, kScanMaxDpi, kDefaultDpi);
  InitBar(this, IDC_SCAN_BRIGHTNESS, -kToneLimit, kToneLimit, kDefaultBrightness);
  InitBar(this, IDC_SCAN_CONTRAST, -kToneLimit, kToneLimit, 0);
  InitBar(this, IDC_SCAN_THRESHOLD, 0, 255, kDefaultScannerThreshold);
  CheckDlgButton(IDC_SCAN_GRAYSCALE, 0);
  CheckDlgButton(IDC_SCAN_DESKEW, 1);
  if (auto* c = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_PAPER))) c->SetCurSel(0);
  if (auto* c = static_cast<CComboBox*>(GetDlgItem(IDC_SCAN_SOURCE))) c->SetCurSel(0);
  OnGrayscale();
  UpdateTexts();
}

void CScanDlg::OnGrayscale() {
  if (CWnd* c = GetDlgItem(IDC_SCAN_THRESHOLD)) c->EnableWindow(IsDlgButtonChecked(IDC_SCAN_GRAYSCALE) ? TRUE : FALSE);
}

// Locks the resolution bar while automatic resolution is checked and moves it to the suggested
// value. Before a prescan has given a suggestion, the resolution in m_settings is used. Unchecking
// only unlocks the bar, which stays where it was.
void CScanDlg::ApplyAutoResolution() {
  const bool on = IsDlgButtonChecked(IDC_SCAN_AUTO_RESOLUTION) != 0;
  if (CWnd* c = GetDlgItem(IDC_SCAN_RESOLUTION)) c->EnableWindow(on ? FALSE : TRUE);
  if (on) {
    const int dpi = m_nSuggestedDpi > 0 ? m_nSuggestedDpi : m_settings.nResolution;
    if (CScrollBar* b = Bar(this, IDC_SCAN_RESOLUTION)) b->SetScrollPos(std::clamp(dpi, kScanMinDpi, kScanMaxDpi));
    UpdateTexts();
  }
}

void CScanDlg::OnAutoResolution() { ApplyAutoResolution(); }

// Turns the combo entry into a row of the paper table: entry 0, A4, is row 2. The clamp keeps the
// index inside the three entries.
double CScanDlg::PaperWidth() const { return GetPaperWidth(kPaperClasses[std::clamp(m_nPaper, 0, 2)]); }
double CScanDlg::PaperHeight() const { return GetPaperHeight(kPaperClasses[std::clamp(m_nPaper, 0, 2)]); }

void CScanDlg::SetCropBox(const RECT& box) {
  m_rcCrop = CRect(box);
  m_rcCrop.NormalizeRect();
  ShowCropBox();
}

// Only the drawing depends on the mouse setting. A box found by OnCropping stays in m_rcCrop and
// still limits the scan when it is not shown.
void CScanDlg::ShowCropBox() {
  const bool shown = (m_settings.wFlags & SCANNER_CROP_WITH_MOUSE) && m_prescan.IsValid();
  m_preview.SetOverlayBox(shown ? &m_rcCrop : nullptr);
}

void CScanDlg::ScanArea(bool prescan, double area[4]) {
  // The order is left, right, top, bottom, and SetupScanner relies on it.
  area[0] = 0, area[1] = PaperWidth(), area[2] = 0, area[3] = PaperHeight();
  // The whole paper is the answer for a prescan, for the feeder, and when there is no box or no
  // prescan to relate it to.
  if (prescan || m_settings.nSource == 1 || m_rcCrop.IsRectEmpty() || !m_prescan.IsValid()) return;
  // The box is in preview pixels: the display mapping takes it to pixels of the shown prescan, which was made at
  // 100 dpi from the page's top-left corner.
  ImgDeviceRect r{m_rcCrop.left, m_rcCrop.top, m_rcCrop.right, m_rcCrop.bottom};
  CImageBitmap& shown = m_preview.GetImage();
  // If the mapping fails, the area remains the whole paper set above.
  if (!shown.IsValid() || ImgMapRect(shown.GetHandle(), &m_preview, &r, IMG_MAP_WINDOW_TO_IMAGE) != 0) return;
  LONG w = 0, h = 0;
  int bits = 0;
  shown.GetSize(&w, &h, &bits);
  // The size of the shown image bounds the box. With 850 pixels the width is 8.5 inches, so edges
  // mapped to 200 and 900 give 2.0 and 8.5.
  const double inchW = static_cast<double>(w) / kPrescanDpi, inchH = static_cast<double>(h) / kPrescanDpi;
  area[0] = std::clamp(r.left / static_cast<double>(kPrescanDpi), 0.0, inchW);
  area[1] = std::clamp(r.right / static_cast<double>(kPrescanDpi), 0.0, inchW);
  area[2] = std::clamp(r.top / static_cast<double>(kPrescanDpi), 0.0, inchH);
  area[3] = std::clamp(r.bottom / static_cast<double>(kPrescanDpi), 0.0, inchH);
}

// Reads the controls first, so callers get current settings in m_settings afterwards as well. The
// calls' results are added up and checked once at the end.
int CScanDlg::SetupScanner(bool prescan) {
  ReadControls();
  const int dpi = prescan ? kPrescanDpi : m_settings.nResolution;
  // The bars run from -100 to 100 and the scanner setting is given in tenths, so -10 is sent as
  // -100.
  int errors = ImgScanSetSetting(IMG_SCAN_CONTRAST, m_settings.nContrast * 10);
  errors += ImgScanSetSetting(IMG_SCAN_BRIGHTNESS, m_settings.nBrightness * 10);
  errors += ImgScanSetSetting(IMG_SCAN_X_RESOLUTION, dpi);
  errors += ImgScanSetSetting(IMG_SCAN_Y_RESOLUTION, dpi);
  errors += ImgScanSetSetting(IMG_SCAN_BITS, (m_settings.wFlags & SCANNER_GRAYSCALE) ? 8 : 1);
  double area[4];
  ScanArea(prescan, area);
  // The four area codes are addressed as consecutive values from IMG_SCAN_LEFT, in the same order
  // as the array.
  for (int k = 0; k < 4; ++k) errors += ImgScanSetArea(IMG_SCAN_LEFT + k, area[k]);
  return CheckImageError(errors, __LINE__);
}

void CScanDlg::SetStatus(UINT id) { SetDlgItemText(IDC_SCAN_STATUS, LoadText(id)); }

// MeasureStaffSpacing returns 0 for images that are not 1-bit, so the scan paths that measure a
// fresh page call this first. Pages already at 1 bit are left alone.
void CScanDlg::ReduceToOneBit(HIMAGE page) {
  LONG w = 0, h = 0;
  int bits = 0;
  if (ImgGetSize(page, &w, &h, &bits) != 0 || bits <= 1) return;
  CWaitCursor wait;
  CheckImageError(ImgThreshold(page, 1, std::clamp(m_settings.nThreshold, 0, 255), 0, 0, 0), __LINE__);
}

// The crop box goes with the prescan because its pixels mean nothing without that image. The
// window test allows a call when the preview has no window.
void CScanDlg::ReleasePrescan() {
  m_prescan.Delete();
  m_deskewed.Delete();
  m_rcCrop.SetRectEmpty();
  if (m_preview.IsWindow()) m_preview.SetOverlayBox(nullptr);
}

// Without a host the count drops with each deleted page, so a second call finds nothing left to
// delete.
void CScanDlg::FreeAll() {
  if (IPageRecogHost* host = Host())
    host->FreeScannedPages(m_aPages, m_nPages);
  else
    while (m_nPages > 0) ImgDelete(m_aPages[--m_nPages]);
}

void CScanDlg::OnCancel() {
  ReleasePrescan();
  FreeAll();
  CDialog::OnCancel();
}

// The controls are read while the dialog still stands, and IDOK is the result that tells the
// destructor to leave the pages to the caller.
void CScanDlg::SaveSettingsAndClose() {
  ReadControls();
  ReleasePrescan();
  if (IPageRecogHost* host = Host()) host->StoreScannerSettings(m_settings);
  EndDialog(IDOK);
}

// Replaces the prescan and what is derived from it. Besides its button, it is reached from the
// message posted by OnInitDialog and from ScanManual between pages, so it can end the dialog in
// the middle of that loop.
void CScanDlg::OnPrescan() {
  SetStatus(IDS_SCAN_INITIALIZING);
  SetupScanner(true);
  SetStatus(IDS_SCAN_PRESCANNING);
  HIMAGE page = 0;
  const int errors = CheckImageError(AcquireScanPage(this, 0, &page), __LINE__);
  if (!ImgIsValid(page)) {
    // Cancelled or failed: the dialog closes.
    ReleasePrescan();
    FreeAll();
    EndDialog(IDCANCEL);
    return;
  }
  // A page that came with an error is dropped, but the dialog stays open and any earlier prescan
  // is kept, as ReleasePrescan has not run yet.
  if (errors) {
    ImgDelete(page);
    AfxMessageBox(IDS_SCANNER_NOT_READY, MB_OK | MB_ICONINFORMATION);
    return;
  }
  ReduceToOneBit(page);
  // Comes only after a usable page has arrived. It also empties the crop box, so a box drawn on
  // the old prescan does not carry over.
  ReleasePrescan();
  m_prescan.Attach(page);
  m_prescan.ExpandBits();
  m_deskewed.CopyImage(m_prescan);
  int spacing = 0;
  // The angle is kept in m_dSkewAngle because ScanManual later turns the real pages by it.
  m_dSkewAngle = MeasureStaffSpacing(m_deskewed, TRUE, &spacing, m_settings.nResolution);
  // A spacing of 7 pixels gives 2300 / 7 = 328, kept within the scanner limits; no spacing gives
  // 0, which turns automatic resolution off below.
  m_nSuggestedDpi = SuggestedScanResolution(spacing);
  if (CWnd* c = GetDlgItem(IDC_SCAN_AUTO_RESOLUTION)) c->EnableWindow(m_nSuggestedDpi > 0 ? TRUE : FALSE);
  if (m_nSuggestedDpi == 0) CheckDlgButton(IDC_SCAN_AUTO_RESOLUTION, 0);
  ApplyAutoResolution();
  // Only the copy is rotated, so unchecking deskew can show the page as scanned without another
  // prescan.
  if (m_dSkewAngle != 0) CheckImageError(ImgRotate(m_deskewed.GetHandle(), m_dSkewAngle, 0), __LINE__);
  if (CWnd* c = GetDlgItem(IDC_SCAN_CROPPING)) c->EnableWindow(TRUE);
  ShowPrescan();
}

// Switches between the two kept images without scanning. A checked cropping box is worked out
// anew, since its position depends on which image is shown.
void CScanDlg::ShowPrescan() {
  CImageBitmap& shown = IsDlgButtonChecked(IDC_SCAN_DESKEW) ? m_deskewed : m_prescan;
  m_preview.SetImage(shown);
  if (IsDlgButtonChecked(IDC_SCAN_INVERT) && m_preview.GetImage().IsValid())
    CheckImageError(ImgInvert(m_preview.GetImage().GetHandle(), 0, 1), __LINE__);
  if (IsDlgButtonChecked(IDC_SCAN_CROPPING)) OnCropping();
}

void CScanDlg::OnDeskew() {
  if (m_prescan.IsValid()) ShowPrescan();
}

void CScanDlg::OnCropping() {
  // Emptied first, so unchecking the box or failing below leaves the whole page as the scan area.
  m_rcCrop.SetRectEmpty();
  ShowCropBox();
  if (!IsDlgButtonChecked(IDC_SCAN_CROPPING) || !m_prescan.IsValid() || PaperWidth() <= 0 || PaperHeight() <= 0) return;
  RECT box;
  if (!m_preview.GetAutoCropBox(&box)) return;
  // The found right and bottom are taken as the last pixels inside, while the mapping gets the
  // edge beyond them: columns 10 to 19 become 10 to 20.
  ImgDeviceRect r{box.left, box.top, box.right + 1, box.bottom + 1};
  if (ImgMapRect(m_preview.GetImage().GetHandle(), &m_preview, &r, IMG_MAP_IMAGE_TO_WINDOW) == 0)
    m_rcCrop = CRect(r.left, r.top, r.right, r.bottom);
  ShowCropBox();
}

void CScanDlg::OnScan() {
  // The source that decides the branch and the page count used by both paths come from here.
  ReadControls();
  if (m_settings.nSource == 1)
    ScanFeeder();
  else
    ScanManual();
}

bool CScanDlg::ScanFeeder() {
  // Scans the stack into one temporary TIFF, then loads its pages. Failures before the loading
  // loop leave the dialog open with the pages it had; success closes it.
  const CString temp = platform::files::JoinPath(GetTempFolder(), kScanTempName);
  // The name is shared: whatever stands there (a link included) is removed, and the file is made anew, ours alone.
  ::DeleteFile(temp);
  if (!CreateFileExclusively(temp)) {
    CString text;
    AfxFormatString1(text, IDS_SCAN_TEMP_UNSAFE, temp);
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // Deletes the temporary file on each way out from here on. It is declared before the CFile, so
  // destruction runs in reverse and the file is closed before it is deleted.
  struct RemoveTemp {
    const CString& path;
    ~RemoveTemp() { ::DeleteFile(path); }
  } remove{temp};
  SetupScanner(false);
  SetStatus(IDS_SCAN_FEEDER);
  if (CheckImageError(AcquireScanFile(this, temp, IMG_FORMAT_TIFF), __LINE__)) {
    AfxMessageBox(IDS_SCANNER_NOT_READY_MULTIPAGE, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  CFile file;
  if (!file.Open(temp, CFile::modeRead | CFile::shareDenyWrite)) {
    AfxMessageBox(IDS_CANNOT_OPEN_IMAGE, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  int count = 0;
  if (CheckImageError(ImgGetPageCountOfFile(&file, 0, &count), __LINE__) || count <= 0) {
    AfxMessageBox(IDS_IMAGE_LOADING_ERROR, MB_OK | MB_ICONINFORMATION);
    return false;
  }
  // Limited by the request, the pages in the file and the free places in m_aPages: 10 wanted with
  // 4 in the file loads 4.
  const int wanted = std::min({m_nPagesToScan, count, kMaxScanPages - m_nPages});
  for (int n = 1; n <= wanted; ++n) {
    CString status;
    status.Format(IDS_SCAN_LOADING_PAGE, static_cast<unsigned>(n), static_cast<unsigned>(wanted));
    SetDlgItemText(IDC_SCAN_STATUS, status);
    HIMAGE page = 0;
    if (CheckImageError(ImgLoadPage(&file, n, &page), __LINE__) || !ImgIsValid(page)) {
      AfxMessageBox(IDS_IMAGE_LOADING_ERROR, MB_OK | MB_ICONINFORMATION);
      // A page that cannot be loaded discards the whole set, including those already loaded, so no
      // partial document remains.
      FreeAll();
      return false;
    }
    m_aPages[m_nPages++] = page;
  }
  file.Close();
  if (IsDlgButtonChecked(IDC_SCAN_DESKEW) && IsDlgButtonChecked(IDC_SCAN_AUTO_PREVIEW)) {
    SetStatus(IDS_SCAN_DESKEWING_IMAGES);
    for (int i = 0; i < m_nPages; ++i) {
      int spacing = 0;
      // Each feeder page gets its own angle, because sheets can be drawn in differently; the
      // manual path uses the prescan's angle instead. The spacing is not wanted here.
      const double angle = MeasureStaffSpacing(m_aPages[i], FALSE, &spacing, m_settings.nResolution);
      if (angle != 0) CheckImageError(ImgRotate(m_aPages[i], angle, 0), __LINE__);
    }
  }
  SaveSettingsAndClose();
  return true;
}

bool CScanDlg::ScanManual() {
  // Fixed before the loop, because SetupScanner reads the page count control again for each page.
  const int toScan = std::min(m_nPagesToScan, kMaxScanPages - m_nPages);
  // The counter advances only once a page is stored, so each continue below scans the same page
  // again.
  for (int k = 0; k < toScan;) {
    CString status;
    if (toScan > 1)
      status.Format(IDS_SCAN_SCANNING_PAGE, static_cast<unsigned>(k + 1), static_cast<unsigned>(toScan));
    else
      status = LoadText(IDS_SCAN_SCANNING);
    SetDlgItemText(IDC_SCAN_STATUS, status);
    SetupScanner(false);
    HIMAGE page = 0;
    const int errors = CheckImageError(AcquireScanPage(this, 0, &page), __LINE__);
    if (errors) {
      if (ImgIsValid(page)) ImgDelete(page);
      if (AfxMessageBox(IDS_SCANNER_NOT_READY, MB_RETRYCANCEL | MB_ICONINFORMATION) == IDRETRY) continue;
      ReleasePrescan();
      FreeAll();
      EndDialog(IDCANCEL);
      return false;
    }
    if (!ImgIsValid(page)) {
      ReleasePrescan();
      FreeAll();
      EndDialog(IDCANCEL);
      return false;
    }
    ReduceToOneBit(page);
    const int dpi = m_settings.nResolution;
    int spacing = 0;
    MeasureStaffSpacing(page, TRUE, &spacing, dpi);
    // The advice is 0 when no spacing was found or it lies within 4 pixels of the target. The
    // limits can also bring it back to the current dpi, and asking again would then change
    // nothing.
    if (const int advised = AdvisedScanResolution(dpi, spacing); advised && advised != dpi) {
      CString text;
      text.Format(IDS_SCAN_RESOLUTION_ADVICE, advised);
      IPageRecogHost* host = Host();
      if (host && host->DoModalYesNo(IDS_SCAN_CAPTION, text, IDS_SCAN_RESET, IDS_SCAN_IGNORE) == IDYES) {
        ImgDelete(page);
        // The new value goes into the bar, not into m_settings, because SetupScanner reads the bar
        // at the start of the repeated scan.
        if (CScrollBar* b = Bar(this, IDC_SCAN_RESOLUTION)) b->SetScrollPos(advised);
        UpdateTexts();
        continue;  // scan the page again at the advised resolution
      }
    }
    // The angle is that of the latest prescan; without one it is 0 and the page stays as it is.
    if (IsDlgButtonChecked(IDC_SCAN_DESKEW) && m_dSkewAngle != 0) {
      SetStatus(IDS_SCAN_DESKEWING_PAGE);
      CheckImageError(ImgRotate(page, m_dSkewAngle, 0), __LINE__);
    }
    if (IsDlgButtonChecked(IDC_SCAN_INVERT)) CheckImageError(ImgInvert(page, 0, 1), __LINE__);
    ImgResolution r;
    r.xNum = r.yNum = dpi;
    r.unit = IMG_RES_INCH;
    CheckImageError(ImgSetResolution(page, r), __LINE__);
    // From here the page belongs to the array and FreeAll covers it; the exits above had to delete
    // it themselves.
    m_aPages[m_nPages++] = page;
    ++k;
    if (k < toScan) {
      CNextPageDlg next(m_nPages, this);
      const INT_PTR answer = next.DoModal();
      // Finish keeps the pages scanned so far and closes with OK, whereas an answer other than OK
      // or Finish discards them.
      if (answer == IDC_NEXT_PAGE_FINISH) break;
      if (answer != IDOK) {
        ReleasePrescan();
        FreeAll();
        EndDialog(IDCANCEL);
        return false;
      }
      if (IsDlgButtonChecked(IDC_SCAN_AUTO_PREVIEW)) OnPrescan();
      // The prescan may have freed the pages and ended the dialog. Going on would scan for a
      // closed dialog and then end it with OK.
      if (HasEnded()) return false;
    }
  }
  SaveSettingsAndClose();
  return true;
}

//----------------------------------------------------------------------------------------------------------------
// The crop box under the mouse
//----------------------------------------------------------------------------------------------------------------

bool CScanDlg::CanEditCropBox() const {
  return (m_settings.wFlags & SCANNER_CROP_WITH_MOUSE) && m_prescan.IsValid() && m_preview.IsWindow();
}

bool CScanDlg::ToPreview(CPoint point, CPoint& out) const {
  CRect r;
  m_preview.GetWindowRect(&r);
  ScreenToClient(&r);
  out = CPoint(point.x - r.left, point.y - r.top);
  // Tested before the clamp, which would otherwise make each point look inside. The lower limit of
  // 0 in the clamps keeps their range valid for a preview of zero size.
  const bool inside = out.x >= 0 && out.y >= 0 && out.x < r.Width() && out.y < r.Height();
  out.x = std::clamp<LONG>(out.x, 0, std::max<LONG>(0, r.Width() - 1));
  out.y = std::clamp<LONG>(out.y, 0, std::max<LONG>(0, r.Height() - 1));
  return inside;
}

BOOL CScanDlg::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT screen;
  CPoint p;
  if (CanEditCropBox() && GetCursorPos(&screen)) {
    CPoint client(screen);
    ScreenToClient(&client);
    if (m_nDragEdges || ToPreview(client, p)) {
      // During a drag the held edges decide, so the cursor keeps its shape outside the preview. In
      // that case the condition above skips ToPreview and p is not used.
      const int flags = m_nDragEdges ? m_nDragEdges : (m_rcCrop.IsRectEmpty() ? 0 : CropEdgeFlags(m_rcCrop, p));
      ::SetCursor(LoadStandardCursor(CropCursorOfFlags(flags)));
      return TRUE;
    }
  }
  return CDialog::OnSetCursor(wnd, hitTest, message);
}

void CScanDlg::OnLButtonDown(UINT, CPoint point) {
  CPoint p;
  if (!CanEditCropBox() || !ToPreview(point, p)) return;
  const int flags = m_rcCrop.IsRectEmpty() ? 0 : CropEdgeFlags(m_rcCrop, p);
  if (flags == 0) {
    // A new box from here; its opposite corner follows the mouse.
    m_rcCrop = CRect(p.x, p.y, p.x, p.y);
    // The box starts with no size and its right and bottom edges move, so the pressed point
    // remains the fixed corner.
    m_nDragEdges = 4 | 8;
  } else {
    m_nDragEdges = flags;
  }
  // With the capture, moves and the button release still arrive when the mouse leaves the dialog.
  SetCapture();
}

void CScanDlg::OnMouseMove(UINT, CPoint point) {
  if (!m_nDragEdges) return;
  CPoint p;
  // The inside result is ignored on purpose: the clamped point lets a drag beyond the preview stop
  // at its border.
  ToPreview(point, p);
  if (m_nDragEdges & 1) m_rcCrop.left = p.x;
  if (m_nDragEdges & 2) m_rcCrop.top = p.y;
  if (m_nDragEdges & 4) m_rcCrop.right = p.x;
  if (m_nDragEdges & 8) m_rcCrop.bottom = p.y;
  ShowCropBox();
}

void CScanDlg::OnLButtonUp(UINT flags, CPoint point) {
  if (!m_nDragEdges) return;
  // Applies the final position while the edges are still set; once they are cleared, OnMouseMove
  // returns at once.
  OnMouseMove(flags, point);
  m_nDragEdges = 0;
  // Dragging an edge past its opposite leaves left greater than right, which IsRectEmpty would
  // take for no box; this swaps them. A click without movement leaves an empty box, meaning the
  // whole page.
  m_rcCrop.NormalizeRect();
  ShowCropBox();
  if (GetCapture() == this) ReleaseCapture();
}
