/*
 * Keeps a nesting count so that only the outermost begin saves the cursor and only the matching
 * last end puts it back.
 */
#include "platform/framework/wait_cursor.h"

namespace platform::framework {

namespace {
int g_level = 0;
HCURSOR g_before = nullptr;
}  // namespace

int DoWaitCursor(int change) {
  if (change > 0) {
    if (g_level++ == 0) g_before = ::GetCursor();
    ::SetCursor(LoadStandardCursor(IDC_WAIT));
  } else if (change < 0) {
    // An end at level 0 changes nothing.
    if (g_level > 0 && --g_level == 0) ::SetCursor(g_before ? g_before : LoadStandardCursor(IDC_ARROW));
  } else if (g_level > 0) {
    ::SetCursor(LoadStandardCursor(IDC_WAIT));
  }
  return g_level;
}

int WaitCursorLevel() { return g_level; }

}  // namespace platform::framework
