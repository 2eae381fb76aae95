#include "tests/support/score_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "score/walkers.h"

namespace kelvo::testing {

void BuildScoreTree(ScoreWorkspace* ws, ScoreRoot* score, int scoreParts, int pages, int systems, int staves,
                    int staveHeight) {
  ST_PAGE* scoreFormat = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
  if (!scoreFormat->nSet) *scoreFormat = ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  CStaffTypeTable* types = GetStaffTypeTable(score);
  types->wCount = 1;
  types->types[0] = {5, static_cast<SHORT>(staveHeight), 0};
  for (int a = 0; a < scoreParts; ++a) {
    StartCursor(score, 0);
    if (a > 0) SelectScorePart(score, 0, a - 1);
    ASSERT_EQ(LOWORD(InsertScorePart(ws, score, a == 0 ? 0 : 1, "title", "name")), 1);
    CStaveList* parts = GetStaveList(score, 0);
    parts->wSet = 1;
    for (int k = 0; k < staves; ++k) {
      parts->AddStave(0, FALSE);
      parts->entries[k].bPart = static_cast<BYTE>(k);
    }
    for (int b = 0; b < pages; ++b) {
      ReleasePage(score, 0);
      if (b > 0) SelectPage(score, 0, b - 1);
      ASSERT_EQ(LOWORD(InsertPage(ws, score, b == 0 ? 0 : 1)), 1);
      for (int c = 0; c < systems; ++c) {
        ReleaseSystem(score, 0);
        if (c > 0) SelectSystem(score, 0, c - 1);
        CShortRect r{0, static_cast<SHORT>(c * 500), 2000, static_cast<SHORT>(c * 500 + 400)};
        ASSERT_EQ(LOWORD(InsertSystem(ws, score, c == 0 ? 0 : 1, &r)), 1);
        // The new system adopted the part list; give it its staves.
        ReleaseStave(score, 0);
        CStaveList empty{};
        CStaveList* own = GetStaveList(score, 0);
        CStaveList target = *own;
        *own = empty;
        own->wSet = 1;
        ASSERT_EQ(MatchSystemStaves(ws, score, own, &target), 1u);
        ASSERT_EQ(GetStaveCount(score, 0), static_cast<DWORD>(staves));
        for (int k = 0; k < staves; ++k) {
          ASSERT_TRUE(SelectStave(score, 0, k));
          const int top = c * 500 + k * 120;
          GetStaveRect(score, 0)->Set(100, top, 2100, top + staveHeight);
        }
      }
    }
  }
  StartCursor(score, 0);
}

void GoTo(ScoreRoot* score, int row, int sp, int pg, int sy, int st) {
  ASSERT_TRUE(SelectScorePart(score, row, sp));
  ASSERT_TRUE(SelectPage(score, row, pg));
  ASSERT_TRUE(SelectSystem(score, row, sy));
  ASSERT_TRUE(SelectStave(score, row, st));
}

int InsertRecordAt(ScoreRoot* score, int row, int x, int type) {
  BYTE* r = InsertRecordAtX(score, row, x, g_aRecordTypes[type].bSize, type);
  if (!r) return -1;
  return static_cast<int>(LOWORD(GetRecordOffset(score, row)));
}

void BuildEveryKindTree(ScoreWorkspace* ws, ScoreRoot* score) {
  BuildScoreTree(ws, score, 2, 2, 2, 2, 64);
  g_nNextPairId = 1;
  std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kTitle), "Every record");
  std::strcpy(reinterpret_cast<char*>(ScoreRootBytes(score) + root::kComposer), "Nobody");
  // A short instrument list keeps the saved file small enough for a fuzzing seed.
  CInstrumentList* il = GetInstrumentList(score);
  LoadDefaultInstruments(il);
  il->wCount = std::min<WORD>(il->wCount, 16);
}

void AddEveryKindRecords(ScoreRoot* score, CKVXScore* obj) {
  auto next = [&](int offset, const char* tag) { return CStaveWalker(obj, 0).Next(offset, tag); };
  // Notes, signatures, beams, tuplets, grace notes and lyrics.
  GoTo(score, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertClefAt(score, POINT{120, 30}, 1), 0xffffu);
  ASSERT_NE(InsertKeySignatureRecord(score, 60, 1, 2), 0xffffu);
  // A time signature goes on every stave of the system, each behind its clef.
  GoTo(score, 0, 0, 0, 0, 1);
  ASSERT_NE(InsertClefAt(score, POINT{120, 100}, 1), 0xffffu);
  GoTo(score, 0, 0, 0, 0, 0);
  ASSERT_NE(InsertTimeSignature(score, POINT{200, 30}, 3, 4), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{400, 30}, 5, 1, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddChordNote(score, POINT{400, 38}, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{700, 34}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddGraceNote(score, POINT{600, 26}, 4, 0, 8, TRUE, 0), 0xffffu);
  // Each insertion moves the records behind it: the stems are looked up afresh.
  auto stem = [&](int column) {
    int c = next(0, "vrte");
    for (int k = 0; k < column && c > 0; ++k) c = next(c, "vrte");
    return c > 0 ? next(c, "stem") : -1;
  };
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem(1), REC_BEAM, 1, 2, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem(2), REC_BEAT, 1, 2, 1, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem(1), REC_TUPL, 3, 2, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem(2), REC_TUPT, 3, 2, 1, 0), 0xffffu);
  // Two verses; the first verse's hyphen moves to the next syllable in the file and back on loading.
  ASSERT_NE(CChordColumnRef(obj, 0, next(0, "vrte")).SetLyric("\x04\x0ela\x04\x0dvow"), 0);
  ASSERT_NE(CChordColumnRef(obj, 0, next(next(0, "vrte"), "vrte")).SetLyric("\x04\x0dli\x04\x0dwel"), 0);
  ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{900, 30}, 134), 0xffffu);

  // Single marks and texts on the second stave.
  GoTo(score, 0, 0, 0, 0, 1);
  ASSERT_NE(StaveInsertDynamic(score, POINT{200, 100}, 3), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(score, POINT{300, 100}, 2), 0xffffu);
  ASSERT_NE(StaveInsertRepeatMark(score, POINT{400, 100}, 1), 0xffffu);
  CTextRef text(obj, 0, -1);
  ASSERT_GE(text.CSymbolRef::Insert(RECT{500, 90, 560, 110}, "text", 20), 0);
  ASSERT_NE(text.SetText("dolce"), 0);
  ASSERT_GE(CTempoMarkRef(obj, 0, -1).Insert(RECT{600, 90, 640, 110}, 2, 96), 0);
  ASSERT_GE(CPedalMarkRef(obj, 0, -1).Insert(RECT{700, 90, 720, 110}, 1), 0);
  ASSERT_GE(CFingeringRef(obj, 0, -1).Insert(RECT{800, 90, 820, 110}, 3), 0);
  ASSERT_GE(CBreathMarkRef(obj, 0, -1).Insert(RECT{900, 90, 920, 110}, 1), 0);
  ASSERT_GE(CBowingMarkRef(obj, 0, -1).Insert(RECT{1000, 90, 1020, 110}, 2), 0);

  // Spanners on a later page of the first score part.
  GoTo(score, 0, 0, 1, 1, 0);
  int x = 100;
  for (int type : {REC_TRIL, REC_DYNA, REC_REPT}) {
    SCOPED_TRACE(type);
    const POINT pts[2] = {{x, 10}, {x + 150, 20}};
    ASSERT_NE(InsertSpanner(score, pts, type, 1), -1);
    x += 200;
  }
  // The lines whose end record is a short one ('all^', 'ped^', ...) are paired symbol groups.
  for (const char* tag : {"all8", "pedd", "ritt", "acct", "cres", "sfzd"}) {
    SCOPED_TRACE(tag);
    const RECT box{x, 40, x + 150, 60};
    ASSERT_GE(CPairedSymbolGroup(obj, 0).Create(tag, 1, &box), 0);
    x += 200;
  }

  // No operation makes arpeggios, ties, slurs in an edited score part (they need a chord selection), chord grids
  // or stave-direction records: they go in with the generic record insertion, on the second score part.
  GoTo(score, 0, 1, 0, 0, 0);
  ASSERT_NE(StaveAddNote(score, POINT{300, 30}, 4, 0, 8, TRUE, 0, 0), 0xffffu);
  x = 500;
  for (int type : {REC_ARPG, REC_TIEB, REC_TIEE, REC_SLUR, REC_SLUE, REC_GUCH, REC_STDR}) {
    SCOPED_TRACE(type);
    ASSERT_GE(InsertRecordAt(score, 0, x, type), 0);
    x += 40;
  }
  GoTo(score, 0, 1, 1, 1, 1);
  ASSERT_NE(InsertClefAt(score, POINT{120, 30}, 2), 0xffffu);

  for (int sp = 0; sp < 2; ++sp) {
    StartCursor(score, 1);
    SelectScorePart(score, 1, sp);
    // A loaded score part has no voice limit (4); the original gets the same so that a second save matches.
    RowScorePart(score, 1)[spb::kVoiceLimit] = 4;
  }
  StartCursor(score, 1);
  StartCursor(score, 0);
  ASSERT_GT(NumberMeasures(score, 0), 0);
}

std::vector<int> RecordOffsetsWithTag(const BYTE* stave, const char* tag) {
  std::vector<int> out;
  for (int off = 0; off <= RdW(stave, stv::kLastRecord);) {
    const BYTE* r = stave + stv::kRecords + off;
    if (IsTag(r, tag)) out.push_back(off);
    if (r[rec::kSize] == 0) break;
    off += r[rec::kSize];
  }
  return out;
}

}  // namespace kelvo::testing
