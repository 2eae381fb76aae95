/*
 * Loads string-table texts and shows them in a message box; caption 0 stays empty.
 */
#include "pageinput/strings.h"

#include "platform/text/cstring.h"
#include "platform/ui/ui_agent.h"

int ShowAnalysisMessage(UINT text, UINT caption, UINT type) {
  CString t, c;
  t.LoadString(text);
  if (caption) c.LoadString(caption);
  return MessageBoxText(t, c, type);
}
