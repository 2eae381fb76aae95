// The per-page recognition state: the page's resolution and the lengths derived from it, the page descriptor and
// the handles and pointers of the page buffers. All of it is global on the one user-interface thread, so only one
// page is analysed at a time; ResetPageStateForTests puts everything back as a new workspace leaves it.
#pragma once

#include "platform/memory/global_memory.h"
#include "platform/types.h"
#include "score/page_image.h"

// Column counters of Projectins. Bands reach 512 rows at the highest resolutions, so a byte cannot hold a count.
using ProjectinsCount = WORD;

// g_nPageDpi, g_nDpiUnit, g_nDpiSixth and the page descriptor g_pPageImage belong to the score model, which uses
// them between recognitions; the analysis sets them for the page in hand.

// Width and height of the page being analysed, in pixels.
inline int PageWidth() { return g_pPageImage->nWidth; }
inline int PageHeight() { return g_pPageImage->nHeight; }

extern short g_nBandShift;  // dpi / 210 + 4
extern short g_nBandRows;   // 1 << g_nBandShift: rows of one Projectins band

extern HGLOBAL g_hRle;           // run-length page image
extern short* g_pRle;            // while locked
extern unsigned g_nRleCapacity;  // bytes of the Rle block
extern HGLOBAL g_hProjectins;
extern ProjectinsCount* g_pProjectins;
extern HGLOBAL g_hStaveGeom;
extern struct StaveGeomArray* g_pStaveGeom;
extern HGLOBAL g_hPageBarlines;  // 36 barline lists of 1,500 bytes, one per stave
extern BYTE* g_pPageBarlines;
extern HGLOBAL g_hSpaceBarLines;  // 36 lists of the barlines in the gap above each stave
extern BYTE* g_pSpaceBarLines;

// Buffers of the staff stage, owned by GetStaves.
extern HGLOBAL g_hStaveLineRuns;
extern short* g_pStaveLineRuns;  // while GetStaves runs
extern HGLOBAL g_hLongRuns;
extern HGLOBAL g_hProfileScratch;
extern int g_nProfileScratchSize;  // bytes of the profile scratch buffer

// Size of one barline list in PageBarlines and SpaceBarLines, and of both buffers.
constexpr int kBarlineListBytes = 1500;
constexpr int kMaxStavesOnPage = 36;
constexpr int kBarlineBufferBytes = kBarlineListBytes * kMaxStavesOnPage;
static_assert(kBarlineBufferBytes == 54000);

// Resolutions the analysis can work at. Below 64 dpi the unit U is 0 and every threshold degenerates (a black bar
// of five rows reads as a stave); above 1,200 dpi the band height and the lengths held in shorts overflow.
constexpr short kMinPageDpi = 64;
constexpr short kMaxPageDpi = 1200;

// Sets the resolution values and the band height for a page of dpi dots per inch (0 counts as 300); returns 1.
// A resolution outside kMinPageDpi..kMaxPageDpi is kept in g_nPageDpi, so that AllocatePageBuffers refuses the
// page, with the unit values 0 and the smallest band; the result is then 0.
int SetPageResolution(short dpi);
// 1 when g_nPageDpi lies within kMinPageDpi..kMaxPageDpi.
int PageResolutionWorkable();

// Puts every value back as creating a workspace leaves it (300 dpi), forgetting the page buffers' handles.
void ResetPageStateForTests();
