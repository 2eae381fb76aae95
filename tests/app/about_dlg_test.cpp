/*
 * Drives the About box, its statistics panel, the credits, the help links and the About command
 * through real dialogs whose questions a scripted agent answers. A test queues steps and calls
 * DoModal; each step runs while the dialog is open, so it can inspect windows, inject mouse input
 * and change key states before it returns the button to press. Results that must outlive the
 * dialog are copied into locals and compared after DoModal returns. Keys, tick source, clipboard
 * and shell handler are shared by the process, so what a test changes there has to be put back.
 */
#include "app/about_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/notation_app.h"
#include "app/settings.h"
#include "platform/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/clock/sound.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/messages.h"
#include "platform/text/cstring.h"
#include "platform/text/string_table.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;
using platform::bytes::StoreLE16;
using platform::bytes::StoreLE32;

// Answers each question with the next step of the test; a dialog opened inside a step is answered by the steps
// after it while that step runs.
class StepAgent : public platform::ui::UiAgent {
 public:
  // The question is recorded before the queue is looked at, so asked also counts a question that
  // no step was left for. Such a question fails the test but still gets a default answer, which
  // lets the dialog return.
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    asked.push_back(q);
    if (steps.empty()) {
      ADD_FAILURE() << "unexpected question " << q.kind << " " << q.text;
      return {};
    }
    // The step is moved out and erased before it runs. It may open another dialog and so re-enter
    // Ask, which must then find the following step in front and must not destroy the function
    // still running.
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    return step(q);
  }
  std::vector<std::function<platform::ui::Answer(const platform::ui::Question&)>> steps;
  std::vector<platform::ui::Question> asked;
};

// Dispatches what is queued without waiting for more. The bound of 10000 ends the loop even if
// handlers keep posting new messages.
void Pump() {
  MSG msg;
  for (int n = 0; n < 10000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) break;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// GetWindowRect gives screen coordinates; they are turned into client coordinates of the parent,
// the form the injected mouse points need. The parent must have a child with this id.
CRect ChildRect(CWnd* parent, UINT id) {
  CRect r;
  parent->GetDlgItem(id)->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

int WindowHeight(CWnd* w) {
  CRect r;
  w->GetWindowRect(&r);
  return r.Height();
}

class AboutTest : public AppTest {
 protected:
  // AppTest::TearDown resets the clock only after it has stopped the application, so keys and tick
  // source are put back first and the stop does not run with those of the test.
  void TearDown() override {
    platform::clock::ReleaseAllKeys();
    platform::clock::SetTickSource({});
    AppTest::TearDown();
  }
  // The queue is pumped before returning, so the effect of the click can be checked at once. A
  // dialog opened by the click runs and closes inside this call.
  void DoubleClick(CWnd* dlg, CPoint p) {
    platform::framework::InjectMouse(dlg, WM_LBUTTONDBLCLK, p);
    Pump();
  }
  StepAgent m_steps;
};

TEST_F(AboutTest, TheStatisticsPanelShowsTheStoredAndRunningTimeAndHidesAgain) {
  // 3720 stored seconds plus the 5 of the run make 3725, which is 1 hour, 2 minutes and 5 seconds.
  // The 5999 ticks count as 5 because part seconds are dropped.
  StoreLE32(g_AppSettings + app_settings::kRunningTime, 3720);
  StoreLE16(g_AppSettings + app_settings::kHostCallCount, 12);
  // The largest 16-bit value has to show as 65535, which a signed reading would turn into -1.
  StoreLE16(g_KVXDocSettings + doc_settings::kRecognitionCount, 0xFFFF);
  StoreLE16(g_KVXDocSettings + doc_settings::kMidiToScoreCount, 3);
  const DWORD start = theApp.m_dwStartTick;
  platform::clock::SetTickSource([start] { return start + 5999; });  // five whole seconds since the start
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CAboutDlg dlg(0);
  EXPECT_EQ(dlg.m_bAutoClose, 0);
  std::string statistics;
  m_steps.steps.push_back([&](const platform::ui::Question& q) {
    EXPECT_EQ(q.text, "About Orvantine 2.0");
    CRect window, box;
    dlg.GetWindowRect(&window);
    dlg.GetDlgItem(IDC_ABOUT_STATISTICS)->GetWindowRect(&box);
    EXPECT_EQ(window.bottom, box.top);  // the box is out of view
    EXPECT_GT(dlg.m_nFullHeight, window.Height());
    EXPECT_FALSE(dlg.ShowsStatistics());
    // Taken before the first double click, so the later difference of 2 covers the showing and the
    // hiding and proves that the click without keys is silent.
    const int beeps = platform::clock::BeepCount();
    DoubleClick(&dlg, CPoint(150, 10));  // without Shift and Ctrl: nothing
    EXPECT_FALSE(dlg.ShowsStatistics());
    platform::clock::SetKeyDown(VK_SHIFT, true);
    platform::clock::SetKeyDown(VK_CONTROL, true);
    DoubleClick(&dlg, CPoint(150, 10));
    EXPECT_TRUE(dlg.ShowsStatistics());
    EXPECT_EQ(WindowHeight(&dlg), dlg.m_nFullHeight);
    // The text is fetched while the window still exists and compared once the dialog has closed.
    CString text;
    dlg.GetDlgItemText(IDC_ABOUT_STATISTICS, text);
    statistics = text.c_str();
    DoubleClick(&dlg, CPoint(150, 10));
    EXPECT_FALSE(dlg.ShowsStatistics());
    EXPECT_EQ(platform::clock::BeepCount(), beeps + 2);
    // The keys must be up before OK is pressed, since OK with Shift held leaves the box open.
    platform::clock::ReleaseAllKeys();
    return Press(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(statistics,
            "Version\t2.0.4\r\nRegistry version\t87\r\nInstance version\t12\r\nRunning time\t1:02:05\r\n"
            "Recognitions\t65535\r\nMIDI conversions\t3\r\nCompiled\tApr 29 2002");
}

TEST_F(AboutTest, RunningTimesShowHoursThenTwoDigitMinutesAndSeconds) {
  const DWORD start = theApp.m_dwStartTick;
  // With the clock standing at the start tick the run adds no seconds, so the stored number alone
  // decides the text.
  platform::clock::SetTickSource([start] { return start; });
  // 360061 seconds are 100 hours and 61 seconds, shown as 100:01:01: hours grow past two digits,
  // while minutes and seconds are padded to two.
  const struct {
    DWORD seconds;
    const char* shown;
  } cases[] = {{3725, "1:02:05"}, {0, "0:00:00"}, {59, "0:00:59"}, {3600, "1:00:00"}, {360000 + 61, "100:01:01"}};
  for (const auto& c : cases) {
    StoreLE32(g_AppSettings + app_settings::kRunningTime, c.seconds);
    // The label with its tab and the line end are part of the search, so a longer time that merely
    // contains the expected digits does not match.
    EXPECT_NE(std::string(FormatAboutStatistics().c_str()).find(std::string("Running time\t") + c.shown + "\r\n"),
              std::string::npos)
        << c.seconds;
  }
}

TEST_F(AboutTest, TheTitlePictureTakesTheSystemColoursAndOkWithShiftStaysOpen) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CAboutDlg dlg(0);
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    EXPECT_EQ(ChildRect(&dlg, IDC_ABOUT_TITLE).Height(), 42);
    // Image type 0 asks the static control for its bitmap, and the answer must be the dialog's own
    // title bitmap, not a copy. Type 1, used below, asks for an icon.
    EXPECT_EQ(dlg.GetDlgItem(IDC_ABOUT_TITLE)->SendMessage(STM_GETIMAGE, 0, 0),
              reinterpret_cast<LRESULT>(&dlg.m_bmTitle));
    const auto& img = *dlg.m_bmTitle.Image();
    EXPECT_EQ(img.Width(), 256);
    EXPECT_EQ(img.Get(0, 0), GetSysColor(COLOR_BTNFACE));  // light gray in the resource
    // Loading the same resource without the dialog shows the stored gray, so the face colour seen
    // above comes from the dialog's recolouring.
    CBitmap raw;
    EXPECT_TRUE(raw.LoadBitmap(IDB_ABOUT_TITLE));
    EXPECT_EQ(raw.Image()->Get(0, 0), 0xC0C0C0u);
    EXPECT_TRUE(dlg.GetDlgItem(IDC_ABOUT_ICON)->SendMessage(STM_GETIMAGE, 1, 0) != 0);
    return Press(IDOK);
  });
  // Shift+OK asks for wave 200, which the resources do not hold: nothing sounds and the box stays.
  m_steps.steps.back() = [&, check = m_steps.steps.back()](const platform::ui::Question& q) {
    // This is a copy of the step queued above, taken before the new function replaced it. Its
    // checks run first and its answer is dropped in favour of the one given here.
    check(q);
    platform::clock::SetKeyDown(VK_SHIFT, true);
    return Press(IDOK);
  };
  // The second question comes from the same box, still open. Only with Shift released does OK
  // close it.
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    platform::clock::ReleaseAllKeys();
    return Press(IDOK);
  });
  // The sound counters are compared as differences, with the starting values read before the
  // dialog opens.
  const int requests = platform::clock::SoundRequests(), started = platform::clock::SoundsStarted();
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(m_steps.asked.size(), 2u);  // asked again after Shift+OK
  EXPECT_EQ(platform::clock::SoundsStarted(), started);
  EXPECT_EQ(platform::clock::SoundRequests(), requests + 2);  // the wave, then the stop on OK
  EXPECT_FALSE(platform::clock::SoundPlaying());
}

TEST_F(AboutTest, TheCreditsPageThroughFiveTextsAndCloseOnTheFifthPress) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CAboutDlg about(0);
  std::vector<std::string> texts, captions, buttons;
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    // A double click inside the program icon opens the credits, which are answered while this step runs.
    DoubleClick(&about, ChildRect(&about, IDC_ABOUT_ICON).CenterPoint());
    return Press(IDOK);
  });
  // One step for each credits page, queued behind the About step. They are used up inside its
  // double click, before that step returns its own OK.
  for (int press = 0; press < 5; ++press)
    m_steps.steps.push_back([&](const platform::ui::Question& q) {
      // Field 1152 holds the credits text, field 1 the label of the OK button, and 2.hidden
      // reports that the Cancel button is not shown.
      EXPECT_EQ(q.id, IDD_PUBLISHER);
      texts.push_back(q.fields.at("1152"));
      captions.push_back(q.text);
      buttons.push_back(q.fields.at("1"));
      EXPECT_EQ(q.fields.count("2.hidden"), 1u);
      return Press(IDOK);
    });
  EXPECT_EQ(about.DoModal(), IDOK);
  // Stops the test here if a page is missing, because the loop below indexes five entries.
  ASSERT_EQ(texts.size(), 5u);
  for (int n = 0; n < 5; ++n) {
    const std::string* stored = platform::text::FindString(IDS_CREDITS_FIRST + static_cast<UINT>(n));
    ASSERT_NE(stored, nullptr);
    // The resource holds the scrambled form and the box shows the plain one. The shown UTF-8 goes
    // back to code page 1252 first, since scrambling works on single bytes.
    EXPECT_EQ(platform::text::Utf8ToCp1252(texts[static_cast<std::size_t>(n)]), ScrambleCredits(*stored)) << n;
    EXPECT_NE(texts[static_cast<std::size_t>(n)], *stored);
    // With unsigned char a byte of 128 or more stays large; as a signed char it would be negative
    // and pass the check.
    for (unsigned char c : texts[static_cast<std::size_t>(n)]) EXPECT_TRUE(c < 128) << n;  // plain text shown
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Publisher", "Publisher", "Developers", "Developers", "Music"}));
  EXPECT_EQ(buttons, (std::vector<std::string>{"Next", "Next", "Next", "Next", "OK"}));
}

TEST_F(AboutTest, ShiftDoubleClickGivesTheStoredFormAsStringTableSourceOnTheClipboard) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CPublisherDlg dlg;
  std::string shownAfter;
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    // Shift is down only for the double click and is up again before the text is read and the
    // button is pressed.
    platform::clock::SetKeyDown(VK_SHIFT, true);
    DoubleClick(&dlg, CPoint(5, 5));
    platform::clock::ReleaseAllKeys();
    CString text;
    dlg.GetDlgItemText(IDC_CREDITS_TEXT, text);
    shownAfter = text.c_str();
    return Press(IDCANCEL);
  });
  dlg.DoModal();
  // The clipboard is copied and then reset before the checks, so a failing check leaves no text
  // behind in it.
  const std::string clip = platform::framework::ClipboardText();
  platform::framework::ResetClipboardForTests();
  EXPECT_EQ(clip, shownAfter);
  // Line breaks must appear as the escapes \r\n in letters, because a real one would end the entry
  // in a string-table file.
  EXPECT_EQ(clip.find('\r'), std::string::npos);
  EXPECT_NE(clip.find("\\r\\n"), std::string::npos);
  // What a developer pastes into a string-table file reads back as the stored string.
  std::string parsed;
  std::string error;
  // The entry is built as the table expects it: number, tab, text in UTF-8, line end. The callback
  // receives the text with its escapes resolved.
  ASSERT_TRUE(platform::text::ParseStringTableText(
      "240\t" + platform::text::Cp1252ToUtf8(clip) + "\n", [&](UINT, std::string v) { parsed = std::move(v); }, &error))
      << error;
  EXPECT_EQ(parsed, *platform::text::FindString(IDS_CREDITS_FIRST));
}

TEST_F(AboutTest, SourceFormEscapesBackslashesAndLineBreaksAndScramblingUndoesItself) {
  // The backslash doubles and CR LF become four visible characters, while the tab is kept as it
  // is.
  EXPECT_EQ(ToStringTableSource("a\\b\r\nc\td"), "a\\\\b\\r\\nc\td");
  // Characters 128 to 159 would turn into control characters, which the routine leaves alone: the credits texts
  // hold none of them.
  std::string all;
  for (int c = 1; c < 256; ++c)
    if (c < 128 || c >= 160) all += static_cast<char>(c);
  // One routine serves both directions, so applying it twice must give the input back for the
  // characters collected above.
  EXPECT_EQ(ScrambleCredits(ScrambleCredits(all)), all);
  // The 96 codes from 32 to 127 must land between 160 and 255, a range of equally many codes. No
  // scrambled letter can then be taken for plain text.
  for (int c = 32; c < 128; ++c) {
    const auto s = static_cast<unsigned char>(ScrambleCredits(std::string(1, static_cast<char>(c)))[0]);
    EXPECT_GE(s, 160) << c;
  }
  // Line ends and tabs pass unchanged, so the stored text keeps its line structure.
  EXPECT_EQ(ScrambleCredits("\r\n\t"), "\r\n\t");
}

TEST_F(AboutTest, TheCreditsBoxIsPaintedWhite) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CPublisherDlg dlg;
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    CWnd* box = dlg.GetDlgItem(IDC_CREDITS_TEXT);
    // Invalidating with erase and updating at once paints the box now, so the surface read below
    // is current.
    box->InvalidateRect(nullptr, TRUE);
    box->UpdateWindow();
    CRect r;
    box->GetClientRect(&r);
    // A point near the lower right corner shows the background rather than the beginning of the
    // text.
    EXPECT_EQ(box->GetSurface()->Get(r.right - 2, r.bottom - 2), 0xFFFFFFu);
    // A read-only box of another dialog gets the face colour of static controls.
    return Press(IDCANCEL);
  });
  dlg.DoModal();
  CAboutDlg about(0);
  m_steps.steps.push_back([&](const platform::ui::Question&) {
    CWnd* box = about.GetDlgItem(IDC_ABOUT_STATISTICS);
    box->InvalidateRect(nullptr, TRUE);
    box->UpdateWindow();
    EXPECT_EQ(box->GetSurface()->Get(1, 1), GetSysColor(COLOR_3DFACE));
    return Press(IDCANCEL);
  });
  about.DoModal();
}

TEST_F(AboutTest, ALinkOpensItsTextWhenReleasedInsideAndShowsTheLinkCursor) {
  // The handler captures nothing, so it records into a static vector, which is cleared in case the
  // test runs more than once in a process.
  static std::vector<std::string> opened;
  opened.clear();
  SetShellOpenHandler([](const char* target) {
    opened.push_back(target);
    return true;
  });
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CAboutHelpDlg dlg;
  m_steps.steps.push_back([&](const platform::ui::Question& q) {
    EXPECT_EQ(q.text, "About Help");
    using platform::framework::InjectMouse;
    CHyperLink& link = dlg.m_linkDownloads;
    EXPECT_TRUE(link.IsWindow());
    CRect r;
    link.GetClientRect(&r);
    InjectMouse(&link, WM_LBUTTONDOWN, CPoint(3, 3));
    Pump();
    EXPECT_TRUE(link.IsPressed());
    // The point is in the link's own client coordinates, 20 beyond its right edge. The release
    // ends the press without opening the target.
    InjectMouse(&link, WM_LBUTTONUP, CPoint(r.right + 20, 3));  // released outside: nothing opens
    Pump();
    EXPECT_FALSE(link.IsPressed());
    // Pressed at (3, 3) and released at (4, 4): both points lie in the link, so the small movement
    // does not cancel the click.
    InjectMouse(&dlg.m_linkOnline, WM_LBUTTONDOWN, CPoint(3, 3));
    InjectMouse(&dlg.m_linkOnline, WM_LBUTTONUP, CPoint(4, 4));
    Pump();
    // Sent directly, in the form the system uses when the mouse moves over a client area.
    link.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(link.GetSafeHwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(CursorId(GetCursor()), IDC_LINK_CURSOR);
    // The link draws its text in the link colour.
    link.InvalidateRect(nullptr, TRUE);
    link.UpdateWindow();
    int blue = 0;
    const auto& img = *link.GetSurface();
    for (int y = 0; y < img.Height(); ++y)
      for (int x = 0; x < img.Width(); ++x) blue += img.Get(x, y) == CHyperLink::kLinkColor ? 1 : 0;
    // Counting exact matches of the link colour and asking for more than ten tells drawn text from
    // a stray pixel.
    EXPECT_GT(blue, 10);
    return Press(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  SetShellOpenHandler(nullptr);
  // Exactly one target, that of the link released inside; the download link pressed first must not
  // appear.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://orvantine.example.org/help"}));
}

TEST_F(AboutTest, TheAboutCommandOpensTheAboutBoxOrWithShiftAndCtrlTheSettings) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  m_steps.steps.push_back([](const platform::ui::Question& q) {
    EXPECT_EQ(q.id, IDD_ABOUT);
    return Press(IDOK);
  });
  theApp.OnCmdMsg(ID_APP_ABOUT, CN_COMMAND, nullptr, nullptr);
  // Read after the plain command, so the single beep counted below belongs to the command with
  // Shift and Ctrl. Both keys stay down to the end and TearDown releases them.
  const int beeps = platform::clock::BeepCount();
  platform::clock::SetKeyDown(VK_SHIFT, true);
  platform::clock::SetKeyDown(VK_CONTROL, true);
  m_steps.steps.push_back([](const platform::ui::Question& q) {
    EXPECT_EQ(q.id, 173u);
    EXPECT_EQ(q.text, "Settings");
    return Press(IDCANCEL);
  });
  theApp.OnCmdMsg(ID_APP_ABOUT, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(platform::clock::BeepCount(), beeps + 1);
  EXPECT_EQ(m_steps.asked.size(), 2u);
}

}  // namespace
