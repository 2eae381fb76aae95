#include "pageinput/page_state.h"

short g_nBandShift = 5;
short g_nBandRows = 32;

HGLOBAL g_hRle = 0;
short* g_pRle = nullptr;
unsigned g_nRleCapacity = 0;
HGLOBAL g_hProjectins = 0;
ProjectinsCount* g_pProjectins = nullptr;
HGLOBAL g_hStaveGeom = 0;
StaveGeomArray* g_pStaveGeom = nullptr;
HGLOBAL g_hPageBarlines = 0;
BYTE* g_pPageBarlines = nullptr;
HGLOBAL g_hSpaceBarLines = 0;
BYTE* g_pSpaceBarLines = nullptr;

HGLOBAL g_hStaveLineRuns = 0;
short* g_pStaveLineRuns = nullptr;
HGLOBAL g_hLongRuns = 0;
HGLOBAL g_hProfileScratch = 0;
int g_nProfileScratchSize = 0;

int SetPageResolution(short dpi) {
  if (dpi == 0) dpi = 300;
  g_nPageDpi = dpi;
  if (!PageResolutionWorkable()) {
    // The unit would be 0 below 64 dpi, and from 2,310 dpi (or for the negative value of a wrapped header) the
    // band would wrap its short or the shift be undefined: the band stays at its smallest, safe for any caller.
    g_nDpiUnit = 0;
    g_nDpiSixth = 0;
    g_nBandShift = 4;
    g_nBandRows = 16;
    return 0;
  }
  g_nDpiUnit = static_cast<short>(dpi >> 6);
  g_nDpiSixth = static_cast<short>(dpi / 6);
  g_nBandShift = static_cast<short>(dpi / 210 + 4);
  g_nBandRows = static_cast<short>(1 << g_nBandShift);
  return 1;
}

int PageResolutionWorkable() { return g_nPageDpi >= kMinPageDpi && g_nPageDpi <= kMaxPageDpi ? 1 : 0; }

void ResetPageStateForTests() {
  SetPageResolution(300);
  *g_pPageImage = PageImageInfo{};
  g_hRle = 0;
  g_pRle = nullptr;
  g_nRleCapacity = 0;
  g_hProjectins = 0;
  g_pProjectins = nullptr;
  g_hStaveGeom = 0;
  g_pStaveGeom = nullptr;
  g_hPageBarlines = 0;
  g_pPageBarlines = nullptr;
  g_hSpaceBarLines = 0;
  g_pSpaceBarLines = nullptr;
  g_hStaveLineRuns = 0;
  g_pStaveLineRuns = nullptr;
  g_hLongRuns = 0;
  g_hProfileScratch = 0;
  g_nProfileScratchSize = 0;
}
