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

}  // namespace
}  // namespace kelvo::testing
