// Bar attributes from a stave's records: the barline types that make repeats, the 'repe' jump marks, the running
// clef, key, time, slur and ottava state, and the calls that put them on a bar.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "midi/convert/bar_attributes.h"

namespace {

using Record = std::array<BYTE, 32>;

// The tag must have at least four readable characters; its terminator is not copied. The pairs are
// written last, so they can overwrite the tag or byte 4. Each value is cut to a byte, and each
// position must be 0 to 31 because the array index is not checked.
Record Make(const char* tag, std::initializer_list<std::pair<int, int>> bytes = {}) {
  Record r{};
  std::memcpy(r.data(), tag, 4);
  r[4] = 32;
  for (const auto& [at, value] : bytes) r[at] = static_cast<BYTE>(value);
  return r;
}

struct RepeatCase {
  int type;
  int begins;
  int ends;
};

TEST(BarAttributes, BarlineTypesBeginAndEndRepeats) {
  // Types 134, 136 and 143 only begin a repeat, 135, 137 and 144 only end one, and 138, 139, 140
  // and 145 do both. The other values, 0 and 255 included, must give neither.
  const RepeatCase cases[] = {{129, 0, 0}, {133, 0, 0}, {134, 1, 0}, {135, 0, 1}, {136, 1, 0}, {137, 0, 1},
                              {138, 1, 1}, {139, 1, 1}, {140, 1, 1}, {141, 0, 0}, {142, 0, 0}, {143, 1, 0},
                              {144, 0, 1}, {145, 1, 1}, {146, 0, 0}, {0, 0, 0},   {255, 0, 0}};
  for (const RepeatCase& c : cases) {
    // Starting from -1 makes an output the call leaves unwritten fail, even where 0 is expected.
    int b = -1, e = -1;
    BarlineTypeRepeats(c.type, &b, &e);
    EXPECT_EQ(b, c.begins) << c.type;
    EXPECT_EQ(e, c.ends) << c.type;
  }
}

TEST(BarAttributes, BarlineRecordsHandOverCountAndVoltaHalves) {
  // Byte 22 is the barline type, and 140 both begins and ends a repeat. Byte 24 is split in two:
  // 0x32 gives the low half 2 as the volta pass and the high half 3 as the further mark.
  const Record barl = Make("barl", {{22, 140}, {24, 0x32}, {25, 3}});
  const BarlineRepeats r = GetBarlineRepeats(barl.data());
  EXPECT_EQ(r.repeatStart, 1);
  EXPECT_EQ(r.repeatEnd, 1);
  EXPECT_EQ(r.repeatCount, 3);
  EXPECT_EQ(r.voltaPass, 2);
  EXPECT_EQ(r.furtherMark, 3);
  // Stave begin and end records carry nothing, whatever their bytes hold.
  for (const char* tag : {"sbeg", "send"}) {
    // The bytes are the same as in the barline above, so the tag alone decides that nothing is
    // read.
    const Record other = Make(tag, {{22, 140}, {24, 0x32}, {25, 3}});
    const BarlineRepeats none = GetBarlineRepeats(other.data());
    EXPECT_EQ(none.repeatStart + none.repeatEnd + none.repeatCount + none.voltaPass + none.furtherMark, 0) << tag;
  }
}

TEST(BarAttributes, RepeVariantsAddJumpFlags) {
  // The flags are bit sets: variant 2 gives 0x140, which is 0x100 and 0x40 together. Variants 0,
  // 11 and 255 add no flag.
  const std::pair<int, int> cases[] = {{0, 0},     {1, 0xC0}, {2, 0x140}, {3, 0x90},  {4, 0xA0}, {5, 0x01}, {6, 0x02},
                                       {7, 0x110}, {8, 0x04}, {9, 0x200}, {10, 0x08}, {11, 0},   {255, 0}};
  for (const auto& [variant, flags] : cases) EXPECT_EQ(RepeVariantJumpFlags(variant), flags) << variant;
}

TEST(BarAttributes, ClefKindMasksTheChangeBitAndPlaysUnknownKindsAsTreble) {
  // The top bit is dropped before the range check: 0x8A becomes 10 and stays, while 0xFF becomes
  // 127, lies outside 1 to 10 and falls back to 1.
  const std::pair<int, int> cases[] = {{1, 1},     {2, 2}, {9, 9},  {10, 10},  {0x81, 1}, {0x82, 2},
                                       {0x8A, 10}, {0, 1}, {11, 1}, {0x80, 1}, {0xFF, 1}, {0x7F, 1}};
  for (const auto& [byte, kind] : cases) {
    const Record clef = Make("clef", {{16, byte}});
    EXPECT_EQ(ClefRecordKind(clef.data()), kind) << byte;
  }
}

TEST(BarAttributes, KeySignatureSharpsPositiveFlatsNegative) {
  // Byte 21 holds the number of signs and byte 20 their direction: 1 counts up and 16 counts down,
  // so 16 with 3 gives -3.
  const Record sharps = Make("kysg", {{20, 1}, {21, 3}});
  const Record flats = Make("kysg", {{20, 16}, {21, 3}});
  const Record none = Make("kysg", {{20, 1}, {21, 0}});
  EXPECT_EQ(KeyRecordValue(sharps.data()), 3);
  EXPECT_EQ(KeyRecordValue(flats.data()), -3);
  EXPECT_EQ(KeyRecordValue(none.data()), 0);
}

TEST(BarAttributes, TimeSignatureSymbolFormsResolveOnlyInTheMeasureScan) {
  struct Case {
    int num, den;
    bool resolve;
    int wantNum, wantLog;
  };
  const Case cases[] = {{3, 4, false, 3, 2}, {6, 8, true, 6, 3},  {0, 4, true, 4, 2}, {0, 2, true, 2, 1},
                        {0, 4, false, 0, 2}, {5, 1, false, 5, 0}, {5, 0, true, 5, 0}, {7, 16, false, 7, 4}};
  for (const Case& c : cases) {
    // A fresh state for each case keeps one signature's result from passing for the next one's.
    BarRunningState s;
    const Record tmsg = Make("tmsg", {{18, c.num}, {19, c.den}});
    // Numerator 0 marks a symbol form. With resolve set, 0 over 4 becomes 4 and 0 over 2 becomes
    // 2; without it the 0 stays. The denominator is kept as its power of two, so 16 gives 4, and a
    // denominator of 0 gives 0.
    s.ApplyRecord(tmsg.data(), c.resolve);
    EXPECT_EQ(s.numerator, c.wantNum) << c.num << "/" << c.den;
    EXPECT_EQ(s.denomLog2, c.wantLog) << c.num << "/" << c.den;
  }
}

TEST(BarAttributes, RunningStateFollowsSlursOttavasAndHairpins) {
  BarRunningState s;
  EXPECT_EQ(s.clef, 0);
  EXPECT_EQ(s.numerator, 4);
  EXPECT_EQ(s.denomLog2, 2);
  // A slur end without a start does not go below 0.
  s.ApplyRecord(Make("slu-").data(), false);
  EXPECT_EQ(s.slurDepth, 0);
  // The record is a temporary that lives until the end of this statement, long enough for the call
  // to read it.
  s.ApplyRecord(Make("slur").data(), false);
  s.ApplyRecord(Make("slur").data(), false);
  s.ApplyRecord(Make("slu-").data(), false);
  EXPECT_EQ(s.slurDepth, 1);

  s.ApplyRecord(Make("all8", {{20, 0x00}, {21, 0x10}}).data(), false);
  EXPECT_EQ(s.ottava, 1);
  // A second ottava start replaces the first; no end is needed between them.
  s.ApplyRecord(Make("all8", {{20, 0x00}, {21, 0x20}}).data(), false);
  EXPECT_EQ(s.ottava, 255);
  s.ApplyRecord(Make("all^").data(), false);
  EXPECT_EQ(s.ottava, 0);

  // A hairpin end while none is open changes nothing.
  s.ApplyRecord(Make("dyn-").data(), false);
  EXPECT_EQ(s.crescendo, 0);
  s.ApplyRecord(Make("cres").data(), false);
  EXPECT_EQ(s.hairpinOpen, 1);
  EXPECT_EQ(s.crescendo, 1);
  // This clears the crescendo mark but leaves the hairpin open, which is why the next start adds
  // no mark and the end after it still does.
  s.ClearBarMarks();
  s.ApplyRecord(Make("dyna").data(), false);  // already open: no new mark
  EXPECT_EQ(s.crescendo, 0);
  s.ApplyRecord(Make("cre^").data(), false);
  EXPECT_EQ(s.hairpinOpen, 0);
  EXPECT_EQ(s.crescendo, 1);
  s.ClearBarMarks();
  // With no hairpin open, byte 16 decides whether this record leaves a mark: 5 does not, 2 does.
  s.ApplyRecord(Make("dyns", {{16, 5}}).data(), false);
  EXPECT_EQ(s.crescendo, 0);
  s.ApplyRecord(Make("dyns", {{16, 2}}).data(), false);
  EXPECT_EQ(s.crescendo, 1);
  // Records the state does not follow leave it alone.
  const BarRunningState before = s;
  // Bytes 16, 20 and 21 would mean a clef and three flats under other tags, so a state that read
  // them without checking the tag would change here.
  s.ApplyRecord(Make("vrte", {{16, 0x81}, {20, 16}, {21, 3}}).data(), true);
  EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

// A recording engine.
std::vector<std::string> g_calls;

int FakeClefSigns(void*, void*, int part, int stave, int bar, int clef, int keySig, int num, int log, int hairpin,
                  int cresc, int slur, int staveIndex, int ottava) {
  g_calls.push_back("clef " + std::to_string(part) + " " + std::to_string(stave) + " " + std::to_string(bar) + " " +
                    std::to_string(clef) + " " + std::to_string(keySig) + " " + std::to_string(num) + " " +
                    std::to_string(log) + " " + std::to_string(hairpin) + " " + std::to_string(cresc) + " " +
                    std::to_string(slur) + " " + std::to_string(staveIndex) + " " + std::to_string(ottava));
  return 1;
}
int FakeTemplates(void*, void*, int, int, int bar, const unsigned char* b) {
  // The four template bytes are joined without spaces, so the tests keep each to one digit.
  g_calls.push_back("templates " + std::to_string(bar) + " " + std::to_string(b[0]) + std::to_string(b[1]) +
                    std::to_string(b[2]) + std::to_string(b[3]));
  return 1;
}
int FakeJumps(void*, void*, int, int, int bar, int flags) {
  // Flags are written in decimal: 0x140 appears as 320.
  g_calls.push_back("jumps " + std::to_string(bar) + " " + std::to_string(flags));
  return 1;
}
int FakeAdjust(void*, void*) {
  g_calls.push_back("adjust");
  return 1;
}

class BarAttributesEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call log is global and would otherwise carry over from the previous test.
    g_calls.clear();
    ConvertEngine fake{};
    fake.SetBarClefSigns = FakeClefSigns;
    fake.SetBarTemplates = FakeTemplates;
    fake.SetBarJumpFlags = FakeJumps;
    fake.AdjustRepetitions = FakeAdjust;
    // The table is local to SetUp and has ended by the time the test body runs.
    SetConvertMidiEngine(&fake);
  }
  void TearDown() override { SetConvertMidiEngine(nullptr); }
};

TEST_F(BarAttributesEngine, StaveWalkPutsTheStateAndTheMarksGatheredSinceThePreviousBarline) {
  BarTarget target;
  target.scorePart = 2;
  target.stave = 1;
  target.staveIndex = 3;
  const BYTE templates[4] = {0, 1, 2, 3};
  BarRunningState s;
  const Record records[] = {Make("clef", {{16, 0x82}}), Make("kysg", {{20, 16}, {21, 3}}),
                            Make("tmsg", {{18, 0}, {19, 4}}), Make("repe", {{16, 2}}), Make("slur")};
  // The clef byte 0x82 becomes 2 and the key -3. The jump flags of variant 2 wait in the state for
  // the next barline, bar 8, and reach no engine call yet.
  for (const Record& r : records) ScoreMidiWalkRecord(target, 7, r.data(), &s);
  EXPECT_EQ(ScoreMidiPutBarAttributes(target, 8, &s, templates), 1);
  // The walk passes the time signature as the record holds it (0 over 4); the bar keeps what the scan resolved.
  const std::vector<std::string> first = {"clef 2 1 8 2 -3 0 2 0 0 1 3 0", "templates 8 0123", "jumps 8 320"};
  // Comparing the whole list also fixes the order of the calls and shows that putting one bar does
  // not adjust the repetitions.
  EXPECT_EQ(g_calls, first);
  // The marks are gathered from one barline to the next: the next bar gets none; the state itself runs on.
  g_calls.clear();
  ScoreMidiPutBarAttributes(target, 9, &s, templates);
  EXPECT_EQ(g_calls.back(), "jumps 9 0");
  // The slur is still open, so its depth of 1 goes to this bar too.
  EXPECT_EQ(g_calls.front(), "clef 2 1 9 2 -3 0 2 0 0 1 3 0");
}

TEST_F(BarAttributesEngine, RepeatLastMeasureMarksTheBarWhereTheMeasureBegins) {
  BarTarget target;
  BarRunningState s;
  const BYTE templates[4] = {};
  // Variant 10 does not wait for the next barline: its flag 0x08 goes at once to bar 5, the bar
  // passed to the walk.
  ScoreMidiWalkRecord(target, 5, Make("repe", {{16, 10}}).data(), &s);
  // A fatal check, since the next line reads the first entry.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "jumps 5 8");
  ScoreMidiPutBarAttributes(target, 6, &s, templates);
  // The flag already given to bar 5 must not be gathered for bar 6 as well.
  EXPECT_EQ(g_calls.back(), "jumps 6 0");
}

}  // namespace
