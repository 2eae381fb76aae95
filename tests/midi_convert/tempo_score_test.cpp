// The tempo controller on scores built through the score's editing calls: the points of tempo words, metronome
// marks and rit. spans as the conversion asks for them measure by measure, the stored points in the score root's
// block and the native file, and the stored points following a renumbering of the measures.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "midi/convert/tempo_controller.h"
#include "midi/convert/tempo_entry.h"
#include "platform/memory/global_memory.h"
#include "score/kvx_file.h"
#include "score/marks.h"
#include "score/signatures.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"
#include "tests/score/score_fixture.h"
#include "tests/support/scripted_ui_agent.h"

using namespace score_test;

namespace {

using Triple = std::tuple<int, int, int>;  // measure, position, value

TempoPoint Stored(int measure, DWORD x, int value) {
  TempoPoint p;
  p.nMeasure = static_cast<SHORT>(measure);
  p.dX = x;
  p.nValue = static_cast<SHORT>(value);
  return p;
}

class TempoScoreTest : public ScoreTest {
 protected:
  void SetUp() override {
    ScoreTest::SetUp();
    RegisterTempoControllerServices();
  }
  void TearDown() override {
    if (obj) UnregisterScoreObject(ws);
    obj.reset();
    SetScoreTempoServices(nullptr);
    SetScoreConverterServices(nullptr);
    ScoreTest::TearDown();
  }
  // One stave; the score object (with its controller) registered for the workspace.
  void MakeScore() {
    Build(1, 1, 1, 1, 64);
    Go(0, 0, 0, 0, 0);
    // The tempo word recognition gives a new score.
    WrW(ScoreRootBytes(score), root::kTempo, -120);
    obj = std::make_unique<CKVXScore>(ws, score);
    RegisterScoreObject(ws, obj.get());
    ASSERT_NE(Tempo(), nullptr);
  }
  CGrCtTempoBuffer* Tempo() { return static_cast<CGrCtTempoBuffer*>(obj->m_pTempo); }
  POINT At(int x, int dy = 30) {
    const CShortRect* r = GetStaveRect(score, 0);
    return POINT{r->left + x, r->top + dy};
  }
  RECT Box(int left, int right) {
    const CShortRect* r = GetStaveRect(score, 0);
    return RECT{r->left + left, r->top - 40, r->left + right, r->top - 20};
  }
  void Row0() {
    StartCursor(score, 0);
    Go(0, 0, 0, 0, 0);
  }
  // What the conversion writes: barline lengths (bytes 26-29) and column times (bytes 18-21), by x.
  void FillTimes(const std::map<int, DWORD>& columnTimes, DWORD barLength) {
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off)) {
      BYTE* r = st + stv::kRecords + off;
      if (IsTag(r, "barl")) WrD(r, tempo_rec::kBarLength, barLength);
      if (IsTag(r, "vrte")) WrD(r, tempo_rec::kColumnTime, columnTimes.at(RdS(r, rec::kBox) + 4));
    }
  }
  // The conversion's walk of one measure: the first-call flag only for measure 1, cleared after the first answer.
  std::vector<Triple> Sweep(int part, int measure) {
    std::vector<Triple> out;
    int index = -1, position = 0, value = 0, first = measure == 1;
    while (GrCt_NextTempoChange(score, part, measure, measure + 1, &index, &position, &value, &first)) {
      out.emplace_back(measure, position, value);
      first = 0;
    }
    return out;
  }
  std::vector<Triple> SweepAll(int part, int last) {
    std::vector<Triple> out;
    for (int m = 1; m <= last; ++m)
      for (const Triple& t : Sweep(part, m)) out.push_back(t);
    return out;
  }
  // The stored block as the score root holds it.
  std::vector<BYTE> RootBlock() {
    const BYTE* raw = ScoreRootBytes(obj->m_pScore);
    const HGLOBAL h = RdD(raw, root::kTempoDataHandle);
    const int size = RdS(raw, root::kTempoDataSize);
    if (!h || size <= 0) return {};
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(h));
    std::vector<BYTE> out(p, p + size);
    GlobalUnlock(h);
    return out;
  }
  // Gives the score root a stored block as a file would, and attaches the controller again.
  void StoreBlock(const std::vector<BYTE>& bytes) {
    BYTE* raw = ScoreRootBytes(score);
    FreeScoreTempoData(score);
    const HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    ASSERT_NE(h, 0u);
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    WrD(raw, root::kTempoDataHandle, h);
    WrD(raw, root::kTempoDataPointer, h);
    WrW(raw, root::kTempoDataSize, static_cast<int>(bytes.size()));
    obj->RebuildTempoBuffer();
  }
  static std::vector<BYTE> Pack(const std::vector<TempoPoint>& points) {
    std::vector<BYTE> out(points.size() * tempo_point::kSize);
    for (std::size_t i = 0; i < points.size(); ++i) tempo_point::Write(out.data() + i * tempo_point::kSize, points[i]);
    return out;
  }
  std::vector<Triple> Points() {
    std::vector<Triple> out;
    for (const TempoPoint& p : Tempo()->m_aPoints) out.emplace_back(p.nMeasure, static_cast<int>(p.dX), p.nValue);
    return out;
  }

  std::unique_ptr<CKVXScore> obj;
};

// Four measures: stave start to 400, 400-900, 900-1400, 1400 to the end, 384 ticks each, columns on quarters.
// A tempo word 120 in measure 1, a metronome mark 100 at the start of measure 2, a rit. from the second beat of
// measure 2 to the third beat of measure 3, a tempo word 150 between measure 3's last column and the barline,
// and a tempo word 90 halfway between measure 4's first two columns.
TEST_F(TempoScoreTest, NotationGivesTheConversionItsTempoChangesMeasureByMeasure) {
  MakeScore();
  ASSERT_NE(InsertClefAt(score, At(20), 1), 0xffffu);
  for (int x : {400, 900, 1400}) ASSERT_NE(InsertBarlineAcrossSystem(score, At(x), 128), 0xffffu) << x;
  // Columns as the conversion times them (bare columns: note heads do not matter here).
  const std::map<int, DWORD> times = {{100, 0},   {250, 192},  {500, 0},    {600, 96}, {1000, 0},
                                      {1100, 96}, {1200, 192}, {1300, 288}, {1500, 0}, {1600, 96}};
  for (const auto& [x, t] : times) ASSERT_GE(InsertAt(score, 0, x, REC_VRTE), 0) << x;
  Row0();
  ASSERT_NE(StaveInsertTempoWord(score, At(50), 4), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(score, At(1350), 5), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(score, At(1550), 3), 0xffffu);
  CTempoMarkRef mark(obj.get(), 0, -1);
  ASSERT_GE(mark.Insert(Box(480, 520), 4, 100), 0);
  CPairedSymbolGroup rit(obj.get(), 0);
  const RECT span = Box(600, 1200);
  ASSERT_GE(rit.Create("ritt", 0, &span), 0);
  StartCursor(score, 0);
  ASSERT_EQ(NumberMeasures(score, 0), 1);
  Row0();
  FillTimes(times, 384);
  obj->RebuildTempoBuffer();

  // Measure 1 answers its first point with the first call; the rit. steps by 48 ticks (480 / 10) from dX 96 of
  // measure 2, the step past measure 2's end carries into measure 3, and the tempo returns to 100 at its end.
  const std::vector<Triple> golden = {{1, 0, 120},  {2, 0, 100},  {2, 96, 100},  {2, 144, 94},  {2, 192, 87},
                                      {2, 240, 79}, {2, 288, 72}, {2, 336, 65},  {2, 384, 58},  {3, 48, 50},
                                      {3, 96, 43},  {3, 144, 36}, {3, 192, 100}, {3, 336, 150}, {4, 48, 90}};
  EXPECT_EQ(SweepAll(0, 4), golden);
  EXPECT_EQ(Points(), golden);
  EXPECT_EQ(Tempo()->m_aPoints[2].bFlags, 1);   // a ramp step of part 0
  EXPECT_EQ(Tempo()->m_aPoints[12].bFlags, 2);  // the ramp's end
  // Another part gets none of them, apart from the first call's answer for measure 1.
  EXPECT_EQ(SweepAll(1, 4), (std::vector<Triple>{{1, 0, 120}}));
  // Measures 2 to 4 were passed with their lengths; the opening measure has none.
  EXPECT_EQ(Tempo()->m_mapMeasureLength, (std::map<int, DWORD>{{1, 0}, {2, 384}, {3, 384}, {4, 384}}));

  // A measure range builds only the marks standing in it: the rit. starts before measure 3, so its end makes no
  // ramp; [-1, -1] is the whole stave again.
  CGrCtTempoBuffer* t = Tempo();
  t->m_aPoints.clear();
  t->BuildFromStaff(Stave(), 0, TRUE, 3, 4);
  EXPECT_EQ(Points(), (std::vector<Triple>{{3, 336, 150}}));
  t->m_aPoints.clear();
  t->BuildFromStaff(nullptr, -1, TRUE, -1, -1);  // no stave set: nothing
  EXPECT_TRUE(Points().empty());
  t->BuildFromStaff(Stave(), -1, TRUE, -1, -1);  // row -1 is the controller's row, 0
  EXPECT_EQ(Points(), golden);

  // Its dump shows the fields and one line per point.
  {
    kelvo::testing::AnswerAllUiAgent agent;
    obj->DumpTempoBuffer();
    ASSERT_EQ(agent.texts.size(), 1u);
    const std::string& text = agent.texts[0];
    EXPECT_EQ(text.rfind("CGrCtTempoBuffer:\n  m_hBuffer = 0\n", 0), 0u) << text;
    EXPECT_NE(text.find("  m_nFirstBarLn = -1    m_nLastBarLn = -1\n[0] nMeasure=1  dX=0  nValue=120  bFlags=2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[14] nMeasure=4  dX=48  nValue=90  bFlags=2\n"), std::string::npos) << text;
  }

  // The conversion regenerates one stave for a measure; a stave with a span is built again as a whole.
  BYTE* st = Stave();
  int first = 0, last = 0, hasSpan = 0;
  CGrCtTempoBuffer::ScanStaveRange(st, &first, &last, &hasSpan);
  EXPECT_EQ(std::make_tuple(first, last, hasSpan), std::make_tuple(1, 5, 1));
  for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
    if (IsTag(st + stv::kRecords + off, "temp") && st[stv::kRecords + off + 16] == 3) st[stv::kRecords + off + 16] = 6;
  GrCt_RebuildTempoRange(score, st, 0, 0, 4, 5, 0);
  std::vector<Triple> rebuilt = golden;
  rebuilt.back() = {4, 48, 180};
  EXPECT_EQ(Points(), rebuilt);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(TempoScoreTest, MarksAreTheirOwnPlaceAndTheLaterWins) {
  MakeScore();
  // No barline at all: nothing is built.
  ASSERT_NE(StaveInsertTempoWord(score, At(300), 4), 0xffffu);
  obj->RebuildTempoBuffer();
  EXPECT_TRUE(Tempo()->m_aPoints.empty());
  // An empty list answers nothing, not even the first call.
  EXPECT_EQ(Sweep(0, 1), std::vector<Triple>{});

  for (int x : {600, 1200}) ASSERT_NE(InsertBarlineAcrossSystem(score, At(x), 128), 0xffffu);
  const std::map<int, DWORD> times = {{700, 0}, {900, 192}, {1300, 0}};
  for (const auto& [x, t] : times) ASSERT_GE(InsertAt(score, 0, x, REC_VRTE), 0);
  Row0();
  // Two marks at one place in measure 3, one after the last column (nothing to place it against). A record
  // inserted at the x of another goes in front of it, so the first tempo word is the later in stave order and wins.
  ASSERT_NE(StaveInsertTempoWord(score, At(1250), 2), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(score, At(1250), 8), 0xffffu);
  ASSERT_NE(StaveInsertTempoWord(score, At(1700), 1), 0xffffu);
  // A metronome mark of a dotted quarter = 60 halfway between measure 2's columns: 90 quarters a minute.
  CTempoMarkRef mark(obj.get(), 0, -1);
  ASSERT_GE(mark.Insert(Box(780, 820), 0x0104, 60), 0);
  StartCursor(score, 0);
  ASSERT_EQ(NumberMeasures(score, 0), 1);
  Row0();
  FillTimes(times, 384);
  obj->RebuildTempoBuffer();
  EXPECT_EQ(Points(), (std::vector<Triple>{{1, 0, 120}, {2, 96, 90}, {3, 0, 60}}));
  // The first point lies in measure 3: the first call for measure 1 gives the default, the score's tempo word
  // by absolute value (-120 in a new score root).
  Tempo()->m_aPoints.erase(Tempo()->m_aPoints.begin());
  Tempo()->RebuildMeasureIndex();
  EXPECT_EQ(Sweep(0, 1), (std::vector<Triple>{{1, 0, 120}}));
  WrW(ScoreRootBytes(score), root::kTempo, -96);
  obj->RebuildTempoBuffer();
  EXPECT_EQ(Tempo()->m_nDefault, 96);
}

TEST_F(TempoScoreTest, EntryPointsFollowTheEnabledFlagAndTheRegisteredScore) {
  MakeScore();
  EXPECT_EQ(GrCt_GetTempoBuffer(score), Tempo());
  EXPECT_TRUE(GrCt_HasTempoBuffer(score));
  StoreBlock(Pack({Stored(1, 0, 70)}));
  EXPECT_EQ(GrCt_EnableTempoBuffer(score, 0), Tempo());
  EXPECT_FALSE(GrCt_HasTempoBuffer(score));
  EXPECT_EQ(GrCt_GetTempoBuffer(score), nullptr);
  EXPECT_EQ(Sweep(0, 1), std::vector<Triple>{});
  EXPECT_EQ(GrCt_RemapTempoMeasures(score, 0, TRUE), 0);
  obj->EnableTempoBuffer(1);
  EXPECT_EQ(Sweep(0, 1), (std::vector<Triple>{{1, 0, 70}}));
  // The refresh keeps only the stored points.
  Tempo()->InsertPoint(Stored(2, 0, 10), TRUE);
  Tempo()->m_aPoints.back().bFlags = 2;
  GrCt_RefreshTempo(score);
  EXPECT_EQ(Points(), (std::vector<Triple>{{1, 0, 70}}));

  // A score root no registered object holds: nothing, and the current workspace stays.
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  SetCurrentScore(ws2);
  ScoreRoot* other = NewScoreRoot(ws2);
  EXPECT_EQ(GetKVXScoreOfScore(other), nullptr);
  EXPECT_EQ(GetCurrentScore(), ws2);
  EXPECT_FALSE(GrCt_HasTempoBuffer(other));
  EXPECT_EQ(GrCt_EnableTempoBuffer(other, 1), nullptr);
  EXPECT_EQ(GetKVXScoreOfScore(nullptr), nullptr);
  // A hit makes the object's workspace current.
  EXPECT_EQ(GetKVXScoreOfScore(score), obj.get());
  EXPECT_EQ(GetCurrentScore(), ws);
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);
}

TEST_F(TempoScoreTest, StoredPointsPackIntoTheScoreRootAndTheFile) {
  MakeScore();
  // Stored points among generated ones; only the stored ones go into the block, 10 bytes each in list order.
  CGrCtTempoBuffer* t = Tempo();
  t->InsertPoint(Stored(3, 96, 140), TRUE);
  t->InsertPoint(Stored(1, 0, 72), TRUE);
  TempoPoint generated = Stored(2, 0, 99);
  generated.bFlags = 2;
  t->InsertPoint(generated, TRUE);
  t->InsertPoint(Stored(5, 0x10000, 300), TRUE);
  t->PackPoints();
  const std::vector<BYTE> want = {1, 0,   0, 0, 0, 0, 72, 0, 0, 0, 3, 0,  96, 0, 0,
                                  0, 140, 0, 0, 0, 5, 0,  0, 0, 1, 0, 44, 1,  0, 0};
  EXPECT_EQ(RootBlock(), want);
  EXPECT_EQ(RdS(ScoreRootBytes(score), root::kTempoDataSize), 30);
  EXPECT_EQ(t->m_nBufferSize, 30);

  // The file carries the bytes; the loaded score's controller takes them back.
  const std::vector<BYTE> saved = SaveKvxBytes(obj.get());
  ScoreWorkspace* ws2 = AllocScoreWorkspace();
  {
    CKVXScore loaded(ws2, nullptr);
    std::string why;
    ASSERT_TRUE(LoadKvxBytes(&loaded, saved, &why)) << why;
    const BYTE* raw = ScoreRootBytes(loaded.m_pScore);
    const HGLOBAL h = RdD(raw, root::kTempoDataHandle);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(RdS(raw, root::kTempoDataSize), 30);
    EXPECT_EQ(std::memcmp(GlobalLock(h), want.data(), want.size()), 0);
    GlobalUnlock(h);
    const auto* lt = static_cast<CGrCtTempoBuffer*>(loaded.m_pTempo);
    ASSERT_EQ(lt->m_aPoints.size(), 3u);
    EXPECT_EQ(lt->m_aPoints[2].dX, 0x10000u);
    EXPECT_EQ(lt->m_aPoints[2].nValue, 300);
  }
  FreeScoreWorkspace(ws2);
  SetCurrentScore(ws);

  // No stored points: no block at all.
  t->m_aPoints.erase(std::remove_if(t->m_aPoints.begin(), t->m_aPoints.end(),
                                    [](const TempoPoint& p) { return tempo_point::Kind(p) == 0; }),
                     t->m_aPoints.end());
  t->PackPoints();
  EXPECT_EQ(RdD(ScoreRootBytes(score), root::kTempoDataHandle), 0u);
  EXPECT_EQ(RdS(ScoreRootBytes(score), root::kTempoDataSize), 0);
  EXPECT_EQ(t->m_pBuffer, nullptr);
}

TEST_F(TempoScoreTest, BlockSizesFromTheFileReadOnlyWholeRecords) {
  MakeScore();
  // 15 bytes: one record and five bytes that are no record. The byte after each record carries no meaning.
  std::vector<BYTE> bytes = Pack({Stored(2, 48, 88)});
  bytes[9] = 0x5a;
  bytes.insert(bytes.end(), {7, 0, 1, 0, 0});
  StoreBlock(bytes);
  EXPECT_EQ(Points(), (std::vector<Triple>{{2, 48, 88}}));
  // A negative count (above 32,767 in the file's 16-bit field) reads nothing.
  WrW(ScoreRootBytes(score), root::kTempoDataSize, -20);
  obj->RebuildTempoBuffer();
  EXPECT_TRUE(Points().empty());
}

TEST_F(TempoScoreTest, FailedBlockAllocationLeavesNoBlock) {
  MakeScore();
  StoreBlock(Pack({Stored(1, 0, 60)}));
  Tempo()->InsertPoint(Stored(2, 0, 61), TRUE);
  platform::memory::FailNthAllocation(1);
  Tempo()->PackPoints();
  platform::memory::FailNthAllocation(0);
  EXPECT_EQ(RdD(ScoreRootBytes(score), root::kTempoDataHandle), 0u);
  EXPECT_EQ(RdS(ScoreRootBytes(score), root::kTempoDataSize), 0);
  EXPECT_EQ(RdD(ScoreRootBytes(score), root::kTempoDataPointer), 0u);
}

// Measures 2 to 6 opened by barlines at 300 to 1500 (a clef opens the stave); stored points in measures 5 and 6.
class TempoRemapTest : public TempoScoreTest {
 protected:
  void SetUp() override {
    TempoScoreTest::SetUp();
    MakeScore();
    ASSERT_NE(InsertClefAt(score, At(20), 1), 0xffffu);
    for (int x : {300, 600, 900, 1200, 1500}) ASSERT_NE(InsertBarlineAcrossSystem(score, At(x), 128), 0xffffu);
    Row0();
    StoreBlock(Pack({Stored(5, 10, 77), Stored(6, 0, 66)}));
    ASSERT_EQ(Points(), (std::vector<Triple>{{5, 10, 77}, {6, 0, 66}}));
  }
  std::vector<int> BarIds() {
    std::vector<int> ids;
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      if (IsTag(st + stv::kRecords + off, "barl")) ids.push_back(RdW(st + stv::kRecords + off, tempo_rec::kBarId));
    return ids;
  }
  void SetBarIds(const std::vector<int>& ids) {
    BYTE* st = Stave();
    std::size_t i = 0;
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off))
      if (IsTag(st + stv::kRecords + off, "barl")) WrW(st + stv::kRecords + off, tempo_rec::kBarId, ids.at(i++));
  }
  void RemoveBarlineAt(int x) {
    Row0();
    BYTE* st = Stave();
    for (int off = 0; off <= RdW(st, stv::kLastRecord); off += GetObjectSize(st + stv::kRecords + off)) {
      const BYTE* r = st + stv::kRecords + off;
      if (IsTag(r, "barl") && RdS(r, rec::kBox) + 4 == x) {
        ASSERT_EQ(LOWORD(SeekRecordOffset(score, 0, off)), off);
        ASSERT_NE(DeleteStaveBytes(score, 0, r[rec::kSize]), nullptr);
        break;
      }
    }
    StartCursor(score, 0);
    ASSERT_EQ(NumberMeasures(score, 0), 1);
    Row0();
  }
};

TEST_F(TempoRemapTest, RenumberingMovesStoredPointsUpAndRemovesThemDown) {
  // A barline in measure 2: 5 becomes 6 and 6 becomes 7, and the block follows.
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(450), 128), 0xffffu);
  Row0();
  EXPECT_EQ(Points(), (std::vector<Triple>{{6, 10, 77}, {7, 0, 66}}));
  EXPECT_EQ(RootBlock(), Pack({Stored(6, 10, 77), Stored(7, 0, 66)}));
  EXPECT_EQ(Tempo()->m_mapMeasureFirst, (std::map<int, int>{{6, 0}, {7, 1}}));
  // Taking it out again lowers 6 to 5 and 7 to 6: the points of lowered measures are removed.
  RemoveBarlineAt(450);
  EXPECT_TRUE(Points().empty());
  EXPECT_EQ(RdD(ScoreRootBytes(score), root::kTempoDataHandle), 0u);
  EXPECT_EQ(RdS(ScoreRootBytes(score), root::kTempoDataSize), 0);
  EXPECT_EQ(CheckLocks(), "");
}

TEST_F(TempoRemapTest, BarHandlesThatCannotNameAMeasureAreSkipped) {
  StoreBlock(Pack({Stored(3, 0, 33), Stored(5, 10, 77), Stored(6, 0, 66)}));
  // After a conversion with the engine off every handle is 0, the new barline's too. A barline after the last
  // one numbers it 7 and changes no other measure; keyed by 0, measure 6 would have moved to 7.
  SetBarIds({0, 0, 0, 0, 0});
  Midi().nextHandle = 0;
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(1700), 128), 0xffffu);
  Row0();
  ASSERT_EQ(BarIds(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Points(), (std::vector<Triple>{{3, 0, 33}, {5, 10, 77}, {6, 0, 66}}));

  // Handles repeat across the tracks of systems: the next barline gets the handle of the barline opening
  // measure 3. Keyed by it, measure 3 would have moved to 8.
  SetBarIds({11, 12, 13, 14, 15, 16});
  Midi().nextHandle = 12;
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(1800), 128), 0xffffu);
  Row0();
  ASSERT_EQ(BarIds(), (std::vector<int>{11, 12, 13, 14, 15, 16, 12}));
  EXPECT_EQ(Points(), (std::vector<Triple>{{3, 0, 33}, {5, 10, 77}, {6, 0, 66}}));

  // With unique handles again, a barline in measure 2 moves every point up by one.
  SetBarIds({11, 12, 13, 14, 15, 16, 17});
  Midi().nextHandle = 30;
  ASSERT_NE(InsertBarlineAcrossSystem(score, At(450), 128), 0xffffu);
  Row0();
  EXPECT_EQ(Points(), (std::vector<Triple>{{4, 0, 33}, {6, 10, 77}, {7, 0, 66}}));
}

}  // namespace
