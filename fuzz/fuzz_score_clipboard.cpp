// Stored symbol buffers (clipboard data) on arbitrary bytes: pasting reads only within the given length and
// never breaks the stave.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "score/score.h"
#include "score/symbol_group.h"
#include "score/symbol_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ScoreWorkspace* ws = AllocScoreWorkspace();
  if (!ws) return 0;
  SetCurrentScore(ws);
  ScoreRoot* score = NewScoreRoot(ws);
  ST_PAGE* f = reinterpret_cast<ST_PAGE*>(ScoreRootBytes(score) + root::kPageFormat);
  *f = ST_PAGE{1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
  CShortRect rect{100, 0, 2100, 64};
  if (InsertScorePart(ws, score, 0, "", "") && InsertPage(ws, score, 0) && InsertSystem(ws, score, 0, &rect)) {
    InsertStave(score, 0, &rect);
    {
      CKVXScore obj(ws, score);
      // An exact-size copy, so that any read past the end is caught.
      std::vector<BYTE> buf(data, data + size);
      const BYTE* p = size ? buf.data() : nullptr;
      const int n = static_cast<int>(size);
      CPairedSymbolGroup line(&obj, 0);
      line.Load(p, n);
      CPedalGroup pedal(&obj, 0);
      pedal.Load(p, n);
      CTextRef source;
      source.CreateDetached("text", 20);
      if (size >= 20) std::memcpy(source.GetRecord() + 6, buf.data() + 6, 14);
      CTextRef text(&obj, 0, -1);
      if (text.CSymbolRef::Insert(RECT{300, 10, 360, 30}, "text", 20) >= 0) text.CopyFrom(source, p, n);
      CChordColumnRef column;
      column.GetStoreSize(p, n);
    }
  }
  FreeScoreWorkspace(ws);
  return 0;
}
