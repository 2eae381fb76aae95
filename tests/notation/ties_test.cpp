// Ties by note entry's score: the second-note search, the record pair within a system and across system and page
// breaks, removal by pair id with the cursor put back, refusals that leave the stave as it was, the tie curve
// and the slur curve; and the plain calls of other subsystems on a score no object works on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "notation/curve_geometry.h"
#include "notation/notation_host.h"
#include "notation/score_operations.h"
#include "notation/stave_context.h"
#include "notation/stave_record.h"
#include "platform/memory/global_memory.h"
#include "score/marks.h"
#include "score/note_entry.h"
#include "score/score_services.h"
#include "score/signatures.h"
#include "score/walkers.h"
#include "tests/notation/notation_fixture.h"

using namespace notation_test;

namespace {

std::vector<int> g_synced;
LONG RecordSync(ScoreWorkspace*, ScoreRoot*, int, int offset) {
  g_synced.push_back(offset);
  return 1;
}

class TieTest : public NotationTest {
 protected:
  void SetUp() override {
    NotationTest::SetUp();
    g_synced.clear();
    ScoreConverterServices conv{};
    conv.SyncMeasure = RecordSync;
    SetScoreConverterServices(&conv);
    BuildScore(1, 2, 2, 1, 80);  // 2 pages x 2 systems x 1 stave, stave top at system * 500
  }
  void TearDown() override {
    SetScoreConverterServices(nullptr);
    NotationTest::TearDown();
  }
  // Page y of a step on the stave of the system at row 0 (h 80: ten units a step).
  int Y(int step) { return RdS(RowStave(score, 0), stv::kRect + 2) + (136 - step) * 10; }
  // A quarter note at page x in a voice; its 'not~' offset.
  int Note(int x, int step, int voice = 1, int stemFlags = 0x08) {
    const DWORD c = StaveAddNote(score, POINT{x, Y(step)}, 4, 0, stemFlags, TRUE, 0, voice);
    EXPECT_NE(c, 0xffffu) << x << " " << step;
    Layout();
    return NoteAt(x, step);
  }
  // What the chord-column layout would give: every column and stem box wide enough to hold its heads and spanning
  // them (h 80: ten units a step).
  void Layout() {
    BYTE* st = RowStave(score, 0);
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += Rec(off)[rec::kSize]) {
      BYTE* r = Rec(off);
      if (IsTag(r, "vrte")) {
        const int stemLeft = RdS(Rec(off + 24), rec::kBox);
        WrW(r, rec::kBox, stemLeft - 16);
        WrW(r, rec::kHalfWidth, 20);
        WrW(r, rec::kBox + 4, stemLeft + 34);
      } else if (IsTag(r, "stem") && (r[18] >> 4)) {
        int top = 32767, bottom = -32768;
        for (int k = off + 28; IsTag(Rec(k), "not~"); k += Rec(k)[rec::kSize]) {
          const int y = (136 - Rec(k)[9]) * 10;
          top = std::min(top, y - 5);
          bottom = std::max(bottom, y + 5);
        }
        WrW(r, rec::kBox + 2, top);
        WrW(r, rec::kBox + 6, bottom);
        WrW(r, rec::kBox + 4, RdS(r, rec::kBox) + 24);
      }
    }
  }
  // The 'not~' of the step in the column at page x.
  int NoteAt(int x, int step) {
    int column = -1;
    for (int o = Find("vrte"); o >= 0; o = Find("vrte", o))
      if (RdS(Rec(o), rec::kBox) + 100 <= x && x <= RdS(Rec(o), rec::kBox + 4) + 100) column = o;
    for (int o = column; o >= 0; o = CStaveWalker(obj.get(), 0).Next(o, nullptr)) {
      if (o != column && (IsTag(Rec(o), "vrte") || IsTag(Rec(o), "barl") || IsTag(Rec(o), "send"))) break;
      if (IsTag(Rec(o), "not~") && Rec(o)[9] == step) return o;
    }
    return -1;
  }
  // A barline at page x closing measure n.
  void Bar(int x, int n) {
    ASSERT_NE(InsertBarlineAcrossSystem(score, POINT{x, Y(132)}, 129), 0xffffu);
    int off = -1;
    for (int o = CStaveWalker(obj.get(), 0).Next(0, "barl"); o >= 0; o = CStaveWalker(obj.get(), 0).Next(o, "barl"))
      if (RdS(Rec(o), rec::kBox) + 100 <= x && x <= RdS(Rec(o), rec::kBox + 4) + 100 + 2) off = o;
    if (off < 0) off = LastBar();
    WrW(Rec(off), 20, n);
  }
  int LastBar() {
    int last = -1;
    for (int o = CStaveWalker(obj.get(), 0).Next(0, "barl"); o >= 0; o = CStaveWalker(obj.get(), 0).Next(o, "barl"))
      last = o;
    return last;
  }
  int Find(const char* tag, int from = 0) { return CStaveWalker(obj.get(), 0).Next(from, tag); }
  std::vector<BYTE> StaveBytes() {
    BYTE* st = RowStave(score, 0);
    return std::vector<BYTE>(st, st + stv::kRecords + RdW(st, stv::kUsed));
  }
  // Clef, key and time at the start of the stave at row 0, laid out from x 10; the right edge of the last.
  int Signs() {
    const int top = RdS(RowStave(score, 0), stv::kRect + 2);
    EXPECT_NE(InsertClefAt(score, POINT{120, top + 30}, 1), 0xffffu);
    EXPECT_NE(InsertKeySignatureRecord(score, 60, 1, 2), 0xffffu);
    EXPECT_NE(InsertTimeSignature(score, POINT{200, top + 30}, 3, 4), 0xffffu);
    LayOutSigns(10, 10);
    return RdS(Rec(Find("tmsg")), rec::kBox + 4);
  }
  void OnNote(int note) {
    const int column = CStaveWalker(obj.get(), 0).FindChordColumnBefore(note);
    int stem = -1;
    for (int o = column; o >= 0 && o < note; o = CStaveWalker(obj.get(), 0).Next(o, "stem")) stem = o;
    ASSERT_NE(SeekChordNote(score, 0, column, stem, note), 0xffffu);
  }
  static int P(const BYTE* r, int i) { return RdS(r, 20 + 2 * i); }
};

TEST_F(TieTest, DirectionFollowsTheArgumentOrTheFirstNotesStep) {
  struct Case {
    int step, direction;
    BYTE first, second;
  } cases[] = {{132, 0, 0x80, 0x08}, {131, 0, 0xC0, 0x0C}, {136, 1, 0xC0, 0x0C}, {129, -1, 0x80, 0x08}};
  int k = 0;
  for (const Case& c : cases) {
    Go(0, 0, k / 2, k % 2, 0);
    ++k;
    const int a = Note(400, c.step);
    Bar(600, 1);
    Note(800, c.step);
    CKVXScore::TieResult res;
    ASSERT_EQ(ScoreAddTie(score, a, -1, c.direction, &res), 1) << c.step;
    EXPECT_EQ(Rec(a)[11], c.first) << c.step;
    const int b = NoteAt(800, c.step);
    EXPECT_EQ(Rec(b)[11], c.second) << c.step;
    EXPECT_EQ(res.nStart, a + 18);
    EXPECT_EQ(res.nEnd, b + 18);
    EXPECT_EQ(res.nNextStave, -1);
    EXPECT_TRUE(IsTag(Rec(res.nStart), "tieb"));
    EXPECT_TRUE(IsTag(Rec(res.nEnd), "tie-"));
    EXPECT_EQ(RdW(Rec(res.nStart), 16), 408 + Y(c.step)) << "pair id is the first note's x + y";
    EXPECT_EQ(RdW(Rec(res.nEnd), 16), RdW(Rec(res.nStart), 16));
    EXPECT_EQ(std::memcmp(Rec(res.nStart) + 4, Rec(res.nEnd) + 4, 36), 0) << "the end is a copy of the start";
    EXPECT_EQ(GetCursorLevel(score, 0), static_cast<DWORD>(LEVEL_STAVE));
    EXPECT_EQ(GetSystemIndex(score, 0), static_cast<DWORD>((k - 1) % 2)) << "row 0 put back";
  }
}

TEST_F(TieTest, TheSearchKeepsToOneMeasureAndTakesAnotherVoiceWhenItsOwnHasNone) {
  // The next measure's note is tied; a note past a whole empty measure is not, and nothing changes.
  Bar(300, 1);
  const int a = Note(400, 132);
  Bar(600, 2);
  Bar(900, 3);
  Note(1100, 132);
  const std::vector<BYTE> before = StaveBytes();
  EXPECT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 0);
  EXPECT_EQ(StaveBytes(), before);

  // Another voice's note of the same step is taken when the first note's voice has none there.
  Go(0, 0, 0, 1, 0);
  const int c = Note(400, 130, 1);
  Bar(600, 1);
  Note(800, 130, 2, 0x04);
  Note(800, 134, 1);
  CKVXScore::TieResult res;
  ASSERT_EQ(ScoreAddTie(score, c, -1, 0, &res), 1);
  const int other = NoteAt(800, 130);
  EXPECT_EQ(Rec(other)[11], 0x0C);
  EXPECT_EQ(Rec(NoteAt(800, 134))[11], 0);

  // A second AddTie on a note that starts a tie counts as done and adds nothing.
  const std::vector<BYTE> tied = StaveBytes();
  EXPECT_EQ(ScoreAddTie(score, c, -1, 0, nullptr), 1);
  EXPECT_EQ(StaveBytes(), tied);
}

TEST_F(TieTest, TiesAcrossASystemAndAPageBreakAndTheirRemoval) {
  struct Case {
    int fromPage, fromSystem, toPage, toSystem;
  } cases[] = {{0, 0, 0, 1}, {0, 1, 1, 0}};
  for (const Case& c : cases) {
    Go(0, 0, c.toPage, c.toSystem, 0);
    const int signsRight = Signs();
    Note(400, 131);
    Go(0, 0, c.fromPage, c.fromSystem, 0);
    const int a = Note(1900, 131);  // the system's last column
    g_synced.clear();
    CKVXScore::TieResult res;
    ASSERT_EQ(ScoreAddTie(score, a, -1, 0, &res), 1) << c.fromSystem;
    EXPECT_EQ(GetPageIndex(score, 0), static_cast<DWORD>(c.fromPage));
    EXPECT_EQ(GetSystemIndex(score, 0), static_cast<DWORD>(c.fromSystem));
    EXPECT_EQ(res.nNextStave, 0);
    const BYTE* tieb = Rec(res.nStart);
    ASSERT_TRUE(IsTag(tieb, "tieb"));
    EXPECT_EQ(Rec(a)[11], 0x90);
    EXPECT_EQ(tieb[18] & 1, 1);
    CStaveDrawContext ctx = Context();
    // The first half is the curve from the note to the stave's right edge, which it ends within a space of.
    const int s = ctx.nSpace, q = s >> 2, x1 = 1908;
    const int mid = (x1 + ctx.nLeft + ctx.nWidth + q) >> 1;
    EXPECT_EQ(P(tieb, 6), 2 * mid - s - x1 - ctx.nLeft);
    EXPECT_GT(P(tieb, 6), ctx.nWidth - s);
    const WORD id = RdW(tieb, 16);
    auto synced = [&](int off) { return std::find(g_synced.begin(), g_synced.end(), off) != g_synced.end(); };
    EXPECT_TRUE(synced(res.nStart) && synced(res.nEnd)) << "both measures converted again";

    Go(0, 0, c.toPage, c.toSystem, 0);
    const int b = NoteAt(400, 131);
    EXPECT_EQ(Rec(b)[11], 0x09);
    const BYTE* tiee = Rec(res.nEnd);
    ASSERT_TRUE(IsTag(tiee, "tie-"));
    EXPECT_EQ(tiee[18] & 1, 1);
    EXPECT_EQ(RdW(tiee, 16), id);
    // The continuation starts one space after the time signature (a lower tie's left end goes s/6 further left).
    EXPECT_EQ(P(tiee, 0), signsRight + s + s - s / 6);

    // Removal from the first half takes the second too; the cursor goes back to the note.
    Go(0, 0, c.fromPage, c.fromSystem, 0);
    OnNote(a);
    g_synced.clear();
    ASSERT_EQ(ScoreDeleteTie(score, id), 1);
    EXPECT_EQ(GetNoteOffset(score, 0), static_cast<DWORD>(a));
    EXPECT_EQ(Rec(a)[11], 0);
    EXPECT_EQ(CountRecords("tieb"), 0);
    EXPECT_EQ(g_synced.size(), 2u);
    Go(0, 0, c.toPage, c.toSystem, 0);
    EXPECT_EQ(CountRecords("tie-"), 0);
    EXPECT_EQ(Rec(b)[11], 0);
  }
}

TEST_F(TieTest, DeletingATiePutsTheCursorBackOnItsNoteWhenBothRecordsLayBeforeIt) {
  const int a = Note(400, 132);
  Bar(600, 1);
  Note(800, 132);
  Note(1000, 134);
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  const int c = NoteAt(1000, 134);
  OnNote(c);
  const WORD id = RdW(Rec(a + 18), 16);
  ASSERT_EQ(ScoreDeleteTie(score, id), 1);
  EXPECT_EQ(GetNoteOffset(score, 0), static_cast<DWORD>(c - 80));
  EXPECT_EQ(Rec(c - 80)[9], 134);
  EXPECT_EQ(Rec(a)[11], 0);
  EXPECT_EQ(Rec(NoteAt(800, 132))[11], 0);
  // Through the score model's layout table too.
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  ScoreLayout().DeleteTie(score, RdW(Rec(a + 18), 16));
  EXPECT_EQ(CountRecords("tieb") + CountRecords("tie-"), 0);
}

TEST_F(TieTest, ARefusedTieLeavesTheStaveAsItWas) {
  // The second record cannot be inserted: the stave must grow and the allocation fails.
  const int a = Note(400, 132);
  Bar(600, 1);
  Note(800, 132);
  WrW(RowStave(score, 0), stv::kFree, stv::kGrowReserve + 20);
  const std::vector<BYTE> before = StaveBytes();
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 0);
  platform::memory::FailNthAllocation(0);
  EXPECT_EQ(StaveBytes(), before);

  // Across a break: the end cannot go into the next system's stave; the first half is taken back.
  Go(0, 0, 0, 1, 0);
  Note(400, 131);
  WrW(RowStave(score, 0), stv::kFree, 10);
  const std::vector<BYTE> next = StaveBytes();
  Go(0, 0, 0, 0, 0);
  const int z = Note(1900, 131);
  const std::vector<BYTE> first = StaveBytes();
  platform::memory::FailNthAllocation(1);
  EXPECT_EQ(ScoreAddTie(score, z, -1, 0, nullptr), 0);
  platform::memory::FailNthAllocation(0);
  EXPECT_EQ(StaveBytes(), first);
  Go(0, 0, 0, 1, 0);
  EXPECT_EQ(StaveBytes(), next);
}

TEST_F(TieTest, TwoTiesWhoseFirstNotesShareXPlusYKeepTheirOwnIds) {
  // (400, y) and (410, y - 10) share x + y: one step higher and ten units right.
  const int a = Note(400, 130);
  Bar(600, 1);
  Note(800, 130);
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  CNoteCursor first(obj.get(), 0, a);
  // A second tie whose pair id would collide: its first note's centre sums to the same value.
  const int b = Note(1000, 131);
  Bar(1200, 2);
  Note(1400, 131);
  CNoteCursor second(obj.get(), 0, b);
  ASSERT_EQ(second.m_ptCentre.x + second.m_ptCentre.y, first.m_ptCentre.x + first.m_ptCentre.y + 590);
  // Force the collision through the id the first tie carries.
  WrW(Rec(a + 18), 16, second.m_ptCentre.x + second.m_ptCentre.y);
  WrW(Rec(CStaveWalker(obj.get(), 0).Next(a + 18, "tie-")), 16, second.m_ptCentre.x + second.m_ptCentre.y);
  const WORD shared = static_cast<WORD>(second.m_ptCentre.x + second.m_ptCentre.y);
  ASSERT_EQ(ScoreAddTie(score, b, -1, 0, nullptr), 1);
  const int bStart = CStaveWalker(obj.get(), 0).Next(b, "tieb");
  EXPECT_NE(RdW(Rec(bStart), 16), shared) << "the next free value";
  // Deleting either leaves the other.
  OnNote(a);
  ASSERT_EQ(ScoreDeleteTie(score, shared), 1);
  EXPECT_EQ(CountRecords("tieb"), 1);
  EXPECT_EQ(CountRecords("tie-"), 1);
  EXPECT_EQ(Rec(NoteAt(1000, 131))[11], 0xC0);
  EXPECT_EQ(Rec(NoteAt(400, 130))[11], 0);
}

TEST_F(TieTest, AShortTieIsTwoSpacesWideBetweenItsNotes) {
  const int t = Insert(300, REC_TIEB);
  ASSERT_GE(t, 0);
  ASSERT_EQ(Context().nSpace, 20);
  ASSERT_EQ(obj->ComputeTieCurve(t, -1, 100, 45, 150, 45, FALSE), t);
  const int left = std::min(P(Rec(t), 0), P(Rec(t), 6)), right = std::max(P(Rec(t), 0), P(Rec(t), 6));
  EXPECT_EQ(left + 100, 107);
  EXPECT_EQ(right + 100, 147);
  // Nothing to write to.
  EXPECT_EQ(obj->ComputeTieCurve(-1, -1, 100, 45, 150, 45, FALSE), -1);
}

TEST_F(TieTest, SlurCurvesFromColumnsAndFromEnds) {
  const int a = Note(400, 132);
  Note(800, 130);
  const int slur = Insert(250, REC_SLUR);
  const int end = Insert(1000, REC_SLUE);
  ASSERT_GE(slur, 0);
  ASSERT_GE(end, 0);
  const int colA = CStaveWalker(obj.get(), 0).FindChordColumnBefore(a);
  const int colB = CStaveWalker(obj.get(), 0).Next(colA, "vrte");
  CShortRect search;
  search.Set(0, -100, 1500, 200);
  EXPECT_EQ(obj->FindChordColumnsInRect(0, search), MAKELONG(colA, colB));
  ASSERT_EQ(obj->ComputeSlurCurve(slur, end, search, 1, nullptr, nullptr), slur);
  const BYTE* r = Rec(slur);
  EXPECT_EQ(P(r, 0), RdS(Rec(colA), rec::kBox));
  EXPECT_EQ(P(r, 1), RdS(Rec(colA), rec::kBox + 6) + 20);
  EXPECT_EQ(P(r, 6), RdS(Rec(colB), rec::kBox + 4));
  EXPECT_TRUE(IsTag(Rec(end), "slu-"));
  EXPECT_EQ(std::memcmp(Rec(end) + 8, r + 8, 32), 0);
  EXPECT_LE(RdS(r, rec::kHalfWidth), 0);

  // Ends given right to left are stored left to right.
  CShortRect ends;
  ends.Set(700, 10, 300, 20);
  ASSERT_EQ(obj->ComputeSlurCurve(slur, end, search, 0, &ends, nullptr), slur);
  EXPECT_EQ(P(Rec(slur), 0), 300);
  EXPECT_EQ(P(Rec(slur), 1), 20);
  EXPECT_EQ(P(Rec(slur), 6), 700);

  // One column in the rectangle, or the wrong records: refused.
  search.Set(0, -100, 350, 200);
  EXPECT_EQ(obj->ComputeSlurCurve(slur, end, search, 1, nullptr, nullptr), -1);
  EXPECT_EQ(obj->ComputeSlurCurve(end, slur, search, 1, &ends, nullptr), -1);
}

// Layout spy for the chord re-layout.
std::vector<std::pair<int, int>> g_laidOut;
int SpyLayout(CKVXScore*, int offset, int mode) {
  g_laidOut.emplace_back(offset, mode);
  return 1;
}

TEST_F(TieTest, RelayoutRecurvesAtMostFortyNineSlurs) {
  Note(400, 132);
  Note(800, 130);
  for (int k = 0; k < 50; ++k) {
    const int s = Insert(250, REC_SLUR);
    WrW(Rec(s), 16, 1000 + k);
    const int e = Insert(1000, REC_SLUE);
    WrW(Rec(e), 16, 1000 + k);
  }
  g_laidOut.clear();
  SetChordColumnLayoutForRelayout(SpyLayout);
  const DWORD done = obj->RelayoutChords(TRUE, 4);
  SetChordColumnLayoutForRelayout(nullptr);
  EXPECT_EQ(LOWORD(done), 2);
  ASSERT_EQ(g_laidOut.size(), 2u);
  EXPECT_EQ(g_laidOut[0].second, 4);
  int recurved = 0, untouched = 0;
  for (int o = Find("slur"); o >= 0; o = Find("slur", o)) (P(Rec(o), 0) != 0 ? recurved : untouched)++;
  EXPECT_EQ(recurved, 49);
  EXPECT_EQ(untouched, 1);

  // Only selected columns unless all are asked for.
  g_laidOut.clear();
  SetChordColumnLayoutForRelayout(SpyLayout);
  EXPECT_EQ(LOWORD(obj->RelayoutChords(FALSE, 1)), 0);
  SetChordColumnLayoutForRelayout(nullptr);
  EXPECT_TRUE(g_laidOut.empty());
}

TEST_F(TieTest, HidingASymbolHidesItsGroup) {
  const int a = Note(400, 132);
  Bar(600, 1);
  Note(800, 132);
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  const int tieb = Find("tieb"), tiee = Find("tie-");
  EXPECT_EQ(obj->SetSymbolHidden(0, tieb, 1), 0);
  EXPECT_TRUE(Rec(tieb)[rec::kFlags] & rec::kHidden);
  EXPECT_TRUE(Rec(tiee)[rec::kFlags] & rec::kHidden);
  EXPECT_EQ(obj->SetSymbolHidden(0, tieb, 2), 1);
  EXPECT_FALSE(Rec(tiee)[rec::kFlags] & rec::kHidden);
  // A chord column hides its stems with their notes.
  const int column = Find("vrte");
  obj->SetSymbolHidden(0, column, 1);
  EXPECT_TRUE(Rec(Find("stem"))[rec::kFlags] & rec::kHidden);
  EXPECT_TRUE(Rec(a)[rec::kFlags] & rec::kHidden);
  // A lone record alone, its previous state returned.
  const int bar = Find("barl");
  EXPECT_EQ(obj->SetSymbolHidden(0, bar, 2), 0);
  EXPECT_EQ(obj->SetSymbolHidden(0, bar, 2), 1);
  EXPECT_EQ(obj->SetSymbolHidden(0, 9999, 1), -1);
}

TEST_F(TieTest, HidingABeamedNoteHidesItsBeamGroup) {
  const int a = Note(400, 132);
  const int b = Note(800, 130);
  const int stemA = CStaveWalker(obj.get(), 0).FindChordColumnBefore(a) + 24;
  ASSERT_TRUE(IsTag(Rec(stemA), "stem"));
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stemA, REC_BEAM, 1, 2, 0, 0), 0xffffu);
  const int stemB = CStaveWalker(obj.get(), 0).Next(Find("beam"), "stem");
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stemB, REC_BEAT, 1, 2, 1, 0), 0xffffu);
  Rec(stemA)[18] |= 0x02;
  Rec(stemB)[18] |= 0x02;
  const int noteB = NoteAt(800, 130);
  obj->SetSymbolHidden(0, noteB, 2);  // a toggle of a shown stem hides
  EXPECT_TRUE(Rec(stemA)[rec::kFlags] & rec::kHidden);
  EXPECT_TRUE(Rec(stemB)[rec::kFlags] & rec::kHidden);
  EXPECT_TRUE(Rec(noteB)[rec::kFlags] & rec::kHidden);
  obj->SetSymbolHidden(0, NoteAt(400, 132), 2);  // and of a hidden one shows
  EXPECT_FALSE(Rec(stemA)[rec::kFlags] & rec::kHidden);
  EXPECT_FALSE(Rec(stemB)[rec::kFlags] & rec::kHidden);
  (void)b;
}

TEST_F(TieTest, InsertToneNeedsTheOptionAndTheApplicationFlag) {
  struct Case {
    WORD options;
    DWORD flags;
    BOOL on;
  } cases[] = {{0x80, 0x4000, TRUE}, {0x80, 0, FALSE}, {0, 0x4000, FALSE}, {0x7f, 0xffff & ~0x4000u, FALSE}};
  for (const Case& c : cases) {
    Host().SetNotationOptions(c.options);
    Host().appFlags = c.flags;
    EXPECT_EQ(IsInsertToneOn(), c.on) << c.options << " " << c.flags;
    EXPECT_EQ(ScoreLayout().IsInsertToneOn(), c.on);
  }
}

TEST_F(TieTest, CallsOnAScoreNoObjectWorksOnChangeNothing) {
  const int a = Note(400, 132);
  Bar(600, 1);
  Note(800, 132);
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  const WORD id = RdW(Rec(a + 18), 16);
  const std::vector<BYTE> before = StaveBytes();
  UnregisterScoreObject(ws);
  EXPECT_EQ(ScoreCountStaves(score, 3), 0);
  EXPECT_EQ(InsertTieRecord(score, POINT{408, Y(132)}, 16), 0u);
  EXPECT_EQ(DeleteRecordAt(score, 0, a + 18), 0);
  EXPECT_EQ(DeleteTieRecordsInStave(score, 0, id), 0);
  EXPECT_EQ(ScoreDeleteTie(score, id), 0);
  EXPECT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 0);
  EXPECT_EQ(StaveBytes(), before);
  RegisterScoreObject(ws, obj.get());
  EXPECT_EQ(ScoreCountStaves(score, 3), 4);
}

TEST_F(TieTest, TieRecordKindByBitsAndTheNotesTieLookups) {
  const int a = Note(400, 132);
  EXPECT_TRUE(IsTag(Rec(InsertTieRecord(score, POINT{408, Y(132)}, 15)), "tie-"));
  DeleteRecordAt(score, 0, a + 18);
  for (int bits : {16, 240}) {
    const DWORD at = InsertTieRecord(score, POINT{408, Y(132)}, bits);
    EXPECT_TRUE(IsTag(Rec(at), "tieb")) << bits;
    EXPECT_EQ(obj->FindNoteTie(0, a, TRUE), static_cast<int>(at));
    EXPECT_EQ(obj->FindNoteTie(0, a, FALSE), -1);
    EXPECT_EQ(DeleteRecordAt(score, 0, at), static_cast<int>(at));
  }
  // DeleteNoteTie removes the tie from either note.
  Bar(600, 1);
  Note(800, 132);
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, nullptr), 1);
  EXPECT_EQ(obj->DeleteNoteTie(NoteAt(800, 132)), 1);
  EXPECT_EQ(CountRecords("tieb") + CountRecords("tie-"), 0);
  EXPECT_EQ(Rec(a)[11], 0);
  EXPECT_EQ(obj->DeleteNoteTie(a), 0);
}

}  // namespace

// Drawing of ties and slurs into a white image of the page.
class CurveDrawTest : public TieTest {
 protected:
  struct Drawing {
    std::shared_ptr<platform::gdi::RasterImage> image;
    POINT pts[4];  // device points of the record's curve
    int thickness;
  };
  // Draws the curve record at a zoom; lineWidth >= 0 replaces the context's device line width.
  Drawing Draw(int offset, int percent, int lineWidth = -1) {
    CZoomRatio zoom(percent, 100);
    CStaveDrawContext ctx = Context(&zoom);
    if (lineWidth >= 0) ctx.nDevLineWidth = lineWidth;
    Drawing d;
    d.image = std::make_shared<platform::gdi::RasterImage>(zoom.Scale(2400), zoom.Scale(1200), 24, 0x00FFFFFF);
    const BYTE* r = Rec(offset);
    for (int i = 0; i < 4; ++i)
      d.pts[i] = POINT{ctx.ScaleX(P(r, 2 * i)) + ctx.nDevLeft, ctx.ScaleY(P(r, 2 * i + 1)) + ctx.nDevTop};
    const int w = ctx.nDevLineWidth;
    d.thickness = std::max(5 * (IsTag(r, "slur") ? w + w / 4 : w - w / 4) / 4, 1);
    CDC dc;
    dc.AttachImage(d.image);
    EXPECT_EQ(obj->DrawSlurOrTie(0, &dc, offset, &ctx), 1);
    return d;
  }
  static bool Inked(const platform::gdi::RasterImage& im, int x, int y) { return im.Get(x, y) != 0x00FFFFFF; }
  static int Ink(const platform::gdi::RasterImage& im) {
    int n = 0;
    for (int y = 0; y < im.Height(); ++y)
      for (int x = 0; x < im.Width(); ++x) n += Inked(im, x, y);
    return n;
  }
  // Runs of ink in one pixel column.
  static int Runs(const platform::gdi::RasterImage& im, int x) {
    int runs = 0;
    for (int y = 0; y < im.Height(); ++y)
      if (Inked(im, x, y) && (y == 0 || !Inked(im, x, y - 1))) ++runs;
    return runs;
  }
  // A tie within the second system (whose stave stands clear of the page's top) between notes at 400 and 800;
  // its 'tieb' offset.
  int Tie() {
    Go(0, 0, 0, 1, 0);
    const int a = Note(400, 132);
    Bar(600, 1);
    Note(800, 132);
    CKVXScore::TieResult res;
    EXPECT_EQ(ScoreAddTie(score, a, -1, 0, &res), 1);
    return res.nStart;
  }
};

TEST_F(CurveDrawTest, ATieInksItsCurveBetweenItsNotesAndNothingElse) {
  const int tieb = Tie();
  ASSERT_GE(tieb, 0);
  struct Case {
    int percent, lineWidth, thickness;
  } cases[] = {{200, -1, 6}, {100, -1, 3}, {10, -1, 1}, {100, 0, 1}};
  for (const Case& c : cases) {
    const Drawing d = Draw(tieb, c.percent, c.lineWidth);
    EXPECT_EQ(d.thickness, c.thickness) << c.percent;
    CZoomRatio zoom(c.percent, 100);
    CStaveDrawContext ctx = Context(&zoom);
    const int noteA = ctx.ScaleX(408 - ctx.nLeft) + ctx.nDevLeft, noteB = ctx.ScaleX(808 - ctx.nLeft) + ctx.nDevLeft;
    int ink = 0, astray = 0;
    for (int y = 0; y < d.image->Height(); ++y)
      for (int x = 0; x < d.image->Width(); ++x) {
        if (!Inked(*d.image, x, y)) continue;
        ++ink;
        const bool onCurve = HitTestCurve(POINT{x, y}, d.pts, std::max(d.thickness, 2)) == 1;
        // The tapered ends may round a pixel past the end points.
        auto nearEnd = [&](POINT p) { return std::abs(x - p.x) <= 1 && std::abs(y - p.y) <= d.thickness; };
        if ((!onCurve && !nearEnd(d.pts[0]) && !nearEnd(d.pts[3])) || x <= noteA || x >= noteB) ++astray;
      }
    EXPECT_GT(ink, 0) << c.percent << " " << c.lineWidth;
    EXPECT_EQ(astray, 0) << c.percent << " " << c.lineWidth;
    // Along the whole curve: ink at its height in every column between its ends.
    int gaps = 0;
    for (int x = d.pts[0].x + 1; x < d.pts[3].x; ++x) {
      const int y = CurveHeightAt(x, d.pts, d.thickness);
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy) near = near || Inked(*d.image, x, y + dy);
      gaps += !near;
    }
    EXPECT_EQ(gaps, 0) << c.percent << " " << c.lineWidth;
  }
}

TEST_F(CurveDrawTest, EditShapeDrawsTheOutlineWithItsHandles) {
  const int tieb = Tie();
  ASSERT_GE(tieb, 0);
  const Drawing filled = Draw(tieb, 200);
  obj->m_nShapeEditState = 1;
  const Drawing outline = Draw(tieb, 200);
  const int mid = (filled.pts[0].x + filled.pts[3].x) / 2;
  EXPECT_EQ(Runs(*filled.image, mid), 1) << "filled: one band";
  EXPECT_EQ(Runs(*outline.image, mid), 2) << "edit shape: two edges with white between";
  // The inner points carry their squares; a tie's ends do not.
  for (int i : {1, 2}) {
    const POINT p = outline.pts[i];
    EXPECT_TRUE(Inked(*outline.image, p.x + 2, p.y + 2) && Inked(*outline.image, p.x - 3, p.y - 3)) << i;
  }
  const POINT e = outline.pts[0];
  EXPECT_FALSE(Inked(*outline.image, e.x - 3, e.y + 2)) << "no square at a tie's end";
  // Off the band, the square shows only in edit shape.
  auto offBand = [](const Drawing& d, POINT p) {
    int n = 0;
    for (int y = p.y - 3; y < p.y + 3; ++y)
      for (int x = p.x - 3; x < p.x + 3; ++x)
        n += Inked(*d.image, x, y) && !HitTestCurve(POINT{x, y}, d.pts, d.thickness);
    return n;
  };
  EXPECT_GT(offBand(outline, outline.pts[1]), 0);
  EXPECT_EQ(offBand(filled, filled.pts[1]), 0) << "no handles outside edit shape";
}

TEST_F(CurveDrawTest, ASlurIsHeavierThanATieAndShowsAllFourHandles) {
  const int tieb = Tie();
  ASSERT_GE(tieb, 0);
  const int tieInk = Ink(*Draw(tieb, 200).image);
  std::memcpy(Rec(tieb), "slur", 4);
  const Drawing slur = Draw(tieb, 200);
  EXPECT_EQ(slur.thickness, 8);
  EXPECT_GT(Ink(*slur.image), tieInk);
  obj->m_nShapeEditState = 1;
  const Drawing edit = Draw(tieb, 200);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Inked(*edit.image, edit.pts[i].x - 3, edit.pts[i].y - 3)) << i;
}

TEST_F(CurveDrawTest, ThePageDrawsTiesFromTheirStartAndEachHalfOfABrokenTie) {
  Go(0, 0, 0, 1, 0);
  const int a = Note(400, 132);
  Bar(600, 1);
  Note(800, 132);
  const auto before = RenderPage(100);
  CKVXScore::TieResult res;
  ASSERT_EQ(ScoreAddTie(score, a, -1, 0, &res), 1);
  // The end record's curve moved below the stave, where nothing else is drawn.
  BYTE* e = Rec(res.nEnd);
  for (int i = 0; i < 4; ++i) WrW(e, 22 + 4 * i, RdS(e, 22 + 4 * i) + 200);
  WrW(e, rec::kBox + 2, RdS(e, rec::kBox + 2) + 200);
  WrW(e, rec::kBox + 6, RdS(e, rec::kBox + 6) + 200);
  const CStaveDrawContext ctx = Context();
  RECT startBox, endBox;
  StaveRecord::GetDeviceBox(Rec(res.nStart), &startBox, &ctx);
  StaveRecord::GetDeviceBox(e, &endBox, &ctx);
  // Pixels changed by the tie, inside a box (with a margin for the curve's width) and outside it.
  auto changed = [&](const platform::gdi::RasterImage& im, const RECT& r, bool inside) {
    int n = 0;
    for (int y = 0; y < im.Height(); ++y)
      for (int x = 0; x < im.Width(); ++x) {
        const bool in = x >= r.left - 3 && x <= r.right + 3 && y >= r.top - 3 && y <= r.bottom + 3;
        if (in == inside && im.Get(x, y) != before->Get(x, y)) ++n;
      }
    return n;
  };
  auto page = RenderPage(100);
  EXPECT_GT(changed(*page, startBox, true), 20) << "the 'tieb' draws the tie";
  EXPECT_EQ(changed(*page, startBox, false), 0) << "a 'tie-' within the system draws nothing";
  e[18] |= 1;
  page = RenderPage(100);
  EXPECT_GT(changed(*page, endBox, true), 20) << "the half of a tie across a break draws its own curve";
}
