/*
 * Drives the Go To, Settings, step drawing and image resolution dialogs through DoModal and
 * compares what they show and store with the expected values. A test first queues an answer with
 * the fixture's agent, giving the button to press and the clicks and typing to do before it, then
 * runs the dialog and reads the recorded question's fields, keyed by control id. Where a test
 * needs the window itself while it is open, StepAgent takes the agent's place and runs a lambda
 * from inside DoModal. The dialogs share global state, namely the Go To kind, the settings blocks
 * and theApp's flags, so tests set the parts they depend on before opening one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_services.h"
#include "app/goto_dlg.h"
#include "app/notation_app.h"
#include "app/settings.h"
#include "app/small_dialogs.h"
#include "pageinput/page_records.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;

// The last chosen kind lives in a global that survives the dialog, so SetUp puts it back to the
// score part before each test; otherwise the kind one test ends on would decide how the next one
// opens.
class GoToTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    g_nGoToKind = GOTO_PART;
  }
  // A dialog of a score with 12 pages and 40 measures, its pages and measures at 3 and 9.
  static void Fill(CGoToDlg& dlg) {
    dlg.m_aMax[GOTO_PAGE] = 12;
    dlg.m_aMax[GOTO_MEASURE] = 40;
    dlg.m_aValue[GOTO_PAGE] = 3;
    dlg.m_aValue[GOTO_MEASURE] = 9;
  }
};

TEST_F(GoToTest, OpensOnThePageKindWithTheScorePartKindAndTheNewViewBoxHidden) {
  m_agent.Expect("Dialog", "Go To ...", Press(IDOK));
  CGoToDlg dlg;
  Fill(dlg);
  // The new-view flag is 1 after construction, so the 0 found after OK shows that OK stored the
  // state of the hidden, unchecked box.
  EXPECT_EQ(dlg.m_bNewView, 1);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  const auto& f = m_agent.Asked().back().fields;
  // Controls 1056, 1057 and 1058 are the score part, page and measure radio buttons, 1040 is the
  // new-view box, 1089 the range label, 1152 the number and 1168 its spin control. The global
  // starts as the score part, whose button is hidden, so the dialog falls back to pages.
  EXPECT_EQ(f.count("1056.hidden"), 1u);
  EXPECT_EQ(f.count("1040.hidden"), 1u);
  EXPECT_EQ(f.count("1057.hidden"), 0u);
  EXPECT_EQ(f.at("1057"), "1");
  EXPECT_EQ(f.at("1056"), "0");
  EXPECT_EQ(f.at("1089"), "1 ... 12");
  EXPECT_EQ(f.at("1152"), "3");
  EXPECT_EQ(f.at("1168"), "3");  // the spin control stands at the number
  EXPECT_EQ(g_nGoToKind, GOTO_PAGE);
  EXPECT_EQ(dlg.m_bNewView, 0);  // the hidden box is never checked
  EXPECT_EQ(dlg.m_aValue[GOTO_PAGE], 3);
}

TEST_F(GoToTest, TypedNumbersAreClampedToTheKindsRange) {
  // The range is 1 to 12, as Fill sets 12 pages: 999 drops to 12, 0 and -4 rise to 1, 7 and 12
  // stay, and an empty box also gives 1. The measure must remain at 9, since its kind is not the
  // one being typed into.
  const struct {
    const char* typed;
    int page;
  } cases[] = {{"999", 12}, {"0", 1}, {"-4", 1}, {"7", 7}, {"12", 12}, {"", 1}};
  for (const auto& c : cases) {
    m_agent.Expect("Dialog", "Go To", Press(IDOK, {std::string("type:1152=") + c.typed}));
    CGoToDlg dlg;
    Fill(dlg);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_aValue[GOTO_PAGE], c.page) << c.typed;
    EXPECT_EQ(dlg.m_aValue[GOTO_MEASURE], 9) << c.typed;
  }
}

TEST_F(GoToTest, SwitchingTheKindKeepsEachKindsTypedNumberAndTheKindOutlivesTheDialog) {
  // The actions run in order: 7 goes to the page, 1058 switches to measures, 300 is typed there,
  // and 1057 returns to pages. The 300 must be clamped to 40 although measures are no longer the
  // checked kind when OK is pressed.
  m_agent.Expect("Dialog", "Go To", Press(IDOK, {"type:1152=7", "click:1058", "type:1152=300", "click:1057"}));
  CGoToDlg dlg;
  Fill(dlg);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_aValue[GOTO_PAGE], 7);
  EXPECT_EQ(dlg.m_aValue[GOTO_MEASURE], 40);
  EXPECT_EQ(g_nGoToKind, GOTO_PAGE);

  // Measure chosen last: the next dialog opens on it, showing its range.
  m_agent.Expect("Dialog", "Go To", Press(IDOK, {"click:1058", "type:1152=25"}));
  CGoToDlg second;
  Fill(second);
  EXPECT_EQ(second.DoModal(), IDOK);
  EXPECT_EQ(second.m_aValue[GOTO_MEASURE], 25);
  m_agent.Expect("Dialog", "Go To", Press(IDCANCEL));
  CGoToDlg third;
  Fill(third);
  EXPECT_EQ(third.DoModal(), IDCANCEL);
  EXPECT_EQ(m_agent.Asked().back().fields.at("1058"), "1");
  EXPECT_EQ(m_agent.Asked().back().fields.at("1089"), "1 ... 40");
  // The kind is carried over by the global, but the numbers belong to the dialog object: the third
  // dialog shows the 9 from Fill, not the 25 entered in the second.
  EXPECT_EQ(m_agent.Asked().back().fields.at("1152"), "9");
  EXPECT_EQ(third.m_bNewView, 1);  // Cancel stores nothing
}

// Runs a step of the test while the dialog is open.
class StepAgent : public platform::ui::UiAgent {
 public:
  explicit StepAgent(std::function<platform::ui::Answer()> step) : m_step(std::move(step)) {}
  platform::ui::Answer Ask(const platform::ui::Question& q) override {
    asked.push_back(q);
    return m_step();
  }
  std::vector<platform::ui::Question> asked;

 private:
  std::function<platform::ui::Answer()> m_step;
};

// Gives a child's rectangle in the parent's client coordinates, which the pixel checks need
// because the parent's surface is indexed from its client origin. The id must name an existing
// child, as its pointer is used at once.
CRect ChildRect(CWnd* parent, UINT id) {
  CRect r;
  parent->GetDlgItem(id)->GetWindowRect(&r);
  parent->ScreenToClient(&r);
  return r;
}

TEST_F(GoToTest, ALineJoinsTheCheckedKindToTheNumberLabel) {
  CGoToDlg dlg;
  Fill(dlg);
  StepAgent agent([&] {
    std::string error;
    for (UINT radio : {IDC_GOTO_PAGE, IDC_GOTO_MEASURE}) {
      EXPECT_TRUE(dlg.PerformAction("click:" + std::to_string(radio), &error)) << error;
      // The click changes which line belongs on the dialog; the pending repaint has to be carried
      // out here, before pixels are read, or the surface could still show the previous line.
      dlg.UpdateWindow();
      const CRect r = ChildRect(&dlg, radio), label = ChildRect(&dlg, IDC_GOTO_LABEL);
      const auto& img = *dlg.GetSurface();
      // The line starts at the radio button's right edge, at its middle, and ends at the label's middle.
      EXPECT_EQ(img.Get(r.right, (r.top + r.bottom) / 2), 0x000000u) << radio;
      const int mid = (label.top + label.bottom) / 2;
      bool reaches = false;
      // Looks in the column just left of the label, within two rows of its middle, so that
      // rounding in the slanted line's last pixels does not fail the test.
      for (int y = mid - 2; y <= mid + 2; ++y) reaches = reaches || img.Get(label.left - 1, y) == 0x000000u;
      EXPECT_TRUE(reaches) << radio;
      const UINT other = radio == IDC_GOTO_PAGE ? IDC_GOTO_MEASURE : IDC_GOTO_PAGE;
      const CRect o = ChildRect(&dlg, other);
      EXPECT_NE(img.Get(o.right + 1, (o.top + o.bottom) / 2), 0x000000u) << radio;  // the other kind has none
    }
    return Press(IDCANCEL);
  });
  // Declared after the agent, so it is destroyed first and the dialogs never hold a pointer to an
  // agent that is gone.
  platform::ui::ScopedUiAgent scoped(&agent);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(GoToTest, TheApplicationFlagsPreselectAKindAndAreCleared) {
  theApp.m_nAppFlags |= APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE;  // kind 3 - 1: measure
  CGoToDlg measure;
  // The flags are consumed by the constructor: the kind is already set and both bits are cleared
  // before DoModal is called.
  EXPECT_EQ(g_nGoToKind, GOTO_MEASURE);
  EXPECT_EQ(theApp.m_nAppFlags & (APPFLAG_GOTO_PART | APPFLAG_GOTO_PAGE), 0u);

  theApp.m_nAppFlags |= APPFLAG_GOTO_PART;  // the score part, which the dialog shows as pages
  m_agent.Expect("Dialog", "Go To", Press(IDOK));
  CGoToDlg part;
  EXPECT_EQ(g_nGoToKind, GOTO_PART);
  EXPECT_EQ(part.DoModal(), IDOK);
  EXPECT_EQ(g_nGoToKind, GOTO_PAGE);
}

using SmallDialogsTest = AppTest;

TEST_F(SmallDialogsTest, SettingsShowEveryBitAndOkWritesThemBackWhileCancelChangesNothing) {
  // Gives the boxes a mix of set and clear bits. In the display bits 0xF020 covers five boxes and
  // 0x4000 sets just 1042; in the options 0x300 covers two and 0x100 sets 1048. The scanner flags
  // 0x0009 set 1047 through bit 0x01, while 0x08 has no box here and must survive.
  StoreLE16(g_ImageViewSettings, 0x0001);
  SetViewDisplayBits((GetViewDisplayBits() & ~0xF020u) | 0x4000);
  SetAppOptions((GetAppOptions() & ~0x300u) | 0x100);
  theApp.m_nAppFlags &= ~APPFLAG_STEP_DRAWING;
  StoreLE16(g_ScannerSettings + scanner_settings::kFlags, 0x0009);
  const DWORD display = GetViewDisplayBits(), options = GetAppOptions();

  m_agent.Expect("Dialog", "Settings", Press(IDCANCEL, {"click:1040", "click:1045"}));
  CSettingsDlg cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  const auto& f = m_agent.Asked().back().fields;
  const char* shown[] = {"1", "0", "1", "0", "0", "0", "0", "1", "1", "0"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.at(std::to_string(1040 + i)), shown[i]) << 1040 + i;
  EXPECT_EQ(LoadLE16(g_ImageViewSettings), 0x0001);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_STEP_DRAWING, 0u);

  // Every box toggled: each bit flips, the bits beside it stay.
  std::vector<std::string> clicks;
  for (int id = 1040; id <= 1049; ++id) clicks.push_back("click:" + std::to_string(id));
  m_agent.Expect("Dialog", "Settings", Press(IDOK, clicks));
  CSettingsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(LoadLE16(g_ImageViewSettings), 0x0000);
  // Flipping with XOR states both halves of the rule at once: the five bits in the mask change and
  // the remaining bits keep their value.
  EXPECT_EQ(GetViewDisplayBits(), (display ^ 0xF020u));
  EXPECT_EQ(GetAppOptions(), options ^ 0x300u);
  EXPECT_EQ(theApp.m_nAppFlags & APPFLAG_STEP_DRAWING, APPFLAG_STEP_DRAWING);
  EXPECT_EQ(LoadLE16(g_ScannerSettings + scanner_settings::kFlags), 0x0008);
  theApp.m_nAppFlags &= ~APPFLAG_STEP_DRAWING;
}

// The byte and bit columns locate a flag in its little-endian block: display bit 0x2000, for
// example, is bit 0x20 of byte 1. Box 1045 has a null block because its flag is kept in theApp
// instead.
TEST_F(SmallDialogsTest, EachSettingsBoxFlipsItsOwnBitAndNothingElse) {
  const struct {
    UINT id;
    BYTE* block;
    std::size_t size;
    int byte;
    BYTE bit;
  } boxes[] = {{1040, g_ImageViewSettings, kImageViewSettingsSize, 0, 0x01},
               {1041, g_KVXViewSettings, kKVXViewSettingsSize, 1, 0x20},
               {1042, g_KVXViewSettings, kKVXViewSettingsSize, 1, 0x40},
               {1043, g_AppSettings, kAppSettingsSize, 1, 0x02},
               {1044, g_KVXViewSettings, kKVXViewSettingsSize, 1, 0x80},
               {1045, nullptr, 0, 0, 0x08},
               {1046, g_KVXViewSettings, kKVXViewSettingsSize, 0, 0x20},
               {1047, g_ScannerSettings, kScannerSettingsSize, 0, 0x01},
               {1048, g_AppSettings, kAppSettingsSize, 1, 0x01},
               {1049, g_KVXViewSettings, kKVXViewSettingsSize, 1, 0x10}};
  // Joins the four settings blocks into one byte vector, so a single comparison also catches a
  // change in a block the box should not touch.
  const auto snapshot = [] {
    std::vector<BYTE> all;
    for (const auto& [p, n] :
         {std::pair{g_ImageViewSettings, kImageViewSettingsSize}, std::pair{g_KVXViewSettings, kKVXViewSettingsSize},
          std::pair{g_AppSettings, kAppSettingsSize}, std::pair{g_ScannerSettings, kScannerSettingsSize}})
      all.insert(all.end(), p, p + n);
    return all;
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.id);
    const std::vector<BYTE> before = snapshot();
    const DWORD flags = theApp.m_nAppFlags;
    m_agent.Expect("Dialog", "Settings", Press(IDOK, {"click:" + std::to_string(b.id)}));
    CSettingsDlg dlg;
    ASSERT_EQ(dlg.DoModal(), IDOK);
    std::vector<BYTE> want = before;
    if (b.block) {
      std::size_t offset = 0;
      // Walks the blocks in the same order as the snapshot, adding up sizes to find where the
      // box's block begins. For 1043 that is the image view size plus the score view size, and
      // byte 1 after it is flipped. A different order here would flip the wrong byte.
      for (const auto& [p, n] :
           {std::pair{g_ImageViewSettings, kImageViewSettingsSize}, std::pair{g_KVXViewSettings, kKVXViewSettingsSize},
            std::pair{g_AppSettings, kAppSettingsSize}, std::pair{g_ScannerSettings, kScannerSettingsSize}}) {
        if (p == b.block) want[offset + static_cast<std::size_t>(b.byte)] ^= b.bit;
        offset += n;
      }
      EXPECT_EQ(theApp.m_nAppFlags, flags);
    } else {
      EXPECT_EQ(theApp.m_nAppFlags, flags ^ b.bit);
      theApp.m_nAppFlags = flags;
    }
    EXPECT_EQ(snapshot(), want);
  }
}

TEST_F(SmallDialogsTest, StepDrawingNamesTheObjectAndItsTagLowByteFirst) {
  m_agent.Expect("Dialog", "", Press(IDOK));
  // The first letter sits in the lowest byte, making 0x6D657473 for "stem"; the dialog must unpack
  // it from the low end, and pads the number 7 to four digits.
  const DWORD stem = 's' | ('t' << 8) | ('e' << 16) | (static_cast<DWORD>('m') << 24);
  CStepDrawingDlg dlg(7, stem);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(m_agent.Asked().back().text, "0007 - stem");
  EXPECT_EQ(m_agent.Asked().back().id, IDD_STEP_DRAWING);
  // Out of the view's way, at the template's place.
  CRect where(1024, -512, 1024 + 82, -512 + 15);
  CStepDrawingDlg placed(7, stem);
  StepAgent agent([&] {
    CRect r;
    placed.GetWindowRect(&r);
    // Template positions are in dialog units, a quarter of the base width across and an eighth of
    // the base height down, so the expected pixels are 256 times the base width and -64 times the
    // base height.
    EXPECT_EQ(r.TopLeft(), CPoint(1024 * kDialogBaseX / 4, -512 * kDialogBaseY / 8));
    return Press(IDOK);
  });
  {
    // The inner scope ends the replacement, so the question after it reaches the fixture's agent
    // again.
    platform::ui::ScopedUiAgent scoped(&agent);
    EXPECT_EQ(placed.DoModal(), IDOK);
  }
  // The notation's question goes through the same dialog.
  m_agent.Expect("Dialog", "", Press(IDCANCEL));
  EXPECT_EQ(RunStepDrawingDialog(1234, "clef"), IDCANCEL);
  EXPECT_EQ(m_agent.Asked().back().text, "1234 - clef");
}

TEST_F(SmallDialogsTest, TheVerticalResolutionFollowsTheHorizontalOneAsItIsTyped) {
  m_agent.Expect("Dialog", "Image Resolution Correction", Press(IDOK, {"type:1152=300"}));
  int x = 72, y = 1200;
  EXPECT_TRUE(ShellPageRecogHost().CorrectResolution("/scans/page.tif", 2, x, y));
  const auto& f = m_agent.Asked().back().fields;
  EXPECT_EQ(f.at("1088"), "/scans/page.tif");
  EXPECT_EQ(f.at("1089"), "2");
  EXPECT_EQ(f.at("1152"), "72");
  EXPECT_EQ(f.at("1153"), "1200");  // shown as given until the user types
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 300);

  // The vertical one can still be changed by itself afterwards; Cancel keeps the caller's values.
  m_agent.Expect("Dialog", "Image Resolution", Press(IDOK, {"type:1152=300", "type:1153=600"}));
  // The order of typing matters: the horizontal 300 is copied to the vertical box first, and the
  // 600 then replaces that copy.
  CImageResolutionDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nHorzDpi, 300);
  EXPECT_EQ(dlg.m_nVertDpi, 600);
  m_agent.Expect("Dialog", "Image Resolution", Press(IDCANCEL, {"type:1152=400"}));
  x = 72, y = 72;
  EXPECT_FALSE(ShellPageRecogHost().CorrectResolution("p.tif", 1, x, y));
  EXPECT_EQ(x, 72);
  EXPECT_EQ(y, 72);
}

TEST_F(SmallDialogsTest, TheDialogsWithoutTemplatesOpenNothing) {
  CMeasureNumberingDlg numbering;
  EXPECT_EQ(numbering.m_nFirstMeasure, 1);
  // DoModal returns -1 when no dialog could be created, and the empty record at the end confirms
  // that the agent was not asked.
  EXPECT_EQ(numbering.DoModal(), -1);
  CImageInfoDlg info;
  EXPECT_EQ(info.DoModal(), -1);
  EXPECT_TRUE(m_agent.Asked().empty());
}

}  // namespace
