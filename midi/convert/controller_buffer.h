// A graphical controller buffer: the packed block of a controller's stored points and the curve a curve view
// would show of them. Subclasses say how the block relates to its owner and how their points map onto the curve.
#pragma once

#include <memory>

#include "midi/convert/controller_curve.h"
#include "platform/memory/global_memory.h"

class CGrCtBuffer {
 public:
  CGrCtBuffer() = default;
  CGrCtBuffer(const CGrCtBuffer&) = delete;
  CGrCtBuffer& operator=(const CGrCtBuffer&) = delete;

  // Takes a block and its size; locks it when there is one. The current value drops below the range.
  virtual void AttachBlock(HGLOBAL handle, int sizeInBytes);
  // Forgets the block without unlocking or freeing it (its owner frees it) and deletes the curve.
  virtual void ReleaseBlock();
  // Makes the curve (or empties it) with the buffer's ranges and default; 0 when it cannot be made.
  virtual int PrepareCurve();
  // Asked for when the block pointer is wanted and there is no block.
  virtual int OnNoBlock() { return 0; }
  virtual ~CGrCtBuffer();
  // Resizes the block to the byte count: 0 frees it, a first size allocates a movable zero-filled block.
  // Returns 1, or 0 when the block could not be (re)allocated (the buffer then holds none).
  virtual int ResizeBlock(int bytes);
  // The current value at x: the curve's value where a curve view owns the buffer, else the default value.
  virtual void UpdateValueAt(SHORT x);

  void* m_pOwner = nullptr;  // the curve view; nothing in the system sets it
  HGLOBAL m_hBuffer = 0;
  BYTE* m_pBuffer = nullptr;
  int m_nBufferSize = 0;
  int m_bOwnsBlock = 0;  // 1 after the buffer allocated the block itself
  SHORT m_nMinX = 0, m_nMaxX = 0;
  SHORT m_nDefault = 0;
  SHORT m_nMin = 0, m_nMax = 0;
  SHORT m_nCurValue = -1;
  std::unique_ptr<CGrCtCurve> m_pCurve;
};
