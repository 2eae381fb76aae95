// Symbol groups: pedal lines with change points, line symbols, beam groups, spanner pairs, and a clipboard-style
// round trip through stored buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "score/marks.h"
#include "score/note_entry.h"
#include "score/symbol_group.h"
#include "tests/score/score_fixture.h"

using namespace score_test;

class SymbolGroupTest : public OneStaveScoreTest {};

TEST_F(SymbolGroupTest, PedalLinesAndChangePoints) {
  CPedalGroup narrow(obj.get(), 0);
  EXPECT_EQ(narrow.Create(RECT{200, 10, 204, 30}, 16), -1);
  CPedalGroup pedal(obj.get(), 0);
  const int start = pedal.Create(RECT{200, 10, 205, 30}, 16);
  ASSERT_GE(start, 0);
  ASSERT_EQ(pedal.GetCount(), 2);
  EXPECT_EQ(RdS(pedal.GetMemberRecord(1), 8), 5);
  const WORD id = RdW(pedal.GetStartRecord(), 16);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(obj->m_nNextGroupId, 2);
  // A wider line, then a change point left of an existing one.
  CPedalGroup wide(obj.get(), 0);
  const int w = wide.Create(RECT{400, 10, 1000, 30}, 16);
  ASSERT_GE(w, 0);
  ASSERT_GE(wide.AddChangePoint(POINT{800, 20}), 0);
  ASSERT_GE(wide.AddChangePoint(POINT{600, 20}), 0);
  ASSERT_EQ(wide.GetCount(), 4);
  std::vector<int> xs;
  for (int i = 1; i < 4; ++i) xs.push_back(RdS(wide.GetMemberRecord(i), 8));
  EXPECT_EQ(xs, (std::vector<int>{200, 400, 600}));
  // Collecting at the end record with its own tag finds the same group; with the start's tag nothing.
  CPedalGroup again(obj.get(), 0, wide.GetMemberOffset(0));
  EXPECT_EQ(again.GetCount(), 4);
  CSymbolGroup atEnd(obj.get(), 0, wide.GetMemberOffset(3), "ped^");
  EXPECT_EQ(atEnd.GetCount(), 4);
  EXPECT_EQ(atEnd.GetMemberOffset(0), wide.GetMemberOffset(0));
  CSymbolGroup wrongTag(obj.get(), 0, wide.GetMemberOffset(3), "pedd");
  EXPECT_EQ(wrongTag.GetCount(), 0);
  // Renumbering keeps an existing id.
  const WORD wideId = RdW(wide.GetStartRecord(), 16);
  EXPECT_EQ(wide.AssignId(), wideId);
  EXPECT_EQ(RdW(wide.GetMemberRecord(3), 12), 3);
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}

TEST_F(SymbolGroupTest, LineSymbolRoundTripThroughAStoredBuffer) {
  CPairedSymbolGroup cres(obj.get(), 0);
  const RECT box{300, 10, 700, 30};
  ASSERT_GE(cres.Create("cres", 1, &box), 0);
  BYTE buffer[128];
  const int n = cres.Store(buffer, sizeof buffer);
  ASSERT_EQ(n, 22 + 16);
  EXPECT_EQ(cres.GetStoreSize(buffer, n), 38);
  EXPECT_EQ(cres.GetStoreSize(buffer, 30), 0);  // truncated: refused
  EXPECT_EQ(cres.Store(buffer, 20), 0);
  // Delete both records and paste them back.
  const int end = cres.GetMemberOffset(1), start = cres.GetMemberOffset(0);
  cres.GetMember(1)->Delete(-1);
  CSymbolRef(obj.get(), 0, start).Delete(-1);
  ASSERT_EQ(CountRecords("cres"), 0);
  (void)end;
  CPairedSymbolGroup pasted(obj.get(), 0);
  EXPECT_EQ(pasted.Load(buffer, n), 38);
  EXPECT_EQ(CountRecords("cres"), 1);
  EXPECT_EQ(CountRecords("cre^"), 1);
  EXPECT_NE(RdW(pasted.GetStartRecord(), 16), RdW(buffer, 16));  // a new group id
  EXPECT_EQ(RdW(pasted.GetStartRecord(), 20), 1);
  EXPECT_EQ(pasted.Load(buffer, 10), 0);
  // A start record too short to hold its style is refused, and the stave is left as it was.
  std::vector<BYTE> shortStart(buffer, buffer + 21);
  shortStart[rec::kSize] = 21;
  WrW(shortStart.data(), 18, 1);
  CPairedSymbolGroup refused(obj.get(), 0);
  EXPECT_EQ(refused.Load(shortStart.data(), 21), 0);
  EXPECT_EQ(CountRecords("cres"), 1);
  // The same for a pedal whose start record ends before its style byte.
  std::vector<BYTE> shortPedal(buffer, buffer + 20);
  std::memcpy(shortPedal.data(), "pedd", 4);
  shortPedal[rec::kSize] = 20;
  WrW(shortPedal.data(), 18, 1);
  CPedalGroup pedal(obj.get(), 0);
  EXPECT_EQ(pedal.Load(shortPedal.data(), 20), 0);
  EXPECT_EQ(CountRecords("pedd"), 0);
}

TEST_F(SymbolGroupTest, BeamGroupsAndSpannerPairs) {
  ASSERT_NE(StaveAddNote(score, POINT{300, 30}, 5, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_NE(StaveAddNote(score, POINT{500, 30}, 5, 0, 8, TRUE, 0, 0), 0xffffu);
  ASSERT_EQ(StaveAddBeamOrTuplet(score, 0, 42, REC_BEAM, 0, 2, 0, 5), 70u);
  const int stem2 = 42 + 28 + 24 + 18 + 24;
  ASSERT_NE(StaveAddBeamOrTuplet(score, 0, stem2, REC_BEAT, 0, 2, 1, 0), 0xffffu);
  CBeamGroup fresh(obj.get(), 0, 42, "beam");  // from the stem
  ASSERT_EQ(fresh.GetCount(), 2);
  // Number the group as the beam layout would, then collect from the continuation.
  WrW(Stave() + stv::kRecords + stem2 + 28, 8, 0);
  BYTE* beam = Stave() + stv::kRecords + 70;
  WrW(beam, 16, 33);
  WrW(Stave() + stv::kRecords + stem2 + 28, 8, 33);
  CBeamGroup group(obj.get(), 0, stem2 + 28, "beam");
  ASSERT_EQ(group.GetCount(), 2);
  EXPECT_EQ(group.GetMemberOffset(0), 70);
  EXPECT_EQ(group.GetMemberOffset(1), stem2 + 28);
  EXPECT_EQ(group.SetHidden(1), 0);
  EXPECT_EQ(Stave()[stv::kRecords + 42 + rec::kFlags] & rec::kHidden, rec::kHidden);
  // A trill as a pair of start and end.
  const POINT pts[2] = {{800, 10}, {1200, 20}};
  const LONG tr = InsertSpanner(score, pts, REC_TRIL, 0);
  ASSERT_NE(tr, -1);
  CSymbolPair pair(obj.get(), 0, tr & 0xffff, "tril");
  EXPECT_EQ(pair.m_end.m_nOffset, tr >> 16);
  EXPECT_EQ(pair.SetHidden(1), 0);
  EXPECT_EQ(CSymbolRef(obj.get(), 0, tr >> 16).SetHidden(-1), 1);
}

// Clipboard-style round trip: store a text, a lyric column, a tempo mark, a pedal group and a "cres" line, delete
// them, load them back; then every truncation of the stored buffers is refused without reading past its end
// (each truncated copy lives in a block of exactly its length, so the sanitizer build catches any overread).
TEST_F(SymbolGroupTest, ClipboardRoundTripAndTruncatedBuffers) {
  // Text.
  CTextRef text(obj.get(), 0, -1);
  ASSERT_GE(text.CSymbolRef::Insert(RECT{200, 10, 260, 30}, "text", 20), 0);
  ASSERT_NE(text.SetText("dolce"), 0);
  std::vector<BYTE> textBuf(static_cast<std::size_t>(text.Store(nullptr, 0)));
  ASSERT_EQ(text.Store(textBuf.data(), static_cast<int>(textBuf.size())), static_cast<int>(textBuf.size()));
  // Lyric column.
  const DWORD column = StaveAddNote(score, POINT{600, 30}, 4, 0, 8, TRUE, 0, 0);
  ASSERT_NE(column, 0xffffu);
  CChordColumnRef col(obj.get(), 0, static_cast<int>(column));
  ASSERT_NE(col.SetLyric("\x04\x0dla"), 0);
  std::vector<BYTE> colBuf(static_cast<std::size_t>(col.Store(nullptr, 0)));
  ASSERT_GT(col.Store(colBuf.data(), static_cast<int>(colBuf.size())), 0);
  // Tempo mark.
  CTempoMarkRef tempo(obj.get(), 0, -1);
  ASSERT_GE(tempo.Insert(RECT{900, 5, 960, 25}, 4, 96), 0);
  std::vector<BYTE> tempoBuf(20);
  ASSERT_EQ(tempo.Store(tempoBuf.data(), 20), 20);
  // Pedal group with a change point, and a crescendo line.
  CPedalGroup pedal(obj.get(), 0);
  ASSERT_GE(pedal.Create(RECT{1100, 40, 1600, 60}, 16), 0);
  ASSERT_GE(pedal.AddChangePoint(POINT{1300, 50}), 0);
  std::vector<BYTE> pedalBuf(static_cast<std::size_t>(pedal.Store(nullptr, 0)));
  ASSERT_EQ(pedal.Store(pedalBuf.data(), static_cast<int>(pedalBuf.size())), 22 + 2 * 16);
  CPairedSymbolGroup cres(obj.get(), 0);
  const RECT cresBox{1700, 10, 1950, 30};
  ASSERT_GE(cres.Create("cres", 2, &cresBox), 0);
  std::vector<BYTE> cresBuf(static_cast<std::size_t>(cres.Store(nullptr, 0)));
  ASSERT_EQ(cres.Store(cresBuf.data(), static_cast<int>(cresBuf.size())), 38);
  const std::string before = DumpStave(Stave());

  // Delete them all (the lyric goes with its string; the column stays).
  col.SetLyric(nullptr);
  text.SetText(nullptr);
  cres.GetMember(1)->Delete(-1);
  cres.GetStart()->Delete(-1);
  for (int k = pedal.GetCount() - 1; k >= 1; --k) pedal.GetMember(k)->Delete(-1);
  pedal.GetStart()->Delete(-1);
  tempo.Delete(-1);
  text.Delete(-1);
  ASSERT_EQ(DumpStave(Stave()).find("pedd"), std::string::npos);

  // Load them back.
  CTextRef detachedText;
  detachedText.CreateDetached("text", 20);
  std::memcpy(detachedText.GetRecord(), textBuf.data(), 20);
  CTextRef pasted(obj.get(), 0, -1);
  ASSERT_GE(pasted.CSymbolRef::Insert(RECT{200, 10, 260, 30}, "text", 20), 0);
  ASSERT_EQ(pasted.CopyFrom(detachedText, textBuf.data(), static_cast<int>(textBuf.size())),
            static_cast<int>(textBuf.size()));
  EXPECT_STREQ(pasted.GetText(), "dolce");
  CChordColumnRef colAgain(obj.get(), 0, static_cast<int>(column));
  ASSERT_EQ(colAgain.GetStoreSize(colBuf.data(), static_cast<int>(colBuf.size())), static_cast<int>(colBuf.size()));
  colAgain.SetLyric(reinterpret_cast<const char*>(colBuf.data() + 24));
  CTempoMarkRef detachedTempo;
  detachedTempo.CreateDetached();
  std::memcpy(detachedTempo.GetRecord(), tempoBuf.data(), 20);
  CTempoMarkRef tempoAgain(obj.get(), 0, -1);
  ASSERT_GE(tempoAgain.Insert(RECT{900, 5, 960, 25}, 4, 1), 0);
  ASSERT_EQ(tempoAgain.CopyFrom(detachedTempo, tempoBuf.data(), 20), 20);
  CPedalGroup pedalAgain(obj.get(), 0);
  EXPECT_EQ(pedalAgain.Load(pedalBuf.data(), static_cast<int>(pedalBuf.size())), 54);
  CPairedSymbolGroup cresAgain(obj.get(), 0);
  EXPECT_EQ(cresAgain.Load(cresBuf.data(), static_cast<int>(cresBuf.size())), 38);
  // The stave is as it was apart from the group ids and the pool's string ids.
  auto normalise = [](std::string d) {
    std::string out;
    std::size_t pos = 0;
    while (pos < d.size()) {
      std::size_t eol = d.find('\n', pos);
      std::string line = d.substr(pos, eol - pos);
      // Drop the field bytes, where group and string ids live.
      const std::size_t bar = line.find(" |");
      out += line.substr(0, bar) + "\n";
      pos = eol + 1;
    }
    return out;
  };
  EXPECT_EQ(normalise(DumpStave(Stave())), normalise(before));
  EXPECT_STREQ(colAgain.GetLyric(), "\x04\x0dla");

  // Truncations.
  auto exact = [](const std::vector<BYTE>&, std::size_t n) {
    return std::unique_ptr<BYTE[]>(n ? new BYTE[n] : nullptr);
  };
  for (std::size_t n = 0; n < pedalBuf.size(); ++n) {
    auto copy = exact(pedalBuf, n);
    if (n) std::memcpy(copy.get(), pedalBuf.data(), n);
    CPedalGroup g(obj.get(), 0);
    EXPECT_EQ(g.Load(copy.get(), static_cast<int>(n)), 0) << n;
  }
  for (std::size_t n = 0; n < cresBuf.size(); ++n) {
    auto copy = exact(cresBuf, n);
    if (n) std::memcpy(copy.get(), cresBuf.data(), n);
    CPairedSymbolGroup g(obj.get(), 0);
    EXPECT_EQ(g.Load(copy.get(), static_cast<int>(n)), 0) << n;
  }
  for (std::size_t n = 0; n < textBuf.size(); ++n) {
    auto copy = exact(textBuf, n);
    if (n) std::memcpy(copy.get(), textBuf.data(), n);
    EXPECT_EQ(pasted.CopyFrom(detachedText, copy.get(), static_cast<int>(n)), 0) << n;
  }
  for (std::size_t n = 1; n < colBuf.size(); ++n) {  // a null buffer asks for the size without one
    auto copy = exact(colBuf, n);
    if (n) std::memcpy(copy.get(), colBuf.data(), n);
    EXPECT_EQ(colAgain.GetStoreSize(copy.get(), static_cast<int>(n)), 0) << n;
  }
  EXPECT_TRUE(CheckStaveXOrder(Stave(), nullptr));
}
