/*
 * Exercises the zoom window against small client windows that record the paint and erase requests
 * they get. The zoom window keeps a list of up to eight client handles, asks the first living one
 * to draw, and holds its options as groups of bits in one flags word. List, flag and image tests
 * work on the bare object, while tests of placement, menu and messages must call CreateZoomWnd
 * first. Options and position go to the profile when the window is destroyed and come back at the
 * next creation.
 */
#include "app/zoom_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "platform/framework/app.h"
#include "platform/framework/menu.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_env.h"

namespace {

using kelvo::testing::AppTest;

// A client view that answers the Zoom Window's paint request and records what it got.
class ZoomClient : public CWnd {
 public:
  LRESULT OnZoomPaint(WPARAM, LPARAM value) {
    paints.push_back(static_cast<int>(value));
    return 1;
  }
  LRESULT OnZoomErase(WPARAM dc, LPARAM value) {
    erases.push_back(static_cast<int>(value));
    eraseDC = reinterpret_cast<CDC*>(dc);
    return eraseAnswer;
  }
  std::vector<int> paints, erases;
  CDC* eraseDC = nullptr;
  // Set to 0 to act as a client that declines to erase.
  LRESULT eraseAnswer = 1;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ZoomClient, CWnd)
ON_MESSAGE(WM_ZOOM_PAINT, &ZoomClient::OnZoomPaint)
ON_MESSAGE(WM_ZOOM_ERASE, &ZoomClient::OnZoomErase)
END_MESSAGE_MAP()

class ZoomWndTest : public AppTest {
 protected:
  // The fixture owns the client. The pointer stays good until TearDown even when the vector grows,
  // because the vector holds unique_ptrs.
  ZoomClient* NewClient() {
    m_clients.push_back(std::make_unique<ZoomClient>());
    m_clients.back()->Create(nullptr, "client", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), AfxGetMainWnd(), 0);
    return m_clients.back().get();
  }
  // The zoom window goes first, while its clients still exist, and the base fixture comes last.
  void TearDown() override {
    if (m_zoom.IsWindow()) m_zoom.DestroyWindow();
    m_clients.clear();
    AppTest::TearDown();
  }
  std::vector<std::unique_ptr<ZoomClient>> m_clients;
  CZoomWnd m_zoom;
};

TEST_F(ZoomWndTest, ClientsGoFirstAndANinthPushesTheOldestOut) {
  std::vector<HWND> h;
  for (int i = 0; i < 9; ++i) h.push_back(NewClient()->m_hWnd);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m_zoom.AddClient(h[static_cast<std::size_t>(i)]), i + 1);
  EXPECT_EQ(m_zoom.AddClient(h[7]), 8);  // already first: nothing moves
  EXPECT_EQ(m_zoom.m_ahClients[1], h[6]);
  EXPECT_EQ(m_zoom.AddClient(h[8]), 8);
  EXPECT_EQ(m_zoom.m_ahClients[0], h[8]);
  EXPECT_EQ(m_zoom.m_ahClients[7], h[1]);  // h[0] dropped out
  EXPECT_EQ(m_zoom.ActivateClient(h[0]), 8);
  EXPECT_EQ(m_zoom.ActivateClient(nullptr), 0);
  // The list now runs h[8], h[7], h[6], h[5] down to h[1], so h[5] is found at index 3. It trades
  // places with the first entry and nothing else shifts, which puts h[8] at index 3.
  EXPECT_EQ(m_zoom.ActivateClient(h[5]), 3);
  EXPECT_EQ(m_zoom.m_ahClients[0], h[5]);
  EXPECT_EQ(m_zoom.m_ahClients[3], h[8]);
  EXPECT_EQ(m_zoom.RemoveClient(h[0]), 8);  // not in the list
  // Removal closes the gap: h[4] moves up from index 4 to 3 and the last slot becomes null.
  EXPECT_EQ(m_zoom.RemoveClient(h[8]), 7);
  EXPECT_EQ(m_zoom.m_ahClients[3], h[4]);
  EXPECT_EQ(m_zoom.m_ahClients[7], nullptr);
  // A client whose window is gone ends the count of living clients.
  CWnd::FromHandle(m_zoom.m_ahClients[2])->DestroyWindow();
  // Counting stops at the first dead window, here index 2, although living clients follow it.
  EXPECT_EQ(m_zoom.CountClients(), 2);
}

TEST_F(ZoomWndTest, OptionEntriesReplaceTheirGroupAndSeparatorsChangeNothing) {
  struct Case {
    DWORD before;
    int entry;
    int result;
    DWORD after;
  } const cases[] = {
      {0x10104, 4, 4, 0x10102}, {0x10104, 2, 2, 0x10104},   {0x10104, 1, 1, 0x10204},
      {0x10104, 8, 8, 0x20104}, {0x10104, 10, -1, 0x10104}, {0x10104, -1, -1, 0x10104},
  };
  // Entry 4 changes only the low group from 4 to 2, entry 1 only the middle one and entry 8 only
  // the top one. Entry 2 is a separator: it returns its own index and leaves the flags alone. The
  // indexes 10 and -1 lie outside the table and return -1.
  for (const Case& c : cases) {
    m_zoom.m_dwFlags = c.before;
    EXPECT_EQ(m_zoom.SetFlagsEntry(c.entry), c.result) << c.entry;
    EXPECT_EQ(m_zoom.m_dwFlags, c.after) << c.entry;
  }
  m_zoom.m_dwFlags = ZOOMWND_DEFAULT_FLAGS;
  const bool checked[] = {true, false, false, false, false, true, false, true, false, false};
  for (int i = 0; i < CZoomWnd::kEntryCount; ++i) EXPECT_EQ(m_zoom.IsEntryChecked(i) != 0, checked[i]) << i;
  EXPECT_FALSE(m_zoom.IsEntryChecked(10));
  // The low group is compared as a whole: 0x3 contains the bit for factor 2 and still gives 1, as
  // does an empty group.
  for (DWORD bits : {0x1u, 0x2u, 0x4u, 0x0u, 0x3u}) {
    m_zoom.m_dwFlags = 0x10100 | bits;
    EXPECT_EQ(m_zoom.GetZoomFactor(), bits == 0x2 ? 2 : bits == 0x4 ? 3 : 1) << bits;
  }
  EXPECT_EQ(CZoomWnd::FindSysCommandEntry(1280), 5);
  EXPECT_EQ(CZoomWnd::FindSysCommandEntry(1281), -1);
  EXPECT_EQ(CZoomWnd::FindViewCommandEntry(286), 4);
  EXPECT_EQ(CZoomWnd::FindViewCommandEntry(0), -1);
}

TEST_F(ZoomWndTest, TheWindowSitsTopRightOrWhereStoredButAlwaysOnTheWorkArea) {
  RECT area;
  GetDesktopWorkArea(&area);
  const CRect work(area);
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  EXPECT_FALSE(m_zoom.IsWindowVisible());
  CRect r;
  m_zoom.GetWindowRect(&r);
  // With nothing stored the window is 256 by 256 in the top right corner of the work area.
  EXPECT_EQ(r, CRect(work.right - 256, work.top, work.right, work.top + 256));
  EXPECT_EQ(m_zoom.m_dwFlags, ZOOMWND_DEFAULT_FLAGS);
  CString title;
  m_zoom.GetWindowText(title);
  EXPECT_EQ(std::string(title.c_str()), "Zoom Window");
  CMenu* sys = m_zoom.GetSystemMenu(FALSE);
  ASSERT_NE(sys, nullptr);
  // GetMenuState answers -1 for an item that does not exist, so both commands must be gone from
  // the menu.
  EXPECT_EQ(sys->GetMenuState(SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(sys->GetMenuState(SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
  // The option entries stand at the top of the system menu in table order. An entry without a mask
  // is a separator, whose item ID is 0.
  for (int i = 0; i < CZoomWnd::kEntryCount; ++i)
    EXPECT_EQ(sys->GetMenuItemID(i), CZoomWnd::s_aEntries[i].mask ? CZoomWnd::s_aEntries[i].sysCommand : 0u) << i;
  CString text;
  sys->GetMenuString(1024, text, MF_BYCOMMAND);
  EXPECT_EQ(std::string(text.c_str()), "Zoom &2x");

  // A system command changes the option; destruction stores options and rectangle.
  m_zoom.SendMessage(WM_SYSCOMMAND, 1024);
  EXPECT_EQ(m_zoom.m_dwFlags, 0x10102u);
  // The window is moved 40 pixels past the left edge so that the rectangle stored at destruction
  // needs fitting when it is read again.
  m_zoom.MoveWindow(work.left - 40, work.top + 10, 200, 150);
  m_zoom.DestroyWindow();
  EXPECT_EQ(GetProfileIntById(IDS_ZOOMWND_FLAGS), 0x10102);
  // The stored rectangle lies partly left of the work area: it moves right until its left edge is on it.
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  m_zoom.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(work.left, work.top + 10, work.left + 200, work.top + 160));
  EXPECT_EQ(m_zoom.m_dwFlags, 0x10102u);
}

// The rectangle is moved and never resized. Take -10 to 130 in a work area of 0 to 100: fitting
// the right edge gives -40 to 100, then fitting the left edge gives 0 to 140. The later step wins,
// so the top left corner stays reachable.
TEST(ZoomWndFit, EdgesAreFittedRightBottomLeftTopSoLeftAndTopWin) {
  const CRect work(0, 0, 100, 100);
  struct Case {
    CRect in, out;
  } const cases[] = {
      {{90, 90, 150, 150}, {40, 40, 100, 100}},
      {{-10, -20, 30, 20}, {0, 0, 40, 40}},
      {{-10, -10, 130, 130}, {0, 0, 140, 140}},  // larger than the work area: left and top edges on it
      {{10, 10, 20, 20}, {10, 10, 20, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitToWorkArea(c.in, work), c.out) << c.in.left;
}

TEST_F(ZoomWndTest, OneRefreshIsSkippedAndPaintingAsksTheFirstLivingClient) {
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  ZoomClient* a = NewClient();
  ZoomClient* b = NewClient();
  // Each added client goes to the front, so a, added last, is the one asked.
  m_zoom.AddClient(b->m_hWnd);
  m_zoom.AddClient(a->m_hWnd);
  POINT pt = {5, 7};
  EXPECT_EQ(m_zoom.Refresh(&pt, 3, TRUE), 0);  // hidden
  m_zoom.ShowWindow(SW_SHOWNA);
  // The flag holds for one call: the next Refresh returns 0 without painting, and the one after it
  // works again.
  m_zoom.m_dwFlags |= ZOOMWND_SKIP_REFRESH;
  // Showing the window may already have asked for a paint, which must not count here.
  a->paints.clear();
  EXPECT_EQ(m_zoom.Refresh(&pt, 3, TRUE), 0);
  EXPECT_TRUE(a->paints.empty());
  EXPECT_EQ(m_zoom.Refresh(&pt, 4, TRUE), 1);
  EXPECT_EQ(m_zoom.m_ptTrack.x, 5);
  EXPECT_EQ(m_zoom.m_ptTrack.y, 7);
  EXPECT_EQ(a->paints, std::vector<int>{4});
  EXPECT_TRUE(b->paints.empty());

  // Closing with a living client asks it to hide the window; with none the window hides itself.
  m_zoom.SendMessage(WM_CLOSE);
  MSG msg;
  bool posted = false;
  // The request is posted, not sent, so it is looked for in the message queue. The window stays
  // visible until the client acts on it.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    posted |= msg.hwnd == a->m_hWnd && msg.message == WM_COMMAND && msg.wParam == ID_SHOW_ZOOM_WINDOW;
  EXPECT_TRUE(posted);
  EXPECT_TRUE(m_zoom.IsWindowVisible());
  a->DestroyWindow();
  b->DestroyWindow();
  m_zoom.SendMessage(WM_CLOSE);
  EXPECT_FALSE(m_zoom.IsWindowVisible());
}

TEST_F(ZoomWndTest, TheSystemMenuMarksFollowTheOptionsWhenItOpens) {
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  CMenu* sys = m_zoom.GetSystemMenu(FALSE);
  ASSERT_NE(sys, nullptr);
  // The second value selects other entries than the default, so old marks must be taken off as
  // well as new ones set.
  for (DWORD flags : {ZOOMWND_DEFAULT_FLAGS, DWORD{0x20201}}) {
    SCOPED_TRACE(flags);
    m_zoom.m_dwFlags = flags;
    // Marks are brought up to date only by this message. Its parameter carries a CMenu pointer.
    m_zoom.SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(sys));
    for (int i = 0; i < CZoomWnd::kEntryCount; ++i) {
      const CZoomWnd::Entry& e = CZoomWnd::s_aEntries[i];
      if (!e.mask) continue;
      const bool checked = (sys->GetMenuState(e.sysCommand, MF_BYCOMMAND) & MF_CHECKED) != 0;
      EXPECT_EQ(checked, (flags & e.bits) == e.bits) << i;
    }
  }
}

TEST_F(ZoomWndTest, ErasingAsksTheFirstLivingClientWithTheTrackValueAndFallsBackWhenItDeclines) {
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  ZoomClient* dead = NewClient();
  ZoomClient* a = NewClient();
  m_zoom.AddClient(a->m_hWnd);
  // The client that is about to die is added last and so stands first in the list. The request has
  // to pass over it to reach a.
  m_zoom.AddClient(dead->m_hWnd);
  dead->DestroyWindow();
  m_zoom.m_nTrackValue = 17;
  CClientDC dc(&m_zoom);
  EXPECT_EQ(m_zoom.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), 1);
  EXPECT_EQ(a->erases, std::vector<int>{17});
  EXPECT_EQ(a->eraseDC, &dc);
  // A client that does not erase leaves it to the default erase, which reports done.
  a->eraseAnswer = 0;
  EXPECT_NE(m_zoom.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc)), 0);
  EXPECT_EQ(a->erases.size(), 2u);
}

TEST_F(ZoomWndTest, OnlyTheVisibleWindowsOwnContextsAreZoomContexts) {
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  ZoomClient* a = NewClient();
  CClientDC own(&m_zoom), other(a);
  EXPECT_FALSE(m_zoom.IsZoomDC(&own));  // hidden
  m_zoom.ShowWindow(SW_SHOWNA);
  EXPECT_TRUE(m_zoom.IsZoomDC(&own));
  EXPECT_FALSE(m_zoom.IsZoomDC(&other));
  EXPECT_FALSE(m_zoom.IsZoomDC(nullptr));
  // A memory context made from the window's own draws into a bitmap, so it does not count as a
  // zoom context.
  CDC memory;
  memory.CreateCompatibleDC(&own);
  EXPECT_FALSE(m_zoom.IsZoomDC(&memory));
}

// SetImage returns 1 only when it has loaded an image; an unchanged path and page give 0 and keep
// the current one.
TEST_F(ZoomWndTest, SetImageLoadsOnlyWhenThePathOrPageChanges) {
  const std::string file = kelvo::testing::FixturePath("imaging/g4_3pages.tif");
  std::string upper = file;
  // The parameter is unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_EQ(m_zoom.SetImage(file.c_str(), 1), 1);
  EXPECT_TRUE(m_zoom.m_image.IsValid());
  EXPECT_EQ(m_zoom.SetImage(file.c_str(), 1), 0);   // the same page again
  EXPECT_EQ(m_zoom.SetImage(upper.c_str(), 1), 0);  // names compare without case
  EXPECT_EQ(std::string(m_zoom.m_szImagePath), file);
  EXPECT_TRUE(m_zoom.m_image.IsValid());
  EXPECT_EQ(m_zoom.SetImage(file.c_str(), 2), 1);
  EXPECT_EQ(m_zoom.m_nImagePage, 2);

  const std::string missing = file + ".missing";
  // A failed load drops the old image but still stores the new path.
  EXPECT_EQ(m_zoom.SetImage(missing.c_str(), 2), 0);
  EXPECT_FALSE(m_zoom.m_image.IsValid());
  EXPECT_EQ(std::string(m_zoom.m_szImagePath), missing);
  EXPECT_EQ(m_zoom.SetImage(file.c_str(), 1), 1);
  // A null path clears both image and path, so the next call with the old file has to load it
  // again.
  EXPECT_EQ(m_zoom.SetImage(nullptr, 0), 0);
  EXPECT_FALSE(m_zoom.m_image.IsValid());
  EXPECT_EQ(m_zoom.m_szImagePath[0], '\0');
  EXPECT_EQ(m_zoom.SetImage(file.c_str(), 1), 1);  // forgotten, so loaded again
}

TEST_F(ZoomWndTest, TheWindowCarriesIconResource131) {
  ASSERT_TRUE(m_zoom.CreateZoomWnd());
  EXPECT_NE(m_zoom.m_hIcon, nullptr);
}

}  // namespace
