// The lyric line and title block drag tools, and the two tools nothing arms.
#include <gtest/gtest.h>

#include <cstring>

#include "notation/view_drag_tools.h"
#include "platform/clock/clock.h"
#include "score/score.h"
#include "score/symbol_ref.h"
#include "tests/notation/chord_fixture.h"

namespace notation_test {
namespace {

// Each test works on a score rebuilt after the base fixture's own has been dropped, with the host
// in tool mode 0x8000 and the left button already reported as held.
class ViewDragToolsTest : public ChordTest {
 protected:
  void SetUp() override {
    ChordTest::SetUp();
    obj.reset();
    UnregisterScoreObject(ws);
    BuildScore(1, 2, 1, 2, 80);
    Host().toolMode = 0x8000;
    // The lyric line tool looks at this key state as well as at the call itself: with the key up,
    // OnLButtonDown refuses even a point inside the band.
    platform::clock::SetKeyDown(VK_LBUTTON, true);
  }
  void TearDown() override {
    platform::clock::ReleaseAllKeys();
    ChordTest::TearDown();
  }
  // Reads the stored word straight from the stave's row, so a test sees what a drag wrote and not
  // what GetLyricOffset works out.
  int LyricLine() { return RdS(RowStave(score, 0), stv::kLyricLine); }
};

TEST_F(ViewDragToolsTest, TheLyricLineNeedsALyricAndStopsAtOneAndAtTheBandsBottom) {
  Go(0, 0, 0, 0, 0);
  const int col = AddNote(300, 132, 4, 0x08);
  ASSERT_GE(col, 0);
  CLyricLineDragTool tool;
  // No lyric yet: nothing to grab.
  EXPECT_FALSE(tool.OnLButtonDown(obj.get(), StaveLeft() + 300, StaveTop() + 100));
  CChordColumnRef(obj.get(), 0, col).SetLyric("la");
  // No grab has succeeded yet, so the score is assigned by hand before the offset is asked for.
  tool.m_pScore = obj.get();
  const int automatic = tool.GetLyricOffset();
  // Staves 120 apart, 80 high: the gap is 40, so the band's top lies at 80 + (40 - 80) / 2.
  EXPECT_EQ(automatic, 60);
  // Outside the band, or without the button, no grab.
  EXPECT_FALSE(tool.OnLButtonDown(obj.get(), StaveLeft() + 300, StaveTop() + automatic - 1));
  platform::clock::SetKeyDown(VK_LBUTTON, false);
  EXPECT_FALSE(tool.OnLButtonDown(obj.get(), StaveLeft() + 300, StaveTop() + automatic + 10));
  platform::clock::SetKeyDown(VK_LBUTTON, true);
  const POINT grab{StaveLeft() + 300, StaveTop() + automatic + 10};
  ASSERT_TRUE(tool.OnLButtonDown(obj.get(), grab.x, grab.y));
  EXPECT_EQ(LyricLine(), automatic);  // written explicitly at the grab
  EXPECT_EQ(tool.OnMouseMove(grab.x, grab.y), 0);
  // Unlimited, this move would put the line at 60 - 1000 = -940; it stops at 1.
  EXPECT_EQ(tool.OnMouseMove(grab.x, grab.y - 1000), 1);
  EXPECT_EQ(LyricLine(), 1);
  RECT stave, area;
  ASSERT_TRUE(obj->GetStaveArea(0, &stave, &area));
  EXPECT_EQ(tool.OnMouseMove(grab.x, grab.y + 1000), 1);
  EXPECT_EQ(LyricLine(), area.bottom - stave.top);
  EXPECT_TRUE(tool.OnLButtonUp());
  EXPECT_FALSE(tool.OnLButtonUp());  // a release without a drag
  EXPECT_EQ(tool.OnMouseMove(grab.x, grab.y), 0);
}

TEST_F(ViewDragToolsTest, TheLastStavesAutomaticLyricLineIsTwentyBelowIt) {
  Go(0, 0, 0, 0, 1);
  CLyricLineDragTool tool;
  tool.m_pScore = obj.get();
  EXPECT_EQ(tool.GetLyricOffset(), 80 + 20);
  // A stored line takes precedence over the automatic one, so 33 comes back in place of 100.
  WrW(RowStave(score, 0), stv::kLyricLine, 33);
  EXPECT_EQ(tool.GetLyricOffset(), 33);
}

TEST_F(ViewDragToolsTest, TheTitleBlockMovesOnlyOnTheFirstPageWithATitleOrComposerShown) {
  BYTE* root = ScoreRootBytes(score);
  Go(0, 0, 0, 0, 0);
  BYTE* part = RowScorePart(score, 0);
  const ST_PAGE* f = GetEffectivePageFormat(score, 0);
  WrW(part, spb::kTitleY, 100);
  // The press lies 10 right of the page's left margin and 50 below the stored title position.
  const int x = f->nLeft + 10, y = 150;
  struct Case {
    const char* name;
    const char* title;
    const char* composer;
    BYTE display;
    int page;
    bool grabs;
  };
  // Bit 0x01 of the display byte shows the title and 0x02 the composer; a grab needs a set bit
  // whose own text is not empty, and page 0.
  const Case cases[] = {
      {"title shown", "Song", "", 0x01, 0, true},      {"composer shown", "", "Me", 0x02, 0, true},
      {"title not shown", "Song", "", 0x02, 0, false}, {"nothing to show", "", "", 0x03, 0, false},
      {"second page", "Song", "Me", 0x03, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::strcpy(reinterpret_cast<char*>(root + root::kTitle), k.title);
    std::strcpy(reinterpret_cast<char*>(root + root::kComposer), k.composer);
    Go(0, 0, k.page, 0, 0);
    RowScorePart(score, 0)[spb::kByte] = k.display;
    CTitleBlockDragTool tool;
    EXPECT_EQ(tool.OnLButtonDown(obj.get(), x, y) != FALSE, k.grabs);
    if (k.grabs) {
      // Not limited: the block goes above the page's top.
      EXPECT_EQ(tool.OnMouseMove(x, y - 500), 1);
      EXPECT_EQ(RdS(RowScorePart(score, 0), spb::kTitleY), 100 - 500);
      EXPECT_TRUE(tool.OnLButtonUp());
      // The drag left the position at -400; it goes back to 100 so that y = 150 meets the block
      // again in the next case.
      WrW(RowScorePart(score, 0), spb::kTitleY, 100);
    }
    // Fails in every case: either the drag has just ended or none began.
    EXPECT_FALSE(tool.OnLButtonUp());
  }
}

TEST_F(ViewDragToolsTest, ThePitchAndTextToolsReportNothingDragged) {
  CPitchDragTool pitch;
  CTextDragTool chords("guch"), texts("text");
  EXPECT_EQ(pitch.OnMouseMove(10, 10), 0);
  // With no button press before it, the pitch tool answers a release with -1, while the text tool
  // answers 0.
  EXPECT_EQ(pitch.OnLButtonUp(), -1);
  EXPECT_EQ(chords.OnMouseMove(10, 10), 0);
  EXPECT_EQ(texts.OnLButtonUp(), 0);
  EXPECT_STREQ(chords.m_szTag, "guch");
}

}  // namespace
}  // namespace notation_test
