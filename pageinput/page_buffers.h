// Allocation and release of the page buffers of one analysed page: Rle, Projectins, StaveGeomArray and the two
// barline buffers. Each failure shows the buffer's own message and leaves no block behind.
#pragma once

#include "pageinput/page_state.h"

// Allocates and locks Rle (nTotalBytes / 2 bytes), a zeroed Projectins, a zeroed StaveGeomArray and the zeroed
// barline buffers for the page in *g_pPageImage, at the resolution set by SetPageResolution. 1 on success.
int AllocatePageBuffers();

// Unlocks a block until its lock count is 0, frees it and clears the handle; nothing for a null handle.
void UnlockAndFree(HGLOBAL& h);

// Unlocks and frees every page buffer that exists and clears the handles and pointers.
void ReleasePageBuffers();
