// The decisive check of the import: a score written by the project's writer and read back gives the same
// records per stave, in column order.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <tuple>

#include "midi/convert/convert_services.h"
#include "midi/convert/score_midi.h"
#include "midi/convert/tempo_entry.h"
#include "midi/engine/score_table.h"
#include "midi/engine/track_exports.h"
#include "niff/export/niff_records.h"
#include "niff/export/niff_writer.h"
#include "niff/import/niff_import_services.h"
#include "notation/score_operations.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"
#include "tests/midi/midicsv_support.h"
#include "tests/niff/niff_import_fixture.h"
#include "tests/support/score_builder.h"
#include "tests/support/scripted_ui_agent.h"

namespace niff_test {
namespace {

// What the import must give back of a record, one line per record in stream order (the start and end records
// and what the file does not carry left out).
std::string Summary(ScoreRoot* s, int row) {
  std::ostringstream out;
  const BYTE* st = RowStave(s, row);
  int off = 0;
  while (const BYTE* r = NextRecordByOffset(const_cast<BYTE*>(st), &off)) {
    char tag[5] = {};
    std::memcpy(tag, r, 4);
    const std::string t = tag;
    if (t == "stem") {
      out << "stem code=" << int(r[nrec::kStemCode]) << " dots=" << (r[nrec::kStemDots] & 15)
          << " dir=" << ((r[nrec::kStemFlags] & 0x0C) >> 2) << " notes=" << nrec::StemNotes(r)
          << " beams=" << int(r[nrec::kStemBeams]) << " art=" << int(r[nrec::kStemArticulations]) << "/"
          << int(r[nrec::kStemArticulation5]) << " orn=" << int(r[nrec::kStemOrnament1]) << "/"
          << int(r[nrec::kStemOrnament2]) << "/" << int(r[nrec::kStemOrnament3])
          << " trem=" << int(r[nrec::kStemTremolo]) << "\n";
    } else if (t == "not~") {
      out << "note step=" << int(r[nrec::kNoteStep]) << " acc=" << int(r[nrec::kNoteAccidental]) << "\n";
    } else if (t == "barl") {
      out << "barl type=" << int(r[nrec::kBarType]) << " ending=" << int(r[nrec::kBarEnding]) << "/"
          << int(r[nrec::kBarEndingCount]) << "\n";
    } else if (t == "clef" || t == "dyns" || t == "temp" || t == "repe" || t == "fing" || t == "bowg" || t == "pedl" ||
               t == "brth") {
      out << t << " v=" << int(r[nrec::kVariant]) << "\n";
    } else if (t == "kysg") {
      out << "kysg " << int(r[nrec::kKeyKind]) << "x" << int(r[nrec::kKeyCount]) << "\n";
    } else if (t == "tmsg") {
      out << "tmsg " << int(r[nrec::kTimeNumerator]) << "/" << int(r[nrec::kTimeDenominator]) << "\n";
    } else if (t == "temk") {
      out << "temk unit=" << int(r[nrec::kTempoUnit]) << " bpm=" << nrec::Word(r, nrec::kTempoBpm) << "\n";
    } else if (t == "tupl" || t == "tup~") {
      out << t << "\n";
    } else if (t == "vrte" || t == "grcn" || t == "beam" || t == "bea~" || t == "tieb" || t == "tie-" || t == "slur" ||
               t == "slu-" || t == "tril" || t == "tri-" || t == "dyna" || t == "dyn-" || t == "all8" || t == "all^" ||
               t == "pedd" || t == "ped^") {
      out << t << "\n";
    }
  }
  return out.str();
}

class NiffRoundTripTest : public NiffImportTest {
 protected:
  void TearDown() override {
    if (srcWs) UnregisterScoreObject(srcWs);
    src.reset();
    if (srcWs) FreeScoreWorkspace(srcWs);
    NiffImportTest::TearDown();
  }
  // The source score: one score part, one page, one system of two staves.
  void BuildSource() {
    srcWs = AllocScoreWorkspace();
    SetCurrentScore(srcWs);
    srcRoot = NewScoreRoot(srcWs);
    kelvo::testing::BuildScoreTree(srcWs, srcRoot, 1, 1, 1, 2, 64);
    CInstrumentList* il = GetInstrumentList(srcRoot);
    LoadDefaultInstruments(il);
    il->wCount = 2;
    src = std::make_unique<CKVXScore>(srcWs, srcRoot);
    RegisterScoreObject(srcWs, src.get());
    // Staves as the score's own layout makes them: one unit taller than their staff type.
    for (int k = 0; k < 2; ++k) {
      kelvo::testing::GoTo(srcRoot, 0, 0, 0, 0, k);
      CShortRect* r = GetStaveRect(srcRoot, 0);
      r->bottom = static_cast<SHORT>(r->top + 64 + 1);
    }
    StartCursor(srcRoot, 0);
  }
  void ExportAndImport() {
    SetCurrentScore(srcWs);
    StartCursor(srcRoot, 0);
    CNiffWriter writer;
    ASSERT_EQ(writer.Export(src.get(), dir.File("rt.nif").c_str()), 0);
    SetCurrentScore(ws);
    CNiffImporter importer(obj.get());
    ASSERT_TRUE(importer.Import(dir.File("rt.nif").c_str()));
  }
  std::string SourceStave(int stave) {
    SetCurrentScore(srcWs);
    kelvo::testing::GoTo(srcRoot, 0, 0, 0, 0, stave);
    return Summary(srcRoot, 0);
  }
  std::string ImportedStave(int stave) {
    Go(0, 0, stave);
    return Summary(score, 0);
  }

  ScoreWorkspace* srcWs = nullptr;
  ScoreRoot* srcRoot = nullptr;
  std::unique_ptr<CKVXScore> src;
};

TEST_F(NiffRoundTripTest, NotesSignaturesAndMarksComeBackAsTheyWereWritten) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(s, 80, 1, 2), 0xffffu);
  // A time signature goes on every stave of the system, each behind its clef.
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(s, POINT{130, 150}, 2), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertTimeSignature(s, POINT{220, 30}, 3, 4), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{400, 30}, 5, 1, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(s, POINT{400, 38}, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{700, 34}, 3, 0, 0, FALSE, 0, 0), 0xffffu);
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{900, 30}, 134), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1000, 42}, 4, 0, 4, TRUE, 0, 0), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(StaveAddNote(s, POINT{400, 150}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveInsertDynamic(s, POINT{450, 200}, 3), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(s, POINT{500, 120}, 2), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{700, 150}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_GE(CTempoMarkRef(src.get(), 0, -1).Insert(RECT{800, 90, 840, 110}, 4, 96), 0);
  ASSERT_NE(StaveAddNote(s, POINT{1100, 150}, 4, 0, 8, TRUE, 0, 0), 0xffffu);

  ExportAndImport();
  for (int stave = 0; stave < 2; ++stave) {
    SCOPED_TRACE(stave);
    EXPECT_EQ(ImportedStave(stave), SourceStave(stave));
  }
  EXPECT_EQ(obj->GetTitle(), src->GetTitle());
  EXPECT_EQ(std::abs(RdS(score->raw, root::kTempo)), std::abs(RdS(srcRoot->raw, root::kTempo)));
  EXPECT_EQ(GetInstrumentList(score)->wCount, 2);
  EXPECT_STREQ(GetInstrumentList(score)->entries[1].szName, GetInstrumentList(srcRoot)->entries[1].szName);
}

TEST_F(NiffRoundTripTest, BeamsTupletsOrnamentsAndLinesComeBack) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  auto next = [&](int offset, const char* tag) { return CStaveWalker(src.get(), 0).Next(offset, tag); };
  auto stem = [&](int column) {
    int c = next(0, "vrte");
    for (int k = 0; k < column && c > 0; ++k) c = next(c, "vrte");
    return c > 0 ? next(c, "stem") : -1;
  };
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(s, POINT{130, 150}, 2), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{400, 30}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{500, 34}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{600, 38}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{800, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1000, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(0), REC_BEAM, 7, 3, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(1), REC_BEAT, 7, 3, 1, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2), REC_BEAT, 7, 3, 2, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(0), REC_TUPL, 3, 3, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(1), REC_TUPT, 3, 3, 1, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2), REC_TUPT, 3, 3, 2, 0), 0xffffu);
  BYTE* st = RowStave(s, 0) + stv::kRecords;
  BYTE* t = st + next(stem(0), "tupl");
  t[nrec::kTupletRatioA] = 3;
  t[nrec::kTupletRatioB] = 2;
  for (int k : {1, 2}) {
    BYTE* m = st + next(stem(k), "tup~");
    m[nrec::kMemberRatioA] = 3;
    m[nrec::kMemberRatioB] = 2;
  }
  // Beamed stems carry their beam parts (to the left in bits 4-7, to the right in bits 0-3).
  (st + stem(0))[nrec::kStemBeams] = 0x01;
  (st + stem(1))[nrec::kStemBeams] = 0x11;
  (st + stem(2))[nrec::kStemBeams] = 0x10;
  BYTE* quarter = st + stem(3);
  quarter[nrec::kStemArticulations] = 0x08;
  quarter[nrec::kStemOrnament1] = 0x80;
  quarter[nrec::kStemTremolo] = 2;
  BYTE* last = st + stem(4);
  last[nrec::kStemArticulation5] = 0x02;
  last[nrec::kStemOrnament3] = 0xC4;
  (st + next(stem(4), "not~"))[nrec::kNoteAccidental] = 0x20;
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{1200, 30}, 131), 0xffffu);
  // Heads and stems where the layout puts them.
  src->RelayoutChords(TRUE, 0);

  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(StaveAddNote(s, POINT{400, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveInsertRepeatMark(s, POINT{500, 120}, 1), 0xffffu);
  ASSERT_GE(CFingeringRef(src.get(), 0, -1).Insert(RECT{600, 90, 620, 110}, 3), 0);
  ASSERT_GE(CBreathMarkRef(src.get(), 0, -1).Insert(RECT{700, 90, 720, 110}, 0), 0);
  ASSERT_GE(CBowingMarkRef(src.get(), 0, -1).Insert(RECT{800, 90, 820, 110}, 1), 0);
  const POINT hairpin[2] = {{900, 200}, {1050, 210}};
  ASSERT_NE(InsertSpanner(s, hairpin, REC_DYNA, 1), -1);
  const RECT ottava{1100, 100, 1300, 120};
  ASSERT_GE(CPairedSymbolGroup(src.get(), 0).Create("all8", 1, &ottava), 0);
  ASSERT_NE(StaveAddNote(s, POINT{1400, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);

  ExportAndImport();
  // Each beamed stem comes in with its own beam record; the score-to-MIDI conversion of the stave joins them into
  // groups, and the tests run with a recording stand-in for it. Until then a member counts as a beamed stem.
  auto beamed = [](std::string text) {
    for (std::size_t at; (at = text.find("bea~")) != std::string::npos;) text.replace(at, 4, "beam");
    return text;
  };
  for (int stave = 0; stave < 2; ++stave) {
    SCOPED_TRACE(stave);
    EXPECT_EQ(beamed(ImportedStave(stave)), beamed(SourceStave(stave)));
  }
}

TEST_F(NiffRoundTripTest, TiesAndPedalLinesComeBack) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(s, POINT{130, 150}, 2), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{400, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{600, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{800, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  // The tie rule looks for heads where the layout put them.
  src->RelayoutChords(TRUE, 0);
  {
    const int first = CStaveWalker(src.get(), 0).Next(0, "not~");
    CKVXScore::TieResult tie;
    ASSERT_EQ(ScoreAddTie(s, first, -1, 1, &tie), 1);
  }
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(StaveAddNote(s, POINT{400, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{900, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  const RECT pedal{450, 190, 850, 210};
  ASSERT_GE(CPedalGroup(src.get(), 0).Create(pedal, 32), 0);

  ExportAndImport();
  for (int stave = 0; stave < 2; ++stave) {
    SCOPED_TRACE(stave);
    EXPECT_EQ(ImportedStave(stave), SourceStave(stave));
  }
}

TEST_F(NiffRoundTripTest, TrillsAndEndingsComeBack) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(StaveAddNote(s, POINT{400, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{700, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  const POINT trill[2] = {{395, -30}, {600, -20}};
  ASSERT_NE(InsertSpanner(s, trill, REC_TRIL, 1), -1);
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{900, 30}, 129), 0xffffu);
  const int bar = CStaveWalker(src.get(), 0).Next(0, "barl");
  BYTE* r = RowStave(s, 0) + stv::kRecords + bar;
  r[nrec::kBarEnding] = 0x01;
  r[nrec::kBarEndingCount] = 1;
  ASSERT_NE(StaveAddNote(s, POINT{1100, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  src->RenumberVoltas();
  ExportAndImport();
  // The trill's end record takes its start's laid-out box, so it stands beside the start in the stream rather
  // than at the line's end: compared without it, and counted.
  auto withoutEnd = [](std::string text) {
    for (std::size_t at; (at = text.find("tri-\n")) != std::string::npos;) text.erase(at, 5);
    return text;
  };
  const std::string imported = ImportedStave(0);
  EXPECT_EQ(withoutEnd(imported), withoutEnd(SourceStave(0)));
  EXPECT_NE(imported.find("tri-"), std::string::npos);
}

TEST_F(NiffRoundTripTest, BarlineTypesAndMetronomeMarksComeBack) {
  struct Case {
    int type, back;  // -1: writes nothing
  };
  std::vector<Case> cases;
  for (int t = 129; t <= 146; ++t) cases.push_back({t, t == 141 ? -1 : t});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TearDown();
    SetUp();
    BuildSource();
    ScoreRoot* s = srcRoot;
    kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(s, POINT{400, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
    ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{900, 30}, c.type), 0xffffu);
    ASSERT_NE(StaveAddNote(s, POINT{1200, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
    ExportAndImport();
    Go(0, 0, 0);
    const std::vector<int> bars = Offsets("barl");
    if (c.back < 0) {
      EXPECT_TRUE(bars.empty());
    } else {
      ASSERT_EQ(bars.size(), 1u) << DumpRowStave(score, 0);
      EXPECT_EQ(Rec(bars[0])[nrec::kBarType], c.back);
    }
  }
  // Metronome marks of the four beat units the file can name.
  for (const int unit : {5, 4, 3, 260}) {
    SCOPED_TRACE(unit);
    TearDown();
    SetUp();
    BuildSource();
    kelvo::testing::GoTo(srcRoot, 0, 0, 0, 0, 0);
    ASSERT_NE(StaveAddNote(srcRoot, POINT{400, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
    ASSERT_GE(CTempoMarkRef(src.get(), 0, -1).Insert(RECT{600, -40, 640, -10}, unit, 72), 0);
    ExportAndImport();
    EXPECT_EQ(ImportedStave(0), SourceStave(0));
  }
}

TEST_F(NiffRoundTripTest, PageSizesStaffTypesPartsAndGroupsComeBack) {
  BuildSource();
  kelvo::testing::GoTo(srcRoot, 0, 0, 0, 0, 0);
  // A bracket over both staves: first bit on the first, last bit on the last (the marks the writer reads).
  CStaveList* own = GetEffectiveStaveList(srcRoot, 0);
  own->entries[0].wGrouping = 0x30;
  own->entries[1].wGrouping = 0x50;
  ExportAndImport();
  SetCurrentScore(srcWs);
  kelvo::testing::GoTo(srcRoot, 0, 0, 0, 0, 0);
  const ST_PAGE srcPage = *GetEffectivePageFormat(srcRoot, 0);
  const CStaveList srcList = *GetEffectiveStaveList(srcRoot, 0);
  Go(0, 0, 0);
  const ST_PAGE* page = GetEffectivePageFormat(score, 0);
  EXPECT_EQ(page->nWidth, srcPage.nWidth);
  EXPECT_EQ(page->nDpi, 300);
  const CStaveList* list = GetEffectiveStaveList(score, 0);
  ASSERT_EQ(list->wCount, srcList.wCount);
  for (int k = 0; k < list->wCount; ++k) {
    EXPECT_EQ(list->entries[k].bPart, srcList.entries[k].bPart);
    EXPECT_EQ(GetStaffTypeTable(score)->types[list->entries[k].bStaffType].nHeight,
              GetStaffTypeTable(srcRoot)->types[srcList.entries[k].bStaffType].nHeight);
  }
  EXPECT_STREQ(GetInstrumentList(score)->entries[0].szName, GetInstrumentList(srcRoot)->entries[0].szName);
  const CStaveList* partList = PartList();
  EXPECT_EQ(partList->entries[0].wGrouping & 0x70, 0x30);
  EXPECT_EQ(partList->entries[1].wGrouping & 0x70, 0x50);
}

// A grace note made by the grace editor before a note, and a slur over chords selected in an edited score part.
TEST_F(NiffRoundTripTest, GracesAndSlursComeBack) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  for (int x : {400, 600, 800, 1000}) ASSERT_NE(StaveAddNote(s, POINT{x, 30}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddGraceNote(s, POINT{540, 26}, 5, 0, 9, TRUE, 0), 0xffffu);
  src->RelayoutChords(TRUE, 0);
  // The chord layout leaves a grace column's box at the stave's start: it is put where the grace was entered,
  // as the grace's own layout would (stave x 440, 22 wide like the other stems).
  {
    BYTE* st = RowStave(s, 0) + stv::kRecords;
    const int grace = CStaveWalker(src.get(), 0).Next(0, "grcn");
    ASSERT_GT(grace, 0);
    const int graceStem = CStaveWalker(src.get(), 0).Next(grace, "stem");
    for (int r : {grace, graceStem}) {
      WrW(st + r, nrec::kLeft, 430);
      WrW(st + r, nrec::kRight, 452);
    }
  }
  // The slur runs over the selected chords: the second to the fourth column.
  {
    BYTE* st = RowStave(s, 0) + stv::kRecords;
    CStaveWalker w(src.get(), 0);
    int column = 0;
    for (int c = w.Next(0, "vrte"); c > 0; c = w.Next(c, "vrte"))
      if (++column >= 2) st[c + rec::kFlags] |= rec::kMarked;
  }
  const POINT slur[2] = {{600, 0}, {1010, 0}};
  ASSERT_NE(InsertSpanner(s, slur, REC_SLUR, 0), -1);
  {
    BYTE* st = RowStave(s, 0) + stv::kRecords;
    CStaveWalker w(src.get(), 0);
    for (int c = w.Next(0, "vrte"); c > 0; c = w.Next(c, "vrte")) st[c + rec::kFlags] &= ~rec::kMarked;
  }
  ExportAndImport();
  const std::string source = SourceStave(0);
  ASSERT_NE(source.find("grcn"), std::string::npos);
  ASSERT_NE(source.find("slu-"), std::string::npos);
  EXPECT_EQ(ImportedStave(0), source);
}

// The records of midicsv's dump of a score's MIDI (rebuilt, saved as a format-1 file) that say what it sounds like:
// notes, tempi, programs, controllers, time and key signatures, in file order.
::testing::AssertionResult SoundingRecords(const std::string& path, std::vector<midi::testing::CsvRecord>* out) {
  const std::string bytes = kelvo::testing::ReadFileBytes(path);
  std::vector<midi::testing::CsvRecord> all;
  auto read = midi::testing::MidiCsv(std::vector<BYTE>(bytes.begin(), bytes.end()), &all);
  if (!read) return read;
  for (const midi::testing::CsvRecord& r : all)
    if (r.type == "Note_on_c" || r.type == "Note_off_c" || r.type == "Tempo" || r.type == "Program_c" ||
        r.type == "Control_c" || r.type == "Time_signature" || r.type == "Key_signature")
      out->push_back(r);
  return ::testing::AssertionSuccess();
}

// VLMMIDI_SaveMidi's code of a plain standard MIDI file of format 1.
constexpr int kSaveFormat1 = 2;

// With the real score-to-MIDI conversion: the importer's own rebuild makes the MIDI of the imported score.
class NiffMidiRoundTripTest : public NiffRoundTripTest {
 protected:
  void SetUp() override {
    // As at start-up: every score object made from here on has its tempo controller.
    RegisterTempoControllerServices();
    NiffRoundTripTest::SetUp();
    RegisterScoreMidiConverter();
    RegisterTempoControllerServices();
    NiffImportServices services{};
    services.ScoreMidiRebuild = ScoreMidiRebuild;
    SetNiffImportServices(&services);
  }
  void TearDown() override {
    if (srcWs) VLMMIDI_OnDelScore(srcWs);
    if (ws) VLMMIDI_OnDelScore(ws);
    // The score objects give their tempo controllers back through the services, so these go last.
    NiffRoundTripTest::TearDown();
    SetScoreTempoServices(nullptr);
  }
  // The source converted, exported and imported into a score with its MIDI document; both MIDI files saved.
  void ConvertExportImport() {
    SetCurrentScore(srcWs);
    ASSERT_EQ(VLMMIDI_OnNewScore(srcWs, srcRoot), 1);
    StartCursor(srcRoot, 0);
    // The end of the import's routine: free ports and channels for the voices, the rebuild, the devices.
    AssignFreePortChannels(srcRoot);
    ASSERT_EQ(ScoreMidiRebuild(srcRoot, 0, 256), 1);
    VLMMIDI_UpdateDevsInTracks(srcWs, srcRoot);
    ASSERT_TRUE(VLMMIDI_SaveMidi(srcWs, srcRoot, dir.File("source.mid").c_str(), kSaveFormat1));
    SetCurrentScore(ws);
    ASSERT_EQ(VLMMIDI_OnNewScore(ws, score), 1);
    ExportAndImport();
    SetCurrentScore(ws);
    ASSERT_TRUE(VLMMIDI_SaveMidi(ws, score, dir.File("imported.mid").c_str(), kSaveFormat1));
  }
};

// Two staves of music (clefs, a key, a time, accidentals, dots, a chord, rests, a tie, a triplet, a dynamic, a
// metronome mark) sound the same before the export and after the import.
TEST_F(NiffMidiRoundTripTest, BothScoresSoundTheSameByMidicsv) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  auto stem = [&](int column) {
    CStaveWalker w(src.get(), 0);
    int c = w.Next(0, "vrte");
    for (int k = 0; k < column && c > 0; ++k) c = w.Next(c, "vrte");
    return c > 0 ? w.Next(c, "stem") : -1;
  };
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(s, POINT{130, 150}, 2), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(s, 80, 1, 2), 0xffffu);
  ASSERT_NE(InsertTimeSignature(s, POINT{220, 30}, 3, 4), 0xffffu);
  // Measure 1 of 3/4: a triplet of eighths, a dotted quarter with an accidental, an eighth.
  for (int k = 0; k < 3; ++k) ASSERT_NE(StaveAddNote(s, POINT{300 + 60 * k, 30 + 4 * k}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(0), REC_TUPL, 3, 3, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(1), REC_TUPT, 3, 3, 1, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2), REC_TUPT, 3, 3, 2, 0), 0xffffu);
  BYTE* st = RowStave(s, 0) + stv::kRecords;
  BYTE* t = st + CStaveWalker(src.get(), 0).Next(stem(0), "tupl");
  t[nrec::kTupletRatioA] = 3;
  t[nrec::kTupletRatioB] = 2;
  for (int k : {1, 2}) {
    BYTE* m = st + CStaveWalker(src.get(), 0).Next(stem(k), "tup~");
    m[nrec::kMemberRatioA] = 3;
    m[nrec::kMemberRatioB] = 2;
  }
  ASSERT_NE(StaveAddNote(s, POINT{500, 26}, 4, 1, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{650, 34}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  st = RowStave(s, 0) + stv::kRecords;
  (st + CStaveWalker(src.get(), 0).Next(stem(3), "not~"))[nrec::kNoteAccidental] = 0x20;
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{750, 30}, 128), 0xffffu);
  // Measure 2: a chord of two halves and a quarter rest.
  ASSERT_NE(StaveAddNote(s, POINT{850, 30}, 3, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(s, POINT{850, 38}, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1050, 34}, 4, 0, 0, FALSE, 0, 0), 0xffffu);
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{1150, 30}, 128), 0xffffu);
  // Measure 3: a dotted half.
  ASSERT_NE(StaveAddNote(s, POINT{1250, 30}, 3, 1, 9, TRUE, 0, 0), 0xffffu);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(StaveAddNote(s, POINT{300, 150}, 3, 1, 9, TRUE, 0, 0), 0xffffu);
  // A dynamic just before the note it sets (one at the note's own x comes back behind the note's column: the
  // import inserts it at the middle of its glyph).
  ASSERT_NE(StaveInsertDynamic(s, POINT{260, 200}, 3), 0xffffu);
  ASSERT_GE(CTempoMarkRef(src.get(), 0, -1).Insert(RECT{300, 90, 340, 110}, 4, 96), 0);
  ASSERT_NE(StaveAddNote(s, POINT{850, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{950, 158}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1050, 154}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1250, 150}, 2, 0, 9, TRUE, 0, 0), 0xffffu);
  // Heads and stems where the layout puts them; the tie rule looks for them there.
  src->RelayoutChords(TRUE, 0);
  {
    kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
    const int first = CStaveWalker(src.get(), 0).Next(0, "not~");
    CKVXScore::TieResult tie;
    ASSERT_EQ(ScoreAddTie(s, first, -1, 1, &tie), 1);
  }

  ConvertExportImport();
  std::vector<midi::testing::CsvRecord> before, after;
  ASSERT_TRUE(SoundingRecords(dir.File("source.mid"), &before));
  ASSERT_TRUE(SoundingRecords(dir.File("imported.mid"), &after));
  // Records of one track at one tick in any order (a tempo beside a key signature, say).
  const auto byTick = [](const midi::testing::CsvRecord& a, const midi::testing::CsvRecord& b) {
    return std::tie(a.track, a.tick, a.type, a.rest) < std::tie(b.track, b.tick, b.type, b.rest);
  };
  std::sort(before.begin(), before.end(), byTick);
  std::sort(after.begin(), after.end(), byTick);
  const auto notes = [](const std::vector<midi::testing::CsvRecord>& v) {
    return std::count_if(v.begin(), v.end(), [](const auto& r) { return r.type == "Note_on_c"; });
  };
  // The notes struck: 8 on the first stave (the chord's two), 4 on the second (the tied pair sounds once).
  EXPECT_EQ(notes(before), 8 + 4);
  EXPECT_EQ(after, before);
}

// Beamed stems come in with a beam record each; the conversion of each imported stave joins them into the groups
// the original has ('beam' and its 'bea~' members), so the staves compare equal record for record.
TEST_F(NiffMidiRoundTripTest, BeamGroupsComeBackThroughTheConversion) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  auto stem = [&](int column) {
    CStaveWalker w(src.get(), 0);
    int c = w.Next(0, "vrte");
    for (int k = 0; k < column && c > 0; ++k) c = w.Next(c, "vrte");
    return c > 0 ? w.Next(c, "stem") : -1;
  };
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  for (int k = 0; k < 4; ++k)
    ASSERT_NE(StaveAddNote(s, POINT{300 + 80 * k, 30 + 4 * (k % 2)}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{700, 30}, 3, 0, 9, TRUE, 0, 0), 0xffffu);
  // Two groups of two eighths.
  for (int g = 0; g < 2; ++g) {
    ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2 * g), REC_BEAM, 7, 2, 0, 0), 0xffffu);
    ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2 * g + 1), REC_BEAT, 7, 2, 1, 0), 0xffffu);
    BYTE* st = RowStave(s, 0) + stv::kRecords;
    (st + stem(2 * g))[nrec::kStemBeams] = 0x01;
    (st + stem(2 * g + 1))[nrec::kStemBeams] = 0x10;
  }
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{900, 30}, 129), 0xffffu);
  src->RelayoutChords(TRUE, 0);
  ConvertExportImport();
  const std::string source = SourceStave(0);
  ASSERT_EQ(std::count(source.begin(), source.end(), '~'), 2) << source;  // the two groups' members
  EXPECT_EQ(ImportedStave(0), source);
}

// Mutants of written files through the whole import: each is imported into a fresh score, and nothing may
// crash or touch memory outside what it owns (the sanitizer build checks every access).
TEST_F(NiffRoundTripTest, TenThousandMutatedExportsImportOrFailCleanly) {
  BuildSource();
  ScoreRoot* s = srcRoot;
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(s, POINT{130, 150}, 2), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{400, 150}, 4, 0, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveInsertDynamic(s, POINT{450, 200}, 3), 0xffffu);
  ASSERT_NE(StaveInsertRepeatMark(s, POINT{500, 120}, 1), 0xffffu);
  const RECT pedal{450, 190, 850, 210};
  ASSERT_GE(CPedalGroup(src.get(), 0).Create(pedal, 16), 0);
  const POINT hairpin[2] = {{900, 200}, {1050, 210}};
  ASSERT_NE(InsertSpanner(s, hairpin, REC_DYNA, 1), -1);
  kelvo::testing::GoTo(s, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(s, POINT{130, 30}, 1), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(s, 80, 16, 3), 0xffffu);
  for (int k = 0; k < 3; ++k)
    ASSERT_NE(StaveAddNote(s, POINT{400 + 100 * k, 30 + 4 * k}, 5, 0, 9, TRUE, 0, 0), 0xffffu);
  auto stem = [&](int column) {
    CStaveWalker w(src.get(), 0);
    int c = w.Next(0, "vrte");
    for (int k = 0; k < column && c > 0; ++k) c = w.Next(c, "vrte");
    return c > 0 ? w.Next(c, "stem") : -1;
  };
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(0), REC_TUPL, 3, 3, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(1), REC_TUPT, 3, 3, 1, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(s, 0, stem(2), REC_TUPT, 3, 3, 2, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{800, 30}, 3, 1, 9, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(s, POINT{800, 38}, 0), 0xffffu);
  ASSERT_NE(InsertBarlineAcrossSystem(s, POINT{1000, 30}, 136), 0xffffu);
  ASSERT_NE(StaveAddNote(s, POINT{1100, 30}, 0x84, 0, 0, FALSE, 0, 0), 0xffffu);
  SetCurrentScore(srcWs);
  StartCursor(srcRoot, 0);
  CNiffWriter writer;
  ASSERT_EQ(writer.Export(src.get(), dir.File("seed.nif").c_str()), 0);
  Bytes seed;
  {
    std::ifstream in(dir.File("seed.nif"), std::ios::binary);
    seed.assign(std::istreambuf_iterator<char>(in), {});
  }
  const WalkResult walk = WalkNiff(seed);
  ASSERT_TRUE(walk.problems.empty());
  std::vector<const WalkNode*> nodes;
  CollectNodes(walk.root, nodes);
  std::vector<std::size_t> sizeFields, dataBytes;
  for (const WalkNode* n : nodes) {
    sizeFields.push_back(n->offset + 4);
    for (const WalkTag& t : n->tags) dataBytes.push_back(t.offset + 2);
  }

  std::mt19937 rng(20261227);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const std::uint32_t interesting[] = {0, 1, 2, 0x7f, 0x80, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0xffffffff};
  kelvo::testing::AnswerAllUiAgent agent;
  int imported = 0;
  for (int n = 0; n < 10000; ++n) {
    Bytes b = seed;
    const int repeats = 1 + static_cast<int>(pick(3));
    for (int r = 0; r < repeats && !b.empty(); ++r) {
      switch (pick(5)) {
        case 0:  // a random byte anywhere
          b[pick(b.size())] = static_cast<std::uint8_t>(pick(256));
          break;
        case 1: {  // a size field
          const std::size_t at = sizeFields[pick(sizeFields.size())];
          const Bytes be = BE32(interesting[pick(std::size(interesting))]);
          std::copy(be.begin(), be.end(), b.begin() + static_cast<long>(at));
          break;
        }
        case 2: {  // a tag's value: counts, IDs, placements, sizes
          const std::size_t at = dataBytes[pick(dataBytes.size())];
          const std::uint32_t v = interesting[pick(std::size(interesting))];
          if (at + 1 < b.size()) {
            b[at] = static_cast<std::uint8_t>(v >> 8);
            b[at + 1] = static_cast<std::uint8_t>(v);
          }
          break;
        }
        case 3:  // cut short
          b.resize(pick(b.size()));
          break;
        default: {  // a run of bytes overwritten
          const std::size_t at = pick(b.size());
          for (std::size_t i = at; i < b.size() && i < at + 8; ++i) b[i] = static_cast<std::uint8_t>(pick(256));
          break;
        }
      }
    }
    ScoreWorkspace* mws = AllocScoreWorkspace();
    ASSERT_NE(mws, nullptr);
    SetCurrentScore(mws);
    ScoreRoot* mroot = NewScoreRoot(mws);
    {
      CKVXScore mscore(mws, mroot);
      CNiffImporter importer(&mscore);
      CMemFile file(b);
      if (importer.Import(file, "mutant.nif")) ++imported;
    }
    FreeScoreWorkspace(mws);
    SetCurrentScore(ws);
  }
  // The campaign reaches the whole import, not only the reader's refusals.
  EXPECT_GT(imported, 1000);
}

}  // namespace
}  // namespace niff_test
