/*
 * Drives the Drum Set dialog and its drawing control through injected mouse messages and checks
 * links, sounds, layout and pixels. A test queues functions in the agent and calls DoModal; the
 * agent runs one while the dialog is up, and the answer it returns closes the dialog or presses a
 * button. Sounds are observed by swapping two entries of the player's callback table for recorders
 * that append to a global list. The drum map, the callback table and the simulated key state are
 * global, so the fixture sets up the map and callbacks before a test and puts the callbacks and
 * keys back afterwards.
 */
#include "app/drum_set_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "midi/engine/player.h"
#include "platform/clock/clock.h"
#include "platform/framework/messages.h"
#include "platform/gdi/raster_image.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;

// What the player was told: starts and stops of notes, in order.
struct Note {
  bool start;
  int channel, key, velocity;
  bool operator==(const Note&) const = default;
};
// Global because the callback table holds plain function pointers, which carry no pointer to the
// fixture. SetUp empties it.
std::vector<Note> g_notes;
LONG RecordStart(LONG channel, LONG key, LONG velocity, LONG) {
  g_notes.push_back({true, static_cast<int>(channel), static_cast<int>(key), static_cast<int>(velocity)});
  return 0;
}
LONG RecordStop(LONG channel, LONG key, LONG, LONG) {
  // The velocity passed with a stop is dropped and stored as 0, so expected lists need not depend
  // on it.
  g_notes.push_back({false, static_cast<int>(channel), static_cast<int>(key), 0});
  return 0;
}

// Answers the Drum Set dialog by running a step of the test while it is open; message boxes get the answers
// queued for them.
class DialogStepAgent : public platform::ui::UiAgent {
 public:
  // Logs the question before choosing an answer, so the order and count in asked include questions
  // that end in a failure.
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    asked.push_back(q);
    if (q.kind == "Dialog" && !steps.empty()) {
      // The step is moved out and erased before it runs. It may itself raise a question, which
      // then finds the next entry at the front, and the running function is not destroyed by the
      // erase.
      auto step = std::move(steps.front());
      steps.erase(steps.begin());
      return step();
    }
    platform::ui::Answer a;
    if (q.kind == "MessageBox" && !boxAnswers.empty()) {
      a.result = boxAnswers.front();
      boxAnswers.erase(boxAnswers.begin());
      return a;
    }
    // Reached when a queue is empty or the kind is neither of the two handled. The test is marked
    // failed but still gets an answer, so control returns to the caller.
    ADD_FAILURE() << "unexpected question " << q.kind << " " << q.text;
    a.result = IDCANCEL;
    return a;
  }
  // Used from the front, one per "Dialog" question. A dialog that asks again after a refused OK
  // needs a second entry.
  std::vector<std::function<platform::ui::Answer()>> steps;
  std::vector<int> boxAnswers;
  std::vector<platform::ui::Question> asked;
};

// Handles what is already queued, then returns. The limit of 10000 messages keeps a window that
// goes on posting to itself from hanging the test.
void Pump() {
  MSG msg;
  for (int n = 0; n < 10000 && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) break;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// For the name of key 36, (358, 358) to (458, 371), this gives (408, 364); the division rounds
// down.
CPoint Middle(const DrumItem& d) { return CPoint((d.left + d.right) / 2, (d.top + d.bottom) / 2); }

class DrumSetTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    LoadDefaultDrumSet(g_abDrumMap);
    g_notes.clear();
    // The whole table is saved before two entries are replaced, so TearDown can copy it back
    // without knowing which ones changed.
    std::memcpy(m_savedPlayer, midi::g_apfnPlayerCallbacks, sizeof m_savedPlayer);
    midi::g_apfnPlayerCallbacks[5] = &RecordStart;
    midi::g_apfnPlayerCallbacks[6] = &RecordStop;
  }
  void TearDown() override {
    std::memcpy(midi::g_apfnPlayerCallbacks, m_savedPlayer, sizeof m_savedPlayer);
    // Catches keys that a test left down, since the simulated key state is shared and would carry
    // over into the next test.
    platform::clock::ReleaseAllKeys();
    AppTest::TearDown();
  }
  // A drag with the left button from one item to another, as the user makes it.
  void Drag(CDrumSetCtrl& c, CPoint from, CPoint to) {
    using platform::framework::InjectMouse;
    // The button state changes before the message that reports it, so code that looks at either
    // one sees the same thing.
    platform::clock::SetKeyDown(VK_LBUTTON, true);
    InjectMouse(&c, WM_LBUTTONDOWN, from);
    // A move partway along, still at the height of the start, makes the drag more than a jump from
    // source to target.
    InjectMouse(&c, WM_MOUSEMOVE, CPoint((from.x + to.x) / 2, from.y));
    InjectMouse(&c, WM_MOUSEMOVE, to);
    platform::clock::SetKeyDown(VK_LBUTTON, false);
    InjectMouse(&c, WM_LBUTTONUP, to);
    Pump();
  }
  // Names are stored in key order from kFirstDrumKey, 35, so key 36 is entry 1. The key must lie
  // in 35 to 81; there is no range check.
  static const DrumItem& NameOf(const CDrumSetCtrl& c, int key) { return c.NameItems()[key - kFirstDrumKey]; }
  static const DrumItem& Position(const CDrumSetCtrl& c, int i) { return c.PositionItems()[i]; }
  // The control's picture after a full repaint.
  static platform::gdi::RasterImage Picture(CDrumSetCtrl& c) {
    // Invalidate marks the whole client area and UpdateWindow paints it at once. The surface is
    // returned by value, so the picture outlives the dialog.
    c.Invalidate(FALSE);
    c.UpdateWindow();
    return *c.GetSurface();
  }

  DialogStepAgent m_steps;
  midi::PlayerEntry m_savedPlayer[midi::kPlayerEntries];
};

TEST_F(DrumSetTest, ItemsLieWhereTheStaffPictureHasItsLinesAndSpaces) {
  CDrumSetCtrl c;
  ASSERT_TRUE(c.Init());
  // The size, 297 - 162 = 135 by 388 - 12 = 376, is that of the staff bitmap, so the picture is
  // drawn unscaled.
  EXPECT_EQ(c.BitmapRect(), CRect(162, 12, 297, 388));
  // One name for each key from 35 to 81, and below it 25 positions: 13 lines and the 12 spaces
  // between them.
  ASSERT_EQ(c.NameItems().size(), 47u);
  ASSERT_EQ(c.PositionItems().size(), 25u);
  struct Want {
    int left, top, right, bottom, key, index, kind, x1, y1, x2, y2;
  };
  const auto same = [](const DrumItem& d, const Want& w) {
    return d.left == w.left && d.top == w.top && d.right == w.right && d.bottom == w.bottom && d.key == w.key &&
           d.index == w.index && d.kind == w.kind && d.x1 == w.x1 && d.y1 == w.y1 && d.x2 == w.x2 && d.y2 == w.y2;
  };
  // Names fill two columns from the bottom up, 15 pixels apart: key 59 is 24 rows above key 35, at
  // 373 - 24 * 15 = 13. The link point x1, y1 is on the edge facing the staff, x = 358 in the
  // right column and x = 102 in the left. Names have no second point, hence -1.
  const Want names[] = {{358, 373, 458, 386, 35, 0, 0, 358, 379, -1, -1},
                        {358, 358, 458, 371, 36, 1, 0, 358, 364, -1, -1},
                        {358, 13, 458, 26, 59, 24, 0, 358, 19, -1, -1},
                        {2, 351, 102, 364, 60, 25, 0, 102, 357, -1, -1},
                        {2, 36, 102, 49, 81, 46, 0, 102, 42, -1, -1}};
  for (const Want& w : names) EXPECT_TRUE(same(NameOf(c, w.key), w)) << w.key;
  // Positions have a link point at both ends, since names lie on both sides. Those listed at 8 and
  // 16 start at 168 and the others at 208, as the staff lines are longer than the ledger lines.
  const Want positions[] = {
      {208, 373, 291, 387, 36, 0, 1, 208, 380, 291, 380},  {208, 268, 291, 282, 42, 7, 1, 208, 275, 291, 275},
      {168, 253, 291, 267, 44, 8, 1, 168, 260, 291, 260},  {168, 133, 291, 147, 54, 16, 1, 168, 140, 291, 140},
      {208, 118, 291, 132, 55, 17, 1, 208, 125, 291, 125}, {208, 13, 291, 27, 81, 24, 1, 208, 20, 291, 20}};
  for (const Want& w : positions) EXPECT_TRUE(same(Position(c, w.index), w)) << w.index;

  // Even positions are centred on a line of the picture, odd ones on a space.
  CBitmap staff;
  ASSERT_TRUE(staff.LoadBitmap(IDB_DRUM_STAFF));
  const auto& img = *staff.Image();
  for (int i = 0; i < kDrumPositions; ++i) {
    const DrumItem& d = Position(c, i);
    // Converts from control to bitmap coordinates. For position 0 this reads column 290 - 162 =
    // 128, the last black one, and row 380 - 12 = 368, inside the lowest line's rows 365 to 370.
    const COLORREF atMiddle = img.Get(d.right - 1 - c.BitmapRect().left, d.y1 - c.BitmapRect().top);
    EXPECT_EQ(atMiddle, i % 2 == 0 ? 0x000000u : 0xFFFFFFu) << i;
  }
}

TEST_F(DrumSetTest, TheStaffPictureHasThirteenLinesOfSixRows) {
  CBitmap staff;
  ASSERT_TRUE(staff.LoadBitmap(IDB_DRUM_STAFF));
  const auto& img = *staff.Image();
  ASSERT_EQ(img.Width(), 135);
  ASSERT_EQ(img.Height(), 376);
  int black = 0;
  for (int y = 0; y < img.Height(); ++y)
    for (int x = 0; x < img.Width(); ++x) black += img.Get(x, y) == 0 ? 1 : 0;
  // Eight short lines of 83 pixels and five long ones of 123, six rows each, make 7674. The total
  // rules out stray black pixels that the samples below would miss.
  EXPECT_EQ(black, 6 * (8 * (129 - 46) + 5 * (129 - 6)));
  for (int k = 0; k < 13; ++k) {
    const int first = 5 + 30 * k, left = (k >= 4 && k <= 8) ? 6 : 46;
    for (int y = first; y < first + 6; ++y) {
      EXPECT_EQ(img.Get(left, y), 0u) << k << " " << y;
      EXPECT_EQ(img.Get(128, y), 0u) << k << " " << y;
      EXPECT_EQ(img.Get(left - 1, y), 0xFFFFFFu) << k << " " << y;
      EXPECT_EQ(img.Get(129, y), 0xFFFFFFu) << k << " " << y;
    }
    EXPECT_EQ(img.Get(100, first - 1), 0xFFFFFFu) << k;
    EXPECT_EQ(img.Get(100, first + 6), 0xFFFFFFu) << k;
  }
}

TEST_F(DrumSetTest, HitTestFindsEachItemInsideItsRectangleOnly) {
  CDrumSetCtrl c;
  ASSERT_TRUE(c.Init());
  DrumItem hit{};
  for (const auto* list : {&c.NameItems(), &c.PositionItems()})
    for (const DrumItem& d : *list) {
      // The first and last pixel inside the rectangle; right and bottom are exclusive, hence the -
      // 1.
      for (CPoint p : {CPoint(d.left, d.top), CPoint(d.right - 1, d.bottom - 1), Middle(d)}) {
        ASSERT_TRUE(c.HitTest(p.x, p.y, &hit));
        EXPECT_EQ(hit.kind, d.kind);
        EXPECT_EQ(hit.index, d.index);
      }
    }
  // Right and bottom edges belong to no item; the gaps between the columns neither.
  EXPECT_FALSE(c.HitTest(458, 379, &hit));
  EXPECT_FALSE(c.HitTest(400, 372, &hit));  // between the names of keys 35 and 36
  // Between the left names, which end at x = 102, and the staff positions, which start at 168.
  EXPECT_FALSE(c.HitTest(130, 260, &hit));
  EXPECT_FALSE(c.HitTest(168, 380, &hit));  // left of the ledger position 0, where staff positions would start
  // The same x as the miss above, but at the height of position 8, whose rectangle does start
  // there.
  EXPECT_TRUE(c.HitTest(168, 260, &hit));
}

TEST_F(DrumSetTest, TheDialogLaysOutItsDrawingAreaAndButtonsInOneRow) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CDrumSetDlg dlg;
  m_steps.steps.push_back([&] {
    CRect client, ctrlClient;
    dlg.GetClientRect(&client);
    dlg.m_ctrl.GetClientRect(&ctrlClient);
    EXPECT_EQ(ctrlClient.Width(), 460);
    EXPECT_EQ(ctrlClient.Height(), 400);
    // Brings window rectangles into the dialog's client coordinates, so that controls can be
    // compared with each other.
    const auto rectOf = [&](CWnd* w) {
      CRect r;
      w->GetWindowRect(&r);
      dlg.ScreenToClient(&r);
      return r;
    };
    const CRect ctrl = rectOf(&dlg.m_ctrl), frame = rectOf(dlg.GetDlgItem(IDC_DRUM_SET_FRAME));
    const CRect cancel = rectOf(dlg.GetDlgItem(IDCANCEL)), def = rectOf(dlg.GetDlgItem(IDC_DRUM_SET_DEFAULT)),
                ok = rectOf(dlg.GetDlgItem(IDOK)), help = rectOf(dlg.GetDlgItem(IDC_DRUM_SET_HELP));
    // The frame keeps the margins the template gives round the control.
    const DialogTemplate* t = FindDialogTemplate(IDD_DRUM_SET);
    // Template rectangles are in dialog units until MapDialogRect turns them into pixels. Just the
    // margins are compared, so the frame may be resized with the control.
    CRect tc, tf;
    for (const auto& item : t->items) {
      if (item.id == IDC_DRUM_SET_CTRL) tc = item.rect;
      if (item.id == IDC_DRUM_SET_FRAME) tf = item.rect;
    }
    dlg.MapDialogRect(&tc);
    dlg.MapDialogRect(&tf);
    EXPECT_EQ(ctrl.left - frame.left, tc.left - tf.left);
    EXPECT_EQ(ctrl.top - frame.top, tc.top - tf.top);
    EXPECT_EQ(frame.right - ctrl.right, tf.right - tc.right);
    EXPECT_EQ(frame.bottom - ctrl.bottom, tf.bottom - tc.bottom);
    EXPECT_GT(ctrl.left - frame.left, 0);
    EXPECT_EQ(cancel.top, def.top);
    EXPECT_EQ(def.top, ok.top);
    EXPECT_GT(cancel.top, frame.bottom);
    // Three buttons leave four equal gaps, the first being the space left of Cancel. Dividing by
    // four can leave 0 to 3 pixels, which end up right of OK.
    const int gap = cancel.left;
    EXPECT_GT(gap, 0);
    EXPECT_EQ(def.left - cancel.right, gap);
    EXPECT_EQ(ok.left - def.right, gap);
    EXPECT_LE(client.right - ok.right - gap, 3);  // what the division by four leaves over
    EXPECT_GE(client.right - ok.right - gap, 0);
    EXPECT_GE(help.top, ok.bottom);
    EXPECT_EQ(help.left, 0);
    EXPECT_EQ(help.right, client.right);
    EXPECT_LE(help.bottom, client.bottom);
    return Press(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(m_steps.asked.at(0).text, "Drum Set");
}

TEST_F(DrumSetTest, DraggingLinksAPositionToANameAndARightClickUnlinksIt) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CDrumSetDlg dlg;
  m_steps.steps.push_back([&] {
    CDrumSetCtrl& c = dlg.m_ctrl;
    Drag(c, Middle(NameOf(c, 36)), Middle(Position(c, 12)));  // replaces key 45
    Drag(c, Middle(Position(c, 3)), Middle(NameOf(c, 80)));   // the other way round
    // Name onto name and position onto position link nothing.
    Drag(c, Middle(NameOf(c, 40)), Middle(NameOf(c, 70)));
    Drag(c, Middle(Position(c, 5)), Middle(Position(c, 6)));
    EXPECT_FALSE(c.IsDragging());
    BYTE map[kDrumPositions];
    c.GetMap(map);
    EXPECT_EQ(map[12], 36);
    EXPECT_EQ(map[0], 36);  // one key on several positions
    EXPECT_EQ(map[3], 80);
    // Positions 5 and 6 still hold their default keys after the drag between them.
    EXPECT_EQ(map[5], 37);
    EXPECT_EQ(map[6], 38);
    // A right click on a name does nothing; on a position it unlinks.
    platform::framework::InjectMouse(&c, WM_RBUTTONDOWN, Middle(NameOf(c, 36)));
    platform::framework::InjectMouse(&c, WM_RBUTTONDOWN, Middle(Position(c, 12)));
    Pump();
    c.GetMap(map);
    EXPECT_EQ(map[12], 0);
    EXPECT_EQ(Position(c, 12).key, 0);
    EXPECT_EQ(map[0], 36);
    return Press(IDOK);
  });
  // Position 12 is empty, so OK raises the question. No brings the dialog back for the second
  // step, and Yes then lets OK through: dialog, box, dialog, box, the four questions counted
  // below.
  m_steps.boxAnswers = {IDNO, IDYES};
  // Asked again after No: the dialog stayed open.
  m_steps.steps.push_back([&] { return Press(IDOK); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(m_steps.asked.size(), 4u);
  EXPECT_EQ(m_steps.asked[1].kind, "MessageBox");
  EXPECT_EQ(m_steps.asked[1].text, "Drum set is not completed.\nDo you want to finish assignment anyway?");
  EXPECT_EQ(m_steps.asked[1].type & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(m_steps.asked[1].type & MB_ICONMASK, MB_ICONQUESTION);
  EXPECT_EQ(m_steps.asked[2].kind, "Dialog");
  BYTE map[kDrumPositions];
  // The control's map can still be read after DoModal has returned, which is how a caller collects
  // the result.
  dlg.m_ctrl.GetMap(map);
  EXPECT_EQ(map[12], 0);
  EXPECT_EQ(map[3], 80);
  EXPECT_EQ(g_abDrumMap[3], 63);  // the caller takes the map; the dialog leaves the global one alone
}

TEST_F(DrumSetTest, DefaultThenCancelLeavesTheGlobalMapAndDefaultRestoresTheTable) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  BYTE own[kDrumPositions];
  // Keys 35 to 59 in order, which differ from the defaults at position 0 already (35 against 36),
  // so the two maps can't be confused.
  for (int i = 0; i < kDrumPositions; ++i) own[i] = static_cast<BYTE>(kFirstDrumKey + i);
  std::memcpy(g_abDrumMap, own, sizeof own);
  CDrumSetDlg dlg;
  m_steps.steps.push_back([&] { return Press(IDCANCEL, {"click:1024"}); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(std::memcmp(g_abDrumMap, own, sizeof own), 0);
  BYTE map[kDrumPositions], defaults[kDrumPositions];
  dlg.m_ctrl.GetMap(map);
  LoadDefaultDrumSet(defaults);
  EXPECT_EQ(std::memcmp(map, defaults, sizeof map), 0);
  // Written out so that the defaults are checked against fixed values and not just against what
  // LoadDefaultDrumSet returns.
  const BYTE table[kDrumPositions] = {36, 61, 60, 63, 35, 37, 38, 42, 44, 69, 70, 67, 45,
                                      50, 53, 49, 54, 55, 56, 76, 57, 75, 59, 79, 81};
  EXPECT_EQ(std::memcmp(defaults, table, sizeof table), 0);
}

TEST_F(DrumSetTest, ShiftClicksSoundTheKeyUnderTheMouseAndEveryStartHasItsStop) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  g_abDrumMap[2] = 0;
  CDrumSetDlg dlg;
  m_steps.steps.push_back([&] {
    using platform::framework::InjectMouse;
    CDrumSetCtrl& c = dlg.m_ctrl;
    // With Shift held, the same press and moves sound keys instead of starting a link.
    platform::clock::SetKeyDown(VK_SHIFT, true);
    platform::clock::SetKeyDown(VK_LBUTTON, true);
    InjectMouse(&c, WM_LBUTTONDOWN, Middle(Position(c, 0)));                // key 36
    // From (249, 380) to (269, 383), still within position 0, so the note must not be struck
    // again.
    InjectMouse(&c, WM_MOUSEMOVE, Middle(Position(c, 0)) + CPoint(20, 3));  // the same item: nothing more
    InjectMouse(&c, WM_MOUSEMOVE, Middle(Position(c, 1)));                  // key 61
    InjectMouse(&c, WM_MOUSEMOVE, Middle(Position(c, 2)));                  // no key: sounds key 0
    InjectMouse(&c, WM_MOUSEMOVE, CPoint(130, 5));                          // nothing under the mouse
    InjectMouse(&c, WM_MOUSEMOVE, Middle(NameOf(c, 49)));
    platform::clock::SetKeyDown(VK_LBUTTON, false);
    InjectMouse(&c, WM_LBUTTONUP, Middle(NameOf(c, 49)));
    Pump();
    // -1 means that no key is sounding; 0 can't serve, as an empty position sounds key 0.
    EXPECT_EQ(c.SoundingKey(), -1);
    // A click sounds until the focus goes elsewhere.
    platform::clock::SetKeyDown(VK_LBUTTON, true);
    InjectMouse(&c, WM_LBUTTONDOWN, Middle(NameOf(c, 70)));
    Pump();
    EXPECT_EQ(c.SoundingKey(), 70);
    // No button-up message is sent here, so the loss of focus alone has to stop the note and give
    // up the mouse capture.
    dlg.GetDlgItem(IDOK)->SetFocus();
    Pump();
    EXPECT_EQ(c.SoundingKey(), -1);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    platform::clock::ReleaseAllKeys();
    return Press(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Each start is followed by its own stop before the next start, so notes never overlap. Channel
  // 9, counted from zero, is the MIDI percussion channel; 85 is the velocity expected for every
  // click.
  const std::vector<Note> want = {{true, 9, 36, 85}, {false, 9, 36, 0}, {true, 9, 61, 85}, {false, 9, 61, 0},
                                  {true, 9, 0, 85},  {false, 9, 0, 0},  {true, 9, 49, 85}, {false, 9, 49, 0},
                                  {true, 9, 70, 85}, {false, 9, 70, 0}};
  EXPECT_EQ(g_notes, want);
}

TEST_F(DrumSetTest, AStoredKeyOutsideTheDrumKeysDrawsNoLinkAndIsKept) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  platform::gdi::RasterImage withoutLink, withOddKey;
  {
    // The reference picture: position 3 without a key, the other links as in the default map.
    g_abDrumMap[3] = 0;
    CDrumSetDlg dlg;
    m_steps.steps.push_back([&] {
      withoutLink = Picture(dlg.m_ctrl);
      return Press(IDCANCEL);
    });
    dlg.DoModal();
  }
  // One below the first drum key, one well above the last, 81, and the largest value a BYTE holds.
  for (BYTE odd : {BYTE{100}, BYTE{34}, BYTE{255}}) {
    g_abDrumMap[3] = odd;
    CDrumSetDlg dlg;
    m_steps.steps.push_back([&] {
      withOddKey = Picture(dlg.m_ctrl);
      // No box answer is queued, so a question about an incomplete set would fail the test in the
      // agent.
      return Press(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);  // complete: every position has a key
    EXPECT_EQ(platform::gdi::DescribeDifference(withOddKey, withoutLink), "") << int{odd};
    BYTE map[kDrumPositions];
    dlg.m_ctrl.GetMap(map);
    EXPECT_EQ(map[3], odd);
  }
}

// The default map as drawn, compared with the committed picture a reviewer looks at. Run with
// KELVO_UPDATE_GOLDEN=1 to write a new one after a deliberate change, and look at it before committing.
TEST_F(DrumSetTest, TheDefaultMapDrawsAsTheReviewedPicture) {
  platform::ui::ScopedUiAgent scoped(&m_steps);
  CDrumSetDlg dlg;
  platform::gdi::RasterImage shown, dragging;
  m_steps.steps.push_back([&] {
    CDrumSetCtrl& c = dlg.m_ctrl;
    shown = Picture(c);
    // A drag in progress highlights its source, its target and the line between them.
    platform::clock::SetKeyDown(VK_LBUTTON, true);
    platform::framework::InjectMouse(&c, WM_LBUTTONDOWN, Middle(NameOf(c, 36)));
    platform::framework::InjectMouse(&c, WM_MOUSEMOVE, Middle(Position(c, 12)));
    Pump();
    // Taken while the button is still down. No button-up message follows, so the drag is never
    // completed.
    dragging = Picture(c);
    platform::clock::ReleaseAllKeys();
    return Press(IDCANCEL);
  });
  dlg.DoModal();
  ASSERT_EQ(shown.Width(), 460);
  ASSERT_EQ(shown.Height(), 400);
  std::string here = __FILE__;
  // Keeps the directory of this source file with its slash. If there is no slash, npos + 1 wraps
  // to 0 and the path becomes relative to the working directory.
  here = here.substr(0, here.find_last_of('/') + 1);
  const std::string ref = here + "../fixtures/app/drum_set_default.png";
  std::string error;
  // Any value of the variable counts, even 0, since just its presence is tested. The new file is
  // read back below, so the comparison in such a run is with the picture just written.
  if (std::getenv("KELVO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(shown.WritePng(ref, &error)) << error;
  }
  // Written before the comparison, so the actual picture is there to look at when the test fails.
  shown.WritePng(::testing::TempDir() + "/drum_set_default_actual.png");
  platform::gdi::RasterImage want;
  ASSERT_TRUE(want.ReadPng(ref, &error)) << error;
  EXPECT_EQ(platform::gdi::DescribeDifference(shown, want), "");
  // Highlight colour (blue as a COLORREF): the frame of position 12 (208, 193 ...) and the name of key 36.
  EXPECT_EQ(dragging.Get(208, 193), 0xFF0000u);
  // The last pixel inside position 12, whose rectangle ends at 291, 207; with the point above it
  // shows that the frame reaches its far corner.
  EXPECT_EQ(dragging.Get(290, 206), 0xFF0000u);
  EXPECT_EQ(shown.Get(208, 193), 0xFFFFFFu);
  // Counts over the rectangle of key 36's name, 358 to 458 by 358 to 371. The text must show in
  // black at rest and in the highlight colour during the drag; a minimum count avoids fixing the
  // exact shapes of the letters.
  int highlighted = 0, inkOfName = 0;
  for (int y = 358; y < 371; ++y)
    for (int x = 358; x < 458; ++x) {
      highlighted += dragging.Get(x, y) == 0xFF0000u ? 1 : 0;
      inkOfName += shown.Get(x, y) == 0x000000u ? 1 : 0;
    }
  EXPECT_GT(highlighted, 20);
  EXPECT_GT(inkOfName, 20);
}

}  // namespace
