// CImagePreview: a static control that shows one page image scaled into its rectangle, and finds the automatic
// crop box of that image (the rectangle holding the printed content).
#pragma once

#include "pageinput/image_access.h"
#include "platform/framework/controls.h"
#include "platform/gdi/geometry.h"

// The display mode and value the dialogs pass.
constexpr int kPreviewDisplayMode = 2;
constexpr int kPreviewDisplayValue = 50;

class CImagePreview : public CStatic {
 public:
  CImagePreview() = default;
  ~CImagePreview() override = default;

  // Deletes the shown image; with a path, loads that page and shows it fitted to the control. Repaints. 1 when a
  // path was given.
  int SetImageFromFile(const char* path, int page, int mode = kPreviewDisplayMode, int value = kPreviewDisplayValue,
                       BOOL bFlag = FALSE);
  // Shows a copy of the source's image; 0 (and a repaint of the empty preview) when it holds none.
  int SetImage(CImageBitmap& source, int mode = kPreviewDisplayMode, int value = kPreviewDisplayValue,
               BOOL bFlag = FALSE);
  int SetImage(HIMAGE source, int mode = kPreviewDisplayMode, int value = kPreviewDisplayValue, BOOL bFlag = FALSE);
  CImageBitmap& GetImage() { return m_image; }

  // The crop box of the shown image in image pixels (right and bottom inclusive); true when it is not empty.
  BOOL GetAutoCropBox(RECT* box);
  // A box drawn over the image with an inverting 2-pixel pen (preview pixels); null or empty draws none.
  void SetOverlayBox(const RECT* box);

 protected:
  void OnPaint();

 private:
  // Clears the display colours, applies the display mode and fits the image to the control.
  void ShowLoaded(int mode, int value, BOOL bFlag);

  CImageBitmap m_image;
  CRect m_rcOverlay;  // empty: none

  DECLARE_MESSAGE_MAP()
};

// The crop box of a 1-bit image in plain rows: byte columns and rows whose density of set bits lies strictly
// between 0.005 and 0.995 are content; top and bottom need seven content rows in a row; the box is trimmed a
// second time when the first pass changed it, then widened by min(w, h) / 32 (both rounded down to 32s) and
// clamped to the image. False (box untouched) when nothing is content.
bool FindAutoCropBox(const BYTE* plainDib, RECT* box);
