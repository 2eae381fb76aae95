// Control bars of a frame: the tool bar, the status bar and the dialog bar. Their items take their state from
// command update handlers (through the frame's route) at idle time; a click sends the command to the owner frame.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/app.h"
#include "platform/framework/controls.h"
#include "platform/framework/wnd.h"

class CFrameWnd;

constexpr DWORD CBRS_ALIGN_LEFT = 0x1000, CBRS_ALIGN_TOP = 0x2000, CBRS_ALIGN_RIGHT = 0x4000,
                CBRS_ALIGN_BOTTOM = 0x8000, CBRS_ALIGN_ANY = 0xF000, CBRS_TOP = CBRS_ALIGN_TOP | 0x0400,
                CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | 0x0200, CBRS_TOOLTIPS = 0x0010, CBRS_FLYBY = 0x0020,
                CBRS_SIZE_DYNAMIC = 0x0040, CBRS_GRIPPER = 0x00400000;
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B, AFX_IDW_DOCKBAR_LEFT = 0xE81C, AFX_IDW_DOCKBAR_RIGHT = 0xE81D,
               AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT TBSTYLE_BUTTON = 0x00, TBSTYLE_SEP = 0x01, TBSTYLE_CHECK = 0x02, TBSTYLE_GROUP = 0x04,
               TBSTYLE_FLAT = 0x0800;
constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON, TBBS_SEPARATOR = TBSTYLE_SEP, TBBS_CHECKBOX = TBSTYLE_CHECK,
               TBBS_CHECKED = 0x0100, TBBS_INDETERMINATE = 0x0200, TBBS_DISABLED = 0x0400,
               TBBS_PRESSED = 0x0800, TBBS_HIDDEN = 0x1000;
constexpr UINT ID_SEPARATOR = 0;
constexpr UINT SBPS_NORMAL = 0x0000, SBPS_NOBORDERS = 0x0100, SBPS_POPOUT = 0x0200, SBPS_DISABLED = 0x04000000,
               SBPS_STRETCH = 0x08000000;

// One bar's part of a dock state: which bar, whether it shows and on which side it docks.
struct CControlBarInfo {
  UINT m_nBarID = 0;
  BOOL m_bVisible = TRUE;
  UINT m_nDockSide = 0;
};

// The arrangement of a frame's bars as a value: captured from a frame, applied to it, saved and loaded under a
// settings key (one section per bar below the key).
class CDockState {
 public:
  void Clear() { m_arrBarInfo.clear(); }
  void SaveState(const char* profileName) const;
  void LoadState(const char* profileName);
  std::vector<CControlBarInfo> m_arrBarInfo;
};

class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  // Fills the record from the bar's own show state (a bar of a hidden frame keeps its own).
  void GetBarInfo(CControlBarInfo* info) const;
  ~CControlBar() override;
  void EnableDocking(DWORD style) { m_dwDockStyle = style; }
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD style) { m_dwStyle = style; }
  BOOL IsVisible() const { return IsWindowVisible(); }
  CFrameWnd* GetDockingFrame() const { return m_pDockSite; }
  // The dock side (an AFX_IDW_DOCKBAR_ id), 0 while floating or undocked.
  UINT GetDockSide() const { return m_nDockSide; }
  void SetDockSide(UINT side) { m_nDockSide = side; }
  // Item count for command updates.
  virtual int GetItemCount() const { return 0; }
  BOOL PostNcDestroyDeletes() const { return FALSE; }
  void OnDestroy();
  // Commands a bar receives go on to its frame (and so to the active view and document).
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // What the bar does not handle itself is routed through its frame, so the items of a menu the bar owns take
  // their state from the frame, the active view and the document.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;

 protected:
  BOOL CreateBar(const char* className, DWORD style, CWnd* parent, UINT id);
  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  UINT m_nDockSide = 0;
  CFrameWnd* m_pDockSite = nullptr;
  DECLARE_MESSAGE_MAP()
};

class CToolBar : public CControlBar {
  DECLARE_DYNAMIC(CToolBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                RECT borders = {}, UINT id = AFX_IDW_TOOLBAR);
  // Button ids from resources/toolbars/<id>.txt (one per line, 0 a separator); false when missing.
  BOOL LoadToolBar(UINT resourceId);
  BOOL LoadBitmap(UINT) { return TRUE; }
  BOOL SetButtons(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(m_buttons.size()); }
  int GetItemCount() const override { return GetCount(); }
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
  void SetButtonInfo(int index, UINT id, UINT style, int image);
  UINT GetButtonStyle(int index) const;
  void SetButtonStyle(int index, UINT style);
  BOOL DeleteButton(int index);
  void GetItemRect(int index, RECT* r) const;
  // A click on an enabled, visible button: a check button toggles; the command goes to the owner frame.
  void ClickButton(int index);
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

 private:
  struct Button {
    UINT id = 0;
    UINT style = 0;
    int image = 0;
  };
  std::vector<Button> m_buttons;
};

class CStatusBar : public CControlBar {
  DECLARE_DYNAMIC(CStatusBar)
 public:
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
  // Pane 0 shows messages; an indicator id's text is its string resource when there is one.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(m_panes.size()); }
  int GetItemCount() const override { return GetCount(); }
  BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  void GetItemRect(int index, RECT* r) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;

 private:
  struct Pane {
    UINT id = 0;
    UINT style = 0;
    int width = 0;
    std::string text;
  };
  std::vector<Pane> m_panes;
};

// A bar holding the controls of a dialog template; its buttons' commands go to the owner frame.
class CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)
 public:
  ~CDialogBar() override;
  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
  int GetItemCount() const override;
  void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<std::unique_ptr<CWnd>> m_controls;
};
