// The shell's answers to what the notation asks of it: the score settings blocks, the application flags, the edit
// tool's mode word and the update of a score's views.
#pragma once

#include "platform/framework/runtime_class.h"
#include "platform/gdi/geometry.h"

// The hint object of a repaint (hint 1): the area in page units and whether it is erased first.
class CPageAreaHint : public CObject {
 public:
  explicit CPageAreaHint(const RECT& area, BOOL erase = TRUE) : rcArea(area), bErase(erase) {}
  RECT rcArea;
  BOOL bErase;
};

void RegisterNotationHostLink();
