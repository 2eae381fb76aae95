/*
 * Keeps a global memory block locked while the buffer holds it, changing handle, pointer and size
 * together, and makes a step curve on demand to read values from. AttachBlock takes a block in,
 * ResizeBlock allocates, resizes or frees it, and ReleaseBlock drops it. A value is read only
 * after PrepareCurve, which copies the buffer's ranges and default into the curve.
 */
#include "midi/convert/controller_buffer.h"

#include <algorithm>

CGrCtBuffer::~CGrCtBuffer() = default;

void CGrCtBuffer::AttachBlock(HGLOBAL handle, int sizeInBytes) {
  m_hBuffer = handle;
  m_nBufferSize = sizeInBytes;
  m_pBuffer = handle ? static_cast<BYTE*>(GlobalLock(handle)) : nullptr;
  m_nCurValue = static_cast<SHORT>(m_nMin - 1);
}

void CGrCtBuffer::ReleaseBlock() {
  m_hBuffer = 0;
  m_pBuffer = nullptr;
  m_nBufferSize = 0;
  m_bOwnsBlock = 0;
  m_pCurve.reset();
}

int CGrCtBuffer::PrepareCurve() {
  if (!m_pCurve) {
    m_pCurve = std::make_unique<CGrCtCurve>();
  } else {
    m_pCurve->SetSize(0);
  }
  m_pCurve->SetRange(m_nMinX, m_nMaxX, m_nMin, m_nMax);
  m_pCurve->m_nDefault = m_nDefault;
  if (m_hBuffer && !m_pBuffer) m_pBuffer = static_cast<BYTE*>(GlobalLock(m_hBuffer));
  return 1;
}

int CGrCtBuffer::ResizeBlock(int bytes) {
  if (bytes < 0) bytes = 0;
  // A positive size counts as unchanged only with a handle, so a buffer with a size but no block
  // still allocates.
  if (bytes == m_nBufferSize && (bytes == 0 || m_hBuffer)) return 1;
  if (bytes == 0) {
    if (m_hBuffer) {
      if (m_pBuffer) GlobalUnlock(m_hBuffer);
      GlobalFree(m_hBuffer);
    }
    m_hBuffer = 0;
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
    return 1;
  }
  HGLOBAL h = 0;
  if (m_hBuffer) {
    // Unlocked first because a movable block may get a new address, which would leave the old
    // pointer stale.
    if (m_pBuffer) GlobalUnlock(m_hBuffer);
    m_pBuffer = nullptr;
    h = GlobalReAlloc(m_hBuffer, static_cast<std::size_t>(bytes), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!h) GlobalFree(m_hBuffer);  // no block is kept rather than one of the wrong size
  } else {
    h = GlobalAlloc(GHND, static_cast<std::size_t>(bytes));
    if (h) m_bOwnsBlock = 1;
  }
  m_hBuffer = h;
  m_pBuffer = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
  if (!m_pBuffer) {
    if (h) GlobalFree(h);
    m_hBuffer = 0;
    m_nBufferSize = 0;
    return 0;
  }
  m_nBufferSize = bytes;
  return 1;
}

void CGrCtBuffer::UpdateValueAt(SHORT x) {
  if (m_pOwner && PrepareCurve()) {
    // The x limits may be stored in either order, and std::clamp needs the lower first: limits 100
    // and 0 make x = 120 read at 100.
    const SHORT lo = std::min(m_nMinX, m_nMaxX), hi = std::max(m_nMinX, m_nMaxX);
    const SHORT at = std::clamp(x, lo, hi);
    m_nCurValue = static_cast<SHORT>(m_pCurve->ValueAt(at, m_nDefault, -1));
  } else {
    m_nCurValue = m_nDefault;
  }
}
