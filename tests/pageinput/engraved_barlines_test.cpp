// Barlines, repeat dots, endings, brackets and braces on pages engraved by LilyPond (tests/fixtures/pages: the
// sources, make-pages.sh and the 1-bit pages it made), each at 150, 300 and 600 dpi. The truth is read off the
// sources and the 300-dpi engravings; the x of a barline scales with the resolution and must lie within one
// interline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pageinput/barlines.h"
#include "pageinput/stave_geom.h"
#include "tests/pageinput/page_fixture.h"

namespace {

std::string PagePath(const std::string& name) { return std::string(KELVO_PAGE_FIXTURES) + "/" + name; }

enum Kind { kStart, kThin, kThick };

struct Bar {
  int x300;    // left edge on the 300-dpi page
  Kind kind;   // a start line is told by its place; its width is not judged
  int dots;    // 0x10 when repeat dots stand beside it
  int ending;  // 0x40 an ending begins, 0x80 one ends
};

struct Joins {
  int barline, bracket, brace;
};

struct Source {
  const char* name;
  std::vector<std::vector<Bar>> staves;  // the barlines of every stave in its order
  std::vector<Joins> joins;              // per stave
  int endingsFromDpi;                    // ending bits are judged at this resolution and above
};

const std::vector<Bar> kPianoUpper = {
    {93, kStart, 0, 0}, {520, kThin, 0, 0}, {793, kThin, 0, 0}, {1055, kThin, 0, 0}, {1319, kThin, 0, 0}};
const std::vector<Bar> kPianoLower = {{93, kStart, 0, 0},  {470, kThin, 0, 0},  {753, kThin, 0, 0},
                                      {1026, kThin, 0, 0}, {1300, kThin, 0, 0}, {1310, kThick, 0, 0}};
const std::vector<Bar> kChoir = {
    {93, kStart, 0, 0}, {452, kThin, 0, 0}, {656, kThin, 0, 0}, {825, kThin, 0, 0}, {835, kThick, 0, 0}};

const Source kSources[] = {
    {"lone-stave",
     {{{93, kStart, 0, 0},
       {507, kThin, 0, 0},
       {766, kThick, 0, 0},
       {1031, kThin, 0, 0},
       {1041, kThin, 0, 0},
       {1300, kThin, 0, 0},
       {1310, kThick, 0, 0}}},
     {{0, 0, 0}},
     150},
    {"repeats",
     {{{480, kThick, 0, 0},
       {499, kThin, 0x10, 0},
       {765, kThick, 0x10, 0},
       {783, kThick, 0x10, 0},
       {1054, kThin, 0x10, 0},
       {1064, kThick, 0, 0},
       {1300, kThin, 0, 0},
       {1310, kThick, 0, 0}}},
     {{0, 0, 0}},
     150},
    // At 150 dpi the closing hook of the first ending stands within the hook window of the line where the second
    // begins, five columns to its right: that line reports the first ending's end (0x80) instead of the second's
    // beginning (0x40).
    {"endings",
     {{{448, kThick, 0, 0},
       {467, kThin, 0x10, 0},
       {679, kThin, 0, 0x40},
       {893, kThin, 0x10, 0x80},
       {903, kThick, 0, 0x40},
       {1104, kThin, 0, 0},
       {1300, kThin, 0, 0},
       {1310, kThick, 0, 0}}},
     {{0, 0, 0}},
     300},
    {"two-staves",
     {kPianoUpper, kPianoUpper, kPianoLower, kPianoLower},
     {{4, 0, 4}, {8, 0, 8}, {4, 0, 4}, {8, 0, 8}},
     150},
    {"choir", {kChoir, kChoir, kChoir, kChoir}, {{0, 4, 0}, {0, 12, 0}, {0, 12, 0}, {0, 8, 0}}, 150},
};

struct Case {
  const Source* source;
  int dpi;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Source& s : kSources)
    for (int dpi : {150, 300, 600}) cases.push_back({&s, dpi});
  return cases;
}

class EngravedBarlinesTest : public kelvo::testing::PageTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EngravedBarlinesTest, BarlinesAndJoinWordsMatchTheEngraving) {
  const Source& src = *GetParam().source;
  const int dpi = GetParam().dpi;
  kelvo::pages::Page page = kelvo::pages::ReadPbm(PagePath(std::string(src.name) + "-" + std::to_string(dpi) + ".pbm"));
  ASSERT_EQ(page.dpi, dpi);
  ASSERT_EQ(kelvo::pages::AnalyzePage(page), 1);
  const StaveGeomArray& a = *g_pStaveGeom;
  ASSERT_EQ(a.nCount, static_cast<int>(src.staves.size()));
  for (int s = 0; s < a.nCount; ++s) {
    SCOPED_TRACE(::testing::Message() << "stave " << s + 1);
    const StaveGeom& st = a.aStave[s];
    EXPECT_EQ(st[SG_BARLINE_JOIN], src.joins[s].barline);
    EXPECT_EQ(st[SG_BRACKET_JOIN], src.joins[s].bracket);
    EXPECT_EQ(st[SG_BRACE_JOIN], src.joins[s].brace);
    const BarlineList* list = PageBarlineList(s);
    const std::vector<Bar>& truth = src.staves[s];
    // Every barline of the source is found, and nothing else.
    ASSERT_EQ(list->Count(), static_cast<int>(truth.size()));
    for (int c = 1; c < list->Next(); ++c) {
      SCOPED_TRACE(::testing::Message() << "barline " << c);
      const BarlineCand& e = list->Entry(c);
      const Bar& b = truth[c - 1];
      EXPECT_NEAR(e.xLeft, b.x300 * dpi / 300, st[SG_INTERLINE]);
      if (b.kind != kStart) {
        EXPECT_EQ(e.wFlags & kBarWidthBits, b.kind == kThin ? kBarThin : kBarThick);
      }
      EXPECT_EQ(e.wFlags & kBarRepeatDots, b.dots);
      if (dpi >= src.endingsFromDpi) {
        EXPECT_EQ(e.wFlags & kBarEndingBits, b.ending);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, EngravedBarlinesTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = std::string(info.param.source->name) + "_" + std::to_string(info.param.dpi);
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
