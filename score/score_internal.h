// Helpers shared by the score model's sources: block pointers from handles and cursor-row fields.
#pragma once

#include "score/score.h"

namespace score_internal {

// Pointer of a block that someone holds locked; the lock count is left as it was.
inline BYTE* PeekBlock(HGLOBAL h) {
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (p) GlobalUnlock(h);
  return static_cast<BYTE*>(p);
}

inline bool ValidRow(int row) { return row >= 0 && row < kCursorRows; }
inline BYTE* Row(ScoreRoot* s, int row) { return s->raw + root::kCursors + row * cur::kSize; }
inline int Level(ScoreRoot* s, int row) { return RdW(Row(s, row), cur::kLevel); }
inline void SetLevel(ScoreRoot* s, int row, int level) { WrW(Row(s, row), cur::kLevel, level); }
// Level slot i: 0 score part, 1 page, 2 system, 3 stave.
inline int LevelOf(int i) { return LEVEL_SCOREPART << i; }
inline int Index(ScoreRoot* s, int row, int i) { return RdS(Row(s, row), cur::kIndex + 2 * i); }
inline void SetIndex(ScoreRoot* s, int row, int i, int v) { WrW(Row(s, row), cur::kIndex + 2 * i, v); }
inline HGLOBAL Handle(ScoreRoot* s, int row, int i) { return RdD(Row(s, row), cur::kHandle + 4 * i); }
inline void SetHandle(ScoreRoot* s, int row, int i, HGLOBAL h) { WrD(Row(s, row), cur::kHandle + 4 * i, h); }
inline HGLOBAL PtrSlot(ScoreRoot* s, int row, int i) { return RdD(Row(s, row), cur::kPointer + 4 * i); }
inline void SetPtrSlot(ScoreRoot* s, int row, int i, HGLOBAL h) { WrD(Row(s, row), cur::kPointer + 4 * i, h); }
inline BYTE* Block(ScoreRoot* s, int row, int i) { return PeekBlock(PtrSlot(s, row, i)); }
inline BYTE* Pos(ScoreRoot* s, int row, int stave) { return Row(s, row) + cur::kStavePos + stave * cur::kPosSize; }

// Children of a parent block: count and handle array positions by child slot i.
struct ChildArray {
  std::size_t countOff;
  std::size_t handlesOff;
  int max;
};
inline ChildArray Children(int i) {
  switch (i) {
    case 0:
      return {root::kScorePartCount, root::kScorePartHandles, kMaxScoreParts};
    case 1:
      return {spb::kPageCount, spb::kPageHandles, kMaxPages};
    case 2:
      return {pgb::kSystemCount, pgb::kSystemHandles, kMaxSystems};
    default:
      return {syb::kStaveCount, syb::kStaveHandles, kMaxStaves};
  }
}
// The parent block of child slot i for a row (the score root for score parts); null when not held.
inline BYTE* ParentBlock(ScoreRoot* s, int row, int i) { return i == 0 ? s->raw : Block(s, row, i - 1); }

inline BYTE* Stream(ScoreRoot* s, int row) {
  if (!ValidRow(row) || Level(s, row) < LEVEL_STAVE) return nullptr;
  return Block(s, row, 3);
}
inline BYTE* RecordAt(BYTE* stream, int offset) { return stream + stv::kRecords + offset; }

// The short forms the record code reads with: the record at an offset, the offset of the last record ('send'),
// the stave's height, the row position's current record.
inline BYTE* R(BYTE* stream, int offset) { return RecordAt(stream, offset); }
inline int Last(const BYTE* stream) { return RdW(stream, stv::kLastRecord); }
inline int H(const BYTE* stream) { return RdS(stream, stv::kRect + 6) - RdS(stream, stv::kRect + 2); }
inline bool IsColumn(const BYTE* r) { return IsTag(r, "vrte") || IsTag(r, "grcn"); }
inline bool IsBar(const BYTE* r) { return IsTag(r, "barl") || IsTag(r, "sbeg") || IsTag(r, "send"); }
inline void SetCur(BYTE* pos, int offset) {
  WrW(pos, cur::kPosRecord, offset);
  WrD(pos, cur::kPosRecordPtr, static_cast<DWORD>(stv::kRecords + static_cast<WORD>(offset)));
}

}  // namespace score_internal

namespace score_internal {
// Holds a block locked for the scope (for blocks no cursor row may be standing in).
class ScopedBlock {
 public:
  explicit ScopedBlock(HGLOBAL h) : m_h(h), m_p(h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr) {}
  ~ScopedBlock() {
    if (m_p) GlobalUnlock(m_h);
  }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;
  BYTE* get() const { return m_p; }

 private:
  HGLOBAL m_h;
  BYTE* m_p;
};
}  // namespace score_internal
