#include "notation/stave_signs.h"

#include <gtest/gtest.h>

#include "midi/engine/bar_exports.h"
#include "notation/stave_record.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/text_observer.h"
#include "score/text_font.h"
#include "score/walkers.h"
#include "tests/notation/notation_fixture.h"

namespace {

using notation_test::Host;
using notation_test::NotationTest;

std::vector<LONG> Box(const BYTE* r) {
  RECT b;
  StaveRecord::GetBox(r, &b);
  return {b.left, b.top, b.right, b.bottom};
}

class SignsTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    BuildScore(1, 1, 1, 3, 80);  // h 80, s 20, w 3
  }
  // A barline record of a type at x on stave k, sharing its reference x with the other staves.
  int Barline(int k, int x, int type, int volta = 0) {
    Go(0, 0, 0, 0, k);
    const int off = Insert(x, REC_BARL);
    BYTE* r = Rec(off);
    StaveRecord::SetBox(r, x, 0, x, 80);
    StaveRecord::SetHalfWidth(r, 0);
    WrW(r, 18, x);
    r[22] = static_cast<BYTE>(type);
    r[24] = static_cast<BYTE>(volta);
    return off;
  }
  int Key(int before, int naturals, int kind, int count, int clef = 1) {
    const int off = Insert(300, REC_KYSG);
    BYTE* r = Rec(off);
    r[18] = static_cast<BYTE>(before);
    r[19] = static_cast<BYTE>(naturals);
    r[20] = static_cast<BYTE>(kind);
    r[21] = static_cast<BYTE>(count);
    r[22] = static_cast<BYTE>(clef);
    return obj->LayoutKeySignature(off, 300, 0);
  }
  // The glyph codes a key signature draws and the steps their ink stands on, at 1:1.
  std::vector<std::pair<int, int>> DrawnKey(int off) {
    CStaveDrawContext ctx = Context();
    auto image = std::make_shared<platform::gdi::RasterImage>(2400, 800);
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    platform::gdi::TextOutRecorder rec;
    obj->DrawKeySignature(0, &dc, off, &ctx);
    const CGlyphMetrics gm(&ctx);
    std::vector<std::pair<int, int>> out;
    for (const auto& c : rec.calls) {
      const BYTE code = static_cast<BYTE>(c.text[0]);
      const int symbol = code == 118 ? 39 : code == 114 ? 31 : 35;
      POINT o;
      SIZE z;
      gm.GetGlyphOrigin(&o, &dc, symbol);
      gm.GetGlyphSize(&z, &dc, symbol);
      const int top = c.point.y - ctx.nDevTop - o.y;
      const int centre = symbol == 35 ? top + 2 * z.cy / 3 : top + z.cy / 2;
      // The step whose y is nearest the glyph's reference point.
      int best = 0;
      for (int step = 120; step <= 144; ++step)
        if (std::abs(StepY(step, 80, 4) - centre) < std::abs(StepY(best, 80, 4) - centre)) best = step;
      out.push_back({code, best});
    }
    return out;
  }
};

TEST_F(SignsTest, KeyChangesCancelThenPlaceTheNewAccidentals) {
  using V = std::vector<std::pair<int, int>>;
  // Four sharps to two: naturals on the third and fourth sharps' steps, then two sharps.
  EXPECT_EQ(DrawnKey(Key(1, 2, 1, 2)), (V{{118, 137}, {118, 134}, {114, 136}, {114, 133}}));
  // Three flats to one sharp: the naturals from the first flat on.
  EXPECT_EQ(DrawnKey(Key(16, 3, 1, 1)), (V{{118, 132}, {118, 135}, {118, 131}, {114, 136}}));
  // Bass clef row, two flats.
  EXPECT_EQ(DrawnKey(Key(0, 0, 16, 2, 2)), (V{{116, 130}, {116, 133}}));
}

TEST_F(SignsTest, KeyLayoutBoxes) {
  // An empty key: one space wide over the stave.
  EXPECT_EQ(Box(Rec(Key(0, 0, 0, 0))), (std::vector<LONG>{300, 0, 320, 80}));
  // One sharp: its box centred on the top line (step 136), 27 % x 70 % of the stave.
  EXPECT_EQ(Box(Rec(Key(0, 0, 1, 1))), (std::vector<LONG>{300, -28, 322, 28}));
  // One flat on step 132 (y 40) sits half a space higher.
  EXPECT_EQ(Box(Rec(Key(0, 0, 16, 1))), (std::vector<LONG>{300, 40 - 25 - 10, 318, 40 - 25 - 10 + 50}));
  // Counts from a file beyond the seven positions stop at seven.
  const int off = Key(1, 200, 1, 250);
  ASSERT_GE(off, 0);
  EXPECT_EQ(DrawnKey(off).size(), 7u);
  EXPECT_EQ(DrawnKey(Key(1, 9, 16, 9)).size(), 14u);
}

TEST_F(SignsTest, ABarlineNearTheStaveEndEndsThereAndSpansTheBands) {
  for (int k = 0; k < 3; ++k) Barline(k, 1995, 132);
  Go(0, 0, 0, 0, 0);
  const int at = CStaveWalker(obj.get(), 0).FindBarlineAtX(1995);
  ASSERT_EQ(obj->LayoutBarline(at), at);
  // x = 2000 - 6w; box from x - 2w, 4w + 6w wide.
  const std::vector<std::vector<LONG>> want = {{1976, -40, 2006, 120}, {1976, -40, 2006, 120}, {1976, -40, 2006, 80}};
  for (int k = 0; k < 3; ++k) {
    Go(0, 0, 0, 0, k);
    const BYTE* r = Rec(CStaveWalker(obj.get(), 0).FindBarlineAtX(1995));
    EXPECT_EQ(Box(r), want[k]) << "stave " << k;
    EXPECT_EQ(StaveRecord::GetHalfWidth(r), 6);
  }
}

// A barline drawn within a space of the stave end moves so that its last strip ends with the stave lines, as the
// final barline's layout puts it, at two zooms.
TEST_F(SignsTest, ABarlineDrawnAtTheStaveEndEndsWithTheStaveLines) {
  for (int k = 0; k < 3; ++k) {
    Barline(k, 1990, 129);
    Barline(k, 1996, 132);
  }
  Go(0, 0, 0, 0, 0);
  for (const int x : {1990, 1996}) obj->LayoutBarline(CStaveWalker(obj.get(), 0).FindBarlineAtX(x));
  for (const int divisor : {1, 2}) {
    CZoomRatio zoom(1, divisor);
    Go(1, 0, 0, 0, 0);
    CStaveDrawContext ctx;
    ctx.Init(obj.get(), 1, &zoom);
    auto rightmost = [&](auto draw) {
      auto image = std::make_shared<platform::gdi::RasterImage>(2600, 600);
      CDC dc;
      dc.AttachImage(image);
      CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
      draw(&dc);
      const int y = ctx.nTop + 2 * ctx.nDevSpace;  // on the middle line
      int right = -1;
      for (int x = 0; x < image->Width(); ++x)
        if (image->Get(x, y) != 0x00FFFFFF) right = x;
      return right;
    };
    const int lines = rightmost([&](CDC* dc) { obj->DrawStaveLines(1, dc, &zoom, 0); });
    ASSERT_GT(lines, ctx.nLeft);
    for (const int x : {1990, 1996}) {
      const int off = CStaveWalker(obj.get(), 1).FindBarlineAtX(x);
      ASSERT_GE(off, 0);
      EXPECT_EQ(rightmost([&](CDC* dc) { obj->DrawBarline(1, dc, off, &ctx); }), lines)
          << "type " << int{Rec(off, 1)[22]} << " zoom 1/" << divisor;
    }
  }
}

TEST_F(SignsTest, ADoubleRepeatHasDotsOnBothSides) {
  for (int k = 0; k < 3; ++k) Barline(k, 1000, 140);
  Go(0, 0, 0, 0, 0);
  obj->LayoutBarline(CStaveWalker(obj.get(), 0).FindBarlineAtX(1000));
  const BYTE* r = Rec(CStaveWalker(obj.get(), 0).FindBarlineAtX(1000));
  EXPECT_EQ(Box(r), (std::vector<LONG>{976, -40, 976 + 4 * 3 + 9 * 3 + 12 * 3, 120}));
  EXPECT_EQ(StaveRecord::GetHalfWidth(r), 24);
}

struct Notice {
  int repeatStart, repeatEnd, count, low, high, scorePart, part, bar, skip;
};
std::vector<Notice> g_notices;
int Spy(void*, void*, int rs, int re, int rc, int low, int high, int sp, int part, int bar, int skip) {
  g_notices.push_back({rs, re, rc, low, high, sp, part, bar, skip});
  return 1;
}

TEST_F(SignsTest, AVoltaIsSetOnEveryStaveAndOnlyTheFirstStavesNoticeActs) {
  g_notices.clear();
  SetBarRepeatNotice(Spy);
  for (int k = 0; k < 3; ++k) WrW(Rec(Barline(k, 700, 137)), 16, 40 + k);
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(obj->SetBarlineVolta(700, 0x12, 2), 0x12);
  for (int k = 0; k < 3; ++k) {
    Go(0, 0, 0, 0, k);
    const BYTE* r = Rec(CStaveWalker(obj.get(), 0).FindBarlineAtX(700));
    EXPECT_EQ(r[24], 0x12);
    EXPECT_EQ(r[25], 2);
  }
  ASSERT_EQ(g_notices.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const Notice& n = g_notices[static_cast<std::size_t>(k)];
    // 137: dots on the left, a repeat end.
    EXPECT_EQ((std::vector<int>{n.repeatStart, n.repeatEnd, n.count, n.low, n.high, n.part, n.bar, n.skip}),
              (std::vector<int>{0, 1, 2, 2, 1, k, 40 + k, k}));
  }
  SetBarRepeatNotice(nullptr);
  // The engine ignores the calls of the other staves.
  EXPECT_EQ(VLMMIDI_ChangeBarLineRepet(nullptr, nullptr, 0, 1, 2, 2, 1, 0, 1, 41, 1), 1);
  EXPECT_EQ(VLMMIDI_ChangeBarLineRepet(nullptr, nullptr, 0, 1, 2, 2, 1, 0, 0, 40, 0), 0);
}

TEST_F(SignsTest, RenumberVoltasCountsEndingsAlongTheScorePart) {
  g_notices.clear();
  SetBarRepeatNotice(Spy);
  struct Bar {
    int x, type, volta, extra, left;
    int want;
  };
  const Bar bars[] = {
      {200, 129, 0x01, 0, 200, 0x01},    // a start restarts at 1
      {400, 129, 0x10, 0, 400, 0x10},    // an end alone: counter x 16
      {600, 129, 0x01, 0, -5, 0x02},     // a start left of the stave continues
      {800, 129, 0x11, 0, 800, 0x33},    // start and end on one barline: raised, x 17
      {1000, 136, 0x00, 0, 1000, 0x00},  // a repeat start resets
      {1200, 129, 0x01, 2, 1200, 0x01},  // two endings: the counter moves on by one more
      {1400, 129, 0x10, 0, 1400, 0x20},
  };
  for (int k = 0; k < 2; ++k)
    for (const Bar& b : bars) {
      const int off = Barline(k, b.x, b.type, b.volta);
      Rec(off)[25] = static_cast<BYTE>(b.extra);
      WrW(Rec(off), rec::kBox, b.left);
    }
  Go(0, 0, 0, 0, 0);
  EXPECT_EQ(obj->RenumberVoltas(), 2);
  for (int k = 0; k < 2; ++k) {
    Go(0, 0, 0, 0, k);
    for (const Bar& b : bars)
      EXPECT_EQ(Rec(CStaveWalker(obj.get(), 0).FindBarlineAtX(b.x))[24], b.want) << "stave " << k << " x " << b.x;
  }
  SetBarRepeatNotice(nullptr);
}

TEST_F(SignsTest, SforzatoAttachesBelowOrAboveItsStem) {
  const int stemOff = Insert(500, REC_STEM);
  StaveRecord::SetBox(Rec(stemOff), 500, 10, 504, 70);
  auto sf = [&](int top) {
    const int off = Insert(490, REC_DYNS);
    BYTE* r = Rec(off);
    r[16] = 11;
    StaveRecord::SetBox(r, 490, top, 520, top + 10);
    obj->LayoutDynamic(off);
    return Box(Rec(off));
  };
  const std::vector<LONG> below = sf(60);
  EXPECT_EQ(below[1], 100);  // five spaces, below the stem's bottom + s
  const std::vector<LONG> above = sf(0);
  EXPECT_EQ(above[3], -20);  // at least one space above the stave
  EXPECT_EQ(above[0], 502 - 20);
}

TEST_F(SignsTest, ClefLayoutTable) {
  struct Case {
    int kind;
    std::vector<LONG> box;
  };
  const Case cases[] = {
      {1, {100, -23, 150, 115}},    // G: top -30 % (truncated toward zero), 62 % x 172 %
      {2, {100, 0, 160, 66}},       // F
      {8, {100, -20, 160, 66}},     // F with 8 above: one space higher
      {7, {100, -23, 160, 115}},    // G with 8 below: half a space wider
      {200, {100, -23, 150, 115}},  // unknown: the first row
  };
  for (const Case& c : cases) {
    const int off = Insert(100, REC_CLEF);
    Rec(off)[16] = static_cast<BYTE>(c.kind);
    ASSERT_EQ(obj->LayoutClef(off, 100, 0), off);
    EXPECT_EQ(Box(Rec(off)), c.box) << "kind " << c.kind;
  }
  EXPECT_EQ(obj->LayoutClef(-1, 100, 0), -1);
}

TEST_F(SignsTest, TimeSignaturesAndTwoBeats) {
  const int off = Insert(400, REC_TMSG);
  obj->LayoutTimeSignature(off, 400, 0);
  EXPECT_EQ(Box(Rec(off)), (std::vector<LONG>{400, 0, 438, 80}));
  EXPECT_TRUE(CKVXScore::IsTwoBeatTimeSignature(2 << 8 | 2));
  EXPECT_TRUE(CKVXScore::IsTwoBeatTimeSignature(4 << 8 | 2));
  EXPECT_TRUE(CKVXScore::IsTwoBeatTimeSignature(2 << 8 | 0));
  EXPECT_FALSE(CKVXScore::IsTwoBeatTimeSignature(4 << 8 | 0));
  EXPECT_FALSE(CKVXScore::IsTwoBeatTimeSignature(4 << 8 | 4));
}

TEST_F(SignsTest, BreakingBarlinesBetweenGroupsStopsThemAtTheGroupsLastStave) {
  // Staves 0-1 are one barline group, stave 2 another.
  CStaveList* list = GetEffectiveStaveList(score, 0);
  list->entries[0].wGrouping = 0x3;
  list->entries[1].wGrouping = 0x5;
  list->entries[2].wGrouping = 0x7;
  for (int k = 0; k < 3; ++k) {
    Barline(k, 1000, 129);
    Barline(k, 40, 129);  // the system's opening barline: left of one stave height
  }
  Go(0, 0, 0, 0, 0);
  obj->LayoutBarline(CStaveWalker(obj.get(), 0).FindBarlineAtX(1000));
  obj->LayoutBarline(CStaveWalker(obj.get(), 0).FindBarlineAtX(40));
  auto bottomOfStrip = [&](int x, int stave) {
    Go(1, 0, 0, 0, stave);
    CStaveDrawContext ctx;
    ctx.Init(obj.get(), 1, nullptr);
    auto image = std::make_shared<platform::gdi::RasterImage>(2600, 600);
    CDC dc;
    dc.AttachImage(image);
    CTextFontScope font(&dc, 0, ctx.nDevSpace, 0, TRANSPARENT);
    obj->DrawBarline(1, &dc, CStaveWalker(obj.get(), 1).FindBarlineAtX(x), &ctx);
    int bottom = -1;
    for (int y = 0; y < 600; ++y)
      if (image->Get(ctx.nLeft + x, y) == 0) bottom = y;
    return bottom - ctx.nTop;
  };
  // Without the option a barline runs on through the gap below (to a space past the next stave's top); with it,
  // it ends at the group's last line.
  Host().SetNotationOptions(NotationOptions() & ~doc_settings::kBreakBarlines);
  EXPECT_EQ(bottomOfStrip(1000, 1), 120 + 20 - 1);
  Host().SetNotationOptions(NotationOptions() | doc_settings::kBreakBarlines);
  EXPECT_EQ(bottomOfStrip(1000, 0), 120 + 20 - 1);
  EXPECT_EQ(bottomOfStrip(1000, 1), 3 + 4 * 20 - 1);
  EXPECT_GT(bottomOfStrip(40, 1), 100) << "the opening barline runs through";
}

}  // namespace
