#include "recognition/ledger_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/recognition/recog_fixture.h"

namespace kelvo::testing {
namespace {

// Lines at 100..180, s = 20; ledger lines 40 columns long and 2 rows thick centred on a stem at 300..303.
class LedgerTest : public RecogPageTest {
 protected:
  void Ledger(int y) { Fill(282, y - 1, 322, y + 1); }
  int Check(int top, int bottom) {
    Encode();
    g_nDpiUnit = 4;
    m_refs = {nullptr, &g_pStaveGeom->aStave[0], nullptr};
    m_stem[0] = 300, m_stem[1] = short(top), m_stem[2] = 303, m_stem[3] = short(bottom);
    return CheckLedgerLines(&m_refs, m_stem, m_profile.data(), m_lines);
  }
  StaveGeomRefs m_refs{};
  short m_stem[4] = {};
};

TEST_F(LedgerTest, LedgerLinesAboveAndBelowAStemIntoTheStave) {
  for (int n = 0; n <= 4; ++n) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines(2);
    for (int j = 1; j <= n; ++j) Ledger(100 - 20 * j);
    Fill(300, 100 - 20 * n - 12, 303, 170);
    ASSERT_EQ(Check(100 - 20 * n - 12, 170), 1) << n << " above";
    EXPECT_EQ(m_lines[0], 10 - n) << n << " above";
    EXPECT_EQ(m_lines[24], 14) << n << " above: the stem ends inside the stave";
    for (int j = 1; j <= n; ++j) EXPECT_LE(std::abs(m_lines[10 - j] - (100 - 20 * j)), 1) << n << " " << j;
  }
  for (int n = 0; n <= 4; ++n) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines(2);
    for (int j = 1; j <= n; ++j) Ledger(180 + 20 * j);
    Fill(300, 110, 303, 180 + 20 * n + 12);
    ASSERT_EQ(Check(110, 180 + 20 * n + 12), 1) << n << " below";
    EXPECT_EQ(m_lines[24], 14 + n) << n << " below";
    EXPECT_EQ(m_lines[0], 10) << n << " below";
  }
}

TEST_F(LedgerTest, StemAcrossTheStaveSearchesBothWays) {
  DrawStaffLines(2);
  Ledger(80);
  Ledger(200);
  Ledger(220);
  Fill(300, 60, 303, 235);
  ASSERT_EQ(Check(60, 235), 1);
  EXPECT_EQ(m_lines[0], 9);
  EXPECT_EQ(m_lines[24], 16);
}

TEST_F(LedgerTest, StemsOffThePageOrWhollyOutside) {
  DrawStaffLines(2);
  Ledger(200);
  Ledger(220);
  Fill(300, 205, 303, 240);  // below the stave, hanging from its ledger lines
  ASSERT_EQ(Check(205, 240), 1);
  EXPECT_EQ(m_lines[24], 16);
  EXPECT_EQ(Check(700, 740), 0) << "off the page";
  // Wholly above with no ledger line next to the stave: nothing fits.
  m_page = pages::MakePage(600, 400, 300);
  DrawStaffLines(2);
  Fill(300, 20, 303, 60);
  EXPECT_EQ(Check(20, 60), 0);
}

// A head in the space next to the stave with its stem pointing away: head and stem together are wider than a ledger
// line, and the head's middle rows end the window at the nearest ledger position. They are no line, so the
// position stays where the spacing puts it. A head on a real ledger line keeps its line.
TEST_F(LedgerTest, HeadBesideTheStemIsNoLedgerLine) {
  struct Case {
    const char* name;
    int headTop;      // the head is 26 columns wide and 20 rows tall
    bool stemUp;      // up: the stem at the head's right, rising from its middle; down: at its left, falling
    int ledgerY;      // a ledger line 40 columns long, 0 for none
    int position;     // the line position to look at
    int expectedY;    // where that position must end up
    int firstOrLast;  // the line index the stem's range must end at (first above, last below)
  } cases[] = {
      {"space above, stem up", 80, true, 0, 9, 80, 10},
      {"space below, stem down", 180, false, 0, 15, 200, 14},
      {"on ledger line above, stem up", 70, true, 80, 9, 80, 9},
      {"on ledger line below, stem down", 190, false, 200, 15, 200, 15},
  };
  for (const Case& c : cases) {
    m_page = pages::MakePage(600, 400, 300);
    DrawStaffLines(2);
    if (c.ledgerY != 0) Ledger(c.ledgerY);
    const int mid = c.headTop + 10;
    int top = 0, bottom = 0;
    if (c.stemUp) {
      Ellipse(276, c.headTop, 302, c.headTop + 20);
      top = mid - 70, bottom = mid;
    } else {
      Ellipse(301, c.headTop, 327, c.headTop + 20);
      top = mid, bottom = mid + 70;
    }
    Fill(300, top, 303, bottom);
    ASSERT_EQ(Check(top, bottom), 1) << c.name;
    EXPECT_LE(std::abs(m_lines[c.position] - c.expectedY), 1) << c.name << ": " << m_lines[c.position];
    EXPECT_EQ(m_lines[c.stemUp ? 0 : 24], c.firstOrLast) << c.name;
  }
}

}  // namespace
}  // namespace kelvo::testing
