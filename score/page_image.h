// The resolution of the page being worked on and its page image descriptor. Page analysis sets both for the page
// it recognizes; between recognitions selecting a page reloads the descriptor's size from the page's format, and a
// new workspace leaves 300 dpi and a letter page, so score code works in 300-dpi page units.
#pragma once

#include "platform/types.h"

extern SHORT g_nPageDpi;   // dots per inch
extern SHORT g_nDpiUnit;   // dpi >> 6: the basic length unit (4 at 300 dpi)
extern SHORT g_nDpiSixth;  // dpi / 6 (50 at 300 dpi)

// The page image descriptor; one record, reached through g_pPageImage.
struct PageImageInfo {
  WORD nWidth = 0;        // pixels per row
  WORD nHeight = 0;       // rows
  WORD nBytesPerRow = 0;  // ((width + 31) >> 3) & 0xfffc: rows padded to 4 bytes
  DWORD nTotalBytes = 0;  // nBytesPerRow * nHeight
  WORD nPolarity = 1;     // 1: a set bit is white; 0: the run-length encoder inverts every byte
};
extern PageImageInfo* const g_pPageImage;  // never changes
