// The Zoom Window: one small floating window that shows a magnified piece of the page image or the score around
// the mouse. It draws nothing itself: it keeps up to eight client views (their windows, the active one first)
// and asks the first living one to erase and paint. Its options are entries of its system menu and persist in
// the settings.
#pragma once

#include "pageinput/image_access.h"
#include "platform/framework/wnd.h"

// The messages the first living client answers: wParam the device context, lParam the track value.
constexpr UINT WM_ZOOM_ERASE = 0x0801, WM_ZOOM_PAINT = 0x0802;
// The view command that shows or hides the window.
constexpr UINT ID_SHOW_ZOOM_WINDOW = 288;
constexpr DWORD ZOOMWND_DEFAULT_FLAGS = 0x10104;
// One refresh is skipped while this bit is set.
constexpr DWORD ZOOMWND_SKIP_REFRESH = 0x8000;
constexpr UINT IDS_ZOOMWND_FLAGS = 296, IDS_ZOOMWND_RECT = 297, IDS_ZOOMWND_TITLE = 111, IDI_ZOOMWND = 131;

class CZoomWnd : public CWnd {
 public:
  static constexpr int kMaxClients = 8;
  static constexpr int kEntryCount = 10;
  // One option entry: the group its bits replace, the bits, its system-menu command, its text and its view
  // command (0 for none). Entries without a mask are separators.
  struct Entry {
    DWORD mask;
    DWORD bits;
    UINT sysCommand;
    UINT textId;
    UINT viewCommand;
  };
  static const Entry s_aEntries[kEntryCount];

  CZoomWnd() = default;
  ~CZoomWnd() override;

  BOOL CreateZoomWnd();
  int AddClient(HWND hwnd);
  int ActivateClient(HWND hwnd);
  int RemoveClient(HWND hwnd);
  int CountClients() const;
  static int FindSysCommandEntry(UINT id);
  static int FindViewCommandEntry(UINT id);
  int SetFlagsEntry(int index);
  BOOL IsEntryChecked(int index) const;
  int GetZoomFactor() const;
  int Refresh(POINT* pt, int value, BOOL bErase);
  int SetImage(const char* path, int page);
  BOOL IsZoomDC(CDC* dc) const;

  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnSysCommand(UINT id, LPARAM lParam);
  LRESULT OnInitMenu(WPARAM wParam, LPARAM lParam);
  void OnClose();
  void OnDestroy();

  HWND m_ahClients[kMaxClients] = {};
  DWORD m_dwFlags = ZOOMWND_DEFAULT_FLAGS;
  HICON m_hIcon = nullptr;
  char m_szImagePath[260] = "";
  int m_nImagePage = 0;
  CImageBitmap m_image;
  POINT m_ptTrack = {0, 0};
  int m_nTrackValue = 0;

 private:
  // The first client that is still a window, or null.
  CWnd* FirstLivingClient() const;
  // The default rectangle, or the stored one, fitted onto the work area.
  static CRect PlacedRect();
  DECLARE_MESSAGE_MAP()
};

extern CZoomWnd g_ZoomWnd;

// Moves r onto the work area: off the right edge it moves left, then off the bottom up, then off the left right,
// then off the top down, so the left and top edges win.
CRect FitToWorkArea(CRect r, const CRect& work);
