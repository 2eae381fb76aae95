// The Scan dialog (template 130, CScanDlg): a prescan shown in a preview with its crop box, the scanner settings,
// and the scan of one or more pages, manual or from the document feeder; and the next-page dialog between the
// pages of a manual scan (template 204, CNextPageDlg).
#pragma once

#include <functional>

#include "pageinput/image_preview.h"
#include "pageinput/page_records.h"
#include "pageinput/recog_strings.h"
#include "platform/framework/dialog.h"

constexpr int kMaxScanPages = 32;

// Controls of the Scan dialog.
constexpr UINT IDC_SCAN_SCAN = 1024;
constexpr UINT IDC_SCAN_PRESCAN = 1025;
constexpr UINT IDC_SCAN_DEFAULT = 1026;
constexpr UINT IDC_SCAN_DESKEW = 1040;
constexpr UINT IDC_SCAN_AUTO_PREVIEW = 1041;
constexpr UINT IDC_SCAN_CROPPING = 1042;
constexpr UINT IDC_SCAN_INVERT = 1043;
constexpr UINT IDC_SCAN_GRAYSCALE = 1044;
constexpr UINT IDC_SCAN_AUTO_RESOLUTION = 1045;
constexpr UINT IDC_SCAN_PREVIEW = 1088;
constexpr UINT IDC_SCAN_RESOLUTION_TEXT = 1089;
constexpr UINT IDC_SCAN_BRIGHTNESS_TEXT = 1090;
constexpr UINT IDC_SCAN_CONTRAST_TEXT = 1091;
constexpr UINT IDC_SCAN_THRESHOLD_TEXT = 1092;
constexpr UINT IDC_SCAN_STATUS = 1094;
constexpr UINT IDC_SCAN_PAPER = 1136;
constexpr UINT IDC_SCAN_SOURCE = 1137;
constexpr UINT IDC_SCAN_PAGES = 1152;
constexpr UINT IDC_SCAN_PAGES_SPIN = 1153;
constexpr UINT IDC_SCAN_RESOLUTION = 1169;
constexpr UINT IDC_SCAN_BRIGHTNESS = 1170;
constexpr UINT IDC_SCAN_CONTRAST = 1171;
constexpr UINT IDC_SCAN_THRESHOLD = 1172;
// The next-page dialog's count and Finish button.
constexpr UINT IDC_NEXT_PAGE_COUNT = 1088;
constexpr UINT IDC_NEXT_PAGE_FINISH = 1024;

// The name of the feeder's temporary file in the temporary folder.
constexpr const char* kScanTempName = "~scantmp.tif";

// The edge zones of a crop box under a point: 1 left, 2 top, 4 right, 8 bottom. A zone reaches 8 pixels to each
// side of its edge, or a quarter of the box's smaller side when that side (rounded down to 4s) is 28 or less.
int CropEdgeFlags(const RECT& box, POINT p);
// The sizing cursor of the flags: 1 or 4 west-east, 2 or 8 north-south, 3 or 12 north-west-south-east, 6 or 9
// north-east-south-west, otherwise the cross.
UINT CropCursorOfFlags(int flags);

// The text of the threshold bar: MulDiv(201, value, 256) - 100.
int ThresholdShown(int value);

// Where scanned pages come from: the scanner (ImgScanAcquire) unless a source was put in, as tests do with
// painted pages. The source answers like ImgScanAcquire: the layer's error code, the page in *page.
using ScanPageSource = std::function<int(ImgWindow owner, int showScannerDialog, HIMAGE* page)>;
// An empty source goes back to the scanner.
void SetScanPageSource(ScanPageSource source);
int AcquireScanPage(ImgWindow owner, int showScannerDialog, HIMAGE* page);
// The same for a feeder scan into a TIFF file (ImgScanAcquireToFile).
using ScanFileSource = std::function<int(ImgWindow owner, const char* path, int format)>;
void SetScanFileSource(ScanFileSource source);
int AcquireScanFile(ImgWindow owner, const char* path, int format);

class CNextPageDlg : public CDialog {
 public:
  CNextPageDlg(int scanned, CWnd* parent = nullptr) : CDialog(IDD_NEXT_PAGE, parent), m_nScanned(scanned) {}
  BOOL OnInitDialog() override;

 protected:
  void OnFinish() { EndDialog(IDC_NEXT_PAGE_FINISH); }

 private:
  int m_nScanned;
  DECLARE_MESSAGE_MAP()
};

class CScanDlg : public CDialog {
 public:
  explicit CScanDlg(CWnd* parent = nullptr);
  ~CScanDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;

  // The scanned pages; the caller owns them once the dialog closed with OK.
  HIMAGE* Pages() { return m_aPages; }
  int& PageCount() { return m_nPages; }
  // The crop box in preview pixels (empty: the whole page).
  const CRect& CropBox() const { return m_rcCrop; }
  void SetCropBox(const RECT& box);
  CImagePreview& Preview() { return m_preview; }
  const CImageBitmap& Prescan() const { return m_prescan; }
  int SuggestedResolution() const { return m_nSuggestedDpi; }
  double SkewAngle() const { return m_dSkewAngle; }
  const ScannerSettings& Settings() const { return m_settings; }
  // The scan area of the next scan in inches {left, right, top, bottom}.
  void ScanArea(bool prescan, double area[4]);

 protected:
  void OnPrescan();
  void OnScan();
  void OnDefault();
  void OnCropping();
  void OnDeskew();
  void OnAutoResolution();
  void OnGrayscale();
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  // Editing the crop box with the mouse (the preview lets mouse input through to the dialog).
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);

 private:
  // Settings codes and scan area before an acquisition; a prescan at 100 dpi.
  int SetupScanner(bool prescan);
  void SetStatus(UINT id);
  // Thresholds a deeper page to 1 bit at the dialog's threshold.
  void ReduceToOneBit(HIMAGE page);
  void ShowPrescan();
  void ApplyAutoResolution();
  void UpdateTexts();
  void ReadControls();
  void FreeAll();
  void ReleasePrescan();
  void SaveSettingsAndClose();
  // Whether the crop box can be edited: the hidden setting is on and a prescan exists.
  bool CanEditCropBox() const;
  // Draws the crop box over the preview when it can be edited.
  void ShowCropBox();
  // A dialog point in preview coordinates, clamped to the preview; false when it lies outside (unclamped).
  bool ToPreview(CPoint dialogPoint, CPoint& previewPoint) const;
  bool ScanFeeder();
  bool ScanManual();
  // Paper size of the chosen entry, inches.
  double PaperWidth() const;
  double PaperHeight() const;

  CImagePreview m_preview;
  HIMAGE m_aPages[kMaxScanPages] = {};
  int m_nPages = 0;
  int m_nPagesToScan = 1;
  double m_dSkewAngle = 0;
  int m_nSuggestedDpi = 0;
  CImageBitmap m_prescan;   // as scanned
  CImageBitmap m_deskewed;  // its deskewed copy
  CRect m_rcCrop;           // preview pixels; empty = whole page
  CRect m_rcPreview;        // the preview's rectangle: the crop area
  ScannerSettings m_settings;
  int m_nPaper = 0;      // entry of the hidden paper combo: A4, Letter, Legal
  int m_nDragEdges = 0;  // edges of the crop box that follow the mouse while the button is down

  DECLARE_MESSAGE_MAP()
};
