// The MIDI engine's controls on a headless parent: device lists by mask, instrument names, Tab, the undo step
// boundary of the in-place combo box, colours, and the voice list box's items and drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "midi/engine/keyboard.h"
#include "midi/engine/midi_controls.h"
#include "midi/engine/name_sets.h"
#include "midi/engine/score_table.h"
#include "platform/gdi/raster_image.h"
#include "tests/midi/midi_test_support.h"
#include "tests/support/test_env.h"

namespace midi {
namespace {

std::vector<UINT> g_parentCodes;

class Parent : public CWnd {
 public:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (CWnd::OnCommand(wParam, lParam)) return TRUE;
    g_parentCodes.push_back(HIWORD(static_cast<DWORD>(wParam)));
    return TRUE;
  }
};

// What reaches the window's own default handling.
class RecordingInsCombo : public CInsCombo {
 public:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) m_default.push_back({message, wParam});
    return CInsCombo::DefWindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<UINT, WPARAM>> m_default;
};

struct Owner : CInPlaceOwner {
  bool active = true;
  int track = 0, channel = 1, width = 80, height = 20;
  bool IsActive() const override { return active; }
  int GetTrackIndex() const override { return track; }
  int GetChannel() const override { return channel; }
  int GetItemWidth() const override { return width; }
  int GetItemHeight() const override { return height; }
};

struct Brushes : CInPlaceBrushSource {
  CBrush brush{RGB(255, 255, 0)};
  CBrush* GetBrush() override { return &brush; }
};

void Pump() {
  MSG msg;
  for (int n = 0; n < 100 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

std::vector<std::pair<std::string, DWORD_PTR>> Items(const CComboBox& c) {
  std::vector<std::pair<std::string, DWORD_PTR>> out;
  for (int i = 0; i < c.GetCount(); ++i) {
    CString t;
    c.GetLBText(i, t);
    out.emplace_back(t.c_str(), c.GetItemData(i));
  }
  return out;
}

class MidiControlsTest : public testing::MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    g_parentCodes.clear();
    ResetDeviceTables();
    g_nOutputDevices = 8;
    for (int i = 0; i < 8; ++i)
      g_aOutputDevices[static_cast<std::size_t>(i)].caps.SetName(("Synth " + std::to_string(i)).c_str());
    ASSERT_TRUE(parent.Create("Parent", "dialog", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 300), nullptr, 0));
    font.CreatePointFont(80, "Arial");
    parent.SetFont(&font, FALSE);
  }
  void TearDown() override {
    parent.DestroyWindow();
    platform::framework::ResetDesktopForTests();
    ResetDeviceTables();
    ResetCustomNamesForTests();
    MidiFixture::TearDown();
  }
  Parent parent;
  CFont font;
};

TEST_F(MidiControlsTest, TheDeviceListFollowsTheEnabledMask) {
  struct Case {
    BYTE mask;
    int count;
    BOOL allowAll;
    int select;
    std::vector<std::pair<std::string, DWORD_PTR>> items;
    int curSel;
  } cases[] = {
      {0x01, 8, TRUE, 255, {{"A", 0}}, 0},  // one device: no "All devices"
      {0x05, 8, TRUE, 255, {{"All devices", 255}, {"A", 0}, {"C", 2}}, 0},
      {0x05, 8, TRUE, 2, {{"All devices", 255}, {"A", 0}, {"C", 2}}, 2},
      {0x05, 8, FALSE, 255, {{"A", 0}, {"C", 2}}, 0},          // nothing remembered: the first
      {0xFF, 3, FALSE, 1, {{"A", 0}, {"B", 1}, {"C", 2}}, 1},  // only the first count devices
  };
  for (const Case& c : cases) {
    g_bOutputDevMask = c.mask;
    g_nOutputDevices = c.count;
    CDevCombo combo;
    ASSERT_TRUE(combo.Create(CRect(0, 0, 90, 200), &parent, c.select, FALSE, 40, c.allowAll, TRUE));
    EXPECT_EQ(Items(combo), c.items) << int(c.mask);
    EXPECT_EQ(combo.GetCurSel(), c.curSel) << int(c.mask);
    EXPECT_TRUE(combo.GetStyle() & WS_VISIBLE);
  }
  // Labels: number, letter or the device's own name.
  g_bOutputDevMask = 0x04;
  g_nOutputDevices = 8;
  const char* labels[] = {"2", "C", "Synth 2"};
  for (int mode = 0; mode < 3; ++mode) {
    CDevCombo combo;
    combo.m_nLabelMode = mode;
    ASSERT_TRUE(combo.Create(CRect(0, 0, 90, 200), &parent, 0, FALSE, 40, FALSE, FALSE));
    EXPECT_EQ(Items(combo), (std::vector<std::pair<std::string, DWORD_PTR>>{{labels[mode], 2}}));
  }
  // No enabled device, or none among the first count: 0, and the list as it was. Creating again refills.
  CDevCombo combo;
  ASSERT_TRUE(combo.Create(CRect(0, 0, 90, 200), &parent, 0, FALSE, 40, FALSE, FALSE));
  g_bOutputDevMask = 0;
  EXPECT_FALSE(combo.Fill());
  g_bOutputDevMask = 0x80;
  g_nOutputDevices = 4;
  EXPECT_FALSE(combo.Create(CRect(0, 0, 90, 200), &parent, 0, FALSE, 40, FALSE, FALSE));
  EXPECT_EQ(Items(combo), (std::vector<std::pair<std::string, DWORD_PTR>>{{"C", 2}}));
  g_nOutputDevices = 8;
  EXPECT_TRUE(combo.Create(CRect(0, 0, 90, 200), &parent, 7, FALSE, 40, FALSE, FALSE));
  EXPECT_EQ(Items(combo), (std::vector<std::pair<std::string, DWORD_PTR>>{{"H", 7}}));
  // Input devices have their own table and mask.
  g_nInputDevices = 2;
  g_bInputDevMask = 0x02;
  g_aInputDevices[1].SetName("Keys");
  CDevCombo input;
  input.m_nLabelMode = 2;
  ASSERT_TRUE(input.Create(CRect(0, 0, 90, 200), &parent, 0, TRUE, 41, TRUE, FALSE));
  EXPECT_EQ(Items(input), (std::vector<std::pair<std::string, DWORD_PTR>>{{"Keys", 1}}));
}

TEST_F(MidiControlsTest, TheDeviceComboExportMakesAHiddenOutputListInTheParentsFont) {
  g_bOutputDevMask = 0x05;
  std::unique_ptr<CDevCombo> combo(VLMMIDI_CreateDevCombo(&parent, 1234));
  ASSERT_TRUE(combo && combo->IsWindow());
  EXPECT_EQ(combo->GetParent(), &parent);
  EXPECT_EQ(combo->GetDlgCtrlID(), 1234u);
  EXPECT_FALSE(combo->GetStyle() & WS_VISIBLE);
  EXPECT_EQ(combo->GetFont(), &font);
  CRect r;
  combo->GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 500);
  EXPECT_EQ(combo->m_nSelDevice, 255);
  EXPECT_EQ(Items(*combo), (std::vector<std::pair<std::string, DWORD_PTR>>{{"A", 0}, {"C", 2}}));
  EXPECT_EQ(combo->GetCurSel(), 0);
}

TEST_F(MidiControlsTest, TheInstrumentListNamesTheProgramsThroughTheTracksNameSet) {
  // Without a document: the General Midi names, 128 of them.
  {
    CurrentMidDoc none(nullptr);
    CInsCombo combo;
    ASSERT_TRUE(combo.Create(CRect(0, 0, 120, 20), &parent, nullptr, 0, nullptr, kNoTrack));
    ASSERT_EQ(combo.GetCount(), 128);
    CString t;
    combo.GetLBText(0, t);
    EXPECT_EQ(t, "Grand Piano");
    combo.GetLBText(127, t);
    EXPECT_EQ(t, "Gun Shot");
  }
  // A track whose voice 3 plays on port 1: the device behind that port names in its set (1, MT32).
  CMidiTrack& t0 = NewTrack();
  CMidiTrack& t1 = NewTrack();
  (void)t0;
  g_bOutputDevMask = 0x03;
  g_aOutputDevices[1].setting1 = 1;
  t1.m_aVoiceMap[3] = (1 << 4) | 3;
  Owner owner;
  owner.track = t1.m_cIndex;
  owner.channel = 4;  // counted from 1
  CInsCombo combo;
  ASSERT_TRUE(combo.Create(CRect(0, 0, 120, 20), &parent, nullptr, 0, &owner, kNoTrack));
  CString name;
  combo.GetLBText(0, name);
  EXPECT_EQ(name, "Acou Piano 1");
  // An inactive owner gives track 0 and channel 0: General Midi through device 0.
  owner.active = false;
  combo.Fill(nullptr, nullptr);
  combo.GetLBText(0, name);
  EXPECT_EQ(name, "Grand Piano");
  // A custom set with a long name: at most 39 characters.
  const std::string longName(60, 'x');
  kelvo::testing::TempDir dir;
  kelvo::testing::WriteFileBytes(dir.File("names.ini"), "[InstrumentNames]\n0=" + longName + "\n");
  LoadCustomInstrNames(dir.File("names.ini").c_str());
  g_aOutputDevices[0].setting1 = 5;
  combo.Fill(nullptr, nullptr);
  combo.GetLBText(0, name);
  EXPECT_EQ(name.str(), longName.substr(0, 39));
  combo.GetLBText(1, name);
  EXPECT_EQ(name, "");
  // A channel above 15 counts as 0; a track that does not exist names in set 0.
  owner.active = true;
  owner.channel = 40;
  owner.track = 50;
  combo.Fill(nullptr, nullptr);
  combo.GetLBText(0, name);
  EXPECT_EQ(name, "Grand Piano");
}

TEST_F(MidiControlsTest, TheInstrumentComboExportNeedsADocument) {
  int key = 0, score = 0;  // a score the table does not know
  {
    CurrentMidDoc none(nullptr);
    EXPECT_EQ(VLMMIDI_CreateInsCombo(&key, &score, &parent), nullptr);  // unknown score, no document
  }
  std::unique_ptr<CInsCombo> combo(VLMMIDI_CreateInsCombo(&key, &score, &parent));
  ASSERT_TRUE(combo && combo->IsWindow());
  EXPECT_EQ(combo->m_pMidDoc, &doc);
  EXPECT_EQ(combo->GetCount(), 128);
  EXPECT_EQ(combo->GetDlgCtrlID(), kInPlaceComboId);
  EXPECT_EQ(combo->GetFont(), &font);
  EXPECT_EQ(combo->m_nTrack, kNoTrack);
  CRect r;
  combo->GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 12 * 12);               // the drop-down
  EXPECT_EQ(combo->GetItemHeight(-1), 12 - 6);  // the field, from version 4 on
  EXPECT_TRUE(combo->GetStyle() & WS_TABSTOP);
}

TEST_F(MidiControlsTest, TabMovesOnAndItsKeyUpAndCharacterAreSwallowed) {
  RecordingInsCombo combo;
  ASSERT_TRUE(combo.Create(CRect(0, 0, 120, 20), &parent, nullptr, 0, nullptr, kNoTrack));
  CStatic after;
  ASSERT_TRUE(after.Create("x", WS_VISIBLE, CRect(0, 40, 20, 60), &parent, 7));
  combo.SetFocus();
  platform::framework::InjectKeyPress(VK_TAB);
  Pump();
  EXPECT_EQ(CWnd::GetFocus(), &after);
  EXPECT_TRUE(combo.m_default.empty());  // down, char and up all stopped here
  // Another key reaches the default handling.
  combo.SetFocus();
  platform::framework::InjectKeyPress(VK_DOWN);
  Pump();
  EXPECT_EQ(combo.m_default.size(), 2u);
  // The last sibling goes round to the first.
  after.DestroyWindow();
  CStatic before;
  ASSERT_TRUE(before.Create("b", WS_VISIBLE, CRect(0, 40, 20, 60), &parent, 8));
  CInsCombo last;
  ASSERT_TRUE(last.Create(CRect(0, 80, 120, 100), &parent, nullptr, 0, nullptr, kNoTrack));
  last.SetFocus();
  platform::framework::InjectKeyPress(VK_TAB);
  Pump();
  EXPECT_EQ(CWnd::GetFocus(), &combo);
  // Without a document Tab is an ordinary key.
  combo.m_default.clear();
  combo.m_pMidDoc = nullptr;
  combo.SetFocus();
  platform::framework::InjectKeyPress(VK_TAB);
  Pump();
  EXPECT_EQ(CWnd::GetFocus(), &combo);
  EXPECT_EQ(combo.m_default.size(), 3u);
}

TEST_F(MidiControlsTest, ClosingTheListWhileAnEventIsEditedMarksAnUndoStep) {
  CMidiTrack& t = NewTrack();
  CMidiProgramChange event;
  event.m_cTrack = t.m_cIndex;
  CInsCombo combo;
  ASSERT_TRUE(combo.Create(CRect(0, 0, 120, 20), &parent, &event, 0, nullptr, t.m_cIndex));
  auto& undo = doc.Song().m_undo;
  auto& redo = doc.Song().m_redo;
  auto redoSomething = [&] {
    redo.RecordToggle(1, 0);
    ASSERT_FALSE(redo.IsEmpty());
  };
  const int before = undo.Count();
  for (UINT code : {CBN_CLOSEUP, CBN_KILLFOCUS, CBN_SELENDOK}) {
    redoSomething();
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(kInPlaceComboId, code), reinterpret_cast<LPARAM>(combo.m_hWnd));
    // An empty group is opened and closed: a new step (the redo history goes), and nothing is left to undo.
    EXPECT_TRUE(redo.IsEmpty()) << code;
    EXPECT_EQ(undo.Count(), before) << code;
  }
  EXPECT_TRUE(g_parentCodes.empty());  // handled by the control
  // The document the editor was made for takes the step, whichever is current.
  redoSomething();
  {
    CurrentMidDoc elsewhere(&other);
    combo.ShowDropDown(TRUE);
    combo.ShowDropDown(FALSE);
  }
  EXPECT_TRUE(redo.IsEmpty());
  EXPECT_EQ(g_parentCodes, std::vector<UINT>{CBN_DROPDOWN});
  // Without an event the parent gets the notification and the history stays.
  g_parentCodes.clear();
  combo.m_pEvent = nullptr;
  redoSomething();
  combo.ShowDropDown(TRUE);
  combo.ShowDropDown(FALSE);
  EXPECT_FALSE(redo.IsEmpty());
  EXPECT_EQ(g_parentCodes, (std::vector<UINT>{CBN_DROPDOWN, CBN_CLOSEUP}));
  redo.ClearEventList();
}

TEST_F(MidiControlsTest, InPlaceEditorsPaintWhiteOrWithTheirSourcesBrush) {
  CInsCombo combo;
  ASSERT_TRUE(combo.Create(CRect(0, 0, 120, 20), &parent, nullptr, 0, nullptr, kNoTrack));
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  EXPECT_EQ(combo.SendCtlColor(&dc, CTLCOLOR_LISTBOX), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
  EXPECT_EQ(dc.GetBkColor(), RGB(255, 255, 255));
  Brushes source;
  combo.m_pBrushSource = &source;
  EXPECT_EQ(combo.SendCtlColor(&dc, CTLCOLOR_LISTBOX), &source.brush);
  combo.Invalidate();
  combo.UpdateWindow();
  EXPECT_EQ(combo.GetSurface()->Get(5, 5), RGB(255, 255, 0));
  // Neither a document nor a brush: the framework's own colours.
  combo.m_pBrushSource = nullptr;
  combo.m_pMidDoc = nullptr;
  EXPECT_EQ(combo.SendCtlColor(&dc, CTLCOLOR_LISTBOX), GetSysColorBrush(COLOR_WINDOW));
}

TEST_F(MidiControlsTest, TheVoiceListShowsTheVoicesOfItsTrack) {
  // No tracks: the index cannot be lowered to a last track, so the list stays empty.
  {
    CChanListBox list;
    ASSERT_TRUE(list.Create(CRect(0, 0, 80, 20), &parent, nullptr, 0, nullptr, 0, &font));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.ShownTrack(), kNoTrack);
  }
  NewTrack();
  CMidiTrack& last = NewTrack();
  CChanListBox list;
  ASSERT_TRUE(list.Create(CRect(0, 0, 80, 20), &parent, nullptr, 0, nullptr, 100, &font));
  EXPECT_EQ(list.ShownTrack(), last.m_cIndex);  // lowered to the last track
  ASSERT_EQ(list.GetCount(), last.GetVoiceCount());
  for (int i = 0; i < list.GetCount(); ++i)
    EXPECT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(i + 1));  // 1..16 in order
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(list.GetItemHeight(0), 20 - 5);
  EXPECT_EQ(list.GetFont(), &font);
  EXPECT_EQ(list.GetDlgCtrlID(), kChanListBoxId);
  EXPECT_TRUE(list.m_bCreated);
  CRect r;
  list.GetWindowRect(&r);
  EXPECT_EQ(r.Height(), 18 * 20);
  const DWORD style = list.GetStyle();
  EXPECT_EQ(style & (LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED), LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED);
  // Measuring: 64 x 12 without an active owner, else the owner's width and three quarters of its height.
  MEASUREITEMSTRUCT mis;
  list.MeasureItem(&mis);
  EXPECT_EQ(mis.itemWidth, 64u);
  EXPECT_EQ(mis.itemHeight, 12u);
  Owner owner;
  list.m_pOwnerList = &owner;
  list.MeasureItem(&mis);
  EXPECT_EQ(mis.itemWidth, 80u);
  EXPECT_EQ(mis.itemHeight, 15u);
  owner.active = false;
  list.MeasureItem(&mis);
  EXPECT_EQ(mis.itemHeight, 12u);
  // The arrow over it.
  list.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(list.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(CursorId(GetCursor()), IDC_ARROW);
}

// Item 3 of a voice list, selected, drawn into a raster: blue ground, the white number in the first three average
// character widths, voice 2's colour from four to six of them. Compared with the committed picture; run with
// KELVO_UPDATE_GOLDEN=1 to write it again after a deliberate change, and look at it before committing.
TEST_F(MidiControlsTest, ASelectedVoiceItemIsDrawnBlueWithItsNumberAndVoiceColour) {
  NewTrack();
  CFont itemFont;
  itemFont.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  CChanListBox list;
  ASSERT_TRUE(list.Create(CRect(0, 0, 64, 20), &parent, nullptr, 0, nullptr, 0, &itemFont));
  auto image = std::make_shared<platform::gdi::RasterImage>(64, 18, 24, RGB(128, 128, 128));
  CDC dc;
  dc.AttachImage(image);
  DRAWITEMSTRUCT dis;
  dis.CtlType = ODT_LISTBOX;
  dis.itemID = 2;
  dis.itemState = ODS_SELECTED;
  dis.hwndItem = list.m_hWnd;
  dis.hDC = &dc;
  dis.rcItem = CRect(0, 0, 64, 18);
  dis.itemData = 3;
  list.DrawItem(&dis);
  dc.SelectObject(&itemFont);
  TEXTMETRIC tm;
  dc.GetTextMetrics(&tm);
  const int w = static_cast<int>(tm.tmAveCharWidth);
  ASSERT_GT(w, 2);
  const COLORREF blue = RGB(0, 0, 255), white = RGB(255, 255, 255), voice2 = g_aVoiceColours[2];
  int whiteInNumber = 0, whiteElsewhere = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 64; ++x) {
      const COLORREF c = image->Get(x, y);
      const bool swatch = x >= 4 * w && x < 6 * w && y >= 2 && y < 16;
      if (swatch) {
        EXPECT_EQ(c, voice2) << x << "," << y;
      } else if (x < 3 * w) {
        whiteInNumber += c != blue;
      } else {
        whiteElsewhere += c != blue;
      }
    }
  EXPECT_GT(whiteInNumber, 10);  // the "3"
  EXPECT_EQ(whiteElsewhere, 0);
  EXPECT_EQ(image->Get(0, 0), blue);
  std::string here = __FILE__;
  here = here.substr(0, here.find_last_of('/') + 1);
  const std::string ref = here + "../fixtures/midi/voice_item_3.png";
  std::string error;
  if (std::getenv("KELVO_UPDATE_GOLDEN")) {
    ASSERT_TRUE(image->WritePng(ref, &error)) << error;
  }
  platform::gdi::RasterImage want;
  ASSERT_TRUE(want.ReadPng(ref, &error)) << error;
  EXPECT_EQ(platform::gdi::DescribeDifference(*image, want), "");
  // Unselected: white ground, black number. Data 0: the bitmap, inverted when selected.
  dis.itemState = 0;
  list.DrawItem(&dis);
  EXPECT_EQ(image->Get(63, 0), white);
  dis.itemData = 0;
  list.DrawItem(&dis);
  const int side = 16, left = (64 - side) / 2;
  EXPECT_EQ(image->Get(left - 1, 8), white);
  int inkPlain = 0;
  for (int y = 1; y < 1 + side; ++y)
    for (int x = left; x < left + side; ++x) inkPlain += image->Get(x, y) == RGB(0, 0, 0);
  dis.itemState = ODS_SELECTED;
  list.DrawItem(&dis);
  int inkSelected = 0;
  for (int y = 1; y < 1 + side; ++y)
    for (int x = left; x < left + side; ++x) inkSelected += image->Get(x, y) == RGB(0, 0, 0);
  EXPECT_GT(inkPlain, 10);
  EXPECT_EQ(inkPlain + inkSelected, side * side);
}

}  // namespace
}  // namespace midi
