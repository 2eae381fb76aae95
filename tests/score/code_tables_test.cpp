// Symbol code tables.
#include <gtest/gtest.h>

#include "score/code_tables.h"
#include "score/score_services.h"

TEST(CodeTables, LookUps) {
  const CSymbolCodeTable& t2 = SymbolTableT2();
  EXPECT_EQ(SymbolTableT1().GetCount(), 15);
  EXPECT_EQ(t2.GetCount(), 7);
  EXPECT_EQ(SymbolTableT3().GetCount(), 14);
  EXPECT_EQ(SymbolTableT4().GetCount(), 10);
  EXPECT_EQ(t2.Find("cres", -1), 5);
  // The second argument is no start position: entry 5 also lies after 2, yet 2 gives entry 6. It
  // picks among entries that share a tag.
  EXPECT_EQ(t2.Find("cres", 2), 6);
  // The fourth character is left out of the match, so "cre^" finds the "cres" entry.
  EXPECT_EQ(t2.FindAnyTopByte("cre^", -1, '^'), 5);
  EXPECT_EQ(t2.Find("sfzd", -1), -1);
  EXPECT_EQ(SymbolTableT4().FindByPaletteId(16473), 9);
  EXPECT_EQ(SymbolTableT4().GetEntry(9).nVariant, 10);
  EXPECT_EQ(SymbolTableT3().Find("dyns", 13), 0);
  EXPECT_EQ(SymbolTableT1().Find("fing", 10), 14);
}

TEST(CodeTables, ShapeEditingNeedsTheMode) {
  EXPECT_FALSE(IsShapeEditable("pedl"));
  ScoreAppServices app{};
  app.IsShapeEditingMode = [] { return TRUE; };
  SetScoreAppServices(&app);
  EXPECT_TRUE(IsShapeEditable("pedl"));
  EXPECT_TRUE(IsShapeEditable("cres"));
  EXPECT_TRUE(IsShapeEditable("barl"));
  // The mode alone is not enough; the tag decides too.
  EXPECT_FALSE(IsShapeEditable("not~"));
  // The services are a local of this test, so their address must not stay registered after it
  // returns.
  SetScoreAppServices(nullptr);
}
