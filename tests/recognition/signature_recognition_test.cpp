#include "recognition/signature_recognition.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pageinput/barline_list.h"
#include "pageinput/stave_geom.h"
#include "recognition/clef_recognition.h"
#include "recognition/key_signature.h"
#include "recognition/rect_list.h"
#include "recognition/stave_bands.h"
#include "recognition/stem_list.h"
#include "tests/pageinput/page_fixture.h"
#include "tests/recognition/recog_fixture.h"
#include "tests/tools/page_image.h"

namespace kelvo::testing {
namespace {

// Votes: 8 or 9 lose a tie against 3, the larger value wins any other tie, a symbol needs half the staves.
TEST(TimeVoteTest, SystemVotes) {
  struct Case {
    std::vector<short> times;
    int form, num, den;
  } cases[] = {
      {{0x304, 0x304, 0x804, 0x804}, 1, 3, 4},
      {{0x608, 0x608, 0xc08, 0xc08}, 1, 12, 8},
      {{4, 4, 0x304, 0, 0}, 0, 0, 0},  // 2 common-time symbols of 5 staves
      {{4, 4, 0x304}, 2, 0, 4},
      {{2}, 2, 0, 2},
      {{0x204, 0, 0x204}, 1, 2, 4},
      {{0, 0, 0}, 0, 0, 0},
      {{0x903, 0x903, 0x302, 0x302}, 1, 3, 3},  // a denominator tie of 3 against 2: the larger
  };
  for (const Case& c : cases) {
    int num = -1, den = -1;
    const int form = VoteTimeSignature(c.times.data(), static_cast<int>(c.times.size()), &num, &den);
    EXPECT_EQ(form, c.form) << c.times.size();
    if (c.form) {
      EXPECT_EQ(num, c.num);
      EXPECT_EQ(den, c.den);
    }
  }
}

// Nine staves with two readings: fewer than a quarter keep one, nothing is inserted and every slot 8 marks the end
// of the stave's signatures (the last accidental's right edge, or the clef's right edge negated).
TEST(TimeVoteTest, QuorumAndMarkers) {
  std::vector<short> times(9, 0), keys(9, 0);
  StaveSignatureRects rects[9] = {};
  for (int s = 0; s < 9; ++s) {
    rects[s][kClefSlot][2] = static_cast<short>(80 + s);
    rects[s][1][2] = 120;
  }
  keys[1] = 0x101;
  times[0] = times[1] = 0x304;
  SystemTimeInsert ins;
  EXPECT_EQ(TimeSignatureOfSystem(0, 9, rects, keys.data(), times.data(), nullptr, &ins), 0);
  EXPECT_EQ(rects[0][kTimeSlot][0], -80);
  EXPECT_EQ(rects[0][kTimeSlot][2], -80);
  EXPECT_EQ(rects[1][kTimeSlot][0], 120);
  // Three of nine keep a reading: inserted, offsets from the reference stave, missing staves take the first box.
  times.assign(9, 0);
  times[2] = times[4] = times[5] = 0x608;
  for (int s : {2, 4, 5}) rects[s][kTimeSlot][0] = static_cast<short>(200 + s), rects[s][kTimeSlot][2] = 230;
  ASSERT_EQ(TimeSignatureOfSystem(0, 9, rects, keys.data(), times.data(), nullptr, &ins), 1);
  EXPECT_EQ(ins.numerator, 6);
  EXPECT_EQ(ins.denominator, 8);
  EXPECT_EQ(ins.point.x, (202 + 230) / 2);
  EXPECT_EQ(ins.offsets[4], 2);
  EXPECT_EQ(ins.offsets[0], 0);
  EXPECT_EQ(rects[0][kTimeSlot][0], 202);
}

// A symbol that fails its check on a stave loses that stave's reading.
TEST(TimeVoteTest, SymbolCheckedOnEveryStave) {
  std::vector<short> times = {4, 4}, keys = {0, 0};
  StaveSignatureRects rects[2] = {};
  SystemTimeInsert ins;
  EXPECT_EQ(TimeSignatureOfSystem(
                0, 2, rects, keys.data(), times.data(), [](int stave, int, const short*) { return stave == 0 ? 1 : 0; },
                &ins),
            1);
  EXPECT_EQ(ins.numerator, 0);
  EXPECT_EQ(ins.denominator, 4);
  EXPECT_EQ(times[1], 0);
}

// The measure-start key decision with the previous key p, the new key k and f naturals.
TEST(MeasureKeyTest, Decisions) {
  struct Case {
    int p, k, f, key, accepted;
  } cases[] = {
      {0x103, 0, 3, -3, 1},         // naturals cancel the whole key
      {0x103, 0, 2, 0, 0},          // not the whole key
      {0x104, 0x102, 2, 0x102, 1},  // fewer of the same kind with their naturals
      {0x104, 0x102, 0, 0, 0},      // fewer without naturals: ignored
      {0x102, 0x104, 0, 0x104, 1},  // more of the same kind
      {0x102, 0x201, 0, 0x201, 1},  // another kind without naturals (engravers often leave them out)
      {0x102, 0x201, 2, 0x201, 1},  // another kind after naturals cancelling the whole key
      {0x103, 0x201, 2, 0x201, 1},  // ... or only part of it
      {0x103, 0x101, 0, 0, 0},      // fewer sharps without naturals: ignored
      {0, 0x203, 0, 0x203, 1},      // after no key
      {-3, 0x102, 0, 0x102, 1},     // a cancellation counts as no key
      {-3, 0, 0, 0, 0},
      {0x1ff, 0x103, 0, 0, 0},  // a corrupt count is held to 7
  };
  for (const Case& c : cases) {
    int accepted = -1;
    EXPECT_EQ(DecideMeasureKey(c.p, c.k, c.f, &accepted), c.key) << std::hex << c.p << " " << c.k << " " << c.f;
    EXPECT_EQ(accepted, c.accepted);
  }
  EXPECT_EQ(KeySlotOf(-3), 0);
  EXPECT_EQ(KeySlotOf(0x107), 7);
  EXPECT_EQ(KeySlotOf(0x109), 0);
}

// Key results {D major, none, cancelled}: staves 1 and 3 get a key, the cancellation as C major; offsets from the
// first stave's first accidental; slot 7 of every stave the union of the last accidentals.
TEST(MeasureKeyTest, KeysOfASystem) {
  StaveSignatureRects rects[3] = {};
  const short keys[3] = {0x102, 0, -2};
  auto set = [](short* b, int l, int t, int r, int bt) {
    b[0] = short(l), b[1] = short(t), b[2] = short(r), b[3] = short(bt);
  };
  set(rects[0][1], 100, 90, 110, 120);
  set(rects[0][2], 112, 80, 122, 110);
  set(rects[2][0], 105, 300, 120, 380);
  set(rects[2][1], 105, 300, 120, 380);
  SystemKeyInsert ins;
  ASSERT_EQ(KeySignaturesOfSystem(0, 3, rects, keys, &ins), 1);
  EXPECT_EQ(ins.point.x, 100);
  EXPECT_EQ(ins.point.y, (110 + 90) / 2);
  EXPECT_EQ(ins.kinds[0], 1);
  EXPECT_EQ(ins.counts[0], 2);
  EXPECT_EQ(ins.widths[0], 22);
  EXPECT_EQ(ins.counts[1], 0);
  EXPECT_EQ(ins.counts[2], 0);
  EXPECT_EQ(ins.offsets[2], 5);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(rects[s][7][0], 105);
    EXPECT_EQ(rects[s][7][2], 122);
  }
  const short none[3] = {0, 0, 0};
  EXPECT_EQ(KeySignaturesOfSystem(0, 3, rects, none, &ins), 0);
  EXPECT_EQ(rects[1][7][0], -1);
  EXPECT_EQ(rects[1][7][2], -1);
}

class EngravedSignaturesTest : public PageTest, public ::testing::WithParamInterface<int> {};

// The clef page: after each stave's clef its key (the one the line before ended in) is read and then its time
// signature.
TEST_P(EngravedSignaturesTest, KeysAndTimesAfterTheClef) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/clefs-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 6);
  SetTimeSignatureTest(TestTimeSignatureAt);
  PageWorkArea area(page.width, page.height);
  RecogWorkArea& ctx = area.ctx;
  const int clefs[6] = {kTrebleClef, kBassClef, kAltoClef, kTenorClef, kMezzoClef, kTrebleClef};
  const int keys[6] = {0x102, 0x102, 0x202, 0x101, 0x201, 0x103};
  const int times[6] = {0x304, kCommonTime, 0x204, 0x608, 0x202, 0x404};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{i > 0 ? s + i - 1 : nullptr, s + i, i < 5 ? s + i + 1 : nullptr};
    StaveSignatureRects rects[1] = {};
    const int clef = RecognizeStaveClef(rects[0][kClefSlot], &ctx, s + i);
    if (clef != clefs[i]) continue;  // the clef test reports it
    std::copy(rects[0][0], rects[0][0] + 4, rects[0][1]);
    const int key = MatchKeySignature(1, clef, reinterpret_cast<short(*)[4]>(rects[0][1]), &refs, &ctx);
    EXPECT_EQ(key, keys[i]);
    short box[4];
    std::copy(rects[0][KeySlotOf(key)], rects[0][KeySlotOf(key)] + 4, box);
    const int time = LocateTimeSignature(box, area.profile.data(), s + i);
    if (times[i] >= 0) {
      EXPECT_EQ(time, times[i]) << std::hex << times[i];
    }
  }
  SetTimeSignatureTest(nullptr);
}

// 12/8 after the clef and after keys of five sharps, three flats (bass) and six sharps: the 12 is wider than the box
// around the start of its 1, and the 8 under it keeps wide margins unless the box takes the whole 2.
TEST_P(EngravedSignaturesTest, TwelveEightAfterTheKey) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/twelve-eight-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 4);
  SetTimeSignatureTest(TestTimeSignatureAt);
  PageWorkArea w(page.width, page.height);
  const int clefs[4] = {kTrebleClef, kTrebleClef, kBassClef, kTrebleClef};
  const short keys[4] = {0, 0x105, 0x203, 0x106};
  StaveSignatureRects rects[4] = {};
  short found[4] = {}, times[4] = {};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{i > 0 ? s + i - 1 : nullptr, s + i, i < 3 ? s + i + 1 : nullptr};
    ASSERT_EQ(RecognizeStaveClef(rects[i][kClefSlot], &w.ctx, s + i), clefs[i]);
    std::copy(rects[i][0], rects[i][0] + 4, rects[i][1]);
    found[i] =
        static_cast<short>(MatchKeySignature(1, clefs[i], reinterpret_cast<short(*)[4]>(rects[i][1]), &refs, &w.ctx));
    ASSERT_EQ(found[i], keys[i]);
    EXPECT_EQ(ReadStaveTimeSignature(i, rects, found, times, g_pStaveGeom, w.profile.data()), 0xc08);
    EXPECT_EQ(times[i], 0xc08);
    // Slot 8 the signature's box, right of the last accidental (or the clef).
    EXPECT_GT(rects[i][kTimeSlot][0], rects[i][KeySlotOf(found[i])][2]);
  }
  SetTimeSignatureTest(nullptr);
}

// The signatures block of a barline index a stave does not reach is all zeros: nothing is read from it (the C clefs
// at the page's left edge would pass for 3 over 3), and slot 8 keeps the empty box.
TEST_P(EngravedSignaturesTest, NoTimeFromAnEmptyBlock) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/clefs-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 6);
  PageWorkArea w(page.width, page.height);
  StaveSignatureRects rects[6] = {};
  short keys[6] = {}, times[6] = {1, 1, 1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadStaveTimeSignature(i, rects, keys, times, g_pStaveGeom, w.profile.data()), 0);
    EXPECT_EQ(times[i], 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rects[i][kTimeSlot][k], 0);
  }
}

// The piano page: its first system opens in common time, its second straight with notes (a stem down from a
// head in the top space on the treble stave, a stem up beside a head on the bass stave). A stem is no cut-time
// bar, whatever stands beside it.
TEST_P(EngravedSignaturesTest, NoTimeSignatureWhereTheNotesBegin) {
  const int dpi = GetParam();
  const pages::Page page =
      pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/two-staves-" + std::to_string(dpi) + ".pbm");
  ASSERT_GT(pages::AnalyzeStaves(page), 0);
  ASSERT_EQ(g_pStaveGeom->nCount, 4);
  SetTimeSignatureTest(TestTimeSignatureAt);
  PageWorkArea area(page.width, page.height);
  RecogWorkArea& ctx = area.ctx;
  const int clefs[4] = {kTrebleClef, kBassClef, kTrebleClef, kBassClef};
  // At 150 dpi the bass stave's common-time sign is small: its lower tip fades out over a few columns.
  const int times[4] = {kCommonTime, kCommonTime, 0, 0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{i > 0 ? s + i - 1 : nullptr, s + i, i < 3 ? s + i + 1 : nullptr};
    StaveSignatureRects rects[1] = {};
    ASSERT_EQ(RecognizeStaveClef(rects[0][kClefSlot], &ctx, s + i), clefs[i]);
    std::copy(rects[0][0], rects[0][0] + 4, rects[0][1]);
    ASSERT_EQ(MatchKeySignature(1, clefs[i], reinterpret_cast<short(*)[4]>(rects[0][1]), &refs, &ctx), 0);
    short box[4];
    std::copy(rects[0][kClefSlot], rects[0][kClefSlot] + 4, box);
    const int time = LocateTimeSignature(box, area.profile.data(), s + i);
    if (times[i] >= 0) {
      EXPECT_EQ(time, times[i]);
    }
  }
  SetTimeSignatureTest(nullptr);
}

using EngravedMeasureSignaturesTest = PageTest;

// The signs page changes from D major in 3/4 to F major in cut time after its repeat: the naturals, the flat and
// the cut-time symbol are read at that barline on the two treble staves; at the barline before it nothing begins.
TEST_F(EngravedMeasureSignaturesTest, KeyAndTimeChangeAtABarline) {
  const pages::Page page = pages::ReadPbm(std::string(KELVO_PAGE_FIXTURES) + "/signs-300.pbm");
  ASSERT_EQ(pages::AnalyzePage(page), 1);
  ASSERT_EQ(g_pStaveGeom->nCount, 3);
  SetTimeSignatureTest(TestTimeSignatureAt);
  PageWorkArea area(page.width, page.height);
  RecogWorkArea& ctx = area.ctx;
  short clefs[3] = {kTrebleClef, kTrebleClef, kBassClef}, keys[3], times[3];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    SetCurrentStave(g_pStaveGeom, i);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{i > 0 ? s + i - 1 : nullptr, s + i, s + i + 1};
    const BarlineList* bars = PageBarlineList(i);
    ASSERT_NE(bars, nullptr);
    // The stem list the naturals are read from, as the page driver builds it measure by measure.
    {
      std::vector<short> bl(5 * (bars->Count() + 1), 0);
      bl[0] = short(bars->Count());
      for (int k = 1; k <= bars->Count(); ++k) std::memcpy(&bl[5 * k], &bars->Entry(k), sizeof(BarlineCand));
      WindowProbes probes{};
      MeasureWindow window{};
      SetStaveBands(&refs, &probes, &window);
      for (int k : {0, 1, 2, 3}) ClearRectList(area.list[k].data());
      probes.left[0] = s[i][SG_LEFT_X] + 8 * s[i][SG_INTERLINE];
      window.leading[2] = short(probes.left[0]);
      for (int j = 1; j <= std::max(1, bars->Count()); ++j)
        if (SetMeasureWindow(j, &refs, &probes, &window, bl.data())) BuildStemList(&refs, &ctx, &window);
      SplitStemSegments(&refs, &ctx, &window);
      SortRectList(area.list[0].data());
      VerifyStems(&refs, &ctx, &window);
    }
    // Each barline in turn, always after D major in 3/4: only the sixth (after the repeat) begins a change.
    int results[8] = {}, newKeys[8] = {}, newTimes[8] = {};
    const int n = std::min(bars->Count(), 8);
    ASSERT_GE(n, 6);
    for (int j = 1; j <= n; ++j) {
      StaveSignatureRects rects[3] = {};
      keys[i] = 0x102, times[i] = 0x304;
      results[j - 1] = RecognizeMeasureSignatures(i, bars->Entry(j).xRight, clefs, keys, times, rects, &refs, &ctx);
      newKeys[j - 1] = keys[i], newTimes[j - 1] = times[i];
      if (j == 6) {
        // Slot 0 the naturals' box after the barline, slot 1 from its left, the time signature after the flat.
        const short* s0 = rects[i][kClefSlot];
        EXPECT_GT(s0[0], bars->Entry(j).xRight);
        EXPECT_GT(s0[2], s0[0] + s[i][SG_INTERLINE]);
        EXPECT_EQ(rects[i][1][0], s0[0]);
        EXPECT_GT(rects[i][kTimeSlot][0], s0[2]);
      }
    }
    for (int j = 0; j < n; ++j) {
      SCOPED_TRACE(j + 1);
      EXPECT_EQ(results[j], j == 5 ? 1 : 0);
      EXPECT_EQ(newKeys[j], j == 5 ? 0x201 : 0);
      EXPECT_EQ(newTimes[j], j == 5 ? kCutTime : 0);
    }
  }
  SetTimeSignatureTest(nullptr);
}

// Key changes read at a barline without naturals before them: flats just after the barline, seven flats with the
// seventh inside the stave, a key of the other kind whose naturals the engraver left out; a flat with the note it
// belongs to right beside it, after a key cancelled to C, is no key.
TEST_F(EngravedMeasureSignaturesTest, KeyChangesAfterABarline) {
  struct Case {
    const char* page;
    int staves, stave, barline, clef, previous, key;  // barline: counted after the line's opening signatures
  } cases[] = {
      {"signatures-300", 31, 8, 1, kTrebleClef, 0x201, 0x202},   // F to B flat major
      {"signatures-300", 31, 13, 1, kTrebleClef, 0x206, 0x207},  // G flat to C flat major
      {"signatures-300", 31, 22, 1, kBassClef, 0x201, 0x202},   {"signatures-300", 31, 27, 1, kBassClef, 0x206, 0x207},
      {"signatures-300", 31, 30, 3, kTrebleClef, -4, 0},  // b flat' after C major
      {"clefs-300", 6, 1, 1, kBassClef, 0x102, 0x202},    // D to B flat major
      {"clefs-300", 6, 2, 1, kAltoClef, 0x202, 0x101},    // B flat to G major
      {"clefs-300", 6, 3, 1, kTenorClef, 0x101, 0x201},   // G to F major
  };
  std::string loaded;
  std::unique_ptr<PageWorkArea> area;
  RecogWorkArea ctx{};
  SetTimeSignatureTest(TestTimeSignatureAt);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " stave " + std::to_string(c.stave + 1));
    if (loaded != c.page) {
      ReleasePageBuffers();
      const pages::Page page = pages::ReadPbm(std::string(KELVO_RECOGNITION_FIXTURES) + "/" + c.page + ".pbm");
      ASSERT_EQ(pages::AnalyzePage(page), 1);
      ASSERT_EQ(g_pStaveGeom->nCount, c.staves);
      area = std::make_unique<PageWorkArea>(page.width, page.height);
      ctx = area->ctx;
      loaded = c.page;
    }
    SetCurrentStave(g_pStaveGeom, c.stave);
    StaveGeom* s = g_pStaveGeom->aStave;
    StaveGeomRefs refs{c.stave > 0 ? s + c.stave - 1 : nullptr, s + c.stave,
                       c.stave + 1 < c.staves ? s + c.stave + 1 : nullptr};
    // The barline-th barline after the line's opening signatures.
    const BarlineList* bars = PageBarlineList(c.stave);
    ASSERT_NE(bars, nullptr);
    int x = -1;
    for (int j = 1, n = 0; j <= bars->Count() && x < 0; ++j)
      if (bars->Entry(j).xLeft > s[c.stave][SG_LEFT_X] + 8 * s[c.stave][SG_INTERLINE] && ++n == c.barline)
        x = bars->Entry(j).xRight;
    ASSERT_GT(x, 0);
    std::vector<StaveSignatureRects> rects(c.staves);
    std::vector<short> clefs(c.staves, 0), keys(c.staves, 0), times(c.staves, 0);
    clefs[c.stave] = static_cast<short>(c.clef), keys[c.stave] = static_cast<short>(c.previous);
    EXPECT_EQ(
        RecognizeMeasureSignatures(c.stave, x, clefs.data(), keys.data(), times.data(), rects.data(), &refs, &ctx),
        c.key ? 1 : 0);
    EXPECT_EQ(keys[c.stave], c.key) << std::hex << keys[c.stave];
    if (c.key) {
      // The key's boxes from slot 1, its first accidental right of the barline.
      EXPECT_GT(rects[c.stave][1][0], x);
      EXPECT_GE(rects[c.stave][KeySlotOf(c.key)][0], rects[c.stave][1][0]);
    }
  }
  SetTimeSignatureTest(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, EngravedSignaturesTest, ::testing::Values(150, 300, 600));

}  // namespace
}  // namespace kelvo::testing
