// Lyric lines in one string.
#include <gtest/gtest.h>

#include "score/multi_line_text.h"
#include "score/score_services.h"

namespace {
// Builds a string from byte values followed by plain text. Keeping them apart avoids hex escapes,
// which would swallow a following letter such as "a" as another digit.
std::string S(std::initializer_list<int> bytes, const char* tail = "") {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s + tail;
}
}  // namespace

TEST(MultiLineText, EntryFormAndLines) {
  // The entry form opens a line with a single byte, 1 or 2. It is stored as a two-byte marker, 4
  // and then the kind: 0x0d for 1, 0x0e for 2.
  CMultiLineText t((S({1}, "la") + S({2}, "li")).c_str());
  EXPECT_EQ(t.GetText().str(), S({4, 0x0d}, "la") + S({4, 0x0e}, "li"));
  EXPECT_EQ(t.GetLineCount(), 2);
  BYTE kind = 0;
  t.GetLineKind(kind, 1);
  EXPECT_EQ(kind, 0x0e);
  CString line;
  t.GetLine(line, 1);
  EXPECT_EQ(line.str(), "li");
  t.GetLine(line, 3);
  EXPECT_EQ(line.str(), "");
  // The length counts the two marker bytes as well as "la".
  EXPECT_EQ(t.GetLineLength(0), 4);
  EXPECT_EQ(t.GetLineLength(3), 2);
  CString flat;
  t.GetFlatText(flat);
  EXPECT_EQ(flat.str(), "la " + S({0x19}, "li"));
  CMultiLineText empty(nullptr);
  EXPECT_EQ(empty.GetLineCount(), 0);
  // Without text there are no lines, yet the string still holds one opening marker.
  EXPECT_EQ(empty.GetText().str(), S({4, 0x0d}));
}

TEST(MultiLineText, SetLineAppendsRemovesAndRefuses) {
  CMultiLineText t((S({1}, "a")).c_str());
  ASSERT_EQ(t.SetLine(2, "x", nullptr), 1);
  EXPECT_EQ(t.GetText().str(), S({4, 0x0d}, "a") + S({4, 0x0d}) + S({4, 0x0d}, "x"));
  EXPECT_EQ(t.GetLineCount(), 3);
  const std::string before = t.GetText().str();
  EXPECT_EQ(t.SetLine(4, "y", nullptr), 0);
  EXPECT_EQ(t.GetText().str(), before);
  const BYTE ext = 0x0f;
  ASSERT_EQ(t.SetLineKind(2, &ext), 1);
  CString flat;
  t.GetFlatText(flat);
  // In the flat text 0x19 separates the lines. Kind 0x0d adds a space, and kind 0x0f shows "_" in
  // place of the line's "x".
  EXPECT_EQ(flat.str(), "a " + S({0x19}, " ") + S({0x19}, "_"));
  ASSERT_EQ(t.SetLine(2, nullptr, nullptr), 1);  // removed
  EXPECT_EQ(t.GetLineCount(), 2);
  // Typed control bytes cannot open a line of their own.
  ASSERT_EQ(t.SetLine(0, (std::string("b") + S({4, 1}, "c")).c_str(), nullptr), 1);
  CString line;
  t.GetLine(line, 0);
  EXPECT_EQ(line.str(), "bc");
  EXPECT_EQ(t.GetLineCount(), 2);
}

TEST(MultiLineText, TrimAndMarkers) {
  CMultiLineText t((S({4, 0x0d}, "a") + S({4, 0x0d}) + S({4, 0x0d})).c_str());
  t.TrimEmptyLines();
  EXPECT_EQ(t.GetText().str(), S({4, 0x0d}, "a"));
  CMultiLineText u((S({4, 0x0e}, "x") + S({4, 0x0c}, "y")).c_str());
  int pos = 1;
  BYTE kind = 0;
  // The markers are at 0 and 3. A search from 1 finds the second and moves pos behind it, to 5,
  // ready for the next call.
  EXPECT_EQ(u.FindNextMarker(&kind, pos), 3);
  EXPECT_EQ(kind, 0x0c);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(u.FindNextMarker(&kind, pos), -1);
  EXPECT_EQ(u.SetMarkerAt(3, 0x0d), 5);
  u.GetKindAt(kind, 3);
  EXPECT_EQ(kind, 0x0d);
  CString s("ab");
  // A null kind gives the default, 0x0d.
  CMultiLineText::InsertMarker(s, 1, nullptr);
  EXPECT_EQ(s.str(), "a" + S({4, 0x0d}, "b"));
}

TEST(MultiLineText, MarkedNewLinesWhileTheOptionIsOn) {
  ScoreAppServices app{};
  app.NewLyricLinesMarked = [] { return TRUE; };
  SetScoreAppServices(&app);
  CMultiLineText t(nullptr);
  // A new line's kind is then 0x1d, which is 0x0d with bit 0x10 set.
  EXPECT_EQ(t.GetText().str(), S({4, 0x1d}));
  // The services are global; left in place, they would change the markers other tests expect.
  SetScoreAppServices(nullptr);
}
