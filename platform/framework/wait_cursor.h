// The wait cursor's nesting level: begin raises it, end lowers it (never below 0), restore shows the cursor the
// level calls for again after something else changed it.
#pragma once

#include "platform/framework/wnd.h"

namespace platform::framework {

// +1 begins, -1 ends, 0 restores. Returns the level after the call.
int DoWaitCursor(int change);
int WaitCursorLevel();

}  // namespace platform::framework

class CWaitCursor {
 public:
  CWaitCursor() { platform::framework::DoWaitCursor(1); }
  ~CWaitCursor() { platform::framework::DoWaitCursor(-1); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() { platform::framework::DoWaitCursor(0); }
};
