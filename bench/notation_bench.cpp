// Drawing one page of 2,550 x 3,300 at 300 dpi and 100 %: 6 systems of 2 staves, 40 records a stave (clef, key
// and time signatures, barlines, dynamics and tempo words), or staves full of beamed two-note chords laid out by
// the chord layout. Target: under 20 ms a page on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "notation/notation_services.h"
#include "notation/zoom_ratio.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/raster_image.h"
#include "score/score.h"
#include "score/score_object.h"

namespace {

// Built wholly through cursor 0, from the outside in: score part, page, six systems, then two
// staves in each, every level inserted or selected before the one inside it. The score pointer
// owns nothing; its memory goes with ws.
struct Page {
  ScoreWorkspace* ws = nullptr;
  ScoreRoot* score = nullptr;
  std::unique_ptr<CKVXScore> obj;

  explicit Page(bool chords = false) : m_bChords(chords) {
    RegisterNotationServices();
    ws = AllocScoreWorkspace();
    SetCurrentScore(ws);
    score = NewScoreRoot(ws);
    *reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat) =
        ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    CStaffTypeTable* types = GetStaffTypeTable(score);
    types->wCount = 1;
    // The 84 is repeated as the height of the stave rectangles and the bottom of the barline
    // boxes, so change them together.
    types->types[0] = {5, 84, 0};
    obj = std::make_unique<CKVXScore>(ws, score);
    RegisterScoreObject(ws, obj.get());
    StartCursor(score, 0);
    if (LOWORD(InsertScorePart(ws, score, 0, "title", "name")) != 1) throw std::runtime_error("score part");
    CStaveList* parts = GetStaveList(score, 0);
    parts->wSet = 1;
    for (int k = 0; k < 2; ++k) parts->AddStave(0, FALSE), parts->entries[k].bPart = static_cast<BYTE>(k);
    parts->entries[0].wGrouping = 0x300;
    parts->entries[1].wGrouping = 0x500;
    if (LOWORD(InsertPage(ws, score, 0)) != 1) throw std::runtime_error("page");
    for (int c = 0; c < 6; ++c) {
      ReleaseSystem(score, 0);
      // Later systems are inserted relative to the one before, which must be selected first. Tops
      // run from 300 to 2700 in steps of 480, so the last bottom, 3000, stays on the 3300-high
      // page.
      if (c > 0) SelectSystem(score, 0, c - 1);
      const int top = 300 + c * 480;
      CShortRect r{150, static_cast<SHORT>(top), 2400, static_cast<SHORT>(top + 300)};
      if (LOWORD(InsertSystem(ws, score, c == 0 ? 0 : 1, &r)) != 1) throw std::runtime_error("system");
      ReleaseStave(score, 0);
      CStaveList* own = GetStaveList(score, 0);
      // The wanted staves are copied out before the list behind own is emptied; without the copy
      // both lists given to MatchSystemStaves would be empty.
      CStaveList target = *own;
      *own = CStaveList{};
      own->wSet = 1;
      MatchSystemStaves(ws, score, own, &target);
      for (int k = 0; k < 2; ++k) {
        SelectStave(score, 0, k);
        GetStaveRect(score, 0)->Set(200, top + k * 200, 2400, top + k * 200 + 84);
        Fill();
      }
    }
  }
  bool m_bChords;
  // The object is unregistered while it still exists, and destroyed before the workspace it was
  // built on is freed.
  ~Page() {
    UnregisterScoreObject(ws);
    obj.reset();
    FreeScoreWorkspace(ws);
  }
  BYTE* At(int x, int type) {
    BYTE* r = InsertRecordAtX(score, 0, x, g_aRecordTypes[type].bSize, type);
    if (!r) throw std::runtime_error("record");
    return r;
  }
  int Offset() { return static_cast<int>(LOWORD(GetRecordOffset(score, 0))); }
  // Inserts at a byte offset instead of by x, because the parts of a chord share one x and must
  // follow their column in a fixed order.
  BYTE* Here(int offset, int type) {
    SeekRecordOffset(score, 0, offset);
    BYTE* r = InsertRecordHere(score, 0, g_aRecordTypes[type].bSize, type);
    if (!r) throw std::runtime_error("record");
    return r;
  }
  // 32 eighth-note chords in beamed groups of four.
  void FillChords() {
    std::vector<int> columns;
    for (int i = 0; i < 32; ++i) {
      const int x = 260 + i * 64;
      At(x, REC_VRTE)[16] = 1;
      const int column = Offset();
      columns.push_back(column);
      // From here at steps over each record by its size, so the literals must equal the bSize
      // values in the table. The first chord of a group takes 24 + 28 + 24 + 2 x 18 = 112 bytes,
      // the others 100, with a 12-byte continuation in place of the beam.
      int at = column + 24;
      BYTE* stem = Here(at, REC_STEM);
      stem[16] = 5;
      stem[18] = 0x02 | 0x08 | 0x20;
      const int member = i % 4;
      // 0x10 marks a following member and 0x01 a preceding one, so a group of four gets 0x10,
      // 0x11, 0x11, 0x01.
      stem[20] = static_cast<BYTE>((member < 3 ? 0x10 : 0) | (member > 0 ? 0x01 : 0));
      WrW(stem, rec::kBox, x);
      WrW(stem, rec::kBox + 4, x);
      at += 28;
      const WORD id = static_cast<WORD>(100 + i / 4);
      if (member == 0) {
        BYTE* beam = Here(at, REC_BEAM);
        WrW(beam, 16, id);
        beam[18] = 4;
        beam[19] = 2;
        at += 24;
      } else {
        BYTE* cont = Here(at, REC_BEAT);
        WrW(cont, 8, id);
        cont[10] = 4;
        cont[11] = static_cast<BYTE>(member);
        at += 12;
      }
      for (int step : {128 + (i * 3) % 8, 132 + (i * 5) % 6}) {
        BYTE* note = Here(at, REC_NOTE);
        note[9] = static_cast<BYTE>(step);
        note[10] = 0x40;
        at += 18;
      }
    }
    // Layout waits until all chords are inserted, so each beamed group is complete when its first
    // column is laid out.
    for (int column : columns) obj->LayoutChordColumn(column, 1);
  }
  void Fill() {
    At(20, REC_CLEF)[16] = 1;
    obj->LayoutClef(Offset(), 20, 0);
    BYTE* k = At(100, REC_KYSG);
    k[20] = 1, k[21] = 3, k[22] = 1;
    obj->LayoutKeySignature(Offset(), 100, 0);
    BYTE* t = At(180, REC_TMSG);
    t[18] = 3, t[19] = 4;
    obj->LayoutTimeSignature(Offset(), 180, 0);
    if (m_bChords) {
      FillChords();
      return;
    }
    // 37 more: barlines every fourth record, dynamics and tempo words between.
    for (int i = 0; i < 37; ++i) {
      const int x = 260 + i * 52;
      if (i % 4 == 3) {
        BYTE* b = At(x, REC_BARL);
        WrW(b, 18, x);
        WrW(b, 20, i / 4 + 1);
        b[22] = 129;
        // Barlines get no layout call, so their box is filled in by hand: 4 wide and as deep as
        // the stave.
        WrW(b, rec::kBox, x);
        WrW(b, rec::kBox + 4, x + 4);
        WrW(b, rec::kBox + 6, 84);
      } else {
        BYTE* d = At(x, i % 2 ? REC_DYNS : REC_TEMP);
        // The codes start at 1 and vary with i: i = 5 gives dynamic 6, i = 10 gives tempo word 3.
        d[16] = static_cast<BYTE>(i % 2 ? 1 + i % 14 : 1 + i % 8);
        WrW(d, rec::kBox + 2, 100);
        if (i % 2)
          obj->LayoutDynamic(Offset());
        else
          obj->LayoutTempoWord(Offset());
      }
    }
  }
};

void BM_DrawPage(benchmark::State& state) {
  Page page(state.range(0) != 0);
  auto image = std::make_shared<platform::gdi::RasterImage>(2550, 3300);
  CDC dc;
  dc.AttachImage(image);
  CZoomRatio zoom(1, 1);
  // Drawing has its own cursor, 1, which needs its own part and page selection; cursor 0 stays
  // where building left it.
  StartCursor(page.score, 1);
  SelectScorePart(page.score, 1, 0);
  SelectPage(page.score, 1, 0);
  for (auto _ : state) {
    page.obj->DrawPage(1, &dc, &zoom, FALSE);
    benchmark::DoNotOptimize(image->Get(300, 400));
  }
  // The page can be looked at.
  if (const char* png = std::getenv("KELVO_BENCH_PNG")) image->WritePng(png);
}
// 0: signs, barlines and words; 1: beamed chords.
BENCHMARK(BM_DrawPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
