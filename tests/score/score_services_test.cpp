// Services the notation, recognition and exchange code call: part names of a part list, the edit state and lyric
// colour a new score object takes from the application, and the note and beam cursors in the forms they use.
#include <gtest/gtest.h>

#include <string>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/walkers.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

namespace {

class ScoreServicesTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    Build(1, 1, 1, 2);
    Go(0, 0, 0, 0, 0);
  }
  void TearDown() override {
    SetScoreAppServices(nullptr);
    ScoreTest::TearDown();
  }
  // The first record of the tag after offset on row 0's stave.
  int Next(CKVXScore* o, int offset, const char* tag) { return CStaveWalker(o, 0).Next(offset, tag); }
};

TEST_F(ScoreServicesTest, PartNamesComeFromThePartOrItsInstrument) {
  CKVXScore obj(ws, score);
  CInstrumentList* instruments = GetInstrumentList(score);
  ASSERT_TRUE(LoadDefaultInstruments(instruments));
  ASSERT_GT(instruments->wCount, 3);
  ASSERT_TRUE(SetPartNames(score, 0, 0, "Descant", "Desc."));
  ASSERT_TRUE(SetPartInstrument(score, 0, 1, 3));
  const CStaveList* list = obj.GetPartList(0);
  ASSERT_NE(list, nullptr);
  const std::string instrumentName(instruments->entries[3].szName), instrumentAbbrev(instruments->entries[3].szAbbrev);
  ASSERT_FALSE(instrumentName.empty());
  struct Case {
    int part;
    const CInstrumentList* instruments;
    std::string name, abbreviation;
  } cases[] = {{0, instruments, "Descant", "Desc."},
               {1, instruments, instrumentName, instrumentAbbrev},
               {0, nullptr, "", ""},
               {-1, instruments, "", ""},
               {36, instruments, "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    CString name("stale"), abbreviation("stale");
    list->GetPartName(name, c.part, c.instruments);
    list->GetPartAbbreviation(abbreviation, c.part, c.instruments);
    EXPECT_EQ(std::string(name.c_str()), c.name);
    EXPECT_EQ(std::string(abbreviation.c_str()), c.abbreviation);
  }
  // An instrument index the list does not hold leaves the part's own strings.
  PartDef* defs = reinterpret_cast<PartDef*>(reinterpret_cast<BYTE*>(obj.GetPartList(0)) + sizeof(CStaveList));
  defs[0].nInstrument = static_cast<SHORT>(instruments->wCount);
  CString name;
  list->GetPartName(name, 0, instruments);
  EXPECT_EQ(std::string(name.c_str()), "Descant");
}

BOOL g_shape = FALSE;
BOOL g_viewAnswers = FALSE;

TEST_F(ScoreServicesTest, ANewScoreObjectTakesTheToolStateAndTheViewsLyricColour) {
  ScoreAppServices app{};
  app.IsShapeEditingMode = [] { return g_shape; };
  app.GetViewColour = [](int index, COLORREF* colour) {
    if (!g_viewAnswers || index != 0) return FALSE;
    *colour = RGB(10, 20, 30);
    return TRUE;
  };
  SetScoreAppServices(&app);
  for (BOOL shape : {FALSE, TRUE})
    for (BOOL answers : {FALSE, TRUE}) {
      SCOPED_TRACE(std::to_string(shape) + "/" + std::to_string(answers));
      g_shape = shape;
      g_viewAnswers = answers;
      CKVXScore obj(ws, score);
      EXPECT_EQ(obj.m_nShapeEditState, shape ? 1 : 0);
      ASSERT_EQ(obj.m_styles.GetSize(), 2);
      EXPECT_EQ(obj.m_styles[1].crColor, answers ? RGB(10, 20, 30) : 0u);
      EXPECT_EQ(obj.m_styles[0].crColor, 0u);
      // The tool state is read again when the edit state is set up again.
      g_shape = !shape;
      obj.InitEditState();
      EXPECT_EQ(obj.m_nShapeEditState, shape ? 0 : 1);
    }
}

TEST_F(ScoreServicesTest, ANoteCursorStartsAtAnOffset) {
  CKVXScore obj(ws, score);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  const int first = Next(&obj, 0, "vrte"), second = Next(&obj, first, "vrte");
  ASSERT_GT(second, first);
  CNoteCursor fromStart(&obj, 0, 0);
  EXPECT_EQ(fromStart.m_nColumn, first);
  EXPECT_EQ(fromStart.m_nNote, Next(&obj, first, "not~"));
  CNoteCursor fromSecond(&obj, 0, second);
  EXPECT_EQ(fromSecond.m_nColumn, second);
  EXPECT_EQ(fromSecond.m_nNote, Next(&obj, second, "not~"));
  EXPECT_EQ(fromSecond.Advance(), 0);
  EXPECT_EQ(fromSecond.m_nNote, -1);
  // Past the last note the cursor is empty.
  CNoteCursor past(&obj, 0, RdW(Stave(), stv::kLastRecord));
  EXPECT_EQ(past.m_nNote, -1);
  EXPECT_EQ(past.m_nStem, -1);
}

TEST_F(ScoreServicesTest, ABeamOfGraceNotesIsWalkedOverGraceColumns) {
  CKVXScore obj(ws, score);
  ASSERT_NE(StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddGraceNote(score, POINT{540, 30}, 5, 0, 8, TRUE, 0), 0xffffu);
  ASSERT_NE(StaveAddGraceNote(score, POINT{570, 30}, 5, 0, 8, TRUE, 0), 0xffffu);
  // The beam goes in first: each insertion moves the records behind it, so the offsets are taken afterwards.
  auto grace = [&](int k) {
    int c = Next(&obj, 0, "grcn");
    for (int i = 0; i < k && c > 0; ++i) c = Next(&obj, c, "grcn");
    return c;
  };
  ASSERT_GT(grace(1), grace(0));
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, Next(&obj, grace(0), "stem"), REC_BEAM, 7, 2, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, Next(&obj, grace(1), "stem"), REC_BEAT, 7, 2, 1, 0), 0xffffu);
  const int graceA = grace(0), graceB = grace(1);
  const int stemA = Next(&obj, graceA, "stem"), stemB = Next(&obj, graceB, "stem");
  for (const char* tag : {"grcn", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(tag ? tag : "any column");
    CBeamCursor beam(&obj, 0, 0, -1);
    EXPECT_EQ(beam.First(tag), stemA);
    EXPECT_EQ(beam.m_nColumn, graceA);
    EXPECT_EQ(beam.Next(), stemB);
    EXPECT_EQ(beam.m_nColumn, graceB);
    EXPECT_EQ(beam.Next(), -1);
  }
  // Walked over chord columns only, the two grace notes stand in one column: the second member is not found.
  CBeamCursor overChords(&obj, 0, 0, -1);
  EXPECT_EQ(overChords.First("vrte"), stemA);
  EXPECT_EQ(overChords.Next(), -1);
}

}  // namespace
