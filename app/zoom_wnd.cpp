/*
 * Runs the floating zoom window and leaves the drawing to its clients: erase and paint messages go
 * on to the first client window that still exists. Refresh records the tracked point and value and
 * repaints at once, and the paint handlers pass that value on. The options live in one flag word,
 * changed through a table that also builds the system menu. CreateZoomWnd reads the flags and
 * position from the settings, and OnDestroy writes them back.
 */
#include "app/zoom_wnd.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "platform/files/paths.h"
#include "platform/framework/app.h"
#include "platform/framework/menu.h"
#include "platform/framework/window_class.h"
#include "platform/gdi/gdi_objects.h"

CZoomWnd g_ZoomWnd;

namespace {
constexpr int kDefaultSize = 256;
constexpr DWORD kExStyleOverlapped = 0x0300;  // client edge and window edge
constexpr DWORD kStyle = WS_POPUP | WS_BORDER | WS_SYSMENU | WS_DLGFRAME | WS_THICKFRAME;
constexpr const char* kClassName = "KelvoZoomWindow";
constexpr UINT kSeparatorCommand = 2048;
constexpr DWORD kMagnificationMask = 0xFF;

// True only if the handle still maps to a window object whose window exists, since clients may be
// destroyed while listed.
bool IsLiving(HWND hwnd) {
  CWnd* w = hwnd ? CWnd::FromHandle(hwnd) : nullptr;
  return w && w->IsWindow();
}
}  // namespace

// Entries with the same mask form one radio group. The default flags 0x10104 pick 0x100, 0x4 and
// 0x10000. System commands are multiples of 256 below 0xF000, because Windows uses the low four
// bits of a system command itself.
const CZoomWnd::Entry CZoomWnd::s_aEntries[kEntryCount] = {
    {0xFF00, 0x100, 256, 289, 283},  {0xFF00, 0x200, 512, 290, 284},    {0, 0, kSeparatorCommand, 0, 0},
    {0xFF, 0x1, 768, 291, 285},      {0xFF, 0x2, 1024, 292, 286},       {0xFF, 0x4, 1280, 293, 287},
    {0, 0, kSeparatorCommand, 0, 0}, {0xFF0000, 0x10000, 1536, 294, 0}, {0xFF0000, 0x20000, 1792, 295, 0},
    {0, 0, kSeparatorCommand, 0, 0},
};

BEGIN_MESSAGE_MAP(CZoomWnd, CWnd)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
ON_WM_SYSCOMMAND()
ON_MESSAGE(WM_INITMENU, &CZoomWnd::OnInitMenu)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CZoomWnd::~CZoomWnd() {
  // Done here while the object is still a CZoomWnd, so that OnDestroy runs and saves the settings.
  if (IsWindow()) DestroyWindow();
}

// With a work area 0 to 1000 wide, a rectangle from 900 to 1156 moves left by 156 to 744..1000.
// The size never changes, so one wider than the area ends up flush left and sticks out on the
// right.
CRect FitToWorkArea(CRect r, const CRect& work) {
  if (r.right > work.right) r.OffsetRect(work.right - r.right, 0);
  if (r.bottom > work.bottom) r.OffsetRect(0, work.bottom - r.bottom);
  if (r.left < work.left) r.OffsetRect(work.left - r.left, 0);
  if (r.top < work.top) r.OffsetRect(0, work.top - r.top);
  return r;
}

CRect CZoomWnd::PlacedRect() {
  RECT area;
  GetDesktopWorkArea(&area);
  const CRect work(area);
  CRect r(work.right - kDefaultSize, work.top, work.right, work.top + kDefaultSize);
  int l = 0, t = 0, rr = 0, b = 0;
  // A stored rectangle is fitted as well, which brings back a window saved where the work area no
  // longer reaches.
  if (GetProfileRectById(IDS_ZOOMWND_RECT, l, t, rr, b)) r = CRect(l, t, rr, b);
  return FitToWorkArea(r, work);
}

BOOL CZoomWnd::CreateZoomWnd() {
  if (IsWindow()) return TRUE;
  const CRect rect = PlacedRect();
  m_dwFlags = static_cast<DWORD>(GetProfileIntById(IDS_ZOOMWND_FLAGS));
  if (!m_hIcon) m_hIcon = LoadIcon(IDI_ZOOMWND);
  // The class outlives the window, so a second creation must not register it again.
  if (!GetClassInfo(kClassName, nullptr)) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.hbrBackground = static_cast<CBrush*>(GetStockObject(GRAY_BRUSH));
    wc.hIcon = m_hIcon;
    wc.lpszClassName = kClassName;
    RegisterClass(wc);
  }
  CString title;
  title.LoadString(IDS_ZOOMWND_TITLE);
  if (!CreateEx(kExStyleOverlapped, kClassName, title, kStyle, rect, AfxGetMainWnd(), 0)) return FALSE;
  if (CMenu* sys = GetSystemMenu(FALSE)) {
    for (UINT cmd : {SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) sys->RemoveMenu(cmd, MF_BYCOMMAND);
    // Inserting at positions 0 to 9 puts the entries above the remaining system items in table
    // order.
    for (int i = 0; i < kEntryCount; ++i) {
      const Entry& e = s_aEntries[i];
      CString text;
      if (e.mask) text.LoadString(e.textId);
      sys->InsertMenu(static_cast<UINT>(i), MF_BYPOSITION | (e.mask ? MF_STRING : MF_SEPARATOR), e.sysCommand,
                      e.mask ? text.c_str() : nullptr);
    }
  }
  return IsWindow();
}

// Puts the window in front and drops the eighth entry. A window already listed further back is
// then listed twice: adding B to A, B gives B, A, B.
int CZoomWnd::AddClient(HWND hwnd) {
  if (m_ahClients[0] != hwnd) {
    std::memmove(m_ahClients + 1, m_ahClients, sizeof(HWND) * (kMaxClients - 1));
    m_ahClients[0] = hwnd;
  }
  return CountClients();
}

// Returns the position the window had, 0 for null and kMaxClients if it is not listed. It swaps
// rather than shifts: activating C in A, B, C gives C, B, A.
int CZoomWnd::ActivateClient(HWND hwnd) {
  if (!hwnd) return 0;
  for (int i = 0; i < kMaxClients && m_ahClients[i]; ++i) {
    if (m_ahClients[i] != hwnd) continue;
    if (i > 0) std::swap(m_ahClients[0], m_ahClients[i]);
    return i;
  }
  return kMaxClients;
}

int CZoomWnd::RemoveClient(HWND hwnd) {
  if (!hwnd) return CountClients();
  // Every entry of the window goes: one added twice must not stay behind as a stale handle.
  HWND* end = std::remove(m_ahClients, m_ahClients + kMaxClients, hwnd);
  // Clearing the tail keeps the list free of gaps, which matters because the loops over it stop at
  // the first null.
  std::fill(end, m_ahClients + kMaxClients, nullptr);
  return CountClients();
}

// Counts from the front and stops at the first null or dead handle, whereas FirstLivingClient
// steps over dead ones.
int CZoomWnd::CountClients() const {
  int n = 0;
  while (n < kMaxClients && IsLiving(m_ahClients[n])) ++n;
  return n;
}

CWnd* CZoomWnd::FirstLivingClient() const {
  for (int i = 0; i < kMaxClients && m_ahClients[i]; ++i)
    if (IsLiving(m_ahClients[i])) return CWnd::FromHandle(m_ahClients[i]);
  return nullptr;
}

int CZoomWnd::FindSysCommandEntry(UINT id) {
  for (int i = 0; i < kEntryCount; ++i)
    if (s_aEntries[i].sysCommand == id) return i;
  return -1;
}

// The test for zero keeps id 0 from matching entries that have no view command.
int CZoomWnd::FindViewCommandEntry(UINT id) {
  for (int i = 0; i < kEntryCount; ++i)
    if (s_aEntries[i].viewCommand && s_aEntries[i].viewCommand == id) return i;
  return -1;
}

// Replaces the whole group: flags 0x10104 with entry 3 (mask 0xFF, bits 0x1) become 0x10101. A
// separator changes no flags.
int CZoomWnd::SetFlagsEntry(int index) {
  if (index < 0 || index >= kEntryCount) return -1;
  const Entry& e = s_aEntries[index];
  if (e.mask) m_dwFlags = (m_dwFlags & ~e.mask) | e.bits;
  if (IsWindow() && IsWindowVisible()) {
    Refresh(nullptr, m_nTrackValue, TRUE);
    // Still queues a repaint when Refresh returned early because of the skip bit.
    Invalidate();
  }
  return index;
}

BOOL CZoomWnd::IsEntryChecked(int index) const {
  if (index < 0 || index >= kEntryCount) return FALSE;
  const Entry& e = s_aEntries[index];
  return e.mask && (m_dwFlags & e.mask) == e.bits;
}

// The bits are not the factor itself: 0x4 means 3, and an unknown value counts as 1.
int CZoomWnd::GetZoomFactor() const {
  switch (m_dwFlags & kMagnificationMask) {
    case 0x2:
      return 2;
    case 0x4:
      return 3;
    default:
      return 1;
  }
}

// Returns 1 if it repainted. The skip bit is tested first and cleared, so it uses up one call even
// while the window is hidden. A null point keeps the last one.
int CZoomWnd::Refresh(POINT* pt, int value, BOOL bErase) {
  if (m_dwFlags & ZOOMWND_SKIP_REFRESH) {
    m_dwFlags &= ~ZOOMWND_SKIP_REFRESH;
    return 0;
  }
  if (!IsWindow() || !IsWindowVisible()) return 0;
  if (GetFocus() == this)
    if (CWnd* main = AfxGetMainWnd()) main->SetFocus();
  if (pt) m_ptTrack = *pt;
  // Must be set before UpdateWindow, which paints synchronously and sends this value to the
  // client.
  m_nTrackValue = value;
  Invalidate(bErase);
  UpdateWindow();
  return 1;
}

// Returns 1 only when a new image was loaded; 0 covers clearing, failure and an image already
// held. The old image goes before the new one is tried, so a failure leaves none.
int CZoomWnd::SetImage(const char* path, int page) {
  if (!path) {
    m_szImagePath[0] = '\0';
    m_nImagePage = 0;
    m_image.Delete();
    return 0;
  }
  // The validity test makes a failed load be tried again for the same path and page.
  if (strcasecmp(path, m_szImagePath) == 0 && page == m_nImagePage && m_image.IsValid()) return 0;
  std::strncpy(m_szImagePath, path, sizeof(m_szImagePath) - 1);
  m_szImagePath[sizeof(m_szImagePath) - 1] = '\0';
  m_nImagePage = page;
  m_image.Delete();
  if (!*path || !platform::files::FileExists(path)) return 0;
  return m_image.LoadFile(path, page) >= 0 && m_image.IsValid() ? 1 : 0;
}

// Only paint and client contexts know their window; any other kind of context gives FALSE.
BOOL CZoomWnd::IsZoomDC(CDC* dc) const {
  if (!dc || !IsWindow() || !IsWindowVisible()) return FALSE;
  if (auto* paint = dynamic_cast<CPaintDC*>(dc)) return paint->m_pWnd == this;
  if (auto* client = dynamic_cast<CClientDC*>(dc)) return client->m_pWnd == this;
  return FALSE;
}

// A nonzero answer means the client has erased; otherwise the default fills with the class's gray
// brush.
BOOL CZoomWnd::OnEraseBkgnd(CDC* dc) {
  if (CWnd* client = FirstLivingClient())
    if (client->SendMessage(WM_ZOOM_ERASE, reinterpret_cast<WPARAM>(dc), m_nTrackValue)) return TRUE;
  return static_cast<BOOL>(Default());
}

void CZoomWnd::OnPaint() {
  // Needed even without a client: it validates the update region, without which WM_PAINT would
  // keep coming.
  CPaintDC dc(this);
  if (CWnd* client = FirstLivingClient())
    client->SendMessage(WM_ZOOM_PAINT, reinterpret_cast<WPARAM>(&dc), m_nTrackValue);
}

void CZoomWnd::OnSysCommand(UINT id, LPARAM) {
  const int index = FindSysCommandEntry(id);
  if (index >= 0)
    SetFlagsEntry(index);
  else
    Default();
}

LRESULT CZoomWnd::OnInitMenu(WPARAM wParam, LPARAM) {
  const LRESULT result = Default();
  if (auto* menu = reinterpret_cast<CMenu*>(wParam))
    for (int i = 0; i < kEntryCount; ++i)
      if (s_aEntries[i].mask)
        menu->CheckMenuItem(s_aEntries[i].sysCommand, MF_BYCOMMAND | (IsEntryChecked(i) ? MF_CHECKED : MF_UNCHECKED));
  return result;
}

void CZoomWnd::OnClose() {
  // The view hides the window itself so that its own state follows.
  if (CWnd* client = FirstLivingClient())
    client->PostMessage(WM_COMMAND, ID_SHOW_ZOOM_WINDOW);
  else
    ShowWindow(SW_HIDE);
}

void CZoomWnd::OnDestroy() {
  SaveWindowRect(IDS_ZOOMWND_RECT, this);
  WriteProfileIntById(IDS_ZOOMWND_FLAGS, static_cast<int>(m_dwFlags));
  Default();
}
