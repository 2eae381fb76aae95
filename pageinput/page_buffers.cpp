/*
 * Allocates, locks and frees the global memory blocks that the page analysis works in.
 * AllocatePageBuffers checks the resolution first, then obtains the blocks one after another and
 * stops with 0 at the first failure, leaving the earlier ones in place. ReleasePageBuffers returns
 * them all, including those that staff detection allocates. Handles and pointers are globals
 * shared with the analysis stages.
 */
#include "pageinput/page_buffers.h"

#include <cstring>

#include "pageinput/rle.h"
#include "pageinput/stave_geom.h"
#include "pageinput/strings.h"
#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"

// Undoes all outstanding locks before freeing. The zeroed handle makes a second call do nothing,
// but pointers into the block become invalid and are the caller's to clear.
void UnlockAndFree(HGLOBAL& h) {
  if (!h) return;
  while (GlobalLockCount(h) > 0) GlobalUnlock(h);
  GlobalFree(h);
  h = 0;
}

namespace {

// Allocates (when no handle exists) and locks one buffer; on failure shows the buffer's messages and frees it.
void* AllocateAndLock(HGLOBAL& h, std::size_t bytes, UINT flags, UINT lockText, UINT lockCaption, UINT lockType) {
  // An existing handle is locked as it stands: bytes and flags, with their zero filling, apply to
  // a new block only. The lock is kept until UnlockAndFree.
  if (!h) {
    h = GlobalAlloc(flags, bytes);
    if (!h) {
      ShowAnalysisMessage(IDS_MEMORY, 0, MB_OK | MB_ICONSTOP);
      return nullptr;
    }
  }
  void* p = GlobalLock(h);
  if (!p) {
    ShowAnalysisMessage(lockText, lockCaption, lockType);
    UnlockAndFree(h);
  }
  return p;
}

}  // namespace

int AllocatePageBuffers() {
  PageImageInfo& info = *g_pPageImage;
  // Every length of the analysis derives from the resolution: a page outside the workable range is refused
  // before anything is sized from it.
  if (!PageResolutionWorkable()) {
    CString text, caption;
    text.Format(IDS_PAGE_RESOLUTION_REFUSED, static_cast<int>(g_nPageDpi));
    caption.LoadString(IDS_CAPTION_ERROR);
    MessageBoxText(text, caption, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // Rle: a fixed block of half the bitmap, grown by the encoder.
  g_nRleCapacity = info.nTotalBytes / 2;
  // This handle is assigned without a look at an earlier one, so ReleasePageBuffers must come
  // between two calls.
  g_hRle = GlobalAlloc(GMEM_FIXED, g_nRleCapacity);
  if (!g_hRle) {
    ShowAnalysisMessage(IDS_NO_MEMORY_RLE, IDS_CAPTION_MESSAGE, MB_OK | MB_ICONSTOP);
    return 0;
  }
  g_pRle = static_cast<short*>(GlobalLock(g_hRle));
  if (!g_pRle) {
    ShowAnalysisMessage(IDS_NO_LOCK_RLE, IDS_CAPTION_MESSAGE, MB_YESNO);
    UnlockAndFree(g_hRle);
    return 0;
  }
  g_pProjectins = static_cast<ProjectinsCount*>(AllocateAndLock(g_hProjectins, ProjectinsBytes(info), GHND,
                                                                IDS_NO_LOCK_PROJECTINS, IDS_CAPTION_MESSAGE, MB_YESNO));
  if (!g_pProjectins) return 0;
  g_pStaveGeom = static_cast<StaveGeomArray*>(
      AllocateAndLock(g_hStaveGeom, sizeof(StaveGeomArray), GHND, IDS_MEMORY, 0, MB_OK | MB_ICONSTOP));
  if (!g_pStaveGeom) return 0;
  std::memset(static_cast<void*>(g_pStaveGeom), 0, sizeof(StaveGeomArray));
  // A block still held from an earlier page is reused, which is why the clearing below runs in
  // either case.
  if (!g_pPageBarlines) {
    g_pPageBarlines =
        static_cast<BYTE*>(AllocateAndLock(g_hPageBarlines, kBarlineBufferBytes, GHND, IDS_NO_LOCK_PAGE_BARLINES,
                                           IDS_CAPTION_MESSAGE, MB_OK | MB_ICONSTOP));
    if (!g_pPageBarlines) return 0;
  }
  std::memset(g_pPageBarlines, 0, kBarlineBufferBytes);
  if (!g_pSpaceBarLines) {
    g_pSpaceBarLines = static_cast<BYTE*>(AllocateAndLock(g_hSpaceBarLines, kBarlineBufferBytes, GHND,
                                                          IDS_NO_LOCK_SPACE_BARLINES, IDS_CAPTION_MESSAGE, MB_YESNO));
    if (!g_pSpaceBarLines) return 0;
  }
  std::memset(g_pSpaceBarLines, 0, kBarlineBufferBytes);
  return 1;
}

// Works after a partly failed allocation too, since handles that are 0 are skipped.
void ReleasePageBuffers() {
  UnlockAndFree(g_hRle);
  g_pRle = nullptr;
  g_nRleCapacity = 0;
  UnlockAndFree(g_hProjectins);
  g_pProjectins = nullptr;
  UnlockAndFree(g_hStaveGeom);
  g_pStaveGeom = nullptr;
  UnlockAndFree(g_hPageBarlines);
  g_pPageBarlines = nullptr;
  UnlockAndFree(g_hSpaceBarLines);
  g_pSpaceBarLines = nullptr;
  UnlockAndFree(g_hStaveLineRuns);
  g_pStaveLineRuns = nullptr;
  UnlockAndFree(g_hLongRuns);
  UnlockAndFree(g_hProfileScratch);
}
