/*
 * Runs the colour dialogs with scripted answers and compares the stored view settings before and
 * after. A test sets colours at byte offsets in g_KVXViewSettings, queues the answers the agent
 * will give, runs DoModal and reads the same offsets back. Answers must be queued before DoModal,
 * and those for the colour chooser after the one for the dialog that opens it. The last test needs
 * no dialog: it draws single combo box items into a bitmap and counts pixels.
 */
#include "app/voice_colors_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "platform/byte_order.h"
#include "platform/clock/clock.h"
#include "platform/framework/app.h"
#include "platform/text/resource_table.h"
#include "tests/app/app_fixture.h"

namespace {

using kelvo::testing::AppTest;
using kelvo::testing::Press;
using platform::bytes::LoadLE32;
using platform::bytes::StoreLE32;

class VoiceColorsTest : public AppTest {
 protected:
  // Settings are bytes in little-endian order. A COLORREF holds red in its low byte, so 0x0000FF
  // is red and 0xFF0000 is blue.
  static COLORREF At(int offset) { return LoadLE32(g_KVXViewSettings + offset); }
  static void Set(int offset, COLORREF c) { StoreLE32(g_KVXViewSettings + offset, c); }
  // The search runs backwards because a colour chooser opened from the dialog is recorded after
  // it. Without any dialog the first question is returned, so at least one must have been asked.
  const platform::ui::Question& LastDialog() const {
    for (auto it = m_agent.Asked().rbegin(); it != m_agent.Asked().rend(); ++it)
      if (it->kind == "Dialog") return *it;
    return m_agent.Asked().front();
  }
};

TEST_F(VoiceColorsTest, AStandardColourIsSelectedAndOkWritesTheVoiceColours) {
  Set(68, 0x0000FF);  // red
  Set(72, 0x123456);  // no standard colour
  // Offset 84 belongs to the hidden symbol colours and must survive an OK in this dialog.
  const COLORREF hidden1 = At(84);
  // "Other..." holds the current colour also when a standard item shows it.
  m_agent.Expect("Dialog", "Define Voice Colors", Press(IDOK, {"pick:1137=3", "pick:1139=8", "pick:1136=9"}));
  m_agent.Expect("Color", "", Press(IDCANCEL));
  CVoiceColorsDlg dlg;
  EXPECT_EQ(dlg.m_nFirstIndex, 16);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  const auto& fields = LastDialog().fields;
  ASSERT_TRUE(fields.count("1136.items"));
  EXPECT_EQ(fields.at("1136.items"), "Black\nRed\nGreen\nBlue\nGrey\nPurple\nYellow\nCyan\nPink\nOther...");
  EXPECT_EQ(fields.at("1136"), "1");  // red
  EXPECT_EQ(fields.at("1137"), "9");  // "Other..."
  EXPECT_EQ(m_agent.Asked().back().kind, "Color");
  // The chooser starts on the box's current red. Its field is written as RRGGBB, so COLORREF
  // 0x0000FF reads FF0000.
  EXPECT_EQ(m_agent.Asked().back().fields.at("color"), "FF0000");
  EXPECT_EQ(At(68), 0x0000FFu);
  EXPECT_EQ(At(72), 0xFF0000u);  // blue picked
  EXPECT_EQ(At(80), 0xC080FFu);  // pink picked
  EXPECT_EQ(At(84), hidden1);
}

TEST_F(VoiceColorsTest, OtherThenCancelKeepsTheOldColourAndOtherThenOkTakesTheNewOne) {
  Set(68, 0x00C000);  // green
  Set(72, 0x0000FF);
  m_agent.Expect("Dialog", "Define Voice Colors", Press(IDOK, {"pick:1136=9", "pick:1137=9"}));
  // The two chooser answers are used in the order of the picks: the cancel goes to box 1136, the
  // OK to box 1137.
  m_agent.Expect("Color", "", Press(IDCANCEL));
  platform::ui::Answer chosen = Press(IDOK);
  chosen.fields["color"] = "336699";
  m_agent.Expect("Color", "", chosen);
  CVoiceColorsDlg dlg(IDD_VOICE_COLORS);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(m_agent.AllAnswered());
  EXPECT_EQ(At(68), 0x00C000u);  // the cancelled choice went back to green
  EXPECT_EQ(At(72), 0x996633u);  // RRGGBB 336699 as a COLORREF
}

TEST_F(VoiceColorsTest, TheHiddenSymbolColoursUseTheGeneralBoxAndOffsets84To96AndCancelWritesNothing) {
  for (int off : {60, 84, 88, 92, 96}) Set(off, 0x808080);
  // The pick makes a real change to red, so an unchanged grey afterwards proves that Cancel
  // dropped it.
  m_agent.Expect("Dialog", "Define Hidden Symbols Color", Press(IDCANCEL, {"pick:1140=1"}));
  CVoiceColorsDlg cancelled(IDD_HIDDEN_SYMBOL_COLORS);
  // Four more than in the voice dialog: at four bytes a colour this moves the first offset by 16,
  // from 68 to 84.
  EXPECT_EQ(cancelled.m_nFirstIndex, 20);
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(At(60), 0x808080u);

  const COLORREF voice1 = At(68);
  // Box 1140 writes offset 60, box 1136 offset 84 and box 1139 offset 96. Box 1137 is left alone,
  // so offset 88 stays grey.
  m_agent.Expect("Dialog", "Define Hidden Symbols Color", Press(IDOK, {"pick:1140=1", "pick:1136=0", "pick:1139=6"}));
  CVoiceColorsDlg dlg(IDD_HIDDEN_SYMBOL_COLORS);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(At(60), 0x0000FFu);
  EXPECT_EQ(At(84), 0x000000u);
  EXPECT_EQ(At(88), 0x808080u);
  EXPECT_EQ(At(96), 0x00FFFFu);
  EXPECT_EQ(At(68), voice1);  // the voice colours of the other dialog stay
}

TEST_F(VoiceColorsTest, ResetRestoresTheResourceColoursAndWithShiftAndCtrlCopiesTheFirstBoxsOwnColour) {
  BYTE defaults[kKVXViewSettingsSize] = {};
  CResourceBlob blob(IDS_SETTING_KVXVIEW, defaults, kKVXViewSettingsSize);
  for (int off : {68, 72, 76, 80}) Set(off, 0x010203);
  m_agent.Expect("Dialog", "Define Voice Colors", Press(IDOK, {"click:1024"}));
  CVoiceColorsDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  for (int off : {68, 72, 76, 80}) {
    // If a resource colour equalled the marker value, the next check would pass without any reset.
    EXPECT_NE(LoadLE32(defaults + off), 0x010203u);
    EXPECT_EQ(At(off), LoadLE32(defaults + off)) << off;
  }

  Set(68, 0x010203);
  // The second voice gets a different colour, so that copying the first one over it can be seen.
  Set(72, 0x0000FF);
  platform::clock::SetKeyDown(VK_SHIFT, true);
  platform::clock::SetKeyDown(VK_CONTROL, true);
  m_agent.Expect("Dialog", "Define Voice Colors", Press(IDOK, {"click:1024"}));
  CVoiceColorsDlg both;
  EXPECT_EQ(both.DoModal(), IDOK);
  // The key state outlives the dialog, so both keys are released before another test runs.
  platform::clock::SetKeyDown(VK_SHIFT, false);
  platform::clock::SetKeyDown(VK_CONTROL, false);
  for (int off : {68, 72, 76, 80}) EXPECT_EQ(At(off), 0x010203u) << off;
}

// Each item drawn into a 60 x 16 white bitmap: the colour sits 4 pixels in from the sides, 2 from the top and 3
// from the bottom; "Other..." in the drop-down list is a text, in the selection field its colour.
TEST_F(VoiceColorsTest, ItemsDrawTheirColourInsetAndOtherAsATextOnlyInTheList) {
  CColorComboBox box;
  ASSERT_TRUE(
      box.Create(WS_CHILD | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, CRect(0, 0, 60, 100), AfxGetMainWnd(), 1136));
  box.Fill(0x00C000);  // green as the other colour
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateBitmap(60, 16, 1, 32, nullptr));
  dc.SelectObject(&bitmap);
  // Every draw starts from an all-white bitmap, so a pixel of another colour was put there by this
  // DrawItem call.
  const auto draw = [&](int item, UINT state) {
    dc.FillSolidRect(CRect(0, 0, 60, 16), 0xFFFFFF);
    dc.SetBkColor(0xFFFFFF);
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_COMBOBOX;
    dis.itemID = static_cast<UINT>(item);
    dis.itemState = state;
    dis.hDC = &dc;
    dis.rcItem = CRect(0, 0, 60, 16);
    dis.itemData = box.GetItemData(item);
    box.DrawItem(&dis);
  };
  const auto count = [&](COLORREF c) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 60; ++x) n += dc.GetPixel(x, y) == c;
    return n;
  };

  draw(1, 0);  // red, not selected
  EXPECT_EQ(dc.GetPixel(3, 8), 0xFFFFFFu);
  EXPECT_EQ(dc.GetPixel(4, 2), 0x0000FFu);
  EXPECT_EQ(dc.GetPixel(55, 12), 0x0000FFu);
  EXPECT_EQ(dc.GetPixel(56, 12), 0xFFFFFFu);
  EXPECT_EQ(dc.GetPixel(30, 13), 0xFFFFFFu);
  EXPECT_EQ(dc.GetPixel(30, 1), 0xFFFFFFu);
  // The width is 60 - 4 - 4 = 52 and the height 16 - 2 - 3 = 11, that is columns 4 to 55 and rows
  // 2 to 12.
  EXPECT_EQ(count(0x0000FF), 52 * 11);

  draw(1, ODS_SELECTED);
  EXPECT_EQ(dc.GetPixel(1, 1), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(dc.GetPixel(30, 8), 0x0000FFu);

  draw(CColorComboBox::kStandardCount, 0);  // "Other..." in the list: a text, no colour
  EXPECT_EQ(count(0x00C000), 0);
  // The look of the text depends on the font, so it is enough that some pixel is no longer white.
  EXPECT_GT(60 * 16 - count(0xFFFFFF), 0);

  draw(CColorComboBox::kStandardCount, ODS_COMBOBOXEDIT);
  EXPECT_EQ(count(0x00C000), 52 * 11);
  box.DestroyWindow();
}

}  // namespace
