// The multi-document main frame of the library. It is made hidden at start-up and stays hidden during host
// calls: only the two workspace commands and the framework's activation for a file opened a second time show
// it. It holds the MDI client, the main tool bar, the status bar with the page, position, size and zoom panes,
// four bar layouts (one per kind of active document) and the single-instance check by window class.
#pragma once

#include "platform/framework/control_bars.h"
#include "platform/framework/docview.h"

constexpr UINT IDW_MAIN_TOOLBAR = 0xE800, IDW_MAIN_STATUS_BAR = 0xE801;
// Status panes after the message pane, and the part pane the bar does not carry.
constexpr UINT ID_INDICATOR_ZOOM = 16, ID_INDICATOR_POSITION = 17, ID_INDICATOR_SIZE = 18, ID_INDICATOR_PART = 21,
               ID_INDICATOR_PAGE = 22;
// Main-frame commands.
constexpr UINT ID_REVERT_WORKSPACE = 32877, ID_RESET_TOOLS_AND_PALETTES = 32928, ID_SHOW_ALL_PALETTES = 32897,
               ID_HIDE_ALL_PALETTES = 32898, ID_OPEN_AT_STARTUP = 33172, ID_BRUSH = 99, ID_PALETTE_TOGGLE_FIRST = 16384,
               ID_PALETTE_TOGGLE_LAST = 16394;
// Commands the status panes send on.
constexpr UINT ID_GO_TO = 32876, ID_MODIFY_PAGE = 32818, ID_IMAGE_INFORMATION = 32815, ID_ZOOM_FIRST = 270,
               ID_ZOOM_LAST = 281;
// Resources and strings.
constexpr UINT IDR_POPUP_MENUS = 130, IDS_MAIN_BAR = 65, IDS_CANT_FIND_MENU = 114, IDS_DEFAULT_TOOLBAR_KEY = 184,
               IDS_LAYOUT_KEY_FIRST = 1010, IDS_INSTANCE_CLASS = 24616, IDS_WINDOW_RECT = 4;
// The open-file message a second instance posts to the first: wParam is a global atom of its command line.
constexpr UINT WM_OPEN_FILE_ATOM = 0x0801;
// The option bit that gives the main tool bar the flat style.
constexpr DWORD APPOPT_FLAT_TOOLBAR = 0x100;
constexpr DWORD VIEWBIT_BRUSH = 0x10;
constexpr DWORD TOOLMODE_OPEN_AT_STARTUP = 0x20000;

// The MDI client, subclassed so that a closing child frame can fall back to the no-view layout.
class CMainClientWnd : public CWnd {
 public:
  LRESULT OnMDIDestroy(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

// The status bar, whose panes answer clicks.
class CMainStatusBar : public CStatusBar {
 public:
  void OnLButtonDown(UINT flags, CPoint point);

 private:
  // True when the pane of that id is on the bar, enabled and holds the point.
  bool HitPane(UINT id, CPoint point) const;
  DECLARE_MESSAGE_MAP()
};

class CMainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  static constexpr int kLayoutCount = 4;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnClose();
  LRESULT OnOpenFileAtom(WPARAM wParam, LPARAM lParam);
  CControlBar* GetBar(UINT nID);
  CStatusBar* GetStatusBar() { return &m_wndStatusBar; }
  CToolBar* GetToolBar() { return &m_wndToolBar; }
  void SetLayoutForDocKind(int nKind);
  void SetLayout(int n);
  void CaptureLayout();
  void CheckNoViewLayout();
  int GetCurrentLayout() const { return m_nCurLayout; }
  BOOL IsLayoutSaved(int n) const { return n >= 0 && n < kLayoutCount && m_aLayouts[n].bSaved; }
  const CDockState& GetLayoutState(int n) const { return m_aLayouts[n].state; }

  void OnRevertWorkspace();
  void OnResetToolsAndPalettes();
  void OnShowAllPalettes();
  void OnHideAllPalettes();
  void OnOpenAtStartup();
  void OnUpdateOpenAtStartup(CCmdUI* ui);
  void OnBrush();
  void OnUpdateBrush(CCmdUI* ui);
  void OnPaletteToggle(UINT id);
  // The palette toggles' update handler does nothing, so they stay enabled.
  void OnUpdatePaletteToggle(CCmdUI*) {}
  void OnUpdateScorePane(CCmdUI* ui);

 private:
  void LoadBarLayouts();
  void SaveBarLayouts();
  // Moves the frame onto the work area, right of the palettes' column.
  void PlaceOnWorkArea();

  CMainClientWnd m_wndMDIClient;
  CToolBar m_wndToolBar;
  CMainStatusBar m_wndStatusBar;
  int m_nCurLayout = -1;
  struct Layout {
    BOOL bSaved = FALSE;
    CDockState state;
  } m_aLayouts[kLayoutCount];
  // Per document kind: the installation's download item has been taken out of the menu.
  bool m_abDownloadRemoved[kLayoutCount] = {};
  DECLARE_MESSAGE_MAP()
};

// The frame's class name after PreCreateWindow, at most 32 characters.
const char* MainFrameClassName();
