/*
 * Covers the text layer: CString editing and formatting, conversion between Windows-1252 and
 * UTF-8, string tables looked up by number, and binary resource blocks. CString and the decoded
 * tables hold Windows-1252 bytes, so UTF-8 table text is converted on the way in. The two parsers
 * return false on malformed text, and the table parser names the line in its error.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text/cstring.h"
#include "platform/text/resource_table.h"
#include "platform/text/string_table.h"

namespace {

TEST(CStringTest, MembersBehaveLikeTheFrameworks) {
  CString s("  Piano \x04" "Left  ");
  EXPECT_EQ(s.GetLength(), 15);
  EXPECT_EQ(CString(s).Trim(), "Piano \x04Left");
  EXPECT_EQ(CString("a.b.c").ReverseFind('.'), 3);
  // The search starts at index 2 but the result still counts from the start of the string.
  EXPECT_EQ(CString("a.b.c").Find('.', 2), 3);
  EXPECT_EQ(CString("abc").Find('x'), -1);
  EXPECT_EQ(CString("abc").Find("bc"), 1);
  EXPECT_EQ(CString("abcdef").Mid(2, 3), "cde");
  EXPECT_EQ(CString("abcdef").Mid(4, 10), "ef") << "counts past the end are cut";
  EXPECT_EQ(CString("abcdef").Left(10), "abcdef");
  EXPECT_EQ(CString("abcdef").Right(2), "ef");
  // A negative start is taken as 0.
  EXPECT_EQ(CString("abc").Mid(-3, 2), "ab");
  EXPECT_EQ(CString("Track").CompareNoCase("tRACK"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);
  CString d("abcdef");
  d.Delete(1, 2);
  EXPECT_EQ(d, "adef");
  d.Insert(1, "XY");
  EXPECT_EQ(d, "aXYdef");
  d.Delete(4, 100);
  EXPECT_EQ(d, "aXYd");
  CString r("a-b-c");
  // The new text contains the old one, yet inserted dashes are not searched again: two
  // replacements, four dashes.
  EXPECT_EQ(r.Replace("-", "--"), 2);
  EXPECT_EQ(r, "a--b--c");
  EXPECT_EQ(r.Remove('-'), 4);
  EXPECT_EQ(CString("MiXed").MakeLower(), "mixed");
  CString b;
  std::strcpy(b.GetBuffer(10), "hi");
  // Without a length the string is measured up to its terminating zero, so 10 reserved characters
  // shrink to 2.
  b.ReleaseBuffer();
  EXPECT_EQ(b.GetLength(), 2);
}

TEST(CStringTest, FormatAndPercentArguments) {
  CString s;
  s.Format(" = %d  ", -12);
  EXPECT_EQ(s, " = -12  ");
  s.Format("%lu:%lu:%03lu", 1UL, 2UL, 7UL);
  EXPECT_EQ(s, "1:2:007");
  EXPECT_EQ(FormatPercentArgs("Unknown chunk ('%1') in %2, 100%%", "abcd", "x.kvx"),
            "Unknown chunk ('abcd') in x.kvx, 100%");
  EXPECT_EQ(FormatPercentArgs("%1%1 %3", "a"), "aa %3") << "only %1 and %2 are arguments";
  CString msg;
  // The number names a string in the table, whose %1 is replaced by the argument.
  AfxFormatString1(msg, 61441, "song.mid");
  EXPECT_EQ(msg, "song.mid was not found.");
}

TEST(CStringTest, Windows1252AndUtf8) {
  const char cp[] = "Fl\xfcgel \x80 \x93x\x94";
  std::string utf8 = platform::text::Cp1252ToUtf8(cp);
  EXPECT_EQ(utf8, "Flügel € “x”");
  EXPECT_EQ(platform::text::Utf8ToCp1252(utf8), cp);
  // The three bytes of the infinity sign become one question mark, and the stray 0xff becomes
  // another.
  EXPECT_EQ(platform::text::Utf8ToCp1252("\xe2\x88\x9e \xff"), "? ?") << "no Windows-1252 form, or broken UTF-8";
}

TEST(StringTableTest, EmbeddedTablesAreWellFormedAndLoadByNumber) {
  std::string error;
  EXPECT_TRUE(platform::text::ValidateStringTables(&error)) << error;
  CString s;
  EXPECT_TRUE(s.LoadString(61452));
  EXPECT_EQ(s, "Disk full while accessing %1.");
  EXPECT_FALSE(s.LoadString(9));
  // A failed load empties the string instead of leaving the text loaded before.
  EXPECT_TRUE(s.IsEmpty());
}

TEST(StringTableTest, ParserDecodesEscapesAndRejectsMalformedLines) {
  std::vector<std::pair<UINT, std::string>> got;
  auto add = [&](UINT id, std::string t) { got.emplace_back(id, std::move(t)); };
  std::string err;
  ASSERT_TRUE(platform::text::ParseStringTableText("# c\n11\tSettings\\nINIVersion\\n0\n12\tx\\x80 ü\r\n", add, &err));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].second, "Settings\nINIVersion\n0");
  // The escape gives byte 0x80 directly, the UTF-8 letter becomes 0xfc, and the carriage return is
  // dropped with the line end.
  EXPECT_EQ(got[1].second, "x\x80 \xfc");
  for (const char* bad : {"12 no tab\n", "x\ttext\n", "5\tbad \\q escape\n", "5\tcut \\x4\n"}) {
    EXPECT_FALSE(platform::text::ParseStringTableText(bad, add, &err)) << bad;
    EXPECT_NE(err.find("line 1"), std::string::npos);
  }
}

TEST(ResourceTest, RawBlocksParseFromTheirTextForm) {
  std::vector<BYTE> out;
  std::string err;
  ASSERT_TRUE(platform::resources::ParseRawBlockText("i16 -1 0x102 # c\nu8 255\nstr 4 \"ab\"\nzero 2\nu32 1\n", out, &err))
      << err;
  // Numbers are stored low byte first, so 0x102 becomes 02 01. The two letters are padded with
  // zeros to four bytes, and zero 2 adds two more.
  std::vector<BYTE> want = {0xff, 0xff, 0x02, 0x01, 0xff, 'a', 'b', 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(out, want);
  for (const char* bad : {"u8 256", "i16 x", "str 1 \"ab\"", "word 1", "zero -1"})
    EXPECT_FALSE(platform::resources::ParseRawBlockText(bad, out, &err)) << bad;
}

TEST(ResourceTest, ResourceBlobZeroesTheDestinationAndCopiesWhatFits) {
  SHORT page[14];
  // The filler is not zero, so zeros in the last two shorts show that Load wrote them.
  std::memset(page, 0x5a, sizeof page);
  CResourceBlob blob;
  EXPECT_EQ(blob.Load("IDR_ST_PAGE", page, sizeof page), 24u);
  const SHORT want[14] = {1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150, 0, 0};
  EXPECT_EQ(std::memcmp(page, want, sizeof want), 0) << "12 shorts copied, the rest zeroed";
  SHORT small[2];
  // The result is the size of the block, 24 bytes, even when just four fit into the destination.
  EXPECT_EQ(blob.Load("IDR_ST_PAGE", small, sizeof small), 24u);
  EXPECT_EQ(small[1], 1);
  BYTE none[4] = {1, 2, 3, 4};
  EXPECT_EQ(blob.Load(999999u, none, 4), 0u);
  // The OR is 0 only if both the first and the last byte are 0.
  EXPECT_EQ(none[0] | none[3], 0) << "a missing block still zeroes the destination";
}

}  // namespace
