// Helpers shared by the drawing sources of the notation folder: the stave stream of a row and its records.
#pragma once

#include <cstring>

#include "notation/stave_record.h"
#include "score/score.h"
#include "score/score_object.h"

namespace notation_internal {

inline BYTE* Stream(CKVXScore* score, int row) {
  ScoreRoot* s = score ? score->Current() : nullptr;
  if (!s) return nullptr;
  SetCurrentScore(score->m_pWorkspace);
  return RowStave(s, row);
}
inline int LastRecord(const BYTE* st) { return RdW(st, stv::kLastRecord); }
// The record at an offset of the stream, or null outside the used records.
inline BYTE* At(BYTE* st, int offset) {
  if (!st || offset < 0 || offset > LastRecord(st)) return nullptr;
  return st + stv::kRecords + offset;
}
inline BYTE* Record(CKVXScore* score, int row, int offset) { return At(Stream(score, row), offset); }
// The offset of the record after the one at offset; -1 at the end (or on a broken size).
inline int NextOffset(const BYTE* st, int offset) {
  const int size = st[stv::kRecords + offset + rec::kSize];
  if (size <= 0 || offset >= LastRecord(st)) return -1;
  return offset + size;
}
inline bool Tag(const BYTE* r, const char* tag) { return r && std::memcmp(r, tag, 4) == 0; }
// The side a slur bends to, from its first three control points: 1 below, -1 above.
inline int SlurBendSide(const BYTE* slur) {
  const long ax = RdS(slur, 24) - RdS(slur, 20), ay = RdS(slur, 26) - RdS(slur, 22);
  const long bx = RdS(slur, 32) - RdS(slur, 20), by = RdS(slur, 34) - RdS(slur, 22);
  return ax * by - ay * bx < 0 ? 1 : -1;
}
inline int StreamOffset(const BYTE* st, const BYTE* r) {
  return static_cast<int>(r - st) - static_cast<int>(stv::kRecords);
}

// The record at the offset of the row's stave when some of it shows on the device: its device box in *box, and the
// layout box drawn (when boxes are shown). Null when there is no record or no device, or nothing of it is visible.
inline const BYTE* VisibleSymbol(CKVXScore* score, int row, CDC* dc, int offset, CStaveDrawContext* ctx, RECT* box) {
  const BYTE* r = Record(score, row, offset);
  if (!r || !dc) return nullptr;
  StaveRecord::GetDeviceBox(r, box, ctx);
  if (!dc->RectVisible(*box)) return nullptr;
  score->DrawLayoutBox(dc, *box, 0);
  return r;
}

}  // namespace notation_internal
