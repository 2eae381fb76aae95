/*
 * Reads, edits and copies the tagged, variable-length records in a stave row's byte stream,
 * through handles holding either a row and offset or a detached byte copy. Access runs from the
 * row's stream to the record at the offset, then, for typed symbols, through a check of tag and
 * size before fixed fields are read. Text and lyrics live in a per-row pool, and the record keeps
 * only an id. Inserting a record or changing pool text can move the stream, so record pointers are
 * fetched again afterwards. Store, GetStoreSize and CopyFrom form the clipboard path, with typed
 * overrides that add strings or redo the layout.
 */
#include "score/symbol_ref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "score/multi_line_text.h"
#include "score/score_internal.h"
#include "score/score_services.h"
#include "score/text_pool.h"

using namespace score_internal;

namespace {
// Set only on the handle that allocated m_pCopy; FreeCopy deletes the bytes only when it is set.
constexpr DWORD kOwnsCopy = 0x01;
// Bottom minus top of the stave rectangle, read as signed words. A quarter of it serves as one
// stave space in Insert.
int Height(const BYTE* st) { return RdS(st, stv::kRect + 6) - RdS(st, stv::kRect + 2); }
// Widens to 64 bits before multiplying and adds half the divisor, so non-negative values round to
// nearest: 7 * 1 / 2 gives 4. A zero divisor gives -1.
LONG MulDivRounded(LONG a, LONG b, LONG c) {
  return c ? static_cast<LONG>((static_cast<long long>(a) * b + (c / 2)) / c) : -1;
}
}  // namespace

// Clearing the ownership bit prevents a double delete. The shared pointer stays valid only while
// the owning handle keeps its copy, so the source must outlive any use of it here.
CSymbolRef::CSymbolRef(const CSymbolRef& o)
    : m_nSaved(o.m_nSaved),
      m_pScore(o.m_pScore),
      m_nRow(o.m_nRow),
      m_nOffset(o.m_nOffset),
      m_pCopy(o.m_pCopy),
      m_dwFlags(o.m_dwFlags & ~kOwnsCopy) {}

CSymbolRef::~CSymbolRef() { FreeCopy(); }

void CSymbolRef::FreeCopy() {
  if (m_pCopy && (m_dwFlags & kOwnsCopy)) delete[] m_pCopy;
  m_pCopy = nullptr;
  m_dwFlags &= ~kOwnsCopy;
}

// The offset comes back even when the score or row is rejected, so the result does not report
// success. A rejected call keeps the former score, row and offset, but the detached copy is
// already gone.
int CSymbolRef::Attach(CKVXScore* score, int row, int offset) {
  FreeCopy();
  if (!score || row < 0 || row > 3) return offset;
  m_pScore = score;
  m_nRow = row;
  m_nOffset = offset;
  return offset;
}

// Dropping the score and row makes GetStaveStream return null, so stream operations refuse a
// detached handle. The limit of 255 comes from the record's size field, which is a single byte.
int CSymbolRef::CreateDetached(const char* tag, int size) {
  FreeCopy();
  m_pScore = nullptr;
  m_nRow = m_nOffset = -1;
  if (size <= 0 || size > 255) return 0;
  m_pCopy = new BYTE[static_cast<std::size_t>(size)];
  InitRecord(m_pCopy, tag, size);
  m_dwFlags |= kOwnsCopy;
  return 1;
}

// A detached handle just gives up its copy; an attached one cuts the record out of the stave,
// using the record's own size byte.
int CSymbolRef::Remove() {
  if (m_pCopy) {
    FreeCopy();
    return 1;
  }
  return GetRecord() ? Delete(-1) : 0;
}

// Looked up on every call and not cached, because the stream can move when the stave grows.
BYTE* CSymbolRef::GetStaveStream() const {
  if (!m_pScore || m_nRow < 0 || m_nRow > 3) return nullptr;
  return RowStave(m_pScore->Current(), m_nRow);
}

// A detached copy takes precedence over the stave position. The offset is checked against the end
// of the stream but not against record boundaries, so it must come from a walk or an insertion.
BYTE* CSymbolRef::GetRecord() const {
  if (m_pCopy) return m_pCopy;
  BYTE* st = GetStaveStream();
  if (!st || m_nOffset < 0 || m_nOffset > Last(st)) return nullptr;
  return R(st, m_nOffset);
}

// The exact size match is what lets callers read fields at fixed positions, such as the word at 18
// in a 20-byte tempo record.
BYTE* CSymbolRef::GetTyped(const char* tag, int size) const {
  BYTE* r = GetRecord();
  return r && IsTag(r, tag) && r[rec::kSize] == size ? r : nullptr;
}

// Everything except tag and size starts as zero, so flags are clear and pool ids mean "no text".
// The tag needs four readable bytes.
void CSymbolRef::InitRecord(BYTE* r, const char* tag, int size) {
  if (!r || size <= 0) return;
  std::memset(r, 0, static_cast<std::size_t>(size));
  if (tag) std::memcpy(r, tag, 4);
  r[rec::kSize] = static_cast<BYTE>(size);
}

// Opens a gap at the rectangle's left edge, fills in a fresh record and points the handle at it.
// Returns the new offset, or -1 for a detached handle, a missing stave, a size below 16 or a
// failed insertion.
int CSymbolRef::Insert(const RECT& page, const char* tag, int size) {
  BYTE* st = GetStaveStream();
  if (!st || m_pCopy || size < 16) return -1;
  ScoreRoot* s = m_pScore->Current();
  RECT r = page;
  PageToStave(&r);
  const int q = Height(st) / 4;
  int half = 0;
  // Only a record with a box is widened; an end or continuation record goes in at the given x, so that it never
  // lands in front of its own start.
  const bool boxed = tag && tag[3] != '~' && tag[3] != '^';
  // An empty rectangle, such as a click point, grows by one stave space on each side. With a stave
  // height of 32 the space is 8, so the point (100, 40) in stave coordinates becomes 92..108 by
  // 32..48 with a half width of 8.
  if (boxed && (r.left >= r.right || r.top >= r.bottom)) {
    r.left -= q, r.top -= q, r.right += q, r.bottom += q;
    half = q;
  }
  if (!InsertRecordGapAtX(s, m_nRow, r.left, size)) return -1;
  // The stream is read again because opening the gap may have moved it; the row's cursor then
  // tells where the new record lies.
  st = GetStaveStream();
  const int off = static_cast<int>(GetRecordOffset(s, m_nRow));
  BYTE* rec = R(st, off);
  InitRecord(rec, tag, size);
  if (RecordHasBox(rec)) {
    CShortRect b;
    b.FromRect(r);
    std::memcpy(rec + rec::kBox, &b, sizeof b);
    WrW(rec, rec::kHalfWidth, half);
  }
  m_nOffset = off;
  return off;
}

// A negative size means the record's own size. On success the offset becomes -1, so a following
// Next starts again at the first record.
int CSymbolRef::Delete(int size) {
  BYTE* r = m_pCopy ? nullptr : GetRecord();
  if (!r) return 0;
  ScoreRoot* s = m_pScore->Current();
  if (size < 0) size = r[rec::kSize];
  SeekRecordOffset(s, m_nRow, m_nOffset);
  if (!DeleteStaveBytes(s, m_nRow, size)) return 0;
  RewindStave(s, m_nRow);
  m_nOffset = -1;
  return 1;
}

int CSymbolRef::SetRect(const CShortRect& b, int halfWidth) {
  BYTE* r = GetRecord();
  if (!r || !RecordHasBox(r)) return 0;
  std::memcpy(r + rec::kBox, &b, sizeof b);
  WrW(r, rec::kHalfWidth, halfWidth);
  return 1;
}

// The return value is the half width, not a success flag: 0 can mean no box or a box whose half
// width is 0.
int CSymbolRef::GetRect(CShortRect* out) const {
  BYTE* r = GetRecord();
  if (!r || !RecordHasBox(r)) return 0;
  if (out) std::memcpy(out, r + rec::kBox, sizeof *out);
  return RdS(r, rec::kHalfWidth);
}

// Mode 0 shows, 1 hides, 2 toggles, and other values only query. Returns the state before the
// change, or -1 without a record.
int CSymbolRef::SetHidden(int mode) {
  BYTE* r = GetRecord();
  if (!r) return -1;
  const int was = (r[rec::kFlags] & rec::kHidden) ? 1 : 0;
  if (mode == 0) r[rec::kFlags] &= static_cast<BYTE>(~rec::kHidden);
  if (mode == 1) r[rec::kFlags] |= rec::kHidden;
  if (mode == 2) r[rec::kFlags] ^= rec::kHidden;
  return was;
}

// Steps by the size byte; an unset offset moves to the first record. At the end, or at a size of
// zero, the offset resets to -1, so calling again after -1 starts a new pass.
int CSymbolRef::Next() {
  BYTE* st = GetStaveStream();
  if (!st) return -1;
  if (m_nOffset < 0) {
    m_nOffset = 0;
    return 0;
  }
  const int size = m_nOffset <= Last(st) ? R(st, m_nOffset)[rec::kSize] : 0;
  if (size == 0 || m_nOffset + size > Last(st)) {
    m_nOffset = -1;
    return -1;
  }
  m_nOffset += size;
  return m_nOffset;
}

// The search begins after the current record, or with the first one when the offset is unset. A
// null or empty tag accepts any record.
int CSymbolRef::FindNext(const char* tag) {
  while (Next() >= 0) {
    BYTE* r = GetRecord();
    if (!tag || !tag[0] || IsTag(r, tag)) return m_nOffset;
  }
  return -1;
}

// Returns the first hit in stream order, skipping the record at offset 0. Box edges count as
// inside, x and y must be in the box's own stave coordinates, and the handle's offset is left
// alone.
int CSymbolRef::HitTest(int x, int y, const char* tag) {
  BYTE* st = GetStaveStream();
  if (!st) return -1;
  for (int off = R(st, 0)[rec::kSize]; off <= Last(st) && R(st, off)[rec::kSize]; off += R(st, off)[rec::kSize]) {
    const BYTE* r = R(st, off);
    if (!RecordHasBox(r) || (tag && tag[0] && !IsTag(r, tag))) continue;
    if (RdS(r, rec::kBox) <= x && x <= RdS(r, rec::kBox + 4) && RdS(r, rec::kBox + 2) <= y &&
        y <= RdS(r, rec::kBox + 6))
      return off;
  }
  return -1;
}

// Records can only be walked forward, so the scan starts at the beginning and remembers the last
// column seen before this offset.
int CSymbolRef::FindChordColumn() {
  BYTE* st = GetStaveStream();
  if (!st || m_nOffset < 0) return -1;
  int found = -1;
  for (int off = 0; off < m_nOffset && off <= Last(st) && R(st, off)[rec::kSize]; off += R(st, off)[rec::kSize])
    if (IsTag(R(st, off), "vrte") || IsTag(R(st, off), "grcn")) found = off;
  return found;
}

// Looks forward from this record up to the next stem. The tag itself is the answer at once; a
// continuation, whose fourth letter is '~', leads by its id word at 8 to an earlier start record
// with the same id at 16.
int CSymbolRef::FindGroupStart(const char* tag) {
  BYTE* st = GetStaveStream();
  if (!st || m_nOffset < 0 || !tag) return -1;
  const char cont[4] = {tag[0], tag[1], tag[2], '~'};
  for (int off = m_nOffset; off <= Last(st) && R(st, off)[rec::kSize]; off += R(st, off)[rec::kSize]) {
    const BYTE* r = R(st, off);
    if (off > m_nOffset && IsTag(r, "stem")) break;
    if (IsTag(r, tag)) return off;
    if (std::memcmp(r, cont, 4) == 0) {
      const WORD id = RdW(r, 8);
      for (int o = 0; o < off && R(st, o)[rec::kSize]; o += R(st, o)[rec::kSize])
        if (IsTag(R(st, o), tag) && RdW(R(st, o), 16) == id) return o;
      return -1;
    }
  }
  return -1;
}

// The result is the stave height, with 0 meaning that nothing was converted.
int CSymbolRef::PageToStave(POINT* p) const {
  BYTE* st = GetStaveStream();
  if (!st || !p) return 0;
  p->x -= RdS(st, stv::kRect);
  p->y -= RdS(st, stv::kRect + 2);
  return Height(st);
}
int CSymbolRef::StaveToPage(POINT* p) const {
  BYTE* st = GetStaveStream();
  if (!st || !p) return 0;
  p->x += RdS(st, stv::kRect);
  p->y += RdS(st, stv::kRect + 2);
  return Height(st);
}
int CSymbolRef::PageToStave(RECT* r) const {
  BYTE* st = GetStaveStream();
  if (!st || !r) return 0;
  const int dx = RdS(st, stv::kRect), dy = RdS(st, stv::kRect + 2);
  r->left -= dx, r->right -= dx, r->top -= dy, r->bottom -= dy;
  return Height(st);
}
int CSymbolRef::StaveToPage(RECT* r) const {
  BYTE* st = GetStaveStream();
  if (!st || !r) return 0;
  const int dx = RdS(st, stv::kRect), dy = RdS(st, stv::kRect + 2);
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return Height(st);
}

// Copies GetSize() bytes, so the base class, whose size is 0, copies nothing. Both records must be
// at least that long, and memmove permits source and destination to be the same record.
int CSymbolRef::CopyFrom(const CSymbolRef& source, const BYTE*, int) {
  BYTE* dst = GetRecord();
  const BYTE* src = source.GetRecord();
  const int n = GetSize();
  if (!dst || !src || n <= 0 || src[rec::kSize] < n || dst[rec::kSize] < n) return 0;
  std::memmove(dst, src, static_cast<std::size_t>(n));
  return n;
}

// A null buffer asks for the needed length only; a buffer that is too short gets nothing written
// and returns 0.
int CSymbolRef::Store(BYTE* buffer, int bufferLength) const {
  const BYTE* r = GetRecord();
  const int n = GetSize();
  if (!r || n <= 0 || r[rec::kSize] < n) return 0;
  if (buffer) {
    if (bufferLength < n) return 0;
    std::memcpy(buffer, r, static_cast<std::size_t>(n));
  }
  return n;
}

int CSymbolRef::GetStoreSize(const BYTE*, int) const { return GetSize(); }

int CSymbolRef::SetPoolString(const char* tag, int size, int idOffset, const char* text) {
  // Detached copies are refused because the id is only meaningful in the pool of an attached row.
  BYTE* r = m_pCopy ? nullptr : GetTyped(tag, size);
  if (!r) return 0;
  CStaveTextPool pool(m_pScore, m_nRow);
  const int id = RdW(r, static_cast<std::size_t>(idOffset));
  int fresh;
  if (!text) {
    if (id) pool.Delete(id);
    fresh = 0;
  } else {
    fresh = id && pool.GetEntry(id) ? pool.Replace(id, text) : pool.Add(text);
  }
  r = GetTyped(tag, size);  // the stave may have grown
  if (r) WrW(r, static_cast<std::size_t>(idOffset), fresh);
  return fresh;
}

// ---------------------------------------------------------------------------------------------------------------

LONG CTempoMarkRef::GetBeatDuration(int codeWord) {
  // The low byte is the duration code, with 0 read as 4, and the low four bits of the high byte
  // count dots. Code 4 lasts 16384 units, and each dot adds half of the previous addition: 0x0104
  // gives 16384 + 8192 = 24576.
  int c = codeWord & 0xff;
  const int dots = (codeWord >> 8) & 0x0f;
  if (c == 0) c = 4;
  // Clamping the shift to 14 keeps the shortest value at 1, so the duration can serve as a divisor
  // in SetTempo.
  LONG plain = c >= 5 ? (16384 >> std::min(c - 4, 14)) : (16384L << (4 - std::max(c, 1)));
  LONG total = plain;
  for (int i = 1; i <= dots; ++i) total += plain >> i;
  return total;
}

// Scales by the beat's length relative to code 4: 80 dotted beats (0x0104) give 80 * 24576 / 16384
// = 120. A bpm of 0 counts as 120.
LONG CTempoMarkRef::TempoToQuarterTempo(int bpm, int codeWord) {
  return MulDivRounded(bpm ? bpm : 120, GetBeatDuration(codeWord), GetBeatDuration(4));
}

// Code 4 gives 1/4; one dot makes it 3/8, as the numerator is 2^(dots + 1) - 1 and the denominator
// doubles with each dot.
void CTempoMarkRef::GetBeatFraction(int codeWord, int* num, int* den) {
  const int c = (codeWord & 0xff) ? codeWord & 0xff : 4;
  const int d = (codeWord >> 8) & 0x0f;
  if (num) *num = (1 << (d + 1)) - 1;
  if (den) *den = 1 << std::max(c - 2 + d, 0);
}

LONG CTempoMarkRef::GetQuarterTempo() const {
  const BYTE* r = GetTyped("temk", 20);
  if (!r) return -1;
  return TempoToQuarterTempo(RdW(r, 18), r[16] | (r[17] << 8));
}

// The inverse of TempoToQuarterTempo: a quarter tempo of 120 with 0x0104 stores 80. The sign of
// the tempo is ignored, and a missing duration code becomes 4 while the dots are kept.
LONG CTempoMarkRef::SetTempo(int quarterTempo, int codeWord) {
  BYTE* r = GetTyped("temk", 20);
  if (!r) return -1;
  if ((codeWord & 0xff) == 0) codeWord = (codeWord & 0xff00) | 4;
  r[16] = static_cast<BYTE>(codeWord & 0xff);
  r[17] = static_cast<BYTE>((codeWord >> 8) & 0xff);
  const LONG bpm = MulDivRounded(std::abs(quarterTempo), GetBeatDuration(4), GetBeatDuration(codeWord));
  WrW(r, 18, bpm);
  return bpm;
}

int CTempoMarkRef::Insert(const RECT& page, int codeWord, int bpm) {
  const int off = CSymbolRef::Insert(page, "temk", 20);
  if (off < 0) return -1;
  BYTE* r = GetRecord();
  if (codeWord <= 0) codeWord = 4;
  r[16] = static_cast<BYTE>(codeWord & 0xff);
  r[17] = static_cast<BYTE>((codeWord >> 8) & 0xff);
  WrW(r, 18, bpm > 0 ? bpm : 120);
  return off;
}

int CTempoMarkRef::CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) {
  if (m_pCopy || !GetRecord()) return CSymbolRef::CopyFrom(source, stored, storedLength);
  // The left edge must be saved before the copy overwrites the box, so that the layout can put the
  // pasted mark at its own place.
  const int left = RdS(GetRecord(), rec::kBox);
  const int n = CSymbolRef::CopyFrom(source, stored, storedLength);
  if (n) ScoreLayout().LayoutTempoMark(m_pScore->Current(), m_nRow, m_nOffset, left, 1);
  return n;
}

// ---------------------------------------------------------------------------------------------------------------

int CTextRef::SetText(const char* text) { return SetPoolString("text", 20, 16, text); }

// Pool id 0 means no text. Detached copies also return null, since they have no row whose pool
// could be asked.
const char* CTextRef::GetText() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("text", 20);
  if (!r || RdW(r, 16) == 0) return nullptr;
  return CStaveTextPool(m_pScore, m_nRow).GetString(RdW(r, 16));
}
int CTextRef::SetStyle(int style) {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("text", 20);
  return r && RdW(r, 16) ? CStaveTextPool(m_pScore, m_nRow).SetStyle(RdW(r, 16), style) : 0;
}
int CTextRef::GetStyle(BOOL bCheck) const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("text", 20);
  return r && RdW(r, 16) ? CStaveTextPool(m_pScore, m_nRow).GetStyle(RdW(r, 16), bCheck) : 0;
}
const TEXTSTYLE* CTextRef::GetStyleRecord() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("text", 20);
  return r && RdW(r, 16) ? CStaveTextPool(m_pScore, m_nRow).GetStyleRecord(RdW(r, 16)) : nullptr;
}

// Layout is the 20-byte record, a style word, the text and a terminator, so "abc" takes 20 + 2 + 3
// + 1 = 26 bytes. A detached copy is stored with style 0 and empty text.
int CTextRef::Store(BYTE* buffer, int bufferLength) const {
  const BYTE* r = GetTyped("text", 20);
  if (!r) return 0;
  const char* text = m_pCopy ? nullptr : GetText();
  const int len = text ? static_cast<int>(std::strlen(text)) : 0;
  const int total = 20 + 2 + len + 1;
  if (buffer) {
    if (bufferLength < total) return 0;
    std::memcpy(buffer, r, 20);
    WrW(buffer, 20, m_pCopy ? 0 : GetStyle(TRUE));
    if (len) std::memcpy(buffer + 22, text, static_cast<std::size_t>(len));
    buffer[22 + len] = 0;
  }
  return total;
}

// The terminator is searched only inside the given length. The shortest valid block is 23 bytes,
// which is an empty text.
int CTextRef::GetStoreSize(const BYTE* stored, int storedLength) const {
  if (!stored) return 20;
  if (storedLength < 23) return 0;
  const void* end = std::memchr(stored + 22, 0, static_cast<std::size_t>(storedLength - 22));
  if (!end) return 0;  // no terminator inside the buffer
  return 20 + 2 + static_cast<int>(static_cast<const BYTE*>(end) - (stored + 22)) + 1;
}

int CTextRef::CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) {
  BYTE* r = GetTyped("text", 20);
  const BYTE* src = source.GetRecord();
  const int total = GetStoreSize(stored, storedLength);
  if (!r || !src || !stored || total < 23 || src[rec::kSize] < 20) return 0;
  // The source's id refers to its own row's pool, so this record keeps its id and SetText below
  // replaces the text behind it with the stored string.
  const WORD ownId = RdW(r, 16);
  CShortRect ownBox;
  std::memcpy(&ownBox, r + rec::kBox, sizeof ownBox);
  std::memmove(r, src, 20);
  WrW(r, 16, ownId);
  if (!m_pCopy) {
    SetText(reinterpret_cast<const char*>(stored + 22));
    SetStyle(RdW(stored, 20));
    if (ScoreLayout().MeasureTextObject(m_pScore->Current(), m_nRow, m_nOffset) == -1) {
      // Keep the source box's size at this record's place.
      r = GetTyped("text", 20);
      CShortRect b;
      std::memcpy(&b, src + rec::kBox, sizeof b);
      const int w = b.right - b.left, h = b.bottom - b.top;
      b.Set(ownBox.left, ownBox.top, ownBox.left + w, ownBox.top + h);
      if (r) std::memcpy(r + rec::kBox, &b, sizeof b);
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------------------------

BYTE* CChordColumnRef::GetLyricEntry() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("vrte", 24);
  return r && RdW(r, 22) ? CStaveTextPool(m_pScore, m_nRow).GetEntry(RdW(r, 22)) : nullptr;
}
const char* CChordColumnRef::GetLyric() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("vrte", 24);
  return r && RdW(r, 22) ? CStaveTextPool(m_pScore, m_nRow).GetString(RdW(r, 22)) : nullptr;
}
int CChordColumnRef::SetLyric(const char* text) { return SetPoolString("vrte", 24, 22, text); }
int CChordColumnRef::GetLyricStyle() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("vrte", 24);
  return r && RdW(r, 22) ? CStaveTextPool(m_pScore, m_nRow).GetStyle(RdW(r, 22), TRUE) : 0;
}
int CChordColumnRef::SetLyricStyle(int style) {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("vrte", 24);
  return r && RdW(r, 22) ? CStaveTextPool(m_pScore, m_nRow).SetStyle(RdW(r, 22), style) : 0;
}
const TEXTSTYLE* CChordColumnRef::GetLyricStyleRecord() const {
  const BYTE* r = m_pCopy ? nullptr : GetTyped("vrte", 24);
  return r && RdW(r, 22) ? CStaveTextPool(m_pScore, m_nRow).GetStyleRecord(RdW(r, 22)) : nullptr;
}

// The low four bits of byte 16 hold the stem count: 0x23 means three stems. This must run before
// NextStem, which continues from the position and count set here.
BYTE* CChordColumnRef::FirstStem() {
  const BYTE* r = GetTyped("vrte", 24);
  m_nStem = m_nOffset;
  m_nStemsLeft = r ? (r[16] & 0x0f) : 0;
  return NextStem();
}
// Records between stems are skipped. The remaining count alone ends the walk, as a following
// column does not stop it, so the count in the record must match its stems.
BYTE* CChordColumnRef::NextStem() {
  BYTE* st = GetStaveStream();
  if (!st || m_pCopy || m_nStemsLeft <= 0 || m_nStem < 0) return nullptr;
  for (int off = m_nStem + R(st, m_nStem)[rec::kSize]; off <= Last(st) && R(st, off)[rec::kSize];
       off += R(st, off)[rec::kSize])
    if (IsTag(R(st, off), "stem")) {
      m_nStem = off;
      --m_nStemsLeft;
      return R(st, off);
    }
  m_nStemsLeft = 0;
  return nullptr;
}
int CChordColumnRef::GetBounds(CShortRect* out) const {
  // Walking on a copy leaves this handle's own stem position untouched.
  CChordColumnRef walk(*this);
  CShortRect u;
  u.SetEmpty();
  bool any = false;
  for (BYTE* s = walk.FirstStem(); s; s = walk.NextStem()) {
    CShortRect b;
    std::memcpy(&b, s + rec::kBox, sizeof b);
    u.Union(b);
    any = true;
  }
  // A column without stems falls back on its own box.
  if (!any) return GetRect(out) >= 0 && GetRecord() ? 1 : 0;
  if (out) *out = u;
  return 1;
}
// Applies the mode to each stem and, through CStemRef, to its notes. Toggling acts on each record
// by itself, so a mixed column stays mixed. Returns the first stem's former state, or -1 without
// stems.
int CChordColumnRef::SetHidden(int mode) {
  CChordColumnRef walk(*this);
  int first = -1;
  for (BYTE* s = walk.FirstStem(); s; s = walk.NextStem()) {
    CStemRef stem(m_pScore, m_nRow, walk.m_nStem);
    const int was = stem.SetHidden(mode);
    if (first < 0) first = was;
  }
  return first;
}
// Stores the 24-byte record, the lyric and a terminator, with no style word as text records have:
// "la" takes 24 + 2 + 1 = 27 bytes.
int CChordColumnRef::Store(BYTE* buffer, int bufferLength) const {
  const BYTE* r = GetTyped("vrte", 24);
  if (!r) return 0;
  const char* lyric = m_pCopy ? nullptr : GetLyric();
  const int len = lyric ? static_cast<int>(std::strlen(lyric)) : 0;
  const int total = 24 + len + 1;
  if (buffer) {
    if (bufferLength < total) return 0;
    std::memcpy(buffer, r, 24);
    if (len) std::memcpy(buffer + 24, lyric, static_cast<std::size_t>(len));
    buffer[24 + len] = 0;
  }
  return total;
}
int CChordColumnRef::GetStoreSize(const BYTE* stored, int storedLength) const {
  if (!stored) return 24;
  if (storedLength < 25) return 0;
  const void* end = std::memchr(stored + 24, 0, static_cast<std::size_t>(storedLength - 24));
  return end ? 24 + static_cast<int>(static_cast<const BYTE*>(end) - (stored + 24)) + 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------------

CStemRef::CStemRef(CKVXScore* score, int row, int offset) : CSymbolRef(score, row, offset) {
  // An offset that is not on a stem moves back to the last stem before it, so the offset of a
  // record following a stem also works. Without an earlier stem the handle names no record.
  BYTE* st = GetStaveStream();
  if (!st || (GetRecord() && IsTag(GetRecord(), "stem"))) return;
  int found = -1;
  for (int off = 0; off < offset && off <= Last(st) && R(st, off)[rec::kSize]; off += R(st, off)[rec::kSize])
    if (IsTag(R(st, off), "stem")) found = off;
  m_nOffset = found;
}

int CStemRef::SetHidden(int mode) {
  BYTE* st = GetStaveStream();
  const int was = CSymbolRef::SetHidden(mode);
  if (was < 0 || !st) return was;
  // The high four bits of byte 18 hold the note count, so 0x30 means three notes. The walk starts
  // right after the 28-byte stem and passes over other records without counting them.
  int notes = R(st, m_nOffset)[18] >> 4;
  for (int off = m_nOffset + 28; notes > 0 && off <= Last(st) && R(st, off)[rec::kSize];
       off += R(st, off)[rec::kSize]) {
    if (!IsTag(R(st, off), "not~")) continue;
    CSymbolRef note(m_pScore, m_nRow, off);
    note.SetHidden(mode);
    --notes;
  }
  return was;
}

CCodedSymbolRef::CCodedSymbolRef(const char* tag, CKVXScore* score, int row, int offset)
    : CSymbolRef(score, row, offset) {
  // Only four of the five zeroed bytes are filled, so GetCode returns a terminated string.
  if (tag) std::memcpy(m_nCode, tag, 4);
}

int CCodedSymbolRef::Insert(const RECT& page, int value) {
  const int off = CSymbolRef::Insert(page, m_nCode, 18);
  // The record is fetched after the insertion, which may have moved the stream; only the low byte
  // of the value is kept.
  if (off >= 0) GetRecord()[16] = static_cast<BYTE>(value);
  return off;
}

int CCodedSymbolRef::CopyFrom(const CSymbolRef& source, const BYTE* stored, int storedLength) {
  const int n = CSymbolRef::CopyFrom(source, stored, storedLength);
  // The copied bytes include the source's box, so an attached mark is laid out again at its own
  // offset.
  if (n && !m_pCopy) ScoreLayout().LayoutMarkSymbol(m_pScore->Current(), m_nCode, m_nOffset);
  return n;
}

// ---------------------------------------------------------------------------------------------------------------

const char* GetLyricOfRecord(ScoreRoot* score, int row, int offset) {
  // Works only when the given score belongs to the current score object; for another score the
  // result is null.
  CKVXScore* obj = FindScoreObject(GetCurrentScore());
  if (!obj || obj->m_pScore != score) return nullptr;
  CChordColumnRef c(obj, row, offset);
  return c.GetTyped("vrte", 24) ? c.GetLyric() : nullptr;
}

char* GetLyricTextCopy(ScoreRoot* score, int row, int offset, char** out) {
  const char* lyric = GetLyricOfRecord(score, row, offset);
  // Cleared first so that the early returns leave null in it. On success it and the return value
  // are the same allocation, which must be freed once.
  if (out) *out = nullptr;
  if (!lyric || !*lyric) return nullptr;
  CMultiLineText t(lyric);
  CString flat;
  t.GetFlatText(flat);
  if (flat.IsEmpty()) return nullptr;
  char* copy = new char[static_cast<std::size_t>(flat.GetLength()) + 1];
  std::memcpy(copy, flat.c_str(), static_cast<std::size_t>(flat.GetLength()) + 1);
  if (out) *out = copy;
  return copy;
}

void ScoreRelinkLyrics(ScoreRoot* score, int row) { ScoreLayout().RelinkLyrics(score, row); }
