// What scanning measures on a page: its resolution in dots per inch, the skew of its staves and their staff-line
// spacing, and the resolution advice that aims at a spacing of 23 pixels.
#pragma once

#include "platform/imaging/imaging.h"
#include "platform/types.h"

class CImageBitmap;

// The staff-line spacing scanning aims at, in pixels.
constexpr int kTargetStaffSpacing = 23;
// The resolutions the Scan dialog offers.
constexpr int kScanMinDpi = 150;
constexpr int kScanMaxDpi = 600;

struct ImageDpi {
  int x = 0, y = 0;
};

// Horizontal and vertical resolution in dots per inch. The ratios are brought to inches (and written back to the
// image so); a ratio without an absolute unit, or an invalid image, gives {0, 0}.
ImageDpi GetImageDpi(HIMAGE image);

// The skew angle in degrees of the staves of a 1-bit image (0 when none is found) and, with bWantSpacing, the
// staff-line spacing in pixels (0 when no stave is found). dpi bounds the thickness of a line.
double MeasureStaffSpacing(CImageBitmap& image, BOOL bWantSpacing, int* spacing, int dpi);
double MeasureStaffSpacing(HIMAGE image, BOOL bWantSpacing, int* spacing, int dpi);

// The resolution a prescan suggests for its measured spacing: 2300 / s within 150..600; 0 when s < 1.
int SuggestedScanResolution(int spacing);
// The Scan dialog's advice for a page scanned at dpi: dpi x 23 / s within 150..600 when s > 0 and |s - 23| > 4,
// else 0 (no advice). Spacings are whole pixels, so the scanner's own window's rule (s >= 1, |s - 23| >= 5) is the
// same one.
int AdvisedScanResolution(int dpi, int spacing);
