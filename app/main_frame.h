// The hidden multi-document main frame of the library, as far as the application object needs it: it is made
// at start-up from resource 128 and carries the status bar whose first pane shows progress and messages. Its
// tool bar, bar layouts and single-instance hand-over come with the main frame's own work.
#pragma once

#include "platform/framework/control_bars.h"
#include "platform/framework/docview.h"

class CMainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  int OnCreate(LPCREATESTRUCT cs);
  CStatusBar* GetStatusBar() { return &m_wndStatusBar; }
  // Null until the main tool bar is built.
  CToolBar* GetToolBar() { return nullptr; }

 private:
  CStatusBar m_wndStatusBar;
  DECLARE_MESSAGE_MAP()
};
