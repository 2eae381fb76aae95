// Staff objects and deferred links of the import, on hand-built files: one system, the objects on its staves.
#include <gtest/gtest.h>

#include "niff/export/niff_records.h"
#include "niff/format/niff_form.h"
#include "tests/niff/niff_import_fixture.h"
#include "tests/support/scripted_ui_agent.h"

namespace niff_test {
namespace {

using Form = CNiffForm;

// Opens a time slice that the chunks made after it belong to, so the order of calls in a test is
// the order of the music. The start time is 0/1 for every slice; the tests tell slices apart by
// type and placement alone.
void Slice(Form& f, int type, int x, int y = 0) {
  CNiffTimeSlice* ts = f.NewTimeSlice();
  ts->SetType(type);
  ts->SetStartTime(0, 1);
  CNiffTagAbsolutePlacement* p = f.TagAbsolutePlacement(ts);
  p->SetHorizontal(x);
  p->SetVertical(y);
}

// The logical placement holds 1 for a stem up and 2 for a stem down. With 0 flags the tag is left
// out rather than written as 0. The stem is returned so that a caller can hang further tags on it.
CNiffStem* Stem(Form& f, int flags = 0, bool up = true) {
  CNiffStem* s = f.NewStem();
  f.TagLogicalPlacement(s)->SetVertical(up ? 1 : 2);
  if (flags) f.TagNumberOfFlags(s)->SetValue(flags);
  return s;
}

// Adds a head to the stem made last. The duration is written as 1/4 whatever the shape or flags,
// so a test that finds another note value knows it did not come from this field.
void Note(Form& f, int shape, int step) {
  CNiffNotehead* n = f.NewNotehead();
  n->SetShape(shape);
  n->SetStaffStep(step);
  n->SetDuration(1, 4);
}

class NiffImportObjectsTest : public NiffImportTest {
 protected:
  // Imports a one-stave file whose staff holds the objects, and puts row 0 on it.
  void ImportStaff(const std::function<void(Form&, CNiffStringTable&)>& objects, int staves = 1) {
    ASSERT_TRUE(ImportFile(OneSystem(staves, objects)));
    Go(0, 0, 0);
  }
  BYTE* First(const char* tag) {
    const std::vector<int> v = Offsets(tag);
    return v.empty() ? nullptr : Rec(v[0]);
  }
};

// Two barline chunks of types 1 and 2 in one slice have to come out as a single record, whose type
// depends on the repeat signs round them. A sign before the pair turns 132 into 137; a sign after
// it gives 129.
TEST_F(NiffImportObjectsTest, BarlineGroupsMakeTheirBarlineTypes) {
  struct Case {
    const char* what;
    bool repeatBefore, repeatAfter;
    int type;
  };
  const Case cases[] = {{"thin thick", false, false, 132},
                        {"dots thin thick", true, false, 137},
                        {"thin thick dots: not in the table", false, true, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once, so each case first closes the score it finds and
    // then opens a new one. The leak check in TearDown thus runs between cases too, and the
    // framework's own TearDown closes the last score.
    TearDown();
    SetUp();
    ImportStaff([c](Form& f, CNiffStringTable&) {
      Slice(f, 1, 0);
      Slice(f, 2, 100);
      Stem(f);
      Note(f, 4, 4);
      Slice(f, 1, 800);
      if (c.repeatBefore) f.NewRepeatSign()->SetCode(10);
      f.NewBarline()->SetType(1);
      f.NewBarline()->SetType(2);
      if (c.repeatAfter) f.NewRepeatSign()->SetCode(10);
      Slice(f, 2, 100);
      Stem(f);
      Note(f, 4, 4);
    });
    const std::vector<int> bars = Offsets("barl");
    ASSERT_EQ(bars.size(), 1u) << DumpRowStave(score, 0);
    EXPECT_EQ(Rec(bars[0])[nrec::kBarType], c.type);
  }
}

// The stem code is 4 for a quarter and grows by one for each flag or beam: two flags give 4 + 2 =
// 6. With beams the larger side counts, so 1 part left and 2 right also give 6, not 7.
TEST_F(NiffImportObjectsTest, NoteDurationsComeFromShapeFlagsAndBeams) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 200);
    Stem(f, 2);
    Note(f, 4, 4);  // quarter head with two flags: a sixteenth
    Slice(f, 2, 500);
    Stem(f);
    // Both part counts share one byte, left in the high four bits and right in the low four: 1 and
    // 2 become 0x12.
    CNiffBeam* b = f.NewBeam();
    b->SetPartsLeft(1);
    b->SetPartsRight(2);
    Note(f, 4, 2);
    Slice(f, 2, 800);
    Stem(f);
    CNiffTremolo* t = f.NewTremolo();
    t->SetStrokeCount(0xFF);
    Note(f, 7, 6);  // a shape past 4 reads as a quarter
  });
  const std::vector<int> stems = Offsets("stem");
  ASSERT_EQ(stems.size(), 3u) << DumpRowStave(score, 0);
  EXPECT_EQ(nrec::StemCode(Rec(stems[0])), 6);
  EXPECT_EQ(nrec::StemCode(Rec(stems[1])), 6);
  EXPECT_EQ(Rec(stems[1])[nrec::kStemBeams], 0x12);
  EXPECT_EQ(nrec::StemCode(Rec(stems[2])), 4);
  // The tremolo's stroke count keeps to its three bits.
  EXPECT_EQ(Rec(stems[2])[nrec::kStemTremolo] & ~7, 0);
  EXPECT_EQ(Rec(stems[2])[nrec::kStemTremolo] & 7, 7);
}

// Heads that follow one stem without a new stem between them form one chord: one "vrte", one
// "stem" and a note count of 3. Two of the heads have a dot, but the dot count belongs to the stem
// and stays 1 instead of adding up to 2.
TEST_F(NiffImportObjectsTest, ChordsTakeEveryHeadAndOneDot) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 200);
    Stem(f);
    Note(f, 4, 0);
    f.NewAugmentationDot();
    Note(f, 4, 4);
    f.NewAugmentationDot();
    Note(f, 4, 8);
  });
  EXPECT_EQ(Offsets("vrte").size(), 1u);
  const std::vector<int> stems = Offsets("stem");
  ASSERT_EQ(stems.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(nrec::StemNotes(Rec(stems[0])), 3);
  EXPECT_EQ(Rec(stems[0])[nrec::kStemDots] & 15, 1);
}

// The code of such a rest is 0x80 plus a count in the low seven bits, so 4 gives 0x84. A missing
// numeral and a 0 both count as 1. A numeral of 200 is held at 127, giving 0xFF; cutting off its
// high bit would leave 72 and a code of 0xC8.
TEST_F(NiffImportObjectsTest, MultiMeasureRestNumeralsStayWithinTheCountBits) {
  struct Case {
    int numeral;  // -1: no tag
    int code;
  };
  const Case cases[] = {{4, 0x84}, {-1, 0x81}, {0, 0x81}, {200, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numeral);
    TearDown();
    SetUp();
    ImportStaff([c](Form& f, CNiffStringTable&) {
      Slice(f, 1, 0);
      Slice(f, 2, 300);
      CNiffRest* r = f.NewRest();
      r->SetShape(12);
      r->SetStaffStep(4);
      if (c.numeral >= 0) f.TagRestNumeral(r)->SetValue(c.numeral);
    });
    const std::vector<int> stems = Offsets("stem");
    ASSERT_EQ(stems.size(), 1u) << DumpRowStave(score, 0);
    EXPECT_EQ(Rec(stems[0])[nrec::kStemCode], c.code);
  }
}

// Key code 10 becomes kind 1 with a count of 3, while code 20 leaves no record, hence one "kysg".
// Of the time signatures, 255 over 4 is still made, with its numerator stored as 0; 3 over 0 is
// dropped, as the denominator of 4 in the one record shows.
TEST_F(NiffImportObjectsTest, SignaturesOutsideTheirRangesMakeNothing) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 100);
    f.NewKeySignature()->SetStandardCode(10);
    Slice(f, 2, 300);
    f.NewKeySignature()->SetStandardCode(20);
    Slice(f, 2, 500);
    CNiffTimeSignature* t = f.NewTimeSignature();
    t->SetTop(255);
    t->SetBottom(4);
    Slice(f, 2, 700);
    CNiffTimeSignature* z = f.NewTimeSignature();
    z->SetTop(3);
    z->SetBottom(0);
  });
  const std::vector<int> keys = Offsets("kysg");
  ASSERT_EQ(keys.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Rec(keys[0])[nrec::kKeyKind], 1);
  EXPECT_EQ(Rec(keys[0])[nrec::kKeyCount], 3);
  const std::vector<int> times = Offsets("tmsg");
  ASSERT_EQ(times.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Rec(times[0])[nrec::kTimeNumerator], 0);
  EXPECT_EQ(Rec(times[0])[nrec::kTimeDenominator], 4);
}

// A negative id, node count or actual leaves out its tag, and normal is read only when actual is
// given. Both ratios are written over 8, so 3 and 2 stand for 3/8 against 2/8.
void Tuplet(Form& f, int id, int nodes, int actual, int normal) {
  CNiffTuplet* t = f.NewTuplet();
  if (id >= 0) f.TagId(t)->SetValue(id);
  if (nodes >= 0) f.TagNumberOfNodes(t)->SetValue(nodes);
  if (actual >= 0) {
    CNiffTagTupletDescription* d = f.TagTupletDescription(t);
    d->SetFirstRatio(actual, 8);
    d->SetSecondRatio(normal, 8);
  }
}

// The first chunk holds the node count and the ratio; the later two repeat only the ID, and each
// stands before the slice of its stem. The first stem gets the "tupl" record and the other two a
// "tup~" each, with the ratio carried over from the first. The records are matched to each other
// by group ID, not to the file's ID 5.
TEST_F(NiffImportObjectsTest, TupletsCoverTheStemsAfterTheirNodes) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Tuplet(f, 5, 3, 3, 2);
    for (int k = 0; k < 3; ++k) {
      if (k > 0) Tuplet(f, 5, -1, -1, -1);
      Slice(f, 2, 200 + 200 * k);
      Stem(f, 1);
      Note(f, 4, 4);
    }
    // A description holding a 0 is no tuplet.
    Tuplet(f, -1, -1, 0, 2);
    Slice(f, 2, 900);
    Stem(f, 1);
    Note(f, 4, 4);
  });
  const std::vector<int> starts = Offsets("tupl"), members = Offsets("tup~");
  ASSERT_EQ(starts.size(), 1u) << DumpRowStave(score, 0);
  ASSERT_EQ(members.size(), 2u);
  const int id = nrec::Word(Rec(starts[0]), nrec::kPairId);
  EXPECT_EQ(Rec(starts[0])[nrec::kTupletRatioA], 3);
  EXPECT_EQ(Rec(starts[0])[nrec::kTupletRatioB], 2);
  for (int m : members) {
    EXPECT_EQ(nrec::Word(Rec(m), nrec::kMemberGroup), id);
    EXPECT_EQ(Rec(m)[nrec::kMemberRatioA], 3);
  }
}

// Text goes through the form's string table and the chunk keeps its index; -1 means there is no
// text.
void Tempo(Form& f, CNiffStringTable& strings, const char* text, int num, int den, int bpm) {
  CNiffTempoMarking* t = f.NewTempoMarking();
  t->SetText(text ? strings.AddString(text) : -1);
  t->SetBeatUnit(num, den);
  t->SetBeatsPerMinute(bpm);
}

// The first mark goes into the score's root as 96 on base 4 and leaves no record, so the one
// "temk" is the second mark. Its unit 5 is an eighth, in the same count as the stem codes, where a
// quarter is 4. The third has only words, in lower case with spaces round them, and becomes a
// "temp" of variant 5.
TEST_F(NiffImportObjectsTest, TheFirstTempoWithoutTextSetsTheScoresTempoAndLaterOnesAreMarks) {
  ImportStaff([](Form& f, CNiffStringTable& s) {
    Slice(f, 1, 0);
    Slice(f, 2, 100);
    Tempo(f, s, nullptr, 1, 4, 96);
    Slice(f, 2, 600);
    Tempo(f, s, nullptr, 1, 8, 140);
    Slice(f, 2, 1000);
    Tempo(f, s, "  allegro ", 0, 0, 0);
  });
  EXPECT_EQ(RdS(score->raw, root::kTempo), 96);
  EXPECT_EQ(RdW(score->raw, root::kTempoBase), 4);
  const std::vector<int> marks = Offsets("temk");
  ASSERT_EQ(marks.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Rec(marks[0])[nrec::kTempoUnit], 5);
  EXPECT_EQ(nrec::Word(Rec(marks[0]), nrec::kTempoBpm), 140);
  const std::vector<int> words = Offsets("temp");
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(Rec(words[0])[nrec::kVariant], 5);
}

// Control for the test above: without a mark the root keeps -120, so the 96 there can only come
// from the file. The value is negative and has to be read as signed.
TEST_F(NiffImportObjectsTest, AScoreWithoutATempoMarkKeepsItsDefaultTempo) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 100);
    Stem(f);
    Note(f, 4, 4);
  });
  EXPECT_EQ(RdS(score->raw, root::kTempo), -120);
}

// The text alone turns this mark into a "ritt" line, and the file gives no length for it. Record
// positions count from the stave's left edge, so the right end is compared with the stave's width
// and not with its right coordinate.
TEST_F(NiffImportObjectsTest, ARitenutoLineEndsAtTheStavesRightEdge) {
  ImportStaff([](Form& f, CNiffStringTable& s) {
    Slice(f, 1, 0);
    Slice(f, 2, 1000);
    Tempo(f, s, "Ritenuto", 0, 0, 0);
  });
  const std::vector<int> lines = Offsets("ritt");
  ASSERT_EQ(lines.size(), 1u) << DumpRowStave(score, 0);
  RECT stave{};
  obj->GetStaveRect(0, &stave);
  EXPECT_LE(nrec::Right(Rec(lines[0])), stave.right - stave.left);
}

}  // namespace
}  // namespace niff_test

namespace niff_test {
namespace {

// The staff names part ID 9, the second of the IDs 5 and 9. In the foreign form this is looked up
// and becomes position 1; in the own form the 9 is kept as it is. The stave's voice and the part
// definition have to agree on the result, so both are checked.
TEST_F(NiffImportObjectsTest, PartIdsOfForeignFilesNameTheirPartsPosition) {
  for (const DWORD form : {kNiffFormNiff, kNiffFormOwn}) {
    SCOPED_TRACE(form == kNiffFormOwn ? "own" : "foreign");
    TearDown();
    SetUp();
    FileDesc desc = OneSystem(1);
    desc.formType = form;
    if (form == kNiffFormOwn) desc.version = "1.0";
    desc.parts = {{"Flute", "Fl."}, {"Oboe", "Ob."}};
    desc.partIds = {5, 9};
    desc.pages[0].systems[0].staves[0].partId = 9;
    ASSERT_TRUE(ImportFile(desc));
    Go(0, 0, 0);
    const int expected = form == kNiffFormOwn ? 9 : 1;
    EXPECT_EQ(GetEffectiveStaveList(score, 0)->entries[0].bVoices[0], expected);
    EXPECT_EQ(GetPartDefs(RowScorePart(score, 0))[0].nInstrument, expected);
  }
}

// Two stems share one slice, and the grace tag on the first sets them apart: it becomes a "grcn"
// and only the second a "vrte". The grace stem has its own placement, 60 to the left of the slice.
TEST_F(NiffImportObjectsTest, GraceStemsComeInOnTheSecondPass) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 400);
    CNiffStem* g = Stem(f, 1);
    f.TagGraceNote(g)->SetDuration(0, 1);
    CNiffTagAbsolutePlacement* p = f.TagAbsolutePlacement(g);
    p->SetHorizontal(-60);
    Note(f, 4, 6);
    Stem(f);
    Note(f, 4, 4);
  });
  EXPECT_EQ(Offsets("grcn").size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Offsets("vrte").size(), 1u);
}

// The file is built here and not through ImportStaff because the resolution belongs to the file
// description. The trill's width of 400 becomes about 200, with a tolerance of 40 on its ends,
// while the pedal's height of 80 has to be exactly 40.
TEST_F(NiffImportObjectsTest, LineWidthsAndPedalHeightsAreScaledLikeEverySize) {
  // A file at 600 dots per inch: every size becomes half.
  FileDesc desc = OneSystem(1, [](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 400);
    Stem(f);
    CNiffOrnament* o = f.NewOrnament();
    o->SetShape(7);
    f.TagNumberOfNodes(o)->SetValue(2);
    f.TagWidth(o)->SetValue(400);
    Note(f, 4, 4);
    Slice(f, 2, 600);
    // The two pedal chunks are joined by ID 3. Only the first gives the node count and the height;
    // the second marks the end.
    CNiffPedal* a = f.NewPedal();
    a->SetShape(6);
    f.TagId(a)->SetValue(3);
    f.TagNumberOfNodes(a)->SetValue(2);
    f.TagHeight(a)->SetValue(80);
    Slice(f, 2, 1400);
    CNiffPedal* b = f.NewPedal();
    b->SetShape(7);
    f.TagId(b)->SetValue(3);
  });
  desc.absolute = 600;
  ASSERT_TRUE(ImportFile(desc));
  Go(0, 0, 0);
  const std::vector<int> trills = Offsets("tril");
  ASSERT_EQ(trills.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_NEAR(nrec::Right(Rec(trills[0])) - nrec::Left(Rec(trills[0])), 200, 40);
  const std::vector<int> pedals = Offsets("pedd");
  ASSERT_EQ(pedals.size(), 1u);
  EXPECT_EQ(nrec::Bottom(Rec(pedals[0])) - nrec::Top(Rec(pedals[0])), 40);
}

// Chunks are paired by ID. The first two share ID 1 and make one slur; the third opens ID 7 and
// announces two nodes, but no second chunk follows, so nothing is left of it.
TEST_F(NiffImportObjectsTest, SlursOnOneStaffAreMadeAndOpenOnesDropped) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    for (int k = 0; k < 3; ++k) {
      Slice(f, 2, 300 + 300 * k);
      Stem(f);
      Note(f, 4, 4);
      CNiffSlur* s = f.NewSlur();
      f.TagId(s)->SetValue(k == 2 ? 7 : 1);
      if (k != 1) f.TagNumberOfNodes(s)->SetValue(2);
    }
  });
  EXPECT_EQ(Offsets("slur").size(), 1u) << DumpRowStave(score, 0);
}

// The bracket stands in the same slice as the barline and is stored on that barline's record. The
// text "2.-4." spans the endings 2, 3 and 4, which is the count of 3.
TEST_F(NiffImportObjectsTest, EndingBracketsGiveTheirBarlineFlagsAndCounts) {
  ImportStaff([](Form& f, CNiffStringTable& strings) {
    Slice(f, 1, 0);
    Slice(f, 2, 100);
    Stem(f);
    Note(f, 4, 4);
    Slice(f, 1, 500);
    f.NewBarline()->SetType(1);
    CNiffAltEndingGraphic* a = f.NewAltEndingGraphic();
    a->SetBracketShape(3);
    a->SetText(strings.AddString("2.-4."));
    Slice(f, 2, 100);
    Stem(f);
    Note(f, 4, 4);
  });
  const std::vector<int> bars = Offsets("barl");
  ASSERT_EQ(bars.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Rec(bars[0])[nrec::kBarEnding], 0x11);
  EXPECT_EQ(Rec(bars[0])[nrec::kBarEndingCount], 3);
}

// The tag sits on the stem only, yet the note's record has to be hidden as well: a head follows
// its stem. The dynamic has a tag of its own.
TEST_F(NiffImportObjectsTest, InvisibleChunksHideTheirRecords) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 200);
    f.TagInvisible(Stem(f));
    Note(f, 4, 4);
    Slice(f, 2, 500);
    CNiffDynamic* d = f.NewDynamic();
    d->SetCode(4);
    f.TagInvisible(d);
  });
  const std::vector<int> stems = Offsets("stem"), notes = Offsets("not~"), dyns = Offsets("dyns");
  ASSERT_EQ(stems.size(), 1u) << DumpRowStave(score, 0);
  ASSERT_EQ(dyns.size(), 1u);
  EXPECT_TRUE(nrec::Hidden(Rec(stems[0])));
  EXPECT_TRUE(nrec::Hidden(Rec(notes[0])));
  EXPECT_TRUE(nrec::Hidden(Rec(dyns[0])));
}

// The tie chunk comes after the head it starts from, and its node count marks it as the start. The
// third note has no tie chunk, so exactly one "tieb" and one "tie-" are expected.
TEST_F(NiffImportObjectsTest, ATieComesFromTheChunkWithNodesAtItsFirstNote) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 300);
    Stem(f);
    Note(f, 4, 4);
    f.TagNumberOfNodes(f.NewTie())->SetValue(2);
    Slice(f, 2, 600);
    Stem(f);
    Note(f, 4, 4);
    // A tie's end chunk makes nothing by itself.
    f.NewTie();
    Slice(f, 2, 900);
    Stem(f);
    Note(f, 4, 4);
  });
  EXPECT_EQ(Offsets("tieb").size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Offsets("tie-").size(), 1u);
}

// Three chunks share ID 4, and only the first announces the three nodes. Starting shape 4 gives
// kind 16, where the middle chunk becomes a "ped^" besides the end point, so two are found. With
// starting shape 6 the middle chunk leaves no record and one remains.
TEST_F(NiffImportObjectsTest, PedalLinesOfThreePointsGetAChangePointOnlyWhenTheyAreOfKindSixteen) {
  for (const int shape : {4, 6}) {
    SCOPED_TRACE(shape);
    TearDown();
    SetUp();
    ImportStaff([shape](Form& f, CNiffStringTable&) {
      Slice(f, 1, 0);
      for (int k = 0; k < 3; ++k) {
        Slice(f, 2, 300 + 400 * k);
        CNiffPedal* p = f.NewPedal();
        p->SetShape(k == 0 ? shape : shape + 1);
        f.TagId(p)->SetValue(4);
        if (k == 0) f.TagNumberOfNodes(p)->SetValue(3);
      }
    });
    ASSERT_EQ(Offsets("pedd").size(), 1u) << DumpRowStave(score, 0);
    // The group's end point, plus one change point for kind 16.
    EXPECT_EQ(Offsets("ped^").size(), shape == 4 ? 2u : 1u) << DumpRowStave(score, 0);
  }
}

// Only the low four bits of each count are kept: 0x21 becomes 1 and 0xF0 becomes 0, which pack to
// 0x10. Unmasked, the 0xF0 would spill into the left count's half of the byte. The note value uses
// the masked counts too: 4 + 1 = 5.
TEST_F(NiffImportObjectsTest, BeamPartCountsKeepToTheirFourBits) {
  ImportStaff([](Form& f, CNiffStringTable&) {
    Slice(f, 1, 0);
    Slice(f, 2, 300);
    Stem(f);
    CNiffBeam* b = f.NewBeam();
    b->SetPartsLeft(0x21);
    b->SetPartsRight(0xF0);
    Note(f, 4, 4);
  });
  const std::vector<int> stems = Offsets("stem");
  ASSERT_EQ(stems.size(), 1u) << DumpRowStave(score, 0);
  EXPECT_EQ(Rec(stems[0])[nrec::kStemBeams], 0x10);
  EXPECT_EQ(nrec::StemCode(Rec(stems[0])), 5);
}

}  // namespace
}  // namespace niff_test
